#pragma once

#include <atomic>
#include <utility>
#include <vector>

// Tells the audio thread at which samples of a block a meter value is due.
struct KSPeriodCounter
{
    // Clears out and lists the due indices of a block of n samples. The
    // caller reserves room for n / period + 1 entries, so this never allocates.
    void boundariesInBlock (int n, std::vector<int>& out);

    int count = 0;
    int period = 1;
};

// 20 log10 x in single precision, floored at -100; -100 for x <= 0.
float ksLevelDb (float x) noexcept;

// The only road by which meter values travel from the audio thread to an
// editor: a four-slot single-writer single-reader ring (so at most three
// values wait), the writer never waits and drops a value when the ring is
// full, the reader gets emptyValue when nothing is pending. Trackers, pushes
// and the period counter belong to the audio thread; pops to the editor.
class KSWaveSimple
{
public:
    // [message]
    KSWaveSimple (float valuesPerSecond, float emptyValue, double sampleRate);
    // [message]
    virtual ~KSWaveSimple() = default;

    // [any]
    virtual int readyCount() const noexcept;

    // [message] Reader side.
    float popLevel() noexcept;
    // [message] Reader side: drops every pending value.
    void discardPending() noexcept { readIndex.exchange (writeIndex.load()); }

    // [audio] Writer side: true when a value may be written now.
    bool hasFreeSlot() const noexcept;

    KSPeriodCounter periodCounter;
    float sampleRate;
    float emptyValue;
    float valuesPerSecond;
    static constexpr int capacity = 4;

protected:
    void publish() noexcept { writeIndex.exchange ((writeIndex.load() + 1) % capacity); }
    bool pushValue (float v) noexcept;

    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::vector<float> values;
};

// Pushes the running peak in dB.
class KSWaveHistory : public KSWaveSimple
{
public:
    // [message]
    KSWaveHistory (float valuesPerSecond, float floorDb, double sampleRate);

    // [audio]
    void updatePeak (float x) noexcept
    {
        if (x > peak)
            peak = x;
    }
    // [audio] When the ring is full nothing is pushed and the peak keeps accumulating.
    void pushLevelAndPeak() noexcept;

    float floorDb, floorGain, peak;
};

// Pushes the running minimum gain in dB.
class KSGRHistory : public KSWaveSimple
{
public:
    // [message]
    KSGRHistory (float valuesPerSecond, double sampleRate);

    // [audio]
    void updateMinGain (float x) noexcept
    {
        if (x < minGain)
            minGain = x;
    }
    // [audio]
    void pushLevel() noexcept;

    float minGain = 1.0f;
};

// Pushes (peak in dB, companion in dB): the echo stores the send gain of its loudest sample.
class KSWaveSend : public KSWaveSimple
{
public:
    // [message]
    KSWaveSend (float valuesPerSecond, float floorDb, double sampleRate);

    // [audio]
    void updatePeak (float x, float value) noexcept
    {
        if (x > peak)
        {
            peak = x;
            companion = value;
        }
    }
    // [audio]
    void pushLevelPair() noexcept;
    // [message] Reader side; floorDb twice when nothing is pending.
    void popLevelPair (float out[2]) noexcept;

    float floorDb, floorGain, peak, companion = 1.0f;

private:
    std::vector<std::pair<float, float>> pairs;
};
