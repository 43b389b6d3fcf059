/*
 * Draws a riff's time ruler and turns mouse gestures on it into a play position and a loop range.
 * Tick 0 sits 10 px from the left edge, so positions are computed as tick times *pxPerTick plus
 * 10, and getX() shifts them into the viewport. MapHeadComponent rebuilds the lists of bar, grid
 * and beat positions in updateGrid, while ScoreHeadComponent paints from those lists. A drag edits
 * the shared cursor tick or a local copy of the loop, and the riffer hears of either on mouse
 * release. Timers carry the other direction, from the player to the cursor and the view.
 */
#include "ui/riff/views/RiffRuler.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/views/NoteEditToolManager.h"
#include "ui/riff/views/RiffEditorImages.h"

#include <cmath>

// The float and cursor pointers are kept and read again on later calls, so they must outlive this
// component. The cursor pointer may be null, which the writes check; pxPerTick is read without a
// check.
MapHeadComponent::MapHeadComponent (KSRiffer* r, float* ppt, float* z, float* mz, int* cursor, std::function<void()> cursorMoved)
    : onCursorMoved (std::move (cursorMoved)),
      cursorTick (cursor)
{
    riffer = r;
    pxPerTick = ppt;
    zoom = z;
    minZoom = mz;
    setOpaque (true);
    setSize (100, height);
}

MapHeadComponent::~MapHeadComponent()
{
    stopTimer (autoScrollTimer);
    stopTimer (playheadTimer);
    stopTimer (followTimer);
}

int MapHeadComponent::viewportWidth() const
{
    return getViewport() != nullptr ? getViewport()->getWidth() : getWidth();
}

void MapHeadComponent::refresh()
{
    ++refreshCount;
    updateGrid();
}

// Rebuilds the lists for the visible bars alone, so it has to run again after a scroll, a zoom or
// a change of meter or length. It also sets firstTick, lastTick and barWidth, which updateBeatGrid
// and the painting depend on.
void MapHeadComponent::updateGrid()
{
    barPositions.clear();
    barNumbers.clear();
    const int T = std::max (1, riffer->getTicksPerMeasure());
    const int n = std::max (1, riffer->getNumerator());
    const int measures = riffer->getMeasureCount();
    const float ppt = *pxPerTick;
    const int x0 = getX();
    const int V = viewportWidth();
    // A bar narrower than a pixel (a 1/64 bar far out) still advances.
    int barPx = std::max (1, (int) ((float) T * ppt));
    // Both ends are whole bars. getX() goes negative as the view scrolls right, so with 100 px
    // bars and getX() at -350, (10 + 350) / 100 gives bar 3 as the first.
    firstTick = T * std::max (0, (10 - x0) / barPx);
    lastTick = T * std::min (measures, (int) std::ceil ((double) (V - x0 - 20) / barPx) + 1);
    // Bars closer than this are thinned by doubling. In 4/4 the limit is 30 px: 10 px bars go to
    // 20, then 40, so k is 4 and every fourth bar gets a line and a number.
    const int m = std::min (14 * n, 30);
    int k = 1;
    while (barPx < m)
    {
        barPx *= 2;
        k *= 2;
    }
    barWidth = barPx;
    const int step = T * k;
    // Starts on a multiple of the step, which may lie before firstTick. Otherwise the choice of
    // numbered bars would change while scrolling.
    for (int t = firstTick - firstTick % step; t < lastTick; t += step)
    {
        barNumbers.push_back (t / T);
        barPositions.push_back ((float) t * ppt + 10.0f);
    }
    // The closing line of the riff gets a position but no number, so barPositions can be longer
    // than barNumbers and the two must not be indexed together.
    if (lastTick >= T * (measures - 1))
    {
        const float endX = (float) measures * (float) T * ppt + 10.0f;
        if (barPositions.empty() || barPositions.back() != endX)
            barPositions.push_back (endX);
    }
    updateBeatGrid();
}

// Works on the range left by updateGrid. It clears its lists before the check for a grid, so
// switching the grid off also removes the old lines and labels.
void MapHeadComponent::updateBeatGrid()
{
    gridPositions.clear();
    gridTicks.clear();
    beatPositions.clear();
    beatNumbers.clear();
    beatLabelsShown = false;
    const int T = std::max (1, riffer->getTicksPerMeasure());
    const int n = std::max (1, riffer->getNumerator());
    const int b = std::max (1, riffer->getTicksPerBeat());
    int g = riffer->getGridTicks();
    // No grid: no grid lines and no beats.
    if (g <= 0)
    {
        repaint();
        return;
    }
    const float ppt = *pxPerTick;
    float gridPx = (float) g * ppt;
    int perBar = (b / g) * n;
    // Thins the grid until its lines are at least 14 px apart. With 16 steps to a bar at 5 px
    // each, two doublings give 4 steps at 20 px. If the spacing is still too small when perBar
    // reaches 1, no grid lines are made.
    while (gridPx < 14.0f && perBar > 1)
    {
        g *= 2;
        gridPx *= 2.0f;
        perBar /= 2;
    }
    if (perBar >= 1 && gridPx >= 14.0f)
        for (int t = g + (firstTick / T) * T; t <= lastTick; t += g)
        {
            gridTicks.push_back (t);
            gridPositions.push_back ((float) t * ppt + 10.0f);
        }
    if (! gridPositions.empty())
    {
        int s = b;
        const bool triplet = riffer->isGridTriplet();
        // Widens the beat step until it holds at least one grid step, or three for triplets. With
        // 480 ticks to a beat and a triplet grid thinned to 320, 480 / 320 is 1.5, so s becomes
        // 960.
        while ((double) s / g < (triplet ? 3.0 : 1.0))
            s *= 2;
        const float sPx = (float) s * ppt;
        // Labels need 36 px between beats and a beat step narrower than the spacing of the bar
        // lines. The beat marks are kept even when the labels are dropped.
        beatLabelsShown = sPx >= 36.0f && (float) barWidth > sPx;
        for (int t = firstTick - firstTick % s; t < lastTick; t += s)
            if (t % T != 0)
            {
                beatPositions.push_back ((float) t * ppt + 10.0f);
                // A beat index counted from the start of the riff, not within its bar; beatLabel
                // splits it later.
                if (beatLabelsShown)
                    beatNumbers.push_back (t / b);
            }
    }
    repaint();
}

//==============================================================================
int MapHeadComponent::getPlayheadX() const
{
    return (int) std::nearbyint ((float) getCursorTick() * *pxPerTick + 10.0f);
}

void MapHeadComponent::followOn()
{
    if (riffPlays() && autoFollowSwitch != nullptr)
        autoFollowSwitch->set (true);
}

// Moves the cursor from the user's side. With quiet set, only the cursor and its listener change;
// otherwise following is switched on during playback and the player is asked to jump.
void MapHeadComponent::setPlayPosition (int tick, bool quiet)
{
    if (cursorTick != nullptr)
        *cursorTick = tick;
    if (onCursorMoved)
        onCursorMoved();
    repaint();
    if (quiet)
        return;
    followOn();
    // The audio thread takes the request at its next block.
    riffer->requestPosition (tick);
}

// Takes the player's position over into the cursor, and never sends a request back, so the two
// directions cannot feed each other. The view scrolls along when playback is stopped or following
// is on.
void MapHeadComponent::syncPlayPosition()
{
    jassert (onCursorMoved != nullptr);
    const int tick = riffer->getCurrentTick();
    if (tick == getCursorTick())
        return;
    if (cursorTick != nullptr)
        *cursorTick = tick;
    if (! riffer->isPlaying() || (autoFollowSwitch != nullptr && autoFollowSwitch->value != nullptr && *autoFollowSwitch->value))
        scrollToTick (tick);
    if (onCursorMoved)
        onCursorMoved();
    repaint();
}

void MapHeadComponent::scrollViewTo (int x)
{
    auto* viewport = getViewport();
    if (viewport == nullptr || viewport->getHorizontalScrollBar() == nullptr)
        return;
    auto* bar = viewport->getHorizontalScrollBar();
    const double size = bar->getCurrentRangeSize();
    // The lower end is clamped here, and the scroll bar keeps the range within its own limits. The
    // synchronous notification makes its listeners act before this returns.
    bar->setCurrentRange (std::max (0.0, (double) x), size, juce::sendNotificationSync);
}

// Leaves the view alone while the tick is at least 40 px from both edges. Past that margin it
// centres the tick: in an 800 px view, x = 2000 scrolls to 1600. Near the start it goes to 0, and
// near the end it puts the tick 40 px from the left, as far as the scroll bar allows.
void MapHeadComponent::scrollToTick (int tick)
{
    const int V = viewportWidth();
    const int x = (int) ((float) tick * *pxPerTick + 10.0f);
    const int d = x + getX();
    if (d > V - 40)
        scrollViewTo (getWidth() - x < V / 2 + 40 ? x - 40 : x - V / 2);
    else if (d < 40)
        scrollViewTo (x < V / 2 + 40 ? 0 : x - V / 2);
}

void MapHeadComponent::setPlayheadTimerRunning (bool on)
{
    if (on)
    {
        if (! isTimerRunning (playheadTimer))
            startTimer (playheadTimer, timerInterval);
    }
    else if (isTimerRunning (playheadTimer))
    {
        stopTimer (playheadTimer);
        // The timer syncs only while the riffer plays, so one last sync is needed here to show
        // where it stopped.
        syncPlayPosition();
    }
}

void MapHeadComponent::setFollowTimerRunning (bool on)
{
    if (on)
    {
        // Takes the current count as the baseline, so that moves made before following began do
        // not count as new ones.
        lastRelocationCount = riffer->getRelocationCount();
        startTimer (followTimer, timerInterval);
    }
    else
        stopTimer (followTimer);
}

//==============================================================================
int MapHeadComponent::snapped (int tick) const
{
    const int g = riffer->getGridTicks();
    if (! riffer->snapToGrid || g <= 0)
        return tick;
    // To the nearest grid line; an exact half step goes down.
    const int r = ((tick % g) + g) % g;
    return r * 2 > g ? tick - r + g : tick - r;
}

void MapHeadComponent::setLoopStart (int tick)
{
    tick = snapped (tick);
    // Clamped after snapping, so the start can't pass the end or go below 0. juce::Range would
    // otherwise push the end along with it.
    loop.setStart (tick < 0 ? 0 : std::min (tick, loop.getEnd()));
}

void MapHeadComponent::setLoopEnd (int tick)
{
    tick = snapped (tick);
    loop.setEnd (juce::jlimit (loop.getStart(), std::max (loop.getStart(), riffer->getLengthInTicks()), tick));
}

//==============================================================================
void MapHeadComponent::mouseMove (const juce::MouseEvent& e)
{
    if (riffer->isPlayingInSyncWithHost())
        return;
    const int y = e.y, x = e.x;
    const auto before = hover;
    if (getPositionBand().contains (y))
    {
        hover.positionBand = true;
        hover.loopBand = false;
    }
    else if (getLoopBand().contains (y))
    {
        hover.loopBand = true;
        hover.positionBand = false;
        hover.startHandle = hover.endHandle = false;
        if (! loop.isEmpty())
        {
            const float ppt = *pxPerTick;
            // An end at or beyond the component's right edge is treated as lying on its last
            // pixel, so its handle can still be grabbed.
            const float xe = std::min ((float) getWidth() - 1.0f, (float) loop.getEnd() * ppt + 10.0f);
            // When a short loop puts both handles in reach, the start wins to the left of the end
            // and the end wins from there on. With edges at 100 and 106, x = 103 takes the start
            // and x = 106 the end.
            if ((float) x < xe && std::abs ((float) loop.getStart() * ppt + 10.0f - (float) x) <= 5.0f)
                hover.startHandle = true;
            else if (std::abs (xe - (float) x) <= 5.0f)
                hover.endHandle = true;
        }
        if (! hover.loopHighlighted)
        {
            hover.loopHighlighted = true;
            repaint();
        }
    }
    else
    {
        hover.loopBand = hover.positionBand = false;
        if (hover.loopHighlighted)
        {
            hover.loopHighlighted = false;
            repaint();
        }
    }
    if (before.loopBand != hover.loopBand || before.positionBand != hover.positionBand || before.startHandle != hover.startHandle
        || before.endHandle != hover.endHandle)
        updateMouseCursor();
}

void MapHeadComponent::mouseExit (const juce::MouseEvent&)
{
    // A drag that leaves the component still needs the hover flags, because they tell mouseDrag
    // and autoScrollStep what is being moved.
    if (hover.draggingCursor || hover.dragged)
        return;
    hover.loopBand = hover.positionBand = false;
    if (hover.loopHighlighted)
    {
        hover.loopHighlighted = false;
        repaint();
    }
}

void MapHeadComponent::mouseDown (const juce::MouseEvent& e)
{
    if (riffer->isPlayingInSyncWithHost())
        return;
    // The bands under the press, also when no move came before it (a press where the last release was).
    mouseMove (e);
    pressPos = e.getPosition();
    // Kept in viewport coordinates, unlike pressPos, which stays in the component's own.
    // Auto-scroll can then tell that the pointer is outside the view, while the press point stays
    // on its tick as the content moves.
    dragPos = pressPos + juce::Point<int> (getX(), getY());
    hover.dragged = false;
    if (hover.positionBand)
    {
        hover.draggingCursor = true;
        const float t = ((float) e.x - 10.0f) / *pxPerTick;
        const int g = riffer->getGridTicks();
        int tick = (int) t;
        if (riffer->snapToGrid && g > 0)
        {
            // The nearest grid step; an exact half step goes down.
            const float steps = t / (float) g;
            const float fl = std::floor (steps);
            tick = (int) ((steps - fl > 0.5f ? fl + 1.0f : fl) * (float) g);
        }
        // The last valid cursor position is one tick before the riff's end, or 0 for an empty
        // riff. The cursor moves at once, but the player is asked to jump only on release.
        tick = juce::jlimit (0, std::max (0, riffer->getLengthInTicks() - 1), tick);
        if (cursorTick != nullptr)
            *cursorTick = tick;
        if (onCursorMoved)
            onCursorMoved();
        repaint();
    }
}

void MapHeadComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (riffer->isPlayingInSyncWithHost())
        return;
    // An event at the press point is not yet a drag, so a plain click in the loop band leaves the
    // loop as it was.
    if (! hover.dragged && e.getPosition() == pressPos)
        return;
    hover.dragged = true;
    dragPos = e.getPosition() + juce::Point<int> (getX(), getY());
    const int V = viewportWidth();
    if (dragPos.x < 0 || dragPos.x > V)
    {
        // Started once only: restarting it on each mouse event would reset its interval and could
        // hold back the steps while the pointer keeps moving.
        if (! isTimerRunning (autoScrollTimer))
            startTimer (autoScrollTimer, timerInterval);
        return;
    }
    stopTimer (autoScrollTimer);
    const float ppt = *pxPerTick;
    const int t = (int) (((float) e.x - 10.0f) / ppt);
    if (hover.draggingCursor)
    {
        const int tick = snapped (juce::jlimit (0, std::max (0, riffer->getLengthInTicks() - 1), t));
        // Clamped again because snapping can round up past the end. With a length of 470 and a
        // grid of 120, tick 469 snaps to 480 and comes back to 469.
        if (cursorTick != nullptr)
            *cursorTick = juce::jlimit (0, std::max (0, riffer->getLengthInTicks() - 1), tick);
        if (onCursorMoved)
            onCursorMoved();
    }
    else if (hover.loopBand)
    {
        if (hover.startHandle)
            setLoopStart (t);
        else if (hover.endHandle)
            setLoopEnd (t);
        else
        {
            // Both edges from the press and the pointer, set together.
            const int p = (int) (((float) pressPos.x - 10.0f) / ppt);
            // Works in both directions. With a grid of 120, a press at tick 500 dragged back to
            // 130 gives a loop from 120 to 480.
            const int lo = snapped (std::max (0, std::min (p, t)));
            const int hi = snapped (std::min (std::max (p, t), riffer->getLengthInTicks()));
            loop = { std::max (0, lo), juce::jlimit (std::max (0, lo), std::max (0, riffer->getLengthInTicks()), hi) };
        }
    }
    repaint();
}

// One timer step of a drag held outside the view. It moves the cursor or a loop edge, then scrolls
// just far enough to keep it visible with 10 px to spare.
void MapHeadComponent::autoScrollStep()
{
    const int V = viewportWidth();
    if (! (hover.draggingCursor || hover.loopBand) || (dragPos.x >= 0 && dragPos.x <= V))
        return;
    const float ppt = *pxPerTick;
    const int g = std::max (0, riffer->getGridTicks());
    // The extra pixel makes the step at least one whole grid step after truncation. Less than half
    // a grid step would snap back to the old edge, and the loop would stop growing. At 0.5 px per
    // tick and a grid of 120 this is 61 px, or 122 ticks.
    int step = std::max (25, (int) ((float) g * ppt + 1.0f));
    if (dragPos.x < 0)
        step = -step;
    const int ticks = (int) ((float) step / ppt);
    if (ticks == 0)
        return;
    const int length = std::max (0, riffer->getLengthInTicks());
    const int visibleStart = -getX();
    if (hover.draggingCursor)
    {
        const int before = getCursorTick();
        const int tick = juce::jlimit (0, std::max (0, length - 1), before + ticks);
        if (tick == before)
            return;
        if (cursorTick != nullptr)
            *cursorTick = tick;
        if (onCursorMoved)
            onCursorMoved();
        const int x = (int) ((float) tick * ppt + 10.0f);
        if (ticks > 0 && x > visibleStart + V)
            scrollViewTo (x - V + 10);
        else if (ticks < 0 && x < visibleStart)
            scrollViewTo (x - 10);
    }
    else
    {
        // Following is switched off while a loop edge is dragged out of view, or the next playhead
        // sync could scroll back to the playhead.
        if (riffPlays() && autoFollowSwitch != nullptr)
            autoFollowSwitch->set (false);
        int edge;
        if (hover.startHandle)
        {
            setLoopStart (loop.getStart() + ticks);
            edge = loop.getStart();
        }
        else if (hover.endHandle)
        {
            setLoopEnd (loop.getEnd() + ticks);
            edge = loop.getEnd();
        }
        else
        {
            const int p = (int) (((float) pressPos.x - 10.0f) / ppt);
            // Neither handle was grabbed, so the press point is the fixed edge. If the moved end
            // would fall before it, the loop grows to the left and the start moves; otherwise the
            // press is the start and the end moves.
            if (loop.getEnd() + ticks < p)
            {
                setLoopStart (loop.getStart() + ticks);
                setLoopEnd (p);
                edge = loop.getStart();
            }
            else
            {
                setLoopStart (p);
                setLoopEnd (loop.getEnd() + ticks);
                edge = loop.getEnd();
            }
        }
        const int x = (int) ((float) edge * ppt + 10.0f);
        if (ticks < 0 && x < visibleStart)
            scrollViewTo (x - 10);
        else if (ticks > 0 && x > visibleStart + V)
            scrollViewTo (x - V + 10);
    }
    repaint();
}

// Commits the gesture. The order matters: the jump, the final scroll and the choice of tick all
// read the hover flags, so these are reset last.
void MapHeadComponent::mouseUp (const juce::MouseEvent&)
{
    if (riffer->isPlayingInSyncWithHost())
        return;
    stopTimer (autoScrollTimer);
    if (hover.positionBand && hover.draggingCursor)
        setPlayPosition (getCursorTick(), false);

    const int V = viewportWidth();
    if (hover.dragged && (dragPos.x < 0 || dragPos.x > V))
    {
        const float ppt = *pxPerTick;
        const int length = riffer->getLengthInTicks();
        const int tick = hover.positionBand ? getCursorTick() : (dragPos.x > V ? std::min (loop.getEnd(), length) : loop.getStart());
        const int x = (int) ((float) tick * ppt + 10.0f);
        // Leaves the dragged point 10 px inside the edge where the pointer went out.
        scrollViewTo (dragPos.x > V ? x + 10 - V : x - 10);
    }

    auto& riff = riffer->getRiff();
    // The loop was edited in the local copy during the drag. It goes to the riffer only if it
    // differs, so a click that changed nothing sends no update.
    if (loop.getStart() != riff.loopStart || loop.getEnd() != riff.loopEnd)
        riffer->setLoopRange (loop.getStart(), loop.getEnd());

    const bool highlighted = hover.loopHighlighted;
    // Clears the band flags too, which is why mouseDown works them out again for a press without a
    // move before it.
    hover = {};
    if (highlighted)
        repaint();
}

juce::MouseCursor MapHeadComponent::getMouseCursor()
{
    if (riffer->isPlayingInSyncWithHost())
        return normalCursor;
    if (hover.positionBand)
        return NoteEditToolManager::getCursor (1, 2.0f / std::max (0.01f, cursorScale));
    if (hover.loopBand)
        return (hover.startHandle || hover.endHandle) ? resizeCursor
                                                      : NoteEditToolManager::getCursor (3, 2.0f / std::max (0.01f, cursorScale));
    return normalCursor;
}

void MapHeadComponent::timerCallback (int timerId)
{
    if (timerId == autoScrollTimer)
    {
        autoScrollStep();
        return;
    }
    if (timerId == playheadTimer)
    {
        // During a cursor drag the player's position is ignored, as it would pull the cursor away
        // from the pointer.
        if (! hover.draggingCursor && riffer->isPlaying())
            syncPlayPosition();
        return;
    }
    // Following: a player moved elsewhere (a jump, not playing on) takes the
    // cursor and, while it plays, the view along. The player's own flag is
    // the audio thread's to clear; its count of moves is read here.
    const uint32_t count = riffer->getRelocationCount();
    if (count != lastRelocationCount)
    {
        lastRelocationCount = count;
        // The sync comes first, so its scroll still goes by the previous state of the follow
        // switch; followOn then turns it on for the syncs that come after.
        syncPlayPosition();
        followOn();
    }
}

//==============================================================================
int ScoreHeadComponent::articulationIcon (int articulation, bool accentMode) noexcept
{
    if (articulation <= 0 || articulation > 6)
        return -1;
    return articulation == 1 && accentMode ? 6 : articulation;
}

// Turns a zero-based beat index into a one-based bar and beat: index 9 with 4 beats to the bar
// gives "3-2".
juce::String ScoreHeadComponent::beatLabel (int beat, int beatsPerBar)
{
    const int n = std::max (1, beatsPerBar);
    return juce::String (beat / n + 1) + "-" + juce::String (beat % n + 1);
}

juce::Font ScoreHeadComponent::labelFont() { return KSFont ("DINPro", "Medium", 14.0f).toFont(); }

// Measures the texts and lets fitLabels choose. Bar labels are added before beat labels, the same
// order as in the flags that come back, so one index serves both.
std::vector<ScoreHeadComponent::Label> ScoreHeadComponent::labelsToPaint() const
{
    // Each label in a box its text fits (bar 100 or "40-2" never end in an
    // ellipsis); one that would run into another is left out.
    const auto font = labelFont();
    const float ppt = *pxPerTick;
    const int h = getHeight();
    const int T = riffer->getTicksPerMeasure();
    const int n = std::max (1, riffer->getNumerator());
    const int b = std::max (1, riffer->getTicksPerBeat());
    std::vector<Label> labels;
    std::vector<juce::Range<float>> barSpans, beatSpans;
    for (const int v : barNumbers)
    {
        const juce::String text (v + 1);
        const float x = (float) v * (float) T * ppt + 14.0f, w = std::ceil (font.getStringWidthFloat (text)) + 1.0f;
        barSpans.push_back ({ x, x + w });
        labels.push_back ({ text, { x, (float) (h - 30), w, 15.0f }, true });
    }
    for (const int a : beatNumbers)
    {
        const auto text = beatLabel (a, n);
        const float x = (float) a * (float) b * ppt + 10.0f;
        const float half = std::ceil (font.getStringWidthFloat (text) * 0.5f) + 1.0f;
        beatSpans.push_back ({ x - half, x + half });
        labels.push_back ({ text, { x - half, (float) (h - 26), 2.0f * half, 11.0f }, false });
    }
    const auto shown = fitLabels (barSpans, beatSpans, labelGap);
    // Nor one the view's edge would cut ("9-3" reading "9").
    const auto inView = juce::Range<float> ((float) -getX(), (float) (-getX() + viewportWidth()));
    std::vector<Label> kept;
    for (size_t i = 0; i < labels.size(); ++i)
        if (shown[i] && inView.contains (labels[i].box.getHorizontalRange()))
            kept.push_back (std::move (labels[i]));
    return kept;
}

// Bar labels are placed first and take priority over beats. Both lists must be sorted by start,
// since each is walked once. With a gap of 4 and bars at 14-22 and 114-122, a beat at 20-40 is
// dropped, one at 50-70 is shown and one at 108-130 is dropped.
std::vector<bool> ScoreHeadComponent::fitLabels (const std::vector<juce::Range<float>>& bars,
                                                 const std::vector<juce::Range<float>>& beats, float gap)
{
    std::vector<bool> shown (bars.size() + beats.size(), false);
    std::vector<juce::Range<float>> taken;
    float lastEnd = -1.0e9f;
    for (size_t i = 0; i < bars.size(); ++i)
        if (bars[i].getStart() >= lastEnd + gap)
        {
            shown[i] = true;
            taken.push_back (bars[i]);
            lastEnd = bars[i].getEnd();
        }
    // Spans, sorted by start: a beat shows when it keeps the gap to the
    // nearest bar labels on both sides and to the last beat shown.
    size_t next = 0;
    lastEnd = -1.0e9f;
    for (size_t i = 0; i < beats.size(); ++i)
    {
        const auto& r = beats[i];
        // Skips the bar labels that end far enough before this beat. As beats come in rising
        // order, a skipped label can't matter to a later one.
        while (next < taken.size() && taken[next].getEnd() + gap <= r.getStart())
            ++next;
        const bool clearOfBars = (next == taken.size() || r.getEnd() + gap <= taken[next].getStart())
            && (next == 0 || taken[next - 1].getEnd() + gap <= r.getStart());
        if (clearOfBars && r.getStart() >= lastEnd + gap)
        {
            shown[bars.size() + i] = true;
            lastEnd = r.getEnd();
        }
    }
    return shown;
}

// Kinds 1 and 2 use slots 9 and 10; other values give -1, which draws nothing.
int ScoreHeadComponent::tieIcon (int kind) noexcept
{
    return (kind >= 1 && kind <= 2) ? 8 + kind : -1;
}

// Paints back to front: background, hover strip, loop, beat marks, bar lines, labels, icons. Bar
// lines come after the beat marks and so cover them where they meet.
void ScoreHeadComponent::paint (juce::Graphics& g)
{
    const int h = getHeight(), w = getWidth();
    g.setColour (juce::Colour (0xff282828));
    g.fillRect (0, 0, w, 26);
    g.setColour (juce::Colour (0xff141414));
    g.fillRect (0, h - 30, w, 30);
    const auto band = getLoopBand();
    const float ppt = *pxPerTick;
    if (hover.loopHighlighted)
    {
        g.setColour (juce::Colour (0x0dffffff));
        g.fillRect (10 - getX(), band.getStart(), viewportWidth(), band.getLength());
    }
    if (! loop.isEmpty())
    {
        g.setColour (riffer->getRiff().loopMode ? juce::Colour (0xff006088) : juce::Colour (0x1affffff));
        g.fillRect (juce::Rectangle<float> ((float) loop.getStart() * ppt + 10.0f, (float) band.getStart(), (float) loop.getLength() * ppt,
                                            (float) band.getLength()));
    }
    g.setColour (juce::Colour (0xff787878));
    for (const float x : beatPositions)
        g.fillRect ((int) x, h - 10, 1, 10);
    g.setColour (juce::Colour (0xffb4b4b4));
    for (const float x : barPositions)
        g.fillRect ((int) x, h - 30, 1, 30);

    g.setColour (juce::Colour (0xffd2d2d2));
    g.setFont (labelFont());
    for (const auto& label : labelsToPaint())
        g.drawText (label.text, label.box,
                    label.bar ? juce::Justification::bottomLeft : juce::Justification::centredBottom, false);
    if (*zoom >= iconZoomThreshold)
        paintIcons (g);
}

// Draws the marks at a fixed height whatever the row, so equal marks of notes starting together
// fall on the same spot. Only starts from firstTick up to, but not including, lastTick are drawn.
void ScoreHeadComponent::paintIcons (juce::Graphics& g)
{
    auto& riff = riffer->getRiff();
    const auto& images = RiffEditorImages::getInstance();
    const float ppt = *pxPerTick;
    const auto* accent = riffer->getLiveValues().accentMode;
    // Read once for the whole pass, so all marks use the same mode. A null pointer counts as off.
    const bool accentMode = accent != nullptr && accent->load (std::memory_order_relaxed) != 0;
    const auto draw = [&g, &images] (int slot, float x) {
        if (slot < 0)
            return;
        const auto image = images.getSlot (slot);
        if (image.isValid())
            g.drawImage (image, juce::Rectangle<float> (x, 15.0f, 10.0f, 10.0f));
    };
    for (int row = 0; row < RiffLimits::numPitchRows; ++row)
    {
        auto& track = riff.getTrack (row);
        // The read lock is held for the whole row, because the loop uses the notes and their
        // neighbour links directly.
        const RiffScopedReadLock sl (track.lock);
        for (size_t i = track.findNotesFromIndex (firstTick, false, nullptr); i < track.notes.size(); ++i)
        {
            const auto& note = track.notes[i];
            // Stopping here relies on the notes being ordered by start.
            if (note->begin >= lastTick)
                break;
            const float x = (float) note->begin * ppt + 10.0f;
            const int tie = note->propertyValue (NoteProperty::legatoType);
            if (tie > 0)
                draw (tieIcon (tie), x + 12.0f);
            if (! note->isToneNote())
                continue;
            // A note a tie leads into carries no articulation mark of its own
            // (a link its neighbour does not return is stale: no link).
            const auto* tone = static_cast<const KSRiffToneNote*> (note.get());
            const auto* before = tone->previousOverlapping;
            // The tie counts when both notes start together or the earlier one overlaps by more
            // than 2 ticks. For a note starting at 480, a previous end of 482 is not enough, but
            // 483 is.
            const bool tiedInto = before != nullptr && before->nextOverlapping == tone && before->legatoType != 0
                                  && (before->begin == note->begin || before->end - note->begin > 2);
            if (! tiedInto)
                draw (articulationIcon (note->propertyValue (NoteProperty::articulation), accentMode), x);
        }
    }
    for (const auto& block : riff.getStrumBlocks())
    {
        if (block->strumType != 0 && block->strumType != 1)
            continue;
        // Skips blocks out of range rather than stopping, so the blocks need not be in time order.
        if (block->begin < firstTick || block->begin >= lastTick)
            continue;
        const float x = (float) block->begin * ppt + 10.0f;
        if (block->legatoType > 0)
            draw (tieIcon (block->legatoType), x + 12.0f);
        draw (articulationIcon (block->articulation, accentMode), x);
    }
}
