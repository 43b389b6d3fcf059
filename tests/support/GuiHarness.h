#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Helpers for tests of components under Xvfb (started with
// -screen 0 1920x1080x24): rendering at scale 1, synthetic mouse and key
// events through a real window peer, a message pump and a logger that keeps
// what it is given. Message thread (the test's thread) only.
namespace KSGuiHarness
{
    // Sets the desktop scale to 1 so component pixels are image pixels, and
    // keeps X errors from ending the process (call it before making windows).
    void useUnitScale();

    // The component and its children painted into a new ARGB image of its size.
    juce::Image render (juce::Component& component);

    // Dispatches every message already queued; returns how many ran.
    int pumpMessages();

    // Dispatches messages until `done` holds or `timeoutMs` passes; the
    // answer of `done` at the end.
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000);

    // A top-level window on the desktop holding one component at (0, 0), so
    // mouse events reach it through a real peer.
    class DesktopHost
    {
    public:
        explicit DesktopHost (juce::Component& content);
        ~DesktopHost();

        juce::Component& getWindow() { return window; }

    private:
        juce::Component window;
        juce::Component& content;
    };

    // Mouse events at a point of a component on the desktop; `mods` carries
    // the keys (ctrl, alt, shift); press and release add the button.
    void mouseMove (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = {});
    void mouseDown (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = {}, bool rightButton = false);
    void mouseUp (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = {});
    // A move with the left button held (a drag after mouseDown).
    void mouseDrag (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = {});
    // A wheel turn at a point: deltaY positive is away from the user, deltaX positive to the right.
    void mouseWheel (juce::Component& target, juce::Point<float> local, float deltaX, float deltaY, juce::ModifierKeys mods = {});
    // Move in, press and release at the centre.
    void click (juce::Component& target, juce::ModifierKeys mods = {}, bool rightButton = false);
    // Two clicks at a point that the framework counts as one double-click
    // however long handling them takes, and never as part of an earlier click.
    void doubleClick (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = {});

    // A key press delivered to the focused component of the target's window.
    bool pressKey (juce::Component& target, const juce::KeyPress& key);

    // Collects every line sent to the framework's logger while it exists.
    class CapturingLogger : public juce::Logger
    {
    public:
        CapturingLogger();
        ~CapturingLogger() override;

        juce::StringArray lines;

    private:
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::Logger* previous = nullptr;
    };

    // Counts the paints a window gives a component: set as the component's
    // effect, it puts the component's own picture on the screen unchanged.
    struct PaintCounter : juce::ImageEffectFilter
    {
        void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
        {
            ++paints;
            g.setOpacity (alpha);
            g.drawImageAt (image, 0, 0);
        }

        int paints = 0;
    };
}
