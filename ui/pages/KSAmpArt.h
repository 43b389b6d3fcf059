#pragma once

#include "ui/kit/KSImageControl.h"

// The amp page's embedded pictures by symbol ("amp_mixer_png"): data for the
// widgets that decode their own, or the decoded picture from the cache.
namespace KSAmpArt
{
    struct Data
    {
        const char* data = nullptr;
        int size = 0;
    };

    Data data (const juce::String& symbol);
    juce::Image image (const juce::String& symbol);

    // Pixel size read from the PNG header, without decoding; empty for data that is no PNG.
    juce::Rectangle<int> pictureBounds (const Data& d);

    // A large picture decoded the first time it is drawn: the page holds some
    // thirty of them and shows a few at a time.
    class LazyImage : public KSLazyImage
    {
    public:
        LazyImage() = default;
        explicit LazyImage (const juce::String& symbol) : LazyImage (KSAmpArt::data (symbol)) {}
        void reset() { *this = {}; }

    private:
        explicit LazyImage (const Data& d) : KSLazyImage (d.data, d.size) {}
    };

    // A picture drawn at half size from (0, 0), decoded on its first paint.
    class Picture : public juce::Component, public KSPictureHolder
    {
    public:
        explicit Picture (const juce::String& symbol);
        void releasePictures() override { picture.release(); }
        void retakePictures() override { picture.retake(); }
        void paint (juce::Graphics& g) override { drawImageHalfSize (g, 0, 0, picture.get()); }
        bool isDecoded() const { return picture.isDecoded(); }

    private:
        LazyImage picture;
    };
}
