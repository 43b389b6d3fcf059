/*
 * Turns a path into a plug-in description using only metadata: path, time and the fixed fields
 * come first, then name, version and maker if stat finds the file. The shorter overload only
 * supplies the catalogue's key. An empty maker is what makes scanFolders drop an entry.
 */
#include "host/KSPluginDescriptions.h"

#include "base/KSFileInfoReader.h"
#include "host/ProductCatalogue.h"

#include <sys/stat.h>

namespace plenova
{
    namespace
    {
        // Milliseconds since 1970 (the framework's own reading drops them),
        // -1 when the path names nothing.
        juce::int64 modificationMilliseconds (const juce::File& file)
        {
            struct stat info;
            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return -1;
            // Widened before multiplying, and the nanoseconds are cut, not rounded: 5 s and
            // 7900000 ns give 5007.
            return (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
        }
    }

    void createPluginDescription (const juce::File& file, juce::PluginDescription& d, const juce::String& freeProductKey)
    {
        d.fileOrIdentifier = file.getFullPathName();
        const auto written = modificationMilliseconds (file);
        // The -1 of a missing file is stored as 0, while `written` keeps the sign for the early
        // return below.
        d.lastFileModTime = juce::Time (juce::jmax ((juce::int64) 0, written));
        d.pluginFormatName = "VST";
        d.category = "Synth";
        d.isInstrument = true;
        // Cleared first, so a record the caller has used before carries nothing over when the
        // early return is taken.
        d.manufacturerName = {};
        d.name = {};
        d.version = {};
        if (written < 0)
            return;

        const auto name = file.getFileNameWithoutExtension();
        if (freeProductKey.isNotEmpty() && name == freeProductKey)
        {
            d.name = name;
            d.manufacturerName = "Kelvane Sound";
            d.version = KSFileInfoReader::readFile (file).fileVersion;
            return;
        }
        const auto info = KSFileInfoReader::readFile (file);
        d.version = info.fileVersion;
        d.name = name;
        if (info.copyright.contains ("Kelvane Sound"))
            d.manufacturerName = "Kelvane Sound";
    }

    void createPluginDescription (const juce::File& file, juce::PluginDescription& d)
    {
        createPluginDescription (file, d, freeProductKey());
    }
}
