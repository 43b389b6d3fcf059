/*
 * Delays a block by half a millisecond, then drives it through the model's input gain, the
 * oversampled saturator and the output gain, in place. Stereo and mono blocks have separate delay
 * rings but share the model and the oversampler. The constructor and setSampleRate() both end by
 * putting the two gains back on the block's rate.
 */
#include "amp/BassBoostCore.h"

#include <cmath>

BassBoostCore::BassBoostCore (float inputDb, float outputDb, float drive)
    : wrap (std::make_unique<ZentorModel> (drive)), oversampler (&wrap.getModel())
{
    // At 384000 Hz the float product comes out just above 192, so ceil gives 193 and the capacity
    // is 194 samples.
    const int capacity = (int) std::ceil (delaySeconds * maxRate) + 1;
    stereoRing.reserve (capacity);
    monoRing.reserve (capacity);
    stereoRing.update();
    monoRing.update();
    wrap.getModel().getInputGain().jumpToGainDecibels (inputDb);
    wrap.getModel().getOutputGain().jumpToGainDecibels (outputDb);
    addChild (&oversampler);
    rateGainsAtBlockRate();
}

void BassBoostCore::rateGainsAtBlockRate()
{
    // The model runs at four times the rate, its gains around it here at the
    // block's: their ramps must count block samples.
    wrap.getModel().getInputGain().setSampleRate (sampleRate);
    wrap.getModel().getOutputGain().setSampleRate (sampleRate);
}

void BassBoostCore::processStereo (int numSamples, AudioBlockPair& block)
{
    stereoRing.update();
    stereoRing.process (numSamples, block.left, block.right);
    auto& model = wrap.getModel();
    model.getInputGain().processStereo (numSamples, block);
    oversampler.processStereo (numSamples, block);
    model.getOutputGain().processStereo (numSamples, block);
}

void BassBoostCore::processMono (int numSamples, float* samples)
{
    monoRing.update();
    monoRing.process (numSamples, samples);
    auto& model = wrap.getModel();
    model.getInputGain().processMono (numSamples, samples);
    oversampler.processMono (numSamples, samples);
    model.getOutputGain().processMono (numSamples, samples);
}

void BassBoostCore::setSampleRate (float rate)
{
    sampleRate = rate;
    stereoRing.setSampleRate (rate);
    monoRing.setSampleRate (rate);
    stereoRing.update();
    monoRing.update();
    stereoRing.clear();
    monoRing.clear();
    oversampler.setSampleRate (rate);
    // Comes after the oversampler's rate change, so that the block rate is what the two gains are
    // left with.
    rateGainsAtBlockRate();
}

void BassBoostCore::reset()
{
    stereoRing.clear();
    monoRing.clear();
    oversampler.reset();
}
