#pragma once

#include "amp/AmpProcessor.h"
#include "fx/KSFade.h"

#include <atomic>
#include <cstddef>
#include <vector>

// Crossfades from one node to another: the incoming node first runs unheard
// beside the outgoing one for delaySamples (0.1 s) so its filters and tube
// stages settle, then the output crossfades linearly over 0.1 s.
//
// Threads: the audio thread; setSampleRate on the preparing thread.
class AudioNodeSwitcher : public AmpProcessor
{
public:
    AudioNodeSwitcher();

    // Starts the delay and the crossfade from their beginning.
    void start (AmpProcessor* incomingNode, AmpProcessor* outgoingNode) noexcept;
    bool isRunning() const noexcept { return switchPosition.load (std::memory_order_relaxed) >= 0 || fade.isRunning(); }
    bool isDelaying() const noexcept { return switchPosition.load (std::memory_order_relaxed) >= 0; }

    // Both nodes run; the block carries the outgoing one, then the mix.
    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // delaySamples = (int) (rate x 0.1); the fade follows the rate.
    void setSampleRate (float rate) override;

    AmpProcessor* getIncoming() const noexcept { return incoming; }
    AmpProcessor* getOutgoing() const noexcept { return outgoing; }
    int getDelaySamples() const noexcept { return delaySamples; }
    const KSCrossFade& getFade() const noexcept { return fade; }

private:
    // Samples of this block from the end of the delay on; counts the delay down.
    int samplesAfterDelay (int numSamples) noexcept;

    AmpProcessor* incoming = nullptr;
    AmpProcessor* outgoing = nullptr;
    int delaySamples = 4410;
    std::atomic<int> switchPosition { -1 };
    KSCrossFade fade { 0.1f, KSFade::linear };
    std::vector<float> scratchLeft, scratchRight;
};

// Holds alternative signal paths (the amp models, a model's channels, switch
// positions) and plays exactly one; changing the choice never cuts the sound
// (AudioNodeSwitcher), and the node left behind is reset once the switch has
// completed. A node dropped by a new choice during a running switch is reset
// at the next block without a switch.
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

    // The first choice plays at once; later ones switch. An index outside
    // the list is ignored, the current one does nothing.
    void selectNode (int index);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // Every node (selected or not), then the switcher.
    void setSampleRate (float rate) override;
    // Every node's signal state; a running switch goes on.
    void reset() override;

    int getCurrent() const noexcept { return current; }
    int getPrevious() const noexcept { return previous; }
    int getNumNodes() const noexcept { return (int) nodes.size(); }
    AmpProcessor* getNode (int index) const noexcept { return nodes[(size_t) index]; }
    bool isSwitching() const noexcept { return switcher.isRunning(); }
    const AudioNodeSwitcher& getSwitcher() const noexcept { return switcher; }

private:
    // After a block without a switch: the node left behind and any node
    // dropped mid-switch are reset, once each.
    void resetLeftNodes();

    int current = -1;
    int previous = -1;
    AudioNodeSwitcher switcher;
    bool previousResetDone = false;
    std::vector<AmpProcessor*> nodes;
    std::vector<char> dropped;
    bool anyDropped = false;
};
