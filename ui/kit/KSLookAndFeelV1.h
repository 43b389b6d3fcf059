#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's dark look-and-feel. Switches most of the framework's own
// widget painting off (the kit's widgets draw themselves from pictures) and
// draws scroll bars, labels, popup menus, combo-box texts and tooltips in the
// kit's style and fonts. Widgets only point at the shared instances; none
// is copied or deleted by a widget. Message thread only.
class KSLookAndFeelV1 : public juce::LookAndFeel_V3
{
public:
    KSLookAndFeelV1();
    ~KSLookAndFeelV1() override;

    static KSLookAndFeelV1& getInstance();

    // The family's default text font and colour (text sliders and their editors).
    virtual juce::Font getBaseFont();
    virtual juce::Colour getBaseColour();

    // The popup font of an item text, by the interface language.
    juce::Font getMenuFontForText (const juce::String& text);

    // Scroll bar
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 15; }

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    // Text editor
    void fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

    // Alert window: the kit's KSAlertWindow (white look) for every box; shared by the white look.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    // Popup menu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // Combo box
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // Label
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Slider
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, const juce::Slider::SliderStyle,
                           juce::Slider&) override
    {
    }
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Document window
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int, int, int, int, const juce::Image*,
                                     bool) override
    {
    }

    // Tooltip
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // The bubble outline of a w x h tooltip whose pointer sits in `corner`
    // (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
    static juce::Path tooltipBubble (float w, float h, int corner);

    juce::Image tickImage;
    // Written by getTooltipBounds, read by drawTooltip: bit 0 = mouse in the
    // right half of the parent area, bit 1 = in the bottom half.
    int tooltipCorner = 0;

protected:
    // The label steps shared with the value-label look; `ownFontOnly`
    // ignores the combo-box font, `outline` draws the final rectangle.
    void drawLabelText (juce::Graphics&, juce::Label&, bool ownFontOnly, bool outline);
};

// For combo boxes that show only their picture: the text label covers the
// box, takes the pointing hand and draws nothing.
class KSLookAndFeelNoLabel : public KSLookAndFeelV1
{
public:
    static KSLookAndFeelNoLabel& getInstance();

    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override {}
};

// The knobs' value read-outs: the label's own font, no outline.
class ValueLabelLookAndFeel : public KSLookAndFeelV1
{
public:
    static ValueLabelLookAndFeel& getInstance();

    void drawLabel (juce::Graphics&, juce::Label&) override;
};
