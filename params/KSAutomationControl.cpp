/*
 * Carries parameter changes to editor controls through atomic flags: a change only raises a flag,
 * and a later poll makes the callback. A single control attaches itself to one parameter, while a
 * multi-parameter control joins the list's registry with a set of indices. The registry passes a
 * changed index to the controls that registered it, except the sender, and pollAll later delivers
 * the raised flags.
 */
#include "params/KSAutomationControl.h"

#include "params/KSParameterList.h"

#include <algorithm>

// A null list or an index without a row leaves param null, and the control simply stays unbound.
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
    // Undoes addControl so that the parameter keeps no pointer to a destroyed control; the
    // parameter must still exist at this point.
    if (param != nullptr)
        param->removeControl (this);
}

void KSAutomationControl::bindToParameter (int newIndex)
{
    if (newIndex == index)
        return;
    // The old parameter is left before the new one is joined, so the control is never attached to
    // two at once.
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
    // Both ends are included; a first above last gives an empty set.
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
    // The flags are complete before the control is registered, because other threads may search
    // the map from then on. The map gains no entries later, so those searches need no lock.
    for (int i : indices)
        flags.emplace (i, std::make_unique<std::atomic<bool>> (false));
    if (multiList != nullptr && multiList->registry != nullptr)
        multiList->registry->add (this);
}

MultiParametersAutomationControl::~MultiParametersAutomationControl()
{
    // Must happen in the destructor body, while the flags still exist, since another thread may be
    // raising one.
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
        // Reset on each pass because a failed exchange overwrites it with false. The flag falls
        // before the callback, so a change made meanwhile raises it again for the next poll.
        bool expected = true;
        if (flag->compare_exchange_strong (expected, false))
            parameterChanged (i);
    }
}

//==============================================================================
void KSAutomationRegistry::add (MultiParametersAutomationControl* control)
{
    // The entry shares ownership of a copy of the indices, so a copied entry can still be walked
    // after its control is gone.
    entries.add ({ control, std::make_shared<const std::set<int>> (control->getIndices()) },
                 [] (const Entry& a, const Entry& b) { return a.control == b.control; });
}

void KSAutomationRegistry::remove (MultiParametersAutomationControl* control)
{
    entries.removeFirst ([control] (const Entry& e) { return e.control == control; });
}

void KSAutomationRegistry::markChanged (const KSAutomationControl* sender, int index)
{
    entries.forEach ([sender, index] (const Entry& e) {
        if (e.control != sender && e.indices->count (index) != 0)
            e.control->markChanged (index);
    });
}

void KSAutomationRegistry::pollAll()
{
    // A control may register or leave from inside its own callback (or close
    // what owns it): walk by position and look again after every callback.
    Entry entry;
    // The position advances only if the control is still there. If B in A, B, C removes itself, C
    // slides into position 1 and is polled next.
    for (int k = 0; entries.get (k, entry);)
    {
        auto* control = entry.control;
        bool moved = false;
        for (int i : *entry.indices)
        {
            const auto found = control->flags.find (i);
            if (found == control->flags.end())
                continue;
            bool expected = true;
            if (! found->second->compare_exchange_strong (expected, false))
                continue;
            control->parameterChanged (i);
            Entry now;
            // The pointer is only compared here, not followed, as the callback may have destroyed
            // the control. Should it merely have shifted, its remaining flags stay raised for the
            // next pollAll.
            if (! entries.get (k, now) || now.control != control)
            {
                moved = true;
                break;
            }
        }
        if (! moved)
            ++k;
    }
}
