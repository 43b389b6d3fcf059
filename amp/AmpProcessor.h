#pragma once

#include <cstddef>
#include <vector>

// The block every amp stage processes in place: two channel pointers, each to
// at least the number of samples the call names.
struct AudioBlockPair
{
    float* left = nullptr;
    float* right = nullptr;

    AudioBlockPair advancedBy (int samples) const noexcept { return { left + samples, right + samples }; }
};

// A stage of the amp rack (filter, tube stage, model, pedal, cabinet,
// channel, the module itself) that processes a block in place and is at the
// same time a composite of child stages run in the order they were added.
// Processing, rate changes and resets travel down the tree by this class
// alone; a stage overrides an operation only where it does more than forward.
//
// Children are not owned: they are members of the stage or of its owner.
//
// Threads: processing and reset run on the audio thread; setSampleRate and
// reset also run on the preparing thread while no block is processed. A
// stage below a SwitchableAmpProcessor never sees more than maxBlock samples.
class AmpProcessor
{
public:
    static constexpr int maxBlock = 512;

    AmpProcessor() = default;
    virtual ~AmpProcessor() = default;
    AmpProcessor (const AmpProcessor&) = delete;
    AmpProcessor& operator= (const AmpProcessor&) = delete;

    // Construction only: appends the child and makes this stage its parent.
    void addChild (AmpProcessor* child);

    // Each child in order on the same block: each receives what the one before wrote.
    virtual void processStereo (int numSamples, AudioBlockPair& block);
    virtual void processMono (int numSamples, float* samples);
    // An unchanged rate calls no child; a new one reaches every child once, in order.
    virtual void setSampleRate (float rate);
    // Clears signal state (filter memories, delay lines, running fades), never settings.
    virtual void reset();
    // True while a setting is still gliding to where it was last set (a gain
    // ramp, a filter's glide, a clip level, a crossfade): what a switch
    // waits for before fading a stage in. Here: any child's.
    virtual bool isGliding() const;
    // Reads ahead, a slice of at most `bytes` per call from `cursor` on, the
    // large shared tables this node's first blocks after a rest would fetch
    // one miss at a time; false once nothing is left. The audio thread,
    // while the node warms up unheard. Here: nothing to read.
    virtual bool prime (size_t& cursor, size_t bytes) noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    AmpProcessor* getParent() const noexcept { return parent; }
    const std::vector<AmpProcessor*>& getChildren() const noexcept { return children; }

protected:
    std::vector<AmpProcessor*> children;
    float sampleRate = 44100.0f;
    AmpProcessor* parent = nullptr;
};
