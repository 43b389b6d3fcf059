#pragma once

#include "fx/KSChannelBlock.h"

#include <vector>

// Gain ramps of a fixed duration from tables built at construction and on
// rate changes. A fade is one-shot: the owner sets position = 0 and feeds
// blocks until position is -1 again; every process call needs a running fade.
// Tables are rebuilt by setSampleRate, so it must not run while the audio
// thread processes the fade.
class KSFade
{
public:
    enum Curve
    {
        linear = 0,
        exponential = 1
    };

    KSFade (float seconds, int curve);
    virtual ~KSFade() = default;

    // Re-rates the fade and rebuilds its tables. A running fade keeps its
    // place in proportion, so it still ends at its target. Throws
    // std::range_error("crossFade, the time is too small!") when the fade
    // would be shorter than 2 samples, changing nothing.
    virtual void setSampleRate (float rate);

    // The same for owners that prepare: false (and nothing changed) instead of the exception.
    bool prepareSampleRate (float rate) noexcept;

    bool isRunning() const noexcept { return position >= 0; }
    void start() noexcept { position = 0; }

    int position = -1;
    int length = 0;
    float seconds = 0.0f;
    float sampleRate = 44100.0f;
    int curve = linear;

protected:
    virtual void buildTables() = 0;

    // Samples of the fade left for a block of n, never outside 0..n.
    int runLength (int n) const noexcept;
    void advance (int c) noexcept;

    static void fillFadeIn (std::vector<float>& table, int length, int curve);
    static void fillFadeOut (std::vector<float>& table, int length, int curve);
};

// Mixes an incoming signal into an outgoing one.
class KSCrossFade : public KSFade
{
public:
    KSCrossFade (float seconds, int curve);

    // Outgoing receives the mix; samples after the fade are copies of incoming.
    void processMono (int n, float* incoming, float* outgoing);
    void processStereo (int n, float* const* incoming, float* const* outgoing);
    // First two channels from sample offset of the incoming block's range.
    void processBuffers (const KSChannelBlock& incoming, const KSChannelBlock& outgoing, int offset);

    std::vector<float> fadeIn, fadeOut;

protected:
    void buildTables() override;
};

// Exponential fade-out; the block in which it ends is silent after its last sample.
class KSFadeOut : public KSFade
{
public:
    explicit KSFadeOut (float seconds);
    void process (const KSChannelBlock& block);

    std::vector<float> fadeOut;

protected:
    void buildTables() override;
};

// Linear fade-in; the block in which it ends is unchanged after its last sample.
class KSFadeIn : public KSFade
{
public:
    explicit KSFadeIn (float seconds);
    void process (const KSChannelBlock& block);

    std::vector<float> fadeIn;

protected:
    void buildTables() override;
};
