#pragma once

#include "base/KSAtomicIntArray.h"
#include "params/KFGParameterTable.h"
#include "params/KFGPresetFiles.h"
#include "params/KSParameterList.h"
#include "engine/KSStrumSeqPattern.h"
#include "engine/KSChord.h"
#include "presets/KSPresetManager.h"
#include "fx/KSFxParameterLink.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class KSPluginExtAPI;
class KSInstrument;
class KSPluginControllerAPI;
class KSFxModuleV1;
class KSGuitarAmpModule;
class KFGLocalCtrlModule;
class KSStrummer;
class KSSequencer;
class KEGRiffer;
class KSTabPlayer;

// The product's parameter list: the 475 rows of the parameter table, the view
// and MIDI options read from the settings, the preset managers of every kind,
// the strum-pattern slots and chord-bank record, and the transport state the
// block road keeps with the tempo.
//
// Thread notes: constructed on the processor's thread before anything else can
// reach it. setParameterValue / getParameterValue: any thread, never allocate.
// setTempo: audio thread. Everything else: message thread.
class KFGParameterList : public KSParameterList, public KSPresetTarget, public KSFxParameterLink
{
public:
    static constexpr int numParameters = KFGParameterTable::numRows;

    // Indices the processor and this list read by number.
    enum Index
    {
        masterVolume = 2,
        pan = 3,
        doublingWidth = 8,
        doublingToggle = 9,
        capo = 15,
        pitchBend = 16,
        vibrato = 17,
        strumToggle = 18,
        chordMode = 28,
        transpose = 29,
        seqSyncToggle = 30,
        riffSyncToggle = 37,
        tabSyncToggle = 40,
        fxBypassed = 47,
        delayBpmSync = 129,
        ampTypeIndex = 203,
        holdPedalToggle = 313,
        playMode = 314,
        autoLegato = 315,
        modPitchRange = 319,
        modVolumeRange = 320,
        modTime = 321,
        autoModToggle = 322,
        capoLogicSwitch = 325,
        numHostParams = 331,
        chordRootFirst = 332,
        chordTypeFirst = 357,
        chordPositionFirst = 382,
        chordIndex = 409,
        chordPage = 410,
        strumPatternIndex = 411,
        tempoMode = 412,
        seqPlayToggle = 413,
        rifferPlayToggle = 414,
        rifferSyncHost = 415,
        tabPlayToggle = 416,
        tabFollowHost = 417,
        maxVoices = 420,
        cabinetSoloFirst = 432,
        cabinetSoloAll = 436,
        cabinetMuteFirst = 437,
        cabinetMuteAll = 441,
        jc120PreOdEnabled = 445,
        modStartTime = 470,
        modAttackTime = 471,
        modHoldTime = 472,
        modDecayTime = 473,
        modSustain = 474
    };

    // Answers one key of the "info" settings section, or a miss text.
    using SettingsReader = std::function<juce::String (const juce::String& key)>;

    KFGParameterList (KSPluginExtAPI& plugin, KSInstrument& engine, KSPluginControllerAPI& controller);
    ~KFGParameterList() override;

    // Out-of-range indices are ignored. Bools are on above 0.5.
    void setParameterValue (int index, float value) override;
    // The stored value: ints as float, bools 1 when on; an off bool reads -1
    // for the effect and amp switches and 0 elsewhere. Index 331 and indices
    // outside the table read 0.
    float getParameterValue (int index) const override;
    bool isOn (int index) const { return getParameterValue (index) > 0.5f; }
    // The value truncated toward zero, defined for whatever a row holds.
    int getIntValue (int index) const { return KSTruncateToInt (getParameterValue (index)); }

    // The effects module's view of its switch rows (any thread, never waits).
    bool isFxSwitchOn (int index) const override { return isOn (index); }
    void storeFxSwitch (int index, bool on) override;

    // Applies every row's default in index order.
    void initialise (KSPluginExtAPI* processor) override;

    void setSampleRate() override;
    // Stores the engine's internal rate, then follows it.
    void setSampleRate (int engineRate);

    // Gestures reach the host only for indices 0..330.
    void beginChangeGesture (int index) override;
    void endChangeGesture (int index) override;

    void setTempo (double bpm, int numerator, int denominator) override;
    bool isModified() const override;

    // Runs one change: stores the value through the entry's typed setter, then
    // applies the change's side effects. Every entry's host-change callback lands here.
    void dispatchParameterChange (int index, float value);

    // Host state: the "KEG_STATE" element and its reader (message thread).
    static constexpr const char* stateTag = "KEG_STATE";
    std::unique_ptr<juce::XmlElement> createStateXml() const override;
    void resetRifferAfterLoad();
    // A parameter's value as state text, and back. What is read back always
    // fits the row: clamped to its range, its default when not finite.
    juce::String formatParameterValue (int index, float value) const;
    float readParameterValue (const juce::XmlElement& element, int index) const;
    float valueWithinRow (int index, double value) const;

    // Strum-pattern slot elements.
    static std::unique_ptr<juce::XmlElement> createStrumPatternXml (const KSStrumSeqPattern& pattern);
    // Reads a pattern element into the current slot; a refused element changes nothing.
    bool applyStrumPatternXml (const juce::XmlElement& element);

    // Rebuilds chord slot k (0..23) from its root, type and position rows;
    // slot 24 is the detected chord from the detection rows.
    void applyChordSlot (int k);
    // Enables the four cabinet channels from their solo and mute rows.
    void applyCabinetChannelStates();

    // Entries by index and type; null when the index is outside the table or the type differs.
    KSParamFloat* getFloat (int index) const;
    KSParamInt* getInt (int index) const;
    KSParamBool* getBool (int index) const;

    // Index of a row by short name, compared without case; -1 when unknown.
    int findParameterIndex (const juce::String& name) const;

    // Reads the view and MIDI options; a missing or unusable value keeps each option's default.
    void readSettings (const SettingsReader& read);

    // The riff editor's layout as settings texts (key, value), in the order
    // they are written back when the list goes.
    std::vector<std::pair<const char*, juce::String>> riffLayoutSettings() const;
    // Writes the layout values that differ from what was read (or last
    // written): another instance's changes to the others stay.
    using SettingsWriter = std::function<void (const juce::String& key, const juce::String& value)>;
    void writeRiffLayout (const SettingsWriter& write);

    void setMidiExportMode (int mode);
    void linkModWheelParameters();

    // The stored export mode may be any number (a missing settings file stores
    // -1); every consumer reads it through here, where only 0..2 mean anything
    // and the rest mean "None".
    int effectiveRiffExportMode() const { return riffExportMode >= 0 && riffExportMode <= 2 ? riffExportMode : 0; }

    // Chord banks (message thread). loadChordBank reads the file named by
    // `chordBank` into the slots and their 72 rows; a refused file changes
    // nothing. The record overload names the file by the record; the bank
    // takes the record's folder and name only when the file was read.
    // A refusal's reason, for the caller to show, goes into `refusal` (when given).
    bool loadChordBank (juce::String* refusal = nullptr);
    bool loadChordBank (const KSChordBankInfo& record, juce::String* refusal = nullptr);
    // Writes a bank; `saved` tells whether the file now holds it.
    bool saveChordBankFile (KSChordBankInfo& bank, const KSChord* chords, bool& saved);

    // Strum-pattern slots (message thread). A file is read into a copy and
    // becomes the current slot only when it was read; then the sequencer gets
    // it and, once prepared, rows 32 and 33 follow the pattern. A refusal's
    // reason goes into `refusal` (when given).
    bool loadStrumPatternSlot (int slot, juce::String* refusal = nullptr);
    // With keepSlotHeaderWhenInvalid (a file opened from the browser) a
    // header field the file cannot give keeps the record's value.
    bool loadStrumPatternSlot (const KSStrumSeqPattern& record, juce::String* refusal = nullptr,
                               bool keepSlotHeaderWhenInvalid = false);
    bool loadNextStrumPattern (juce::String* refusal = nullptr);
    bool loadPreviousStrumPattern (juce::String* refusal = nullptr);
    // slot.loaded becomes whether the write succeeded.
    bool saveStrumPatternFile (KSStrumSeqPattern& slot);
    juce::String getChordBankPath() const;
    juce::String getRiffPath() const { return riffPath; }

    // Preset loading targets.
    // Refuses, changing nothing, any element but a "KEG_STATE" one.
    bool restoreStateXml (const juce::XmlElement* state) override;
    bool loadFxPresetFile (const juce::String& path, int kind) override;
    bool loadAmpPresetFile (const juce::String& path) override;
    bool saveFxPresetFile (const juce::String& path, int kind, const juce::String& author, const juce::String& category) override { return presetFiles.saveFxPresetFile (path, kind, author, category); }
    bool saveAmpPresetFile (const juce::String& path, const juce::String& author, const juce::String& category) override { return presetFiles.saveAmpPresetFile (path, author, category); }
    // Preset saves of the documents this list holds: the record's fields take
    // the folder, name and texts, and get their old values back when the write fails.
    bool saveRiffPresetFile (const juce::String& folder, const juce::String& name, const juce::String& author,
                             int categoryIndex, int typeIndex) override;
    bool saveChordBankPresetFile (const juce::String& folder, const juce::String& name,
                                  const juce::String& author) override;
    bool saveStrumPatternPresetFile (const juce::String& folder, const juce::String& name, const juce::String& author,
                                     int categoryIndex, int timeSignatureIndex, int quantizeIndex, int bpm) override;
    juce::Component* getMessageBoxOwner() const override;
    // Amp and effect preset files, and the reverb's user impulse-response path they carry.
    KFGPresetFiles presetFiles { *this };

    KSPresetManager& getGlobalPresets() { return *globalPresets; }
    KSPresetManager& getChordBankPresets() { return *chordBankPresets; }
    KSPresetManager& getRiffPresets() { return *riffPresets; }

    // Names the block road uses for the tempo and the quarter notes per engine sample.
    std::atomic<double>& tempo = tempoBpm;
    std::atomic<double>& quartersPerSample = beatsPerSample;

    // Transport state of the block road.
    bool hostWasPlaying = false;
    double lastHostPpq = 0.0;
    // Host sample the riffer expects next; reset to -1 whenever row 415 changes.
    int64_t expectedHostSample = -1;

    juce::StringArray outputNames { "Stereo", "DI" };

    // Pan gains derived from row 3; no index, never saved.
    KSParamFloat panLeftGain, panRightGain;

    // Riffer options handed to the riffer when the control module binds it.
    int32_t midiExportMode = 1;
    bool midiExportByChannel = false;
    int32_t riffExportMode = 0;
    int32_t riffNoteDisplay = 1;
    int32_t riffNoAutoBackToStart = 0;
    bool riffInfoBarFeedback = false;
    int32_t riffMetronomeSound = 0;
    int32_t riffMetronomeVelocity = 100;

    // Where rows 314 and 315 are parked while the riffer plays.
    int32_t savedPlayMode = 0;
    int32_t savedAutoLegato = 0;
    // Set on the message thread, read by the control module on the audio thread.
    std::atomic<bool> midiGuitarMode { false };
    bool midiGuitarModeCopy = false;
    // Row 325's last value.
    int32_t capoLogic = 1;
    // Set by the control module, read by the configurator.
    int32_t controlModuleState = 0;
    // Set on the message thread, read by the processor on the audio thread.
    std::atomic<bool> midiOut { false };

    // MIDI channel (0-based) of each string in MIDI-guitar mode; entry i is
    // string 6 - i. Set on the message thread, read by the engine and riffer.
    KSAtomicIntArray midiGuitarChannels { 5, 4, 3, 2, 1, 0 };

    std::unique_ptr<KSPresetManager> globalPresets;
    juce::OwnedArray<KSPresetManager> sampleSetPresets;
    // Compressor, EQ, echo, reverb.
    juce::OwnedArray<KSPresetManager> effectPresets;
    std::unique_ptr<KSPresetManager> riffPresets, chordBankPresets, strumPatternPresets, ampPresets;

    bool dialogsAlwaysOnTop = true;
    bool riffDark = true;
    bool animationOff = false;
    bool tooltipsOff = false;
    int32_t keyboardSkin = 1;

    juce::String tabFilePath;
    juce::String tunePath;
    // Whether the sample settings in memory equal the file at tunePath; the
    // sample editor clears it on every edit, the sample-set bar sets it after
    // a load or save that succeeded. Message thread.
    bool tuningSaved = true;
    bool sampleEditorShared = true;
    juce::String editorPage { "main" };

    // The sequencer's clock scale: the pattern's tempo against the host's
    // unless synchronised, over the tempo mode's factor.
    double sequencerClockScale (bool synchronised) const;
    // Velocity of steps the strummer page's grid adds (its "SEQ Default Vel").
    int32_t defaultStepVelocity = 100;

    KSChordBankInfo chordBank;
    std::array<KSChord, 24> chordSlots;
    KSChord detectedChord;
    std::array<KSStrumSeqPattern, 8> strumPatterns;
    juce::String chordBankFolder, strumPatternFolder, riffPath;

    KSFxModuleV1* fxModule = nullptr;
    KSGuitarAmpModule* ampModule = nullptr;
    KFGLocalCtrlModule* ctrlModule = nullptr;
    KSStrummer* strummer = nullptr;
    KSSequencer* sequencer = nullptr;
    KEGRiffer* riffer = nullptr;
    KSTabPlayer* tabPlayer = nullptr;

    // Index 0..6 of the editor scaling 50..200 %.
    int32_t scalingIndex = 2;

    // Riff editor layout.
    int32_t riffPanelWidth = 1280, riffPanelHeight = 748, riffPianoHeight = 308, riffTabHeight = 222,
            riffCCHeight = 160;
    bool riffFullsize = false, riffCCVisible = false, riffRightPanelVisible = false, riffTopPanelVisible = true,
         riffStringView = false, riffConnectNotesOfSameString = true, riffNoteInStringColour = false;
    int32_t riffRightPanelIndex = 0;
    int32_t riffPageMode = 2;
    int32_t ampViewState = 0;

    KSPluginControllerAPI& controller;

    // Dispatcher state.
    int32_t capoLogicPosition = 0;
    int32_t transposeApplied = 0;
    std::array<uint8_t, 4> channelMuteMemory {};

    // Voice-pool rebuilds requested by the dispatcher away from the message
    // thread run there, from the controller's timer (the pool must never be
    // rebuilt inside a block).
    void runPendingStructuralWork();
    bool hasPendingStructuralWork() const { return pendingMaxVoices.load() > 0 || pendingPatternPublish.load(); }

private:
    // The layout texts as read or last written.
    std::vector<std::pair<const char*, juce::String>> riffLayoutStored;
    // Stores a change and applies its side effects (engine, modules, linked rows).
    void dispatchChange (int index, float value);
    // The handlers dispatchChange routes rows to, one per subsystem; each
    // stores the value and applies what follows from it.
    void dispatchVoices (int index, float value);
    void dispatchCapo (int index, float value);
    void dispatchChords (int index, float value);
    void dispatchStrummer (int index, float value);
    void dispatchSequencer (int index, float value);
    void dispatchRiffer (int index, float value);
    void dispatchTabPlayer (int index, float value);
    void dispatchPlayers (int index, float value);
    void dispatchEffects (int index, float value);
    void dispatchAmp (int index, float value);
    // Row 331 marks the end of the host's rows and holds nothing.
    void ignoreChange (int index, float value);
    void storeRow (int index, float value) { parameters[(size_t) index]->setFromFloat (value); }
    void transposeChordSlots (int request);
    void applyAmpLinks();
    void applyAmpModeLinks (bool triple);
    void applyToggleGroupB (bool all);
    void applyToggleGroupA (bool all);
    void requestMaxVoices (int n);
    void pointPlayersAtChord();
    static bool onMessageThread();
    void queueFadeOutAll();
    void queueReleaseAll();
    void queueNoiseStart (int group);
    bool stepStrumPattern (int direction, juce::String* refusal);
    KSStrumSeqPattern& currentStrumPattern();
    void notifyProcessor (int index, float value, bool markModified);
    bool guarded() const { return prepared == 1 && ! applyingPreset; }

    // A state restore, one reader per section of the document (message thread).
    struct StateRestore
    {
        const juce::XmlElement* riffElement = nullptr;
        juce::String dbName, tuneText;
        bool haveDbName = false;
        // What each stored row held once applied, in document order, the last
        // mention of a row winning. Some rows push values into others when they
        // change (the pattern slot into the sequencer's quantize and meter, the
        // chord into its page, doubling into the voice count), and a pattern slot
        // element selects its slot: the document's order must not decide which wins.
        std::vector<std::pair<int, float>> storedValues;
    };
    void beginStateRestore (const juce::XmlElement& root);
    void readRiffPathSection (const juce::XmlElement& element, StateRestore& restore);
    void readRiffSection (const juce::XmlElement& element, StateRestore& restore);
    void readChordPathSection (const juce::XmlElement& element, StateRestore& restore);
    void readChordsSection (const juce::XmlElement& element, StateRestore& restore);
    void readPatternPathSection (const juce::XmlElement& element, StateRestore& restore);
    void readPatternSection (const juce::XmlElement& element, StateRestore& restore);
    void readTabPathSection (const juce::XmlElement& element, StateRestore& restore);
    void readLayerSection (const juce::XmlElement& element, StateRestore& restore);
    void readControlSection (const juce::XmlElement& element, StateRestore& restore);
    void readParameterSection (const juce::XmlElement& element, StateRestore& restore);
    void readInstrumentSection (const juce::XmlElement& element, StateRestore& restore);
    void readTunePathSection (const juce::XmlElement& element, StateRestore& restore);
    void settleStoredValues (const std::vector<std::pair<int, float>>& storedValues);
    void rebuildChordSlotsFromRows();
    void finishStateRestore (const StateRestore& restore);
    void selectRestoredSubInstrument (const StateRestore& restore);
    void resetPresetAuthors (const juce::XmlElement& root);

    // Offers the automatable rows 0..330 to the host.
    void createHostParameters (KSPluginExtAPI* processor);

    std::atomic<int> pendingMaxVoices { 0 };
    // A pattern chosen away from the message thread (a pattern key) is
    // published by the controller's timer: publishing copies it.
    std::atomic<bool> pendingPatternPublish { false };
    bool hostParametersCreated = false;

    void registerRow (int index);

    juce::OwnedArray<KSParam> ownedParameters;
    std::unordered_map<std::string, int> nameIndex;
};
