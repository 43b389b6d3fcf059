// The strummer page built and painted for the first time in the process
// (cold: its pictures decoded) against decoding once more exactly the
// pictures that creation decoded ("floor_ms", "x_floor"), and built again
// (warm: the decodes shared) against decoding and half-size drawing of its
// 2560 x 620 background; CPU used in 10 s with the editor open on the page
// against a bare window with one 20 ms repaint timer. Run under xvfb-run.
#include "bench/PageBenchSupport.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/TestFolders.h"
#include "ui/pages/KGStrumPanelV2.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

namespace
{
    struct StrumWorld
    {
        StrumWorld()
        {
            KSGuiHarness::useUnitScale();
            Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
            PageBench::waitForBackgroundWork (*processor);
            PageBench::warmLookAndFonts();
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
        KGStrumPanelV2 page (KSKitPictures::strum_background_png, KSKitPictures::strum_background_pngSize,
                             p.getEditorServices(), nullptr);
        benchmark::DoNotOptimize (PageBench::paintOf (page).getWidth());
    }

    // Its floor, measured after it in the same run: the pictures it decoded, decoded again.
    void BM_StrumPageCold (benchmark::State& state)
    {
        strumWorld();
        const int firstDecode = KSImageCache::decodeCount();
        const auto start = juce::Time::getHighResolutionTicks();
        for (auto _ : state)
            buildAndPaint();
        const double ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
        const double floorMs = PageBench::decodeAgainMs (firstDecode);
        state.counters["pictures"] = KSImageCache::decodeCount() - firstDecode;
        state.counters["floor_ms"] = floorMs;
        state.counters["x_floor"] = floorMs > 0.0 ? ms / floorMs : 0.0;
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

    // Floor: the processor with the editor closed, beside a bare window repainted every 20 ms.
    void BM_StrumIdleBareWindowFloor (benchmark::State& state)
    {
        strumWorld();
        for (auto _ : state)
        {
            PageBench::RepaintingWindow window;
            state.counters["core_share"] = PageBench::idleShare();
        }
    }

    void BM_StrumIdleEditorOnStrumPage (benchmark::State& state)
    {
        auto& w = strumWorld();
        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> base (w.processor->createEditorIfNeeded());
            auto& editor = dynamic_cast<Zuno3AudioProcessorEditor&> (*base);
            editor.addToDesktop (0);
            editor.setVisible (true);
            editor.buttonClicked (editor.getPageButton (Zuno3AudioProcessorEditor::strummerButton));
            state.counters["core_share"] = PageBench::idleShare();
        }
    }
}

// Cold first: only its single run decodes.
BENCHMARK (BM_StrumPageCold)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumPageWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumBackgroundDecodeAndHalfDrawFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumIdleBareWindowFloor)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_StrumIdleEditorOnStrumPage)->Unit (benchmark::kSecond)->Iterations (1);
