#include "base/KSTranslations.h"

#include "base/KSAtomicFile.h"

#include "KSTranslationData.h"

#include <mutex>
#include <unordered_map>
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

    // The file's lines less the entries whose text is still the English one,
    // or the bare key, while the carried file translates that key. Each entry
    // line is read by the framework's own parser, so what stays reads as it did.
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
                    const bool stale = (englishText.isNotEmpty() && value == englishText) || value == key;
                    if (stale && carried.translate (key, value) != value)
                        continue;
                }
            }
            kept.add (line);
        }
        return kept.joinIntoString ("\n");
    }

    // The framework asks for texts of its own as it builds widgets (a combo
    // box's "(no choices)", for each box made); a text the file lacks is
    // looked for through every key twice, ignoring case. Entered first, each
    // is found at once; an entry of the file for it still gives its text.
    constexpr const char* frameworkEntries = "\"(no choices)\" = \"(no choices)\"\n";

    std::unique_ptr<juce::LocalisedStrings> installable (const juce::String& text)
    {
        return std::make_unique<juce::LocalisedStrings> (frameworkEntries + text, true);
    }

    struct Loaded
    {
        std::unique_ptr<juce::LocalisedStrings> strings, carried;
    };

    // The language's strings and, when they came from a file, the carried
    // copy that answers what the file lacks (null when the copy is the strings).
    Loaded loadParts (const juce::File& localisationFolder, int language)
    {
        juce::String text;
        if (localisationFolder != juce::File())
        {
            const auto file = localisationFolder.getChildFile (KSTranslations::fileName (language));
            if (file.existsAsFile() && file.getSize() <= maxFileBytes)
                text = file.loadFileAsString();
        }
        if (text.trim().isEmpty())
            return { installable (embeddedText (language)), nullptr };

        // A file from an older version may lack newer keys, or hold English
        // where this version carries a translation: the carried texts answer
        // both. Entries the user changed stay theirs.
        auto carried = std::make_unique<juce::LocalisedStrings> (embeddedText (language), true);
        text = withoutUntranslatedEntries (text, *carried);
        return { installable (text), std::move (carried) };
    }

    // Keys compare as the framework compares them: character by character in upper case.
    struct FoldedHash
    {
        size_t operator() (const juce::String& s) const noexcept
        {
            size_t h = 14695981039346656037ull;
            for (auto p = s.getCharPointer(); ! p.isEmpty();)
                h = (h ^ (size_t) juce::CharacterFunctions::toUpperCase (p.getAndAdvance())) * 1099511628211ull;
            return h;
        }
    };

    struct FoldedEqual
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept { return a.equalsIgnoreCase (b); }
    };

    // The installed mappings answered by hash. `firstKey` shares the first
    // key's text with the installed mappings, so while it is held no other
    // mappings can have that text at that address: comparing it tells whether
    // the framework's current mappings are still the installed ones, even if
    // they were replaced and a new object took the old one's address.
    struct Index
    {
        std::mutex lock;
        const juce::LocalisedStrings* strings = nullptr;
        juce::String firstKey;
        std::unordered_map<juce::String, juce::String, FoldedHash, FoldedEqual> texts;

        static Index& get()
        {
            static Index index;
            return index;
        }

        void add (const juce::LocalisedStrings& source)
        {
            const auto& mappings = source.getMappings();
            const auto& keys = mappings.getAllKeys();
            const auto& values = mappings.getAllValues();
            for (int i = 0; i < keys.size(); ++i)
                texts[keys[i]] = values[i];
        }

        bool isCurrent (const juce::LocalisedStrings* current) const
        {
            if (current == nullptr || current != strings)
                return false;
            const auto& keys = current->getMappings().getAllKeys();
            return ! keys.isEmpty() && keys[0].getCharPointer().getAddress() == firstKey.getCharPointer().getAddress();
        }
    };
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
        auto loaded = TranslationsDetail::loadParts (localisationFolder, language);
        if (loaded.carried != nullptr)
            loaded.strings->setFallback (loaded.carried.release());
        return std::move (loaded.strings);
    }

    bool install (const juce::File& localisationFolder, int language)
    {
        if (! TranslationsDetail::isLanguage (language))
            return false;
        auto loaded = TranslationsDetail::loadParts (localisationFolder, language);
        auto& index = TranslationsDetail::Index::get();
        const std::lock_guard<std::mutex> guard (index.lock);
        // The framework asks the fallback only for keys the strings lack.
        index.texts.clear();
        if (loaded.carried != nullptr)
            index.add (*loaded.carried);
        index.add (*loaded.strings);
        const auto& keys = loaded.strings->getMappings().getAllKeys();
        index.firstKey = keys.isEmpty() ? juce::String() : keys[0];
        if (loaded.carried != nullptr)
            loaded.strings->setFallback (loaded.carried.release());
        index.strings = loaded.strings.get();
        juce::LocalisedStrings::setCurrentMappings (loaded.strings.release());
        return true;
    }

    juce::String translate (const juce::String& text)
    {
        auto& index = TranslationsDetail::Index::get();
        {
            const std::lock_guard<std::mutex> guard (index.lock);
            if (index.isCurrent (juce::LocalisedStrings::getCurrentMappings()))
            {
                const auto found = index.texts.find (text);
                return found != index.texts.end() ? found->second : text;
            }
        }
        return juce::translate (text);
    }

    juce::String translate (const char* text) { return KSTranslations::translate (juce::String (text)); }

    juce::String translateWith (const juce::String& text, std::initializer_list<juce::String> values)
    {
        const auto pattern = KSTranslations::translate (text);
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
