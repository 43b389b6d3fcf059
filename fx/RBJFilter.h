#pragma once

#include <vector>

class StereoCascade;

// The filter interface shared by the voices, the amp stages, the EQ bands and
// the effects. Processing runs on the audio thread; designs belong to the
// owner, which must not redesign while the audio thread runs the filter.
class RBJFilter
{
public:
    virtual ~RBJFilter() = default;

    // In place over numChannels channels.
    virtual void process (int numSamples, float* const* channels) = 0;
    // One channel from in to out; in and out may be the same buffer.
    virtual void processChannel (int channel, const float* in, float* out, int numSamples) = 0;
    // In place with the first channel's state.
    virtual void processMono (int numSamples, float* data) = 0;
    // Magnitude in dB at each normalised angular frequency (2 pi f / fs).
    virtual void magnitudes (const std::vector<float>& angles, std::vector<float>& out) = 0;
    virtual float magnitudeDb (float angle) = 0;
    // Clears the processing state; the design stays.
    virtual void reset() = 0;
    // Turns a user Q into the Q the design uses.
    virtual float mapQ (float q) { return q; }
    // Adds this filter's second-order sections, in order, to a kernel that
    // runs several filters in one pass over both channels, with the result
    // process() would give; false, adding nothing, when the filter must run
    // on its own.
    virtual bool lendStages (StereoCascade&) noexcept { return false; }

    int numChannels = 2;
};
