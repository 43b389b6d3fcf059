#pragma once

#include "ui/kit/KSLookAndFeelV1.h"

// The light look-and-feel of the editor's pop-up windows, dialogs, tables
// and tooltips. Keeps the dark look's drawing of scroll bars, labels, popup
// items and tooltips with black-on-white colours, and adds table headers,
// popup backgrounds, document-window buttons and resizer bars. Message thread only.
class KSLookAndFeelWhite : public KSLookAndFeelV1
{
public:
    KSLookAndFeelWhite();

    static KSLookAndFeelWhite& getInstance();

    juce::Font getBaseFont() override;
    juce::Colour getBaseColour() override;

    std::unique_ptr<juce::DropShadower> createDropShadowerForComponent (juce::Component&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>&, juce::Colour, bool, bool) override {}

    int getAlertBoxWindowFlags() override { return 0; }

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void preparePopupMenuWindow (juce::Component& window) override { window.setOpaque (false); }

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) override {}

    // Close: an FXClickButton; maximise: a KSDualStateButton (maximise and
    // restore pictures); others the framework's.
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    // How far a column's title may be squeezed before it would be cut.
    static constexpr float headerMinimumSqueeze = 0.7f;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool isVerticalBar, bool isMouseOver,
                                          bool isMouseDragging) override;

    // The table-header title font of the interface language.
    static juce::Font getTableHeaderFont();
};
