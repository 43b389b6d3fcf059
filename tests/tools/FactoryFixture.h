#pragma once

#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tools/KSFactoryPresets.h"

#include <map>
#include <memory>

// A new user's machine: the tiny generated instrument in a temporary home,
// then the factory library written by a processor of its own, as the
// README's run command does before the program starts.
class FactoryLibraryTest : public InstrumentProcessorTest
{
protected:
    KSFactoryPresets::Written runGenerator()
    {
        Zuno3AudioProcessor generator;
        generator.waitForLoadToFinish();
        return KSFactoryPresets::installLibrary (Zuno3ProcessorAccess::parameterList (generator));
    }

    static juce::File makerFolder() { return LocalAppInfo::getInstance().getMakerFolder(); }
    static juce::File riffFolder() { return LocalAppInfo::getInstance().getRiffFolder(); }
    static juce::File patternFolder() { return LocalAppInfo::getInstance().getStrumPatternFolder(); }
    static juce::File bankFolder() { return LocalAppInfo::getInstance().getChordBankFolder(); }

    static juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& wildcard)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, true, wildcard);
        files.sort();
        return files;
    }

    // Every file of the libraries: its bytes and its time of change.
    struct Snapshot
    {
        std::map<juce::String, std::pair<juce::String, juce::Time>> files;
        bool operator== (const Snapshot& o) const { return files == o.files; }
    };

    static Snapshot snapshotLibraries()
    {
        Snapshot s;
        const auto& info = LocalAppInfo::getInstance();
        for (const auto& folder : { info.getPresetFolder(), info.getMakerFolder().getChildFile ("AMP"),
                                    info.getMakerFolder().getChildFile ("FX"), info.getRiffFolder(),
                                    info.getStrumPatternFolder(), info.getChordBankFolder() })
            for (const auto& f : filesIn (folder, "*"))
                s.files[f.getFullPathName()] = { f.loadFileAsString(), f.getLastModificationTime() };
        return s;
    }
};
