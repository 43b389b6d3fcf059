/*
 * Checks how strum patterns are written to and read from XML files, and how private temporary
 * folders are created and removed. Steps count from 0 in memory and from 1 in the file. Reading is
 * all or nothing: some header values may fall back to defaults, but a refused pattern must leave
 * the caller's slot as it was. Slot names and child paths are tested for staying inside their
 * folder.
 */
#include "base/KSPrivateTempFolder.h"
#include "engine/KSStrumPatternFile.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    struct TempDir
    {
        ~TempDir() { dir.deleteRecursively(); }
        juce::File dir { makeUniqueTempFolder ("strum-pattern-test") };
    };

    // The values differ from those an empty pattern reads as (category 12, signature 5, quantize
    // 6, tempo 120), so a field lost on the way is noticed.
    KSStrumSeqPattern samplePattern()
    {
        KSStrumSeqPattern p;
        p.author = "Someone";
        p.category = 3;
        p.timeSignature = 4;
        p.quantize = 1;
        p.bpm = 96;
        p.steps = { { 72, 100, 0, 3 }, { 76, 64, 4, 4 }, { 38, 127, 15, 15 } };
        return p;
    }

    // Name and location are not compared: in the round trip the two slots differ in location on
    // purpose.
    bool sameContent (const KSStrumSeqPattern& a, const KSStrumSeqPattern& b)
    {
        if (a.author != b.author || a.category != b.category || a.timeSignature != b.timeSignature
            || a.quantize != b.quantize || a.bpm != b.bpm || a.steps.size() != b.steps.size())
            return false;
        for (size_t i = 0; i < a.steps.size(); ++i)
            if (a.steps[i].note != b.steps[i].note || a.steps[i].velocity != b.steps[i].velocity
                || a.steps[i].begin != b.steps[i].begin || a.steps[i].end != b.steps[i].end)
                return false;
        return true;
    }

    // Gives null for text that is not well formed, and the tests dereference the result at once,
    // so their strings must parse.
    std::unique_ptr<juce::XmlElement> parse (const char* text) { return juce::parseXML (juce::String (text)); }
}

TEST (StrumPatternFile, RoundTripThroughAFile)
{
    TempDir temp;
    auto slot = samplePattern();
    slot.location = temp.dir.getFullPathName();
    slot.name = "Funky one";

    const auto file = KSStrumPatternFile::fileFor (slot);
    EXPECT_EQ (file, temp.dir.getChildFile ("Funky one.strumseq"));
    ASSERT_TRUE (KSStrumPatternFile::writeFile (file, slot));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_TRUE (text.contains ("Time-Signature=\"4/4Tri\""));
    // This step runs from 0 to 3 in memory; both ends are one higher in the file.
    EXPECT_TRUE (text.contains ("<Note Note=\"72\" Velocity=\"100\" Begin=\"1\" End=\"4\"/>"));

    KSStrumSeqPattern read;
    read.location = "kept";
    juce::String error;
    ASSERT_TRUE (KSStrumPatternFile::readFile (file, read, error)) << error;
    EXPECT_TRUE (sameContent (read, slot));
    EXPECT_EQ (read.location, "kept"); // where the slot lives is the caller's business
}

TEST (StrumPatternFile, HeaderFallbacks)
{
    struct Case
    {
        const char* xml;
        int category, timeSignature, quantize, bpm;
    };
    // A pattern without attributes gives 12, 5, 6 and 120, and the category Polka also ends at 12.
    // Tempos of 0, below 0 or without digits fall back to 120 instead of being refused.
    const Case cases[] = {
        { "<Pattern Category=\"Jazz\" Time-Signature=\"6/8\" Quantize=\"1/8\" BPM=\"140\"/>", 3, 3, 3, 140 },
        { "<Pattern Category=\"Polka\" Time-Signature=\"6/4\" Quantize=\"1/128\" BPM=\"140\"/>", 12, 5, 6, 140 },
        { "<Pattern/>", 12, 5, 6, 120 },
        { "<Pattern BPM=\"0\"/>", 12, 5, 6, 120 },
        { "<Pattern BPM=\"-40\"/>", 12, 5, 6, 120 },
        { "<Pattern BPM=\"fast\"/>", 12, 5, 6, 120 },
    };
    for (const auto& c : cases)
    {
        KSStrumSeqPattern slot;
        juce::String error;
        ASSERT_TRUE (KSStrumPatternFile::readXml (*parse (c.xml), slot, error)) << c.xml << ": " << error;
        EXPECT_EQ (slot.category, c.category) << c.xml;
        EXPECT_EQ (slot.timeSignature, c.timeSignature) << c.xml;
        EXPECT_EQ (slot.quantize, c.quantize) << c.xml;
        EXPECT_EQ (slot.bpm, c.bpm) << c.xml;
    }

    // Children of any tag are steps; begin and end count from 1 in the file.
    KSStrumSeqPattern slot;
    juce::String error;
    // Begin 1 and End 4 become 0 and 3. A velocity of 300 is limited to 127, unlike a note number
    // out of range, which gets the whole pattern refused.
    ASSERT_TRUE (KSStrumPatternFile::readXml (
        *parse ("<Pattern><Note Note=\"60\" Velocity=\"300\" Begin=\"1\" End=\"4\"/><Step Note=\"62\" Begin=\"3\" End=\"3\"/></Pattern>"),
        slot, error));
    ASSERT_EQ (slot.steps.size(), 2u);
    EXPECT_EQ (slot.steps[0].begin, 0);
    EXPECT_EQ (slot.steps[0].end, 3);
    EXPECT_EQ (slot.steps[0].velocity, 127);
    EXPECT_EQ (slot.steps[1].note, 62);
    EXPECT_EQ (slot.steps[1].begin, 2);
}

TEST (StrumPatternFile, MalformedPatternsAreRefusedAndChangeNothing)
{
    // Notes 128 and -1 lie just outside the MIDI range. Taking 1 from the smallest int would
    // overflow, so that begin has to be caught before the shift to counting from 0. In the last
    // case a valid tempo and note come first, and neither may reach the slot.
    const char* cases[] = {
        "<Chords/>",
        "<Pattern><Note Note=\"128\" Velocity=\"90\" Begin=\"1\" End=\"1\"/></Pattern>",
        "<Pattern><Note Note=\"-1\" Velocity=\"90\" Begin=\"1\" End=\"1\"/></Pattern>",
        "<Pattern><Note Note=\"60\" Velocity=\"90\" End=\"2\"/></Pattern>",          // no begin
        "<Pattern><Note Note=\"60\" Velocity=\"90\" Begin=\"2\"/></Pattern>",        // no end
        "<Pattern><Note Note=\"60\" Velocity=\"90\" Begin=\"5\" End=\"4\"/></Pattern>",
        "<Pattern><Note Note=\"60\" Velocity=\"90\" Begin=\"1\" End=\"65\"/></Pattern>",
        "<Pattern><Note Note=\"60\" Velocity=\"90\" Begin=\"-2147483648\" End=\"1\"/></Pattern>",
        "<Pattern BPM=\"5000\"/>",
        "<Pattern BPM=\"120\"><Note Note=\"60\" Begin=\"1\" End=\"1\"/><Note Note=\"999\" Begin=\"1\" End=\"1\"/></Pattern>",
    };
    const auto original = samplePattern();
    for (const auto* xml : cases)
    {
        // A fresh copy per case, so a change made by one cannot carry over into the next.
        auto slot = original;
        juce::String error;
        EXPECT_FALSE (KSStrumPatternFile::readXml (*parse (xml), slot, error)) << xml;
        EXPECT_FALSE (error.isEmpty()) << xml;
        EXPECT_TRUE (sameContent (slot, original)) << xml;
    }

    juce::String tooMany = "<Pattern>";
    // The <= adds one note more than the limit allows.
    for (int i = 0; i <= KSStrumPatternFile::maxSteps; ++i)
        tooMany << "<Note Note=\"60\" Begin=\"1\" End=\"1\"/>";
    tooMany << "</Pattern>";
    auto slot = original;
    juce::String error;
    EXPECT_FALSE (KSStrumPatternFile::readXml (*juce::parseXML (tooMany), slot, error));
    EXPECT_TRUE (sameContent (slot, original));

    TempDir temp;
    const auto notXml = temp.dir.getChildFile ("broken.strumseq");
    notXml.replaceWithText ("plain words, no markup at all");
    const auto huge = temp.dir.getChildFile ("huge.strumseq");
    // 2 << 20 blanks make a file of two mebibytes.
    huge.replaceWithText (juce::String::repeatedString (" ", 2 << 20));
    for (const auto& file : { notXml, huge, temp.dir.getChildFile ("missing.strumseq") })
    {
        EXPECT_FALSE (KSStrumPatternFile::readFile (file, slot, error)) << file.getFileName();
        EXPECT_TRUE (sameContent (slot, original));
    }
}

TEST (StrumPatternFile, SlotNamesStayInsideTheirFolder)
{
    TempDir temp;
    const auto folder = temp.dir.getFullPathName();
    const auto escaped = KSStrumPatternFile::fileFor (folder, "../../x");
    // Both answers pass: no file at all, or one that stays below the folder.
    if (escaped != juce::File())
    {
        EXPECT_TRUE (escaped.isAChildOf (temp.dir));
    }
    EXPECT_EQ (KSStrumPatternFile::fileFor (folder, ".."), juce::File());
    EXPECT_EQ (KSStrumPatternFile::fileFor (folder, ""), juce::File());
    EXPECT_EQ (KSStrumPatternFile::fileFor ("relative/folder", "x"), juce::File());
    EXPECT_FALSE (KSStrumPatternFile::writeFile (juce::File(), samplePattern()));

    // No such file was written: folder and name come from the path, the steps stay empty and the
    // tempo is the default.
    const auto record = KSStrumPatternFile::recordForFile (temp.dir.getChildFile ("Ballad 2.strumseq"));
    EXPECT_EQ (record.location, folder);
    EXPECT_EQ (record.name, "Ballad 2");
    EXPECT_TRUE (record.steps.empty());
    EXPECT_EQ (record.bpm, 120);
}

// Two folders with the same prefix exist side by side to show that their names differ.
TEST (PrivateTempFolder, OwnerOnlyUniqueAndRemovedWithItsContent)
{
    juce::File kept;
    {
        KSPrivateTempFolder a ("zuno3-test"), b ("zuno3-test");
        ASSERT_TRUE (a.isValid());
        ASSERT_TRUE (b.isValid());
        EXPECT_NE (a.getFolder(), b.getFolder());
        EXPECT_TRUE (a.getFolder().isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));

        struct stat info {};
        ASSERT_EQ (::stat (a.getFolder().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u);

        const auto file = a.getChildFile ("kelvanesound_tmp.mid");
        EXPECT_TRUE (file.isAChildOf (a.getFolder()));
        EXPECT_TRUE (file.replaceWithText ("x"));
        // The parent itself must be refused, while a longer path leading out may be refused or end
        // up inside.
        EXPECT_EQ (a.getChildFile (".."), juce::File());
        const auto odd = a.getChildFile ("../escape");
        if (odd != juce::File())
        {
            EXPECT_TRUE (odd.isAChildOf (a.getFolder()));
        }
        // Copied out because both folder objects end with this block, and the path is needed
        // afterwards to see that the folder is gone along with the file in it.
        kept = a.getFolder();
    }
    EXPECT_FALSE (kept.exists());
}
