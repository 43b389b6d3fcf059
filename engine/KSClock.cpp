#include "engine/KSClock.h"

bool KSClock::tick()
{
    if (! isActive())
        return false;

    if (incrementSource != nullptr)
        position += *incrementSource;

    if (position >= (triggerCount + offset) * (scale * step) + startPosition)
        return onTrigger();

    return false;
}

void KSClock::start (double newScale, double newStep, const double* source, double newStartPosition,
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
    if (! isActive())
        return limit;
    const double threshold = (triggerCount + offset) * (scale * step) + startPosition;
    if (incrementSource == nullptr)
        return position >= threshold ? 0 : limit;

    // Walked with the additions tick makes: a closed form could round the
    // other way at the very tick that triggers.
    const double increment = *incrementSource;
    double p = position;
    for (int k = 0; k < limit; ++k)
    {
        p += increment;
        if (p >= threshold)
            return k;
    }
    return limit;
}

void KSClock::skipTicks (int count) noexcept
{
    if (! isActive() || incrementSource == nullptr)
        return;
    const double increment = *incrementSource;
    for (int k = 0; k < count; ++k)
        position += increment;
}
