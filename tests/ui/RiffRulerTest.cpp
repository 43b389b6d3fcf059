#include "tests/ui/RiffViewHarness.h"

#include <cmath>

//==============================================================================
// Grids on a ruler of its own, at any pixels per tick

namespace
{
    struct RulerRig
    {
        explicit RulerRig (int num, int den, float pixelsPerTick, int measures = 16)
        {
            KSGuiHarness::useUnitScale();
            riffer = std::make_unique<KEGRiffer> (engine);
            riffer->setOpenStringNotes (openNotes.data());
            riffer->setTimeSignature (num, den, true);
            riffer->setMeasureCount (measures);
            riffer->setQuantize (4);
            ppt = pixelsPerTick;
            ruler = std::make_unique<ScoreHeadComponent> (riffer.get(), &ppt, &zoom, &minZoom, &cursor, [] {});
            viewport = std::make_unique<KSViewport> (ruler.get(), &bar, nullptr);
            viewport->setBounds (0, 0, 995, 56);
            ruler->setSize (RiffTimeAxis::contentWidth (riffer->getLengthInTicks(), ppt), 56);
            ruler->updateGrid();
        }
        ~RulerRig()
        {
            viewport.reset();
            ruler.reset();
            riffer.reset();
        }

        juce::ScopedJuceInitialiser_GUI gui;
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        std::array<int32_t, 6> openNotes { 40, 45, 50, 55, 59, 64 };
        std::unique_ptr<KEGRiffer> riffer;
        float ppt = 0.1f, zoom = 1.0f, minZoom = 0.01f;
        int cursor = 0;
        juce::ScrollBar bar { false };
        std::unique_ptr<ScoreHeadComponent> ruler;
        std::unique_ptr<KSViewport> viewport;
    };
}

// The harness's picture writer, for the tests without a viewer.
struct PictureKeeper : RiffViewFixture
{
    using RiffViewFixture::keepPicture;
};

TEST (RiffRulerGrid, BarWidthsDoubleToTheMinimumForEverySignature)
{
    struct Case
    {
        int num, den;
        float ppt;
        int barWidth, barStep; // bars between labels
    };
    const Case cases[] {
        { 4, 4, 0.01f, 38, 2 },                                                                  // 19 px a bar: every second bar (38 >= 30)
        { 2, 4, 26.5f / 960.0f, 52, 2 },                                                         // 26 px: the minimum is 28
        { 4, 4, 7.0f / 60.0f, 224, 1 },  { 3, 4, 7.0f / 60.0f, 168, 1 }, { 6, 8, 0.01f, 56, 4 }, // 14 px bars, at least 30: 28, then 56
        { 1, 64, 0.01f, 16, 16 }, // a 30-tick bar is under a pixel: counted as one, doubled to 14
        { 1, 64, 7.0f / 60.0f, 24, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.num) + "/" + juce::String (c.den) + " at " + juce::String (c.ppt));
        RulerRig rig (c.num, c.den, c.ppt, c.den == 64 ? 256 : 16);
        auto& r = *rig.ruler;
        EXPECT_EQ (r.getBarWidth(), c.barWidth);
        const auto& bars = r.getBarNumbers();
        ASSERT_GE (bars.size(), 2u);
        EXPECT_EQ (bars[0], 0);
        EXPECT_EQ (bars[1] - bars[0], c.barStep);
        // Beat ticks never fall on a bar line.
        for (const float x : r.getBeatPositions())
            EXPECT_EQ (std::count (r.getBarPositions().begin(), r.getBarPositions().end(), x), 0) << x;
    }
}

TEST (RiffRulerGrid, GridThinsBeatLabelsReadBarAndBeatAndTheRiffEndCloses)
{
    // A 120-tick grid at 0.05 px per tick (6 px) is thinned to every 480 ticks (24 px).
    {
        RulerRig rig (4, 4, 0.05f);
        const auto& ticks = rig.ruler->getGridTicks();
        ASSERT_GE (ticks.size(), 3u);
        EXPECT_EQ (ticks[1] - ticks[0], 480);
        EXPECT_FALSE (rig.ruler->areBeatLabelsShown()); // 24 px beats
    }
    // At 0.1 px per tick beats are 48 px apart: labelled, the second beat of bar 3 reads "3-2".
    {
        RulerRig rig (4, 4, 0.1f);
        EXPECT_TRUE (rig.ruler->areBeatLabelsShown());
        const auto& beats = rig.ruler->getBeatNumbers();
        EXPECT_NE (std::find (beats.begin(), beats.end(), (2 * 1920 + 480) / 480), beats.end());
        EXPECT_EQ (ScoreHeadComponent::beatLabel ((2 * 1920 + 480) / 480, 4), "3-2");
        EXPECT_EQ (ScoreHeadComponent::beatLabel (0, 4), "1-1");
        EXPECT_EQ (ScoreHeadComponent::beatLabel (5, 3), "2-3");
    }
    // With the whole riff in view its end closes the bar lines.
    {
        RulerRig rig (4, 4, 0.1f, 2);
        EXPECT_FLOAT_EQ (rig.ruler->getBarPositions().back(), 2.0f * 1920.0f * 0.1f + 10.0f);
    }
    // 0.07 px per tick: 33.6 px beats carry no labels.
    {
        RulerRig rig (4, 4, 0.07f);
        EXPECT_FALSE (rig.ruler->areBeatLabelsShown());
        EXPECT_TRUE (rig.ruler->getBeatNumbers().empty());
    }
    // A triplet grid steps beats until they span at least three grid steps.
    RulerRig rig (4, 4, 0.1f);
    int triplet = -1;
    for (int q = 0; q < RiffLimits::numQuantizeValues && triplet < 0; ++q)
    {
        rig.riffer->setQuantize (q);
        if (rig.riffer->isGridTriplet() && rig.riffer->getGridTicks() >= 140 && rig.riffer->getGridTicks() <= 240)
            triplet = q;
    }
    ASSERT_GE (triplet, 0);
    rig.ruler->updateGrid();
    const int g = rig.riffer->getGridTicks();
    const auto& beats = rig.ruler->getBeatPositions();
    ASSERT_GE (beats.size(), 2u);
    const float stepTicks = (beats[1] - beats[0]) / 0.1f;
    EXPECT_GE (stepTicks / (float) g, 3.0f - 0.01f);
}

TEST (RiffRulerLabels, LabelsThatWouldRunIntoOthersAreLeftOut)
{
    using Spans = std::vector<juce::Range<float>>;
    struct Case
    {
        const char* what;
        Spans bars, beats;
        std::vector<bool> shown;
    };
    const Case cases[]{
        { "apart", { { 0, 20 }, { 40, 60 } }, { { 28, 34 } }, { true, true, true } },
        { "a bar too close to the one before", { { 0, 20 }, { 22, 40 }, { 45, 60 } }, {}, { true, false, true } },
        { "a beat against the next bar", { { 0, 20 }, { 40, 60 } }, { { 25, 38 } }, { true, true, false } },
        { "a beat over the bar before", { { 0, 20 } }, { { 18, 30 } }, { true, false } },
        { "two beats over each other", {}, { { 0, 20 }, { 10, 30 }, { 40, 50 } }, { true, false, true } },
        { "a beat between two bars, the gap kept on both sides",
          { { 0, 20 }, { 40, 60 } },
          { { 24, 36 } },
          { true, true, true } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ScoreHeadComponent::fitLabels (c.bars, c.beats, 4.0f), c.shown) << c.what;
}

// Far into a long riff the bar numbers and "bar-beat" labels are whole:
// every label's box holds its text and none overlaps another; bars too
// narrow for their numbers are numbered every other bar.
TEST (RiffRulerLabels, LongRiffLabelsAreWholeAndApart)
{
    struct Case
    {
        int num, den;
        float ppt;
        bool beats, everyBar;
    };
    for (const auto& c :
         { Case{ 4, 4, 0.08f, true, true }, Case{ 4, 4, 0.11666667f, true, true }, Case{ 12, 8, 0.16f, true, true },
           Case{ 1, 16, 0.2f, false, false }, Case{ 4, 4, 0.005f, false, true } })
    {
        SCOPED_TRACE (juce::String (c.num) + "/" + juce::String (c.den) + " at " + juce::String (c.ppt));
        RulerRig rig (c.num, c.den, c.ppt, 256);
        auto& r = *rig.ruler;
        const int T = rig.riffer->getTicksPerMeasure();
        // Bar 200 at the view's start.
        rig.bar.setRangeLimits (0.0, (double) r.getWidth());
        rig.viewport->scrollBarMoved (&rig.bar, (double) ((float) (199 * T) * c.ppt + 10.0f));
        r.updateGrid();
        const auto labels = r.labelsToPaint();
        const auto font = ScoreHeadComponent::labelFont();
        int bars = 0, beats = 0;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            const auto& l = labels[i];
            EXPECT_GE (l.box.getWidth(), font.getStringWidthFloat (l.text)) << l.text;
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (l.box.getHorizontalRange().intersects (labels[j].box.getHorizontalRange()))
                    << l.text << " " << labels[j].text;
            (l.bar ? bars : beats) += 1;
        }
        const auto& numbers = r.getBarNumbers();
        ASSERT_FALSE (numbers.empty());
        EXPECT_GE (numbers.front(), 190);
        // Bars whose number the view's edge would cut are not counted.
        const int viewStart = -r.getX(), viewEnd = viewStart + rig.viewport->getWidth();
        int whole = 0;
        for (const int v : numbers)
        {
            const float x = (float) v * (float) T * c.ppt + 14.0f;
            whole +=
                x >= (float) viewStart && x + font.getStringWidthFloat (juce::String (v + 1)) + 1.0f <= (float) viewEnd
                ? 1
                : 0;
        }
        EXPECT_EQ (bars, c.everyBar ? whole : (whole + 1) / 2);
        for (const auto& l : labels)
            EXPECT_TRUE (juce::Range<float> ((float) viewStart, (float) viewEnd).contains (l.box.getHorizontalRange()))
                << l.text;
        EXPECT_EQ (beats > 0, c.beats);
        if (c.beats)
        {
            const auto name = juce::String ("riffRuler-labels-") + juce::String (c.num) + "-" + juce::String (c.den)
                + "-" + juce::String ((int) (c.ppt * 1000.0f));
            juce::Image image (juce::Image::ARGB, rig.viewport->getWidth(), 56, true);
            juce::Graphics g (image);
            rig.viewport->paintEntireComponent (g, true);
            PictureKeeper::keepPicture (image, name);
        }
    }
}

TEST (RiffRulerIcons, OutOfRangeKindsGiveNoIcon)
{
    struct Case
    {
        int articulation;
        bool accent;
        int icon;
    };
    const Case cases[] { { 0, false, -1 }, { 1, false, 1 },  { 1, true, 6 },   { 2, true, 2 },
                         { 6, false, 6 },  { 7, false, -1 }, { -1, true, -1 }, { 1000, false, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (ScoreHeadComponent::articulationIcon (c.articulation, c.accent), c.icon) << c.articulation;
    for (const auto& [kind, icon] : { std::pair { 0, -1 }, { 1, 9 }, { 2, 10 }, { 3, -1 }, { -5, -1 } })
        EXPECT_EQ (ScoreHeadComponent::tieIcon (kind), icon) << kind;
}

//==============================================================================
// The ruler in the viewer

class RiffRulerFixture : public RiffViewFixture
{
protected:
    ScoreHeadComponent& ruler() { return viewer->getRuler(); }
    float xOf (float tick) const { return tick * viewer->pxPerTick + 10.0f; }
    static constexpr float loopY = 56.0f - 22.0f, positionY = 56.0f - 7.0f;

    void zoomTo (float z)
    {
        viewer->zoom = z;
        viewer->getStringMap().refresh();
        viewer->getThumbnailScrollBar().setCurrentRange (0.0, viewer->getThumbnailScrollBar().getCurrentRangeSize(),
                                                         juce::sendNotificationSync);
    }

    // A press at one tick, moves through the middle to another, and the release.
    void drag (float fromTick, float toTick, float y, int steps = 3)
    {
        const juce::Point<float> from (xOf (fromTick), y);
        KSGuiHarness::mouseMove (ruler(), from);
        KSGuiHarness::mouseDown (ruler(), from);
        for (int i = 1; i <= steps; ++i)
            KSGuiHarness::mouseDrag (ruler(), { xOf (fromTick + (toTick - fromTick) * (float) i / (float) steps), y });
        KSGuiHarness::mouseUp (ruler(), { xOf (toTick), y });
    }
};

TEST_F (RiffRulerFixture, LoopDragsInBothDirectionsWithAndWithoutSnap)
{
    openViewer();
    zoomTo (8.0f); // a pixel is about a tick: ticks 0..1000 fit the view
    struct Case
    {
        float from, to;
        bool snap;
        int start, end;
        int steps;
    };
    const Case cases[] {
        { 1000.5f, 400.5f, false, 400, 1000, 3 },
        { 400.5f, 1000.5f, false, 400, 1000, 3 },
        { 1000.5f, 400.5f, true, 480, 960, 3 },
        { 1000.5f, 400.5f, true, 480, 960, 1 }, // one event sets both edges
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + " snap " + juce::String ((int) c.snap));
        riffer->snapToGrid = c.snap;
        riffer->setQuantize (c.snap ? 2 : 4); // snapping to a 480-tick grid
        riffer->setLoopRange (0, 0);
        ruler().setLoopRange (0, 0);
        drag (c.from, c.to, loopY, c.steps);
        EXPECT_EQ (ruler().getLoopRange(), juce::Range<int> (c.start, c.end));
        // Mouse-up writes the range to the riff and the player.
        EXPECT_EQ (riffer->getRiff().loopStart, c.start);
        EXPECT_EQ (riffer->getRiff().loopEnd, c.end);
        EXPECT_EQ (riffer->getLoopStart(), c.start);
        EXPECT_EQ (riffer->getLoopEnd(), c.end);
    }

    // The handles: an edge within 5 px moves alone, never past the other one.
    riffer->snapToGrid = false;
    ruler().setLoopRange (240, 720);
    KSGuiHarness::mouseMove (ruler(), { xOf (720.0f) - 3.0f, loopY });
    EXPECT_TRUE (ruler().getHover().endHandle);
    EXPECT_EQ (ruler().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    KSGuiHarness::mouseDown (ruler(), { xOf (720.0f) - 3.0f, loopY });
    KSGuiHarness::mouseDrag (ruler(), { xOf (100.5f), loopY });
    KSGuiHarness::mouseUp (ruler(), { xOf (100.5f), loopY });
    EXPECT_EQ (ruler().getLoopRange(), juce::Range<int> (240, 240));
    ruler().setLoopRange (240, 720);
    KSGuiHarness::mouseMove (ruler(), { xOf (240.0f) + 2.0f, loopY });
    EXPECT_TRUE (ruler().getHover().startHandle);
    KSGuiHarness::mouseDown (ruler(), { xOf (240.0f) + 2.0f, loopY });
    KSGuiHarness::mouseDrag (ruler(), { 1.0f, loopY });
    KSGuiHarness::mouseUp (ruler(), { 1.0f, loopY });
    EXPECT_EQ (ruler().getLoopRange(), juce::Range<int> (0, 720));
}

TEST_F (RiffRulerFixture, ALoopDragOutsideTheViewScrollsEveryTwentyMilliseconds)
{
    riffer->setMeasureCount (64);
    openViewer();
    viewer->zoom = 1.0f;
    viewer->getStringMap().refresh();
    auto& bar = viewer->getThumbnailScrollBar();
    const int V = viewer->getViewport (RiffViewer::rulerViewportIndex).getWidth();
    const juce::Point<float> from (xOf (480.5f), loopY);
    KSGuiHarness::mouseMove (ruler(), from);
    KSGuiHarness::mouseDown (ruler(), from);
    KSGuiHarness::mouseDrag (ruler(), { (float) V - 50.0f, loopY });
    KSGuiHarness::mouseDrag (ruler(), { (float) V + 40.0f, loopY }); // past the view's right edge
    EXPECT_TRUE (ruler().isTimerRunning (MapHeadComponent::autoScrollTimer));
    const int endBefore = ruler().getLoopRange().getEnd();
    const double viewBefore = bar.getCurrentRangeStart();
    // Each step moves the edge by at least 25 px and the view follows it.
    for (int i = 0; i < 10; ++i)
        ruler().timerCallback (MapHeadComponent::autoScrollTimer);
    const int endAfter = ruler().getLoopRange().getEnd();
    EXPECT_GE ((float) (endAfter - endBefore) * viewer->pxPerTick, 10.0f * 25.0f - 10.0f);
    EXPECT_GT (bar.getCurrentRangeStart(), viewBefore);
    KSGuiHarness::mouseUp (ruler(), { (float) V + 40.0f, loopY });
    EXPECT_FALSE (ruler().isTimerRunning (MapHeadComponent::autoScrollTimer));
    EXPECT_EQ (riffer->getRiff().loopEnd, ruler().getLoopRange().getEnd());
    EXPECT_EQ (ruler().getLoopRange().getStart(), 480);
}

TEST_F (RiffRulerFixture, CursorDragsSnapClampAndMoveThePlayer)
{
    openViewer();
    struct Case
    {
        float from, to;
        bool snap;
        int tick;
    };
    const Case cases[] {
        { 100.5f, 250.5f, true, 240 },
        { 100.5f, 250.5f, false, 250 },
        { 300.5f, 0.2f, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.to);
        riffer->snapToGrid = c.snap;
        drag (c.from, c.to, positionY);
        // A pixel is a little over a tick here: unsnapped ticks are exact to a pixel.
        EXPECT_NEAR (viewer->cursorTick, c.tick, c.snap ? 0 : 2);
        EXPECT_EQ (riffer->getRequestedPosition(), viewer->cursorTick);
    }
    // Past the riff's last tick (in the map's right margin): the last tick.
    zoomTo (0.0f);
    const float right = (float) ruler().getWidth() - 4.0f;
    KSGuiHarness::mouseMove (ruler(), { right - 30.0f, positionY });
    KSGuiHarness::mouseDown (ruler(), { right - 30.0f, positionY });
    KSGuiHarness::mouseDrag (ruler(), { right, positionY });
    KSGuiHarness::mouseUp (ruler(), { right, positionY });
    EXPECT_EQ (viewer->cursorTick, 16 * 1920 - 1);
    zoomTo (8.0f);
    // A press alone moves the cursor to the nearest grid step; an exact half step goes down.
    riffer->snapToGrid = true;
    KSGuiHarness::mouseMove (ruler(), { xOf (60.0f), positionY });
    KSGuiHarness::mouseDown (ruler(), { xOf (60.0f), positionY });
    KSGuiHarness::mouseUp (ruler(), { xOf (60.0f), positionY });
    EXPECT_EQ (viewer->cursorTick, 0);
    KSGuiHarness::mouseMove (ruler(), { xOf (61.0f), positionY });
    KSGuiHarness::mouseDown (ruler(), { xOf (61.0f), positionY });
    KSGuiHarness::mouseUp (ruler(), { xOf (61.0f), positionY });
    EXPECT_EQ (viewer->cursorTick, 120);
}

TEST_F (RiffRulerFixture, NothingReactsWhileTheRiffFollowsTheHost)
{
    openViewer();
    std::atomic<int32_t> hostSync { 1 };
    KSRiffer::LiveValues live = riffer->getLiveValues();
    live.hostSyncValue = &hostSync;
    riffer->setLiveValues (live);
    riffer->listed = true;
    ASSERT_TRUE (riffer->isPlayingInSyncWithHost());
    riffer->setLoopRange (0, 0);
    ruler().setLoopRange (0, 0);
    viewer->cursorTick = 0;
    drag (400.5f, 1000.5f, loopY);
    drag (400.5f, 1000.5f, positionY);
    EXPECT_TRUE (ruler().getLoopRange().isEmpty());
    EXPECT_EQ (viewer->cursorTick, 0);
    EXPECT_EQ (ruler().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    riffer->listed = false;
    live.hostSyncValue = nullptr;
    riffer->setLiveValues (live);
}

TEST_F (RiffRulerFixture, ScrollToTickCentresFarTicksAndSetPlayPositionFollows)
{
    riffer->setMeasureCount (64);
    openViewer();
    viewer->zoom = 1.0f;
    viewer->getStringMap().refresh();
    auto& bar = viewer->getThumbnailScrollBar();
    const int V = viewer->getViewport (RiffViewer::rulerViewportIndex).getWidth();
    // A tick 30 px before the right edge of a view in the middle of the riff is centred.
    bar.setCurrentRange (5000.0, (double) V, juce::sendNotificationSync);
    const int tick = (int) ((5000.0f + (float) V - 30.0f - 10.0f) / viewer->pxPerTick);
    ruler().scrollToTick (tick);
    EXPECT_NEAR (bar.getCurrentRangeStart(), (double) ((float) tick * viewer->pxPerTick + 10.0f) - V / 2, 2.0);
    ruler().scrollToTick (0);
    EXPECT_EQ (bar.getCurrentRangeStart(), 0.0);

    // Quiet: the cursor only. Otherwise the player is asked to move and, while playing, following turns on.
    ruler().setPlayPosition (960, true);
    EXPECT_EQ (viewer->cursorTick, 960);
    EXPECT_EQ (riffer->getRequestedPosition(), -1);
    isPlaying = true;
    ruler().setPlayPosition (1920, false);
    EXPECT_EQ (riffer->getRequestedPosition(), 1920);
    EXPECT_TRUE (follow);
    EXPECT_EQ (ruler().getPlayheadX(), (int) std::nearbyint (1920.0f * viewer->pxPerTick + 10.0f));
    isPlaying = false;
}

// The icons of notes and strum blocks show from zoom 0.08; kinds out of range from a damaged file show nothing.
TEST (RiffRulerIcons, IconsShowFromTheThresholdZoomAndMalformedKindsPaintNothing)
{
    RulerRig rig (4, 4, 0.1f);
    auto& riff = rig.riffer->getRiff();
    const auto add = [&] (int string, int begin, int articulation, int tie) {
        auto n = rig.riffer->makeToneNoteOnString (*rig.riffer, begin, 100, string, 3);
        n->end = begin + 240;
        n->articulation = articulation;
        n->legatoType = tie;
        n->rebuildMidi();
        riff.addNote (n);
    };
    add (2, 0, 1, 0);     // accent: icon 6 in accent mode
    add (3, 480, 0, 1);   // a tie mark only
    add (4, 960, 99, -3); // out of range: nothing
    add (4, 1440, 7, 3);  // out of range: nothing
    std::atomic<int32_t> accentMode { 1 };
    KSRiffer::LiveValues live = rig.riffer->getLiveValues();
    live.accentMode = &accentMode;
    rig.riffer->setLiveValues (live);
    const auto iconPixels = [&rig] (float zoom, int fromX, int toX) {
        rig.zoom = zoom;
        juce::Image image (juce::Image::ARGB, rig.ruler->getWidth(), rig.ruler->getHeight(), true);
        juce::Graphics g (image);
        rig.ruler->paintEntireComponent (g, true);
        int lit = 0;
        for (int y = 15; y < 25; ++y)
            for (int x = fromX; x < toX; ++x)
                lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        return std::pair { lit, image };
    };
    const auto xOf = [] (int tick) { return (int) ((float) tick * 0.1f + 10.0f); };
    const auto [accent, picture] = iconPixels (1.0f, xOf (0), xOf (0) + 10);
    PictureKeeper::keepPicture (picture, "riffRuler-icons");
    EXPECT_GT (accent, 0);
    EXPECT_GT (iconPixels (1.0f, xOf (480) + 12, xOf (480) + 22).first, 0);
    EXPECT_EQ (iconPixels (1.0f, xOf (480), xOf (480) + 10).first, 0); // articulation 0: no mark
    EXPECT_EQ (iconPixels (1.0f, xOf (960), xOf (1440) + 30).first, 0);
    // Accent mode off: the accent's own icon, which differs from icon 6.
    accentMode = 0;
    const auto [plain, plainPicture] = iconPixels (1.0f, xOf (0), xOf (0) + 10);
    EXPECT_GT (plain, 0);
    bool differs = false;
    for (int y = 15; y < 25 && ! differs; ++y)
        for (int x = xOf (0); x < xOf (0) + 10 && ! differs; ++x)
            differs = picture.getPixelAt (x, y) != plainPicture.getPixelAt (x, y);
    EXPECT_TRUE (differs);
    // Below the threshold no icon at all.
    EXPECT_EQ (iconPixels (0.07f, 0, 400).first, 0);
    live.accentMode = nullptr;
    rig.riffer->setLiveValues (live);
}

// Every way the view scrolls leaves the ruler showing the bars, beats and
// grid of what is in view: the wheel, a thumb drag, the bar's key step, the
// view following the cursor and a drag back to the first bar.
TEST_F (RiffRulerFixture, BarsBeatsAndGridFollowEveryScroll)
{
    riffer->setMeasureCount (64);
    openViewer();
    auto& bar = viewer->getThumbnailScrollBar();
    auto& rulerView = viewer->getViewport (RiffViewer::rulerViewportIndex);
    const int V = rulerView.getWidth();
    const int h = ruler().getHeight();
    const auto T = (float) riffer->getTicksPerMeasure();

    // What the ruler shows on screen: one bar line (30 px high, 0xffb4b4b4)
    // for each bar in view, a bar number beside it, beat ticks between them.
    const auto check = [&] (const char* what) {
        SCOPED_TRACE (what);
        KSGuiHarness::pumpMessages();
        const int viewStart = rulerView.getViewPositionX();
        const auto image = KSGuiHarness::render (rulerView);
        int barLines = 0, expected = 0, labelledBars = 0, beatTicks = 0;
        for (int k = 0; k <= 64; ++k)
        {
            const int x = (int) ((float) k * T * viewer->pxPerTick + 10.0f) - viewStart;
            expected += x >= 0 && x < V ? 1 : 0;
        }
        for (int x = 0; x < V; ++x)
        {
            if (image.getPixelAt (x, h - 2) == juce::Colour (0xffb4b4b4)
                && image.getPixelAt (x, h - 28) == juce::Colour (0xffb4b4b4))
            {
                ++barLines;
                bool text = false;
                for (int dx = 3; dx < 12 && x + dx < V && ! text; ++dx)
                    for (int y = h - 28; y < h - 16 && ! text; ++y)
                        text = image.getPixelAt (x + dx, y).getBrightness() > 0.6f;
                labelledBars += text ? 1 : 0;
            }
            if (image.getPixelAt (x, h - 2) == juce::Colour (0xff787878)
                && image.getPixelAt (x, h - 12) != juce::Colour (0xff787878))
                ++beatTicks;
        }
        EXPECT_GE (expected, 3);
        EXPECT_GE (barLines, expected - 1) << "view from " << viewStart;
        EXPECT_GE (labelledBars, expected - 2);
        EXPECT_GE (beatTicks, 2 * (expected - 1));
        // The grid the maps draw lies in view too.
        const auto& grid = ruler().getGridPositions();
        ASSERT_FALSE (grid.empty());
        EXPECT_LE (grid.front(), (float) viewStart + 60.0f);
        EXPECT_GE (grid.back(), (float) (viewStart + V) - 60.0f);
        keepPicture (image, juce::String ("riffRuler-scrolled-") + juce::String (what).replaceCharacter (' ', '-'));
    };

    check ("first layout");
    // Shift and the wheel over the map: sideways.
    auto& map = viewer->getStringMap();
    for (int i = 0; i < 10; ++i)
        KSGuiHarness::mouseWheel (map, { 400.0f, 60.0f }, 0.0f, -0.5f, juce::ModifierKeys::shiftModifier);
    ASSERT_GE (bar.getCurrentRangeStart(), 400.0);
    check ("wheel");
    // The thumb dragged most of the way along.
    const auto thumb = bar.getThumbForMouse();
    const float grab = (float) thumb.getStart() + 5.0f;
    KSGuiHarness::mouseMove (bar, { grab, 13.0f });
    KSGuiHarness::mouseDown (bar, { grab, 13.0f });
    KSGuiHarness::mouseDrag (bar, { grab + (float) bar.getWidth() * 0.6f, 13.0f });
    KSGuiHarness::mouseUp (bar, { grab + (float) bar.getWidth() * 0.6f, 13.0f });
    ASSERT_GT (bar.getCurrentRangeStart(), 3000.0);
    check ("thumb drag");
    // One bar on with the key.
    bar.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    check ("key step");
    // Following a cursor far away, as the playhead does.
    ruler().scrollToTick (40 * 1920);
    check ("follow");
    // And back to bar 1.
    const auto back = bar.getThumbForMouse();
    KSGuiHarness::mouseMove (bar, { (float) back.getStart() + 5.0f, 13.0f });
    KSGuiHarness::mouseDown (bar, { (float) back.getStart() + 5.0f, 13.0f });
    KSGuiHarness::mouseDrag (bar, { 0.0f, 13.0f });
    KSGuiHarness::mouseUp (bar, { 0.0f, 13.0f });
    ASSERT_EQ (bar.getCurrentRangeStart(), 0.0);
    check ("back to bar 1");
}
