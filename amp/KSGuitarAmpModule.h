#pragma once

#include "amp/AmpProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>

// Pedals, amp models, cabinets, room and DI. Until the amp DSP lands the
// module passes audio through unchanged; the operations the parameter
// dispatcher calls keep what they were given, so the selection state is
// already the real one.
//
// Threads: the setters run on whatever thread sets the parameter; every
// field they write is a plain value or an atomic that the audio thread
// picks up at its next block.
class KSGuitarAmpModule : public AmpProcessor
{
public:
    static constexpr int numModels = 7;
    static constexpr int numPedalNodes = 4; // Delux, Champ, 808, HM2
    static constexpr int numMicrophones = 8;
    static constexpr int numCabinets = 8;
    enum Channel { mic1 = 0, mic2 = 1, room = 2, di = 3, numChannels = 4 };
    enum Model { twinReverb = 1, jc120 = 3, jcm800 = 4, triple = 5, dual = 6 };
    enum Pedal { deluxPedal = 0, champPedal = 1, pedal808 = 2, hm2Pedal = 3 };

    // The owner points the engine and the dispatcher at it.
    KSGuitarAmpModule();
    ~KSGuitarAmpModule() override;

    void processStereo (int numSamples, AudioBlockPair* block) override;
    void processMono (int numSamples, float* channel) override;
    void setSampleRate (float rate) override;
    void reset() override;
    // Switches the whole module on or off (crossfade to the dry signal).
    virtual void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(); }

    // Amp-model and pedal selectors (0.1 s crossfade when the node changes).
    // The caller clamps and stores the index first.
    void selectModel (int index);
    void selectPedalNode (int index);
    // The pedal module's on switch.
    void setPedalOn (bool on);
    // One knob stage of a pedal (stage 0..3 in the order the pedal's rows list them).
    void setPedalStage (int pedal, int stage, float value);
    // The knob or switch stage that reads parameter row `index` takes `value`.
    void setStageValue (int index, float value);
    // A model re-reads the parameter its code names.
    void setModelParameter (int model, int code);
    void setBright65T (bool on);
    void set65DeluxBright (bool on);

    // Cabinet channels.
    void setMicrophone (int channel, int index);
    void setCabinet (int index);
    // pan -100..100 of a channel, or of the module's output for channel -1.
    void setPan (int channel, float pan);
    void setInverted (int channel, bool inverted);
    // The channel's gain stage (or the output's for -1) re-reads its parameter.
    void refreshGain (int channel);
    void setDiDelay (int samples);
    // Atomic exchange; the DI channel also moves its ramp targets.
    void setChannelEnabled (int channel, bool on);

    // What the stages hold (also read by the editor and the tests).
    struct PanGains
    {
        float left = 1.0f, right = 1.0f;
    };

    int selectedModel = 0;
    int selectedPedal = 0;
    bool pedalOn = false;
    float diSampleRate = 44100.0f;
    bool bright65Delux = false;
    bool bright65T = false;
    std::array<std::atomic<bool>, numChannels> channelEnabled {};
    std::array<float, 2> diRampTargets { -1.0f, 0.0f };
    std::array<std::array<float, 4>, numPedalNodes + 1> pedalStages {};
    std::array<float, 475> stageValues {};
    std::array<int, numModels> lastModelCode {};
    std::array<int, 2> microphones {};
    int cabinet = 0;
    std::array<PanGains, numChannels + 1> pans {}; // the last one is the output
    std::array<float, numChannels> inversion { 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<int, numChannels + 1> gainRefreshes {};
    int diDelaySamples = 0;

private:
    float sampleRate = 44100.0f;
    std::atomic<bool> enabled { true };
};
