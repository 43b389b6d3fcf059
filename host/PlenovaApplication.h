#pragma once

#include "host/PlenovaMainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenova
{
    // The allocator's settings the host runs with, made before any plug-in
    // loads: large blocks always go back to the system when freed. By
    // default the allocator raises its threshold for that to the size of
    // each large block freed, so every reload of an instrument leaves its
    // big tables and buffers in the heaps, and the process keeps growing.
    void useHostAllocatorSettings();

    class PlenovaApplication : public juce::JUCEApplication
    {
    public:
        PlenovaApplication() = default;
        ~PlenovaApplication() override;

        static PlenovaApplication* getInstance();

        const juce::String getApplicationName() override { return "Plenova"; }
        const juce::String getApplicationVersion() override { return "1.1.8"; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String& commandLine) override;
        void shutdown() override;
        void systemRequestedQuit() override;

        juce::ApplicationProperties& getApplicationProperties() { return *applicationSettings; }
        PlenovaMainWindow* getMainWindow() { return mainWindow.get(); }
        juce::ApplicationCommandManager* getCommandManager() { return commandManager.get(); }

    private:
        std::unique_ptr<juce::ApplicationProperties> applicationSettings;
        std::unique_ptr<PlenovaMainWindow> mainWindow;
        std::unique_ptr<juce::ApplicationCommandManager> commandManager;
        std::unique_ptr<KSMenuBarModel> menuBarModel;
    };
}
