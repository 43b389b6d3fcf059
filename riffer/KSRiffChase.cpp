/*
 * Works out which MIDI messages to send when playback begins partway through a riff, so that key
 * switches and controllers match that position. Building a snapshot takes the riff's read locks
 * and copies notes, strums and control points into flat arrays. Preparing the lists then reads
 * only that snapshot, without locks, and writes into fixed-size arrays. The binary searches need
 * notes ordered by begin within a track and points ordered by tick within a lane; strums are
 * sorted during the build.
 */
#include "riffer/KSRiffChase.h"

#include "riffer/KSRiff.h"

#include <algorithm>

namespace RiffChaseDetail
{
    // Reads 0 past the end, so a short message cannot cause an overrun.
    uint8_t byteAt (const juce::MidiMessage& m, int i) noexcept
    {
        return m.getRawDataSize() > i ? m.getRawData()[i] : (uint8_t) 0;
    }

    bool isNoteStatus (uint8_t status) noexcept { return status >= 0x80 && status <= 0x9F; }

    // Maps a bend value to the 14-bit MIDI range, centred on 8192: 50 gives 12287 after
    // truncation, and results are clamped to 0..16383. With snapping, anything that rounds to 0 is
    // sent as exact centre, so 0.4 gives 8192 and not 8224.
    int bendValue (float value, bool snapCentre) noexcept
    {
        if (snapCentre && juce::roundToInt (value) == 0)
            return 8192;
        const int v = (int) (value * 81.91f + 8192.0f);
        return v < 0 ? 0 : (v > 16383 ? 16383 : v);
    }

    void addPair (std::array<SequenceEvent, RiffChaseLists::maxNotes>& out, int& count, int note, int onVelocity,
                  int offVelocity, int tick) noexcept
    {
        // Adds both messages or neither, so a full list never ends with a note-on lacking its
        // note-off.
        if (count + 2 > RiffChaseLists::maxNotes)
            return;
        out[(size_t) count++] = { juce::MidiMessage (0x90, note & 0x7F, onVelocity & 0x7F, (double) tick), -1 };
        out[(size_t) count++] = { juce::MidiMessage (0x80, note & 0x7F, offVelocity & 0x7F, (double) tick), -1 };
    }
}

RiffChaseKeys RiffChaseSnapshot::keysOf (const ToneNoteMidi& midi)
{
    using namespace RiffChaseDetail;
    RiffChaseKeys k;
    k.articulationNote = byteAt (midi.articulationKeyOn, 1);
    k.articulationVelocity = byteAt (midi.articulationKeyOn, 2);
    k.articulationOffVelocity = byteAt (midi.articulationKeyOff, 2);
    k.legatoNote = byteAt (midi.legatoKeyOn, 1);
    k.stringStatus = byteAt (midi.stringKeyOn, 0);
    k.stringNote = byteAt (midi.stringKeyOn, 1);
    k.stringVelocity = byteAt (midi.stringKeyOn, 2);
    return k;
}

std::unique_ptr<RiffChaseSnapshot> RiffChaseSnapshot::build (const KSRiff& riff)
{
    auto s = std::make_unique<RiffChaseSnapshot>();

    for (int k = 0; k < numNoteTracks; ++k)
    {
        // Track k occupies the notes from trackStart[k] up to trackStart[k + 1]. Tracks of 3, 0
        // and 2 notes give 0, 3, 3, 5; the extra last entry closes the final track.
        s->trackStart[(size_t) k] = (int32_t) s->notes.size();
        const auto& track = riff.getTrack (k);
        const RiffScopedReadLock sl (track.lock);
        s->notes.reserve (s->notes.size() + track.notes.size());
        for (const auto& n : track.notes)
        {
            Note e;
            e.begin = n->begin;
            const auto messages = n->getMidiMessages();
            // The note-on may carry a different time from the note's begin, so both are kept:
            // begin for searching, this one for deciding which note sounds first.
            e.noteOnTick = messages.noteOn != nullptr ? (int32_t) messages.noteOn->getTimeStamp() : n->begin;
            e.muted = n->muted;
            e.isTone = n->isToneNote();
            // The type check must come before the cast, as only tone notes have these key
            // messages.
            if (e.isTone)
                e.keys = keysOf (static_cast<const KSRiffToneNote&> (*n).midi);
            s->notes.push_back (e);
        }
    }
    s->trackStart[(size_t) numNoteTracks] = (int32_t) s->notes.size();

    {
        const RiffScopedReadLock sl (riff.strumBlockLock);
        for (const auto& block : riff.strumBlocks)
        {
            const auto values = block->getPlaybackValues();
            if (values.strumType != KSRiffStrumBlock::down && values.strumType != KSRiffStrumBlock::up)
                continue;
            Strum e;
            e.begin = values.begin;
            ToneNoteMidi leading;
            // A strum without a leading note is still stored; it can then be the next strum found,
            // and it supplies no keys.
            if (block->copyLeadingNoteMidi (leading))
            {
                e.hasLeadingNote = true;
                e.keys = keysOf (leading);
            }
            s->strums.push_back (e);
        }
    }
    // Sorting is required by the search in prepare; being stable, it keeps block order for strums
    // that begin together.
    std::stable_sort (s->strums.begin(), s->strums.end(), [] (const Strum& a, const Strum& b) { return a.begin < b.begin; });

    for (int i = 0; i < RiffLimits::numControllerLanes && i < riff.controllers.size(); ++i)
    {
        const auto* lane = riff.controllers[i];
        const RiffScopedReadLock sl (lane->lock);
        // An empty lane gets no entry, so nothing is sent for its controller.
        if (lane->points.empty())
            continue;
        Lane l;
        l.laneIndex = i;
        l.isBend = dynamic_cast<const BendController*> (lane) != nullptr;
        l.controllerNumber = lane->controllerNumber;
        l.firstPoint = (int32_t) s->points.size();
        l.numPoints = (int32_t) lane->points.size();
        for (const auto& p : lane->points)
            s->points.push_back ({ p->tick, p->value, p->curveType, p->handleValue });
        s->lanes.push_back (l);
    }
    return s;
}

// Returns the MIDI value the lane holds at the tick, or -1 when there is nothing to send. Past the
// last point the last value holds; before the first it is 0, which means centre for a bend.
int RiffChaseLists::laneValueAt (const RiffChaseSnapshot& s, const RiffChaseSnapshot::Lane& lane, int tick) noexcept
{
    if (lane.numPoints <= 0)
        return -1;
    const auto toMidi = [&lane] (float v) { return lane.isBend ? RiffChaseDetail::bendValue (v, true) : (int) v; };

    const auto* first = s.points.data() + lane.firstPoint;
    const auto* last = first + lane.numPoints;
    const auto* it = std::lower_bound (first, last, tick, [] (const RiffChaseSnapshot::Point& p, int t) { return p.tick < t; });
    if (it == last)
        return toMidi ((last - 1)->value);
    const auto& p = *it;
    // A point exactly on the tick yields no chase value.
    if (p.tick == tick)
        return -1;
    if (it == first)
        return toMidi (0.0f);
    const auto& q = *(it - 1);
    if (q.curveType == ControlPoint::stair)
        return toMidi (q.value);
    // Of the segments between two points, only stairs and curves produce a value.
    if (q.curveType != ControlPoint::curve)
        return -1;
    // The search guarantees q.tick < tick < p.tick, so the divisor is positive and f lies between
    // 0 and 1. The formula is a cubic Bezier whose two inner control values both equal the handle:
    // from 0 to 100 with handle 50, halfway gives 37.5 + 12.5 = 50.
    const float f = (float) (tick - q.tick) / (float) (p.tick - q.tick);
    const float g = 1.0f - f;
    const float v = 3.0f * (f * f * g + g * g * f) * q.handleValue + g * g * g * q.value + f * f * f * p.value;
    return toMidi (v);
}

juce::MidiMessage RiffChaseLists::laneMessage (const RiffChaseSnapshot::Lane& lane, int v) noexcept
{
    // Pitch bend sends the low seven bits first: 12287 becomes 127, then 95.
    if (lane.isBend)
        return juce::MidiMessage (0xE0, v & 0x7F, (v >> 7) & 0x7F, 0.0);
    return juce::MidiMessage (0xB0, lane.controllerNumber & 0x7F, v & 0x7F, 0.0);
}

// Rebuilds both lists for a start at t. At 0 or below, the lists stay empty and tick stays -1.
void RiffChaseLists::prepare (const RiffChaseSnapshot& s, int t, int length) noexcept
{
    tick = -1;
    numNotes = 0;
    numControllers = 0;
    if (t <= 0)
        return;
    tick = t;

    // Per track the first note at or after t; a muted one leaves that track out.
    const RiffChaseSnapshot::Note* kept = nullptr;
    for (int k = 0; k < RiffChaseSnapshot::numNoteTracks; ++k)
    {
        const auto* first = s.notes.data() + s.trackStart[(size_t) k];
        const auto* last = s.notes.data() + s.trackStart[(size_t) k + 1];
        const auto* it = std::lower_bound (first, last, t, [] (const RiffChaseSnapshot::Note& n, int v) { return n.begin < v; });
        if (it == last || it->muted || it->noteOnTick >= length)
            continue;
        // Keeps the earliest note-on across tracks; on a tie the lower track index wins.
        if (kept == nullptr || it->noteOnTick < kept->noteOnTick)
            kept = it;
    }

    bool isTone = kept != nullptr && kept->isTone;
    RiffChaseKeys keys = kept != nullptr ? kept->keys : RiffChaseKeys {};

    const auto strum = std::lower_bound (s.strums.begin(), s.strums.end(), t,
                                         [] (const RiffChaseSnapshot::Strum& b, int v) { return b.begin < v; });
    // The strum's keys replace the note's only if it begins strictly earlier, so a tie goes to the
    // note.
    if (strum != s.strums.end() && strum->hasLeadingNote && (kept == nullptr || strum->begin < kept->noteOnTick))
    {
        isTone = true;
        keys = strum->keys;
    }

    if (isTone)
    {
        using namespace RiffChaseDetail;
        // Velocity is capped before addPair masks it to seven bits; otherwise 200 would turn into
        // 72 instead of 127.
        if (keys.articulationNote >= 23 && keys.articulationNote <= 30)
            addPair (notes, numNotes, keys.articulationNote, std::min<int> (keys.articulationVelocity, 127),
                     keys.articulationOffVelocity, t);
        if (keys.legatoNote > 0)
            addPair (notes, numNotes, keys.legatoNote, 30, 30, t);
        // The status check rejects bytes that did not come from a note message, whatever their
        // second byte holds.
        if (isNoteStatus (keys.stringStatus) && keys.stringVelocity != 0 && keys.stringNote >= 31 && keys.stringNote <= 36)
            addPair (notes, numNotes, keys.stringNote, 30, 30, t);
    }

    for (const auto& lane : s.lanes)
    {
        const int v = laneValueAt (s, lane, t);
        if (v < 0 || numControllers >= maxControllers)
            continue;
        // The message is created at time 0, so it has to be stamped with the start tick here.
        auto m = laneMessage (lane, v);
        m.setTimeStamp ((double) t);
        controllers[(size_t) numControllers++] = { m, -1 };
    }
}
