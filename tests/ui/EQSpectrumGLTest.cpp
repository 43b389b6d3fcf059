/*
 * Draws the spectrum display with real OpenGL and judges the pixels that come out. A sine goes
 * through EQSpectrumAnalyser, its amplitudes into the EQGLCore of a SpectrumView, and the
 * context's render thread then draws and reads back frames until the test has seen two. Frame and
 * shader status pass to the test thread under a mutex, with an atomic counter telling when they
 * are ready. The sequence runs once for the default context and once for 3.2.
 */
#include "fx/KSEQHistory.h"
#include "tests/support/GuiHarness.h"
#include "ui/fx/EQGLCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace
{
    // Runs during static initialisation, before a test can create a context, because Mesa reads
    // the variable when it picks its driver. The last argument 1 replaces a value already set in
    // the environment.
    const bool softwareGL = [] { return setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0; }();

    // The test renderer: the spectrum display alone on black in a 1280 x 310
    // window, one frame read back whole after drawing.
    struct SpectrumView : juce::Component, juce::OpenGLRenderer
    {
        explicit SpectrumView (juce::OpenGLContext::OpenGLVersion version)
            : core ({ 130, 44, 1032, 211 }, { 0, 0, 1280, 310 }, 2048)
        {
            // The context is configured here because version and renderer have to be set before
            // attachTo. Continuous repainting keeps frames coming without anybody calling repaint,
            // which the wait for two frames relies on.
            setSize (1280, 310);
            context.setRenderer (this);
            context.setOpenGLVersionRequired (version);
            context.setComponentPaintingEnabled (false);
            context.setContinuousRepainting (true);
        }
        // Members are destroyed in reverse order, so core would go before context. Detaching first
        // ends rendering and lets openGLContextClosing release the shaders while core still
        // exists.
        ~SpectrumView() override { context.detach(); }

        void newOpenGLContextCreated() override { core.initialiseShaders (context); }
        void openGLContextClosing() override { core.releaseShaders(); }
        void renderOpenGL() override
        {
            using namespace juce::gl;
            juce::OpenGLHelpers::clear (juce::Colours::black);
            // The real viewport can be larger than 1280 x 310 on a scaled display, so both the
            // drawing scale and the buffer size are taken from it.
            GLint viewport[4] {};
            glGetIntegerv (GL_VIEWPORT, viewport);
            core.draw (context, (float) viewport[2] / 1280.0f);
            std::vector<juce::uint8> rgba ((size_t) (viewport[2] * viewport[3] * 4));
            // Rows are read without padding, as the index arithmetic below expects.
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            juce::Image image (juce::Image::RGB, viewport[2], viewport[3], true, juce::SoftwareImageType());
            for (int y = 0; y < viewport[3]; ++y)
                for (int x = 0; x < viewport[2]; ++x)
                {
                    // OpenGL delivers the bottom row first while the image starts at the top: at a
                    // height of 310, image row 0 comes from buffer row 309.
                    const auto* p = rgba.data() + 4 * ((size_t) (viewport[3] - 1 - y) * (size_t) viewport[2] + (size_t) x);
                    image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
                }
            {
                const std::lock_guard<std::mutex> lock (frameLock);
                frame = image;
                status = core.getShaderStatus();
            }
            // Counted after the frame is stored, so whoever sees a count above zero finds a
            // complete picture.
            ++frames;
        }

        juce::OpenGLContext context;
        EQGLCore core;
        // Guards frame and status, which the render thread writes and the test thread reads.
        std::mutex frameLock;
        juce::Image frame;
        juce::String status;
        std::atomic<int> frames { 0 };
    };

    // Highest row in a column brighter than the black background; -1 for none.
    int topLitRow (const juce::Image& image, int x)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.04f)
                return y;
        return -1;
    }
}

TEST (EQSpectrumGL, FullScaleSineAt1kHzPeaksSixDecibelsUnderTheTopInBothContexts)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();

    // A full-scale 1 kHz sine through the EQ's analyser, unsmoothed.
    EQSpectrumAnalyser analyser;
    analyser.setSampleRate (44100.0f);
    std::vector<float> sine ((size_t) analyser.fftSize);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / 44100.0);
    std::vector<double> spectrum;
    analyser.analyse (sine.data(), spectrum);
    ASSERT_EQ (spectrum.size(), 501u);
    std::vector<float> amplitudes (spectrum.begin(), spectrum.end());

    const struct
    {
        juce::OpenGLContext::OpenGLVersion version;
        const char* name;
    } contexts[] = { { juce::OpenGLContext::defaultGLVersion, "legacy" }, { juce::OpenGLContext::openGL3_2, "3.2" } };
    for (const auto& c : contexts)
    {
        SCOPED_TRACE (c.name);
        SpectrumView view (c.version);
        // Filled before attachTo, while no render thread can be reading the vertices.
        view.core.setAmplitudes (amplitudes.data(), amplitudes.data());
        KSGuiHarness::DesktopHost host (view);
        view.context.attachTo (view);
        // The skip returns from the whole test, so a failure with the first context leaves the
        // second untried.
        if (! KSGuiHarness::pumpUntil ([&] { return view.frames.load() >= 2; }, 20000))
        {
            view.context.detach();
            GTEST_SKIP() << "no OpenGL context could be made on this display (" << c.name << ")";
        }
        juce::Image frame;
        juce::String status;
        {
            const std::lock_guard<std::mutex> lock (view.frameLock);
            frame = view.frame.createCopy();
            status = view.status;
        }
        view.context.detach();
        EXPECT_TRUE (status.startsWith ("GLSL: v")) << status;
        ASSERT_EQ (frame.getWidth(), 1280);

        // 1 kHz: the column of log10(1000 / 20) / 3 of the 1032-pixel rectangle from x 130.
        const int x1k = 130 + juce::roundToInt (1032.0 * std::log10 (1000.0 / 20.0) / 3.0);
        // Starts below any possible row, so a picture without a lit peak fails the comparison
        // instead of passing by chance.
        int peakRow = 1000;
        for (int x = x1k - 4; x <= x1k + 4; ++x)
            if (const int row = topLitRow (frame, x); row >= 0)
                peakRow = std::min (peakRow, row);
        // The rectangle shows 90 dB on 211 rows, so 6 dB are 14 rows and the peak belongs near row
        // 58. The tolerance of 5 rows is about 2 dB.
        const double sixDbRow = 44.0 + 211.0 * 6.0 / 90.0;
        EXPECT_NEAR (peakRow, sixDbRow, 5.0) << "the peak near -6 dB";
        // Away from the tone the spectrum stays low; nothing under the bottom edge.
        const int farRow = topLitRow (frame, 200);
        EXPECT_TRUE (farRow < 0 || farRow > peakRow + 60) << farRow;
        for (int x = 130; x < 1162; x += 37)
            for (int y = 256; y < 310; ++y)
                ASSERT_LT (frame.getPixelAt (x, y).getBrightness(), 0.04f) << x << ", " << y;
        // The areas reach down to the edge's last row.
        EXPECT_GT (frame.getPixelAt (x1k, 255).getBrightness(), 0.04f);

        if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
        {
            const auto file = juce::File (dir).getChildFile (juce::String ("eq-spectrum-gl-") + c.name + ".png");
            // A JUCE file stream appends to an existing file, so an old picture has to go first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (frame, out);
        }
    }
}
