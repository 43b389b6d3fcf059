/*
 * Builds riffs in memory or from XML text, writes them out, and checks the text, the element tree
 * and the files on disk. Most tests go through createRiffXml and look at attributes and children
 * directly. The round-trip tests turn that tree into text, read it with RiffXmlReader into a
 * second riff and write again, so that two texts can be compared. The save tests use a temporary
 * folder as the library and check which paths a riff may be written to and when it counts as
 * saved.
 */
#include "RifferFixture.h"

#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

namespace
{
    // A riff that uses every element kind and both lane curve types.
    void fillRichRiff (TestRiffer& r)
    {
        auto& riff = r.riff;
        riff.author = "Tester";
        riff.category = 2;
        riff.measures = riff.savedMeasures = 8;
        riff.timeSigNumerator = 3;
        riff.timeSigDenominator = 4;
        riff.quantize = 10;
        // 127.5, like the -37.25, 0.25 and 0.75 further down, has an exact binary form, so a
        // difference after reading back comes from the file code and not from rounding.
        riff.tempo = 127.5f;
        riff.type = 3;
        riff.rating = 4;
        riff.loopMode = true;
        riff.loopStart = 480;
        riff.loopEnd = 1440;
        riff.setKey (14);
        // Slot 2 holds -1, for which controllerLaneKey gives an empty key. The others are lane
        // ids, one above the MIDI controller number: 65 is written as 64.Hold, while 0 is Bend.
        riff.laneControllerId = { 0, 2, -1, 65, 12 };
        riff.laneVisible = { true, false, true, true, false };

        riff.addChordBlock (r.makeChordBlock (1, 9, 9, { 0, 1440 }));

        addToneNote (r, 0, -2, 0, 240);   // below the open low string
        addToneNote (r, 0, 3, 240, 480);
        auto pm = addToneNote (r, 2, 5, 480, 720);
        pm->articulation = 3;
        pm->legatoType = 2;
        pm->releaseVelocity = 40;
        pm->muted = true;
        auto pop = addToneNote (r, 4, 7, 720, 960);
        pop->velocity = 127;
        pop->articulation = 1;
        auto harmonic = r.makeToneNote (100, 65, 2, 960, 1200);
        // Rows count up from pitch 38, so row 64 - 38 = 26 is pitch 64.
        // ElementsAndTheirOptionalParts expects that value as the NoteID, not the 65 passed to
        // makeToneNote.
        harmonic->setPitchRowAndString (64 - 38, 5);
        harmonic->fret = 64 - 38;
        riff.addNote (harmonic);

        riff.addNote (r.makeFXNote (90, 3, 480, 600));
        auto legato = r.makeLegatoNote (0, 80, 960, 1080);
        legato->muted = true;
        riff.addNote (legato);

        auto down = r.makeStrumBlock (r, KSRiffStrumBlock::down, 30, 100, 5, 0, 1, 1440);
        KSChord c (2, 4);
        // The bass has to differ from the chord's root, or no Bass attribute would be written.
        c.bass = 6;
        down->setChord (c);
        down->setStringBounds (-1, 5, true);
        down->setEnd (1920);
        riff.addStrumBlock (down);
        // A muted strum that is given no chord, the counterpart to the one above: it must come out
        // without chord attributes or fingering.
        riff.addStrumBlock (r.makeStrumBlock (r, KSRiffStrumBlock::mute1, 0, 90, 0, 3, 0, 2400));

        auto* bend = riff.getController (0);
        bend->insertPoint (r.makeControlPoint (0, 100, -37.25f, ControlPoint::stair));
        // Only this point is of the curve type, so only it should carry the two curvePoint
        // attributes.
        auto curve = r.makeControlPoint (0, 400, 50.0f, ControlPoint::curve);
        curve->curvePointTickProp = 0.25f;
        curve->curvePointValueProp = 0.75f;
        bend->insertPoint (curve);
        riff.getController (65)->insertPoint (r.makeControlPoint (65, 0, 127.0f, ControlPoint::stair));
    }

    juce::String writeText (const KSRiff& riff) { return KSRiffFile::toFileText (*createRiffXml (riff)); }

    // Returns the names in document order, so comparing the result checks the order of the
    // attributes as well as which ones are there.
    juce::StringArray attributeNames (const juce::XmlElement& e)
    {
        juce::StringArray names;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            names.add (e.getAttributeName (i));
        return names;
    }
}

// Comparing whole texts covers whatever the writer puts out without naming each field. A value the
// writer drops would be absent from both texts, though, which is why some values are also checked
// on the riff that was read.
TEST (RiffFileWriter, WriteReadWriteIsByteIdentical)
{
    TestRiffer source;
    fillRichRiff (source);
    const auto first = writeText (source.riff);

    TestRiffer target;
    const auto xml = juce::XmlDocument::parse (first);
    ASSERT_NE (xml, nullptr);
    RiffXmlReader reader;
    ASSERT_TRUE (reader.read (target, *xml, ".griff"));
    const auto second = writeText (target.riff);

    EXPECT_EQ (first, second);
    EXPECT_TRUE (first.contains ("\r\n"));
    EXPECT_TRUE (first.startsWith ("<?xml"));

    // Values the text alone would not show as lost.
    EXPECT_FLOAT_EQ (target.riff.tempo, 127.5f);
    // String index 0 received two notes in fillRichRiff, at ticks 0 and 240, so the one with the
    // negative fret comes first.
    const auto& low = target.riff.getTrack (RiffLimits::firstStringTrack).notes;
    ASSERT_EQ (low.size(), 2u);
    // Fret -2 lies two semitones below the open string's 40, hence 38. A reader that raised
    // negative frets to 0 would give 40.
    EXPECT_EQ (low[0]->getPitch(), 38);
    EXPECT_EQ (static_cast<KSRiffToneNote&> (*low[0]).fret, -2);
}
// Documents whose elements share a place: each must read back in the order it
// was written, or every save and load swaps which one sounds last.
TEST (RiffFileWriter, ElementsThatShareAPlaceKeepTheirOrder)
{
    const char* head = "<Riff Ver=\"2.1\" Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/16\" numStr=\"6\" Inst=\"ZUNO\">";
    // Each case holds two elements that begin at tick 0 and differ in length and velocity, so a
    // swap shows in the text.
    const char* cases[] = {
        "<String ID=\"1\"><Note Velocity=\"10\" Begin=\"0\" End=\"20\" Fret=\"0\" NoteID=\"64\"/>"
        "<Note Velocity=\"80\" Begin=\"0\" End=\"240\" Fret=\"0\" NoteID=\"64\"/></String>",
        "<Strum StrumType=\"Mute1\" Velocity=\"100\" Begin=\"0\" End=\"960\"/>"
        "<Strum StrumType=\"Up\" Velocity=\"90\" Begin=\"0\" End=\"480\" ChordType=\"min\" ChordRoot=\"A\" ChordPos=\"0\"/>",
    };
    for (const char* body : cases)
    {
        // Gives an empty string when the text does not parse or the reader refuses it.
        const auto readAndWrite = [] (const juce::String& text) {
            TestRiffer r;
            const auto xml = juce::XmlDocument::parse (text);
            RiffXmlReader reader;
            return xml != nullptr && reader.read (r, *xml, ".griff") ? writeText (r.riff) : juce::String();
        };
        const auto first = readAndWrite (juce::String (head) + body + "</Riff>");
        // Needed before the comparison: if reading failed, both passes would give an empty string
        // and the texts would match.
        ASSERT_TRUE (first.isNotEmpty()) << body;
        // The comparison is with the first output, not the input, because the writer adds header
        // attributes the input lacks. A reader that reversed ties would turn A, B into B, A in the
        // first pass and back into A, B in the second, so the texts would differ.
        EXPECT_EQ (readAndWrite (first), first) << body;
    }
}

TEST (RiffFileWriter, EmptyRiffWritesHeaderAndLaneSlotsOnly)
{
    TestRiffer r;
    // 13 has no category name and gives an empty attribute, while 12, checked at the end, still
    // has one.
    r.riff.category = 13;
    const auto xml = createRiffXml (r.riff);

    // The number in ccName-N is the slot index. Slot 2 is left out here, and slots 3 and 4 keep
    // their numbers instead of moving down.
    const juce::StringArray expected { "Author", "Category", "Measures", "Time-Signature", "Quantize", "Tempo", "Type",
                                       "Rating", "numStr", "Inst", "Ver", "PPQBase", "loopMode", "loopStart", "loopEnd",
                                       "Key", "ccName-0", "ccVisibility-0", "ccName-1", "ccVisibility-1", "ccName-3",
                                       "ccVisibility-3", "ccName-4", "ccVisibility-4" };
    EXPECT_EQ (attributeNames (*xml), expected);
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_EQ (xml->getStringAttribute ("Tempo"), "120");
    EXPECT_EQ (xml->getStringAttribute ("Category"), "");
    EXPECT_EQ (xml->getStringAttribute ("Inst"), "ZUNO");
    EXPECT_EQ (xml->getStringAttribute ("Ver"), "2.1");
    EXPECT_EQ (xml->getStringAttribute ("loopMode"), "false");
    EXPECT_EQ (xml->getStringAttribute ("ccName-0"), "Bend");
    EXPECT_EQ (xml->getStringAttribute ("ccName-3"), "64.Hold");
    EXPECT_EQ (xml->getStringAttribute ("ccName-4"), "7.Volume");

    r.riff.category = 12;
    EXPECT_EQ (createRiffXml (r.riff)->getStringAttribute ("Category"), "Other");
}

TEST (RiffFileWriter, ElementsAndTheirOptionalParts)
{
    TestRiffer r;
    fillRichRiff (r);
    const auto xml = createRiffXml (r.riff);

    juce::StringArray tags, stringIds;
    for (auto* child : xml->getChildIterator())
    {
        tags.add (child->getTagName());
        if (child->hasTagName ("String"))
            stringIds.add (child->getStringAttribute ("ID"));
    }
    // Elements come grouped by kind, not by time. The bare Note elements are the FX and legato
    // notes, which belong to no string, and only the two lanes that hold points get a cc element.
    EXPECT_EQ (tags, juce::StringArray ({ "Chord", "String", "String", "String", "String", "Note", "Note", "Strum",
                                          "Strum", "cc-Bend", "cc-64.Hold" }));
    // The ID is 6 minus the string index: indices 0, 2, 4 and 5 give 6, 4, 2 and 1. Strings 1 and
    // 3 have no notes and so no element.
    EXPECT_EQ (stringIds, juce::StringArray ({ "6", "4", "2", "1" }));

    auto* harmonic = xml->getChildByAttribute ("ID", "1")->getFirstChildElement();
    EXPECT_EQ (harmonic->getStringAttribute ("NoteID"), "64");
    EXPECT_EQ (harmonic->getStringAttribute ("Articulation"), "NH");

    auto* down = xml->getChildByName ("Strum");
    EXPECT_EQ (down->getStringAttribute ("ChordType"), "m7");
    EXPECT_EQ (down->getStringAttribute ("Bass"), "F#");
    ASSERT_NE (down->getChildByName ("Fingering"), nullptr);
    // The expected value is worked out from the written Fret, so the check does not depend on the
    // fingering the chord gets: a fret of 0 or more goes with True, a negative one with False.
    EXPECT_EQ (down->getChildByName ("Fingering")->getChildByAttribute ("ID", "1")->getStringAttribute ("Ignored"),
               down->getChildByName ("Fingering")->getChildByAttribute ("ID", "1")->getIntAttribute ("Fret") >= 0 ? "True" : "False");

    auto* mute = down->getNextElementWithTagName ("Strum");
    EXPECT_EQ (mute->getStringAttribute ("StrumType"), "Mute1");
    for (const char* absent : { "ChordType", "ChordRoot", "ChordPos", "Bass" })
        EXPECT_FALSE (mute->hasAttribute (absent)) << absent;
    EXPECT_EQ (mute->getNumChildElements(), 0);

    auto* bend = xml->getChildByName ("cc-Bend");
    auto* stair = bend->getFirstChildElement();
    auto* curve = stair->getNextElement();
    EXPECT_EQ (attributeNames (*stair), juce::StringArray ({ "tick", "value", "curveType" }));
    EXPECT_EQ (attributeNames (*curve),
               juce::StringArray ({ "tick", "value", "curveType", "curvePointTickProp", "curvePointValueProp" }));
    EXPECT_EQ (curve->getStringAttribute ("curvePointTickProp"), "0.25");

    // A strum whose bass is its root writes no bass.
    r.riff.strumBlocks.front()->chord.bass = r.riff.strumBlocks.front()->chord.root;
    EXPECT_FALSE (createRiffXml (r.riff)->getChildByName ("Strum")->hasAttribute ("Bass"));
}

TEST (RiffFileWriter, ControllerLaneKeys)
{
    // Covers both ends of the range: 0 and 128 are the outermost ids with a key, -1 and 129 lie
    // just outside. Controllers without a name of their own, such as 3 and 118, use the word
    // Control.
    const std::pair<int, const char*> cases[] = { { 0, "Bend" },         { 1, "0.BankSelMSB" }, { 4, "3.Control" },
                                                  { 65, "64.Hold" },     { 66, "65.PortaOnOff" }, { 92, "91.ExtEff1Depth" },
                                                  { 119, "118.Control" }, { 128, "127.PolyModeOn" }, { 129, "" },
                                                  { -1, "" } };
    for (const auto& [id, key] : cases)
    {
        EXPECT_EQ (controllerLaneKey (id), key) << id;
        // Ids without a key have nothing to look up in the other direction.
        if (juce::String (key).isNotEmpty())
        {
            // The upper-case key must still be found, so the lookup ignores case.
            EXPECT_EQ (controllerIdForLaneKey (juce::String (key).toUpperCase()), id);
        }
    }
    // The number alone is not enough: 64 exists, but under the name Hold.
    EXPECT_EQ (controllerIdForLaneKey ("64.Sustain"), -1);
}

TEST (RiffFileSave, WritesInsideTheFolderAndMarksSavedOnlyOnSuccess)
{
    TemporaryHome home;
    TestRiffer r;
    addToneNote (r, 1, 2, 0, 480);
    const auto folder = home.folder().getChildFile ("R");
    r.riff.folder = folder.getFullPathName();
    // The asterisk must be dropped from the file name, which is why Lead.griff is looked for
    // below.
    r.riff.name = "Lead*";
    r.riff.measures = 4;
    // Cleared first, so that the true seen afterwards can only come from the save.
    r.riff.saved = false;

    ASSERT_TRUE (KSRiffFile::saveRiff (r.riff, home.folder()));
    const auto file = folder.getChildFile ("Lead.griff");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_TRUE (r.riff.saved);
    EXPECT_EQ (r.riff.savedMeasures, 4);

    // Names from files or states never leave the folder.
    for (const char* hostile : { "../escape", "..", "a/../../b", "/etc/passwd", "" })
    {
        // For the empty name this also asks for a file inside the folder: the folder itself would
        // have a different parent.
        const auto target = KSRiffFile::riffFileIn (folder.getFullPathName(), hostile);
        EXPECT_EQ (target.getParentDirectory(), folder) << hostile;
    }
    // A relative folder gives the empty File instead of being resolved against the working
    // directory.
    EXPECT_EQ (KSRiffFile::riffFileIn ("relative/folder", "x"), juce::File());

    // A folder that is a file: nothing written, the riff stays unsaved.
    const auto blocker = home.folder().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    r.riff.folder = blocker.getChildFile ("sub").getFullPathName();
    // Differs from the 4 saved before, so a failed save that still updated savedMeasures would be
    // noticed.
    r.riff.measures = 5;
    r.riff.saved = false;
    EXPECT_FALSE (KSRiffFile::saveRiff (r.riff, home.folder()));
    EXPECT_FALSE (r.riff.saved);
    EXPECT_EQ (r.riff.savedMeasures, 4);

    // A folder outside the library (from a file's or a state's "Path") is not written.
    const auto outside = juce::File::createTempFile ("outside");
    // createTempFile only picks an unused name and creates nothing, so the file can exist
    // afterwards only if the save wrote it.
    r.riff.folder = outside.getFullPathName();
    // The library passed here is the folder R, not the whole temporary home.
    EXPECT_FALSE (KSRiffFile::saveRiff (r.riff, folder));
    EXPECT_FALSE (outside.exists());
}

TEST (RiffFileSave, PathsFromStatesStayInTheLibrary)
{
    const juce::File library ("/home/u/Documents/Kelvane Sound/Riff4/Guitar4");
    // The third path starts with the library's own text but climbs four levels to /home/u, so
    // comparing prefixes without resolving the dots would accept it. Whatever is refused falls
    // back to the library folder itself.
    const std::pair<juce::String, juce::String> cases[] = {
        { library.getFullPathName(), library.getFullPathName() },
        { library.getChildFile ("Rock").getFullPathName(), library.getChildFile ("Rock").getFullPathName() },
        { library.getFullPathName() + "/../../../../.ssh", library.getFullPathName() },
        { "/etc", library.getFullPathName() },
        { "relative", library.getFullPathName() },
        { "", library.getFullPathName() },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (KSRiffFile::acceptedRiffFolder (path, library), expected) << path;

    TestRiffer r;
    const auto state = juce::XmlDocument::parse ("<Riff Name=\"Lead**\" Path=\"/etc\"/>");
    // This element has no Ext, so the extension passed in is used. The next one names .briff,
    // which wins over the same argument.
    KSRiffFile::applyElementAttributes (r.riff, *state, ".griff", library);
    EXPECT_EQ (r.riff.name, "Lead");
    EXPECT_EQ (r.riff.extension, ".griff");
    EXPECT_EQ (r.riff.folder, library.getFullPathName());
    const auto briff = juce::XmlDocument::parse ("<Riff Name=\"B\" Ext=\".briff\" Path=\"" + library.getChildFile ("x").getFullPathName() + "\"/>");
    KSRiffFile::applyElementAttributes (r.riff, *briff, ".griff", library);
    EXPECT_EQ (r.riff.extension, ".briff");
    EXPECT_EQ (r.riff.folder, library.getChildFile ("x").getFullPathName());

    EXPECT_EQ (KSRiffFile::riffNameForFile (juce::File ("/riffs/song.mid")), "song");
    // A name without an extension must come back whole.
    EXPECT_EQ (KSRiffFile::riffNameForFile (juce::File ("/riffs/song")), "song");
}
