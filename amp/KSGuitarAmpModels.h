#pragma once

#include "amp/AmpProcessor.h"

#include <algorithm>
#include <array>

// What the amp module drives every amp model through, besides processing:
// its parameters by the model's own setter codes, the knob and switch
// stages bound to parameter rows, and the bright switch of the models that
// have one. The module calls these on the audio thread at a chunk boundary.
class KSGuitarAmpModel : public AmpProcessor
{
public:
    static constexpr int maxParameterCodes = 32;

    explicit KSGuitarAmpModel (const char* modelName) : name (modelName) {}

    virtual void setParameter (int code, float value) = 0;
    virtual void setStageValue (int parameterIndex, float value) = 0;
    virtual void setBright (bool on) = 0;

    const char* getName() const noexcept { return name; }
    // Blocks processed so far (audio side).
    int getProcessCount() const noexcept { return processed; }
    // Resets so far (audio side, or while no block runs).
    int getResetCount() const noexcept { return resets; }

    // Tests: a gain other than 1 scales what the model gives out, so a test
    // sees which model the signal went through (0 silences it).
    void setMark (float gain) noexcept { mark = gain; }

    // Counts the block and runs the model's stages in chunks of at most maxBlock.
    void processStereo (int numSamples, AudioBlockPair& block) override
    {
        ++processed;
        for (int start = 0; start < numSamples; start += maxBlock)
        {
            auto chunk = block.advancedBy (start);
            AmpProcessor::processStereo (std::min (maxBlock, numSamples - start), chunk);
        }
        if (mark != 1.0f)
            for (int i = 0; i < numSamples; ++i)
            {
                block.left[i] *= mark;
                block.right[i] *= mark;
            }
    }

    void processMono (int numSamples, float* samples) override
    {
        ++processed;
        for (int start = 0; start < numSamples; start += maxBlock)
            AmpProcessor::processMono (std::min (maxBlock, numSamples - start), samples + start);
        if (mark != 1.0f)
            for (int i = 0; i < numSamples; ++i)
                samples[i] *= mark;
    }

    void reset() override
    {
        ++resets;
        AmpProcessor::reset();
    }

protected:
    int processed = 0;
    int resets = 0;

private:
    const char* name;
    float mark = 1.0f;
};

// Stands in for a model until its circuits are built: passes audio
// unchanged and keeps what it was given.
class KSGuitarAmpStandIn : public KSGuitarAmpModel
{
public:
    using KSGuitarAmpModel::KSGuitarAmpModel;

    void setParameter (int code, float value) override;
    void setStageValue (int parameterIndex, float value) override;
    void setBright (bool on) override { bright = on; }

    // Audio side: what arrived (read while no block runs, or on the audio thread).
    float getParameter (int code) const noexcept;
    int getLastCode() const noexcept { return lastCode; }
    int getLastStage() const noexcept { return lastStage; }
    float getLastStageValue() const noexcept { return lastStageValue; }
    bool isBright() const noexcept { return bright; }

private:
    std::array<float, maxParameterCodes> parameters {};
    int lastCode = -1;
    int lastStage = -1;
    float lastStageValue = 0.0f;
    bool bright = false;
};
