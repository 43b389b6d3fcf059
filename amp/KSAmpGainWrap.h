#pragma once

#include "amp/ControlCurve.h"
#include "amp/KSAmpGain.h"
#include "amp/SingleValueControl.h"

#include <vector>

// A smoothed gain whose level in dB follows one or more knobs: the first
// curve's knee value is the base, and each bound knob adds its curve's
// distance from the knee (read linearly). New levels ramp over 0.1 s.
//
// Threads: construction and binding on the building thread; recompute on
// the audio thread (knob changes come through the amp module's queue).
class KSAmpGainWrap : public AmpProcessor, public SingleValueControlDependent
{
public:
    KSAmpGainWrap (SingleValueControl* control, const ControlCurve& curve);

    void bind (SingleValueControl* control, const ControlCurve& curve);
    // The first binding keeps its knob and takes this curve as it stands.
    void setFirstCurve (const ControlCurve& curve);
    void recompute();
    void recomputeFromControls() override { recompute(); }

    KSAmpGain& getGainStage() noexcept { return gainStage; }
    // The level in dB the bindings give now.
    float getLevelDb() const noexcept;

private:
    float baseDb;
    KSAmpGain gainStage { 0.0f };
    std::vector<ControlBinding> bindings;
};

// A knob that is at the same time a model's master volume: its own value
// drives its own gain, and processing the knob applies that gain.
//
// Threads: as KSAmpGainWrap.
class MasterControl : public SingleValueControl
{
public:
    MasterControl (const ControlCurve& curve, float value);

    // Recomputes only its own gain; other dependents of the knob are left alone.
    void setValue (float x) override;
    // Moves the whole volume law up or down by dB (0 restores it).
    void setCurveOffset (float dB);

    KSAmpGainWrap& getWrap() noexcept { return wrap; }

private:
    KSAmpGainWrap wrap;
    ControlCurve relativeCurve;
};
