/*
 * Tests the bar that saves, loads and steps through sample tuning sets. The fixture installs a
 * small generated instrument, starts a processor on it and answers message boxes and file choosers
 * in place of a user. The tests call the bar's button handler directly, answer what it asks, and
 * then compare four things that have to agree: the name shown, the zones' tune values, the saved
 * flag with its path, and the files on disk. Listeners are told of a replaced set asynchronously,
 * so counts are read after pumping messages.
 */
#include "base/KSLogFile.h"
#include "engine/KSDiskManager.h"
#include "engine/KSSampleZone.h"
#include "presets/KSPresetManager.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/GuiHarness.h"
#include "ui/kit/FXClickButton.h"
#include "tests/ui/PresetLaunchStandIns.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/SamplesComponent.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <deque>

namespace
{
    // Counts deliveries, not sends: change messages still waiting on one broadcaster are merged
    // into a single callback.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // The Tune of the first entry of a set file; "" without one.
    juce::String firstTune (const juce::File& file)
    {
        // Three results are kept apart: "<unreadable>" when the file is missing or no XML, an
        // empty text when it has no entry, and otherwise the Tune attribute as written.
        const auto root = juce::parseXML (file);
        if (root == nullptr)
            return "<unreadable>";
        const auto* infos = root->getChildByName ("SampleInfo");
        if (infos == nullptr || infos->getFirstChildElement() == nullptr)
            return {};
        return infos->getFirstChildElement()->getStringAttribute ("Tune");
    }
}

// The bar on the processor with the generated default instrument loaded (its
// sub-instrument and common databases), every chooser and box answered here.
class SamplesBar : public ::testing::Test
{
protected:
    using PendingBox = PendingPresetBox;
    using TestChooser = PresetChooserStandIn;

    SamplesBar()
    {
        KSGuiHarness::useUnitScale();
        // The processor loads its instrument in the background, and the zones may be looked up
        // only once that has finished.
        processor.waitForLoadToFinish();
        // Every test edits the loaded zones: one that is not there is said, not dereferenced.
        if (generatorError.isEmpty()
            && Zuno3ProcessorAccess::diskManager (processor)->getSampleZonesOfDatabases ({ code() }).empty())
            generatorError = "the instrument did not load (result "
                + juce::String (Zuno3ProcessorAccess::lastLoadResult (processor).load()) + ", status \""
                + processor.getStatusText()
                + "\"); log: " + KSLogFile::getFile().loadFileAsString().getLastCharacters (600);
        answerPresetLaunches (chooser, boxes);
    }

    ~SamplesBar() override
    {
        // The launch hooks refer to members of this fixture, so they are taken off before those
        // are destroyed. The data roots live in an object shared by the process and are cleared
        // for the next test.
        stopAnsweringPresetLaunches();
        LocalAppInfo::getInstance().setDataRoots ({}, {});
    }

    // Answers the box that has waited longest and returns its text. In these tests 0 is Cancel and
    // 1 is OK.
    juce::String answerBox (int result)
    {
        return answerOldestPresetBox (boxes, result);
    }

    KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (processor); }
    static juce::String code() { return LocalAppInfo::getInstance().getSubInstrumentCode (0); }
    // Needs a bar that has a manager, which is missing when the engine's name matches no code.
    juce::File setFolder (SamplesComponent& bar) { return juce::File (bar.getManager()->getRootPath()); }
    // The first zone of the sub-instrument as the disk manager holds it now.
    KSSampleZone* firstZone()
    {
        return Zuno3ProcessorAccess::diskManager (processor)->getSampleZonesOfDatabases ({ code() }).front();
    }

    // Presses a bar button; with unsaved edits the question is answered with `answer`.
    void press (SamplesComponent& bar, juce::Button& button, int answer = -1)
    {
        bar.buttonClicked (&button);
        if (answer >= 0)
        {
            EXPECT_EQ (answerBox (answer), juce::translate ("EditUnsavedWarning"));
        }
        EXPECT_TRUE (boxes.empty());
    }

    // Clicks save, checks what the chooser was asked for and then answers with the file. A box
    // that follows, such as the overwrite question, is left for the caller to answer.
    void saveAs (SamplesComponent& bar, const juce::File& file)
    {
        bar.buttonClicked (bar.saveButton.get());
        const auto& request = chooser.requests.back();
        EXPECT_EQ (request.title, "Save to");
        // No overwrite check of the chooser's own: it would see the name before its extension.
        EXPECT_EQ (request.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::doNotClearFileNameOnRootChange);
        EXPECT_EQ (request.pattern, "*." + code());
        EXPECT_EQ (request.start, setFolder (bar));
        chooser.answer ({ file });
    }

    // Stands in for an edit made in the table. The tune is written straight into the zone, so the
    // flag has to be cleared and the name refreshed by hand before the mark shows.
    void edit (SamplesComponent& bar, int tune)
    {
        firstZone()->tune = tune;
        list().tuningSaved = false;
        bar.refreshSetName();
    }

    juce::String shown (SamplesComponent& bar) { return bar.getLoadButton().getButtonText(); }

    // The order of these members matters. JUCE must be running first, and the instrument has to be
    // installed in the temporary home before the processor is built, as the processor loads it on
    // starting. Destruction runs the other way round, so the home outlives the processor.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    juce::String generatorError { installTinyInstrument (home) };
    Zuno3AudioProcessor processor;
    TestChooser chooser;
    std::deque<PendingBox> boxes;
    ChangeCounter changes;
};

TEST_F (SamplesBar, SavesLoadsAndStepsBothWaysWithWrapAround)
{
    ASSERT_EQ (generatorError, "");
    ASSERT_EQ (Zuno3ProcessorAccess::engine (processor).name, code());
    SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), &changes);
    ASSERT_NE (bar.getManager(), nullptr);
    EXPECT_EQ (shown (bar), "Default");
    EXPECT_EQ (bar.getLoadButton().getTooltip(), juce::translate ("TuneLoad"));
    bar.setSize (290, 26);
    const auto clean = KSGuiHarness::render (bar);
    edit (bar, 3);
    EXPECT_EQ (shown (bar), "*Default");
    const auto marked = KSGuiHarness::render (bar);
    bool differs = false;
    // Compares only columns 29 to 228, the name button's part of the 290 wide bar, and stops at
    // the first pixel that differs. A change elsewhere in the bar would not count as the mark.
    for (int x = 29; x < 229 && ! differs; ++x)
        for (int y = 0; y < 26 && ! differs; ++y)
            differs = clean.getPixelAt (x, y) != marked.getPixelAt (x, y);
    EXPECT_TRUE (differs) << "the mark shows on the name button";

    const auto a = setFolder (bar).getChildFile ("A Set." + code());
    const auto b = setFolder (bar).getChildFile ("B Set." + code());
    edit (bar, 11);
    saveAs (bar, a);
    EXPECT_EQ (shown (bar), "A Set");
    EXPECT_EQ (firstTune (a), "11");
    EXPECT_EQ (juce::parseXML (a)->getChildByName ("AuthorInfo")->getStringAttribute ("Name"), "Kelvane Sound");
    // Set files are written with CR LF line ends on every platform.
    EXPECT_TRUE (a.loadFileAsString().contains ("\r\n"));
    edit (bar, 22);
    saveAs (bar, setFolder (bar).getChildFile ("B Set")); // typed without its extension
    ASSERT_TRUE (b.existsAsFile());
    EXPECT_EQ (firstTune (b), "22");
    EXPECT_EQ (shown (bar), "B Set");
    EXPECT_EQ (bar.getManager()->getCurrentPresetInfo().path, b.getFullPathName());
    // Delivers whatever is pending, so the count of 0 means that no message was sent and not that
    // one is still on its way.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (changes.count, 0) << "a save replaces nothing in memory";

    edit (bar, 5);
    press (bar, *bar.nextButton, 0);
    EXPECT_EQ (shown (bar), "*B Set") << "Cancel keeps the edits and the set";
    EXPECT_EQ (firstZone()->tune, 5);

    // Starts on B Set with the edit of 5 still unsaved. Only the first step therefore has a
    // question to answer, and after it the loaded set counts as saved. With two sets, A and B,
    // next from B wraps to A and previous from A wraps to B.
    const struct
    {
        bool next;
        int answer;
        const char* name;
        int tune;
    } steps[] = {
        { true, 1, "A Set", 11 },   // after OK, from the last to the first
        { false, -1, "B Set", 22 }, // from the first to the last
        { false, -1, "A Set", 11 },
        { true, -1, "B Set", 22 },
    };
    int expectedChanges = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        press (bar, s.next ? *bar.nextButton : *bar.prevButton, s.answer);
        EXPECT_EQ (shown (bar), s.name);
        EXPECT_EQ (firstZone()->tune, s.tune);
        EXPECT_TRUE (list().tuningSaved);
        // Waits after each step, since messages from two steps could otherwise be merged and
        // counted once.
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return changes.count == expectedChanges + 1; }));
        ++expectedChanges;
    }

    // From the load chooser, which starts in the sub-instrument's folder.
    bar.buttonClicked (bar.loadButton.get());
    const auto& request = chooser.requests.back();
    EXPECT_EQ (request.title, "Load Preset");
    EXPECT_EQ (request.flags, 69);
    EXPECT_EQ (request.pattern, "*." + code());
    EXPECT_EQ (request.start, setFolder (bar));
    // No box comes first this time, because the last step left everything saved.
    chooser.answer ({ a });
    EXPECT_EQ (shown (bar), "A Set");
    EXPECT_EQ (firstZone()->tune, 11);
    EXPECT_EQ (list().tunePath, a.getFullPathName());
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return changes.count == expectedChanges + 1; }));
    // Only steps to B if the set chosen by hand also became the manager's current one.
    press (bar, *bar.nextButton);
    EXPECT_EQ (shown (bar), "B Set") << "stepping goes on from the set just loaded";

    bar.buttonClicked (bar.loadButton.get());
    // An empty answer is what a cancelled chooser gives.
    chooser.answer ({}); // cancelled
    EXPECT_EQ (shown (bar), "B Set");
}

TEST_F (SamplesBar, ANameTypedWithoutItsExtensionIsAskedAboutBeforeItReplacesASet)
{
    ASSERT_EQ (generatorError, "");
    SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), &changes);
    ASSERT_NE (bar.getManager(), nullptr);
    const auto mine = setFolder (bar).getChildFile ("MySet." + code());
    edit (bar, 7);
    saveAs (bar, mine);
    ASSERT_TRUE (boxes.empty()) << "a new name is written at once";
    // Kept to show later that Cancel leaves the file's content as it was, and not merely that the
    // file still exists.
    const auto firstBytes = mine.loadFileAsString();

    edit (bar, 9);
    // The file on disk is MySet plus the extension, so the name as typed does not exist yet. The
    // clash shows only once the extension has been added.
    saveAs (bar, setFolder (bar).getChildFile ("MySet"));
    EXPECT_EQ (answerBox (0), juce::translate ("FileAlreadyExisted") + "\n" + mine.getFullPathName())
        << "asked about the full name, extension and all";
    EXPECT_EQ (mine.loadFileAsString(), firstBytes) << "Cancel writes nothing";
    EXPECT_EQ (shown (bar), "*MySet");

    saveAs (bar, setFolder (bar).getChildFile ("MySet"));
    answerBox (1);
    EXPECT_EQ (firstTune (mine), "9");
    EXPECT_EQ (shown (bar), "MySet");
    // The bare name must not appear as a second file beside the set.
    EXPECT_FALSE (setFolder (bar).getChildFile ("MySet").exists());
}

TEST_F (SamplesBar, TheChooserFilterHasTheCaseOfTheFilesOnDisk)
{
    ASSERT_EQ (generatorError, "");
    // Case-sensitive file systems: the code the filter carries, the database
    // the generator wrote and the sets of the folder must agree exactly.
    const auto database = home.folder().getChildFile ("Instrument").findChildFiles (
        juce::File::findFiles, true, code() + "_DBConfig.cf");
    EXPECT_EQ (database.size(), 1);
    SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), nullptr);
    const auto set = setFolder (bar).getChildFile ("Mine." + code());
    saveAs (bar, set);
    EXPECT_TRUE (set.existsAsFile());
    // False makes the match case-sensitive, so a filter with the wrong case fails here on every
    // platform.
    EXPECT_TRUE (set.getFileName().matchesWildcard (chooser.requests.back().pattern, false));
    EXPECT_EQ (bar.getManager()->getPresetList().size(), 1u);

    // With one set, previous and next both load it again.
    for (auto* button : { bar.prevButton.get(), bar.nextButton.get() })
    {
        // Written straight into the zone and not through edit(), so the set still counts as saved
        // and no question appears. The file holds a tune of 0, so going from 7 back to 0 shows
        // that it was really read again.
        firstZone()->tune = 7;
        press (bar, *button);
        EXPECT_EQ (firstZone()->tune, 0);
        EXPECT_EQ (shown (bar), "Mine");
    }
}

TEST_F (SamplesBar, OnlyASettingOfExactlyOneAddsTheCommonZones)
{
    ASSERT_EQ (generatorError, "");
    const auto common = LocalAppInfo::getInstance().getCommonInstrumentCode();
    // Without common zones on the disk manager, the cases that expect none would pass for the
    // wrong reason.
    ASSERT_FALSE (Zuno3ProcessorAccess::diskManager (processor)->getSampleZonesOfDatabases ({ common }).empty());
    for (const auto& [value, withCommon] :
         { std::pair<const char*, bool> { "1", true }, { "01", false }, { " 1", false }, { "2", false }, { "", false } })
    {
        SCOPED_TRACE (value);
        ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "HasCmInst", value));
        // A new bar is built for each value, after the value has been written.
        SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), nullptr);
        int commonZones = 0;
        for (auto* zone : bar.getZones())
            commonZones += zone->databaseName == common ? 1 : 0;
        EXPECT_EQ (commonZones > 0, withCommon);
        EXPECT_EQ (bar.getDatabaseNames().contains (common), withCommon);
    }
}

TEST_F (SamplesBar, AFailedLoadKeepsTheEditsAndTheirMark)
{
    ASSERT_EQ (generatorError, "");
    SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), &changes);
    const auto good = setFolder (bar).getChildFile ("A Good." + code());
    edit (bar, 40);
    saveAs (bar, good);
    const auto pathBefore = list().tunePath;

    const auto folder = setFolder (bar);
    // Three stages of failure: text that is no XML, XML with another root element, and a readable
    // set whose only entry names database "x" and articulation "y".
    const struct
    {
        const char* name;
        const char* text;
    } files[] = {
        { "B Text", "not a set" },
        { "C Wrong", "<Other/>" },
        { "D Damaged", "<Infos><SampleInfo><S DBName=\"x\" Articulation=\"y\" RootNote=\"E2\" VelLayer=\"0\" "
                       "Cycle=\"0\" Tune=\"7\"/></SampleInfo></Infos>" },
    };
    for (const auto& f : files)
        ASSERT_TRUE (folder.getChildFile (juce::String (f.name) + "." + code()).replaceWithText (f.text));
    // The files were written past the manager, so it has to scan the folder again to know them.
    // The good set is then made current, and the next one by name is "B Text".
    bar.getManager()->rescanAll();
    bar.getManager()->setCurrentPreset (good.getFullPathName(), false);

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.name);
        // Each round starts from the same state, with tune 9 unsaved on top of the good set, so a
        // failure that changed something shows up in its own round.
        edit (bar, 9);
        // After OK in the unsaved-edits box, from the chooser.
        bar.buttonClicked (bar.loadButton.get());
        // The question comes before the chooser. OK only allows the load to go ahead and must not
        // drop the edits by itself, since the load can still fail.
        EXPECT_EQ (answerBox (1), juce::translate ("EditUnsavedWarning"));
        chooser.answer ({ folder.getChildFile (juce::String (f.name) + "." + code()) });
        EXPECT_EQ (shown (bar), "*A Good");
        EXPECT_FALSE (list().tuningSaved);
        EXPECT_EQ (list().tunePath, pathBefore);
        EXPECT_EQ (firstZone()->tune, 9);
        // The same file loaded without the buttons reports its failure through the return value.
        EXPECT_FALSE (bar.loadSet (folder.getChildFile (juce::String (f.name) + "." + code()).getFullPathName()));
    }
    // Stepping onto the damaged neighbour after OK changes nothing either.
    press (bar, *bar.nextButton, 1);
    EXPECT_EQ (shown (bar), "*A Good");
    EXPECT_EQ (firstZone()->tune, 9);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (changes.count, 0);
}

TEST_F (SamplesBar, AFailedWriteShowsTheBoxAndChangesNothing)
{
    ASSERT_EQ (generatorError, "");
    SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), nullptr);
    // An ordinary file takes the place of the folder, so a path below it cannot be created. This
    // makes the write fail without depending on access rights.
    const auto blocker = home.folder().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder would be"));
    edit (bar, 12);
    const auto pathBefore = list().tunePath;
    const auto currentBefore = bar.getManager()->getCurrentPresetInfo().path;

    saveAs (bar, blocker.getChildFile ("Lost." + code()));
    // The box only reports the failure. After it the set still counts as unsaved, and the path and
    // the current preset are those from before, so the user can try again elsewhere.
    EXPECT_EQ (answerBox (1), juce::translate ("Failed2SavePreset"));
    EXPECT_EQ (shown (bar), "*Default");
    EXPECT_FALSE (list().tuningSaved);
    EXPECT_EQ (list().tunePath, pathBefore);
    EXPECT_EQ (bar.getManager()->getCurrentPresetInfo().path, currentBefore);
}

TEST_F (SamplesBar, AnEngineNameMatchingNoCodeLeavesTheBarHarmless)
{
    ASSERT_EQ (generatorError, "");
    // A first bar, built while the name still matches, saves a set so that the list holds a path
    // to show.
    SamplesComponent probe (&list(), &processor.getEditorServices().sampleZones(), nullptr);
    const auto set = setFolder (probe).getChildFile ("Kept." + code());
    saveAs (probe, set);

    const auto name = Zuno3ProcessorAccess::engine (processor).name.get();
    Zuno3ProcessorAccess::engine (processor).name = name.toLowerCase(); // a case difference matches no code
    {
        SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), nullptr);
        // Without a manager there is no folder to step through. The shown name comes from the
        // list's tune path, so "Kept" appears until that path is cleared.
        EXPECT_EQ (bar.getManager(), nullptr);
        EXPECT_EQ (shown (bar), "Kept");
        list().tunePath = {};
        bar.refreshSetName();
        EXPECT_EQ (shown (bar), "Default");
        // With unsaved edits a working previous or next button would ask first, so the absence of
        // a box shows that the handler stopped before that.
        list().tuningSaved = false;
        for (auto* button : { bar.prevButton.get(), bar.nextButton.get() })
            bar.buttonClicked (button);
        EXPECT_TRUE (boxes.empty()) << "previous and next do nothing";
        EXPECT_EQ (list().tunePath, "");

        // Set back to saved so that the load button goes straight to the chooser, which falls back
        // to the documents folder.
        list().tuningSaved = true;
        bar.buttonClicked (bar.loadButton.get());
        EXPECT_EQ (chooser.requests.back().start,
                   juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
        chooser.answer ({});
    }
    // Restored only after the inner bar is gone, so that bar meets the changed name for its whole
    // life.
    Zuno3ProcessorAccess::engine (processor).name = name;
}

TEST_F (SamplesBar, TheZonesAreAskedForAgainAfterASubInstrumentReload)
{
    ASSERT_EQ (generatorError, "");
    SamplesComponent bar (&list(), &processor.getEditorServices().sampleZones(), nullptr);
    const auto first = setFolder (bar).getChildFile ("First." + code());
    edit (bar, 11);
    saveAs (bar, first);
    ASSERT_EQ (shown (bar), "First");

    // Away and back: the databases are read anew and the old zones freed.
    processor.selectSubInstrument (LocalAppInfo::getInstance().getSubInstrumentCode (1), false);
    processor.waitForLoadToFinish();
    processor.selectSubInstrument (code(), false);
    processor.waitForLoadToFinish();
    ASSERT_EQ (Zuno3ProcessorAccess::engine (processor).name, code());
    // Frees the zones that were replaced by the two loads. A bar that had kept pointers from
    // before the reload would now be reading freed memory.
    Zuno3ProcessorAccess::diskManager (processor)->collectGarbage();

    // Differs from the 11 saved before the reload, so the file tells which zones were written.
    firstZone()->tune = 33;
    const auto second = setFolder (bar).getChildFile ("Second." + code());
    saveAs (bar, second);
    EXPECT_EQ (firstTune (second), "33") << "written from the zones the reload made, not the freed ones";
}

TEST_F (SamplesBar, AnswersArrivingAfterTheBarIsGoneDoNothing)
{
    ASSERT_EQ (generatorError, "");
    // Held by pointer so that the test can destroy the bar while its requests are still open.
    auto bar = std::make_unique<SamplesComponent> (&list(), &processor.getEditorServices().sampleZones(), &changes);
    const auto set = setFolder (*bar).getChildFile ("Set." + code());
    saveAs (*bar, set);
    list().tuningSaved = false;
    // Leaves two requests open at once: the question about unsaved edits from next, and the
    // chooser from save. Both answers come only after the bar has been destroyed.
    bar->buttonClicked (bar->nextButton.get());
    bar->buttonClicked (bar->saveButton.get());
    bar.reset();

    EXPECT_EQ (answerBox (1), juce::translate ("EditUnsavedWarning"));
    chooser.answer ({ set.getSiblingFile ("Other." + code()) });
    // No file, no change to the flag and no message: the late answers must find that the bar is
    // gone before they touch the list or the disk.
    EXPECT_FALSE (set.getSiblingFile ("Other." + code()).exists());
    EXPECT_FALSE (list().tuningSaved);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (changes.count, 0);
}
