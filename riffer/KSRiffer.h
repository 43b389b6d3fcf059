#pragma once

#include "base/KSAtomicIntArray.h"
#include "base/KSFileExporter.h"
#include "riffer/KSMidiPlayer.h"
#include "riffer/KSRiff.h"
#include "riffer/KSRiffEditManager.h"
#include "riffer/RifferNoteAllocators.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class KSChord;
class KSInstrument;
class KSPluginExtAPI;
class KSRiffFileExportFolder;

// The riffer: owns the riff document, its element pools, the generator thread
// and the player, and keeps the time signature, grid and metronome settings.
//
// Threads: the message thread for everything but isMetronomeTick, blockStart,
// relocate and the player's transport (audio thread) and the jobs (generator
// thread, which reads the document under its locks).
class KSRiffer : public KSFileExporter, public KSRifferBase, public KSMidiPlayerV1, public juce::AsyncUpdater
{
public:
    // Values held by the parameter list, read whenever needed, never written.
    // The audio thread refreshes them each block while a state restore or an
    // import reads them on another thread.
    struct LiveValues
    {
        const std::atomic<int32_t>* capoFret = nullptr;
        const std::atomic<int32_t>* extendedFretRange = nullptr;
        const std::atomic<int32_t>* restrikeLegato = nullptr;
        const std::atomic<int32_t>* hostSyncValue = nullptr;
        const std::atomic<uint8_t>* openStringPreference = nullptr;
        // "M-Acc Mode": full-velocity sustain notes play as the accent articulation.
        const std::atomic<int32_t>* accentMode = nullptr;
    };

    // [message]
    KSRiffer (KSInstrument& engine, KSPluginExtAPI* processor = nullptr);
    // [message]
    ~KSRiffer() override;

    // [message] Binding by the control module (message thread, before use).
    void setLiveValues (const LiveValues& values) noexcept { liveValues = values; }
    // [message] A table of the message thread's own (tests, tools).
    void setOpenStringNotes (const int32_t* notes) noexcept { openStringNotes = notes; }
    // [message] The control module's open strings, which its audio thread keeps up to date.
    void setOpenStringSource (const std::atomic<int32_t>* notes) noexcept { sharedOpenStrings = notes; }
    // [message]
    void setStringChannels (const KSAtomicIntArray* channels) noexcept { stringChannels = channels; }
    // [message] The editor-to-engine command queue the previews' stop commands go through.
    void setCommandQueue (std::function<bool (const KSVoiceCommand&)> queue) { commandQueue = std::move (queue); }
    // [message]
    const LiveValues& getLiveValues() const noexcept { return liveValues; }
    // [any] The riff follows the host's transport and plays: the editor leaves the cursor alone then.
    bool isPlayingInSyncWithHost() const noexcept
    {
        return isPlaying() && liveValues.hostSyncValue != nullptr && liveValues.hostSyncValue->load() != 0;
    }

    // [any] KSRifferBase
    int getOpenStringNote (int stringIndex) const override;
    // [any]
    float getTempo() const override { return KSMidiPlayerV1::getTempo(); }
    // [any]
    int getTimeSigDenominator() const override { return denominator.load(); }
    // [any]
    int getTicksPerMeasure() const override { return ticksPerBar.load(); }
    // [any]
    int getGridTicks() const override { return gridTicks.load(); }
    // [message] or [loading]
    KSRiff& getRiff() override { return riff; }
    // [message]
    void requestToneRegeneration() override { requestGeneration (toneEvents); }

    // [message] or [loading]
    virtual int mapNote (int note) { return note; }
    // [message] or [loading]
    virtual int mapString (int, int value) { return value; }
    // [message] or [loading]
    virtual int getMaxFret (int stringIndex, bool wideRange) const = 0;

    // [any] Playing tempo; positive finite values only, kept within 5..999.
    // Storing it in the riff as well is message-thread work.
    void setTempo (float bpm, bool storeInRiff = false);
    // [any] Only pairs with numerator 1..64 and a power-of-two denominator 2..64;
    // anything else keeps the previous pair. Returns the ticks per bar.
    // Storing it in the riff as well is message-thread work.
    int setTimeSignature (int num, int den, bool storeInRiff);
    // [any]
    bool takeTimeSignatureChanged() noexcept { return timeSignatureChanged.exchange (false); }
    // [message]
    juce::String getTimeSignatureText() const;
    // [any]
    int getNumerator() const noexcept { return numerator.load(); }
    // [any]
    int getTicksPerBeat() const noexcept { return ticksPerBeat.load(); }
    // [message] After the document was replaced (load, new, import): header into the riffer.
    void applyRiffHeader();
    // [message] Tells the editor (through the control module) that the whole document was replaced.
    void notifyDocumentReplaced();

    // [message]
    void setQuantize (int index);
    // [any]
    int getQuantize() const noexcept { return quantizeIndex.load(); }
    // [any]
    bool isGridTriplet() const noexcept { return gridIsTriplet.load(); }
    // [any]
    int snapTickToGrid (int tick) const noexcept;
    // [any]
    int ceilTickToGrid (int tick) const noexcept;
    // [any]
    int floorTickToGrid (int tick) const noexcept;
    // [any]
    bool isValidTick (int tick) const noexcept { return tick >= 0 && tick < ticksPerBar.load() * RiffLimits::maxMeasures; }
    // [any]
    RiffPosition tickToPosition (int tick) const noexcept;
    // [any]
    int positionToTick (const RiffPosition& p) const noexcept;
    // [message]
    std::pair<bool, int> parsePosition (const juce::String& text) const;
    // [any]
    static float ticksForSeconds (int den, float bpm, float seconds) noexcept;

    // [message]
    void setMeasureCount (int measures);
    // [message] Empties one bar before it is filled again: notes of the legato, FX and
    // string tracks that begin in it, the points of the bend, mod-wheel, hold
    // and pan lanes inside it, and the strum blocks that meet it; one undoable
    // step. Message thread.
    void clearMeasure (int bar);
    // [message] The same inside the caller's open transaction, which the bar's new
    // contents then join.
    void clearMeasureInTransaction (int bar);
    // [any]
    int getMeasureCount() const noexcept { return measureCount.load(); }
    // [message]
    void setLoopMode (bool on);
    // [message]
    void setLoopRange (int begin, int end);
    // [any]
    int clampToLength (double tick) const noexcept;

    // [any]
    int getStringNoteByType (int stringIndex, int type) const;
    // [any]
    int getStringChannel (int stringIndex) const;
    // [message]
    const int32_t* getOpenStringNotes() const noexcept { return openStringNotes; }

    // [message]
    void setExportMode (int mode) noexcept { exportMode = mode; }
    // [message]
    int getExportMode() const noexcept { return exportMode; }
    // [message]
    void setMetronomeSound (int index);
    // [any]
    void setMetronomeOn (bool on) noexcept { metronomeOn.store (on ? 1 : 0); }

    // [message] Riff in and out (message thread).
    // Replaces the document from a riff element (host state, riff browser);
    // null gives an empty riff named "Untitled". The player stops and moves
    // to tick 0, a full rebuild follows. An element the reader refuses
    // changes nothing (the current riff stays, playing or not): false, and
    // error (when given) says why.
    bool loadRiffFromXml (const juce::XmlElement* riffElement, const juce::String& extension,
                          juce::String* error = nullptr);
    // [message] Writes a document to its ".griff" file in the riff library; marked
    // saved only when written.
    bool saveRiffFile (KSRiff& riffToSave);
    // Mode 0: the generated riff as a MIDI file, mode 1: rendered as a WAV
    // file at the processor's rate, both in this riffer's private export
    // folder; the path, or empty when the riff is empty, the audio would be
    // longer than the export limit, the processor cannot render (not
    // prepared) or a write failed. A WAV render holds the processor busy
    // throughout: the host hears silence meanwhile. The files stay after the
    // instance goes (a host may read a dragged one later).
    // [message] Message thread: a track of a Standard MIDI file becomes a new riff in
    // one undoable step; false (nothing changed) when the file is refused.
    bool loadRiffFromMidiFile (const juce::String& path, const juce::MidiFile* parsed = nullptr);

    // [message] The riffer writes its own file and leaves `file` alone.
    juce::String exportToFile (int mode, juce::MidiFile* file = nullptr) override;
    // [message] Whether a path is one of this riffer's own exports (what its drag-out
    // offers): dropped back on its own editor it is no riff to open.
    bool isOwnExport (const juce::String& path) const;

    // [message] Auditions (message thread).
    void previewStrumBlock (const KSRiffStrumBlock& block, int flags);
    // [message]
    void stopStrumPreview();
    // [message]
    void previewChord (const KSChord& chord);
    // [message]
    void stopChordPreview (int a, int b);
    // [any]
    bool isChordPreviewRunning() const noexcept { return chordPreviewRunning != nullptr && chordPreviewRunning->load(); }
    // [any]
    bool isStrumPreviewRunning() const noexcept { return strumPreviewRunning != nullptr && strumPreviewRunning->load(); }

    // [any] Player
    int getLengthInTicks() const override { return measureCount.load() * ticksPerBar.load(); }
    // [audio]
    bool isMetronomeTick (double tick) const override;
    // [message]
    void handleAsyncUpdate() override {}

    // [loading] Generator jobs, run on the generator thread (public for tests, which
    // run them without the thread). False when the thread was told to exit.
    bool runJob (int kind, int laneIndex);

    // Generation settings that only the MIDI-generation pane reads. The base
    // velocity comes from the parameter road (the audio thread too) and the
    // riff views read it for the notes they insert.
    struct GenerationSettings
    {
        int32_t velocityVariation = 4, noteNumber = 7, style = 0, a = 0, b = 0, c = 100, d = 100;
        KSAtomicInt baseVelocity = 70;
        int32_t metronomeSound = 0, e = 22;
        uint8_t flags[3] = { 0, 1, 0 };
    } generation;

    RiffScale scale;
    bool snapToGrid = true;

protected:
    // The most derived class starts the generator when it is fully built and
    // stops it first thing in its destructor: the thread calls into it.
    void startGenerator();
    void shutDown();

    void run() override;

public:
    // The document; changed on the message thread under the riffer's document
    // mutex and its own locks, read by the generator under those locks.
    KSRiff riff;

    // [message] Every user edit of the riff goes through here (message thread).
    KSRiffEditManager* getEditManager() noexcept { return &editManager; }

private:
    juce::String exportWav (const struct MidiExportContent& content, const juce::String& riffName);
    // After the document, so it goes first: its history holds the document's elements.
    KSRiffEditManager editManager { *this };

    // The lists of one job, built before any is handed over.
    struct GeneratedLists
    {
        NoteHolderList tone, fx, legato;
        std::vector<SequenceEvent> toneMarks;
        std::vector<LaneUpdate> lanes;
        bool hasTone = false, hasFx = false, hasLegato = false;
    };

    bool rebuildAll (uint32_t version);
    void buildTone (GeneratedLists& lists);
    // Hands the lists and a chase snapshot over as one unit, unless the
    // document was replaced since `version` was read.
    void handOver (GeneratedLists& lists, uint32_t version);
    void rebuildMeta (bool tempo, bool timeSignature);
    bool shouldExit() const { return threadShouldExit(); }
    void queueFadeOut();

    LiveValues liveValues;
    const int32_t* openStringNotes = nullptr;
    const std::atomic<int32_t>* sharedOpenStrings = nullptr;
    const KSAtomicIntArray* stringChannels = nullptr;
    std::function<bool (const KSVoiceCommand&)> commandQueue;
    std::unique_ptr<KSRiffFileExportFolder> exportFolder;

    KSClock* strumPreviewClock = nullptr;
    std::shared_ptr<std::atomic<bool>> strumPreviewRunning;
    KSClock* chordPreviewClock = nullptr;
    std::shared_ptr<std::atomic<bool>> chordPreviewRunning;

    // Odd while loadRiffFromXml replaces the document, one more after it: a
    // job that starts or runs meanwhile would build lists of a half-read riff.
    std::atomic<uint32_t> documentVersion { 0 };

    std::atomic<bool> timeSignatureChanged { false };
    std::atomic<int> numerator { 4 }, denominator { 4 };
    std::atomic<int> ticksPerBeat { 480 }, ticksPerBar { 1920 };
    std::atomic<int> measureCount { 16 };
    std::atomic<uint8_t> metronomeOn { 0 };
    // Set by the editor and by a state restore on the host's thread, read by the editor's views.
    std::atomic<int> quantizeIndex { RiffLimits::defaultQuantize };
    std::atomic<int> gridTicks { 120 };
    std::atomic<bool> gridIsTriplet { false };
    int exportMode = 1;
    bool isShutDown = false;
};
