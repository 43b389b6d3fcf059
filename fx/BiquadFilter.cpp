/*
 * Designs second-order sections and runs them over float audio with double-precision history.
 * BiquadFilter designs channel 0's section and copies the coefficients to the other, while each
 * section keeps its own past samples. BiquadFilterII inherits that design and the response
 * queries, but runs both channels from section 0's coefficients with its own delays. Designing
 * leaves the history alone and reset() leaves the coefficients alone, so settings can change in
 * mid-stream.
 */
#include "fx/BiquadFilter.h"

#include "fx/StereoCascade.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double ln2 = 0.6931471805599453;
    constexpr double maxPeakAlpha = 1.0e12;

    // The negated test sends NaN to the floor along with zero. A magnitude of 0.1 gives -20 dB;
    // 0.000001 would give -120 and is held at -100.
    float toDb (float magnitude) noexcept
    {
        if (! (magnitude > 0.0f))
            return -100.0f;
        const float db = 20.0f * std::log10 (magnitude);
        return db < -100.0f ? -100.0f : db;
    }
}

//==============================================================================
void RBJBiquad::design (int type, double frequency, double rate, double q, double gainDb, bool useBandwidth)
{
    const double w = twoPi * frequency / rate;
    const double sn = std::sin (w), cs = std::cos (w);
    double nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1, na1 = 0, na2 = 0;

    if (type == lowPass || type == highPass)
    {
        const double alpha = useBandwidth ? sn * std::sinh (ln2 / 2.0 * q * w / sn) : sn / (2.0 * q);
        na0 = 1.0 + alpha;
        na1 = -2.0 * cs;
        na2 = 1.0 - alpha;
        // At 0 Hz the low-pass numerator and the denominator both sum to 2 - 2 * cs, a gain of 1;
        // the high-pass numerator sums to 0. For a low-pass at a quarter of the rate with q
        // 0.7071, alpha is 0.7071 and b0 ends as 0.5 / 1.7071, about 0.293.
        if (type == lowPass)
        {
            nb0 = nb2 = (1.0 - cs) / 2.0;
            nb1 = 1.0 - cs;
        }
        else
        {
            nb0 = nb2 = (1.0 + cs) / 2.0;
            nb1 = -(1.0 + cs);
        }
    }
    else if (type == peaking || type == lowShelf || type == highShelf)
    {
        // A is the square root of the linear gain, because the peak and the shelves reach A * A.
        // At +12 dB A is about 1.995 and the full boost about 3.98; at 0 dB A is 1 and the peak's
        // numerator equals its denominator.
        const double A = std::pow (10.0, gainDb / 40.0);
        if (type == peaking)
        {
            // A wide band near the top of the range drives alpha towards
            // infinity, which puts the poles on the unit circle at 0 and pi;
            // held here they stay inside it by far more than rounding, and
            // the response above 20 Hz moves by less than 1e-8 of itself.
            const double sinc = sn != 0.0 ? w / sn : 1.0; // its limit at 0 Hz
            // With useBandwidth the band is 1 / q octaves wide, so a q of 2 means half an octave.
            const double alpha =
                std::min (maxPeakAlpha, useBandwidth ? sn * std::sinh (ln2 / (2.0 * q) * sinc) : sn / (2.0 * q));
            nb0 = 1.0 + alpha * A;
            nb1 = -2.0 * cs;
            nb2 = 1.0 - alpha * A;
            na0 = 1.0 + alpha / A;
            na1 = -2.0 * cs;
            na2 = 1.0 - alpha / A;
        }
        else
        {
            // The shelves always take their slope from q.
            const double beta = std::sqrt (A) * sn / q;
            // The low shelf has gain A * A at 0 Hz and 1 at half the rate; the high shelf is its
            // mirror image, with the sign of cs and of the middle coefficients turned. beta
            // cancels at both ends, so q shapes only the transition.
            if (type == lowShelf)
            {
                nb0 = A * ((A + 1) - (A - 1) * cs + beta);
                nb1 = 2 * A * ((A - 1) - (A + 1) * cs);
                nb2 = A * ((A + 1) - (A - 1) * cs - beta);
                na0 = (A + 1) + (A - 1) * cs + beta;
                na1 = -2 * ((A - 1) + (A + 1) * cs);
                na2 = (A + 1) + (A - 1) * cs - beta;
            }
            else
            {
                nb0 = A * ((A + 1) + (A - 1) * cs + beta);
                nb1 = -2 * A * ((A - 1) + (A + 1) * cs);
                nb2 = A * ((A + 1) + (A - 1) * cs - beta);
                na0 = (A + 1) - (A - 1) * cs + beta;
                na1 = 2 * ((A - 1) - (A + 1) * cs);
                na2 = (A + 1) - (A - 1) * cs - beta;
            }
        }
    }
    else
    {
        return;
    }

    // A frequency or Q no design can take (0 Hz, a rate of 0) keeps the last design.
    const double n[] = { nb0 / na0, nb1 / na0, nb2 / na0, na1 / na0, na2 / na0 };
    // All five are checked before a member is written, so a refused design leaves the previous one
    // whole. A NaN let through would stay in the feedback history until reset().
    for (double c : n)
        if (! std::isfinite (c))
            return;

    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
    sampleRate = (float) rate;
}

// Each input is read before its output is written, so in and out may be the same buffer, as
// processMono() passes them.
void RBJBiquad::processBlock (const float* in, float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = (float) processSample ((double) in[i]);
}

// The angle is in radians per sample, with pi at half the rate: 1 kHz at 48 kHz is about 0.131.
// Before the first design the b coefficients are 0, so the result is -100.
float RBJBiquad::magnitudeDbAt (float angle) const noexcept
{
    const std::complex<float> z1 (std::cos (angle), -std::sin (angle));
    const std::complex<float> z2 (std::cos (2.0f * angle), -std::sin (2.0f * angle));
    const auto n = (float) b0 + (float) b1 * z1 + (float) b2 * z2;
    const auto d = 1.0f + (float) a1 * z1 + (float) a2 * z2;

    const float dd = std::norm (d);
    // A zero denominator means a pole exactly at this angle; it is reported as the floor instead
    // of dividing by it.
    if (! (dd > 0.0f) || ! std::isfinite (dd))
        return -100.0f;
    const auto h = n / d;
    return toDb (std::hypot (h.real(), h.imag()));
}

void RBJBiquad::getMagnitudesDb (const std::vector<float>& angles, std::vector<float>& out) const
{
    out.resize (angles.size());
    for (size_t i = 0; i < angles.size(); ++i)
        out[i] = magnitudeDbAt (angles[i]);
}

//==============================================================================
void BiquadFilter::process (int numSamples, float* const* channels)
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = sections[(size_t) c];
        float* data = channels[c];
        for (int i = 0; i < numSamples; ++i)
            data[i] = (float) s.processSample ((double) data[i]);
    }
}

bool BiquadFilter::lendStages (StereoCascade& cascade) noexcept
{
    return numChannels == 2 && cascade.addDirectFormI (sections[0], sections[1]);
}

void BiquadFilter::processChannel (int channel, const float* in, float* out, int numSamples)
{
    if (channel < 0 || channel >= (int) sections.size())
        return;
    sections[(size_t) channel].processBlock (in, out, numSamples);
}

void BiquadFilter::processMono (int numSamples, float* data)
{
    // Uses channel 0's history, so mono blocks carry on from whatever that channel last processed.
    sections[0].processBlock (data, data, numSamples);
}

void BiquadFilter::magnitudes (const std::vector<float>& angles, std::vector<float>& out)
{
    // Both sections hold the same coefficients, so the first one answers for the whole filter.
    sections[0].getMagnitudesDb (angles, out);
}

float BiquadFilter::magnitudeDb (float angle)
{
    return sections[0].magnitudeDbAt (angle);
}

void BiquadFilter::reset()
{
    for (auto& s : sections)
        s.reset();
}

void BiquadFilter::design (int kind, float rate, float frequency, float q, float gainDb)
{
    if (rate <= 0.0f || frequency < 0.0f || (double) q < 1.0e-6)
        return;

    const double mapped = (double) mapQ (q);
    auto& s = sections[0];
    // Kind and RBJBiquad::Type number the shapes differently: 0 is a high-pass here and a low-pass
    // there, so a kind must not be passed straight through.
    switch (kind)
    {
        case highPass: s.design (RBJBiquad::highPass, frequency, rate, mapped, gainDb, false); break;
        case lowShelf: s.design (RBJBiquad::lowShelf, frequency, rate, mapped, gainDb, false); break;
        // Only the peak reads q as a bandwidth. With the mapQ() of this class a q of 1 becomes
        // 0.7071, a band of about 1.41 octaves; for the pass kinds the same value gives the
        // maximally flat response.
        case peak: s.design (RBJBiquad::peaking, frequency, rate, mapped, gainDb, true); break;
        case highShelf: s.design (RBJBiquad::highShelf, frequency, rate, mapped, gainDb, false); break;
        case lowPass: s.design (RBJBiquad::lowPass, frequency, rate, mapped, gainDb, false); break;
        default: return;
    }

    // Runs even when the section refused the design: it then copies the old coefficients, so the
    // channels still match. The sample rate is not part of copyCoefficientsFrom() and is set
    // separately.
    for (size_t c = 1; c < sections.size(); ++c)
    {
        sections[c].copyCoefficientsFrom (s);
        sections[c].sampleRate = s.sampleRate;
    }
}

void BiquadFilter::processStereoBlocks (const KSChannelBlock& input, const KSChannelBlock& output)
{
    // The length comes from the input alone, so the output must have room for that many samples
    // from its own startSample.
    if (input.numChannels != numChannels || output.numChannels < numChannels)
        return;
    for (int c = 0; c < numChannels; ++c)
        sections[(size_t) c].processBlock (input.channels[c] + input.startSample, output.channels[c] + output.startSample,
                                           input.numSamples);
}

//==============================================================================
double BiquadFilterII::run (int channel, double x) noexcept
{
    const auto& c = sections[0];
    auto& d = delays[(size_t) channel];
    // The feedback is taken first, then the output is built from the same delays. An impulse of 1
    // into cleared delays gives b0, then b1 - a1 * b0.
    const double w = x - c.a1 * d[0] - c.a2 * d[1];
    const double y = c.b0 * w + c.b1 * d[0] + c.b2 * d[1];
    // The older delay must be moved before d[0] is overwritten, or both would hold the newest
    // value.
    d[1] = d[0];
    d[0] = w;
    return y;
}

void BiquadFilterII::process (int numSamples, float* const* channels)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = (float) run (c, (double) channels[c][i]);
}

void BiquadFilterII::processChannel (int channel, const float* in, float* out, int numSamples)
{
    if (channel < 0 || channel > 1)
        return;
    for (int i = 0; i < numSamples; ++i)
        out[i] = (float) run (channel, (double) in[i]);
}

void BiquadFilterII::processMono (int numSamples, float* data) { processChannel (0, data, data, numSamples); }

void BiquadFilterII::reset()
{
    BiquadFilter::reset();
    for (auto& d : delays)
        d.fill (0.0);
}

bool BiquadFilterII::lendStages (StereoCascade& cascade) noexcept
{
    // The coefficients are copied, so a later design() reaches the lent stage only through another
    // call. The delays are passed by address, so the view shares its state with run() and must not
    // outlive this filter.
    const auto& c = sections[0];
    lent.a1 = c.a1;
    lent.a2 = c.a2;
    lent.b0 = c.b0;
    lent.b1 = c.b1;
    lent.b2 = c.b2;
    Dsp::StageView view;
    view.stages = &lent;
    view.numStages = 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        view.delay1[ch] = &delays[(size_t) ch][0];
        view.delay2[ch] = &delays[(size_t) ch][1];
    }
    return cascade.addDirectFormII (view);
}
