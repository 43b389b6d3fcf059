/*
 * Finds parameters by index, moves block values to and from text, and tracks whether anything
 * differs from the saved state. Indices below fixedCount go to the fixed table, and higher ones to
 * the dynamic block that contains them. The modified flags for parameters and for the controller
 * map are recomputed on request, and listeners hear only of a flip. A flip found off the message
 * thread is parked in changeMessagePending until sendPendingChangeMessage runs.
 */
#include "params/KSParameterList.h"

#include "base/KSPluginExtAPI.h"

#include <cmath>

//==============================================================================
DynamicParametersBlock::DynamicParametersBlock (KSParameterList& o, const juce::String& n, int firstIndex)
    : owner (o), name (n), first (firstIndex)
{
}

DynamicParametersBlock::~DynamicParametersBlock()
{
    // Frees the controller rows that drive this block's parameters, so a later block reusing the
    // indices does not inherit them. The owner and the entries must still exist here.
    for (auto& slot : owner.controllerMap)
        for (auto* p : parameters)
            if (p != nullptr && slot == p->index)
                slot = -1;
}

juce::StringPairArray DynamicParametersBlock::toNameValuePairs() const
{
    juce::StringPairArray pairs;
    for (auto* p : parameters)
    {
        if (p->typeCode == KSParam::typeBool)
            pairs.set (p->name, p->getValueAsFloat() > 0.5f ? "true" : "false");
        else
            pairs.set (p->name, juce::String (p->getValueAsFloat()));
    }
    return pairs;
}

KSParam* DynamicParametersBlock::getParameter (int index) const
{
    // The position in the block is the offset from its first index: with first = 1000, index 1003
    // is element 3.
    return contains (index) ? parameters[index - first] : nullptr;
}

bool DynamicParametersBlock::getValue (int index, float* out) const
{
    auto* p = getParameter (index);
    if (p == nullptr || out == nullptr)
        return false;
    // Off is reported as -1 here, while getValueAsFloat gives 0. A failed lookup leaves the output
    // untouched.
    if (p->typeCode == KSParam::typeBool)
        *out = p->getValueAsFloat() > 0.5f ? 1.0f : -1.0f;
    else
        *out = p->getValueAsFloat();
    return true;
}

void DynamicParametersBlock::fromNameValuePairs (const juce::StringPairArray& pairs)
{
    for (auto* p : parameters)
    {
        // An entry without a pair keeps its current value.
        if (! pairs.containsKey (p->name))
            continue;
        const auto text = pairs[p->name];
        // Matches the words toNameValuePairs writes; any text other than "true" switches the entry
        // off.
        if (p->typeCode == KSParam::typeBool)
            p->setFromFloat (text == "true" ? 1.0f : -1.0f);
        else
            p->setFromFloat (text.getFloatValue());
    }
}

bool DynamicParametersBlock::setValue (int index, double value)
{
    auto* p = getParameter (index);
    if (p == nullptr)
        return false;
    p->setFromFloat ((float) value);
    // True means the index was found; a float entry may still have refused a value that is not
    // finite.
    return true;
}

//==============================================================================
KSParameterList::KSParameterList (KSPluginExtAPI* p, KSInstrument* e)
    : registry (std::make_unique<KSAutomationRegistry>()), modWheelLinks (std::make_unique<KSModWheelLinks>()),
      processor (p), engine (e)
{
    // 0 is a valid parameter index, so free rows need -1. Equal maps also mean the new list starts
    // unmodified.
    controllerMap.fill (-1);
    controllerMapReference.fill (-1);
    modWheelLinks->engine = e;
    modWheelLinks->list = this;
}

KSParameterList::~KSParameterList() = default;

void KSParameterList::setTempo (double bpm, int numerator, int denominator)
{
    tempoBpm = bpm;
    timeSigNumerator = numerator;
    timeSigDenominator = denominator;
    // At 120 bpm this is 2 beats per second and 0.002 per millisecond. beatsPerSample uses the
    // current secondsPerSample, so a new sample rate needs another call.
    const double perSecond = bpm / 60.0;
    beatsPerSecond = perSecond;
    beatsPerMillisecond = perSecond / 1000.0;
    beatsPerSample = perSecond * secondsPerSample;
}

KSParam* KSParameterList::getParameter (int index) const
{
    if (index < 0)
        return nullptr;
    if (index < fixedCount)
        return (size_t) index < parameters.size() ? parameters[(size_t) index] : nullptr;
    return findBlockParameter (index);
}

KSParam* KSParameterList::findBlockParameter (int index) const
{
    for (auto* block : blocks)
        if (block != nullptr && block->contains (index))
            return block->getParameter (index);
    return nullptr;
}

bool KSParameterList::hasEditor() const
{
    return processor != nullptr && processor->getActiveEditor() != nullptr;
}

void KSParameterList::markAllUnmodified()
{
    for (int i = 0; i < fixedCount && (size_t) i < parameters.size(); ++i)
        if (auto* p = parameters[(size_t) i])
            p->setModified (false);

    parametersModified = false;
    controllerMapModified = false;
    riffModified = false;
    sendChangeMessage(); // posts only when someone listens
}

void KSParameterList::updateModifiedFlag (int index)
{
    auto counts = [] (const KSParam* p) { return p != nullptr && p->isModified() && p->savedInState && p->tracksModified; };

    bool result = false;
    // If the entry just changed counts as modified, the answer is known without a scan. Otherwise
    // the whole table is searched, since another entry may still differ; an index of -1 goes
    // straight to that search.
    if (index >= 0 && index < fixedCount && (size_t) index < parameters.size() && counts (parameters[(size_t) index]))
        result = true;
    else
        for (int i = 0; i < fixedCount && (size_t) i < parameters.size() && ! result; ++i)
            result = counts (parameters[(size_t) i]);

    // The exchange makes the caller that actually flips the flag the one that reports it.
    if (parametersModified.exchange (result) != result)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            sendChangeMessage(); // posts only when someone listens
        else
            changeMessagePending = true;
    }
}

void KSParameterList::sendPendingChangeMessage()
{
    // Several flips since the last call collapse into one message.
    if (changeMessagePending.exchange (false))
        sendChangeMessage();
}

void KSParameterList::updateControllerMapModified()
{
    // Comparing whole maps means that undoing an assignment by hand clears the flag again.
    const bool result = controllerMap != controllerMapReference;
    if (result != controllerMapModified)
    {
        controllerMapModified = result;
        sendChangeMessage(); // posts only when someone listens
    }
}
