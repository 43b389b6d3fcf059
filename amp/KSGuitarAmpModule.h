#pragma once

#include "amp/KSAmpModule.h"
#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSGuitarAmp57D.h"
#include "amp/KSGuitarAmp65Delux.h"
#include "amp/KSGuitarAmpJC120.h"
#include "amp/KSGuitarAmpJCM800.h"
#include "amp/KSGuitarAmpTriple.h"
#include "amp/KSGuitarAmpTwinReverb.h"
#include "amp/KSGuitarAmpModels.h"
#include "amp/KSGuitarPedalModule.h"

#include <array>
#include <atomic>

// The instrument's amp rack: the drive-pedal module before one of seven amp
// models (chosen by a click-free selector), two microphones on cabinets, the
// room and the DI; switched on and off with a 0.4 s crossfade. Every block
// the engine renders passes through processStereo before the effects chain.
//
// The processor builds one, points the engine and the parameter dispatcher
// at it and prepares it from its prepare step; the dispatcher's calls (the
// setters here and in KSAmpModule) may come from any thread and take effect
// at the next chunk boundary on the audio thread.
class KSGuitarAmpModule : public KSAmpModule
{
public:
    static constexpr int numModels = 7;
    static constexpr int numPedals = KSGuitarPedalModule::numPedals;
    static constexpr float onOffFadeSeconds = 0.4f;

    // Selector index of each model (the amp-type parameter's value).
    enum Model
    {
        tweed57 = 0,
        twinReverb = 1,
        delux65 = 2,
        jc120 = 3,
        jcm800 = 4,
        triple = 5,
        dual = 6
    };

    enum Pedal
    {
        deluxPedal = 0,
        champPedal = 1,
        pedal808 = 2,
        hm2Pedal = 3
    };

    KSGuitarAmpModule();

    //==============================================================================
    // Any thread.
    void setPedalOn (bool on);
    void selectPedal (int index);
    void setPedalKnob (int pedal, int knob, float value);
    // A model's own parameter by its setter code (0..31).
    void setModelParameter (int model, int code, float value);
    // The knob or switch stage of the model whose parameter row this is.
    void setStageValue (int parameterIndex, float value);
    void setBright65T (bool on);
    void set65DeluxBright (bool on);

    bool isPedalOnRequested() const noexcept { return getPosted (pedalOnTarget) > 0.5f; }
    int getRequestedPedal() const noexcept { return requestedPedal.load(); }

    // Command targets, for tests that read what was posted.
    static int modelParameterTargetOf (int model, int code) noexcept;
    static int stageValueTargetOf (int parameterIndex) noexcept { return stageValueTarget + parameterIndex; }

    //==============================================================================
    // Audio side (the audio thread, or while no block runs).
    KSGuitarPedalModule& getPedalModule() noexcept { return pedalModule; }
    KSGuitarAmpModel& getModel (int index) noexcept { return *models[(size_t) index]; }

protected:
    void applyCommand (int target, float value) override;

private:
    enum GuitarTarget
    {
        pedalOnTarget = firstModuleTarget,
        pedalTarget,
        bright65TTarget,
        bright65DeluxTarget,
        pedalKnobTarget,
        modelParameterTarget = pedalKnobTarget + numPedals * KSGuitarPedal::numKnobs,
        stageValueTarget = modelParameterTarget + numModels * KSGuitarAmpModel::maxParameterCodes,
        numParameterRows = 475,
        endTarget = stageValueTarget + numParameterRows
    };
    static_assert (endTarget <= commandCapacity, "every command target has a cell");

    // The model that owns a parameter row, or -1.
    static int modelOfRow (int parameterIndex) noexcept;

    KSGuitarPedalModule pedalModule;
    KSGuitarAmp57D amp57D;
    KSGuitarAmpTwinReverb ampTwinReverb;
    KSGuitarAmp65Delux amp65Delux;
    KSGuitarAmpJC120 ampJC120;
    KSGuitarAmpJCM800 ampJCM800;
    KSGuitarAmpTriple ampTriple;
    KSGuitarAmpDouble ampDouble;
    std::array<KSGuitarAmpModel*, numModels> models;
    std::atomic<int> requestedPedal { 0 };
};
