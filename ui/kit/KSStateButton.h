#pragma once

#include "params/KSAutomationControl.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSSimpleStateButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class KSChord;
class KSParameterList;
class KSRiffer;

// Buttons bound to one parameter index. The protocol every bound widget of
// the kit follows:
// - The widget never writes its parameter. A user action changes the widget
//   and tells its owner (buttonClicked); the owner writes through
//   KSPluginExtAPI::setParameterFromControl with the widget as sender, one
//   write per action, no change gestures, so the widget hears no echo.
// - A change from anywhere else flags the parameter's other controls; the
//   plug-in controller's periodic update calls each flagged control's
//   update() once on the message thread, which sets the widget without
//   notification and then broadcasts the control's change message.
// - Right button or Alt opens MIDI learn for an automatable parameter; Ctrl
//   resets to the default when the parameter allows it (the order of the
//   two tests is the widget's). An unbound widget (null list) takes every
//   click as a plain click.
// Message thread only.
namespace KSBoundGesture
{
    enum class Outcome
    {
        none,
        midiLearn,
        reset
    };

    // What a mouse press asks of a bound control; learn is tested first
    // unless `resetFirst`.
    Outcome classify (const KSAutomationControl& control, const juce::ModifierKeys& mods, bool resetFirst);

    // Opens the MIDI-learn window of a control.
    void openMidiLearn (KSAutomationControl& control);
}

class KSStateButton : public juce::ToggleButton, public KSImageControl, public KSAutomationControl
{
public:
    KSStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                   int parameterIndex, KSStateIndicator* linkedIndicator, juce::String text);
    ~KSStateButton() override;

    bool isBound() const { return getParam() != nullptr; }

    void mouseDown (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void buttonStateChanged() override;
    // The parameter changed elsewhere: on from 0.5 up.
    void update() override;

    KSStateIndicator* linkedIndicator = nullptr;
    bool dimWhenDisabled = false;
    bool useHoverOverlay = false;
};

// Auditions a chord through the riffer's chord preview while on; switched
// off it stops the preview (the fade-out command goes to the audio thread
// through the editor queue), and it switches itself off within 100 ms after
// the preview ends. Not bound.
class PlayButton : public KSStateButton, private juce::Timer
{
public:
    static constexpr int pollMilliseconds = 100;

    PlayButton (KSRiffer* riffer, const KSChord* chord);
    ~PlayButton() override;

private:
    void timerCallback() override;

    KSRiffer* riffer = nullptr;
    const KSChord* chord = nullptr;
};

class KSRadioButton;

// The radio buttons of one parameter, in the order they were built (from the
// parameter's minimum value up). Owned by the page; must outlive its buttons.
struct KSRadioGroup
{
    // Switches on the button that stands for v (position v - minimum), its
    // siblings off, without notification; v < 0 switches every button off. A
    // value outside the group is stored and switches nothing.
    void setSelected (int v);

    std::vector<KSRadioButton*> buttons;
    int selectedValue = 0;
};

// One value of a choice parameter; on exactly when the parameter has that value.
class KSRadioButton : public KSStateButton
{
public:
    KSRadioButton (juce::Button::Listener* listener, KSRadioGroup* group, int value, const void* imageData,
                   int imageSize, KSParameterList* list, int parameterIndex, juce::String text,
                   KSStateIndicator* linkedIndicator);
    ~KSRadioButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void clicked() override;
    void update() override;

    KSRadioGroup* group = nullptr;
    int value = 0;
};

// A bound KSSimpleStateButton with the hover overlay; Ctrl reset is tested
// before MIDI learn.
class FXStateButton : public KSSimpleStateButton, public KSAutomationControl
{
public:
    FXStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                   int parameterIndex);
    ~FXStateButton() override;

    bool isBound() const { return getParam() != nullptr; }

    void mouseDown (const juce::MouseEvent&) override;
    void update() override;
};
