#pragma once

#include "riffer/KEGRiffer.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/riff/views/RiffViewer.h"

#include <atomic>
#include <functional>
#include <thread>

// Renders the processor in 512-sample blocks on the calling thread, made the
// stand-in for the host's audio thread, until `running` turns false; after
// each block `afterBlock` (buffer) runs, its heap calls counted with the
// block's. Returns the heap calls made.
template <typename AfterBlock>
size_t renderAsTheHostsAudioThread (Zuno3AudioProcessor& processor, const std::atomic<bool>& running, AfterBlock&& afterBlock)
{
    size_t heapCalls = 0;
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
            afterBlock (buffer);
            heapCalls += counter.heapCalls();
        }
    });
    return heapCalls;
}

// The real processor with the generated instrument, rendered by a thread
// standing in for the host's audio thread (counting its heap calls), and a
// riff viewer on its riffer in a real window. After each block the audio
// thread runs `afterBlock`, which reads what the engine holds into atomics.
struct RiffAudioRig
{
    explicit RiffAudioRig (std::function<void (Zuno3AudioProcessor&)> afterBlockOnAudioThread)
        : afterBlock (std::move (afterBlockOnAudioThread))
    {
        KSGuiHarness::useUnitScale();
        processor.waitForLoadToFinish();
        processor.prepareToPlay (44100.0, 512);
        audio = std::thread ([this] {
            heapCalls = renderAsTheHostsAudioThread (processor, running, [this] (const juce::AudioBuffer<float>& buffer) {
                if (afterBlock)
                    afterBlock (processor);
                peak = std::max (peak.load(), buffer.getMagnitude (0, 512));
                ++blocks;
            });
        });
    }

    ~RiffAudioRig() { stop(); }

    void stop()
    {
        if (! audio.joinable())
            return;
        running = false;
        audio.join();
    }

    bool waitBlocks (int n)
    {
        const auto target = blocks.load() + n;
        return KSGuiHarness::pumpUntil ([&] { return blocks.load() >= target; }, 60000);
    }

    KSRiffer& riffer() { return *Zuno3ProcessorAccess::parameterList (processor).riffer; }

    // The viewer as the riff page builds it on a processor's riffer and
    // controller, with the controller lane shown when asked.
    struct View
    {
        View (RiffAudioRig& rig, bool showLanes) : View (rig.processor, showLanes) {}

        View (Zuno3AudioProcessor& processor, bool showLanes, bool stringViewMode = true)
            : stringView (stringViewMode),
              cc (showLanes),
              top (! showLanes)
        {
            followSwitch.value = &follow;
            RiffViewer::PageState s;
            s.riffer = Zuno3ProcessorAccess::parameterList (processor).riffer;
            s.pluginController = &Zuno3ProcessorAccess::controller (processor);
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
            viewer = std::make_unique<RiffViewer> (s);
            viewer->setSize (1280, 608);
            host = std::make_unique<KSGuiHarness::DesktopHost> (*viewer);
            viewer->layoutReady = true;
            viewer->resized();
        }

        ~View()
        {
            host.reset();
            viewer.reset();
        }

        juce::ScopedJuceInitialiser_GUI gui;
        int exportMode = 1, display = 0, sound = 0, velocity = 100, rts = 0, lane = 160, laneIndex = 2, tab = 1, prH = 222, sH = 222;
        bool stringView = true, feedback = false, playing = false, follow = false, cc = false, top = true, connect = false,
             colour = false, right = false;
        AutoFollowSwitch followSwitch;
        RiffPageOptions options;
        std::unique_ptr<RiffViewer> viewer;
        std::unique_ptr<KSGuiHarness::DesktopHost> host;
    };

    Zuno3AudioProcessor processor;
    std::function<void (Zuno3AudioProcessor&)> afterBlock;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<float> peak { 0.0f };
    size_t heapCalls = 0;
    std::thread audio;
};
