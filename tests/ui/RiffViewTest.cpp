/*
 * Drives a RiffViewer in a real window with synthetic mouse, wheel and key events, then reads back
 * the riff, the selection, the layout, the undo history and the painted pixels. The fixture's
 * plain fields are handed to the viewer by address, so a test changes a flag directly and then
 * calls the viewer method that reads it again. openViewer() has to run before map() or at(), since
 * both reach through the viewer. Notes from addTone go straight into the riff, while edits made
 * through the window go through the edit manager, whose transaction names and counts show how many
 * undo steps a gesture made.
 */
#include "tests/ui/RiffViewHarness.h"

#include "ui/kit/KSFont.h"
#include "ui/riff/views/RiffEditorImages.h"

#include <cmath>
#include <tuple>

//==============================================================================
// Time axis and layout arithmetic

TEST (RiffTimeAxis, MapWidthIsComputedInSinglePrecision)
{
    // 7680 * 0.11666667f is exactly 896.0f; in double precision it would round up to 917.
    EXPECT_EQ (RiffTimeAxis::contentWidth (4 * 1920, 7.0f / 60.0f), 916);
    // The width is the ticks in pixels plus 20 px of margins: 896 + 20 = 916 above. A riff of
    // length 0 gives 21 rather than 20, so one pixel stays between the margins.
    EXPECT_EQ (RiffTimeAxis::contentWidth (0, 7.0f / 60.0f), 21);
    // The fitting zoom is the view less both 10 px margins, 995 - 20 = 975, divided by the length
    // in pixels at zoom 1. Length 0 counts as one tick here, which keeps the result finite.
    EXPECT_FLOAT_EQ (RiffTimeAxis::minZoomFor (995, 0), 975.0f / (7.0f / 60.0f));
    // One bar stretched over the same 975 px gives 975 / 1920, about 0.508 px per tick.
    const auto fitted = RiffTimeAxis::fitToView (995, 1920, 7.0f / 60.0f);
    EXPECT_FLOAT_EQ (fitted.pxPerTick, 975.0f / 1920.0f);
}

// The layout is pure arithmetic on an Input, so it needs neither a window nor a message loop. One
// size is checked rectangle by rectangle, then a table covers the pane switches and the smallest
// size allowed.
TEST (RiffViewerLayout, TheDocumentedExampleAndTheLimits)
{
    RiffViewerLayout::Input in;
    in.width = 1280;
    in.height = 720;
    in.showRightPane = true;
    in.showCC = true;
    in.showTopPane = false;
    in.ccLaneHeight = 160;
    // The height divides into 80 px above the map, 436 of map, 4 of resizer, 160 of controller
    // lane and 40 below it, which adds up to 720.
    const auto l = RiffViewerLayout::compute (in);
    ASSERT_TRUE (l.valid);
    // e is the width shared by the ruler, the chord row, both viewports and the thumbnail bar:
    // 1280 - 94 on the left - 191 on the right = 995. They must agree, or bar lines would not
    // stand above the notes they belong to.
    EXPECT_EQ (l.e, 995);
    EXPECT_EQ (l.ruler, juce::Rectangle<int> (94, 4, 995, 56));
    EXPECT_EQ (l.chord, juce::Rectangle<int> (94, 60, 995, 20));
    EXPECT_EQ (l.mapViewport, juce::Rectangle<int> (94, 80, 995, 436));
    EXPECT_EQ (l.controllerViewport, juce::Rectangle<int> (94, 520, 995, 160));
    EXPECT_EQ (l.resizer, juce::Rectangle<int> (0, 516, 1280, 4));
    EXPECT_EQ (l.verticalBar, juce::Rectangle<int> (1098, 80, 9, 436));
    EXPECT_EQ (l.rightPane, juce::Rectangle<int> (1120, 4, 156, 712));
    // The presets sit inside the controller viewport, 10 px from its top and right edges: 520 + 10
    // = 530, and 94 + 995 - 10 - 225 = 854.
    EXPECT_EQ (l.ccPresets, juce::Rectangle<int> (854, 530, 225, 32));
    EXPECT_EQ (l.thumbnailBar, juce::Rectangle<int> (94, 689, 995, 26));

    // mapHeight is what the viewport gets, while storedArea and storedLane are the heights the
    // layout hands back for the page to keep. The two can differ, as the second row of the table
    // shows.
    struct Case
    {
        int w, h;
        bool right, top, cc;
        bool valid;
        int mapHeight, storedArea, storedLane;
    };
    // With the top pane on, the map starts at 346 instead of 80, and it may reach down to the
    // height less 40. In the second row 568 - 346 - 4 - 160 leaves 58, which is stored as it is,
    // while the viewport still gets 222 and no height remains for the lane. In the fourth row 1040
    // - 346 - 164 = 530. The last two rows miss the minimum of 1280 x 608 by one pixel each.
    const Case cases[] {
        { 1280, 608, false, true, false, true, 222, 222, 160 },   // o = 346, u = 568
        { 1280, 608, false, true, true, true, 222, 58, 0 },       // the note area is never lower than 222 px
        { 1280, 720, true, false, true, true, 436, 436, 160 },
        { 1920, 1080, true, true, true, true, 530, 530, 160 },
        { 1920, 1080, false, false, false, true, 960, 960, 160 },
        { 1279, 720, false, true, false, false, 0, 0, 0 },
        { 1280, 607, false, true, false, false, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // A fresh Input for each case, so no switch carries over from the one before. ccLaneHeight
        // is not set here and keeps the Input's own default.
        RiffViewerLayout::Input i;
        i.width = c.w;
        i.height = c.h;
        i.showRightPane = c.right;
        i.showTopPane = c.top;
        i.showCC = c.cc;
        const auto r = RiffViewerLayout::compute (i);
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " right " + juce::String ((int) c.right) + " top "
                      + juce::String ((int) c.top) + " cc " + juce::String ((int) c.cc));
        // ASSERT leaves the whole test on a mismatch, because the numbers below mean nothing when
        // the validity is already wrong.
        ASSERT_EQ (r.valid, c.valid);
        if (! c.valid)
            continue;
        EXPECT_EQ (r.mapViewport.getHeight(), c.mapHeight);
        EXPECT_EQ (r.noteAreaHeight, c.storedArea);
        EXPECT_EQ (r.ccLaneHeight, c.storedLane);
        // The right margin is 191 px with the right pane and 31 without it, so a width of 1280
        // gives a map of 995 or 1155 px. Other tests here rely on that 1155.
        EXPECT_EQ (r.mapViewport.getWidth(), c.w - (c.right ? 191 : 31) - 94);
    }
}

//==============================================================================
// The viewer

TEST_F (RiffViewFixture, LaysOutOnlyWhenReadyAndLargeEnough)
{
    // Built by hand instead of through openViewer(), which would set layoutReady and lay the
    // viewer out at once and so hide the state before that.
    viewer = std::make_unique<RiffViewer> (pageState());
    viewer->setSize (1280, 720);
    host = std::make_unique<KSGuiHarness::DesktopHost> (*viewer);
    // Before the page says it is ready nothing moves.
    EXPECT_EQ (viewer->resizedCount, 0);
    EXPECT_EQ (viewer->getViewport (RiffViewer::mapViewportIndex).getBounds(), juce::Rectangle<int>());

    // The viewer holds the addresses of these flags, so setting them has no effect until resized()
    // reads them.
    showTopPane = false;
    showCC = true;
    showRightPane = true;
    viewer->layoutReady = true;
    viewer->resized();
    EXPECT_EQ (viewer->getViewport (RiffViewer::mapViewportIndex).getBounds(), juce::Rectangle<int> (94, 80, 995, 436));
    EXPECT_EQ (viewer->getViewport (RiffViewer::controllerViewportIndex).getBounds(), juce::Rectangle<int> (94, 520, 995, 160));
    EXPECT_EQ (viewer->getThumbnailScrollBar().getBounds(), juce::Rectangle<int> (94, 689, 995, 26));
    // A layout also writes its result back to the page: the field started at 222 and now holds the
    // height of the map's viewport.
    EXPECT_EQ (stringAreaHeight, 436);

    // One pixel under the minimum in either direction leaves the last valid layout standing
    // instead of squeezing or emptying the views.
    viewer->setSize (1279, 720);
    EXPECT_EQ (viewer->getViewport (RiffViewer::mapViewportIndex).getBounds(), juce::Rectangle<int> (94, 80, 995, 436));
    viewer->setSize (1300, 607);
    EXPECT_EQ (viewer->getViewport (RiffViewer::mapViewportIndex).getBounds(), juce::Rectangle<int> (94, 80, 995, 436));
}

// A riff shorter than the view is stretched to fill it, and a longer one keeps its zoom. The
// usable width is 1155 - 20 = 1135 px. One bar then needs zoom 5.07 and four bars 1.27, while 16
// bars are already 30720 * 7 / 60 = 3584 px wide at zoom 1.
TEST_F (RiffViewFixture, FitRuleForShortAndLongRiffs)
{
    struct Case
    {
        int bars;
        float zoom;
    };
    // A view 1155 px wide: 1 and 4 bars are stretched to fill it, 16 bars are not.
    const Case cases[] { { 1, 1135.0f / 1920.0f / (7.0f / 60.0f) }, { 4, 1135.0f / 7680.0f / (7.0f / 60.0f) }, { 16, 1.0f } };
    openViewer();
    for (const auto& c : cases)
    {
        riffer->setMeasureCount (c.bars);
        // zoom and pxPerTick describe the same scale and are reset together. Without this the
        // 16-bar case would start from the stretched zoom left by the 4-bar case and not from 1.
        viewer->zoom = 1.0f;
        viewer->pxPerTick = 7.0f / 60.0f;
        viewer->refreshAll();
        SCOPED_TRACE (c.bars);
        EXPECT_NEAR (viewer->zoom, c.zoom, 1.0e-4f);
        if (c.bars < 16)
        {
            // The last tick ends 10 px before the view's right edge.
            EXPECT_NEAR ((float) riffer->getLengthInTicks() * viewer->pxPerTick + 10.0f, 1155.0f - 10.0f, 0.01f);
            // For a stretched riff the fitting zoom is also the lower limit, so zooming out can
            // never leave an empty strip at the right.
            EXPECT_FLOAT_EQ (viewer->minZoom, viewer->zoom);
        }
    }
}

TEST_F (RiffViewFixture, CtrlWheelZoomKeepsTheTickUnderThePointer)
{
    openViewer();
    auto& mapViewport = viewer->getViewport (RiffViewer::mapViewportIndex);
    const juce::Point<float> pointer (500.0f, 100.0f);
    // Turns a pointer in viewport coordinates into a tick: the map's x is zero or negative once
    // scrolled, so subtracting it adds the scrolled distance, and 10 is the left margin. At the
    // start this is (500 - 0 - 10) / (7 / 60) = 4200 ticks.
    const auto tickUnder = [&] {
        return ((float) pointer.x - (float) map().getX() - 10.0f) / viewer->pxPerTick;
    };
    const float before = tickUnder();
    KSGuiHarness::mouseWheel (mapViewport, pointer, 0.0f, 0.5f, juce::ModifierKeys::ctrlModifier);
    // One wheel event multiplies the zoom by 1.2. Tick 4200 then lies at 4200 * 0.14 + 10 = 598 px
    // in the map, so the map has to move to x = -98 to keep it under the pointer at 500.
    EXPECT_FLOAT_EQ (viewer->zoom, 1.2f);
    // The map can only stand on whole pixels, so the tick may be off by as much as one pixel is
    // worth.
    EXPECT_NEAR (tickUnder(), before, 1.0f / viewer->pxPerTick);
    // Ruler and map have to change width together, because they scroll by the same offset.
    EXPECT_EQ (viewer->getRuler().getWidth(), map().getWidth());

    // A wheel event without any delta changes nothing (touchpads send them).
    KSGuiHarness::mouseWheel (mapViewport, pointer, 0.0f, 0.0f, juce::ModifierKeys::ctrlModifier);
    EXPECT_FLOAT_EQ (viewer->zoom, 1.2f);

    // At 18 the next step is 20, not 21.6; at minZoom zooming out stays.
    viewer->zoom = 18.0f;
    KSGuiHarness::mouseWheel (mapViewport, pointer, 0.0f, 0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_FLOAT_EQ (viewer->zoom, 20.0f);
    viewer->zoom = viewer->minZoom;
    KSGuiHarness::mouseWheel (mapViewport, pointer, 0.0f, -0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_FLOAT_EQ (viewer->zoom, viewer->minZoom);

    // While the riff plays, zooming switches auto-follow off through the page's switch.
    isPlaying = true;
    // The fields are set directly, without going through the switch, so followChanges does not
    // count this.
    follow = true;
    viewer->zoom = 1.0f;
    KSGuiHarness::mouseWheel (mapViewport, pointer, 0.0f, 0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (follow);
    // The count covers the whole test, so it also shows that the zooms made while the riff was
    // stopped left the switch alone.
    EXPECT_EQ (followChanges, 1);
}

TEST_F (RiffViewFixture, ShiftWheelScrollsAcrossAndThePlainWheelDoesNothingInStringView)
{
    openViewer();
    auto& mapViewport = viewer->getViewport (RiffViewer::mapViewportIndex);
    // Both counters are read after opening, since building the viewer refreshes and lays out on
    // its own.
    const auto refreshes = viewer->getRuler().refreshCount;
    const auto resizes = viewer->resizedCount;
    KSGuiHarness::mouseWheel (mapViewport, { 300.0f, 50.0f }, 0.0f, -0.5f);
    EXPECT_EQ (map().getX(), 0);
    KSGuiHarness::mouseWheel (mapViewport, { 300.0f, 50.0f }, 0.0f, -0.5f, juce::ModifierKeys::shiftModifier);
    // The scroll is waited for rather than expected at once. How far it goes is left open, and the
    // checks below compare the ruler with whatever x the map reached.
    KSGuiHarness::pumpUntil ([this] { return map().getX() < 0; });
    const int x = map().getX();
    EXPECT_LT (x, 0);
    // Scrolling only moves the views: nothing refreshes or lays out again.
    EXPECT_EQ (viewer->getRuler().getX(), x);
    EXPECT_EQ (viewer->getRuler().refreshCount, refreshes);
    EXPECT_EQ (viewer->resizedCount, resizes);
}

// Dragging the resizer trades height between the map and the controller lane, with 222 px as the
// map's minimum and 160 as the lane's. The second half checks what carries over between the string
// view and the piano roll.
TEST_F (RiffViewFixture, ResizerStopsAtBothLimitsAndViewModesCopyTheAreaHeight)
{
    showCC = true;
    showTopPane = false;
    openViewer (1280, 720);
    auto& resizer = viewer->getResizer();
    ASSERT_TRUE (resizer.isVisible());
    // With 436 px of map below y = 80 the resizer starts at 516.
    const int startY = resizer.getY();
    KSGuiHarness::mouseDown (resizer, { 640.0f, 2.0f });
    // Positions are relative to the resizer, so the pointer goes far above it. A free drag of 400
    // px would leave the map 36 px high.
    KSGuiHarness::mouseDrag (resizer, { 640.0f, 2.0f - 400.0f });
    KSGuiHarness::mouseUp (resizer, { 640.0f, 2.0f - 400.0f });
    EXPECT_EQ (viewer->getViewport (RiffViewer::mapViewportIndex).getHeight(), 222);
    // The lane takes what the map's minimum leaves: 720 less 80 above the map, and less 266, which
    // is 222 of map, 4 of resizer and 40 at the bottom. That is 374.
    EXPECT_EQ (ccLaneHeight, 720 - 80 - 266);
    EXPECT_LT (resizer.getY(), startY);

    // The resizer now sits at 302, so this drag of 400 px would end at 702. The lane's minimum
    // stops it back at 516.
    KSGuiHarness::mouseDown (resizer, { 640.0f, 2.0f });
    KSGuiHarness::mouseDrag (resizer, { 640.0f, 402.0f });
    KSGuiHarness::mouseUp (resizer, { 640.0f, 402.0f });
    EXPECT_EQ (ccLaneHeight, 160);

    // Piano roll and back: the horizontal position stays, the area height is copied.
    viewer->getThumbnailScrollBar().setCurrentRange (300.0, 995.0, juce::sendNotificationSync);
    stringView = false;
    // The page's flag is set first and then the viewer is told: mode 1 goes with stringView off,
    // mode 0 with it on.
    viewer->setViewMode (1);
    // pianoRollAreaHeight starts at 222 while the layouts above left 436 in stringAreaHeight, so
    // equal values mean the height was carried over.
    EXPECT_EQ (pianoRollAreaHeight, stringAreaHeight);
    stringView = true;
    viewer->setViewMode (0);
    EXPECT_EQ (map().getX(), -300);
    EXPECT_TRUE (viewer->getStringLeftPane().isVisible());
}

// The thumbnail bar is drawn in blocks of 1920 ticks, and an edit should ask again for just the
// blocks it touches. The bar records its requests, which lets the test compare lists instead of
// images.
TEST_F (RiffViewFixture, EditsAskForTheThumbnailsOfTheBlocksTheyChanged)
{
    openViewer();
    auto& bar = viewer->getThumbnailScrollBar();
    const int all = bar.allThumbnailRequests;
    // A range whose start equals its end stands for the whole riff here: it raises the count of
    // requests for all thumbnails and is not taken as block 1, where tick 3000 lies.
    riffer->getEditManager()->notifyRangeChanged ({ 3000, 3000 });
    EXPECT_EQ (bar.allThumbnailRequests, all + 1);
    // A range asks for every 1920-tick block it touches, both ends included.
    const struct
    {
        // Each block index is tick / 1920 rounded down. 1919 to 5760 therefore covers blocks 0 to
        // 3, since 5760 is the first tick of block 3.
        int first, last;
        std::vector<int> blocks;
    } ranges[] { { 0, 1919, { 0 } }, { 1900, 1940, { 0, 1 } }, { 1920, 3840, { 1, 2 } }, { 1919, 5760, { 0, 1, 2, 3 } } };
    for (const auto& r : ranges)
    {
        // The list grows with each request, so it is emptied before the direct call and again
        // before the same range arrives as an edit.
        bar.requestedBlocks.clear();
        bar.requestThumbnailsForRange (r.first, r.last);
        EXPECT_EQ (bar.requestedBlocks, r.blocks) << r.first << ".." << r.last;
        bar.requestedBlocks.clear();
        riffer->getEditManager()->notifyRangeChanged ({ r.first, r.last });
        EXPECT_EQ (bar.requestedBlocks, r.blocks) << "an edit of " << r.first << ".." << r.last;
    }
}

// The marker is placed in the viewer's coordinates, not the map's, so it needs the map's left edge
// of 94 and has to be hidden when the cursor is scrolled out of view.
TEST_F (RiffViewFixture, InsertionMarkerFollowsTheCursorAndHidesOutOfView)
{
    openViewer();
    viewer->getRuler().setPlayPosition (1920, false);
    // For tick 1920 this is 94 + (224 + 10) - 5 = 323, with the marker's left edge 5 px before the
    // line it points at. The sum is rounded to the nearest pixel, not cut.
    EXPECT_EQ (viewer->markerX, 94 + (int) std::nearbyint (1920.0f * viewer->pxPerTick + 10.0f) - 5);
    viewer->getRuler().setPlayPosition (15 * 1920, false);
    // Tick 28800 lies 3370 px into the map, far past the 1155 px shown, and -1 stands for a hidden
    // marker.
    EXPECT_EQ (viewer->markerX, -1);
}

//==============================================================================
// The string map

TEST_F (RiffViewFixture, StringRowsAtThreeScales)
{
    openViewer();
    auto& pane = viewer->getStringLeftPane();
    // String 5 is the top row and string 0 the bottom one, so the starts grow as the string index
    // falls.
    struct Case
    {
        float scale;
        int string5Start, string0Start, dotsHeight;
    };
    // The bands stay 12 px high at each scale and only their spacing grows: (124 - 24) / 5 = 20 px
    // at scale 1 and (189 - 39) / 5 = 30 at 1.5. Scale 2 gives the same rows as 1.5, so the
    // spacing stops growing there.
    for (const auto& c : { Case { 1.0f, 24, 124, 161 }, Case { 1.5f, 39, 189, 241 }, Case { 2.0f, 39, 189, 241 } })
    {
        pane.setScale (c.scale);
        SCOPED_TRACE (c.scale);
        EXPECT_EQ (pane.getDots().getBand (5), juce::Range<int> (c.string5Start, c.string5Start + 12));
        EXPECT_EQ (pane.getDots().getBand (0), juce::Range<int> (c.string0Start, c.string0Start + 12));
        EXPECT_EQ (pane.getDots().getHeight(), c.dotsHeight);
    }
    // Back to scale 1, because the last case left the larger spacing in place.
    pane.setScale (1.0f);
    EXPECT_EQ (pane.getAux().getHeight(), 53);
    EXPECT_EQ (pane.getAux().getWidth(), 74);
}

// Checks at the pixel where each row begins and ends. getCellAt gives the strings as 0 to 5,
// whereas getRowBounds and getTrack count the same strings from 53, so the two numberings must not
// be mixed.
TEST_F (RiffViewFixture, CellLookupTable)
{
    openViewer();
    auto& m = map();
    const int dots = viewer->getStringLeftPane().getDots().getY();
    // D is the top of the two rows at the bottom of the map. They are 24 px high each and touch,
    // unlike the string bands, which have 8 px between them that belong to no row.
    const int D = m.getHeight() - viewer->getStringLeftPane().getAux().getHeight();
    struct Case
    {
        int y, row;
    };
    const Case cases[] {
        { -1, -1 },
        { dots + 24, 5 },       // a band's first pixel hits
        { dots + 35, 5 },
        { dots + 36, -1 },      // its end misses: the gap
        { dots + 43, -1 },
        { dots + 44, 4 },
        { dots + 124, 0 },
        { D + 0, 51 },
        { D + 23, 51 },
        { D + 24, 52 },
        { D + 47, 52 },
        { D + 48, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.y);
        EXPECT_EQ (m.getCellAt ({ 250, c.y }).row, c.row);
    }
    // 240 ticks are 28 px, so with the margin the pointer is at 38. The margin has to come off
    // before dividing, or the result would be some 86 ticks late.
    EXPECT_EQ (m.getCellAt ({ (int) (240.0f * viewer->pxPerTick + 10.0f), 0 }).tick, 240);
}

// updateEdgeHandle decides whether a press would move a note or drag one of its edges, and leaves
// the answer in the tool manager's two flags. nearBeginEdge tells begin from end once
// awayFromNoteEdge is false.
TEST_F (RiffViewFixture, EdgeHandlesReachTenPixelsAndLeaveAMiddleThatMoves)
{
    openViewer();
    auto note = addTone (2, 3, 1920, 3840);
    auto& tm = viewer->getToolManager();
    const float bx = 1920.0f * viewer->pxPerTick + 10.0f;
    // The zone includes its outer limit: exactly 10 px from the edge still grabs it, and half a
    // pixel more does not.
    map().updateEdgeHandle (bx + 10.0f, note);
    EXPECT_FALSE (tm.awayFromNoteEdge);
    EXPECT_TRUE (tm.nearBeginEdge);
    map().updateEdgeHandle (bx + 10.5f, note);
    EXPECT_TRUE (tm.awayFromNoteEdge);

    // Short elements: each edge zone at most a third of the width.
    for (const auto& [width, zone] :
         { std::pair{ 90.0f, 10.0f }, { 30.0f, 10.0f }, { 14.0f, 14.0f / 3.0f }, { 3.0f, 1.0f }, { 0.0f, 0.0f } })
        EXPECT_FLOAT_EQ (RiffMapBase::edgeZoneWidth (width), zone) << width;
    // 100 ticks are 11.7 px, so each zone is about 3.9 px. The middle is 5.8 px from both edges
    // and stays free; two zones of 10 px would have covered the whole note.
    auto shortNote = addTone (3, 3, 4000, 4100);
    const float sx = 4000.0f * viewer->pxPerTick + 10.0f, ex = 4100.0f * viewer->pxPerTick + 10.0f;
    map().updateEdgeHandle ((sx + ex) * 0.5f, shortNote);
    EXPECT_TRUE (tm.awayFromNoteEdge) << "its middle moves it";
    map().updateEdgeHandle (sx + 1.0f, shortNote);
    EXPECT_FALSE (tm.awayFromNoteEdge);
    EXPECT_TRUE (tm.nearBeginEdge);
    map().updateEdgeHandle (ex - 1.0f, shortNote);
    // Neither away from an edge nor near the begin means the end edge is armed.
    EXPECT_FALSE (tm.awayFromNoteEdge);
    EXPECT_FALSE (tm.nearBeginEdge);
}

// A 1/16 note at the first zoom (14 px): dragged by its middle it moves,
// dragged by its end it gets longer.
TEST_F (RiffViewFixture, ASixteenthNoteAtTheFirstZoomMovesByItsMiddle)
{
    openViewer();
    ASSERT_FLOAT_EQ (viewer->zoom, 1.0f);
    // The note is 14 px wide, which makes each edge zone 4.7 px. A grab at 7 px is in the middle,
    // and one at 13 px is past 9.3, where the end zone starts.
    struct Case
    {
        const char* what;
        int from;   // the note's begin; it is 120 ticks long
        float grab; // pixels from the note's begin
        int begin, end;
        const char* history;
    };
    // Each at its own place: no press counts as a double-click of the one before.
    const Case cases[]{ { "middle", 960, 7.0f, 960 + 480, 1080 + 480, "Move Notes" },
                        { "end", 3840, 13.0f, 3840, 3960 + 480, "Change Notes' End" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both cases use string 2, so the first note is removed. The selection is emptied too, or
        // it would still hold that note.
        riffer->getRiff().clear();
        viewer->getSelection().clear();
        auto n = addTone (2, 3, c.from, c.from + 120);
        map().repaint();
        const auto row = map().getRowBounds (55);
        const juce::Point<float> press (map().noteX (*n) + c.grab, (float) row.getStart() + 6.0f);
        // 480 ticks are 56 px. The middle case shifts both ends by that amount, and the end case
        // changes only the end, from 3960 to 4440.
        const juce::Point<float> to (press.x + 480.0f * viewer->pxPerTick, press.y);
        KSGuiHarness::mouseMove (map(), press);
        KSGuiHarness::mouseDown (map(), press);
        KSGuiHarness::mouseDrag (map(), { (press.x + to.x) * 0.5f, press.y });
        KSGuiHarness::mouseDrag (map(), to);
        KSGuiHarness::mouseUp (map(), to);
        const auto notes = riffer->getRiff().collectAllNotes();
        // A single note after the drag shows that it was moved and not copied.
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0]->begin, c.begin);
        EXPECT_EQ (notes[0]->end, c.end);
        EXPECT_EQ (lastHistoryName(), c.history);
    }
}

// The mode chooses what a label tells: the fret, the pitch name, both, the velocity, the release
// velocity or nothing. The open low E is MIDI 40 and reads E1, so octaves are named with middle C,
// MIDI 60, as C3.
TEST_F (RiffViewFixture, NoteLabelsInEveryModeWithHarmonics)
{
    openViewer();
    auto open = addTone (0, 0, 0, 480, 90);
    open->releaseVelocity = 33;
    struct Case
    {
        int mode;
        const char* label;
    };
    for (const auto& c : { Case { 0, "0" }, Case { 1, "E1" }, Case { 2, "E1,0" }, Case { 3, "90" }, Case { 4, "33" }, Case { 5, "" } })
    {
        // The map reads the mode through the page's pointer at each call, so no refresh is needed
        // between the cases.
        noteDisplayMode = c.mode;
        EXPECT_EQ (map().getNoteLabel (*open), juce::String (c.label)) << c.mode;
    }
    noteDisplayMode = 0;
    // A natural harmonic: pitch index 3 is row (1, 0, 12): "12+" on string 0, the mark alone elsewhere.
    auto harmonic = addTone (0, 5, 960, 1440);
    // With this articulation the label comes from pitchRow and not from the note's own fret: the
    // note is on fret 5 and still reads 12.
    harmonic->articulation = 2;
    harmonic->pitchRow = 3;
    EXPECT_EQ (map().getNoteLabel (*harmonic), "12+");
    // Only the field the label reads is changed. The note stays in string 0's track, which makes
    // no difference to getNoteLabel.
    harmonic->stringIndex = 4;
    EXPECT_EQ (map().getNoteLabel (*harmonic), "+");
    harmonic->stringIndex = 0;
    harmonic->pitchRow = 48;
    EXPECT_EQ (map().getNoteLabel (*harmonic), "*");
}

//==============================================================================
// Edits through the window

TEST_F (RiffViewFixture, DoubleClickAddsAOneStepNoteAtTheRememberedFret)
{
    openViewer();
    KSGuiHarness::doubleClick (map(), at (250, 2, 0.0f));
    KSGuiHarness::pumpMessages();
    auto& track = riffer->getRiff().getTrack (53 + 2);
    // ASSERT and not EXPECT, because the lines below index into the vector.
    ASSERT_EQ (track.notes.size(), 1u);
    EXPECT_EQ (track.notes[0]->begin, 240);
    EXPECT_EQ (track.notes[0]->end, 360);
    EXPECT_EQ (track.notes[0]->propertyValue (NoteProperty::fret), 0);
    EXPECT_EQ (lastHistoryName(), "Add Note");
    EXPECT_EQ (viewer->getSelection().getNotes().size(), 1u);
    // Auditioned: a note-on at the new note's pitch (string 2 open is D2, MIDI 50).
    EXPECT_TRUE (std::any_of (controller.midi.begin(), controller.midi.end(),
                              [] (const KSEngineEvent& e) { return e.status == 0x90 && e.data1 == 50; }));

    // track is a reference into the riff, so it shows the state after the undo without being
    // fetched again.
    riffer->getEditManager()->undo();
    EXPECT_TRUE (track.notes.empty());

    // Snap off: the click's own tick; a pressed note's fret is remembered for the string.
    riffer->snapToGrid = false;
    auto pressed = addTone (2, 7, 3840, 4000);
    KSGuiHarness::mouseMove (map(), at (3900, 2));
    // Tick 3900 is 7 px into a note 18.7 px wide, past its edge zone of 6.2 px, so this presses
    // the note's body and drags nothing.
    KSGuiHarness::mouseDown (map(), at (3900, 2));
    KSGuiHarness::mouseUp (map(), at (3900, 2));
    EXPECT_EQ (map().rememberedFret[2], 7);
    KSGuiHarness::doubleClick (map(), at (250, 2, 0.0f));
    ASSERT_EQ (track.notes.size(), 2u);
    // The new note comes first because it begins before the one at 3840. Its length is still 120
    // ticks, so turning the snap off frees the begin but keeps the step length.
    EXPECT_EQ (track.notes[0]->begin, 250);
    EXPECT_EQ (track.notes[0]->end, 370);
    EXPECT_EQ (track.notes[0]->propertyValue (NoteProperty::fret), 7);
}

// The new note begins at 240 after snapping. The tied note that ends exactly there is lengthened
// by 20 ticks to 260, so that the two overlap.
TEST_F (RiffViewFixture, AddNoteStretchesATiedNoteThatEndsWhereItBegins)
{
    openViewer();
    auto tied = addTone (1, 2, 0, 240);
    tied->legatoType = 1;
    auto untied = addTone (3, 2, 0, 242);
    untied->legatoType = 1;
    KSGuiHarness::doubleClick (map(), at (250, 1));
    EXPECT_EQ (tied->end, 260);
    KSGuiHarness::doubleClick (map(), at (250, 3));
    EXPECT_EQ (untied->end, 242); // ends 2 ticks after the new begin: left alone
    // One undo step removes the note and the stretch together.
    riffer->getEditManager()->undo();
    riffer->getEditManager()->undo();
    EXPECT_EQ (tied->end, 240);
}

TEST_F (RiffViewFixture, DoubleClickOnANoteAddsNothing)
{
    openViewer();
    addTone (2, 3, 0, 960);
    KSGuiHarness::doubleClick (map(), at (480, 2));
    EXPECT_EQ (riffer->getRiff().getTrack (55).notes.size(), 1u);
}

// Moving by string looks for the same pitch on the next string, treats the selection as a whole,
// and names its step by whether one note or several moved.
TEST_F (RiffViewFixture, StringMovesNameTheirStepAndRefuseTheEdgeOfTheBoard)
{
    openViewer();
    auto a = addTone (2, 5, 0, 480);
    auto b = addTone (3, 5, 480, 960);
    auto& sel = viewer->getSelection();
    sel.replaceWith (a);
    map().moveSelectedNotesToString (1);
    // String 2 is tuned to 50, and fret 5 makes 55, which is the open string 3.
    EXPECT_EQ (a->getStringIndex(), 3);
    EXPECT_EQ (a->getPitch(), 55); // the same pitch: fret 0 on the G string
    EXPECT_EQ (lastHistoryName(), "Move Note's Position");

    sel.addNote (b);
    map().moveSelectedNotesToString (1);
    EXPECT_EQ (lastHistoryName(), "Move Group Notes' Position");
    // A pitch of 55 lies below the open B string's 59, so this note cannot keep its pitch here. It
    // changes string all the same, together with the other note.
    EXPECT_EQ (a->getStringIndex(), 4);
    EXPECT_EQ (b->getStringIndex(), 4);
    const int steps = riffer->getEditManager()->getNumTransactions();

    auto top = addTone (5, 3, 2000, 2400);
    sel.addNote (top);
    map().moveSelectedNotesToString (1); // string 5 cannot go up: nothing moves
    // One note that cannot move holds back the whole group, and no empty step is left in the
    // history. That is why the undo below takes back the earlier group move.
    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), steps);
    EXPECT_EQ (a->getStringIndex(), 4);
    riffer->getEditManager()->undo();
    EXPECT_EQ (a->getStringIndex(), 3);
}

// The lasso runs over strings 4 and 3 from tick 300 to 1200. With the select tool it selects what
// it touches; with the mute tool it flips each note's own mute state, so a is muted and b is
// unmuted by the same drag.
TEST_F (RiffViewFixture, LassoTogglesTheSelectionAndMutesInOneStep)
{
    openViewer();
    auto a = addTone (4, 2, 480, 960);
    auto b = addTone (3, 2, 480, 960);
    b->muted = true;
    auto outside = addTone (0, 2, 480, 960);
    // The rows are 12 px high, so 8 px from the centre is 2 px outside the band. The press lands
    // in the gap, where it starts a lasso instead of pressing a note.
    const auto from = at (300, 4).translated (0.0f, -8.0f);
    const auto to = at (1200, 3).translated (0.0f, 8.0f);
    KSGuiHarness::mouseMove (map(), from);
    KSGuiHarness::mouseDown (map(), from);
    KSGuiHarness::mouseDrag (map(), to);
    KSGuiHarness::mouseUp (map(), to);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (viewer->getSelection().getNotes().size(), 2u);
    EXPECT_FALSE (outside->selected);

    viewer->getSelection().clear();
    viewer->setEditTool (NoteEditToolManager::mute);
    const int steps = riffer->getEditManager()->getNumTransactions();
    // Far enough from the first press not to count as its double click.
    const auto from2 = at (100, 4).translated (0.0f, -8.0f);
    KSGuiHarness::mouseMove (map(), from2);
    KSGuiHarness::mouseDown (map(), from2);
    KSGuiHarness::mouseDrag (map(), to);
    KSGuiHarness::mouseUp (map(), to);
    EXPECT_TRUE (a->muted);
    EXPECT_FALSE (b->muted);
    EXPECT_FALSE (outside->muted);
    EXPECT_EQ (lastHistoryName(), "Mute Note");
    // Two notes changed but one transaction was made, so a single undo restores both.
    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), steps + 1);
    riffer->getEditManager()->undo();
    EXPECT_FALSE (a->muted);
    EXPECT_TRUE (b->muted);
}

//==============================================================================
// Painting

namespace
{
    // Compares row by row, because a row may be followed by padding bytes whose content says
    // nothing about the picture. The byte count uses the first image's pixel stride, so both
    // images need the same pixel format.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;
        return true;
    }
}

// Builds one riff with the awkward shapes side by side, paints it in both themes, and then checks
// that painting changed nothing in it.
TEST_F (RiffViewFixture, PaintingSnapshotsInBothThemesAreStableAndReadOnly)
{
    openViewer();
    noteDisplayMode = 0;
    auto zeroLength = addTone (0, 3, 240, 240);
    auto first = addTone (1, 2, 480, 1200);
    first->legatoType = 1;
    auto second = addTone (1, 4, 960, 1600);
    auto narrow = addTone (2, 5, 1800, 1900); // under 16 px at zoom 1
    auto untiedLinked = addTone (3, 2, 2400, 3000);
    auto afterUntied = addTone (3, 3, 2700, 3300);
    // Links as the edit path leaves them, and one that went stale.
    first->nextOverlapping = second.get();
    second->previousOverlapping = first.get();
    untiedLinked->nextOverlapping = afterUntied.get();
    afterUntied->previousOverlapping = untiedLinked.get();
    auto stale = addTone (4, 1, 3600, 3700);
    auto staleNext = addTone (4, 2, 3900, 4200);
    stale->nextOverlapping = staleNext.get();
    staleNext->previousOverlapping = stale.get();

    auto strum = riffer->makeStrumBlock (*riffer, 0, 30, 100, 0, 0, 0, 3840);
    strum->setChord (riffer->getRiff().getKeyChord());
    strum->rebuildNotes();
    strum->setEnd (4800);
    strum->releaseType = 1;
    riffer->getRiff().addStrumBlock (strum);
    auto percussive = riffer->makeStrumBlock (*riffer, 3, 30, 90, 0, 0, 0, 5760);
    percussive->setEnd (6240);
    riffer->getRiff().addStrumBlock (percussive);
    // The two rows at the bottom: a legato mark with its glyph and an FX note with its short name.
    auto legato = riffer->makeLegatoNote (0, 100, 240, 720);
    riffer->getRiff().addNote (legato);
    auto fx = riffer->makeFXNote (100, 4, 960, 1440);
    riffer->getRiff().addNote (fx);
    viewer->getSelection().addNote (second);
    viewer->getToolManager().setTool (NoteEditToolManager::split);
    map().hoverTick = 2460; // half a step past 2400: the cursor stays at 2400

    // Taken just before the first render, so a paint routine that repaired the stale link or
    // dropped a note would show up as a difference.
    const auto linksBefore = std::make_tuple (stale->nextOverlapping, staleNext->previousOverlapping, first->nextOverlapping);
    const int notesBefore = (int) riffer->getRiff().getTrack (54).notes.size();

    for (int t : { 0, 1 })
    {
        viewer->setTheme (t);
        // Two renders with nothing changed in between must match pixel for pixel. A difference
        // would mean that painting depends on something it altered itself.
        const auto one = KSGuiHarness::render (map());
        const auto two = KSGuiHarness::render (map());
        EXPECT_TRUE (samePixels (one, two)) << "theme " << t;
        keepPicture (one.getClippedImage ({ 0, 0, 600, one.getHeight() }), juce::String ("RiffStringMap_theme") + juce::String (t));

        // A zero-length note is one pixel wide; the split cursor sits on tick 2400.
        const auto row = map().getRowBounds (53);
        // Tick 240 is at 28 + 10 = 38. The sample 3 px to the right is past the one-pixel note but
        // in the same row, so it gives the row's background in the current theme.
        const int zx = (int) (240.0f * viewer->pxPerTick + 10.0f);
        const auto background = one.getPixelAt (zx + 3, row.getStart() + 5);
        EXPECT_NE (one.getPixelAt (zx, row.getStart() + 5), background);
        // 2400 ticks are 280 px, so the line is at 290. It is read at y = 2, near the top of the
        // map, and is white in both themes.
        const int splitX = (int) (2400.0f * viewer->pxPerTick + 10.0f);
        EXPECT_EQ (one.getPixelAt (splitX, 2), juce::Colours::white);
    }
    // Painting never writes the document, not even a stale link.
    EXPECT_EQ (std::make_tuple (stale->nextOverlapping, staleNext->previousOverlapping, first->nextOverlapping), linksBefore);
    EXPECT_EQ ((int) riffer->getRiff().getTrack (54).notes.size(), notesBefore);

    // Label mode 5 and overlap shading around zoom 0.2.
    noteDisplayMode = 5;
    // The zooms 0.21 and 0.19 lie on either side of 0.2, so both ways of drawing overlaps are run.
    // From here on the pictures are for looking at and nothing is compared.
    viewer->zoom = 0.21f;
    map().refresh();
    keepPicture (KSGuiHarness::render (map()), "RiffStringMap_zoom021_mode5");
    viewer->zoom = 0.19f;
    map().refresh();
    keepPicture (KSGuiHarness::render (map()), "RiffStringMap_zoom019");
    keepPicture (KSGuiHarness::render (*viewer), "RiffViewer_1280x608");
    viewer->getToolManager().setTool (0);
}

// Values outside their usual ranges must be painted without harm, and a riff of no bars must still
// lay out and zoom. The renders are not compared with anything, since getting through them is what
// counts.
TEST_F (RiffViewFixture, MalformedAndEmptyRiffsPaintLayOutAndZoom)
{
    openViewer();
    auto fx = riffer->makeFXNote (100, 99, 0, 480);
    riffer->getRiff().addNote (fx);
    auto legato = riffer->makeLegatoNote (-3, 100, 480, 960);
    riffer->getRiff().addNote (legato);
    auto odd = addTone (1, 2, 960, 1440);
    odd->articulation = 77;
    odd->pitchRow = 200;
    KSGuiHarness::render (*viewer);

    riffer->setMeasureCount (0);
    riffer->setQuantize (99);
    viewer->refreshAll();
    // A real change of size makes the viewer lay out again while the riff has no length.
    viewer->setSize (1300, 700);
    KSGuiHarness::mouseWheel (viewer->getViewport (RiffViewer::mapViewportIndex), { 200.0f, 50.0f }, 0.0f, 0.5f,
                              juce::ModifierKeys::ctrlModifier);
    KSGuiHarness::render (*viewer);
    // The fitting zoom divides by the riff's length, so a length of 0 that was not handled would
    // appear here as infinity or as not a number.
    EXPECT_TRUE (std::isfinite (viewer->zoom));
    EXPECT_TRUE (std::isfinite (viewer->minZoom));
    EXPECT_GT (map().getWidth(), 0);
}

// Labels laid out once and drawn again land on the very pixels the
// framework's own drawText gives: fractional places, boxes that cut the text
// (down to no glyph), spaces, a text seen before at another place, and a font
// change between draws.
TEST (LabelLayoutCache, DrawsWhatDrawTextDraws)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* text;
        float x, y, w, h;
    };
    const Case cases[] {
        { "12", 3.0f, 1.0f, 40.0f, 10.0f },   { "12", 17.37f, 13.61f, 40.0f, 10.0f }, { "C#3", 50.5f, 25.25f, 9.0f, 10.0f },
        { "C#3", 80.1f, 40.9f, 2.0f, 10.0f }, { "7 +", 101.83f, 3.5f, 30.0f, 18.0f }, { " 5", 140.2f, 30.0f, 12.8f, 8.0f },
        { "X", 160.0f, -4.3f, 8.0f, 10.0f },  { "", 10.0f, 10.0f, 20.0f, 10.0f },     { "24", 199.99f, 50.01f, 1.0e6f, 0.5f },
    };
    const juce::Font fonts[] { KSFont ("DINPro", "Medium", 12.0f).toFont(), KSFont ("DINPro", "Regular", 17.5f).toFont() };
    // Both images use the software renderer, so the same drawing code runs on each platform and
    // exact equality can be asked for.
    juce::Image expected (juce::Image::ARGB, 240, 70, true, juce::SoftwareImageType());
    juce::Image got (juce::Image::ARGB, 240, 70, true, juce::SoftwareImageType());
    LabelLayoutCache cache;
    // The first pass lays the texts out and the second draws the same texts again from the cache.
    // Going through both fonts inside a pass makes the cache meet each text with a changed font.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& font : fonts)
        {
            expected.clear (expected.getBounds());
            got.clear (got.getBounds());
            juce::Graphics ge (expected), gg (got);
            for (auto* g : { &ge, &gg })
            {
                g->setFont (font);
                g->setColour (juce::Colours::white);
            }
            for (const auto& c : cases)
            {
                const juce::Rectangle<float> area (c.x, c.y, c.w, c.h);
                // A text too wide for its box shows not at all, never cut.
                if (cache.fits (font, c.text, c.w))
                    ge.drawText (c.text, area, juce::Justification::centredLeft, false);
                cache.drawCentredLeft (gg, c.text, area);
            }
            EXPECT_TRUE (samePixels (expected, got)) << "pass " << pass << ", font " << font.getHeight();
            // Two blank images would be equal as well, so the lit pixels are counted to prove that
            // something was drawn.
            int lit = 0;
            for (int y = 0; y < expected.getHeight(); ++y)
                for (int x = 0; x < expected.getWidth(); ++x)
                    lit += expected.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
            EXPECT_GT (lit, 100) << "the texts are drawn at all";
            // An empty text fits even a box of width 0, and "C#3" needs more than 9 px in either
            // font.
            for (const auto& [text, w, whole] : { std::tuple{ "C#3", 9.0f, false }, std::tuple{ "C#3", 60.0f, true },
                                                  std::tuple{ "12", 4.0f, false }, std::tuple{ "", 0.0f, true } })
                EXPECT_EQ (cache.fits (font, text, w), whole) << text << " in " << w;
        }
}

// A label too wide for its note (a 1/16 note's "C#3" at the first zoom, a
// 1/32 note's fret "12") is left out rather than cut to "C#" or "1"; the
// note's tooltip then tells it. Labels that fit show as before.
TEST_F (RiffViewFixture, NoteLabelsShowWholeOrNotAtAll)
{
    openViewer();
    struct Case
    {
        int mode, fret, length;
        const char* label;
        bool whole;
    };
    // Fret 2 on the B string is 59 + 2 = 61, which is C#3. At this zoom 60 ticks are 7 px, 120 are
    // 14, 240 are 28 and 480 are 56, which decides what fits.
    const Case cases[]{
        { 1, 2, 120, "C#3", false },                             // pitch name in a 1/16 note
        { 1, 2, 480, "C#3", true },  { 0, 12, 60, "12", false }, // fret in a 1/32 note
        { 0, 12, 240, "12", true },  { 0, 3, 120, "3", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label + juce::String (" in ") + juce::String (c.length));
        riffer->getRiff().clear();
        auto n = addTone (4, c.fret, 960, 960 + c.length);
        map().repaint();
        // The note's box has fractional edges, so it is widened to whole pixels. Otherwise a label
        // pixel on the border could be missed.
        const auto area = juce::Rectangle<float> (map().noteX (*n), (float) map().getRowBounds (53 + 4).getStart(),
                                                  map().noteWidth (*n), (float) map().getRowBounds (53 + 4).getLength())
                              .getSmallestIntegerContainer();
        const auto pixels = [&] (int mode) {
            noteDisplayMode = mode;
            return KSGuiHarness::render (map()).getClippedImage (area);
        };
        // Mode 5 draws no label and serves as the baseline. It is rendered first, which leaves
        // noteDisplayMode at c.mode for the label and tooltip checks that follow.
        const auto none = pixels (5), labelled = pixels (c.mode);
        EXPECT_EQ (map().elementLabel (*n), c.label);
        EXPECT_EQ (map().labelShowsWhole (*n), c.whole);
        bool differs = false;
        for (int y = 0; y < area.getHeight() && ! differs; ++y)
            for (int x = 0; x < area.getWidth() && ! differs; ++x)
                differs = none.getPixelAt (x, y) != labelled.getPixelAt (x, y);
        EXPECT_EQ (differs, c.whole) << "a label is drawn exactly when it shows whole";
        // Hovered, the note's tooltip tells a label it cannot show.
        KSGuiHarness::mouseMove (map(), at (960 + c.length / 2, 4));
        // The tooltip is empty when the label shows whole, so the same text is never told twice.
        EXPECT_EQ (map().getTooltip(), c.whole ? juce::String() : juce::String (c.label));
        if (c.length == 120 && c.mode == 1)
            keepPicture (KSGuiHarness::render (map()).getClippedImage (area.expanded (40, 10)),
                         "riffNoteLabel-sixteenth");
    }
    noteDisplayMode = 0;
}

//==============================================================================
// Images

TEST (RiffEditorImages, SlotsSharedNullAndClipped)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto& images = RiffEditorImages::getInstance();
    for (int slot : { 8, 13, 17, 21, 22 })
        EXPECT_FALSE (images.getSlot (slot).isValid()) << slot;
    for (int slot : { 0, 1, 7, 9, 10, 11, 20, 23, 41, 42, 43, 46 })
        EXPECT_TRUE (images.getSlot (slot).isValid()) << slot;
    EXPECT_EQ (images.getSlot (3).getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_EQ (images.getSlot (12).getBounds(), juce::Rectangle<int> (0, 0, 52, 104));
    EXPECT_EQ (images.getMenuIcon (1).getBounds(), juce::Rectangle<int> (0, 0, 52, 52));
    EXPECT_EQ (images.getLaneGlyph (0).getBounds(), juce::Rectangle<int> (0, 0, 40, 40));

    // Slots 34 to 37 are one image; 27 and 16, 29 and 15, 42 and 9 share a source.
    const auto same = [&images] (int a, int b) {
        return images.getSlot (a).getPixelData() == images.getSlot (b).getPixelData();
    };
    EXPECT_TRUE (same (34, 37));
    EXPECT_TRUE (same (42, 9));
    EXPECT_EQ (images.getSlot (27).getPixelAt (26, 26), images.getSlot (16).getPixelAt (26, 26));
    EXPECT_FALSE (images.getLegatoGlyph (1).isValid());
    // These take indices on both sides of the tables: -1 below the first entry, and 47 just past
    // slot 46, which is valid above.
    for (auto image : { images.getLaneGlyph (-1), images.getLaneGlyph (4), images.getArticulationGlyph (7), images.getLegatoGlyph (4),
                        images.getMarkGlyph (0), images.getMenuIcon (20), images.getSlot (47), images.getSlot (-1) })
        EXPECT_FALSE (image.isValid());
}

//==============================================================================
// Hover, panes and page services

TEST_F (RiffViewFixture, HoverRepaintsOnlyWhenTheHoveredElementChanges)
{
    openViewer();
    addTone (2, 3, 960, 1920);
    auto& m = map();
    KSGuiHarness::mouseMove (m, at (100, 4));
    // The first move sets the hovered cell and may itself repaint, so the baseline is taken after
    // it.
    const int idle = m.hoverRepaints;
    KSGuiHarness::mouseMove (m, at (140, 4));
    EXPECT_EQ (m.hoverRepaints, idle);
    KSGuiHarness::mouseMove (m, at (1200, 2));
    EXPECT_EQ (m.hoverRepaints, idle + 1);
    ASSERT_NE (viewer->getToolManager().hoverNote, nullptr);
    KSGuiHarness::mouseMove (m, at (1300, 2));
    EXPECT_EQ (m.hoverRepaints, idle + 1);
    // The split line follows the pointer.
    viewer->setEditTool (NoteEditToolManager::split);
    KSGuiHarness::mouseMove (m, at (1400, 2));
    EXPECT_EQ (m.hoverRepaints, idle + 2);
    // Leaving the map clears the cell.
    KSGuiHarness::mouseMove (*viewer, { 5.0f, 5.0f });
    EXPECT_EQ (m.hoverRow, -1);
    EXPECT_EQ (m.hoverTick, -1);
}

namespace
{
    // Takes the place of the real right pane and records what the viewer asks of it: whether the
    // timer should run, and how often the selection was handed over.
    struct RightPaneStandIn : RifferRightPaneBase
    {
        void setMidiTimerRunning (bool on) override { timerRunning = on; }
        void updateFromSelection (bool) override { ++selectionUpdates; }
        void reloadMetronomeControls() override {}
        bool timerRunning = false;
        int selectionUpdates = 0;
    };
}

// The pane is made the first time it is shown with a factory present. After that it is hidden and
// shown again as the same object, so the pointer taken below stays good for the rest of the test.
TEST_F (RiffViewFixture, TheRightPaneIsBuiltOnceThroughThePagesFactory)
{
    openViewer();
    showRightPane = true;
    viewer->setRightPaneVisible();
    EXPECT_EQ (viewer->getRightPane(), nullptr) << "without a factory nothing is built";
    // Called with no pane built: the viewer has to cope with a null pane here.
    viewer->refreshMidiPanel();

    int built = 0;
    viewer->setRightPaneFactory ([&built] (RiffViewer&) {
        ++built;
        return std::make_unique<RightPaneStandIn>();
    });
    viewer->setRightPaneVisible();
    viewer->resized();
    auto* pane = dynamic_cast<RightPaneStandIn*> (viewer->getRightPane());
    ASSERT_NE (pane, nullptr);
    EXPECT_TRUE (pane->isVisible());
    EXPECT_TRUE (pane->timerRunning);
    // The window is 608 px high, so the pane gets 608 - 8 = 600. Its place across is the same as
    // in the documented layout.
    EXPECT_EQ (pane->getBounds(), juce::Rectangle<int> (1120, 4, 156, 600));
    showRightPane = false;
    viewer->setRightPaneVisible();
    EXPECT_FALSE (pane->isVisible());
    // The timer follows the visibility, so a hidden pane does not go on polling.
    EXPECT_FALSE (pane->timerRunning);
    showRightPane = true;
    viewer->setRightPaneVisible();
    EXPECT_EQ (built, 1);
    viewer->syncSelectionAndRefresh();
    // Exactly one update in the whole test, so showing and hiding the pane does not pass the
    // selection on.
    EXPECT_EQ (pane->selectionUpdates, 1);
}

TEST_F (RiffViewFixture, PageServicesAndAccessibleTexts)
{
    openViewer();
    EXPECT_EQ (map().getTitle(), "__stringMap");
    EXPECT_EQ (map().getHelpText(), "__stringMapHelp");

    // The switch writes the flag before it tells the page.
    bool seen = true;
    followSwitch.onChanged = [this, &seen] { seen = follow; };
    followSwitch.set (false);
    EXPECT_FALSE (seen);

    int toolChanges = 0;
    viewer.reset();
    host.reset();
    // The page state is handed over when the viewer is made, so the callback has to be in it
    // before a new viewer is built.
    auto state = pageState();
    state.onToolChanged = [&toolChanges] { ++toolChanges; };
    viewer = std::make_unique<RiffViewer> (state);
    // selectEditTool changes the tool and tells the page, while setEditTool changes it silently,
    // as the unchanged count below shows.
    viewer->selectEditTool (NoteEditToolManager::draw);
    EXPECT_EQ (viewer->getToolManager().getTool(), NoteEditToolManager::draw);
    EXPECT_EQ (toolChanges, 1);
    viewer->setEditTool (NoteEditToolManager::select);
    EXPECT_EQ (toolChanges, 1);
}

//==============================================================================
// Note edges dragged through the window

TEST_F (RiffViewFixture, NoteEdgeDragsSnapClampAndMakeOneStep)
{
    openViewer();
    struct Case
    {
        bool snap;
        std::vector<std::pair<int, int>> notes; // on string 2, the first is grabbed
        bool beginEdge;
        int target;
        std::vector<std::pair<int, int>> after;
        const char* history; // empty: no step
    };
    // A begin goes to the nearest grid line, with an exact half going down: 60 gives 0 and 61
    // gives 120. An end goes up to the next line: 121 gives 240. With snap on a note keeps at
    // least 120 ticks, so a begin dragged to 2000 stops at 960 - 120 = 840; with snap off it keeps
    // 1 tick. A group shifts by one common amount: 960 to 720 is -240, so 1800 becomes 1560.
    const Case cases[] {
        { true, { { 480, 960 } }, true, 60, { { 0, 960 } }, "Change Notes' Begin" },
        { true, { { 480, 960 } }, true, 61, { { 120, 960 } }, "Change Notes' Begin" },
        { true, { { 0, 480 } }, false, 121, { { 0, 240 } }, "Change Notes' End" },
        { false, { { 480, 960 } }, false, 100, { { 480, 481 } }, "Change Notes' End" },
        { true, { { 480, 960 } }, true, 2000, { { 840, 960 } }, "Change Notes' Begin" },
        // A group: the shortest note keeps the grid, the first note stops at 0.
        { true, { { 480, 960 }, { 1200, 1320 } }, true, 700, { { 480, 960 }, { 1200, 1320 } }, "" },
        { true, { { 480, 960 }, { 1200, 1800 } }, false, 700, { { 480, 720 }, { 1200, 1560 } }, "Change Notes' End" },
        { true, { { 480, 960 }, { 1200, 1800 } }, true, 0, { { 0, 960 }, { 720, 1800 } }, "Change Notes' Begin" },
    };
    // Cases whose first note may reach tick 0 stay at the riff's start; the others move on half a bar
    // each, so that no press lands where the previous one did (it would count as a double click).
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.notes.front().first) + (c.beginEdge ? " begin to " : " end to ") + juce::String (c.target));
        // The clamp at tick 0 can be seen only when the notes stand at the riff's real start, so
        // those cases use base 0. The others use 960 * index, which stays on the grid.
        const int base = (c.beginEdge && c.after.front().first == 0) ? 0 : 960 * index;
        ++index;
        riffer->snapToGrid = c.snap;
        std::vector<std::shared_ptr<KSRiffToneNote>> notes;
        for (const auto& [b, e] : c.notes)
            notes.push_back (addTone (2, 3, base + b, base + e));
        // A group edit needs its notes selected beforehand. A lone note is left unselected and is
        // picked up by the press itself.
        if (notes.size() > 1)
            for (auto& n : notes)
                viewer->getSelection().addNote (n);
        const int steps = riffer->getEditManager()->getNumTransactions();

        const auto& grabbed = notes.front();
        const float edgeX = (float) (c.beginEdge ? grabbed->begin : grabbed->end) * viewer->pxPerTick + 10.0f;
        const auto row = map().getRowBounds (55);
        // Two pixels inside the edge: still on the note, and well within its edge zone.
        const juce::Point<float> press (edgeX + (c.beginEdge ? 2.0f : -2.0f), (float) row.getStart() + 6.0f);
        const juce::Point<float> to ((float) (base + c.target) * viewer->pxPerTick + 10.0f, press.y);
        KSGuiHarness::mouseMove (map(), press);
        KSGuiHarness::mouseDown (map(), press);
        KSGuiHarness::mouseDrag (map(), { (press.x + to.x) * 0.5f, press.y });
        KSGuiHarness::mouseDrag (map(), to);
        KSGuiHarness::mouseUp (map(), to);

        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i]->begin - base, c.after[i].first) << i;
            EXPECT_EQ (notes[i]->end - base, c.after[i].second) << i;
        }
        const int made = riffer->getEditManager()->getNumTransactions() - steps;
        if (juce::String (c.history).isEmpty())
        {
            // A drag that ends without any change must leave no step behind. In this case the
            // second note is 120 ticks long and cannot get shorter, which stops the whole group.
            EXPECT_EQ (made, 0);
        }
        else
        {
            EXPECT_EQ (made, 1);
            EXPECT_EQ (lastHistoryName(), juce::String (c.history));
            riffer->getEditManager()->undo();
            for (size_t i = 0; i < notes.size(); ++i)
            {
                EXPECT_EQ (notes[i]->begin - base, c.notes[i].first) << i;
                EXPECT_EQ (notes[i]->end - base, c.notes[i].second) << i;
            }
        }
        viewer->getSelection().clear();
        riffer->getRiff().clear();
        // The history is dropped with the notes, so the next case counts its steps from a clean
        // start.
        riffer->getEditManager()->clearHistoryAfterLoad();
    }
}

// The press creates the note and the drag sets its length and velocity, all as one step. The end
// goes up to the next grid line, so 800 gives 840.
TEST_F (RiffViewFixture, DrawingANoteSizesItByTheDrag)
{
    openViewer();
    viewer->setEditTool (NoteEditToolManager::draw);
    const auto start = at (480, 1, 0.0f);
    KSGuiHarness::mouseMove (map(), start);
    KSGuiHarness::mouseDown (map(), start);
    // 28 px up raises the velocity by 2; the end goes up to the next grid line.
    KSGuiHarness::mouseDrag (map(), at (800, 1, 0.0f).translated (0.0f, -28.0f));
    KSGuiHarness::mouseUp (map(), at (800, 1, 0.0f).translated (0.0f, -28.0f));
    auto& track = riffer->getRiff().getTrack (54);
    ASSERT_EQ (track.notes.size(), 1u);
    EXPECT_EQ (track.notes[0]->begin, 480);
    EXPECT_EQ (track.notes[0]->end, 840);
    EXPECT_EQ (track.notes[0]->velocity, riffer->generation.baseVelocity + 2);
    EXPECT_EQ (lastHistoryName(), "Add Note");
    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), 1);

    // A longer one into the next 1920-tick block: its undo re-renders that block too.
    KSGuiHarness::mouseMove (map(), at (2000, 3, 0.0f));
    KSGuiHarness::mouseDown (map(), at (2000, 3, 0.0f));
    KSGuiHarness::mouseDrag (map(), at (2500, 3, 0.0f));
    KSGuiHarness::mouseUp (map(), at (2500, 3, 0.0f));
    ASSERT_EQ (riffer->getRiff().getTrack (56).notes.size(), 1u);
    EXPECT_EQ (riffer->getRiff().getTrack (56).notes[0]->end, 2520);
    auto& requested = viewer->getThumbnailScrollBar().requestedBlocks;
    // Emptied so that the list holds just what the undo asks for, not the requests made while
    // drawing.
    requested.clear();
    riffer->getEditManager()->undo();
    EXPECT_TRUE (riffer->getRiff().getTrack (56).notes.empty());
    EXPECT_NE (std::find (requested.begin(), requested.end(), 1), requested.end());
    riffer->getEditManager()->undo();
    EXPECT_TRUE (track.notes.empty());
}

// Hovering arms an edge before the press comes. If moving on to another note did not disarm it,
// the press would drag the selected note's end instead of pressing the note under the pointer.
TEST_F (RiffViewFixture, WithASelectionHeldAnUnselectedNoteIsPressedNotItsStaleEdge)
{
    openViewer();
    auto selected = addTone (2, 3, 480, 960), other = addTone (4, 3, 1920, 2880);
    viewer->getSelection().addNote (selected);
    // Arm the selected note's end edge, then move onto the middle of the other note.
    KSGuiHarness::mouseMove (map(), at (950, 2));
    EXPECT_EQ (viewer->getToolManager().getMode(), 6);
    KSGuiHarness::mouseMove (map(), at (2400, 4));
    EXPECT_EQ (viewer->getToolManager().getMode(), 0);
    KSGuiHarness::mouseDown (map(), at (2400, 4));
    KSGuiHarness::mouseUp (map(), at (2400, 4));
    // The press replaces the selection rather than adding to it.
    EXPECT_EQ (viewer->getSelection().getNotes(), (std::vector<RiffNotePtr> { other }));
}

//==============================================================================
// Group moves through the window

TEST_F (RiffViewFixture, GroupMovesByFretStringAndTimeAsOneStep)
{
    openViewer();
    struct Case
    {
        int tool;
        juce::ModifierKeys mods;
        int dxTicks, dyPixels;
        int string, fret, shift; // of the grabbed note after the drag; a shift of -1 means it reached tick 0
        size_t notesOnTrack;     // copies stay behind
        const char* history;
    };
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    // 40 px at 20 a fret raises fret 3 to 5, and so do 8 px at 4 a fret. Moved to the B string, F
    // is 53 but the open string is 59, so the F an octave higher, 65, is taken on fret 6. In the
    // copy case n is the original and does not move, which is why its shift is 0.
    const Case cases[] {
        { 0, {}, 0, -40, 2, 5, 0, 1, "Move Notes" },           // 20 px a fret
        { 0, ctrl, 0, -8, 2, 5, 0, 1, "Move Notes" },          // 4 px a fret with Ctrl
        { 0, shift, 0, -26, 4, 6, 0, 0, "Move Notes" },        // whole strings with Shift: F on the B string is fret 6
        { 0, {}, 250, 0, 2, 3, 240, 1, "Move Notes" },         // time: snapped to the grid
        { 0, {}, -9000, 0, 2, 3, -1, 1, "Move Notes" },        // stops at the riff's start
        { 5, {}, 480, 0, 2, 3, 0, 2, "Copy-Move Notes" },      // the original stays, its copy moves
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (index);
        const int base = 960 + 600 * index;
        auto n = addTone (2, 3, base, base + 480);
        // Selected first: a Shift press does not select a note.
        viewer->getSelection().addNote (n);
        viewer->setEditTool (c.tool);
        const int steps = riffer->getEditManager()->getNumTransactions();
        const auto row = map().getRowBounds (55);
        // Each case presses at another x, so no press counts as a double click of the one before.
        const juce::Point<float> press ((float) (base + 200) * viewer->pxPerTick + 10.0f, (float) row.getStart() + 6.0f);
        const juce::Point<float> to (press.x + (float) c.dxTicks * viewer->pxPerTick, press.y + (float) c.dyPixels);
        KSGuiHarness::mouseMove (map(), press, c.mods);
        // The synthetic events carry the modifiers, but no real key is pressed, so the viewer is
        // told of the change directly. The matching call after the release clears them for the
        // next case.
        viewer->modifierKeysChanged (c.mods);
        KSGuiHarness::mouseDown (map(), press, c.mods);
        KSGuiHarness::mouseDrag (map(), { (press.x + to.x) * 0.5f, (press.y + to.y) * 0.5f }, c.mods);
        KSGuiHarness::mouseDrag (map(), to, c.mods);
        KSGuiHarness::mouseUp (map(), to, c.mods);
        viewer->modifierKeysChanged ({});

        EXPECT_EQ (n->getStringIndex(), c.string);
        EXPECT_EQ (n->propertyValue (NoteProperty::fret), c.fret);
        EXPECT_EQ (n->begin, c.shift < 0 ? 0 : base + c.shift);
        EXPECT_EQ (riffer->getRiff().getTrack (55).notes.size(), c.notesOnTrack);
        if (c.tool == 5)
        {
            // The track is ordered by begin, so its last note is the copy, 480 ticks after the
            // original.
            EXPECT_EQ (riffer->getRiff().getTrack (55).notes.back()->begin, base + 480);
        }
        EXPECT_EQ (riffer->getEditManager()->getNumTransactions() - steps, 1);
        EXPECT_EQ (lastHistoryName(), juce::String (c.history));
        riffer->getEditManager()->undo();
        EXPECT_EQ (n->getStringIndex(), 2);
        EXPECT_EQ (n->begin, base);
        EXPECT_EQ (riffer->getRiff().getTrack (55).notes.size(), 1u);

        viewer->getSelection().clear();
        riffer->getRiff().clear();
        riffer->getEditManager()->clearHistoryAfterLoad();
        ++index;
    }
}

//==============================================================================
// Keys and the split and glue presses

TEST_F (RiffViewFixture, KeysZoomLoopSelectMoveAndRetypeStrums)
{
    openViewer();
    auto a = addTone (2, 3, 480, 960), b = addTone (2, 5, 1440, 1920), c = addTone (2, 7, 2400, 2880);
    viewer->getSelection().addNote (b);
    auto& m = map();

    const float zoom = viewer->zoom;
    EXPECT_TRUE (KSGuiHarness::pressKey (m, juce::KeyPress ('h')));
    EXPECT_FLOAT_EQ (viewer->zoom, zoom * 1.2f);
    EXPECT_TRUE (KSGuiHarness::pressKey (m, juce::KeyPress ('g')));
    // Multiplying by 1.2 and then going back does not restore the float exactly, hence the
    // tolerance.
    EXPECT_NEAR (viewer->zoom, zoom, 1.0e-5f);

    EXPECT_TRUE (KSGuiHarness::pressKey (m, juce::KeyPress ('p')));
    // The loop takes the begin and end of the selected note.
    EXPECT_EQ (riffer->getRiff().loopStart, 1440);
    EXPECT_EQ (riffer->getRiff().loopEnd, 1920);

    // The plain arrows step the selection through the notes in time: left from b reaches a, and
    // two steps right reach c.
    KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (viewer->getSelection().getNotes(), (std::vector<RiffNotePtr> { a }));
    KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::rightKey));
    KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_EQ (viewer->getSelection().getNotes(), (std::vector<RiffNotePtr> { c }));

    KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0));
    // With Shift the arrows move the note itself, in time by one grid step, 2400 - 120 = 2280, and
    // below by one string.
    EXPECT_EQ (c->begin, 2280);
    EXPECT_EQ (lastHistoryName(), "Move Note");
    KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (c->getStringIndex(), 3);

    // Up and Down retype a selection of strum blocks only: 3 -> 2, 1 -> 0, 0 stays (Up); 3 stays (Down).
    viewer->getSelection().clear();
    std::vector<std::shared_ptr<KSRiffStrumBlock>> blocks;
    // The types work in pairs, 0 with 1 and 2 with 3. Up gives the even type of a pair and Down
    // the odd one, so a repeated press changes nothing.
    for (int type : { 3, 1, 0 })
    {
        auto s = riffer->makeStrumBlock (*riffer, type, 30, 100, 0, 0, 0, 3840 + 960 * (int) blocks.size());
        s->setEnd (s->begin + 480);
        riffer->getRiff().addStrumBlock (s);
        viewer->getSelection().addStrumBlock (s);
        blocks.push_back (s);
    }
    EXPECT_TRUE (KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (blocks[0]->strumType, 2);
    EXPECT_EQ (blocks[1]->strumType, 0);
    EXPECT_EQ (blocks[2]->strumType, 0);
    EXPECT_EQ (lastHistoryName(), "Change Strum Type");
    viewer->getSelection().clear();
    viewer->getSelection().addStrumBlock (blocks[0]);
    KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::downKey));
    KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (blocks[0]->strumType, 3);
    // Without a strum-only selection the plain arrows are not the map's.
    viewer->getSelection().clear();
    // A false return tells the window that the key was not used, so something else may handle it.
    // The same goes for the loop key with an empty selection.
    EXPECT_FALSE (KSGuiHarness::pressKey (m, juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (KSGuiHarness::pressKey (m, juce::KeyPress ('p')));
}

// One note is cut, joined again and erased, so each tool works on what the one before left.
TEST_F (RiffViewFixture, SplitGlueAndEraseTools)
{
    openViewer();
    auto n = addTone (2, 3, 480, 1440);
    viewer->setEditTool (NoteEditToolManager::split);
    KSGuiHarness::mouseMove (map(), at (960, 2, 0.0f));
    KSGuiHarness::mouseDown (map(), at (960, 2, 0.0f));
    KSGuiHarness::mouseUp (map(), at (960, 2, 0.0f));
    // Refers to the riff's own vector, so its size and entries follow each edit below.
    auto& track = riffer->getRiff().getTrack (55).notes;
    ASSERT_EQ (track.size(), 2u);
    // The original note keeps the front part, and a new one takes the rest up to 1440.
    EXPECT_EQ (n->end, 960);
    EXPECT_EQ (lastHistoryName(), "Split Notes");

    viewer->getSelection().clear();
    // Glue works on the selection, so both halves are selected first. The press then needs only to
    // land on one of them.
    viewer->getSelection().addNotes ({ track[0], track[1] });
    viewer->setEditTool (NoteEditToolManager::glue);
    KSGuiHarness::mouseMove (map(), at (600, 2));
    KSGuiHarness::mouseDown (map(), at (600, 2));
    KSGuiHarness::mouseUp (map(), at (600, 2));
    ASSERT_EQ (track.size(), 1u);
    EXPECT_EQ (track[0]->end, 1440);
    EXPECT_EQ (lastHistoryName(), "Glue Notes");

    viewer->setEditTool (NoteEditToolManager::erase);
    // Tick 1200 belonged to the second half, so hitting a note here also shows that the glued note
    // covers it.
    KSGuiHarness::mouseMove (map(), at (1200, 2));
    KSGuiHarness::mouseDown (map(), at (1200, 2));
    KSGuiHarness::mouseUp (map(), at (1200, 2));
    EXPECT_TRUE (track.empty());
    EXPECT_EQ (lastHistoryName(), "Delete Selected Notes");
    riffer->getEditManager()->undo();
    EXPECT_EQ (track.size(), 1u);
}

//==============================================================================
// The strum tool and presses on strum blocks

TEST_F (RiffViewFixture, StrumToolAddsSizesAndEditsStrumBlocks)
{
    openViewer();
    viewer->setEditTool (NoteEditToolManager::strum);
    const auto& blocks = riffer->getRiff().getStrumBlocks();
    const auto press = at (1000, 3);
    KSGuiHarness::mouseMove (map(), press);
    KSGuiHarness::mouseDown (map(), press);
    // Exactly the row height up: the type stays.
    KSGuiHarness::mouseDrag (map(), at (1500, 3).translated (0.0f, -12.0f));
    KSGuiHarness::mouseUp (map(), at (1500, 3).translated (0.0f, -12.0f));
    ASSERT_EQ (blocks.size(), 1u);
    // A copy of the shared pointer, not a reference into the vector, so the block can still be
    // used after it is erased below.
    auto block = blocks.front();
    // The press at 1000 snaps back to 960, and the drag to 1500 goes up to the next grid line,
    // 1560.
    EXPECT_EQ (block->begin, 960);
    EXPECT_EQ (block->end, 1560);
    EXPECT_EQ (block->strumType, 0);
    EXPECT_EQ (block->strumTime, 15);
    EXPECT_EQ (lastHistoryName(), "Add Strum Block");

    // An occupied cell gets nothing; 13 px down on a new block gives an up-strum.
    KSGuiHarness::mouseMove (map(), at (1100, 2));
    KSGuiHarness::mouseDown (map(), at (1100, 2));
    KSGuiHarness::mouseUp (map(), at (1100, 2));
    EXPECT_EQ (blocks.size(), 1u);
    KSGuiHarness::mouseMove (map(), at (3000, 3));
    KSGuiHarness::mouseDown (map(), at (3000, 3));
    KSGuiHarness::mouseDrag (map(), at (3400, 3).translated (0.0f, 13.0f));
    KSGuiHarness::mouseUp (map(), at (3400, 3).translated (0.0f, 13.0f));
    ASSERT_EQ (blocks.size(), 2u);
    EXPECT_EQ (blocks.back()->strumType, 1);

    // The press at the riff's last pixel places the block inside the riff.
    const float lastX = (float) riffer->getLengthInTicks() * viewer->pxPerTick + 9.0f;
    // Scrolls to the far end so that the pointer is inside the viewport. The range is put back
    // afterwards, because the presses below are near the start.
    viewer->getThumbnailScrollBar().setCurrentRange (map().getWidth() - 1155.0, 1155.0, juce::sendNotificationSync);
    const juce::Point<float> end (lastX, press.y);
    KSGuiHarness::mouseMove (map(), end);
    KSGuiHarness::mouseDown (map(), end);
    KSGuiHarness::mouseUp (map(), end);
    ASSERT_EQ (blocks.size(), 3u);
    EXPECT_LT (blocks.back()->begin, riffer->getLengthInTicks());
    viewer->getThumbnailScrollBar().setCurrentRange (0.0, 1155.0, juce::sendNotificationSync);

    // Select tool: the end edge of the selected block, then a mute and an erase press.
    viewer->setEditTool (NoteEditToolManager::select);
    viewer->getSelection().clear();
    viewer->getSelection().addStrumBlock (block);
    // The end is at 1560, or 192 px, and 2 px less lies inside the block's end zone.
    const float endX = (float) block->end * viewer->pxPerTick + 10.0f - 2.0f;
    const juce::Point<float> grab (endX, press.y);
    KSGuiHarness::mouseMove (map(), grab);
    EXPECT_EQ (viewer->getToolManager().getMode(), 6);
    KSGuiHarness::mouseDown (map(), grab);
    KSGuiHarness::mouseDrag (map(), { (float) 1900 * viewer->pxPerTick + 10.0f, press.y });
    KSGuiHarness::mouseUp (map(), { (float) 1900 * viewer->pxPerTick + 10.0f, press.y });
    EXPECT_EQ (block->end, 1920);
    EXPECT_EQ (lastHistoryName(), "Change Strum' End");

    viewer->setEditTool (NoteEditToolManager::mute);
    KSGuiHarness::mouseMove (map(), at (1300, 3));
    KSGuiHarness::mouseDown (map(), at (1300, 3));
    KSGuiHarness::mouseUp (map(), at (1300, 3));
    EXPECT_TRUE (block->muted);
    EXPECT_EQ (lastHistoryName(), "Mute Strum");

    viewer->setEditTool (NoteEditToolManager::erase);
    KSGuiHarness::mouseMove (map(), at (1400, 3));
    KSGuiHarness::mouseDown (map(), at (1400, 3));
    KSGuiHarness::mouseUp (map(), at (1400, 3));
    // Three blocks were drawn and one has been erased.
    EXPECT_EQ (blocks.size(), 2u);
    EXPECT_EQ (lastHistoryName(), "Delete Selected Strum");
}

TEST_F (RiffViewFixture, MiddleButtonPansAndStopsFollowingWhilePlaying)
{
    openViewer();
    auto& m = map();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds the event by hand with the middle button in its modifiers. Both positions are
    // relative to the map, and the distance panned comes from the difference between them.
    const auto event = [&] (juce::Point<float> p, juce::Point<float> down) {
        return juce::MouseEvent (source, p, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &m, &m, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false);
    };
    isPlaying = true;
    follow = true;
    const juce::Point<float> down (600.0f, 50.0f);
    m.mouseDown (event (down, down));
    m.mouseDrag (event ({ 300.0f, 50.0f }, down));
    // 300 px to the left of the press moves the map by the same 300 px.
    EXPECT_EQ (m.getX(), -300);
    EXPECT_FALSE (follow);
    m.mouseDrag (event ({ 900.0f, 50.0f }, down));
    EXPECT_EQ (m.getX(), 0); // never before the start
    m.mouseUp (event ({ 900.0f, 50.0f }, down).withNewPosition (juce::Point<float> (900.0f, 50.0f)));
    // Panning changes the view and not the riff, so there is nothing to undo.
    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), 0);
    EXPECT_FALSE (m.middleDown);
}

// A strum sounds the strings strictly between lowerBound and upperBound. Dragging a handle moves
// one of these limits a whole string at a time.
TEST_F (RiffViewFixture, ModifyStrumMovesTheGrabbedHandleByWholeStrings)
{
    openViewer();
    auto block = riffer->makeStrumBlock (*riffer, 0, 30, 100, 0, 0, 0, 960);
    KSChord e;
    const int frets[6] { 0, 2, 2, 1, 0, 0 };
    std::copy (frets, frets + 6, e.frets);
    block->setChord (e);
    block->setUpperBound (4);
    block->rebuildNotes();
    block->setEnd (1920);
    riffer->getRiff().addStrumBlock (block);
    riffer->getRiff().rebuildAllStrings ({ 0, 3840 });
    // An upper bound of 4 is exclusive, so the last sounding string is 3. The handle is looked for
    // on that row below.
    ASSERT_EQ (block->getLastStringIndex(), 3);
    const int before = block->getNumNotes();

    // The first handle sits on the top of the last sounding string's row.
    const auto row = map().getRowBounds (53 + 3);
    const juce::Point<float> grab (1300.0f * viewer->pxPerTick + 10.0f, (float) row.getStart() + 1.0f);
    KSGuiHarness::mouseMove (map(), grab);
    ASSERT_EQ (viewer->getToolManager().getMode(), 10);
    KSGuiHarness::mouseDown (map(), grab);
    KSGuiHarness::mouseDrag (map(), grab.translated (0.0f, -10.0f));
    // 20 px in all is one string, so the bound goes from 4 to 5 and string 4 sounds as well.
    KSGuiHarness::mouseDrag (map(), grab.translated (0.0f, -20.0f));
    KSGuiHarness::mouseUp (map(), grab.translated (0.0f, -20.0f));
    EXPECT_EQ (block->upperBound, 5);
    EXPECT_EQ (block->getNumNotes(), before + 1);
    EXPECT_EQ (lastHistoryName(), "Modify Strum");
    riffer->getEditManager()->undo();
    EXPECT_EQ (block->upperBound, 4);
    EXPECT_EQ (block->getNumNotes(), before);

    // The second handle with one played string below the upper limit has no anchor: nothing changes.
    block->setUpperBound (1);
    block->rebuildNotes();
    riffer->getRiff().rebuildAllStrings ({ 0, 3840 });
    viewer->getSelection().clear();
    const int steps = riffer->getEditManager()->getNumTransactions();
    auto& tm = viewer->getToolManager();
    // The hover state is set by hand and the drag is started directly, so the refused case can be
    // reached without having to hit the second handle with the pointer.
    tm.hoverStrum = block;
    tm.firstStrumHandle = false;
    map().startStrumRangeDrag (block);
    EXPECT_FALSE (map().strumRangeDrag->drag.dragTo (*riffer->getEditManager(), riffer->getRiff(), -1));
    // No mouse release follows that would end this drag, so it is dropped here.
    map().strumRangeDrag.reset();
    EXPECT_EQ (block->lowerBound, -1);
    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), steps);
}

// The partial strum lies inside the chord block and has a chord of its own. It takes over the
// surrounding chord, and its bounds are set so that the same strings go on sounding.
TEST_F (RiffViewFixture, UpdateStrumBlocksGivesAPartialStrumTheChordAroundIt)
{
    openViewer();
    KSChord full, part;
    const int fullFrets[6] { 3, 2, 0, 0, 0, 3 }; // G
    // -1 marks a string that is not played, so strings 2, 3 and 4 sound.
    const int partFrets[6] { -1, -1, 0, 0, 0, -1 }; // its middle three strings
    std::copy (fullFrets, fullFrets + 6, full.frets);
    std::copy (partFrets, partFrets + 6, part.frets);
    auto chordBlock = riffer->makeChordBlock (0, 7, 7, { 0, 1920 });
    chordBlock->chord = full;
    riffer->getRiff().addChordBlock (chordBlock);
    auto block = riffer->makeStrumBlock (*riffer, 0, 0, 100, 0, 0, 0, 480);
    block->setChord (part);
    block->rebuildNotes();
    block->setEnd (960);
    riffer->getRiff().addStrumBlock (block);
    viewer->getSelection().addStrumBlock (block);

    map().updateStrumBlocksFromChords();
    EXPECT_EQ (lastHistoryName(), "Update Strum Blocks");
    EXPECT_EQ (block->chord.frets[0], 3);
    // Bounds of 1 and 5 leave strings 2 to 4, as before, although the chord now has a fret for
    // each string.
    EXPECT_EQ (block->lowerBound, 1);
    EXPECT_EQ (block->upperBound, 5);
    riffer->getEditManager()->undo();
    EXPECT_EQ (block->chord.frets[0], -1);
}

// The view is 1155 px wide, so a pointer at 1150 is 5 px from its right edge, close enough to
// scroll on.
TEST_F (RiffViewFixture, ALassoAtTheViewsEdgeScrollsTheView)
{
    openViewer();
    const juce::Point<float> from (1000.0f, 30.0f), edge (1150.0f, 60.0f);
    KSGuiHarness::mouseMove (map(), from);
    KSGuiHarness::mouseDown (map(), from);
    KSGuiHarness::mouseDrag (map(), edge);
    KSGuiHarness::pumpMessages();
    EXPECT_LT (map().getX(), 0);
    // The map has moved left under a pointer that stands still, so the same place in the window is
    // now further right in the map by the scrolled distance.
    KSGuiHarness::mouseUp (map(), edge.translated ((float) -map().getX(), 0.0f));
}
