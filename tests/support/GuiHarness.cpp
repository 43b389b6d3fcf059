#include "tests/support/GuiHarness.h"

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
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

int KSGuiHarness::pumpMessages()
{
    int count = 0;
    while (juce::dispatchNextMessageOnSystemQueue (true))
        ++count;
    return count;
}

bool KSGuiHarness::pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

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
    window.removeChildComponent (&content);
    window.removeFromDesktop();
}

namespace KSGuiHarnessEvents
{
    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        if (peer == nullptr)
            return;
        const auto inPeer = peer->getComponent().getLocalPoint (&target, local);
        // Mouse events take their keys from the framework's current modifiers.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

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
    KSGuiHarnessEvents::send (target, local, KSGuiHarnessEvents::keysOnly (mods));
}

void KSGuiHarness::click (juce::Component& target, juce::ModifierKeys mods, bool rightButton)
{
    const auto centre = target.getLocalBounds().toFloat().getCentre();
    mouseMove (target, centre, mods);
    mouseDown (target, centre, mods, rightButton);
    mouseUp (target, centre, mods);
    juce::ModifierKeys::currentModifiers = {};
}

bool KSGuiHarness::pressKey (juce::Component& target, const juce::KeyPress& key)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return false;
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
    juce::Logger::setCurrentLogger (previous);
}
