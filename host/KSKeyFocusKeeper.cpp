#include "host/KSKeyFocusKeeper.h"

namespace plenova
{
    namespace
    {
        KSXKeyFocus::WindowId handleOf (const juce::ComponentPeer* peer)
        {
            return peer != nullptr ? (KSXKeyFocus::WindowId) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
        }
    }

    // The window that holds the keys. It takes no focus of the framework's
    // own, so what it receives goes to whatever component has the focus.
    class KSKeyFocusKeeper::KeyWindow : public juce::Component, private juce::Timer
    {
    public:
        explicit KeyWindow (KSKeyFocusKeeper& k) : keeper (k)
        {
            setWantsKeyboardFocus (false);
            setInterceptsMouseClicks (false, false);
            setOpaque (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        // The server maps a new window a moment after it was asked to; a
        // second is long enough to wait.
        void retryWhenMapped()
        {
            if (! isTimerRunning() && retries < 50)
                startTimer (20);
        }

    private:
        void timerCallback() override
        {
            stopTimer();
            ++retries;
            keeper.keepKeys (Cause::reclaimed);
        }

        KSKeyFocusKeeper& keeper;
        int retries = 0;
    };

    KSKeyFocusKeeper::KSKeyFocusKeeper (juce::Component& w) : juce::ComponentMovementWatcher (&w), window (w)
    {
        if (! display.isOpen())
            return;
        juce::LinuxEventLoop::registerFdCallback (display.fileDescriptor(), [this] (int) { readEvents(); });
        listening = true;
        // Presses anywhere in the window. Not the desktop's global listener:
        // that asks the server for the pointer every 20 ms, and replies read
        // on the way leave events unseen in the queue until the next one
        // arrives (a click's release waits for the next click).
        window.addMouseListener (this, true);
        attach();
    }

    KSKeyFocusKeeper::~KSKeyFocusKeeper()
    {
        if (! listening)
            return;
        window.removeMouseListener (this);
        juce::LinuxEventLoop::unregisterFdCallback (display.fileDescriptor());
        display.grabQuitKey (0);
        display.watch (0, 0);
        keyWindow.reset();
    }

    void KSKeyFocusKeeper::attach()
    {
        auto* peer = window.getPeer();
        const auto handle = window.isShowing() ? handleOf (peer) : 0;
        if (handle == topLevel && (handle == 0 || keyWindow != nullptr))
            return;
        topLevel = handle;
        keyWindow.reset();
        display.grabQuitKey (topLevel);
        if (topLevel == 0)
        {
            display.watch (0, 0);
            return;
        }
        keyWindow = std::make_unique<KeyWindow> (*this);
        keyWindow->addToDesktop (0, peer->getNativeHandle());
        // Outside the parent's area: never under the pointer, never seen.
        keyWindow->setBounds (-1, -1, 1, 1);
        keyWindow->setVisible (true);
        display.watch (topLevel, handleOf (keyWindow->getPeer()));
        keepKeys (Cause::reclaimed);
    }

    void KSKeyFocusKeeper::componentPeerChanged() { attach(); }

    void KSKeyFocusKeeper::componentVisibilityChanged() { attach(); }

    bool KSKeyFocusKeeper::holdsTheKeys() const
    {
        return keyWindow != nullptr && display.focusWindow() == handleOf (keyWindow->getPeer());
    }

    bool KSKeyFocusKeeper::isOwnWindow (KSXKeyFocus::WindowId w) const
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (handleOf (juce::ComponentPeer::getPeer (i)) == w)
                return true;
        return false;
    }

    void KSKeyFocusKeeper::keepKeys (Cause cause)
    {
        if (topLevel == 0 || keyWindow == nullptr)
            return;
        const auto keys = handleOf (keyWindow->getPeer());
        const auto focus = display.focusWindow();
        if (keys == 0)
            return;
        if (focus == keys)
        {
            if (onKeysHeld)
                onKeysHeld();
            return;
        }
        bool take = false;
        if (focus == topLevel)
            take = true; // the main window itself: keys would follow the pointer into the plug-in
        else if (display.isInside (focus, topLevel))
            // One of the host's own inner windows, or a plug-in's editor
            // that took the keys with a click.
            take = isOwnWindow (focus) || cause == Cause::clickInHost || (wantsKeys && wantsKeys());
        else if (focus <= 1 || focus == display.rootWindow())
            // No window has them (a window that had them closed).
            take = cause != Cause::focusMoved;
        if (! take)
            return;
        if (! display.isViewable (keys))
        {
            if (display.isViewable (topLevel))
                keyWindow->retryWhenMapped();
            return;
        }
        display.setFocus (keys);
        if (onKeysHeld)
            onKeysHeld();
    }

    void KSKeyFocusKeeper::readEvents()
    {
        // Requests read what arrives meanwhile: go on while it says more.
        for (int round = 0; round < 4; ++round)
        {
            const auto events = display.takeEvents();
            if (events.quitKeyPresses > 0 && onQuitKey)
            {
                onQuitKey();
                return;
            }
            if (! events.focusChanged)
                return;
            keepKeys (Cause::focusMoved);
        }
    }

    void KSKeyFocusKeeper::reclaim()
    {
        keepKeys (Cause::reclaimed);
        readEvents();
    }

    void KSKeyFocusKeeper::mouseDown (const juce::MouseEvent&)
    {
        keepKeys (Cause::clickInHost);
        readEvents();
    }
}
