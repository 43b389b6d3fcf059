/*
 * Reads and writes single named settings in small XML files, opening the file anew on each call.
 * Section and product names are checked and turned into a path first, and an empty path ends the
 * call. A read parses the whole file and looks up one key. A write takes the folder's lock,
 * parses, changes one key, formats the full set again and swaps the file in, so the lock has to be
 * held from before the parse until after the swap. The parser reports damage separately from
 * emptiness, because only damage calls for a backup.
 */
#include "base/KSConfigStore.h"

#include "base/KSAtomicFile.h"
#include "base/KSFileLock.h"
#include "base/LocalAppInfo.h"

namespace ConfigStoreDetail
{
    namespace settingsFormat
    {
        // The framework's properties-file XML, so files stay readable by
        // juce::PropertiesFile and by older copies of the program.
        constexpr const char* rootTag = "PROPERTIES";
        constexpr const char* valueTag = "VALUE";
        constexpr const char* nameAttribute = "name";
        constexpr const char* valueAttribute = "val";

        // Settings files hold a few dozen short keys; anything far larger
        // is not one of ours and is treated as unreadable.
        constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

        // A write gives up and answers false when the lock is not taken within this time.
        constexpr int lockTimeoutMs = 5000;
    }

    // Refuses separators, dots that name folders and embedded zeros, since the names become parts
    // of a path.
    bool isSafeNamePart (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".."
               && ! name.containsAnyOf ("/\\:") && ! name.containsChar (0);
    }

    // "AB_ext1" gives "AB", so an extension shares the folder of its base product, while "AB_C"
    // has no "_ext" and stays whole.
    juce::String folderProductOf (const juce::String& product)
    {
        return product.contains ("_ext") ? product.upToFirstOccurrenceOf ("_", false, false) : product;
    }

    // `readable` tells a damaged file from an empty one; both come with no values. Keys compare
    // case-sensitively, which the `false` selects.
    struct SettingsContent
    {
        bool readable = true;
        juce::StringPairArray values { false };
    };

    SettingsContent readSettings (const juce::File& file)
    {
        SettingsContent content;

        // Checked before loading, so an oversized file never reaches memory.
        if (file.getSize() > settingsFormat::maxFileBytes)
        {
            content.readable = false;
            return content;
        }

        const auto text = file.loadFileAsString();

        // An empty file is an empty settings file (an installer may create
        // them that way), not damage worth a backup.
        if (text.trim().isEmpty())
            return content;

        juce::XmlDocument document (text);
        const auto root = document.getDocumentElement();
        if (root == nullptr || ! root->hasTagName (settingsFormat::rootTag))
        {
            content.readable = false;
            return content;
        }

        // Entries without a name are skipped, and a name that occurs twice keeps its last value.
        for (auto* e : root->getChildWithTagNameIterator (settingsFormat::valueTag))
        {
            const auto name = e->getStringAttribute (settingsFormat::nameAttribute);
            if (name.isEmpty())
                continue;

            // Values that are XML themselves are stored as a child element.
            if (auto* child = e->getFirstChildElement(); child != nullptr && ! child->isTextElement())
                content.values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            else
                content.values.set (name, e->getStringAttribute (settingsFormat::valueAttribute));
        }
        return content;
    }

    // Every value is written as an attribute, also one that was read from a child element; it
    // reads back as the same text because the XML writer escapes it.
    juce::String formatSettings (const juce::StringPairArray& values)
    {
        juce::XmlElement root (settingsFormat::rootTag);
        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = root.createNewChildElement (settingsFormat::valueTag);
            e->setAttribute (settingsFormat::nameAttribute, values.getAllKeys()[i]);
            e->setAttribute (settingsFormat::valueAttribute, values.getAllValues()[i]);
        }
        return root.toString();
    }

    bool keepBackupOf (const juce::File& file)
    {
        // Picks a name not yet in use, so an earlier backup is never overwritten.
        const auto backup = file.getSiblingFile (file.getFileName() + ".bak").getNonexistentSibling (false);
        return file.copyFileTo (backup);
    }
}

namespace KSConfigStore
{
    using namespace ConfigStoreDetail;

    juce::File getSettingsFile (const juce::String& section, const juce::String& product)
    {
        if (! isSafeNamePart (section) || ! isSafeNamePart (product))
            return {};

        const auto maker = LocalAppInfo::getInstance().getMakerFolder();
        if (maker == juce::File())
            return {};

        const auto configs = maker.getChildFile (folderProductOf (product)).getChildFile ("Configs");
        const auto file = configs.getChildFile (product + "_" + section + ".xml");
        // A second check on the built path: the file must lie directly in Configs, whatever the
        // names did to it.
        return file.getParentDirectory() == configs ? file : juce::File();
    }

    juce::String readConfigValue (const juce::String& section, const juce::String& product, const juce::String& key)
    {
        const auto file = getSettingsFile (section, product);
        if (file == juce::File() || ! file.existsAsFile())
            return fileNotFound;

        // Writers replace the file by renaming, so no lock is needed to
        // see either the old or the new content whole.
        const auto content = readSettings (file);
        // An unreadable file has no values here, so it answers the key miss and not the file miss.
        return content.values.containsKey (key) ? content.values[key] : juce::String (keyNotFound);
    }

    bool writeConfigValue (const juce::String& section, const juce::String& product, const juce::String& key,
                           const juce::String& value)
    {
        if (key.isEmpty())
            return false;

        const auto file = getSettingsFile (section, product);
        if (file == juce::File() || file.isDirectory())
            return false;

        // One lock file serves the whole Configs folder, so writes to different sections wait for
        // each other too. Taking the lock also creates the folder on a first write. It is released
        // on return, after the replacement.
        const KSFileLock lock (file.getSiblingFile (".settings.lock"), settingsFormat::lockTimeoutMs);
        if (! lock.isLocked())
            return false;

        SettingsContent content;
        if (file.existsAsFile())
        {
            // Read only under the lock; content read earlier could miss another writer's key,
            // which the replacement would then drop. When no backup can be made, the damaged file
            // stays untouched.
            content = readSettings (file);
            if (! content.readable && ! keepBackupOf (file))
                return false;

            // An unchanged value leaves the file alone. Damaged content never takes this way out,
            // so it is replaced by a file holding just the new key.
            if (content.readable && content.values.containsKey (key) && content.values[key] == value)
                return true;
        }

        content.values.set (key, value);
        return KSAtomicFile::replaceWithText (file, formatSettings (content.values));
    }

    juce::String readConfigValue (const juce::String& section, const juce::String& key)
    {
        return readConfigValue (section, LocalAppInfo::getInstance().getProductCode(), key);
    }

    bool writeConfigValue (const juce::String& section, const juce::String& key, const juce::String& value)
    {
        return writeConfigValue (section, LocalAppInfo::getInstance().getProductCode(), key, value);
    }
}
