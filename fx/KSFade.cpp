/*
 * Plays gain ramps of a fixed duration over audio blocks of arbitrary size. The base fade turns
 * seconds into a length in samples and keeps a position into precomputed gain tables, where a
 * negative position means no fade is running. Each process call asks runLength how much of the
 * block the fade still covers, applies the gains, advances the position, then treats the remaining
 * samples as lying past the end. The derived fades differ in their tables and in that remainder: a
 * crossfade passes the incoming signal, a fade-out gives silence, and a fade-in leaves the signal
 * alone.
 */
#include "fx/KSFade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <stdexcept>

namespace
{
    int lengthFor (float seconds, float rate) noexcept { return (int) (seconds * rate); }

    [[noreturn]] void throwTooShort() { throw std::range_error ("crossFade, the time is too small!"); }
}

// Sets only the length; each derived constructor fills its own tables afterwards.
KSFade::KSFade (float s, int c) : seconds (s), curve (c)
{
    length = lengthFor (seconds, sampleRate);
    // The table steps divide by length - 1, so a fade needs at least two samples.
    if (length < 2)
        throwTooShort();
}

void KSFade::setSampleRate (float rate)
{
    if (rate != sampleRate)
    {
        // Checked before any member changes, so a throw leaves the old rate, length and tables in
        // force.
        const int newLength = lengthFor (seconds, rate);
        if (newLength < 2)
            throwTooShort();

        // A fade in progress keeps its place in proportion: left at its old
        // index it could lie past the new end.
        if (position >= 0)
            position = (int) ((long long) position * newLength / length);
        sampleRate = rate;
        // Overwritten only after the position is rescaled, which divides by the old length: sample
        // 2205 of 4410 becomes 2400 of 4800.
        length = newLength;
        if (position >= length)
            position = -1;
    }
    buildTables();
}

bool KSFade::prepareSampleRate (float rate) noexcept
{
    try
    {
        setSampleRate (rate);
        return true;
    }
    catch (const std::range_error&)
    {
        return false;
    }
}

// Returns how many of the next n samples the fade still covers, 0 when idle. With length 4410 and
// position 4000, a block of 512 gets 410.
int KSFade::runLength (int n) const noexcept
{
    if (position < 0 || n <= 0)
        return 0;
    const int left = length - position;
    return left < 0 ? 0 : (left > n ? n : left);
}

// Reaching the end sets the position to -1, which makes runLength return 0 from then on.
void KSFade::advance (int c) noexcept
{
    position += c;
    if (position >= length)
        position = -1;
}

void KSFade::fillFadeIn (std::vector<float>& table, int n, int curve)
{
    table.assign ((size_t) n, 0.0f);
    if (curve == linear)
    {
        const float s = (float) (1.0 / (n - 1));
        for (int i = 0; i < n; ++i)
            table[(size_t) i] = (float) i * s;
    }
    else
    {
        // Equal steps in dB from -180 to 0: five points give -180, -135, -90, -45 and 0.
        const float step = 180.0f / (float) (n - 1);
        float db = -180.0f;
        for (int i = 0; i < n; ++i)
        {
            table[(size_t) i] = std::pow (10.0f, 0.05f * db);
            db += step;
        }
    }
}

void KSFade::fillFadeOut (std::vector<float>& table, int n, int curve)
{
    table.assign ((size_t) n, 0.0f);
    if (curve == linear)
    {
        const float s = (float) (1.0 / (n - 1));
        // Written from the end backwards, mirroring the linear fade-in, so both gains at one index
        // add up to one.
        for (int i = 0; i < n; ++i)
            table[(size_t) (n - 1 - i)] = (float) i * s;
    }
    else
    {
        const float step = 180.0f / (float) (n - 1);
        float db = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            table[(size_t) i] = std::pow (10.0f, 0.05f * db);
            db -= step;
        }
    }
}

//==============================================================================
KSCrossFade::KSCrossFade (float s, int c) : KSFade (s, c) { buildTables(); }

void KSCrossFade::buildTables()
{
    fillFadeIn (fadeIn, length, curve);
    fillFadeOut (fadeOut, length, curve);
}

// The result lands in outgoing; incoming is scratch too, since its faded part is scaled in place.
void KSCrossFade::processMono (int n, float* incoming, float* outgoing)
{
    if (n <= 0)
        return;
    const int c = runLength (n);
    if (c > 0)
    {
        juce::FloatVectorOperations::multiply (incoming, fadeIn.data() + position, c);
        juce::FloatVectorOperations::multiply (outgoing, fadeOut.data() + position, c);
        juce::FloatVectorOperations::add (outgoing, incoming, c);
        advance (c);
    }
    // Past the fade, or with none running, the result is incoming alone.
    if (n > c)
        juce::FloatVectorOperations::copy (outgoing + c, incoming + c, n - c);
}

void KSCrossFade::processStereo (int n, float* const* incoming, float* const* outgoing)
{
    if (n <= 0)
        return;
    const int c = runLength (n);
    if (c > 0)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::multiply (incoming[ch], fadeIn.data() + position, c);
            juce::FloatVectorOperations::multiply (outgoing[ch], fadeOut.data() + position, c);
            juce::FloatVectorOperations::add (outgoing[ch], incoming[ch], c);
        }
        // Advanced once, after both channels have read the same stretch of the tables.
        advance (c);
    }
    if (n > c)
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (outgoing[ch] + c, incoming[ch] + c, n - c);
}

// Mixes from offset onwards and leaves incoming unchanged. The count comes from incoming, so
// outgoing must hold at least as many samples.
void KSCrossFade::processBuffers (const KSChannelBlock& incoming, const KSChannelBlock& outgoing, int offset)
{
    const int count = incoming.numSamples - offset;
    if (count <= 0 || incoming.numChannels < 2 || outgoing.numChannels < 2)
        return;

    float* in[2] = { incoming.channels[0] + incoming.startSample + offset, incoming.channels[1] + incoming.startSample + offset };
    float* out[2] = { outgoing.channels[0] + outgoing.startSample + offset, outgoing.channels[1] + outgoing.startSample + offset };

    const int c = runLength (count);
    for (int i = 0; i < c; ++i)
    {
        const float fi = fadeIn[(size_t) (position + i)], fo = fadeOut[(size_t) (position + i)];
        out[0][i] = fi * in[0][i] + fo * out[0][i];
        out[1][i] = fi * in[1][i] + fo * out[1][i];
    }
    if (c > 0)
        advance (c);
    for (int ch = 0; ch < 2; ++ch)
        if (count > c)
            juce::FloatVectorOperations::copy (out[ch] + c, in[ch] + c, count - c);
}

//==============================================================================
KSFadeOut::KSFadeOut (float s) : KSFade (s, exponential) { buildTables(); }

void KSFadeOut::buildTables() { fillFadeOut (fadeOut, length, curve); }

void KSFadeOut::process (const KSChannelBlock& block)
{
    const int n = block.numSamples;
    if (n <= 0 || block.numChannels < 1)
        return;
    const int channels = block.numChannels < 2 ? block.numChannels : 2;
    const int c = runLength (n);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* data = block.channels[ch] + block.startSample;
        if (c > 0)
            juce::FloatVectorOperations::multiply (data, fadeOut.data() + position, c);
        // An idle fade-out therefore clears the whole block.
        if (n > c)
            juce::FloatVectorOperations::clear (data + c, n - c);
    }
    if (c > 0)
        advance (c);
}

//==============================================================================
KSFadeIn::KSFadeIn (float s) : KSFade (s, linear) { buildTables(); }

void KSFadeIn::buildTables() { fillFadeIn (fadeIn, length, curve); }

void KSFadeIn::process (const KSChannelBlock& block)
{
    const int n = block.numSamples;
    if (n <= 0 || block.numChannels < 1)
        return;
    const int channels = block.numChannels < 2 ? block.numChannels : 2;
    const int c = runLength (n);
    // With no fade running the block stays at full level.
    if (c <= 0)
        return;
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply (block.channels[ch] + block.startSample, fadeIn.data() + position, c);
    advance (c);
}
