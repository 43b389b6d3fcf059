/*
 * Level-limiting gain stages, saturators and a multi-band bank that runs one such model per band.
 * The CM models scale each sample by a factor read off a decibel curve, the CMHK models hold it to
 * a clip level, and in both families the ARSmooth variants judge loudness by an envelope kept from
 * block to block. Settings reach the sound through a published curve or a ramp. MultiBandDist
 * copies its input, then takes each copy through band filter, input gain, model and output gain
 * before adding them up. Vector helpers work beside the scalar steps, which finish what they
 * leave.
 */
#include "amp/KSAmpGainModels.h"

#include "amp/AmpLanes.h"
#include "amp/AmpLog10.h"
#include "amp/AmpTableLookup.h"

#include <algorithm>
#include <cmath>

#if defined(ZUNO_AMP_LANES_AVX)
 #include <immintrin.h>
#endif

namespace KSAmpGainModelsDetail
{
    // One envelope step: rises with the attack coefficient, falls toward 0 with the release one.
    double follow (double env, double v, const PeakAttRelEnvelope& e) noexcept
    {
        // A v equal to env takes the release side too, and the fall heads for 0 rather than for v,
        // so the envelope can dip just under a steady input and rise again at the next sample.
        // With attack 0.1 and release 0.01, an env of 0.5 becomes 0.9 * 0.5 + 0.1 * 1 = 0.55 for v
        // = 1, and 0.495 for v = 0.2. The vector followers below repeat this formula and must
        // change along with it.
        if (v > env)
        {
            const double a = e.attack.getCoefficient();
            return (1.0 - a) * env + a * v;
        }
        return (1.0 - e.release.getCoefficient()) * env;
    }

    // MultiBandDist sums its bands with this: a band whose output gain was already applied sample
    // by sample comes with gain 1 and takes the plain addition.
    void addScaled (float* dest, const float* src, float gain, int n) noexcept
    {
        if (gain == 1.0f)
            juce::FloatVectorOperations::add (dest, src, n);
        else
            juce::FloatVectorOperations::addWithMultiply (dest, src, gain, n);
    }

    //==========================================================================
    // The gain models' per-sample steps in vector lanes, each lane exactly
    // the scalar step. Floats are carried as doubles: a float product (or
    // sum) of two floats, rounded to float, is what the float operation gives.
    using namespace AmpLanes;

#if defined(ZUNO_AMP_LANES_AVX)

    // Four lanes of the scalar steps in AVX2 (no fused multiply-adds: each
    // lane rounds as the scalar code does, bar the shorter logarithm).
    struct Avx2Table
    {
        // A table of at least two entries, or none (then never read).
        ZUNO_AMP_AVX2 explicit Avx2Table (const UniformTable1D* t) noexcept
            : values (t != nullptr ? t->values.data() : nullptr), x0 (_mm256_set1_pd (t != nullptr ? t->x0 : 0.0)),
              step (_mm256_set1_pd (t != nullptr ? t->step : 1.0)),
              invStep (_mm256_set1_pd (t != nullptr ? t->invStep : 1.0)),
              lastCell (_mm256_set1_pd (t != nullptr ? (double) (t->values.size() - 1) : 1.0)),
              last (_mm256_set1_pd (t != nullptr ? t->values.back() : 0.0))
        {}

        // AmpTableLookup::interpolateHeld at finite points.
        ZUNO_AMP_AVX2 __m256d at (__m256d x) const noexcept
        {
            // v counts cells from the start of the grid. Lanes at or past the last entry are
            // marked held and get the last value at the end, whatever the interpolation gave them.
            const __m256d v = _mm256_mul_pd (_mm256_sub_pd (x, x0), invStep);
            const __m256d held = _mm256_cmp_pd (v, lastCell, _CMP_GE_OQ);
            // Below the grid the first cell; held lanes read any cell, unused.
            const __m256d clamped = _mm256_andnot_pd (held, _mm256_max_pd (v, _mm256_setzero_pd()));
            // The conversion truncates, and a lane that is not held has v below lastCell, so cell
            // + 1 is still an entry and the two-value loads below stay inside the table. A table
            // of one entry would break this.
            const __m128i cell = _mm256_cvttpd_epi32 (clamped);
            const __m256d xi = _mm256_add_pd (x0, _mm256_mul_pd (_mm256_cvtepi32_pd (cell), step));
            const __m128d p0 = _mm_loadu_pd (values + _mm_cvtsi128_si32 (cell));
            const __m128d p1 = _mm_loadu_pd (values + _mm_extract_epi32 (cell, 1));
            const __m128d p2 = _mm_loadu_pd (values + _mm_extract_epi32 (cell, 2));
            const __m128d p3 = _mm_loadu_pd (values + _mm_extract_epi32 (cell, 3));
            // Each load holds a cell's lower and upper entry. The shuffles gather the four lower
            // entries in v0 and the four upper ones in v1, both in the order of the samples.
            const __m256d even = _mm256_insertf128_pd (_mm256_castpd128_pd256 (p0), p2, 1);
            const __m256d odd = _mm256_insertf128_pd (_mm256_castpd128_pd256 (p1), p3, 1);
            const __m256d v0 = _mm256_unpacklo_pd (even, odd), v1 = _mm256_unpackhi_pd (even, odd);
            // Weights are the distances to the opposite ends of the cell. With x0 = -100 and step
            // 1, x = -39.75 gives v = 60.25, cell 60 and xi = -40, so y is 0.75 of entry 60 plus
            // 0.25 of entry 61. Below the grid the same line is extended past the first entry.
            const __m256d y =
                _mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (_mm256_add_pd (xi, step), x), v0),
                                              _mm256_mul_pd (_mm256_sub_pd (x, xi), v1)),
                               invStep);
            return _mm256_blendv_pd (y, last, held);
        }

        const double* values;
        __m256d x0, step, invStep, lastCell, last;
    };

    // AmpLog10::block's series with five of its nine terms: within 3e-10 of
    // it, which a level in decibels read off a curve does not notice (the
    // level moves by 5e-9 dB).
    ZUNO_AMP_AVX2 inline __m256d log10Avx2 (__m256d x) noexcept
    {
        // Splits x into 2^e * m and adds the two logarithms. The bit steps hold for positive
        // normal numbers alone, so callers put 1.0 in lanes with nothing to measure.
        constexpr double twoPow52 = 4503599627370496.0;
        const __m256d unit = _mm256_set1_pd (1.0);
        const __m256i raw = _mm256_castpd_si256 (x);
        // AVX2 has no conversion from 64-bit integers to doubles. Setting the exponent bits into
        // the low end of 2^52 makes the double 2^52 + exponent, and the subtraction below takes
        // off 2^52 and the bias of 1023 exactly.
        const __m256i exponent =
            _mm256_or_si256 (_mm256_srli_epi64 (raw, 52), _mm256_castpd_si256 (_mm256_set1_pd (twoPow52)));
        __m256d e = _mm256_sub_pd (_mm256_castsi256_pd (exponent), _mm256_set1_pd (twoPow52 + 1023.0));
        const __m256i mantissa = _mm256_and_si256 (raw, _mm256_set1_epi64x (0x000FFFFFFFFFFFFFll));
        __m256d m = _mm256_or_pd (_mm256_castsi256_pd (mantissa), unit);
        // A mantissa above the square root of 2 is halved and its exponent raised by one, which
        // keeps m within about 0.707 to 1.414, near 1, where a short series is enough. For x =
        // 0.75 the bits give m = 1.5 and e = -1; this turns them into m = 0.75 and e = 0.
        const __m256d above = _mm256_cmp_pd (m, _mm256_set1_pd (2.0 * AmpLog10::sqrtHalf), _CMP_GT_OQ);
        m = _mm256_blendv_pd (m, _mm256_mul_pd (m, _mm256_set1_pd (0.5)), above);
        e = _mm256_add_pd (e, _mm256_and_pd (above, unit));
        // ln m equals 2s times a series in s squared, with s = (m - 1) / (m + 1). After the
        // halving s stays below about 0.172 in size, so z is under 0.03 and the terms shrink fast.
        const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, unit), _mm256_add_pd (m, unit));
        const __m256d z = _mm256_mul_pd (s, s);
        __m256d p = _mm256_set1_pd (AmpLog10::seriesCoefficients[4]);
        for (int k = 3; k >= 0; --k)
            p = _mm256_add_pd (_mm256_mul_pd (p, z), _mm256_set1_pd (AmpLog10::seriesCoefficients[k]));
        const __m256d ln =
            _mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (AmpLog10::ln2)), _mm256_mul_pd (_mm256_add_pd (s, s), p));
        return _mm256_mul_pd (ln, _mm256_set1_pd (AmpLog10::invLn10));
    }

    // A double rounded to float and back (a float operation's result).
    ZUNO_AMP_AVX2 inline __m256d roundToFloat (__m256d v) noexcept { return _mm256_cvtps_pd (_mm256_cvtpd_ps (v)); }

    // CMModel::limit over whole quadruples of samples.
    ZUNO_AMP_AVX2 int limitAvx2 (int n, float* samples, const UniformTable1D& t, float makeUp) noexcept
    {
        const Avx2Table table (&t);
        // A double of -0.0 has just its sign bit set: andnot with it gives the absolute value, and
        // gives it the sign alone.
        const __m256d sign = _mm256_set1_pd (-0.0), unit = _mm256_set1_pd (1.0), zero = _mm256_setzero_pd();
        const __m256d bottom = _mm256_set1_pd (-100.0), floor = _mm256_set1_pd ((double) CMModel::floorDb);
        const __m256d limited = _mm256_set1_pd ((double) makeUp);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (samples + i));
            const __m256d a = _mm256_andnot_pd (sign, x);
            const __m256d full = _mm256_cmp_pd (a, unit, _CMP_GE_OQ);
            // Lanes of silence or of full scale and above are handed 1.0 below, whose logarithm is
            // 0; their real result is blended in afterwards.
            const __m256d positive = _mm256_cmp_pd (a, zero, _CMP_GT_OQ);
            // Levels below full scale take their logarithm; 20 log10 in floats.
            const __m256d lg = roundToFloat (log10Avx2 (_mm256_blendv_pd (unit, a, _mm256_andnot_pd (full, positive))));
            __m256d level = roundToFloat (_mm256_mul_pd (_mm256_set1_pd (20.0), lg));
            // Repeats the std::max of limit(), and the next line gives silence the same -100 dB
            // that limit() gives it.
            level = _mm256_blendv_pd (level, bottom, _mm256_cmp_pd (bottom, level, _CMP_GT_OQ));
            level = _mm256_blendv_pd (bottom, level, positive);
            // The curve counts strictly between floorDb and full scale. Quieter lanes keep y = x,
            // and lanes at full scale are overwritten after the branch.
            const __m256d onCurve = _mm256_andnot_pd (full, _mm256_cmp_pd (level, floor, _CMP_GT_OQ));
            __m256d y = x;
            // Four samples with no lane on the curve skip the table, which saves the lookup in
            // quiet passages.
            if (_mm256_movemask_pd (onCurve) != 0)
            {
                const __m256d g = roundToFloat (table.at (_mm256_blendv_pd (zero, level, onCurve)));
                y = _mm256_blendv_pd (x, _mm256_mul_pd (x, g), onCurve);
            }
            // Copies the sign of x onto makeUp, as std::copysign does in limit(). Combining by
            // "or" needs a makeUp without a sign bit of its own.
            y = _mm256_blendv_pd (y, _mm256_or_pd (_mm256_and_pd (x, sign), limited), full);
            _mm_storeu_ps (samples + i, _mm256_cvtpd_ps (y));
        }
        return i;
    }

    // CMModelARSmooth::shape over whole quadruples of samples and their envelopes.
    ZUNO_AMP_AVX2 int shapeAvx2 (int n, float* samples, const double* envelopes, const UniformTable1D* t,
                                 float makeUp) noexcept
    {
        // The bounds must stay the same as in shape(), or the last samples of a chunk, which go
        // through shape(), would follow another rule than the rest. The 0.001 is -60 dB.
        const __m256d unit = _mm256_set1_pd (1.0), quiet = _mm256_set1_pd (0.001), bottom = _mm256_set1_pd (-100.0);
        const __m256d twenty = _mm256_set1_pd (20.0), limited = _mm256_set1_pd ((double) makeUp);
        const Avx2Table table (t);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (samples + i));
            const __m256d e = _mm256_loadu_pd (envelopes + i);
            const __m256d full = _mm256_cmp_pd (e, unit, _CMP_GE_OQ);
            __m256d y = x;
            // A curve without a table leaves everything below full scale as it is, but envelopes
            // of 1 and above are still brought down further on.
            if (t != nullptr)
            {
                const __m256d onCurve = _mm256_andnot_pd (full, _mm256_cmp_pd (e, quiet, _CMP_GT_OQ));
                if (_mm256_movemask_pd (onCurve) != 0)
                {
                    // The level stays in double precision here, since shape() works out its
                    // decibels in doubles; limitAvx2() rounds to float because limit() uses
                    // floats.
                    __m256d dB = _mm256_mul_pd (twenty, log10Avx2 (_mm256_blendv_pd (unit, e, onCurve)));
                    dB = _mm256_blendv_pd (dB, bottom, _mm256_cmp_pd (bottom, dB, _CMP_GT_OQ));
                    const __m256d g = roundToFloat (table.at (dB));
                    y = _mm256_blendv_pd (x, _mm256_mul_pd (x, g), onCurve);
                }
            }
            // shape() multiplies two floats and then divides by a double, so the product is
            // rounded to float before the division and the result once more on storing.
            if (_mm256_movemask_pd (full) != 0)
                y = _mm256_blendv_pd (y, _mm256_div_pd (roundToFloat (_mm256_mul_pd (x, limited)), e), full);
            _mm_storeu_ps (samples + i, _mm256_cvtpd_ps (y));
        }
        return i;
    }
#endif

    // How many samples from the start the vector steps took (the rest are the caller's).
    int limitVectors (int n, float* samples, const UniformTable1D& table, float makeUp) noexcept
    {
#if defined(ZUNO_AMP_LANES_AVX)
        // A return of 0 leaves the whole chunk to the caller's scalar loop, which is what happens
        // on a processor without AVX2.
        if (haveAvx2())
            return limitAvx2 (n, samples, table, makeUp);
#endif
        juce::ignoreUnused (n, samples, table, makeUp);
        return 0;
    }

    int shapeVectors (int n, float* samples, const double* envelopes, const UniformTable1D* table,
                      float makeUp) noexcept
    {
#if defined(ZUNO_AMP_LANES_AVX)
        if (haveAvx2())
            return shapeAvx2 (n, samples, envelopes, table, makeUp);
#endif
        juce::ignoreUnused (n, samples, envelopes, table, makeUp);
        return 0;
    }

    // follow() on both channels at once: both branches, then the one taken.
    void followStereo (int n, const float* left, const float* right, double* envLeft, double* envRight,
                       std::array<double, 2>& env, const PeakAttRelEnvelope& e) noexcept
    {
        const double a = e.attack.getCoefficient(), r = e.release.getCoefficient();
        const D2 keep = splat<D2> (1.0 - a), take = splat<D2> (a), fall = splat<D2> (1.0 - r);
        D2 level = { env[0], env[1] };
        for (int i = 0; i < n; ++i)
        {
            const D2 v = abs (D2{ (double) left[i], (double) right[i] });
            // The mask picks a side for each channel on its own, so left can be in attack while
            // right is releasing.
            level = select<D2> (greater (v, level), keep * level + take * v, fall * level);
            envLeft[i] = level[0];
            envRight[i] = level[1];
        }
        // Written back after the loop so that the next chunk carries on from the last sample of
        // this one. n = 0 leaves env as it was.
        env[0] = level[0];
        env[1] = level[1];
    }

    // followStereo for two models at once: their recursions are independent,
    // so each sample's two steps overlap.
    struct Follower
    {
        const float* left;
        const float* right;
        double* envLeft;
        double* envRight;
        std::array<double, 2>* env;
        const PeakAttRelEnvelope* envelope;
    };

    void followTwoStereo (int n, const Follower& p, const Follower& q) noexcept
    {
        // Each model brings its own coefficients, so the two may have different attack and release
        // times. They must not share one env, because both are read before the loop and stored
        // after it.
        const double pa = p.envelope->attack.getCoefficient(), pr = p.envelope->release.getCoefficient();
        const double qa = q.envelope->attack.getCoefficient(), qr = q.envelope->release.getCoefficient();
        const D2 keepP = splat<D2> (1.0 - pa), takeP = splat<D2> (pa), fallP = splat<D2> (1.0 - pr);
        const D2 keepQ = splat<D2> (1.0 - qa), takeQ = splat<D2> (qa), fallQ = splat<D2> (1.0 - qr);
        D2 levelP = { (*p.env)[0], (*p.env)[1] }, levelQ = { (*q.env)[0], (*q.env)[1] };
        for (int i = 0; i < n; ++i)
        {
            const D2 vp = abs (D2 { (double) p.left[i], (double) p.right[i] });
            const D2 vq = abs (D2 { (double) q.left[i], (double) q.right[i] });
            levelP = select<D2> (greater (vp, levelP), keepP * levelP + takeP * vp, fallP * levelP);
            levelQ = select<D2> (greater (vq, levelQ), keepQ * levelQ + takeQ * vq, fallQ * levelQ);
            p.envLeft[i] = levelP[0];
            p.envRight[i] = levelP[1];
            q.envLeft[i] = levelQ[0];
            q.envRight[i] = levelQ[1];
        }
        *p.env = { levelP[0], levelP[1] };
        *q.env = { levelQ[0], levelQ[1] };
    }
}

//==============================================================================
CMModel::CMModel (float thresholdDb, float kneeFactor)
    : KSAmpCompressorBasic (thresholdDb), curve (floorDb, floorDb, 0.0f, 0.0f, kneeFactor, tableStep)
{
    // The processing methods dereference what adopt() returns without a check, so a first curve
    // has to be in place before any block runs.
    curves.publish (render (thresholdDb));
    curves.adopt();
}

std::unique_ptr<CMModel::Curve> CMModel::render (float thresholdDb)
{
    auto c = std::make_unique<Curve>();
    if (thresholdDb >= 0.0f)
        return c; // inactive, unity make-up
    // curve is a work area that each render with a threshold below 0 dB clears and refills, so two
    // renders must not overlap. The points run 1:1 up to the threshold and flat from there: with
    // -20 dB, the lines between the points take -30 to -30 and -5 to -20, before any rounding of
    // the knee.
    curve.clear();
    curve.addPoint ({ floorDb, floorDb });
    curve.addPoint ({ thresholdDb, thresholdDb });
    curve.addPoint ({ 0.0f, thresholdDb });
    c->table = curve.createDbTable();
    // The curve ends at 0 dB. From full scale upwards this one factor takes over from the table:
    // limit() returns it with the sign of the sample, and shape() scales it by x over the
    // envelope.
    c->makeUp = controlCurveGain (thresholdDb);
    c->active = true;
    return c;
}

// Building the table happens here, ahead of publishing, so the processing side has nothing to
// compute when it picks the new curve up.
void CMModel::setGainDb (float dB)
{
    curves.collect();
    curves.publish (render (dB));
}

// Called once at the head of a processing call, before its chunk loop, so that the call runs on
// one curve from its first sample to its last.
const CMModel::Curve* CMModel::takePendingTable() noexcept { return curves.adopt(); }

float CMModel::limit (float x, float log10Level, const Curve& c) const noexcept
{
    // A sample of 0.5 has a logarithm of -0.301 and a level of about -6.02 dB; the table's factor
    // there multiplies it. A level at or below floorDb returns x unchanged. The table must exist,
    // which the callers ensure by leaving early on an inactive curve.
    const float a = std::abs (x);
    if (a >= 1.0f)
        return std::copysign (c.makeUp, x);
    // levelDb with the logarithm given.
    const float l = a > 0.0f ? std::max (-100.0f, 20.0f * log10Level) : -100.0f;
    return l > floorDb ? x * (float) AmpTableLookup::interpolateHeld (*c.table, l) : x;
}

void CMModel::limitChunk (int n, float* samples, const Curve& c) const noexcept
{
    // With AVX2 at most three samples are left for the scalar passes below; without it, all n of
    // them.
    const int done = KSAmpGainModelsDetail::limitVectors (n, samples, *c.table, c.makeUp);
    n -= done;
    samples += done;
    // Only levels below full scale need their logarithm: those are gathered,
    // found together, and taken back in order.
    double levels[logChunk] = {};
    // Both passes must apply the same test, or the logarithms would go to the wrong samples. For
    // 0.5, 0 and 0.25 the first pass stores two levels; the second gives the first to sample 0,
    // skips the silence and gives the second to sample 2. n may not exceed logChunk, the size of
    // the array.
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (samples[i]);
        if (a > 0.0f && a < 1.0f)
            levels[count++] = (double) a;
    }
    AmpLog10::block (levels, levels, count);
    int next = 0;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (samples[i]);
        const float log10Level = a > 0.0f && a < 1.0f ? (float) levels[next++] : 0.0f;
        samples[i] = limit (samples[i], log10Level, c);
    }
}

void CMModel::processStereo (int numSamples, AudioBlockPair& block)
{
    // An inactive curve has no table, and limitChunk() dereferences the table, so the return below
    // is needed as well as quick.
    const Curve& c = *takePendingTable();
    if (! c.active)
        return;
    for (int start = 0; start < numSamples; start += logChunk)
    {
        const int n = std::min (logChunk, numSamples - start);
        limitChunk (n, block.left + start, c);
        limitChunk (n, block.right + start, c);
    }
}

void CMModel::processMono (int numSamples, float* samples)
{
    const Curve& c = *takePendingTable();
    if (! c.active)
        return;
    for (int start = 0; start < numSamples; start += logChunk)
        limitChunk (std::min (logChunk, numSamples - start), samples + start, c);
}

//==============================================================================
CMModelARSmooth::CMModelARSmooth (float thresholdDb, float kneeFactor, float attackMs, float releaseMs, float lowHz)
    : CMModel (thresholdDb, kneeFactor), lowPassHz (lowHz)
{
    // 44100 Hz is a starting value; setSampleRate() hands the envelope and the low-pass the rate
    // in use.
    envelope.setSampleRate (44100.0);
    envelope.setAttackMs (attackMs);
    envelope.setReleaseMs (releaseMs);
    lowPass.initLowPass (44100.0f, lowPassHz, 1.0f, 2);
}

float CMModelARSmooth::shape (float x, double e, double log10Envelope, const Curve& c) const noexcept
{
    // Dividing by the envelope brings a steady peak to makeUp: with e = 2 and makeUp 0.5, a sample
    // of 2 becomes 0.5 and one of 1 becomes 0.25. This also runs for an inactive curve, whose
    // make-up of 1 then still scales envelopes above full scale back to 1.
    if (e >= 1.0)
        return (float) (x * c.makeUp / e);
    // The factor depends on the envelope and not on the sample, so neighbouring samples get nearly
    // the same gain and the waveform keeps its shape. At -60 dB and below the sample passes
    // unchanged.
    if (e > 0.001 && c.table != nullptr)
        return x * (float) AmpTableLookup::interpolateHeld (*c.table, std::max (20.0 * log10Envelope, -100.0));
    return x;
}

void CMModelARSmooth::shapeChunk (int n, float* samples, double& e, const Curve& c) const noexcept
{
    // The envelope is a recursion, sample by sample; its logarithms are not.
    // Only envelopes on the curve's slope need their logarithm.
    double envelopes[logChunk] = {}, logs[logChunk] = {};
    int count = 0;
    auto needsLog = [&c] (double v) { return v > 0.001 && v < 1.0 && c.table != nullptr; };
    for (int i = 0; i < n; ++i)
    {
        // e refers to the model's stored envelope, so it runs on across chunks. It reads the
        // samples before the second pass overwrites them; shaping in this loop's place would be
        // possible only one sample at a time.
        envelopes[i] = e = KSAmpGainModelsDetail::follow (e, std::abs ((double) samples[i]), envelope);
        if (needsLog (e))
            logs[count++] = e;
    }
    AmpLog10::block (logs, logs, count);
    int next = 0;
    for (int i = 0; i < n; ++i)
        samples[i] = shape (samples[i], envelopes[i], needsLog (envelopes[i]) ? logs[next++] : 0.0, c);
}

void CMModelARSmooth::processStereo (int numSamples, AudioBlockPair& block)
{
    // The work is split before the low-pass so that MultiBandDist can run the first part for
    // neighbouring bands in pairs and the closing filters of several bands together. The two parts
    // in this order have to remain equal to the whole.
    processStereoAhead (numSamples, block);
    lowPass.processStereo (numSamples, block);
}

void CMModelARSmooth::processStereoAhead (int numSamples, AudioBlockPair& block)
{
    using namespace KSAmpGainModelsDetail;
    // No early return for an inactive curve, unlike CMModel: the envelope has to keep following
    // the input, so that a curve switched on later starts from the true level.
    const Curve& c = *takePendingTable();
    double envLeft[logChunk], envRight[logChunk];
    for (int start = 0; start < numSamples; start += logChunk)
    {
        const int n = std::min (logChunk, numSamples - start);
        float* left = block.left + start;
        float* right = block.right + start;
        // Follows the whole chunk before shaping it. The shaping is in place, so the other order
        // would feed the envelope its own reduced output.
        followStereo (n, left, right, envLeft, envRight, env, envelope);
        shapeSides (n, left, right, envLeft, envRight, c);
    }
}

void CMModelARSmooth::shapeSides (int n, float* left, float* right, const double* envLeft, const double* envRight,
                                  const Curve& c) const noexcept
{
    using namespace KSAmpGainModelsDetail;
    for (int side = 0; side < 2; ++side)
    {
        float* x = side == 0 ? left : right;
        const double* e = side == 0 ? envLeft : envRight;
        // The vector part takes whole groups of four; for the rest the loop below finds one
        // logarithm at a time. shape() ignores the logarithm outside the curve's range, so 0
        // stands in there.
        const int done = shapeVectors (n, x, e, c.table.get(), c.makeUp);
        for (int i = done; i < n; ++i)
        {
            const bool onCurve = e[i] > 0.001 && e[i] < 1.0 && c.table != nullptr;
            x[i] = shape (x[i], e[i], onCurve ? AmpLog10::one (e[i]) : 0.0, c);
        }
    }
}

void CMModelARSmooth::processStereoAheadPair (int numSamples, CMModelARSmooth& a, AudioBlockPair& blockA,
                                              CMModelARSmooth& b, AudioBlockPair& blockB)
{
    using namespace KSAmpGainModelsDetail;
    // The two models may differ in curve, timing and make-up. They must be two separate objects
    // with separate blocks, since their steps are interleaved.
    const Curve& ca = *a.takePendingTable();
    const Curve& cb = *b.takePendingTable();
    double envA[2][logChunk], envB[2][logChunk];
    for (int start = 0; start < numSamples; start += logChunk)
    {
        const int n = std::min (logChunk, numSamples - start);
        const auto pa = blockA.advancedBy (start), pb = blockB.advancedBy (start);
        followTwoStereo (n, { pa.left, pa.right, envA[0], envA[1], &a.env, &a.envelope },
                         { pb.left, pb.right, envB[0], envB[1], &b.env, &b.envelope });
        a.shapeSides (n, pa.left, pa.right, envA[0], envA[1], ca);
        b.shapeSides (n, pb.left, pb.right, envB[0], envB[1], cb);
    }
}

void CMModelARSmooth::processMono (int numSamples, float* samples)
{
    const Curve& c = *takePendingTable();
    // Mono uses the left envelope, env[0]; the right one stays as it was.
    for (int start = 0; start < numSamples; start += logChunk)
        shapeChunk (std::min (logChunk, numSamples - start), samples + start, env[0], c);
    lowPass.processMono (numSamples, samples);
}

void CMModelARSmooth::setSampleRate (float rate)
{
    KSAmpCompressorBasic::setSampleRate (rate);
    lowPass.setSampleRate (rate);
    envelope.setSampleRate (rate);
}

bool CMModelARSmooth::isGliding() const { return CMModel::isGliding() || lowPass.isGliding(); }

void CMModelARSmooth::reset()
{
    AmpProcessor::reset();
    lowPass.reset();
    // From an envelope of 0 the next sound is met by the attack: with a coefficient of 0.1 and a
    // steady 1.0 it reads 0.1, then 0.19, so the first moments pass with less reduction.
    env = {};
}

//==============================================================================
CMHKModel::CMHKModel (float thresholdDb, bool meanOverStep) : KSAmpCompressorBasic (thresholdDb), smooth (meanOverStep)
{
    gain.reset (rampStepsFor (44100.0f));
}

// Returns the average of the clipped signal along a straight line from the previous sample to this
// one, which rounds off the corners that a plain clip makes. With c = 0.5, a step from 0 to 1
// gives (0.375 - 0) / 1 = 0.375, where clipping alone would give 0.5. Both integrals use the
// present c, so a moving level never mixes two curves.
float CMHKModel::meanOver (double x, double previous, double c) noexcept
{
    // The clipper's integral from 0: x^2 / 2 inside the level, c |x| - c^2 / 2 beyond.
    auto integral = [c] (double v) {
        const double a = std::abs (v);
        return a <= c ? 0.5 * v * v : c * a - 0.5 * c * c;
    };
    // For nearly equal samples the difference of the integrals would be lost in rounding, or be 0
    // / 0, so the clipped midpoint takes its place. c must not be negative, as std::clamp needs
    // its lower bound to be no greater than its upper one.
    const double dx = x - previous;
    if (std::abs (dx) > 1.0e-6)
        return (float) ((integral (x) - integral (previous)) / dx);
    return (float) std::clamp (0.5 * (x + previous), -c, c);
}

void CMHKModel::processStereo (int numSamples, AudioBlockPair& block)
{
    startIfFirst();
    if (smooth)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // One step of the ramp per frame, shared by both channels; a call for each channel
            // would run the ramp at twice its speed and clip the sides at different levels.
            const double c = (double) gain.getNextValue();
            const double l = (double) block.left[i], r = (double) block.right[i];
            block.left[i] = meanOver (l, previousInput[0], c);
            block.right[i] = meanOver (r, previousInput[1], c);
            // Keeps the input and not the result, because the average runs between input samples.
            // Below the clip level the output is (x + previous) / 2, so this mode delays by half a
            // sample and softens the highest frequencies a little.
            previousInput = { l, r };
        }
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const float c = gain.getNextValue();
        block.left[i] = std::clamp (block.left[i], -c, c);
        block.right[i] = std::clamp (block.right[i], -c, c);
    }
}

void CMHKModel::processMono (int numSamples, float* samples)
{
    startIfFirst();
    if (smooth)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double c = (double) gain.getNextValue();
            const double x = (double) samples[i];
            samples[i] = meanOver (x, previousInput[0], c);
            previousInput[0] = x;
        }
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const float c = gain.getNextValue();
        samples[i] = std::clamp (samples[i], -c, c);
    }
}

void CMHKModel::reset()
{
    KSAmpCompressorBasic::reset();
    // Without this the first sample after a reset would be averaged with the last one before it.
    previousInput = {};
}

void CMHKModel::setSampleRate (float rate)
{
    KSAmpCompressorBasic::setSampleRate (rate);
    gain.reset (rampStepsFor (rate));
}

//==============================================================================
CMHKModelARSmooth::CMHKModelARSmooth (float thresholdDb, float attackMs, float releaseMs, bool filter, float lowHz)
    : CMHKModel (0.0f), filterOn (filter), lowPassHz (lowHz)
{
    // The base class is built with 0 dB and the real threshold follows as the ramp's target. The
    // processing methods call startIfFirst() before they read the ramp.
    gain.setTargetValue (controlCurveGain (thresholdDb));
    envelope.setSampleRate (44100.0);
    envelope.setAttackMs (attackMs);
    envelope.setReleaseMs (releaseMs);
    // Without the filter lowPass is never initialised, so each use of it in this class has to stay
    // behind filterOn.
    if (filterOn)
        lowPass.initLowPass (44100.0f, lowPassHz, 1.0f, 2);
}

void CMHKModelARSmooth::processStereo (int numSamples, AudioBlockPair& block)
{
    processStereoAhead (numSamples, block);
    if (filterOn)
        lowPass.processStereo (numSamples, block);
}

void CMHKModelARSmooth::processStereoAheadPair (int numSamples, CMHKModelARSmooth& a, AudioBlockPair& blockA,
                                                CMHKModelARSmooth& b, AudioBlockPair& blockB)
{
    // processStereoAhead for two models in one loop: each sample's two
    // recursions overlap.
    a.startIfFirst();
    b.startIfFirst();
    using namespace KSAmpGainModelsDetail;
    struct Side
    {
        D2 keep, take, fall, level;
        bool ramping;
        double steady;
    };
    // Collects what the loop needs into locals. Whether the gain is ramping is asked once for the
    // whole call, and a resting gain is then read from steady instead of stepping the ramp for
    // each sample.
    auto sideOf = [] (CMHKModelARSmooth& m) {
        const double at = m.envelope.attack.getCoefficient(), re = m.envelope.release.getCoefficient();
        return Side { splat<D2> (1.0 - at), splat<D2> (at), splat<D2> (1.0 - re), D2 { m.env[0], m.env[1] },
                      m.gain.isSmoothing(), (double) m.gain.getTargetValue() };
    };
    Side sa = sideOf (a), sb = sideOf (b);
    for (int i = 0; i < numSamples; ++i)
    {
        const D2 c0 = splat<D2> (sa.ramping ? (double) a.gain.getNextValue() : sa.steady);
        const D2 c1 = splat<D2> (sb.ramping ? (double) b.gain.getNextValue() : sb.steady);
        const D2 x0 = { (double) blockA.left[i], (double) blockA.right[i] };
        const D2 x1 = { (double) blockB.left[i], (double) blockB.right[i] };
        const D2 v0 = abs (x0), v1 = abs (x1);
        sa.level = select<D2> (greater (v0, sa.level), sa.keep * sa.level + sa.take * v0, sa.fall * sa.level);
        sb.level = select<D2> (greater (v1, sb.level), sb.keep * sb.level + sb.take * v1, sb.fall * sb.level);
        // Both results are computed and one is kept. Where the level is 0 the division gives no
        // usable number, but 0 is not greater than a clip level of 0 or more, so that lane takes
        // the untouched input.
        const D2 y0 = select<D2> (greater (sa.level, c0), x0 * c0 / sa.level, x0);
        const D2 y1 = select<D2> (greater (sb.level, c1), x1 * c1 / sb.level, x1);
        blockA.left[i] = (float) y0[0];
        blockA.right[i] = (float) y0[1];
        blockB.left[i] = (float) y1[0];
        blockB.right[i] = (float) y1[1];
    }
    // The envelopes live in locals during the loop; unless they are stored here the next block
    // would start from old levels.
    a.env = { sa.level[0], sa.level[1] };
    b.env = { sb.level[0], sb.level[1] };
}

void CMHKModelARSmooth::processStereoAhead (int numSamples, AudioBlockPair& block)
{
    startIfFirst();
    // follow() and the scaling on both sides at once, both branches of each
    // and then the one taken.
    using namespace KSAmpGainModelsDetail;
    const double a = envelope.attack.getCoefficient(), r = envelope.release.getCoefficient();
    const D2 keep = splat<D2> (1.0 - a), take = splat<D2> (a), fall = splat<D2> (1.0 - r);
    D2 level = { env[0], env[1] };
    const bool ramping = gain.isSmoothing();
    const double steady = (double) gain.getTargetValue();
    for (int i = 0; i < numSamples; ++i)
    {
        const D2 c = splat<D2> (ramping ? (double) gain.getNextValue() : steady);
        const D2 x = { (double) block.left[i], (double) block.right[i] };
        const D2 v = abs (x);
        level = select<D2> (greater (v, level), keep * level + take * v, fall * level);
        // Above the clip level the sample is scaled by c / level: with c = 0.5 and a level of 0.8,
        // a sample of -0.8 becomes -0.5. While the attack is still catching up the level is below
        // the peak, so a sudden 1.0 met by a level of 0.55 comes out near 0.91, above c.
        const D2 y = select<D2> (greater (level, c), x * c / level, x);
        block.left[i] = (float) y[0];
        block.right[i] = (float) y[1];
    }
    env[0] = level[0];
    env[1] = level[1];
}

void CMHKModelARSmooth::processMono (int numSamples, float* samples)
{
    startIfFirst();
    using KSAmpGainModelsDetail::follow;
    for (int i = 0; i < numSamples; ++i)
    {
        const double c = gain.getNextValue();
        env[0] = follow (env[0], std::abs ((double) samples[i]), envelope);
        // The same rule as in processStereoAhead(), one sample at a time and with the left
        // envelope alone.
        if (env[0] > c)
            samples[i] = (float) (samples[i] * c / env[0]);
    }
    if (filterOn)
        lowPass.processMono (numSamples, samples);
}

void CMHKModelARSmooth::setSampleRate (float rate)
{
    CMHKModel::setSampleRate (rate);
    if (filterOn)
        lowPass.setSampleRate (rate);
    envelope.setSampleRate (rate);
}

bool CMHKModelARSmooth::isGliding() const { return CMHKModel::isGliding() || (filterOn && lowPass.isGliding()); }

void CMHKModelARSmooth::reset()
{
    AmpProcessor::reset();
    if (filterOn)
        lowPass.reset();
    env = {};
}

//==============================================================================
namespace KSAmpGainModelsDetail
{
    // Drives up to 182 times a full-scale input stay inside the range.
    const SmoothedCurve& zentorCurve()
    {
        // Built once, at the first call, and then shared by the models; what differs between
        // channels is held in the Memory that process() is given.
        static const SmoothedCurve c (ZentorModel::shape, -256.0, 256.0, 32768);
        return c;
    }

    // The curve's ceiling holds for the mean too, however far it reaches.
    float held (float y) noexcept { return juce::jlimit (-0.9999f, 0.9999f, y); }
}

ZentorModel::ZentorModel (float d) : KSAmpCompressorBasic (0.0f), baseDrive (d), drive (d), driveGain (driveGainFor (d))
{
    // Called for its side effect: the table is built while the model is constructed and not during
    // the first audio block.
    KSAmpGainModelsDetail::zentorCurve();
    driveRamp.reset ((int) std::floor (44100.0 * (double) rampSeconds));
    driveRamp.setCurrentAndTargetValue (driveGain);
}

// Equal steps of d are equal steps in decibels, about 4.5 dB for each 0.1. d = 0 gives 0.989, d =
// 0.5 about 13.4 and d = 1 about 182, which is the figure the range of zentorCurve() rests on.
float ZentorModel::driveGainFor (float d) noexcept { return std::pow (1.035395f, 150.0f * d) * 0.988592f; }

float ZentorModel::setDrive (float d)
{
    drive = d;
    driveGain = driveGainFor (d);
    // A gain that overflowed to infinity or came down to 0 is kept from the ramp, which goes on to
    // its earlier target. drive, driveGain and the returned value still carry the new figures, so
    // the caller can tell.
    if (std::isfinite (driveGain) && driveGain > 0.0f)
        driveRamp.setTargetValue (driveGain);
    return driveGain;
}

void ZentorModel::setSampleRate (float rate)
{
    KSAmpCompressorBasic::setSampleRate (rate);
    driveRamp.reset ((int) std::floor ((double) rate * (double) rampSeconds));
}

float ZentorModel::shape (float x) noexcept
{
    // Small inputs pass almost unchanged (0.1 gives 0.0999), and 1 gives about 0.757. The two
    // exponents multiply to 1.0044, slightly over 1, so the curve peaks near 0.989 at an input of
    // about 8.7 and then sinks very slowly, to about 0.976 at 256.
    const float y = x / std::pow (std::pow (std::abs (x), 2.505f) + 1.0f, 0.40096232f);
    return std::abs (y) > 0.9999f ? std::copysign (0.9999f, y) : y;
}

void ZentorModel::startDriveIfFirst() noexcept
{
    // Tested before startIfFirst() is called, since the drive has to jump in that same first call.
    // A drive set between construction and the first block is thus in force from the first sample,
    // without an audible glide.
    if (heard)
        return;
    startIfFirst();
    driveRamp.setCurrentAndTargetValue (driveRamp.getTargetValue());
}

void ZentorModel::processStereo (int numSamples, AudioBlockPair& block)
{
    startDriveIfFirst();
    // A resting drive is one factor for the whole block; otherwise the ramp moves one step per
    // frame, the same for both channels.
    if (! driveRamp.isSmoothing())
    {
        const float g = driveRamp.getTargetValue();
        for (int i = 0; i < numSamples; ++i)
        {
            block.left[i] *= g;
            block.right[i] *= g;
        }
    }
    else
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = driveRamp.getNextValue();
            block.left[i] *= g;
            block.right[i] *= g;
        }
    // The drive has to come before the curve, because the curve is not linear and the drive
    // decides how far into it the signal reaches. Each channel has its own memory, so their
    // histories do not mix.
    shapeDriven (numSamples, block.left, memoryLeft);
    shapeDriven (numSamples, block.right, memoryRight);
}

void ZentorModel::processMono (int numSamples, float* samples)
{
    startDriveIfFirst();
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= driveRamp.getNextValue();
    shapeDriven (numSamples, samples, memoryLeft);
}

void ZentorModel::shapeDriven (int numSamples, float* samples, SmoothedCurve::Memory& memory) noexcept
{
    // Works in place, and the bound is applied after the curve's own smoothing, whose result is
    // what can go past it.
    KSAmpGainModelsDetail::zentorCurve().process (samples, samples, numSamples, memory);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = KSAmpGainModelsDetail::held (samples[i]);
}

//==============================================================================
void ANModel::processStereo (int numSamples, AudioBlockPair& block)
{
    processMono (numSamples, block.left);
    processMono (numSamples, block.right);
}

void ANModel::processMono (int numSamples, float* samples)
{
    // A soft clip that nears 1 without a corner: 1 gives 0.5 and 3 gives 0.75. No state is kept,
    // which is why stereo can simply run this twice.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = samples[i] / (std::abs (samples[i]) + 1.0f);
}

//==============================================================================
void MultiBandDist::addBand (KSAmpCompressorBasic* model, float lowHz, float highHz)
{
    // The first band works directly in the caller's buffer, so scratch is added from the second
    // band on and band j uses scratch j - 1.
    if (! models.empty())
    {
        scratchLeft.emplace_back ((size_t) maxBlock, 0.0f);
        scratchRight.emplace_back ((size_t) maxBlock, 0.0f);
    }
    models.push_back (model);
    // The filters are held by pointer because addChild() is given their addresses, which must stay
    // valid when the vector grows. The models are plain pointers that this class does not delete
    // here, so they have to outlive it.
    filters.push_back (std::make_unique<KSAmpFilter>());
    filters.back()->initBandPass (44100.0f, lowHz, highHz);
    addChild (filters.back().get());
    addChild (model);
}

void MultiBandDist::processStereo (int numSamples, AudioBlockPair& block)
{
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        // The scratch buffers hold maxBlock samples, so longer blocks are cut into pieces of that
        // size; state in the filters, models and gains carries over from one piece to the next.
        auto chunk = block.advancedBy (start);
        processStereoChunk (std::min (maxBlock, numSamples - start), chunk);
    }
}

void MultiBandDist::processMono (int numSamples, float* samples)
{
    for (int start = 0; start < numSamples; start += maxBlock)
        processMonoChunk (std::min (maxBlock, numSamples - start), samples + start);
}

void MultiBandDist::processStereoChunk (int n, AudioBlockPair& block)
{
    const int numBands = (int) models.size();
    if (numBands == 0)
        return;
    // The copies must be taken before any filter runs, because band 0 then overwrites the input in
    // the caller's buffer.
    for (int j = 1; j < numBands; ++j)
    {
        std::copy (block.left, block.left + n, scratchLeft[(size_t) j - 1].data());
        std::copy (block.right, block.right + n, scratchRight[(size_t) j - 1].data());
    }
    auto bandOf = [&] (int j) {
        return j == 0 ? block : AudioBlockPair { scratchLeft[(size_t) j - 1].data(), scratchRight[(size_t) j - 1].data() };
    };
    // The band filters first, side by side; each band's filter and model are
    // independent of the other bands.
    constexpr int most = 8;
    KSAmpFilter* group[most]{};
    AudioBlockPair blocks[most]{};
    // A single band gets no band filter and its model hears the full range. Otherwise the filters
    // run in groups of up to eight: ten bands make one group of eight and one of two.
    if (numBands >= 2)
        for (int j = 0; j < numBands; j += most)
        {
            const int count = std::min (most, numBands - j);
            for (int k = 0; k < count; ++k)
            {
                group[k] = filters[(size_t) (j + k)].get();
                blocks[k] = bandOf (j + k);
            }
            KSAmpFilter::processSideBySide (n, group, blocks, count);
        }
    // The models up to the filters they end with, two of a kind side by
    // side, then those filters side by side.
    for (int j = 0; j < numBands; ++j)
    {
        // The input gain sits between band filter and model, so it sets how hard that band drives
        // its model without changing the split.
        auto band = bandOf (j);
        models[(size_t) j]->getInputGain().processStereo (n, band);
    }
    // j advances inside the loop, by two after a pair and by one otherwise. Kinds are compared
    // between neighbours only: for AR, HK, HK the first runs alone and the other two as a pair,
    // while AR, HK, AR gives no pair.
    for (int j = 0; j < numBands;)
    {
        auto band = bandOf (j);
        if (j + 1 < numBands)
        {
            auto next = bandOf (j + 1);
            auto* first = models[(size_t) j];
            auto* second = models[(size_t) j + 1];
            auto* arA = dynamic_cast<CMModelARSmooth*> (first);
            auto* arB = dynamic_cast<CMModelARSmooth*> (second);
            if (arA != nullptr && arB != nullptr)
            {
                CMModelARSmooth::processStereoAheadPair (n, *arA, band, *arB, next);
                j += 2;
                continue;
            }
            auto* hkA = dynamic_cast<CMHKModelARSmooth*> (first);
            auto* hkB = dynamic_cast<CMHKModelARSmooth*> (second);
            if (hkA != nullptr && hkB != nullptr)
            {
                CMHKModelARSmooth::processStereoAheadPair (n, *hkA, band, *hkB, next);
                j += 2;
                continue;
            }
        }
        models[(size_t) j]->processStereoAhead (n, band);
        ++j;
    }
    // group and blocks are used again from the start; entries left over from the band filters are
    // harmless because the count says how many are valid.
    int trailing = 0;
    for (int j = 0; j < numBands; ++j)
    {
        auto band = bandOf (j);
        auto& model = *models[(size_t) j];
        // processStereoAhead() stops short of this filter, so it has to run here exactly once per
        // band; a model without one is already finished.
        if (auto* f = model.getTrailingFilter())
        {
            group[trailing] = f;
            blocks[trailing++] = band;
            if (trailing == most)
            {
                KSAmpFilter::processSideBySide (n, group, blocks, trailing);
                trailing = 0;
            }
        }
    }
    // Runs what is left after the last full group. The count may be 0, when no model has such a
    // filter or their number is a multiple of eight.
    KSAmpFilter::processSideBySide (n, group, blocks, trailing);
    // The block holds band 0 by itself at this point. Once the other bands are added, this gain
    // would scale them as well.
    models[0]->getOutputGain().processStereo (n, block);
    for (int j = 1; j < numBands; ++j)
    {
        AudioBlockPair band { scratchLeft[(size_t) j - 1].data(), scratchRight[(size_t) j - 1].data() };
        auto& out = models[(size_t) j]->getOutputGain();
        // A moving gain is applied sample by sample and the band is then added with factor 1. A
        // resting gain becomes the factor of the addition, which saves a pass over the band.
        float g = 1.0f;
        if (out.isSmoothing())
            out.processStereo (n, band);
        else
            g = out.getTargetGain();
        KSAmpGainModelsDetail::addScaled (block.left, band.left, g, n);
        KSAmpGainModelsDetail::addScaled (block.right, band.right, g, n);
    }
}

void MultiBandDist::processMonoChunk (int n, float* samples)
{
    const int numBands = (int) models.size();
    if (numBands == 0)
        return;
    // Mono needs the left scratch buffers alone.
    for (int j = 1; j < numBands; ++j)
        std::copy (samples, samples + n, scratchLeft[(size_t) j - 1].data());
    for (int j = 0; j < numBands; ++j)
    {
        float* band = j == 0 ? samples : scratchLeft[(size_t) j - 1].data();
        auto& model = *models[(size_t) j];
        if (numBands >= 2)
            filters[(size_t) j]->processMono (n, band);
        model.getInputGain().processMono (n, band);
        // Here the models run whole, with their closing filter included, one band after another;
        // the order of filter, input gain and model is the same as in stereo.
        model.processMono (n, band);
    }
    models[0]->getOutputGain().processMono (n, samples);
    for (int j = 1; j < numBands; ++j)
    {
        float* band = scratchLeft[(size_t) j - 1].data();
        // Same choice as in the stereo sum: a ramp is written into the band, a steady gain goes
        // into the addition.
        auto& out = models[(size_t) j]->getOutputGain();
        float g = 1.0f;
        if (out.isSmoothing())
            out.processMono (n, band);
        else
            g = out.getTargetGain();
        KSAmpGainModelsDetail::addScaled (samples, band, g, n);
    }
}
