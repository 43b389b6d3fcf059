/*
 * Turns the riff document into event lists for the player and keeps the musical timing, file
 * exchange and auditions around it. Other threads set request flags; the generator thread polls
 * them in run(), builds lists in runJob() and publishes them with handOver(), which drops them if
 * documentVersion has moved since the job began. Loading holds documentMutex and keeps that
 * version odd until the new riff is complete, then asks for a full rebuild. Tempo, time signature,
 * grid and measure count are mirrored in atomics, so the tick arithmetic needs no lock. Auditions
 * are clocks handed to the engine and watched through shared flags.
 */
#include "riffer/KSRiffer.h"

#include "engine/KSChord.h"
#include "engine/KSChordClock.h"
#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"
#include "engine/KSStrumClock.h"
#include "base/KSPluginExtAPI.h"
#include "base/LocalAppInfo.h"
#include "riffer/KSMidiImport.h"
#include "riffer/KSRiffFileExport.h"
#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"
#include "riffer/KSRiffGeneratorJobs.h"

#include <algorithm>
#include <cmath>

namespace RifferPreview
{
    // One tick as a fraction of a quarter note: a quarter has 480 ticks. Both auditions hand it to
    // the engine with their clock.
    constexpr float tickLength = 1.0f / 480.0f;

    // The engine owns a preview once it is listed (a queued removal must not
    // race a delete); the riffer watches it through a shared flag instead.
    class StrumPreview final : public KSStrumClock
    {
    public:
        StrumPreview (KSInstrument& e, const KSStrumBlockStrikes& s, bool fade, std::shared_ptr<std::atomic<bool>> r)
            : KSStrumClock (e, s, fade), running (std::move (r)) {}
        void stop() override
        {
            // The base class finishes first, then the flag falls. Once the riffer sees false it no
            // longer passes this clock to removeClock.
            KSStrumClock::stop();
            running->store (false);
        }

    private:
        // Shared with the riffer, so stop() can still write to it after the riffer has dropped its
        // own pointer or moved on to a newer preview.
        std::shared_ptr<std::atomic<bool>> running;
    };

    class ChordPreview final : public KSChordClock
    {
    public:
        ChordPreview (KSInstrument& e, const KSChord& c, int spread, const int32_t* open, std::shared_ptr<std::atomic<bool>> r)
            : KSChordClock (e, c, spread, open), running (std::move (r)) {}
        void stop() override
        {
            // Same order as in StrumPreview: the flag falls only after the clock has stopped.
            KSChordClock::stop();
            running->store (false);
        }

    private:
        std::shared_ptr<std::atomic<bool>> running;
    };

    // MIDI notes of standard guitar tuning, lowest string first, used while neither an open-string
    // source nor a table is bound.
    constexpr int32_t defaultOpenStrings[RiffLimits::numStrings] = { 40, 45, 50, 55, 59, 64 };
    constexpr int metronomeFxTable[] = { 1 };
    constexpr float minTempo = 5.0f, maxTempo = 999.0f;
    constexpr int maxTimeSignaturePart = 64;
}

KSRiffer::KSRiffer (KSInstrument& e, KSPluginExtAPI* processor) : KSMidiPlayerV1 (e, processor)
{
    setTimeSignature (riff.timeSigNumerator, riff.timeSigDenominator, false);
    // The members start at 4/4, so a riff with another signature raises the flag in the call
    // above. It is lowered here so that construction does not count as a change.
    timeSignatureChanged.store (false);
    measureCount.store (juce::jlimit (1, RiffLimits::maxMeasures, riff.measures));
    setQuantize (riff.quantize);
    setTempo (riff.tempo, false);
    // Taken over directly so that increment is set from the start: the auditions give the engine
    // its address.
    increment = pendingIncrement.load();
    setMetronomeVelocity (100);
    setMetronomeSound (0);
}

void KSRiffer::startGenerator()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

KSRiffer::~KSRiffer()
{
    // The generator reads the riff, so its thread has to be joined before the document is emptied.
    shutDown();
    riff.clear();
}

void KSRiffer::shutDown()
{
    // A derived destructor calls this first and ~KSRiffer calls it again; the second call must do
    // nothing.
    if (isShutDown)
        return;
    isShutDown = true;

    // Out of the engine's list first, then the thread: nothing may tick or
    // read what is about to go.
    engine.removeClock (this);
    // A running audition reads increment through the pointer it was added with, so it must leave
    // the engine before this object goes. One that has already ended is left alone, since its
    // pointer may be stale.
    if (isStrumPreviewRunning())
        engine.removeClock (strumPreviewClock);
    if (isChordPreviewRunning())
        engine.removeClock (chordPreviewClock);

    // The exit flag is set before the wake-up, so a thread sleeping in wait (100) finds it on
    // waking and leaves its loop at once.
    signalThreadShouldExit();
    notify();
    // A running job is never overtaken: wait as long as it takes.
    if (! waitForThreadToExit (2000))
    {
        juce::Logger::writeToLog ("riff generator: a job is still running after 2000 ms");
        waitForThreadToExit (-1);
    }
    riffThreadWasJoined (this);
}

//==============================================================================
void KSRiffer::run()
{
    // "Riffer Midi Generator" is longer than the 15 characters Linux keeps.
    juce::Thread::setCurrentThreadName ("Riff generator");
    while (! threadShouldExit())
    {
        int kind = 0, lane = 0;
        // Requests come from any thread, the audio thread too, so they only
        // set flags: poll for them.
        if (! takeNextRequest (kind, lane))
        {
            wait (100);
            continue;
        }
        // The result can be ignored: false means an exit was requested, and the loop condition
        // sees that itself.
        runJob (kind, lane);
    }
    riffThreadBodyEnds (this);
}

bool KSRiffer::runJob (int kind, int laneIndex)
{
    // The replacement asks for a full rebuild once the new document is whole.
    const uint32_t version = documentVersion.load();
    // An odd version means a replacement is in progress. The job is dropped but counts as done,
    // because false is kept for a thread that must exit.
    if ((version & 1u) != 0)
        return true;

    GeneratedLists lists;
    switch (kind)
    {
        case fullRebuild:
            return rebuildAll (version);
        case toneEvents:
            buildTone (lists);
            break;
        case fxEvents:
            lists.fx = KSRiffGeneratorJobs::buildTrackList (riff, RiffLimits::fxTrack);
            lists.hasFx = true;
            break;
        case legatoEvents:
            lists.legato = KSRiffGeneratorJobs::buildTrackList (riff, RiffLimits::legatoTrack);
            lists.hasLegato = true;
            break;
        case tempoEvent:
            // The meta jobs go straight to the player without the version check in handOver: they
            // are built from the riffer's own tempo and time signature, not from the document.
            rebuildMeta (true, false);
            return true;
        case timeSignatureEvent:
            rebuildMeta (false, true);
            return true;
        case metaEvents:
            rebuildMeta (true, true);
            return true;
        case laneEvents:
            lists.lanes.push_back ({ laneIndex, KSRiffGeneratorJobs::renderLane (riff, laneIndex) });
            break;
        default:
            return true;
    }
    if (shouldExit())
        return false;
    handOver (lists, version);
    return true;
}

bool KSRiffer::rebuildAll (uint32_t version)
{
    GeneratedLists lists;
    lists.lanes.reserve ((size_t) RiffLimits::numControllerLanes);
    for (int i = 0; i < RiffLimits::numControllerLanes; ++i)
    {
        // Checked between lanes, so a shutdown waits for one lane at most rather than for the
        // whole rebuild.
        if (shouldExit())
            return false;
        lists.lanes.push_back ({ i, KSRiffGeneratorJobs::renderLane (riff, i) });
    }
    if (shouldExit())
        return false;
    buildTone (lists);
    if (shouldExit())
        return false;
    lists.fx = KSRiffGeneratorJobs::buildTrackList (riff, RiffLimits::fxTrack);
    lists.legato = KSRiffGeneratorJobs::buildTrackList (riff, RiffLimits::legatoTrack);
    lists.hasFx = lists.hasLegato = true;
    // Published here already, ahead of the lists. If handOver then rejects the lists, these two
    // messages have still been sent.
    rebuildMeta (true, true);
    if (shouldExit())
        return false;
    handOver (lists, version);
    return true;
}

void KSRiffer::buildTone (GeneratedLists& lists)
{
    // Notes and marks come from the same pass over the riff and are later handed over together, so
    // they describe the same state of the document.
    lists.tone = KSRiffGeneratorJobs::buildToneList (riff, lists.toneMarks);
    lists.hasTone = true;
}

void KSRiffer::handOver (GeneratedLists& lists, uint32_t version)
{
    // The snapshot is read from the document right after the lists, and the
    // audio thread takes both in the same block.
    auto snapshot = RiffChaseSnapshot::build (riff);
    // Read while the document was replaced: the replacement's own rebuild follows.
    if (documentVersion.load() != version)
        return;
    const ScopedHandOver unit (*this);
    for (auto& lane : lists.lanes)
        setLaneEvents (lane.laneId, std::move (lane.events));
    if (lists.hasTone)
    {
        setPendingToneNotes (std::move (lists.tone));
        // Always this build's marks: an empty list retires the previous build's.
        setLaneEvents (toneBuildLaneKey, std::move (lists.toneMarks));
    }
    if (lists.hasFx)
        setPendingFXNotes (std::move (lists.fx));
    if (lists.hasLegato)
        setPendingLegatoNotes (std::move (lists.legato));
    setPendingChaseSnapshot (std::move (snapshot));
}

void KSRiffer::rebuildMeta (bool withTempo, bool withTimeSignature)
{
    if (withTempo)
        setTempoMessage (KSRiffGeneratorJobs::makeTempoEvent (getTempo(), denominator.load()));
    if (withTimeSignature)
        setTimeSignatureMessage (KSRiffGeneratorJobs::makeTimeSignatureEvent (numerator.load(), denominator.load()));
}

//==============================================================================
int KSRiffer::getOpenStringNote (int s) const
{
    // An out-of-range index gets the default note of string 0. Otherwise the control module's live
    // values win over the plain table, and the table over the defaults.
    if (s < 0 || s >= RiffLimits::numStrings)
        return 40;
    if (sharedOpenStrings != nullptr)
        return sharedOpenStrings[s].load (std::memory_order_relaxed);
    return openStringNotes != nullptr ? openStringNotes[s] : RifferPreview::defaultOpenStrings[s];
}

int KSRiffer::getStringNoteByType (int s, int type) const
{
    // The type selects an offset and is not itself added to the note. With an open string of 40,
    // type 5 gives 52, type 7 gives 47, type 9 gives 56 and an unlisted type gives 28.
    const int open = getOpenStringNote (s);
    switch (type)
    {
        case 3: return open + 19;
        case 5: return open + 12;
        case 7: return open + 7;
        case 9: return open + 16;
        case 12: return open;
        default: return open - 12;
    }
}

int KSRiffer::getStringChannel (int s) const
{
    // The table counts channels from 0 and the result counts from 1. An unknown string or an
    // unbound table gives channel 1.
    const int channel = (stringChannels != nullptr && s >= 0 && s < RiffLimits::numStrings) ? (*stringChannels)[(size_t) s] : 0;
    return channel + 1;
}

void KSRiffer::setTempo (float bpm, bool storeInRiff)
{
    // Tested before the clamp because limiting cannot repair a NaN. Zero and negative values are
    // ignored, while 1200 is accepted and becomes 999.
    if (! std::isfinite (bpm) || bpm <= 0.0f)
        return;
    bpm = juce::jlimit (RifferPreview::minTempo, RifferPreview::maxTempo, bpm);
    if (storeInRiff)
        riff.setTempo (bpm);
    KSMidiPlayerV1::setTempo (bpm);
}

int KSRiffer::setTimeSignature (int num, int den, bool storeInRiff)
{
    using RifferPreview::maxTimeSignaturePart;
    if (! isValidTimeSignature (num, den) || num > maxTimeSignaturePart || den > maxTimeSignaturePart)
        return ticksPerBar.load();
    if (storeInRiff)
        riff.setTimeSignature (num, den);
    // Compared before the new pair is stored, otherwise a change could not be detected. Setting
    // the same pair again does not raise the flag.
    if (num != numerator.load() || den != denominator.load())
        timeSignatureChanged.store (true);
    numerator.store (num);
    denominator.store (den);
    // Exact for the allowed denominators, since powers of two up to 64 divide 1920. In 6/8 a beat
    // is 1920 / 8 = 240 ticks and the bar is 6 * 240 = 1440.
    const int perBeat = RiffLimits::ticksPerWhole / den;
    ticksPerBeat.store (perBeat);
    ticksPerBar.store (num * perBeat);
    return num * perBeat;
}

juce::String KSRiffer::getTimeSignatureText() const
{
    return juce::String (numerator.load()) + "/" + juce::String (denominator.load());
}

void KSRiffer::applyRiffHeader()
{
    // The values come from the riff, so they are applied with storeInRiff off and are not written
    // back.
    setTimeSignature (riff.timeSigNumerator, riff.timeSigDenominator, false);
    setQuantize (riff.quantize);
    measureCount.store (juce::jlimit (1, RiffLimits::maxMeasures, riff.measures));
    // While the riff follows the host, the host's tempo stays in force; the riff's own remains in
    // the document.
    const bool followsHost = liveValues.hostSyncValue != nullptr && liveValues.hostSyncValue->load() != 0;
    if (! followsHost)
        setTempo (riff.tempo, false);
    // Calls the player's version directly: the riffer's own setLoopRange would write the same
    // numbers back into the riff.
    KSMidiPlayerV1::setLoopRange (riff.loopStart, riff.loopEnd);
    setLoopEnabled (riff.loopMode);
}

void KSRiffer::notifyDocumentReplaced()
{
    // The editor's message for "the riff was replaced: read it all again".
    constexpr int documentReplacedMessage = 7;
    if (engine.controlModule != nullptr)
        engine.controlModule->notify (documentReplacedMessage);
}

void KSRiffer::setQuantize (int index)
{
    int stored = 0;
    {
        // loadRiffFromXml already holds this mutex when it gets here through applyRiffHeader,
        // which is one reason it must be recursive.
        const std::lock_guard<std::recursive_mutex> lock (documentMutex);
        riff.setQuantize (index);
        // Read back rather than using index, so the grid follows what the riff actually stored.
        stored = riff.quantize;
    }
    quantizeIndex = stored;
    const auto q = quantizeNameToTicks (stored);
    // At least 1, because the grid functions below divide by this value.
    gridTicks = std::max (1, q.ticks);
    gridIsTriplet = q.triplet;
}

int KSRiffer::snapTickToGrid (int tick) const noexcept
{
    const int g = gridTicks;
    // The second modulo makes the remainder non-negative for ticks below zero, so -30 on a grid of
    // 120 has remainder 90 and snaps to 0. An exact half goes down: 180 becomes 120, and 181
    // becomes 240.
    const int r = ((tick % g) + g) % g;
    const int down = tick - r;
    return r * 2 > g ? down + g : down;
}

int KSRiffer::ceilTickToGrid (int tick) const noexcept
{
    const int g = gridTicks;
    // A tick already on the grid stays: with a grid of 120, 240 gives 240 and 241 gives 360.
    return g * (int) std::ceil ((float) tick / (float) g);
}

int KSRiffer::floorTickToGrid (int tick) const noexcept
{
    const int g = gridTicks;
    return tick - tick % g;
}

RiffPosition KSRiffer::tickToPosition (int tick) const noexcept
{
    const int perBar = ticksPerBar.load(), perBeat = ticksPerBeat.load(), num = numerator.load();
    RiffPosition p;
    // All four parts count from 0: bar, beat, 120-tick step and remaining ticks. In 4/4, tick 2650
    // is bar 1 and beat 5 % 4 = 1; the rest is 730 - 480 = 250, giving step 2 and 10 ticks.
    // positionToTick reverses this.
    p.parts[0] = tick / perBar;
    p.parts[1] = (tick / perBeat) % num;
    const int rest = tick % perBar - p.parts[1] * perBeat;
    p.parts[2] = rest / 120;
    p.parts[3] = rest % 120;
    return p;
}

int KSRiffer::positionToTick (const RiffPosition& p) const noexcept
{
    return ticksPerBeat.load() * p.parts[1] + ticksPerBar.load() * p.parts[0] + p.parts[2] * 120 + p.parts[3];
}

std::pair<bool, int> KSRiffer::parsePosition (const juce::String& text) const
{
    const auto parts = juce::StringArray::fromTokens (text, ".", "");
    if (parts.size() != 4)
        return { false, -1 };
    // Computed in 64 bits so that a bar number such as 9999999, whose tick does not fit an int,
    // fails the range check below instead of wrapping round.
    const int64_t perBar = ticksPerBar.load(), perBeat = ticksPerBeat.load();
    const int64_t tick = perBar * (parts[0].getLargeIntValue() - 1) + parts[3].getLargeIntValue()
                         + (parts[1].getLargeIntValue() - 1) * perBeat + parts[2].getLargeIntValue() * 120 - 120;
    if (tick < 0 || tick >= perBar * RiffLimits::maxMeasures)
        return { false, -1 };
    return { true, (int) tick };
}

float KSRiffer::ticksForSeconds (int den, float bpm, float seconds) noexcept
{
    if (den <= 0)
        return 0.0f;
    // The tempo counts beats of the given denominator, not quarters. At 120 bpm, half a second is
    // one beat: 480 ticks for denominator 4, 240 for 8.
    return (float) (RiffLimits::ticksPerWhole / den) * (bpm / 60.0f) * seconds;
}

void KSRiffer::setMeasureCount (int n)
{
    if (n == riff.measures)
        return;
    const int perBar = ticksPerBar.load();
    const int old = riff.measures;

    riff.setMeasures (n);
    // Read back because the riff decides what it stores; the length and the loop below must follow
    // that value, not n.
    const int measures = riff.measures;
    measureCount.store (measures);
    const int length = measures * perBar;

    // The player keeps its start inside the new length itself, at its next block.
    if (getCurrentTick() >= length)
        requestPosition (length - 1);

    // A loop that starts inside the new length is cut at its end; one that lies wholly beyond is
    // emptied. Going from 16 to 8 bars of 4/4 leaves 15360 ticks, so 7680..23040 becomes
    // 7680..15360 and 17280..23040 becomes 0..0.
    if (riff.loopEnd > length)
    {
        if (riff.loopStart < length)
            setLoopRange (riff.loopStart, length);
        else
            setLoopRange (0, 0);
    }

    requestGeneration (fullRebuild);

    // Only growth adds ticks to work on, so the strings are rebuilt just for the added bars, from
    // the old end to the new one.
    if (measures > old)
        riff.rebuildAllStrings (RiffTickRange::make (old * perBar, measures * perBar));
}

void KSRiffer::clearMeasure (int bar)
{
    // Tested before the transaction opens, so a bad bar number leaves no empty step in the
    // history.
    if (bar < 0 || bar >= RiffLimits::maxMeasures)
        return;
    // One step in the history: an undo brings the whole bar back.
    editManager.beginTransaction ("Clear Measure", true);
    clearMeasureInTransaction (bar);
}

void KSRiffer::clearMeasureInTransaction (int bar)
{
    const int perBar = ticksPerBar.load();
    if (bar < 0 || bar >= RiffLimits::maxMeasures)
        return;
    // The end belongs to the next bar: in 4/4, bar 2 is 3840..5760, and a note beginning at 5760
    // stays.
    const auto range = RiffTickRange::make (bar * perBar, (bar + 1) * perBar);

    // Held from the search to the last deletion, so the gathered elements are still the document's
    // when they are deleted.
    const std::lock_guard<std::recursive_mutex> sl (documentMutex);
    std::vector<RiffNotePtr> notes;
    // Gathers shared pointers first and deletes later, so the track lists are not altered while
    // they are walked. A note that begins in an earlier bar and rings into this one is not taken.
    auto collect = [&] (int track) {
        for (const auto& n : riff.getTrack (track).notes)
            if (n->begin >= range.begin && n->begin < range.end)
                notes.push_back (n);
    };
    collect (RiffLimits::legatoTrack);
    collect (RiffLimits::fxTrack);
    for (int s = 0; s < 6; ++s)
        collect (RiffLimits::firstStringTrack + s);

    StrumBlockList blocks;
    // Blocks go by overlap, unlike notes: one from 3800 to 3900 meets the bar 3840..5760 and is
    // taken, while one ending exactly at 3840 is not. The max covers a block whose end lies before
    // its begin.
    for (const auto& b : riff.strumBlocks)
        if (b->begin < range.end && range.begin < std::max (b->begin, b->end))
            blocks.push_back (b);

    if (! notes.empty())
        editManager.deleteNotes (std::move (notes));
    // Lane searches include their end tick: the next bar's first point stays.
    for (int lane : { 0, 2, 65, 11 })
        editManager.deleteCCPointsInRange (lane, RiffTickRange::make (range.begin, range.end - 1));
    if (! blocks.empty())
        editManager.deleteStrumBlocks (blocks);
    editManager.updateModifiedState();
}

void KSRiffer::setLoopMode (bool on)
{
    riff.loopMode = on;
    setLoopEnabled (on);
}

void KSRiffer::setLoopRange (int begin, int end)
{
    // Stored in both places because the riff's copy is what gets saved and the player's is what
    // plays; applyRiffHeader later carries the values from riff to player.
    riff.loopStart = begin;
    riff.loopEnd = end;
    KSMidiPlayerV1::setLoopRange (begin, end);
}

int KSRiffer::clampToLength (double tick) const noexcept
{
    if (tick < 0.0)
        return 0;
    const int length = getLengthInTicks();
    // Rounds up, so 100.2 gives 101, and stops at the last tick. The comparison is made in double
    // because a very large tick would not fit the int it is cast to.
    const double up = std::ceil (tick);
    return up >= (double) length ? length - 1 : (int) up;
}

void KSRiffer::setMetronomeSound (int index)
{
    generation.metronomeSound = index;
    const int fx = RifferPreview::metronomeFxTable[0];
    // The table entry is 1, which is below 8, so the note is 1 + 89 = 90.
    setMetronomeNote ((uint8_t) (fx < 8 ? fx + 89 : fx + 92));
}

bool KSRiffer::isMetronomeTick (double tick) const
{
    if (metronomeOn.load (std::memory_order_relaxed) == 0)
        return false;
    const int t = (int) tick;
    const int perBeat = ticksPerBeat.load (std::memory_order_relaxed);
    // Rejects ticks off the beat, and also avoids a modulo by zero.
    if (perBeat <= 0 || t % perBeat != 0)
        return false;
    const int num = numerator.load (std::memory_order_relaxed);
    if (num == 1)
        return true;
    const int beat = t / perBeat;
    // Clicks every third beat: once per bar in 3/4, twice in 6/8. The beat count need not restart
    // at the bar, because the bar is a multiple of 3 beats long.
    if (num % 3 == 0)
        return beat % 3 == 0;
    // An odd bar length shifts the parity from bar to bar, so the beat is first reduced to its
    // place in the bar. In 5/4, beat 6 is place 1 of the second bar and clicks, although 6 is
    // even.
    if (num % 2 == 1)
        return (beat % num) % 2 == 1;
    // Even bars keep the parity, so the running count is enough: 4/4 clicks on its second and
    // fourth beats.
    return beat % 2 == 1;
}

//==============================================================================
void KSRiffer::queueFadeOut()
{
    // Runs on the audio thread at the next block, never here beside the renderer.
    KSVoiceCommand command;
    command.type = KSVoiceCommand::fadeOutAll;
    // Calling an empty std::function throws, so without a bound queue the fade is dropped.
    if (commandQueue)
        commandQueue (command);
}

void KSRiffer::previewStrumBlock (const KSRiffStrumBlock& block, int flags)
{
    // A new audition replaces the one still running: its voices are told to fade and its clock
    // leaves the engine before the next is added.
    if (isStrumPreviewRunning())
    {
        queueFadeOut();
        engine.removeClock (strumPreviewClock);
    }
    engine.collectRetiredClocks();

    KSStrumBlockStrikes strikes;
    strikes.begin = block.begin;
    strikes.end = block.end;
    strikes.upstroke = block.strumType == KSRiffStrumBlock::up;
    strikes.muted = block.muted;
    for (const auto& note : block.getNotes())
        strikes.strikes.push_back ({ note->begin, note->velocity, (int16_t) note->stringIndex, (int16_t) note->pitchRow });
    if (const auto leading = block.getLeadingNote())
    {
        const auto& m = leading->midi.articulationKeyOn;
        // Three bytes hold a complete MIDI channel message; anything longer is cut so that it fits
        // the fixed array.
        strikes.firstMessageSize = std::min (m.getRawDataSize(), 3);
        for (int i = 0; i < strikes.firstMessageSize; ++i)
            strikes.firstMessage[i] = m.getRawData()[i];
    }

    // A new flag for each audition. If the previous clock stops late it clears its own flag, and
    // the new audition is still seen as running.
    strumPreviewRunning = std::make_shared<std::atomic<bool>> (true);
    auto* clock = new RifferPreview::StrumPreview (engine, strikes, (flags & 1) != 0, strumPreviewRunning);
    strumPreviewClock = clock;
    // The engine owns the clock from here; strumPreviewClock only watches it. Passing the address
    // of increment rather than its value lets later changes to it reach the audition.
    engine.addClock (clock, (double) RifferPreview::tickLength, 1.0, &increment, 0.0, true, true);
}

void KSRiffer::stopStrumPreview()
{
    if (strumPreviewClock == nullptr)
        return;
    // If the audition ended by itself, the pointer may already be stale, so it is only forgotten
    // below and not given to the engine.
    if (isStrumPreviewRunning())
    {
        queueFadeOut();
        engine.removeClock (strumPreviewClock);
    }
    strumPreviewClock = nullptr;
    strumPreviewRunning = nullptr;
    engine.collectRetiredClocks();
}

void KSRiffer::previewChord (const KSChord& chord)
{
    if (isChordPreviewRunning())
        engine.removeClock (chordPreviewClock);
    engine.collectRetiredClocks();

    const int den = denominator.load();
    // The number of ticks in a quarter of a second at the current tempo: 120 bpm with denominator
    // 4 gives 2 * 480 * 0.25 = 240.
    const int spread = (int) (getTempo() / 60.0f * (float) (RiffLimits::ticksPerWhole / den) * 0.25f);
    // The clock takes its pitches when it is made: a copy of the strings now serves.
    int32_t open[RiffLimits::numStrings];
    for (int s = 0; s < RiffLimits::numStrings; ++s)
        open[s] = getOpenStringNote (s);

    chordPreviewRunning = std::make_shared<std::atomic<bool>> (true);
    auto* clock = new RifferPreview::ChordPreview (engine, chord, spread, open, chordPreviewRunning);
    chordPreviewClock = clock;
    engine.addClock (clock, (double) RifferPreview::tickLength, 1.0, &increment, 0.0, true, true);
}

void KSRiffer::stopChordPreview (int, int)
{
    // Without a running chord nothing is faded, so a late call does not silence other voices. Both
    // arguments are ignored.
    if (! isChordPreviewRunning())
        return;
    queueFadeOut();
    engine.removeClock (chordPreviewClock);
    chordPreviewClock = nullptr;
    chordPreviewRunning = nullptr;
    engine.collectRetiredClocks();
}

//==============================================================================
bool KSRiffer::loadRiffFromXml (const juce::XmlElement* element, const juce::String& extension, juce::String* error)
{
    if (element != nullptr)
    {
        // Asked before anything is touched, which is what lets a refused element leave the riff,
        // the history and the transport as they were.
        const auto refusal = RiffXmlReader::refusalFor (*element);
        if (refusal.isNotEmpty())
        {
            if (error != nullptr)
                *error = refusal;
            return false;
        }
    }

    // Stopping goes through the play row so the parked play mode comes back;
    // a caller that already asked for the stop (the state reader, which
    // restores the play mode itself) is not overruled.
    if (isPlaying() && requestedPlaying.load() && pluginApi != nullptr)
        pluginApi->setParameterFromControl (playParameter, -1.0f, nullptr);
    else
        requestStop();

    // Held until the new riff is complete, its header applied and its history reset, so holders of
    // this mutex see either the old document or the new one.
    const std::lock_guard<std::recursive_mutex> lock (documentMutex);
    // The reader needs the generator idle: no job starts on the document
    // until it is whole, and none that read part of it hands its lists over.
    ++documentVersion;
    riff.clear();
    // No partial job of the old riff may run on the new one.
    requestGeneration (fullRebuild);
    requestPosition (0);

    bool read = false;
    if (element != nullptr)
    {
        RiffXmlReader reader;
        read = reader.read (*this, *element, extension);
        if (read)
        {
            KSRiffFile::applyElementAttributes (riff, *element, extension, LocalAppInfo::getInstance().getRiffFolder());
            riff.rebuildAllNoteMidi (*this);
        }
    }
    if (! read)
    {
        // Clears a second time because a reader that failed part way may have left elements
        // behind. The caller still gets true: an unreadable element ends as an empty riff, like a
        // null one.
        riff.clear();
        riff.initNewRiff();
        riff.name = "Untitled";
        riff.extension = extension;
        riff.resetControllerLanes();
        riff.loopMode = false;
        riff.loopStart = riff.loopEnd = 0;
    }
    riff.setSaved (true, true);
    applyRiffHeader();
    // Loading is not undoable: the history starts here, saved.
    editManager.clearHistoryAfterLoad();
    editManager.notifyAllChanged();
    // Must come before the request below. While the version is odd, runJob takes a request and
    // does nothing, so the rebuild asked for earlier may already be used up; this one finds an
    // even version and runs.
    ++documentVersion;
    requestGeneration (fullRebuild);
    return true;
}

bool KSRiffer::saveRiffFile (KSRiff& riffToSave)
{
    const std::lock_guard<std::recursive_mutex> lock (documentMutex);
    if (! KSRiffFile::saveRiff (riffToSave))
        return false;
    // Compared by address: another riff can be saved through here, and then this editor's history
    // must not be marked as saved.
    if (&riffToSave == &riff)
        editManager.markSavedAtCurrentPosition();
    return true;
}

bool KSRiffer::isOwnExport (const juce::String& path) const
{
    // Before the first export there is no folder, so no path can match. juce::File expects an
    // absolute path, hence the test before one is made.
    return exportFolder != nullptr && juce::File::isAbsolutePath (path) && exportFolder->holds (juce::File (path));
}

juce::String KSRiffer::exportToFile (int mode, juce::MidiFile*)
{
    if (mode != 0 && mode != 1)
        return {};

    MidiExportContent content;
    juce::String riffName;
    {
        // The lock covers only the gathering of events and name. Writing and rendering can take
        // long and work from these copies.
        const std::lock_guard<std::recursive_mutex> lock (documentMutex);
        if (KSMidiFileWriter::isEmptyForExport (riff))
            return {};
        content = KSMidiFileWriter::collectFromSequence (*this, getTempo(), numerator.load(), denominator.load(),
                                                         KSMidiFileWriter::hasToneNotes (riff));
        // Trailing asterisks are dropped so that they do not reach the file name.
        riffName = riff.name.trimCharactersAtEnd ("*");
    }
    if (exportFolder == nullptr)
        exportFolder = std::make_unique<KSRiffFileExportFolder>();

    // The argument mode picks MIDI or WAV here; the member exportMode is a separate setting passed
    // on to the MIDI writer.
    if (mode == 0)
        return KSRiffFileExport::exportMidi (*exportFolder, content, exportMode,
                                             [this] (int s) { return getStringChannel (s); });
    return exportWav (content, riffName);
}

juce::String KSRiffer::exportWav (const MidiExportContent& content, const juce::String& riffName)
{
    if (pluginApi == nullptr)
        return {};

    // Rendered block by block through the processor's offline path, which
    // keeps its voices between calls, so a long riff never needs one huge buffer.
    const double sampleRate = pluginApi->getSampleRate() > 0.0 ? pluginApi->getSampleRate() : 44100.0;
    const int length = getLengthInTicks();
    const auto totalFrames = KSRiffFileExport::wavFrameCount (length, getTempo(), sampleRate);
    if (totalFrames <= 0)
        return {};

    // Converts ticks to frames through quarters. At 120 bpm and 48000 Hz a frame is 1/24000 of a
    // quarter, so tick 480 falls at about frame 24000.
    const double quartersPerSample = getTempo() / 60.0 / sampleRate;
    std::vector<std::pair<juce::int64, juce::MidiMessage>> timed;
    for (const auto& e : content.events)
    {
        const double tick = e.message.getTimeStamp();
        // Meta events are kept out of the list for the renderer, and events at or beyond the
        // riff's end are left out too.
        if (tick < length && ! e.message.isMetaEvent())
            timed.emplace_back ((juce::int64) (tick / 480.0 / quartersPerSample), e.message);
    }
    // Stable, because events on the same frame must keep their order: swapping a note-off with the
    // next note-on of the same pitch would cut the new note.
    std::stable_sort (timed.begin(), timed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    // The engine is the file's for the whole render: the host's blocks in
    // between hear silence (the busy state) instead of the riff, and add no
    // live notes to the file.
    struct EngineHold
    {
        explicit EngineHold (KSPluginExtAPI& p) : processor (p) { processor.setBusy (true); }
        ~EngineHold() { processor.setBusy (false); }
        KSPluginExtAPI& processor;
    };
    // Released by the destructor, so the processor leaves the busy state on every way out, an
    // exception included.
    const EngineHold hold (*pluginApi);

    // Lives outside the callback and carries on from block to block, so an event is added once.
    // This relies on blocks being asked for in ascending order.
    size_t next = 0;
    // exportToFile creates the folder before calling here, so it is not tested again.
    const auto target = exportFolder->getWavFile (riffName);
    const bool written = KSRiffFileExport::writeWavInBlocks (
        target, sampleRate, totalFrames,
        [&] (juce::AudioBuffer<float>& block, juce::int64 firstFrame)
        {
            juce::MidiBuffer events;
            const auto end = firstFrame + block.getNumSamples();
            // Event times are relative to the block: in one starting at frame 512, an event at
            // frame 600 gets offset 88. The lower limit of 0 keeps an offset from going negative.
            for (; next < timed.size() && timed[next].first < end; ++next)
                events.addEvent (timed[next].second, (int) juce::jmax<juce::int64> (0, timed[next].first - firstFrame));
            // A processor that cannot render (not prepared) gives no file, not a silent one.
            return pluginApi->renderMidiOffline (block, events);
        });
    return written ? target.getFullPathName() : juce::String();
}

bool KSRiffer::loadRiffFromMidiFile (const juce::String& path, const juce::MidiFile* parsed)
{
    return importMidiFileIntoRiffer (*this, path, parsed, engine.velocityThresholds);
}
