#pragma once

// A composable in-place processing stage of the amp rack.
struct AudioBlockPair
{
    float* left = nullptr;
    float* right = nullptr;
};

class AmpProcessor
{
public:
    virtual ~AmpProcessor() = default;
    virtual void processStereo (int numSamples, AudioBlockPair* block) = 0;
    virtual void processMono (int numSamples, float* channel) = 0;
    virtual void setSampleRate (float rate) = 0;
    virtual void reset() = 0;
};
