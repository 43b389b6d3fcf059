#include "engine/KSClock.h"

#include <cmath>

namespace ks_clock
{
    // A trigger within this fraction of a sample after a sample's time fires
    // at that sample: a trigger time that falls exactly on a sample comes out
    // of rounded arithmetic on both sides and must not slip to the next one.
    constexpr double sampleTolerance = 1.0e-6;
}

bool KSClock::tick()
{
    if (! isActive())
        return false;

    const bool finished = triggerDue() && onTrigger();
    advance (1);
    return finished;
}

bool KSClock::triggerDue() const noexcept
{
    const double increment = incrementSource != nullptr ? std::abs (incrementSource->load (std::memory_order_relaxed)) : 0.0;
    return position >= triggerPosition() - ks_clock::sampleTolerance * increment;
}

double KSClock::positionAfter (int64_t count) const noexcept
{
    const double increment = incrementSource->load (std::memory_order_relaxed);
    if (position != runPosition || increment != runIncrement)
        return position + (double) count * increment;
    return runStart + (double) (runLength + count) * runIncrement;
}

void KSClock::advance (int64_t count) noexcept
{
    if (incrementSource == nullptr || count <= 0)
        return;
    const double increment = incrementSource->load (std::memory_order_relaxed);
    if (position != runPosition || increment != runIncrement)
    {
        runStart = position;
        runIncrement = increment;
        runLength = 0;
    }
    runLength += count;
    position = runPosition = runStart + (double) runLength * runIncrement;
}

void KSClock::start (double newScale, double newStep, const std::atomic<double>* source, double newStartPosition,
                     bool fireAtStart, bool owned)
{
    position = newStartPosition;
    scale = newScale;
    step = newStep;
    incrementSource = source;
    startPosition = newStartPosition;
    // A (re)started clock begins again at period 0.
    triggerCount = 0.0;
    offset = fireAtStart ? 0.0 : 1.0;
    ownedByList = owned;
    active.store (true, std::memory_order_relaxed);
}

void KSClock::stop()
{
    active.store (false, std::memory_order_relaxed);
}

int KSClock::plainQuietTicks (int limit) const noexcept
{
    if (! isActive() || limit <= 0)
        return limit;
    if (triggerDue())
        return 0;
    const double increment = incrementSource != nullptr ? incrementSource->load (std::memory_order_relaxed) : 0.0;
    if (! (increment > 0.0))
        return limit; // a clock that stands still (or runs back) never reaches its trigger

    // The k-th coming tick compares positionAfter (k). Estimated in closed
    // form, then settled against the very values the ticks will compare.
    const double threshold = triggerPosition() - ks_clock::sampleTolerance * increment;
    const auto dueAfter = [&] (int64_t k) { return positionAfter (k) >= threshold; };
    const double estimate = std::ceil ((threshold - position) / increment);
    int64_t k = limit;
    if (estimate < (double) limit)
        k = estimate < 1.0 ? 1 : (int64_t) estimate;
    while (k > 1 && dueAfter (k - 1))
        --k;
    while (k < limit && ! dueAfter (k))
        ++k;
    return (int) k;
}

void KSClock::skipTicks (int count) noexcept
{
    if (! isActive())
        return;
    advance (count);
}
