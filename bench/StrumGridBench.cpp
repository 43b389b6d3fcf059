// The strummer page's step grid painting a full 16 x 14 pattern (every
// cell a step), against the floor of painting the grid's backdrop picture
// alone into the same image.
#include "base/ArticulationTables.h"
#include "ui/kit/KSImageControl.h"
#include "ui/pages/KSStrumSEQMap.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

namespace
{
    // Both benchmarks draw into a software image from the same helper, so the gap between their
    // times is what the grid adds to its backdrop. The grid reads its data from an in-memory
    // sequence that always answers as playing, at position 5 of 16 steps, so nothing here changes
    // its input between iterations. Each benchmark creates the JUCE initialiser first, so it is
    // destroyed after the image and the component.
    struct FullPattern : KSStrumSEQMap::Sequence
    {
        FullPattern()
        {
            // The second field rises by 8 per column from 1: column 0 gets 1, column 1 gets 9 and
            // column 15 gets 121.
            for (int r = 0; r < KSStrumSEQMap::numRows; ++r)
                for (int c = 0; c < 16; ++c)
                    slot.steps.push_back ({ StrumLaneKeys[r], 8 * c + 1, c, c });
        }
        KSStrumSeqPattern* pattern() override { return &slot; }
        int stepCount() const override { return 16; }
        int timeSignature() const override { return 2; }
        bool isPlaying() const override { return true; }
        int playPosition() const override { return 5; }
        void publish() override {}

        KSStrumSeqPattern slot;
    };

    juce::Image gridImage()
    {
        return juce::Image (juce::Image::ARGB, 16 * KSStrumSEQMap::columnWidth, KSStrumSEQMap::gridHeight, true,
                            juce::SoftwareImageType());
    }

    void BM_StrumGridBackdropFloor (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        // Fetched before the loop, so the lookup and any decode stay out of the timing.
        const auto backdrop = KSImageCache::getFromMemory (KSKitPictures::strum_grid_backdrop_png,
                                                           KSKitPictures::strum_grid_backdrop_pngSize);
        auto image = gridImage();
        for (auto _ : state)
        {
            juce::Graphics g (image);
            drawImageHalfSize (g, 0, 0, backdrop);
            benchmark::ClobberMemory();
        }
    }

    void BM_StrumGridPaintFull (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        FullPattern sequence;
        KSStrumSEQMap grid (nullptr, sequence, nullptr, nullptr);
        auto image = gridImage();
        for (auto _ : state)
        {
            juce::Graphics g (image);
            grid.paint (g);
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (BM_StrumGridBackdropFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StrumGridPaintFull)->Unit (benchmark::kMicrosecond);
