#include "ui/pages/KSAmpArt.h"

#include <KSKitPictures.h>

namespace KSAmpArt
{
    Data data (const juce::String& symbol)
    {
        Data d;
        d.data = KSKitPictures::getNamedResource (symbol.toRawUTF8(), d.size);
        return d;
    }

    juce::Image image (const juce::String& symbol)
    {
        const auto d = data (symbol);
        return KSImageCache::getFromMemory (d.data, d.size);
    }
}
