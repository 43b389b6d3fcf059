#pragma once

#include "amp/AmpTableLookup.h"
#include "amp/KSKneeCurves.h"
#include "amp/TriodeIpSolver.h"
#include "amp/WdfAffine.h"
#include "amp/WdfNode.h"
#include "amp/WdfSettle.h"

#include <cmath>
#include <type_traits>
#include <utility>

// The wave-digital triode stages of the "Mesa Double" channels. Each stage is
// its netlist, a solver and a root; its lookup tables arrive later through
// the solver (offered, and taken at the start of a block), and until then
// the solver runs on Newton alone.
// Samples are volts at the stage's grid; processing is in place, one sample
// at a time, in double precision.
//
// A stage may start from a wave-state snapshot (text, or empty for zero waves)
// loaded at the end of its construction.
//
// Threads: built on the building thread; processed on the audio thread only.
namespace MesaDouble3CH
{
    // The snapshot documents by stage and by rate class.
    enum class TriodeStageKind
    {
        ch1V1aClean = 0,
        ch1V1aPushed,
        ch1V2aClean,
        ch1V2aPushed,
        ch3V1a,
        ch3V2a,
        numKinds
    };

    // The stages run at four times the host's rate (inside the channels'
    // oversamplers), so their documents are for 4 x 44100, 48000, 88200
    // and 96000 Hz.
    constexpr int numSnapshotRates = 4;
    constexpr int snapshotRates[numSnapshotRates] = { 176400, 192000, 352800, 384000 };

    // 0..3 by the stage's rate: 176400, 192000, 352800; any other rate
    // (truncated) the 384000 one.
    int snapshotRateClass (float stageRate) noexcept;
    // The stage's part of its documents' names.
    const char* snapshotStageName (TriodeStageKind kind) noexcept;
    // The document's file name, e.g. "dualrectifier_ch3_v1a_44100.xml".
    juce::String snapshotFileName (TriodeStageKind kind, int rateClass);

    // Both lanes of a pair of raw outputs as the stages' plain shape has them.
    [[gnu::always_inline]] inline void narrowPair (__m128d raw, float& l, float& r) noexcept
    {
        alignas (16) float v[4];
        _mm_store_ps (v, _mm_cvtpd_ps (raw));
        l = v[0];
        r = v[1];
    }

    // Brings a triode stage to rest with its grid at `input` volts (exactly,
    // whatever its snapshot was) and records the rest point in its solver, so
    // tables handed over later agree with it. Returns the stage's output at
    // rest. The building thread, before any block.
    template <class Stage>
    float settleTriodeStage (Stage& stage, float input)
    {
        const float out = WdfSettle::settleCircuit (stage, input);
        stage.solver.setRestPoint (stage.getRoot().a, stage.solver.i);
        return out;
    }

    // The cathode and plate subtrees of a triode stage as affine maps
    // (WdfAffineSubtree), the plate's with the voltage the stage reads out.
    //
    // While the grid does not conduct, the triode sends back into the cathode
    // its incident wave less 2 R1 i, and into the plate its incident wave
    // plus 2 R2 i: the folded maps take the current alone.
    template <int cathodeStates, int plateStates>
    struct TriodeStageMaps
    {
        WdfAffineSubtree<cathodeStates> cathode;
        WdfAffineSubtree<plateStates> plate;
        WdfAffineFolded<cathodeStates> cathodeByCurrent;
        WdfAffineFolded<plateStates> plateByCurrent;

        template <class Stage, class Cathode, class Plate>
        void probe (Stage& stage, Cathode& cathodeTop, Plate& plateTop)
        {
            cathode.probe (cathodeTop, [] { return 0.0; });
            plate.probe (plateTop, [&stage] { return stage.rawOutput(); });
            cathodeByCurrent.fold (cathode, -2.0 * stage.solver.portResistance (TriodeIpSolver::cathode));
            plateByCurrent.fold (plate, 2.0 * stage.solver.portResistance (TriodeIpSolver::plate));
            cathodePair.set (cathode, cathodeByCurrent);
            platePair.set (plate, plateByCurrent);
        }

        bool sameAs (const TriodeStageMaps& other) const noexcept
        {
            return sameMaps (cathode, other.cathode) && sameMaps (plate, other.plate);
        }

        WdfAffinePair<cathodeStates> cathodePair;
        WdfAffinePair<plateStates> platePair;
    };

    // Two twin stages (left and right) in the two lanes of one vector, from
    // sample `from` for as long as neither grid conducts and both points lie
    // on the planes, at most up to `to`; returns where it stopped. The
    // states go in and out through the circuits.
    template <class Stage>
    int runTwinsOnPlanes (Stage& left, Stage& right, float* l, float* r, int from, int to) noexcept
    {
        constexpr int NK = std::remove_reference_t<decltype (left.maps.cathode)>::numStates;
        constexpr int NP = std::remove_reference_t<decltype (left.maps.plate)>::numStates;
        const auto& cathode = left.maps.cathodePair;
        const auto& plate = left.maps.platePair;
        __m128d sk[NK], sp[NP];
        for (int k = 0; k < NK; ++k)
            sk[k] = _mm_set_pd (*right.maps.cathode.state[k], *left.maps.cathode.state[k]);
        for (int k = 0; k < NP; ++k)
            sp[k] = _mm_set_pd (*right.maps.plate.state[k], *left.maps.plate.state[k]);
        const double R1 = left.solver.portResistance (TriodeIpSolver::cathode);
        const double threshold = left.solver.gridThreshold();
        int i = from;
        // Twins on one plane look up both points at once.
        const auto* useL = left.solver.tablesInUse();
        const auto* useR = right.solver.tablesInUse();
        if (useL != nullptr && useR != nullptr && useL->plane != nullptr && useL->plane == useR->plane)
        {
            const TriodePlane& surface = *useL->plane;
            const __m128d offset = _mm_set_pd (useR->planeOffset, useL->planeOffset);
            const __m128d r1 = _mm_set1_pd (R1), limit = _mm_set1_pd (threshold);
            for (; i < to; ++i)
            {
                const __m128d ag = _mm_set_pd ((double) r[i], (double) l[i]);
                const __m128d ak = cathode.reflected (sk);
                const __m128d u = _mm_sub_pd (ag, ak), w = _mm_sub_pd (plate.reflected (sp), ak);
                __m128d current;
                if (! surface.lookUpPair (u, w, current))
                    break;
                current = _mm_add_pd (current, offset);
                if (_mm_movemask_pd (_mm_cmple_pd (_mm_add_pd (u, _mm_mul_pd (current, r1)), limit)) != 3)
                    break;
                _mm_storel_pd (&left.solver.i, current);
                _mm_storeh_pd (&right.solver.i, current);
                cathode.advance (sk, current);
                const __m128d out = plate.advance (sp, current);
                Stage::shapePair (out, l[i], r[i]);
            }
        }
        else
        for (; i < to; ++i)
        {
            const __m128d ag = _mm_set_pd ((double) r[i], (double) l[i]);
            const __m128d ak = cathode.reflected (sk);
            const __m128d u = _mm_sub_pd (ag, ak), w = _mm_sub_pd (plate.reflected (sp), ak);
            const double uL = _mm_cvtsd_f64 (u), uR = _mm_cvtsd_f64 (_mm_unpackhi_pd (u, u));
            const double wL = _mm_cvtsd_f64 (w), wR = _mm_cvtsd_f64 (_mm_unpackhi_pd (w, w));
            double iL, iR;
            if (! (left.solver.planeCurrent (uL, wL, iL) && uL + iL * R1 <= threshold
                   && right.solver.planeCurrent (uR, wR, iR) && uR + iR * R1 <= threshold))
                break;
            left.solver.i = iL;
            right.solver.i = iR;
            const __m128d current = _mm_set_pd (iR, iL);
            cathode.advance (sk, current);
            const __m128d out = plate.advance (sp, current);
            Stage::shapePair (out, l[i], r[i]);
        }
        alignas (16) double pair[2];
        for (int k = 0; k < NK; ++k)
        {
            _mm_store_pd (pair, sk[k]);
            *left.maps.cathode.state[k] = pair[0];
            *right.maps.cathode.state[k] = pair[1];
        }
        for (int k = 0; k < NP; ++k)
        {
            _mm_store_pd (pair, sp[k]);
            *left.maps.plate.state[k] = pair[0];
            *right.maps.plate.state[k] = pair[1];
        }
        return i;
    }

    // Runs L stages of one kind side by side, one per lane (the channels
    // of a stereo block), each sample through the maps: the triode between
    // them as the stage's own step has it. A block's last sample takes the
    // stage's own step, so each circuit's waves are its own at a block's
    // end (what settling, snapshots and twins copy). Stage provides maps,
    // solver, rawOutput(), shape (raw) and stepOne (x).
    // Samples [from, to) of L stages, each on its own.
    template <class Stage, int L>
    void runTriodeRange (Stage* const (&stages)[L], float* const (&samples)[L], int from, int to) noexcept
    {
        constexpr int NK = std::remove_reference_t<decltype (std::declval<Stage&>().maps.cathode)>::numStates;
        constexpr int NP = std::remove_reference_t<decltype (std::declval<Stage&>().maps.plate)>::numStates;
        double sk[L][NK], sp[L][NP];
        double R1[L], threshold[L];
        for (int l = 0; l < L; ++l)
        {
            stages[l]->maps.cathode.load (sk[l]);
            stages[l]->maps.plate.load (sp[l]);
            R1[l] = stages[l]->solver.portResistance (TriodeIpSolver::cathode);
            threshold[l] = stages[l]->solver.gridThreshold();
        }
        for (int i = from; i < to; ++i)
            for (int l = 0; l < L; ++l)
            {
                auto& stage = *stages[l];
                const double a[3] = { (double) samples[l][i], stage.maps.cathode.reflected (sk[l]),
                                      stage.maps.plate.reflected (sp[l]) };
                double current;
                if (stage.solver.planeCurrent (a[0] - a[1], a[2] - a[1], current)
                    && a[0] - a[1] + current * R1[l] <= threshold[l])
                {
                    stage.solver.i = current;
                    stage.maps.cathodeByCurrent.advance (sk[l], current);
                    samples[l][i] = stage.shape (stage.maps.plateByCurrent.advance (sp[l], current));
                    continue;
                }
                double V[3];
                stage.solver.solve (a, V);
                // As the root reflects: a wave that is not finite goes out as 0.
                const double bk = 2.0 * V[1] - a[1], bp = 2.0 * V[2] - a[2];
                stage.maps.cathode.advance (sk[l], std::isfinite (bk) ? bk : 0.0);
                samples[l][i] = stage.shape (stage.maps.plate.advance (sp[l], std::isfinite (bp) ? bp : 0.0));
            }
        for (int l = 0; l < L; ++l)
        {
            stages[l]->maps.cathode.store (sk[l]);
            stages[l]->maps.plate.store (sp[l]);
        }
    }

    template <class Stage, int L>
    void runTriodeLanes (Stage* const (&stages)[L], float* const (&samples)[L], int numSamples) noexcept
    {
        for (auto* stage : stages)
            stage->solver.adoptOffered();
        bool mapped = true;
        for (auto* stage : stages)
            mapped = mapped && stage->maps.cathode.valid && stage->maps.plate.valid;
        int i = 0;
        if (mapped && numSamples > 1)
        {
            const int end = numSamples - 1;
            if constexpr (L == 2)
            {
                if (stages[0]->maps.sameAs (stages[1]->maps))
                {
                    // Twins share one vector while both rest on their planes;
                    // a sample off them is run lane by lane.
                    while (i < end)
                    {
                        i = runTwinsOnPlanes (*stages[0], *stages[1], samples[0], samples[1], i, end);
                        if (i < end)
                        {
                            runTriodeRange (stages, samples, i, i + 1);
                            ++i;
                        }
                    }
                }
            }
            if (i < end)
                runTriodeRange (stages, samples, i, end);
            i = end;
        }
        for (; i < numSamples; ++i)
            for (int l = 0; l < L; ++l)
                samples[l][i] = stages[l]->stepOne (samples[l][i]);
    }

    // Both sides of a stereo block (each stage's own processPair, compiled
    // with its stage so the stage's curves inline).
    template <class Stage>
    void processPair (Stage& left, Stage& right, int numSamples, float* l, float* r) noexcept
    {
        Stage::processPair (left, right, numSamples, l, r);
    }

    // Gives `to` (a twin built alike) the state `from` rests in.
    template <class Stage>
    void copyTriodeState (Stage& from, Stage& to)
    {
        WdfSettle::copyState (from, to);
        to.solver.i = from.solver.i;
        to.solver.setRestPoint (from.getRoot().a, from.solver.i);
    }

    //==============================================================================
    // Channel 1's passive tone stack on the first triode's plate: the star
    // equivalent of the 125k / 100n / 47n delta, the treble arm and the pots.
    // Clean has the treble's 10M / 2n / 250p network, pushed a 2.25n capacitor.
    struct Ch1ToneStackStar
    {
        explicit Ch1ToneStackStar (double T);
        static constexpr double R = 125000.0, Ca = 1.0e-7, Cb = 4.7e-8;

        WdfResistor R2 { 150000.0, "R2" };
        WdfRCNetwork za;
        WdfSeriesAdaptor<WdfResistor, WdfRCNetwork> sa;
        WdfResistor Rt { 250000.0, "Rt" };
        WdfParallelCR zb;
        WdfSeriesAdaptor<WdfResistor, WdfParallelCR> sb;
        WdfParallelRC zc;
        WdfResistor Rm { 12500.0, "Rm" };
        WdfSeriesAdaptor<WdfParallelRC, WdfResistor> sc;

        // Between the middle of "Rt" and the far end of "zb".
        double output() const noexcept { return -(0.5 * Rt.voltage() + zb.voltage()); }
    };

    struct Ch1ToneStackCircuitClean : Ch1ToneStackStar
    {
        static constexpr int numStates = 6;
        explicit Ch1ToneStackCircuitClean (double T);
        WdfResistor R1 { 1.0e7, "R1" };
        WdfCapacitor C1;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> Serie1;
        WdfCapacitor C2;
        WdfParallelAdaptor<decltype (Serie1), WdfCapacitor> P1;
        WdfSeriesAdaptor<decltype (P1), decltype (sb)> s1t;
        WdfParallelAdaptor<decltype (sa), decltype (s1t)> P2;
        WdfSeriesAdaptor<decltype (P2), decltype (sc)> top;
    };

    struct Ch1ToneStackCircuitPushed : Ch1ToneStackStar
    {
        static constexpr int numStates = 5;
        explicit Ch1ToneStackCircuitPushed (double T);
        WdfCapacitor C1;
        WdfSeriesAdaptor<WdfCapacitor, decltype (sb)> s1t;
        WdfParallelAdaptor<decltype (sa), decltype (s1t)> P2;
        WdfSeriesAdaptor<decltype (P2), decltype (sc)> top;
    };

    //==============================================================================
    // Channel 1's first triode, its plate load the tone stack.
    template <class ToneStack>
    struct Ch1V1aNodes
    {
        explicit Ch1V1aNodes (float sampleRate);
        const double T;
        WdfResistiveSource Vsrc { 0.0, 1.0, "Vsrc" };
        WdfResistor Rk { 1800.0, "Rk" };
        WdfResistor Rk1 { 100.0, "Rk1" };
        WdfCapacitor Ck1;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> SerieAtCathode;
        WdfParallelAdaptor<WdfResistor, decltype (SerieAtCathode)> ParallelAtCathode;
        ToneStack ts;
        WdfCapacitor Cp;
        WdfParallelAdaptor<decltype (ts.top), WdfCapacitor> ParallelOfTS;
        WdfResistiveSource Vdd { 413, 200000.0, "Vdd" };
        WdfParallelAdaptor<decltype (ParallelOfTS), WdfResistiveSource> ParallelOfVdd;
        TriodeIpSolver solver;
        WdfTriodeRoot<TriodeIpSolver> triodeRoot;
    };

    template <class ToneStack>
    class Ch1V1aStage : public Ch1V1aNodes<ToneStack>,
                        public WdfTriodeStage<TriodeIpSolver, decltype (Ch1V1aNodes<ToneStack>::ParallelAtCathode),
                                              decltype (Ch1V1aNodes<ToneStack>::ParallelOfVdd)>
    {
    public:
        Ch1V1aStage (float sampleRate, const juce::String& snapshot);
        void process (int numSamples, float* samples) noexcept;

        double rawOutput() const noexcept { return this->ts.output(); }
        [[gnu::always_inline]] static float shape (double raw) noexcept { return (float) raw; }
        [[gnu::always_inline]] static void shapePair (__m128d raw, float& l, float& r) noexcept { narrowPair (raw, l, r); }
        float stepOne (float x) noexcept;
        static void processPair (Ch1V1aStage& left, Ch1V1aStage& right, int numSamples, float* l, float* r) noexcept;
        TriodeStageMaps<1, ToneStack::numStates + 1> maps;
    };

    using Ch1V1aCleanStage = Ch1V1aStage<Ch1ToneStackCircuitClean>;
    using Ch1V1aPushedStage = Ch1V1aStage<Ch1ToneStackCircuitPushed>;

    //==============================================================================
    // Channel 1's second triode: grid and cathode alike, the plate networks differ.
    struct Ch1V2aCommon
    {
        explicit Ch1V2aCommon (float sampleRate);
        const double T;
        WdfResistiveSource Vsrc { 0.0, 475000.0, "Vsrc" };
        WdfResistor rk0 { 100.0, "rk0" };
        WdfCapacitor ck0;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> sk0;
        WdfCapacitor ck;
        WdfParallelAdaptor<decltype (sk0), WdfCapacitor> pk0;
        WdfResistor rk { 1800.0, "rk" };
        WdfParallelAdaptor<decltype (pk0), WdfResistor> pk;
        WdfResistiveSource vdd { 394, 100000.0, "vdd" };
        WdfCapacitor cp;
        WdfResistor rpNext { 330000.0, "rpNext" };
        WdfCapacitor cpNext;
        WdfParallelAdaptor<WdfResistor, WdfCapacitor> ppNext;
    };

    struct Ch1V2aCleanNodes : Ch1V2aCommon
    {
        static constexpr int numPlateStates = 4;
        explicit Ch1V2aCleanNodes (float sampleRate);
        WdfResistor rp1 { 3.3e6, "rp1" };
        WdfCapacitor cp1;
        WdfParallelAdaptor<WdfResistor, WdfCapacitor> pp1;
        WdfCapacitor cp0;
        WdfResistor rp0 { 2.0e7, "rp0" };
        WdfSeriesAdaptor<WdfCapacitor, WdfResistor> sp0;
        WdfParallelAdaptor<decltype (sp0), decltype (ppNext)> pp0;
        WdfSeriesAdaptor<decltype (pp1), decltype (pp0)> sp1;
        WdfSeriesAdaptor<WdfCapacitor, decltype (sp1)> sp;
        WdfParallelAdaptor<WdfResistiveSource, decltype (sp)> pp;
        TriodeIpSolver solver;
        WdfTriodeRoot<TriodeIpSolver> triodeRoot;
    };

    struct Ch1V2aPushedNodes : Ch1V2aCommon
    {
        static constexpr int numPlateStates = 3;
        explicit Ch1V2aPushedNodes (float sampleRate);
        WdfResistor rp2 { 3.3e6, "rp2" };
        WdfCapacitor cp2;
        WdfParallelAdaptor<WdfResistor, WdfCapacitor> pp2;
        WdfSeriesAdaptor<decltype (pp2), decltype (ppNext)> sp2;
        WdfResistor rp3 { 2.0e7, "rp3" };
        WdfParallelAdaptor<WdfResistor, decltype (sp2)> pp3;
        WdfSeriesAdaptor<WdfCapacitor, decltype (pp3)> sp;
        WdfParallelAdaptor<WdfResistiveSource, decltype (sp)> pp;
        TriodeIpSolver solver;
        WdfTriodeRoot<TriodeIpSolver> triodeRoot;
    };

    template <class Nodes>
    class Ch1V2aStage : public Nodes,
                        public WdfTriodeStage<TriodeIpSolver, decltype (Nodes::pk), decltype (Nodes::pp)>
    {
    public:
        Ch1V2aStage (float sampleRate, const juce::String& snapshot);
        void process (int numSamples, float* samples) noexcept;

        double rawOutput() const noexcept { return this->cpNext.voltage(); }
        [[gnu::always_inline]] static float shape (double raw) noexcept { return (float) raw; }
        [[gnu::always_inline]] static void shapePair (__m128d raw, float& l, float& r) noexcept { narrowPair (raw, l, r); }
        float stepOne (float x) noexcept;
        static void processPair (Ch1V2aStage& left, Ch1V2aStage& right, int numSamples, float* l, float* r) noexcept;
        TriodeStageMaps<2, Nodes::numPlateStates> maps;
    };

    using Ch1V2aCleanStage = Ch1V2aStage<Ch1V2aCleanNodes>;
    using Ch1V2aPushedStage = Ch1V2aStage<Ch1V2aPushedNodes>;

    //==============================================================================
    // The first triode of channels 2 and 3 (one circuit serves both).
    struct Ch3V1aNodes
    {
        explicit Ch3V1aNodes (float sampleRate);
        const double T;
        // The 250k pot after the plate, its wiper at 9 %: 22.5k below the
        // wiper ("Ro"), 227.5k above it ("Roc"). This is the divider the
        // settled plate wave (about 217 V at rest) and the table's plate
        // range of 210..275 V are made for.
        const float potValue = 250000.0f;
        const float wiperShare = 0.09f;
        WdfResistiveSource Vsrc { 0.0, 10000.0, "Vsrc" };
        WdfResistor Rk0 { 1800.0, "Rk0" };
        WdfResistor Rk1 { 100.0, "Rk1" };
        WdfCapacitor Ck;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> SerieAtCathode;
        WdfParallelAdaptor<WdfResistor, decltype (SerieAtCathode)> ParallelAtCathode;
        WdfResistiveSource VddAtPlate { 413, 220000.0, "VddAtPlate" };
        WdfResistor Rp0 { 2.2e6, "Rp0" };
        WdfCapacitor Cp1;
        WdfResistor Rp1 { 519400.0, "Rp1" };
        WdfParallelAdaptor<WdfCapacitor, WdfResistor> ParallelFor680kAnd2nAtPlate;
        WdfResistor Ro;
        WdfResistor Roc;
        WdfCapacitor Cp2;
        WdfParallelAdaptor<WdfResistor, WdfCapacitor> ParallelForRocAnd1nAtPlate;
        WdfResistor RpNext { 475000.0, "RpNext" };
        WdfCapacitor CpNext;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> SerieForRpNextAndCpNext;
        WdfParallelAdaptor<decltype (SerieForRpNextAndCpNext), WdfResistor> ParallelForSpNextAndRout;
        WdfSeriesAdaptor<decltype (ParallelForRocAnd1nAtPlate), decltype (ParallelForSpNextAndRout)> SerieAtPlateOut;
        WdfSeriesAdaptor<decltype (ParallelFor680kAnd2nAtPlate), decltype (SerieAtPlateOut)>
            SerieForParallelAndSerieAtPlate;
        WdfParallelAdaptor<WdfResistor, decltype (SerieForParallelAndSerieAtPlate)> ParallelFor22MAndSerieAtPlate;
        WdfCapacitor Cp0;
        WdfSeriesAdaptor<decltype (ParallelFor22MAndSerieAtPlate), WdfCapacitor> SerieFor20nAndParallelAtPlate;
        WdfParallelAdaptor<WdfResistiveSource, decltype (SerieFor20nAndParallelAtPlate)> ParallelAtPlate;
        TriodeIpSolver solver;
        WdfTriodeRoot<TriodeIpSolver> triodeRoot;
    };

    class Ch3V1aStage : public Ch3V1aNodes,
                        public WdfTriodeStage<TriodeIpSolver, decltype (Ch3V1aNodes::ParallelAtCathode),
                                              decltype (Ch3V1aNodes::ParallelAtPlate)>
    {
    public:
        Ch3V1aStage (float sampleRate, const juce::String& snapshot);
        void process (int numSamples, float* samples) noexcept;
        // The output limit: soft knees on both sides.
        [[gnu::always_inline]] static float limit (float o) noexcept
        {
            if (std::signbit (o))
                return o < -30.0f ? -21.0f : (float) -AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve30, -o);
            return (float) AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve30Low, o);
        }

        double rawOutput() const noexcept { return CpNext.voltage(); }
        [[gnu::always_inline]] static float shape (double raw) noexcept { return limit ((float) raw); }
        // shape on both lanes: each lane's knee from its sign, as limit has it.
        [[gnu::always_inline]] static void shapePair (__m128d raw, float& l, float& r) noexcept
        {
            const __m128d o = _mm_cvtps_pd (_mm_cvtpd_ps (raw));
            const int negative = _mm_movemask_pd (o); // the sign bits, as signbit reads them
            const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), o);
            const auto& low = *KSKneeCurves::kneeCurve30Low;
            const auto& high = *KSKneeCurves::kneeCurve30;
            __m128d y;
            if (! AmpTableLookup::interpolatePair ((negative & 1) != 0 ? high : low, (negative & 2) != 0 ? high : low,
                                                   magnitude, y))
            {
                l = shape (_mm_cvtsd_f64 (raw));
                r = shape (_mm_cvtsd_f64 (_mm_unpackhi_pd (raw, raw)));
                return;
            }
            const __m128d sign = _mm_and_pd (o, _mm_set1_pd (-0.0));
            y = _mm_xor_pd (y, sign);
            const __m128d floorReached = _mm_cmplt_pd (o, _mm_set1_pd (-30.0));
            y = _mm_or_pd (_mm_and_pd (floorReached, _mm_set1_pd (-21.0)), _mm_andnot_pd (floorReached, y));
            narrowPair (y, l, r);
        }
        float stepOne (float x) noexcept;
        static void processPair (Ch3V1aStage& left, Ch3V1aStage& right, int numSamples, float* l, float* r) noexcept;
        TriodeStageMaps<1, 4> maps;
    };

    struct Ch3V2aNodes
    {
        explicit Ch3V2aNodes (float sampleRate);
        const double T;
        WdfResistiveSource Vsrc { 0.0, 10.0, "Vsrc" };
        WdfResistor rk0 { 1800.0, "rk0" };
        WdfResistor rk1 { 100.0, "rk1" };
        WdfCapacitor ck;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> SerieAtCathode;
        WdfParallelAdaptor<WdfResistor, decltype (SerieAtCathode)> ParallelAtCathode;
        WdfResistiveSource VddAtPlate { 394, 100000.0, "VddAtPlate" };
        WdfResistor Rp { 1.475e6, "Rp" };
        WdfCapacitor Cp;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> SerieAtPlate;
        WdfParallelAdaptor<WdfResistiveSource, decltype (SerieAtPlate)> ParallelAtPlate;
        TriodeIpSolver solver;
        WdfTriodeRoot<TriodeIpSolver> triodeRoot;
    };

    class Ch3V2aStage : public Ch3V2aNodes,
                        public WdfTriodeStage<TriodeIpSolver, decltype (Ch3V2aNodes::ParallelAtCathode),
                                              decltype (Ch3V2aNodes::ParallelAtPlate)>
    {
    public:
        Ch3V2aStage (float sampleRate, const juce::String& snapshot);
        void process (int numSamples, float* samples) noexcept;
        [[gnu::always_inline]] static float limit (float o) noexcept
        {
            if (o > 20.0f)
                return (float) AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve100, o);
            if (o < -70.0f)
                return (float) -AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve150, -o);
            return o;
        }

        double rawOutput() const noexcept { return -Rp.voltage(); }
        // The plate's 1.475M taken as the 1M it drives.
        [[gnu::always_inline]] static float shape (double raw) noexcept { return limit ((float) raw * (1000.0f / 1475.0f)); }
        // shape on both lanes, as limit has it (the float product exact in doubles, then rounded).
        [[gnu::always_inline]] static void shapePair (__m128d raw, float& l, float& r) noexcept
        {
            const __m128d scaled = _mm_mul_pd (_mm_cvtps_pd (_mm_cvtpd_ps (raw)), _mm_set1_pd ((double) (1000.0f / 1475.0f)));
            const __m128d o = _mm_cvtps_pd (_mm_cvtpd_ps (scaled));
            const __m128d above = _mm_cmpgt_pd (o, _mm_set1_pd (20.0)), below = _mm_cmplt_pd (o, _mm_set1_pd (-70.0));
            const int knees = _mm_movemask_pd (_mm_or_pd (above, below));
            if (knees == 0)
            {
                narrowPair (o, l, r);
                return;
            }
            const int up = _mm_movemask_pd (above);
            const auto& top = *KSKneeCurves::kneeCurve100;
            const auto& bottom = *KSKneeCurves::kneeCurve150;
            const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), o);
            __m128d y;
            if (! AmpTableLookup::interpolatePair ((up & 1) != 0 ? top : bottom, (up & 2) != 0 ? top : bottom, magnitude, y))
            {
                l = shape (_mm_cvtsd_f64 (raw));
                r = shape (_mm_cvtsd_f64 (_mm_unpackhi_pd (raw, raw)));
                return;
            }
            y = _mm_or_pd (_mm_and_pd (below, _mm_xor_pd (y, _mm_set1_pd (-0.0))), _mm_andnot_pd (below, y));
            const __m128d knee = _mm_or_pd (above, below);
            narrowPair (_mm_or_pd (_mm_and_pd (knee, y), _mm_andnot_pd (knee, o)), l, r);
        }
        float stepOne (float x) noexcept;
        static void processPair (Ch3V2aStage& left, Ch3V2aStage& right, int numSamples, float* l, float* r) noexcept;
        TriodeStageMaps<1, 1> maps;
    };
} // namespace MesaDouble3CH
