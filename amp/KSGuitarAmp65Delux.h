#pragma once

#include "amp/KSAmpFilter.h"
#include "amp/KSAmpGain.h"
#include "amp/KSAmpGainWrap.h"
#include "amp/KSGuitarAmpModels.h"
#include "amp/SwitchableNodes.h"

namespace GAMP_65DELUX
{
    // Two fixed filters, then one of two treble shelves behind a click-free
    // selector: the bright switch chooses the brighter one.
    class PreEQ : public AmpProcessor
    {
    public:
        PreEQ();
        // Keeps the low byte as the flag; the same state again starts no crossfade.
        void setBright (int on);
        bool isBright() const noexcept { return bright != 0; }

        KSAmpFilter filterA, filterB, filterC, filterD;
        SwitchableNodes brightSelector;

    private:
        unsigned char bright = 0;
    };

    // The Bass knob and the shelf it moves.
    class BassControl : public SingleValueControl
    {
    public:
        BassControl();
        KSAmpFilter shelf;
    };

    // The Volume knob: its law sets a plain smoothed gain.
    class VolumeControl : public SingleValueControl
    {
    public:
        VolumeControl();
        void setValue (float v) override;
        KSAmpGain& getGain() noexcept { return gain; }

    private:
        ControlCurve law;
        KSAmpGain gain { 0.0f };
    };
}

// "65 Delight": a linear tone and level chain (pre-EQ with a bright switch,
// bass shelf, volume, master). Its drive is the rack's Champ pedal, which
// the dispatcher feeds from this model's "Reverb" and "Speed" knobs while
// the model is selected. Its knobs run from 1 to 10 with 5.5 as the middle;
// values outside act as the nearest end.
//
// Threads: building on the building thread; setters and processing on the
// audio thread (the amp module applies queued changes between chunks).
class KSGuitarAmp65Delux : public KSGuitarAmpModel
{
public:
    // The parameter rows the dispatcher sends here as stage values.
    static constexpr int volumeRow = 217, trebleRow = 218, midRow = 219, bassRow = 220, intensityRow = 224;

    KSGuitarAmp65Delux();

    // The dispatcher reaches this model's stages by parameter row only.
    void setParameter (int, float) override {}
    void setStageValue (int parameterIndex, float value) override;
    void setBright (bool on) override { preEQ.setBright (on ? 1 : 0); }

    GAMP_65DELUX::PreEQ preEQ;
    GAMP_65DELUX::BassControl bass;
    GAMP_65DELUX::VolumeControl volume;
    SingleValueControl mid, treble;
    MasterControl master;
};
