#pragma once
// Starts a configured zita-convolver and waits until every partition level's
// thread runs. A level's thread marks itself running only once it is
// scheduled; stopping a level before that leaves its thread waiting for a
// trigger that never comes, and `cleanup` then waits for it for ever. So
// silence is fed, synchronously, until each level has finished a cycle
// (two of its partitions); silence leaves the convolution's state at zero.
#include <zita-convolver.h>

#include <cstdint>
#include <cstring>

inline int startZitaConvolver (Convproc& conv, uint32_t inputs, uint32_t quantum, uint32_t maxPartition)
{
    if (const int error = conv.start_process (0, 0); error != 0)
        return error;
    for (uint32_t b = 0; b <= 2 * maxPartition / quantum; ++b)
    {
        for (uint32_t i = 0; i < inputs; ++i)
            std::memset (conv.inpdata (i), 0, sizeof (float) * quantum);
        conv.process (true);
    }
    return 0;
}
