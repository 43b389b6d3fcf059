#pragma once

#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSTableListBoxV1.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/KSTooltipWindow.h"
#include "ui/kit/KSWindowWhite.h"
#include "ui/kit/SamplesComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <unordered_map>
#include <vector>

class KFGParameterList;
class KSSampleZone;
class KSSampleZonesView;

// The sample editor's arithmetic, free of components so it can be tested as
// tables: kinds and strings of group codes, frets, pitch texts, filters and
// the row order.
namespace KSSampleTable
{
    enum Column
    {
        articulationColumn = 1,
        pitchColumn,
        stringColumn,
        fretColumn,
        velocityLayerColumn,
        cycleColumn,
        tuneColumn,
        gainColumn
    };

    // 0 sustain (86..91), 1 harmonic (13..18), 2 palm mute (25..30), else -1.
    int kindOf (int groupCode);
    // 1..6 for a listed code, else -1.
    int stringOf (int groupCode);
    // The fret a sample stands for; -1 when it stands for none.
    int fretOfSample (int groupCode, int rootNote);
    // "E1(40)": note name, octave note / 12 - 2, then the number in brackets.
    juce::String pitchItemText (int note);

    // The value a filter text selects, or nullopt for "All" and the empty text.
    std::optional<int> stringFilter (const juce::String& text);
    std::optional<int> articulationFilter (const juce::String& text); // -1 for an unknown name
    std::optional<int> pitchFilter (const juce::String& text);

    struct Row
    {
        int index = 0;
        KSSampleZone* zone = nullptr;
    };

    // A row's key in a column, for sorting.
    double keyOf (const Row& row, int columnId);
    // Stable: equal keys keep their order. Column 1 sorts by the zone's group name.
    void sortRows (std::vector<Row>& rows, int columnId, bool forwards);
    // A value clamped to a column's range (tune -100..100, gain 0..2).
    double clampToColumn (int columnId, double value);
    // How many companion databases "NumComs" asks for: 0..64.
    int companionCount (const juce::String& stored, const juce::String& instrumentName);
}

// A table cell that holds one value slider centred at its top.
class WrappedCellTextSlider : public juce::Component
{
public:
    WrappedCellTextSlider (double step, juce::Slider::Listener* owner);
    ~WrappedCellTextSlider() override;

    void resized() override;

    RowTextSlider slider;
};

// The table of the loaded instrument's sustain, harmonic and palm-mute
// samples: filter by string, articulation and pitch, sort by any column,
// edit tune and gain of one row or of every selected row at once. Edits go
// straight into the engine's zones (and their companions). The sample-set
// bar on top loads and saves sets of these edits. Message thread only.
class KSSampleEditor : public WhiteComponent,
                       public juce::Button::Listener,
                       public KSTableListBoxModel,
                       public juce::ComboBox::Listener,
                       public juce::Slider::Listener,
                       public juce::ChangeListener
{
public:
    static constexpr int editorWidth = 916, editorHeight = 792;
    static constexpr double tuneMinimum = -100.0, tuneMaximum = 100.0, gainMinimum = 0.0, gainMaximum = 2.0;

    // Without a zone source the rows are the zones view's zones.
    KSSampleEditor (juce::Component* window, KFGParameterList* list, KSSampleZonesView* zoneView,
                    SamplesComponent::ZoneSource zoneSource = {});
    ~KSSampleEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override { return (int) rows.size(); }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void sortOrderChanged (int columnId, bool forwards) override;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void rebuildRows();
    void sortRows();
    void fillArticulationFilter();
    void setCellValue (double value, int row, int columnId);
    void offsetRows (double delta, int columnId, const juce::SparseSet<int>& rowSet);
    void collectDragStartValues (int row, int columnId);
    void showZoneRow (const KSSampleZone* zone);
    std::vector<KSSampleZone*> companionZonesOf (int groupCode, int velocityLayer, int cycle) const;

    const std::vector<KSSampleTable::Row>& getRows() const { return rows; }
    KSTableListBoxV1& getTable() { return *table; }
    SamplesComponent& getSampleSetBar() { return *bar; }
    KSSimpleComboBox& getStringFilter() { return *stringBox; }
    KSSimpleComboBox& getArticulationFilter() { return *articulationBox; }
    KSSimpleComboBox& getPitchFilter() { return *pitchBox; }
    // The on-screen value slider of a cell, or null.
    RowTextSlider* getCellSlider (int row, int columnId);

private:
    double currentValue (int row, int columnId) const;
    void layoutLabels (int& base, int& w0, int& w1, int& w2) const;

    std::optional<KSTableListBoxV1> table;
    std::optional<SamplesComponent> bar;
    std::optional<KSSimpleComboBox> stringBox, articulationBox, pitchBox;
    std::optional<KSDStateButton> selectAll, deselectAll;
    std::optional<FXImageButton> icon;
    std::unordered_map<int, std::unordered_map<int, std::vector<KSSampleZone*>>> companions;
    std::vector<KSSampleTable::Row> rows;
    juce::StringArray filterTexts { "", "", "" };
    juce::String filterTextOf (const juce::ComboBox& box) const;
    struct DragStart
    {
        int row;
        double value;
    };
    std::vector<DragStart> dragStart;
    int sortColumn = 0;
    bool sortForwards = true;
    KFGParameterList* list;
    KSSampleZonesView* zoneView;
};

// The floating window of the sample editor. Closing it while edits are
// unsaved asks first; OK closes it and the edits stay in the zones, still
// marked unsaved. A change message asks the owner to close it.
class KSSampleEditorWindowV1 : public KSWindowWhite, public juce::ChangeBroadcaster
{
public:
    KSSampleEditorWindowV1 (KFGParameterList* parameterList, KSSampleZonesView* zoneView);
    ~KSSampleEditorWindowV1() override;

    void closeButtonPressed() override { requestClose(); }
    void requestClose();
    void setTooltipsEnabled (bool on) { tooltips.setPolling (on); }
    bool areTooltipsPolling() const { return tooltips.isPolling(); }
    // Editor message 14: the table shows the engine's current sample.
    void selectCurrentSample();
    int currentSampleRequests = 0;

    KSSampleEditor& getEditor() { return *editor; }

private:
    KFGParameterList* parameterList;
    KSSampleZonesView* zoneView;
    std::optional<KSSampleEditor> editor;
    KSTooltipWindow tooltips;
};
