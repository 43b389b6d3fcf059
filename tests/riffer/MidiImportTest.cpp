/*
 * Feeds short hand-built sequences to MidiRiffImporter and checks the strings, frets,
 * articulations, legato marks and lane points it produces. Track builds the input, and Import runs
 * the importer in its constructor and offers the tone notes of all strings sorted by start. Tests
 * that need other options set up the riffer, riff and options themselves, because the importer
 * does its work while it is constructed. One test goes the whole way round, from the generator
 * through the file writer and back into a riff.
 */
#include "riffer/KSMidiFileWriter.h"
#include "riffer/KSMidiImport.h"
#include "riffer/KSRiffGeneratorJobs.h"

#include "RifferFixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{
    using juce::MidiMessage;

    // A single-track sequence built note by note (times in source ticks).
    struct Track
    {
        juce::MidiMessageSequence seq;

        // addEvent inserts by time and places an event behind those with the same time. Calls
        // therefore decide the order at equal ticks, and a key switch that should act on a note at
        // the same tick has to be written first.
        Track& note (int n, int v, double on, double off, int channel = 1)
        {
            seq.addEvent (MidiMessage::noteOn (channel, n, (juce::uint8) v), on);
            seq.addEvent (MidiMessage::noteOff (channel, n, (juce::uint8) 0), off);
            return *this;
        }
        Track& add (const MidiMessage& m, double t)
        {
            seq.addEvent (m, t);
            return *this;
        }
    };

    // The importer fills the riff from its constructor and is not needed afterwards. The riffer's
    // lowest open note has to be set before that, since it decides where low notes land.
    struct Import
    {
        TestRiffer riffer;
        KSRiff riff;
        MidiImportOptions options;

        // The sequence is taken by value, so sorting it leaves the caller's copy untouched.
        explicit Import (juce::MidiMessageSequence seq, float tickScale = 1.0f, int lowestOpen = 40)
        {
            riffer.openNotes[0] = lowestOpen;
            seq.sort();
            const MidiRiffImporter importer (riffer, riff, seq, tickScale, options);
        }
        // The body runs before the members are destroyed, so the riff is cleared while the riffer
        // still exists.
        ~Import() { riff.clear(); }

        std::vector<std::shared_ptr<KSRiffToneNote>> tones() const
        {
            std::vector<std::shared_ptr<KSRiffToneNote>> out;
            for (int s = 0; s < RiffLimits::numStrings; ++s)
                for (const auto& n : riff.getTrack (RiffLimits::firstStringTrack + s).notes)
                    out.push_back (std::static_pointer_cast<KSRiffToneNote> (n));
            // The notes were gathered string by string, so they are put in order of time here.
            // Notes with the same start have no defined order among themselves, so tests that
            // index the result use distinct starts.
            std::sort (out.begin(), out.end(), [] (const auto& a, const auto& b) { return a->begin < b->begin; });
            return out;
        }
    };

    std::vector<std::tuple<int, int>> stringsAndFrets (const Import& im)
    {
        std::vector<std::tuple<int, int>> out;
        for (const auto& n : im.tones())
            out.emplace_back (n->stringIndex, n->fret);
        return out;
    }
}

TEST (MidiImport, HandPositionLaysNotesOnTheFretboard)
{
    // Hand at fret 0, normal range, standard tuning. 77 lies above the
    // reach (76): string 5 fret 13, the hand moves to fret 1, so a later 52
    // no longer fits string 2 at fret 2 and goes to string 1 at fret 7.
    Track t;
    t.note (52, 100, 0, 400).note (51, 100, 480, 880).note (70, 100, 960, 1300).note (77, 100, 1440, 1800).note (52, 100, 1920, 2200);
    Import im (t.seq);
    // Pitch is open string plus fret: 50 + 2 = 52, 45 + 6 = 51, 64 + 6 = 70, 64 + 13 = 77 and 45 +
    // 7 = 52. The note 51 would be fret 1 on string 2, which the hand at fret 0 does not use, so
    // it moves to string 1.
    const std::vector<std::tuple<int, int>> expected { { 2, 2 }, { 1, 6 }, { 5, 6 }, { 5, 13 }, { 1, 7 } };
    EXPECT_EQ (stringsAndFrets (im), expected);

    const auto notes = im.tones();
    ASSERT_EQ (notes.size(), 5u);
    EXPECT_EQ (notes[0]->begin, 0);
    EXPECT_EQ (notes[0]->end, 400);
    EXPECT_EQ (notes[0]->getPitch(), 52);
    EXPECT_EQ (notes[3]->getPitch(), 77);
}

TEST (MidiImport, PositionKeyMovesTheHandAndPlacesNothing)
{
    Track t;
    // Key 37 is down when 45 arrives, and that turns 45 into a position: 45 - 40 = fret 5. From
    // fret 0 the note 52 would have landed on string 2 at fret 2.
    t.note (37, 100, 0, 100).note (45, 100, 10, 100).note (52, 100, 480, 800);
    Import im (t.seq);
    // Hand at fret 5: 52 is string 1 at fret 7; the position note 45 left no note.
    const std::vector<std::tuple<int, int>> expected { { 1, 7 } };
    EXPECT_EQ (stringsAndFrets (im), expected);
}

TEST (MidiImport, NotesBelowTheLowestOpenStringSoundTheirOwnPitch)
{
    struct Case { int openLow; int note; int fret; };
    // The expected fret is the note minus the open note, so 38 on a string tuned to 42 gives -4.
    // The notes stay on string 0 with a negative fret and are not shifted up by an octave.
    for (const auto& c : { Case { 40, 38, -2 }, Case { 40, 39, -1 }, Case { 42, 39, -3 }, Case { 42, 38, -4 } })
    {
        Track t;
        t.note (c.note, 90, 0, 240);
        Import tuned (t.seq, 1.0f, c.openLow);
        const auto notes = tuned.tones();
        ASSERT_EQ (notes.size(), 1u) << c.note;
        EXPECT_EQ (notes[0]->stringIndex, 0);
        EXPECT_EQ (notes[0]->fret, c.fret);
        EXPECT_EQ (notes[0]->getPitch(), c.note);
    }
}

TEST (MidiImport, PairingIsFirstInFirstOutAndUnmatchedNotesAreDropped)
{
    Track t;
    // Two equal notes overlap. The first note-off ends the first note-on, giving 0 to 200 and 100
    // to 300; pairing with the latest note-on would give 100 to 200 and 0 to 300 instead.
    t.add (MidiMessage::noteOn (1, 52, (juce::uint8) 100), 0)
        .add (MidiMessage::noteOn (1, 52, (juce::uint8) 90), 100)
        .add (MidiMessage::noteOff (1, 52), 200)
        .add (MidiMessage::noteOff (1, 52), 300)
        .add (MidiMessage::noteOn (1, 64, (juce::uint8) 100), 500)  // never ends
        .add (MidiMessage::noteOn (2, 57, (juce::uint8) 100), 600)
        .add (MidiMessage::noteOff (3, 57), 700);                   // other channel: no partner
    Import im (t.seq);
    const auto notes = im.tones();
    // Note 64 has no note-off, and the note-off for 57 is on channel 3 while its note-on is on
    // channel 2, so neither leaves a note.
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0]->begin, 0);
    EXPECT_EQ (notes[0]->end, 200);
    EXPECT_EQ (notes[0]->velocity, 100);
    EXPECT_EQ (notes[1]->begin, 100);
    EXPECT_EQ (notes[1]->end, 300);
    EXPECT_EQ (notes[1]->velocity, 90);
}

TEST (MidiImport, ControllersAndPitchBendBecomeLanePoints)
{
    Track t;
    // A controller goes to the lane one above its number, because lane 0 holds the pitch bend.
    // Controller 7 lands in lane 8, while 118 is left out and its lane 119 stays empty.
    t.add (MidiMessage::controllerEvent (1, 118, 5), 0)
        .add (MidiMessage::controllerEvent (1, 7, 100), 240)
        .add (MidiMessage::pitchWheel (1, 8192), 480)
        .add (MidiMessage::pitchWheel (1, 0), 960);
    Import im (t.seq);
    EXPECT_TRUE (im.riff.getController (119)->getPoints().empty());

    const auto& volume = im.riff.getController (8)->getPoints();
    ASSERT_EQ (volume.size(), 1u);
    EXPECT_EQ (volume[0]->tick, 240);
    EXPECT_FLOAT_EQ (volume[0]->value, 100.0f);
    EXPECT_EQ (volume[0]->curveType, ControlPoint::stair);

    const auto& bend = im.riff.getController (0)->getPoints();
    ASSERT_EQ (bend.size(), 2u);
    // The wheel's 0 to 16383 is spread over -100 to 100. The middle value 8192 gives 8192 / 16383
    // * 200 - 100, about 0.0061, so a centred wheel is not exactly 0.
    EXPECT_NEAR (bend[0]->value, 0.0061f, 0.0002f);
    EXPECT_FLOAT_EQ (bend[1]->value, -100.0f);
}

TEST (MidiImport, BarCountFollowsTheLastEvent)
{
    struct Case { double lastTick; float scale; int bars; };
    // The count is the scaled tick divided by 1920, rounded down, plus 1: 1919 is still in bar 1,
    // 3840 opens bar 3, and 768 * 5 = 3840 gives the same. The last case would need 1001 bars and
    // is held at 256.
    for (const auto& c : { Case { 0.0, 1.0f, 1 }, Case { 1919.0, 1.0f, 1 }, Case { 3840.0, 1.0f, 3 }, Case { 768.0, 5.0f, 3 },
                           Case { 1920.0 * 1000.0, 1.0f, 256 } })
    {
        Track t;
        t.add (MidiMessage::controllerEvent (1, 1, 0), c.lastTick);
        Import im (t.seq, c.scale);
        EXPECT_EQ (im.riff.measures, c.bars) << c.lastTick;
    }
    // A sequence without events still makes a riff of one bar.
    Import empty ({});
    EXPECT_EQ (empty.riff.measures, 1);
}

TEST (MidiImport, FxKeysMakeFxNotes)
{
    Track t;
    t.note (89, 80, 0, 100).note (96, 80, 200, 300).note (100, 80, 400, 500).note (103, 80, 600, 700);
    Import im (t.seq);
    const auto& fx = im.riff.getTrack (RiffLimits::fxTrack).notes;
    ASSERT_EQ (fx.size(), 4u);
    // Up to key 96 the type is the key minus 89, so 96 gives 7. Keys 100 and 103 continue with 8
    // and 11, which is the key minus 92, so the keys in between take up no type numbers.
    const int expected[] = { 0, 7, 8, 11 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (static_cast<KSRiffFXNote&> (*fx[i]).fxType, expected[i]);
        EXPECT_EQ (fx[i]->end - fx[i]->begin, 100);
    }
    EXPECT_TRUE (im.tones().empty());
}

TEST (MidiImport, SlideKeyInsideANoteMarksLegatoElseSlidesTheNextPhraseIn)
{
    // Key 27 inside the sounding 52: a legato mark, no articulation change.
    Track held;
    // The key is pressed at 480 while 52 sounds from 0 to 960, and the mark takes the key's tick.
    // Note 55 starts just as 52 ends and must not be changed by the key either.
    held.note (52, 100, 0, 960).note (27, 90, 480, 500).note (55, 100, 960, 1200);
    Import a (held.seq);
    ASSERT_EQ (a.riff.getTrack (RiffLimits::legatoTrack).notes.size(), 1u);
    EXPECT_EQ (a.riff.getTrack (RiffLimits::legatoTrack).notes[0]->begin, 480);
    for (const auto& n : a.tones())
        EXPECT_EQ (n->articulation, 0);

    // Key 27 between notes: the next phrase slides in, the one after does not.
    Track free;
    // What counts is the moment the key goes down: at tick 0 nothing sounds yet, so it prepares
    // the next note, even though 52 begins before the key is released at 20.
    free.note (27, 90, 0, 20).note (52, 100, 10, 400).note (55, 100, 960, 1200);
    Import b (free.seq);
    EXPECT_TRUE (b.riff.getTrack (RiffLimits::legatoTrack).notes.empty());
    const auto notes = b.tones();
    ASSERT_EQ (notes.size(), 2u);
    // Articulation 4 is the slide into the note. It is used up by the first phrase, so the second
    // note is back at 0.
    EXPECT_EQ (notes[0]->articulation, 4);
    EXPECT_EQ (notes[1]->articulation, 0);
}

TEST (MidiImport, PopNeedsTheNoteItselfAtFullVelocity)
{
    Track t;
    // Key 24 itself is played at 127 and held over both notes. That alone does not pop 52 at
    // velocity 100; only 55, with its own velocity of 127, gets articulation 1.
    t.note (24, 127, 0, 2000).note (52, 100, 10, 400).note (55, 127, 480, 800);
    Import im (t.seq);
    const auto notes = im.tones();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0]->articulation, 0);
    EXPECT_EQ (notes[1]->articulation, 1);
}

TEST (MidiImport, StringKeyForcesTheString)
{
    // Key 33 (string 2) before 60: string 2 at fret 10; without it the hand
    // at fret 0 puts 60 on string 3 at fret 5.
    Track t;
    // Key 33 and the first 60 share tick 0, so the key has to be added first to act in time. It
    // counts for one note: the second 60 goes back to the hand's choice. Both places give the same
    // pitch, 50 + 10 and 55 + 5.
    t.note (33, 30, 0, 10).note (60, 100, 0, 400).note (60, 100, 480, 800);
    Import im (t.seq);
    const std::vector<std::tuple<int, int>> expected { { 2, 10 }, { 3, 5 } };
    EXPECT_EQ (stringsAndFrets (im), expected);
}

TEST (MidiImport, ZeroLengthAndFarNotesAreSkippedSafely)
{
    Track t;
    t.note (52, 100, 100, 100)                        // no length
        .note (55, 100, 1.0e12, 1.0e12 + 480)         // beyond any riff: both ends at the limit
        .note (57, 100, 0, 480);
    // With this scale the far times exceed the range of int, so they must be limited before
    // conversion. Both ends of that note meet at the limit, and it is dropped like the one without
    // length.
    Import im (t.seq, 480.0f);
    const auto notes = im.tones();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0]->getPitch(), 57);
    // Note 57 ends at 480 * 480 = 230400, which would need 121 bars. The 256 come from the far
    // note, whose events still count for the length although no note remains.
    EXPECT_EQ (im.riff.measures, 256);
}

// The generator's own output, written as a MIDI file and imported again,
// lands on the strings and frets it came from.
TEST (MidiImport, GeneratedRiffComesBackOnItsStringsAndFrets)
{
    TestRiffer source;
    struct Placed { int string, fret, begin, end; };
    // Each string is used once, and no two notes overlap. The starts rise, so the imported notes
    // can be compared index by index after sorting.
    const std::vector<Placed> placed { { 0, 3, 0, 240 }, { 3, 2, 480, 720 }, { 5, 0, 960, 1200 }, { 2, 7, 1440, 1680 },
                                       { 1, 12, 1920, 2400 }, { 4, 1, 2880, 3000 } };
    for (const auto& p : placed)
        addToneNote (source, p.string, p.fret, p.begin, p.end);
    // Two bars of 1920 ticks hold the last note, which ends at 3000, and match the lengthInTicks
    // given to the writer below.
    source.riff.setMeasures (2);

    std::vector<SequenceEvent> cc;
    const auto list = KSRiffGeneratorJobs::buildToneList (source.riff, cc);
    MidiExportContent content;
    content.tempoMessage = KSMidiFileWriter::makeTempoEvent (120.0f);
    content.timeSignatureMessage = KSMidiFileWriter::makeTimeSignatureEvent (4, 4);
    for (const auto& h : list)
        content.events.push_back ({ h->message, h->trackIndex });
    // The writer needs the events in order of time. The sort has to be stable, because events at
    // the same tick must keep the generator's order, or a key switch could slip behind the note it
    // is meant for.
    std::stable_sort (content.events.begin(), content.events.end(),
                      [] (const SequenceEvent& a, const SequenceEvent& b) { return a.message.getTimeStamp() < b.message.getTimeStamp(); });
    content.hasToneNotes = true;
    content.lengthInTicks = 2 * 1920;
    // String assignment is on, so the string keys stay in the file. The importer needs them to
    // find the original strings; without them it would choose strings from the hand position.
    const auto data = KSMidiFileWriter::createMidiFileData (content, true, false, [] (int) { return 1; });

    juce::MemoryInputStream in (data, false);
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (in));
    KSMidiImport::FileChoice choice;
    ASSERT_TRUE (KSMidiImport::chooseTrack (file, choice));

    TestRiffer target;
    KSRiff riff;
    KSMidiImport::buildRiff (target, file, choice, {}, 4, riff);
    std::vector<std::shared_ptr<KSRiffToneNote>> got;
    for (int s = 0; s < RiffLimits::numStrings; ++s)
        for (const auto& n : riff.getTrack (RiffLimits::firstStringTrack + s).notes)
            got.push_back (std::static_pointer_cast<KSRiffToneNote> (n));
    std::sort (got.begin(), got.end(), [] (const auto& a, const auto& b) { return a->begin < b->begin; });
    // Stops the test when the counts differ, since the loop below indexes both lists.
    ASSERT_EQ (got.size(), placed.size());
    for (size_t i = 0; i < placed.size(); ++i)
    {
        // The generator moves a note's edges a tick or two around its key switches.
        EXPECT_EQ (got[i]->stringIndex, placed[i].string) << i;
        EXPECT_EQ (got[i]->fret, placed[i].fret) << i;
        EXPECT_NEAR (got[i]->begin, placed[i].begin, 2) << i;
        EXPECT_NEAR (got[i]->end, placed[i].end, 2) << i;
    }
    EXPECT_FALSE (riff.saved);
    // No Import object owns these riffs, so both are cleared by hand while their riffers still
    // exist.
    riff.clear();
    source.riff.clear();
}

TEST (MidiImport, LegatoKeyTurnsAHigherNoteIntoASlideOfTheHeldNote)
{
    // Key 28 on: 52 starts a phrase (legato type 1); 54 while 52 still sounds
    // moves the held note two frets up on its own string.
    Track t;
    // Key 28 stands before 52 at the same tick, so legato is already on when the phrase starts.
    // Note 54 arrives at 240, before 52 ends at 480, and 54 - 52 = 2 takes the held note from fret
    // 2 to fret 4.
    t.note (28, 100, 0, 2000).note (52, 100, 0, 480).note (54, 100, 240, 700);
    Import im (t.seq);
    const auto notes = im.tones();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (std::make_tuple (notes[0]->stringIndex, notes[0]->fret, notes[0]->legatoType), std::make_tuple (2, 2, 1));
    EXPECT_EQ (std::make_tuple (notes[1]->stringIndex, notes[1]->fret, notes[1]->legatoType), std::make_tuple (2, 4, 0));
    EXPECT_EQ (notes[1]->begin, 240);
}

TEST (MidiImport, RestrikeLegatoMarksTheStillSoundingNoteOnTheString)
{
    // The option's numbers are not the legato types: mode 0 leaves type 0, mode 1 gives type 2 and
    // mode 2 gives type 1.
    for (const auto& [mode, type] : { std::pair { 0, 0 }, std::pair { 1, 2 }, std::pair { 2, 1 } })
    {
        Track t;
        // Both notes fall on string 2, at frets 2 and 3, and 53 starts while 52 still sounds. That
        // overlap on one string is what the option acts on.
        t.note (52, 100, 0, 480).note (53, 100, 240, 700);
        juce::MidiMessageSequence seq (t.seq);
        TestRiffer riffer;
        KSRiff riff;
        MidiImportOptions options;
        // Must be set before the importer is constructed, since the import runs in its
        // constructor. This is why the test does not use Import, which takes no options.
        options.restrikeLegato = mode;
        const MidiRiffImporter importer (riffer, riff, seq, 1.0f, options);
        const auto& onString = riff.getTrack (RiffLimits::firstStringTrack + 2).notes;
        ASSERT_EQ (onString.size(), 2u) << mode;
        EXPECT_EQ (static_cast<KSRiffToneNote&> (*onString[0]).legatoType, type) << mode;
        riff.clear();
    }
}

TEST (MidiImport, HarmonicAndSlideSwitchArticulations)
{
    // Key 25: natural harmonic of 64, on the table's string 5, fret = pitch row.
    Track h;
    // Key 25 is released at 10, before the note starts at 20, so the articulation stays in force
    // after the key goes up.
    h.note (25, 100, 0, 10).note (64, 100, 20, 400);
    Import harmonic (h.seq);
    ASSERT_EQ (harmonic.tones().size(), 1u);
    // The vector returned by tones() is gone after this line, but the riff keeps its own share of
    // the note, so the reference stays valid.
    const auto& n = *harmonic.tones()[0];
    // The fret of a harmonic does not count semitones from the open string: fret 26 on string 5
    // sounds 64 here, not 64 + 26.
    EXPECT_EQ (std::make_tuple (n.articulation, n.stringIndex, n.fret, n.getPitch()), std::make_tuple (2, 5, 26, 64));

    // No string sounds a natural harmonic outside 40..83: such notes are
    // dropped, as a saved riff would lose them on reading.
    for (int pitch : { 39, 84, 90 })
    {
        Track outside;
        // 39 and 84 lie just outside the range and 83 is its last pitch. Placing 83 after the
        // dropped note shows that the importer carries on and that the harmonic key is still in
        // force.
        outside.note (25, 100, 0, 10).note (pitch, 100, 20, 400).note (83, 100, 500, 600);
        Import im (outside.seq);
        ASSERT_EQ (im.tones().size(), 1u) << pitch;
        EXPECT_EQ (im.tones()[0]->getPitch(), 83) << pitch;
    }

    // Key 24 pressed while 26 is still held: a slide switch; the engine's
    // velocity split decides between sustain and palm mute, and full velocity
    // pops, as a saved riff reads it back.
    for (const auto& [velocity, articulation] :
         { std::pair { 127, 1 }, std::pair { 100, 0 }, std::pair { 64, 0 }, std::pair { 63, 3 } })
    {
        Track s;
        // Key 24 goes down at 100, inside the 0 to 300 of key 26, and both come before 52 at 130.
        // The order of these ticks is what makes the slide switch.
        s.note (26, 100, 0, 300).note (24, 100, 100, 120).note (52, velocity, 130, 400);
        juce::MidiMessageSequence seq (s.seq);
        TestRiffer riffer;
        KSRiff riff;
        MidiImportOptions options;
        // The threshold itself belongs to the louder side: 64 gives articulation 0 and 63 gives 3.
        // The velocity 127 is also above it but gives 1, so full velocity takes precedence over
        // the split.
        options.velocityThreshold = 64;
        const MidiRiffImporter importer (riffer, riff, seq, 1.0f, options);
        // With the hand at fret 0, note 52 lies on string 2 at fret 2, so the test reads that
        // track directly.
        const auto& onString = riff.getTrack (RiffLimits::firstStringTrack + 2).notes;
        ASSERT_EQ (onString.size(), 1u);
        EXPECT_EQ (static_cast<KSRiffToneNote&> (*onString[0]).articulation, articulation) << velocity;
        riff.clear();
    }
}
