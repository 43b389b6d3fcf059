// Cost of resolving a font descriptor whose family is not embedded (the
// installed families and styles are read once, then looked up), against
// the same number of descriptors of an embedded family as the floor. The
// goal: well under 50 us per construction after the first.
#include "ui/kit/KSFont.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int constructions = 1000;

    template <typename Family>
    void construct (benchmark::State& state, Family family)
    {
        (void) KSFont ("No Such Family", "Regular", 12.0f); // the first reads the installed lists
        for (auto _ : state)
            for (int i = 0; i < constructions; ++i)
            {
                const KSFont font (family, "Regular", 12.0f);
                benchmark::DoNotOptimize (font.height);
            }
        state.SetItemsProcessed ((int64_t) state.iterations() * constructions);
    }

    void BM_KSFontKnownFamilyFloor (benchmark::State& state)
    {
        construct (state, "DINPro");
        state.SetLabel ("floor: 1000 embedded-family descriptors");
    }

    void BM_KSFontUnknownFamily (benchmark::State& state)
    {
        construct (state, "No Such Family");
        state.SetLabel ("1000 descriptors falling back to SimSun");
    }

    void BM_KSFontInstalledFamily (benchmark::State& state)
    {
        construct (state, "DejaVu Sans");
        state.SetLabel ("1000 descriptors of an installed family");
    }
}

BENCHMARK (BM_KSFontKnownFamilyFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KSFontUnknownFamily)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KSFontInstalledFamily)->Unit (benchmark::kMicrosecond);
