/*
 * Runs a preset manager against real files in a temporary library folder and checks its saves,
 * drops, folder imports and load prompts. The saving and moving tests build the manager before
 * attaching a MessageLog, then compare the disk, the preset list and the drained messages. Dialogs
 * are replaced by callbacks that answer at once with a button number: 1 goes ahead, 0 backs out
 * and, for a folder clash, 2 merges. Later tests exercise the continuations that receive such
 * answers.
 */
#include "tests/presets/PresetLibraryFixture.h"

#include "presets/KSPresetAlerts.h"

namespace
{
    using Manager = std::unique_ptr<KSPresetManager>;

    juce::String p (const juce::File& f) { return f.getFullPathName(); }
}

// The saves cover a new file, an overwritten one and one in a folder the manager has not listed
// yet. Their messages start with 1 for an added file, 3 for a changed one and 5 for an added
// folder, and a 0 for the current preset must follow.
TEST_F (PresetLibrary, GlobalSavesTellTheListThenTheCurrentPreset)
{
    write ("Old.zunostate", "<KEG_STATE Rating=\"5\" Author=\"x\"/>");
    write ("Rock/Kept.zunostate");
    const Manager manager = makeManager ("*.zunostate", 0);
    MessageLog log (*manager);

    const auto fresh = library.getChildFile ("Fresh.zunostate");
    const auto old = library.getChildFile ("Old.zunostate");
    const auto deep = library.getChildFile ("New").getChildFile ("Deeper").getChildFile ("Deep.zunostate");
    // Written after the manager was built, so the list does not know it until the save of Deep
    // brings in the whole New folder.
    write ("New/Deeper/Sibling.zunostate");
    const struct
    {
        juce::File file;
        juce::String message;
        int rating;
    } saves[] = { { fresh, "1:" + p (fresh), 0 },
                  { old, "3:" + p (old), 5 },
                  { deep, "5:" + p (library.getChildFile ("New")), 0 } };

    for (const auto& s : saves)
    {
        SCOPED_TRACE (p (s.file));
        ASSERT_TRUE (manager->saveGlobalPreset (p (s.file), "Tess", "Neck", "Metal", "Rhythm", "Pop"));
        EXPECT_EQ (log.take(), juce::StringArray (s.message, "0"));
        EXPECT_EQ (manager->getCurrentPreset().path, p (s.file));
        EXPECT_EQ (manager->getCurrentPresetInfo().path, p (s.file));

        const auto text = s.file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml"));
        EXPECT_TRUE (text.contains ("\r\n"));
        // Once all CR LF pairs are gone, a line feed that remains must have stood alone.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends CR LF";
        const auto root = juce::parseXML (text);
        ASSERT_NE (root, nullptr);
        juce::StringArray attributes;
        for (int i = 0; i < root->getNumAttributes(); ++i)
            attributes.add (root->getAttributeName (i) + "=" + root->getAttributeValue (i));
        EXPECT_EQ (attributes.joinIntoString (" "),
                   "Author=Tess Category=Pop Dist=Metal Type=Rhythm Lib=Neck Rating=" + juce::String (s.rating))
            << "saving over a preset keeps its rating";
        EXPECT_EQ (manager->getCurrentPresetInfo().rating, (float) s.rating);
    }
    // Files directly in the library come before those in subfolders, and New comes before Rock.
    EXPECT_EQ (namesOf (manager->getPresetList()).joinIntoString (" "), "Fresh Old Deep Sibling Kept")
        << "the new folder came with everything below it";
}

// Two failures are staged: a writer that reports false, tried on an existing and on a new path,
// and then a target with no state to hand over. The old bytes, the list and the logs must stay as
// they were.
TEST_F (PresetLibrary, FailedSavesChangeNothing)
{
    const auto old = write ("Old.fxcompstate", "<FX Author=\"mine\"/>");
    const Manager manager = makeManager ("*.fxcompstate", 1);
    const Manager global = makeManager ("*.zunostate", 0);
    MessageLog log (*manager);
    MessageLog globalLog (*global);
    const auto listBefore = namesOf (manager->getPresetList());

    target.writeResult = false;
    EXPECT_FALSE (manager->saveFxPreset (p (old), "Tess", 2));
    EXPECT_FALSE (manager->saveFxPreset (p (library.getChildFile ("New.fxcompstate")), "Tess", 2));
    target.stateAvailable = false;
    EXPECT_FALSE (global->saveGlobalPreset (p (library.getChildFile ("G.zunostate")), "", "", "", "", ""));

    EXPECT_EQ (old.loadFileAsString(), "<FX Author=\"mine\"/>");
    EXPECT_EQ (namesOf (manager->getPresetList()), listBefore);
    EXPECT_EQ (manager->getCurrentIndex(), -1);
    EXPECT_TRUE (log.take().isEmpty());
    EXPECT_TRUE (globalLog.take().isEmpty());
    // Not even an empty file may stay behind, or a later scan could list it as a preset.
    EXPECT_FALSE (library.getChildFile ("G.zunostate").exists());
}

// The lambdas hide the differing argument lists of the save methods behind one signature, so one
// loop can run every kind. The numbers they pass are not read back.
TEST_F (PresetLibrary, EveryKindSavesThroughItsWriter)
{
    const struct
    {
        const char* wildcard;
        int kind;
        // The path picked in the dialog and the file that must appear differ only for riffs:
        // picking Lick.briff stores Lick.griff, and the message and the current preset must name
        // the griff.
        const char* dialogPath;
        const char* written;
        std::function<bool (KSPresetManager&, const juce::String&)> save;
    } kinds[] = {
        { "*.fxreverbstate", 4, "Hall.fxreverbstate", "Hall.fxreverbstate",
          [] (KSPresetManager& m, const juce::String& path) { return m.saveFxPreset (path, "Tess", -4); } },
        { "*.gamp", 10, "Crunch.gamp", "Crunch.gamp",
          [] (KSPresetManager& m, const juce::String& path) { return m.saveAmpPreset (path, "Tess", 99); } },
        { "*.chords", 7, "Bank.chords", "Bank.chords",
          [] (KSPresetManager& m, const juce::String& path) { return m.saveChordBankPreset (path, "Tess"); } },
        { "*.strumseq", 8, "Groove.strumseq", "Groove.strumseq",
          [] (KSPresetManager& m, const juce::String& path) {
              return m.saveStrumPatternPreset (path, "Tess", 1, 2, 3, 90);
          } },
        { "*.griff;*.briff", 9, "Lick.briff", "Lick.griff",
          [] (KSPresetManager& m, const juce::String& path) { return m.saveRiffPreset (path, "Tess", 2, 1); } },
    };
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.kind);
        const Manager manager = makeManager (k.wildcard, k.kind);
        MessageLog log (*manager);
        const auto written = library.getChildFile (k.written);
        ASSERT_TRUE (k.save (*manager, p (library.getChildFile (k.dialogPath))));
        EXPECT_EQ (log.take(), juce::StringArray ("1:" + p (written), "0"));
        EXPECT_EQ (manager->getCurrentPreset().path, p (written));
        EXPECT_EQ (manager->getCurrentPresetInfo().author, "Tess");
    }
}

// Saving under the briff name while both files exist must overwrite the griff and update its
// record, so the message is 3 and not 1, and no third record appears.
TEST_F (PresetLibrary, SavingARiffBesideItsBriffRefreshesTheGriffRecord)
{
    write ("Lick.griff", "<Riff Measures=\"2\"/>");
    write ("Lick.briff", "<Riff Measures=\"3\"/>");
    const Manager manager = makeManager ("*.griff;*.briff", 9);
    MessageLog log (*manager);

    ASSERT_TRUE (manager->saveRiffPreset (p (library.getChildFile ("Lick.briff")), "Tess", 0, 0));
    const auto griff = p (library.getChildFile ("Lick.griff"));
    EXPECT_EQ (log.take(), juce::StringArray ("3:" + griff, "0"));
    const auto& list = manager->getPresetList();
    ASSERT_EQ (list.size(), 2u) << "one record per file";
    // The files started with 2 and 3 measures, so 4 shows that the griff record was renewed, while
    // the untouched briff keeps its 3.
    for (const auto& r : list)
        EXPECT_EQ (r.measures, r.path == griff ? 4 : 3) << r.path;
    EXPECT_EQ (manager->getCurrentPreset().path, griff);
}

TEST_F (PresetLibrary, MovingFilesRenamesOnAClashAndTellsBothFolders)
{
    const auto a = write ("From/Clean.zunostate", "<KEG_STATE Author=\"dropped\"/>");
    const auto b = write ("From/Other.zunostate");
    write ("To/Clean.zunostate", "<KEG_STATE Author=\"kept\"/>");
    const auto chords = write ("From/Bank.chords");
    const Manager manager = makeManager ("*.zunostate", 0);
    MessageLog log (*manager);

    // One matching file is enough for a mixed drop to be accepted, whereas a single file of
    // another kind or a folder is turned down.
    EXPECT_TRUE (manager->acceptsDroppedFiles ({ p (chords), p (a) }));
    EXPECT_FALSE (manager->acceptsDroppedFile (p (chords)));
    EXPECT_FALSE (manager->acceptsDroppedFile (p (library.getChildFile ("From"))));
    juce::var description;
    description.append (p (chords));
    EXPECT_FALSE (manager->acceptsDragDescription (description));
    description.append (p (b));
    EXPECT_TRUE (manager->acceptsDragDescription (description));

    const auto to = library.getChildFile ("To");
    const auto from = library.getChildFile ("From");
    manager->moveFilesIntoFolder ({ p (a), p (b), p (from) }, p (to));

    EXPECT_EQ (to.getChildFile ("Clean.zunostate").loadFileAsString(), "<KEG_STATE Author=\"kept\"/>");
    // The contents tell the two files apart: the resident one keeps its name and the dropped one
    // becomes Clean1.
    EXPECT_EQ (to.getChildFile ("Clean1.zunostate").loadFileAsString(), "<KEG_STATE Author=\"dropped\"/>");
    EXPECT_TRUE (to.getChildFile ("Other.zunostate").existsAsFile());
    EXPECT_FALSE (a.exists());
    // Two files left From, but it is named only once. The library is told as well, being the
    // parent of the From entry in the list.
    EXPECT_EQ (log.take(), juce::StringArray ("4:" + p (to), "4:" + p (library), "4:" + p (from)));
    EXPECT_EQ (namesOf (manager->getPresetsInFolder (p (to))).joinIntoString (" "), "Clean Clean1 Other");
    EXPECT_TRUE (manager->getPresetsInFolder (p (from)).empty());
    EXPECT_EQ (manager->getPresetList().size(), 3u);
}

// The same outside folder is imported while Rock in the library is absent, a file or a folder.
// Answer 1 replaces, 2 merges and 0 keeps what is there. A file in the way offers only two
// buttons, as there is no folder to merge into.
TEST_F (PresetLibrary, ImportingFoldersFollowsTheAnswers)
{
    const auto outside = home.folder().getChildFile ("Drop");
    const auto rock = outside.getChildFile ("Rock");
    rock.getChildFile ("Sub").createDirectory();
    ASSERT_TRUE (rock.getChildFile ("Clean.zunostate").replaceWithText ("new"));
    ASSERT_TRUE (rock.getChildFile (".hidden").replaceWithText ("h"));
    ASSERT_TRUE (rock.getChildFile ("Sub").getChildFile ("deep.zunostate").replaceWithText ("d"));
    // The link inside Sub points back at Rock, so a copy that followed links would descend without
    // end. No expected listing contains it.
    ASSERT_TRUE (rock.createSymbolicLink (rock.getChildFile ("Sub").getChildFile ("loop"), true));

    const struct
    {
        const char* existing; // "" none, "file" a file named Rock, "dir" a folder Rock holding Clean.zunostate
        int answer;
        int expectQuestions;
        int expectButtons;
        const char* expectFiles;
    } cases[] = {
        { "", -1, 0, 0, ".hidden Clean.zunostate Sub/deep.zunostate" },
        { "file", 1, 1, 2, ".hidden Clean.zunostate Sub/deep.zunostate" },
        { "file", 0, 1, 2, "(file)" },
        { "dir", 1, 1, 3, ".hidden Clean.zunostate Sub/deep.zunostate" },
        { "dir", 2, 1, 3, "Clean.zunostate Clean1.zunostate" },
        { "dir", 0, 1, 3, "Clean.zunostate" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.existing) + " " + juce::String (c.answer));
        library.deleteRecursively();
        const Manager manager = makeManager ("*.zunostate", 0);
        // This local hides the fixture's target. Here it is the place in the library where the
        // dropped Rock would land.
        const auto target = library.getChildFile ("Rock");
        if (juce::String (c.existing) == "file")
        {
            ASSERT_TRUE (target.replaceWithText ("a file"));
        }
        if (juce::String (c.existing) == "dir")
            write ("Rock/Clean.zunostate", "old");

        int questions = 0, buttons = 0;
        manager->setQuestion ([&] (const juce::MessageBoxOptions& options, std::function<void (int)> step) {
            ++questions;
            buttons = options.getNumButtons();
            EXPECT_EQ (options.getTitle(), "Info");
            EXPECT_TRUE (options.getMessage().endsWith ("\n" + p (target)));
            step (c.answer);
        });
        // The second path does not exist. It must raise no question and add no file, or the counts
        // below would be off.
        manager->importDroppedItems ({ p (rock), p (outside.getChildFile ("missing")) }, p (library));
        EXPECT_EQ (questions, c.expectQuestions);
        EXPECT_EQ (buttons, c.expectButtons);

        juce::StringArray files;
        if (target.existsAsFile())
            files.add ("(file)");
        for (const auto& f : target.findChildFiles (juce::File::findFiles, true, "*"))
            files.add (f.getRelativePathFrom (target));
        files.sort (false);
        EXPECT_EQ (files.joinIntoString (" "), c.expectFiles);
        if (juce::String (c.expectFiles).contains ("Clean1"))
        {
            EXPECT_EQ (target.getChildFile ("Clean.zunostate").loadFileAsString(), "old");
        }
    }
    EXPECT_TRUE (rock.getChildFile ("Clean.zunostate").existsAsFile()) << "the dropped folder is only read";
}

// Dropping Rock on the library, on itself or on its own Sub makes source and destination overlap.
// The stub would answer 1, replace, so merely asking would put the folder at risk; the count of
// zero shows that the refusal comes first.
TEST_F (PresetLibrary, AFolderDroppedOntoItsParentOrIntoItselfIsRefused)
{
    write ("Rock/Clean.zunostate");
    write ("Rock/Sub/Deep.zunostate");
    const Manager manager = makeManager ("*.zunostate", 0);
    int questions = 0;
    manager->setQuestion ([&] (const juce::MessageBoxOptions&, std::function<void (int)> step) {
        ++questions;
        step (1);
    });
    const auto rock = library.getChildFile ("Rock");
    for (const auto& into : { library, rock, rock.getChildFile ("Sub") })
        manager->importDroppedItems ({ p (rock) }, p (into));

    EXPECT_EQ (questions, 0);
    // From inside the folder it would replace: refused without a question.
    write ("Rock/Sub/Rock/Inner.zunostate");
    // The dropped folder would land on library/Rock, which contains it, so replacing that folder
    // would remove the source along with it.
    manager->importDroppedItems ({ p (rock.getChildFile ("Sub").getChildFile ("Rock")) }, p (library));
    EXPECT_EQ (questions, 0);
    rock.getChildFile ("Sub").getChildFile ("Rock").deleteRecursively();

    juce::StringArray files;
    for (const auto& f : library.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        files.add (f.getRelativePathFrom (library));
    files.sort (false);
    EXPECT_EQ (files.joinIntoString (" "), "Rock Rock/Clean.zunostate Rock/Sub Rock/Sub/Deep.zunostate");
}

// Only top-level files are merged, so Nested stays behind, as does .DS_Store. The file Notes meets
// a folder of that name and is not copied, not even under a number.
TEST_F (PresetLibrary, MergeNumbersClashesAndSkipsDotFilesAndFolders)
{
    const auto source = write ("In/Clean.zunostate", "1").getParentDirectory();
    write ("In/.DS_Store");
    write ("In/Notes", "n");
    write ("In/Nested/x.zunostate");
    const auto destination = write ("Out/Clean.zunostate", "0").getParentDirectory();
    write ("Out/Notes/empty-not");

    mergeFolderInto (source, destination);
    // The second merge finds Clean and Clean1 taken, so the new content goes to Clean2 and the
    // earlier files keep 0 and 1.
    write ("In/Clean.zunostate", "2");
    mergeFolderInto (source, destination);

    juce::StringArray files;
    for (const auto& f : destination.findChildFiles (juce::File::findFiles, true, "*"))
        files.add (f.getRelativePathFrom (destination) + "=" + f.loadFileAsString());
    files.sort (false);
    EXPECT_EQ (files.joinIntoString (" "),
               "Clean.zunostate=0 Clean1.zunostate=1 Clean2.zunostate=2 Notes/empty-not=<Preset/>");
}

// A continuation takes the button number and goes ahead only on 1, so 0 and -1 both do nothing. A
// refused load also keeps the text callback silent, but the sample set callbacks do not depend on
// it.
TEST (PresetAlerts, ContinuationsRunOnOkOnly)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    FakePresetTarget target;
    const auto folder = home.folder().getChildFile ("L");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("A.zunostate").replaceWithText ("<KEG_STATE/>"));
    ASSERT_TRUE (folder.getChildFile ("B.zunostate").replaceWithText ("<KEG_STATE/>"));
    // The library folder reaches the manager through this stored value, so it has to be written
    // before the manager is built.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "GlobalPath", folder.getFullPathName()));
    KSPresetManager manager (&target, "", "Presets", "*.zunostate", 0);

    const struct
    {
        int answer;
        bool loads;
        const char* expectText;
        bool expectSavedAndStepped;
        bool expectChooser;
    } cases[] = { { 1, true, "A", true, true }, { 0, true, "", false, false }, { 1, false, "", true, true },
                  { -1, true, "", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        target.loadResult = c.loads;
        // Starts from B at index 1. With two presets, a step in either direction lands on A.
        manager.selectPreset (1);
        juce::String text;
        bool saved = false, stepped = false, chooser = false;
        KSPresetAlerts::stepPresetContinuation (manager, true, [&] (const juce::String& t) { text = t; }) (c.answer);
        // The second callback copies saved, so stepped becomes true only if the save ran first.
        KSPresetAlerts::stepSampleSetContinuation ([&] { saved = true; }, [&] { stepped = saved; }) (c.answer);
        KSPresetAlerts::loadSampleSetContinuation ([&] { chooser = true; }) (c.answer);
        EXPECT_EQ (text, c.expectText);
        EXPECT_EQ (saved && stepped, c.expectSavedAndStepped);
        EXPECT_EQ (chooser, c.expectChooser);
    }

    int asked = 0, ran = 0;
    const KSPresetQuestion ask = [&] (const juce::MessageBoxOptions& options, std::function<void (int)> step) {
        ++asked;
        EXPECT_EQ (options.getTitle(), "Warning");
        EXPECT_EQ (options.getMessage(), "PresetUnsavedWarning");
        EXPECT_EQ (options.getNumButtons(), 2);
        step (0);
    };
    // With nothing unsaved, no question is asked and the continuation gets 1 at once. The second
    // call asks and is answered with 0, so ran ends at 1 and asked at 1.
    KSPresetAlerts::askThenRun (false, KSPresetAlerts::showUnsavedPresetAlert (nullptr), ask,
                                [&] (int answer) { ran += answer; });
    KSPresetAlerts::askThenRun (true, KSPresetAlerts::showUnsavedPresetAlert (nullptr), ask,
                                [&] (int answer) { ran += answer; });
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (ran, 1);
    EXPECT_EQ (KSPresetAlerts::unsavedEditAlert (nullptr).getMessage(), "EditUnsavedWarning");
}

// The question comes before the load: with unsaved edits even a broken preset costs one question,
// and the callback then stays silent because the load fails. The -1 in the unmodified rows is
// never delivered.
TEST_F (PresetLibrary, ARowLoadsAfterTheQuestionOnlyOnOk)
{
    write ("Good.zunostate", "<KEG_STATE/>");
    write ("Broken.zunostate", "<KEG_STATE unterminated");
    const Manager manager = makeManager ("*.zunostate", 0);
    const auto good = p (library.getChildFile ("Good.zunostate"));
    const auto broken = p (library.getChildFile ("Broken.zunostate"));

    const struct
    {
        bool modified;
        int answer;
        juce::String path;
        int expectQuestions;
        bool expectLoaded;
    } cases[] = { { false, -1, good, 0, true }, { true, 1, good, 1, true }, { true, 0, good, 1, false },
                  { false, -1, broken, 0, false }, { true, 1, broken, 1, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + (c.modified ? " modified" : ""));
        int questions = 0;
        bool loaded = false;
        const KSPresetQuestion ask = [&] (const juce::MessageBoxOptions&, std::function<void (int)> step) {
            ++questions;
            step (c.answer);
        };
        KSPresetAlerts::loadPresetChecked (*manager, c.modified, c.path, [&] { loaded = true; }, nullptr, ask);
        EXPECT_EQ (questions, c.expectQuestions);
        EXPECT_EQ (loaded, c.expectLoaded);
    }
}

// A length of zero or less gives 0 instead of a division, and the result is not capped: tick 150
// of 100 gives 1.5.
TEST (PresetAlerts, ProgressFractionOfARiff)
{
    const struct
    {
        int tick, length;
        float fraction;
    } cases[] = { { 0, 0, 0.0f }, { 10, 0, 0.0f }, { 5, -3, 0.0f }, { 0, 100, 0.0f }, { 50, 100, 0.5f }, { 150, 100, 1.5f } };
    for (const auto& c : cases)
        EXPECT_EQ (KSPresetAlerts::progressFraction (c.tick, c.length), c.fraction) << c.tick << "/" << c.length;
}
