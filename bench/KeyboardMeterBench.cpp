// The main page's keyboard and output meter. Building the keyboard in its
// three skins decodes each of the 96 key pictures once in the process (floor:
// decoding them once, measured in the same run); later keyboards share the
// decodes. A meter tick with unchanged levels repaints nothing (floor: the
// level arithmetic of one tick).
#include "base/KSMidiKeyboardState.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSMidiKeyboardV1.h"
#include "ui/kit/KSPeakMeterV4.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>

namespace
{
    // Both the floor and the keyboard benchmark stop with an error when their own count differs
    // from this. The label and the error text spell out 96 by hand, so they have to change along
    // with it.
    constexpr int keyPictureCount = 96;

    void BM_DecodeKeyPicturesFloor (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        for (auto _ : state)
        {
            // The count starts again in each pass, so a complete set of pictures is demanded of
            // every iteration and not of the run as a whole.
            int decoded = 0;
            for (int i = 0; i < KSKitPictures::namedResourceListSize; ++i)
            {
                // The resource list holds other pictures too; only names beginning with kb are
                // decoded and counted.
                if (! juce::String (KSKitPictures::namedResourceList[i]).startsWith ("kb"))
                    continue;
                int size = 0;
                const auto* data = KSKitPictures::getNamedResource (KSKitPictures::namedResourceList[i], size);
                // This decodes straight from the embedded bytes without going through a picture
                // cache, so each iteration pays for all the decodes again.
                auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
                benchmark::DoNotOptimize (image.getWidth());
                ++decoded;
            }
            if (decoded != keyPictureCount)
            {
                state.SkipWithError (("found " + std::to_string (decoded) + " key pictures").c_str());
                return;
            }
        }
        state.SetLabel ("floor: 96 key picture decodes");
    }

    void BM_BuildKeyboardInThreeSkins (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        KSMidiKeyboardState keys;
        std::array<int, 3> skins { 0, 1, 2 };
        // The framework calls this function several times; only the first build decodes.
        static const int decodes = [&] {
            // The counter covers the whole process, so only the difference across the three builds
            // is used. Key pictures decoded before this point would lower the result and trip the
            // check below.
            const int before = KSImageCache::decodeCount();
            for (const int& s : skins)
            {
                // The keyboard gets the address of the skin number, so the array element has to
                // outlive it. Each keyboard is destroyed before the next one is built.
                KSMidiKeyboardV1 keyboard (keys, &s);
                benchmark::DoNotOptimize (&keyboard);
            }
            return KSImageCache::decodeCount() - before;
        }();
        if (decodes != keyPictureCount)
        {
            state.SkipWithError (("the first keyboards made " + std::to_string (decodes) + " decodes, not 96").c_str());
            return;
        }
        // All three skins have been built once by now, so the loop times construction and
        // destruction on decodes that already exist.
        for (auto _ : state)
            for (const int& s : skins)
            {
                KSMidiKeyboardV1 keyboard (keys, &s);
                benchmark::DoNotOptimize (&keyboard);
            }
        state.counters["decodes"] = decodes;
        state.SetLabel ("three keyboards, one per skin");
    }

    struct SteadyLevels : KSPeakLevelSource
    {
        // Fixed levels, different on the two channels, so that every tick after the first sees the
        // same input.
        float getPeakLevel (int channel) const noexcept override { return channel == 0 ? 0.3f : 0.05f; }
    };

    void BM_PeakMeterTickFloor (benchmark::State& state)
    {
        SteadyLevels steady;
        const KSPeakLevelSource* source = &steady;
        for (auto _ : state)
        {
            // Hiding the pointer from the optimiser keeps it from seeing through the virtual call
            // and folding the whole calculation into constants.
            benchmark::DoNotOptimize (source); // read through the interface, as the meter does
            const float l = std::abs (source->getPeakLevel (0)), r = std::abs (source->getPeakLevel (1));
            // Decibels below zero are scaled from a 60 dB range to 97 steps. The left level 0.3 is
            // about -10.46 dB and gives 16; the right level 0.05 is about -26.02 dB and gives 42.
            benchmark::DoNotOptimize ((int) ((0.0f - 20.0f * std::log10 (l)) / 60.0f * 97.0f));
            benchmark::DoNotOptimize ((int) ((0.0f - 20.0f * std::log10 (r)) / 60.0f * 97.0f));
        }
        state.SetLabel ("floor: the level arithmetic of one tick");
    }

    void BM_PeakMeterTickUnchanged (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        SteadyLevels source;
        KSPeakMeterV4 meter (&source, 13, 12, 1, 7, 6, 0.0f, -60.0f);
        meter.setColours (0xff585b5c, 0xff039a50, 0xffdaa503, 0xffd93a03);
        // The first tick brings the meter to the steady levels. It runs before the repaint count
        // is read, so any repaints it causes are not held against the later ticks.
        meter.timerCallback();
        const auto repaints = [&] {
            int n = 0;
            for (const auto* lines : { &meter.getLeftLines(), &meter.getRightLines() })
                for (const auto& line : *lines)
                    n += line->repaintRequests;
            return n;
        };
        const int before = repaints();
        for (auto _ : state)
            meter.timerCallback();
        // The difference spans all timed ticks, so a single repaint in any one of them fails the
        // benchmark.
        const int extra = repaints() - before;
        if (extra != 0)
            state.SkipWithError (("unchanged levels repainted " + std::to_string (extra) + " segments").c_str());
        state.counters["repaints"] = extra;
        state.counters["segments"] = (double) (meter.getLeftLines().size() + meter.getRightLines().size());
        state.SetLabel ("26 segments, unchanged levels");
    }
}

BENCHMARK (BM_DecodeKeyPicturesFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BuildKeyboardInThreeSkins)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PeakMeterTickFloor);
BENCHMARK (BM_PeakMeterTickUnchanged);
