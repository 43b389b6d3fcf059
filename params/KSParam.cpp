/*
 * Holds the value of one table entry and keeps it in step with the bound host parameter. A typed
 * setter raises inSetValue, passes the value to the host unless it came from there, stores it, and
 * then compares it with the reference to keep the modified flag current. Setters do not notify the
 * widgets: markControlsChanged only raises flags, and pollControls later does the updating. The
 * float, log, int and bool variants share this sequence and differ in conversion and range
 * handling.
 */
#include "params/KSParam.h"

#include "params/KSAutomationControl.h"
#include "params/KSParameterList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace KSParamDetail
{
    // The framework's notion of "approximately equal": an absolute tolerance of
    // the smallest normal float or a relative one of the float epsilon.
    bool approximatelyEqual (float a, float b)
    {
        const float diff = std::abs (a - b);
        // The relative part grows with the values: near 1000 a difference of about 0.0001 still
        // passes. NaN fails both tests and is never equal.
        return diff <= FLT_MIN || diff <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
    }

    float linear (const KSParam& p, double normalised)
    {
        // No clamping happens here: for -12 to 12, position 0.75 gives 6, and 1.5 would give 24.
        return (float) (p.minValue + (p.maxValue - p.minValue) * normalised);
    }
}

//==============================================================================
KSParam::KSParam (int32_t code) : typeCode (code) {}

KSParam::~KSParam() = default;

// Fills in the description and enters the object in the table. The default is only recorded; the
// typed value and its reference stay as they are until a setter or setModified runs. savedInState
// and tracksModified go back to true, so exceptions have to be set after this call.
void KSParam::init (const juce::String& newName, int newIndex, float newMin, float newMax, float newDefault,
                    const juce::String& newLabel, std::vector<KSParam*>& parameters, bool newResetOnCtrlClick)
{
    name = newName;
    index = newIndex;
    minValue = newMin;
    maxValue = newMax;
    defaultValue = newDefault;
    label = newLabel;

    // An index outside the table leaves the entry usable but unlisted.
    if (newIndex >= 0 && (size_t) newIndex < parameters.size())
        parameters[(size_t) newIndex] = this;

    resetOnCtrlClick = newResetOnCtrlClick;
    inSetValue = false;
    fromHost = false;
    savedInState = true;
    tracksModified = true;
    modified = false;
    // This text becomes the host's parameter ID, so renumbering an entry changes its identity for
    // the host.
    idText = juce::String (newIndex);
    controls.clear();
}

void KSParam::addControl (KSAutomationControl* control)
{
    controls.add (control, [] (const KSAutomationControl* a, const KSAutomationControl* b) { return a == b; });
}

void KSParam::removeControl (KSAutomationControl* control)
{
    controls.removeFirst ([control] (const KSAutomationControl* c) { return c == control; });
}

void KSParam::beginGesture()
{
    // The exchange lets only the first of several begins through, and endGesture does the same for
    // ends, so the host sees matched pairs.
    if (hostParameter != nullptr && ! inGesture.exchange (true))
        hostParameter->beginChangeGesture();
}

void KSParam::endGesture()
{
    if (hostParameter != nullptr && inGesture.exchange (false))
        hostParameter->endChangeGesture();
}

void KSParam::invokeHostChange (float value)
{
    if (onHostChange)
        onHostChange (index, value);
}

void KSParam::markControlsChanged (const KSAutomationControl* sender)
{
    // Only flags are set, because this may run on the audio thread; the widget work waits for
    // pollControls.
    controls.forEach ([sender] (KSAutomationControl* control) {
        if (control != sender)
            control->markChanged();
    });
    if (owner != nullptr && owner->registry != nullptr)
        owner->registry->markChanged (sender, index);
}

void KSParam::pollControls()
{
    // An update may bind, unbind or destroy controls of this entry.
    KSAutomationControl* control = nullptr;
    for (int i = 0; controls.get (i, control); ++i)
        if (control != nullptr && control->isChanged())
            control->pollUpdate();
}

void KSParam::updateModified (bool differsFromReference)
{
    // The flag is written only when it flips. With reference 3, setting 5 raises it and setting 3
    // again clears it.
    if (modified.load (std::memory_order_relaxed))
    {
        if (! differsFromReference)
            modified = false;
    }
    else if (differsFromReference)
    {
        modified = true;
    }
}

//==============================================================================
float KSParamFloat::fromNormalised (double normalised) const
{
    // A bound parameter also snaps to its own grid. With the 0.01 step of a plain float, position
    // 0.1234 on a 0 to 1 range gives 0.12; unbound it stays 0.1234.
    if (hostFloat != nullptr)
        return hostFloat->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) normalised));
    return KSParamDetail::linear (*this, normalised);
}

void KSParamFloat::setModified (bool flag)
{
    // Raising the flag leaves the reference alone, so a later setter call with the reference value
    // lowers it again.
    modified = flag;
    if (! flag)
        reference = get();
}

void KSParamFloat::setValue (float newValue)
{
    // Values enter here from hosts, widgets and files: one that is not a
    // number is refused, and the rest are held inside the parameter's range.
    if (! std::isfinite (newValue))
        return;
    if (minValue < maxValue)
        newValue = juce::jlimit (minValue, maxValue, newValue);
    // Must be raised before the host call, which runs the wrapper's valueChanged while the old
    // value is still stored, and lowered only after the store.
    inSetValue = true;
    if (hostFloat != nullptr && ! fromHost.load (std::memory_order_relaxed)
        && ! KSParamDetail::approximatelyEqual (hostFloat->get(), newValue))
        hostFloat->setValueNotifyingHost (hostFloat->convertTo0to1 (newValue));
    value.store (newValue, std::memory_order_relaxed);
    inSetValue = false;
    // A NaN compares unequal, so it always counts as a change.
    updateModified (! (newValue == getReference()));
}

void KSParamFloat::bindHost (juce::AudioParameterFloat* parameter)
{
    // Both pointers name the same object: the typed one serves value conversion, the general one
    // the gestures in the base class.
    hostFloat = parameter;
    hostParameter = parameter;
}

void KSParamFloatLog::initLog (const juce::String& newName, int newIndex, float newMin, float newMax,
                               float newDefault, const juce::String& newLabel, std::vector<KSParam*>& parameters,
                               bool newResetOnCtrlClick)
{
    init (newName, newIndex, newMin, newMax, newDefault, newLabel, parameters, newResetOnCtrlClick);
    // With a positive range every accepted value differs from 0, so any setter call marks the
    // entry modified until setModified (false) takes a reference.
    reference = 0.0f;
}

//==============================================================================
float KSParamInt::fromNormalised (double normalised) const
{
    if (hostInt != nullptr)
        return hostInt->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) normalised));
    // Rounds to the nearest whole number, so position 0.4 on a 0 to 4 range gives 2, not 1.
    return std::round (KSParamDetail::linear (*this, normalised));
}

void KSParamInt::setModified (bool flag)
{
    modified = flag;
    if (! flag)
        reference = get();
}

void KSParamInt::setValue (int newValue)
{
    inSetValue = true;
    // The framework's assignment notifies only when the value differs from its own.
    if (hostInt != nullptr && ! fromHost.load (std::memory_order_relaxed))
        *hostInt = newValue;
    value.store (newValue, std::memory_order_relaxed);
    inSetValue = false;
    updateModified (newValue != reference.load (std::memory_order_relaxed));
}

void KSParamInt::bindHost (juce::AudioParameterInt* parameter)
{
    hostInt = parameter;
    hostParameter = parameter;
}

//==============================================================================
float KSParamBool::fromNormalised (double normalised) const
{
    if (hostBool != nullptr)
        return hostBool->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) normalised));
    return normalised > 0.5 ? 1.0f : 0.0f;
}

void KSParamBool::setModified (bool flag)
{
    modified = flag;
    if (! flag)
        reference = get();
}

void KSParamBool::setValue (bool newValue)
{
    inSetValue = true;
    if (hostBool != nullptr && ! fromHost.load (std::memory_order_relaxed))
        *hostBool = newValue;
    value.store (newValue, std::memory_order_relaxed);
    inSetValue = false;
    updateModified (newValue != reference.load (std::memory_order_relaxed));
}

void KSParamBool::bindHost (juce::AudioParameterBool* parameter)
{
    hostBool = parameter;
    hostParameter = parameter;
}

void KSParamInt::setFromFloat (float v)
{
    // Drops the fraction instead of rounding: 2.9 gives 2 and -2.9 gives -2.
    setValue (KSTruncateToInt (v));
}
