// Plug-in file information: the bytes stand as a plug-in binary whose
// ".fileinfo" section is read from memory and from a file; both readings
// agree, and whatever is read fits the section's limits.
#include "fuzz/FuzzSupport.h"

#include "base/KSFileInfoReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto fromBytes = KSFileInfoReader::readBytes (data, size);
    const auto file = FuzzSupport::writeInput ("Kelvane Fuzz.so", data, size);
    const auto fromFile = KSFileInfoReader::readFile (file);
    FuzzSupport::require (fromBytes.found == fromFile.found && fromBytes.fileVersion == fromFile.fileVersion
                              && fromBytes.copyright == fromFile.copyright,
                          "the file and its bytes read differently");
    FuzzSupport::require (fromBytes.fileVersion.getNumBytesAsUTF8() <= KSFileInfoReader::maxSectionSize
                              && fromBytes.copyright.getNumBytesAsUTF8() <= KSFileInfoReader::maxSectionSize,
                          "a field longer than its section");
    return 0;
}
