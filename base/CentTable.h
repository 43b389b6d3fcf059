#pragma once

// Process-wide table of pitch ratios for -2400..+2400 cents in 1-cent steps:
// entry i = 2^((i - 2400) / 1200). Filled once per process by the first
// processor; voices read it on the audio thread.
namespace CentTable
{
    constexpr int size = 4801;
    constexpr int centre = 2400;

    // Fills the table the first time it is called in this process (thread-safe).
    void ensureFilled();

    // Pointer to the 4801 ratios; ensureFilled() must have run.
    const float* data() noexcept;

    // Ratio for a cent value in -2400..2400 (clamped).
    float ratioForCents (int cents) noexcept;
}
