/*
 * Fills one shared array of pitch ratios once, then serves it through unlocked reads, so
 * ensureFilled() must have finished before any lookup.
 */
#include "base/CentTable.h"

#include <cmath>
#include <mutex>

namespace
{
    float table[CentTable::size];
    std::once_flag filled;
}

void CentTable::ensureFilled()
{
    std::call_once (filled, []
    {
        for (int i = 0; i < size; ++i)
            table[i] = std::pow (2.0f, (float) (i - centre) / 1200.0f);
    });
}

const float* CentTable::data() noexcept { return table; }

float CentTable::ratioForCents (int cents) noexcept
{
    if (cents < -centre) cents = -centre;
    if (cents > centre) cents = centre;
    // 1200 cents reads entry 3600, ratio 2.
    return table[cents + centre];
}
