/*
 * Exercises the note map and the riff viewer through menu ids, key presses, mouse input and direct
 * calls, then checks notes, selection, undo history and the MIDI events that the test controller
 * recorded. Riff content is put in place directly by the fixture's helpers, so the history holds
 * only what the tested command did. Much of the file is table driven: resetRiff() clears riff,
 * selection, note clipboard, history and events between rows. Time, playback state, menus and
 * message boxes are supplied by the tests, so joined steps and delayed answers can be checked
 * without a user.
 */
#include "tests/ui/RiffViewHarness.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/riff/views/RiffEditorImages.h"

#include <algorithm>

// The note maps' context menu and commands, the property changes the page
// applies, the auditions, the viewer's keys and drops, quantize and the
// clipboard, on the real riffer in a real window.
namespace
{
    // Counts refused commands: the alert sound goes through the component's look-and-feel, so
    // overriding it there makes the alert visible to a test.
    struct AlertCountingLook : juce::LookAndFeel_V4
    {
        void playAlertSound() override { ++alerts; }
        int alerts = 0;
    };

    // The status is compared as a whole byte because the event carries its channel in a separate
    // field.
    bool isOff (const KSEngineEvent& e) { return e.status == 0x80; }
    bool isOn (const KSEngineEvent& e) { return e.status == 0x90; }
}

class RiffCommandsFixture : public RiffViewFixture
{
protected:
    KSRiff& riff() { return riffer->getRiff(); }
    SortedSelectedElements& selection() { return viewer->getSelection(); }
    KSRiffEditManager& edit() { return *riffer->getEditManager(); }
    // The position in the undo history serves as its length: a command with a step of its own
    // raises it by one, and a step joined to the previous one leaves it unchanged.
    int historySize() { return edit().getCurrentTransactionIndex(); }

    // Added straight to the riff and not through the edit manager, so it leaves no history entry.
    // The MIDI data is built first because auditions read it.
    std::shared_ptr<KSRiffFXNote> addFx (int begin, int end, int type = 3, int velocity = 90)
    {
        auto n = riffer->makeFXNote (velocity, type, begin, end);
        n->rebuildMidi();
        riff().addNote (n);
        return n;
    }

    // Like addFx, this bypasses the edit manager; only the note class differs.
    std::shared_ptr<KSRiffLegatoNote> addLegato (int begin, int end, int velocity = 90)
    {
        auto n = riffer->makeLegatoNote (0, velocity, begin, end);
        n->rebuildMidi();
        riff().addNote (n);
        return n;
    }

    std::shared_ptr<KSRiffStrumBlock> addStrum (int type, int begin, int end, int velocity = 100)
    {
        auto s = riffer->makeStrumBlock (*riffer, type, 30, velocity, 0, 0, 0, begin);
        // Types 0 and 1 are strummed, so they need a chord and the notes built from it. Types 2
        // and 3 are percussive and are added without either.
        if (type < 2)
        {
            s->setChord (riff().getKeyChord());
            s->rebuildNotes();
        }
        // The factory call is given only the begin tick, so the end is set separately before the
        // block enters the riff.
        s->setEnd (end);
        riff().addStrumBlock (s);
        return s;
    }

    ControlPointPtr addPoint (int lane, int tick, float value)
    {
        // Stair points are inserted directly into the lane's controller, again without a history
        // entry.
        auto p = riffer->makeControlPoint (lane, tick, value, ControlPoint::stair);
        riff().getController (lane)->insertPoint (p);
        return p;
    }

    // An empty riff and history, nothing selected.
    void resetRiff()
    {
        // The selection is emptied before the riff, so that it does not go on referring to
        // elements that are being removed.
        selection().clear();
        selection().clipboardNotes.clear();
        riff().clear();
        // 16 measures are the starting length that the paste tests calculate with. The history is
        // cleared after this, so that nothing done by the reset remains undoable.
        riffer->setMeasureCount (16);
        edit().clearHistoryAfterLoad();
        controller.midi.clear();
    }

    // Keeps the recorded order, because several tests check which of two events came first.
    std::vector<KSEngineEvent> notesOnly() const
    {
        std::vector<KSEngineEvent> out;
        for (const auto& e : controller.midi)
            if (isOn (e) || isOff (e))
                out.push_back (e);
        return out;
    }

    int countOffs() const { return (int) std::count_if (controller.midi.begin(), controller.midi.end(), isOff); }
};

//==============================================================================
TEST_F (RiffCommandsFixture, ContextMenuItemsIconsAndEnableStates)
{
    openViewer();
    auto& m = map();
    struct Row
    {
        int id;
        const char* key;
        int icon;
        char enable; // 'a' always, 's' a selection of notes or strum blocks, 'p' a clipboard
    };
    // The rows stand in menu order, which is not id order: 18 and 19 come before 16 and 17, and 9
    // is missing. Id 0 marks a separator. The icon slot of an item is its id plus 22, so id 18
    // uses slot 40.
    const Row rows[] = { { 1, "__RiffUndo", 23, 'a' },          { 2, "__RiffRedo", 24, 'a' },        { 0, "", 0, 'a' },
                         { 3, "__RiffCutWin", 25, 's' },        { 4, "__RiffCopyWin", 26, 's' },     { 5, "__RiffDupWin", 27, 's' },
                         { 6, "__RiffPasteWin", 28, 'p' },      { 7, "__RiffDelWin", 29, 's' },      { 8, "__RiffClrAllWin", 30, 'a' },
                         { 0, "", 0, 'a' },                     { 10, "__RiffSelAllWin", 32, 'a' },  { 11, "__RiffDeoverlapWin", 33, 'a' },
                         { 12, "__RiffVelRound", 34, 'a' },     { 13, "__RiffVelFixed", 35, 'a' },   { 14, "__RiffNoteOnRound", 36, 'a' },
                         { 15, "__RiffNoteOffRound", 37, 'a' }, { 18, "__RiffLegatoTool", 40, 'a' }, { 19, "__RiffRestrictTool", 41, 'a' },
                         { 16, "__RiffUngroupStrum", 38, 'a' }, { 17, "__RiffStrumRefresh", 39, 'a' } };

    const auto check = [&] (bool withSelection, bool withClipboard, const char* what) {
        // The menu is built again for each check, because the enable states depend on the
        // selection and clipboard at that moment.
        m.buildContextMenu();
        juce::PopupMenu::MenuItemIterator it (m.contextMenu);
        size_t i = 0;
        while (it.next())
        {
            // Stops a menu with too many items before the table is read past its end; the count
            // after the loop catches one with too few.
            ASSERT_LT (i, std::size (rows)) << what;
            const auto& item = it.getItem();
            const auto& row = rows[i++];
            if (row.id == 0)
            {
                EXPECT_TRUE (item.isSeparator) << what << " item " << i;
                continue;
            }
            EXPECT_EQ (item.itemID, row.id) << what;
            EXPECT_EQ (item.text, juce::String (row.key)) << what;
            EXPECT_FALSE (item.isTicked);
            const bool enabled = row.enable == 'a' || (row.enable == 's' && withSelection) || (row.enable == 'p' && withClipboard);
            EXPECT_EQ (item.isEnabled, enabled) << what << " id " << row.id;
            auto* image = dynamic_cast<juce::DrawableImage*> (item.image.get());
            ASSERT_NE (image, nullptr) << what << " id " << row.id;
            // Comparing two juce::Image objects asks whether they share the same pixel data, so
            // the icon must be the cached slot itself and not an equal picture.
            EXPECT_TRUE (image->getImage() == RiffEditorImages::getInstance().getSlot (row.icon)) << "id " << row.id;
        }
        EXPECT_EQ (i, std::size (rows)) << what;
    };
    check (false, false, "nothing selected");
    auto note = addTone (2, 3, 0, 240);
    selection().addNote (note);
    check (true, false, "a note");
    selection().clear();
    selection().addStrumBlock (addStrum (0, 960, 1440));
    check (true, false, "a strum block");
    // Copying and then clearing the selection separates the two conditions: Paste is enabled while
    // Cut, Copy, Duplicate and Delete are not.
    selection().copyToClipboard (*riffer);
    selection().clear();
    check (false, true, "a full clipboard");
    // Velocity-lane points alone are no selection for these items.
    selection().velocityLanePoints.push_back (note.get());
    check (false, true, "velocity-lane points");
}

// Follows right presses from mouse input to selection and menu, then feeds results into the
// handler directly, as if the user had chosen an item.
TEST_F (RiffCommandsFixture, RightPressesSelectOrToggleAndMenuResultsAreRouted)
{
    openViewer();
    auto& m = map();
    int menus = 0;
    // The replacement only counts and never calls back, so opening a menu has no effect beyond
    // what the press itself did.
    m.menuLauncher = [&menus] (juce::PopupMenu&, std::function<void (int)>) { ++menus; };
    viewer->zoom = 4.0f;
    m.refresh();
    // Both notes cover ticks 480 to 960, so a press at 720 hits the middle of either one and the
    // string row alone decides which.
    auto a = addTone (2, 3, 480, 960);
    auto b = addTone (3, 3, 480, 960);
    selection().addNote (a);

    // Right press on an unselected note: it alone is selected and the menu opens.
    KSGuiHarness::mouseMove (m, at (720, 3));
    KSGuiHarness::mouseDown (m, at (720, 3), {}, true);
    KSGuiHarness::mouseUp (m, at (720, 3));
    EXPECT_EQ (menus, 1);
    ASSERT_EQ (selection().getNotes().size(), 1u);
    EXPECT_EQ (selection().getNotes().front(), b);
    // With Ctrl the press toggles the note and no menu opens.
    KSGuiHarness::mouseMove (m, at (720, 2), juce::ModifierKeys::ctrlModifier);
    // The viewer learns about Ctrl through this callback, so it is told before the press and again
    // after the release.
    viewer->modifierKeysChanged (juce::ModifierKeys::ctrlModifier);
    KSGuiHarness::mouseDown (m, at (720, 2), juce::ModifierKeys::ctrlModifier, true);
    KSGuiHarness::mouseUp (m, at (720, 2), juce::ModifierKeys::ctrlModifier);
    viewer->modifierKeysChanged ({});
    EXPECT_EQ (menus, 1);
    // The first press left only b selected, so toggling a gives two notes.
    EXPECT_EQ (selection().getNotes().size(), 2u);
    // Empty space: the menu opens, the selection stays.
    KSGuiHarness::mouseMove (m, at (1800, 0));
    KSGuiHarness::mouseDown (m, at (1800, 0), {}, true);
    KSGuiHarness::mouseUp (m, at (1800, 0));
    EXPECT_EQ (menus, 2);
    EXPECT_EQ (selection().getNotes().size(), 2u);

    // Results: 100 + n chooses tool n, 11..99 the map's commands, 1..10 the viewer's.
    m.handleMenuResult (103);
    EXPECT_EQ (viewer->getToolManager().getTool(), 3);
    // 0 is what a JUCE menu returns when it is dismissed, so the tool chosen before must stay.
    m.handleMenuResult (0);
    EXPECT_EQ (viewer->getToolManager().getTool(), 3);
    m.handleMenuResult (20);
    EXPECT_EQ (lastHistoryName(), "Change Notes' Pitch");
    // Id 20 raised the pitch by a semitone, and id 1 is the viewer's undo: note a returns to 53,
    // which is open note 50 plus fret 3.
    m.handleMenuResult (1);
    EXPECT_EQ (a->getPitch(), 53);
    m.handleMenuResult (7);
    EXPECT_EQ (lastHistoryName(), "Delete Notes");
    // Track 55 holds the tone notes of string 2, where a was placed; the tracks of the strings
    // start at 53.
    EXPECT_TRUE (riff().getTrack (55).notes.empty());
}

//==============================================================================
// The dispatcher: every id on a small riff
TEST_F (RiffCommandsFixture, DispatcherTable)
{
    openViewer();
    auto& m = map();
    RiffNotePtr a, b;
    std::shared_ptr<KSRiffStrumBlock> strum;
    // Two notes on one string overlap by 7 ticks (a ends at 130, b begins at 123), which gives
    // Deoverlap and Restrict something to shorten. Ticks and velocities lie off the five-step
    // grid, so that rounding shows. The strum block starts a bar later, out of their way.
    const auto setUp = [&] {
        resetRiff();
        a = addTone (2, 5, 0, 130, 13);
        b = addTone (2, 5, 123, 252, 62);
        strum = addStrum (0, 1920, 2400);
    };
    struct Case
    {
        int id;
        const char* selected; // "b", "ab", "strum"
        const char* name;     // "" when the history does not grow
        int selectedNotesAfter; // -1: every note of rows 0..52, -2: the strum block's notes
        std::function<bool()> result;
    };
    // Expected values follow from b at 123..252, pitch 55 and velocity 62. Pitch commands move by
    // 1 or 12 semitones (56, 67, 54, 43), the position commands by 120 ticks (3, 243), the
    // velocity commands by 1 or 10 (63, 72, 61, 52). Changing the string keeps the pitch. Ids 11
    // to 15 work on the whole riff and leave no note selected, although b was selected before.
    const std::vector<Case> cases = {
        { 9, "b", "", 1, [&] { return b->begin == 123; } },
        { 10, "b", "", -1, [&] { return selection().getStrumBlocks().size() == 1; } },
        { 11, "b", "Deoverlap All", 0, [&] { return a->end == 123; } },
        { 12, "b", "Rounding All Note's Velocity", 0, [&] { return a->velocity == 15 && b->velocity == 60; } },
        { 13, "b", "Fixing All Note's Velocity", 0, [&] { return a->velocity == 30 && b->velocity == 60; } },
        { 14, "b", "Rounding All Note's Note On", 0, [&] { return b->begin == 125; } },
        { 15, "b", "Rounding All Note's Note Off", 0, [&] { return b->end == 250 && a->end == 130; } },
        { 16, "strum", "Ungroup Strum", -2, [&] { return riff().getStrumBlocks().empty(); } },
        { 17, "strum", "", 0, [&] { return riff().getStrumBlocks().size() == 1; } },
        { 18, "b", "Expand Selected Notes", 1, [&] { return b->end == 1920; } },
        { 19, "ab", "Restrict Selected Notes", 2, [&] { return a->end == 123; } },
        { 20, "b", "Change Notes' Pitch", 1, [&] { return b->getPitch() == 56; } },
        { 21, "b", "Change Notes' Pitch", 1, [&] { return b->getPitch() == 67; } },
        { 22, "b", "Change Notes' Pitch", 1, [&] { return b->getPitch() == 54; } },
        { 23, "b", "Change Notes' Pitch", 1, [&] { return b->getPitch() == 43; } },
        { 24, "b", "Move Note's Position", 1, [&] { return b->getStringIndex() == 3 && b->getPitch() == 55; } },
        { 25, "b", "Move Note's Position", 1, [&] { return b->getStringIndex() == 1 && b->getPitch() == 55; } },
        { 26, "b", "Move Note", 1, [&] { return b->begin == 3; } },
        { 27, "b", "Move Note", 1, [&] { return b->begin == 243; } },
        { 28, "b", "Change Note's Velocity", 1, [&] { return b->velocity == 63; } },
        { 29, "b", "Change Note's Velocity", 1, [&] { return b->velocity == 72; } },
        { 30, "b", "Change Note's Velocity", 1, [&] { return b->velocity == 61; } },
        { 31, "b", "Change Note's Velocity", 1, [&] { return b->velocity == 52; } },
        { 32, "b", "", 1, [&] { return a->selected && ! b->selected; } },
        { 33, "b", "", 1, [&] { return ! a->selected; } },
        { 34, "b", "", 1, [&] { return b->begin == 123 && b->getPitch() == 55; } },
    };
    for (const auto& c : cases)
    {
        setUp();
        // The word "strum" contains neither an a nor a b, so the letter tests below do not select
        // notes for the strum rows.
        const juce::String which (c.selected);
        if (which.contains ("a"))
            selection().addNote (a);
        if (which.contains ("b"))
            selection().addNote (b);
        if (which == "strum")
            selection().addStrumBlock (strum);
        // Both counts are taken before the command runs, because ungrouping dissolves the block
        // and changes the contents of the rows.
        int rowNotes = 0;
        for (int key = 0; key <= RiffLimits::fxTrack; ++key)
            rowNotes += (int) riff().getTrack (key).notes.size();
        const int strumNotes = strum->getNumNotes();
        // Read after the setup and selection, so the difference belongs to the command alone.
        const int before = historySize();
        m.performCommand (c.id);
        if (juce::String (c.name).isEmpty())
            EXPECT_EQ (historySize(), before) << "id " << c.id;
        else
        {
            EXPECT_EQ (historySize(), before + 1) << "id " << c.id;
            EXPECT_EQ (lastHistoryName(), c.name) << "id " << c.id;
        }
        // The two negative codes are replaced by the counts taken above; the other values are used
        // as they stand.
        const int expected = c.selectedNotesAfter == -1 ? rowNotes : (c.selectedNotesAfter == -2 ? strumNotes : c.selectedNotesAfter);
        EXPECT_EQ ((int) selection().getNotes().size(), expected) << "id " << c.id;
        EXPECT_TRUE (c.result()) << "id " << c.id;
    }
}

TEST_F (RiffCommandsFixture, WholeRiffRoundingAndFixingTables)
{
    openViewer();
    // The inputs sit on both sides of each boundary. Rounding goes to the nearest multiple of
    // five: 12 gives 10, 13 gives 15, and 127 gives 125. Fixing keeps 0, then uses steps: 1 to 31
    // give 30, up to 63 give 60, up to 95 give 80, up to 125 give 100, and above that 127.
    const int velocities[] = { 0, 1, 12, 13, 15, 31, 32, 63, 64, 95, 96, 125, 126, 127 };
    const int rounded[] = { 0, 0, 10, 15, 15, 30, 30, 65, 65, 95, 95, 125, 125, 125 };
    const int fixed[] = { 0, 30, 30, 30, 30, 30, 60, 60, 80, 80, 100, 100, 127, 127 };
    std::vector<RiffNotePtr> notes;
    for (size_t i = 0; i < std::size (velocities); ++i)
    {
        // Notes are spread over the six strings at 480-tick intervals with a length of 240, so
        // none overlap and only the velocity varies.
        auto n = addTone ((int) i % 6, 2, 480 * (int) i, 480 * (int) i + 240);
        riff().editNote (n, [&] (KSRiffNote& x) { x.velocity = velocities[i]; });
        notes.push_back (n);
    }
    map().performCommand (12);
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i]->velocity, rounded[i]) << "rounding " << velocities[i];
    // Undone so that fixing starts from the original values. Otherwise velocity 1, already rounded
    // to 0, would stay 0 instead of becoming 30.
    edit().undo();
    map().performCommand (13);
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i]->velocity, fixed[i]) << "fixing " << velocities[i];
    edit().undo();
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i]->velocity, velocities[i]);

    // Begins and ends off the five-tick grid; a note whose begin would reach its end is deleted.
    resetRiff();
    // Begin 13 rounds to 15, which is this note's end, so the note is deleted and track 53 becomes
    // empty.
    auto degenerate = addTone (0, 1, 13, 15);
    auto early = addTone (1, 1, 12, 100);
    auto shortEnd = addTone (2, 1, 0, 14);
    // This note survives the rounding of begins as 0..2. Rounding the ends then takes 2 to 0, its
    // begin, and it is deleted, which empties track 56.
    auto gone = addTone (3, 1, 1, 2);
    map().performCommand (14);
    EXPECT_TRUE (riff().getTrack (53).notes.empty());
    EXPECT_EQ (early->begin, 10);
    EXPECT_EQ (gone->begin, 0);
    map().performCommand (15);
    EXPECT_EQ (shortEnd->end, 15);
    EXPECT_TRUE (riff().getTrack (56).notes.empty());
    juce::ignoreUnused (degenerate);

    // Deoverlap shortens a note to the next one's begin on its string.
    resetRiff();
    // On one string the first note may last only until the second begins, so 300 becomes 240.
    auto first = addTone (2, 1, 0, 300);
    addTone (2, 1, 240, 480);
    map().performCommand (11);
    EXPECT_EQ (first->end, 240);
    EXPECT_EQ (lastHistoryName(), "Deoverlap All");
}

TEST_F (RiffCommandsFixture, ExpandAndRestrictIn4By4)
{
    openViewer();
    struct Case
    {
        int end, nextBegin, expected; // nextBegin -1: no later note on the string
    };
    // A bar is 1920 ticks here. An end inside a bar goes to the next bar line, and one already on
    // a line goes a full bar further. With a later note at 5000 the end reaches 3840, the last bar
    // line before it; with one at 900, before the first bar line, the end stops at 900.
    for (const auto& c : { Case { 100, -1, 1920 }, Case { 1920, -1, 3840 }, Case { 100, 5000, 3840 }, Case { 100, 900, 900 } })
    {
        resetRiff();
        auto n = addTone (2, 1, 0, c.end);
        // A different fret on the same string, because it is the string that limits the expansion.
        if (c.nextBegin >= 0)
            addTone (2, 2, c.nextBegin, c.nextBegin + 120);
        selection().addNote (n);
        map().performCommand (18);
        EXPECT_EQ (n->end, c.expected) << "end " << c.end << " next " << c.nextBegin;
        EXPECT_EQ (lastHistoryName(), "Expand Selected Notes");
    }
    resetRiff();
    // The two notes are on different strings, yet p is cut at q's begin: Restrict looks at the
    // selected notes together. Nothing selected begins after q, so its end stays.
    auto p = addTone (2, 1, 0, 500);
    auto q = addTone (3, 1, 240, 600);
    selection().addNotes ({ p, q });
    map().performCommand (19);
    EXPECT_EQ (p->end, 240);
    EXPECT_EQ (q->end, 600);
}

//==============================================================================
TEST_F (RiffCommandsFixture, PitchStepsJoinWithinTwoSecondsUnlessAPressCameBetween)
{
    openViewer();
    auto& m = map();
    auto n = addTone (2, 5, 480, 720);
    selection().addNote (n);
    // Cleared by hand so that in this part the time between the steps alone decides whether they
    // join.
    m.freshClick = false;

    // Time comes from nowMs, so a step can be placed exactly on either side of the two-second
    // limit without waiting.
    const auto step = [&] (int delayMs) {
        nowMs += delayMs;
        m.performCommand (20);
    };
    step (2000);
    const int first = historySize();
    step (1999);
    EXPECT_EQ (historySize(), first) << "just under two seconds: joined";
    // Two semitones above the starting 55, so the joined step still changed the pitch.
    EXPECT_EQ (n->getPitch(), 57);
    step (2000);
    EXPECT_EQ (historySize(), first + 1) << "two seconds: a step of its own";
    // Three steps need only two undos: the first takes 58 back to 57, and the second removes the
    // joined pair at once and returns to 55.
    edit().undo();
    edit().undo();
    EXPECT_EQ (n->getPitch(), 55) << "the joined pair undoes together";

    // A press between two quick steps separates them.
    resetRiff();
    n = addTone (2, 5, 480, 720);
    selection().addNote (n);
    m.freshClick = false;
    step (5000);
    const int afterFirst = historySize();
    // Tick 9000 is empty space, so the press does not touch the note, but it counts as a press
    // between the steps. The note is selected again afterwards for the next step.
    KSGuiHarness::mouseMove (m, at (9000, 0));
    KSGuiHarness::mouseDown (m, at (9000, 0));
    KSGuiHarness::mouseUp (m, at (9000, 0));
    selection().addNote (n);
    // 100 ms is far inside the limit, so a new history entry can come only from the press.
    step (100);
    EXPECT_EQ (historySize(), afterFirst + 1);

    // A step that would take any note off the pitch rows is refused as a whole.
    resetRiff();
    auto top = addTone (5, 24, 0, 240); // MIDI 88, the last row
    auto low = addTone (0, 3, 0, 240);
    // The low note could move without trouble. It stays at 43 because the top one cannot move,
    // which keeps the interval between selected notes intact.
    selection().addNotes ({ top, low });
    m.performCommand (20);
    EXPECT_EQ (historySize(), 0);
    EXPECT_EQ (low->getPitch(), 43);
}

TEST_F (RiffCommandsFixture, PitchStepsSearchDownwardsFirstForSmallStepsAndUpwardsForLargeOnes)
{
    // Tunings where both neighbours of the first choice can play the pitch.
    struct Case
    {
        std::array<int32_t, 6> tuning;
        int string, fret, semitones, expectedString;
    };
    // In the first case pitch 59 is fret 9 on both string 2 and string 4, so only the search
    // direction decides. In the second the target is 72: string 3 would need fret 32, while string
    // 4 plays it at fret 13 and string 2 at fret 15.
    const Case cases[] = {
        { { 40, 45, 50, 60, 50, 64 }, 3, 0, -1, 2 },  // string 3 cannot go below its open note: down to 2 before up to 4
        { { 40, 45, 57, 40, 59, 64 }, 2, 10, 5, 4 },  // a fourth up aims at string 3, which is too low: 4 before 2
    };
    for (const auto& c : cases)
    {
        // The tuning is put in place before the viewer opens, and the viewer is closed at the end
        // of each round so that the next one starts with its own tuning.
        openNotes = c.tuning;
        openViewer();
        resetRiff();
        auto n = addTone (c.string, c.fret, 0, 240);
        // Read from the note and not computed, so the check holds for whichever tuning the row
        // uses.
        const int pitch = n->getPitch();
        selection().addNote (n);
        map().transposeSelectedNotes (c.semitones);
        EXPECT_EQ (n->getPitch(), pitch + c.semitones);
        EXPECT_EQ (n->getStringIndex(), c.expectedString) << "from string " << c.string;
        viewer.reset();
    }
}

//==============================================================================
TEST_F (RiffCommandsFixture, StrumBlockChangesTable)
{
    openViewer();
    auto& m = map();
    // Opens a transaction for each call so that separate changes do not run together in the
    // history. As the last check of this test shows, a transaction in which nothing changes adds
    // no entry.
    const auto apply = [&] (int code, int value, bool absolute) {
        edit().beginTransaction ("Change", true);
        m.changeSelectedStrumBlocks (code, value, absolute);
    };

    // Code 4 relative: the first note is the reference, the others move by as much.
    auto n1 = addTone (2, 3, 0, 240, 90);
    auto n2 = addTone (3, 3, 480, 720, 120);
    selection().addNotes ({ n1, n2 });
    apply (4, 100, false);
    EXPECT_EQ (n1->velocity, 100);
    EXPECT_EQ (n2->velocity, 127);
    EXPECT_EQ (n2->propertyValue (NoteProperty::articulation), 1) << "127 is the accent";

    // Code 4 absolute on notes and blocks: every velocity, and the accent follows 127 both ways.
    auto s1 = addStrum (0, 1920, 2400, 60);
    auto s2 = addStrum (1, 3840, 4320, 70);
    selection().addStrumBlock (s1);
    selection().addStrumBlock (s2);
    apply (4, 127, true);
    // Notes and strum blocks are viewed through their common base here, because velocity is the
    // property they share.
    for (auto* e : { (KSRiffElementBase*) n1.get(), (KSRiffElementBase*) n2.get(), (KSRiffElementBase*) s1.get(), (KSRiffElementBase*) s2.get() })
        EXPECT_EQ (e->velocity, 127);
    EXPECT_EQ (n1->propertyValue (NoteProperty::articulation), 1);
    EXPECT_EQ (s1->articulation, 1);
    // Lowering the velocity from 127 must also remove the accent, from notes and blocks alike.
    apply (4, 100, true);
    EXPECT_EQ (n1->propertyValue (NoteProperty::articulation), 0);
    EXPECT_EQ (s2->articulation, 0);

    // Code 4 relative with blocks only: the earliest block is the reference.
    selection().clear();
    // The later block is added first, so the order in which blocks were selected differs from
    // their order in time. Both stand at 100 and move by -10.
    selection().addStrumBlock (s2);
    selection().addStrumBlock (s1);
    apply (4, 90, false);
    EXPECT_EQ (s1->velocity, 90);
    EXPECT_EQ (s2->velocity, 90);

    // Code 8 without notes changes nothing; code 16 on one block, then on two.
    const int before = historySize();
    apply (8, 5, false);
    EXPECT_EQ (historySize(), before);
    selection().clear();
    selection().addStrumBlock (s1);
    apply (16, 1, false);
    EXPECT_EQ (s1->strumType, 1);
    // historySize() - 1 is the index of the newest transaction, so this counts the actions
    // recorded by the change just made.
    EXPECT_EQ (edit().getUndoManager().getActions (historySize() - 1).size(), 1u);
    selection().addStrumBlock (s2);
    apply (16, 0, false);
    EXPECT_EQ (s1->strumType, 0);
    EXPECT_EQ (s2->strumType, 0);
    EXPECT_EQ (edit().getUndoManager().getActions (historySize() - 1).size(), 1u) << "one group action for several blocks";

    // Code 11 on tone notes: accent and back.
    selection().clear();
    auto t = addTone (2, 3, 6000, 6240, 100);
    selection().addNote (t);
    apply (11, 1, false);
    EXPECT_EQ (t->propertyValue (NoteProperty::articulation), 1);
    // An accent sets 127, and leaving it sets 80; the velocity of 100 from before the accent is
    // not brought back.
    EXPECT_EQ (t->velocity, 127);
    apply (11, 0, false);
    EXPECT_EQ (t->velocity, 80);

    // Code 11 = 2: the harmonic string of the pitch index, the index as the fret, no tie.
    struct Harmonic
    {
        int string, fret, expectedString, expectedFret;
    };
    // The pitch row is the MIDI number minus 38. String 2 at fret 8 is pitch 58, row 20, which
    // belongs to string 4; string 0 at fret -1 is pitch 39, row 1, and stays on string 0. The fret
    // field then holds the row.
    for (const auto& h : { Harmonic { 2, 8, 4, 20 }, Harmonic { 0, -1, 0, 1 } })
    {
        resetRiff();
        auto note = addTone (h.string, h.fret, 0, 240);
        // A tie is set first, so that its removal by the harmonic can be seen.
        riff().editNote (note, [] (KSRiffNote& x) { static_cast<KSRiffToneNote&> (x).legatoType = 1; });
        selection().addNote (note);
        // Taken before the change, since the note's string and fret are rewritten by it.
        const int index = note->getPitchRow();
        apply (11, 2, false);
        EXPECT_EQ (note->getStringIndex(), h.expectedString) << "pitch index " << index;
        EXPECT_EQ (index, h.expectedFret);
        EXPECT_EQ (note->propertyValue (NoteProperty::fret), h.expectedFret) << "pitch index " << index;
        EXPECT_EQ (note->propertyValue (NoteProperty::legatoType), 0);
    }

    // Code 11 = 2 leaves strum blocks alone; code 10 rebuilds the strings over the notes' span.
    resetRiff();
    auto block = addStrum (0, 0, 480);
    auto a = addTone (1, 2, 100, 200);
    auto b = addTone (2, 2, 1000, 1100);
    selection().addStrumBlock (block);
    selection().addNotes ({ a, b });
    apply (11, 2, false);
    EXPECT_EQ (block->articulation, 0);
    selection().clear();
    selection().addNotes ({ a, b });
    apply (10, 1, false);
    EXPECT_EQ (a->propertyValue (NoteProperty::legatoType), 1);
    EXPECT_EQ (b->propertyValue (NoteProperty::legatoType), 1);

    // Nothing selected: nothing happens and nothing is named.
    selection().clear();
    const int idle = historySize();
    apply (4, 50, true);
    EXPECT_EQ (historySize(), idle);
}

TEST_F (RiffCommandsFixture, LeavingAHarmonicFindsTheStringWhoseNeighboursFrameThePitch)
{
    openViewer();
    // A harmonic of MIDI 60 (index 22). String 3's neighbours (57 before, 62 after) frame it, and
    // no lower string's do: it goes to string 3 at fret 5.
    auto before = addTone (3, 2, 0, 240);  // 57
    auto after = addTone (3, 7, 960, 1200); // 62
    auto lowBefore = addTone (2, 0, 0, 240); // 50
    auto lowAfter = addTone (2, 2, 960, 1200); // 52
    // Builds the harmonic by hand: string 5 is open at 64, so fret -4 gives pitch 60. The fret
    // field is then set to the pitch row, 60 - 38 = 22, which is how a harmonic stores its
    // position.
    auto harmonic = riffer->makeToneNoteOnString (*riffer, 480, 100, 5, 60 - 64);
    harmonic->end = 720;
    harmonic->articulation = 2;
    harmonic->fret = 60 - 38;
    harmonic->rebuildMidi();
    riff().addNote (harmonic);
    // The notes were placed without the edit manager, so the strings are rebuilt over the whole
    // riff before the command looks for neighbours.
    riff().rebuildAllStrings ({ 0, riffer->getLengthInTicks() });
    selection().addNote (harmonic);
    // The caller opens and names the transaction; the change itself only fills it.
    edit().beginTransaction ("Change Note's Articulation", true);
    map().changeSelectedStrumBlocks (11, 0, false);
    EXPECT_EQ (harmonic->propertyValue (NoteProperty::articulation), 0);
    // On string 2 the neighbours are 50 and 52, both below 60, so they do not frame it. On string
    // 3 they are 57 and 62, and fret 5 above the open 55 gives 60.
    EXPECT_EQ (harmonic->getStringIndex(), 3);
    EXPECT_EQ (harmonic->propertyValue (NoteProperty::fret), 5);
    EXPECT_EQ (harmonic->getPitch(), 60);
    juce::ignoreUnused (before, after, lowBefore, lowAfter);
}

//==============================================================================
TEST_F (RiffCommandsFixture, AuditionsOfEveryElementKind)
{
    openViewer();
    auto& m = map();
    // Hands over the recorded events and clears the record, so each check sees only what came
    // after the previous one.
    const auto events = [&] {
        auto e = notesOnly();
        controller.midi.clear();
        return e;
    };
    controller.midi.clear();

    // An FX note's note-off comes before its note-on; a legato note's after it.
    auto fx = addFx (0, 240);
    // With false as the second argument no delayed note-off is scheduled; the tests that pass true
    // rely on one following later.
    m.auditionNoteAt (fx, false, false);
    auto ev = events();
    ASSERT_EQ (ev.size(), 2u);
    EXPECT_TRUE (isOff (ev[0]));
    EXPECT_TRUE (isOn (ev[1]));
    EXPECT_EQ (ev[0].data1, fx->getNoteNumber());
    auto legato = addLegato (0, 240);
    m.auditionNoteAt (legato, false, false);
    ev = events();
    ASSERT_EQ (ev.size(), 2u);
    EXPECT_TRUE (isOn (ev[0]));
    EXPECT_TRUE (isOff (ev[1]));

    // A tone note: the articulation key switch around the note, the string key switch once.
    auto tone = addTone (2, 3, 0, 240, 77);
    m.auditionNoteAt (tone, false, true);
    ev = events();
    // The fifth event releases the articulation key, not the note: pitch 53 goes on sounding until
    // the next audition or stopAudition ends it.
    ASSERT_EQ (ev.size(), 5u);
    const auto& midi = tone->midi;
    EXPECT_TRUE (isOn (ev[0]) && ev[0].data1 == midi.articulationKeyOn.getNoteNumber());
    EXPECT_TRUE (isOn (ev[1]) && ev[1].data1 == midi.stringKeyOn.getNoteNumber());
    EXPECT_TRUE (isOff (ev[2]) && ev[2].data1 == midi.stringKeyOn.getNoteNumber());
    EXPECT_TRUE (isOn (ev[3]) && ev[3].data1 == 53 && ev[3].data2 == 77);
    EXPECT_TRUE (isOff (ev[4]) && ev[4].data1 == midi.articulationKeyOn.getNoteNumber());
    // The next audition first ends the last one (the riff is not playing).
    m.auditionNoteAt (tone, false, false);
    ev = events();
    ASSERT_FALSE (ev.empty());
    EXPECT_TRUE (isOff (ev[0]) && ev[0].data1 == 53 && ev[0].data2 == 80);
    // stopAudition uses a tone note's off-velocity, 80 for other kinds.
    riff().editNote (tone, [] (KSRiffNote& x) { static_cast<KSRiffToneNote&> (x).releaseVelocity = 40; });
    m.stopAudition (tone);
    m.stopAudition (fx);
    ev = events();
    ASSERT_EQ (ev.size(), 2u);
    EXPECT_EQ (ev[0].data2, 40);
    EXPECT_EQ (ev[1].data2, 80);
    EXPECT_EQ (m.lastAuditionNote, -1);

    // Muted notes and the option off stay silent, and schedule nothing.
    riff().editNote (tone, [] (KSRiffNote& x) { x.muted = true; });
    m.auditionNoteAt (tone, true, true);
    // The note is unmuted before the option is turned off, so each of the two reasons for silence
    // is tried on its own.
    riff().editNote (tone, [] (KSRiffNote& x) { x.muted = false; });
    options.auditionOnEdit = false;
    m.auditionNoteAt (tone, true, true);
    options.auditionOnEdit = true;
    EXPECT_TRUE (events().empty());
    EXPECT_FALSE (m.isTimerRunning (0));

    // Percussive strum blocks: the pair on 91, then 92 (type 2) or 93.. in turn (type 3).
    auto x2 = addStrum (2, 960, 1440, 88);
    auto x1 = addStrum (3, 1920, 2400, 99);
    m.auditionElement (x2, false);
    ev = events();
    ASSERT_EQ (ev.size(), 4u);
    EXPECT_TRUE (isOn (ev[0]) && ev[0].data1 == 91 && ev[0].data2 == 88);
    EXPECT_TRUE (isOff (ev[1]) && ev[1].data1 == 91 && ev[1].data2 == 80);
    EXPECT_TRUE (isOn (ev[2]) && ev[2].data1 == 92);
    EXPECT_TRUE (isOff (ev[3]) && ev[3].data1 == 92);
    std::vector<int> cycle;
    // Five rounds are needed to see the cycle of four keys, 93 to 96, return to its start. In each
    // round the third event is the note-on of the second pair.
    for (int i = 0; i < 5; ++i)
    {
        m.auditionElement (x1, false);
        ev = events();
        ASSERT_EQ (ev.size(), 4u);
        EXPECT_EQ (ev[0].data1, 91);
        cycle.push_back (ev[2].data1);
    }
    EXPECT_EQ (cycle, (std::vector<int> { 93, 94, 95, 96, 93 }));
    // Strummed blocks play through the riffer's strum clock, not as events of the map.
    m.auditionElement (addStrum (0, 4800, 5280), true);
    EXPECT_TRUE (events().empty());
    EXPECT_TRUE (riffer->isStrumPreviewRunning());
    // The preview runs on the riffer's own clock, so it is stopped here and cannot go on into the
    // checks below.
    riffer->stopStrumPreview();

    // Every event: three bytes, now, channel 0, valid, from the host side.
    m.auditionNoteAt (tone, true, true);
    for (const auto& e : controller.midi)
    {
        EXPECT_EQ (e.length, 3);
        EXPECT_EQ (e.sampleOffset, -1);
        EXPECT_EQ (e.channel, 0);
        EXPECT_EQ (e.valid, 1);
        EXPECT_EQ (e.source, 0);
        EXPECT_EQ (e.stamp, -1);
    }
}

TEST_F (RiffCommandsFixture, PreviewNoteOffsAreNeverLost)
{
    openViewer();
    auto& m = map();
    // 101 auditions within 250 ms: the oldest pending note-off goes out early, none is dropped.
    auto fx = addFx (0, 240);
    // There are 100 slots for pending note-offs, so the 101st audition finds them full and must
    // push one out.
    for (int i = 0; i < 101; ++i)
        m.auditionNoteAt (fx, true, false);
    const int immediate = countOffs();
    EXPECT_EQ (immediate, 101 + 1) << "each FX audition's own note-off, and the oldest pending one";
    // The 100 that are still pending arrive through timers, so messages are pumped until the count
    // is complete.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return countOffs() == immediate + 100; }, 10000));
    for (int id = 0; id < 100; ++id)
        EXPECT_EQ (m.previewNotes[(size_t) id], -1);

    // Closing the editor within 250 ms posts every pending note-off and the last held audition.
    controller.midi.clear();
    auto tone = addTone (2, 3, 0, 240);
    m.auditionNoteAt (fx, true, false);
    m.auditionNoteAt (fx, true, false);
    m.auditionNoteAt (tone, false, false);
    // Counted after the auditions, because each FX audition has already sent a note-off of its
    // own. Closing must add three: two pending ones and the held tone note.
    const int before = countOffs();
    viewer.reset();
    const int offsOfNote = (int) std::count_if (controller.midi.begin(), controller.midi.end(),
                                                [] (const KSEngineEvent& e) { return isOff (e) && e.data1 == 53; });
    EXPECT_EQ (countOffs(), before + 3);
    EXPECT_EQ (offsOfNote, 1);
}

TEST_F (RiffCommandsFixture, ADragAuditionDuringPlaybackReleasesEveryPitchAtMouseUp)
{
    openViewer();
    auto& m = map();
    viewer->zoom = 4.0f;
    m.refresh();
    // During playback the next audition does not cut the last one, so the map must remember each
    // pitch it has started until the button is released.
    isPlaying = true;
    auto n = addTone (2, 5, 960, 1440);
    // Tick 1200 is the middle of the note, which makes the gesture a vertical move and not a
    // change of an edge.
    const auto grab = at (1200, 2);
    KSGuiHarness::mouseMove (m, grab);
    KSGuiHarness::mouseDown (m, grab);
    for (int dy = 20; dy <= 60; dy += 20)
        KSGuiHarness::mouseDrag (m, grab.translated (0.0f, (float) -dy));
    // Each 20 pixels upward is one semitone, so 60 pixels take 55 to 58.
    EXPECT_EQ (n->getPitch(), 58);
    // Sets are used because the question is which pitches sounded and were released, not how
    // often.
    std::set<int> sounded, released;
    for (const auto& e : controller.midi)
        if (isOn (e) && e.data1 >= 55 && e.data1 <= 58)
            sounded.insert (e.data1);
    EXPECT_EQ (sounded, (std::set<int> { 55, 56, 57, 58 }));
    for (const auto& e : controller.midi)
        EXPECT_FALSE (isOff (e) && e.data1 >= 55 && e.data1 <= 58) << "not cut during the drag";
    KSGuiHarness::mouseUp (m, grab.translated (0.0f, -60.0f));
    for (const auto& e : controller.midi)
        if (isOff (e) && e.data1 >= 55 && e.data1 <= 58)
            released.insert (e.data1);
    EXPECT_EQ (released, sounded);
    // The flag belongs to the fixture's page state, so it is put back before the viewer is taken
    // down.
    isPlaying = false;
}

//==============================================================================
TEST_F (RiffCommandsFixture, ViewerKeys)
{
    openViewer();
    AlertCountingLook look;
    // The look lives in this test, while the viewer is held by the fixture and outlives it, so the
    // look must be taken off again at the end.
    viewer->setLookAndFeel (&look);
    auto& m = map();
    const auto press = [&] (int code, juce::ModifierKeys mods = {}) { return viewer->keyPressed (juce::KeyPress (code, mods, 0)); };

    // Digits and the number pad choose tools; 0, 8 and 9 the select tool, then go on to the map.
    const std::pair<int, int> digits[] = { { '1', 0 }, { '2', 9 }, { '3', 7 }, { '4', 8 }, { '5', 4 }, { '6', 3 }, { '7', 2 } };
    for (const auto& [key, tool] : digits)
    {
        // Tool 5 is chosen by none of the digits, so starting from it makes each change visible.
        viewer->setEditTool (5);
        EXPECT_TRUE (press (key));
        EXPECT_EQ (viewer->getToolManager().getTool(), tool) << (char) key;
        viewer->setEditTool (5);
        // JUCE numbers the number-pad keys consecutively, so the digit's distance from '0' gives
        // the key code.
        EXPECT_TRUE (press (juce::KeyPress::numberPad0 + (key - '0')));
        EXPECT_EQ (viewer->getToolManager().getTool(), tool) << "number pad " << (char) key;
    }
    viewer->setEditTool (5);
    // The result is false although the tool has changed: the key counts as unhandled and can
    // travel on.
    EXPECT_FALSE (press ('8'));
    EXPECT_EQ (viewer->getToolManager().getTool(), 0);

    // Undo and redo with nothing to do: one alert each.
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (look.alerts, 2);

    // Q quantizes begins (with or without Ctrl), Alt+Q ends.
    auto n = addTone (2, 3, 100, 230);
    selection().addNote (n);
    EXPECT_TRUE (press ('q', juce::ModifierKeys::ctrlModifier));
    // The whole note moves, so begin 100 to 120 takes the end from 230 to 250. Alt+Q then pulls
    // only the end to 240, and undoing that step brings 250 back.
    EXPECT_EQ (n->begin, 120);
    EXPECT_EQ (lastHistoryName(), "Quantize Note");
    EXPECT_TRUE (press ('q', juce::ModifierKeys::altModifier));
    EXPECT_EQ (lastHistoryName(), "Quantize Notes Note Off");
    EXPECT_EQ (n->end, 240);
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (n->end, 250);

    // Alt+Left puts the cursor on 0, Alt+Right on the last tick.
    viewer->cursorTick = 4000;
    EXPECT_TRUE (press (juce::KeyPress::rightKey, juce::ModifierKeys::altModifier));
    // The last tick is the length minus one, because ticks count from 0.
    EXPECT_EQ (viewer->cursorTick, riffer->getLengthInTicks() - 1);
    EXPECT_TRUE (press (juce::KeyPress::leftKey, juce::ModifierKeys::altModifier));
    EXPECT_EQ (viewer->cursorTick, 0);

    // Left and Right step the lane's points after a press in the lane, the notes after a press in a map.
    showCC = true;
    // The lane's visibility is read from the page's switch, so that is set first and the viewer
    // then told to apply it.
    viewer->setControllerLaneVisible();
    viewer->currentLaneNumber = 2;
    auto p1 = addPoint (2, 0, 10.0f), p2 = addPoint (2, 480, 20.0f), p3 = addPoint (2, 960, 30.0f);
    selection().addControllerPoints (2, { p2 });
    // This flag records which area was pressed last and so decides whether the arrow keys step
    // through points or notes.
    viewer->mapClicked = false;
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (p3->selected && ! p2->selected);
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    // Two alerts came from undo and redo above; stepping past the last point adds the third, and
    // that key press still counts as handled.
    EXPECT_EQ (look.alerts, 3) << "nothing after the last point";
    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_TRUE (p2->selected);
    viewer->mapClicked = true;
    auto later = addTone (2, 3, 960, 1200);
    selection().clear();
    selection().addNote (n);
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (later->selected);
    juce::ignoreUnused (p1);

    // Ctrl arrows of the map: a semitone up, an octave down, velocity steps.
    EXPECT_TRUE (m.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0)));
    // These keys move pitch 53 to 54 and then an octave down to 42. The velocity goes from 100 to
    // 110 with Shift and down by one to 109 without it.
    EXPECT_EQ (later->getPitch(), 54);
    EXPECT_TRUE (m.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (later->getPitch(), 42);
    EXPECT_TRUE (m.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (later->velocity, 110);
    EXPECT_TRUE (m.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (later->velocity, 109);

    viewer->setLookAndFeel (nullptr);
}

TEST_F (RiffCommandsFixture, EditingKeysWaitWhileAMouseButtonIsHeld)
{
    openViewer();
    auto n = addTone (2, 3, 100, 230);
    selection().addNote (n);
    // The clipboard is filled so that Ctrl+V would really have something to paste if it were let
    // through.
    selection().copyToClipboard (*riffer);
    // An open transaction with a move in it is the state in the middle of a drag, where an undo or
    // delete would change the note under the pointer.
    edit().beginTransaction ("Move", true);
    edit().moveNoteX (n, 20);
    const int before = historySize();
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    // The key presses carry only their own modifiers; the held button is read from JUCE's shared
    // modifier state. That state outlives the test, so it is reset right after the loop.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    for (const auto& key : { juce::KeyPress ('z', ctrl, 0), juce::KeyPress ('x', ctrl, 0), juce::KeyPress ('v', ctrl, 0),
                             juce::KeyPress ('d', ctrl, 0), juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress ('q') })
        viewer->keyPressed (key);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (historySize(), before);
    // Still at the moved position: Ctrl+Z did not take the drag back, and the single note below
    // shows that nothing was cut, pasted or duplicated.
    EXPECT_EQ (n->begin, 120);
    EXPECT_EQ (riff().getTrack (55).notes.size(), 1u);
}

//==============================================================================
TEST_F (RiffCommandsFixture, FileDropsTable)
{
    // createTempFile only returns an unused name, so the folder has to be created separately.
    const auto dir = juce::File::createTempFile ("riffdrops");
    dir.createDirectory();
    // A real one-track MIDI file with one note, under a name with an upper-case extension.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto midi = dir.getChildFile ("b.MID");
    {
        // The scope closes the stream, so the file is complete on disk before a drop reads it.
        juce::FileOutputStream out (midi);
        ASSERT_TRUE (file.writeTo (out));
    }
    // Stands after the valid MIDI file in the drops, so a correct result depends on the first
    // match being the one loaded.
    dir.getChildFile ("c.mid").replaceWithText ("not read");
    const auto riffFile = dir.getChildFile ("r.griff");

    int boxes = 0;
    std::function<void (int)> pending;
    // The answer callback is stored and not called, so the test chooses when the user replies,
    // even after the viewer has been destroyed.
    KSPresetLaunchers::setBoxAnswerer ([&] (const juce::MessageBoxOptions& o, KSPresetLaunchers::BoxDone done) {
        ++boxes;
        EXPECT_EQ (o.getTitle(), "Warning");
        EXPECT_EQ (o.getMessage(), "RiffUnsavedWarning");
        EXPECT_EQ (o.getNumButtons(), 2);
        pending = std::move (done);
    });
    juce::StringArray loadedRiffs;
    struct Case
    {
        juce::StringArray files;
        bool interested, playing, unsaved;
        int answer; // 1 OK, 0 Cancel, -1 no box expected
        bool midiLoaded;
        juce::String riffLoaded;
    };
    const juce::String a = dir.getChildFile ("a.txt").getFullPathName(), b = midi.getFullPathName(),
                       c = dir.getChildFile ("c.mid").getFullPathName(), r = riffFile.getFullPathName();
    // The rows cover a clean riff, unsaved changes answered with OK and with Cancel, a drop during
    // playback, a riff file standing before a MIDI file, and a file of no usable kind. In the riff
    // row only the path handed to the callback counts, so that file need not exist.
    const Case cases[] = {
        { { a, b, c }, true, false, false, -1, true, {} },
        { { a, b, c }, true, false, true, 1, true, {} },
        { { a, b, c }, true, false, true, 0, false, {} },
        { { a, b, c }, false, true, false, -1, false, {} },
        { { r, b }, true, false, false, -1, false, r },
        { { a }, false, false, false, -1, false, {} },
    };
    for (const auto& cs : cases)
    {
        auto state = pageState();
        // The page's loader is replaced by one that only records the path, so the viewer's choice
        // is checked without reading a riff.
        state.loadRiffFile = [&] (juce::String path) { loadedRiffs.add (path); };
        viewer = std::make_unique<RiffViewer> (state);
        resetRiff();
        loadedRiffs.clear();
        boxes = 0;
        isPlaying = cs.playing;
        // Set after resetRiff(), which changes the riff and could affect this flag.
        riff().saved = ! cs.unsaved;
        EXPECT_EQ (viewer->isInterestedInFileDrag (cs.files), cs.interested);
        // Called even when the viewer has declined the drag, because the drop itself must refuse
        // during playback as well.
        viewer->filesDropped (cs.files, 10, 10);
        if (cs.answer >= 0)
        {
            // Asserted before the stored answer is used, as without a new box it would be empty or
            // left over from an earlier row.
            ASSERT_EQ (boxes, 1);
            pending (cs.answer);
        }
        else
        {
            EXPECT_EQ (boxes, 0);
        }
        int notes = 0;
        for (int t = 0; t < RiffLimits::numTracks; ++t)
            notes += (int) riff().getTrack (t).notes.size();
        EXPECT_EQ (notes > 0, cs.midiLoaded) << cs.files.joinIntoString (",");
        if (cs.midiLoaded)
        {
            EXPECT_EQ (lastHistoryName(), "Load New Riff From Midi");
        }
        EXPECT_EQ (loadedRiffs.joinIntoString (","), cs.riffLoaded);
        isPlaying = false;
        viewer.reset();
    }

    // The answer after the viewer is gone, or after playback started, loads nothing.
    for (const bool closeViewer : { true, false })
    {
        viewer = std::make_unique<RiffViewer> (pageState());
        resetRiff();
        riff().saved = false;
        viewer->filesDropped ({ b }, 0, 0);
        // Both rounds change the situation between question and answer. The callback must notice a
        // destroyed viewer and must also check playback again, not only at the time of the drop.
        if (closeViewer)
            viewer.reset();
        else
            isPlaying = true;
        pending (1);
        int notes = 0;
        for (int t = 0; t < RiffLimits::numTracks; ++t)
            notes += (int) riff().getTrack (t).notes.size();
        EXPECT_EQ (notes, 0) << (closeViewer ? "viewer gone" : "playing");
        // Not even a transaction may be opened by an answer that comes too late.
        EXPECT_EQ (edit().getNumTransactions(), 0);
        isPlaying = false;
        viewer.reset();
    }
    // The answerer refers to local variables of this test, so it is removed before they go.
    KSPresetLaunchers::setBoxAnswerer (nullptr);
    dir.deleteRecursively();
}

//==============================================================================
TEST_F (RiffCommandsFixture, ClearRiffIsOneUndoableStepEvenWhenEmpty)
{
    openViewer();
    auto& bar = viewer->getThumbnailScrollBar();
    // Counted before the call, since opening the viewer may already have asked for thumbnails.
    const int requests = bar.allThumbnailRequests;
    // The riff is empty here, yet clearing still makes a named entry and asks for the thumbnails
    // to be drawn anew.
    viewer->clearRiff();
    EXPECT_EQ (lastHistoryName(), "Clear Riff");
    EXPECT_EQ (bar.allThumbnailRequests, requests + 1);
    auto n = addTone (2, 3, 0, 240);
    selection().addNote (n);
    viewer->clearRiff();
    EXPECT_TRUE (riff().getTrack (55).notes.empty());
    EXPECT_TRUE (selection().isEmpty());
    // One undo brings back the note, so clearing content is a single step as well.
    edit().undo();
    EXPECT_EQ (riff().getTrack (55).notes.size(), 1u);
}

TEST_F (RiffCommandsFixture, QuantizeCommandsNameWhatTheyMove)
{
    openViewer();
    // A single note at 60 rounds up to 120 here (snapping would take it to 0).
    auto n = addTone (2, 3, 60, 190);
    selection().addNote (n);
    viewer->quantizeSelection();
    EXPECT_EQ (n->begin, 120);
    EXPECT_EQ (lastHistoryName(), "Quantize Note");

    auto m = addTone (3, 3, 250, 370);
    auto s = addStrum (0, 1950, 2400);
    selection().addNote (m);
    selection().addStrumBlock (s);
    // Ends are quantized while m and the block still begin off the grid, so this command is seen
    // to name both kinds by itself.
    viewer->quantizeNoteOffs();
    EXPECT_EQ (lastHistoryName(), "Quantize Notes & Strum Note Off");
    // Note n already begins on 120; the step comes from m, 250 to 240, and from the block, 1950 to
    // 1920.
    viewer->quantizeSelection();
    EXPECT_EQ (lastHistoryName(), "Quantize Note & Strum");
    EXPECT_EQ (s->begin, 1920);
    EXPECT_EQ (m->begin, 240);

    // Points of a lane alone, then with the rest.
    selection().clear();
    auto p = addPoint (2, 130, 64.0f);
    selection().addControllerPoints (2, { p });
    viewer->quantizeSelection();
    EXPECT_EQ (lastHistoryName(), "Quantize CC");
    EXPECT_EQ (p->tick, 120);
    // The point, the note and the block all begin on the grid by now, so selecting them together
    // gives a command with nothing to move.
    selection().addNote (n);
    selection().addStrumBlock (s);
    const int before = historySize();
    viewer->quantizeSelection();
    EXPECT_EQ (historySize(), before) << "nothing moved: no entry";
    selection().clear();
    selection().addStrumBlock (s);
    viewer->quantizeNoteOffs();
    EXPECT_EQ (lastHistoryName(), "Quantize Strum Note Off");
    selection().clear();
    // With nothing selected neither command may leave an entry.
    const int idle = historySize();
    viewer->quantizeSelection();
    viewer->quantizeNoteOffs();
    EXPECT_EQ (historySize(), idle);
}

TEST_F (RiffCommandsFixture, LaneValueAndVelocitySlidersMakeOneStepPerDrag)
{
    openViewer();
    auto n1 = addTone (2, 3, 0, 240, 60);
    auto n2 = addTone (3, 3, 480, 720, 70);
    selection().addNotes ({ n1, n2 });
    // One transaction is opened at the start of the drag, and the three values that follow all go
    // into it.
    viewer->beginVelocityTransaction();
    for (int v : { 61, 70, 90 })
        viewer->changeNoteVelocity (v);
    // The slider value belongs to the first note, and the other keeps its distance of 10: 90 gives
    // 90 and 100.
    EXPECT_EQ (n1->velocity, 90);
    EXPECT_EQ (n2->velocity, 100);
    EXPECT_EQ (historySize(), 1);
    EXPECT_EQ (lastHistoryName(), "Change Note Velocity");

    viewer->currentLaneNumber = 2;
    auto p = addPoint (2, 0, 10.0f), q = addPoint (2, 480, 30.0f);
    selection().addControllerPoints (2, { p, q });
    viewer->changeLaneValue (10);
    EXPECT_EQ (historySize(), 1) << "the first point already has the value";
    // Opened for this drag so that its values 12 and 20 form one step. The first point ends at 20,
    // and the second moves by the same 10, from 30 to 40.
    viewer->beginLaneValueTransaction();
    for (int v : { 12, 20 })
        viewer->changeLaneValue (v);
    EXPECT_EQ (historySize(), 2);
    EXPECT_EQ (lastHistoryName(), "Change " + KSRiff::getControllerLaneTitle (2) + " CC Value");
    EXPECT_FLOAT_EQ (p->value, 20.0f);
    EXPECT_FLOAT_EQ (q->value, 40.0f);
}

//==============================================================================
TEST_F (RiffCommandsFixture, ClipboardTable)
{
    openViewer();
    auto& v = *viewer;
    int measuresApplied = -1;
    // Paste reports a new length through this callback, which also applies it to the riffer, so
    // that the growth can be observed and has its effect.
    v.setMidiPanelCallback ([&] (int n) {
        measuresApplied = n;
        riffer->setMeasureCount (n);
    });
    // Counts the rows up to and including the FX track.
    const auto noteCount = [&] {
        int count = 0;
        for (int t = 0; t <= RiffLimits::fxTrack; ++t)
            count += (int) riff().getTrack (t).notes.size();
        return count;
    };

    // Cut of every kind: its name, and one undo brings everything back.
    auto n = addTone (2, 3, 0, 240);
    auto s = addStrum (0, 960, 1440);
    auto chord = riffer->makeChordBlock (0, 0, 0, { 1920, 3840 });
    riff().addChordBlock (chord);
    auto p = addPoint (2, 480, 64.0f);
    auto hidden = addPoint (20, 480, 64.0f); // lane 20 is in no slot
    selection().addNote (n);
    selection().addStrumBlock (s);
    selection().addChordBlock (chord);
    selection().addControllerPoints (2, { p });
    selection().addControllerPoints (20, { hidden });
    v.cut();
    // The name lists the kinds that were removed in a fixed order, not in the order of selection.
    EXPECT_EQ (lastHistoryName(), "Cut Notes & Strum & CC & Chords");
    EXPECT_EQ (noteCount(), 0);
    EXPECT_TRUE (riff().getStrumBlocks().empty());
    EXPECT_TRUE (riff().chordBlocks.empty());
    EXPECT_EQ (riff().getController (2)->getNumPoints(), 0);
    EXPECT_EQ (riff().getController (20)->getNumPoints(), 1);
    EXPECT_TRUE (hidden->selected) << "a lane in no slot keeps its points and their selection";
    // A single undo must restore notes, strum block, chord block and lane point together, which
    // shows that the cut was one step.
    edit().undo();
    EXPECT_EQ (noteCount(), 1);
    EXPECT_EQ (riff().getStrumBlocks().size(), 1u);
    EXPECT_EQ (riff().chordBlocks.size(), 1u);
    EXPECT_EQ (riff().getController (2)->getNumPoints(), 1);

    // Paste twice at two insertion ticks: two independent copies, each selected after its paste.
    resetRiff();
    n = addTone (2, 3, 0, 240);
    s = addStrum (0, 480, 960);
    selection().addNote (n);
    selection().addStrumBlock (s);
    v.copySelection();
    // The insertion tick is where the earliest copied element lands. The note from tick 0 goes to
    // 3840, and the block keeps its distance of 480 and begins at 4320.
    v.cursorTick = 3840;
    v.paste();
    EXPECT_EQ (lastHistoryName(), "Paste Notes & Strum");
    v.cursorTick = 7680;
    v.paste();
    auto& track = riff().getTrack (55);
    ASSERT_EQ (track.notes.size(), 3u);
    EXPECT_EQ (track.notes[1]->begin, 3840);
    EXPECT_EQ (track.notes[2]->begin, 7680);
    ASSERT_EQ (riff().getStrumBlocks().size(), 3u);
    EXPECT_EQ (riff().getStrumBlocks()[1]->begin, 4320);
    // After the second paste the selection must hold the newest copy, not the original or the
    // first one.
    EXPECT_EQ (selection().getNotes().front(), track.notes[2]);
    EXPECT_NE (selection().clipboardNotes.front(), track.notes[2]) << "the clipboard holds fresh copies";

    // An empty paste adds no entry but deselects and scrolls to the insertion tick.
    selection().clipboardNotes.clear();
    selection().clipboardStrumBlocks.clear();
    const int before = historySize();
    v.cursorTick = 20000;
    v.paste();
    EXPECT_EQ (historySize(), before);
    EXPECT_TRUE (selection().isEmpty());
    EXPECT_GT (v.getThumbnailScrollBar().getCurrentRangeStart(), 1000.0);

    // One CC lane without notes goes to the current lane, rescaled; with notes to its own.
    resetRiff();
    auto high = addPoint (2, 0, 127.0f);
    selection().addControllerPoints (2, { high });
    v.copySelection();
    v.currentLaneNumber = 0; // pitch bend, -100..100
    v.cursorTick = 960;
    v.paste();
    ASSERT_EQ (riff().getController (0)->getNumPoints(), 1);
    // 127 is the top of the source lane, so it becomes 100, the top of the pitch bend range,
    // instead of being copied as a number.
    EXPECT_FLOAT_EQ (riff().getController (0)->getPoints().front()->value, 100.0f);
    EXPECT_EQ (riff().getController (0)->getPoints().front()->tick, 960);
    EXPECT_EQ (lastHistoryName(), "Paste CC");
    selection().clear();
    selection().addNote (addTone (2, 3, 0, 240));
    selection().addControllerPoints (2, { high });
    v.copySelection();
    v.paste();
    // The current lane is still 0, but the clipboard now holds a note too, so the point returns to
    // lane 2, where it joins the original.
    EXPECT_EQ (riff().getController (2)->getNumPoints(), 2);

    // Pasting past the end grows the riff to e / T + 1 bars, in the same step, undoably; never past 256.
    resetRiff();
    selection().addNote (addTone (2, 3, 0, 240));
    v.copySelection();
    // The note is 240 long, so its copy ends at 30820 + 240 = 31060. Divided by 1920 that is 16
    // whole bars, plus one gives 17.
    v.cursorTick = 16 * 1920 + 100;
    v.paste();
    EXPECT_EQ (measuresApplied, (16 * 1920 + 340) / 1920 + 1);
    EXPECT_EQ (riffer->getMeasureCount(), 17);
    // The new length and the pasted note are undone together: back to 16 bars and the one original
    // note.
    edit().undo();
    EXPECT_EQ (riffer->getMeasureCount(), 16);
    EXPECT_EQ (noteCount(), 1);
    riffer->setMeasureCount (256);
    // The copy starts 10 ticks before the end of the longest riff. The length may not grow any
    // more, but the paste still happens and is named.
    v.cursorTick = 256 * 1920 - 10;
    v.paste();
    EXPECT_EQ (riffer->getMeasureCount(), 256);
    EXPECT_EQ (lastHistoryName(), "Paste Notes");

    // Duplicate places the copies after the note that begins last, even under a longer one.
    resetRiff();
    riffer->setMeasureCount (16);
    // The short note begins last and ends at 480, so the copies are shifted by 480: the long one
    // to 480, although its original runs to 960, and the short one to 720.
    auto longNote = addTone (2, 3, 0, 960);
    auto shortNote = addTone (3, 3, 240, 480);
    selection().addNotes ({ longNote, shortNote });
    v.duplicate();
    EXPECT_EQ (lastHistoryName(), "Duplicate Notes");
    ASSERT_EQ (riff().getTrack (55).notes.size(), 2u);
    EXPECT_EQ (riff().getTrack (55).notes[1]->begin, 480);
    EXPECT_EQ (riff().getTrack (56).notes[1]->begin, 720);
    EXPECT_EQ (selection().getNotes().size(), 2u);
    EXPECT_FALSE (longNote->selected);

    // Velocity-lane points alone are an empty selection for Cut, Copy and Duplicate.
    resetRiff();
    auto lone = addTone (2, 3, 0, 240);
    // This list holds plain pointers, so it is emptied again at the end of the test, before the
    // note goes.
    selection().velocityLanePoints.push_back (lone.get());
    v.cut();
    v.duplicate();
    v.copySelection();
    EXPECT_EQ (historySize(), 0);
    EXPECT_TRUE (selection().isClipboardEmpty());
    selection().velocityLanePoints.clear();
}

TEST_F (RiffCommandsFixture, RepeatedDeleteWalksForwardThroughALane)
{
    openViewer();
    viewer->currentLaneNumber = 2;
    auto a = addPoint (2, 0, 1.0f), b = addPoint (2, 480, 2.0f), c = addPoint (2, 960, 3.0f);
    selection().addControllerPoints (2, { a });
    // Deleting the only selected point selects the next one in the lane, so pressing Delete again
    // and again removes a, b and c in turn.
    viewer->deleteSelected();
    EXPECT_EQ (lastHistoryName(), "Delete CC");
    EXPECT_TRUE (b->selected);
    viewer->deleteSelected();
    EXPECT_TRUE (c->selected);
    viewer->deleteSelected();
    EXPECT_TRUE (selection().isEmpty()) << "the last point leaves nothing selected";
    EXPECT_EQ (riff().getController (2)->getNumPoints(), 0);
}

//==============================================================================
TEST_F (RiffCommandsFixture, ScrollToTickAndZoomToRangeTables)
{
    openViewer();
    auto& m = map();
    auto& bar = viewer->getThumbnailScrollBar();
    // The width of the visible part of the map, in pixels; the expected positions are worked out
    // from it so that they do not depend on the window's layout.
    const int W = viewer->getViewport (RiffViewer::mapViewportIndex).getWidth();
    // The map starts with a margin of 10 pixels, so a tick's position is its scaled distance plus
    // 10.
    const auto xOf = [&] (int tick) { return (double) ((float) tick * viewer->pxPerTick + 10.0f); };
    // Keeps the size of the range and notifies synchronously, so the view has moved before the
    // next line runs.
    const auto startAt = [&] (double start) { bar.setCurrentRange (start, bar.getCurrentRangeSize(), juce::sendNotificationSync); };

    // 30 px left of the visible right edge in the middle of the riff: centred.
    startAt (1000.0);
    // Turns a position 30 pixels inside the right edge back into a tick by taking off the margin
    // and dividing by the scale. Cutting to a whole tick is one reason for the tolerance of a
    // pixel below.
    const int tick = (int) ((1000.0 + W - 30 - 10) / viewer->pxPerTick);
    m.scrollToTick (tick);
    EXPECT_NEAR (bar.getCurrentRangeStart(), xOf (tick) - W * 0.5, 1.0);
    // Well inside: nothing moves.
    const double now = bar.getCurrentRangeStart();
    // The tick in the middle of the view, found with the same reverse calculation.
    m.scrollToTick ((int) ((now + W * 0.5 - 10) / viewer->pxPerTick));
    EXPECT_EQ (bar.getCurrentRangeStart(), now);
    // Tick 0 while scrolled: the view starts at 0.
    m.scrollToTick (0);
    EXPECT_EQ (bar.getCurrentRangeStart(), 0.0);
    // Near the riff's end: 40 px left of it, as far as the bar allows.
    m.scrollToTick (riffer->getLengthInTicks() - 10);
    // The range cannot go beyond the content, so the view ends at the map's width minus the
    // visible width.
    EXPECT_NEAR (bar.getCurrentRangeStart(), m.getWidth() - W, 1.0);

    struct Zoom
    {
        float start, end;
        bool keepStart;
        float expectedZoom;
    };
    const int L = riffer->getLengthInTicks();
    // A quarter of the map has to fill the view, so the map becomes four times as wide as the
    // view. The two margins of 10 are taken off, and the rest is divided by the ticks and the base
    // scale. With a view of 1000 pixels that leaves 4000 - 20 = 3980 for the notes.
    const float z2 = ((float) (int) std::ceil ((float) W / 0.25f) - 20.0f) / (float) L / RiffTimeAxis::basePxPerTick;
    const Zoom zooms[] = {
        { 0.0f, 0.001f, true, 20.0f },            // above 20: 20
        { 0.0f, 1.0f, true, viewer->minZoom },    // the whole riff and more: the minimum
        { 0.5f, 0.75f, true, z2 },
        { 0.25f, 0.5f, false, z2 },
    };
    for (const auto& z : zooms)
    {
        // Each row starts from zoom 1 and a refreshed map, because the range is given as fractions
        // of the current width.
        viewer->zoom = 1.0f;
        m.refresh();
        viewer->zoomToRange (z.start, z.end, z.keepStart);
        EXPECT_FLOAT_EQ (viewer->zoom, z.expectedZoom) << z.start << ".." << z.end;
    }
    // keepStart: the view starts at the dragged start; otherwise it ends at the dragged end.
    EXPECT_NEAR (bar.getCurrentRangeStart(), m.getWidth() * 0.5 - W, 1.0);
    viewer->zoom = 1.0f;
    m.refresh();
    viewer->zoomToRange (0.5f, 0.75f, true);
    EXPECT_NEAR (bar.getCurrentRangeStart(), (int) (m.getWidth() * 0.5f), 1.0);

    // An unchanged zoom refreshes nothing; an empty range changes nothing.
    const int refreshes = viewer->getRuler().refreshCount;
    viewer->zoomToRange (0.5f, 0.75f, true);
    viewer->zoomToRange (0.3f, 0.3f, true);
    viewer->zoomToRange (0.6f, 0.2f, false);
    EXPECT_EQ (viewer->getRuler().refreshCount, refreshes);
    EXPECT_FLOAT_EQ (viewer->zoom, z2);
}
