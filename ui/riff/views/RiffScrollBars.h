#pragma once

#include "ui/riff/views/RiffViewCommon.h"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The riff views' scroll bars: the thumb's ends are handles that zoom the
// view (the bar reports the wanted proportions to its owner), a double-click
// on the thumb resets the zoom, a click beside it pages, a thumb drag
// scrolls, the wheel moves the range by 50. Message thread only.
class RiffScrollBar : public juce::ScrollBar
{
public:
    using EdgeDrag = std::function<void (const juce::Range<float>&, bool startEdge)>;

    // The vertical bar.
    RiffScrollBar (const bool* isPlaying, AutoFollowSwitch* autoFollowSwitch, std::function<void()> onDoubleClick, EdgeDrag onEdgeDrag);
    // The horizontal bar; the key step is one bar in map pixels.
    RiffScrollBar (const bool* isPlaying, AutoFollowSwitch* autoFollowSwitch, std::function<void()> onDoubleClick, EdgeDrag onEdgeDrag,
                   std::function<float()> getKeyStep);
    ~RiffScrollBar() override;

    // The thumb as painted, in pixels along the bar (end never below start).
    juce::Range<float> getThumbPixelRange() const;
    // The thumb the mouse handling uses (the framework's rounding).
    juce::Range<int> getThumbForMouse() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isHoveringStartEdge() const noexcept { return hoverStartEdge; }
    bool isHoveringEndEdge() const noexcept { return hoverEndEdge; }

    std::function<void()> onDoubleClick;
    EdgeDrag onEdgeDrag;
    std::function<float()> getKeyStep;

protected:
    int lengthAlong() const noexcept { return isVertical() ? getHeight() : getWidth(); }
    int positionAlong (const juce::MouseEvent& e) const noexcept { return isVertical() ? e.y : e.x; }
    bool isHighlighted() const;

    const bool* isPlaying = nullptr;
    AutoFollowSwitch* autoFollowSwitch = nullptr;
    juce::MouseCursor normalCursor { juce::MouseCursor::NormalCursor }, resizeCursor;
    bool hoverStartEdge = false, hoverEndEdge = false, cursorIsNormal = true;
    bool draggingStartEdge = false, draggingEndEdge = false, draggingThumb = false, mouseIsDown = false;
    int thumbStartAtDown = 0, thumbSizeAtDown = 0, lastMousePos = 0, mouseDownPos = 0;
    float visibleStartAtDown = 0.0f;
};

// The spans of the riff's pitch lists as one paint of the thumbnails sees
// them, each list in its order with the running maximum of its ends: a list
// is sorted by begin, and a long note followed by shorter ones leaves its
// ends out of order, so only that maximum can be searched for the first note
// reaching into a block. Built once for the blocks a paint of the bar draws,
// so a full repaint reads every note once and each block searches flat
// arrays. Message thread only (the lists change only there).
class ThumbnailNoteSpans
{
public:
    struct Span
    {
        int begin, end, pitchRow, reach; // reach: the largest end up to this span
    };

    // The bar's paint opens a pass; its blocks share what is built in it.
    void beginPass() noexcept;
    void endPass() noexcept;

    // Builds the spans when this pass has none yet; a block painted on its
    // own builds them for itself and drops them after (done()).
    void ensureBuilt (const KSRiff& riff);
    void done() noexcept;

    // The first span of pitch list k whose reach passes the tick.
    const Span* firstReaching (int k, int tick) const noexcept;
    const Span* listEnd (int k) const noexcept { return lists[(size_t) k].data() + lists[(size_t) k].size(); }

private:
    std::array<std::vector<Span>, RiffLimits::numPitchRows> lists;
    bool built = false, passOpen = false;
};

// One 1920-tick block of the riff in miniature: its notes on the octave rows
// the whole riff uses.
class BlockThumbnail : public juce::Component
{
public:
    static constexpr int blockTicks = 1920;

    BlockThumbnail (KSRiffer* riffer, int blockIndex, int* lowestRow, int* highestRow, ThumbnailNoteSpans* spans);

    // The lowest and highest octave rows (note / 12) the riff uses, shared by every block.
    void updatePitchRows();
    void paint (juce::Graphics&) override;

    // The notes' pitch scale: its first note and its number of semitones.
    static std::pair<int, int> scaleFor (int lowestRow, int highestRow) noexcept;

    const int blockIndex;

private:
    // A note's rectangle in the block (empty when it covers no pixel).
    juce::Rectangle<int> noteRect (int begin, int end, int pitchRow, int baseNote, float semitone, int noteHeight,
                                   float pxPerTick) const;

    KSRiffer* riffer;
    int* lowestRow;
    int* highestRow;
    ThumbnailNoteSpans* spans;
};

// The horizontal bar under the riff views, with thumbnails of the whole riff;
// the visible part is a highlighted window. The thumbnails are refreshed by
// a worker thread that carries each request out on the message thread.
class RiffThumbnailScrollBar : public RiffScrollBar
{
public:
    RiffThumbnailScrollBar (KSRiffer* riffer, const bool* isPlaying, AutoFollowSwitch* autoFollowSwitch,
                            std::function<void()> onDoubleClick, EdgeDrag onEdgeDrag, std::function<float()> getKeyStep);
    ~RiffThumbnailScrollBar() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void requestAllThumbnails();
    // Every block from startBlock to endBlock, both included.
    void requestThumbnailsInRange (int startBlock, int endBlock);
    // Every block a tick range touches, both ends included.
    void requestThumbnailsForRange (int firstTick, int lastTick);
    // Matches the blocks to the riff's length (layout is the caller's resized).
    void updateThumbnails();
    // The render thread's two jobs; called on another thread, each runs on the
    // message thread while that thread waits.
    void rebuildThumbnails();
    void refreshThumbnail (int index);

    int getNumBlocks() const noexcept { return blocks.size(); }
    BlockThumbnail* getBlock (int index) const noexcept { return blocks[index]; }
    int getLowestRow() const noexcept { return lowestRow; }
    int getHighestRow() const noexcept { return highestRow; }
    // Whether the render thread has nothing queued (and, for isRenderIdle, no job under way).
    bool isRenderQueueEmpty() const;
    bool isRenderIdle() const;
    juce::Thread& getRenderThread() const noexcept { return *renderThread; }

    // What the editor asked for (whole rebuilds counted, block requests as made; the last 1024 kept).
    int allThumbnailRequests = 0;
    std::vector<int> requestedBlocks;

    struct RenderRequest
    {
        int kind = 0, index = 0; // kind 1: one block, otherwise all of them
    };

    class ThumbnailRenderThread : public juce::Thread
    {
    public:
        ThumbnailRenderThread (std::function<void (int)> renderBlock, std::function<void()> rebuildAll);
        ~ThumbnailRenderThread() override;
        void run() override;

        void requestRender (int index);
        void requestRenderRange (int first, int last);
        void requestRebuild();
        bool popRequest (RenderRequest& out);
        void dispatch (const RenderRequest& request);
        bool isQueueEmpty() const;
        // Runs a job on the message thread and waits for it; false when told to stop first.
        bool runOnMessageThread (std::function<void()> job);
        // Ends the thread and returns once it has: wakes it from its idle
        // wait and from a job's wait for the message thread at once, so a
        // closing page does not sit out a polling interval.
        void stop();
        // A job taken off the queue and not finished yet.
        bool isJobRunning() const noexcept { return jobRunning.load(); }
        // Jobs begun (whether they gained the lock or not).
        std::atomic<int> jobsRun { 0 };

    private:
        bool takeRequest (RenderRequest& out);
        struct JobWait
        {
            juce::WaitableEvent event { true };
            std::atomic<bool> ran { false };
        };
        std::atomic<bool> jobRunning { false };
        juce::SpinLock queueLock;
        // The wait of the job under way, which a stop ends; under queueLock.
        std::shared_ptr<JobWait> jobWait;
        juce::WaitableEvent finished { true };
        std::deque<RenderRequest> requests;
        std::function<void (int)> renderBlock;
        std::function<void()> rebuildAll;
    };

private:
    ThumbnailNoteSpans spans;
    juce::OwnedArray<BlockThumbnail> blocks;
    KSRiffer* riffer;
    std::unique_ptr<ThumbnailRenderThread> renderThread;
    int lowestRow = -1, highestRow = -1;
};
