#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenova
{
    // The host's nine embedded faces, in index order: DINPro Regular, Medium,
    // Bold; Helvetica Regular, Bold; HelveticaNeue LT 67 MdCn Regular;
    // FZHei-B01T; FZDaHei-B02T; KelvaneSoundTab. They are the kit's faces
    // (KSFont), the Chinese two under the host's names. Built on first use,
    // after the framework has started; message thread.
    const juce::Array<juce::Font>& hostFonts();

    // Embedded index of a family and style (exact, the host's names), -1 when none.
    int hostFontIndexOf (const juce::String& family, const juce::String& style);

    struct HostFontSpec
    {
        juce::String family, style;
        float height = 0.0f;
        int index = -1;
    };

    // The default font: an embedded face, else an installed family with that
    // style, else "SimSun" "Regular" 13. Starts as Helvetica Regular 12.
    void setHostDefaultFont (const juce::String& family, const juce::String& style, float height);
    HostFontSpec getHostDefaultFontSpec();
    juce::Font getHostDefaultFont();

    // The host's dark theme.
    class KSLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        KSLookAndFeel();

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

        void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                            int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
        int getDefaultScrollbarWidth() override { return 12; }

        void fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&) override {}
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        juce::Font getPopupMenuFont() override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight) override;

        void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

        void drawLabel (juce::Graphics&, juce::Label&) override;
        juce::Font getLabelFont (juce::Label&) override;

        void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                               juce::Slider&) override {}

        void drawCornerResizer (juce::Graphics&, int, int, bool, bool) override {}

        void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int, int, int, int,
                                         const juce::Image*, bool) override {}
        juce::Button* createDocumentWindowButton (int) override { return nullptr; }
        void positionDocumentWindowButtons (juce::DocumentWindow&, int, int, int, int, juce::Button*, juce::Button*,
                                            juce::Button*, bool) override {}

        void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
        void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String&, int, int, int,
                                    bool, bool, int) override {}

        void drawStretchableLayoutResizerBar (juce::Graphics&, int, int, bool, bool, bool) override {}
    };

    // The shared look-and-feel, made on first use. The application releases
    // it in its shut-down, after its windows are gone; whatever is left goes
    // at exit.
    KSLookAndFeel& getHostLookAndFeel();
    void releaseHostLookAndFeel();

    // Installs the host look-and-feel on a component unless it has it already.
    void useHostLookAndFeel (juce::Component&);

    // Marker base of the image combo box, whose label the look-and-feel
    // places with its wider image margin.
    class KSComboBoxBase : public juce::ComboBox
    {
    };
}
