#pragma once

#include "amp/Ch3ToneStackCircuit.h"
#include "amp/DualRectifierTriodeStages.h"
#include "amp/KSAmpFilter.h"
#include "amp/KSAmpGainWrap.h"
#include "amp/KSOverSamplingProcessor.h"
#include "amp/SmoothedCurve.h"
#include "amp/SwitchableAmpProcessor.h"
#include "amp/SwitchableNodes.h"

#include <memory>
#include <vector>

class TriodeIpSolver;

// The three channels of the "Mesa Double" head and their stages. Channel 1
// has two complete preamps (clean and pushed); channels 2 and 3 run a
// distortion core behind each of three voicings ("Modern", "Vintage",
// "Raw"). The tube stages run at four times the rate, inside oversamplers,
// as every other model's nonlinear stages do; a mode change crossfades
// between whole voicings, as a channel change does.
//
// A channel is built at rest: settle() solves every stage for its resting
// state with silence in, so its first block is silent.
//
// Threads: built on the building or preparing thread; processing, knob
// values and modes on the audio thread (the amp module applies queued
// changes between chunks).
namespace MesaDouble3CH
{
    // Hands a snapshot document for a stage and rate, or an empty text for
    // none; the model's embedded documents by default. The tool that makes
    // the documents builds with none.
    using SnapshotSource = juce::String (*) (TriodeStageKind kind, int rateClass);
    juce::String embeddedSnapshot (TriodeStageKind kind, int rateClass);
    juce::String noSnapshot (TriodeStageKind kind, int rateClass);

    class GainControl : public SingleValueControl
    {
    public:
        using SingleValueControl::SingleValueControl;
    };
    class BassControl : public SingleValueControl
    {
    public:
        using SingleValueControl::SingleValueControl;
    };
    class MidControl : public SingleValueControl
    {
    public:
        using SingleValueControl::SingleValueControl;
    };
    class TrebleControl : public SingleValueControl
    {
    public:
        using SingleValueControl::SingleValueControl;
    };
    class PrsncControl : public SingleValueControl
    {
    public:
        using SingleValueControl::SingleValueControl;
    };

    // The clipper into the plate table of channels 2 and 3; channel 1's gain
    // limiter and its two third-tube drive laws.
    const SmoothedCurve& plateCurve();
    const SmoothedCurve& gainLimitCurve();
    const SmoothedCurve& cleanDriveCurve();
    const SmoothedCurve& pushedDriveCurve();

    //==============================================================================
    // Static stages.

    // The wiper of the gain pot (fixed at 99 %) into the next grid, then the
    // knob's gain and a soft limit.
    class Ch1GainStage
    {
    public:
        Ch1GainStage (float sampleRate, SingleValueControl& gain, const ControlCurve& curve);
        void process (int numSamples, float* samples) noexcept;
        static void processPair (Ch1GainStage& left, Ch1GainStage& right, int numSamples, float* l, float* r) noexcept;
        // The lanes' interface (runSourceLanes) of the pot network.
        static double input (float x) noexcept { return (double) x; }
        static float output (double mapped, double) noexcept { return (float) mapped; }
        float stepOne (float x) noexcept;
        static float limit (float v) noexcept;
        // At rest with `input` in (its gain ramp settled); returns the output.
        float settle (float input);
        template <class Visit>
        void visitState (Visit&& visit)
        {
            s.visitState (visit);
        }

        const double T;
        WdfCapacitor c0;
        WdfResistor Rg1;
        WdfResistor Rg0;
        WdfParallelAdaptor<WdfCapacitor, WdfResistor> pg;
        WdfResistor Rnext { 475000.0, "Rnext" };
        WdfCapacitor Cnext;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> SerialNext;
        WdfParallelAdaptor<decltype (SerialNext), WdfResistor> p;
        WdfSeriesAdaptor<decltype (pg), decltype (p)> s;
        WdfSourceRoot root { "vsrc" };
        KSAmpGainWrap wrap;
        SmoothedCurve::Memory limitMemory;
        WdfAffineSubtree<2> map;

    private:
        void gainAndLimit (int numSamples, float* samples) noexcept;
    };

    // The third tube as a static drive law into its coupling network.
    struct Ch1V1bNetwork
    {
        explicit Ch1V1bNetwork (float sampleRate);
        const double T;
        WdfCapacitor cp1;
        WdfResistor rp1 { 220000.0, "rp1" };
        WdfSeriesAdaptor<WdfCapacitor, WdfResistor> sp1;
        WdfCapacitor cp0;
        WdfResistor rp0 { 125000.0, "rp0" };
        WdfSeriesAdaptor<WdfCapacitor, WdfResistor> sp0;
        WdfCapacitor cpNext;
        WdfResistor rpNext { 1.0e6, "rpNext" };
        WdfParallelAdaptor<WdfCapacitor, WdfResistor> ppNext;
        WdfParallelAdaptor<decltype (sp0), decltype (ppNext)> pp0;
        WdfSeriesAdaptor<decltype (sp1), decltype (pp0)> sp2;
        WdfSourceRoot root { "Vsrc" };
        SmoothedCurve::Memory driveMemory;

        // The lanes' interface (runSourceLanes) of the voicings below.
        static float output (double mapped, double) noexcept { return (float) mapped; }
    };

    class Ch1V1bCleanStage : public Ch1V1bNetwork
    {
    public:
        explicit Ch1V1bCleanStage (float sampleRate);
        void process (int numSamples, float* samples) noexcept;
        static void processPair (Ch1V1bCleanStage& left, Ch1V1bCleanStage& right, int numSamples, float* l,
                                 float* r) noexcept;
        double input (float x) noexcept;
        float stepOne (float x) noexcept;
        WdfAffineSubtree<3> map;
        float settle (float input);
        template <class Visit>
        void visitState (Visit&& visit)
        {
            sp2.visitState (visit);
        }
        // An inverting gain of 30, the input held to -5..4.52.
        static float drive (float x) noexcept;
    };

    class Ch1V1bPushedStage : public Ch1V1bNetwork
    {
    public:
        explicit Ch1V1bPushedStage (float sampleRate);
        void process (int numSamples, float* samples) noexcept;
        static void processPair (Ch1V1bPushedStage& left, Ch1V1bPushedStage& right, int numSamples, float* l,
                                 float* r) noexcept;
        double input (float x) noexcept;
        float stepOne (float x) noexcept;
        float settle (float input);
        template <class Visit>
        void visitState (Visit&& visit)
        {
            sp3.visitState (visit);
        }
        // The plate voltage for a grid voltage: a cubic spline between -10 and 25.
        static float drive (float x) noexcept;

        WdfResistor rp2p { 1.5e6, "rp2p" };
        WdfCapacitor cp2;
        WdfResistor rp2 { 330000.0, "rp2" };
        WdfSeriesAdaptor<WdfCapacitor, WdfResistor> sp2p;
        WdfParallelAdaptor<WdfResistor, decltype (sp2p)> pp2;
        WdfSeriesAdaptor<decltype (pp2), decltype (sp2)> sp3;
        WdfAffineSubtree<4> map;
    };

    // Channel 2's master-volume circuit after its tone stack.
    class Ch3MasterModernCircuit
    {
    public:
        explicit Ch3MasterModernCircuit (float sampleRate);
        void process (int numSamples, float* samples) noexcept;
        static void processPair (Ch3MasterModernCircuit& left, Ch3MasterModernCircuit& right, int numSamples,
                                 float* l, float* r) noexcept;
        // The lanes' interface (runSourceLanes).
        static double input (float x) noexcept { return (double) x; }
        static float output (double mapped, double) noexcept { return (float) mapped; }
        float stepOne (float x) noexcept;
        float settle (float input);
        template <class Visit>
        void visitState (Visit&& visit)
        {
            P.visitState (visit);
        }

        const std::string name { "ch3MasterModern" };
        const double T;
        const float m = 0.5f;
        WdfResistor Rp { 72000.0, "Rp" };
        WdfCapacitor Cp;
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> Sp;
        WdfResistor Rm;
        WdfResistor Rmc;
        WdfCapacitor Cm;
        WdfParallelAdaptor<WdfCapacitor, WdfResistor> Pm;
        WdfSeriesAdaptor<decltype (Pm), WdfResistor> Sm;
        WdfParallelAdaptor<decltype (Sp), decltype (Sm)> P;
        WdfSourceRoot root { "src" };
        WdfAffineSubtree<2> map;
    };

    // Inverts with gain 1.7 on the positive side, softly limited beyond -60,
    // and with a falling gain on the negative side.
    float invertingSoftClip (float x) noexcept;
    // Grid voltage to plate voltage, held at the ends of -6.5..4.
    float plateVoltage (float x) noexcept;

    // Two circuits of one kind, left and right.
    template <class Circuit>
    class StereoCircuit : public AmpProcessor
    {
    public:
        explicit StereoCircuit (float rate) : left (rate), right (rate) { sampleRate = rate; }
        void processStereo (int numSamples, AudioBlockPair& block) override
        {
            Circuit::processPair (left, right, numSamples, block.left, block.right);
        }
        void processMono (int numSamples, float* samples) override { left.process (numSamples, samples); }
        // Both sides at rest with `input` in; returns the output.
        float settle (float input)
        {
            const float out = WdfSettle::settleLinearCircuit (left, input);
            WdfSettle::copyState (left, right);
            return out;
        }
        Circuit left, right;
    };

    using Ch3ToneStackModern = StereoCircuit<Ch3ToneStackCircuitModern>;
    using Ch3ToneStackNonModern = StereoCircuit<Ch3ToneStackCircuitNonModern>;
    using Ch3MasterModernWrapped = StereoCircuit<Ch3MasterModernCircuit>;

    //==============================================================================
    // Filters built from a table, some bound to knobs.
    struct FilterRow;

    class FilterChain : public AmpProcessor
    {
    public:
        FilterChain (float sampleRate, const FilterRow* rows, int numRows);
        KSAmpFilter& getFilter (int number) noexcept { return *filters[(size_t) number - 1]; }
        int getNumFilters() const noexcept { return (int) filters.size(); }
        // The knobs a row may name.
        struct Knobs
        {
            SingleValueControl* gain;
            SingleValueControl* bass;
            SingleValueControl* mid;
            SingleValueControl* treble;
            SingleValueControl* presence;
        };
        void bind (const FilterRow* rows, int numRows, const Knobs& knobs);
        // A fixed gain after the filters (the raw voicing of channel 2).
        void addOutputGain (float dB);
        KSAmpGain* getOutputGain() noexcept { return outputGain.get(); }

    private:
        std::vector<std::unique_ptr<KSAmpFilter>> filters;
        std::unique_ptr<KSAmpGain> outputGain;
    };

    //==============================================================================
    // Channel 1.

    // A sub-channel: its stages run at the rate they are built for (four
    // times the channel's, inside the voicing's oversampler).
    template <class V1a, class V2a, class V1b>
    class Ch1SubChannel : public AmpProcessor
    {
    public:
        Ch1SubChannel (float stageRate, SingleValueControl& gain, const ControlCurve& curve, TriodeStageKind v1aKind,
                       TriodeStageKind v2aKind, SnapshotSource snapshots);
        void processStereo (int numSamples, AudioBlockPair& block) override;
        void processMono (int numSamples, float* samples) override;
        // Every stage at rest with silence in (the right side takes the left
        // side's state); the gain ramps must have settled.
        void settle();
        bool isGliding() const override { return gainLeft.wrap.isGliding() || gainRight.wrap.isGliding(); }

        V1a v1aLeft, v1aRight;
        Ch1GainStage gainLeft, gainRight;
        V2a v2aLeft, v2aRight;
        V1b v1bLeft, v1bRight;
        // As in channels 2 and 3 (DualRectifierCh2Ch3Common::foldGuard).
        KSAmpFilter foldGuard;
    };

    using DualRectifierCh1Clean = Ch1SubChannel<Ch1V1aCleanStage, Ch1V2aCleanStage, Ch1V1bCleanStage>;
    using DualRectifierCh1Pushed = Ch1SubChannel<Ch1V1aPushedStage, Ch1V2aPushedStage, Ch1V1bPushedStage>;

    // What a mode of channel 1 is: its sub-channel at four times the rate,
    // and in the pushed mode the 2 kHz bright shelf and 1 dB more level.
    class Ch1Voicing : public AmpProcessor
    {
    public:
        Ch1Voicing (float rate, AmpProcessor& subChannel, bool pushedMode);
        bool isPushed() const noexcept { return pushed; }

        KSOverSamplingProcessor oversampler;
        KSAmpFilter brightShelf;
        KSAmpGain lift { 0.0f };

    private:
        bool pushed;
    };

    class Ch1PostEQ : public AmpProcessor
    {
    public:
        explicit Ch1PostEQ (float rate);
        KSAmpFilter bass, mid, treble, presence;
    };

    class DualRectifierCh1 : public AmpProcessor
    {
    public:
        enum ModeNode
        {
            pushedNode = 0,
            cleanNode = 1
        };

        DualRectifierCh1 (float sampleRate, int mode, SnapshotSource snapshots = embeddedSnapshot);

        // 1 clean; anything else pushed. A change crossfades between the voicings.
        void setMode (int m);
        bool isCleanSelected() const noexcept { return cleanSelected; }
        // Every gain ramp jumps to its target: a channel about to play for
        // the first time starts at its knobs' levels.
        void settleGains();
        // Both sub-channels at rest with silence in (after settleGains).
        void settle();

        BassControl bass { 5.0f };
        MidControl mid { 5.0f };
        TrebleControl treble { 5.0f };
        PrsncControl presence { 5.0f };
        MasterControl master;
        GainControl gain { 5.0f };
        DualRectifierCh1Clean clean;
        DualRectifierCh1Pushed pushed;
        Ch1Voicing pushedVoicing, cleanVoicing;
        SwitchableNodes modeSwitch;
        Ch1PostEQ postEq;

    private:
        bool cleanSelected;
    };

    //==============================================================================
    // Channels 2 and 3.

    // The distortion engine; its stages run at the rate it is built for (four
    // times the channel's, inside the core's oversampler). Its output is the
    // plate voltage less the plate's resting level, so the oversampler
    // carries only what moves; the core adds the level back.
    class DualRectifierCh2Ch3Common : public AmpProcessor
    {
    public:
        DualRectifierCh2Ch3Common (float stageRate, SingleValueControl& gainControl, const ControlCurve& gainCurve,
                                   SnapshotSource snapshots = embeddedSnapshot);
        void processStereo (int numSamples, AudioBlockPair& block) override;
        void processMono (int numSamples, float* samples) override;
        // Every stage at rest with silence in (the gain's ramp settled);
        // returns the resting plate voltage, from then on taken off the output.
        float settle();
        float getRestingPlate() const noexcept { return restingPlate; }
        bool isGliding() const override { return gain.isGliding(); }

        Ch3V1aStage v1aLeft, v1aRight;
        KSAmpGainWrap gain;
        Ch3V2aStage v2aLeft, v2aRight;
        SmoothedCurve::Memory shaperLeft, shaperRight;
        // Keeps the clipped plate's harmonics near half the host's rate out
        // of the oversampler's way down, where its half-band filters let them
        // through and they fold back.
        KSAmpFilter foldGuard;

    private:
        // The plate's curve, less its resting level.
        void shapePlate (int numSamples, float* samples, SmoothedCurve::Memory& memory) noexcept;
        float restingPlate = 0.0f;
    };

    // The core: distortion engine at four times the rate, then the tone
    // stack (channel 2 also its master circuit, which passes the stack's
    // resting level on). What the core gives out is taken from its resting
    // output, so a channel at rest gives silence rather than a constant level.
    template <class ToneStack, bool withMaster>
    class DualRectifierCore : public AmpProcessor
    {
    public:
        DualRectifierCore (float rate, SingleValueControl& gainControl, const ControlCurve& gainCurve,
                           SnapshotSource snapshots)
            : common (rate * (float) KSOverSamplingProcessor::factor, gainControl, gainCurve, snapshots),
              oversampler (&common), toneStack (rate), masterCircuit (rate)
        {
            sampleRate = rate;
            oversampler.setSampleRate (rate);
            addChild (&oversampler);
            addChild (&toneStack);
            if (withMaster)
                addChild (&masterCircuit);
        }

        void processStereo (int numSamples, AudioBlockPair& block) override
        {
            oversampler.processStereo (numSamples, block);
            const float plate = common.getRestingPlate();
            juce::FloatVectorOperations::add (block.left, plate, numSamples);
            juce::FloatVectorOperations::add (block.right, plate, numSamples);
            toneStack.processStereo (numSamples, block);
            if (withMaster)
                masterCircuit.processStereo (numSamples, block);
            juce::FloatVectorOperations::add (block.left, -restingOutput, numSamples);
            juce::FloatVectorOperations::add (block.right, -restingOutput, numSamples);
        }

        void processMono (int numSamples, float* samples) override
        {
            oversampler.processMono (numSamples, samples);
            juce::FloatVectorOperations::add (samples, common.getRestingPlate(), numSamples);
            toneStack.processMono (numSamples, samples);
            if (withMaster)
                masterCircuit.processMono (numSamples, samples);
            juce::FloatVectorOperations::add (samples, -restingOutput, numSamples);
        }

        // Every stage at rest with silence in.
        void settle()
        {
            const float out = toneStack.settle (common.settle());
            restingOutput = withMaster ? masterCircuit.settle (out) : out;
        }

        DualRectifierCh2Ch3Common common;
        KSOverSamplingProcessor oversampler;
        ToneStack toneStack;
        Ch3MasterModernWrapped masterCircuit;

    private:
        float restingOutput = 0.0f;
    };

    using DualRectifierCh2Core = DualRectifierCore<Ch3ToneStackModern, true>;
    using DualRectifierCh3Core = DualRectifierCore<Ch3ToneStackNonModern, false>;

    // The equalisers and master of a high-gain channel.
    struct HighGainVoicing
    {
        const FilterRow* preMod;
        int numPreMod;
        const FilterRow* preVin;
        int numPreVin;
        const FilterRow* postMod;
        int numPostMod;
        const FilterRow* postVin;
        int numPostVin;
        const FilterRow* postRaw;
        int numPostRaw;
        float rawOutputDb;
        float masterDb[3]; // at 0, 5 and 10
    };
    extern const HighGainVoicing ch2Voicing, ch3Voicing;

    // A voicing of the channel: pre-equaliser (not in "Raw"), its own core,
    // post-equaliser. Each voicing has a core of its own, so the one being
    // faded in runs beside the one being faded out.
    template <class Core>
    class HighGainChain : public AmpProcessor
    {
    public:
        HighGainChain (float rate, const FilterRow* pre, int numPre, SingleValueControl& gainControl,
                       SnapshotSource snapshots, const FilterRow* post, int numPost);
        std::unique_ptr<FilterChain> pre;
        Core core;
        FilterChain post;
    };

    template <class Core>
    class HighGainChannel : public AmpProcessor
    {
    public:
        enum Mode
        {
            modern = 0,
            vintage = 1,
            raw = 2
        };

        HighGainChannel (float sampleRate, int initialMode, const HighGainVoicing& voicing,
                         SnapshotSource snapshots = embeddedSnapshot);

        // Any value: outside 0..2 only the master plays. A change crossfades
        // between the voicings.
        void setMode (int m);
        int getMode() const noexcept { return mode; }
        HighGainChain<Core>* chainFor (int m) noexcept;
        // As DualRectifierCh1::settleGains and settle.
        void settleGains();
        void settle();

        GainControl gain { 5.0f };
        HighGainChain<Core> modernChain, vintageChain, rawChain;
        AmpProcessor noChain;
        BassControl bass { 5.0f };
        MidControl mid { 5.0f };
        TrebleControl treble { 5.0f };
        PrsncControl presence { 5.0f };
        MasterControl master;
        SwitchableNodes modeSwitch;

    private:
        static int nodeFor (int m) noexcept { return m >= modern && m <= raw ? m : 3; }
        int mode;
    };

    class DualRectifierCh2 : public HighGainChannel<DualRectifierCh2Core>
    {
    public:
        DualRectifierCh2 (float sampleRate, int initialMode, SnapshotSource snapshots = embeddedSnapshot);
    };

    class DualRectifierCh3 : public HighGainChannel<DualRectifierCh3Core>
    {
    public:
        DualRectifierCh3 (float sampleRate, int initialMode, SnapshotSource snapshots = embeddedSnapshot);
    };

    // The inter-stage gain law of both cores: -60 dB at 0, 0 dB at 10.
    ControlCurve coreGainCurve();
} // namespace MesaDouble3CH
