// The editor frame under Xvfb, each figure beside its floor measured in the
// same run:
// - opening the editor (constructor to the first paint into an image), the
//   first time in the process (cold: every picture decoded) against decoding
//   those pictures, and again (warm: the decodes are shared) against decoding
//   and half-size drawing of the 2560 x 1280 background;
// - a switch between two existing pages and its paint against one repaint;
// - the fretboard's paint with six sounding notes against its background crop;
// - CPU used in 10 s with the editor open against a bare window with one
//   20 ms repaint timer (both beside the same processor).
#include "bench/PageBenchSupport.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/KSImageControl.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <KSKitPictures.h>

#include <benchmark/benchmark.h>

namespace
{
    // State shared by the benchmarks below. Members are built in the order gui, home, processor,
    // and destroyed in reverse, so the processor goes first, while JUCE and the temporary home
    // still exist. Keep that order when adding members.
    struct World
    {
        World()
        {
            // The scale and the editor factory are process-wide settings, so they are set here,
            // ahead of the first editor.
            KSGuiHarness::useUnitScale();
            Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
            processor = std::make_unique<Zuno3AudioProcessor>();
            // Both waits finish the start-up work here, so that it does not run beside a timed
            // loop and count towards its figure.
            processor->waitForLoadToFinish();
            PageBench::waitForBackgroundWork (*processor);
        }
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
    };

    World& world()
    {
        // Built on the first call, so a filtered run that starts at a later benchmark still gets
        // it. The benchmarks call world() ahead of their loops to keep this cost out of the
        // timing.
        static World w;
        return w;
    }

    using PageBench::cpuSeconds;
    using PageBench::idleShare;
    using PageBench::paintOf;
    using PageBench::RepaintingWindow;

    // Every picture of the manifest the editor's main page shows.
    bool editorPicture (const juce::String& name)
    {
        // Matched by prefix, case-sensitively: "editor_background_png" passes through "editor_". A
        // picture shown under a new prefix has to be added here, or the decoding floor comes out
        // too low.
        for (const char* prefix : { "editor_", "instrument_overlay", "page_", "lib_", "tuner_", "attack_knob", "library_frame",
                                    "string_", "headstock", "capo", "play_mode", "icon_", "pick", "bar_", "global_preset",
                                    "point_", "resize_corner" })
            if (name.startsWith (prefix))
                return true;
        return false;
    }

    void BM_DecodeEditorPicturesFloor (benchmark::State& state)
    {
        world();
        for (auto _ : state)
            for (int i = 0; i < KSKitPictures::namedResourceListSize; ++i)
            {
                if (! editorPicture (KSKitPictures::namedResourceList[i]))
                    continue;
                int size = 0;
                const auto* data = KSKitPictures::getNamedResource (KSKitPictures::namedResourceList[i], size);
                // Decodes from the embedded bytes on every pass, without KSImageCache, so later
                // passes cost as much as the first.
                benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (data, (size_t) size).getWidth());
            }
    }

    void BM_EditorOpenCold (benchmark::State& state)
    {
        auto& w = world();
        for (auto _ : state)
        {
            // createEditorIfNeeded returns the existing editor if there is one, so the previous
            // one must be deleted before a new one can be built. Here that happens at the end of
            // each pass, which puts the destructor inside the timing too.
            std::unique_ptr<juce::AudioProcessorEditor> editor (w.processor->createEditorIfNeeded());
            benchmark::DoNotOptimize (paintOf (*editor).getWidth());
        }
    }

    void BM_BackgroundDecodeAndHalfDrawFloor (benchmark::State& state)
    {
        world();
        // Half of 2560 x 1280. Allocated once outside the loop, so a pass holds only the decode
        // and the draw.
        juce::Image target (juce::Image::ARGB, 1280, 640, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            auto image = juce::ImageFileFormat::loadFrom (KSKitPictures::editor_background_png,
                                                          (size_t) KSKitPictures::editor_background_pngSize);
            juce::Graphics g (target);
            drawImageHalfSize (g, 0, 0, image);
        }
    }

    void BM_EditorOpenWarm (benchmark::State& state)
    {
        auto& w = world();
        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (w.processor->createEditorIfNeeded());
            benchmark::DoNotOptimize (paintOf (*editor).getWidth());
        }
    }

    void BM_EditorRepaintFloor (benchmark::State& state)
    {
        auto& w = world();
        std::unique_ptr<juce::AudioProcessorEditor> editor (w.processor->createEditorIfNeeded());
        for (auto _ : state)
            benchmark::DoNotOptimize (paintOf (*editor).getWidth());
    }

    void BM_PageSwitchAndPaint (benchmark::State& state)
    {
        auto& w = world();
        std::unique_ptr<juce::AudioProcessorEditor> base (w.processor->createEditorIfNeeded());
        // A reference cast throws std::bad_cast if the factory made another editor type; base
        // keeps ownership.
        auto& editor = dynamic_cast<Zuno3AudioProcessorEditor&> (*base);
        // Visits both pages before timing, so building them is not counted, and ends on page 0 so
        // that the first timed click, on page 2, is a real switch.
        editor.buttonClicked (editor.getPageButton (2));
        editor.buttonClicked (editor.getPageButton (0));
        int next = 2;
        for (auto _ : state)
        {
            editor.buttonClicked (editor.getPageButton (next));
            benchmark::DoNotOptimize (paintOf (editor).getWidth());
            // Alternates 2, 0, 2, 0: 2 - 2 = 0, then 2 - 0 = 2.
            next = 2 - next;
        }
        // Delivers messages still queued while the editor exists, and outside the timed loop.
        KSGuiHarness::pumpMessages();
    }

    void BM_FretboardBackgroundFloor (benchmark::State& state)
    {
        world();
        // The crop ends at x = 2320 and y = 560, inside the picture, so it keeps its full 1910 x
        // 300 and halves exactly to the 955 x 150 target.
        const auto crop = KSImageCache::getFromMemory (KSKitPictures::editor_background_png,
                                                       KSKitPictures::editor_background_pngSize)
                              .getClippedImage ({ 410, 260, 1910, 300 });
        juce::Image target (juce::Image::ARGB, 955, 150, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (target);
            drawImageHalfSize (g, 0, 0, crop);
        }
    }

    void BM_FretboardPaintSixNotes (benchmark::State& state)
    {
        auto& w = world();
        std::unique_ptr<juce::AudioProcessorEditor> base (w.processor->createEditorIfNeeded());
        auto& editor = dynamic_cast<Zuno3AudioProcessorEditor&> (*base);
        auto& controller = Zuno3ProcessorAccess::controller (*w.processor);
        for (int s = 0; s < 6; ++s)
        {
            // One note per string, each with its own group: string 0 gets fret 1, note 41, group
            // 86; string 5 gets fret 11, note 76, group 91.
            KSVoiceCommand c;
            c.type = KSVoiceCommand::start;
            c.string = s;
            c.fret = 2 * s + 1;
            c.note = 40 + 5 * s + c.fret;
            c.transpose = 0;
            c.group = 86 + s;
            c.echo1 = 1;
            controller.postNoteDisplay (c);
        }
        // Drained before the loop, so the first timed paint already has the notes.
        controller.drainEditorQueues();
        auto& board = *editor.getInstrumentView()->getFretboard();
        for (auto _ : state)
            benchmark::DoNotOptimize (paintOf (board).getWidth());
        // The processor is shared, so the notes are released here rather than left sounding for
        // the benchmarks that follow.
        KSVoiceCommand all;
        all.type = KSVoiceCommand::releaseAll;
        controller.postNoteDisplay (all);
        controller.drainEditorQueues();
    }

    void BM_IdleBareWindowFloor (benchmark::State& state)
    {
        world();
        for (auto _ : state)
        {
            RepaintingWindow window;
            // The result is this counter, not the reported time, which mostly reflects how long
            // the measurement lasts. The window has to live until idleShare returns.
            state.counters["core_share"] = idleShare ([] {});
        }
    }

    void BM_IdleEditorOpen (benchmark::State& state)
    {
        auto& w = world();
        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (w.processor->createEditorIfNeeded());
            // Unlike the paint benchmarks, which draw into an image, this one needs a real window
            // on the desktop for its repaints to cost what they do in use.
            editor->addToDesktop (0);
            editor->setVisible (true);
            state.counters["core_share"] = idleShare ([] {});
        }
    }
}

BENCHMARK (BM_DecodeEditorPicturesFloor)->Unit (benchmark::kMillisecond)->Iterations (3);
// Benchmarks run in registration order by default, so this stays ahead of every other one that
// opens an editor. It has one iteration because a second would find the pictures already decoded.
BENCHMARK (BM_EditorOpenCold)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_BackgroundDecodeAndHalfDrawFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorOpenWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorRepaintFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PageSwitchAndPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FretboardBackgroundFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FretboardPaintSixNotes)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_IdleBareWindowFloor)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_IdleEditorOpen)->Unit (benchmark::kSecond)->Iterations (1);
