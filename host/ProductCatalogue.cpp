/*
 * Turns the generated rows into a map from plug-in name to product record and answers look-ups
 * from it. The map and the two fallback records are function-local statics, built on the first
 * call and constant afterwards, so the references handed out stay valid until the program ends.
 * Name look-up and the free product's key go through that map; the name prefixes and the category
 * names are fixed lists of their own.
 */
#include "host/ProductCatalogue.h"

#include "host/ProductCatalogueRows.h"

#include <KSHostPictures.h>

namespace plenova
{
    const ProductCatalogue& productCatalogue()
    {
        static const ProductCatalogue catalogue = [] {
            ProductCatalogue c;
            for (int i = 0; i < catalogueRowCount; ++i)
            {
                const auto& r = catalogueRows[i];
                ProductInfo p;
                // juce::String's plain char constructor expects ASCII, so the row texts are
                // decoded as UTF-8 explicitly.
                p.code = juce::String::fromUTF8 (r.code);
                p.shortName = juce::String::fromUTF8 (r.shortName);
                p.subtitle = juce::String::fromUTF8 (r.subtitle);
                p.productName = juce::String::fromUTF8 (r.productName);
                p.description = juce::String::fromUTF8 (r.description);
                p.productPage = juce::String::fromUTF8 (r.productPage);
                p.productPageId = r.productPageId;
                // Just the pointer is kept, so the picture bytes must outlive the catalogue.
                p.thumbnailData = r.thumbnailData;
                p.thumbnailSize = r.thumbnailSize;
                p.category = r.category;
                c.emplace (juce::String::fromUTF8 (r.key), p); // a repeated key keeps its first row
            }
            return c;
        }();
        return catalogue;
    }

    const ProductInfo& emptyProduct()
    {
        static const ProductInfo empty;
        return empty;
    }

    const ProductInfo& defaultProduct()
    {
        static const ProductInfo record = [] {
            ProductInfo p;
            p.thumbnailData = KSHostPictures::thumb_default_png;
            p.thumbnailSize = KSHostPictures::thumb_default_pngSize;
            p.category = 9;
            return p;
        }();
        return record;
    }

    const ProductInfo& findProductByName (const juce::String& name)
    {
        const auto& c = productCatalogue();
        const auto found = c.find (name);
        return found != c.end() ? found->second : emptyProduct();
    }

    bool isCatalogueKey (const juce::String& name) { return productCatalogue().count (name) != 0; }

    const juce::String& freeProductKey()
    {
        static const juce::String key = [] {
            // Runs in key order: with several category-8 products the first by HostTextLess would
            // win, and with none the key is empty.
            for (const auto& [k, p] : productCatalogue())
                if (p.category == 8)
                    return k;
            return juce::String();
        }();
        return key;
    }

    const juce::StringArray& pluginNamePrefixes()
    {
        static const juce::StringArray prefixes { "Kelvane", "ZU", "KA", "KE", "KM", "KB", "KS", "KG", "KL" };
        return prefixes;
    }

    juce::String getProductCategoryName (int category)
    {
        static const char* const names[] { "Acoustic Guitar", "Electric Guitar", "Metal", "Acoustic Bass", "Electric Bass",
                                           "China",           "Ethno",           "Slide", "Free" };
        // The bound must match the nine names above: 8 gives "Free", while 9, the category of
        // defaultProduct, falls through to "unknown type".
        return category >= 0 && category < 9 ? juce::String (names[category]) : juce::String ("unknown type");
    }
}
