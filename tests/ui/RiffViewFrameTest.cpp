// The riff view's frame overlay, lane divider, top-pane container and string
// labels and the piano roll's keys, each on its own with stand-in areas; the
// views' small routines (pencil strokes, element outlines, strum-range
// targets, the tone walk) as tables.
#include "KSKitPictures.h"
#include "tests/ui/RiffViewHarness.h"
#include "ui/kit/KSImageControl.h"
#include "ui/riff/views/ControllerMap.h"
#include "ui/riff/views/NoteShapeCache.h"
#include "ui/riff/views/PianoRollMap.h"
#include "ui/riff/views/RiffEditorImages.h"
#include "ui/riff/views/RiffViewerShells.h"
#include "ui/riff/views/StringMap.h"

#include <cmath>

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

// The row buttons' boxes and icons, at every row height and in a clip that
// cuts through them, give the pixels of stroking the box and drawing the
// icon at half size there.
TEST (AuxComponent, BoxesAndIconsAreDrawnAsStrokeAndHalfSizeIcon)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    for (const float scale : { 1.0f, 0.714f, 1.43f, 1.1f })
        for (const int clipRight : { 74, 60 })
        {
            AuxComponent aux (&scale);
            const auto picture = [&] (bool reference) {
                juce::Image image (juce::Image::ARGB, aux.getWidth(), aux.getHeight(), true, juce::SoftwareImageType());
                juce::Graphics g (image);
                g.reduceClipRegion (0, 3, clipRight, aux.getHeight() - 3);
                if (! reference)
                {
                    aux.paintEntireComponent (g, false);
                    return image;
                }
                for (int i = 0; i < 2; ++i)
                {
                    const auto row = aux.getRows()[i];
                    const int e = row.getLength() > 20 ? (row.getLength() - 20) / 2 : 0;
                    const int x = aux.getWidth() - 30, y = row.getStart() + e;
                    g.setColour (juce::Colour (0xff5a5a5a));
                    g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, 19.0f, 19.0f, 1.5f, 1.0f);
                    const auto icon = RiffEditorImages::getInstance().getSlot (i == 0 ? 46 : 44);
                    g.drawImage (icon, x, y, icon.getWidth() / 2, icon.getHeight() / 2, 0, 0, icon.getWidth(),
                                 icon.getHeight());
                }
                return image;
            };
            const auto expected = picture (true), drawn = picture (false);
            int differing = 0, drawnPixels = 0;
            for (int y = 0; y < expected.getHeight(); ++y)
                for (int x = 0; x < expected.getWidth(); ++x)
                {
                    differing += expected.getPixelAt (x, y) != drawn.getPixelAt (x, y);
                    drawnPixels += expected.getPixelAt (x, y).getAlpha() != 0;
                }
            EXPECT_GT (drawnPixels, 100) << scale;
            EXPECT_EQ (differing, 0) << "row scale " << scale << ", clip to " << clipRight;
        }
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

// A body whose picture the top pane draws for it: the pane shows the body's
// picture where the body is, over the background, and the body draws it
// again once the pane is gone.
TEST (InstrumentBodyContainer, DrawsTheBodysPictureWithTheBackground)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    struct Body : juce::Component, KSPictureDrawnBehind
    {
        juce::Image picture = KSImageCache::getFromMemory (KSKitPictures::instrument_overlay_png,
                                                           KSKitPictures::instrument_overlay_pngSize);
        bool behind = false;
        juce::Image getPictureDrawnBehind() const override { return picture; }
        void setPictureDrawnBehind (bool b) override { behind = b; }
        void paint (juce::Graphics& g) override
        {
            if (! behind)
                drawImageHalfSize (g, 0, 0, picture);
        }
    } body;
    body.setSize (body.picture.getWidth() / 2, 455);
    const auto background =
        KSImageCache::getFromMemory (KSKitPictures::riff_top_pane_png, KSKitPictures::riff_top_pane_pngSize);
    {
        InstrumentBodyContainer container (&body);
        EXPECT_TRUE (body.behind);
        for (const int width : { 1280, 3000 })
        {
            container.setSize (width, 262);
            juce::Image expected (juce::Image::ARGB, width, 262, true, juce::SoftwareImageType());
            {
                juce::Graphics g (expected);
                g.fillAll (juce::Colour (0xff1e1e1e));
                drawImageHalfSize (g, width <= 2560 ? -(2560 - width) / 2 : (width - 2560) / 2, 0, background);
                drawImageHalfSize (g, body.getX(), body.getY(), body.picture);
            }
            const auto image = KSGuiHarness::render (container);
            int differing = 0;
            for (int y = 0; y < 262; ++y)
                for (int x = 0; x < width; ++x)
                    differing += image.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << width;
        }
        // A hidden body's picture is not shown.
        body.setVisible (false);
        container.setSize (1280, 262);
        juce::Image backgroundOnly (juce::Image::ARGB, 1280, 262, true, juce::SoftwareImageType());
        {
            juce::Graphics g (backgroundOnly);
            drawImageHalfSize (g, -640, 0, background);
        }
        const auto image = KSGuiHarness::render (container);
        int differing = 0;
        for (int y = 0; y < 262; ++y)
            for (int x = 0; x < 1280; ++x)
                differing += image.getPixelAt (x, y) != backgroundOnly.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
    EXPECT_FALSE (body.behind);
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
// The piano roll's keys, alone on a riffer: the keyboard hands presses to the
// key under the mouse, which sounds louder towards its right end.
namespace
{
    struct PianoKeysRig
    {
        PianoKeysRig()
        {
            KSGuiHarness::useUnitScale();
            riffer.setOpenStringNotes (standard.data());
        }

        juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods = {})
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                     mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &keyboard, &keyboard, now, p, now, 1, false);
        }
        // A point of the keyboard x pixels into a key, halfway down it.
        juce::Point<float> on (int note, float x) const
        {
            const auto* k = keyboard.getKey (note);
            return { x, (float) k->getY() + (float) k->getHeight() / 2.0f };
        }

        juce::ScopedJuceInitialiser_GUI gui;
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KEGRiffer riffer { engine };
        float scale = 1.0f;
        std::array<int32_t, 6> standard { 40, 45, 50, 55, 59, 64 };
        std::vector<std::string> heard;
        PianoKeyboard keyboard { &riffer, &scale,
                                 [this] (int note, int velocity, bool on) {
                                     heard.push_back ((on ? "on " : "off ") + std::to_string (note) + " " + std::to_string (velocity));
                                 },
                                 [this] (int row) { heard.push_back ("ctrl " + std::to_string (row)); } };
    };
} // namespace

TEST (PianoKeys, PressDragAndRelease)
{
    PianoKeysRig rig;
    auto& kb = rig.keyboard;
    const int gapY = kb.getKey (65)->getBottom(); // one pixel between E and F, no black key over it
    ASSERT_EQ (kb.noteAt ({ 40, gapY }), -1);
    const float below = (float) kb.getHeight() + 10.0f;

    enum Action { down, ctrlDown, drag, up };
    const struct
    {
        const char* what;
        std::vector<std::pair<Action, juce::Point<float>>> steps;
        std::vector<std::string> heard;
    } cases[] {
        { "x 88 of a white key: 88 x 127 / 89 truncated", { { down, rig.on (64, 88.0f) }, { up, rig.on (64, 88.0f) } },
          { "on 64 125", "off 64 65" } },
        { "x 0 sounds at 1, never a note-off", { { down, rig.on (64, 0.0f) }, { up, rig.on (64, 0.0f) } }, { "on 64 1", "off 64 65" } },
        { "x is rounded before it is scaled", { { down, rig.on (64, 44.6f) }, { up, rig.on (64, 44.6f) } }, { "on 64 64", "off 64 65" } },
        { "a black key is 52 wide", { { down, rig.on (61, 51.0f) }, { up, rig.on (61, 51.0f) } }, { "on 61 124", "off 61 65" } },
        { "a drag inside the key changes nothing, onto the next key moves the note",
          { { down, rig.on (64, 20.0f) }, { drag, rig.on (64, 70.0f) }, { drag, rig.on (65, 60.0f) }, { up, rig.on (65, 60.0f) } },
          { "on 64 28", "off 64 65", "on 65 85", "off 65 65" } },
        { "below the lowest key the last key sounds on",
          { { down, rig.on (38, 30.0f) }, { drag, { 30.0f, below } }, { up, { 30.0f, below } } },
          { "on 38 42", "off 38 65" } },
        { "the gap between two keys keeps the last key, the next key takes over",
          { { down, rig.on (64, 10.0f) }, { drag, { 40.0f, (float) gapY } }, { drag, rig.on (65, 10.0f) }, { up, rig.on (65, 10.0f) } },
          { "on 64 14", "off 64 65", "on 65 14", "off 65 65" } },
        { "Ctrl-click names the row and sounds nothing; the release still ends the key",
          { { ctrlDown, rig.on (64, 60.0f) }, { up, rig.on (64, 60.0f) } },
          { "ctrl 26", "off 64 65" } },
        { "a press beside every key", { { down, { 40.0f, below } }, { up, { 40.0f, below } } }, {} },
    };
    for (const auto& c : cases)
    {
        rig.heard.clear();
        for (const auto& [action, p] : c.steps)
        {
            const auto e = rig.event (p, action == ctrlDown ? juce::ModifierKeys::ctrlModifier : juce::ModifierKeys());
            if (action == down || action == ctrlDown)
                kb.mouseDown (e);
            else if (action == drag)
                kb.mouseDrag (e);
            else
                kb.mouseUp (e);
            if (action == ctrlDown)
            {
                EXPECT_FALSE (kb.getKey (kb.getPressedNote())->isPressed()) << c.what;
            }
        }
        EXPECT_EQ (rig.heard, c.heard) << c.what;
        EXPECT_EQ (kb.getPressedNote(), -1) << c.what;
    }
}

// Pressed and resting colours, the white key's right-hand rounding, the
// open strings' circles (a later string over an earlier one on the same
// note) and the C labels.
TEST (PianoKeys, Drawing)
{
    EXPECT_EQ (PianoKeyboard::Key::cLabel (48), "C2");
    EXPECT_EQ (PianoKeyboard::Key::cLabel (60), "C3");
    EXPECT_EQ (PianoKeyboard::Key::cLabel (84), "C5");

    PianoKeysRig rig;
    auto& kb = rig.keyboard;
    auto& white = *kb.getKey (62);
    auto& black = *kb.getKey (63);
    const int h = white.getHeight();
    {
        const auto image = KSGuiHarness::render (white);
        EXPECT_EQ (image.getPixelAt (10, h / 2), juce::Colour (0xffd2d2d2));
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xffd2d2d2)) << "square on the left";
        EXPECT_EQ (image.getPixelAt (white.getWidth() - 1, 0), juce::Colour (0xff282828)) << "rounded on the right";
        EXPECT_EQ (KSGuiHarness::render (black).getPixelAt (5, black.getHeight() / 2), juce::Colour (0xff313131));
    }
    kb.mouseDown (rig.event (rig.on (62, 30.0f)));
    EXPECT_EQ (KSGuiHarness::render (white).getPixelAt (10, h / 2), juce::Colour (0xffffffff));
    kb.mouseDrag (rig.event (rig.on (63, 30.0f)));
    EXPECT_EQ (KSGuiHarness::render (white).getPixelAt (10, h / 2), juce::Colour (0xffd2d2d2));
    EXPECT_EQ (KSGuiHarness::render (black).getPixelAt (5, black.getHeight() / 2), juce::Colour (0xff000000));
    kb.mouseUp (rig.event (rig.on (63, 30.0f)));

    // A point inside the circle, clear of the string number.
    auto& e3 = *kb.getKey (64);
    const int d = std::min (e3.getHeight(), 16);
    const int cy = (e3.getHeight() > 16 ? (e3.getHeight() - 16) / 2 : 0) + d / 2;
    const juce::Point<int> probe { e3.getWidth() - d + 2, cy };
    const struct
    {
        std::array<int32_t, 6> tuning;
        juce::Colour expected;
    } tunings[] {
        { { 40, 45, 50, 55, 59, 64 }, RiffColours::stringColour (5) },
        { { 40, 45, 50, 55, 64, 64 }, RiffColours::stringColour (5) },
        { { 64, 45, 50, 64, 59, 65 }, RiffColours::stringColour (3) },
        { { 40, 45, 50, 55, 59, 63 }, juce::Colour (0xffd2d2d2) },
    };
    for (const auto& t : tunings)
    {
        rig.riffer.setOpenStringNotes (t.tuning.data());
        EXPECT_EQ (KSGuiHarness::render (e3).getPixelAt (probe.x, probe.y), t.expected) << t.tuning[3] << " " << t.tuning[4];
    }

    // The label sits in the key's last 22 pixels, in black.
    rig.riffer.setOpenStringNotes (rig.standard.data());
    auto& c3 = *kb.getKey (60);
    const auto image = KSGuiHarness::render (c3);
    int darkInLabel = 0, darkElsewhere = 0;
    for (int y = 0; y < c3.getHeight(); ++y)
        for (int x = 0; x < c3.getWidth() - 4; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.4f)
                ++(x >= c3.getWidth() - 22 ? darkInLabel : darkElsewhere);
    EXPECT_GT (darkInLabel, 10);
    EXPECT_EQ (darkElsewhere, 0);

    // What a musician sees: the keyboard with a held key and the open strings.
    const std::array<int32_t, 6> twoOnE3 { 40, 45, 50, 55, 64, 64 };
    rig.riffer.setOpenStringNotes (twoOnE3.data());
    kb.mouseDown (rig.event (rig.on (69, 60.0f)));
    Pictures::keepPicture (KSGuiHarness::render (kb), "riff_piano_keys");
    kb.mouseUp (rig.event (rig.on (69, 60.0f)));
    rig.riffer.setOpenStringNotes (rig.standard.data());
    rig.riffer.getRiff().clear();
}

// The string paths walk only notes that are not harmonics (articulation 2).
TEST (NextToneNoteGetter, SkipsHarmonics)
{
    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    KEGRiffer riffer (engine);
    const struct
    {
        std::vector<int> articulations, walked;
    } cases[] {
        { {}, {} }, { { 2, 2 }, {} }, { { 0, 1, 3 }, { 0, 1, 2 } }, { { 2, 0, 2, 2, 1, 2 }, { 1, 4 } }, { { 0, 2 }, { 0 } },
    };
    for (const auto& c : cases)
    {
        std::vector<RiffNotePtr> track;
        for (size_t i = 0; i < c.articulations.size(); ++i)
        {
            auto n = riffer.makeToneNoteOnString (riffer, 240 * (int) i, 100, 2, 3);
            n->articulation = c.articulations[i];
            track.push_back (n);
        }
        std::vector<int> walked;
        NextToneNoteGetter walk (track);
        while (auto n = walk.next())
            walked.push_back ((int) (std::find (track.begin(), track.end(), n) - track.begin()));
        EXPECT_EQ (walked, c.walked) << c.articulations.size();
    }
}

// A stroke's segment angles: the slope's arc tangent, +-pi/2 straight up or
// down, 0 for two points in one place.
TEST (ControllerStroke, SegmentAngles)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const struct
    {
        std::vector<juce::Point<float>> points;
        std::vector<float> angles;
    } cases[] {
        { {}, {} },
        { { { 5, 5 } }, {} },
        { { { 0, 0 }, { 10, 0 }, { 20, 10 }, { 30, 0 } }, { 0.0f, pi / 4, -pi / 4 } },
        { { { 0, 0 }, { 0, 10 }, { 0, 4 } }, { pi / 2, -pi / 2 } },
        { { { 3, 7 }, { 3, 7 }, { 6, 7 + 3 * std::sqrt (3.0f) } }, { 0.0f, pi / 3 } },
    };
    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    KEGRiffer riffer (engine);
    ControllerMap::LaneCache stroke (&riffer);
    for (const auto& c : cases)
    {
        stroke.strokePixels = c.points;
        const auto angles = stroke.segmentAngles();
        ASSERT_EQ (angles.size(), c.angles.size()) << c.points.size();
        for (size_t i = 0; i < angles.size(); ++i)
            EXPECT_NEAR (angles[i], c.angles[i], 1e-5f) << c.points.size() << " points, segment " << i;
    }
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

// Note shapes on whole pixels, at pixel scales 1 and 2: the outermost pixel
// ring is the border colour and the rest the body on a square corner; a
// rounded corner leaves the background at its tip, the border on its arc and
// the body inside; both corners share a narrow note's width; a row under 8 px
// rounds nothing; nothing is drawn outside the area; the colour set before
// does not show through.
TEST (NoteShape, SquareAndRoundedCornersOnWholePixels)
{
    const juce::Colour background (0xff102030), body (0xffc02040), border (0xff601020);
    const struct
    {
        int left, right, w, h;
    } cases[] = {
        { 4, 4, 30, 20 }, { 0, 4, 30, 20 }, { 1, 4, 30, 20 }, { 4, 2, 30, 20 }, { 4, 3, 30, 20 },
        { 0, 2, 30, 12 }, { 1, 3, 30, 12 }, { 0, 3, 14, 14 }, { 1, 2, 9, 12 }, { 0, 2, 30, 7 },
    };
    for (const float scale : { 1.0f, 2.0f })
        for (const auto& c : cases)
        {
            const juce::String what = juce::String (c.left) + "/" + juce::String (c.right) + " " + juce::String (c.w) + "x" + juce::String (c.h)
                                      + " at " + juce::String (scale);
            const int x0 = 5, y0 = 3, x1 = x0 + c.w, y1 = y0 + c.h;
            juce::Image canvas (juce::Image::ARGB, (int) (48 * scale), (int) (28 * scale), true, juce::SoftwareImageType());
            NoteShapeCache shapes;
            for (int pass = 0; pass < 2; ++pass) // the second time from the corner pictures kept
            {
                canvas.clear (canvas.getBounds(), background);
                juce::Graphics g (canvas);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setColour (juce::Colour (0x40ffffff)); // what the map leaves set: a translucent trail
                shapes.fillNote (g, { x0, y0, c.w, c.h }, c.left, c.right, body, border);
            }
            // The colour at the centre of a logical pixel.
            const auto at = [&] (int x, int y) {
                return canvas.getPixelAt ((int) (((float) x + 0.5f) * scale), (int) (((float) y + 0.5f) * scale));
            };
            const bool tall = c.h >= 8;
            const int cl = tall && c.left != 4 ? std::min (8, c.right != 4 ? c.w / 2 : c.w) : 0;
            const int cr = tall && c.right != 4 ? std::min (8, c.left != 4 ? c.w / 2 : c.w) : 0;
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 48; ++x)
                {
                    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                    const bool inLeftCorner = cl > 0 && x < x0 + cl && (c.left == 0 ? y < y0 + 8 : y >= y1 - 8);
                    const bool inRightCorner = cr > 0 && x >= x1 - cr && (c.right == 2 ? y < y0 + 8 : y >= y1 - 8);
                    if (! inside)
                        ASSERT_EQ (at (x, y), background) << what << " outside at " << x << ", " << y;
                    else if (! inLeftCorner && ! inRightCorner)
                    {
                        const bool edge = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
                        ASSERT_EQ (at (x, y), edge ? border : body) << what << " at " << x << ", " << y;
                    }
                }
            // Rounded corners: the tip shows the background, the arc the border, the inside the body.
            const auto checkCorner = [&] (int code, int cornerX, int cornerY, int dx, int dy) {
                EXPECT_EQ (at (cornerX, cornerY), background) << what << " tip of corner " << code;
                const auto arc = at (cornerX + 2 * dx, cornerY + 2 * dy);
                if (scale == 1.0f) // at scale 2 the sample sits off the pixel's centre, across the arc on one side
                {
                    EXPECT_LT (std::abs (arc.getRed() - border.getRed()), 24) << what << " arc of corner " << code;
                }
                EXPECT_EQ (at (cornerX + 5 * dx, cornerY + 5 * dy), body) << what << " inside corner " << code;
            };
            if (cl >= 6) // a narrow note's corner is the full corner cut at the middle
                checkCorner (c.left, x0, c.left == 0 ? y0 : y1 - 1, 1, c.left == 0 ? 1 : -1);
            if (cr >= 6)
                checkCorner (c.right, x1 - 1, c.right == 2 ? y0 : y1 - 1, -1, c.right == 2 ? 1 : -1);
            if (cl > 0 && cl < 6)
            {
                EXPECT_NE (at (x0, c.left == 0 ? y0 : y1 - 1), border) << what << " a narrow note still rounds its corners";
            }
        }
}

// A row strip gives what the framework gives for the same trails and note
// pictures drawn one by one over the map, at pixel scales 1 and 2: a trail
// under a picture, a picture with transparent corners over a trail, pictures
// cut by the row's ends, a trail past the row's end, and a picture drawn a
// second row later (the strip cleared between rows).
TEST (NoteRowStrip, LaysPicturesAndTrailsAsTheFrameworkDraws)
{
    NoteShapeCache shapes;
    const auto noLabel = [] (juce::Graphics&, const NoteShapeCache::Look&) {};
    const auto lookOf = [] (int w, int left, int right, juce::uint32 colour) {
        NoteShapeCache::Look look;
        look.width = w;
        look.height = 12;
        look.leftCode = left;
        look.rightCode = right;
        look.body = juce::Colour (colour);
        look.border = look.body.overlaidWith (juce::Colour (0x80000000));
        return look;
    };
    const juce::Colour trail (0x40ffffff);
    for (const int scale : { 1, 2 })
    {
        struct Item
        {
            bool isTrail;
            int x, w;
            NoteShapeCache::Look look;
        };
        const std::vector<Item> items {
            { true, 4, 30, {} },  { false, 10, 0, lookOf (20, 0, 2, 0xffc02040) }, { true, 28, 12, {} },
            { false, 30, 0, lookOf (16, 1, 3, 0xff4080c0) }, { false, -6, 0, lookOf (14, 4, 4, 0xff20a060) },
            { false, 112, 0, lookOf (14, 0, 4, 0xffa0a020) }, { true, 118, 20, {} },
        };
        const juce::Rectangle<int> row (0, 6, 120, 12);
        const auto background = [&] (juce::Image& image) {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            g.fillAll (juce::Colour (0xff282828));
            g.setColour (juce::Colour (0xff646464));
            for (int x = 0; x < 130; x += 7)
                g.fillRect (x, 0, 1, 30);
        };
        juce::Image expected (juce::Image::ARGB, 130 * scale, 30 * scale, true, juce::SoftwareImageType());
        background (expected);
        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            g.reduceClipRegion (row);
            for (const auto& item : items)
            {
                if (item.isTrail)
                {
                    g.setColour (trail);
                    g.fillRect (item.x, row.getY(), item.w, row.getHeight());
                }
                else
                {
                    g.setOpacity (1.0f);
                    g.drawImageTransformed (shapes.notePicture (item.look, scale, noLabel),
                                            juce::AffineTransform::scale (1.0f / (float) scale).translated ((float) item.x, (float) row.getY()));
                }
            }
        }
        juce::Image composed (juce::Image::ARGB, 130 * scale, 30 * scale, true, juce::SoftwareImageType());
        background (composed);
        {
            NoteRowStrip strip;
            juce::Graphics g (composed);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            // A row drawn first elsewhere leaves nothing behind in the strip.
            strip.begin (row.translated (0, 100), scale);
            strip.addPicture (shapes.notePicture (lookOf (40, 4, 4, 0xffffffff), scale, noLabel), 50, 106);
            strip.finish (g);
            strip.begin (row, scale);
            for (const auto& item : items)
            {
                if (item.isTrail)
                    strip.addTrail ({ item.x, item.x + item.w }, trail);
                else
                    strip.addPicture (shapes.notePicture (item.look, scale, noLabel), item.x, row.getY());
            }
            g.setColour (trail); // the strip is drawn whole, whatever colour is set
            strip.finish (g);
        }
        int worst = 0;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
            {
                const auto a = expected.getPixelAt (x, y), b = composed.getPixelAt (x, y);
                worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()) });
            }
        EXPECT_LE (worst, 2) << "scale " << scale; // the framework rounds each blend step its own way
    }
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
    const ElementShapes shapes;
    for (const auto& c : pairs)
    {
        std::vector<P> expected;
        for (const auto& s : c.steps)
            if (s.templ < 0)
                expected.push_back (s.at);
            else
                for (const auto& p : T[s.templ])
                    expected.push_back (p + s.at);
        juce::Path outline;
        buildElementOutline (shapes, c.left, c.right, outline, x, y, w, h);
        const auto drawn = pointsOf (outline);
        ASSERT_GE (drawn.size(), 4u) << c.left << ", " << c.right;
        float worst = 0.0f;
        for (const auto& p : drawn)
            worst = std::max (worst, distanceToClosedOutline (p, expected));
        for (const auto& p : expected)
            worst = std::max (worst, distanceToClosedOutline (p, drawn));
        EXPECT_LT (worst, 0.1f) << c.left << ", " << c.right;
        EXPECT_NEAR (signedArea (drawn), signedArea (expected), 0.5f) << c.left << ", " << c.right;
    }
    juce::Path none;
    buildElementOutline (shapes, 0, 2, none, x, y, 0.0f, h);
    EXPECT_TRUE (none.isEmpty()) << "an element of no width has no outline";

    // The worked example: left 4, right 3 on (0, 0, 40, 20).
    juce::Path example;
    buildElementOutline (shapes, 4, 3, example, 0, 0, 40, 20);
    const auto drawn = pointsOf (example);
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
