#include "amp/KSGuitarPedalModule.h"

#include "base/AmpVocabulary.h"

void KSGuitarPedalStandIn::setKnob (int knob, float value)
{
    if (knob >= 0 && knob < numKnobs)
        knobs[(size_t) knob] = value;
}

float KSGuitarPedalStandIn::getKnob (int knob) const noexcept
{
    return knob >= 0 && knob < numKnobs ? knobs[(size_t) knob] : 0.0f;
}

//==============================================================================
KSGuitarPedalModule::KSGuitarPedalModule()
    : pedals { KSGuitarPedalStandIn (AmpVocabulary::PedalModelNames[0]), KSGuitarPedalStandIn (AmpVocabulary::PedalModelNames[1]),
               KSGuitarPedalStandIn (AmpVocabulary::PedalModelNames[2]), KSGuitarPedalStandIn (AmpVocabulary::PedalModelNames[3]) }
{
    selector.setNodes ({ &pedals[0], &pedals[1], &pedals[2], &pedals[3] });
    addChild (&selector);
    selector.selectNode (0);
}

void KSGuitarPedalModule::setPedalKnob (int pedal, int knob, float value)
{
    if (pedal >= 0 && pedal < numPedals)
        pedals[(size_t) pedal].setKnob (knob, value);
}
