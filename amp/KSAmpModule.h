#pragma once

#include "amp/AmpHistory.h"
#include "amp/KSAmpCommandMailbox.h"
#include "amp/KSDI.h"
#include "amp/KSMicCab.h"
#include "amp/KSRoomEffect.h"
#include "amp/Panning.h"
#include "amp/SwitchableAmpProcessor.h"
#include "amp/SwitchableNodes.h"
#include "amp/VolCtrl.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

// The generic amp rack: a pre-amp stage and an amp selector feeding two
// microphone/cabinet channels, a room fed by the two microphones and a DI
// fed by the dry input; the four channels are mixed, then the output level
// and balance apply. Input and output meters; the whole rack switches on and
// off with a crossfade to the dry signal.
//
// Threads. The setters below (setEnabled .. setDiDelayMs) may run on any
// thread: they post to the rack's command queue (latest value per target)
// and return; the audio thread applies what was posted at the start of each
// chunk of at most 512 samples, so no other thread ever writes what the
// audio thread reads. Processing runs on the audio thread. prepare() and
// setSampleRate() run on the preparing thread only, while no block is
// processed (they prepare the convolution engines). The meters' enable flags
// and levels may be used from any thread.
class KSAmpModule : public SwitchableAmpProcessor, public Panning, public MixableChannelGain, public AmpHistory
{
public:
    enum Channel
    {
        output = -1,
        mic1Channel = 0,
        mic2Channel = 1,
        roomChannel = 2,
        diChannel = 3,
        numChannels = 4
    };

    // Command targets of the rack; a subclass numbers its own from firstModuleTarget.
    enum Target
    {
        enabledTarget = 0,
        ampTarget,
        cabinetTarget,
        diDelayTarget,
        microphoneTarget,                               // + channel (mic 1, mic 2)
        panTarget = microphoneTarget + 2,               // + channel + 1 (output first)
        gainTarget = panTarget + numChannels + 1,       // + channel + 1
        invertedTarget = gainTarget + numChannels + 1,  // + channel
        channelOnTarget = invertedTarget + numChannels, // + channel
        resetTarget = channelOnTarget + numChannels,
        firstModuleTarget
    };

    static constexpr int commandCapacity = 1024;

    // The room response must stay valid for the module's lifetime.
    KSAmpModule (float onOffFadeSeconds, const void* roomIr, int roomIrSize);

    //==============================================================================
    // Any thread.
    // The whole rack on or off (crossfade to and from the dry signal).
    void setEnabled (bool on) override;
    // Same index as last time: nothing; else clamped into the selector and switched to.
    void selectAmp (int index);
    // Both microphones always sit on the same cabinet; each keeps its microphone.
    void setCabinet (int cabinet);
    void setMicrophone (int channel, int microphone);
    // -100..100 for mic 1, mic 2, the room or the output.
    void setPan (int channel, float pan);
    // Linear 0..2 for a channel or the output.
    void setGain (int channel, float gain);
    void setInverted (int channel, bool inverted);
    // Mute and solo: a channel fades in or out over 0.1 s.
    void setChannelOn (int channel, bool on);
    void setDiDelayMs (float ms);
    // Clears the rack's signal tails (models, convolutions, the DI delay) at
    // the next chunk, so a restored state does not hear the old one ring
    // out; the rack's crossfade and the channels' fades go on.
    void requestReset() { post (resetTarget, 1.0f); }

    // What was last asked for (any thread).
    bool isEnabledRequested() const noexcept { return commands.latest (enabledTarget) > 0.5f; }
    int getCurrentAmp() const noexcept { return currentAmp.load(); }
    float getPosted (int target) const noexcept { return commands.latest (target); }

    // Meters: the module's (input and output) and each channel's (output).
    AmpHistory& getMeters() noexcept { return *this; }
    AmpHistory& getChannelMeters (int channel) noexcept;

    //==============================================================================
    // Preparing thread: reset, then the engine's rate.
    void prepare (float engineRate);
    // Preparing thread. An unchanged rate does nothing.
    void setSampleRate (float rate) override;

    // Audio side (the audio thread, or while no block runs).
    bool isOn() const noexcept { return SwitchableAmpProcessor::isEnabled(); }
    KSMicCab& getMic1() noexcept { return mic1; }
    KSMicCab& getMic2() noexcept { return mic2; }
    KSRoomEffect& getRoom() noexcept { return room; }
    KSDI& getDI() noexcept { return di; }
    SwitchableNodes& getAmpSelector() noexcept { return ampSelector; }
    MixableChannel& getChannel (int channel) noexcept;

    juce::String name { "Preset" };

protected:
    void processStereoChunk (int numSamples, AudioBlockPair& block) override;
    void processMonoChunk (int numSamples, float* samples) override;

    void processChain (int numSamples, AudioBlockPair& block);
    void mixOutputs (int numSamples, AudioBlockPair& block);

    // Audio thread: applies one posted command; subclasses handle their own
    // targets and pass the rest on.
    virtual void applyCommand (int target, float value);
    void post (int target, float value) noexcept { commands.post (target, value); }

    KSDI di;
    SwitchableNodes ampSelector;
    KSMicCab mic1, mic2;
    KSRoomEffect room;
    std::atomic<int> currentAmp { -1 };
    std::vector<float> chainLeft, chainRight, monoRight;
    AmpProcessor* preAmp = nullptr;

private:
    void applyPendingCommands() noexcept;
    void clearTails();

    KSAmpCommandMailbox<commandCapacity> commands;
};
