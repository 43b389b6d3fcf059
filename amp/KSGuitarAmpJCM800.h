#pragma once

#include "amp/BassBoostCore.h"
#include "amp/KSGuitarAmpModels.h"
#include "amp/SwitchableAmpProcessor.h"
#include "amp/VolumeControl.h"

#include <vector>

namespace GAMP_JCM800
{
    // The fixed input voicing: F1 low shelf, F2 peak, F3 high shelf, F4 low-pass.
    class FundalmentalEQ : public AmpProcessor
    {
    public:
        FundalmentalEQ();
        KSAmpFilter f1, f2, f3, f4;
    };

    // Value-only knobs: they act through curves on other stages.
    class BassControl : public SingleValueControl
    {
    public:
        BassControl();
    };

    class TrebleControl : public SingleValueControl
    {
    public:
        TrebleControl();
    };

    class PresenceControl : public SingleValueControl
    {
    public:
        PresenceControl();
    };

    // A tone knob with its own peaking filter.
    class MiddleControl : public SingleValueControl
    {
    public:
        MiddleControl();
        KSAmpFilter peak;
    };

    // The preamp knob: pre gain, four distorting bands, post gain.
    class VolumeControlJCM800 : public VolumeControl
    {
    public:
        VolumeControlJCM800();
        CMModelARSmooth& band3Model() noexcept { return static_cast<CMModelARSmooth&> (getBandWrap (2).getModel()); }
        CMHKModelARSmooth& band4Model() noexcept { return static_cast<CMHKModelARSmooth&> (getBandWrap (3).getModel()); }
    };

    class PostEQ : public AmpProcessor
    {
    public:
        PostEQ();
        KSAmpFilter peak;
    };

    // The bass drive with its band limits.
    class BassBoost : public AmpProcessor
    {
    public:
        BassBoost();
        BassBoostCore core;
        KSAmpFilter highPass, lowPass;
    };
}

// "Lead 800": a high-gain head. A fixed voicing, a middle control, a four-
// band distorting preamp at four times the rate, an optional post-EQ lift
// and a master, with a separately driven bass path taken from the dry input
// and added back before the master. Several knobs reach several stages
// (the bass shelf follows both Preamp and Bass, for instance).
//
// Threads: building on the building thread; knobs, switches and processing
// on the audio thread (the amp module applies queued changes between
// chunks). Blocks longer than 512 samples are cut here.
class KSGuitarAmpJCM800 : public KSGuitarAmpModel
{
public:
    // Codes of setParameter.
    enum Knob
    {
        presenceKnob = 0,
        bassKnob,
        middleKnob,
        trebleKnob,
        masterKnob,
        preampKnob,
        numKnobs
    };

    // The parameter rows the dispatcher sends here as stage values.
    static constexpr int firstKnobRow = 236; // presence .. preamp in code order
    static constexpr int postEQRow = 242;

    KSGuitarAmpJCM800();

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;

    void setParameter (int code, float value) override;
    void setStageValue (int parameterIndex, float value) override;
    void setBright (bool) override {}

    SingleValueControl& getKnob (int code) noexcept;

    GAMP_JCM800::FundalmentalEQ fundamentalEQ;
    GAMP_JCM800::BassControl bass;
    GAMP_JCM800::MiddleControl middle;
    GAMP_JCM800::TrebleControl treble;
    GAMP_JCM800::PresenceControl presence;
    GAMP_JCM800::VolumeControlJCM800 preamp;
    KSOverSamplingProcessor preampOversampler { &preamp };
    GAMP_JCM800::PostEQ postEQ;
    SwitchableAmpProcessor postEQSwitch;
    MasterControl master;
    GAMP_JCM800::BassBoost bassBoost;

private:
    void bindCrossStageCurves();
    void processStereoChunk (int n, AudioBlockPair& block);
    void processMonoChunk (int n, float* samples);

    std::vector<float> sideLeft, sideRight;
};
