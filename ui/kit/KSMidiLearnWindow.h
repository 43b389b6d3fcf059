#pragma once

#include "params/KSMidiLearn.h"
#include "ui/kit/KSTableListBoxV1.h"
#include "ui/kit/KSWindowWhite.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KSAutomationControl;
class KSParameterList;

// The learn table of one bound control: 132 rows (source, attached
// parameter) and three buttons (assign the selected row, learn from the next
// incoming source, clear). The control is a widget of the editor, and the
// parameter list lives as long as the widget does: once the widget is gone
// the buttons do nothing and the table shows nothing. Message thread only.
class KSAutomationContentV1 : public WhiteComponent, private KSTableListBoxModel
{
public:
    // `window` (may be null) is the drag target and ends its modal run after any button.
    KSAutomationContentV1 (KSAutomationControl& control, juce::Component* window);
    ~KSAutomationContentV1() override;

    // What a button does, with the table's selected row; nothing once the control is gone.
    void apply (KSMidiLearn::Action action);
    bool isControlAlive() const;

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
    // The control as a component, when it is one: how the content knows it is gone.
    juce::Component::SafePointer<juce::Component> controlComponent;
    bool controlIsComponent = false;
    juce::Component* window;
    KSTableListBoxV1 table { "CPC list", this };
    juce::ShapeButton assignButton, learnButton, clearButton;
};

// The modal white window around the learn table. It closes itself when its
// control's widget is deleted (the editor closing), so it never outlives it.
class KSAutomationWindowV1 : public KSWindowWhite, private juce::ComponentListener
{
public:
    explicit KSAutomationWindowV1 (KSAutomationControl& control);
    ~KSAutomationWindowV1() override;

    // Opens the window for a control, centred and modal; it deletes itself
    // when dismissed or when the control's widget goes. The window, or null.
    static KSAutomationWindowV1* showForControl (KSAutomationControl& control);

private:
    void componentBeingDeleted (juce::Component& component) override;

    juce::Component::SafePointer<juce::Component> watched;
    juce::TooltipWindow tooltips { this };
};
