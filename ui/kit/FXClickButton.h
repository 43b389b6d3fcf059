#pragma once

#include "ui/kit/KSImageControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Unbound picture buttons of the dialogs and effect editors. Each is built
// with an empty name, its listener (when not null) and its picture from
// (data, length); all but FXImageButton show the pointing hand. Message thread only.

// A click button: frame 1 of 2 while pressed. Under the white look it
// highlights in light blue; elsewhere it hovers with the overlay (behind or
// over the picture) or by dimming.
class FXClickButton : public juce::Button, public KSImageControl
{
public:
    FXClickButton (juce::Button::Listener* listener, const void* imageData, int imageSize);
    ~FXClickButton() override;

    void setUseHoverOverlay (bool use) { useHoverOverlay = use; }
    void drawOverlayOverImage() { overlayBehindImage = false; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    bool useHoverOverlay = true;
    bool overlayBehindImage = true;
};

// A text button of the white dialogs, drawn from a picture (frames by the
// picture-to-height ratio 2 to 7) or, without one, flat (style 0) or framed
// (style 1). Always carries the shared white look-and-feel.
class FXClickTextButton : public juce::TextButton
{
public:
    FXClickTextButton (juce::Button::Listener* listener, const void* imageData, int imageSize);
    ~FXClickTextButton() override;

    void setTextColour (juce::Colour c)
    {
        customTextColour = c;
        hasCustomTextColour = true;
    }
    void useFlatStyle() { frameStyle = 0; }
    // A text ending in "*" keeps its star visible when shortened.
    void setKeepTrailingStar() { keepTrailingStar = true; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image image;
    bool noBackground = false;
    bool hasCustomTextColour = false;
    bool keepTrailingStar = false;
    int frameStyle = 1;
    juce::Colour customTextColour;
};

// A page selector: a click only tells the listener; the owner switches the
// clicked button on and its siblings off. Frame 1 of 2 when on.
class FXRadioButton : public juce::ToggleButton
{
public:
    FXRadioButton (juce::Button::Listener* listener, const void* imageData, int imageSize);
    ~FXRadioButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image image;
};

// The whole picture in every state; a click calls the handler directly (it
// is not a framework listener). No hand cursor.
class FXImageButton : public juce::Button
{
public:
    FXImageButton (juce::Button::Listener* clickHandler, const void* imageData, int imageSize);
    explicit FXImageButton (juce::Button::Listener* clickHandler);
    ~FXImageButton() override;

    // Stores the picture and repaints.
    void setImage (juce::Image newImage);

    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image image;
    juce::Button::Listener* clickHandler = nullptr;
};
