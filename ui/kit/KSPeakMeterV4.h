#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

struct KSLevelFollower;

// Two linear peak levels (left, right) that another thread writes.
class KSPeakLevelSource
{
public:
    virtual ~KSPeakLevelSource() = default;
    // Message thread; never blocks the writer.
    virtual float getPeakLevel (int channel) const noexcept = 0;
};

// The engine's two output level followers; the audio thread writes them and
// the meter reads them as relaxed atomics.
class KSEngineLevelSource : public KSPeakLevelSource
{
public:
    // `followers` points at the engine's pair and outlives the source.
    explicit KSEngineLevelSource (const KSLevelFollower* followers) : followers (followers) {}
    float getPeakLevel (int channel) const noexcept override;

private:
    const KSLevelFollower* followers;
};

// One segment of a segment meter: an opaque block of one colour.
class KSPeakMeterLine : public juce::Component
{
public:
    KSPeakMeterLine (int width, int height);

    // Repaints only when the colour changes.
    void setColour (juce::uint32 newColour);
    juce::uint32 getColour() const noexcept { return colour; }
    void paint (juce::Graphics& g) override;

    // How many times a colour change asked for a repaint.
    int repaintRequests = 0;

private:
    juce::uint32 colour = 0xff585b5c;
};

// A two-column segment meter that polls its level source on its own timer
// (the owner starts it at 20 ms) and lights segments from the bottom.
// Message thread only.
class KSPeakMeterV4 : public juce::Component,
                      public juce::Timer
{
public:
    KSPeakMeterV4 (const KSPeakLevelSource* levelSource, int lineCount, int lineWidth, int lineHeight, int lineGap,
                   int columnGap, float maxDb, float minDb);
    ~KSPeakMeterV4() override;

    void setColours (juce::uint32 off, juce::uint32 low, juce::uint32 mid, juce::uint32 high);

    void resized() override;
    void paint (juce::Graphics&) override {}
    void timerCallback() override;

    // y of the level line for one linear level; the height when nothing is lit.
    int levelLineFor (float level) const noexcept;

    const std::vector<std::unique_ptr<KSPeakMeterLine>>& getLeftLines() const noexcept { return leftLines; }
    const std::vector<std::unique_ptr<KSPeakMeterLine>>& getRightLines() const noexcept { return rightLines; }

    static constexpr int timerIntervalMs = 20;

private:
    void updateColumn (std::vector<std::unique_ptr<KSPeakMeterLine>>& lines, int levelY);

    const KSPeakLevelSource* levelSource;
    int lineWidth, lineHeight, lineGap, columnGap;
    int meterWidth = 0, meterHeight = 0;
    juce::uint32 offColour = 0, lowColour = 0, midColour = 0, highColour = 0;
    std::vector<std::unique_ptr<KSPeakMeterLine>> leftLines, rightLines;
    float levelLeft = 0.0f, levelRight = 0.0f;
    float maxDb, minDb, rangeDb, floorLevel;
    int levelYLeft = 0, levelYRight = 0;
    int lowTop = 0, midTop = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPeakMeterV4)
};
