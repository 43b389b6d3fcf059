/*
 * Knobs, faders and the multi-thumb strip, most of them bound to a parameter. A parameter change
 * arrives through update, which sets the value silently and then runs valueChanged for the label
 * and any linked knobs; a user's move goes through the framework's slider to the same valueChanged
 * and to the listener. FXSlider is the exception and does its own dragging, calling its owner by
 * hand. KSMultipleSlidersV1 is no slider at all: it edits a shared array whose values a drag keeps
 * in strictly falling order.
 */
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSCursors.h"

#include "KSKitPictures.h"
#include "params/KSParameterList.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSStateButton.h"

#include <cmath>

namespace KSSliders
{
    constexpr int defaultSensitivity = 100;

    // Knobs whose frames stand for named positions, by (int) value.
    struct NamedFrames
    {
        const char* name;
        // The value that takes the first entry of `frames`; the following whole values take the
        // next ones.
        int firstValue;
        std::vector<int> frames;
    };

    // Read by frameFor: on the first knob value 3 is slot 2 and shows frame 15, while 6 has no
    // slot and falls back to the even spread.
    const NamedFrames namedFrames[] = {
        { "SVT4 Freq Select Knob", 1, { 9, 12, 15, 18, 21 } },
        { "JC120 Chorus Knob", 0, { 12, 18 } },
    };

    const void* const thumbData[4] = { KSKitPictures::velocity_thumb_1_png, KSKitPictures::velocity_thumb_2_png,
                                       KSKitPictures::velocity_thumb_3_png, KSKitPictures::velocity_thumb_4_png };
    const int thumbSizes[4] = { KSKitPictures::velocity_thumb_1_pngSize, KSKitPictures::velocity_thumb_2_pngSize,
                                KSKitPictures::velocity_thumb_3_pngSize, KSKitPictures::velocity_thumb_4_pngSize };

    constexpr int resetFourValues[] = { 95, 63, 47, 31 };
}

KSSliderAndKnob::KSSliderAndKnob (juce::Slider::Listener* listener, double interval, const void* imageData,
                                  int imageSize, KSParameterList* list, int parameterIndex)
    // Built without the default text box, which would be made only to be dropped below.
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
      KSImageControl (imageData, imageSize),
      KSAutomationControl (list, parameterIndex,
                           list != nullptr ? dynamic_cast<juce::ChangeListener*> (listener) : nullptr)
{
    if (listener != nullptr)
        addListener (listener);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setMouseDragSensitivity (KSSliders::defaultSensitivity);
    if (auto* param = getParam())
    {
        // An empty range is not passed on, and the slider then keeps the framework's default
        // range.
        if (param->maxValue > param->minValue)
            setRange (param->minValue, param->maxValue, interval);
        // Has to follow setRange, because a slider clips to the range in force: under the default
        // 0 to 10 a value of 64 would come out as 10.
        setValue (list->getParameterValue (parameterIndex), juce::dontSendNotification);
        setTooltip (param->label);
    }
}

KSSliderAndKnob::~KSSliderAndKnob()
{
    // The label may have been given to another slider since, so it is detached only while it still
    // points here.
    if (valueLabel != nullptr && valueLabel->slider == this)
        valueLabel->attachToSlider (nullptr);
}

void KSSliderAndKnob::mouseDown (const juce::MouseEvent& e)
{
    switch (KSBoundGesture::classify (*this, e.mods, false))
    {
        case KSBoundGesture::Outcome::midiLearn: KSBoundGesture::openMidiLearn (*this); break;
        case KSBoundGesture::Outcome::reset: setValue (getParam()->defaultValue, juce::sendNotification); break;
        case KSBoundGesture::Outcome::none: break;
    }
    // Reached after a gesture too, so a press that reset the value or opened MIDI learn is also
    // handed to the slider.
    juce::Slider::mouseDown (e);
}

void KSSliderAndKnob::valueChanged()
{
    showValueInLabel();
}

void KSSliderAndKnob::showValueInLabel()
{
    // Silent, so that showing a value in the label does not come back as an edit of it.
    if (valueLabel != nullptr)
        valueLabel->setValueText (getValueText(), juce::dontSendNotification);
}

void KSSliderAndKnob::update()
{
    if (! isBound())
        return;
    setValue (getList()->getParameterValue (getIndex()), juce::dontSendNotification);
    // A silent setValue does not run valueChanged, so it is called by hand to refresh the label.
    // In a KSKnob this also carries the change over to its linked knobs.
    valueChanged();
    sendChangeMessage();
}

juce::String KSSliderAndKnob::formatValue (double value, double interval)
{
    // The step sets the precision: 0.5 gives one decimal, 0.05 two, 0.005 and also 0 (a continuous
    // slider) three, and 1 or more none.
    const int decimals = interval < 0.01 ? 3 : interval < 0.1 ? 2 : interval < 1.0 ? 1 : 0;
    if (decimals > 0)
        return juce::String (value, decimals);
    // Whole numbers print without a decimal point; the bound keeps the cast well inside the 64-bit
    // range. A fraction on a whole-number step falls through and prints as it is.
    if (std::abs (value) < 1.0e15 && value == std::floor (value))
        return juce::String ((juce::int64) value);
    return juce::String (value);
}

double KSSliderAndKnob::linearPosition() const
{
    const double range = getMaximum() - getMinimum();
    // An empty range counts as position 0, which avoids a division by zero.
    return range > 0.0 ? (getValue() - getMinimum()) / range : 0.0;
}

//==============================================================================
KSKnob::KSKnob (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
                KSParameterList* list, int parameterIndex)
    : KSSliderAndKnob (listener, interval, imageData, imageSize, list, parameterIndex)
{
    setKitCursor (*this, juce::MouseCursor::UpDownResizeCursor);
    // Measured from the value the knob shows, so a parameter built away from
    // its default does not push the linked knobs on the first move.
    linkReferenceValue = getValue();
}

KSKnob::~KSKnob() = default;

int KSKnob::frameFor (double value, int frames) const
{
    for (const auto& named : KSSliders::namedFrames)
        if (getName() == named.name)
        {
            // The value is truncated, so 3.9 still counts as position 3. The listed frame is
            // returned without a check against `frames`, so the knob's picture must be tall enough
            // to hold it.
            const int slot = (int) value - named.firstValue;
            if (slot >= 0 && slot < (int) named.frames.size())
                return named.frames[(size_t) slot];
        }
    // Tells paint to draw nothing, as the picture is too short for even one frame.
    if (frames < 1)
        return -1;
    const double range = getMaximum() - getMinimum();
    const double p = range > 0.0 ? (value - getMinimum()) / range : 0.0;
    // Truncation keeps the last frame for the maximum alone. With 61 frames on 0 to 10, value 5
    // gives 30 and 9.99 gives 59.
    return juce::jlimit (0, frames - 1, (int) (p * (frames - 1)));
}

void KSKnob::paint (juce::Graphics& g)
{
    if (! isEnabled() || isMouseOver (true))
        g.setOpacity (KSFilmstrip::hoverOpacity);
    const int w = getWidth(), h = getHeight();
    if (! image.isValid() || h <= 0)
        return;
    // Frames are twice the knob's height: a 3660 pixel picture on a 30 pixel knob holds 61, and
    // frame 30 starts at y = 1800.
    const int frames = (image.getHeight() / 2) / h;
    const int frame = frameFor (getValue(), frames);
    if (frame < 0)
        return;
    drawImageScaled (g, image, 0, 0, w, h, 0, frame * 2 * h, 2 * w, 2 * h);
}

void KSKnob::valueChanged()
{
    // Moves the linked knobs by the same step, shortened so that none of them leaves its range.
    // Example: this knob goes from 40 to 60 and a linked one stands at 90 of 100. The step shrinks
    // from 20 to 10, this knob is put back to 50 and the other goes to 100.
    if (! applyingLink && ! linkedKnobs.empty())
    {
        const double base = linkReferenceValue;
        const double wanted = getValue() - base;
        // The largest part of the step every linked knob can follow.
        double delta = wanted;
        for (auto* k : linkedKnobs)
        {
            if (k == nullptr)
                continue;
            // Tested with the step as already shortened. It can shrink towards zero but never grow
            // or change sign, so knobs checked earlier still fit.
            const double target = k->getValue() + delta;
            if (target > k->getMaximum())
                delta = k->getMaximum() - k->getValue();
            else if (target < k->getMinimum())
                delta = k->getMinimum() - k->getValue();
        }
        if (delta != wanted)
        {
            // One limited set, heard by the owner at once; it does not link again.
            const juce::ScopedValueSetter<bool> guard (applyingLink, true);
            // Runs valueChanged again inside this call; the guard sends it to the else branch,
            // which just updates the reference.
            setValue (base + delta, juce::sendNotificationSync);
        }
        // Read back instead of computed, since setValue may have snapped the value to the
        // interval.
        linkReferenceValue = getValue();
        if (delta != 0.0)
            for (auto* k : linkedKnobs)
                if (k != nullptr)
                    k->setValue (k->getValue() + delta, juce::sendNotificationAsync);
    }
    else
    {
        // Kept current without links too, so that knobs linked later are moved from the present
        // value and not from an old one.
        linkReferenceValue = getValue();
    }
    showValueInLabel();
}

//==============================================================================
KSBender::~KSBender() = default;

void KSBender::mouseUp (const juce::MouseEvent& e)
{
    KSKnob::mouseUp (e);
    // Springs back to the middle, 0 on a range of -1 to 1, after the base has ended the drag.
    // Listeners hear of the return before this call ends.
    setValue ((getMinimum() + getMaximum()) * 0.5, juce::sendNotificationSync);
}

//==============================================================================
KSTuner::KSTuner (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
                  KSParameterList* list, int parameterIndex)
    : KSKnob (listener, interval, imageData, imageSize, list, parameterIndex)
{
    setMouseDragSensitivity (20);
}

KSTuner::~KSTuner() = default;

void KSTuner::showCompanions (bool show)
{
    // Entries may be null, both in the named pair and in the list.
    for (auto* c : { companionA, companionB })
        if (c != nullptr)
            c->setVisible (show);
    for (auto* c : companions)
        if (c != nullptr)
            c->setVisible (show);
}

void KSTuner::mouseDown (const juce::MouseEvent& e)
{
    KSKnob::mouseDown (e);
    // Comes after the knob's own handling, so the companions also appear when the press was a
    // reset gesture.
    showCompanions (true);
    sendChangeMessage();
}

void KSTuner::mouseUp (const juce::MouseEvent& e)
{
    KSKnob::mouseUp (e);
    showCompanions (false);
}

bool KSTuner::hitTest (int x, int y)
{
    if (! image.isValid() || x < 0 || y < 0 || 2 * x >= image.getWidth() || 2 * y >= image.getHeight())
        return false;
    // Transparent pixels let the click through to what lies behind. The picture is double size, so
    // point (10, 12) reads pixel (20, 24), which belongs to the first frame whichever one is
    // drawn.
    return image.getPixelAt (2 * x, 2 * y).getAlpha() != 0;
}

//==============================================================================
KSSliderH::KSSliderH (juce::Slider::Listener* listener, double interval, KSParameterList* list, int parameterIndex)
    : KSKnob (listener, interval, nullptr, 0, list, parameterIndex)
{
    // Overrides the vertical drag set by the base constructor; the cursor below is changed to
    // match.
    setSliderStyle (juce::Slider::RotaryHorizontalDrag);
    setMouseDragSensitivity (KSSliders::defaultSensitivity);
    setKitCursor (*this, juce::MouseCursor::LeftRightResizeCursor);
}

KSSliderH::~KSSliderH() = default;

void KSSliderH::mouseDrag (const juce::MouseEvent& e)
{
    if (isEnabled())
        juce::Slider::mouseDrag (e);
}

void KSSliderH::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float y = (float) ((h - 5) / 2);
    g.setColour (juce::Colour (trackColour));
    g.fillRoundedRectangle (0.0f, y, (float) w, 5.0f, 2.0f);
    // The track is 5 pixels high and centred. At a quarter of the range a 100 pixel wide slider
    // fills 25 pixels from the left.
    const auto filled = (float) juce::roundToInt (w * linearPosition());
    g.setColour (juce::Colour (valueColour));
    g.fillRoundedRectangle (0.0f, y, filled, 5.0f, 2.0f);
}

//==============================================================================
KSSlider::KSSlider (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
                    KSParameterList* list, int parameterIndex)
    : KSSliderAndKnob (listener, interval, imageData, imageSize, list, parameterIndex)
{
    setKitCursor (*this, juce::MouseCursor::UpDownResizeCursor);
}

KSSlider::~KSSlider() = default;

void KSSlider::paint (juce::Graphics& g)
{
    g.setOpacity (isMouseOver (true) ? KSFilmstrip::hoverOpacity : 1.0f);
    if (! image.isValid())
        return;
    const int wi = image.getWidth(), hi = image.getHeight();
    const double p = linearPosition();
    const int frame = showPressedFrame && isMouseButtonDown() ? 1 : 0;
    // The picture holds two double-size frames on top of each other, so the thumb on screen is
    // half the picture's width and a quarter of its height.
    const int sourceY = frame * (hi / 2);
    if (vertical)
    {
        // The maximum is at the top. With a height of 100 and an 80 pixel picture the thumb is 20
        // high and has 80 to travel; a quarter of the range puts it at y = 60.
        const int y = (int) ((getHeight() - hi / 4) * (1.0 - p));
        g.drawImage (image, 0, y, wi / 2, hi / 4, 0, sourceY, wi, hi / 2);
    }
    else
    {
        const int x = (int) ((getWidth() - wi / 2) * p);
        g.drawImage (image, x, 0, wi / 2, hi / 4, 0, sourceY, wi, hi / 2);
    }
}

//==============================================================================
FXSlider::FXSlider (juce::Slider::Listener* l, double interval, const void* imageData, int imageSize,
                    KSParameterList* list, int parameterIndex)
    : KSSlider (l, interval, imageData, imageSize, list, parameterIndex), listener (l)
{
}

FXSlider::~FXSlider() = default;

void FXSlider::resized()
{
    // The picture is one double-size frame, so the thumb is half its height: a 120 pixel fader
    // with a 40 pixel picture has 100 to travel. Worked out here alone, so a new picture counts
    // only after the next resize.
    travel = getHeight() - image.getHeight() / 2;
}

int FXSlider::thumbTop (double value) const
{
    const float minimum = (float) getMinimum();
    const float span = juce::jmax ((float) getMaximum(), minimum) - minimum;
    // With an empty range the thumb rests at the bottom.
    if (span <= 0.0f)
        return juce::jmax (0, travel);
    // Measured down from the top: with a travel of 100 and a range of 0 to 10, value 2.5 gives 75.
    // A fader shorter than its thumb has a negative travel and ends up at 0.
    const float t = (float) travel - (juce::jmax (minimum, (float) value) - minimum) / span * (float) travel;
    return (int) juce::jmax (0.0f, t);
}

void FXSlider::paint (juce::Graphics& g)
{
    if (dimOnHover && isMouseOver (true))
        g.setOpacity (KSFilmstrip::hoverOpacity);
    if (! image.isValid())
        return;
    g.drawImage (image, 0, thumbTop (getValue()), image.getWidth() / 2, image.getHeight() / 2, 0, 0, image.getWidth(),
                 image.getHeight());
}

void FXSlider::mouseEnter (const juce::MouseEvent&)
{
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
    repaint();
}

void FXSlider::mouseExit (const juce::MouseEvent&)
{
    setKitCursor (*this, juce::MouseCursor::NormalCursor);
    repaint();
}

void FXSlider::mouseDown (const juce::MouseEvent& e)
{
    // Cleared before anything can return, so a press that ends in a gesture cannot leave an
    // earlier grab alive for mouseDrag.
    grabbed = false;
    if (getIndex() >= 0)
    {
        switch (KSBoundGesture::classify (*this, e.mods, true))
        {
            // Unlike the knobs, a gesture ends the press here, and no drag starts from it.
            case KSBoundGesture::Outcome::reset: setValue (getParam()->defaultValue, juce::sendNotification); return;
            case KSBoundGesture::Outcome::midiLearn: KSBoundGesture::openMidiLearn (*this); return;
            case KSBoundGesture::Outcome::none: break;
        }
    }
    // A fader with no room to travel cannot be dragged.
    if (travel <= 0)
        return;
    const int y = (int) std::nearbyint (e.position.y);
    const int t = thumbTop (getValue());
    if (y >= t && y < t + image.getHeight())
    {
        grabbed = true;
        if (listener != nullptr)
            listener->sliderDragStarted (this);
        // Taken after the callback, so a value the owner sets there becomes the start of the drag.
        dragStartValue = getValue();
    }
}

void FXSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! grabbed || travel <= 0)
        return;
    const float minimum = (float) getMinimum();
    const float maximum = (float) getMaximum();
    const float span = juce::jmax (maximum, minimum) - minimum;
    const float moved = (float) juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // Counted from the start of the drag, so rounding does not add up over many events. With a
    // travel of 100 and a range of 0 to 10, 20 pixels down from value 5 gives 3.
    const float value = juce::jlimit (minimum, juce::jmax (maximum, minimum),
                                      (float) dragStartValue - moved / (float) travel * span);
    // Set silently and reported by hand, so the owner, which is also a registered listener, hears
    // of each move once and at once.
    setValue (value, juce::dontSendNotification);
    if (listener != nullptr)
        listener->sliderValueChanged (this);
    repaint();
}

void FXSlider::mouseUp (const juce::MouseEvent&)
{
    grabbed = false;
    // Sent on release even when the press grabbed nothing, so the owner must accept an end without
    // a start.
    if (listener != nullptr)
        listener->sliderDragEnded (this);
}

//==============================================================================
KSMultipleSlidersV1::KSMultipleSlidersV1 (KSAtomicIntArray* v) : values (v)
{
    for (size_t i = 0; i < thumbImages.size(); ++i)
        thumbImages[i] = KSImageCache::getFromMemory (KSSliders::thumbData[i], KSSliders::thumbSizes[i]);
}

KSMultipleSlidersV1::~KSMultipleSlidersV1() = default;

int KSMultipleSlidersV1::xOf (int value) const
{
    const int span = getWidth() - thumbSize;
    // High values lie on the left: on a span of 127 pixels value 127 is at 0, 100 at 27 and 0 at
    // 127.
    return (int) (span - value / 127.0 * span);
}

std::vector<int> KSMultipleSlidersV1::defaultValues (int n)
{
    if (n == 4)
        return { std::begin (KSSliders::resetFourValues), std::end (KSSliders::resetFourValues) };
    std::vector<int> result;
    // Even spread in falling order: three thumbs get 95, 63 and 31. Four would get 102, 77, 52 and
    // 27 this way, which the table above replaces.
    for (int i = 0; i < n; ++i)
        result.push_back (127 - (i + 1) * (128 / (n + 1)));
    return result;
}

void KSMultipleSlidersV1::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0xbf));
    g.drawRect (0, 7, w - 3, 1, 1);
    g.setOpacity (1.0f);
    if (values == nullptr)
        return;
    const auto font = UIFontRegular.toFont();
    for (size_t i = 0; i < values->size(); ++i)
    {
        const int x = xOf ((*values)[i]);
        if (i < thumbImages.size() && thumbImages[i].isValid())
        {
            g.setOpacity (1.0f);
            // The lower 30 x 30 half of the picture is the highlighted thumb.
            g.drawImage (thumbImages[i], x, 0, thumbSize, thumbSize, 0, (int) i == selectedIndex ? 30 : 0, 30, 30);
        }
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawText (juce::String ((*values)[i]), x - 2, 15, 19, 9, juce::Justification::centred, false);
    }
}

void KSMultipleSlidersV1::mouseMove (const juce::MouseEvent& e)
{
    setKitCursor (*this, juce::MouseCursor::NormalCursor);
    const int mx = e.getPosition().x;
    if (values != nullptr)
        for (size_t i = 0; i < values->size(); ++i)
        {
            const int x = xOf ((*values)[i]);
            // Where thumbs overlap the lowest index wins. The thumb is chosen here and not on the
            // press, so a drag moves the one last hovered; grabOffset keeps it from jumping to the
            // pointer.
            if (x <= mx && mx <= x + thumbSize)
            {
                selectedIndex = (int) i;
                setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
                lastMouseX = mx;
                grabOffset = mx - x;
                repaint();
                return;
            }
        }
    if (selectedIndex != -1)
        repaint();
    selectedIndex = -1;
}

void KSMultipleSlidersV1::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isCtrlDown() || values == nullptr)
        return;
    *values = defaultValues ((int) values->size());
    repaint();
}

void KSMultipleSlidersV1::mouseDrag (const juce::MouseEvent& e)
{
    const int w = getWidth();
    const int mx = e.getPosition().x;
    // Too narrow a strip has no travel.
    if (values == nullptr || w <= thumbSize || selectedIndex < 0 || selectedIndex >= (int) values->size() || mx < 0
        || mx > w || mx == lastMouseX)
        return;
    auto& v = *values;
    const int n = (int) v.size();
    const int i = selectedIndex;
    // mx - grabOffset is the thumb's left edge. It gives 127 at the left end and 1 at the right:
    // with 252 pixels of travel an edge at 100 gives 127 - 50 = 77.
    const int value = 127 + (grabOffset - mx) * 126 / (w - thumbSize);
    bool accepted;
    // Values must stay strictly falling from first to last, with the first at most 125 and the
    // last above 0. A move that breaks this is dropped and not clipped, so a fast drag past a
    // neighbour leaves the thumb at its last accepted place. The n == 1 test keeps v[1] from being
    // read when there is just one.
    if (i == 0)
        accepted = value >= 1 && value <= 125 && (n == 1 || value > v[1]);
    else if (i == n - 1)
        accepted = value > 0 && value < v[(size_t) i - 1];
    else
        accepted = value > v[(size_t) i + 1] && value < v[(size_t) i - 1];
    if (! accepted)
        return;
    v.set ((size_t) i, value);
    repaint();
}
