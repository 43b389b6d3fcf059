// The sample editor over a synthetic list of 3000 zones, fed without a disk
// manager: opening it (built, laid out, painted once) against a table of
// plain labels with the same rows (goal: within 3x and under 300 ms), and a
// filter change (rows rebuilt and sorted, the table refreshed and painted)
// against the same table's refresh (goal: within 3x and under 50 ms). Run
// under xvfb-run.
#include "core/Zuno3AudioProcessor.h"
#include "engine/KSSampleZone.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/pages/KSSampleEditor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
    constexpr int zoneCount = 3000;

    struct EditorWorld
    {
        EditorWorld()
        {
            KSGuiHarness::useUnitScale();
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
            // Sustain, harmonic and palm-mute codes of all six strings, every
            // pitch of the table's range, four layers and three cycles.
            const int codes[] { 86, 87, 88, 89, 90, 91, 13, 14, 15, 16, 17, 18, 25, 26, 27, 28, 29, 30 };
            const float frames[4] {};
            for (int i = 0; i < zoneCount; ++i)
            {
                // For example, i = 1000 gives code 17 (1000 % 18 = 10), root note 40 + 55 % 49 =
                // 46, layer 1000 / 882 = 1 and cycle 1. A layer takes 18 * 49 = 882 zones, so the
                // fourth, from i = 2646, gets only 354.
                KSSampleConfig config;
                config.groupId = (uint32_t) codes[i % 18];
                config.groupName = "Group " + juce::String (codes[i % 18]);
                config.rootNote = 40 + (i / 18) % 49;
                config.velLayer = (i / 882) % 4;
                config.cycleIndex = i % 3;
                owned.push_back (KSSampleZone::createInMemory (frames, 2, 2, config));
                // Tune runs from -10 to 10 and repeats after 21 zones, so a sort by tune meets
                // many equal keys.
                owned.back()->tune = (float) (i % 21 - 10);
                owned.back()->gain = 0.5f + (float) (i % 7) * 0.1f;
                // Stays valid as owned grows, because the vector moves the unique_ptr and not the
                // zone.
                zones.push_back (owned.back().get());
            }
        }

        std::unique_ptr<KSSampleEditor> openEditor()
        {
            // The last argument returns a copy of zones whatever names it is given. It captures
            // this, so the world has to outlive the editor; the static in world() does.
            auto editor = std::make_unique<KSSampleEditor> (nullptr, &Zuno3ProcessorAccess::parameterList (*processor),
                                                            &processor->getEditorServices().sampleZones(),
                                                            [this] (const juce::StringArray&) { return zones; });
            return editor;
        }

        // Declared first, so JUCE is initialised before the processor is made and shut down only
        // after the zones and the processor are gone, as members are destroyed in reverse order.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
        std::vector<std::unique_ptr<KSSampleZone>> owned;
        std::vector<KSSampleZone*> zones;
    };

    EditorWorld& world()
    {
        static EditorWorld w;
        return w;
    }

    // Paints the component and its children into a memory image, so no window is needed. The
    // component must already have its size, since the image takes it.
    void paintOnce (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getWidth());
    }

    // The floor: a table of eight columns whose cells are plain labels showing
    // each zone's values, the rows the editor shows.
    struct LabelTable final : juce::TableListBoxModel
    {
        explicit LabelTable (const std::vector<KSSampleZone*>& source) : all (source) { filter (0); }

        // 0 keeps all zones, another number only those on that string. The table is not told, so
        // updateContent has to follow.
        void filter (int string)
        {
            rows.clear();
            for (auto* z : all)
                if (string == 0 || KSSampleTable::stringOf ((int) z->groupId) == string)
                    rows.push_back (z);
        }

        int getNumRows() override { return (int) rows.size(); }
        void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
        void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
        // JUCE passes the component this cell had before, or null, and takes ownership of the one
        // returned. Reusing a label makes a refresh cost a text change and not a new component;
        // one that is not handed back has to be deleted here.
        juce::Component* refreshComponentForCell (int row, int column, bool, juce::Component* existing) override
        {
            auto* label = dynamic_cast<juce::Label*> (existing);
            if (label == nullptr)
            {
                delete existing;
                label = new juce::Label();
            }
            // A row beyond the filtered list leaves the label with the text it had.
            if (row >= 0 && row < (int) rows.size())
            {
                const auto* z = rows[(size_t) row];
                const double values[] { (double) z->groupId, (double) z->rootNote,
                                        (double) KSSampleTable::stringOf ((int) z->groupId),
                                        (double) KSSampleTable::fretOfSample ((int) z->groupId, z->rootNote),
                                        (double) z->velLayer, (double) z->cycleIndex, (double) z->tune.load(),
                                        (double) z->gain.load() };
                // Column ids start at 1, so id 1 shows values[0] and id 8 shows values[7].
                label->setText (juce::String (values[(column - 1) % 8]), juce::dontSendNotification);
            }
            return label;
        }

        const std::vector<KSSampleZone*>& all;
        std::vector<KSSampleZone*> rows;
    };

    struct BareTable
    {
        explicit BareTable (juce::Rectangle<int> bounds) : model (world().zones), table ("Bare", &model)
        {
            for (int id = 1; id <= 8; ++id)
                table.getHeader().addColumn (juce::String (id), id, bounds.getWidth() / 8);
            table.setBounds (bounds);
            table.updateContent();
        }
        // Declared before table, because table is built with a pointer to it and has to be
        // destroyed first.
        LabelTable model;
        juce::TableListBox table;
    };

    juce::Rectangle<int> editorTableBounds()
    {
        // Opens an editor once to learn the size, so the bare table fills the same area. Callers
        // do this before their timed loop.
        static const auto bounds = [] {
            auto editor = world().openEditor();
            return editor->getTable().getBounds();
        }();
        return bounds;
    }

    void BM_SampleEditorOpen (benchmark::State& state)
    {
        world();
        for (auto _ : state)
        {
            // Closing is timed too, since the editor is destroyed at the end of the iteration.
            auto editor = world().openEditor();
            paintOnce (*editor);
            state.counters["rows"] = editor->getNumRows();
        }
    }

    void BM_SampleEditorOpenLabelTableFloor (benchmark::State& state)
    {
        const auto bounds = editorTableBounds();
        for (auto _ : state)
        {
            BareTable bare (bounds);
            paintOnce (bare.table);
            state.counters["rows"] = bare.model.getNumRows();
        }
    }

    // Alternates "All" and one string, sorted by tune, as a musician narrowing the list.
    void BM_SampleEditorFilterChange (benchmark::State& state)
    {
        auto editor = world().openEditor();
        editor->getTable().getHeader().setSortColumnId (KSSampleTable::tuneColumn, true);
        auto& box = editor->getStringFilter();
        int k = 0;
        for (auto _ : state)
        {
            // Item ids are one above the string number, as 0 means no selection in a ComboBox: id
            // 1 is "All" and id 4 is string 3, as in the floor's filter. The id alternates because
            // selecting the current one again changes nothing. The synchronous notification makes
            // the refilter run inside the timed iteration.
            box.setSelectedId (++k % 2 == 0 ? 1 : 4, juce::sendNotificationSync);
            paintOnce (editor->getTable());
            state.counters["rows"] = editor->getNumRows();
        }
    }

    void BM_SampleEditorFilterLabelTableFloor (benchmark::State& state)
    {
        BareTable bare (editorTableBounds());
        int k = 0;
        for (auto _ : state)
        {
            // Odd passes show string 3 and even ones all zones, the same order as the editor's
            // run.
            bare.model.filter (++k % 2 == 0 ? 0 : 3);
            bare.table.updateContent();
            paintOnce (bare.table);
            state.counters["rows"] = bare.model.getNumRows();
        }
    }
}

BENCHMARK (BM_SampleEditorOpen)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SampleEditorOpenLabelTableFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SampleEditorFilterChange)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SampleEditorFilterLabelTableFloor)->Unit (benchmark::kMillisecond);
