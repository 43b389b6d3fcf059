#include "presets/KSPresetRating.h"

#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"

int KSPresetRating::readStored (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0;
    const auto root = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
    return root != nullptr ? root->getIntAttribute ("Rating", 0) : 0;
}

bool KSPresetRating::write (const juce::File& file, int rating)
{
    if (! file.existsAsFile())
        return false;
    auto root = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
    if (root == nullptr)
        return false;
    root->setAttribute ("Rating", rating);
    return KSAtomicFile::replaceWithText (file, root->toString());
}
