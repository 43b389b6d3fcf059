/*
 * Checks how a preset manager scans a folder, orders and finds what it lists, steps through it,
 * reads metadata and remembers its directory. The fixture supplies the library folder, helpers
 * that write files and make managers, and a target that records load calls and answers as it is
 * told. Where a test is about the list, its files are written before the manager is made, so that
 * the scan meets them.
 */
#include "tests/presets/PresetLibraryFixture.h"

#include "base/LocalAppInfo.h"

namespace
{
    using Manager = std::unique_ptr<KSPresetManager>;
}

TEST_F (PresetLibrary, ScanListsMatchingFilesDepthFirstAndFindsEveryOne)
{
    write ("b.griff");
    write ("A.briff");
    write ("notes.txt");
    write ("Old.riff");
    write ("Rock/one.griff");
    write ("Rock 2/two.griff");
    write ("Rock/Sub/three.GRIFF");
    write ("Rock/Sub/ignored.chords");
    const Manager manager = makeManager ("*.griff;*.briff", 9);

    // Sorting by full path would not give this order: a space sorts before a slash, so "Rock
    // 2/two" would come ahead of "Rock/one". Old.riff matches neither pattern, while three.GRIFF
    // does, since case is ignored.
    EXPECT_EQ (namesOf (manager->getPresetList()).joinIntoString (" "), "A b one three two")
        << "root files by name, then each folder's files before its sub-folders";
    // Looks each listed path up again. The list is not in plain path order, so a lookup that
    // searched as if it were could miss an entry.
    const auto& list = manager->getPresetList();
    for (size_t i = 0; i < list.size(); ++i)
    {
        manager->setCurrentPreset (list[i].path, false);
        EXPECT_EQ (manager->getCurrentIndex(), (int) i) << list[i].path;
    }

    const auto sub = library.getChildFile ("Rock").getChildFile ("Sub").getFullPathName();
    ASSERT_NE (manager->findFolderNode (sub), nullptr);
    EXPECT_EQ (manager->findFolderNode (sub)->name, "Sub");
    EXPECT_EQ (manager->findFolderNode (sub)->parent->name, "Rock");
    EXPECT_EQ (namesOf (manager->getPresetsInFolder (library.getFullPathName())).joinIntoString (" "), "A b");
    EXPECT_EQ (manager->getRelativePath (sub), "Rock/Sub");
}

// Needs a file system that keeps Lead and lead apart; elsewhere the second write would land on the
// first file and the count of three would fail.
TEST_F (PresetLibrary, NamesEqualButForCaseAreBothListedInListingOrderAndFound)
{
    write ("Lead.zunostate");
    write ("lead.zunostate");
    write ("Alpha.zunostate");
    const Manager manager = makeManager ("*.zunostate", 0);

    // The two names tie when case is ignored, so their expected order is taken from the directory
    // at run time instead of being fixed here.
    juce::StringArray listingOrder;
    for (const auto& f : library.findChildFiles (juce::File::findFiles, false, "*lead*"))
        listingOrder.add (f.getFullPathName());

    const auto& list = manager->getPresetList();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Alpha");
    EXPECT_EQ (list[1].path, listingOrder[0]);
    EXPECT_EQ (list[2].path, listingOrder[1]);
    manager->setCurrentPreset (library.getChildFile ("lead.zunostate").getFullPathName(), false);
    EXPECT_EQ (manager->getCurrentPreset().path, library.getChildFile ("lead.zunostate").getFullPathName());
    // LEAD differs in case from both files. A lookup that folded case could pick either of them;
    // here the current preset stays where it was.
    manager->setCurrentPreset (library.getChildFile ("LEAD.zunostate").getFullPathName(), false);
    EXPECT_EQ (manager->getCurrentPreset().path, library.getChildFile ("lead.zunostate").getFullPathName())
        << "a path that names no file changes nothing";
}

TEST_F (PresetLibrary, ALinkLoopEnds)
{
    write ("Loop/inside.zunostate");
    const auto link = library.getChildFile ("Loop").getChildFile ("back");
    // The link sits inside Loop and points at the library root, so Loop/back/Loop/back could be
    // followed without end. The file is expected once, not once for each turn.
    ASSERT_TRUE (library.createSymbolicLink (link, true));
    const Manager manager = makeManager ("*.zunostate", 0);
    EXPECT_EQ (namesOf (manager->getPresetList()).joinIntoString (" "), "inside");
}

TEST_F (PresetLibrary, PathsOutsideTheLibraryHaveNoNodeNoListAndNoMessage)
{
    write ("In.zunostate");
    const Manager manager = makeManager ("*.zunostate", 0);
    MessageLog log (*manager);
    const auto outside = home.folder().getChildFile ("Elsewhere");
    const auto sibling = home.folder().getChildFile ("Library 2");
    outside.createDirectory();
    const auto stray = outside.getChildFile ("Stray.zunostate");
    ASSERT_TRUE (stray.replaceWithText ("<KEG_STATE/>"));

    for (const auto& folder : { outside, sibling, home.folder() })
    {
        EXPECT_EQ (manager->findFolderNode (folder.getFullPathName()), nullptr);
        EXPECT_TRUE (manager->getPresetsInFolder (folder.getFullPathName()).empty());
    }
    EXPECT_EQ (manager->getRelativePath (stray.getFullPathName()), "");
    // The stray file exists and matches the wildcard, so its place outside the library is the
    // reason left for ignoring it.
    manager->presetFileChanged (stray);
    EXPECT_EQ (manager->getPresetList().size(), 1u);
    EXPECT_TRUE (log.take().isEmpty());
    EXPECT_EQ (manager->findOrCreateFolderNode (outside.getFullPathName()).node, nullptr);
    EXPECT_TRUE (manager->getRoot().children.empty());
}

TEST_F (PresetLibrary, StepsWrapAndAnswerWhatTheLoadAnswered)
{
    write ("1.fxcompstate");
    write ("2.fxcompstate");
    write ("3.fxcompstate");
    const Manager manager = makeManager ("*.fxcompstate", 1);

    // expectLoaded is the file handed to the target, expectIndex the selection afterwards. From
    // index 2 of three, next wraps to 0 and loads "1"; from 0, previous wraps to 2 and loads "3".
    // In the last row the step from 1 tries "3", the target refuses, the answer is false and the
    // index stays at 1.
    const struct
    {
        int startIndex;
        bool next;
        bool loads;
        const char* expectLoaded;
        bool expectResult;
        int expectIndex;
    } cases[] = {
        { -1, false, true, "3", true, 2 },  { -1, true, true, "1", true, 0 },  { 2, true, true, "1", true, 0 },
        // An index past the end names no preset: stepping starts as from none.
        { 0, false, true, "3", true, 2 },   { 7, true, true, "1", true, 0 },   { 7, false, true, "3", true, 2 },
        { 1, true, false, "3", false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.startIndex) + (c.next ? " next" : " previous"));
        const Manager fresh = makeManager ("*.fxcompstate", 1);
        if (c.startIndex >= 0)
            fresh->selectPreset (c.startIndex);
        target.loadResult = c.loads;
        // Cleared after the starting selection, so that only the step's own load can be counted
        // below.
        target.loaded.clear();
        EXPECT_EQ (c.next ? fresh->loadNextPreset() : fresh->loadPreviousPreset(), c.expectResult);
        ASSERT_EQ (target.loaded.size(), 1);
        EXPECT_EQ (juce::File (target.loaded[0]).getFileNameWithoutExtension(), c.expectLoaded);
        EXPECT_EQ (fresh->getCurrentIndex(), c.expectIndex);
    }

    // The last row left the target refusing. It is set back to success so that the refusals below
    // cannot come from it.
    target.loadResult = true;
    const std::pair<const char*, int> pageLoaded[] = { { "*.chords", 7 }, { "*.strumseq", 8 },
                                                       { "*.griff;*.briff", 9 }, { "*.ZUNONk", 6 } };
    for (const auto& [wildcard, kind] : pageLoaded)
    {
        const Manager other = makeManager (wildcard, kind);
        EXPECT_FALSE (other->loadPreset (library.getChildFile ("1.fxcompstate").getFullPathName())) << kind;
        EXPECT_EQ (other->getCurrentIndex(), -1);
    }
    // An empty list has no index to wrap to, so the step must answer false.
    const Manager empty = std::make_unique<KSPresetManager> (&target, "", "", "*.none", 1);
    EXPECT_FALSE (empty->loadNextPreset());
}

TEST_F (PresetLibrary, NameRuleAndWildcardExtensions)
{
    const auto sep = juce::File::getSeparatorString();
    // Only the last dot of the file name starts an extension, so two.dots.griff keeps its first
    // dot. A leading dot belongs to the name, as in .hidden, and a dot in a folder such as a.b
    // does not count.
    const struct
    {
        juce::String path, name;
    } names[] = {
        { sep + "a" + sep + "Clean.zunostate", "Clean" }, { sep + "a" + sep + ".hidden", ".hidden" },
        { sep + "a" + sep + "x.y", "x" },                 { sep + "a.b" + sep + "plain", "plain" },
        { sep + "a" + sep + "two.dots.griff", "two.dots" },
    };
    for (const auto& n : names)
        EXPECT_EQ (KSPresetPaths::presetNameOf (n.path), n.name) << n.path;

    // This test writes no files, so the manager shows the record it starts with: the name Preset
    // with the first wildcard extension, griff, in the library folder, and default tags.
    const Manager riffs = makeManager ("*.griff;*.briff", 9);
    EXPECT_EQ (riffs->getExtensions().joinIntoString (" "), "griff briff");
    EXPECT_EQ (riffs->getCurrentPreset().path, library.getChildFile ("Preset.griff").getFullPathName());
    EXPECT_EQ (riffs->getCurrentName(), "Preset");
    EXPECT_EQ (riffs->getCurrentPreset().category, "Rock");
    EXPECT_EQ (riffs->getCurrentPreset().type, "Lead");
    EXPECT_EQ (riffs->getCurrentPreset().dist, "Clean");
    EXPECT_EQ (findGenreIndex ("r&b"), 7);
    EXPECT_EQ (findGenreIndex ("Polka"), -1);
}

TEST_F (PresetLibrary, MetadataRowsByExtension)
{
    // Which attributes count depends on the extension. A riff without a tempo gets 120 and without
    // a measure count 1, but values that are present are not replaced by those defaults: Tempo -5
    // becomes 0 and Measures 0 stays 0. A strum pattern without a tempo gets 60. Rating -3 is
    // raised to 0, while 9 passes unchanged. R.riff yields nothing, although its attributes look
    // like a riff's.
    const struct
    {
        const char* file;
        const char* xml;
        const char* author;
        float rating;
        int tempo, measures;
        const char* key;
        const char* type;
        const char* dist;
    } rows[] = {
        { "G.zunostate", "<KEG_STATE Author='a' Rating='-3' Dist='Metal' Type='Lead' Lib='Neck' Key='C'/>", "a", 0.0f,
          0, 0, "", "Lead", "Metal" },
        // A riff's key, type and tempo only as a riff can hold them; no tempo plays at 120.
        { "R.briff", "<Riff Author='b' Rating='4' Key='E' Type='2' Tempo='99'/>", "b", 4.0f, 99, 1, "E", "", "" },
        { "R.GRIFF", "<Riff Measures='8' Dist='x' Type='Fill'/>", "", 0.0f, 120, 8, "", "Fill", "" },
        { "Q.griff", "<Riff Key='Q' Tempo='-5' Measures='0'/>", "", 0.0f, 0, 0, "", "", "" },
        { "R.riff", "<Riff Key='E' Measures='8' Type='1'/>", "", 0.0f, 0, 0, "", "", "" },
        { "S.strumseq", "<Pattern Quantize='1/8' Key='E'/>", "", 0.0f, 60, 0, "", "", "" },
        { "C.bjchords", "<Chords Key='D' Type='x'/>", "", 0.0f, 0, 0, "D", "", "" },
        { "F.fxechostate", "<Delay Author='c' Rating='9' Key='D' Type='x'/>", "c", 9.0f, 0, 0, "", "", "" },
        { "Broken.zunostate", "<KEG_STATE Author='a", "", 0.0f, 0, 0, "", "", "" },
        { "Late.zunostate", nullptr, "late", 1.0f, 0, 0, "", "Strum", "" },
    };
    // Over 6000 characters come before the root, so a reader that stopped after a short first
    // chunk of the file would miss the attributes.
    const auto lateRoot = "<!--" + juce::String::repeatedString ("x", 6000) + "--><KEG_STATE Author='late' Rating='1' "
                          "Type='Strum'><Control ID='1'/></KEG_STATE>";
    const Manager manager = makeManager ("*", 0);
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.file);
        KSPresetInfo info;
        manager->makePresetInfo (info, write (r.file, juce::String (r.xml != nullptr ? r.xml : lateRoot).replaceCharacter ('\'', '"')).getFullPathName());
        EXPECT_EQ (info.author, r.author);
        EXPECT_EQ (info.rating, r.rating);
        EXPECT_EQ (info.tempo, r.tempo);
        EXPECT_EQ (info.measures, r.measures);
        EXPECT_EQ (info.key, r.key);
        EXPECT_EQ (info.type, r.type);
        EXPECT_EQ (info.dist, r.dist);
        EXPECT_GT (info.modified.toMilliseconds(), 0);
    }
}

TEST_F (PresetLibrary, FolderSettingFallsBackAndPersistsOnAFreshInstall)
{
    const auto fallback = LocalAppInfo::getInstance().getRiffFolder().getFullPathName();
    const auto settings = KSConfigStore::getSettingsFile ("info", LocalAppInfo::getInstance().getProductCode());
    EXPECT_FALSE (settings.exists());
    EXPECT_EQ (KSPresetManager::getPresetDirectory (9), fallback) << "no settings file";

    for (const char* value : { "", "FileNotFound", "keynotfound", "relative/folder" })
    {
        ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "RiffPath", value));
        EXPECT_EQ (KSPresetManager::getPresetDirectory (9), fallback) << value;
    }
    // Removes the settings together with their folder, so that the setter below has to create both
    // before it can store anything.
    settings.getParentDirectory().deleteRecursively();

    write ("Moved/First.griff");
    KSPresetManager manager (&target, "", "Riffer", "*.griff;*.briff", 9);
    // Setting the directory both stores it, so that the static getter reads it back, and brings
    // the list to the new folder's contents.
    manager.setPresetDirectory (library.getChildFile ("Moved").getFullPathName());
    EXPECT_EQ (KSPresetManager::getPresetDirectory (9), library.getChildFile ("Moved").getFullPathName());
    EXPECT_EQ (namesOf (manager.getPresetList()).joinIntoString (" "), "First");

    write ("Set.ZUNONk");
    write ("Set.ZUNOBt");
    const Manager neck = makeManager ("*.ZUNONk", 6);
    const Manager both = std::make_unique<KSPresetManager> (&target, "", "Samples", "*.ZUNOBt", 6);
    EXPECT_EQ (neck->getPresetList().size(), 1u);
    EXPECT_EQ (both->getPresetList().size(), 1u);
    EXPECT_NE (neck->getPresetList()[0].path, both->getPresetList()[0].path);
}
