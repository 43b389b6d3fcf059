// One OpenGL frame of the delay page at 1280 x 310 under the machine's GL
// (llvmpipe under Xvfb): the background texture alone (floor), and the
// background with the two half-discs, whose buffers are made per draw.
// Each frame is timed on the render thread up to glFinish. Skips when no
// GL context can be made.
#include "tests/support/GuiHarness.h"
#include "ui/fx/DelayGLCore.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/OpenGLComponent.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
    struct Page
    {
        Page()
        {
            setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            const auto background = KSImageCache::getFromMemory (KSKitPictures::delay_panel_png,
                                                                 KSKitPictures::delay_panel_pngSize);
            KSGuiHarness::useUnitScale();
            view = std::make_unique<OpenGLComponent> (background);
            view->setSize (1280, 310);
            desktop = std::make_unique<KSGuiHarness::DesktopHost> (*view);
            view->startRendering();
            if (! KSGuiHarness::pumpUntil ([this] { return view->hasLiveContext(); }, 5000))
                return;
            view->openGLContext.executeOnGLThread ([this] (juce::OpenGLContext& c) { core.initialiseShaders (c); }, true);
            for (int i = 0; i < 101; ++i)
            {
                core.pushLevel (core.leftMesh, -6.0f * (float) (i % 7), 0.0f);
                core.pushLevel (core.rightMesh, -5.0f * (float) (i % 9), 0.0f);
            }
            core.hidden = false;
        }

        ~Page()
        {
            if (view != nullptr)
            {
                if (view->hasLiveContext())
                    view->openGLContext.executeOnGLThread ([this] (juce::OpenGLContext&) { core.releaseShaders(); }, true);
                view->stopAndWaitForClose (2000);
            }
            desktop.reset();
        }

        bool live() const { return view != nullptr && view->hasLiveContext() && core.hasProgram(); }

        // Seconds of one frame on the render thread.
        double frame (bool withContent)
        {
            double seconds = 0.0;
            view->openGLContext.executeOnGLThread (
                [&] (juce::OpenGLContext&) {
                    const auto start = std::chrono::steady_clock::now();
                    const int size[2] { 1280, 310 };
                    juce::gl::glViewport (0, 0, 1280, 310);
                    view->drawTexture (size, false);
                    if (withContent)
                        core.drawLevelDisplay();
                    juce::gl::glFinish();
                    seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                },
                true);
            return seconds;
        }

        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<OpenGLComponent> view;
        std::unique_ptr<KSGuiHarness::DesktopHost> desktop;
        DelayGLCore core { { 0, 0, 1280, 310 }, 0.0f };
    };

    Page& page()
    {
        static Page p;
        return p;
    }

    void run (benchmark::State& state, bool withContent)
    {
        auto& p = page();
        if (! p.live())
        {
            state.SkipWithError ("no OpenGL context could be made here");
            return;
        }
        for (auto _ : state)
            state.SetIterationTime (p.frame (withContent));
    }

    void BM_DelayFrameBackgroundFloor (benchmark::State& state) { run (state, false); }
    void BM_DelayFrameWithHalfDiscs (benchmark::State& state) { run (state, true); }
}

BENCHMARK (BM_DelayFrameBackgroundFloor)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DelayFrameWithHalfDiscs)->UseManualTime()->Unit (benchmark::kMillisecond);
