/*
 * Changes from one processor to another while sound runs: the chosen node first works unheard on a
 * copy of the input until it has settled, then is crossfaded over the node that was playing.
 * SwitchableNodes keeps the list, picks the transition that fits the switcher's present state, and
 * resets nodes left behind once no switch runs. AudioNodeSwitcher handles up to three nodes at a
 * time: incoming, outgoing, and a retiring one whose earlier crossfade is still ending.
 * switchPosition counts the warm-up samples and is negative when no warm-up is being counted.
 */
#include "amp/SwitchableNodes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

AudioNodeSwitcher::AudioNodeSwitcher()
    : scratchLeft ((size_t) maxBlock, 0.0f), scratchRight ((size_t) maxBlock, 0.0f),
      retireLeft ((size_t) maxBlock, 0.0f), retireRight ((size_t) maxBlock, 0.0f)
{
}

// The fade is set to position 0 here but stands still through the warm-up, since it is advanced
// only for the samples that samplesAfterDelay hands over.
void AudioNodeSwitcher::start (AmpProcessor* incomingNode, AmpProcessor* outgoingNode) noexcept
{
    startPriming();
    incoming = incomingNode;
    outgoing = outgoingNode;
    retiring = nullptr;
    retireFade.position = -1;
    switchPosition.exchange (0);
    fade.position = 0;
}

// Restarts the warm-up for another node; outgoing plays on, and a retiring fade in progress is
// left to finish.
void AudioNodeSwitcher::replaceIncoming (AmpProcessor* node) noexcept
{
    startPriming();
    incoming = node;
    switchPosition.exchange (0);
    fade.position = 0;
}

// Outgoing stays in place, so a retiring fade can still run to its end with no incoming node.
void AudioNodeSwitcher::cancel() noexcept
{
    incoming = nullptr;
    switchPosition.exchange (-1);
    fade.position = -1;
}

void AudioNodeSwitcher::reverse() noexcept
{
    // Swapping the nodes and mirroring the position keep the mix where it is: with a length of
    // 4800, position 1000 becomes 3799.
    std::swap (incoming, outgoing);
    fade.position = fade.length - 1 - fade.position;
}

void AudioNodeSwitcher::chain (AmpProcessor* node) noexcept
{
    // The running crossfade moves to the retiring slot with its position. If A is fading to B and
    // C is chosen, A becomes retiring, B outgoing and C incoming. The slot is free by then,
    // because a crossfade does not begin while a retiring fade runs.
    startPriming();
    retiring = outgoing;
    retireFade.position = fade.position;
    outgoing = incoming;
    incoming = node;
    switchPosition.exchange (0);
    fade.position = 0;
}

void AudioNodeSwitcher::reverseRetiring() noexcept
{
    // The retiring node is still being processed, so it needs no warm-up: the count is set to -1
    // and the mirrored fade goes on with the next block.
    incoming = retiring;
    retiring = nullptr;
    fade.position = retireFade.length - 1 - retireFade.position;
    retireFade.position = -1;
    switchPosition.exchange (-1);
}

void AudioNodeSwitcher::startPriming() noexcept
{
    // Each new incoming node starts with its own priming, read cursor and settling point; values
    // from the node before it would cut its warm-up wrong.
    priming = true;
    primeCursor = 0;
    settledFrom = 0;
}

// Returns how many leading samples of the block the incoming node may leave out, in its first
// block and while priming goes on. It reads the count before samplesAfterDelay advances it. With a
// delay of 4800, p at 4700 and n of 128, the crossfade could start at sample 100, so at most 99
// are skipped; n - 1 leaves the node at least one sample.
int AudioNodeSwitcher::shortRunSkip (int n) noexcept
{
    const int p = switchPosition.load (std::memory_order_relaxed);
    if (p < 0 || (p > 0 && ! priming))
        return 0;
    if (priming)
        priming = incoming->prime (primeCursor, primeBytesFor (n));
    // Never into what a crossfade could reach: it starts at the end of the
    // delay at the earliest.
    return std::max (0, std::min ({ n - 1, shortRunSkipLimit, delaySamples - p - 1 }));
}

// Returns how many samples at the end of the block belong to the crossfade. With a delay of 4800,
// p at 4750, n of 128 and no glides, the count ends at sample 50 and 78 are returned. If the end
// falls on or past the block's end, the count advances by n and the next block decides.
int AudioNodeSwitcher::samplesAfterDelay (int n, int retireEnd) noexcept
{
    const int p = switchPosition.load (std::memory_order_relaxed);
    if (p < 0)
        return n;
    // The crossfade waits for the count, for a crossfade begun earlier to
    // end, and for the incoming node's glides (up to the longest warm-up);
    // after glides the count starts again where they came to rest: its
    // stages settle after them as after a start (faded in as its glides
    // ended, a model chosen after its knobs moved was 47 dB or less from
    // the plain crossfade, its bass band still settling).
    const bool warming = p < longestDelay && incoming->isGliding();
    if (warming)
        settledFrom = p + n;
    const int countEnd = std::max (0, std::min (longestDelay, settledFrom + delaySamples) - p);
    const int end = std::max (countEnd, retireFade.isRunning() ? n : retireEnd);
    if (warming || end >= n)
    {
        switchPosition.fetch_add (n, std::memory_order_relaxed);
        return 0;
    }
    // From here on each block belongs to the crossfade from its first sample.
    switchPosition.exchange (-1);
    return n - end;
}

// Fades from the retiring node's output to the block, which holds the outgoing node's output, and
// returns the sample where that fade ended. With a length of 4800, a start at 4750 and n of 128,
// that is 50, the earliest point where the next crossfade may begin.
int AudioNodeSwitcher::mixRetiring (int n, AudioBlockPair& block)
{
    const int before = retireFade.position;
    float* in[2] = { block.left, block.right };
    float* out[2] = { retireLeft.data(), retireRight.data() };
    retireFade.processStereo (n, in, out);
    juce::FloatVectorOperations::copy (block.left, retireLeft.data(), n);
    juce::FloatVectorOperations::copy (block.right, retireRight.data(), n);
    return retireFade.isRunning() ? n : std::min (n, retireFade.length - before);
}

int AudioNodeSwitcher::mixRetiringMono (int n, float* samples)
{
    const int before = retireFade.position;
    retireFade.processMono (n, samples, retireLeft.data());
    juce::FloatVectorOperations::copy (samples, retireLeft.data(), n);
    return retireFade.isRunning() ? n : std::min (n, retireFade.length - before);
}

void AudioNodeSwitcher::processStereo (int n, AudioBlockPair& block)
{
    // Read once up front, since mixing can end this fade within the block while the later steps
    // still need the answer.
    const bool retire = retireFade.isRunning();
    if (incoming != nullptr)
    {
        // Both copies must be taken before outgoing runs, because it overwrites the input in
        // place.
        juce::FloatVectorOperations::copy (scratchLeft.data(), block.left, n);
        juce::FloatVectorOperations::copy (scratchRight.data(), block.right, n);
    }
    if (retire)
    {
        juce::FloatVectorOperations::copy (retireLeft.data(), block.left, n);
        juce::FloatVectorOperations::copy (retireRight.data(), block.right, n);
    }
    if (incoming != nullptr)
    {
        const int skip = shortRunSkip (n);
        AudioBlockPair scratch { scratchLeft.data() + skip, scratchRight.data() + skip };
        incoming->processStereo (n - skip, scratch);
    }
    outgoing->processStereo (n, block);
    int retireEnd = 0;
    if (retire)
    {
        AudioBlockPair old { retireLeft.data(), retireRight.data() };
        retiring->processStereo (n, old);
        retireEnd = mixRetiring (n, block);
    }
    if (incoming == nullptr)
        return;

    const int s = samplesAfterDelay (n, retireEnd);
    if (s <= 0 || ! fade.isRunning())
        return;
    // The crossfade covers only the last s samples; those before it keep the outgoing sound.
    const int offset = n - s;
    float* in[2] = { scratchLeft.data() + offset, scratchRight.data() + offset };
    float* out[2] = { block.left + offset, block.right + offset };
    fade.processStereo (s, in, out);
}

void AudioNodeSwitcher::processMono (int n, float* samples)
{
    const bool retire = retireFade.isRunning();
    if (incoming != nullptr)
        juce::FloatVectorOperations::copy (scratchLeft.data(), samples, n);
    if (retire)
        juce::FloatVectorOperations::copy (retireLeft.data(), samples, n);
    if (incoming != nullptr)
    {
        const int skip = shortRunSkip (n);
        incoming->processMono (n - skip, scratchLeft.data() + skip);
    }
    outgoing->processMono (n, samples);
    int retireEnd = 0;
    if (retire)
    {
        retiring->processMono (n, retireLeft.data());
        retireEnd = mixRetiringMono (n, samples);
    }
    if (incoming == nullptr)
        return;

    const int s = samplesAfterDelay (n, retireEnd);
    if (s <= 0 || ! fade.isRunning())
        return;
    const int offset = n - s;
    fade.processMono (s, scratchLeft.data() + offset, samples + offset);
}

void AudioNodeSwitcher::setSampleRate (float rate)
{
    const int newDelay = (int) (rate * 0.1f);
    // A switch still in its warm-up keeps its place in proportion: left at
    // its old count it could lie past the end of a shorter delay.
    const int p = switchPosition.load (std::memory_order_relaxed);
    // A count of 2400 at 48 kHz becomes 4800 at 96 kHz. Zero and negative counts are left alone,
    // as they mean not yet begun and not counting.
    if (p > 0 && delaySamples > 0)
        switchPosition.store ((int) ((long long) p * newDelay / delaySamples), std::memory_order_relaxed);
    delaySamples = newDelay;
    longestDelay = (int) (rate * longestWarmUpSeconds);
    fade.setSampleRate (rate);
    retireFade.setSampleRate (rate);
    sampleRate = rate;
}

//==============================================================================
SwitchableNodes::SwitchableNodes (std::vector<AmpProcessor*> alternatives) { setNodes (std::move (alternatives)); }

void SwitchableNodes::setNodes (std::vector<AmpProcessor*> alternatives)
{
    nodes = std::move (alternatives);
    // Sized from nodes, because the parameter has been moved from.
    dropped.assign (nodes.size(), 0);
}

// Gives -1 for a null or unlisted node, which drop ignores.
int SwitchableNodes::indexOf (const AmpProcessor* node) const noexcept
{
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == node)
            return (int) i;
    return -1;
}

// Only marks the node; the reset waits for resetLeftNodes, as the node may still be sounding in a
// fade.
void SwitchableNodes::drop (int index) noexcept
{
    if (index < 0)
        return;
    dropped[(size_t) index] = 1;
    anyDropped = true;
}

void SwitchableNodes::selectNode (int index)
{
    if (index < 0 || index >= (int) nodes.size() || index == current)
        return;
    // Before the first block nothing has been heard, so the choice takes effect without a
    // crossfade.
    if (current < 0 || ! played)
    {
        current = index;
        return;
    }

    // A node left behind by a switch whose reset is still due.
    if (previous >= 0 && ! previousResetDone && previous != index)
        drop (previous);

    AmpProcessor* node = nodes[(size_t) index];
    // Noted before the switcher changes its pointers, so that nodes pushed out by this choice can
    // be found afterwards.
    const AmpProcessor* involved[3] = { nodes[(size_t) current], nullptr, nullptr };
    if (! switcher.isRunning())
    {
        switcher.start (node, nodes[(size_t) current]);
    }
    else
    {
        involved[0] = switcher.getIncoming();
        involved[1] = switcher.getOutgoing();
        involved[2] = switcher.getRetiring();
        // In a crossfade, choosing the outgoing node turns it round and a third node is chained.
        // In a warm-up, the outgoing node cancels it, the retiring node is brought back, and
        // another node takes the incoming place and starts its own warm-up.
        if (switcher.isCrossfading())
        {
            if (node == switcher.getOutgoing())
                switcher.reverse();
            else
                switcher.chain (node);
        }
        else if (node == switcher.getOutgoing() && switcher.getIncoming() != nullptr)
            switcher.cancel();
        else if (node == switcher.getRetiring())
            switcher.reverseRetiring();
        else
            switcher.replaceIncoming (node);
    }

    // Whatever took part and no longer plays through the switch is reset once
    // it is over; the node faded out by this switch is the one left behind.
    for (const auto* n : involved)
        if (n != nullptr && n != switcher.getIncoming() && n != switcher.getOutgoing())
            drop (indexOf (n));
    current = index;
    // A node that plays again must lose its mark, or it could be reset later for a switch long
    // past.
    dropped[(size_t) current] = 0;
    // After a cancel the outgoing node is the current one, so nothing is left behind.
    previous = switcher.getIncoming() != nullptr ? indexOf (switcher.getOutgoing()) : -1;
    previousResetDone = previous < 0;
    if (previous >= 0)
        dropped[(size_t) previous] = 0;
}

// Runs only after a block played without the switcher, when the nodes left behind are silent and
// clearing them cannot be heard.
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
            // A marked node may have been chosen again, and previous was dealt with above; both
            // are passed over, yet their marks are cleared too.
            if (dropped[i] != 0 && (int) i != current && (int) i != previous)
                nodes[i]->reset();
            dropped[i] = 0;
        }
    }
}

void SwitchableNodes::processStereo (int numSamples, AudioBlockPair& block)
{
    // From now on a new choice goes through the switcher.
    played = true;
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
    played = true;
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
    // Idle nodes get the rate too, so they are ready when chosen.
    for (auto* node : nodes)
        node->setSampleRate (rate);
    switcher.setSampleRate (rate);
}

void SwitchableNodes::reset()
{
    for (auto* node : nodes)
        node->reset();
}

bool SwitchableNodes::isGliding() const
{
    // A switch counts as gliding from its warm-up on; otherwise only the current node is asked.
    return switcher.isRunning() || (current >= 0 && nodes[(size_t) current]->isGliding());
}
