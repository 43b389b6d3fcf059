#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The nine round point pictures (normal above, highlighted below), decoded
// once on first use. The EQ editor takes entries 1 to 8, one per band.
const std::vector<juce::Image>& getGLPanelImages();

// A picture split into its upper (normal) and lower (alternate) halves,
// drawn in a square of half the picture's width.
struct KSImagePair
{
    juce::Image normal, alternate;
    int size = 0;
    int radius = 0;
    bool useAlternate = false;

    static KSImagePair fromResource (const void* data, int size);
    static KSImagePair fromImage (const juce::Image& picture);

    void draw (juce::Graphics& g, juce::Point<int> topLeft) const;
};

// Shows its own cursor and tooltip but hands every mouse event to its
// parent, so a handle is operated by the panel under it. The parent must
// exist while events arrive. Message thread only.
class KSTransparentComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    KSTransparentComponent (int width, int height);
    ~KSTransparentComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
};

// The busy indicator: a pale ring of twelve petals with a dark petal that
// steps round every 75 ms and leaves a fading trail. Its timer runs only
// while it is visible. Message thread only.
class KSSpinner : public juce::Component, private juce::Timer
{
public:
    explicit KSSpinner (bool dotStyle);
    ~KSSpinner() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

    int getCurrentIndex() const noexcept { return currentIndex; }
    bool isRunning() const noexcept { return isTimerRunning(); }
    // One step of the moving petal, as the timer makes it.
    void step() { timerCallback(); }

    // The moving petal; deleted at once, it fades out through the animator.
    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal (juce::AffineTransform transform, juce::Path path);
        ~ProgressPetal() override;
        void paint (juce::Graphics&) override;

    private:
        juce::AffineTransform transform;
        juce::Path path;
    };

private:
    void timerCallback() override;
    juce::AffineTransform rotationFor (int index) const;

    float petalWidth = 0.0f, petalHeight = 0.0f, petalX = 0.0f, petalY = 0.0f;
    juce::Path petalPath;
    int currentIndex = 0;
    bool dotStyle;
    float angles[13];
};
