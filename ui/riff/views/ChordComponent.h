#pragma once

#include "ui/kit/KSViewport.h"
#include "ui/riff/views/NoteEditToolManager.h"
#include "ui/riff/views/RiffViewCommon.h"

#include <functional>
#include <memory>
#include <vector>

class ChordSelector;

// The chord lane: the riff's chord blocks as named boxes along the time
// axis, 20 px high, with adding, selecting, moving, copying, resizing,
// splitting, gluing, deleting and applying one block's chord to others.
// Every change is a named transaction on the edit manager. A move drag
// keeps its offset here and touches the riff only at the drop, so an
// abandoned drag (editor closed, undo, riff changed) leaves the blocks as
// they were. Message thread only.
class ChordComponent : public KSViewPortContentComponent, public RiffHorizontalComponent, public DragToSelectFeature
{
public:
    static constexpr int laneHeight = 20;
    static constexpr int edgeTolerance = 8;

    ChordComponent (KSRiffer* riffer, float* pxPerTick, float* zoom, float* minZoom, NoteEditToolManager* toolManager,
                    SortedSelectedElements* selection);
    ~ChordComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;

    void selectInLasso() override;
    void muteInLasso() override {}

    bool takeSelectorRequest();
    void deleteSelectedBlocks();
    void repaintNoteMap();
    void addBlockAt (int tick);
    void splitHoveredBlock (int tick);
    void glueHoveredBlock();
    void applyChordToSelected();
    void closeSelectorFor (const ChordBlockPtr& block);
    // The context menu's answer: 1 selects equal chords, 2 applies the menu
    // block's chord to the selection, anything else (dismissed) nothing.
    void handleMenuResult (int result);
    // Drops a move drag in progress without touching the riff.
    void cancelDrag();
    bool isMoveDragging() const noexcept { return ! dragStartRanges.empty(); }

    // Where the selected blocks land when moved by delta (a block they land
    // in is cut there, the moved block ends where the next one begins), and
    // the moves that put them there; both inside the caller's transaction.
    struct MoveTarget
    {
        ChordBlockPtr block;
        int begin = 0, end = 0;
    };
    std::vector<MoveTarget> computeMoveTargets (int delta);
    void clearRangeForBlock (MoveTarget& target);
    void commitMove (const std::vector<MoveTarget>& targets);
    // The chord blocks' part of a note map's group move: the selected
    // blocks (or copies of them) follow the group's tick shift.
    void followGroupMove (int shift, bool copy);

    // The label of a block: "C", "Cm", "C/E"; empty for a chord outside the tables.
    static juce::String blockLabel (const ChordBlock& block);
    // Where a block is drawn while a move is dragged (its document range otherwise).
    RiffTickRange displayedRange (const ChordBlock& block) const;

    ChordBlockPtr pressedBlock, menuBlock, leftNeighbour, rightNeighbour;
    bool copyMove = false, beginEdgeHovered = false, endEdgeHovered = false, selectorRequest = false;
    juce::Point<int> mouseDownPosition;
    float cursorScale = 1.0f;
    int dragStartEdgeTick = 0;
    juce::PopupMenu contextMenu;

    // Set by the viewer: the open selector (or none), the note map's repaint,
    // the MIDI tab's refresh, and the player's running flag and tick.
    std::function<ChordSelector*()> getSelector;
    std::function<void()> onRepaintNoteMap, onRefreshMidiPanel;
    const bool* isPlaying = nullptr;
    const int* playTick = nullptr;
    // Menus opened (they answer asynchronously through handleMenuResult).
    int menusShown = 0;

private:
    void updateHover (juce::Point<int> position, bool refreshCursor);
    void handleBlockPress (const juce::MouseEvent& e);
    void paintBlock (juce::Graphics& g, const ChordBlock& block, RiffTickRange range, bool selected);
    void drawLabel (juce::Graphics& g, const KSChord& chord, juce::Rectangle<float> area);
    juce::Rectangle<float> blockBox (RiffTickRange range) const noexcept;
    int gridStep() const noexcept;
    int tickAtX (int x) const noexcept;
    int clampMoveStart (int start, int length, float delta) const noexcept;
    bool moveStep (float delta);
    void commitDrop();
    void dragEdge (const juce::MouseEvent& e);
    bool dragStillValid() const;
    KSRiffEditManager& edit();
    KSRiff& riff();

    juce::Font labelFont;
    NoteEditToolManager* toolManager;
    SortedSelectedElements* selection;
    // The dragged blocks (the selection when the drag started) and their
    // start ranges; the common offset in ticks; empty outside a move.
    ChordBlockList draggedBlocks;
    std::vector<std::pair<int, int>> dragStartRanges;
    int dragDelta = 0;

    // One paint's blocks in drawing order, and the label layouts of the
    // visible blocks in that order, kept from paint to paint.
    struct BlockToPaint
    {
        const ChordBlock* block;
        RiffTickRange range;
        bool selected;
    };
    std::vector<BlockToPaint> toPaint;
    struct LabelLayout
    {
        bool valid = false;
        int root = 0, type = 0, bass = 0;
        juce::Rectangle<float> area;
        juce::String text;
        juce::GlyphArrangement glyphs;
    };
    std::vector<LabelLayout> labels;
    size_t labelsUsed = 0;
};
