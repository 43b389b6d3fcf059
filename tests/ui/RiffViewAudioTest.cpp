#include "riffer/KEGRiffer.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "ui/riff/views/RiffViewer.h"

#include <atomic>
#include <thread>

// Edits made in the string map of a viewer on the real processor reach the
// engine: the audition sounds, and after regeneration the player's list
// holds the edited note at its pitch (added, moved across strings, dragged a
// fret up) or drops it once muted. A thread
// standing in for the host renders throughout and never touches the heap.
TEST_F (InstrumentProcessorTest, StringMapEditsReachTheEngineWithoutAudioThreadAllocations)
{
    ASSERT_EQ (generatorError, "");
    KSGuiHarness::useUnitScale();
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    processor.prepareToPlay (44100.0, 512);
    auto& riffer = *processor.parameterList.riffer;

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<uint64_t> pitchesInList { 0 }; // bit p - 38 for each note-on in the tone list
    std::atomic<float> peak { 0.0f };
    size_t heapCalls = 0;
    std::thread audio ([&] {
        runOnAudioThread ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer none;
            none.ensureSize (4096);
            processor.processBlock (buffer, none); // this thread renders from now on
            while (running.load())
            {
                buffer.clear();
                AllocationCounter counter;
                processor.processBlock (buffer, none);
                uint64_t bits = 0;
                for (const auto& e : riffer.getToneNotes().events)
                    if (e->message.isNoteOn() && e->message.getNoteNumber() >= 38)
                        bits |= uint64_t (1) << (e->message.getNoteNumber() - 38);
                heapCalls += counter.heapCalls();
                pitchesInList = bits;
                peak = std::max (peak.load(), buffer.getMagnitude (0, 512));
                ++blocks;
            }
        });
    });
    const auto waitBlocks = [&] (int n) {
        const auto target = blocks.load() + n;
        return KSGuiHarness::pumpUntil ([&] { return blocks.load() >= target; }, 60000);
    };
    const auto listHolds = [&] (int pitch) { return (pitchesInList.load() >> (pitch - 38)) & 1; };

    {
        juce::ScopedJuceInitialiser_GUI gui;
        int exportMode = 1, display = 0, sound = 0, velocity = 100, rts = 0, lane = 160, laneIndex = 2, tab = 1, prH = 222, sH = 222;
        bool feedback = false, playing = false, follow = false, stringView = true, cc = false, top = true, connect = false,
             colour = false, right = false;
        AutoFollowSwitch followSwitch;
        followSwitch.value = &follow;
        RiffPageOptions options;
        RiffViewer::PageState s;
        s.riffer = &riffer;
        s.pluginController = &processor.controller;
        s.options = &options;
        s.exportMode = &exportMode;
        s.infoBarFeedback = &feedback;
        s.noteDisplayMode = &display;
        s.metronomeSound = &sound;
        s.metronomeVelocity = &velocity;
        s.returnToStartMode = &rts;
        s.isPlaying = &playing;
        s.autoFollowSwitch = &followSwitch;
        s.stringView = &stringView;
        s.ccLaneHeight = &lane;
        s.currentLaneIndex = &laneIndex;
        s.showCC = &cc;
        s.showTopPane = &top;
        s.connectNotes = &connect;
        s.noteColour = &colour;
        s.showRightPane = &right;
        s.rightPaneTab = &tab;
        s.pianoRollAreaHeight = &prH;
        s.stringAreaHeight = &sH;
        RiffViewer viewer (s);
        viewer.setSize (1280, 608);
        KSGuiHarness::DesktopHost host (viewer);
        viewer.layoutReady = true;
        viewer.resized();
        auto& map = viewer.getStringMap();
        const auto at = [&map, &viewer] (int tick, int string) {
            const auto row = map.getRowBounds (53 + string);
            return juce::Point<float> ((float) tick * viewer.pxPerTick + 10.0f, (float) (row.getStart() + 6));
        };

        ASSERT_TRUE (waitBlocks (5));
        const float quiet = peak.load();
        KSGuiHarness::doubleClick (map, at (960, 2));
        ASSERT_EQ (riffer.getRiff().getTrack (55).notes.size(), 1u);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listHolds (50); }, 60000)) << "the open D string's note is generated";
        EXPECT_TRUE (waitBlocks (20));
        EXPECT_GT (peak.load(), std::max (0.001f, quiet)) << "the audition sounds";

        // To the G string: the same pitch class there, fret 7 (MIDI 62).
        map.moveSelectedNotesToString (1);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listHolds (62) && ! listHolds (50); }, 60000));

        // Dragged 20 px up from its middle (zoomed in, clear of its edges): a fret higher (MIDI 63).
        viewer.zoom = 4.0f;
        map.refresh();
        const auto grab = at (1020, 3);
        KSGuiHarness::mouseMove (map, grab);
        KSGuiHarness::mouseDown (map, grab);
        KSGuiHarness::mouseDrag (map, grab.translated (0.0f, -10.0f));
        KSGuiHarness::mouseDrag (map, grab.translated (0.0f, -20.0f));
        KSGuiHarness::mouseUp (map, grab.translated (0.0f, -20.0f));
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listHolds (63) && ! listHolds (62); }, 60000));

        // A lasso over it in the mute tool: the muted note leaves the list.
        viewer.setEditTool (NoteEditToolManager::mute);
        const auto from = at (600, 3).translated (0.0f, -8.0f), to = at (1400, 3).translated (0.0f, 8.0f);
        KSGuiHarness::mouseMove (map, from);
        KSGuiHarness::mouseDown (map, from);
        KSGuiHarness::mouseDrag (map, to);
        KSGuiHarness::mouseUp (map, to);
        EXPECT_TRUE (riffer.getRiff().getTrack (56).notes.front()->muted);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! listHolds (63); }, 60000));
        EXPECT_TRUE (waitBlocks (3));
    }

    running = false;
    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    riffer.getRiff().clear();
}
