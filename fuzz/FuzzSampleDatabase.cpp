// A sample database file loaded beside the tiny instrument's compact files,
// as the loading thread loads an instrument, then unloaded.
#include "fuzz/FuzzInstrument.h"
#include "fuzz/FuzzSupport.h"

#include "base/LocalAppInfo.h"
#include "engine/KSDiskManager.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static KSDiskManager manager;
    static const juce::String code = [] {
        const auto& instrument = FuzzInstrument::install();
        const auto folder = FuzzSupport::folder().getChildFile ("database");
        instrument.copyDirectoryTo (folder);
        return LocalAppInfo::getInstance().getSubInstrumentCode (0);
    }();
    const auto file = FuzzSupport::writeInput ("database/" + code + "_DBConfig.cf", data, size);
    juce::StringArray errors;
    if (manager.loadInstrument (file, code, 4096, false, &errors) == KSLoadResult::success)
        manager.unloadInstrument (code);
    manager.collectGarbage();
    return 0;
}
