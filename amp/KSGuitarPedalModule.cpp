/*
 * Holds four drive pedals and plays one through a crossfading selector, while knob changes can
 * reach any of them, selected or not.
 */
#include "amp/KSGuitarPedalModule.h"

#include <algorithm>

KSGuitarPedalModule::KSGuitarPedalModule()
{
    selector.setNodes ({ &deluxe, &champ, &ts808, &hm2 });
    addChild (&selector);
    selector.selectNode (0);
}

KSGuitarPedal& KSGuitarPedalModule::getPedal (int index) noexcept
{
    // Must keep the order of the selector's node list, or knobs would turn on a different pedal
    // from the one heard.
    KSGuitarPedal* pedals[numPedals] = { &deluxe, &champ, &ts808, &hm2 };
    return *pedals[std::clamp (index, 0, numPedals - 1)];
}

void KSGuitarPedalModule::selectPedal (int index)
{
    if (index == currentPedal)
        return;
    currentPedal = std::clamp (index, 0, numPedals - 1);
    selector.selectNode (currentPedal);
}

void KSGuitarPedalModule::setPedalKnob (int pedal, int knob, float value)
{
    // Checked here because getPedal clamps: without the test, pedal 7 would turn a knob of the
    // last pedal.
    if (pedal >= 0 && pedal < numPedals)
        getPedal (pedal).setKnob (knob, value);
}
