/*
 * Turns control calls for the amp rack into commands and carries them out on the pedals and amp
 * models. Each setter packs what it addresses into one integer target and posts it with a float;
 * applyCommand later takes the target apart again and calls the pedal module or the model
 * concerned. The target ranges, the models array and the row table all follow the selector order,
 * so a change to one has to be made in the others.
 */
#include "amp/KSGuitarAmpModule.h"

#include "amp/KSAmpImpulseResponses.h"

namespace KSGuitarAmpModuleDetail
{
    // First parameter row of each model, in selector order, and the end of the last.
    constexpr int modelFirstRows[] = { 204, 208, 217, 226, 236, 243, 265, 287 };
}

// The models array points at members of this object in the order of the Model enum; an entry out
// of place would receive another amp's parameters.
KSGuitarAmpModule::KSGuitarAmpModule()
    : KSAmpModule (onOffFadeSeconds, KSAmpImpulseResponses::room().data, KSAmpImpulseResponses::room().size),
      models { &amp57D, &ampTwinReverb, &amp65Delux, &ampJC120, &ampJCM800, &ampTriple, &ampDouble }
{
    ampSelector.setNodes (std::vector<AmpProcessor*> (models.begin(), models.end()));

    addChild (&pedalModule);
    addChild (&ampSelector);
    addChild (&di);
    addChild (&mic1);
    addChild (&mic2);
    addChild (&room);

    ampSelector.selectNode (0);
    // Mic 1 fades in with the first blocks; mic 2, the room and the DI stay off.
    mic1.setOn (true);
    preAmp = &pedalModule;
}

//==============================================================================
void KSGuitarAmpModule::setPedalOn (bool on) { post (pedalOnTarget, on ? 1.0f : 0.0f); }

void KSGuitarAmpModule::selectPedal (int index)
{
    index = juce::jlimit (0, numPedals - 1, index);
    // Stored at once, so getRequestedPedal answers before the posted command has been applied.
    requestedPedal.store (index);
    post (pedalTarget, (float) index);
}

void KSGuitarAmpModule::setPedalKnob (int pedal, int knob, float value)
{
    // Cells are laid out pedal by pedal, so without this check a knob number equal to numKnobs
    // would land on knob 0 of the next pedal.
    if (pedal >= 0 && pedal < numPedals && knob >= 0 && knob < KSGuitarPedal::numKnobs)
        post (pedalKnobTarget + pedal * KSGuitarPedal::numKnobs + knob, value);
}

int KSGuitarAmpModule::modelParameterTargetOf (int model, int code) noexcept
{
    if (model < 0 || model >= numModels || code < 0 || code >= KSGuitarAmpModel::maxParameterCodes)
        return -1;
    return modelParameterTarget + model * KSGuitarAmpModel::maxParameterCodes + code;
}

void KSGuitarAmpModule::setModelParameter (int model, int code, float value)
{
    post (modelParameterTargetOf (model, code), value);
}

void KSGuitarAmpModule::setStageValue (int parameterIndex, float value)
{
    if (modelOfRow (parameterIndex) >= 0)
        post (stageValueTargetOf (parameterIndex), value);
}

void KSGuitarAmpModule::setBright65T (bool on) { post (bright65TTarget, on ? 1.0f : 0.0f); }

void KSGuitarAmpModule::set65DeluxBright (bool on) { post (bright65DeluxTarget, on ? 1.0f : 0.0f); }

// A model owns the rows from its own entry up to, but not including, the next: 243 and 264 give 5,
// 265 gives 6. Rows below 204 or from 287 up give -1.
int KSGuitarAmpModule::modelOfRow (int parameterIndex) noexcept
{
    using namespace KSGuitarAmpModuleDetail;
    for (int m = 0; m < numModels; ++m)
        if (parameterIndex >= modelFirstRows[m] && parameterIndex < modelFirstRows[m + 1])
            return m;
    return -1;
}

//==============================================================================
void KSGuitarAmpModule::applyCommand (int target, float value)
{
    const bool isSet = value > 0.5f;
    if (target < firstModuleTarget)
    {
        KSAmpModule::applyCommand (target, value);
        return;
    }

    switch (target)
    {
        case pedalOnTarget: pedalModule.setEnabled (isSet); return;
        case pedalTarget: pedalModule.selectPedal ((int) value); return;
        case bright65TTarget: ampTwinReverb.setBright (isSet); return;
        case bright65DeluxTarget: amp65Delux.setBright (isSet); return;
        default: break;
    }

    if (target >= pedalKnobTarget && target < modelParameterTarget)
    {
        const int k = target - pedalKnobTarget;
        pedalModule.setPedalKnob (k / KSGuitarPedal::numKnobs, k % KSGuitarPedal::numKnobs, value);
    }
    else if (target >= modelParameterTarget && target < stageValueTarget)
    {
        const int k = target - modelParameterTarget;
        models[(size_t) (k / KSGuitarAmpModel::maxParameterCodes)]->setParameter (k % KSGuitarAmpModel::maxParameterCodes, value);
    }
    else if (target >= stageValueTarget && target < endTarget)
    {
        // The model receives the full row number, not an offset into its own range.
        const int row = target - stageValueTarget;
        if (const int model = modelOfRow (row); model >= 0)
            models[(size_t) model]->setStageValue (row, value);
    }
}
