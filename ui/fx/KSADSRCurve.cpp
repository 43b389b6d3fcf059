/*
 * Shows an envelope as a curve with five draggable handles, in an ADSR and an AHDS form chosen by
 * a layout table. readValues copies the parameters into the handles, place turns values into
 * positions, levels turns positions into one curve height per pixel, and paint draws the result.
 * Editing runs the other way: mouseMove picks the handle, mouseDrag maps the pointer back to a
 * value, and write passes it to the plugin. The handles array is shared by all of this, so a
 * changed value needs updateGeometry before positions are read again.
 */
#include "ui/fx/KSADSRCurve.h"
#include "base/KSTranslations.h"
#include "ui/kit/KSCursors.h"

#include "base/KSPluginExtAPI.h"
#include "params/KFGParameterList.h"
#include "params/KSParam.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSStarsV4.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSImageControl.h"

#include "KSKitPictures.h"

#include <cmath>

namespace KSEnvelopeCurveDrawing
{
    constexpr juce::uint32 baselineColour = 0xffd4d4d4, curveColour = 0xff00b0ee, rangeColour = 0xffd4d4d4;

    juce::Image pictureOf (const void* data, int size)
    {
        return KSImageCache::getFromMemory (data, size);
    }

    // The segment a handle ends: the handle before it (none for the start handle).
    float previousX (const std::array<KSEnvelopeHandle, 5>& handles, int i)
    {
        return i == 0 ? 0.0f : handles[(size_t) i - 1].x;
    }
}

const KSEnvelopeLayout& KSEnvelopeLayout::adsr()
{
    // The sustain range has equal ends because that handle moves only up and down; place sets it
    // at a fixed offset from the decay handle. The 2 and 3 are the indices of decay and sustain,
    // and decay must come first, since place reads its x to position sustain.
    static const KSEnvelopeLayout layout {
        false,
        { "EnvStart", "EnvAtt", "EnvDec", "EnvSus", "EnvRel" },
        { { { 6, 120 }, { 15, 120 }, { 15, 120 }, { 21, 21 }, { 15, 120 } } },
        { { { 40.0f, 0.0f }, { 100.0f, 90.0f }, { 180.0f, 30.0f }, { 195.0f, 30.0f }, { 300.0f, 0.0f } } },
        2,
        3,
        true,
        { 7, 0, 100, 16 },
        95,
    };
    return layout;
}

const KSEnvelopeLayout& KSEnvelopeLayout::ahds()
{
    // Hold sits between attack and decay, so decay and sustain become handles 3 and 4 and there is
    // no release. Widths keep their fractions here instead of being cut to whole pixels.
    static const KSEnvelopeLayout layout {
        true,
        { "EnvStart", "EnvAtt", "EnvHold", "EnvDec", "EnvSus" },
        { { { 6, 120 }, { 15, 120 }, { 15, 120 }, { 15, 120 }, { 21, 21 } } },
        { { { 40.0f, 0.0f }, { 100.0f, 90.0f }, { 180.0f, 90.0f }, { 300.0f, 30.0f }, { 315.0f, 30.0f } } },
        3,
        4,
        false,
        { 7, 0, 60, 16 },
        75,
    };
    return layout;
}

using namespace KSEnvelopeCurveDrawing;

//==============================================================================
float KSEnvelopeGeometry::widthFor (const KSEnvelopeLayout& layout, int i, const KSEnvelopeHandle& h)
{
    // The fourth root gives short times more of the travel. With a range of 15 to 120 pixels and a
    // parameter from 0 to 10000, a value of 625 is a fraction of 0.0625, its root is 0.5, and the
    // width is 67.5, or 67 in whole pixels. An empty parameter range gives the smallest width
    // instead of a division by zero.
    const auto range = layout.xRanges[(size_t) i];
    const float span = h.maximum - h.minimum;
    const float fraction = span > 0.0f ? juce::jlimit (0.0f, 1.0f, (h.value - h.minimum) / span) : 0.0f;
    const float width = (float) range.lo + (float) (range.hi - range.lo) * std::pow (fraction, 0.25f);
    if (! layout.wholePixelWidths)
        return width;
    return (float) juce::jlimit (range.lo, range.hi, (int) width);
}

// Inverse of widthFor, by the fourth power. With the same numbers a width of 67.5 gives back 625,
// but 67 gives about 602, so a trip through whole pixels is not exact. A range with equal ends
// holds no information and returns the minimum.
float KSEnvelopeGeometry::valueForWidth (const KSEnvelopeLayout& layout, int i, const KSEnvelopeHandle& h, float width)
{
    const auto range = layout.xRanges[(size_t) i];
    if (range.hi <= range.lo)
        return h.minimum;
    const float t = juce::jlimit (0.0f, 1.0f, (width - (float) range.lo) / (float) (range.hi - range.lo));
    return h.minimum + (h.maximum - h.minimum) * std::pow (t, 4.0f);
}

// AHDS sustain is a percentage; ADSR sustain is in decibels, with -99 or less drawn as silence. 50
// percent gives a height of 45, and -20 dB gives a tenth of fullLevel. The factor 0.9 matches
// sustainValue only while fullLevel is 90, so change them together.
float KSEnvelopeGeometry::sustainHeight (const KSEnvelopeLayout& layout, float value)
{
    if (layout.isAhds)
        return 0.9f * value;
    if (value <= -99.0f)
        return 0.0f;
    return fullLevel * std::pow (10.0f, value / 20.0f);
}

// Heights of zero or less are caught before the logarithm, and tiny ones are limited, so the
// decibel result never drops under -99. Half of fullLevel gives about -6 dB.
float KSEnvelopeGeometry::sustainValue (const KSEnvelopeLayout& layout, float height)
{
    if (layout.isAhds)
        return height / fullLevel * 100.0f;
    if (height <= 0.0f)
        return -99.0f;
    return juce::jmax (-99.0f, 20.0f * std::log10 (height / fullLevel));
}

// Works from left to right because each x builds on the handle before it. A change to one width
// therefore shifts all later handles and leaves their own widths alone.
void KSEnvelopeGeometry::place (const KSEnvelopeLayout& layout, std::array<KSEnvelopeHandle, 5>& handles)
{
    for (int i = 0; i < 5; ++i)
    {
        auto& h = handles[(size_t) i];
        // The decay ends at the sustain level, so its y is filled in here, once the sustain height
        // is known.
        if (i == layout.sustainHandle)
        {
            h.x = handles[(size_t) layout.decayHandle].x + (float) sustainOffset;
            h.y = sustainHeight (layout, h.value);
            handles[(size_t) layout.decayHandle].y = h.y;
            continue;
        }
        h.x = previousX (handles, i) + widthFor (layout, i, h);
        // The start handle and the ADSR release rest on the baseline; attack, and hold in AHDS,
        // sit at the peak.
        if (i != layout.decayHandle)
            h.y = (i == 0 || (! layout.isAhds && i == 4)) ? 0.0f : fullLevel;
    }
}

// Returns one level per pixel, counted from the start handle. The segment widths come from the
// handles' x, so place must have run first; the layouts' minimum of 15 pixels keeps the divisors
// above zero.
std::vector<float> KSEnvelopeGeometry::levels (const KSEnvelopeLayout& layout, const std::array<KSEnvelopeHandle, 5>& h)
{
    const double e = juce::MathConstants<double>::euler;
    // An exponential that runs for just one time constant stops short of its target, so it is
    // scaled by about 1.582. At the end of the attack g * (1 - 1 / e) is then 1.
    const double g = e / (e - 1.0);
    std::vector<float> out;
    double level = 0.0;
    const auto keep = [&] { out.push_back ((float) level); };

    if (! layout.isAhds)
    {
        const double a = h[1].x - h[0].x, d = h[2].x - h[1].x, s = h[3].x - h[2].x, r = h[4].x - h[3].x;
        const double sustain = h[3].value <= -99.0f ? 0.0 : std::pow (10.0, h[3].value / 20.0);
        const int n = (int) (100.0 * a);
        const int decayEnd = (int) (a + d);
        const int end = (int) ((double) decayEnd + s + r);
        // The levels that decay and release head for, placed beyond their ends so that one time
        // constant lands on the wanted level. For a sustain of 0.5, b is about 0.209 and (1 - b) /
        // e + b gives 0.5; c is about -0.291 and (0.5 - c) / e + c gives 0.
        const double b = (e * sustain - 1.0) / (e - 1.0), c = sustain / (1.0 - e);
        for (int i = 0; i <= end; ++i)
        {
            // Pixels after decayEnd and before decayEnd + s match neither branch, so level keeps
            // its last decay value and forms the flat sustain.
            if (i <= decayEnd)
                level = 100 * i < n ? g - g * std::exp (-(100.0 * i) / (100.0 * a))
                                    : (1.0 - b) * std::exp (-(100.0 * i - n) / (100.0 * d)) + b;
            else if ((double) i >= decayEnd + s)
                level = juce::jlimit (0.0, 1.0,
                                      (sustain - c) * std::exp (-(double) (int) (100.0 * (i - a - d - s)) / (100.0 * r)) + c);
            keep();
        }
        return out;
    }

    const double a = h[1].x - h[0].x, hold = h[2].x - h[1].x, d = h[3].x - h[2].x, s = h[4].x - h[3].x;
    // Segment ends are counted in hundredths of a pixel because these widths have fractions: an
    // attack of 67.5 gives n = 6750, so pixel 67 is its last.
    const int n = (int) (100.0 * a), b = (int) (100.0 * hold), c = n + b, dd = (int) (100.0 * d);
    const double w = (e * h[4].value / 100.0 - 1.0) / (e - 1.0);
    const int decayEnd = (int) (a + hold + d);
    const int end = (int) ((double) decayEnd + s);
    for (int i = 0; i <= end; ++i)
    {
        if (i <= decayEnd)
        {
            // Hold needs no branch of its own: between n and c, level stays at the last attack
            // sample.
            if (100 * i <= n)
                level = g - g * std::exp (-(100.0 * i) / (100.0 * a));
            else if (c <= 100 * i && 100 * i <= dd + b + n)
                level = (1.0 - w) * std::exp (-(100.0 * i - c) / (100.0 * d)) + w;
        }
        keep();
    }
    return out;
}

//==============================================================================
KSEnvelopeCurve::KSEnvelopeCurve (const KSEnvelopeLayout& l, KSPluginExtAPI* p, KFGParameterList* list, int firstIndex,
                                  int lastIndex)
    : MultiParametersAutomationControl (list, firstIndex, lastIndex),
      layout (l),
      first (firstIndex),
      last (lastIndex),
      plugin (p),
      params (list)
{
    using namespace KSKitPictures;
    const juce::Image start = pictureOf (envelope_start_png, envelope_start_pngSize),
                      attack = pictureOf (envelope_attack_png, envelope_attack_pngSize),
                      decay = pictureOf (envelope_decay_png, envelope_decay_pngSize),
                      sustain = pictureOf (envelope_sustain_png, envelope_sustain_pngSize),
                      release = pictureOf (envelope_release_png, envelope_release_pngSize);
    // The order must follow the layout's handles. The AHDS hold handle takes the release picture.
    images = layout.isAhds ? std::array<juce::Image, 5> { start, attack, release, decay, sustain }
                         : std::array<juce::Image, 5> { start, attack, decay, sustain, release };

    for (int i = 0; i < 5; ++i)
    {
        auto& h = handles[(size_t) i];
        // These positions last only until updateGeometry, at the end of the constructor, works
        // them out from the parameter values.
        h.x = layout.startPositions[(size_t) i].x;
        h.y = layout.startPositions[(size_t) i].y;
        if (auto* param = list->getParameter (first + i))
        {
            h.minimum = param->minValue;
            h.maximum = param->maxValue;
        }
        names.add (KSTranslations::translate (layout.nameKeys[(size_t) i]));
    }
    // Must come before updateGeometry, which needs both the values and the limits set above to
    // find each width.
    readValues();

    for (int i = 0; i < 5; ++i)
    {
        points[(size_t) i] = std::make_unique<ADSRPoint> (list, first + i, images[(size_t) i]);
        points[(size_t) i]->setComponentID ("envelope.point" + juce::String (i));
        addAndMakeVisible (*points[(size_t) i]);
    }

    label.emplace();
    label->setBorderSize ({});
    label->setJustificationType (juce::Justification::centredLeft);
    label->setText (names[0], juce::dontSendNotification);
    label->setFont (getUIFont());
    label->setColour (juce::Label::textColourId, juce::Colours::black);
    label->setComponentID ("envelope.label");
    addAndMakeVisible (*label);

    for (int i = 0; i < 5; ++i)
    {
        const bool isSustain = i == layout.sustainHandle;
        // A sustain in decibels moves in tenths, everything else in whole steps.
        const double step = (isSustain && ! layout.isAhds) ? 0.1 : 1.0;
        auto slider = std::make_unique<KSTextSlider> (this, step, nullptr, 0, list, first + i,
                                                      layout.nameKeys[(size_t) i], false, false);
        slider->setTextValueSuffix (isSustain ? (layout.isAhds ? "%" : "db") : "ms");
        if (! layout.isAhds)
            slider->learnOnRightClick = false;
        slider->setTitle (names[i]);
        slider->setComponentID ("envelope.slider" + juce::String (i));
        addChildComponent (*slider);
        // The start slider is shown first, to match the label's text; hover later changes both
        // together.
        slider->setVisible (i == 0);
        sliders[(size_t) i] = std::move (slider);
    }

    updateGeometry();
    hovered = -1;
}

KSEnvelopeCurve::~KSEnvelopeCurve()
{
    // A curve destroyed in the middle of a drag may get no mouseUp, so an open gesture is closed
    // here.
    endGesture();
}

void KSEnvelopeCurve::readValues()
{
    for (int i = 0; i < 5; ++i)
        handles[(size_t) i].value = params->getParameterValue (first + i);
}

juce::Point<int> KSEnvelopeCurve::handleCentre (int i) const
{
    // Handle y grows upwards from the baseline while component y grows downwards, hence the
    // subtraction.
    const auto& h = handles[(size_t) i];
    return { (int) (h.x + KSEnvelopeGeometry::originX), (int) ((float) KSEnvelopeGeometry::baselineY - h.y) };
}

void KSEnvelopeCurve::updateGeometry()
{
    using namespace KSEnvelopeGeometry;
    place (layout, handles);
    for (int i = 0; i < 5; ++i)
    {
        const auto& h = handles[(size_t) i];
        if (auto& p = points[(size_t) i])
            p->setBounds ((int) (h.x + originX - handleHalf), (int) ((float) baselineY - h.y - handleHalf), handleSize,
                          handleSize);
    }
}

void KSEnvelopeCurve::paint (juce::Graphics& g)
{
    using namespace KSEnvelopeGeometry;
    // levels reads its widths from the handles, so they are placed before the curve is sampled.
    updateGeometry();
    g.setColour (juce::Colour (baselineColour));
    g.fillRect (6, 105, 503, 1);

    const int x0 = (int) (handles[0].x + originX), y0 = (int) ((float) baselineY - handles[0].y);
    juce::Path path;
    path.startNewSubPath ((float) originX, (float) baselineY);
    path.lineTo ((float) x0, (float) y0);
    const auto curve = levels (layout, handles);
    // Sample i lies i pixels right of the start handle; this holds only while levels returns one
    // sample per pixel.
    for (size_t i = 0; i < curve.size(); ++i)
        path.lineTo ((float) x0 + (float) i, (float) y0 - fullLevel * curve[i]);
    g.setColour (juce::Colour (curveColour));
    g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt));

    // Outlines how far the hovered handle can travel. A range of 15 to 120 gives a bar 105 pixels
    // long, measured from the handle before it, while sustain gets an upright bar. The added half
    // pixels line the thin outline up with the pixel grid.
    if (hovered >= 0)
    {
        const auto& h = handles[(size_t) hovered];
        const auto range = layout.xRanges[(size_t) hovered];
        juce::Rectangle<float> bar;
        if (hovered == 0)
            bar = { 8 + 6 + 0.5f, (float) baselineY - h.y - 8 + 5 + 0.5f, (float) (range.hi - range.lo), 4.0f };
        else if (hovered == layout.sustainHandle)
            bar = { (float) ((int) (h.x + 6) - 8 + 5) + 0.5f, 16.5f, 4.0f, 90.0f };
        else
            bar = { previousX (handles, hovered) + 6 + (float) range.lo + 0.5f, (float) baselineY - h.y - 8 + 5 + 0.5f,
                    (float) (range.hi - range.lo), 4.0f };
        g.setColour (juce::Colour (rangeColour));
        g.drawRoundedRectangle (bar, 2.0f, 1.0f);
    }

    // Each picture holds two frames, one above the other; the hovered handle takes the lower one.
    if (layout.isAhds)
        for (int i = 0; i < 5; ++i)
        {
            const auto& image = images[(size_t) i];
            if (! image.isValid())
                continue;
            const auto& h = handles[(size_t) i];
            const int half = image.getHeight() / 2;
            g.drawImage (image, (int) (h.x + originX - handleHalf), (int) ((float) baselineY - h.y - handleHalf),
                         handleSize, handleSize, 0, i == hovered ? half : 0, image.getWidth(), half);
        }
}

void KSEnvelopeCurve::resized()
{
    // The five sliders share one place in the bottom 16 pixels, which works because hover leaves
    // just one of them visible.
    const int h = getHeight();
    label->setBounds (layout.labelBounds.withY (h - 16));
    for (auto& s : sliders)
        s->setBounds (layout.sliderX, h - 16, 57, 16);
}

// Makes a handle current, or none with -1. In that case the label and slider stay on the last
// handle, so its value can still be edited after the pointer has left it.
void KSEnvelopeCurve::hover (int handle)
{
    const int before = hovered;
    hovered = handle;
    if (handle >= 0)
    {
        label->setText (names[handle], juce::dontSendNotification);
        for (int i = 0; i < 5; ++i)
            sliders[(size_t) i]->setVisible (i == handle);
    }
    for (int i = 0; i < 5; ++i)
    {
        auto& p = *points[(size_t) i];
        if (p.highlighted != (i == handle))
        {
            p.highlighted = i == handle;
            p.repaint();
        }
    }
    // Both editors show the new range bar at once.
    if (before != hovered || layout.isAhds)
        repaint();
}

void KSEnvelopeCurve::mouseMove (const juce::MouseEvent& e)
{
    using namespace KSEnvelopeGeometry;
    // Moves the pointer into the handles' coordinates: a runs from originX, and fullLevel - b is
    // the height above the baseline. Where handles overlap, the loop below stops at the one with
    // the lowest index.
    const float a = e.position.x - (float) originX, b = e.position.y - 16.0f;
    setKitCursor (*this, juce::MouseCursor::NormalCursor);
    for (int i = 0; i < 5; ++i)
    {
        const auto& h = handles[(size_t) i];
        if (std::abs (a - h.x) <= handleHalf && std::abs ((fullLevel - b) - h.y) <= handleHalf)
        {
            setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
            lastHover = e.position;
            // The pointer's offset from the handle, cut to whole pixels, is taken off again in
            // mouseDrag so that the handle does not jump to the pointer.
            grabX = (int) (a - h.x);
            grabY = (int) ((fullLevel - b) - h.y);
            if (i != hovered || layout.isAhds)
                hover (i);
            return;
        }
    }
    if (hovered >= 0)
        hover (-1);
}

void KSEnvelopeCurve::write (int handle, float value, KSAutomationControl* sender)
{
    if (plugin != nullptr)
        plugin->setParameterFromControl (first + handle, value, sender);
}

// Setting gestureIndex back to -1 makes a second call do nothing, so mouseDown, mouseUp and the
// destructor can each call it without checking.
void KSEnvelopeCurve::endGesture()
{
    if (gestureIndex >= 0 && params != nullptr)
        params->endChangeGesture (gestureIndex);
    gestureIndex = -1;
}

// Acts on the handle that mouseMove marked last. Ctrl resets it to its default, or resets all five
// when none is hovered; Alt or the right button opens MIDI learn; a plain press opens a gesture
// that mouseUp closes. Ctrl is tested first, so it wins over the right button.
void KSEnvelopeCurve::mouseDown (const juce::MouseEvent& e)
{
    const auto mods = e.mods;
    if (mods.isCtrlDown())
    {
        for (int i = 0; i < 5; ++i)
        {
            if (hovered >= 0 && i != hovered)
                continue;
            auto* param = params->getParameter (first + i);
            if (param == nullptr)
                continue;
            const float value = param->defaultValue;
            handles[(size_t) i].value = value;
            // The write below is the reset's only one, inside its gesture.
            sliders[(size_t) i]->setValue (value, juce::dontSendNotification);
            params->beginChangeGesture (first + i);
            write (i, value, sliders[(size_t) i].get());
            params->endChangeGesture (first + i);
        }
        updateGeometry();
        repaint();
        return;
    }
    if (mods.isAltDown() || mods.isRightButtonDown())
    {
        if (hovered >= 0)
            KSBoundGesture::openMidiLearn (*points[(size_t) hovered]);
        return;
    }
    if (hovered >= 0)
    {
        // Ends a gesture that is still open, so that begin and end calls stay paired.
        endGesture();
        gestureIndex = first + hovered;
        params->beginChangeGesture (gestureIndex);
    }
}

void KSEnvelopeCurve::mouseDrag (const juce::MouseEvent& e)
{
    using namespace KSEnvelopeGeometry;
    // An event at the last hover position, such as a press without movement, must not change the
    // value.
    if (hovered < 0 || e.position == lastHover)
        return;
    auto& h = handles[(size_t) hovered];
    float value = h.value;
    if (hovered == layout.sustainHandle)
    {
        // Sustain follows the pointer only vertically, the other handles only horizontally. Adding
        // grabY reverses the subtraction made in mouseMove, so an unmoved pointer gives back the
        // handle's own height, to within a pixel.
        const float height = juce::jlimit (0.0f, fullLevel, fullLevel - ((float) grabY + e.position.y - 16.0f));
        if (std::abs (height - h.y) > 1.0e-3f)
            value = sustainValue (layout, height);
    }
    else
    {
        const auto range = layout.xRanges[(size_t) hovered];
        const float prev = previousX (handles, hovered);
        float x = e.position.x - (float) grabX - (float) originX;
        // The start handle moves in whole pixels from the origin. The others are limited relative
        // to the handle before them, because their range is a width and not a place.
        if (hovered == 0)
            x = (float) juce::jlimit (range.lo, range.hi, (int) x);
        else
            x = juce::jlimit (prev + (float) range.lo, prev + (float) range.hi, x);
        // A handle left where it is keeps its value, though whole-pixel
        // widths would map its place to a slightly different one.
        if (std::abs (x - h.x) > 1.0e-3f)
            value = valueForWidth (layout, hovered, h, x - prev);
    }
    h.value = value;
    // Writes only a value that differs from the parameter's. The slider is set without
    // notification, as sliderValueChanged would otherwise write the same value again.
    if (value != params->getParameterValue (first + hovered))
    {
        sliders[(size_t) hovered]->setValue (value, juce::dontSendNotification);
        write (hovered, value, nullptr);
    }
    updateGeometry();
    repaint();
}

void KSEnvelopeCurve::mouseUp (const juce::MouseEvent&)
{
    endGesture();
}

// The slider's counterpart of mouseDrag: it stores the value, writes it and moves the handles. The
// slider goes along as the sender, where a drag passes null.
void KSEnvelopeCurve::sliderValueChanged (juce::Slider* slider)
{
    for (int i = 0; i < 5; ++i)
        if (sliders[(size_t) i].get() == slider)
        {
            handles[(size_t) i].value = (float) slider->getValue();
            write (i, (float) slider->getValue(), sliders[(size_t) i].get());
            updateGeometry();
            repaint();
            return;
        }
}

// Slider drags open and close their gestures directly; gestureIndex tracks only drags on the
// handles.
void KSEnvelopeCurve::sliderDragStarted (juce::Slider* slider)
{
    for (int i = 0; i < 5; ++i)
        if (sliders[(size_t) i].get() == slider)
            params->beginChangeGesture (first + i);
}

void KSEnvelopeCurve::sliderDragEnded (juce::Slider* slider)
{
    for (int i = 0; i < 5; ++i)
        if (sliders[(size_t) i].get() == slider)
            params->endChangeGesture (first + i);
}

// The index is ignored and all five values are read again, since one changed width also moves the
// handles after it.
void KSEnvelopeCurve::parameterChanged (int)
{
    readValues();
    updateGeometry();
    repaint();
}

//==============================================================================
KSADSRCurve::KSADSRCurve (KSPluginExtAPI* plugin, KFGParameterList* params, int first, int last, bool)
    : KSEnvelopeCurve (KSEnvelopeLayout::adsr(), plugin, params, first, last)
{
    setComponentID ("envelope.adsr");
}

KSADSRCurve::~KSADSRCurve() = default;

// The layout alone sets this form apart from the ADSR one: hold in place of release, sustain in
// percent, and pictures drawn by paint.
KSAHDSCurve::KSAHDSCurve (KSPluginExtAPI* plugin, KFGParameterList* params, int first, int last, bool)
    : KSEnvelopeCurve (KSEnvelopeLayout::ahds(), plugin, params, first, last)
{
    setComponentID ("envelope.ahds");
}

KSAHDSCurve::~KSAHDSCurve() = default;
