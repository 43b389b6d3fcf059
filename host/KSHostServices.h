#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <vector>

namespace plenova
{
    // What the host reaches outside itself, in one record so tests can stand
    // in for each piece. `hostServices()` starts with the production answers.
    // Message thread only.
    struct KSHostServices
    {
        // Device types the device manager offers in place of the system's
        // (ALSA, JACK) when not empty; tests give their offline device here.
        std::function<std::vector<std::unique_ptr<juce::AudioIODeviceType>>()> extraDeviceTypes;

        // Options of the two properties files: the application settings
        // ("pluginList") and the device settings ("audioSetup", "BPM").
        std::function<juce::PropertiesFile::Options()> applicationSettingsOptions;
        std::function<juce::PropertiesFile::Options()> deviceSettingsOptions;

        // Where to save a file: the chosen file, or none when cancelled.
        std::function<juce::File (const juce::String& title, const juce::String& patterns)> chooseSavePath;

        // A folder chosen for the plug-ins (starting at `start`), or none when cancelled.
        std::function<juce::File (const juce::String& title, const juce::File& start)> chooseFolder;

        // The MIDI inputs there are now.
        std::function<juce::Array<juce::MidiDeviceInfo>()> midiInputDevices;

        // Opens an address in the user's browser.
        std::function<void (const juce::URL&)> launchUrl;

        // Whether a key is held down now.
        std::function<bool (int keyCode)> isKeyDown;

        // A warning box (title, message); the production one is asynchronous.
        std::function<void (const juce::String& title, const juce::String& message)> showWarning;

        // Asks the application to quit.
        std::function<void()> requestQuit;

        // Called before the capture buffer is allocated with its size in
        // bytes; may throw std::bad_alloc (tests of a failed allocation).
        std::function<void (size_t bytes)> beforeCaptureAllocation;

        // Starts one of the host's own threads (the plug-in scan); false when
        // it could not be started.
        std::function<bool (juce::Thread&)> startThread;

        // The production answers.
        static KSHostServices makeDefault();
    };

    KSHostServices& hostServices();

    // The folder both properties files live in: ~/.config/Kelvane Sound.
    juce::File hostSettingsFolder();
}
