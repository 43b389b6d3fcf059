#pragma once

#include <juce_core/juce_core.h>

// Why a tab file was not loaded: the format that refused it, where in the
// file (a byte offset, a sector, an XML element) and what was expected
// there. The loader hands it to its caller, and the tab page shows it.
struct KSTabRefusal
{
    juce::String format;
    juce::String where;
    juce::String expected;

    bool isEmpty() const noexcept { return format.isEmpty() && where.isEmpty() && expected.isEmpty(); }

    // "Guitar Pro 5, byte 1530: expected a beat count of 0 to 500, not 812".
    juce::String describe() const
    {
        juce::String text = format;
        if (where.isNotEmpty())
            text << (text.isEmpty() ? "" : ", ") << where;
        if (expected.isNotEmpty())
            text << (text.isEmpty() ? "" : ": ") << "expected " << expected;
        return text;
    }

    static juce::String byteAt (juce::int64 offset) { return "byte " + juce::String (offset); }
};
