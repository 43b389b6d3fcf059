#pragma once

#include "fx/KSChannelBlock.h"
#include "fx/KSFade.h"
#include "fx/RBJFilter.h"
#include "fx/StereoCascade.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// A list of filters run in series.
using FilterList = std::vector<std::shared_ptr<RBJFilter>>;

// A list of filters presented as one filter. It does not own the list: it
// reads the list through a slot that its creator keeps, so it always runs
// the list's current content (and, when the creator re-points the slot, the
// new list). A view over an empty list passes the signal unchanged: that is
// how "no filtering" is played.
class SwitchableFilters : public RBJFilter
{
public:
    // Over a list the caller keeps alive.
    explicit SwitchableFilters (const FilterList& list);
    // Over whatever list *slot points at when the view runs.
    explicit SwitchableFilters (const FilterList* const* slot);

    void process (int numSamples, float* const* channels) override;
    void processChannel (int, const float*, float*, int) override {}
    void processMono (int numSamples, float* data) override;
    void magnitudes (const std::vector<float>&, std::vector<float>&) override {}
    float magnitudeDb (float) override { return 0.0f; }
    void reset() override {}

    // The owner's stereo kernel, which a two-channel process() runs the list
    // through (null: filter by filter). Used on the audio thread only.
    StereoCascade* cascade = nullptr;

private:
    const FilterList* own = nullptr;
    const FilterList* const* slot;
};

std::shared_ptr<RBJFilter> makeSwitchableFilters (const FilterList& list);
std::shared_ptr<RBJFilter> makeSwitchableFilters (const FilterList* const* slot);

// A running change from one filter set to another, crossfaded with a
// crossfade that its owner shares between transitions. Built on any thread;
// start(), processing and the check for its end belong to the audio thread.
// Blocks longer than the scratch (512 samples) are processed in pieces with
// the same result, so processing never allocates.
class FilterTransition
{
public:
    static constexpr int scratchSize = 512;

    explicit FilterTransition (KSCrossFade* sharedCrossFade);
    virtual ~FilterTransition();

    FilterTransition (const FilterTransition&) = delete;
    FilterTransition& operator= (const FilterTransition&) = delete;

    // Audio thread, before the first block: the fades restart the shared
    // crossfade here rather than at construction, where another transition
    // may still be running it.
    virtual void start() {}

    // In place over the first two channels of the block.
    void processStereo (int numSamples, const KSChannelBlock& block);
    // In place on one channel, with the filters' first-channel state.
    void processMono (int numSamples, float* samples);

    // The crossfade has run out (the owner checks after each block).
    bool hasEnded() const noexcept { return crossFade->position < 0; }

    // Transition objects alive in the process: a check that replaced ones are freed.
    static int liveCount() noexcept { return live.load(); }

    // Any thread, before the first block: the owner's stereo kernel, which
    // two-channel blocks run the filter lists through (it must outlive the
    // transition and be used by nothing else while the transition runs).
    virtual void useCascade (StereoCascade* c) noexcept { cascade = c; }

protected:
    virtual void processPiece (int n, float* const* channels, int numChannels) = 0;

    // Writes block = fadeIn x incoming + fadeOut x block from offset while the
    // fade lasts, then copies incoming.
    void crossFadeInto (int n, int offset, float* const* incoming, float* const* block, int numChannels);

    KSCrossFade* crossFade;
    std::array<std::vector<float>, 2> scratch;
    StereoCascade* cascade = nullptr;

private:
    static std::atomic<int> live;
};

// From one set to another: the incoming set runs unheard for 2205 samples
// (whatever the rate), then the shared crossfade hands over.
class FilterSetSwitch : public FilterTransition
{
public:
    static constexpr int leadInSamples = 2205;

    FilterSetSwitch (KSCrossFade* crossFade, std::shared_ptr<RBJFilter> source, std::shared_ptr<RBJFilter> target);
    // Each list wrapped in a view: the first as the source, the second as the target.
    FilterSetSwitch (KSCrossFade* crossFade, const FilterList& source, const FilterList& target);

    // Also the views' (a set switch between lists).
    void useCascade (StereoCascade* c) noexcept override;

    int band = -1;
    std::shared_ptr<RBJFilter> target;
    std::shared_ptr<RBJFilter> source;
    int leadIn = leadInSamples;
    // Samples of the lead-in played; -1 once it is over.
    int leadInPosition = 0;

protected:
    void processPiece (int n, float* const* channels, int numChannels) override;
};

std::unique_ptr<FilterSetSwitch> makeSetSwitch (KSCrossFade* crossFade, std::shared_ptr<RBJFilter> source,
                                                std::shared_ptr<RBJFilter> target);

// Takes the filter at index out of a running list; it runs last while it fades.
class FilterBandFadeOut : public FilterTransition
{
public:
    FilterBandFadeOut (KSCrossFade* crossFade, FilterList filters, int index);
    void start() override { crossFade->start(); }

    int index;
    FilterList filters;

protected:
    void processPiece (int n, float* const* channels, int numChannels) override;
};

// Fades filtering in from the dry signal: a list (copied) or a single filter.
class FilterFadeIn : public FilterTransition
{
public:
    FilterFadeIn (KSCrossFade* crossFade, FilterList filters);
    FilterFadeIn (KSCrossFade* crossFade, std::shared_ptr<RBJFilter> single);
    void start() override { crossFade->start(); }

    FilterList filters;
    std::shared_ptr<RBJFilter> single;

protected:
    void processPiece (int n, float* const* channels, int numChannels) override;
};
