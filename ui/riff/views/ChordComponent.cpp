/*
 * Draws the riff's chord blocks as a lane and turns presses and drags on it into undoable edits. A
 * pointer move or press first settles which block is hovered and whether it is near an edge. The
 * press then leaves a pressed block or none, and mouseDrag reads that to resize, move or draw a
 * lasso. An edge drag edits the riff as it goes, while a move lives in dragStartRanges and
 * dragDelta, where paint picks it up, until mouseUp writes it to the riff.
 */
#include "ui/riff/views/ChordComponent.h"
#include "base/KSTranslations.h"

#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/riff/views/ChordSelector.h"

#include <algorithm>
#include <cmath>

// The scale and zoom arrive as pointers and the scale is read afresh at each use, so a zoom change
// needs no call to a setter here. The lane does not own what they point to, and it has to stay
// alive as long as the lane does.
ChordComponent::ChordComponent (KSRiffer* r, float* ppt, float* z, float* mz, NoteEditToolManager* tools,
                                SortedSelectedElements* sel)
    : labelFont (KSFont ("DINPro", "Regular", 16.0f).toFont()), toolManager (tools), selection (sel)
{
    riffer = r;
    pxPerTick = ppt;
    zoom = z;
    minZoom = mz;
    // Being opaque obliges paint to cover each pixel of the area it is asked for, which is why it
    // fills the gaps between blocks with black.
    setOpaque (true);
    setComponentID ("chordLane");
    setSize (100, laneHeight);
    contextMenu.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    // The ids 1 and 2 are the results that handleMenuResult tests for.
    contextMenu.addItem (1, KSTranslations::translate ("__RiffSelChords"));
    contextMenu.addItem (2, KSTranslations::translate ("__RiffApplyChordsToAllSelected"));
}

ChordComponent::~ChordComponent()
{
    // A drag in progress lives here only: nothing to put back in the riff.
    cancelDrag();
    // The manager is shared, so a hover left in it would go on referring to a block after the lane
    // is gone.
    if (toolManager != nullptr)
        toolManager->hoverChordBlock.reset();
}

KSRiffEditManager& ChordComponent::edit() { return *riffer->getEditManager(); }
KSRiff& ChordComponent::riff() { return riffer->getRiff(); }

// The step is used as a divisor in the snapping code, so it never falls below 1.
int ChordComponent::gridStep() const noexcept { return std::max (1, riffer->getGridTicks()); }

// Tick 0 sits at x = 10. At 0.25 px per tick, x = 60 gives (60 - 10) / 0.25 = 200, and x = 5 gives
// -20, so callers can receive negative ticks. The cast drops the fraction towards zero.
int ChordComponent::tickAtX (int x) const noexcept
{
    return (int) (((float) x - 10.0f) / *pxPerTick);
}

juce::String ChordComponent::blockLabel (const ChordBlock& block)
{
    return ChordComposition::chordName (block.chord);
}

// The riff keeps the old positions until the drop, so a block being moved gets its range from the
// drag. In a copy the sources stay where they are and report their own range.
RiffTickRange ChordComponent::displayedRange (const ChordBlock& block) const
{
    if (! dragStartRanges.empty() && ! copyMove)
        for (size_t i = 0; i < draggedBlocks.size(); ++i)
            if (draggedBlocks[i].get() == &block)
                return { dragStartRanges[i].first + dragDelta, dragStartRanges[i].second + dragDelta };
    return { block.begin, block.end };
}

//==============================================================================
void ChordComponent::paint (juce::Graphics& g)
{
    // Only the part seen through the viewport is painted, widened to multiples of 10 px. With the
    // lane scrolled to x0 = -237 in a viewport 800 wide, left is 230 and right is 10 * (1037 / 10
    // + 1) = 1040, if the lane is that long.
    const int x0 = getX();
    const int W = getViewport() != nullptr ? getViewport()->getWidth() : getWidth();
    int left = 10 * (-x0 / 10);
    if (left <= 0)
        left = 0;
    const int right = std::min (getWidth(), 10 * ((W - x0) / 10 + 1));

    const int tL = tickAtX (left);
    const int tR = std::max (tL, tickAtX (right));
    const bool moving = ! dragStartRanges.empty();
    toPaint.clear();
    for (const auto& b : riff().chordBlocks)
    {
        // Stopping here relies on the list being ordered by begin: a later block can then not
        // reach back into the visible range.
        if (b->begin >= tR)
            break;
        if (moving && ! copyMove && std::find (draggedBlocks.begin(), draggedBlocks.end(), b) != draggedBlocks.end())
            continue; // drawn where the drag has it, below
        if (b->end > tL)
            toPaint.push_back ({ b.get(), { b->begin, b->end }, b->selected });
    }
    if (moving)
        for (size_t i = 0; i < draggedBlocks.size(); ++i)
        {
            // Dragged blocks are added last so that they lie on top of the ones they pass over. In
            // a copy the loop above has kept the sources too, so both are seen.
            const RiffTickRange r { dragStartRanges[i].first + dragDelta, dragStartRanges[i].second + dragDelta };
            if (r.begin < tR && r.end > tL)
                toPaint.push_back ({ draggedBlocks[i].get(), r, true });
        }

    // The lane is black where no block's inside covers it: an inside is
    // opaque and covers its inner pixels whole, so what lay under them
    // never shows, and filling them twice was most of the fill work.
    juce::RectangleList<int> black ({ left, 0, right - left, getHeight() });
    for (const auto& p : toPaint)
    {
        const auto box = blockBox (p.range);
        // With a 1-px outline on each side, a box this narrow has no inside to leave out of the
        // black.
        if (box.getWidth() <= 2.0f)
            continue;
        // One pixel inside the inner rectangle on each side, whatever its rounding.
        const int from = (int) std::ceil (box.getX() + 1.0f) + 1;
        const int to = (int) std::floor (box.getRight() - 1.0f) - 1;
        if (to > from)
            black.subtract (juce::Rectangle<int> (from, 2, to - from, 16));
    }
    g.setColour (juce::Colours::black);
    g.fillRectList (black);

    // Restarting the count pairs the first label drawn with the first kept layout, the second with
    // the second and so on, so layouts are reused while the same blocks stay in view.
    labelsUsed = 0;
    for (const auto& p : toPaint)
        paintBlock (g, *p.block, p.range, p.selected);
    paintLasso (g);
}

// The box is drawn 1 px in from the block's true edges, which leaves 2 px between neighbours. At
// 0.25 px per tick a block from 0 to 480 spans x = 11 to 129, and one that starts at 480 begins at
// x = 131.
juce::Rectangle<float> ChordComponent::blockBox (RiffTickRange range) const noexcept
{
    const float ppt = *pxPerTick;
    return { (float) range.begin * ppt + 11.0f, 1.0f, (float) (range.end - range.begin) * ppt - 2.0f, 18.0f };
}

void ChordComponent::paintBlock (juce::Graphics& g, const ChordBlock& block, RiffTickRange range, bool selected)
{
    const auto box = blockBox (range);
    const float x = box.getX();
    const float w = box.getWidth();
    // Both playback pointers are optional. The end tick is excluded, so at a border shared by two
    // blocks only the later one lights up.
    const bool playing = isPlaying != nullptr && *isPlaying && playTick != nullptr && range.begin <= *playTick
                         && *playTick < range.end;
    const bool active = (toolManager != nullptr && toolManager->hoverChordBlock.get() == &block) || playing;

    // The inside as a plain rectangle and the 1-px outline as a ring: the
    // same pixels as a rounded fill under a stroke on the half-pixel
    // rectangle, at a fraction of the edge-table work.
    const auto fill = juce::Colour (selected || active ? 0xff4b4b4b : 0xff323232);
    // Selection wins over hover and playback in the outline, while the fill is the same for all
    // three.
    const auto outline = juce::Colour (selected ? 0xffecb000 : (active ? 0xffb4b4b4 : 0xff787878));
    if (w <= 0.0f)
        return;
    juce::Path ring;
    ring.addRoundedRectangle (x, 1.0f, w, 18.0f, 3.0f);
    if (w > 2.0f)
    {
        g.setColour (fill);
        g.fillRect (juce::Rectangle<float> (x + 1.0f, 2.0f, w - 2.0f, 16.0f));
        ring.addRoundedRectangle (x + 1.0f, 2.0f, w - 2.0f, 16.0f, 2.0f);
        // Even-odd filling leaves the inner rectangle out, so the path paints as a ring. With the
        // default winding rule the outline colour would cover the fill just drawn. A block of 2 px
        // or less gets no inner rectangle and is painted solid.
        ring.setUsingNonZeroWinding (false);
    }
    g.setColour (outline);
    g.fillPath (ring);

    const float inset = std::min (w, 2.0f);
    if (w - inset <= 0.0f)
        return;
    g.setColour (juce::Colours::white);
    g.setFont (labelFont);
    drawLabel (g, block.chord, juce::Rectangle<float> (x + inset, 1.0f, w - inset, 18.0f));
}

void ChordComponent::drawLabel (juce::Graphics& g, const KSChord& chord, juce::Rectangle<float> area)
{
    // Graphics::drawText (left-centred, with an ellipsis) with the layout
    // kept for each visible block while its name and box stay: the shared
    // layout cache compares fonts by name on every look-up, which cost a
    // sixth of the lane's paint.
    if (labelsUsed == labels.size())
        labels.emplace_back();
    auto& label = labels[labelsUsed++];
    // The kept layout depends on the chord's root, type and bass and on the box. The box is in
    // lane coordinates, so scrolling alone does not change it, but a new zoom or a drag does and
    // forces a fresh layout.
    if (! label.valid || label.root != chord.root || label.type != chord.type || label.bass != chord.bass
        || label.area != area)
    {
        label.valid = true;
        label.root = chord.root;
        label.type = chord.type;
        label.bass = chord.bass;
        label.area = area;
        label.text = ChordComposition::chordName (chord);
        label.glyphs.clear();
        // The line is laid out at the origin, cut to the box's width, and only then shifted into
        // place by justifyGlyphs.
        label.glyphs.addCurtailedLineOfText (labelFont, label.text, 0.0f, 0.0f, area.getWidth(), true);
        label.glyphs.justifyGlyphs (0, label.glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(),
                                    area.getHeight(), juce::Justification::centredLeft);
    }
    // This test comes after the layout is stored, so a label outside the clip is still ready for
    // the next paint.
    if (label.text.isEmpty() || ! g.getInternalContext().clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    label.glyphs.draw (g);
}

//==============================================================================
void ChordComponent::updateHover (juce::Point<int> position, bool refreshCursor)
{
    // The shared manager may still hold what the pointer passed over in a
    // note map on its way here (a note's edge gives the length-drag mode,
    // which adds no block): the lane's own hover decides the mode.
    if (toolManager->hoverNote != nullptr || toolManager->hoverStrum != nullptr)
    {
        toolManager->clearHover();
        toolManager->updateMode();
    }
    const int tick = tickAtX (position.x);
    ChordBlockPtr hovered;
    // Ranges are half-open: on the tick where one block ends and the next begins, the later block
    // is the hovered one.
    for (const auto& b : riff().chordBlocks)
        if (b->begin <= tick && tick < b->end)
        {
            hovered = b;
            break;
        }
    const bool changed = toolManager->hoverChordBlock != hovered;
    toolManager->hoverChordBlock = hovered;

    const int mode = toolManager->getMode();
    const bool edgeBefore = beginEdgeHovered || endEdgeHovered;
    beginEdgeHovered = endEdgeHovered = false;
    if (hovered != nullptr && (mode == EditToolManager::select || mode == EditToolManager::draw))
    {
        // Distances are measured in pixels from the true edge positions, so the grab zone keeps
        // its size on screen when the zoom changes, except where the narrow-block limit below
        // applies.
        const float ppt = *pxPerTick;
        const float dB = std::abs ((float) position.x - ((float) hovered->begin * ppt + 10.0f));
        const float dE = std::abs ((float) position.x - ((float) hovered->end * ppt + 10.0f));
        // A narrow block keeps a middle third that selects and moves it.
        const float tolerance = std::min ((float) edgeTolerance, (float) (hovered->end - hovered->begin) * ppt / 3.0f);
        // The limit of a third of the width keeps the two zones apart. A block 12 px wide has a
        // tolerance of at most 4, so a pointer at its centre, 6 px from both ends, is on neither
        // edge.
        if (dE < tolerance && dE < dB)
            endEdgeHovered = true;
        else if (dB < tolerance)
            beginEdgeHovered = true;
        if (refreshCursor && edgeBefore != (beginEdgeHovered || endEdgeHovered))
            juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    }
    // The manager's mode is worked out again only when another block, or none, comes under the
    // pointer, so moving about inside one block causes no repaint.
    if (changed)
    {
        toolManager->updateMode();
        repaint();
    }
}

void ChordComponent::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.getPosition(), true);
}

void ChordComponent::mouseExit (const juce::MouseEvent&)
{
    if (toolManager->hoverChordBlock != nullptr)
    {
        toolManager->hoverChordBlock.reset();
        repaint();
    }
}

// The edge flags matter only in draw mode and in the modes that fall to the default. Erase,
// copy-move, split and glue keep their own cursor even over an edge.
juce::MouseCursor ChordComponent::getMouseCursor()
{
    const bool edge = beginEdgeHovered || endEdgeHovered;
    switch (const int mode = toolManager->getMode())
    {
        case EditToolManager::draw:
            return edge ? juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor) : EditToolManager::getCursor (mode, cursorScale);
        case EditToolManager::erase:
        case EditToolManager::copyMove:
        case EditToolManager::split:
        case EditToolManager::glue:
            return EditToolManager::getCursor (mode, cursorScale);
        default:
            return edge ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor;
    }
}

//==============================================================================
void ChordComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press without a move before it (a click after a scroll) still finds its block.
    updateHover (e.getPosition(), false);
    mouseDownPosition = e.getPosition();
    const float tick = ((float) mouseDownPosition.x - 10.0f) / *pxPerTick;
    // A request left from an earlier press must not open the selector for this one.
    selectorRequest = false;
    cancelDrag();
    const auto hovered = toolManager->hoverChordBlock;
    const int mode = toolManager->getMode();
    const bool edge = beginEdgeHovered || endEdgeHovered;

    // The second press of a double click ends here, so it never reaches the selection or drag
    // set-up. In the middle of a block it asks for the chord selector, and on empty space it adds
    // a block.
    if (e.getNumberOfClicks() == 2)
    {
        if (hovered != nullptr && ! edge)
        {
            pressedBlock = hovered;
            selectorRequest = true;
        }
        else if (hovered == nullptr && (mode == EditToolManager::select || mode == EditToolManager::draw || mode >= EditToolManager::strum))
        {
            addBlockAt ((int) tick);
        }
        return;
    }

    // With addToSelection set, a press on empty space returns from here without clearing, so the
    // selection survives. In draw mode the press goes to addBlockAt even over an existing block.
    if (toolManager->addToSelection || hovered != nullptr)
    {
        if (mode == EditToolManager::draw)
            addBlockAt ((int) tick);
        else if (hovered != nullptr)
            handleBlockPress (e);
        return;
    }

    if (mode == EditToolManager::draw)
    {
        addBlockAt ((int) tick);
    }
    else if (! selection->isEmpty())
    {
        selection->clear();
        selection->sendChangeMessage();
        repaint();
    }
}

// Settles the selection first, then notes what a drag or the menu will need, and only then runs
// the mode's own action, because erase and menu commands work on the selection as this press
// leaves it.
void ChordComponent::handleBlockPress (const juce::MouseEvent& e)
{
    const auto H = toolManager->hoverChordBlock;
    const int mode = toolManager->getMode();
    const bool selectOrDraw = mode == EditToolManager::select || mode == EditToolManager::draw;

    // A shift press selects the whole stretch between the chosen blocks and this one. With 0 to
    // 480 chosen and a press on 1920 to 2400, the blocks that overlap 0 to 2400 are added. The
    // return comes before pressedBlock is set, so this press starts no move.
    if (toolManager->shiftDown && ! H->selected && selectOrDraw)
    {
        const auto& chosen = selection->getChordBlocks();
        if (! chosen.empty())
        {
            int from = std::min (riffer->getLengthInTicks(), H->begin), to = std::max (0, H->end);
            for (const auto& b : chosen)
            {
                from = std::min (from, (int) b->begin);
                to = std::max (to, (int) b->end);
            }
            for (const auto& b : riff().chordBlocks)
                if (! b->selected && b->begin < to && from < b->end)
                    selection->addChordBlock (b);
        }
        selection->addChordBlock (H);
        repaint();
        return;
    }
    // Ctrl toggles a block, but the last chosen one stays, so the toggle cannot empty the chord
    // selection. A plain press on a block that is already selected changes nothing, which lets the
    // whole group be dragged.
    if (! toolManager->shiftDown)
    {
        if (toolManager->ctrlDown)
        {
            if (! H->selected)
                selection->addChordBlock (H);
            else if (selection->getChordBlocks().size() > 1 && mode == EditToolManager::select)
                selection->removeChordBlock (H);
            repaint();
        }
        else if (! H->selected)
        {
            selection->clear();
            selection->addChordBlock (H);
            repaint();
        }
    }

    pressedBlock = H;
    // Kept apart from pressedBlock because the menu answers later, when mouseUp has already
    // cleared the pressed one.
    menuBlock = H;

    if (selectOrDraw)
    {
        if (beginEdgeHovered)
        {
            dragStartEdgeTick = H->begin;
            // The neighbours are looked up once at the press and limit the edge for the whole
            // drag. The search by begin tick can return the block itself, which would then block
            // its own movement.
            leftNeighbour = riff().findChordBlockBefore (H->begin);
            if (leftNeighbour == H)
                leftNeighbour.reset();
        }
        else if (endEdgeHovered)
        {
            dragStartEdgeTick = H->end;
            rightNeighbour = riff().findFirstChordBlockFrom (H->end);
        }
    }

    switch (mode)
    {
        case EditToolManager::erase:
            edit().beginTransaction ("Delete Chord Block", true);
            // Erasing a selected block takes the whole chord selection with it, and an unselected
            // one goes alone. The transaction is open before either path, as deleteSelectedBlocks
            // opens none.
            if (H->selected)
            {
                deleteSelectedBlocks();
            }
            else
            {
                closeSelectorFor (H);
                edit().deleteChordBlock (H);
                toolManager->hoverChordBlock.reset();
                selection->clearChordBlocks();
                repaint();
                repaintNoteMap();
            }
            break;
        case EditToolManager::split:
        {
            // Rounds to the nearest grid line, with an exact half going down. With a step of 120,
            // tick 190 leaves 70 and goes up to 240, while 180 leaves 60 and goes down to 120.
            const int g = gridStep();
            int t = tickAtX (mouseDownPosition.x);
            const int r = t % g;
            t -= r;
            if (r * 2 > g)
                t += g;
            splitHoveredBlock (t);
            break;
        }
        case EditToolManager::glue: glueHoveredBlock(); break;
        default:
            if (e.mods.isRightButtonDown())
            {
                ++menusShown;
                // The answer arrives asynchronously and the lane may be deleted while the menu is
                // open, hence the safe pointer.
                contextMenu.showMenuAsync (juce::PopupMenu::Options().withStandardItemHeight (27).withMousePosition(),
                                           [safe = juce::Component::SafePointer<ChordComponent> (this)] (int result) {
                                               if (safe != nullptr)
                                                   safe->handleMenuResult (result);
                                           });
            }
            break;
    }
}

//==============================================================================
void ChordComponent::addBlockAt (int tick)
{
    // Fills the free part of the measure that holds the tick. With 1920 ticks per measure, tick
    // 2500 lies in 1920 to 3840. If the block before ends at 2400 and the next begins at 3360, the
    // new block spans 2400 to 3360.
    const int M = std::max (1, riffer->getTicksPerMeasure());
    const int m = tick / M;
    const auto P = riff().findChordBlockBefore (tick);
    const int begin = (P != nullptr && P->end > m * M) ? (int) P->end : m * M;
    // The block before may reach past this measure. The end is then raised to begin, and the test
    // for an empty range below gives up without touching the selection or the undo history.
    int end = std::max (begin, (m + 1) * M);
    // The neighbour search starts at begin itself: a block that starts there leaves no room.
    rightNeighbour = riff().findFirstChordBlockFrom (begin);
    if (rightNeighbour != nullptr)
        end = std::min (end, (int) rightNeighbour->begin);
    if (end <= begin)
        return;

    selection->clear();
    const int K = riff().getKey();
    // The second modulo brings a negative key back into 0 to 11: -1 becomes 11. A key of 14 gives
    // root 2 and passes 1 as the first argument below.
    const int root = ((K % 12) + 12) % 12;
    auto block = riffer->makeChordBlock (K >= 12 ? 1 : 0, root, root, { begin, end });
    pressedBlock = block;
    selection->addChordBlock (block);
    edit().beginTransaction ("Add Chord Block", true);
    edit().getUndoManager().perform (new ChordBlockAddOrDeleteAction (*riffer, block, true));
    edit().updateModifiedState();

    // A new block asks for the chord selector as well, so its chord can be chosen straight away.
    selectorRequest = true;
    repaint();
    repaintNoteMap();
    if (onRefreshMidiPanel)
        onRefreshMidiPanel();
}

void ChordComponent::splitHoveredBlock (int t)
{
    const auto H = toolManager->hoverChordBlock;
    const int g = gridStep();
    // Each half must keep at least one grid step. With a step of 120, a block from 0 to 480 can be
    // split from 120 up to 360.
    if (H == nullptr || ! (H->begin <= t && t < H->end) || t - H->begin < g || H->end - t < g)
        return;
    edit().beginTransaction ("Split Chord Block", true);
    // Saved first, because shortening H overwrites the end that the second half needs. H is cut
    // before the clone goes in, so the two never overlap in the riff.
    const int oldEnd = H->end;
    edit().setChordBlockEnd (H, t);
    auto clone = riffer->cloneChordBlock (*H);
    clone->begin = t;
    clone->end = oldEnd;
    clone->selected = false;
    edit().addChordBlock (clone);
    selection->clearChordBlocks();
    selection->addChordBlock (clone);
    toolManager->hoverChordBlock = clone;
    pressedBlock = clone;
    repaint();
    repaintNoteMap();
}

void ChordComponent::glueHoveredBlock()
{
    const auto H = toolManager->hoverChordBlock;
    if (H == nullptr)
        return;
    // The next block need not touch this one: gluing 0 to 480 with 960 to 1440 gives a single
    // block from 0 to 1440 that keeps the first block's chord and covers the gap.
    const auto N = riff().findFirstChordBlockFrom (H->end);
    if (N == nullptr || N == H)
        return;
    edit().beginTransaction ("Glue Chord Blocks", true);
    closeSelectorFor (N);
    if (N->selected)
        selection->removeChordBlock (N);
    // N leaves the riff before H grows over its range. The local pointer keeps it alive, so its
    // end can still be read on the next line.
    edit().deleteChordBlock (N);
    edit().setChordBlockEnd (H, N->end);
    selection->clearChordBlocks();
    selection->addChordBlock (H);
    repaint();
    repaintNoteMap();
}

void ChordComponent::deleteSelectedBlocks()
{
    // A copy, since clearing the selection would otherwise empty the list before the blocks are
    // deleted. Selectors are closed first so that none stays open on a deleted block.
    auto blocks = selection->getChordBlocks();
    for (const auto& b : blocks)
        closeSelectorFor (b);
    selection->clearChordBlocks();
    if (! blocks.empty())
        edit().deleteChordBlocks (std::move (blocks));
    edit().updateModifiedState();
    repaint();
    repaintNoteMap();
}

void ChordComponent::closeSelectorFor (const ChordBlockPtr& block)
{
    // The selector is optional, and it is hidden only when it shows this very block. One that is
    // open for another block is left alone.
    if (! getSelector)
        return;
    if (auto* s = getSelector(); s != nullptr && s->isVisible() && s->getChordBlock() == block)
        s->setVisible (false);
}

void ChordComponent::applyChordToSelected()
{
    if (menuBlock == nullptr)
        return;
    edit().beginTransaction ("Update Chords", true);
    // The chord of the block that was pressed for the menu goes to the other selected blocks, in
    // one transaction so that a single undo takes them all back.
    const auto blocks = selection->getChordBlocks();
    for (const auto& b : blocks)
        if (b != menuBlock)
            edit().updateChordBlock (b, menuBlock->chordType, menuBlock->extension, menuBlock->alteration, menuBlock->chord);
    repaint();
}

void ChordComponent::handleMenuResult (int result)
{
    if (result == 1 && menuBlock != nullptr)
    {
        selection->clear();
        // Blocks count as equal when type, extension, alteration, root and bass all agree,
        // wherever they lie in the riff. A dismissed menu returns 0 and matches neither branch.
        const auto& m = *menuBlock;
        for (const auto& b : riff().chordBlocks)
            if (b->chordType == m.chordType && b->extension == m.extension && b->alteration == m.alteration
                && b->chord.root == m.chord.root && b->chord.bass == m.chord.bass)
                selection->addChordBlock (b);
        selection->sendChangeMessage();
        repaint();
    }
    else if (result == 2)
    {
        applyChordToSelected();
    }
}

bool ChordComponent::takeSelectorRequest()
{
    // Reading the request clears it, so one press opens the selector once. mouseUp clears it too,
    // so it has to be taken before the release is handled.
    const bool r = selectorRequest;
    selectorRequest = false;
    return r;
}

void ChordComponent::repaintNoteMap()
{
    if (onRepaintNoteMap)
        onRepaintNoteMap();
}

//==============================================================================
void ChordComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The slight movement of an ordinary click must not shift a block or start a lasso.
    if (! e.mouseWasDraggedSinceMouseDown())
        return;
    const auto autoScroll = [this, &e] {
        // The viewport expects a position in its own coordinates, so the lane's scroll offset is
        // added to the pointer's.
        if (auto* v = getViewport())
            v->autoScrollHorizontally (getX() + e.x);
    };

    if (pressedBlock != nullptr && (beginEdgeHovered || endEdgeHovered))
    {
        dragEdge (e);
        autoScroll();
        return;
    }
    if (pressedBlock != nullptr)
    {
        const int mode = toolManager->getMode();
        // With other tools a drag on a block moves nothing, but it still scrolls the view.
        const bool moves = mode == EditToolManager::select || toolManager->getTool() == EditToolManager::select
                           || mode == EditToolManager::copyMove;
        if (moves && ! moveStep ((float) (e.x - mouseDownPosition.x) / *pxPerTick))
            return;
        autoScroll();
        return;
    }

    // Taking the smaller corner and absolute sizes gives a proper rectangle whichever way the
    // pointer was dragged.
    const juce::Rectangle<int> r (std::min (mouseDownPosition.x, e.x), std::min (mouseDownPosition.y, e.y),
                                  std::abs (mouseDownPosition.x - e.x), std::abs (mouseDownPosition.y - e.y));
    lassoBounds = r.getIntersection (getLocalBounds());
    lassoActive = true;
    repaint();
    autoScroll();
}

void ChordComponent::dragEdge (const juce::MouseEvent& e)
{
    const auto B = pressedBlock;
    // Measured from the press and not from the last event, so rounding to the grid does not add up
    // over a long drag.
    const float delta = (float) (e.x - mouseDownPosition.x) / *pxPerTick;
    const int g = gridStep();
    if (beginEdgeHovered)
    {
        int t = (int) ((float) dragStartEdgeTick + delta);
        // The begin edge goes down to a grid line: 480 dragged by 130 gives 610, which becomes 600
        // with a step of 120. It is then held between the left neighbour's end, or 0, and one step
        // before the block's own end.
        t -= t % g;
        const int lower = leftNeighbour != nullptr ? (int) leftNeighbour->end : 0;
        const int upper = B->end - g;
        if (lower > upper)
            return; // no room: a block shorter than the grid, or a neighbour too close
        const int v = juce::jlimit (lower, upper, t);
        // Many pointer events fall in the same grid step. Leaving here keeps them from opening
        // transactions and writing edits that change nothing.
        if (v == B->begin)
            return;
        edit().beginTransaction ("Change Chord Block Begin", false);
        edit().setChordBlockBegin (B, v);
    }
    else
    {
        const int t = riffer->snapTickToGrid ((int) ((float) dragStartEdgeTick + delta));
        const int lower = B->begin + g;
        // Without a neighbour the end of the riff is the limit. jlimit needs its bounds in order,
        // so the case without room is turned away first.
        const int upper = rightNeighbour != nullptr ? (int) rightNeighbour->begin : riffer->getLengthInTicks();
        if (lower > upper)
            return;
        const int v = juce::jlimit (lower, upper, t);
        if (v == B->end)
            return;
        edit().beginTransaction ("Change Chord Block End", false);
        edit().setChordBlockEnd (B, v);
    }
    repaint();
    repaintNoteMap();
}

int ChordComponent::clampMoveStart (int start, int length, float delta) const noexcept
{
    const int g = gridStep();
    // Snaps the resulting start, not the distance: a block at 500 moved by 130 gives 630 and lands
    // on 600 with a step of 120. In a riff of 7680 ticks a block 480 long starts at 7200 at the
    // latest.
    int t = (int) ((float) start + delta);
    t -= t % g;
    return t < 0 ? 0 : std::min (t, riffer->getLengthInTicks() - length);
}

bool ChordComponent::moveStep (float delta)
{
    // The first step of a drag takes a snapshot of the selection and its ranges. Whether it is a
    // copy is decided here as well, so pressing or releasing alt later in the drag makes no
    // difference.
    if (dragStartRanges.empty())
    {
        const auto& chosen = selection->getChordBlocks();
        if (chosen.empty())
            return false;
        draggedBlocks = chosen;
        for (const auto& b : draggedBlocks)
            dragStartRanges.push_back ({ b->begin, std::max (b->begin, b->end) });
        dragDelta = 0;
        copyMove = toolManager->altDown || toolManager->getMode() == EditToolManager::copyMove;
    }
    // One distance serves the whole group, so the blocks keep their spacing. Each block corrects
    // it and hands it on: with a step of 120, starts at 0 and 500 and a distance of 250, the first
    // makes it 240 and the second, landing on 720, makes it 220. If a block would stay where the
    // drag already has it, the whole step is dropped.
    for (size_t i = 0; i < dragStartRanges.size(); ++i)
    {
        const auto [start, end] = dragStartRanges[i];
        const int t = clampMoveStart (start, end - start, delta);
        if (t == start + dragDelta)
            return false;
        delta = (float) (t - start);
    }
    dragDelta = (int) delta;
    repaint();
    return true;
}

void ChordComponent::cancelDrag()
{
    const bool had = ! dragStartRanges.empty();
    draggedBlocks.clear();
    // Empty start ranges are what marks that no drag is running, for paint and moveStep as well as
    // mouseUp.
    dragStartRanges.clear();
    dragDelta = 0;
    if (had)
        repaint();
}

bool ChordComponent::dragStillValid() const
{
    // An undo or a reload while dragging may have moved or removed a block.
    const auto& list = riffer->getRiff().chordBlocks;
    for (size_t i = 0; i < draggedBlocks.size(); ++i)
    {
        const auto& b = draggedBlocks[i];
        // The blocks must still have the ranges noted at the start, since the drop distance is
        // relative to them. Ends are compared in the same normalised form in which moveStep stored
        // them.
        if (b->begin != dragStartRanges[i].first || std::max (b->begin, b->end) != dragStartRanges[i].second
            || std::find (list.begin(), list.end(), b) == list.end())
            return false;
    }
    return true;
}

void ChordComponent::mouseUp (const juce::MouseEvent&)
{
    pressedBlock.reset();
    selectorRequest = false;
    // Has to run while the lasso's bounds are still set, as the next two lines discard them.
    selectInLasso();
    lassoBounds = {};
    lassoActive = false;
    if (! dragStartRanges.empty())
    {
        // A drag that returned to its starting place leaves no entry in the undo history.
        if (dragDelta != 0 && dragStillValid())
            commitDrop();
        repaint();
        repaintNoteMap();
    }
    // Comes last because commitDrop still reads the dragged blocks.
    cancelDrag();
}

void ChordComponent::commitDrop()
{
    // A copy is made as a move of clones: they enter the riff in their sources' places, replace
    // the sources in the selection, and are then moved like any other selected blocks. All of it
    // falls in one transaction.
    const int delta = dragDelta;
    if (copyMove)
    {
        edit().beginTransaction ("Copy Move Chord Blocks", true);
        ChordBlockList clones;
        for (const auto& b : draggedBlocks)
        {
            auto c = riffer->cloneChordBlock (*b);
            c->begin = b->begin;
            c->end = b->end;
            clones.push_back (c);
        }
        selection->clearChordBlocks();
        for (const auto& c : clones)
        {
            selection->addChordBlock (c);
            edit().addChordBlock (c);
        }
    }
    else
    {
        edit().beginTransaction ("Move Chord Blocks", true);
    }
    commitMove (computeMoveTargets (delta));
}

std::vector<ChordComponent::MoveTarget> ChordComponent::computeMoveTargets (int delta)
{
    // This does more than compute: clearRangeForBlock trims or deletes blocks in the way, so a
    // transaction should be open by now. The selected blocks are moved to their targets only
    // later, in commitMove.
    std::vector<MoveTarget> targets;
    const int g = gridStep();
    const auto chosen = selection->getChordBlocks();
    for (const auto& q : chosen)
    {
        const int b = q->begin, e = std::max ((int) q->begin, (int) q->end);
        int t = b + delta;
        t -= t % g;
        t = t < 0 ? 0 : std::min (t, riffer->getLengthInTicks() - (e - b));
        MoveTarget target { q, t, t + e - b };
        // A range without length is written as 0 to 0, which has commitMove remove a block that
        // had some length.
        if (target.end > target.begin)
            clearRangeForBlock (target);
        else
            target.begin = target.end = 0;
        targets.push_back (target);
    }
    return targets;
}

void ChordComponent::clearRangeForBlock (MoveTarget& target)
{
    // Makes room for one block. For a target of 480 to 960, a block from 240 to 720 is cut back to
    // end at 480, and a block starting at 840 stays and shortens the target to 480 to 840.
    const int a = target.begin, z = target.end;
    auto list = riff().selectChordBlocks ({ a, z });
    if (list.empty())
        return;
    for (const auto& p : list)
        if (p->begin <= a && a < std::max (p->begin, p->end))
        {
            edit().setChordBlockEnd (p, a);
            // A block that started exactly at the target has nothing left after the cut, so it is
            // deleted.
            if (p->begin == p->end)
            {
                closeSelectorFor (p);
                edit().deleteChordBlock (p);
            }
            break;
        }
    int c = z;
    // The range is queried again because the cut may have shortened or removed a block from the
    // first list.
    for (const auto& p : riff().selectChordBlocks ({ a, z }))
        if (a <= p->begin && p->begin < z)
            c = std::min (c, (int) p->begin);
    target.end = c;
}

void ChordComponent::commitMove (const std::vector<MoveTarget>& targets)
{
    for (const auto& target : targets)
    {
        const auto& q = target.block;
        // An unchanged length means a plain move by the difference in begin. A shortened target,
        // say 480 to 840 for a block 480 long, needs both edges set, and an empty one deletes the
        // block once the selector and the selection have let go of it.
        if (target.end - target.begin == q->end - q->begin)
        {
            edit().moveChordBlock (q, target.begin - q->begin);
        }
        else if (target.end - target.begin <= 0)
        {
            closeSelectorFor (q);
            selection->removeChordBlock (q);
            edit().deleteChordBlock (q);
        }
        else
        {
            edit().setChordBlockBegin (q, target.begin);
            edit().setChordBlockEnd (q, target.end);
        }
    }
}

void ChordComponent::selectInLasso()
{
    // mouseUp calls this after every press, so without a lasso it must leave the selection alone.
    if (! lassoActive || lassoBounds.getWidth() <= 0 || lassoBounds.getHeight() <= 0)
        return;
    // Only the horizontal extent counts. At 0.25 px per tick a lasso from x = 60 to 110 covers
    // ticks 200 to 400: a block from 0 to 240 is added, one that begins at 400 is not. Blocks
    // selected earlier stay selected.
    const int t0 = tickAtX (lassoBounds.getX());
    const int t1 = std::max (t0, tickAtX (lassoBounds.getRight()));
    for (const auto& b : riff().chordBlocks)
        if (b->end > t0 && b->begin < t1 && ! b->selected)
            selection->addChordBlock (b);
    selection->sendChangeMessage();
    repaint();
}

void ChordComponent::followGroupMove (int shift, bool copy)
{
    // Shifts the selected chord blocks, or copies of them, by a given number of ticks. It opens no
    // transaction, so its edits fall into whichever one is current.
    if (shift == 0 || selection->getChordBlocks().empty())
        return;
    const auto targets = computeMoveTargets (shift);
    if (! copy)
    {
        commitMove (targets);
    }
    else
    {
        // Targets and sources are paired by index, so the list is read before the selection is
        // cleared and must be in the order computeMoveTargets went through it.
        const auto sources = selection->getChordBlocks();
        selection->clearChordBlocks();
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& t = targets[i];
            const auto& b = sources[i];
            // A copy that would land on its source, or nowhere, is not made.
            if (t.end <= t.begin || (t.begin == b->begin && t.end == std::max (b->begin, b->end)))
                continue;
            auto clone = riffer->cloneChordBlock (*b);
            clone->begin = t.begin;
            clone->end = t.end;
            edit().getUndoManager().perform (new ChordBlockAddOrDeleteAction (*riffer, clone, true));
            edit().updateModifiedState();
            selection->addChordBlock (clone);
        }
    }
    if (selection->onChordBlocksCleared)
        selection->onChordBlocksCleared();
    repaint();
}
