// The riff page built and painted once (as the editor's first show of the
// page does, the pictures already shared) against a floor of building as
// many plain components in one parent and painting it once. The pictures
// decoded by a second build are counted. For scale, the page built and
// destroyed without a paint, and the page's image given one opaque fill, the
// least any paint of the page writes. The selection toolbar, the history,
// the next riff of a large library, the dice and humanize, each against a
// floor measured in the same run. The play button's stop after the chord
// audition ends, against a message's delivery to the message thread.
// Run under xvfb-run.
#include "base/LocalAppInfo.h"
#include "bench/PageBenchSupport.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/kit/KSImageControl.h"
#include "engine/KSChord.h"
#include "engine/KSInstrument.h"
#include "ui/kit/KSStateButton.h"
#include "riffer/KEGRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/panels/HistoryPanel.h"
#include "ui/riff/panels/KSRiffPanel.h"
#include "ui/riff/panels/RifferRightPane.h"
#include "params/LoadRiffFileIntoRiffer.h"
#include "riffer/KSRiffFileWriter.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    // The processor that the page benchmarks share, together with the encoded pictures its first
    // page build decoded. The constructor does the one-off work, so that the timed loops meet a
    // loaded processor and decoded pictures.
    struct RiffWorld
    {
        RiffWorld()
        {
            KSGuiHarness::useUnitScale();
            processor = std::make_unique<Zuno3AudioProcessor>();
            // Loading and background work are waited out before the decode count is read, so that
            // they do not run on into the count or into the timed loops.
            processor->waitForLoadToFinish();
            PageBench::waitForBackgroundWork (*processor);
            // The page's first build decodes its pictures: they are the second floor's.
            const int before = KSImageCache::decodeCount();
            {
                KSRiffPanel page (&Zuno3ProcessorAccess::controlModule (*processor).riffer, processor.get(),
                                  &Zuno3ProcessorAccess::parameterList (*processor),
                                  &Zuno3ProcessorAccess::controller (*processor), nullptr);
                page.setSize (1280, 748);
                // The software image type keeps the pixels in ordinary memory, so painting is done
                // by JUCE's own renderer whatever the platform's native image is.
                juce::Image image (juce::Image::ARGB, 1280, 748, true, juce::SoftwareImageType());
                juce::Graphics g (image);
                page.paintEntireComponent (g, true);
            }
            // Taken after the paint, so it covers pictures decoded while painting as well as those
            // decoded while building.
            pagePictures = KSImageCache::decodedSince (before);
        }
        std::vector<KSImageCache::Encoded> pagePictures;
        // The order of these three matters: JUCE and home are in place before the constructor body
        // makes the processor, and members are destroyed in reverse, so the processor goes first.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        std::unique_ptr<Zuno3AudioProcessor> processor;
    };

    // The first call pays for the whole setup, so benchmarks that need the world call this,
    // directly or through a helper, ahead of their timed loop.
    RiffWorld& riffWorld()
    {
        static RiffWorld w;
        return w;
    }

    // Counts every level below c but not c itself: one child that has two children of its own
    // gives 3.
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
        KSRiffPanel page (&Zuno3ProcessorAccess::controlModule (p).riffer, &p, &Zuno3ProcessorAccess::parameterList (p),
                          &Zuno3ProcessorAccess::controller (p), nullptr);
        page.setSize (1280, 748);
        // The image is allocated and cleared on each call, so its cost is part of a first show.
        // The floors that paint make theirs inside the loop too, which keeps the comparison even.
        juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        page.paintEntireComponent (g, true);
        return countDescendants (page);
    }

    const std::vector<KSImageCache::Encoded>& pagePictures() { return riffWorld().pagePictures; }

    void BM_RiffPageFirstShow (benchmark::State& state)
    {
        riffWorld();
        pagePictures();
        // An untimed first build, so that a picture still to be decoded is decoded before
        // decodedBefore is read.
        buildAndPaint();
        const int decodedBefore = KSImageCache::decodeCount();
        int components = 0;
        for (auto _ : state)
            components = buildAndPaint();
        state.counters["components"] = components;
        // Stays at 0 as long as the timed builds decode nothing again.
        state.counters["decodesAfterFirst"] = KSImageCache::decodeCount() - decodedBefore;
    }

    void BM_RiffPagePlainComponentsFloor (benchmark::State& state)
    {
        riffWorld();
        // The count comes from the real page, so the floor follows when the page gains or loses
        // components.
        const int count = buildAndPaint();
        for (auto _ : state)
        {
            juce::Component parent;
            parent.setSize (1280, 748);
            // Declared after parent, so the children are destroyed first and each takes itself out
            // of a parent that still exists.
            std::vector<std::unique_ptr<juce::Component>> children;
            children.reserve ((size_t) count);
            for (int i = 0; i < count; ++i)
            {
                children.push_back (std::make_unique<juce::Component>());
                // The modulo keeps each 26 pixel square inside the 1280 pixel width: the largest x
                // is 1253, which ends at 1279, and child 1254 starts again at 0.
                children.back()->setBounds (i % 1254, 57, 26, 26);
                parent.addAndMakeVisible (*children.back());
            }
            juce::Image image (juce::Image::ARGB, 1280, 748, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            parent.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getWidth());
        }
    }

    // A second floor, for scale: as many plain components, and each picture
    // the page decoded drawn once at its display size.
    void BM_RiffPageComponentsAndPicturesFloor (benchmark::State& state)
    {
        const auto& pictures = pagePictures();
        // Fetched ahead of the loop, so looking the pictures up is not timed, only drawing them.
        std::vector<juce::Image> images;
        for (const auto& p : pictures)
            images.push_back (KSImageCache::getFromMemory (p.data, p.size));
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
            // The pictures are all drawn at the origin, one over another; their places on the page
            // are not recorded with them.
            for (const auto& picture : images)
                drawImageHalfSize (g, 0, 0, picture);
            benchmark::DoNotOptimize (image.getWidth());
        }
        state.counters["pictures"] = (double) images.size();
    }

    void BM_RiffPageBuildWithoutPaint (benchmark::State& state)
    {
        riffWorld();
        // One full build first, so that the loop does not pay for decoding pictures.
        buildAndPaint();
        auto& p = *riffWorld().processor;
        for (auto _ : state)
        {
            // The page lives for one pass of the loop, so its destruction is timed along with its
            // construction and layout.
            KSRiffPanel page (&Zuno3ProcessorAccess::controlModule (p).riffer, &p,
                              &Zuno3ProcessorAccess::parameterList (p), &Zuno3ProcessorAccess::controller (p), nullptr);
            page.setSize (1280, 748);
            benchmark::DoNotOptimize (page.getNumChildComponents());
        }
    }

    // Every pixel of the page is opaque, so its paint writes each at least once.
    void BM_RiffPageImageWithOneOpaqueFill (benchmark::State& state)
    {
        for (auto _ : state)
        {
            juce::Image image (juce::Image::ARGB, 1280, 748, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            // The alpha of ff makes the fill opaque, so pixels are written without blending. The
            // image is made inside the loop, as it is for the page.
            g.fillAll (juce::Colour (0xff191919));
            benchmark::DoNotOptimize (image.getWidth());
        }
    }

    // Renders blocks on a thread of its own, standing in for the host's audio
    // thread, for as long as it lives.
    struct RenderingThread
    {
        explicit RenderingThread (Zuno3AudioProcessor& p) : processor (p)
        {
            // Started in the constructor body, when processor and stop are already initialised;
            // the loop reads both at once. The processor must outlive this object.
            thread = std::thread ([this] {
                // Two channels of 512 samples, the block size that
                // BM_PlayButtonStopAfterAuditionEnds passes to prepareToPlay. The buffers are made
                // once, outside the loop.
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                while (! stop)
                {
                    // The last block's output is still in the buffer, so it is cleared before each
                    // render. The loop has no pause of its own: blocks follow one another without
                    // waiting for the 11.6 ms that 512 samples last at 44100 Hz.
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    midi.clear();
                }
            });
        }
        ~RenderingThread()
        {
            // The flag must be set before join(), which would otherwise wait for a loop that never
            // ends. Without the join, destroying a running std::thread would terminate the
            // program.
            stop = true;
            thread.join();
        }
        Zuno3AudioProcessor& processor;
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    using Clock = std::chrono::steady_clock;

    // The time from the chord audition's end (seen by the message thread
    // within a millisecond) to the play button showing it has stopped.
    void BM_PlayButtonStopAfterAuditionEnds (benchmark::State& state)
    {
        auto& p = *riffWorld().processor;
        auto& riffer = Zuno3ProcessorAccess::controlModule (p).riffer;
        // Done before the rendering thread exists, so that no block is processed while the
        // processor is being prepared.
        p.prepareToPlay (44100.0, 512);
        KSChord chord { 0, 0 };
        chord.applyVoicingTable();
        PlayButton play (&riffer, &chord);
        play.setSize (20, 20);
        KSGuiHarness::DesktopHost host (play);
        // Declared after the button, its chord and its window, so rendering stops before any of
        // them is destroyed.
        RenderingThread audio (p);
        double worst = 0.0;
        for (auto _ : state)
        {
            KSGuiHarness::click (play);
            // Allows 20 seconds for the audition to play out. The message loop runs meanwhile, so
            // the button's own updates go on as in the editor.
            if (! KSGuiHarness::pumpUntil ([&] { return ! riffer.isChordPreviewRunning(); }, 20000))
                state.SkipWithError ("the audition did not end");
            // The clock starts only here, so neither the click nor the length of the audition
            // enters the reported time.
            const auto ended = Clock::now();
            if (! KSGuiHarness::pumpUntil ([&] { return ! play.getToggleState(); }, 5000))
                state.SkipWithError ("the button stayed on");
            const double seconds = std::chrono::duration<double> (Clock::now() - ended).count();
            // The slowest pass is kept apart, since the reported mean would hide a single late
            // stop.
            worst = std::max (worst, seconds);
            state.SetIterationTime (seconds);
        }
        state.counters["worstMs"] = worst * 1000.0;
        // Shown beside worstMs because a button that polls can notice the end up to one interval
        // late.
        state.counters["pollMs"] = PlayButton::pollMilliseconds;
    }

    // Floor: a message posted to the message thread, delivered.
    void BM_MessageDeliveryFloor (benchmark::State& state)
    {
        // Called for its JUCE initialiser: callAsync needs a running message manager.
        riffWorld();
        for (auto _ : state)
        {
            bool delivered = false;
            const auto posted = Clock::now();
            // This only queues the lambda. It runs on this same thread once pumpUntil turns the
            // message loop, so a plain bool is enough.
            juce::MessageManager::callAsync ([&delivered] { delivered = true; });
            KSGuiHarness::pumpUntil ([&] { return delivered; }, 5000);
            state.SetIterationTime (std::chrono::duration<double> (Clock::now() - posted).count());
        }
    }

    // A page whose viewer has 5,000 notes and 500 strum blocks selected.
    struct SelectedPage
    {
        // Calling riffWorld() in here completes it before this object, so at exit, where statics
        // are destroyed in reverse, the page goes before the processor it points to.
        SelectedPage()
        {
            auto& p = *riffWorld().processor;
            auto& r = Zuno3ProcessorAccess::controlModule (p).riffer;
            // At 1920 ticks to a 4/4 bar, 256 bars give 491,520 ticks. The last note ends at 4999
            // * 90 + 60 = 449,970 and the last strum block at 449,700, so both fit.
            r.setMeasureCount (256);
            page = std::make_unique<KSRiffPanel> (&r, &p, &Zuno3ProcessorAccess::parameterList (p),
                                                  &Zuno3ProcessorAccess::controller (p), nullptr);
            page->setSize (1280, 748);
            auto& selection = page->getRiffViewer().getSelection();
            std::vector<RiffNotePtr> notes;
            for (int i = 0; i < 5000; ++i)
            {
                // The notes go into the selection only and are not added to the riff. They are 60
                // ticks long and start every 90, so they do not overlap.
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
        // Static because the benchmark library may call this function several times while it
        // settles the iteration count; the page and its selection are built once.
        static SelectedPage selected;
        for (auto _ : state)
            selected.page->updateSelectionToolbar (true, false);
    }

    // Floor: one walk over the selection's two lists.
    void BM_SelectionWalkFloor (benchmark::State& state)
    {
        // A separate page from the toolbar benchmark's, filled by the same constructor and so with
        // an equal selection.
        static SelectedPage selected;
        const auto& selection = selected.page->getRiffViewer().getSelection();
        for (auto _ : state)
        {
            // The begins add up to about 1.24 billion, which an int still holds; many more notes
            // or later ones would overflow it.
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
        // Starts from the steps already there, so a repeated call of this function tops the
        // history up to 10,000 instead of adding as many again.
        for (int i = edit->getNumTransactions(); i < 10000; ++i)
        {
            edit->beginTransaction ("Step " + juce::String (i), true);
            // The bar counts run from 2 to 201 and then start over, so each step asks for a
            // different count from the step before.
            edit->changeMeasures (2 + i % 200, [] (int) {});
        }
        HistoryPanel panel (edit, [] {});
        panel.setSize (160, 740);
        // Made outside the loop here and in the floor, so both time painting alone and paint over
        // the previous pass.
        juce::Image image (juce::Image::ARGB, 160, 740, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, true);
        }
        // Tells whether painting keeps to the rows in view or walks the whole history.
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
            // Thirty rows of 26 pixels make 780, a little more than the 740 pixel height: row 28
            // starts at 728 and is cut off, row 29 starts at 754, below the image.
            for (int r = 0; r < 30; ++r)
                g.drawText ("Step " + juce::String (r), 9, r * 26, 127, 26, juce::Justification::centredLeft, true);
        }
    }

    // A riff library of 2,000 riffs of eight notes, the page on the first.
    struct RiffLibrary
    {
        // Changes the shared processor's riff and writes its files once, for both benchmarks that
        // use the library.
        RiffLibrary()
        {
            auto& p = *riffWorld().processor;
            auto& r = Zuno3ProcessorAccess::controlModule (p).riffer;
            auto& riff = r.getRiff();
            const auto folder = LocalAppInfo::getInstance().getRiffFolder();
            // The folder has to exist before the first save below.
            folder.createDirectory();
            riff.folder = folder.getFullPathName();
            // The notes start every 240 ticks and last 200, so the eighth ends at 7 * 240 + 200 =
            // 1880, inside one 4/4 bar of 1920.
            for (int i = 0; i < 8; ++i)
            {
                auto n = r.makeToneNoteOnString (r, i * 240, 100, i % 6, 3);
                n->end = n->begin + 200;
                n->rebuildMidi();
                riff.addNote (n);
            }
            for (int i = 0; i < 2000; ++i)
            {
                // The same riff is saved under 2,000 names. Padding to four digits makes name
                // order equal number order: "Riff 0002" sorts before "Riff 0010", which it would
                // not do unpadded.
                riff.name = "Riff " + juce::String (i).paddedLeft ('0', 4);
                r.saveRiffFile (riff);
            }
            auto& presets = Zuno3ProcessorAccess::parameterList (p).getRiffPresets();
            // The files were written behind the list's back, so it is rescanned before its first
            // entry is read; front() needs a list that is not empty.
            presets.rescanAll();
            first = presets.getPresetList().front().path;
            presets.setCurrentPreset (first, false);
            // The page is made after the current riff is set, so it opens on the first one.
            page = std::make_unique<KSRiffPanel> (&r, &p, &Zuno3ProcessorAccess::parameterList (p),
                                                  &Zuno3ProcessorAccess::controller (p), nullptr);
        }
        juce::String first;
        std::unique_ptr<KSRiffPanel> page;
    };

    RiffLibrary& library()
    {
        static RiffLibrary l;
        return l;
    }

    void BM_NextRiff2000Files (benchmark::State& state)
    {
        auto& lib = library();
        auto& presets = Zuno3ProcessorAccess::parameterList (*riffWorld().processor).getRiffPresets();
        for (auto _ : state)
            lib.page->loadNextRiff();
        // The page moves on with each pass, so the loop reads different files. index shows where
        // it stopped, and files how long the list was.
        state.counters["files"] = (double) presets.getPresetList().size();
        state.counters["index"] = presets.getCurrentIndex();
    }

    // Floor: the same kind of file opened straight into the riffer.
    void BM_LoadRiffFileFloor (benchmark::State& state)
    {
        // Loads the library's first riff on every pass, with no page and no step through the list
        // involved.
        auto& lib = library();
        auto* list = &Zuno3ProcessorAccess::parameterList (*riffWorld().processor);
        for (auto _ : state)
            loadRiffFileIntoRiffer (list, lib.first, {});
    }

    // The MIDI tab on a riffer of its own in 8/4, with 5,000 notes selected.
    struct MidiTab
    {
        MidiTab()
        {
            // Completes the shared world before this object, so JUCE is shut down only after the
            // tab has been destroyed at exit.
            riffWorld();
            riffer.setTimeSignature (8, 4, true);
            riffer.setMeasureCount (256);
            // The panel keeps a pointer to cursor, so the value set further down reaches it
            // without another call.
            panel = std::make_unique<MidiPanel> (
                &riffer, &selection, [this] (int bars) { riffer.setMeasureCount (bars); }, [] {}, [] {},
                [] { return std::shared_ptr<ChordBlock>(); }, &cursor);
            // The synchronous notification runs the boxes' change handlers before each call
            // returns, so the choices are in effect when the constructor goes on.
            panel->getStyleBox().setSelectedItemIndex (0, juce::sendNotificationSync);
            panel->getNoteCountBox().setSelectedId (8, juce::sendNotificationSync);
            // The start of the fourth bar: 3 * 3840 = 11,520 ticks in 8/4.
            cursor = riffer.getTicksPerMeasure() * 3;
            std::vector<RiffNotePtr> notes;
            for (int i = 0; i < 5000; ++i)
            {
                // The notes begin at bar index 4, tick 15,360, just where the cursor's bar ends.
                // Clearing and refilling that bar therefore leaves the 5,000 selected notes alone.
                auto n = riffer.makeToneNoteOnString (riffer, 4 * 3840 + i * 90, 100, i % 6, i % 12);
                n->end = n->begin + 60;
                // Called after end is set, so that it works from the note's final length.
                n->rebuildMidi();
                riffer.getRiff().addNote (n);
                notes.push_back (n);
            }
            selection.addNotes (notes);
        }
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KEGRiffer riffer { engine };
        SortedSelectedElements selection;
        int cursor = 0;
        // Declared last, so the panel is destroyed before the riffer, selection and cursor it was
        // given pointers to.
        std::unique_ptr<MidiPanel> panel;
    };

    // Shared by the dice and humanize benchmarks and their floors. What one of them does to the
    // riffer and its history is still there for the next.
    MidiTab& midiTab()
    {
        static MidiTab t;
        return t;
    }

    // One click of the dice: 16 notes in a bar of 8/4.
    void BM_DiceClick8Over4 (benchmark::State& state)
    {
        auto& tab = midiTab();
        for (auto _ : state)
            tab.panel->diceGenerate();
    }

    // Floor: the same bar cleared and 16 notes added in one step, without the random walk.
    void BM_SixteenNotesFloor (benchmark::State& state)
    {
        auto& tab = midiTab();
        auto& r = tab.riffer;
        // The same bar the dice fill: 11,520 / 3840 = 3.
        const int bar = tab.cursor / r.getTicksPerMeasure();
        for (auto _ : state)
        {
            std::vector<RiffNotePtr> notes;
            for (int i = 0; i < 16; ++i)
            {
                // Sixteen notes of 240 ticks fill the 3840 ticks of the bar exactly, end to end.
                auto n = r.makeToneNoteOnString (r, bar * 3840 + i * 240, 100, i % 6, 2);
                n->end = n->begin + 240;
                n->rebuildMidi();
                notes.push_back (n);
            }
            r.getEditManager()->beginTransaction ("Dice Generation", true);
            // The bar is cleared before the notes are added; the other way round the new notes
            // would be cleared as well.
            r.clearMeasureInTransaction (bar);
            r.getEditManager()->addNotes (std::move (notes));
            r.requestGeneration (MidiGeneratorBase::fullRebuild);
        }
    }

    void BM_Humanize5000Notes (benchmark::State& state)
    {
        auto& tab = midiTab();
        for (auto _ : state)
        {
            // The values are set without telling the sliders' listeners, so the panel's work comes
            // from the humanize() call alone.
            tab.panel->getTimeSwingSlider().setValue (10, juce::dontSendNotification);
            tab.panel->getVelocitySwingSlider().setValue (20, juce::dontSendNotification);
            tab.panel->humanize();
        }
    }

    // Floor: one grouped action over the same notes (a move there and back).
    void BM_GroupedActionFloor (benchmark::State& state)
    {
        auto& tab = midiTab();
        auto* edit = tab.riffer.getEditManager();
        int delta = 1;
        for (auto _ : state)
        {
            edit->beginTransaction ("Move Notes", true);
            edit->moveNotesXGroup (tab.selection.getNotes(), delta);
            // Turning the sign round sends the notes back on the next pass, so they stay within
            // one tick of their place however many passes are run.
            delta = -delta;
        }
    }
}

// Benchmarks run in the order they are registered, so each floor up to the history's is printed
// just above the result it belongs to.
BENCHMARK (BM_MessageDeliveryFloor)->Unit (benchmark::kMillisecond)->UseManualTime();
// Manual time leaves the wait for the audition out of the result. The count is fixed at 30 because
// each pass must still sit through a whole audition, and the library would otherwise choose the
// count from the short times reported.
BENCHMARK (BM_PlayButtonStopAfterAuditionEnds)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (30);
BENCHMARK (BM_LoadRiffFileFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_NextRiff2000Files)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SixteenNotesFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DiceClick8Over4)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GroupedActionFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Humanize5000Notes)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SelectionWalkFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SelectionToolbar5000Notes)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ThirtyRowsFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HistoryPaint10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RiffPagePlainComponentsFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RiffPageComponentsAndPicturesFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RiffPageBuildWithoutPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RiffPageImageWithOneOpaqueFill)->Unit (benchmark::kMillisecond);
// Ten passes only, as each one builds, paints and destroys a complete page.
BENCHMARK (BM_RiffPageFirstShow)->Unit (benchmark::kMillisecond)->Iterations (10);

// Defines main(). A program can have only one, so a bench source linked with this one must not
// repeat it.
BENCHMARK_MAIN();
