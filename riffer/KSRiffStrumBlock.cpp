/*
 * Turns one chord stroke into tone notes, at most one for each of six strings, and keeps them in
 * step as the block is edited. init looks up the chord, creates the six reusable string notes and
 * runs the first rebuild; a rebuild picks the strings that play and fills in their fret, timing,
 * velocity and MIDI. Setters then redo as little as they can: a new start or strum time lays out
 * timing again, a velocity change redoes the ramp, and new string bounds rebuild the note list.
 * Methods ending in Locked expect the caller to hold `lock`, while their public counterparts take
 * it themselves. Playback receives copies made under that same lock.
 */
#include "riffer/KSRiffStrumBlock.h"

#include "riffer/KSRiff.h"
#include "riffer/RifferNoteAllocators.h"

#include <cmath>

// `notes` and `stringNotes` point to the same note objects, so both must let go before the block's
// share in them ends.
KSRiffStrumBlock::~KSRiffStrumBlock()
{
    const RiffSpinLock::ScopedLockType sl (lock);
    notes.clear();
    for (auto& n : stringNotes)
        n.reset();
}

// The order matters: the chord lookup is handed this block and so needs its begin, the end needs
// the strum offset, and the ranges at the bottom need the rebuilt notes.
void KSRiffStrumBlock::init (KSRifferBase& r, int type, int time, int vel, int variance, int art, int legato, int beginTick)
{
    riffer = &r;
    strumType = type;
    strumTime = time;
    velocity = vel;
    velocityVariance = variance;
    articulation = art;
    legatoType = legato;
    begin = end = beginTick;
    selected = muted = false;
    elementType = strumBlock;
    // Articulation 3 starts with release type 1. A later setArticulation leaves releaseType as it
    // is.
    releaseType = articulation == 3 ? 1 : 0;

    chord = r.getRiff().getChordAt (*this);

    updateStrumOffset();
    // The end is rounded up to whole grid steps so that the block covers the full strum. With a
    // grid of 120, an offset of 58 gives a length of 120 and an offset of 130 gives 240. The max
    // keeps a grid of 0 from becoming a division by zero.
    const int grid = std::max (1, r.getGridTicks());
    end = begin + (int) std::ceil ((double) strumOffset / grid) * grid;

    lowerBound = -1;
    upperBound = 6;

    // Six is the most a rebuild can add, and clear() keeps the capacity, so later rebuilds refill
    // the list under the lock without allocating.
    notes.reserve (6);
    for (int k = 0; k < 6; ++k)
    {
        // Prepared notes never enter the tracks, so they are not limited to the riff's rows.
        auto note = r.makeToneNote (velocity, 65, 0, begin, begin + 1);
        note->fret = 0;
        note->stringIndex = (int16_t) k;
        note->pitchRow = (int16_t) (r.getOpenStringNote (k) - RiffLimits::lowestPitch);
        stringNotes[(size_t) k] = std::move (note);
    }

    rebuildNotes();

    const RiffSpinLock::ScopedLockType sl (lock);
    pitchRange = { lowestPitchRow, std::max (lowestPitchRow, highestPitchRow + 1) };
    if (strumType == down || strumType == up)
        stringRange = notes.empty() ? Range { 0, 6 }
                                    : Range { notes.front()->stringIndex,
                                              std::max<int> (notes.front()->stringIndex, notes.back()->stringIndex + 1) };
    else
        stringRange = strumType == mute2 ? Range { 1, 2 } : Range { 0, 1 };
}

// Beats per second times ticks per beat. If a beat has 480 ticks, 120 BPM gives 960 ticks per
// second. Without a riffer it assumes denominator 4 and 120 BPM.
float KSRiffStrumBlock::ticksPerSecond() const
{
    const int den = riffer != nullptr ? riffer->getTimeSigDenominator() : 4;
    const float tempo = riffer != nullptr ? riffer->getTempo() : 120.0f;
    return (float) ticksPerBeatFor (den) * tempo / 60.0f;
}

// Strum time in milliseconds as ticks, rounded down: 50 ms at 960 ticks per second is 48 ticks.
int KSRiffStrumBlock::getStrumTicks() const
{
    return (int) (ticksPerSecond() * (float) strumTime / 1000.0f);
}

// For a stroke this is about where the last string starts, one full strum time after begin. Mute
// types have no spread and use begin itself.
int KSRiffStrumBlock::getEffectiveBegin() const
{
    return (strumType == down || strumType == up) ? begin + getStrumTicks() : begin;
}

// n counts the played notes from the lowest string index up, whatever the direction; an up stroke
// mirrors it so that the highest index starts at begin. With 50 ms over 6 notes the step is 10 ms,
// so at 960 ticks per second a down stroke puts note 1 at begin + 9 (9.6 cut) and note 5 at begin
// + 48.
int KSRiffStrumBlock::noteBegin (int n, int count) const
{
    // A single note has no gap to spread, and count - 1 would divide by zero.
    if (count <= 1)
        return begin;
    const float step = (float) strumTime / (float) (count - 1);
    const int k = strumType == down ? n : count - 1 - n;
    return begin + (int) (ticksPerSecond() * (float) k * step / 1000.0f);
}

// Linear ramp from the block's velocity at n = 0 to velocity plus variance at the last n. Velocity
// 100 with variance -40 over 5 notes gives 100, 90, 80, 70, 60. The target is held to 1..127, so
// 120 with +30 ramps to 127. The ramp follows string order and not the stroke direction.
int KSRiffStrumBlock::velocityForNote (int n, int count) const
{
    const int start = velocity;
    const int target = juce::jlimit (1, 127, start + velocityVariance);
    if (count < 2)
        return start;
    return (int) ((float) start + (float) n * (float) (target - start) / (float) (count - 1));
}

// Both bounds are exclusive, so -1 and 6 cut nothing off. A negative fret marks a string the chord
// leaves out.
bool KSRiffStrumBlock::isStringPlayed (int k) const noexcept
{
    return k >= 0 && k < 6 && chord.frets[k] >= 0 && lowerBound < k && k < upperBound;
}

// The extra 10 ticks keep a stroke's span longer than its strum, even at strum time 0. A mute
// takes one grid step.
void KSRiffStrumBlock::updateStrumOffset()
{
    if (strumType == down || strumType == up)
        strumOffset = 10 + getStrumTicks();
    else
        strumOffset = riffer != nullptr ? riffer->getGridTicks() : 120;
}

// Overwrites the prepared note in place, so anyone holding its pointer sees the new values.
// rebuildMidi comes last because the messages have to reflect the fields set above it.
void KSRiffStrumBlock::prepareStringNote (KSRiffToneNote& note, int string, int fret, int n, int count)
{
    const int open = riffer != nullptr ? riffer->getOpenStringNote (string) : 40;
    note.fret = fret;
    note.pitchRow = (int16_t) (open + fret - RiffLimits::lowestPitch);
    note.stringIndex = (int16_t) string;
    note.articulation = articulation;
    note.legatoType = legatoType;
    note.begin = noteBegin (n, count);
    note.end = end;
    note.velocity = velocityForNote (n, count);
    note.releaseVelocity = std::min (note.velocity, 60);
    note.muted = muted;
    note.strumBlock = this;
    note.rebuildMidi();
}

void KSRiffStrumBlock::rebuildNotesLocked()
{
    notes.clear();
    // Starting values for the min and max below. They remain when no note is made, and the range
    // code then turns them into the empty pitch range { 50, 50 }.
    lowestPitchRow = 50;
    highestPitchRow = 0;
    if (strumType != down && strumType != up)
        return;

    // The total must be known before the first note is prepared, since both the strum step and the
    // velocity step divide by count - 1.
    int count = 0;
    for (int k = 0; k < 6; ++k)
        if (isStringPlayed (k))
            ++count;

    int n = 0;
    // Going up through the strings leaves `notes` sorted by string index. The layout, the range
    // code and the leading-note choice rely on that order.
    for (int k = 0; k < 6; ++k)
    {
        if (! isStringPlayed (k) || stringNotes[(size_t) k] == nullptr)
            continue;
        auto& note = stringNotes[(size_t) k];
        notes.push_back (note);
        prepareStringNote (*note, k, chord.frets[k], n, count);
        lowestPitchRow = std::min<int> (lowestPitchRow, note->pitchRow);
        highestPitchRow = std::max<int> (highestPitchRow, note->pitchRow);
        ++n;
    }
}

void KSRiffStrumBlock::rebuildNotes()
{
    const RiffSpinLock::ScopedLockType sl (lock);
    rebuildNotesLocked();
}

// Redoes timing only; fret, velocity and the choice of strings stay as the last rebuild left them.
void KSRiffStrumBlock::layoutStrumNotesLocked()
{
    const int count = (int) notes.size();
    for (int n = 0; n < count; ++n)
    {
        notes[(size_t) n]->begin = noteBegin (n, count);
        notes[(size_t) n]->end = end;
        notes[(size_t) n]->rebuildMidi();
    }
}

void KSRiffStrumBlock::layoutStrumNotes()
{
    const RiffSpinLock::ScopedLockType sl (lock);
    layoutStrumNotesLocked();
}

void KSRiffStrumBlock::relayoutVelocities()
{
    const RiffSpinLock::ScopedLockType sl (lock);
    relayoutVelocitiesLocked();
}

void KSRiffStrumBlock::relayoutVelocitiesLocked()
{
    const int count = (int) notes.size();
    for (int n = 0; n < count; ++n)
    {
        auto& note = *notes[(size_t) n];
        note.velocity = velocityForNote (n, count);
        note.releaseVelocity = std::min (note.velocity, 60);
        note.rebuildMidi();
    }
}

// Both ranges are half-open and read from the current notes: notes on strings 1 to 4 give { 1, 5
// }. The max stops the upper end from falling below the lower one. A mute type takes up a single
// string slot.
void KSRiffStrumBlock::updateStringRange()
{
    const RiffSpinLock::ScopedLockType sl (lock);
    pitchRange = { lowestPitchRow, std::max (lowestPitchRow, highestPitchRow + 1) };
    if (strumType == down || strumType == up)
    {
        if (notes.empty())
            stringRange = { 0, 6 };
        else
            stringRange = { notes.front()->stringIndex, std::max<int> (notes.front()->stringIndex, notes.back()->stringIndex + 1) };
    }
    else
    {
        stringRange = strumType == mute2 ? Range { 1, 2 } : Range { 0, 1 };
    }
}

// Moves the start and keeps the end, so the length changes; moveTo keeps the length instead.
void KSRiffStrumBlock::setBegin (int newBegin)
{
    if (newBegin == begin)
        return;
    const RiffSpinLock::ScopedLockType sl (lock);
    begin = newBegin;
    layoutStrumNotesLocked();
}

void KSRiffStrumBlock::moveTo (int newBegin)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    // Has to run while begin still holds the old value. Moving 480..720 to 600 adds 120 to the end
    // and gives 600..840.
    end += newBegin - begin;
    begin = newBegin;
    layoutStrumNotesLocked();
}

void KSRiffStrumBlock::setBeginEnd (int newBegin, int newEnd)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    begin = newBegin;
    end = newEnd;
    layoutStrumNotesLocked();
}

void KSRiffStrumBlock::setEnd (int newEnd)
{
    if (newEnd == end)
        return;
    const RiffSpinLock::ScopedLockType sl (lock);
    end = newEnd;
    // Note starts don't depend on the block's end, so there is no need for a full layout.
    for (auto& n : notes)
    {
        n->end = newEnd;
        n->rebuildMidi();
    }
}

// Respreads the note starts and refreshes strumOffset, but leaves the block's end where it is.
void KSRiffStrumBlock::setStrumTime (int ms)
{
    if (ms == strumTime)
        return;
    const RiffSpinLock::ScopedLockType sl (lock);
    strumTime = ms;
    updateStrumOffset();
    layoutStrumNotesLocked();
}

void KSRiffStrumBlock::setStrumType (int type)
{
    if (type == strumType)
        return;
    const int old = strumType;
    {
        // The inner scope releases the lock before updateStringRange, which takes it itself.
        const RiffSpinLock::ScopedLockType sl (lock);
        strumType = type;
        updateStrumOffset();
    }
    updateStringRange();
    const RiffSpinLock::ScopedLockType sl (lock);
    // Types 0 and 1 are strokes, 2 and 3 are mutes. Between down and up the same strings play with
    // the same velocities, so new start times are enough. Crossing between stroke and mute creates
    // or drops the notes.
    if ((old < 2) == (type < 2))
        layoutStrumNotesLocked();
    else
        rebuildNotesLocked();
}

void KSRiffStrumBlock::setVelocity (int v)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    velocity = v;
    relayoutVelocitiesLocked();
}

void KSRiffStrumBlock::setVelocityVariance (int v)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    velocityVariance = juce::jlimit (-100, 100, v);
    relayoutVelocitiesLocked();
}

void KSRiffStrumBlock::setMuted (bool shouldBeMuted)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    muted = shouldBeMuted;
    for (auto& n : notes)
        n->muted = shouldBeMuted;
}

void KSRiffStrumBlock::setArticulation (int a)
{
    if (a == articulation)
        return;
    const RiffSpinLock::ScopedLockType sl (lock);
    articulation = a;
    // Goes through the six string notes rather than `notes`, so strings that are not playing now
    // are updated as well.
    for (auto& n : stringNotes)
    {
        if (n == nullptr)
            continue;
        n->articulation = a;
        n->rebuildMidi();
    }
}

void KSRiffStrumBlock::setLegatoType (int t)
{
    if (t == legatoType)
        return;
    const RiffSpinLock::ScopedLockType sl (lock);
    legatoType = t;
    for (auto& n : stringNotes)
    {
        if (n == nullptr)
            continue;
        n->legatoType = t;
        n->rebuildMidi();
    }
}

void KSRiffStrumBlock::setReleaseType (int t)
{
    const RiffSpinLock::ScopedLockType sl (lock);
    releaseType = t;
}

void KSRiffStrumBlock::updatePartialStrumType()
{
    partialStrumType = chord.strumTypeForStringRange (lowerBound, upperBound);
}

// The bound is exclusive: 1 silences strings 0 and 1. Any negative value becomes -1, meaning no
// cut. It is not compared with upperBound, and if the two leave no string between them the block
// has no notes.
void KSRiffStrumBlock::setLowerBound (int lower)
{
    lower = lower < 0 ? -1 : lower;
    if (lower == lowerBound)
        return;
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        lowerBound = lower;
    }
    updatePartialStrumType();
    updateStringRange();
    rebuildNotes();
}

void KSRiffStrumBlock::setUpperBound (int upper)
{
    upper = upper > 6 ? 6 : upper;
    if (upper == upperBound)
        return;
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        upperBound = upper;
    }
    updatePartialStrumType();
    updateStringRange();
    rebuildNotes();
}

void KSRiffStrumBlock::setStringBounds (int lower, int upper, bool recomputeCode)
{
    lower = lower < 0 ? -1 : lower;
    upper = upper > 6 ? 6 : upper;
    {
        const RiffSpinLock::ScopedLockType sl (lock);
        // Crossed or equal bounds fall back to the whole chord: (4, 2) becomes (-1, 6).
        if (lower < upper)
        {
            lowerBound = lower;
            upperBound = upper;
        }
        else
        {
            lowerBound = -1;
            upperBound = 6;
        }
    }
    updateStringRange();
    rebuildNotes();
    // A caller can pass false to keep the present partialStrumType, which stringBoundsForChord
    // uses when chords differ in their number of strings.
    if (recomputeCode)
        updatePartialStrumType();
}

// Here the upper value is itself allowed, as with strum type 3, unlike the half-open stringRange.
// Other ids get { 0, 0 }.
KSRiffStrumBlock::Range KSRiffStrumBlock::propertyRange (int id) noexcept
{
    switch (id)
    {
        case StrumProperty::strumTime: return { 0, 1000 };
        case StrumProperty::strumType: return { 0, 3 };
        case StrumProperty::velocity: return { 0, 127 };
        case StrumProperty::velocityVariance: return { -100, 100 };
        case StrumProperty::articulation: return { 0, 6 };
        case StrumProperty::legatoType: return { 0, 2 };
        default: return { 0, 0 };
    }
}

// p and q list the strings played by the current and the new chord, in ascending order.
KSRiffStrumBlock::Range KSRiffStrumBlock::stringBoundsForChord (const KSChord& newChord) const
{
    std::vector<int> p, q;
    for (int k = 0; k < 6; ++k)
    {
        if (chord.frets[k] >= 0)
            p.push_back (k);
        if (newChord.frets[k] >= 0)
            q.push_back (k);
    }

    // With equally many strings, the same number is cut from each end. Take p = 1..5, bounds 2 and
    // 5, q = 0..4: two strings lie at or below 2, so lower = q[1] = 1; one lies at or above 5, so
    // upper = q[4] = 4. Strings 3 and 4 played before, and 2 and 3 play now.
    if (p.size() == q.size())
    {
        int j = 0, k = 0;
        if (lowerBound != -1)
            for (int s : p)
                j += s <= lowerBound ? 1 : 0;
        if (upperBound != 6)
            for (int s : p)
                k += s >= upperBound ? 1 : 0;
        const int len = (int) q.size();
        Range r;
        r.lower = j > 0 ? q[(size_t) (j - 1)] : -1;
        r.upper = k > 0 ? q[(size_t) (len - k)] : 6;
        return r;
    }

    // Different string counts can't be matched by position, so the partial strum type and the
    // direction choose the range.
    const auto range = newChord.stringRangeForStrumType (partialStrumType, strumType == down);
    return { range.below, range.above };
}

std::shared_ptr<KSRiffToneNote> KSRiffStrumBlock::getStringNote (int k) const
{
    if ((strumType == down || strumType == up) && isStringPlayed (k))
        return stringNotes[(size_t) k];
    return nullptr;
}

// The fixed values for mutes match their stringRange. A stroke without notes reports 0 here and 5
// from getLastStringIndex, the full width.
int KSRiffStrumBlock::getFirstStringIndex() const
{
    if (strumType == mute2)
        return 1;
    if (strumType == mute1)
        return 0;
    const RiffSpinLock::ScopedLockType sl (lock);
    return notes.empty() ? 0 : notes.front()->stringIndex;
}

int KSRiffStrumBlock::getLastStringIndex() const
{
    if (strumType == mute2)
        return 1;
    if (strumType == mute1)
        return 0;
    const RiffSpinLock::ScopedLockType sl (lock);
    return notes.empty() ? 5 : notes.back()->stringIndex;
}

int KSRiffStrumBlock::getLabelNote() const
{
    if (strumType == mute2)
        return 42;
    if (strumType == mute1)
        return 41;
    return highestPitchRow + RiffLimits::lowestPitch;
}

int KSRiffStrumBlock::getLowestNote() const
{
    if (strumType == mute2)
        return 42;
    if (strumType == mute1)
        return 41;
    return lowestPitchRow + RiffLimits::lowestPitch;
}

// The note that starts at begin: the lowest string index on a down stroke, the highest on an up
// stroke. The lock covers the choice, not later reads through the returned pointer.
std::shared_ptr<KSRiffToneNote> KSRiffStrumBlock::getLeadingNote() const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    if (notes.empty())
        return nullptr;
    return strumType == down ? notes.front() : notes.back();
}

bool KSRiffStrumBlock::copyLeadingNoteMidi (ToneNoteMidi& out) const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    if (notes.empty())
        return false;
    out = (strumType == down ? notes.front() : notes.back())->midi;
    return true;
}

// Counts the strings of the whole chord; the block's string bounds play no part.
bool KSRiffStrumBlock::canStrumChord() const noexcept
{
    return (strumType == down || strumType == up) && chord.numPlayedStrings() >= 3;
}

// Taking the values under one lock keeps them consistent, so a move can't yield the new begin with
// the old end.
KSRiffStrumBlock::PlaybackValues KSRiffStrumBlock::getPlaybackValues() const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    PlaybackValues v;
    v.begin = begin;
    v.end = end;
    v.velocity = velocity;
    v.strumType = strumType;
    v.strumTime = strumTime;
    v.releaseType = releaseType;
    v.muted = muted;
    return v;
}

// Appends to `out` without clearing it, in string order even for an up stroke. With 4 notes going
// up, index 3 sounds first and index 0 last.
void KSRiffStrumBlock::copyNotesForPlayback (std::vector<KSRiffToneNote>& out) const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    const int count = (int) notes.size();
    const int first = strumType == down ? 0 : count - 1;
    const int last = strumType == down ? count - 1 : 0;
    for (int n = 0; n < count; ++n)
    {
        out.emplace_back (*notes[(size_t) n]);
        auto& copy = out.back();
        copy.begin += 2;
        // A lone note is both first and last; testing for first beforehand gives it the starting
        // mark and not 0.
        if (n == first)
            copy.cc118Value = releaseType != 0 ? 60 : 100;
        else if (n == last)
            copy.cc118Value = 0;
    }
}

std::vector<std::shared_ptr<KSRiffToneNote>> KSRiffStrumBlock::getNotes() const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    return notes;
}

int KSRiffStrumBlock::getNumNotes() const
{
    const RiffSpinLock::ScopedLockType sl (lock);
    return (int) notes.size();
}

// The values set after creation replace those the new block started with. The notes are rebuilt
// last because their ends and the choice of strings depend on them. The chord is not copied from
// this block.
std::shared_ptr<KSRiffStrumBlock> KSRiffStrumBlock::clone (KSRifferBase& r) const
{
    auto copy = r.makeStrumBlock (r, strumType, strumTime, velocity, velocityVariance, articulation, legatoType, begin);
    copy->end = end;
    copy->lowerBound = lowerBound;
    copy->upperBound = upperBound;
    copy->partialStrumType = partialStrumType;
    copy->releaseType = releaseType;
    copy->rebuildNotes();
    return copy;
}
