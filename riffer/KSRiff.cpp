/*
 * Holds one riff as a document: its note tracks, controller lanes, chord blocks, strum blocks and
 * header values, with the edits that keep them consistent. A tone note is filed twice, in the
 * track of its pitch row and in the track of its string, so adding, moving and removing touch
 * both. Strum blocks live in their own list under their own lock, and their notes take part in the
 * per-string overlap links that rebuildStringNotes makes. Lists are kept in order of begin, which
 * the searches and the early loop exits depend on. Because the generator reads on another thread,
 * changes to notes, links and the strum block list are made under write locks, and removed notes
 * are unlinked before they are let go.
 */
#include "riffer/KSRiff.h"

#include "base/ControllerNames.h"

#include "base/LocalAppInfo.h"
#include "riffer/RifferNoteAllocators.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace RiffLinks
{
    // Strum-block notes are read by the generator under their block's lock,
    // so their links are written under it too.
    void setNext (KSRiffToneNote* n, KSRiffToneNote* value)
    {
        // A missing neighbour is accepted here, so callers can pass a link's target without
        // testing it.
        if (n == nullptr)
            return;
        if (n->strumBlock != nullptr)
        {
            // Held just for this one write. Callers may already hold a string track's lock, so the
            // block's lock nests inside the track's and must not be taken the other way round.
            const RiffSpinLock::ScopedLockType sl (n->strumBlock->lock);
            n->nextOverlapping = value;
        }
        else
        {
            n->nextOverlapping = value;
        }
    }

    void setPrevious (KSRiffToneNote* n, KSRiffToneNote* value)
    {
        // Follows the same locking rule as setNext; the two directions are separate writes, so a
        // caller that links a pair has to make both.
        if (n == nullptr)
            return;
        if (n->strumBlock != nullptr)
        {
            const RiffSpinLock::ScopedLockType sl (n->strumBlock->lock);
            n->previousOverlapping = value;
        }
        else
        {
            n->previousOverlapping = value;
        }
    }

    // Takes the note out of its neighbours' links and clears its own.
    void detach (KSRiffToneNote* n)
    {
        if (n == nullptr)
            return;
        // The neighbour is changed when it still points back at this note. If it has since been
        // linked to another note, that newer link has to survive.
        if (auto* p = n->previousOverlapping; p != nullptr && p->nextOverlapping == n)
            setNext (p, nullptr);
        if (auto* x = n->nextOverlapping; x != nullptr && x->previousOverlapping == n)
            setPrevious (x, nullptr);
        // The note's own links go last, since the two steps above find the neighbours through
        // them.
        setNext (n, nullptr);
        setPrevious (n, nullptr);
    }

    // The neighbours of a block's note on string k live in string track k,
    // which the generator reads under that track's lock.
    void detachBlock (KSRiffStrumBlock& block, std::array<RiffNoteTrack, RiffLimits::numTracks>& tracks)
    {
        for (int k = 0; k < RiffLimits::numStrings; ++k)
        {
            // One string track is locked at a time and released before the next. A string the
            // block has no note on gives a null pointer, which detach ignores.
            const RiffScopedWriteLock sl (tracks[(size_t) (RiffLimits::firstStringTrack + k)].lock);
            detach (block.stringNotes[(size_t) k].get());
        }
    }

    // Gives a plain pointer without taking a share in the note, so it is valid only while some
    // shared pointer keeps the note alive. Null and notes of other kinds both give null.
    KSRiffToneNote* asTone (const RiffNotePtr& n)
    {
        return (n != nullptr && n->isToneNote()) ? static_cast<KSRiffToneNote*> (n.get()) : nullptr;
    }
}

//==============================================================================
KSRiff::KSRiff()
{
    setUpTracks();
    initNewRiff();
}

KSRiff::KSRiff (const KSRiff& other)
{
    // The lanes must exist before the state is copied: copyStateFrom fills as many lanes as both
    // riffs have, so with none here the controller data would be dropped silently.
    createControllerLanes();
    copyStateFrom (other);
}

KSRiff::KSRiff (KSRiff&& other)
{
    // As with copying, moveFrom needs a lane on this side to receive each lane of the other riff.
    createControllerLanes();
    takeStateFrom (other);
}

void KSRiff::setUpTracks()
{
    for (int i = 0; i < RiffLimits::numTracks; ++i)
    {
        auto& t = tracks[(size_t) i];
        t.setIndex (i);
        if (i >= RiffLimits::firstStringTrack)
            t.markAsStringTrack();
        // The function returns a reference to the live list, so tracks see blocks added later
        // without being told. The legato and FX tracks get no such source.
        if (i != RiffLimits::legatoTrack && i != RiffLimits::fxTrack)
            t.setStrumBlockSource ([this]() -> const StrumBlockList& { return strumBlocks; });
    }
}

void KSRiff::createControllerLanes()
{
    controllers.clear();
    // A lane's place in the list is its id, which getController relies on: the bend lane takes
    // place 0 and controller n takes place n.
    controllers.add (new BendController());
    for (int id = 1; id < RiffLimits::numControllerLanes; ++id)
        controllers.add (new CCController (id));
}

void KSRiff::initNewRiff()
{
    folder = LocalAppInfo::getInstance().getRiffFolder().getFullPathName();
    name = juce::translate ("__riffUntitledName");
    author = "Kelvane Sound";
    category = 0;
    tempo = 120.0f;
    type = 0;
    rating = 0;
    timeSigNumerator = 4;
    timeSigDenominator = 4;
    quantize = RiffLimits::defaultQuantize;
    // Both counts start equal, so a new riff has no unsaved change of length.
    measures = savedMeasures = 16;
    loopMode = false;
    loopStart = loopEnd = 0;
    saved = true;
    // Goes through setKey so that the key chord is derived along with the key.
    setKey (0);
    // A complete set of lanes is reset in place, which keeps pointers to the lanes valid. During
    // construction the list is still empty, so the lanes are created instead.
    if (controllers.size() == RiffLimits::numControllerLanes)
        for (int id = 0; id < RiffLimits::numControllerLanes; ++id)
            controllers[id]->resetTo (id);
    else
        createControllerLanes();
    resetControllerLanes();
}

void KSRiff::resetControllerLanes()
{
    laneVisible = { true, true, true, true, true };
    // These are controller ids, one for each of the five visible rows: 0 is the bend lane and -1
    // is the id that getControllerLaneTitle calls Velocity.
    laneControllerId = { 0, 2, -1, 65, 8 };
}

// Copies plain values and leaves the onUnsaved callback alone, so each riff goes on notifying its
// own listener. The saved flag is assigned directly and triggers no notification.
void KSRiff::copyHeaderFrom (const KSRiff& o)
{
    folder = o.folder;
    name = o.name;
    extension = o.extension;
    saved = o.saved;
    author = o.author;
    category = o.category;
    tempo = o.tempo;
    type = o.type;
    rating = o.rating;
    timeSigNumerator = o.timeSigNumerator;
    timeSigDenominator = o.timeSigDenominator;
    quantize = o.quantize;
    version = o.version;
    measures = o.measures;
    savedMeasures = o.savedMeasures;
    loopMode = o.loopMode;
    loopStart = o.loopStart;
    loopEnd = o.loopEnd;
    key = o.key;
}

void KSRiff::copyStateFrom (const KSRiff& other)
{
    // Copying a riff onto itself would first move its strum blocks away and then copy the emptied
    // list back.
    if (&other == this)
        return;

    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i] = other.tracks[i];
    laneVisible = other.laneVisible;
    laneControllerId = other.laneControllerId;
    for (int i = 0; i < std::min (controllers.size(), other.controllers.size()); ++i)
        controllers[i]->copyFrom (*other.controllers[i]);
    velocityLane.elements = other.velocityLane.elements;
    velocityLane.needsSort = other.velocityLane.needsSort;
    // The list holds shared pointers, so both riffs now refer to the same chord block objects; a
    // change made inside a block through one riff shows in the other. The same goes for the strum
    // blocks below.
    chordBlocks = other.chordBlocks;
    keyChord = other.keyChord;

    // Declared outside the locked scope so that the previous blocks are destroyed when the
    // function ends, with the strum block lock already released.
    StrumBlockList old;
    {
        const RiffScopedWriteLock sl (strumBlockLock);
        old = std::move (strumBlocks);
        strumBlocks = other.strumBlocks;
    }
    copyHeaderFrom (other);
}

void KSRiff::takeStateFrom (KSRiff& other)
{
    if (&other == this)
        return;

    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i] = std::move (other.tracks[i]);
    laneVisible = other.laneVisible;
    laneControllerId = other.laneControllerId;
    // Lanes are matched by place, and each moves its content across. The lane objects themselves
    // stay with their riffs.
    for (int i = 0; i < std::min (controllers.size(), other.controllers.size()); ++i)
        controllers[i]->moveFrom (*other.controllers[i]);
    velocityLane.elements = std::move (other.velocityLane.elements);
    // A moved-from container is valid but its content is unspecified, so the lists taken from the
    // other riff are cleared explicitly.
    other.velocityLane.elements.clear();
    std::swap (velocityLane.needsSort, other.velocityLane.needsSort);
    chordBlocks = std::move (other.chordBlocks);
    other.chordBlocks.clear();
    keyChord = other.keyChord;

    StrumBlockList old;
    {
        const RiffScopedWriteLock sl (strumBlockLock);
        // Both lists change hands under both locks, this riff's first and then the other's. Code
        // that holds the two together has to keep to one order.
        const RiffScopedWriteLock otherLock (other.strumBlockLock);
        old = std::move (strumBlocks);
        strumBlocks = std::move (other.strumBlocks);
        other.strumBlocks.clear();
    }
    // The header is copied rather than moved, so the other riff loses its content but keeps its
    // name, tempo, key and the rest.
    copyHeaderFrom (other);
}

// Empties the content and leaves the header, key chord and lane layout as they are. The riff is
// not marked unsaved here; that is up to the caller.
void KSRiff::clear()
{
    // Notes leaving the document leave no link that a later teardown (maybe
    // on another thread) would write through.
    for (int s = 0; s < RiffLimits::numStrings; ++s)
    {
        auto& track = tracks[(size_t) (RiffLimits::firstStringTrack + s)];
        // Links have to go while the notes are still in their tracks, because the track's list is
        // the way to reach them.
        const RiffScopedWriteLock sl (track.lock);
        for (auto& n : track.notes)
            RiffLinks::detach (RiffLinks::asTone (n));
    }
    for (auto& t : tracks)
        t.clear();
    for (auto* lane : controllers)
        lane->clearPoints();
    velocityLane.clearIndex();
    chordBlocks.clear();

    StrumBlockList old;
    {
        const RiffScopedWriteLock sl (strumBlockLock);
        // The blocks leave the list in one short step under the lock. They are unlinked
        // afterwards, so no string track lock is taken while the strum block lock is held.
        std::swap (old, strumBlocks);
    }
    for (auto& b : old)
        RiffLinks::detachBlock (*b, tracks);
}

//==============================================================================
void KSRiff::setKey (int k)
{
    key = k;
    // The key chord is derived from the key, so the key should be changed through this method;
    // assigning the field alone would leave getChordAt falling back to the old chord.
    updateKeyChord();
}

void KSRiff::updateKeyChord()
{
    const int root = getKeyRoot();
    keyChord.root = root;
    keyChord.type = 0;
    keyChord.variation = 0;
    keyChord.bass = root;
    // The plain fields are set first, since the voicing and the pitch classes are worked out from
    // the chord as it stands at the time of the call.
    keyChord.applyVoicingTable();
    keyChord.updatePitchClasses();
}

void KSRiff::markUnsaved()
{
    // The flag is cleared before the callback, so a listener that asks finds the riff already
    // unsaved. The callback runs on each call, also when the riff was unsaved before.
    saved = false;
    if (onUnsaved)
        onUnsaved();
}

void KSRiff::setMeasures (int n)
{
    // The length is limited to 1 up to maxMeasures. With 16 saved measures, a change to 20 marks
    // the riff unsaved; going back to 16 does not clear that mark, which is left to setSaved.
    measures = juce::jlimit (1, RiffLimits::maxMeasures, n);
    if (measures != savedMeasures)
        markUnsaved();
}

void KSRiff::setSaved (bool isSaved, bool recordMeasures)
{
    // With 16 saved measures and 20 now, setSaved (true, false) still ends up marking the riff
    // unsaved, because the length differs from the saved one. setSaved (true, true) records 20 as
    // the new saved length.
    if (isSaved && recordMeasures)
    {
        savedMeasures = measures;
        saved = true;
    }
    else if (isSaved && measures == savedMeasures)
    {
        saved = true;
    }
    else
    {
        markUnsaved();
    }
}

int KSRiff::getContentMeasures() const
{
    int maxEnd = 0;
    for (const auto& t : tracks)
        maxEnd = std::max (maxEnd, t.getMaxEnd());
    for (const auto& b : strumBlocks)
        maxEnd = std::max (maxEnd, (int) b->end);
    // At least 1, so the division below is defined whatever the time signature gives.
    const int perMeasure = std::max (1, getTicksPerMeasure());
    // A measure that is only begun counts in full. At 1920 ticks per measure, content ending at
    // 3840 gives 2 and content ending at 3841 gives 3. An empty riff gives 0.
    return (int) std::ceil ((float) maxEnd / (float) perMeasure);
}

juce::String KSRiff::getTimeSignatureText() const
{
    return juce::String (timeSigNumerator) + "/" + juce::String (timeSigDenominator);
}

bool KSRiff::setTimeSignature (int numerator, int denominator)
{
    // A rejected signature leaves the old pair untouched, so numerator and denominator are always
    // replaced together.
    if (! isValidTimeSignature (numerator, denominator))
        return false;
    timeSigNumerator = numerator;
    timeSigDenominator = denominator;
    return true;
}

void KSRiff::setQuantize (int index)
{
    // An index outside the table becomes the default rather than the nearest valid one.
    quantize = (index >= 0 && index < RiffLimits::numQuantizeValues) ? index : RiffLimits::defaultQuantize;
}

//==============================================================================
MidiController* KSRiff::getController (int id)
{
    // The velocity lane is a member of its own outside the list, so its id has to be caught before
    // the range test, which turns other unknown ids into null.
    if (id == RiffLimits::velocityLaneId)
        return &velocityLane;
    return (id >= 0 && id < controllers.size()) ? controllers[id] : nullptr;
}

const MidiController* KSRiff::getController (int id) const
{
    return const_cast<KSRiff*> (this)->getController (id);
}

bool KSRiff::isVelocityLaneVisible() const noexcept
{
    // The first row that shows the velocity lane decides. If no row is set to it, the lane counts
    // as hidden.
    for (size_t s = 0; s < laneControllerId.size(); ++s)
        if (laneControllerId[s] == RiffLimits::velocityLaneId)
            return laneVisible[s];
    return false;
}

//==============================================================================
namespace ChordLane
{
    // Binary search over begins, so the list must be sorted. For blocks beginning at 0, 960 and
    // 1920, tick 960 gives place 1, tick 961 gives place 2 and tick 1921 gives 3, the list's size,
    // meaning none.
    size_t firstFrom (const ChordBlockList& list, int tick)
    {
        return (size_t) (std::lower_bound (list.begin(), list.end(), tick,
                                           [] (const std::shared_ptr<ChordBlock>& b, int t) { return b->begin < t; })
                         - list.begin());
    }
}

std::shared_ptr<ChordBlock> KSRiff::findFirstChordBlockFrom (int tick) const
{
    const size_t i = ChordLane::firstFrom (chordBlocks, tick);
    return i < chordBlocks.size() ? chordBlocks[i] : nullptr;
}

std::shared_ptr<ChordBlock> KSRiff::findChordBlockBefore (int tick) const
{
    // The block just ahead of the first one at or after tick, so a block that begins exactly at
    // tick is not returned.
    const size_t i = ChordLane::firstFrom (chordBlocks, tick);
    return i > 0 ? chordBlocks[i - 1] : nullptr;
}

std::shared_ptr<ChordBlock> KSRiff::findChordBlockAt (int tick) const
{
    // The end is exclusive: of two adjoining blocks, the shared tick belongs to the later. A block
    // whose end is not past its begin covers no tick.
    for (const auto& b : chordBlocks)
        if (b->begin <= tick && tick < std::max (b->begin, b->end))
            return b;
    return nullptr;
}

ChordBlockList KSRiff::selectChordBlocks (RiffTickRange range) const
{
    ChordBlockList out;
    for (const auto& b : chordBlocks)
    {
        if (b->selected)
            continue;
        if (b->begin >= range.end)
            break;
        if (range.begin < b->end && b->begin < range.end)
            out.push_back (b);
    }
    return out;
}

KSChord KSRiff::getChordAt (const KSRiffStrumBlock& block) const
{
    // The block's effective begin decides the chord, not its stored begin. Where no chord block
    // covers that tick, the chord of the riff's key applies.
    if (auto b = findChordBlockAt (block.getEffectiveBegin()))
        return b->chord;
    return keyChord;
}

void KSRiff::addChordBlock (std::shared_ptr<ChordBlock> block)
{
    // Sorted insertion keeps the order that the binary searches need. Code that changes a block's
    // begin directly must call sortChordBlocks before searching again.
    if (block != nullptr)
        insertSortedByPosition (chordBlocks, std::move (block));
}

void KSRiff::removeChordBlock (const std::shared_ptr<ChordBlock>& block)
{
    // Compares the pointers, so another block with equal content is not removed. A block that is
    // not in the list is ignored.
    const auto it = std::find (chordBlocks.begin(), chordBlocks.end(), block);
    if (it != chordBlocks.end())
        chordBlocks.erase (it);
}

void KSRiff::sortChordBlocks()
{
    std::stable_sort (chordBlocks.begin(), chordBlocks.end(), [] (const auto& a, const auto& b) { return a->begin < b->begin; });
}

//==============================================================================
bool KSRiff::hasStrumBlockInRange (RiffTickRange range) const
{
    if (range.isEmpty())
        return false;
    for (const auto& b : strumBlocks)
    {
        // The list is sorted by begin, so from the first block at or past the range's end no later
        // one can reach into it.
        if (b->begin >= range.end)
            break;
        // A block that merely reaches into the range counts. For the range 100 to 200, a block
        // from 50 to 150 gives true here, while getStrumBlocksInRange leaves it out because it
        // begins before 100.
        if (range.begin < std::max (b->begin, b->end))
            return true;
    }
    return false;
}

StrumBlockList KSRiff::getStrumBlocksInRange (RiffTickRange range) const
{
    StrumBlockList out;
    if (range.isEmpty())
        return out;
    for (const auto& b : strumBlocks)
    {
        if (b->begin >= range.end)
            break;
        if (b->begin >= range.begin)
            out.push_back (b);
    }
    return out;
}

std::shared_ptr<KSRiffStrumBlock> KSRiff::findStrumBlockIf (const std::function<bool (const std::shared_ptr<KSRiffStrumBlock>&)>& predicate) const
{
    for (const auto& b : strumBlocks)
        if (predicate (b))
            return b;
    return nullptr;
}

std::shared_ptr<KSRiffStrumBlock> KSRiff::findStrumBlockAt (int tick, int pitchRow) const
{
    for (const auto& b : strumBlocks)
    {
        if (! (b->begin <= tick && tick < std::max (b->begin, b->end)))
            continue;
        // Down and up strums can be hit on the rows they span, both ends included; the two mute
        // types can be hit on one fixed row each. Other types are not found by position.
        switch (b->strumType)
        {
            case KSRiffStrumBlock::down:
            case KSRiffStrumBlock::up:
                if (pitchRow >= b->lowestPitchRow && pitchRow <= b->highestPitchRow)
                    return b;
                break;
            case KSRiffStrumBlock::mute2:
                if (pitchRow == 4)
                    return b;
                break;
            case KSRiffStrumBlock::mute1:
                if (pitchRow == 3)
                    return b;
                break;
            default: break;
        }
    }
    return nullptr;
}

void KSRiff::addStrumBlock (std::shared_ptr<KSRiffStrumBlock> block, SameBegin place)
{
    if (block == nullptr)
        return;
    const RiffScopedWriteLock sl (strumBlockLock);
    insertSortedByPosition (strumBlocks, std::move (block), place);
}

void KSRiff::removeStrumBlock (const std::shared_ptr<KSRiffStrumBlock>& block)
{
    if (block == nullptr)
        return;
    // Keeps the block alive past the locked scope, so that it can be unlinked, and perhaps
    // destroyed, after the strum block lock is released.
    std::shared_ptr<KSRiffStrumBlock> removed;
    {
        const RiffScopedWriteLock sl (strumBlockLock);
        // A block that is not in this riff returns early, and its links and velocity entry stay
        // untouched.
        const auto it = std::find (strumBlocks.begin(), strumBlocks.end(), block);
        if (it == strumBlocks.end())
            return;
        removed = std::move (*it);
        strumBlocks.erase (it);
    }
    // Whoever drops the block last (possibly another thread) then finds no
    // document note linked to its notes.
    RiffLinks::detachBlock (*removed, tracks);
    velocityLane.removeElement (removed.get());
}

void KSRiff::sortStrumBlocks()
{
    const RiffScopedWriteLock sl (strumBlockLock);
    // A stable sort, so blocks with the same begin keep the relative order that addStrumBlock gave
    // them.
    std::stable_sort (strumBlocks.begin(), strumBlocks.end(), [] (const auto& a, const auto& b) { return a->begin < b->begin; });
}

//==============================================================================
std::vector<RiffNotePtr> KSRiff::collectAllNotes() const
{
    std::vector<RiffNotePtr> out;
    // A tone note is filed in a pitch row and in a string track, and a walk over all tracks would
    // return it twice, so this one starts at the legato track. Notes that belong to strum blocks
    // are not included.
    for (int t = RiffLimits::legatoTrack; t < RiffLimits::numTracks; ++t)
        out.insert (out.end(), tracks[(size_t) t].notes.begin(), tracks[(size_t) t].notes.end());
    return out;
}

void KSRiff::rebuildAllNoteMidi (KSRifferBase&)
{
    for (auto& t : tracks)
    {
        // Each track is locked for its own pass. A tone note is reached through both of its tracks
        // and so is rebuilt twice, once under each lock.
        const RiffScopedWriteLock sl (t.lock);
        for (auto& n : t.notes)
            n->rebuildMidi();
    }
}

void KSRiff::rebuildAllStrings (RiffTickRange range)
{
    if (range.isEmpty())
        return;
    for (int s = 0; s < RiffLimits::numStrings; ++s)
        rebuildStringNotes (s, range);
}

// Gathers the unmuted tone notes of one string and the notes that unmuted strum blocks play on it,
// puts them in order of begin and links each note with its successor where the two overlap. Call
// it after an edit with the edited range; pairs wholly outside that range keep their links.
void KSRiff::rebuildStringNotes (int string, RiffTickRange range)
{
    if (string < 0 || string >= RiffLimits::numStrings)
        return;
    auto& track = tracks[(size_t) (RiffLimits::firstStringTrack + string)];

    std::vector<KSRiffToneNote*> playable;
    playable.reserve (track.notes.size());
    for (const auto& n : track.notes)
        if (auto* tone = RiffLinks::asTone (n); tone != nullptr && ! tone->muted)
            playable.push_back (tone);

    bool fromBlocks = false;
    for (const auto& b : strumBlocks)
    {
        if (b->muted)
            continue;
        if (auto n = b->getStringNote (string))
        {
            playable.push_back (n.get());
            fromBlocks = true;
        }
    }
    // Block notes were appended after the track's own notes, so the mix needs sorting. On an equal
    // begin the stable sort keeps the track's note ahead of the block's.
    if (fromBlocks)
        std::stable_sort (playable.begin(), playable.end(), [] (auto* a, auto* b) { return a->begin < b->begin; });

    if (playable.empty())
        return;

    // Taken once the list is gathered, as the links are about to change. Notes from strum blocks
    // also take their block's lock inside setNext and setPrevious.
    const RiffScopedWriteLock sl (track.lock);
    using namespace RiffLinks;
    if (playable.size() == 1)
    {
        // A lone note has no neighbour, so links left over from removed notes are cleared whatever
        // the range is.
        setNext (playable.front(), nullptr);
        setPrevious (playable.front(), nullptr);
        return;
    }

    size_t i = 0;
    // Muted track notes were filtered out above, so a muted note here comes from a strum block.
    // The chain has to start at a note that sounds.
    for (; i < playable.size() && playable[i]->muted; ++i)
    {
        setNext (playable[i], nullptr);
        setPrevious (playable[i], nullptr);
    }
    if (i >= playable.size())
        return;

    auto* b = playable[i];
    // The outer ends of the chain are cleared whatever the range is, because the loop below writes
    // only the links between two notes.
    setPrevious (b, nullptr);
    setNext (playable.back(), nullptr);

    for (++i; i < playable.size(); ++i)
    {
        auto* e = playable[i];
        if (e->muted)
        {
            setNext (e, nullptr);
            setPrevious (e, nullptr);
            continue;
        }
        // One note inside the range is enough, since an edit to either changes the link between
        // them. Say A overlaps B and C stands apart: A's next becomes B and B's previous A, then
        // B's next and C's previous are cleared.
        if (b->overlapsRange (range) || e->overlapsRange (range))
        {
            if (b->isOverlappedBy (*e))
            {
                setNext (b, e);
                setPrevious (e, b);
            }
            else
            {
                setNext (b, nullptr);
                setPrevious (e, nullptr);
            }
        }
        // Moves on even when the pair was outside the range. Muted notes do not get here, so the
        // next note is compared with the last one that sounds.
        b = e;
    }
}

namespace Retune
{
    // Keeps a retuned note inside the riff's rows: the fewest octaves that
    // bring the pitch in; false when no octave fits a playable fret.
    bool fitFret (int open, int& fret)
    {
        int f = fret;
        while (open + f > RiffLimits::highestPitch)
            f -= 12;
        while (open + f < RiffLimits::lowestPitch)
            f += 12;
        // Example: on a string whose open pitch plus fret 10 lies 3 above the highest pitch, one
        // octave down gives fret -2. That lies below the open string, so the note is refused and
        // the caller's fret stays unchanged.
        if (f < 0 || ! RiffLimits::isPlaceablePitch (open + f))
            return false;
        fret = f;
        return true;
    }
}

void KSRiff::retuneString (KSRifferBase& riffer, int string)
{
    // The rows are emptied first and refilled from the string tracks, because a changed tuning
    // changes which row a note belongs to. The string tracks hold the same notes and serve as the
    // source.
    for (int row = 0; row < RiffLimits::numPitchRows; ++row)
        tracks[(size_t) row].clear();

    for (int s = 0; s < RiffLimits::numStrings; ++s)
    {
        auto& track = tracks[(size_t) (RiffLimits::firstStringTrack + s)];
        if (s == string)
        {
            const int open = riffer.getOpenStringNote (s);
            const RiffScopedWriteLock sl (track.lock);
            for (auto& n : track.notes)
            {
                auto* tone = RiffLinks::asTone (n);
                if (tone == nullptr || tone->articulation == 2)
                    continue;
                int fret = tone->fret;
                if (! Retune::fitFret (open, fret))
                    continue; // no octave fits: the note keeps its old pitch
                tone->fret = fret;
                // The row number is the pitch counted from the lowest one. Fret, row and string
                // index change together under the string's lock, before the MIDI data is rebuilt
                // from them.
                tone->pitchRow = (int16_t) (open + fret - RiffLimits::lowestPitch);
                tone->stringIndex = (int16_t) s;
                tone->rebuildMidi();
            }
        }
        // Each string's notes go back into the rows, not just those of the retuned one, since all
        // pitch rows were cleared.
        for (auto& n : track.notes)
            if (n->pitchRow >= 0 && n->pitchRow < RiffLimits::numPitchRows)
                tracks[(size_t) n->pitchRow].add (n);
    }

    for (auto& b : strumBlocks)
    {
        b->updateStringRange();
        b->rebuildNotes();
    }
    // Comes last, so that regeneration works from the new frets, rows and strum notes.
    riffer.requestToneRegeneration();
}

void KSRiff::forEachElementInRange (const RiffNoteTrack& track, const std::function<void (const RiffNotePtr&)>& visitor,
                                    RiffTickRange range, bool byEnd) const
{
    const auto& notes = track.notes;
    size_t i;
    // By end, the search finds the first note still sounding after range.begin, and so includes
    // one that began earlier. That needs ends that rise along with the begins; by begin, the usual
    // order is enough.
    if (byEnd)
        i = (size_t) (std::lower_bound (notes.begin(), notes.end(), range.begin,
                                        [] (const RiffNotePtr& n, int t) { return n->end <= t; })
                      - notes.begin());
    else
        i = (size_t) (std::lower_bound (notes.begin(), notes.end(), range.begin,
                                        [] (const RiffNotePtr& n, int t) { return n->begin < t; })
                      - notes.begin());
    for (; i < notes.size() && notes[i]->begin < range.end; ++i)
        visitor (notes[i]);
}

void KSRiff::forEachNote (const std::vector<RiffNotePtr>& list, const std::function<void (const RiffNotePtr&)>& visitor)
{
    for (const auto& n : list)
        visitor (n);
}

std::vector<RiffNotePtr> KSRiff::selectElementsInRange (const std::vector<RiffNotePtr>& list, int from, int to, bool beginInside)
{
    std::vector<RiffNotePtr> out;
    for (const auto& n : list)
    {
        // For the span 100 to 200, a note from 50 to 150 is left out with beginInside and taken
        // without it. The list need not be sorted, as each note is tested.
        const bool in = beginInside ? (n->begin >= from && n->begin < to) : (from < n->end && n->begin < to);
        if (in)
            out.push_back (n);
    }
    return out;
}

//==============================================================================
RiffNoteTrack* KSRiff::readingTrackOf (const KSRiffNote& note)
{
    // An index outside the tracks gives null, so callers can treat a note with no usable place as
    // absent.
    const int index = note.getTrackIndex (false);
    return (index >= 0 && index < RiffLimits::numTracks) ? &tracks[(size_t) index] : nullptr;
}

namespace RiffPlacement
{
    // A note may enter the tracks only on a row of its kind (and a tone note on a string).
    bool isPlaceable (const KSRiffNote& n)
    {
        switch (n.elementType)
        {
            case KSRiffElementBase::toneNote:
                return n.pitchRow >= 0 && n.pitchRow < RiffLimits::numPitchRows && n.stringIndex >= 0
                       && n.stringIndex < RiffLimits::numStrings;
            case KSRiffElementBase::legatoNote: return n.pitchRow == RiffLimits::legatoTrack;
            case KSRiffElementBase::fxNote: return n.pitchRow == RiffLimits::fxTrack;
            default: return false;
        }
    }
}

void KSRiff::addNote (const RiffNotePtr& note, SameBegin place)
{
    if (note == nullptr || ! RiffPlacement::isPlaceable (*note))
        return;
    // The pitch row number is also the track number; legato and FX notes carry their own track's
    // number there and are filed once. A tone note is filed again under its string.
    tracks[(size_t) note->pitchRow].add (note, place);
    if (note->isToneNote())
        tracks[(size_t) (RiffLimits::firstStringTrack + note->stringIndex)].add (note, place);
}

namespace
{
    // The placeable notes by the tracks addNote would put each in: its pitch row and, for a tone note, its string.
    std::array<std::vector<RiffNotePtr>, RiffLimits::numTracks> batchesByTrack (const std::vector<RiffNotePtr>& notes)
    {
        std::array<std::vector<RiffNotePtr>, RiffLimits::numTracks> batches;
        for (const auto& note : notes)
        {
            if (note == nullptr || ! RiffPlacement::isPlaceable (*note))
                continue;
            // A tone note on row 12 and string 2 goes into batch 12 and batch firstStringTrack +
            // 2. Each batch keeps the order of the given list.
            batches[(size_t) note->pitchRow].push_back (note);
            if (note->isToneNote())
                batches[(size_t) (RiffLimits::firstStringTrack + note->stringIndex)].push_back (note);
        }
        return batches;
    }
}

void KSRiff::addNotesAfterSameBegin (const std::vector<RiffNotePtr>& notes)
{
    auto batches = batchesByTrack (notes);
    for (size_t t = 0; t < batches.size(); ++t)
        tracks[t].addAfterSameBegin (std::move (batches[t]));
}

void KSRiff::removeNote (const RiffNotePtr& note)
{
    if (note == nullptr)
        return;
    // The tracks are found through the note's present row and string, so a note must be removed
    // before those fields are changed.
    if (note->pitchRow >= 0 && note->pitchRow < RiffLimits::numTracks)
        tracks[(size_t) note->pitchRow].remove (note);
    if (auto* tone = RiffLinks::asTone (note))
    {
        if (tone->stringIndex >= 0 && tone->stringIndex < RiffLimits::numStrings)
        {
            auto& track = tracks[(size_t) (RiffLimits::firstStringTrack + tone->stringIndex)];
            track.remove (note);
            const RiffScopedWriteLock sl (track.lock);
            // Undone under the string track's lock, where the generator reads the links. A tone
            // note without a valid string has no such track and is unlinked without one below.
            RiffLinks::detach (tone);
        }
        else
        {
            RiffLinks::detach (tone);
        }
    }
    velocityLane.removeElement (note.get());
}

void KSRiff::addNotesInTurn (const std::vector<RiffNotePtr>& notes)
{
    auto batches = batchesByTrack (notes);
    for (size_t t = 0; t < batches.size(); ++t)
        if (! batches[t].empty())
            tracks[t].addEach (batches[t]);
}

void KSRiff::removeNotes (const std::vector<RiffNotePtr>& notes)
{
    std::vector<const KSRiffElementBase*> sorted;
    std::array<bool, RiffLimits::numTracks> touched {};
    for (const auto& note : notes)
    {
        if (note == nullptr)
            continue;
        // Plain pointers suffice here, since the given list keeps the notes alive for the whole
        // call.
        sorted.push_back (note.get());
        if (note->pitchRow >= 0 && note->pitchRow < RiffLimits::numTracks)
            touched[(size_t) note->pitchRow] = true;
        if (auto* tone = RiffLinks::asTone (note); tone != nullptr && tone->stringIndex >= 0 && tone->stringIndex < RiffLimits::numStrings)
            touched[(size_t) (RiffLimits::firstStringTrack + tone->stringIndex)] = true;
    }
    // The list is sorted once by address and handed to each touched track and to the velocity
    // lane, in place of one removal per note.
    std::sort (sorted.begin(), sorted.end());
    for (size_t t = 0; t < touched.size(); ++t)
        if (touched[t])
            tracks[t].removeAll (sorted);
    // Links are undone in the notes' order, each under its string's lock, as removeNote does.
    for (const auto& note : notes)
    {
        auto* tone = RiffLinks::asTone (note);
        if (tone == nullptr)
            continue;
        if (tone->stringIndex >= 0 && tone->stringIndex < RiffLimits::numStrings)
        {
            const RiffScopedWriteLock sl (tracks[(size_t) (RiffLimits::firstStringTrack + tone->stringIndex)].lock);
            RiffLinks::detach (tone);
        }
        else
        {
            RiffLinks::detach (tone);
        }
    }
    velocityLane.removeAll (sorted);
}

void KSRiff::insertNoteIntoTrack (const RiffNotePtr& note, bool intoPitchRow)
{
    if (note == nullptr || ! RiffPlacement::isPlaceable (*note))
        return;
    // Files the note in just one of its tracks. For a tone note the caller has to see to the other
    // one, or row and string will disagree.
    tracks[(size_t) note->getTrackIndex (intoPitchRow)].add (note);
}

void KSRiff::removeNoteFromTrack (const RiffNotePtr& note, bool fromPitchRow)
{
    if (note == nullptr)
        return;
    const int index = note->getTrackIndex (fromPitchRow);
    if (index >= 0 && index < RiffLimits::numTracks)
        tracks[(size_t) index].remove (note);
}

void KSRiff::setNoteBegin (const RiffNotePtr& note, int newBegin)
{
    if (note == nullptr)
        return;
    newBegin = juce::jlimit (0, RiffLimits::maxMeasures * getTicksPerMeasure(), newBegin);
    if (newBegin == note->begin)
        return;

    auto* track = readingTrackOf (*note);
    if (track == nullptr)
        return;
    // Both positions are looked up before the begin changes. Moving the note within its string
    // track does not reorder the row, so rowAt is still right further down.
    const size_t at = track->find (note.get());
    if (at >= track->notes.size())
        return;
    auto* row = pitchRowOf (*note);
    const size_t rowAt = row != nullptr ? row->find (note.get()) : 0;
    {
        // The generator reads a tone note from its pitch row: the begin
        // changes under that row's lock too.
        std::optional<RiffScopedWriteLock> rowLock;
        if (row != nullptr)
            rowLock.emplace (row->lock);
        // The row's lock is already held at this point, in line with the order of row first and
        // then string track. It is released at the closing brace, before the row itself is
        // rearranged.
        track->moveBegin (at, newBegin);
    }

    if (row != nullptr)
    {
        // The rest of the row is in order: moving the one note to its place
        // gives what a stable sort of the row would, without sorting it.
        if (rowAt < row->notes.size())
            row->moveBegin (rowAt, newBegin);
        else
            row->sort();
        row->rebuildOverlapRanges();
    }
}

void KSRiff::setNoteEnd (const RiffNotePtr& note, int newEnd)
{
    if (note == nullptr)
        return;
    newEnd = juce::jlimit (0, RiffLimits::maxMeasures * getTicksPerMeasure(), newEnd);
    if (newEnd == note->end)
        return;

    {
        const ScopedNoteWrite sl (*this, *note);
        // The lists are ordered by begin, so a new end moves no note; just the overlap ranges of
        // both tracks need rebuilding, after the locks are released.
        note->end = newEnd;
    }
    if (auto* track = readingTrackOf (*note))
        track->rebuildOverlapRanges();
    if (auto* row = pitchRowOf (*note))
        row->rebuildOverlapRanges();
}

void KSRiff::editNote (const RiffNotePtr& note, const std::function<void (KSRiffNote&)>& change)
{
    if (note == nullptr)
        return;
    // The locks are chosen when the guard is built, so they are released correctly even if the
    // change alters the note's row or string. The note is not filed anew or sorted here, so use
    // the other methods to move it.
    const ScopedNoteWrite sl (*this, *note);
    change (*note);
}

RiffNoteTrack* KSRiff::pitchRowOf (const KSRiffNote& note)
{
    // Other kinds of note give null because they sit in a single track, the one readingTrackOf
    // returns.
    return note.isToneNote() && note.pitchRow >= 0 && note.pitchRow < RiffLimits::numPitchRows ? &tracks[(size_t) note.pitchRow]
                                                                                                : nullptr;
}

KSRiff::ScopedNoteWrite::ScopedNoteWrite (KSRiff& riff, const KSRiffNote& note)
    : row (riff.pitchRowOf (note)), track (riff.readingTrackOf (note))
{
    // If both lookups give the same track, its lock is taken once instead of being entered twice.
    if (track == row)
        track = nullptr;
    // Always the row first, the only order in which two track locks are held.
    if (row != nullptr)
        row->lock.enterWrite();
    if (track != nullptr)
        track->lock.enterWrite();
}

KSRiff::ScopedNoteWrite::~ScopedNoteWrite()
{
    // Released in the reverse of the order in which they were taken.
    if (track != nullptr)
        track->lock.exitWrite();
    if (row != nullptr)
        row->lock.exitWrite();
}

RiffNotePtr KSRiff::getNextNoteInPitchRow (const RiffNotePtr& note) const
{
    if (note == nullptr || note->pitchRow < 0 || note->pitchRow >= RiffLimits::numTracks)
        return nullptr;
    const auto& row = tracks[(size_t) note->pitchRow];
    const size_t at = row.find (note.get());
    return at + 1 < row.notes.size() ? row.notes[at + 1] : nullptr;
}

RiffNotePtr KSRiff::makeNoteForRow (KSRifferBase& riffer, int t, int velocity, int row) const
{
    t = riffer.limitTick (t);
    if (row == RiffLimits::legatoTrack)
        return riffer.makeLegatoNote (0, velocity, t, t + 1);
    if (row == RiffLimits::fxTrack)
        return riffer.makeFXNote (velocity, 6, t, t + 1);
    if (row < 0 || row >= RiffLimits::numPitchRows)
        return nullptr;

    const int pitch = row + RiffLimits::lowestPitch;
    const auto open = [&] (int s) { return riffer.getOpenStringNote (s); };
    // The fret is the pitch less the open string's pitch: pitch 52 on a string open at 45 is fret
    // 7. A pitch below the open string gives a negative fret.
    const auto canPlay = [&] (int s) { return riffer.isPlayable (s, pitch - open (s), false); };
    const auto noteOn = [&] (int s) -> RiffNotePtr { return riffer.makeToneNoteOnString (riffer, t, velocity, s, pitch - open (s)); };
    const auto stringTrack = [&] (int s) -> const RiffNoteTrack& { return tracks[(size_t) (RiffLimits::firstStringTrack + s)]; };

    // 1. Between the pitches played just before and just after on a string.
    for (int s = 0; s < RiffLimits::numStrings; ++s)
    {
        const auto& track = stringTrack (s);
        const auto prev = track.findNoteBefore (t + 1, true, nullptr);
        const auto next = track.findNotesFrom (t - 1, true, nullptr);
        // A missing neighbour counts as the open string. With open pitch 45, a previous pitch of
        // 50 and no next note, pitches 45 to 50 fit here. The first string that fits is used, so
        // lower indices win.
        const int prevPitch = prev != nullptr ? prev->getPitch() : open (s);
        const int nextPitch = next != nullptr ? next->getPitch() : open (s);
        if (pitch >= std::min (prevPitch, nextPitch) && pitch <= std::max (prevPitch, nextPitch) && canPlay (s))
            return noteOn (s);
    }

    // 2. A measure no string plays in yet: the highest string that can play it.
    const int perMeasure = std::max (1, riffer.getTicksPerMeasure());
    // At 1920 ticks per measure, tick 2500 is 580 into its measure, which starts at 1920.
    const int measureStart = t - t % perMeasure;
    bool anyBusy = false;
    for (int s = 0; s < RiffLimits::numStrings && ! anyBusy; ++s)
    {
        const auto& notes = stringTrack (s).notes;
        const auto it = std::lower_bound (notes.begin(), notes.end(), measureStart,
                                          [] (const RiffNotePtr& n, int m) { return n->end <= m; });
        // The first note ending after the measure's start makes the string busy if it begins by t.
        // In that example a note from 2000 to 2200 counts, while one beginning at 2600 does not.
        anyBusy = it != notes.end() && (*it)->begin <= t;
    }
    if (! anyBusy)
        for (int s = RiffLimits::numStrings - 1; s >= 0; --s)
            if (canPlay (s))
                return noteOn (s);

    // 3. Nearest in fret to the latest note begun at or before t.
    const KSRiffToneNote* latest = nullptr;
    for (int s = 0; s < RiffLimits::numStrings; ++s)
    {
        const auto& notes = stringTrack (s).notes;
        // Finds the first note beginning after t, so the one before it is the last begun at or
        // before t. If there is none before it, the string is passed over.
        const auto it = std::upper_bound (notes.begin(), notes.end(), t, [] (int tick, const RiffNotePtr& n) { return tick < n->begin; });
        if (it == notes.begin())
            continue;
        const auto* tone = RiffLinks::asTone (*(it - 1));
        // Strictly later, so of notes begun at the same tick on several strings the one with the
        // lowest string index is kept.
        if (tone != nullptr && (latest == nullptr || tone->begin > latest->begin))
            latest = tone;
    }
    if (latest != nullptr)
    {
        const int f = latest->fret;
        int candidate = 0;
        int best = std::abs (pitch - open (0) - f);
        for (int s = 1; s < RiffLimits::numStrings; ++s)
        {
            if (! canPlay (s))
                continue;
            const int d = std::abs (pitch - open (s) - f);
            // An equal distance moves on to the higher string index: with a last fret of 5,
            // candidate frets 7 and 3 are both 2 away, and the later string is taken.
            if (d <= best)
            {
                best = d;
                candidate = s;
            }
        }
        return noteOn (candidate);
    }
    for (int s = 0; s < RiffLimits::numStrings; ++s)
        if (canPlay (s))
            return noteOn (s);
    return nullptr;
}

juce::String KSRiff::getControllerLaneTitle (int id)
{
    if (id == -1)
        return "Velocity";
    // Other ids are looked up by number in the name table; an id outside it gives an empty title.
    return id >= 0 && id < MidiControllerNameCount ? juce::String (MidiControllerNames[id]) : juce::String();
}
