// What hosts do to the built binaries right after opening a project: a render
// that starts while the instrument still loads, a live session that plays on
// while it loads, and instances made and dropped until the last one is gone.
// The VST2 is driven through the project's own VST2 interface, so the test
// chooses the process level the host reports; the VST3 through JUCE's hosting.

#include "tests/plugin/HostTorture.h"
#include "tests/plugin/HostedBinaries.h"
#include "tests/plugin/Vst2TestHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <map>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    struct Note
    {
        int key;
        double start, length, pitch;
    };

    struct Song
    {
        double seconds;
        std::vector<Note> notes;
    };

    // A saved project's MIDI track: E4 at bar 1 and A3 at bar 3, each held 2 s, at 120 bpm.
    const Song project { 8.0, { { 64, 0.0, 2.0, 329.63 }, { 57, 4.0, 2.0, 220.0 } } };
    // The same two notes a little apart, for many short renders.
    const Song shortSong { 1.4, { { 64, 0.0, 0.4, 329.63 }, { 57, 0.8, 0.4, 220.0 } } };

    int samplesAt (double seconds) { return (int) std::lround (seconds * sampleRate); }

    // The song's events of one block, at their offsets in it.
    juce::MidiBuffer eventsOfBlock (const Song& song, juce::int64 start, int length)
    {
        juce::MidiBuffer midi;
        for (const auto& n : song.notes)
        {
            const auto on = (juce::int64) samplesAt (n.start), off = (juce::int64) samplesAt (n.start + n.length);
            if (on >= start && on < start + length)
                midi.addEvent (juce::MidiMessage::noteOn (1, n.key, (juce::uint8) 100), (int) (on - start));
            if (off >= start && off < start + length)
                midi.addEvent (juce::MidiMessage::noteOff (1, n.key), (int) (off - start));
        }
        return midi;
    }

    // The process level a host reports. VST2 hosts that never say "offline"
    // answer 0 (not supported) or 1 (user thread) during a render as well.
    struct Level
    {
        const char* name;
        bool offline;
        int vst2Answer;
    };
    const Level realTimeUnknown { "real time (VST2 answers 0)", false, 0 };
    const Level realTimeUser { "real time (VST2 answers 1)", false, 1 };
    const Level offline { "offline", true, 4 };

    // One hosted instance, whatever its format.
    class Hosted
    {
    public:
        virtual ~Hosted() = default;
        virtual void prepare() = 0;
        virtual void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::int64 position) = 0;
        virtual void setChunk (const juce::MemoryBlock& chunk) = 0;
        virtual juce::MemoryBlock getChunk() = 0;
    };

    class HostedVst2 final : public Hosted
    {
    public:
        explicit HostedVst2 (std::unique_ptr<Vst2TestHost::Instance> i) : instance (std::move (i)) {}
        void prepare() override { instance->prepare (sampleRate, blockSize); }
        void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::int64 position) override
        {
            instance->process (buffer, midi, position);
        }
        void setChunk (const juce::MemoryBlock& chunk) override { instance->setChunk (chunk); }
        juce::MemoryBlock getChunk() override { return instance->getChunk(); }

    private:
        std::unique_ptr<Vst2TestHost::Instance> instance;
    };

    // A transport that plays, as during a render.
    class PlayingHead final : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setTimeInSamples (position);
            info.setTimeInSeconds ((double) position / sampleRate);
            info.setPpqPosition ((double) position / sampleRate * 2.0);
            return info;
        }
        juce::int64 position = 0;
    };

    class HostedVst3 final : public Hosted
    {
    public:
        explicit HostedVst3 (std::unique_ptr<juce::AudioPluginInstance> i) : instance (std::move (i))
        {
            instance->setPlayHead (&head);
            events.ensureSize (4096);
        }
        ~HostedVst3() override { instance->releaseResources(); }
        void prepare() override { instance->prepareToPlay (sampleRate, blockSize); }
        // Allocates nothing for a block's worth of events, as a host's audio callback.
        void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::int64 position) override
        {
            head.position = position;
            events.clear();
            events.addEvents (midi, 0, -1, 0);
            buffer.clear();
            instance->processBlock (buffer, events);
        }
        void setChunk (const juce::MemoryBlock& chunk) override
        {
            instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
        }
        juce::MemoryBlock getChunk() override
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            return state;
        }
        juce::AudioPluginInstance& plugin() { return *instance; }

    private:
        PlayingHead head;
        juce::MidiBuffer events;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    // What a render made of each note, and what is wrong with it.
    std::string judge (const std::vector<float>& left, const Song& song)
    {
        std::string faults;
        const int window = samplesAt (0.010);
        const auto peakIn = [&left] (int from, int count) {
            float peak = 0.0f;
            for (int i = juce::jmax (0, from); i < juce::jmin ((int) left.size(), from + count); ++i)
                peak = std::max (peak, std::abs (left[(size_t) i]));
            return peak;
        };
        for (const auto& n : song.notes)
        {
            const int on = samplesAt (n.start);
            const float attack = peakIn (on, window), before = peakIn (on - window, window);
            const int held = juce::jmin (samplesAt (n.length) - samplesAt (0.03), samplesAt (0.25));
            const double pitch = HostTorture::measurePitch (left.data() + on + samplesAt (0.03), held, sampleRate);
            const bool sounds = attack > 0.02f && before < attack * 0.5f;
            const bool inTune = std::abs (pitch - n.pitch) < n.pitch * 0.015;
            if (! sounds || ! inTune)
                faults += "note " + std::to_string (n.key) + " at " + std::to_string (n.start) + " s: attack "
                          + std::to_string (attack) + " (before it " + std::to_string (before) + "), pitch "
                          + std::to_string (pitch) + "; ";
        }
        for (const float x : left)
            if (! std::isfinite (x))
                return faults + "samples that are not finite";
        return faults;
    }

    // The threads of this process, by id, with their names.
    std::map<int, std::string> processThreads()
    {
        std::map<int, std::string> threads;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                juce::File::findDirectories))
        {
            const int id = entry.getFile().getFileName().getIntValue();
            threads[id] = entry.getFile().getChildFile ("comm").loadFileAsString().trim().toStdString();
        }
        return threads;
    }

    std::string threadsBeyond (const std::map<int, std::string>& baseline)
    {
        std::string extra;
        for (const auto& [id, name] : processThreads())
            if (baseline.count (id) == 0)
                extra += std::to_string (id) + " '" + name + "' ";
        return extra;
    }

    // Waits (bounded) until no thread is left beyond the baseline; describes those that are.
    std::string waitForThreadsToEnd (const std::map<int, std::string>& baseline)
    {
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        auto extra = threadsBeyond (baseline);
        while (! extra.empty() && juce::Time::getMillisecondCounter() < until)
        {
            juce::Thread::sleep (5);
            extra = threadsBeyond (baseline);
        }
        return extra;
    }

    // This thread's time on the processor (exact, from its CPU clock), waiting
    // to get it (the scheduler's run delay, settled at each switch-in), how
    // often it gave the processor up on its own (a lock or I/O it waited for)
    // and the page faults it took. The scheduler's own running total is only
    // brought up to date at ticks and switches, a few milliseconds late, so
    // it is not used.
    struct SchedulerTimes
    {
        double running = 0.0, runnable = 0.0;
        long voluntarySwitches = 0, pageFaults = 0;
    };

    SchedulerTimes schedulerTimes()
    {
        SchedulerTimes t;
        timespec cpu {};
        if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            t.running = (double) cpu.tv_sec + (double) cpu.tv_nsec * 1e-9;
        char text[128] = {};
        if (const int fd = ::open ("/proc/thread-self/schedstat", O_RDONLY); fd >= 0)
        {
            const auto got = ::read (fd, text, sizeof (text) - 1);
            ::close (fd);
            unsigned long long run = 0, wait = 0;
            if (got > 0 && std::sscanf (text, "%llu %llu", &run, &wait) == 2)
                t.runnable = (double) wait * 1e-9;
        }
        rusage usage {};
        if (getrusage (RUSAGE_THREAD, &usage) == 0)
        {
            t.voluntarySwitches = usage.ru_nvcsw;
            t.pageFaults = usage.ru_minflt + usage.ru_majflt;
        }
        return t;
    }

    // The time a virtual machine's host took from each processor (its steal
    // time, in the kernel's 10 ms ticks; none where none is reported).
    struct StolenTicks
    {
        std::array<unsigned long long, 512> ticks {};

        static StolenTicks now()
        {
            StolenTicks t;
            // Read by the host's audio thread alone.
            static char text[1 << 16];
            const auto fd = ::open ("/proc/stat", O_RDONLY);
            if (fd < 0)
                return t;
            const auto got = ::read (fd, text, sizeof (text) - 1);
            ::close (fd);
            text[got > 0 ? got : 0] = 0;
            for (const char* line = std::strstr (text, "\ncpu"); line != nullptr; line = std::strstr (line + 1, "\ncpu"))
            {
                unsigned processor = 0;
                unsigned long long f[8] {};
                if (std::sscanf (line, "\ncpu%u %llu %llu %llu %llu %llu %llu %llu %llu", &processor, f, f + 1, f + 2,
                                 f + 3, f + 4, f + 5, f + 6, f + 7)
                        == 9
                    && processor < t.ticks.size())
                    t.ticks[processor] = f[7];
            }
            return t;
        }

        unsigned long long since (const StolenTicks& earlier, int processor) const
        {
            return processor >= 0 && (size_t) processor < ticks.size() ? ticks[(size_t) processor] - earlier.ticks[(size_t) processor]
                                                                     : 0;
        }
    };

    class HostedRenderTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            const auto installed = installTinyInstrumentWithTool();
            ASSERT_TRUE (installed.isEmpty()) << installed;
            if (isVst2())
            {
                vst2 = std::make_unique<Vst2TestHost> (HostedBinaries::fileOf (1));
                ASSERT_TRUE (vst2->isLoaded()) << dlerror();
                loaderDelay = reinterpret_cast<void (*) (int)> (vst2->findFunction ("zunoSetLoaderStartDelay"));
            }
            else
            {
                formats.addDefaultFormats();
                description = HostedBinaries::describe (formats, 0);
                ASSERT_EQ (description.name, "Kelvane Guitar ZU");
                // The library JUCE's host loads for the bundle, held here too for the seam.
                const auto library = HostedBinaries::fileOf (0).getChildFile ("Contents/x86_64-linux/ZUNO3.so");
                vst3Library = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
                ASSERT_NE (vst3Library, nullptr) << dlerror();
                loaderDelay = reinterpret_cast<void (*) (int)> (dlsym (vst3Library, "zunoSetLoaderStartDelay"));
            }
            ASSERT_NE (loaderDelay, nullptr) << "the binary lets a test slow its loading thread";
        }

        void TearDown() override
        {
            if (loaderDelay != nullptr)
                loaderDelay (0);
            vst2.reset();
            if (vst3Library != nullptr)
                dlclose (vst3Library);
        }

        bool isVst2() const { return GetParam() == 1; }

        std::vector<Level> levels() const
        {
            return isVst2() ? std::vector<Level> { realTimeUnknown, realTimeUser, offline }
                            : std::vector<Level> { realTimeUnknown, offline };
        }

        // A new instance as a host opens a project's plug-in: constructed, its
        // process level as the host will report it, not yet prepared.
        std::unique_ptr<Hosted> open (const Level& level)
        {
            if (isVst2())
            {
                Vst2TestHost::processLevel = level.vst2Answer;
                auto instance = vst2->open();
                EXPECT_NE (instance, nullptr);
                return instance != nullptr ? std::make_unique<HostedVst2> (std::move (instance)) : nullptr;
            }
            juce::String error;
            auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;
            if (instance == nullptr)
                return {};
            instance->setNonRealtime (level.offline);
            return std::make_unique<HostedVst3> (std::move (instance));
        }

        // Prepared and rendered at once, block after block with no pause, as a render does.
        static std::vector<float> render (Hosted& p, const Song& song)
        {
            p.prepare();
            juce::AudioBuffer<float> buffer (2, blockSize);
            std::vector<float> left;
            const int total = samplesAt (song.seconds);
            left.reserve ((size_t) total + blockSize);
            for (juce::int64 at = 0; at < total; at += blockSize)
            {
                p.process (buffer, eventsOfBlock (song, at, blockSize), at);
                left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            }
            return left;
        }

        // After a faulty render: whether the instance plays a note at all in
        // the seconds that follow, which tells an instrument that came late
        // from one that never came.
        static std::string laterNotes (Hosted& p, juce::int64 from)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            const int blocksPerTry = samplesAt (0.25) / blockSize;
            for (int attempt = 0; attempt < 12; ++attempt)
            {
                float peak = 0.0f;
                for (int b = 0; b < blocksPerTry; ++b, from += blockSize)
                {
                    juce::MidiBuffer midi;
                    if (b == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
                    if (b == blocksPerTry - 1)
                        midi.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
                    p.process (buffer, midi, from);
                    peak = std::max (peak, buffer.getMagnitude (0, 0, blockSize));
                }
                if (peak > 0.02f)
                    return "; a note " + std::to_string (attempt * 250) + " ms after the render sounded";
            }
            return "; no note sounded in the 3 s after the render";
        }

        // After a faulty render: the product's own log lines (a prepare that
        // gave up waiting, a load that failed), from the log files in the home.
        std::string productLog() const
        {
            std::string text;
            for (const auto& f : home.folder().findChildFiles (juce::File::findFiles, true, "*.log"))
            {
                auto lines = juce::StringArray::fromLines (f.loadFileAsString());
                lines.removeEmptyStrings();
                lines.removeRange (0, lines.size() - 20);
                text += "; log " + f.getFileName().toStdString() + ": " + lines.joinIntoString (" | ").toStdString();
            }
            return text.empty() ? "; no log file" : text;
        }

        TemporaryHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        juce::AudioPluginFormatManager formats;
        juce::PluginDescription description;
        std::unique_ptr<Vst2TestHost> vst2;
        void* vst3Library = nullptr;
        void (*loaderDelay) (int) = nullptr;
    };
}

// A musician's batch render: the host opens the project, prepares the
// instrument and renders at once, while the instrument still loads on a
// machine that may be busy. Every note is there, at its sample and pitch,
// whatever process level the host reports.
TEST_P (HostedRenderTest, ARenderRightAfterOpeningHasEveryNoteAtItsSample)
{
    for (const auto& level : levels())
    {
        SCOPED_TRACE (level.name);
        loaderDelay (150);
        auto p = open (level);
        ASSERT_NE (p, nullptr);
        const auto faults = judge (render (*p, project), project);
        EXPECT_TRUE (faults.empty()) << faults;
    }

    // Many renders, each with the loading thread starting at another moment.
    const auto all = levels();
    for (int run = 0; run < 50; ++run)
    {
        const auto& level = all[(size_t) run % all.size()];
        const int delayMs = (run * 37) % 400;
        SCOPED_TRACE (std::string (level.name) + ", run " + std::to_string (run) + ", loader "
                      + std::to_string (delayMs) + " ms late");
        loaderDelay (delayMs);
        auto p = open (level);
        ASSERT_NE (p, nullptr);
        const auto faults = judge (render (*p, shortSong), shortSong);
        if (! faults.empty())
            FAIL() << faults << laterNotes (*p, samplesAt (shortSong.seconds)) << productLog();
    }
}

// A live session: the host reports real time and asks for each block when its
// period comes. A project's state arrives while it plays, and the instrument
// loads again; no block waits for that, and the notes sound once it has loaded.
TEST_P (HostedRenderTest, ALiveHostsBlocksNeverWaitForTheLoad)
{
    loaderDelay (0);
    auto p = open (realTimeUser);
    ASSERT_NE (p, nullptr);
    p->prepare();
    const auto state = p->getChunk();
    ASSERT_GT (state.getSize(), 8u);

    const double period = blockSize / sampleRate;
    std::atomic<bool> reloading { false }, heardAfterReload { false }, stop { false };
    std::atomic<int> blocksDuringLoad { 0 };
    std::vector<std::string> stalls;

    // The host's audio thread: one block per period, a note now and then.
    std::thread audio ([&] {
        juce::Thread::setCurrentThreadName ("host audio");
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer noteOn, quiet;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        noteOn.addEvent (juce::MidiMessage::noteOff (1, 57), blockSize - 1);
        auto next = std::chrono::steady_clock::now();
        const auto until = next + std::chrono::seconds (30);
        for (juce::int64 block = 0; ! stop.load() && std::chrono::steady_clock::now() < until; ++block)
        {
            const bool sending = block % 24 == 0;
            const bool afterReload = reloading.load();
            const int processorBefore = sched_getcpu();
            const auto stolenBefore = StolenTicks::now();
            const auto before = schedulerTimes();
            const auto started = std::chrono::steady_clock::now();
            p->process (buffer, sending ? noteOn : quiet, block * blockSize);
            const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            const auto after = schedulerTimes();
            const int processorAfter = sched_getcpu();
            const auto stolenAfter = StolenTicks::now();
            const auto stolen = stolenAfter.since (stolenBefore, processorBefore)
                                + (processorAfter != processorBefore ? stolenAfter.since (stolenBefore, processorAfter) : 0);

            // Time off the processor that the machine did not take, in a block
            // that gave the processor up: the block waited. A wait inside a
            // page fault is the kernel's: on a busy machine it moves pages to
            // make room for large ones (compaction, locked pages included),
            // and a thread touching a page in flight waits for the move.
            // Where the virtual machine's host took the processor away, the
            // thread's CPU clock runs on: it shows no work of the block's.
            const double running = after.running - before.running, runnable = after.runnable - before.runnable;
            const double waited = wall - running - runnable;
            const long switches = after.voluntarySwitches - before.voluntarySwitches;
            const long faults = after.pageFaults - before.pageFaults;
            const bool waitedForThePlugIn = switches > faults && waited > period * 0.5;
            const bool ranTooLong = running > period && stolen == 0;
            if (wall > period && (waitedForThePlugIn || ranTooLong))
                stalls.push_back ("block " + std::to_string (block) + ": " + std::to_string (wall * 1000.0) + " ms, "
                                  + std::to_string (waited * 1000.0) + " ms of it waiting in "
                                  + std::to_string (switches) + " waits (" + std::to_string (faults)
                                  + " page faults), " + std::to_string (running * 1000.0) + " ms running, "
                                  + std::to_string (stolen * 10) + " ms taken by the machine's host");
            if (afterReload)
                ++blocksDuringLoad;
            if (afterReload && buffer.getMagnitude (0, 0, blockSize) > 0.02f)
                heardAfterReload = true;

            next += std::chrono::microseconds ((int) (period * 1e6));
            std::this_thread::sleep_until (next);
        }
    });

    // A while into the session, the project's state comes again, slowly loaded.
    juce::Thread::sleep (200);
    loaderDelay (300);
    p->setChunk (state);
    // The load has begun (and lasts longer than the restore took): a note heard from now on is the reloaded instrument's.
    reloading = true;
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (! heardAfterReload.load() && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (5);
    stop = true;
    audio.join();

    EXPECT_TRUE (heardAfterReload.load()) << "a note sounds once the instrument has loaded again";
    EXPECT_GT (blocksDuringLoad.load(), 20) << "blocks ran while the instrument loaded";
    std::string text;
    for (const auto& s : stalls)
        text += "\n  " + s;
    EXPECT_TRUE (stalls.empty()) << "blocks that waited longer than a period:" << text;
}

// The host's audio thread, block after block, through each format's wrapper:
// notes, controllers and the bender, blocks of every length up to the
// prepared one (and of none), and not one heap call once the thread has made
// its first (the framework's per-thread storage comes on first use).
TEST_P (HostedRenderTest, BlocksOnTheHostsAudioThreadAllocateNothing)
{
    loaderDelay (0);
    auto p = open (realTimeUser);
    ASSERT_NE (p, nullptr);
    p->prepare();
    ASSERT_EQ (laterNotes (*p, 0).find ("no note"), std::string::npos) << "the instrument loads";

    constexpr int numBlocks = 600;
    std::vector<juce::MidiBuffer> midi ((size_t) numBlocks);
    std::vector<int> lengths ((size_t) numBlocks);
    for (int b = 0; b < numBlocks; ++b)
    {
        lengths[(size_t) b] = b % 11 == 0 ? 0 : 1 + (b * 193) % blockSize;
        const int last = juce::jmax (0, lengths[(size_t) b] - 1);
        auto& m = midi[(size_t) b];
        if (b % 6 == 0)
            m.addEvent (juce::MidiMessage::noteOn (1, 40 + (b * 7) % 36, (juce::uint8) (60 + b % 60)), 0);
        if (b % 6 == 4)
            m.addEvent (juce::MidiMessage::allNotesOff (1), last);
        if (b % 3 == 0)
            m.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), last / 2);
        if (b % 4 == 1)
            m.addEvent (juce::MidiMessage::pitchWheel (1, (b * 331) % 16384), last);
    }

    size_t heapCalls = 0;
    float peak = 0.0f;
    runOnAudioThread ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::int64 position = 0;
        const auto block = [&] (int b) {
            const int n = lengths[(size_t) b];
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            p->process (view, midi[(size_t) b], position);
            position += n;
            if (n > 0)
                peak = std::max (peak, view.getMagnitude (0, 0, n));
        };
        for (int b = 0; b < 60; ++b)
            block (b);
        const AllocationCounter counter;
        for (int b = 0; b < numBlocks; ++b)
            block (b);
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (peak, 0.02f) << "notes sounded";
}

// Instances made, rendered and dropped in one process, two at a time as
// well: once the last is gone, every thread the plug-in started has ended,
// and (VST2) the library unloads without anything of it still running.
TEST_P (HostedRenderTest, EveryThreadThePluginStartedEndsWithItsLastInstance)
{
    loaderDelay (0);
    // The host's own threads (JUCE's timer thread among them) are there before the plug-in's.
    struct Tick : juce::Timer
    {
        void timerCallback() override {}
    } tick;
    tick.startTimer (1000);
    const auto hasTimerThread = [] {
        for (const auto& [id, name] : processThreads())
            if (name == "JUCE Timer")
                return true;
        return false;
    };
    // The framework starts its timer thread from the message loop.
    for (int i = 0; i < 1000 && ! hasTimerThread(); ++i)
        HostTorture::pumpMessages (5);
    ASSERT_TRUE (hasTimerThread());
    tick.stopTimer();
    const auto baseline = processThreads();

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        {
            auto first = open (cycle == 1 ? offline : realTimeUnknown);
            ASSERT_NE (first, nullptr);
            std::unique_ptr<Hosted> second;
            if (cycle == 2)
                second = open (realTimeUser);
            EXPECT_TRUE (judge (render (*first, shortSong), shortSong).empty());
            if (second != nullptr)
            {
                EXPECT_TRUE (judge (render (*second, shortSong), shortSong).empty());
            }
        }
        HostTorture::pumpMessages (0);
        const auto left = waitForThreadsToEnd (baseline);
        EXPECT_TRUE (left.empty()) << "still running with no instance left: " << left;
    }

    if (isVst2())
    {
        // The seam lives in the library: gone with it.
        loaderDelay = nullptr;
        vst2.reset();
        EXPECT_TRUE (waitForThreadsToEnd (baseline).empty()) << "after the library was unloaded";
    }
}

// The hold pedal (controller 64) as a host plays it, with the looped
// instrument: a note released while the pedal is down sounds on at its pitch
// until the pedal is lifted, as the same note held by its key does, and ends
// after the pedal comes up.
TEST_P (HostedRenderTest, AHeldNoteSoundsUntilTheHoldPedalIsLifted)
{
    const auto installed = installTinyInstrumentWithTool (true);
    ASSERT_TRUE (installed.isEmpty()) << installed;
    loaderDelay (0);

    struct Take
    {
        const char* name;
        double pedalDown, keyUp, pedalUp; // seconds; negative: never
    };
    constexpr double length = 2.0;
    const Take keyHeld { "the key held to 1.3 s", -1.0, 1.3, -1.0 };
    const Take takes[] = { { "pedal down after the note, key up, pedal up 1 s later", 0.1, 0.3, 1.3 },
                           { "pedal down before the note, key up, pedal up 1 s later", 0.0, 0.3, 1.3 },
                           // Pedal and key a few milliseconds apart, in one block of the host's.
                           { "pedal down and key up in one block, pedal up 1 s later", 0.3, 0.305, 1.3 } };

    const auto play = [this] (const Take& take) {
        auto p = open (realTimeUser);
        std::vector<float> left;
        if (p == nullptr)
            return left;
        p->prepare();
        juce::AudioBuffer<float> buffer (2, blockSize);
        const auto at = [] (double seconds, juce::int64 start) {
            const auto s = (juce::int64) samplesAt (seconds);
            return seconds >= 0.0 && s >= start && s < start + blockSize ? (int) (s - start) : -1;
        };
        for (juce::int64 start = 0; start < samplesAt (length); start += blockSize)
        {
            juce::MidiBuffer midi;
            if (const int o = at (take.pedalDown, start); o >= 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), o);
            if (const int o = at (0.01, start); o >= 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), o);
            if (const int o = at (take.keyUp, start); o >= 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, 57), o);
            if (const int o = at (take.pedalUp, start); o >= 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), o);
            p->process (buffer, midi, start);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return left;
    };
    const auto rms = [] (const std::vector<float>& x, double from, double to) {
        double sum = 0.0;
        const int a = samplesAt (from), b = juce::jmin ((int) x.size(), samplesAt (to));
        for (int i = a; i < b; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        return b > a ? std::sqrt (sum / (b - a)) : 0.0;
    };

    const auto reference = play (keyHeld);
    ASSERT_GT (rms (reference, 1.0, 1.3), 0.02) << "the looped note sounds while its key is held";
    for (const auto& take : takes)
    {
        SCOPED_TRACE (take.name);
        const auto held = play (take);
        ASSERT_FALSE (held.empty());
        // Between the key coming up and the pedal coming up: as loud as the held key, at its pitch.
        for (const double from : { 0.4, 0.8, 1.1 })
            EXPECT_GT (rms (held, from, from + 0.2), rms (reference, from, from + 0.2) * 0.7) << "at " << from << " s";
        const double pitch = HostTorture::measurePitch (held.data() + samplesAt (1.0), samplesAt (0.25), sampleRate);
        EXPECT_NEAR (pitch, 220.0, 220.0 * 0.015);
        // Lifting the pedal ends the note as its key would have.
        EXPECT_LT (rms (held, 1.7, 2.0), rms (held, 1.0, 1.3) * 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P (Binaries, HostedRenderTest, ::testing::Values (0, 1),
                          [] (const auto& info) { return HostedBinaries::testNameOf (info.param); });
