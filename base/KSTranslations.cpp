#include "base/KSTranslations.h"

#include "base/KSAtomicFile.h"

#include "KSTranslationData.h"

#include <vector>

namespace TranslationsDetail
{
    constexpr const char* fileNames[] = { "Translation_EN.txt", "Translation_CN.txt", "Translation_JP.txt" };

    // Translation files are a few hundred short lines; a huge file is not one.
    constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    bool isLanguage (int language) { return language >= 0 && language < KSTranslations::languageCount; }

    juce::String embeddedText (int language)
    {
        if (! isLanguage (language))
            return {};
        // The files of base/translations/, built into the program as they are.
        int size = 0;
        const auto resource = juce::String (fileNames[language]).replaceCharacter ('.', '_');
        const char* data = KSTranslationData::getNamedResource (resource.toRawUTF8(), size);
        return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    // The file's lines less the entries whose text is still the English one
    // while the carried file translates that key. Each entry line is read by
    // the framework's own parser, so what stays reads as it did.
    juce::String withoutUntranslatedEntries (const juce::String& text, const juce::LocalisedStrings& carried)
    {
        const juce::LocalisedStrings english (embeddedText (0), true);
        juce::StringArray kept;
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            if (line.trimStart().startsWithChar ('"'))
            {
                const juce::LocalisedStrings entry (line, true);
                const auto keys = entry.getMappings().getAllKeys();
                if (keys.size() == 1)
                {
                    const auto& key = keys[0];
                    const auto value = entry.getMappings()[key];
                    const auto englishText = english.translate (key, {});
                    if (englishText.isNotEmpty() && value == englishText && carried.translate (key, value) != value)
                        continue;
                }
            }
            kept.add (line);
        }
        return kept.joinIntoString ("\n");
    }
}


namespace KSTranslations
{
    juce::String fileName (int language)
    {
        return TranslationsDetail::isLanguage (language) ? juce::String (TranslationsDetail::fileNames[language])
                                                         : juce::String();
    }

    juce::String embeddedText (int language) { return TranslationsDetail::embeddedText (language); }

    bool installMissing (const juce::File& localisationFolder)
    {
        if (localisationFolder == juce::File())
            return false;

        bool ok = true;
        for (int language = 0; language < languageCount; ++language)
        {
            const auto file = localisationFolder.getChildFile (fileName (language));
            if (! file.exists())
                ok = KSAtomicFile::replaceWithText (file, embeddedText (language)) && ok;
        }
        return ok;
    }

    std::unique_ptr<juce::LocalisedStrings> load (const juce::File& localisationFolder, int language)
    {
        if (! TranslationsDetail::isLanguage (language))
            return {};

        juce::String text;
        if (localisationFolder != juce::File())
        {
            const auto file = localisationFolder.getChildFile (fileName (language));
            if (file.existsAsFile() && file.getSize() <= TranslationsDetail::maxFileBytes)
                text = file.loadFileAsString();
        }
        if (text.trim().isEmpty())
            return std::make_unique<juce::LocalisedStrings> (embeddedText (language), true);

        // A file from an older version may lack newer keys, or hold English
        // where this version carries a translation: the carried texts answer
        // both. Entries the user changed stay theirs.
        auto carried = std::make_unique<juce::LocalisedStrings> (embeddedText (language), true);
        if (language != 0)
            text = TranslationsDetail::withoutUntranslatedEntries (text, *carried);
        auto strings = std::make_unique<juce::LocalisedStrings> (text, true);
        strings->setFallback (carried.release());
        return strings;
    }

    juce::String translateWith (const juce::String& text, std::initializer_list<juce::String> values)
    {
        const auto pattern = juce::translate (text);
        const std::vector<juce::String> given (values);
        juce::String result;
        for (auto p = pattern.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == '%' && *p >= '1' && *p <= '9' && (size_t) (*p - '1') < given.size())
                result << given[(size_t) (p.getAndAdvance() - '1')];
            else
                result << juce::String::charToString (c);
        }
        return result;
    }
}
