/*
 * Turns a handful of numeric parameters into recursive filter coefficients and runs audio through
 * them. Parameters go through DesignObject::design, which places analog poles, maps them to
 * digital roots and hands each pair of roots to one stage of a BiquadCascade; the cascade is then
 * scaled to a reference gain. The Filter classes own one such design plus a delay state per
 * channel, and the processing calls advance those states, so blocks must arrive in signal order
 * and reset() belongs at a break in the signal. Until a design has succeeded the cascade has no
 * stages and samples pass unchanged. SmoothedFilterDesign keeps a second design for glides, which
 * runs on the same channel states.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
 #include <immintrin.h>
 // Set where the compiler accepts a per-function AVX target, so the rest of the build need not be
 // compiled for AVX. The macro says the code exists, not that the processor can run it; haveAvx()
 // answers that at run time.
 #define ZUNO_DSP_PAIRS_AVX 1
#endif

// Butterworth-family designs: an analog prototype, a prewarped bilinear
// transform to low-, high- or band-pass, and a cascade of second-order
// stages run in direct form II. Everything lives in fixed arrays: nothing
// allocates after construction. The prototype places its first pole pair by
// the resonance and the others on a circle of radius sqrt(2).
namespace Dsp
{
    using complex_t = std::complex<double>;

    // These are identifiers, not positions in Params. design() reads by position: 0 is the rate, 1
    // the order, 2 the frequency and 3 the resonance or bandwidth. The frequency therefore has id
    // 1 but position 2; setParam translates through indexOfParam.
    enum ParamId
    {
        idSampleRate = 0,
        idFrequency = 1,
        idQ = 2,
        idBandwidthHz = 4,
        idOrder = 7
    };

    // Capacity, not the number in use: the designs report four parameters and the glide
    // interpolates positions 0 to 3.
    constexpr int maxParameters = 8;

    // Values by position, all zero at the start. The index is not checked, so it must lie in 0..7.
    // A zero rate makes design() return early, so an untouched set designs nothing.
    struct Params
    {
        std::array<double, maxParameters> value {};
        double& operator[] (int i) { return value[(size_t) i]; }
        double operator[] (int i) const { return value[(size_t) i]; }
    };

    // Each conversion function receives the descriptor itself, so one function can serve
    // parameters with different ranges. The text pointers are not owned and must outlive the
    // descriptor.
    struct ParamInfo
    {
        int id;
        const char* label;
        const char* name;
        double minimum, maximum, defaultValue;
        double (*toControlValue) (const ParamInfo&, double nativeValue);
        double (*toNativeValue) (const ParamInfo&, double controlValue);
        std::string (*toString) (const ParamInfo&, double nativeValue);
    };

    // Two poles and two zeros; a single real root leaves the second of each at 0.
    struct RootPair
    {
        complex_t poles[2] {};
        complex_t zeros[2] {};

        // Decided by exact comparison with zero, which is why addSingle fills the second roots
        // with exact zeros. A genuine pair stays a pair as long as its second pole or second zero
        // differs from 0.
        bool isSingle() const noexcept { return poles[1] == complex_t() && zeros[1] == complex_t(); }
    };

    // A list of roots held two to a slot. The slot comes from numPoles / 2, so a single root must
    // be added last: with two poles stored, a single goes to slot 1 and makes the count 3, and a
    // further pair would land in 3 / 2 = 1 and overwrite it. Nothing checks the capacity, so
    // callers must keep the order within MaxPoles.
    template <int MaxPoles>
    struct RootLayout
    {
        // Rounded up so that an odd pole gets a slot of its own: 5 poles need 3 slots.
        static constexpr int maxPairs = (MaxPoles + 1) / 2;

        // Resets the count alone. Old roots stay in the slots until they are overwritten, so
        // readers must stop at numPairs().
        void clear() noexcept { numPoles = 0; }
        void addConjugatePair (complex_t pole, complex_t zero) noexcept
        {
            pairs[(size_t) (numPoles / 2)] = { { pole, std::conj (pole) }, { zero, std::conj (zero) } };
            numPoles += 2;
        }
        void addSingle (complex_t pole, complex_t zero) noexcept
        {
            pairs[(size_t) (numPoles / 2)] = { { pole, {} }, { zero, {} } };
            numPoles += 1;
        }
        void addPair (complex_t p1, complex_t p2, complex_t z1, complex_t z2) noexcept
        {
            pairs[(size_t) (numPoles / 2)] = { { p1, p2 }, { z1, z2 } };
            numPoles += 2;
        }
        int numPairs() const noexcept { return (numPoles + 1) / 2; }

        int numPoles = 0;
        std::array<RootPair, (size_t) maxPairs> pairs {};
        // The angular frequency, in radians per sample once the layout is digital, at which
        // applyLayout makes the cascade's magnitude equal normalGain.
        double normalW = 0.0;
        double normalGain = 1.0;
    };

    // Coefficients in the order a0, a1, a2, b1, b2, b0; a0 is always 1.
    struct BiquadStage
    {
        // With b0 at 0 a default stage would output silence. An undesigned cascade still passes
        // its input because its numStages is 0, so no such stage runs.
        double a0 = 1, a1 = 0, a2 = 0, b1 = 0, b2 = 0, b0 = 0;

        void setPoleZeroPair (const RootPair& pair) noexcept;
    };

    // Per channel: the alternating offset that keeps the recursion out of
    // denormals, and the two delays of every stage.
    template <int MaxStages>
    struct DirectFormIIState
    {
        // Changes sign at each sample, so it adds no constant level to the signal. FilterDesign
        // replaces this default with the design's own denormalOffset.
        double offset = 1.0e-8;
        std::array<double, (size_t) MaxStages> delay1 {}, delay2 {};

        // Leaves offset alone, because it holds the design's chosen size; clearing it would switch
        // the denormal guard off for good.
        void reset() noexcept
        {
            delay1.fill (0.0);
            delay2.fill (0.0);
        }
    };

    // Tag naming the processing form; the only one the system uses.
    struct DirectFormII
    {
    };

    template <int MaxStages>
    struct BiquadCascade
    {
        // The frequency is a fraction of the sample rate: 0 is DC and 0.5 is half the rate.
        complex_t response (double normalizedFrequency) const noexcept;
        template <int MaxPoles>
        void applyLayout (const RootLayout<MaxPoles>& layout) noexcept;

        // Each stage's output is the next stage's input, and with no stages x comes back
        // unchanged. The coefficients are only read, so one cascade can serve several channels as
        // long as each has its own state.
        double processSample (double x, DirectFormIIState<MaxStages>& s) const noexcept
        {
            s.offset = -s.offset;
            double in = x;
            for (int i = 0; i < numStages; ++i)
            {
                const auto& c = stages[(size_t) i];
                // The offset enters at the first stage alone; later stages receive it filtered, as
                // part of their input. Both delays must still hold the two previous values of w
                // here and in the next line.
                const double w = in - c.a1 * s.delay1[(size_t) i] - c.a2 * s.delay2[(size_t) i] + (i == 0 ? s.offset : 0.0);
                const double y = c.b0 * w + c.b1 * s.delay1[(size_t) i] + c.b2 * s.delay2[(size_t) i];
                // The older delay is written first; in the opposite order both delays would end up
                // holding the new w.
                s.delay2[(size_t) i] = s.delay1[(size_t) i];
                s.delay1[(size_t) i] = w;
                in = y;
            }
            return in;
        }

        // Two channels at once, each exactly as processSample gives it: the
        // channels' recursions are independent, so they share the vector lanes.
        void processStereo (int n, float* left, float* right, DirectFormIIState<MaxStages>& s0,
                            DirectFormIIState<MaxStages>& s1) const noexcept
        {
#if defined(__SSE2__)
            // The delays live in local vectors during the block and go back to the states at the
            // end, so the states are out of date while the loop runs.
            __m128d d1[(size_t) MaxStages] {}, d2[(size_t) MaxStages] {};
            for (int k = 0; k < numStages; ++k)
            {
                // _mm_set_pd takes the high lane first, so the left channel (s0) sits in the low
                // lane. The store at the end relies on that order.
                d1[k] = _mm_set_pd (s1.delay1[(size_t) k], s0.delay1[(size_t) k]);
                d2[k] = _mm_set_pd (s1.delay2[(size_t) k], s0.delay2[(size_t) k]);
            }
            __m128d offset = _mm_set_pd (s1.offset, s0.offset);
            // Minus zero has nothing but the sign bit set, so the exclusive-or below negates each
            // lane exactly as the scalar code's minus does.
            const __m128d sign = _mm_set1_pd (-0.0);
            for (int i = 0; i < n; ++i)
            {
                offset = _mm_xor_pd (offset, sign);
                __m128d x = _mm_set_pd ((double) right[i], (double) left[i]);
                for (int k = 0; k < numStages; ++k)
                {
                    const auto& c = stages[(size_t) k];
                    // The subtractions run in the scalar code's order. Regrouping them would be
                    // equal on paper but would round differently, and the two paths would drift
                    // apart.
                    __m128d w = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (_mm_set1_pd (c.a1), d1[k])),
                                            _mm_mul_pd (_mm_set1_pd (c.a2), d2[k]));
                    if (k == 0)
                        w = _mm_add_pd (w, offset);
                    x = _mm_add_pd (_mm_add_pd (_mm_mul_pd (_mm_set1_pd (c.b0), w), _mm_mul_pd (_mm_set1_pd (c.b1), d1[k])),
                                    _mm_mul_pd (_mm_set1_pd (c.b2), d2[k]));
                    d2[k] = d1[k];
                    d1[k] = w;
                }
                left[i] = (float) _mm_cvtsd_f64 (x);
                right[i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x));
            }
            // Only the stages that ran are written back; delays beyond numStages keep their old
            // values.
            double lanes[2];
            for (int k = 0; k < numStages; ++k)
            {
                _mm_storeu_pd (lanes, d1[k]);
                s0.delay1[(size_t) k] = lanes[0];
                s1.delay1[(size_t) k] = lanes[1];
                _mm_storeu_pd (lanes, d2[k]);
                s0.delay2[(size_t) k] = lanes[0];
                s1.delay2[(size_t) k] = lanes[1];
            }
            // The offset's sign must be saved too, or a block with an odd number of samples would
            // break the alternation at the next one.
            _mm_storeu_pd (lanes, offset);
            s0.offset = lanes[0];
            s1.offset = lanes[1];
#else
            for (int i = 0; i < n; ++i)
            {
                left[i] = (float) processSample (left[i], s0);
                right[i] = (float) processSample (right[i], s1);
            }
#endif
        }

#if defined(ZUNO_DSP_PAIRS_AVX)
        // Two cascades of as many stages, each on a stereo pair of its own, in
        // the four lanes of one AVX vector (a's left and right, b's left and
        // right). Every lane is computed exactly as processStereo computes it:
        // AVX without fused multiply-adds rounds as SSE2 does. Only where the
        // processor has AVX (haveAvx).
        __attribute__ ((target ("avx"))) static void
            processTwoStereo (int n, const BiquadCascade& a, float* aLeft, float* aRight, DirectFormIIState<MaxStages>& a0,
                              DirectFormIIState<MaxStages>& a1, const BiquadCascade& b, float* bLeft, float* bRight,
                              DirectFormIIState<MaxStages>& b0, DirectFormIIState<MaxStages>& b1) noexcept
        {
            // Taken from a alone, so the caller must make sure that b has the same count. If b had
            // more, its later stages would be left out; if it had fewer, entries outside its
            // present design would run.
            const int stages = a.numStages;
            __m256d d1[(size_t) MaxStages], d2[(size_t) MaxStages];
            __m256d ca1[(size_t) MaxStages], ca2[(size_t) MaxStages], cb0[(size_t) MaxStages],
                cb1[(size_t) MaxStages], cb2[(size_t) MaxStages];
            for (int k = 0; k < stages; ++k)
            {
                const size_t i = (size_t) k;
                d1[k] = _mm256_set_pd (b1.delay1[i], b0.delay1[i], a1.delay1[i], a0.delay1[i]);
                d2[k] = _mm256_set_pd (b1.delay2[i], b0.delay2[i], a1.delay2[i], a0.delay2[i]);
                const auto &p = a.stages[i], &q = b.stages[i];
                // Each coefficient is doubled because the two channels of a filter share it: the
                // lower two lanes serve a, the upper two serve b. Loading them before the sample
                // loop saves doing it for each sample.
                ca1[k] = _mm256_set_pd (q.a1, q.a1, p.a1, p.a1);
                ca2[k] = _mm256_set_pd (q.a2, q.a2, p.a2, p.a2);
                cb0[k] = _mm256_set_pd (q.b0, q.b0, p.b0, p.b0);
                cb1[k] = _mm256_set_pd (q.b1, q.b1, p.b1, p.b1);
                cb2[k] = _mm256_set_pd (q.b2, q.b2, p.b2, p.b2);
            }
            __m256d offset = _mm256_set_pd (b1.offset, b0.offset, a1.offset, a0.offset);
            const __m256d sign = _mm256_set1_pd (-0.0);
            for (int i = 0; i < n; ++i)
            {
                offset = _mm256_xor_pd (offset, sign);
                // Arguments run from the highest lane to the lowest, so lane 0 is a's left and
                // lane 3 is b's right, matching the order in which out is read below.
                __m256d x = _mm256_set_pd ((double) bRight[i], (double) bLeft[i], (double) aRight[i], (double) aLeft[i]);
                for (int k = 0; k < stages; ++k)
                {
                    __m256d w = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (ca1[k], d1[k])), _mm256_mul_pd (ca2[k], d2[k]));
                    if (k == 0)
                        w = _mm256_add_pd (w, offset);
                    x = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (cb0[k], w), _mm256_mul_pd (cb1[k], d1[k])),
                                       _mm256_mul_pd (cb2[k], d2[k]));
                    d2[k] = d1[k];
                    d1[k] = w;
                }
                // _mm256_store_pd faults on an address that is not a multiple of 32, hence the
                // alignas here and on lanes.
                alignas (32) double out[4];
                _mm256_store_pd (out, x);
                aLeft[i] = (float) out[0];
                aRight[i] = (float) out[1];
                bLeft[i] = (float) out[2];
                bRight[i] = (float) out[3];
            }
            alignas (32) double lanes[4];
            for (int k = 0; k < stages; ++k)
            {
                const size_t i = (size_t) k;
                _mm256_store_pd (lanes, d1[k]);
                a0.delay1[i] = lanes[0];
                a1.delay1[i] = lanes[1];
                b0.delay1[i] = lanes[2];
                b1.delay1[i] = lanes[3];
                _mm256_store_pd (lanes, d2[k]);
                a0.delay2[i] = lanes[0];
                a1.delay2[i] = lanes[1];
                b0.delay2[i] = lanes[2];
                b1.delay2[i] = lanes[3];
            }
            _mm256_store_pd (lanes, offset);
            a0.offset = lanes[0];
            a1.offset = lanes[1];
            b0.offset = lanes[2];
            b1.offset = lanes[3];
            // Clears the upper register halves, since SSE code that follows AVX code can otherwise
            // run slowly on some processors.
            _mm256_zeroupper();
        }
#endif

        // Zero until the first successful design, which makes the cascade a plain pass-through.
        // Only the first numStages entries of stages are meaningful.
        int numStages = 0;
        std::array<BiquadStage, (size_t) MaxStages> stages {};
    };

    // Whether this processor runs AVX (BiquadCascade::processTwoStereo).
    inline bool haveAvx() noexcept
    {
#if defined(ZUNO_DSP_PAIRS_AVX)
        // A static local is initialised once, even with several threads, so later calls skip the
        // processor query.
        static const bool has = __builtin_cpu_supports ("avx");
        return has;
#else
        return false;
#endif
    }

    namespace Detail
    {
        // These share the signatures of ParamInfo's function pointers, so a descriptor can point
        // straight at them.
        double linearToControl (const ParamInfo&, double);
        double linearToNative (const ParamInfo&, double);
        double orderToNative (const ParamInfo&, double);
        double logToControl (const ParamInfo&, double);
        double logToNative (const ParamInfo&, double);
        double qToControl (const ParamInfo&, double);
        double qToNative (const ParamInfo&, double);
        std::string hzText (const ParamInfo&, double);
        std::string intText (const ParamInfo&, double);
        std::string decimalText (const ParamInfo&, double);

        [[noreturn]] void throwInvalidParamInfo();

        // Fills an analog prototype of order n (1..capacity) with resonance x.
        template <int MaxPoles>
        void designPrototype (RootLayout<MaxPoles>& layout, int order, double resonance);
        // The maximally flat prototype: n poles evenly on the unit circle.
        template <int MaxPoles>
        void designClassicPrototype (RootLayout<MaxPoles>& layout, int order);

        template <int MaxPoles, int MaxDigital>
        void lowPassTransform (double fc, RootLayout<MaxDigital>& digital, const RootLayout<MaxPoles>& analog);
        template <int MaxPoles, int MaxDigital>
        void highPassTransform (double fc, RootLayout<MaxDigital>& digital, const RootLayout<MaxPoles>& analog);
        template <int MaxPoles, int MaxDigital>
        void bandPassTransform (double fc, double fw, RootLayout<MaxDigital>& digital, const RootLayout<MaxPoles>& analog);
    }

    namespace Butterworth::Design
    {
        // Compile-time traits that DesignObject and FilterDesign read; no object of it is needed.
        // An odd order needs one stage more than its pairs: order 5 gives two pairs and a single
        // pole, so (5 + 1) / 2 = 3 stages. Position 3 of the parameters is the resonance here.
        template <int MaxOrder>
        struct LowPass
        {
            static constexpr int maxOrder = MaxOrder;
            static constexpr int maxAnalogPoles = MaxOrder;
            static constexpr int maxDigitalPoles = MaxOrder;
            static constexpr int maxStages = (MaxOrder + 1) / 2;
            // design() picks the transform by this value: 0 takes the low-pass mapping, anything
            // else the high-pass one.
            static constexpr int kindCode = 0;
            static constexpr bool isBandPass = false;
            static constexpr bool classicPrototype = false;
            static constexpr double denormalOffset = 1.0e-8;
            static const char* name() { return "Butterworth Low Pass"; }
        };

        // The low-pass on the maximally flat prototype (every pole on the unit
        // circle): the sample-rate converters' anti-image filter, which needs
        // its flat passband and steep skirt. It adds no denormal offset, so
        // digital silence stays silence through the converters (the processor
        // flushes denormals anyway).
        template <int MaxOrder>
        struct ClassicLowPass : LowPass<MaxOrder>
        {
            // Hides the inherited constant. This works because the templates read it through the
            // design type D itself; code that went through LowPass would still see false. Position
            // 3 of the parameters then has no effect, though a NaN there still stops the design.
            static constexpr bool classicPrototype = true;
            static constexpr double denormalOffset = 0.0;
        };

        // Takes the same parameters and prototype as LowPass; kindCode 1 sends it through the
        // high-pass mapping instead.
        template <int MaxOrder>
        struct HighPass
        {
            static constexpr int maxOrder = MaxOrder;
            static constexpr int maxAnalogPoles = MaxOrder;
            static constexpr int maxDigitalPoles = MaxOrder;
            static constexpr int maxStages = (MaxOrder + 1) / 2;
            static constexpr int kindCode = 1;
            static constexpr bool isBandPass = false;
            static constexpr bool classicPrototype = false;
            static constexpr double denormalOffset = 1.0e-8;
            static const char* name() { return "Butterworth High Pass"; }
        };

        // Each analog pole becomes two digital ones, so an order n filter has 2n poles in n
        // stages. Position 3 of the parameters is the bandwidth in the rate's units, not a
        // resonance.
        template <int MaxOrder>
        struct BandPass
        {
            static constexpr int maxOrder = MaxOrder;
            static constexpr int maxAnalogPoles = MaxOrder;
            static constexpr int maxDigitalPoles = MaxOrder * 2;
            static constexpr int maxStages = MaxOrder;
            // Equal to the high-pass code, so kindCode() does not tell these two apart. design()
            // tests isBandPass first and does not consult this value for a band-pass.
            static constexpr int kindCode = 1;
            static constexpr bool isBandPass = true;
            static constexpr bool classicPrototype = false;
            static constexpr double denormalOffset = 1.0e-8;
            static const char* name() { return "Butterworth Band Pass"; }
        };
    }

    // The descriptor of index 0..3 for a design; any other index throws
    // std::logic_error("invalid usage of ParamInfo").
    ParamInfo paramInfoFor (int index, int maxOrder, bool bandPass);

    // One design object: prototype, digital layout and stage cascade.
    template <class D>
    struct DesignObject
    {
        // Orders outside 1..maxOrder (a damaged state, say) are clamped here,
        // so the fixed arrays are never overrun.
        static int clampOrder (double order) noexcept
        {
            // The cast drops the fraction, so 2.9 gives order 2 and 0.5 gives 0, which is then
            // raised to 1. During a glide the order passes through fractions and changes in whole
            // steps.
            const int n = (int) order;
            return n < 1 ? 1 : (n > D::maxOrder ? D::maxOrder : n);
        }

        // Rewrites all three members in place, without allocating or locking, so it must not
        // overlap with a processing call on the same object. Channel states lie outside and are
        // untouched, which lets the signal run on through a change.
        void design (const Params& p);

        RootLayout<D::maxAnalogPoles> analog;
        RootLayout<D::maxDigitalPoles> digital;
        BiquadCascade<D::maxStages> cascade;
    };

    // A design's stages and its two channel states, lent to a kernel that
    // runs several filters' stages in one pass (StereoCascade).
    struct StageView
    {
        const BiquadStage* stages = nullptr;
        int numStages = 0;
        double* offset[2]{}; // null for sections that take no offset
        double* delay1[2]{};
        double* delay2[2]{};
    };

    // The interface callers use without knowing the design type. It stores the requested
    // parameters and passes every change to applyParams, which the design classes implement.
    class Filter
    {
    public:
        virtual ~Filter() = default;

        // Fills the view while the design runs its steady stages on both
        // channels through process(); false (a glide, say) when it cannot.
        virtual bool steadyStages (StageView&) noexcept { return false; }

        virtual int kindCode() const = 0;
        virtual std::string name() const = 0;
        virtual int paramCount() const = 0;
        virtual ParamInfo paramInfo (int index) const = 0;
        virtual std::vector<RootPair> poleZeros() const = 0;
        virtual complex_t response (double normalizedFrequency) const = 0;
        virtual int channelCount() const = 0;
        virtual void reset() = 0;
        virtual void processFrame (float& left, float& right) = 0;
        virtual void processChannel (int channel, int numSamples, const float* in, float* out) = 0;
        virtual void processDouble (int numSamples, double* const* channels) = 0;
        // Entry k of indices (value i) filters the buffer pair k with the channel states 2i and 2i + 1.
        virtual void processPairs (int numSamples, float* const* pairs, const int* indices, int numIndices) = 0;
        virtual void process (int numSamples, float* const* channels) = 0;
        virtual void processMono (int numSamples, float* data) = 0;
        virtual void applyParams (const Params& p) = 0;

        // The values are stored before applyParams runs, and a running glide later reads params as
        // its target.
        void setParams (const Params& p)
        {
            params = p;
            applyParams (params);
        }

        // An unknown id is ignored without any sign to the caller. Each call redesigns the whole
        // filter, and on a smoothed filter restarts the glide, so several changes at once are
        // better sent through setParams.
        void setParam (int id, double value)
        {
            const int index = indexOfParam (id);
            if (index < 0)
                return;
            params[index] = value;
            applyParams (params);
        }

        // Asks each descriptor for its id and returns the position in Params, or -1 if none
        // matches.
        int indexOfParam (int id) const
        {
            for (int i = paramCount(); --i >= 0;)
                if (paramInfo (i).id == id)
                    return i;
            return -1;
        }

        // Returns the values as they were asked for. design() clamps its own copies, so a
        // frequency above half the rate is still reported unclamped.
        const Params& getParams() const { return params; }

    protected:
        Params params;
    };

    // Connects the virtual interface to the compile-time design D; everything that does not depend
    // on the channel states is here.
    template <class D>
    class FilterDesignBase : public Filter
    {
    public:
        int kindCode() const override { return D::kindCode; }
        std::string name() const override { return D::name(); }
        int paramCount() const override { return 4; }
        ParamInfo paramInfo (int index) const override { return paramInfoFor (index, D::maxOrder, D::isBandPass); }

        // Copies just the slots in use, since the fixed array may hold roots left over from a
        // design of higher order. The result is empty before the first design.
        std::vector<RootPair> poleZeros() const override
        {
            const auto& d = designObject.digital;
            return std::vector<RootPair> (d.pairs.begin(), d.pairs.begin() + d.numPairs());
        }

        complex_t response (double f) const override { return designObject.cascade.response (f); }

        void applyParams (const Params& p) override { designObject.design (p); }

    protected:
        DesignObject<D> designObject;
    };

    template <class D, int Channels = 2, class StateType = DirectFormII>
    class FilterDesign : public FilterDesignBase<D>
    {
        // process() and steadyStages() address states 0 and 1 directly, so another channel count
        // would not fit them.
        static_assert (Channels == 2, "the designs run two channels");

    public:
        using State = DirectFormIIState<D::maxStages>;

        FilterDesign()
        {
            // Must happen before any audio runs: the state's own default is 1.0e-8, while
            // ClassicLowPass needs 0 to keep silence exact.
            for (auto& s : states)
                s.offset = D::denormalOffset;
        }

        int channelCount() const override { return Channels; }

        void reset() override
        {
            for (auto& s : states)
                s.reset();
        }

        void processFrame (float& left, float& right) override
        {
            const auto& c = this->designObject.cascade;
            left = (float) c.processSample (left, states[0]);
            right = (float) c.processSample (right, states[1]);
        }

        // The channel is not range-checked. in and out may be the same buffer, because each sample
        // is read before its place is written; processMono and processPairs depend on this.
        void processChannel (int channel, int n, const float* in, float* out) override
        {
            const auto& c = this->designObject.cascade;
            auto& s = states[(size_t) channel];
            for (int i = 0; i < n; ++i)
                out[i] = (float) c.processSample (in[i], s);
        }

        // Works in place and keeps full double precision, with no narrowing to float between
        // filters.
        void processDouble (int n, double* const* channels) override
        {
            const auto& c = this->designObject.cascade;
            for (int ch = 0; ch < Channels; ++ch)
                for (int i = 0; i < n; ++i)
                    channels[ch][i] = c.processSample (channels[ch][i], states[(size_t) ch]);
        }

        void processPairs (int n, float* const* pairs, const int* indices, int numIndices) override
        {
            for (int k = 0; k < numIndices; ++k)
            {
                const int i = indices[k];
                if (i != 0)
                    continue; // two channels hold one pair of states only
                // Buffers are located by k and states by i, so entry k uses buffers 2k and 2k + 1.
                // If index 0 occurs twice, the second pair continues from the states the first one
                // left.
                processChannel (0, n, pairs[2 * k], pairs[2 * k]);
                processChannel (1, n, pairs[2 * k + 1], pairs[2 * k + 1]);
            }
        }

        void process (int n, float* const* channels) override
        {
            this->designObject.cascade.processStereo (n, channels[0], channels[1], states[0], states[1]);
        }

        // Advances the left channel's state only; the right one keeps what it last held.
        void processMono (int n, float* data) override { processChannel (0, n, data, data); }

        // Hands out live pointers, so whatever the kernel writes is what the next process() call
        // continues from.
        bool steadyStages (StageView& v) noexcept override
        {
            const auto& c = this->designObject.cascade;
            v.stages = c.stages.data();
            v.numStages = c.numStages;
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& s = states[(size_t) ch];
                v.offset[ch] = &s.offset;
                v.delay1[ch] = s.delay1.data();
                v.delay2[ch] = s.delay2.data();
            }
            return true;
        }

        // For running two designs side by side (BiquadCascade::processTwoStereo).
        const auto& getCascade() const noexcept { return this->designObject.cascade; }
        // Not const, because processTwoStereo advances the states it is given.
        State& getState (int channel) noexcept { return states[(size_t) channel]; }

    protected:
        std::array<State, (size_t) Channels> states {};
    };

    // A design whose later parameter changes glide over transitionSamples,
    // with the transition design rebuilt for every sample of the glide. Only
    // process and processMono glide; the other processing calls use the target.
    template <class D, int Channels = 2, class StateType = DirectFormII>
    class SmoothedFilterDesign : public FilterDesign<D, Channels, StateType>
    {
    public:
        explicit SmoothedFilterDesign (int transitionSamples_) : transitionSamples (transitionSamples_) {}

        // The first call starts directly at its values, as there is nothing to glide from. Later
        // calls restart the count, and the glide sets out from wherever transitionParams has got
        // to, so a change in mid-glide causes no jump. The target is designed at once in either
        // case.
        void applyParams (const Params& p) override
        {
            if (remaining < 0)
            {
                remaining = 0;
                transitionParams = p;
            }
            else
            {
                remaining = transitionSamples;
            }
            this->designObject.design (p);
        }

        void process (int n, float* const* channels) override { glide (n, channels, Channels); }

        // The one-entry array suffices because glide touches no second channel when numChannels is
        // 1.
        void processMono (int n, float* data) override
        {
            float* channels[1] = { data };
            glide (n, channels, 1);
        }

        // Only while no glide runs: a glide redesigns at every sample.
        bool steadyStages (StageView& v) noexcept override
        {
            return remaining <= 0 && FilterDesign<D, Channels, StateType>::steadyStages (v);
        }

        int getRemaining() const noexcept { return remaining; }
        const Params& getTransitionParams() const noexcept { return transitionParams; }

    private:
        int glide (int n, float* const* channels, int numChannels)
        {
            // How much of the block glides. With 100 samples remaining and blocks of 64, the first
            // block glides throughout and leaves 36; the second glides for 36 samples and runs the
            // last 28 on the target. The inner max turns the initial -1 into 0.
            const int k = std::min (n, std::max (0, remaining));
            if (k > 0)
            {
                std::array<double, 4> step {};
                // Divided by what remains, not by the full length, so the line continues across
                // blocks. From 1000 to 2000 with 100 samples left the step is 10; after 64 samples
                // the value is 1640, and 360 / 36 is 10 again.
                for (int i = 0; i < 4; ++i)
                    step[(size_t) i] = (this->params[i] - transitionParams[i]) / remaining;

                for (int s = 0; s < k; ++s)
                {
                    for (int i = 0; i < 4; ++i)
                        transitionParams[i] += step[(size_t) i];
                    // Steps come before the design, so the first sample already moves and the last
                    // one reaches the target.
                    transition.design (transitionParams);
                    // The transition runs on the same states as the target design, so the switch
                    // at the end of the glide needs no copying and loses no history.
                    for (int ch = numChannels; --ch >= 0;)
                        channels[ch][s] = (float) transition.cascade.processSample (channels[ch][s], this->states[(size_t) ch]);
                }

                remaining -= k;
                // Repeated additions leave rounding errors; copying the target makes the next
                // glide start from exact values.
                if (remaining == 0)
                    transitionParams = this->params;
            }

            // The rest of the block runs on fixed coefficients. If the glide filled the block, n -
            // k is 0 and no sample is touched.
            const auto& target = this->designObject.cascade;
            if (numChannels == 2)
                target.processStereo (n - k, channels[0] + k, channels[1] + k, this->states[0], this->states[1]);
            else
                for (int s = k; s < n; ++s)
                    channels[0][s] = (float) target.processSample (channels[0][s], this->states[0]);

            return k == n ? remaining : 0;
        }

        DesignObject<D> transition;
        Params transitionParams;
        int transitionSamples;
        // -1 means that no parameters have arrived yet, 0 that no glide is running, and a positive
        // value counts the samples left to glide.
        int remaining = -1;
    };
}

//==============================================================================
// Template definitions.
namespace Dsp
{
    // Multiplies the roots out into coefficients with unscaled numerators; applyLayout sets the
    // gain afterwards. For a single root with its zero at -1, as the low-pass gives, b0 and b1
    // both become 1.
    inline void BiquadStage::setPoleZeroPair (const RootPair& pair) noexcept
    {
        a0 = 1.0;
        if (pair.isSingle())
        {
            a1 = -pair.poles[0].real();
            a2 = 0.0;
            b0 = -pair.zeros[0].real();
            b1 = 1.0;
            b2 = 0.0;
            return;
        }

        // A complex first root stands for a conjugate pair.
        const auto& p1 = pair.poles[0];
        const auto& p2 = pair.poles[1];
        if (p1.imag() != 0.0)
        {
            // For a pole p and its conjugate the product is 1 - 2 Re(p) z^-1 + |p|^2 z^-2, and
            // std::norm is the squared magnitude. With p = 0.5 + 0.5j, a1 is -1 and a2 is 0.5. The
            // second root is not read.
            a1 = -2.0 * p1.real();
            a2 = std::norm (p1);
        }
        else
        {
            a1 = -(p1.real() + p2.real());
            a2 = p1.real() * p2.real();
        }

        const auto& z1 = pair.zeros[0];
        const auto& z2 = pair.zeros[1];
        b0 = 1.0;
        if (z1.imag() != 0.0)
        {
            b1 = -2.0 * z1.real();
            b2 = std::norm (z1);
        }
        else
        {
            // Real zeros may differ. The band-pass pair -1 and 1 gives b1 = 0 and b2 = -1, which
            // cancels both DC and half the rate.
            b1 = -(z1.real() + z2.real());
            b2 = z1.real() * z2.real();
        }
    }

    // Evaluates the stages on the unit circle, where z1 and z2 stand for delays of one and two
    // samples, and multiplies their ratios. An empty cascade gives 1. The offset is not part of
    // the result.
    template <int MaxStages>
    complex_t BiquadCascade<MaxStages>::response (double f) const noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        const double w = twoPi * f;
        const complex_t z1 = std::polar (1.0, -w);
        const complex_t z2 = std::polar (1.0, -2.0 * w);
        complex_t num (1.0), den (1.0);
        for (int i = 0; i < numStages; ++i)
        {
            const auto& s = stages[(size_t) i];
            num *= (s.b0 + s.b1 * z1 + s.b2 * z2) / s.a0;
            den *= 1.0 + (s.a1 * z1 + s.a2 * z2) / s.a0;
        }
        return num / den;
    }

    // The stages must be filled with their raw coefficients first, because the gain is measured on
    // the cascade itself.
    template <int MaxStages>
    template <int MaxPoles>
    void BiquadCascade<MaxStages>::applyLayout (const RootLayout<MaxPoles>& layout) noexcept
    {
        numStages = (layout.numPoles + 1) / 2;
        for (int i = 0; i < numStages; ++i)
            stages[(size_t) i].setPoleZeroPair (layout.pairs[(size_t) i]);

        // Without stages there is nothing to scale, and 1.0 / numStages below would divide by
        // zero.
        if (numStages == 0)
            return;

        // The normalising gain is spread evenly over the stages.
        constexpr double twoPi = 6.283185307179586;
        const double r = std::abs (response (layout.normalW / twoPi));
        // Each stage takes the numStages-th root of the correction. With a measured magnitude of
        // 16 and two stages, each is scaled by 0.25, together 1/16. Only the b coefficients
        // change, so the poles stay in place.
        const double s = std::pow (layout.normalGain / r, 1.0 / numStages);
        for (int i = 0; i < numStages; ++i)
        {
            auto& st = stages[(size_t) i];
            st.b0 *= s;
            st.b1 *= s;
            st.b2 *= s;
        }
    }

    namespace Detail
    {
        // The ranges in which every design is finite and stable. Frequencies
        // are fractions of the rate; at the resonance's upper end the first
        // pole pair nears the imaginary axis (it crosses it near 44.3), at
        // its lower end the pole angle nears the real axis' tangent pole.
        // Whatever a caller asks for is held inside them.
        constexpr double lowestFraction = 1.0e-7, highestFraction = 0.5 - 1.0e-7;
        // As a fraction of the rate: at 48000 it is 0.048 Hz. It keeps the two band edges apart,
        // so the tangent of half their distance is not zero.
        constexpr double narrowestBand = 1.0e-6;
        constexpr double lowestResonance = 0.01, highestResonance = 44.0;

        // Stands for a zero at infinity, which these all-pole prototypes have. The transforms test
        // for it with isInfinite before any arithmetic, which would otherwise produce NaN.
        inline complex_t infinity() noexcept { return complex_t (std::numeric_limits<double>::infinity(), 0.0); }
        inline bool isInfinite (complex_t c) noexcept { return std::isinf (c.real()) || std::isinf (c.imag()); }

        template <int MaxPoles>
        void designPrototype (RootLayout<MaxPoles>& layout, int n, double x)
        {
            constexpr double pi = 3.141592653589793;
            constexpr double spread = 0.7068583470577035;
            layout.clear();
            layout.normalW = 0.0;
            layout.normalGain = 1.0;

            // A single pole has no pair to resonate, so x has no effect at order 1.
            if (n == 1)
            {
                layout.addSingle (-1.0, infinity());
                return;
            }

            // The first pair follows the resonance; at x = 1 it sits at -1 +- j.
            complex_t first;
            if (x >= 1.0)
            {
                // A higher x turns the angle towards the imaginary axis and so shrinks the
                // damping. At x = 40 theta is about 1.649, the tangent about 12.7 and the pole
                // about -0.079 + j.
                const double theta = 3.0 * pi / 4.0 - (x - 1.0) / 39.0 * spread;
                first = complex_t (-1.0 / std::tan (pi - theta), 1.0);
            }
            else
            {
                // Below 1 the pole moves towards the real axis instead. At x = 0.02, 1 / x - 1 is
                // 49, theta is about 3.063 and the pole about -1 + 0.079j. Both branches give -1 +
                // j at x = 1, so they join without a jump.
                const double theta = 3.0 * pi / 4.0 + (1.0 / x - 1.0) / 49.0 * spread;
                first = complex_t (-1.0, std::tan (pi - theta));
            }
            layout.addConjugatePair (first, infinity());

            // Starts at 1 because the resonant pair takes the place of k = 0; orders 2 and 3 skip
            // the loop. For order 4 there is one pass, with an angle of 157.5 degrees and a pole
            // near -1.307 + 0.541j.
            for (int k = 1; k <= n / 2 - 1; ++k)
            {
                const double phi = (2 * k + 1) * pi / (2.0 * n) + pi / 2.0;
                layout.addConjugatePair (std::sqrt (2.0) * complex_t (std::cos (phi), std::sin (phi)), infinity());
            }

            // The real pole comes last, as the layout's slot arithmetic requires.
            if (n % 2 == 1)
                layout.addSingle (-1.0, infinity());
        }

        template <int MaxPoles>
        void designClassicPrototype (RootLayout<MaxPoles>& layout, int n)
        {
            constexpr double pi = 3.141592653589793;
            layout.clear();
            layout.normalW = 0.0;
            layout.normalGain = 1.0;
            // The angles are spaced by pi / n in the left half-plane. Order 4 gives 112.5 and
            // 157.5 degrees; order 3 gives 120 degrees and the real pole at -1 below.
            for (int k = 0; k < n / 2; ++k)
                layout.addConjugatePair (std::polar (1.0, pi / 2.0 + (2 * k + 1) * pi / (2.0 * n)), infinity());
            if (n % 2 == 1)
                layout.addSingle (-1.0, infinity());
        }

        // Scales the analog roots to the cutoff and applies the bilinear map, which takes the left
        // half-plane inside the unit circle. At fc = 0.25, g is 1, so a pole at -1 goes to 0 and
        // one at -1 + j goes to -0.2 + 0.4j.
        template <int MaxPoles, int MaxDigital>
        void lowPassTransform (double fc, RootLayout<MaxDigital>& digital, const RootLayout<MaxPoles>& analog)
        {
            constexpr double pi = 3.141592653589793;
            // The tangent is the prewarping: it makes the analog frequency 1 land exactly on fc,
            // which the bilinear map would otherwise shift.
            const double g = std::tan (pi * fc);
            auto map = [g] (complex_t c) {
                // The limit of the map at infinity is -1, so these zeros fall on half the sample
                // rate.
                if (isInfinite (c))
                    return complex_t (-1.0);
                c *= g;
                return (1.0 + c) / (1.0 - c);
            };

            digital.clear();
            const int pairs = analog.numPoles / 2;
            for (int i = 0; i < pairs; ++i)
            {
                const auto& a = analog.pairs[(size_t) i];
                // Mapping one root is enough; addConjugatePair supplies the other as an exact
                // conjugate.
                digital.addConjugatePair (map (a.poles[0]), map (a.zeros[0]));
            }
            if (analog.numPoles % 2 == 1)
            {
                const auto& a = analog.pairs[(size_t) pairs];
                digital.addSingle (map (a.poles[0]).real(), map (a.zeros[0]).real());
            }
            digital.normalW = analog.normalW;
            digital.normalGain = analog.normalGain;
        }

        template <int MaxPoles, int MaxDigital>
        void highPassTransform (double fc, RootLayout<MaxDigital>& digital, const RootLayout<MaxPoles>& analog)
        {
            constexpr double pi = 3.141592653589793;
            // The inverse tangent factor and the minus sign in the map mirror the low-pass: zeros
            // at infinity go to 1, which is DC, and stable poles still land inside the unit
            // circle.
            const double g = 1.0 / std::tan (pi * fc);
            auto map = [g] (complex_t c) {
                if (isInfinite (c))
                    return complex_t (1.0);
                c *= g;
                return -(1.0 + c) / (1.0 - c);
            };

            digital.clear();
            const int pairs = analog.numPoles / 2;
            for (int i = 0; i < pairs; ++i)
            {
                const auto& a = analog.pairs[(size_t) i];
                digital.addConjugatePair (map (a.poles[0]), map (a.zeros[0]));
            }
            if (analog.numPoles % 2 == 1)
            {
                const auto& a = analog.pairs[(size_t) pairs];
                digital.addSingle (map (a.poles[0]).real(), map (a.zeros[0]).real());
            }
            // The reference point is mirrored as well: the prototype's 0 becomes pi, so the gain
            // is set at half the sample rate.
            digital.normalW = pi - analog.normalW;
            digital.normalGain = analog.normalGain;
        }

        template <int MaxPoles, int MaxDigital>
        void bandPassTransform (double fc, double fw, RootLayout<MaxDigital>& digital, const RootLayout<MaxPoles>& analog)
        {
            constexpr double pi = 3.141592653589793;
            constexpr double twoPi = 6.283185307179586;
            const double ww = twoPi * fw;
            // fc is the middle of the band. If the lower edge falls below zero it is held just
            // above it and the width is kept, so the band moves up: fc = 0.02 with fw = 0.1 covers
            // about 0 to 0.1, not 0 to 0.07.
            double w1 = twoPi * fc - ww / 2.0;
            if (w1 < 1.0e-8)
                w1 = 1.0e-8;
            // A band that starts at the top still keeps its width below pi.
            w1 = std::min (w1, pi - 1.0e-8 - twoPi * narrowestBand);
            double w2 = w1 + ww;
            // The edges stay strictly between 0 and pi, because the half-angle tangents used for
            // normalW would be zero or unbounded at the ends. A very wide band is cut off here.
            if (w2 > pi - 1.0e-8)
                w2 = pi - 1.0e-8;

            const double a = std::cos ((w2 + w1) * 0.5) / std::cos ((w2 - w1) * 0.5);
            const double b = 1.0 / std::tan ((w2 - w1) * 0.5);
            const double a2 = a * a, b2 = b * b, ab2 = 2.0 * a * b;

            struct Roots
            {
                complex_t first, second;
            };
            // Takes one analog root to two digital ones: first a bilinear step, then the two
            // solutions of a quadratic set by the band edges. With fc = 0.25 and fw = 0.1, a is
            // about 0 and b about 3.078; a pole at -1 gives c = 0 and the roots are about 0.714j
            // and -0.714j. A zero at infinity splits into half the rate and DC.
            auto map = [&] (complex_t c) -> Roots {
                if (isInfinite (c))
                    return { complex_t (-1.0), complex_t (1.0) };
                c = (1.0 + c) / (1.0 - c);
                const double k = b2 * (a2 - 1.0);
                const complex_t v = std::sqrt (4.0 * (k + 1.0) * c * c + 8.0 * (k - 1.0) * c + 4.0 * (k + 1.0));
                const complex_t d = 2.0 * (b - 1.0) * c + 2.0 * (b + 1.0);
                const complex_t u = ab2 * (c + 1.0);
                return { (u - v) / d, (u + v) / d };
            };

            digital.clear();
            const int pairs = analog.numPoles / 2;
            for (int i = 0; i < pairs; ++i)
            {
                const auto& r = analog.pairs[(size_t) i];
                const auto p = map (r.poles[0]);
                const auto z = map (r.zeros[0]);
                // The two images of a pole are not conjugates of each other in general, so each
                // forms its own stage with its own conjugate. The first stage gets both its zeros
                // at -1, the second both at 1.
                digital.addConjugatePair (p.first, z.first);
                digital.addConjugatePair (p.second, z.second);
            }
            if (analog.numPoles % 2 == 1)
            {
                const auto& r = analog.pairs[(size_t) pairs];
                const auto p = map (r.poles[0]);
                const auto z = map (r.zeros[0]);
                // The images of a real pole belong together, either as two real poles or as a
                // conjugate pair, so they share one stage, with zeros at -1 and 1. The pole count
                // stays even.
                digital.addPair (p.first, p.second, z.first, z.second);
            }

            const double w0 = analog.normalW;
            // The geometric mean of the warped edges, warped back. With edges at 0.2 and 0.3 of
            // the rate the tangents are about 0.727 and 1.376, their product is 1 and the
            // reference is pi / 2, a quarter of the rate.
            digital.normalW = 2.0 * std::atan (std::sqrt (std::tan ((w2 + w0) * 0.5) * std::tan ((w1 + w0) * 0.5)));
            digital.normalGain = analog.normalGain;
        }
    }

    template <class D>
    void DesignObject<D>::design (const Params& p)
    {
        using namespace Detail;
        // Position 3 is checked below for NaN alone, because an infinite value is dealt with
        // later: a resonance is clamped, and a bandwidth is cut to the largest band.
        const double fs = p[0];
        // A rate or frequency that is not a number designs nothing: the last
        // design stays (none at first, which passes the signal).
        if (! (fs > 0.0) || ! std::isfinite (fs) || ! std::isfinite (p[2]) || std::isnan (p[3]))
            return;
        const int order = clampOrder (p[1]);
        // A frequency beyond half the rate is pulled just below it: 30000 at a rate of 48000 is
        // 0.625 and becomes 0.5 - 1.0e-7. At exactly 0.5 the prewarping tangent would be
        // unbounded.
        const double fc = std::clamp (p[2] / fs, lowestFraction, highestFraction);

        if constexpr (D::isBandPass)
        {
            // The resonance is fixed because position 3 carries the bandwidth in this design.
            designPrototype (analog, order, 0.7071);
            // Edges that arrive in any order (one on or past the other) give
            // the narrowest band, not a zero or negative width.
            bandPassTransform (fc, std::max (p[3] / fs, narrowestBand), digital, analog);
        }
        else
        {
            if constexpr (D::classicPrototype)
                designClassicPrototype (analog, order);
            else
                designPrototype (analog, order, std::clamp (p[3], lowestResonance, highestResonance));
            if constexpr (D::kindCode == 0)
                lowPassTransform (fc, digital, analog);
            else
                highPassTransform (fc, digital, analog);
        }
        // Comes last, since it reads the finished digital roots together with their reference
        // frequency and gain.
        cascade.applyLayout (digital);
    }
}
