// The effects page and the EQ curve under Xvfb, each figure beside its floor
// measured in the same run:
// - building the effects page with OpenGL off and painting it, the first
//   time (cold: its pictures decoded) and again (warm), against decoding and
//   composing one 2560 x 620 editor panel;
// - one curve refresh of a drag event (a band's 500 magnitudes, the sum of
//   eight bands, the paths) against one band's magnitudes at 500 points.
#include "core/Zuno3AudioProcessor.h"
#include "fx/KSEQV1.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/fx/EQControlPanel.h"
#include "ui/fx/KSFXPanelV1.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

namespace
{
    struct World
    {
        World()
        {
            KSGuiHarness::useUnitScale();
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
            page = juce::Image (juce::Image::ARGB, 2560, 620, true, juce::SoftwareImageType());
            juce::Graphics g (page);
            g.fillAll (juce::Colour (0xff202428));
        }
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
        juce::Image page;
    };

    World& world()
    {
        static World w;
        return w;
    }

    juce::Image paintOf (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    void BM_PanelDecodeAndComposeFloor (benchmark::State& state)
    {
        auto& w = world();
        for (auto _ : state)
        {
            const auto panel = juce::ImageFileFormat::loadFrom (KSKitPictures::fx_panel_eq_png,
                                                                (size_t) KSKitPictures::fx_panel_eq_pngSize);
            auto composed = w.page.createCopy();
            juce::Graphics g (composed);
            g.drawImageTransformed (panel, juce::AffineTransform());
            benchmark::DoNotOptimize (composed.getWidth());
        }
    }

    void BM_FxPageCreate (benchmark::State& state)
    {
        auto& w = world();
        for (auto _ : state)
        {
            FXPanelWrapped fx (w.processor.get(), &w.processor->parameterList, w.page);
            benchmark::DoNotOptimize (paintOf (fx).getWidth());
        }
    }

    // An equaliser of eight peaks spread over the axis.
    struct EightBands
    {
        EightBands()
        {
            for (int b = 0; b < KSEQV1::numBands; ++b)
            {
                eq.setBandParameter (b, KSEQV1::frequencyControl, 40.0f * std::pow (2.0f, (float) b));
                eq.setBandParameter (b, KSEQV1::gainControl, b % 2 == 0 ? 6.0f : -6.0f);
                eq.setBandParameter (b, KSEQV1::enabledControl, 1.0f);
                eq.setBandParameter (b, KSEQV1::activatedControl, 1.0f);
            }
            eq.updateControlSide();
        }
        KSEQV1 eq;
    };

    void BM_BandMagnitudesFloor (benchmark::State& state)
    {
        world();
        EightBands bands;
        std::vector<float> angles, out (500);
        bands.eq.getDisplayFrequencies (500, angles);
        for (auto _ : state)
        {
            bands.eq.bandMagnitudes (3, angles, out);
            benchmark::DoNotOptimize (out.data());
        }
    }

    void BM_CurveRefreshPerDrag (benchmark::State& state)
    {
        world();
        EightBands bands;
        EQControlPanel curve (nullptr, nullptr, &bands.eq, false);
        for (auto _ : state)
        {
            curve.refreshBandCurve (3);
            curve.refreshSumCurve();
            benchmark::DoNotOptimize (curve.getSumLine().getBounds().getWidth());
        }
    }
}

BENCHMARK (BM_PanelDecodeAndComposeFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FxPageCreate)->Name ("BM_FxPageCreateCold")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FxPageCreate)->Name ("BM_FxPageCreateWarm")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BandMagnitudesFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CurveRefreshPerDrag)->Unit (benchmark::kMicrosecond);
