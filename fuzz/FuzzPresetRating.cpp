// Preset ratings: the bytes stand as a preset file whose stored Rating is
// read, then set as the preset browser sets it. A refused rewrite leaves the
// file byte for byte; an accepted one reads back and is stable when repeated.
#include "fuzz/FuzzSupport.h"

#include "presets/KSPresetRating.h"

#include <cstring>

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        FuzzSupport::require (file.loadFileAsData (bytes), "cannot read the preset file back");
        return bytes;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::writeInput ("preset.gamp", data, size);
    KSPresetRating::readStored (file);
    if (! KSPresetRating::write (file, 4))
    {
        const auto now = bytesOf (file);
        FuzzSupport::require (now.getSize() == size && (size == 0 || std::memcmp (now.getData(), data, size) == 0),
                              "a refused rating changed the file");
        return 0;
    }
    FuzzSupport::require (KSPresetRating::readStored (file) == 4, "the rating written does not read back");
    const auto first = bytesOf (file);
    FuzzSupport::require (KSPresetRating::write (file, 4), "a file the rating wrote is refused");
    FuzzSupport::require (bytesOf (file) == first, "writing the same rating again changed the file");
    return 0;
}
