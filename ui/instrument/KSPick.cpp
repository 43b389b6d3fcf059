/*
 * Shows a picture at one of six tabulated places, either jumping there or gliding through the
 * places between. The position field holds the target place, which resized uses to put the picture
 * back.
 */
#include "ui/instrument/KSPick.h"

#include "ui/kit/KSImageControl.h"

#include <KSKitPictures.h>

KSPick::KSPick()
{
    setComponentID ("instrument.pick");
    auto* picture = image.emplace (KSImageCache::getFromMemory (KSKitPictures::pick_png, KSKitPictures::pick_pngSize));
    picture->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*picture);
    // Comes after the picture is created, because the size change calls resized, which moves the
    // picture.
    setSize (width, height);
}

KSPick::~KSPick()
{
    // Passing false stops the picture where it is instead of jumping it to its destination.
    animator.cancelAllAnimations (false);
}

juce::Rectangle<int> KSPick::boundsAt (int i) const
{
    return { positions[i][0], positions[i][1], image.get()->getWidth(), image.get()->getHeight() };
}

void KSPick::resized()
{
    image.get()->setTopLeftPosition (positions[position][0], positions[position][1]);
}

void KSPick::setPosition (int i)
{
    if (i < 0 || i > 5)
        return;
    position = i;
    image.get()->setTopLeftPosition (positions[i][0], positions[i][1]);
}

// The animator keeps one movement per component and each request replaces
// its destination, so the five requests make one straight glide.
void KSPick::stroke (int from, int to, int time)
{
    // A time of 100 gives 60 ms; a time of 50 is first raised to 70 and gives 42 ms.
    const int d = strokeDuration (time);
    auto& picture = *image.get();
    picture.setTopLeftPosition (positions[from][0], positions[from][1]);
    const int step = to > from ? 1 : -1;
    // Ending at to + step includes the last place: 5 to 0 requests 4, 3, 2, 1, 0.
    for (int i = from + step; i != to + step; i += step)
        animator.animateComponent (&picture, boundsAt (i), 1.0f, d, false, 1.0, 1.0);
    position = to;
}

void KSPick::strokeUpward (int time)
{
    stroke (0, 5, time);
}

void KSPick::strokeDownward (int time)
{
    stroke (5, 0, time);
}
