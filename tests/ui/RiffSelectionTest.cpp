/*
 * Exercises the selection of notes, chords, strum blocks and controller points, then the lasso
 * painting and the edit tools that turn a tool, the modifier keys and the hovered element into a
 * mode and its cursor. The selection tests build elements with a riffer, feed them to a
 * SortedSelectedElements and read back order, spans, callback counts and transaction names. The
 * tool tests write the hover fields of a manager directly and then let it work out the mode. The
 * last test goes through an open viewer instead, with simulated mouse moves, so hover, mode and
 * cursor are checked together.
 */
#include "tests/ui/RiffViewHarness.h"

// The selection on a real riffer's elements, without a window.
class RiffSelectionTest : public RiffViewFixture
{
protected:
    // Row and string are overwritten after the note is made, so a test sets the sort key exactly,
    // whatever the pitch arguments gave. The row is narrowed to 16 bits.
    RiffNotePtr note (int begin, int row, int end, bool muted = false)
    {
        auto n = riffer->makeToneNote (100, 65, 0, begin, end);
        n->pitchRow = (int16_t) row;
        n->stringIndex = 0;
        n->muted = muted;
        return n;
    }

    // Only the begin goes to the maker; the end is set afterwards.
    std::shared_ptr<KSRiffStrumBlock> strum (int begin, int end)
    {
        auto b = riffer->makeStrumBlock (*riffer, 2, 30, 100, 0, 0, 0, begin);
        b->setEnd (end);
        return b;
    }

    // Declared before the selection because its callbacks write to these counters: members are
    // built in order and destroyed in reverse, so the counters outlive it.
    int notesCleared = 0, chordsCleared = 0, strumsCleared = 0, pointsCleared = 0;
    SortedSelectedElements selection { [this] { ++notesCleared; }, [this] { ++chordsCleared; }, [this] { ++strumsCleared; },
                                       [this] { ++pointsCleared; } };
};

TEST_F (RiffSelectionTest, NotesStaySortedAndEqualKeysAreToldApartByIdentity)
{
    // Begin is compared first, then row: b at 0 leads despite its row 9, and c at 240 with row 2
    // goes before the twins with row 3.
    auto a = note (480, 5, 960), b = note (0, 9, 240), twin1 = note (240, 3, 480), twin2 = note (240, 3, 480), c = note (240, 2, 900);
    // a comes twice in this list but is expected once in the result, so adding a selected note
    // again changes nothing.
    for (auto& n : { a, b, twin1, twin2, c, a })
        selection.addNote (n);
    // A note goes in at the lower bound of its key: before an equal one.
    EXPECT_EQ (selection.getNotes(), (std::vector<RiffNotePtr> { b, c, twin2, twin1, a }));
    EXPECT_TRUE (twin2->selected);
    // The twins have the same begin, row and end, so a removal that matched by key could take the
    // wrong one.
    selection.removeNote (twin2);
    EXPECT_EQ (selection.getNotes(), (std::vector<RiffNotePtr> { b, c, twin1, a }));
    EXPECT_FALSE (twin2->selected);
    EXPECT_TRUE (twin1->selected);

    // Many at once: appended and stable-sorted, flagged once.
    selection.clearNotes();
    // Unlike single adds, which put the later twin first, a batch keeps the given order of equal
    // keys: twin2 stays before twin1. The repeated b goes in once.
    selection.addNotes ({ a, twin2, b, twin1, b });
    EXPECT_EQ (selection.getNotes(), (std::vector<RiffNotePtr> { b, twin2, twin1, a }));
}

TEST_F (RiffSelectionTest, SpansIgnoreMutedEndsAndStartsCompareTheFirstSelectedStrum)
{
    EXPECT_TRUE (selection.getNoteSpan().isNone());
    // The muted note ends at 5000, yet the span stops at 200. Selected alone it still gives its
    // begin, so the span is 150 to 150 and not none.
    auto first = note (100, 0, 200), longMuted = note (150, 0, 5000, true);
    selection.addNote (first);
    selection.addNote (longMuted);
    EXPECT_EQ (selection.getNoteSpan(), (RiffTickRange { 100, 200 }));
    selection.clearNotes();
    selection.addNote (longMuted);
    EXPECT_EQ (selection.getNoteSpan(), (RiffTickRange { 150, 150 }));

    // One note and no strum block is selected here, which gives false.
    EXPECT_FALSE (selection.startsAtOrAfterSelection());
    auto late = strum (960, 1440), early = strum (0, 480), sameBegin = strum (0, 240);
    selection.addStrumBlock (late);
    selection.addStrumBlock (early);
    selection.addStrumBlock (sameBegin);
    // early and sameBegin both start at 0; the one added first wins the tie.
    EXPECT_EQ (selection.getEarliestElement(), early);
    EXPECT_EQ (selection.getStrumSpan(), (RiffTickRange { 0, 1440 }));
    EXPECT_EQ (selection.getSpan(), (RiffTickRange { 0, 1440 }));
    // The first selected strum block (960) counts, not the earliest.
    EXPECT_FALSE (selection.startsAtOrAfterSelection());
    // The muted note at 150 was still selected for the check above. Dropping it is the only
    // change, and the same strum blocks now give true.
    selection.clearNotes();
    EXPECT_TRUE (selection.startsAtOrAfterSelection());
}

TEST_F (RiffSelectionTest, ClearCallsTheCallbacksOfTheKindsItEmptied)
{
    // Clearing an empty selection must stay silent.
    selection.clear();
    EXPECT_EQ (notesCleared + chordsCleared + strumsCleared + pointsCleared, 0);
    selection.addNote (note (0, 0, 10));
    selection.clear();
    EXPECT_EQ (notesCleared, 1);
    EXPECT_EQ (pointsCleared, 1); // the velocity lane shows the notes
    EXPECT_EQ (strumsCleared, 0);
    selection.addStrumBlock (strum (0, 480));
    selection.clear();
    EXPECT_EQ (strumsCleared, 1);
    // Still 1 from the earlier clear: no note was selected this time, so the note callback was not
    // called again.
    EXPECT_EQ (notesCleared, 1);
    EXPECT_TRUE (selection.isEmpty());
}

TEST_F (RiffSelectionTest, TransactionNamesForEveryMixOfKinds)
{
    EXPECT_EQ (selection.velocityTransactionName(), "Change Velocity");
    auto n = addTone (2, 3, 0, 480);
    auto s = strum (960, 1440);
    // deleteSelection works on the riff, so the strum block has to be in there and not just in the
    // selection.
    riffer->getRiff().addStrumBlock (s);
    selection.addNote (n);
    EXPECT_EQ (selection.velocityTransactionName(), "Change Note Velocity");
    selection.addStrumBlock (s);
    EXPECT_EQ (selection.velocityTransactionName(), "Change Note & Strum Velocity");
    selection.removeNote (n);
    EXPECT_EQ (selection.velocityTransactionName(), "Change Strum Velocity");

    auto* edit = riffer->getEditManager();
    struct Case
    {
        bool notes, strums, points;
        const char* name;
    };
    const Case cases[] { { true, false, false, "Delete Notes" },
                         { false, true, false, "Delete Strums" },
                         { true, true, false, "Delete Notes & Strums" },
                         { true, true, true, "Delete Notes & Strums & CC" },
                         { false, false, true, "Delete CC" } };
    for (const auto& c : cases)
    {
        // The strum block is still selected from the name checks above, and would otherwise turn
        // the first case into "Delete Notes & Strums".
        selection.clear();
        if (c.notes)
            selection.addNote (n);
        if (c.strums)
            selection.addStrumBlock (s);
        if (c.points)
        {
            auto p = riffer->makeControlPoint (1, 120, 64.0f, 1);
            edit->addCCPoint (1, p);
            selection.addControllerPoints (1, { p });
        }
        selection.deleteSelection (*edit, riffer->getRiff());
        // The current index is one past the deletion just made. The name has to be read before the
        // undo, which moves that index.
        EXPECT_EQ (edit->getTransactionName (edit->getCurrentTransactionIndex() - 1), juce::String (c.name));
        EXPECT_TRUE (selection.isEmpty());
        // Brings the deleted elements back, as the next cases select the same n and s again.
        edit->undo();
    }
}

TEST (RiffLasso, NothingUnderOnePixel)
{
    // Only the painting is tested, so the two selection hooks do nothing.
    struct Lasso : DragToSelectFeature
    {
        void selectInLasso() override {}
        void muteInLasso() override {}
    } lasso;
    // Cleared to transparent, so any alpha read later comes from the lasso.
    juce::Image image (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
    lasso.lassoActive = true;
    // Zero wide but 10 high: one side under a pixel is enough to paint nothing.
    lasso.lassoBounds = { 5, 5, 0, 10 };
    {
        juce::Graphics g (image);
        lasso.paintLasso (g);
    }
    EXPECT_EQ (image.getPixelAt (5, 8).getAlpha(), 0);
    // Covers pixels 5 to 10 both ways, so (5, 8) lies on the left edge and (8, 8) inside.
    lasso.lassoBounds = { 5, 5, 6, 6 };
    {
        juce::Graphics g (image);
        lasso.paintLasso (g);
    }
    // A lower bound, since the fill below adds to the outline: 0xcc over 0x17 comes to about 0xd1.
    EXPECT_GE (image.getPixelAt (5, 8).getAlpha(), 0xcc); // the outline over the fill
    EXPECT_EQ (image.getPixelAt (8, 8).getAlpha(), 0x17);
}

//==============================================================================
// Edit tools

TEST_F (RiffSelectionTest, ModeTableOfToolsModifiersAndHover)
{
    int modeChanges = 0, leftSelect = 0;
    NoteEditToolManager tm ([&leftSelect] { ++leftSelect; }, [&modeChanges] { ++modeChanges; });
    auto n = note (0, 2, 480);
    auto chord4 = strum (960, 1440);
    chord4->strumType = 0;
    // chord4 has a fret of 0 or more on all six strings, chord2 on just two, with -1 for the rest.
    // Their strum types differ too. The same handle hover gives mode 10 on the first and 0 on the
    // second.
    const int four[6] { 0, 2, 2, 1, 0, 0 };
    std::copy (four, four + 6, chord4->chord.frets);
    auto chord2 = strum (960, 1440);
    chord2->strumType = 1;
    const int two[6] { -1, -1, -1, -1, 3, 3 };
    std::copy (two, two + 6, chord2->chord.frets);
    auto percussive = strum (960, 1440);

    enum Hover { none, noteAway, noteEdge, strumHandle, strumEdge, strumAway, twoStringHandle, percussiveEdge, percussiveAway, chordBlock };
    struct Case
    {
        int tool;
        juce::ModifierKeys mods;
        Hover hover;
        int mode;
    };
    const auto alt = juce::ModifierKeys::altModifier, ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    // Columns are tool, modifiers, hover and expected mode. Rows are best read in pairs: on a note
    // edge, shift turns 6 into 0 and adding ctrl brings 6 back; alt gives 5 over an element but 3
    // over nothing; alt with ctrl gives 7 either way.
    const Case cases[] {
        { 1, {}, noteAway, 0 },         { 3, {}, noteAway, 6 },           { 3, {}, none, 3 },           { 2, {}, noteEdge, 2 },
        { 9, {}, strumHandle, 9 },      { 0, alt | ctrl, none, 7 },       { 0, alt | ctrl, noteAway, 7 }, { 0, alt | shift, noteAway, 0 },
        { 0, alt, noteAway, 5 },        { 0, alt, chordBlock, 5 },        { 0, alt, strumAway, 5 },     { 0, alt, none, 3 },
        { 0, shift, noteEdge, 0 },      { 0, shift | ctrl, noteEdge, 6 }, { 0, {}, noteEdge, 6 },       { 0, {}, noteAway, 0 },
        { 0, {}, strumHandle, 10 },     { 0, {}, strumEdge, 6 },          { 0, {}, strumAway, 0 },      { 0, {}, twoStringHandle, 0 },
        { 0, {}, percussiveEdge, 6 },   { 0, {}, percussiveAway, 0 },     { 0, {}, none, 0 },
    };
    for (const auto& c : cases)
    {
        // Hover fields outlive a round, so each case starts with nothing hovered and all three
        // edge and handle flags set to away.
        tm.clearHover();
        tm.hoverChordBlock.reset();
        tm.awayFromNoteEdge = tm.awayFromStrumEdge = tm.awayFromStrumHandle = true;
        switch (c.hover)
        {
            // An edge hover needs the note as well, hence the fall through.
            case noteEdge: tm.awayFromNoteEdge = false; [[fallthrough]];
            case noteAway: tm.hoverNote = n; break;
            case strumHandle: tm.hoverStrum = chord4; tm.awayFromStrumHandle = false; break;
            case strumEdge: tm.hoverStrum = chord4; tm.awayFromStrumEdge = false; break;
            case strumAway: tm.hoverStrum = chord4; break;
            case twoStringHandle: tm.hoverStrum = chord2; tm.awayFromStrumHandle = false; break;
            case percussiveEdge: tm.hoverStrum = percussive; tm.awayFromStrumEdge = false; break;
            case percussiveAway: tm.hoverStrum = percussive; break;
            case chordBlock: tm.hoverChordBlock = riffer->makeChordBlock (0, 0, 0, { 0, 1920 }); break;
            case none: break;
        }
        // No updateMode call is needed here: the mode follows a changed hover even when tool and
        // modifiers are the same as in the round before, as with strumHandle and then strumEdge.
        tm.setTool (c.tool);
        tm.setModifiers (c.mods);
        EXPECT_EQ (tm.getMode(), c.mode) << "tool " << c.tool << " hover " << (int) c.hover << " mods " << c.mods.getRawFlags();
        if (c.tool == 1)
        {
            // Tool 1 is not kept; it reads back as 0.
            EXPECT_EQ (tm.getTool(), 0);
        }
    }

    // Callbacks: only on a change of mode; leaving 0 or 5 tells the group drag.
    tm.clearHover();
    tm.setModifiers ({});
    tm.setTool (0);
    // The table above has already raised both counters, so the checks below compare against these
    // values.
    const int changes = modeChanges, leaves = leftSelect;
    tm.hoverNote = n;
    tm.awayFromNoteEdge = true;
    // Writing the hover fields changes no mode by itself, so updateMode has to follow.
    tm.updateMode(); // still 0
    EXPECT_EQ (modeChanges, changes);
    tm.awayFromNoteEdge = false;
    tm.updateMode(); // 0 -> 6
    EXPECT_EQ (modeChanges, changes + 1);
    EXPECT_EQ (leftSelect, leaves + 1);
    tm.setTool (3); // 6 -> 6 (draw over a note)
    EXPECT_EQ (modeChanges, changes + 1);
    EXPECT_EQ (leftSelect, leaves + 1);
}

TEST (RiffEditToolCursors, StandardAndImageCursorsByMode)
{
    // Servers without image cursors refuse them: the forgiving X error handler keeps the test alive.
    KSGuiHarness::useUnitScale();
    // This test has no fixture, so it starts JUCE itself and keeps it running until the cursors
    // are done with.
    juce::ScopedJuceInitialiser_GUI gui;
    EXPECT_EQ (EditToolManager::getCursor (0, 1.0f), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_EQ (EditToolManager::getCursor (6, 1.0f), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    EXPECT_EQ (EditToolManager::getCursor (10, 1.0f), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    // A mode without a cursor of its own gets the default one.
    EXPECT_EQ (EditToolManager::getCursor (11, 1.0f), juce::MouseCursor());
    const auto& table = EditToolManager::cursorTable();
    const std::pair<int, juce::Point<int>> hotspots[] { { 1, { 13, 13 } }, { 2, { 13, 13 } }, { 3, { 7, 20 } }, { 4, { 9, 17 } },
                                                        { 5, { 7, 6 } },   { 7, { 5, 6 } },   { 8, { 7, 16 } }, { 9, { 13, 23 } } };
    for (const auto& [mode, hotspot] : hotspots)
    {
        EXPECT_EQ (table[(size_t) mode].image.getBounds(), juce::Rectangle<int> (0, 0, 32, 32)) << mode;
        EXPECT_EQ (table[(size_t) mode].hotspot, hotspot) << mode;
        // Two separately made image cursors would not compare equal, so equality shows that the
        // second call reuses the first.
        EXPECT_EQ (EditToolManager::getCursor (mode, 1.0f), EditToolManager::getCursor (mode, 1.0f)) << "made once";
        EXPECT_NE (EditToolManager::getCursor (mode, 1.0f), juce::MouseCursor()) << mode;
    }
    // These modes use standard cursors, so their table entries hold no image.
    for (int mode : { 0, 6, 10 })
        EXPECT_FALSE (table[(size_t) mode].image.isValid());
}

TEST_F (RiffViewFixture, TheMapShowsTheCursorOfTheModeUnderThePointer)
{
    openViewer();
    addTone (2, 3, 960, 1920);
    viewer->setEditTool (NoteEditToolManager::draw);
    // Tick 100 is before the note, so the draw tool keeps its own mode 3.
    KSGuiHarness::mouseMove (map(), at (100, 2));
    EXPECT_EQ (map().getMouseCursor(), EditToolManager::getCursor (3, 1.0f));
    // Tick 1400 is well inside the note from 960 to 1920, not near an end: with the draw tool,
    // being over a note is enough for mode 6.
    KSGuiHarness::mouseMove (map(), at (1400, 2));
    EXPECT_EQ (viewer->getToolManager().getMode(), 6);
    EXPECT_EQ (map().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
}
