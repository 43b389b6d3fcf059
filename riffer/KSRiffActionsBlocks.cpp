/*
 * Undoable edits to strum blocks and chord blocks. Constructors read the blocks' present state,
 * store old and new values and leave the blocks unchanged, so an action must be built while they
 * still hold the old state. apply(isUndo) then writes one of the two stored sets. Strum actions go
 * on to request a full MIDI rebuild and, where pitch rows, strings or timing may change, rebuild
 * the overlap ranges of the tracks concerned; chord block actions only edit the blocks and keep
 * the riff's chord list ordered. createCoalescedAction joins successive edits of the same blocks
 * into one undo step.
 */
#include "riffer/KSRiffActions.h"

#include "riffer/KSRiffer.h"

#include <algorithm>

namespace BlockActionHelpers
{
    void fullRequest (KSRiffer& r) { r.requestGeneration (MidiGeneratorBase::fullRebuild); }

    // Returns a half-open range of pitch rows, hence the + 1 on the highest row. Only down and up
    // strums depend on the block's pitches; mute2 is fixed to row 4 and any other type to row 3.
    KSRiffStrumBlock::Range currentPitchTracks (const KSRiffStrumBlock& b)
    {
        switch (b.strumType)
        {
            case KSRiffStrumBlock::down:
            case KSRiffStrumBlock::up: return { b.lowestPitchRow, b.highestPitchRow + 1 };
            case KSRiffStrumBlock::mute2: return { 4, 5 };
            default: return { 3, 4 };
        }
    }

    // String counterpart of currentPitchTracks, also half-open. It takes the first and last notes
    // as the outer strings, so it relies on getNotes() being ordered by ascending stringIndex.
    KSRiffStrumBlock::Range currentStrings (const KSRiffStrumBlock& b)
    {
        switch (b.strumType)
        {
            case KSRiffStrumBlock::down:
            case KSRiffStrumBlock::up:
            {
                const auto notes = b.getNotes();
                // front() and back() are undefined on an empty container. The range { 0, 0 } holds
                // no string, so callers rebuild nothing for it.
                if (notes.empty())
                    return { 0, 0 };
                return { notes.front()->stringIndex, notes.back()->stringIndex + 1 };
            }
            case KSRiffStrumBlock::mute2: return { 1, 2 };
            default: return { 0, 1 };
        }
    }

    // from and to are relative to firstTrack and are clamped to 0..limit before the offset is
    // added, so a range that is too wide cannot spill into the neighbouring group of tracks. An
    // empty or inverted range does nothing.
    void rebuildTracks (KSRiff& riff, int from, int to, int firstTrack, int limit)
    {
        from = std::max (0, from);
        to = std::min (limit, to);
        for (int t = from; t < to; ++t)
            riff.getTrack (firstTrack + t).rebuildOverlapRanges();
    }

    // Both the recorded and the current range are needed: tracks the block has left must drop its
    // overlaps, and tracks it now occupies must gain them.
    void refreshKind (KSRiff& riff, KSRiffStrumBlock::Range recorded, KSRiffStrumBlock::Range current, int firstTrack, int limit)
    {
        // Overlapping ranges are joined so that shared tracks are rebuilt once: { 3, 8 } and { 5,
        // 10 } give one pass over 3 to 9. Separate ranges such as { 3, 4 } and { 40, 45 } get a
        // pass each, which leaves the tracks between them alone.
        if (recorded.lower < current.upper && current.lower < recorded.upper)
        {
            rebuildTracks (riff, std::min (recorded.lower, current.lower), std::max (recorded.upper, current.upper), firstTrack, limit);
            return;
        }
        rebuildTracks (riff, recorded.lower, recorded.upper, firstTrack, limit);
        rebuildTracks (riff, current.lower, current.upper, firstTrack, limit);
    }
}

using namespace BlockActionHelpers;

// Converts the strum time to ticks and adds a fixed margin of 10. At tempo 120, 500 ms is 0.5 *
// 120 / 60 = 1 beat, so the result is one beat's ticks plus 10. The cast drops any fraction.
int strumMinimumLength (int strumTimeMs, float tempo, int denominator) noexcept
{
    return 10 + (int) ((float) strumTimeMs * 0.001f * tempo / 60.0f * (float) ticksPerBeatFor (denominator));
}

// Compares the ranges stored on the block with those worked out from its present state, so call it
// after the block has been edited. Pitch rows start at track 0, string tracks at firstStringTrack.
void refreshStrumBlockTracks (KSRiff& riff, const KSRiffStrumBlock& block)
{
    refreshKind (riff, block.pitchRange, currentPitchTracks (block), 0, RiffLimits::numPitchRows);
    refreshKind (riff, block.stringRange, currentStrings (block), RiffLimits::firstStringTrack, RiffLimits::numStrings);
}

// Does the work of refreshStrumBlockTracks for many blocks, but first merges their ranges in
// sparse sets, so a track shared by several blocks is rebuilt once instead of once per block. An
// empty list rebuilds nothing.
void refreshStrumBlocksTracks (KSRiff& riff, const std::vector<StrumBlockPtr>& blocks)
{
    if (blocks.size() == 1)
    {
        refreshStrumBlockTracks (riff, *blocks.front());
        return;
    }
    juce::SparseSet<int> pitches, strings;
    const auto addRange = [] (juce::SparseSet<int>& set, KSRiffStrumBlock::Range r) {
        if (r.upper > r.lower)
            set.addRange ({ r.lower, r.upper });
    };
    for (const auto& b : blocks)
    {
        addRange (pitches, b->pitchRange);
        addRange (pitches, currentPitchTracks (*b));
        addRange (strings, b->stringRange);
        addRange (strings, currentStrings (*b));
    }
    for (int i = 0; i < pitches.getNumRanges(); ++i)
        rebuildTracks (riff, pitches.getRange (i).getStart(), pitches.getRange (i).getEnd(), 0, RiffLimits::numPitchRows);
    for (int i = 0; i < strings.getNumRanges(); ++i)
        rebuildTracks (riff, strings.getRange (i).getStart(), strings.getRange (i).getEnd(), RiffLimits::firstStringTrack, RiffLimits::numStrings);
}

// Gives the actions one way to capture an old value by property id. The muted flag becomes 0 or 1,
// matching the value >= 1 test in setStrumProperty, and an unknown id reads as 0.
int strumBlockPropertyValue (const KSRiffStrumBlock& b, int id) noexcept
{
    switch (id)
    {
        case StrumProperty::begin: return b.begin;
        case StrumProperty::end: return b.end;
        case StrumProperty::releaseType: return b.releaseType;
        case StrumProperty::strumTime: return b.strumTime;
        case StrumProperty::strumType: return b.strumType;
        case StrumProperty::velocity: return b.velocity;
        case StrumProperty::velocityVariance: return b.velocityVariance;
        case StrumProperty::articulation: return b.articulation;
        case StrumProperty::legatoType: return b.legatoType;
        case StrumProperty::muted: return b.muted ? 1 : 0;
        case StrumProperty::lowerBound: return b.lowerBound;
        case StrumProperty::upperBound: return b.upperBound;
        default: return 0;
    }
}

//==============================================================================
StrumBlockAddOrDeleteAction::StrumBlockAddOrDeleteAction (KSRiffer& r, StrumBlockPtr b, bool shouldAdd)
    : riffer (&r), block (std::move (b)), add (shouldAdd)
{
    affectedRange = RiffTickRange::make (block->begin, block->end);
}

namespace BlockActionHelpers
{
    // Changes the riff's block list and the velocity lane together, because the lane keeps its own
    // elements. The two must stay in step, or the lane would refer to a block the riff no longer
    // holds.
    void insertOrRemove (KSRiffer& r, const StrumBlockPtr& b, bool insert)
    {
        auto& riff = r.getRiff();
        if (insert)
        {
            riff.addStrumBlock (b);
            riff.velocityLane.insertElement (b.get());
        }
        else
        {
            riff.removeStrumBlock (b);
            riff.velocityLane.removeElement (b.get());
        }
    }
}

void StrumBlockAddOrDeleteAction::apply (bool isUndo)
{
    // The test isUndo != add covers all four cases: doing an add or undoing a delete inserts,
    // while undoing an add or doing a delete removes.
    insertOrRemove (*riffer, block, isUndo != add);
    fullRequest (*riffer);
    // The action still holds the block after removal, so its ranges remain available for finding
    // the tracks it used to occupy.
    refreshStrumBlockTracks (riffer->getRiff(), *block);
}

GroupStrumBlocksAddOrDeleteAction::GroupStrumBlocksAddOrDeleteAction (KSRiffer& r, std::vector<StrumBlockPtr> b, bool shouldAdd)
    : riffer (&r), blocks (std::move (b)), add (shouldAdd)
{
    // The starting values are reversed on purpose so that the blocks narrow them down. With no
    // blocks, the final max turns { length, 0 } into the empty range { length, length }.
    int begin = r.getLengthInTicks(), end = 0;
    for (const auto& x : blocks)
    {
        begin = std::min (begin, (int) x->begin);
        end = std::max (end, (int) x->end);
    }
    affectedRange = { begin, std::max (begin, end) };
}

void GroupStrumBlocksAddOrDeleteAction::apply (bool isUndo)
{
    for (const auto& b : blocks)
        insertOrRemove (*riffer, b, isUndo != add);
    fullRequest (*riffer);
    refreshStrumBlocksTracks (riffer->getRiff(), blocks);
}

//==============================================================================
StrumBlockMoveAction::StrumBlockMoveAction (KSRiffer& r, StrumBlockPtr b, int delta)
    : riffer (&r), block (std::move (b)), oldBegin (block->begin), newBegin (block->begin + delta)
{
    // The range covers the block before and after the move. For a block at 100 to 200, a delta of
    // -30 gives { 70, 200 } and a delta of 50 gives { 100, 250 }.
    const int start = std::min (oldBegin, newBegin);
    affectedRange = { start, std::max ({ start, (int) block->end, block->end + delta }) };
}

// Moves to a stored absolute position rather than by a delta, so repeated undo and redo cannot
// drift. A new start can change the block order, so the riff is sorted again and the velocity lane
// is told that its own order is stale.
void StrumBlockMoveAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    block->moveTo (isUndo ? oldBegin : newBegin);
    riff.sortStrumBlocks();
    riff.velocityLane.markNeedsSort();
    refreshStrumBlockTracks (riff, *block);
    fullRequest (*riffer);
}

// Copies the later action for its new position and puts this action's old position into it. Moves
// 0 to 10 and 10 to 25 become a single move 0 to 25. The ranges are united so the result still
// covers the ground of both steps. Returning nullptr keeps the two actions separate.
juce::UndoableAction* StrumBlockMoveAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<StrumBlockMoveAction> (*this, next);
    if (n == nullptr || n->block != block)
        return nullptr;
    auto* merged = new StrumBlockMoveAction (*n);
    merged->oldBegin = oldBegin;
    merged->uniteRangeWith (affectedRange);
    return merged;
}

// Random positions are drawn here and stored, not in apply, so redo brings back exactly the same
// result.
GroupStrumBlocksMoveChangeAction::GroupStrumBlocksMoveChangeAction (KSRiffer& r, std::vector<StrumBlockPtr> b, int delta, bool randomize)
    : riffer (&r), blocks (std::move (b))
{
    const int L = r.getLengthInTicks();
    RiffTickRange range = RiffTickRange::none();
    for (const auto& x : blocks)
    {
        oldBegins.push_back (x->begin);
        int nb = x->begin + delta;
        if (randomize)
        {
            // A span of 2 * |delta| + 1 makes the offset run evenly around zero: delta 10 gives a
            // span of 21 and offsets from -10 to 10.
            const auto span = (uint32_t) (2 * std::abs (delta) + 1);
            const int rnd = (int) (nextRandom() % span) - std::abs (delta);
            const int candidate = juce::jlimit (0, std::max (0, L - 1), x->begin + rnd);
            // Keeps the old start if the shifted end, limited to L - 1, would fall before the new
            // start plus the strum offset. With L = 1000, a block at 980 to 1000, strumOffset 20
            // and rnd 10, the end is 999 and the limit is 990 + 20 = 1010, so the block stays at
            // 980.
            nb = std::min (x->end + rnd, L - 1) < candidate + x->strumOffset ? (int) x->begin : candidate;
        }
        newBegins.push_back (nb);
        range.unite (RiffTickRange::make (x->begin, x->end));
        range.unite (RiffTickRange::make (nb, nb + x->getLength()));
    }
    if (! blocks.empty())
        affectedRange = range;
}

// All the blocks are moved first, then sorting, the generation request and the track refresh run
// once for the whole group.
void GroupStrumBlocksMoveChangeAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i]->moveTo ((isUndo ? oldBegins : newBegins)[i]);
    riff.sortStrumBlocks();
    riff.velocityLane.markNeedsSort();
    fullRequest (*riffer);
    refreshStrumBlocksTracks (riff, blocks);
}

juce::UndoableAction* GroupStrumBlocksMoveChangeAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupStrumBlocksMoveChangeAction> (*this, next);
    // The vectors must match element by element, order included, because oldBegins is paired with
    // blocks by index.
    if (n == nullptr || n->blocks != blocks)
        return nullptr;
    auto* merged = new GroupStrumBlocksMoveChangeAction (*n);
    merged->oldBegins = oldBegins;
    merged->uniteRangeWith (affectedRange);
    return merged;
}

// Scales the positions about tick 0 by numerator / denominator. Multiplying before the integer
// division keeps precision: 3 / 2 turns 100 to 200 into 150 to 300, and 101 into 151. A
// denominator below 1 is treated as 1, which rules out division by zero.
GroupStrumBlocksMoveXAction::GroupStrumBlocksMoveXAction (KSRiffer& r, std::vector<StrumBlockPtr> b, int numerator, int denominator)
    : riffer (&r), blocks (std::move (b))
{
    const int den = std::max (1, denominator);
    int end = 0;
    for (const auto& x : blocks)
    {
        oldTimes.push_back ({ x->begin, x->end });
        newTimes.push_back ({ numerator * x->begin / den, numerator * x->end / den });
        end = std::max ({ end, oldTimes.back().second, newTimes.back().second });
    }
    // Scaling can shift material anywhere from the riff start to the furthest old or new end, so
    // the range begins at 0.
    affectedRange = { 0, std::max (0, end) };
}

void GroupStrumBlocksMoveXAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto t = (isUndo ? oldTimes : newTimes)[i];
        blocks[i]->setBeginEnd (t.first, t.second);
    }
    riff.sortStrumBlocks();
    riff.velocityLane.markNeedsSort();
    fullRequest (*riffer);
    refreshStrumBlocksTracks (riff, blocks);
}

//==============================================================================
namespace BlockActionHelpers
{
    // endForDirection is the block end that belongs to the direction being applied. Only strumTime
    // and strumType use it, since those edits may have lengthened the block and undo must restore
    // the earlier end as well.
    void setStrumProperty (KSRiffStrumBlock& b, int id, int value, int endForDirection)
    {
        switch (id)
        {
            case StrumProperty::begin: b.setBegin (value); break;
            case StrumProperty::end: b.setEnd (value); break;
            case StrumProperty::releaseType: b.setReleaseType (value); break;
            case StrumProperty::strumTime:
                b.setStrumTime (value);
                b.setEnd (endForDirection);
                break;
            case StrumProperty::strumType:
                b.setEnd (endForDirection);
                b.setStrumType (value);
                break;
            case StrumProperty::velocity: b.setVelocity (value); break;
            case StrumProperty::velocityVariance: b.setVelocityVariance (value); break;
            case StrumProperty::articulation: b.setArticulation (value); break;
            case StrumProperty::legatoType: b.setLegatoType (value); break;
            case StrumProperty::muted: b.setMuted (value >= 1); break;
            // Any negative lower bound is stored as -1, and on the next line an upper bound above
            // 6 is cut to 6.
            case StrumProperty::lowerBound: b.setLowerBound (value < 0 ? -1 : value); break;
            case StrumProperty::upperBound: b.setUpperBound (std::min (value, 6)); break;
            default: break;
        }
    }
}

StrumBlockPropertyChangeAction::StrumBlockPropertyChangeAction (KSRiffer& r, StrumBlockPtr b, int id, int value)
    : riffer (&r), block (std::move (b)), propertyId (id), oldValue (strumBlockPropertyValue (*block, id)), newValue (value),
      oldEnd (block->end), newEnd (block->end)
{
    // A longer strum or another strum type may need more room than the block has. With a minimum
    // length of 80, a block at 100 to 150 gets newEnd 180, while one at 100 to 200 keeps its end.
    // Blocks are never shortened here.
    if (id == StrumProperty::strumTime || id == StrumProperty::strumType)
    {
        const int strumTime = id == StrumProperty::strumTime ? value : block->strumTime;
        const int offset = strumMinimumLength (strumTime, r.getTempo(), r.getTimeSigDenominator());
        if (block->end - block->begin < offset)
            newEnd = block->begin + offset;
        affectedRange = RiffTickRange::make (block->begin, std::max (oldEnd, newEnd));
    }
    else
    {
        affectedRange = RiffTickRange::make (block->begin, block->end);
    }
}

void StrumBlockPropertyChangeAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    setStrumProperty (*block, propertyId, isUndo ? oldValue : newValue, isUndo ? oldEnd : newEnd);
    if (propertyId == StrumProperty::begin)
    {
        riff.sortStrumBlocks();
        riff.velocityLane.markNeedsSort();
    }
    if (propertyId == StrumProperty::velocity)
        riff.velocityLane.markNeedsSort();
    // These properties can change which tracks the block touches or when it sounds, so overlap
    // ranges must be rebuilt. The others only need the new generation requested below.
    switch (propertyId)
    {
        case StrumProperty::begin: case StrumProperty::end: case StrumProperty::strumTime: case StrumProperty::strumType:
        case StrumProperty::lowerBound: case StrumProperty::upperBound:
            refreshStrumBlockTracks (riff, *block);
            break;
        default: break;
    }
    fullRequest (*riffer);
}

//==============================================================================
GroupStrumBlocksValueTypePropertyChangeAction::GroupStrumBlocksValueTypePropertyChangeAction (KSRiffer& r, const std::vector<StrumBlockPtr>& given,
                                                                                              int id, int delta, bool randomize)
    : riffer (&r), propertyId (id), givenBlocks (given)
{
    // given.front() is read further down, so an empty list has to leave early; the action then
    // holds no blocks and writes to none.
    if (given.empty())
        return;
    int lo = 0, hi = 0;
    bool clamps = true;
    switch (id)
    {
        case StrumProperty::strumType: hi = 3; break;
        case StrumProperty::velocity: hi = 127; break;
        case StrumProperty::velocityVariance: lo = -100; hi = 100; break;
        case StrumProperty::articulation: hi = 6; break;
        case StrumProperty::legatoType: hi = 2; break;
        // Time values have no fixed upper limit here, so they skip the clamp.
        case StrumProperty::begin: case StrumProperty::end: case StrumProperty::strumTime: clamps = false; break;
        default: break;
    }
    // Strum time is made equal across the group instead of shifted per block: times 40 and 60 with
    // delta 10 both become 50, taken from the first block. The other properties add delta to each
    // block's own value.
    const int firstNew = strumBlockPropertyValue (*given.front(), id) + delta;
    for (const auto& b : given)
    {
        const int old = strumBlockPropertyValue (*b, id);
        int nv = id == StrumProperty::strumTime ? firstNew : old + delta;
        if (clamps)
            nv = juce::jlimit (lo, hi, nv);
        // Unchanged blocks are left out, for example a velocity of 127 raised by 5 and clamped
        // back to 127. blocks, oldValues and newValues therefore grow together and share an index.
        if (nv == old)
            continue;
        if ((id == StrumProperty::strumTime || id == StrumProperty::velocityVariance) && b->isMuteType())
            continue;
        if (randomize)
        {
            const auto span = (uint32_t) (2 * std::abs (delta) + 1);
            // When randomizing, delta is only the spread: an old value of 100 with delta 10 lands
            // between 90 and 110, then is held to 1..127. As the result is stored, redo repeats
            // it.
            nv = juce::jlimit (1, 127, old + (int) (nextRandom() % span) - std::abs (delta));
        }
        blocks.push_back (b);
        oldValues.push_back (old);
        newValues.push_back (nv);
    }
    if (id == StrumProperty::strumTime)
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto& b = blocks[i];
            oldEnds.push_back (b->end);
            const int offset = strumMinimumLength (newValues[i], r.getTempo(), r.getTimeSigDenominator());
            // The end moves only if the block is shorter than its new strum time needs. These end
            // vectors are filled for strumTime alone, parallel to blocks.
            newEnds.push_back (b->end - b->begin < offset ? b->begin + offset : b->end);
        }
    if (blocks.empty())
        return;
    int begin = blocks.front()->begin, end = blocks.front()->end;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& b = blocks[i];
        begin = std::min (begin, (int) b->begin);
        if (id == StrumProperty::begin)
        {
            begin = std::min (begin, newValues[i]);
            // A start moved later extends the range by the same shift: a block at 100 to 200 with
            // its start set to 130 reaches 230.
            if (newValues[i] > b->begin)
                end = std::max (end, b->end + (newValues[i] - b->begin));
        }
        else if (id == StrumProperty::end)
            end = std::max ({ end, (int) b->end, newValues[i] });
        else if (id == StrumProperty::strumTime)
            end = std::max ({ end, (int) b->end, newEnds[i] });
        else
            end = std::max (end, (int) b->end);
    }
    affectedRange = { begin, std::max (begin, end) };
}

void GroupStrumBlocksValueTypePropertyChangeAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    const auto& values = isUndo ? oldValues : newValues;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto& b = *blocks[i];
        switch (propertyId)
        {
            case StrumProperty::begin: b.setBegin (values[i]); break;
            case StrumProperty::end: b.setEnd (values[i]); break;
            case StrumProperty::strumTime:
                b.setStrumTime (values[i]);
                b.setEnd ((isUndo ? oldEnds : newEnds)[i]);
                break;
            case StrumProperty::velocity: b.setVelocity (values[i]); break;
            case StrumProperty::velocityVariance: b.setVelocityVariance (values[i]); break;
            default: break;
        }
    }
    // The follow-up work runs once after the loop and depends on the property. Only a changed
    // start affects block order, timing changes need their tracks refreshed, velocity makes the
    // lane's order stale, and velocity variance needs nothing beyond regeneration.
    switch (propertyId)
    {
        case StrumProperty::begin:
            riff.sortStrumBlocks();
            riff.velocityLane.markNeedsSort();
            fullRequest (*riffer);
            refreshStrumBlocksTracks (riff, blocks);
            break;
        case StrumProperty::end:
        case StrumProperty::strumTime:
            fullRequest (*riffer);
            refreshStrumBlocksTracks (riff, blocks);
            break;
        case StrumProperty::velocity:
            fullRequest (*riffer);
            riff.velocityLane.markNeedsSort();
            break;
        case StrumProperty::velocityVariance: fullRequest (*riffer); break;
        default: break;
    }
}

juce::UndoableAction* GroupStrumBlocksValueTypePropertyChangeAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupStrumBlocksValueTypePropertyChangeAction> (*this, next);
    // This compares the filtered lists, so two edits merge only if they changed the same blocks.
    // Raising a block from 120 to 125 and then to the limit of 127 merges into 120 to 127; a
    // further raise records no block and stays separate.
    if (n == nullptr || n->propertyId != propertyId || n->blocks != blocks)
        return nullptr;
    auto* merged = new GroupStrumBlocksValueTypePropertyChangeAction (*n);
    merged->oldValues = oldValues;
    merged->oldEnds = oldEnds;
    merged->uniteRangeWith (affectedRange);
    return merged;
}

// Gives every recorded block the same value, so one newValue is enough while the old values are
// kept per block. Blocks that already have the value are skipped, as are mute types for release,
// articulation and legato.
GroupStrumBlocksEnumTypePropertyChangeAction::GroupStrumBlocksEnumTypePropertyChangeAction (KSRiffer& r, const std::vector<StrumBlockPtr>& given,
                                                                                            int id, int value)
    : riffer (&r), newValue (value), propertyId (id)
{
    int begin = r.getLengthInTicks(), end = 0;
    for (const auto& b : given)
    {
        const int old = strumBlockPropertyValue (*b, id);
        if (old == value)
            continue;
        if ((id == StrumProperty::releaseType || id == StrumProperty::articulation || id == StrumProperty::legatoType) && b->isMuteType())
            continue;
        blocks.push_back (b);
        oldValues.push_back (old);
        // Only a strum type change may lengthen a block, so the end vectors are filled, and later
        // read in apply, for this property alone.
        if (id == StrumProperty::strumType)
        {
            oldEnds.push_back (b->end);
            const int offset = strumMinimumLength (b->strumTime, r.getTempo(), r.getTimeSigDenominator());
            newEnds.push_back (b->end - b->begin < offset ? b->begin + offset : b->end);
        }
        begin = std::min (begin, (int) b->begin);
        end = std::max (end, (int) b->end);
    }
    if (! blocks.empty())
        affectedRange = { begin, std::max (begin, end) };
}

void GroupStrumBlocksEnumTypePropertyChangeAction::apply (bool isUndo)
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto& b = *blocks[i];
        const int target = isUndo ? oldValues[i] : newValue;
        switch (propertyId)
        {
            case StrumProperty::releaseType: b.setReleaseType (target); break;
            case StrumProperty::strumType:
                b.setEnd ((isUndo ? oldEnds : newEnds)[i]);
                b.setStrumType (target);
                break;
            case StrumProperty::articulation: b.setArticulation (target); break;
            case StrumProperty::legatoType: b.setLegatoType (target); break;
            default: break;
        }
    }
    // Of the properties handled above, only the strum type decides which pitch rows and strings a
    // block occupies, so the others skip the track refresh.
    if (propertyId == StrumProperty::strumType)
        refreshStrumBlocksTracks (riffer->getRiff(), blocks);
    fullRequest (*riffer);
}

juce::UndoableAction* GroupStrumBlocksEnumTypePropertyChangeAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupStrumBlocksEnumTypePropertyChangeAction> (*this, next);
    if (n == nullptr || n->propertyId != propertyId || n->blocks != blocks)
        return nullptr;
    auto* merged = new GroupStrumBlocksEnumTypePropertyChangeAction (*n);
    // Old values and old ends both come from the earlier action; otherwise undoing the merged step
    // would stop at the state between the two edits.
    merged->oldValues = oldValues;
    merged->oldEnds = oldEnds;
    merged->uniteRangeWith (affectedRange);
    return merged;
}

//==============================================================================
StrumBlockChordChangeAction::StrumBlockChordChangeAction (KSRiffer& r, StrumBlockPtr b, const KSChord& chord)
    : riffer (&r), block (std::move (b)), newChord (chord), oldChord (block->chord), oldLower (block->lowerBound), oldUpper (block->upperBound)
{
    // Without bounds from the caller, the block works out which strings suit the new chord. The
    // other constructor takes explicit bounds and sets recomputePartialType, which apply passes on
    // to setStringBounds.
    const auto bounds = block->stringBoundsForChord (chord);
    newLower = bounds.lower;
    newUpper = bounds.upper;
    affectedRange = RiffTickRange::make (block->begin, block->end);
}

StrumBlockChordChangeAction::StrumBlockChordChangeAction (KSRiffer& r, StrumBlockPtr b, const KSChord& chord, int lower, int upper)
    : riffer (&r), block (std::move (b)), newChord (chord), oldChord (block->chord), recomputePartialType (true),
      oldLower (block->lowerBound), oldUpper (block->upperBound), newLower (lower), newUpper (upper)
{
    affectedRange = RiffTickRange::make (block->begin, block->end);
}

// Chord and string bounds are stored and restored as a pair, since bounds chosen for one chord
// need not fit another. The new chord can use other rows and strings, hence the track refresh.
void StrumBlockChordChangeAction::apply (bool isUndo)
{
    block->setChord (isUndo ? oldChord : newChord);
    block->setStringBounds (isUndo ? oldLower : newLower, isUndo ? oldUpper : newUpper, recomputePartialType);
    fullRequest (*riffer);
    refreshStrumBlockTracks (riffer->getRiff(), *block);
}

//==============================================================================
ChordUpdateAction::ChordUpdateAction (KSRiffer& r, ChordBlockPtr b, int chordType, int extension, int alteration, const KSChord& chord)
    : riffer (&r), block (std::move (b)), oldChordType (block->chordType), newChordType (chordType), oldExtension (block->extension),
      newExtension (extension), oldAlteration (block->alteration), newAlteration (alteration), oldChord (block->chord), newChord (chord)
{
}

// Swaps the chord and its three descriptive values together so they stay consistent. The position
// is untouched, so no sorting is needed.
void ChordUpdateAction::apply (bool isUndo)
{
    block->chord = isUndo ? oldChord : newChord;
    block->chordType = isUndo ? oldChordType : newChordType;
    block->extension = isUndo ? oldExtension : newExtension;
    block->alteration = isUndo ? oldAlteration : newAlteration;
}

ChordBlockPropertyChangeAction::ChordBlockPropertyChangeAction (KSRiffer& r, ChordBlockPtr b, int id, int value)
    : riffer (&r), block (std::move (b)), propertyId (id), oldValue (block->getProperty (id)), newValue (value)
{
}

void ChordBlockPropertyChangeAction::apply (bool isUndo)
{
    block->setProperty (propertyId, isUndo ? oldValue : newValue);
    // Only the start position affects the order of the chord list, so other properties leave it as
    // it is.
    if (propertyId == ChordBlockProperty::begin)
        riffer->getRiff().sortChordBlocks();
}

juce::UndoableAction* ChordBlockPropertyChangeAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<ChordBlockPropertyChangeAction> (*this, next);
    // The property id must match too, because oldValue would mean nothing for a different
    // property.
    if (n == nullptr || n->block != block || n->propertyId != propertyId)
        return nullptr;
    auto* merged = new ChordBlockPropertyChangeAction (*n);
    merged->oldValue = oldValue;
    return merged;
}

ChordBlockMoveAction::ChordBlockMoveAction (KSRiffer& r, ChordBlockPtr b, int delta) : riffer (&r), block (std::move (b))
{
    // Treats an end before the start as a zero-length block. With begin 100, end 80 and delta 20,
    // the stored times are 100 to 100 and 120 to 120.
    const int e = std::max (block->begin, block->end);
    oldTimes = { block->begin, e };
    newTimes = { block->begin + delta, e + delta };
}

void ChordBlockMoveAction::apply (bool isUndo)
{
    const auto t = isUndo ? oldTimes : newTimes;
    block->begin = t.first;
    block->end = t.second;
    riffer->getRiff().sortChordBlocks();
}

juce::UndoableAction* ChordBlockMoveAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<ChordBlockMoveAction> (*this, next);
    if (n == nullptr || n->block != block)
        return nullptr;
    auto* merged = new ChordBlockMoveAction (*n);
    // Keeps the start and end from before the first move, so one undo returns the block there
    // after a whole series of moves.
    merged->oldTimes = oldTimes;
    return merged;
}

GroupChordBlockMoveAction::GroupChordBlockMoveAction (KSRiffer& r, std::vector<ChordBlockPtr> b, int numerator, int denominator)
    : riffer (&r), blocks (std::move (b))
{
    const int den = std::max (1, denominator);
    for (const auto& x : blocks)
    {
        oldTimes.push_back ({ x->begin, std::max (x->begin, x->end) });
        // Same integer scaling as for strum blocks: 1 / 2 turns 101 to 103 into 50 to 51. The max
        // on the next line keeps the new end from falling before the new start.
        const int nb = numerator * x->begin / den;
        newTimes.push_back ({ nb, std::max (nb, numerator * x->end / den) });
    }
}

void GroupChordBlockMoveAction::apply (bool isUndo)
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto t = (isUndo ? oldTimes : newTimes)[i];
        blocks[i]->begin = t.first;
        blocks[i]->end = t.second;
    }
    // Sorting waits until all the blocks have their new times, so the list is ordered once from
    // final positions.
    riffer->getRiff().sortChordBlocks();
}

juce::UndoableAction* GroupChordBlockMoveAction::createCoalescedAction (juce::UndoableAction* next)
{
    auto* n = sameActionClass<GroupChordBlockMoveAction> (*this, next);
    if (n == nullptr || n->blocks != blocks)
        return nullptr;
    auto* merged = new GroupChordBlockMoveAction (*n);
    merged->oldTimes = oldTimes;
    return merged;
}

ChordBlockAddOrDeleteAction::ChordBlockAddOrDeleteAction (KSRiffer& r, ChordBlockPtr b, bool shouldAdd)
    : riffer (&r), block (std::move (b)), add (shouldAdd)
{
}

void ChordBlockAddOrDeleteAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    // Mirror image of the strum block test: equal flags mean undoing an add or doing a delete, so
    // the block is removed. Insertion goes straight to the sorted place, so no separate sort
    // follows.
    if (isUndo == add)
        riff.removeChordBlock (block);
    else
        insertSortedByPosition (riff.chordBlocks, block);
}

GroupChordBlockAddOrDeleteAction::GroupChordBlockAddOrDeleteAction (KSRiffer& r, std::vector<ChordBlockPtr> b)
    : riffer (&r), blocks (std::move (b))
{
}

// Works in the delete direction only: doing it removes the blocks, undoing it inserts each one
// again at its sorted position. There is no add flag as in the single-block action.
void GroupChordBlockAddOrDeleteAction::apply (bool isUndo)
{
    auto& riff = riffer->getRiff();
    for (const auto& b : blocks)
    {
        if (isUndo)
            insertSortedByPosition (riff.chordBlocks, b);
        else
            riff.removeChordBlock (b);
    }
}
