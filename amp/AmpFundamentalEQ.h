#pragma once

#include "amp/KSAmpFilter.h"
#include "amp/KSAmpGain.h"

namespace GAMP
{
    // A clean head's fixed input voicing: up to five filters F1..F5 in order,
    // then a constant level where the head has one; a bright switch re-bases
    // every filter (frequency, Q and the shelf and peak kinds' gain). The knobs act on the filters through
    // the bindings their owner makes.
    //
    // Threads: construction and binding on the building thread; setBright and
    // processing on the audio thread.
    class FundamentalEQ : public AmpProcessor
    {
    public:
        static constexpr int maxFilters = 5;

        // One filter's base setting; the pass kinds have no gain.
        struct Setting
        {
            float hz, gainDb, q;
        };
        struct Filter
        {
            KSAmpFilter::Type type;
            int order; // the pass kinds only
            Setting normal, bright;
        };

        // Builds `count` filters at 44100 Hz with bright off; a level of 0 dB
        // (which would change nothing) is no stage at all.
        FundamentalEQ (const Filter* filters, int count, float levelDb = 0.0f);
        void setBright (bool on);

        KSAmpFilter f1, f2, f3, f4, f5;
        KSAmpGain level;

    private:
        KSAmpFilter* const filters[maxFilters] = { &f1, &f2, &f3, &f4, &f5 };
        const Filter* voicing;
        int numFilters;
    };
}
