#pragma once

#include "amp/KSGuitarAmpModels.h"
#include "amp/KSOverSamplingProcessor.h"
#include "amp/VolumeControl.h"

namespace GAMP_57
{
    // The fixed voicing F1..F4; the Gain knob reshapes F1..F3.
    class FundalmentalEQ : public AmpProcessor
    {
    public:
        FundalmentalEQ();
        KSAmpFilter f1, f2, f3, f4;
    };

    // The single tone knob: a treble cut below its middle, a lift above it.
    class ToneControl : public SingleValueControl
    {
    public:
        ToneControl();
        KSAmpFilter cut, lift;
    };

    // The preamp: one distorting band and a post gain, no pre gain.
    class VolumeControl57 : public VolumeControl
    {
    public:
        VolumeControl57();
        KSAmpFilter& bandLowPass() noexcept
        {
            return static_cast<CMModelARSmooth&> (getBandWrap (0).getModel()).getLowPass();
        }
    };
}

// "57 Tweed": a small combo with a fixed voicing that the Gain knob
// reshapes, one tone knob, a single-band preamp at four times the rate and
// a master. Its knobs run from 1 to 12.
//
// Threads: building on the building thread; setters and processing on the
// audio thread (the amp module applies queued changes between chunks).
class KSGuitarAmp57D : public KSGuitarAmpModel
{
public:
    enum Code
    {
        toneCode = 0,
        gainCode,
        masterCode
    };

    // The parameter rows the dispatcher sends here as stage values.
    static constexpr int toneRow = 204, gainRow = 205, masterRow = 206;

    KSGuitarAmp57D();

    void setParameter (int code, float value) override;
    void setStageValue (int parameterIndex, float value) override;
    void setBright (bool) override {}

    GAMP_57::FundalmentalEQ fundalmentalEQ;
    GAMP_57::ToneControl tone;
    GAMP_57::VolumeControl57 gain;
    KSOverSamplingProcessor gainOversampler { &gain };
    MasterControl master;
};
