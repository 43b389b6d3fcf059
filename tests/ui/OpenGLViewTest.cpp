#include "tests/support/GuiHarness.h"
#include "ui/kit/OpenGLComponent.h"
#include "ui/kit/OpenGLSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

namespace
{
    // Mesa's software renderer under Xvfb, before anything opens a display.
    const bool softwareGL = [] { return setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0; }();

    using ThreadID = juce::Thread::ThreadID;

    // Where the pool's GL work ran: the threads of texture uploads and releases.
    struct ThreadLog
    {
        void add (std::set<ThreadID>& set)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            set.insert (juce::Thread::getCurrentThreadId());
        }
        std::set<ThreadID> snapshot (const std::set<ThreadID>& set)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return set;
        }
        std::mutex mutex;
        std::set<ThreadID> uploads, creations, frames;
    };

    juce::Image twoBands (juce::Colour top, juce::Colour bottom)
    {
        juce::Image image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (top);
        g.fillRect (0, 0, 64, 32);
        g.setColour (bottom);
        g.fillRect (0, 32, 64, 32);
        return image;
    }

    juce::Image leftHalf (juce::Colour c)
    {
        juce::Image image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (c);
        g.fillRect (0, 0, 32, 64);
        return image;
    }

    struct Child : GLSubComponent
    {
        Child (juce::OpenGLContext* c, const juce::Image& image, ThreadLog& l) : GLSubComponent (c, image), log (l) {}
        void uploadPrimaryTexture() override
        {
            log.add (log.uploads);
            GLSubComponent::uploadPrimaryTexture();
        }
        void renderGL (float scale) override
        {
            lastScale = scale;
            ++renders;
        }
        ThreadLog& log;
        std::atomic<float> lastScale { 0.0f };
        std::atomic<int> renders { 0 };
    };

    struct View : OpenGLComponent
    {
        View (const juce::Image& background, ThreadLog& l) : OpenGLComponent (background), log (l) {}
        // The render thread calls the overrides below: stop it before they go.
        ~View() override
        {
            if (openGLContext.getTargetComponent() != nullptr)
                stopRendering();
        }

        void uploadPrimaryTexture() override
        {
            log.add (log.uploads);
            OpenGLComponent::uploadPrimaryTexture();
        }
        void newOpenGLContextCreated() override
        {
            log.add (log.creations);
            OpenGLComponent::newOpenGLContextCreated();
            ++created;
        }
        void renderOpenGL() override
        {
            OpenGLComponent::renderOpenGL();
            log.add (log.frames);
            drawnTextureWidth = (useSecondary.load() != 0 ? secondaryTexture : primaryTexture).textureWidth;
            // What this frame drew (before the framework paints the widgets over it).
            const juce::Point<int> points[] { { 16, 16 }, { 48, 16 }, { 48, 48 }, { 16, 48 } };
            std::array<juce::Colour, 4> read;
            for (size_t i = 0; i < 4; ++i)
            {
                juce::uint8 rgba[4] {};
                juce::gl::glReadPixels (points[i].x, getViewportSize()[1] - 1 - points[i].y, 1, 1, juce::gl::GL_RGBA,
                                        juce::gl::GL_UNSIGNED_BYTE, rgba);
                read[i] = juce::Colour (rgba[0], rgba[1], rgba[2], rgba[3]);
            }
            {
                const std::lock_guard<std::mutex> lock (sampleLock);
                samples = read;
            }
            ++frames;
        }
        void openGLContextClosing() override
        {
            OpenGLComponent::openGLContextClosing();
            idsAfterClosing = textureIds();
            contextCurrentWhileClosing = juce::OpenGLContext::getCurrentContext() == &openGLContext;
            ++closings;
        }
        std::array<juce::Colour, 4> lastSamples()
        {
            const std::lock_guard<std::mutex> lock (sampleLock);
            return samples;
        }

        ThreadLog& log;
        std::atomic<int> created { 0 }, frames { 0 }, closings { 0 }, drawnTextureWidth { 0 };
        std::array<juce::uint32, 2> idsAfterClosing { 1, 1 };
        bool contextCurrentWhileClosing = false;
        std::mutex sampleLock;
        std::array<juce::Colour, 4> samples {};
    };

    bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                   + std::abs (a.getBlue() - b.getBlue())
               <= tolerance;
    }

    struct GLFixture : ::testing::Test
    {
        GLFixture() { KSGuiHarness::useUnitScale(); }

        // Frames rendered after `count`, asked for as the pages' feed ticks ask;
        // false when no context ever appears.
        bool waitForFrames (View& view, int count)
        {
            return KSGuiHarness::pumpUntil ([&] {
                view.requestFrame();
                return view.frames.load() >= count;
            }, 30000);
        }

        juce::ScopedJuceInitialiser_GUI gui;
        ThreadLog log;
    };

    // The view's own painting (an attached context takes over the component's
    // snapshot, so paint is called directly).
    juce::Image paintOnly (juce::Component& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }

    const juce::Colour red (0xffff0000), blue (0xff0000ff), halfGreen (0x8000ff00);

    // A 2x picture: one-pixel red and blue columns over the top half, green below.
    juce::Image stripesOverGreen (int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        for (int x = 0; x < size; ++x)
        {
            g.setColour (x % 2 == 0 ? red : blue);
            g.fillRect (x, 0, 1, size / 2);
        }
        g.setColour (juce::Colour (0xff00ff00));
        g.fillRect (0, size / 2, size, size / 2);
        return image;
    }
}

TEST (GLTextureSlot, HalvesEvenPicturesAtLeastTwiceTheViewportIntoBlockMeans)
{
    const struct
    {
        int w, h, vw, vh, shrink;
    } cases[] = {
        { 2560, 620, 1280, 310, 2 }, // 2x art at scale 1
        { 2560, 620, 2560, 620, 1 }, // at scale 2
        { 2560, 620, 1920, 465, 1 }, // at 1.5: drawn from the whole picture
        { 2560, 620, 640, 155, 2 },  // smaller still: halved once, then filtered
        { 2561, 620, 1280, 310, 1 }, // odd: no exact blocks
        { 64, 64, 0, 0, 1 },         // no viewport yet
    };
    for (const auto& c : cases)
        EXPECT_EQ (GLTextureSlot::shrinkFor (c.w, c.h, c.vw, c.vh), c.shrink) << c.w << " x " << c.h << " over " << c.vw;

    // Each texel the rounded mean of its 2 x 2 block, per unpremultiplied channel; bottom row first.
    const auto pixels = GLTextureSlot::bottomUpPixels (stripesOverGreen (4), 2);
    ASSERT_EQ (pixels.size(), 4u);
    EXPECT_EQ (pixels[0], 0xff00ff00u) << "bottom row: green";
    EXPECT_EQ (pixels[2], 0xff800080u) << "top row: red and blue mixed";
    EXPECT_EQ (GLTextureSlot::bottomUpPixels (stripesOverGreen (4), 1).size(), 16u);
}

// A live view's periodic displays are drawn together, at most one frame an
// interval: a display's period, or a third of a second on a software rasteriser.
TEST (GLFramePacing, DelaysAndIntervals)
{
    const struct
    {
        double now, last, interval, delay;
    } delays[] = {
        { 1000.0, -1.0e9, 16.0, 0.0 }, // the first request: at once
        { 1000.0, 990.0, 16.0, 6.0 },  // inside the interval: the rest of it
        { 1000.0, 984.0, 16.0, 0.0 },  // the interval just over
        { 1000.0, 1000.0, 333.0, 333.0 },
        { 1000.0, 600.0, 333.0, 0.0 },
    };
    for (const auto& c : delays)
        EXPECT_DOUBLE_EQ (OpenGLComponent::pacedDelayMs (c.now, c.last, c.interval), c.delay) << c.now << " " << c.last;

    const struct
    {
        bool software;
        double refreshHz, interval;
    } intervals[] = {
        { false, 60.0, 1000.0 / 60.0 }, { false, 144.0, 1000.0 / 144.0 }, { false, 0.0, 1000.0 / 60.0 },
        { true, 60.0, OpenGLComponent::softwareFrameIntervalMs }, { true, 1.0, 1000.0 },
    };
    for (const auto& c : intervals)
        EXPECT_DOUBLE_EQ (OpenGLComponent::frameIntervalFor (c.software, c.refreshHz), c.interval)
            << c.software << " " << c.refreshHz;
}

TEST_F (GLFixture, SoftwarePaintingWhileNotLive)
{
    View view (twoBands (red, blue), log);
    view.setSize (64, 64);
    const auto image = paintOnly (view);
    EXPECT_EQ (image.getPixelAt (10, 10), red);
    EXPECT_EQ (image.getPixelAt (10, 50), blue);

    view.setSecondaryImage (twoBands (blue, red));
    view.setUseSecondary (1);
    EXPECT_EQ (paintOnly (view).getPixelAt (10, 10), blue);

    // A pool without a picture paints and uploads nothing.
    View empty ({}, log);
    empty.setSize (64, 64);
    EXPECT_EQ (paintOnly (empty).getPixelAt (10, 10).getAlpha(), 0);
    EXPECT_FALSE (empty.primaryTexture.hasImage());
    EXPECT_TRUE (empty.stopAndWaitForClose (200)) << "never started: nothing to wait for";
}

TEST_F (GLFixture, RendersUprightWithChildrenBlendedAndRestarts)
{
    juce::Component window;
    window.setSize (64, 64);
    View view (twoBands (red, blue), log);
    view.setBounds (0, 0, 64, 64);
    Child child (&view.openGLContext, leftHalf (halfGreen), log);
    child.setBounds (0, 0, 64, 64);
    view.addAndMakeVisible (child);
    view.addGLSubComponent (&child);
    window.addAndMakeVisible (view);
    KSGuiHarness::DesktopHost host (window);
    // Whatever ends the test, rendering stops before the child goes.
    struct Stopper
    {
        View& v;
        ~Stopper() { v.stopRendering(); }
    } stopper { view };

    view.startRendering();
    EXPECT_TRUE (view.isLive());
    EXPECT_TRUE (child.isLive());
    if (! view.hasLiveContext())
    {
        EXPECT_EQ (paintOnly (view).getPixelAt (48, 10), red) << "software painting until the context exists";
    }

    if (! waitForFrames (view, 3))
        GTEST_SKIP() << "no OpenGL context appeared on this display";

    // Textures were made on the render thread, never on this one.
    const auto me = juce::Thread::getCurrentThreadId();
    const auto uploads = log.snapshot (log.uploads);
    const auto creations = log.snapshot (log.creations);
    ASSERT_EQ (creations.size(), 1u);
    EXPECT_EQ (uploads, creations) << "uploads ran where the context was created";
    EXPECT_EQ (uploads.count (me), 0u);
    EXPECT_EQ (log.snapshot (log.frames).count (me), 0u);
    EXPECT_GT (child.renders.load(), 0);
    EXPECT_FLOAT_EQ (child.lastScale.load(), 1.0f);
    EXPECT_EQ (view.getViewportSize(), (std::array<int, 2> { 64, 64 }));

    const auto samples = view.lastSamples();
    EXPECT_TRUE (near (samples[0], juce::Colour (0xff808000))) << "top left: red under half green " << samples[0].toString();
    EXPECT_TRUE (near (samples[1], red)) << "top right " << samples[1].toString();
    EXPECT_TRUE (near (samples[2], blue)) << "bottom right " << samples[2].toString();
    EXPECT_TRUE (near (samples[3], juce::Colour (0xff008080))) << "bottom left " << samples[3].toString();

    // Live with its context: the software picture is not painted as well.
    EXPECT_EQ (paintOnly (view).getPixelAt (48, 10).getAlpha(), 0);

    view.stopRendering();
    EXPECT_EQ (view.closings.load(), 1);
    EXPECT_TRUE (view.contextCurrentWhileClosing) << "textures deleted with their context current";
    EXPECT_EQ (view.idsAfterClosing, (std::array<juce::uint32, 2> { 0, 0 }));
    EXPECT_EQ (child.textureIds()[0], 0u);
    EXPECT_FALSE (view.isLive());
    EXPECT_EQ (paintOnly (view).getPixelAt (48, 10), red) << "software painting again";

    // Start again: textures come back from the kept pixel copies.
    const int before = view.frames.load();
    view.startRendering();
    ASSERT_TRUE (waitForFrames (view, before + 3));
    EXPECT_EQ (view.created.load(), 2);
    EXPECT_TRUE (near (view.lastSamples()[1], red));
    EXPECT_TRUE (near (view.lastSamples()[0], juce::Colour (0xff808000)));

    // The owner's teardown of a live view: stop, then a bounded wait that the close ends.
    EXPECT_TRUE (view.stopAndWaitForClose (200));
    EXPECT_EQ (view.closings.load(), 2);
}

TEST_F (GLFixture, RetriesWithoutMultisamplingWhenNoContextAppears)
{
    // Not on screen yet, so the first attachment makes no context.
    juce::Component window;
    window.setSize (64, 64);
    View view (twoBands (red, blue), log);
    view.setBounds (0, 0, 64, 64);
    window.addAndMakeVisible (view);
    view.startRendering();
    // A software rasteriser starts without: it would pay for every sample.
    const bool software = KSOpenGLSupport::rasterisesInSoftware();
    EXPECT_EQ (view.isUsingMultisampling(), ! software);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! view.isUsingMultisampling(); }, 20000));
    EXPECT_EQ (paintOnly (view).getPixelAt (48, 10), red) << "software painting without a context";
    // A hidden view waits for its context: the framework makes none before it shows.
    KSGuiHarness::pumpUntil ([] { return false; }, OpenGLComponent::contextWaitMs + 300);
    EXPECT_TRUE (view.isLive());
    EXPECT_FALSE (KSOpenGLSupport::contextFailed());

    KSGuiHarness::DesktopHost host (window);
    if (! waitForFrames (view, 2))
        GTEST_SKIP() << "no OpenGL context appeared on this display";
    EXPECT_TRUE (near (view.lastSamples()[1], red));
    view.stopRendering();
}

TEST_F (GLFixture, A2xPictureIsDrawnFromAHalvedTextureAndANewPictureShowsWhileLive)
{
    View view (stripesOverGreen (128), log);
    view.setBounds (0, 0, 64, 64);
    KSGuiHarness::DesktopHost host (view);
    view.startRendering();
    if (! waitForFrames (view, 2))
        GTEST_SKIP() << "no OpenGL context appeared on this display";

    EXPECT_EQ (view.drawnTextureWidth.load(), 64) << "a quarter of the texels";
    auto samples = view.lastSamples();
    EXPECT_TRUE (near (samples[0], juce::Colour (0xff800080), 8)) << "the stripes mixed, as filtering showed them "
                                                                  << samples[0].toString();
    EXPECT_TRUE (near (samples[3], juce::Colour (0xff00ff00), 8)) << samples[3].toString();

    // A picture given while live replaces the one its texture was made from at the next frame.
    view.setSecondaryImage (twoBands (red, red));
    view.setUseSecondary (1);
    ASSERT_TRUE (waitForFrames (view, view.frames.load() + 2));
    EXPECT_TRUE (near (view.lastSamples()[2], red));
    view.setSecondaryImage (twoBands (blue, red));
    ASSERT_TRUE (waitForFrames (view, view.frames.load() + 2));
    samples = view.lastSamples();
    EXPECT_TRUE (near (samples[1], blue)) << samples[1].toString();
    EXPECT_TRUE (near (samples[2], red)) << samples[2].toString();
    EXPECT_EQ (view.drawnTextureWidth.load(), 64) << "64 x 64 over 64 x 64: whole";
    view.stopRendering();
}
