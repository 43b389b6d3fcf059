#include <X11/Xlib.h>

// The framework installs its forgiving X error handler only in standalone
// applications; elsewhere Xlib's default handler ends the process on the
// first error. A bare Xvfb has no window manager, so the window-manager atoms
// the framework sets window properties with do not exist there.
namespace
{
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }
}

void installForgivingXErrorHandler()
{
    XSetErrorHandler (ignoreXError);
}
