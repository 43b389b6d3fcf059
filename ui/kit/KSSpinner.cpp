/*
 * Splits two-state pictures into drawable halves, passes mouse events from a child to its parent,
 * and animates a busy ring. In the spinner, paint computes the petal's shape and position and
 * keeps them in members; the timer callback reuses them through rotationFor, so a step shows
 * nothing until paint has run. The moving petal is a short-lived child whose destructor starts its
 * fade, so the trail needs no list of petals.
 */
#include "ui/kit/KSSpinner.h"
#include "ui/kit/KSCursors.h"

#include "ui/kit/KSImageControl.h"

#include "KSKitPictures.h"

namespace
{
    constexpr int spinnerTickMs = 75;
    constexpr int petalFadeMs = 500;
    constexpr int petalCount = 12;
    constexpr float fullTurn = 6.2831855f;
}

const std::vector<juce::Image>& getGLPanelImages()
{
    // C++ runs this initialiser once even with concurrent first callers; later calls return the
    // same vector.
    static const std::vector<juce::Image> table = [] {
        const std::pair<const char*, int> pictures[] {
            { KSKitPictures::point_1_png, KSKitPictures::point_1_pngSize },
            { KSKitPictures::point_2_png, KSKitPictures::point_2_pngSize },
            { KSKitPictures::point_3_png, KSKitPictures::point_3_pngSize },
            { KSKitPictures::point_4_png, KSKitPictures::point_4_pngSize },
            { KSKitPictures::point_5_png, KSKitPictures::point_5_pngSize },
            { KSKitPictures::point_6_png, KSKitPictures::point_6_pngSize },
            { KSKitPictures::point_7_png, KSKitPictures::point_7_pngSize },
            { KSKitPictures::point_8_png, KSKitPictures::point_8_pngSize },
            { KSKitPictures::point_9_png, KSKitPictures::point_9_pngSize },
        };
        std::vector<juce::Image> images;
        for (const auto& p : pictures)
            images.push_back (KSImageCache::getFromMemory (p.first, p.second));
        return images;
    }();
    return table;
}

//==============================================================================
KSImagePair KSImagePair::fromResource (const void* data, int size)
{
    return fromImage (KSImageCache::getFromMemory (data, size));
}

// A 40x80 picture gives two 40x40 halves, size 20 and radius 10. An invalid picture returns an
// empty pair of size 0; one a single row high keeps its size but gets no halves, so draw paints
// nothing.
KSImagePair KSImagePair::fromImage (const juce::Image& picture)
{
    KSImagePair pair;
    if (! picture.isValid())
        return pair;
    const int w = picture.getWidth(), half = picture.getHeight() / 2;
    if (half > 0)
    {
        pair.normal = picture.getClippedImage ({ 0, 0, w, half });
        pair.alternate = picture.getClippedImage ({ 0, half, w, half });
    }
    pair.size = w / 2;
    pair.radius = w / 4;
    return pair;
}

void KSImagePair::draw (juce::Graphics& g, juce::Point<int> topLeft) const
{
    const auto& half = useAlternate ? alternate : normal;
    if (half.isValid())
        g.drawImage (half, topLeft.x, topLeft.y, size, size, 0, 0, half.getWidth(), half.getHeight());
}

//==============================================================================
KSTransparentComponent::KSTransparentComponent (int width, int height)
{
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
    setSize (width, height);
}

KSTransparentComponent::~KSTransparentComponent() = default;

// The event is translated into the parent's coordinates first, so the parent reads positions as if
// it had been hit itself. The other four handlers work the same way.
void KSTransparentComponent::mouseMove (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseMove (e.getEventRelativeTo (parent));
}

void KSTransparentComponent::mouseDown (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown (e.getEventRelativeTo (parent));
}

void KSTransparentComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag (e.getEventRelativeTo (parent));
}

void KSTransparentComponent::mouseUp (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp (e.getEventRelativeTo (parent));
}

void KSTransparentComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick (e.getEventRelativeTo (parent));
}

//==============================================================================
KSSpinner::KSSpinner (bool dots) : dotStyle (dots)
{
    // Accumulated in single precision, as the ring was always drawn.
    float a = 0.0f;
    // Angles are fractions of a turn. The ring uses entries 0 to 11 and the moving petal 1 to 12;
    // entry 12 is about 0.9996, so it lands almost exactly on entry 0.
    for (auto& angle : angles)
    {
        angle = a;
        a += 0.0833f;
    }
    setBufferedToImage (true);
}

KSSpinner::~KSSpinner()
{
    stopTimer();
}

void KSSpinner::visibilityChanged()
{
    // This reads the component's own flag, not its parents', so the timer keeps running under a
    // hidden parent; petals made then vanish without a fade.
    if (isVisible())
        startTimer (spinnerTickMs);
    else
        stopTimer();
}

// The pivot lies close to the middle: at height 38 the petal is 10 high with its top at 28, giving
// 28 - 9.1 = 18.9.
juce::AffineTransform KSSpinner::rotationFor (int index) const
{
    return juce::AffineTransform::rotation (angles[index] * fullTurn, (float) getWidth() / 2.0f,
                                            petalY - petalHeight / 1.1f);
}

void KSSpinner::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    petalWidth = w / 11.0f;
    petalHeight = h / 3.8f;
    petalX = w / 2.0f - petalWidth / 2.0f;
    petalY = h - petalHeight;

    petalPath.clear();
    if (dotStyle)
    {
        const float side = petalWidth + 0.02f * w;
        petalPath.addEllipse (petalX, h - petalHeight / 2.0f, side, side);
    }
    else
    {
        petalPath.addRoundedRectangle (petalX, petalY, petalWidth, petalHeight, h / 40.0f);
    }

    g.setColour (juce::Colour (0xd4ffffff));
    for (int k = 0; k < petalCount; ++k)
        g.fillPath (petalPath, rotationFor (k));
}

void KSSpinner::timerCallback()
{
    currentIndex = currentIndex < petalCount ? currentIndex + 1 : 1;
    auto petal = std::make_unique<ProgressPetal> (rotationFor (currentIndex), petalPath);
    addAndMakeVisible (*petal);
    // The bounds must be set before the petal is destroyed at the end of this scope: its path is
    // in spinner coordinates, and the fade pictures the component as it stands. With 500 ms fades
    // and 75 ms steps, about seven petals overlap.
    petal->setBounds (getLocalBounds());
}

//==============================================================================
KSSpinner::ProgressPetal::ProgressPetal (juce::AffineTransform t, juce::Path p) : transform (t), path (std::move (p))
{
}

KSSpinner::ProgressPetal::~ProgressPetal()
{
    // A proxy of the petal fades out in its place.
    if (isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (this, petalFadeMs);
}

void KSSpinner::ProgressPetal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xcc808080));
    g.fillPath (path, transform);
}
