#pragma once

#include "ui/kit/KSViewport.h"
#include "ui/riff/views/RiffViewCommon.h"

#include <functional>
#include <vector>

// The time axis above the riff views: bar, beat and grid positions of the
// visible range (the maps draw their grid lines from them), the cursor tick
// and the loop range, both set with the mouse, and the playhead that follows
// the playing riff. Message thread only; the player is moved through its
// position request, never under a lock the audio thread holds.
class MapHeadComponent
    : public KSViewPortContentComponent
    , public RiffHorizontalComponent
    , public juce::MultiTimer
{
public:
    static constexpr int height = 56;
    enum TimerId
    {
        autoScrollTimer = 0,
        playheadTimer = 1,
        followTimer = 2
    };
    static constexpr int timerInterval = 20;

    MapHeadComponent (KSRiffer* riffer, float* pxPerTick, float* zoom, float* minZoom, int* cursorTick,
                      std::function<void()> positionCallback);
    ~MapHeadComponent() override;

    // The two mouse bands (rows of the ruler).
    virtual juce::Range<int> getLoopBand() const = 0;
    virtual juce::Range<int> getPositionBand() const = 0;

    // Recomputes the bar, beat and grid positions of the visible range.
    void refresh();
    void updateGrid();
    void updateBeatGrid();

    void setPlayPosition (int tick, bool quiet);
    void syncPlayPosition();
    void scrollToTick (int tick);
    int getPlayheadX() const;
    int getCursorTick() const noexcept { return cursorTick != nullptr ? *cursorTick : 0; }
    int getPreferredHeight() const noexcept { return height; }

    void setPlayheadTimerRunning (bool on);
    void setFollowTimerRunning (bool on);
    // Timer 1 (the playhead) or 2 (following).
    void setTimerRunning (int id, bool on) { id == playheadTimer ? setPlayheadTimerRunning (on) : setFollowTimerRunning (on); }

    void setLoopStart (int tick);
    void setLoopEnd (int tick);
    void setLoopRange (int begin, int end)
    {
        loop = { begin, std::max (begin, end) };
        repaint();
    }
    juce::Range<int> getLoopRange() const noexcept { return loop; }

    const std::vector<float>& getGridPositions() const noexcept { return gridPositions; }
    const std::vector<float>& getBeatPositions() const noexcept { return beatPositions; }
    const std::vector<float>& getBarPositions() const noexcept { return barPositions; }
    const std::vector<int>& getBarNumbers() const noexcept { return barNumbers; }
    const std::vector<int>& getBeatNumbers() const noexcept { return beatNumbers; }
    const std::vector<int>& getGridTicks() const noexcept { return gridTicks; }
    int getBarWidth() const noexcept { return barWidth; }
    bool areBeatLabelsShown() const noexcept { return beatLabelsShown; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    void timerCallback (int timerId) override;

    // The riff page's state the ruler reads and writes.
    const bool* isPlaying = nullptr;
    AutoFollowSwitch* autoFollowSwitch = nullptr;
    // Icons show from this zoom on.
    float iconZoomThreshold = 0.08f;
    float cursorScale = 1.0f;
    std::function<void()> onCursorMoved;
    int refreshCount = 0;

    struct Hover
    {
        bool loopBand = false, positionBand = false, draggingCursor = false, startHandle = false, endHandle = false, dragged = false,
             loopHighlighted = false;
    };
    const Hover& getHover() const noexcept { return hover; }

protected:
    int snapped (int tick) const;
    int viewportWidth() const;
    bool riffPlays() const noexcept { return isPlaying != nullptr && *isPlaying; }
    void followOn();
    void autoScrollStep();
    void scrollViewTo (int x);

    int* cursorTick = nullptr;
    std::vector<float> gridPositions, beatPositions, barPositions;
    std::vector<int> barNumbers, beatNumbers, gridTicks;
    int barWidth = 0;
    bool beatLabelsShown = false;
    int firstTick = 0, lastTick = 0;
    Hover hover;
    juce::Point<int> pressPos, dragPos;
    juce::Range<int> loop;
    // The player's relocation count timer 2 last saw.
    uint32_t lastRelocationCount = 0;
    juce::MouseCursor normalCursor { juce::MouseCursor::NormalCursor }, resizeCursor { juce::MouseCursor::LeftRightResizeCursor };
};

// The ruler the viewer shows: a 26 px top band (icons) over the loop band and
// the position band.
class ScoreHeadComponent : public MapHeadComponent
{
public:
    using MapHeadComponent::MapHeadComponent;

    juce::Range<int> getLoopBand() const override { return { getHeight() - 30, getHeight() - 15 }; }
    juce::Range<int> getPositionBand() const override { return { getHeight() - 15, getHeight() }; }
    void paint (juce::Graphics&) override;

    // Icon slots of the riff icon set: articulation a (0..6, none for 0) and tie kind k (1..2: 8 + k).
    static int articulationIcon (int articulation, bool accentMode) noexcept;
    static int tieIcon (int kind) noexcept;
    // "bar-beat" of an absolute beat index (both from 1).
    static juce::String beatLabel (int beat, int beatsPerBar);

    // Which labels show, each whole: bar numbers first, left to right, each
    // at least `gap` px after the last one shown; then the beat labels that
    // keep that gap to every label shown. Spans are x ranges in the ruler.
    static std::vector<bool> fitLabels (const std::vector<juce::Range<float>>& bars,
                                        const std::vector<juce::Range<float>>& beats, float gap);
    static constexpr float labelGap = 4.0f;

    // The bar and beat labels paint draws, in boxes their whole text fits,
    // within what the viewport shows.
    struct Label
    {
        juce::String text;
        juce::Rectangle<float> box;
        bool bar = false;
    };
    std::vector<Label> labelsToPaint() const;
    static juce::Font labelFont();

private:
    void paintIcons (juce::Graphics&);
};
