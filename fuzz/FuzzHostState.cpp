// The host's state chunk, handed to the processor as a host hands it over,
// then the state it reports handed back: the second chunk must equal the first.
#include "fuzz/FuzzInstrument.h"
#include "fuzz/FuzzSupport.h"

#include "core/Zuno3AudioProcessor.h"

namespace
{
    Zuno3AudioProcessor& processor()
    {
        FuzzSupport::keepFrameworkRunning();
        static auto* p = [] {
            FuzzInstrument::install();
            auto* made = new Zuno3AudioProcessor();
            made->waitForLoadToFinish();
            made->prepareToPlay (44100.0, 512);
            return made;
        }();
        return *p;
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
    auto& p = processor();
    juce::MemoryBlock before, first, second;
    p.getStateInformation (before);
    p.setStateInformation (data, (int) size);
    p.waitForLoadToFinish();

    p.getStateInformation (first);
    // A refused chunk changed nothing, and the state it left was round-tripped when it was made:
    // restoring it again would only reload the instrument.
    if (first == before)
        return 0;
    p.setStateInformation (first.getData(), (int) first.getSize());
    p.waitForLoadToFinish();
    p.getStateInformation (second);
    FuzzSupport::require (first == second, "a reported state restores to another state");
    return 0;
}
