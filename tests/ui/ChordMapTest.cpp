/*
 * Tests the fretboard map in two layers: fixed pixel tables for the static geometry, then live
 * maps fed with hand-built mouse events. The live tests share one chord, which the map reaches
 * through a pointer to a pointer, so a click edits the very object the test reads back. A test
 * that writes frets itself calls updateLayout before it looks at the dots.
 */
#include "engine/KSChord.h"
#include "tests/support/GuiHarness.h"
#include "ui/instrument/KSChordMap.h"

#include <gtest/gtest.h>

// Cells under the mouse: columns end at 0, 20, 42, 62 ... 482; rows start at
// y = 7, twelve pixels each, the top row the highest string.
TEST (ChordMapRules, HoverCellsAndDotPositions)
{
    // The x values sit on both sides of column edges. Fret 1 is 22 pixels wide and the columns
    // from fret 2 on are 20, so fret 24 starts at 62 + 21 * 20 = 482. Left of the map gives -1,
    // but x 900 still counts as fret 24.
    const struct
    {
        int x, fret;
    } frets[] = { { -1, -1 }, { 0, 0 }, { 19, 0 }, { 20, 1 }, { 41, 1 }, { 42, 2 }, { 61, 2 }, { 62, 3 },
                  { 481, 23 }, { 482, 24 }, { 503, 24 }, { 900, 24 } };
    for (const auto& f : frets)
        EXPECT_EQ (KSChordMap::fretAt (f.x), f.fret) << "x " << f.x;

    // Rows reject both ends, unlike the columns. For y 66, (66 - 7) / 12 is 4 whole rows down from
    // string 5, hence string 1; one pixel lower begins string 0.
    const struct
    {
        int y, string;
    } strings[] = { { 6, -1 }, { 7, 5 }, { 18, 5 }, { 19, 4 }, { 66, 1 }, { 67, 0 }, { 78, 0 }, { 79, -1 } };
    for (const auto& s : strings)
        EXPECT_EQ (KSChordMap::stringAt (s.y), s.string) << "y " << s.y;

    // Both are offsets from the cell's corner: 12 right and 3 down for the dot, 2 right and 1 down
    // for the marker. String 5, fret 3 has its corner at (62, 7), so its dot is at (74, 10).
    EXPECT_EQ (KSChordMap::dotPosition (0, 0), juce::Point<int> (12, 70));
    EXPECT_EQ (KSChordMap::dotPosition (5, 3), juce::Point<int> (74, 10));
    EXPECT_EQ (KSChordMap::markerPosition (0, 0), juce::Point<int> (2, 68));
    EXPECT_EQ (KSChordMap::markerPosition (5, 24), juce::Point<int> (484, 8));
}

// Only the thumb is drawn: placed by the visible range against the total,
// nothing at all for an empty total range.
TEST (ChordMapRules, ScrollBarThumb)
{
    using R = juce::Range<double>;
    EXPECT_EQ (ChordMapScrollBar::thumbBounds (R (0, 303), R (0, 303), 303, 5), juce::Rectangle<float> (0, 1, 303, 3));
    // Scrolled fully right: the thumb starts near 120.8 and is about 182.2 wide, so it ends at the
    // bar's edge, 303.
    const auto part = ChordMapScrollBar::thumbBounds (R (0, 504), R (201, 504), 303, 5);
    EXPECT_NEAR (part.getX(), 201.0 / 504.0 * 303.0, 1.0e-3);
    EXPECT_NEAR (part.getWidth(), 303.0 / 504.0 * 303.0, 1.0e-3);
    EXPECT_EQ (part.getY(), 1.0f);
    EXPECT_EQ (part.getHeight(), 3.0f);
    EXPECT_TRUE (ChordMapScrollBar::thumbBounds (R (0, 0), R (0, 0), 303, 5).isEmpty());
    EXPECT_EQ (ChordMapScrollBar::thumbAlpha (true), 0x33);
    EXPECT_EQ (ChordMapScrollBar::thumbAlpha (false), 0x1F);

    juce::ScopedJuceInitialiser_GUI gui;
    ChordMapScrollBar bar;
    bar.setSize (303, 5);
    bar.setRangeLimits (0.0, 0.0);
    const auto empty = KSGuiHarness::render (bar);
    for (int x = 0; x < 303; x += 50)
        EXPECT_EQ (empty.getPixelAt (x, 2).getAlpha(), 0) << x;
    bar.setRangeLimits (0.0, 303.0);
    bar.setCurrentRange (0.0, 303.0);
    const auto full = KSGuiHarness::render (bar);
    EXPECT_GT (full.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_GT (full.getPixelAt (300, 2).getAlpha(), 0);
}

//==============================================================================
namespace
{
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    };

    // Both component arguments are c, so the position is local to it and the handlers can be
    // called directly, without a window.
    juce::MouseEvent event (juce::Component& c, int x, int y)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, { (float) x, (float) y }, now, 1, false);
    }

    // The centre of a cell.
    juce::Point<int> cell (int string, int fret)
    {
        // For string 0, fret 0 the marker is at (2, 68), which gives (10, 73), the middle of x 0
        // to 19 and y 67 to 78.
        return { KSChordMap::markerPosition (string, fret).x + 8, KSChordMap::markerPosition (string, fret).y + 5 };
    }
}

class ChordMap : public ::testing::Test
{
protected:
    void click (KSChordMap& map, int string, int fret)
    {
        const auto p = cell (string, fret);
        map.mouseMove (event (map, p.x, p.y));
        map.mouseDown (event (map, p.x, p.y));
    }

    // Declared first, so JUCE is up before the other members exist and shuts down after they are
    // gone.
    juce::ScopedJuceInitialiser_GUI gui;
    KSChord chord { 0, 0 }; // C major from the voicing table
    KSChord* slot = &chord;
    int openNotes[6] { 40, 45, 50, 55, 59, 64 };
    Listener listener;
};

TEST_F (ChordMap, SizesTooltipAndHoverCallback)
{
    KSChordMap full (&listener, &slot, openNotes, true), narrow (nullptr, &slot, openNotes, false);
    EXPECT_EQ (full.getWidth(), 504);
    EXPECT_EQ (full.getHeight(), 78);
    EXPECT_EQ (narrow.getWidth(), 464);

    // Open note 40 plus 3 is 43, written G1 because MIDI 60 counts as C3 here. String index 0 is
    // shown as string 6.
    const auto p = cell (0, 3);
    full.mouseMove (event (full, p.x, p.y));
    EXPECT_EQ (full.getTooltip(), "String 6, Fret 3, G1");
    EXPECT_TRUE (full.getMarker().visible);
    EXPECT_EQ (juce::Point<int> (full.getMarker().x, full.getMarker().y), KSChordMap::markerPosition (0, 3));
    full.mouseExit (event (full, p.x, p.y));
    EXPECT_FALSE (full.getMarker().visible);
    EXPECT_EQ (full.getHoverString(), -1);

    int called = 0, lastNote = -1;
    narrow.setHoverCallback ([&] (int s, int f, int note) {
        ++called;
        // Packs the three arguments into one number, so a single comparison checks them together.
        lastNote = note + 100 * s + 1000 * f;
    });
    const auto q = cell (4, 2);
    narrow.mouseMove (event (narrow, q.x, q.y));
    narrow.mouseMove (event (narrow, q.x + 1, q.y));
    EXPECT_EQ (called, 2); // on every move, not only when the cell changes
    EXPECT_EQ (lastNote, 61 + 400 + 2000);
    EXPECT_TRUE (narrow.getTooltip().isEmpty());
}

TEST_F (ChordMap, ClicksSetMuteAndRestoreFretsThenReidentify)
{
    KSChordMap map (&listener, &slot, openNotes, true);
    chord.applyVoicingTable();
    map.updateLayout();
    const int before[6] { chord.frets[0], chord.frets[1], chord.frets[2], chord.frets[3], chord.frets[4], chord.frets[5] };
    EXPECT_EQ (map.getDot (0).visible, before[0] >= 0);

    // Lowest string to fret 3: the chord is identified afresh from its frets.
    KSChord expected = chord;
    // The copy is taken before the click and identified by the same routine, so the test depends
    // on no particular chord name.
    expected.frets[0] = 3;
    expected.identifyFromFrets();
    click (map, 0, 3);
    EXPECT_EQ (chord.frets[0], 3);
    EXPECT_TRUE (map.getDot (0).visible);
    EXPECT_EQ (juce::Point<int> (map.getDot (0).x, map.getDot (0).y), KSChordMap::dotPosition (0, 3));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listener.changes == 1; }));
    EXPECT_EQ (chord.root, expected.root);
    EXPECT_EQ (chord.type, expected.type);
    EXPECT_EQ (chord.bass, expected.bass);
    click (map, 0, 3);
    EXPECT_EQ (chord.frets[0], -1);
    EXPECT_FALSE (map.getDot (0).visible);
    click (map, 0, 5);
    EXPECT_EQ (chord.frets[0], 5);

    // A disabled map, and a click above the rows, do nothing.
    map.setEnabled (false);
    click (map, 1, 7);
    EXPECT_EQ (chord.frets[1], before[1]);
    map.setEnabled (true);
    // x 30 lies in fret 1's column, so it is the row, y 3, that makes this point miss.
    map.mouseMove (event (map, 30, 3));
    map.mouseDown (event (map, 30, 3));
    EXPECT_EQ (chord.frets[1], before[1]);

    // A stored fret above 24 keeps its value but shows no dot.
    chord.frets[2] = 30;
    map.updateLayout();
    EXPECT_FALSE (map.getDot (2).visible);
    EXPECT_EQ (chord.frets[2], 30);
}

TEST_F (ChordMap, MinimumStringsRefusesTheMute)
{
    KSChordMap map (nullptr, &slot, openNotes, false);
    map.minimumStrings = 2;
    // Two strings sound, which is the minimum, so muting string 1 is refused. Once string 2 sounds
    // as well, the same click is accepted and leaves two.
    for (int s = 0; s < 6; ++s)
        chord.frets[s] = s < 2 ? 2 : -1;
    click (map, 1, 2);
    EXPECT_EQ (chord.frets[1], 2);
    click (map, 2, 4);
    click (map, 1, 2);
    EXPECT_EQ (chord.frets[1], -1);
}
