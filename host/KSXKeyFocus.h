#pragma once

namespace plenova
{
    // The display server's keyboard focus, on a connection of the host's own
    // (the framework's connection is the framework's to read): where the
    // focus is, moving it, hearing focus changes of chosen windows, and one
    // key (Ctrl+Q) taken from a window whichever window inside it has the
    // keys. Without a display every answer is "nothing". Message thread.
    class KSXKeyFocus
    {
    public:
        using WindowId = unsigned long;

        KSXKeyFocus();
        ~KSXKeyFocus();

        bool isOpen() const { return display != nullptr; }
        // Readable when events have arrived; -1 when not open.
        int fileDescriptor() const;

        // The window with the focus: 0 for none, 1 while it follows the pointer.
        WindowId focusWindow() const;
        WindowId rootWindow() const;
        // Whether `window` is `ancestor` or lies inside it.
        bool isInside (WindowId window, WindowId ancestor) const;
        bool isViewable (WindowId window) const;
        // Gives the window the keys (it must be viewable); the server has
        // done it on return.
        void setFocus (WindowId window);

        // Tells of focus changes in these windows (replaces the last pair).
        void watch (WindowId topLevel, WindowId proxy);
        // Takes Ctrl+Q (with or without Caps and Num Lock) from this window
        // and everything inside it; 0 lets go.
        void grabQuitKey (WindowId window);

        struct Events
        {
            bool focusChanged = false;
            int quitKeyPresses = 0;
        };
        // What arrived since the last call (also what an earlier request
        // read from the connection on the way).
        Events takeEvents();

    private:
        void* display = nullptr;
        WindowId watchedTop = 0, watchedProxy = 0, grabbed = 0;
        unsigned int quitKeyCode = 0;
    };
}
