#pragma once

#include "base/KSAtomicIntArray.h"
#include "params/KSAutomationControl.h"
#include "ui/kit/KSImageControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

class KSParameterList;
class KSSliderAndKnobLabel;

// Framework sliders bound to one parameter index. A slider never writes its
// parameter: its owner is its slider listener, writes in sliderValueChanged
// and brackets every drag with the parameter list's change gestures
// (sliderDragStarted / sliderDragEnded). Mouse down: right button or Alt opens
// MIDI learn for an automatable parameter, else Ctrl resets to the default
// when allowed; then the framework's drag runs. A null list builds an
// unbound slider. Message thread only.
class KSSliderAndKnob : public juce::Slider, public KSImageControl, public KSAutomationControl
{
public:
    KSSliderAndKnob (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
                     KSParameterList* list, int parameterIndex);
    // Detaches the read-out that points back here.
    ~KSSliderAndKnob() override;

    bool isBound() const { return getParam() != nullptr; }

    void mouseDown (const juce::MouseEvent&) override;
    void valueChanged() override;
    // The parameter changed elsewhere: set without notification, let the
    // read-out and linked knobs follow, then broadcast.
    void update() override;

    // A value as every read-out of the kit shows it: 3 decimals for intervals
    // below 0.01, 2 below 0.1, 1 below 1, else the plain whole number.
    static juce::String formatValue (double value, double interval);
    juce::String getValueText() const { return formatValue (getValue(), getInterval()); }

    // (value - minimum) / (maximum - minimum); 0 for an empty range.
    double linearPosition() const;

    // The read-out showing this slider's value; set by KSSliderAndKnobLabel::attachToSlider.
    KSSliderAndKnobLabel* valueLabel = nullptr;

protected:
    // Sends the value text to the attached read-out.
    void showValueInLabel();
};

// A filmstrip knob (2x art, one frame per 2H rows), chosen by the linear
// position of the value. Linked knobs move by the same delta, limited so
// that none leaves its range.
class KSKnob : public KSSliderAndKnob
{
public:
    KSKnob (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
            KSParameterList* list, int parameterIndex);
    ~KSKnob() override;

    void paint (juce::Graphics&) override;
    void valueChanged() override;

    // The frame a value draws with a picture of `frames` frames: -1 draws nothing.
    int frameFor (double value, int frames) const;

    // Filled and cleared by the owning page; a linked knob has no list of its own.
    std::vector<KSKnob*> linkedKnobs;
    double linkReferenceValue = 0.0;

private:
    bool applyingLink = false;
};

// The pitch-bend wheel: springs back to the middle of its range on release,
// and its owner hears the centre value at once.
class KSBender : public KSKnob
{
public:
    using KSKnob::KSKnob;
    ~KSBender() override;

    void mouseUp (const juce::MouseEvent&) override;
};

// A tuning peg: reacts only on its picture's visible pixels and shows its
// companions while held.
class KSTuner : public KSKnob
{
public:
    KSTuner (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
             KSParameterList* list, int parameterIndex);
    ~KSTuner() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

    juce::Component* companionA = nullptr;
    juce::Component* companionB = nullptr;
    std::vector<juce::Component*> companions { nullptr, nullptr };

private:
    void showCompanions (bool show);
};

// A thin horizontal value bar without picture: grey track, blue value part.
class KSSliderH : public KSKnob
{
public:
    static constexpr juce::uint32 trackColour = 0xffacacac;
    static constexpr juce::uint32 valueColour = 0xff00b0ee;

    KSSliderH (juce::Slider::Listener* listener, double interval, KSParameterList* list, int parameterIndex);
    ~KSSliderH() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

// A linear slider whose thumb picture (two frames, drawn at half size) is
// placed by the value's proportion.
class KSSlider : public KSSliderAndKnob
{
public:
    KSSlider (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
              KSParameterList* list, int parameterIndex);
    ~KSSlider() override;

    void paint (juce::Graphics&) override;

    bool vertical = true;
    bool showPressedFrame = false;
};

// A vertical fader of the effect editors with its own drag: only a press in
// the thumb's grab zone moves it; the owner hears every step directly.
class FXSlider : public KSSlider
{
public:
    FXSlider (juce::Slider::Listener* listener, double interval, const void* imageData, int imageSize,
              KSParameterList* list, int parameterIndex);
    ~FXSlider() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The top of the thumb for a value (maximum at the top).
    int thumbTop (double value) const;

    int travel = 0;
    bool grabbed = false;
    bool dimOnHover = true;
    double dragStartValue = 0.0;
    juce::Slider::Listener* listener = nullptr;
};

// Ordered integer thresholds 0..127 (strictly descending, first highest) on
// one strip, one thumb each; higher values lie further left. Nobody is
// notified: the owner reads the vector.
class KSMultipleSlidersV1 : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int thumbSize = 15;

    // The values are read and written live (the engine reads them on the audio thread).
    explicit KSMultipleSlidersV1 (KSAtomicIntArray* values);
    ~KSMultipleSlidersV1() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The left edge of a value's thumb.
    int xOf (int value) const;
    // The defaults for n thresholds.
    static std::vector<int> defaultValues (int n);

    KSAtomicIntArray* values = nullptr;
    std::array<juce::Image, 4> thumbImages;
    int selectedIndex = -1;
    int lastMouseX = 0;
    int grabOffset = 0;
};
