/*
 * Drives knobs, sliders, faders and text sliders with synthetic mouse and key input and checks
 * their values, their drawing and what their owner hears. A control is built from an in-memory
 * picture strip or with no picture, set to a known value, and put on a desktop host where it needs
 * pointer routing. Frames are checked by rendering to an image and asking KitTestPictures::frameAt
 * which one is visible at a point, with -1 for none. Owner calls are checked through the ordered
 * log in Calls.
 */
#include "tests/ui/KitTestPictures.h"

#include "tests/support/GuiHarness.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSTextSlider.h"

#include <gtest/gtest.h>

namespace
{
    // The pointer itself moves there too: hover looks read the real pointer position.
    void hover (juce::Component& c, juce::Point<float> p)
    {
        juce::Desktop::setMousePosition (c.localPointToGlobal (p).roundToInt());
        KSGuiHarness::mouseMove (c, p);
    }

    // Parks the real pointer far from the test windows, so that a hover left by one test does not
    // show in the next one's pictures.
    void pointerAway()
    {
        juce::Desktop::setMousePosition ({ 1900, 1060 });
    }

    // A key to a label's editor; the editor tells its listeners through a message.
    void typeKey (juce::TextEditor& editor, int key)
    {
        KSGuiHarness::pressKey (editor, juce::KeyPress (key));
        KSGuiHarness::pumpMessages();
    }

    // The gui member is constructed before the constructor body and destroyed after the destructor
    // body, so JUCE is running when the scale is set and when the pointer is moved away.
    struct SliderFixture : ::testing::Test
    {
        SliderFixture() { KSGuiHarness::useUnitScale(); }
        ~SliderFixture() override { pointerAway(); }
        juce::ScopedJuceInitialiser_GUI gui;
    };

    // The owner of a slider: records what it hears, in order.
    struct Calls : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider* s) override { log.add ("value " + juce::String (s->getValue(), 4)); }
        void sliderDragStarted (juce::Slider*) override { log.add ("start"); }
        void sliderDragEnded (juce::Slider*) override { log.add ("end"); }

        int count (const juce::String& prefix) const
        {
            int n = 0;
            for (const auto& line : log)
                n += line.startsWith (prefix) ? 1 : 0;
            return n;
        }
        juce::StringArray log;
    };

    // Press at `from`, move by (0, dy) in one-pixel steps, release.
    void drag (juce::Component& c, juce::Point<float> from, int dy, juce::ModifierKeys mods = {})
    {
        KSGuiHarness::mouseMove (c, from, mods);
        KSGuiHarness::mouseDown (c, from, mods);
        const int step = dy < 0 ? -1 : 1;
        // With the button already held, a further mouseDown at a new point counts as a drag. For
        // dy = -15 the offsets run from -1 to -15 and the loop ends at -16; for dy = 0 it is
        // skipped, and press and release make a plain click.
        for (int y = step; dy != 0 && y != dy + step; y += step)
            KSGuiHarness::mouseDown (c, from.translated (0.0f, (float) y), mods);
        KSGuiHarness::mouseUp (c, from.translated (0.0f, (float) dy), mods);
        // currentModifiers is global to JUCE, so keys or buttons left in it would leak into later
        // input.
        juce::ModifierKeys::currentModifiers = {};
    }

    juce::Point<float> centreOf (juce::Component& c)
    {
        return c.getLocalBounds().toFloat().getCentre();
    }
}

// The frame is the linear position times the last frame index, truncated: value 5 in -10..10 is
// 0.75, and 0.75 * 10 = 7.5 gives frame 7. Two knob names replace this rule with their own tables:
// value 3 in 1..5 over 22 frames would give frame 10, but the named knob shows 15. Renaming such a
// knob therefore changes its picture.
TEST_F (SliderFixture, KnobFramesFollowTheLinearPositionAndTheNamedTables)
{
    constexpr int W = 20, H = 20;
    struct Case
    {
        const char* name;
        // stripFrameRows is the height of one frame in the picture. The art has twice the drawn
        // size, so a whole frame for the 20 x 20 knob needs 40 rows.
        int frames, stripFrameRows;
        double minimum, maximum, skew, value;
        int expected; // -1: nothing drawn
    };
    const Case cases[] = {
        { "", 21, 2 * H, 0.0, 1.0, 1.0, 1.0, 20 },
        { "", 21, 2 * H, 0.0, 1.0, 1.0, 0.0, 0 },
        { "", 21, 2 * H, 0.0, 1.0, 1.0, 0.5, 10 },
        { "", 21, 2 * H, 0.0, 1.0, 0.3, 0.5, 10 }, // a skewed knob still draws by the linear position
        { "", 11, 2 * H, -10.0, 10.0, 1.0, 5.0, 7 },
        { "", 1, 2 * H, 0.0, 1.0, 1.0, 0.7, 0 },      // one frame, always drawn
        { "", 1, H, 0.0, 1.0, 1.0, 0.7, -1 },         // less than one whole frame: nothing
        { "", 21, 2 * H, 5.0, 5.0, 1.0, 5.0, 0 },     // an empty range takes the first frame
        { "SVT4 Freq Select Knob", 22, 2 * H, 1.0, 5.0, 1.0, 3.0, 15 },
        { "SVT4 Freq Select Knob", 22, 2 * H, 1.0, 5.0, 1.0, 5.0, 21 },
        { "JC120 Chorus Knob", 22, 2 * H, 0.0, 1.0, 1.0, 1.0, 18 },
        { "JC120 Chorus Knob", 22, 2 * H, 0.0, 1.0, 1.0, 0.0, 12 },
    };
    // Numbers the pictures: frameAt recognises a frame by the same number that make was given, so
    // the two must stay in step.
    int strip = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " frames " << c.frames << " value " << c.value);
        const auto picture = KitTestPictures::make (strip, 2 * W, c.stripFrameRows, c.frames);
        KSKnob knob (nullptr, 0.0, picture.data, picture.size, nullptr, -1);
        knob.setName (c.name);
        knob.setRange (c.minimum, c.maximum, 0.0);
        knob.setSkewFactor (c.skew);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setSize (W, H);
        const auto image = KSGuiHarness::render (knob);
        EXPECT_EQ (KitTestPictures::frameAt (image, W / 2, H / 2, strip, c.frames), c.expected);
        ++strip;
    }
}

TEST_F (SliderFixture, DisabledAndHoveredKnobsDrawDimmed)
{
    const auto picture = KitTestPictures::make (30, 40, 40, 1);
    KSKnob knob (nullptr, 0.0, picture.data, picture.size, nullptr, -1);
    knob.setSize (20, 20);
    auto alphaAtCentre = [&] { return (int) KSGuiHarness::render (knob).getPixelAt (10, 10).getAlpha(); };
    EXPECT_EQ (alphaAtCentre(), 255);
    knob.setEnabled (false);
    // Three quarters of 255 is 191.25; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR (alphaAtCentre(), 191, 2);
    knob.setEnabled (true);
    KSGuiHarness::DesktopHost host (knob);
    hover (knob, { 10.0f, 10.0f });
    EXPECT_NEAR (alphaAtCentre(), 191, 2);
}

TEST_F (SliderFixture, SliderThumbsAndBars)
{
    // KSSlider: a 40 x 40 thumb picture of two frames is drawn 20 x 10, placed by proportion.
    const auto thumb = KitTestPictures::make (40, 40, 20, 2);
    KSSlider slider (nullptr, 0.0, thumb.data, thumb.size, nullptr, -1);
    slider.setRange (0.0, 1.0, 0.0);
    slider.setSize (20, 100);
    // A thumb 10 pixels high leaves 90 pixels of travel on a height of 100, with the maximum at
    // the top: 0.5 puts its upper edge at 45.
    for (const auto& [value, top] : { std::pair { 0.0, 90 }, std::pair { 1.0, 0 }, std::pair { 0.5, 45 } })
    {
        slider.setValue (value, juce::dontSendNotification);
        const auto image = KSGuiHarness::render (slider);
        EXPECT_EQ (KitTestPictures::frameAt (image, 10, top + 5, 40, 2), 0) << value;
        // Half the height away, wrapped round, nothing may be drawn: for the upper edge 90 this
        // looks at row 140 % 100 = 40.
        EXPECT_EQ (KitTestPictures::frameAt (image, 10, (top + 50) % 100, 40, 2), -1) << value;
    }
    slider.vertical = false;
    slider.setSize (100, 10);
    slider.setValue (1.0, juce::dontSendNotification);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (slider), 85, 5, 40, 2), 0);

    // The pressed frame while the button is down on the slider.
    slider.vertical = true;
    slider.setSize (20, 100);
    slider.showPressedFrame = true;
    slider.setValue (0.5, juce::dontSendNotification);
    KSGuiHarness::DesktopHost host (slider);
    KSGuiHarness::mouseDown (slider, { 10.0f, 50.0f });
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (slider), 10, 50, 40, 2), 1);
    KSGuiHarness::mouseUp (slider, { 10.0f, 50.0f });

    // KSSliderH: the grey bar, then the blue part up to the value.
    KSSliderH bar (nullptr, 0.0, nullptr, -1);
    bar.setRange (0.0, 1.0, 0.0);
    bar.setSize (100, 11);
    const juce::Colour grey (KSSliderH::trackColour), blue (KSSliderH::valueColour);
    struct Case
    {
        double value;
        int x;
        juce::Colour expected;
    };
    // The points keep clear of the edge between the colours, which is at 50 for half value; x 2 at
    // value 0 makes sure that no blue stub is left at the minimum.
    for (const auto& c : { Case { 0.0, 50, grey }, Case { 0.0, 2, grey }, Case { 1.0, 97, blue }, Case { 0.5, 25, blue },
                           Case { 0.5, 75, grey } })
    {
        bar.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (KSGuiHarness::render (bar).getPixelAt (c.x, 5), c.expected) << c.value << " at " << c.x;
    }
    // A bar of 5 in a height of 11 covers rows 3 to 7, so row 1 has to stay transparent.
    EXPECT_EQ (KSGuiHarness::render (bar).getPixelAt (50, 1).getAlpha(), 0) << "5 pixels high, centred";
}

TEST_F (SliderFixture, KnobDragTellsOneStartTheStepsAndOneEnd)
{
    Calls owner;
    KSKnob knob (&owner, 0.01, nullptr, 0, nullptr, -1);
    // A step of 0.01 equals one pixel of a drag over 100 pixels, so 15 pixels give 15 distinct
    // values and 15 value calls, from 0.2 to 0.35.
    knob.setRange (0.0, 1.0, 0.01);
    knob.setValue (0.2, juce::dontSendNotification);
    knob.setSize (40, 40);
    KSGuiHarness::DesktopHost host (knob);
    drag (knob, centreOf (knob), -15);
    EXPECT_NEAR (knob.getValue(), 0.35, 1e-9) << "100 pixels span the range";
    EXPECT_EQ (owner.log[0], "start");
    EXPECT_EQ (owner.log[owner.log.size() - 1], "end");
    EXPECT_EQ (owner.count ("start"), 1);
    EXPECT_EQ (owner.count ("end"), 1);
    EXPECT_EQ (owner.count ("value"), 15) << "every step, synchronously";
}

// 30 pixels ask for +0.3, but b at 0.9 has room for only 0.1, so both knobs move by 0.1: a ends at
// 0.3 and b at 1.0. This keeps the distance between linked knobs, which is why 10 pixels back down
// restore 0.2 and 0.9.
TEST_F (SliderFixture, LinkedKnobsMoveByTheLimitedDelta)
{
    Calls ownerA, ownerB;
    KSKnob a (&ownerA, 0.0, nullptr, 0, nullptr, -1), b (&ownerB, 0.0, nullptr, 0, nullptr, -1);
    for (auto* k : { &a, &b })
    {
        k->setRange (0.0, 1.0, 0.0);
        k->setSize (40, 40);
    }
    a.setValue (0.2, juce::sendNotificationSync);
    b.setValue (0.9, juce::sendNotificationSync);
    a.linkedKnobs = { &b };
    ownerA.log.clear();
    KSGuiHarness::DesktopHost host (a);
    drag (a, centreOf (a), -30);
    EXPECT_NEAR (a.getValue(), 0.3, 1e-9);
    EXPECT_NEAR (b.getValue(), 1.0, 1e-9);
    EXPECT_EQ (ownerA.log[ownerA.log.size() - 2], "value 0.3000") << "the owner hears the limited value";

    // Back down: both move by the full delta again.
    drag (a, centreOf (a), 10);
    EXPECT_NEAR (a.getValue(), 0.2, 1e-9);
    EXPECT_NEAR (b.getValue(), 0.9, 1e-9);
}

// 25 pixels of 100 over a span of 2 bend the value to 0.5; the release then returns it to 0. The
// return has to be announced like the bend, or the owner would keep the bent value while the
// control shows the centre.
TEST_F (SliderFixture, BenderSpringsBackAndTheOwnerHearsTheCentreAtOnce)
{
    Calls owner;
    KSBender bender (&owner, 0.01, nullptr, 0, nullptr, -1);
    bender.setRange (-1.0, 1.0, 0.01);
    bender.setValue (0.0, juce::dontSendNotification);
    bender.setSize (20, 60);
    KSGuiHarness::DesktopHost host (bender);
    drag (bender, { 10.0f, 30.0f }, -25);
    EXPECT_EQ (bender.getValue(), 0.0);
    ASSERT_GE (owner.log.size(), 2);
    EXPECT_EQ (owner.log[owner.log.size() - 1], "value 0.0000") << "synchronously, after the release";
    EXPECT_TRUE (owner.log.contains ("value 0.5000"));
}

TEST_F (SliderFixture, TunerReactsOnlyOnVisiblePixelsAndShowsItsCompanionsWhileHeld)
{
    // Right half opaque, left half transparent (2x art of a 20 x 20 peg).
    juce::Image peg (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    juce::Graphics (peg).fillAll (juce::Colours::transparentBlack);
    {
        juce::Graphics g (peg);
        g.setColour (juce::Colours::red);
        g.fillRect (20, 0, 20, 40);
    }
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (peg, png);
    // The tuner gets a bare pointer into this block; static storage keeps the bytes alive beyond
    // the test.
    static juce::MemoryBlock data;
    data = png.getMemoryBlock();

    KSTuner tuner (nullptr, 0.0, data.getData(), (int) data.getSize(), nullptr, -1);
    tuner.setSize (20, 20);
    // Component pixels map to art pixels at twice the coordinate: x 4 reads column 8, transparent,
    // and x 14 reads column 28, opaque. At x 20, column 40 would be past the picture, and the
    // answer must be no.
    EXPECT_FALSE (tuner.hitTest (4, 10));
    EXPECT_TRUE (tuner.hitTest (14, 10));
    EXPECT_FALSE (tuner.hitTest (20, 10)) << "outside the picture";

    juce::Component page, companion;
    page.setSize (40, 20);
    page.addChildComponent (companion);
    page.addAndMakeVisible (tuner);
    tuner.companionA = &companion;
    KSGuiHarness::DesktopHost host (page);
    // JUCE asks hitTest while it looks for the component under a point, so a refusal lets the
    // click through to the page behind.
    EXPECT_EQ (page.getComponentAt (4, 10), &page) << "a click on a transparent pixel misses the peg";
    KSGuiHarness::mouseDown (page, { 14.0f, 10.0f });
    EXPECT_TRUE (companion.isVisible());
    KSGuiHarness::mouseUp (page, { 14.0f, 10.0f });
    EXPECT_FALSE (companion.isVisible());
}

// With 90 units on 90 pixels of travel, one pixel is one unit and the maximum is at the top. A
// press outside the zone still sends an end without a start, so an owner has to cope with an
// unpaired end.
TEST_F (SliderFixture, FXSliderGrabsOnlyInItsThumbZoneAndEndsOnEveryRelease)
{
    // A 40 x 20 thumb (drawn 20 x 10) on a 100-pixel fader: 90 pixels of travel.
    const auto thumb = KitTestPictures::make (41, 40, 20, 1);
    Calls owner;
    FXSlider fader (&owner, 0.0, thumb.data, thumb.size, nullptr, -1);
    fader.setRange (0.0, 90.0, 0.0);
    fader.setValue (90.0, juce::dontSendNotification);
    fader.setSize (20, 100);
    EXPECT_EQ (fader.travel, 90);
    EXPECT_EQ (fader.thumbTop (90.0), 0);
    EXPECT_EQ (fader.thumbTop (0.0), 90);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (fader), 10, 5, 41, 1), 0);
    KSGuiHarness::DesktopHost host (fader);

    // Beside the thumb: no grab, no move, still an end.
    drag (fader, { 10.0f, 50.0f }, 10);
    EXPECT_EQ (fader.getValue(), 90.0);
    EXPECT_EQ (owner.log, juce::StringArray ("end"));

    // In the zone below the drawn thumb (up to the picture's pixel height): grabbed, moved by its own drag.
    owner.log.clear();
    // The thumb is drawn on rows 0 to 9, but the zone is as high as the picture, 20 rows, so y 15
    // grabs. Nine pixels down take 90 to 81 in nine value calls; the thumb does not jump to the
    // pointer.
    drag (fader, { 10.0f, 15.0f }, 9);
    EXPECT_NEAR (fader.getValue(), 81.0, 1e-4);
    EXPECT_EQ (owner.log[0], "start");
    EXPECT_EQ (owner.count ("value"), 9);
    EXPECT_EQ (owner.log[owner.log.size() - 1], "end");

    // No travel: nothing grabs.
    fader.setSize (20, 10);
    owner.log.clear();
    drag (fader, { 10.0f, 2.0f }, 3);
    EXPECT_EQ (owner.count ("start"), 0);
}

// Thumbs are 15 pixels wide, so 142 - 15 leaves 127 pixels of travel and one pixel is one unit,
// with larger values further left. The values run in falling order, and a dragged thumb stops one
// short of its neighbour.
TEST_F (SliderFixture, MultipleSlidersResetKeepOrderAndNeedRoom)
{
    KSAtomicIntArray values { 100, 90, 20, 10 };
    KSMultipleSlidersV1 strip (&values);
    strip.setSize (142, 30); // 127 pixels of travel: x = 127 - value
    EXPECT_EQ (strip.xOf (0), 127);
    EXPECT_EQ (strip.xOf (127), 0);
    KSGuiHarness::DesktopHost host (strip);

    KSGuiHarness::click (strip, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (values.toVector(), (std::vector<int> { 95, 63, 47, 31 }));
    EXPECT_EQ (KSMultipleSlidersV1::defaultValues (3), (std::vector<int> { 95, 63, 31 }));

    // Drag the thumb of 63 (x 64) left onto 95: it stops one short.
    const juce::Point<float> grab { 69.0f, 7.0f };
    KSGuiHarness::mouseMove (strip, grab);
    // The hover picks the thumb before the press: the one for 63 covers x 64 to 78, and 69 - 64 =
    // 5 is kept as the grab offset so that it does not jump.
    ASSERT_EQ (strip.selectedIndex, 1);
    EXPECT_EQ (strip.grabOffset, 5);
    KSGuiHarness::mouseDown (strip, grab);
    for (int x = 68; x >= 0; --x)
        KSGuiHarness::mouseDown (strip, { (float) x, 7.0f });
    KSGuiHarness::mouseUp (strip, { 0.0f, 7.0f });
    // With the pointer at x 0 the thumb would be at -5, worth 132, but the neighbour at 95 holds
    // it at 94.
    EXPECT_EQ (values.toVector(), (std::vector<int> { 95, 94, 47, 31 }));

    // The last thumb cannot reach 0; the first cannot pass 125.
    KSGuiHarness::mouseMove (strip, { 100.0f, 7.0f }); // thumb of 31 at x 96
    ASSERT_EQ (strip.selectedIndex, 3);
    KSGuiHarness::mouseDown (strip, { 100.0f, 7.0f });
    for (int x = 101; x <= 142; ++x)
        KSGuiHarness::mouseDown (strip, { (float) x, 7.0f });
    KSGuiHarness::mouseUp (strip, { 142.0f, 7.0f });
    EXPECT_EQ (values[3], 1);

    // A strip no wider than a thumb has no travel.
    strip.setSize (15, 30);
    values = { 95, 63, 47, 31 };
    // Sets by hand what a hover and an earlier move would leave behind, so the presses meet a
    // selected thumb and a changed x; with a travel of 0 the values still must not move.
    strip.selectedIndex = 0;
    strip.lastMouseX = 100;
    KSGuiHarness::mouseDown (strip, { 1.0f, 7.0f });
    KSGuiHarness::mouseDown (strip, { 5.0f, 7.0f });
    KSGuiHarness::mouseUp (strip, { 5.0f, 7.0f });
    EXPECT_EQ (values.toVector(), (std::vector<int> { 95, 63, 47, 31 }));
}

// The interval decides the number of decimals and the value is padded to it: 12.5 with a step of
// 0.01 reads 12.50, while steps of 1 and 10 give no decimals.
TEST_F (SliderFixture, ReadOutDecimalsFollowTheInterval)
{
    struct Case
    {
        double interval, value;
        const char* text;
    };
    const Case cases[] = { { 0.5, 2.5, "2.5" },   { 0.05, 2.5, "2.50" }, { 0.005, 2.5, "2.500" },
                           { 1.0, 3.0, "3" },     { 0.01, 12.5, "12.50" }, { 0.1, 1.0, "1.0" },
                           { 10.0, 120.0, "120" } };
    for (const auto& c : cases)
        EXPECT_EQ (KSSliderAndKnob::formatValue (c.value, c.interval), c.text) << c.interval;
}

//==============================================================================
namespace
{
    // A text slider under the kit's look, on the desktop.
    struct TextSliderRig
    {
        TextSliderRig (double minimum, double maximum, double interval, bool logarithmic = false)
            : slider (&owner, interval, nullptr, 0, nullptr, -1, "value", logarithmic, true)
        {
            slider.setRange (minimum, maximum, interval);
            slider.setLookAndFeel (&KSLookAndFeelV1::getInstance());
            slider.setSize (60, 20);
        }
        ~TextSliderRig() { slider.setLookAndFeel (nullptr); }

        Calls owner;
        KSTextSlider slider;
    };

    // Null unless the label is being edited. The label deletes its editor on closing, so the
    // pointer has to be fetched anew after each opening.
    juce::TextEditor* editorOf (KSTextSlider& s)
    {
        return s.getValueLabel().getCurrentTextEditor();
    }
}

// An enabled slider, or one told to show its value when disabled, shows the number with its suffix
// after a space. Otherwise it draws dashes, which are checked here through their ink alone.
TEST_F (SliderFixture, TextSliderShowsValueWithDecimalsSuffixOrDashes)
{
    struct Case
    {
        double interval, value;
        const char* suffix;
        bool enabled, showWhenDisabled;
        const char* text;
    };
    const Case cases[] = {
        { 0.01, 12.5, "", true, false, "12.50" }, { 1.0, 7.0, "", true, false, "7" },
        { 1.0, 120.0, "ms", true, false, "120 ms" }, { 0.25, 1.5, "", true, false, "1.50" },
        { 0.5, 2.5, "", false, false, "--" },     { 0.5, 2.5, "", false, true, "2.5" },
    };
    for (const auto& c : cases)
    {
        TextSliderRig rig (0.0, 200.0, c.interval);
        rig.slider.setTextValueSuffix (c.suffix);
        rig.slider.setValue (c.value, juce::dontSendNotification);
        rig.slider.setEnabled (c.enabled);
        rig.slider.showValueWhenDisabled = c.showWhenDisabled;
        if (c.enabled || c.showWhenDisabled)
        {
            EXPECT_EQ (rig.slider.getDisplayText(), c.text) << c.interval;
        }
        // The text is drawn: some ink in the middle row.
        const auto image = KSGuiHarness::render (rig.slider);
        int ink = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            ink += image.getPixelAt (x, 10).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (ink, 0) << c.text;
    }

    // A text offset moves the value and the dashes by exactly that much; none is the default.
    for (const bool enabled : { true, false })
    {
        TextSliderRig rig (0.0, 200.0, 1.0);
        rig.slider.setSize (60, 26);
        rig.slider.setValue (88.0, juce::dontSendNotification);
        rig.slider.setEnabled (enabled);
        const auto plain = KitTestPictures::inkBounds (KSGuiHarness::render (rig.slider));
        ASSERT_FALSE (plain.isEmpty());
        // Ending on 0, 0 shows that an offset replaces the one before: added up, the text would
        // still stand at 3, 1.
        for (const auto& [x, y] : { std::pair { 0, -1 }, std::pair { 3, 2 }, std::pair { 0, 0 } })
        {
            rig.slider.setTextOffset (x, y);
            EXPECT_EQ (KitTestPictures::inkBounds (KSGuiHarness::render (rig.slider)), plain.translated (x, y))
                << (enabled ? "value " : "dashes ") << x << ", " << y;
        }
    }
    EXPECT_EQ (KSTextSlider::decimalsOf (1.0), 0);
    EXPECT_EQ (KSTextSlider::decimalsOf (0.5), 1);
    EXPECT_EQ (KSTextSlider::decimalsOf (0.01), 2);
    EXPECT_EQ (KSTextSlider::decimalsOf (0.25), 2);
}

TEST_F (SliderFixture, TextSliderDragsLinearlyOrLogarithmically)
{
    // An interval of 0 means no snapping. 100 pixels span the range of 10, so 25 pixels up add 2.5
    // to 4.
    TextSliderRig linear (0.0, 10.0, 0.0);
    linear.slider.setValue (4.0, juce::dontSendNotification);
    KSGuiHarness::DesktopHost host (linear.slider);
    drag (linear.slider, { 30.0f, 10.0f }, -25);
    EXPECT_NEAR (linear.slider.getValue(), 6.5, 1e-6);
    EXPECT_NEAR (linear.slider.lastChange, 2.5, 1e-6);
    EXPECT_EQ (linear.owner.log[0], "start");
    EXPECT_EQ (linear.owner.count ("start"), 1);
    EXPECT_EQ (linear.owner.count ("end"), 1);
    EXPECT_EQ (linear.owner.log[linear.owner.log.size() - 1], "end");
    EXPECT_FALSE (linear.slider.editing) << "a drag does not open the editor";

    drag (linear.slider, { 30.0f, 10.0f }, -400);
    EXPECT_EQ (linear.slider.getValue(), 10.0) << "clamped";
}

TEST_F (SliderFixture, LogarithmicTextSliderDragsByRatio)
{
    TextSliderRig log (20.0, 20000.0, 0.0, true);
    log.slider.setValue (200.0, juce::dontSendNotification);
    // The range comes from the bound parameter; unbound, the owner sets it through setRange.
    log.slider.logMin = (float) std::log10 (20.0);
    // The two logarithms, about 1.301 and 4.301, are 3 decades apart, so 100 pixels of drag are a
    // factor of 1000. The 50 pixels below give sqrt(1000), about 31.6, which takes 200 to about
    // 6325 and is what lastChange then holds.
    log.slider.logMax = (float) std::log10 (20000.0);
    KSGuiHarness::DesktopHost host (log.slider);
    drag (log.slider, { 30.0f, 10.0f }, -50);
    EXPECT_NEAR (log.slider.getValue(), 200.0 * std::sqrt (1000.0), 1.0);
    EXPECT_NEAR (log.slider.lastChange, std::sqrt (1000.0), 1e-3);
    drag (log.slider, { 30.0f, 10.0f }, 500);
    EXPECT_NEAR (log.slider.getValue(), 20.0, 1e-3);
}

// A click without movement opens the editor and tells the owner nothing; Return then sends start,
// value and end together, as a drag of one step would. Escape, or Return on text without a number,
// leaves the value and sends no call.
TEST_F (SliderFixture, TextSliderClickOpensTheEditorAndACommitIsOneCompleteChange)
{
    TextSliderRig rig (0.0, 10.0, 1.0);
    rig.slider.setTextValueSuffix ("ms");
    rig.slider.setValue (4.0, juce::dontSendNotification);
    KSGuiHarness::DesktopHost host (rig.slider);

    KSGuiHarness::click (rig.slider);
    ASSERT_TRUE (rig.slider.editing);
    auto* editor = editorOf (rig.slider);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "4 ms");
    EXPECT_EQ (editor->getHighlightedText(), "4 ms");
    EXPECT_TRUE (rig.owner.log.isEmpty());

    // Letters are refused; digits pass.
    editor->setText ({}, false);
    editor->insertTextAtCaret ("x7");
    EXPECT_EQ (editor->getText(), "7");
    // The commit closes the editor, so the pointer must not be used after this line; the later
    // steps fetch a new one.
    typeKey (*editor, juce::KeyPress::returnKey);
    EXPECT_EQ (rig.slider.getValue(), 7.0);
    EXPECT_EQ (rig.owner.log, juce::StringArray ({ "start", "value 7.0000", "end" }));
    EXPECT_FALSE (rig.slider.editing);
    EXPECT_FALSE (rig.slider.getValueLabel().isVisible());
    EXPECT_NEAR (rig.slider.lastChange, 3.0, 1e-9);

    // Above the maximum: the maximum.
    rig.owner.log.clear();
    KSGuiHarness::click (rig.slider);
    editorOf (rig.slider)->setText ("25", false);
    typeKey (*editorOf (rig.slider), juce::KeyPress::returnKey);
    EXPECT_EQ (rig.slider.getValue(), 10.0);

    // Escape discards.
    rig.owner.log.clear();
    KSGuiHarness::click (rig.slider);
    editorOf (rig.slider)->setText ("3", false);
    typeKey (*editorOf (rig.slider), juce::KeyPress::escapeKey);
    EXPECT_EQ (rig.slider.getValue(), 10.0);
    EXPECT_TRUE (rig.owner.log.isEmpty());
    EXPECT_FALSE (rig.slider.editing);

    // A commit with no number changes nothing.
    KSGuiHarness::click (rig.slider);
    editorOf (rig.slider)->setText ({}, false);
    typeKey (*editorOf (rig.slider), juce::KeyPress::returnKey);
    EXPECT_EQ (rig.slider.getValue(), 10.0);
    EXPECT_TRUE (rig.owner.log.isEmpty());
}

// A deltaY of 0.5 moves by one wheelStep, from 4 to 5, and logs a value without start or end. The
// event goes on to the parent even when the slider is at its maximum. With wheelEnabled off it is
// not passed on either.
TEST_F (SliderFixture, TextSliderWheelStepsAndPassesTheEventOn)
{
    struct Parent : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    } parent;
    TextSliderRig rig (0.0, 5.0, 1.0);
    parent.setSize (60, 20);
    parent.addAndMakeVisible (rig.slider);
    rig.slider.useWheelStep = true;
    rig.slider.wheelStep = 1.0f;
    rig.slider.setValue (4.0, juce::dontSendNotification);

    juce::MouseWheelDetails up {};
    up.deltaY = 0.5f;
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, {}, 0.0f,
                                         0.0f, &rig.slider, &rig.slider, juce::Time::getCurrentTime(), {},
                                         juce::Time::getCurrentTime(), 1, false);
    rig.slider.mouseWheelMove (event, up);
    EXPECT_EQ (rig.slider.getValue(), 5.0);
    EXPECT_EQ (rig.owner.log, juce::StringArray ("value 5.0000"));
    rig.slider.mouseWheelMove (event, up);
    EXPECT_EQ (rig.owner.log.size(), 1) << "at the maximum nothing changes";
    EXPECT_EQ (parent.wheels, 2);

    rig.slider.wheelEnabled = false;
    rig.slider.mouseWheelMove (event, up);
    EXPECT_EQ (parent.wheels, 2);
}

TEST_F (SliderFixture, RowTextSliderSnapsTheLastChange)
{
    RowTextSlider row (0.5);
    row.setRange (-10.0, 10.0, 0.5);
    // Rounds to the nearest multiple of 0.5, halves away from zero: 1.3 is 2.6 steps and becomes
    // 1.5, -0.25 is half a step and becomes -0.5, and 0.74 is 1.48 steps and becomes 0.5.
    for (const auto& [change, snapped] : { std::pair { 1.3, 1.5 }, std::pair { -0.25, -0.5 }, std::pair { 0.74, 0.5 } })
    {
        row.lastChange = change;
        EXPECT_DOUBLE_EQ (row.getSnappedValue(), snapped) << change;
    }
}

TEST_F (SliderFixture, RowTextSliderSpeaksAsASliderNamedAfterItsColumn)
{
    Calls owner;
    RowTextSlider cell (0.1, &owner);
    EXPECT_EQ (cell.getWidth(), 45);
    EXPECT_EQ (cell.getHeight(), 26);
    EXPECT_FALSE (cell.isBound());
    cell.setRange (-24.0, 24.0, 0.1);
    cell.setValue (1.5, juce::dontSendNotification);
    cell.setColumnName ("Tune");
    const auto handler = cell.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getHelp(), "Tune");
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getCurrentValueAsString(), cell.getDisplayText());
    EXPECT_FALSE (value->isReadOnly());
    EXPECT_DOUBLE_EQ (value->getRange().getInterval(), 0.1);

    // A screen reader's text goes through the slider's own conversion.
    value->setValueAsString ("12");
    EXPECT_DOUBLE_EQ (cell.getValue(), 12.0);
    EXPECT_EQ (value->getCurrentValueAsString(), cell.getDisplayText());

    // Without an interval the step is 1 % of the span.
    RowTextSlider free (0.0);
    free.setRange (0.0, 200.0, 0.0);
    const auto freeHandler = free.createAccessibilityHandler();
    EXPECT_DOUBLE_EQ (freeHandler->getValueInterface()->getRange().getInterval(), 2.0);
    free.setSliderStyle (juce::Slider::TwoValueHorizontal);
    // The handler was made before the style changed, so the read-only state is worked out on
    // asking and not stored. A slider with two values has no single one to set.
    EXPECT_TRUE (freeHandler->getValueInterface()->isReadOnly());
}

// The frames have the slider's own size of 60 x 20 and are used pixel for pixel, unlike the knob
// and thumb art, which is drawn at half size.
TEST_F (SliderFixture, TextSliderHoverBackgroundUsesDisplayResolutionFrames)
{
    // Two frames of H rows each: the first at rest, the second under the pointer.
    const auto background = KitTestPictures::make (50, 60, 20, 2);
    Calls owner;
    KSTextSlider slider (&owner, 1.0, background.data, background.size, nullptr, -1, "bg", false, true);
    slider.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    slider.setSize (60, 20);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (slider), 2, 2, 50, 2), 0);
    KSGuiHarness::DesktopHost host (slider);
    hover (slider, { 30.0f, 10.0f });
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (slider), 2, 2, 50, 2), 1);
    slider.setLookAndFeel (nullptr);
}
