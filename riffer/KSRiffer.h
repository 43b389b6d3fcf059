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

    KSRiffer (KSInstrument& engine, KSPluginExtAPI* processor = nullptr);
    ~KSRiffer() override;

    // Binding by the control module (message thread, before use).
    void setLiveValues (const LiveValues& values) noexcept { liveValues = values; }
    // A table of the message thread's own (tests, tools).
    void setOpenStringNotes (const int32_t* notes) noexcept { openStringNotes = notes; }
    // The control module's open strings, which its audio thread keeps up to date.
    void setOpenStringSource (const std::atomic<int32_t>* notes) noexcept { sharedOpenStrings = notes; }
    void setStringChannels (const KSAtomicIntArray* channels) noexcept { stringChannels = channels; }
    // The editor-to-engine command queue the previews' stop commands go through.
    void setCommandQueue (std::function<bool (const KSVoiceCommand&)> queue) { commandQueue = std::move (queue); }
    const LiveValues& getLiveValues() const noexcept { return liveValues; }
    // The riff follows the host's transport and plays: the editor leaves the cursor alone then.
    bool isPlayingInSyncWithHost() const noexcept
    {
        return isPlaying() && liveValues.hostSyncValue != nullptr && liveValues.hostSyncValue->load() != 0;
    }

    // KSRifferBase
    int getOpenStringNote (int stringIndex) const override;
    float getTempo() const override { return KSMidiPlayerV1::getTempo(); }
    int getTimeSigDenominator() const override { return denominator.load(); }
    int getTicksPerMeasure() const override { return ticksPerBar.load(); }
    int getGridTicks() const override { return gridTicks.load(); }
    KSRiff& getRiff() override { return riff; }
    void requestToneRegeneration() override { requestGeneration (toneEvents); }

    virtual int mapNote (int note) { return note; }
    virtual int mapString (int, int value) { return value; }
    virtual int getMaxFret (int stringIndex, bool wideRange) const = 0;

    // Playing tempo; positive finite values only, kept within 5..999.
    void setTempo (float bpm, bool storeInRiff = false);
    // Only pairs with numerator 1..64 and a power-of-two denominator 2..64;
    // anything else keeps the previous pair. Returns the ticks per bar.
    int setTimeSignature (int num, int den, bool storeInRiff);
    bool takeTimeSignatureChanged() noexcept { return timeSignatureChanged.exchange (false); }
    juce::String getTimeSignatureText() const;
    int getNumerator() const noexcept { return numerator.load(); }
    int getTicksPerBeat() const noexcept { return ticksPerBeat.load(); }
    // After the document was replaced (load, new, import): header into the riffer.
    void applyRiffHeader();
    // Tells the editor (through the control module) that the whole document was replaced.
    void notifyDocumentReplaced();

    void setQuantize (int index);
    int getQuantize() const noexcept { return quantizeIndex.load(); }
    bool isGridTriplet() const noexcept { return gridIsTriplet.load(); }
    int snapTickToGrid (int tick) const noexcept;
    int ceilTickToGrid (int tick) const noexcept;
    int floorTickToGrid (int tick) const noexcept;
    bool isValidTick (int tick) const noexcept { return tick >= 0 && tick < ticksPerBar.load() * RiffLimits::maxMeasures; }
    RiffPosition tickToPosition (int tick) const noexcept;
    int positionToTick (const RiffPosition& p) const noexcept;
    std::pair<bool, int> parsePosition (const juce::String& text) const;
    static float ticksForSeconds (int den, float bpm, float seconds) noexcept;

    void setMeasureCount (int measures);
    // Empties one bar before it is filled again: notes of the legato, FX and
    // string tracks that begin in it, the points of the bend, mod-wheel, hold
    // and pan lanes inside it, and the strum blocks that meet it; one undoable
    // step. Message thread.
    void clearMeasure (int bar);
    // The same inside the caller's open transaction, which the bar's new
    // contents then join.
    void clearMeasureInTransaction (int bar);
    int getMeasureCount() const noexcept { return measureCount.load(); }
    void setLoopMode (bool on);
    void setLoopRange (int begin, int end);
    int clampToLength (double tick) const noexcept;

    int getStringNoteByType (int stringIndex, int type) const;
    int getStringChannel (int stringIndex) const;
    const int32_t* getOpenStringNotes() const noexcept { return openStringNotes; }

    void setExportMode (int mode) noexcept { exportMode = mode; }
    int getExportMode() const noexcept { return exportMode; }
    void setMetronomeSound (int index);
    void setMetronomeOn (bool on) noexcept { metronomeOn.store (on ? 1 : 0); }

    // Riff in and out (message thread).
    // Replaces the document from a riff element (host state, riff browser);
    // null gives an empty riff named "Untitled". The player stops and moves
    // to tick 0, a full rebuild follows. An element the reader refuses
    // changes nothing (the current riff stays, playing or not): false, and
    // error (when given) says why.
    bool loadRiffFromXml (const juce::XmlElement* riffElement, const juce::String& extension,
                          juce::String* error = nullptr);
    // Writes a document to its ".griff" file in the riff library; marked
    // saved only when written.
    bool saveRiffFile (KSRiff& riffToSave);
    // Mode 0: the generated riff as a MIDI file, mode 1: rendered as a WAV
    // file at the processor's rate, both in this riffer's private export
    // folder; the path, or empty when the riff is empty, the audio would be
    // longer than the export limit, the processor cannot render (not
    // prepared) or a write failed. A WAV render holds the processor busy
    // throughout: the host hears silence meanwhile. The files stay after the
    // instance goes (a host may read a dragged one later).
    // Message thread: a track of a Standard MIDI file becomes a new riff in
    // one undoable step; false (nothing changed) when the file is refused.
    bool loadRiffFromMidiFile (const juce::String& path, const juce::MidiFile* parsed = nullptr);

    // The riffer writes its own file and leaves `file` alone.
    juce::String exportToFile (int mode, juce::MidiFile* file = nullptr) override;
    // Whether a path is one of this riffer's own exports (what its drag-out
    // offers): dropped back on its own editor it is no riff to open.
    bool isOwnExport (const juce::String& path) const;

    // Auditions (message thread).
    void previewStrumBlock (const KSRiffStrumBlock& block, int flags);
    void stopStrumPreview();
    void previewChord (const KSChord& chord);
    void stopChordPreview (int a, int b);
    bool isChordPreviewRunning() const noexcept { return chordPreviewRunning != nullptr && chordPreviewRunning->load(); }
    bool isStrumPreviewRunning() const noexcept { return strumPreviewRunning != nullptr && strumPreviewRunning->load(); }

    // Player
    int getLengthInTicks() const override { return measureCount.load() * ticksPerBar.load(); }
    bool isMetronomeTick (double tick) const override;
    void handleAsyncUpdate() override {}

    // Generator jobs, run on the generator thread (public for tests, which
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

    // Every user edit of the riff goes through here (message thread).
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
