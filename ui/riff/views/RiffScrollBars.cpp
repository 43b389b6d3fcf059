/*
 * Scroll bars for the riff views: a plain bar whose thumb edges can be dragged, and a horizontal
 * one that draws the riff's notes in miniature behind the thumb. The mouse handlers work from
 * state kept at the press, and report edge drags through a callback instead of changing the bar's
 * own range. The miniature is split into blocks of equal tick length that share one pitch scale
 * and one copy of the note spans, which is built during a paint pass. Refresh requests go into a
 * queue on a low priority thread, which hands each job to the message thread and waits for it. The
 * destructor has to end that thread before the blocks go.
 */
#include "ui/riff/views/RiffScrollBars.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSCursors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

RiffScrollBar::RiffScrollBar (const bool* playing, AutoFollowSwitch* follow, std::function<void()> doubleClick, EdgeDrag edgeDrag)
    : juce::ScrollBar (true),
      onDoubleClick (std::move (doubleClick)),
      onEdgeDrag (std::move (edgeDrag)),
      isPlaying (playing),
      autoFollowSwitch (follow),
      resizeCursor (kitCursor (juce::MouseCursor::UpDownResizeCursor))
{
    setAutoHide (false);
    setOpaque (true);
}

RiffScrollBar::RiffScrollBar (const bool* playing, AutoFollowSwitch* follow, std::function<void()> doubleClick, EdgeDrag edgeDrag,
                              std::function<float()> keyStep)
    : juce::ScrollBar (false),
      onDoubleClick (std::move (doubleClick)),
      onEdgeDrag (std::move (edgeDrag)),
      getKeyStep (std::move (keyStep)),
      isPlaying (playing),
      autoFollowSwitch (follow),
      resizeCursor (kitCursor (juce::MouseCursor::LeftRightResizeCursor))
{
    setAutoHide (false);
    setOpaque (true);
}

RiffScrollBar::~RiffScrollBar()
{
    onDoubleClick = nullptr;
    onEdgeDrag = nullptr;
    getKeyStep = nullptr;
}

// Thumb range as it is painted, in float pixels and without a minimum size. On a 400 px bar with a
// total of 0..1000 and 250..500 visible it gives 100..200.
juce::Range<float> RiffScrollBar::getThumbPixelRange() const
{
    const auto total = getRangeLimit();
    const auto visible = getCurrentRange();
    const float L = (float) lengthAlong();
    // An empty total range shows no thumb movement.
    if (total.getEnd() <= 0.0 || total.getLength() <= 0.0)
        return { 0.0f, L };
    const float start = (float) (L * visible.getStart() / total.getEnd());
    const float end = start + (float) (L * visible.getLength() / total.getLength());
    return { start, std::max (start, end) };
}

// Thumb range for hit testing, in whole pixels and with the look and feel's minimum size. The
// start maps the scrollable part of the range onto the pixels the thumb leaves free: on 200 px
// with a total of 0..1000 and 100..300 visible, the size is 40 and the start is 100 * 160 / 800 =
// 20.
juce::Range<int> RiffScrollBar::getThumbForMouse() const
{
    const auto total = getRangeLimit();
    const auto visible = getCurrentRange();
    const int area = lengthAlong();
    int size = total.getLength() > 0.0 ? juce::roundToInt (visible.getLength() * area / total.getLength()) : area;
    const int minimum = getLookAndFeel().getMinimumScrollbarThumbSize (*const_cast<RiffScrollBar*> (this));
    if (size < minimum)
        size = std::min (minimum, area - 1);
    // With no length along the bar the line above can yield -1; this brings the size back to 0.
    size = juce::jlimit (0, std::max (0, area), size);
    int start = 0;
    if (total.getLength() > visible.getLength())
        start = juce::roundToInt (((visible.getStart() - total.getStart()) * (area - size)) / (total.getLength() - visible.getLength()));
    return { start, start + size };
}

bool RiffScrollBar::isHighlighted() const
{
    return isMouseOver (false) || mouseIsDown;
}

void RiffScrollBar::mouseMove (const juce::MouseEvent& e)
{
    const int p = positionAlong (e);
    const auto thumb = getThumbForMouse();
    const int s = thumb.getStart(), z = thumb.getLength();
    // Each edge can be grabbed within 4 px on either side. The start edge is tested first, so it
    // wins on a thumb so short that both zones overlap.
    if (s - 4 <= p && p <= s + 4)
    {
        hoverStartEdge = true;
        hoverEndEdge = false;
        updateMouseCursor();
    }
    else if (s + z - 4 <= p && p <= s + z + 4)
    {
        hoverEndEdge = true;
        hoverStartEdge = false;
        updateMouseCursor();
    }
    else
    {
        hoverStartEdge = hoverEndEdge = false;
        // The flag avoids a cursor update on every move away from the edges: only the first move
        // after leaving an edge asks for one. getMouseCursor clears the flag again when it hands
        // out the resize cursor.
        if (! cursorIsNormal)
        {
            updateMouseCursor();
            cursorIsNormal = true;
        }
    }
    repaint();
}

// Besides choosing the cursor, this records which one was given out, and mouseMove relies on that
// record.
juce::MouseCursor RiffScrollBar::getMouseCursor()
{
    if (hoverStartEdge || hoverEndEdge)
    {
        cursorIsNormal = false;
        return resizeCursor;
    }
    cursorIsNormal = true;
    return normalCursor;
}

void RiffScrollBar::mouseDown (const juce::MouseEvent& e)
{
    // The kind of drag is fixed here from the hover flags of the last mouseMove, and stays the
    // same until mouseUp wherever the pointer goes.
    draggingStartEdge = hoverStartEdge;
    draggingEndEdge = hoverEndEdge;
    draggingThumb = false;
    mouseIsDown = true;
    const auto thumb = getThumbForMouse();
    // Drags are computed from these press values and not from the previous event, so rounding does
    // not build up and the thumb returns exactly when the pointer does.
    thumbStartAtDown = thumb.getStart();
    thumbSizeAtDown = thumb.getLength();
    lastMousePos = mouseDownPos = positionAlong (e);
    visibleStartAtDown = (float) getCurrentRangeStart();
    // An edge press ends here, so a double click on an edge neither calls onDoubleClick nor pages.
    if (draggingStartEdge || draggingEndEdge)
        return;
    const int p = mouseDownPos;
    // The second press of a double click never pages or starts a thumb drag, even when it lands
    // outside the thumb.
    if (e.getNumberOfClicks() == 2)
    {
        if (p >= thumb.getStart() && p <= thumb.getEnd() && onDoubleClick)
            onDoubleClick();
        return;
    }
    if (p < thumb.getStart())
        moveScrollbarInPages (-1, juce::sendNotificationSync);
    else if (p >= thumb.getEnd())
        moveScrollbarInPages (1, juce::sendNotificationSync);
    else
        draggingThumb = true;
}

// An edge drag only reports the wanted range as fractions of the bar; whoever receives the
// callback applies it. A thumb drag scrolls the bar directly.
void RiffScrollBar::mouseDrag (const juce::MouseEvent& e)
{
    const int p = positionAlong (e);
    const float L = (float) lengthAlong();
    if (draggingStartEdge || draggingEndEdge)
    {
        if (L <= 0.0f)
            return;
        const int d = p - mouseDownPos;
        int start = thumbStartAtDown, end = thumbStartAtDown + thumbSizeAtDown;
        // The dragged edge stops at the end of the bar or 8 px from the other edge. With a thumb
        // at 100..200, moving the start by 95 gives min (195, 192) = 192, and moving the end by
        // -95 gives 108 instead of 105.
        if (draggingStartEdge)
            start = start + d < 0 ? 0 : std::min (start + d, end - 8);
        else
            end = end + d < start + 8 ? start + 8 : std::min (end + d, (int) L);
        if (onEdgeDrag)
            onEdgeDrag ({ (float) start / L, std::max ((float) end / L, (float) start / L) }, draggingStartEdge);
        return;
    }
    if (draggingThumb && p != lastMousePos)
    {
        const int delta = p - mouseDownPos;
        // A thumb as long as the bar has nowhere to go, and the division below would be by zero.
        if ((int) L > thumbSizeAtDown)
        {
            // Scrolling by hand while the riff plays switches following off.
            if (isPlaying != nullptr && *isPlaying && autoFollowSwitch != nullptr)
                autoFollowSwitch->set (false);
            const auto total = getRangeLimit();
            const double range = total.getLength() - getCurrentRangeSize();
            // Thumb pixels are scaled to range units over the free track. With 400 px, a 100 px
            // thumb and 750 units to scroll, a 30 px drag moves the view by 750 * 30 / 300 = 75
            // units.
            setCurrentRangeStart (visibleStartAtDown + range * delta / (L - (float) thumbSizeAtDown), juce::sendNotificationSync);
        }
    }
    lastMousePos = p;
}

void RiffScrollBar::mouseUp (const juce::MouseEvent&)
{
    mouseIsDown = false;
    if (draggingStartEdge || draggingEndEdge)
        draggingStartEdge = draggingEndEdge = false;
    else
        draggingThumb = false;
    repaint();
}

void RiffScrollBar::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Sideways scrolling moves the horizontal bar; a wheel that moves neither way does nothing.
    const float delta = (! isVertical() && wheel.deltaX != 0.0f) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    // Only the direction of the wheel counts: each event moves 50 range units, towards the start
    // for a positive delta.
    const double step = delta > 0.0f ? 50.0 : -50.0;
    const auto visible = getCurrentRange();
    setCurrentRange (visible.getStart() - step, visible.getLength(), juce::sendNotificationSync);
}

// Plain up and down scroll the horizontal bar by the step the callback gives, up towards the end
// of the range. Keys with a modifier and other keys go to the base class.
bool RiffScrollBar::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();
    const int code = key.getKeyCode();
    if (plain && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
    {
        // A bar that is vertical or has no step callback still reports the key as used, so it goes
        // no further.
        if (isVertical() || ! getKeyStep)
            return true;
        const double k = getKeyStep();
        const auto total = getRangeLimit();
        const auto visible = getCurrentRange();
        double start = visible.getStart() + (code == juce::KeyPress::upKey ? k : -k);
        // Clamped so that the visible part keeps its length at both ends of the range.
        start = start < total.getStart() ? total.getStart() : std::min (start, total.getEnd() - visible.getLength());
        setCurrentRange (start, visible.getLength(), juce::sendNotificationSync);
        return true;
    }
    return juce::ScrollBar::keyPressed (key);
}

void RiffScrollBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isHighlighted() ? 0x33 : 0x1f)));
    const auto t = getThumbPixelRange();
    if (isVertical())
        g.fillRect (juce::Rectangle<float> (0.0f, t.getStart(), (float) getWidth(), t.getLength()));
    else
        g.fillRect (juce::Rectangle<float> (t.getStart(), 0.0f, t.getLength(), (float) getHeight()));
}

//==============================================================================
BlockThumbnail::BlockThumbnail (KSRiffer* r, int index, int* low, int* high, ThumbnailNoteSpans* noteSpans)
    : blockIndex (index),
      riffer (r),
      lowestRow (low),
      highestRow (high),
      spans (noteSpans)
{
    // Mouse events pass through the blocks to the bar, which handles paging and dragging over
    // them.
    setInterceptsMouseClicks (false, false);
}

// Finds the lowest and highest octave row that holds a note and stores them where the blocks share
// them. The pitch lists are searched from both ends and each search stops at the first list with
// notes; strum blocks of type 0 and 1 then widen the result. -1 means nothing was found, and paint
// then draws nothing.
void BlockThumbnail::updatePitchRows()
{
    auto& riff = riffer->getRiff();
    int low = -1, high = -1;
    for (int k = 0; k < RiffLimits::numPitchRows && low < 0; ++k)
        if (! riff.getTrack (k).notes.empty())
            low = (riff.getTrack (k).notes.front()->pitchRow + RiffLimits::lowestPitch) / 12;
    for (int k = RiffLimits::numPitchRows - 1; k >= 0 && high < 0; --k)
        if (! riff.getTrack (k).notes.empty())
            high = (riff.getTrack (k).notes.front()->pitchRow + RiffLimits::lowestPitch) / 12;
    for (const auto& b : riff.getStrumBlocks())
    {
        if (b->strumType != 0 && b->strumType != 1)
            continue;
        const int lo = (b->lowestPitchRow + RiffLimits::lowestPitch) / 12;
        const int hi = (b->highestPitchRow + RiffLimits::lowestPitch) / 12;
        // With no notes in the pitch lists, the first matching strum block sets both rows;
        // otherwise min would keep the -1.
        if (low < 0 || high < 0)
        {
            low = lo;
            high = hi;
        }
        else
        {
            low = std::min (low, lo);
            high = std::max (high, hi);
        }
    }
    const bool changed = *lowestRow != low || *highestRow != high;
    *lowestRow = low;
    *highestRow = high;
    if (low < 0 || high < 0)
        return;
    // The rows set the vertical scale of every block, so a change repaints the whole bar. If they
    // stayed the same, only this block needs drawing.
    if (changed && getParentComponent() != nullptr)
        getParentComponent()->repaint();
    else
        repaint();
}

// Returns the lowest note shown and the number of semitones the block's height covers. Rows 3 and
// 7 are counted as partial octaves unless one of them is the only row. Rows 4..5 give base 48 and
// span 24; rows 4..7 give base 48 and span 36 + 12 - 7 = 41.
std::pair<int, int> BlockThumbnail::scaleFor (int low, int high) noexcept
{
    if (low == high && (low == 3 || low == 7))
        return { low * 12, 12 };
    const int base = low == 3 ? RiffLimits::lowestPitch : low * 12;
    const int span = (high - low) * 12 + (low == 3 ? 10 : 12) - (high == 7 ? 7 : 0);
    return { base, std::max (1, span) };
}

// Pixel rectangle of a note within this block, cut off at the block's left and right sides. It is
// empty when nothing of the note is left.
juce::Rectangle<int> BlockThumbnail::noteRect (int begin, int end, int pitchRow, int baseNote, float semitone, int noteHeight,
                                               float ppt) const
{
    const int blockStart = blockIndex * blockTicks;
    const int x0 = (int) std::max (0.0f, (float) (begin - blockStart) * ppt);
    const int x1 = juce::roundToInt (std::min ((float) getWidth(), (float) (end - blockStart) * ppt));
    // The extra pixel keeps a very short note visible.
    const int w = x1 - x0 + 1;
    if (w <= 0)
        return {};
    const int h2 = getHeight() - 2;
    const int r = juce::roundToInt ((float) (pitchRow + RiffLimits::lowestPitch - baseNote) * semitone);
    const int avail = h2 - noteHeight;
    // Higher pitches lie further up, so the offset is taken from the bottom, with a 1 px margin at
    // the top. At height 42, note height 2 and 1 px per semitone, a note 12 above the base gets 40
    // - 2 - 12 + 1 = 27.
    const int y = std::min (std::max (avail - r, 0), avail) + 1;
    return { x0, y, w, noteHeight };
}

namespace
{
    inline void fetchAhead (const void* p) noexcept
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch (p);
#else
        juce::ignoreUnused (p);
#endif
    }

    // Fills note rectangles of one opaque colour. Where a pixel is a pixel,
    // rectangles on one row that overlap or touch are filled as their union:
    // the same pixels, and on a long riff a block's notes fall on a few pixels
    // each. Under a scale the edges are blended, so every rectangle is filled.
    struct NoteFill
    {
        explicit NoteFill (juce::Graphics& context)
            : g (context),
              merge (context.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
        {
        }

        // The last run is still waiting when the caller stops adding, so it is drawn here. The
        // colour must not change while a NoteFill is alive.
        ~NoteFill() { flush(); }

        void add (const juce::Rectangle<int>& r)
        {
            if (r.isEmpty())
                return;
            if (! merge)
            {
                g.fillRect (r);
                return;
            }
            if (! run.isEmpty() && r.getY() == run.getY() && r.getHeight() == run.getHeight() && r.getX() <= run.getRight()
                && r.getRight() >= run.getX())
            {
                run = run.getUnion (r);
                return;
            }
            // Only rectangles added one after the other can join. Feeding them in list by list,
            // each of one pitch, is what makes long runs likely.
            flush();
            run = r;
        }

        void flush()
        {
            if (! run.isEmpty())
                g.fillRect (run);
            run = {};
        }

        juce::Graphics& g;
        const bool merge;
        juce::Rectangle<int> run;
    };
}

//==============================================================================
void ThumbnailNoteSpans::beginPass() noexcept
{
    passOpen = true;
    built = false;
}

void ThumbnailNoteSpans::endPass() noexcept
{
    passOpen = false;
    built = false;
}

// Called by a block after its last use of the lists. Outside a pass they count as stale at once,
// so the next block to paint reads the notes again.
void ThumbnailNoteSpans::done() noexcept
{
    if (! passOpen)
        built = false;
}

// Copies the span of each note into one list per pitch, at most once until the lists are dropped.
// A list's read lock is held only while it is copied, and drawing then works on the copy.
void ThumbnailNoteSpans::ensureBuilt (const KSRiff& riff)
{
    if (built)
        return;
    built = true;
    // The notes lie all over the heap: the walk fetches a few ahead.
    constexpr size_t ahead = 8;
    for (int k = 0; k < RiffLimits::numPitchRows; ++k)
    {
        auto& out = lists[(size_t) k];
        out.clear();
        const auto& track = riff.getTrack (k);
        // An empty list is seen as such without its lock: most of a riff's
        // pitch lists are empty.
        if (track.isEmpty())
            continue;
        const RiffScopedReadLock sl (track.lock);
        const auto& notes = track.notes;
        const size_t count = notes.size();
        out.reserve (count);
        // The largest end so far never falls along the list, even where a long note outlasts later
        // ones, and firstReaching needs that for its binary search. Notes 0..100, 10..20 and
        // 120..130 get reach 100, 100 and 130.
        int reach = std::numeric_limits<int>::min();
        for (size_t i = 0; i < count; ++i)
        {
            if (i + ahead < count)
            {
                // Its span and its pitch row lie in two cache lines.
                const auto* next = notes[i + ahead].get();
                fetchAhead (&next->begin);
                fetchAhead (&next->pitchRow);
            }
            const auto& n = *notes[i];
            reach = std::max (reach, (int) n.end);
            out.push_back ({ n.begin, n.end, n.pitchRow, reach });
        }
    }
}

// First span at which some note up to and including it ends after the tick, or the list's end if
// there is none. With reaches 100, 100 and 130, tick 50 gives the first span and tick 100 the
// third.
const ThumbnailNoteSpans::Span* ThumbnailNoteSpans::firstReaching (int k, int tick) const noexcept
{
    const auto& list = lists[(size_t) k];
    const auto first = std::partition_point (list.begin(), list.end(), [tick] (const Span& s) { return s.reach <= tick; });
    return list.data() + (first - list.begin());
}

// Draws the notes that overlap this block's ticks, scaled by the shared rows. The walk over a
// pitch list stops at the first note that begins at or after the block's end, so it counts on the
// list being ordered by begin.
void BlockThumbnail::paint (juce::Graphics& g)
{
    const int low = *lowestRow, high = *highestRow;
    if (low < 0 || high < 0)
        return;
    const auto [base, span] = scaleFor (low, high);
    const int h2 = getHeight() - 2;
    const float semitone = (float) h2 / (float) span;
    // Notes stay at least 2 px high however many octaves are squeezed into the bar.
    const int noteHeight = semitone < 2.0f ? 2 : juce::roundToInt (semitone);
    const float ppt = (float) getWidth() / (float) blockTicks;
    const int blockStart = blockIndex * blockTicks, blockEnd = std::max (blockStart, blockStart + blockTicks);
    g.setColour (juce::Colour (0xff00b0ec));
    NoteFill fill (g);
    auto& riff = riffer->getRiff();
    spans->ensureBuilt (riff);
    // The block's notes of each pitch list: from the first that reaches past
    // the block's start to the last that begins before its end.
    for (int k = 0; k < RiffLimits::numPitchRows; ++k)
        for (auto *s = spans->firstReaching (k, blockStart), *e = spans->listEnd (k); s != e && s->begin < blockEnd; ++s)
            if (s->end > blockStart)
                fill.add (noteRect (s->begin, s->end, s->pitchRow, base, semitone, noteHeight, ppt));
    // The strum notes below are read from the riff itself, so the lists are no longer needed.
    spans->done();
    for (const auto& b : riff.getStrumBlocks())
    {
        // The strum block as a whole is tested here; noteRect then cuts its notes to this block.
        if ((b->strumType != 0 && b->strumType != 1) || b->end <= blockStart || b->begin >= blockEnd)
            continue;
        for (const auto& n : b->getNotes())
            if (n != nullptr)
                fill.add (noteRect (n->begin, n->end, n->pitchRow, base, semitone, noteHeight, ppt));
    }
}

//==============================================================================
RiffThumbnailScrollBar::ThumbnailRenderThread::ThumbnailRenderThread (std::function<void (int)> block, std::function<void()> all)
    : juce::Thread ("thumbnailRender"),
      renderBlock (std::move (block)),
      rebuildAll (std::move (all))
{
    // The thread may start running at once, so both callbacks are set before this.
    startThread (juce::Thread::Priority::low);
}

RiffThumbnailScrollBar::ThumbnailRenderThread::~ThumbnailRenderThread()
{
    stop();
    renderBlock = nullptr;
    rebuildAll = nullptr;
}

// Ends the thread even while it waits for a job on the message thread, which may be the very
// thread that is stopping it.
void RiffThumbnailScrollBar::ThumbnailRenderThread::stop()
{
    // The exit flag is set before the lock is taken. runOnMessageThread tests the flag and stores
    // its wait under the same lock, so either it sees the flag and gives up, or its wait is found
    // here and signalled.
    signalThreadShouldExit();
    {
        const juce::SpinLock::ScopedLockType sl (queueLock);
        if (jobWait != nullptr)
            jobWait->event.signal();
    }
    notify();
    // stopThread polls every 2 ms while the thread runs; the thread says
    // when its loop is done, and only its last few instructions are waited for.
    if (finished.wait (1000))
    {
        // Yields for 100 ms at most; stopThread below deals with a thread that still has not
        // ended.
        const auto until = juce::Time::getMillisecondCounter() + 100;
        while (isThreadRunning() && juce::Time::getMillisecondCounter() < until)
            std::this_thread::yield();
    }
    stopThread (1000);
}

void RiffThumbnailScrollBar::ThumbnailRenderThread::run()
{
    while (! threadShouldExit())
    {
        RenderRequest request;
        if (! takeRequest (request))
        {
            // Idle: asleep until a request or the stop notifies. The event
            // keeps a notify that came before the wait, so none is missed,
            // and an idle thread costs nothing between requests.
            wait (-1);
            continue;
        }
        dispatch (request);
        // Cleared only after the job has returned, which includes its time on the message thread.
        jobRunning = false;
    }
    finished.signal();
}

bool RiffThumbnailScrollBar::ThumbnailRenderThread::takeRequest (RenderRequest& out)
{
    const juce::SpinLock::ScopedLockType sl (queueLock);
    if (requests.empty())
        return false;
    out = requests.front();
    requests.pop_front();
    // Set under the lock that also removes the request, so work is never seen as neither queued
    // nor running.
    jobRunning = true;
    return true;
}

// Queues one block unless it is already waiting. A block whose job is running has left the queue,
// so a change made meanwhile queues it again.
void RiffThumbnailScrollBar::ThumbnailRenderThread::requestRender (int index)
{
    {
        const juce::SpinLock::ScopedLockType sl (queueLock);
        for (const auto& r : requests)
            if (r.kind == 1 && r.index == index)
                return;
        requests.push_back ({ 1, index });
    }
    // Notifies after the lock is released, so the woken thread does not spin on it.
    notify();
}

void RiffThumbnailScrollBar::ThumbnailRenderThread::requestRenderRange (int first, int last)
{
    for (int i = first; i <= last; ++i)
        requestRender (i);
}

void RiffThumbnailScrollBar::ThumbnailRenderThread::requestRebuild()
{
    {
        const juce::SpinLock::ScopedLockType sl (queueLock);
        requests.push_back ({ 0, 0 });
    }
    notify();
}

// Takes the front request without setting jobRunning, so unlike takeRequest it leaves no trace in
// isRenderIdle.
bool RiffThumbnailScrollBar::ThumbnailRenderThread::popRequest (RenderRequest& out)
{
    const juce::SpinLock::ScopedLockType sl (queueLock);
    if (requests.empty())
        return false;
    out = requests.front();
    requests.pop_front();
    return true;
}

bool RiffThumbnailScrollBar::ThumbnailRenderThread::isQueueEmpty() const
{
    const juce::SpinLock::ScopedLockType sl (queueLock);
    return requests.empty();
}

// Kind 1 refreshes the block at the request's index; any other kind rebuilds the whole row and
// ignores the index.
void RiffThumbnailScrollBar::ThumbnailRenderThread::dispatch (const RenderRequest& request)
{
    ++jobsRun;
    if (request.kind == 1)
    {
        if (renderBlock)
            renderBlock (request.index);
    }
    else if (rebuildAll)
        rebuildAll();
}

//==============================================================================
RiffThumbnailScrollBar::RiffThumbnailScrollBar (KSRiffer* r, const bool* playing, AutoFollowSwitch* follow,
                                                std::function<void()> doubleClick, EdgeDrag edgeDrag, std::function<float()> keyStep)
    : RiffScrollBar (playing, follow, std::move (doubleClick), std::move (edgeDrag), std::move (keyStep)),
      riffer (r)
{
    // The bar takes the clicks itself and its child blocks get none.
    setInterceptsMouseClicks (true, false);
    renderThread =
        std::make_unique<ThumbnailRenderThread> ([this] (int index) { refreshThumbnail (index); }, [this] { rebuildThumbnails(); });
    setOpaque (true);
}

RiffThumbnailScrollBar::~RiffThumbnailScrollBar()
{
    // No job may run on a block that is gone. The thread ends before the
    // member lets go of it: a job reaches the thread through the member, and
    // reset() clears the member before it deletes.
    if (renderThread != nullptr)
        renderThread->stop();
    renderThread.reset();
    blocks.clear();
}

bool RiffThumbnailScrollBar::isRenderQueueEmpty() const
{
    return renderThread->isQueueEmpty();
}

bool RiffThumbnailScrollBar::isRenderIdle() const
{
    // The queue must be tested first. An empty queue means that any request taken has already set
    // jobRunning; in the other order a request taken between the two tests could be missed.
    return renderThread->isQueueEmpty() && ! renderThread->isJobRunning();
}

void RiffThumbnailScrollBar::requestAllThumbnails()
{
    ++allThumbnailRequests;
    renderThread->requestRebuild();
}

void RiffThumbnailScrollBar::requestThumbnailsInRange (int startBlock, int endBlock)
{
    // This list only records what was asked for and is kept from growing without end. The thread
    // has its own queue, so clearing the list loses no request.
    if (requestedBlocks.size() > 1024)
        requestedBlocks.clear();
    for (int b = startBlock; b <= endBlock; ++b)
    {
        requestedBlocks.push_back (b);
        renderThread->requestRender (b);
    }
}

// Both ends are inclusive: a last tick right on a block boundary also requests the block that
// starts there. An index past the last block is ignored by refreshThumbnail.
void RiffThumbnailScrollBar::requestThumbnailsForRange (int firstTick, int lastTick)
{
    requestThumbnailsInRange (firstTick / BlockThumbnail::blockTicks, lastTick / BlockThumbnail::blockTicks);
}

// Matches the number of blocks to the riff's length, rounded up: a riff of two and a half blocks
// gets three. If the number is right already, only the last block is queued for a refresh.
void RiffThumbnailScrollBar::updateThumbnails()
{
    const int n = (int) std::ceil ((float) std::max (0, riffer->getLengthInTicks()) / (float) BlockThumbnail::blockTicks);
    if (n == blocks.size())
    {
        if (n > 0)
            renderThread->requestRender (n - 1);
        return;
    }
    if (blocks.size() > n)
    {
        blocks.removeRange (n, blocks.size() - n);
        return;
    }
    // At least one block is added here, since equal and smaller counts have returned above, so
    // getLast below finds one. The new blocks get their bounds in resized.
    for (int i = blocks.size(); i < n; ++i)
        addAndMakeVisible (blocks.add (new BlockThumbnail (riffer, i, &lowestRow, &highestRow, &spans)));
    // The rows are the riff's, shared by every block: found once, and the new
    // blocks paint when they first show.
    blocks.getLast()->updatePitchRows();
}

// Called on the render thread; returns whether the job ran. The wait object is shared, so it
// outlives whichever side finishes first.
bool RiffThumbnailScrollBar::ThumbnailRenderThread::runOnMessageThread (std::function<void()> job)
{
    // The message thread runs the job while this thread waits for it; a stop
    // ends the wait (the job, if it has not run yet, finds its bar gone).
    auto wait = std::make_shared<JobWait>();
    {
        const juce::SpinLock::ScopedLockType sl (queueLock);
        if (threadShouldExit())
            return false;
        jobWait = wait;
    }
    juce::MessageManager::callAsync ([job = std::move (job), wait] {
        job();
        wait->ran = true;
        wait->event.signal();
    });
    // There is no timeout: either the job or stop() signals the event, and ran tells the two
    // apart.
    wait->event.wait (-1);
    {
        const juce::SpinLock::ScopedLockType sl (queueLock);
        jobWait.reset();
    }
    return wait->ran.load();
}

// On the render thread this passes itself to the message thread and waits, so requests are worked
// off one at a time. The message thread then does the work on the components.
void RiffThumbnailScrollBar::rebuildThumbnails()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        renderThread->runOnMessageThread ([safe = juce::Component::SafePointer<RiffThumbnailScrollBar> (this)] {
            if (safe != nullptr)
                safe->rebuildThumbnails();
        });
        return;
    }
    blocks.clear (true);
    updateThumbnails();
    // New blocks have no size yet, so they are laid out here even though the bar's own size is
    // unchanged.
    resized();
}

void RiffThumbnailScrollBar::refreshThumbnail (int index)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        renderThread->runOnMessageThread ([safe = juce::Component::SafePointer<RiffThumbnailScrollBar> (this), index] {
            if (safe != nullptr)
                safe->refreshThumbnail (index);
        });
        return;
    }
    // The riff may have become shorter while the request waited, so the index can lie past the
    // last block.
    if (index >= 0 && index < blocks.size())
        blocks[index]->updatePitchRows();
}

void RiffThumbnailScrollBar::resized()
{
    juce::ScrollBar::resized();
    const int width = getWidth(), height = getHeight();
    if (width == 0 || height == 0)
        return;
    const double total = std::max (1.0, getRangeLimit().getLength());
    // A margin of 10 range units, in pixels, on each side. At width 420 and a total of 420 it is
    // 10 px, and a riff of exactly four blocks then gets 400 / 4 = 100 px per block, with block 1
    // at 110..210.
    const double m = 10.0 * width / total;
    const double L = std::max (1, riffer->getLengthInTicks());
    const double w = (width - 2.0 * m) / L * BlockThumbnail::blockTicks;
    for (int j = 0; j < blocks.size(); ++j)
    {
        // Both edges are rounded from their absolute position, so rounding errors do not add up
        // along the row.
        const int x0 = (int) std::round ((float) (j * w + m));
        const int x1 = (int) std::round ((float) (j * w + m + w));
        blocks[j]->setBounds (x0, 0, x1 - x0, height);
    }
}

// Runs before the child blocks paint, and paintOverChildren runs after them, so the two enclose
// the pass in which the blocks share the spans.
void RiffThumbnailScrollBar::paint (juce::Graphics& g)
{
    // The blocks drawn next share one reading of the notes.
    spans.beginPass();
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isHighlighted() ? 0x33 : 0x1f)));
    const auto t = getThumbPixelRange();
    // The fill is inset by 1 px to leave room for the outline that paintOverChildren draws over
    // the notes; the max keeps a tiny thumb from getting a negative size.
    g.fillRect (juce::Rectangle<float> (t.getStart() + 1.0f, 1.0f, std::max (t.getLength() - 2.0f, 0.0f),
                                        std::max ((float) getHeight() - 2.0f, 0.0f)));
}

void RiffThumbnailScrollBar::paintOverChildren (juce::Graphics& g)
{
    // Closing the pass drops the lists, so the next paint sees any notes changed since.
    spans.endPass();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isHighlighted() ? 0xff : 0x4c)));
    const auto t = getThumbPixelRange();
    g.drawRect (juce::Rectangle<float> (t.getStart(), 0.0f, t.getLength(), (float) getHeight()), 1.0f);
}
