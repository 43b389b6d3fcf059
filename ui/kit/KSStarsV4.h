#pragma once

#include "params/KSAutomationControl.h"
#include "ui/kit/KSSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A 0..5 star rating set by dragging: 15 displayed pixels per star, counted
// from the rating at mouse-down; right button or Alt clears it. User changes
// send an asynchronous change message; setRating is silent. `row` is free
// for the owner (the preset table keeps its row there). Message thread only.
class KSStarsV4 : public juce::Component, public juce::ChangeBroadcaster
{
public:
    explicit KSStarsV4 (juce::ChangeListener* listener);
    ~KSStarsV4() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setRating (int newRating);
    int getRating() const noexcept { return rating; }

    int row = 0;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    class StarsAccessibilityHandler : public juce::AccessibilityHandler
    {
    public:
        explicit StarsAccessibilityHandler (KSStarsV4& stars);
        juce::String getTitle() const override { return "Rating"; }

        class LabelValueInterface : public juce::AccessibilityTextValueInterface
        {
        public:
            explicit LabelValueInterface (KSStarsV4& s) : stars (s) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return juce::String (stars.getRating()) + " Stars"; }
            void setValueAsString (const juce::String&) override {}

        private:
            KSStarsV4& stars;
        };
    };

private:
    juce::Image starsImage;
    int rating = 0;
    int dragBaseRating = 0;
    bool dragging = false;
};

// A round indicator of segments over a background; one overlay frame per
// lit flag. The flags belong to the owner, which changes them and repaints;
// the circle itself sends nothing. Message thread only.
class KSCircleV4 : public juce::Component, public juce::ChangeBroadcaster
{
public:
    KSCircleV4 (juce::Image background, juce::Image segments, int segmentCount, bool* segmentOn, int currentSegment);
    ~KSCircleV4() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override {}

    // The current segment is always lit; a position outside the segments is
    // stored but lights nothing.
    void setCurrent (int pos);
    int getCurrent() const noexcept { return currentSegment; }

private:
    juce::Image backgroundImage, segmentImages;
    int segmentCount;
    bool* segmentOn;
    int currentSegment;
};

// A round handle of the delay taps: normal or selected frame, operated by
// the panel under it. Message thread only.
class FXRoundPoint : public KSTransparentComponent
{
public:
    explicit FXRoundPoint (juce::Image pointImage);
    ~FXRoundPoint() override;

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    void paint (juce::Graphics&) override;

private:
    juce::Image pointImage, normalFrame, selectedFrame;
    bool selected = false;
    int size = 0;
};

// A handle of the envelope editors bound to one parameter index; the editor
// moves it and handles the mouse. Message thread only.
class ADSRPoint : public juce::Component, public KSAutomationControl
{
public:
    ADSRPoint (KSParameterList* list, int parameterIndex, juce::Image pointImage);
    ~ADSRPoint() override;

    void update() override {}
    void paint (juce::Graphics&) override;

    bool highlighted = false;

private:
    juce::Image pointImage;
};
