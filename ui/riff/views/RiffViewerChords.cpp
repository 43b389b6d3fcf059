// The riff viewer's chord selector and the chord edits that move notes.

#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffer.h"
#include "ui/riff/views/RiffViewer.h"

// Sorts presses by where they began. A left press on the chord lane or one of its children drives
// the selector, while a right press there is treated like a press elsewhere and at most calls
// refreshMidiPanel.
void RiffViewer::mouseDown (const juce::MouseEvent& e)
{
    const bool visibleSelector = chordSelector && chordSelector->isVisible();
    auto* lane = chordLane.get();
    const bool inLane = e.originalComponent == lane || (lane != nullptr && lane->isParentOf (e.originalComponent));
    if (inLane && ! e.mods.isRightButtonDown())
    {
        const auto block = lane->pressedBlock;
        if (e.getNumberOfClicks() == 2)
        {
            // The request is taken first, so a double click on an empty spot uses it up as well
            // and opens nothing.
            if (lane->takeSelectorRequest() && block != nullptr)
            {
                if (visibleSelector)
                    chordSelector->setChordBlock (block);
                else
                    showChordSelector (block);
            }
        }
        else if (visibleSelector)
        {
            // A single click never opens the selector. With it already open, another block is
            // loaded into it, the block it holds changes nothing, and an empty spot calls
            // refreshMidiPanel.
            if (block != nullptr && block != chordSelector->getChordBlock())
                chordSelector->setChordBlock (block);
            else if (block == nullptr)
                refreshMidiPanel();
        }
        return;
    }
    if (visibleSelector)
        refreshMidiPanel();
}

void RiffViewer::showChordSelector (const ChordBlockPtr& block)
{
    // A selector is built anew for each opening, so the old one has to be destroyed before its
    // in-place storage is used again. Both callbacks capture this viewer, which owns the selector.
    chordSelector.reset();
    chordSelector.construct (
        riffer, block, [this] (std::shared_ptr<ChordBlock> b) { applySelectedChord (std::move (b)); },
        [this] (std::shared_ptr<ChordBlock> b) { transposeToSelectedChord (std::move (b)); });
    addAndMakeVisible (*chordSelector);
    chordSelector->toFront (false);
    placeChordSelector (block);
    if (chordSelector->isShowing())
        chordSelector->grabKeyboardFocus();
}

void RiffViewer::placeChordSelector (const ChordBlockPtr& block)
{
    if (! chordSelector || ! chordSelector->isVisible() || block == nullptr)
        return;
    const auto& viewport = *viewports.get (chordViewportIndex);
    const int X = viewport.getX(), Y = viewport.getY(), Wc = viewport.getWidth();
    const int w = chordSelector->getWidth(), h = chordSelector->getHeight();
    // With X = 100, the lane at 0, a block 900 px in and w = 300, x starts at 1030. If the
    // viewport ends at 1100 the selector would overrun it, so x becomes 1030 - 20 - 300 = 710.
    int x = X + chordLane->getX() + (int) ((float) block->begin * pxPerTick) + 10 + 20;
    if (x + w > X + Wc)
        x = x - 20 - w; // beside the block's left edge instead
    // The flip to the left can pass the viewport's left edge, so x is clamped last.
    x = std::max (x, X);
    // Centres the selector 10 px below the viewport's top. Y = 60 and h = 200 give -30, which is
    // raised to 0.
    const int y = std::max (0, Y - h / 2 + 10);
    chordSelector->setTopLeftPosition (x, y);
}

//==============================================================================
void RiffViewer::applySelectedChord (std::shared_ptr<ChordBlock> block)
{
    if (block == nullptr || ! chordSelector || ! chordSelector->hasChanged())
        return;
    auto& edit = *riffer->getEditManager();
    edit.beginTransaction ("Change Chord", true);
    edit.updateChordBlock (block, chordSelector->getChordType(), chordSelector->getExtension(), chordSelector->getAlteration(),
                           chordSelector->getChord());
    refreshMidiPanel();
    chordLane->repaint();
    getCurrentMap().repaint();
}

void RiffViewer::transposeToSelectedChord (std::shared_ptr<ChordBlock> block)
{
    if (block == nullptr || ! chordSelector)
        return;
    auto& edit = *riffer->getEditManager();
    auto& riff = riffer->riff;
    const auto& s = *chordSelector;
    if (s.hasChanged())
    {
        edit.beginTransaction ("Transpose Chord", true);
        ChordTransposer::NoteList notes;
        // The notes are gathered and moved while the block still has its old chord; the block
        // itself is updated last.
        transposer->collectNotesInChordBlock (notes, *block);
        transposer->transposeChordNotes (notes, s.getBlockRoot(), s.getRoot(), s.getLoadedComposedType(), s.getComposedType(),
                                         s.getBlockBass(), s.getBass());
        edit.updateChordBlock (block, s.getChordType(), s.getExtension(), s.getAlteration(), s.getChord());
        chordLane->repaint();
    }
    // An end before the begin would make a reversed range, so it is raised to the begin.
    const RiffTickRange range { block->begin, std::max (block->begin, block->end) };
    const auto strums = riff.getStrumBlocksInRange (range);
    if (! strums.empty())
    {
        // Strum blocks take the chord from the block itself, so this comes after the block's
        // update. Their notes are then rebuilt on every string over the block's range.
        edit.setStrumBlocksChord (strums, block->chord);
        for (int string = 0; string < RiffLimits::numStrings; ++string)
            riff.rebuildStringNotes (string, range);
    }
    getCurrentMap().repaint();
    refreshMidiPanel();
}

void RiffViewer::transposeToKey (int oldKey, int newKey)
{
    transposer->transposeToKey (oldKey, newKey);
    chordLane->repaint();
    getCurrentMap().repaint();
    refreshMidiPanel();
}
