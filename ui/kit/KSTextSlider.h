#pragma once

#include "params/KSAutomationControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class KSParameterList;
class KSTextSlider;

// The text look a text slider shares with its editor: a set font or colour
// replaces the look-and-feel's base font or colour.
class KSTextSliderBase : public juce::Slider
{
public:
    // Vertical, with no text box until the slider asks for its own: the
    // framework makes the box anew for each style set.
    KSTextSliderBase() : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox) {}
    ~KSTextSliderBase() override;

    // The font and colour in use (own ones, else the look-and-feel's).
    juce::Font textFont();
    juce::Colour textColour();

    bool customColour = false, customFont = false;
    juce::Font font;
    juce::Colour colour;
};

// The inline editor of a text slider: shows the value, a blank and the
// suffix, accepts only number characters; Escape discards.
class VLabel : public juce::Label
{
public:
    explicit VLabel (KSTextSlider& owner);

    void editorShown (juce::TextEditor*) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    KSTextSlider& owner;
    juce::String suffix;
};

// A parameter's value as text, changed by vertical drag (linear or
// logarithmic), the mouse wheel, or typing after a plain click. The slider
// does all its own mouse handling and tells its owner (the slider listener)
// directly: one sliderDragStarted, the steps (sliderValueChanged) and one
// sliderDragEnded per drag, per typed entry and per Ctrl reset.
// Message thread only.
class KSTextSlider : public KSTextSliderBase, public juce::Label::Listener, public KSAutomationControl
{
public:
    static constexpr const char* numberCharacters = "-0123456789.";

    KSTextSlider (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
                  KSParameterList* list, int parameterIndex, const juce::String& name, bool logarithmic,
                  bool hoverBackground);
    ~KSTextSlider() override;

    bool isBound() const { return getParam() != nullptr; }

    void setRange (double minimum, double maximum, double interval);
    void setFont (const juce::Font& f)
    {
        font = f;
        customFont = true;
    }
    void setTextValueSuffix (const juce::String& suffix);
    // Moves the drawn value text (and the dashes) by (x, y); the inline
    // editor keeps the whole bounds.
    void setTextOffset (int x, int y)
    {
        textOffsetX = x;
        textOffsetY = y;
        repaint();
    }

    // The value as the slider shows it (number, then a blank and the suffix).
    juce::String getDisplayText() const;
    // Decimal places of an interval's plain text.
    static int decimalsOf (double interval);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void labelTextChanged (juce::Label*) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void update() override;

    VLabel& getValueLabel() { return *valueLabel; }

    std::optional<VLabel> valueLabel;
    bool dragging = false;
    double valueAtMouseDown = 0.0, logValueAtMouseDown = 0.0;
    double lastChange = 0.0;
    juce::Slider::Listener* listener = nullptr;
    bool logarithmic = false;
    float logMin = 0.0f, logMax = 0.0f;
    int decimals = 0;
    bool editing = false;
    bool clickConsumed = false;
    bool showValueWhenDisabled = false;
    float wheelStep = 1.0f;
    bool useWheelStep = false;
    bool hoverBackground = false;
    bool learnOnRightClick = true;
    bool wheelEnabled = true;
    int textOffsetX = 0, textOffsetY = 0;
    juce::Image backgroundImage;

private:
    void computeLogRange();
    void beginValueEdit();
};

// The editable number cell of a table row (or any value that is not a
// parameter): unbound, linear, DINPro Medium 16, 45 x 26, light look. It
// knows its row and column and speaks to screen readers as a slider named
// after its column.
class RowTextSlider : public KSTextSlider
{
public:
    // A step of 0 leaves the value unstepped; `owner` hears the edits.
    explicit RowTextSlider (double step = 0.0, juce::Slider::Listener* owner = nullptr);
    ~RowTextSlider() override;

    // The change of the last edit, snapped to the interval.
    double getSnappedValue() const;

    void setRowNumber (int row) { rowNumber = row; }
    int getRowNumber() const { return rowNumber; }
    void setColumnId (int id) { columnId = id; }
    int getColumnId() const { return columnId; }
    void setColumnName (const juce::String& name) { columnName = name; }
    const juce::String& getColumnName() const { return columnName; }

    class SliderAccessibilityHandler;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    int rowNumber = 0;
    int columnId = 0;
    juce::String columnName;
};

// Slider role, help text the column name; the value is the cell's text.
class RowTextSlider::SliderAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit SliderAccessibilityHandler (RowTextSlider& cell);
    juce::String getHelp() const override;

    class ValueInterface : public juce::AccessibilityValueInterface
    {
    public:
        explicit ValueInterface (RowTextSlider& c) : cell (c) {}
        bool isReadOnly() const override;
        double getCurrentValue() const override { return cell.getValue(); }
        juce::String getCurrentValueAsString() const override { return cell.getDisplayText(); }
        void setValue (double v) override { cell.setValue (v, juce::sendNotificationSync); }
        void setValueAsString (const juce::String& text) override { setValue (cell.getValueFromText (text)); }
        AccessibleValueRange getRange() const override;

    private:
        RowTextSlider& cell;
    };

private:
    RowTextSlider& cell;
};
