#include "presets/KSPresetRating.h"

#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"

#include <cstring>

namespace
{
    // The whole document, or nothing when it is not one the program would
    // have written: too large, damaged UTF-8 (or another encoding), nested
    // beyond reason or otherwise unsafe for the parser, cut short (the
    // framework's parser quietly accepts a start tag that ends with the file)
    // or not well formed.
    std::unique_ptr<juce::XmlElement> readWholeDocument (const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() > KSXmlReader::maxDocumentBytes)
            return {};
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return {};
        const auto length = bytes.getSize();
        bytes.append ("", 1);
        const auto* data = static_cast<const char*> (bytes.getData());
        if (std::strlen (data) != length || ! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize())
            || ! KSXmlReader::isSafeToParse (data, length))
            return {};
        const auto* bytesIn = reinterpret_cast<const unsigned char*> (data);
        const bool bom = length >= 3 && bytesIn[0] == 0xef && bytesIn[1] == 0xbb && bytesIn[2] == 0xbf;
        const auto text = juce::String::fromUTF8 (data + (bom ? 3 : 0));
        if (! text.trimEnd().endsWithChar ('>'))
            return {};
        juce::XmlDocument document (text);
        auto root = document.getDocumentElement();
        if (document.getLastParseError().isNotEmpty())
            return {};
        return root;
    }
}

int KSPresetRating::readStored (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0;
    const auto root = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
    return root != nullptr ? root->getIntAttribute ("Rating", 0) : 0;
}

bool KSPresetRating::write (const juce::File& file, int rating)
{
    auto root = readWholeDocument (file);
    if (root == nullptr)
        return false;
    root->setAttribute ("Rating", rating);
    return KSAtomicFile::replaceWithText (file, root->toString());
}
