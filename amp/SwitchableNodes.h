#pragma once

#include "amp/AmpProcessor.h"
#include "fx/KSFade.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

// Crossfades from one node to another: the incoming node first runs unheard
// beside the outgoing one so its filters and tube stages settle, for at
// least delaySamples (0.1 s) and for as long again after its own glides have
// come to rest (a knob changed while it was unheard starts its ramps only
// now), then the output crossfades linearly over 0.1 s.
//
// A new choice during a switch starts from what is heard: a node still
// warming up is replaced (nothing of it was heard); a crossfade already
// running goes on to its end while the newly chosen node warms up, and only
// then does the next crossfade start; choosing the node being faded out
// again turns the running crossfade round where it stands.
//
// A node chosen after resting finds its code, state and tables out of the
// caches, and that first touch costs about a block of its own. So the
// incoming node's first run of a warm-up takes only the end of the block
// (its last sample, up to 512 frames), and while the node has large tables
// to read ahead (prime), a slice per block in proportion to the block's
// length, its runs stay that short: the cost is spread over blocks that do
// little else. The samples left out are never heard (the crossfade starts at
// the end of the delay at the earliest) and the warm-up is counted as before.
//
// Threads: the audio thread; setSampleRate on the preparing thread.
class AudioNodeSwitcher : public AmpProcessor
{
public:
    // Samples of a block a short run of the incoming node leaves out at most
    // (about a tenth of the shortest warm-up, at 44.1 kHz).
    static constexpr int shortRunSkipLimit = 511;
    // What the incoming node reads ahead per 64 frames of a block (a block
    // shorter than that reads as much as 64 frames).
    static constexpr size_t primeBytesPer64Frames = 128 * 1024;
    static size_t primeBytesFor (int numSamples) noexcept
    {
        return primeBytesPer64Frames * (size_t) std::max (1, (numSamples + 63) / 64);
    }

    // How long a node may take to settle its glides before it is faded in
    // regardless (a knob that never stops moving must not hold a switch up).
    static constexpr float longestWarmUpSeconds = 1.0f;

    AudioNodeSwitcher();

    // From one node playing alone: the delay and the crossfade from their beginning.
    void start (AmpProcessor* incomingNode, AmpProcessor* outgoingNode) noexcept;
    // While warming up: another node warms up instead, from the beginning.
    void replaceIncoming (AmpProcessor* node) noexcept;
    // While warming up: no switch after all; what was heard goes on.
    void cancel() noexcept;
    // While crossfading: the crossfade runs back towards the node it came from.
    void reverse() noexcept;
    // While crossfading: the crossfade goes on to its end while `node` warms
    // up; the next crossfade starts from the node being faded in now.
    void chain (AmpProcessor* node) noexcept;
    // While a crossfade begun before the running switch still goes on: it
    // runs back towards the node it came from, which becomes the one faded
    // in, and the node warming up is dropped.
    void reverseRetiring() noexcept;

    bool isRunning() const noexcept
    {
        return switchPosition.load (std::memory_order_relaxed) >= 0 || fade.isRunning() || retireFade.isRunning();
    }
    bool isDelaying() const noexcept { return switchPosition.load (std::memory_order_relaxed) >= 0; }
    bool isCrossfading() const noexcept { return ! isDelaying() && fade.isRunning(); }
    bool isRetiring() const noexcept { return retireFade.isRunning(); }

    // Every node taking part runs; the block carries what is heard.
    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // delaySamples = (int) (rate x 0.1); the fades follow the rate.
    void setSampleRate (float rate) override;

    AmpProcessor* getIncoming() const noexcept { return incoming; }
    AmpProcessor* getOutgoing() const noexcept { return outgoing; }
    AmpProcessor* getRetiring() const noexcept { return retireFade.isRunning() ? retiring : nullptr; }
    int getDelaySamples() const noexcept { return delaySamples; }
    const KSCrossFade& getFade() const noexcept { return fade; }

private:
    // Samples of this block from the end of the warm-up on; counts it down.
    // retireEnd: where in the block a crossfade begun earlier ended.
    int samplesAfterDelay (int numSamples, int retireEnd) noexcept;
    // How many of this block's first samples the incoming node leaves out;
    // reads its next slice ahead while it has one.
    int shortRunSkip (int numSamples) noexcept;
    // A new incoming node: its reading ahead starts from the beginning.
    void startPriming() noexcept;
    // Runs the earlier crossfade, if any, into the block (which holds the
    // outgoing node's output); returns where in the block it ended.
    int mixRetiring (int numSamples, AudioBlockPair& block);
    int mixRetiringMono (int numSamples, float* samples);

    AmpProcessor* incoming = nullptr;
    AmpProcessor* outgoing = nullptr;
    AmpProcessor* retiring = nullptr;
    int delaySamples = 4410;
    int longestDelay = 44100;
    // The switch position from which the incoming node has not glided.
    int settledFrom = 0;
    std::atomic<int> switchPosition { -1 };
    bool priming = false;
    size_t primeCursor = 0;
    KSCrossFade fade { 0.1f, KSFade::linear };
    KSCrossFade retireFade { 0.1f, KSFade::linear };
    std::vector<float> scratchLeft, scratchRight, retireLeft, retireRight;
};

// Holds alternative signal paths (the amp models, a model's channels and
// modes, switch positions) and plays exactly one; changing the choice never
// cuts the sound (AudioNodeSwitcher), and each node left behind is reset
// once no switch runs any more.
//
// Threads: the audio thread (the amp module applies queued choices at a
// chunk boundary); setNodes at construction; setSampleRate on the preparing
// thread.
class SwitchableNodes : public AmpProcessor
{
public:
    SwitchableNodes() = default;
    explicit SwitchableNodes (std::vector<AmpProcessor*> alternatives);

    // Construction only.
    void setNodes (std::vector<AmpProcessor*> alternatives);

    // Choices before the first block play at once (nothing was heard yet:
    // a model given its settings before it plays starts in them); later
    // ones switch. An index outside the list is ignored, the current one
    // does nothing.
    void selectNode (int index);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // Every node (selected or not), then the switcher.
    void setSampleRate (float rate) override;
    // Every node's signal state; a running switch goes on.
    void reset() override;
    // A switch running, or the node playing gliding.
    bool isGliding() const override;

    int getCurrent() const noexcept { return current; }
    int getPrevious() const noexcept { return previous; }
    int getNumNodes() const noexcept { return (int) nodes.size(); }
    AmpProcessor* getNode (int index) const noexcept { return nodes[(size_t) index]; }
    bool isSwitching() const noexcept { return switcher.isRunning(); }
    const AudioNodeSwitcher& getSwitcher() const noexcept { return switcher; }

private:
    int indexOf (const AmpProcessor* node) const noexcept;
    // A node that stopped playing is reset once no switch runs.
    void drop (int index) noexcept;
    // After a block without a switch: the node left behind and every dropped
    // node are reset, once each.
    void resetLeftNodes();

    int current = -1;
    int previous = -1;
    AudioNodeSwitcher switcher;
    bool previousResetDone = false;
    std::vector<AmpProcessor*> nodes;
    std::vector<char> dropped;
    bool anyDropped = false;
    bool played = false;
};
