/*
 * Shows a number as text and turns vertical drags, the wheel and typed entries into value changes.
 * A press stores the starting value, each drag step is worked out from that start, and the release
 * either ends the drag or, after a plain click, opens the inline label for typing. The flags
 * dragging, editing and clickConsumed carry the state from one handler to the next. A bound slider
 * takes its range and value from its parameter; the table-cell variant at the end has none and
 * adds a screen-reader interface.
 */
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/KSCursors.h"

#include "params/KSParameterList.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSStateButton.h"

#include <cmath>

namespace KSTextSliders
{
    // Pixels of drag that cover the whole range: 25 pixels up move the value by a quarter of it.
    constexpr int defaultSensitivity = 100;
    constexpr float disabledOpacity = 0.5f;
    constexpr juce::uint32 hoverColour = 0x1affffff;
}

KSTextSliderBase::~KSTextSliderBase() = default;

juce::Font KSTextSliderBase::textFont()
{
    if (customFont)
        return font;
    // Under any other look-and-feel the cast gives null and the font member is used as it stands.
    if (auto* look = dynamic_cast<KSLookAndFeelV1*> (&getLookAndFeel()))
        return look->getBaseFont();
    return font;
}

juce::Colour KSTextSliderBase::textColour()
{
    if (customColour)
        return colour;
    if (auto* look = dynamic_cast<KSLookAndFeelV1*> (&getLookAndFeel()))
        return look->getBaseColour();
    return colour;
}

//==============================================================================
VLabel::VLabel (KSTextSlider& o) : juce::Label (juce::String(), juce::String()), owner (o) {}

void VLabel::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    editor->setText (suffix.isEmpty() ? getText() : getText() + " " + suffix, false);
    // Length 0 means no limit. The filter acts on typed or pasted text, so the suffix put in above
    // stays.
    editor->setInputRestrictions (0, KSTextSlider::numberCharacters);
    editor->setWantsKeyboardFocus (true);
    editor->setJustification (juce::Justification::centred);
    const auto font = owner.textFont();
    const auto colour = owner.textColour();
    editor->setFont (font);
    // setFont() alone would style only text added later; what is already in the editor has to be
    // restyled.
    editor->applyFontToAllText (font);
    editor->applyColourToAllText (colour);
    editor->setColour (juce::TextEditor::textColourId, colour);
    editor->setBorder ({ 0, 0, 0, 0 });
    // Half the font height on the left, centred from the top: a 26 pixel editor with a 16 pixel
    // font gets 8 and 5.
    editor->setIndents ((int) font.getHeight() / 2, (editor->getHeight() - (int) font.getHeight()) / 2);
    editor->selectAll();
}

void VLabel::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    setText ({}, juce::dontSendNotification);
    // Discarding means labelTextChanged() is not called, so the slider keeps its value;
    // editorHidden() still ends the edit.
    hideEditor (true);
}

//==============================================================================
KSTextSlider::KSTextSlider (juce::Slider::Listener* l, double interval, const void* imageData, int imageSize,
                            KSParameterList* list, int parameterIndex, const juce::String& name, bool isLogarithmic,
                            bool hover)
    : KSAutomationControl (list, parameterIndex, list != nullptr ? dynamic_cast<juce::ChangeListener*> (l) : nullptr),
      logarithmic (isLogarithmic),
      hoverBackground (hover)
{
    setName (name);
    if (imageData != nullptr && imageSize >= 1)
        backgroundImage = KSImageCache::getFromMemory (imageData, imageSize);
    listener = l;
    if (listener != nullptr)
        addListener (listener);
    if (auto* param = getParam())
    {
        // The range goes in before the value, because setValue() clamps to it. An empty or
        // reversed range leaves the framework's default.
        if (param->maxValue > param->minValue)
            juce::Slider::setRange (param->minValue, param->maxValue, interval);
        computeLogRange();
        setValue (list->getParameterValue (parameterIndex), juce::dontSendNotification);
        setTooltip (param->label);
    }
    else
    {
        setValue (0.0, juce::dontSendNotification);
    }

    // resized() dereferences the label, so it must exist before anything lays the slider out.
    valueLabel.emplace (*this);
    valueLabel->setEditable (true, false, true);
    valueLabel->addListener (this);
    valueLabel->setAlpha (1.0f);
    // These flags replace the ones set above: losing the focus now commits the typed text instead
    // of discarding it.
    valueLabel->setEditable (true, false, false);
    valueLabel->setAlwaysOnTop (true);
    valueLabel->setBorderSize ({ 0, 0, 0, 0 });
    addChildComponent (*valueLabel);
    valueLabel->setJustificationType (juce::Justification::centred);

    // Taken from the interval given here; a later setRange() leaves the count as it is.
    decimals = decimalsOf (interval);
    setSliderStyle (juce::Slider::LinearVertical);
    // The framework's own box is held to one pixel, since paint() draws the value and valueLabel
    // takes the typing.
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 1, 1);
    setTextBoxIsEditable (true);
    setMouseDragSensitivity (KSTextSliders::defaultSensitivity);
}

KSTextSlider::~KSTextSlider()
{
    if (valueLabel)
    {
        valueLabel->removeListener (this);
        removeChildComponent (&*valueLabel);
    }
}

// Counts the characters after the point: 0.25 gives 2, while 10.0 gives 0.
int KSTextSlider::decimalsOf (double interval)
{
    const auto text = juce::String (interval);
    const int point = text.indexOfChar ('.');
    if (point < 0)
        return 0;
    const auto fraction = text.substring (point + 1);
    // The framework writes whole numbers as "1.0": no decimals there.
    return fraction.containsOnly ("0") ? 0 : fraction.length();
}

void KSTextSlider::computeLogRange()
{
    // Equal bounds are the mark for linear dragging: the mouse handlers go logarithmic only while
    // logMax is above logMin.
    logMin = logMax = 0.0f;
    const auto* param = getParam();
    // Logarithmic steps need a range above zero; anything else drags linearly.
    if (! logarithmic || param == nullptr || param->minValue <= 0.0f || param->maxValue <= param->minValue)
        return;
    // A range of 20 to 20000 gives about 1.301 and 4.301, so a full drag spans three decades.
    logMin = std::log10 (param->minValue);
    logMax = std::log10 (param->maxValue);
}

void KSTextSlider::setRange (double minimum, double maximum, double interval)
{
    juce::Slider::setRange (minimum, maximum, interval);
    // The logarithmic bounds come from the parameter, not from the arguments, so an unbound slider
    // stays linear.
    computeLogRange();
}

void KSTextSlider::setTextValueSuffix (const juce::String& s)
{
    juce::Slider::setTextValueSuffix (s);
    valueLabel->suffix = s;
}

juce::String KSTextSlider::getDisplayText() const
{
    const double value = getValue();
    // Without decimals the fraction is cut off, not rounded: 2.7 shows as 2.
    auto text = decimals > 0 ? juce::String::formatted ("%." + juce::String (decimals) + "f", value)
                             : juce::String ((juce::int64) value);
    if (getTextValueSuffix().isNotEmpty())
        text << " " << getTextValueSuffix();
    return text;
}

void KSTextSlider::mouseEnter (const juce::MouseEvent&)
{
    setKitCursor (*this, juce::MouseCursor::UpDownResizeCursor);
    repaint();
}

void KSTextSlider::mouseExit (const juce::MouseEvent&)
{
    setKitCursor (*this, juce::MouseCursor::NormalCursor);
    repaint();
}

void KSTextSlider::mouseDown (const juce::MouseEvent& e)
{
    const bool useLog = logMax > logMin;
    valueAtMouseDown = useLog ? juce::jmax (getValue(), getMinimum()) : getValue();
    if (useLog)
        logValueAtMouseDown = std::log10 (valueAtMouseDown);
    // Learn and reset need a parameter; an unbound slider goes straight on to dragging or typing.
    if (! isBound())
        return;
    const auto* param = getParam();
    if (learnOnRightClick && param->automatable && (e.mods.isRightButtonDown() || e.mods.isAltDown()))
    {
        KSBoundGesture::openMidiLearn (*this);
        // Makes mouseDrag() and mouseUp() ignore the rest of this press, so no drag or editor
        // follows.
        clickConsumed = true;
        return;
    }
    if (! e.mods.isCtrlDown() || ! param->resetOnCtrlClick)
    {
        // The flag outlives the release of a consumed press, so the next ordinary press has to
        // clear it.
        clickConsumed = false;
        return;
    }
    if (listener != nullptr)
        listener->sliderDragStarted (this);
    // The listener is also registered with the slider, so it hears this change between the start
    // and end calls. If the value already is the default, only those two arrive.
    setValue (param->defaultValue, juce::sendNotificationSync);
    if (listener != nullptr)
        listener->sliderDragEnded (this);
    clickConsumed = true;
}

void KSTextSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || clickConsumed || editing || ! e.mouseWasDraggedSinceMouseDown())
        return;
    // The start is reported once, at the first real movement, even a sideways one; mouseUp()
    // reports the matching end.
    if (! dragging)
    {
        dragging = true;
        if (listener != nullptr)
            listener->sliderDragStarted (this);
    }
    // Measured from the press, not from the previous event, so snapping to the interval does not
    // add up over a long drag.
    const int dy = e.getPosition().y - juce::roundToInt (e.mouseDownPosition.y);
    if (dy == 0)
        return;
    // Screen y grows downwards, hence the minus: upward movement raises the value.
    const float f = (float) -dy / (float) getMouseDragSensitivity();
    double newValue;
    if (logMax > logMin)
    {
        const double d = logMax - logMin;
        // With 20 to 20000, a press at 200 and 25 pixels up, p is 0.333 + 0.25 = 0.583, which
        // gives about 1125.
        const double p = juce::jlimit (0.0, 1.0, (logValueAtMouseDown - logMin) / d + f);
        newValue = std::pow (10.0, p * d + logMin);
        // Here the change is a factor, about 5.62 in that example, not a difference. It follows
        // the pointer's travel since the press, not the clamped value.
        lastChange = std::pow (10.0, d * f);
    }
    else
    {
        const double p = juce::jlimit (0.0, 1.0, valueToProportionOfLength (valueAtMouseDown) + f);
        newValue = proportionOfLengthToValue (p);
        // Linear changes are differences: a quarter of a 0 to 10 range is 2.5.
        lastChange = (getMaximum() - getMinimum()) * f;
    }
    // Silent, because the listener is called directly below and would otherwise hear the step
    // twice.
    setValue (newValue, juce::dontSendNotification);
    clearChanged();
    if (listener != nullptr)
        listener->sliderValueChanged (this);
}

void KSTextSlider::mouseUp (const juce::MouseEvent&)
{
    if (editing || clickConsumed || ! isEnabled())
        return;
    if (dragging)
    {
        // Called while dragging is still true; the return below keeps the end of a drag from
        // opening the editor.
        if (listener != nullptr)
            listener->sliderDragEnded (this);
        dragging = false;
        return;
    }
    beginValueEdit();
}

void KSTextSlider::beginValueEdit()
{
    // Set before the repaint, so that paint() leaves out the text the label is about to cover.
    editing = true;
    repaint();
    const double value = getValue();
    // Only the number goes into the label; editorShown() adds the suffix.
    valueLabel->setText (decimals > 0 ? juce::String (value, decimals) : juce::String ((juce::int64) value),
                         juce::dontSendNotification);
    // A hidden component cannot take the keyboard focus, so the label is shown first.
    valueLabel->setVisible (true);
    valueLabel->grabKeyboardFocus();
    valueLabel->showEditor();
}

// Runs on a commit, after editorHidden() has already cleared editing. The typed entry is reported
// like a complete drag.
void KSTextSlider::labelTextChanged (juce::Label* label)
{
    const auto text = label->getText();
    // A commit without a number (an emptied field) changes nothing.
    if (! text.trimStart().containsAnyOf ("0123456789"))
        return;
    valueAtMouseDown = getValue();
    if (listener != nullptr)
        listener->sliderDragStarted (this);
    // Reads the leading number and ignores the suffix: "440 Hz" gives 440.
    const double newValue = text.getDoubleValue();
    // Stored before setValue(), so the listener can read it in its callback. It holds the typed
    // difference before clamping: 50 typed over 30 gives 20, even if the maximum is 40.
    lastChange = newValue - valueAtMouseDown;
    setValue (newValue, juce::sendNotificationSync);
    if (listener != nullptr)
        listener->sliderDragEnded (this);
    valueLabel->setVisible (false);
    dragging = false;
    repaint();
}

void KSTextSlider::editorHidden (juce::Label*, juce::TextEditor&)
{
    // Reached after a commit and after Escape alike; nothing else here ends the editing state.
    editing = false;
    valueLabel->setVisible (false);
    repaint();
}

void KSTextSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // With the wheel off the event stops here and does not reach the parent.
    if (! wheelEnabled)
        return;
    if (useWheelStep)
    {
        const double step = wheel.deltaY > 0 ? wheelStep : -wheelStep;
        const double newValue = juce::jlimit (getMinimum(), getMaximum(), getValue() + step);
        // At either end of the range the clamped value stays the same and nobody is notified.
        if (newValue != getValue())
            setValue (newValue, juce::sendNotificationSync);
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    // A disabled slider passes the wheel to its parent, so a surrounding list can still scroll.
    if (isEnabled())
        juce::Slider::mouseWheelMove (e, wheel);
    else
        juce::Component::mouseWheelMove (e, wheel);
}

void KSTextSlider::resized()
{
    juce::Slider::resized();
    valueLabel->setBounds (getLocalBounds());
}

void KSTextSlider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (hoverBackground)
    {
        const int hi = backgroundImage.getHeight();
        if (editing || isMouseOver (true))
        {
            if (backgroundImage.isValid() && h > 0)
            {
                // An image at least twice the slider's height holds two frames, normal above
                // hover: at height 26, a 52 pixel image is read from y = 26. A shorter one is
                // drawn whole, and only on hover.
                if (hi / h <= 1)
                    g.drawImageAt (backgroundImage, 0, 0);
                else
                    g.drawImage (backgroundImage, 0, 0, backgroundImage.getWidth(), h, 0, h,
                                 backgroundImage.getWidth(), h);
            }
            else if (! backgroundImage.isValid())
            {
                g.setColour (juce::Colour (KSTextSliders::hoverColour));
                g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f);
            }
        }
        else if (backgroundImage.isValid() && hi == 2 * h)
        {
            g.drawImage (backgroundImage, 0, 0, backgroundImage.getWidth(), h, 0, 0, backgroundImage.getWidth(), h);
        }
    }
    if (editing)
        return;
    const auto shown = getDisplayText();
    g.setFont (withFaceForText (textFont(), shown));
    g.setColour (textColour());
    if (! isEnabled())
    {
        if (! showValueWhenDisabled)
        {
            g.drawText ("--", textOffsetX, textOffsetY, w, h, juce::Justification::centred, true);
            return;
        }
        // Has to follow setColour(), which would replace the opacity.
        g.setOpacity (KSTextSliders::disabledOpacity);
    }
    // A worded suffix may run wider in another language: squeeze it rather than cut it.
    if (g.getCurrentFont().getStringWidthFloat (shown) > (float) w)
        g.drawFittedText (shown, textOffsetX, textOffsetY, w, h, juce::Justification::centred, 1, 0.6f);
    else
        g.drawText (shown, textOffsetX, textOffsetY, w, h, juce::Justification::centred, true);
}

void KSTextSlider::update()
{
    if (! isBound())
        return;
    // Silent, so the listener does not take a value coming from the parameter for a user edit.
    setValue (getList()->getParameterValue (getIndex()), juce::dontSendNotification);
    sendChangeMessage();
}

//==============================================================================
RowTextSlider::RowTextSlider (double step, juce::Slider::Listener* owner)
    : KSTextSlider (owner, step, nullptr, 0, nullptr, -1, juce::String(), false, false)
{
    setFont (UIFontMediumDIN.toFont());
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    getValueLabel().setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    setSize (45, 26);
}

RowTextSlider::~RowTextSlider()
{
    // The label is destroyed later, by the base class, so its look-and-feel is detached here along
    // with the slider's own.
    getValueLabel().setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

std::unique_ptr<juce::AccessibilityHandler> RowTextSlider::createAccessibilityHandler()
{
    return std::make_unique<SliderAccessibilityHandler> (*this);
}

RowTextSlider::SliderAccessibilityHandler::SliderAccessibilityHandler (RowTextSlider& c)
    : juce::AccessibilityHandler (c, juce::AccessibilityRole::slider, {}, { std::make_unique<ValueInterface> (c) }),
      cell (c)
{
}

juce::String RowTextSlider::SliderAccessibilityHandler::getHelp() const
{
    return cell.getColumnName();
}

bool RowTextSlider::SliderAccessibilityHandler::ValueInterface::isReadOnly() const
{
    // Two-value styles have no single value to set.
    const auto style = cell.getSliderStyle();
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

juce::AccessibilityValueInterface::AccessibleValueRange RowTextSlider::SliderAccessibilityHandler::ValueInterface::getRange() const
{
    const double lo = cell.getMinimum(), hi = cell.getMaximum();
    const double interval = cell.getInterval();
    // An unstepped cell reports a hundredth of its range as the step: 0 to 127 gives 1.27.
    return { { lo, hi }, interval != 0.0 ? interval : (hi - lo) * 0.01 };
}

// Relies on the cell being unbound and so linear, which makes lastChange a difference. With an
// interval of 0.5, a change of 1.3 becomes 1.5.
double RowTextSlider::getSnappedValue() const
{
    const double interval = getInterval();
    // Treats a tiny interval as unstepped and avoids dividing by zero.
    if (interval < 1.0e-14)
        return lastChange;
    return std::round (lastChange / interval) * interval;
}
