/*
 * Drives components as a user would, by handing made-up mouse and key events to the window peer
 * that holds them, and runs the message queue by hand. DesktopHost supplies the peer; without one,
 * mouse events are dropped silently and pressKey returns false. The mouse functions share
 * lastStamp, which keeps event times increasing, and the framework's global currentModifiers.
 * Handling an event may post further work, so a test may need to pump messages before looking at
 * the result.
 */
#include "tests/support/GuiHarness.h"

#include <algorithm>

// In XErrorHandler.cpp, away from the framework's names (Xlib's macros clash with them).
void installForgivingXErrorHandler();

namespace juce
{
    // The framework is built without modal loops, so it has no
    // runDispatchLoopUntil; this is the Linux message loop's one step.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

void KSGuiHarness::useUnitScale()
{
    installForgivingXErrorHandler();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

juce::Image KSGuiHarness::render (juce::Component& component)
{
    // At least 1 by 1, so that an unsized component still gets a valid image. It starts out
    // transparent, and the software type keeps the pixels in ordinary memory.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // True ignores the component's own alpha, so a half-transparent component is drawn at full
    // strength.
    component.paintEntireComponent (g, true);
    return image;
}

int KSGuiHarness::pumpMessages()
{
    int count = 0;
    // True makes the call return false on an empty queue instead of waiting. Messages posted by
    // the handlers themselves are run and counted too.
    while (juce::dispatchNextMessageOnSystemQueue (true))
        ++count;
    return count;
}

bool KSGuiHarness::pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        // Asks once more, since the last message may have met the condition just as time ran out.
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        // Sleeps only when the queue is empty, so waiting does not spin and a backlog runs without
        // delay.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// Moves the component to (0, 0) and keeps a reference to it, so it must outlive the host.
KSGuiHarness::DesktopHost::DesktopHost (juce::Component& c) : content (c)
{
    window.setBounds (0, 0, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()));
    c.setTopLeftPosition (0, 0);
    window.addAndMakeVisible (c);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
}

KSGuiHarness::DesktopHost::~DesktopHost()
{
    // Detaches the content first, as the window does not own it.
    window.removeChildComponent (&content);
    window.removeFromDesktop();
}

namespace KSGuiHarnessEvents
{
    // Event times only ever move forward; a double-click stamps its own.
    juce::int64 lastStamp = 0;

    juce::int64 stamp()
    {
        // If the last stamp was 1000 and the clock still reads 1000, this gives 1001.
        lastStamp = std::max (juce::Time::currentTimeMillis(), lastStamp + 1);
        return lastStamp;
    }

    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods, juce::int64 time)
    {
        auto* peer = target.getPeer();
        if (peer == nullptr)
            return;
        // The peer expects positions relative to its own top-level component, not to the target.
        const auto inPeer = peer->getComponent().getLocalPoint (&target, local);
        // Mouse events take their keys from the framework's current modifiers.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
    {
        send (target, local, mods, stamp());
    }

    // Drops button flags from the caller's modifiers, so that the functions below alone decide
    // which button is down.
    juce::ModifierKeys keysOnly (juce::ModifierKeys mods)
    {
        return mods.withoutMouseButtons();
    }
}

void KSGuiHarness::mouseMove (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    KSGuiHarnessEvents::send (target, local, KSGuiHarnessEvents::keysOnly (mods));
}

void KSGuiHarness::mouseDown (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods, bool rightButton)
{
    const auto button = rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
    KSGuiHarnessEvents::send (target, local, KSGuiHarnessEvents::keysOnly (mods).withFlags (button));
}

void KSGuiHarness::mouseUp (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    // No button flag is set: the framework sees a release when a button that was down no longer
    // is.
    KSGuiHarnessEvents::send (target, local, KSGuiHarnessEvents::keysOnly (mods));
}

void KSGuiHarness::mouseDrag (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    KSGuiHarnessEvents::send (target, local, KSGuiHarnessEvents::keysOnly (mods).withFlags (juce::ModifierKeys::leftButtonModifier));
}

void KSGuiHarness::mouseWheel (juce::Component& target, juce::Point<float> local, float deltaX, float deltaY, juce::ModifierKeys mods)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    const auto inPeer = peer->getComponent().getLocalPoint (&target, local);
    // The wheel call takes no modifiers, so they go in through the global state, which is cleared
    // again afterwards.
    juce::ModifierKeys::currentModifiers = KSGuiHarnessEvents::keysOnly (mods);
    juce::MouseWheelDetails wheel;
    wheel.deltaX = deltaX;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer, KSGuiHarnessEvents::stamp(), wheel);
    juce::ModifierKeys::currentModifiers = {};
}

void KSGuiHarness::click (juce::Component& target, juce::ModifierKeys mods, bool rightButton)
{
    const auto centre = target.getLocalBounds().toFloat().getCentre();
    mouseMove (target, centre, mods);
    mouseDown (target, centre, mods, rightButton);
    mouseUp (target, centre, mods);
    // Otherwise keys such as ctrl would still seem held in whatever the test does next.
    juce::ModifierKeys::currentModifiers = {};
}

void KSGuiHarness::doubleClick (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    using namespace KSGuiHarnessEvents;
    const auto down = keysOnly (mods).withFlags (juce::ModifierKeys::leftButtonModifier);
    // Past the framework's double-click time after any earlier press, then
    // four events a millisecond apart.
    lastStamp = std::max (juce::Time::currentTimeMillis(), lastStamp + 1) + 2 * juce::MouseEvent::getDoubleClickTimeout();
    // With a timeout of 400 ms and a base of 10000, the move is stamped 10800, the presses 10801
    // and 10803, the releases 10802 and 10804. lastStamp is then ahead of the clock, and stamp()
    // goes on from 10805 until the clock catches up.
    send (target, local, keysOnly (mods), lastStamp);
    for (int i = 0; i < 2; ++i)
    {
        send (target, local, down, ++lastStamp);
        send (target, local, keysOnly (mods), ++lastStamp);
    }
    juce::ModifierKeys::currentModifiers = {};
}

bool KSGuiHarness::pressKey (juce::Component& target, const juce::KeyPress& key)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return false;
    // Focus comes first, because the peer offers the key to the focused component. The result
    // tells whether the key was used.
    target.grabKeyboardFocus();
    return peer->handleKeyPress (key);
}

KSGuiHarness::CapturingLogger::CapturingLogger()
{
    previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (this);
}

KSGuiHarness::CapturingLogger::~CapturingLogger()
{
    // Puts back the logger found at construction, so nested capturers must be destroyed in reverse
    // order.
    juce::Logger::setCurrentLogger (previous);
}
