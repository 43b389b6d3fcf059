// Asks the window system itself: kept out of the unity object, since the
// framework's X declarations come only with the define below.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/kit/OpenGLSupport.h"

#include <atomic>
#include <cstring>
#include <optional>

#if JUCE_LINUX || JUCE_BSD
 #include <GL/glx.h>
 #ifndef GLX_RENDERER_ACCELERATED_MESA
  #define GLX_RENDERER_ACCELERATED_MESA 0x8186
 #endif
#endif

namespace
{
    // Both flags only ever go from false to true, so a single failed context or software renderer
    // name holds for every later view.
    std::atomic<bool> failed { false };
    std::atomic<bool> softwareSeen { false };

    // Each early return hands back a Probe as default-constructed; the fields are set only once
    // GLX is known to be present.
    KSOpenGLSupport::Probe askTheDisplay()
    {
        KSOpenGLSupport::Probe answer;
#if JUCE_LINUX || JUCE_BSD
        auto* windowSystem = juce::XWindowSystem::getInstance();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr)
            return answer;
        // Held until the function returns, since the display connection is shared with the
        // framework's own X calls.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        int errorBase = 0, eventBase = 0;
        // Has to precede the other glX calls, which need the extension on the server.
        if (glXQueryExtension (display, &errorBase, &eventBase) != True)
            return answer;
        auto* x11 = juce::X11Symbols::getInstance();
        const int screen = x11->xDefaultScreen (display);
        // The views' pixel format without its optional multisampling, as the
        // framework asks for it last.
        const int attributes[] { GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8,
                                 GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None };
        int count = 0;
        // Only the count matters. The array belongs to the caller and is freed with XFree; no
        // match gives null and leaves nothing to free.
        if (auto* configs = glXChooseFBConfig (display, screen, attributes, &count))
            x11->xFree (configs);
        answer.available = count > 0;
        // Hardware is assumed unless Mesa's query says otherwise, so a driver without that
        // extension counts as accelerated.
        answer.accelerated = true;
        using QueryRenderer = Bool (*) (Display*, int, int, int, unsigned int*);
        const char* extensions = glXQueryExtensionsString (display, screen);
        // The extension string is tested first because glXGetProcAddressARB may return a non-null
        // pointer even for a function the driver lacks.
        if (extensions != nullptr && std::strstr (extensions, "GLX_MESA_query_renderer") != nullptr)
            if (auto query = (QueryRenderer) glXGetProcAddressARB ((const GLubyte*) "glXQueryRendererIntegerMESA"))
            {
                unsigned int accelerated = 1;
                if (query (display, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated) == True)
                    answer.accelerated = accelerated != 0;
            }
#else
        answer.available = answer.accelerated = true;
#endif
        return answer;
    }
}

namespace
{
    std::optional<KSOpenGLSupport::Probe>& answered()
    {
        static std::optional<KSOpenGLSupport::Probe> answer;
        return answer;
    }
}

// Asks the display on the first call only. The reference is to the stored answer, so a later
// answerProbeWith changes what it shows.
const KSOpenGLSupport::Probe& KSOpenGLSupport::probe()
{
    auto& answer = answered();
    if (! answer.has_value())
        answer = askTheDisplay();
    return *answer;
}

// Replaces the stored answer, or pre-empts the display query if none was made; the two flags keep
// their values.
void KSOpenGLSupport::answerProbeWith (const Probe& answer)
{
    answered() = answer;
}

bool KSOpenGLSupport::canAttach()
{
    return probe().available && ! failed.load();
}

void KSOpenGLSupport::reportContextFailure()
{
    failed.store (true);
}

bool KSOpenGLSupport::contextFailed()
{
    return failed.load();
}

// Matches anywhere in the name, ignoring case: "llvmpipe (LLVM, 256 bits)" is software, an empty
// name is not.
bool KSOpenGLSupport::isSoftwareRenderer (const juce::String& rendererName)
{
    for (const auto* name : { "llvmpipe", "softpipe", "swrast", "Software Rasterizer" })
        if (rendererName.containsIgnoreCase (name))
            return true;
    return false;
}

void KSOpenGLSupport::reportRenderer (const juce::String& rendererName)
{
    if (isSoftwareRenderer (rendererName))
        softwareSeen.store (true);
}

// A renderer name seen in a real context outweighs a probe that reported acceleration.
bool KSOpenGLSupport::rasterisesInSoftware()
{
    return softwareSeen.load() || (probe().available && ! probe().accelerated);
}

// The setting is checked first, so a switched-off view never causes a display query.
KSOpenGLSupport::Drawing KSOpenGLSupport::drawingFor (bool enabledInSettings)
{
    if (! enabledInSettings)
        return Drawing::switchedOff;
    if (! canAttach())
        return Drawing::unavailable;
    return rasterisesInSoftware() ? Drawing::withSoftwareOpenGL : Drawing::withOpenGL;
}

const char* KSOpenGLSupport::drawingKey (Drawing drawing)
{
    switch (drawing)
    {
        case Drawing::withOpenGL: return "GLStateOn";
        case Drawing::withSoftwareOpenGL: return "GLStateSoft";
        case Drawing::switchedOff: return "GLStateOff";
        case Drawing::unavailable: return "GLStateNone";
    }
    return "GLStateOff";
}
