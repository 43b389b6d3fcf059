#pragma once

#include "host/KSXKeyFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plenova
{
    // Keeps the keys with the host's window. The display server sends a key
    // to the innermost window under the pointer inside the window holding
    // the focus, so while the main window itself holds it, every key typed
    // with the pointer over a plug-in's editor goes to the plug-in. The keys
    // are held instead by a 1 x 1 window of the host's, a child of the main
    // window placed outside its visible area (nothing is ever under the
    // pointer there); the framework hands what it receives to the focused
    // component as usual. A plug-in's editor that takes the keys with a
    // click keeps them unless `wantsKeys` says the host wants them (the
    // computer keyboard is on); a click in the window takes them back.
    // Ctrl+Q is taken from the whole window for `onQuitKey`.
    //
    // Message thread.
    class KSKeyFocusKeeper : private juce::MouseListener, private juce::ComponentMovementWatcher
    {
    public:
        explicit KSKeyFocusKeeper (juce::Component& window);
        ~KSKeyFocusKeeper() override;

        std::function<bool()> wantsKeys;
        std::function<void()> onQuitKey;
        // Told whenever the key window has the keys (a component must have
        // the framework's focus for them to go anywhere).
        std::function<void()> onKeysHeld;

        // Gives the window the keys unless a window other than the main
        // window or one inside it has them (after a dialog of the host's
        // closed, which leaves them with no window).
        void reclaim();

        // Whether the host's own key window holds the keys.
        bool holdsTheKeys() const;

    private:
        enum class Cause
        {
            focusMoved,
            clickInHost,
            reclaimed
        };

        void mouseDown (const juce::MouseEvent&) override;
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override;
        void componentVisibilityChanged() override;
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

        void attach();
        void readEvents();
        void keepKeys (Cause);
        bool isOwnWindow (KSXKeyFocus::WindowId) const;

        class KeyWindow;
        juce::Component& window;
        KSXKeyFocus display;
        std::unique_ptr<KeyWindow> keyWindow;
        KSXKeyFocus::WindowId topLevel = 0;
        bool listening = false;
    };
}
