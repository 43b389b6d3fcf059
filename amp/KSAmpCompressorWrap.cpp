/*
 * Holds a compressor model's output level as smoothed gains and lets controls shift its input
 * gain, output gain and parameter. Each bind call stores a control with its curve, registers the
 * wrapper as a dependent and recomputes that one target. A recompute adds the sum of all bound
 * curves to the model's stored base, so calling it again does not accumulate.
 */
#include "amp/KSAmpCompressorWrap.h"

KSAmpCompressorBasic::KSAmpCompressorBasic (float dB)
{
    gain.reset (0);
    // Sets current and target together, so the gain starts at its level without a ramp; setGainDb
    // moves only the target.
    gain.setCurrentAndTargetValue (controlCurveGain (dB));
}

void KSAmpCompressorBasic::setGainDb (float dB) { gain.setTargetValue (controlCurveGain (dB)); }

void KSAmpCompressorBasic::setParameter (float) {}

void KSAmpCompressorBasic::setSampleRate (float rate)
{
    inputGain.setSampleRate (rate);
    outputGain.setSampleRate (rate);
    AmpProcessor::setSampleRate (rate);
}

bool KSAmpCompressorBasic::isGliding() const
{
    return gain.isSmoothing() || inputGain.isSmoothing() || outputGain.isSmoothing() || AmpProcessor::isGliding();
}

//==============================================================================
KSAmpCompressorWrap::KSAmpCompressorWrap (std::unique_ptr<KSAmpCompressorBasic> m) : model (std::move (m)) {}

float KSAmpCompressorWrap::sumAt (const std::vector<ControlBinding>& bindings) noexcept
{
    // With no bindings the sum stays 0 and the base applies alone.
    float sum = 0.0f;
    for (const auto& b : bindings)
        sum += b.curve.valueAt (b.control->getValue());
    return sum;
}

void KSAmpCompressorWrap::bindInputGain (SingleValueControl* control, const ControlCurve& curve)
{
    // The control's pointer is read again at every recompute, so the control must outlive its
    // binding.
    inputGainBindings.push_back ({ control, curve.relativeToKnee() });
    control->addDependent (this);
    recomputeInputGain();
}

void KSAmpCompressorWrap::bindOutputGain (SingleValueControl* control, const ControlCurve& curve)
{
    outputGainBindings.push_back ({ control, curve.relativeToKnee() });
    control->addDependent (this);
    recomputeOutputGain();
}

void KSAmpCompressorWrap::bindParameter (SingleValueControl* control, const ControlCurve& curve)
{
    parameterBindings.push_back ({ control, curve.relativeToKnee() });
    control->addDependent (this);
    recomputeParameter();
}

// The gain stages keep their stored level: it stays the base of the bindings.
void KSAmpCompressorWrap::recomputeInputGain()
{
    auto& g = model->getInputGain();
    // A stored level of -6 dB with curves giving 2 and 1 sets a target of -3 dB.
    g.setTargetValue (controlCurveGain (g.getGainDecibels() + sumAt (inputGainBindings)));
}

void KSAmpCompressorWrap::recomputeOutputGain()
{
    auto& g = model->getOutputGain();
    g.setTargetValue (controlCurveGain (g.getGainDecibels() + sumAt (outputGainBindings)));
}

void KSAmpCompressorWrap::recomputeParameter()
{
    model->setParameter (model->getBaseParameter() + sumAt (parameterBindings));
}

void KSAmpCompressorWrap::recomputeFromControls()
{
    recomputeInputGain();
    recomputeOutputGain();
    recomputeParameter();
}
