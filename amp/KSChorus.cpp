/*
 * Adds a chorus to a block in place. Each left or mono sample feeds two delay lines whose read
 * points are swung by two sine modulators, and half of each line's output is added back. For each
 * sample the modulators step first, then setDelay places the read points, then the lines write and
 * read. Delays count in samples, so a new sample rate changes only the modulators' steps.
 */
#include "amp/KSChorus.h"

#include <algorithm>
#include <cmath>

namespace KSChorusDetail
{
    // One shared read-only table, with the wrap-around entry at the end.
    const std::array<double, KSChorus::sineTableSize + 1>& sineTable()
    {
        static const auto table = [] {
            std::array<double, KSChorus::sineTableSize + 1> t {};
            for (size_t i = 0; i < t.size(); ++i)
                t[i] = std::sin (2.0 * 3.14159265358979323846 * (double) i / KSChorus::sineTableSize);
            return t;
        }();
        return table;
    }

    const size_t lineLength = (size_t) (KSChorus::baseDelaySamples * 1.414) + 2;
}

void KSChorus::DelayLine::setDelay (double delay) noexcept
{
    const double size = (double) inputs.size();
    delay = std::clamp (delay, 0.0, size - 1.0);
    double outPointer = (double) inPoint - delay;
    while (outPointer < 0.0)
        outPointer += size;
    outPoint = (size_t) outPointer;
    // Adding size to a tiny negative position can round up to size itself.
    if (outPoint == inputs.size())
        outPoint = 0;
    alpha = outPointer - std::floor (outPointer);
    omAlpha = 1.0 - alpha;
}

double KSChorus::DelayLine::tick (double x) noexcept
{
    // Written before the read, so a delay of zero returns x itself.
    inputs[inPoint] = x;
    if (++inPoint == inputs.size())
        inPoint = 0;
    const size_t next = outPoint + 1 < inputs.size() ? outPoint + 1 : 0;
    // With inPoint 10 and a delay of 2.25 the read position is 7.75: a quarter of cell 7 plus
    // three quarters of cell 8.
    const double y = inputs[outPoint] * omAlpha + inputs[next] * alpha;
    if (++outPoint == inputs.size())
        outPoint = 0;
    return y;
}

double KSChorus::Modulator::tick() noexcept
{
    const auto& table = KSChorusDetail::sineTable();
    while (time < 0.0)
        time += sineTableSize;
    while (time >= sineTableSize)
        time -= sineTableSize;
    // The wrapping above keeps i at 2047 or less, so i + 1 reaches at most the wrap-around entry.
    const auto i = (size_t) time;
    const double a = time - (double) i;
    const double y = table[i] + a * (table[i + 1] - table[i]);
    time += rate;
    return y;
}

KSChorus::KSChorus()
{
    // Builds the shared table now, so the first tick does not have to.
    KSChorusDetail::sineTable();
    for (auto& line : lines)
    {
        line.inputs.assign (KSChorusDetail::lineLength, 0.0);
        line.setDelay (baseDelaySamples);
    }
    setModulatorRates();
}

void KSChorus::setModFrequency (float hz)
{
    modFrequency = hz;
    setModulatorRates();
}

void KSChorus::setModulatorRates() noexcept
{
    const double rate = sampleRate > 0.0f ? (double) sampleRate : 44100.0;
    // At 0.1 Hz and 44100 this is about 0.00464 steps per sample, one cycle in ten seconds.
    modulators[0].rate = (double) modFrequency * sineTableSize / rate;
    modulators[1].rate = (double) modFrequency * secondModulatorRatio * sineTableSize / rate;
}

std::array<double, 2> KSChorus::tick (double x) noexcept
{
    lines[0].setDelay (baseDelaySamples * 0.707 * (1.0 + modDepth * modulators[0].tick()));
    lines[1].setDelay (baseDelaySamples * 0.5 * (1.0 - modDepth * modulators[1].tick()));
    return { effectMix * (lines[0].tick (x) - x) + x, effectMix * (lines[1].tick (x) - x) + x };
}

void KSChorus::processStereo (int numSamples, AudioBlockPair& block)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = tick ((double) block.left[i]);
        block.left[i] += (float) (0.5 * y[0]);
        block.right[i] += (float) (0.5 * y[1]);
    }
}

void KSChorus::processMono (int numSamples, float* samples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] += (float) (0.5 * tick ((double) samples[i])[0]);
}

void KSChorus::setSampleRate (float rate)
{
    if (rate <= 0.0f || rate == sampleRate)
        return;
    sampleRate = rate;
    setModulatorRates();
}

void KSChorus::reset()
{
    for (auto& line : lines)
        std::fill (line.inputs.begin(), line.inputs.end(), 0.0);
}
