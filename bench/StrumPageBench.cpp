// The strummer page built and painted for the first time in the process
// (cold: its pictures decoded) against decoding those pictures, and built
// again (warm: the decodes shared) against decoding and half-size drawing of
// its 2560 x 620 background. Run under xvfb-run.
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/pages/KGStrumPanelV2.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

namespace
{
    struct StrumWorld
    {
        StrumWorld()
        {
            KSGuiHarness::useUnitScale();
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
            // The page opens inside an editor that has already set up the
            // kit's look and fonts; that first-use cost is not the page's.
            juce::Image scratch (juce::Image::ARGB, 64, 32, true, juce::SoftwareImageType());
            juce::Graphics g (scratch);
            for (const float height : { 13.0f, 14.0f, 16.0f, 19.0f })
            {
                g.setFont (KSFont ("DINPro", "Regular", height).toFont());
                g.drawText ("1/16 | 120", 0, 0, 64, 32, juce::Justification::centred, false);
            }
            juce::ignoreUnused (KSLookAndFeelV1::getInstance());
        }
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
    };

    StrumWorld& strumWorld()
    {
        static StrumWorld w;
        return w;
    }

    void buildAndPaint()
    {
        auto& p = *strumWorld().processor;
        KGStrumPanelV2 page (KSKitPictures::strum_background_png, KSKitPictures::strum_background_pngSize, &p,
                             &p.parameterList, &p.controller, nullptr, &p.controlModule.sequencer);
        juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        page.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getWidth());
    }

    bool strumPicture (const juce::String& name)
    {
        return name.startsWith ("strum_") || name.startsWith ("chord_map") || name.startsWith ("main_knob");
    }

    void BM_StrumPageCold (benchmark::State& state)
    {
        strumWorld();
        for (auto _ : state)
            buildAndPaint();
    }

    void BM_StrumPicturesDecodeFloor (benchmark::State& state)
    {
        strumWorld();
        for (auto _ : state)
            for (int i = 0; i < KSKitPictures::namedResourceListSize; ++i)
                if (strumPicture (KSKitPictures::namedResourceList[i]))
                {
                    int size = 0;
                    const auto* data = KSKitPictures::getNamedResource (KSKitPictures::namedResourceList[i], size);
                    benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (data, (size_t) size).getWidth());
                }
    }

    void BM_StrumPageWarm (benchmark::State& state)
    {
        strumWorld();
        for (auto _ : state)
            buildAndPaint();
    }

    void BM_StrumBackgroundDecodeAndHalfDrawFloor (benchmark::State& state)
    {
        strumWorld();
        juce::Image target (juce::Image::ARGB, 1280, 310, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            auto image = juce::ImageFileFormat::loadFrom (KSKitPictures::strum_background_png,
                                                          (size_t) KSKitPictures::strum_background_pngSize);
            juce::Graphics g (target);
            drawImageHalfSize (g, 0, 0, image);
        }
    }
}

// Cold first: only its single run decodes.
BENCHMARK (BM_StrumPageCold)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumPicturesDecodeFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumPageWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumBackgroundDecodeAndHalfDrawFloor)->Unit (benchmark::kMillisecond);
