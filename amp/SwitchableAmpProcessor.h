#pragma once

#include "amp/AmpProcessor.h"
#include "fx/KSFade.h"

#include <vector>

// A stage that can be switched on and off without clicks: switching
// crossfades linearly between the dry block and the children's output, and
// after a switch-off the children are reset once and then no longer run.
// Blocks are cut into chunks of at most maxBlock samples, so no stage below
// ever sees more (they may keep fixed scratch buffers of that size).
//
// Threads: everything on the audio thread; setSampleRate and reset also on
// the preparing thread while no block runs. Owners that take switch
// requests from other threads queue them and call setEnabled at a chunk
// boundary (the amp module does).
class SwitchableAmpProcessor : public AmpProcessor
{
public:
    explicit SwitchableAmpProcessor (float fadeSeconds = 0.1f);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // The fade takes the rate even when it is unchanged; then as the base.
    void setSampleRate (float rate) override;
    // Children reset, and a running crossfade ends at once.
    void reset() override;
    // An on/off crossfade running, or a child gliding.
    bool isGliding() const override { return fade.isRunning() || AmpProcessor::isGliding(); }

    // Starts a crossfade towards the new state; the same state again does
    // nothing. A switch while a crossfade runs reverses it from the mix it
    // has reached, so the output never jumps.
    virtual void setEnabled (bool on);

    bool isEnabled() const noexcept { return enabled; }
    bool isFading() const noexcept { return fade.isRunning(); }
    const KSCrossFade& getFade() const noexcept { return fade; }

protected:
    virtual void processStereoChunk (int numSamples, AudioBlockPair& block);
    virtual void processMonoChunk (int numSamples, float* samples);

    // Copies n samples of the block into the scratch pair and returns it.
    AudioBlockPair copyToScratch (int numSamples, const AudioBlockPair& block) noexcept;
    // block = block x fade-out + scratch x fade-in; after the fade's end the
    // rest of the block is copied from the scratch pair.
    void mixFromScratch (int numSamples, AudioBlockPair& block) noexcept;

    std::vector<float> scratchLeft, scratchRight;
    bool enabled = false;
    KSCrossFade fade;
    bool resetDone = true;
};
