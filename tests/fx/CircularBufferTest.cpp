/*
 * Checks a mono and a stereo delay line that process audio in place. A length is asked for in
 * samples, seconds or through a new rate, and the request stays pending until update() takes it
 * over. Until then process() hands the audio back untouched. Storage comes from the constructor or
 * reserve(), so the tests that change lengths reserve first, then set, update and process.
 */
#include "fx/CircularBuffer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

TEST (CircularBuffer, DelaysByItsLength)
{
    CircularBufferMono d (0.0f, 44100.0f);
    d.reserve (8);
    d.setLengthSamples (3);
    d.update();
    std::vector<float> x { 1, 2, 3, 4, 5 };
    d.process (5, x.data());
    EXPECT_EQ (x, (std::vector<float> { 0, 0, 0, 1, 2 }));

    CircularBufferMono fresh (0.001f, 44100.0f);
    // 0.001 s at 44100 Hz is 44.1 samples, cut to 44; a buffer built with a length needs neither
    // reserve() nor update() to report it.
    EXPECT_EQ (fresh.getCapacity(), 44);
    EXPECT_EQ (fresh.getLength(), 44);
}

TEST (CircularBuffer, LengthsFromSecondsAndRate)
{
    CircularBufferMono d (0.0f, 44100.0f);
    EXPECT_EQ (d.setLengthSeconds (0.0001f), 4);
    // A zero time asked for later gives one sample, while a buffer constructed with zero seconds,
    // like the stereo one below, has length 0.
    EXPECT_EQ (d.setLengthSeconds (0.0f), 1);
    d.setLengthSeconds (0.001f);
    EXPECT_EQ (d.setSampleRate (48000.0f), 48);

    CircularBufferStereo s (0.0f, 44100.0f);
    EXPECT_EQ (s.getLength(), 0);
    EXPECT_EQ (s.getCapacity(), 0);
}

TEST (CircularBuffer, NewLengthWaitsForTheNextBlock)
{
    CircularBufferMono d (0.0f, 44100.0f);
    d.reserve (100);
    d.setLengthSamples (100);
    d.update();
    std::vector<float> x (50, 1.0f);
    d.process (50, x.data());
    EXPECT_EQ (x[0], 0.0f);

    d.setLengthSamples (10);
    std::vector<float> y { 7, 8, 9 };
    d.process (3, y.data());
    EXPECT_EQ (y, (std::vector<float> { 7, 8, 9 })) << "passes unchanged until update";

    d.update();
    EXPECT_EQ (d.getCapacity(), 100) << "storage never shrinks";
    std::vector<float> z (12, 0.0f);
    z[0] = 1.0f;
    d.process (12, z.data());
    EXPECT_EQ (z[10], 1.0f) << "restarted at position 0 with the shorter delay";
}

TEST (CircularBuffer, EmptyOrPendingBuffersLeaveAudioAlone)
{
    CircularBufferStereo s (0.0f, 44100.0f);
    std::vector<float> l { 1, 2, 3 }, r { 4, 5, 6 };
    s.process (3, l.data(), r.data());
    EXPECT_EQ (l, (std::vector<float> { 1, 2, 3 }));

    s.reserve (4);
    s.setLengthSamples (2);
    s.process (3, l.data(), r.data());
    EXPECT_EQ (r, (std::vector<float> { 4, 5, 6 })) << "a resize is pending";

    s.update();
    s.process (3, l.data(), r.data());
    EXPECT_EQ (l, (std::vector<float> { 0, 0, 1 }));
    EXPECT_EQ (r, (std::vector<float> { 0, 0, 4 }));

    // A length beyond the reserve is held at the reserve, never grown in the block.
    s.setLengthSamples (1000);
    s.update();
    EXPECT_EQ (s.getCapacity(), 4);
    std::vector<float> a (8, 0.0f), b (8, 0.0f);
    a[0] = 1.0f;
    s.process (8, a.data(), b.data());
    // The impulse returns after 4 samples, the reserved size, and not after the 1000 asked for.
    EXPECT_EQ (a[4], 1.0f);
}

TEST (CircularBuffer, LengthChangeOnTheAudioThreadAllocatesNothing)
{
    // The owner reserves the largest delay it can ask for (5 ms at 48 kHz).
    CircularBufferMono d (0.001f, 44100.0f);
    d.reserve (240);
    CircularBufferStereo s (0.0f, 44100.0f);
    s.reserve (240);

    // Starts at 1 so the check for 0 fails unless the audio-thread lambda ran to its end.
    size_t calls = 1;
    std::vector<float> block (512, 0.0f), left (512, 0.0f), right (512, 0.0f);
    runOnAudioThread ([&] {
        AllocationCounter counter;
        d.setSampleRate (48000.0f);
        // 0.005 s at 48000 Hz is 240 samples, exactly the reserve; the 44 samples from
        // construction would not hold it.
        d.setLengthSeconds (0.005f);
        s.setSampleRate (48000.0f);
        s.setLengthSeconds (0.005f);
        d.update();
        s.update();
        block[0] = 1.0f;
        d.process (512, block.data());
        s.process (512, left.data(), right.data());
        calls = counter.heapCalls();
    });
    EXPECT_EQ (calls, 0u);
    EXPECT_EQ (d.getLength(), 240);
    EXPECT_EQ (block[240], 1.0f);
}
