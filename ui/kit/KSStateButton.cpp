/*
 * Turns mouse presses and outside parameter changes into toggle state for the kit's
 * parameter-bound buttons. A press first passes through classify(), which can divert it to MIDI
 * learn or a reset; only a plain press reaches the framework's click handling. In the other
 * direction update() reads the value back from the parameter list, sets the toggle silently and
 * broadcasts. Radio buttons share a KSRadioGroup that they join while being constructed, and a
 * button's place in it stands for a parameter value. The chord preview button is unbound and
 * follows the riffer by polling.
 */
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSCursors.h"

#include "ui/kit/KSMidiLearnWindow.h"
#include "params/KSParameterList.h"
#include "riffer/KSRiffer.h"

#include "KSKitPictures.h"

namespace KSBoundButtons
{
    // Change listeners of a control are registered only for a bound widget.
    juce::ChangeListener* changeListenerOf (juce::Button::Listener* listener, KSParameterList* list)
    {
        // The cast also yields null for a listener that is not a ChangeListener; KSStateButton
        // still adds such an owner as a button listener.
        return list != nullptr ? dynamic_cast<juce::ChangeListener*> (listener) : nullptr;
    }

    // Dereferences the list without a test, so callers check isBound() first.
    float valueOf (const KSAutomationControl& control)
    {
        return control.getList()->getParameterValue (control.getIndex());
    }
}

KSBoundGesture::Outcome KSBoundGesture::classify (const KSAutomationControl& control, const juce::ModifierKeys& mods,
                                                  bool resetFirst)
{
    const auto* param = control.getParam();
    // A control without a list or parameter reports none, so the callers' reset branches may use
    // getParam() without testing it again.
    if (control.getList() == nullptr || param == nullptr)
        return Outcome::none;
    const bool learn = (mods.isRightButtonDown() || mods.isAltDown()) && param->automatable;
    const bool reset = mods.isCtrlDown() && param->resetOnCtrlClick;
    // The order matters only when both apply: Ctrl with the right button on an automatable
    // parameter that allows the reset gives reset with resetFirst, and MIDI learn without it.
    if (resetFirst && reset)
        return Outcome::reset;
    if (learn)
        return Outcome::midiLearn;
    return reset ? Outcome::reset : Outcome::none;
}

void KSBoundGesture::openMidiLearn (KSAutomationControl& control)
{
    KSAutomationWindowV1::showForControl (control);
}

//==============================================================================
KSStateButton::KSStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                              KSParameterList* list, int parameterIndex, KSStateIndicator* indicator, juce::String text)
    : juce::ToggleButton (juce::String()),
      KSImageControl (imageData, imageSize),
      KSAutomationControl (list, parameterIndex, KSBoundButtons::changeListenerOf (listener, list)),
      linkedIndicator (indicator)
{
    if (isBound())
    {
        // Silent, because the value comes from the parameter and reporting it would make the owner
        // write it back.
        setToggleState (KSBoundButtons::valueOf (*this) >= 0.5f, juce::dontSendNotification);
        setTooltip (getParam()->label);
    }
    if (listener != nullptr)
        addListener (listener);
    setButtonText (text);
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
    // A button that stays off changes no state above, so the framework makes no such call itself;
    // this one brings an indicator that starts lit into line.
    buttonStateChanged();
}

KSStateButton::~KSStateButton() = default;

// For learn and reset the base class never sees the press, so the button does not go down and the
// following release makes no click of its own.
void KSStateButton::mouseDown (const juce::MouseEvent& e)
{
    switch (KSBoundGesture::classify (*this, e.mods, false))
    {
        case KSBoundGesture::Outcome::midiLearn: KSBoundGesture::openMidiLearn (*this); return;
        case KSBoundGesture::Outcome::reset:
            // Sent synchronously so that listeners hear the reset like a click. If the toggle
            // already matches the default, nothing changes and nothing is sent.
            setToggleState (getParam()->defaultValue >= 0.5f, juce::sendNotificationSync);
            return;
        case KSBoundGesture::Outcome::none: juce::ToggleButton::mouseDown (e); return;
    }
}

void KSStateButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const int w = getWidth(), h = getHeight();
    // A ratio of 6 selects a strip of three frames: 0 off, 1 off under the mouse, 2 on, with no
    // separate hover look while on. Any other ratio is drawn as two frames, off and on, and hover
    // is shown by opacity or overlay.
    if (KSFilmstrip::heightRatio (image, h) == 6)
    {
        KSFilmstrip::drawFrame (g, image, getToggleState() ? 2 : (highlighted ? 1 : 0), 3, w, h);
    }
    else
    {
        // Dimming a disabled button takes precedence over hover opacity. With the overlay in use
        // the opacity is left alone, since the overlay is drawn on top afterwards.
        if (dimWhenDisabled && ! isEnabled())
            g.setOpacity (KSFilmstrip::disabledOpacity);
        else if (! useHoverOverlay)
            g.setOpacity (highlighted ? KSFilmstrip::hoverOpacity : 1.0f);
        KSFilmstrip::drawFrame (g, image, getToggleState() ? 1 : 0, 2, w, h);
        if (useHoverOverlay && highlighted)
            KSFilmstrip::drawHoverOverlay (g, w, h);
    }

    g.setFont (font);
    // Setting the colour replaces the opacity chosen for the image, so a dimmed button keeps its
    // text at the colour's own alpha.
    g.setColour (textColour);
    g.drawText (getButtonText(), textOffsetX, textOffsetY, w, h, juce::Justification (justification), false);
}

void KSStateButton::buttonStateChanged()
{
    // Comparing first avoids repainting the indicator when it already shows the state.
    if (linkedIndicator != nullptr && linkedIndicator->isOn != getToggleState())
    {
        linkedIndicator->isOn = getToggleState();
        linkedIndicator->repaint();
    }
}

void KSStateButton::update()
{
    if (! isBound())
        return;
    setToggleState (KSBoundButtons::valueOf (*this) >= 0.5f, juce::dontSendNotification);
    // Goes out even when the toggle stays as it was: a value moving from 0.6 to 0.9 leaves the
    // button on, yet listeners are told.
    sendChangeMessage();
}

//==============================================================================
PlayButton::PlayButton (KSRiffer* r, const KSChord* c)
    : KSStateButton (nullptr, KSKitPictures::riff_play_toggle_png, KSKitPictures::riff_play_toggle_pngSize, nullptr, -1, nullptr, {}),
      riffer (r), chord (c)
{
    // A button built while a preview is running starts on and polling, so it also notices the end
    // of that preview.
    if (riffer != nullptr && riffer->isChordPreviewRunning())
    {
        setToggleState (true, juce::dontSendNotification);
        startTimer (pollMilliseconds);
    }
    onClick = [this] {
        if (riffer == nullptr)
            return;
        // The framework flips the toggle before calling onClick, so this reads the new state.
        if (getToggleState())
        {
            // Without a chord nothing is started, and the next poll switches the button off again
            // unless a preview is already running.
            if (chord != nullptr)
                riffer->previewChord (*chord);
            startTimer (pollMilliseconds);
        }
        else
        {
            // Queues the fade-out for the audio thread and takes the clock off the engine.
            riffer->stopChordPreview (0, 0);
            stopTimer();
        }
    };
}

PlayButton::~PlayButton()
{
    stopTimer();
}

void PlayButton::timerCallback()
{
    if (riffer == nullptr || ! riffer->isChordPreviewRunning())
    {
        // Silent, so onClick does not run and ask the riffer to stop a preview that has already
        // ended.
        setToggleState (false, juce::dontSendNotification);
        stopTimer();
    }
}

//==============================================================================
void KSRadioGroup::setSelected (int v)
{
    selectedValue = v;
    if (v < 0)
    {
        // With no button to switch on, the framework's radio group turns nothing off, so each one
        // is cleared here.
        for (auto* b : buttons)
            b->setToggleState (false, juce::dontSendNotification);
        return;
    }
    if (buttons.empty())
        return;
    const auto* first = buttons.front()->getParam();
    // With a minimum of 1, value 3 gives position 2, the third button. An unbound first button
    // makes positions count from 0.
    const int position = v - (first != nullptr ? (int) first->minValue : 0);
    // Only one button is switched on; the framework turns off the siblings that share its radio
    // group id and parent component.
    if (position >= 0 && position < (int) buttons.size())
        buttons[(size_t) position]->setToggleState (true, juce::dontSendNotification);
}

KSRadioButton::KSRadioButton (juce::Button::Listener* listener, KSRadioGroup* g, int v, const void* imageData,
                              int imageSize, KSParameterList* list, int parameterIndex, juce::String text,
                              KSStateIndicator* indicator)
    : KSStateButton (listener, imageData, imageSize, list, parameterIndex, indicator, text), group (g), value (v)
{
    if (isBound())
    {
        // The base constructor set the toggle by the 0.5 threshold, which a choice value of 1 or
        // more passes whatever this button's value is. The exact comparison below replaces that
        // state.
        const int current = (int) KSBoundButtons::valueOf (*this);
        // Off first, so joining the framework group switches no sibling.
        setToggleState (false, juce::dontSendNotification);
        setRadioGroupId (parameterIndex, juce::dontSendNotification);
        setToggleState (current == value, juce::dontSendNotification);
        if (group != nullptr)
            group->selectedValue = current;
    }
    else
    {
        setToggleState (false, juce::dontSendNotification);
    }
    // setSelected() turns a value into a position in this list, so buttons must be built in
    // ascending value order without gaps.
    if (group != nullptr)
        group->buttons.push_back (this);
    setTextOffset (-2, -1);
}

KSRadioButton::~KSRadioButton() = default;

void KSRadioButton::mouseDown (const juce::MouseEvent& e)
{
    switch (KSBoundGesture::classify (*this, e.mods, false))
    {
        case KSBoundGesture::Outcome::midiLearn: KSBoundGesture::openMidiLearn (*this); return;
        case KSBoundGesture::Outcome::reset:
            if (group != nullptr)
                group->setSelected ((int) getParam()->defaultValue);
            // setSelected() is silent, so this message is what tells change listeners about the
            // reset.
            sendChangeMessage();
            return;
        case KSBoundGesture::Outcome::none: juce::ToggleButton::mouseDown (e); return;
    }
}

void KSRadioButton::clicked()
{
    // The framework calls clicked() before the button listeners, so an owner can already read the
    // new selectedValue in buttonClicked.
    if (group != nullptr)
        group->selectedValue = value;
}

void KSRadioButton::update()
{
    if (! isBound())
        return;
    const int current = (int) KSBoundButtons::valueOf (*this);
    // Sets the whole group, not just this button; when siblings are updated for the same value,
    // their calls change nothing further.
    if (group != nullptr)
        group->setSelected (current);
    else
        setToggleState (current == value, juce::dontSendNotification);
    sendChangeMessage();
}

//==============================================================================
FXStateButton::FXStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                              KSParameterList* list, int parameterIndex)
    : KSSimpleStateButton (listener, imageData, imageSize, true),
      KSAutomationControl (list, parameterIndex, KSBoundButtons::changeListenerOf (listener, list))
{
    if (isBound() && parameterIndex >= 0)
    {
        setToggleState (KSBoundButtons::valueOf (*this) > 0.0f, juce::dontSendNotification);
        setTooltip (getParam()->label);
    }
}

FXStateButton::~FXStateButton() = default;

void FXStateButton::mouseDown (const juce::MouseEvent& e)
{
    switch (KSBoundGesture::classify (*this, e.mods, true))
    {
        case KSBoundGesture::Outcome::reset:
            // Reaches listeners only if the toggle actually changes, as in KSStateButton.
            setToggleState (getParam()->defaultValue > 0.0f, juce::sendNotificationSync);
            return;
        case KSBoundGesture::Outcome::midiLearn: KSBoundGesture::openMidiLearn (*this); return;
        case KSBoundGesture::Outcome::none: KSSimpleStateButton::mouseDown (e); return;
    }
}

void FXStateButton::update()
{
    if (! isBound())
        return;
    setToggleState (KSBoundButtons::valueOf (*this) >= 0.5f, juce::dontSendNotification);
    // Also sent when the value moved without crossing 0.5.
    sendChangeMessage();
}
