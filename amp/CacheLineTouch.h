#pragma once

#include <algorithm>
#include <cstddef>

// One read per cache line of bytes [from, to) of a table of `size` bytes,
// summed so the compiler keeps every read: what a stage about to play would
// otherwise fetch one miss at a time, fetched ahead while nothing waits.
inline float touchCacheLines (const void* data, size_t size, size_t from, size_t to) noexcept
{
    constexpr size_t line = 64;
    const auto* bytes = static_cast<const unsigned char*> (data);
    unsigned sum = 0;
    for (size_t k = from; k < std::min (to, size); k += line)
        sum += bytes[k];
    return (float) sum;
}
