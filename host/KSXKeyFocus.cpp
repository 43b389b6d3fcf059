// Xlib's names (None, KeyPress, Bool, Status) clash with the framework's: this
// source stays out of the library's unity source and includes no framework
// header.
#include "host/KSXKeyFocus.h"

#include <initializer_list>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace plenova
{
    namespace
    {
        Display* asDisplay (void* d) { return static_cast<Display*> (d); }

        // Ctrl+Q counts with Caps Lock and Num Lock in any state.
        const unsigned int lockCombinations[] { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };
    }

    KSXKeyFocus::KSXKeyFocus()
    {
        // Null when no display can be opened; the other methods test for that.
        display = XOpenDisplay (nullptr);
        // Gives 0 when no key produces q, and grabQuitKey() then does nothing.
        if (display != nullptr)
            quitKeyCode = XKeysymToKeycode (asDisplay (display), XK_q);
    }

    KSXKeyFocus::~KSXKeyFocus()
    {
        if (display == nullptr)
            return;
        // Windows of other connections may be gone already; their grabs and
        // selections go with them or with this connection.
        XCloseDisplay (asDisplay (display));
    }

    // Xlib may already have queued events while waiting for a reply, as in focusWindow(). The
    // descriptor then need not become readable although takeEvents() has something to return.
    int KSXKeyFocus::fileDescriptor() const { return display != nullptr ? ConnectionNumber (asDisplay (display)) : -1; }

    KSXKeyFocus::WindowId KSXKeyFocus::focusWindow() const
    {
        if (display == nullptr)
            return 0;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus (asDisplay (display), &focus, &revert);
        return focus;
    }

    KSXKeyFocus::WindowId KSXKeyFocus::rootWindow() const
    {
        return display != nullptr ? DefaultRootWindow (asDisplay (display)) : 0;
    }

    // Climbs from the window through its parents until it meets the ancestor or reaches the root.
    // The first test drops 0 (no focus) and 1 (focus follows the pointer), which are not real
    // windows.
    bool KSXKeyFocus::isInside (WindowId window, WindowId ancestor) const
    {
        if (display == nullptr || window <= PointerRoot || ancestor == 0)
            return false;
        const auto root = rootWindow();
        for (Window w = window; w != 0 && w != root;)
        {
            if (w == ancestor)
                return true;
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (asDisplay (display), w, &rootReturn, &parent, &children, &count) == 0)
                return false;
            // Only the parent is wanted, but the child list belongs to the caller and has to be
            // freed; it is null for a window without children.
            if (children != nullptr)
                XFree (children);
            w = parent;
        }
        return false;
    }

    bool KSXKeyFocus::isViewable (WindowId window) const
    {
        if (display == nullptr || window <= PointerRoot)
            return false;
        XWindowAttributes attributes {};
        // IsViewable requires the window and all its ancestors to be mapped.
        return XGetWindowAttributes (asDisplay (display), window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    void KSXKeyFocus::setFocus (WindowId window)
    {
        if (display == nullptr)
            return;
        // The server's time: a later request of any client still wins. Done
        // when this returns, so another client's next look sees it.
        XSetInputFocus (asDisplay (display), window, RevertToParent, CurrentTime);
        XSync (asDisplay (display), False);
    }

    void KSXKeyFocus::watch (WindowId topLevel, WindowId proxy)
    {
        if (display == nullptr)
            return;
        // Only windows that leave the pair are deselected: after watch (A, B), a call of watch (B,
        // C) clears A, keeps B and adds C.
        for (auto w : { watchedTop, watchedProxy })
            if (w != 0 && w != topLevel && w != proxy)
                XSelectInput (asDisplay (display), w, NoEventMask);
        watchedTop = topLevel;
        watchedProxy = proxy;
        for (auto w : { topLevel, proxy })
            if (w != 0)
                XSelectInput (asDisplay (display), w, FocusChangeMask);
        // Requests wait in Xlib's buffer until sent; no answer is needed here, so a flush is
        // enough.
        XFlush (asDisplay (display));
    }

    void KSXKeyFocus::grabQuitKey (WindowId window)
    {
        if (display == nullptr || quitKeyCode == 0 || window == grabbed)
            return;
        auto* d = asDisplay (display);
        // The server matches modifiers exactly, so each lock state needs its own grab, four in
        // all. The old window is released with the same masks. A window of 0 only releases, and
        // asking again for the current window returns early.
        for (auto locks : lockCombinations)
        {
            if (grabbed != 0)
                XUngrabKey (d, (int) quitKeyCode, ControlMask | locks, grabbed);
            if (window != 0)
                XGrabKey (d, (int) quitKeyCode, ControlMask | locks, window, False, GrabModeAsync, GrabModeAsync);
        }
        grabbed = window;
        XFlush (d);
    }

    KSXKeyFocus::Events KSXKeyFocus::takeEvents()
    {
        Events events;
        if (display == nullptr)
            return events;
        auto* d = asDisplay (display);
        // XPending sends buffered requests and reads what has arrived without waiting, so
        // XNextEvent is called only when an event is queued and does not block.
        while (XPending (d) > 0)
        {
            XEvent e {};
            XNextEvent (d, &e);
            // Focus changes merge into one flag, since the caller can ask for the current focus,
            // while key presses are counted one by one.
            if (e.type == FocusIn || e.type == FocusOut)
                events.focusChanged = true;
            else if (e.type == KeyPress && e.xkey.keycode == quitKeyCode && (e.xkey.state & ControlMask) != 0)
                ++events.quitKeyPresses;
        }
        return events;
    }
}
