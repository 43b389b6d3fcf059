/*
 * Sends mouse gestures to a real chord lane and checks the riff's block list, the selection, the
 * undo history, the chord selector and rendered pixels afterwards. The fixture turns ticks into
 * lane pixels and builds whole gestures from single mouse events, while the edit manager's
 * transaction count tells whether a gesture changed the riff, and in how many steps. Blocks for a
 * test are put straight into the riff and leave no history, so a step count taken before a gesture
 * measures that gesture alone. Many tests run a table of cases on one shared viewer and call
 * reset() before a case adds its blocks.
 */
#include "base/ChordTables.h"
#include "riffer/KSRiffEditManager.h"
#include "tests/ui/RiffViewHarness.h"
#include "ui/riff/views/ChordComponent.h"
#include "ui/riff/views/ChordSelector.h"

#include <utility>
#include <vector>

// The chord lane, the chord selector and the chord transpositions in the
// viewer on a real riffer (16 bars of 4/4, 1920 ticks a bar, grid 120).
class ChordLaneTest : public RiffViewFixture
{
protected:
    using Ranges = std::vector<std::pair<int, int>>;

    ChordLaneTest()
    {
        openViewer();
        // The menus open for real; any left open is closed with the test.
    }

    ~ChordLaneTest() override { juce::PopupMenu::dismissAllActiveMenus(); }

    ChordComponent& lane() { return viewer->getChordLane(); }
    KSRiff& riff() { return riffer->getRiff(); }
    KSRiffEditManager& edit() { return *riffer->getEditManager(); }

    // Goes past the edit manager, so setting up blocks adds no undo step. A negative bass means
    // that the root is also the bass, which gives a label without a slash. The arguments are root
    // first and then type, the reverse of makeChordBlock().
    ChordBlockPtr addBlock (int begin, int end, int root = 0, int chordType = 0, int bass = -1)
    {
        auto b = riffer->makeChordBlock (chordType, root, bass < 0 ? root : bass, { begin, end });
        riff().addChordBlock (b);
        return b;
    }

    Ranges ranges()
    {
        Ranges r;
        for (const auto& b : riff().chordBlocks)
            r.push_back ({ b->begin, b->end });
        return r;
    }

    Ranges selectedRanges()
    {
        Ranges r;
        for (const auto& b : viewer->getSelection().getChordBlocks())
            r.push_back ({ b->begin, b->end });
        return r;
    }

    // The result is local to the lane, where tick 0 lies 10 px from the left edge. Scrolling moves
    // the lane component itself, so the same tick keeps the same local position.
    juce::Point<float> laneAt (float tick) const { return { tick * viewer->pxPerTick + 10.0f, laneY }; }
    // Successive gestures alternate between two heights, so that no press
    // counts as a double-click of the one before.
    void nextGesture() { laneY = laneY < 10.0f ? 16.0f : 4.0f; }

    // The viewer is told about modifier keys separately from the mouse events. A gesture needs
    // both: the viewer's state set here and the modifiers passed with each event.
    void setMods (juce::ModifierKeys mods) { viewer->modifierKeysChanged (mods); }

    // A full click: the move comes first so that the lane has found the block or edge under the
    // pointer before the button goes down. The modifiers are released at the end, or they would
    // still be held for the next gesture.
    void press (float tick, juce::ModifierKeys mods = {}, bool right = false)
    {
        nextGesture();
        setMods (mods);
        KSGuiHarness::mouseMove (lane(), laneAt (tick), mods);
        KSGuiHarness::mouseDown (lane(), laneAt (tick), mods, right);
        KSGuiHarness::mouseUp (lane(), laneAt (tick), mods);
        setMods ({});
    }

    // A drag from one tick to another; `steps` moves in between.
    void drag (float from, float to, juce::ModifierKeys mods = {}, const std::function<void()>& midway = {})
    {
        nextGesture();
        setMods (mods);
        KSGuiHarness::mouseMove (lane(), laneAt (from), mods);
        KSGuiHarness::mouseDown (lane(), laneAt (from), mods);
        KSGuiHarness::mouseDrag (lane(), laneAt ((from + to) * 0.5f), mods);
        KSGuiHarness::mouseDrag (lane(), laneAt (to), mods);
        // The callback runs after the last drag event, with the pointer at the end position and
        // the button still down. Whatever it does therefore happens just before the drop.
        if (midway)
            midway();
        // The callback may have destroyed the viewer. lane() and setMods() both go through it, so
        // the release is sent only while it exists.
        if (viewer != nullptr)
        {
            KSGuiHarness::mouseUp (lane(), laneAt (to), mods);
            setMods ({});
        }
    }

    // The number of transactions in the history. Tests compare it before and after a gesture, so a
    // gesture that changes nothing must also leave no empty step behind.
    int steps() { return edit().getNumTransactions(); }

    // Gives the next case an empty lane, an empty selection, no history and the select tool. The
    // selection is emptied before the blocks leave the riff, so it holds none that are gone. Notes
    // and the key are left alone; a test that changes them has to deal with them itself.
    void reset()
    {
        if (viewer->getChordSelector() != nullptr)
            viewer->getChordSelector()->setVisible (false);
        viewer->getSelection().clear();
        riff().chordBlocks.clear();
        edit().clearHistoryAfterLoad();
        viewer->setEditTool (0);
    }

    float laneY = 4.0f;

    // Compares each begin with the end before it, which checks order and overlap at once. Blocks
    // that touch are accepted, as { 0, 960 } and { 960, 1920 } are, and so is a list of none or
    // one.
    static bool sortedWithoutOverlaps (const Ranges& r)
    {
        for (size_t i = 1; i < r.size(); ++i)
            if (r[i].first < r[i - 1].second)
                return false;
        return true;
    }
};

//==============================================================================
// Adding blocks

TEST_F (ChordLaneTest, AddsFillTheBarFromThePreviousBlockToTheNextAndUndoAsOneStep)
{
    struct Case
    {
        const char* what;
        int tool;
        Ranges before;
        float tick;
        bool doubleClick;
        Ranges after; // empty: unchanged
    };
    // A new block runs from the end of the previous block or the bar line, whichever is later, to
    // the next block or the bar's end. With { 0, 480 } and { 1440, 1920 } present, a press at
    // 700.5 gives { 480, 1440 }. A press inside { 0, 960 } with the draw tool fills the rest of
    // that bar, { 960, 1920 }.
    const Case cases[] {
        { "double-click in a free bar (select)", 0, {}, 2500.5f, true, { { 1920, 3840 } } },
        { "double-click after a short block", 0, { { 1920, 2400 } }, 3000.5f, true, { { 1920, 2400 }, { 2400, 3840 } } },
        { "draw inside a short block", 3, { { 0, 960 } }, 500.5f, false, { { 0, 960 }, { 960, 1920 } } },
        { "draw before the next block", 3, { { 0, 480 }, { 1440, 1920 } }, 700.5f, false, { { 0, 480 }, { 480, 1440 }, { 1440, 1920 } } },
        // A block starting on the bar line after a gap leaves no room there.
        { "draw on a bar line after a gap", 3, { { 0, 960 }, { 1920, 3840 } }, 1920.5f, false, {} },
        { "draw in a full bar", 3, { { 0, 1920 } }, 500.5f, false, {} },
        { "double-click on empty lane with the erase tool", 4, {}, 2500.5f, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        for (auto [b, e] : c.before)
            addBlock (b, e);
        viewer->setEditTool (c.tool);
        const int before = steps();
        if (c.doubleClick)
        {
            KSGuiHarness::mouseMove (lane(), laneAt (c.tick));
            KSGuiHarness::doubleClick (lane(), laneAt (c.tick));
        }
        else
        {
            press (c.tick);
        }
        // A refused add must leave both the blocks and the step count as they were. The case ends
        // here, because there is no step of its own to undo.
        if (c.after.empty())
        {
            EXPECT_EQ (ranges(), c.before);
            EXPECT_EQ (steps(), before);
            continue;
        }
        EXPECT_EQ (ranges(), c.after);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastHistoryName(), "Add Chord Block");
        ASSERT_EQ (viewer->getSelection().getChordBlocks().size(), 1u);
        const auto added = viewer->getSelection().getChordBlocks().front();
        EXPECT_EQ (added->chord.root, 0);
        EXPECT_EQ (ChordComponent::blockLabel (*added), "C");
        // Only a double-click opens the selector.
        auto* selector = viewer->getChordSelector();
        // A missing selector and a hidden one both count as closed, so the pointer is tested
        // before isVisible().
        EXPECT_EQ (selector != nullptr && selector->isVisible(), c.doubleClick);
        if (c.doubleClick)
        {
            EXPECT_EQ (selector->getChordBlock(), added);
        }
        edit().undo();
        // The undo is called on the edit manager and not through the viewer, so the test itself
        // has the viewer bring its selection and selector into line with the riff.
        viewer->syncSelectionAndRefresh();
        EXPECT_EQ (ranges(), c.before);
        // Undoing the block's creation takes its selector with it.
        if (c.doubleClick)
        {
            EXPECT_EQ (viewer->getChordSelector(), nullptr);
        }
    }
}

// The pointer comes up from the note map, where it passed over a note's
// edge or a note: a double-click on empty lane with the
// select tool still adds a block (the map's hover is not the lane's).
TEST_F (ChordLaneTest, DoubleClickAfterTheMapAddsABlockWhateverThePointerPassedOver)
{
    // The note spans 480 to 1440, so the cases below pass over both of its edges and its middle.
    // It is added once, since reset() does not remove notes.
    addTone (2, 3, 480, 1440);
    struct Case
    {
        const char* what;
        juce::Point<float> over;
    };
    const Case cases[]{
        { "a note's end edge", at (1440, 2, -3.0f) },
        { "a note's begin edge", at (480, 2, 3.0f) },
        { "inside a note", at (900, 2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        KSGuiHarness::mouseMove (map(), c.over);
        KSGuiHarness::mouseMove (map(), c.over.translated (0.5f, 0.0f));
        // Up through the lane to an empty bar.
        KSGuiHarness::mouseMove (lane(), laneAt (9000.5f));
        KSGuiHarness::doubleClick (lane(), laneAt (9000.5f));
        // Tick 9000.5 lies in the fifth bar, which runs from 4 * 1920 = 7680 to 9600. With no
        // blocks in the lane the new one fills that whole bar.
        EXPECT_EQ (ranges(), (Ranges{ { 7680, 9600 } }));
        EXPECT_EQ (lastHistoryName(), "Add Chord Block");
        auto* selector = viewer->getChordSelector();
        EXPECT_TRUE (selector != nullptr && selector->isVisible());
        // This loop clicks without press(), so it changes the height itself. Otherwise the next
        // case would click at the same spot as this one.
        nextGesture();
    }
}

// The key number sets both root and type: 4 gives E major, while 12 gives C minor and 21, which is
// 12 + 9, gives A minor.
TEST_F (ChordLaneTest, NewBlocksTakeTheKeysChordAndLabelsNameRootTypeAndBass)
{
    struct Case
    {
        int key;
        const char* label;
    };
    for (const auto& c : { Case { 12, "Cm" }, Case { 4, "E" }, Case { 21, "Am" }, Case { 0, "C" } })
    {
        reset();
        riff().setKey (c.key);
        // Adds the block by a direct call, with no pointer involved, so what is tested is the
        // choice of chord.
        lane().addBlockAt (100);
        ASSERT_EQ (riff().chordBlocks.size(), 1u);
        EXPECT_EQ (ChordComponent::blockLabel (*riff().chordBlocks[0]), c.label);
    }
    // The bass (4, an E) differs from the root (0, a C), so the label gains a slash part. When the
    // two are equal, the label has the root and type alone.
    auto slash = addBlock (1920, 3840, 0, 0, 4);
    EXPECT_EQ (ChordComponent::blockLabel (*slash), "C/E");
    // Roots and types read from a malformed file name nothing.
    slash->chord.root = 12;
    EXPECT_EQ (ChordComponent::blockLabel (*slash), "");
    // The root is made valid again first, so the empty labels that follow can come from the bad
    // type alone. One type is too high and the other is negative, which covers both ends of the
    // range.
    slash->chord.root = 0;
    slash->chord.type = 42;
    EXPECT_EQ (ChordComponent::blockLabel (*slash), "");
    slash->chord.type = -1;
    EXPECT_EQ (ChordComponent::blockLabel (*slash), "");
}

//==============================================================================
// Selection presses and the context menu

TEST_F (ChordLaneTest, ShiftSpansCtrlTogglesAndAPlainPressReplaces)
{
    // a, b and c touch one another, and the gap from 2880 to 3840 before d is the empty lane that
    // the last press uses.
    auto a = addBlock (0, 960), b = addBlock (960, 1920), c = addBlock (1920, 2880), d = addBlock (3840, 4800);
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    // Reads the flag on each block, in lane order, and not the selection's own list.
    const auto selected = [&] {
        std::vector<bool> s;
        for (auto& x : { a, b, c, d })
            s.push_back (x->selected);
        return s;
    };
    press (400.5f);
    EXPECT_EQ (selected(), (std::vector<bool> { true, false, false, false }));
    press (2400.5f, shift); // the span from a to c
    EXPECT_EQ (selected(), (std::vector<bool> { true, true, true, false }));
    press (4000.5f, ctrl);
    EXPECT_EQ (selected(), (std::vector<bool> { true, true, true, true }));
    // Ctrl takes b out because other blocks stay selected. Further down, the same press on b
    // leaves it selected, since it is then the last one.
    press (1400.5f, ctrl); // one of several leaves in the select mode
    EXPECT_EQ (selected(), (std::vector<bool> { true, false, true, true }));
    press (2400.5f); // a selected block keeps the group
    EXPECT_EQ (selected(), (std::vector<bool> { true, false, true, true }));
    press (1400.5f); // an unselected one replaces it
    EXPECT_EQ (selected(), (std::vector<bool> { false, true, false, false }));
    press (1500.5f, ctrl); // the only selected block stays
    EXPECT_EQ (selected(), (std::vector<bool> { false, true, false, false }));
    press (3000.5f); // empty lane clears
    EXPECT_EQ (selected(), (std::vector<bool> { false, false, false, false }));
    // Selecting is not an edit, so none of these presses may reach the history.
    EXPECT_EQ (steps(), 0);
}

TEST_F (ChordLaneTest, RightPressesOpenTheMenuOrActAndBothMenuResultsWork)
{
    // a and c share root and type but differ in voicing, while b and d are other chords. The
    // menu's two commands are told apart by which of these they touch.
    auto a = addBlock (0, 960, 9, 1);   // Am
    auto b = addBlock (960, 1920, 0, 0); // C
    auto c = addBlock (1920, 2880, 9, 1);
    c->chord.variation = 2; // another voicing of the same chord
    c->chord.applyVoicingTable();
    auto d = addBlock (2880, 3840, 7, 0); // G

    press (400.5f, {}, true);
    EXPECT_EQ (lane().menusShown, 1);
    EXPECT_EQ (lane().menuBlock, a);
    // The real menu is closed and its results are passed in by hand, 0 standing for a menu left
    // without a choice. menuBlock has to outlast that, because the later results still work on a's
    // chord.
    juce::PopupMenu::dismissAllActiveMenus();
    lane().handleMenuResult (0); // dismissed
    EXPECT_EQ (selectedRanges(), (Ranges { { 0, 960 } }));
    // Result 1 selects the blocks with the menu block's chord. It finds c in spite of its other
    // variation, so the voicing plays no part in the match.
    lane().handleMenuResult (1);
    EXPECT_EQ (selectedRanges(), (Ranges { { 0, 960 }, { 1920, 2880 } }));

    // "Update Chords": the menu block's chord onto the others, one step.
    viewer->getSelection().addChordBlock (b);
    viewer->getSelection().addChordBlock (d);
    const int before = steps();
    // All four blocks are selected by now, and b and d take root 9 and type 1 from a. One undo has
    // to give both their old roots back, so the update must be a single transaction.
    lane().handleMenuResult (2);
    EXPECT_EQ (steps(), before + 1);
    EXPECT_EQ (lastHistoryName(), "Update Chords");
    for (auto& x : { b, d })
    {
        EXPECT_EQ (x->chord.root, 9);
        EXPECT_EQ (x->chordType, 1);
    }
    edit().undo();
    EXPECT_EQ (b->chord.root, 0);
    EXPECT_EQ (d->chord.root, 7);

    // In the erase, split and glue modes a right press acts instead.
    viewer->getSelection().clear();
    // The selection is emptied first because the erase tool deletes the whole selection when it is
    // used on a selected block. With the four blocks still selected, this press would take more
    // than d.
    viewer->setEditTool (NoteEditToolManager::erase);
    press (3000.5f, {}, true);
    EXPECT_EQ (ranges(), (Ranges { { 0, 960 }, { 960, 1920 }, { 1920, 2880 } }));
    EXPECT_EQ (lastHistoryName(), "Delete Chord Block");
    // Gluing at 400.5 joins the first block with the one after it. The split below then restores
    // the old boundary, as tick 1000.5 goes to the grid step at 960.
    viewer->setEditTool (NoteEditToolManager::glue);
    press (400.5f, {}, true);
    EXPECT_EQ (ranges(), (Ranges { { 0, 1920 }, { 1920, 2880 } }));
    viewer->setEditTool (NoteEditToolManager::split);
    press (1000.5f, {}, true);
    EXPECT_EQ (ranges(), (Ranges { { 0, 960 }, { 960, 1920 }, { 1920, 2880 } }));
    // Still the one menu from the start of the test: the three right presses in the tool modes
    // opened none.
    EXPECT_EQ (lane().menusShown, 1);
}

//==============================================================================
// Edge drags

TEST_F (ChordLaneTest, EdgeDragsSnapStopAtNeighboursAndMakeOneStep)
{
    struct Case
    {
        const char* what;
        Ranges before;
        float grab, to;   // ticks
        Ranges after;     // empty: unchanged
        const char* history;
    };
    // An edge moves in steps of 120 ticks, but a neighbour's edge wins over the grid: a begin
    // dragged to 200 stops at 1000, which is no multiple of 120. A block keeps at least one step
    // of length, so a begin dragged past the end at 3840 stops at 3720. For { 0, 60 } beside a
    // block at 100, the end would need to be at least 120 and at most 100, so it stays where it
    // is.
    const Case cases[] {
        { "begin to the left, snapped down", { { 1920, 3840 } }, 1921.0f, 1000.0f, { { 960, 3840 } }, "Change Chord Block Begin" },
        { "begin past tick 0", { { 1920, 3840 } }, 1921.0f, -500.0f, { { 0, 3840 } }, "Change Chord Block Begin" },
        { "begin stops at the left neighbour", { { 0, 1000 }, { 1920, 3840 } }, 1921.0f, 200.0f, { { 0, 1000 }, { 1000, 3840 } },
          "Change Chord Block Begin" },
        { "begin stops a grid step before the end", { { 1920, 3840 } }, 1921.0f, 5000.0f, { { 3720, 3840 } },
          "Change Chord Block Begin" },
        { "end to the nearest step", { { 0, 1920 } }, 1915.0f, 2900.0f, { { 0, 2880 } }, "Change Chord Block End" },
        { "end stops at the right neighbour", { { 0, 1920 }, { 2000, 3840 } }, 1915.0f, 3000.0f, { { 0, 2000 }, { 2000, 3840 } },
          "Change Chord Block End" },
        { "end stops a grid step after the begin", { { 0, 1920 } }, 1915.0f, -500.0f, { { 0, 120 } }, "Change Chord Block End" },
        // Shorter than the grid, with a neighbour closer than a step: neither edge moves.
        { "short block's end", { { 0, 60 }, { 100, 400 } }, 55.0f, 300.0f, {}, nullptr },
        { "short block's begin", { { 0, 60 } }, 2.0f, -300.0f, {}, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        for (auto [b, e] : c.before)
            addBlock (b, e);
        const int before = steps();
        drag (c.grab, c.to);
        const auto r = ranges();
        // These two checks hold for every case, including those that expect no change, and they
        // name the broken rule when the exact comparison below would show just a wrong list.
        EXPECT_TRUE (sortedWithoutOverlaps (r));
        for (auto [b, e] : r)
            EXPECT_GE (b, 0);
        if (c.after.empty())
        {
            EXPECT_EQ (r, c.before);
            EXPECT_EQ (steps(), before);
            continue;
        }
        EXPECT_EQ (r, c.after);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastHistoryName(), c.history);
        edit().undo();
        EXPECT_EQ (ranges(), c.before);
    }
}

//==============================================================================
// Moves and copy-moves

TEST_F (ChordLaneTest, MovesAndCopyMovesLandOnWholeStepsAndCutWhatTheyLandIn)
{
    const auto alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        const char* what;
        int tool;
        juce::ModifierKeys mods;
        float to; // from tick 400
        Ranges after;
        const char* history;
    };
    // The distance dragged is brought to whole steps, not the position: 400.5 to 1400.5 is 1000
    // ticks and moves the block by 960. For 4780.5 it is 4380 ticks, 36 and a half steps, which
    // counts as 36, so the block lands on { 4320, 5280 } and the block there is cut back to {
    // 3840, 4320 }. A move before the start is held at tick 0, which here means no change and no
    // step.
    const Case cases[] {
        { "onto free space", 0, {}, 1400.5f, { { 960, 1920 }, { 3840, 4800 } }, "Move Chord Blocks" },
        { "into an unselected block", 0, {}, 4780.5f, { { 3840, 4320 }, { 4320, 5280 } }, "Move Chord Blocks" },
        { "before the start", 0, {}, -3000.0f, {}, nullptr },
        { "copy with the copy-move tool", 5, {}, 1400.5f, { { 0, 960 }, { 960, 1920 }, { 3840, 4800 } }, "Copy Move Chord Blocks" },
        { "copy with Alt", 0, alt, 1400.5f, { { 0, 960 }, { 960, 1920 }, { 3840, 4800 } }, "Copy Move Chord Blocks" },
        { "copy that returns to its start", 5, {}, -1.0f, {}, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        auto a = addBlock (0, 960, 2, 1); // Dm, grabbed at tick 400
        addBlock (3840, 4800);
        viewer->getSelection().addChordBlock (a);
        viewer->setEditTool (c.tool);
        const int before = steps();
        // A target of -1 is a marker for the round trip and not a tick, while -3000 is a real
        // target and takes the other branch. The callback brings the pointer back to where it
        // started, but drag() still sends its release at 2400.5, so the expected result depends on
        // the last drag position deciding the drop.
        if (c.to < 0.0f && c.to > -2.0f) // out and back again
            drag (400.5f, 2400.5f, c.mods, [&] { KSGuiHarness::mouseDrag (lane(), laneAt (400.5f), c.mods); });
        else
            drag (400.5f, c.to, c.mods);
        const auto r = ranges();
        EXPECT_TRUE (sortedWithoutOverlaps (r));
        if (c.after.empty())
        {
            EXPECT_EQ (r, (Ranges { { 0, 960 }, { 3840, 4800 } }));
            EXPECT_EQ (steps(), before);
            continue;
        }
        EXPECT_EQ (r, c.after);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastHistoryName(), c.history);
        // A copy is what stays selected; the source is where it was.
        ASSERT_EQ (viewer->getSelection().getChordBlocks().size(), 1u);
        const auto moved = viewer->getSelection().getChordBlocks().front();
        // A move keeps the same block object and a copy makes a new one, so identity tells them
        // apart. Either way the chord comes along, which the label confirms.
        EXPECT_EQ (moved == a, c.tool != 5 && c.mods != alt);
        EXPECT_EQ (ChordComponent::blockLabel (*moved), "Dm");
        edit().undo();
        EXPECT_EQ (ranges(), (Ranges { { 0, 960 }, { 3840, 4800 } }));
    }
}

TEST_F (ChordLaneTest, AMoveTouchesTheRiffOnlyAtTheDropSoAbandonedDragsLoseNothing)
{
    const Ranges start { { 0, 960 }, { 1920, 2880 } };
    const auto setUp = [&] {
        reset();
        auto a = addBlock (0, 960);
        addBlock (1920, 2880);
        viewer->getSelection().addChordBlock (a);
    };

    // Mid-drag the riff is unchanged while the lane draws the block where it goes.
    setUp();
    // The drag covers 2450 ticks, which gives 20 whole steps or 2400 ticks. Until the drop, that
    // shows only in displayedRange(); the stored range and the order of the list stay as they
    // were.
    drag (400.5f, 2850.5f, {}, [&] {
        EXPECT_TRUE (lane().isMoveDragging());
        EXPECT_EQ (ranges(), start);
        EXPECT_EQ (lane().displayedRange (*riff().chordBlocks[0]), (RiffTickRange { 2400, 3360 }));
        // Another block's hover test reads a list that is still in order.
        EXPECT_EQ (riff().findChordBlockAt (2000), riff().chordBlocks[1]);
    });
    EXPECT_EQ (ranges(), (Ranges { { 1920, 2400 }, { 2400, 3360 } }));

    // An undo mid-drag: the drop commits nothing and history keeps its records.
    setUp();
    riff().setKey (0);
    // Makes a step for the callback to undo while the drag is under way. Undoing it puts the
    // second block's end back to 2880, which is why the start ranges are expected again.
    edit().beginTransaction ("Other", true);
    edit().setChordBlockEnd (riff().chordBlocks[1], 3000);
    drag (400.5f, 1400.5f, {}, [&] {
        edit().undo();
        viewer->syncSelectionAndRefresh();
    });
    EXPECT_EQ (ranges(), start);
    // The undone step must still be available after the release, which shows that the drop put no
    // new transaction on top of it.
    EXPECT_TRUE (edit().canRedo());

    // A riff change mid-drag.
    setUp();
    // The viewer is told that the riff changed, and this alone has to end the drag: the release
    // that follows moves nothing.
    drag (400.5f, 1400.5f, {}, [&] { viewer->onRiffChanged(); });
    EXPECT_EQ (ranges(), start);
    EXPECT_EQ (steps(), 0);

    // The editor closed mid-drag.
    setUp();
    // Has to be the last scenario, since reset() and lane() need the viewer. drag() sees that it
    // is gone and sends no release.
    drag (400.5f, 1400.5f, {}, [&] {
        host.reset();
        viewer.reset();
    });
    // The riff and its history belong to the riffer, so they can still be read after the viewer is
    // destroyed.
    EXPECT_EQ (ranges(), start);
    EXPECT_EQ (edit().getNumTransactions(), 0);
}

TEST_F (ChordLaneTest, ANoteMapGroupMoveCarriesTheSelectedBlocks)
{
    struct Case
    {
        int tool;
        Ranges after;
        const char* history;
    };
    const Case cases[] {
        { 0, { { 1920, 2400 }, { 2400, 3360 } }, "Move Notes & Chords" },
        { 5, { { 0, 960 }, { 1920, 2400 }, { 2400, 3360 } }, "Copy-Move Notes & Chords" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tool);
        reset();
        // reset() leaves notes in place, so the riff is cleared as well. Otherwise the second case
        // would start with the note from the first.
        riff().clear();
        auto a = addBlock (0, 960);
        addBlock (1920, 2880);
        auto n = addTone (2, 3, 0, 480);
        viewer->getSelection().addNote (n);
        viewer->getSelection().addChordBlock (a);
        viewer->setEditTool (c.tool);
        const int before = steps();
        const auto row = map().getRowBounds (55);
        // The press falls at tick 200 in the first case and 350 in the second. Both lie inside the
        // note, yet far enough apart that the second is not taken as a double-click of the first.
        const juce::Point<float> from ((200.0f + (float) index * 150.0f) * viewer->pxPerTick + 10.0f, (float) row.getStart() + 6.0f);
        const juce::Point<float> to (from.x + 2450.0f * viewer->pxPerTick, from.y);
        KSGuiHarness::mouseMove (map(), from);
        KSGuiHarness::mouseDown (map(), from);
        KSGuiHarness::mouseDrag (map(), { (from.x + to.x) * 0.5f, from.y });
        KSGuiHarness::mouseDrag (map(), to);
        KSGuiHarness::mouseUp (map(), to);
        // 2450 ticks become 2400, so the block lands on { 2400, 3360 } and cuts the other one to {
        // 1920, 2400 }. The note and the block share one transaction, so a single undo restores
        // both ranges.
        EXPECT_EQ (ranges(), c.after);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastHistoryName(), c.history);
        edit().undo();
        EXPECT_EQ (ranges(), (Ranges { { 0, 960 }, { 1920, 2880 } }));
        ++index;
    }
}

//==============================================================================
// Split, glue and erase

TEST_F (ChordLaneTest, SplitGlueAndEraseTools)
{
    struct Case
    {
        const char* what;
        int tool;
        Ranges before;
        // Selects all the case's blocks before the press, not just the first of them.
        bool selectFirst;
        float tick;
        Ranges after; // empty: unchanged
        const char* history;
    };
    // Splitting at 1020.5 takes tick 1020, which is 8 and a half steps, and cuts at 8 * 120 = 960.
    // Gluing takes in the gap as well, so { 0, 960 } and { 1920, 2880 } become { 0, 2880 }.
    const Case cases[] {
        { "split far from the edges", 7, { { 0, 1920 } }, false, 1000.5f, { { 0, 960 }, { 960, 1920 } }, "Split Chord Block" },
        { "split rounds an exact half step down", 7, { { 0, 1920 } }, false, 1020.5f, { { 0, 960 }, { 960, 1920 } },
          "Split Chord Block" },
        { "split near the begin", 7, { { 0, 1920 } }, false, 60.5f, {}, nullptr },
        { "split near the end", 7, { { 0, 1920 } }, false, 1900.5f, {}, nullptr },
        { "glue across a gap", 8, { { 0, 960 }, { 1920, 2880 } }, false, 400.5f, { { 0, 2880 } }, "Glue Chord Blocks" },
        { "glue without a following block", 8, { { 0, 960 } }, false, 400.5f, {}, nullptr },
        { "erase an unselected block", 4, { { 0, 960 }, { 1920, 2880 } }, false, 400.5f, { { 1920, 2880 } }, "Delete Chord Block" },
        { "erase deletes the whole selection", 4, { { 0, 960 }, { 1920, 2880 } }, true, 400.5f, {}, "Delete Chord Block" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        ChordBlockList made;
        int root = 0;
        // The root grows before it is used, so the blocks get roots 2 and 4. The checks after the
        // press can then tell which block a chord came from.
        for (auto [b, e] : c.before)
            made.push_back (addBlock (b, e, root += 2));
        if (c.selectFirst)
            for (auto& b : made)
                viewer->getSelection().addChordBlock (b);
        viewer->setEditTool (c.tool);
        const int before = steps();
        press (c.tick);
        // A missing history name marks the unchanged cases here. The empty range list cannot,
        // because erasing the whole selection also leaves no blocks but does make a step.
        if (c.history == nullptr)
        {
            EXPECT_EQ (ranges(), c.before);
            EXPECT_EQ (steps(), before);
            continue;
        }
        EXPECT_EQ (ranges(), c.after);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastHistoryName(), c.history);
        if (c.tool == 8) // the glued block keeps the hovered block's chord
        {
            EXPECT_EQ (riff().chordBlocks[0]->chord.root, 2);
        }
        if (c.tool == 7)
        {
            // The right half takes over the chord of the block that was split, and it alone is
            // selected afterwards.
            EXPECT_EQ (riff().chordBlocks[1]->chord.root, 2);
            EXPECT_EQ (selectedRanges(), (Ranges { { 960, 1920 } }));
        }
        edit().undo();
        EXPECT_EQ (ranges(), c.before);
    }
}

TEST_F (ChordLaneTest, LassoSelectsEveryBlockItCrosses)
{
    addBlock (0, 960);
    addBlock (1920, 2880);
    addBlock (3840, 4800);
    // The press is in the gap between 960 and 1920, since a lasso has to start on empty lane. It
    // ends at 4000, inside the third block, so touching a block is enough to select it. The first
    // block lies to the left of the start and stays out.
    KSGuiHarness::mouseMove (lane(), { 1200.0f * viewer->pxPerTick + 10.0f, 3.0f });
    KSGuiHarness::mouseDown (lane(), { 1200.0f * viewer->pxPerTick + 10.0f, 3.0f });
    KSGuiHarness::mouseDrag (lane(), { 4000.0f * viewer->pxPerTick + 10.0f, 17.0f });
    EXPECT_TRUE (lane().lassoActive);
    KSGuiHarness::mouseUp (lane(), { 4000.0f * viewer->pxPerTick + 10.0f, 17.0f });
    EXPECT_EQ (selectedRanges(), (Ranges { { 1920, 2880 }, { 3840, 4800 } }));
    EXPECT_FALSE (lane().lassoActive);
}

//==============================================================================
// Hover, cursor and painting

TEST_F (ChordLaneTest, HoverFindsTheBlockAndItsEdgesOnlyInSelectAndDraw)
{
    auto a = addBlock (1920, 3840);
    // Both edges in lane pixels, with the same 10 px offset as in laneAt(), so that the cases can
    // be given as distances from an edge.
    const float begin = 1920.0f * viewer->pxPerTick + 10.0f, end = 3840.0f * viewer->pxPerTick + 10.0f;
    struct Case
    {
        int tool;
        float x;
        bool hovered, beginEdge, endEdge;
        juce::MouseCursor::StandardCursorType cursor; // for the select tool
    };
    // The begin edge is caught 7 px inside the block but no longer at 9 px. With the erase tool
    // the block is still hovered but its edges are not, so a press there cannot start an edge
    // drag.
    const Case cases[] {
        { 0, begin + 1.0f, true, true, false, juce::MouseCursor::LeftRightResizeCursor },
        { 0, begin + 7.0f, true, true, false, juce::MouseCursor::LeftRightResizeCursor },
        { 0, begin + 9.0f, true, false, false, juce::MouseCursor::NormalCursor },
        { 0, end - 2.0f, true, false, true, juce::MouseCursor::LeftRightResizeCursor },
        { 3, end - 2.0f, true, false, true, juce::MouseCursor::LeftRightResizeCursor },
        { 4, begin + 1.0f, true, false, false, juce::MouseCursor::NormalCursor },
        { 0, end + 2.0f, false, false, false, juce::MouseCursor::NormalCursor },
    };
    for (const auto& c : cases)
    {
        viewer->setEditTool (c.tool);
        KSGuiHarness::mouseMove (lane(), { c.x, 10.0f });
        EXPECT_EQ (viewer->getToolManager().hoverChordBlock == a, c.hovered) << c.x;
        EXPECT_EQ (lane().beginEdgeHovered, c.beginEdge) << c.x;
        EXPECT_EQ (lane().endEdgeHovered, c.endEdge) << c.x;
        // The cursor is compared for the select tool and for an edge under the draw tool. The
        // cursor given in the erase case is not checked.
        if (c.tool == 0 || (c.tool == 3 && c.endEdge))
        {
            EXPECT_TRUE (lane().getMouseCursor() == juce::MouseCursor (c.cursor));
        }
    }
    // Moving onto another component has to clear the hovered block, or a tool could go on acting
    // on a block that the pointer has left.
    KSGuiHarness::mouseMove (viewer->getStringMap(), { 300.0f, 60.0f });
    EXPECT_EQ (viewer->getToolManager().hoverChordBlock, nullptr);
}

TEST_F (ChordLaneTest, PaintingShowsBlocksLabelsAndStatesInTheVisibleRange)
{
    // One block for each state to be painted: selected, hovered, plain, and too narrow for its
    // name. The order matters, because the code below picks blocks by index.
    addBlock (0, 1920, 0, 1);       // Cm, selected
    addBlock (1920, 3840, 4, 0);    // E, hovered
    addBlock (3840, 5760, 0, 0, 4); // C/E
    addBlock (5760, 5900, 11, 2);   // a narrow B7: the ellipsis
    viewer->getSelection().addChordBlock (riff().chordBlocks[0]);
    KSGuiHarness::mouseMove (lane(), laneAt (2500.0f));

    auto image = KSGuiHarness::render (viewer->getViewport (RiffViewer::chordViewportIndex));
    keepPicture (image, "chord_lane");
    // Reads the pixel at a tick. In the checks below, row 1 holds a block's outline and row 2 its
    // fill.
    const auto at = [&] (float tick, int y) { return image.getPixelAt ((int) (tick * viewer->pxPerTick + 10.0f), y).getARGB(); };
    EXPECT_EQ (at (1000.0f, 2), 0xff4b4b4bu);  // selected fill
    EXPECT_EQ (at (1000.0f, 1), 0xffecb000u);  // selected outline
    EXPECT_EQ (at (3000.0f, 2), 0xff4b4b4bu);  // hovered fill
    EXPECT_EQ (at (3000.0f, 1), 0xffb4b4b4u);  // hovered outline
    EXPECT_EQ (at (5000.0f, 2), 0xff323232u);  // plain fill
    EXPECT_EQ (at (5000.0f, 1), 0xff787878u);  // plain outline
    EXPECT_EQ (at (6500.0f, 10), 0xff000000u); // the lane between blocks
    // White label pixels in the first block, none beyond its label.
    int white = 0;
    // The scan starts inside the outline at x 12 and y 3, because the yellow of a selected outline
    // is bright enough to be counted as white.
    for (int x = 12; x < 60; ++x)
        for (int y = 3; y < 17; ++y)
            white += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (white, 10);

    // A block given another chord, and then its own again, shows each name:
    // the lane keeps label layouts from paint to paint.
    const auto labelPixels = [&] (const juce::Image& im) {
        std::vector<juce::uint32> px;
        // The second block starts at 1920 ticks, which is x 234, so this area lies within it and
        // covers its label.
        for (int x = 240; x < 300; ++x)
            for (int y = 3; y < 17; ++y)
                px.push_back (im.getPixelAt (x, y).getARGB());
        return px;
    };
    auto& e = riff().chordBlocks[1]->chord;
    // The chord is changed in place, without the edit manager or a refresh, so the paint itself
    // has to notice. A kept layout that was looked up without the root would still show the old
    // name here.
    e.set (2, 0, 0, 4); // D/E: only the root differs
    const auto renamed = labelPixels (KSGuiHarness::render (viewer->getViewport (RiffViewer::chordViewportIndex)));
    EXPECT_NE (renamed, labelPixels (image));
    e.set (4, 0, 0, 4);
    EXPECT_EQ (labelPixels (KSGuiHarness::render (viewer->getViewport (RiffViewer::chordViewportIndex))), labelPixels (image));

    // Scrolled far right, only the visible part is painted again.
    viewer->getThumbnailScrollBar().setCurrentRangeStart (600.0);
    KSGuiHarness::pumpMessages(); // the bar tells its listeners asynchronously
    ASSERT_EQ (lane().getX(), -600);
    auto scrolled = KSGuiHarness::render (viewer->getViewport (RiffViewer::chordViewportIndex));
    // The C/E block (x 458 to 682) now lies 600 px further left, the lane black after it.
    EXPECT_EQ (scrolled.getPixelAt (50, 2).getARGB(), 0xff323232u);
    // With the lane moved by 600, x 50 shows lane pixel 650, inside the C/E block, and x 300 shows
    // pixel 900, beyond the last block.
    EXPECT_EQ (scrolled.getPixelAt (300, 10).getARGB(), 0xff000000u);
}

//==============================================================================
// The selector in the viewer

TEST_F (ChordLaneTest, TheSelectorOpensBesideTheBlockAndFollowsSingleClicks)
{
    auto a = addBlock (1920, 3840, 0);
    auto far = addBlock (26880, 28800, 7); // near the view's right edge
    auto& chordViewport = viewer->getViewport (RiffViewer::chordViewportIndex);

    KSGuiHarness::mouseMove (lane(), laneAt (2500.5f));
    KSGuiHarness::doubleClick (lane(), laneAt (2500.5f));
    auto* s = viewer->getChordSelector();
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->isVisible());
    EXPECT_EQ (s->getChordBlock(), a);
    // The 30 px are the lane's offset of 10 and a gap of 20 to the right of the block's begin.
    // Vertically, the selector is centred 10 px below the top of the lane, but not above the
    // viewer's top edge.
    const int expectX = chordViewport.getX() + lane().getX() + (int) (1920.0f * viewer->pxPerTick) + 30;
    EXPECT_EQ (s->getX(), expectX);
    EXPECT_EQ (s->getY(), std::max (0, chordViewport.getY() - ChordSelector::height / 2 + 10));
    EXPECT_EQ (steps(), 0); // opening changes nothing

    // A single click on another block retargets it.
    viewer->getThumbnailScrollBar().setCurrentRangeStart (0.0);
    // Moves the lane by hand to bring the far block into view, close enough to the right edge that
    // the selector does not fit on its right side.
    lane().setTopLeftPosition (-2000, 0);
    s->setVisible (false);
    viewer->showChordSelector (far);
    s = viewer->getChordSelector();
    EXPECT_LE (s->getRight(), chordViewport.getRight());
    const int blockX = chordViewport.getX() + lane().getX() + (int) (26880.0f * viewer->pxPerTick) + 30;
    // The selector goes to the left of the block instead, with its right edge on the block's
    // begin. It is held at the viewport's left edge when there is too little room.
    EXPECT_EQ (s->getX(), std::max (chordViewport.getX(), blockX - 20 - s->getWidth()));
    lane().setTopLeftPosition (0, 0);
    press (2600.5f);
    // The selector was showing the far block with root 7, so root 0 proves that its contents
    // changed along with its target.
    EXPECT_EQ (s->getChordBlock(), a);
    EXPECT_EQ (s->getRoot(), 0);

    // Deleting its block through the lane hides it.
    viewer->setEditTool (NoteEditToolManager::erase);
    press (2600.5f);
    // The selector is hidden here but still exists, and s is read after the deletion. This differs
    // from undoing a block's creation, after which the viewer returns no selector.
    EXPECT_FALSE (s->isVisible());
}

TEST_F (ChordLaneTest, SelectorPictureInEnglish)
{
    auto a = addBlock (0, 1920, 4, 1, 7); // Em/G
    viewer->showChordSelector (a);
    auto& s = *viewer->getChordSelector();
    auto image = KSGuiHarness::render (s);
    keepPicture (image, "chord_selector_beside_block");
    EXPECT_EQ (image.getPixelAt (ChordSelector::width / 2, 30).getARGB(), 0xff1e1e1eu);
    // The selected root button is lit, an unselected one is dark.
    const auto root = s.getButton (ChordSelector::rootGroup, 4).getBoundsInParent().getCentre();
    const auto other = s.getButton (ChordSelector::rootGroup, 5).getBoundsInParent().getCentre();
    // Both samples are taken 20 px left of a button's centre, to read the button's fill rather
    // than its text. Root 4 is the block's own root and root 5 is the button used for comparison.
    EXPECT_EQ (image.getPixelAt (root.x - 20, root.y).getARGB(), 0xffa4e8ffu);
    EXPECT_EQ (image.getPixelAt (other.x - 20, other.y).getARGB(), 0xff282828u);
    EXPECT_EQ (s.getChordName(), "Em/G");
}
