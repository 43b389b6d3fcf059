// The string map of a full riff: 256 bars of 4/4 with 24,576 sixteenth notes
// on six strings (a third of them tied) and a strum block per bar, painted
// into an image of the map's visible size (1155 x 222) at zoom 1 mid-riff,
// at the smallest zoom and at 20, against the floor of the same paint of an
// empty riff; and hover tracking with 1,000 selected notes against the floor
// of one note lookup plus one walk of the selected list; a group-drag step of
// 1,000 notes against the move action alone, and selecting every note against
// sorting the list once. The viewer's commands on the whole riff against the
// edit manager doing the same alone: delete all, undo, redo; quantize begins
// and ends; a paste of 1,000 notes.
#include "bench/RiffViewRig.h"
#include "tests/support/GuiHarness.h"

#include <benchmark/benchmark.h>

#include <functional>

#include <pthread.h>
#include <time.h>

namespace
{
    using RiffViewBench::Rig;

    void paintAt (benchmark::State& state, bool filled, float zoom, const char* name)
    {
        Rig rig (filled);
        rig.scrollTo (zoom, 128 * 1920);
        juce::Image image (juce::Image::ARGB, 1155, 222, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            rig.paint (image);
            benchmark::DoNotOptimize (image.getPixelData());
        }
        RiffViewBench::keepPicture (image, name);
    }

    void BM_StringMapPaint_Zoom1 (benchmark::State& s) { paintAt (s, true, 1.0f, "bench-stringMap-zoom1"); }
    void BM_StringMapPaint_MinZoom (benchmark::State& s) { paintAt (s, true, 0.0f, "bench-stringMap-minZoom"); }
    void BM_StringMapPaint_Zoom20 (benchmark::State& s) { paintAt (s, true, 20.0f, "bench-stringMap-zoom20"); }
    void BM_Floor_EmptyRiffPaint (benchmark::State& s) { paintAt (s, false, 1.0f, "bench-stringMap-empty"); }

    // Hover tracking over the middle of the riff with 1,000 notes selected.
    void BM_MouseMoveWith1000Selected (benchmark::State& state)
    {
        Rig rig (true);
        rig.scrollTo (1.0f, 128 * 1920);
        auto& map = rig.viewer->getStringMap();
        auto& selection = rig.viewer->getSelection();
        const auto& track = rig.riffer->getRiff().getTrack (55);
        for (size_t i = 0; i < 1000; ++i)
            selection.addNote (track.notes[i]);
        const auto row = map.getRowBounds (55);
        const juce::Point<float> p ((float) (128 * 1920 + 30) * rig.viewer->pxPerTick + 10.0f, (float) row.getStart() + 6.0f);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent e (source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &map, &map, juce::Time(), p, juce::Time(), 0, false);
        for (auto _ : state)
            map.mouseMove (e);
    }

    void BM_Floor_FindNoteAndWalkSelection (benchmark::State& state)
    {
        Rig rig (true);
        auto& selection = rig.viewer->getSelection();
        const auto& track = rig.riffer->getRiff().getTrack (55);
        for (size_t i = 0; i < 1000; ++i)
            selection.addNote (track.notes[i]);
        const int tick = 128 * 1920 + 30;
        for (auto _ : state)
        {
            auto n = rig.riffer->getRiff().findNoteInTrack (55, tick);
            int hits = 0;
            for (const auto& s : selection.getNotes())
                hits += s->begin <= tick && tick <= s->end;
            benchmark::DoNotOptimize (n);
            benchmark::DoNotOptimize (hits);
        }
    }
}

namespace
{
    // One group-drag step (a time move) of 1,000 selected notes, alternating
    // between two positions so that every step moves them.
    void BM_GroupDragStep1000Notes (benchmark::State& state)
    {
        Rig rig (true);
        auto& map = rig.viewer->getStringMap();
        auto& selection = rig.viewer->getSelection();
        const auto& track = rig.riffer->getRiff().getTrack (55);
        std::vector<RiffNotePtr> notes (track.notes.begin() + 1000, track.notes.begin() + 2000);
        selection.addNotes (notes);
        map.dragNote = selection.getNotes().front();
        map.dragNoteIndex = 0;
        const auto span = selection.getSpan();
        map.copyMoveAnchor = { span.begin, span.end };
        int step = 0;
        for (auto _ : state)
        {
            map.dragSelectionBy (0, (++step % 2) * 240);
            benchmark::DoNotOptimize (selection.getNotes().front()->begin);
        }
        map.finishGroupDrag();
    }

    void BM_Floor_MoveAction1000Notes (benchmark::State& state)
    {
        Rig rig (true);
        const auto& track = rig.riffer->getRiff().getTrack (55);
        std::vector<RiffNotePtr> notes (track.notes.begin() + 1000, track.notes.begin() + 2000);
        auto* edit = rig.riffer->getEditManager();
        edit->beginTransaction ("Move Notes", true);
        int step = 0;
        for (auto _ : state)
        {
            edit->moveNotesX (notes, 0, (++step % 2) ? 240 : -240);
            benchmark::DoNotOptimize (notes.front()->begin);
        }
    }

    // Selecting every note of the riff (Ctrl+A) against building and sorting the list once.
    void BM_SelectAllNotes (benchmark::State& state)
    {
        Rig rig (true);
        const auto all = rig.riffer->getRiff().collectAllNotes();
        SortedSelectedElements selection;
        for (auto _ : state)
        {
            selection.addNotes (all);
            benchmark::DoNotOptimize (selection.getNotes().size());
            state.PauseTiming();
            selection.clearNotes();
            state.ResumeTiming();
        }
    }

    void BM_Floor_SortAllNotes (benchmark::State& state)
    {
        Rig rig (true);
        const auto all = rig.riffer->getRiff().collectAllNotes();
        for (auto _ : state)
        {
            std::vector<RiffNotePtr> list (all.begin(), all.end());
            std::stable_sort (list.begin(), list.end(),
                              [] (const RiffNotePtr& a, const RiffNotePtr& b) { return RiffElementList::noteBefore (*a, *b); });
            benchmark::DoNotOptimize (list.data());
        }
    }
}

BENCHMARK (BM_Floor_MoveAction1000Notes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GroupDragStep1000Notes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_SortAllNotes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SelectAllNotes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_EmptyRiffPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StringMapPaint_Zoom1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StringMapPaint_MinZoom)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StringMapPaint_Zoom20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_FindNoteAndWalkSelection)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MouseMoveWith1000Selected)->Unit (benchmark::kMicrosecond);

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // Times the three steps of each iteration apart; `restore` brings the notes back untimed.
    void deleteUndoRedo (benchmark::State& state, const std::function<void()>& select, const std::function<void()>& del,
                         const std::function<void()>& undo, const std::function<void()>& redo, const std::function<void()>& restore)
    {
        double times[3] {};
        for (auto _ : state)
        {
            state.PauseTiming();
            select();
            state.ResumeTiming();
            const double t0 = nowMs();
            del();
            const double t1 = nowMs();
            undo();
            const double t2 = nowMs();
            redo();
            const double t3 = nowMs();
            times[0] += t1 - t0;
            times[1] += t2 - t1;
            times[2] += t3 - t2;
            state.PauseTiming();
            restore();
            state.ResumeTiming();
        }
        state.counters["delete_ms"] = benchmark::Counter (times[0], benchmark::Counter::kAvgIterations);
        state.counters["undo_ms"] = benchmark::Counter (times[1], benchmark::Counter::kAvgIterations);
        state.counters["redo_ms"] = benchmark::Counter (times[2], benchmark::Counter::kAvgIterations);
    }

    // Deleting every note through the viewer (Delete with all selected), then undo and redo.
    void BM_ViewerDeleteAllUndoRedo (benchmark::State& state)
    {
        Rig rig (true);
        auto& viewer = *rig.viewer;
        auto* edit = rig.riffer->getEditManager();
        const auto all = rig.riffer->getRiff().collectAllNotes();
        deleteUndoRedo (
            state, [&] { viewer.getSelection().addNotes (all); }, [&] { viewer.deleteSelected(); }, [&] { viewer.undoOrRedo (false); },
            [&] { viewer.undoOrRedo (true); }, [&] { edit->undo(); });
    }

    void BM_Floor_EditManagerDeleteAllUndoRedo (benchmark::State& state)
    {
        Rig rig (true);
        auto* edit = rig.riffer->getEditManager();
        const auto all = rig.riffer->getRiff().collectAllNotes();
        deleteUndoRedo (
            state, [] {},
            [&] {
                edit->beginTransaction ("Delete Notes", true);
                edit->deleteNotes (all);
            },
            [&] { edit->undo(); }, [&] { edit->redo(); }, [&] { edit->undo(); });
    }

    // Q (begins) and Alt+Q (ends) on every note, on a quarter-note grid so that most notes move.
    void quantizeAll (benchmark::State& state, bool viaViewer, bool begins)
    {
        Rig rig (true);
        rig.riffer->setQuantize (2);
        auto& viewer = *rig.viewer;
        auto* edit = rig.riffer->getEditManager();
        const auto all = rig.riffer->getRiff().collectAllNotes();
        viewer.getSelection().addNotes (all);
        const auto& sorted = viewer.getSelection().getNotes();
        for (auto _ : state)
        {
            if (viaViewer)
            {
                if (begins)
                    viewer.quantizeSelection();
                else
                    viewer.quantizeNoteOffs();
            }
            else
            {
                edit->beginTransaction ("Quantize", true);
                edit->quantizeNotes (sorted, rig.riffer->getGridTicks(), begins);
            }
            state.PauseTiming();
            edit->undo();
            state.ResumeTiming();
        }
    }

    void BM_ViewerQuantizeBegins (benchmark::State& s) { quantizeAll (s, true, true); }
    void BM_ViewerQuantizeEnds (benchmark::State& s) { quantizeAll (s, true, false); }
    void BM_Floor_QuantizeNotesBegins (benchmark::State& s) { quantizeAll (s, false, true); }
    void BM_Floor_QuantizeNotesEnds (benchmark::State& s) { quantizeAll (s, false, false); }

    // Pasting 1,000 copied notes at the middle of the riff.
    void BM_ViewerPaste1000Notes (benchmark::State& state)
    {
        Rig rig (true);
        auto& viewer = *rig.viewer;
        auto& selection = viewer.getSelection();
        const auto& track = rig.riffer->getRiff().getTrack (55);
        selection.addNotes ({ track.notes.begin(), track.notes.begin() + 1000 });
        viewer.copySelection();
        viewer.cursorTick = 128 * 1920;
        for (auto _ : state)
        {
            viewer.paste();
            state.PauseTiming();
            rig.riffer->getEditManager()->undo();
            state.ResumeTiming();
        }
    }

    void BM_Floor_PasteNotes1000 (benchmark::State& state)
    {
        Rig rig (true);
        auto& selection = rig.viewer->getSelection();
        const auto& track = rig.riffer->getRiff().getTrack (55);
        selection.addNotes ({ track.notes.begin(), track.notes.begin() + 1000 });
        auto* edit = rig.riffer->getEditManager();
        std::vector<RiffNotePtr> copies;
        for (auto _ : state)
        {
            state.PauseTiming();
            selection.cloneNotes (*rig.riffer, copies);
            state.ResumeTiming();
            edit->beginTransaction ("Paste", true);
            edit->pasteNotes (copies, 128 * 1920);
            state.PauseTiming();
            edit->undo();
            state.ResumeTiming();
        }
    }
}

BENCHMARK (BM_Floor_EditManagerDeleteAllUndoRedo)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ViewerDeleteAllUndoRedo)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_Floor_QuantizeNotesBegins)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ViewerQuantizeBegins)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_QuantizeNotesEnds)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ViewerQuantizeEnds)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_PasteNotes1000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ViewerPaste1000Notes)->Unit (benchmark::kMillisecond);

namespace
{
    // The piano roll at zoom 1, mid-riff, painted into 1155 x 436; with the string paths, or of an empty riff.
    void pianoRollPaint (benchmark::State& state, bool filled, bool paths)
    {
        Rig rig (filled);
        // The viewer at 1280 x 720 with the controller lane and without the top pane: a 436 px map.
        rig.showTop = false;
        rig.flags[1] = true;
        rig.viewer->setSize (1280, 720);
        rig.viewer->resized();
        rig.stringView = false;
        rig.viewer->setViewMode (1);
        auto& roll = rig.viewer->getPianoRollMap();
        roll.pianoRollOption = paths;
        rig.viewer->zoom = 1.0f;
        roll.refresh();
        roll.scrollToTick (128 * 1920);
        juce::Image image (juce::Image::ARGB, 1155, 436, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.setOrigin (roll.getX(), roll.getY());
            roll.paint (g);
            benchmark::DoNotOptimize (image.getPixelData());
        }
        RiffViewBench::keepPicture (image, filled ? "bench-pianoRoll-paths" : "bench-pianoRoll-empty");
        state.counters["view_height"] = rig.viewer->getViewport (RiffViewer::mapViewportIndex).getHeight();
    }

    void BM_PianoRollPaint_StringPaths (benchmark::State& s) { pianoRollPaint (s, true, true); }
    void BM_Floor_PianoRollPaintEmpty (benchmark::State& s) { pianoRollPaint (s, false, true); }

    // The ruler mid-riff at zoom 1 with its icons, and without them.
    void rulerPaint (benchmark::State& state, bool icons)
    {
        Rig rig (true);
        rig.scrollTo (1.0f, 128 * 1920);
        auto& ruler = rig.viewer->getRuler();
        ruler.iconZoomThreshold = icons ? 0.08f : 1.0e9f;
        ruler.updateGrid();
        juce::Image image (juce::Image::ARGB, 1155, ScoreHeadComponent::height, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.setOrigin (ruler.getX(), 0);
            ruler.paint (g);
            benchmark::DoNotOptimize (image.getPixelData());
        }
    }

    void BM_RulerPaint_Icons (benchmark::State& s) { rulerPaint (s, true); }
    void BM_Floor_RulerPaintNoIcons (benchmark::State& s) { rulerPaint (s, false); }

    // The thumbnail bar (256 blocks) painted whole, against filling one rectangle per note at the bar's scale.
    void BM_ThumbnailBarRepaint (benchmark::State& state)
    {
        Rig rig (true);
        auto& bar = rig.viewer->getThumbnailScrollBar();
        bar.rebuildThumbnails();
        juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            bar.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelData());
        }
        state.counters["blocks"] = bar.getNumBlocks();
    }

    void BM_Floor_ThumbnailRects (benchmark::State& state)
    {
        Rig rig (true);
        auto& bar = rig.viewer->getThumbnailScrollBar();
        std::vector<juce::Rectangle<int>> rects;
        const float scale = (float) bar.getWidth() / (float) rig.riffer->getLengthInTicks();
        for (int k = 0; k < RiffLimits::numPitchRows; ++k)
            for (const auto& n : rig.riffer->getRiff().getTrack (k).notes)
                rects.push_back ({ (int) ((float) n->begin * scale), 24 - k / 2, std::max (1, (int) ((float) (n->end - n->begin) * scale)), 2 });
        juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff1e1e1e));
            g.setColour (juce::Colour (0xff00b0ec));
            for (const auto& r : rects)
                g.fillRect (r);
            benchmark::DoNotOptimize (image.getPixelData());
        }
    }

    // Rebuilding the 256 blocks (on the message thread, the lock is its own), against making 256 empty components.
    void BM_RebuildThumbnails256 (benchmark::State& state)
    {
        Rig rig (true);
        auto& bar = rig.viewer->getThumbnailScrollBar();
        for (auto _ : state)
            bar.rebuildThumbnails();
        state.counters["blocks"] = bar.getNumBlocks();
    }

    void BM_Floor_Create256Components (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::Component parent;
        juce::OwnedArray<juce::Component> children;
        for (auto _ : state)
        {
            children.clear();
            for (int i = 0; i < 256; ++i)
                parent.addAndMakeVisible (children.add (new juce::Component()));
        }
    }
}

BENCHMARK (BM_Floor_PianoRollPaintEmpty)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PianoRollPaint_StringPaths)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_RulerPaintNoIcons)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RulerPaint_Icons)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_ThumbnailRects)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ThumbnailBarRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_Create256Components)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RebuildThumbnails256)->Unit (benchmark::kMillisecond);

namespace
{
    // Runs the message loop until the thumbnail thread has nothing left to do.
    void drainThumbnails (RiffThumbnailScrollBar& bar)
    {
        for (int i = 0; i < 10000 && ! bar.isRenderIdle(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // The job a block request runs on the message thread: one block's refresh
    // mid-riff, against one pass over the 51 pitch lists' heads and the strum
    // blocks, which the refresh reads.
    void BM_RefreshOneBlockOnTheMessageThread (benchmark::State& state)
    {
        Rig rig (true);
        auto& bar = rig.viewer->getThumbnailScrollBar();
        drainThumbnails (bar);
        for (auto _ : state)
            bar.refreshThumbnail (128);
        state.counters["lowest_row"] = bar.getLowestRow();
    }

    void BM_Floor_PitchListHeadsAndStrumBlocks (benchmark::State& state)
    {
        Rig rig (true);
        auto& riff = rig.riffer->getRiff();
        for (auto _ : state)
        {
            int low = -1, high = -1;
            for (int k = 0; k < RiffLimits::numPitchRows; ++k)
                if (! riff.getTrack (k).notes.empty())
                {
                    high = riff.getTrack (k).notes.front()->pitchRow;
                    low = low < 0 ? high : low;
                }
            for (const auto& b : riff.getStrumBlocks())
                if (b->strumType == 0 || b->strumType == 1)
                {
                    low = std::min (low, (int) b->lowestPitchRow);
                    high = std::max (high, (int) b->highestPitchRow);
                }
            benchmark::DoNotOptimize (low);
            benchmark::DoNotOptimize (high);
        }
    }

    // Milliseconds of CPU time a running thread has used.
    double cpuMilliseconds (juce::Thread& thread)
    {
        clockid_t clock;
        timespec t {};
        if (pthread_getcpuclockid ((pthread_t) thread.getThreadId(), &clock) != 0 || clock_gettime (clock, &t) != 0)
            return -1.0;
        return (double) t.tv_sec * 1.0e3 + (double) t.tv_nsec * 1.0e-6;
    }

    // CPU time of the idle thumbnail thread over one second, against a thread
    // asleep on its event for the same second (counter cpu_ms).
    void BM_ThumbnailThreadIdleOneSecond (benchmark::State& state)
    {
        Rig rig (true);
        auto& bar = rig.viewer->getThumbnailScrollBar();
        drainThumbnails (bar);
        double used = 0.0;
        for (auto _ : state)
        {
            const double before = cpuMilliseconds (bar.getRenderThread());
            juce::Thread::sleep (1000);
            used += cpuMilliseconds (bar.getRenderThread()) - before;
        }
        state.counters["cpu_ms"] = used / (double) state.iterations();
    }

    // A thread asleep on its event (timeout -1) or waking every 10 ms to look
    // again, as the idle render thread does, for the same second.
    void threadWaitingOneSecond (benchmark::State& state, int timeout)
    {
        struct Sleeper : juce::Thread
        {
            explicit Sleeper (int t) : juce::Thread ("sleeper"), timeout (t) {}
            void run() override
            {
                while (! threadShouldExit())
                    wait (timeout);
            }
            const int timeout;
        } sleeper (timeout);
        sleeper.startThread (juce::Thread::Priority::low);
        juce::Thread::sleep (50);
        double used = 0.0;
        for (auto _ : state)
        {
            const double before = cpuMilliseconds (sleeper);
            juce::Thread::sleep (1000);
            used += cpuMilliseconds (sleeper) - before;
        }
        sleeper.signalThreadShouldExit();
        sleeper.notify();
        sleeper.stopThread (1000);
        state.counters["cpu_ms"] = used / (double) state.iterations();
    }

    void BM_Floor_ThreadAsleepOnItsEventOneSecond (benchmark::State& s) { threadWaitingOneSecond (s, -1); }
    void BM_ThreadWaking100TimesASecondOneSecond (benchmark::State& s) { threadWaitingOneSecond (s, 10); }

    // A move of the real thumbnail bar mid-riff repositions the views and
    // nothing more: counters of ruler refreshes and viewer layouts per move
    // (both 0), against moving the map alone.
    void BM_ThumbnailBarMove (benchmark::State& state)
    {
        Rig rig (true);
        auto& bar = rig.viewer->getThumbnailScrollBar();
        drainThumbnails (bar);
        rig.scrollTo (1.0f, 128 * 1920);
        const int refreshes = rig.viewer->getRuler().refreshCount, layouts = rig.viewer->resizedCount;
        const double start = bar.getCurrentRangeStart();
        int step = 0;
        for (auto _ : state)
            bar.setCurrentRange (start + (double) (++step % 2) * 50.0, bar.getCurrentRangeSize(), juce::sendNotificationSync);
        const auto moves = (double) state.iterations();
        state.counters["refreshes_per_move"] = (double) (rig.viewer->getRuler().refreshCount - refreshes) / moves;
        state.counters["layouts_per_move"] = (double) (rig.viewer->resizedCount - layouts) / moves;
    }

    void BM_Floor_MoveTheMapAlone (benchmark::State& state)
    {
        Rig rig (true);
        rig.scrollTo (1.0f, 128 * 1920);
        auto& map = rig.viewer->getStringMap();
        const int x = map.getX();
        int step = 0;
        for (auto _ : state)
            map.setTopLeftPosition (x - (++step % 2) * 50, 0);
    }
}

namespace
{
    using KSGuiHarness::PaintCounter;

    // Thumbnail-bar moves mid-riff in a shown window, each until the views
    // it scrolls have painted again: counters of paints per move for each
    // view (1 is one paint per view; paints the window system adds count
    // too), and of ruler refreshes and viewer layouts (0). Its time is the
    // counting's: a counted view is painted whole into an image each time.
    void BM_ThumbnailBarMoveInAWindow (benchmark::State& state)
    {
        Rig rig (true);
        auto& bar = rig.viewer->getThumbnailScrollBar();
        drainThumbnails (bar);
        rig.scrollTo (1.0f, 128 * 1920);
        KSGuiHarness::useUnitScale();
        KSGuiHarness::DesktopHost window (*rig.viewer);
        struct View
        {
            const char* name;
            juce::Component* component;
            PaintCounter counter;
        };
        View all[] = { { "map", &rig.viewer->getStringMap(), {} },
                       { "ruler", &rig.viewer->getRuler(), {} },
                       { "chord_lane", &rig.viewer->getChordLane(), {} },
                       { "thumbnail_bar", &bar, {} },
                       { "frame", &rig.viewer->getFrame(), {} } };
        std::vector<View*> views;
        for (auto& v : all)
            if (v.component->isShowing())
            {
                views.push_back (&v);
                v.component->setComponentEffect (&v.counter);
            }
        const auto pumpUntil = [] (const std::function<bool()>& done, int ms) { return KSGuiHarness::pumpUntil (done, ms); };
        std::vector<int> before (views.size(), 0);
        const auto allPaintedSince = [&] {
            for (size_t i = 0; i < views.size(); ++i)
                if (views[i]->counter.paints <= before[i])
                    return false;
            return true;
        };
        const auto takeCounts = [&] {
            for (size_t i = 0; i < views.size(); ++i)
                before[i] = views[i]->counter.paints;
        };
        if (! pumpUntil (allPaintedSince, 10000))
        {
            state.SkipWithError ("the window never painted");
            return;
        }
        pumpUntil ([] { return false; }, 300);
        takeCounts();
        const auto start0 = before;
        const int refreshes = rig.viewer->getRuler().refreshCount, layouts = rig.viewer->resizedCount;
        const double start = bar.getCurrentRangeStart();
        int step = 0;
        for (auto _ : state)
        {
            bar.setCurrentRange (start + (double) (++step % 2) * 50.0, bar.getCurrentRangeSize(), juce::sendNotificationSync);
            pumpUntil (allPaintedSince, 10000);
            takeCounts();
        }
        pumpUntil ([] { return false; }, 100); // what a last move brings later counts too
        const auto moves = (double) state.iterations();
        for (size_t i = 0; i < views.size(); ++i)
        {
            state.counters[std::string ("paints_per_move_") + views[i]->name] = (double) (views[i]->counter.paints - start0[i]) / moves;
            views[i]->component->setComponentEffect (nullptr);
        }
        state.counters["refreshes_per_move"] = (double) (rig.viewer->getRuler().refreshCount - refreshes) / moves;
        state.counters["layouts_per_move"] = (double) (rig.viewer->resizedCount - layouts) / moves;
    }
}

BENCHMARK (BM_Floor_PitchListHeadsAndStrumBlocks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RefreshOneBlockOnTheMessageThread)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Floor_ThreadAsleepOnItsEventOneSecond)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ThreadWaking100TimesASecondOneSecond)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ThumbnailThreadIdleOneSecond)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_Floor_MoveTheMapAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ThumbnailBarMove)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ThumbnailBarMoveInAWindow)->Unit (benchmark::kMicrosecond)->Iterations (200);
