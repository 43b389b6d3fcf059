#include "base/KSTranslations.h"

#include "base/KSAtomicFile.h"

#include "KSTranslationData.h"

namespace TranslationsDetail
{
    constexpr const char* fileNames[] = { "Translation_EN.txt", "Translation_CN.txt", "Translation_JP.txt" };

    // Translation files are a few hundred short lines; a huge file is not one.
    constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    bool isLanguage (int language) { return language >= 0 && language < KSTranslations::languageCount; }
}


namespace KSTranslations
{
    juce::String fileName (int language)
    {
        return TranslationsDetail::isLanguage (language) ? juce::String (TranslationsDetail::fileNames[language])
                                                         : juce::String();
    }

    juce::String embeddedText (int language)
    {
        if (! TranslationsDetail::isLanguage (language))
            return {};
        // The files of base/translations/, built into the program as they are.
        int size = 0;
        const auto resource = juce::String (TranslationsDetail::fileNames[language]).replaceCharacter ('.', '_');
        const char* data = KSTranslationData::getNamedResource (resource.toRawUTF8(), size);
        return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    }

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

        // A file from an older version may lack newer keys; the carried
        // texts answer those.
        auto strings = std::make_unique<juce::LocalisedStrings> (text, true);
        strings->setFallback (new juce::LocalisedStrings (embeddedText (language), true));
        return strings;
    }
}
