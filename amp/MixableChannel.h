#pragma once

#include "amp/AmpProcessor.h"
#include "amp/VolCtrl.h"
#include "fx/KSFade.h"

#include <atomic>
#include <vector>

// One output channel of the amp rack (microphone, room or DI): renders its
// own signal from the input the rack gives it into two private buffers, then
// adds them into the module's output. It has a level (0..2, ramped), and an
// on/off switch with a 0.1 s linear fade-in and a 0.1 s fade-out to -180 dB
// (mute and solo end up there). A channel that is off and faded out is
// neither rendered nor mixed.
//
// Threads: the audio thread (the amp module applies queued switches and
// levels at a chunk boundary); setSampleRate on the preparing thread.
class MixableChannel : public AmpProcessor, public MixableChannelGain
{
public:
    MixableChannel();

    // A switch while the other fade runs starts the new fade at the gain the
    // old one had reached, so the level never jumps.
    void setOn (bool on);
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }
    // Off and faded out: nothing to render or mix.
    bool isSilent() const noexcept { return ! isOn() && ! fadeOut.isRunning(); }

    // Once per chunk before mixing: input x level -> processChannel -> fade.
    void render (int numSamples, const AudioBlockPair& input);

    // Adds the rendered buffers into the block (the channels refine this).
    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    void setSampleRate (float rate) override;
    // A fade-out ends at once (the channel falls silent); a fade-in goes on.
    void reset() override;

    bool hasRenderedOutput() const noexcept { return hasOutput; }
    const KSFadeIn& getFadeIn() const noexcept { return fadeIn; }
    const KSFadeOut& getFadeOut() const noexcept { return fadeOut; }
    const float* getBuffer (int channel) const noexcept { return channel == 0 ? bufferLeft.data() : bufferRight.data(); }

protected:
    virtual void processChannel (int numSamples, AudioBlockPair& buffers) = 0;
    virtual void processChannelMono (int numSamples, float* samples) = 0;

    AudioBlockPair buffers() noexcept { return { bufferLeft.data(), bufferRight.data() }; }
    void addBuffersInto (int numSamples, AudioBlockPair& block) noexcept;

    KSFadeOut fadeOut { 0.1f };
    KSFadeIn fadeIn { 0.1f };
    std::atomic<bool> on { false };
    std::vector<float> bufferLeft, bufferRight;
    bool hasOutput = false;
};
