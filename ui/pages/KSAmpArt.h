#pragma once

#include "ui/kit/KSImageControl.h"

#include <KSKitPictures.h>

// The amp page's embedded pictures by symbol ("amp_mixer_png"): data for the
// widgets that decode their own, or the decoded picture from the cache.
namespace KSAmpArt
{
    struct Data
    {
        const char* data = nullptr;
        int size = 0;
    };

    inline Data data (const juce::String& symbol)
    {
        Data d;
        d.data = KSKitPictures::getNamedResource (symbol.toRawUTF8(), d.size);
        return d;
    }

    inline juce::Image image (const juce::String& symbol)
    {
        const auto d = data (symbol);
        return KSImageCache::getFromMemory (d.data, d.size);
    }
}
