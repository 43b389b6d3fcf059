/*
 * Builds a chain of filters from a voicing array and retunes it when the bright switch moves. The
 * constructor adds only the filters in use as children, in array order, with an optional level
 * last. The array is kept by pointer and read again by setBright, so it must outlive the object.
 */
#include "amp/AmpFundamentalEQ.h"

#include <cassert>

namespace GAMP
{
    namespace
    {
        constexpr float buildRate = 44100.0f;

        bool usesGain (KSAmpFilter::Type type) noexcept
        {
            return type == KSAmpFilter::lowShelf || type == KSAmpFilter::peak || type == KSAmpFilter::highShelf;
        }
    }

    FundamentalEQ::FundamentalEQ (const Filter* filtersIn, int count, float levelDb)
        : level (levelDb), voicing (filtersIn), numFilters (count)
    {
        // The count bounds both loops over the five filter pointers, so the caller must keep it
        // within 1 to 5.
        assert (count > 0 && count <= maxFilters);
        for (int i = 0; i < numFilters; ++i)
        {
            const auto& v = voicing[i];
            auto& f = *filters[i];
            const auto& s = v.normal;
            switch (v.type)
            {
                case KSAmpFilter::lowShelf: f.initLowShelf (buildRate, s.hz, s.q, s.gainDb); break;
                case KSAmpFilter::peak: f.initPeak (buildRate, s.hz, s.q, s.gainDb); break;
                case KSAmpFilter::highShelf: f.initHighShelf (buildRate, s.hz, s.q, s.gainDb); break;
                case KSAmpFilter::lowPass: f.initLowPass (buildRate, s.hz, s.q, v.order); break;
                case KSAmpFilter::highPass: f.initHighPass (buildRate, s.hz, s.q, v.order); break;
                case KSAmpFilter::bandPass: assert (false); break;
            }
            addChild (&f);
        }
        if (levelDb != 0.0f)
            addChild (&level);
    }

    void FundamentalEQ::setBright (bool on)
    {
        // Type and order stay as built; only frequency, Q and gain move between the two settings.
        for (int i = 0; i < numFilters; ++i)
        {
            const auto& v = voicing[i];
            auto& f = *filters[i];
            const auto& s = on ? v.bright : v.normal;
            f.setBaseFrequency (s.hz);
            if (usesGain (v.type))
                f.setBaseGain (s.gainDb);
            f.setQ (s.q);
        }
    }
}
