/*
 * Checks how RiffXmlReader turns a riff element into the model: string and fret mapping, header
 * values, limits, lanes, articulations, chords and strums. Most tests build a small format-2.1
 * document with riffXml, read it into a fresh TestRiffer through readInto and then look at its
 * riff. Values out of range are limited or replaced by defaults, while a document that is not a
 * riff is refused and must leave the riff as it was. Some tests also use createRiffXml, to compare
 * states as text or to check what is saved. The last test counts how often a track's overlap
 * ranges are rebuilt.
 */
#include "RifferFixture.h"

#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"

#include <gtest/gtest.h>

namespace
{
    // A format-2.1 riff element around the given children.
    std::unique_ptr<juce::XmlElement> riffXml (const juce::String& children, const juce::String& header = {},
                                               const juce::String& measures = "4")
    {
        // The header text goes inside the Riff tag, so it must not repeat Ver, Measures,
        // Time-Signature or Quantize: XML allows an attribute once per element. Tests that vary
        // the version or the meter write their own document.
        const auto text = "<Riff Ver=\"2.1\" Measures=\"" + measures + "\" Time-Signature=\"4/4\" Quantize=\"1/16\" " + header + ">"
                          + children + "</Riff>";
        auto xml = juce::XmlDocument::parse (text);
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_NE (xml, nullptr) << text;
        return xml;
    }

    // The reader gets a parsed element and no file, so the extension that helps to decide the
    // string numbering is passed separately.
    bool readInto (TestRiffer& r, const juce::XmlElement& xml, const juce::String& extension = ".griff")
    {
        RiffXmlReader reader;
        return reader.read (r, xml, extension);
    }

    // String 0 is the lowest. The unchecked cast relies on string tracks holding only tone notes.
    std::vector<std::shared_ptr<KSRiffToneNote>> toneNotesOf (const TestRiffer& r, int string)
    {
        std::vector<std::shared_ptr<KSRiffToneNote>> out;
        for (const auto& n : r.riff.getTrack (RiffLimits::firstStringTrack + string).notes)
            out.push_back (std::static_pointer_cast<KSRiffToneNote> (n));
        return out;
    }
}

TEST (RiffFileReader, FretsAreFoldedAndClampedPerString)
{
    struct Case
    {
        // The rows show that a fret above the string's top is lowered by octaves until it fits: 35
        // becomes 23, still above 22, and then 11. The highest string reaches 24, so there 24
        // stays and 25 becomes 13. Frets that are too low stop at the lowest allowed one, 0, or -2
        // on the low string, and are not raised by an octave.
        int id, fret, string, expectedFret;
    };
    // String index = 6 - ID. The low string reaches down to MIDI 38.
    const Case cases[] = { { 5, 24, 1, 12 }, { 5, 34, 1, 22 }, { 5, 35, 1, 11 }, { 5, -3, 1, 0 },
                           { 6, -2, 0, -2 }, { 6, -3, 0, -2 }, { 1, 24, 5, 24 }, { 1, 25, 5, 13 } };
    for (const auto& c : cases)
    {
        TestRiffer r;
        const auto xml = riffXml ("<String ID=\"" + juce::String (c.id) + "\"><Note Velocity=\"90\" Begin=\"0\" End=\"480\" Fret=\""
                                  + juce::String (c.fret) + "\"/></String>");
        ASSERT_TRUE (readInto (r, *xml));
        const auto notes = toneNotesOf (r, c.string);
        ASSERT_EQ (notes.size(), 1u) << c.fret;
        EXPECT_EQ (notes[0]->fret, c.expectedFret) << "ID " << c.id << " fret " << c.fret;
        // The pitch must follow the corrected fret and not the one in the file.
        EXPECT_EQ (notes[0]->getPitch(), r.openNotes[(size_t) c.string] + c.expectedFret);
    }
}

TEST (RiffFileReader, StringNumberingFollowsTheKindOfFile)
{
    struct Case
    {
        const char* extension;
        const char* header;
        int expectedString;
    };
    // A ".griff" or ".uriff" file numbers strings as 6 - ID, so ID 1 is index 5. A ".briff" file,
    // or one with no extension, uses the string count less one less ID: 5 - 1 - 1 = 3, or 4 with
    // numStr 6. The instrument "TRV" brings the six-string rule back even for ".briff".
    const Case cases[] = { { ".griff", "", 5 }, { ".briff", "", 3 }, { ".briff", "numStr=\"6\"", 4 }, { ".uriff", "", 5 },
                           { "", "", 3 }, { ".briff", "Inst=\"TRV\"", 5 } };
    for (const auto& c : cases)
    {
        TestRiffer r;
        const auto xml = riffXml ("<String ID=\"1\"><Note Velocity=\"90\" Begin=\"0\" End=\"480\" Fret=\"2\"/></String>", c.header);
        ASSERT_TRUE (readInto (r, *xml, c.extension));
        // All six strings are looked at, so a note that lands on a second string as well fails the
        // test too.
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (toneNotesOf (r, s).size(), s == c.expectedString ? 1u : 0u) << c.extension << " " << c.header;
    }
}

TEST (RiffFileReader, HeaderValues)
{
    TestRiffer r;
    const auto xml = riffXml ("", "Tempo=\"127.5\" loopStart=\"960\" loopEnd=\"480\" loopMode=\"true\" Category=\"Jazz\" "
                                  "Type=\"ARP\" Key=\"Bm\" Rating=\"3\" Author=\"A\"");
    ASSERT_TRUE (readInto (r, *xml));
    const auto& riff = r.riff;
    EXPECT_FLOAT_EQ (riff.tempo, 127.5f);
    EXPECT_EQ (riff.loopStart, 960);
    // The file's loop end, 480, lies before its start, so it is raised to the start and the loop
    // is empty, not reversed.
    EXPECT_EQ (riff.loopEnd, 960);
    EXPECT_TRUE (riff.loopMode);
    EXPECT_EQ (riff.category, 3);
    EXPECT_EQ (riff.type, 2);
    // Minor keys follow the twelve major ones: B is 11 semitones above C, and 12 + 11 = 23.
    // getKeyChord brings this back to root 11.
    EXPECT_EQ (riff.key, 23);
    EXPECT_EQ (riff.getKeyChord().root, 11);
    EXPECT_EQ (riff.measures, 4);
    EXPECT_EQ (riff.savedMeasures, 4);

    // Defaults, not the previous document's values.
    const auto bare = juce::XmlDocument::parse ("<riff Ver=\"2.1\"/>");
    // The second document goes into the same TestRiffer, so a value that the reader fails to reset
    // would still show the first header's setting. The lower-case root name is accepted as well.
    ASSERT_TRUE (readInto (r, *bare));
    EXPECT_FLOAT_EQ (riff.tempo, 120.0f);
    EXPECT_EQ (riff.category, 12);
    EXPECT_EQ (riff.key, 0);
    EXPECT_EQ (riff.measures, 1);
    EXPECT_EQ (riff.timeSigNumerator, 4);
    EXPECT_EQ (riff.timeSigDenominator, 4);
    EXPECT_FALSE (riff.loopMode);
}

TEST (RiffFileReader, OutOfRangeValuesAreBroughtIntoRange)
{
    TestRiffer r;
    const auto xml = riffXml ("<String ID=\"3\"><Note Velocity=\"900\" Off-Velocity=\"-5\" Begin=\"-50\" End=\"99999999\" Fret=\"2\"/></String>"
                              "<String ID=\"2\"><Note Begin=\"1e29\" End=\"1e300\" Fret=\"2\"/><Note Begin=\"-1e29\" End=\"5\" Fret=\"3\"/></String>"
                              "<Strum StrumType=\"Mute1\" Velocity=\"-4\" StrumTime=\"5000\" Begin=\"0\" End=\"480\"/>"
                              "<cc-Bend><p tick=\"-9\" value=\"1000\" curveType=\"stair\"/></cc-Bend>"
                              "<cc-1.Mod><p tick=\"10\" value=\"-3\" curveType=\"curve\" curvePointTickProp=\"7\"/></cc-1.Mod>",
                              "loopEnd=\"2000000000\"", "999");
    // The measure count is limited first in effect: 999 becomes 256, and 256 × 1920 = 491520 is
    // then the last tick that the loop and the notes can reach.
    ASSERT_TRUE (readInto (r, *xml));
    EXPECT_EQ (r.riff.measures, 256);
    EXPECT_EQ (r.riff.loopEnd, 256 * 1920);

    const auto notes = toneNotesOf (r, 3);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0]->velocity, 127);
    EXPECT_EQ (notes[0]->releaseVelocity, 0);
    EXPECT_EQ (notes[0]->begin, 0);
    EXPECT_EQ (notes[0]->end, 256 * 1920);
    // Times too large for any integer are still brought into the riff.
    const auto far = toneNotesOf (r, 4);
    // Notes come out ordered by begin, so the file's second note, moved from -1e29 to 0, is now
    // the first.
    ASSERT_EQ (far.size(), 2u);
    EXPECT_EQ (far[0]->begin, 0);
    EXPECT_EQ (far[0]->end, 5);
    // Such a number has to be limited while it is still floating point, because converting 1e29 to
    // an int is undefined. Both ends meet at the riff's end, and the empty note is kept.
    EXPECT_EQ (far[1]->begin, 256 * 1920);
    EXPECT_EQ (far[1]->end, 256 * 1920);

    ASSERT_EQ (r.riff.strumBlocks.size(), 1u);
    EXPECT_EQ (r.riff.strumBlocks[0]->velocity, 0);
    // Strum times stop at 1000.
    EXPECT_EQ (r.riff.strumBlocks[0]->strumTime, 1000);

    const auto& bend = r.riff.getController (0)->getPoints();
    ASSERT_EQ (bend.size(), 1u);
    EXPECT_EQ (bend[0]->tick, 0);
    EXPECT_FLOAT_EQ (bend[0]->value, 100.0f);
    EXPECT_EQ (bend[0]->curveType, ControlPoint::stair);
    const auto& mod = r.riff.getController (2)->getPoints();
    ASSERT_EQ (mod.size(), 1u);
    EXPECT_FLOAT_EQ (mod[0]->value, 0.0f);
    // The tick proportion is limited to 1, and the value proportion, which the file does not give,
    // reads as 0.
    EXPECT_FLOAT_EQ (mod[0]->curvePointTickProp, 1.0f);
    EXPECT_FLOAT_EQ (mod[0]->curvePointValueProp, 0.0f);
}

// One unusable header attribute falls back to its default; the notes stay.
TEST (RiffFileReader, UnusableMeterAndTempoFallBackToTheirDefaults)
{
    struct Case
    {
        const char* header;
        int numerator, denominator;
        float tempo;
    };
    // The meter is accepted or replaced as a whole: "4/3" gives 4/4 and does not keep its
    // numerator. Tempo and meter fall back separately, as the 7/8 and 96.5 rows show. The "nan"
    // row matters because a NaN fails every ordered comparison, so testing for a tempo of zero or
    // less would not catch it.
    const Case cases[] = {
        { "Time-Signature=\"4/0\"", 4, 4, 120.0f },   { "Time-Signature=\"0/4\"", 4, 4, 120.0f },
        { "Time-Signature=\"4/3\"", 4, 4, 120.0f },   { "Time-Signature=\"x\"", 4, 4, 120.0f },
        { "Time-Signature=\"4/256\"", 4, 4, 120.0f }, { "Time-Signature=\"7/8\"", 7, 8, 120.0f },
        { "Tempo=\"0\"", 4, 4, 120.0f },              { "Tempo=\"-30\"", 4, 4, 120.0f },
        { "Tempo=\"nan\"", 4, 4, 120.0f },            { "Tempo=\"96.5\"", 4, 4, 96.5f },
        { "Time-Signature=\"0/4\" Tempo=\"0\"", 4, 4, 120.0f },
    };
    for (const auto& c : cases)
    {
        // Version 1.0 goes through the step grid and 2.1 does not, and the header rules have to
        // hold on both paths.
        for (const char* version : { "2.1", "1.0" })
        {
            TestRiffer r;
            const auto xml = juce::XmlDocument::parse (juce::String ("<Riff Ver=\"") + version + "\" " + c.header
                                                       + "><String ID=\"1\"><Note Fret=\"1\" Begin=\"1\" End=\"2\"/></String></Riff>");
            ASSERT_NE (xml, nullptr);
            EXPECT_TRUE (readInto (r, *xml)) << c.header << " " << version;
            EXPECT_EQ (r.riff.timeSigNumerator, c.numerator) << c.header << " " << version;
            EXPECT_EQ (r.riff.timeSigDenominator, c.denominator) << c.header << " " << version;
            EXPECT_FLOAT_EQ (r.riff.tempo, c.tempo) << c.header << " " << version;
            // The note shows that a bad header value does not cost the rest of the document.
            EXPECT_EQ (toneNotesOf (r, 5).size(), 1u) << c.header << " " << version;
        }
    }
}

TEST (RiffFileReader, RefusalLeavesTheDocumentUnchanged)
{
    TestRiffer r;
    addToneNote (r, 2, 3, 0, 480);
    // 99 differs from the default of 120, so a reader that resets the header before it refuses
    // would be noticed.
    r.riff.tempo = 99.0f;
    // The whole riff is compared as saved text, which covers more than checking single fields
    // would.
    const auto before = KSRiffFile::toFileText (*createRiffXml (r.riff));

    const auto other = juce::XmlDocument::parse ("<Preset Ver=\"2.1\"/>");
    EXPECT_FALSE (readInto (r, *other));
    // refusalFor gives the reason for an element without reading it into a riff.
    EXPECT_FALSE (RiffXmlReader::refusalFor (*other).isEmpty());
    EXPECT_EQ (KSRiffFile::toFileText (*createRiffXml (r.riff)), before);
}

TEST (RiffFileReader, VersionDecidesLaneSlotsAndLanes)
{
    struct Case
    {
        const char* version;
        bool lanesRead;
    };
    // Lanes are read for exactly "2.1". A later number such as "3.0" does not count as at least
    // 2.1, and "2" is treated like "2.0".
    const Case cases[] = { { "2.0", false }, { "2.1", true }, { "3.0", false }, { "2", false } };
    for (const auto& c : cases)
    {
        TestRiffer r;
        const auto text = juce::String ("<Riff Ver=\"") + c.version + "\" Time-Signature=\"4/4\" Measures=\"2\" "
                          "ccName-0=\"1.MOD\" ccVisibility-0=\"0\" ccName-1=\"nonsense\">"
                          "<cc-1.Mod><p tick=\"5\" value=\"64\" curveType=\"stair\"/></cc-1.Mod>"
                          "<cc-118.Control><p tick=\"5\" value=\"64\" curveType=\"stair\"/></cc-118.Control></Riff>";
        const auto xml = juce::XmlDocument::parse (text);
        ASSERT_TRUE (readInto (r, *xml));
        const auto& riff = r.riff;
        if (c.lanesRead)
        {
            // The slot name "1.MOD" is matched without regard to case. Lane indices lie one above
            // the MIDI controller number, so controller 1 is lane 2.
            EXPECT_EQ (riff.laneControllerId[0], 2);
            EXPECT_FALSE (riff.laneVisible[0]);
            // A slot name that is not known gives -1, the velocity lane.
            EXPECT_EQ (riff.laneControllerId[1], -1);
            EXPECT_EQ (riff.laneControllerId[2], -1); // absent: the velocity lane, shown
            EXPECT_TRUE (riff.laneVisible[2]);
            EXPECT_EQ (riff.getController (2)->getPoints().size(), 1u);
        }
        else
        {
            // The default slots are bend, modulation, velocity, sustain and volume: 0 is bend, -1
            // is velocity, and the others are MIDI controllers 1, 64 and 7 plus one.
            EXPECT_EQ (riff.laneControllerId, (std::array<int, 5> { 0, 2, -1, 65, 8 })) << c.version;
            EXPECT_TRUE (riff.getController (2)->getPoints().empty()) << c.version;
        }
        // "cc-118.Control" would be lane 119 by the same count. Nothing is taken from it, not even
        // in 2.1.
        EXPECT_TRUE (riff.getController (119)->getPoints().empty());
    }
}

TEST (RiffFileReader, ArticulationFollowsVelocityAndHarmonicsFindTheirString)
{
    TestRiffer r;
    const auto xml = riffXml ("<String ID=\"5\">"
                              "<Note Velocity=\"100\" Begin=\"0\" End=\"10\" Fret=\"1\" Articulation=\"Pop\"/>"
                              "<Note Velocity=\"127\" Begin=\"20\" End=\"30\" Fret=\"2\" Articulation=\"Sus\"/>"
                              "<Note Velocity=\"90\" Begin=\"40\" End=\"50\" Fret=\"3\" Articulation=\"SIA\" Legato=\"Legato Slide\"/>"
                              "<Note Velocity=\"90\" Begin=\"60\" End=\"70\" Fret=\"5\" Articulation=\"NH\" Legato=\"Legato Slide\"/>"
                              "<Note Velocity=\"90\" Begin=\"80\" End=\"90\" Articulation=\"NH\" NoteID=\"90\"/>"
                              "<Note Velocity=\"90\" Begin=\"100\" End=\"110\" Articulation=\"NH\" NoteID=\"48\"/>"
                              "</String>");
    ASSERT_TRUE (readInto (r, *xml));
    const auto a = toneNotesOf (r, 1);
    // Six notes are in the file, but only four stay on this string: the two harmonics given by
    // NoteID find their own place.
    ASSERT_EQ (a.size(), 4u);
    // Velocity overrules the text for these two notes: "Pop" at 100 reads as 0, while "Sus" at the
    // full 127 reads as 1.
    EXPECT_EQ (a[0]->articulation, 0);
    EXPECT_EQ (a[1]->articulation, 1);
    EXPECT_EQ (a[2]->articulation, 4);
    EXPECT_EQ (a[2]->legatoType, 1);

    // The fifth-fret harmonic of the A string sounds 57, whose first choice
    // is this string; its fret holds the pitch row and it has no legato.
    EXPECT_EQ (a[3]->articulation, 2);
    EXPECT_EQ (a[3]->getPitch(), 57);
    EXPECT_EQ (a[3]->fret, 57 - 38);
    EXPECT_EQ (a[3]->legatoType, 0);

    // 48 has no first choice and goes to its second, string 0; 90 lies
    // outside 40..83 and is dropped.
    const auto low = toneNotesOf (r, 0);
    ASSERT_EQ (low.size(), 1u);
    EXPECT_EQ (low[0]->getPitch(), 48);
    // Counting over all strings shows that the harmonic at 90 was dropped and not moved elsewhere:
    // four notes here and one on string 0 make five.
    int total = 0;
    for (int s = 0; s < 6; ++s)
        total += (int) toneNotesOf (r, s).size();
    EXPECT_EQ (total, 5);
}

TEST (RiffFileReader, ChordBlocksAndStrums)
{
    TestRiffer r;
    const auto xml = riffXml ("<Chord ChordType=\"minor\" RootNote=\"A\" Position=\"0\" Begin=\"0\" End=\"960\" BassNote=\"A\"/>"
                              "<Chord ChordType=\"Maj\" RootNote=\"C\" Begin=\"960\" End=\"960\"/>"
                              "<Chord ChordType=\"Maj\" RootNote=\"C\" Begin=\"1200\" End=\"1000\"/>"
                              "<Strum StrumType=\"Up\" Begin=\"960\" End=\"1440\" Velocity=\"100\"/>",
                              "Key=\"D\"");
    ASSERT_TRUE (readInto (r, *xml));
    // The second chord has no length and the third ends before it begins, so both are dropped and
    // only A minor remains.
    ASSERT_EQ (r.riff.chordBlocks.size(), 1u);
    EXPECT_EQ (r.riff.chordBlocks[0]->chord.root, 9);
    EXPECT_EQ (r.riff.chordBlocks[0]->chord.type, 1);

    ASSERT_EQ (r.riff.strumBlocks.size(), 1u);
    const auto& up = *r.riff.strumBlocks[0];
    EXPECT_EQ (up.strumType, KSRiffStrumBlock::up);
    // The strum names no chord and starts at 960, where the A minor block has just ended, since a
    // block's end is not part of it. It takes the chord of the key, D, which is root 2.
    EXPECT_EQ (up.chord.root, 2);
    EXPECT_EQ (up.end, 1440);
    // A strum on the key's chord must still have strings to play.
    EXPECT_GT (up.getNumNotes(), 0);
}

// A strum's velocity falls or rises from its first string to its last by up
// to 100: a file keeps a fall, and brings a larger change into that range.
TEST (RiffFileReader, StrumVelocityVarianceKeepsItsDirection)
{
    const std::pair<const char*, int> cases[] = { { "-30", -30 }, { "45", 45 }, { "-500", -100 }, { "900", 100 } };
    for (const auto& [text, expected] : cases)
    {
        // Adds the case's text to each failure message in this pass of the loop.
        SCOPED_TRACE (text);
        TestRiffer r;
        const auto xml = riffXml (juce::String ("<Strum StrumType=\"Down\" Begin=\"0\" End=\"480\" Velocity=\"100\" VelVariance=\"")
                                  + text + "\"/>");
        ASSERT_TRUE (readInto (r, *xml));
        ASSERT_EQ (r.riff.strumBlocks.size(), 1u);
        EXPECT_EQ (r.riff.strumBlocks[0]->velocityVariance, expected);
        // Saving must give the limited value and keep its sign, so "-500" is written back as -100.
        const auto back = createRiffXml (r.riff);
        ASSERT_NE (back->getChildByName ("Strum"), nullptr);
        EXPECT_EQ (back->getChildByName ("Strum")->getIntAttribute ("VelVariance"), expected);
    }
}

TEST (RiffFileReader, OtherInstrumentRaisesChordRootsByTwo)
{
    TestRiffer r;
    const auto xml = riffXml ("<Chord ChordType=\"Maj\" RootNote=\"C\" Begin=\"0\" End=\"960\" BassNote=\"A#\"/>"
                              "<Strum StrumType=\"Down\" ChordType=\"Maj\" ChordRoot=\"A#\" Begin=\"0\" End=\"480\" Velocity=\"100\"/>",
                              "Inst=\"TRV\"");
    ASSERT_TRUE (readInto (r, *xml, ".griff"));
    ASSERT_EQ (r.riff.chordBlocks.size(), 1u);
    EXPECT_EQ (r.riff.chordBlocks[0]->chord.root, 2);
    // Roots and basses wrap within the octave: A# is 10, and 10 + 2 = 12 becomes 0, which is C.
    EXPECT_EQ (r.riff.chordBlocks[0]->chord.bass, 0);
    ASSERT_EQ (r.riff.strumBlocks.size(), 1u);
    EXPECT_EQ (r.riff.strumBlocks[0]->chord.root, 0);
    // The strum gives no bass, and its bass comes out equal to the raised root.
    EXPECT_EQ (r.riff.strumBlocks[0]->chord.bass, 0);
}

TEST (RiffFileReader, ReadsFilesAndRefusesWhatIsNotARiff)
{
    TestRiffer source;
    addToneNote (source, 2, 5, 0, 480);
    // This only picks an unused name with the right extension; the file exists once the text is
    // written.
    const auto file = juce::File::createTempFile (".griff");
    ASSERT_TRUE (file.replaceWithText (KSRiffFile::toFileText (*createRiffXml (source.riff))));

    TestRiffer r;
    EXPECT_TRUE (RiffXmlReader::readFile (r, file));
    EXPECT_EQ (toneNotesOf (r, 2).size(), 1u);

    // Refused files, each with a reason, the document untouched. The deep
    // one would overflow the parser's stack if it were parsed.
    std::string deep = "<Riff Ver=\"2.1\">";
    // The elements are never closed, so the text is also malformed. It has to be refused by its
    // nesting before a recursive parser goes down 100000 levels.
    for (int i = 0; i < 100000; ++i)
        deep += "<String>";
    const std::string refused[] = { "not xml at all <", "<Preset/>", deep };
    for (const auto& text : refused)
    {
        ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 (text.data(), (int) text.size())));
        juce::String error;
        // The message shows only the first 40 characters, since the deep document is about 800000
        // long.
        EXPECT_FALSE (RiffXmlReader::readFile (r, file, &error)) << text.substr (0, 40);
        EXPECT_TRUE (error.isNotEmpty()) << text.substr (0, 40);
        // r still holds the note from the successful read above, so a refusal that had cleared or
        // added notes would change this count.
        EXPECT_EQ (toneNotesOf (r, 2).size(), 1u);
    }
    file.deleteFile();
    // A file that does not exist is refused too, and the error argument may be left out.
    EXPECT_FALSE (RiffXmlReader::readFile (r, file));
}

// Loading costs the same per note whatever the riff's size: the overlap
// ranges of a track are worked out once, when asked for, not once per note.
TEST (RiffFileReader, OverlapWorkPerTrackDoesNotGrowWithTheNoteCount)
{
    const auto load = [] (int numNotes) {
        juce::String children = "<String ID=\"3\">";
        // Each note lasts 4 ticks and starts 2 after the one before. The frets stay at 11 or
        // below, so none is folded.
        for (int i = 0; i < numNotes; ++i)
            children << "<Note Velocity=\"100\" Begin=\"" << i * 2 << "\" End=\"" << i * 2 + 4 << "\" Fret=\"" << i % 12 << "\"/>";
        children << "</String>";
        auto r = std::make_unique<TestRiffer>();
        // 6400 notes end near tick 12800, far inside 256 measures, so no note is cut at the riff's
        // end and the ranges stay regular.
        const auto xml = riffXml (children, "Tempo=\"120\"", "256");
        EXPECT_TRUE (readInto (*r, *xml));
        return r;
    };
    // The counter must be the same for 32 times as many notes. It counts rebuilds and not time, so
    // the speed of the machine plays no part.
    for (const int numNotes : { 200, 6400 })
    {
        const auto r = load (numNotes);
        auto& track = r->riff.getTrack (RiffLimits::firstStringTrack + 3);
        ASSERT_EQ ((int) track.notes.size(), numNotes);
        // This has to come before the first call to getOverlapRanges, which does the work and
        // raises the counter.
        EXPECT_EQ (track.getOverlapRebuildCount(), 0) << numNotes;
        // Each note overlaps the next by two ticks: one range from the second note on.
        EXPECT_EQ (track.getOverlapRanges().getNumRanges(), 1) << numNotes;
        // With 200 notes the overlap runs from 2, where the second note begins, to 400, where the
        // last but one ends.
        EXPECT_EQ (track.getOverlapRanges().getTotalRange(), juce::Range<int> (2, numNotes * 2)) << numNotes;
        // Asking again without changing the notes must reuse the ranges, so the counter stays at 1
        // after several calls.
        track.getOverlapRanges();
        EXPECT_EQ (track.getOverlapRebuildCount(), 1) << numNotes;
    }
}
