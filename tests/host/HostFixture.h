#pragma once

#include <optional>

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostServices.h"
#include "host/PlenovaMainWindow.h"
#include "tests/host/OfflineDeviceType.h"
#include "tests/support/BuildTree.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

// A host window in a fresh HOME on the "Offline" device, with the seams
// recording what the host asks of the outside: warnings, quit requests and
// save dialogs (answered with `nextSavePath`).
class HostFixture : public ::testing::Test
{
protected:
    HostFixture()
    {
        KSGuiHarness::useUnitScale();
        OfflineDevice::config() = OfflineDevice::Config();
        auto& s = plenova::hostServices();
        s.extraDeviceTypes = [] {
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (OfflineDevice::makeType());
            return types;
        };
        s.showWarning = [this] (const juce::String& title, const juce::String& message) {
            warnings.add (title + ": " + message);
        };
        s.requestQuit = [this] { ++quitRequests; };
        s.chooseSavePath = [this] (const juce::String& title, const juce::String& patterns) {
            saveDialogs.add (title + " " + patterns);
            return nextSavePath;
        };
        s.beforeCaptureAllocation = nullptr;
    }

    ~HostFixture() override
    {
        closeWindow();
        plenova::hostServices() = plenova::KSHostServices::makeDefault();
        plenova::releaseHostLookAndFeel();
    }

    void openWindow()
    {
        commands = std::make_unique<juce::ApplicationCommandManager>();
        model = std::make_unique<plenova::KSMenuBarModel> (*commands);
        window = std::make_unique<plenova::PlenovaMainWindow> (*model);
    }

    void closeWindow()
    {
        window.reset();
        model.reset();
        commands.reset();
    }

    plenova::KSHostMainComponent& host() { return window->getMainComponent(); }

    // Lists a VST2 file with the host (what the folder scan does later).
    juce::String install (const juce::File& file)
    {
        juce::VSTPluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, file.getFullPathName());
        auto& manager = host().getPluginManager();
        // After the start's scan, whose lists would replace these.
        KSGuiHarness::pumpUntil ([&manager] { return ! manager.isScanning(); }, 30000);
        juce::PluginDescription d;
        if (! found.isEmpty())
            d = *found[0];
        else
        {
            d.fileOrIdentifier = file.getFullPathName();
            d.pluginFormatName = "VST";
            d.name = file.getFileNameWithoutExtension();
        }
        manager.pluginFiles.add (d.fileOrIdentifier);
        manager.installedPlugins.push_back (d);
        return d.fileOrIdentifier;
    }

    // Loads and pumps until the timer attached the plug-in.
    bool loadAndWait (const juce::String& path, int timeoutMs = 30000)
    {
        host().loadPlugin (path);
        return KSGuiHarness::pumpUntil ([this] { return ! host().isLoading(); }, timeoutMs);
    }

    bool waitForBlocks (long count, int timeoutMs = 10000)
    {
        const long target = OfflineDevice::blocksRun().load() + count;
        return KSGuiHarness::pumpUntil ([target] { return OfflineDevice::blocksRun().load() >= target; }, timeoutMs);
    }

    static juce::File probeFile (const juce::String& variant = {})
    {
        return builtProbeDir().getChildFile ("Kelvane Probe" + variant + ".so");
    }

    static juce::File zunoFile() { return builtArtefactsDir().getChildFile ("VST/ZUNO3.so"); }

    struct WavContent
    {
        double rate = 0;
        int channels = 0, bits = 0;
        juce::int64 frames = -1;
        juce::AudioBuffer<float> samples;
    };
    static WavContent readWav (const juce::File&);

    // A note posted to the player's collector as a device would.
    static void postNote (plenova::KSHostMainComponent&, bool on, int note, int velocity);

    // Plays a note again and again, capturing it, until the loaded plug-in
    // sounds (an instrument may still be loading its samples) or 30 s pass;
    // the capture's peak.
    float playUntilAudible (int note, int velocity);

    // Names the plug-in folder in the host's Configs file before the window opens.
    static void storePluginsPath (const juce::String& folders);

    // Waits for the scans and the browser's rebuild that follows them.
    bool waitForScan (int timeoutMs = 30000);

    juce::File probeReport() const { return home.folder().getChildFile ("Kelvane Probe report.txt"); }

    // With ZUNO_EDITOR_PICTURE_DIR set, the window as the screen shows it
    // (embedded plug-in windows included) is written there for review.
    void keepForReview (const juce::String& name);

    // Where the X server shows the native window the component lives in,
    // or the first window inside that one (a hosted plug-in's own window),
    // on screen; nullopt for no such window or one not shown.
    static std::optional<juce::Point<int>> nativeScreenPosition (juce::Component& component, bool firstChild);
public:
    // The same of the whole screen (another process's windows).
    static void keepScreenForReview (const juce::String& name);

    // The whole screen as the X server shows it.
    static juce::Image grabWholeScreen();
    // Whether a window manager runs on the display.
    static bool windowManagerRuns();
    // The innermost window inside `window` of that size; 0 for none.
    static unsigned long innerWindowOfSize (unsigned long window, int width, int height);

protected:

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    juce::StringArray warnings, saveDialogs;
    int quitRequests = 0;
    juce::File nextSavePath;
    std::unique_ptr<juce::ApplicationCommandManager> commands;
    std::unique_ptr<plenova::KSMenuBarModel> model;
    std::unique_ptr<plenova::PlenovaMainWindow> window;
};
