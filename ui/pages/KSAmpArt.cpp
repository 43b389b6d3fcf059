/*
 * Looks up embedded pictures by symbol and hands them on as raw bytes with their size or as
 * decoded images from the cache; Picture takes half its picture's pixel size and lets mouse clicks
 * pass through.
 */
#include "ui/pages/KSAmpArt.h"

#include <KSKitPictures.h>

#include <cstring>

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

    juce::Rectangle<int> pictureBounds (const Data& d) { return KSImageCache::pictureBounds (d.data, d.size); }

    Picture::Picture (const juce::String& symbol) : picture (symbol)
    {
        setSize (picture.getBounds().getWidth() / 2, picture.getBounds().getHeight() / 2);
        setInterceptsMouseClicks (false, false);
    }
}
