// The nesting-limited XML reader that every state, preset and riff reader uses.
#include "fuzz/FuzzSupport.h"

#include "base/KSXmlReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::writeInput ("input.xml", data, size);
    const auto xml = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
    if (xml == nullptr)
        return 0;
    const auto again = KSXmlReader::parse (xml->toString());
    FuzzSupport::require (again != nullptr, "a document written from a read one is refused");
    FuzzSupport::requireSame (*xml, *again, "a written document reads back differently");
    return 0;
}
