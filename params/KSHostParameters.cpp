/*
 * Gives the host a JUCE parameter object for a table entry and carries host edits back to that
 * entry. create picks the wrapper class by type code and stores its pointer in the entry, so the
 * entry's setters can push values out. In the other direction JUCE calls valueChanged, which
 * compares the host value with the stored one and hands over to forwardHostChange. The entry's
 * inSetValue, inGesture and fromHost flags keep the two directions from feeding each other.
 */
#include "params/KSHostParameters.h"

#include <cmath>

namespace KSHostParameterDetail
{
    juce::ParameterID idOf (const KSParam& entry) { return { entry.idText, entry.versionHint }; }

    juce::NormalisableRange<float> logRange (float start, float end)
    {
        // A log mapping needs positive ends; a row that breaks that falls back to linear.
        if (! (start > 0.0f && end > start))
            return { start, end };
        // The middle of the range is geometric: for 20 to 20000, x = 0.5 gives 10^(1.301 + 0.5 *
        // 3), about 632, and the second function maps 632 back to 0.5. The third only clamps, so
        // there is no step grid.
        return { start, end,
                 [] (float s, float e, float x) {
                     return std::pow (10.0f, std::log10 (s) + x * (std::log10 (e) - std::log10 (s)));
                 },
                 [] (float s, float e, float v) {
                     return (std::log10 (v) - std::log10 (s)) / (std::log10 (e) - std::log10 (s));
                 },
                 [] (float s, float e, float v) { return juce::jlimit (s, e, v); } };
    }
}

void KSHostParameters::forwardHostChange (KSParam& entry, bool equal, float value)
{
    // A setter changes the host parameter before it stores the entry's own value, so the equality
    // test would still see a difference; inSetValue is what stops that echo. An open gesture
    // blocks host values too.
    if (entry.inSetValue.load (std::memory_order_relaxed) || entry.inGesture.load (std::memory_order_relaxed))
        return;
    if (equal)
        return;
    // The flag must enclose the callback: a setter run from it then skips the write back to the
    // host parameter.
    entry.fromHost = true;
    entry.invokeHostChange (value);
    entry.fromHost = false;
    entry.markControlsChanged (nullptr);
}

std::unique_ptr<juce::RangedAudioParameter> KSHostParameters::create (KSParam& entry)
{
    switch (entry.typeCode)
    {
        case KSParam::typeFloat:
        {
            auto& typed = static_cast<KSParamFloat&> (entry);
            auto wrapper = std::make_unique<juceParameterFloat> (typed);
            // The entry keeps this raw pointer while the caller owns the wrapper, so the wrapper
            // must live as long as setters or gestures may use it.
            typed.bindHost (wrapper.get());
            return wrapper;
        }
        case KSParam::typeFloatLog:
        {
            auto& typed = static_cast<KSParamFloatLog&> (entry);
            auto wrapper = std::make_unique<juceParameterFloatLog> (typed);
            typed.bindHost (wrapper.get());
            return wrapper;
        }
        case KSParam::typeInt:
        {
            auto& typed = static_cast<KSParamInt&> (entry);
            auto wrapper = std::make_unique<juceParameterInt> (typed);
            typed.bindHost (wrapper.get());
            return wrapper;
        }
        case KSParam::typeBool:
        {
            auto& typed = static_cast<KSParamBool&> (entry);
            auto wrapper = std::make_unique<juceParameterBool> (typed);
            typed.bindHost (wrapper.get());
            return wrapper;
        }
        default: break;
    }
    return {};
}

//==============================================================================
juceParameterFloat::juceParameterFloat (KSParamFloat& e)
    : juce::AudioParameterFloat (KSHostParameterDetail::idOf (e), e.name,
                                 juce::NormalisableRange<float> (e.minValue, e.maxValue, 0.01f), e.defaultValue),
      entry (e)
{
}

void juceParameterFloat::valueChanged (float newValue)
{
    // The tolerance is absolute. Between 1 and 2 it equals the gap between neighbouring floats;
    // from 2 upward the gap is larger, so only an identical value counts as equal.
    KSHostParameters::forwardHostChange (entry, std::abs (newValue - entry.get()) <= 1.1920929e-7f, newValue);
}

juceParameterFloatLog::juceParameterFloatLog (KSParamFloatLog& e)
    : juce::AudioParameterFloat (KSHostParameterDetail::idOf (e), e.name,
                                 KSHostParameterDetail::logRange (e.minValue, e.maxValue), e.defaultValue,
                                 juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                                     [] (float v, int maxLength) { return textFor (v, maxLength); })),
      entry (e)
{
}

juce::String juceParameterFloatLog::textFor (float value, int maxLength)
{
    auto text = juce::String (value, 2);
    return maxLength > 0 ? text.substring (0, maxLength) : text;
}

void juceParameterFloatLog::valueChanged (float newValue)
{
    KSHostParameters::forwardHostChange (entry, std::abs (newValue - entry.get()) <= 1.1920929e-7f, newValue);
}

juceParameterInt::juceParameterInt (KSParamInt& e)
    : juce::AudioParameterInt (KSHostParameterDetail::idOf (e), e.name, (int) e.minValue, (int) e.maxValue,
                               (int) e.defaultValue),
      entry (e)
{
}

void juceParameterInt::valueChanged (int newValue)
{
    KSHostParameters::forwardHostChange (entry, newValue == entry.get(), (float) newValue);
}

juceParameterBool::juceParameterBool (KSParamBool& e)
    : juce::AudioParameterBool (KSHostParameterDetail::idOf (e), e.name, e.defaultValue > 0.5f), entry (e)
{
}

void juceParameterBool::valueChanged (bool newValue)
{
    // Off travels as -1; KSParamBool::setFromFloat reads that as false because only values above
    // 0.5 are on.
    KSHostParameters::forwardHostChange (entry, newValue == entry.get(), newValue ? 1.0f : -1.0f);
}
