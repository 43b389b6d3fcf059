#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenova
{
    // An embedded two-state picture (states stacked, drawn at half its
    // pixel size) with the text style of the widget that owns it.
    class KSImageControl
    {
    public:
        KSImageControl (const void* imageData, int imageSize);
        virtual ~KSImageControl() = default;

        juce::Image image;
        juce::Font font;
        juce::Colour textColour { 0xffdedede };
        int textOffsetX = 0, textOffsetY = 0;

    protected:
        // Draws one half of the picture (the lower when `lower`) into the area.
        void drawHalf (juce::Graphics&, juce::Rectangle<int> area, bool lower) const;
    };

    class KSClickButton : public juce::Button, public KSImageControl
    {
    public:
        KSClickButton (juce::Button::Listener*, const void* imageData, int imageSize, const juce::String& name);

        void setForcedDown (bool);
        bool isForcedDown() const { return forcedDown; }
        void setJustification (int);
        int getJustification() const { return justification; }

        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

    private:
        bool forcedDown = false;
        int justification = juce::Justification::centred;
    };

    class KSStateButton : public juce::ToggleButton, public KSImageControl
    {
    public:
        KSStateButton (juce::Button::Listener*, const void* imageData, int imageSize, const juce::String& name);

        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    // A text-only tab of the plug-in browser.
    class KSTabButton : public juce::ToggleButton
    {
    public:
        KSTabButton (juce::Button::Listener*, const juce::String& name);

        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    // Base of the host's panels: presses and drags on the background act on
    // the top-level window, which moves it.
    class MouseTransparentComponent : public juce::Component
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };
}
