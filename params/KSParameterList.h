#pragma once

#include "base/KSAtomicIntArray.h"

#include "params/KSAutomationControl.h"
#include "params/KSParam.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KSPluginExtAPI;
class KSInstrument;
class KSParameterList;

// The parameters the mod-wheel modulation reads, shared with the configurator
// and the auto-mod-wheel clock. The change flags are written by the change
// dispatcher on any thread and consumed on the audio thread.
struct KSModWheelLinks
{
    bool active = false;
    std::array<KSParamFloat*, 10> floats {};
    KSParamBool* autoModToggle = nullptr;
    KSInstrument* engine = nullptr;
    KSParameterList* list = nullptr;
    std::atomic<uint8_t> vibratoChanged { 0 }, modTimeChanged { 0 }, volumeRangeChanged { 0 },
        pitchRangeChanged { 0 };
};

// A group of parameters appended after the fixed table, indices first .. first + count - 1.
// Message thread only.
class DynamicParametersBlock
{
public:
    DynamicParametersBlock (KSParameterList& owner, const juce::String& name, int firstIndex);
    // Forgets every MIDI-controller assignment that names one of the block's parameters.
    virtual ~DynamicParametersBlock();

    // (name, value text) pairs; bools as "true" / "false".
    virtual juce::StringPairArray toNameValuePairs() const;
    virtual KSParam* getParameter (int index) const;
    // Float values as stored, ints as float, bools +1 / -1; false outside the block.
    virtual bool getValue (int index, float* out) const;
    // Applies the value of each parameter's name; a missing name keeps the value.
    virtual void fromNameValuePairs (const juce::StringPairArray& pairs);
    virtual bool setValue (int index, double value);

    bool contains (int index) const { return index >= first && index < first + parameters.size(); }

    KSParameterList& owner;
    juce::String name;
    int first = 0;
    juce::Array<KSParam*> parameters;
};

// The abstract parameter table: index-to-parameter array, transport values the
// players read, the MIDI-learn controller map and the modified flags of the
// current preset.
//
// Thread notes: setParameterValue / getParameterValue may be called from any
// thread; setTempo runs on the audio thread; everything else runs on the
// message thread.
class KSParameterList : public juce::ChangeBroadcaster
{
public:
    static constexpr int controllerSlots = 132;

    KSParameterList (KSPluginExtAPI* processor, KSInstrument* engine);
    ~KSParameterList() override;

    virtual void setParameterValue (int index, float value) = 0;
    virtual float getParameterValue (int index) const = 0;
    virtual void initialise (KSPluginExtAPI* processor) = 0;
    // Follows sampleRate, which the caller stores first.
    virtual void setSampleRate() = 0;
    virtual void beginChangeGesture (int index) = 0;
    virtual void endChangeGesture (int index) = 0;
    virtual void setTempo (double bpm, int numerator, int denominator);
    virtual bool isModified() const = 0;

    // The table entry, or a block's parameter above the table; null when neither.
    KSParam* getParameter (int index) const;
    KSParam* findBlockParameter (int index) const;
    bool isBlockIndex (int index) const { return index >= fixedCount; }
    bool hasEditor() const;

    // Makes the current values the reference of every entry and clears the modified flags.
    void markAllUnmodified();
    // Any thread: recomputes parametersModified after a change of one index.
    // When it flips, the message thread sends a change message at once; any
    // other thread leaves it to sendPendingChangeMessage (posting may allocate).
    void updateModifiedFlag (int index);
    // Message thread: the change message another thread left, if any.
    void sendPendingChangeMessage();
    void updateControllerMapModified();

    // Set on the host's threads (prepare, state restore) and read on the
    // message and audio threads.
    std::atomic<int32_t> prepared { 0 };
    std::atomic<bool> applyingPreset { false };
    // The host's tempo and meter: written by setTempo on the audio thread,
    // read by the editor's pages.
    std::atomic<double> tempoBpm { 120.0 };
    std::atomic<int32_t> timeSigDenominator { 4 };
    std::atomic<int32_t> timeSigNumerator { 4 };
    double sampleRate = 44100.0;
    double secondsPerSample = 1.0 / 44100.0;
    std::atomic<double> beatsPerSecond { 2.0 };
    std::atomic<double> beatsPerMillisecond { 0.002 };
    std::atomic<double> beatsPerSample { 2.0 / 44100.0 };
    double riffBeatsPerSample = 2.0 / 44100.0;
    // Read by the sequencer's and tab player's clocks on the audio thread,
    // written by the tempo controls and host tempo on other threads.
    std::atomic<double> seqBeatsPerSample { 2.0 / 44100.0 };
    std::atomic<double> tabBeatsPerSample { 2.0 / 44100.0 };
    // The host's position in quarters at the current block's first sample,
    // assigned by the processor every block; players start their clocks there.
    double hostPpqPosition = 0.0;

    std::unique_ptr<KSAutomationRegistry> registry;
    std::vector<KSParam*> parameters;

    // MIDI learn: written by the editor and a state restore, read (and the
    // pending learn taken) by the audio thread as controllers arrive.
    std::array<KSAtomicInt, controllerSlots> controllerMap;
    std::array<KSAtomicInt, controllerSlots> controllerMapReference;
    KSAtomicInt extraControllerAssignment { -1 };

    std::atomic<bool> parametersModified { false };
    bool controllerMapModified = false;
    bool riffModified = false;

    juce::String presetName { "Preset" };
    juce::String userText;

    std::unique_ptr<KSModWheelLinks> modWheelLinks;

    KSPluginExtAPI* processor = nullptr;
    KSInstrument* engine = nullptr;

    int32_t fixedCount = 0;
    std::vector<DynamicParametersBlock*> blocks;

private:
    std::atomic<bool> changeMessagePending { false };

    JUCE_DECLARE_NON_COPYABLE (KSParameterList)
};
