/*
 * Points HOME at a temporary folder, then builds a host main window on top of it. The window's
 * constructor asks for the home first, so the folder is in place before any host object exists.
 * Command manager, menu model and window are made in that order, each from the one before, and
 * released in reverse.
 */
#pragma once

#include "host/KSHostMainComponent.h"
#include "host/KSHostServices.h"
#include "host/PlenovaApplication.h"
#include "host/PlenovaMainWindow.h"
#include "tests/host/OfflineDeviceType.h"
#include "tests/support/GuiHarness.h"

#include <cstdlib>

// The host benchmarks' shared pieces: a home of their own (settings and
// markers land there) and a host window on the tests' "Offline" device.
// Run under Xvfb.
struct HostBenchHome
{
    HostBenchHome()
    {
        folder = juce::File::createTempFile ("host-bench-home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~HostBenchHome() { folder.deleteRecursively(); }
    juce::File folder;
};

// Being a static in an inline function, the home is shared by all files that include this header,
// and its folder is deleted at exit.
inline const HostBenchHome& hostBenchHome()
{
    static const HostBenchHome home;
    return home;
}

struct HostBenchWindow
{
    HostBenchWindow()
    {
        hostBenchHome();
        // As the program starts.
        plenova::useHostAllocatorSettings();
        KSGuiHarness::useUnitScale();
        plenova::hostServices().extraDeviceTypes = [] {
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (OfflineDevice::makeType());
            return types;
        };
        commands = std::make_unique<juce::ApplicationCommandManager>();
        model = std::make_unique<plenova::KSMenuBarModel> (*commands);
        window = std::make_unique<plenova::PlenovaMainWindow> (*model);
    }
    ~HostBenchWindow()
    {
        window.reset();
        model.reset();
        commands.reset();
    }

    plenova::KSHostMainComponent& main() { return window->getMainComponent(); }

    // Declared first, so the framework is initialised before the other members and shut down after
    // them.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::ApplicationCommandManager> commands;
    std::unique_ptr<plenova::KSMenuBarModel> model;
    std::unique_ptr<plenova::PlenovaMainWindow> window;
};
