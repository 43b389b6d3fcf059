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

    juce::Rectangle<int> pictureBounds (const Data& d)
    {
        // Signature, then the IHDR chunk: length, type, width and height big-endian.
        static const juce::uint8 png[] { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        if (d.data == nullptr || d.size < 24 || std::memcmp (d.data, png, sizeof (png)) != 0
            || std::memcmp (d.data + 12, "IHDR", 4) != 0)
            return {};
        const auto* p = reinterpret_cast<const juce::uint8*> (d.data);
        const auto read = [p] (int at) { return (int) juce::ByteOrder::bigEndianInt (p + at); };
        const int w = read (16), h = read (20);
        return w > 0 && h > 0 ? juce::Rectangle<int> (w, h) : juce::Rectangle<int>();
    }

    const juce::Image& LazyImage::get()
    {
        if (! decoded.isValid() && d.data != nullptr)
            decoded = KSImageCache::getFromMemory (d.data, d.size);
        return decoded;
    }

    Picture::Picture (const juce::String& symbol) : picture (symbol)
    {
        setSize (picture.getBounds().getWidth() / 2, picture.getBounds().getHeight() / 2);
        setInterceptsMouseClicks (false, false);
    }
}
