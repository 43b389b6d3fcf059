/*
 * Delays audio by swapping each sample with the one stored a full length earlier. Setters write
 * the requested length and raise resizePending; update() then turns the request into activeLength,
 * the length processing wraps at. Until that happens process() leaves the audio untouched.
 */
#include "fx/CircularBuffer.h"

#include <algorithm>

CircularBuffer::CircularBuffer (float seconds, float rate) : sampleRate (rate), lengthSeconds (seconds), length ((int) (seconds * rate))
{
    // Takes effect at once, without update(). The product is truncated: 0.5 s at 44100 gives 22050
    // samples.
    activeLength = length.load();
}

int CircularBuffer::setLengthSeconds (float seconds)
{
    lengthSeconds = seconds;
    lengthChanged = true;
    int n = (int) (seconds * sampleRate.load());
    if (n <= 0)
        n = 1;
    length = n;
    // Raised after the length is stored, so an audio thread that sees the flag also finds the new
    // length.
    resizePending.exchange (true);
    return n;
}

void CircularBuffer::setLengthSamples (int samples)
{
    lengthChanged = true;
    length = samples;
    // Kept in step so a later rate change preserves the time: 22050 samples at 44100 is 0.5 s,
    // which becomes 24000 at 48000.
    lengthSeconds = (float) samples / sampleRate.load();
    resizePending.exchange (true);
}

int CircularBuffer::setSampleRate (float rate)
{
    sampleRate = rate;
    int n = (int) (rate * lengthSeconds.load());
    if (n < 1)
        n = 1;
    length = n;
    resizePending.exchange (true);
    return n;
}

void CircularBuffer::clear() { position = 0; }

void CircularBuffer::update()
{
    if (resizePending.load())
        applyResize();
    lengthChanged = false;
}

void CircularBuffer::applyLength (int capacity) noexcept
{
    position = 0;
    const int n = length.load();
    // With 44100 samples reserved, a request for 48000 runs at 44100 while getLength() still
    // reports 48000. The stored samples are not cleared, so old audio can play out after a resize.
    activeLength = std::min (n, capacity);
    resizePending.exchange (false);
}

//==============================================================================
CircularBufferMono::CircularBufferMono (float seconds, float rate) : CircularBuffer (seconds, rate)
{
    if (activeLength > 0)
        storage.assign ((size_t) activeLength, 0.0f);
}

void CircularBufferMono::clear()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    position = 0;
}

void CircularBufferMono::applyResize() { applyLength ((int) storage.size()); }

void CircularBufferMono::reserve (int samples)
{
    if (samples > (int) storage.size())
        storage.resize ((size_t) samples, 0.0f);
}

// Needs an activeLength above 0 within the storage; process() checks for a length, a direct caller
// must. With a length of 3 and cleared storage, 1 2 3 4 comes out as 0 0 0 1.
void CircularBufferMono::processSample (float& sample) noexcept
{
    float& slot = storage[(size_t) position];
    const float y = slot;
    slot = sample;
    sample = y;
    if (++position >= activeLength)
        position = 0;
}

void CircularBufferMono::process (int numSamples, float* samples) noexcept
{
    if (lengthChanged.load() || ! canProcess())
        return;
    for (int i = 0; i < numSamples; ++i)
        processSample (samples[i]);
}

//==============================================================================
CircularBufferStereo::CircularBufferStereo (float seconds, float rate) : CircularBuffer (seconds, rate)
{
    if (activeLength > 0)
    {
        storage.assign ((size_t) activeLength, 0.0f);
        storageRight.assign ((size_t) activeLength, 0.0f);
    }
}

void CircularBufferStereo::clear()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    std::fill (storageRight.begin(), storageRight.end(), 0.0f);
    position = 0;
}

// The left storage speaks for both, since construction and reserve() size the two alike.
void CircularBufferStereo::applyResize() { applyLength ((int) storage.size()); }

void CircularBufferStereo::reserve (int samples)
{
    if (samples > (int) storage.size())
    {
        storage.resize ((size_t) samples, 0.0f);
        storageRight.resize ((size_t) samples, 0.0f);
    }
}

void CircularBufferStereo::process (int numSamples, float* left, float* right) noexcept
{
    if (! canProcess())
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        std::swap (storage[(size_t) position], left[i]);
        std::swap (storageRight[(size_t) position], right[i]);
        if (++position >= activeLength)
            position = 0;
    }
}
