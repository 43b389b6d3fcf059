// One OpenGL frame of the delay and EQ pages at 1280 x 310 under the
// machine's GL (llvmpipe under Xvfb): the page's background texture alone
// (floor), and the background with the page's content, whose buffers are
// made per draw: the delay's two half-discs, the EQ's two spectra of 501
// points (1002 vertices, 3000 indices). Each frame is timed on the render
// thread up to glFinish; the context itself repaints only when asked, as the
// pages' 20 ms feed ticks ask. One page's context exists at a time. Skips
// when no GL context can be made.
//
// A software rasteriser spreads a frame over threads of its own, so each run
// also reports the process's CPU time per frame (`cpu_ms`): the renderer's
// work, which the machine's load changes far less than the frame's wall time.
#include "bench/PageBenchSupport.h"
#include "tests/support/GuiHarness.h"
#include "ui/fx/DelayGLCore.h"
#include "ui/fx/EQGLCore.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/OpenGLComponent.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
    // A page's GL view with its background; `content` is set up, drawn and
    // released on the render thread.
    struct Page
    {
        struct Content
        {
            std::function<void (juce::OpenGLContext&)> initialise, draw, release;
            std::function<bool()> ready;
        };

        Page (const void* backgroundData, int backgroundSize, Content c) : content (std::move (c))
        {
            view = std::make_unique<OpenGLComponent> (KSImageCache::getFromMemory (backgroundData, backgroundSize));
            view->setSize (1280, 310);
            desktop = std::make_unique<KSGuiHarness::DesktopHost> (*view);
            view->startRendering();
            if (! KSGuiHarness::pumpUntil ([this] { return view->hasLiveContext(); }, 5000))
                return;
            view->openGLContext.executeOnGLThread ([this] (juce::OpenGLContext& gl) { content.initialise (gl); }, true);
        }

        ~Page()
        {
            if (view != nullptr)
            {
                if (view->hasLiveContext())
                    view->openGLContext.executeOnGLThread ([this] (juce::OpenGLContext& gl) { content.release (gl); },
                                                           true);
                view->stopAndWaitForClose (2000);
            }
            desktop.reset();
        }

        bool live() const { return view != nullptr && view->hasLiveContext() && content.ready(); }

        // Seconds of one frame on the render thread.
        double frame (bool withContent)
        {
            double seconds = 0.0;
            view->openGLContext.executeOnGLThread (
                [&] (juce::OpenGLContext& gl) {
                    const auto start = std::chrono::steady_clock::now();
                    const int size[2] { 1280, 310 };
                    juce::gl::glViewport (0, 0, 1280, 310);
                    view->drawTexture (size, false);
                    if (withContent)
                        content.draw (gl);
                    juce::gl::glFinish();
                    seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                },
                true);
            return seconds;
        }

        Content content;
        std::unique_ptr<OpenGLComponent> view;
        std::unique_ptr<KSGuiHarness::DesktopHost> desktop;
    };

    void setUpOnce()
    {
        static const bool done = [] {
            setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            KSGuiHarness::useUnitScale();
            return true;
        }();
        static juce::ScopedJuceInitialiser_GUI gui;
        juce::ignoreUnused (done);
    }

    DelayGLCore& delayCore()
    {
        static DelayGLCore core { { 0, 0, 1280, 310 }, 0.0f };
        return core;
    }

    std::unique_ptr<Page> delayPage()
    {
        setUpOnce();
        return std::make_unique<Page> (KSKitPictures::delay_panel_png, KSKitPictures::delay_panel_pngSize, Page::Content
                       { [] (juce::OpenGLContext& gl) {
                            auto& core = delayCore();
                            core.initialiseShaders (gl);
                            for (int i = 0; i < 101; ++i)
                            {
                                core.pushLevel (core.leftMesh, -6.0f * (float) (i % 7), 0.0f);
                                core.pushLevel (core.rightMesh, -5.0f * (float) (i % 9), 0.0f);
                            }
                            core.hidden = false;
                        },
                         [] (juce::OpenGLContext&) { delayCore().drawLevelDisplay(); },
                         [] (juce::OpenGLContext&) { delayCore().releaseShaders(); },
                         [] { return delayCore().hasProgram(); } });
    }

    EQGLCore& eqCore()
    {
        static EQGLCore core { { 130, 44, 1032, 211 }, { 0, 0, 1280, 310 }, 2048 };
        return core;
    }

    std::unique_ptr<Page> eqPage()
    {
        setUpOnce();
        return std::make_unique<Page> (KSKitPictures::fx_panel_eq_png, KSKitPictures::fx_panel_eq_pngSize, Page::Content
                       { [] (juce::OpenGLContext& gl) {
                            // A guitar's spectrum: partials falling 6 dB an octave, the output a little lower.
                            auto& core = eqCore();
                            std::vector<float> input ((size_t) core.getPointCount()), output (input.size());
                            for (size_t i = 0; i < input.size(); ++i)
                            {
                                input[i] = 0.5f / (1.0f + (float) i * 0.05f) * (1.0f + 0.3f * std::sin ((float) i * 0.7f));
                                output[i] = input[i] * 0.7f;
                            }
                            core.setAmplitudes (input.data(), output.data());
                            core.initialiseShaders (gl);
                        },
                         [] (juce::OpenGLContext& gl) { eqCore().draw (gl, 1.0f); },
                         [] (juce::OpenGLContext&) { eqCore().releaseShaders(); },
                         [] { return eqCore().getShaderStatus().startsWith ("GLSL"); } });
    }

    void run (benchmark::State& state, std::unique_ptr<Page> page, bool withContent)
    {
        auto& p = *page;
        if (! p.live())
        {
            state.SkipWithError ("no OpenGL context could be made here");
            return;
        }
        // The first frame makes the textures.
        p.frame (withContent);
        const double cpuBefore = PageBench::cpuSeconds();
        for (auto _ : state)
            state.SetIterationTime (p.frame (withContent));
        state.counters["cpu_ms"] = (PageBench::cpuSeconds() - cpuBefore) * 1000.0 / (double) state.iterations();
    }

    void BM_DelayFrameBackgroundFloor (benchmark::State& state) { run (state, delayPage(), false); }
    void BM_DelayFrameWithHalfDiscs (benchmark::State& state) { run (state, delayPage(), true); }
    void BM_EQFrameBackgroundFloor (benchmark::State& state) { run (state, eqPage(), false); }
    void BM_EQFrameWithSpectra (benchmark::State& state) { run (state, eqPage(), true); }
}

BENCHMARK (BM_DelayFrameBackgroundFloor)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DelayFrameWithHalfDiscs)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EQFrameBackgroundFloor)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EQFrameWithSpectra)->UseManualTime()->Unit (benchmark::kMillisecond);
