#pragma once

#include "amp/AmpFundamentalEQ.h"
#include "amp/KSChorus.h"
#include "amp/KSGuitarAmpModels.h"
#include "amp/KSOverSamplingProcessor.h"
#include "amp/SwitchableAmpProcessor.h"
#include "amp/VolumeControl.h"

namespace GAMP_JC120
{
    // The distortion knob: drives the saturator and moves the level and the
    // treble shelf that follow it (they sit in the distortion switch).
    class DistortionControl : public SingleValueControl
    {
    public:
        static constexpr float maxDrive = 0.8f;
        explicit DistortionControl (ZentorModel& model);
        // Drive 0.08 v, held to 0..0.8; then the bound level and shelf.
        void setValue (float v) override;

    private:
        ZentorModel& zentor;
    };

    // The fixed voicing F1..F5 and a constant -3 dB; the bright switch re-bases F1..F5.
    using GAMP::FundamentalEQ;

    class BassControl : public SingleValueControl
    {
    public:
        BassControl();
    };

    class MiddleControl : public SingleValueControl
    {
    public:
        MiddleControl();
    };

    // A tone knob with its own high shelf.
    class TrebleControl : public SingleValueControl
    {
    public:
        TrebleControl();
        KSAmpFilter shelf;
    };

    class VolumeControlJC120 : public VolumeControl
    {
    public:
        VolumeControlJC120();
    };
}

// "Jazz 120": a clean head with a switchable distortion, a switchable stereo
// chorus, a five-band voicing with a bright switch, a lightly distorting
// three-band preamp at four times the rate, a treble shelf and a master.
//
// Threads: building on the building thread; setParameter and processing on
// the audio thread (the amp module applies queued changes between chunks).
class KSGuitarAmpJC120 : public KSGuitarAmpModel
{
public:
    enum Code
    {
        brightCode = 0,
        trebleCode,
        volumeCode,
        middleCode,
        bassCode,
        distortionCode,
        masterCode,
        speedCode,
        depthCode,
        chorusCode,
        numCodes
    };

    static constexpr float distortionThreshold = 0.1f;

    KSGuitarAmpJC120();


    void setParameter (int code, float value) override;
    void setStageValue (int, float) override {}
    void setBright (bool on) override { setParameter (brightCode, on ? 1.0f : 0.0f); }

    bool isBright() const noexcept { return bright; }

    ZentorModel zentor { 0.0f };
    KSOverSamplingProcessor distortionOversampler { &zentor };
    GAMP_JC120::DistortionControl distortion { zentor };
    KSAmpGainWrap distortionLevel;
    KSAmpFilter distortionShelf;
    SwitchableAmpProcessor distortionSwitch;
    KSChorus chorus;
    SwitchableAmpProcessor chorusSwitch;
    GAMP_JC120::FundamentalEQ fundamentalEQ;
    GAMP_JC120::BassControl bass;
    GAMP_JC120::MiddleControl middle;
    GAMP_JC120::TrebleControl treble;
    GAMP_JC120::VolumeControlJC120 volume;
    KSOverSamplingProcessor volumeOversampler { &volume };
    MasterControl master;

private:
    bool bright = false;
};
