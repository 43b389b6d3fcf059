#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>

// A text that one thread replaces while others read it (the engine's
// instrument name: replaced by a state restore on the host's thread, read by
// the editor's dialogs and the audio thread). Every read copies or compares
// under a spin lock held for no more than a reference count's change or a
// comparison; a replaced text is let go after the lock.
class KSSharedText
{
public:
    // Deliberately implicit, as the string it stands for.
    KSSharedText (const juce::String& initial = {}) : text (initial) {}
    KSSharedText (const char* initial) : text (initial) {}
    KSSharedText (const KSSharedText&) = delete;
    KSSharedText& operator= (const KSSharedText&) = delete;
    KSSharedText& operator= (const char* replacement) { return *this = juce::String (replacement); }

    KSSharedText& operator= (juce::String replacement)
    {
        {
            const juce::SpinLock::ScopedLockType lock (guard);
            std::swap (text, replacement);
        }
        return *this;
    }

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType lock (guard);
        return text;
    }
    operator juce::String() const { return get(); }
    std::string toStdString() const { return get().toStdString(); }

    // Compare without copying: the audio thread asks these.
    template <typename Other>
    bool operator== (const Other& other) const
    {
        const juce::SpinLock::ScopedLockType lock (guard);
        return text == other;
    }
    template <typename Other>
    bool operator!= (const Other& other) const
    {
        return ! (*this == other);
    }
    bool contains (juce::StringRef part) const
    {
        const juce::SpinLock::ScopedLockType lock (guard);
        return text.contains (part);
    }

private:
    mutable juce::SpinLock guard;
    juce::String text;
};
