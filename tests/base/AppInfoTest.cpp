/*
 * Checks the product's codes and folders, the choice and storage of the interface language, the
 * translation look-up and a few shared constants. The AppInfo fixture gives its tests a temporary
 * home, in which they place translation files as a user would have them. Choosing a language goes
 * through LocalAppInfo, which stores the name and loads the user's file, with the carried text
 * filling the gaps; other tests call KSTranslations::install directly. The chosen language and the
 * framework's current mappings are process-wide, so a test must first select a different language
 * for its own selection to count, and several clean up at the end.
 */
#include "base/KSConfigStore.h"
#include "base/KSStaticConstants.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

namespace
{
    // The temporary home is a member, so it is in place before a test body runs and still there
    // during TearDown.
    class AppInfo : public ::testing::Test
    {
    protected:
        // Lifts any roots a test has pinned. The object is process-wide, so without this the next
        // test would still look in the previous test's folders.
        void TearDown() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

        juce::File documents() const { return home.folder().getChildFile ("Documents"); }
        // Must name the same folder as getLocalisationFolder(), because the tests put files here
        // and expect the language code to find them.
        juce::File localisation() const { return documents().getChildFile ("Kelvane Sound/ZUNO/Localisation"); }

        TemporaryHome home;
    };

    // Keys of a translation file in the framework's text format.
    juce::StringArray translationKeys (const juce::String& text)
    {
        juce::StringArray keys;
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            // Lines that do not start with a quote, such as "language: Japanese", are passed over.
            // From "Warning" = "Keikoku" the text between the first two quotes is kept, which is
            // Warning.
            const auto trimmed = line.trim();
            if (trimmed.startsWithChar ('"'))
                keys.add (trimmed.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        }
        return keys;
    }

    // Reads from the source tree and not from the user's folder, so the carried texts are compared
    // with the files they should equal.
    juce::File sourceTranslation (const char* name)
    {
        return testSourceTree().getChildFile ("base/translations").getChildFile (name);
    }
}

TEST (AppInfoCodes, SubInstrumentsAndProductCodes)
{
    const auto& info = LocalAppInfo::getInstance();
    EXPECT_EQ (info.getProductCode(), "ZUNO");
    EXPECT_EQ (info.getCommonInstrumentCode(), "ZUNOCm");
    EXPECT_EQ (info.getDefaultSubInstrumentCode(), "ZUNONk");
    EXPECT_EQ (info.getSampleChannelCount(), 1);
    EXPECT_EQ (info.getSubInstrumentCount(), 4);
    EXPECT_TRUE (info.getExtraList().isEmpty());

    // Valid indices run from 0 to 3, in line with the count of 4. The first index on either side
    // gives "Error" and does not fail.
    const std::pair<int, const char*> codes[] = {
        { -1, "Error" }, { 0, "ZUNONk" }, { 1, "ZUNOBt" }, { 2, "ZUNOBg" }, { 3, "ZUNOFg" }, { 4, "Error" },
    };
    for (const auto& [index, code] : codes)
        EXPECT_EQ (info.getSubInstrumentCode (index), code) << index;
}

TEST_F (AppInfo, FoldersFollowTheHomeFolder)
{
    const auto& info = LocalAppInfo::getInstance();
    const auto maker = documents().getChildFile ("Kelvane Sound");
    // Riffs, strum patterns, chord banks and tabs lie beside the product folder under the maker's,
    // not inside it. The amp cache is the one path outside Documents.
    const std::pair<juce::File, juce::File> folders[] = {
        { info.getMakerFolder(), maker },
        { info.getProductFolder(), maker.getChildFile ("ZUNO") },
        { info.getPresetFolder(), maker.getChildFile ("ZUNO/Presets4") },
        { info.getTuneFolder(), maker.getChildFile ("ZUNO/Tune") },
        { info.getLocalisationFolder(), maker.getChildFile ("ZUNO/Localisation") },
        { info.getConfigsFolder(), maker.getChildFile ("ZUNO/Configs") },
        { info.getRiffFolder(), maker.getChildFile ("Riff4/Guitar4") },
        { info.getStrumPatternFolder(), maker.getChildFile ("Strum Patterns") },
        { info.getChordBankFolder(), maker.getChildFile ("Chord Banks") },
        { info.getTabFolder(), maker.getChildFile ("Tabs/Guitar") },
        { getAmpCacheFolder(), home.folder().getChildFile (".config/Kelvane Sound/Caches/Table") },
    };
    for (const auto& [actual, expected] : folders)
        EXPECT_EQ (actual.getFullPathName(), expected.getFullPathName());

    // Nothing is created by asking.
    EXPECT_FALSE (maker.exists());
}

TEST_F (AppInfo, PinnedRootsOverrideTheSystemLocations)
{
    // Neither folder exists yet. The pins replace Documents and .config, while the part below,
    // from the maker's name on, stays the same.
    const auto docs = home.folder().getChildFile ("elsewhere/docs");
    const auto appData = home.folder().getChildFile ("elsewhere/appdata");
    LocalAppInfo::getInstance().setDataRoots (docs, appData);

    EXPECT_EQ (LocalAppInfo::getInstance().getTuneFolder(), docs.getChildFile ("Kelvane Sound/ZUNO/Tune"));
    EXPECT_EQ (getAmpCacheFolder(), appData.getChildFile ("Kelvane Sound/Caches/Table"));

    // The write has to create the whole chain of folders itself. The file name joins the product
    // code and the section: ZUNO_info.xml.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "TooltipEnabled", "1"));
    EXPECT_TRUE (docs.getChildFile ("Kelvane Sound/ZUNO/Configs/ZUNO_info.xml").existsAsFile());
}

TEST (AppInfoLanguage, StoredNamesMapToLanguages)
{
    // Matching is exact, so "chinese" does not find "Chinese". Names that are not known,
    // "Japanese" among them, fall back to 0.
    const std::pair<const char*, int> names[] = {
        { "Chinese", 1 }, { "", 2 }, { "English", 0 }, { "FileNotFound", 0 }, { "KeyNotFound", 0 },
        { "chinese", 0 }, { "Japanese", 0 },
    };
    for (const auto& [name, index] : names)
        EXPECT_EQ (LocalAppInfo::languageIndexForStoredName (name), index) << name;

    // Storing a language and reading it back must return the same index, or the choice would
    // change at the next start.
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ (LocalAppInfo::languageIndexForStoredName (LocalAppInfo::storedNameForLanguage (index)), index);
}

TEST_F (AppInfo, SelectingALanguageStoresItInstallsFilesAndLoadsTheTranslation)
{
    auto& info = LocalAppInfo::getInstance();
    info.setLanguage (0);    // a known starting point; the state is process-wide

    // A file the user already has is theirs: loaded, never overwritten.
    const auto japanese = localisation().getChildFile ("Translation_JP.txt");
    ASSERT_TRUE (localisation().createDirectory().wasOk());
    // The line ending is given because the framework writes CR LF by default, and the file is
    // later compared with this text character by character.
    ASSERT_TRUE (japanese.replaceWithText ("language: Japanese\n\"Warning\" = \"Keikoku\"\n", false, false, "\n"));

    // Language 0 was current, so this is a real change and the file is read. Selecting the current
    // language again would load nothing.
    info.setLanguage (2);
    EXPECT_EQ (info.getLanguage(), 2);
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "");
    EXPECT_EQ (juce::translate ("Warning"), "Keikoku");
    EXPECT_EQ (juce::translate ("warning"), "Keikoku");    // keys compare without regard to case
    EXPECT_EQ (japanese.loadFileAsString(), "language: Japanese\n\"Warning\" = \"Keikoku\"\n");
    // Keys the user's older file lacks come from the carried copy.
    EXPECT_NE (juce::translate ("SetPathError3"), "SetPathError3");

    // "Translation_" has 12 characters, so name[12] is the E of EN or the C of CN and picks index
    // 0 or 1. The languages that were not selected must have their files installed too.
    for (const char* name : { "Translation_EN.txt", "Translation_CN.txt" })
        EXPECT_EQ (localisation().getChildFile (name).loadFileAsString(),
                   KSTranslations::embeddedText (name[12] == 'E' ? 0 : 1)) << name;

    info.setLanguage (5);    // no such language: nothing changes
    EXPECT_EQ (info.getLanguage(), 2);
    EXPECT_EQ (juce::translate ("Warning"), "Keikoku");

    // Selecting by name takes the same path as by index: the name is stored and the English texts
    // replace the Japanese ones.
    info.setLanguageByName ("English");
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "English");
    EXPECT_NE (juce::translate ("SetPathError1"), "SetPathError1");
}

TEST_F (AppInfo, EnglishLeftInAnOlderUserFileGivesWayToTheCarriedTranslation)
{
    auto& info = LocalAppInfo::getInstance();
    // Makes the later switch to 1 a real change, so the file written below is the one that gets
    // read.
    info.setLanguage (0);
    // What an earlier version installed, English where this one translates,
    // with a text the user changed and a key of their own.
    const auto chinese = localisation().getChildFile ("Translation_CN.txt");
    ASSERT_TRUE (localisation().createDirectory().wasOk());
    // One entry for each rule: Warning still reads as its key and gives way, "Undo it" is the
    // user's wording and stays, and the escaped quotes show that a key unknown to the carried text
    // survives the merge intact.
    ASSERT_TRUE (chinese.replaceWithText ("language: Chinese\r\n"
                                          "\"Warning\" = \"Warning\"\r\n"
                                          "\"__RiffUndo\" = \"Undo it\"\r\n"
                                          "\"Own \\\"key\\\"\" = \"Own \\\"text\\\"\"\r\n"));
    const juce::LocalisedStrings carried (KSTranslations::embeddedText (1), true);
    // If the carried text gave Warning as itself, the check below could not tell which of the two
    // sources had answered.
    ASSERT_NE (carried.translate ("Warning"), "Warning");

    info.setLanguage (1);
    EXPECT_EQ (juce::translate ("Warning"), carried.translate ("Warning"));
    EXPECT_EQ (juce::translate ("__RiffUndo"), "Undo it");
    EXPECT_EQ (juce::translate ("Own \"key\""), "Own \"text\"");
    EXPECT_EQ (juce::translate ("SetPathError3"), carried.translate ("SetPathError3"));
    // The user's file itself is left as it was.
    EXPECT_TRUE (chinese.loadFileAsString().contains ("\"Warning\" = \"Warning\""));
    // Leaves English selected, as the language outlives this test.
    info.setLanguage (0);
}

// An older English file that shows a bare key ("REL" = "REL") gives way to
// the words this version carries; the user's own wording stays.
TEST_F (AppInfo, BareKeysInAnOlderEnglishFileGiveWayToTheCarriedWords)
{
    auto& info = LocalAppInfo::getInstance();
    // Any language but 0 would do: it makes the selection of English below load the file.
    info.setLanguage (1);
    const auto english = localisation().getChildFile ("Translation_EN.txt");
    ASSERT_TRUE (localisation().createDirectory().wasOk());
    // FSR is left out on purpose, to cover a key that only the carried text has.
    ASSERT_TRUE (english.replaceWithText ("\"REL\" = \"REL\"\r\n\"FXG\" = \"Fx noise\"\r\n"));
    const juce::LocalisedStrings carried (KSTranslations::embeddedText (0), true);
    // The carried word must differ from the bare key, or the result would look the same whichever
    // source won.
    ASSERT_NE (carried.translate ("REL"), "REL");

    info.setLanguage (0);
    EXPECT_EQ (juce::translate ("REL"), carried.translate ("REL"));
    EXPECT_EQ (juce::translate ("FXG"), "Fx noise");
    EXPECT_EQ (juce::translate ("FSR"), carried.translate ("FSR"));
}

TEST_F (AppInfo, SelectingTheCurrentLanguageAgainLoadsNothing)
{
    auto& info = LocalAppInfo::getInstance();
    // Starts from another language, so the first selection of 1 really loads the file.
    info.setLanguage (0);
    const auto chinese = localisation().getChildFile ("Translation_CN.txt");
    ASSERT_TRUE (localisation().createDirectory().wasOk());
    ASSERT_TRUE (chinese.replaceWithText ("\"OK\" = \"first\"\n"));

    info.setLanguage (1);
    EXPECT_EQ (juce::translate ("OK"), "first");

    // The file changes while its language is current. The repeated selection must not read it, so
    // the old text stays in use.
    ASSERT_TRUE (chinese.replaceWithText ("\"OK\" = \"second\"\n"));
    info.setLanguage (1);
    EXPECT_EQ (juce::translate ("OK"), "first");

    // Going away and coming back is what makes the changed file count.
    info.setLanguage (0);
    info.setLanguage (1);
    EXPECT_EQ (juce::translate ("OK"), "second");
    info.setLanguage (0);
}

TEST_F (AppInfo, WithoutAUserFolderTheCarriedEnglishTextsAreShown)
{
    auto& info = LocalAppInfo::getInstance();
    // Selected before the roots are moved, so that the switch to 0 happens with the new roots and
    // loads again.
    info.setLanguage (1);
    // Puts the localisation folder directly below the file system's root, where no user file is
    // expected, so the texts have to come from the carried copy.
    info.setDataRoots (juce::File ("/"), juce::File ("/"));
    info.setLanguage (0);
    EXPECT_EQ (info.getLanguage(), 0);
    EXPECT_NE (juce::translate ("SetPathError3"), "SetPathError3");
    EXPECT_NE (juce::translate ("__RiffUndo"), "__RiffUndo");
}

TEST (Translations, CarriedTextsMatchTheFilesAndCoverTheSameKeys)
{
    const char* const files[] = { "Translation_EN.txt", "Translation_CN.txt", "Translation_JP.txt" };
    const auto englishKeys = translationKeys (sourceTranslation (files[0]).loadFileAsString());
    // A file that cannot be read loads as empty text, and the comparisons of keys would then have
    // nothing to compare. This stops the test first.
    ASSERT_GT (englishKeys.size(), 100);

    for (int language = 0; language < 3; ++language)
    {
        const auto text = sourceTranslation (files[language]).loadFileAsString();
        EXPECT_EQ (KSTranslations::embeddedText (language), text)
            << files[language];
        // The arrays are compared in order, so each file must list the same keys in the same
        // sequence as the English one.
        EXPECT_EQ (translationKeys (text), englishKeys) << files[language];

        // Every key has a text of its own.
        const juce::LocalisedStrings strings (text, true);
        for (const auto& key : englishKeys)
            EXPECT_TRUE (strings.translate (key, {}).isNotEmpty()) << files[language] << ": " << key;
    }
}

TEST (Translations, ChineseAndJapaneseLeaveOnlyNamesAndTermsInEnglish)
{
    // Texts a Chinese or Japanese musician reads as they are: units and
    // terms of the trade, brand and service names, a language's own name.
    const juce::StringArray sameEverywhere { "BPM", "MIDI", "Q", "EQQ", "EQ", "FBPage", "SCPage", "YTPage",
                                             "TwPage", "ProducedStaff", "English" };
    // These two keep their English text in Japanese only; in Chinese they must be translated.
    const juce::StringArray sameInJapanese { "OK", "CopyRightAt" };
    const juce::LocalisedStrings english (KSTranslations::embeddedText (0), true);
    for (int language : { 1, 2 })
    {
        const juce::LocalisedStrings strings (KSTranslations::embeddedText (language), true);
        for (const auto& key : english.getMappings().getAllKeys())
        {
            const bool kept = sameEverywhere.contains (key) || (language == 2 && sameInJapanese.contains (key));
            // Works both ways. A key outside the lists must differ from English, and a listed key
            // must be equal to it, so translating a listed term means taking it off the list.
            EXPECT_EQ (strings.translate (key) == english.translate (key), kept)
                << "language " << language << ": " << key << " = " << strings.translate (key);
        }
    }
}

// The hashed look-up answers as the framework does: the user's file first,
// the carried copy for what it lacks, keys without regard to case, absent
// keys as they stand; and mappings set around it are asked directly.
TEST_F (AppInfo, HashedLookUpAnswersAsTheFrameworkDoes)
{
    ASSERT_TRUE (localisation().createDirectory().wasOk());
    ASSERT_TRUE (localisation().getChildFile ("Translation_JP.txt")
                     .replaceWithText ("language: Japanese\n\"Warning\" = \"Keikoku\"\n\"Own key\" = \"\"\n"));
    ASSERT_TRUE (KSTranslations::install (localisation(), 2));
    const juce::LocalisedStrings carried (KSTranslations::embeddedText (2), true);
    // Covers a key from the user's file, the same key in other case, keys found only in the
    // carried copy and one found nowhere. The framework's own answer is the measure for each.
    const char* const texts[] = { "Warning", "WARNING", "Own key", "SetPathError3", "__riffundo", "No such key", "" };
    for (const char* text : texts)
        EXPECT_EQ (KSTranslations::translate (text), juce::translate (text)) << text;
    EXPECT_EQ (KSTranslations::translate ("WARNING"), "Keikoku");
    EXPECT_EQ (KSTranslations::translate ("SetPathError3"), carried.translate ("SetPathError3"));
    EXPECT_EQ (KSTranslations::translate ("No such key"), "No such key");
    // Only indices 0 to 2 exist; any other is refused with false.
    EXPECT_FALSE (KSTranslations::install (localisation(), 3));

    // Replaced behind its back, even by an object at the old address.
    for (int round = 0; round < 4; ++round)
    {
        // The framework owns the mappings and deletes the old object here, so the new one may get
        // the same address. A look-up that knew its mappings by pointer alone would then keep
        // answering with the previous round's text.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        juce::LocalisedStrings::setCurrentMappings (
            new juce::LocalisedStrings ("\"Warning\" = \"round " + juce::String (round) + "\"\n", false));
        EXPECT_EQ (KSTranslations::translate ("Warning"), "round " + juce::String (round));
        // The carried copy belongs to install(), not to mappings set by hand, so this key comes
        // back as it stands.
        EXPECT_EQ (KSTranslations::translate ("SetPathError3"), "SetPathError3");
    }
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    EXPECT_EQ (KSTranslations::translate ("Warning"), "Warning");
    // Without a folder there is no user file, and the answers come from the carried English text
    // alone.
    ASSERT_TRUE (KSTranslations::install ({}, 0));
    EXPECT_EQ (KSTranslations::translate ("SetPathError3"),
               juce::LocalisedStrings (KSTranslations::embeddedText (0), true).translate ("SetPathError3"));
}

// The texts the framework asks for as it builds widgets read as they stand,
// or as the user's file gives them.
TEST_F (AppInfo, TheFrameworksOwnTextsFollowTheFile)
{
    ASSERT_TRUE (KSTranslations::install ({}, 1));
    // The carried text has no entry for this key, so the framework's own wording shows.
    EXPECT_EQ (juce::translate ("(no choices)"), "(no choices)");
    EXPECT_EQ (juce::translate ("Warning"),
               juce::LocalisedStrings (KSTranslations::embeddedText (1), true).translate ("Warning"));
    ASSERT_TRUE (localisation().createDirectory().wasOk());
    ASSERT_TRUE (localisation()
                     .getChildFile ("Translation_JP.txt")
                     .replaceWithText ("language: Japanese\n\"(No Choices)\" = \"Nashi\"\n"));
    ASSERT_TRUE (KSTranslations::install (localisation(), 2));
    EXPECT_EQ (juce::translate ("(no choices)"), "Nashi");
    EXPECT_EQ (KSTranslations::translate ("(no choices)"), "Nashi");
    // Drops the mappings, which would otherwise serve Nashi to the tests that follow.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST (Translations, ValuesGoWhereTheLanguagePutsTheirMarkers)
{
    // The whole text is the key and is looked up first; the values go into the result. "%1 of %2"
    // becomes "%2: %1", and with a and b that gives "b: a".
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("\"%1 of %2\" = \"%2: %1\"\n\"Only %1\" = \"%1 %1 %3\"\n", false));
    struct Case
    {
        const char* text;
        juce::String first, second, expected;
    };
    // Filling takes a single pass. Replacing %1 and then %2 in turn would also fill the %2 that
    // came in as a value. A percent sign without a digit after it, as in "100% of", is plain text.
    const Case cases[] {
        { "%1 of %2", "a", "b", "b: a" },      // reordered by the translation
        { "%1 of %2", "%2", "50%", "50%: %2" }, // a value is not filled again
        { "Only %1", "x", "y", "x x %3" },     // repeated; a marker without a value stays
        { "Untranslated %2 then %1", "a", "b", "Untranslated b then a" },
        { "100% of %1", "it", "", "100% of it" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KSTranslations::translateWith (c.text, { c.first, c.second }), c.expected) << c.text;
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST (StaticConstants, KeyboardPositionsAndDerivedValues)
{
    EXPECT_EQ (keyStartPosition (60, 0), 700);
    EXPECT_EQ (keyStartPosition (61, 0), 711);
    EXPECT_EQ (keyStartPosition (61, 2), 712);
    EXPECT_EQ (keyStartPosition (71, 2), 700 + 120);

    EXPECT_FLOAT_EQ (PresetOutlineArc, 40.84070587158203f);
    EXPECT_NEAR (PresetOutlineLength, 429.6814f, 1.0e-3f);
    EXPECT_FLOAT_EQ (CompressorLevelFloor, 0.001f);
    // A difference of 3 in log10 means that the axis spans three decades, a ratio of 1000 from end
    // to end.
    EXPECT_FLOAT_EQ (EqAxisLog10High - EqAxisLog10Low, 3.0f);

    // The interpolator's two paths are the decimator's four coefficients.
    EXPECT_EQ (HalfbandPaths[0][0], HalfbandCoefficients[0]);
    EXPECT_EQ (HalfbandPaths[1][0], HalfbandCoefficients[1]);
    EXPECT_EQ (HalfbandPaths[0][1], HalfbandCoefficients[2]);
    EXPECT_EQ (HalfbandPaths[1][1], HalfbandCoefficients[3]);

    // Both shapes begin at the origin, so whoever draws them can place them by a plain offset.
    EXPECT_EQ (FretMarkerLarge().getBounds(), juce::Rectangle<float> (0, 0, 20, 20));
    EXPECT_EQ (FretMarkerSmall().getBounds(), juce::Rectangle<float> (0, 0, 8, 8));
}
