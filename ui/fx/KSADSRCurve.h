#pragma once

#include "params/KSAutomationControl.h"
#include "ui/kit/KSTextSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class ADSRPoint;
class KFGParameterList;
class KSPluginExtAPI;

// What tells the two envelope editors apart: the handles' names, widths,
// start positions, rounding, sustain mapping, text sliders and bottom row.
struct KSEnvelopeLayout
{
    struct Range
    {
        int lo, hi;
    };

    bool isAhds = false;
    std::array<const char*, 5> nameKeys;
    std::array<Range, 5> xRanges;
    std::array<juce::Point<float>, 5> startPositions;
    int decayHandle = 2, sustainHandle = 3;
    // Segment widths truncated to whole pixels and clamped to their range.
    bool wholePixelWidths = true;
    juce::Rectangle<int> labelBounds;
    int sliderX = 95;

    static const KSEnvelopeLayout& adsr();
    static const KSEnvelopeLayout& ahds();
};

// One handle: its place in curve coordinates (x from the curve's origin,
// y up from the baseline, full level 90), its value and its parameter's range.
struct KSEnvelopeHandle
{
    float x = 0.0f, y = 0.0f, value = 0.0f, minimum = 0.0f, maximum = 1.0f;
};

// The arithmetic of the envelope editors, free of components so it can be
// tested as tables.
namespace KSEnvelopeGeometry
{
    constexpr float fullLevel = 90.0f;
    constexpr int originX = 6, baselineY = 106, handleHalf = 8, handleSize = 15, sustainOffset = 15;

    // Width of a segment for a value: lo + (hi - lo) * fraction^0.25.
    float widthFor (const KSEnvelopeLayout&, int handle, const KSEnvelopeHandle&);
    // Value of a segment for its width (the inverse, fourth power), in range.
    float valueForWidth (const KSEnvelopeLayout&, int handle, const KSEnvelopeHandle&, float width);
    // Height of the sustain handle for a value and its inverse.
    float sustainHeight (const KSEnvelopeLayout&, float value);
    float sustainValue (const KSEnvelopeLayout&, float height);
    // Places every handle from its value.
    void place (const KSEnvelopeLayout&, std::array<KSEnvelopeHandle, 5>& handles);
    // The curve's level (0..1) in each pixel column from the start handle on.
    std::vector<float> levels (const KSEnvelopeLayout&, const std::array<KSEnvelopeHandle, 5>& handles);
}

// A graphical envelope over five consecutive parameters: drag a handle to
// change its parameter, hover it to see its value in the text slider under
// the curve, Ctrl-click to reset (the hovered one, or all five), Alt or the
// right button for MIDI learn. Drags and resets are host gestures.
// Message thread only.
class KSEnvelopeCurve : public juce::Component,
                        public juce::Slider::Listener,
                        public MultiParametersAutomationControl
{
public:
    KSEnvelopeCurve (const KSEnvelopeLayout& layout, KSPluginExtAPI* plugin, KFGParameterList* params, int first,
                     int last);
    ~KSEnvelopeCurve() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // The parameters changed elsewhere: all five are read again.
    void parameterChanged (int) override;

    void updateGeometry();

    const KSEnvelopeHandle& getHandle (int i) const { return handles[(size_t) i]; }
    int getHoveredHandle() const { return hovered; }
    KSTextSlider& getSlider (int i) { return *sliders[(size_t) i]; }
    ADSRPoint& getPoint (int i) { return *points[(size_t) i]; }
    juce::Label& getLabel() { return *label; }
    // The pixel centre of a handle, in the editor's coordinates.
    juce::Point<int> handleCentre (int i) const;

protected:
    const KSEnvelopeLayout& layout;

private:
    void readValues();
    void hover (int handle);
    void write (int handle, float value, KSAutomationControl* sender);
    void endGesture();

    std::array<KSEnvelopeHandle, 5> handles;
    std::array<juce::Image, 5> images;
    std::array<std::unique_ptr<ADSRPoint>, 5> points;
    std::array<std::unique_ptr<KSTextSlider>, 5> sliders;
    std::optional<juce::Label> label;
    juce::StringArray names;
    int hovered = -1;
    int grabX = 0, grabY = 0;
    juce::Point<float> lastHover { -1.0e6f, -1.0e6f };
    int gestureIndex = -1;
    int first = 0, last = 0;
    KSPluginExtAPI* plugin = nullptr;
    KFGParameterList* params = nullptr;
};

// The global envelope (start, attack, decay, sustain in dB, release) of the
// Sample settings page. The last argument is not used.
class KSADSRCurve : public KSEnvelopeCurve
{
public:
    KSADSRCurve (KSPluginExtAPI* plugin, KFGParameterList* params, int first, int last, bool);
    ~KSADSRCurve() override;
};

// The modulation envelope (start, attack, hold, decay, sustain in percent)
// of the System settings page. The last argument is not used.
class KSAHDSCurve : public KSEnvelopeCurve
{
public:
    KSAHDSCurve (KSPluginExtAPI* plugin, KFGParameterList* params, int first, int last, bool);
    ~KSAHDSCurve() override;
};
