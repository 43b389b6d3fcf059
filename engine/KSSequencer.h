#pragma once

#include "base/KSFileExporter.h"
#include "engine/KSClock.h"
#include "engine/KSStrumSeqPattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KSInstrument;
class KSPrivateTempFolder;

// The playing copy of a strum-pattern slot.
struct KSSEQPattern
{
    std::vector<KSStrumSeqStep> steps;
    int32_t category = 0;
    int32_t timeSignature = 2;
    int32_t quantize = 2;
    int32_t bpm = 120;
};

// Plays the selected strum pattern in a loop, one trigger per pattern step,
// and exports it as a standard MIDI file. The engine ticks it in quarter
// notes: the parameter dispatcher adds it with step = step length / 480.
//
// Threads: onTrigger, tick, start and stop run on the audio thread (stop
// through KSInstrument::removeClock). setQuantize, setTimeSignature,
// setSwing, setChordKeys and setTempoScale may be called from any thread:
// they leave values the audio thread picks up. setEditedPattern,
// publishPattern, collectRetiredPatterns and exportMidi run on the message
// thread.
class KSSequencer : public KSClock, public KSFileExporter
{
public:
    static constexpr int ticksPerQuarter = 480;
    static constexpr int maxChordKeys = 12;
    static constexpr const char* exportFileName = "kelvanesound_tmp.mid";

    // Answers the export tempo in beats per minute.
    using TempoSource = std::function<double()>;

    // [message]
    KSSequencer (KSInstrument& engine, TempoSource tempo);
    // [message]
    ~KSSequencer() override;

    // [any] Steps per bar and step length (ticks) of a time-signature index and
    // subdivision level.
    static int stepsPerBarFor (int timeSignature) noexcept;
    // [any]
    static int stepLengthFor (int timeSignature, int quantize) noexcept;

    // [any]
    void setQuantize (int q);
    // [any]
    void setTimeSignature (int index);
    // [any]
    void setSwing (int ticks) noexcept { spread.store (ticks, std::memory_order_relaxed); }
    // [any] New clock scale (tempo ratio); the clock restarts from position 0 one
    // period later, as when the tempo source changes.
    void setTempoScale (double scale);
    // [any] The chord keys written at the start of an export (the chord the pattern plays).
    void setChordKeys (const int* notes, int count);

    // [any]
    int getQuantize() const noexcept { return quantize.load (std::memory_order_relaxed); }
    // [any]
    int getTimeSignature() const noexcept { return timeSignature.load (std::memory_order_relaxed); }
    // [any]
    int getStepLength() const noexcept { return stepLength.load (std::memory_order_relaxed); }
    // [any]
    int getStepsPerBar() const noexcept { return stepsPerBar.load (std::memory_order_relaxed); }
    // [any]
    int getSwing() const noexcept { return spread.load (std::memory_order_relaxed); }
    // [any] Steps triggered since the clock last (re)started; any thread (the grid
    // paints the playing step from it).
    int getPlayedSteps() const noexcept { return playedSteps.load (std::memory_order_relaxed); }

    // [message] The slot the sequencer edits and publishes; it must outlive the sequencer.
    void setEditedPattern (const KSStrumSeqPattern* slot) noexcept { editedPattern = slot; }
    // [message]
    const KSStrumSeqPattern* getEditedPattern() const noexcept { return editedPattern; }

    // [message] Hands a copy of the edited slot to the audio thread, which takes it at
    // its next step. Also frees patterns the audio thread has let go of.
    void publishPattern();
    // [message] Frees patterns the audio thread has let go of.
    void collectRetiredPatterns();

    // [audio]
    void start (double scale, double step, const std::atomic<double>* incrementSource, double startPosition, bool fireAtStart,
                bool ownedByList) override;
    // [audio]
    bool tick() override;
    // [audio]
    bool onTrigger() override;
    // [audio] A pending grid change is taken at the very next tick, so none may be skipped then.
    int quietTicks (int limit) const override
    {
        if (scalePending.load (std::memory_order_relaxed) || resetPending.load (std::memory_order_relaxed))
            return 0;
        return plainQuietTicks (limit);
    }
    // [audio]
    void stop() override;

    // [message] Writes the pattern as a MIDI file; the path, or empty when nothing was written.
    juce::String exportMidi();
    // [message]
    juce::String exportToFile (int, juce::MidiFile*) override { return exportMidi(); }

    // [message] The export as a sequence of 480 ticks per quarter note: tempo, chord
    // keys, then the pattern's notes of one bar; `patternNotes` receives how
    // many notes came from the pattern. Message thread.
    juce::MidiMessageSequence createExportSequence (int* patternNotes = nullptr) const;

    // [audio] Audio thread (tests): the pattern the steps are read from, or null.
    const KSSEQPattern* getPlayingPattern() const noexcept { return playing; }

private:
    void applyPendingChanges();
    void sendNote (bool on, int note, int velocity);

    KSInstrument& engine;
    TempoSource tempoSource;

    std::atomic<int32_t> quantize { 2 };
    std::atomic<int32_t> timeSignature { 2 };
    std::atomic<int32_t> stepLength { 120 };
    std::atomic<int32_t> stepsPerBar { 16 };
    std::atomic<int32_t> spread { 0 };
    std::atomic<int32_t> playedSteps { 0 };

    std::atomic<bool> resetPending { false };
    std::atomic<bool> scalePending { false };
    std::atomic<double> pendingScale { 1.0 };

    mutable juce::SpinLock chordKeyLock;
    std::array<int32_t, maxChordKeys> chordKeys {};
    int32_t numChordKeys = 0;

    const KSStrumSeqPattern* editedPattern = nullptr;

    // Hand-over: the message thread puts a new pattern in `pending`; the
    // audio thread swaps it in at a step and parks the old one in `retired`
    // (only when that slot is free), from where the message thread frees it.
    KSSEQPattern* playing = nullptr;             // audio thread
    std::atomic<KSSEQPattern*> pending { nullptr };
    std::atomic<KSSEQPattern*> retired { nullptr };

    std::unique_ptr<KSPrivateTempFolder> lastExport;
};
