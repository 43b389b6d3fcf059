#include "tests/presets/PresetLibraryFixture.h"

#include "presets/KSPresetRating.h"

#include <sys/stat.h>

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Makes a folder unwritable while it lives, so a rename into it fails.
    struct ReadOnlyFolder
    {
        explicit ReadOnlyFolder (const juce::File& f) : folder (f) { ::chmod (folder.getFullPathName().toRawUTF8(), 0555); }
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
    after->setAttribute ("Rating", 2);
    EXPECT_TRUE (after->isEquivalentTo (before.get(), false)) << "nothing but the rating changed";
    EXPECT_EQ (text, after->toString().replace ("Rating=\"2\"", "Rating=\"4\"")) << "the framework's default text";
    EXPECT_EQ (KSPresetRating::readStored (file), 4);
}

TEST_F (PresetLibrary, RatingRefusalsLeaveTheFileByteForByte)
{
    const struct
    {
        const char* name;
        const char* text;
    } refused[] = { { "Cut.fxcompstate", "<Compressor Rating=\"1\"" },
                    { "Unclosed.fxcompstate", "<Compressor Rating=\"1\"><Param ID=\"3\"/>" },
                    { "Empty.fxcompstate", "" },
                    { "Text.fxcompstate", "not xml at all" },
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
        const auto probe = kept.getParentDirectory().getChildFile ("probe");
        if (! probe.create().wasOk())
            EXPECT_FALSE (KSPresetRating::write (kept, 5));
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

    EXPECT_EQ (KSPresetRating::readStored (old), 4);
    EXPECT_EQ (KSPresetRating::readStored (fresh), 0);
    EXPECT_EQ (juce::parseXML (old)->getStringAttribute ("Author"), "Tess");
}
