// A session in the desktop host, each part against a floor measured in the
// same run:
// - Load to editor (probe, ZUNO3.so) through the host, floor: the format's
//   createPluginInstance plus createEditorIfNeeded called directly. Bound:
//   at most 1.2x the floor + 110 ms.
// - Capture memory: resident size after start, after a 48 kHz load, after a
//   switch to 96 kHz and after the record start; floor rate x 540 x 8 bytes.
//   Bound: at most idle + 1.1x the floor, near idle until recording is armed.
// - Reload memory: resident size after 16 loads of ZUNO3 (each followed by
//   a record start) against the size after the first; bound 1.1x.
// - Record start, floor: a memset of the capture buffer; bound 2 ms. A save
//   of 540 s at 48 kHz, floor: a raw write of as many bytes; bound 3x.
// - Computer key to collector: handleKeyPressed of a mapped key and its
//   release through the player's keyboard ring into the collector, floor:
//   addMessageToQueue of the same two messages; bound 2x.
// - Update check with both servers unreachable and with a stalled reply:
//   the longest message-thread stall while it runs, floor: the stall of one
//   request to a loopback server that answers at once, made on the message
//   thread. Bound: at most 2x the floor's stall; the result within 2 s.
// Run under Xvfb.
#include "bench/HostBenchWindow.h"
#include "host/KSUpdateCheck.h"
#include "tests/host/LoopbackHttpServer.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TestFolders.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

namespace
{
    HostBenchWindow& window()
    {
        static HostBenchWindow w;
        return w;
    }

    juce::File probeFile() { return builtProbeDir().getChildFile ("Kelvane Probe.so"); }
    juce::File zunoFile() { return builtArtefactsDir().getChildFile ("VST/ZUNO3.so"); }

    juce::PluginDescription describe (const juce::File& file)
    {
        juce::VSTPluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, file.getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    void pumpUntil (const std::function<bool()>& done, int ms = 60000) { KSGuiHarness::pumpUntil (done, ms); }

    void loadThroughHost (benchmark::State& state, const juce::File& file)
    {
        auto& main = window().main();
        auto& manager = main.getPluginManager();
        pumpUntil ([&manager] { return ! manager.isScanning(); });
        const auto d = describe (file);
        manager.pluginFiles.add (d.fileOrIdentifier);
        manager.installedPlugins.push_back (d);
        for (auto _ : state)
        {
            main.unloadPlugin();
            main.currentDescription = {};
            main.loadPlugin (d.fileOrIdentifier);
            pumpUntil ([&main] { return ! main.isLoading(); });
            if (main.getPluginInstance() == nullptr)
                state.SkipWithError ("the plug-in did not load");
        }
        main.unloadPlugin();
    }

    void loadDirectly (benchmark::State& state, const juce::File& file)
    {
        window();
        const auto d = describe (file);
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VSTPluginFormat());
        for (auto _ : state)
        {
            juce::String error;
            auto instance = formats.createPluginInstance (d, 48000.0, 512, error);
            if (instance == nullptr)
            {
                state.SkipWithError ("the plug-in did not load");
                break;
            }
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            benchmark::DoNotOptimize (editor.get());
            if (editor != nullptr)
                instance->editorBeingDeleted (editor.get());
        }
    }

    void BM_LoadProbeFloor (benchmark::State& s) { loadDirectly (s, probeFile()); }
    void BM_LoadProbe (benchmark::State& s) { loadThroughHost (s, probeFile()); }
    void BM_LoadZunoFloor (benchmark::State& s) { loadDirectly (s, zunoFile()); }
    void BM_LoadZuno (benchmark::State& s) { loadThroughHost (s, zunoFile()); }
    BENCHMARK (BM_LoadProbeFloor)->Unit (benchmark::kMillisecond)->Iterations (10);
    BENCHMARK (BM_LoadProbe)->Unit (benchmark::kMillisecond)->Iterations (10);
    BENCHMARK (BM_LoadZunoFloor)->Unit (benchmark::kMillisecond)->Iterations (3);
    BENCHMARK (BM_LoadZuno)->Unit (benchmark::kMillisecond)->Iterations (3);

    double residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE);
    }

    void BM_CaptureMemory (benchmark::State& state)
    {
        OfflineDevice::config().rates = { 48000.0, 96000.0 };
        auto& main = window().main();
        auto& player = main.getPlayer();
        double idle = 0, loaded = 0, switched = 0, armed = 0;
        for (auto _ : state)
        {
            main.setAudioFormat (48000.0, 512);
            idle = residentBytes();
            main.setAudioFormat (48000.0, 512);
            loaded = residentBytes();
            main.setAudioFormat (96000.0, 512);
            switched = residentBytes();
            player.startCapture();
            player.waitForCaptureMemory();
            armed = residentBytes();
            player.stopCapture();
            main.setAudioFormat (48000.0, 512); // lets the buffer go
        }
        const double floor = 96000.0 * 540.0 * 8.0;
        state.counters["idle_MB"] = idle / 1e6;
        state.counters["after_load_MB"] = loaded / 1e6;
        state.counters["after_96k_MB"] = switched / 1e6;
        state.counters["armed_MB"] = armed / 1e6;
        state.counters["floor_MB"] = floor / 1e6;
        state.counters["armed_over_floor"] = (armed - idle) / floor;
    }
    BENCHMARK (BM_CaptureMemory)->Unit (benchmark::kMillisecond)->Iterations (1);

    // Plays a note until the loaded instrument sounds (its samples are in
    // then), recording it; false after 30 s.
    bool soundsWhileRecording (plenova::KSHostMainComponent& main)
    {
        auto& player = main.getPlayer();
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (! player.startCapture())
                return false;
            player.waitForCaptureMemory();
            for (const bool on : { true, false })
            {
                auto m = on ? juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, 52);
                m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
                player.postKeyboardMessage (m);
                pumpUntil ([] { return false; }, 150);
            }
            player.stopCapture();
            const auto& take = player.getCaptureBuffer();
            if (take.getMagnitude (0, 0, player.getCapturedLength()) > 1.0e-3f)
                return true;
        }
        return false;
    }

    // Reloading our instrument 16 times at one rate, recording a note after
    // each load: the resident size after the last load against the size
    // after the first (the floor), bound 1.1x.
    void BM_ReloadMemory (benchmark::State& state)
    {
        auto& main = window().main();
        // Into the benchmark's home, by the generator of the build tree the
        // benchmark is in.
        if (std::getenv ("ZUNO_TEST_BINARY_DIR") == nullptr)
            setenv ("ZUNO_TEST_BINARY_DIR", testBuildTree().getFullPathName().toRawUTF8(), 1);
        const auto error = installTinyInstrumentWithTool();
        if (error.isNotEmpty())
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        auto& manager = main.getPluginManager();
        pumpUntil ([&manager] { return ! manager.isScanning(); });
        const auto d = describe (zunoFile());
        manager.pluginFiles.add (d.fileOrIdentifier);
        manager.installedPlugins.push_back (d);
        double first = 0, last = 0;
        for (auto _ : state)
        {
            for (int load = 0; load < 16; ++load)
            {
                main.currentDescription = {};
                main.loadPlugin (d.fileOrIdentifier);
                pumpUntil ([&main] { return ! main.isLoading(); });
                if (main.getPluginInstance() == nullptr || ! soundsWhileRecording (main))
                {
                    main.unloadPlugin();
                    state.SkipWithError ("the plug-in did not load or sound");
                    return;
                }
                (load == 0 ? first : last) = residentBytes();
            }
        }
        main.unloadPlugin();
        state.counters["after_first_MB"] = first / 1e6;
        state.counters["after_16_MB"] = last / 1e6;
        state.counters["ratio"] = last / first;
    }
    BENCHMARK (BM_ReloadMemory)->Unit (benchmark::kMillisecond)->Iterations (1);

    void BM_RecordStartFloor (benchmark::State& state)
    {
        std::vector<float> buffer ((size_t) (48000.0 * 540.0) * 2);
        for (auto _ : state)
        {
            std::memset (buffer.data(), 0, buffer.size() * sizeof (float));
            benchmark::ClobberMemory();
        }
    }

    void BM_RecordStart (benchmark::State& state)
    {
        auto& main = window().main();
        auto& player = main.getPlayer();
        main.setAudioFormat (48000.0, 512);
        // The first start allocates; later ones reuse the buffer.
        player.startCapture();
        player.waitForCaptureMemory();
        player.stopCapture();
        for (auto _ : state)
        {
            player.startCapture();
            player.stopCapture();
        }
    }
    BENCHMARK (BM_RecordStartFloor)->Unit (benchmark::kMillisecond)->Iterations (5);
    BENCHMARK (BM_RecordStart)->Unit (benchmark::kMicrosecond);

    void BM_SaveFloor (benchmark::State& state)
    {
        const auto target = hostBenchHome().folder.getChildFile ("raw.bin");
        std::vector<char> bytes ((size_t) (48000 * 540) * 4, 1);
        for (auto _ : state)
        {
            juce::FileOutputStream out (target);
            out.setPosition (0);
            out.truncate();
            out.write (bytes.data(), bytes.size());
            out.flush();
        }
        target.deleteFile();
    }

    void BM_Save540Seconds (benchmark::State& state)
    {
        const int n = 48000 * 540;
        juce::AudioBuffer<float> capture (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                capture.setSample (c, i, 0.25f * std::sin ((float) i * 0.01f));
        const auto target = hostBenchHome().folder.getChildFile ("take.wav");
        for (auto _ : state)
            if (! plenova::writeRecordingFile (target, capture, n, 48000.0))
                state.SkipWithError ("the take was not written");
        target.deleteFile();
    }
    BENCHMARK (BM_SaveFloor)->Unit (benchmark::kMillisecond)->Iterations (3);
    BENCHMARK (BM_Save540Seconds)->Unit (benchmark::kMillisecond)->Iterations (3);

    void BM_KeyToCollectorFloor (benchmark::State& state)
    {
        juce::MidiMessageCollector collector;
        collector.reset (48000.0);
        juce::MidiBuffer drained;
        int i = 0;
        for (auto _ : state)
        {
            auto on = juce::MidiMessage (0x90, 48, 90);
            on.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            collector.addMessageToQueue (on);
            auto off = juce::MidiMessage (0x80, 48, 80);
            off.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            collector.addMessageToQueue (off);
            if ((++i & 63) == 0)
            {
                // Emptied as a block's buffer is: kept, it grows without end.
                drained.clear();
                collector.removeNextBlockOfMessages (drained, 1 << 16);
            }
        }
    }

    void BM_KeyToCollector (benchmark::State& state)
    {
        auto& main = window().main();
        main.getDeviceManager().closeAudioDevice();
        auto& collector = main.getPlayer().getMidiMessageCollector();
        collector.reset (48000.0);
        auto& keys = main.getKeyboard();
        if (! keys.isKeyboardInputEnabled())
            keys.keyboardInputButton->triggerClick();
        KSGuiHarness::pumpMessages();
        bool down = false;
        plenova::hostServices().isKeyDown = [&down] (int) { return down; };
        juce::MidiBuffer drained;
        const juce::KeyPress a ('a', {}, 'a');
        int i = 0;
        for (auto _ : state)
        {
            down = true;
            keys.handleKeyPressed (a);
            down = false;
            keys.handleKeyStateChanged (false);
            // As a block would, well before the keyboard's ring fills.
            if ((++i & 63) == 0)
            {
                main.getPlayer().forwardKeyboardMessages();
                drained.clear();
                collector.removeNextBlockOfMessages (drained, 1 << 16);
            }
        }
        if (! keys.isKeyboardInputEnabled())
            state.SkipWithError ("the keyboard's input is off");
    }
    BENCHMARK (BM_KeyToCollectorFloor)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_KeyToCollector)->Unit (benchmark::kMicrosecond);

    // The longest gap between 1 ms ticks on the message thread while `busy` holds.
    struct StallWatch : juce::Timer
    {
        StallWatch() { startTimer (1); }
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (last > 0)
                longest = juce::jmax (longest, now - last);
            last = now;
        }
        double last = 0, longest = 0;
    };

    void BM_UpdateCheckFloor (benchmark::State& state)
    {
        window();
        LoopbackHttpServer server (LoopbackHttpServer::Mode::answer, 200, "1.1.9");
        plenova::UpdateServers servers;
        servers.primary = server.address();
        double stall = 0;
        for (auto _ : state)
        {
            // One request made on the message thread itself.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            benchmark::DoNotOptimize (plenova::KSUpdateCheck::checkForUpdate (servers));
            stall = juce::Time::getMillisecondCounterHiRes() - start;
        }
        state.counters["stall_ms"] = stall;
    }

    void updateCheck (benchmark::State& state, bool stalled)
    {
        window();
        LoopbackHttpServer server (LoopbackHttpServer::Mode::stall, 200, "1.1");
        plenova::UpdateServers servers;
        servers.primary = stalled ? server.address() : closedAddress();
        servers.fallback = closedAddress();
        double longest = 0, took = 0;
        for (auto _ : state)
        {
            StallWatch watch;
            bool done = false;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            plenova::KSUpdateCheck check (servers, [&done] (bool) { done = true; });
            check.start();
            KSGuiHarness::pumpUntil ([&done] { return done; }, 10000);
            took = juce::Time::getMillisecondCounterHiRes() - start;
            longest = watch.longest;
        }
        state.counters["longest_stall_ms"] = longest;
        state.counters["result_ms"] = took;
    }

    void BM_UpdateCheckUnreachable (benchmark::State& s) { updateCheck (s, false); }
    void BM_UpdateCheckStalled (benchmark::State& s) { updateCheck (s, true); }
    BENCHMARK (BM_UpdateCheckFloor)->Unit (benchmark::kMillisecond)->Iterations (20);
    BENCHMARK (BM_UpdateCheckUnreachable)->Unit (benchmark::kMillisecond)->Iterations (3);
    BENCHMARK (BM_UpdateCheckStalled)->Unit (benchmark::kMillisecond)->Iterations (2);
}
