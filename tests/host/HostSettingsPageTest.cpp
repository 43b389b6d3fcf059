/*
 * Checks the update request, the settings page and the path of MIDI from a device's thread to the
 * plug-in. The request talks to an HTTP server on the loopback interface, while the page works on
 * offline devices set up before the window opens. A choice in a box arrives as a message and
 * changes the device; the host then prepares the plug-in for the rate and block size the device
 * reports, so tests pump until those values appear. Hooks in hostServices stand in for the folder
 * chooser, the opening of web pages and the list of MIDI inputs.
 */
#include "base/KSConfigStore.h"
#include "host/KSUpdateCheck.h"
#include "tests/host/HostFixture.h"
#include "tests/host/LoopbackHttpServer.h"

namespace
{
    // Describes one server reply and the verdict it must lead to. primaryDown moves the answering
    // server to the fallback address; update is the expected result.
    struct CheckCase
    {
        const char* what;
        LoopbackHttpServer::Mode mode;
        int status;
        const char* reply;
        bool primaryDown;
        bool update;
    };

    // GoogleTest finds this by its name and signature and prints the row's label in place of its
    // raw bytes.
    void PrintTo (const CheckCase& c, std::ostream* os) { *os << c.what; }

    // Counts timer callbacks, which run on the message thread: if that thread is blocked, the
    // count stands still.
    struct Ticker : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    };
}

class UpdateCheckTable : public ::testing::TestWithParam<CheckCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (UpdateCheckTable, OneRequestDecidesWithinTheDeadlineWhileTheMessageThreadRuns)
{
    const auto& c = GetParam();
    LoopbackHttpServer server (c.mode, c.status, c.reply);
    plenova::UpdateServers servers;
    // Just one of the two addresses has a server behind it, so a single counted request is right
    // in both arrangements.
    servers.primary = c.primaryDown ? closedAddress() : server.address();
    servers.fallback = c.primaryDown ? server.address() : closedAddress();

    Ticker ticker;
    ticker.startTimer (10);
    // The optional keeps "no answer yet" apart from the answer "no update"; a plain bool could
    // not.
    std::optional<bool> result;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    plenova::KSUpdateCheck check (servers, [&result] (bool update) { result = update; });
    check.start();
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&result] { return result.has_value(); }, 10000));
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ (*result, c.update);
    EXPECT_EQ (server.requestCount(), 1);
    // The space at the end of the expected text belongs to the check: in a request line it ends
    // the address, so nothing may follow the name.
    EXPECT_TRUE (server.firstRequestLine().startsWith ("GET /checkversion.php?sheplays=Plenova ")) << server.firstRequestLine();
    // The message thread kept running all along.
    EXPECT_GE (ticker.ticks, (int) (took / 10.0 / 4.0));
    // This matters most for the stalled reply, which can end only by the deadline; the extra
    // second allows for slow scheduling.
    EXPECT_LT (took, plenova::KSUpdateCheck::deadlineMs + 1000.0);
}

// The rows fix how a reply is read: white space around a version is ignored, a 404 means no update
// even with a newer version in its body, and neither a page of text nor a reply that stalls after
// 1.1 counts as a version.
INSTANTIATE_TEST_SUITE_P (
    Answers, UpdateCheckTable,
    ::testing::Values (CheckCase { "own version", LoopbackHttpServer::Mode::answer, 200, "1.1.8", false, false },
                       CheckCase { "newer version", LoopbackHttpServer::Mode::answer, 200, "1.1.9", false, true },
                       CheckCase { "Error", LoopbackHttpServer::Mode::answer, 200, "Error", false, false },
                       CheckCase { "empty", LoopbackHttpServer::Mode::answer, 200, "", false, false },
                       CheckCase { "version in white space", LoopbackHttpServer::Mode::answer, 200, " 1.1.9\n", false, true },
                       CheckCase { "an error page", LoopbackHttpServer::Mode::answer, 404, "1.1.9", false, false },
                       CheckCase { "a page of text", LoopbackHttpServer::Mode::answer, 200, "<html>moved</html>", false, false },
                       CheckCase { "a stalled reply", LoopbackHttpServer::Mode::stall, 200, "1.1", false, false },
                       CheckCase { "primary down, fallback answers", LoopbackHttpServer::Mode::answer, 200, "1.1.9", true, true }));

TEST (UpdateCheck, WithoutAnAddressNothingIsAsked)
{
    juce::ScopedJuceInitialiser_GUI gui;
    LoopbackHttpServer server (LoopbackHttpServer::Mode::answer, 200, "1.1.9");
    std::optional<bool> result;
    plenova::KSUpdateCheck check ({}, [&result] (bool update) { result = update; });
    check.start();
    // Nothing is pumped between start and this check, so with no address to ask the callback must
    // run inside start itself.
    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (*result);
    // Only web addresses are asked.
    plenova::UpdateServers other;
    other.primary = "file:///etc/passwd";
    // Without the reset the first check's answer would still be there and the second check could
    // pass without answering.
    result.reset();
    plenova::KSUpdateCheck local (other, [&result] (bool update) { result = update; });
    local.start();
    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (*result);
    EXPECT_EQ (server.requestCount(), 0);
}

// Gives the settings page something to choose from. The constructor fills in the devices and hooks
// before a test calls openWindow, as the host reads them from then on.
class HostSettingsPageTest : public HostFixture
{
protected:
    HostSettingsPageTest()
    {
        auto& c = OfflineDevice::config();
        c.deviceNames = { "Offline Output", "Second Output", "Broken Output" };
        c.rates = { 22050.0, 44100.0, 48000.0 };
        c.blockSizes = { 64, 128, 512 };
        // One device refuses to open and another runs at 48000 Hz only, so the tests can tell what
        // was asked for from what the device does.
        c.failingDevices = { "Broken Output" };
        c.only48k = { "Second Output" };
        // The hook reads the member at every call, so a test can add an input later and the next
        // reading finds it.
        plenova::hostServices().midiInputDevices = [this] { return midiDevices; };
        // The second type gives the type box another entry to switch to; the list is built anew
        // for each call, and the caller owns it.
        plenova::hostServices().extraDeviceTypes = [] {
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (OfflineDevice::makeType());
            types.push_back (OfflineDevice::makeType ("Offline B"));
            return types;
        };
    }

    plenova::SettingsPanel& page() { return host().getSettingsPage(); }

    // Picks an item by its text as a user does (the change arrives later).
    bool choose (juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
            {
                // The 100 ms of pumping lets the asynchronous change arrive. True means only that
                // the item was found, so callers still wait for the device to follow.
                box.setSelectedItemIndex (i, juce::sendNotificationAsync);
                KSGuiHarness::pumpUntil ([] { return false; }, 100);
                return true;
            }
        return false;
    }

    // Records a moment and answers the WAV's rate.
    double recordedRate (const juce::String& name)
    {
        // The rate comes from the written file, so it shows what the recording was really made at,
        // not what the host believes.
        nextSavePath = home.folder().getChildFile (name);
        host().setRecording (true);
        waitForBlocks (4);
        host().setRecording (false);
        KSGuiHarness::pumpUntil ([this] { return ! host().isSaving(); });
        return readWav (nextSavePath).rate;
    }

    juce::Array<juce::MidiDeviceInfo> midiDevices { juce::MidiDeviceInfo ("Keys", "id-keys"),
                                                    juce::MidiDeviceInfo ("Pads", "id-pads") };
};

TEST_F (HostSettingsPageTest, TextsAndLayout)
{
    EXPECT_EQ (plenova::SettingsPanel::rateText (44100.0), "44.1 khz");
    EXPECT_EQ (plenova::SettingsPanel::rateText (48000.0), "48.0 khz");
    // 22050 / 1000 = 22.05 is rounded up to 22.1, so the text alone no longer gives the exact
    // rate.
    EXPECT_EQ (plenova::SettingsPanel::rateText (22050.0), "22.1 khz");
    // 128 samples at 44100 Hz last 128 / 44100 = 0.0029 s. The 64 samples further down last 1.45
    // ms and are shown as 1.5.
    EXPECT_EQ (plenova::SettingsPanel::bufferSizeText (128, 44100.0), "128 Samples(2.9 ms)");
    openWindow();
    auto& p = page();
    // The positions below hold for this size: the update button ends 50 from the right edge and 34
    // from the bottom.
    p.setSize (1250, 580);
    for (auto* c : std::initializer_list<juce::Component*> { p.pluginsPathButton.get(), p.midiInputs.get() })
        EXPECT_EQ (c->getX(), 173);
    for (auto* c : std::initializer_list<juce::Component*> { p.deviceTypeBox.get(), p.deviceBox.get(), p.rateBox.get(),
                                                            p.bufferSizeBox.get() })
    {
        EXPECT_EQ (c->getX(), 798);
        EXPECT_EQ (c->getWidth(), 311);
    }
    EXPECT_EQ (p.pluginsPathButton->getWidth(), 311);
    EXPECT_EQ (p.updateButton->getBounds(), juce::Rectangle<int> (1100, 526, 100, 20));
    EXPECT_EQ (p.deviceTypeBox->getText(), "Offline");
    EXPECT_EQ (p.deviceBox->getText(), "Offline Output");
    EXPECT_EQ (p.rateBox->getText(), "44.1 khz");
    EXPECT_EQ (p.bufferSizeBox->getText(), "64 Samples(1.5 ms)");
    EXPECT_EQ (p.pluginsPathButton->getButtonText(), home.folder().getChildFile (".vst").getFullPathName());
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&p] { return p.hasUpdateAnswer(); }));
    EXPECT_EQ (p.updateButton->getButtonText(), "Already Up to Date");
    host().showPage (1);
    keepForReview ("settings_page_offline");
}

TEST_F (HostSettingsPageTest, EveryDeviceChangePreparesThePlugInForWhatTheDeviceRuns)
{
    openWindow();
    auto& main = host();
    ASSERT_TRUE (loadAndWait (install (probeFile (" NoEditor"))));
    auto& p = page();

    // 22050 Hz is shown rounded and asked for exactly.
    ASSERT_TRUE (choose (*p.rateBox, "22.1 khz"));
    // Reading the rate back from its text would give 22100, and this wait for exactly 22050 would
    // then fail.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return main.deviceRate == 22050.0; }));
    EXPECT_EQ (main.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 22050.0);
    EXPECT_EQ (main.getPluginInstance()->getSampleRate(), 22050.0);
    EXPECT_EQ (recordedRate ("rate.wav"), 22050.0);

    // The item's text depends on the rate now in use: at 22050 Hz the 128 samples last 5.8 ms, not
    // 2.9, so it is built with that rate.
    ASSERT_TRUE (choose (*p.bufferSizeBox, plenova::SettingsPanel::bufferSizeText (128, 22050.0)));
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return main.deviceBlockSize == 128; }));
    EXPECT_EQ (main.getPluginInstance()->getBlockSize(), 128);

    // A device that runs only at 48000 Hz: the host follows what it runs.
    ASSERT_TRUE (choose (*p.deviceBox, "Second Output"));
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return main.deviceRate == 48000.0; }));
    EXPECT_EQ (main.getPluginInstance()->getSampleRate(), 48000.0);
    EXPECT_EQ (p.rateBox->getText(), "48.0 khz");
    EXPECT_EQ (recordedRate ("device.wav"), 48000.0);
    EXPECT_NE (main.getPlayer().getCurrentProcessor(), nullptr);

    // A device that fails to open says so.
    ASSERT_TRUE (choose (*p.deviceBox, "Broken Output"));
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&p] { return p.deviceBox->getText() == "(Device unavailable)"; }));
    keepForReview ("settings_device_unavailable");
    ASSERT_TRUE (choose (*p.deviceBox, "Offline Output"));
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return main.getDeviceManager().getCurrentAudioDevice() != nullptr; }));
    EXPECT_EQ (p.deviceBox->getText(), "Offline Output");

    // Another type: its default device opens and the plug-in follows what it runs.
    ASSERT_TRUE (choose (*p.deviceBox, "Second Output"));
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return main.deviceRate == 48000.0; }));
    ASSERT_TRUE (choose (*p.deviceTypeBox, "Offline B"));
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] {
        auto* device = main.getDeviceManager().getCurrentAudioDevice();
        return device != nullptr && device->getTypeName() == "Offline B";
    }));
    // The wait above sees the new device; this one waits for the host's own figure to catch up.
    // The expected values are read from the device, so the test does not fix which one the new
    // type opens.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] {
        return main.deviceRate == main.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate();
    }));
    EXPECT_EQ (main.getPluginInstance()->getSampleRate(), main.deviceRate);
    EXPECT_EQ (p.deviceBox->getText(), main.getDeviceManager().getCurrentAudioDevice()->getName());
    EXPECT_NE (main.getPlayer().getCurrentProcessor(), nullptr);
    EXPECT_EQ (recordedRate ("type.wav"), main.deviceRate);
    // The device that failed to open is shown in its box alone; it must not raise a warning as
    // well.
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (HostSettingsPageTest, AChosenFolderIsScannedAndTheSameFolderDoesNothing)
{
    const auto folder = home.folder().getChildFile ("chosen");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (probeFile().copyFileTo (folder.getChildFile ("Kelvane Probe.so")));
    juce::StringArray titles;
    plenova::hostServices().chooseFolder = [&] (const juce::String& title, const juce::File&) {
        titles.add (title);
        return folder;
    };
    openWindow();
    ASSERT_TRUE (waitForScan());
    auto& manager = host().getPluginManager();
    // The count is taken after the first scan has ended, so each later comparison measures only
    // what the folder choice starts.
    const int scans = manager.getScansStarted();
    host().showPage (1);
    KSGuiHarness::click (*page().pluginsPathButton);
    EXPECT_EQ (titles, juce::StringArray ("Choose a path where the plugins are located:"));
    EXPECT_EQ (manager.pluginsPath, folder.getFullPathName());
    EXPECT_EQ (page().pluginsPathButton->getButtonText(), folder.getFullPathName());
    ASSERT_TRUE (waitForScan());
    EXPECT_EQ (manager.getScansStarted(), scans + 1);
    ASSERT_EQ (manager.installedPlugins.size(), 1u);
    // The path must also reach the stored configuration, not just the manager's field.
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Plenova", "PluginsPath"), folder.getFullPathName());

    // The chooser hands back the same folder again. The count stays at scans + 1, so choosing the
    // folder already in use starts no scan.
    page().buttonClicked (page().pluginsPathButton.get());
    ASSERT_TRUE (waitForScan());
    EXPECT_EQ (manager.getScansStarted(), scans + 1);

    // A cancelled chooser changes nothing.
    plenova::hostServices().chooseFolder = [] (const juce::String&, const juce::File&) { return juce::File(); };
    // An empty File is what the chooser hands back when the user cancels, and it must not replace
    // the path.
    page().buttonClicked (page().pluginsPathButton.get());
    EXPECT_EQ (manager.pluginsPath, folder.getFullPathName());
}

TEST_F (HostSettingsPageTest, AnUpdateLabelsTheButtonAndItOpensTheConfiguredPage)
{
    LoopbackHttpServer server (LoopbackHttpServer::Mode::answer, 200, "1.2.0");
    // Both values are written before openWindow, because the page's check may begin as soon as the
    // window exists.
    KSConfigStore::writeConfigValue ("info", "Plenova", "UpdateServer", server.address());
    KSConfigStore::writeConfigValue ("info", "Plenova", "UpdatePage", "https://www.example.com/plenova/download");
    juce::Array<juce::URL> opened;
    plenova::hostServices().launchUrl = [&opened] (const juce::URL& url) { opened.add (url); };
    openWindow();
    auto& p = page();
    // The answer may already be in by now, so either state is accepted; what is ruled out is a
    // label without an answer.
    EXPECT_TRUE (p.updateButton->getButtonText().isEmpty() || p.hasUpdateAnswer());
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&p] { return p.hasUpdateAnswer(); }, 10000));
    EXPECT_EQ (p.updateButton->getButtonText(), "Need Update");
    host().showPage (1);
    // The click goes to the launchUrl hook, so the address is only collected and no browser opens.
    KSGuiHarness::click (*p.updateButton);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0].toString (false), "https://www.example.com/plenova/download");
    keepForReview ("settings_need_update");
}

TEST_F (HostSettingsPageTest, MidiInputsToggleInTheDeviceManagerAndAreReadAgainWhenShown)
{
    openWindow();
    auto& inputs = *page().midiInputs;
    EXPECT_EQ (inputs.getNumRows(), 2);
    // Row 5 lies beyond the two rows, so no component is made for it.
    EXPECT_EQ (inputs.refreshComponentForCell (5, 1, false, nullptr), nullptr);
    // The returned component belongs to the caller, as is usual in a TableListBoxModel, hence the
    // unique_ptr.
    std::unique_ptr<juce::Component> made (inputs.refreshComponentForCell (0, 1, false, nullptr));
    auto* item = dynamic_cast<plenova::MidiDeviceItem*> (made.get());
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->name, "Keys");
    EXPECT_FALSE (item->on);
    EXPECT_TRUE (item->broadcasting.load());

    // Two clicks before the message arrives: one message, the final state.
    struct Count : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
        int n = 0;
    } count;
    item->addChangeListener (&count);
    {
        KSGuiHarness::DesktopHost desk (*item);
        // Three clicks take the item from off to on, off and on again. An odd number leaves it
        // changed, and as ChangeBroadcaster merges changes not yet delivered, the listener hears
        // of them once.
        for (int i = 0; i < 3; ++i)
        {
            KSGuiHarness::mouseDown (*item, { 20.0f, 15.0f });
            KSGuiHarness::mouseUp (*item, { 20.0f, 15.0f });
        }
    }
    EXPECT_TRUE (item->on);
    KSGuiHarness::pumpUntil ([&count] { return count.n > 0; });
    // The wait ends at the first callback, so the queue is pumped once more to let a wrong second
    // one show itself.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (count.n, 1);
    // count was declared after the item and is destroyed before it, so it must be taken off the
    // listener list here.
    item->removeChangeListener (&count);

    // Re-read when the page is shown.
    midiDevices.add (juce::MidiDeviceInfo ("Strings", "id-strings"));
    // The third input was added after the page was built, so the new row can only come from
    // reading the list again.
    host().showPage (1);
    EXPECT_EQ (inputs.getNumRows(), 3);
    keepForReview ("settings_midi_inputs");
}

TEST_F (HostFixture, NotesFromAMidiDeviceThreadReachThePlugIn)
{
    openWindow();
    ASSERT_TRUE (loadAndWait (install (probeFile (" NoEditor"))));
    auto& player = host().getPlayer();
    // A thread standing in for a MIDI input's.
    std::thread device ([&player] {
        auto on = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100);
        on.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        player.handleIncomingMidiMessage (nullptr, on);
        auto off = juce::MidiMessage::noteOff (1, 64);
        // The release is stamped 50 ms after the press, so the two events do not fall on the same
        // moment.
        off.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001 + 0.05);
        player.handleIncomingMidiMessage (nullptr, off);
    });
    // After the join both messages have been handed over, so the blocks counted next come after
    // them.
    device.join();
    ASSERT_TRUE (waitForBlocks (20));
    closeWindow();
    juce::StringArray report;
    probeReport().readLines (report);
    // In hexadecimal, 90 is note-on for channel 1, 40 is note 64 and 64 is velocity 100. The whole
    // report is printed on failure to show what did arrive.
    EXPECT_TRUE (report.contains ("midi 90 40 64")) << report.joinIntoString ("\n");
}
