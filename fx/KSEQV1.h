#pragma once

#include "fx/FilterSetSwitch.h"
#include "fx/KSBoundedQueue.h"
#include "fx/KSControlWorker.h"
#include "fx/KSEQHistory.h"
#include "fx/KSFade.h"
#include "fx/KSHandOver.h"
#include "fx/KSLogQueue.h"
#include "fx/StereoCascade.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The effects chain's eight-band EQ. Each band is one filter of six kinds;
// the bands that are activated and enabled form the working set, run in
// series. Every change that would click is played as a transition between
// two filter sets (FilterSetSwitch, FilterBandFadeOut, FilterFadeIn) sharing
// one 0.1 s crossfade; retuning an existing filter happens in place (the
// Butterworth bands glide, the biquads are re-designed).
//
// Threads. The setters (setBandParameter, setOutputGainDb, setEnabled,
// switchOn, switchOff, setSoloBand, initFilters) may run on any thread, the
// audio thread included (host automation): they compare and store settings
// in atomics, post their log line as a code, and queue a request; none of
// them builds, frees, logs or waits. The control side (updateControlSide(),
// run by the control worker or any non-audio thread) works through the
// requests in order, builds filters, lists and transitions, and publishes
// the result as one program that the audio thread adopts at the start of a
// block by an atomic exchange; in-place re-designs travel in the program and
// are applied there too. Replaced programs, ended and superseded
// transitions and replaced filters go back to the control side to be freed.
// The audio thread takes no lock. Editor queries run on the message thread.
// setSampleRate() runs on the preparing thread while no block is processed.
class KSEQV1 : public KSEQHistory, public juce::ChangeBroadcaster, public KSControlWorker::Client
{
public:
    static constexpr int numBands = 8;
    static constexpr float crossFadeSeconds = 0.1f;
    // Linear, so the two halves add up to one and a change between sets that
    // sound alike keeps its level. The dB-linear pair (-180 dB to 0 dB) meets
    // at -84 dB half-way: every transition would drop out for some 70 ms.
    static constexpr int crossFadeCurve = KSFade::linear;

    enum FilterType
    {
        lowCut = 0,
        lowShelf = 1,
        peak = 2,
        highShelf = 3,
        highCut = 4,
        bandPass = 5
    };

    enum Control
    {
        typeControl = 0,
        qControl = 1,
        gainControl = 2,
        orderControl = 3,
        frequencyControl = 4,
        activatedControl = 5,
        enabledControl = 6,
        frequencyExControl = 7
    };

    struct BandSettings
    {
        int filterType = peak;
        float frequency = 20.0f;
        float q = 1.0f;
        float gainDb = 0.0f;
        int order = 2;
        bool activated = false;
        bool enabled = false;
        float frequencyEx = 20000.0f;
    };

    // [message]
    KSEQV1();
    // [message]
    ~KSEQV1() override;

    // [message] Preparing thread: new rate, filters rebuilt at once, editor told.
    void setSampleRate (float rate);
    // [any]
    float getSampleRate() const noexcept { return sampleRate.load(); }

    // [any] Any thread. Rebuilds every band and crossfades to the new working set.
    void initFilters();
    // [any] Any thread. Controls: 0 type, 1 Q, 2 gain, 3 order, 4 frequency,
    // 5 activated, 6 enabled, 7 upper band-pass edge; others are ignored.
    void setBandParameter (int band, int control, float value);
    // [any] Any thread. Applies from the next block, with no ramp; -100 dB or less silences.
    void setOutputGainDb (float dB);
    // [any] Any thread: the EQ switch.
    void setEnabled (bool on);
    // [any] Any thread: fade the filtering in from the dry signal, or out to it.
    // Switching on while on, or off while off, does nothing.
    void switchOn();
    // [any]
    void switchOff();
    // [any] Any thread (the editor's solo button): 0..7 solos a band, -1 ends solo.
    void setSoloBand (int band);

    // [message] or [loading] Control side, never the audio thread: works through waiting requests,
    // publishes what changed and frees what came back. True when it did something.
    bool updateControlSide();
    // [message] or [loading]
    bool serviceControlSide() override { return updateControlSide(); }

    // [audio] Audio thread: one chunk in place; stereo touches the first two channels.
    void processMono (const juce::dsp::AudioBlock<float>& block) noexcept;
    // [audio]
    void processStereo (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Cleared by a caller around a batch of band writes (the preset and state
    // loaders, the editor's kind change); while clear a write only stores and logs.
    std::atomic<bool> initialized { false };
    // Set by the editor while it shows the analyser; the effects module then feeds it.
    std::atomic<bool> historyEnabled { false };
    // Written by the EQ only: the EQ switch as setEnabled last stored it.
    std::atomic<bool> isOn { false };
    // Written by the EQ only: a switch-off is on its way or fading; the
    // effects module keeps calling the EQ until it clears.
    std::atomic<bool> fadingOff { false };
    juce::String presetName { "Preset" };

    // [any] Stored settings (what the setters kept); any thread.
    BandSettings getBandSettings (int band) const noexcept;
    // [any]
    float getOutputGainDb() const noexcept { return outputGainDb.load(); }
    // [any] The filter switch state: 0 idle, 1 one band replaced, 2 working set to
    // solo, 3 solo to working set or to nothing, 4 solo to solo, 5 set to
    // set, 6 one band fading out, 7 filtering fading in.
    int getFilterSwitchState() const noexcept { return fst.load(); }

    // [message] Editor queries (message thread).
    // Angular frequencies (radians per sample) of count points from 20 Hz to 20 kHz.
    void getDisplayFrequencies (int count, std::vector<float>& out) const;
    // [message] The span a band acts on: shading in the editor, and what solo plays.
    void getBandDisplayRange (float out[2], int band) const;
    // [any]
    float angleOfFrequency (float frequency) const noexcept;
    // [any]
    static float gridStep (int count) noexcept;
    // [message]
    int activatedBandCount() const noexcept;
    // [message]
    int firstInactiveBand() const noexcept;
    // [message]
    bool isBandPass (int band) const noexcept;
    // [message]
    bool isCut (int band) const noexcept;
    // [message] The band filter's response, in dB: at the angle of 10^p Hz, or over a vector of angles.
    float bandMagnitudeDb (int band, float p) const;
    // [message]
    void bandMagnitudes (int band, const std::vector<float>& angles, std::vector<float>& out) const;

    // [message] or [loading] Control-side view (any non-audio thread). The filters are the ones the
    // audio thread runs: inspect them only while no block is processed.
    int getSoloBand() const;
    // [message] or [loading]
    std::shared_ptr<RBJFilter> getBandFilter (int band) const;
    // [message] or [loading]
    std::shared_ptr<RBJFilter> getSoloFilter() const;
    // [message] or [loading]
    std::vector<int> getWorkingBands() const;

private:
    struct DesignOp;
    struct Program;
    struct FilterPair;
    struct Request;

    // Setters' side.
    void post (const Request& request) noexcept;
    void log (const KSLogLine& line) noexcept { logQueue->post (line); }

    // Control side (controlLock held).
    void handle (const Request& request);
    void handleBandRequest (const Request& request);
    void resync();
    bool quiet() const noexcept;
    bool fadingIn() const noexcept;
    bool holdTransitions() noexcept;
    void restartFadeIn();
    FilterPair createBandFilter (int band) const;
    FilterPair createSoloFilter (int band) const;
    void rebuildWorkingFilters();
    void runInitFilters (bool firstBuild);
    void updateFilter (int band);
    void updateSolo (int band);
    void redesignSoloFilter (int band);
    void updateBandQ (int band);
    void updateBandFrequency (int band);
    void retuneBandPass (int band);
    void moveUpperEdge (int band);
    void onActivatedChanged (int band);
    void onEnabledChanged (int band);
    void fadeOutBand (int band);
    void runSetSoloBand (int band);
    void runSwitchOn();
    void runSwitchOff();
    void startTransition (int state, std::shared_ptr<FilterTransition> transition, int band = -1);
    void queueOp (const FilterPair& pair, DesignOp op);
    void queueReset (int band);
    void redesignBiquad (int band);
    void publish();
    static void displayRange (const BandSettings& s, float out[2]) noexcept;

    // Audio side.
    void adoptProgram() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block, bool stereo) noexcept;
    void endTransition (bool stereo) noexcept;

    // Stored settings, written by the setters on any thread.
    struct StoredBand
    {
        std::atomic<int> filterType { peak };
        std::atomic<float> frequency { 20.0f }, q { 1.0f }, gainDb { 0.0f };
        std::atomic<int> order { 2 };
        std::atomic<bool> activated { false }, enabled { false };
        std::atomic<float> frequencyEx { 20000.0f };
    };
    std::array<StoredBand, numBands> stored;
    std::atomic<float> sampleRate { 0.0f };
    std::atomic<float> outputGainDb { 0.0f }, outputFactor { 1.0f };
    std::atomic<bool> switchRequested { false };
    std::atomic<unsigned> requestedSwitchSerial { 0 };
    std::atomic<bool> resyncNeeded { false };
    std::atomic<int> fst { 0 };

    static constexpr int requestCapacity = 1024;
    std::unique_ptr<KSBoundedQueue<Request, requestCapacity>> requests;
    juce::SharedResourcePointer<KSLogQueue> logQueue;

    // Control side, guarded by controlLock (the audio thread never takes it).
    struct ControlState;
    std::unique_ptr<ControlState> control;
    mutable juce::CriticalSection controlLock;

    // Hand-over from the control side to the audio thread.
    KSHandOver<Program> programs;
    std::atomic<unsigned> lastAppliedOp { 0 };
    std::atomic<unsigned> endedTransition { 0 };

    // Audio side.
    KSCrossFade crossFade { crossFadeSeconds, crossFadeCurve };
    StereoCascade cascade;
    const FilterList noFilters;
    const FilterList* workingSlot = &noFilters;
    const FilterList* previousSlot = &noFilters;
    const Program* adopted = nullptr;
    FilterTransition* running = nullptr;
    int runningState = 0, runningBand = -1;
    unsigned runningSerial = 0, appliedOp = 0, audioSwitchSerial = 0;
    bool audioSwitchedOn = false;
};
