/*
 * Tests the compressor editor at three depths: the level and curve arithmetic alone, the level
 * display drawn by OpenGL and read back pixel by pixel, and the whole editor on a running
 * processor. In the last group a change enters through fromHost or a simulated mouse, passes
 * through the processor's parameter list, and is checked on the widgets, the compressor's metering
 * flag or a log of host gestures. CompEditorTest builds the owner view before the editor that
 * points to it, and takes them down in reverse once rendering has stopped. The editor starts
 * hidden, so a test that needs clicks or metering shows it first.
 */
#include "fx/KSCompV1.h"
#include "fx/KSFxModuleV1.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "tests/ui/HostWatch.h"
#include "ui/fx/KSCompUIV1.h"

#include <map>
#include <mutex>

namespace
{
    // Mesa's software renderer under Xvfb, before anything opens a display.
    const bool softwareGL = [] { return setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0; }();

    namespace P = KSCompParameters;

    // Twice the size of pageViewport in both directions, 2560 by 620 against 1280 by 310. The
    // software image type keeps the pixels in plain memory.
    juce::Image pageBackground()
    {
        juce::Image image (juce::Image::ARGB, 2560, 620, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff1e1f23));
        return image;
    }

    // Shared by the geometry tests and the editor tests, so the device coordinates worked out by
    // hand below hold for the page that the editor is built on.
    const juce::Rectangle<int> pageViewport { 0, 0, 1280, 310 };
}

// The compressor editor asks for a frame only when a history moves by a
// visible amount: levels under the floor lie below the display alike.
TEST (WaveUIGLGeometry, PushesSayWhetherAHistoryMoves)
{
    // Three points are enough to follow one level through the whole history: -30 has to be pushed
    // three times before every point holds it, so the fourth push of -30 is the first that changes
    // nothing.
    LevelHistory h (3, true, 1.0f, 0.5f, LevelHistory::floorDb);
    const struct
    {
        float value;
        bool moves;
    } pushes[] = {
        { -61.0f, false }, { -90.0f, false }, { -200.0f, false }, // silence, all below the bottom
        { -30.0f, true },  { -30.0f, true },  { -30.0f, true },   // the new level scrolls across
        { -30.0f, false }, { -30.05f, false },                     // flat, and a hair off it
        { -29.0f, true },  { -120.0f, true },
    };
    // The rows must run in this order, because the answer depends on what earlier pushes left
    // behind. The last one, -120, counts as a move since the -29 before it still scrolls to the
    // left.
    for (const auto& p : pushes)
        EXPECT_EQ (h.push (p.value), p.moves) << p.value;

    WaveUIGL display ({ 341, 45, 666, 209 }, pageViewport);
    EXPECT_TRUE (display.pushLevels (0.0f, -61.0f, -61.0f)) << "the first push after idle shows the display";
    EXPECT_FALSE (display.pushLevels (0.0f, -80.0f, -70.0f));
    EXPECT_TRUE (display.pushLevels (-3.0f, -80.0f, -70.0f)) << "gain reduction";
    // After a reset the display is idle again, so levels that equal the resting state still report
    // a move, as they did on the first push.
    display.resetHistories();
    EXPECT_TRUE (display.pushLevels (0.0f, -61.0f, -61.0f));
}

//==============================================================================
TEST (CompCurveGeometry, LevelsMapToThePanelsSquare)
{
    // The square is 209 pixels for 60 dB, with its 0 dB corner at x 219, y 9. For -30 dB, x is 10
    // + 30 * 209 / 60 = 114.5 and y is 9 + 30 * 209 / 60 = 113.5.
    const auto toPixel = CPointGeometry::levelToPixel (-60.0f);
    const auto toLevel = CPointGeometry::pixelToLevel (-60.0f);
    struct Case
    {
        float level, x, y;
    };
    for (const auto& c : { Case { 0.0f, 219.0f, 9.0f }, Case { -60.0f, 10.0f, 218.0f }, Case { -30.0f, 114.5f, 113.5f } })
    {
        auto x = c.level, y = c.level;
        toPixel.transformPoint (x, y);
        EXPECT_NEAR (x, c.x, 1.0e-3) << c.level;
        EXPECT_NEAR (y, c.y, 1.0e-3) << c.level;
        // Transforms the pixel just computed, not the table's, so this checks that the two
        // transforms undo each other.
        toLevel.transformPoint (x, y);
        EXPECT_NEAR (x, c.level, 1.0e-3);
        EXPECT_NEAR (y, c.level, 1.0e-3);
    }
}

TEST (CompCurveGeometry, RowsGiveThresholdsAndRatiosWithTheRefusals)
{
    using namespace CPointGeometry;
    // Threshold: the level of the row, refused above 0 dB and below -59.9 dB.
    EXPECT_DOUBLE_EQ (*thresholdForRow (9, -60.0f), 0.0);
    // Row 113 lies 104 rows under the 0 dB row 9, which makes -104 * 60 / 209, about -29.86 dB.
    // Row 218 would be exactly -60 dB and so falls past the -59.9 limit, while row 217 is still
    // inside.
    EXPECT_NEAR (*thresholdForRow (113, -60.0f), -104.0 * 60.0 / 209.0, 1.0e-9);
    EXPECT_NEAR (*thresholdForRow (217, -60.0f), -59.713, 1.0e-3);
    EXPECT_FALSE (thresholdForRow (8, -60.0f));
    EXPECT_FALSE (thresholdForRow (218, -60.0f));

    // Ratio at threshold -18 dB, whose handle sits on row 71.
    struct Case
    {
        int row;
        double threshold;
        std::optional<double> ratio;
    };
    const double t = -18.0;
    // Row 40 is 31 rows below 0 dB, about -8.90 dB. With the threshold at -18 that leaves 9.10 dB
    // of output rise for 18 dB of input, a ratio of about 1.98.
    const double row40Level = -31.0 * 60.0 / 209.0;
    for (const auto& c : { Case { 9, t, 1.0 },                              // the 0 dB row: no compression
                           Case { 40, t, -t / (row40Level - t) },           // between
                           Case { 70, t, 8.0 },                             // just above the threshold: capped
                           Case { 71, t, 8.0 },                             // the threshold's own row
                           Case { 72, t, std::nullopt },                    // below the threshold handle
                           Case { 8, t, std::nullopt },                     // above 0 dB
                           Case { 9, 0.0, std::nullopt },                   // no ratio at threshold 0 dB
                           Case { 9, -0.04, std::nullopt } })
    {
        // The handle's row is passed in apart from the threshold, as -18 dB falls at 71.7 and is
        // cut to 71. Row 70 alone would give 18 / 0.49, about 37, so the cap of 8 decides there. A
        // threshold of -0.04 is refused like 0, even on the 0 dB row.
        const auto r = ratioForRow (c.row, c.threshold, 71, -60.0f);
        // Stops the test when one side has a value and the other has not, so the expected ratio is
        // never dereferenced while empty.
        ASSERT_EQ (r.has_value(), c.ratio.has_value()) << "row " << c.row << " threshold " << c.threshold;
        if (r)
        {
            EXPECT_NEAR (*r, *c.ratio, 1.0e-9) << c.row;
        }
    }
}

TEST (WaveUIGLGeometry, DeviceCoordinatesVerticesAndFillIndices)
{
    // Width 666 with a point every 2 pixels gives 333 points. Device coordinates span 2 across
    // 1280 pixels, so one step is 4 / 1280. The bottom edge is y 45 + 209 = 254. Rows count
    // upwards from the foot of the viewport, so the bottom row is 310 - 254 - 1 = 55 and the top
    // row 310 - 45 - 1 = 264.
    const WaveUIGL display ({ 341, 45, 666, 209 }, pageViewport);
    EXPECT_EQ (display.pointCount, 333);
    EXPECT_FLOAT_EQ (display.step, 4.0f / 1280.0f);
    EXPECT_FLOAT_EQ (display.left, 682.0f / 1280.0f - 1.0f);
    EXPECT_FLOAT_EQ (display.right, 2014.0f / 1280.0f - 1.0f);
    EXPECT_FLOAT_EQ (display.bottom, 1.0f - 508.0f / 310.0f);
    EXPECT_FLOAT_EQ (display.top, 1.0f - 90.0f / 310.0f);
    EXPECT_EQ (display.bottomRow, 55);
    EXPECT_EQ (display.topRow, 264);
    EXPECT_TRUE (display.isIdle());

    const auto histories = display.copyHistories();
    const auto& gain = histories[0];
    const auto& input = histories[1];
    // Gain is a plain line with one vertex per point. Input is a filled shape and carries a second
    // set of 333 vertices along the floor, at the same x positions as the first set.
    ASSERT_EQ (gain.vertexCount(), 333);
    ASSERT_EQ (input.vertexCount(), 666);
    EXPECT_FLOAT_EQ (gain.x (332), display.right);
    // The newest point is pinned to the right edge and the others count back from it. The oldest
    // therefore sits 332 steps, or 664 pixels, to the left, one step inside the display's left
    // edge.
    EXPECT_NEAR (gain.x (0), display.right - 332.0f * display.step, 1.0e-6);
    EXPECT_FLOAT_EQ (gain.amplitude (0), 0.0f);
    for (int i : { 0, 332 })
    {
        EXPECT_FLOAT_EQ (input.amplitude (i), -61.0f);
        EXPECT_FLOAT_EQ (input.amplitude (333 + i), -61.0f) << "floor";
        EXPECT_FLOAT_EQ (input.x (333 + i), input.x (i));
    }

    // Each gap between neighbouring points is a quad of two triangles, with the floor vertex of
    // point i at 333 + i. Gap 0 uses 0, 1, 333 and 333, 334, 1, and the 332 gaps need six indices
    // each. A single point has no gap and so no indices.
    const auto indices = WaveUIGL::fillIndices (333);
    ASSERT_EQ (indices.size(), 6u * 332u);
    EXPECT_EQ (std::vector<int> (indices.begin(), indices.begin() + 6), (std::vector<int> { 0, 1, 333, 333, 334, 1 }));
    EXPECT_EQ (std::vector<int> (indices.end() - 6, indices.end()), (std::vector<int> { 331, 332, 664, 664, 665, 332 }));
    EXPECT_TRUE (WaveUIGL::fillIndices (1).empty());

    // With room for three levels and only two pushed, the oldest slot still holds the floor value.
    // Indices 3 to 5 are the floor vertices, which pushing leaves alone.
    LevelHistory h (3, true, 1.0f, 0.5f, -61.0f);
    h.push (-10.0f);
    h.push (-20.0f);
    EXPECT_EQ (h.amplitude (0), -61.0f);
    EXPECT_EQ (h.amplitude (1), -10.0f);
    EXPECT_EQ (h.amplitude (2), -20.0f) << "newest on the right";
    EXPECT_EQ (h.amplitude (5), -61.0f) << "the floor is never pushed";
}

//==============================================================================
namespace
{
    // A level display alone in a GL child: no background of its own.
    struct DisplayChild : GLSubComponent, WaveUIGL
    {
        // The bad shader source has to be in place before initGL compiles it, which is why it is
        // swapped in the constructor.
        DisplayChild (juce::OpenGLContext* c, juce::Rectangle<int> display, juce::Rectangle<int> viewport, bool broken)
            : GLSubComponent (c, {}), WaveUIGL (display, viewport)
        {
            if (broken)
                vertexSource = "this is not a shader";
        }
        // The base is set up first, then the display's program and buffers are built in the same
        // context. The result is kept so that a test can ask for it later.
        void initGL() override
        {
            GLSubComponent::initGL();
            built = createGLResources (*context);
        }
        void releaseGL() override
        {
            GLSubComponent::releaseGL();
            releaseGLResources();
        }
        void renderGL (float scale) override { render (scale); }
        // Atomic because it is set during GL initialisation, which may run on the render thread,
        // and read by the test on its own thread.
        std::atomic<bool> built { false };
    };

    // Reads one column of what the frame drew, before the widgets are painted over it.
    struct ReadBackView : OpenGLComponent
    {
        ReadBackView (const juce::Image& background) : OpenGLComponent (background) {}
        // Rendering has to end here, not in the base destructor: renderOpenGL uses the mutex and
        // the pixel vector, and both are gone once this destructor has finished. The check lets a
        // view that was never started, or was already stopped, pass through.
        ~ReadBackView() override
        {
            if (openGLContext.getTargetComponent() != nullptr)
                stopRendering();
        }
        void renderOpenGL() override
        {
            // The base call draws the frame, so the read must follow it. Reading before it would
            // return whatever the buffer held earlier.
            OpenGLComponent::renderOpenGL();
            const auto size = getViewportSize();
            std::vector<juce::uint8> rgba ((size_t) (size[0] * size[1] * 4));
            juce::gl::glReadPixels (0, 0, size[0], size[1], juce::gl::GL_RGBA, juce::gl::GL_UNSIGNED_BYTE, rgba.data());
            {
                // The slow read goes into a local vector and only the swap happens under the lock,
                // so a test reading pixels holds up the render thread for a short time at most.
                const std::lock_guard<std::mutex> hold (lock);
                pixels.swap (rgba);
                width = size[0];
                height = size[1];
            }
            // Counted after the pixels are published. Whoever sees the counter go up therefore
            // finds a picture at least as new as that count.
            ++frames;
        }
        // Component coordinates, y downwards.
        juce::Colour pixel (int x, int y)
        {
            // GL stores the bottom row first, so y is flipped: in a 300 pixel high frame, y 0
            // reads row 299. A frame must have been read before this is called, since the vector
            // starts empty. Component and viewport coordinates agree only at a scale of 1.
            const std::lock_guard<std::mutex> hold (lock);
            const size_t i = (size_t) (((height - 1 - y) * width + x) * 4);
            return juce::Colour (pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]);
        }
        juce::Image frame()
        {
            const std::lock_guard<std::mutex> hold (lock);
            juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const size_t i = (size_t) (((height - 1 - y) * width + x) * 4);
                    // Alpha is forced to opaque, so that the picture does not depend on what
                    // blending left in the frame's alpha channel.
                    image.setPixelAt (x, y, juce::Colour (pixels[i], pixels[i + 1], pixels[i + 2], (juce::uint8) 255));
                }
            return image;
        }
        std::mutex lock;
        std::vector<juce::uint8> pixels;
        int width = 0, height = 0;
        std::atomic<int> frames { 0 };
    };

    // Black all over, so any brightness found by lit comes from the level display and not from the
    // background.
    juce::Image plain (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::black);
        return image;
    }

    bool lit (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue() > 30; }

    // The editor with its timer ticks counted.
    struct CountingEditor : KSCompUIV1
    {
        using KSCompUIV1::KSCompUIV1;
        // The count goes up after the editor's own work, so a test that waits for a higher count
        // can read the meters and histories of that tick at once.
        void timerCallback() override
        {
            KSCompUIV1::timerCallback();
            ++ticks;
        }
        // A plain int is enough because timer callbacks run on the message thread, where the tests
        // run as well.
        int ticks = 0;
    };
}

TEST (WaveUIGLRender, LevelsLandOnTheirRowsAndABrokenProgramDrawsNothing)
{
    KSGuiHarness::useUnitScale();
    juce::ScopedJuceInitialiser_GUI gui;
    // Installed before rendering starts, so that it also catches what is logged while the two
    // programs are built.
    KSGuiHarness::CapturingLogger logger;
    // 4 pixels per dB: -60 dB on the display's bottom edge (y 260), the floor 4 pixels under it.
    const juce::Rectangle<int> viewport { 0, 0, 200, 300 }, good { 20, 20, 80, 240 }, bad { 110, 20, 80, 240 };
    juce::Component window;
    window.setSize (200, 300);
    ReadBackView view (plain (200, 300));
    view.setBounds (viewport);
    DisplayChild working (&view.openGLContext, good, viewport, false), broken (&view.openGLContext, bad, viewport, true);
    for (auto* d : { &working, &broken })
    {
        d->setBounds (viewport);
        d->setInterceptsMouseClicks (false, false);
        view.addAndMakeVisible (d);
        // Both children are registered, and their histories filled, before rendering starts. The
        // first frame therefore already shows the levels that are checked below.
        view.addGLSubComponent (d);
        // Gain reduction -6 dB, input at -30 dB (filled down to its floor).
        for (int i = 0; i < d->pointCount; ++i)
            d->pushLevels (-6.0f, -30.0f, -61.0f);
    }
    window.addAndMakeVisible (view);
    KSGuiHarness::DesktopHost host (window);
    view.startRendering();
    // Declared last and so destroyed first. On an early exit through a skip or a failed ASSERT,
    // rendering stops before the children that it draws are destroyed.
    struct Stopper
    {
        ReadBackView& v;
        ~Stopper() { v.stopRendering(); }
    } stopper { view };
    // A frame is requested on every poll, since the view may otherwise draw too few of them. A
    // machine without a usable context skips the test after 30 seconds instead of failing it.
    if (! KSGuiHarness::pumpUntil ([&] { view.requestFrame(); return view.frames.load() >= 3; }, 30000))
        GTEST_SKIP() << "no OpenGL context appeared on this display";

    ASSERT_TRUE (working.built.load());
    EXPECT_FALSE (broken.built.load());
    EXPECT_TRUE (working.hasProgram());
    EXPECT_FALSE (broken.hasProgram());

    // A column through the working display: the gain line one tenth down
    // (y 44), the input fill from -30 dB (y 140) to the bottom row, nothing under it.
    const int x = 60;
    // Counts rows from from up to but not including to. Red must be above 80 and more than twice
    // green, which picks out the gain line and leaves out the input fill: the fill crosses rows
    // 140 to 260, yet the count from 48 down has to be zero.
    auto redRows = [&] (int from, int to) {
        int count = 0;
        for (int y = from; y < to; ++y)
        {
            const auto c = view.pixel (x, y);
            count += c.getRed() > 80 && c.getRed() > 2 * c.getGreen() ? 1 : 0;
        }
        return count;
    };
    EXPECT_GT (redRows (42, 47), 0) << "-6 dB one tenth below the top";
    EXPECT_EQ (redRows (20, 40), 0);
    EXPECT_EQ (redRows (48, 300), 0);
    EXPECT_TRUE (lit (view.pixel (x, 200))) << "inside the fill";
    EXPECT_TRUE (lit (view.pixel (x, 258))) << "on the display's last rows";
    // The floor of -61 dB would lie at y 264, so the fill would light rows 262 and 263 if it were
    // not cut at the display's bottom edge. The rows at 260 and 261 are left out of the check as
    // an edge allowance.
    for (int y = 262; y < 300; ++y)
        EXPECT_FALSE (lit (view.pixel (x, y))) << "below the bottom row at y " << y;
    // Column 150 runs through the middle of the broken display, which was given the same levels as
    // the working one.
    for (int y = 20; y < 280; y += 10)
        EXPECT_FALSE (lit (view.pixel (150, y))) << "the broken program draws nothing at y " << y;

    // Gain reduction 0 dB lies along the top edge.
    working.resetHistories();
    for (int i = 0; i < working.pointCount; ++i)
        working.pushLevels (0.0f, -61.0f, -61.0f);
    // A frame may be under way with the old levels when the counter is read. Waiting for three
    // more makes sure the picture examined was drawn entirely after the pushes.
    const int seen = view.frames.load();
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { view.requestFrame(); return view.frames.load() >= seen + 3; }, 30000));
    EXPECT_GT (redRows (18, 22), 0);
    EXPECT_EQ (redRows (23, 300), 0);

    // Stopped before the log is read, so that no frame can add lines during the checks.
    view.stopRendering();
    EXPECT_TRUE (logger.lines.contains ("")) << "a failed build logs an empty line";
    bool versionLogged = false;
    // The version must have exactly two characters after its first dot: a line such as "GLSL:
    // v4.50" passes and "GLSL: v4.5" does not.
    for (const auto& line : logger.lines)
        versionLogged = versionLogged || (line.startsWith ("GLSL: v") && line.fromFirstOccurrenceOf (".", false, false).length() == 2);
    EXPECT_TRUE (versionLogged) << logger.lines.joinIntoString ("|");
}

//==============================================================================
// The compressor editor on the real processor, held in the kit's OpenGL
// component as the effects page will hold it, on the desktop.
class CompEditorTest : public EditorHarness
{
protected:
    // The processor has to be running before build, which hands the editor both the processor and
    // its parameter list.
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        startProcessor();
        background = pageBackground();
        build();
    }

    // The owner comes first because the editor keeps a pointer to it. addChildComponent leaves the
    // editor hidden, and rendering is not started, so each test chooses when to show it and
    // whether it needs OpenGL at all.
    void build()
    {
        owner = std::make_unique<ReadBackView> (background);
        owner->setBounds (pageViewport);
        editor = std::make_unique<CountingEditor> (processor.get(), &list(), background, owner.get(), pageViewport);
        owner->addChildComponent (*editor);
        owner->addGLSubComponent (editor.get());
        desktop = std::make_unique<KSGuiHarness::DesktopHost> (*owner);
        KSGuiHarness::pumpMessages();
    }

    void TearDown() override { destroy(); }

    // Rendering stops first, as the GL side still draws the editor. Then the desktop window goes,
    // then the editor, and last the owner it refers to. A second call finds null pointers and does
    // nothing, so tests may call it themselves before TearDown does.
    void destroy()
    {
        if (owner != nullptr)
            owner->stopAndWaitForClose (2000);
        desktop.reset();
        editor.reset();
        owner.reset();
    }

    KSCompV1& compressor() { return list().fxModule->compressor; }

    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = find<T> (*editor, id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // A change from the host: the controller's tick, then the broadcasts.
    void fromHost (int index, float value)
    {
        processor->setParameterFromControl (index, value, nullptr);
        // Called by hand instead of waiting for the controller's own timer, so the new value has
        // reached the editor when fromHost returns.
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        KSGuiHarness::pumpMessages();
    }

    // Press at a point of the curve panel, move vertically step by step, release.
    void dragOnCurve (juce::Point<int> from, int toY)
    {
        auto& panel = editor->getCurvePanel();
        const auto start = from.toFloat();
        KSGuiHarness::mouseMove (panel, start);
        KSGuiHarness::mouseDown (panel, start);
        const int direction = toY < from.y ? -1 : 1;
        // Further mouseDown calls with the button held act as drag steps, one per row, with toY
        // included. From row 71 to 30 that is 41 steps. If toY equals the starting row the loop
        // does not run, and the press is followed directly by the release.
        for (int y = from.y + direction; y != toY + direction; y += direction)
            KSGuiHarness::mouseDown (panel, { start.x, (float) y });
        KSGuiHarness::mouseUp (panel, { start.x, (float) toY });
        // The modifier state is global in JUCE. If it were left set, later events would look as if
        // the button were still held.
        juce::ModifierKeys::currentModifiers = {};
        KSGuiHarness::pumpMessages();
    }

    juce::Image background;
    std::unique_ptr<ReadBackView> owner;
    std::unique_ptr<CountingEditor> editor;
    std::unique_ptr<KSGuiHarness::DesktopHost> desktop;
};

TEST_F (CompEditorTest, ChildrenBoundsTooltipsNamesAndSuffixes)
{
    struct Row
    {
        const char* id;
        juce::Rectangle<int> bounds;
        const char* tooltip;
    };
    const Row rows[] {
        { "comp.curve", { 122, 36, 894, 228 }, "" },
        { "comp.attackKnob", { 1062, 69, 54, 58 }, "Attack" },
        { "comp.releaseKnob", { 1062, 157, 54, 58 }, "Release" },
        { "comp.autoRelease", { 1076, 219, 26, 26 }, "AutoRel" },
        { "comp.autoGain", { 1155, 278, 26, 26 }, "AutoGain" },
        { "comp.onOff", { 85, 161, 26, 26 }, "OnOff" },
        { "comp.softKnee", { 469, 269, 26, 26 }, "SoftKnee" },
        { "comp.bypass", { 85, 109, 26, 26 }, "Bypass" },
        { "comp.peakRms", { 750, 269, 60, 26 }, "PeakRms" },
        { "comp.threshold", { 498, 269, 60, 26 }, "Threshold" },
        { "comp.ratio", { 561, 269, 60, 26 }, "Ratio" },
        { "comp.attack", { 624, 269, 60, 26 }, "Attack" },
        { "comp.release", { 687, 269, 60, 26 }, "Release" },
        { "comp.inputMeter", { 1150, 40, 35, 225 }, "InMeter" },
        { "comp.outputMeter", { 1242, 40, 35, 225 }, "OutMeter" },
        { "comp.gainMeter", { 1196, 40, 35, 225 }, "GainMeter" },
        { "comp.makeupFader", { 1252, 38, 14, 229 }, "ManuGain" },
        { "comp.makeup", { 1242, 279, 35, 26 }, "ManuGain" },
    };
    for (const auto& r : rows)
    {
        auto& c = child (r.id);
        EXPECT_EQ (c.getBounds(), r.bounds) << r.id;
        // Tooltips are compared only where the component offers one and the table names one. The
        // expected text goes through translate too, so the test holds under any language.
        if (auto* tip = dynamic_cast<juce::TooltipClient*> (&c); tip != nullptr && *r.tooltip != 0)
        {
            EXPECT_EQ (tip->getTooltip(), juce::translate (r.tooltip)) << r.id;
        }
    }
    EXPECT_EQ (child ("comp.presetBar").getBounds(), (juce::Rectangle<int> { 5, 280, 284, 27 }));
    EXPECT_TRUE (child ("comp.curve").isAlwaysOnTop());
    EXPECT_EQ (editor->getBounds(), pageViewport);

    const struct
    {
        const char* id;
        const char* name;
        const char* shown;
    } sliders[] { { "comp.threshold", "sliderThres", "-18.0 dB" }, { "comp.ratio", "sliderRatio", "2.0 :1" },
                  { "comp.attack", "sliderAtt", "5.0 ms" },        { "comp.release", "sliderRel", "500 ms" },
                  { "comp.makeup", "Gain Makeup", "0.0" } };
    // These are the texts of the default parameter values, which later tests rely on: threshold
    // -18 dB, ratio 2 and attack 5 ms. Padding round the text is trimmed away.
    for (const auto& s : sliders)
    {
        auto& slider = child<KSTextSlider> (s.id);
        EXPECT_EQ (slider.getName(), s.name);
        EXPECT_EQ (slider.getDisplayText().trim(), s.shown) << s.id;
    }
    // Gain reduction runs downwards from 0 dB, so its bar hangs from the top while the level bars
    // rise from the bottom.
    EXPECT_FALSE (editor->getGainMeter().fillFromBottom);
    EXPECT_TRUE (editor->getInputMeter().fillFromBottom);
}

TEST_F (CompEditorTest, MeteringRunsOnlyWhileShownWithTheChainAndTheCompressorOn)
{
    struct Case
    {
        bool visible, chain, compressorOn;
    };
    // The state carries over from case to case, so each condition gets to cause a switch: showing
    // the editor starts metering in the second case, the chain stops it in the third, and the
    // compressor stops it in the fourth after the chain has briefly brought it back.
    for (const auto& c : { Case { false, true, true }, Case { true, true, true }, Case { true, false, true },
                           Case { true, true, false }, Case { true, false, false }, Case { false, false, false } })
    {
        fromHost (P::effectsOn, c.chain ? 1.0f : 0.0f);
        fromHost (P::compressorOn, c.compressorOn ? 1.0f : 0.0f);
        editor->setVisible (c.visible);
        const bool expected = c.visible && c.chain && c.compressorOn;
        EXPECT_EQ (editor->isMeteringActive(), expected) << c.visible << c.chain << c.compressorOn;
        EXPECT_EQ (editor->isTimerRunning(), expected) << c.visible << c.chain << c.compressorOn;
        // The editor's state, its timer and the compressor's flag have to agree. A flag left on
        // would keep the compressor metering for an editor that no longer reads it.
        EXPECT_EQ (compressor().meteringOn.load(), expected) << c.visible << c.chain << c.compressorOn;
    }

    // Switching the compressor off by a click while shown resets every display.
    fromHost (P::effectsOn, 1.0f);
    fromHost (P::compressorOn, 1.0f);
    editor->setVisible (true);
    // One tick by hand takes the display out of its idle state without waiting for the timer, so
    // the reset below has something to undo.
    editor->timerCallback();
    EXPECT_FALSE (editor->isIdle());
    KSGuiHarness::click (child ("comp.onOff"));
    KSGuiHarness::pumpMessages();
    EXPECT_FALSE (list().isOn (P::compressorOn));
    EXPECT_FALSE (editor->isTimerRunning());
    EXPECT_FALSE (compressor().meteringOn.load());
    EXPECT_TRUE (editor->isIdle()) << "nothing drawn until the next tick";
    // Gain rests at 0 dB and the two levels at the -61 floor of their histories. The level meters
    // rest at -60, the bottom of their own scale.
    const auto histories = editor->copyHistories();
    EXPECT_EQ (histories[0].amplitude (histories[0].pointCount - 1), 0.0f);
    EXPECT_EQ (histories[1].amplitude (0), -61.0f);
    EXPECT_EQ (histories[2].amplitude (histories[2].pointCount - 1), -61.0f);
    for (auto* m : { &editor->getInputMeter(), &editor->getOutputMeter() })
    {
        EXPECT_EQ (m->levelLeft, -60.0f);
        EXPECT_EQ (m->levelRight, -60.0f);
    }
    EXPECT_EQ (editor->getGainMeter().levelLeft, 0.0f);
    EXPECT_EQ (editor->getGainMeter().levelRight, 0.0f);

    // Destroyed while metering: the flag is cleared.
    fromHost (P::compressorOn, 1.0f);
    // The editor is still shown and the chain is on, so switching the compressor back on is enough
    // to restart metering. The compressor belongs to the processor and outlives the editor, which
    // is why its flag can be read after destroy.
    EXPECT_TRUE (compressor().meteringOn.load());
    destroy();
    EXPECT_FALSE (compressor().meteringOn.load());
}

TEST_F (CompEditorTest, MetersFollowEveryFourthTickAndAMonoCompressorLeavesTheRightBarsEmpty)
{
    // The compressor fed on this thread, as the audio thread would: one mono block.
    compressor().meteringOn = true;
    // A sine of amplitude 0.5 peaks at about -6 dB, clearly above the -10 dB that the checks below
    // ask for. The editor stays hidden here, so the only ticks are those made by hand.
    std::vector<float> samples (4096);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin (0.05f * (float) i);
    float* channels[] { samples.data() };
    compressor().process (channels, 1, (int) samples.size());
    ASSERT_EQ (compressor().getChannelCount(), 1);

    for (int tick = 1; tick <= 3; ++tick)
    {
        editor->timerCallback();
        EXPECT_EQ (editor->getInputMeter().levelLeft, -60.0f) << "meters wait for the 4th tick";
    }
    // Each tick adds one point, so after three ticks the last three points carry the signal and
    // the fourth from the right is still at the floor.
    const auto scrolled = editor->copyHistories()[1];
    const int n = scrolled.pointCount;
    EXPECT_GT (scrolled.amplitude (n - 1), -10.0f) << "the display moves on every tick";
    EXPECT_GT (scrolled.amplitude (n - 3), -10.0f);
    EXPECT_EQ (scrolled.amplitude (n - 4), -61.0f);
    editor->timerCallback();
    // The count returns to 0 on the fourth tick, the one that updates the meters.
    EXPECT_EQ (editor->getTickCount(), 0);
    EXPECT_GT (editor->getInputMeter().levelLeft, -10.0f);
    // A missing channel reads -70, below the -60 at which a bar rests, so it is told apart from a
    // right channel that is merely silent.
    EXPECT_EQ (editor->getInputMeter().levelRight, -70.0f) << "no right channel: the bar stays empty";
    EXPECT_EQ (editor->getOutputMeter().levelRight, -70.0f);
    // The rings are empty now: the display repeats the last values.
    const float last = editor->copyHistories()[1].amplitude (n - 1);
    editor->timerCallback();
    EXPECT_EQ (editor->copyHistories()[1].amplitude (n - 1), last);
    EXPECT_EQ (editor->copyHistories()[1].amplitude (n - 2), last);
}

TEST_F (CompEditorTest, AutoGainAndAutoReleaseDisableTheirControlsFromAnySource)
{
    // Auto Release already on when the editor is made.
    destroy();
    // Set while no editor exists, so the disabled controls can only come from what the constructor
    // reads, not from a change message.
    list().setParameterValue (P::autoRelease, 1.0f);
    build();
    EXPECT_FALSE (child ("comp.releaseKnob").isEnabled());
    EXPECT_FALSE (child ("comp.release").isEnabled());
    editor->setVisible (true);

    // The click turns Auto Release off again, which covers the way back through the editor's own
    // button. Auto Gain below is driven first by the host and then by a click.
    KSGuiHarness::click (child ("comp.autoRelease"));
    EXPECT_EQ (list().getParameterValue (P::autoRelease), 0.0f);
    EXPECT_TRUE (child ("comp.releaseKnob").isEnabled());
    EXPECT_TRUE (child ("comp.release").isEnabled());

    fromHost (P::autoGain, 1.0f);
    EXPECT_FALSE (child ("comp.makeup").isEnabled());
    EXPECT_TRUE (child ("comp.makeupFader").isEnabled()) << "the fader stays usable";
    fromHost (P::autoGain, 0.0f);
    EXPECT_TRUE (child ("comp.makeup").isEnabled());
    KSGuiHarness::click (child ("comp.autoGain"));
    EXPECT_EQ (list().getParameterValue (P::autoGain), 1.0f);
    EXPECT_FALSE (child ("comp.makeup").isEnabled());
}

TEST_F (CompEditorTest, HostThresholdAndRatioMoveTheHandlesAndTheCurve)
{
    auto& panel = editor->getCurvePanel();
    // The handle's x is 10 + 42 * 209 / 60 = 156.3 and its y is 9 + 18 * 209 / 60 = 71.7, both cut
    // to whole pixels.
    EXPECT_EQ (panel.getThresholdHandle(), (juce::Point<int> { 156, 71 })) << "-18 dB";
    EXPECT_EQ (panel.getRatioHandle(), (juce::Point<int> { 219, 40 })) << "ratio 2: -9 dB at the 0 dB input";
    const auto curveBefore = panel.getCurvePath().getBounds();
    // The top of the path is the output at 0 dB input, threshold - threshold / ratio. For -18 and
    // 2 that is -9 dB, at y 9 + 9 * 209 / 60 = 40.35. Later, -30 and 4 give -22.5 dB at y 87.375.
    EXPECT_NEAR (curveBefore.getY(), 40.35f, 0.05f);

    fromHost (P::threshold, -30.0f);
    EXPECT_EQ (panel.getThresholdHandle(), (juce::Point<int> { 114, 113 }));
    EXPECT_EQ (panel.getRatioHandle().y, 61) << "-15 dB";
    EXPECT_NEAR (panel.getCurvePath().getBounds().getY(), 61.25f, 0.05f);
    EXPECT_EQ (panel.getThresholdCarrier().getTooltip(), juce::translate ("Threshold") + ":-30.0dB");
    // The carrier's corner lies 9 pixels left of and above the handle at 114, 113.
    EXPECT_EQ (panel.getThresholdCarrier().getPosition(), (juce::Point<int> { 105, 104 }));

    fromHost (P::ratio, 4.0f);
    EXPECT_EQ (panel.getRatioCarrier().getTooltip(), juce::translate ("Ratio") + ":4.0");
    EXPECT_NEAR (panel.getCurvePath().getBounds().getY(), 87.375f, 0.05f) << "-22.5 dB";

    // The soft knee rounds the corner into a quadratic.
    fromHost (P::softKnee, 1.0f);
    bool quadratic = false;
    for (juce::Path::Iterator it (panel.getCurvePath()); it.next();)
        quadratic = quadratic || it.elementType == juce::Path::Iterator::quadraticTo;
    EXPECT_TRUE (quadratic);
}

TEST_F (CompEditorTest, HandleDragsAreGesturesAndMissesAndRefusalsWriteNothing)
{
    editor->setVisible (true);
    KSGuiHarness::pumpMessages();
    auto& panel = editor->getCurvePanel();
    // The log shows a gesture's start as [, a write as w and its end as ], each followed by the
    // parameter's index. Writes are collapsed, so the 41 steps of the first drag leave a single
    // w52.
    HostWatch watch (list(), { P::threshold, P::ratio }, HostWatch::Writes::collapsed);

    // Threshold up to the row of -6 dB (row 30 = -6.03 dB).
    dragOnCurve (panel.getThresholdHandle(), 30);
    EXPECT_NEAR (list().getParameterValue (P::threshold), -21.0 * 60.0 / 209.0, 0.06);
    EXPECT_NEAR (panel.getThresholdHandle().y, 30, 1);
    EXPECT_EQ (watch.log, "[52 w52 ]52 ");
    // -1 means that no handle is held once the button is released.
    EXPECT_EQ (panel.getDragIndex(), -1);

    // Beyond 0 dB the threshold stops at the last row inside.
    watch.log.clear();
    dragOnCurve (panel.getThresholdHandle(), 2);
    // Rows 8 to 2 are refused, so the value of row 9, 0 dB, is the last one written. The refusals
    // do not break the gesture, which still opens and closes once.
    EXPECT_NEAR (list().getParameterValue (P::threshold), 0.0, 0.06);
    EXPECT_EQ (watch.log, "[52 w52 ]52 ");

    // A press that misses both handles: no gesture, nothing written.
    fromHost (P::threshold, -18.0f);
    // Cleared after the host's change so that the log holds nothing but the drag. Going back to
    // -18 dB also matters for the ratio drags below, since a threshold of 0 dB allows no ratio.
    watch.log.clear();
    dragOnCurve ({ 600, 150 }, 100);
    EXPECT_EQ (watch.log, "");
    EXPECT_EQ (list().getParameterValue (P::threshold), -18.0f);

    // Ratio: to the 0 dB row gives 1, to the threshold's row 8, below it nothing.
    dragOnCurve (panel.getRatioHandle(), 9);
    EXPECT_NEAR (list().getParameterValue (P::ratio), 1.0f, 0.01f);
    EXPECT_EQ (watch.log, "[53 w53 ]53 ");
    dragOnCurve (panel.getRatioHandle(), 71);
    EXPECT_NEAR (list().getParameterValue (P::ratio), 8.0f, 0.01f);
    watch.log.clear();
    const float before = list().getParameterValue (P::ratio);
    // At ratio 8 the handle sits at row 63. Rows 64 to 71 still give the capped 8, as row 64 would
    // be about 8.14, and rows from 72 on are refused. The value does not change anywhere on the
    // way, so the gesture opens and closes without a write.
    dragOnCurve (panel.getRatioHandle(), 120);
    EXPECT_EQ (list().getParameterValue (P::ratio), before) << "below the threshold handle";
    EXPECT_EQ (watch.log, "[53 ]53 ");
}

TEST_F (CompEditorTest, MetersTheAudioThreadAndRendersWithoutAllocating)
{
    fromHost (P::effectsOn, 1.0f);
    fromHost (P::compressorOn, 1.0f);
    fromHost (P::threshold, -40.0f);
    editor->setVisible (true);
    owner->startRendering();
    ASSERT_TRUE (compressor().meteringOn.load());

    AudioThreadStandIn audio (*processor);
    // The host plays about in real time: one timer tick after each block.
    float loudestIn = -100.0f, deepestGain = 0.0f, loudestShown = -100.0f;
    // An ASSERT needs a function that returns void, which this lambda does. A failure leaves the
    // current call of play.
    auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            // Read before the block is rendered, so the wait below ends with a tick that came
            // after this value was taken. Keeping the two in step stops the blocks from running
            // ahead of the display.
            const int ticks = editor->ticks;
            ASSERT_TRUE (audio.renderBlocks (1));
            ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return editor->ticks > ticks; }, 5000));
            // The extremes are collected over all blocks, because the meters change only every
            // fourth tick and a note may have faded by the time the last block is done.
            loudestIn = juce::jmax (loudestIn, editor->getInputMeter().levelLeft);
            deepestGain = juce::jmin (deepestGain, editor->getGainMeter().levelLeft);
            const auto shown = editor->copyHistories()[1];
            loudestShown = juce::jmax (loudestShown, shown.amplitude (shown.pointCount - 1));
        }
    };
    for (int round = 0; round < 3; ++round)
    {
        audio.playNote (40 + 5 * round);
        play (25);
        // Leaves the editor visible after the last note, so the frames requested below have
        // something to show.
        if (round == 2)
            break;
        // Hidden and shown again in the middle of it.
        editor->setVisible (false);
        EXPECT_FALSE (compressor().meteringOn.load());
        EXPECT_TRUE (editor->isIdle());
        editor->setVisible (true);
    }
    EXPECT_GT (audio.peak.load(), 0.01f) << "the notes sounded";
    EXPECT_EQ (audio.heapCalls.load(), 0u) << "the audio thread allocated";
    EXPECT_GT (loudestIn, -40.0f);
    EXPECT_GT (loudestShown, -40.0f);
    EXPECT_LT (deepestGain, 0.0f) << "the compressor worked at -40 dB";

    // The checks above need no OpenGL. Without a context this part prints a note and the test can
    // still pass.
    if (KSGuiHarness::pumpUntil ([&] { owner->requestFrame(); return owner->frames.load() >= 3; }, 20000))
    {
        // With ZUNO_EDITOR_PICTURE_DIR set: the GL frame with the widgets painted over it.
        if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
        {
            auto image = owner->frame();
            {
                juce::Graphics g (image);
                for (auto* c : editor->getChildren())
                    if (c->isVisible())
                    {
                        // The origin is moved for each child and restored at the end of the pass.
                        // Without that, every widget would be shifted by the positions of those
                        // before it.
                        juce::Graphics::ScopedSaveState state (g);
                        g.setOrigin (c->getPosition());
                        c->paintEntireComponent (g, true);
                    }
            }
            const auto file = juce::File (dir).getChildFile ("compressor_page.png");
            // FileOutputStream appends to an existing file, so an earlier picture has to be
            // deleted or the new one would land behind it.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
    else
    {
        std::cout << "no OpenGL context appeared: the level display was not rendered\n";
    }
}

TEST_F (CompEditorTest, KnobAndFaderDragsAreGesturesAndAMissBesideTheThumbEndsNone)
{
    editor->setVisible (true);
    KSGuiHarness::pumpMessages();
    HostWatch watch (list(), { P::attack, P::makeup }, HostWatch::Writes::collapsed);
    // Like dragOnCurve, but with a distance relative to the starting point: dy -30 makes thirty
    // steps of one pixel upwards, and dy 0 makes a press and release with no step between.
    auto drag = [] (juce::Component& c, juce::Point<float> from, int dy) {
        KSGuiHarness::mouseMove (c, from);
        KSGuiHarness::mouseDown (c, from);
        for (int y = 1; y <= std::abs (dy); ++y)
            KSGuiHarness::mouseDown (c, from.translated (0.0f, (float) (dy < 0 ? -y : y)));
        KSGuiHarness::mouseUp (c, from.translated (0.0f, (float) dy));
        juce::ModifierKeys::currentModifiers = {};
        KSGuiHarness::pumpMessages();
    };

    auto& knob = child ("comp.attackKnob");
    drag (knob, knob.getLocalBounds().getCentre().toFloat(), -30);
    // The attack starts at its default of 5 ms, so any larger value shows that dragging upwards
    // raised it.
    EXPECT_GT (list().getParameterValue (P::attack), 5.0f);
    EXPECT_EQ (watch.log, "[49 w49 ]49 ");

    // The make-up fader's thumb sits at the bottom at 0 dB.
    auto& fader = child<FXSlider> ("comp.makeupFader");
    watch.log.clear();
    // x 7 is the middle of the 14 pixel wide fader, and 10 pixels under the thumb's top edge puts
    // the press on the thumb itself.
    drag (fader, { 7.0f, (float) fader.thumbTop (0.0) + 10.0f }, -40);
    EXPECT_GT (list().getParameterValue (P::makeup), 4.0f);
    EXPECT_EQ (watch.log, "[57 w57 ]57 ");

    watch.log.clear();
    const float before = list().getParameterValue (P::makeup);
    // y 2 is at the very top of the track, well above the thumb, which the previous drag left only
    // part of the way up.
    drag (fader, { 7.0f, 2.0f }, 20);
    EXPECT_EQ (list().getParameterValue (P::makeup), before);
    EXPECT_EQ (watch.log, "") << "a press beside the thumb opens no gesture, so its release ends none";
}
