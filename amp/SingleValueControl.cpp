#include "amp/SingleValueControl.h"

SingleValueControl::SingleValueControl (float initialValue) : value (initialValue) {}

void SingleValueControl::addDependent (AmpProcessor* stage)
{
    for (const auto& d : dependents)
        if (d.stage == stage)
            return;
    // Resolved once here, so a value change costs no type lookup.
    dependents.push_back ({ stage, dynamic_cast<SingleValueControlDependent*> (stage) });
}

void SingleValueControl::setValue (float x)
{
    value = x;
    for (const auto& d : dependents)
        if (d.follower != nullptr)
            d.follower->recomputeFromControls();
}
