/*
 * Runs the function on a fresh thread and returns once it has finished.
 */
#include "tests/support/AllocationCounter.h"

#include <thread>

void runOnAudioThread (const std::function<void()>& fn)
{
    std::thread audio (fn);
    audio.join();
}
