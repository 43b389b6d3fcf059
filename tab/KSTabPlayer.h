#pragma once

#include "base/KSEngineEvent.h"
#include "base/KSFileExporter.h"
#include "base/KSPrivateTempFolder.h"
#include "base/KSVoiceCommand.h"
#include "engine/KSClock.h"
#include "tab/KSTabModules.h"
#include "tab/KSTabRefusal.h"
#include "tab/KSTabSong.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

class KSInstrument;
class KSStrummer;
struct KSStrumSeqPattern;
class KSTabPlayerHost;

// Plays one track of a tab song through the engine, one firing per beat:
// notes, strums, key switches and the effect modules of the beat, then the
// release of what the previous beat left sounding, then the move to the next
// beat (repeats and alternative endings followed) and the next firing one
// beat later, displaced by the swing humanisation. Musical time is counted
// in quarters; the song's ticks are converted per beat.
//
// Threads:
// - Audio thread: tick, onTrigger, start, stop (through the engine's clock
//   list), setPosition, locatePosition, handleCommand, blockStart.
// - Message thread (or a state restore, never the audio thread): loadTab,
//   reloadTab, installSong, publishSong, collectRetiredSongs.
//   A published song is adopted by blockStart at a block boundary, with the
//   player stopped, and the song it replaces goes back to be freed on the
//   message thread only: the tab page, its paint and the MIDI export read
//   the shown song there without a lock, whoever loads the next one.
// - Any thread: hasSong, selectTrack, requestPosition (queued for blockStart),
//   getSong, getTrack, getCursor (what the audio thread last showed).
// Nothing on the audio thread allocates: the modules come from a fixed pool
// made at construction, ringing notes are pointers into the held song.
class KSTabPlayer : public KSClock, public KSFileExporter
{
public:
    static constexpr int maxModules = 64;
    static constexpr int maxRingingPerString = 16;
    static constexpr int numStrings = 6;
    static constexpr int maxFret = 22;

    // Parameter indices the player reads and writes.
    enum Parameter
    {
        pitchBendParam = 16,
        vibratoParam = 17,
        strumToggleParam = 18,
        strumTimeParam = 20,
        chordModeParam = 28,
        syncParam = 40,
        loopParam = 41,
        velocityProportionParam = 42,
        velocityHumanisationParam = 43,
        swingParam = 44,
        strumTimeProportionParam = 45,
        fixedByStrumParam = 46,
        tunerString6Param = 306,
        playModeParam = 314,
        autoLegatoParam = 315,
        bendRangeParam = 317,
        detectedChordTypeParam = 381,
        playParam = 416,
        followHostParam = 417,
        trackParam = 418
    };

    // Editor messages the player posts.
    enum Message
    {
        downStrumMessage = 2,
        upStrumMessage = 3,
        positionMessage = 10,
        tabLoadedMessage = 11
    };

    // [message] The strummer and host may be null (tests of the model alone); then
    // strokes and parameters are skipped.
    explicit KSTabPlayer (KSInstrument& engine, KSStrummer* strummer = nullptr, KSTabPlayerHost* host = nullptr);
    // [message]
    ~KSTabPlayer() override;

    // [audio] KSClock (audio thread).
    bool tick() override;
    // [audio]
    void start (double scale, double step, const std::atomic<double>* incrementSource, double startPosition, bool fireNow,
                bool owned) override;
    // [audio]
    void stop() override;
    // [audio]
    bool onTrigger() override;
    // [audio]
    int quietTicks (int limit) const override;

    // [message] KSFileExporter (message thread): the track as a MIDI file; see exportFile.
    juce::String exportToFile (int kind, juce::MidiFile* file) override;

    // [message] Message thread, or whichever thread restores a state or constructs the
    // processor (never the audio thread). Reads a tab file into a new song
    // and hands it over through publishSong; false, with the current song,
    // track and position kept, when the file can't be read or has no
    // playable track; then `refusal`, when given, says why.
    bool loadTab (const juce::String& path, KSTabRefusal* refusal = nullptr);
    // [message] The same, keeping the track (when the new song still has it playable)
    // and the measure (when the track still reaches it) of the current song.
    bool reloadTab (const juce::String& path, KSTabRefusal* refusal = nullptr);
    // [message] Same threads as loadTab: keeps `song` when it has a playable track, hands it
    // over with its first playable track selected at measure 0 and answers
    // true; false keeps the current song. An empty title becomes "t" + the
    // file name without folder and extension.
    bool installSong (std::unique_ptr<KSTabSong> song, const juce::String& path);
    // [message] Message thread: the audio thread adopts `song` at its next block
    // boundary with the player stopped, on `track` at `measure`, beat 0.
    // Without a rendering audio thread, nothing adopts it until one runs.
    void publishSong (std::unique_ptr<KSTabSong> song, int track, int measure = 0, int repeatCount = 0);
    // [message] Frees the songs the audio thread has let go of and answers how many;
    // on any thread but the message thread (while there is one) it frees
    // nothing: a page may be reading one of them there.
    int collectRetiredSongs();

    // [any]
    static bool isTrackSupported (const KSTabTrack& track) noexcept;

    // [any] Any thread.
    bool hasSong() const noexcept { return songAvailable.load (std::memory_order_acquire); }
    // [any] Tempo of the newest song (120 for none or 0).
    int songTempo() const noexcept { return newestSongTempo.load (std::memory_order_relaxed); }
    // [any] Queued: applied by the next blockStart.
    void selectTrack (int index);
    // [any]
    void requestPosition (int measure, int beat);

    // [audio] Audio thread: adopts a published song, then applies queued requests.
    void blockStart();
    // [audio]
    bool setPosition (int measure, int beat);
    // [audio] Positions at the measure or beat that starts within 0.005 measures of
    // `measures`; `lead`, when given, receives how far that place lies after
    // `measures` (negative: before it), in measures.
    bool locatePosition (double measures, double* lead = nullptr);
    // [audio] The next start fires its first beat this many quarters after its start
    // position: a start at a block's first sample waits for the sample where
    // the host reaches the beat it was located on.
    void setStartLead (double quarters) noexcept { startLead = quarters; }
    // [audio]
    void handleCommand (const KSVoiceCommand& command);

    // [any] Any thread: the song and track the audio thread adopted, as of its
    // last block start or beat. On the message thread they stay readable
    // until that thread itself collects them; a track read apart from its
    // song may belong to a newer one (see trackOf).
    const KSTabSong* getSong() const noexcept { return shownSong.load (std::memory_order_acquire); }
    // [any]
    const KSTabTrack* getTrack() const noexcept { return shownTrack.load (std::memory_order_acquire); }
    // [any] The shown track when it belongs to `s`, else null.
    const KSTabTrack* trackOf (const KSTabSong* s) const noexcept;
    // Any thread: the beat a page marks, the one that plays next after a
    // jump, else the one that played last (-1, -1 before any).
    struct Cursor
    {
        int measure = -1, beat = -1;
    };
    // [any]
    Cursor getCursor() const noexcept;

    // [audio] Audio thread (and tests between blocks): the state of the walk.
    int getTrackIndex() const noexcept { return trackIndex; }
    // [audio]
    int getMeasureIndex() const noexcept { return measureIndex; }
    // [audio]
    int getBeatIndex() const noexcept { return beatIndex; }
    // [audio]
    int getPreviousMeasureIndex() const noexcept { return previousMeasureIndex; }
    // [audio]
    int getPreviousBeatIndex() const noexcept { return previousBeatIndex; }
    // [audio]
    bool isPositioned() const noexcept { return positioned; }
    // [audio]
    int runningModuleCount() const noexcept { return numRunning; }
    // [audio]
    int skippedModuleCount() const noexcept { return skippedModules; }

    // [audio] Used by the modules (audio thread).
    int humanizeVelocity (int velocity) noexcept;
    // [audio]
    void playNote (const KSTabNote& note, int velocity);
    // [audio]
    void sendStart (int guitarString, int fret, int velocity, int groupIndex = -1, bool bend = false,
                    bool vibrato = false, float fadeIn = 0.0f);
    // [audio]
    void sendRelease (int guitarString, int fret);
    // [audio]
    void sendKey (bool on, int key, int velocity);
    // [audio]
    void tapKey (int key);
    // [audio]
    void setParameter (int index, float value);
    // [audio]
    float getParameter (int index) const;
    // [audio]
    int capo() const noexcept { return track != nullptr ? track->capo : 0; }

    //==============================================================================
    // Tab exports (message thread, with the song adopted by the audio thread).
    //
    // [message] Fills `pattern` with one step per beat of the current measure, on a
    // grid of sixteenths (at most 16 steps' span), coded for the strum
    // sequencer. Without a song the pattern is only emptied.
    void convertMeasureToStrum (KSStrumSeqPattern& pattern);
    // [message] Renders the current track as a one-track MIDI file at 480 ticks per
    // quarter that replays the performance through this instrument, and
    // writes it as "kelvanesound_tmp.mid" in a private folder of this player
    // (made on first use, owner-only). Answers the file's full path, or empty
    // text when there was nothing to export or the write failed. When `file`
    // is given, the MIDI content is also left in it. Draws from the shared
    // generator (velocity and timing humanisation) like the playing does.
    juce::String exportFile (juce::MidiFile* file = nullptr);
    static constexpr const char* exportFileName = "kelvanesound_tmp.mid";
    static constexpr int exportTicksPerQuarter = 480;

private:
    struct StringEffect
    {
        bool hammer = false;
        bool hasSlide = false;
        int slideType = 6;
    };

    struct RingingList
    {
        std::array<const KSTabNote*, maxRingingPerString> notes {};
        int count = 0;
        void add (const KSTabNote* n) noexcept
        {
            if (count < maxRingingPerString)
                notes[(size_t) count++] = n;
        }
    };

    // A song on its way in, and (after the swap) the song on its way out.
    struct HandOver
    {
        std::unique_ptr<KSTabSong> song;
        int track = 0, measure = 0, repeatCount = 0;
    };

    // Where the walk stood at the last block start, for reloadTab on another thread.
    struct KeptPosition
    {
        int track = -1, measure = 0, repeatCount = 0;
    };
    bool install (std::unique_ptr<KSTabSong> song, const juce::String& path, const KeptPosition& kept,
                  KSTabRefusal* refusal = nullptr);

    struct Request
    {
        enum Kind { selectTrackRequest, positionRequest } kind = positionRequest;
        int a = 0, b = 0;
    };

    void adopt (HandOver& handOver);
    int freeRetiredSongs();
    // Audio thread: shows the song, track and cursor to other threads, then
    // tells the editor (message < 0: tells nothing).
    void publishView (int message = -1) noexcept;
    void applySelectTrack (int index);
    void applyRequests();

    // Beat walk (onTrigger's steps).
    void advancePosition();
    const KSTabMeasure* measureAt (int index) const noexcept;
    const KSTabBeat* beatAt (int measure, int beat) const noexcept;
    int measureCount() const noexcept;
    void releaseRingingNotes (bool onlyUntied);
    void retune();
    void restoreTuning();

    // Beat playing.
    void playCurrentBeat();
    void releasePreviousBeat();
    void strumBeat();
    void playBeatNotes();
    void releaseNote (const KSTabNote& note);
    void sendCommand (KSVoiceCommand& command);
    bool validString (int tabString) const noexcept { return tabString >= 1 && tabString <= numStrings; }

    // Effect modules.
    void scheduleBeatEffects();
    bool scheduleNoteEffects (const KSTabNote& note);
    KSTabModule* allocateModule (KSTabModule::Kind kind);
    void addModule (KSTabModule* module, double stepInQuarters);
    // The time of the sample after the one being ticked: a clock started
    // while this one fires first ticks there.
    double nextSamplePosition() const noexcept
    {
        return position + (incrementSource != nullptr ? incrementSource->load (std::memory_order_relaxed) : 0.0);
    }
    void releaseModule (int runningIndex);
    void discardModules();
    // Skips the modules the current firing added when `firedNow`.
    void tickModules (bool firedNow);
    double tiedSpan (const KSTabBeat& beat) const noexcept;
    static double slideFraction (const KSTabBeat& beat) noexcept;
    KSTabBendModule* makeBendModule (const KSTabBendPoint* points, int count);

    KSInstrument& engine;
    KSStrummer* strummer = nullptr;
    KSTabPlayerHost* host = nullptr;

    KSTabSong* song = nullptr; // owned; handed back, never deleted, on the audio thread
    int trackIndex = 0;
    const KSTabTrack* track = nullptr;
    int measureIndex = -1, beatIndex = -1;
    int previousMeasureIndex = -1, previousBeatIndex = -1;
    const KSTabBeat* currentBeat = nullptr;
    const KSTabBeat* previousBeat = nullptr;
    bool positioned = false;
    bool wrappedToStart = false;
    int repeatCount = -1; // times the current repeat was taken; its pass is this + 1 (see KSTabReadingOrder)
    int savedAutoLegato = 0;
    double startLead = 0.0;
    std::array<StringEffect, numStrings> stringEffects {};
    std::array<RingingList, numStrings> ringingNotes {};

    // Module pool: every kind `maxModules` times; at most `maxModules` run.
    std::array<KSTabNoteModule, maxModules> notePool;
    std::array<KSTabBendModule, maxModules> bendPool;
    std::array<KSTabTrillModule, maxModules> trillPool;
    std::array<KSTabTremoloPickingModule, maxModules> tremoloPool;
    std::array<KSTabModule*, maxModules> running {};
    int numRunning = 0;
    int skippedModules = 0;
    uint32_t firing = 0; // counts the beats played

    // Hand-over between the message thread and the audio thread.
    static constexpr int retiredCapacity = 8;
    std::atomic<HandOver*> pendingSong { nullptr };
    std::array<std::atomic<HandOver*>, retiredCapacity> retired {};
    std::atomic<bool> songAvailable { false };
    std::atomic<const KSTabSong*> shownSong { nullptr };
    std::atomic<const KSTabTrack*> shownTrack { nullptr };
    std::atomic<int64_t> shownCursor { -1 };
    std::atomic<int> newestSongTempo { 120 };
    HandOver* ownHandOver = nullptr; // keeps the adopted song's package until it is retired

    // Written by blockStart, read by reloadTab.
    std::atomic<int> keptTrack { -1 }, keptMeasure { 0 }, keptRepeatCount { 0 };

    static constexpr int requestCapacity = 64;
    juce::AbstractFifo requestFifo { requestCapacity };
    std::array<Request, requestCapacity> requests {};
    juce::SpinLock requestWriteLock;

    // Tab exports.
    std::unique_ptr<KSPrivateTempFolder> exportFolder;
};
