/*
 * Draws a star rating, a ring of switchable segments and two kinds of handle from pictures at
 * twice the display size, with the states stacked vertically. The components take their size from
 * their picture, and paint picks the state by its row offset. A rating changed by mouse goes out
 * as a change message, while the segment ring works directly on a flag array that belongs to its
 * creator.
 */
#include "ui/kit/KSStarsV4.h"
#include "ui/kit/KSCursors.h"

#include "ui/kit/KSImageControl.h"

#include "KSKitPictures.h"

namespace
{
    constexpr int maxStars = 5;
    constexpr int starFrames = maxStars + 1;
}

KSStarsV4::KSStarsV4 (juce::ChangeListener* listener)
{
    if (listener != nullptr)
        addChangeListener (listener);
    starsImage = KSImageCache::getFromMemory (KSKitPictures::rating_stars_png, KSKitPictures::rating_stars_pngSize);
    // Half the picture's width and half of one frame's height: a 200x240 picture with six frames
    // gives 100x20.
    setSize (starsImage.getWidth() / 2, starsImage.getHeight() / (2 * starFrames));
    setWantsKeyboardFocus (true);
    setAccessible (true);
}

KSStarsV4::~KSStarsV4()
{
    removeAllChangeListeners();
}

void KSStarsV4::mouseDown (const juce::MouseEvent& e)
{
    // The base for mouseDrag, which measures its distance from the press and not from the previous
    // event.
    dragBaseRating = rating;
    if ((e.mods.isRightButtonDown() || e.mods.isAltDown()) && rating != 0)
    {
        rating = 0;
        sendChangeMessage();
        repaint();
    }
}

void KSStarsV4::mouseDrag (const juce::MouseEvent& e)
{
    dragging = true;
    const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    // A width below 2 would make the halved width in the division below zero.
    if (dx == 0 || starsImage.getWidth() < 2)
        return;
    // One star is a fifth of the displayed width. On a 100 pixel wide display a drag of 30 gives
    // 1.5, rounded to 2 steps, so a rating of 2 becomes 4; the limit keeps the result within 0 to
    // 5.
    const int steps = (int) std::round ((float) dx * (float) maxStars / (float) (starsImage.getWidth() / 2));
    const int newRating = juce::jlimit (0, maxStars, dragBaseRating + steps);
    if (newRating != rating)
    {
        rating = newRating;
        sendChangeMessage();
        repaint();
    }
}

void KSStarsV4::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

// Sends no change message, unlike the mouse handlers, so an owner can set the rating from its own
// data without hearing it back.
void KSStarsV4::setRating (int r)
{
    r = juce::jlimit (0, maxStars, r);
    if (r != rating)
    {
        rating = r;
        repaint();
    }
}

void KSStarsV4::paint (juce::Graphics& g)
{
    if (! starsImage.isValid())
        return;
    const int w = starsImage.getWidth(), h = starsImage.getHeight();
    // The frame index is the rating itself: with frames 40 rows high, three stars start at row
    // 120.
    const int frameH = h / starFrames;
    const int x = juce::jmax (0, (getWidth() - w / 2) / 2);
    const int y = juce::jmax (0, (getHeight() - h / (2 * starFrames)) / 2);
    g.drawImage (starsImage, x, y, w / 2, h / (2 * starFrames), 0, rating * frameH, w, frameH);
}

std::unique_ptr<juce::AccessibilityHandler> KSStarsV4::createAccessibilityHandler()
{
    return std::make_unique<StarsAccessibilityHandler> (*this);
}

KSStarsV4::StarsAccessibilityHandler::StarsAccessibilityHandler (KSStarsV4& stars)
    : juce::AccessibilityHandler (stars, juce::AccessibilityRole::label, juce::AccessibilityActions(),
                                  { std::make_unique<LabelValueInterface> (stars) })
{
}

//==============================================================================
KSCircleV4::KSCircleV4 (juce::Image background, juce::Image segments, int count, bool* flags, int current)
    : backgroundImage (background), segmentImages (segments), segmentCount (count), segmentOn (flags),
      currentSegment (current)
{
    setSize (backgroundImage.getWidth() / 2, backgroundImage.getHeight() / 2);
}

KSCircleV4::~KSCircleV4()
{
    removeAllChangeListeners();
}

void KSCircleV4::paint (juce::Graphics& g)
{
    drawImageHalfSize (g, 0, 0, backgroundImage);
    if (segmentOn == nullptr || ! segmentImages.isValid())
        return;
    // A segment frame is as tall as the background picture, taken from the component's height, so
    // the strip is cut correctly only while the constructor's size stands. At height 100, segment
    // 3 starts at row 600.
    const int frameH = 2 * getHeight();
    for (int i = 0; i < segmentCount; ++i)
        if (segmentOn[i])
            drawImageHalfSize (g, 0, 0, segmentImages.getClippedImage ({ 0, frameH * i, segmentImages.getWidth(), frameH }));
}

void KSCircleV4::setCurrent (int pos)
{
    // The position is stored even when it is out of range. Flags are only ever switched on here;
    // clearing them is left to the array's owner.
    currentSegment = pos;
    // Only positions inside the owner's flag array may be written.
    if (segmentOn == nullptr || pos < 0 || pos >= segmentCount)
        return;
    if (! segmentOn[pos])
    {
        segmentOn[pos] = true;
        repaint();
    }
}

//==============================================================================
FXRoundPoint::FXRoundPoint (juce::Image picture)
    : KSTransparentComponent (picture.getWidth(), picture.getHeight() / 2), pointImage (picture)
{
    const int w = pointImage.getWidth(), half = pointImage.getHeight() / 2;
    if (pointImage.isValid() && half > 0)
    {
        normalFrame = pointImage.getClippedImage ({ 0, 0, w, half });
        selectedFrame = pointImage.getClippedImage ({ 0, half, w, half });
    }
    size = w / 2;
    setKitCursor (*this, juce::MouseCursor::DraggingHandCursor);
    // Replaces the size given to the base class, which was that of a full frame: a 40x80 picture
    // starts as 40x40 and ends as 20x20.
    setSize (size, size);
}

FXRoundPoint::~FXRoundPoint() = default;

void FXRoundPoint::setSelected (bool b)
{
    if (b != selected)
    {
        selected = b;
        repaint();
    }
}

void FXRoundPoint::paint (juce::Graphics& g)
{
    // Images are drawn with the context's current opacity, so it is set to full first.
    g.setOpacity (1.0f);
    const auto& frame = selected ? selectedFrame : normalFrame;
    if (frame.isValid())
        g.drawImage (frame, 0, 0, size, size, 0, 0, frame.getWidth(), frame.getHeight());
}

//==============================================================================
ADSRPoint::ADSRPoint (KSParameterList* list, int parameterIndex, juce::Image picture)
    : KSAutomationControl (list, parameterIndex), pointImage (picture)
{
    setSize (pointImage.getWidth() / 2, pointImage.getHeight() / 4);
    // Clicks on the point and its children fall through to the component beneath.
    setInterceptsMouseClicks (false, false);
}

ADSRPoint::~ADSRPoint() = default;

void ADSRPoint::paint (juce::Graphics& g)
{
    if (! pointImage.isValid())
        return;
    // The lower half is the highlighted state; either half is scaled to the component, which is
    // 10x10 for a 20x40 picture.
    const int half = pointImage.getHeight() / 2;
    g.drawImage (pointImage, 0, 0, getWidth(), getHeight(), 0, highlighted ? half : 0, pointImage.getWidth(), half);
}
