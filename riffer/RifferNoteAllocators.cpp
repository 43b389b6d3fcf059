/*
 * Takes elements from the pools and fills in their fields; putting them into the riff is left to
 * the caller. The string-note and strum-block makers hold the begin within the riffer's tick
 * limits, while the plain note makers store velocities and ticks as they get them.
 */
#include "riffer/RifferNoteAllocators.h"

std::shared_ptr<KSRiffToneNote> RifferNoteAllocators::makeToneNote (int velocity, int releaseVelocity, int articulation, int begin, int end)
{
    auto n = makePooled (toneNotePool);
    n->velocity = velocity;
    n->releaseVelocity = releaseVelocity;
    n->articulation = articulation;
    n->begin = begin;
    n->end = end;
    return n;
}

std::shared_ptr<KSRiffToneNote> RifferNoteAllocators::makeToneNoteOnString (KSRifferBase& riffer, int begin, int velocity, int string, int fret)
{
    const int open = (string >= 0 && string < RiffLimits::numStrings) ? riffer.getOpenStringNote (string) : 40;
    // Tested before the pool is touched. Open note 40 at fret 48 gives 88 and passes; fret 49
    // gives null, which callers must expect.
    if (! RiffLimits::isPlaceablePitch (open + fret))
        return nullptr;
    begin = riffer.limitTick (begin);
    // The end follows from the limited begin, so the note is one tick long even when its begin was
    // moved. A caller that wants a longer note sets the end afterwards.
    auto n = makeToneNote (velocity, 65, 0, begin, begin + 1);
    n->placeOnString (string, fret, open);
    return n;
}

std::shared_ptr<KSRiffLegatoNote> RifferNoteAllocators::makeLegatoNote (int legatoNoteType, int velocity, int begin, int end)
{
    auto n = makePooled (legatoNotePool);
    n->legatoNoteType = legatoNoteType;
    n->velocity = velocity;
    n->begin = begin;
    n->end = end;
    return n;
}

std::shared_ptr<KSRiffFXNote> RifferNoteAllocators::makeFXNote (int velocity, int fxType, int begin, int end)
{
    auto n = makePooled (fxNotePool);
    n->velocity = velocity;
    n->fxType = fxType;
    n->begin = begin;
    n->end = end;
    return n;
}

std::shared_ptr<KSRiffStrumBlock> RifferNoteAllocators::makeStrumBlock (KSRifferBase& riffer, int strumType, int strumTime, int velocity,
                                                                        int velocityVariance, int articulation, int legatoType, int begin)
{
    auto b = makePooled (strumBlockPool);
    b->init (riffer, strumType, strumTime, velocity, velocityVariance, articulation, legatoType, riffer.limitTick (begin));
    return b;
}

std::shared_ptr<ChordBlock> RifferNoteAllocators::makeChordBlock (int chordType, int root, int bass, RiffTickRange range)
{
    auto b = makePooled (chordBlockPool);
    b->init (chordType, root, bass, range.begin, range.end);
    return b;
}

std::shared_ptr<ChordBlock> RifferNoteAllocators::cloneChordBlock (const ChordBlock& block)
{
    auto b = makePooled (chordBlockPool);
    b->init (block.chordType, block.chord.root, block.chord.bass, block.begin, block.end);
    // Written after init, so the clone ends with the source's type, extension, alteration and
    // whole chord, whatever init put there.
    b->chordType = block.chordType;
    b->extension = block.extension;
    b->alteration = block.alteration;
    b->chord = block.chord;
    return b;
}

std::shared_ptr<ControlPoint> RifferNoteAllocators::makeControlPoint (int controllerId, int tick, float value, int curveType)
{
    auto p = makePooled (controlPointPool);
    p->controllerId = controllerId;
    // A negative tick becomes 0; no upper limit applies, since no riffer is passed to give one.
    p->tick = std::max (0, tick);
    p->value = value;
    p->curveType = curveType;
    return p;
}
