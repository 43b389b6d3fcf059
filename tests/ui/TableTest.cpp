/*
 * Shows a table of six rows and three columns in a desktop host, sends it synthetic mouse and key
 * input, and checks the reaction. The model records callbacks in counters and an array, so the
 * tests read behaviour from there, while row colours are read from rendered pixels. A new fixture
 * is built for each test, so selection, hover and counters start afresh. Layout, selection and
 * drag changes can finish through the message queue, which is why the tests pump messages before
 * they look at such results.
 */
#include "tests/support/GuiHarness.h"
#include "ui/kit/KSTableListBoxV1.h"

#include <gtest/gtest.h>

namespace
{
    // Three 60-pixel columns over six rows; column 2 is a label component.
    struct Model : KSTableListBoxModel
    {
        int getNumRows() override { return 6; }
        void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
        void paintCell (juce::Graphics&, int, int, int, int, bool) override {}

        // Ownership of existing passes to this method: it must be handed back or deleted, and
        // returning null leaves the cell to paintCell. The column id is read from a property that
        // is not set here, and a component without it would read as 0, which matches none of the
        // ids 1 to 3 and so counts as stale.
        juce::Component* refreshComponentForCell (int, int columnId, bool, juce::Component* existing) override
        {
            if (existing != nullptr && (int) existing->getProperties()[TableRowComp::columnIdProperty] != columnId)
                ++staleOffers;
            if (columnId != labelColumn)
            {
                delete existing;
                return nullptr;
            }
            if (existing != nullptr)
                return existing;
            ++cellsMade;
            return new juce::Label();
        }

        void cellClicked (int, int, const juce::MouseEvent&) override { ++clicks; }
        void cellDoubleClicked (int, int, const juce::MouseEvent&) override { ++cellDoubleClicks; }
        void rowActivated (int row) override { activated.add (row); }
        juce::var getDragSourceDescription (const juce::SparseSet<int>&) override { return dragDescription; }
        juce::String getCellTooltip (int row, int column) override { return juce::String (row) + ":" + juce::String (column); }

        // This is a column id, not a position, so the label follows its column when the header is
        // reordered.
        int labelColumn = 2;
        int staleOffers = 0, cellsMade = 0, clicks = 0, cellDoubleClicks = 0;
        juce::Array<int> activated;
        juce::var dragDescription { "rows" };
    };

    // The table looks for a drag container among its parents, so it has to sit inside this
    // component for a row drag to start.
    struct Holder : juce::Component, juce::DragAndDropContainer
    {
    };

    struct TableFixture : ::testing::Test
    {
        TableFixture()
        {
            KSGuiHarness::useUnitScale();
            for (int id = 1; id <= 3; ++id)
                table.getHeader().addColumn ("C" + juce::String (id), id, 60);
            // The height is one 26-pixel header plus six 26-pixel rows, so every row is on screen
            // and has a component for rowComp to find. The width of 300 leaves 120 pixels free to
            // the right of the columns, which end at 180.
            holder.setSize (300, 26 * 7);
            table.setBounds (holder.getLocalBounds());
            holder.addAndMakeVisible (table);
            host = std::make_unique<KSGuiHarness::DesktopHost> (holder);
            table.updateContent();
            KSGuiHarness::pumpMessages();
        }

        ~TableFixture() override
        {
            // The host refers to holder, so it goes first, and the pump then handles messages left
            // by its removal while the components and JUCE itself still exist.
            host.reset();
            KSGuiHarness::pumpMessages();
        }

        TableRowComp& rowComp (int row)
        {
            auto* comp = dynamic_cast<TableRowComp*> (table.getComponentForRowNumber (row));
            EXPECT_NE (comp, nullptr);
            return *comp;
        }

        // Hover follows both the framework's mouse source and the display's pointer.
        void hover (int row)
        {
            auto& comp = rowComp (row);
            const auto global = comp.localPointToGlobal (juce::Point<int> (250, 10));
            juce::Desktop::setMousePosition (global);
            // The move may not show up at once, so wait until the desktop reports the new position
            // before sending the synthetic event.
            KSGuiHarness::pumpUntil ([&] { return juce::Desktop::getMousePosition() == global; }, 2000);
            KSGuiHarness::mouseMove (comp, { 250.0f, 10.0f });
        }

        juce::Colour rowColour (int row)
        {
            // x = 250 is past the last column, so the pixel shows row background and no cell
            // content. For row 2, y is 26 + 52 + 10 = 88.
            const auto image = KSGuiHarness::render (table);
            return image.getPixelAt (250, 26 + row * 26 + 10);
        }

        // Declaration order matters: JUCE is started before any component is built and shut down
        // after the last is destroyed, and the table goes before the model it points to.
        juce::ScopedJuceInitialiser_GUI gui;
        Model model;
        Holder holder;
        KSTableListBoxV1 table { "table", &model };
        std::unique_ptr<KSGuiHarness::DesktopHost> host;
    };
}

TEST_F (TableFixture, RowsAndHeaderAre26PixelsWithOneSelection)
{
    EXPECT_EQ (table.getRowHeight(), 26);
    EXPECT_EQ (table.getHeaderHeight(), 26);
    EXPECT_FALSE (table.getViewport()->isHorizontalScrollBarShown());
    table.selectRow (1);
    // The last argument asks to keep the earlier selection, yet row 3 must still replace row 1.
    table.selectRow (3, false, false);
    EXPECT_EQ (table.getNumSelectedRows(), 1);
}

TEST_F (TableFixture, RowColoursWithHoverAndSelection)
{
    EXPECT_EQ (rowColour (0).getARGB(), 0xffffffffu);
    EXPECT_EQ (rowColour (1).getARGB(), 0xfffafafau);
    table.selectRow (2);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (rowColour (2).getARGB(), 0xffa2e2f6u);

    hover (3);
    EXPECT_EQ (rowColour (3).getARGB(), 0xffd0f0fau);
    hover (2);
    EXPECT_EQ (rowColour (2).getARGB(), 0xff66d0f4u);
    // Row 3 must return to its plain odd-row colour once the pointer has moved to row 2.
    EXPECT_EQ (rowColour (3).getARGB(), 0xfffafafau);

    // The bottom pixel row of each row stays unpainted.
    const auto image = KSGuiHarness::render (table);
    EXPECT_EQ (image.getPixelAt (250, 26 + 25).getAlpha(), 0);
}

TEST_F (TableFixture, PressOnASelectedRowSelectsOnRelease)
{
    auto& row1 = rowComp (1);
    // This first click selects the row, so that the press below lands on one already selected.
    KSGuiHarness::click (row1);
    EXPECT_EQ (table.getSelectedRow(), 1);
    EXPECT_EQ (model.clicks, 1);

    KSGuiHarness::mouseDown (row1, { 30.0f, 10.0f });
    EXPECT_EQ (model.clicks, 1) << "nothing happens on the press";
    KSGuiHarness::mouseUp (row1, { 30.0f, 10.0f });
    EXPECT_EQ (model.clicks, 2);
    EXPECT_EQ (table.getSelectedRow(), 1);
}

TEST_F (TableFixture, DoubleClicksActivateAndReachCellsOnlyInsideColumns)
{
    struct Case
    {
        int row;
        float x;
        int cellDoubleClicks;
    };
    // Separate rows, so each pair starts its own click count.
    for (const Case c : { Case { 4, 30.0f, 1 }, Case { 1, 250.0f, 0 } })
    {
        SCOPED_TRACE (c.x);
        model.activated.clear();
        model.cellDoubleClicks = 0;
        auto& row = rowComp (c.row);
        KSGuiHarness::doubleClick (row, { c.x, 10.0f });
        EXPECT_EQ (model.activated, juce::Array<int> { c.row });
        EXPECT_EQ (model.cellDoubleClicks, c.cellDoubleClicks);
    }
}

TEST_F (TableFixture, ReturnActivatesExactlyOneSelectedRow)
{
    KSGuiHarness::pressKey (table, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (model.activated.isEmpty()) << "nothing selected";

    table.selectRow (5);
    KSGuiHarness::pressKey (table, juce::KeyPress ('a'));
    EXPECT_TRUE (model.activated.isEmpty());
    KSGuiHarness::pressKey (table, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (model.activated, juce::Array<int> { 5 });

    // Two selected rows (only possible from code) activate nothing.
    table.setMultipleSelectionEnabled (true);
    table.selectRangeOfRows (1, 2);
    // The direct call exposes the return value: false means the key was not consumed. The count of
    // 1 below is still the earlier activation of row 5.
    EXPECT_FALSE (table.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &table));
    EXPECT_EQ (model.activated.size(), 1);
}

TEST_F (TableFixture, CellsAreReusedAndReplacedAfterAColumnChange)
{
    auto& row0 = rowComp (0);
    // getCellComponent takes a position counted from 0, so 1 is the column with id 2, which spans
    // x 60 to 119.
    auto* label = row0.getCellComponent (1);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (60, 0, 60, 26));
    const int made = model.cellsMade;

    row0.update (0, false);
    EXPECT_EQ (row0.getCellComponent (1), label) << "reused while its column stays";
    EXPECT_EQ (model.cellsMade, made);

    // The ids now run 2, 1, 3. The label belongs at position 0, and position 1 holds column 1,
    // which has no component.
    table.getHeader().moveColumn (2, 0);
    table.updateContent();
    KSGuiHarness::pumpMessages();
    row0.update (0, false);
    EXPECT_EQ (model.staleOffers, 0) << "a cell is never offered for another column";
    EXPECT_EQ (row0.getCellComponent (1), nullptr);
    ASSERT_NE (row0.getCellComponent (0), nullptr);
    EXPECT_EQ (row0.getCellComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 60, 26));
}

TEST_F (TableFixture, DragsCarryADescriptionUnlessItIsEmpty)
{
    for (const auto& description : { juce::var (""), juce::var ("rows") })
    {
        SCOPED_TRACE (description.toString());
        model.dragDescription = description;
        auto& row = rowComp (2);
        KSGuiHarness::mouseDown (row, { 30.0f, 10.0f });
        // The pointer is 30 pixels lower with the button still held, which is what turns the press
        // into a drag.
        KSGuiHarness::mouseDown (row, { 30.0f, 40.0f });
        EXPECT_EQ (holder.isDragAndDropActive(), description.toString().isNotEmpty());
        if (holder.isDragAndDropActive())
        {
            EXPECT_EQ (holder.getCurrentDragDescription().toString(), "rows");
        }
        KSGuiHarness::mouseUp (row, { 30.0f, 40.0f });
        // The modifiers are global state, so they are cleared to keep a held button from leaking
        // into the next pass.
        juce::ModifierKeys::currentModifiers = {};
        // The drag may end only after further messages, and the next pass must not see it as still
        // active.
        KSGuiHarness::pumpUntil ([&] { return ! holder.isDragAndDropActive(); });
    }
}

TEST_F (TableFixture, TooltipsNameTheCellUnderThePointer)
{
    auto& row = rowComp (3);
    KSGuiHarness::mouseMove (row, { 130.0f, 10.0f });
    const auto global = row.localPointToGlobal (juce::Point<int> (130, 10));
    juce::Desktop::setMousePosition (global);
    KSGuiHarness::pumpUntil ([&] { return juce::Desktop::getMousePosition() == global; }, 2000);
    // x = 130 falls in the third column (120 to 179), so the model is asked for row index 3 and
    // column id 3.
    EXPECT_EQ (row.getTooltip(), "3:3");
}
