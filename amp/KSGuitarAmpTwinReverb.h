#pragma once

#include "amp/AmpFundamentalEQ.h"
#include "amp/KSGuitarAmpModels.h"
#include "amp/KSOverSamplingProcessor.h"
#include "amp/VolumeControl.h"

namespace GAMP_TWIN
{
    // The fixed voicing F1..F4; the bright switch re-bases it.
    using GAMP::FundamentalEQ;

    // The preamp: two distorting bands and a post gain, no pre gain.
    class VolumeControlTwin : public VolumeControl
    {
    public:
        VolumeControlTwin();
        KSAmpFilter& bandLowPass (int band) noexcept
        {
            return static_cast<CMModelARSmooth&> (getBandWrap (band).getModel()).getLowPass();
        }
    };

    // A tone knob with its own filter.
    class ToneControl : public SingleValueControl
    {
    public:
        ToneControl (int type, float frequency, const ControlCurve& gainLaw);
        KSAmpFilter filter;
    };
}

// "65 Twang": a clean head with a four-filter voicing and a bright switch,
// a two-band preamp at four times the rate, three tone stages and a master.
// Its knobs run from 1 to 10 with 5.5 as the middle.
//
// Threads: building on the building thread; setters and processing on the
// audio thread (the amp module applies queued changes between chunks).
class KSGuitarAmpTwinReverb : public KSGuitarAmpModel
{
public:
    enum Code
    {
        volumeCode = 0,
        bassCode,
        middleCode,
        trebleCode,
        brightCode,
        masterCode
    };

    // The parameter rows the dispatcher sends here as stage values.
    static constexpr int trebleRow = 209, midRow = 210, bassRow = 211, masterRow = 215;

    KSGuitarAmpTwinReverb();


    void setParameter (int code, float value) override;
    void setStageValue (int parameterIndex, float value) override;
    void setBright (bool on) override;
    bool isBright() const noexcept { return bright; }

    GAMP_TWIN::FundamentalEQ fundamentalEQ;
    GAMP_TWIN::VolumeControlTwin volume;
    KSOverSamplingProcessor volumeOversampler { &volume };
    GAMP_TWIN::ToneControl bass, middle, treble;
    MasterControl master;

private:
    bool bright = false;
};
