#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

// One widget built in place inside its owner instead of on the heap.
template <typename T>
class InplaceMember
{
public:
    InplaceMember() = default;
    ~InplaceMember() { reset(); }
    InplaceMember (const InplaceMember&) = delete;
    InplaceMember& operator= (const InplaceMember&) = delete;

    template <typename... Args>
    T& construct (Args&&... args)
    {
        reset();
        auto* object = new (storage) T (std::forward<Args> (args)...);
        constructed = true;
        return *object;
    }

    void reset()
    {
        if (constructed)
        {
            auto* object = get();
            constructed = false;
            object->~T();
        }
    }

    // Builds the child, replacing (destroying first) one that lives here.
    template <typename... Args>
    T* emplace (Args&&... args)
    {
        return &construct (std::forward<Args> (args)...);
    }

    explicit operator bool() const noexcept { return constructed; }

    T* get() noexcept { return constructed ? std::launder (reinterpret_cast<T*> (storage)) : nullptr; }
    const T* get() const noexcept { return constructed ? std::launder (reinterpret_cast<const T*> (storage)) : nullptr; }
    T* operator->() noexcept { return get(); }
    T& operator*() noexcept { return *get(); }

private:
    alignas (T) unsigned char storage[sizeof (T)];
    bool constructed = false;
};

// A fixed group of sibling widgets built in place, in index order. Its one
// decision of its own is indexOf, which turns a widget pointer from a
// callback back into the widget's index by bisecting over the slot
// addresses (they rise with the index). Message thread, like its widgets.
template <typename T, int N>
class InplaceMemberArray
{
    static_assert (N > 0, "an empty group has no slots to search");

public:
    InplaceMemberArray() = default;
    ~InplaceMemberArray() { reset(); }
    InplaceMemberArray (const InplaceMemberArray&) = delete;
    InplaceMemberArray& operator= (const InplaceMemberArray&) = delete;

    // Builds the next slot in index order (slot `size()`); null when all N
    // slots are taken.
    template <typename... Args>
    T* constructNext (Args&&... args)
    {
        return constructAt (count, std::forward<Args> (args)...);
    }

    // Builds slot i when it is empty, leaving the slots before it empty (an
    // owner that skips an unavailable item); null when i is out of range or
    // already built. The flag is set once the element exists, so a throwing
    // constructor leaves no slot marked live.
    template <typename... Args>
    T* constructAt (int i, Args&&... args)
    {
        if (i < 0 || i >= N || constructed[i])
            return nullptr;
        auto* object = new (slotAddress (i)) T (std::forward<Args> (args)...);
        constructed[i] = true;
        count = highest (count, i + 1);
        return object;
    }

    // The owners' names: append builds the next slot, get(i) is slot i or null.
    template <typename... Args>
    T* append (Args&&... args)
    {
        return constructNext (std::forward<Args> (args)...);
    }
    T* get (int i) noexcept { return (*this)[i]; }
    const T* get (int i) const noexcept { return (*this)[i]; }

    // Destroys the built slots in index order.
    void reset()
    {
        for (int i = 0; i < N; ++i)
        {
            if (constructed[i])
            {
                constructed[i] = false;
                element (i)->~T();
            }
        }
        count = 0;
    }

    // Slots up to and including the highest one built.
    int size() const noexcept { return count; }

    // Slot i when it holds a live element, else null.
    T* operator[] (int i) noexcept { return i >= 0 && i < N && constructed[i] ? element (i) : nullptr; }
    const T* operator[] (int i) const noexcept
    {
        return i >= 0 && i < N && constructed[i] ? std::launder (reinterpret_cast<const T*> (slots[i])) : nullptr;
    }

    // The index of the built slot at p (p may point at T or at one of its
    // bases), or -1 for null, an empty slot, a point inside a slot or
    // another object.
    template <typename P>
    int indexOf (const P* p) const noexcept
    {
        return indexOf (p, 0, N);
    }

    // The same, searching the slots lo .. hi - 1 only (clamped to the array).
    template <typename P>
    int indexOf (const P* p, int lo, int hi) const noexcept
    {
        lo = highest (lo, 0);
        hi = hi < N ? hi : N;
        if (p == nullptr || lo >= hi)
            return -1;
        const std::less<const void*> below;
        const void* target = p;
        for (;;)
        {
            if (constructed[lo] && addressAs<P> (lo) == target)
                return lo;
            if (lo + 1 == hi)
                return -1;
            const int mid = (lo + hi) / 2;
            if (below (target, addressAs<P> (mid)))
                hi = mid;
            else
                lo = mid;
        }
    }

private:
    static constexpr int highest (int a, int b) noexcept { return a > b ? a : b; }
    void* slotAddress (int i) noexcept { return slots[i]; }
    T* element (int i) noexcept { return std::launder (reinterpret_cast<T*> (slots[i])); }

    // Where a P pointer to slot i points: the slot itself, or its P part.
    template <typename P>
    const void* addressAs (int i) const noexcept
    {
        const auto* slot = reinterpret_cast<const T*> (slots[i]);
        if constexpr (std::is_void_v<P> || std::is_same_v<std::remove_cv_t<P>, T>)
            return slot;
        else
            return static_cast<const P*> (slot);
    }

    alignas (T) unsigned char slots[N][sizeof (T)];
    bool constructed[N] = {};
    int count = 0;
};
