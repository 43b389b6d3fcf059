/*
 * Wraps Butterworth designs so that they can be run, measured and set like the other filters. The
 * derived constructors create the design, and design() or setup() then gives it a rate and a shape
 * by filling a parameter set and handing it over in one call. Without a design, processing leaves
 * the audio as it is. Later changes go through setParam or the band edges and start from the
 * values set last.
 */
#include "fx/MITFilter.h"

#include "fx/StereoCascade.h"

#include <algorithm>
#include <cmath>

namespace MITFilterDetail
{
    using HighPassDesign = Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::HighPass<6>, 2, Dsp::DirectFormII>;
    using LowPassDesign = Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::LowPass<6>, 2, Dsp::DirectFormII>;
    using BandPassDesign = Dsp::SmoothedFilterDesign<Dsp::Butterworth::Design::BandPass<6>, 2, Dsp::DirectFormII>;

    // This is 1 / (2 pi), as response is given cycles per sample: an angle of pi becomes 0.5, half
    // the sample rate.
    constexpr double cyclesPerRadian = 0.15915494;
    constexpr float floorDb = -100.0f;

    float dbOf (Dsp::complex_t h) noexcept
    {
        const double m = std::abs (h);
        if (! (m > 0.0))
            return floorDb;
        const double db = 20.0 * std::log10 (m);
        return db < floorDb || std::isnan (db) ? floorDb : (float) db;
    }
}

//==============================================================================
void MITFilter::process (int numSamples, float* const* channels)
{
    if (dspDesign != nullptr && numSamples > 0)
        dspDesign->process (numSamples, channels);
}

void MITFilter::processChannel (int channel, const float* in, float* out, int numSamples)
{
    // When the test fails, out is not written, even if it is a different buffer from in.
    if (dspDesign != nullptr && numSamples > 0 && channel >= 0 && channel < 2)
        dspDesign->processChannel (channel, numSamples, in, out);
}

void MITFilter::processMono (int numSamples, float* data)
{
    if (dspDesign != nullptr && numSamples > 0)
        dspDesign->processMono (numSamples, data);
}

void MITFilter::magnitudes (const std::vector<float>& angles, std::vector<float>& out)
{
    using namespace MITFilterDetail;
    // An empty filter leaves out as it was, its size included.
    if (dspDesign == nullptr)
        return;
    out.resize (angles.size());
    for (size_t i = 0; i < angles.size(); ++i)
        out[i] = dbOf (dspDesign->response (angles[i] * cyclesPerRadian));
}

float MITFilter::magnitudeDb (float angle)
{
    using namespace MITFilterDetail;
    // 0 dB matches process, which passes audio unchanged when there is no design.
    return dspDesign != nullptr ? dbOf (dspDesign->response (angle * cyclesPerRadian)) : 0.0f;
}

bool MITFilter::lendStages (StereoCascade& cascade) noexcept
{
    Dsp::StageView view;
    // The order matters: steadyStages fills the view that the cascade then reads. The cascade
    // copies the delays now and writes them back through the view in processAndClear, so the
    // design must stay alive and must not be run or reset in between.
    return dspDesign != nullptr && dspDesign->steadyStages (view) && cascade.addDirectFormII (view);
}

void MITFilter::reset()
{
    if (dspDesign != nullptr)
        dspDesign->reset();
}

// Needs a design, since the pointer is used unchecked.
Dsp::Params MITFilter::defaultParams() const
{
    Dsp::Params p;
    for (int i = 0; i < dspDesign->paramCount(); ++i)
        p[i] = dspDesign->paramInfo (i).defaultValue;
    return p;
}

void MITFilter::setParam (int id, double value)
{
    if (dspDesign != nullptr)
        dspDesign->setParam (id, value);
}

//==============================================================================
namespace MITFilterDetail
{
    void designCut (Dsp::Filter& d, const Dsp::Params& defaults, float sampleRate, float cutoff, int order, float q)
    {
        Dsp::Params p = defaults;
        // Positions are looked up by id, so nothing here depends on how a design orders its
        // parameters.
        p[d.indexOfParam (Dsp::idSampleRate)] = sampleRate;
        p[d.indexOfParam (Dsp::idFrequency)] = cutoff;
        p[d.indexOfParam (Dsp::idQ)] = q;
        p[d.indexOfParam (Dsp::idOrder)] = order;
        d.setParams (p);
    }
}

HighPassFilter::HighPassFilter() { dspDesign = std::make_unique<MITFilterDetail::HighPassDesign> (transitionSamples); }

void HighPassFilter::design (float sampleRate, float frequency, int order, float q)
{
    // At 44100 the cap is 21950, so a requested 30000 is designed as 21950.
    const auto cap = (float) (sampleRate * 0.5 - 100.0);
    MITFilterDetail::designCut (*dspDesign, defaultParams(), sampleRate, std::min (cap, frequency), order, mapQ (q));
}

LowPassFilter::LowPassFilter() { dspDesign = std::make_unique<MITFilterDetail::LowPassDesign> (transitionSamples); }

void LowPassFilter::design (float sampleRate, float frequency, int order, float q)
{
    MITFilterDetail::designCut (*dspDesign, defaultParams(), sampleRate, std::max (50.0f, frequency), order, mapQ (q));
}

//==============================================================================
BandPassFilter::BandPassFilter() { dspDesign = std::make_unique<MITFilterDetail::BandPassDesign> (transitionSamples); }

void BandPassFilter::setup (float sampleRate, int order, float lower, float upper)
{
    // The edges are kept because the design holds only centre and width: 20 and 20000 become 10010
    // and 19980.
    lowerEdge = lower;
    upperEdge = upper;
    auto& d = *dspDesign;
    Dsp::Params p = defaultParams();
    p[d.indexOfParam (Dsp::idOrder)] = order;
    p[d.indexOfParam (Dsp::idSampleRate)] = sampleRate;
    p[d.indexOfParam (Dsp::idFrequency)] = centreOf (lower, upper);
    p[d.indexOfParam (Dsp::idBandwidthHz)] = upper - lower;
    d.setParams (p);
}

void BandPassFilter::setEdges (float lower, float upper)
{
    lowerEdge = lower;
    upperEdge = upper;
    auto& d = *dspDesign;
    // Starting from the current values rather than the defaults keeps the rate and order, so setup
    // must have run first.
    Dsp::Params p = d.getParams();
    p[d.indexOfParam (Dsp::idFrequency)] = centreOf (lower, upper);
    p[d.indexOfParam (Dsp::idBandwidthHz)] = upper - lower;
    d.setParams (p);
}

void BandPassFilter::setLowerEdge (float x)
{
    if (std::abs (x - lowerEdge) > 0.001f)
        setEdges (x, upperEdge);
}

void BandPassFilter::setUpperEdge (float x)
{
    // From 2 Hz up, neighbouring floats lie further apart than this tolerance, so only an equal
    // value is ignored there. A refused edge is not stored, so a later move of the lower edge does
    // not bring it back.
    if (std::abs (upperEdge - x) > 1.1920929e-7f && x > lowerEdge)
        setEdges (lowerEdge, x);
}
