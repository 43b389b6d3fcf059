#pragma once

#include "core/KSSampleZonesView.h"
#include "fx/KSEQV1.h"
#include "tab/KSTabPlayer.h"

#include <vector>

class KFGParameterList;
class KSAtomicIntArray;
class KGLocalPluginController;
class KSFileExporter;
class KSFxModuleV1;
class KSInstrument;
struct KSLevelFollower;
class KSSequencer;
class KSPluginExtAPI;

// What the EQ editor reads and sets of the processor's equaliser: band
// settings and magnitudes, solo, the control-side update, and the analyser's
// and meters' rings. Nothing here reaches the filters the audio thread runs.
// Thread tags as in base/KSThreadTags.h.
class KSEQEditorView
{
public:
    explicit KSEQEditorView (KSEQV1& equaliser) noexcept : eq (equaliser) {}

    using BandSettings = KSEQV1::BandSettings;

    // [any] What the setters stored for a band (0..7).
    BandSettings getBandSettings (int band) const noexcept;
    // [any] The rate the filters are designed at; 0 before the first preparation.
    float getSampleRate() const noexcept;
    // [message] Angular frequencies of count points from 20 Hz to 20 kHz.
    void getDisplayFrequencies (int count, std::vector<float>& out) const;
    // [message] The span a band acts on.
    void getBandDisplayRange (float out[2], int band) const;
    // [message]
    int activatedBandCount() const noexcept;
    // [message] The first band not in use, or -1.
    int firstInactiveBand() const noexcept;
    // [message] A band filter's response in dB at 10^p Hz, or over angles.
    float bandMagnitudeDb (int band, float p) const;
    // [message]
    void bandMagnitudes (int band, const std::vector<float>& angles, std::vector<float>& out) const;
    // [message] The soloed band, or -1.
    int getSoloBand() const;
    // [message] 0..7 solos a band, -1 ends solo.
    void setSoloBand (int band);
    // [message] Builds what the stored settings ask for; true when anything changed.
    bool updateControlSide();
    // [message] Held false around a batch of band writes, so no half-set band is built.
    void setInitialised (bool done) noexcept;
    // [message] Told of every settings change the equaliser makes.
    void addChangeListener (juce::ChangeListener* listener);
    // [message]
    void removeChangeListener (juce::ChangeListener* listener);

    // [message] The analyser's spectra and the output meter's rings; the
    // effects module feeds them while history is on.
    KSEQHistory& history() noexcept;
    // [any] Whether the effects module feeds the history.
    void setHistoryEnabled (bool on) noexcept;
    // [message] The analyser's FFT length.
    int fftLength() const noexcept;

private:
    KSEQV1& eq;
};

// What the strum page reads and sets of the step sequencer: its grid, its
// play position, and the hand-over of the edited pattern to the audio thread.
class KSStrumSequencerView
{
public:
    explicit KSStrumSequencerView (KSSequencer& sequencer) noexcept : seq (sequencer) {}

    // [any] Steps in one bar at the current time signature and quantize.
    int getStepsPerBar() const noexcept;
    // [any]
    int getTimeSignature() const noexcept;
    // [any]
    int getQuantize() const noexcept;
    // [any] Whether the sequencer's clock runs.
    bool isActive() const noexcept;
    // [any] Steps triggered since the clock last (re)started.
    int getPlayedSteps() const noexcept;
    // [message]
    void setTimeSignature (int index);
    // [message]
    void setQuantize (int q);
    // [message] New clock scale (tempo ratio).
    void setTempoScale (double scale);
    // [message] Hands a copy of the edited slot to the audio thread.
    void publishPattern();
    // [message] Writes the pattern as a MIDI file (the export button).
    KSFileExporter& exporter() noexcept;

private:
    KSSequencer& seq;
};

// What the tab page reads and sets of the tab player: the song it shows, the
// cursor, loading, export and conversion. Tests hand in a player of their own.
class KSTabSongView
{
public:
    explicit KSTabSongView (KSTabPlayer& tabPlayer) noexcept : player (tabPlayer) {}

    using Cursor = KSTabPlayer::Cursor;

    // [any]
    bool hasSong() const noexcept;
    // [any] The song and the track the audio thread last showed, or null.
    const KSTabSong* getSong() const noexcept;
    // [any]
    const KSTabTrack* getTrack() const noexcept;
    // [any] Where the audio thread last stood.
    Cursor getCursor() const noexcept;
    // [any] Whether the player runs.
    bool isActive() const noexcept;
    // [message] Reads a tab file and hands the song over; false (refusal says why) when it cannot.
    bool loadTab (const juce::String& path, KSTabRefusal* refusal = nullptr);
    // [message]
    bool reloadTab (const juce::String& path, KSTabRefusal* refusal = nullptr);
    // [message] The track as a MIDI file; the path written, or empty.
    juce::String exportFile (juce::MidiFile* file = nullptr);
    // [message] The measure at the cursor into a strum pattern.
    void convertMeasureToStrum (KSStrumSeqPattern& pattern);
    // [message] Writes the track as a MIDI file (the export button).
    KSFileExporter& exporter() noexcept;

private:
    KSTabPlayer& player;
};

// The editor's one door to its processor: the extension interface, the
// controller and its queues, the parameter list, and the small views the
// pages read. The processor builds it and outlives every editor; pages and
// editors take only this object. Thread tags as in base/KSThreadTags.h.
class KSEditorServices
{
public:
    KSEditorServices (KSPluginExtAPI& extension, KGLocalPluginController& controller, KFGParameterList& parameters,
                      KSInstrument& engine, KSFxModuleV1& effects, KSSequencer& sequencer, KSTabPlayer& tabPlayer);

    // [any] Parameter changes from controls, busy sections, state files and
    // offline rendering; each call as KSPluginExtAPI says.
    KSPluginExtAPI& extension() const noexcept { return ext; }
    // [message] The controller and its queues to and from the control module.
    KGLocalPluginController& controller() const noexcept { return control; }
    // [message] The parameter list the controls bind to.
    KFGParameterList& parameters() const noexcept { return list; }

    // [any] The engine's two output level followers (left, right), which
    // the audio thread writes; read `envelope` only, as a relaxed atomic.
    const KSLevelFollower* outputLevels() const noexcept;

    // [any] What the samples and the disk voices' stream buffers hold, in MiB.
    float sampleMemoryMiB() const noexcept;
    // [any] Voices the last block rendered.
    int soundingVoices() const noexcept;
    // [message] The velocity layer thresholds the MIDI settings page edits.
    KSAtomicIntArray& velocityThresholds() noexcept;

    // [any] The effects page's shown module (FXEditors index), kept
    // across editors; a request becomes shown when the page says so.
    int shownEffect() const noexcept;
    // [message]
    void requestEffect (int index) noexcept;
    // [message] The requested module becomes the shown one.
    void showRequestedEffect() noexcept;

    // [message] The equaliser's editor-side view.
    KSEQEditorView& equaliser() noexcept { return eqView; }
    // [message] The step sequencer's editor-side view.
    KSStrumSequencerView& sequencer() noexcept { return sequencerView; }
    // [message] The tab player's editor-side view.
    KSTabSongView& tabSong() noexcept { return tabView; }
    // [message] The sample zones' editor-side view.
    KSSampleZonesView& sampleZones() noexcept { return zonesView; }

private:
    KSPluginExtAPI& ext;
    KGLocalPluginController& control;
    KFGParameterList& list;
    KSInstrument& engine;
    KSFxModuleV1& fx;
    KSEQEditorView eqView;
    KSStrumSequencerView sequencerView;
    KSTabSongView tabView;
    KSSampleZonesView zonesView;
};
