#pragma once

#include "amp/KSGuitarAmpModels.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the listening tests hear: every amp model set up as a musician would
// play it loud, rendered block by block, and measured as an ear would notice
// the faults (aliasing, thumps, clicks, level jumps).
namespace AmpListening
{
    // A knob of a model as automation moves it: its setter and its range.
    struct KnobSpec
    {
        const char* name;
        std::function<void (KSGuitarAmpModel&, float)> set;
        float lowest, highest;
    };

    struct ModelSpec
    {
        const char* name;
        // A fresh model at its defaults (the rate is the caller's).
        std::function<std::unique_ptr<KSGuitarAmpModel>()> make;
        // Its high-gain settings, and a clean one (the gain knobs low).
        std::function<void (KSGuitarAmpModel&)> loud, clean;
        // Every knob of the channel and mode those settings play.
        std::vector<KnobSpec> knobs;

        std::unique_ptr<KSGuitarAmpModel> makeLoud() const
        {
            auto m = make();
            loud (*m);
            return m;
        }
    };

    // The seven models in selector order.
    const std::vector<ModelSpec>& models();

    // A sine of `bin` cycles per `period` samples, so `period` samples hold a
    // whole number of cycles.
    std::vector<float> sine (int bin, int period, int numSamples, float amplitude);

    // Runs the model over `input` (the same on both sides) in blocks; returns
    // the left side.
    std::vector<float> render (AmpProcessor& model, const std::vector<float>& input, int blockSize = 512);

    // Power of everything that is not a harmonic of the fundamental (bin
    // `bin` of an FFT as long as `x`, a power of two) against the harmonics'
    // power, in dB: what the ear hears as aliasing. Bins below 20 Hz are left
    // out (direct current and the coupling capacitors' drift).
    double nonHarmonicDb (const std::vector<float>& x, int bin, double sampleRate);

    double peak (const float* x, int numSamples);
    double peakDb (const float* x, int numSamples);
    double toDb (double gain);
}
