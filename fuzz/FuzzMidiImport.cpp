// MIDI import: the file read and its track chosen as the riffer does, the
// riff built, then that riff written and read back.
#include "fuzz/FuzzSupport.h"

#include "riffer/KSMidiImport.h"
#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::writeInput ("input.mid", data, size);
    juce::MidiFile parsed;
    if (! KSMidiImport::readMidiFile (file.getFullPathName(), parsed))
        return 0;
    KSMidiImport::FileChoice choice;
    if (! KSMidiImport::chooseTrack (parsed, choice))
        return 0;

    FuzzRiffer riffer;
    KSMidiImport::buildRiff (riffer, parsed, choice, {}, 2, riffer.riff);

    const auto written = createRiffXml (riffer.riff);
    FuzzRiffer second;
    RiffXmlReader reader;
    FuzzSupport::require (reader.read (second, *written, ".griff"), "an imported riff is refused");
    FuzzSupport::requireSame (*written, *createRiffXml (second.riff), "an imported riff reads back differently");
    return 0;
}
