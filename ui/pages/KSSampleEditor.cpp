/*
 * Shows sample zones as a table that can be filtered, sorted and edited. The bar supplies the
 * zones; rebuildRows passes them through the three filters and sortRows puts them in order. The
 * Tune and Gain cells hold sliders, and setCellValue writes their values straight into the zone
 * and its companion zones, which the constructor indexes from further databases. A slider in a
 * selected row moves the other selected rows along with it. An edit clears tuningSaved, and the
 * window then warns before it closes.
 */
#include "ui/pages/KSSampleEditor.h"
#include "base/KSTranslations.h"

#include "base/ArticulationTables.h"
#include "base/KSConfigStore.h"
#include "base/KSSharedText.h"
#include "core/KSSampleZonesView.h"
#include "params/KFGParameterList.h"
#include "tab/KSTabHelpers.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"

#include "KSKitPictures.h"

#include <algorithm>
#include <cmath>

namespace KSSampleTable
{
    using Zone = KSSampleZonesView;

    // MIDI notes of the open strings in standard tuning, string 1 (high E, 64) first, so string s
    // is at index s - 1.
    constexpr int openNotes[] { 64, 59, 55, 50, 45, 40 };
    constexpr const char* noteNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    struct ColumnSpec
    {
        const char* header;
        int width;
        float share;
        const char* accessibleTitle;
    };
    // Indexed by column id - 1, so the order must follow the column ids. share is the part of the
    // table width that resized gives a column; Gain has 0 because it takes what is left over.
    constexpr ColumnSpec columns[] {
        { "Articulation", 100, 0.1814f, "Articulation" }, { "Pitch", 100, 0.12442f, "Pitch" },
        { "String", 80, 0.107f, "String" },               { "Fret", 80, 0.10116f, "Fret" },
        { "VelLayer", 100, 0.1174f, "Velocity Layer" },   { "Cycle", 92, 0.1058f, "Cycle" },
        { "Tune", 102, 0.115f, "Tune" },                  { "Gain", 102, 0.0f, "Gain" },
    };
}

// Maps a group code to an index into ArticulationFilterNames. Codes outside the three ranges give
// -1, and rebuildRows leaves their zones out of the table.
int KSSampleTable::kindOf (int code)
{
    if (code >= 86 && code <= 91)
        return 0;
    if (code >= 13 && code <= 18)
        return 1;
    if (code >= 25 && code <= 30)
        return 2;
    return -1;
}

// Each range holds six codes, one per string from 1 to 6: 86 gives string 1, 18 gives string 6 and
// 27 gives string 3.
int KSSampleTable::stringOf (int code)
{
    switch (kindOf (code))
    {
        case 0: return code - 85;
        case 1: return code - 12;
        case 2: return code - 24;
        default: return -1;
    }
}

// Works out the fret from the distance between the root note and the open string. Code 88 is
// string 3, so root 60 gives 60 - 55 = 5. Kind 1 needs a table instead, because its pitch does not
// rise by one per fret.
int KSSampleTable::fretOfSample (int code, int root)
{
    const int string = stringOf (code);
    // Must come before the array access: a code without a string would index openNotes below its
    // start.
    if (string < 1)
        return -1;
    const int interval = root - openNotes[string - 1];
    if (kindOf (code) != 1)
        return interval;
    // The pairs fit natural harmonics counted an octave low: touching fret 12 sounds 12 semitones
    // up and appears as 0, fret 7 sounds 19 up and appears as 7. Other distances have no fret and
    // give -1.
    switch (interval)
    {
        case 0: return 12;
        case 7: return 7;
        case 12: return 5;
        case 16: return 9;
        case 19: return 3;
        default: return -1;
    }
}

juce::String KSSampleTable::pitchItemText (int note)
{
    // Note 60 becomes "C3(60)": 60 % 12 = 0 picks C, and 60 / 12 - 2 = 3 is the octave.
    // pitchFilter reads the number back from the parentheses, so this format and that parser must
    // change together. The double modulo keeps the name index from going negative.
    return juce::String (noteNames[((note % 12) + 12) % 12]) + juce::String (note / 12 - 2) + "(" + juce::String (note) + ")";
}

namespace
{
    // Empty text and "All" both mean no filter; the three filter readers then return nullopt,
    // which rebuildRows takes as "let everything through".
    bool filterActive (const juce::String& text)
    {
        return text.isNotEmpty() && ! text.equalsIgnoreCase ("All");
    }
}

std::optional<int> KSSampleTable::stringFilter (const juce::String& text)
{
    if (! filterActive (text))
        return std::nullopt;
    // Text without a leading number gives 0, which stringOf does not return, so such a filter
    // leaves the table empty.
    return text.getIntValue();
}

std::optional<int> KSSampleTable::articulationFilter (const juce::String& text)
{
    if (! filterActive (text))
        return std::nullopt;
    for (int kind = 0; kind < 3; ++kind)
        if (text.equalsIgnoreCase (ArticulationFilterNames[kind]))
            return kind;
    // An unknown name is still an active filter. It matches just the zones of kind -1, which
    // rebuildRows drops, so no rows remain.
    return -1;
}

std::optional<int> KSSampleTable::pitchFilter (const juce::String& text)
{
    if (! filterActive (text))
        return std::nullopt;
    // Accepts a bare number as well as an item text: "60" and "C3(60)" both give 60.
    if (! text.containsChar ('('))
        return text.getIntValue();
    return text.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false).getIntValue();
}

// Gives the numeric sort key of a row, as double so that one comparison serves whole and
// fractional columns. A zone without a known fret has key -1 and comes first in forward order. An
// unknown column gives equal keys, which leaves the order as it was.
double KSSampleTable::keyOf (const Row& row, int columnId)
{
    const auto& z = *row.zone;
    switch (columnId)
    {
        case pitchColumn:
            return Zone::rootNote (z);
        case stringColumn:
            return stringOf (Zone::groupCode (z));
        case fretColumn:
            return fretOfSample (Zone::groupCode (z), Zone::rootNote (z));
        case velocityLayerColumn:
            return Zone::velocityLayer (z);
        case cycleColumn:
            return Zone::cycle (z);
        case tuneColumn:
            return Zone::tune (z);
        case gainColumn:
            return Zone::gain (z);
        default: return 0.0;
    }
}

// The sort is stable, so rows with equal keys keep their order: sorting by string and then by fret
// leaves equal frets ordered by string. Backward order uses a strict "greater" instead of
// reversing the list, so ties keep their order there too. A column id of 0 or less means unsorted.
void KSSampleTable::sortRows (std::vector<Row>& rows, int columnId, bool forwards)
{
    if (columnId <= 0)
        return;
    if (columnId == articulationColumn)
    {
        std::stable_sort (rows.begin(), rows.end(), [forwards] (const Row& a, const Row& b) {
            // Compares the group names stored in the zones, not the translated text the cells
            // show.
            const int c = Zone::groupName (*a.zone).compare (Zone::groupName (*b.zone));
            return forwards ? c < 0 : c > 0;
        });
        return;
    }
    std::stable_sort (rows.begin(), rows.end(), [columnId, forwards] (const Row& a, const Row& b) {
        const double ka = keyOf (a, columnId), kb = keyOf (b, columnId);
        return forwards ? ka < kb : ka > kb;
    });
}

// Column ids other than Tune get the Gain limits, so callers should pass one of these two.
double KSSampleTable::clampToColumn (int columnId, double value)
{
    return columnId == tuneColumn ? juce::jlimit (KSSampleEditor::tuneMinimum, KSSampleEditor::tuneMaximum, value)
                                  : juce::jlimit (KSSampleEditor::gainMinimum, KSSampleEditor::gainMaximum, value);
}

int KSSampleTable::companionCount (const juce::String& stored, const juce::String& instrumentName)
{
    // A missing setting, text that is not a number and one particular instrument name all mean no
    // companion databases. Otherwise the value is limited: "12" gives 12, "-3" gives 0 and "500"
    // gives 64.
    if (stored.equalsIgnoreCase (KSConfigStore::keyNotFound) || instrumentName == "Morvex")
        return 0;
    const auto text = stored.trim();
    if (! text.containsOnly ("-0123456789") || text.isEmpty())
        return 0;
    // A damaged value must not make the editor ask for thousands of databases.
    return (int) juce::jlimit<juce::int64> (0, 64, text.getLargeIntValue());
}

//==============================================================================
WrappedCellTextSlider::WrappedCellTextSlider (double step, juce::Slider::Listener* owner) : slider (step, owner)
{
    addAndMakeVisible (slider);
}

WrappedCellTextSlider::~WrappedCellTextSlider() = default;

void WrappedCellTextSlider::resized()
{
    // The slider keeps its own size and is centred across the cell.
    slider.setTopLeftPosition ((getWidth() - slider.getWidth()) / 2, 0);
}

//==============================================================================
using namespace KSSampleTable;

KSSampleEditor::KSSampleEditor (juce::Component* window, KFGParameterList* l, KSSampleZonesView* view,
                                SamplesComponent::ZoneSource zoneSource)
    : WhiteComponent (window, true), list (l), zoneView (view)
{
    using namespace KSKitPictures;
    setComponentID ("sampleEditor");
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());

    table.emplace ("samples list", this);
    table->setComponentID ("sampleEditor.table");
    table->setMultipleSelectionEnabled (true);
    addAndMakeVisible (*table);

    // Has to exist before fillArticulationFilter and rebuildRows run below, as both read the zones
    // from it.
    bar.emplace (list, zoneView, this, std::move (zoneSource));
    bar->setComponentID ("sampleEditor.bar");
    addAndMakeVisible (*bar);

    const auto combo = [this] (std::optional<KSSimpleComboBox>& box, const char* id, const char* tooltipKey) {
        box.emplace (this, combo_white_png, combo_white_pngSize, true);
        box->setComponentID (id);
        box->setTooltip (KSTranslations::translate (tooltipKey));
        box->setJustificationType (juce::Justification::centredLeft);
        box->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        addAndMakeVisible (*box);
    };
    combo (stringBox, "sampleEditor.stringFilter", "TableStrFilter");
    combo (articulationBox, "sampleEditor.articulationFilter", "TableArtFilter");
    combo (pitchBox, "sampleEditor.pitchFilter", "TablePitchFilter");

    selectAll.emplace (this, sample_editor_select_all_png, sample_editor_select_all_pngSize);
    selectAll->setComponentID ("sampleEditor.selectAll");
    selectAll->setTooltip (KSTranslations::translate ("SelAll"));
    addAndMakeVisible (*selectAll);
    deselectAll.emplace (this, sample_editor_deselect_all_png, sample_editor_deselect_all_pngSize);
    deselectAll->setComponentID ("sampleEditor.deselectAll");
    deselectAll->setTooltip (KSTranslations::translate ("DeselAll"));
    addAndMakeVisible (*deselectAll);
    icon.emplace (nullptr, sample_editor_icon_png, sample_editor_icon_pngSize);
    icon->setComponentID ("sampleEditor.icon");
    addAndMakeVisible (*icon);

    // Id 1 is "All" in each of the three boxes, and filterTextOf relies on that. The strings
    // follow with ids 2 to 7.
    stringBox->addItem (KSTranslations::translate ("All"), 1);
    for (int s = 1; s <= 6; ++s)
        stringBox->addItem (juce::String (s), s + 1);
    stringBox->setSelectedId (1, juce::dontSendNotification);
    fillArticulationFilter();
    pitchBox->addItem (KSTranslations::translate ("All"), 1);
    // Runs from the open low string, 40, to two octaves above the open high one, 64 + 24 = 88.
    // Note 40 gets id 2 and note 88 gets id 50.
    for (int note = 40; note <= 88; ++note)
        pitchBox->addItem (pitchItemText (note), pitchBox->getNumItems() + 1);
    pitchBox->setSelectedId (1, juce::dontSendNotification);

    auto& header = table->getHeader();
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                      | juce::TableHeaderComponent::sortable;
    for (int id = articulationColumn; id <= gainColumn; ++id)
        header.addColumn (columns[id - 1].header, id, columns[id - 1].width, 40, -1, flags);

    const auto name = zoneView != nullptr ? zoneView->libraryName().get() : juce::String();
    const int count = companionCount (KSConfigStore::readConfigValue ("info", "NumComs"), name);
    // Companion databases are named after the library with "Com1", "Com2" and so on. Their zones
    // are indexed once here, so that a later edit can find its counterparts without searching.
    if (zoneView != nullptr && zoneView->hasZones())
        for (int k = 1; k <= count; ++k)
            for (auto* zone : zoneView->zonesOfDatabases ({ name + "Com" + juce::String (k) }))
            {
                // Packs layer and cycle into one key: layer 2, cycle 3 gives 2 * 256 + 3 = 515.
                // Cycles must stay below 256 to keep the keys distinct, and companionZonesOf has
                // to use the same formula.
                const int slot = Zone::velocityLayer (*zone) * 256 + Zone::cycle (*zone);
                companions[Zone::groupCode (*zone)][slot].push_back (zone);
            }

    rebuildRows();
    // Comes last because resized places children that must exist by then.
    setSize (editorWidth, editorHeight);
}

KSSampleEditor::~KSSampleEditor()
{
    dragStart.clear();
    rows.clear();
    companions.clear();
    // The table uses this object as its model, so it is destroyed while the model is still whole.
    table.reset();
    for (auto* box : { &stringBox, &articulationBox, &pitchBox })
        if (*box)
            (*box)->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Measures the three translated labels and finds the left edge that centres the filter row. paint
// places the words and resized the boxes from these same numbers, so an offset changed in one has
// to be changed in the other.
void KSSampleEditor::layoutLabels (int& base, int& w0, int& w1, int& w2) const
{
    const auto font = getUIFont();
    w0 = (int) std::ceil (font.getStringWidthFloat (KSTranslations::translate ("String")));
    w1 = (int) std::ceil (font.getStringWidthFloat (KSTranslations::translate ("Articulation")));
    w2 = (int) std::ceil (font.getStringWidthFloat (KSTranslations::translate ("Pitch")));
    // 390 is the part of the row that is not label text: three boxes of 100, 10 before each box,
    // 20 between the groups and 10 at either end. At width 916 with labels of 40, 80 and 40 the
    // base is (916 - 160 - 390) / 2 = 183.
    base = (getWidth() - w0 - w1 - w2 - 390) >> 1;
}

void KSSampleEditor::paint (juce::Graphics& g)
{
    WhiteComponent::paint (g);
    int base = 0, w0 = 0, w1 = 0, w2 = 0;
    layoutLabels (base, w0, w1, w2);
    g.setColour (juce::Colours::black);
    g.setFont (getUIFont());
    const int y = getHeight() - 46;
    // The first box ends at base + w0 + 120, so the second label starts 20 after it.
    const int x1 = base + 10 + w0 + 130;
    g.drawText (KSTranslations::translate ("String"), base + 10, y, w0, 26, juce::Justification::centred, false);
    g.drawText (KSTranslations::translate ("Articulation"), x1, y, w1, 26, juce::Justification::centred, false);
    g.drawText (KSTranslations::translate ("Pitch"), x1 + w1 + 130, y, w2, 26, juce::Justification::centred, false);
}

void KSSampleEditor::resized()
{
    WhiteComponent::resized();
    // A resize that arrives before the children are made stops here.
    if (! table)
        return;
    int base = 0, w0 = 0, w1 = 0, w2 = 0;
    layoutLabels (base, w0, w1, w2);
    const int w = getWidth(), h = getHeight();
    icon->setBounds (22, 21, 27, 27);
    selectAll->setBounds (77, 22, 26, 26);
    deselectAll->setBounds (107, 22, 26, 26);
    bar->setBounds ((w - 310) / 2 + 10, 22, 290, 27);
    table->setBounds (11, 60, w - 22, h - 120);
    stringBox->setBounds (base + w0 + 20, h - 49, 100, 26);
    articulationBox->setBounds (base + w0 + w1 + 150, h - 49, 100, 26);
    pitchBox->setBounds (base + w0 + w1 + w2 + 280, h - 49, 100, 26);

    const int tableWidth = table->getWidth();
    int used = 0;
    auto& header = table->getHeader();
    // Widths are cut to whole pixels and Gain absorbs the rounding. A table 894 wide gives
    // Articulation 162 and the first seven columns 758 together, so Gain gets 894 - 758 - 20 =
    // 116.
    for (int id = articulationColumn; id < gainColumn; ++id)
    {
        const int width = (int) ((float) tableWidth * columns[id - 1].share);
        header.setColumnWidth (id, width);
        used += width;
    }
    header.setColumnWidth (gainColumn, tableWidth - used - 20);
}

// The table hands over ownership of the existing component: it must be either returned or deleted
// here. A cell of the right type is reused and filled again, since it may have served another row
// before.
juce::Component* KSSampleEditor::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (row < 0 || row >= (int) rows.size() || columnId < articulationColumn || columnId > gainColumn)
    {
        delete existing;
        return nullptr;
    }
    const auto& zone = *rows[(size_t) row].zone;
    if (columnId == tuneColumn || columnId == gainColumn)
    {
        auto* cell = dynamic_cast<WrappedCellTextSlider*> (existing);
        if (cell == nullptr)
        {
            delete existing;
            cell = new WrappedCellTextSlider (columnId == tuneColumn ? 1.0 : 0.1, this);
            if (columnId == tuneColumn)
                cell->slider.setRange (tuneMinimum, tuneMaximum, 1.0);
            else
                cell->slider.setRange (gainMinimum, gainMaximum, 0.1);
        }
        // The slider carries its row and column, and the slider callbacks use them to find the
        // zone. They are set on every refresh because sorting and filtering move zones to other
        // rows.
        cell->slider.setRowNumber (row);
        cell->slider.setColumnId (columnId);
        cell->slider.setColumnName (columns[columnId - 1].header);
        // Without notification; otherwise filling a cell would count as an edit and clear
        // tuningSaved.
        cell->slider.setValue (columnId == tuneColumn ? (double) Zone::tune (zone) : (double) Zone::gain (zone),
                               juce::dontSendNotification);
        return cell;
    }

    auto* label = dynamic_cast<ReadonlyLabelAccessible*> (existing);
    if (label == nullptr)
    {
        delete existing;
        label = new ReadonlyLabelAccessible (KSFont ("Helvetica", "Regular", 14.0f).toFont(), juce::Colours::black,
                                             juce::Justification::centred);
    }
    const int code = Zone::groupCode (zone);
    juce::String text;
    switch (columnId)
    {
        case articulationColumn:
            text = kindOf (code) >= 0 ? KSTranslations::translate (ArticulationFilterNames[kindOf (code)]) : juce::String();
            break;
        case pitchColumn:
            text = noteNameWithNumber (Zone::rootNote (zone));
            break;
        case stringColumn: text = juce::String (stringOf (code)); break;
        case fretColumn:
            text = juce::String (fretOfSample (code, Zone::rootNote (zone)));
            break;
        case velocityLayerColumn:
            // Layers and cycles count from 0 in the zone and from 1 on screen.
            text = juce::String (Zone::velocityLayer (zone) + 1);
            break;
        case cycleColumn:
            text = juce::String (Zone::cycle (zone) + 1);
            break;
        default: break;
    }
    label->setText (columns[columnId - 1].accessibleTitle, text);
    label->repaint();
    return label;
}

void KSSampleEditor::sortOrderChanged (int columnId, bool forwards)
{
    // Kept so that rebuildRows can apply the same order after a filter change.
    sortColumn = columnId;
    sortForwards = forwards;
    sortRows();
    // Refreshes the cells, so that their sliders take on the zones now in their rows.
    table->updateContent();
    table->repaint();
}

void KSSampleEditor::buttonClicked (juce::Button* b)
{
    if (b == &*selectAll)
        table->selectRangeOfRows (0, getNumRows() - 1, true);
    else if (b == &*deselectAll)
        table->deselectAllRows();
}

void KSSampleEditor::comboBoxChanged (juce::ComboBox* box)
{
    // The slot numbers are the positions in filterTexts that rebuildRows reads: string,
    // articulation, pitch.
    const int slot = box == &*stringBox ? 0 : box == &*articulationBox ? 1 : box == &*pitchBox ? 2 : -1;
    if (slot < 0)
        return;
    filterTexts.set (slot, filterTextOf (*box));
    rebuildRows();
}

juce::String KSSampleEditor::filterTextOf (const juce::ComboBox& box) const
{
    // The boxes show translated names; the filters read the English ones.
    if (box.getSelectedId() == 1)
        return "All";
    // Translates the shown name back by comparing it with each translated name. The id cannot
    // serve for this, since it depends on which kinds the set contains.
    if (&box == &*articulationBox)
        for (const char* name : ArticulationFilterNames)
            if (box.getText() == KSTranslations::translate (name))
                return name;
    return box.getText();
}

void KSSampleEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! bar || source != &*bar)
        return;
    // Done before the rebuild: it resets the articulation filter to "All", so the new zones are
    // not filtered by a kind they may lack. The string and pitch filters stay as they are.
    fillArticulationFilter();
    rebuildRows();
    table->updateContent();
}

void KSSampleEditor::fillArticulationFilter()
{
    articulationBox->clear (juce::dontSendNotification);
    articulationBox->addItem (KSTranslations::translate ("All"), 1);
    bool present[3] {};
    for (auto* zone : bar->getZones())
        if (const int kind = kindOf (Zone::groupCode (*zone)); kind >= 0)
            present[kind] = true;
    // Lists just the kinds present in the zones, with ids in sequence: if kinds 0 and 2 occur,
    // they get ids 2 and 3.
    for (int kind = 0; kind < 3; ++kind)
        if (present[kind])
            articulationBox->addItem (KSTranslations::translate (ArticulationFilterNames[kind]), articulationBox->getNumItems() + 1);
    articulationBox->setSelectedId (1, juce::dontSendNotification);
    // The selection above was made without notification, so comboBoxChanged does not run and the
    // stored text has to be cleared here.
    filterTexts.set (1, {});
}

// Builds the rows anew from the bar's zones, so any order left by earlier sorts is lost and the
// current sort starts from the bar's order. A zone must pass the active filters and have a known
// kind; its row keeps its index in the bar's list.
void KSSampleEditor::rebuildRows()
{
    const auto stringWanted = stringFilter (filterTexts[0]);
    const auto kindWanted = articulationFilter (filterTexts[1]);
    const auto pitchWanted = pitchFilter (filterTexts[2]);
    rows.clear();
    const auto& zones = bar->getZones();
    for (size_t i = 0; i < zones.size(); ++i)
    {
        auto* zone = zones[i];
        const int code = Zone::groupCode (*zone);
        if (stringWanted && stringOf (code) != *stringWanted)
            continue;
        if (kindWanted && kindOf (code) != *kindWanted)
            continue;
        if (pitchWanted && Zone::rootNote (*zone) != *pitchWanted)
            continue;
        if (kindOf (code) >= 0)
            rows.push_back ({ (int) i, zone });
    }
    sortRows();
    table->updateContent();
    // The selection is held by row number, and after a rebuild those numbers can stand for other
    // zones.
    table->deselectAllRows();
    table->repaint();
}

void KSSampleEditor::sortRows()
{
    KSSampleTable::sortRows (rows, sortColumn, sortForwards);
}

// Finds the zones of the companion databases that share group code, layer and cycle with an edited
// zone. The result is empty when there are none.
std::vector<KSSampleZone*> KSSampleEditor::companionZonesOf (int groupCode, int velocityLayer, int cycle) const
{
    const auto group = companions.find (groupCode);
    if (group == companions.end())
        return {};
    const auto found = group->second.find (velocityLayer * 256 + cycle);
    return found == group->second.end() ? std::vector<KSSampleZone*>() : found->second;
}

// Returns null when the row has no component, as for rows scrolled out of view, or when the column
// is hidden or holds no slider. Callers must be ready for that.
RowTextSlider* KSSampleEditor::getCellSlider (int row, int columnId)
{
    auto* rowComp = dynamic_cast<TableRowComp*> (table->getComponentForRowNumber (row));
    if (rowComp == nullptr)
        return nullptr;
    const int index = table->getHeader().getIndexOfColumnId (columnId, true);
    if (auto* cell = dynamic_cast<WrappedCellTextSlider*> (index >= 0 ? rowComp->getCellComponent (index) : nullptr))
        return &cell->slider;
    return nullptr;
}

double KSSampleEditor::currentValue (int row, int columnId) const
{
    // Does not check the row; the callers here do so first.
    const auto& zone = *rows[(size_t) row].zone;
    return columnId == tuneColumn ? (double) Zone::tune (zone) : (double) Zone::gain (zone);
}

// Writes one value to a row's zone and its companions, so that they stay in step. The data is
// changed first, because the row may have no slider on screen. Limits are the caller's task.
void KSSampleEditor::setCellValue (double value, int row, int columnId)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    auto* zone = rows[(size_t) row].zone;
    auto targets = companionZonesOf (Zone::groupCode (*zone), Zone::velocityLayer (*zone), Zone::cycle (*zone));
    // The zone itself goes into the list too, so it is written even without companions.
    targets.insert (targets.begin(), zone);
    for (auto* z : targets)
    {
        if (columnId == tuneColumn)
            Zone::setTune (*z, (int32_t) value);
        else if (columnId == gainColumn)
            Zone::setGain (*z, (float) value);
    }
    // Shows the value the zone really holds, since Tune is cut to a whole number. No notification
    // is sent, or this would call sliderValueChanged again.
    if (auto* cell = getCellSlider (row, columnId))
        cell->setValue (columnId == tuneColumn ? (double) Zone::tune (*zone) : (double) Zone::gain (*zone),
                        juce::dontSendNotification);
}

void KSSampleEditor::offsetRows (double delta, int columnId, const juce::SparseSet<int>& rowSet)
{
    for (int k = 0; k < rowSet.size(); ++k)
    {
        const int row = rowSet[k];
        // A row that reaches the limit stops there while the others go on, so the differences
        // between rows can shrink.
        if (row >= 0 && row < (int) rows.size())
            setCellValue (clampToColumn (columnId, currentValue (row, columnId) + delta), row, columnId);
    }
}

void KSSampleEditor::collectDragStartValues (int row, int columnId)
{
    // Records where the other selected rows stand as a drag begins. The dragged row is left out
    // because its slider gives its value directly.
    dragStart.clear();
    const auto selected = table->getSelectedRows();
    for (int k = 0; k < selected.size(); ++k)
    {
        const int other = selected[k];
        if (other != row && other >= 0 && other < (int) rows.size())
            dragStart.push_back ({ other, currentValue (other, columnId) });
    }
}

void KSSampleEditor::sliderDragStarted (juce::Slider* s)
{
    if (auto* cell = dynamic_cast<RowTextSlider*> (s))
        collectDragStartValues (cell->getRowNumber(), cell->getColumnId());
}

void KSSampleEditor::sliderDragEnded (juce::Slider*)
{
    dragStart.clear();
}

void KSSampleEditor::sliderValueChanged (juce::Slider* s)
{
    auto* cell = dynamic_cast<RowTextSlider*> (s);
    if (cell == nullptr)
        return;
    const int row = cell->getRowNumber(), column = cell->getColumnId();
    // An unselected row changes alone, even when other rows are selected.
    if (table->isRowSelected (row))
    {
        const double delta = cell->getSnappedValue();
        // During a drag the delta is added to the recorded start values, not to the current ones,
        // so successive events do not pile up: from 5, deltas 1, 2 and 3 end at 8 and not at 11.
        if (! dragStart.empty())
        {
            for (const auto& start : dragStart)
                setCellValue (clampToColumn (column, start.value + delta), start.row, column);
        }
        else
        {
            // Without recorded values the delta is applied once to the current ones. The slider's
            // own row is taken out, as it is set below.
            auto others = table->getSelectedRows();
            others.removeRange ({ row, row + 1 });
            offsetRows (delta, column, others);
        }
    }
    setCellValue (cell->getValue(), row, column);
    // Only the first edit after a save gets in here, so the set name is refreshed once and not on
    // each slider step.
    if (list != nullptr && list->tuningSaved)
    {
        list->tuningSaved = false;
        bar->refreshSetName();
    }
}

void KSSampleEditor::showZoneRow (const KSSampleZone* zone)
{
    const auto found = std::find_if (rows.begin(), rows.end(), [zone] (const Row& r) { return r.zone == zone; });
    // A null zone, or one that the filters hide, leaves selection and scroll position alone.
    if (zone == nullptr || found == rows.end())
        return;
    const int row = (int) (found - rows.begin());
    // The second argument stops the table from scrolling by itself; the code below does that. The
    // third drops the earlier selection.
    table->selectRow (row, true, true);
    auto* viewport = table->getViewport();
    if (viewport == nullptr)
        return;
    const int rowHeight = table->getRowHeight();
    const int top = viewport->getViewPositionY(), visible = viewport->getViewHeight();
    // Rounds up to skip a row cut off at the top. With rows 22 high, the view at 30 and 220
    // visible, the first full row is (30 + 21) / 22 = 2 and the last is 250 / 22 - 1 = 10.
    const int firstFull = (top + rowHeight - 1) / rowHeight;
    const int lastFull = (top + visible) / rowHeight - 1;
    // A row above the view is brought to its top edge, one at or past the last full row to its
    // bottom edge. jmax keeps the position from going below 0 near the start of the list.
    if (row < firstFull)
        viewport->setViewPosition (viewport->getViewPositionX(), row * rowHeight);
    else if (row >= lastFull)
        viewport->setViewPosition (viewport->getViewPositionX(), juce::jmax (0, (row + 1) * rowHeight - visible));
}

//==============================================================================
KSSampleEditorWindowV1::KSSampleEditorWindowV1 (KFGParameterList* list, KSSampleZonesView* view)
    : KSWindowWhite ("Edit"), parameterList (list), zoneView (view), tooltips (this, 700)
{
    setComponentID ("window.sampleEditor");
    tooltips.setOpaque (false);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    editor.emplace (this, list, zoneView);
    // The window does not own the editor, so the destructor must detach it before resetting it.
    setContentNonOwned (&*editor, true);
    limitSizeToDisplay (550, 300);
}

KSSampleEditorWindowV1::~KSSampleEditorWindowV1()
{
    clearContentComponent();
    editor.reset();
    setLookAndFeel (nullptr);
}

void KSSampleEditorWindowV1::selectCurrentSample()
{
    // Counted even without a zone view. showZoneRow ignores a null zone, so the result needs no
    // test here.
    ++currentSampleRequests;
    if (zoneView != nullptr)
        editor->showZoneRow (zoneView->lastMainArticulationZone());
}

void KSSampleEditorWindowV1::requestClose()
{
    if (parameterList == nullptr || parameterList->tuningSaved)
    {
        sendChangeMessage();
        return;
    }
    // OK closes the window; the edits stay in the zones and stay unsaved,
    // since nothing was written.
    KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (KSTranslations::translate ("EditUnsavedWarning")),
                                [self = juce::Component::SafePointer<KSSampleEditorWindowV1> (this)] (int answer) {
                                    // The window may be gone when the answer arrives, which the
                                    // safe pointer shows as null.
                                    if (self != nullptr && answer == 1)
                                        self->sendChangeMessage();
                                });
}
