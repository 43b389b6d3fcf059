// juce::dsp::Convolution alone on the generated "Large Hall" at 48 kHz on
// 512-frame stereo blocks, with the floors measured in the same run. Built
// twice: against the project's JUCE (its portable FFT) and against a copy of
// JUCE's DSP modules built with JUCE_DSP_USE_SHARED_FFTW, so the two runs
// decide whether the FFTW switch is worth having.
#include "bench/BenchBlock.h"
#include "tools/KSReverbIRGenerator.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <fstream>
#include <string>

#ifndef ZUNO_CONVOLUTION_FFT
 #define ZUNO_CONVOLUTION_FFT "portable FFT"
#endif

namespace
{
    using namespace BenchBlock;

    // Whether the FFTW library is mapped into this process (JUCE opens it on its first FFT).
    bool fftwLoaded()
    {
        std::ifstream maps ("/proc/self/maps");
        std::string line;
        while (std::getline (maps, line))
            if (line.find ("libfftw3f") != std::string::npos)
                return true;
        return false;
    }

    void BM_ConvolutionLargeHall (benchmark::State& state)
    {
        Block b;
        juce::dsp::Convolution convolution;
        auto response = KSReverbIRGenerator::render (3);
        using C = juce::dsp::Convolution;
        // Loaded before preparing, so the first block already uses it.
        convolution.loadImpulseResponse (std::move (response), KSReverbIRGenerator::sampleRate, C::Stereo::yes,
                                         C::Trim::no, C::Normalise::yes);
        convolution.prepare ({ rate, (juce::uint32) blockSize, 2 });

        juce::AudioBuffer<float> out (2, blockSize);
        LoopClock clock;
        for (auto _ : state)
        {
            juce::dsp::AudioBlock<float> in (b.refill(), 2, (size_t) blockSize);
            juce::dsp::AudioBlock<float> wet (out);
            convolution.process (juce::dsp::ProcessContextNonReplacing<float> (in, wet));
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        setRealTimeFactor (state, clock);
        state.counters["response_frames"] = (double) convolution.getCurrentIRSize();
        const bool fftw = fftwLoaded();
        if (std::string (ZUNO_CONVOLUTION_FFT) == "FFTW" && ! fftw)
            state.SkipWithError ("JUCE did not load libfftw3f.so");
        state.SetLabel (std::string ("\"Large Hall\" at 48 kHz, ") + ZUNO_CONVOLUTION_FFT + (fftw ? " (libfftw3f mapped)" : ""));
    }
}

using BenchBlock::BM_FloorBiquad;
using BenchBlock::BM_FloorCopy;

BENCHMARK (BM_FloorCopy)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FloorBiquad)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ConvolutionLargeHall)->Unit (benchmark::kMicrosecond);
