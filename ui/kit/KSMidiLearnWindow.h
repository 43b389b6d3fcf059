#pragma once

#include "params/KSMidiLearn.h"
#include "ui/kit/KSTableListBoxV1.h"
#include "ui/kit/KSWindowWhite.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KSAutomationControl;
class KSParameterList;

// The learn table of one bound control: 132 rows (source, attached
// parameter) and three buttons (assign the selected row, learn from the next
// incoming source, clear). Message thread only.
class KSAutomationContentV1 : public WhiteComponent, private KSTableListBoxModel
{
public:
    // `window` (may be null) is the drag target and ends its modal run after any button.
    KSAutomationContentV1 (KSAutomationControl& control, juce::Component* window);
    ~KSAutomationContentV1() override;

    // What a button does, with the table's selected row.
    void apply (KSMidiLearn::Action action);

    juce::TableListBox& getTable() noexcept { return table; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::String getCellTooltip (int row, int column) override;

    KSAutomationControl& control;
    KSParameterList& list;
    juce::Component* window;
    KSTableListBoxV1 table { "CPC list", this };
    juce::ShapeButton assignButton, learnButton, clearButton;
};

// The modal white window around the learn table.
class KSAutomationWindowV1 : public KSWindowWhite
{
public:
    explicit KSAutomationWindowV1 (KSAutomationControl& control);

    // Opens the window for a control, centred and modal; it deletes itself when dismissed.
    static void showForControl (KSAutomationControl& control);

private:
    juce::TooltipWindow tooltips { this };
};
