#include "tab/KSTabReadingOrder.h"

namespace
{
    constexpr int maxEnding = 32;

    bool inEnding (int endings, int pass) noexcept
    {
        return pass >= 1 && pass <= maxEnding && (endings & (1 << (pass - 1))) != 0;
    }

    const KSTabMeasureHeader& header (const KSTabTrack& track, int index) noexcept
    {
        return track.measures[(size_t) index].header;
    }

    // Where the repeat closed at `index` starts: the nearest bar at or before
    // it that opens a repeat, or the track's first bar.
    int repeatStart (const KSTabTrack& track, int index) noexcept
    {
        while (index > 0 && ! header (track, index).repeatOpen)
            --index;
        return index;
    }

    // The highest ending number of the repeat that starts at `start` (its
    // bars up to the next bar that opens a repeat); 0 when it has none.
    int lastEndingOf (const KSTabTrack& track, int start) noexcept
    {
        int endings = 0;
        const int count = (int) track.measures.size();
        for (int i = start; i < count && (i == start || ! header (track, i).repeatOpen); ++i)
            endings |= header (track, i).repeatAlternative;
        int last = 0;
        for (int k = 1; k <= maxEnding; ++k)
            if (inEnding (endings, k))
                last = k;
        return last;
    }
}

KSTabReadingOrder::Place KSTabReadingOrder::next (const KSTabTrack& track, Place place, bool& wrapped) noexcept
{
    wrapped = false;
    const int count = (int) track.measures.size();
    if (place.measure < 0 || place.measure >= count)
    {
        wrapped = true;
        return {};
    }

    const int pass = place.repeatCount + 1;
    const auto& h = header (track, place.measure);
    if (h.repeatClose > 0)
    {
        const int start = repeatStart (track, place.measure);
        const int lastEnding = lastEndingOf (track, start);
        const bool leavesAfterLastEnding = h.repeatAlternative != 0 && pass > 1 && pass >= lastEnding;
        if (! leavesAfterLastEnding && (place.repeatCount < h.repeatClose || pass < lastEnding))
            return { start, place.repeatCount + 1 };
    }

    // On to the next bar, over the bars of the endings that are not this pass's.
    int k = place.measure + 1;
    while (k < count && ! header (track, k).repeatOpen)
    {
        const int endings = header (track, k).repeatAlternative;
        if (endings == 0 || inEnding (endings, pass))
            break;
        ++k;
    }
    if (k >= count)
    {
        wrapped = true;
        return {};
    }
    // A bar that opens a repeat starts its first pass.
    return { k, header (track, k).repeatOpen ? 0 : place.repeatCount };
}

std::vector<int> KSTabReadingOrder::wholeTrack (const KSTabTrack& track, int beatLimit)
{
    std::vector<int> order;
    if (track.measures.empty())
        return order;
    Place place;
    int beats = 0;
    for (bool wrapped = false; ! wrapped;)
    {
        // An empty bar counts as one: a repeat of empty bars must end too.
        beats += juce::jmax (1, (int) track.measures[(size_t) place.measure].beats.size());
        if (beats > beatLimit)
            break;
        order.push_back (place.measure);
        place = next (track, place, wrapped);
    }
    return order;
}
