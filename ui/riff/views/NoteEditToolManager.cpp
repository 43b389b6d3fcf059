/*
 * Works out the effective edit mode from the chosen tool, the modifier keys and the hover state,
 * and supplies the cursor for a mode. setTool() and setModifiers() store their values and call the
 * virtual updateMode(), where each manager picks a mode and passes it to applyMode(), which stores
 * it and fires the callbacks. The hover fields are plain public members, so updateMode() has to be
 * called after they change.
 */
#include "ui/riff/views/NoteEditToolManager.h"

#include "ui/kit/KSImageControl.h"

#include "KSKitPictures.h"

// The key flags are stored before updateMode() runs because it reads them; ctrlDown and
// commandDown both follow the Ctrl key.
void EditToolManager::setModifiers (juce::ModifierKeys mods)
{
    altDown = mods.isAltDown();
    shiftDown = mods.isShiftDown();
    ctrlDown = commandDown = mods.isCtrlDown();
    addToSelection = mods.isCtrlDown() || mods.isShiftDown();
    updateMode();
}

void EditToolManager::applyMode (int newMode)
{
    if (newMode == mode)
        return;
    // Fires while mode still holds the old value, whereas onModeChanged sees the new one. A switch
    // between select and copyMove counts as leaving too.
    if ((mode == select || mode == copyMove) && onLeaveSelectMode)
        onLeaveSelectMode();
    mode = newMode;
    if (onModeChanged)
        onModeChanged();
}

const std::array<EditToolManager::CursorEntry, 11>& EditToolManager::cursorTable()
{
    static const std::array<CursorEntry, 11> table = [] {
        std::array<CursorEntry, 11> t;
        const auto image = [] (const char* data, int size) { return KSImageCache::getFromMemory (data, size); };
        // Indices are mode numbers; 0, 6 and 10 stay without an image because getCursor() answers
        // those modes before it looks here.
        t[1] = { image (KSKitPictures::riff_cursor_move_png, KSKitPictures::riff_cursor_move_pngSize), { 13, 13 } };
        t[2] = { image (KSKitPictures::riff_cursor_mute_png, KSKitPictures::riff_cursor_mute_pngSize), { 13, 13 } };
        t[3] = { image (KSKitPictures::riff_cursor_draw_png, KSKitPictures::riff_cursor_draw_pngSize), { 7, 20 } };
        t[4] = { image (KSKitPictures::riff_cursor_erase_png, KSKitPictures::riff_cursor_erase_pngSize), { 9, 17 } };
        t[5] = { image (KSKitPictures::riff_cursor_copymove_png, KSKitPictures::riff_cursor_copymove_pngSize), { 7, 6 } };
        t[7] = { image (KSKitPictures::riff_cursor_split_png, KSKitPictures::riff_cursor_split_pngSize), { 5, 6 } };
        t[8] = { image (KSKitPictures::riff_cursor_glue_png, KSKitPictures::riff_cursor_glue_pngSize), { 7, 16 } };
        t[9] = { image (KSKitPictures::riff_cursor_strum_png, KSKitPictures::riff_cursor_strum_pngSize), { 13, 23 } };
        return t;
    }();
    return table;
}

juce::MouseCursor EditToolManager::getCursor (int m, float scale)
{
    switch (m)
    {
        case select: return juce::MouseCursor::NormalCursor;
        case lengthDrag: return juce::MouseCursor::LeftRightResizeCursor;
        case modifyStrum: return juce::MouseCursor::UpDownResizeCursor;
        default: break;
    }
    // Guards the table index below; the standard modes have already returned.
    if (m < 0 || m > modifyStrum)
        return {};
    const auto& entry = cursorTable()[(size_t) m];
    if (! entry.image.isValid())
        return {};
    // At scale 1 two image pixels make one cursor pixel, so a 40 px image shows 20 wide; at scale
    // 2 it shows 40. The floor of 0.01 keeps a zero scale from dividing by zero.
    const auto make = [&entry] (float s) {
        return juce::MouseCursor (juce::ScaledImage (entry.image, 2.0 / (double) juce::jmax (0.01f, s)), entry.hotspot);
    };
    if (scale != 1.0f)
        return make (scale);
    // The maps ask at scale 1 on every move: those cursors are made once.
    static std::array<juce::MouseCursor, 11> atUnitScale;
    static std::array<bool, 11> made {};
    if (! made[(size_t) m])
    {
        atUnitScale[(size_t) m] = make (1.0f);
        made[(size_t) m] = true;
    }
    return atUnitScale[(size_t) m];
}

//==============================================================================
NoteEditToolManager::NoteEditToolManager (std::function<void()> leaveSelectMode, std::function<void()> modeChanged)
{
    onLeaveSelectMode = std::move (leaveSelectMode);
    onModeChanged = std::move (modeChanged);
}

// Leaves hoverChordBlock, the edge flags and the mode as they are; the mode follows at the next
// updateMode().
void NoteEditToolManager::clearHover() noexcept
{
    hoverNote.reset();
    hoverStrum.reset();
    edgeCandidate.reset();
    strumCandidate.reset();
}

// A tool other than select wins over the modifier keys. With the select tool Alt is looked at
// first, then Shift, then the note under the mouse, then the strum.
void NoteEditToolManager::updateMode()
{
    int m = select;
    if (tool != select)
    {
        if (tool == move)
        {
            // Written back to the tool, so getTool() reports select afterwards.
            tool = select; // the move tool is the select tool
            m = select;
        }
        else if (tool == draw && hoverNote != nullptr)
            m = lengthDrag;
        else
            m = tool;
    }
    else if (altDown)
    {
        // Ctrl is tested before Shift, so Ctrl+Alt+Shift splits.
        if (ctrlDown)
            m = split;
        else if (shiftDown)
            m = select;
        else if (hoverNote != nullptr || hoverChordBlock != nullptr || hoverStrum != nullptr)
            m = copyMove;
        else
            m = draw;
    }
    else if (shiftDown && ! ctrlDown)
    {
        // Shift alone keeps selecting even over an edge; with Ctrl held as well the hover tests
        // below still apply.
        m = select;
    }
    else if (hoverNote != nullptr && ! awayFromNoteEdge)
    {
        m = lengthDrag;
    }
    else if (hoverStrum != nullptr)
    {
        // Muted strums offer no string handles, only their edges.
        if (hoverStrum->strumType == KSRiffStrumBlock::mute2 || hoverStrum->strumType == KSRiffStrumBlock::mute1)
            m = awayFromStrumEdge ? select : lengthDrag;
        else if (! awayFromStrumHandle && hoverStrum->chord.numPlayedStrings() > 2)
            m = modifyStrum; // a chord of two strings has no handles
        else
            m = awayFromStrumEdge ? select : lengthDrag;
    }
    applyMode (m);
}

//==============================================================================
CCEditToolManager::CCEditToolManager (std::function<void()> leaveSelectMode, std::function<void()> modeChanged)
{
    onLeaveSelectMode = std::move (leaveSelectMode);
    onModeChanged = std::move (modeChanged);
}

// Alt matters only with the select tool: it copies over a point and draws elsewhere. Other tools
// pass through unchanged.
void CCEditToolManager::updateMode()
{
    if (tool == select && altDown)
        applyMode (hoverPoint != nullptr ? copyMove : draw);
    else
        applyMode (tool);
}
