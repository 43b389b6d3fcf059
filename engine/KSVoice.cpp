/*
 * Plays sample zones as voices: start prepares position, pitch and envelope, renderRun adds a
 * stretch of samples to the mix, and retire ends the note and hands its zone back. renderRun
 * prefers renderPlainFrames, which mixes a stretch straight from memory, and falls back to
 * renderSample near edges, at loop wraps or with vibrato; the two paths must agree frame by frame.
 * Positions count from params.startBlockFrame. The zone pointer changes under lockB, and released
 * zones are recorded under lockA until their uses are given back. KSMemoryVoice supplies the reads
 * for zones held in memory.
 */
#include "engine/KSVoice.h"

#include "base/CentTable.h"
#include "engine/KSInstrument.h"
#include "engine/KSInterpolation.h"
#include "engine/KSSampleZone.h"
#include "engine/KSSimd.h"
#include "engine/KSVibrato.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

float ksSemitonesToRatio (float semitones) noexcept
{
    if (std::abs (semitones) <= 24.0f)
        return CentTable::ratioForCents ((int) std::lround (semitones * 100.0f));
    return std::pow (2.0f, semitones / 12.0f);
}

int ksMasterTuneCents (int a4) noexcept
{
    // An A4 outside 430..450 Hz means no retuning. 442 Hz gives 1200 x log2 (442 / 440) = 7.85,
    // rounded to 8 cents.
    if (a4 < 430 || a4 > 450)
        return 0;
    return (int) std::lround (1200.0 * std::log2 ((double) a4 / 440.0));
}

namespace
{
    // Frames of the zone's head that exist in memory.
    int64_t memoryFrames (const KSSampleZone& z) noexcept
    {
        // A head still to be captured by the disk thread is not ours to read.
        if (z.lazyState.load (std::memory_order_acquire) == 1)
            return 0;
        // The head is interleaved, hence the division by the channel count. Taking the smaller
        // count keeps reads inside the vector when it holds just the beginning of the zone.
        const auto ch = (size_t) std::max (1, z.getChannels());
        return std::min<int64_t> (z.getFrameCount(), (int64_t) (z.head.size() / ch));
    }
}

//==============================================================================
KSVoice::KSVoice (KSInstrument& e, Listener* l)
    : engine (e), listener (l), vibrato (std::make_unique<KSVibratoModulator> (e.getSampleRate()))
{
}

KSVoice::~KSVoice()
{
    // Freed off the audio thread once the disk thread can no longer reach the
    // voice: whatever it still holds goes back now.
    KSVoice::giveBackReleasedZones();
    // The playing note and the queued one hold separate uses; their flags record whether start and
    // queueStart really took one.
    if (isPlaying() && zone != nullptr && zoneCounted)
        zone->giveBackVoiceUse();
    if (queuedZone != nullptr && queuedCounted)
        queuedZone->giveBackVoiceUse();
}

int32_t KSVoice::getGroup() const noexcept
{
    // retire clears the zone before it calls the listener, so a listener asking for the group then
    // gets -1.
    return zone != nullptr ? (int32_t) zone->groupId : -1;
}

bool KSVoice::start (KSSampleZone* z, const KSVoiceStartParams& p, const KSVoiceEnvelope& envelopeTemplate, int newSide)
{
    // A playing voice refuses a new note; taking it over goes through queueStart and retire.
    if (isPlaying() || z == nullptr)
        return false;

    zoneCounted = z->countsVoiceUses();
    if (zoneCounted)
        z->takeVoiceUse();
    {
        // The use is taken before the pointer is set, so the zone is held by the time another
        // thread can find it here. releaseZone stores the generation number with its record.
        const juce::SpinLock::ScopedLockType sl (lockB);
        zone = z;
        generation.fetch_add (1, std::memory_order_relaxed);
    }

    const float rate = engine.getSampleRate();
    params = p;
    position = params.startPosition;
    // A 48000 Hz recording in a 44100 Hz engine advances about 1.088 frames per output sample at
    // its written pitch.
    rateRatio = (double) z->reader.sampleRate / (double) rate;
    pitchRatio = ksSemitonesToRatio ((float) z->tune.load (std::memory_order_relaxed) / 100.0f);
    increment = 1.0;

    // The template's running state is overwritten below, so the note starts silent and attacking
    // whatever state the template was in.
    envelope = envelopeTemplate;
    envelope.flag = 0;
    envelope.level = 0.0f;
    envelope.attacking = true;
    envelope.releasing = false;
    envelope.curvePosition = 1.0;
    envelope.releaseStartLevel = 0.0f;
    envelope.holdCounter = 0;
    envelope.setSampleRate (rate);

    const float velocity = juce::jlimit (0.0f, 127.0f, params.velocity);
    velocityGain = engine.velocityGain ((int) velocity);

    const int64_t frames = z->getFrameCount();
    headFrames = memoryFrames (*z);
    // Counted like position: with 100000 frames and a start block of 2000, the end lies at 98000.
    endFrame = (double) (frames - (int64_t) params.startBlockFrame);
    if (params.auxBuffer != 0)
        streamStart = (double) (z->aux.size() / (size_t) std::max (1, z->getChannels()));
    else if (z->streaming)
    {
        streamStart = (double) (z->streamStartFrame - (int64_t) params.startBlockFrame);
        streamFrom = z->streamPos;
    }
    else
        streamStart = endFrame; // all of it is in memory

    if (const int cents = ksMasterTuneCents (engine.masterTune); cents != 0)
        pitchRatio *= ksSemitonesToRatio ((float) cents / 100.0f);

    // Multiplying ratios adds intervals: 50 cents of zone tune and a transpose of 12 give 2 ^
    // (1250 / 1200), about 2.059.
    if (std::abs (params.transpose) <= 24)
        pitchRatio *= CentTable::ratioForCents (100 * params.transpose);
    else
        pitchRatio *= std::pow (2.0f, (float) params.transpose / 12.0f);

    heldBend = 1.0f;
    vibrato->setSampleRate (rate);
    // Replaces the provisional 1.0. It reads both ratios, the envelope's releasing flag and the
    // vibrato, so it has to follow their setup.
    updateIncrement();
    side = newSide;
    fading = false;
    // Set after zone, position and envelope are in place, with release order, so a thread that
    // reads it with acquire order finds those fields ready.
    playing.store (true, std::memory_order_release);
    startTime = stealStamp = engine.sampleClock();
    return true;
}

void KSVoice::advance()
{
    position += increment;
}

void KSVoice::readFrame (double pos, float& left, float& right)
{
    // Using floor keeps the fraction at 0 or above for negative positions too. 12.25 becomes frame
    // 12 and fraction 0.25; a fraction below the double epsilon reads the whole frame without
    // interpolation.
    const double whole = std::floor (pos);
    const double fraction = pos - whole;
    if (std::abs (fraction) < 2.220446049250313e-16)
        readFrameAt ((int64_t) whole, left, right);
    else
        readFrameBetween ((int64_t) whole, (float) fraction, left, right);
}

double KSVoice::currentIncrement() const noexcept
{
    // A releasing note keeps the bend it had at release, so moving the wheel afterwards does not
    // bend its tail.
    float bend = 1.0f;
    if (params.pitchWheel != 0)
        bend = envelope.releasing ? heldBend : engine.pitchBendRatio.load (std::memory_order_relaxed);
    // Frames to advance per output sample. One semitone up (1.0595) from a 48000 Hz zone at 44100
    // Hz (1.0884) gives about 1.153.
    return (double) pitchRatio * rateRatio
           * (double) (engine.pitchFactorA * engine.pitchFactorB * bend * vibrato->pitchRatio);
}

void KSVoice::updateIncrement() noexcept
{
    increment = currentIncrement();
}

bool KSVoice::renderSample (float& left, float& right)
{
    left = right = 0.0f;
    if (! isPlaying() || zone == nullptr)
        return false;

    // A negative position is lead-in time: silence passes and the position moves on, while the
    // gain hook and the envelope wait until it reaches 0.
    if (position < 0.0)
    {
        advance();
        updateIncrement();
    }
    else if (! framesReady())
    {
        // Nothing to play yet: silence, and the note waits where it is. The
        // envelope keeps time, so a note released meanwhile still ends.
        if (envelope.next() <= 0.0f)
            retire();
        return false;
    }
    else
    {
        readFrame (position, left, right);
        // The hook runs before the envelope, so it is also asked for the frame on which the
        // envelope ends; renderPlainFrames keeps to this order.
        engine.getConfigurator().applyVoiceGain (left, right, *zone, *this);

        const float e = envelope.next();
        if (e <= 0.0f)
        {
            left = right = 0.0f;
            retire();
            return false;
        }

        const float g = e * velocityGain * zone->gain.load (std::memory_order_relaxed);
        left *= g;
        right *= g;
        // Step first, then recompute: a frame moves on by the increment worked out after the frame
        // before it. renderPlainFrames reproduces this with firstIncrement and nextIncrement.
        advance();
        updateIncrement();

        if (position >= endFrame && zone->loopMode == 0)
        {
            // If a queued note took over, the sample just read still sounds as the old note's last
            // one. Otherwise the voice falls silent on this frame.
            if (retire())
                return true;
            left = right = 0.0f;
            return false;
        }
    }

    if (vibrato->armed)
    {
        // The gain acts on this sample; the new pitch ratio enters with the next updateIncrement.
        vibrato->step();
        left *= vibrato->gain;
        right *= vibrato->gain;
    }
    return true;
}

namespace
{
    // The tight loop of a run: interpolated reads from one span, the
    // envelope levels and hook gains computed before, the voice's gains, the
    // sum. Operation for operation what renderSample does to such a frame.
    // The envelope's decay step when it runs inside the loop (its chain of
    // dependent operations then overlaps the reads instead of running alone).
    struct OnePole
    {
        // A copy of the envelope's level, sustain level and decay coefficient. Only level changes
        // during a run, and the caller writes it back.
        float level, aim, coefficient;
    };

#if KS_ENGINE_SSE2
    // Four frames at a time: the position and envelope chains step one frame
    // after another exactly as below (they are the only dependent work), the
    // reads, the interpolation and the gains take four frames per operation.
    // Every lane does the scalar loop's operations in the scalar loop's
    // order. Returns the frames done (a multiple of four); the positions
    // must stay below 2^31 frames.
    template <bool stereo, bool twoOutputs, bool withGains, bool inlineEnvelope>
    int mixFourAtATime (const float* data, int64_t spanFirst, double& pos, double& step, double increment,
                        const float* levels, const OnePole& onePole, float& envelopeLevel, const float* gains,
                        float velocityGain, float zoneGain, float* out0, float* out1, int count) noexcept
    {
        constexpr int ch = stereo ? 2 : 1;
        const __m128d exact = _mm_set1_pd (2.220446049250313e-16);
        const __m128 half = _mm_set1_ps (0.5f);
        // The same interpolation as KSInterpolation::optimal4p3o2x in the scalar loop. If one
        // changes, the other must follow, or the sound would depend on how a run divides into
        // fours.
        const __m128 k0 = _mm_set1_ps (0.45868972f), k1 = _mm_set1_ps (0.04131402f);
        const __m128 k2 = _mm_set1_ps (0.48068026f), k3 = _mm_set1_ps (0.17577925f);
        const __m128 k4 = _mm_set1_ps (-0.246185f), k5 = _mm_set1_ps (0.24614027f);
        const __m128 k6 = _mm_set1_ps (-0.36030924f), k7 = _mm_set1_ps (0.10174986f);
        const __m128 voiceGain = _mm_set1_ps (velocityGain), zoneGains = _mm_set1_ps (zoneGain);

        const auto interpolate = [&] (__m128 ym1, __m128 y0, __m128 y1, __m128 y2, __m128 x) noexcept
        {
            // The fraction is centred on the midpoint of y0 and y1, which splits the cubic into
            // sums and differences of mirrored neighbours. Four neighbours of 1 at x = 0.5 give 2
            // x (0.45868972 + 0.04131402), about 1.0000075.
            const __m128 z = _mm_sub_ps (x, half);
            const __m128 even1 = _mm_add_ps (y1, y0), odd1 = _mm_sub_ps (y1, y0);
            const __m128 even2 = _mm_add_ps (y2, ym1), odd2 = _mm_sub_ps (y2, ym1);
            const __m128 c0 = _mm_add_ps (_mm_mul_ps (even1, k0), _mm_mul_ps (even2, k1));
            const __m128 c1 = _mm_add_ps (_mm_mul_ps (odd1, k2), _mm_mul_ps (odd2, k3));
            const __m128 c2 = _mm_add_ps (_mm_mul_ps (even1, k4), _mm_mul_ps (even2, k5));
            const __m128 c3 = _mm_add_ps (_mm_mul_ps (odd1, k6), _mm_mul_ps (odd2, k7));
            return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, z), c2), z), c1), z), c0);
        };
        // Lanes whose position is a whole frame read that frame as it is.
        const auto pick = [] (__m128 whole, __m128 y0, __m128 interpolated) noexcept
        { return _mm_or_ps (_mm_and_ps (whole, y0), _mm_andnot_ps (whole, interpolated)); };

        int j = 0;
        for (; j + 4 <= count; j += 4)
        {
            alignas (16) double positions[4];
            alignas (16) float envelopeLevels[4];
            for (int q = 0; q < 4; ++q)
            {
                // Positions grow by repeated addition, not as pos + q x increment, so they round
                // exactly as in the scalar loop. The first step may differ from the rest.
                positions[q] = pos;
                pos += step;
                step = increment;
                if (inlineEnvelope)
                {
                    envelopeLevel += (onePole.aim - envelopeLevel) * onePole.coefficient;
                    envelopeLevels[q] = envelopeLevel;
                }
            }

            const __m128d p01 = _mm_load_pd (positions), p23 = _mm_load_pd (positions + 2);
            const __m128i i01 = _mm_cvttpd_epi32 (p01), i23 = _mm_cvttpd_epi32 (p23);
            const __m128d f01 = _mm_sub_pd (p01, _mm_cvtepi32_pd (i01)), f23 = _mm_sub_pd (p23, _mm_cvtepi32_pd (i23));
            const __m128 x = _mm_movelh_ps (_mm_cvtpd_ps (f01), _mm_cvtpd_ps (f23));
            // The comparison yields 64-bit masks; taking the low half of each turns them into one
            // 32-bit mask per frame, in the order of x.
            const __m128 whole = _mm_shuffle_ps (_mm_castpd_ps (_mm_cmplt_pd (f01, exact)),
                                                 _mm_castpd_ps (_mm_cmplt_pd (f23, exact)), _MM_SHUFFLE (2, 0, 2, 0));
            alignas (16) int32_t frames[4];
            _mm_store_si128 ((__m128i*) frames, _mm_unpacklo_epi64 (i01, i23));
            const float* f[4];
            // The frame number is widened before the subtraction and the channel scaling, so the
            // offset is computed in 64 bits.
            for (int q = 0; q < 4; ++q)
                f[q] = data + ((int64_t) frames[q] - spanFirst) * ch;

            __m128 a, b;
            if (stereo)
            {
                // Frames around two positions per register: left and right side by side.
                const auto twoFrames = [&] (const float* u, const float* v, __m128 xs, __m128 wholes) noexcept
                {
                    // The loads cover frames -1 and 0, then 1 and 2, around each position.
                    // Regrouped, a register holds the same neighbour for both positions, as left
                    // and right of u, then left and right of v.
                    const __m128 lowU = _mm_loadu_ps (u - 2), highU = _mm_loadu_ps (u + 2);
                    const __m128 lowV = _mm_loadu_ps (v - 2), highV = _mm_loadu_ps (v + 2);
                    const __m128 ym1 = _mm_movelh_ps (lowU, lowV), y0 = _mm_movehl_ps (lowV, lowU);
                    const __m128 y1 = _mm_movelh_ps (highU, highV), y2 = _mm_movehl_ps (highV, highU);
                    return pick (wholes, y0, interpolate (ym1, y0, y1, y2, xs));
                };
                // Fractions and masks are doubled to x0 x0 x1 x1, because left and right of a
                // frame share them.
                const __m128 s01 = twoFrames (f[0], f[1], _mm_unpacklo_ps (x, x), _mm_unpacklo_ps (whole, whole));
                const __m128 s23 = twoFrames (f[2], f[3], _mm_unpackhi_ps (x, x), _mm_unpackhi_ps (whole, whole));
                // Separates the interleaved results: lanes 0 and 2 of each half are left, lanes 1
                // and 3 right.
                a = _mm_shuffle_ps (s01, s23, _MM_SHUFFLE (2, 0, 2, 0));
                b = _mm_shuffle_ps (s01, s23, _MM_SHUFFLE (3, 1, 3, 1));
            }
            else
            {
                // Each load takes the four neighbours of one position; the transpose turns them
                // into four registers of equal neighbours.
                __m128 r0 = _mm_loadu_ps (f[0] - 1), r1 = _mm_loadu_ps (f[1] - 1);
                __m128 r2 = _mm_loadu_ps (f[2] - 1), r3 = _mm_loadu_ps (f[3] - 1);
                _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
                a = b = pick (whole, r1, interpolate (r0, r1, r2, r3, x));
            }

            if (withGains)
            {
                const __m128 g = _mm_loadu_ps (gains + j);
                a = _mm_mul_ps (a, g);
                b = _mm_mul_ps (b, g);
            }
            const __m128 e = inlineEnvelope ? _mm_load_ps (envelopeLevels) : _mm_loadu_ps (levels + j);
            // Multiplied in the order of the scalar loop, since another grouping could round
            // differently.
            const __m128 g = _mm_mul_ps (_mm_mul_ps (e, voiceGain), zoneGains);
            _mm_storeu_ps (out0 + j, _mm_add_ps (_mm_loadu_ps (out0 + j), _mm_mul_ps (a, g)));
            if (twoOutputs)
                _mm_storeu_ps (out1 + j, _mm_add_ps (_mm_loadu_ps (out1 + j), _mm_mul_ps (b, g)));
        }
        return j;
    }
#endif

    template <bool stereo, bool twoOutputs, bool withGains, bool inlineEnvelope>
    void mixFrames (const float* data, int64_t spanFirst, double& position, double firstIncrement, double increment,
                    const float* levels, OnePole& onePole, const float* gains, float velocityGain, float zoneGain,
                    float* out0, float* out1, int count) noexcept
    {
        constexpr int ch = stereo ? 2 : 1;
        double pos = position, step = firstIncrement;
        float envelopeLevel = onePole.level;
        int j = 0;
#if KS_ENGINE_SSE2
        // The vector path converts positions to 32-bit integers, so the furthest position has to
        // stay below 2^31 - 1, about 13.5 hours of frames at 44100 Hz. What it leaves over, up to
        // three frames or the whole run, goes through the loop below.
        if (pos + (double) (count + 1) * std::max (firstIncrement, increment) < 2147483647.0)
            j = mixFourAtATime<stereo, twoOutputs, withGains, inlineEnvelope> (
                data, spanFirst, pos, step, increment, levels, onePole, envelopeLevel, gains, velocityGain, zoneGain,
                out0, out1, count);
#endif
        for (; j < count; ++j)
        {
            // The position is at least 1 here: truncation is the floor.
            const auto frame = (int64_t) pos;
            const double fraction = pos - (double) frame;
            const float* f = data + (frame - spanFirst) * ch;
            float a, b;
            if (fraction < 2.220446049250313e-16)
            {
                a = f[0];
                b = stereo ? f[1] : a;
            }
            else
            {
                const auto x = (float) fraction;
                a = KSInterpolation::optimal4p3o2x (f[-ch], f[0], f[ch], f[2 * ch], x);
                // With two channels these are f[-1], f[1], f[3] and f[5], the right samples of the
                // four neighbouring frames.
                b = stereo ? KSInterpolation::optimal4p3o2x (f[1 - ch], f[1], f[1 + ch], f[1 + 2 * ch], x) : a;
            }
            if (withGains)
            {
                a *= gains[j];
                b *= gains[j];
            }
            float e;
            if (inlineEnvelope)
            {
                envelopeLevel += (onePole.aim - envelopeLevel) * onePole.coefficient;
                e = envelopeLevel;
            }
            else
            {
                e = levels[j];
            }
            const float g = e * velocityGain * zoneGain;
            a *= g;
            b *= g;
            out0[j] += a;
            if (twoOutputs)
                out1[j] += b;
            pos += step;
            step = increment;
        }
        // The step is not handed back: renderPlainFrames stores nextIncrement itself once frames
        // were played.
        position = pos;
        onePole.level = envelopeLevel;
    }

    template <bool stereo, bool twoOutputs>
    void mixFrames (bool withGains, bool inlineEnvelope, const float* data, int64_t spanFirst, double& position,
                    double firstIncrement, double increment, const float* levels, OnePole& onePole,
                    const float* gains, float velocityGain, float zoneGain, float* out0, float* out1,
                    int count) noexcept
    {
#define KS_MIX_FRAMES(G, E)                                                                                      \
    mixFrames<stereo, twoOutputs, G, E> (data, spanFirst, position, firstIncrement, increment, levels, onePole,   \
                                         gains, velocityGain, zoneGain, out0, out1, count)
        // Turns the two run-time flags into template arguments, so the inner loop does not test
        // them for each frame.
        if (withGains)
            inlineEnvelope ? KS_MIX_FRAMES (true, true) : KS_MIX_FRAMES (true, false);
        else
            inlineEnvelope ? KS_MIX_FRAMES (false, true) : KS_MIX_FRAMES (false, false);
#undef KS_MIX_FRAMES
    }
}

int KSVoice::plainFrameCount (double position, double firstIncrement, double nextIncrement, double lowest,
                              double highest, double advanceLimit, int count) noexcept
{
    // Rising positions (the usual case) are counted from where they end up:
    // position k is position + firstIncrement + (k - 1) x nextIncrement up to
    // the rounding of the additions, which the slack covers. A frame the
    // count leaves out still plays, through renderSample.
    if (firstIncrement > 0.0 && nextIncrement > 0.0 && std::isfinite (position) && std::isfinite (nextIncrement))
    {
        // Answers 0 when the very first read would leave the span; renderRun then plays that frame
        // with renderSample.
        if (! (position >= lowest && position < highest))
            return 0;
        const double second = position + firstIncrement;
        const double slack = 1.0e-9 * (std::abs (second) + (double) count * nextIncrement + 1.0);
        const auto framesBefore = [&] (double limit, double extra)
        {
            // Position 10, increments of 1 and a highest of 100 give second = 11 and floor
            // (88.99...) = 88. Adding 2 for the first two positions makes 90 frames, 10 to 99.
            // With 100 as the advance limit it is one fewer, 89, because the position after the
            // frame must stay below it too.
            const double q = std::floor ((limit - slack - second) / nextIncrement) + extra;
            return q >= (double) count ? count : (q < 0.0 ? 0 : (int) q);
        };
        return std::min (framesBefore (highest, 2.0), framesBefore (advanceLimit, 1.0));
    }

    // Zero, negative or non-finite steps are walked one by one. A NaN fails the comparisons and
    // ends the count.
    double p = position, step = firstIncrement;
    int frames = 0;
    while (frames < count && p >= lowest && p < highest && p + step < advanceLimit)
    {
        p += step;
        step = nextIncrement;
        ++frames;
    }
    return frames;
}

// Adds to what the mix already holds. Each round moves k on by at least one frame, and playing is
// checked again because the voice may have ended in the round before.
void KSVoice::renderRun (float* const* mix, bool doubling, int first, int count)
{
    for (int k = 0; k < count;)
    {
        if (! isPlaying() || zone == nullptr)
            return; // renderSample would give nothing and change nothing

        if (const int taken = renderPlainFrames (mix, doubling, first + k, count - k); taken > 0)
        {
            k += taken;
            continue;
        }

        // Set before renderSample, so the gain hook and retire run with the engine at this frame.
        engine.currentSample = first + k;
        float a = 0.0f, b = 0.0f;
        if (renderSample (a, b))
        {
            // Read after the sample: a note queued behind a stolen one may have taken over.
            if (! doubling)
            {
                mix[0][first + k] += a;
                mix[1][first + k] += b;
            }
            else
            {
                // With doubling the voice sounds on one side alone, and takes its left sample for
                // it.
                mix[side == 0 ? 0 : 1][first + k] += a;
            }
        }
        ++k;
    }
}

int KSVoice::renderPlainFrames (float* const* mix, bool doubling, int first, int count)
{
    // An armed vibrato changes pitch and gain with every sample, which rules out a constant step.
    // The negated test also turns away a NaN position.
    if (vibrato->armed || ! (position >= 0.0))
        return 0;
    FrameSpan span;
    if (! spanAt (span))
        return 0;

    // As far as every read stays inside the span and every step below the
    // limit; the first step is still the increment of the last sample.
    count = std::min (count, KSInstrument::maxSubBlock);
    // Interpolation reads one frame before the position and two after it. With a span of 0..1000
    // positions from 1 up to, not including, 998 qualify, and frame 997 reads as far as 999.
    const double lowest = (double) (span.first + 1), highest = (double) (span.end - 2);
    const double firstIncrement = increment, nextIncrement = currentIncrement();
    const int frames = plainFrameCount (position, firstIncrement, nextIncrement, lowest, highest, span.advanceLimit, count);
    if (frames <= 0)
        return 0;

    // A decay toward a sustain level well above zero cannot end the note: it
    // steps inside the loop. Otherwise the envelope goes first: a note that
    // ends in this stretch reads (and asks the gain hook for) its last frame,
    // but plays nothing there.
    std::array<float, KSInstrument::maxSubBlock> levels, gains;
    // The loop works on a copy of the envelope's values; with an inline envelope its level is
    // stored back after the mix.
    OnePole onePole { envelope.level, envelope.sustainLevel, envelope.decayCoefficient };
    const bool inlineEnvelope = envelope.decaysWithoutEnd();
    const int lived = inlineEnvelope ? frames : envelope.fill (levels.data(), frames);
    // frames is at least 1 here, and the index relies on fill answering at least 1 too. If 10
    // frames lived and the tenth level is 0, nine are played.
    const bool ended = ! inlineEnvelope && levels[(size_t) lived - 1] <= 0.0f;
    const int played = ended ? lived - 1 : lived;

    const bool withGains = ! engine.hasPassThroughConfigurator();
    if (withGains)
        engine.getConfigurator().voiceGains (gains.data(), lived, engine.renderedSamples + first, *zone, *this);

    // With doubling out0 points at the voice's own side and out1 goes unused.
    float* out0 = mix[doubling && side != 0 ? 1 : 0] + first;
    float* out1 = mix[1] + first;
    const float zoneGain = zone->gain.load (std::memory_order_relaxed);
    if (span.channels == 2)
    {
        if (doubling)
            mixFrames<true, false> (withGains, inlineEnvelope, span.data, span.first, position, firstIncrement, nextIncrement,
                                    levels.data(), onePole, gains.data(), velocityGain, zoneGain, out0, out1, played);
        else
            mixFrames<true, true> (withGains, inlineEnvelope, span.data, span.first, position, firstIncrement, nextIncrement,
                                   levels.data(), onePole, gains.data(), velocityGain, zoneGain, out0, out1, played);
    }
    else
    {
        if (doubling)
            mixFrames<false, false> (withGains, inlineEnvelope, span.data, span.first, position, firstIncrement, nextIncrement,
                                     levels.data(), onePole, gains.data(), velocityGain, zoneGain, out0, out1, played);
        else
            mixFrames<false, true> (withGains, inlineEnvelope, span.data, span.first, position, firstIncrement, nextIncrement,
                                    levels.data(), onePole, gains.data(), velocityGain, zoneGain, out0, out1, played);
    }

    if (inlineEnvelope)
        envelope.level = onePole.level;
    if (played > 0)
    {
        // The mix moved position directly, without advance(), so the hook below is called once for
        // the whole stretch. That is why advanceLimit has to keep loop wraps and the end out of
        // it.
        increment = nextIncrement;
        afterPlainAdvances();
    }
    if (ended)
    {
        // retire may start a queued note, whose start time comes from the engine, so the current
        // sample must be the frame on which the old note ended.
        engine.currentSample = first + lived - 1;
        retire();
    }
    // Counts the silent last frame as well, so a queued note that took over begins on the frame
    // after it.
    return lived;
}

void KSVoice::release()
{
    // A second release is ignored; it would restart the curve and replace the held bend.
    if (! isPlaying() || envelope.releasing)
        return;
    // The release falls from the level reached so far, so a note let go during its attack does not
    // jump.
    envelope.releaseStartLevel = envelope.level;
    envelope.curvePosition = 1.0;
    envelope.releasing = true;
    heldBend = engine.pitchBendRatio;
    if (params.deferredRelease == 0)
        engine.getConfigurator().voiceReleased (*this);
}

void KSVoice::kill (bool restart)
{
    const float rate = engine.getSampleRate();
    // Overwrites the flag that queueStart raises, so a call after queueStart has to pass true for
    // the queued note to start.
    restartPending = restart;
    stealStamp = engine.sampleClock();
    envelope.killTime = 0.001f;
    const float c = KSVoiceEnvelope::coefficientFor (envelope.killTime, rate);
    envelope.releaseCoefficient = c;
    envelope.killCoefficient = c;
    // 1 ms at 44100 Hz is 44.1, rounded to 44 samples, and never below 1.
    envelope.killLength = std::max<uint64_t> (1, (uint64_t) std::llround (envelope.killTime * rate));
    // A note already releasing begins its curve again from the present level, because the new
    // length applied to the old curve position would make the level jump. For other notes the
    // start of the release is left to the caller.
    if (envelope.releasing)
    {
        envelope.releaseStartLevel = envelope.level;
        envelope.curvePosition = 1.0;
    }
}

void KSVoice::fadeOutAndRelease (bool evenIfNotFadeable)
{
    if (! isPlaying() || ! (isFadeable() || evenIfNotFadeable))
        return;
    // The larger coefficient falls faster, so this can shorten a release but not lengthen it.
    envelope.releaseCoefficient = std::max (envelope.releaseCoefficient, envelope.killCoefficient);
    if (! envelope.releasing)
    {
        // Has to be set before release() below starts the curve.
        envelope.releaseLength = envelope.killLength;
    }
    else if (envelope.killLength < envelope.releaseLength)
    {
        // The same restart from the present level as in kill, made only if the kill length is
        // shorter than the running release. The release() at the end then does nothing.
        envelope.releaseLength = envelope.killLength;
        envelope.releaseStartLevel = envelope.level;
        envelope.curvePosition = 1.0;
    }
    fading = true;
    release();
}

void KSVoice::releaseZone (KSSampleZone* z, bool played, bool counted) noexcept
{
    {
        // The record goes into a fixed array, so nothing is allocated here. The lock is let go
        // before the disk thread is woken, which takes the record from there.
        const juce::SpinLock::ScopedLockType sl (lockA);
        if (releasedCount < releasedCapacity)
            releasedZones[(size_t) releasedCount++] = { z, generation.load (std::memory_order_relaxed), played, counted };
        else
            ++releasedOverflow;
    }
    // Zones held in memory never ask for a refill: the disk thread must still come round.
    if (engine.diskManager != nullptr)
        engine.diskManager->wakeDiskThread();
}

// Answers true if a queued note started in place of the old one, so renderSample knows that the
// voice goes on.
bool KSVoice::retire()
{
    if (isPlaying() && zone != nullptr)
    {
        // Let go of the zone before handing its use over: the disk thread may
        // give the use back (and the zone be freed) as soon as the hand-over
        // wakes it, and must by then no longer find the zone on this voice.
        KSSampleZone* released = nullptr;
        {
            const juce::SpinLock::ScopedLockType sl (lockB);
            released = zone;
            zone = nullptr;
        }
        releaseZone (released, true, zoneCounted);
    }

    // Must come before the restart below, because start refuses a voice that is still playing.
    playing.store (false, std::memory_order_release);
    position = 0.0;
    increment = 0.0;

    if (listener != nullptr)
        listener->voiceFinished (*this);

    if (! restartPending)
        return false;

    // Flag and pointer are cleared before start, so the queued note is used once and its own end
    // does not start it again.
    restartPending = false;
    auto* next = queuedZone;
    queuedZone = nullptr;
    const bool started = start (next, queuedParams, queuedEnvelope, queuedSide);
    // Done after start, so the zone stays held between the queued use and the one the started note
    // took.
    if (next != nullptr)
        releaseZone (next, false, queuedCounted); // the queued use; a started note took its own
    return started;
}

void KSVoice::queueStart (KSSampleZone* z, const KSVoiceStartParams& p, const KSVoiceEnvelope& e, int s) noexcept
{
    // Gives back the use of a note queued earlier, which this one replaces. It also clears
    // restartPending, so the flag is raised after it.
    dropQueuedStart();
    restartPending = true;
    queuedCounted = z != nullptr && z->countsVoiceUses();
    if (queuedCounted)
        z->takeVoiceUse();
    // A null zone may be queued: start then fails in retire, and the voice simply ends.
    queuedZone = z;
    queuedParams = p;
    queuedEnvelope = e;
    queuedSide = s;
}

void KSVoice::dropQueuedStart() noexcept
{
    restartPending = false;
    // The record is marked as not played. The use is not given back here but through the same list
    // as that of a finished note.
    if (queuedZone != nullptr)
        releaseZone (queuedZone, false, queuedCounted);
    queuedZone = nullptr;
}

void KSVoice::serveDisk()
{
    giveBackReleasedZones();
}

void KSVoice::giveBackReleasedZones()
{
    takeReleasedZones ([] (const ReleasedZone& released)
    {
        // Zones that do not count their uses pass through the list too, and have nothing to give
        // back.
        if (released.counted)
            released.zone->giveBackVoiceUse();
    });
}

void KSVoice::memoryFrame (const KSSampleZone& z, const float* frames, int64_t frameCount, int64_t frame,
                           float& left, float& right) noexcept
{
    // Frames before the start or past the end read as silence, which lets readFrameBetween ask for
    // neighbours that do not exist.
    if (frames == nullptr || frame < 0 || frame >= frameCount)
    {
        left = right = 0.0f;
        return;
    }
    // A zone with its own getter decodes the frame itself, so the plain float layout below does
    // not apply to it.
    if (z.frameGetter != nullptr)
    {
        z.frameGetter (z, frame, frames, left, right);
        return;
    }
    if (z.getChannels() == 2)
    {
        left = frames[frame * 2];
        right = frames[frame * 2 + 1];
    }
    else
    {
        left = right = frames[frame];
    }
}

//==============================================================================
KSMemoryVoice::KSMemoryVoice (KSInstrument& e, Listener* l) : KSVoice (e, l) {}
KSMemoryVoice::~KSMemoryVoice() = default;

void KSMemoryVoice::advance()
{
    KSVoice::advance();

    // A looping zone held in memory wraps from its loop end back to its start.
    if (zone != nullptr && zone->loopMode != 0 && zone->loopEnd > zone->loopStart)
    {
        // loopEnd is counted from the zone's start, position from the start block. With loop
        // 1000..5000 and a start block of 200, position 4800.5 wraps to 800.5, which is zone frame
        // 1000.5.
        const double loopEnd = (double) (zone->loopEnd - (int64_t) params.startBlockFrame);
        const double loopLength = (double) (zone->loopEnd - zone->loopStart);
        // A loop, not a single subtraction, because one step can be longer than a very short loop.
        // loopLength is above zero by the condition above.
        while (position >= loopEnd)
            position -= loopLength;
    }
}

bool KSMemoryVoice::spanAt (FrameSpan& span) const
{
    const KSSampleZone& z = *zone;
    const auto base = (int64_t) params.startBlockFrame;
    // The mix reads floats straight from the span, past memoryFrame and its range checks, so zones
    // without plain frames and start blocks outside the head are turned away.
    if (! z.hasPlainFrames() || base < 0 || base >= headFrames)
        return false;

    // The reads readFrameBetween makes straight from memory, and no wrap or end on the way.
    span.channels = z.getChannels() == 2 ? 2 : 1;
    // Points into the zone's own head, so the span is good only while the voice holds the zone.
    // Index 0 is position 0.
    span.data = z.head.data() + base * span.channels;
    span.first = 0;
    span.end = headFrames - base;
    span.advanceLimit = std::numeric_limits<double>::infinity();
    // Stops the stretch before the step that would reach the loop end or the last frame, so the
    // wrap in advance() or the retire in renderSample handles it.
    if (z.loopMode != 0 && z.loopEnd > z.loopStart)
        span.advanceLimit = (double) (z.loopEnd - base);
    else if (z.loopMode == 0)
        span.advanceLimit = endFrame;
    return true;
}

void KSMemoryVoice::readFrameAt (int64_t frame, float& left, float& right)
{
    // Positions start at the start block, while memoryFrame counts from the zone's beginning.
    const int64_t base = (int64_t) params.startBlockFrame;
    memoryFrame (*zone, zone->head.data(), headFrames, frame + base, left, right);
}

void KSMemoryVoice::readFrameBetween (int64_t i, float f, float& left, float& right)
{
    const KSSampleZone& z = *zone;
    const int64_t base = (int64_t) params.startBlockFrame;
    const int64_t total = headFrames;
    const int64_t count = total - base;
    const float* data = z.head.data();

    // Inside the recording all four neighbours exist: read them straight from memory.
    if (i >= 1 && i + 2 < count)
    {
        // Interleaved stereo: p[0], p[2], p[4], p[6] are the left samples of frames i - 1 to i +
        // 2, the odd indices the right ones.
        if (z.getChannels() == 2)
        {
            const float* p = data + (base + i - 1) * 2;
            left = KSInterpolation::optimal4p3o2x (p[0], p[2], p[4], p[6], f);
            right = KSInterpolation::optimal4p3o2x (p[1], p[3], p[5], p[7], f);
        }
        else
        {
            const float* p = data + (base + i - 1);
            left = right = KSInterpolation::optimal4p3o2x (p[0], p[1], p[2], p[3], f);
        }
        return;
    }

    float l[4], r[4];
    // Index 1 is frame i itself. memoryFrame fills with silence what lies outside the head.
    for (int k = 0; k < 4; ++k)
        memoryFrame (z, data, total, base + i - 1 + k, l[k], r[k]);

    const bool stereo = z.getChannels() == 2;
    if (i + 2 == count)
    {
        // Between the last two frames the fourth neighbour is missing and would read as zero, so a
        // straight line replaces the curve.
        left = l[1] + (l[2] - l[1]) * f;
        right = stereo ? r[1] + (r[2] - r[1]) * f : left;
    }
    else if (i + 1 == count)
    {
        // Past the last frame the line through the last two goes on: 0.4 and 0.5 with f = 0.5 give
        // 0.55.
        left = l[1] + (l[1] - l[0]) * f;
        right = stereo ? r[1] + (r[1] - r[0]) * f : left;
    }
    else
    {
        // Reached at i = 0, where the frame before comes from ahead of the start block or is
        // silence, and for positions outside the head.
        left = KSInterpolation::optimal4p3o2x (l[0], l[1], l[2], l[3], f);
        right = stereo ? KSInterpolation::optimal4p3o2x (r[0], r[1], r[2], r[3], f) : left;
    }
}
