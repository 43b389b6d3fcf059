#pragma once

#include <juce_core/juce_core.h>

// Whether this process can draw through OpenGL, asked before a context is
// attached: on a display without GLX the framework's context still starts
// its render thread, which dies on the missing configuration. A context that
// was attached and never appeared counts as unavailable too. Both states of
// the effects page are complete ways of drawing it; this says which one the
// page uses, for the page and for the settings.
//
// Threads: message thread (the probe asks the window system once).
namespace KSOpenGLSupport
{
    struct Probe
    {
        bool available = false;
        // False for a software rasteriser (Mesa's llvmpipe, softpipe), whose
        // every pixel costs CPU time: the views draw fewer frames there.
        bool accelerated = false;
    };

    // The display's answer, asked once.
    const Probe& probe();
    // Tests: the answer without asking the display, whose GL driver would
    // load into the process (a sanitizer build keeps it out).
    void answerProbeWith (const Probe& answer);

    // Whether a view may attach a context now: the display has GLX with a
    // configuration for the views' pixel format, and no context failed.
    bool canAttach();

    // A view's context did not appear in time (or failed): the views draw
    // without OpenGL for the rest of the process.
    void reportContextFailure();
    bool contextFailed();

    // A context was made with this renderer (render thread).
    void reportRenderer (const juce::String& rendererName);
    bool isSoftwareRenderer (const juce::String& rendererName);
    // The display's renderer rasterises on the CPU, as the probe or a
    // context's renderer said (message thread).
    bool rasterisesInSoftware();

    enum class Drawing
    {
        withOpenGL,
        // Through a software rasteriser: live displays at a few frames a second.
        withSoftwareOpenGL,
        switchedOff,
        unavailable
    };
    // How the effects page is drawn for the "GLEnabled" setting read now.
    Drawing drawingFor (bool enabledInSettings);
    // The translation key of that state, for the settings page.
    const char* drawingKey (Drawing drawing);
}
