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
