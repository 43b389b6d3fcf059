// The effects page and the EQ curve under Xvfb, each figure beside its floor
// measured in the same run:
// - building the effects page with OpenGL off and painting it, the first
//   time (cold: its pictures decoded) against decoding once more exactly the
//   pictures it decoded ("floor_ms", "x_floor"), and again (warm) against
//   decoding and composing one 2560 x 620 editor panel;
// - one curve refresh of a drag event (a band's 500 magnitudes, the sum of
//   eight bands, the paths) against one band's magnitudes at 500 points;
// - CPU used in 10 s with the editor open on the EQ, OpenGL on and no audio,
//   against a bare window with one 20 ms repaint timer.
// - resident memory after visiting every page and each effects editor, with
//   OpenGL on (/1) and off (/0), against the process with the editor closed
//   plus 1.5 x the ARGB bytes of the pictures decoded meanwhile. Each must be
//   the first editor of its process: --benchmark_filter='Memory.*/1' (or /0).
//   "cache_mb" is what the picture cache holds then, "redecodes" the pictures
//   whose pixels it had let go and decoded again. The floor is taken once the
//   process with the editor closed has settled.
// One GL frame of the EQ page is in bench_delay_display.
#include "base/KSConfigStore.h"
#include "bench/PageBenchSupport.h"
#include "core/Zuno3AudioProcessor.h"
#include "fx/KSEQV1.h"
#include "tests/support/TestFolders.h"
#include "ui/fx/EQControlPanel.h"
#include "ui/fx/KSFXPanelV1.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    struct World
    {
        World()
        {
            processor = PageBench::settledSoftwareGLProcessor();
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

    using PageBench::paintOf;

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
        const int firstDecode = KSImageCache::decodeCount();
        double ms = 0.0;
        for (auto _ : state)
        {
            const auto start = juce::Time::getHighResolutionTicks();
            FXPanelWrapped fx (&w.processor->getEditorServices(), w.page);
            benchmark::DoNotOptimize (paintOf (fx).getWidth());
            ms += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
        }
        // Cold: the pictures this creation decoded, decoded again.
        if (const int pictures = KSImageCache::decodeCount() - firstDecode; pictures > 0)
        {
            const double floorMs = PageBench::decodeAgainMs (firstDecode);
            state.counters["pictures"] = pictures;
            state.counters["floor_ms"] = floorMs;
            state.counters["x_floor"] = floorMs > 0.0 ? ms / (double) state.iterations() / floorMs : 0.0;
        }
    }

    void BM_FxIdleBareWindowFloor (benchmark::State& state)
    {
        world();
        for (auto _ : state)
        {
            PageBench::RepaintingWindow window;
            state.counters["core_share"] = PageBench::idleShare();
        }
    }

    // The editor on the effects page showing the EQ; the page attaches its
    // context 300 ms after it shows, well inside the first of the 10 s.
    void BM_FxIdleEditorOnEQWithGL (benchmark::State& state)
    {
        auto& w = world();
        for (auto _ : state)
        {
            auto base = PageBench::editorOnEffectsPage (*w.processor);
            auto& editor = dynamic_cast<Zuno3AudioProcessorEditor&> (*base);
            auto* fx = editor.getFXPage();
            if (fx != nullptr && fx->getShownModule() != 1)
                if (auto* selector = fx->getPanel().getSelector (1))
                    selector->triggerClick();
            KSGuiHarness::pumpUntil ([&] { return fx != nullptr && fx->isGLAttached(); }, 3000);
            state.counters["gl"] = fx != nullptr && fx->isGLAttached() ? 1.0 : 0.0;
            state.counters["core_share"] = PageBench::idleShare();
            state.counters["shown_module"] = fx != nullptr ? fx->getShownModule() : -1;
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
        KSEQEditorView view (bands.eq);
        EQControlPanel curve (nullptr, &view, false);
        for (auto _ : state)
        {
            curve.refreshBandCurve (3);
            curve.refreshSumCurve();
            benchmark::DoNotOptimize (curve.getSumLine().getBounds().getWidth());
        }
    }

    // First in the process, so that nothing of the editor exists before it.
    void BM_MemoryAfterEveryPageAndEffect (benchmark::State& state)
    {
        auto& w = world();
        KSConfigStore::writeConfigValue ("info", "GLEnabled", state.range (0) != 0 ? "true" : "false");
        for (auto _ : state)
        {
            KSGuiHarness::pumpMessages();
            // The processor's background work is still touching memory for a
            // moment after its load: the floor is the settled process.
            double closedMB = PageBench::residentMB();
            for (int settle = 0; settle < 25; ++settle)
            {
                KSGuiHarness::pumpUntil ([] { return false; }, 200);
                const double now = PageBench::residentMB();
                const bool settled = std::abs (now - closedMB) < 0.5;
                closedMB = now;
                if (settled)
                    break;
            }
            const auto pixelsBefore = KSImageCache::decodedPixels();
            const int redecodesBefore = KSImageCache::redecodeCount();
            {
                std::unique_ptr<juce::AudioProcessorEditor> base (w.processor->createEditorIfNeeded());
                auto& editor = dynamic_cast<Zuno3AudioProcessorEditor&> (*base);
                editor.addToDesktop (0);
                editor.setVisible (true);
                using E = Zuno3AudioProcessorEditor;
                for (const int page : { E::mainButton, E::rifferButton, E::strummerButton, E::tabButton, E::ampButton,
                                        E::fxButton })
                {
                    editor.buttonClicked (editor.getPageButton (page));
                    KSGuiHarness::pumpMessages();
                    benchmark::DoNotOptimize (paintOf (editor).getWidth());
                    if (page != E::fxButton || editor.getFXPage() == nullptr)
                        continue;
                    // With GL on, each editor is shown in the live context and drawn there.
                    auto& panel = editor.getFXPage()->getPanel();
                    const bool gl = state.range (0) != 0
                                    && KSGuiHarness::pumpUntil ([&] { return panel.hasLiveContext(); }, 3000);
                    for (int module = 0; module < 4; ++module)
                        if (auto* selector = panel.getSelector (module))
                        {
                            selector->triggerClick();
                            KSGuiHarness::pumpMessages();
                            benchmark::DoNotOptimize (paintOf (editor).getWidth());
                            if (gl)
                            {
                                panel.requestFrame();
                                KSGuiHarness::pumpUntil ([] { return false; }, 150);
                            }
                        }
                }
                // Past the GL attach delay, with the context's first frames drawn.
                KSGuiHarness::pumpUntil ([] { return false; }, 600);
                const double openMB = PageBench::residentMB();
                const double decodedMB = (double) (KSImageCache::decodedPixels() - pixelsBefore) * 4.0 / (1024.0 * 1024.0);
                state.counters["rss_closed_mb"] = closedMB;
                state.counters["rss_mb"] = openMB;
                state.counters["decoded_argb_mb"] = decodedMB;
                state.counters["bound_mb"] = closedMB + 1.5 * decodedMB;
                state.counters["cache_mb"] = (double) KSImageCache::heldBytes() / (1024.0 * 1024.0);
                state.counters["redecodes"] = KSImageCache::redecodeCount() - redecodesBefore;
                state.counters["x_decoded"] = decodedMB > 0.0 ? (openMB - closedMB) / decodedMB : 0.0;
            }
        }
    }
}

BENCHMARK (BM_MemoryAfterEveryPageAndEffect)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_PanelDecodeAndComposeFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FxPageCreate)->Name ("BM_FxPageCreateCold")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FxPageCreate)->Name ("BM_FxPageCreateWarm")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BandMagnitudesFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CurveRefreshPerDrag)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FxIdleBareWindowFloor)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_FxIdleEditorOnEQWithGL)->Unit (benchmark::kSecond)->Iterations (1);
