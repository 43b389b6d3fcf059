// The note maps' context menu and command dispatcher, the property changes
// the riff page applies to the selection, the auditions and the scrolling
// other views ask of a map.
#include "base/KSTranslations.h"
#include "ui/riff/views/RiffMapBase.h"

#include "base/KSPluginControllerAPI.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/riff/views/RiffEditorImages.h"
#include "ui/riff/views/RiffViewer.h"
#include "ui/riff/views/RiffViewerShells.h"

#include <cmath>

namespace
{
    // One row of the table below. The enable value is resolved against the selection and the
    // clipboard each time buildContextMenu runs, so the table itself can stay constexpr.
    struct MenuEntry
    {
        int id;
        const char* key;
        int icon;
        enum Enable { always, withSelection, withClipboard } enable;
        bool separatorAfter;
    };

    // Item order, ids, translation keys and icon slots of the context menu.
    constexpr MenuEntry menuEntries[] = {
        { RiffMapBase::undoItem, "__RiffUndo", 23, MenuEntry::always, false },
        { RiffMapBase::redoItem, "__RiffRedo", 24, MenuEntry::always, true },
        { RiffMapBase::cutItem, "__RiffCutWin", 25, MenuEntry::withSelection, false },
        { RiffMapBase::copyItem, "__RiffCopyWin", 26, MenuEntry::withSelection, false },
        { RiffMapBase::duplicateItem, "__RiffDupWin", 27, MenuEntry::withSelection, false },
        { RiffMapBase::pasteItem, "__RiffPasteWin", 28, MenuEntry::withClipboard, false },
        { RiffMapBase::deleteItem, "__RiffDelWin", 29, MenuEntry::withSelection, false },
        { RiffMapBase::clearAllItem, "__RiffClrAllWin", 30, MenuEntry::always, true },
        { RiffMapBase::selectAllItem, "__RiffSelAllWin", 32, MenuEntry::always, false },
        { RiffMapBase::deoverlapItem, "__RiffDeoverlapWin", 33, MenuEntry::always, false },
        { RiffMapBase::roundVelocityItem, "__RiffVelRound", 34, MenuEntry::always, false },
        { RiffMapBase::fixVelocityItem, "__RiffVelFixed", 35, MenuEntry::always, false },
        { RiffMapBase::roundNoteOnItem, "__RiffNoteOnRound", 36, MenuEntry::always, false },
        { RiffMapBase::roundNoteOffItem, "__RiffNoteOffRound", 37, MenuEntry::always, false },
        { RiffMapBase::expandItem, "__RiffLegatoTool", 40, MenuEntry::always, false },
        { RiffMapBase::restrictItem, "__RiffRestrictTool", 41, MenuEntry::always, false },
        { RiffMapBase::ungroupStrumItem, "__RiffUngroupStrum", 38, MenuEntry::always, false },
        { RiffMapBase::updateStrumItem, "__RiffStrumRefresh", 39, MenuEntry::always, false },
    };

    // How long a scheduled audition sounds before timerCallback posts its note-off.
    constexpr int previewNoteOffMs = 250;
}

//==============================================================================
void RiffMapBase::buildContextMenu()
{
    // The menu is a member that is filled anew for each press; without this reset the items would
    // pile up.
    contextMenu = juce::PopupMenu();
    contextMenu.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    // One selected note or one selected strum block is enough to enable the selection items.
    const bool hasSelection = selection->hasNotes() || ! selection->getStrumBlocks().empty();
    const bool canPaste = ! selection->isClipboardEmpty();
    auto& images = RiffEditorImages::getInstance();
    for (const auto& entry : menuEntries)
    {
        const bool enabled = entry.enable == MenuEntry::always || (entry.enable == MenuEntry::withSelection && hasSelection)
                             || (entry.enable == MenuEntry::withClipboard && canPaste);
        juce::PopupMenu::Item item (KSTranslations::translate (entry.key));
        item.itemID = entry.id;
        item.isEnabled = enabled;
        item.isTicked = false;
        // An item whose slot gives no valid image is still added, as text alone.
        if (const auto icon = images.getSlot (entry.icon); icon.isValid())
            item.image = std::make_unique<juce::DrawableImage> (icon);
        contextMenu.addItem (std::move (item));
        if (entry.separatorAfter)
            contextMenu.addSeparator();
    }
}

// Works from the hover elements the tool manager already holds and does no hit test of its own. A
// press on empty space leaves the selection as it is and still shows the menu.
void RiffMapBase::rightClick (const juce::MouseEvent& e)
{
    auto& tm = *toolManager;
    const auto note = tm.hoverNote;
    // A hovered note wins over a hovered strum block, so at most one of the two is set from here
    // on.
    const auto strum = note == nullptr ? tm.hoverStrum : nullptr;
    if (note != nullptr || strum != nullptr)
    {
        if (tm.addToSelection)
        {
            // With the modifier a right press only toggles the element.
            if (note != nullptr)
                selection->toggleNote (note);
            else
                selection->toggleStrum (strum);
            selection->broadcast();
            repaint();
            return;
        }
        // An unselected element replaces the selection. One that is already selected keeps it, so
        // the menu's commands act on the whole group.
        if (note != nullptr && ! note->selected)
        {
            selection->clear();
            selection->addNote (note);
        }
        else if (strum != nullptr && ! strum->selected)
        {
            selection->clear();
            selection->addStrumBlock (strum);
        }
        selection->broadcast();
        repaint();
    }
    buildContextMenu();
    // The menu answers asynchronously, when this map may already be deleted; the safe pointer is
    // null then and the answer is dropped.
    juce::Component::SafePointer<RiffMapBase> safe (this);
    auto answer = [safe] (int id) {
        if (safe != nullptr)
            safe->handleMenuResult (id);
    };
    if (menuLauncher)
    {
        menuLauncher (contextMenu, std::move (answer));
        return;
    }
    const auto screen = e.getScreenPosition();
    contextMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                               std::move (answer));
}

void RiffMapBase::handleMenuResult (int id)
{
    if (id <= 0)
        return; // dismissed
    // May be null. Then the tool and viewer ids do nothing, while ids 11 to 99 still reach
    // performCommand.
    auto* viewer = RiffViewer::getRiffViewer (this);
    if (id >= 100)
    {
        // The remainder is the tool number: 103 chooses tool 3.
        if (viewer != nullptr)
            viewer->selectEditTool (id % 100);
    }
    else if (id >= 11)
    {
        performCommand (id);
    }
    else if (viewer != nullptr)
    {
        viewer->executeCommand (id);
    }
    repaint();
    selection->broadcast();
}

void RiffMapBase::afterCommand()
{
    repaint();
    repaintRuler();
}

// Ids 10 to 19 are the menu's own, 20 to 33 have no MenuId name and cover transposing, string and
// grid moves, velocity and stepping to the adjacent note. Commands that open no transaction
// themselves get one here before the switch; ungroupSelectedStrumBlocks, transposeSelectedNotes
// and the velocity changes open theirs.
void RiffMapBase::performCommand (int id)
{
    if (id < 10 || id > 33)
        return;

    // The whole-riff clean-ups leave no note selected.
    if (id >= deoverlapItem && id <= roundNoteOffItem)
        selection->clearNotes();

    // Indexed by id minus deoverlapItem, so the order has to match the enum: fixVelocityItem is
    // 13, which gives index 2.
    static const char* const wholeRiffNames[] = { "Deoverlap All", "Rounding All Note's Velocity", "Fixing All Note's Velocity",
                                                  "Rounding All Note's Note On", "Rounding All Note's Note Off" };
    if (id >= deoverlapItem && id <= roundNoteOffItem)
        editManager->beginTransaction (wholeRiffNames[id - deoverlapItem], true);
    else if (id == expandItem)
        editManager->beginTransaction ("Expand Selected Notes", true);
    else if (id == restrictItem)
        editManager->beginTransaction ("Restrict Selected Notes", true);

    switch (id)
    {
        case selectAllItem:
            if (auto* viewer = RiffViewer::getRiffViewer (this))
                viewer->executeCommand (selectAllItem);
            // Makes the next pitch step start its own undo step, even within two seconds of the
            // last one, because the selection it acts on has changed.
            freshClick = true;
            break;
        case deoverlapItem: rebuildStrings (editManager->deoverlapAll()); break;
        case roundVelocityItem:
            editManager->roundAllVelocities();
            repaintVelocityLane();
            break;
        case fixVelocityItem:
            editManager->fixAllVelocities();
            repaintVelocityLane();
            break;
        case roundNoteOnItem:
        {
            // Starts empty and grows with each track and with the strum blocks, so the strings are
            // rebuilt once for everything that moved.
            auto range = RiffTickRange::none();
            for (int key = 0; key <= RiffLimits::fxTrack; ++key)
                if (! riff->isTrackEmpty (key))
                    editManager->roundNoteOns (key, range);
            const auto blocks = riff->getStrumBlocks(); // a copy: rounding re-sorts the list
            editManager->roundStrumNoteOns (blocks, range);
            rebuildStrings (range);
            repaintVelocityLane();
            break;
        }
        case roundNoteOffItem: rebuildStrings (editManager->roundAllNoteOffs()); break;
        case ungroupStrumItem: ungroupSelectedStrumBlocks(); break;
        case updateStrumItem: updateStrumBlocksFromChords(); break;
        case expandItem: rebuildStrings (editManager->expandSelectedNotes (selection->getNotes())); break;
        case restrictItem: rebuildStrings (editManager->restrictSelectedNotes (selection->getNotes())); break;
        case 20: case 21: case 22: case 23:
        {
            // In id order: a semitone up, an octave up, a semitone down, an octave down. Id 21 is
            // index 1, so 12 semitones.
            static const int steps[] = { 1, 12, -1, -12 };
            transposeSelectedNotes (steps[id - 20]);
            // Runs after the move and sounds the note at its present pitch; when the transposition
            // was refused, that is the unchanged one.
            if (auditionWanted())
                auditionNoteAt (selection->firstNote(), true, true);
            break;
        }
        case 24: moveSelectedNotesToString (1); break;
        case 25: moveSelectedNotesToString (-1); break;
        case 26: moveSelectedNotesByGrid (-1); break;
        case 27: moveSelectedNotesByGrid (1); break;
        case 28: changeSelectedVelocity (1); break;
        case 29: changeSelectedVelocity (10); break;
        case 30: changeSelectedVelocity (-1); break;
        case 31: changeSelectedVelocity (-10); break;
        case 32: selectAdjacentNote (true); break;
        case 33: selectAdjacentNote (false); break;
        default: break;
    }
    if ((id >= deoverlapItem && id <= roundNoteOffItem) || id == expandItem || id == restrictItem)
        selection->broadcast();
    // Reached by every id that passes the range check, also when the command itself returned
    // early.
    afterCommand();
}

//==============================================================================
void RiffMapBase::changeSelectedVelocity (int delta)
{
    const auto notes = selection->getNotes();
    const auto blocks = selection->getStrumBlocks();
    // Each value is limited by itself: 120 raised by 10 becomes 127, while 60 becomes 70.
    // Differences between notes can therefore shrink at the ends of the range.
    const auto limited = [delta] (int v) { return juce::jlimit (0, 127, v + delta); };
    if (blocks.empty())
    {
        if (notes.empty())
            return;
        // A single note takes its own path, which gives the undo step its own name.
        if (notes.size() == 1)
        {
            changeSingleNoteVelocity (delta);
            return;
        }
        // When every note already sits at the limit, no empty undo step is recorded.
        if (std::none_of (notes.begin(), notes.end(), [&] (const RiffNotePtr& n) { return limited (n->velocity) != n->velocity; }))
            return;
        editManager->beginTransaction ("Change Group Notes' Velocity", true);
        editManager->shiftNotesVelocity (notes, delta);
    }
    else
    {
        // Recorded even when every value already sits at its limit.
        editManager->beginTransaction (notes.empty() ? "Change Strum Velocity" : "Change Note & Strum Velocity", true);
        // Parallel to notes and blocks: entry i belongs to element i, so both loops must push
        // exactly one value per element.
        std::vector<int32_t> noteVelocities, blockVelocities;
        for (const auto& n : notes)
            noteVelocities.push_back (limited (n->velocity));
        for (const auto& b : blocks)
            blockVelocities.push_back (limited (b->velocity));
        editManager->setElementsVelocities (notes, blocks, std::move (noteVelocities), std::move (blockVelocities));
    }
    editManager->updateModifiedState();
    repaint();
    repaintVelocityLane();
    selection->broadcast();
}

void RiffMapBase::changeSingleNoteVelocity (int delta)
{
    const auto note = selection->firstNote();
    if (note == nullptr)
        return;
    const int value = juce::jlimit (0, 127, note->velocity + delta);
    // A note already at 0 or 127 that is pushed further leaves no undo step behind.
    if (value == note->velocity)
        return;
    editManager->beginTransaction ("Change Note's Velocity", true);
    editManager->setNoteVelocity (note, value);
    repaint();
    repaintVelocityLane();
    selection->broadcast();
}

// Checks the whole selection first, then settles the undo step, chooses a target string for each
// note and hands all of them to the edit manager in one call. A refused step therefore changes
// nothing, not even the time stamp.
void RiffMapBase::transposeSelectedNotes (int semitones)
{
    const auto notes = selection->getNotes();
    if (notes.empty())
        return;
    // A single tone note leaving rows 0 to numPitchRows - 1 stops the move for all, which keeps
    // the intervals within the selection. Notes that are not tone notes have no say in it.
    for (const auto& n : notes)
        if (n->isToneNote() && (n->getPitchRow() + semitones < 0 || n->getPitchRow() + semitones >= RiffLimits::numPitchRows))
            return; // refused as a whole

    // Steps under two seconds apart join one undo step, unless a press came between.
    const juce::int64 now = clock();
    // The time is stamped at every step, so the window slides: steps at 0, 1.5 and 3 seconds share
    // one undo step, while a pause of 2000 ms or more starts a new one.
    const bool force = freshClick || now - createdAtMs >= 2000;
    editManager->beginTransaction ("Change Notes' Pitch", force);
    freshClick = false;
    createdAtMs = now;

    // Whole strings to cross, truncated towards zero: a semitone gives 0, an octave gives 2 or -2.
    const int stringStep = semitones / 5;
    std::vector<int32_t> targets;
    targets.reserve (notes.size());
    for (const auto& n : notes)
    {
        // The -1 leaves the string choice to the note itself. It is still pushed, because targets
        // must hold one entry per note in the same order.
        if (! n->isToneNote() || n->propertyValue (NoteProperty::articulation) == 2)
        {
            targets.push_back (-1);
            continue;
        }
        // Row 0 stands for lowestPitch, so adding it turns a row into a note number.
        const int pitch = semitones + n->getPitchRow() + RiffLimits::lowestPitch;
        // The fret tested is the distance of the pitch from the open string.
        const auto playable = [&] (int s) { return riffer->isPlayable (s, pitch - riffer->getOpenStringNote (s), false); };
        // The search starts at the shifted string, held within 0 to 5: an octave up from string 4
        // starts at 5.
        int s = juce::jlimit (0, 5, n->getStringIndex() + stringStep);
        if (! playable (s))
        {
            int found = -1;
            // A step of zero or less looks at the lower string indices first, a positive one at
            // the higher. From string 3 a semitone up (step 0) tries 2, 1, 0 and then 4, 5.
            const bool downFirst = stringStep <= 0;
            for (int pass = 0; pass < 2 && found < 0; ++pass)
            {
                // True in the first pass when down goes first, and in the second pass when it does
                // not, so the two passes cover both sides of s.
                const bool down = (pass == 0) == downFirst;
                for (int t = down ? s - 1 : s + 1; t >= 0 && t <= 5 && found < 0; t += down ? -1 : 1)
                    if (playable (t))
                        found = t;
            }
            // When no string can play the pitch, the note is still sent with the start string s.
            if (found >= 0)
                s = found;
        }
        targets.push_back (s);
    }
    rebuildStrings (editManager->moveNotesPitch (notes, std::move (targets), semitones, 0));
    selection->broadcast();

    // Lets the piano roll follow the moved notes. A downward step aims at the end of row 0, an
    // upward one at the start of the highest row; getY() turns the map's coordinate into the
    // viewport's. An octave asks for twelve row heights.
    if (isPianoRoll)
        if (auto* viewport = getViewport())
        {
            const int edge = semitones <= 0 ? getRowBounds (0).getEnd() : getRowBounds (RiffLimits::numPitchRows - 1).getStart();
            viewport->autoScrollVertically (edge + getY(), getNoteHeight() * std::abs (semitones));
        }
    afterCommand();
    selection->broadcast();
}

void RiffMapBase::ungroupSelectedStrumBlocks()
{
    std::vector<std::shared_ptr<KSRiffStrumBlock>> blocks;
    std::vector<RiffNotePtr> notes;
    for (const auto& b : selection->getStrumBlocks())
    {
        // Blocks of other types are not turned into notes and stay in the riff, though the
        // selection drops them too once a down or up block is ungrouped.
        if (b->strumType != KSRiffStrumBlock::down && b->strumType != KSRiffStrumBlock::up)
            continue;
        blocks.push_back (b);
        // Copies become the ordinary notes: the block keeps its own for undo.
        for (const auto& n : b->getNotes())
            if (auto copy = n->clone (*riffer))
            {
                // The copy starts without the flag its source may carry; it joins the selection
                // through addNotes below.
                copy->selected = false;
                notes.push_back (copy);
            }
    }
    // Without a down or up block the selection stays untouched and no undo step is opened.
    if (blocks.empty())
        return;
    selection->clearNotes();
    selection->addNotes (notes);
    selection->clearStrumBlocks();
    // One transaction holds both the removal of the blocks and the new notes, so a single undo
    // brings the blocks back and takes the notes away.
    editManager->beginTransaction ("Ungroup Strum", true);
    auto range = editManager->deleteStrumBlocks (blocks);
    // The two ranges are joined so that the strings are rebuilt once, after both edits.
    range.unite (editManager->addNotes (notes));
    rebuildStrings (range);
    selection->broadcast();
    afterCommand();
}

void RiffMapBase::deleteSelectedStrumBlocks()
{
    // A local copy: the selection is emptied before the deletion, which still needs the list.
    const auto blocks = selection->getStrumBlocks();
    if (blocks.empty())
        return;
    selection->clearStrumBlocks();
    const auto range = editManager->deleteStrumBlocks (blocks);
    selection->broadcast();
    rebuildStrings (range);
    repaint();
}

void RiffMapBase::deleteSelectedNotes()
{
    // A local copy, which stays whole when the selection is cleared further down.
    const auto notes = selection->getNotes();
    if (notes.empty())
        return;
    const auto range = editManager->deleteNotes (notes);
    rebuildStrings (range);
    selection->clearNotes();
    selection->broadcast();
    repaint();
    repaintVelocityLane();
    repaintRuler();
}

void RiffMapBase::chooseStringsForPitchShift (std::vector<int>& out, const std::vector<RiffNotePtr>& notes, int semitones,
                                              bool fromCurrent) const
{
    // The result is parallel to notes, so every path through the loop pushes exactly one value.
    out.clear();
    const int step = semitones / 5;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        if (! n->isToneNote())
        {
            out.push_back (-1);
            continue;
        }
        int key = n->getPitchRow(), string = n->getStringIndex();
        // A group drag counts its distance from the press, so the pitch and string come from the
        // record made at its start. Taking the note's present values would add the shift again at
        // each drag step. This relies on groupDragNotes having the same order as notes.
        if (! fromCurrent && i < groupDragNotes.size())
        {
            key = groupDragNotes[i].trackKey;
            string = groupDragNotes[i].string;
        }
        if (n->propertyValue (NoteProperty::articulation) == 2)
        {
            out.push_back (-1);
            continue;
        }
        const int pitch = key + semitones + RiffLimits::lowestPitch;
        int s = findPlayableString (semitones > 0, string, pitch);
        // The string found is nearer than the step suggests, so a second search starts at the
        // shifted string and runs back. With 12 semitones the step is 2: a note on string 1 for
        // which string 1 was found is searched again from string 3 downwards. If that fails, the
        // first result stays, which may be -1.
        if (step != 0 && std::abs (s - string) < std::abs (step))
        {
            const int s2 = findPlayableString (step < 0, juce::jlimit (0, 5, string + step), pitch);
            if (s2 >= 0)
                s = s2;
        }
        out.push_back (s);
    }
}

// Articulations other than 0 and 1 are left alone. Opens no transaction, so a caller that wants
// the change undone along with its velocity edit must have opened one.
void syncNoteAccent (KSRiffer& riffer, const RiffNotePtr& note)
{
    if (note == nullptr)
        return;
    const int a = note->propertyValue (NoteProperty::articulation);
    if (a == 0 && note->velocity == 127)
        riffer.getEditManager()->setNoteArticulation (note, 1);
    else if (a == 1 && note->velocity < 127)
        riffer.getEditManager()->setNoteArticulation (note, 0);
}

void syncStrumAccent (KSRiffer& riffer, const std::shared_ptr<KSRiffStrumBlock>& block)
{
    if (block == nullptr)
        return;
    // Stays -1 when the block needs no change, and then neither the property nor the modified
    // state is touched.
    int value = -1;
    if (block->articulation == 0 && block->velocity == 127)
        value = 1;
    else if (block->articulation == 1 && block->velocity < 127)
        value = 0;
    if (value < 0)
        return;
    auto* edit = riffer.getEditManager();
    edit->setStrumBlockProperty (block, StrumProperty::articulation, value);
    edit->updateModifiedState();
}

//==============================================================================
int RiffMapBase::harmonicStringFor (int pitchIndex) noexcept
{
    // The row's lookup gives a pair, of which the first string is the one used here.
    return harmonicStringsForRow (pitchIndex).first;
}

int RiffMapBase::stringLeavingHarmonic (const KSRiffNote& note) const
{
    const int pitch = note.getPitchRow() + RiffLimits::lowestPitch;
    const auto open = [this] (int s) { return riffer->getOpenStringNote (s); };
    const auto playable = [&] (int s) { return riffer->isPlayable (s, pitch - open (s), false); };
    // First the lowest string whose neighbours before and after frame the pitch.
    for (int s = 0; s < RiffLimits::numStrings; ++s)
    {
        const auto& track = riff->getTrack (RiffLimits::firstStringTrack + s);
        const auto prev = track.findNoteBefore (note.begin + 1, true, &note);
        const auto next = track.findNotesFrom (note.begin, true, &note);
        // A missing neighbour is replaced by the open string's note. With an open string at 40, a
        // previous note at 45 and no next one, the frame is 40 to 45 and a pitch of 43 lies within
        // it.
        const int lo = prev != nullptr ? prev->getPitch() : open (s);
        const int hi = next != nullptr ? next->getPitch() : open (s);
        if (pitch >= std::min (lo, hi) && pitch <= std::max (lo, hi))
        {
            if (playable (s))
                return s;
            // The first string that frames the pitch decides. If it cannot play the pitch, no
            // further frames are compared and the plain search below takes over.
            break;
        }
    }
    for (int s = 0; s < RiffLimits::numStrings; ++s)
        if (playable (s))
            return s;
    // Nothing plays it: the note keeps its string.
    return juce::jlimit (0, 5, note.getStringIndex());
}

// Takes the leading note and the earliest strum block as reference, derives the change d from
// them, applies the property to the notes one by one and then hands the blocks to
// changeSelectedBlocks. Elements the property does not fit are passed over, so a mixed selection
// is fine.
void RiffMapBase::changeSelectedStrumBlocks (int code, int value, bool absolute)
{
    // dragFXTypeFromPointer compares this field with its own kind, 6, to tell whether a
    // transaction is already open for its drag.
    dragTransactionKind = code;
    const auto n = selection->firstNote();
    const auto s = selection->getEarliestElement();
    if (n == nullptr && s == nullptr)
        return;

    // The change measured on the leading element. Setting 100 where the leader has 90 gives 10, so
    // another note at 60 goes to 70 unless the change is absolute.
    int d = 0;
    switch (code)
    {
        case NoteProperty::velocity:
            d = value - ((s != nullptr && selection->startsAtOrAfterSelection()) ? s->velocity : n->velocity);
            break;
        case NoteProperty::fret:
        case NoteProperty::releaseVelocity:
            // Both values are read from the leading note; without one the change is 0.
            d = n != nullptr ? value - n->propertyValue (code) : 0;
            break;
        case StrumProperty::strumTime: d = s != nullptr ? value - s->strumTime : 0; break;
        case StrumProperty::velocityVariance: d = s != nullptr ? value - s->velocityVariance : 0; break;
        default: break;
    }

    // Gathers the ticks touched by legato changes of notes and blocks alike; for other properties
    // it stays empty and the rebuild at the end is skipped.
    auto R = RiffTickRange::none();
    const auto notes = selection->getNotes();
    for (const auto& note : notes)
    {
        const bool tone = note->isToneNote();
        switch (code)
        {
            case NoteProperty::velocity:
                // An absolute change gives every note the same value, a relative one keeps the
                // differences until a limit cuts them.
                editManager->setNoteVelocity (note, juce::jlimit (0, 127, absolute ? value : note->velocity + d));
                if (tone)
                    syncNoteAccent (*riffer, note);
                break;
            case NoteProperty::fxType:
                if (note->elementType == KSRiffElementBase::fxNote)
                    editManager->setFXNoteType (note, juce::jlimit (0, 11, value));
                break;
            case NoteProperty::legatoNoteType:
                if (note->elementType == KSRiffElementBase::legatoNote)
                    editManager->setLegatoNoteType (note, juce::jlimit (0, 1, value));
                break;
            case NoteProperty::fret:
            {
                // A fret has a meaning for tone notes alone, and a change of 0 would record an
                // edit without effect.
                if (! tone || d == 0)
                    break;
                const int f = note->propertyValue (NoteProperty::fret);
                // An articulation-2 note is moved by pitch and finds its own string. An ordinary
                // note keeps its string and is left as it is when that string cannot play the new
                // fret, so part of a group may stay behind.
                if (note->propertyValue (NoteProperty::articulation) == 2)
                    editManager->moveNotesPitch ({ note }, { -1 }, d, 0);
                else if (riffer->isPlayable (note->getStringIndex(), f + d, false))
                    editManager->setNoteFret (note, f + d);
                break;
            }
            case NoteProperty::releaseVelocity:
                editManager->setNoteReleaseVelocity (note, juce::jlimit (0, 127, note->propertyValue (code) + d));
                break;
            case NoteProperty::legatoType:
                editManager->setNoteLegatoType (note, value);
                // Keeps the range from running backwards should the end lie before the beginning.
                R.unite (note->begin, std::max (note->begin, note->end));
                break;
            case NoteProperty::articulation:
                if (tone)
                    setNoteArticulationFromBox (note, value, note == n);
                break;
            default: break;
        }
    }

    if (s != nullptr)
        changeSelectedBlocks (code, value, absolute, d, R);

    if (code == NoteProperty::velocity)
        selection->sendChangeMessage();
    // Runs after both notes and blocks have added their ticks. An empty range has nothing to
    // rebuild; otherwise all strings are redone, since the elements may lie on several.
    if (code == NoteProperty::legatoType && ! R.isNone() && R.end > R.begin)
        for (int string = 0; string < RiffLimits::numStrings; ++string)
            riff->rebuildStringNotes (string, R);
    if (ruler != nullptr)
        ruler->repaint();
}

void RiffMapBase::setNoteArticulationFromBox (const RiffNotePtr& note, int value, bool leads)
{
    const int v = juce::jlimit (0, 6, value);
    // Read before the change, because the note's earlier articulation decides further down whether
    // it needs a new string.
    const int a = note->propertyValue (NoteProperty::articulation);
    if (v == 2)
    {
        const int k = note->getPitchRow();
        // String 0 is the fallback when the pitch row is refused as a harmonic.
        const int S = riffer->isPlayable (0, k, true) ? harmonicStringFor (k) : 0;
        // Placed while it still is an ordinary note: the harmonic position need not be one of the pitch's.
        editManager->forceNotesStringAndFret ({ note }, { S }, { k }, false);
        editManager->setNoteArticulation (note, v);
        // Articulation 2 goes without a legato type, and the return below skips the velocity
        // rules, which concern articulations 0 and 1.
        editManager->setNoteLegatoType (note, 0);
        return;
    }
    editManager->setNoteArticulation (note, v);
    // The place the note had as articulation 2 need not fit its pitch as an ordinary fret. The
    // fret is the distance from the open string: pitch 52 on a string tuned to 45 gives fret 7.
    // This comes after the articulation change, so the note is already an ordinary one when it is
    // placed.
    if (a == 2)
    {
        const int S = stringLeavingHarmonic (*note);
        const int pitch = note->getPitchRow() + RiffLimits::lowestPitch;
        editManager->forceNotesStringAndFret ({ note }, { S }, { pitch - riffer->getOpenStringNote (S) }, false);
    }
    // Keeps the rule of syncNoteAccent from the other side: articulation 0 may not stay at 127 and
    // drops to 80, articulation 1 is raised to 127. Otherwise the next velocity edit would switch
    // the articulation back. Other articulations keep their velocity.
    const int velocity = note->velocity;
    int accented = velocity;
    if (v == 0 && velocity >= 127)
        accented = 80;
    else if (v == 1 && velocity < 127)
        accented = 127;
    if (accented != velocity)
    {
        editManager->setNoteVelocity (note, accented);
        // Limited to the leading note, so a large selection sends one message from here instead of
        // one per note.
        if (leads)
            selection->sendChangeMessage();
    }
}

void RiffMapBase::changeSelectedBlocks (int code, int value, bool absolute, int d, RiffTickRange& legatoRange)
{
    const auto blocks = selection->getStrumBlocks();
    // For strum time and velocity variance a single block takes the exact value, while several are
    // shifted by d and keep their differences.
    const bool one = blocks.size() == 1;
    switch (code)
    {
        case NoteProperty::velocity:
            if (absolute)
                for (const auto& b : blocks)
                    editManager->setStrumBlockProperty (b, StrumProperty::velocity, juce::jlimit (0, 127, value));
            else
                editManager->setStrumBlocksValueProperty (blocks, StrumProperty::velocity, (float) d);
            // Follows the velocity change, since the accent is derived from the new value.
            for (const auto& b : blocks)
                syncStrumAccent (*riffer, b);
            break;
        case NoteProperty::legatoType:
            // Only widens the caller's range; the caller rebuilds the strings once the notes are
            // included too.
            legatoRange.unite (editManager->setStrumBlocksEnumProperty (blocks, StrumProperty::legatoType, value));
            break;
        case NoteProperty::articulation:
        {
            const int v = juce::jlimit (0, 6, value);
            // Strum blocks do not take articulation 2, so choosing it leaves them unchanged.
            if (v == 2)
                break;
            editManager->setStrumBlocksEnumProperty (blocks, StrumProperty::articulation, v);
            // The same velocity rule as for notes: 80 for a block losing its accent at 127, 127
            // for one gaining it.
            for (const auto& b : blocks)
            {
                if (v == 0 && b->velocity >= 127)
                    editManager->setStrumBlockProperty (b, StrumProperty::velocity, 80);
                else if (v == 1 && b->velocity < 127)
                    editManager->setStrumBlockProperty (b, StrumProperty::velocity, 127);
            }
            selection->sendChangeMessage();
            break;
        }
        case StrumProperty::strumTime:
            rebuildStrings (
                one ? editManager->setStrumBlockProperty (blocks.front(), StrumProperty::strumTime, value)
                    : editManager->setStrumBlocksValueProperty (blocks, StrumProperty::strumTime, (float) d));
            break;
        case StrumProperty::strumType:
            rebuildStrings (one ? editManager->setStrumBlockProperty (blocks.front(), StrumProperty::strumType, value)
                                : editManager->setStrumBlocksEnumProperty (blocks, StrumProperty::strumType, value));
            break;
        case StrumProperty::velocityVariance:
            if (one)
                editManager->setStrumBlockProperty (blocks.front(), StrumProperty::velocityVariance, value);
            else
                editManager->setStrumBlocksValueProperty (blocks, StrumProperty::velocityVariance, (float) d);
            break;
        default:
            break;
    }
}

//==============================================================================
void RiffMapBase::postNote (int status, int note, int velocity)
{
    // A negative note means nothing to play. Callers rely on this: an absent key switch and an
    // emptied preview slot both arrive here as -1.
    if (pluginController == nullptr || note < 0)
        return;
    // Every preview event goes on channel 0, so a note-off always meets its note-on.
    pluginController->postMidiEvent (KSEngineEvent::now ((uint8_t) status, note, velocity, 0, KSEngineEvent::fromHost));
}

// Plays the note by its type and, if asked, books a note-off in one of the preview slots. A slot's
// index is also its timer id, which is how timerCallback finds the pitch to end.
void RiffMapBase::auditionNoteAt (const RiffNotePtr& note, bool scheduleNoteOff, bool withSecondKeySwitch)
{
    if (note == nullptr || note->muted || ! auditionWanted())
        return;
    const int number = note->getNoteNumber();
    const int velocity = note->velocity;
    if (note->elementType == KSRiffElementBase::fxNote)
    {
        // The note-off first ends the same pitch if it is still sounding, so quick repeats each
        // start afresh.
        postNote (0x80, number, velocity);
        postNote (0x90, number, RiffLimits::noteOnVelocity (velocity));
    }
    else if (note->elementType == KSRiffElementBase::legatoNote)
    {
        postNote (0x90, number, RiffLimits::noteOnVelocity (velocity));
        postNote (0x80, number, velocity);
    }
    else
    {
        auditionDraggedNote (note, withSecondKeySwitch);
        // Without a scheduled note-off the tone sounds until stopAudition, and this flag records
        // that.
        auditionHeld = ! scheduleNoteOff;
    }
    if (! scheduleNoteOff)
        return;

    // With every slot pending, the oldest note-off goes out now and its slot is taken over.
    int slot = -1;
    // A running timer marks a slot as taken, so the first idle one is free.
    for (int id = 0; id < (int) previewNotes.size() && slot < 0; ++id)
        if (! isTimerRunning (id))
            slot = id;
    if (slot < 0)
    {
        slot = 0;
        for (int id = 1; id < (int) previewNotes.size(); ++id)
            if (previewOrder[(size_t) id] < previewOrder[(size_t) slot])
                slot = id;
        // The old timer must not fire any more, or it would end the new note early.
        stopTimer (slot);
        postNote (0x80, previewNotes[(size_t) slot], 80);
    }
    previewNotes[(size_t) slot] = number;
    // A rising count rather than a time, so the smallest value among the slots belongs to the
    // oldest preview.
    previewOrder[(size_t) slot] = ++previewsStarted;
    startTimer (slot, previewNoteOffMs);
}

void RiffMapBase::auditionDraggedNote (const RiffNotePtr& note, bool withSecondKeySwitch)
{
    if (note == nullptr)
        return;
    // Ends the pitch sounded before this one. While the riff plays it is noted in
    // heldDragAuditions instead, and releaseDragAuditions ends it later.
    if (lastAuditionNote > 0)
    {
        if (isPlaying == nullptr || ! *isPlaying)
            postNote (0x80, lastAuditionNote, 80);
        else if (lastAuditionNote < (int) heldDragAuditions.size())
            heldDragAuditions.set ((size_t) lastAuditionNote); // sounds on through the drag, released at mouse-up
    }
    const int number = note->getNoteNumber();
    const auto* tone = note->isToneNote() ? static_cast<const KSRiffToneNote*> (note.get()) : nullptr;
    // A message shorter than three bytes yields note -1, which postNote ignores, so a tone without
    // that key switch needs no separate case.
    const auto bytes = [] (const juce::MidiMessage& m) {
        const auto* raw = m.getRawData();
        return m.getRawDataSize() >= 3 ? std::array<int, 3> { raw[0], raw[1], raw[2] } : std::array<int, 3> { 0, -1, 0 };
    };
    std::array<int, 3> key { 0, -1, 0 };
    if (tone != nullptr)
    {
        // The articulation key goes down before the note and comes up after the note-on at the
        // end, so it is held at the moment the note starts.
        key = bytes (tone->midi.articulationKeyOn);
        postNote (0x90, key[1], key[2]);
        const auto stringKey = bytes (tone->midi.stringKeyOn);
        // The second key switch is a short tap ahead of the note. It is sent when its status byte
        // lies below 0xa0, the range of note-on and note-off, and its velocity is not zero;
        // articulation 2 goes without it.
        if (withSecondKeySwitch && tone->articulation != 2 && stringKey[0] < 0xa0 && stringKey[2] != 0)
        {
            postNote (0x90, stringKey[1], stringKey[2]);
            postNote (0x80, stringKey[1], stringKey[2]);
        }
    }
    lastAuditionNote = number;
    postNote (0x90, number, RiffLimits::noteOnVelocity (note->velocity));
    if (tone != nullptr)
        postNote (0x80, key[1], key[2]);
}

void RiffMapBase::auditionElement (const std::shared_ptr<KSRiffStrumBlock>& block, bool flag)
{
    if (block == nullptr)
        return;
    // Down and up strums have notes of their own to play through the riffer. The remaining types
    // are previewed below with fixed notes.
    if (block->strumType == KSRiffStrumBlock::down || block->strumType == KSRiffStrumBlock::up)
    {
        riffer->previewStrumBlock (*block, flag ? 1 : 0);
        return;
    }
    int c = 92;
    if (block->strumType == KSRiffStrumBlock::mute1)
    {
        // Successive previews of this type cycle through notes 93, 94, 95, 96 and back to 93.
        c = 93 + auditionSlot;
        auditionSlot = auditionSlot == 3 ? 0 : auditionSlot + 1;
    }
    const int v = block->velocity;
    postNote (0x90, 91, RiffLimits::noteOnVelocity (v));
    postNote (0x80, 91, 80);
    postNote (0x90, c, RiffLimits::noteOnVelocity (v));
    postNote (0x80, c, 80);
}

void RiffMapBase::stopAudition (const RiffNotePtr& note)
{
    // A muted note was never sounded by auditionNoteAt, so there is nothing to end.
    if (note == nullptr || note->muted)
        return;
    const int number = note->getNoteNumber();
    if (number < 0)
        return;
    // Tone notes end with their own release velocity, the others with a fixed 80. The number is
    // the note's present one, so the pitch must not change between the audition and this call.
    postNote (0x80, number, note->isToneNote() ? note->propertyValue (NoteProperty::releaseVelocity) : 80);
    lastAuditionNote = -1;
    auditionHeld = false;
}

void RiffMapBase::releaseDragAuditions()
{
    // Starts at 1 because auditionDraggedNote records pitches above 0 only.
    for (size_t n = 1; n < heldDragAuditions.size(); ++n)
        if (heldDragAuditions.test (n))
            postNote (0x80, (int) n, 80);
    heldDragAuditions.reset();
}

void RiffMapBase::timerCallback (int timerId)
{
    if (timerId < 0 || timerId >= (int) previewNotes.size())
        return;
    // The timers repeat until stopped, and a preview needs one note-off.
    stopTimer (timerId);
    postNote (0x80, previewNotes[(size_t) timerId], 80);
    // Marks the slot as empty, so flushPreviewNoteOffs does not send this note-off a second time.
    previewNotes[(size_t) timerId] = -1;
}

void RiffMapBase::flushPreviewNoteOffs()
{
    for (int id = 0; id < (int) previewNotes.size(); ++id)
    {
        // Stopped before the note-off goes out, so no timer is left to repeat it.
        stopTimer (id);
        if (previewNotes[(size_t) id] >= 0)
            postNote (0x80, previewNotes[(size_t) id], 80);
        previewNotes[(size_t) id] = -1;
    }
}

//==============================================================================
void RiffMapBase::scrollToTick (int tick)
{
    auto* viewport = getViewport();
    auto* bar = viewport != nullptr ? viewport->getHorizontalScrollBar() : nullptr;
    if (bar == nullptr)
        return;
    const float x = (float) tick * *pxPerTick + 10.0f;
    // The tick's place within the visible width. The map's x is negative once scrolled: a tick at
    // 900 with the map at -500 shows at 400.
    const float r = x - (float) -getX();
    const int W = viewport->getWidth();
    const int H = W / 2 + 40;
    float start;
    // Too near the right edge, the tick is centred unless little of the map follows it, in which
    // case it goes 40 px from the left. With a 800 px view H is 440: in a 3000 px map a tick at
    // 1000 starts the view at 600, one at 2700 starts it at 2660. Too near the left edge, it is
    // centred as well, or the view goes to 0 when x is below H. Anywhere between, nothing scrolls.
    if ((float) W - r < 40.0f)
        start = (float) H > (float) getWidth() - x ? x - 40.0f : x - (float) W * 0.5f;
    else if (r < 40.0f)
        start = x < (float) H ? 0.0f : x - (float) W * 0.5f;
    else
        return;
    // Synchronous, so the scroll bar's listeners have run by the time the caller goes on.
    bar->setCurrentRange ((double) start, bar->getCurrentRangeSize(), juce::sendNotificationSync);
}

void RiffMapBase::zoomToRange (float start, float end, bool keepStart)
{
    auto* viewport = getViewport();
    // Written as a negated comparison so that a NaN range is turned away along with empty and
    // reversed ones.
    if (viewport == nullptr || ! (end - start > 0.0f))
        return; // an empty range keeps the zoom
    const int V = viewport->getWidth();
    const int L = std::max (1, riffer->getLengthInTicks());
    // The width the whole map needs for the range to fill the view: 800 px for 0.25 to 0.5 gives
    // 3200.
    const int q = (int) std::ceil ((float) V / (end - start));
    // Takes 20 px off before dividing by the length, as that part of the width does not scale with
    // the ticks; noteX starts tick 0 at 10 px. The zoom is a factor on basePxPerTick.
    const float z = (float) (q - 20) / (float) L / RiffTimeAxis::basePxPerTick;
    // The lower limit is tested first and wins, even if it should exceed maxZoom.
    const float newZoom = *minZoom > z ? *minZoom : std::min (RiffTimeAxis::maxZoom, z);
    if (newZoom == *zoom)
        return;
    *zoom = newZoom;
    // Must come before getWidth, which gives the map's new width only after the refresh.
    refresh();
    const int M = getWidth();
    if (keepStart)
    {
        scrollToX ((int) ((float) M * start));
        return;
    }
    if (auto* bar = viewport->getHorizontalScrollBar())
    {
        const int b = bar->getWidth();
        // Puts the range's end at the right edge of the view: a 3200 px map with an end of 0.5 and
        // an 800 px view starts at 800. The next line keeps the view from running past the map's
        // end.
        const int m = (int) ((float) M * end - (float) V);
        const int first = b + m > M ? std::max (0, M - b) : m;
        bar->setCurrentRange ((double) first, bar->getCurrentRangeSize(), juce::sendNotificationSync);
    }
}
bool RiffMapBase::dragFXTypeFromPointer (int y, int& lastDragY)
{
    const int mode = toolManager->getMode();
    // In select mode the drag counts only away from the note's edges, where a drag would size the
    // note instead.
    if (! (mode == NoteEditToolManager::draw || (mode == NoteEditToolManager::select && toolManager->awayFromNoteEdge)))
        return false;
    // One step for each 20 px, or each 4 px with the command key; upwards is positive. The
    // division truncates: 50 px up gives 2 steps.
    const int steps = (lastDragY - y) / (toolManager->commandDown ? 4 : 20);
    if (steps == 0 || ! selection->hasNotes())
        return false;
    const auto& first = selection->getNotes().front();
    if (first->elementType != KSRiffElementBase::fxNote)
        return false;
    // Opened at the first real step and once per drag; later steps find the kind already at 6 and
    // join the same undo step.
    if (dragTransactionKind != 6)
    {
        editManager->beginTransaction ("Update FX Note Articulation", true);
        dragTransactionKind = 6;
    }
    // Counted from the first note and given to every FX note, so a selection of different types
    // ends up with one. The type stops at 0 and 11 and does not wrap round.
    const int value = juce::jlimit (0, 11, first->propertyValue (NoteProperty::fxType) + steps);
    for (const auto& n : selection->getNotes())
        if (n->elementType == KSRiffElementBase::fxNote)
            editManager->setFXNoteType (n, value);
    auditionNoteAt (first, true, true);
    // Moved on only after a step was made. Shorter movements return earlier and leave it alone, so
    // a slow drag still adds up to a step.
    lastDragY = y;
    repaint();
    return true;
}

