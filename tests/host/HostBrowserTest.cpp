/*
 * Drives the host window's plug-in browser with scans of temporary folders and simulated mouse
 * input. The tests fill a folder, store its path before the window opens, wait for the scan and
 * then take the current view by its type. Scans and tab switches can replace that view, so
 * pointers into it are fetched again afterwards. Loading, saving and scanning finish later, so the
 * tests pump messages until the state they need is reached.
 */
#include "host/ProductCatalogue.h"
#include "tests/host/HostFixture.h"
#include "tests/host/PluginFolders.h"
#include "tests/support/AllocationCounter.h"

namespace
{
    using PluginFolders::Kind;

    // Every catalogue product plus `unknown` plug-ins the catalogue does not know.
    juce::File fillCatalogueFolder (const juce::File& folder, int unknown)
    {
        // The catalogue key is the file name, which is how a file is matched to its product.
        for (const auto& [key, product] : plenova::productCatalogue())
            PluginFolders::writePlugin (folder.getChildFile (key + ".so"), Kind::maker);
        // Padding to three digits makes alphabetical order the same as numeric order, so the tests
        // can find item 5 as "Synth 005".
        for (int i = 0; i < unknown; ++i)
            PluginFolders::writePlugin (folder.getChildFile ("Kelvane Synth " + juce::String (i).paddedLeft ('0', 3) + ".so"),
                                        Kind::maker);
        return folder;
    }

    // Gives null when the browser shows the other kind of view. The browser keeps ownership, so
    // the pointer is good only as long as that view is.
    template <typename View>
    View* viewOf (plenova::KSPluginSelector& browser)
    {
        return dynamic_cast<View*> (browser.getView());
    }

    // Renders the component anew for each call, so the pixel shows its present state; x and y are
    // local to it.
    juce::Colour pixelAt (juce::Component& c, int x, int y) { return KSGuiHarness::render (c).getPixelAt (x, y); }
}

class HostBrowserTest : public HostFixture
{
protected:
    // A plug-in folder made by `fill`, named in the settings before the
    // window opens; the thumbnail view once the start's scan is in.
    plenova::PluginsThumbnailView* openOnFolder (const std::function<void (const juce::File&)>& fill)
    {
        // The path has to be stored before the window opens, because the scan at start reads it. A
        // scan that does not finish gives null, which the callers assert on.
        const auto folder = home.folder().getChildFile ("plugins");
        folder.createDirectory();
        fill (folder);
        storePluginsPath (folder.getFullPathName());
        openWindow();
        if (! waitForScan())
            return nullptr;
        return viewOf<plenova::PluginsThumbnailView> (host().getBrowser());
    }
};

TEST_F (HostBrowserTest, ShowsTheScannedGroupsAsThumbnailsAndAsAList)
{
    const auto folder = fillCatalogueFolder (home.folder().getChildFile ("plugins"), 200);
    storePluginsPath (folder.getFullPathName());
    openWindow();
    ASSERT_TRUE (waitForScan());
    auto& browser = host().getBrowser();
    EXPECT_TRUE (browser.isThumbnailMode());
    EXPECT_TRUE (browser.getThumbnailButton().getToggleState());
    EXPECT_FALSE (browser.getListButton().getToggleState());
    EXPECT_EQ (browser.getListButton().getRadioGroupId(), 109);

    auto* thumbnails = viewOf<plenova::PluginsThumbnailView> (browser);
    ASSERT_NE (thumbnails, nullptr);
    // The group for files the catalogue does not know comes last, after the catalogue's own
    // groups.
    ASSERT_EQ (thumbnails->blocks.size(), 10);
    EXPECT_EQ (thumbnails->blocks[0]->title, "Acoustic Guitar");
    EXPECT_EQ (thumbnails->blocks[9]->title, "unknown type");
    auto& unknown = *thumbnails->blocks[9];
    ASSERT_EQ (unknown.items.size(), 200);
    // The file was "Kelvane Synth 000.so"; the maker's prefix and the extension are not shown.
    EXPECT_EQ (unknown.items[0]->name, "Synth 000");
    EXPECT_EQ (unknown.items[0]->thumbnail.getWidth(), 258);
    auto& electric = *thumbnails->blocks[1];
    EXPECT_EQ (electric.title, "Electric Guitar");
    // Looked up by path, because the test does not fix its position within the group.
    const auto zuno = std::find_if (electric.items.begin(), electric.items.end(),
                                    [] (auto* item) { return item->identifier.endsWith ("/ZUNO3.so"); });
    ASSERT_NE (zuno, electric.items.end());
    EXPECT_EQ ((*zuno)->name, "ZUNO");
    // Two columns at the default width: (288 - 21) / 135 is 1, raised to 2.
    EXPECT_EQ (unknown.getColumns(), 2);
    // Items are 129 wide and repeat every 135, so the last column drops its gap of 6: two columns
    // make 264. The 200 items fill 100 rows of 139, below 22 pixels at the top. Item 3 is in the
    // second column of the second row, hence x = 135 and y = 139 + 22 = 161.
    EXPECT_EQ (unknown.getWidth(), 2 * 135 - 6);
    EXPECT_EQ (unknown.getNumRows(), 100);
    EXPECT_EQ (unknown.getHeight(), 100 * 139 + 22);
    EXPECT_EQ (unknown.items[3]->getBounds(), juce::Rectangle<int> (135, 139 + 22, 129, 129));
    keepForReview ("browser_thumbnails");

    // Wider, the grid takes more columns; a new view keeps two until the next resize.
    browser.setSize (600, browser.getHeight());
    EXPECT_EQ (unknown.getColumns(), 4); // (592 - 21) / 135
    EXPECT_EQ (thumbnails->getWidth(), unknown.getWidth() + 9);
    // 296 less the same 8 gives 288, the default width's figure, so the grid goes back to the
    // minimum of two columns.
    browser.setSize (296, browser.getHeight());
    EXPECT_EQ (unknown.getColumns(), 2);

    KSGuiHarness::click (browser.getListButton());
    EXPECT_FALSE (browser.isThumbnailMode());
    EXPECT_TRUE (browser.getListButton().getToggleState());
    EXPECT_FALSE (browser.getThumbnailButton().getToggleState());
    auto* list = viewOf<plenova::PluginsListView> (browser);
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->blocks.size(), 10);
    // A known product is listed by its catalogue subtitle, an unknown one by the name taken from
    // its file.
    EXPECT_EQ (list->blocks[1]->items[0]->name, plenova::findProductByName (list->blocks[1]->group.plugins[0].name).subtitle);
    EXPECT_EQ (list->blocks[9]->items[5]->name, "Synth 005");
    EXPECT_EQ (list->blocks[0]->getBounds().getTopLeft(), juce::Point<int> (14, 10));
    // Blocks are stacked with 20 pixels between them, starting 10 from the top.
    EXPECT_EQ (list->blocks[1]->getY(), 10 + list->blocks[0]->getHeight() + 20);
    keepForReview ("browser_list");

    // Clicking the shown tab again changes nothing.
    auto* before = browser.getView();
    KSGuiHarness::click (browser.getListButton());
    EXPECT_EQ (browser.getView(), before);
    EXPECT_TRUE (browser.getListButton().getToggleState());
}

TEST_F (HostBrowserTest, HoverSelectionAndTheLoadedMark)
{
    // One catalogue product and one unknown plug-in give two groups of one item each, so selection
    // can be followed from one group to another.
    const auto folder = home.folder().getChildFile ("plugins");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (probeFile().copyFileTo (folder.getChildFile ("Kelvane Probe.so")));
    PluginFolders::writePlugin (folder.getChildFile ("KAFolk.so"), Kind::maker);
    storePluginsPath (folder.getFullPathName());
    openWindow();
    ASSERT_TRUE (waitForScan());
    auto& browser = host().getBrowser();
    KSGuiHarness::click (browser.getListButton());
    auto* list = viewOf<plenova::PluginsListView> (browser);
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->blocks.size(), 2);
    auto& folk = *list->blocks[0]->items[0];
    auto& probe = *list->blocks[1]->items[0];
    EXPECT_EQ (folk.name, "Acoustic Guitar Folk");
    EXPECT_EQ (probe.name, "Probe");
    // -1 stands for no selection.
    EXPECT_EQ (list->selection.selectedIndex, -1);

    KSGuiHarness::mouseMove (folk, { 40.0f, 10.0f });
    EXPECT_TRUE (folk.hovered);
    EXPECT_EQ (pixelAt (folk, 100, 2), juce::Colour (0xff006088));
    KSGuiHarness::mouseDown (folk, { 40.0f, 10.0f });
    KSGuiHarness::mouseUp (folk, { 40.0f, 10.0f });
    EXPECT_TRUE (folk.selected);
    // Selecting ends the hover state even though the pointer has not moved.
    EXPECT_FALSE (folk.hovered);
    // Leaves the item and enters it again, so that the selected item gets a new chance to show a
    // hover.
    KSGuiHarness::mouseMove (probe, { 40.0f, 10.0f });
    KSGuiHarness::mouseMove (folk, { 40.0f, 10.0f });
    EXPECT_FALSE (folk.hovered); // a selected item shows no hover
    KSGuiHarness::mouseDown (probe, { 40.0f, 10.0f });
    KSGuiHarness::mouseUp (probe, { 40.0f, 10.0f });
    EXPECT_FALSE (folk.selected);
    EXPECT_TRUE (probe.selected);
    // The index runs over the whole list. Probe is the first item of its own block, but the second
    // one overall.
    EXPECT_EQ (list->selection.selectedIndex, 1);

    // A double click loads; the rebuilt views mark the loaded plug-in.
    KSGuiHarness::doubleClick (probe, { 40.0f, 10.0f });
    // Both conditions are needed: not loading is also true when a load has failed, and then there
    // is no instance.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([this] { return ! host().isLoading() && host().getPluginInstance() != nullptr; }, 30000));
    EXPECT_EQ (host().currentDescription.name, "Probe");
    // Takes the pointer and the selection away from the probe, so that the colour read next can
    // only be the loaded mark.
    KSGuiHarness::mouseMove (browser, { 200.0f, 5.0f });
    list->selection.select (&folk);
    EXPECT_EQ (pixelAt (probe, 100, 2), juce::Colour (0xff00b0ec));
    // list, folk and probe belong to the view shown before this scan. The code below uses none of
    // them and takes its items from the new view.
    host().getPluginManager().rescanInBackground();
    ASSERT_TRUE (waitForScan());
    KSGuiHarness::pumpMessages();
    KSGuiHarness::click (browser.getThumbnailButton());
    auto* thumbnails = viewOf<plenova::PluginsThumbnailView> (browser);
    ASSERT_NE (thumbnails, nullptr);
    auto& probeThumb = *thumbnails->blocks[1]->items[0];
    EXPECT_TRUE (probeThumb.selected); // re-selected from the host's current plug-in
    // The loaded mark is 2 px; the selection's 1-px outline lies over its outer row.
    EXPECT_EQ (pixelAt (probeThumb, 64, 1), juce::Colour (0xff00b0ec));
    EXPECT_EQ (pixelAt (probeThumb, 64, 0), juce::Colour (0xff006088));
    keepForReview ("browser_probe_loaded");
}

TEST_F (HostBrowserTest, APlugInDraggedOntoTheEditorPanelLoads)
{
    // The copy's result is not checked here; a failed copy shows up as a missing block below.
    auto* thumbnails = openOnFolder ([] (const juce::File& folder) {
        probeFile (" NoEditor").copyFileTo (folder.getChildFile ("Kelvane Bare.so"));
    });
    auto& main = host();
    ASSERT_NE (thumbnails, nullptr);
    ASSERT_EQ (thumbnails->blocks.size(), 1);
    auto& item = *thumbnails->blocks[0]->items[0];
    auto& panel = main.getEditorPanel();

    // The real pointer and the peer's events move together.
    const auto dragTo = [&] (juce::Component& over, juce::Point<int> local) {
        // Drag events go to the item where the press began, wherever the pointer is, so the target
        // point is converted to screen coordinates and back into the item's own.
        const auto global = over.localPointToGlobal (local);
        juce::Desktop::setMousePosition (global);
        KSGuiHarness::mouseDrag (item, item.getLocalPoint (nullptr, global).toFloat());
        KSGuiHarness::pumpMessages();
    };
    // Presses at (60, 60) and moves away in two steps, after which the drag is expected to be
    // active.
    const auto start = [&] {
        juce::Desktop::setMousePosition (item.localPointToGlobal (juce::Point<int> (60, 60)));
        KSGuiHarness::mouseMove (item, { 60.0f, 60.0f });
        KSGuiHarness::mouseDown (item, { 60.0f, 60.0f });
        dragTo (item, { 70, 70 });
        dragTo (item, { 90, 90 });
    };

    // Dropped on the menu strip: nothing loads.
    start();
    ASSERT_TRUE (main.isDragAndDropActive());
    EXPECT_TRUE (item.selected);
    dragTo (panel, panel.getLocalBounds().getCentre());
    EXPECT_TRUE (panel.highlighted);
    keepForReview ("browser_drag_over_panel");
    // Leaving the panel has to remove its highlight, not just dropping on it.
    dragTo (main.getMenuStrip(), { 300, 18 });
    EXPECT_FALSE (panel.highlighted);
    KSGuiHarness::mouseUp (item, item.getLocalPoint (&main.getMenuStrip(), juce::Point<float> (300.0f, 18.0f)));
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isDragAndDropActive(); }));
    // The condition is never true, so this simply pumps messages for 200 ms, giving a load started
    // by mistake time to show.
    KSGuiHarness::pumpUntil ([] { return false; }, 200);
    EXPECT_FALSE (main.isLoading());
    EXPECT_EQ (main.getPluginInstance(), nullptr);

    // Dropped on the editor panel: it loads.
    start();
    dragTo (panel, panel.getLocalBounds().getCentre());
    EXPECT_TRUE (panel.highlighted);
    KSGuiHarness::mouseUp (item, item.getLocalPoint (&panel, panel.getLocalBounds().getCentre().toFloat()));
    // Checked before any messages are pumped: the drop itself clears the highlight, while the load
    // completes later.
    EXPECT_FALSE (panel.highlighted);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isLoading() && main.getPluginInstance() != nullptr; }, 30000));
    EXPECT_EQ (main.currentDescription.name, "Bare");
}

TEST_F (HostBrowserTest, FromTheFolderToARecordingOfTheProbeAndOurInstrument)
{
    // The instrument has to be in place before ZUNO3 is loaded, or the last step would have
    // nothing to play. An empty string means success.
    const auto error = installTinyInstrumentWithTool();
    ASSERT_TRUE (error.isEmpty()) << error;
    auto* thumbnails = openOnFolder ([] (const juce::File& folder) {
        probeFile().copyFileTo (folder.getChildFile ("Kelvane Probe.so"));
        zunoFile().createSymbolicLink (folder.getChildFile ("ZUNO3.so"), true);
        // Neither of the last two files adds a block. The decoy has no maker's information, and
        // "KAFolk x86.so" brings no acoustic group, although KAFolk.so with the same kind of
        // content does in another test.
        PluginFolders::writePlugin (folder.getChildFile ("Kelvane Decoy.so"), Kind::none);
        PluginFolders::writePlugin (folder.getChildFile ("KAFolk x86.so"), Kind::maker);
    });
    auto& main = host();
    ASSERT_NE (thumbnails, nullptr);
    ASSERT_EQ (thumbnails->blocks.size(), 2);
    EXPECT_EQ (thumbnails->blocks[0]->title, "Electric Guitar");
    EXPECT_EQ (thumbnails->blocks[1]->title, "unknown type");

    KSGuiHarness::doubleClick (*thumbnails->blocks[1]->items[0], { 60.0f, 60.0f });
    // Waits for the attached editor, not just for the instance, so that the whole load is over
    // before recording starts.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isLoading() && main.getEditorPanel().isEditorAttached(); }, 30000));
    // Set before recording stops, because that is when the take is saved to this path.
    nextSavePath = home.folder().getChildFile ("probe.wav");
    main.setRecording (true);
    postNote (main, true, 48, 90);
    ASSERT_TRUE (waitForBlocks (20));
    main.setRecording (false);
    // Saving goes on after the recording has stopped; the file can be read only once it is done.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isSaving(); }));
    const auto take = readWav (nextSavePath);
    ASSERT_GT (take.frames, 0);
    // The probe puts out note and velocity as constant levels: 48 / 128 = 0.375 on the left, 90 /
    // 128 = 0.703 on the right. The last frame is used because the note has surely arrived by
    // then.
    EXPECT_NEAR (take.samples.getSample (0, (int) take.frames - 1), 0.375f, 1.0e-4f);
    EXPECT_NEAR (take.samples.getSample (1, (int) take.frames - 1), 90.0f / 128.0f, 1.0e-4f);
    // Releases the held note before another plug-in takes the probe's place.
    postNote (main, false, 48, 0);

    // Our instrument, from "Electric Guitar".
    thumbnails = viewOf<plenova::PluginsThumbnailView> (main.getBrowser());
    ASSERT_NE (thumbnails, nullptr);
    KSGuiHarness::doubleClick (*thumbnails->blocks[0]->items[0], { 60.0f, 60.0f });
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isLoading() && main.getEditorPanel().isEditorAttached(); }, 60000));
    EXPECT_EQ (main.currentDescription.name, "ZUNO3");
    keepForReview ("browser_zuno3_loaded");
    EXPECT_GT (playUntilAudible (52, 110), 1.0e-3f);
}

TEST_F (HostBrowserTest, AForeignInstrumentIsListedOnlyWithTheMakersFileInformation)
{
    // Uses a synthesiser installed on the system, and skips the test where there is none.
    const juce::File amsynth ("/usr/lib/vst/amsynth_vst.so");
    if (! amsynth.existsAsFile())
        GTEST_SKIP() << "amsynth is not installed";
    const auto folder = home.folder().getChildFile ("plugins");
    ASSERT_TRUE (folder.createDirectory());
    // Both copies have the maker's prefix in their names and the same code inside. Only the second
    // gets the added section, so the section alone decides which one is listed.
    ASSERT_TRUE (amsynth.copyFileTo (folder.getChildFile ("Kelvane Plain.so")));
    const auto info = home.folder().getChildFile ("fileinfo.txt");
    ASSERT_TRUE (info.replaceWithText ("KSFI 1\nFileVersion=1.0\nCopyright=Copyright (C) 2026 Kelvane Sound\n"));
    juce::ChildProcess objcopy;
    ASSERT_TRUE (objcopy.start (juce::StringArray { "objcopy", "--add-section", ".fileinfo=" + info.getFullPathName(),
                                                    amsynth.getFullPathName(),
                                                    folder.getChildFile ("Kelvane Amsynth.so").getFullPathName() }));
    // The exit code means something only after the process has ended. objcopy writes its result to
    // a new file and leaves the installed one as it was.
    ASSERT_TRUE (objcopy.waitForProcessToFinish (60000));
    ASSERT_EQ (objcopy.getExitCode(), 0u) << objcopy.readAllProcessOutput();
    storePluginsPath (folder.getFullPathName());
    openWindow();
    ASSERT_TRUE (waitForScan());
    auto& main = host();
    ASSERT_EQ (main.getPluginManager().installedPlugins.size(), 1u);
    EXPECT_EQ (main.getPluginManager().installedPlugins[0].name, "Amsynth");

    // Its editor is a GTK window, which ends the process on an X error under
    // Xvfb; the instance is made from the listed description and played here.
    juce::String error;
    auto instance = main.getPluginManager().formatManager.createPluginInstance (
        main.getPluginManager().installedPlugins[0], 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    // The bus layout has to be settled before prepareToPlay, and the channel count of the buffer
    // below is read from it.
    instance->enableAllBuses();
    instance->prepareToPlay (44100.0, 512);
    // Has room for every output channel and at least two, since the plug-in writes its result into
    // the same buffer.
    juce::AudioBuffer<float> block (juce::jmax (2, instance->getTotalNumOutputChannels()), 512);
    float peak = 0.0f;
    // At most 40 blocks of 512, about 0.46 s at 44100 Hz, ending early once something is heard.
    for (int i = 0; i < 40 && peak < 1.0e-3f; ++i)
    {
        // A new MIDI buffer per block, so the note-on goes out once, in the first block, and is
        // not repeated.
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        block.clear();
        instance->processBlock (block, midi);
        peak = juce::jmax (peak, block.getMagnitude (0, 0, 512));
    }
    // Playback resources are released while the instance still exists; it is destroyed at the end
    // of the test.
    instance->releaseResources();
    EXPECT_GT (peak, 1.0e-3f);
}

TEST_F (HostBrowserTest, ATabSwitchDuringAScanShowsTheListsOfTheLastScan)
{
    auto* thumbnails = openOnFolder ([] (const juce::File& folder) {
        PluginFolders::writePlugin (folder.getChildFile ("KAFolk.so"), Kind::maker);
    });
    ASSERT_NE (thumbnails, nullptr);
    auto& main = host();
    auto& manager = main.getPluginManager();
    // Added after the first scan, so only the next one can find it.
    PluginFolders::writePlugin (home.folder().getChildFile ("plugins/KMRiff.so"), Kind::maker);

    // A scan held at its start: the views keep showing the lists it will replace.
    juce::WaitableEvent release;
    std::atomic<bool> held { false };
    // The handler holds the scan until the test releases it, for at most 30 s so that a failed
    // test cannot block it for ever. It runs away from the test's thread, so the flag is atomic.
    manager.onScanStarted = [&] {
        held = true;
        release.wait (30000);
    };
    manager.rescanInBackground();
    // Switching tabs before the scan is really held would test nothing.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&held] { return held.load(); }, 30000));
    KSGuiHarness::click (main.getBrowser().getListButton());
    auto* list = viewOf<plenova::PluginsListView> (main.getBrowser());
    ASSERT_NE (list, nullptr);
    // The list view is built during the scan, yet it shows one group: the new file is not in the
    // lists of the last finished scan.
    ASSERT_EQ (list->blocks.size(), 1);
    EXPECT_EQ (list->blocks[0]->group.category, 0);
    release.signal();
    ASSERT_TRUE (waitForScan());
    // Cleared only after the scan has finished, so it is not changed while in use, and before the
    // local variables it refers to go away.
    manager.onScanStarted = nullptr;
    // The finished scan may have replaced the view, so it is fetched again; now both groups are
    // there.
    list = viewOf<plenova::PluginsListView> (main.getBrowser());
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->blocks.size(), 2);
    EXPECT_EQ (list->blocks[1]->group.category, 2);
}
