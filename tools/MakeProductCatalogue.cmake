# cmake -DCSV=<ProductCatalogue.csv> -DOUT=<source> -P MakeProductCatalogue.cmake
# Turns the catalogue table into a C++ table of rows for host/ProductCatalogue.cpp.
file(STRINGS "${CSV}" lines ENCODING UTF-8)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    if(line MATCHES "[\"\\\\;]")
        message(FATAL_ERROR "catalogue row with a quote, backslash or semicolon: ${line}")
    endif()
    string(REPLACE "," ";" fields "${line}")
    list(LENGTH fields n)
    if(NOT n EQUAL 9)
        message(FATAL_ERROR "catalogue row without 9 fields: ${line}")
    endif()
    list(GET fields 0 key)
    list(GET fields 1 code)
    list(GET fields 2 shortName)
    list(GET fields 3 subtitle)
    list(GET fields 4 productName)
    list(GET fields 5 description)
    list(GET fields 6 page)
    list(GET fields 7 pageId)
    list(GET fields 8 category)
    string(TOLOWER "${code}" lower)
    string(APPEND body "    { u8\"${key}\", u8\"${code}\", u8\"${shortName}\", u8\"${subtitle}\", u8\"${productName}\",\n")
    string(APPEND body "      u8\"${description}\", \"${page}\", ${pageId}, KSHostPictures::thumb_${lower}_png,\n")
    string(APPEND body "      KSHostPictures::thumb_${lower}_pngSize, ${category} },\n")
    math(EXPR count "${count} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from tools/ProductCatalogue.csv; do not edit.
#include \"host/ProductCatalogueRows.h\"

#include <KSHostPictures.h>

namespace plenova
{
    const CatalogueRow catalogueRows[] = {
${body}    };
    const int catalogueRowCount = ${count};
}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
