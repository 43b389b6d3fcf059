/*
 * Turns mouse gestures on a grid into edits of the step list of the current strum pattern. The
 * static functions hold the editing rules and work on a bare vector; the mouse handlers convert
 * pixels to a cell, call one rule and, if it changed something, go through afterEdit() to redraw,
 * announce and republish. The hover cell says where a press or double click acts and what the
 * read-out shows. dragTarget is an index into the step list, so it is good only while no step is
 * erased, from the press to the release. The pattern is asked for anew on every event, since the
 * selected slot may have changed in between.
 */
#include "ui/pages/KSStrumSEQMap.h"

#include "base/ArticulationTables.h"
#include "base/KSTranslations.h"
#include "core/KSEditorServices.h"
#include "params/KFGParameterList.h"

//==============================================================================
KSStrumSeqPattern* KSStrumSEQMap::SequencerSource::pattern()
{
    // A parameter outside the list is clamped: with 8 patterns, 12 picks slot 7. The list must
    // hold at least one pattern. The pointer leads into the list itself, so edits change the
    // stored pattern.
    const int slot = juce::jlimit (0, (int) list.strumPatterns.size() - 1,
                                   list.getIntValue (KFGParameterList::strumPatternIndex));
    return &list.strumPatterns[(size_t) slot];
}

int KSStrumSEQMap::SequencerSource::stepCount() const { return sequencer.getStepsPerBar(); }
int KSStrumSEQMap::SequencerSource::timeSignature() const { return sequencer.getTimeSignature(); }
bool KSStrumSEQMap::SequencerSource::isPlaying() const { return sequencer.isActive(); }
int KSStrumSEQMap::SequencerSource::playPosition() const { return sequencer.getPlayedSteps(); }
void KSStrumSEQMap::SequencerSource::publish() { sequencer.publishPattern(); }

//==============================================================================
bool KSStrumSEQMap::isSingleStringNote (int note) noexcept
{
    // A note without a row gives -1 and so counts as a strum kind, which shares its column with
    // nothing.
    const int row = rowOfNote (note);
    return row >= 8;
}

int KSStrumSEQMap::rowOfNote (int note) noexcept
{
    for (int r = 0; r < numRows; ++r)
        if (StrumLaneKeys[r] == note)
            return r;
    return -1;
}

int KSStrumSEQMap::findCovering (const std::vector<KSStrumSeqStep>& steps, int note, int column) noexcept
{
    // Both ends are inclusive: a step 2..4 covers columns 2, 3 and 4.
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].note == note && steps[i].begin <= column && column <= steps[i].end)
            return (int) i;
    return -1;
}

int KSStrumSEQMap::press (std::vector<KSStrumSeqStep>& steps, int row, int column, int velocity, bool& changed)
{
    changed = false;
    const int note = StrumLaneKeys[juce::jlimit (0, numRows - 1, row)];
    // A press on an existing step changes nothing, its velocity included; it just makes that step
    // the one to drag.
    if (const int found = findCovering (steps, note, column); found >= 0)
        return found;

    // Single-string steps of different strings may share a column; a
    // strum-kind step shares it with nothing.
    const bool newIsSingle = row >= 8;
    for (auto it = steps.begin(); it != steps.end();)
    {
        const bool spared = newIsSingle && isSingleStringNote (it->note);
        // A step that begins here goes as a whole, even if it reaches further right. erase()
        // answers the next element, hence the continue without ++it.
        if (! spared && it->begin == column)
        {
            it = steps.erase (it);
            continue;
        }
        // A step that runs into the column keeps its left part: pressing column 4 turns 2..5 into
        // 2..3, and column 5 becomes empty. As begin is less than column, at least one column is
        // left.
        if (! spared && it->begin < column && it->end >= column)
            it->end = column - 1;
        ++it;
    }
    // New steps go to the end, so the list is in order of creation and not of column; code that
    // reads it must not expect it sorted.
    steps.push_back ({ note, velocity, column, column });
    changed = true;
    return (int) steps.size() - 1;
}

bool KSStrumSEQMap::drag (std::vector<KSStrumSeqStep>& steps, int target, int column, int stepCount, int startVelocity,
                          int rise, bool shift)
{
    // On false the velocity stays as it was too, so the caller has nothing to publish.
    if (target < 0 || target >= (int) steps.size() || column < 0 || column >= stepCount)
        return false;
    auto& t = steps[(size_t) target];
    // Stretching is refused when another step begins after this one and at or before the column.
    // With this step at 2..3 and another beginning at 6, a drag to 5 gives 2..5, but a jump from 3
    // to 8 leaves the end at 3. Different single strings do not block each other. A column left of
    // the beginning leaves the length alone.
    if (column > t.end)
    {
        bool blocked = false;
        for (size_t i = 0; i < steps.size() && ! blocked; ++i)
        {
            const auto& s = steps[i];
            if ((int) i == target || s.begin <= t.begin || s.begin > column)
                continue;
            const bool bothSingleApart = isSingleStringNote (t.note) && isSingleStringNote (s.note) && s.note != t.note;
            blocked = ! bothSingleApart;
        }
        if (! blocked)
            t.end = column;
    }
    else if (column >= t.begin)
        t.end = column;

    // Worked out from the velocity at the press, so repeated drag events do not add up. From 100,
    // a rise of 12 pixels gives 112, or 102 with shift, as 12 / 5 is 2.
    t.velocity = juce::jlimit (1, 127, startVelocity + rise / (shift ? 5 : 1));
    return true;
}

bool KSStrumSEQMap::removeAt (std::vector<KSStrumSeqStep>& steps, int row, int column)
{
    const int found = findCovering (steps, StrumLaneKeys[juce::jlimit (0, numRows - 1, row)], column);
    if (found < 0)
        return false;
    steps.erase (steps.begin() + found);
    return true;
}

juce::Array<int> KSStrumSEQMap::beatLines (int timeSignature)
{
    // Spacings are whole columns: 72 is four columns of 18 pixels, 54 is three. An unknown index
    // keeps the count at 0 and yields no lines.
    int spacing = 0, count = 0;
    switch (timeSignature)
    {
        case 0: spacing = 72; count = 2; break;
        case 1:
        case 2:
        case 3: spacing = 72; count = 3; break;
        case 4: spacing = 54; count = 4; break;
        case 5: spacing = 54; count = 3; break;
        default: break;
    }
    juce::Array<int> xs;
    // Index 0 gives 70 and 142, index 4 gives 52, 106, 160 and 214.
    for (int k = 1; k <= count; ++k)
        xs.add (k * spacing - 2);
    return xs;
}

juce::Colour KSStrumSEQMap::stepColour (int velocity, bool playingStepInside)
{
    if (playingStepInside)
        return juce::Colours::white.withAlpha ((juce::uint8) 0xb2);
    const int v = juce::jlimit (0, 127, velocity);
    // Blends from blue to red: velocity 0 gives blue 255, 100 gives red 200 and blue 55, 127 gives
    // red 254 and blue 1. The clamp keeps 2 * v within a byte.
    return juce::Colour ((juce::uint8) (2 * v), (juce::uint8) 0, (juce::uint8) (255 - 2 * v), (juce::uint8) 0xd4);
}

juce::String KSStrumSEQMap::readOut (const std::vector<KSStrumSeqStep>& steps, int row, int column)
{
    const int note = StrumLaneKeys[juce::jlimit (0, numRows - 1, row)];
    const auto stroke = KSTranslations::translate (strumKeyStrokeType (note));
    if (const int found = findCovering (steps, note, column); found >= 0)
        return KSTranslations::translateWith ("%1 | Vel: %2",
                                              { stroke, juce::String (steps[(size_t) found].velocity) });
    return stroke;
}

//==============================================================================
KSStrumSEQMap::KSStrumSEQMap (juce::ChangeListener* owner, Sequence& s, const int* velocity, juce::Label* label)
    : sequence (s), defaultVelocity (velocity), readOutLabel (label)
{
    setComponentID ("strum.grid");
    if (owner != nullptr)
        addChangeListener (owner);
    updateSize();
}

KSStrumSEQMap::~KSStrumSEQMap() = default;

void KSStrumSEQMap::updateSize()
{
    setSize (juce::jmax (0, sequence.stepCount()) * columnWidth, gridHeight);
    // setSize() does nothing when the size is unchanged, but the beat lines or steps may still
    // differ.
    repaint();
}

void KSStrumSEQMap::clearPattern()
{
    auto* p = sequence.pattern();
    if (p == nullptr || p->steps.empty())
        return;
    p->steps.clear();
    sequence.publish();
    repaint();
    sendChangeMessage();
}

bool KSStrumSEQMap::editable() const
{
    return isEnabled() && sequence.pattern() != nullptr;
}

void KSStrumSEQMap::afterEdit()
{
    repaint();
    // The change message is delivered later, so listeners run after publish() although it is
    // called second.
    sendChangeMessage();
    sequence.publish();
}

void KSStrumSEQMap::mouseMove (const juce::MouseEvent& e)
{
    if (isDragging())
        return;
    const int c = columnAt (e.x), r = rowAt (e.y);
    // Repainting on a cell change also refreshes the read-out, because paint() writes the label.
    if (c != hoverColumn || r != hoverRow)
    {
        hoverColumn = c;
        hoverRow = r;
        repaint();
    }
}

void KSStrumSEQMap::mouseExit (const juce::MouseEvent&)
{
    if (isDragging())
        return;
    hoverColumn = hoverRow = -1;
    repaint();
}

void KSStrumSEQMap::mouseDown (const juce::MouseEvent& e)
{
    // A press arrives without a move before it when the pointer jumps.
    if (! isDragging() && e.x >= 0 && e.y >= 0)
    {
        hoverColumn = columnAt (e.x);
        hoverRow = rowAt (e.y);
    }
    if (hoverColumn < 0 || hoverRow < 0 || ! editable())
        return;
    auto& steps = sequence.pattern()->steps;
    bool changed = false;
    // Without a velocity pointer a new step gets 100.
    dragTarget = press (steps, hoverRow, hoverColumn, defaultVelocity != nullptr ? *defaultVelocity : 100, changed);
    if (changed)
        afterEdit();
    dragStartY = e.y;
    // Read back from the step, because a press on an existing one must start from its own velocity
    // and not from the default.
    dragStartVelocity = steps[(size_t) dragTarget].velocity;
}

void KSStrumSEQMap::mouseDrag (const juce::MouseEvent& e)
{
    // columnAt() truncates towards zero, so x = -5 would count as column 0 without this test.
    if (! isDragging() || e.x < 0 || ! editable())
        return;
    const int column = columnAt (e.x);
    if (! drag (sequence.pattern()->steps, dragTarget, column, sequence.stepCount(), dragStartVelocity,
                dragStartY - e.y, e.mods.isShiftDown()))
        return;
    // The row stays that of the press, so the read-out keeps following the dragged step when the
    // mouse moves up or down to set the velocity.
    hoverColumn = column;
    afterEdit();
}

void KSStrumSEQMap::mouseUp (const juce::MouseEvent& e)
{
    // Must be cleared first, or mouseMove() would take the drag as still running and leave the
    // hover cell alone.
    dragTarget = -1;
    mouseMove (e);
}

void KSStrumSEQMap::mouseDoubleClick (const juce::MouseEvent&)
{
    if (hoverColumn < 0 || hoverRow < 0 || ! editable())
        return;
    // The index may go stale with the erase below. The presses of the gesture have been through
    // mouseDown() already, so on an empty cell this removes the step that the first press added.
    dragTarget = -1;
    if (removeAt (sequence.pattern()->steps, hoverRow, hoverColumn))
        afterEdit();
}

void KSStrumSEQMap::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (beatLineColour));
    for (const int x : beatLines (sequence.timeSignature()))
        g.fillRect (x, 0, 1, gridHeight - 1);

    const auto* p = sequence.pattern();
    if (p == nullptr)
        return;
    const int count = sequence.stepCount();
    const bool playing = sequence.isPlaying() && count > 0;
    // Turns the running count into a column. With 16 steps, position 1 is column 0 and 17 is
    // column 0 again; position 0 gives -1 and is wrapped to 15 by the added count.
    const int current = playing ? ((sequence.playPosition() - 1) % count + count) % count : -1;
    for (const auto& s : p->steps)
    {
        const int row = rowOfNote (s.note);
        if (row < 0 || s.begin >= count || s.begin < 0)
            continue;
        const int x = s.begin * columnWidth, y = row * rowHeight;
        // The width leaves out the last column, which the fixed 7 and 9 pixels below stand for: a
        // one-column step has w = 0. A step reaching past the bar is drawn up to its last column.
        const int w = (juce::jmin (s.end, count - 1) - s.begin) * columnWidth;
        g.setColour (juce::Colours::black);
        g.drawRect (x + 3, y + 2, w + 9, 9, 1);
        g.drawRect (x + 4, y + 3, w + 9, 9, 1);
        g.setColour (stepColour (s.velocity, playing && s.begin <= current && current <= s.end));
        g.fillRect (x + 4, y + 3, w + 7, 7);
    }

    // With no hover cell the label keeps its last text.
    if (readOutLabel != nullptr && hoverColumn >= 0 && hoverRow >= 0)
        readOutLabel->setText (readOut (p->steps, hoverRow, hoverColumn), juce::dontSendNotification);
}
