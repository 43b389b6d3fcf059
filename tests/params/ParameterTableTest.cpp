/*
 * Compares the parameter table of a newly built list with rows read from parameter_rows.tsv, then
 * checks the values initialise leaves behind and how many rows a host may automate. The first two
 * tests get their rows from readExpectedRows and look parameters up by the index in the row, so
 * the order of lines in the file does not matter. The first reads the table as the constructor
 * builds it; the second walks the same rows again over the live values.
 */
#include "tests/params/ParamsFixture.h"
#include "tests/support/BuildTree.h"

#include <vector>

namespace
{
    // Filled by position from the cells of a line, so the members must stay in the column order of
    // the file.
    struct ExpectedRow
    {
        int index;
        juce::String name;
        int type;
        float minValue, maxValue, defaultValue;
        bool automatable, resetOnCtrlClick, savedInState, tracksModified;
        juce::String label;
    };

    // The reference rows, one line each, kept apart from the code's own table
    // so a slip in either shows (families written out row by row; labels keep
    // "\n" escaped).
    std::vector<ExpectedRow> readExpectedRows()
    {
        const auto file = testSourceTree().getChildFile ("tests/params").getChildFile ("parameter_rows.tsv");
        std::vector<ExpectedRow> rows;
        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
        {
            if (line.isEmpty() || line.startsWith ("#"))
                continue;
            // An empty last cell still counts as a token, so a row without a label has its 11
            // cells as long as the final tab is there.
            const auto cells = juce::StringArray::fromTokens (line, "\t", "");
            if (cells.size() != 11)
            {
                // Records a failure without leaving the function, which an ASSERT could not do
                // here because a value is returned. The dropped row also makes the count check in
                // the first test fail.
                ADD_FAILURE() << "malformed line: " << line;
                continue;
            }
            rows.push_back ({ cells[0].getIntValue(), cells[1], cells[2].getIntValue(), cells[3].getFloatValue(),
                              cells[4].getFloatValue(), cells[5].getFloatValue(), cells[6] == "1", cells[7] == "1",
                              cells[8] == "1", cells[9] == "1", cells[10].replace ("\\n", "\n") });
        }
        return rows;
    }

    class ParameterTable : public ParamsFixture
    {
    };
}

TEST_F (ParameterTable, EveryRowMatchesTheReferenceRows)
{
    const auto expected = readExpectedRows();
    ASSERT_EQ (expected.size(), (size_t) KFGParameterList::numParameters);

    auto& l = makeList();
    ASSERT_EQ (l.fixedCount, 475);

    for (const auto& row : expected)
    {
        SCOPED_TRACE ("row " + std::to_string (row.index) + " " + row.name.toStdString());
        auto* p = l.getParameter (row.index);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->index, row.index);
        EXPECT_EQ (p->idText, juce::String (row.index));
        EXPECT_EQ (p->name, row.name);
        EXPECT_EQ (p->typeCode, row.type);
        EXPECT_FLOAT_EQ (p->minValue, row.minValue);
        EXPECT_FLOAT_EQ (p->maxValue, row.maxValue);
        EXPECT_FLOAT_EQ (p->defaultValue, row.defaultValue);
        EXPECT_EQ (p->automatable, row.automatable);
        EXPECT_EQ (p->resetOnCtrlClick, row.resetOnCtrlClick);
        EXPECT_EQ (p->savedInState, row.savedInState);
        EXPECT_EQ (p->tracksModified, row.tracksModified);
        EXPECT_EQ (p->label, row.label);
        EXPECT_EQ (p->owner, &l);
        // The upper-cased name must lead back to the same row, so lookup ignores case and no two
        // names may differ by case alone.
        EXPECT_EQ (l.findParameterIndex (row.name.toUpperCase()), row.index);
    }
}

TEST_F (ParameterTable, InitialiseAppliesEveryDefault)
{
    const auto expected = readExpectedRows();
    auto& l = makeList();
    l.initialise (&processor);

    for (const auto& row : expected)
    {
        SCOPED_TRACE ("row " + std::to_string (row.index));
        if (row.index == KFGParameterList::numHostParams)
            continue; // a placeholder row: changes to it are never stored
        auto* p = l.getParameter (row.index);
        // The cast relies on the type code. A default of 1 reads as on and 0 as off, with 0.5
        // itself counting as off.
        if (row.type == KSParam::typeBool)
            EXPECT_EQ (static_cast<KSParamBool*> (p)->get(), row.defaultValue > 0.5f);
        else
            EXPECT_FLOAT_EQ (p->getValueAsFloat(), row.defaultValue);
    }

    // After construction only EQ band 1 and delay taps 1 and 2 are active;
    // only microphone 1 sounds in the cabinet.
    EXPECT_TRUE (l.isOn (102));
    EXPECT_FALSE (l.isOn (103));
    EXPECT_FLOAT_EQ (l.getParameterValue (70), 1000.0f);
    EXPECT_FLOAT_EQ (l.getParameterValue (71), 20.0f);
    EXPECT_TRUE (l.isOn (132) && l.isOn (133));
    EXPECT_FALSE (l.isOn (134));
    EXPECT_TRUE (l.isOn (438) && l.isOn (439) && l.isOn (440));
    // With || inside EXPECT_FALSE, all three must be off for this to pass.
    EXPECT_FALSE (l.isOn (437) || l.isOn (441) || l.isOn (436));
}

TEST_F (ParameterTable, HostSeesTheAutomatableRowsBelowTheSentinel)
{
    auto& l = makeList();
    int visible = 0;
    // Walks the whole table but counts up to index 330; 331 is checked on its own below.
    for (int i = 0; i < KFGParameterList::numParameters; ++i)
        if (l.getParameter (i)->automatable && i <= 330)
            ++visible;
    EXPECT_EQ (visible, 217);
    for (int i : { 13, 34, 46, 203, 331 })
        EXPECT_FALSE (l.getParameter (i)->automatable) << i;
}
