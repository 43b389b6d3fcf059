#pragma once

#include "params/KSReadCopyList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class KSParameterList;
class KSAutomationControl;

// Truncation toward zero that is defined for every float: values beyond the
// int range stop at its ends, NaN gives 0.
inline int KSTruncateToInt (float value) noexcept
{
    if (! (value == value))
        return 0;
    return (int) juce::jlimit (-2147483520.0f, 2147483520.0f, value);
}

// The same for a double (sample counts computed from stored milliseconds).
inline int KSTruncateToInt (double value) noexcept
{
    if (! (value == value))
        return 0;
    return (int) juce::jlimit (-2147483520.0, 2147483520.0, value);
}

// One entry of the parameter table. Values travel as floats between the list,
// the host and the widgets; each subclass keeps its own typed value.
//
// Setters may run on the message thread, the host's automation thread or the
// audio thread: values and flags are atomics, and a setter never allocates.
// init, addControl and removeControl run on the message thread only; marking
// the controls runs on any thread, lock-free, while they come and go.
class KSParam
{
public:
    enum TypeCode : int32_t
    {
        typeFloat = 0,
        typeFloatLog = 1,
        typeInt = 2,
        typeBool = 3
    };

    explicit KSParam (int32_t typeCode);
    virtual ~KSParam();

    // The value of a normalised host position: through the bound host
    // parameter's range when there is one, else linearly over min..max.
    virtual float fromNormalised (double normalised) const = 0;

    // Clearing makes the current value the reference that later values are compared with.
    virtual void setModified (bool flag) = 0;

    // The value as a float: ints converted, bools 1 or 0.
    virtual float getValueAsFloat() const = 0;

    // Runs the typed setter: ints truncate toward zero, bools are on above 0.5.
    virtual void setFromFloat (float value) = 0;

    void init (const juce::String& name, int index, float minValue, float maxValue, float defaultValue,
               const juce::String& label, std::vector<KSParam*>& parameters, bool resetOnCtrlClick);

    // Message thread. Once removeControl returns, no thread touches the control again.
    void addControl (KSAutomationControl* control);
    void removeControl (KSAutomationControl* control);
    int getNumControls() const { return controls.size(); }

    // Host change gestures; only one is open at a time, and only with a bound host parameter.
    void beginGesture();
    void endGesture();

    void invokeHostChange (float value);

    // Any thread: flags every watching control except the sender, then the
    // owning list's multi-parameter controls.
    void markControlsChanged (const KSAutomationControl* sender);
    // Message thread: updates every flagged control and clears its flag.
    void pollControls();

    bool isModified() const { return modified.load (std::memory_order_relaxed); }

    const int32_t typeCode;
    int32_t versionHint = 1;
    juce::String name;
    float minValue = 0.0f, maxValue = 0.0f, defaultValue = 0.0f;
    juce::String label;
    std::atomic<bool> inSetValue { false };
    std::atomic<bool> fromHost { false };
    bool savedInState = true;
    bool tracksModified = true;
    KSParameterList* owner = nullptr;
    int32_t index = -1;
    bool automatable = true;
    bool resetOnCtrlClick = false;
    std::atomic<bool> inGesture { false };
    juce::String idText;
    juce::RangedAudioParameter* hostParameter = nullptr;
    std::function<void (int, float)> onHostChange;

protected:
    // Shared tail of every setter: follows the value against the reference.
    void updateModified (bool differsFromReference);

    std::atomic<bool> modified { false };

private:
    KSReadCopyList<KSAutomationControl*> controls;

    JUCE_DECLARE_NON_COPYABLE (KSParam)
};

class KSParamFloat : public KSParam
{
public:
    KSParamFloat() : KSParamFloat (typeFloat, 0.0f) {}

    float fromNormalised (double normalised) const override;
    void setModified (bool flag) override;
    float getValueAsFloat() const override { return get(); }
    void setFromFloat (float v) override { setValue (v); }

    void setValue (float newValue);
    float get() const { return value.load (std::memory_order_relaxed); }
    float getReference() const { return reference.load (std::memory_order_relaxed); }

    // One step of the one-pole smoother toward the current value.
    float smooth()
    {
        smoothState = get() * smoothA - smoothB * smoothState;
        return smoothState;
    }

    void bindHost (juce::AudioParameterFloat* parameter);
    juce::AudioParameterFloat* hostFloat = nullptr;

    float smoothState = 0.0f;
    float smoothA = 0.005f;
    float smoothB = -0.995f;

protected:
    KSParamFloat (int32_t code, float initialValue) : KSParam (code), value (initialValue) {}

    std::atomic<float> value;
    std::atomic<float> reference { 0.0f };
};

// A float whose host mapping is logarithmic; starts at 1 so the log is defined.
class KSParamFloatLog : public KSParamFloat
{
public:
    KSParamFloatLog() : KSParamFloat (typeFloatLog, 1.0f) {}

    // Registers like any entry, then forgets the construction value as reference.
    void initLog (const juce::String& name, int index, float minValue, float maxValue, float defaultValue,
                  const juce::String& label, std::vector<KSParam*>& parameters, bool resetOnCtrlClick);
};

class KSParamInt : public KSParam
{
public:
    KSParamInt() : KSParam (typeInt) {}

    float fromNormalised (double normalised) const override;
    void setModified (bool flag) override;
    float getValueAsFloat() const override { return (float) get(); }
    void setFromFloat (float v) override;

    void setValue (int newValue);
    int get() const { return value.load (std::memory_order_relaxed); }

    void bindHost (juce::AudioParameterInt* parameter);
    juce::AudioParameterInt* hostInt = nullptr;

private:
    std::atomic<int32_t> value { 0 };
    std::atomic<int32_t> reference { 0 };
};

class KSParamBool : public KSParam
{
public:
    KSParamBool() : KSParam (typeBool) {}

    float fromNormalised (double normalised) const override;
    void setModified (bool flag) override;
    float getValueAsFloat() const override { return get() ? 1.0f : 0.0f; }
    void setFromFloat (float v) override { setValue (v > 0.5f); }

    void setValue (bool newValue);
    bool get() const { return value.load (std::memory_order_relaxed); }

    void bindHost (juce::AudioParameterBool* parameter);
    juce::AudioParameterBool* hostBool = nullptr;

private:
    std::atomic<bool> value { false };
    std::atomic<bool> reference { false };
};
