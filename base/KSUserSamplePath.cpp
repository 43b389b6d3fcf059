/*
 * Both the read and the overwrite load the whole record through one guarded parse and then look up
 * the same VALUE element, so they agree on what counts as present. An overwrite changes that
 * element in the parsed tree and writes the whole tree back, which carries the record's other
 * entries along.
 */
#include "base/KSUserSamplePath.h"

#include "base/KSAtomicFile.h"

namespace
{
    std::unique_ptr<juce::XmlElement> readRecord (const juce::File& file)
    {
        // A record of more than 65536 bytes counts as absent before any of it is parsed; one of
        // exactly that size still passes.
        if (! KSAtomicFile::isRegularFile (file) || file.getSize() > 65536)
            return nullptr;
        auto xml = juce::parseXML (file);
        if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
            return nullptr;
        return xml;
    }

    juce::XmlElement* valueElement (juce::XmlElement& record)
    {
        for (auto* e : record.getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == KSUserSamplePath::key)
                return e;
        return nullptr;
    }
}

juce::File KSUserSamplePath::recordFile()
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (appData == juce::File())
        return {};
    return appData.getChildFile ("Kelvane Sound").getChildFile ("Kelvane Guitar ZU").getChildFile ("SamplePath.xml");
}

juce::String KSUserSamplePath::read()
{
    auto record = readRecord (recordFile());
    if (record == nullptr)
        return missing;
    // A matching element without a "val" attribute gives the empty text, not "UnFound".
    if (auto* e = valueElement (*record))
        return e->getStringAttribute ("val");
    return missing;
}

bool KSUserSamplePath::overwriteIfPresent (const juce::String& value)
{
    const auto file = recordFile();
    auto record = readRecord (file);
    if (record == nullptr)
        return false;
    auto* e = valueElement (*record);
    if (e == nullptr)
        return false;
    e->setAttribute ("val", value);
    return KSAtomicFile::replaceWithText (file, record->toString());
}
