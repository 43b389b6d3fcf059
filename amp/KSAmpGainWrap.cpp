/*
 * Each binding or knob change ends in recompute, which adds the curves' distances from their knees
 * to the base level and gives the sum to the gain stage. MasterControl is its own first knob, so
 * its setter takes the same path.
 */
#include "amp/KSAmpGainWrap.h"

KSAmpGainWrap::KSAmpGainWrap (SingleValueControl* control, const ControlCurve& curve) : baseDb (curve.yKnee)
{
    bindings.push_back ({ control, curve.relativeToKnee() });
    control->addDependent (this);
    recompute();
    addChild (&gainStage);
}

void KSAmpGainWrap::bind (SingleValueControl* control, const ControlCurve& curve)
{
    bindings.push_back ({ control, curve.relativeToKnee() });
    control->addDependent (this);
    recompute();
}

void KSAmpGainWrap::setFirstCurve (const ControlCurve& curve)
{
    bindings.front().curve = curve;
    recompute();
}

float KSAmpGainWrap::getLevelDb() const noexcept
{
    float dB = baseDb;
    for (const auto& b : bindings)
        dB += b.curve.valueAt (b.control->getValue());
    return dB;
}

void KSAmpGainWrap::recompute() { gainStage.setGainDecibels (getLevelDb()); }

//==============================================================================
MasterControl::MasterControl (const ControlCurve& curve, float initialValue)
    : SingleValueControl (initialValue), wrap (this, curve), relativeCurve (curve.relativeToKnee())
{
    addChild (&wrap.getGainStage());
}

void MasterControl::setValue (float x)
{
    // The value is stored first because recompute reads the knob back through its binding.
    value = x;
    wrap.recompute();
}

void MasterControl::setCurveOffset (float dB)
{
    // The shift is always taken from the unshifted curve, so calls do not add up: 3 and then 5
    // leave the law 5 dB up, not 8.
    wrap.setFirstCurve (dB == 0.0f ? relativeCurve : relativeCurve.offsetBy (dB));
}
