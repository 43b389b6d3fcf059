#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A table model that also hears when the user opens a row (double-click,
// or Return with one selected row).
class KSTableListBoxModel : public juce::TableListBoxModel
{
public:
    virtual void rowActivated (int row) { juce::ignoreUnused (row); }
};

// The white, single-selection table of the browsers and the MIDI-learn
// window: 26-pixel rows and header, vertical bar only, rows drawn by
// TableRowComp. The model (its owner) must outlive it. Message thread only.
class KSTableListBoxV1 : public juce::TableListBox, public juce::KeyListener
{
public:
    KSTableListBoxV1 (const juce::String& name, juce::TableListBoxModel* model);
    ~KSTableListBoxV1() override;

    juce::Component* refreshComponentForRow (int rowNumber, bool isSelected,
                                             juce::Component* existingComponentToUpdate) override;

    // Return with exactly one selected row opens it. Decided on the reported
    // key: synthetic key events never show up as physically held keys on X11.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::TableListBox::keyPressed;
};

// One visible row of a KSTableListBoxV1: its hover and selection colours,
// the model's cells (components tagged with their column id, reused while
// the column stays), selection on press (or on release for a row that is
// already selected), drags and tooltips. Message thread only.
class TableRowComp : public juce::Component, public juce::TooltipClient
{
public:
    explicit TableRowComp (juce::TableListBox& owner);
    ~TableRowComp() override;

    void update (int newRow, bool isNowSelected);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String getTooltip() override;

    // The cell component of visible column `index`, or null.
    juce::Component* getCellComponent (int index) const { return columnComponents[index]; }

    static const juce::Identifier columnIdProperty;

protected:
    juce::TableListBox& owner;
    juce::OwnedArray<juce::Component> columnComponents;
    int row = -1;
    bool isSelected = false, isDragging = false, selectRowOnMouseUp = false;

private:
    juce::Rectangle<int> columnBounds (int index) const;
    int columnIdAt (int x) const;
};
