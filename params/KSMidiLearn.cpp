/*
 * Edits and describes the list's controllerMap, where the slot number is the row and the content
 * is a parameter index, or -1 for a free row. Learn-window clicks change the map and then have the
 * list compare it with controllerMapReference, which decides whether it counts as modified.
 * Restoring from saved state writes both maps instead, so a restored row starts out unmodified.
 * The text functions only read the map.
 */
#include "params/KSMidiLearn.h"

#include "base/ControllerNames.h"
#include "base/KSTranslations.h"
#include "params/KSParameterList.h"

bool KSMidiLearn::isReservedRow (int row) noexcept
{
    return row == rifferStrumRow || row == cycleResetRow;
}

int KSMidiLearn::rowOfParameter (const KSParameterList& list, int parameterIndex)
{
    for (int r = 0; r < KSParameterList::controllerSlots; ++r)
        if (list.controllerMap[(size_t) r] == parameterIndex)
            return r;
    return -1;
}

void KSMidiLearn::applyAction (KSParameterList& list, Action action, int selectedRow, int parameterIndex)
{
    if (isReservedRow (selectedRow))
        return;

    // Releasing the old row first serves all three actions, and for clear it is the whole job.
    // With parameter 7 on row 10, assigning row 12 frees slot 10 and writes 7 to slot 12,
    // displacing whatever was there.
    if (const int previous = rowOfParameter (list, parameterIndex); previous >= 0)
        list.controllerMap[(size_t) previous] = -1;

    if (action == Action::assign && selectedRow >= 0 && selectedRow < KSParameterList::controllerSlots)
        list.controllerMap[(size_t) selectedRow] = parameterIndex;
    else if (action == Action::learn)
        list.extraControllerAssignment = parameterIndex;

    list.updateControllerMapModified();
}

juce::String KSMidiLearn::rowName (int row)
{
    return midiLearnRowName (row);
}

juce::String KSMidiLearn::attachedText (const KSParameterList& list, int row)
{
    if (row == rifferStrumRow)
        return juce::translate (RifferStrumControllerText);
    if (row == cycleResetRow)
        return juce::translate (CycleResetControllerText);
    if (row < 0 || row >= KSParameterList::controllerSlots)
        return {};
    // A free slot holds -1, for which getParameter returns null, so the text stays empty.
    if (const auto* p = list.getParameter (list.controllerMap[(size_t) row]))
        return p->name;
    return {};
}

juce::String KSMidiLearn::rowTooltip (const KSParameterList& list, int row)
{
    if (row < 0 || row >= KSParameterList::controllerSlots)
        return {};
    const auto attached = attachedText (list, row);
    if (attached.isEmpty())
        return KSTranslations::translateWith ("CC Name:%1 is not attached to any parameter", { rowName (row) });
    return KSTranslations::translateWith ("CC Name:%1 is attached to parameter %2", { rowName (row), attached });
}

int KSMidiLearn::findLearnableParameter (const KSParameterList& list, const juce::String& name)
{
    if (name.isEmpty())
        return -1;
    // Parameters of dynamic blocks lie beyond fixedCount and are not searched; the first match
    // wins.
    for (int i = 0; i < list.fixedCount && (size_t) i < list.parameters.size(); ++i)
        if (const auto* p = list.parameters[(size_t) i]; p != nullptr && p->automatable && p->name == name)
            return i;
    return -1;
}

void KSMidiLearn::restoreControlElement (KSParameterList& list, const juce::XmlElement& element)
{
    const int id = element.getIntAttribute ("ID");
    // A missing ID reads as 0 and is rejected here; ID 11 addresses slot 10.
    if (id < 1 || id > KSParameterList::controllerSlots || isReservedRow (id - 1))
        return;
    const int index = findLearnableParameter (list, element.getStringAttribute ("Parameter"));
    if (index < 0)
        return;
    list.controllerMap[(size_t) (id - 1)] = list.controllerMapReference[(size_t) (id - 1)] = index;
}
