#pragma once

#include "ui/kit/KSImageControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Unbound toggles and the state lamp. Built with an empty name, the listener
// (when not null), the picture from (data, length) and the pointing hand
// (except the lamp). Message thread only.

// A picture toggle: with a two-frame picture (2x art, ratio 4) frame 1 when
// on; with three frames (ratio 6) frame 2 while pressed, 1 when highlighted.
// The base of the bound FXStateButton.
class KSSimpleStateButton : public juce::ToggleButton
{
public:
    KSSimpleStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize, bool useHoverOverlay);
    ~KSSimpleStateButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image image;
    bool useHoverOverlay = false;
};

// A button that acts on press: the listener hears of each press at once;
// releasing never clicks. Upper half of the picture at rest (dimmed while
// hovered), lower half while pressed.
class KSDStateButton : public juce::Button
{
public:
    KSDStateButton (juce::Button::Listener* listener, const void* imageData, int imageSize);
    ~KSDStateButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image image, normalImage, pressedImage;
    bool isPressed = false, isHovered = false;
    juce::Button::Listener* clickListener = nullptr;
};

// A toggle with one two-frame picture per state, at display resolution (the
// button is as large as one frame): the on picture when on, frame 1 when
// highlighted.
class KSDualStateButton : public juce::ToggleButton
{
public:
    KSDualStateButton (juce::Button::Listener* listener, juce::Image offImage, juce::Image onImage);
    ~KSDualStateButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image offImage, onImage;
};

// A lamp: frame 1 of 2 when on. Written by the state button it is linked to
// or by its owner, who repaints it; clicks change nothing.
class KSStateIndicator : public juce::Component, public KSImageControl
{
public:
    KSStateIndicator (const void* imageData, int imageSize);
    ~KSStateIndicator() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;

    bool isOn = false;
};
