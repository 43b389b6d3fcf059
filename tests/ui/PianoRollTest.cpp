#include "tests/ui/RiffViewHarness.h"

#include <cmath>

//==============================================================================
// The keyboard's layout, alone

namespace
{
    struct KeyboardRig
    {
        explicit KeyboardRig (float s) : scale (s) {}
        juce::ScopedJuceInitialiser_GUI gui;
        float scale;
        PianoKeyboard keyboard { nullptr, &scale, {}, {} };
    };
} // namespace

TEST (PianoKeyboardLayout, RowsAndKeysAtTheDocumentedScales)
{
    KeyboardRig rig (1.0f);
    auto& kb = rig.keyboard;
    EXPECT_FLOAT_EQ (kb.getKeyHeight(), 12.0f);
    // At scale 1 note n occupies (1 + 12 (88 - n), 13 + 12 (88 - n)).
    for (int n = 38; n <= 88; ++n)
        EXPECT_EQ (kb.getRowBand (n - 38), juce::Range<int> (1 + 12 * (88 - n), 13 + 12 * (88 - n))) << n;
    const std::pair<int, juce::Range<int>> shapes[] {
        { 88, { 1, 21 } }, { 87, { 12, 26 } }, { 84, { 42, 61 } }, { 60, { 330, 349 } }, { 38, { 598, 617 } },
    };
    for (const auto& [note, shape] : shapes)
        EXPECT_EQ (kb.getKeyShape (note - 38), shape) << note;
    EXPECT_EQ (kb.getHeight(), 617);
    EXPECT_EQ (kb.getWidth(), 89);
    // Keys: white ones 89 px wide, black ones 52 px and on top.
    EXPECT_EQ (kb.getKey (60)->getBounds(), juce::Rectangle<int> (0, 330, 89, 19));
    EXPECT_EQ (kb.getKey (61)->getWidth(), 52);
    EXPECT_EQ (kb.noteAt ({ 20, kb.getKey (61)->getY() + 2 }), 61);
    EXPECT_EQ (kb.noteAt ({ 70, kb.getKey (61)->getBottom() - 2 }), 60);

    for (const int n : { 37, 38, 39, 40, 42, 44, 46, 48, 49, 88 })
        EXPECT_EQ (PianoKeyboard::isBlackKey (n), n % 12 == 1 || n % 12 == 3 || n % 12 == 6 || n % 12 == 8 || n % 12 == 10);
}

TEST (PianoKeyboardLayout, EveryScaleStacksItsRowsAndSharesTheLeftoverPixels)
{
    struct Case
    {
        float scale;
        int octave, height;
    };
    // 150 px per octave: trunc(144 s) = 150.
    const Case cases[] { { 0.714f, 102, 437 }, { 1.0f, 144, 617 }, { 1.2f, 172, -1 }, { 1.43f, 205, 878 }, { 150.5f / 144.0f, 150, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        KeyboardRig rig (c.scale);
        auto& kb = rig.keyboard;
        EXPECT_FLOAT_EQ (kb.getKeyHeight(), (float) c.octave / 12.0f);
        if (c.height > 0)
        {
            EXPECT_EQ (kb.getHeight(), c.height);
        }
        int sum = 0;
        for (const int h : kb.getRowHeights())
            sum += h;
        EXPECT_EQ (sum, c.octave);
        // Rows are contiguous from the top row down; keys go down the same way.
        for (int k = 0; k < 50; ++k)
        {
            EXPECT_EQ (kb.getRowBand (k).getStart(), kb.getRowBand (k + 1).getEnd());
            EXPECT_LT (kb.getKeyShape (k + 1).getStart(), kb.getKeyShape (k).getStart());
        }
        // Every row lies inside its key: the rows line up with the keys.
        for (int k = 0; k < 51; ++k)
        {
            const auto key = kb.getKeyShape (k), row = kb.getRowBand (k);
            if (PianoKeyboard::isBlackKey (k + 38))
            {
                EXPECT_TRUE (key.getStart() < row.getStart() && key.getEnd() > row.getEnd() - 1) << k;
            }
        }
    }
    // With 150 px the six leftover pixels go to F, G, B, D, E and A.
    KeyboardRig rig (150.5f / 144.0f);
    const auto& h = rig.keyboard.getRowHeights();
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_EQ (h[(size_t) pc], (pc == 5 || pc == 7 || pc == 11 || pc == 2 || pc == 4 || pc == 9) ? 13 : 12) << pc;
}

TEST (PianoRollLeftPane, VisibleFractionScaleClampingAndReset)
{
    juce::ScopedJuceInitialiser_GUI gui;
    float scale = 1.0f;
    PianoRollViewLeftPane pane (nullptr, &scale, {}, {});
    juce::ScrollBar bar (true);
    KSViewport viewport (&pane, nullptr, &bar);
    viewport.setBounds (0, 0, 89, 400);
    bar.setBounds (89, 0, 9, 400);
    bar.addListener (&viewport);
    pane.updateSize();
    EXPECT_EQ (pane.getHeight(), 670);

    // 0.0..0.5 of the pane in a 400 px view: trunc(ceil(800)) / 665, scrolled to
    // the top.
    pane.setVisibleFraction (0.0f, 0.5f, true);
    EXPECT_FLOAT_EQ (scale, 800.0f / 665.0f);
    EXPECT_EQ (pane.getKeyboard().getHeight(), pane.getKeyboard().getLayoutHeight());
    EXPECT_EQ (pane.getHeight(), pane.getAux().getRows()[1].getEnd() + pane.getKeyboard().getHeight() + 5);
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    // The lower edge kept: the view ends at the fraction's end.
    pane.setVisibleFraction (0.5f, 1.0f, false);
    EXPECT_FLOAT_EQ (scale, 800.0f / 665.0f); // same scale: nothing moves
    pane.setVisibleFraction (0.4f, 1.0f, false);
    EXPECT_FLOAT_EQ (scale, 667.0f / 665.0f);
    EXPECT_EQ ((int) bar.getCurrentRange().getEnd(), pane.getHeight());

    pane.setVisibleFraction (0.0f, 0.1f, true);
    EXPECT_FLOAT_EQ (scale, 1.43f);
    pane.setVisibleFraction (0.0f, 1.0f, true);
    EXPECT_FLOAT_EQ (scale, 0.714f);
    pane.setVisibleFraction (0.5f, 0.5f, true); // an empty range says nothing
    EXPECT_FLOAT_EQ (scale, 0.714f);

    // Reset keeps the key at the view's centre there.
    pane.setVisibleFraction (0.0f, 0.1f, true);
    viewport.scrollBarMoved (&bar, 0.0);
    pane.scrollToY (200);
    const float centre = (200.0f - (float) pane.getY()) / (float) pane.getHeight();
    pane.resetScale();
    EXPECT_FLOAT_EQ (scale, 1.0f);
    EXPECT_EQ (pane.getHeight(), 670);
    EXPECT_NEAR ((200.0f - (float) pane.getY()) / 670.0f, centre, 0.01f);
    const int y = pane.getY();
    pane.resetScale(); // at 1.0: nothing moves
    EXPECT_EQ (pane.getY(), y);
    bar.removeListener (&viewport);
}

//==============================================================================
// The piano roll in the viewer

class PianoRollFixture : public RiffViewFixture
{
protected:
    RiffViewer& openPianoRoll()
    {
        stringView = false;
        return openViewer();
    }

    PianoRollMap& roll() { return viewer->getPianoRollMap(); }

    // A point in the piano roll for a tick and a row key (0..52), at the row's
    // centre.
    juce::Point<float> cell (int tick, int rowKey, float into = 0.5f)
    {
        const auto row = roll().getRowBounds (rowKey);
        return { ((float) tick + into) * viewer->pxPerTick + 10.0f, (float) (row.getStart() + row.getLength() / 2) };
    }

    // Scrolls the piano roll so that a row key's band is in view.
    void showRow (int rowKey)
    {
        const auto row = roll().getRowBounds (rowKey);
        auto& bar = viewer->getVerticalScrollBar();
        bar.setCurrentRange (std::max (0, row.getStart() - 60), bar.getCurrentRangeSize(), juce::sendNotificationSync);
    }
};

TEST_F (PianoRollFixture, CommandsAndTheNoteHeightFollowTheView)
{
    openPianoRoll();
    EXPECT_EQ (&viewer->getCurrentNoteMap(), static_cast<RiffMapBase*> (&roll()));
    EXPECT_EQ (roll().getNoteHeight(), 12);
    EXPECT_EQ (roll().getHeight(), 670);
    EXPECT_EQ (roll().getTitle(), TRANS ("__pianoRollMap"));
    stringView = true;
    viewer->setViewMode (0);
    EXPECT_EQ (&viewer->getCurrentNoteMap(), static_cast<RiffMapBase*> (&viewer->getStringMap()));
    stringView = false;
    viewer->setViewMode (1);
    EXPECT_EQ (&viewer->getCurrentNoteMap(), static_cast<RiffMapBase*> (&roll()));
}

TEST_F (PianoRollFixture, CellLookupTable)
{
    openPianoRoll();
    const float ppt = viewer->pxPerTick;
    struct Case
    {
        float x;
        int y, row, tick;
    };
    // Map height 670: the extra rows start at 617 (24 px each at scale 1).
    const Case cases[] {
        { 10.0f, 0, -1, 0 },   { 10.0f, 1, 50, 0 },   { 10.0f, 12, 50, 0 },  { 10.0f, 13, 49, 0 },
        { 10.0f, 600, 1, 0 },  { 10.0f, 601, 0, 0 },  { 10.0f, 612, 0, 0 },  { 10.0f, 614, 0, 0 }, // below the lowest row
        { 10.0f, 616, 0, 0 },  { 10.0f, 617, 51, 0 }, { 10.0f, 640, 51, 0 }, { 10.0f, 641, 52, 0 },
        { 10.0f, 664, 52, 0 }, { 10.0f, 665, -1, 0 }, { 10.0f, 300, 26, 0 }, { 10.0f + 960.0f * ppt, 289, 26, 960 },
        { 10.0f, 288, 27, 0 },
    };
    for (const auto& c : cases)
    {
        const auto got = roll().getCellAt ({ (int) c.x, c.y });
        EXPECT_EQ (got.row, c.row) << c.y;
        EXPECT_EQ (got.tick, c.tick) << c.x;
    }
    // At zoom 20, x = 10 + 2.9 px per tick: the piano roll truncates to tick 2,
    // the string map rounds to 3.
    viewer->zoom = 20.0f;
    roll().refresh();
    const juce::Point<int> p ((int) (10.0f + 2.9f * viewer->pxPerTick), 300);
    EXPECT_EQ (roll().getCellAt (p).tick, 2);
    EXPECT_EQ (viewer->getStringMap().getCellAt (p).tick, 3);
    // Row bounds: pitch rows are the keyboard's bands, the extra rows one key
    // high and centred.
    EXPECT_EQ (roll().getRowBounds (50), juce::Range<int> (1, 13));
    EXPECT_EQ (roll().getRowBounds (51), juce::Range<int> (623, 635));
    EXPECT_EQ (roll().getRowBounds (52), juce::Range<int> (647, 659));
}

TEST_F (PianoRollFixture, AddNoteOnPitchLegatoAndFxRows)
{
    openPianoRoll();
    struct Case
    {
        int rowKey, tick;
        bool snap;
        int begin, end, pitch;
    };
    const Case cases[] {
        { 26, 250, true, 240, 360, 64 },       // MIDI 64, one grid step
        { 26, 250, false, 250, 370, 64 },      // snap off: the pointer's tick
        { 51, 500, true, 480, 600, -1 },       // the legato row
        { 52, 730, true, 720, 840, -1 },       // the FX row
        { 12, 30719, true, 30600, 30720, 50 }, // at the riff's end: placed on the last grid step
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rowKey);
        riffer->snapToGrid = c.snap;
        showRow (c.rowKey);
        viewer->scrollToTick (c.tick);
        controller.midi.clear();
        KSGuiHarness::doubleClick (roll(), cell (c.tick, c.rowKey, 0.0f));
        KSGuiHarness::pumpMessages();
        auto& track = riffer->getRiff().getTrack (c.rowKey);
        ASSERT_EQ (track.notes.size(), 1u);
        const auto& n = track.notes[0];
        EXPECT_EQ (n->begin, c.begin);
        EXPECT_EQ (n->end, c.end);
        EXPECT_EQ (lastHistoryName(), "Add Note");
        EXPECT_EQ (viewer->getSelection().getNotes().size(), 1u);
        if (c.pitch > 0)
        {
            EXPECT_EQ (n->getNoteNumber(), c.pitch);
            // On the string the riff chose, and rebuilt there.
            EXPECT_EQ (riffer->getRiff().getTrack (53 + n->getStringIndex()).notes.size(), 1u);
            EXPECT_TRUE (std::any_of (controller.midi.begin(), controller.midi.end(),
                                      [&] (const KSEngineEvent& e) { return e.status == 0x90 && e.data1 == c.pitch; }));
            // Heard while the button is held: no timed note-off waits.
            for (int id = 0; id < 100; ++id)
                EXPECT_FALSE (roll().isTimerRunning (id)) << id;
        }
        riffer->getEditManager()->undo();
        EXPECT_TRUE (track.notes.empty());
        viewer->getSelection().clear();
        riffer->getRiff().clear();
    }
}

TEST_F (PianoRollFixture, AddNoteStretchesATiedNoteOnTheChosenString)
{
    openPianoRoll();
    // Pitch 45 is the open A string; a tied note ending where the new one begins
    // is stretched by 20 ticks.
    auto tied = addTone (1, 2, 0, 240);
    tied->legatoType = 1;
    showRow (45 - 38);
    viewer->scrollToTick (0);
    KSGuiHarness::doubleClick (roll(), cell (250, 45 - 38, 0.0f));
    ASSERT_EQ (riffer->getRiff().getTrack (54).notes.size(), 2u);
    EXPECT_EQ (tied->end, 260);
    riffer->getEditManager()->undo();
    EXPECT_EQ (tied->end, 240);
    EXPECT_EQ (riffer->getRiff().getTrack (54).notes.size(), 1u);
}

TEST_F (PianoRollFixture, DragsMoveNotesByPitchRowsAsOneStep)
{
    openPianoRoll();
    struct Case
    {
        int startFret, dyPixels, dxTicks;
        juce::ModifierKeys mods;
        int pitch, shift, string; // string -1: the one the riff chooses
        const char* history;
    };
    const Case cases[] {
        { 3, -24, 0, {}, 55, 0, -1, "Move Notes" },     // two key heights up: two
                                                        // semitones
        { 3, 36, 0, {}, 50, 0, -1, "Move Notes" },      // three down
        { 3, -12, 480, {}, 54, 480, -1, "Move Notes" }, // a row up and a beat later
        { 20, -400, 0, {}, 88, 0, -1, "Move Notes" },   // stops at the top row
        // Shift locks the axis and moves whole strings, 20 px each: F on the B
        // string is fret 6.
        { 3, -40, 0, juce::ModifierKeys::shiftModifier, 65, 0, 4, "Move Notes" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (index);
        const int base = 960 + 960 * index;
        auto n = addTone (2, c.startFret, base, base + 480);
        const int startPitch = n->getNoteNumber();
        viewer->getSelection().addNote (n);
        showRow (n->getPitchRow());
        viewer->scrollToTick (base);
        const int steps = riffer->getEditManager()->getNumTransactions();
        const auto press = cell (base + 200, n->getPitchRow());
        const juce::Point<float> to (press.x + (float) c.dxTicks * viewer->pxPerTick, press.y + (float) c.dyPixels);
        KSGuiHarness::mouseMove (roll(), press, c.mods);
        viewer->modifierKeysChanged (c.mods);
        KSGuiHarness::mouseDown (roll(), press, c.mods);
        KSGuiHarness::mouseDrag (roll(), { (press.x + to.x) * 0.5f, (press.y + to.y) * 0.5f }, c.mods);
        KSGuiHarness::mouseDrag (roll(), to, c.mods);
        KSGuiHarness::mouseUp (roll(), to, c.mods);
        viewer->modifierKeysChanged ({});

        EXPECT_EQ (n->getNoteNumber(), c.pitch);
        EXPECT_EQ (n->getPitchRow(), c.pitch - 38);
        EXPECT_EQ (n->begin, base + c.shift);
        // The note sits on a string that plays its pitch, at the fret that gives
        // it.
        EXPECT_EQ (riffer->getOpenStringNote (n->getStringIndex()) + n->propertyValue (NoteProperty::fret), c.pitch);
        if (c.string >= 0)
        {
            EXPECT_EQ (n->getStringIndex(), c.string);
        }
        EXPECT_EQ (riffer->getEditManager()->getNumTransactions() - steps, 1);
        EXPECT_EQ (lastHistoryName(), juce::String (c.history));
        riffer->getEditManager()->undo();
        EXPECT_EQ (n->getNoteNumber(), startPitch);
        EXPECT_EQ (n->getStringIndex(), 2);
        EXPECT_EQ (n->begin, base);
        viewer->getSelection().clear();
        riffer->getRiff().clear();
        riffer->getEditManager()->clearHistoryAfterLoad();
        ++index;
    }
}

TEST_F (PianoRollFixture, LassoSelectsAndMutesTheRowsItCovers)
{
    openPianoRoll();
    auto low = addTone (0, 2, 0, 240);    // 42: row 4
    auto mid = addTone (1, 2, 240, 480);  // 47: row 9
    auto high = addTone (5, 0, 480, 720); // 64: row 26
    // Rows from the top down to row 9: every row k whose band reaches below the
    // top or above the bottom.
    const auto flags = roll().markRowsInRange (roll().getRowBounds (26).getStart() + 2, roll().getRowBounds (9).getStart() + 2);
    for (int k = 0; k < 53; ++k)
        EXPECT_EQ (flags[(size_t) k], k >= 9 && k <= 26) << k;
    // From a pitch row into the extra rows: rows 0..the pitch row and the legato
    // row.
    const auto mixed = roll().markRowsInRange (roll().getRowBounds (9).getStart() + 2, roll().getRowBounds (51).getStart() + 2);
    for (int k = 0; k < 53; ++k)
        EXPECT_EQ (mixed[(size_t) k], k <= 9 || k == 51) << k;

    roll().lassoBounds = juce::Rectangle<int> (5, roll().getRowBounds (26).getStart() + 2, 1000,
                                               roll().getRowBounds (9).getStart() - roll().getRowBounds (26).getStart());
    roll().selectInLasso();
    EXPECT_TRUE (mid->selected);
    EXPECT_TRUE (high->selected);
    EXPECT_FALSE (low->selected);
    roll().muteInLasso();
    EXPECT_TRUE (mid->muted);
    EXPECT_TRUE (high->muted);
    EXPECT_FALSE (low->muted);
    EXPECT_EQ (lastHistoryName(), "Mute Note");
    riffer->getEditManager()->undo();
    EXPECT_FALSE (mid->muted);
    EXPECT_FALSE (high->muted);
}

TEST_F (PianoRollFixture, KeyboardAuditionsKeysAtTheirVelocityAndSelectsARowOnCtrlClick)
{
    openPianoRoll();
    auto& kb = viewer->getPianoRollLeftPane().getKeyboard();
    auto a = addTone (5, 0, 0, 240);   // 64
    auto b = addTone (4, 5, 480, 720); // 64 as well
    addTone (0, 0, 0, 240);            // 40
    auto* key = kb.getKey (64);
    ASSERT_NE (key, nullptr);
    const auto centre = key->getBounds().getCentre().toFloat() + juce::Point<float> (30.0f, 0.0f);
    showRow (26);
    const auto count = [this] (int status, int note) {
        return std::count_if (controller.midi.begin(), controller.midi.end(),
                              [=] (const KSEngineEvent& e) { return e.status == status && e.data1 == note; });
    };
    controller.midi.clear();
    KSGuiHarness::mouseMove (kb, centre);
    KSGuiHarness::mouseDown (kb, centre);
    EXPECT_TRUE (key->isPressed());
    EXPECT_EQ (count (0x90, 64), 1);
    EXPECT_EQ (count (0x80, 64), 0); // held while the button is
    // The note sounds at the velocity of where the key was pressed.
    const auto on = std::find_if (controller.midi.begin(), controller.midi.end(),
                                  [] (const KSEngineEvent& e) { return e.status == 0x90 && e.data1 == 64; });
    ASSERT_NE (on, controller.midi.end());
    EXPECT_EQ (on->data2, PianoKeyboard::Key::velocityAt (centre.x, key->getWidth()));
    KSGuiHarness::mouseUp (kb, centre);
    EXPECT_FALSE (key->isPressed());
    EXPECT_EQ (count (0x80, 64), 1);

    // Ctrl-click selects the key's row and sounds nothing.
    KSGuiHarness::mouseDown (kb, centre, juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (key->isPressed());
    KSGuiHarness::mouseUp (kb, centre, juce::ModifierKeys::ctrlModifier);
    juce::ModifierKeys::currentModifiers = {};
    const auto& selected = viewer->getSelection().getNotes();
    ASSERT_EQ (selected.size(), 2u);
    EXPECT_TRUE (a->selected && b->selected);
    EXPECT_EQ (count (0x90, 64), 1);
    // Every note-on of the key met its note-off.
    EXPECT_EQ (count (0x90, 64), count (0x80, 64));
}

// The vertical bar's edges zoom the keyboard and the piano roll with it:
// the dragged thumb's fractions of the pane fill the view (aligned at the
// dragged edge's side), the scale stays within its limits, and a double-click
// on the thumb, not beside it, resets the scale.
TEST_F (PianoRollFixture, VerticalBarEdgeDragsZoomTheViewAndADoubleClickResetsIt)
{
    openPianoRoll();
    auto& bar = viewer->getVerticalScrollBar();
    auto& pane = viewer->getPianoRollLeftPane();
    auto& paneView = viewer->getViewport (RiffViewer::leftPaneViewportIndex);
    auto& mapView = viewer->getViewport (RiffViewer::mapViewportIndex);
    const float x = (float) bar.getWidth() * 0.5f, L = (float) bar.getHeight();
    bar.setCurrentRange (200.0, bar.getCurrentRangeSize(), juce::sendNotificationSync);

    struct Case
    {
        bool startEdge;
        int delta;
        float lowestScale, highestScale;
    };
    for (const auto& c : { Case { true, 8, 1.01f, 1.42f },     // the top edge down: closer
                           Case { false, -6, 1.01f, 1.42f },    // the bottom edge up: closer still
                           Case { true, 40, 1.43f, 1.43f },     // far down: as close as it goes
                           Case { true, -2000, 0.714f, 1.0f },  // past the bar's top: the whole pane
                           Case { false, 2000, 0.714f, 1.0f } })
    {
        const float before = pane.getScale();
        const auto thumb = bar.getThumbForMouse();
        const int grab = c.startEdge ? thumb.getStart() + 1 : thumb.getEnd() - 1;
        int start = thumb.getStart(), end = thumb.getEnd();
        (c.startEdge ? start : end) += c.delta;
        start = juce::jlimit (0, end - 8, start);
        end = juce::jlimit (start + 8, (int) L, end);
        KSGuiHarness::mouseMove (bar, { x, (float) grab });
        ASSERT_TRUE (c.startEdge ? bar.isHoveringStartEdge() : bar.isHoveringEndEdge()) << c.delta;
        KSGuiHarness::mouseDown (bar, { x, (float) grab });
        KSGuiHarness::mouseDrag (bar, { x, (float) grab + (float) c.delta * 0.5f });
        KSGuiHarness::mouseDrag (bar, { x, (float) (grab + c.delta) });
        KSGuiHarness::mouseUp (bar, { x, (float) (grab + c.delta) });

        const float scale = pane.getScale();
        SCOPED_TRACE (testing::Message() << "edge " << c.startEdge << " by " << c.delta << ": scale " << before << " -> " << scale);
        EXPECT_GE (scale, c.lowestScale);
        EXPECT_LE (scale, c.highestScale);
        const int H = pane.getHeight(), top = paneView.getViewPositionY(), vh = paneView.getHeight();
        const float lo = (float) start / L, hi = (float) end / L;
        if (scale > 0.714f && scale < 1.43f)
        {
            // The view shows the dragged fractions, aligned at the dragged edge's side.
            if (c.startEdge)
                EXPECT_NEAR (top, (float) H * lo, 1.0f);
            else
                EXPECT_NEAR (top + vh, std::min ((float) H, (float) H * hi), 1.0f);
            EXPECT_NEAR ((float) vh / (float) H, hi - lo, 2.0f / (float) H);
        }
        // The map, the keyboard and the bar follow the one scale and position.
        EXPECT_EQ (roll().getHeight(), H);
        for (const int note : { 38, 60, 88 })
            EXPECT_EQ (roll().getRowBounds (note - 38), pane.getKeyboard().getRowBand (note - 38)) << note;
        EXPECT_EQ (mapView.getViewPositionY(), top);
        EXPECT_EQ (bar.getRangeLimit().getEnd(), (double) H);
        EXPECT_EQ (bar.getCurrentRangeStart(), (double) top);
    }

    // Zoomed in again, then double-clicks beside the thumb (the first click
    // pages, the second still misses it) and on it.
    bar.setCurrentRange (0.0, bar.getCurrentRangeSize(), juce::sendNotificationSync);
    const auto thumb = bar.getThumbForMouse();
    KSGuiHarness::mouseMove (bar, { x, (float) thumb.getEnd() - 1.0f });
    KSGuiHarness::mouseDown (bar, { x, (float) thumb.getEnd() - 1.0f });
    KSGuiHarness::mouseDrag (bar, { x, (float) thumb.getStart() + 60.0f });
    KSGuiHarness::mouseUp (bar, { x, (float) thumb.getStart() + 60.0f });
    const float zoomed = pane.getScale();
    ASSERT_GT (zoomed, 1.0f);
    ASSERT_LT (bar.getThumbForMouse().getEnd() * 2, (int) L - 3);
    KSGuiHarness::doubleClick (bar, { x, L - 3.0f });
    EXPECT_EQ (pane.getScale(), zoomed);
    const auto inside = bar.getThumbForMouse();
    KSGuiHarness::doubleClick (bar, { x, (float) (inside.getStart() + inside.getEnd()) * 0.5f });
    EXPECT_EQ (pane.getScale(), 1.0f);
    EXPECT_EQ (pane.getHeight(), 670);
    EXPECT_EQ (roll().getHeight(), 670);
    EXPECT_EQ (roll().getNoteHeight(), 12);
}

TEST_F (PianoRollFixture, SnapshotsWithStringPathsAndNoteColours)
{
    openPianoRoll();
    // A melody on string 2 (same pitch twice with a gap, then a leap), one on
    // string 4, and a strum block.
    addTone (2, 2, 0, 240);
    addTone (2, 2, 480, 720);
    addTone (2, 12, 1920, 2160);
    addTone (4, 3, 960, 1440);
    showRow (14);
    viewer->scrollToTick (0);
    auto& r = roll();
    const auto paintRoll = [&] {
        juce::Image image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
        juce::Graphics g (image);
        r.paintEntireComponent (g, true);
        return image;
    };
    const auto plain = paintRoll();
    keepPicture (plain, "pianoRoll-plain");

    auto* connect = dynamic_cast<juce::Button*> (viewer->findChildWithID ("connectNotesButton"));
    auto* colour = dynamic_cast<juce::Button*> (viewer->findChildWithID ("noteColourButton"));
    ASSERT_NE (connect, nullptr);
    ASSERT_NE (colour, nullptr);
    connect->triggerClick();
    colour->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (connectNotes);
    EXPECT_TRUE (noteColour);
    const auto paths = paintRoll();
    keepPicture (paths, "pianoRoll-paths");

    // The 2 px bar between the two equal notes on string 2 is drawn at their
    // row's centre, in the string's colour.
    const auto row = r.getRowBounds (50 + 2 - 38);
    const int y = (row.getStart() + row.getEnd()) / 2;
    const int x = (int) (360.0f * viewer->pxPerTick + 10.0f);
    EXPECT_EQ (paths.getPixelAt (x, y).withAlpha (1.0f), RiffColours::stringColour (2));
    EXPECT_NE (plain.getPixelAt (x, y), paths.getPixelAt (x, y));

    // Two paints give the same pixels and leave the riff unchanged.
    const int before = riffer->getEditManager()->getNumTransactions();
    const auto again = paintRoll();
    for (int yy = 0; yy < paths.getHeight(); yy += 3)
        for (int xx = 0; xx < std::min (paths.getWidth(), 1200); xx += 3)
            ASSERT_EQ (paths.getPixelAt (xx, yy), again.getPixelAt (xx, yy)) << xx << "," << yy;
    EXPECT_EQ (riffer->getEditManager()->getNumTransactions(), before);

    // What a musician sees: the viewer with keyboard and roll.
    keepPicture (viewer->createComponentSnapshot (viewer->getLocalBounds()), "pianoRoll-viewer");
}

// A string path's steep step between two nearly meeting notes (a 2.3 px gap,
// an octave apart) follows the line from the first note's end to the next
// one's begin: on every row between them the string colour lies within a
// pixel of the line, leaning the way the line leans, and nowhere 3 px off it.
TEST_F (PianoRollFixture, SteepPathStepsFollowTheirLine)
{
    openPianoRoll();
    addTone (2, 0, 0, 480);
    addTone (2, 12, 500, 960);
    showRow (18);
    viewer->scrollToTick (0);
    auto& r = roll();
    auto* connect = dynamic_cast<juce::Button*> (viewer->findChildWithID ("connectNotesButton"));
    ASSERT_NE (connect, nullptr);
    connect->triggerClick();
    KSGuiHarness::pumpMessages();
    ASSERT_TRUE (connectNotes);
    juce::Image image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
    {
        juce::Graphics g (image);
        r.paintEntireComponent (g, true);
    }
    const auto low = r.getRowBounds (50 - 38), high = r.getRowBounds (50 + 12 - 38);
    const float x1 = 480.0f * viewer->pxPerTick + 10.0f, y1 = (float) (low.getStart() + low.getEnd()) * 0.5f;
    const float x2 = 500.0f * viewer->pxPerTick + 10.0f, y2 = (float) (high.getStart() + high.getEnd()) * 0.5f;
    ASSERT_GT (x2 - x1, 2.0f);
    const auto stringColour = RiffColours::stringColour (2);
    const auto nearness = [&] (juce::Colour c) {
        return std::abs (c.getRed() - stringColour.getRed()) + std::abs (c.getGreen() - stringColour.getGreen())
               + std::abs (c.getBlue() - stringColour.getBlue());
    };
    for (int y = high.getEnd() + 1; y < low.getStart() - 1; ++y)
    {
        const float lineX = x1 + (x2 - x1) * ((float) y + 0.5f - y1) / (y2 - y1);
        int best = -1, bestNearness = 1 << 30;
        for (int x = (int) x1 - 6; x <= (int) x2 + 6; ++x)
            if (nearness (image.getPixelAt (x, y)) < bestNearness)
                bestNearness = nearness (image.getPixelAt (best = x, y));
        EXPECT_LT (std::abs ((float) best + 0.5f - lineX), 1.0f) << "row " << y;
        EXPECT_LT (bestNearness, 120) << "row " << y;
        for (const int off : { -3, 3 })
            EXPECT_GT (nearness (image.getPixelAt ((int) std::floor (lineX) + off, y)), 120) << "row " << y << ", " << off;
    }
}

TEST_F (PianoRollFixture, StringPathWalkMergesStrumNotesAndSkipsHarmonics)
{
    openPianoRoll();
    auto first = addTone (2, 2, 0, 240);
    auto harmonic = addTone (2, 12, 240, 480);
    harmonic->articulation = 2;
    auto last = addTone (2, 4, 1920, 2160);
    const auto& track = riffer->getRiff().getTrack (55).notes;
    NextToneNoteGetter plain (track);
    EXPECT_EQ (plain.next(), first);
    EXPECT_EQ (plain.next(), last);
    EXPECT_EQ (plain.next(), nullptr);

    // No strum blocks: the merged walk is the plain one.
    const StrumBlockList none;
    NextToneNoteGetterV2 merged (track, 2, none);
    EXPECT_EQ (merged.next(), first);
    EXPECT_EQ (merged.next(), last);
    EXPECT_EQ (merged.next(), nullptr);
}

// Skipping a fresh walk through a tick gives the last element the walk would
// have met up to it and leaves the rest of the walk as it was, strum notes
// merged (one at the begin of a track note) and harmonics skipped; strum notes
// out of order refuse the skip and leave the walk untouched.
TEST_F (PianoRollFixture, StringPathWalkSkipsAsTheFullWalkWould)
{
    openPianoRoll();
    addTone (2, 2, 0, 240);
    addTone (2, 12, 240, 480)->articulation = 2;
    addTone (2, 3, 960, 1200);
    addTone (2, 5, 960, 1100);
    addTone (2, 4, 1920, 2160);
    auto& riff = riffer->getRiff();
    for (int begin : { 960, 1500, 4000 })
    {
        auto block = riffer->makeStrumBlock (*riffer, 0, 30, 100, 0, 0, 0, begin);
        block->setChord (riff.getKeyChord());
        block->rebuildNotes();
        block->setEnd (begin + 240);
        riff.addStrumBlock (block);
    }
    const auto& track = riff.getTrack (55).notes;
    const auto& blocks = riff.getStrumBlocks();
    blocks[0]->getStringNote (2)->begin = 960; // on the begin of two track notes
    std::vector<RiffNotePtr> full;
    {
        NextToneNoteGetterV2 walk (track, 2, blocks);
        while (auto n = walk.next())
            full.push_back (n);
    }
    ASSERT_EQ (full.size(), 7u) << "four tones and three strum notes";
    ASSERT_EQ (full[1]->begin, 960);
    ASSERT_EQ (full[3]->begin, 960) << "a strum note after the track's notes of its begin";

    for (int tick : { -1, 0, 1, 239, 240, 959, 960, 961, 1500, 1919, 1920, 1921, 4000, 99999 })
    {
        SCOPED_TRACE (tick);
        size_t firstAfter = 0;
        while (firstAfter < full.size() && full[firstAfter]->begin <= tick)
            ++firstAfter;
        NextToneNoteGetterV2 walk (track, 2, blocks);
        RiffNotePtr last;
        ASSERT_TRUE (walk.skipThrough (tick, last));
        EXPECT_EQ (last, firstAfter > 0 ? full[firstAfter - 1] : nullptr);
        std::vector<RiffNotePtr> rest;
        while (auto n = walk.next())
            rest.push_back (n);
        EXPECT_EQ (rest, std::vector<RiffNotePtr> (full.begin() + (std::ptrdiff_t) firstAfter, full.end()));
        RiffNotePtr again;
        EXPECT_FALSE (walk.skipThrough (tick, again)) << "a walk under way";
    }

    // The second block's note moved before the first's: no skip, the walk unchanged.
    blocks[1]->getStringNote (2)->begin = 900;
    NextToneNoteGetterV2 walk (track, 2, blocks);
    RiffNotePtr last;
    EXPECT_FALSE (walk.skipThrough (1000, last));
    EXPECT_EQ (walk.next(), full[0]);
}

// The background leaves out the black keys' rows, which are filled over it:
// at any row height and scroll position every pixel in view is still filled.
TEST_F (PianoRollFixture, EveryPixelInViewIsFilledAtAnyRowHeightAndScroll)
{
    openPianoRoll();
    auto& pane = viewer->getPianoRollLeftPane();
    auto* viewport = roll().getParentComponent();
    ASSERT_NE (viewport, nullptr);
    for (const auto& fraction :
         { std::pair{ 0.0f, 1.0f }, std::pair{ 0.2f, 0.5f }, std::pair{ 0.37f, 0.61f }, std::pair{ 0.1f, 0.93f } })
    {
        pane.setVisibleFraction (fraction.first, fraction.second, true);
        for (const int rowKey : { 50, 41, 30, 17, 6, 0 })
        {
            showRow (rowKey);
            KSGuiHarness::pumpMessages();
            juce::Image image (juce::Image::ARGB, viewer->getWidth(), viewer->getHeight(), true);
            {
                juce::Graphics g (image);
                viewer->paintEntireComponent (g, true);
            }
            const auto area = viewer->getLocalArea (viewport, viewport->getLocalBounds())
                                  .getIntersection (viewer->getLocalArea (&roll(), roll().getLocalBounds()));
            ASSERT_FALSE (area.isEmpty());
            int unfilled = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    unfilled += image.getPixelAt (x, y).getAlpha() != 255;
            EXPECT_EQ (unfilled, 0) << "scale " << pane.getScale() << ", row " << rowKey;
        }
    }
}
