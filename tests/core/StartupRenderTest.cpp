// The processor's start-up as hosts drive it: a block right after the first
// preparation, the standalone's first note, what stays running after the last
// instance, and where its diagnostic lines go.

#include "base/KSLogFile.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <map>
#include <thread>

namespace
{
    // The loading thread starts this late, as on a busy machine.
    class LateLoader
    {
    public:
        explicit LateLoader (int ms) { Zuno3AudioProcessor::loaderStartDelayMs = ms; }
        ~LateLoader() { Zuno3AudioProcessor::loaderStartDelayMs = 0; }
    };

    float firstBlockPeak (Zuno3AudioProcessor& p, int blockSize)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        auto midi = InstrumentProcessorTest::note (57, true, 0);
        p.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 0, blockSize);
    }

    std::map<int, std::string> processThreads()
    {
        std::map<int, std::string> threads;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                juce::File::findDirectories))
            threads[entry.getFile().getFileName().getIntValue()] =
                entry.getFile().getChildFile ("comm").loadFileAsString().trim().toStdString();
        return threads;
    }

    // Waits (bounded) for every thread beyond the baseline to end; names those left.
    std::string threadsLeftBeyond (const std::map<int, std::string>& baseline)
    {
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        for (;;)
        {
            std::string extra;
            for (const auto& [id, name] : processThreads())
                if (baseline.count (id) == 0)
                    extra += std::to_string (id) + " '" + name + "' ";
            if (extra.empty() || juce::Time::getMillisecondCounter() >= until)
                return extra;
            juce::Thread::sleep (5);
        }
    }

    class CollectingLogger final : public juce::Logger
    {
    public:
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };
}

// A host that prepares and renders at once, at a real-time process level: the
// first preparation waits for the load that construction started (whose thread
// started late), so the first block plays its note whole.
TEST_F (InstrumentProcessorTest, TheFirstPrepareWaitsForTheLoadSoTheFirstBlockSounds)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    float reference = 0.0f;
    {
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.prepareToPlay (48000.0, 512);
        reference = firstBlockPeak (p, 512);
    }
    ASSERT_GT (reference, 0.01f);

    const LateLoader late (150);
    Zuno3AudioProcessor p;
    ASSERT_TRUE (p.isBusy()) << "silent from the moment the load is asked for, not from when its thread runs";
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.prepareLoadWaits.load(), 1);
    EXPECT_EQ (p.prepareLoadWaitsTimedOut.load(), 0);
    EXPECT_FALSE (p.isBusy());
    EXPECT_NEAR (firstBlockPeak (p, 512), reference, reference * 0.05f);

    // A second preparation has no load to wait for; a restore that reloads makes the next one wait again.
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.prepareLoadWaits.load(), 1);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (p.isThreadRunning());
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.prepareLoadWaits.load(), 2);
    // The same key again: a round-robin layer, so only audible, not the same level.
    EXPECT_GT (firstBlockPeak (p, 512), 0.01f);
}

// The standalone prepares itself while it is constructed and plays the first
// note after start-up.
TEST_F (InstrumentProcessorTest, TheStandalonePlaysTheFirstNoteAfterStartUp)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    const LateLoader late (150);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Zuno3AudioProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_GT (firstBlockPeak (standalone, 512), 0.01f);
}

// The standalone's processor player prepares the processor holding the lock
// its audio callback takes, at start and whenever the device restarts. No
// callback may wait for that work or for a load: the preparation returns at
// once and the work follows on the message loop, the blocks silent until then.
TEST_F (InstrumentProcessorTest, TheStandalonesPlayerNeverWaitsForAPreparation)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Zuno3AudioProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_FALSE (standalone.isPreparationPending()) << "the constructor prepares at once";
    ASSERT_EQ (standalone.hostSampleRate, 44100.0);

    // The previous session comes back and loads (slowly), then the device
    // starts at 48 kHz and, before the message loop turns, restarts at 96 kHz.
    juce::MemoryBlock state;
    standalone.getStateInformation (state);
    const LateLoader late (300);
    standalone.setStateInformation (state.getData(), (int) state.getSize());
    const int waitsBefore = standalone.prepareLoadWaits.load();
    standalone.prepareToPlay (48000.0, 512);
    standalone.prepareToPlay (96000.0, 512);
    EXPECT_TRUE (standalone.isPreparationPending());
    EXPECT_EQ (standalone.prepareLoadWaits.load(), waitsBefore) << "no wait for the load";
    EXPECT_EQ (standalone.hostSampleRate, 44100.0) << "nothing prepared yet";
    // Meanwhile a block returns silence.
    EXPECT_EQ (firstBlockPeak (standalone, 512), 0.0f);

    // The message loop's turn prepares at the last rate asked for; once the
    // load is done the first note sounds.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return ! standalone.isPreparationPending(); }));
    EXPECT_EQ (standalone.hostSampleRate, 96000.0);
    standalone.waitForLoadToFinish();
    EXPECT_GT (firstBlockPeak (standalone, 1024), 0.01f);
}

// Processors made, played and dropped: once the last is gone, no thread that
// they or their modules started is left running.
TEST_F (InstrumentProcessorTest, NoThreadOutlivesTheLastProcessor)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // The framework's own timer thread belongs to the host, here the test.
    struct Tick : juce::Timer
    {
        void timerCallback() override {}
    } tick;
    tick.startTimer (1000);
    tick.stopTimer();
    const auto baseline = processThreads();

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE (cycle);
        {
            Zuno3AudioProcessor first;
            std::unique_ptr<Zuno3AudioProcessor> second;
            if (cycle == 1)
                second = std::make_unique<Zuno3AudioProcessor>();
            // As a DAW opening a project: prepared at its default rate, then at the session's.
            first.prepareToPlay (44100.0, 512);
            first.prepareToPlay (48000.0, 512);
            EXPECT_GT (firstBlockPeak (first, 512), 0.01f);
            // Released and prepared again from another thread, as a host's transport thread flushes plug-ins.
            std::thread flush ([&first] {
                first.releaseResources();
                first.prepareToPlay (48000.0, 512);
            });
            flush.join();
            EXPECT_GT (firstBlockPeak (first, 1024), 0.01f);
            // A second instance destroyed while its load still runs.
            if (cycle == 2)
                second = std::make_unique<Zuno3AudioProcessor>();
        }
        const auto left = threadsLeftBeyond (baseline);
        EXPECT_TRUE (left.empty()) << "still running with no processor left: " << left;
    }
}

// Diagnostic lines go to the product's log file while a processor lives and
// the host has no logger of its own; a host's logger is left alone.
TEST_F (InstrumentProcessorTest, DiagnosticLinesGoToTheProductsLogFile)
{
    ASSERT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    {
        Zuno3AudioProcessor p;
        EXPECT_TRUE (KSLogFile::isInstalled());
        juce::Logger::writeToLog ("set filter type:7");
        p.waitForLoadToFinish();
    }
    EXPECT_FALSE (KSLogFile::isInstalled());
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    const auto file = KSLogFile::getFile();
    ASSERT_TRUE (file.isAChildOf (home.folder())) << file.getFullPathName();
    EXPECT_TRUE (file.loadFileAsString().contains ("set filter type:7\n"));

    // A logger set over ours and handed back only after the last processor went:
    // the next processor's lines still reach the file.
    {
        auto p = std::make_unique<Zuno3AudioProcessor>();
        p->waitForLoadToFinish();
        auto* ours = juce::Logger::getCurrentLogger();
        CollectingLogger over;
        juce::Logger::setCurrentLogger (&over);
        p.reset();
        juce::Logger::setCurrentLogger (ours);
    }
    {
        Zuno3AudioProcessor p;
        EXPECT_TRUE (KSLogFile::isInstalled());
        juce::Logger::writeToLog ("load ir:3");
        p.waitForLoadToFinish();
    }
    EXPECT_TRUE (file.loadFileAsString().contains ("load ir:3\n"));
    juce::Logger::setCurrentLogger (nullptr);

    CollectingLogger hosts;
    juce::Logger::setCurrentLogger (&hosts);
    {
        Zuno3AudioProcessor p;
        EXPECT_FALSE (KSLogFile::isInstalled());
        juce::Logger::writeToLog ("fadeout, fst:1");
        p.waitForLoadToFinish();
    }
    EXPECT_EQ (juce::Logger::getCurrentLogger(), &hosts);
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_TRUE (hosts.lines.contains ("fadeout, fst:1"));
    EXPECT_FALSE (file.loadFileAsString().contains ("fadeout"));
}

// Projects opened and rendered one after another in one process: each
// processor is made while the last one's teardown has only just ended, its
// loading thread starts at another moment each time, and the first block
// (offline or not) plays its note.
TEST_F (InstrumentProcessorTest, BackToBackInstancesEachPlayTheirFirstNote)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    const int runs = juce::SystemStats::getEnvironmentVariable ("ZUNO_BACK_TO_BACK_RUNS", "8").getIntValue();
    for (int run = 0; run < runs; ++run)
    {
        const bool offline = run % 2 == 1;
        const int delayMs = (run * 37) % 400;
        SCOPED_TRACE ("run " + std::to_string (run) + (offline ? ", offline" : ", real time") + ", loader "
                      + std::to_string (delayMs) + " ms late");
        const LateLoader late (delayMs);
        auto p = std::make_unique<Zuno3AudioProcessor>();
        p->setNonRealtime (offline);
        p->prepareToPlay (48000.0, 512);
        const float peak = firstBlockPeak (*p, 512);
        if (peak <= 0.01f)
            FAIL() << "silent first block: load result " << Zuno3ProcessorAccess::lastLoadResult (*p).load()
                   << ", status '" << p->getStatusText() << "', busy " << p->isBusy() << ", loading "
                   << p->isThreadRunning();
    }
}
