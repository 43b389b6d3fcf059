#pragma once

#include "riffer/RiffLocks.h"
#include "riffer/RiffTypes.h"
#include "riffer/KSMidiMessageSequence.h"
#include "riffer/KSObjectPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct KSRiffElementBase;
class KSRiff;

// A position on a lane.
struct CurvePosition
{
    int32_t tick = 0;
    float value = 0.0f;
    bool operator== (const CurvePosition& o) const noexcept { return tick == o.tick && value == o.value; }
};

// One point of a controller lane. The segment that starts here either holds
// the value ("stair") or follows a curve bent by a handle.
struct ControlPoint
{
    enum CurveType : int32_t { stair = 0, curve = 1 };

    ControlPoint* prev = nullptr;
    ControlPoint* next = nullptr;
    int32_t tick = 0;
    float value = 0.0f;
    int32_t curveType = curve;
    float curvePointTickProp = 0.5f;
    float curvePointValueProp = 0.5f;
    int32_t handleTick = 0;
    float handleValue = 0.0f;
    float displayX = 0.0f, displayY = 0.0f, handleDisplayX = 0.0f, handleDisplayY = 0.0f;
    RiffSelectionFlag selected;
    int32_t controllerId = 0;

    std::shared_ptr<ControlPoint> clone (KSObjectPool<ControlPoint>& pool) const;
    void updateHandle() noexcept;
    bool canHaveCurve() const noexcept;
    CurvePosition evaluate (float x) const noexcept;
    // Defined only when a next point exists.
    CurvePosition getCurveHandle() const noexcept;
};

using ControlPointPtr = std::shared_ptr<ControlPoint>;

// A lane of points joined by stair or curve segments.
//
// The message thread edits; the generator thread reads through renderToMidi
// and getMidiValueAt, which hold the read lock. Every change of the points or
// their links holds the write lock. The other queries are for the message
// thread and take no lock.
class MidiController
{
public:
    explicit MidiController (int controllerId);
    virtual ~MidiController() = default;

    virtual int toMidiValue (float value, bool snapCentre) const = 0;
    virtual juce::MidiMessage makeMessage (int midiValue, int channel) const = 0;

    void insertPoint (ControlPointPtr p);
    void insertPoints (const std::vector<ControlPointPtr>& run);
    // Merges points sorted by tick in one pass, each after the points already
    // at its tick, as inserting them one by one would: O(n + m), not O(n * m).
    void mergePoints (std::vector<ControlPointPtr> sorted);
    // Puts a point back at the position it was removed from, so points that
    // share its tick keep their order (undo). A position that would break the
    // tick order falls back to insertPoint.
    void insertPointAt (size_t position, ControlPointPtr p);
    void removePoint (const ControlPointPtr& p);
    void removePointsInRange (int fromTick, int toTick);
    std::vector<ControlPointPtr> getPointsInRange (const int range[2]) const;
    std::vector<ControlPointPtr> getPointsInBox (const int tickRange[2], const float valueRange[2]) const;
    std::vector<ControlPointPtr>::const_iterator findPoint (const ControlPoint* p) const;
    ControlPointPtr getNextPoint (const ControlPoint* p) const;
    ControlPointPtr getPreviousPoint (const ControlPoint* p) const;
    float snapValue (float x) const noexcept;
    // MIDI value at a tick for a chase; -1 when nothing is to be sent. Needs a point.
    int getMidiValueAt (int tick) const;
    void renderToMidi (std::vector<SequenceEvent>& events) const;

    virtual void copyFrom (const MidiController& other);
    virtual void moveFrom (MidiController& other);
    void clearPoints();
    // Back to an empty lane of this id, in place (a new riff keeps its lane objects,
    // so a reader on another thread never meets a deleted lane).
    void resetTo (int id);

    const std::vector<ControlPointPtr>& getPoints() const noexcept { return points; }
    int getNumPoints() const;

    std::vector<ControlPointPtr> points;
    int32_t controllerId = 0;
    int32_t controllerNumber = -1;
    float minValue = 0.0f;
    float maxValue = 127.0f;
    RiffReadWriteLock lock;

private:
    // Links p between its neighbours at index `at` and inserts it there; the caller holds the write lock.
    void linkAndInsert (size_t at, ControlPointPtr p);
    void relinkAround (size_t index);
};

// The note-velocity lane: no points, an index of every note and strum block
// by begin tick (velocity descending on equal ticks). Message thread only.
class NoteOnVelocityController : public MidiController
{
public:
    NoteOnVelocityController();

    int toMidiValue (float, bool) const override { return 0; }
    juce::MidiMessage makeMessage (int, int) const override { return {}; }

    void copyFrom (const MidiController& other) override;
    void moveFrom (MidiController& other) override;

    void rebuildIndex (const KSRiff& riff);
    void sortIfNeeded();
    void markNeedsSort() noexcept { needsSort = true; }
    void insertElement (KSRiffElementBase* e);
    void removeElement (const KSRiffElementBase* e);
    // removeElement for every element listed in `sorted` (ascending addresses), in one pass.
    void removeAll (const std::vector<const KSRiffElementBase*>& sorted);
    // insertElement for each element in turn, in one merge.
    void insertEach (const std::vector<KSRiffElementBase*>& batch);
    void clearIndex() { elements.clear(); }
    std::vector<KSRiffElementBase*> getElementsInRange (float t0, float t1) const;
    std::vector<KSRiffElementBase*> getElementsInBox (const float ticks[2], const float velocities[2]) const;
    KSRiffElementBase* getElementNearest (float t0, float t1) const;

    std::vector<KSRiffElementBase*> elements;
    bool needsSort = false;
};

class BendController : public MidiController
{
public:
    BendController() : MidiController (0) {}
    int toMidiValue (float value, bool snapCentre) const override;
    juce::MidiMessage makeMessage (int midiValue, int channel) const override;
};

class CCController : public MidiController
{
public:
    explicit CCController (int id) : MidiController (id) {}
    int toMidiValue (float value, bool) const override { return (int) value; }
    juce::MidiMessage makeMessage (int midiValue, int channel) const override;
};
