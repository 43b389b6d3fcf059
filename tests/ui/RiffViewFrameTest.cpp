// The riff view's frame overlay, lane divider, top-pane container and string
// labels, each on its own with stand-in areas; the views' small routines
// (pencil strokes, element outlines, strum-range targets) as tables.
#include "KSKitPictures.h"
#include "tests/ui/RiffViewHarness.h"
#include "ui/kit/KSImageControl.h"
#include "ui/riff/views/ControllerMap.h"
#include "ui/riff/views/NoteShapeCache.h"
#include "ui/riff/views/StringMap.h"

#include <limits>

namespace
{
    // The areas a 1280 x 748 view with top pane, controller lane and right pane lays out.
    struct FrameRig
    {
        FrameRig()
        {
            KSGuiHarness::useUnitScale();
            ruler.setBounds (93, 270, 996, 40);
            map.setBounds (93, 310, 996, 210);
            chord.setBounds (93, 520, 996, 24);
            controller.setBounds (93, 550, 996, 160);
            RiffViewerFrame::Refs refs;
            refs.showRightPane = &right;
            refs.showTopPane = &top;
            refs.showCC = &cc;
            refs.ccLaneHeight = &laneHeight;
            refs.rulerViewport = &ruler;
            refs.mapViewport = &map;
            refs.chordViewport = &chord;
            refs.controllerViewport = &controller;
            refs.markerX = &playhead;
            frame = std::make_unique<RiffViewerFrame> (refs);
            frame->setSize (1280, 748);
        }

        juce::Image paint()
        {
            juce::Image image (juce::Image::ARGB, frame->getWidth(), frame->getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            frame->paintEntireComponent (g, false);
            return image;
        }

        juce::ScopedJuceInitialiser_GUI gui;
        juce::Component ruler, map, chord, controller;
        bool right = true, top = true, cc = true;
        int laneHeight = 160, playhead = -1;
        std::unique_ptr<RiffViewerFrame> frame;
    };

    bool isBlack (juce::Colour c) { return c == juce::Colour (0xff000000); }

    // Whether a component takes clicks itself, and whether its children may.
    std::pair<bool, bool> clicks (const juce::Component& c)
    {
        bool self = false, children = false;
        c.getInterceptsMouseClicks (self, children);
        return { self, children };
    }

    struct Pictures : RiffViewFixture
    {
        using RiffViewFixture::keepPicture;
    };
}

// The example's rectangles, probed on their outlines, and nothing past them.
TEST (RiffViewerFrame, DrawsThePanesFrames)
{
    FrameRig rig;
    EXPECT_EQ (clicks (*rig.frame), std::pair (false, false)) << "clicks go through";
    const auto image = rig.paint();
    const struct
    {
        int x, y;
        bool black;
        const char* what;
    } probes[] = {
        { 1, 300, true, "main frame, left" },         { 1117, 300, true, "main frame, right" },
        { 600, 1, true, "main frame, top" },          { 600, 546, true, "main frame, bottom / lane frame, top" },
        { 600, 709, true, "lane frame, bottom" },     { 600, 713, false, "below the lane frame" },
        { 600, 295, true, "line under the ruler" },   { 93, 600, true, "left pane's edge" },
        { 1089, 600, true, "right line" },            { 93, 720, false, "lines end at 712" },
        { 1278, 300, true, "right pane's frame" },    { 1200, 300, false, "inside the right pane" },
        { 500, 267, true, "bar under the top pane" }, { 500, 262, false, "above the bar" },
        { 50, 543, true, "line left of the chord lane" }, { 50, 400, false, "left pane" },
    };
    for (const auto& p : probes)
        EXPECT_EQ (isBlack (image.getPixelAt (p.x, p.y)), p.black) << p.what << " at " << p.x << ", " << p.y;
    Pictures::keepPicture (image, "riff_frame_all_panes");
}

// Without the lane and the right pane the frame closes at the map's bottom;
// the marker shows only for a playhead at 0 or more, under the top pane.
TEST (RiffViewerFrame, FlagsAndPlayhead)
{
    FrameRig rig;
    rig.cc = false;
    rig.right = false;
    auto image = rig.paint();
    EXPECT_TRUE (isBlack (image.getPixelAt (1278, 300))) << "main frame to the full width";
    EXPECT_TRUE (isBlack (image.getPixelAt (1249, 400))) << "right line at W - 31";
    EXPECT_FALSE (isBlack (image.getPixelAt (1249, 600))) << "lines stop at the map's bottom";
    EXPECT_EQ (image.getPixelAt (505, 318).getAlpha(), 0) << "no playhead";
    Pictures::keepPicture (image, "riff_frame_map_only");

    rig.playhead = 500;
    image = rig.paint();
    EXPECT_EQ (image.getPixelAt (502, 316), juce::Colour (0xffec0038)) << "marker below the top pane";
    EXPECT_GT (image.getPixelAt (505, 450).getAlpha(), 0) << "line down to the map's bottom";
    EXPECT_EQ (image.getPixelAt (505, 560).getAlpha(), 0);
    rig.top = false;
    image = rig.paint();
    EXPECT_EQ (image.getPixelAt (502, 50), juce::Colour (0xffec0038)) << "marker at 47 without the top pane";
    rig.playhead = 0;
    image = rig.paint();
    EXPECT_EQ (image.getPixelAt (8, 50), juce::Colour (0xffec0038)) << "at the left edge";
    Pictures::keepPicture (image, "riff_frame_playhead");

    // Areas the view did not build are left out, not read.
    RiffViewerFrame::Refs none;
    RiffViewerFrame bare (none);
    bare.setSize (400, 300);
    KSGuiHarness::render (bare);
}

// The divider reports the rounded distance from the press, halves to even.
TEST (HorizontalResizer, ReportsRoundedDistances)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HorizontalResizer divider;
    divider.setSize (1000, 4);
    int downs = 0, reported = -99;
    divider.onMouseDown = [&] (const juce::MouseEvent&) { ++downs; };
    divider.onDrag = [&] (int d) { reported = d; };
    EXPECT_EQ (divider.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    const auto event = [&] (float y) {
        const juce::Point<float> down { 10.0f, 2.0f }, at { 10.0f, 2.0f + y };
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &divider,
                                 &divider, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false);
    };
    divider.mouseDown (event (0.0f));
    EXPECT_EQ (downs, 1);
    for (const auto& [dy, expected] : { std::pair { 7.6f, 8 }, { -0.4f, 0 }, { 2.5f, 2 }, { -7.6f, -8 }, { 3.5f, 4 } })
    {
        divider.mouseDrag (event (dy));
        EXPECT_EQ (reported, expected) << dy;
    }
}

// The top pane shows the picture's middle up to 2560 wide, the whole picture
// centred on dark grey beyond; the instrument view hangs 54 px above.
TEST (InstrumentBodyContainer, CentresThePicture)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    juce::Component body;
    body.setSize (1280, 316);
    InstrumentBodyContainer container (&body);
    EXPECT_EQ (container.getWidth(), 1280);
    EXPECT_EQ (container.getHeight(), 262);
    EXPECT_TRUE (container.isOpaque());
    const auto picture = KSImageCache::getFromMemory (KSKitPictures::riff_top_pane_png, KSKitPictures::riff_top_pane_pngSize);
    ASSERT_EQ (picture.getWidth(), 5120);
    ASSERT_GE (picture.getHeight(), 524) << "the 262 rows shown, at twice the size";
    const auto half = KSImageCache::halfSize (picture);
    for (const int width : { 1280, 2560, 3000 })
    {
        container.setSize (width, 262);
        const auto image = KSGuiHarness::render (container);
        const int from = width <= 2560 ? -(2560 - width) / 2 : (width - 2560) / 2;
        for (const int x : { 0, 100, width / 2, width - 1 })
            for (const int y : { 0, 130, 261 })
            {
                const int px = x - from;
                const auto expected = px >= 0 && px < 2560 ? half.getPixelAt (px, y) : juce::Colour (0xff1e1e1e);
                EXPECT_EQ (image.getPixelAt (x, y), expected) << width << ": " << x << ", " << y;
            }
        EXPECT_EQ (body.getPosition(), juce::Point<int> (width > 1280 ? (width - 1280) / 2 : 0, -54)) << width;
        Pictures::keepPicture (image, "riff_top_pane_" + juce::String (width));
    }
}

// String labels: the open note's name, a round dot in the string's colour
// 15 px from the right, a click on it names its string.
TEST (StringDot, LabelsAndDot)
{
    EXPECT_EQ (StringDot::labelFor (40), "E1");
    EXPECT_EQ (StringDot::labelFor (59), "B2");
    EXPECT_EQ (StringDot::labelFor (64), "E3");
    EXPECT_EQ (StringDot::labelFor (61), "C#3");

    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    KEGRiffer riffer (engine);
    static const std::array<int32_t, 6> open { 40, 45, 50, 55, 59, 64 };
    riffer.setOpenStringNotes (open.data());
    int clicked = -1;
    StringDot dot (&riffer, 4, [&] (int s) { clicked = s; });
    dot.setSize (40, 12);
    ASSERT_EQ (dot.getNumChildComponents(), 1);
    auto& button = *dot.getChildComponent (0);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (25, 3, 5, 5));
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (clicks (dot), std::pair (false, true));
    const auto image = KSGuiHarness::render (button);
    EXPECT_EQ (image.getPixelAt (2, 2), RiffColours::stringColour (4)) << "the string's colour at the centre";
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0xff) << "round, not square";
    button.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &button, &button, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                        false));
    EXPECT_EQ (clicked, 4);

    StringDotsComponent dots (&riffer, [] (int) {});
    EXPECT_EQ (clicks (dots), std::pair (false, true));
    EXPECT_TRUE (dots.isOpaque());
    riffer.getRiff().clear();
}

//==============================================================================
// The pencil's stroke in a controller lane: going back over drawn columns
// removes the points strictly between and keeps both ends; with snap on a
// point lands on the grid step at or before its tick.
TEST (ControllerStroke, RedrawnColumnsAndSnappedTicks)
{
    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    KEGRiffer riffer (engine);
    riffer.setMeasureCount (16);
    riffer.setQuantize (4);
    ASSERT_EQ (riffer.getGridTicks(), 120);
    ControllerMap::LaneCache stroke (&riffer);
    stroke.toTickValue = [] (juce::Point<float> p) { return ControllerMap::LaneCache::TickValue { (int) p.x, p.y }; };

    const struct
    {
        int x, previousX;
        std::vector<float> xs; // the stroke afterwards; the point at x has y 9
    } redraws[] = {
        { 20, 10, { 5, 10, 20, 25 } },     { 10, 20, { 5, 10, 20, 25 } },         { 17, 11, { 5, 10, 17, 20, 25 } },
        { 12, 12, { 5, 10, 12, 15, 20, 25 } }, { 30, 25, { 5, 10, 12, 15, 20, 25, 30 } },
    };
    for (const auto& c : redraws)
    {
        stroke.strokePixels = { { 5, 0 }, { 10, 0 }, { 12, 0 }, { 15, 0 }, { 20, 0 }, { 25, 0 } };
        stroke.addStrokePoint ({ c.x, 9 }, { c.previousX, 0 });
        std::vector<float> xs;
        for (const auto& p : stroke.strokePixels)
        {
            xs.push_back (p.x);
            EXPECT_EQ (p.y, p.x == (float) c.x ? 9.0f : 0.0f) << c.x << " from " << c.previousX << " at " << p.x;
        }
        EXPECT_EQ (xs, c.xs) << c.x << " from " << c.previousX;
    }

    stroke.clear();
    stroke.snapToGrid = true;
    const struct
    {
        int tick;
        float value;
        std::vector<ControllerMap::LaneCache::TickValue> ticks;
    } snaps[] = {
        { 359, 5.0f, { { 240, 5.0f } } },
        { -1, 6.0f, { { 0, 6.0f }, { 240, 5.0f } } },
        { 250, 7.0f, { { 0, 6.0f }, { 240, 7.0f } } }, // the same step again: its value is replaced
        { 480, 8.0f, { { 0, 6.0f }, { 240, 7.0f }, { 480, 8.0f } } },
    };
    for (const auto& c : snaps)
    {
        stroke.addStrokePoint ({ c.tick, (int) c.value }, {});
        EXPECT_EQ (stroke.strokeTicks, c.ticks) << c.tick;
    }
    riffer.getRiff().clear();
}

namespace
{
    std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;
        for (juce::Path::Iterator i (path); i.next();)
            if (i.elementType == juce::Path::Iterator::startNewSubPath || i.elementType == juce::Path::Iterator::lineTo)
                points.push_back ({ i.x1, i.y1 });
        return points;
    }

    float distanceToClosedOutline (juce::Point<float> p, const std::vector<juce::Point<float>>& outline)
    {
        float best = std::numeric_limits<float>::max();
        for (size_t i = 0; i < outline.size(); ++i)
        {
            const juce::Line<float> edge (outline[i], outline[(i + 1) % outline.size()]);
            juce::Point<float> nearest;
            best = std::min (best, edge.getDistanceFromPoint (p, nearest));
        }
        return best;
    }

    float signedArea (const std::vector<juce::Point<float>>& outline)
    {
        float twice = 0.0f;
        for (size_t i = 0; i < outline.size(); ++i)
        {
            const auto a = outline[i], b = outline[(i + 1) % outline.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        return twice / 2.0f;
    }
}

// The 1 px inset outline of a linked element, for every pair of corner
// styles, is the closed outline that the templates of radius 7 make: a
// reference built here with the framework's arcs, point sequence by point
// sequence, compared as outlines (same shape, same turning direction).
TEST (ElementOutline, EveryStylePairFollowsTheTemplates)
{
    using P = juce::Point<float>;
    const float pi = juce::MathConstants<float>::pi;
    const auto templ = [] (P centre, P from, float fromAngle, float toAngle) {
        juce::Path t;
        t.startNewSubPath (from);
        t.addCentredArc (centre.x, centre.y, 7.0f, 7.0f, 0.0f, fromAngle, toAngle, false);
        return pointsOf (t);
    };
    const std::vector<P> T[4] { templ ({ 7, 7 }, { 7, 0 }, 2.0f * pi, 1.5f * pi), templ ({ 7, 0 }, { 0, 0 }, 1.5f * pi, pi),
                                templ ({ 7, 7 }, { 14, 7 }, 0.5f * pi, 0.0f), templ ({ 0, 0 }, { 0, 7 }, pi, 0.5f * pi) };

    const float x = 3.0f, y = 2.0f, w = 60.0f, h = 20.0f;
    const float L = x + 1, R = x + w - 1, Tp = y + 1, B = y + h - 1;
    struct Step
    {
        int templ; // -1: a plain point
        P at;
    };
    const struct
    {
        int left, right;
        std::vector<Step> steps;
    } pairs[] = {
        { 4, 2, { { -1, { L, Tp } }, { -1, { L, B } }, { -1, { R, B } }, { -1, { R, y + h - 8 } }, { 2, { x + w - 15, Tp } } } },
        { 4, 3, { { -1, { L, Tp } }, { -1, { L, B } }, { -1, { x + w - 8, B } }, { 3, { x + w - 8, y + h - 8 } }, { -1, { R, Tp } } } },
        { 0, 4, { { -1, { x + 8, Tp } }, { 0, { L, Tp } }, { -1, { L, B } }, { -1, { R, B } }, { -1, { R, Tp } } } },
        { 1, 4, { { -1, { L, Tp } }, { -1, { L, y + h - 8 } }, { 1, { L, y + h - 8 } }, { -1, { R, B } }, { -1, { R, Tp } } } },
        { 0, 2, { { -1, { L, B } }, { -1, { R, B } }, { -1, { R, y + 8 } }, { 2, { x + w - 15, Tp } }, { -1, { x + 8, Tp } }, { 0, { L, Tp } } } },
        { 0, 3, { { -1, { L, B } }, { -1, { x + w - 8, B } }, { 3, { x + w - 8, y + h - 8 } }, { -1, { R, Tp } }, { -1, { x + 8, Tp } }, { 0, { L, Tp } } } },
        { 1, 2, { { -1, { L, Tp } }, { -1, { L, y + h - 8 } }, { 1, { L, y + h - 8 } }, { -1, { R, B } }, { -1, { R, y + 8 } }, { 2, { x + w - 15, Tp } }, { -1, { L, Tp } } } },
        { 1, 3, { { -1, { L, Tp } }, { -1, { L, y + h - 8 } }, { 1, { L, y + h - 8 } }, { -1, { x + w - 8, B } }, { 3, { x + w - 8, y + h - 8 } }, { -1, { R, Tp } }, { -1, { L, Tp } } } },
    };
    NoteShapeCache shapes;
    juce::Image canvas (juce::Image::ARGB, 80, 30, true, juce::SoftwareImageType());
    juce::Graphics g (canvas);
    for (const auto& c : pairs)
    {
        std::vector<P> expected;
        for (const auto& s : c.steps)
            if (s.templ < 0)
                expected.push_back (s.at);
            else
                for (const auto& p : T[s.templ])
                    expected.push_back (p + s.at);
        shapes.scratch.clear();
        shapes.fillBorderRing (g, x, y, w, h, c.left, c.right);
        const auto drawn = pointsOf (shapes.scratch);
        ASSERT_GE (drawn.size(), 4u) << c.left << ", " << c.right;
        float worst = 0.0f;
        for (const auto& p : drawn)
            worst = std::max (worst, distanceToClosedOutline (p, expected));
        for (const auto& p : expected)
            worst = std::max (worst, distanceToClosedOutline (p, drawn));
        EXPECT_LT (worst, 0.1f) << c.left << ", " << c.right;
        EXPECT_NEAR (signedArea (drawn), signedArea (expected), 0.5f) << c.left << ", " << c.right;
    }

    // The worked example: left 4, right 3 on (0, 0, 40, 20).
    shapes.scratch.clear();
    shapes.fillBorderRing (g, 0, 0, 40, 20, 4, 3);
    const auto drawn = pointsOf (shapes.scratch);
    ASSERT_GE (drawn.size(), 5u);
    EXPECT_EQ (drawn.front(), P (1, 1));
    EXPECT_EQ (drawn[1], P (1, 19));
    EXPECT_EQ (drawn[2], P (32, 19));
    EXPECT_LT (drawn[drawn.size() - 2].getDistanceFrom ({ 39, 12 }), 0.01f) << "the bottom-right corner ends at (39, 12)";
    EXPECT_EQ (drawn.back(), P (39, 1));
}

// The string a strum block's range handle goes to for a vertical drag:
// each played string's row is passed once the pointer is half a row
// spacing (truncated) beyond the current one; the upper handle goes one
// string past the last row, the lower one below the first.
TEST_F (RiffViewFixture, StrumRangeHandleTargets)
{
    openViewer();
    const auto centre = [this] (int string) {
        const auto r = map().getRowBounds (53 + string);
        return r.getStart() + r.getLength() / 2;
    };
    const int d = centre (0) - centre (1); // string 1's row lies d px above string 0's
    ASSERT_GT (d, 0);
    ASSERT_EQ (centre (1) - centre (2), d);
    const int half = d / 2;
    const struct
    {
        bool upperHandle;
        int startString, dy, expected;
    } cases[] = {
        { true, 0, 0, 1 },                 { false, 0, 0, -1 },
        { true, 0, -(half - 1), 1 },       { false, 0, -(half - 1), -1 },
        { true, 0, -half, 2 },             { false, 0, -half, 0 },
        { true, 0, -(d + half), 3 },       { false, 0, -(d + half), 1 },
        { true, 0, -(2 * d + 5), 3 },      { false, 0, -(2 * d + 5), 1 },
        { true, 0, 5, 1 },                 { false, 0, 5, -1 },
        { true, 2, half, 2 },              { false, 2, half, 0 },
        { true, 2, d + half, 1 },          { false, 2, d + half, -1 },
        { true, 2, -5, 3 },                { false, 2, -(half - 1), 1 },
    };
    for (const auto& c : cases)
    {
        auto drag = std::make_unique<RiffMapBase::StrumRangeDrag>();
        drag->firstHandle = c.upperHandle;
        drag->startString = c.startString;
        drag->played = { 0, 1, 2 };
        map().strumRangeDrag = std::move (drag);
        EXPECT_EQ (map().strumRangeTarget (c.dy), c.expected)
            << (c.upperHandle ? "upper" : "lower") << " handle from string " << c.startString << ", dy " << c.dy;
    }
    map().strumRangeDrag.reset();
}
