#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class KSPluginExtAPI;
class KSInstrument;
class KGLocalPluginController;
class KSPresetManager;

// The product's parameter list: 475 parameters addressed by index, the
// transport state the block road keeps with the tempo, and the documents and
// preset managers the processor restores at start-up.
//
// This first version holds plain values; the typed parameter table, host
// parameters and the change dispatcher replace the storage behind the same
// operations.
class KFGParameterList
{
public:
    static constexpr int numParameters = 475;

    // Indices the block road reads.
    enum Index
    {
        delayBpmSync = 129,
        strumPatternIndex = 411,
        rifferPlayToggle = 414,
        rifferSyncHost = 415,
        tabPlayToggle = 416,
        tabFollowHost = 417
    };

    KFGParameterList (KSPluginExtAPI& plugin, KSInstrument& engine, KGLocalPluginController& controller);
    ~KFGParameterList();

    // Any thread. Out-of-range indices are ignored / read as 0.
    void setParameterValue (int index, float value);
    float getParameterValue (int index) const;
    bool isOn (int index) const { return getParameterValue (index) > 0.5f; }

    // Applies every default and creates the host-visible parameters.
    void initialise (KSPluginExtAPI* processor);
    void setSampleRate (int engineRate);

    // Audio thread: stores the host tempo and meter and derives quarters per sample.
    void setTempo (double bpm, int numerator, int denominator);

    // Documents restored by the processor at start-up.
    bool loadChordBank();
    bool loadStrumPatternSlot (int slot);
    juce::String getChordBankPath() const;
    juce::String getRiffPath() const;
    juce::String tabFilePath;

    KSPresetManager& getGlobalPresets() { return *globalPresets; }
    KSPresetManager& getChordBankPresets() { return *chordBankPresets; }
    KSPresetManager& getRiffPresets() { return *riffPresets; }

    // Transport state of the block road.
    double tempo = 120.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    double quartersPerSample = 120.0 / 60.0 / 44100.0;
    bool hostWasPlaying = false;
    double lastHostPpq = 0.0;
    int64_t expectedHostSample = -1;

    int32_t prepared = 0;
    bool midiOut = false;
    int32_t midiGuitarChannels[6] = { 5, 4, 3, 2, 1, 0 };
    int engineRate = 44100;

private:
    KSPluginExtAPI& plugin;
    KSInstrument& engine;
    KGLocalPluginController& controller;
    std::array<std::atomic<float>, numParameters> values;

    std::unique_ptr<KSPresetManager> globalPresets, chordBankPresets, riffPresets;
};
