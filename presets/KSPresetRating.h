#pragma once

#include <juce_core/juce_core.h>

// The "Rating" a preset file carries on its root element. Message thread.
namespace KSPresetRating
{
    // The whole-number Rating stored in a file; 0 when the file is missing,
    // unreadable or has none.
    int readStored (const juce::File& file);

    // Rewrites the file with its root's Rating set, in the framework's default
    // XML text (declaration, lines wrapped at 60, CR LF). The new text replaces
    // the file in one rename; a file that cannot be read or parsed, or a write
    // that fails, leaves it byte for byte as it was.
    bool write (const juce::File& file, int rating);

    // The quick road of `write`: when `document` is already in that default
    // text (elements and attributes only), `result` gets the same bytes the
    // full rewrite would give, made by writing the root's start tag again and
    // copying the rest. False, with `result` untouched, for anything else.
    bool patchDefaultText (const juce::MemoryBlock& document, int rating, juce::MemoryBlock& result);
}
