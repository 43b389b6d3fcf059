// The strummer page built and painted for the first time in the process
// (cold: its pictures decoded) against decoding those pictures, and built
// again (warm: the decodes shared) against decoding and half-size drawing of
// its 2560 x 620 background; CPU used in 10 s with the editor open on the
// page against a bare window with one 20 ms repaint timer. Run under xvfb-run.
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/pages/KGStrumPanelV2.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

    double cpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
               + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
    }

    // CPU seconds of 10 s of message loop, as a share of one core.
    double idleShare()
    {
        const double start = cpuSeconds();
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        KSGuiHarness::pumpUntil ([&] { return juce::Time::getMillisecondCounter() >= until; }, 12000);
        return (cpuSeconds() - start) / 10.0;
    }

    struct RepaintingWindow : juce::Component, juce::Timer
    {
        RepaintingWindow()
        {
            setSize (1280, 640);
            addToDesktop (0);
            setVisible (true);
            startTimer (20);
        }
        void timerCallback() override { repaint(); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    // Floor: the processor with the editor closed, beside a bare window repainted every 20 ms.
    void BM_StrumIdleBareWindowFloor (benchmark::State& state)
    {
        strumWorld();
        for (auto _ : state)
        {
            RepaintingWindow window;
            state.counters["core_share"] = idleShare();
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
            state.counters["core_share"] = idleShare();
        }
    }
}

// Cold first: only its single run decodes.
BENCHMARK (BM_StrumPageCold)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumPicturesDecodeFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumPageWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumBackgroundDecodeAndHalfDrawFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StrumIdleBareWindowFloor)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_StrumIdleEditorOnStrumPage)->Unit (benchmark::kSecond)->Iterations (1);
