/*
 * Describes filter parameters and converts them between native values and a control position,
 * where 0 is the minimum and 1 the maximum. paramInfoFor() joins a range with a matching pair of
 * conversions and a text formatter. Each conversion reads its limits from the ParamInfo passed to
 * it, so the limits must be in the unit that pair expects.
 */
#include "fx/DspFilter.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Dsp::Detail
{
    double linearToControl (const ParamInfo& i, double v) { return (v - i.minimum) / (i.maximum - i.minimum); }
    double linearToNative (const ParamInfo& i, double c) { return i.minimum + c * (i.maximum - i.minimum); }
    // Adding 0.5 before the floor rounds to a whole order: from 1 to 4, position 0.5 gives 2.5 and
    // so order 3.
    double orderToNative (const ParamInfo& i, double c) { return std::floor (i.minimum + c * (i.maximum - i.minimum) + 0.5); }

    // Frequencies map on a base-1.5 logarithm.
    double logToControl (const ParamInfo& i, double v)
    {
        const double l = std::log (1.5);
        const double lo = std::log (i.minimum) / l, hi = std::log (i.maximum) / l;
        return (std::log (v) / l - lo) / (hi - lo);
    }

    // Equal steps of the control multiply the frequency by equal ratios: from 10 to 22040 Hz the
    // middle is about 469 Hz. Both limits must be above 0 for the logarithm.
    double logToNative (const ParamInfo& i, double c)
    {
        const double l = std::log (1.5);
        const double lo = std::log (i.minimum) / l, hi = std::log (i.maximum) / l;
        return std::pow (1.5, lo + c * (hi - lo));
    }

    // The resonance range is given as exponents of two.
    double qToControl (const ParamInfo& i, double v) { return (std::log2 (v) - i.minimum) / (i.maximum - i.minimum); }
    // With limits -4 and 4, positions 0, 0.5 and 1 give 1/16, 1 and 16.
    double qToNative (const ParamInfo& i, double c) { return std::pow (2.0, i.minimum + c * (i.maximum - i.minimum)); }

    std::string hzText (const ParamInfo&, double v) { return std::to_string ((long long) std::llround (v)) + " Hz"; }
    std::string intText (const ParamInfo&, double v) { return std::to_string ((long long) std::llround (v)); }

    std::string decimalText (const ParamInfo&, double v)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.3f", v);
        return text;
    }

    void throwInvalidParamInfo() { throw std::logic_error ("invalid usage of ParamInfo"); }
}

namespace Dsp
{
    ParamInfo paramInfoFor (int index, int maxOrder, bool bandPass)
    {
        using namespace Detail;
        switch (index)
        {
            case 0: return { idSampleRate, "Fs", "Sample Rate", 11025, 192000, 44100, linearToControl, linearToNative, hzText };
            case 1: return { idOrder, "Order", "Order", 1, (double) maxOrder, 2, linearToControl, orderToNative, intText };
            case 2:
                return { idFrequency, "Fc", bandPass ? "Center Frequency" : "Cutoff Frequency", 10, 22040, 2000,
                         logToControl, logToNative, hzText };
            case 3:
                // Index 3 depends on the filter: band types get a width in Hz on the logarithmic
                // scale, the others a resonance whose limits are exponents.
                if (bandPass)
                    return { idBandwidthHz, "BW", "Bandwidth (Hz)", 10, 22040, 1720, logToControl, logToNative, hzText };
                return { idQ, "Q", "Resonance", -4, 4, 1.0, qToControl, qToNative, decimalText };
            default: throwInvalidParamInfo();
        }
    }
}
