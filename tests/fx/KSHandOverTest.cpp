/*
 * Exercises a hand-over of heap objects from a control thread, which publishes and collects, to an
 * audio thread, which adopts. Tracked counts its live objects and records the thread that frees
 * each one, so a test can tell both that replaced objects die and where. The first test steps
 * through the pending and returned states on one thread, and the second streams objects between
 * two threads until 2000 have been adopted.
 */
#include "fx/KSHandOver.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace
{
    // Records which thread frees each object.
    struct Tracked
    {
        explicit Tracked (int v) : value (v) { ++alive; }
        ~Tracked()
        {
            --alive;
            // Destructors may run on the control thread and on the main thread, so the set needs
            // the mutex.
            const std::lock_guard<std::mutex> hold (lock);
            freedOn.insert (std::this_thread::get_id());
        }

        int value;
        static std::atomic<int> alive;
        static std::mutex lock;
        static std::set<std::thread::id> freedOn;
    };
    std::atomic<int> Tracked::alive { 0 };
    std::mutex Tracked::lock;
    std::set<std::thread::id> Tracked::freedOn;
}

TEST (KSHandOver, PublishAdoptAndReturn)
{
    {
        KSHandOver<Tracked, 2> h;
        EXPECT_EQ (h.adopt(), nullptr);
        h.publish (std::make_unique<Tracked> (1));
        h.publish (std::make_unique<Tracked> (2)); // replaces the unadopted one here
        EXPECT_EQ (Tracked::alive.load(), 1);
        EXPECT_EQ (h.adopt()->value, 2);

        // While the return queue is full a new object waits for a later block.
        h.publish (std::make_unique<Tracked> (3));
        // Adopting 3 sends 2 back, and adopting 4 sends 3 back, which fills both return places.
        // Object 5 then stays pending until collect frees 2 and 3.
        h.adopt();
        h.publish (std::make_unique<Tracked> (4));
        h.adopt();
        EXPECT_EQ (h.returnedCount(), 2);
        h.publish (std::make_unique<Tracked> (5));
        EXPECT_EQ (h.adopt()->value, 4);
        EXPECT_TRUE (h.hasPending());
        EXPECT_EQ (h.collect(), 2);
        EXPECT_EQ (h.adopt()->value, 5);
        EXPECT_EQ (h.collect(), 1);
    }
    EXPECT_EQ (Tracked::alive.load(), 0);
}

TEST (KSHandOver, AudioThreadNeverAllocatesOrFreesWhileObjectsStream)
{
    {
        const std::lock_guard<std::mutex> hold (Tracked::lock);
        Tracked::freedOn.clear();
    }
    KSHandOver<Tracked> h;
    std::atomic<bool> stop { false };
    std::atomic<int> published { 0 };
    std::thread::id controlThread;

    // One control thread publishes and collects, as the control worker does.
    std::thread control ([&] {
        int next = 1;
        while (! stop.load())
        {
            h.publish (std::make_unique<Tracked> (next++));
            ++published;
            h.collect();
            std::this_thread::yield();
        }
    });
    // Read before the join, because a joined std::thread reports an empty id.
    controlThread = control.get_id();

    size_t calls = 1;
    int adopted = 0, backwards = 0;
    runOnAudioThread ([&] {
        AllocationCounter counter;
        int last = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (adopted < 2000 && std::chrono::steady_clock::now() < deadline)
        {
            auto* current = h.adopt();
            // adopt returns the current object again when nothing new is waiting, so only a
            // changed value counts as an adoption.
            if (current != nullptr && current->value != last)
            {
                if (current->value < last)
                    ++backwards;
                last = current->value;
                ++adopted;
            }
        }
        calls = counter.heapCalls();
    });
    stop = true;
    control.join();
    // Frees what came back after the control loop's last pass, on this thread, which is why its id
    // is accepted below.
    h.collect();

    EXPECT_EQ (calls, 0u);
    EXPECT_EQ (adopted, 2000);
    EXPECT_EQ (backwards, 0) << "objects are adopted in the order published";
    EXPECT_EQ (h.returnedCount(), 0);
    const int kept = (h.current() != nullptr ? 1 : 0) + (h.hasPending() ? 1 : 0);
    EXPECT_EQ (Tracked::alive.load(), kept) << "everything replaced was freed";
    const std::lock_guard<std::mutex> hold (Tracked::lock);
    for (auto id : Tracked::freedOn)
        EXPECT_TRUE (id == controlThread || id == std::this_thread::get_id()) << "freed off the audio thread";
}
