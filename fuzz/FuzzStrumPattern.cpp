// Strum-pattern files.
#include "fuzz/FuzzSupport.h"

#include "engine/KSStrumPatternFile.h"

// An input the reader refuses ends the run quietly; one it accepts must survive being written and
// read again.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::writeInput ("input.strumseq", data, size);
    KSStrumSeqPattern slot;
    juce::String error;
    if (! KSStrumPatternFile::readFile (file, slot, error))
        return 0;

    const auto copy = FuzzSupport::folder().getChildFile ("copy.strumseq");
    FuzzSupport::require (KSStrumPatternFile::writeFile (copy, slot), "cannot write the copy");
    // A fresh slot, so a value the second read misses cannot be masked by what the first read left
    // behind.
    KSStrumSeqPattern again;
    FuzzSupport::require (KSStrumPatternFile::readFile (copy, again, error), "a written pattern is refused");
    FuzzSupport::requireSame (*KSStrumPatternFile::createXml (slot), *KSStrumPatternFile::createXml (again),
                              "a written pattern reads back differently");
    return 0;
}
