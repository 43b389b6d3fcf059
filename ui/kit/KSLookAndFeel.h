#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's older look: a dark blue-grey scheme on the framework's V3 look,
// glassy scroll bars with arrow buttons, its own title bar, window buttons,
// tooltips, popup background, button backgrounds, combo box, editor outline
// and slider text box. Only the numeric labels and their editors use it.
// Widgets point at the shared instance. Message thread only.
class KSLookAndFeel : public juce::LookAndFeel_V3
{
public:
    KSLookAndFeel();
    ~KSLookAndFeel() override;

    static KSLookAndFeel& getInstance();

    // The family that stands in for the buttons' "Verdana".
    static constexpr const char* buttonFontFamily = "DejaVu Sans";

    // Scroll bar
    bool areScrollbarButtonsVisible() override { return true; }
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 12; }

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    // Text editor
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Popup menu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // Combo box
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;

    // Slider
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // Document window
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    // Tooltip
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Table header
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;

    // The title is drawn from the bar's left edge, at most this wide.
    static constexpr int titleWidth = 300;
};
