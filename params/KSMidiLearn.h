#pragma once

#include <juce_core/juce_core.h>

class KSParameterList;

// MIDI learn: which incoming source (note velocities, aftertouch, pitch bend,
// controllers 0..127) drives which parameter. The assignments live in the
// list's 132-slot controllerMap; the control module applies them on the
// audio thread. These helpers are the learn window's actions, its texts and
// the state's "Control" elements. Message thread only.
namespace KSMidiLearn
{
    enum class Action
    {
        assign, // the selected row drives the parameter
        learn,  // the next incoming source drives the parameter
        clear   // the parameter is driven by nothing
    };

    // Rows of controllers 118 (internal strum events) and 119 (cycle reset).
    constexpr int rifferStrumRow = 122;
    constexpr int cycleResetRow = 123;
    bool isReservedRow (int row) noexcept;

    // One button click of the learn window for parameter `parameterIndex`
    // with row `selectedRow` (-1 when none) selected. A parameter keeps at
    // most one assignment made here; reserved rows change nothing.
    void applyAction (KSParameterList& list, Action action, int selectedRow, int parameterIndex);

    // The first row that drives `parameterIndex`, or -1.
    int rowOfParameter (const KSParameterList& list, int parameterIndex);

    // Column texts and tooltip of a row in the interface language; controller
    // and parameter names stay as they are.
    juce::String rowName (int row);
    juce::String attachedText (const KSParameterList& list, int row);
    juce::String rowTooltip (const KSParameterList& list, int row);

    // Index of the automatable row named exactly `name`, or -1. Any row of
    // the table counts, not only the host-visible ones: the window can bind
    // amp, pedal and modulation rows too.
    int findLearnableParameter (const KSParameterList& list, const juce::String& name);

    // The state's "Control" element: "ID" = slot + 1, "Parameter" = name.
    // Restoring sets both the map and its reference; anything unusable is skipped.
    void restoreControlElement (KSParameterList& list, const juce::XmlElement& element);
}
