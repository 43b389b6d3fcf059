#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

// The tests' audio device type "Offline": its devices run the callback on
// one named thread ("offline audio"), back to back or paced like a sound
// card, at 44100 or 48000 Hz with blocks of 64 or 512 (any listed rate and
// size works). What the next opened device does is set in `config()`.
namespace OfflineDevice
{
    struct Config
    {
        juce::StringArray deviceNames { "Offline Output" };
        juce::Array<double> rates { 44100.0, 48000.0 };
        juce::Array<int> blockSizes { 64, 512 };
        bool paced = true;
        int outputChannels = 2;
        // Opening fails with this text when it is not empty.
        juce::String openError;
        // Devices that fail to open, and devices that run at 48000 Hz only.
        juce::StringArray failingDevices, only48k;
        // Called on the audio thread before each block (allocation checks).
        std::function<void (int blockIndex)> beforeBlock;
    };

    Config& config();

    // Blocks run by the current device since it started.
    std::atomic<long>& blocksRun();
    // The device thread's identifier while one runs.
    std::atomic<juce::Thread::ThreadID>& audioThread();

    // A type of that name (a second one stands in for another driver).
    std::unique_ptr<juce::AudioIODeviceType> makeType (const juce::String& name = "Offline");
}
