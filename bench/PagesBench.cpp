// First creation of the main, tab and amp pages under Xvfb: the constructor
// and the first paint into an image, as the editor shows a page at its
// button's click. Cold is the first creation in the process (every picture of
// the page decoded), warm the ones after it (the decodes are shared). Floors,
// measured in the same run:
// - a decode rate (ns per pixel) of the page's own large picture, times the
//   pixels the cold creation decoded (counter "floor_ms", "x_floor" = time / floor);
// - for the main and tab pages warm: decoding and half-size drawing of the
//   page's 2560 x 620 background.
// Resident memory after each creation is reported ("rss_mb") with what the
// creation added ("rss_added_mb"). The kit's look and fonts are set up first,
// as the editor has them before any page is clicked.
#include "bench/PageBenchSupport.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/pages/KFGMainPanel.h"
#include "ui/pages/KSAmpPanel.h"
#include "ui/pages/KSTabPanelV1.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

namespace
{
    struct World
    {
        World()
        {
            KSGuiHarness::useUnitScale();
            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
            PageBench::waitForBackgroundWork (*processor);
            PageBench::warmLookAndFonts();
        }
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
    };

    World& world()
    {
        static World w;
        return w;
    }

    using PageBench::residentMB;

    void paintOnce (juce::Component& c) { juce::ignoreUnused (PageBench::paintOf (c)); }

    // CPU ns per decoded pixel of the last picture measured: on a loaded
    // machine a single cold creation's wall time follows the scheduler, its
    // CPU time far less.
    double lastCpuNsPerPixel = 0.0;

    // ns per decoded pixel of a picture, decoded past the cache.
    double decodeNsPerPixel (const void* data, int size, benchmark::State& state)
    {
        double seconds = 0.0, cpu = 0.0;
        juce::int64 pixels = 0;
        for (auto _ : state)
        {
            const auto start = juce::Time::getHighResolutionTicks();
            const double cpuStart = PageBench::cpuSeconds();
            const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
            cpu += PageBench::cpuSeconds() - cpuStart;
            seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
            pixels += (juce::int64) image.getWidth() * image.getHeight();
        }
        const double rate = pixels > 0 ? seconds * 1.0e9 / (double) pixels : 0.0;
        lastCpuNsPerPixel = pixels > 0 ? cpu * 1.0e9 / (double) pixels : 0.0;
        state.counters["ns_per_pixel"] = rate;
        state.counters["cpu_ns_per_pixel"] = lastCpuNsPerPixel;
        return rate;
    }

    double mainRate = 0.0, tabRate = 0.0, ampRate = 0.0, ampCpuRate = 0.0;

    void BM_MainBackgroundDecodeRateFloor (benchmark::State& state)
    {
        world();
        mainRate = decodeNsPerPixel (KSKitPictures::main_background_png, KSKitPictures::main_background_pngSize, state);
    }

    void BM_TabBackgroundDecodeRateFloor (benchmark::State& state)
    {
        world();
        tabRate = decodeNsPerPixel (KSKitPictures::tab_background_png, KSKitPictures::tab_background_pngSize, state);
    }

    void BM_AmpHeadDecodeRateFloor (benchmark::State& state)
    {
        world();
        ampRate = decodeNsPerPixel (KSKitPictures::amp_head_0_png, KSKitPictures::amp_head_0_pngSize, state);
        ampCpuRate = lastCpuNsPerPixel;
    }

    void decodeAndHalfDraw (benchmark::State& state, const void* data, int size)
    {
        world();
        juce::Image target (juce::Image::ARGB, 1280, 310, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
            juce::Graphics g (target);
            drawImageHalfSize (g, 0, 0, image);
        }
    }

    void BM_MainBackgroundDecodeAndHalfDrawFloor (benchmark::State& state)
    {
        decodeAndHalfDraw (state, KSKitPictures::main_background_png, KSKitPictures::main_background_pngSize);
    }

    void BM_TabBackgroundDecodeAndHalfDrawFloor (benchmark::State& state)
    {
        decodeAndHalfDraw (state, KSKitPictures::tab_background_png, KSKitPictures::tab_background_pngSize);
    }

    // Creates and paints the page `make` builds; cold runs report the decode
    // floor of the pixels they decoded, warm runs the floor of `pagePixels`
    // (the pictures the page's cold creation decoded). Returns the pixels
    // decoded per run.
    template <typename Make>
    juce::int64 createPage (benchmark::State& state, double rate, Make make, juce::int64 pagePixels = 0,
                            double cpuRate = 0.0)
    {
        world();
        double seconds = 0.0, cpu = 0.0, rssAdded = 0.0, rss = 0.0;
        juce::int64 pixels = 0;
        int runs = 0;
        for (auto _ : state)
        {
            const double rssBefore = residentMB();
            const auto pixelsBefore = KSImageCache::decodedPixels();
            const auto start = juce::Time::getHighResolutionTicks();
            const double cpuStart = PageBench::cpuSeconds();
            {
                auto page = make();
                page->setVisible (true);
                paintOnce (*page);
                seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
                cpu += PageBench::cpuSeconds() - cpuStart;
                rss = residentMB();
                rssAdded += rss - rssBefore;
            }
            pixels += KSImageCache::decodedPixels() - pixelsBefore;
            ++runs;
            KSGuiHarness::pumpMessages();
        }
        const auto perRun = pixels / juce::jmax (1, runs);
        const double floorMs = rate * (double) (perRun > 0 ? perRun : pagePixels) * 1.0e-6;
        state.counters["decoded_mpixels"] = (double) perRun * 1.0e-6;
        state.counters["floor_ms"] = floorMs;
        state.counters["x_floor"] = floorMs > 0.0 ? seconds * 1000.0 / (double) runs / floorMs : 0.0;
        if (const double cpuFloorMs = cpuRate * (double) (perRun > 0 ? perRun : pagePixels) * 1.0e-6; cpuFloorMs > 0.0)
            state.counters["x_floor_cpu"] = cpu * 1000.0 / (double) runs / cpuFloorMs;
        state.counters["rss_mb"] = rss;
        state.counters["rss_added_mb"] = rssAdded / (double) juce::jmax (1, runs);
        return perRun;
    }

    juce::int64 ampPagePixels = 0;

    std::unique_ptr<juce::Component> mainPage()
    {
        auto& w = world();
        return std::make_unique<KFGMainPanel> (KSKitPictures::main_background_png, KSKitPictures::main_background_pngSize,
                                               w.processor->getEditorServices());
    }

    std::unique_ptr<juce::Component> tabPage()
    {
        auto& w = world();
        auto& services = w.processor->getEditorServices();
        return std::make_unique<KSTabPanelV1> (juce::Image(), &services.tabSong(), &services.extension(),
                                               &services.parameters(), &services.controller(), nullptr);
    }

    // The editor has its background decoded, and painted once at half size,
    // long before the amp page's first click.
    const juce::Image& editorBackground()
    {
        static const auto background = [] {
            auto image = KSImageCache::getFromMemory (KSKitPictures::editor_background_png,
                                                      KSKitPictures::editor_background_pngSize);
            KSImageCache::halfSize (image);
            return image;
        }();
        return background;
    }

    std::unique_ptr<juce::Component> ampPage()
    {
        auto& w = world();
        return std::make_unique<KSAmpPanel> (editorBackground(), w.processor.get(),
                                             &Zuno3ProcessorAccess::parameterList (*w.processor));
    }

    void BM_MainPageCold (benchmark::State& state) { createPage (state, mainRate, mainPage); }
    void BM_MainPageWarm (benchmark::State& state) { createPage (state, mainRate, mainPage); }
    void BM_TabPageCold (benchmark::State& state) { createPage (state, tabRate, tabPage); }
    void BM_TabPageWarm (benchmark::State& state) { createPage (state, tabRate, tabPage); }

    void BM_AmpPageCold (benchmark::State& state)
    {
        editorBackground();
        Zuno3ProcessorAccess::parameterList (*world().processor).ampViewState = KSAmpPanel::viewHeads;
        ampPagePixels = createPage (state, ampRate, ampPage, 0, ampCpuRate);
    }

    // The first switch to the cabinet view decodes the shown cabinet and microphones.
    void BM_AmpCabinetViewFirstShow (benchmark::State& state)
    {
        auto& w = world();
        Zuno3ProcessorAccess::parameterList (*w.processor).ampViewState = KSAmpPanel::viewHeads;
        auto page = ampPage();
        page->setVisible (true);
        paintOnce (*page);
        auto& amp = dynamic_cast<KSAmpPanel&> (*page);
        const auto pixelsBefore = KSImageCache::decodedPixels();
        for (auto _ : state)
        {
            amp.getHeadView().setVisible (false);
            amp.getCabinetView().setVisible (true);
            paintOnce (amp);
        }
        const auto pixels = KSImageCache::decodedPixels() - pixelsBefore;
        state.counters["decoded_mpixels"] = (double) pixels * 1.0e-6;
        state.counters["floor_ms"] = ampRate * (double) pixels * 1.0e-6;
        state.counters["rss_mb"] = residentMB();
    }

    // Bound: x_floor <= 0.2, against the pictures of the cold creation.
    void BM_AmpPageWarm (benchmark::State& state)
    {
        Zuno3ProcessorAccess::parameterList (*world().processor).ampViewState = KSAmpPanel::viewHeads;
        createPage (state, ampRate, ampPage, ampPagePixels, ampCpuRate);
    }
}

BENCHMARK (BM_MainBackgroundDecodeRateFloor)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_TabBackgroundDecodeRateFloor)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_AmpHeadDecodeRateFloor)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_MainPageCold)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_MainBackgroundDecodeAndHalfDrawFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MainPageWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TabPageCold)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_TabBackgroundDecodeAndHalfDrawFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TabPageWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AmpPageCold)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_AmpCabinetViewFirstShow)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_AmpPageWarm)->Unit (benchmark::kMillisecond);
