#pragma once

#include "riffer/ChordBlock.h"
#include "riffer/KSObjectPool.h"
#include "riffer/KSRiffNote.h"
#include "riffer/KSRiffStrumBlock.h"
#include "riffer/MidiController.h"

#include <memory>
#include <mutex>

class KSRifferBase;

// The riffer's element pools and the makers that take elements from them.
// Declaration order is construction order; destruction runs in reverse, so
// strum blocks (whose teardown releases tone notes) go before the tone-note
// pool. Chord blocks and control points hold no other pooled element.
class RifferNoteAllocators
{
public:
    KSObjectPool<KSRiffFXNote> fxNotePool;
    KSObjectPool<KSRiffLegatoNote> legatoNotePool;
    KSObjectPool<KSRiffToneNote> toneNotePool;
    KSObjectPool<KSRiffStrumBlock> strumBlockPool;
    KSObjectPool<ControlPoint> controlPointPool;
    KSObjectPool<ChordBlock> chordBlockPool;

    std::shared_ptr<KSRiffToneNote> makeToneNote (int velocity, int releaseVelocity, int articulation, int begin, int end);
    // A one-tick note on a string at a fret (open note 40 for a string outside
    // 0..5); none when the pitch would leave the riff's rows 38..88.
    std::shared_ptr<KSRiffToneNote> makeToneNoteOnString (KSRifferBase& riffer, int begin, int velocity, int string, int fret);
    std::shared_ptr<KSRiffLegatoNote> makeLegatoNote (int legatoNoteType, int velocity, int begin, int end);
    std::shared_ptr<KSRiffFXNote> makeFXNote (int velocity, int fxType, int begin, int end);
    std::shared_ptr<KSRiffStrumBlock> makeStrumBlock (KSRifferBase& riffer, int strumType, int strumTime, int velocity,
                                                      int velocityVariance, int articulation, int legatoType, int begin);
    std::shared_ptr<ChordBlock> makeChordBlock (int chordType, int root, int bass, RiffTickRange range);
    std::shared_ptr<ChordBlock> cloneChordBlock (const ChordBlock& block);
    std::shared_ptr<ControlPoint> makeControlPoint (int controllerId, int tick, float value, int curveType);
};

class KSRiff;

// What the riff document and its elements read from the riffer that owns
// them. The riffer implements it; the document model never depends on the
// generator or the player.
class KSRifferBase : public RifferNoteAllocators
{
public:
    virtual ~KSRifferBase() = default;

    // MIDI note of an open string; 40 for an index outside 0..5.
    virtual int getOpenStringNote (int stringIndex) const = 0;
    virtual bool isPlayable (int stringIndex, int fret, bool wideRange) const = 0;
    // Playing tempo in beats per minute.
    virtual float getTempo() const = 0;
    virtual int getTimeSigDenominator() const = 0;
    virtual int getTicksPerMeasure() const = 0;
    virtual int getGridTicks() const = 0;
    virtual KSRiff& getRiff() = 0;
    // Asks the generator for fresh tone-note events.
    virtual void requestToneRegeneration() = 0;

    // Last tick a riff may use: 256 measures.
    int getMaxTick() const { return RiffLimits::maxMeasures * getTicksPerMeasure(); }
    int limitTick (int tick) const { return juce::jlimit (0, getMaxTick(), tick); }

    // Serialises whole-document operations (load, new, clear, state write and
    // restore, every edit-manager entry). Never taken on the audio thread.
    std::recursive_mutex documentMutex;
};
