// The riff page built and painted once (as the editor's first show of the
// page does, the pictures already shared) against a floor of building as
// many plain components in one parent and painting it once. The pictures
// decoded by a second build are counted. Run under xvfb-run.
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/kit/KSImageControl.h"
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
}

BENCHMARK (BM_RiffPagePlainComponentsFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RiffPageFirstShow)->Unit (benchmark::kMillisecond)->Iterations (10);

BENCHMARK_MAIN();
