#pragma once

#include "amp/ResamplingStages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

class KSInstrument;

// The rate plan: which engine rate and which stages a host rate gets.
// Audio-thread safe after construction (nothing allocates).
class ResamplerChain
{
public:
    static constexpr int maxStages = 5;

    explicit ResamplerChain (int hostRate);

    int computeStageCounts (int numOut);
    int requiredInput (int numOut) const;
    void processMono (const float* in, int numIn, float* out, int numOut);
    void processStereo (const float* const* in, int numIn, float* const* out, int numOut);

    int getNumStages() const noexcept { return (int) stages.size(); }
    const SRC& getStage (int i) const { return *stages[(size_t) i]; }
    int getStageCount (int i) const noexcept { return stageCounts[(size_t) i]; }

    // Frames per channel each stage buffer holds: the worst case of a full chunk.
    static constexpr int stageBufferFrames = 4096;

    int engineRate = 44100;
    int hostRate = 44100;

private:
    std::vector<std::unique_ptr<SRC>> stages;
    juce::AudioBuffer<float> stageBuffers[maxStages];
    std::array<int, maxStages> stageCounts {};
};

// Sits between the block road and the engine: the engine always runs at
// 44100 or 48000 Hz and its output is converted to the host rate in chunks
// of 1024 host frames. Built on the host's prepare thread; render and skip
// run on the audio thread.
class EngineResampler
{
public:
    static constexpr int chunkSize = 1024;

    EngineResampler (int hostRate, KSInstrument& engine);

    void render (juce::AudioBuffer<float>& hostBuffer);
    void skip (int numHostSamples);

    // Engine frames needed for numHostSamples from the current stage state.
    int engineSamplesFor (int numHostSamples) const;

    bool isResampling() const noexcept { return resampling; }
    int getEngineRate() const noexcept { return chain.engineRate; }
    int getHostRate() const noexcept { return chain.hostRate; }
    const ResamplerChain& getChain() const noexcept { return chain; }

    // Rates no host offers (below 8 kHz, above 768 kHz) are kept within those;
    // every rate in between plays at its own pitch.
    static int clampHostRate (int rate) noexcept;

private:
    ResamplerChain chain;
    KSInstrument& engine;
    bool resampling = false;
    std::vector<float> renderBuffers[2];
};
