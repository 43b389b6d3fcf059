#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plectrum of the instrument view: six places across the strings; a
// stroke glides over them on its own animator in the strum's time, a note
// puts it on its string at once. Message thread only.
class KSPick : public juce::Component
{
public:
    static constexpr int width = 58, height = 126;
    static constexpr int positions[6][2] { { 0, 66 }, { 3, 53 }, { 5, 40 }, { 7, 27 }, { 9, 13 }, { 11, 0 } };

    // Glide time of a stroke for a strum time in ms.
    static int strokeDuration (int time) { return std::max (time, 70) * 3 / 5; }
    // The strum time of parameters 20 ("S-Strum Time") and 19 ("S-Strum T Mode").
    static int strumTime (float strumTimeValue, float timeModeValue)
    {
        return (int) strumTimeValue * ((int) timeModeValue != 0 ? 6 : 1);
    }

    KSPick();
    ~KSPick() override;

    void resized() override;
    void setPosition (int i);
    void strokeUpward (int time);
    void strokeDownward (int time);

    int getPosition() const { return position; }
    juce::Component& getImage() { return *image.get(); }
    juce::ComponentAnimator& getAnimator() { return animator; }

private:
    void stroke (int from, int to, int time);
    juce::Rectangle<int> boundsAt (int i) const;

    int position = 0;
    InplaceMember<KSSimpleImageComponent> image;
    juce::ComponentAnimator animator;
};
