// Riff files of one layout (ZUNO_RIFF_EXTENSION), read through the file
// entry point, written back and read again.
#include "fuzz/FuzzSupport.h"

#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The extension is fixed at build time, so one build exercises one layout.
    const auto file = FuzzSupport::writeInput (juce::String ("input") + ZUNO_RIFF_EXTENSION, data, size);
    FuzzRiffer first;
    if (! RiffXmlReader::readFile (first, file))
        return 0;

    const auto written = createRiffXml (first.riff);
    // The copy is named .griff whatever extension the input had.
    const auto copy = FuzzSupport::folder().getChildFile ("copy.griff");
    FuzzSupport::require (copy.replaceWithText (KSRiffFile::toFileText (*written)), "cannot write the copy");
    FuzzRiffer second;
    juce::String error;
    FuzzSupport::require (RiffXmlReader::readFile (second, copy, &error), "a written riff is refused");
    const auto rewritten = createRiffXml (second.riff);
    // The reference is the XML of the first riff, not the input, so anything the reader dropped or
    // normalised on the first read does not count as a difference.
    FuzzSupport::requireSame (*written, *rewritten, "a written riff reads back differently");
    return 0;
}
