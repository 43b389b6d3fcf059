#include "amp/KSAmpGainModels.h"

#include "amp/AmpLog10.h"
#include "amp/AmpTableLookup.h"

#include <algorithm>
#include <cmath>

namespace KSAmpGainModelsDetail
{
    // One envelope step: rises with the attack coefficient, falls toward 0 with the release one.
    double follow (double env, double v, const PeakAttRelEnvelope& e) noexcept
    {
        if (v > env)
        {
            const double a = e.attack.getCoefficient();
            return (1.0 - a) * env + a * v;
        }
        return (1.0 - e.release.getCoefficient()) * env;
    }

    void addScaled (float* dest, const float* src, float gain, int n) noexcept
    {
        if (gain == 1.0f)
            juce::FloatVectorOperations::add (dest, src, n);
        else
            juce::FloatVectorOperations::addWithMultiply (dest, src, gain, n);
    }
}

//==============================================================================
CMModel::CMModel (float thresholdDb, float kneeFactor)
    : KSAmpCompressorBasic (thresholdDb), curve (floorDb, floorDb, 0.0f, 0.0f, kneeFactor, tableStep)
{
    curves.publish (render (thresholdDb));
    curves.adopt();
}

std::unique_ptr<CMModel::Curve> CMModel::render (float thresholdDb)
{
    auto c = std::make_unique<Curve>();
    if (thresholdDb >= 0.0f)
        return c; // inactive, unity make-up
    curve.clear();
    curve.addPoint ({ floorDb, floorDb });
    curve.addPoint ({ thresholdDb, thresholdDb });
    curve.addPoint ({ 0.0f, thresholdDb });
    c->table = curve.createDbTable();
    c->makeUp = controlCurveGain (thresholdDb);
    c->active = true;
    return c;
}

void CMModel::setGainDb (float dB)
{
    curves.collect();
    curves.publish (render (dB));
}

const CMModel::Curve* CMModel::takePendingTable() noexcept { return curves.adopt(); }

float CMModel::limit (float x, float log10Level, const Curve& c) const noexcept
{
    const float a = std::abs (x);
    if (a >= 1.0f)
        return std::copysign (c.makeUp, x);
    // levelDb with the logarithm given.
    const float l = a > 0.0f ? std::max (-100.0f, 20.0f * log10Level) : -100.0f;
    return l > floorDb ? x * (float) AmpTableLookup::interpolateHeld (*c.table, l) : x;
}

void CMModel::limitChunk (int n, float* samples, const Curve& c) const noexcept
{
    // Only levels below full scale need their logarithm: those are gathered,
    // found together, and taken back in order.
    double levels[logChunk] = {};
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (samples[i]);
        if (a > 0.0f && a < 1.0f)
            levels[count++] = (double) a;
    }
    AmpLog10::block (levels, levels, count);
    int next = 0;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (samples[i]);
        const float log10Level = a > 0.0f && a < 1.0f ? (float) levels[next++] : 0.0f;
        samples[i] = limit (samples[i], log10Level, c);
    }
}

void CMModel::processStereo (int numSamples, AudioBlockPair& block)
{
    const Curve& c = *takePendingTable();
    if (! c.active)
        return;
    for (int start = 0; start < numSamples; start += logChunk)
    {
        const int n = std::min (logChunk, numSamples - start);
        limitChunk (n, block.left + start, c);
        limitChunk (n, block.right + start, c);
    }
}

void CMModel::processMono (int numSamples, float* samples)
{
    const Curve& c = *takePendingTable();
    if (! c.active)
        return;
    for (int start = 0; start < numSamples; start += logChunk)
        limitChunk (std::min (logChunk, numSamples - start), samples + start, c);
}

//==============================================================================
CMModelARSmooth::CMModelARSmooth (float thresholdDb, float kneeFactor, float attackMs, float releaseMs, float lowHz)
    : CMModel (thresholdDb, kneeFactor), lowPassHz (lowHz)
{
    envelope.setSampleRate (44100.0);
    envelope.setAttackMs (attackMs);
    envelope.setReleaseMs (releaseMs);
    lowPass.initLowPass (44100.0f, lowPassHz, 1.0f, 2);
}

float CMModelARSmooth::shape (float x, double e, double log10Envelope, const Curve& c) const noexcept
{
    if (e >= 1.0)
        return (float) (x * c.makeUp / e);
    if (e > 0.001 && c.table != nullptr)
        return x * (float) AmpTableLookup::interpolateHeld (*c.table, std::max (20.0 * log10Envelope, -100.0));
    return x;
}

void CMModelARSmooth::shapeChunk (int n, float* samples, double& e, const Curve& c) const noexcept
{
    // The envelope is a recursion, sample by sample; its logarithms are not.
    // Only envelopes on the curve's slope need their logarithm.
    double envelopes[logChunk] = {}, logs[logChunk] = {};
    int count = 0;
    auto needsLog = [&c] (double v) { return v > 0.001 && v < 1.0 && c.table != nullptr; };
    for (int i = 0; i < n; ++i)
    {
        envelopes[i] = e = KSAmpGainModelsDetail::follow (e, std::abs ((double) samples[i]), envelope);
        if (needsLog (e))
            logs[count++] = e;
    }
    AmpLog10::block (logs, logs, count);
    int next = 0;
    for (int i = 0; i < n; ++i)
        samples[i] = shape (samples[i], envelopes[i], needsLog (envelopes[i]) ? logs[next++] : 0.0, c);
}

void CMModelARSmooth::processStereo (int numSamples, AudioBlockPair& block)
{
    const Curve& c = *takePendingTable();
    for (int start = 0; start < numSamples; start += logChunk)
    {
        const int n = std::min (logChunk, numSamples - start);
        shapeChunk (n, block.left + start, env[0], c);
        shapeChunk (n, block.right + start, env[1], c);
    }
    lowPass.processStereo (numSamples, block);
}

void CMModelARSmooth::processMono (int numSamples, float* samples)
{
    const Curve& c = *takePendingTable();
    for (int start = 0; start < numSamples; start += logChunk)
        shapeChunk (std::min (logChunk, numSamples - start), samples + start, env[0], c);
    lowPass.processMono (numSamples, samples);
}

void CMModelARSmooth::setSampleRate (float rate)
{
    KSAmpCompressorBasic::setSampleRate (rate);
    lowPass.setSampleRate (rate);
    envelope.setSampleRate (rate);
}

bool CMModelARSmooth::isGliding() const { return CMModel::isGliding() || lowPass.isGliding(); }

void CMModelARSmooth::reset()
{
    AmpProcessor::reset();
    lowPass.reset();
    env = {};
}

//==============================================================================
CMHKModel::CMHKModel (float thresholdDb) : KSAmpCompressorBasic (thresholdDb) { gain.reset (rampStepsFor (44100.0f)); }

void CMHKModel::processStereo (int numSamples, AudioBlockPair& block)
{
    startIfFirst();
    for (int i = 0; i < numSamples; ++i)
    {
        const float c = gain.getNextValue();
        block.left[i] = std::clamp (block.left[i], -c, c);
        block.right[i] = std::clamp (block.right[i], -c, c);
    }
}

void CMHKModel::processMono (int numSamples, float* samples)
{
    startIfFirst();
    for (int i = 0; i < numSamples; ++i)
    {
        const float c = gain.getNextValue();
        samples[i] = std::clamp (samples[i], -c, c);
    }
}

void CMHKModel::setSampleRate (float rate)
{
    KSAmpCompressorBasic::setSampleRate (rate);
    gain.reset (rampStepsFor (rate));
}

//==============================================================================
CMHKModelARSmooth::CMHKModelARSmooth (float thresholdDb, float attackMs, float releaseMs, bool filter, float lowHz)
    : CMHKModel (0.0f), filterOn (filter), lowPassHz (lowHz)
{
    gain.setTargetValue (controlCurveGain (thresholdDb));
    envelope.setSampleRate (44100.0);
    envelope.setAttackMs (attackMs);
    envelope.setReleaseMs (releaseMs);
    if (filterOn)
        lowPass.initLowPass (44100.0f, lowPassHz, 1.0f, 2);
}

void CMHKModelARSmooth::processStereo (int numSamples, AudioBlockPair& block)
{
    startIfFirst();
    using KSAmpGainModelsDetail::follow;
    for (int i = 0; i < numSamples; ++i)
    {
        const double c = gain.getNextValue();
        env[0] = follow (env[0], std::abs ((double) block.left[i]), envelope);
        env[1] = follow (env[1], std::abs ((double) block.right[i]), envelope);
        if (env[0] > c)
            block.left[i] = (float) (block.left[i] * c / env[0]);
        if (env[1] > c)
            block.right[i] = (float) (block.right[i] * c / env[1]);
    }
    if (filterOn)
        lowPass.processStereo (numSamples, block);
}

void CMHKModelARSmooth::processMono (int numSamples, float* samples)
{
    startIfFirst();
    using KSAmpGainModelsDetail::follow;
    for (int i = 0; i < numSamples; ++i)
    {
        const double c = gain.getNextValue();
        env[0] = follow (env[0], std::abs ((double) samples[i]), envelope);
        if (env[0] > c)
            samples[i] = (float) (samples[i] * c / env[0]);
    }
    if (filterOn)
        lowPass.processMono (numSamples, samples);
}

void CMHKModelARSmooth::setSampleRate (float rate)
{
    CMHKModel::setSampleRate (rate);
    if (filterOn)
        lowPass.setSampleRate (rate);
    envelope.setSampleRate (rate);
}

bool CMHKModelARSmooth::isGliding() const { return CMHKModel::isGliding() || (filterOn && lowPass.isGliding()); }

void CMHKModelARSmooth::reset()
{
    AmpProcessor::reset();
    if (filterOn)
        lowPass.reset();
    env = {};
}

//==============================================================================
namespace KSAmpGainModelsDetail
{
    // Drives up to 182 times a full-scale input stay inside the range.
    const SmoothedCurve& zentorCurve()
    {
        static const SmoothedCurve c (ZentorModel::shape, -256.0, 256.0, 32768);
        return c;
    }

    // The curve's ceiling holds for the mean too, however far it reaches.
    float held (float y) noexcept { return juce::jlimit (-0.9999f, 0.9999f, y); }
}

ZentorModel::ZentorModel (float d) : KSAmpCompressorBasic (0.0f), baseDrive (d), drive (d), driveGain (driveGainFor (d))
{
    KSAmpGainModelsDetail::zentorCurve();
    driveRamp.reset ((int) std::floor (44100.0 * (double) rampSeconds));
    driveRamp.setCurrentAndTargetValue (driveGain);
}

float ZentorModel::driveGainFor (float d) noexcept { return std::pow (1.035395f, 150.0f * d) * 0.988592f; }

float ZentorModel::setDrive (float d)
{
    drive = d;
    driveGain = driveGainFor (d);
    if (std::isfinite (driveGain) && driveGain > 0.0f)
        driveRamp.setTargetValue (driveGain);
    return driveGain;
}

void ZentorModel::setSampleRate (float rate)
{
    KSAmpCompressorBasic::setSampleRate (rate);
    driveRamp.reset ((int) std::floor ((double) rate * (double) rampSeconds));
}

float ZentorModel::shape (float x) noexcept
{
    const float y = x / std::pow (std::pow (std::abs (x), 2.505f) + 1.0f, 0.40096232f);
    return std::abs (y) > 0.9999f ? std::copysign (0.9999f, y) : y;
}

void ZentorModel::startDriveIfFirst() noexcept
{
    if (heard)
        return;
    startIfFirst();
    driveRamp.setCurrentAndTargetValue (driveRamp.getTargetValue());
}

void ZentorModel::processStereo (int numSamples, AudioBlockPair& block)
{
    startDriveIfFirst();
    if (! driveRamp.isSmoothing())
    {
        const float g = driveRamp.getTargetValue();
        for (int i = 0; i < numSamples; ++i)
        {
            block.left[i] *= g;
            block.right[i] *= g;
        }
    }
    else
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = driveRamp.getNextValue();
            block.left[i] *= g;
            block.right[i] *= g;
        }
    shapeDriven (numSamples, block.left, memoryLeft);
    shapeDriven (numSamples, block.right, memoryRight);
}

void ZentorModel::processMono (int numSamples, float* samples)
{
    startDriveIfFirst();
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= driveRamp.getNextValue();
    shapeDriven (numSamples, samples, memoryLeft);
}

void ZentorModel::shapeDriven (int numSamples, float* samples, SmoothedCurve::Memory& memory) noexcept
{
    KSAmpGainModelsDetail::zentorCurve().process (samples, samples, numSamples, memory);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = KSAmpGainModelsDetail::held (samples[i]);
}

//==============================================================================
void ANModel::processStereo (int numSamples, AudioBlockPair& block)
{
    processMono (numSamples, block.left);
    processMono (numSamples, block.right);
}

void ANModel::processMono (int numSamples, float* samples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = samples[i] / (std::abs (samples[i]) + 1.0f);
}

//==============================================================================
void MultiBandDist::addBand (KSAmpCompressorBasic* model, float lowHz, float highHz)
{
    if (! models.empty())
    {
        scratchLeft.emplace_back ((size_t) maxBlock, 0.0f);
        scratchRight.emplace_back ((size_t) maxBlock, 0.0f);
    }
    models.push_back (model);
    filters.push_back (std::make_unique<KSAmpFilter>());
    filters.back()->initBandPass (44100.0f, lowHz, highHz);
    addChild (filters.back().get());
    addChild (model);
}

void MultiBandDist::processStereo (int numSamples, AudioBlockPair& block)
{
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        auto chunk = block.advancedBy (start);
        processStereoChunk (std::min (maxBlock, numSamples - start), chunk);
    }
}

void MultiBandDist::processMono (int numSamples, float* samples)
{
    for (int start = 0; start < numSamples; start += maxBlock)
        processMonoChunk (std::min (maxBlock, numSamples - start), samples + start);
}

void MultiBandDist::processStereoChunk (int n, AudioBlockPair& block)
{
    const int numBands = (int) models.size();
    if (numBands == 0)
        return;
    for (int j = 1; j < numBands; ++j)
    {
        std::copy (block.left, block.left + n, scratchLeft[(size_t) j - 1].data());
        std::copy (block.right, block.right + n, scratchRight[(size_t) j - 1].data());
    }
    auto bandOf = [&] (int j) {
        return j == 0 ? block : AudioBlockPair { scratchLeft[(size_t) j - 1].data(), scratchRight[(size_t) j - 1].data() };
    };
    // The band filters first, two at a time where they can share a vector;
    // each band's filter and model are independent of the other bands.
    if (numBands >= 2)
        for (int j = 0; j < numBands;)
        {
            auto band = bandOf (j);
            if (j + 1 < numBands)
            {
                auto next = bandOf (j + 1);
                if (KSAmpFilter::processBandPassPair (n, *filters[(size_t) j], band, *filters[(size_t) j + 1], next))
                {
                    j += 2;
                    continue;
                }
            }
            filters[(size_t) j]->processStereo (n, band);
            ++j;
        }
    for (int j = 0; j < numBands; ++j)
    {
        auto band = bandOf (j);
        auto& model = *models[(size_t) j];
        model.getInputGain().processStereo (n, band);
        model.processStereo (n, band);
    }
    models[0]->getOutputGain().processStereo (n, block);
    for (int j = 1; j < numBands; ++j)
    {
        AudioBlockPair band { scratchLeft[(size_t) j - 1].data(), scratchRight[(size_t) j - 1].data() };
        auto& out = models[(size_t) j]->getOutputGain();
        float g = 1.0f;
        if (out.isSmoothing())
            out.processStereo (n, band);
        else
            g = out.getTargetGain();
        KSAmpGainModelsDetail::addScaled (block.left, band.left, g, n);
        KSAmpGainModelsDetail::addScaled (block.right, band.right, g, n);
    }
}

void MultiBandDist::processMonoChunk (int n, float* samples)
{
    const int numBands = (int) models.size();
    if (numBands == 0)
        return;
    for (int j = 1; j < numBands; ++j)
        std::copy (samples, samples + n, scratchLeft[(size_t) j - 1].data());
    for (int j = 0; j < numBands; ++j)
    {
        float* band = j == 0 ? samples : scratchLeft[(size_t) j - 1].data();
        auto& model = *models[(size_t) j];
        if (numBands >= 2)
            filters[(size_t) j]->processMono (n, band);
        model.getInputGain().processMono (n, band);
        model.processMono (n, band);
    }
    models[0]->getOutputGain().processMono (n, samples);
    for (int j = 1; j < numBands; ++j)
    {
        float* band = scratchLeft[(size_t) j - 1].data();
        auto& out = models[(size_t) j]->getOutputGain();
        float g = 1.0f;
        if (out.isSmoothing())
            out.processMono (n, band);
        else
            g = out.getTargetGain();
        KSAmpGainModelsDetail::addScaled (samples, band, g, n);
    }
}
