// Sample-info files applied to the tiny instrument's loaded database; what
// applies is saved, applied again, and must leave every zone as it was.
#include "fuzz/FuzzInstrument.h"
#include "fuzz/FuzzSupport.h"

#include "base/LocalAppInfo.h"
#include "engine/KSDiskManager.h"
#include "engine/KSSampleZone.h"

#include <vector>

namespace
{
    std::vector<std::pair<int, float>> overrides (const std::vector<KSSampleZone*>& zones)
    {
        std::vector<std::pair<int, float>> values;
        for (const auto* z : zones)
            values.emplace_back (z->tune, z->gain);
        return values;
    }

    KSDiskManager& manager()
    {
        static KSDiskManager m;
        return m;
    }

    // The first database's code, once it is loaded.
    const juce::String& databaseCode()
    {
        static const juce::String code = [] {
            const auto& instrument = FuzzInstrument::install();
            const auto name = LocalAppInfo::getInstance().getSubInstrumentCode (0);
            FuzzSupport::require (manager().loadInstrument (instrument.getChildFile (name + "_DBConfig.cf"), name, 4096, false)
                                      == KSLoadResult::success,
                                  "cannot load the instrument");
            return name;
        }();
        return code;
    }
}

// Made before the first input, so the instrument's generation is not timed.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    databaseCode();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& code = databaseCode();
    const auto file = FuzzSupport::writeInput ("input." + code, data, size);
    if (! manager().loadSampleInfos (file.getFullPathName()))
        return 0;

    const auto zones = manager().getSampleZonesOfDatabases ({ code });
    const auto read = overrides (zones);
    const auto copy = FuzzSupport::folder().getChildFile ("copy." + code).getFullPathName();
    FuzzSupport::require (KSDiskManager::saveSampleInfos (zones, copy, "Author"), "cannot save the overrides");
    manager().resetOverrides (code, {});
    FuzzSupport::require (manager().loadSampleInfos (copy), "saved overrides are refused");
    FuzzSupport::require (overrides (zones) == read, "saved overrides apply differently");
    return 0;
}
