#pragma once

#include "riffer/ChordBlock.h"
#include "riffer/KSRiffStrumBlock.h"
#include "riffer/MidiController.h"
#include "riffer/RiffNoteTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The chosen edit tool, the modifier keys and the hover state, and from them
// the effective edit mode and its mouse cursor. Tool ids 0..9 ("__RiffSel"
// .. "__RiffStrum"); mode 10 is a strum block's string-range drag, reached
// only by hovering a string handle. Message thread only.
class EditToolManager
{
public:
    enum Mode { select = 0, move = 1, mute = 2, draw = 3, erase = 4, copyMove = 5, lengthDrag = 6, split = 7, glue = 8,
                strum = 9, modifyStrum = 10 };

    virtual ~EditToolManager() = default;
    virtual void updateMode() = 0;

    void setTool (int newTool) { tool = newTool; updateMode(); }
    int getTool() const noexcept { return tool; }
    int getMode() const noexcept { return mode; }
    void setModifiers (juce::ModifierKeys mods);

    // The cursor of a mode: standard ones for 0, 6 and 10, the table's
    // images at 2 / scale for the others, the default above 10.
    static juce::MouseCursor getCursor (int mode, float scale);
    struct CursorEntry
    {
        juce::Image image;
        juce::Point<int> hotspot;
    };
    // The process-wide table, built on first use; entries without an image use standard cursors.
    static const std::array<CursorEntry, 11>& cursorTable();

    bool ctrlDown = false, commandDown = false, altDown = false, shiftDown = false, addToSelection = false;
    std::function<void()> onLeaveSelectMode, onModeChanged;

protected:
    // Stores a new mode and fires the callbacks; nothing for the same mode.
    void applyMode (int newMode);

    int mode = select;
    int tool = select;
};

// The note maps' manager, shared by both maps and the chord lane, which
// also holds the hover state the maps' hover tracking writes.
class NoteEditToolManager : public EditToolManager
{
public:
    NoteEditToolManager (std::function<void()> leaveSelectMode = {}, std::function<void()> modeChanged = {});

    void updateMode() override;
    void clearHover() noexcept;

    bool awayFromNoteEdge = true;
    RiffNotePtr hoverNote;
    RiffNotePtr edgeCandidate;
    bool nearBeginEdge = true;
    std::shared_ptr<ChordBlock> hoverChordBlock;
    std::shared_ptr<KSRiffStrumBlock> hoverStrum;
    std::shared_ptr<KSRiffStrumBlock> strumCandidate;
    bool awayFromStrumEdge = true, awayFromStrumHandle = true, firstStrumHandle = true;
};

// The controller lane's manager.
class CCEditToolManager : public EditToolManager
{
public:
    CCEditToolManager (std::function<void()> leaveSelectMode = {}, std::function<void()> modeChanged = {});
    void updateMode() override;

    std::shared_ptr<ControlPoint> hoverPoint;
};
