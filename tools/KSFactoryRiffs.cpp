/*
 * Composes fifteen riffs in code and writes them as riff files. A recipe pairs a header with a
 * function: install makes a Sketch from the header, the function adds notes, chords, strums,
 * noises and controller points to it, and the Sketch saves its riff. Times are ticks from the
 * start of the riff, and strings count from 0, the lowest, to 5. Chords go in before the strums
 * over them, because a strum block already carries its chord's frets when it is made.
 */
#include "tools/KSFactoryRiffs.h"

#include "base/KSAtomicFile.h"
#include "riffer/KSRiff.h"
#include "riffer/KSRiffFileWriter.h"
#include "riffer/RifferNoteAllocators.h"

#include <array>
#include <functional>
#include <vector>

// The recipes, in a namespace of their own: the folder compiles as one unit.
namespace RiffRecipes
{
    // Ticks of 480 per quarter note.
    constexpr int W = 1920, H = 960, Q = 480, E = 240, S = 120, T = 160, TS = 80, Z = 60;

    // Rows of the tables the riff file names values by: genres, riff types,
    // roots, grids, articulations, legato kinds, strokes, chord-block types,
    // extensions, alterations; then controller-lane ids.
    constexpr int rock = 0, pop = 1, metal = 2, jazz = 3, blues = 4, funk = 5, folk = 6, rnb = 7, country = 8,
                  alternative = 9, classical = 10, reggae = 11, other = 12;
    constexpr int riffKind = 0, fillKind = 1, arpKind = 2, strumKind = 3;
    // Ec rather than E, since E is already the length of an eighth note, 240 ticks.
    constexpr int C = 0, Cs = 1, D = 2, Ds = 3, Ec = 4, F = 5, Fs = 6, G = 7, Gs = 8, A = 9, As = 10, B = 11;
    // Added to a root: A + minor is 9 + 12 = 21.
    constexpr int minor = 12; // keys 12..23 are the minor keys
    constexpr int quarters = 2, eighths = 3, sixteenths = 4, thirtySeconds = 5, eighthTriplets = 10;
    constexpr int sus = 0, popped = 1, harmonic = 2, palmMute = 3, slideIn = 4, slideGuitar = 5, pinch = 6;
    constexpr int noLegato = 0, legatoSlide = 1, hammerOn = 2;
    constexpr int down = 0, up = 1, mute2 = 2, mute1 = 3;
    constexpr int major = 0, minorChord = 1, sus2 = 2, sus4 = 3, augmented = 4, diminished = 5, power = 6, octave = 7,
                  userFrets = 8;
    constexpr int seventh = 0, majorSeventh = 1, add9 = 2, sixth = 3, noExtension = 5;
    constexpr int flat5 = 0, flat9 = 1, ninth = 2, sharp9 = 3, eleventh = 4, add11 = 5, addSharp11 = 6, add13 = 7,
                  noAlteration = 9;
    // Ids that pick a controller for Sketch::point and that recipes put into laneControllerId.
    constexpr int bendLane = 0, modLane = 2, panLane = 11, expressionLane = 12, holdLane = 65;

    // What a riff is apart from its music. The Sketch constructor copies it into the riff, so a
    // recipe may count on meter and grid being set before it adds anything.
    struct Header
    {
        const char* name;
        // Filled by position: "Jig Strum" reads as D, 6/8, a grid of eighths, tempo 180, four
        // measures, rating 4.
        int category, type, key, numerator, denominator, quantize, tempo, measures, rating;
    };

    // Recipes fill this by position, for example { 12, 0, 4, sus, noLegato, 1 }, so the order of
    // the fields must not change. Fields left out keep the defaults given here.
    struct StrumOptions
    {
        int strumTime = 30;
        int variance = 0;
        // 0: every string of the chord; n > 0: its n highest strings; n < 0: its -n lowest.
        int strings = 0;
        int articulation = sus;
        int legato = noLegato;
        int releaseType = -1; // -1: what the block chooses for its articulation
        bool muted = false;
    };

    // One riff made on a stand-in riffer whose tuning, meter, tempo and grid
    // are the riff's own, so strum blocks lay out and choose their chords as
    // the instrument's riffer will when it reads the file.
    class Sketch final : public KSRifferBase
    {
    public:
        explicit Sketch (const Header& h)
        {
            riff.name = h.name;
            riff.author = "Kelvane Sound";
            riff.category = h.category;
            riff.type = h.type;
            riff.rating = h.rating;
            riff.setKey (h.key);
            riff.setTimeSignature (h.numerator, h.denominator);
            riff.setQuantize (h.quantize);
            riff.setTempo ((float) h.tempo);
            riff.setMeasures (h.measures);
            // Taken from the same value as the riff's grid, so getGridTicks and the saved riff
            // agree.
            gridTicks = quantizeNameToTicks (h.quantize).ticks;
        }

        // Emptied in the destructor's body, while the whole Sketch still exists; the member itself
        // is destroyed later.
        ~Sketch() override { riff.clear(); }

        // A string outside 0..5 answers 40 instead of reading past the table.
        int getOpenStringNote (int s) const override { return (s >= 0 && s < 6) ? KSChord::openStringNotes[s] : 40; }
        // Cast to unsigned, a negative string becomes a huge number, so the one comparison rejects
        // both ends. Frets run from the open string, 0, to 22.
        bool isPlayable (int s, int fret, bool) const override { return (unsigned) s <= 5u && fret >= 0 && fret <= 22; }
        float getTempo() const override { return riff.tempo; }
        int getTimeSigDenominator() const override { return riff.timeSigDenominator; }
        int getTicksPerMeasure() const override { return riff.getTicksPerMeasure(); }
        int getGridTicks() const override { return gridTicks; }
        KSRiff& getRiff() override { return riff; }
        // Nothing sounds while a riff is being written, so there is nothing to regenerate.
        void requestToneRegeneration() override {}

        // Bars count from 0, so bar (4) of a four-bar riff is its end; in 4/4, bar (2) is tick
        // 3840.
        int bar (int n) const { return n * riff.getTicksPerMeasure(); }

        // Adds one fretted note. The maker places it on the string, then length, articulation and
        // legato kind are filled in, and rebuildMidi has to follow so that the note's MIDI agrees
        // with them. The note is returned for further changes; a change that affects its MIDI
        // needs another rebuildMidi.
        KSRiffToneNote& note (int string, int fret, int begin, int length, int velocity = 96, int articulation = sus,
                              int legato = noLegato)
        {
            auto n = makeToneNoteOnString (*this, begin, velocity, string, fret);
            // A precondition: the string and fret must be ones the maker accepts, as the note is
            // used right after this.
            jassert (n != nullptr);
            n->end = begin + length;
            n->articulation = articulation;
            n->legatoType = legato;
            n->rebuildMidi();
            riff.addNote (n, SameBegin::last);
            return *n;
        }

        // A natural harmonic sounds its own pitch: the string holds the
        // pitch's harmonic node and the fret field carries the pitch's row.
        void harmonicNote (int string, int pitch, int begin, int length, int velocity)
        {
            // The 65 is a placeholder pitch that setPitchAndString replaces on the next line.
            auto n = makeToneNote (velocity, 65, harmonic, begin, begin + length);
            n->setPitchAndString (pitch, string);
            // Set after setPitchAndString, so that the row is what the fret field ends up holding.
            n->fret = pitch - RiffLimits::lowestPitch;
            n->rebuildMidi();
            riff.addNote (n, SameBegin::last);
        }

        // A legato mark is an event of its own rather than a property of a note: it sits on the
        // legato row and spans the notes it is meant for.
        void legatoMark (int begin, int length, int velocity)
        {
            auto n = makeLegatoNote (0, velocity, begin, begin + length);
            n->setPitchRow (RiffLimits::legatoTrack);
            n->rebuildMidi();
            riff.addNote (n, SameBegin::last);
        }

        // Adds one noise of the given type on the FX row; like the other makers it rebuilds the
        // MIDI after moving the event to its row.
        void noise (int fxType, int begin, int length, int velocity)
        {
            auto n = makeFXNote (velocity, fxType, begin, begin + length);
            n->setPitchRow (RiffLimits::fxTrack);
            n->rebuildMidi();
            riff.addNote (n, SameBegin::last);
        }

        // A chord of the chord lane as the chord lane makes it: the kind the
        // user picks, then the chord value that realises it.
        void chord (int blockType, int root, int begin, int end, int extension = noExtension,
                    int alteration = noAlteration, int position = 0, int bass = -1)
        {
            // A negative bass means the root. The same choice is made again for the chord value
            // below, so that block and chord agree on the bass note.
            auto b = makeChordBlock (blockType, root, bass < 0 ? root : bass, RiffTickRange::make (begin, end));
            b->extension = extension;
            b->alteration = alteration;
            // The type index is derived from block type, extension and alteration together, so
            // these must be the same values the block has just been given.
            b->chord.set (root, chordTypeIndex (blockType, extension, alteration), position, bass < 0 ? root : bass);
            riff.addChordBlock (b);
        }

        // A chord given by its frets, lowest string first, with -1 for a string that is not
        // played.
        void userChord (int root, std::array<int, 6> frets, int begin, int end)
        {
            auto b = makeChordBlock (userFrets, root, root, RiffTickRange::make (begin, end));
            std::copy (frets.begin(), frets.end(), b->chord.frets);
            // The frets were written directly, so what is derived from them has to be brought up
            // to date.
            b->chord.updatePitchClasses();
            riff.addChordBlock (b);
        }

        // Adds one strum that takes its chord from the riff at begin. The options are applied to
        // the finished block, which joins the riff last, when its end, bounds and release are
        // settled.
        KSRiffStrumBlock& strum (int stroke, int begin, int end, int velocity, const StrumOptions& o = {})
        {
            auto b = makeStrumBlock (*this, stroke, o.strumTime, velocity, o.variance, o.articulation, o.legato, begin);
            b->setEnd (end);
            // Muted strokes get no string bounds, whatever the options ask for.
            if (o.strings != 0 && ! b->isMuteType())
            {
                // Bounds on strings the chord plays: a file keeps them that way.
                std::vector<int> played;
                // Collects the strings the chord sounds, low to high, so that a limit counts
                // played strings and not the silent ones between or below them.
                for (int s = 0; s < 6; ++s)
                    if (b->chord.frets[s] >= 0)
                        played.push_back (s);
                const int n = (int) played.size();
                // Both bounds lie just outside what sounds, so -1 and 6 leave strings 0 to 5 open.
                int lower = -1, upper = 6;
                // With strings 1 to 5 played and 4 wanted, lower is played[0], string 1, and
                // strings 2 to 5 sound. Asking for as many as are played, or more, sets no bound.
                if (o.strings > 0 && o.strings < n)
                    lower = played[(size_t) (n - o.strings - 1)];
                // With six strings played and -4 wanted, upper is played[4], string 4, and strings
                // 0 to 3 sound.
                if (o.strings < 0 && -o.strings < n)
                    upper = played[(size_t) -o.strings];
                b->setStringBounds (lower, upper, true);
            }
            // -1 leaves the release that the block chose for its articulation.
            if (o.releaseType >= 0)
                b->setReleaseType (o.releaseType);
            if (o.muted)
                b->setMuted (true);
            riff.addStrumBlock (b, SameBegin::last);
            return *b;
        }

        // Adds a controller point: a step by default, or the start of a curve whose bend the two
        // proportions shape. The lane must be one the riff has a controller for.
        void point (int lane, int tick, float value, bool curve = false, float tickProp = 0.5f, float valueProp = 0.5f)
        {
            auto p = makeControlPoint (lane, tick, value, curve ? ControlPoint::curve : ControlPoint::stair);
            // The proportions describe a curve, so a step keeps what makeControlPoint gave it.
            if (curve)
            {
                p->curvePointTickProp = tickProp;
                p->curvePointValueProp = valueProp;
            }
            riff.getController (lane)->insertPoint (p);
        }

        bool save (const juce::File& library)
        {
            // Set before saving so that the riff itself names the library it is written to.
            riff.folder = library.getFullPathName();
            return KSRiffFile::saveRiff (riff, library);
        }

        // Open to the recipes, which set loop and lane fields on it directly.
        KSRiff riff;

    private:
        int gridTicks = 120;
    };

    using Writer = std::function<void (Sketch&)>;

    struct Recipe
    {
        Header header;
        // Receives a Sketch already set up from the header and adds the music to it.
        Writer write;
    };

    // A strummed bar: strokes at grid steps, each ringing until the next one.
    struct Stroke8
    {
        // step counts grid steps from the start of the bar and must rise from stroke to stroke;
        // strings has the meaning it has in StrumOptions.
        int step, stroke, velocity, strings;
    };

    // Lays one bar of strokes over chords that are already in the riff. The options are taken by
    // value, so the caller can use the same two for the next bar.
    void strumBar (Sketch& s, int barStart, int barLength, int step, const std::vector<Stroke8>& strokes,
                   StrumOptions downs, StrumOptions ups)
    {
        for (size_t i = 0; i < strokes.size(); ++i)
        {
            const auto& k = strokes[i];
            const int begin = barStart + k.step * step;
            // A stroke ends where the next begins, the last one at the bar's end: with steps of
            // 240, strokes at 0 and 2 make the first last 480 ticks, and one at step 7 lasts from
            // 1680 to 1920.
            const int end = i + 1 < strokes.size() ? barStart + strokes[i + 1].step * step : barStart + barLength;
            // Anything but an upstroke, mutes included, takes the downstroke options.
            auto o = k.stroke == up ? ups : downs;
            // The stroke's own string count replaces the one in the options.
            o.strings = k.strings;
            s.strum (k.stroke, begin, end, k.velocity, o);
        }
    }

    // Folk: I-V-vi-IV in G, down-down-up-up-down-up.
    void campfire (Sketch& s)
    {
        const int roots[] = { G, D, Ec, C };
        const int types[] = { major, major, minorChord, major };
        // Strum time, then variance: the upstrokes are the quicker ones, and in the pattern below
        // they take just the four highest strings.
        StrumOptions d{ 35, -15 }, u{ 22, -10 };
        for (int b = 0; b < 4; ++b)
        {
            // The bar's chord goes in first, for the strums laid over it by the next call.
            s.chord (types[b], roots[b], s.bar (b), s.bar (b + 1));
            strumBar (s, s.bar (b), W, E,
                      { { 0, down, 100, 0 },
                        { 2, down, 94, 0 },
                        { 3, up, 78, 4 },
                        { 5, up, 80, 4 },
                        { 6, down, 92, 0 },
                        { 7, up, 76, 4 } },
                      d, u);
        }
    }

    // Pop: seventh and added-tone chords, chopped backbeats.
    void popEighths (Sketch& s)
    {
        s.chord (major, C, 0, W, majorSeventh);
        s.chord (minorChord, A, W, 2 * W, seventh);
        s.chord (major, F, 2 * W, 3 * W, add9);
        // The last bar holds the suspended chord for two beats, ticks 5760 to 6720, then resolves
        // it for the other two.
        s.chord (sus4, G, 3 * W, 3 * W + H);
        s.chord (major, G, 3 * W + H, 4 * W);
        StrumOptions d{ 28, 12 }, u{ 20, -8 };
        // One pattern serves all four bars: its downstroke on step 4 falls at 4 x 240 = 960 ticks,
        // just where the last bar changes chord.
        for (int b = 0; b < 4; ++b)
            strumBar (s, s.bar (b), W, E,
                      { { 0, down, 104, 0 },
                        { 1, up, 76, 3 },
                        { 2, mute2, 100, 0 },
                        { 3, up, 80, 3 },
                        { 4, down, 98, 0 },
                        { 5, up, 78, 3 },
                        { 6, mute1, 96, 0 },
                        { 7, up, 84, 3 } },
                      d, u);
    }

    // An arpeggio over Am-F-C-G with the hold pedal down through each bar.
    void balladArpeggio (Sketch& s)
    {
        // A chord and the frets to pick it with. The lane gets the chord by root and type, while
        // the notes take their frets straight from here, so the two have to be kept matching by
        // hand.
        struct Shape
        {
            int root, type;
            std::array<int, 6> frets;
        };
        const Shape shapes[] = { { A, minorChord, { -1, 0, 2, 2, 1, 0 } },
                                 { F, major, { 1, 3, 3, 2, 1, 1 } },
                                 { C, major, { -1, 3, 2, 0, 1, 0 } },
                                 { G, major, { 3, 2, 0, 0, 0, 3 } } };
        for (int b = 0; b < 4; ++b)
        {
            const auto& shape = shapes[b];
            s.chord (shape.type, shape.root, s.bar (b), s.bar (b + 1));
            // The lowest string that the shape plays: string 0 for F and G, string 1 for Am and C,
            // whose string 0 is -1.
            const int bass = shape.frets[0] >= 0 ? 0 : 1;
            // Bass, then up and down the treble strings, each ringing until it is struck again.
            const int order[] = { bass, 2, 3, 4, 5, 4, 3, 2 };
            for (int i = 0; i < 8; ++i)
            {
                // Index of the next strike on the same string, with 8, the bar's end, when there
                // is none. In the Am bar string 2 is struck at 1 and 7 and rings for 6 x 240 =
                // 1440 ticks; string 5 is struck once, at 4, and rings for 960.
                int nextSame = 8;
                for (int j = i + 1; j < 8; ++j)
                    if (order[j] == order[i])
                    {
                        nextSame = j;
                        break;
                    }
                const int string = order[i];
                // The bass is accented at 92; the rest cycle through 70, 76 and 82, so i = 1 gives
                // 76, i = 2 gives 82 and i = 3 gives 70.
                s.note (string, shape.frets[(size_t) string], s.bar (b) + i * E, (nextSame - i) * E,
                        i == 0 ? 92 : 70 + (i % 3) * 6);
            }
            // The pedal lifts on the bar line and goes down again 10 ticks later, so that one
            // chord does not ring into the next.
            s.point (holdLane, s.bar (b), 0.0f);
            s.point (holdLane, s.bar (b) + 10, 127.0f);
        }
        // The last release comes 10 ticks early so that it still lies inside the riff.
        s.point (holdLane, s.bar (4) - 10, 0.0f);
        // Expression swells from 80 to 112 over the first two bars, then falls to 90 by the end.
        s.point (expressionLane, 0, 80.0f, true, 0.3f, 0.7f);
        s.point (expressionLane, s.bar (2), 112.0f, true, 0.5f, 0.5f);
        s.point (expressionLane, s.bar (4) - 10, 90.0f);
        s.riff.laneControllerId[4] = expressionLane;
    }

    // Metal: palm-muted sixteenths on the open E with power-chord stabs.
    void chugMachine (Sketch& s)
    {
        // Roots of the three stabs, one row per bar.
        const int stabs[2][3] = { { G, A, Fs }, { G, A, As } };
        StrumOptions stab{ 8 };
        for (int b = 0; b < 2; ++b)
        {
            const int t0 = s.bar (b);
            // The steps left out, 6, 7, 10, 11, 14 and 15, belong to the stabs, which last two
            // sixteenths each. Steps that fall on a beat are accented.
            for (int step : { 0, 1, 2, 3, 4, 5, 8, 9, 12, 13 })
                s.note (0, 0, t0 + step * S, S, step % 4 == 0 ? 112 : 88, palmMute);
            const int stabSteps[] = { 6, 10, 14 };
            for (int k = 0; k < 3; ++k)
            {
                const int begin = t0 + stabSteps[k] * S;
                // The second bar ends on a pinch harmonic in place of a third stab, so neither
                // chord nor strum is added there.
                if (b == 1 && k == 2)
                {
                    s.note (3, 4, begin, 2 * S, 120, pinch);
                    continue;
                }
                // The chord spans its stab alone and is added first, as the strum needs it.
                s.chord (power, stabs[b][k], begin, begin + 2 * S);
                s.strum (down, begin, begin + 2 * S, 118, stab);
            }
        }
        s.noise (9, s.bar (2) - S, S, 100); // a pick scrape into the repeat
    }

    // Blues lead over A minor pentatonic: pull-offs, slides, a whole-step
    // bend on the bend lane and vibrato on the modulation lane.
    void bluesyLead (Sketch& s)
    {
        // The length T + 20 is 180 ticks while the next note begins at 160: the notes of a legato
        // pair overlap. A pull-off uses the hammer-on kind, and the falling frets, 8 to 5, make
        // the difference.
        s.note (4, 8, 0, T + 20, 100, sus, hammerOn); // pull-off
        s.note (4, 5, T, T, 92);
        s.note (3, 7, 2 * T, T + 20, 98, sus, hammerOn);
        s.note (3, 5, 3 * T, T + 20, 90, sus, legatoSlide); // slide back up
        s.note (3, 7, 4 * T, 2 * T, 96);
        s.note (2, 7, 6 * T, 6 * T, 104);
        // The bend rises from tick 960 to 100 at 1120, holds to 1440 and is back at 0 by 1680,
        // before its note ends at 1920. A bend left up would pull the following notes with it.
        s.point (bendLane, 6 * T, 0.0f, true, 0.3f, 0.8f);
        s.point (bendLane, 7 * T, 100.0f);
        s.point (bendLane, 9 * T, 100.0f, true, 0.5f, 0.2f);
        s.point (bendLane, 10 * T + 80, 0.0f);

        const int b2 = W;
        s.note (4, 5, b2, T, 100, slideIn);
        s.note (5, 5, b2 + T, T, 96);
        s.note (5, 8, b2 + 2 * T, T + 20, 106, sus, hammerOn);
        s.note (5, 5, b2 + 3 * T, T, 92);
        s.note (4, 8, b2 + 4 * T, 2 * T, 98);
        // Ends 20 ticks short of the riff's end.
        s.note (2, 7, b2 + 6 * T, 6 * T - 20, 108);
        // The note starts straight; the vibrato grows from its second triplet to 96 and is taken
        // back to 0 at tick 3830, so that it does not carry into a repeat.
        s.point (modLane, b2 + 6 * T, 0.0f);
        s.point (modLane, b2 + 7 * T, 0.0f, true, 0.6f, 0.3f);
        s.point (modLane, b2 + 11 * T, 96.0f);
        s.point (modLane, b2 + 12 * T - 10, 0.0f);
    }

    // A waltz tune in D, one note at a time.
    void waltzMelody (Sketch& s)
    {
        // The length is in beats, so the tune can be checked against the meter: the beats add up
        // to 12, four bars of three.
        struct Tone
        {
            int string, fret, beats;
        };
        const Tone tune[] = { { 5, 2, 1 }, { 5, 0, 1 }, { 4, 3, 1 }, { 3, 2, 3 }, { 4, 0, 1 },
                              { 4, 2, 1 }, { 4, 3, 1 }, { 5, 0, 1 }, { 4, 3, 2 } };
        int t = 0;
        for (const auto& n : tune)
        {
            // A note that starts on a multiple of 1440 ticks, the first beat of a bar, is
            // accented.
            s.note (n.string, n.fret, t, n.beats * Q, t % (3 * Q) == 0 ? 104 : 92);
            // Notes follow one another without gaps, so changing one length shifts everything
            // after it.
            t += n.beats * Q;
        }
    }

    // A jig in 6/8: down-up-down, down-up-down, accents on the dotted beats.
    void jigStrum (Sketch& s)
    {
        // Six eighths, 1440 ticks, the measure that the recipe's 6/8 gives.
        const int bar = 3 * Q;
        s.chord (major, D, 0, bar);
        s.chord (major, G, bar, 2 * bar);
        s.chord (major, A, 2 * bar, 3 * bar);
        // The last bar changes to the suspended chord at its half, 720 ticks in, which is where
        // the accented downstroke of step 3 falls.
        s.chord (major, D, 3 * bar, 3 * bar + bar / 2);
        s.chord (sus2, D, 3 * bar + bar / 2, 4 * bar);
        StrumOptions d{ 25 }, u{ 18 };
        for (int b = 0; b < 4; ++b)
            strumBar (s, b * bar, bar, E,
                      { { 0, down, 108, 0 },
                        { 1, up, 70, 3 },
                        { 2, down, 80, 0 },
                        { 3, down, 104, 0 },
                        { 4, up, 72, 3 },
                        { 5, down, 82, 0 } },
                      d, u);
    }

    // Every articulation on notes and strums, a legato mark, a muted note and
    // every noise the FX track holds.
    void everySound (Sketch& s)
    {
        s.note (3, 2, 0, Q, 100, sus);
        s.note (1, 5, Q, Q, 127, popped);
        // 67 is the open string's 55 plus an octave.
        s.harmonicNote (3, 67, 2 * Q, Q, 96); // the twelfth-fret harmonic of the G string
        s.note (0, 0, 3 * Q, Q, 100, palmMute);
        // note hands back the note it added, so the flag can be set on it directly.
        s.note (5, 0, 3 * Q + E, E, 80).muted = true;
        s.note (3, 7, W, Q, 100, slideIn);
        s.note (4, 8, W + Q, Q, 96, slideGuitar);
        s.note (2, 7, W + 2 * Q, Q, 110, pinch);
        // The mark covers one beat, the same span as the two eighths that follow it here.
        s.legatoMark (W + 3 * Q, Q, 90);
        s.note (4, 5, W + 3 * Q, E, 92);
        s.note (4, 7, W + 3 * Q + E, E, 88);
        // Twelve eighths fill 2880 ticks, so the noises run from bar three through the first half
        // of bar four, and the first strum waits until they end at 3W + 2Q.
        for (int fx = 0; fx < 12; ++fx)
            s.noise (fx, 2 * W + fx * E, E, 100);
        s.chord (major, Ec, 3 * W, 4 * W);
        // The options are positional; this one strums every string of the chord palm-muted.
        s.strum (down, 3 * W + 2 * Q, 3 * W + 3 * Q, 100, { 30, 0, 0, palmMute });
        s.strum (up, 3 * W + 3 * Q, 3 * W + 3 * Q + E, 90, { 20, 0, 4, slideIn, legatoSlide });
        // The values are strum time 40, variance -20, all strings, harmonic, no legato, release
        // type 1 and muted.
        s.strum (down, 3 * W + 3 * Q + E, 4 * W, 96, { 40, -20, 0, harmonic, noLegato, 1, true });
    }

    // One phrase, its notes on changing strings, articulations and legato
    // kinds: the part sends a key switch before nearly every note.
    void switchBoard (Sketch& s)
    {
        s.note (3, 2, 0, E, 96);
        s.note (2, 7, E, E, 100, palmMute);
        // The extra 30 ticks carry this note over the start of the next, on the same string, so
        // that the slide from fret 12 to 14 is joined.
        s.note (1, 12, 2 * E, E + 30, 90, sus, legatoSlide);
        s.note (1, 14, 3 * E, E, 94);
        s.note (5, 0, 4 * E, E, 100, slideIn);
        s.note (4, 5, 5 * E, E + 30, 96, sus, hammerOn);
        s.note (4, 7, 6 * E, E, 92);
        s.note (3, 9, 7 * E, E, 110, pinch);

        const int b = W;
        s.note (1, 12, b, E, 100, palmMute);
        s.note (3, 2, b + E, E, 96, slideGuitar);
        s.note (2, 7, b + 2 * E, E, 127, popped);
        // 76 is the open top string's 64 plus an octave, as a harmonic is given by pitch and not
        // by fret.
        s.harmonicNote (5, 76, b + 3 * E, E, 96);
        s.note (4, 5, b + 4 * E, E, 98, slideIn);
        s.note (3, 9, b + 5 * E, E + 30, 94, sus, legatoSlide);
        s.note (3, 11, b + 6 * E, E, 96);
        auto& last = s.note (2, 7, b + 7 * E, E, 104, palmMute);
        // note has already built the MIDI, so a later change of release velocity needs the rebuild
        // on the next line to take effect.
        last.releaseVelocity = 40;
        last.rebuildMidi();
    }

    // Funk: sixteenth scratches between ninth and thirteenth chords.
    void funkScratch (Sketch& s)
    {
        s.chord (major, Ec, 0, W, seventh, ninth);
        // The second bar splits at its half; the downstroke on step 8, 8 x 120 = 960 ticks in, is
        // the first on the new chord.
        s.chord (major, A, W, W + H, seventh, add13);
        s.chord (major, Ec, W + H, 2 * W, seventh, sharp9);
        StrumOptions d{ 18, 0 }, u{ 14, -6 };
        for (int b = 0; b < 2; ++b)
        {
            // The strokes fill all sixteen steps, so no stroke lasts longer than a sixteenth and
            // the mutes cut the chords short.
            strumBar (s, s.bar (b), W, S,
                      { { 0, down, 110, 0 },
                        { 1, mute1, 70, 0 },
                        { 2, mute2, 66, 0 },
                        { 3, up, 90, 4 },
                        { 4, mute2, 104, 0 },
                        { 5, mute1, 72, 0 },
                        { 6, down, 96, 4 },
                        { 7, up, 84, 4 },
                        { 8, down, 104, 0 },
                        { 9, mute1, 68, 0 },
                        { 10, up, 88, 4 },
                        { 11, mute1, 70, 0 },
                        { 12, mute2, 104, 0 },
                        { 13, up, 82, 4 },
                        { 14, down, 94, 4 },
                        { 15, up, 80, 4 } },
                      d, u);
            // The noises lie on top of the strums at steps 2 and 10 and replace none of them.
            s.noise (0, s.bar (b) + 2 * S, S, 80);
            s.noise (0, s.bar (b) + 10 * S, S, 84);
        }
    }

    // Reggae: short upstroke chops on two and four.
    void islandSkank (Sketch& s)
    {
        const int roots[] = { G, C, D, C };
        // The four highest strings with release type 1, given explicitly so that the block does
        // not choose its own.
        StrumOptions chop{ 12, 0, 4, sus, noLegato, 1 };
        for (int b = 0; b < 4; ++b)
        {
            const int t0 = s.bar (b);
            s.chord (major, roots[b], t0, t0 + W);
            // A sixteenth long on a beat of 480 ticks: 120 sound, and the rest of the beat stays
            // empty.
            s.strum (up, t0 + Q, t0 + Q + S, 100, chop);
            s.strum (up, t0 + 3 * Q, t0 + 3 * Q + S, 100, chop);
            s.strum (mute1, t0 + 3 * Q + E, t0 + 4 * Q, 60);
        }
    }

    // Country: alternating bass, treble strums, a walk up to the top.
    void countryWalk (Sketch& s)
    {
        struct Bar
        {
            // bass1 falls on beat one and bass2 on beat three, each a string and a fret.
            int root, bass1String, bass1Fret, bass2String, bass2Fret;
        };
        // Root, then fifth: G on string 0 at fret 3 and the open D string; C and the G below it;
        // open D and open A.
        const Bar bars[] = { { G, 0, 3, 2, 0 }, { C, 1, 3, 0, 3 }, { D, 2, 0, 1, 0 } };
        StrumOptions treble{ 20, -10, 4 };
        for (int b = 0; b < 3; ++b)
        {
            const int t0 = s.bar (b);
            s.chord (major, bars[b].root, t0, t0 + W);
            s.note (bars[b].bass1String, bars[b].bass1Fret, t0, Q, 100);
            s.strum (down, t0 + Q, t0 + 2 * Q, 84, treble);
            s.note (bars[b].bass2String, bars[b].bass2Fret, t0 + 2 * Q, Q, 96);
            s.strum (down, t0 + 3 * Q, t0 + 4 * Q, 84, treble);
        }
        // The last bar is written out because a walk in eighths, A and B up to the open D,
        // replaces its third beat's bass note and the last strum.
        const int t3 = s.bar (3);
        s.chord (major, G, t3, t3 + W, sixth);
        s.note (0, 3, t3, Q, 100);
        s.strum (down, t3 + Q, t3 + 2 * Q, 86, treble);
        s.note (1, 0, t3 + 2 * Q, E, 92);
        s.note (1, 2, t3 + 2 * Q + E, E, 94);
        s.note (2, 0, t3 + 3 * Q, Q, 100);
    }

    // Jazz: ii-V-I-VI with sevenths, a slash chord, an augmented, a
    // diminished and a hand-set shell voicing, comped in a swung Charleston.
    void jazzComping (Sketch& s)
    {
        s.chord (minorChord, D, 0, W, seventh, noAlteration, 1);
        s.chord (major, G, W, W + H, seventh, noAlteration, 1);
        s.chord (augmented, G, W + H, 2 * W);
        // The bass argument makes this a slash chord, C over E; position 0 has to be spelled out
        // to reach it.
        s.chord (major, C, 2 * W, 3 * W, majorSeventh, noAlteration, 0, Ec);
        s.chord (major, A, 3 * W, 3 * W + H, seventh, flat9);
        s.userChord (A, { 5, -1, 5, 6, -1, -1 }, 3 * W + H, 3 * W + 3 * Q);
        s.chord (diminished, Cs, 3 * W + 3 * Q, 4 * W, seventh);
        // -4 keeps the comping to the four lowest strings the chord plays.
        StrumOptions comp{ 40, -12, -4 };
        for (int b = 0; b < 4; ++b)
        {
            const int t0 = s.bar (b);
            // The last bar changes chord on beat three: its anticipation is cut short there.
            const int anticipationEnd = b < 3 ? t0 + 2 * Q + T : t0 + H;
            s.strum (down, t0, t0 + T, 96, comp);
            s.strum (mute2, t0 + Q, t0 + Q + T, 50);
            s.strum (down, t0 + Q + 2 * T, anticipationEnd, 84, comp);
            // In the last bar beat four belongs to the diminished chord, strummed below, so the
            // mute is left out.
            if (b < 3)
                s.strum (mute2, t0 + 3 * Q, t0 + 3 * Q + T, 50);
        }
        // The hand-set voicing gets fresh options: strum time 30 and no string limit.
        s.strum (down, 3 * W + H, 3 * W + H + 2 * T, 88, { 30 });
        s.strum (down, 3 * W + 3 * Q, 4 * W, 80, comp);
    }

    // Alternative rock in 7/8: octaves grouped 2 + 2 + 3, looped over two bars.
    void sevenDrive (Sketch& s)
    {
        // Seven eighths, 1680 ticks, matching the recipe's 7/8.
        const int bar = 7 * E;
        const int roots[] = { D, F, C, As };
        StrumOptions hit{ 6 };
        for (int b = 0; b < 4; ++b)
        {
            const int t0 = b * bar;
            s.chord (octave, roots[b], t0, t0 + bar);
            // Hits on eighths 0, 2 and 4 make the 2 + 2 + 3 grouping; the last rings for two
            // eighths and a mute fills the seventh.
            s.strum (down, t0, t0 + E, 112, hit);
            s.strum (down, t0 + 2 * E, t0 + 3 * E, 100, hit);
            s.strum (down, t0 + 4 * E, t0 + 6 * E, 116, hit);
            s.strum (mute2, t0 + 6 * E, t0 + 7 * E, 90);
        }
        // The octave's low note again between the hits, picked.
        const int low[4][2] = { { 2, 0 }, { 0, 1 }, { 1, 3 }, { 1, 1 } };
        for (int b = 0; b < 4; ++b)
            for (int e : { 1, 3 })
                s.note (low[b][0], low[b][1], b * bar + e * E, E, 82, palmMute);
        s.riff.loopMode = true;
        s.riff.loopStart = 0;
        // Loop positions are ticks: 2 x 1680 = 3360, so two of the four bars repeat.
        s.riff.loopEnd = 2 * bar;
        s.riff.laneControllerId[3] = expressionLane;
        s.riff.laneVisible[4] = false;
    }

    // R&B: sliding double stops and hammered grace notes over extended
    // chords, panned across and back.
    void neoSoul (Sketch& s)
    {
        s.chord (major, Ds, 0, H, majorSeventh, addSharp11);
        s.chord (minorChord, C, H, W, seventh, eleventh);
        s.chord (minorChord, F, W, W + H, seventh, flat5);
        s.chord (major, Gs, W + H, 2 * W, noExtension, add11);

        // Both strings slide together from fret 8 to 10, each overlapping its target by 20 ticks.
        s.note (3, 8, 0, E + 20, 96, sus, legatoSlide);
        s.note (4, 8, 0, E + 20, 90, sus, legatoSlide);
        s.note (3, 10, E, Q, 100);
        s.note (4, 10, E, Q, 94);
        // The grace note lasts 120 ticks and its target starts after 60, so the two overlap for
        // the hammer-on. The target is shortened by the same 60 and still ends at tick 1200, where
        // the next grace note begins.
        s.note (4, 8, Q + E, 2 * Z, 92, sus, hammerOn);
        s.note (4, 10, Q + E + Z, Q - Z, 96);
        s.note (5, 11, 2 * Q + E, 2 * Z, 90, sus, hammerOn);
        s.note (5, 13, 2 * Q + E + Z, E + Q, 98);

        s.note (3, 5, W, E + 20, 94, slideIn, legatoSlide);
        s.note (3, 8, W + E, Q, 100);
        // A slower grace: 80 ticks ahead of its target, with 20 ticks of overlap.
        s.note (2, 6, W + Q + E, TS + 20, 88, sus, hammerOn);
        s.note (2, 8, W + Q + E + TS, Q, 92);
        // Both notes of the last double stop end 20 ticks before the riff does.
        s.note (4, 9, W + 2 * Q + E, Q + E - 20, 100);
        s.note (5, 8, W + 2 * Q + E, Q + E - 20, 96);

        // Pan starts at 64, the MIDI centre, drifts to 40 by tick 960 and across to 88 by 2880,
        // then returns to the centre 10 ticks before the end so that a repeat starts there.
        s.point (panLane, 0, 64.0f);
        s.point (panLane, Q, 64.0f, true, 0.4f, 0.6f);
        s.point (panLane, H, 40.0f, true, 0.5f, 0.5f);
        s.point (panLane, W + H, 88.0f, true, 0.6f, 0.4f);
        s.point (panLane, 2 * W - 10, 64.0f);
        s.riff.laneControllerId[4] = panLane;
    }

    // A header's measures and meter must agree with what its function writes, since the functions
    // place their bars by them or by matching constants of their own. Names should stay distinct,
    // as the riffs share one library folder.
    const Recipe recipes[] = {
        { { "Campfire Strum", folk, strumKind, G, 4, 4, sixteenths, 96, 4, 5 }, campfire },
        { { "Pop Eighths", pop, strumKind, C, 4, 4, eighths, 108, 4, 4 }, popEighths },
        { { "Ballad Arpeggio", pop, arpKind, A + minor, 4, 4, eighths, 72, 4, 4 }, balladArpeggio },
        { { "Chug Machine", metal, riffKind, Ec + minor, 4, 4, sixteenths, 150, 2, 5 }, chugMachine },
        { { "Bluesy Lead", blues, riffKind, A + minor, 4, 4, eighthTriplets, 84, 2, 5 }, bluesyLead },
        { { "Waltz Melody", classical, riffKind, D, 3, 4, quarters, 100, 4, 3 }, waltzMelody },
        { { "Jig Strum", folk, strumKind, D, 6, 8, eighths, 180, 4, 4 }, jigStrum },
        { { "Every Sound", other, fillKind, Ec, 4, 4, sixteenths, 100, 4, 2 }, everySound },
        { { "Switch Board", rock, riffKind, A, 4, 4, sixteenths, 112, 2, 3 }, switchBoard },
        { { "Funk Scratch", funk, strumKind, Ec, 4, 4, sixteenths, 98, 2, 4 }, funkScratch },
        { { "Island Skank", reggae, strumKind, G, 4, 4, eighths, 76, 4, 3 }, islandSkank },
        { { "Country Walk", country, riffKind, G, 4, 4, eighths, 116, 4, 4 }, countryWalk },
        { { "Jazz Comping", jazz, strumKind, C, 4, 4, eighthTriplets, 138, 4, 4 }, jazzComping },
        { { "Seven Drive", alternative, riffKind, D + minor, 7, 8, sixteenths, 168, 4, 3 }, sevenDrive },
        { { "Neo Soul Slides", rnb, fillKind, Ds, 4, 4, thirtySeconds, 78, 2, 4 }, neoSoul },
    };
}

int KSFactoryRiffs::install (const juce::File& library)
{
    using namespace RiffRecipes;
    // The test for an existing folder must precede ensureFolder, or a new library would look like
    // a user's own.
    if (library == juce::File() || library.exists() || ! KSAtomicFile::ensureFolder (library))
        return 0;
    int written = 0;
    for (const auto& recipe : recipes)
    {
        // A fresh Sketch for each recipe, so loop, lane and meter settings do not leak from one
        // riff into the next.
        Sketch sketch (recipe.header);
        recipe.write (sketch);
        // A riff that fails to save is left out of the count, and the remaining ones are still
        // written.
        written += sketch.save (library) ? 1 : 0;
    }
    return written;
}
