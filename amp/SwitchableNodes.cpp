#include "amp/SwitchableNodes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

AudioNodeSwitcher::AudioNodeSwitcher() : scratchLeft ((size_t) maxBlock, 0.0f), scratchRight ((size_t) maxBlock, 0.0f) {}

void AudioNodeSwitcher::start (AmpProcessor* incomingNode, AmpProcessor* outgoingNode) noexcept
{
    incoming = incomingNode;
    outgoing = outgoingNode;
    switchPosition.exchange (0);
    fade.position = 0;
}

int AudioNodeSwitcher::samplesAfterDelay (int n) noexcept
{
    const int p = switchPosition.load (std::memory_order_relaxed);
    if (p < 0)
        return n;
    const int left = delaySamples - p;
    if (n < left)
    {
        switchPosition.fetch_add (n, std::memory_order_relaxed);
        return 0;
    }
    switchPosition.exchange (-1);
    // Never more than the block: the fade starts at offset n minus this.
    return n - std::max (0, left);
}

void AudioNodeSwitcher::processStereo (int n, AudioBlockPair& block)
{
    juce::FloatVectorOperations::copy (scratchLeft.data(), block.left, n);
    juce::FloatVectorOperations::copy (scratchRight.data(), block.right, n);
    AudioBlockPair scratch { scratchLeft.data(), scratchRight.data() };
    incoming->processStereo (n, scratch);
    outgoing->processStereo (n, block);

    const int s = samplesAfterDelay (n);
    if (s <= 0 || ! fade.isRunning())
        return;
    const int offset = n - s;
    float* in[2] = { scratchLeft.data() + offset, scratchRight.data() + offset };
    float* out[2] = { block.left + offset, block.right + offset };
    fade.processStereo (s, in, out);
}

void AudioNodeSwitcher::processMono (int n, float* samples)
{
    juce::FloatVectorOperations::copy (scratchLeft.data(), samples, n);
    incoming->processMono (n, scratchLeft.data());
    outgoing->processMono (n, samples);

    const int s = samplesAfterDelay (n);
    if (s <= 0 || ! fade.isRunning())
        return;
    const int offset = n - s;
    fade.processMono (s, scratchLeft.data() + offset, samples + offset);
}

void AudioNodeSwitcher::setSampleRate (float rate)
{
    const int newDelay = (int) (rate * 0.1f);
    // A switch still in its delay keeps its place in proportion: left at its
    // old count it could lie past the end of a shorter delay.
    const int p = switchPosition.load (std::memory_order_relaxed);
    if (p > 0 && delaySamples > 0)
        switchPosition.store ((int) ((long long) p * newDelay / delaySamples), std::memory_order_relaxed);
    delaySamples = newDelay;
    fade.setSampleRate (rate);
    sampleRate = rate;
}

//==============================================================================
SwitchableNodes::SwitchableNodes (std::vector<AmpProcessor*> alternatives) { setNodes (std::move (alternatives)); }

void SwitchableNodes::setNodes (std::vector<AmpProcessor*> alternatives)
{
    nodes = std::move (alternatives);
    dropped.assign (nodes.size(), 0);
}

void SwitchableNodes::selectNode (int index)
{
    if (index < 0 || index >= (int) nodes.size() || index == current)
        return;

    // The node left behind by a switch that has not finished (or whose
    // reset is still due) would otherwise never be cleared.
    if (previous >= 0 && ! previousResetDone && previous != index)
    {
        dropped[(size_t) previous] = 1;
        anyDropped = true;
    }

    previous = current;
    if (previous >= 0)
    {
        switcher.start (nodes[(size_t) index], nodes[(size_t) previous]);
        previousResetDone = false;
    }
    current = index;
    dropped[(size_t) current] = 0;
}

void SwitchableNodes::resetLeftNodes()
{
    if (! previousResetDone && previous >= 0)
    {
        previousResetDone = true;
        if (previous != current)
            nodes[(size_t) previous]->reset();
    }
    if (anyDropped)
    {
        anyDropped = false;
        for (size_t i = 0; i < dropped.size(); ++i)
        {
            if (dropped[i] != 0 && (int) i != current && (int) i != previous)
                nodes[i]->reset();
            dropped[i] = 0;
        }
    }
}

void SwitchableNodes::processStereo (int numSamples, AudioBlockPair& block)
{
    if (switcher.isRunning())
    {
        switcher.processStereo (numSamples, block);
        return;
    }
    if (current >= 0)
        nodes[(size_t) current]->processStereo (numSamples, block);
    resetLeftNodes();
}

void SwitchableNodes::processMono (int numSamples, float* samples)
{
    if (switcher.isRunning())
    {
        switcher.processMono (numSamples, samples);
        return;
    }
    if (current >= 0)
        nodes[(size_t) current]->processMono (numSamples, samples);
    resetLeftNodes();
}

void SwitchableNodes::setSampleRate (float rate)
{
    for (auto* node : nodes)
        node->setSampleRate (rate);
    switcher.setSampleRate (rate);
}

void SwitchableNodes::reset()
{
    for (auto* node : nodes)
        node->reset();
}
