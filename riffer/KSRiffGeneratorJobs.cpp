/*
 * Turns the riff's notes, strum blocks, controller lanes, tempo and metre into timed MIDI events.
 * For tone notes, buildToneList copies the unmuted notes under the track locks, lets addStrokes
 * add strum noises and the blocks' notes, sorts the copies by begin and passes them to
 * placeKeySwitches, which decides which key switches are sent and spaces them and the note-ons
 * apart. Only then are the copies written to the list and sorted by time. Retiming touches the
 * copies alone, so the document keeps its own times. The other builds need no such pass.
 */
#include "riffer/KSRiffGeneratorJobs.h"

#include "riffer/KSRiff.h"

#include <algorithm>
#include <cmath>

namespace RiffJobsDetail
{
    constexpr int keyOffDelay = 30;
    // Counted from the block's begin, not from the noise's note-on at begin + 2, so a strum noise
    // lasts 28 ticks.
    constexpr int strumNoiseOffDelay = 30;
    constexpr int noiseReleaseVelocity = 80;
    constexpr int fastStrumLimitMs = 300;
    constexpr int cc118 = 118;

    // A missing byte reads as 0, so short or empty messages can be tested without a size check at
    // the caller.
    int byteAt (const juce::MidiMessage& m, int i) noexcept { return m.getRawDataSize() > i ? m.getRawData()[i] : 0; }

    bool isNoteMessage (const juce::MidiMessage& m) noexcept
    {
        const int status = byteAt (m, 0);
        return status >= 0x80 && status <= 0x9F;
    }

    // A key switch counts when it is a note message with a velocity.
    bool isActive (const juce::MidiMessage& m) noexcept { return isNoteMessage (m) && byteAt (m, 2) != 0; }

    // Keeps status, key and time. The result is a three-byte message, so it suits note messages.
    juce::MidiMessage withVelocity (const juce::MidiMessage& m, int v)
    {
        return juce::MidiMessage (byteAt (m, 0), byteAt (m, 1), v & 0x7F, m.getTimeStamp());
    }

    void placeKey (juce::MidiMessage& on, juce::MidiMessage& off, double t)
    {
        on.setTimeStamp (t);
        off.setTimeStamp (t + keyOffDelay);
    }

    // Velocity 0 makes isActive false, and buildToneList then leaves the pair out. Key and time
    // stay readable for the later passes.
    void deactivate (ToneNoteMidi& m)
    {
        m.legatoKeyOn = withVelocity (m.legatoKeyOn, 0);
        m.legatoKeyOff = withVelocity (m.legatoKeyOff, 0);
    }

    // These are the two types for which KSRiffToneNote::rebuildMidi picks a real legato key, 28 or
    // 29.
    bool isLegatoKind (int legatoType) noexcept { return legatoType == 1 || legatoType == 2; }

    juce::MidiMessage controller118 (int value, double tick)
    {
        return juce::MidiMessage (0xB0, cc118, value & 0x7F, tick);
    }

    // The sort is stable, so events with equal times keep the order in which they were appended.
    template <typename List>
    void sortByTime (List& list)
    {
        std::stable_sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.message.getTimeStamp() < b.message.getTimeStamp(); });
    }

    void sortHolders (NoteHolderList& list)
    {
        std::stable_sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a->message.getTimeStamp() < b->message.getTimeStamp(); });
    }

    // Adds noises and mute strokes straight to the list, but only copies the notes of down and up
    // strokes: those still have to go through placeKeySwitches together with the track notes.
    void addStrokes (const KSRiff& riff, NoteHolderList& list, std::vector<SequenceEvent>& cc, std::vector<KSRiffToneNote>& copies)
    {
        int noiseCounter = 0, muteCounter = 0;
        const RiffScopedReadLock sl (riff.strumBlockLock);
        for (const auto& block : riff.strumBlocks)
        {
            const auto b = block->getPlaybackValues();
            if (b.muted)
                continue;
            const int velocity = juce::jlimit (0, 127, (int) b.velocity);
            switch (b.strumType)
            {
                case KSRiffStrumBlock::down:
                case KSRiffStrumBlock::up:
                {
                    if (b.strumTime < fastStrumLimitMs)
                    {
                        const bool down = b.strumType == KSRiffStrumBlock::down;
                        // The noise pair changes after four fast up strokes: counter 0 to 3 gives
                        // 93 (down) and 94 (up), 4 to 7 gives 95 and 96, then it starts again.
                        // Down strokes and slow strokes do not advance the counter.
                        const int note = down ? (noiseCounter < 4 ? 93 : 95) : (noiseCounter < 4 ? 94 : 96);
                        if (! down)
                            noiseCounter = (noiseCounter + 1) % 8;
                        KSRiffGeneratorJobs::addNotePair (list, juce::MidiMessage (0x90, note, velocity, b.begin + 2.0),
                                                          juce::MidiMessage (0x80, note, noiseReleaseVelocity, b.begin + (double) strumNoiseOffDelay), -1);
                    }
                    // Release type 1 puts controller 118 with value 10 one tick before the block
                    // ends, whether or not the stroke was fast enough for a noise.
                    if (b.releaseType == 1)
                        cc.push_back ({ controller118 (10, b.end - 1.0), -1 });
                    block->copyNotesForPlayback (copies);
                    break;
                }
                case KSRiffStrumBlock::mute2:
                    KSRiffGeneratorJobs::addNotePair (list, juce::MidiMessage (0x90, 92, velocity, b.begin + 2.0),
                                                      juce::MidiMessage (0x80, 92, noiseReleaseVelocity, (double) b.end), -1);
                    break;
                case KSRiffStrumBlock::mute1:
                {
                    // A mute1 stroke is two notes: a fixed 91 at velocity 30 for 30 ticks, then
                    // from begin + 3 one of 93 to 96 in turn until the block ends. The fifth such
                    // stroke plays 93 again.
                    KSRiffGeneratorJobs::addNotePair (list, juce::MidiMessage (0x90, 91, 30, b.begin + 1.0),
                                                      juce::MidiMessage (0x80, 91, 30, b.begin + 31.0), -1);
                    const int note = 93 + muteCounter;
                    muteCounter = (muteCounter + 1) % 4;
                    KSRiffGeneratorJobs::addNotePair (list, juce::MidiMessage (0x90, note, velocity, b.begin + 3.0),
                                                      juce::MidiMessage (0x80, note, noiseReleaseVelocity, (double) b.end), -1);
                    break;
                }
                default:
                    break;
            }
        }
    }

    // Retimes the copies' key switches so each arrives a tick or more before its note.
    void placeKeySwitches (const KSRiff& riff, std::vector<KSRiffToneNote*>& order)
    {
        // Needs a non-empty list sorted by begin: order[0] is read without a check, and the
        // neighbour scans and the binary search below rely on the sorting.
        const int n = (int) order.size();
        const auto stringOf = [&] (int j) { return (int) order[(size_t) j]->stringIndex; };
        const auto validString = [] (int s) { return s >= 0 && s < RiffLimits::numStrings; };

        for (auto* c : order)
        {
            auto& m = c->midi;
            m.noteOn.setTimeStamp (c->begin);
            m.noteOff.setTimeStamp (c->end);
            placeKey (m.articulationKeyOn, m.articulationKeyOff, c->begin);
            placeKey (m.stringKeyOn, m.stringKeyOff, c->begin);
            placeKey (m.legatoKeyOn, m.legatoKeyOff, c->begin);
            // Starts as true for all notes; the passes below only ever clear it.
            m.sendArticulationKey = true;
            // Legato keys all start out active at velocity 30, even the key 0 of a note without a
            // legato type. The passes below silence those that have no partner.
            if (isNoteMessage (m.legatoKeyOn))
                m.legatoKeyOn = withVelocity (m.legatoKeyOn, 30);
            if (isNoteMessage (m.legatoKeyOff))
                m.legatoKeyOff = withVelocity (m.legatoKeyOff, 30);
        }

        // Legato partner (next note on the string, starting while this one sounds)
        // and predecessor (the earlier note this one continues).
        std::vector<int> partner ((size_t) n, -1), predecessor ((size_t) n, -1);
        {
            // Walking backwards, next[s] holds the note that follows j on string s. The
            // initialiser must list a -1 for each string, because an element left out would be 0,
            // the index of a real note.
            int next[RiffLimits::numStrings] = { -1, -1, -1, -1, -1, -1 };
            for (int j = n - 1; j >= 0; --j)
            {
                const int s = stringOf (j);
                if (! validString (s))
                    continue;
                const int k = next[s];
                const auto& a = *order[(size_t) j];
                // The next note must begin more than 2 ticks before this one ends. For a note
                // ending at 480, a follower at 470 is a partner (470 < 478), one at 478 is not.
                if (isLegatoKind (a.legatoType) && k >= 0 && order[(size_t) k]->begin < a.end - 2)
                    partner[(size_t) j] = k;
                next[s] = j;
            }
            int last[RiffLimits::numStrings] = { -1, -1, -1, -1, -1, -1 };
            for (int j = 0; j < n; ++j)
            {
                const int s = stringOf (j);
                if (! validString (s))
                    continue;
                const int p = last[s];
                // The same test seen from the later note, so predecessor[j] == p exactly when
                // partner[p] == j. Both must change together.
                if (p >= 0 && order[(size_t) j]->begin < order[(size_t) p]->end - 2 && isLegatoKind (order[(size_t) p]->legatoType))
                    predecessor[(size_t) j] = p;
                last[s] = j;
            }
        }

        {
            // The first note has no earlier note to keep clear of, only tick 0. Its note-on is
            // pushed late enough for its key switches: with a partner and begin 0 the articulation
            // key falls on 0, the legato key on 1, the string key on 2 and the note on 3.
            auto& m = order[0]->midi;
            double on = m.noteOn.getTimeStamp();
            if (partner[0] >= 0)
            {
                on = std::max (on, 3.0);
                placeKey (m.articulationKeyOn, m.articulationKeyOff, on - 3);
                placeKey (m.legatoKeyOn, m.legatoKeyOff, on - 2);
                placeKey (m.stringKeyOn, m.stringKeyOff, on - 1);
            }
            else
            {
                deactivate (m);
                if (isActive (m.stringKeyOn))
                {
                    on = std::max (on, 2.0);
                    placeKey (m.articulationKeyOn, m.articulationKeyOff, on - 2);
                    placeKey (m.stringKeyOn, m.stringKeyOff, on - 1);
                }
                else
                {
                    on = std::max (on, 1.0);
                    placeKey (m.articulationKeyOn, m.articulationKeyOff, on - 1);
                }
            }
            m.noteOn.setTimeStamp (on);
        }

        for (int j = 1; j < n; ++j)
        {
            auto& c = *order[(size_t) j];
            if (partner[(size_t) j] < 0)
                deactivate (c.midi);
            const int p = predecessor[(size_t) j];
            if (p < 0)
                continue;
            // A note that continues another one does not send its articulation key again.
            c.midi.sendArticulationKey = false;
            const int k = partner[(size_t) j];
            // When the legato type changes inside a chain, the new key waits until 10 ticks before
            // the partner begins: with the partner at 960 it goes out at 950. With the same type
            // the key is not repeated.
            if (k >= 0 && c.legatoType != order[(size_t) p]->legatoType)
                placeKey (c.midi.legatoKeyOn, c.midi.legatoKeyOff, order[(size_t) k]->begin - 10.0);
            else
                deactivate (c.midi);
            // Notes sorted between the two joined notes lose a plain key 24, so it is not sent in
            // the middle of the join. The scan stops after 50 notes; earlier ones keep their key.
            for (int i = j - 1, steps = 0; i > p && steps < 50; --i, ++steps)
            {
                auto& between = *order[(size_t) i];
                if (between.legatoType == 0 && byteAt (between.midi.articulationKeyOn, 1) == 24)
                    between.midi.sendArticulationKey = false;
            }
        }

        // Tone notes a legato mark starts inside.
        std::vector<bool> legatoHost ((size_t) n, false);
        {
            const auto& track = riff.getTrack (RiffLimits::legatoTrack);
            const RiffScopedReadLock sl (track.lock);
            for (const auto& l : track.notes)
            {
                if (l->muted)
                    continue;
                const int at = l->begin;
                // Finds the first note beginning at or after the mark, then walks back to the
                // nearest one still sounding. A note starting exactly with the mark is no host.
                // With notes 0..480 and 240..300, a mark at 350 skips the second and picks the
                // first.
                auto it = std::lower_bound (order.begin(), order.end(), at, [] (const KSRiffToneNote* c, int t) { return c->begin < t; });
                for (auto i = (int) (it - order.begin()) - 1; i >= 0; --i)
                {
                    if (order[(size_t) i]->end > at)
                    {
                        legatoHost[(size_t) i] = true;
                        break;
                    }
                }
            }
        }

        for (int j = 1; j < n; ++j)
        {
            auto& prev = *order[(size_t) j - 1];
            auto& cur = *order[(size_t) j];
            auto& pm = prev.midi;
            auto& cm = cur.midi;
            const int prevKey = byteAt (pm.articulationKeyOn, 1), curKey = byteAt (cm.articulationKeyOn, 1);

            // Drops a repeated articulation key. It is sent again after a note that continued
            // another, since that note sent none itself, and after a legato host, since the mark's
            // own key 27 is also an articulation key.
            if (prev.articulation == cur.articulation && prevKey == curKey && curKey >= 24 && curKey <= 26
                && predecessor[(size_t) j - 1] < 0 && ! legatoHost[(size_t) j - 1])
                cm.sendArticulationKey = false;

            // Key 27 is dropped only while the two notes overlap by more than 2 ticks. This and
            // the tests above must run before the last loop moves the note-ons.
            if (curKey == 27 && prevKey == 27 && pm.noteOff.getTimeStamp() > cm.noteOn.getTimeStamp() + 2)
                cm.sendArticulationKey = false;

            if (partner[(size_t) j] >= 0 && isActive (pm.legatoKeyOn) && isActive (cm.legatoKeyOn)
                && byteAt (pm.legatoKeyOn, 1) == byteAt (cm.legatoKeyOn, 1) && prev.stringIndex != cur.stringIndex)
            {
                // Two neighbours on different strings would send the same legato key twice. If
                // both keys wait for their partners, the earlier one goes; otherwise the later
                // note gives up its legato and articulation keys.
                if (pm.legatoKeyOn.getTimeStamp() > prev.begin && cm.legatoKeyOn.getTimeStamp() > cur.begin)
                {
                    deactivate (pm);
                }
                else
                {
                    deactivate (cm);
                    cm.sendArticulationKey = false;
                }
            }
        }

        for (int j = 1; j < n; ++j)
        {
            auto& cur = *order[(size_t) j];
            auto& m = cur.midi;
            const int s = isActive (m.stringKeyOn) ? 1 : 0;
            const int g = isActive (m.legatoKeyOn) ? 1 : 0;
            const int count = s + g + (m.sendArticulationKey ? 1 : 0);
            const double previousOn = order[(size_t) j - 1]->midi.noteOn.getTimeStamp();
            double on = m.noteOn.getTimeStamp();
            // Leaves one free tick per key switch after the previous note-on, which this loop has
            // already moved, so it must run in order. In a chord at 480 whose later notes need
            // just a string key, the notes land on 480, 482 and 484, with the string keys on 481
            // and 483.
            if (on < previousOn + count + 1)
                on = previousOn + count + 1;
            // The note-off is not moved along; if the note-on passes it, addNotePair puts it one
            // tick after the note-on.
            m.noteOn.setTimeStamp (on);
            // The order before a note is articulation, legato, string: with all three active they
            // sit at on - 3, on - 2 and on - 1.
            placeKey (m.articulationKeyOn, m.articulationKeyOff, on - (1 + s + g));
            // A legato key later than the note's begin was placed ahead of its partner and keeps
            // that time. If the partner begins 10 ticks or less after this note, the key is not
            // later and goes before the note like the others.
            if (! (m.legatoKeyOn.getTimeStamp() > cur.begin))
                placeKey (m.legatoKeyOn, m.legatoKeyOff, on - (1 + s));
            placeKey (m.stringKeyOn, m.stringKeyOff, on - 1);
        }
    }
}

namespace KSRiffGeneratorJobs
{
    void addNotePair (NoteHolderList& list, juce::MidiMessage on, juce::MidiMessage off, int trackIndex)
    {
        // A note-off before its note-on would leave the voice hanging.
        if (off.getTimeStamp() < on.getTimeStamp() + 1)
            off.setTimeStamp (on.getTimeStamp() + 1);
        KSMidiMessageSequence::addNotePair (list, on, off, trackIndex);
    }

    NoteHolderList buildToneList (const KSRiff& riff, std::vector<SequenceEvent>& cc)
    {
        using namespace RiffJobsDetail;
        cc.clear();
        NoteHolderList list;
        std::vector<KSRiffToneNote> copies;

        size_t count = 0;
        for (int row = 0; row < RiffLimits::numPitchRows; ++row)
        {
            const auto& track = riff.getTrack (row);
            const RiffScopedReadLock sl (track.lock);
            count += track.notes.size();
        }
        {
            const RiffScopedReadLock sl (riff.strumBlockLock);
            count += riff.strumBlocks.size() * 6;
        }
        // Just an estimate: the locks are released after counting, so an edit may change the
        // number before the notes are copied.
        copies.reserve (count);

        for (int row = 0; row < RiffLimits::numPitchRows; ++row)
        {
            const auto& track = riff.getTrack (row);
            // One row is locked at a time and its notes are copied by value, so the slow work
            // below holds no track lock for them.
            const RiffScopedReadLock sl (track.lock);
            for (const auto& n : track.notes)
                if (! n->muted && n->isToneNote())
                    copies.emplace_back (static_cast<const KSRiffToneNote&> (*n));
        }

        list.reserve (count * 8 + 16);
        addStrokes (riff, list, cc, copies);

        if (! copies.empty())
        {
            // The pointers refer into copies, so they may be taken only after addStrokes has
            // appended its last note; growing the vector would leave them dangling.
            std::vector<KSRiffToneNote*> order;
            order.reserve (copies.size());
            for (auto& c : copies)
                order.push_back (&c);
            // Being stable, it leaves notes with the same begin in row order, lowest first, with
            // strum block notes behind them. That decides which note of a chord sounds first.
            std::stable_sort (order.begin(), order.end(), [] (const KSRiffToneNote* a, const KSRiffToneNote* b) { return a->begin < b->begin; });

            placeKeySwitches (riff, order);

            for (const auto* c : order)
            {
                const auto& m = c->midi;
                if (m.sendArticulationKey)
                    addNotePair (list, m.articulationKeyOn, m.articulationKeyOff, -1);
                if (isActive (m.legatoKeyOn))
                    addNotePair (list, m.legatoKeyOn, m.legatoKeyOff, -1);
                if (isActive (m.stringKeyOn))
                    addNotePair (list, m.stringKeyOn, m.stringKeyOff, -1);

                auto off = m.noteOff;
                // Notes longer than 2 ticks end 2 ticks early: one ending at 480 is released at
                // 478, before a note that begins at 480.
                if (c->end - c->begin > 2)
                    off.setTimeStamp (off.getTimeStamp() - 2);
                addNotePair (list, m.noteOn, off, c->stringIndex);

                const int v = c->cc118Value;
                if (v >= 0)
                {
                    const double on = m.noteOn.getTimeStamp();
                    // A negative value means no mark. A positive one goes out a tick before the
                    // note-on, 0 two ticks after it: for a note-on at 482 that is 481 or 484.
                    cc.push_back ({ controller118 (v, std::max (0.0, v > 0 ? on - 1 : on + 2)), -1 });
                }
            }
        }

        // Needed because the strum noises were appended first and waiting legato keys lie later
        // than their own notes.
        sortHolders (list);
        sortByTime (cc);
        return list;
    }

    NoteHolderList buildTrackList (const KSRiff& riff, int trackIndex)
    {
        NoteHolderList list;
        const auto& track = riff.getTrack (trackIndex);
        const RiffScopedReadLock sl (track.lock);
        list.reserve (track.notes.size() * 2);
        for (const auto& n : track.notes)
        {
            if (n->muted)
                continue;
            const auto m = n->getMidiMessages();
            // The messages are passed by value, so the list does not depend on the notes once the
            // lock is released.
            if (m.noteOn != nullptr && m.noteOff != nullptr)
                addNotePair (list, *m.noteOn, *m.noteOff, -1);
        }
        return list;
    }

    std::vector<SequenceEvent> renderLane (const KSRiff& riff, int laneIndex)
    {
        std::vector<SequenceEvent> events;
        // The velocity lane, -1, ends here too and gives an empty result.
        if (laneIndex < 0 || laneIndex >= riff.controllers.size())
            return events;
        riff.controllers[laneIndex]->renderToMidi (events);
        return events;
    }

    juce::MidiMessage makeTempoEvent (float tempo, int denominator)
    {
        // Catches NaN, infinity, zero and negative tempos before the division below.
        if (! std::isfinite (tempo) || tempo <= 0.0f)
            tempo = 120.0f;
        if (! isValidTimeSignature (1, denominator))
            denominator = 4;
        const float secondsPerQuarter = (1.0f / tempo) * 60.0f;
        const float quartersPerBeat = 4.0f / (float) denominator;
        const double micros = (double) secondsPerQuarter * 1000000.0 / (double) quartersPerBeat;
        // Held between 1 and the largest three-byte value. Tempo 120 with denominator 4 gives
        // 500000, sent as 07 A1 20.
        const auto value = (int64_t) juce::jlimit (1.0, (double) 0xFFFFFF, std::trunc (micros));
        const uint8_t bytes[] = { 0xFF, 0x51, 0x03, (uint8_t) (value >> 16), (uint8_t) (value >> 8), (uint8_t) value };
        return juce::MidiMessage (bytes, (int) sizeof (bytes), 0.0);
    }

    juce::MidiMessage makeTimeSignatureEvent (int numerator, int denominator)
    {
        int power = 0;
        // Finds the smallest power of two not below the denominator: 8 gives 3, and 1 or less
        // gives 0. The limit of 30 keeps the shift within an int.
        while (power < 30 && (1 << power) < denominator)
            ++power;
        const uint8_t bytes[] = { 0xFF, 0x58, 0x04, (uint8_t) juce::jlimit (0, 255, numerator), (uint8_t) power, 1, 96 };
        return juce::MidiMessage (bytes, (int) sizeof (bytes), 0.0);
    }
}
