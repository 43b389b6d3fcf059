#include "host/PlenovaApplication.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostServices.h"

#include <malloc.h>

namespace plenova
{
    void useHostAllocatorSettings()
    {
        // The allocator's own start value, fixed: setting it ends the raising.
        mallopt (M_MMAP_THRESHOLD, 128 * 1024);
    }

    PlenovaApplication::~PlenovaApplication()
    {
        // Whatever shutdown did not reach, in the order it uses.
        mainWindow.reset();
        menuBarModel.reset();
        commandManager.reset();
        applicationSettings.reset();
    }

    PlenovaApplication* PlenovaApplication::getInstance()
    {
        return dynamic_cast<PlenovaApplication*> (juce::JUCEApplication::getInstance());
    }

    void PlenovaApplication::initialise (const juce::String&)
    {
        useHostAllocatorSettings();
        juce::LookAndFeel::setDefaultLookAndFeel (&getHostLookAndFeel());
        applicationSettings = std::make_unique<juce::ApplicationProperties>();
        applicationSettings->setStorageParameters (hostServices().applicationSettingsOptions());
        commandManager = std::make_unique<juce::ApplicationCommandManager>();
        menuBarModel = std::make_unique<KSMenuBarModel> (*commandManager);
        mainWindow = std::make_unique<PlenovaMainWindow> (*menuBarModel);
    }

    void PlenovaApplication::shutdown()
    {
        // The window and the menu model unregister from the command manager,
        // so they go first; the settings are written last.
        mainWindow.reset();
        menuBarModel.reset();
        commandManager.reset();
        if (applicationSettings != nullptr)
            applicationSettings->saveIfNeeded();
        applicationSettings.reset();
        releaseHostLookAndFeel();
    }

    void PlenovaApplication::systemRequestedQuit()
    {
        if (mainWindow != nullptr && mainWindow->getMainComponent().isLoading())
        {
            mainWindow->getMainComponent().deferQuitUntilLoaded();
            return;
        }
        if (auto& quit = hostServices().requestQuit)
            quit();
    }
}
