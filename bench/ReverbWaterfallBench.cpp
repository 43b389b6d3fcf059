// The reverb editor's waterfall recomputed as after one size, bass or treble
// change (nine windowed 2048-point spectra, the twelve row paths), against
// nine bare 2048-point FFTs measured in the same run; one analysis against
// one bare transform.
#include "fx/KSReverbV1.h"
#include "ui/fx/IRSpectrumUI.h"
#include "ui/fx/SpectrumAnalyzer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    // One reverb and a copy of its impulse response, shared so that both waterfall benchmarks work
    // on the same samples.
    struct Room
    {
        Room()
        {
            reverb.prepare (44100.0, 512);
            reverb.updateControlSide();
            reverb.withSlot (2, [this] (const KSImpulseResponse& slot) {
                // The view is a local made from the slot, so makeCopyOf takes the samples into
                // response's own memory, which stays valid after the callback returns.
                juce::AudioBuffer<float> view;
                KSReverbV1::getImpulseResponseView (slot, view);
                response.makeCopyOf (view);
                rate = slot.fileRate;
            });
        }

        // Declared first, so JUCE is set up before the reverb is made and shut down after it is
        // destroyed.
        juce::ScopedJuceInitialiser_GUI gui;
        KSReverbV1 reverb;
        juce::AudioBuffer<float> response;
        float rate = 44100.0f;
    };

    Room& room()
    {
        static Room r;
        return r;
    }
}

static void BM_WaterfallRecompute (benchmark::State& state)
{
    auto& r = room();
    IRSpectrumUI view;
    view.setSize (479, 180);
    for (auto _ : state)
    {
        view.setImpulseResponse (r.response, r.rate);
        view.rebuildPaths();
        benchmark::DoNotOptimize (view.paths.data());
    }
    state.counters["samples"] = r.response.getNumSamples();
}
BENCHMARK (BM_WaterfallRecompute)->Unit (benchmark::kMicrosecond);

// Floor: the nine transforms alone.
static void BM_NineBareFFTs (benchmark::State& state)
{
    auto& r = room();
    juce::dsp::FFT fft (11);
    // The real-only transform works in place and needs twice its size: 2^11 = 2048 samples go in,
    // 4096 floats are reserved.
    std::vector<float> buffer (4096);
    const int hop = r.response.getNumSamples() / 20;
    for (auto _ : state)
    {
        for (int w = 1; w <= 9; ++w)
        {
            // Windows start at 1 to 9 twentieths of the response, held back so that 2048 samples
            // can still be read. With 3000 samples the hop is 150 and windows 7 to 9 all start at
            // 952.
            const float* from = r.response.getReadPointer (0, std::min (w * hop, r.response.getNumSamples() - 2048));
            std::copy (from, from + 2048, buffer.begin());
            std::fill (buffer.begin() + 2048, buffer.end(), 0.0f);
            fft.performRealOnlyForwardTransform (buffer.data(), true);
            benchmark::DoNotOptimize (buffer.data());
        }
    }
}
BENCHMARK (BM_NineBareFFTs)->Unit (benchmark::kMicrosecond);

// One analysis (window, transform, dB per bin, a new result) against the bare
// transform of the same 2048 samples.
static void BM_AnalyseOneBlock (benchmark::State& state)
{
    SpectrumAnalyzer analyzer (44100.0f);
    std::vector<float> samples (SpectrumAnalyzer::fftSize);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin (0.05f * (float) i);
    for (auto _ : state)
    {
        analyzer.analyse (samples.data());
        benchmark::DoNotOptimize (analyzer.result.get());
    }
}
BENCHMARK (BM_AnalyseOneBlock)->Unit (benchmark::kMicrosecond);

static void BM_OneBareFFT (benchmark::State& state)
{
    juce::dsp::FFT fft (SpectrumAnalyzer::fftOrder);
    std::vector<float> samples (SpectrumAnalyzer::fftSize), work ((size_t) SpectrumAnalyzer::fftSize * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin (0.05f * (float) i);
    for (auto _ : state)
    {
        // The transform leaves its spectrum in work, so the samples must be copied in again on
        // each pass.
        std::copy (samples.begin(), samples.end(), work.begin());
        // The flag keeps its default here, so the negative frequencies are filled in too;
        // BM_NineBareFFTs asks for the non-negative half alone.
        fft.performRealOnlyForwardTransform (work.data());
        benchmark::DoNotOptimize (work.data());
    }
}
BENCHMARK (BM_OneBareFFT)->Unit (benchmark::kMicrosecond);
