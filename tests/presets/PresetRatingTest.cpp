/*
 * Checks that a rating can be written into a preset file without changing anything else in it.
 * KSPresetRating::write either patches the root's start tag, which patchDefaultText does on bytes
 * in memory, or parses and rewrites the whole document; the tests hold both ways to the same
 * output by comparing with what JUCE's own XML writer gives. Others cover files that must be
 * refused and left alone, the manager's records after a rating, and the rating a save has to carry
 * over.
 */
#include "tests/presets/PresetLibraryFixture.h"

#include "presets/KSPresetRating.h"

#include <sys/stat.h>

namespace
{
    // Compares files as raw bytes, so that a changed line end counts as a change. A file that
    // can't be read gives an empty block.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Makes a folder unwritable while it lives, so a rename into it fails.
    struct ReadOnlyFolder
    {
        // Mode 0555 leaves reading and entering allowed but takes away the right to create, rename
        // or delete entries. The result of chmod is not checked, so a test has to find out for
        // itself whether the lock holds.
        explicit ReadOnlyFolder (const juce::File& f) : folder (f) { ::chmod (folder.getFullPathName().toRawUTF8(), 0555); }
        // Sets 0755 whatever the mode was before, so that the folder's contents can be deleted
        // again afterwards.
        ~ReadOnlyFolder() { ::chmod (folder.getFullPathName().toRawUTF8(), 0755); }
        juce::File folder;
    };
}

TEST_F (PresetLibrary, RatingChangesOnlyTheRatingInTheDefaultText)
{
    const auto file = write ("Lead.fxcompstate",
                             "<Compressor Author=\"me\" Rating=\"2\" Category=\"Rock\"><Param ID=\"3\" Value=\"0.25\"/>"
                             "<Param ID=\"4\" Value=\"a long value that pushes the line well past sixty characters\"/>"
                             "</Compressor>");
    const auto before = juce::parseXML (file);

    ASSERT_TRUE (KSPresetRating::write (file, 4));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends CR LF";
    const auto after = juce::parseXML (text);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getIntAttribute ("Rating"), 4);
    // Putting the old number back leaves a tree that must equal the original, attribute order
    // included, since false means order is not ignored. The text check below then swaps 2 for 4 in
    // the printed tree; both have one digit, so the line wrapping stays the same.
    after->setAttribute ("Rating", 2);
    EXPECT_TRUE (after->isEquivalentTo (before.get(), false)) << "nothing but the rating changed";
    EXPECT_EQ (text, after->toString().replace ("Rating=\"2\"", "Rating=\"4\"")) << "the framework's default text";
    EXPECT_EQ (KSPresetRating::readStored (file), 4);
}

// Files already in the default text take the quick road (the root's start tag
// written again, the rest copied); every other file is parsed and rewritten.
// Either way the file ends as the full rewrite would leave it.
TEST_F (PresetLibrary, RatingQuickRoadGivesTheFullRewritesBytes)
{
    // Gives the text as the framework's writer lays it out. The input has to be well-formed,
    // because the parse result is used without a check.
    const auto canonical = [] (const char* xml) { return juce::parseXML (juce::String (xml))->toString(); };
    // With Rating 10 the pair grows to 61 bytes and the next attribute moves to a new line; back
    // at 9 it returns. The two wrap cases below cross that edge in both directions.
    const juce::String longAuthor (juce::String::repeatedString ("x", 39)); // " Author=..." + " Rating=\"9\"" = 60 bytes
    // quick is the answer expected from patchDefaultText. The false rows are valid XML that
    // differs from what the writer would print, except "text content", which is refused although
    // the writer made it. The decoy row has Rating inside a value, in XRating and in a child; only
    // the root's own attribute may become 0.
    const struct
    {
        const char* name;
        juce::String text;
        int rating;
        bool quick;
    } cases[] = {
        { "wrapped attributes and children",
          canonical ("<Compressor Author=\"me\" Rating=\"2\" Category=\"Rock\" Comment=\"long enough to wrap the line here\">"
                     "<Param ID=\"3\" Value=\"0.25\"/><Group><Param ID=\"4\"/></Group></Compressor>"),
          4, true },
        { "a longer number moves the wrap",
          canonical (("<Compressor Author=\"" + longAuthor + "\" Rating=\"9\" Category=\"Rock\" Type=\"Lead\"/>").toRawUTF8()),
          10, true },
        { "a shorter number takes the wrap back",
          canonical (("<Compressor Author=\"" + longAuthor + "\" Rating=\"10\" Category=\"Rock\" Type=\"Lead\"/>").toRawUTF8()),
          9, true },
        { "no rating yet", canonical ("<Compressor Author=\"me\"><Param ID=\"3\"/></Compressor>"), 3, true },
        { "rating inside other values and in a child",
          canonical ("<Compressor Author=\"Rating=&quot;1&quot;\" XRating=\"2\" Rating=\"1\"><Rating Rating=\"5\"/></Compressor>"),
          0, true },
        { "entities and characters beyond ASCII",
          canonical ("<Compressor Author=\"Zo&#235; &amp; &lt;co&gt;\" Rating=\"-3\" Tab=\"a&#9;b\"/>"), 2, true },
        { "line feeds only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Compressor Rating=\"1\">\n  <Param ID=\"3\"/>\n</Compressor>\n", 5, false },
        { "one line", "<Compressor Rating=\"1\"><Param ID=\"3\"/></Compressor>", 5, false },
        { "single quotes", canonical ("<Compressor Rating=\"1\"/>").replace ("\"1\"", "'1'"), 5, false },
        { "an entity the writer would not use", canonical ("<Compressor Author=\"a\" Rating=\"1\"/>").replace ("\"a\"", "\"&#97;\""), 5, false },
        { "a comment", canonical ("<Compressor Rating=\"1\"><Param ID=\"3\"/></Compressor>").replace ("<Param", "<!-- c -->\r\n  <Param"), 5, false },
        { "text content", canonical ("<Compressor Rating=\"1\"><Name>Lead</Name></Compressor>"), 5, false },
        { "a closing tag the writer would not make",
          canonical ("<Compressor Rating=\"1\"><Param ID=\"3\"/></Compressor>").replace ("</Compressor>", "</Compressor >"), 5, false },
        { "an empty pair", canonical ("<Compressor Rating=\"1\"><Param ID=\"3\"/></Compressor>").replace ("<Param ID=\"3\"/>", "<Param ID=\"3\"></Param>"), 5, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (juce::String ("Quick/") + c.name + ".fxcompstate");
        // Written as data because JUCE's text writing turns line feeds into CR LF by default,
        // which would undo the "line feeds only" case.
        ASSERT_TRUE (file.replaceWithData (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8())) << "bytes as they stand";
        auto expected = juce::parseXML (c.text);
        ASSERT_NE (expected, nullptr);
        // On a root without a rating this adds the attribute after the others, so the quick road
        // has to put it there too.
        expected->setAttribute ("Rating", c.rating);

        juce::MemoryBlock patched;
        // Works on a copy of the bytes and leaves the file alone, so write below still starts from
        // the original text.
        EXPECT_EQ (KSPresetRating::patchDefaultText (bytesOf (file), c.rating, patched), c.quick);
        ASSERT_TRUE (KSPresetRating::write (file, c.rating));
        EXPECT_EQ (file.loadFileAsString(), expected->toString());
    }
}

// Generated presets in the default text, with values of every length around
// the wrap and characters the writer escapes: the quick road takes each of
// them and gives the full rewrite's bytes for every rating.
TEST (PresetRating, QuickRoadMatchesTheFullRewriteOnGeneratedPresets)
{
    // The fixed seed gives the same documents on every run, so a failure can be repeated.
    juce::Random random (38039);
    const juce::String alphabet (juce::CharPointer_UTF8 ("abcXYZ019 .-_'&\"<>\t\xc3\xa9"));
    const auto value = [&] {
        juce::String v;
        // Lengths run from 0 to 29 characters, so empty values occur too.
        for (int n = random.nextInt (30); --n >= 0;)
            v += alphabet[random.nextInt (alphabet.length())];
        return v;
    };
    for (int doc = 0; doc < 200; ++doc)
    {
        juce::XmlElement root ("Compressor");
        // Decides where Rating stands among the other attributes. With 2 the order is A0, A1,
        // Rating, A2, A3; with 4 the loop below never reaches it and the root stays unrated.
        const int ratingAt = random.nextInt (5); // 4: none yet
        for (int a = 0; a < 4; ++a)
        {
            if (a == ratingAt)
                root.setAttribute ("Rating", random.nextInt ({ -20, 120 }));
            root.setAttribute ("A" + juce::String (a), value());
        }
        for (int c = random.nextInt (4); --c >= 0;)
        {
            auto* child = root.createNewChildElement ("Param");
            // A decoy: the child has the same attribute name, and its value must come through
            // unchanged.
            child->setAttribute ("Rating", value());
            if (random.nextBool())
                child->createNewChildElement ("Deep")->setAttribute ("V", value());
        }
        const auto text = root.toString();
        const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // Numbers of one to six characters, one of them negative, make the start tag both shorter
        // and longer than before.
        for (const int rating : { 0, 5, 10, -3, 123456 })
        {
            SCOPED_TRACE (text + " rated " + juce::String (rating));
            auto expected = juce::parseXML (text);
            ASSERT_NE (expected, nullptr);
            expected->setAttribute ("Rating", rating);
            juce::MemoryBlock patched;
            // Must succeed here, since there is no full rewrite to fall back on when the patch is
            // called directly.
            ASSERT_TRUE (KSPresetRating::patchDefaultText (bytes, rating, patched));
            EXPECT_EQ (patched.toString(), expected->toString());
        }
    }
}

// A rating written over a file the full rewrite took is written again to the
// same bytes: texts of carriage returns and CDATA sections, once written,
// read back as the texts they were.
TEST_F (PresetLibrary, RatingWrittenTwiceGivesTheSameBytes)
{
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        { "CdataWithReturns.fxcompstate",
          "<?Authorxml versra ?><a><![CDATA[<a><<\r<TA[<<<\r<Pa]]>>rmm</::::::::::::::/>\rrt>\r\n" },
        { "TextWithReturns.fxcompstate", "<a Rating=\"1\">one\rtwo\r\nthree</a>" },
        { "TextAndCdata.fxcompstate", "<a>x<![CDATA[\r]]>y</a>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (c.name, c.text);
        ASSERT_TRUE (KSPresetRating::write (file, 4));
        EXPECT_EQ (KSPresetRating::readStored (file), 4);
        // The reference is the file after the first write, not the source text, because that write
        // may change the layout.
        const auto first = file.loadFileAsString();
        ASSERT_TRUE (KSPresetRating::write (file, 4));
        EXPECT_EQ (file.loadFileAsString(), first);
    }
}

TEST_F (PresetLibrary, RatingRefusalsLeaveTheFileByteForByte)
{
    // "CutInDefaultText" starts just as the writer would, and only the closing root tag is absent.
    // A quick road that looked no further than the start tag would accept it and write a broken
    // file again.
    const struct
    {
        const char* name;
        const char* text;
    } refused[] = { { "Cut.fxcompstate", "<Compressor Rating=\"1\"" },
                    { "Unclosed.fxcompstate", "<Compressor Rating=\"1\"><Param ID=\"3\"/>" },
                    { "Empty.fxcompstate", "" },
                    { "Text.fxcompstate", "not xml at all" },
                    { "CutInDefaultText.fxcompstate",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Compressor Rating=\"1\">\r\n  <Param ID=\"3\"/>\r\n" },
                    // The framework's parser would loop for ever on it.
                    { "Instruction.fxcompstate", "<Compressor Rating=\"1\"><?p?>x</Compressor>" } };
    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.name);
        const auto file = write (r.name, r.text);
        const auto before = bytesOf (file);
        EXPECT_FALSE (KSPresetRating::write (file, 3));
        EXPECT_EQ (bytesOf (file), before);
    }
    EXPECT_FALSE (KSPresetRating::write (library.getChildFile ("Missing.fxcompstate"), 3));
    EXPECT_FALSE (library.getChildFile ("Missing.fxcompstate").exists()) << "a missing file is not created";

    // A folder that refuses the new file: the old one stays as it was. (A
    // superuser ignores folder rights; then only the refusals above are checked.)
    const auto kept = write ("Locked/Kept.fxcompstate", "<Compressor Rating=\"1\"/>");
    const auto before = bytesOf (kept);
    {
        ReadOnlyFolder locked (kept.getParentDirectory());
        // Creating a probe file shows whether the lock works for this user. If it fails, the write
        // must fail too; if it succeeds, the user is above folder rights and the check is skipped.
        const auto probe = kept.getParentDirectory().getChildFile ("probe");
        if (! probe.create().wasOk())
        {
            EXPECT_FALSE (KSPresetRating::write (kept, 5));
        }
        // Removes the probe in case it was created; otherwise there is nothing to delete.
        probe.deleteFile();
    }
    EXPECT_EQ (bytesOf (kept), before);
}

TEST_F (PresetLibrary, ManagerRecordsFollowAWrittenRating)
{
    const auto file = write ("Sub/Lead.fxcompstate", "<Compressor Rating=\"1\"/>");
    const auto manager = makeManager ("*.fxcompstate", 1);
    manager->setCurrentPreset (file.getFullPathName(), false);

    manager->setRecordRating (file.getFullPathName(), 5.0f);

    // The rating shows up in three places, the full list, the folder's list and the current
    // preset's info. The preset was made current beforehand so that the third can be checked.
    EXPECT_EQ (manager->getPresetList().front().rating, 5.0f);
    EXPECT_EQ (manager->getPresetsInFolder (file.getParentDirectory().getFullPathName()).front().rating, 5.0f);
    EXPECT_EQ (manager->getCurrentPresetInfo().rating, 5.0f);
}

TEST_F (PresetLibrary, SavingOverAnEffectPresetKeepsItsRating)
{
    const auto old = write ("Old.fxcompstate", "<FX Author=\"mine\" Rating=\"4\"/>");
    const auto manager = makeManager ("*.fxcompstate", 1);
    const auto fresh = library.getChildFile ("Fresh.fxcompstate");

    ASSERT_TRUE (manager->saveFxPreset (old.getFullPathName(), "Tess", 2));
    ASSERT_TRUE (manager->saveFxPreset (fresh.getFullPathName(), "Tess", 2));

    // The rating comes over from the file being replaced, while a preset saved to a new path reads
    // as 0.
    EXPECT_EQ (KSPresetRating::readStored (old), 4);
    EXPECT_EQ (KSPresetRating::readStored (fresh), 0);
    // The new author proves that the old file really was written again, so its rating of 4 is not
    // there just because the save did nothing.
    EXPECT_EQ (juce::parseXML (old)->getStringAttribute ("Author"), "Tess");
}
