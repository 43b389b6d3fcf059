/*
 * Loads riffs written in older layouts, from fixtures and from XML built in place, and checks what
 * the current model holds afterwards. Those layouts keep strums, slides, vibrato, bends and
 * sustain on the notes; after reading, they sit in separate blocks, tracks and controller lanes,
 * with times in ticks at 1920 to a 4/4 bar. RiffXmlReader fills a TestRiffer, whose riff is then
 * inspected, while the first test calls the step-grid functions directly. Two tests also save the
 * converted riff with createRiffXml, load it again and compare, so the reader and the writer have
 * to agree on what a conversion makes.
 */
#include "RifferFixture.h"

#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"
#include "tests/support/BuildTree.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Fixtures are looked up from testSourceTree(), not from the working directory of the test
    // run.
    juce::File fixture (const char* name) { return testSourceTree().getChildFile ("tests/riffer/fixtures").getChildFile (name); }

    // ASSERT macros return without a value, so this helper has to be void. A failed ASSERT here
    // leaves only the helper; the calling test goes on to its own checks.
    void readFixture (TestRiffer& r, const char* name)
    {
        // Checked before reading, so that a missing fixture is told apart from one the reader
        // refuses.
        ASSERT_TRUE (fixture (name).existsAsFile()) << name;
        ASSERT_TRUE (RiffXmlReader::readFile (r, fixture (name))) << name;
    }

    // String 0 is the lowest string. The cast is unchecked and relies on the string tracks holding
    // nothing but tone notes. The result shares the notes with the riff, in the track's order,
    // which is why tests can index it.
    std::vector<std::shared_ptr<KSRiffToneNote>> toneNotesOn (const TestRiffer& r, int string)
    {
        std::vector<std::shared_ptr<KSRiffToneNote>> out;
        for (const auto& n : r.riff.getTrack (RiffLimits::firstStringTrack + string).notes)
            out.push_back (std::static_pointer_cast<KSRiffToneNote> (n));
        return out;
    }
}

TEST (RiffFileOldLayout, StepGrid)
{
    struct Case
    {
        const char* timeSignature;
        const char* quantize;
        int numerator, denominator, quantizeIndex;
        float measureScale;
        int step, ticks;
    };
    // A straight step is 1920 ticks divided by the quantize, so "1/8" gives 240 and step 3 lies at
    // 720. With "Tri" three steps take the time of two: 3 × 160 = 480. The scale is the step's
    // length in sixteenths cut to a whole number, 2 for "1/8" and 0 for "1/32". In the "TRI" row
    // the index is the triplet one, 11, while the step keeps its straight 120 ticks.
    const Case cases[] = {
        { "4/4Tri", "1/8", 4, 4, 10, 2.0f, 3, 480 },
        { "4/4", "1/8", 4, 4, 3, 2.0f, 3, 720 },
        { "4/4", "1/16", 4, 4, 4, 1.0f, 4, 480 },
        { "4/4", "1/32", 4, 4, 5, 0.0f, 4, 240 },
        { "3/4TRI", "1/16", 3, 4, 11, 1.0f, 3, 360 }, // "Tri" is found case-sensitively only
        { "6/8", "", 6, 8, 4, 1.0f, 2, 240 },          // no usable divisor: sixteenths
    };
    for (const auto& c : cases)
    {
        const auto g = initStepGrid (c.timeSignature, c.quantize, 2);
        EXPECT_EQ (g.numerator, c.numerator) << c.timeSignature;
        EXPECT_EQ (g.denominator, c.denominator) << c.timeSignature;
        EXPECT_EQ (g.quantize, c.quantizeIndex) << c.timeSignature << " " << c.quantize;
        EXPECT_FLOAT_EQ (g.measureScale, c.measureScale) << c.quantize;
        EXPECT_EQ (stepGridStepToTicks (g, c.step), c.ticks) << c.timeSignature << " " << c.quantize;
    }
    const auto g = initStepGrid ("4/4", "1/16", 1);
    // The second step lies before the first. The range then comes out empty at the first step, 5 ×
    // 120 = 600, and not reversed.
    EXPECT_EQ (stepGridRangeToTicks (g, 5, 2), (RiffTickRange { 600, 600 }));
}

TEST (RiffFileOldLayout, TripletGridAndScaledMeasures)
{
    TestRiffer r;
    readFixture (r, "old_triplet.griff");
    EXPECT_EQ (r.riff.timeSigNumerator, 4);
    EXPECT_EQ (r.riff.timeSigDenominator, 4);
    // Index 10 is what "4/4Tri" with "1/8" gives in StepGrid; a straight "1/8" has index 3.
    EXPECT_EQ (r.riff.quantize, 10);
    EXPECT_EQ (r.riff.measures, 4);
    const auto notes = toneNotesOn (r, 0);
    ASSERT_EQ (notes.size(), 1u);
    // Both ends lie on the triplet grid of 160 ticks: 3 × 160 = 480 and 7 × 160 = 1120.
    EXPECT_EQ (notes[0]->begin, 480);
    EXPECT_EQ (notes[0]->end, 1120);
}

// Old grids coarser than a sixteenth scale the measure count; any count,
// however large or negative, ends inside the riff's 1..256 measures.
TEST (RiffFileOldLayout, ScaledMeasureCountsStayInsideTheRiff)
{
    struct Case
    {
        const char* measures;
        const char* quantize;
        int expected;
    };
    // The count is multiplied by the step's length in sixteenths and then limited: 2 × 2 = 4, 40 ×
    // 4 = 160, and 200 × 8 = 1600 ends at 256. The two extreme rows need a product wider than 32
    // bits: wrapped, 2147483647 × 8 would typically become -8 and end at 1 measure, and its
    // negative would become 8.
    const Case cases[] = {
        { "2", "1/8", 4 },
        { "40", "1/4", 160 },
        { "200", "1/2", 256 },
        { "2147483647", "1/2", 256 },
        { "-2147483647", "1/2", 1 },
        { "0", "1/8", 1 },
    };
    for (const auto& c : cases)
    {
        TestRiffer r;
        // The element has no children, so the header alone decides the measure count.
        const auto xml = juce::XmlDocument::parse (juce::String ("<Riff Ver=\"1.0\" Measures=\"") + c.measures
                                                   + "\" Time-Signature=\"4/4\" Quantize=\"" + c.quantize + "\"/>");
        ASSERT_NE (xml, nullptr);
        RiffXmlReader reader;
        ASSERT_TRUE (reader.read (r, *xml, ".griff")) << c.measures;
        EXPECT_EQ (r.riff.measures, c.expected) << c.measures << " at " << c.quantize;
    }
}

TEST (RiffFileOldLayout, NotesSlidesLegatoVibratoBendAndSustain)
{
    TestRiffer r;
    readFixture (r, "old_notes.griff");
    auto& riff = r.riff;

    // The size is asserted before any index is used, because an EXPECT would let the test run on
    // past the end of a short vector.
    const auto a = toneNotesOn (r, 1);
    ASSERT_EQ (a.size(), 4u);
    EXPECT_EQ (a[0]->begin, 0);
    EXPECT_EQ (a[0]->end, 480);
    EXPECT_EQ (a[0]->legatoType, 0);
    EXPECT_EQ (a[1]->begin, 480);
    EXPECT_EQ (a[1]->end, 720); // 50 %
    EXPECT_EQ (a[2]->legatoType, 0); // the slide out became a legato note
    EXPECT_EQ (a[3]->legatoType, 1); // no "Legato" text: legato slide

    const auto& legato = riff.getTrack (RiffLimits::legatoTrack).notes;
    ASSERT_EQ (legato.size(), 2u);
    EXPECT_EQ (legato[0]->begin, 120);
    EXPECT_EQ (legato[0]->end, 240);
    // The position is cut to a whole tick: 960 + 0.87 × 480 = 1377.6 gives 1377. The legato note
    // then lasts 120 ticks.
    EXPECT_EQ (legato[1]->begin, 1377); // 87 % of 960..1440
    EXPECT_EQ (legato[1]->end, 1377 + 120);

    // A hammer-on that ends where the next note begins reaches 20 ticks into it.
    const auto g = toneNotesOn (r, 3);
    ASSERT_EQ (g.size(), 2u);
    EXPECT_EQ (g[0]->end, 500);
    EXPECT_EQ (g[1]->end, 960);

    const auto& fx = riff.getTrack (RiffLimits::fxTrack).notes;
    ASSERT_EQ (fx.size(), 1u);
    EXPECT_EQ (fx[0]->begin, 240);
    EXPECT_EQ (fx[0]->end, 480);
    // The fx track stores its notes by their base type, and this cast relies on the note being a
    // KSRiffFXNote.
    EXPECT_EQ (static_cast<KSRiffFXNote&> (*fx[0]).fxType, 1);

    // Lane 2 is the one a current file calls "cc-1.Mod", and lane 0 is its "cc-Bend". The old
    // vibrato amount is scaled to the lane's 0..127, so half of it reads as 63.5.
    const auto& mod = riff.getController (2)->getPoints();
    ASSERT_EQ (mod.size(), 2u);
    EXPECT_EQ (mod[0]->tick, 0);
    EXPECT_FLOAT_EQ (mod[0]->value, 63.5f);
    // The closing zero sits on the last tick inside the range, 480 - 1, which leaves tick 480 free
    // for whatever starts there.
    EXPECT_EQ (mod[1]->tick, 479);
    EXPECT_FLOAT_EQ (mod[1]->value, 0.0f);

    // A negative bend value reads as no bend: every point is a number in the lane's range.
    const auto& bend = riff.getController (0)->getPoints();
    // Guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GT (bend.size(), 2u);
    EXPECT_EQ (bend.front()->tick, 1920);
    EXPECT_FLOAT_EQ (bend.front()->value, 0.0f);
    EXPECT_EQ (bend.back()->tick, 2399);
    EXPECT_FLOAT_EQ (bend.back()->value, 0.0f);
    for (const auto& p : bend)
    {
        EXPECT_TRUE (std::isfinite (p->value));
        EXPECT_GE (p->value, 0.0f);
        EXPECT_LE (p->value, 100.0f);
        // The bend belongs to a note from 1920 to 2400, with the end excluded, so its last
        // possible tick is 2399.
        EXPECT_GE (p->tick, 1920);
        EXPECT_LT (p->tick, 2400);
    }

    const auto& hold = riff.getController (65)->getPoints();
    ASSERT_EQ (hold.size(), 2u);
    EXPECT_EQ (hold[0]->tick, 100);
    EXPECT_EQ (hold[1]->tick, 300);
    EXPECT_EQ (hold[0]->curveType, ControlPoint::stair);
}

// A bend on a note that spans the riff stays inside it and makes a point per
// cent of travel, not one per 10 ticks: tens of thousands of points once made
// a small file take seconds to load and save.
TEST (RiffFileOldLayout, HugeBendNoteStaysInsideTheRiff)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* extension;
        size_t maxPoints; // a cent per point over the bend's travel, and its ends
    };
    // A bend value counts semitones of 100 cents, so a travel from 0 to 4 allows 400 points plus a
    // small margin, and one of 2 allows 200. The value -5 counts as 0, which keeps the last row at
    // 400 cents. At a point per 10 ticks the 491520 ticks of the second row would give about 49000
    // points. The rows also cover an end step whose ticks exceed an int, a text node between the
    // points and a number with letters after it.
    const Case cases[] = {
        { "a note past the riff's end",
          "<Riff Ver=\"1.0\" Time-Signature=\"4/4\" Quantize=\"1/16\"><String ID=\"6\">"
          "<Note Velocity=\"90\" Begin=\"1\" End=\"2000000000\" Bend-Type=\"Bend\"><P Position=\"0\" Value=\"0\"/>"
          "<P Position=\"1\" Value=\"4\"/></Note></String></Riff>",
          ".griff", 410 },
        { "ticks of format 2.0 across all 256 bars",
          "<Riff Ver=\"2.0\" Measures=\"256\" Time-Signature=\"4/4\" Quantize=\"1/16\"><String ID=\"1\">"
          "<Note Velocity=\"90\" Begin=\"0\" End=\"491520\" Fret=\"2\" Bend-Type=\"Release\"><Point Position=\"0\" Value=\"0\"/>"
          "<Point Position=\"1\" Value=\"2\"/></Note></String></Riff>",
          ".griff", 210 },
        { "stray text before a point beyond the note's end",
          "<Riff Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/16\"><String ID=\"6\">"
          "<Note Velocity=\"90\" Begin=\"960\" End=\"7415\" Fret=\"3\" Bend-Type=\"Release\">(<Point Position=\"1.5\" Value=\"2\"/>"
          "</Note></String></Riff>",
          ".griff", 210 },
        { "whole-note steps from an unreadable quantize",
          "<Riff Ver=\"1.0\" Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/1Tp\"><String ID=\"1\">"
          "<Note Velocity=\"90\" Begin=\"17\" End=\"207su\" Fret=\"1\" Bend-Type=\"Bend\"><Point Position=\"0\" Value=\"-5\"/>"
          "<Point Position=\"1\" Value=\"4\"/></Note></String></Riff>",
          ".uriff", 410 },
    };
    // TemporaryFile only picks an unused name, so the directory has to be created before files can
    // be written into it.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    for (const auto& c : cases)
    {
        TestRiffer r;
        const auto xml = juce::XmlDocument::parse (c.text);
        ASSERT_NE (xml, nullptr) << c.what;
        RiffXmlReader reader;
        ASSERT_TRUE (reader.read (r, *xml, c.extension)) << c.what;
        const auto& bend = r.riff.getController (0)->getPoints();
        // More than two points shows that the bend was really drawn out, so the upper limit below
        // is not met by an empty lane.
        ASSERT_GT (bend.size(), 2u) << c.what;
        // 256 bars of 1920 ticks, 491520, is the longest riff there can be.
        EXPECT_LE (bend.back()->tick, 256 * 1920) << c.what;
        EXPECT_LE (bend.size(), c.maxPoints) << c.what;
        EXPECT_FLOAT_EQ (bend.back()->value, 0.0f) << c.what;

        // What was read is saved and read back whole.
        const auto written = createRiffXml (r.riff);
        const auto copy = folder.getFile().getChildFile ("copy.griff");
        ASSERT_TRUE (copy.replaceWithText (KSRiffFile::toFileText (*written))) << c.what;
        TestRiffer second;
        ASSERT_TRUE (RiffXmlReader::readFile (second, copy)) << c.what;
        EXPECT_EQ (second.riff.getController (0)->getNumPoints(), bend.size()) << c.what;
        // The false makes the order of attributes count too, so both saves must be alike in
        // structure and in order.
        EXPECT_TRUE (written->isEquivalentTo (createRiffXml (second.riff).get(), false)) << c.what;
    }
    // The folder still holds copy.griff, so it has to be removed together with its contents.
    folder.getFile().deleteRecursively();
}

TEST (RiffFileOldLayout, StrumsBecomeStrumAndChordBlocks)
{
    TestRiffer r;
    readFixture (r, "old_strums.griff");
    auto& riff = r.riff;

    // Two A minor strums in a row share one chord block.
    ASSERT_EQ (riff.chordBlocks.size(), 1u);
    EXPECT_EQ (riff.chordBlocks[0]->begin, 0);
    EXPECT_EQ (riff.chordBlocks[0]->end, 1920);
    // Roots count semitones up from C, so 9 is A.
    EXPECT_EQ (riff.chordBlocks[0]->chord.root, 9);

    ASSERT_EQ (riff.strumBlocks.size(), 3u);
    EXPECT_EQ (riff.strumBlocks[0]->strumType, KSRiffStrumBlock::up);
    EXPECT_EQ (riff.strumBlocks[0]->begin, 0);
    EXPECT_EQ (riff.strumBlocks[0]->end, 960);
    EXPECT_EQ (riff.strumBlocks[1]->strumType, KSRiffStrumBlock::down);
    EXPECT_EQ (riff.strumBlocks[1]->begin, 960);
    // No note started with the last strum: a Mute1 stroke.
    EXPECT_EQ (riff.strumBlocks[2]->strumType, KSRiffStrumBlock::mute1);
    // Steps in these files count from one and the end step is included: a strum from step 25 to 32
    // at 120 ticks a step begins at 24 × 120 = 2880 and ends at 32 × 120 = 3840.
    EXPECT_EQ (riff.strumBlocks[2]->begin, 2880);
    EXPECT_EQ (riff.strumBlocks[2]->end, 3840);

    // The strummed notes left the strings; the single-note strum is that note.
    EXPECT_TRUE (toneNotesOn (r, 4).empty());
    EXPECT_TRUE (toneNotesOn (r, 5).empty());
    const auto single = toneNotesOn (r, 2);
    ASSERT_EQ (single.size(), 1u);
    EXPECT_EQ (single[0]->begin, 1920);
    EXPECT_EQ (single[0]->fret, 3);

    // The strummed strings are what the blocks play.
    for (int i = 0; i < 2; ++i)
    {
        // Only the first two blocks carry strummed notes. The expected frets are the top of the
        // open A minor shape: fret 1 on the B string, index 4, and the open high E, index 5.
        const auto& block = *riff.strumBlocks[(size_t) i];
        EXPECT_EQ (block.chord.frets[4], 1);
        EXPECT_EQ (block.chord.frets[5], 0);
        EXPECT_TRUE (block.isStringPlayed (4));
        EXPECT_TRUE (block.isStringPlayed (5));
    }
}

// What an old layout becomes must come back unchanged from a save and a
// load: a strum whose notes took no time once made a chord block of no
// length, which the current layout's reader drops.
TEST (RiffFileOldLayout, ConvertedRiffsSurviveASaveAndALoad)
{
    const auto strums = fixture ("old_strums.griff").loadFileAsString();
    const auto slides = fixture ("old_slides_and_chords.griff").loadFileAsString();
    // This has to match the attribute text in the fixture to the letter. replace() returns the
    // text unchanged when it finds nothing, and the two harmonic cases below would then only
    // repeat the plain fixture.
    const juce::String fullHarmonic ("Velocity=\"127\" Begin=\"25\" End=\"29\" Fret=\"12\" Articulation=\"NH\" Legato=\"No Legato\"");
    struct Case
    {
        const char* what;
        juce::String text;
        const char* extension;
    };
    // Each row meets a limit where the converted block could hold something that the saved layout
    // cannot give back. Fret -1 is a real note on the lowest string, a semitone below the open
    // one, but in a chord it marks a string that is not played. In the row with a lone harmonic,
    // the strum's velocity 127 and the note's own 63 differ, and the outcome must still save and
    // load alike.
    const Case cases[] = {
        { "strums as written", strums, ".griff" },
        { "a damaged strum and control characters on a string",
          strums.replace ("<Note FX=\"2\" Direction=\"Down\" Begin=\"25\"", "<Ngte FX=\"2\" Direction=\"Down\" Begin=\"25\"")
              .replace ("<String ID=\"4\">", "<String ID=\"4\">" + juce::String::repeatedString ("\x1d", 37)),
          ".uriff" },
        { "a sustained strum at full velocity and a popped one below it",
          strums.replace ("Begin=\"17\" End=\"24\" Velocity=\"100\"", "Begin=\"17\" End=\"24\" Velocity=\"1001\"")
              .replace ("Begin=\"25\" End=\"32\" Velocity=\"100\"", "Begin=\"25\" End=\"32\" Velocity=\"90\" Articulation=\"Pop\""),
          ".uriff" },
        // A natural harmonic takes no legato, whatever the old legato text says.
        { "a natural harmonic with a misspelled legato attribute",
          slides.replace (fullHarmonic, "Velocity=\"117\" Begin=\"25\" End=\"29\" Fret=\"12\" Articulation=\"NH\" Legahto=\"No Legato\""),
          ".briff" },
        { "a natural harmonic marked legato",
          slides.replace (fullHarmonic, "Velocity=\"100\" Begin=\"25\" End=\"29\" Fret=\"12\" Articulation=\"NH\" Legato=\"Legato Slide\""),
          ".griff" },
        { "a quiet harmonic alone under a full-velocity strum",
          "<Riff Ver=\"0.9\" Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/16\"><Measure>"
          "<Note FX=\"2\" Direction=\"Down\" Begin=\"1\" End=\"8\" Velocity=\"127\" Chord-Root=\"C\" Chord-Type=\"Maj\" Chord-Pos=\"1\"/>"
          "<String ID=\"4\"><Note Velocity=\"63\" Begin=\"1\" End=\"8\" Fret=\"12\" Articulation=\"NH\" Legato=\"No Legato\"/></String>"
          "</Measure></Riff>",
          ".griff" },
        // A chord's frets go no lower than -1, which leaves a string out.
        { "notes below the lowest string's open note under a strum",
          "<Riff Ver=\"0.9\" Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/16\"><Measure>"
          "<Note FX=\"2\" Direction=\"Down\" Begin=\"1\" End=\"8\" Velocity=\"100\" Chord-Root=\"D\" Chord-Type=\"Maj\" Chord-Pos=\"1\"/>"
          "<Note FX=\"2\" Direction=\"Down\" Begin=\"9\" End=\"16\" Velocity=\"100\" Chord-Root=\"D\" Chord-Type=\"Maj\" Chord-Pos=\"1\"/>"
          "<String ID=\"6\"><Note Velocity=\"100\" Begin=\"1\" End=\"8\" Fret=\"-2\" Legato=\"No Legato\"/>"
          "<Note Velocity=\"100\" Begin=\"9\" End=\"16\" Fret=\"-1\" Legato=\"No Legato\"/></String>"
          "<String ID=\"4\"><Note Velocity=\"100\" Begin=\"1\" End=\"8\" Fret=\"0\" Legato=\"No Legato\"/>"
          "<Note Velocity=\"100\" Begin=\"9\" End=\"16\" Fret=\"0\" Legato=\"No Legato\"/></String>"
          "<String ID=\"3\"><Note Velocity=\"100\" Begin=\"1\" End=\"8\" Fret=\"2\" Legato=\"No Legato\"/></String>"
          "</Measure></Riff>",
          ".griff" },
        // ...and no higher than 22: the highest string's notes reach 24.
        { "notes above fret 22 on the highest string under a strum",
          "<Riff Ver=\"0.9\" Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/16\"><Measure>"
          "<Note FX=\"2\" Direction=\"Down\" Begin=\"1\" End=\"8\" Velocity=\"100\" Chord-Root=\"G\" Chord-Type=\"User\" Chord-Pos=\"1\"/>"
          "<Note FX=\"2\" Direction=\"Down\" Begin=\"9\" End=\"16\" Velocity=\"100\" Chord-Root=\"C\" Chord-Type=\"Maj\" Chord-Pos=\"1\"/>"
          "<String ID=\"6\"><Note Velocity=\"100\" Begin=\"1\" End=\"8\" Fret=\"3\" Legato=\"No Legato\"/>"
          "<Note Velocity=\"100\" Begin=\"9\" End=\"16\" Fret=\"8\" Legato=\"No Legato\"/></String>"
          "<String ID=\"2\"><Note Velocity=\"100\" Begin=\"1\" End=\"8\" Fret=\"2\" Legato=\"No Legato\"/></String>"
          "<String ID=\"1\"><Note Velocity=\"100\" Begin=\"1\" End=\"8\" Fret=\"24\" Legato=\"No Legato\"/>"
          "<Note Velocity=\"100\" Begin=\"9\" End=\"16\" Fret=\"23\" Legato=\"No Legato\"/></String>"
          "</Measure></Riff>",
          ".uriff" },
    };
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    for (const auto& c : cases)
    {
        // The text goes through a real file because readFile takes the extension from it, and the
        // extension takes part in deciding how strings are numbered.
        const auto original = folder.getFile().getChildFile (juce::String ("original") + c.extension);
        ASSERT_TRUE (original.replaceWithText (c.text)) << c.what;
        TestRiffer first;
        ASSERT_TRUE (RiffXmlReader::readFile (first, original)) << c.what;
        const auto written = createRiffXml (first.riff);
        // The copy has the same extension whatever the original had, so the second load numbers
        // the strings of every case by one rule.
        const auto copy = folder.getFile().getChildFile ("copy.griff");
        ASSERT_TRUE (copy.replaceWithText (KSRiffFile::toFileText (*written))) << c.what;
        TestRiffer second;
        ASSERT_TRUE (RiffXmlReader::readFile (second, copy)) << c.what;
        const auto again = createRiffXml (second.riff);
        // The two saves are compared with each other and not with the original text, which is in
        // the old layout and differs from both. On failure both documents are printed, since the
        // case name alone does not show which element changed.
        EXPECT_TRUE (written->isEquivalentTo (again.get(), false)) << c.what << "\n" << written->toString() << "\n" << again->toString();
    }
    folder.getFile().deleteRecursively();
}

TEST (RiffFileOldLayout, StringsNamedByOpenNoteOrByCount)
{
    TestRiffer r;
    readFixture (r, "old_layout.briff");
    EXPECT_EQ (r.riff.timeSigNumerator, 3);
    ASSERT_EQ (toneNotesOn (r, 3).size(), 1u); // ID 1 of a five-string count: 4 - 1
    ASSERT_EQ (toneNotesOn (r, 4).size(), 1u); // "note" 59 names the B string
    // Open B is 59, so 60 is the note at its first fret.
    EXPECT_EQ (toneNotesOn (r, 4)[0]->getPitch(), 60);
}

TEST (RiffFileOldLayout, FormatTwoZeroConvertsNoteVibratoBendAndSustain)
{
    TestRiffer r;
    readFixture (r, "lanes_on_notes.griff");
    auto& riff = r.riff;
    EXPECT_TRUE (riff.strumBlocks.empty()); // separate strum notes belong to step-grid files only

    const auto& mod = riff.getController (2)->getPoints();
    ASSERT_EQ (mod.size(), 3u); // the file's own "cc-" lane is not read in 2.0
    EXPECT_EQ (mod[0]->tick, 960);
    // The vibrato amounts here are fractions of the lane's 127: full depth gives 127 and 0.4 gives
    // 50.8.
    EXPECT_FLOAT_EQ (mod[0]->value, 127.0f);
    EXPECT_EQ (mod[1]->tick, 1200); // the overlapping range moves the closing point
    EXPECT_FLOAT_EQ (mod[1]->value, 0.4f * 127.0f);
    // As in the step-grid files, the closing zero lies one tick before the end of the range, here
    // 1700.
    EXPECT_EQ (mod[2]->tick, 1699);
    EXPECT_FLOAT_EQ (mod[2]->value, 0.0f);

    const auto& bend = riff.getController (0)->getPoints();
    // A bend that holds one value needs no points in between, only its start and the closing zero
    // at 100 - 1.
    ASSERT_EQ (bend.size(), 2u);
    EXPECT_EQ (bend[0]->tick, 0);
    EXPECT_FLOAT_EQ (bend[0]->value, 50.0f);
    EXPECT_EQ (bend[1]->tick, 99);
    EXPECT_FLOAT_EQ (bend[1]->value, 0.0f);

    const auto& hold = riff.getController (65)->getPoints();
    ASSERT_EQ (hold.size(), 2u);
    EXPECT_EQ (hold[0]->tick, 10);
    EXPECT_EQ (hold[1]->tick, 900);
}

TEST (RiffFileOldLayout, SlideOutsHarmonicsAndUserChords)
{
    TestRiffer r;
    readFixture (r, "old_slides_and_chords.griff");
    auto& riff = r.riff;

    const auto notes = toneNotesOn (r, 2);
    ASSERT_EQ (notes.size(), 4u);
    // The three slide-outs leave their notes without legato and appear as separate notes on the
    // legato track, checked below.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (notes[(size_t) i]->legatoType, 0) << i;
    EXPECT_EQ (notes[3]->articulation, 6); // an old full-velocity harmonic is a pinch harmonic
    // 62 is the octave above 50, the D string's open note in standard tuning, for the harmonic at
    // fret 12.
    EXPECT_EQ (notes[3]->getPitch(), 62);

    const auto& legato = riff.getTrack (RiffLimits::legatoTrack).notes;
    ASSERT_EQ (legato.size(), 3u);
    // The begins follow from the old slide positions, but each legato note lasts the same 120
    // ticks.
    const std::pair<int, int> expected[] = { { 450, 570 }, { 966, 1086 }, { 2220, 2340 } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (legato[i]->begin, expected[i].first) << i;
        EXPECT_EQ (legato[i]->end, expected[i].second) << i;
    }

    ASSERT_EQ (riff.chordBlocks.size(), 2u);
    const auto& user = *riff.chordBlocks[0];
    EXPECT_EQ (user.begin, 3840);
    EXPECT_EQ (user.end, 4320); // the shorter strummed note ends the block
    EXPECT_EQ (user.chordType, 8);
    EXPECT_EQ (user.chord.type, KSChord::userType);
    // A user chord is kept by its frets, so the strings themselves are checked. -1 marks a string
    // that is left out.
    EXPECT_EQ (user.chord.variation, KSChord::handSetVariation);
    EXPECT_EQ (user.chord.frets[0], 3);
    EXPECT_EQ (user.chord.frets[1], 2);
    EXPECT_EQ (user.chord.frets[2], -1);

    ASSERT_EQ (riff.strumBlocks.size(), 2u);
    // The strum ends with its chord block, at the end of the shorter note.
    EXPECT_EQ (riff.strumBlocks[0]->end, 4320);
    // Frets that are not the C major shape: the chord is named from the frets.
    EXPECT_EQ (riff.chordBlocks[1]->begin, 4800);
    // The strum and the block above it must hold the same chord, or a reload could give the strum
    // another one.
    EXPECT_TRUE (riff.strumBlocks[1]->chord == riff.chordBlocks[1]->chord);
    // The strummed notes have moved into the blocks; left on the strings they would sound twice.
    EXPECT_TRUE (toneNotesOn (r, 0).empty());
    EXPECT_TRUE (toneNotesOn (r, 1).empty());
}
