/*
 * Checks the product catalogue, the host's pictures, its text order, and how a plug-in folder
 * setting becomes a grouped list of plug-ins. The scan tests share ScanFixture, which redirects
 * the process-wide host services to a temporary home, creates the manager in make() and counts its
 * change messages. A stored folder has to be written before make(), because the manager settles
 * its folder while it is constructed. Scans run on another thread, so a test pumps the message
 * loop until the manager is idle before it reads the lists.
 */
#include "base/KSConfigStore.h"
#include "host/KSHostServices.h"
#include "host/KSPluginManager.h"
#include "host/ProductCatalogue.h"
#include "tests/host/PluginFolders.h"
#include "tests/support/BuildTree.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <KSHostPictures.h>

using PluginFolders::Kind;
using PluginFolders::writePlugin;

TEST (ProductCatalogue, ThirtySevenRowsInHostTextOrderWithOneFreeProduct)
{
    const auto& catalogue = plenova::productCatalogue();
    ASSERT_EQ (catalogue.size(), 37u);
    int free = 0, sameName = 0;
    juce::String previous;
    for (const auto& [key, p] : catalogue)
    {
        // The comparison is strict, so a repeated key fails as well as a misplaced one. The first
        // key passes because nothing precedes it.
        EXPECT_TRUE (previous.isEmpty() || previous.compare (key) < 0) << key;
        previous = key;
        EXPECT_TRUE (p.code.isNotEmpty() && p.code.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) << key;
        EXPECT_TRUE (p.subtitle.endsWith (" " + p.shortName)) << key;
        EXPECT_TRUE (p.productPage.endsWith ("?id=" + juce::String (p.productPageId))) << key;
        EXPECT_TRUE (juce::URL (p.productPage).getDomain().endsWith ("example.com")) << key;
        bool prefixed = false;
        for (const auto& prefix : plenova::pluginNamePrefixes())
            prefixed = prefixed || key.startsWith (prefix);
        EXPECT_TRUE (prefixed) << key;
        EXPECT_TRUE (p.category >= 0 && p.category <= 8) << key;
        // Category 8 marks the free product, whose key is its bare code. In the other categories
        // the key is the product name or the beginning of it.
        if (p.category == 8)
        {
            ++free;
            EXPECT_EQ (key, p.code);
        }
        else
        {
            sameName += p.productName == key ? 1 : 0;
            EXPECT_TRUE (p.productName.startsWith (key)) << key;
        }
        // Data that cannot be decoded gives a null image of width 0, so the two size checks also
        // prove that the thumbnail is readable.
        const auto image = juce::ImageFileFormat::loadFrom (p.thumbnailData, (size_t) p.thumbnailSize);
        EXPECT_EQ (image.getWidth(), 258) << key;
        EXPECT_EQ (image.getHeight(), 516) << key;
    }
    EXPECT_EQ (free, 1);
    // Of the 37 rows one is free, which leaves 36. In 21 of them the product name equals the key,
    // and in the other 15 it carries on after it.
    EXPECT_EQ (sameName, 21);
    EXPECT_EQ (plenova::freeProductKey(), "KLFREE");
    EXPECT_EQ (plenova::findProductByName ("ZUNO3").category, 1);
    EXPECT_EQ (plenova::getProductCategoryName (plenova::findProductByName ("ZUNO3").category), "Electric Guitar");

    // Exact keys only; the empty and the default records.
    EXPECT_EQ (&plenova::findProductByName ("zuno3"), &plenova::emptyProduct());
    EXPECT_EQ (&plenova::findProductByName ("Kelvane Starter Guitar"), &plenova::emptyProduct());
    EXPECT_EQ (plenova::emptyProduct().thumbnailData, nullptr);
    // Category 9 lies outside the 0 to 8 allowed for catalogue rows. The scan tests below expect
    // plug-ins without a catalogue row under this number.
    EXPECT_EQ (plenova::defaultProduct().category, 9);
    EXPECT_EQ (plenova::defaultProduct().thumbnailSize, 9016);
    const auto fallback = juce::ImageFileFormat::loadFrom (plenova::defaultProduct().thumbnailData, 9016);
    EXPECT_EQ (fallback.getBounds(), juce::Rectangle<int> (0, 0, 258, 516));
    EXPECT_EQ (plenova::getProductCategoryName (9), "unknown type");
    EXPECT_EQ (plenova::getProductCategoryName (-1), "unknown type");
}

TEST (HostPictures, PicturesOfAStatedSizeHaveExactlyThatSize)
{
    EXPECT_EQ (KSHostPictures::thumb_default_pngSize, 9016);
    EXPECT_EQ (KSHostPictures::info_icon_pngSize, 543);
    EXPECT_EQ (KSHostPictures::path_button_pngSize, 1370);
    EXPECT_EQ (KSHostPictures::midi_check_pngSize, 267);
    // Byte size and expected pixel size of each picture. A wrong byte count or damaged data would
    // decode to a null image with empty bounds and fail the comparison.
    const struct
    {
        const char* data;
        int size, w, h;
    } pictures[] { { KSHostPictures::info_icon_png, 543, 32, 32 },
                   { KSHostPictures::path_button_png, 1370, 1000, 200 },
                   { KSHostPictures::midi_check_png, 267, 28, 56 } };
    for (const auto& p : pictures)
        EXPECT_EQ (juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size).getBounds(), juce::Rectangle<int> (0, 0, p.w, p.h));
}

// Capitals have lower code points than small letters, so "B" (66) comes before "a" (97). "Ab"
// precedes "Abc" because a text that ends first sorts first.
TEST (HostTextOrder, CodePointsCaseSensitivePrefixFirst)
{
    juce::StringArray names { "a", "B", "Abc", "Ab" };
    std::vector<juce::String> sorted (names.begin(), names.end());
    std::stable_sort (sorted.begin(), sorted.end(), plenova::HostTextLess());
    EXPECT_EQ (juce::StringArray (sorted.data(), (int) sorted.size()), juce::StringArray ({ "Ab", "Abc", "B", "a" }));
}

TEST (PluginScan, FolderTextsSplitAtSemicolonsOutsideQuotes)
{
    using plenova::KSPluginManager;
    EXPECT_EQ (KSPluginManager::splitFolders ("/a"), juce::StringArray ("/a"));
    // Pieces are trimmed and blank ones dropped: this text has four pieces, of which only "/a" and
    // "/b" have content.
    EXPECT_EQ (KSPluginManager::splitFolders (" /a ; /b ;; "), juce::StringArray ("/a", "/b"));
    // The quotes protect the semicolon and are themselves removed from the result.
    EXPECT_EQ (KSPluginManager::splitFolders ("\"/with;semicolon\";/c"), juce::StringArray ("/with;semicolon", "/c"));
    EXPECT_TRUE (KSPluginManager::splitFolders ("").isEmpty());
    EXPECT_TRUE (KSPluginManager::splitFolders (" ; ").isEmpty());
}

namespace
{
    // A manager in a fresh HOME whose scans the test waits for.
    struct ScanFixture
    {
        ScanFixture()
        {
            // The home member is already built when this body runs. The options are worked out on
            // each call, so the folder is looked up when settings are opened and not when the hook
            // is installed.
            plenova::hostServices().applicationSettingsOptions = [] {
                juce::PropertiesFile::Options o;
                o.applicationName = "Kelvane Sound Host";
                o.filenameSuffix = "settings";
                o.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                   .getChildFile ("Kelvane Sound")
                                   .getFullPathName();
                o.storageFormat = juce::PropertiesFile::storeAsXML;
                return o;
            };
        }
        ~ScanFixture()
        {
            manager.reset();
            // The services are one object for the whole test program, so a hook left in place
            // would reach the next test.
            plenova::hostServices() = plenova::KSHostServices::makeDefault();
        }

        plenova::KSPluginManager& make()
        {
            manager = std::make_unique<plenova::KSPluginManager>();
            watcher = std::make_unique<Watcher> (*manager);
            return *manager;
        }

        // Pumping lets change messages arrive while the test waits. The result is false if a scan
        // is still running after 30 seconds.
        bool waitForScans() { return KSGuiHarness::pumpUntil ([this] { return ! manager->isScanning(); }, 30000); }

        // Counts deliveries, not sends: a ChangeBroadcaster merges messages sent before the
        // pending one has been delivered.
        struct Watcher : juce::ChangeListener
        {
            explicit Watcher (plenova::KSPluginManager& m) : manager (m) { manager.addChangeListener (this); }
            ~Watcher() override { manager.removeChangeListener (this); }
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
            plenova::KSPluginManager& manager;
            int messages = 0;
        };

        // Declared first so that JUCE is running before the other members exist and shuts down
        // after they are gone, as members are destroyed in reverse order.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<plenova::KSPluginManager> manager;
        std::unique_ptr<Watcher> watcher;
    };

    // The file that holds PluginsPath, for tests that compare its raw text or delete it.
    juce::File configsFile() { return KSConfigStore::getSettingsFile ("info", "Plenova"); }

    // Flattens the groups into one text, such as "1:ZUNO3 9:Bass,Bass", so a single comparison
    // covers categories, names and their order. No groups give an empty text.
    juce::String namesAndGroups (const plenova::KSPluginManager& m)
    {
        juce::StringArray parts;
        for (const auto& group : m.installedGroups)
        {
            juce::StringArray names;
            for (const auto& d : group.plugins)
                names.add (d.name);
            parts.add (juce::String (group.category) + ":" + names.joinIntoString (","));
        }
        return parts.joinIntoString (" ");
    }

    struct ScanCase
    {
        const char* what;
        // Makes the folders under the home and answers the folder text.
        std::function<juce::String (const juce::File& home)> layout;
        const char* expected; // "category:name,name category:..."
    };

    // Fifteen entries, of which the scan should list six. A name with a catalogue key keeps that
    // key and its category, while "Kelvane Bass" has none and appears as "Bass" in category 9.
    juce::String oneFolderOfEverything (const juce::File& home)
    {
        const auto f = home.getChildFile ("plugins");
        writePlugin (f.getChildFile ("Kelvane Bass.so"), Kind::maker);
        writePlugin (f.getChildFile ("KAFolk.so"), Kind::maker);
        writePlugin (f.getChildFile ("KLFREE.so"), Kind::none);       // the free product needs no section
        writePlugin (f.getChildFile ("Kelvane Plain.so"), Kind::none);
        writePlugin (f.getChildFile ("Kelvane Broken.so"), Kind::broken);
        writePlugin (f.getChildFile ("Kelvane Other.so"), Kind::stranger);
        // This file and the next differ only in the case of the x. The lower-case one is left out
        // and the other is listed as "X86 Synth".
        writePlugin (f.getChildFile ("Kelvane x86 Synth.so"), Kind::maker);
        writePlugin (f.getChildFile ("Kelvane X86 Synth.so"), Kind::maker);
        // The file extension is matched without regard to case, so this one is listed, unlike the
        // key in the next line.
        writePlugin (f.getChildFile ("KEHollow.SO"), Kind::maker);
        writePlugin (f.getChildFile ("KAfolk.so"), Kind::maker);         // a key only in other letter case
        writePlugin (f.getChildFile ("Stranger.so"), Kind::maker);       // no maker prefix
        writePlugin (f.getChildFile ("Kelvane Notes.txt"), Kind::maker); // not a plug-in file
        // Expected to be missing from the result, since a scan does not descend into subfolders.
        writePlugin (f.getChildFile ("sub/Kelvane Deep.so"), Kind::maker);
        // A directory with a plug-in's name, which must not be taken for a plug-in file.
        f.getChildFile ("Kelvane Folder.so").createDirectory();
        // Its constructor would write a marker into HOME; the scan never loads it.
        builtProbeDir().getChildFile ("Kelvane Marker.so").copyFileTo (f.getChildFile ("Kelvane Marker.so"));
        return f.getFullPathName();
    }
}

class PluginScanTable : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P (PluginScanTable, ListsGroupsAndOneChangeMessage)
{
    ScanFixture fixture;
    auto& manager = fixture.make();
    ASSERT_TRUE (fixture.waitForScans());
    EXPECT_EQ (fixture.watcher->messages, 0); // nothing scans until asked

    const auto text = GetParam().layout (fixture.home.folder());
    // Setting the folder that is already in use starts no scan, so the default-folder case has to
    // ask for one. Otherwise the count below would stay at 0.
    if (text == manager.pluginsPath)
        manager.rescanInBackground();
    else
        manager.setPluginsPath (text);
    ASSERT_TRUE (fixture.waitForScans());
    // One message is due even when the scan finds nothing, as in the cases with an empty expected
    // text.
    EXPECT_EQ (fixture.watcher->messages, 1);
    EXPECT_EQ (namesAndGroups (manager), juce::String (GetParam().expected));

    // The lists agree with each other.
    ASSERT_EQ ((size_t) manager.pluginFiles.size(), manager.installedPlugins.size());
    // Counts on across the groups while k restarts in each, because the flat lists hold the
    // plug-ins in group order. For "1:ZUNO3 9:Bass,Bass" entry 0 is ZUNO3 and entries 1 and 2 are
    // the two Bass files.
    size_t i = 0;
    for (const auto& group : manager.installedGroups)
    {
        ASSERT_EQ (group.plugins.size(), group.products.size());
        for (size_t k = 0; k < group.plugins.size(); ++k, ++i)
        {
            EXPECT_EQ (manager.installedPlugins[i].fileOrIdentifier, group.plugins[k].fileOrIdentifier);
            EXPECT_EQ (manager.pluginFiles[(int) i], group.plugins[k].fileOrIdentifier);
            EXPECT_EQ (group.products[k].category, group.category);
        }
    }
    EXPECT_FALSE (fixture.home.folder().getChildFile ("Kelvane Marker was loaded").exists());
}

INSTANTIATE_TEST_SUITE_P (
    Layouts, PluginScanTable,
    ::testing::Values (
        ScanCase { "one folder of every kind", oneFolderOfEverything, "0:KAFolk 1:KEHollow 8:KLFREE 9:Bass,Marker,X86 Synth" },
        ScanCase { "a list of folders, the same name in both",
                   [] (const juce::File& home) {
                       writePlugin (home.getChildFile ("a/Kelvane Bass.so"), Kind::maker);
                       writePlugin (home.getChildFile ("b/Kelvane Bass.so"), Kind::maker);
                       writePlugin (home.getChildFile ("b/ZUNO3.so"), Kind::maker);
                       // Both Bass files are expected in the list: equal names in different
                       // folders are not merged.
                       return home.getChildFile ("a").getFullPathName() + ";" + home.getChildFile ("b").getFullPathName();
                   },
                   "1:ZUNO3 9:Bass,Bass" },
        ScanCase { "a quoted folder with a semicolon in its name",
                   [] (const juce::File& home) {
                       writePlugin (home.getChildFile ("x;y/KMRiff.so"), Kind::maker);
                       return "\"" + home.getChildFile ("x;y").getFullPathName() + "\"";
                   },
                   "2:KMRiff" },
        ScanCase { "the unquoted folder with a semicolon is two folders",
                   [] (const juce::File& home) {
                       writePlugin (home.getChildFile ("x;y/KMRiff.so"), Kind::maker);
                       // Without quotes the text splits into a path ending in "/x" and the
                       // relative text "y". Neither names the folder just made, so nothing is
                       // found.
                       return home.getChildFile ("x;y").getFullPathName();
                   },
                   "" },
        ScanCase { "an empty folder text", [] (const juce::File&) { return juce::String(); }, "" },
        ScanCase { "a missing folder",
                   [] (const juce::File& home) { return home.getChildFile ("nowhere").getFullPathName(); }, "" },
        ScanCase { "the default folder, ~/.vst",
                   [] (const juce::File& home) {
                       writePlugin (home.getChildFile (".vst/KLPedal.so"), Kind::maker);
                       // This equals the folder a fresh manager starts with, so the test goes
                       // through rescanInBackground().
                       return home.getChildFile (".vst").getFullPathName();
                   },
                   "7:KLPedal" }),
    [] (const auto& info) {
        // Test names may hold only letters, digits and underscores, so everything but letters is
        // dropped: "a missing folder" becomes "amissingfolder". The descriptions must still differ
        // after that.
        return juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
    });

namespace
{
    struct StartCase
    {
        const char* what;
        // The stored text (none: no Configs file); "@" stands for a folder that exists.
        const char* stored;
        // True if the manager should start with the stored text, false if it should fall back to
        // .vst in the home folder.
        bool kept;
    };
}

class PluginFolderStartRule : public ::testing::TestWithParam<StartCase>
{
};

TEST_P (PluginFolderStartRule, AStoredFolderIsKeptOnlyWhenItIsAnAbsoluteExistingFolder)
{
    ScanFixture fixture;
    const auto good = fixture.home.folder().getChildFile ("good");
    good.createDirectory();
    const auto& c = GetParam();
    juce::String stored;
    if (c.stored != nullptr)
    {
        // "@;@" turns into the same existing folder twice. It is still refused, because the start
        // rule takes one folder and not a list.
        stored = juce::String (c.stored).replace ("@", good.getFullPathName());
        ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "Plenova", "PluginsPath", stored));
    }
    // Read before the manager exists, since its constructor may write the file.
    const auto before = configsFile().loadFileAsString();
    auto& manager = fixture.make();
    const auto fallback = fixture.home.folder().getChildFile (".vst").getFullPathName();
    EXPECT_EQ (manager.pluginsPath, c.kept ? stored : fallback);
    // With no file present the constructor stores the fallback folder. The whole text is compared,
    // so an additional value or a change of layout fails too.
    if (c.stored == nullptr)
        EXPECT_EQ (configsFile().loadFileAsString(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES><VALUE name=\"PluginsPath\" val=\"" + fallback
                       + "\"/></PROPERTIES>");
    else
        EXPECT_EQ (configsFile().loadFileAsString(), before); // an existing file is never rewritten at start
}

// The refused texts fail in different ways: "plugins" is relative, while "@/gone" becomes an
// absolute path to a folder that was not made.
INSTANTIATE_TEST_SUITE_P (Stored, PluginFolderStartRule,
                          ::testing::Values (StartCase { "none", nullptr, false }, StartCase { "relative", "plugins", false },
                                             StartCase { "list", "@;@", false }, StartCase { "missing", "@/gone", false },
                                             StartCase { "stored miss text", "KeyNotFound", false },
                                             StartCase { "good", "@", true }),
                          [] (const auto& info) { return juce::String (info.param.what).removeCharacters (" ").toStdString(); });

TEST (PluginFolderSetting, AChosenFolderIsStoredAndScannedAndTheSameOneDoesNothing)
{
    ScanFixture fixture;
    auto& manager = fixture.make();
    const auto folder = fixture.home.folder().getChildFile ("chosen");
    writePlugin (folder.getChildFile ("KGOud.so"), Kind::maker);
    manager.setPluginsPath (folder.getFullPathName());
    ASSERT_TRUE (fixture.waitForScans());
    EXPECT_EQ (namesAndGroups (manager), "6:KGOud");
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Plenova", "PluginsPath"), folder.getFullPathName());

    // Taken after the first scan has ended, so an equal count later proves that choosing the same
    // folder started nothing.
    const int scans = manager.getScansStarted();
    manager.setPluginsPath (folder.getFullPathName());
    ASSERT_TRUE (fixture.waitForScans());
    EXPECT_EQ (manager.getScansStarted(), scans);
    EXPECT_EQ (fixture.watcher->messages, 1);

    // The Configs file deleted: the next choice writes it again.
    ASSERT_TRUE (configsFile().deleteFile());
    // A different folder is needed here, because the current one would be ignored. The value is
    // read back without waiting, so it has to be stored within the call and not when the scan
    // ends.
    manager.setPluginsPath (fixture.home.folder().getFullPathName());
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Plenova", "PluginsPath"), fixture.home.folder().getFullPathName());
}

TEST (PluginFolderSetting, MakingFoldersStopsWhereNothingCanBeMade)
{
    ScanFixture fixture;
    using plenova::KSPluginManager;
    EXPECT_TRUE (KSPluginManager::ensureDirectoryExists (fixture.home.folder().getChildFile ("a/b/c")));
    EXPECT_TRUE (fixture.home.folder().getChildFile ("a/b/c").isDirectory());
    // A default File has no path, so there is nothing to make and the answer is false.
    EXPECT_FALSE (KSPluginManager::ensureDirectoryExists (juce::File()));
    const auto file = fixture.home.folder().getChildFile ("plain.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // plain.txt is a file, so no folder can be made below it. The call must give up with false
    // rather than keep trying parents.
    EXPECT_FALSE (KSPluginManager::ensureDirectoryExists (file.getChildFile ("under/a/file")));
}

TEST (PluginScanThread, RequestsDuringAScanQueueExactlyOneMore)
{
    ScanFixture fixture;
    auto& manager = fixture.make();
    juce::WaitableEvent release;
    // Atomic because the hook runs on the scan thread while the test reads the value from the
    // message thread.
    std::atomic<int> held { 0 };
    // Only the first scan blocks, as held is 0 just once. The wait is limited so that a failing
    // test cannot hang for good.
    manager.onScanStarted = [&] {
        if (held++ == 0)
            release.wait (30000);
    };
    manager.rescanInBackground();
    // The first scan must be inside the hook before more are requested, or the requests would not
    // fall into a running scan.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return held.load() == 1; }, 30000));
    for (int i = 0; i < 5; ++i)
        manager.rescanInBackground();
    release.signal();
    ASSERT_TRUE (fixture.waitForScans());
    // The held scan plus one for all five requests together.
    EXPECT_EQ (manager.getScansStarted(), 2);
    EXPECT_GE (fixture.watcher->messages, 1);
    // Two scans can still give a single delivery if their messages were merged.
    EXPECT_LE (fixture.watcher->messages, 2);
}

TEST (PluginScanThread, AManagerDestroyedMidScanStopsItsScan)
{
    ScanFixture fixture;
    const auto folder = fixture.home.folder().getChildFile ("many");
    // Enough files that the scan is likely to be still busy when the manager is destroyed.
    for (int i = 0; i < 1500; ++i)
        writePlugin (folder.getChildFile ("Kelvane Synth " + juce::String (i) + ".so"), Kind::maker);
    // Stored before make() so that the manager starts with this folder and the hook is in place
    // before the only scan begins.
    KSConfigStore::writeConfigValue ("info", "Plenova", "PluginsPath", folder.getFullPathName());
    auto& manager = fixture.make();
    std::atomic<bool> started { false };
    manager.onScanStarted = [&] { started = true; };
    manager.rescanInBackground();
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return started.load(); }, 30000));
    // The watcher's destructor unregisters from the manager, so it goes while the manager still
    // exists.
    fixture.watcher.reset();
    fixture.manager.reset(); // waits for the scan, which stops between files
    // Getting here without a hang or a crash is the result. How many files were scanned depends on
    // timing and is not checked.
    SUCCEED();
}

TEST (PluginScanThread, AThreadThatCannotStartLeavesTheListsEmptyAndTheHostRunning)
{
    ScanFixture fixture;
    // Stands in for a system that refuses a new thread: the thread is never started and the caller
    // is told so.
    plenova::hostServices().startThread = [] (juce::Thread&) { return false; };
    auto& manager = fixture.make();
    manager.rescanInBackground();
    EXPECT_FALSE (manager.lastScanStarted());
    // The busy state must be cleared after a failed start, or later waits would run into their
    // timeout.
    EXPECT_FALSE (manager.isScanning());
    EXPECT_TRUE (manager.installedPlugins.empty());
    EXPECT_EQ (manager.getScansStarted(), 0);
}
