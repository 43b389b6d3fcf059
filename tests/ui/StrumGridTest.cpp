/*
 * Checks the strum step grid at two levels. The rule tests call static functions of KSStrumSEQMap
 * that edit a plain vector of steps in place, and compare the result as text. The component tests
 * send hand-made mouse events to a grid that works on a FakeSequence: an edit changes the
 * sequence's pattern directly, calls publish and sends a change message, which reaches the
 * listener only once messages are pumped.
 */
#include "tests/support/GuiHarness.h"
#include "ui/pages/KSStrumSEQMap.h"

#include <gtest/gtest.h>

// Lets EXPECT_EQ compare steps. It stands outside the unnamed namespace, beside the step type, so
// that argument-dependent lookup finds it from inside the test library's templates.
inline bool operator== (const KSStrumSeqStep& a, const KSStrumSeqStep& b)
{
    return a.note == b.note && a.velocity == b.velocity && a.begin == b.begin && a.end == b.end;
}

namespace
{
    using Steps = std::vector<KSStrumSeqStep>;

    std::string show (const Steps& steps)
    {
        std::string s;
        for (const auto& st : steps)
            s += "(" + std::to_string (st.note) + "," + std::to_string (st.velocity) + "," + std::to_string (st.begin) + ","
                 + std::to_string (st.end) + ")";
        return s;
    }

    // Rows: 0 = 83 (stroke), 7 = 72 (stroke), 8 = 71 and 9 = 69 (single strings).
    constexpr int stroke0 = 83, stroke7 = 72, single8 = 71, single9 = 69;
}

// A press: an existing step of the row's note becomes the drag target;
// otherwise the column is cleared for the new step, which is appended.
TEST (StrumGridRules, PressAddsOrPicksAndClearsTheColumn)
{
    // A step is note, velocity, begin and end, with the end column included. So a step over 1 to 6
    // that is cut before column 4 becomes 1 to 3. A press on a step of the same row leaves it as
    // it is, with its velocity of 90, and reports no change.
    const struct
    {
        const char* name;
        Steps before;
        int row, column;
        Steps after;
        // The index counts in the vector after the press: where the stroke at index 1 is removed,
        // the new step takes that index.
        int target;
        bool changed;
    } cases[] = {
        { "empty cell", {}, 0, 3, { { stroke0, 100, 3, 3 } }, 0, true },
        { "covered by the row's own step", { { stroke0, 90, 2, 5 } }, 0, 4, { { stroke0, 90, 2, 5 } }, 0, false },
        { "stroke over a single-string step beginning there", { { single8, 90, 3, 4 } }, 7, 3,
          { { stroke7, 100, 3, 3 } }, 0, true },
        { "single string keeps another string, removes a stroke", { { single8, 90, 3, 3 }, { stroke0, 90, 3, 6 } }, 9, 3,
          { { single8, 90, 3, 3 }, { single9, 100, 3, 3 } }, 1, true },
        { "a longer step is cut before the column", { { stroke0, 90, 1, 6 } }, 7, 4,
          { { stroke0, 90, 1, 3 }, { stroke7, 100, 4, 4 } }, 1, true },
        { "single over a longer single of another string: uncut", { { single8, 90, 1, 6 } }, 9, 4,
          { { single8, 90, 1, 6 }, { single9, 100, 4, 4 } }, 1, true },
        { "a note outside the table counts as a stroke", { { 60, 90, 2, 5 } }, 9, 2, { { single9, 100, 2, 2 } }, 0, true },
        { "steps before the column stay", { { stroke0, 90, 0, 1 } }, 7, 2, { { stroke0, 90, 0, 1 }, { stroke7, 100, 2, 2 } }, 1,
          true },
    };
    for (const auto& c : cases)
    {
        auto steps = c.before;
        bool changed = false;
        const int target = KSStrumSEQMap::press (steps, c.row, c.column, 100, changed);
        EXPECT_EQ (show (steps), show (c.after)) << c.name;
        EXPECT_EQ (target, c.target) << c.name;
        EXPECT_EQ (changed, c.changed) << c.name;
    }
}

// A drag: the end follows the column unless a step begins in the way (two
// single-string steps of different strings excepted); the velocity follows
// the rise, a fifth as fast with Shift, within 1..127.
TEST (StrumGridRules, DragStretchesShortensAndSetsVelocity)
{
    // A blocked drag is still accepted: the step keeps its end, but the velocity may follow. Only
    // a column outside 0 to 15 is refused, and then the rise is dropped as well. With Shift the
    // rise is divided by 5 toward zero, so 10 gives 2 and -9 gives -1.
    const struct
    {
        const char* name;
        Steps before;
        int target, column, startVelocity, rise;
        bool shift, accepted;
        Steps after;
    } cases[] = {
        { "extend", { { stroke0, 100, 2, 2 } }, 0, 5, 100, 0, false, true, { { stroke0, 100, 2, 5 } } },
        { "blocked by a stroke beginning between", { { single8, 100, 2, 2 }, { stroke7, 90, 4, 4 } }, 0, 6, 100, 0, false,
          true, { { single8, 100, 2, 2 }, { stroke7, 90, 4, 4 } } },
        { "blocked at the column itself", { { stroke0, 100, 2, 2 }, { stroke7, 90, 4, 4 } }, 0, 4, 100, 0, false, true,
          { { stroke0, 100, 2, 2 }, { stroke7, 90, 4, 4 } } },
        { "a step beyond the column does not block", { { stroke0, 100, 2, 2 }, { stroke7, 90, 5, 5 } }, 0, 4, 100, 0,
          false, true, { { stroke0, 100, 2, 4 }, { stroke7, 90, 5, 5 } } },
        { "single across another string", { { single8, 100, 2, 2 }, { single9, 90, 4, 4 } }, 0, 6, 100, 0, false, true,
          { { single8, 100, 2, 6 }, { single9, 90, 4, 4 } } },
        { "single across the same string is blocked", { { single8, 100, 2, 2 }, { single8, 90, 4, 4 } }, 0, 6, 100, 0,
          false, true, { { single8, 100, 2, 2 }, { single8, 90, 4, 4 } } },
        { "shorten", { { stroke0, 100, 2, 6 } }, 0, 3, 100, 0, false, true, { { stroke0, 100, 2, 3 } } },
        { "before the begin: length kept", { { stroke0, 100, 4, 6 } }, 0, 1, 100, 0, false, true, { { stroke0, 100, 4, 6 } } },
        { "10 up with Shift adds 2", { { stroke0, 100, 2, 2 } }, 0, 2, 100, 10, true, true, { { stroke0, 102, 2, 2 } } },
        { "9 down with Shift truncates to -1", { { stroke0, 100, 2, 2 } }, 0, 2, 100, -9, true, true, { { stroke0, 99, 2, 2 } } },
        { "10 up without Shift adds 10", { { stroke0, 100, 2, 2 } }, 0, 2, 100, 10, false, true, { { stroke0, 110, 2, 2 } } },
        { "never above 127", { { stroke0, 120, 2, 2 } }, 0, 2, 120, 50, false, true, { { stroke0, 127, 2, 2 } } },
        { "never below 1", { { stroke0, 5, 2, 2 } }, 0, 2, 5, -200, false, true, { { stroke0, 1, 2, 2 } } },
        { "column past the step count ignored", { { stroke0, 100, 2, 2 } }, 0, 16, 100, 30, false, false,
          { { stroke0, 100, 2, 2 } } },
        { "negative column ignored", { { stroke0, 100, 2, 2 } }, 0, -1, 100, 30, false, false, { { stroke0, 100, 2, 2 } } },
    };
    for (const auto& c : cases)
    {
        auto steps = c.before;
        EXPECT_EQ (KSStrumSEQMap::drag (steps, c.target, c.column, 16, c.startVelocity, c.rise, c.shift), c.accepted) << c.name;
        EXPECT_EQ (show (steps), show (c.after)) << c.name;
    }
}

TEST (StrumGridRules, DoubleClickRemovesTheFirstCoveringStepOfTheRow)
{
    // At column 3 all three steps cover the cell, but the first one belongs to another row. Of the
    // two in row 0 the earlier in the vector goes, the one with velocity 80.
    Steps steps { { stroke7, 90, 0, 5 }, { stroke0, 80, 2, 3 }, { stroke0, 70, 3, 3 } };
    EXPECT_FALSE (KSStrumSEQMap::removeAt (steps, 0, 6));
    EXPECT_TRUE (KSStrumSEQMap::removeAt (steps, 0, 3));
    EXPECT_EQ (show (steps), show ({ { stroke7, 90, 0, 5 }, { stroke0, 70, 3, 3 } }));
}

TEST (StrumGridRules, GeometryBeatLinesColoursAndReadOut)
{
    // Columns truncate toward zero; rows are limited to the 14 lanes.
    EXPECT_EQ (KSStrumSEQMap::columnAt (17), 0);
    // A column is 18 pixels wide and a row 16 high: 18 / 18 = 1, and 500 / 16 = 31 is limited to
    // 13.
    EXPECT_EQ (KSStrumSEQMap::columnAt (18), 1);
    EXPECT_EQ (KSStrumSEQMap::rowAt (15), 0);
    EXPECT_EQ (KSStrumSEQMap::rowAt (16), 1);
    EXPECT_EQ (KSStrumSEQMap::rowAt (500), 13);

    // A line lies 2 pixels before the end of a beat. Beats of four 18-pixel columns give 72 - 2 =
    // 70, then 142 and 214; signatures 4 and 5 have beats of three columns, so 54 - 2 = 52, then
    // 106 and 160. Indices outside 0 to 5 give no lines.
    const struct
    {
        int timeSignature;
        juce::Array<int> xs;
    } lines[] = {
        { 0, { 70, 142 } }, { 1, { 70, 142, 214 } }, { 2, { 70, 142, 214 } }, { 3, { 70, 142, 214 } },
        { 4, { 52, 106, 160, 214 } }, { 5, { 52, 106, 160 } }, { 6, {} }, { -1, {} },
    };
    for (const auto& l : lines)
        EXPECT_EQ (KSStrumSEQMap::beatLines (l.timeSignature), l.xs) << l.timeSignature;

    // Red is twice the velocity and blue is 255 less that, so 10 gives 20 and 235. The third
    // argument marks a step that is playing and replaces this colour by a translucent white.
    EXPECT_EQ (KSStrumSEQMap::stepColour (127, false), juce::Colour ((juce::uint8) 254, 0, 1, (juce::uint8) 0xd4));
    EXPECT_EQ (KSStrumSEQMap::stepColour (10, false), juce::Colour ((juce::uint8) 20, 0, 235, (juce::uint8) 0xd4));
    EXPECT_EQ (KSStrumSEQMap::stepColour (10, true), juce::Colour (0xb2ffffff));

    // The row gives the name; the velocity is added only where a step of that row covers the
    // column.
    const Steps steps { { stroke0, 100, 3, 3 } };
    EXPECT_EQ (KSStrumSEQMap::readOut (steps, 0, 3), "U.Stroke | Vel: 100");
    EXPECT_EQ (KSStrumSEQMap::readOut (steps, 0, 4), "U.Stroke");
    EXPECT_EQ (KSStrumSEQMap::readOut (steps, 3, 0), "Mute");
    EXPECT_EQ (KSStrumSEQMap::readOut (steps, 13, 0), "Single");
}

//==============================================================================
namespace
{
    // A sequencer stand-in: one pattern, a settable step count and play state.
    struct FakeSequence : KSStrumSEQMap::Sequence
    {
        // Hands out the slot itself, so the grid edits it in place and the tests read the result
        // there.
        KSStrumSeqPattern* pattern() override { return &slot; }
        int stepCount() const override
        {
            static constexpr int counts[6] { 8, 12, 16, 12, 12, 9 };
            return counts[juce::jlimit (0, 5, timeSig)];
        }
        int timeSignature() const override { return timeSig; }
        bool isPlaying() const override { return playing; }
        int playPosition() const override { return position; }
        void publish() override { ++publishes; }

        KSStrumSeqPattern slot;
        int timeSig = 2, position = 0, publishes = 0;
        bool playing = false;
    };

    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    };

    // Painted pixels come back unpremultiplied: a unit of rounding either way.
    ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected)
    {
        // Example for the rounding: red 200 at alpha 212 is stored as 200 * 212 / 255, about 166,
        // and comes back as 166 * 255 / 212, which is 199.7.
        const auto close = [] (int a, int b) { return std::abs (a - b) <= 2; };
        if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
            && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha()))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
    }

    // The press position is set to the event's own position, also for drags. The distance from the
    // start is therefore 0 in the event, and the grid has to remember where its own press was.
    juce::MouseEvent event (juce::Component& c, int x, int y, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                 mods.withFlags (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 now, { (float) x, (float) y }, now, clicks, false);
    }
}

class StrumGrid : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    FakeSequence sequence;
    Listener listener;
    juce::Label readOut;
    int defaultVelocity = 100;
    // Declared last because it takes the addresses of the members above, which have to be built
    // before it and destroyed after it.
    KSStrumSEQMap grid { &listener, sequence, &defaultVelocity, &readOut };
};

TEST_F (StrumGrid, ClickAddsAStepThatReadsOutAndDrawsInItsVelocityColour)
{
    EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (0, 0, 16 * 18, 224));
    sequence.timeSig = 4; // "4/4Tri"
    grid.updateSize();
    EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (0, 0, 216, 224));

    grid.mouseMove (event (grid, 3 * 18 + 5, 4));
    grid.mouseDown (event (grid, 3 * 18 + 5, 4));
    grid.mouseUp (event (grid, 3 * 18 + 5, 4));
    ASSERT_EQ (sequence.slot.steps.size(), 1u);
    EXPECT_EQ (sequence.slot.steps[0], (KSStrumSeqStep { 83, 100, 3, 3 }));
    EXPECT_EQ (sequence.publishes, 1);
    // A ChangeBroadcaster delivers its message later, so the count is still 0 until messages are
    // pumped.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listener.changes == 1; }));

    const auto image = KSGuiHarness::render (grid);
    EXPECT_EQ (readOut.getText(), "U.Stroke | Vel: 100");
    // The fill (x + 4, y + 3, 7, 7) in (200, 0, 55) at alpha 0xd4 over nothing.
    EXPECT_TRUE (near (image.getPixelAt (3 * 18 + 6, 5), juce::Colour ((juce::uint8) 200, 0, 55, (juce::uint8) 0xd4)));
    // Beat lines of "4/4Tri".
    for (const int x : { 52, 106, 160, 214 })
        EXPECT_EQ (image.getPixelAt (x, 100), juce::Colour (KSStrumSEQMap::beatLineColour)) << x;

    // While playing, the step holding the current step is white.
    sequence.playing = true;
    sequence.position = 12 + 4; // current step (16 - 1) mod 12 = 3
    // The step covers column 3 alone, so a play position counted one off would leave it in its
    // velocity colour.
    EXPECT_TRUE (near (KSGuiHarness::render (grid).getPixelAt (3 * 18 + 6, 5), juce::Colour (0xb2ffffff)));
}

TEST_F (StrumGrid, ShiftDragRaisesVelocityAndStretchesThenDoubleClickRemoves)
{
    grid.mouseMove (event (grid, 2 * 18, 8 * 16 + 8));
    grid.mouseDown (event (grid, 2 * 18, 8 * 16 + 8));
    // The press at y 136 is in row 8 and column 2. This drag ends at y 126, a rise of 10, which
    // Shift cuts to 2, so 100 becomes 102; x 91 is column 5. The pointer is now in row 7, yet the
    // step keeps its note 71.
    grid.mouseDrag (event (grid, 5 * 18 + 1, 8 * 16 - 2, juce::ModifierKeys::shiftModifier));
    ASSERT_EQ (sequence.slot.steps.size(), 1u);
    EXPECT_EQ (sequence.slot.steps[0], (KSStrumSeqStep { 71, 102, 2, 5 }));
    EXPECT_EQ (grid.getHoverColumn(), 5);
    // Past the step count, and left of the grid: ignored.
    grid.mouseDrag (event (grid, 16 * 18, 0));
    grid.mouseDrag (event (grid, -3, 0));
    // Without Shift, y 0 would be a rise of 136 and push the velocity to 127. The unchanged 102
    // shows that the whole event is dropped and not just its column.
    EXPECT_EQ (sequence.slot.steps[0], (KSStrumSeqStep { 71, 102, 2, 5 }));
    grid.mouseUp (event (grid, 5 * 18 + 1, 8 * 16 + 2));
    EXPECT_FALSE (grid.isDragging());

    const int publishes = sequence.publishes;
    grid.mouseDoubleClick (event (grid, 5 * 18 + 1, 8 * 16 + 2, {}, 2));
    EXPECT_TRUE (sequence.slot.steps.empty());
    EXPECT_EQ (sequence.publishes, publishes + 1);

    // A disabled grid edits nothing.
    grid.setEnabled (false);
    grid.mouseDown (event (grid, 18, 4));
    EXPECT_TRUE (sequence.slot.steps.empty());
}

TEST_F (StrumGrid, ClearPatternLeavesAnEmptyPatternAlone)
{
    grid.clearPattern();
    // Nothing was removed, so nothing is published. The step below is written into the slot
    // directly, past the grid, and leaves the count at 0 until the second clear.
    EXPECT_EQ (sequence.publishes, 0);
    sequence.slot.steps = { { 83, 100, 0, 0 } };
    grid.clearPattern();
    EXPECT_TRUE (sequence.slot.steps.empty());
    EXPECT_EQ (sequence.publishes, 1);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listener.changes == 1; }));
}
