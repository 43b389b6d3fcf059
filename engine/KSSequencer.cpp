/*
 * Plays a looping one-bar step pattern into the instrument as note events and exports the edited
 * pattern as a MIDI file. Setters only store atomics and raise pending flags; tick() applies them
 * on the playing side before the base clock advances, and onTrigger() plays one step. Patterns
 * travel as owned raw pointers: publishPattern() puts a copy in pending, onTrigger() moves it to
 * playing and hands the old one over in retired, and the publishing side deletes it. The export
 * works from the edited pattern and the chord keys, not from what is currently playing.
 */
#include "engine/KSSequencer.h"

#include "base/KSAtomicFile.h"
#include "base/KSPrivateTempFolder.h"
#include "base/MusicalVocabulary.h"
#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"
#include "engine/KSStrumPatternFile.h"
#include "engine/KSStrummer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ks_sequencer
{
    constexpr int maxQuantize = 6;             // 30 x 2^6 = a whole note
    constexpr int straightStepBase = 30;
    constexpr int tripletStepBase = 20;
    constexpr int stepMessage = 5;             // editor message: the strum page shows the step
    constexpr int startLeadSamples = 10;
    constexpr int chordKeyVelocity = 80;
    constexpr int chordKeyLength = 60;

    // Taken from the name list itself, so the triplet table below follows when a meter is added;
    // stepsPerBarFor and exportTempoFactor use fixed indices and must be adjusted by hand.
    constexpr int numTimeSignatures = (int) (sizeof (TimeSignatureNames) / sizeof (TimeSignatureNames[0]));

    // Worked out once from the names, so the audio thread never builds a text.
    struct MeterTable
    {
        bool triplet[numTimeSignatures] {};
        MeterTable()
        {
            for (int i = 0; i < numTimeSignatures; ++i)
                triplet[i] = std::strstr (TimeSignatureNames[i], "Tri") != nullptr;
        }
    };

    const MeterTable& meters()
    {
        static const MeterTable table;
        return table;
    }

    // Tempo factor of the exported file: 6/8 counts dotted quarters, the
    // triplet meters count in thirds.
    double exportTempoFactor (int timeSignature)
    {
        if (timeSignature == 3)
            return 0.5;
        if (timeSignature == 4 || timeSignature == 5)
            return 0.75;
        return 1.0;
    }

    // Builds a three-byte note message on the first MIDI channel. The clamps keep both data bytes
    // within seven bits.
    KSEngineEvent noteEvent (bool on, int note, int velocity)
    {
        KSEngineEvent e;
        e.length = 3;
        e.status = on ? 0x90 : 0x80;
        e.data1 = (uint8_t) std::clamp (note, 0, 127);
        e.data2 = (uint8_t) std::clamp (velocity, 0, 127);
        e.sampleOffset = -1;
        e.valid = 1;
        e.stamp = -1;
        e.source = KSEngineEvent::fromHost; // pattern keys play exactly like played keys
        return e;
    }
}

KSSequencer::KSSequencer (KSInstrument& e, TempoSource tempo) : engine (e), tempoSource (std::move (tempo))
{
    // Forces the meter table to be built here; otherwise the first stepLengthFor call would build
    // it.
    ks_sequencer::meters();
    setTimeSignature (2);
    setQuantize (2);
    // Both setters above raised the flag, but their values are already the initial state, so there
    // is nothing to restart.
    resetPending.store (false);
}

// Each slot owns its pattern, and playing is a plain pointer, so no tick may be running any more
// when this is entered.
KSSequencer::~KSSequencer()
{
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete playing;
}

// The bar length in steps, at which onTrigger wraps its count and the export cuts notes. Unlisted
// indices, including invalid ones, get 16.
int KSSequencer::stepsPerBarFor (int index) noexcept
{
    switch (index)
    {
        case 0: return 8;
        case 1: case 3: case 4: return 12;
        case 5: return 9;
        default: return 16;
    }
}

// Each quantize level doubles the step. Level 2 gives 30 << 2 = 120 ticks straight and 20 << 2 =
// 80 in a triplet meter, so three triplet steps fill two straight ones. An index outside the name
// list counts as straight, and the clamp keeps the shift in range.
int KSSequencer::stepLengthFor (int index, int q) noexcept
{
    const bool triplet = index >= 0 && index < ks_sequencer::numTimeSignatures && ks_sequencer::meters().triplet[index];
    const int base = triplet ? ks_sequencer::tripletStepBase : ks_sequencer::straightStepBase;
    return base << std::clamp (q, 0, ks_sequencer::maxQuantize);
}

void KSSequencer::setQuantize (int q)
{
    quantize.store (q, std::memory_order_relaxed);
    stepLength.store (stepLengthFor (timeSignature.load (std::memory_order_relaxed), q), std::memory_order_relaxed);
    // Raised last with release order, so the acquire exchange in applyPendingChanges also sees the
    // new step length.
    resetPending.store (true, std::memory_order_release);
}

void KSSequencer::setTimeSignature (int index)
{
    timeSignature.store (index, std::memory_order_relaxed);
    stepsPerBar.store (stepsPerBarFor (index), std::memory_order_relaxed);
    stepLength.store (stepLengthFor (index, quantize.load (std::memory_order_relaxed)), std::memory_order_relaxed);
    resetPending.store (true, std::memory_order_release);
}

void KSSequencer::setTempoScale (double newScale)
{
    // An unusable factor is dropped and the current scale stays in force.
    if (! std::isfinite (newScale) || newScale <= 0.0)
        return;
    pendingScale.store (newScale, std::memory_order_relaxed);
    scalePending.store (true, std::memory_order_release);
}

// Replaces the whole set, so a count of 0 clears it. Notes outside 0 to 127 are skipped without
// using a slot, duplicates are kept, and anything beyond maxChordKeys is ignored.
void KSSequencer::setChordKeys (const int* notes, int count)
{
    const juce::SpinLock::ScopedLockType sl (chordKeyLock);
    numChordKeys = 0;
    for (int i = 0; i < count && numChordKeys < maxChordKeys; ++i)
        if (notes[i] >= 0 && notes[i] <= 127)
            chordKeys[(size_t) numChordKeys++] = notes[i];
}

//==============================================================================
void KSSequencer::publishPattern()
{
    // With nothing edited, the pattern already playing carries on.
    if (editedPattern == nullptr)
        return;

    // The audio thread gets its own copy, so editing can go on while it plays. The fields are
    // copied one by one: a field added to KSSEQPattern must be added here too.
    auto fresh = std::make_unique<KSSEQPattern>();
    fresh->steps = editedPattern->steps;
    fresh->category = editedPattern->category;
    fresh->timeSignature = editedPattern->timeSignature;
    fresh->quantize = editedPattern->quantize;
    fresh->bpm = KSStrumPatternFile::effectiveBpm (editedPattern->bpm);

    // Emptying the retired slot first lets the audio thread take the new pattern at its next step,
    // since it refuses a swap while that slot is occupied.
    collectRetiredPatterns();
    // A pattern the audio thread never took is ours again and is freed here.
    delete pending.exchange (fresh.release(), std::memory_order_acq_rel);
    // The audio thread may have swapped in the previous pattern meanwhile.
    collectRetiredPatterns();
}

void KSSequencer::collectRetiredPatterns()
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

//==============================================================================
void KSSequencer::start (double newScale, double newStep, const std::atomic<double>* source, double newStartPosition,
                         bool fireAtStart, bool owned)
{
    // Whatever was pending is superseded by the values the clock starts with.
    resetPending.store (false, std::memory_order_relaxed);
    scalePending.store (false, std::memory_order_relaxed);
    KSClock::start (newScale, newStep, source, newStartPosition, fireAtStart, owned);
    // Moves the start back by ten times the source's present value; at 0.002 that is 0.02. It must
    // follow the base start, which is given the start position.
    if (source != nullptr)
        position -= ks_sequencer::startLeadSamples * *source;
}

void KSSequencer::applyPendingChanges()
{
    if (scalePending.exchange (false, std::memory_order_acquire))
    {
        // Only the scale and the count restart here; the step length is left as it was.
        scale = pendingScale.load (std::memory_order_relaxed);
        position = 0.0;
        startPosition = 0.0;
        offset = 1.0;
        // Counting on from the old step would leave the clock silent for as
        // many periods as it had already played.
        triggerCount = 0.0;
    }
    if (resetPending.exchange (false, std::memory_order_acquire))
    {
        // Converts ticks to quarter notes. When both flags were up, this block runs second, so its
        // offset and triggerCount replace the ones set above while the new scale remains.
        step = stepLength.load (std::memory_order_relaxed) / (double) ticksPerQuarter;
        position = 0.0;
        startPosition = 0.0;
        offset = 0.0;
        triggerCount = 1.0;
    }
}

bool KSSequencer::tick()
{
    // Changes made while stopped stay pending here, and start() then discards them in favour of
    // its own arguments.
    if (! isActive())
        return false;
    applyPendingChanges();
    return KSClock::tick();
}

void KSSequencer::sendNote (bool on, int note, int velocity)
{
    // Dropped rather than clamped: noteEvent would otherwise turn an invalid note into key 0 or
    // 127.
    if (note < 0 || note > 127)
        return;
    engine.handleEvent (ks_sequencer::noteEvent (on, note, velocity));
}

bool KSSequencer::onTrigger()
{
    // 1. A published pattern is taken, unless the last one let go of is
    // still waiting to be freed (it then comes at a later step).
    if (pending.load (std::memory_order_relaxed) != nullptr && retired.load (std::memory_order_acquire) == nullptr)
    {
        if (auto* fresh = pending.exchange (nullptr, std::memory_order_acq_rel))
        {
            // The retired slot was seen empty above and only this function fills it, so no pattern
            // is overwritten and leaked. The first swap stores null, which is harmless to delete.
            retired.store (playing, std::memory_order_release);
            playing = fresh;
        }
    }

    const auto n = (int64_t) triggerCount;

    // 2. Without a pattern the grid keeps running silently, so a pattern that
    // arrives later starts in time instead of catching up step by step.
    if (playing != nullptr)
    {
        const int s = std::max (1, stepsPerBar.load (std::memory_order_relaxed));
        const int inBar = (int) (n % s);
        // Adding s before the second remainder keeps the result positive: at n = 0 with 16 steps,
        // -1 becomes 15. A step's end is inclusive, so begin 3 and end 5 sound from step 3 and are
        // released at step 6. In a 12-step bar, an end of 14 never matches and is released at step
        // 0 instead.
        const int previous = (int) (((n - 1) % s + s) % s);

        // 3. Note-offs first, so a key struck again at once sounds anew.
        for (const auto& st : playing->steps)
            if (st.end == previous || (inBar == 0 && st.begin < s && st.end >= s))
                sendNote (false, st.note, st.velocity);

        // 4.-5.
        for (const auto& st : playing->steps)
            if (st.begin == inBar)
                sendNote (true, st.note, st.velocity);

        // 6.
        if (engine.controlModule != nullptr)
            engine.controlModule->notify (ks_sequencer::stepMessage);
    }

    // 7. The next step comes r ticks early or late.
    const int length = std::max (1, stepLength.load (std::memory_order_relaxed));
    const int r = KSStrummer::randomInRange (spread.load (std::memory_order_relaxed));
    // The shift is kept as a fraction of a step: 12 ticks of a 120-tick step give 0.1. The lower
    // bound of 1 on length rules out a division by zero.
    offset = r / (double) length;

    // 8. The sequencer never ends by itself.
    triggerCount += 1.0;
    playedSteps.store ((int32_t) triggerCount, std::memory_order_relaxed);
    return false;
}

void KSSequencer::stop()
{
    // The exchange lets only the call that ends playback go on, so repeated stops send nothing.
    if (! active.exchange (false, std::memory_order_relaxed))
        return;

    // No further steps will come to send the pattern's note-offs, so everything sounding is
    // released at once.
    KSVoiceCommand all;
    all.type = KSVoiceCommand::releaseAll;
    engine.dispatchCommand (all);
    if (engine.controlModule != nullptr)
        engine.controlModule->notify (ks_sequencer::stepMessage);
}

//==============================================================================
juce::MidiMessageSequence KSSequencer::createExportSequence (int* patternNotes) const
{
    juce::MidiMessageSequence sequence;
    int notes = 0;
    // Cleared before any return, so a caller sees 0 when there is no pattern.
    if (patternNotes != nullptr)
        *patternNotes = 0;

    const int ts = timeSignature.load (std::memory_order_relaxed);
    double bpm = tempoSource != nullptr ? tempoSource() : 0.0;
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = KSStrumPatternFile::defaultBpm;
    // 120 bpm gives 500000, or 1000000 with a factor of 0.5. The clamp below holds the value to
    // the 24 bits a MIDI tempo event can carry.
    const double microsPerQuarter = 60000000.0 / (bpm * ks_sequencer::exportTempoFactor (ts));
    sequence.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::clamp (microsPerQuarter, 1.0, 16777215.0)), 0.0);

    std::array<int32_t, maxChordKeys> keys {};
    int numKeys = 0;
    {
        // Only the copy is made under the spin lock; the events, which allocate, are added after
        // it is released.
        const juce::SpinLock::ScopedLockType sl (chordKeyLock);
        keys = chordKeys;
        numKeys = numChordKeys;
    }
    for (int i = 0; i < numKeys; ++i)
    {
        // The chord occupies ticks 0 to 60 ahead of the pattern, whose first step therefore starts
        // at tick 1. These keys are not counted in notes.
        sequence.addEvent (juce::MidiMessage::noteOn (1, keys[(size_t) i], (juce::uint8) ks_sequencer::chordKeyVelocity), 0.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, keys[(size_t) i], (juce::uint8) ks_sequencer::chordKeyVelocity),
                           (double) ks_sequencer::chordKeyLength);
    }

    if (editedPattern == nullptr)
        return sequence;

    const int s = stepsPerBarFor (ts);
    const int length = stepLengthFor (ts, quantize.load (std::memory_order_relaxed));
    const int swing = spread.load (std::memory_order_relaxed);

    // Two shifts are in play: o moves the current note-ons, m the note-offs and the next step that
    // sounds.
    int m = KSStrummer::randomInRange (swing);
    int o = 0;
    for (int i = 0; i < s; ++i)
    {
        bool any = false;
        for (const auto& st : editedPattern->steps)
        {
            if (st.begin != i || st.note < 0 || st.note > 127)
                continue;
            any = true;
            ++notes;
            const int onTick = i == 0 ? 1 : i * length + o;
            // With 120-tick steps and m = 5, a note ending in step 0 stops at 120 + 5 - 1 = 124,
            // one tick before a note in step 1 starts at 125. The inner minimum cuts long notes at
            // the bar line, and the maximum keeps a strongly negative shift from putting the end
            // before the start.
            const int offTick = std::max (onTick, std::min (st.end + 1, s) * length + m - 1);
            const auto velocity = (juce::uint8) std::clamp ((int) st.velocity, 0, 127);
            sequence.addEvent (juce::MidiMessage::noteOn (1, st.note, velocity), (double) onTick);
            sequence.addEvent (juce::MidiMessage::noteOff (1, st.note, velocity), (double) offTick);
        }
        if (any)
        {
            // Advances only after a step that sounded, so across empty steps the next note-on
            // still uses the shift its predecessor's note-off was timed with.
            o = m;
            m = KSStrummer::randomInRange (swing);
        }
    }
    if (patternNotes != nullptr)
        *patternNotes = notes;
    return sequence;
}

juce::String KSSequencer::exportMidi()
{
    int notes = 0;
    const auto sequence = createExportSequence (&notes);
    // Chord keys alone do not make an export; an empty path tells the caller that no file was
    // written.
    if (notes == 0)
        return {};

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (sequence);

    juce::MemoryOutputStream data;
    if (! file.writeTo (data, 1))
        return {};

    // A fresh private folder per export; the previous export's folder (ours) goes.
    auto folder = std::make_unique<KSPrivateTempFolder> ("zuno3-pattern");
    const auto target = folder->getChildFile (exportFileName);
    if (target == juce::File() || ! KSAtomicFile::replaceWithData (target, data.getData(), data.getDataSize()))
        return {};

    // Replaced only once the file is written, so a failed export leaves the previous one in place.
    // Holding the folder here keeps the returned path usable until the next successful export.
    lastExport = std::move (folder);
    return target.getFullPathName();
}
