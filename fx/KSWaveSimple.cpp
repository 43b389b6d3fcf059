/*
 * Meter levels gather in running trackers, are converted to dB and cross to the reader through a
 * small ring. The two atomic indices are what both sides share: the writer stores a value and then
 * moves writeIndex, the reader copies it and then moves readIndex. A push that succeeds restarts
 * its tracker, while one that finds the ring full leaves it gathering.
 */
#include "fx/KSWaveSimple.h"

#include <cmath>

void KSPeriodCounter::boundariesInBlock (int n, std::vector<int>& out)
{
    out.clear();
    // count is the number of samples since the last due one. With period 4, count 0 and n 10,
    // indices 3 and 7 are due and count becomes 2, so the next block starts at index 1.
    int p = period - count - 1;
    int last = -1;
    while (p < n)
    {
        // Beyond the reserved room an index is dropped, but last still advances, so the phase
        // stays right.
        if (out.size() < out.capacity())
            out.push_back (p);
        last = p;
        p += period;
    }
    count = last >= 0 ? n - 1 - last : count + n;
}

float ksLevelDb (float x) noexcept
{
    // The negated test sends NaN to the floor too.
    if (! (x > 0.0f))
        return -100.0f;
    const float db = 20.0f * std::log10 (x);
    return db < -100.0f ? -100.0f : db;
}

namespace
{
    float floorGainOf (float floorDb) { return floorDb <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * floorDb); }
}

//==============================================================================
KSWaveSimple::KSWaveSimple (float perSecond, float empty, double rate)
    : sampleRate ((float) rate), emptyValue (empty), valuesPerSecond (perSecond), values ((size_t) capacity, empty)
{
    periodCounter.period = (int) (sampleRate / valuesPerSecond);
    // A period of 0 would keep boundariesInBlock looping forever.
    if (periodCounter.period < 1)
        periodCounter.period = 1;
}

int KSWaveSimple::readyCount() const noexcept
{
    const int ready = writeIndex.load() - readIndex.load();
    return ready < 0 ? ready + capacity : ready;
}

bool KSWaveSimple::hasFreeSlot() const noexcept
{
    const int r = readIndex.load(), w = writeIndex.load();
    // Equal indices mean empty, so one slot stays unused: r 0 and w 3 give free 1, which counts as
    // full.
    const int free = r - w + (w >= r ? capacity : 0);
    return free - 1 >= 1;
}

bool KSWaveSimple::pushValue (float v) noexcept
{
    if (! hasFreeSlot())
        return false;
    values[(size_t) writeIndex.load()] = v;
    publish();
    return true;
}

float KSWaveSimple::popLevel() noexcept
{
    if (readyCount() < 1)
        return emptyValue;
    const int r = readIndex.load();
    const float v = values[(size_t) r];
    readIndex.exchange ((r + 1) % capacity);
    return v;
}

//==============================================================================
KSWaveHistory::KSWaveHistory (float perSecond, float floor, double rate)
    : KSWaveSimple (perSecond, floor, rate), floorDb (floor), floorGain (floorGainOf (floor)), peak (floorGain)
{
}

void KSWaveHistory::pushLevelAndPeak() noexcept
{
    if (pushValue (ksLevelDb (peak)))
        peak = floorGain;
}

//==============================================================================
KSGRHistory::KSGRHistory (float perSecond, double rate) : KSWaveSimple (perSecond, 1.0f, rate) {}

void KSGRHistory::pushLevel() noexcept
{
    // minGain never rises above 1 between pushes, so levels stay at or below 0 dB and the
    // emptyValue of 1 remains distinct.
    if (pushValue (ksLevelDb (minGain)))
        minGain = 1.0f;
}

//==============================================================================
KSWaveSend::KSWaveSend (float perSecond, float floor, double rate)
    : KSWaveSimple (perSecond, floor, rate), floorDb (floor), floorGain (floorGainOf (floor)), peak (floorGain),
      pairs ((size_t) capacity, { floor, floor })
{
}

void KSWaveSend::pushLevelPair() noexcept
{
    if (! hasFreeSlot())
        return;
    // Pairs have their own storage but use the base class's indices.
    pairs[(size_t) writeIndex.load()] = { ksLevelDb (peak), ksLevelDb (companion) };
    publish();
    peak = floorGain;
    companion = 1.0f;
}

void KSWaveSend::popLevelPair (float out[2]) noexcept
{
    if (readyCount() < 1)
    {
        out[0] = out[1] = floorDb;
        return;
    }
    const int r = readIndex.load();
    out[0] = pairs[(size_t) r].first;
    out[1] = pairs[(size_t) r].second;
    readIndex.exchange ((r + 1) % capacity);
}
