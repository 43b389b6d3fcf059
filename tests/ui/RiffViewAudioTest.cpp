#include "riffer/KEGRiffer.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/MeasurePitch.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/RiffAudioRig.h"
#include "tests/ui/RiffViewHarness.h"
#include "ui/riff/views/RiffViewer.h"

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace
{
    // A thread standing in for the host renders the processor throughout:
    // it counts heap calls, notes what the player's tone list holds, and on
    // request copies a stretch of what it rendered for the test to read.
    struct AudioStandIn
    {
        static constexpr int blockSize = 512, captureLength = 16384;

        AudioStandIn (Zuno3AudioProcessor& p, KSRiffer& r) : processor (p), riffer (r)
        {
            thread = std::thread ([this] {
                heapCalls = renderAsTheHostsAudioThread (processor, running, [this] (const juce::AudioBuffer<float>& buffer) {
                    afterBlock (buffer);
                });
            });
        }

        ~AudioStandIn() { stop(); }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        void afterBlock (const juce::AudioBuffer<float>& buffer)
        {
            uint64_t bits = 0;
            for (const auto& e : riffer.getToneNotes().events)
                if (e->message.isNoteOn() && e->message.getNoteNumber() >= 38)
                    bits |= uint64_t (1) << (e->message.getNoteNumber() - 38);
            pitchesInList = bits;
            const float level = buffer.getMagnitude (0, blockSize);
            peak = std::max (peak.load(), level);
            if (captureRequested.load() && captured.load() < captureLength)
            {
                const int at = captured.load(), n = std::min (blockSize, captureLength - at);
                std::copy_n (buffer.getReadPointer (0), n, capture.begin() + at);
                captured.store (at + n, std::memory_order_release);
            }
            ++blocks;
        }

        bool waitBlocks (int n)
        {
            const auto target = blocks.load() + n;
            return KSGuiHarness::pumpUntil ([&] { return blocks.load() >= target; }, 60000);
        }

        // The next captureLength samples, once rendered.
        const std::vector<float>& captureNext()
        {
            startCapture();
            return finishCapture();
        }

        // This thread renders far faster than real time: a short note is over
        // a few milliseconds after it started. What must be heard is captured
        // from the block it starts in: the capture starts before it is sent.
        void startCapture()
        {
            captured = 0;
            captureRequested = true;
        }

        // Without dispatching messages no timer (a preview's scheduled
        // note-off) can end what is being captured.
        const std::vector<float>& finishCapture (bool dispatchMessages = true)
        {
            const auto full = [&] { return captured.load (std::memory_order_acquire) >= captureLength; };
            if (dispatchMessages)
                KSGuiHarness::pumpUntil (full, 60000);
            for (const auto end = juce::Time::getMillisecondCounter() + 60000u; ! full() && juce::Time::getMillisecondCounter() < end;)
                juce::Thread::sleep (1);
            captureRequested = false;
            return capture;
        }

        static float peakOf (const std::vector<float>& x)
        {
            float m = 0.0f;
            for (const float v : x)
                m = std::max (m, std::abs (v));
            return m;
        }

        bool listHolds (int pitch) const { return (pitchesInList.load() >> (pitch - 38)) & 1; }

        Zuno3AudioProcessor& processor;
        KSRiffer& riffer;
        std::atomic<bool> running { true }, captureRequested { false };
        std::atomic<int> blocks { 0 }, captured { 0 };
        std::atomic<uint64_t> pitchesInList { 0 }; // bit p - 38 for each note-on in the tone list
        std::atomic<float> peak { 0.0f };
        std::atomic<size_t> heapCalls { 0 };
        std::vector<float> capture = std::vector<float> (captureLength, 0.0f);
        std::thread thread;
    };
}

// The processor with the generated instrument, prepared, and the stand-in rendering it.
class RiffViewAudioTest : public InstrumentProcessorTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        KSGuiHarness::useUnitScale();
        processor = std::make_unique<Zuno3AudioProcessor>();
        processor->waitForLoadToFinish();
        processor->prepareToPlay (44100.0, 512);
        audio = std::make_unique<AudioStandIn> (*processor, *Zuno3ProcessorAccess::parameterList (*processor).riffer);
    }

    void TearDown() override
    {
        audio.reset();
        processor.reset();
    }

    KSRiffer& riffer() { return *Zuno3ProcessorAccess::parameterList (*processor).riffer; }

    std::unique_ptr<Zuno3AudioProcessor> processor;
    std::unique_ptr<AudioStandIn> audio;
};

// Edits made in the string map of a viewer on the real processor reach the
// engine: the audition sounds, and after regeneration the player's list
// holds the edited note at its pitch (added, moved across strings, dragged a
// fret up) or drops it once muted. A thread
// standing in for the host renders throughout and never touches the heap.
TEST_F (RiffViewAudioTest, StringMapEditsReachTheEngineWithoutAudioThreadAllocations)
{
    auto& riffer = this->riffer();
    auto& audio = *this->audio;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        RiffAudioRig::View rig (*processor, false);
        auto& viewer = *rig.viewer;
        auto& map = viewer.getStringMap();
        const auto at = [&map, &viewer] (int tick, int string) {
            const auto row = map.getRowBounds (53 + string);
            return juce::Point<float> ((float) tick * viewer.pxPerTick + 10.0f, (float) (row.getStart() + 6));
        };

        ASSERT_TRUE (audio.waitBlocks (5));
        const float quiet = audio.peak.load();
        KSGuiHarness::doubleClick (map, at (960, 2));
        ASSERT_EQ (riffer.getRiff().getTrack (55).notes.size(), 1u);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return audio.listHolds (50); }, 60000)) << "the open D string's note is generated";
        EXPECT_TRUE (audio.waitBlocks (20));
        EXPECT_GT (audio.peak.load(), std::max (0.001f, quiet)) << "the audition sounds";

        // To the G string: the same pitch class there, fret 7 (MIDI 62).
        map.moveSelectedNotesToString (1);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return audio.listHolds (62) && ! audio.listHolds (50); }, 60000));

        // Dragged 20 px up from its middle (zoomed in, clear of its edges): a fret higher (MIDI 63).
        viewer.zoom = 4.0f;
        map.refresh();
        const auto grab = at (1020, 3);
        KSGuiHarness::mouseMove (map, grab);
        KSGuiHarness::mouseDown (map, grab);
        KSGuiHarness::mouseDrag (map, grab.translated (0.0f, -10.0f));
        KSGuiHarness::mouseDrag (map, grab.translated (0.0f, -20.0f));
        KSGuiHarness::mouseUp (map, grab.translated (0.0f, -20.0f));
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return audio.listHolds (63) && ! audio.listHolds (62); }, 60000));

        // A lasso over it in the mute tool: the muted note leaves the list.
        viewer.setEditTool (NoteEditToolManager::mute);
        const auto from = at (600, 3).translated (0.0f, -8.0f), to = at (1400, 3).translated (0.0f, 8.0f);
        KSGuiHarness::mouseMove (map, from);
        KSGuiHarness::mouseDown (map, from);
        KSGuiHarness::mouseDrag (map, to);
        KSGuiHarness::mouseUp (map, to);
        EXPECT_TRUE (riffer.getRiff().getTrack (56).notes.front()->muted);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! audio.listHolds (63); }, 60000));
        EXPECT_TRUE (audio.waitBlocks (3));
    }

    audio.stop();
    EXPECT_EQ (audio.heapCalls.load(), 0u);
    riffer.getRiff().clear();
}

// Edits in the piano roll and a cursor move in the ruler of a viewer on the
// real processor reach the engine: the added note's audition sounds and,
// after regeneration, the player's list holds it at its pitch; dragged two
// rows up it is heard there instead; the player takes the ruler's position at
// its next block; the thumbnail bar renders the note's octave. The stand-in
// for the host's audio thread never touches the heap.
TEST_F (RiffViewAudioTest, PianoRollEditsAndARulerCursorMoveReachTheEngineWithoutAudioThreadAllocations)
{
    auto& riffer = this->riffer();
    auto& audio = *this->audio;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        RiffAudioRig::View rig (*processor, false, false);
        auto& viewer = *rig.viewer;
        auto& roll = viewer.getPianoRollMap();
        auto& thumbnails = viewer.getThumbnailScrollBar();
        ASSERT_EQ (&viewer.getCurrentNoteMap(), static_cast<RiffMapBase*> (&roll));
        viewer.zoom = 4.0f; // a grid step is 56 px: a press in a note's middle is clear of its edges
        roll.refresh();
        viewer.scrollToTick (960);
        const auto cell = [&] (int tick, int pitch) {
            const auto row = roll.getRowBounds (pitch - 38);
            return juce::Point<float> (((float) tick + 0.5f) * viewer.pxPerTick + 10.0f, (float) (row.getStart() + row.getLength() / 2));
        };
        const auto row57 = roll.getRowBounds (57 - 38);
        auto& vertical = viewer.getVerticalScrollBar();
        vertical.setCurrentRange (std::max (0, row57.getStart() - 100), vertical.getCurrentRangeSize(), juce::sendNotificationSync);
        KSGuiHarness::pumpUntil ([&] { return thumbnails.isRenderIdle(); }, 60000);
        EXPECT_EQ (thumbnails.getLowestRow(), -1);

        // A3 (MIDI 57) on the row of its key.
        ASSERT_TRUE (audio.waitBlocks (5));
        const float quiet = audio.peak.load();
        KSGuiHarness::doubleClick (roll, cell (960, 57));
        ASSERT_EQ (viewer.getSelection().getNotes().size(), 1u);
        const auto note = viewer.getSelection().getNotes().front();
        EXPECT_EQ (note->getNoteNumber(), 57);
        EXPECT_TRUE (audio.waitBlocks (20));
        EXPECT_GT (audio.peak.load(), std::max (0.001f, quiet)) << "the audition sounds";
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return audio.listHolds (57); }, 60000)) << "the note is generated";
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return thumbnails.getLowestRow() == 57 / 12 && thumbnails.isRenderIdle(); }, 60000))
            << "the thumbnails show the note's octave";

        // Two key heights up: B3 (MIDI 59) replaces it in the list.
        const auto press = cell (1020, 57), to = press.translated (0.0f, -2.0f * (float) roll.getNoteHeight());
        KSGuiHarness::mouseMove (roll, press);
        KSGuiHarness::mouseDown (roll, press);
        KSGuiHarness::mouseDrag (roll, { press.x, (press.y + to.y) * 0.5f });
        KSGuiHarness::mouseDrag (roll, to);
        KSGuiHarness::mouseUp (roll, to);
        EXPECT_EQ (note->getNoteNumber(), 59);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return audio.listHolds (59) && ! audio.listHolds (57); }, 60000));

        // A press in the ruler's position band at bar 2: the player is there after its next block.
        auto& ruler = viewer.getRuler();
        viewer.scrollToTick (1920);
        const juce::Point<float> mark (1920.5f * viewer.pxPerTick + 10.0f, 56.0f - 7.0f);
        KSGuiHarness::mouseMove (ruler, mark);
        KSGuiHarness::mouseDown (ruler, mark);
        KSGuiHarness::mouseUp (ruler, mark);
        EXPECT_EQ (viewer.cursorTick, 1920);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return riffer.getRequestedPosition() == -1 && riffer.getCurrentTick() == 1920; }, 60000))
            << "the player relocates";
        EXPECT_TRUE (audio.waitBlocks (3));
    }

    audio.stop();
    EXPECT_EQ (audio.heapCalls.load(), 0u);
    riffer.getRiff().clear();
}

// The map's auditions on the real processor and controller: a tone note
// sounds at its pitch and its preview note-off ends it, an FX note and a
// strummed block sound; the stand-in for the host's audio thread renders
// all of it without touching the heap.
TEST_F (RiffViewAudioTest, AuditionsSoundThroughTheEngineAndTheirNoteOffsEndThem)
{
    auto& riffer = this->riffer();
    auto& audio = *this->audio;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        RiffAudioRig::View rig (*processor, false);
        auto& map = rig.viewer->getStringMap();
        ASSERT_TRUE (audio.waitBlocks (5));
        const float quiet = AudioStandIn::peakOf (audio.captureNext());

        // A tone note, A3 (MIDI 57, string 3 at fret 2): heard at 220 Hz, then gone after its note-off.
        auto tone = riffer.makeToneNoteOnString (riffer, 0, 110, 3, 2);
        tone->end = 480;
        tone->rebuildMidi();
        audio.startCapture();
        map.auditionNoteAt (tone, true, true);
        const auto& held = audio.finishCapture (false);
        const float sounding = AudioStandIn::peakOf (held);
        EXPECT_GT (sounding, std::max (0.01f, quiet * 4.0f));
        EXPECT_NEAR (measurePitch (held.data() + 2048, 8192, 44100.0), 220.0, 220.0 * 0.03);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return map.previewNotes[0] == -1; }, 60000)) << "the note-off was posted";
        ASSERT_TRUE (audio.waitBlocks (30));
        EXPECT_LT (AudioStandIn::peakOf (audio.captureNext()), sounding * 0.25f) << "the note-off ended it";

        // An FX note and a strummed block.
        auto fx = riffer.makeFXNote (110, 0, 0, 480);
        fx->rebuildMidi();
        audio.startCapture();
        map.auditionNoteAt (fx, true, false);
        EXPECT_GT (AudioStandIn::peakOf (audio.finishCapture (false)), std::max (0.005f, quiet * 4.0f)) << "the FX note sounds";
        KSGuiHarness::pumpUntil ([&] { return map.previewNotes[0] == -1; }, 60000);
        ASSERT_TRUE (audio.waitBlocks (40));

        auto strum = riffer.makeStrumBlock (riffer, 0, 30, 110, 0, 0, 0, 0);
        strum->setChord (riffer.getRiff().getKeyChord());
        strum->rebuildNotes();
        strum->setEnd (1920);
        audio.startCapture();
        map.auditionElement (strum, false);
        EXPECT_GT (AudioStandIn::peakOf (audio.finishCapture()), std::max (0.01f, quiet * 4.0f)) << "the strum sounds";
        riffer.stopStrumPreview();
        ASSERT_TRUE (audio.waitBlocks (3));
    }

    audio.stop();
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}

// The ruler's playhead and follow timers on a riff the engine plays: the
// follow timer brings the cursor (and the view) to a position the player was
// moved to from elsewhere; while the riff plays the playhead timer moves the
// cursor with the player, the view goes along only while the follow switch
// is on, and a thumb drag or a Ctrl+wheel zoom turns the switch off. Stopping
// the timer updates the cursor once more.
TEST_F (RiffViewAudioTest, PlayheadAndFollowTimersTrackAPlayingRiff)
{
    auto& riffer = this->riffer();
    auto& audio = *this->audio;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        RiffAudioRig::View rig (*processor, false);
        auto& viewer = *rig.viewer;
        riffer.setMeasureCount (32);
        viewer.refreshAll();
        auto& mapView = viewer.getViewport (RiffViewer::mapViewportIndex);
        const auto xOf = [&] (int tick) { return (int) ((float) tick * viewer.pxPerTick + 10.0f); };
        const auto inView = [&] (int tick) {
            const int x = xOf (tick), from = mapView.getViewPositionX();
            return x >= from && x < from + mapView.getWidth();
        };
        const int length = riffer.getLengthInTicks();
        ASSERT_EQ (length, 32 * 1920);
        ASSERT_TRUE (audio.waitBlocks (3));

        // Stopped: the follow timer takes a move made elsewhere to the cursor and the view.
        viewer.setFollowTimerRunning (true);
        const int far = 20 * 1920;
        ASSERT_FALSE (inView (far));
        riffer.requestPosition (far);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return viewer.cursorTick == far; }, 60000));
        EXPECT_TRUE (inView (far));
        EXPECT_FALSE (rig.follow) << "the riff does not play: the switch stays off";
        // Without the timer a move leaves the cursor where it was.
        viewer.setFollowTimerRunning (false);
        riffer.requestPosition (0);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return riffer.getRequestedPosition() == -1 && riffer.getCurrentTick() == 0; }, 60000));
        KSGuiHarness::pumpUntil ([] { return false; }, 100);
        EXPECT_EQ (viewer.cursorTick, far);

        // Playing in a loop over the whole riff, the follow switch off: the cursor moves on, the view stays.
        riffer.setLoopRange (0, length);
        riffer.setLoopMode (true);
        rig.playing = true;
        riffer.requestPlay();
        viewer.setPlayheadTimerRunning (true);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return riffer.isPlaying(); }, 60000));
        const int fixedAt = mapView.getViewPositionX();
        std::set<int> seen;
        EXPECT_TRUE (KSGuiHarness::pumpUntil (
            [&] {
                seen.insert (viewer.cursorTick);
                return seen.size() >= 4 && ! inView (viewer.cursorTick);
            },
            60000));
        EXPECT_EQ (mapView.getViewPositionX(), fixedAt);
        EXPECT_FALSE (rig.follow);

        // The switch on: the view takes the cursor along.
        rig.follow = true;
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return mapView.getViewPositionX() != fixedAt; }, 60000));
        EXPECT_TRUE (inView (viewer.cursorTick));
        // The ruler shows the bars the view moved to, for as long as it follows.
        for (int moves = 0; moves < 3; ++moves)
        {
            const int at = mapView.getViewPositionX();
            EXPECT_TRUE (rulerCoversView (viewer));
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return mapView.getViewPositionX() != at; }, 60000));
        }
        EXPECT_TRUE (rulerCoversView (viewer));

        // With the follow timer on, the switch turned off while the riff plays on stays off;
        // a jump made elsewhere turns it on and takes the cursor there.
        viewer.setFollowTimerRunning (true);
        rig.follow = false;
        bool turnedOn = false;
        seen.clear();
        EXPECT_TRUE (KSGuiHarness::pumpUntil (
            [&] {
                turnedOn = turnedOn || rig.follow;
                seen.insert (viewer.cursorTick);
                return seen.size() >= 6;
            },
            60000));
        EXPECT_FALSE (turnedOn) << "playing on is not a relocation";
        const int jump = std::min (viewer.cursorTick + 8 * 1920, length - 4 * 1920);
        riffer.requestPosition (jump);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return rig.follow && viewer.cursorTick >= jump && inView (viewer.cursorTick); }, 60000));
        viewer.setFollowTimerRunning (false);

        // A thumb drag turns it off, and the view stays where the drag left it.
        auto& bar = viewer.getThumbnailScrollBar();
        const auto thumb = bar.getThumbForMouse();
        ASSERT_GT (thumb.getLength(), 20);
        const juce::Point<float> grab ((float) (thumb.getStart() + thumb.getEnd()) * 0.5f, (float) bar.getHeight() * 0.5f);
        const auto to = grab.translated (grab.x < (float) bar.getWidth() * 0.5f ? 60.0f : -60.0f, 0.0f);
        KSGuiHarness::mouseMove (bar, grab);
        KSGuiHarness::mouseDown (bar, grab);
        KSGuiHarness::mouseDrag (bar, to);
        KSGuiHarness::mouseUp (bar, to);
        EXPECT_FALSE (rig.follow);
        const int dropped = mapView.getViewPositionX();
        seen.clear();
        EXPECT_TRUE (KSGuiHarness::pumpUntil (
            [&] {
                seen.insert (viewer.cursorTick);
                return seen.size() >= 4 && ! inView (viewer.cursorTick);
            },
            60000));
        EXPECT_EQ (mapView.getViewPositionX(), dropped);
        EXPECT_TRUE (rulerCoversView (viewer));

        // So does a Ctrl+wheel zoom.
        rig.follow = true;
        const float zoom = viewer.zoom;
        KSGuiHarness::mouseWheel (mapView, { 300.0f, 60.0f }, 0.0f, 0.5f, juce::ModifierKeys::ctrlModifier);
        EXPECT_NE (viewer.zoom, zoom);
        EXPECT_FALSE (rig.follow);

        // Stopped, then the timer stopped: the cursor shows where the player halted.
        rig.playing = false;
        riffer.requestStop();
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! riffer.isPlaying(); }, 60000));
        ASSERT_TRUE (audio.waitBlocks (3)); // what a stop moves has moved
        const int haltedAt = riffer.getCurrentTick();
        viewer.setPlayheadTimerRunning (false);
        EXPECT_EQ (viewer.cursorTick, haltedAt);
        ASSERT_TRUE (audio.waitBlocks (3));
        EXPECT_EQ (riffer.getCurrentTick(), haltedAt);
        riffer.setLoopMode (false);
    }

    audio.stop();
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}
