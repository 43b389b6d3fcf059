/*
 * Drives the host's main window from start to close: device set-up, stored tempo, commands,
 * layout, editor hosting and drag and drop. HostStartTest and HostLayoutTest are two names for the
 * same HostFixture, which opens and closes the window and gives access to its parts. Much of the
 * host's work finishes on the message loop, so the tests pump messages until a condition holds
 * before they check it. Stored settings are written before openWindow() or read after
 * closeWindow(). Audio devices come from the offline type and are steered through
 * OfflineDevice::config().
 */
#include "tests/host/HostFixture.h"

namespace
{
    // An AudioProcessorEditor needs a processor to refer to, and this one does nothing else.
    // createEditor() returns null although hasEditor() is true, because the tests build their
    // SizedEditor themselves. It has to outlive those editors.
    class BareProcessor : public juce::AudioProcessor
    {
    public:
        const juce::String getName() const override { return "bare"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        bool hasEditor() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    class SizedEditor : public juce::AudioProcessorEditor
    {
    public:
        // The size is set during construction, so the panel already finds it when it is handed the
        // editor.
        SizedEditor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslateblue); }
    };

    // Spells the path out instead of asking the host for it, so reading this file also checks
    // where the host put it.
    juce::File deviceSettingsFile (const TemporaryHome& home)
    {
        return home.folder().getChildFile (".config/Kelvane Sound/Plenova.xml");
    }
}


using HostStartTest = HostFixture;

TEST_F (HostStartTest, AFirstStartOpensTheDefaultDeviceAndStoresTheSetUpAtClose)
{
    // A leftover file could supply a stored set-up, and the test would no longer show a first
    // start.
    ASSERT_FALSE (deviceSettingsFile (home).exists());
    openWindow();
    auto& main = host();
    EXPECT_EQ (main.getDeviceManager().getCurrentAudioDeviceType(), "Offline");
    EXPECT_EQ (main.deviceRate, 44100.0);
    EXPECT_EQ (main.deviceBlockSize, 64);

    // Window: min(1569, W) x min(742, H) of the user area, centred; the
    // content starts at 1250 x 714 as its minimum.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window->getWidth(), juce::jmin (1569, area.getWidth()));
    EXPECT_EQ (window->getHeight(), juce::jmin (742, area.getHeight()));
    // The tolerance covers the halving of an odd remainder: in an area 1920 wide, a 1569 wide
    // window leaves 351, and integer division gives 175 where 176 is as good.
    EXPECT_NEAR (window->getX(), area.getX() + (area.getWidth() - window->getWidth()) / 2, 1);
    EXPECT_NEAR (window->getY(), area.getY() + (area.getHeight() - window->getHeight()) / 2, 1);
    // Placing the window laid the content out: no editor, browser shown.
    EXPECT_EQ (main.minimumSize, juce::Point<int> (1250 + 300, 580 + 82));
    EXPECT_EQ (window->getName(), "Plenova");
    keepForReview ("start");

    closeWindow();
    // Opened only after the window has closed: a PropertiesFile loads its values when constructed,
    // so one made earlier would miss what the host stores at close.
    auto file = juce::PropertiesFile (deviceSettingsFile (home), plenova::hostServices().deviceSettingsOptions());
    auto setup = file.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_TRUE (setup->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "Offline");
    // The tempo field's value, not the player's start tempo.
    EXPECT_EQ (file.getDoubleValue ("BPM"), 60.0);
}

TEST_F (HostStartTest, TheTempoFieldsValueIsStoredAndShownAtTheNextStart)
{
    // What a stored "BPM" shows: the start tempo for none the field could show.
    const std::pair<const char*, double> table[] {
        { nullptr, 60.0 }, { "132", 132.0 }, { "1", 1.0 }, { "999", 999.0 }, { "0", 60.0 },
        { "1000", 60.0 },  { "-5", 60.0 },   { "fast", 60.0 },
    };
    for (const auto& [stored, shown] : table)
    {
        // A PropertiesFile saves pending changes when destroyed, so each pass may load the value
        // of the one before. The row without a value therefore has to stay first; the others
        // overwrite what they find. The .case extension keeps this apart from the file the host
        // reads below.
        juce::PropertiesFile file (deviceSettingsFile (home).withFileExtension (".case"), juce::PropertiesFile::Options());
        if (stored != nullptr)
            file.setValue ("BPM", juce::String (stored));
        EXPECT_EQ (plenova::storedTempo (file), shown) << (stored != nullptr ? stored : "(none)");
    }

    // Set with no plug-in loaded, quit, start again: the field shows it.
    openWindow();
    auto& field = *host().getMenuStrip().tempoSlider;
    EXPECT_EQ (field.getValue(), 60.0);
    // The synchronous notification runs the field's listeners before setValue() returns, so the
    // new tempo has arrived before the window closes.
    field.setValue (87.0, juce::sendNotificationSync);
    closeWindow();
    EXPECT_EQ (juce::PropertiesFile (deviceSettingsFile (home), juce::PropertiesFile::Options()).getDoubleValue ("BPM"), 87.0);
    openWindow();
    EXPECT_EQ (host().getMenuStrip().tempoSlider->getValue(), 87.0);
    // A plug-in loaded now plays at it.
    ASSERT_TRUE (loadAndWait (install (probeFile (" NoEditor"))));
    EXPECT_EQ (host().getPlayer().getTempo(), 87.0);
}

TEST_F (HostStartTest, AStoredSetUpOfAnAbsentDeviceTypeFallsBackToTheDefaultDevice)
{
    juce::PropertiesFile file (deviceSettingsFile (home), plenova::hostServices().deviceSettingsOptions());
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    file.setValue ("audioSetup", &setup);
    // Saved before the window opens, so the host finds the set-up at its start. It also leaves
    // this object nothing to write over the host's file when it is destroyed.
    ASSERT_TRUE (file.saveIfNeeded());

    openWindow();
    EXPECT_EQ (host().getDeviceManager().getCurrentAudioDeviceType(), "Offline");
    // The type name alone would not show that a device was really created, so the current device
    // is checked too.
    EXPECT_NE (host().getDeviceManager().getCurrentAudioDevice(), nullptr);
}

struct NoDeviceCase
{
    bool noDevice; // no device at all, or one that fails to open
    const char* wayOut; // "ok", "close" or "escape"
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter in its
// messages.
void PrintTo (const NoDeviceCase& c, std::ostream* os) { *os << (c.noDevice ? "no device, " : "failing device, ") << c.wayOut; }

// HostFixture already brings GoogleTest's Test base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class HostNoDeviceTest : public HostFixture, public ::testing::WithParamInterface<NoDeviceCase>
{
};

TEST_P (HostNoDeviceTest, TheModalDeviceDialogAsksBeforeTheWindowShowsAndCanBeLeft)
{
    const auto c = GetParam();
    // With no names the offline type creates no device at all. With an error text it creates one,
    // but open() returns that text.
    if (c.noDevice)
        OfflineDevice::config().deviceNames.clear();
    else
        OfflineDevice::config().openError = "the device is busy";
    juce::String title;
    juce::Rectangle<int> contentSize;
    bool seen = false, titleBarShown = false, closeShown = false, okShown = false;
    // A named std::function rather than a plain lambda, so that it can capture itself by reference
    // and queue itself again every 20 ms until a dialog is showing.
    std::function<void()> look;
    look = [&] {
        auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
        if (dialog == nullptr || ! dialog->isShowing())
        {
            juce::Timer::callAfterDelay (20, look);
            return;
        }
        seen = true;
        // What the dialog shows is copied into locals here, because the click or key below
        // dismisses it and the checks run only after openWindow() has returned.
        title = dialog->getName();
        if (dialog->getContentComponent() != nullptr)
            contentSize = dialog->getContentComponent()->getLocalBounds();
        // A title strip with the title and a close button, drawn whether or
        // not a window manager puts its own around it.
        titleBarShown = dialog->getTitleBarHeight() > 0 && ! dialog->isUsingNativeTitleBar();
        auto* close = dialog->getCloseButton();
        closeShown = close != nullptr && close->isShowing() && close->getWidth() > 0;
        auto* content = dialog->getContentComponent();
        auto* ok = content != nullptr ? dynamic_cast<juce::Button*> (content->findChildWithID ("host.deviceDialogOk")) : nullptr;
        okShown = ok != nullptr && ok->isShowing() && ok->getButtonText() == "OK";
        keepScreenForReview ("device_dialog");
        const juce::String way = c.wayOut;
        if (way == "ok" && ok != nullptr)
            KSGuiHarness::click (*ok);
        else if (way == "close" && close != nullptr)
            KSGuiHarness::click (*close);
        else if (way == "escape")
            KSGuiHarness::pressKey (*dialog, juce::KeyPress (juce::KeyPress::escapeKey));
        // Whatever failed above still ends the wait.
        if (juce::Component::getCurrentlyModalComponent() == dialog)
            juce::Timer::callAfterDelay (5000, [] {
                if (auto* m = juce::Component::getCurrentlyModalComponent())
                    m->exitModalState (1);
            });
    };
    // Queued before openWindow(), because the dialog is modal within that call and the look has to
    // be run by the message loop working there.
    juce::Timer::callAfterDelay (20, look);
    openWindow();
    ASSERT_TRUE (seen);
    EXPECT_EQ (title, "Select Audio Device");
    EXPECT_EQ (contentSize, juce::Rectangle<int> (0, 0, 1250, 580));
    EXPECT_TRUE (titleBarShown);
    EXPECT_TRUE (closeShown);
    EXPECT_TRUE (okShown);
    EXPECT_TRUE (window->isVisible());

    // The window says what is wrong and what to do, until a device opens.
    auto& panel = host().getEditorPanel();
    EXPECT_EQ (panel.getNotice(), plenova::KSHostMainComponent::noDeviceNotice);
    keepForReview ("no_device_notice");
    // Replacing the whole configuration removes both the empty device list and the open error, so
    // the same steps serve every case. An empty string from the device manager means success.
    OfflineDevice::config() = OfflineDevice::Config();
    EXPECT_EQ (host().getDeviceManager().initialiseWithDefaultDevices (0, 2), juce::String());
    // The device manager announces its change through the message loop, so the notice goes away
    // only after some pumping.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&panel] { return panel.getNotice().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P (WaysOut, HostNoDeviceTest,
                          ::testing::Values (NoDeviceCase { true, "ok" }, NoDeviceCase { false, "close" },
                                             NoDeviceCase { true, "escape" }),
                          [] (const ::testing::TestParamInfo<NoDeviceCase>& info) {
                              // GoogleTest allows only letters, digits and underscores here, so
                              // the PrintTo text with its comma and spaces cannot serve. The first
                              // case becomes NoDevice_ok.
                              return std::string (info.param.noDevice ? "NoDevice_" : "Failing_") + info.param.wayOut;
                          });

TEST_F (HostStartTest, TheQuitCommandAndTheMenuBar)
{
    openWindow();
    juce::ApplicationCommandInfo info (plenova::quitCommand);
    window->getCommandInfo (plenova::quitCommand, info);
    EXPECT_EQ (info.shortName, "Quit");
    EXPECT_EQ (info.description, "Exit Plenova");
    EXPECT_EQ (info.categoryName, "General");
    ASSERT_EQ (info.defaultKeypresses.size(), 1);
    EXPECT_EQ (info.defaultKeypresses[0], juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (model->getMenuBarNames(), juce::StringArray ("File(F)"));

    // Close, Ctrl+Q and the menu's command all end in one quit request each.
    host().grabKeyboardFocus();
    KSGuiHarness::pumpMessages();
    window->closeButtonPressed();
    // The count is never reset, so the expected values run 1, 2, 3 and a request sent twice would
    // upset this check or a later one.
    EXPECT_EQ (quitRequests, 1);
    commands->invokeDirectly (plenova::quitCommand, false);
    KSGuiHarness::pumpUntil ([this] { return quitRequests == 2; });
    EXPECT_EQ (quitRequests, 2);
    KSGuiHarness::pressKey (host(), juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0));
    KSGuiHarness::pumpUntil ([this] { return quitRequests == 3; });
    EXPECT_EQ (quitRequests, 3);
}

TEST_F (HostStartTest, MaximisingTwiceRestoresTheExactBounds)
{
    openWindow();
    // Taken after openWindow() has placed the window, so the second press must bring back the
    // position as well as the size.
    const auto before = window->getBounds();
    window->maximiseButtonPressed();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window->getBounds(), area);
    window->maximiseButtonPressed();
    EXPECT_EQ (window->getBounds(), before);
}

using HostLayoutTest = HostFixture;

TEST_F (HostLayoutTest, TheWindowSizeFollowsTheEditorAndThePanels)
{
    openWindow();
    auto& main = host();
    // Read while the browser is still shown; its width is part of the expected width until the
    // browser is toggled below.
    const int b = main.getBrowser().getWidth();
    BareProcessor processor;
    main.toggleInfoAndKeyboard();
    // The panel takes over the raw pointer and deletes the editor in clearEditor(), which must
    // happen before `processor` goes out of scope.
    main.getEditorPanel().setEditor (new SizedEditor (processor, 1000, 600), 1.0f);
    main.updateLayout();
    // Beyond the 1000 x 600 editor this adds 17 and the browser to the width, and 159 to the
    // height. The window then takes the preferred width.
    EXPECT_EQ (main.preferredSize, juce::Point<int> (1017 + b, 759));
    EXPECT_EQ (main.minimumSize, juce::Point<int> (1310, 779));
    EXPECT_EQ (window->getWidth(), 1017 + b);
    keepForReview ("editor_1000x600_with_panels");

    // Without an editor: 1250 x 580 basis, and the window keeps its size.
    main.getEditorPanel().clearEditor();
    const auto kept = window->getBounds();
    main.toggleBrowser();
    main.toggleInfoAndKeyboard();
    // With the browser and the panels toggled away, the 1250 x 580 basis grows by 7 and 62 only.
    // The preferred size changes, but the window's bounds must not.
    EXPECT_EQ (main.preferredSize, juce::Point<int> (1257, 642));
    EXPECT_EQ (window->getBounds(), kept);
    EXPECT_EQ (main.getEditorPanel().getX(), 4);
}

TEST_F (HostLayoutTest, ShowPageIgnoresTheCurrentAndOutOfRangeIndices)
{
    openWindow();
    auto& main = host();
    // Page 0 is the current one, while -1 and 2 lie just outside the two pages, 0 for the editor
    // and 1 for the settings.
    for (int index : { -1, 0, 2 })
    {
        main.showPage (index);
        EXPECT_EQ (main.getCurrentPage(), 0);
        EXPECT_TRUE (main.getEditorPanel().isVisible());
    }
    main.showPage (1);
    EXPECT_EQ (main.getCurrentPage(), 1);
    EXPECT_TRUE (main.getSettingsPage().isVisible());
    EXPECT_FALSE (main.getEditorPanel().isVisible());
}

TEST_F (HostLayoutTest, AnEditorClearedBeforeItsDeferredAttachIsNeverTouched)
{
    openWindow();
    BareProcessor processor;
    auto& panel = host().getEditorPanel();
    juce::AudioProcessorEditor* deleted = nullptr;
    // The pointer is kept for comparison only; it must not be followed once clearEditor() has
    // returned.
    panel.onEditorDeleting = [&deleted] (juce::AudioProcessorEditor& e) { deleted = &e; };
    auto* editor = new SizedEditor (processor, 400, 300);
    panel.setEditor (editor, 1.5f);
    EXPECT_FALSE (panel.isEditorAttached());
    // Clearing the old editor first would delete the very object being handed in.
    panel.setEditor (editor, 1.5f); // the active editor handed back again is kept
    EXPECT_EQ (panel.getEditor(), editor);
    panel.clearEditor();
    EXPECT_EQ (deleted, editor);
    // Well past the 100 ms attach: nothing may touch the deleted editor.
    KSGuiHarness::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (panel.getEditor(), nullptr);

    auto* later = new SizedEditor (processor, 400, 300);
    panel.setEditor (later, 1.5f);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&panel] { return panel.isEditorAttached(); }));
    // In a native window of its own, over the frame.
    EXPECT_NE (panel.getEditor()->getPeer(), panel.getPeer());
    // The editor belongs 4 pixels in from the panel's top left corner, in screen coordinates.
    const auto frame = panel.getScreenPosition() + juce::Point<int> (4, 4);
    // An empty optional compares unequal to `frame`, so the wait also goes on while no native
    // position is reported.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return nativeScreenPosition (*panel.getEditor(), false) == frame; }));
    // It goes with the page: hidden behind the settings, back over the frame after.
    host().showPage (1);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! nativeScreenPosition (*panel.getEditor(), false).has_value(); }));
    host().showPage (0);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return nativeScreenPosition (*panel.getEditor(), false) == frame; }));
    panel.clearEditor();
}

TEST_F (HostLayoutTest, DraggingOverTheEditorPanelRingsItAndADropThereLoads)
{
    openWindow();
    auto& main = host();
    const auto probe = install (probeFile());
    // The panel's bounds are in its parent's coordinates, so the drop position is relative to the
    // page and not to the screen.
    juce::DragAndDropTarget::SourceDetails over (probe, &main.getBrowser(), main.getEditorPanel().getBounds().getCentre());
    main.itemDragMove (over);
    EXPECT_TRUE (main.getEditorPanel().highlighted);
    keepForReview ("drag_over_editor_panel");
    main.itemDragExit (over);
    EXPECT_FALSE (main.getEditorPanel().highlighted);

    // A point at y = 10 misses the editor panel, so a drop there must not start a load.
    juce::DragAndDropTarget::SourceDetails onStrip (probe, &main.getBrowser(), { 600, 10 });
    main.itemDropped (onStrip);
    EXPECT_FALSE (main.isLoading());

    main.itemDropped (over);
    // Loading goes on after itemDropped() has returned, so the instance is checked only once the
    // flag has fallen, within 30 seconds.
    EXPECT_TRUE (main.isLoading());
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isLoading(); }, 30000));
    EXPECT_NE (main.getPluginInstance(), nullptr);
}
