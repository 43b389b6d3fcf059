#pragma once

#include "host/ProductCatalogue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace plenova
{
    // One category of the installed plug-ins: the plug-ins by name and the
    // catalogue record of each (the default record for one that is no key).
    struct PluginCategoryGroup
    {
        int category = 9;
        std::vector<juce::PluginDescription> plugins;
        std::vector<ProductInfo> products;
    };

    using NamedProduct = std::pair<juce::String, ProductInfo>;
    using NamedProductGroup = std::pair<int, std::vector<NamedProduct>>;

    // The lists one scan builds, in the order the browser and the loader use.
    struct PluginScanResult
    {
        juce::StringArray pluginFiles;
        std::vector<juce::PluginDescription> installedPlugins;
        std::vector<PluginCategoryGroup> installedGroups;
        std::vector<NamedProductGroup> notInstalledGroups;
    };

    // Finds the maker's VST2 plug-ins in the configured folders without
    // loading them and publishes them as lists. Everything public is message
    // thread. One named thread ("plugin scan") scans a copy of the folder
    // text into lists of its own; the message thread swaps them in and then
    // sends the change message, so readers of the lists never see a scan
    // half done. A request during a scan queues exactly one more scan; the
    // destructor stops the scan and waits for it (the scan never waits on
    // the message thread).
    class KSPluginManager : public juce::ChangeListener, public juce::ChangeBroadcaster, private juce::AsyncUpdater
    {
    public:
        KSPluginManager();
        ~KSPluginManager() override;

        void rescanInBackground();
        // Stores and rescans a different folder text; an equal one does nothing.
        void setPluginsPath (const juce::String& folders);

        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        // A scan is running or its lists wait to be swapped in.
        bool isScanning() const;
        // Scans started so far (tests of the queueing).
        int getScansStarted() const { return scansStarted.load(); }
        // False when the scan thread could not be started; the lists stay as they are.
        bool lastScanStarted() const { return scanThreadStarted; }

        // The scan's rules as plain functions, any thread: the folder texts of
        // a folder text, and the lists of those folders.
        static juce::StringArray splitFolders (const juce::String& folders);
        static PluginScanResult scanFolders (const juce::StringArray& folders, const std::function<bool()>& shouldStop = {});

        // Makes a folder and its missing parents; false when that fails or the
        // climb reaches a path that is its own parent without finding one.
        static bool ensureDirectoryExists (const juce::File& folder);
        // Where the scan looks when nothing usable is stored: ~/.vst.
        static juce::File defaultPluginFolder();

        // Called on the scan thread as each scan starts (tests hold a scan here).
        std::function<void()> onScanStarted;

        juce::AudioPluginFormatManager formatManager;
        juce::StringArray pluginFiles;
        std::vector<juce::PluginDescription> installedPlugins;
        std::vector<PluginCategoryGroup> installedGroups;
        std::vector<NamedProductGroup> notInstalledGroups;
        juce::KnownPluginList knownPluginList;
        juce::String pluginsPath;
        std::vector<NamedProduct> notInstalledProducts;

    private:
        class ScanThread;
        void handleAsyncUpdate() override;
        juce::PropertySet* applicationSettings();

        std::unique_ptr<juce::PropertiesFile> ownSettings; // without a running application
        std::unique_ptr<ScanThread> scanThread;
        std::atomic<int> scansStarted { 0 };
        bool scanThreadStarted = true;
        bool swapPending = false;

        mutable std::mutex lock; // guards the two below
        juce::String requestedPath;
        std::unique_ptr<PluginScanResult> finished;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPluginManager)
    };
}
