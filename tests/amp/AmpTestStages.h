#pragma once

#include "amp/AmpProcessor.h"

#include <string>
#include <vector>

// Small stages for the framework tests: each records what reached it and
// leaves a mark on the signal.
namespace AmpTestStages
{
    // Shared record of calls, in the order they happened.
    struct Log
    {
        std::vector<std::string> calls;
    };

    // Multiplies by a gain, or overwrites every sample with a constant when
    // `overwrite` is set (then the output names the stage that made it).
    class Marker : public AmpProcessor
    {
    public:
        Marker (std::string stageName, float markValue, bool overwriteSamples, Log* callLog = nullptr)
            : name (std::move (stageName)), mark (markValue), overwrite (overwriteSamples), log (callLog)
        {
        }

        void processStereo (int n, AudioBlockPair& block) override
        {
            ++processCalls;
            chunkSizes.push_back (n);
            for (int i = 0; i < n; ++i)
            {
                block.left[i] = overwrite ? mark : block.left[i] * mark;
                block.right[i] = overwrite ? -mark : block.right[i] * mark;
            }
        }

        void processMono (int n, float* samples) override
        {
            ++processCalls;
            for (int i = 0; i < n; ++i)
                samples[i] = overwrite ? mark : samples[i] * mark;
        }

        void setSampleRate (float rate) override
        {
            if (log != nullptr)
                log->calls.push_back (name + " rate " + std::to_string ((int) rate));
            AmpProcessor::setSampleRate (rate);
        }

        void reset() override
        {
            ++resets;
            resetAtBlock.push_back (currentBlock != nullptr ? *currentBlock : -1);
            if (log != nullptr)
                log->calls.push_back (name + " reset");
        }

        std::string name;
        float mark;
        bool overwrite;
        Log* log;
        int processCalls = 0;
        int resets = 0;
        std::vector<int> chunkSizes;
        // The test's block counter, read when a reset arrives.
        const int* currentBlock = nullptr;
        std::vector<int> resetAtBlock;
    };
}
