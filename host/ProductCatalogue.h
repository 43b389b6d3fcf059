#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace plenova
{
    // One of the maker's products as the host knows it.
    struct ProductInfo
    {
        juce::String code;
        juce::String shortName;   // the thumbnail view's text
        juce::String subtitle;    // instrument kind + short name: the list view's text
        juce::String productName; // the product panel's title
        juce::String description;
        juce::String productPage;
        int productPageId = 0;
        const void* thumbnailData = nullptr; // PNG, 258 x 516: two frames, the upper one shown
        int thumbnailSize = 0;
        int category = 0; // 0..8, 9 for a plug-in the catalogue does not know
    };

    // The host's text order: by code points, case-sensitive, a text before
    // every longer text that begins with it.
    struct HostTextLess
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
    };

    using ProductCatalogue = std::map<juce::String, ProductInfo, HostTextLess>;

    // Keyed by plug-in file name without extension (the free product by its
    // code). Built on first use, constant afterwards: any thread may read it
    // without a lock once the message thread has made it.
    const ProductCatalogue& productCatalogue();

    // The record of that exact key, or the empty product record.
    const ProductInfo& findProductByName (const juce::String& name);
    bool isCatalogueKey (const juce::String& name);

    // Every text empty, every number 0, no thumbnail.
    const ProductInfo& emptyProduct();
    // Category 9 with the default thumbnail: a plug-in that is no key.
    const ProductInfo& defaultProduct();

    // The key of the maker's free product (the one category-8 row).
    const juce::String& freeProductKey();

    // The file-name beginnings that make a file a candidate of the scan.
    const juce::StringArray& pluginNamePrefixes();

    // "Acoustic Guitar" .. "Free" for 0..8, "unknown type" otherwise.
    juce::String getProductCategoryName (int category);
}
