/*
 * Compiles and links the three shader pairs in a real OpenGL context attached to a small
 * component, and skips the test when no context appears. The work runs in a callback on JUCE's
 * render thread, which stores its results under a mutex and raises an atomic flag. The test thread
 * pumps messages until it sees the flag, detaches the context and then reads the results.
 */
#include "tests/support/GuiHarness.h"
#include "ui/kit/KSShaderSources.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace
{
    // Compiles and links the display programs on the context's render thread.
    struct ShaderCompiler : juce::OpenGLRenderer
    {
        struct Program
        {
            const char* name;
            const char* vertex;
            const char* fragment;
        };

        void newOpenGLContextCreated() override
        {
            const Program programs[] = {
                { "spectrum", KSShaderSources::spectrumVertex, KSShaderSources::spectrumFragment },
                { "halfDisc", KSShaderSources::halfDiscVertex, KSShaderSources::halfDiscFragment },
                { "levelHistory", KSShaderSources::levelHistoryVertex, KSShaderSources::levelHistoryFragment },
            };
            juce::StringArray problems;
            int linked = 0;
            for (const auto& p : programs)
            {
                // Built anew for each pair and destroyed at the end of the iteration, while the
                // context is still current, which the GL calls in its destructor need.
                juce::OpenGLShaderProgram program (*juce::OpenGLContext::getCurrentContext());
                if (! program.addVertexShader (p.vertex))
                    problems.add (juce::String (p.name) + " vertex: " + program.getLastError());
                else if (! program.addFragmentShader (p.fragment))
                    problems.add (juce::String (p.name) + " fragment: " + program.getLastError());
                else if (! program.link())
                    problems.add (juce::String (p.name) + " link: " + program.getLastError());
                else
                    ++linked;
            }
            // The slow compiling is done on locals, so the lock covers just the hand-over of the
            // results.
            const std::lock_guard<std::mutex> lock (mutex);
            errors = problems.joinIntoString ("\n");
            linkedCount = linked;
            renderer = juce::String ((const char*) juce::gl::glGetString (juce::gl::GL_RENDERER));
            done = true;
        }

        void renderOpenGL() override {}
        void openGLContextClosing() override {}

        std::mutex mutex;
        juce::String errors, renderer;
        int linkedCount = 0;
        std::atomic<bool> done { false };
    };
}

TEST (ShaderSources, CompileAndLinkInAnOpenGLContext)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    juce::Component surface;
    surface.setSize (64, 64);
    KSGuiHarness::DesktopHost host (surface);

    ShaderCompiler compiler;
    juce::OpenGLContext context;
    context.setRenderer (&compiler);
    context.setContinuousRepainting (false);
    context.attachTo (surface);
    const bool created = KSGuiHarness::pumpUntil ([&] { return compiler.done.load(); }, 30000);
    // Stops the render thread before the results are read and before compiler, to which the
    // context holds a bare pointer, is destroyed.
    context.detach();

    if (! created)
        GTEST_SKIP() << "no OpenGL context could be made on this display (GLX under Xvfb)";
    const std::lock_guard<std::mutex> lock (compiler.mutex);
    // The 3 has to match the number of rows in programs; a new pair needs both changed.
    EXPECT_EQ (compiler.linkedCount, 3) << compiler.errors << "\nrenderer: " << compiler.renderer;
    EXPECT_TRUE (compiler.errors.isEmpty()) << compiler.errors;
}
