/*
 * Runs a whole host window against small probe plug-ins and an offline audio device, then judges
 * the results by instances, editors, WAV files, warnings and the text report the probe leaves
 * behind. Loads, saves and resizes finish through the message loop, so tests start an action and
 * pump until its effect shows. The fixture's shared fields steer and record this: nextSavePath
 * says where a take goes, while warnings, saveDialogs and quitRequests gather what the host asked
 * for. Such fields, and the offline device's configuration, are set before the action that reads
 * them. The probe's report is read after the window has closed.
 */
#include "tests/host/HostFixture.h"
#include "tests/support/AllocationCounter.h"

using HostLoadingTest = HostFixture;

TEST_F (HostLoadingTest, TheProbeLoadsWithItsEditorAndPlaysTheNotesItIsSent)
{
    openWindow();
    auto& main = host();
    const auto probe = install (probeFile());
    ASSERT_TRUE (loadAndWait (probe));
    ASSERT_NE (main.getPluginInstance(), nullptr);
    ASSERT_NE (main.getEditorPanel().getEditor(), nullptr);
    // The editor is fetched anew and null-checked on each turn, so the wait does not depend on a
    // pointer taken before the layout settled.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] {
        auto* e = main.getEditorPanel().getEditor();
        return e != nullptr && e->getWidth() == 400 && e->getHeight() == 300;
    }));
    EXPECT_TRUE (main.getEditorPanel().isEditorAttached());
    EXPECT_TRUE (warnings.isEmpty());
    keepForReview ("probe_loaded");

    // Note 48 velocity 90, recorded and saved, reads back as 0.375 / 0.703.
    nextSavePath = home.folder().getChildFile ("take.wav");
    main.setRecording (true);
    HostFixture::postNote (main, true, 48, 90);
    // The note and the recording run on the audio side, so some blocks must pass before the
    // capture holds the note's output.
    ASSERT_TRUE (waitForBlocks (20));
    main.setRecording (false);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isSaving(); }));
    EXPECT_EQ (saveDialogs, juce::StringArray ("Save recording *.wav"));
    const auto take = HostFixture::readWav (nextSavePath);
    EXPECT_EQ (take.channels, 2);
    EXPECT_EQ (take.bits, 16);
    EXPECT_EQ (take.rate, 44100.0);
    ASSERT_GT (take.frames, 0);
    // The last frame is judged because recording starts before the note is posted, so the first
    // frames may precede it. The left channel carries 48 / 128 = 0.375.
    const int last = (int) take.frames - 1;
    // One 16-bit step is about 0.00003, so the tolerance of 0.0001 allows for rounding in the file
    // but not for a neighbouring note, which would be 1 / 128 = 0.0078 away.
    EXPECT_NEAR (take.samples.getSample (0, last), 0.375f, 1.0e-4f);
    EXPECT_NEAR (take.samples.getSample (1, last), 90.0f / 128.0f, 1.0e-4f);

    // Controller 20 makes the probe ask for 500 x 350: panel and window follow.
    juce::MidiMessage cc = juce::MidiMessage::controllerEvent (1, 20, 1);
    // The collector places messages by time stamps in seconds on this same clock, hence the factor
    // 0.001 on a count of milliseconds.
    cc.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    main.getPlayer().getMidiMessageCollector().addMessageToQueue (cc);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] {
        auto* e = main.getEditorPanel().getEditor();
        return e != nullptr && e->getWidth() == 500;
    }));
    // The width follows the editor: 500 + 10 = 510, then 7 more and whatever the browser takes
    // now. The next check makes sure the window really took that width.
    EXPECT_EQ (main.preferredSize.x, 510 + 7 + main.getBrowser().getWidth());
    EXPECT_EQ (window->getWidth(), main.preferredSize.x);
    keepForReview ("probe_resized");

    // The note is released and given four blocks to arrive before the window closes and the report
    // is read.
    HostFixture::postNote (main, false, 48, 0);
    ASSERT_TRUE (waitForBlocks (4));
    closeWindow();
    juce::StringArray report;
    probeReport().readLines (report);
    // StringArray::contains compares whole strings, so each expected text must be a complete line
    // of the report.
    EXPECT_TRUE (report.contains ("tempo 60.000"));
    EXPECT_TRUE (report.contains ("timesig 4/4"));
    EXPECT_TRUE (report.contains ("playing 0"));
    EXPECT_TRUE (report.contains ("ppqpos 0.000"));
    // The bytes are hexadecimal: 90 is note-on for channel 1, 30 is note 48 and 5a is velocity 90.
    // In the next line b0 is a controller on channel 1, 14 is number 20 and 01 its value.
    EXPECT_TRUE (report.contains ("midi 90 30 5a"));
    EXPECT_TRUE (report.contains ("midi b0 14 01"));
}

TEST_F (HostLoadingTest, APlugInWithoutEditorPlaysAndAFailingEntryIsReported)
{
    openWindow();
    auto& main = host();
    const auto bare = install (probeFile (" NoEditor"));
    ASSERT_TRUE (loadAndWait (bare));
    EXPECT_NE (main.getPluginInstance(), nullptr);
    EXPECT_EQ (main.getEditorPanel().getEditor(), nullptr);
    EXPECT_TRUE (warnings.isEmpty());
    main.updateLayout();
    EXPECT_EQ (main.preferredSize.x, 1257 + main.getBrowser().getWidth());

    const auto broken = install (probeFile (" Broken"));
    // loadAndWait answers true here although the plug-in fails: it tells that the load has ended,
    // not that it succeeded. The instance has to be checked separately.
    ASSERT_TRUE (loadAndWait (broken));
    // The failed load leaves no instance at all, not even the editorless one that was loaded
    // before it.
    EXPECT_EQ (main.getPluginInstance(), nullptr);
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].startsWith ("Couldn't create plugin: "));
    // A text longer than the prefix shows that a reason follows it, without tying the test to the
    // reason's wording.
    EXPECT_GT (warnings[0].length(), juce::String ("Couldn't create plugin: ").length());
}

TEST_F (HostLoadingTest, RequestsDuringALoadFollowItInTurn)
{
    openWindow();
    auto& main = host();
    const auto a = install (probeFile());
    const auto b = install (probeFile (" NoEditor"));
    ASSERT_TRUE (loadAndWait (a));

    juce::StringArray attached;
    // The callback reads currentDescription, so the list also proves that the description already
    // names the new plug-in when the callback runs.
    main.onPluginAttached = [&] { attached.add (main.currentDescription.fileOrIdentifier); };
    main.loadPlugin (b);
    main.loadPlugin (a); // different from the running load: follows it
    main.loadPlugin (a); // already the latest request
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isLoading(); }, 30000));
    // Three requests give two attachments: b runs, the first a waits behind it, and the second a
    // equals the waiting one and adds nothing.
    EXPECT_EQ (attached, juce::StringArray (b, a));
    EXPECT_NE (main.getEditorPanel().getEditor(), nullptr);

    // The same plug-in asked for again while it loads starts one load only.
    attached.clear();
    // The last load ended with a, so b is a real change again and its first request starts a load.
    main.loadPlugin (b);
    main.loadPlugin (b);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isLoading(); }, 30000));
    EXPECT_EQ (attached, juce::StringArray (b));
}

TEST_F (HostLoadingTest, QuitDuringALoadWaitsForItAndClosingMidLoadIsSafe)
{
    openWindow();
    const auto probe = install (probeFile());
    host().loadPlugin (probe);
    // The quit request must not come from inside this call. It arrives while messages are pumped,
    // and by then the plug-in is attached, as the checks below require.
    host().deferQuitUntilLoaded();
    EXPECT_EQ (quitRequests, 0);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([this] { return quitRequests == 1; }, 30000));
    EXPECT_NE (host().getPluginInstance(), nullptr);

    // Closing while the creation is still queued for the message thread.
    host().loadPlugin (install (probeFile (" NoEditor")));
    // No messages are pumped between loadPlugin and closeWindow, which keeps the load unfinished.
    // This check guards the premise: without it the test could pass by closing after the load.
    EXPECT_TRUE (host().isLoading());
    closeWindow();
}

TEST_F (HostLoadingTest, WithoutARunningDeviceTheLoadedPlugInIsReleasedSafely)
{
    // The device list must be emptied before openWindow, or a device would already be running.
    OfflineDevice::config().deviceNames.clear();
    // openWindow may not return while a modal box is up, so the answer is arranged beforehand:
    // after 50 ms the timer ends whatever component is modal, and does nothing if there is none.
    juce::Timer::callAfterDelay (50, [] {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
    });
    openWindow();
    ASSERT_EQ (host().getDeviceManager().getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (loadAndWait (install (probeFile (" NoEditor"))));
    EXPECT_NE (host().getPluginInstance(), nullptr);
    closeWindow();
    EXPECT_TRUE (probeReport().existsAsFile());
}

using HostRecordingTest = HostFixture;

TEST_F (HostRecordingTest, StartingAndStoppingAtOnceWritesAnEmptyValidFile)
{
    openWindow();
    nextSavePath = home.folder().getChildFile ("empty.wav");
    host().getDeviceManager().closeAudioDevice(); // nothing may reach the capture
    host().setRecording (true);
    host().setRecording (false);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([this] { return ! host().isSaving(); }));
    const auto w = HostFixture::readWav (nextSavePath);
    EXPECT_EQ (w.channels, 2);
    EXPECT_EQ (w.bits, 16);
    EXPECT_EQ (w.frames, 0);
}

TEST_F (HostRecordingTest, ReloadsAtOneRateKeepTheOneCaptureBuffer)
{
    openWindow();
    auto& main = host();
    const auto probe = install (probeFile (" NoEditor"));
    ASSERT_TRUE (loadAndWait (probe));
    auto& player = main.getPlayer();
    nextSavePath = home.folder().getChildFile ("take.wav");
    main.setRecording (true);
    // The address of the first channel stands for the whole buffer: if it is equal after a reload,
    // the memory was kept.
    const float* buffer = player.getCaptureBuffer().getReadPointer (0);
    ASSERT_NE (buffer, nullptr);
    main.setRecording (false);
    for (int reload = 0; reload < 3; ++reload)
    {
        // Clearing the description makes the next request differ from what the host holds as
        // loaded, so the same probe goes through a full load again.
        main.currentDescription = {};
        ASSERT_TRUE (loadAndWait (probe));
        main.setRecording (true);
        EXPECT_EQ (player.getCaptureBuffer().getReadPointer (0), buffer) << "reload " << reload;
        main.setRecording (false);
        // Each round waits for its save, since the next one writes to the same take.wav.
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isSaving(); }));
    }
    // Another rate needs another length: the old buffer goes.
    main.setAudioFormat (48000.0, 512);
    EXPECT_FALSE (player.hasCaptureMemory());
}

TEST_F (HostRecordingTest, AnUnwritableTargetKeepsTheOldFileAndWarns)
{
    openWindow();
    // A name at the file system's limit: the target exists, but no
    // temporary file beside it can be made (this holds for root as well).
    nextSavePath = home.folder().getChildFile (juce::String::repeatedString ("t", 250) + ".wav");
    {
        // The name has 250 + 4 = 254 characters, one short of the usual limit of 255, so a longer
        // temporary name is refused. The inner block closes the stream, so the old text is on disk
        // before the host tries to save.
        juce::FileOutputStream old (nextSavePath);
        ASSERT_TRUE (old.openedOk());
        old.writeText ("the old take", false, false, nullptr);
    }

    host().setRecording (true);
    host().setRecording (false);
    // Both conditions are awaited together, so the test does not depend on whether the warning or
    // the end of saving comes first.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([this] { return ! host().isSaving() && ! warnings.isEmpty(); }));
    EXPECT_TRUE (warnings[0].startsWith ("Couldn't save recording"));
    EXPECT_EQ (nextSavePath.loadFileAsString(), "the old take");
}

TEST_F (HostRecordingTest, ALoadWhileRecordingSavesTheTakeFirst)
{
    openWindow();
    auto& main = host();
    const auto probe = install (probeFile (" NoEditor"));
    ASSERT_TRUE (loadAndWait (probe));
    nextSavePath = home.folder().getChildFile ("before-load.wav");
    int stops = 0;
    main.onRecordingStopped = [&stops] { ++stops; };
    main.setRecording (true);
    HostFixture::postNote (main, true, 60, 64);
    // Some sound must be captured before the load begins, or the frame count checked below could
    // rightly be zero.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return main.getPlayer().getCapturedLength() > 0; }));
    // Nothing here stops the recording: the load has to do it, exactly once and with one save
    // dialog.
    ASSERT_TRUE (loadAndWait (install (probeFile()), 30000));
    EXPECT_EQ (stops, 1);
    EXPECT_EQ (saveDialogs.size(), 1);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isSaving(); }));
    EXPECT_GT (HostFixture::readWav (nextSavePath).frames, 0);
    EXPECT_FALSE (main.getPlayer().isCapturing());
}

TEST_F (HostRecordingTest, TheAudioThreadNeverTouchesTheHeapWhileTheHostWorks)
{
    // Warm-up: two consecutive blocks each carry a burst of MIDI. The
    // framework's VST host swaps its MIDI buffer with the player's every
    // block, so both buffers grow once, before counting starts.
    OfflineDevice::config().blockSizes = { 512 };
    // These atomics carry the talk between the test and the audio callback. The test sets
    // warmUpBlocks, arm and stop; the callback answers through stopped, heapCalls and counted.
    std::atomic<int> warmUpBlocks { 0 };
    std::atomic<bool> arm { false }, stop { false }, stopped { false };
    std::atomic<size_t> heapCalls { 0 };
    std::atomic<int> counted { 0 };
    juce::MidiMessageCollector* collector = nullptr;
    OfflineDevice::config().beforeBlock = [&] (int) {
        // Being thread_local, the pointer lasts from block to block and belongs to the calling
        // thread, so the counter is made, read and deleted on the thread it is meant to watch.
        thread_local AllocationCounter* counter = nullptr;
        if (warmUpBlocks > 0)
        {
            // Sixteen messages make eight pairs: n = 0 and 1 switch note 40 on and off, n = 14 and
            // 15 do so for note 47.
            for (int n = 0; n < 16; ++n)
            {
                auto m = n % 2 == 0 ? juce::MidiMessage::noteOn (1, 40 + n / 2, (juce::uint8) 90)
                                    : juce::MidiMessage::noteOff (1, 40 + n / 2);
                m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
                collector->addMessageToQueue (m);
            }
            --warmUpBlocks;
            return;
        }
        // arm stays true to the end, so stopped is what keeps a later block from making a second
        // counter.
        if (arm && counter == nullptr && ! stopped)
            counter = new AllocationCounter();
        if (counter == nullptr)
            return;
        heapCalls = counter->heapCalls();
        ++counted;
        if (stop)
        {
            // The last reading is stored before the counter goes, and stopped is set last. Once
            // the test sees stopped, heapCalls holds its final value.
            delete counter;
            counter = nullptr;
            stopped = true;
        }
    };
    openWindow();
    auto& main = host();
    ASSERT_TRUE (loadAndWait (install (probeFile())));
    collector = &main.getPlayer().getMidiMessageCollector();
    // collector must be set first: the callback uses it as soon as it sees a count above zero.
    warmUpBlocks = 2;
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return warmUpBlocks == 0; }));
    // The count reaches zero inside the callback, perhaps before that burst has been played. Two
    // further blocks let it through before counting begins.
    ASSERT_TRUE (waitForBlocks (2));
    arm = true;
    // Waiting for a first counted block proves the counter is alive before the work starts;
    // otherwise zero heap calls would mean nothing.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return counted > 0; }));
    nextSavePath = home.folder().getChildFile ("busy.wav");
    for (int i = 0; i < 20; ++i)
    {
        main.getPlayer().setGain (i % 2 == 0 ? 0.3f : 0.9f);
        main.setTempo (80.0 + i);
        main.setRecording (i % 2 == 0);
        HostFixture::postNote (main, i % 2 == 0, 40 + i / 2, 90);
        main.updateEditorScale();
        // Scans run and the browser rebuilds meanwhile; keys play and the
        // strip's fields move.
        main.getPluginManager().rescanInBackground();
        auto& keys = main.getKeyboard();
        // Even rounds press a key and the next odd round releases the same one: i = 12 presses 12
        // % 11 = 1, and i = 13 releases (13 - 1) % 11 = 1.
        if (i % 2 == 0)
            keys.sendNoteOn (i % 11);
        else
            keys.sendNoteOff ((i - 1) % 11);
        main.getMenuStrip().gainSlider->setValue (i % 2 == 0 ? 0.4 : 0.8, juce::sendNotificationSync);
        main.getMenuStrip().tempoSlider->setValue (90 + i, juce::sendNotificationSync);
        // Two blocks per round make the audio thread meet each change while it is being counted.
        ASSERT_TRUE (waitForBlocks (2));
    }
    main.setRecording (false);
    stop = true;
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return stopped.load(); }));
    EXPECT_EQ (heapCalls.load(), 0u);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isSaving(); }));
}

TEST_F (HostLoadingTest, OurInstrumentLoadsWithItsEditorAndSounds)
{
    const auto error = installTinyInstrumentWithTool();
    ASSERT_TRUE (error.isEmpty()) << error;
    openWindow();
    auto& main = host();
    const auto zuno = install (zunoFile());
    ASSERT_TRUE (loadAndWait (zuno, 60000));
    ASSERT_NE (main.getPluginInstance(), nullptr);
    auto* editor = main.getEditorPanel().getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_GT (editor->getHeight(), 0);
    // The plug-in's own window is only ever seen over the panel's frame,
    // never at the main window's corner while the host catches up.
    const auto frame = main.getEditorPanel().getScreenPosition() + juce::Point<int> (4, 4);
    int sightings = 0;
    juce::StringArray elsewhere;
    juce::uint32 nextLook = 0;
    // The condition never answers true, so this pumps for the full second and looks about every 20
    // ms, roughly 50 times at most. Wrong places are collected instead of ending the loop, so a
    // failure names them all.
    KSGuiHarness::pumpUntil ([&] {
        if (juce::Time::getMillisecondCounter() < nextLook)
            return false;
        nextLook = juce::Time::getMillisecondCounter() + 20;
        if (const auto place = nativeScreenPosition (*editor, true))
        {
            ++sightings;
            if (*place != frame)
                elsewhere.addIfNotAlreadyThere (place->toString());
        }
        return false;
    }, 1000);
    // Without a single sighting the empty list of wrong places would prove nothing.
    EXPECT_GT (sightings, 0);
    EXPECT_TRUE (elsewhere.isEmpty()) << elsewhere.joinIntoString ("; ") << " instead of " << frame.toString();
    KSGuiHarness::pumpUntil ([] { return false; }, 500);
    keepForReview ("zuno3_loaded");

    // The instrument loads its samples in the background: ask until it sounds.
    nextSavePath = juce::File();
    EXPECT_GT (playUntilAudible (52, 110), 1.0e-3f);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&main] { return ! main.isSaving(); }));
}
