// A sample database file loaded beside the tiny instrument's compact files,
// as the loading thread loads an instrument, then unloaded.
#include "fuzz/FuzzInstrument.h"
#include "fuzz/FuzzSupport.h"

#include "base/LocalAppInfo.h"
#include "engine/KSDiskManager.h"

namespace
{
    KSDiskManager& manager()
    {
        static KSDiskManager m;
        return m;
    }

    // The first database's code, once its compact files lie in the folder.
    const juce::String& databaseCode()
    {
        static const juce::String code = [] {
            const auto& instrument = FuzzInstrument::install();
            instrument.copyDirectoryTo (FuzzSupport::folder().getChildFile ("database"));
            return LocalAppInfo::getInstance().getSubInstrumentCode (0);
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
    const auto file = FuzzSupport::writeInput ("database/" + code + "_DBConfig.cf", data, size);
    juce::StringArray errors;
    if (manager().loadInstrument (file, code, 4096, false, &errors) == KSLoadResult::success)
        manager().unloadInstrument (code);
    manager().collectGarbage();
    return 0;
}
