#pragma once

#include "amp/AmpProcessor.h"

#include <vector>

// A stage whose settings follow one or more controls (a knob-bound filter,
// gain or gain-model stage) implements this; it recomputes every setting
// that depends on a control, in its own order.
class SingleValueControlDependent
{
public:
    virtual ~SingleValueControlDependent() = default;
    virtual void recomputeFromControls() = 0;
};

// A model's knob: holds the value and tells the stages bound to it.
//
// Threads: the owner's audio thread (the amp module applies queued knob
// changes at a chunk boundary); binding happens at construction.
class SingleValueControl : public AmpProcessor
{
public:
    explicit SingleValueControl (float initialValue);

    // Construction: binds a stage, once; a stage bound twice stays bound once.
    void addDependent (AmpProcessor* stage);

    // Stores the value and has every bound stage recompute once, in binding
    // order; a stage that follows no control is left alone.
    virtual void setValue (float x);

    float getValue() const noexcept { return value; }
    int getNumDependents() const noexcept { return (int) dependents.size(); }

protected:
    struct Dependent
    {
        AmpProcessor* stage;
        SingleValueControlDependent* follower; // null for a stage that follows nothing
    };

    float value;
    std::vector<Dependent> dependents;
};
