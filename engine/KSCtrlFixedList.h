#pragma once

#include <array>
#include <cstddef>

// A list of at most N values in fixed storage, for state the audio thread
// keeps (held notes, chord keys, generated pairs): it never allocates. A
// push onto a full list is refused and reported; order is kept on erase.
template <typename T, size_t N>
class KSCtrlFixedList
{
public:
    bool push_back (const T& value) noexcept
    {
        if (count >= N)
            return false;
        items[count++] = value;
        return true;
    }

    bool insert (size_t index, const T& value) noexcept
    {
        if (count >= N || index > count)
            return false;
        for (size_t i = count; i > index; --i)
            items[i] = items[i - 1];
        items[index] = value;
        ++count;
        return true;
    }

    void erase (size_t index) noexcept
    {
        if (index >= count)
            return;
        for (size_t i = index + 1; i < count; ++i)
            items[i - 1] = items[i];
        --count;
    }

    template <typename Pred>
    void removeIf (Pred&& pred) noexcept
    {
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i)
            if (! pred (items[i]))
                items[kept++] = items[i];
        count = kept;
    }

    // Index of the first value matching, or -1.
    template <typename Pred>
    int findIf (Pred&& pred) const noexcept
    {
        for (size_t i = 0; i < count; ++i)
            if (pred (items[i]))
                return (int) i;
        return -1;
    }

    void clear() noexcept { count = 0; }
    bool empty() const noexcept { return count == 0; }
    bool full() const noexcept { return count == N; }
    size_t size() const noexcept { return count; }
    static constexpr size_t capacity() noexcept { return N; }

    T& operator[] (size_t i) noexcept { return items[i]; }
    const T& operator[] (size_t i) const noexcept { return items[i]; }
    T& back() noexcept { return items[count - 1]; }
    const T& back() const noexcept { return items[count - 1]; }

    T* begin() noexcept { return items.data(); }
    T* end() noexcept { return items.data() + count; }
    const T* begin() const noexcept { return items.data(); }
    const T* end() const noexcept { return items.data() + count; }

private:
    std::array<T, N> items {};
    size_t count = 0;
};
