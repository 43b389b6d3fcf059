/*
 * Runs a channel through a cabinet and adds it to the output block with its gains. The
 * processChannel methods only apply the cabinet, in place; processStereo then hands the channel's
 * buffers to mixPanned, which applies compensation, balance and polarity, feeds the meter and
 * sums. Each change of microphone or cabinet also gives the compensation a new target.
 */
#include "amp/KSMicCab.h"

#include <cmath>

namespace
{
    // The float 0.01f is slightly below 0.01, so floor gives 440 steps at 44100, not 441.
    int compensationSteps (double rate) { return (int) std::floor ((double) 0.01f * rate); }
}

KSMicCab::KSMicCab (int microphone, int cabinetIndex) : cabinet (cabinetIndex, microphone)
{
    // A new channel ramps its compensation up from 0 over its first blocks.
    levelCompensation.setCurrentAndTargetValue (0.0f);
    levelCompensation.reset (compensationSteps (44100.0));
    // Comes last: it needs the cabinet's selection, and the ramp it starts from 0 needs the length
    // set above.
    updateCompensation();
}

void KSMicCab::updateCompensation()
{
    const float db = cabinet.getEntry (cabinet.getSelectedEntry()).levelCompensationDb;
    // Decibels to linear gain: -6 dB gives about 0.5, and -100 dB or less gives exactly 0.
    levelCompensation.setTargetValue (db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f);
}

void KSMicCab::setMicrophone (int microphone)
{
    cabinet.setMicrophone (microphone);
    // Must follow the selection change, because the target is read from the entry now selected.
    updateCompensation();
}

void KSMicCab::setCabinet (int cabinetIndex)
{
    cabinet.setCabinet (cabinetIndex);
    updateCompensation();
}

void KSMicCab::processChannel (int numSamples, AudioBlockPair& b) { cabinet.processStereo (numSamples, b); }

void KSMicCab::processChannelMono (int numSamples, float* samples) { cabinet.processMono (numSamples, samples); }

void KSMicCab::processStereo (int numSamples, AudioBlockPair& block)
{
    // Without output the block is left untouched and the gain ramps do not advance.
    if (! hasOutput)
        return;
    KSChannelMix::mixPanned (numSamples, bufferLeft.data(), bufferRight.data(), block, leftGain, rightGain, sign,
                             &levelCompensation, 1.0f, *this);
}

void KSMicCab::setSampleRate (float rate)
{
    MixableChannel::setSampleRate (rate);
    setSignSampleRate (rate);
    setPanSampleRate (rate);
    cabinet.setSampleRate (rate);
    levelCompensation.reset (compensationSteps (rate));
}

void KSMicCab::reset()
{
    MixableChannel::reset();
    cabinet.reset();
}

//==============================================================================
namespace KSChannelMix
{
    void mixPanned (int numSamples, float* left, float* right, AudioBlockPair& block, AmpSmoothedValue& leftGain,
                    AmpSmoothedValue& rightGain, AmpSmoothedValue& sign, AmpSmoothedValue* level, float fixedLevel,
                    AmpHistory& meter) noexcept
    {
        const bool metering = meter.isEnabled();
        // Decided once per block: a single moving ramp sends the whole block through the
        // per-sample path.
        const bool ramping = leftGain.isSmoothing() || rightGain.isSmoothing() || sign.isSmoothing()
                             || (level != nullptr && level->isSmoothing());
        if (ramping)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                // Every ramp is advanced once per sample, even the settled ones, so that they all
                // keep to the same sample count.
                const float c = level != nullptr ? level->getNextValue() : fixedLevel;
                const float s = sign.getNextValue();
                const float l = leftGain.getNextValue(), r = rightGain.getNextValue();
                // The channel's own buffers are scaled in place, so they hold the final signal for
                // the meter and the sum.
                left[i] *= s * c * l;
                right[i] *= s * c * r;
            }
            if (metering)
            {
                meter.updatePeaks (false, numSamples, left, 0);
                meter.updatePeaks (false, numSamples, right, 1);
            }
            juce::FloatVectorOperations::add (block.left, left, numSamples);
            juce::FloatVectorOperations::add (block.right, right, numSamples);
            return;
        }

        // Steady: a side whose balance is 0 is neither scaled, metered nor added.
        const float common = (level != nullptr ? level->getTargetValue() : fixedLevel) * sign.getTargetValue();
        const float balance[2] = { leftGain.getTargetValue(), rightGain.getTargetValue() };
        float* sides[2] = { left, right };
        float* outs[2] = { block.left, block.right };
        for (int side = 0; side < 2; ++side)
        {
            if (balance[side] == 0.0f)
                continue;
            // With level 0.5, polarity -1 and left balance 1, the left side is multiplied by -0.5.
            juce::FloatVectorOperations::multiply (sides[side], common * balance[side], numSamples);
            if (metering)
                meter.updatePeaks (false, numSamples, sides[side], side);
            juce::FloatVectorOperations::add (outs[side], sides[side], numSamples);
        }
    }
}
