#pragma once

// A small LV2 host for timing peers in our benchmarks: loads a plug-in by URI
// through lilv, gives it the URID map and a worker (a thread of its own that
// runs what the plug-in schedules and hands the answers back before the next
// block), connects every port (controls at their defaults, empty atom
// sequences, stereo audio) and runs it on blocks of the caller's.
#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

class Lv2PeerHost
{
public:
    // Null when the plug-in is not installed or does not instantiate; `why`
    // then says which.
    static std::unique_ptr<Lv2PeerHost> load (const std::string& uri, double sampleRate, int maxBlock, std::string& why);
    // As load, but a plug-in with a single audio input and output loads too
    // (audioChannels() is then 1 and run uses the left pair only); a stereo
    // pair of such a plug-in is two instances.
    static std::unique_ptr<Lv2PeerHost> loadMonoOrStereo (const std::string& uri, double sampleRate, int maxBlock,
                                                          std::string& why);
    ~Lv2PeerHost();

    // 1 or 2: the audio pairs run connects.
    int audioChannels() const;

    // By port symbol; false when there is no such control input.
    bool setControl (const std::string& symbol, float value);

    // Runs one block from the input pair into the output pair (the plug-in's
    // first two audio inputs and outputs), then hands over the worker's answers.
    void run (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples);

    // Runs blocks until the worker has nothing left to do (after controls that
    // make the plug-in load something).
    void settle (int numSamples);

private:
    static std::unique_ptr<Lv2PeerHost> loadWith (const std::string& uri, double sampleRate, int maxBlock,
                                                  std::string& why, int fewestChannels);
    struct Impl;
    explicit Lv2PeerHost (std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};
