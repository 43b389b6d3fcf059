// The riff viewer's own editing commands: its keys, the menus' ids 1..10,
// file drops, "Clear Riff", the two quantize commands, the page's value and
// velocity sliders and the selection steps.
#include "ui/riff/views/RiffViewer.h"
#include "base/KSTranslations.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSPresetLaunchers.h"

#include <cmath>

namespace
{
    // Digit keys 1..7 and their tools; 0, 8 and 9 choose the select tool and go on to the map.
    constexpr int toolForDigit[10] = { 0, 0, 9, 7, 8, 4, 3, 2, 0, 0 };
}

// Builds the transaction names. "Quantize" with Note and CC present but no Strum gives "Quantize
// Note & CC"; with nothing present the bare verb comes back.
juce::String RiffViewer::nameWithKinds (const char* verb, std::initializer_list<std::pair<bool, const char*>> kinds)
{
    juce::String name (verb);
    bool any = false;
    for (const auto& [present, word] : kinds)
    {
        if (! present)
            continue;
        name << (any ? " & " : " ") << word;
        any = true;
    }
    return name;
}

// Edits that move or remove strum blocks call this once with the united range of their changes. A
// none or zero-length range rebuilds nothing, so callers can pass their result on untested.
void RiffViewer::rebuildStringsOver (const RiffTickRange& range)
{
    if (! range.isNone() && range.end > range.begin)
        for (int s = 0; s < RiffLimits::numStrings; ++s)
            riffer->riff.rebuildStringNotes (s, range);
}

//==============================================================================
RiffMapBase& RiffViewer::getCurrentNoteMap()
{
    if (isStringView())
        return *stringMap;
    return *pianoRollMap;
}

// Only the end of the path is tested, on a lower-cased copy, so "Song.GRIFF" passes; the file's
// contents are not looked at.
bool RiffViewer::isRiffFile (const juce::String& path)
{
    const auto lower = path.toLowerCase();
    return lower.endsWith (".briff") || lower.endsWith (".griff");
}

bool RiffViewer::isMidiFile (const juce::String& path)
{
    const auto lower = path.toLowerCase();
    return lower.endsWith (".mid") || lower.endsWith (".midi");
}

juce::String RiffViewer::getControllerLaneTitle (int laneNumber) const
{
    return KSRiff::getControllerLaneTitle (laneNumber);
}

// Gives the selection's own list rather than a copy, so callers that erase or clear through it
// change the selection directly. Null stands for the velocity lane, whose number is negative, and
// for numbers past the last controller, so every caller tests for it.
std::vector<ControlPointPtr>* RiffViewer::laneSelection (int laneNumber)
{
    if (laneNumber < 0 || laneNumber >= RiffLimits::numControllerLanes)
        return nullptr;
    return const_cast<std::vector<ControlPointPtr>*> (&selection->getControllerPoints (laneNumber));
}

// Repaints the map and the ruler only. Commands that also touch the controller lanes or the
// velocity lane repaint those themselves.
void RiffViewer::afterEdit()
{
    getCurrentMap().repaint();
    ruler->repaint();
}

//==============================================================================
bool RiffViewer::keyPressed (const juce::KeyPress& key)
{
    // Keys that edit wait while a button is held: a drag's records still hold the state before it.
    const bool buttonHeld = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);

    if (mods.isCommandDown())
    {
        // An editing key that arrives while a mouse button is down does nothing but still returns
        // true, so it is not passed on to the map or a parent. Select all and copy leave the riff
        // as it is and need no such wait. Other letters fall through to the tests below.
        switch (letter)
        {
            case 'a': selectAll(); return true;
            case 'c': copySelection(); return true;
            case 'd': if (! buttonHeld) duplicate(); return true;
            case 'v': if (! buttonHeld) paste(); return true;
            case 'x': if (! buttonHeld) cut(); return true;
            case 'z': if (! buttonHeld) undoOrRedo (mods.isShiftDown()); return true;
            default: break;
        }
    }
    if (letter == 'q')
    {
        if (! buttonHeld)
        {
            if (mods.isAltDown())
                quantizeNoteOffs();
            else
                quantizeSelection();
        }
        return true;
    }
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        if (! buttonHeld)
        {
            // With Command held the whole riff is cleared whatever is selected; without it only
            // the selection goes, and an empty selection makes no edit.
            if (mods.isCommandDown())
                clearRiff();
            else if (! selection->isEmpty())
                deleteSelected();
        }
        return true;
    }

    int digit = -1;
    if (code >= '0' && code <= '9')
        digit = code - '0';
    else if (code >= juce::KeyPress::numberPad1 && code <= juce::KeyPress::numberPad9)
        digit = code - juce::KeyPress::numberPad0;
    if (digit >= 0 && ! mods.isCommandDown() && ! mods.isAltDown())
    {
        // Key 3 looks up tool 7 and stops here. Key 8 looks up tool 0 and then carries on, so the
        // map sees the key as well.
        selectEditTool (toolForDigit[digit]);
        if (digit >= 1 && digit <= 7)
            return true;
    }

    // The arrows step through lane points only while mapClicked is false and the current lane has
    // a selection. Otherwise they go on to the map, which would move or select notes there.
    if ((code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) && ! mapClicked)
    {
        const auto* list = laneSelection (currentLaneNumber);
        // A negative lane number means the velocity lane, whose selection is a list of its own
        // because laneSelection gives null for it.
        const bool any = currentLaneNumber < 0 ? ! selection->velocityLanePoints.empty() : (list != nullptr && ! list->empty());
        if (any)
        {
            selectAdjacentElement (code == juce::KeyPress::leftKey);
            return true;
        }
    }

    if (getCurrentNoteMap().keyPressed (key))
        return true;
    if (! mods.isAltDown())
        return false;
    // While the riffer plays in step with the host, the two jumps below are refused and the key is
    // reported as unused.
    if (riffer->isPlayingInSyncWithHost())
        return false;
    if (code == juce::KeyPress::leftKey)
    {
        ruler->scrollToTick (0);
        ruler->setPlayPosition (0, false);
        updateInsertionMarker();
        return true;
    }
    if (code == juce::KeyPress::rightKey)
    {
        // The last tick is one short of the length: 3840 ticks give 3839, and an empty riff gives
        // 0 instead of -1.
        const int last = std::max (0, riffer->getLengthInTicks() - 1);
        ruler->scrollToTick (last);
        ruler->setPlayPosition (last, false);
        return true;
    }
    return false;
}

bool RiffViewer::undoOrRedo (bool redo)
{
    auto* edit = riffer->getEditManager();
    // When there is nothing to undo or redo, the alert sounds and neither the selection nor the
    // views are touched.
    if (! (redo ? edit->redo() : edit->undo()))
    {
        getLookAndFeel().playAlertSound();
        return false;
    }
    // Undo and redo can add or remove elements, so the selection is brought in step with the riff
    // before the hover is refreshed and the listeners hear of it.
    syncSelectionAndRefresh();
    if (controllerMap)
        controllerMap->refreshHover();
    repaint();
    selection->broadcast();
    return true;
}

// Menu commands run the same methods as the keys, so both give the same transactions. The tests in
// keyPressed for a held button or an empty selection are not made here, and an unknown id is
// ignored.
void RiffViewer::executeCommand (int commandId)
{
    switch (commandId)
    {
        case RiffMapBase::undoItem: undoOrRedo (false); break;
        case RiffMapBase::redoItem: undoOrRedo (true); break;
        case RiffMapBase::cutItem: cut(); break;
        case RiffMapBase::copyItem: copySelection(); break;
        case RiffMapBase::duplicateItem: duplicate(); break;
        case RiffMapBase::pasteItem: paste(); break;
        case RiffMapBase::deleteItem: deleteSelected(); break;
        case RiffMapBase::clearAllItem: clearRiff(); break;
        case RiffMapBase::selectAllItem: selectAll(); break;
        default: break;
    }
}

//==============================================================================
void RiffViewer::selectAll()
{
    auto& riff = riffer->riff;
    selection->clearNotes();
    std::vector<RiffNotePtr> notes;
    for (int key = 0; key <= RiffLimits::fxTrack; ++key)
        for (const auto& n : riff.getTrack (key).notes)
            notes.push_back (n);
    selection->addNotes (notes);

    // Lane points join only when the controller lanes are shown, and then only from visible slots,
    // so that a following delete or move does not take in points the user cannot see.
    const bool cc = showCC != nullptr && *showCC;
    for (int slot = 0; slot < 5 && cc; ++slot)
    {
        if (! riff.laneVisible[(size_t) slot])
            continue;
        const int lane = riff.getLaneControllerId (slot);
        if (lane == RiffLimits::velocityLaneId)
        {
            // Sorted before it is copied, because selectAdjacentElement takes the front and back
            // of this list as its first and last element in time.
            riff.velocityLane.sortIfNeeded();
            selection->velocityLanePoints = riff.velocityLane.elements;
        }
        else if (const auto* controller = riff.getController (lane))
        {
            selection->addControllerPoints (lane, controller->getPoints());
        }
    }
    selection->setChordBlocks (riff.chordBlocks);
    selection->setStrumBlocks (riff.getStrumBlocks());
    repaint();
    selection->broadcast();
    riffer->getEditManager()->beginTransaction ({}, true);
}

// Replaces the current lane's selection with one neighbour: the element before the first selected
// one, or after the last. Where there is no neighbour, a selection of two or more shrinks to its
// edge element. With points A, B and C and B and C selected, stepping forward selects C alone, and
// a second step sounds the alert.
void RiffViewer::selectAdjacentElement (bool previous)
{
    auto& riff = riffer->riff;
    if (currentLaneNumber < 0)
    {
        // The velocity lane steps through its notes and strum blocks in tick order.
        auto& chosen = selection->velocityLanePoints;
        auto& index = riff.velocityLane.elements;
        // The neighbour is found by position in this list, so it has to be in tick order before
        // the search.
        riff.velocityLane.sortIfNeeded();
        KSRiffElementBase* candidate = nullptr;
        if (! chosen.empty())
        {
            const auto* from = previous ? chosen.front() : chosen.back();
            const auto it = std::find (index.begin(), index.end(), from);
            if (it != index.end())
            {
                if (previous && it != index.begin())
                    candidate = *(it - 1);
                else if (! previous && it + 1 != index.end())
                    candidate = *(it + 1);
            }
            // Also reached when the edge element is no longer in the lane's list.
            if (candidate == nullptr && chosen.size() >= 2)
                candidate = previous ? chosen.front() : chosen.back();
        }
        if (candidate == nullptr)
        {
            getLookAndFeel().playAlertSound();
            return;
        }
        chosen.assign (1, candidate);
    }
    else
    {
        auto* list = laneSelection (currentLaneNumber);
        const auto* controller = riff.getController (currentLaneNumber);
        // A shared pointer, so the candidate stays alive when the list that may hold it is cleared
        // below.
        ControlPointPtr candidate;
        if (list != nullptr && controller != nullptr && ! list->empty())
        {
            candidate = previous ? controller->getPreviousPoint (list->front().get()) : controller->getNextPoint (list->back().get());
            if (candidate == nullptr && list->size() >= 2)
                candidate = previous ? list->front() : list->back();
        }
        if (candidate == nullptr)
        {
            getLookAndFeel().playAlertSound();
            return;
        }
        // The flags live on the points themselves and must be reset while the list still names
        // them; after the clear, nothing here could reach them.
        for (auto& p : *list)
            p->selected = false;
        list->clear();
        selection->addControllerPoints (currentLaneNumber, { candidate });
    }
    selection->broadcast();
    repaintControllerMap();
    riffer->getEditManager()->beginTransaction ({}, true);
}

//==============================================================================
bool RiffViewer::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (isPlaying != nullptr && *isPlaying)
        return false;
    // Any loadable path among them: the drop loads the first one.
    for (const auto& f : files)
        if (isLoadableDrop (f))
            return true;
    return false;
}

bool RiffViewer::isLoadableDrop (const juce::String& path) const
{
    // The riff's own drag-out file released over the editor is no riff to
    // open: its lossy MIDI would replace the riff it came from.
    return (isMidiFile (path) || isRiffFile (path)) && ! riffer->isOwnExport (path);
}

void RiffViewer::filesDropped (const juce::StringArray& files, int, int)
{
    // Asked again at the drop, since playback may have started after the drag was accepted.
    if (isPlaying != nullptr && *isPlaying)
        return;
    for (const auto& path : files)
    {
        if (! isLoadableDrop (path))
            continue;
        loadDroppedFile (path); // the exact path: file names are case-exact here
        return;
    }
}

void RiffViewer::loadDroppedFile (const juce::String& path)
{
    // The work is kept in a closure because the message box answers later. It holds its own copy
    // of the path and a pointer that turns null when the viewer is deleted, so a late answer does
    // nothing then.
    auto load = [safe = juce::Component::SafePointer<RiffViewer> (this), path] {
        // The viewer may have gone, or the riff started playing, while the box was open.
        if (safe == nullptr || (safe->isPlaying != nullptr && *safe->isPlaying))
            return;
        if (isMidiFile (path))
        {
            // Importing MIDI is an edit of the current riff and gets its own transaction. A riff
            // file goes to the page's callback instead, and without one nothing is loaded.
            safe->riffer->getEditManager()->beginTransaction ("Load New Riff From Midi", true);
            safe->riffer->loadRiffFromMidiFile (path);
        }
        else if (safe->loadRiffFile)
        {
            safe->loadRiffFile (path);
        }
    };
    if (riffer->riff.saved)
    {
        load();
        return;
    }
    const auto box = juce::MessageBoxOptions()
                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                         .withTitle (KSTranslations::translate ("Warning"))
                         .withMessage (KSTranslations::translate ("RiffUnsavedWarning"))
                         .withButton (KSTranslations::translate ("OK"))
                         .withButton (KSTranslations::translate ("Cancel"))
                         .withAssociatedComponent (this);
    KSPresetLaunchers::showBox (box, [load] (int result) {
        // Only result 1 loads; any other way of closing the box keeps the unsaved riff.
        if (result == 1)
            load();
    });
}

//==============================================================================
void RiffViewer::clearRiff()
{
    // The selection is emptied before the edit, so it names none of the elements that the clear
    // takes out of the riff.
    selection->clear();
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Clear Riff", true);
    // The action keeps a copy of the whole riff for undo, and asks for every thumbnail.
    const auto range = edit->clearRiff();
    rebuildStringsOver (range);
    afterEdit();
    if (controllerMap)
    {
        // The point under the mouse may just have been removed, so the hover is worked out again
        // before the lane is painted.
        controllerMap->refreshHover();
        controllerMap->repaint();
    }
    selection->broadcast();
}

// Passes false to the quantize calls, where quantizeSelection passes true to snap the begins. With
// both kinds selected the transaction is called "Quantize Notes & Strum Note Off".
void RiffViewer::quantizeNoteOffs()
{
    const auto notes = selection->getNotes();
    const auto blocks = selection->getStrumBlocks();
    if (notes.empty() && blocks.empty())
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (nameWithKinds ("Quantize", { { ! notes.empty(), "Notes" }, { ! blocks.empty(), "Strum" } }) + " Note Off",
                            true);
    const int grid = riffer->getGridTicks();
    // Starts as none and grows with each edit, so the strings are rebuilt once over everything
    // that changed, or not at all.
    auto changed = RiffTickRange::none();
    if (notes.size() == 1)
        changed.unite (edit->quantizeNote (notes.front(), grid, false));
    else if (! notes.empty())
        changed.unite (edit->quantizeNotes (notes, grid, false));
    for (const auto& b : blocks)
        changed.unite (edit->quantizeStrumBlock (b, grid, false));
    rebuildStringsOver (changed);
    afterEdit();
    selection->broadcast();
}

// Quantizes up to three kinds under one transaction, so a single undo takes all of it back. The
// points go first and repaint their own lanes; notes and strum blocks share the range that decides
// which string notes are rebuilt.
void RiffViewer::quantizeSelection()
{
    const auto notes = selection->getNotes();
    const auto blocks = selection->getStrumBlocks();
    const bool points = ! selection->getControllerSpan().isNone();
    if (notes.empty() && blocks.empty() && ! points)
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (nameWithKinds ("Quantize", { { ! notes.empty(), "Note" }, { ! blocks.empty(), "Strum" }, { points, "CC" } }),
                            true);
    const int g = riffer->getGridTicks();

    if (points)
    {
        auto& riff = riffer->riff;
        for (int slot = 0; slot < 5; ++slot)
        {
            const int lane = riff.getLaneControllerId (slot);
            // Null for the slot that shows the velocity lane, which has no points of its own to
            // snap: its elements are the notes and strum blocks handled further down.
            auto* list = laneSelection (lane);
            if (list == nullptr || list->empty())
                continue;
            edit->quantizeCCPoints (*list);
            // Points the quantize merged away leave the selection.
            const auto* controller = riff.getController (lane);
            // Erasing gives the iterator of the next point, so the loop steps forward only when a
            // point stays. If the lane has no controller any more, all its points leave the
            // selection.
            for (auto it = list->begin(); it != list->end();)
            {
                if (controller != nullptr && controller->findPoint (it->get()) != controller->getPoints().end())
                    ++it;
                else
                {
                    (*it)->selected = false;
                    it = list->erase (it);
                }
            }
        }
        if (controllerMap)
        {
            controllerMap->refreshHover();
            controllerMap->repaint();
        }
    }

    // Begins go to the nearest grid line, halves away from zero; a grid of 0 snaps nothing.
    const auto snapped = [g] (int begin) {
        if (g <= 0)
            return begin;
        // On a grid of 120, a begin of 170 is 1.42 steps and goes to 120, while 180 is exactly 1.5
        // and goes to 240. A begin that would land before the riff's start becomes 0.
        const int n = g * (int) std::round ((float) begin / (float) g);
        return n > 0 ? n : 0;
    };
    auto changed = RiffTickRange::none();
    if (notes.size() == 1)
    {
        const auto& note = notes.front();
        const int target = snapped (note->begin);
        // A note already on the grid makes no edit, and the range stays none. Otherwise the note
        // moves by the difference: from 170 to 120 is a move of -50.
        if (target != note->begin)
            changed = edit->moveNoteX (note, target - note->begin);
    }
    else if (! notes.empty())
    {
        changed = edit->quantizeNotes (notes, g, true);
    }
    for (const auto& b : blocks)
    {
        // Used only to see whether the block is off the grid; the edit gets the grid itself, not
        // this target.
        const int target = snapped (b->begin);
        if (target != b->begin)
            changed.unite (edit->quantizeStrumBlock (b, g, true));
    }
    rebuildStringsOver (changed);
    afterEdit();
    // The velocity lane shows these same notes and blocks along the time axis, so moved begins
    // show there too.
    repaintVelocityLane();
    selection->broadcast();
}

//==============================================================================
void RiffViewer::changeLaneValue (int value)
{
    auto* edit = riffer->getEditManager();
    const auto name = "Change " + getControllerLaneTitle (currentLaneNumber) + " CC Value";
    if (currentLaneNumber < 0)
    {
        // The velocity lane's points are the notes' and strum blocks' velocities.
        const auto& chosen = selection->velocityLanePoints;
        if (chosen.empty() || chosen.front()->velocity == value)
            return;
        const int delta = value - chosen.front()->velocity;
        std::vector<RiffNotePtr> notes;
        std::vector<StrumBlockPtr> blocks;
        std::vector<int32_t> noteValues, blockValues;
        for (auto* e : chosen)
        {
            // Each velocity is clamped on its own. Velocities 100 and 120 with the slider at 110
            // give a delta of 10 and become 110 and 127, so the spacing shrinks at the limits.
            const int v = juce::jlimit (0, 127, e->velocity + delta);
            if (e->elementType == KSRiffElementBase::strumBlock)
            {
                // The lane holds plain base pointers, so the element type picks the cast and the
                // edit gets shared owners. Each value is pushed together with its element: the
                // same index in both lists belongs together.
                blocks.push_back (static_cast<KSRiffStrumBlock*> (e)->sharedFromThis());
                blockValues.push_back (v);
            }
            else
            {
                notes.push_back (static_cast<KSRiffNote*> (e)->sharedFromThis());
                noteValues.push_back (v);
            }
        }
        edit->beginTransaction (name, false);
        edit->setElementsVelocities (notes, blocks, std::move (noteValues), std::move (blockValues));
        repaintNoteMapAfterVelocityEdit();
    }
    else
    {
        const auto* list = laneSelection (currentLaneNumber);
        if (list == nullptr || list->empty() || list->front()->value == (float) value)
            return;
        edit->beginTransaction (name, false);
        // The edit takes a difference, not a value: a first point at 50 and a slider at 64 shift
        // every selected point by 14.
        edit->shiftCCPointsValue (currentLaneNumber, *list, (float) value - list->front()->value);
    }
    edit->updateModifiedState();
    repaintControllerMap();
}

void RiffViewer::changeNoteVelocity (int value)
{
    riffer->getEditManager()->beginTransaction ("Change Note Velocity", false);
    getCurrentNoteMap().changeSelectedStrumBlocks (NoteProperty::velocity, value, false);
    // The note map and the velocity lane both show these velocities, so both are repainted after
    // the change.
    repaintNoteMapAfterVelocityEdit();
    repaintVelocityLane();
}

// Uses the same name that changeLaneValue builds, but passes true where that passes false.
void RiffViewer::beginLaneValueTransaction()
{
    riffer->getEditManager()->beginTransaction ("Change " + getControllerLaneTitle (currentLaneNumber) + " CC Value", true);
}

void RiffViewer::beginVelocityTransaction()
{
    riffer->getEditManager()->beginTransaction (selection->velocityTransactionName(), true);
}

void RiffViewer::zoomToRange (float start, float end, bool keepStart)
{
    getCurrentNoteMap().zoomToRange (start, end, keepStart);
    // Follows the zoom because the marker's x position depends on the scale and scroll that the
    // map has just set.
    updateInsertionMarker();
}
