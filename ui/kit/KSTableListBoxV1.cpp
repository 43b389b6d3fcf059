/*
 * Implements a table list box with its own row component, which takes over row fills, hover, cell
 * painting, clicks and drags. The list box requests rows through refreshComponentForRow(), which
 * reuses or creates a TableRowComp and passes it the row number and selection. The row's update()
 * then asks the model for a component per visible column, and paint() has the model draw the cells
 * that have none. Return and double click both lead to rowActivated() if the model is a
 * KSTableListBoxModel.
 */
#include "ui/kit/KSTableListBoxV1.h"

#include "ui/kit/KSLookAndFeelWhite.h"

namespace
{
    constexpr int tableRowHeight = 26;

    // Row fills: hover over selection / hover, then at rest selection / odd / even.
    const juce::Colour hoverSelectedFill { 0xff66d0f4 };
    const juce::Colour hoverFill { 0xffd0f0fa };
    const juce::Colour selectedFill { 0xffa2e2f6 };
    const juce::Colour oddFill { 0xfffafafa };
    const juce::Colour evenFill { 0xffffffff };
}

KSTableListBoxV1::KSTableListBoxV1 (const juce::String& name, juce::TableListBoxModel* model)
    : juce::TableListBox (name, model)
{
    setWantsKeyboardFocus (true);
    // Key listeners are asked before the component's own key handling, so Return is caught here
    // while other keys still reach the list's navigation.
    addKeyListener (this);
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00ffffff));
    setRowHeight (tableRowHeight);
    setHeaderHeight (tableRowHeight);
    setMultipleSelectionEnabled (false);
    getHeader().setPopupMenuActive (false);
    getViewport()->setScrollBarsShown (true, false, true, false);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
}

KSTableListBoxV1::~KSTableListBoxV1()
{
    // The base component still holds this listener pointer after the destructor body, so it is
    // withdrawn here.
    removeKeyListener (this);
    setLookAndFeel (nullptr);
}

juce::Component* KSTableListBoxV1::refreshComponentForRow (int rowNumber, bool isSelected,
                                                           juce::Component* existing)
{
    auto* rowComp = dynamic_cast<TableRowComp*> (existing);
    if (rowComp == nullptr)
    {
        // The list box hands over ownership of the old component, so one of another type must be
        // deleted; null is harmless to delete.
        delete existing;
        rowComp = new TableRowComp (*this);
    }
    rowComp->update (rowNumber, isSelected);
    return rowComp;
}

bool KSTableListBoxV1::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() != juce::KeyPress::returnKey)
        return false;
    auto* model = dynamic_cast<KSTableListBoxModel*> (getModel());
    // Returning false leaves the key unconsumed when the model has no activation or when the
    // selection is not exactly one row.
    if (model == nullptr || getNumSelectedRows() != 1)
        return false;
    model->rowActivated (getSelectedRow (0));
    return true;
}

//==============================================================================
const juce::Identifier TableRowComp::columnIdProperty ("_tableColumnId");

TableRowComp::TableRowComp (juce::TableListBox& table) : owner (table) {}

TableRowComp::~TableRowComp()
{
    columnComponents.clear();
}

juce::Rectangle<int> TableRowComp::columnBounds (int index) const
{
    const auto column = owner.getHeader().getColumnPosition (index);
    return { column.getX(), 0, juce::jmax (0, column.getWidth()), juce::jmax (0, getHeight()) };
}

int TableRowComp::columnIdAt (int x) const
{
    // 0 means no column; callers test for it before calling the model.
    return x < 0 ? 0 : owner.getHeader().getColumnIdAtX (x);
}

void TableRowComp::update (int newRow, bool isNowSelected)
{
    // Only the repaint depends on a change. The cells below are refreshed on each call, since the
    // model's data can change while row number and selection stay the same.
    if (newRow != row || isNowSelected != isSelected)
    {
        row = newRow;
        isSelected = isNowSelected;
        repaint();
    }

    auto* model = owner.getModel();
    // The list box may show rows past the end of the data; these keep no cell components.
    if (model == nullptr || row >= model->getNumRows())
    {
        columnComponents.clear();
        return;
    }

    auto& header = owner.getHeader();
    const int columns = header.getNumColumns (true);
    for (int i = 0; i < columns; ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        auto* existing = columnComponents[i];
        // Slots are by visible position, so after columns are moved or hidden a slot can hold a
        // component made for another column. The id stored on the component reveals this, and it
        // is deleted rather than offered to the model for the wrong column.
        if (existing != nullptr && (int) existing->getProperties()[columnIdProperty] != id)
        {
            columnComponents.set (i, nullptr);
            existing = nullptr;
        }

        // A component the model replaced is the model's to delete: release it unowned.
        if (existing != nullptr)
            columnComponents.set (i, nullptr, false);
        auto* fresh = model->refreshComponentForCell (row, id, isSelected, existing);
        columnComponents.set (i, fresh, false);
        if (fresh != nullptr)
        {
            fresh->getProperties().set (columnIdProperty, id);
            addAndMakeVisible (fresh);
            fresh->setBounds (columnBounds (i));
        }
    }
    // The loop filled a slot for each column, null included, so the count cannot be negative. With
    // five slots and three visible columns, the last two are removed and deleted.
    columnComponents.removeRange (columns, columnComponents.size() - columns);
}

void TableRowComp::resized()
{
    for (int i = columnComponents.size(); --i >= 0;)
        if (auto* c = columnComponents[i])
            c->setBounds (columnBounds (i));
}

void TableRowComp::paint (juce::Graphics& g)
{
    auto* model = owner.getModel();
    if (model == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    // Child components are not counted, so the hover fill goes away while the mouse is over a
    // cell's own component.
    const bool over = isMouseOver (false);
    const auto fill = over ? (isSelected ? hoverSelectedFill : hoverFill)
                           : (isSelected ? selectedFill : ((row & 1) != 0 ? oddFill : evenFill));
    g.setColour (fill);
    // Leaves the bottom pixel line unfilled, separating the rows.
    g.fillRect (0, 0, w, h - 1);

    model->paintRowBackground (g, row, w, h, isSelected);

    auto& header = owner.getHeader();
    const auto clip = g.getClipBounds();
    const int columns = header.getNumColumns (true);
    for (int i = 0; i < columns; ++i)
    {
        const auto column = header.getColumnPosition (i);
        // Columns run from left to right, so the first one starting beyond the clip ends the loop.
        if (column.getX() > clip.getRight())
            break;
        if (columnComponents[i] != nullptr)
            continue;
        const juce::Rectangle<int> area (column.getX(), 0, column.getWidth(), h);
        if (! clip.intersects (area))
            continue;
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (area))
        {
            // Moves the origin so that the model paints each cell from x = 0; the saved state
            // restores origin and clip before the next column.
            g.setOrigin (column.getX(), 0);
            model->paintCell (g, row, header.getColumnIdOfIndex (i, true), column.getWidth(), h, isSelected);
        }
    }
}

void TableRowComp::mouseEnter (const juce::MouseEvent&)
{
    // The row fill depends on the mouse position, so entering and leaving both need a repaint.
    repaint();
}

void TableRowComp::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void TableRowComp::mouseDown (const juce::MouseEvent& e)
{
    isDragging = false;
    selectRowOnMouseUp = false;
    if (! isEnabled())
        return;
    if (! isSelected)
    {
        owner.selectRowsBasedOnModifierKeys (row, e.mods, false);
        const int column = columnIdAt (e.x);
        if (column != 0)
            if (auto* model = owner.getModel())
                model->cellClicked (row, column, e);
    }
    else
    {
        // Selection of an already selected row waits for the release, so that a drag starting here
        // can still carry the whole current selection.
        selectRowOnMouseUp = true;
    }
}

void TableRowComp::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag leaves the selection alone and is not reported as a cell
    // click.
    if (selectRowOnMouseUp && ! e.mouseWasDraggedSinceMouseDown() && isEnabled())
    {
        owner.selectRowsBasedOnModifierKeys (row, e.mods, true);
        const int column = columnIdAt (e.x);
        if (column != 0)
            if (auto* model = owner.getModel())
                model->cellClicked (row, column, e);
    }
}

void TableRowComp::mouseDrag (const juce::MouseEvent& e)
{
    auto* model = owner.getModel();
    if (! isEnabled() || model == nullptr || ! e.mouseWasDraggedSinceMouseDown() || isDragging)
        return;

    juce::SparseSet<int> rows;
    // A drag from a selected row takes all selected rows; from an unselected one, just that row.
    if (isSelected)
        rows = owner.getSelectedRows();
    else
        rows.addRange (juce::Range<int> (row, row + 1));
    if (rows.isEmpty())
        return;

    const auto description = model->getDragSourceDescription (rows);
    // A void or empty description means that the model offers no drag. isDragging stays false, so
    // the next drag event asks again.
    if (description.isVoid() || (description.isString() && description.toString().isEmpty()))
        return;
    // Keeps further mouse moves of the same press from starting a second drag; mouseDown() clears
    // it.
    isDragging = true;
    owner.startDragAndDrop (e, rows, description, true);
}

void TableRowComp::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* model = owner.getModel();
    // Activation applies anywhere in the row, even right of the last column, whereas
    // cellDoubleClicked needs a column. The cast yields null for a null model.
    if (auto* activating = dynamic_cast<KSTableListBoxModel*> (model))
        activating->rowActivated (row);
    const int column = columnIdAt (e.x);
    if (column != 0 && model != nullptr)
        model->cellDoubleClicked (row, column, e);
}

juce::String TableRowComp::getTooltip()
{
    // The call brings no mouse event, so the column comes from the current mouse position.
    const int column = columnIdAt (getMouseXYRelative().x);
    if (column != 0)
        if (auto* model = owner.getModel())
            return model->getCellTooltip (row, column);
    return {};
}
