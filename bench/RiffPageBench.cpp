// The riff page built and painted once (as the editor's first show of the
// page does, the pictures already shared) against a floor of building as
// many plain components in one parent and painting it once. The pictures
// decoded by a second build are counted. Run under xvfb-run.
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/kit/KSImageControl.h"
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/panels/HistoryPanel.h"
#include "ui/riff/panels/KSRiffPanel.h"

#include <benchmark/benchmark.h>

namespace
{
    struct RiffWorld
    {
        RiffWorld()
        {
            KSGuiHarness::useUnitScale();
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
        }
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
    };

    RiffWorld& riffWorld()
    {
        static RiffWorld w;
        return w;
    }

    int countDescendants (juce::Component& c)
    {
        int n = 0;
        for (auto* child : c.getChildren())
            n += 1 + countDescendants (*child);
        return n;
    }

    // Builds the page, paints it once; answers how many components it holds.
    int buildAndPaint()
    {
        auto& p = *riffWorld().processor;
        KSRiffPanel page (&p.controlModule.riffer, &p, &p.parameterList, &p.controller, nullptr);
        page.setSize (1280, 748);
        juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        page.paintEntireComponent (g, true);
        return countDescendants (page);
    }

    void BM_RiffPageFirstShow (benchmark::State& state)
    {
        riffWorld();
        buildAndPaint();
        const int decodedBefore = KSImageCache::decodeCount();
        int components = 0;
        for (auto _ : state)
            components = buildAndPaint();
        state.counters["components"] = components;
        state.counters["decodesAfterFirst"] = KSImageCache::decodeCount() - decodedBefore;
    }

    void BM_RiffPagePlainComponentsFloor (benchmark::State& state)
    {
        riffWorld();
        const int count = buildAndPaint();
        for (auto _ : state)
        {
            juce::Component parent;
            parent.setSize (1280, 748);
            std::vector<std::unique_ptr<juce::Component>> children;
            children.reserve ((size_t) count);
            for (int i = 0; i < count; ++i)
            {
                children.push_back (std::make_unique<juce::Component>());
                children.back()->setBounds (i % 1254, 57, 26, 26);
                parent.addAndMakeVisible (*children.back());
            }
            juce::Image image (juce::Image::ARGB, 1280, 748, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            parent.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getWidth());
        }
    }

    // A page whose viewer has 5,000 notes and 500 strum blocks selected.
    struct SelectedPage
    {
        SelectedPage()
        {
            auto& p = *riffWorld().processor;
            auto& r = p.controlModule.riffer;
            r.setMeasureCount (256);
            page = std::make_unique<KSRiffPanel> (&r, &p, &p.parameterList, &p.controller, nullptr);
            page->setSize (1280, 748);
            auto& selection = page->getRiffViewer().getSelection();
            std::vector<RiffNotePtr> notes;
            for (int i = 0; i < 5000; ++i)
            {
                auto n = r.makeToneNoteOnString (r, i * 90, 100, i % 6, i % 12);
                n->end = n->begin + 60;
                notes.push_back (n);
            }
            selection.addNotes (notes);
            for (int i = 0; i < 500; ++i)
            {
                auto b = r.makeStrumBlock (r, 0, 30, 90, 0, 0, 0, 200 + i * 900);
                b->setEnd (b->begin + 400);
                selection.addStrumBlock (b);
            }
        }
        std::unique_ptr<KSRiffPanel> page;
    };

    void BM_SelectionToolbar5000Notes (benchmark::State& state)
    {
        static SelectedPage selected;
        for (auto _ : state)
            selected.page->updateSelectionToolbar (true, false);
    }

    // Floor: one walk over the selection's two lists.
    void BM_SelectionWalkFloor (benchmark::State& state)
    {
        static SelectedPage selected;
        const auto& selection = selected.page->getRiffViewer().getSelection();
        for (auto _ : state)
        {
            int sum = 0;
            for (const auto& n : selection.getNotes())
                sum += n->begin;
            for (const auto& b : selection.getStrumBlocks())
                sum += b->begin;
            benchmark::DoNotOptimize (sum);
        }
    }

    // The history of 10,000 steps painted against painting 30 rows of text.
    void BM_HistoryPaint10000 (benchmark::State& state)
    {
        static KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        static KEGRiffer riffer (engine);
        auto* edit = riffer.getEditManager();
        for (int i = edit->getNumTransactions(); i < 10000; ++i)
        {
            edit->beginTransaction ("Step " + juce::String (i), true);
            edit->changeMeasures (2 + i % 200, [] (int) {});
        }
        HistoryPanel panel (edit, [] {});
        panel.setSize (160, 740);
        juce::Image image (juce::Image::ARGB, 160, 740, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, true);
        }
        state.counters["rows"] = panel.getList().paintedRows;
    }

    void BM_ThirtyRowsFloor (benchmark::State& state)
    {
        riffWorld();
        juce::Image image (juce::Image::ARGB, 160, 740, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xFF282828));
            g.setFont (getUIFont().withHeight (14.0f));
            g.setColour (juce::Colours::white);
            for (int r = 0; r < 30; ++r)
                g.drawText ("Step " + juce::String (r), 9, r * 26, 127, 26, juce::Justification::centredLeft, true);
        }
    }
}

BENCHMARK (BM_SelectionWalkFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SelectionToolbar5000Notes)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ThirtyRowsFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HistoryPaint10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RiffPagePlainComponentsFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RiffPageFirstShow)->Unit (benchmark::kMillisecond)->Iterations (10);

BENCHMARK_MAIN();
