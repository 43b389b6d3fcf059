#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// One 32-bit value of a value type (a record copied as a whole) that one
// thread changes while another reads it: a relaxed atomic that copies.
class KSAtomicInt
{
public:
    // Deliberately implicit, as the plain int it stands for.
    KSAtomicInt (int32_t v = 0) noexcept : value (v) {}
    KSAtomicInt (const KSAtomicInt& other) noexcept : value (other.get()) {}
    KSAtomicInt& operator= (const KSAtomicInt& other) noexcept { return *this = other.get(); }
    KSAtomicInt& operator= (int32_t v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        return *this;
    }
    int32_t get() const noexcept { return value.load (std::memory_order_relaxed); }
    operator int32_t() const noexcept { return get(); }

private:
    std::atomic<int32_t> value;
};

// A short list of 32-bit values that one thread changes while another reads
// it, typically the audio thread (string channels, velocity-layer bounds).
// Every element and the count are relaxed atomics: a reader sees each element
// whole, old or new, and never waits. Elements are written before the count
// that makes them visible grows. The room is fixed, so nothing here allocates;
// values beyond it are dropped.
class KSAtomicIntArray
{
public:
    static constexpr size_t capacity = 16;

    KSAtomicIntArray() = default;
    KSAtomicIntArray (std::initializer_list<int32_t> values) noexcept { assign (values.begin(), values.end()); }
    // Deliberately implicit: lookups are called with plain lists in tests and tools.
    KSAtomicIntArray (const std::vector<int32_t>& values) noexcept { assign (values.begin(), values.end()); }
    KSAtomicIntArray (const KSAtomicIntArray& other) noexcept { *this = other; }

    KSAtomicIntArray& operator= (const KSAtomicIntArray& other) noexcept
    {
        if (this != &other)
        {
            const size_t n = other.size();
            for (size_t i = 0; i < n; ++i)
                set (i, other[i]);
            count.store (n, std::memory_order_release);
        }
        return *this;
    }
    KSAtomicIntArray& operator= (std::initializer_list<int32_t> values) noexcept
    {
        assign (values.begin(), values.end());
        return *this;
    }
    KSAtomicIntArray& operator= (const std::vector<int32_t>& values) noexcept
    {
        assign (values.begin(), values.end());
        return *this;
    }

    size_t size() const noexcept { return count.load (std::memory_order_acquire); }
    bool empty() const noexcept { return size() == 0; }

    // i below size(); an index past the room reads 0.
    int32_t operator[] (size_t i) const noexcept
    {
        return i < capacity ? values[i].load (std::memory_order_relaxed) : 0;
    }
    void set (size_t i, int32_t value) noexcept
    {
        if (i < capacity)
            values[i].store (value, std::memory_order_relaxed);
    }

    void push_back (int32_t value) noexcept
    {
        const size_t n = size();
        if (n >= capacity)
            return;
        set (n, value);
        count.store (n + 1, std::memory_order_release);
    }
    void clear() noexcept { count.store (0, std::memory_order_release); }

    std::vector<int32_t> toVector() const
    {
        std::vector<int32_t> out;
        const size_t n = size();
        for (size_t i = 0; i < n; ++i)
            out.push_back ((*this)[i]);
        return out;
    }

private:
    template <typename It>
    void assign (It first, It last) noexcept
    {
        size_t n = 0;
        for (; first != last && n < capacity; ++first, ++n)
            set (n, *first);
        count.store (n, std::memory_order_release);
    }

    std::array<std::atomic<int32_t>, capacity> values {};
    std::atomic<size_t> count { 0 };
};
