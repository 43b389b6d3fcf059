/*
 * Plays the riff's event lists along two paths that share one tick count. On its own transport,
 * onTrigger fires per tick and sends that tick's events, loop restarts and clicks through
 * `output`; in host sync it only keeps the count, and processBlockEvents fills a MIDI buffer using
 * separate read cursors. blockStart has to run before the clock is ticked, because it takes over
 * tempo, requested moves and new lists and then applies the play state. A move sets the count and
 * clock position together under positionLock, and the chase lists supply what should already be in
 * effect at the new tick. The host path receives its moves through hostSeekTick and chasePending.
 */
#include "riffer/KSMidiPlayer.h"

#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"

#include <cmath>

namespace MidiPlayerDetail
{
    // In double: a tick's trigger time must fall on the very sample the host's beat does.
    constexpr double tickLength = 1.0 / 480.0;

    using SequenceSearch::eventTick;
    using SequenceSearch::firstAtOrAfter;
    using SequenceSearch::holderTick;

    bool isNoteOn (const juce::MidiMessage& m) noexcept
    {
        // A status of 0x90 with velocity 0 is a note-off by MIDI convention, so the third byte has
        // to be checked, and the size test has to come before it.
        return m.getRawDataSize() >= 3 && (m.getRawData()[0] & 0xF0) == 0x90 && m.getRawData()[2] != 0;
    }

    bool isNoteOff (const juce::MidiMessage& m) noexcept
    {
        if (m.getRawDataSize() < 3)
            return false;
        const int nibble = m.getRawData()[0] >> 4;
        return nibble == 8 || (nibble == 9 && m.getRawData()[2] == 0);
    }
}

//==============================================================================
int KSMidiPlayerClock::EngineOutput::currentSampleOffset() const { return engine.currentSample; }
void KSMidiPlayerClock::EngineOutput::deliver (const KSEngineEvent& event) { engine.handleEvent (event); }
void KSMidiPlayerClock::EngineOutput::sendCommand (const KSVoiceCommand& command) { engine.dispatchCommand (command); }
void KSMidiPlayerClock::EngineOutput::resetCycleCounters() { engine.resetCycleCounters(); }

//==============================================================================
KSMidiPlayerClock::KSMidiPlayerClock (KSInstrument& e, KSPluginExtAPI* api)
    : engine (e), pluginApi (api), engineOutput (e)
{
    // recomputeIncrement writes only the pending value; copying it here gives the clock a matching
    // one before the first blockStart.
    recomputeIncrement();
    increment = pendingIncrement.load();
}

KSMidiPlayerClock::~KSMidiPlayerClock() = default;

void KSMidiPlayerClock::setOutput (KSPlayerOutput* o) noexcept
{
    output = o != nullptr ? o : &engineOutput;
}

void KSMidiPlayerClock::recomputeIncrement()
{
    const int rate = sampleRate.load();
    // Quarter notes per sample: at 48000 Hz and 120 bpm this is 1/48000 * 120/60 = 1/24000, so a
    // tick of 1/480 quarter lasts 50 samples. The clock reads `increment`, which takes this value
    // over at a block start or when play starts, so the speed does not change in the middle of a
    // block.
    pendingIncrement.store (1.0 / (double) rate * (double) tempo.load() / 60.0, std::memory_order_relaxed);
}

void KSMidiPlayerClock::setTempo (float bpm)
{
    // A tempo that is not a positive number would stall or run away the clock.
    if (! std::isfinite (bpm) || bpm <= 0.0f)
        return;
    if (tempo.exchange (bpm) != bpm)
        recomputeIncrement();
}

void KSMidiPlayerClock::setSampleRate (int rate)
{
    if (rate <= 0)
        return;
    if (sampleRate.exchange (rate) != rate)
        recomputeIncrement();
}

void KSMidiPlayerClock::rebuildClick()
{
    // The click is built as one atomic word so that the trigger cannot read a new note with
    // half-written other bytes. Velocity is capped at 127 and the note masked to 7 bits; note 60
    // with velocity 100 gives 0x643C90.
    const int velocity = std::min<int> (clickVelocity.load(), 127);
    clickWord.store (0x90u | ((uint32_t) (clickNote.load() & 0x7F) << 8) | ((uint32_t) velocity << 16));
}

void KSMidiPlayerClock::setMetronomeNote (uint8_t note)
{
    clickNote.store (note);
    rebuildClick();
}

void KSMidiPlayerClock::setMetronomeVelocity (uint8_t velocity)
{
    clickVelocity.store (velocity);
    rebuildClick();
}

// Takes no lock itself. Count and position describe the same place and have to change together, so
// callers hold positionLock around it, or leave that to their own caller through setPosition. Tick
// 960 gives position 2.0, in quarter notes.
void KSMidiPlayerClock::placeAt (int tick) noexcept
{
    triggerCount = tick;
    // The clock compares before it adds: a position equal to the tick's
    // trigger time fires that tick at the very next sample.
    position = (double) tick * MidiPlayerDetail::tickLength;
    currentTick.store (tick, std::memory_order_relaxed);
}

void KSMidiPlayerClock::setPosition (int tick, bool markRelocated, bool takeLock)
{
    if (takeLock)
        positionLock.enter();
    placeAt (tick);
    // The mark follows the placement: currentTick is stored relaxed, and the release increment in
    // markRelocated publishes it to a reader of the relocation count.
    if (markRelocated)
        this->markRelocated();
    if (takeLock)
        positionLock.exit();
}

void KSMidiPlayerClock::setLoopRange (int start, int end) noexcept
{
    // Both ends share one atomic so that the trigger never pairs an old start with a new end. The
    // cast through uint32_t stops a negative start from spreading its sign bits into the end's
    // half.
    loopRange.store ((uint64_t) (uint32_t) start | ((uint64_t) (uint32_t) end << 32));
}

void KSMidiPlayerClock::requestStop()
{
    // A stop that follows a play request within one block still cancels it.
    requestedPlaying.store (false);
    if (listed.load())
        hostSync.store (false);
}

//==============================================================================
void KSMidiPlayerClock::deliver (const juce::MidiMessage& m)
{
    output->deliver (KSMidiMessageSequence::toEngineEvent (m, output->currentSampleOffset()));
}

void KSMidiPlayerClock::sendAllNotesOff()
{
    KSVoiceCommand command;
    command.type = KSVoiceCommand::fadeOutAll;
    output->sendCommand (command);
}

void KSMidiPlayerClock::prepareChase (int tick) noexcept
{
    chase.prepare (getChaseSnapshot(), tick, getLengthInTicks());
}

void KSMidiPlayerClock::prepareStartAt (int tick)
{
    prepareChase (tick);
    hostSeekTick = tick;
}

// Acts only when the requested state differs from the listed one. Either way the clock first
// leaves the engine and the voices are told to fade; a stop then goes back to the start, while a
// start carries on from the current count.
void KSMidiPlayerClock::applyPlayState (bool takeLock)
{
    const bool wanted = requestedPlaying.load();
    if (wanted == listed.load())
        return;

    engine.removeClock (this);
    listed.store (false);
    sendAllNotesOff();

    if (! wanted)
    {
        returnToStart();
        return;
    }

    increment = pendingIncrement.load (std::memory_order_relaxed);
    if (takeLock)
        positionLock.enter();
    // Marking the start as a relocation makes the first trigger on the internal transport chase to
    // this tick before it plays.
    markRelocated();
    const int at = (int) triggerCount;
    if (takeLock)
        positionLock.exit();

    // The engine starts the clock at its next sample; start() keeps this placement.
    engine.addClock (this, MidiPlayerDetail::tickLength, 1.0, &increment, 0.0, true, false);
    listed.store (true);
    startTick = runStartTick = at;
    lastBlockEndTick = at;
    hostSeekTick = at;
}

// Saves the count and position around the base class's start and puts them back, so playback
// begins where the clock was placed whatever that call sets.
void KSMidiPlayerClock::start (double scale, double step, const std::atomic<double>* source, double startPosition, bool fireAtStart, bool owned)
{
    double keptCount, keptPosition;
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        keptCount = triggerCount;
        keptPosition = position;
    }
    KSClock::start (scale, step, source, startPosition, fireAtStart, owned);
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        triggerCount = keptCount;
        position = keptPosition;
    }
    listed.store (true);
}

void KSMidiPlayerClock::stop()
{
    KSClock::stop();
    listed.store (false);
}

void KSMidiPlayerClock::locate (int tick)
{
    if (isEmpty())
        return;
    seekToTick (tick);
    hostSeekTick = tick;
    deliver (juce::MidiMessage (0xB0, 118, 0, 0.0));
    if (tick <= 0)
        return;
    // A list already prepared for this tick is reused. Controllers go out before notes, so the
    // chased notes begin with their controller values in place.
    if (chase.tick != tick)
        prepareChase (tick);
    for (int i = 0; i < chase.numControllers; ++i)
        deliver (chase.controllers[(size_t) i].message);
    for (int i = 0; i < chase.numNotes; ++i)
        deliver (chase.notes[(size_t) i].message);
}

// Does not mark a relocation, so the next trigger neither fades nor chases because of it. The host
// cursors are sought again at the next block that is read.
void KSMidiPlayerClock::rewind()
{
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        triggerCount = 0.0;
        position = 0.0;
        currentTick.store (0);
    }
    rewindCursors();
    hostSeekTick = 0.0;
}

void KSMidiPlayerClock::returnToStart()
{
    if (stayAtCurrent.load() == 0)
    {
        {
            const RiffSpinLock::ScopedLockType sl (positionLock);
            placeAt (startTick);
            markRelocated();
        }
        runStartTick = startTick;
        // A loop restart left the chase lists prepared for the loop start, so they are rebuilt for
        // the tick playback returns to.
        if (loopRestarted)
        {
            prepareChase (startTick);
            loopRestarted = false;
        }
    }
    if (pluginApi != nullptr)
        pluginApi->setParameterNotifying (playParameter, -1.0f, true);
}

// `a` is the tick being played, and the count already points to the next one. The result is true
// only when the riff's end is reached.
bool KSMidiPlayerClock::onTrigger()
{
    if (isEmpty())
        return false;

    const int length = getLengthInTicks();
    int a = 0;
    bool wasRelocated = false;
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        a = (int) triggerCount;
        triggerCount += 1.0;
        // The host may run on past the riff, so the count is held at the last tick: with a length
        // of 1920 it stays at 1919.
        if (hostSync.load() && triggerCount >= length)
        {
            triggerCount = length - 1;
            a = length - 1;
        }
        currentTick.store ((int) triggerCount, std::memory_order_relaxed);
        wasRelocated = relocated;
        relocated = false;
    }

    if (hostSync.load())
        return false;

    if (a == 0)
        output->resetCycleCounters();

    if (wasRelocated)
    {
        // The fade comes before locate, otherwise it would also catch the notes that locate has
        // just started.
        sendAllNotesOff();
        locate (a);
    }

    const uint64_t range = loopRange.load();
    const int loopStart = (int32_t) (uint32_t) range, loopEnd = (int32_t) (uint32_t) (range >> 32);
    // The end tick is exclusive: with a loop of 480 to 1920, tick 1920 plays nothing and the next
    // trigger plays 480. The test is for equality, so a start beyond the loop end runs on to the
    // riff's end. It stands before the end check, so a loop ending at the riff's length repeats
    // instead of stopping.
    if (loopEnabled.load() && loopEnd - loopStart > 0 && a == loopEnd)
    {
        sendAllNotesOff();
        {
            const RiffSpinLock::ScopedLockType sl (positionLock);
            placeAt (loopStart);
        }
        runStartTick = loopStart;
        prepareChase (loopStart);
        loopRestarted = true;
        locate (loopStart);
        return false;
    }

    if (a >= length)
    {
        sendAllNotesOff();
        if (listed.load())
        {
            // Left true, the request would differ from `listed` once the clock is off, and the
            // next blockStart would start playback again.
            requestedPlaying.store (false);
            hostSync.store (false);
        }
        returnToStart();
        return true;
    }

    emitEventsUpTo (*output, a, runStartTick);
    if (isMetronomeTick (a))
    {
        const uint32_t w = clickWord.load (std::memory_order_relaxed);
        if (w != 0)
            deliver (juce::MidiMessage ((int) (w & 0xFF), (int) ((w >> 8) & 0xFF), (int) ((w >> 16) & 0xFF), 0.0));
    }
    return false;
}

//==============================================================================
void KSMidiPlayerClock::resyncCursors()
{
    if (isEmpty() || ! listed.load())
        return;
    if (hostSync.load())
    {
        // The last block took events before its end, so reading resumes at the first whole tick
        // not yet sent: an end of 100.4 resumes at 101, an end of exactly 101 at 101.
        const double t = std::ceil (lastBlockEndTick);
        seekToTick ((int) t);
        hostSeekTick = t;
        return;
    }
    int t = 0;
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        t = (int) triggerCount;
    }
    seekToTick (t);
}

void KSMidiPlayerClock::blockStart()
{
    increment = pendingIncrement.load (std::memory_order_relaxed);

    // A riff made shorter since the last block: the start stays inside it.
    const int length = getLengthInTicks();
    if (length > 0 && startTick >= length)
        startTick = runStartTick = length - 1;

    // The exchange takes a request once and leaves -1 for none. The move comes before
    // applyPlayState below, so a start in the same block begins at the requested tick.
    const int moveTo = requestedPositionTick.exchange (-1);
    if (moveTo >= 0)
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        placeAt (moveTo);
        markRelocated();
    }

    // New lists come with the chase snapshot of their own build.
    if (applyPendingEvents())
    {
        // The prepared chase came from the previous lists' snapshot, so it is built again; at tick
        // 0 nothing lies before it to chase.
        if (chase.tick > 0)
            prepareChase (chase.tick);
        resyncCursors();
    }
    applyPlayState (true);
}

void KSMidiPlayerClock::relocate (int tick)
{
    prepareChase (tick);
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        placeAt (tick);
        markRelocated();
    }
    startTick = runStartTick = tick;
    sendAllNotesOff();
    // The host path sends the chase with the next block it reads. Setting lastBlockEndTick below
    // keeps that block from looking like a jump back.
    chasePending = tick > 0;
    seekToTick (tick);
    lastBlockEndTick = tick;
    hostSeekTick = tick;
}

void KSMidiPlayerClock::startWithHost (int tick)
{
    requestedPlaying.store (true);
    hostSync.store (true);
    {
        const RiffSpinLock::ScopedLockType sl (positionLock);
        // Placed before applyPlayState, which reads the count to set startTick, runStartTick and
        // the host seek tick.
        placeAt (tick);
        markRelocated();
    }
    chasePending = tick >= 1;
    if (chasePending)
        prepareChase (tick);
    applyPlayState (false);
}

//==============================================================================
void KSMidiPlayerClock::seekHostCursors (double tick) noexcept
{
    using namespace MidiPlayerDetail;
    hostCursors.tone = firstAtOrAfter (getToneNotes().events, tick, holderTick);
    hostCursors.fx = firstAtOrAfter (getFXNotes().events, tick, holderTick);
    hostCursors.legato = firstAtOrAfter (getLegatoNotes().events, tick, holderTick);
    const auto& set = getControllerTracks();
    for (size_t i = 0; i < set.tracks.size() && i < set.laneIds.size(); ++i)
    {
        // Cursors are indexed by lane key, not track index, so a position belongs to its lane
        // wherever the track stands. Key -1 maps to slot 0 and 129 to slot 130, the last one.
        const int key = set.laneIds[i] - KSMidiMessageSequence::firstLaneKey;
        if (key >= 0 && key < KSMidiMessageSequence::maxLaneKeys)
            hostCursors.lanes[(size_t) key] = firstAtOrAfter (set.tracks[i].events, tick, eventTick);
    }
}

void KSMidiPlayerClock::collectHostEvents (juce::MidiBuffer& buffer, double from, double to, double qps, int numSamples)
{
    // Events a previous block left behind come late, at the first sample.
    const auto offsetOf = [&] (double t)
    {
        if (t <= from)
            return 0;
        // Ticks become quarters, then samples: 5 ticks into the block at 1/24000 quarters per
        // sample lands at about sample 250. The limit keeps rounding from pushing an event out of
        // the block.
        return juce::jlimit (0, numSamples - 1, (int) ((t - from) / 480.0 / qps));
    };

    const auto scanNotes = [&] (const NoteEventList& list, int& cursor)
    {
        while (cursor < (int) list.events.size())
        {
            const auto& m = list.events[(size_t) cursor]->message;
            // The range is half-open: an event exactly at `to` stays for the next block, so it is
            // not sent twice.
            if (m.getTimeStamp() >= to)
                break;
            buffer.addEvent (m, offsetOf (m.getTimeStamp()));
            ++cursor;
        }
    };

    // MidiBuffer keeps insertion order for events on the same sample, so the order of these scans
    // decides which list comes first there.
    scanNotes (getToneNotes(), hostCursors.tone);
    const auto& set = getControllerTracks();
    for (size_t i = 0; i < set.tracks.size() && i < set.laneIds.size(); ++i)
    {
        const int key = set.laneIds[i] - KSMidiMessageSequence::firstLaneKey;
        if (key < 0 || key >= KSMidiMessageSequence::maxLaneKeys)
            continue;
        auto& cursor = hostCursors.lanes[(size_t) key];
        const auto& events = set.tracks[i].events;
        while (cursor < (int) events.size())
        {
            const auto& m = events[(size_t) cursor].message;
            if (m.getTimeStamp() >= to)
                break;
            buffer.addEvent (m, offsetOf (m.getTimeStamp()));
            ++cursor;
        }
    }
    scanNotes (getLegatoNotes(), hostCursors.legato);
    scanNotes (getFXNotes(), hostCursors.fx);
}

void KSMidiPlayerClock::processBlockEvents (juce::MidiBuffer& buffer, double from, double to, double qps)
{
    const int length = getLengthInTicks();
    // The negated comparisons also reject NaN, which would pass a plain `<= 0` test.
    if (from >= length || to <= 0.0 || ! (qps > 0.0) || ! (to > from))
        return;

    // Recovers the block's sample count from its tick span: 10.24 ticks at 1/24000 gives 512. At
    // least 1 keeps the offset limits below valid.
    const int numSamples = std::max (1, (int) std::lround ((to - from) / 480.0 / qps));

    if (from <= 0.0 && 0.0 <= to)
        output->resetCycleCounters();

    // A seek tick left by a start, move or list change takes precedence and is used once.
    // Otherwise the cursors carry on, unless the block begins before the last end by more than a
    // rounding error.
    if (hostSeekTick >= 0.0)
    {
        seekHostCursors (hostSeekTick);
        hostSeekTick = -1.0;
    }
    else if (lastBlockEndTick < 0.0 || from < lastBlockEndTick - 1.0e-6)
    {
        // The host went back without a relocation: carry on from here.
        seekHostCursors (from);
    }

    if (chasePending)
    {
        // If the prepared tick lies outside this block, the chase is made for the block's first
        // whole tick: prepared for 96, a block from 100.3 to 110.5 uses 101.
        const int wanted = (int) std::ceil (from);
        if (! (from <= chase.tick && chase.tick < to) && wanted < to)
            prepareChase (wanted);
        if (chase.tick >= 0 && from <= chase.tick && chase.tick < to)
        {
            const int s = juce::jlimit (0, numSamples - 1, (int) ((chase.tick - from) / 480.0 / qps));
            // Note-offs go one sample after the note-ons, except when the chase falls on the
            // block's last sample, where both share it.
            const int sOff = std::min (s + 1, numSamples - 1);
            for (int i = 0; i < chase.numNotes; ++i)
            {
                const auto& m = chase.notes[(size_t) i].message;
                if (MidiPlayerDetail::isNoteOn (m))
                    buffer.addEvent (m, s);
                else if (MidiPlayerDetail::isNoteOff (m))
                    buffer.addEvent (m, sOff);
            }
            for (int i = 0; i < chase.numControllers; ++i)
                buffer.addEvent (chase.controllers[(size_t) i].message, s);
        }
        // Cleared whether or not the chase was written; the early return at the top leaves it set
        // for a later block.
        chasePending = false;
    }

    collectHostEvents (buffer, from, std::min ((double) length, to), qps, numSamples);
    // Stores the unclamped end, because the next block's start is compared with the host's
    // position, not with the riff's length.
    lastBlockEndTick = to;
}
