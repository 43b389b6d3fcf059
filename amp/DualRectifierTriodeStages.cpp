/*
 * Builds the circuits of six triode stages, runs audio samples through them and names the files of
 * their starting states. The nodes of a stage form a cathode tree and a plate tree, whose port
 * resistances go to the solver together with the grid source's. The stage constructor then loads a
 * snapshot and probes both trees into affine maps. Blocks enter through process or processPair,
 * which present stages and buffers as lanes to runTriodeLanes; that calls back into stepOne for
 * samples that must pass through the tree itself. Both routes work on the same circuit states, so
 * a stage can take only one block at a time.
 */
#include "amp/DualRectifierTriodeStages.h"

#include "amp/AmpTableLookup.h"
#include "amp/KSKneeCurves.h"

#include <cmath>

namespace MesaDouble3CH
{
    int snapshotRateClass (float stageRate) noexcept
    {
        const int rate = (int) stageRate;
        // The last entry is left out of the search because it is also the fallback: 192000.7
        // truncates to 192000 and gives 1, while 96000 matches nothing and gives 3.
        for (int n = 0; n < numSnapshotRates - 1; ++n)
            if (rate == snapshotRates[n])
                return n;
        return numSnapshotRates - 1;
    }

    const char* snapshotStageName (TriodeStageKind kind) noexcept
    {
        // Indexed by the enum's value, so the order must follow TriodeStageKind. The array takes
        // its size from this list: a kind added there without a name here would pass the range
        // check below and read past the end.
        static const char* const names[] = { "dualrectifier_ch1_v1a_cln", "dualrectifier_ch1_v1a_psh",
                                             "dualrectifier_ch1_v2a_cln", "dualrectifier_ch1_v2a_psh",
                                             "dualrectifier_ch3_v1a",     "dualrectifier_ch3_v2a" };
        const int k = (int) kind;
        // numKinds itself and values outside the enum get an empty name rather than a null
        // pointer, so the result can always go into a juce::String.
        return k >= 0 && k < (int) TriodeStageKind::numKinds ? names[k] : "";
    }

    // The class is clamped, not rejected: for ch3V1a, class 1 gives
    // dualrectifier_ch3_v1a_192000.xml, and 7 gives the same name as 3, ending in 384000.
    juce::String snapshotFileName (TriodeStageKind kind, int rateClass)
    {
        return juce::String (snapshotStageName (kind)) + "_"
               + juce::String (snapshotRates[juce::jlimit (0, numSnapshotRates - 1, rateClass)]) + ".xml";
    }

    namespace
    {
        template <class Stage>
        void loadSnapshot (Stage& stage, const juce::String& snapshot)
        {
            // With no snapshot the circuit keeps the state its nodes were constructed with.
            if (snapshot.isNotEmpty())
                stage.loadState (snapshot);
        }

        // The lane count is deduced from the array size, so two entries here select the L == 2
        // branch of runTriodeLanes, where stages with equal maps share one vector.
        template <class Stage>
        void runPair (Stage& left, Stage& right, int numSamples, float* l, float* r) noexcept
        {
            Stage* const stages[2] = { &left, &right };
            float* const samples[2] = { l, r };
            runTriodeLanes (stages, samples, numSamples);
        }

        // With a single lane the twin branch is discarded at compile time, and samples off the
        // tree go through runTriodeRange.
        template <class Stage>
        void runAlone (Stage& stage, int numSamples, float* samples) noexcept
        {
            Stage* const stages[1] = { &stage };
            float* const lanes[1] = { samples };
            runTriodeLanes (stages, lanes, numSamples);
        }

        // One sample through the tree's own passes.
        template <class Stage>
        float stepTree (Stage& stage, float x) noexcept
        {
            // The order matters: the source voltage has to be in place before the waves are
            // passed, and rawOutput reads node voltages that are current only after the step.
            stage.Vsrc.Vs = x;
            stage.step();
            return stage.shape (stage.rawOutput());
        }
    } // namespace

    //==============================================================================
    Ch1ToneStackStar::Ch1ToneStackStar (double T)
        : za (T, R, Ca, Cb, "za"), sa (R2, za, "sa"), zb (T, R, Ca, Cb, "zb"), sb (Rt, zb, "sb"),
          zc (T, R, Ca, Cb, "zc"), sc (zc, Rm, "sc")
    {
    }

    // C1 and C2 add two states to the star's four, which is the 6 in numStates. The stage sizes
    // its plate map as numStates + 1, the extra one being Cp, so a capacitor added here must be
    // counted there too.
    Ch1ToneStackCircuitClean::Ch1ToneStackCircuitClean (double T)
        : Ch1ToneStackStar (T), C1 (2.0e-9, T, "C1"), Serie1 (R1, C1, "Serie1"), C2 (2.5e-10, T, "C2"),
          P1 (Serie1, C2, "P1"), s1t (P1, sb, "s1t"), P2 (sa, s1t, "P2"), top (P2, sc, "ch1ts")
    {
    }

    // The treble arm is C1 alone in series with sb, without the resistor and second capacitor of
    // the clean network, hence 5 states. The rest of the tree is joined as in the clean circuit.
    Ch1ToneStackCircuitPushed::Ch1ToneStackCircuitPushed (double T)
        : Ch1ToneStackStar (T), C1 (2.25e-9, T, "C1"), s1t (C1, sb, "s1t"), P2 (sa, s1t, "P2"), top (P2, sc, "ch1ts")
    {
    }

    //==============================================================================
    template <class ToneStack>
    Ch1V1aNodes<ToneStack>::Ch1V1aNodes (float sampleRate)
        : T (1.0 / (double) sampleRate), Ck1 (1.0e-6, T, "Ck1"), SerieAtCathode (Rk1, Ck1, "SerieAtCathode"),
          ParallelAtCathode (Rk, SerieAtCathode, "ParallelAtCathode"), ts (T), Cp (1.0e-9, T, "Cp"),
          ParallelOfTS (ts.top, Cp, "ParallelOfTS"), ParallelOfVdd (ParallelOfTS, Vdd, "ParallelOfVdd"),
          solver (TriodeParameters::shared(), nullptr, Vsrc.R, ParallelAtCathode.R, ParallelOfVdd.R,
                  "v1a_ch1_dualrectifier_ipsolver"),
          triodeRoot (Vsrc, ParallelAtCathode, ParallelOfVdd, solver, "dualrectifier.v1a.ch1")
    {
    }

    // The nodes are the first base, so the root, source and both trees exist before WdfTriodeStage
    // is given them. They are reached with this-> because they sit in a base that depends on the
    // template parameter.
    template <class ToneStack>
    Ch1V1aStage<ToneStack>::Ch1V1aStage (float sampleRate, const juce::String& snapshot)
        : Ch1V1aNodes<ToneStack> (sampleRate),
          WdfTriodeStage<TriodeIpSolver, decltype (Ch1V1aNodes<ToneStack>::ParallelAtCathode),
                         decltype (Ch1V1aNodes<ToneStack>::ParallelOfVdd)> ("Ch1V1a", this->triodeRoot, this->Vsrc,
                                                                            this->ParallelAtCathode,
                                                                            this->ParallelOfVdd)
    {
        loadSnapshot (*this, snapshot);
        // Folding fixes the factors -2 R1 and 2 R2 from the port resistances as they are now; a
        // part's value changed later would need a new probe. The maps reach the circuit's states
        // through pointers, so the stage has to stay where it was built.
        maps.probe (*this, this->ParallelAtCathode, this->ParallelOfVdd);
    }

    // Used by runTriodeLanes for a block's last sample, and for the whole block when a map is not
    // valid. In a valid 64-sample block, samples 0 to 62 go through the maps and 63 comes here.
    template <class ToneStack>
    float Ch1V1aStage<ToneStack>::stepOne (float x) noexcept
    {
        return stepTree (*this, x);
    }

    // Both buffers are overwritten in place and must hold numSamples values. The two stages may
    // differ in state; if their maps differ as well, the lanes are still run, but one by one.
    template <class ToneStack>
    void Ch1V1aStage<ToneStack>::processPair (Ch1V1aStage& left, Ch1V1aStage& right, int numSamples, float* l,
                                              float* r) noexcept
    {
        runPair (left, right, numSamples, l, r);
    }

    template <class ToneStack>
    void Ch1V1aStage<ToneStack>::process (int numSamples, float* samples) noexcept
    {
        runAlone (*this, numSamples, samples);
    }

    // The member definitions are visible only in this source file, so other files link against
    // these instantiations. A further tone stack needs its own pair of lines, one for the nodes
    // and one for the stage.
    template struct Ch1V1aNodes<Ch1ToneStackCircuitClean>;
    template struct Ch1V1aNodes<Ch1ToneStackCircuitPushed>;
    template class Ch1V1aStage<Ch1ToneStackCircuitClean>;
    template class Ch1V1aStage<Ch1ToneStackCircuitPushed>;

    //==============================================================================
    Ch1V2aCommon::Ch1V2aCommon (float sampleRate)
        : T (1.0 / (double) sampleRate), ck0 (1.0e-6, T, "ck0"), sk0 (rk0, ck0, "sk0"), ck (1.5e-5, T, "ck"),
          pk0 (sk0, ck, "pk0"), pk (pk0, rk, "pk"), cp (4.7e-8, T, "cp"), cpNext (4.7e-11, T, "cpNext"),
          ppNext (rpNext, cpNext, "ppNext")
    {
    }

    // The plate tree's four capacitors are cp, cpNext, cp1 and cp0, matching numPlateStates. The
    // series pair cp0 and rp0 lies across ppNext only, not across pp1.
    Ch1V2aCleanNodes::Ch1V2aCleanNodes (float sampleRate)
        : Ch1V2aCommon (sampleRate), cp1 (3.9e-11, T, "cp1"), pp1 (rp1, cp1, "pp1"), cp0 (2.0e-9, T, "cp0"),
          sp0 (cp0, rp0, "sp0"), pp0 (sp0, ppNext, "pp0"), sp1 (pp1, pp0, "sp1"), sp (cp, sp1, "sp"),
          pp (vdd, sp, "pp"),
          solver (TriodeParameters::shared(), nullptr, Vsrc.R, pk.R, pp.R, "v2a_ch1_dualrectifier_ipsolver"),
          triodeRoot (Vsrc, pk, pp, solver, "dualrectifier.v2a.ch1")
    {
    }

    // Here the 20M resistor rp3 spans pp2 and ppNext together. With no counterpart to cp0 the
    // plate side has three capacitors, cp, cpNext and cp2, so numPlateStates is 3.
    Ch1V2aPushedNodes::Ch1V2aPushedNodes (float sampleRate)
        : Ch1V2aCommon (sampleRate), cp2 (2.039e-9, T, "cp2"), pp2 (rp2, cp2, "pp2"), sp2 (pp2, ppNext, "sp2"),
          pp3 (rp3, sp2, "pp3"), sp (cp, pp3, "sp"), pp (vdd, sp, "pp"),
          solver (TriodeParameters::shared(), nullptr, Vsrc.R, pk.R, pp.R, "v2a_ch1_dualrectifier_ipsolver"),
          triodeRoot (Vsrc, pk, pp, solver, "dualrectifier.v2a.ch1")
    {
    }

    template <class Nodes>
    Ch1V2aStage<Nodes>::Ch1V2aStage (float sampleRate, const juce::String& snapshot)
        : Nodes (sampleRate),
          WdfTriodeStage<TriodeIpSolver, decltype (Nodes::pk), decltype (Nodes::pp)> ("Ch1V2a", this->triodeRoot,
                                                                                      this->Vsrc, this->pk, this->pp)
    {
        loadSnapshot (*this, snapshot);
        // The cathode map is sized for two states, ck0 and ck, which both node sets inherit from
        // Ch1V2aCommon.
        maps.probe (*this, this->pk, this->pp);
    }

    template <class Nodes>
    float Ch1V2aStage<Nodes>::stepOne (float x) noexcept
    {
        return stepTree (*this, x);
    }

    template <class Nodes>
    void Ch1V2aStage<Nodes>::processPair (Ch1V2aStage& left, Ch1V2aStage& right, int numSamples, float* l,
                                          float* r) noexcept
    {
        runPair (left, right, numSamples, l, r);
    }

    template <class Nodes>
    void Ch1V2aStage<Nodes>::process (int numSamples, float* samples) noexcept
    {
        runAlone (*this, numSamples, samples);
    }

    // Only the stage is a template here; the two node structs are ordinary types and need no
    // instantiation.
    template class Ch1V2aStage<Ch1V2aCleanNodes>;
    template class Ch1V2aStage<Ch1V2aPushedNodes>;

    //==============================================================================
    Ch3V1aNodes::Ch3V1aNodes (float sampleRate)
        : T (1.0 / (double) sampleRate), Ck (1.0e-6, T, "Ck"), SerieAtCathode (Rk1, Ck, "SerieAtCathode"),
          ParallelAtCathode (Rk0, SerieAtCathode, "ParallelAtCathode"), Cp1 (2.082e-9, T, "Cp1"),
          ParallelFor680kAnd2nAtPlate (Cp1, Rp1, "ParallelFor680kAnd2nAtPlate"),
          Ro ((double) (potValue * wiperShare), "Ro"), Roc ((double) (potValue - (float) Ro.R), "Roc"),
          Cp2 (1.0e-9, T, "Cp2"), ParallelForRocAnd1nAtPlate (Roc, Cp2, "ParallelForRocAnd1nAtPlate"),
          CpNext (2.0e-11, T, "CpNext"), SerieForRpNextAndCpNext (RpNext, CpNext, "SerieForRpNextAndCpNext"),
          ParallelForSpNextAndRout (SerieForRpNextAndCpNext, Ro, "ParallelForSpNextAndRout"),
          SerieAtPlateOut (ParallelForRocAnd1nAtPlate, ParallelForSpNextAndRout, "SerieAtPlateOut"),
          SerieForParallelAndSerieAtPlate (ParallelFor680kAnd2nAtPlate, SerieAtPlateOut,
                                           "SerieForParallelAndSerieAtPlate"),
          ParallelFor22MAndSerieAtPlate (Rp0, SerieForParallelAndSerieAtPlate, "ParallelFor2.2MAndSerieAtPlate"),
          Cp0 (2.0e-8, T, "Cp0"),
          SerieFor20nAndParallelAtPlate (ParallelFor22MAndSerieAtPlate, Cp0, "SerieFor20nAndParallelAtPlate"),
          ParallelAtPlate (VddAtPlate, SerieFor20nAndParallelAtPlate, "ParallelAtPlate"),
          solver (TriodeParameters::shared(), nullptr, Vsrc.R, ParallelAtCathode.R, ParallelAtPlate.R,
                  "v1a_ch3_dualrectifier_ipsolver"),
          triodeRoot (Vsrc, ParallelAtCathode, ParallelAtPlate, solver, "dualrectifier.v1a.ch3")
    {
    }

    // The map sizes <1, 4> follow the netlist: Ck at the cathode, and Cp0, Cp1, Cp2 and CpNext at
    // the plate.
    Ch3V1aStage::Ch3V1aStage (float sampleRate, const juce::String& snapshot)
        : Ch3V1aNodes (sampleRate),
          WdfTriodeStage ("Ch3V1a", triodeRoot, Vsrc, ParallelAtCathode, ParallelAtPlate)
    {
        loadSnapshot (*this, snapshot);
        maps.probe (*this, ParallelAtCathode, ParallelAtPlate);
    }

    // The limit acts on the returned sample alone, and the waves in the circuit stay unlimited. A
    // raw output of -35 V comes back as -21, while the capacitors keep what the step gave them.
    float Ch3V1aStage::stepOne (float x) noexcept
    {
        return stepTree (*this, x);
    }

    // On the vector path samples are shaped by shapePair, elsewhere by shape, and one block can
    // use both. A change to limit therefore has to be made in shapePair as well, or the output
    // would jump between paths.
    void Ch3V1aStage::processPair (Ch3V1aStage& left, Ch3V1aStage& right, int numSamples, float* l, float* r) noexcept
    {
        runPair (left, right, numSamples, l, r);
    }

    void Ch3V1aStage::process (int numSamples, float* samples) noexcept
    {
        runAlone (*this, numSamples, samples);
    }

    // One capacitor on each side, ck and Cp, gives the map sizes <1, 1>. The output is read across
    // Rp, so the plate map must be probed with that voltage.
    Ch3V2aNodes::Ch3V2aNodes (float sampleRate)
        : T (1.0 / (double) sampleRate), ck (1.0e-6, T, "ck"), SerieAtCathode (rk1, ck, "SerieAtCathode"),
          ParallelAtCathode (rk0, SerieAtCathode, "ParallelAtCathode"), Cp (2.0e-8, T, "Cp"),
          SerieAtPlate (Rp, Cp, "SerieAtPlate"), ParallelAtPlate (VddAtPlate, SerieAtPlate, "ParallelAtPlate"),
          solver (TriodeParameters::shared(), nullptr, Vsrc.R, ParallelAtCathode.R, ParallelAtPlate.R,
                  "v2a_ch3_dualrectifier_ipsolver"),
          triodeRoot (Vsrc, ParallelAtCathode, ParallelAtPlate, solver, "dualrectifier.v2a.ch3")
    {
    }

    Ch3V2aStage::Ch3V2aStage (float sampleRate, const juce::String& snapshot)
        : Ch3V2aNodes (sampleRate),
          WdfTriodeStage ("Ch3V2a", triodeRoot, Vsrc, ParallelAtCathode, ParallelAtPlate)
    {
        loadSnapshot (*this, snapshot);
        maps.probe (*this, ParallelAtCathode, ParallelAtPlate);
    }

    // The raw voltage is scaled by 1000/1475 before limiting: 14.75 V becomes 10 V and passes
    // unchanged. The knees begin at 20 and -70 after scaling, that is at about 29.5 V and -103.25
    // V raw.
    float Ch3V2aStage::stepOne (float x) noexcept
    {
        return stepTree (*this, x);
    }

    void Ch3V2aStage::processPair (Ch3V2aStage& left, Ch3V2aStage& right, int numSamples, float* l, float* r) noexcept
    {
        runPair (left, right, numSamples, l, r);
    }

    // A block of zero samples changes no state of the circuit, but still lets the solver adopt
    // tables offered to it.
    void Ch3V2aStage::process (int numSamples, float* samples) noexcept
    {
        runAlone (*this, numSamples, samples);
    }
} // namespace MesaDouble3CH
