#pragma once

#include "amp/ConvolutionProcessor.h"

#include <juce_core/juce_core.h>

#include <vector>

// One impulse response of a cabinet table: the embedded WAV file and the
// level the microphone channel applies after the engine has normalised it.
struct CabinetIrEntry
{
    float levelCompensationDb = 0.0f;
    int size = 0;
    const void* data = nullptr;
};

// A table of impulse responses and the convolution stage that plays the
// selected one. Selecting an entry only hands its file to the engine, which
// loads it in the background.
//
// Threads: selection and processing on the audio thread; construction and
// setSampleRate on the preparing thread.
class CabinetBody : public AmpProcessor
{
public:
    // The first selection is in force from the first block (it is loaded
    // before the engine is prepared).
    explicit CabinetBody (std::vector<CabinetIrEntry> table, int firstEntry = 0);

    // Clamped into the table; the entry already selected is not reloaded.
    void selectEntry (int index);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    void setSampleRate (float rate) override;
    void reset() override;

    virtual void setCabinet (int cabinet) = 0;
    virtual void setMicrophone (int microphone) = 0;
    virtual void setCabinetAndMicrophone (int cabinet, int microphone) = 0;

    int getSelectedEntry() const noexcept { return selected; }
    const CabinetIrEntry& getEntry (int index) const { return entries[(size_t) index]; }
    int getNumEntries() const noexcept { return (int) entries.size(); }
    const ConvolutionProcessor& getProcessor() const noexcept { return processor; }

protected:
    std::vector<CabinetIrEntry> entries;
    ConvolutionProcessor processor;
    int selected = 0;
};

// The 8 cabinets x 8 microphones of the rack; entry = cabinet * 8 + microphone.
class AmpCabinet : public CabinetBody
{
public:
    static constexpr int numCabinets = 8;
    static constexpr int numMicrophones = 8;

    AmpCabinet (int cabinet, int microphone);

    // Each index is clamped to 0..7; the entry is reloaded only when it changed.
    void setCabinet (int cabinet) override;
    void setMicrophone (int microphone) override;
    void setCabinetAndMicrophone (int cabinet, int microphone) override;

    int getCabinetIndex() const noexcept { return cabinetIndex; }
    int getMicrophoneIndex() const noexcept { return microphoneIndex; }

    // The level correction of an entry in dB (the table the channels apply).
    static float levelCompensationDb (int cabinet, int microphone);
    // The 64 embedded entries.
    static std::vector<CabinetIrEntry> makeTable();

    // Names at an index clamped into the lists; index of a name by exact
    // comparison, 0 when no name matches.
    static juce::String getCabinetName (int index);
    static juce::String getMicrophoneName (int index);
    static int findCabinetIndex (const juce::String& name);
    static int findMicrophoneIndex (const juce::String& name);

private:
    void selectCurrent();

    int cabinetIndex = 0;
    int microphoneIndex = 0;
};
