/*
 * Turns the player's current track into a MIDI file: fretted notes, key-switch presses, controller
 * messages and pitch-wheel curves. The builder walks the beats in reading order with two running
 * clocks, the beat's start and a key-switch time one tick ahead of it. For a beat with notes, the
 * note-ons, keys and curves are written first; then the clock moves on, and the note-offs follow,
 * because they are placed relative to the next beat's start. Ringing notes, the last articulation
 * key and the strum state carry over from beat to beat, so beats must be exported in order. The
 * player's export method then puts tempo and time signature in front, writes the file into a temp
 * folder and returns its path, or an empty string on failure.
 */
#include "base/KSAtomicFile.h"
#include "engine/KSChord.h"
#include "engine/KSRandom.h"
#include "tab/KSTabHelpers.h"
#include "tab/KSTabPlayer.h"
#include "tab/KSTabReadingOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>

namespace ks_tab_export
{
    constexpr double ticksPerQuarter = KSTabPlayer::exportTicksPerQuarter;
    constexpr int releaseVelocity = 80;
    constexpr int keyVelocity = 30;
    constexpr int stringKeyBase = 36; // string 1's key; string 6 is 31
    constexpr int holdController = 64;
    constexpr int modulationController = 1;
    constexpr int strumModeOff = 1, strumModeOn = 127;
    constexpr int slideOutKey = 27;
    constexpr int ghostDeadKey = 91;
    constexpr int firstDeadKey = 93;
    // Strings count from 1, so entry 0 only pads the table and is never read.
    constexpr int slapKeys[7] = { 0, 90, 92, 89, 103, 101, 102 }; // by string 1..6
    constexpr int harmonicKey = 23, naturalHarmonicKey = 25, sustainKey = 24, palmMuteKey = 26, slideInKey = 27,
                  legatoSlideKey = 28, hammerKey = 29;
    constexpr int bendCentre = 8192, bendMax = 16383;
    constexpr int bendWriteEvery = 8;
    constexpr int bendPositions = 1200;
    // Wheel steps per unit of tremolo-bar value: a dip of -2 lands at 8192 - 4094 = 4098.
    constexpr double tremoloBarUnit = 2047.0;
    constexpr int defaultBendRange = 2;
    constexpr int downStroke = 2;
    // Hours of music; a file that repeats a bar a million times is cut there.
    constexpr int maxExportedBeats = 100000;

    bool isLegatoKey (int key) noexcept { return key == legatoSlideKey || key == hammerKey; }

    // Sign-symmetric logarithm, as the player's bend module uses: defined for
    // every value, so negative bends curve like positive ones.
    double slog (double x) noexcept
    {
        // For x >= 0, exp (slog (x)) - 1 gives x back, which exportCurve relies on to return from
        // the logarithm to bend values.
        return x == 0.0 ? 0.0 : (x > 0.0 ? 1.0 : -1.0) * std::log (std::abs (x) + 1.0);
    }

    // A stroke value of 0 (or one a file made absurd) would divide by zero or
    // spread the notes over seconds.
    int playableStrokeValue (int v) noexcept { return v <= 0 ? 64 : juce::jlimit (4, 64, v); }

    int clampBend (int v) noexcept { return juce::jlimit (0, bendMax, v); }

// One export of the player's current track; lives for one call.
class KSTabMidiBuilder
{
public:
    KSTabMidiBuilder (KSTabPlayer& p, const KSTabSong& s, const KSTabTrack& t) : player (p), song (s), track (t)
    {
        // The range is a divisor in exportCurve, so a value below 1 falls back to the default of
        // 2.
        const float range = player.getParameter (KSTabPlayer::bendRangeParam);
        bendRange = range >= 1.0f ? (double) range : (double) defaultBendRange;
    }

    // Call once per builder: the finished sequence is moved out, and the clocks are left at the
    // end of the track.
    juce::MidiMessageSequence build()
    {
        // The measures as the player reads them: repeats and endings followed.
        const auto order = KSTabReadingOrder::wholeTrack (track, maxExportedBeats);
        // The first beat read after each measure of the order, for lookahead across bar lines.
        std::vector<const KSTabBeat*> firstBeatAfter (order.size() + 1, nullptr);
        // Runs backwards so that an empty measure can take over the answer already found for the
        // one after it. With three measures and the middle one empty, both entry 1 and entry 0
        // point at the third measure's first beat. The last measure keeps nullptr.
        for (size_t o = order.size(); o-- > 1;)
        {
            const auto& m = track.measures[(size_t) order[o]];
            firstBeatAfter[o - 1] = ! m.beats.empty() ? &m.beats.front() : firstBeatAfter[o];
        }

        for (size_t o = 0; o < order.size(); ++o)
        {
            const auto& measure = track.measures[(size_t) order[o]];
            for (size_t i = 0; i < measure.beats.size(); ++i)
            {
                const auto& b = measure.beats[i];
                const bool last = i + 1 == measure.beats.size();
                exportOneBeat ((int) i, b, ! last ? &measure.beats[i + 1] : firstBeatAfter[o], last);
            }
        }
        return std::move (sequence);
    }

private:
    //==============================================================================
    static bool hasStroke (const KSTabBeat* b) noexcept { return b != nullptr && b->effect.strokeDirection != 0; }
    static bool hasNotes (const KSTabBeat& b) noexcept { return ! b.voices.empty() && ! b.notes().empty(); }
    static double d (const KSTabBeat& b) noexcept { return b.durationInQuarters(); }
    // Only one following beat is added, however long the chain of ties: a quarter tied into a
    // quarter gives 2.0.
    static double dTied (const KSTabBeat& b, const KSTabBeat* next) noexcept
    {
        return d (b) + (next != nullptr && next->hasTiedNote != 0 ? d (*next) : 0.0);
    }

    //==============================================================================
    void add (const juce::MidiMessage& m, double at) { sequence.addEvent (m, juce::jmax (0.0, at)); }
    void noteOn (int key, int velocity, double at)
    {
        // The lower limit is 1 because a MIDI note-on with velocity 0 means note-off.
        add (juce::MidiMessage::noteOn (1, key, (juce::uint8) juce::jlimit (1, 127, velocity)), at);
    }
    void noteOff (int key, int velocity, double at)
    {
        add (juce::MidiMessage::noteOff (1, key, (juce::uint8) juce::jlimit (0, 127, velocity)), at);
    }
    void controller (int number, int value, double at)
    {
        add (juce::MidiMessage::controllerEvent (1, number, value), at);
    }
    void bend (int value, double at) { add (juce::MidiMessage::pitchWheel (1, clampBend (value)), at); }

    // Pitch of a note, or -1 when it has none (a natural harmonic off the
    // harmonic frets, or a note pushed outside the MIDI range).
    int pitchOf (const KSTabNote& n, bool harmonic) const noexcept
    {
        if (n.string < 1 || n.string > KSTabPlayer::numStrings || n.fret < 0)
            return -1;
        // Files count strings from 1, the engine from 0 in the opposite direction: string 1 is the
        // engine's last index. The ringing lists use the same index.
        const int s = KSTabPlayer::numStrings - n.string;
        int pitch = -1;
        if (harmonic || (n.effect.hasHarmonic && n.effect.harmonicType == 0))
        {
            // Only the frets the player sounds as harmonics have one.
            const int h = harmonicNote (s, n.fret);
            // A result equal to the open string counts as no harmonic. Those accepted, 52 to 95,
            // are written an octave lower, so 64 becomes 52.
            if (h != KSChord::openStringNotes[s] && h >= 52 && h < 96)
                pitch = h - 12;
        }
        else
        {
            // Frets count from the capo: an open string at 40 with capo 2 and fret 3 gives 45.
            pitch = KSChord::openStringNotes[s] + track.capo + n.fret;
        }
        return pitch >= 0 && pitch <= 127 ? pitch : -1;
    }

    // Makes all notes of the beat natural harmonics. The note-on and note-off paths must both pass
    // this to pitchOf, or the note-off would name another pitch and the note would hang.
    static bool beatAsksHarmonic (const KSTabBeat& b) noexcept { return b.hasHarmonic && b.harmonicType == 0; }

    int noteVelocity (const KSTabNote& n, const KSTabBeat& b)
    {
        // Later cases win: popping gives 127 even on an accented note, which alone gets 126.
        int v = player.humanizeVelocity (n.velocity);
        if (n.effect.isAccented || n.effect.isHeavyAccented)
            v = 126;
        if (b.effect.popping)
            v = 127;
        return juce::jmin (127, v);
    }

    void releaseRinging (int engineString)
    {
        // Let-ring notes get no note-off with their own beat; their pitches wait here until the
        // string is played again, a beat without notes comes or the measure ends. The note-off
        // falls two ticks before the current clock, so it precedes a new note on the same pitch.
        auto& list = ringing[(size_t) engineString];
        for (int pitch : list)
            noteOff (pitch, releaseVelocity, time - 2.0);
        list.clear();
    }

    void releaseAllRinging()
    {
        for (int s = 0; s < KSTabPlayer::numStrings; ++s)
            releaseRinging (s);
    }

    //==============================================================================
    void exportOneBeat (int i, const KSTabBeat& b, const KSTabBeat* next, bool lastInMeasure)
    {
        if (! hasNotes (b))
        {
            releaseAllRinging();
            if (first || hasStroke (previousBeat))
                controller (holdController, strumModeOff, keyTime);
        }
        else
        {
            exportBeat (i, b, next);
        }

        // Advance to the next beat, displaced like the playing is.
        const double beatStart = time;
        // The clock must move only after exportBeat, which places its events from this beat's
        // start.
        time += d (b) * ticksPerQuarter;
        const int x = juce::jlimit (0, 1000, (int) player.getParameter (KSTabPlayer::swingParam));
        const uint32_t r = KSRandom::next();
        // The remainder lies in 0..2x, so the shift is within x/2 ticks either way: a swing of 20
        // gives -10 to +10, and 0 gives none. The shift stays in the running clock, so later beats
        // move with it.
        time += ((double) (r % (uint32_t) (2 * x + 1)) - (double) x) * 0.5;
        if (first)
        {
            // The clock starts at 1 so that the first beat's keys fit in at tick 0, ahead of its
            // notes. That extra tick is taken back here, and the second beat starts one beat
            // length from zero, give or take the swing.
            time -= 1.0;
            first = false;
        }
        keyTime = time - 1.0;

        const bool harmonic = beatAsksHarmonic (b);
        if (hasNotes (b))
            for (const auto& n : b.notes())
            {
                // A note that continues into a tie is released by the beat that ends the tie. Dead
                // notes already got their note-off in exportBeat.
                if (n.tieContinues || n.effect.isDeadNote)
                    continue;
                const int pitch = pitchOf (n, harmonic);
                if (pitch < 0)
                    continue;
                if (n.effect.letRing)
                {
                    // Stored only now, after exportNote has released the string, so a note never
                    // cuts itself off.
                    ringing[(size_t) (KSTabPlayer::numStrings - n.string)].push_back (pitch);
                    continue;
                }
                const bool legato = n.effect.hammer || (n.effect.hasSlide && (n.effect.slideType == 0 || n.effect.slideType == 1));
                // Staccato ends 60 ticks after the beat's start and wins over legato. A hammer or
                // legato slide overlaps the next beat by 20 ticks, so the two notes connect; other
                // notes stop two ticks short of it.
                const double end = n.effect.staccato ? beatStart + 60.0 : (legato ? time + 20.0 : time - 2.0);
                noteOff (pitch, releaseVelocity, end);
            }

        if (lastInMeasure)
        {
            // The clock already stands at the next measure, so ringing notes stop just before the
            // bar line.
            releaseAllRinging();
            if (hasStroke (&b))
            {
                // Strum mode is dropped 60 ticks before the next beat's keys and switched on again
                // only if that beat has a stroke too, so a strum running across the bar line gets
                // a fresh press.
                controller (holdController, strumModeOff, keyTime - 60.0);
                if (hasStroke (next))
                    controller (holdController, strumModeOn, keyTime);
            }
        }
        // Set last, because exportBeat compares the current beat with the one before it. It points
        // into the track, which must not change during the export.
        previousBeat = &b;
    }

    void exportBeat (int i, const KSTabBeat& b, const KSTabBeat* next)
    {
        // Strum mode.
        if (! hasStroke (&b))
        {
            // A tied beat still holds the strummed notes, so strum mode stays on through it. With
            // a strummed beat, a tied one and a plain one, the off message comes at the plain one,
            // because its predecessor is tied.
            const bool previousBreaks = previousBeat == nullptr || hasStroke (previousBeat)
                                        || previousBeat->hasTiedNote != 0 || ! hasNotes (*previousBeat);
            if (first || (strumOn && b.hasTiedNote == 0 && previousBreaks))
                controller (holdController, strumModeOff, keyTime);
        }
        else
        {
            strumOn = true;
            if (first || ! hasStroke (previousBeat))
                controller (holdController, strumModeOn, keyTime);
        }

        const auto& notes = b.notes();
        const double length = d (b) * ticksPerQuarter;
        const double tiedLength = dTied (b, next) * ticksPerQuarter;

        // FX keys for dead notes.
        if (b.hasDeadNote)
        {
            // The key cycles through 93 to 96 with the beat's place in its measure, so beat index
            // 5 takes 94 and neighbouring dead beats differ. Slapping picks by the first note's
            // string instead and goes before the ghost key.
            int key = firstDeadKey + (i % 4);
            if (b.effect.slapping && notes[0].string >= 1 && notes[0].string <= KSTabPlayer::numStrings)
                key = slapKeys[notes[0].string];
            else if (b.hasGhostNote)
                key = ghostDeadKey;
            noteOn (key, player.humanizeVelocity (b.deadNoteVelocity), time);
            noteOff (key, releaseVelocity, time + length - 2.0);
        }

        // A tied beat is not struck anew, so it leaves the articulation state as it was.
        if (b.hasTiedNote == 0)
            exportArticulation (b);

        if (b.hasSlide && (b.slideType == 2 || b.slideType == 3))
        {
            noteOn (slideOutKey, keyVelocity, time + d (b) * 240.0);
            noteOff (slideOutKey, keyVelocity, time + d (b) * 240.0 + 60.0);
        }

        if (b.effect.hasTremoloBar)
            exportCurve (b.effect.tremoloBarPoints, tiedLength, true);

        if (b.effect.vibrato)
        {
            controller (modulationController, 127, time);
            controller (modulationController, 0, time + tiedLength - 2.0);
        }

        std::vector<const KSTabNote*> order;
        order.reserve (notes.size());
        for (const auto& n : notes)
            order.push_back (&n);
        std::stable_sort (order.begin(), order.end(),
                          [] (const KSTabNote* a, const KSTabNote* c) { return a->string < c->string; });
        // Sorted by string number, the order is reversed for a down stroke, so the
        // highest-numbered string sounds first.
        if (b.effect.strokeDirection == downStroke)
            std::reverse (order.begin(), order.end());
        for (size_t k = 0; k < order.size(); ++k)
            exportNote (*order[k], b, (int) k, (int) order.size(), tiedLength);
    }

    void exportNote (const KSTabNote& n, const KSTabBeat& b, int k, int m, double tiedLength)
    {
        // A tied note is already sounding; only its note-off is still due, and exportOneBeat
        // writes it.
        if (n.isTied || n.effect.isDeadNote)
            return;
        const int pitch = pitchOf (n, beatAsksHarmonic (b));
        if (pitch < 0)
            return;

        // Must come before the clock moves and before the new note-on, so the string's old note
        // ends ahead of the new one.
        releaseRinging (KSTabPlayer::numStrings - n.string);

        double o = 0.0;
        // Spreads the strum by position k. Six notes with stroke value 16 at tempo 120 lie 1920 /
        // 6 / 16 = 20 ticks apart, the last one 100 ticks late. Scaling with the tempo keeps the
        // spread equal in real time, since ticks pass faster at higher tempos. Tied and dead notes
        // still count in k and m and leave their gap.
        if (hasStroke (&b))
            o = 1920.0 / m / playableStrokeValue (b.effect.strokeValue) * song.playableTempo() / 120.0 * k;

        const int key = stringKeyBase - n.string + 1;
        // The string key comes one tick before its note, and both carry the same offset. Even
        // without a stroke, successive notes are two ticks apart.
        noteOn (key, keyVelocity, keyTime + 2 * k + o);
        noteOff (key, keyVelocity, keyTime + 60.0 + o);
        noteOn (pitch, noteVelocity (n, b), time + 2 * k + o);

        if (n.effect.vibrato)
        {
            controller (modulationController, 93, time);
            controller (modulationController, 0, time + tiedLength - 2.0);
        }
        if (n.effect.hasBend)
            exportCurve (n.effect.bendPoints, tiedLength, false);
    }

    // Bends and tremolo-bar dips: the points walked as the player's bend
    // module walks them (from position 0, a write every 8th position), then
    // back to the centre at the end of the (tied) beat.
    void exportCurve (const std::vector<KSTabBendPoint>& points, double span, bool tremoloBar)
    {
        if (points.empty())
            return;
        const int lastPosition = juce::jmin (points.back().position, bendPositions);
        // A first point later than position 0 ends the loop at once, and only the return to the
        // centre is written.
        for (int p = 0; p <= lastPosition && p >= points.front().position; ++p)
        {
            size_t j = 0;
            // Finds the segment holding p, its end excluded. Two points at the same position form
            // an empty segment that is never chosen, so the division below cannot be by zero.
            while (j + 1 < points.size() && ! (p >= points[j].position && p < points[j + 1].position))
                ++j;
            if (j + 1 >= points.size())
                break; // at or past the last point
            if (p % bendWriteEvery != 0)
                continue;
            const auto& a = points[j];
            const auto& c = points[j + 1];
            const double t = (double) (p - a.position) / (double) (c.position - a.position);
            int value;
            if (tremoloBar)
            {
                const double v = t * (c.value - a.value) + a.value;
                value = bendCentre - (int) (v * -tremoloBarUnit);
            }
            else
            {
                // Interpolates between logarithms, so a rising bend starts slowly. Halfway from 0
                // to 4, f is the square root of 5, about 2.236; with a range of 2 the wheel stands
                // at 10723, where a straight line would give 12288.
                const double g = slog (a.value), h = slog (c.value);
                const double f = std::exp (g + t * (h - g));
                // Full upward travel would be 8192 + 8192 = 16384, one above the largest wheel
                // value, so it is capped. With a range of 2, a bend value of 4 reaches this.
                value = (f - 1.0) * 4096.0 / bendRange >= 8192.0
                            ? bendMax
                            : (int) ((f - 1.0) * 8192.0 * 0.5 / bendRange) + bendCentre;
            }
            // The 1200 positions stretch over the span: position 600 falls at its middle.
            bend (value, time + span * p / bendPositions);
        }
        // Without this the wheel would stay bent for the following beats.
        bend (bendCentre, time + span);
    }

    void exportArticulation (const KSTabBeat& b)
    {
        // One key per beat. The second chain overrides a harmonic, so the order of precedence is
        // slide-in, palm mute, legato slide, hammer, harmonic, then plain sustain.
        int a = sustainKey;
        if (b.hasHarmonic)
            a = b.harmonicType != 0 ? harmonicKey : naturalHarmonicKey;
        if (b.hasSlide && (b.slideType == 4 || b.slideType == 5))
            a = slideInKey;
        else if (b.hasPalmMute)
            a = palmMuteKey;
        else if (b.hasSlide && (b.slideType == 0 || b.slideType == 1))
            a = legatoSlideKey;
        else if (b.hasHammer)
            a = hammerKey;

        // A legato key after another legato key is pressed again at the end of this beat. After a
        // palm mute, harmonic or slide-in key, the sustain key is pressed one tick ahead of it.
        if (isLegatoKey (a) && lastKey != -1 && lastKey != sustainKey)
        {
            if (isLegatoKey (lastKey))
            {
                const double at = keyTime + d (b) * ticksPerQuarter;
                noteOn (a, keyVelocity, at);
                noteOff (a, keyVelocity, at + 60.0);
            }
            else
            {
                noteOn (sustainKey, keyVelocity, keyTime - 1.0);
                noteOff (sustainKey, keyVelocity, keyTime + 59.0);
            }
        }

        // An unchanged key is not pressed again, unless its press was put off on the beat before
        // and is due now.
        if (a == lastKey)
        {
            if (! legatoPending)
                return;
            legatoPending = false;
        }
        else if (legatoPending)
        {
            legatoPending = false;
        }

        // After a legato key the change waits one beat, so the note the legato leads into is still
        // played under it. For hammer, plain, plain: the first plain beat only records the sustain
        // key and sets the flag, and the second one presses it. A legato key on a strummed beat
        // waits likewise.
        if (isLegatoKey (lastKey) || (hasStroke (&b) && isLegatoKey (a)))
            legatoPending = true;
        else
        {
            noteOn (a, keyVelocity, keyTime);
            noteOff (a, keyVelocity, keyTime + 60.0);
        }
        lastKey = a;
    }

    KSTabPlayer& player;
    const KSTabSong& song;
    const KSTabTrack& track;
    juce::MidiMessageSequence sequence;
    double time = 1.0;
    double keyTime = 0.0;
    // The articulation key chosen last, even if its press is still pending; -1 before the first.
    int lastKey = -1;
    const KSTabBeat* previousBeat = nullptr;
    // Set by the first beat with a stroke and kept for the rest of the export; until then only the
    // very first beat sends strum mode off.
    bool strumOn = false;
    bool first = true;
    bool legatoPending = false;
    double bendRange = defaultBendRange;
    std::array<std::vector<int>, KSTabPlayer::numStrings> ringing; // pitches, by engine string
};
} // namespace ks_tab_export

//==============================================================================
juce::String KSTabPlayer::exportToFile (int, juce::MidiFile* file) { return exportFile (file); }

// Returns the written file's full path, or an empty string when there is no song, track or event,
// or when writing fails. A caller's `file` is cleared and filled only once events exist, and may
// be filled even if saving then fails.
juce::String KSTabPlayer::exportFile (juce::MidiFile* file)
{
    // The shown song: the message thread alone frees it, so it outlives this call.
    const auto* exported = getSong();
    const auto* exportedTrack = trackOf (exported);
    if (exported == nullptr || exportedTrack == nullptr)
        return {};

    const auto events = ks_tab_export::KSTabMidiBuilder (*this, *exported, *exportedTrack).build();
    if (events.getNumEvents() == 0)
        return {};

    // Reached only when there is something to export; an earlier return leaves the parameter
    // alone.
    setParameter (strumToggleParam, 0.0f);

    // Microseconds per quarter note: tempo 120 gives 500000. This one tempo holds for the whole
    // file.
    const int microseconds = (int) (60000000.0 / exported->playableTempo());
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::tempoMetaEvent (microseconds), 0.0);
    // Only the first time signature is written: the song's first header, else the track's first
    // measure, else 4/4.
    const KSTabMeasureHeader* header = ! exported->measureHeaders.empty()     ? &exported->measureHeaders.front()
                                       : ! exportedTrack->measures.empty() ? &exportedTrack->measures.front().header
                                                                           : nullptr;
    const int numerator = header != nullptr ? juce::jlimit (1, 255, header->timeSignature.numerator) : 4;
    const int denominator = header != nullptr ? header->timeSignature.denominator.value : 4;
    int power = 0;
    // Smallest power of two not below the denominator: 8 gives 3, and 6 also gives 3. The limit of
    // 7 ends the loop for huge values.
    while ((1 << power) < denominator && power < 7)
        ++power;
    // Raw bytes: the framework's helper takes the denominator and would
    // round it; the file stores log2 of it, the one that is at least it.
    const juce::uint8 timeSignature[] = { 0xff, 0x58, 0x04, (juce::uint8) numerator, (juce::uint8) power, 0x01, 0x60 };
    sequence.addEvent (juce::MidiMessage (timeSignature, (int) sizeof (timeSignature), 0.0), 0.0);
    sequence.addSequence (events, 0.0); // sorted stably: the metas stay first at tick 0

    juce::MidiFile local;
    auto& midi = file != nullptr ? *file : local;
    midi.clear();
    midi.setTicksPerQuarterNote (exportTicksPerQuarter);
    midi.addTrack (sequence);

    juce::MemoryOutputStream data;
    // Written to memory first, so a failure here leaves an earlier export on disk untouched.
    if (! midi.writeTo (data, 1))
        return {};

    // Created on the first export and kept by the player for later ones; replaced only if it is no
    // longer valid.
    if (exportFolder == nullptr || ! exportFolder->isValid())
        exportFolder = std::make_unique<KSPrivateTempFolder> ("zuno3-tab");
    const auto target = exportFolder->getChildFile (exportFileName);
    if (target == juce::File() || ! KSAtomicFile::replaceWithData (target, data.getData(), data.getDataSize()))
        return {};
    return target.getFullPathName();
}
