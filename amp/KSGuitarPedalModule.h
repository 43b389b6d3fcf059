#pragma once

#include "amp/KSGuitarPedals.h"
#include "amp/SwitchableAmpProcessor.h"
#include "amp/SwitchableNodes.h"

// The drive pedals before the amp model: one of four pedals chosen by a
// click-free selector, switched in and out with a crossfade. Built off,
// with "delux" selected.
//
// Threads: the audio thread (the amp module applies queued changes at a
// chunk boundary); setSampleRate on the preparing thread.
class KSGuitarPedalModule : public SwitchableAmpProcessor
{
public:
    static constexpr int numPedals = 4; // delux, champ, ts808, bossHm2

    KSGuitarPedalModule();

    // The same index again does nothing; others are clamped to 0..3 and crossfaded to.
    void selectPedal (int index);
    void setPedalKnob (int pedal, int knob, float value);

    int getCurrentPedal() const noexcept { return currentPedal; }
    SwitchableNodes& getSelector() noexcept { return selector; }
    KSGuitarPedal& getPedal (int index) noexcept;

    PedalDeluxe5E3& getDeluxe() noexcept { return deluxe; }
    PedalChamp& getChamp() noexcept { return champ; }
    PedalTS808& getTS808() noexcept { return ts808; }
    PedalBossHM2& getHM2() noexcept { return hm2; }

private:
    PedalDeluxe5E3 deluxe;
    PedalChamp champ;
    PedalTS808 ts808;
    PedalBossHM2 hm2;
    SwitchableNodes selector;
    int currentPedal = 0;
};
