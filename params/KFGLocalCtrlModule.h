#pragma once

#include "engine/KSChord.h"
#include "engine/KSControlModule.h"
#include "engine/KSControlModuleClocks.h"
#include "engine/KSCtrlFixedList.h"
#include "engine/KSCtrlTables.h"
#include "engine/KSSequencer.h"
#include "engine/KSStrummer.h"
#include "params/KFGTabPlayerHost.h"
#include "riffer/KEGRiffer.h"
#include "tab/KSTabPlayer.h"

#include <array>
#include <atomic>
#include <cstdint>

class KSPluginExtAPI;
class KFGParameterList;
class KSPluginControllerAPI;

// The guitar control module: played notes, key switches, effect keys,
// strum-mode keys and controllers become guitar voice commands with a
// string, a fret and a sample group, and generated commands are fitted to
// the same hand. Owns the riffer, the tab player and its own clocks; so it
// stands above the players, beside the parameter list whose dispatcher drives it.
//
// The module's work is split by concern: KFGCtrlMidiInput.cpp (the key map,
// controllers, a MIDI guitar's strings), KFGCtrlArticulations.cpp,
// KFGCtrlLegatoKeys.cpp, KFGCtrlCapoHandPosition.cpp, KFGCtrlStrums.cpp,
// KFGCtrlPlayedNotes.cpp, KFGCtrlNoises.cpp and KFGCtrlGeneratedNotes.cpp.
//
// Threads: everything runs on the audio thread inside the engine's render,
// except the members marked "any thread", which only leave a request that
// the audio thread applies at its next block or event.
class KFGLocalCtrlModule : public KSControlModule
{
public:
    KFGLocalCtrlModule (KSPluginExtAPI& plugin, KSInstrument& engine, KFGParameterList& parameters,
                        KSPluginControllerAPI& controller);
    // Not while the engine renders. The owner normally drops the engine's
    // clocks first; the destructor drops them again, so no clock of this
    // module (strummer, sequencer, riffer, its own clocks) outlives it listed.
    ~KFGLocalCtrlModule() override;

    void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command) override;
    KSEngineEvent nextGeneratedEvent (const KSEngineEvent& event, const KSVoiceCommand& command) override;
    void postProcessCommand (KSVoiceCommand& command) override;
    void setPlayPosition() override;
    void blockStart() override;
    void notify (int message) override;

    void setSampleRate (int rate);

    // Any thread. Switches off the play toggles of the sequencer, tab player
    // and riffer; the held chord and strum keys are forgotten at the next block.
    void stopAllPlayers();

    // Any thread: the capo moved from oldCapo to newCapo; the hand moves with
    // it at the next block.
    void requestCapoChange (int oldCapo, int newCapo);
    // Any thread: the articulation becomes `code` at the next block.
    void requestArticulation (int code);

    // Performance-state operations (audio thread).
    void setCapoPosition (int fret);
    void setArticulation (int code);
    void forceString (int string);
    void setCapoForcePending (bool pending);

    // Any thread: the performance state as last published by the audio
    // thread (the editor reads it after the matching message).
    int getArticulation() const noexcept { return published.articulation.load (std::memory_order_relaxed); }
    int getCapoPosition() const noexcept { return published.position.load (std::memory_order_relaxed); }
    int getForcedString() const noexcept { return published.forcedString.load (std::memory_order_relaxed); }
    bool isCapoForcePending() const noexcept { return published.capoForcePending.load (std::memory_order_relaxed); }
    int getStrumHoldState() const noexcept { return published.strumHold.load (std::memory_order_relaxed); }
    // Any thread: a copy of the detected chord, handed over under a short spin lock.
    KSChord getDetectedChord() const;

    // Held notes, for the fretboard display and tests.
    static constexpr size_t maxHeld = 64;
    using HeldList = KSCtrlFixedList<KSVoiceCommand, maxHeld>;
    const HeldList& getHeldNotes() const noexcept { return heldNotes; }
    const HeldList& getHeldGenerated() const noexcept { return heldGenerated; }
    using StringStack = KSCtrlFixedList<KSVoiceCommand, 32>;
    const StringStack& getStringStack (int string) const noexcept { return stringStacks[(size_t) string]; }

    KSStrummer strummer;
    KSSequencer sequencer;
    KEGRiffer riffer;
    KFGTabPlayerHost tabHost;
    KSTabPlayer tabPlayer;

    int integerRate = 44100;
    std::atomic<double> msPerSample { 1000.0 / 44100.0 };

    // 0..5 open notes, 6..8 zone bounds of the capo-logic position, 9 the position in use.
    int32_t stringTable[10] = { 40, 45, 50, 55, 59, 64, 0, 0, 0, 0 };
    // The open strings of stringTable as the riffer reads them on the message thread.
    std::atomic<int32_t> openStringMirror[6] { { 40 }, { 45 }, { 50 }, { 55 }, { 59 }, { 64 } };

    std::array<KSCtrlMsgDelay, KSCtrl::numStrings> releaseNoiseDelays;
    KSCtrlMsgDelay fretNoiseDelay;
    KSStateToggle legatoToggle;
    std::array<KSSlideSmoother, KSCtrl::numStrings> slideSmoothers;

protected:
    // Carries out a command the module decided on (echo to MIDI out, voice pool).
    virtual void executeCommand (const KSVoiceCommand& command);
    // Posts a started or ended played note to the fretboard display.
    virtual void postDisplay (const KSVoiceCommand& command);

private:
    // Parameter access.
    float param (int index) const;
    int intParam (int index) const { return (int) param (index); }
    bool isOn (int index) const { return param (index) > 0.5f; }
    void setParam (int index, float value);
    int capo() const { return intParam (KSCtrl::capo); }
    int tuning (int string) const { return intParam (KSCtrl::tuningFirst + string); }
    // Open note of a string as tuned (refreshed from the tunings at every event and block).
    int open (int string) const { return stringTable[string]; }
    bool strumModeOn() const { return isOn (KSCtrl::strumMode); }
    bool isFgInstrument() const;

    void applyRequests();
    void bindRiffer();
    void refreshLiveValues();
    // The tempo a pattern export writes: the host's when the sequencer follows it.
    double sequencerTempo() const;
    // The chord the strum keys and chord-string keys play (the strummer's).
    KSChord playingChord() const;

    // Event paths.
    void noteOnKey (const KSEngineEvent& event, KSVoiceCommand& command);
    void noteOffKey (const KSEngineEvent& event, KSVoiceCommand& command);
    void articulationKey (int key, int velocity);
    void slideOutHeldNotes (int velocity);
    void effectKey (int key, int velocity, KSVoiceCommand& command);
    void polyRepeat (int velocity);
    void releaseRepeatNotes();
    void strumModeKeyOn (int key, int velocity);
    void strumModeKeyOff (int key, int velocity);
    void detectChord (int key);
    void playChordString (int string, int velocity, bool on);
    void playChordKey (const KSChord& newChord, const KSChord& current, int velocity);
    void controlSource (const KSEngineEvent& event);
    void forceMidiGuitarString (const KSEngineEvent& event);
    void strumHold (int value);
    void stopSlideSmoothers();

    // Played notes.
    void playedNoteOn (const KSEngineEvent& event, int key, int velocity, KSVoiceCommand& command);
    void playedNoteOff (const KSEngineEvent& event, int key, int velocity);
    bool ordinaryPath (KSVoiceCommand& command);
    bool chooseString (KSVoiceCommand& command);
    void finishNote (KSVoiceCommand& command);
    void legatoKeyPath (KSVoiceCommand& command);
    void moveShapeNote (KSVoiceCommand& shapeNote, int distance, int velocity);

    // Rules shared by played and generated notes.
    void chooseGroup (KSVoiceCommand& command);
    void tuningAdjust (KSVoiceCommand& command);
    void cyclePlus (KSVoiceCommand& command);
    bool startNote (KSVoiceCommand& command, bool newNote);
    void handOverFromHeldNote (KSVoiceCommand& command, int mode);
    void legatoTransition (KSVoiceCommand& command, const KSVoiceCommand& previous);
    void endPreviousNote (KSVoiceCommand& command, const KSVoiceCommand& previous);
    void followPosition (int fret, int string);
    // The group of a legato step on string s from fromFret to toFret.
    int legatoStepGroup (int fromFret, int toFret, int s) const noexcept;
    void restoreArticulation();
    void setArticulationCode (int code);
    void startSlide (int string, int fromFret, int toFret, int heldVelocity, int speedVelocity, int note);

    // Generated commands.
    void postProcessStart (KSVoiceCommand& command);
    void generatedHarmonic (KSVoiceCommand& command);
    void generatedLegato (KSVoiceCommand& command);
    void generatedNormal (KSVoiceCommand& command);
    void postProcessRelease (KSVoiceCommand& command);
    void postProcessReleaseAll (KSVoiceCommand& command);

    void scheduleFretReleaseNoise (const KSVoiceCommand& note, int releaseVelocity);
    void scheduleFretNoise (const KSVoiceCommand& command);
    int releaseVelocityFor (const KSVoiceCommand& note, int releaseVelocity) const;
    void recomputeShapeBounds();
    void resetShape();
    void removeFromStacks (const KSVoiceCommand& note);
    bool isHeldVoiceSounding (const KSVoiceCommand& note) const;

    KSPluginExtAPI& plugin;
    KFGParameterList& parameters;
    KSPluginControllerAPI& controller;
    bool constructed = false;

    // Performance state.
    int32_t articulation = KSCtrl::sustain;
    int32_t capoPosition = 0;
    int32_t forcedString = -1;
    uint8_t capoForcePending = 0;
    int32_t strumHoldState = 0;
    KSChord detectedChord;
    KSChord noChord;

    uint8_t stringKeyHigh = 0;
    int32_t shapeLowFret = 22, shapeHighFret = -1, shapeLowNote = 127, shapeHighNote = -1;
    uint8_t legatoKeyFresh = 0;
    bool legatoToggleStarted = false;
    int32_t savedArticulation = KSCtrl::sustain;
    // Alternates the two scratch samples of key 89. The capo-logic position
    // always follows the played frets; the scratch key has no say in that.
    uint8_t scratchAlternate = 1;
    int32_t strokeNoiseCounter = 0;
    int32_t lastArticulationKey = -1;
    int32_t capoKeyNote = -1;
    int32_t strumKeyNote = -1;
    int32_t patternKeyNote = -1;
    uint8_t chordKeyHeld = 0;
    int64_t startCounter = 0;

    KSVoiceCommand lastStarted, lastReleased;
    HeldList heldNotes, heldGenerated, legatoShape;
    KSCtrlFixedList<KSVoiceCommand, 2 * maxHeld> repeatNotes;
    std::array<StringStack, KSCtrl::numStrings> stringStacks;
    KSCtrlFixedList<int32_t, 24> chordKeys;

    struct GeneratedPair
    {
        int32_t input = -1, generated = -1;
    };
    KSCtrlFixedList<GeneratedPair, 128> generatedPairs;

    int32_t cycleCounters[10][KSCtrl::numStrings][KSCtrl::highestFret + 1] = {};

    void publishState();

    struct PublishedState
    {
        std::atomic<int> articulation { KSCtrl::sustain }, position { 0 }, forcedString { -1 }, strumHold { 0 };
        std::atomic<bool> capoForcePending { false };
    } published;
    mutable juce::SpinLock chordLock;
    KSChord publishedChord;

    // Copies of parameter values the riffer reads through pointers (capo,
    // capo logic switch, auto legato, riff host sync, capo-logic position;
    // open string first). Refreshed at every block.
    std::array<std::atomic<int32_t>, 6> riffLiveValues {};
    std::atomic<uint8_t> riffOpenStringFirst { 0 };

    // Requests left by other threads for the audio thread.
    std::atomic<bool> keyResetPending { false };
    std::atomic<int> capoShiftPending { 0 };
    std::atomic<bool> capoShiftRequested { false };
    std::atomic<int> articulationRequest { -1 };
};
