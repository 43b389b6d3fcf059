/*
 * Checks how a bank of chords travels between KSChordBankFile and its XML form, through files on
 * disk and through XML texts built in memory. The small builders make the XML, readOk hands it to
 * readText, and the resulting Bank is compared with frets and numbers worked out by hand. Tests
 * that save first ask fileFor for a path and pass it to writeFile. The later tests turn to
 * missing, out-of-range or damaged input, where the reader must either settle on a default or
 * refuse and leave the caller's data alone.
 */
#include "engine/KSChordBankFile.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
    using Frets = std::array<int, 6>;
    constexpr int x = -1;

    // gtest compares plain arrays by address, so the frets are copied into a std::array, which
    // compares by value.
    Frets fretsOf (const KSChord& c) { return { c.frets[0], c.frets[1], c.frets[2], c.frets[3], c.frets[4], c.frets[5] }; }

    // Holds what one read fills in. The read flags start out false, so a slot the reader skipped
    // can be told from one it loaded.
    struct Bank
    {
        KSChordBankHeader header;
        std::array<KSChord, KSChordBankFile::numSlots> chords;
        bool read[KSChordBankFile::numSlots] = {};
    };

    // A chord element with its strings given highest string first (ID 1..6).
    juce::String chordXml (const juce::String& attributes, const juce::String& strings = {})
    {
        return "<Chord " + attributes + ">" + strings + "</Chord>";
    }

    // The array runs from the lowest string up while the IDs count down, so { x, 0, 2, 2, 1, 0 }
    // gives ID 6 fret -1, ID 5 fret 0, and so on to ID 1 fret 0.
    juce::String stringsXml (const Frets& lowestFirst)
    {
        juce::String s;
        for (int id = 6; id >= 1; --id)
            s << "<String ID=\"" << id << "\" Fret=\"" << lowestFirst[(size_t) (6 - id)] << "\"/>";
        return s;
    }

    // Text that does not parse returns false with error as the caller left it, since only readXml
    // is handed the error string.
    bool readText (const juce::String& xml, Bank& bank, juce::String& error)
    {
        const auto element = juce::parseXML (xml);
        if (element == nullptr)
            return false;
        return KSChordBankFile::readXml (*element, bank.header, bank.chords.data(), bank.read, error);
    }

    // Uses EXPECT because a gtest ASSERT cannot leave a function that returns a value; after a
    // failure the caller still gets the bank.
    Bank readOk (const juce::String& xml)
    {
        Bank bank;
        juce::String error;
        EXPECT_TRUE (readText (xml, bank, error)) << error;
        return bank;
    }
}

TEST (ChordBankFile, WrittenBanksReadBackAndUseTheFileLayout)
{
    TemporaryHome home;
    Bank original;
    original.header = { "Someone", 3, 7 };
    // Types stay within 0..40, below the user type. Slot 7, for instance, gets root 7, type 49 %
    // 41 = 8 and variation 1. The final -1 asks for no particular bass note.
    for (int slot = 0; slot < KSChordBankFile::numSlots; ++slot)
        original.chords[(size_t) slot].set (slot % 12, (slot * 7) % 41, slot % 3, -1);
    // Frets set by hand on a known type, and a user chord nothing recognises.
    original.chords[5].set (2, 0, KSChord::handSetVariation, -1);
    original.chords[5].frets[0] = 10;
    const Frets cluster { 0, 8, 4, 1, x, x };
    original.chords[6].set (4, KSChord::userType, KSChord::handSetVariation, -1);
    std::copy (cluster.begin(), cluster.end(), original.chords[6].frets);
    // The frets were copied in directly, which leaves the pitch classes as they were; the
    // comparison at the end needs them to match the new shape.
    original.chords[6].updatePitchClasses();

    const auto file = KSChordBankFile::fileFor (home.folder().getFullPathName(), "My Bank");
    EXPECT_EQ (file, home.folder().getChildFile ("My Bank.chords"));
    ASSERT_TRUE (KSChordBankFile::writeFile (file, original.header, original.chords.data()));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto element = juce::parseXML (text);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("Category"), "Jazz");
    EXPECT_EQ (element->getStringAttribute ("Key"), "G");
    const auto* first = element->getChildByName ("Chord");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getStringAttribute ("Pos"), "1");
    EXPECT_EQ (first->getChildElement (0)->getIntAttribute ("ID"), 6); // lowest string first
    // Slot 0 holds C major in its first row, { x, 3, 2, 0, 1, 0 }, so the file begins with the
    // muted low string and then the A string at fret 3.
    EXPECT_EQ (first->getChildElement (0)->getIntAttribute ("Fret"), -1);
    EXPECT_EQ (first->getChildElement (1)->getIntAttribute ("Fret"), 3);

    Bank back;
    juce::String error;
    ASSERT_TRUE (KSChordBankFile::readFile (file, back.header, back.chords.data(), back.read, error)) << error;
    EXPECT_EQ (back.header.author, "Someone");
    EXPECT_EQ (back.header.category, 3);
    EXPECT_EQ (back.header.key, 7);
    for (int slot = 0; slot < KSChordBankFile::numSlots; ++slot)
    {
        const auto& a = original.chords[(size_t) slot];
        const auto& b = back.chords[(size_t) slot];
        EXPECT_TRUE (back.read[slot]);
        EXPECT_EQ (b.root, a.root) << slot;
        EXPECT_EQ (b.type, a.type) << slot;
        EXPECT_EQ (b.variation, a.variation) << slot;
        EXPECT_EQ (fretsOf (b), fretsOf (a)) << slot;
        // The row number is compared only where the frets come from a table row, which hand-set
        // frets do not.
        if (a.variation != KSChord::handSetVariation)
        {
            EXPECT_EQ (b.row, a.row) << slot;
        }
        EXPECT_TRUE (std::equal (std::begin (a.pitchClasses), std::end (a.pitchClasses), b.pitchClasses)) << slot;
    }
}

TEST (ChordBankFile, PositionIsOneBasedInTheFile)
{
    // Pos 2 must become variation 1, and with no String elements the frets come from that table
    // row.
    const auto bank = readOk ("<Chords>" + chordXml ("ID=\"1\" Root=\"C\" Type=\"Maj\" Pos=\"2\"") + "</Chords>");
    EXPECT_EQ (bank.chords[0].variation, 1);
    EXPECT_EQ (fretsOf (bank.chords[0]), (Frets { x, 3, 5, 5, 5, 3 }));

    const auto element = KSChordBankFile::createXml (bank.header, bank.chords.data());
    EXPECT_EQ (element->getChildElement (0)->getStringAttribute ("Pos"), "2");
}

TEST (ChordBankFile, UserChordsTakeRootTypeAndPositionFromTheirFrets)
{
    // The attributes claim F and position 3, but these frets are open A minor. For a User chord
    // the frets win, which gives root 9, type 1 and variation 0.
    const auto bank = readOk ("<Chords>"
                              + chordXml ("ID=\"3\" Root=\"F\" Type=\"User\" Pos=\"3\"", stringsXml ({ x, 0, 2, 2, 1, 0 }))
                              + "</Chords>");
    const auto& c = bank.chords[2];
    EXPECT_EQ (c.root, 9);
    EXPECT_EQ (c.type, 1);
    EXPECT_EQ (c.variation, 0);
    EXPECT_EQ (fretsOf (c), (Frets { x, 0, 2, 2, 1, 0 }));
}

TEST (ChordBankFile, MissingOrUnknownTextsReadAsDefaults)
{
    // Category, Key and Pos are absent, H is no root name and "major" is not the exact text "Maj".
    // None of this fails the read: the header falls back to 12 and 11, the chord to zeros.
    const auto bank = readOk ("<Chords Author=\"A\">"
                              + chordXml ("ID=\"2\" Root=\"H\" Type=\"major\"")
                              + "</Chords>");
    EXPECT_EQ (bank.header.category, 12);
    EXPECT_EQ (bank.header.key, 11);
    EXPECT_EQ (bank.chords[1].root, 0);
    EXPECT_EQ (bank.chords[1].type, 0);
    EXPECT_EQ (bank.chords[1].variation, 0);

    // A type out of range is written as an empty text, which reads back as "Maj".
    Bank odd;
    // Written directly, since set would turn an unknown type into the user type before it reached
    // the writer.
    odd.chords[0].type = 57;
    const auto element = KSChordBankFile::createXml (odd.header, odd.chords.data());
    EXPECT_EQ (element->getChildElement (0)->getStringAttribute ("Type"), "");
    juce::String error;
    // The flags are optional: the read must succeed with null in their place.
    ASSERT_TRUE (KSChordBankFile::readXml (*element, odd.header, odd.chords.data(), nullptr, error));
    EXPECT_EQ (odd.chords[0].type, 0);
}

TEST (ChordBankFile, SlotsAreChosenByIdAndTheLastElementWins)
{
    // ID 4 appears twice, so slot 3 must end up with the E chord and not the D minor before it.
    // The elements without a usable slot do not fail the read.
    const auto bank = readOk ("<Chords>" + chordXml ("Root=\"D\" Type=\"min\"")  // no ID: skipped
                              + chordXml ("ID=\"25\" Root=\"D\" Type=\"min\"")    // no such slot
                              + chordXml ("ID=\"4\" Root=\"D\" Type=\"min\"")
                              + chordXml ("ID=\"4\" Root=\"E\" Type=\"7\"") + "</Chords>");
    for (int slot = 0; slot < KSChordBankFile::numSlots; ++slot)
    {
        EXPECT_EQ (bank.read[slot], slot == 3) << slot;
        if (slot != 3)
        {
            EXPECT_EQ (fretsOf (bank.chords[(size_t) slot]), fretsOf (KSChord())) << slot;
        }
    }
    EXPECT_EQ (bank.chords[3].root, 4);
    EXPECT_EQ (bank.chords[3].type, 2);
}

TEST (ChordBankFile, OutOfRangeValuesAreTamed)
{
    struct Case
    {
        juce::String attributes, strings;
        int variation;
        Frets frets;
    };
    // Pos minus one is held to 0..3, so 9 gives 3, the hand-set variation, while 0, -40 and "many"
    // give 0. String ID n lands at index 6 - n, and strings not mentioned show open C major. In
    // the first case 99 and -7 mute the outer strings and ID 3 puts 22 at index 3. Fret 22 is
    // accepted, but 23 mutes its string.
    const Case cases[] = {
        // Frets only stay when the position marks them as set by hand.
        { "Pos=\"4\"", "<String ID=\"6\" Fret=\"99\"/><String ID=\"1\" Fret=\"-7\"/><String ID=\"3\" Fret=\"22\"/>",
          3, { x, 3, 2, 22, 1, x } },
        { "Pos=\"9\"", "<String ID=\"5\" Fret=\"23\"/>", 3, { x, x, 2, 0, 1, 0 } },
        { "Pos=\"0\"", "", 0, { x, 3, 2, 0, 1, 0 } },
        { "Pos=\"-40\"", "", 0, { x, 3, 2, 0, 1, 0 } },
        { "Pos=\"many\"", "", 0, { x, 3, 2, 0, 1, 0 } },
        // Strings that name no string are skipped; a missing fret reads as 0.
        { "Pos=\"4\"", "<String ID=\"0\" Fret=\"5\"/><String ID=\"7\" Fret=\"5\"/><String Fret=\"5\"/><String ID=\"2\"/>",
          3, { x, 3, 2, 0, 0, 0 } },
    };
    for (const auto& tc : cases)
    {
        const auto bank = readOk ("<Chords>" + chordXml ("ID=\"1\" Root=\"C\" Type=\"Maj\" " + tc.attributes, tc.strings)
                                  + "</Chords>");
        EXPECT_EQ (bank.chords[0].variation, tc.variation) << tc.attributes;
        EXPECT_EQ (fretsOf (bank.chords[0]), tc.frets) << tc.attributes << tc.strings;
    }
}

TEST (ChordBankFile, BadFilesAreRefusedAndChangeNothing)
{
    TemporaryHome home;
    const auto dir = home.folder();

    struct Case
    {
        const char* name;
        juce::String content;
    };
    // The Riff text holds a proper D minor chord, which would overwrite slot 0 if the outer name
    // were ignored. The padding is 16 characters repeated 70000 times, about 1.1 million, in
    // otherwise well-formed XML. The nested text is shorter, about 700000 characters, but a parser
    // that recurses once per level could run out of stack before it reported the missing end tags.
    const Case cases[] = {
        { "not xml", "this is not a chord bank" },
        { "truncated", "<?xml version=\"1.0\"?>\n<Chords Author=\"x\"><Chord ID=\"1\"" },
        { "wrong element", "<Riff><Chord ID=\"1\" Root=\"D\" Type=\"min\"/></Riff>" },
        { "empty", "" },
        { "oversized", "<Chords>" + juce::String::repeatedString ("<!-- padding -->", 70000) + "</Chords>" },
        { "nested past what a parser's stack holds", "<Chords>" + juce::String::repeatedString ("<Chord>", 100000) },
    };

    for (const auto& tc : cases)
    {
        const auto file = dir.getChildFile (juce::String (tc.name) + ".chords");
        ASSERT_TRUE (file.replaceWithText (tc.content));

        Bank bank;
        // The values differ from a default bank's, so a reader that cleared or half filled the
        // bank before failing would be noticed.
        bank.header = { "Keep", 2, 5 };
        bank.chords[0].set (7, 1, 2, -1);
        const auto before = fretsOf (bank.chords[0]);

        juce::String error;
        EXPECT_FALSE (KSChordBankFile::readFile (file, bank.header, bank.chords.data(), bank.read, error)) << tc.name;
        EXPECT_FALSE (error.isEmpty()) << tc.name;
        EXPECT_EQ (bank.header.author, "Keep") << tc.name;
        EXPECT_EQ (bank.header.key, 5) << tc.name;
        EXPECT_EQ (bank.chords[0].root, 7) << tc.name;
        EXPECT_EQ (fretsOf (bank.chords[0]), before) << tc.name;
    }

    Bank bank;
    juce::String error;
    EXPECT_FALSE (KSChordBankFile::readFile (dir.getChildFile ("absent.chords"), bank.header, bank.chords.data(),
                                             nullptr, error));
    EXPECT_TRUE (error.contains ("not found"));
}

TEST (ChordBankFile, NamesNeverLeaveTheBankFolder)
{
    TemporaryHome home;
    const auto dir = home.folder().getChildFile ("Banks");
    const auto folder = dir.getFullPathName();

    const auto escaped = KSChordBankFile::fileFor (folder, "../../x");
    ASSERT_NE (escaped, juce::File());
    EXPECT_TRUE (escaped.isAChildOf (dir));
    // isAChildOf also accepts deeper levels; comparing the parent pins the file to the bank folder
    // itself.
    EXPECT_EQ (escaped.getParentDirectory(), dir);

    // Where no name is left, or the folder is not an absolute path, the answer is the empty File.
    // Callers must expect it, and writeFile below turns it into a failed save.
    EXPECT_EQ (KSChordBankFile::fileFor (folder, ""), juce::File());
    EXPECT_EQ (KSChordBankFile::fileFor (folder, "/"), juce::File());
    EXPECT_EQ (KSChordBankFile::fileFor ("relative/folder", "Bank"), juce::File());

    Bank bank;
    EXPECT_FALSE (KSChordBankFile::writeFile (juce::File(), bank.header, bank.chords.data()));
    // A folder standing where the file should be is a failed save, not a deleted folder.
    const auto blocked = KSChordBankFile::fileFor (folder, "Blocked");
    // createDirectory also makes missing parents, so the Banks folder exists by the time the
    // escaped name is saved.
    ASSERT_TRUE (blocked.createDirectory());
    EXPECT_FALSE (KSChordBankFile::writeFile (blocked, bank.header, bank.chords.data()));
    EXPECT_TRUE (blocked.isDirectory());

    ASSERT_TRUE (KSChordBankFile::writeFile (escaped, bank.header, bank.chords.data()));
    EXPECT_TRUE (escaped.existsAsFile());
    EXPECT_FALSE (home.folder().getChildFile ("x.chords").exists());
}
