/*
 * Renders the engine at 44100 or 48000 and converts the result to the host's rate through a chain
 * of stages chosen once, when the chain is built. For each chunk of a host block, the counts are
 * worked out backwards from the wanted output to the engine frames needed; the engine renders
 * those, and the audio then runs forwards through the stages. The stages rely on the stored
 * counts, so computeStageCounts comes before each process call. When both rates are equal the
 * chain is empty and the engine writes straight into the host's buffer.
 */
#include "engine/EngineResampler.h"

#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"

#include <algorithm>

namespace
{
    // The worst case of a chunk at any stage of the fixed plan: a 2:3
    // decimator needs 1.5 inputs per output. The generic converter's single
    // stage reads the render buffers, sized for its own ratio.
    constexpr int worstCaseEngineFrames = EngineResampler::chunkSize * 2 + 8;
    static_assert (worstCaseEngineFrames <= ResamplerChain::stageBufferFrames, "stage buffers too small");

    // Host rates any host offers; outside them the rate is a fault, kept in range.
    constexpr int lowestHostRate = 8000, highestHostRate = 768000;

    // The rate passed in is twice the decimator's input rate, the first one both sides divide:
    // 96000 is 2 x 48000 and 3 x 32000.
    std::shared_ptr<SRCFilter> makeDecimatorFilter (float rate)
    {
        return std::make_shared<SRCFilter> (rate, 18000.0f, 6);
    }
}

// A rate of zero or below becomes the lowest one, so the divisions by the host rate stay valid.
int EngineResampler::clampHostRate (int rate) noexcept
{
    return std::clamp (rate, lowestHostRate, highestHostRate);
}

ResamplerChain::ResamplerChain (int rate)
{
    for (auto& b : stageBuffers)
        b.setSize (2, stageBufferFrames);

    hostRate = rate;

    // Stages are listed from engine to host, and their ratios must multiply to host rate over
    // engine rate. For 64000 that is 48000 x 2 = 96000, then x 2/3 = 64000.
    switch (rate)
    {
        case 32000:
            engineRate = 48000;
            stages.push_back (std::make_unique<PolyphaseDecimator> (makeDecimatorFilter (96000.0f), 48000.0));
            break;
        case 44100:
            engineRate = 44100;
            break;
        case 48000:
            engineRate = 48000;
            break;
        case 64000:
            engineRate = 48000;
            stages.push_back (std::make_unique<TwoXInterpolator>());
            stages.push_back (std::make_unique<PolyphaseDecimator> (makeDecimatorFilter (192000.0f), 96000.0));
            break;
        case 88200:
            engineRate = 44100;
            stages.push_back (std::make_unique<TwoXInterpolator>());
            break;
        case 96000:
            engineRate = 48000;
            stages.push_back (std::make_unique<TwoXInterpolator>());
            break;
        case 176400:
            engineRate = 44100;
            stages.push_back (std::make_unique<TwoXInterpolator>());
            stages.push_back (std::make_unique<TwoXInterpolator>());
            break;
        case 192000:
            engineRate = 48000;
            stages.push_back (std::make_unique<TwoXInterpolator>());
            stages.push_back (std::make_unique<TwoXInterpolator>());
            break;
        default:
            // Off-plan rates (22050, 50000, 384000 ...) still play at the right
            // pitch: the engine runs at the rate of its family and one
            // interpolating converter bridges the gap.
            engineRate = (rate % 11025 == 0) ? 44100 : 48000;
            // 22050 is a multiple of 11025, so it converts from 44100; 50000 is not, so it
            // converts from 48000.
            stages.push_back (std::make_unique<GenericResampler> ((double) engineRate, (double) rate));
            break;
    }
}

// Walks from the last stage to the first, since each stage's output is the next one's input. With
// two stages, numOut is stored for the second, the second's need for the first, and the first's
// need is returned as the engine's share.
int ResamplerChain::computeStageCounts (int numOut)
{
    int c = numOut;
    for (int i = (int) stages.size(); --i >= 0;)
    {
        stageCounts[(size_t) i] = c;
        c = stages[(size_t) i]->requiredInput (c);
    }
    return c;
}

// The same walk without storing, so a query leaves the counts of the current chunk alone.
int ResamplerChain::requiredInput (int numOut) const
{
    int c = numOut;
    for (int i = (int) stages.size(); --i >= 0;)
        c = stages[(size_t) i]->requiredInput (c);
    return c;
}

// With several stages, numOut must be the value last given to computeStageCounts. An empty chain
// leaves the output untouched; render never gets here with one.
void ResamplerChain::processMono (const float* in, int numIn, float* out, int numOut)
{
    const int n = (int) stages.size();
    if (n == 0 || n > maxStages)
        return;
    if (n == 1)
    {
        stages[0]->processMono (in, numIn, out, numOut);
        return;
    }

    // The last stage writes directly to the output, so n stages use n - 1 buffers; with two, the
    // loop below does not run.
    stages[0]->processMono (in, numIn, stageBuffers[0].getWritePointer (0), stageCounts[0]);
    for (int i = 1; i < n - 1; ++i)
        stages[(size_t) i]->processMono (stageBuffers[i - 1].getReadPointer (0), stageCounts[(size_t) i - 1],
                                         stageBuffers[i].getWritePointer (0), stageCounts[(size_t) i]);
    stages[(size_t) n - 1]->processMono (stageBuffers[n - 2].getReadPointer (0), stageCounts[(size_t) n - 2],
                                         out, numOut);
}

void ResamplerChain::processStereo (const float* const* in, int numIn, float* const* out, int numOut)
{
    const int n = (int) stages.size();
    if (n == 0 || n > maxStages)
        return;
    if (n == 1)
    {
        stages[0]->processStereo (in, numIn, out, numOut);
        return;
    }

    stages[0]->processStereo (in, numIn, stageBuffers[0].getArrayOfWritePointers(), stageCounts[0]);
    for (int i = 1; i < n - 1; ++i)
        stages[(size_t) i]->processStereo (stageBuffers[i - 1].getArrayOfReadPointers(), stageCounts[(size_t) i - 1],
                                           stageBuffers[i].getArrayOfWritePointers(), stageCounts[(size_t) i]);
    stages[(size_t) n - 1]->processStereo (stageBuffers[n - 2].getArrayOfReadPointers(), stageCounts[(size_t) n - 2],
                                           out, numOut);
}

//==============================================================================
EngineResampler::EngineResampler (int hostRate, KSInstrument& e)
    : chain (clampHostRate (hostRate)), engine (e)
{
    resampling = chain.hostRate != chain.engineRate;

    if (! resampling)
    {
        engine.setSampleRate ((float) chain.hostRate);
        engine.eventOffsetScale = 1.0f;
        return;
    }

    // A chunk never needs more than its share at the rate ratio, plus the
    // converter's carry.
    const int64_t ratioFrames = ((int64_t) chunkSize * chain.engineRate + chain.hostRate - 1) / chain.hostRate + 8;
    // At 8000 the engine makes six frames per host sample, so the ratio decides the size; at 96000
    // it makes half a frame and the fixed worst case is larger.
    for (auto& b : renderBuffers)
        b.assign ((size_t) std::max<int64_t> (worstCaseEngineFrames, ratioFrames), 0.0f);

    engine.setSampleRate ((float) chain.engineRate);
    engine.eventOffsetScale = (float) chain.engineRate / (float) chain.hostRate;
}

int EngineResampler::engineSamplesFor (int numHostSamples) const
{
    if (! resampling)
        return numHostSamples;

    // Stage state only moves in render; walk whole chunks the way render does
    // from the current state (exact for a block that fits in one chunk).
    return chain.requiredInput (numHostSamples);
}

void EngineResampler::render (juce::AudioBuffer<float>& hostBuffer)
{
    const int numChannels = hostBuffer.getNumChannels();
    const int numSamples = hostBuffer.getNumSamples();

    engine.midiOutHostLast = numSamples - 1;

    if (! resampling)
    {
        engine.midiOutHostOffset = 0;
        engine.midiOutHostScale = 1.0;
        engine.render (hostBuffer.getArrayOfWritePointers(), numChannels, numSamples);
        return;
    }

    // Offsets arrive in host samples and are scaled once for the whole block, before the chunk
    // loop, as a second pass would shrink them again. Fractions are cut: at 96000, offsets 200 and
    // 201 both become 100.
    for (auto& e : engine.events)
        e.sampleOffset = (int32_t) ((float) e.sampleOffset * engine.eventOffsetScale);

    if (numChannels != 1 && numChannels != 2)
        return;

    int pos = 0, remaining = numSamples;
    while (remaining > 0)
    {
        const int n = std::min (chunkSize, remaining);
        // Asked anew for each chunk, because the last one may be shorter and the need can change
        // with what the stages carry over.
        const int need = chain.computeStageCounts (n);
        engine.midiOutHostOffset = pos;
        // Engine frame f of this chunk falls at host sample pos + f x n / need. A chunk that needs
        // no new input would divide by zero, so it takes 1.
        engine.midiOutHostScale = need > 0 ? (double) n / (double) need : 1.0;

        if (numChannels == 1)
        {
            float* render1[1] = { renderBuffers[0].data() };
            engine.render (render1, 1, need);
            chain.processMono (renderBuffers[0].data(), need, hostBuffer.getWritePointer (0, pos), n);
        }
        else
        {
            float* render2[2] = { renderBuffers[0].data(), renderBuffers[1].data() };
            engine.render (render2, 2, need);
            float* out[2] = { hostBuffer.getWritePointer (0, pos), hostBuffer.getWritePointer (1, pos) };
            chain.processStereo (render2, need, out, n);
        }

        pos += n;
        remaining -= n;
    }
}

// Moves the engine's clock past a block without rendering it. The clock counts engine frames, so
// the host length is converted first; the stages keep their state.
void EngineResampler::skip (int numHostSamples)
{
    const int n = engineSamplesFor (numHostSamples);
    if (auto* cm = engine.controlModule)
    {
        cm->rebaseSampleClock (n);
        cm->runningSampleCount += n;
    }
}
