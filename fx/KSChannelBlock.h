#pragma once

// A block of channel pointers with a start sample and a sample count.
struct KSChannelBlock
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int startSample = 0;
    int numSamples = 0;
};
