/*
 * Runs two triode stages, with the gain level between them, over both sides of a block in place,
 * four circuits per AVX vector. runTwinCore screens the block and hands it to runCore, which
 * checks that tables and maps fit the shared lanes, copies the coefficients and states into
 * vectors, and steps sample by sample. In each step the first triode takes sample i while the
 * second takes sample i - 1, which the first finished a step earlier. While the loop runs, the
 * states live in CoreStates and the stages' own copies are stale, so store and load bracket every
 * stretch handled by the stages themselves.
 */
#include "amp/DualRectifierTwinCore.h"

#include "amp/AmpLanes.h"

#include <algorithm>
#include <cstring>

#if defined(ZUNO_AMP_LANES_AVX)
 #include <immintrin.h>
#endif

namespace MesaDouble3CH
{
#if defined(ZUNO_AMP_LANES_AVX)
    namespace
    {
        // The first triode's maps have one cathode and four plate states, the
        // second's one and one: the second's lanes are padded with zeros, which
        // add nothing to any of its sums.
        constexpr int NK = 1, NP = 4;
        constexpr int secondPlateStates = 1;

        // Lanes 0 and 1 the first triode's twins, lanes 2 and 3 the second's.
        ZUNO_AMP_AVX inline __m256d lanes (double first, double second) noexcept
        {
            // _mm256_set_pd takes its arguments from lane 3 down to lane 0, so the second triode's
            // value comes first.
            return _mm256_set_pd (second, second, first, first);
        }

        // Every coefficient of both stages' folded maps, in WdfAffinePair's order.
        struct CoreMaps
        {
            // The r rows give a wave from the states, the A rows with q the next states, and the o
            // row with oq the output. The last slot of each row is a constant term, and q and oq
            // weigh the triode's current.
            __m256d rK[NK + 1], AK[NK][NK + 1], qK[NK];
            __m256d rP[NP + 1], AP[NP][NP + 1], qP[NP], oP[NP + 1], oqP;
        };

        // Reads one side's maps per stage and copies each value into both twin lanes, so it holds
        // only when left and right have equal maps; runCore checks that first.
        ZUNO_AMP_AVX void fill (CoreMaps& m, const Ch3V1aStage& a, const Ch3V2aStage& b) noexcept
        {
            const auto& ac = a.maps.cathode;
            const auto& bc = b.maps.cathode;
            const auto& af = a.maps.cathodeByCurrent;
            const auto& bf = b.maps.cathodeByCurrent;
            m.rK[0] = lanes (ac.r[0], bc.r[0]);
            m.rK[1] = lanes (ac.r[1], bc.r[1]);
            m.AK[0][0] = lanes (af.A[0][0], bf.A[0][0]);
            m.AK[0][1] = lanes (af.A[0][1], bf.A[0][1]);
            m.qK[0] = lanes (af.q[0], bf.q[0]);

            const auto& ap = a.maps.plate;
            const auto& bp = b.maps.plate;
            const auto& ag = a.maps.plateByCurrent;
            const auto& bg = b.maps.plateByCurrent;
            constexpr int B = secondPlateStates;
            for (int c = 0; c < NP; ++c)
                m.rP[c] = lanes (ap.r[c], c < B ? bp.r[c] : 0.0);
            // The constant follows the last state, so it sits at index 4 in the first triode's row
            // but at index 1 in the second's. Both have to land in slot NP, or the second's
            // constant would be multiplied by a padded state.
            m.rP[NP] = lanes (ap.r[NP], bp.r[B]);
            for (int j = 0; j < NP; ++j)
            {
                for (int c = 0; c < NP; ++c)
                    m.AP[j][c] = lanes (ag.A[j][c], j < B && c < B ? bg.A[j][c] : 0.0);
                // Rows past the second triode's only state get zero constants and zero current
                // weights too, so its padded states stay at zero from one sample to the next.
                m.AP[j][NP] = lanes (ag.A[j][NP], j < B ? bg.A[j][B] : 0.0);
                m.qP[j] = lanes (ag.q[j], j < B ? bg.q[j] : 0.0);
            }
            for (int c = 0; c < NP; ++c)
                m.oP[c] = lanes (ag.o[c], c < B ? bg.o[c] : 0.0);
            m.oP[NP] = lanes (ag.o[NP], bg.o[B]);
            m.oqP = lanes (ag.oq, bg.oq);
        }

        // The four circuits' states, lane by lane.
        struct CoreStates
        {
            __m256d k[NK], p[NP];
        };

        ZUNO_AMP_AVX void load (CoreStates& s, Ch3V1aStage& al, Ch3V1aStage& ar, Ch3V2aStage& bl, Ch3V2aStage& br) noexcept
        {
            // The lane order is first left, first right, second left, second right. Inputs,
            // currents and outputs in runCore all follow it.
            s.k[0] = _mm256_set_pd (*br.maps.cathode.state[0], *bl.maps.cathode.state[0], *ar.maps.cathode.state[0],
                                    *al.maps.cathode.state[0]);
            for (int j = 0; j < NP; ++j)
                s.p[j] = _mm256_set_pd (j < secondPlateStates ? *br.maps.plate.state[j] : 0.0,
                                        j < secondPlateStates ? *bl.maps.plate.state[j] : 0.0, *ar.maps.plate.state[j],
                                        *al.maps.plate.state[j]);
        }

        // Writes back through the pointers load read from, so the circuits hold the vector loop's
        // latest states. The second triode's padded lanes have no circuit state behind them and
        // are skipped.
        ZUNO_AMP_AVX void store (const CoreStates& s, Ch3V1aStage& al, Ch3V1aStage& ar, Ch3V2aStage& bl,
                                 Ch3V2aStage& br) noexcept
        {
            alignas (32) double v[4];
            _mm256_store_pd (v, s.k[0]);
            *al.maps.cathode.state[0] = v[0];
            *ar.maps.cathode.state[0] = v[1];
            *bl.maps.cathode.state[0] = v[2];
            *br.maps.cathode.state[0] = v[3];
            for (int j = 0; j < NP; ++j)
            {
                _mm256_store_pd (v, s.p[j]);
                *al.maps.plate.state[j] = v[0];
                *ar.maps.plate.state[j] = v[1];
                if (j < secondPlateStates)
                {
                    *bl.maps.plate.state[j] = v[2];
                    *br.maps.plate.state[j] = v[3];
                }
            }
        }

        // The two grids' look-ups side by side (TriodePlane::lookUp lane by
        // lane); false unless all four points lie on their planes.
        struct CoreGrids
        {
            // The fields u0 and w0 are the planes' origins, and the inverse steps turn a distance
            // from them into cell units. A row of constant u holds nw floats, so nw is also the
            // distance to the next row.
            __m256d u0, w0, invDu, invDw, lastU, lastW;
            int nw[2];
            const float* values[2];
        };

        // Reads two neighbouring floats in one eight-byte copy and widens them to doubles, q[0] in
        // the low half. The memcpy keeps the read legal at any float address.
        ZUNO_AMP_AVX inline __m128d pairOf (const float* q) noexcept
        {
            double d;
            std::memcpy (&d, q, sizeof d);
            return _mm_cvtps_pd (_mm_castpd_ps (_mm_set_sd (d)));
        }

        ZUNO_AMP_AVX inline __m256d join (__m128d lo, __m128d hi) noexcept
        {
            return _mm256_insertf128_pd (_mm256_castpd128_pd256 (lo), hi, 1);
        }

        // Bilinear interpolation on two different planes at once. A false return means current
        // must not be used; it may be unset or hold a NaN.
        ZUNO_AMP_AVX inline bool lookUp (const CoreGrids& g, __m256d u, __m256d w, __m256d& current) noexcept
        {
            const __m256d x = _mm256_mul_pd (_mm256_sub_pd (u, g.u0), g.invDu);
            const __m256d y = _mm256_mul_pd (_mm256_sub_pd (w, g.w0), g.invDw);
            const __m256d zero = _mm256_setzero_pd();
            // The ordered comparisons are false for a NaN coordinate, so it counts as off the
            // plane. The strict bounds also keep the truncation below equal to rounding down, and
            // must pass before any index is formed.
            const __m256d inside = _mm256_and_pd (
                _mm256_and_pd (_mm256_cmp_pd (x, zero, _CMP_GT_OQ), _mm256_cmp_pd (x, g.lastU, _CMP_LT_OQ)),
                _mm256_and_pd (_mm256_cmp_pd (y, zero, _CMP_GT_OQ), _mm256_cmp_pd (y, g.lastW, _CMP_LT_OQ)));
            if (_mm256_movemask_pd (inside) != 15)
                return false;
            // A coordinate of 3.25 gives cell 3 and fraction 0.25.
            const __m128i i = _mm256_cvttpd_epi32 (x), j = _mm256_cvttpd_epi32 (y);
            const __m256d fx = _mm256_sub_pd (x, _mm256_cvtepi32_pd (i)), fy = _mm256_sub_pd (y, _mm256_cvtepi32_pd (j));
            alignas (16) int is[4], js[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (is), i);
            _mm_store_si128 (reinterpret_cast<__m128i*> (js), j);
            __m128d nearPair[4], farPair[4];
            for (int k = 0; k < 4; ++k)
            {
                // Lanes 0 and 1 give plane 0, lanes 2 and 3 plane 1.
                const int plane = k >> 1;
                // With nw = 10, cell (3, 5) starts at value 35 and its neighbours in the next row
                // at 45.
                const float* p = g.values[plane] + (size_t) is[k] * (size_t) g.nw[plane] + (size_t) js[k];
                nearPair[k] = pairOf (p);
                farPair[k] = pairOf (p + g.nw[plane]);
            }
            // Turns the pairs from one per lane into one vector per corner: a is (i, j), b is (i,
            // j + 1), c is (i + 1, j) and d is (i + 1, j + 1).
            const __m256d a = join (_mm_unpacklo_pd (nearPair[0], nearPair[1]), _mm_unpacklo_pd (nearPair[2], nearPair[3]));
            const __m256d b = join (_mm_unpackhi_pd (nearPair[0], nearPair[1]), _mm_unpackhi_pd (nearPair[2], nearPair[3]));
            const __m256d c = join (_mm_unpacklo_pd (farPair[0], farPair[1]), _mm_unpacklo_pd (farPair[2], farPair[3]));
            const __m256d d = join (_mm_unpackhi_pd (farPair[0], farPair[1]), _mm_unpackhi_pd (farPair[2], farPair[3]));
            // First along w within each of the two rows, then along u between them.
            const __m256d low = _mm256_add_pd (a, _mm256_mul_pd (fy, _mm256_sub_pd (b, a)));
            const __m256d high = _mm256_add_pd (c, _mm256_mul_pd (fy, _mm256_sub_pd (d, c)));
            current = _mm256_add_pd (low, _mm256_mul_pd (fx, _mm256_sub_pd (high, low)));
            // A NaN in any corner carries through the sums even at weight zero, so a cell touching
            // one is refused here.
            return _mm256_movemask_pd (_mm256_cmp_pd (current, current, _CMP_ORD_Q)) == 15;
        }

        // WdfAffinePair's reflected and advance on four lanes (wdfTreeSum's halves).
        ZUNO_AMP_AVX inline __m256d reflectedPlate (const CoreMaps& m, const CoreStates& s) noexcept
        {
            // Floating-point addition depends on its grouping, so the pairs are added as (0 + 1) +
            // (2 + 3) and the constant last; another order could change the low bits.
            const __m256d sum = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (m.rP[0], s.p[0]), _mm256_mul_pd (m.rP[1], s.p[1])),
                                               _mm256_add_pd (_mm256_mul_pd (m.rP[2], s.p[2]), _mm256_mul_pd (m.rP[3], s.p[3])));
            return _mm256_add_pd (sum, m.rP[NP]);
        }

        ZUNO_AMP_AVX inline __m256d advance (const CoreMaps& m, CoreStates& s, __m256d current) noexcept
        {
            const __m256d nextK = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (m.AK[0][0], s.k[0]), m.AK[0][1]),
                                                 _mm256_mul_pd (m.qK[0], current));
            // Every row needs the states from before the step, and so does the output sum below.
            // The new values therefore wait in next and nextK until out has been computed.
            __m256d next[NP];
            for (int j = 0; j < NP; ++j)
            {
                const __m256d sum = _mm256_add_pd (
                    _mm256_add_pd (_mm256_mul_pd (m.AP[j][0], s.p[0]), _mm256_mul_pd (m.AP[j][1], s.p[1])),
                    _mm256_add_pd (_mm256_mul_pd (m.AP[j][2], s.p[2]), _mm256_mul_pd (m.AP[j][3], s.p[3])));
                next[j] = _mm256_add_pd (_mm256_add_pd (sum, m.AP[j][NP]), _mm256_mul_pd (m.qP[j], current));
            }
            const __m256d sum = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (m.oP[0], s.p[0]), _mm256_mul_pd (m.oP[1], s.p[1])),
                                               _mm256_add_pd (_mm256_mul_pd (m.oP[2], s.p[2]), _mm256_mul_pd (m.oP[3], s.p[3])));
            const __m256d out = _mm256_add_pd (_mm256_add_pd (sum, m.oP[NP]), _mm256_mul_pd (m.oqP, current));
            s.k[0] = nextK;
            for (int j = 0; j < NP; ++j)
                s.p[j] = next[j];
            return out;
        }

        // One sample of a stage's twins as runTriodeLanes has it before a block's last.
        template <class Stage>
        void runTwinsOne (Stage& left, Stage& right, float* l, float* r, int i) noexcept
        {
            // A returned index equal to i means the plane path did not take the sample, so the
            // general solver runs it instead.
            if (runTwinsOnPlanes (left, right, l, r, i, i + 1) == i)
            {
                Stage* const stages[2] = { &left, &right };
                float* const samples[2] = { l, r };
                runTriodeRange (stages, samples, i, i + 1);
            }
        }

        ZUNO_AMP_AVX bool runCore (Ch3V1aStage& al, Ch3V1aStage& ar, KSAmpGain& gain, Ch3V2aStage& bl, Ch3V2aStage& br,
                                   int n, float* l, float* r) noexcept
        {
            // Offered tables are adopted before tablesInUse is read, so the pointers checked below
            // are the ones used for this block.
            for (auto* solver : { &al.solver, &ar.solver })
                solver->adoptOffered();
            for (auto* solver : { &bl.solver, &br.solver })
                solver->adoptOffered();
            const TriodeTableUse* uses[4] = { al.solver.tablesInUse(), ar.solver.tablesInUse(), bl.solver.tablesInUse(),
                                              br.solver.tablesInUse() };
            for (const auto* u : uses)
                if (u == nullptr || u->plane == nullptr)
                    return false;
            // Twins share one grid description in CoreGrids, so they must be on the same plane.
            // Their plane offsets may differ, as those are loaded lane by lane.
            if (uses[0]->plane != uses[1]->plane || uses[2]->plane != uses[3]->plane)
                return false;
            if (! (al.maps.cathode.valid && al.maps.plate.valid && bl.maps.cathode.valid && bl.maps.plate.valid
                   && al.maps.sameAs (ar.maps) && bl.maps.sameAs (br.maps)))
                return false;

            // The gain knob's level for every sample, its ramp advanced as
            // processing the block would advance it.
            float g[AmpProcessor::maxBlock];
            // Sits after the last return of false: a refused block leaves the gain's ramp where it
            // was, and the caller's own pass does not advance it twice. The array holds maxBlock
            // values, a limit runTwinCore enforces.
            std::fill (g, g + n, 1.0f);
            gain.processMono (n, g);

            CoreMaps m;
            fill (m, al, bl);
            const auto ga = uses[0]->plane->grid(), gb = uses[2]->plane->grid();
            const CoreGrids grids { lanes (ga.u0, gb.u0),       lanes (ga.w0, gb.w0),       lanes (ga.invDu, gb.invDu),
                                    lanes (ga.invDw, gb.invDw), lanes (ga.lastU, gb.lastU), lanes (ga.lastW, gb.lastW),
                                    { ga.nw, gb.nw },           { ga.values, gb.values } };
            // Listed from lane 3 down, so uses[0] ends up in lane 0.
            const __m256d offset = _mm256_set_pd (uses[3]->planeOffset, uses[2]->planeOffset, uses[1]->planeOffset,
                                                  uses[0]->planeOffset);
            const __m256d r1 = lanes (al.solver.portResistance (TriodeIpSolver::cathode),
                                      bl.solver.portResistance (TriodeIpSolver::cathode));
            const __m256d threshold = lanes (al.solver.gridThreshold(), bl.solver.gridThreshold());

            // The first triode's first sample alone; then each step the first
            // triode's sample i and the second's i - 1.
            runTwinsOne (al, ar, l, r, 0);
            CoreStates s;
            // Has to follow the lone first sample, which advances the first triode's own states.
            load (s, al, ar, bl, br);
            // With n = 4, the steps pair first 1 with second 0, then first 2 with second 1. That
            // leaves the first triode's sample 3 and the second's samples 2 and 3 for the code
            // after the loop.
            for (int i = 1; i < n - 1; ++i)
            {
                // The first triode's output from the previous step gets its gain here, on the way
                // into the second. The products stay in locals because the buffer is only
                // overwritten once the path for this step is known.
                const float secondL = l[i - 1] * g[i - 1], secondR = r[i - 1] * g[i - 1];
                const __m256d waves = _mm256_set_pd ((double) secondR, (double) secondL, (double) r[i], (double) l[i]);
                const __m256d ak = _mm256_add_pd (_mm256_mul_pd (m.rK[0], s.k[0]), m.rK[1]);
                // Both plane coordinates are taken relative to the cathode's wave: u from the
                // input and w from the plate.
                const __m256d u = _mm256_sub_pd (waves, ak), w = _mm256_sub_pd (reflectedPlate (m, s), ak);
                __m256d current;
                bool onPlanes = lookUp (grids, u, w, current);
                if (onPlanes)
                {
                    // The offset goes in before the threshold test, which needs the full current.
                    // All four lanes must be at or below their threshold, and a NaN fails the
                    // test.
                    current = _mm256_add_pd (current, offset);
                    onPlanes = _mm256_movemask_pd (
                                   _mm256_cmp_pd (_mm256_add_pd (u, _mm256_mul_pd (current, r1)), threshold, _CMP_LE_OQ))
                               == 15;
                }
                // One lane off its plane sends all four here. Nothing has been committed yet, as
                // advance and the solvers' currents come later, so the sample can be redone from
                // the stored states.
                if (! onPlanes)
                {
                    // Each stage's twins on their own for this sample.
                    store (s, al, ar, bl, br);
                    runTwinsOne (al, ar, l, r, i);
                    // The second stage reads its input from the buffer, so the gained samples must
                    // be written there first.
                    l[i - 1] = secondL;
                    r[i - 1] = secondR;
                    runTwinsOne (bl, br, l, r, i - 1);
                    load (s, al, ar, bl, br);
                    continue;
                }
                alignas (32) double currents[4];
                _mm256_store_pd (currents, current);
                // The vector step bypasses the solvers, so their currents are set by hand to match
                // the states being advanced.
                al.solver.i = currents[0];
                ar.solver.i = currents[1];
                bl.solver.i = currents[2];
                br.solver.i = currents[3];
                const __m256d out = advance (m, s, current);
                // Lanes 0 and 1 go to sample i, where they wait for their gain in the next step;
                // lanes 2 and 3 are the finished sample i - 1.
                Ch3V1aStage::shapePair (_mm256_castpd256_pd128 (out), l[i], r[i]);
                Ch3V2aStage::shapePair (_mm256_extractf128_pd (out, 1), l[i - 1], r[i - 1]);
            }
            // The steps below work on the circuits' own states, so these must be written back
            // first.
            store (s, al, ar, bl, br);

            // The block's last sample through each tree's own step, so each
            // circuit's waves are its own at the block's end.
            l[n - 1] = al.stepOne (l[n - 1]);
            r[n - 1] = ar.stepOne (r[n - 1]);
            // The loop's last step applied the gain to sample n - 3, so these two still lack it.
            // For n - 1 it has to come after the first triode's step just above.
            for (int i : { n - 2, n - 1 })
            {
                l[i] *= g[i];
                r[i] *= g[i];
            }
            // The second triode is still one sample behind, so it takes n - 2 before its last
            // step; its states depend on that order.
            runTwinsOne (bl, br, l, r, n - 2);
            l[n - 1] = bl.stepOne (l[n - 1]);
            r[n - 1] = br.stepOne (r[n - 1]);
            return true;
        }
    }
#endif

    bool runTwinCore (Ch3V1aStage& firstLeft, Ch3V1aStage& firstRight, KSAmpGain& gain, Ch3V2aStage& secondLeft,
                      Ch3V2aStage& secondRight, int numSamples, float* left, float* right) noexcept
    {
#if defined(ZUNO_AMP_LANES_AVX)
        // AVX must be both compiled in and present on the running machine. With three samples the
        // paired loop runs exactly once, for i = 1.
        if (numSamples >= 3 && numSamples <= AmpProcessor::maxBlock && AmpLanes::haveAvx())
            return runCore (firstLeft, firstRight, gain, secondLeft, secondRight, numSamples, left, right);
#endif
        juce::ignoreUnused (firstLeft, firstRight, gain, secondLeft, secondRight, numSamples, left, right);
        return false;
    }
}
