// Chord-bank files.
#include "fuzz/FuzzSupport.h"

#include "engine/KSChordBankFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::writeInput ("input.chords", data, size);
    KSChordBankHeader header;
    KSChord chords[KSChordBankFile::numSlots];
    bool slotsRead[KSChordBankFile::numSlots] {};
    juce::String error;
    // A refused file is a normal outcome. Only a bank the reader accepts is held to the round trip
    // below.
    if (! KSChordBankFile::readFile (file, header, chords, slotsRead, error))
        return 0;

    const auto copy = FuzzSupport::folder().getChildFile ("copy.chords");
    FuzzSupport::require (KSChordBankFile::writeFile (copy, header, chords), "cannot write the copy");
    KSChordBankHeader header2;
    KSChord chords2[KSChordBankFile::numSlots];
    FuzzSupport::require (KSChordBankFile::readFile (copy, header2, chords2, nullptr, error), "a written bank is refused");
    // Both banks are compared as the XML made from them, not with the input bytes, whose layout
    // may differ from the writer's. A difference here therefore means a value changed between the
    // write and the second read.
    const auto first = KSChordBankFile::createXml (header, chords);
    const auto second = KSChordBankFile::createXml (header2, chords2);
    FuzzSupport::requireSame (*first, *second, "a written bank reads back differently");
    return 0;
}
