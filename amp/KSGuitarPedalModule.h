#pragma once

#include "amp/SwitchableAmpProcessor.h"
#include "amp/SwitchableNodes.h"

#include <array>

// Stands in for a drive pedal until its circuit is built: passes audio
// unchanged and keeps its knob values.
class KSGuitarPedalStandIn : public AmpProcessor
{
public:
    static constexpr int numKnobs = 4;

    explicit KSGuitarPedalStandIn (const char* pedalName) : name (pedalName) {}

    void processStereo (int, AudioBlockPair&) override { ++processed; }
    void processMono (int, float*) override { ++processed; }

    void setKnob (int knob, float value);
    float getKnob (int knob) const noexcept;
    const char* getName() const noexcept { return name; }
    int getProcessCount() const noexcept { return processed; }

private:
    const char* name;
    std::array<float, numKnobs> knobs {};
    int processed = 0;
};

// The drive pedals before the amp model: one of four pedals chosen by a
// click-free selector, switched in and out with a crossfade.
//
// Threads: the audio thread (the amp module applies queued changes at a
// chunk boundary); setSampleRate on the preparing thread.
class KSGuitarPedalModule : public SwitchableAmpProcessor
{
public:
    static constexpr int numPedals = 4; // delux, champ, ts808, bossHm2

    KSGuitarPedalModule();

    // Clamped to 0..3 by the selector's rule (outside indices are ignored).
    void selectPedal (int index) { selector.selectNode (index); }
    void setPedalKnob (int pedal, int knob, float value);

    SwitchableNodes& getSelector() noexcept { return selector; }
    KSGuitarPedalStandIn& getPedal (int index) noexcept { return pedals[(size_t) index]; }

private:
    std::array<KSGuitarPedalStandIn, numPedals> pedals;
    SwitchableNodes selector;
};
