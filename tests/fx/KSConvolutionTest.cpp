/*
 * Checks the convolution against a direct sum and tests how responses are loaded, replaced and
 * cleared. An instance is prepared with a rate and a largest block, given a response under a tag,
 * and run in blocks within that limit; getInstalledTag() tells which response is in place.
 * loadNow() and loadWavNow() are expected to have finished when they return, while load() and
 * loadWav() leave the build to a loader, so those tests keep processing until the tag appears.
 * allowFFTW() is a static switch that outlives an instance, so the first test turns it on again at
 * its end.
 */
#include "fx/KSConvolution.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    juce::AudioBuffer<float> decayingNoise (int channels, int frames, int seed)
    {
        // The fixed seed makes the same arguments give the same noise. Subtracting 0.5 centres it
        // around zero, and the envelope falls from 1 to about 0.05 over the length.
        juce::AudioBuffer<float> b (channels, frames);
        juce::Random random (seed);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                b.setSample (ch, i, (random.nextFloat() - 0.5f) * std::exp (-3.0f * (float) i / (float) frames));
        return b;
    }

    // The response as the convolution plays it at its own rate: normalised
    // so that its strongest channel has a power of 1/64.
    std::vector<double> normalised (const juce::AudioBuffer<float>& ir, int ch)
    {
        double strongest = 0.0;
        for (int c = 0; c < ir.getNumChannels(); ++c)
        {
            double sum = 0.0;
            for (int i = 0; i < ir.getNumSamples(); ++i)
                sum += (double) ir.getSample (c, i) * ir.getSample (c, i);
            strongest = std::max (strongest, sum);
        }
        std::vector<double> h ((size_t) ir.getNumSamples());
        // 0.125 squared is the 1/64. Both channels use the strongest channel's scale, which keeps
        // their balance, and a mono response serves channel 1 as well.
        for (int i = 0; i < ir.getNumSamples(); ++i)
            h[(size_t) i] = ir.getSample (std::min (ch, ir.getNumChannels() - 1), i) * 0.125 / std::sqrt (strongest);
        return h;
    }

    // Runs in blocks whose lengths cycle through `pattern`; in place when asked.
    juce::AudioBuffer<float> run (KSConvolution& c, const juce::AudioBuffer<float>& input, const std::vector<int>& pattern,
                                  bool inPlace)
    {
        juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
        if (inPlace)
            out.makeCopyOf (input);
        size_t k = 0;
        for (int done = 0; done < input.getNumSamples();)
        {
            // The pattern repeats until the input is used up, and the last block is cut to what is
            // left. Its lengths must not exceed the maximum given to prepare().
            const int n = std::min (pattern[k++ % pattern.size()], input.getNumSamples() - done);
            // Mono input passes channel 0 twice. In place, the input and output pointers are the
            // same, so process() has to cope with overwriting what it reads.
            const float* in[2] = { (inPlace ? out : input).getReadPointer (0, done),
                                   (inPlace ? out : input).getReadPointer (std::min (1, input.getNumChannels() - 1), done) };
            float* o[2] = { out.getWritePointer (0, done), out.getWritePointer (std::min (1, out.getNumChannels() - 1), done) };
            c.process (in, o, input.getNumChannels(), n);
            done += n;
        }
        return out;
    }

    bool waitFor (const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Evaluated once more after the loop, so a condition that processes a block does so again
        // after it has been met.
        return condition();
    }

    struct EngineCase
    {
        int irFrames, irChannels, maxBlock;
        std::vector<int> blocks;
        bool fftw, inPlace;
    };
}

// Every partition level, block pattern and channel layout against a direct
// convolution in double precision.
TEST (KSConvolutionTest, MatchesADirectConvolution)
{
    const EngineCase cases[] = {
        { 1, 1, 512, { 512 }, true, false },
        { 100, 2, 512, { 1, 7, 512, 300 }, true, true },
        { 3000, 2, 64, { 64, 13, 50 }, true, false },
        { 40000, 2, 512, { 512 }, true, true },
        { 40000, 2, 512, { 17, 512, 100, 333 }, true, false },
        { 40000, 1, 4096, { 4096, 1000 }, true, false },
        { 40000, 2, 512, { 512, 129 }, false, false },
        { 20000, 2, 1, { 1 }, true, false },
    };
    for (const auto& c : cases)
    {
        // A case that wants FFTW is skipped where it cannot be used. The switch is set again for
        // the case before its instance is created.
        if (c.fftw && ! [] { KSConvolution::allowFFTW (true); return KSConvolution::usesFFTW(); }())
            continue;
        KSConvolution::allowFFTW (c.fftw);
        const auto ir = decayingNoise (c.irChannels, c.irFrames, c.irFrames);
        KSConvolution conv;
        conv.prepare (48000.0, c.maxBlock);
        conv.loadNow (ir, 48000.0, 5);
        EXPECT_EQ (conv.getInstalledTag(), 5);
        EXPECT_EQ (conv.getCurrentIRSize(), c.irFrames);

        // Both lengths outlast the responses used with them, 20000 and 40000 frames at most, so
        // the tail is compared to its end.
        const int frames = c.maxBlock == 1 ? 30000 : 60000;
        auto input = decayingNoise (2, frames, 99);
        const auto out = run (conv, input, c.blocks, c.inPlace);

        double worst = 0.0, peak = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto h = normalised (ir, ch);
            // Checking one sample in 37 keeps the direct sum affordable. 37 shares no factor with
            // 512, so the checked samples fall on changing positions within the blocks.
            for (int t = 0; t < frames; t += 37)
            {
                double y = 0.0;
                for (int k = 0; k < (int) h.size() && k <= t; ++k)
                    y += h[(size_t) k] * input.getSample (ch, t - k);
                // Both values belong to the same t, so any delay added by the block processing
                // would count as an error.
                worst = std::max (worst, std::abs (y - out.getSample (ch, t)));
                peak = std::max (peak, std::abs (y));
            }
        }
        EXPECT_LT (worst, 1.0e-5 + 1.0e-4 * peak) << c.irFrames << " frames, max block " << c.maxBlock
                                                   << (c.fftw ? ", FFTW" : ", JUCE FFT");
    }
    KSConvolution::allowFFTW (true);
}

TEST (KSConvolutionTest, AResponseAtAnotherRateIsResampledAndAWavIsRead)
{
    // An echo 0.1 s in, written at 44.1 kHz, played at 48 kHz.
    juce::AudioBuffer<float> echo (1, 4411);
    echo.clear();
    // Sample 4410 at 44.1 kHz is 0.1 s, which is sample 4800 at 48 kHz. The check allows one
    // sample either way for the resampling.
    echo.setSample (0, 4410, 1.0f);
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        // The writer owns the stream and completes the WAV when it is destroyed. The enclosing
        // braces make that happen before the block is read below.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (echo, 0, echo.getNumSamples());
    }
    for (bool fromWav : { false, true })
    {
        KSConvolution conv;
        conv.prepare (48000.0, 256);
        if (fromWav)
            conv.loadWavNow (wav.getData(), wav.getSize(), 1);
        else
            conv.loadNow (echo, 44100.0, 1);
        juce::AudioBuffer<float> input (2, 6000);
        input.clear();
        input.setSample (0, 0, 1.0f);
        input.setSample (1, 0, 1.0f);
        const auto out = run (conv, input, { 256 }, false);
        int peak = 0;
        for (int i = 0; i < 6000; ++i)
            if (std::abs (out.getSample (1, i)) > std::abs (out.getSample (1, peak)))
                peak = i;
        EXPECT_NEAR (peak, 4800, 1) << fromWav;
    }
}

// The rule of the loads: a burst of requests costs a build or two, the
// newest is installed last, and the audio thread neither allocates nor frees.
TEST (KSConvolutionTest, ABurstOfRequestsInstallsTheNewestWithoutHeapCallsOnTheAudioThread)
{
    KSConvolution conv;
    conv.prepare (48000.0, 512);
    // Gives the burst an installed response to replace, and its build is left out of the count.
    conv.loadNow (decayingNoise (2, 48000, 1), 48000.0, 0);
    const int buildsBefore = conv.getBuildCount();

    // Made beforehand, so the requests come as one burst.
    std::vector<juce::AudioBuffer<float>> responses;
    for (int tag = 1; tag <= 200; ++tag)
        responses.push_back (decayingNoise (2, 48000, tag));
    std::atomic<bool> asked { false };
    std::thread requester ([&] {
        for (int tag = 1; tag <= 200; ++tag)
            conv.load (std::move (responses[(size_t) tag - 1]), 48000.0, tag);
        asked = true;
    });

    size_t heapCalls = 1;
    bool installed = false;
    runOnAudioThread ([&] {
        std::vector<float> l (512, 0.1f), r (512, -0.1f);
        float* io[2] = { l.data(), r.data() };
        AllocationCounter counter;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        // All three conditions are needed: the last request made, nothing still loading and tag
        // 200 installed. The deadline ends the loop if they are not met.
        while (std::chrono::steady_clock::now() < deadline
               && ! (asked.load() && ! conv.isLoading() && conv.getInstalledTag() == 200))
        {
            conv.process (io, io, 2, 512);
            // If tag 100 happens to be installed for a while, reset() runs between loads and its
            // heap calls are counted too.
            if (conv.getInstalledTag() == 100)
                conv.reset();
        }
        // The crossfade to the newest ends and hands the old engine back.
        for (int b = 0; b < 10; ++b)
            conv.process (io, io, 2, 512);
        heapCalls = counter.heapCalls();
        installed = conv.getInstalledTag() == 200;
    });
    requester.join();
    EXPECT_TRUE (installed);
    EXPECT_EQ (heapCalls, 0u);
    // The requests outran the builds: far fewer builds than requests.
    EXPECT_LT (conv.getBuildCount() - buildsBefore, 150);
}

// A request made on the audio thread (a cabinet chosen by automation) is
// built by the loader without anyone waking it.
TEST (KSConvolutionTest, AWavRequestFromTheAudioThreadIsPickedUp)
{
    juce::MemoryBlock wavs[2];
    for (int k = 0; k < 2; ++k)
    {
        // The two files differ in length, 1000 and 2000 frames, so the size alone tells which one
        // is installed. They are declared before conv and therefore outlive it.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wavs[k], false), 48000.0, 2, 24, {}, 0));
        auto b = decayingNoise (2, 1000 + 1000 * k, k);
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    KSConvolution conv;
    // Loaded before prepare() on purpose: the response has to be in place once the rate and block
    // size are known.
    conv.loadWavNow (wavs[0].getData(), wavs[0].getSize(), 10);
    conv.prepare (48000.0, 128);
    EXPECT_EQ (conv.getCurrentIRSize(), 1000);

    conv.loadWav (wavs[1].getData(), wavs[1].getSize(), 11);
    std::vector<float> l (128, 0.0f), r (128, 0.0f);
    float* io[2] = { l.data(), r.data() };
    // Each poll processes a block in the role of the audio thread, and nothing else prompts the
    // loader.
    EXPECT_TRUE (waitFor ([&] {
        conv.process (io, io, 2, 128);
        return conv.getInstalledTag() == 11;
    }));
    EXPECT_EQ (conv.getCurrentIRSize(), 2000);
}

TEST (KSConvolutionTest, ResetDropsTheTail)
{
    KSConvolution conv;
    conv.prepare (48000.0, 512);
    conv.loadNow (decayingNoise (2, 20000, 3), 48000.0);
    juce::AudioBuffer<float> impulse (2, 512);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    run (conv, impulse, { 512 }, true);
    conv.reset();
    juce::AudioBuffer<float> silence (2, 30000);
    // 30000 silent frames are longer than the 20000-frame response. Without the reset the rest of
    // the impulse's tail would sound here, so the output must be exactly 0.
    silence.clear();
    const auto after = run (conv, silence, { 512 }, false);
    EXPECT_EQ (after.getMagnitude (0, 30000), 0.0f);
}
