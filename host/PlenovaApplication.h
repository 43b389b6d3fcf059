#pragma once

#include "host/PlenovaMainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenova
{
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
