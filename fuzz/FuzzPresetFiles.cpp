// Amp presets and the four kinds of effect preset, each loaded into the
// processor's parameter list; what loads is saved, loaded and saved again.
#include "fuzz/FuzzInstrument.h"
#include "fuzz/FuzzSupport.h"

#include "core/Zuno3AudioProcessor.h"
#include "tests/support/Zuno3ProcessorAccess.h"

namespace
{
    Zuno3AudioProcessor& processor()
    {
        FuzzSupport::keepFrameworkRunning();
        static auto* p = [] {
            FuzzInstrument::install();
            auto* made = new Zuno3AudioProcessor();
            made->waitForLoadToFinish();
            return made;
        }();
        return *p;
    }

    // Kind 0 is the amp, 1..4 the effects.
    bool load (KFGParameterList& list, int kind, const juce::File& file)
    {
        return kind == 0 ? list.loadAmpPresetFile (file.getFullPathName())
                         : list.loadFxPresetFile (file.getFullPathName(), kind);
    }

    bool save (KFGParameterList& list, int kind, const juce::File& file)
    {
        return kind == 0 ? list.saveAmpPresetFile (file.getFullPathName(), "Author", "Category")
                         : list.saveFxPresetFile (file.getFullPathName(), kind, "Author", "Category");
    }
}

// Made before the first input, so the instrument's generation is not timed.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& list = Zuno3ProcessorAccess::parameterList (processor());
    const auto file = FuzzSupport::writeInput ("input.preset", data, size);
    const auto copy = FuzzSupport::folder().getChildFile ("copy.preset");
    const auto again = FuzzSupport::folder().getChildFile ("again.preset");
    for (int kind = 0; kind <= 4; ++kind)
    {
        if (! load (list, kind, file))
            continue;
        FuzzSupport::require (save (list, kind, copy), "cannot save the preset");
        FuzzSupport::require (load (list, kind, copy), "a saved preset is refused");
        FuzzSupport::require (save (list, kind, again), "cannot save the preset again");
        FuzzSupport::require (copy.loadFileAsString() == again.loadFileAsString(), "a saved preset loads differently");
    }
    return 0;
}
