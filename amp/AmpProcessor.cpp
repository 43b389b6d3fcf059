/*
 * Gives the stages of a tree their default behaviour: blocks, new rates and resets go to the
 * children in the order they were added, and a glide in one child is reported as the parent's own.
 */
#include "amp/AmpProcessor.h"

void AmpProcessor::addChild (AmpProcessor* child)
{
    children.push_back (child);
    // The child does not receive this stage's current rate here.
    child->parent = this;
}

void AmpProcessor::processStereo (int numSamples, AudioBlockPair& block)
{
    for (auto* child : children)
        child->processStereo (numSamples, block);
}

void AmpProcessor::processMono (int numSamples, float* samples)
{
    for (auto* child : children)
        child->processMono (numSamples, samples);
}

void AmpProcessor::setSampleRate (float rate)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    for (auto* child : children)
        child->setSampleRate (rate);
}

void AmpProcessor::reset()
{
    for (auto* child : children)
        child->reset();
}

bool AmpProcessor::prime (size_t&, size_t) noexcept { return false; }

bool AmpProcessor::isGliding() const
{
    for (auto* child : children)
        if (child->isGliding())
            return true;
    return false;
}
