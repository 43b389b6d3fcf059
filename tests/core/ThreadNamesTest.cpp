#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace
{
    juce::String commOf (const juce::File& task)
    {
        return task.getChildFile ("comm").loadFileAsString().trimEnd();
    }

    // Every thread of this process but the main one, by id, with the name
    // Linux shows for it.
    juce::StringPairArray otherThreads()
    {
        juce::StringPairArray threads;
        const auto self = juce::String ((int) getpid());
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getFileName() != self)
                threads.set (task.getFileName(), commOf (task));
        return threads;
    }
}

// A name longer than the 15 characters Linux keeps is refused, and the
// thread goes on showing the name it inherited, the process's own (as
// does a thread nobody names): in ps, gdb and perf it cannot be told apart.
TEST_F (InstrumentProcessorTest, EveryThreadThePlugInStartsIsNamed)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    const auto processName = commOf (juce::File ("/proc/self"));

    {
        Zuno3AudioProcessor processor;
        processor.waitForThreadToExit (-1);
        processor.prepareToPlay (48000.0, 256);
        // The reverb, the amp's room and cabinets load through the convolution's loader.
        Zuno3ProcessorAccess::fxModule (processor).reverb.setEnabled (true);
        Zuno3ProcessorAccess::fxModule (processor).reverb.setSize (60);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto unnamed = [&] {
            juce::StringArray found;
            const auto threads = otherThreads();
            for (const auto& id : threads.getAllKeys())
                if (threads[id] == processName || threads[id].isEmpty())
                    found.add (id);
            return found;
        };
        // A thread shows the inherited name from its start until it names
        // itself: wait for the exact condition, with a generous bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        juce::StringArray left;
        do
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            left = unnamed();
            if (left.isEmpty())
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE (left.isEmpty()) << "threads named like the process: " << left.joinIntoString (", ");

        const auto names = otherThreads().getAllValues();
        for (const auto* expected : { "ZUNO control", "ZUNO IR loader", "ZUNO disk" })
            EXPECT_TRUE (names.contains (expected)) << expected << " among " << names.joinIntoString (", ");
    }
}
