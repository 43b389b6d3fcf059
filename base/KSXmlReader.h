#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads XML that comes from outside (host chunks, state and preset files).
// The framework's parser recurses once per nesting level, so a small
// document nested a hundred thousand levels deep overflows the stack of
// whichever thread reads it: the nesting is measured before anything is parsed.
namespace KSXmlReader
{
    // Far deeper than any document the program writes.
    constexpr int maxNestingDepth = 128;
    // States and presets are a few hundred kilobytes; anything far larger is not one.
    constexpr juce::int64 maxDocumentBytes = 64 * 1024 * 1024;

    // Whether elements nest deeper than maxDepth, by a scan of the text that
    // skips comments, processing instructions, CDATA and quoted attribute values.
    bool nestsDeeperThan (const char* text, size_t numBytes, int maxDepth);

    // Whether the bytes are well-formed UTF-8 in the strict sense (no overlong
    // forms, surrogates or code points past U+10FFFF).
    bool isStrictUtf8 (const char* text, size_t numBytes);

    // Whether the framework's parser may be given the text: it nests no
    // deeper than maxDepth and holds no processing instruction after the
    // document element began (the parser loops for ever on one followed by text).
    bool isSafeToParse (const char* text, size_t numBytes, int maxDepth = maxNestingDepth);

    // Gives a parsed tree's texts as they read back once the tree is written
    // (the parse functions below already do).
    void normaliseTexts (juce::XmlElement& element);

    // The document element, or nothing when the text is not XML, not valid
    // UTF-8, or not safe to parse.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, int maxDepth = maxNestingDepth);

    // The same for a file, refused unread when larger than maxBytes.
    std::unique_ptr<juce::XmlElement> parse (const juce::File& file, juce::int64 maxBytes,
                                             int maxDepth = maxNestingDepth);
}
