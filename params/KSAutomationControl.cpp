#include "params/KSAutomationControl.h"

#include "params/KSParameterList.h"

#include <algorithm>

KSAutomationControl::KSAutomationControl (KSParameterList* l, int i, juce::ChangeListener* listener)
    : index (i), list (l)
{
    if (list != nullptr)
    {
        param = list->getParameter (index);
        if (param != nullptr)
            param->addControl (this);
    }
    if (listener != nullptr)
        addChangeListener (listener);
}

KSAutomationControl::~KSAutomationControl()
{
    if (param != nullptr)
        param->removeControl (this);
}

void KSAutomationControl::bindToParameter (int newIndex)
{
    if (newIndex == index)
        return;
    if (param != nullptr)
        param->removeControl (this);
    param = nullptr;
    if (newIndex >= 0 && list != nullptr)
    {
        param = list->getParameter (newIndex);
        if (param != nullptr)
            param->addControl (this);
    }
    index = newIndex;
}

void KSAutomationControl::pollUpdate()
{
    if (changed.load (std::memory_order_relaxed))
        update();
    changed = false;
}

//==============================================================================
MultiParametersAutomationControl::MultiParametersAutomationControl (KSParameterList* l, int first, int last,
                                                                    juce::ChangeListener* listener)
    : KSAutomationControl (nullptr, -1, listener), multiList (l)
{
    for (int i = first; i <= last; ++i)
        indices.insert (i);
    registerWithList();
}

MultiParametersAutomationControl::MultiParametersAutomationControl (KSParameterList* l, const std::set<int>& set)
    : KSAutomationControl (nullptr, -1), multiList (l), indices (set)
{
    registerWithList();
}

void MultiParametersAutomationControl::registerWithList()
{
    for (int i : indices)
        flags.emplace (i, std::make_unique<std::atomic<bool>> (false));
    if (multiList != nullptr && multiList->registry != nullptr)
        multiList->registry->add (this);
}

MultiParametersAutomationControl::~MultiParametersAutomationControl()
{
    if (multiList != nullptr && multiList->registry != nullptr)
        multiList->registry->remove (this);
}

void MultiParametersAutomationControl::markChanged (int i)
{
    const auto found = flags.find (i);
    if (found != flags.end())
        found->second->exchange (true);
}

void MultiParametersAutomationControl::pollChanges()
{
    for (auto& [i, flag] : flags)
    {
        bool expected = true;
        if (flag->compare_exchange_strong (expected, false))
            parameterChanged (i);
    }
}

//==============================================================================
void KSAutomationRegistry::add (MultiParametersAutomationControl* control)
{
    controls.push_back (control);
    indexSets.push_back (control->getIndices());
}

void KSAutomationRegistry::remove (MultiParametersAutomationControl* control)
{
    const auto found = std::find (controls.begin(), controls.end(), control);
    if (found == controls.end())
        return;
    const auto position = found - controls.begin();
    controls.erase (found);
    indexSets.erase (indexSets.begin() + position);
}

void KSAutomationRegistry::markChanged (const KSAutomationControl* sender, int index)
{
    for (size_t k = 0; k < controls.size(); ++k)
        if (controls[k] != sender && indexSets[k].count (index) != 0)
            controls[k]->markChanged (index);
}

void KSAutomationRegistry::pollAll()
{
    // A control may register or leave from inside its own callback; walk a snapshot by position.
    for (size_t k = 0; k < controls.size(); ++k)
    {
        auto* control = controls[k];
        for (int i : indexSets[k])
        {
            const auto found = control->flags.find (i);
            if (found == control->flags.end())
                continue;
            bool expected = true;
            if (found->second->compare_exchange_strong (expected, false))
                control->parameterChanged (i);
        }
    }
}
