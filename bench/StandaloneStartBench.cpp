// The standalone program's start-up as its own device code drives it: the
// processor built as the standalone builds it, the device manager opening
// the device with the processor player as its callback, the state of the
// previous session restored, the player given the processor, then a key
// pressed until its note sounds. Every audio callback from the first to the
// one that sounds the note is timed. Figure: "longest audio callback during
// start-up" (longest_ms), bound 2 ms; the device's period (period_ms, 10.7 ms
// at 48 kHz and 512 frames) is what a callback may never reach, and the
// longest callback of the steady session that follows (steady_ms) is the
// floor of the same run.
//
// The device is a JACK dummy server of the benchmark's own (jackd -d dummy
// -r 48000 -p 512 under a private server name, JACK's default client
// timeout) where jackd is installed, else a stand-in that calls the
// callback on a thread of its own at the period, as a driver does
// (--device=standin chooses it).
#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/TestFolders.h"
#include "tests/support/TestInstrument.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

namespace juce
{
    // The framework is built without modal loops; this is the Linux message loop's one step.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int period = 512;
    constexpr double periodMs = 1000.0 * period / sampleRate;

    bool useJack = true;

    // A sound card of the stand-in kind: its thread calls the callback once a
    // period, from the moment the device starts until it stops.
    class StandInDevice final : public juce::AudioIODevice, private juce::Thread
    {
    public:
        StandInDevice() : juce::AudioIODevice ("stand-in", "stand-in"), juce::Thread ("stand-in audio") {}
        ~StandInDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { period }; }
        int getDefaultBufferSize() override { return period; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
        {
            outputChannels = outputs;
            opened = true;
            return {};
        }
        void close() override
        {
            stop();
            opened = false;
        }
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* c) override
        {
            if (c == nullptr || isThreadRunning())
                return;
            c->audioDeviceAboutToStart (this);
            callback = c;
            startThread (juce::Thread::Priority::highest);
        }
        void stop() override
        {
            stopThread (2000);
            if (auto* c = callback.exchange (nullptr))
                c->audioDeviceStopped();
        }
        bool isPlaying() override { return isThreadRunning(); }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return period; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return outputChannels; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return period; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        void run() override
        {
            juce::AudioBuffer<float> buffer (2, period);
            auto next = std::chrono::steady_clock::now();
            while (! threadShouldExit())
            {
                buffer.clear();
                if (auto* c = callback.load())
                    c->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), 2, period, {});
                next += std::chrono::microseconds ((int) (periodMs * 1000.0));
                std::this_thread::sleep_until (next);
            }
        }

        std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
        juce::BigInteger outputChannels;
        bool opened = false;
    };

    class StandInType final : public juce::AudioIODeviceType
    {
    public:
        StandInType() : juce::AudioIODeviceType ("stand-in") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "stand-in" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new StandInDevice(); }
    };

    // Between the device and the player, as the standalone's block-size
    // guard is: times every callback until the first note has sounded.
    class TimedCallback final : public juce::AudioIODeviceCallback
    {
    public:
        explicit TimedCallback (juce::AudioIODeviceCallback& p) : player (p) {}

        void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                               int numSamples, const juce::AudioIODeviceCallbackContext& context) override
        {
            const auto start = std::chrono::steady_clock::now();
            player.audioDeviceIOCallbackWithContext (in, numIn, out, numOut, numSamples, context);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            float peak = 0.0f;
            for (int c = 0; c < numOut; ++c)
                if (out[c] != nullptr)
                    for (int i = 0; i < numSamples; ++i)
                        peak = std::max (peak, std::abs (out[c][i]));
            if (! heard.load())
            {
                longestMs = std::max (longestMs.load(), ms);
                ++callbacks;
                if (peak > 0.01f)
                    heard = true;
            }
            else
            {
                steadyMs = std::max (steadyMs.load(), ms);
                ++steadyCallbacks;
            }
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player.audioDeviceAboutToStart (device); }
        void audioDeviceStopped() override { player.audioDeviceStopped(); }

        juce::AudioIODeviceCallback& player;
        std::atomic<bool> heard { false };
        std::atomic<double> longestMs { 0.0 }, steadyMs { 0.0 };
        std::atomic<int> callbacks { 0 }, steadyCallbacks { 0 };
    };

    // A JACK dummy server of the benchmark's own. JACK keeps a small table of
    // servers in shared memory, and a server killed outright keeps its row
    // until one of the same name starts: the name is fixed, and the server
    // is asked to stop, so it takes its row with it.
    class JackServer
    {
    public:
        JackServer()
        {
            setenv ("JACK_DEFAULT_SERVER", name, 1);
            setenv ("JACK_NO_START_SERVER", "1", 1);
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init (&quiet);
            posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
            const std::string periodText = std::to_string (period);
            const char* args[] = { "jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", periodText.c_str(), nullptr };
            running = posix_spawnp (&pid, "jackd", &quiet, nullptr, const_cast<char* const*> (args), environ) == 0;
            posix_spawn_file_actions_destroy (&quiet);
        }
        ~JackServer()
        {
            if (! running)
                return;
            kill (pid, SIGTERM);
            int status = 0;
            waitpid (pid, &status, 0);
        }
        // A server that refused to start (another run holds the name) has ended.
        bool isRunning() const { return running && waitpid (pid, nullptr, WNOHANG) == 0; }

        static constexpr const char* name = "zuno-standalone-bench";
        bool running = false;

    private:
        pid_t pid = 0;
    };

    struct Home
    {
        Home()
        {
            LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                                      home.folder().getChildFile ("AppData"));
            const auto instrument = home.folder().getChildFile ("Instrument");
            error = makeTinyTestInstrument (instrument);
            KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
            KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");
        }
        ~Home() { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        juce::String error;
    };

    void runMessageLoop (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < until)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
            juce::Thread::sleep (2);
        }
    }

    Home* home = nullptr;
    std::unique_ptr<JackServer> jack;
    juce::MemoryBlock sessionState;

    // Opens the device of this run with the callback, from the settings a
    // musician's session left (as the standalone does); false when there is none.
    bool openDevice (juce::AudioDeviceManager& devices, juce::AudioIODeviceCallback& callback)
    {
        if (! useJack)
            devices.addAudioDeviceType (std::make_unique<StandInType>());
        devices.addAudioCallback (&callback);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", useJack ? "JACK" : "stand-in");
        setup.setAttribute ("audioOutputDeviceName", useJack ? "system" : "stand-in");
        setup.setAttribute ("audioDeviceRate", sampleRate);
        setup.setAttribute ("audioDeviceBufferSize", period);
        // A JACK server takes a moment to come up after it was started.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (devices.initialise (0, 2, &setup, false).isEmpty() && devices.getCurrentAudioDevice() != nullptr
                && devices.getCurrentAudioDeviceType() == setup.getStringAttribute ("deviceType"))
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    // One start of the standalone; false when its first note never sounded.
    bool startOnce (benchmark::State& state, bool withSession, double& longest, double& steady, int& callbacks)
    {
        // The session's instrument takes as long to load as the full default one does.
        Zuno3AudioProcessor::loaderStartDelayMs = withSession ? 450 : 0;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto processor = std::make_unique<Zuno3AudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        juce::AudioDeviceManager devices;
        juce::AudioProcessorPlayer player;
        TimedCallback timed (player);
        if (! openDevice (devices, timed))
        {
            state.SkipWithError ("no audio device");
            return false;
        }
        if (withSession)
            processor->setStateInformation (sessionState.getData(), (int) sessionState.getSize());
        player.setProcessor (processor.get());

        // A key pressed every 100 ms until its note sounds (10 s at most),
        // the message loop running meanwhile as the program's does.
        for (int i = 0; i < 100 && ! timed.heard.load(); ++i)
        {
            auto on = juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100);
            on.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            player.getMidiMessageCollector().addMessageToQueue (on);
            runMessageLoop (100);
        }
        // The session goes on for half a second: its callbacks are the floor.
        runMessageLoop (500);

        devices.removeAudioCallback (&timed);
        player.setProcessor (nullptr);
        devices.closeAudioDevice();
        Zuno3AudioProcessor::loaderStartDelayMs = 0;
        longest = timed.longestMs.load();
        steady = timed.steadyMs.load();
        callbacks = timed.callbacks.load();
        // A JACK server drops a client whose callback overran its timeout:
        // its callbacks stop and no note ever sounds.
        return timed.heard.load();
    }

    void run (benchmark::State& state, bool withSession)
    {
        if (home == nullptr || home->error.isNotEmpty())
        {
            state.SkipWithError ("no instrument");
            return;
        }
        double worst = 0.0, steadyWorst = 0.0;
        int callbacks = 0, silent = 0;
        for (auto _ : state)
        {
            double longest = 0.0, steady = 0.0;
            if (! startOnce (state, withSession, longest, steady, callbacks))
                ++silent;
            if (state.error_occurred())
                return;
            worst = std::max (worst, longest);
            steadyWorst = std::max (steadyWorst, steady);
            state.SetIterationTime (longest / 1000.0);
        }
        state.counters["longest_ms"] = worst;
        state.counters["steady_ms"] = steadyWorst;
        state.counters["period_ms"] = periodMs;
        state.counters["bound_ms"] = 2.0;
        state.counters["callbacks_to_note"] = callbacks;
        state.counters["starts_without_sound"] = silent;
        state.SetLabel (useJack ? "JACK dummy server" : "stand-in device");
    }

    // The program's first start: no session to restore.
    void standaloneFirstStart (benchmark::State& state) { run (state, false); }
    // A later start: the previous session's state (another sub-instrument)
    // comes back and loads again, for as long as the full instrument takes.
    void standaloneStartWithSession (benchmark::State& state) { run (state, true); }
}

BENCHMARK (standaloneFirstStart)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (standaloneStartWithSession)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--device=standin") == 0)
        {
            useJack = false;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    if (useJack)
    {
        jack = std::make_unique<JackServer>();
        juce::Thread::sleep (500);
        useJack = jack->isRunning();
    }
    {
        Home made;
        home = &made;
        {
            // The session a musician left: another sub-instrument than the default.
            Zuno3AudioProcessor previous;
            previous.selectSubInstrument (LocalAppInfo::getInstance().getSubInstrumentCode (1), false);
            previous.waitForLoadToFinish();
            previous.getStateInformation (sessionState);
        }
        benchmark::RunSpecifiedBenchmarks();
        home = nullptr;
    }
    jack.reset();
    benchmark::Shutdown();
    return 0;
}
