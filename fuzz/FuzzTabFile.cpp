// Tab files of one kind (ZUNO_TAB_EXTENSION picks the reader), read the way
// the tab player loads them. A song that comes back keeps the invariants the
// player and the viewer index by.
#include "fuzz/FuzzSupport.h"

#include "tab/KSTabFileReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::writeInput (juce::String ("input") + ZUNO_TAB_EXTENSION, data, size);
    const auto song = KSTabFileReader::readTabFile (file, false);
    if (song == nullptr)
        return 0;
    for (const auto& track : song->tracks)
    {
        FuzzSupport::require (track.measures.size() <= song->measureHeaders.size(), "a measure without a header");
        for (const auto& measure : track.measures)
            for (const auto& beat : measure.beats)
                FuzzSupport::require (beat.voices.size() == 2 && beat.ticks() > 0, "a beat the player cannot time");
    }
    return 0;
}
