/*
 * Checks the settings store and the filling of a plug-in description against real files. The store
 * tests run under a TemporaryHome, write through a KSPropertyV3 and read back through the same
 * object or a fresh one. The description tests have ElfFixtures write a file into a unique
 * temporary folder, run createPluginDescription on it and compare the fields.
 */
#include "base/KSConfigStore.h"
#include "host/KSPluginDescriptions.h"
#include "host/KSProperty.h"
#include "tests/host/ElfFixtures.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

TEST (HostSettings, MissesReadAsTheirTextsAndAWriteAfterDeletionRecreatesTheFile)
{
    TemporaryHome home;
    plenova::KSPropertyV3 store;
    // read() answers a miss with a text that tells its kind: no file here, no such key once the
    // file exists. find() gives an empty optional instead.
    EXPECT_EQ (store.read ("info", "Plenova", "PluginsPath").toString(), "FileNotFound");
    EXPECT_FALSE (store.find ("info", "Plenova", "PluginsPath").has_value());

    store.write ("info", "Plenova", "PluginsPath", "/music/plugins");
    const auto file = KSConfigStore::getSettingsFile ("info", "Plenova");
    EXPECT_TRUE (file.getFullPathName().endsWith ("Kelvane Sound/Plenova/Configs/Plenova_info.xml"));
    EXPECT_EQ (store.read ("info", "Plenova", "PluginsPath").toString(), "/music/plugins");
    EXPECT_EQ (store.read ("info", "Plenova", "Other").toString(), "KeyNotFound");

    ASSERT_TRUE (file.deleteFile());
    // Both calls use new KSPropertyV3 objects, so nothing held in `store` can answer for the
    // deleted file.
    plenova::KSPropertyV3().write ("info", "Plenova", "PluginsPath", "/again");
    EXPECT_EQ (plenova::KSPropertyV3().read ("info", "Plenova", "PluginsPath").toString(), "/again");
}

TEST (HostSettings, AStoredMissTextIsToldFromAMissingKey)
{
    TemporaryHome home;
    plenova::KSPropertyV3 store;
    // The stored value equals the text read() uses for a missing key, so read() alone cannot tell
    // the two apart; find() can.
    store.write ("info", "Plenova", "Odd", "KeyNotFound");
    EXPECT_EQ (store.read ("info", "Plenova", "Odd").toString(), "KeyNotFound");
    ASSERT_TRUE (store.find ("info", "Plenova", "Odd").has_value());
    EXPECT_EQ (*store.find ("info", "Plenova", "Odd"), "KeyNotFound");
    EXPECT_FALSE (store.find ("info", "Plenova", "Missing").has_value());
}

namespace
{
    struct DescriptionCase
    {
        const char* fileName;
        bool withInfo;
        const char* copyright;
        const char* manufacturer;
        const char* version;
    };
}

class PluginDescriptionTest : public ::testing::TestWithParam<DescriptionCase>
{
};

TEST_P (PluginDescriptionTest, NameVersionAndMakerComeFromTheFileAlone)
{
    const auto c = GetParam();
    const auto folder = makeUniqueTempFolder ("descriptions");
    const auto file = folder.getChildFile (c.fileName);
    ElfFixtures::Options o;
    o.withInfo = c.withInfo;
    o.content = juce::String ("KSFI 1\nFileVersion=") + c.version + "\nCopyright=" + c.copyright + "\n";
    ASSERT_TRUE (ElfFixtures::write (file, ElfFixtures::make (o).bytes));

    juce::PluginDescription d;
    plenova::createPluginDescription (file, d, "KLFREE");
    EXPECT_EQ (d.fileOrIdentifier, file.getFullPathName());
    EXPECT_EQ (d.pluginFormatName, "VST");
    EXPECT_EQ (d.category, "Synth");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.name, file.getFileNameWithoutExtension());
    EXPECT_EQ (d.manufacturerName, juce::String (c.manufacturer));
    // Without file information the version has to stay empty.
    EXPECT_EQ (d.version, c.withInfo ? juce::String (c.version) : juce::String());
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (
    Files, PluginDescriptionTest,
    ::testing::Values (DescriptionCase { "Kelvane Bass.so", true, "Copyright (C) 2026 Kelvane Sound", "Kelvane Sound", "4.0.1" },
                       DescriptionCase { "KLStrings.so", true, "Made by Kelvane Sound and friends", "Kelvane Sound", "" },
                       DescriptionCase { "KLOther.so", true, "Copyright (C) 2026 KELVANE SOUND", "", "1.0" },
                       DescriptionCase { "KLNone.so", false, "", "", "" },
                       // The free product passes without any file information.
                       DescriptionCase { "KLFREE.so", false, "", "Kelvane Sound", "" }));

TEST (PluginDescription, AMissingFileKeepsPathAndAnEmptyNameAndTimesKeepTheirMilliseconds)
{
    const auto folder = makeUniqueTempFolder ("descriptions");
    juce::PluginDescription d;
    // The folder exists but this file was never written, so only the path can be filled in.
    plenova::createPluginDescription (folder.getChildFile ("Kelvane Gone.so"), d, "KLFREE");
    EXPECT_TRUE (d.name.isEmpty());
    EXPECT_TRUE (d.manufacturerName.isEmpty());
    EXPECT_EQ (d.lastFileModTime.toMilliseconds(), 0);

    const auto file = folder.getChildFile ("Kelvane Old.so");
    ASSERT_TRUE (ElfFixtures::write (file, ElfFixtures::make().bytes));
    // The second entry is the modification time: 0 s plus 500,000,000 ns is 500 ms, which would
    // read as 0 if only whole seconds were kept.
    const struct timespec times[2] = { { 0, 500000000 }, { 0, 500000000 } };
    ASSERT_EQ (utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    plenova::createPluginDescription (file, d, "KLFREE");
    EXPECT_EQ (d.lastFileModTime.toMilliseconds(), 500);
    folder.deleteRecursively();
}
