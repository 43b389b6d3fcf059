/*
 * Changes filtering without a jump by running the old and new filtering side by side and
 * crossfading the results. Stereo and mono calls are cut into pieces that fit the scratch, and
 * each piece goes to the subclass's processPiece, which leaves the incoming signal in the scratch
 * and the outgoing one in the block, then mixes them through crossFadeInto. The fade position
 * lives in the shared crossfade, so one transition at a time may run on it; the fades need start()
 * first, while the set switch rewinds it during its lead-in.
 */
#include "fx/FilterSetSwitch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

//==============================================================================
SwitchableFilters::SwitchableFilters (const FilterList& list) : own (&list), slot (&own) { numChannels = 2; }

SwitchableFilters::SwitchableFilters (const FilterList* const* s) : slot (s) { numChannels = 2; }

void SwitchableFilters::process (int numSamples, float* const* channels)
{
    // Read afresh on each call, so a list the creator swaps in takes effect at the next block.
    const auto* list = *slot;
    if (list == nullptr)
        return;
    if (cascade != nullptr)
        cascade->runInSeries (*list, numSamples, channels);
    else
        for (const auto& f : *list)
            f->process (numSamples, channels);
}

void SwitchableFilters::processMono (int numSamples, float* data)
{
    // Mono goes filter by filter, even with a cascade set.
    if (const auto* list = *slot)
        for (const auto& f : *list)
            f->processMono (numSamples, data);
}

std::shared_ptr<RBJFilter> makeSwitchableFilters (const FilterList& list)
{
    return std::make_shared<SwitchableFilters> (list);
}

std::shared_ptr<RBJFilter> makeSwitchableFilters (const FilterList* const* slot)
{
    return std::make_shared<SwitchableFilters> (slot);
}

//==============================================================================
std::atomic<int> FilterTransition::live { 0 };

FilterTransition::FilterTransition (KSCrossFade* sharedCrossFade) : crossFade (sharedCrossFade)
{
    for (auto& s : scratch)
        s.assign ((size_t) scratchSize, 0.0f);
    ++live;
}

FilterTransition::~FilterTransition() { --live; }

void FilterTransition::processStereo (int numSamples, const KSChannelBlock& block)
{
    // A one-channel block takes the mono path, and a block without channels is left alone.
    if (block.numChannels < 2)
    {
        if (block.numChannels == 1)
            processMono (numSamples, block.channels[0] + block.startSample);
        return;
    }
    // A block of 1300 samples runs as pieces of 512, 512 and 276.
    for (int done = 0; done < numSamples; done += scratchSize)
    {
        float* piece[2] = { block.channels[0] + block.startSample + done, block.channels[1] + block.startSample + done };
        processPiece (std::min (scratchSize, numSamples - done), piece, 2);
    }
}

void FilterTransition::processMono (int numSamples, float* samples)
{
    for (int done = 0; done < numSamples; done += scratchSize)
    {
        float* piece[1] = { samples + done };
        processPiece (std::min (scratchSize, numSamples - done), piece, 1);
    }
}

// The fade covers samples offset to n - 1 of the piece. Stereo hands over whole buffers plus the
// offset; mono moves the pointers and shortens the count instead.
void FilterTransition::crossFadeInto (int n, int offset, float* const* incoming, float* const* block, int numChannels)
{
    if (offset >= n)
        return;
    if (numChannels == 2)
    {
        const KSChannelBlock in { incoming, 2, 0, n }, out { block, 2, 0, n };
        crossFade->processBuffers (in, out, offset);
    }
    else
    {
        crossFade->processMono (n - offset, incoming[0] + offset, block[0] + offset);
    }
}

//==============================================================================
FilterSetSwitch::FilterSetSwitch (KSCrossFade* c, std::shared_ptr<RBJFilter> s, std::shared_ptr<RBJFilter> t)
    : FilterTransition (c), target (std::move (t)), source (std::move (s))
{
}

FilterSetSwitch::FilterSetSwitch (KSCrossFade* c, const FilterList& s, const FilterList& t)
    : FilterSetSwitch (c, makeSwitchableFilters (s), makeSwitchableFilters (t))
{
}

std::unique_ptr<FilterSetSwitch> makeSetSwitch (KSCrossFade* crossFade, std::shared_ptr<RBJFilter> source,
                                                std::shared_ptr<RBJFilter> target)
{
    return std::make_unique<FilterSetSwitch> (crossFade, std::move (source), std::move (target));
}

void FilterSetSwitch::useCascade (StereoCascade* c) noexcept
{
    // The base pointer does not reach the lists inside the views, so each view gets its own copy;
    // a side that is a plain filter fails the cast and is skipped.
    FilterTransition::useCascade (c);
    for (auto* side : { target.get(), source.get() })
        if (auto* view = dynamic_cast<SwitchableFilters*> (side))
            view->cascade = c;
}

void FilterSetSwitch::processPiece (int n, float* const* channels, int numChannels)
{
    float* copy[2] = { scratch[0].data(), scratch[1].data() };
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (copy[ch], channels[ch], n);

    // The incoming set runs on the copy while the outgoing set keeps sounding.
    if (numChannels == 2)
    {
        target->process (n, copy);
        source->process (n, channels);
    }
    else
    {
        target->processMono (n, copy[0]);
        source->processMono (n, channels[0]);
    }

    // crossFaded counts the samples at the end of the piece that belong to the fade: all of them
    // once the lead-in is over. With pieces of 512, four use up 2048 of the 2205 lead-in samples,
    // 157 remain, and the fifth piece fades its last 355 from offset 157.
    int crossFaded = n;
    if (leadInPosition >= 0)
    {
        const int remaining = leadIn - leadInPosition;
        if (n < remaining)
        {
            leadInPosition += n;
            crossFaded = 0;
        }
        else
        {
            leadInPosition = -1;
            crossFaded = n - remaining;
        }
        // Holding the position at 0 until the lead-in ends keeps hasEnded() false and makes the
        // fade begin at its first sample.
        crossFade->position = 0;
    }

    if (crossFaded > 0)
        crossFadeInto (n, n - crossFaded, copy, channels, numChannels);
}

//==============================================================================
FilterBandFadeOut::FilterBandFadeOut (KSCrossFade* c, FilterList f, int i)
    : FilterTransition (c), index (i), filters (std::move (f))
{
}

// The fading filter runs last so the others run just once: their output is copied, then the filter
// is applied to the block, and the two differ by that filter alone. An index outside the list
// leaves both signals equal.
void FilterBandFadeOut::processPiece (int n, float* const* channels, int numChannels)
{
    auto run = [n, channels, numChannels] (RBJFilter& f) {
        if (numChannels == 2)
            f.process (n, channels);
        else
            f.processMono (n, channels[0]);
    };

    if (numChannels == 2 && cascade != nullptr)
        cascade->runInSeries (filters, n, channels, [this] (size_t i) { return (int) i != index; });
    else
        for (size_t i = 0; i < filters.size(); ++i)
            if ((int) i != index)
                run (*filters[i]);

    // The copy is the signal without the removed filter; the block keeps it.
    float* copy[2] = { scratch[0].data(), scratch[1].data() };
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (copy[ch], channels[ch], n);
    if (index >= 0 && index < (int) filters.size())
        run (*filters[(size_t) index]);

    crossFadeInto (n, 0, copy, channels, numChannels);
}

//==============================================================================
FilterFadeIn::FilterFadeIn (KSCrossFade* c, FilterList f) : FilterTransition (c), filters (std::move (f)) {}

FilterFadeIn::FilterFadeIn (KSCrossFade* c, std::shared_ptr<RBJFilter> s) : FilterTransition (c), single (std::move (s)) {}

void FilterFadeIn::processPiece (int n, float* const* channels, int numChannels)
{
    float* copy[2] = { scratch[0].data(), scratch[1].data() };
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (copy[ch], channels[ch], n);

    auto run = [n, &copy, numChannels] (RBJFilter& f) {
        if (numChannels == 2)
            f.process (n, copy);
        else
            f.processMono (n, copy[0]);
    };
    // A single filter takes precedence over the list; an empty list leaves the copy equal to the
    // dry block.
    if (single != nullptr)
        run (*single);
    else if (numChannels == 2 && cascade != nullptr)
        cascade->runInSeries (filters, n, copy);
    else
        for (const auto& f : filters)
            run (*f);

    // Filtered copy in, dry block out.
    crossFadeInto (n, 0, copy, channels, numChannels);
}
