/*
 * Declares the plain-data table from which productCatalogue() builds its map on first use.
 */
#pragma once

namespace plenova
{
    // One row of the generated catalogue table (tools/ProductCatalogue.csv).
    struct CatalogueRow
    {
        const char* key;
        const char* code;
        const char* shortName;
        const char* subtitle;
        const char* productName;
        const char* description;
        const char* productPage;
        int productPageId;
        const char* thumbnailData;
        int thumbnailSize;
        int category;
    };

    extern const CatalogueRow catalogueRows[];
    // The array's length is not visible here, so a loop over it needs this count.
    extern const int catalogueRowCount;
}
