#pragma once

#include "amp/Ch3ToneStackCircuit.h"
#include "amp/DualRectifierTriodeStages.h"
#include "amp/KSAmpFilter.h"
#include "amp/KSAmpGainWrap.h"
#include "amp/SwitchableAmpProcessor.h"

#include <memory>
#include <vector>

class TriodeIpSolver;

// The three channels of the "Mesa Double" head and their stages. Channel 1
// has two complete preamps (clean and pushed); channels 2 and 3 run one
// distortion core behind three voicings ("Modern", "Vintage", "Raw").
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

    //==============================================================================
    // Static stages.

    // The wiper of the gain pot (fixed at 99 %) into the next grid, then the
    // knob's gain and a soft limit.
    class Ch1GainStage
    {
    public:
        Ch1GainStage (float sampleRate, SingleValueControl& gain, const ControlCurve& curve);
        void process (int numSamples, float* samples) noexcept;
        static float limit (float v) noexcept;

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
    };

    class Ch1V1bCleanStage : public Ch1V1bNetwork
    {
    public:
        explicit Ch1V1bCleanStage (float sampleRate) : Ch1V1bNetwork (sampleRate) {}
        void process (int numSamples, float* samples) noexcept;
        // An inverting gain of 30, the input held to -5..4.52.
        static float drive (float x) noexcept;
    };

    class Ch1V1bPushedStage : public Ch1V1bNetwork
    {
    public:
        explicit Ch1V1bPushedStage (float sampleRate);
        void process (int numSamples, float* samples) noexcept;
        // The plate voltage for a grid voltage: a cubic spline between -10 and 25.
        static float drive (float x) noexcept;

        WdfResistor rp2p { 1.5e6, "rp2p" };
        WdfCapacitor cp2;
        WdfResistor rp2 { 330000.0, "rp2" };
        WdfSeriesAdaptor<WdfCapacitor, WdfResistor> sp2p;
        WdfParallelAdaptor<WdfResistor, decltype (sp2p)> pp2;
        WdfSeriesAdaptor<decltype (pp2), decltype (sp2)> sp3;
    };

    // Channel 2's master-volume circuit after its tone stack.
    class Ch3MasterModernCircuit
    {
    public:
        explicit Ch3MasterModernCircuit (float sampleRate);
        void process (int numSamples, float* samples) noexcept;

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
            left.process (numSamples, block.left);
            right.process (numSamples, block.right);
        }
        void processMono (int numSamples, float* samples) override { left.process (numSamples, samples); }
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
    template <class V1a, class V2a, class V1b>
    class Ch1SubChannel : public AmpProcessor
    {
    public:
        Ch1SubChannel (float rate, SingleValueControl& gain, const ControlCurve& curve, TriodeStageKind v1aKind,
                       TriodeStageKind v2aKind, SnapshotSource snapshots);
        void processStereo (int numSamples, AudioBlockPair& block) override;
        void processMono (int numSamples, float* samples) override;

        V1a v1aLeft, v1aRight;
        Ch1GainStage gainLeft, gainRight;
        V2a v2aLeft, v2aRight;
        V1b v1bLeft, v1bRight;
    };

    using DualRectifierCh1Clean = Ch1SubChannel<Ch1V1aCleanStage, Ch1V2aCleanStage, Ch1V1bCleanStage>;
    using DualRectifierCh1Pushed = Ch1SubChannel<Ch1V1aPushedStage, Ch1V2aPushedStage, Ch1V1bPushedStage>;

    class Ch1PostEQ : public AmpProcessor
    {
    public:
        explicit Ch1PostEQ (float rate);
        KSAmpFilter bass, mid, treble, presence;
        SwitchableAmpProcessor bright;
        KSAmpFilter brightShelf;
    };

    class DualRectifierCh1 : public AmpProcessor
    {
    public:
        DualRectifierCh1 (float sampleRate, int mode, SnapshotSource snapshots = embeddedSnapshot);

        void processStereo (int numSamples, AudioBlockPair& block) override;
        void processMono (int numSamples, float* samples) override;
        // 1 clean; anything else pushed, with the bright shelf and 1 dB more master.
        void setMode (int m);
        bool isCleanSelected() const noexcept { return cleanSelected; }
        // Runs both sub-channels over silence so the stages without a
        // snapshot settle before audio (the constructor does).
        void warmUp();
        // Every gain ramp jumps to its target: a channel about to play for
        // the first time starts at its knobs' levels.
        void settleGains();

        BassControl bass { 5.0f };
        MidControl mid { 5.0f };
        TrebleControl treble { 5.0f };
        PrsncControl presence { 5.0f };
        MasterControl master;
        GainControl gain { 5.0f };
        DualRectifierCh1Clean clean;
        DualRectifierCh1Pushed pushed;
        Ch1PostEQ postEq;

    private:
        bool cleanSelected;
    };

    //==============================================================================
    // Channels 2 and 3.
    class DualRectifierCh2Ch3Common : public AmpProcessor
    {
    public:
        DualRectifierCh2Ch3Common (float sampleRate, SingleValueControl& gainControl, const ControlCurve& gainCurve,
                                   SnapshotSource snapshots = embeddedSnapshot);
        void processStereo (int numSamples, AudioBlockPair& block) override;
        void processMono (int numSamples, float* samples) override;

        Ch3V1aStage v1aLeft, v1aRight;
        KSAmpGainWrap gain;
        Ch3V2aStage v2aLeft, v2aRight;
    };

    // The core: distortion engine and tone stack (channel 2 also its master circuit).
    template <class ToneStack, bool withMaster>
    class DualRectifierCore : public AmpProcessor
    {
    public:
        DualRectifierCore (float rate, SingleValueControl& gainControl, const ControlCurve& gainCurve,
                           SnapshotSource snapshots)
            : common (rate, gainControl, gainCurve, snapshots), toneStack (rate), masterCircuit (rate)
        {
            sampleRate = rate;
            addChild (&common);
            addChild (&toneStack);
            if (withMaster)
                addChild (&masterCircuit);
        }

        DualRectifierCh2Ch3Common common;
        ToneStack toneStack;
        Ch3MasterModernWrapped masterCircuit;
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

    // A chain of the channel: pre-equaliser (not in "Raw"), the shared core,
    // post-equaliser.
    class HighGainChain : public AmpProcessor
    {
    public:
        HighGainChain (float rate, const FilterRow* pre, int numPre, AmpProcessor& core, const FilterRow* post,
                       int numPost);
        std::unique_ptr<FilterChain> pre;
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

        void processStereo (int numSamples, AudioBlockPair& block) override;
        void processMono (int numSamples, float* samples) override;

        // Any value: outside 0..2 only the master plays.
        void setMode (int m) noexcept { mode = m; }
        int getMode() const noexcept { return mode; }
        AmpProcessor* chainFor (int m) noexcept;
        // As DualRectifierCh1::settleGains.
        void settleGains();

        GainControl gain { 5.0f };
        Core core;
        HighGainChain modernChain, vintageChain, rawChain;
        BassControl bass { 5.0f };
        MidControl mid { 5.0f };
        TrebleControl treble { 5.0f };
        PrsncControl presence { 5.0f };
        MasterControl master;

    private:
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
