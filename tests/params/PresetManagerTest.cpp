/*
 * Checks the preset managers a parameter list creates: their kind, file extensions and folder, how
 * the current preset is tracked, and which files a load refuses. Folders come from the
 * configuration store or, failing that, from the data roots the fixture points into the temporary
 * home. The managers belong to the list, so the pointers and references taken here last only until
 * makeList runs again. Settings a manager reads while it is being built have to be written before
 * that call.
 */
#include "tests/params/ParamsFixture.h"

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"

namespace
{
    class PresetManagers : public ParamsFixture
    {
    protected:
        // Must name the same folder the fixture passes to setDataRoots, because the expected paths
        // are built from it.
        juce::File documents() const { return home.folder().getChildFile ("Documents"); }
    };

    // Makes a list entry from the path alone without opening the file; the style fields are fixed
    // filler.
    KSPresetInfo record (const juce::File& file, const juce::String& author)
    {
        KSPresetInfo info;
        info.name = file.getFileNameWithoutExtension();
        info.path = file.getFullPathName();
        info.author = author;
        info.dist = "Metal";
        info.type = "Rhythm";
        return info;
    }
}

TEST_F (PresetManagers, EveryKindIsCreatedWithItsPatternsAndFolder)
{
    // Written before makeList, because the managers are expected to carry this name as author from
    // the start.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("user", "UserID", "Tess"));
    auto& l = makeList();
    const auto maker = documents().getChildFile ("Kelvane Sound");

    // Extensions are compared as one string joined by spaces, so "griff briff" means two patterns
    // in that order.
    const struct { KSPresetManager* manager; int kind; const char* extensions; juce::File folder; } cases[] = {
        { l.globalPresets.get(), 0, "zunostate", maker.getChildFile ("ZUNO").getChildFile ("Presets4") },
        { l.sampleSetPresets[2], 6, "ZUNOBg", maker.getChildFile ("ZUNO").getChildFile ("Tune") },
        { l.effectPresets[0], 1, "fxcompstate", maker.getChildFile ("FX").getChildFile ("Compressor") },
        { l.effectPresets[1], 3, "fxeqstate", maker.getChildFile ("FX").getChildFile ("EQ") },
        { l.effectPresets[2], 2, "fxechostate", maker.getChildFile ("FX").getChildFile ("Echo") },
        { l.effectPresets[3], 4, "fxreverbstate", maker.getChildFile ("FX").getChildFile ("Reverb") },
        { l.riffPresets.get(), 9, "griff briff", maker.getChildFile ("Riff4").getChildFile ("Guitar4") },
        { l.chordBankPresets.get(), 7, "chords", maker.getChildFile ("Chord Banks") },
        { l.strumPatternPresets.get(), 8, "strumseq", maker.getChildFile ("Strum Patterns") },
        { l.ampPresets.get(), 10, "gamp", maker.getChildFile ("AMP").getChildFile ("Guitar") },
    };
    EXPECT_EQ (l.sampleSetPresets.size(), 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        ASSERT_NE (c.manager, nullptr);
        EXPECT_EQ (c.manager->getKind(), c.kind);
        EXPECT_EQ (c.manager->getExtensions().joinIntoString (" "), c.extensions);
        EXPECT_EQ (c.manager->getRootPath(), c.folder.getFullPathName());
        // Nothing has been chosen yet: index -1 goes with the placeholder name "Preset".
        EXPECT_EQ (c.manager->getCurrentIndex(), -1);
        EXPECT_EQ (c.manager->getCurrentName(), "Preset");
        EXPECT_EQ (c.manager->getCurrentPreset().author, "Tess");
    }
    // The placeholder's path is the root folder plus that name and the first extension, hence
    // .griff and not .briff.
    EXPECT_EQ (l.riffPresets->getCurrentPreset().path,
               maker.getChildFile ("Riff4").getChildFile ("Guitar4").getChildFile ("Preset.griff").getFullPathName());
}

TEST_F (PresetManagers, FolderSettingWinsUnlessEmptyOrAMiss)
{
    // The folder is never created here; the setting is returned as written whether or not it
    // exists.
    const auto custom = home.folder().getChildFile ("My Riffs");
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "RiffPath", custom.getFullPathName()));
    EXPECT_EQ (KSPresetManager::getPresetDirectory (9), custom.getFullPathName());

    // This text is what the store gives back for a missing key, in other case, so a stored value
    // that reads like a miss falls back to the riff folder just as an empty one does.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "RiffPath", "keynotfound"));
    EXPECT_EQ (KSPresetManager::getPresetDirectory (9), LocalAppInfo::getInstance().getRiffFolder().getFullPathName());
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "RiffPath", ""));
    EXPECT_EQ (KSPresetManager::getPresetDirectory (9), LocalAppInfo::getInstance().getRiffFolder().getFullPathName());

    EXPECT_EQ (KSPresetManager::getPresetDirectory (5), "KeyNotFound") << "no key: the read is returned as it came";
}

TEST_F (PresetManagers, CurrentPresetFollowsTheList)
{
    auto& manager = *makeList().globalPresets;
    const juce::File folder (manager.getRootPath());
    ASSERT_TRUE (folder.createDirectory());
    // Each file carries its own author, which later shows whose record became the current one.
    for (const auto& [name, author] : { std::pair<const char*, const char*> { "A", "a" }, { "B", "b" } })
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".zunostate")
                         .replaceWithText ("<KEG_STATE Author=\"" + juce::String (author)
                                           + "\" Dist=\"Metal\" Type=\"Rhythm\"/>"));

    // A path that is not in the list leaves the manager without a selection.
    manager.setCurrentPreset (folder.getChildFile ("missing.zunostate").getFullPathName(), true);
    EXPECT_EQ (manager.getCurrentIndex(), -1);
    EXPECT_EQ (manager.getCurrentName(), "Preset");

    // On a file system that ignores case this path would open B.zunostate, yet it must not select
    // it.
    manager.setCurrentPreset (folder.getChildFile ("b.ZUNOSTATE").getFullPathName(), false);
    EXPECT_EQ (manager.getCurrentIndex(), -1) << "a path is an identity: another case names another file";
    manager.setCurrentPreset (folder.getChildFile ("B.zunostate").getFullPathName(), false);
    // The list holds A at 0 and B at 1.
    EXPECT_EQ (manager.getCurrentIndex(), 1);
    EXPECT_EQ (manager.getCurrentName(), "B");
    EXPECT_EQ (manager.getCurrentPreset().dist, "Metal") << "the global kind also takes the style";

    manager.selectPreset (0);
    EXPECT_EQ (manager.getCurrentIndex(), 0);
    EXPECT_EQ (manager.getCurrentPreset().author, "a");

    // With two entries 5 is out of range, so the selection made just before, A at 0, stays. A
    // negative index is treated the same way further down.
    manager.selectPreset (5);
    EXPECT_EQ (manager.getCurrentIndex(), 0) << "past the end: no place in the list is kept that names no file";
    EXPECT_EQ (manager.getCurrentName(), "A");
    EXPECT_EQ (manager.getCurrentPresetInfo().path, folder.getChildFile ("A.zunostate").getFullPathName());

    manager.selectPreset (-1);
    EXPECT_EQ (manager.getCurrentIndex(), 0);
}

TEST_F (PresetManagers, LoadRefusesWhatItCannotLoad)
{
    auto& l = makeList();
    const auto folder = documents().getChildFile ("load");
    folder.createDirectory();
    const auto broken = folder.getChildFile ("Broken.zunostate");
    ASSERT_TRUE (broken.replaceWithText ("<KEG_STATE unterminated"));
    const auto good = folder.getChildFile ("Good.zunostate");
    ASSERT_TRUE (good.replaceWithText ("<KEG_STATE/>"));
    const auto chords = folder.getChildFile ("Bank.chords");
    ASSERT_TRUE (chords.replaceWithText ("<Chords/>"));
    const auto foreign = folder.getChildFile ("Foreign.zunostate");
    // Well-formed, but with another root. Its Control entry would alter the controller map if the
    // root were not checked first, which is why the map is compared around the load.
    ASSERT_TRUE (foreign.replaceWithText ("<OTHER_STATE><Control ID=\"4\" Parameter=\"M-Pan\"/></OTHER_STATE>"));

    EXPECT_FALSE (l.globalPresets->loadPreset (folder.getChildFile ("none.zunostate").getFullPathName()));
    EXPECT_FALSE (l.globalPresets->loadPreset (broken.getFullPathName()));
    const auto map = l.controllerMap;
    EXPECT_FALSE (l.globalPresets->loadPreset (foreign.getFullPathName()));
    EXPECT_EQ (l.controllerMap, map) << "another document changes nothing";
    // A bare root is enough to load, so the refusals above come from what those files contain and
    // not from the folder or the extension.
    EXPECT_TRUE (l.globalPresets->loadPreset (good.getFullPathName()));

    for (auto* manager : { l.chordBankPresets.get(), l.strumPatternPresets.get(), l.riffPresets.get(),
                           l.sampleSetPresets[0] })
    {
        // The file exists and is entered in the list, so neither a missing file nor an unknown
        // path explains the refusal. The index must stay at -1: a failed load does not select the
        // entry.
        manager->presetList = { record (chords, "x") };
        EXPECT_FALSE (manager->loadPreset (chords.getFullPathName())) << manager->getKind();
        EXPECT_EQ (manager->getCurrentIndex(), -1);
    }
}
