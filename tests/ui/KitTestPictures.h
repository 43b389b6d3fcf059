#pragma once

#include "tools/KSPictureGenerator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

// Tiny filmstrips made in the test: frame k of strip s is one solid colour,
// so one pixel of a rendering names the frame drawn. The PNG bytes live as
// long as the process, like embedded data.
namespace KitTestPictures
{
    struct Strip
    {
        const void* data = nullptr;
        int size = 0;
        int strip = 0;
    };

    inline juce::Colour frameColour (int strip, int frame)
    {
        return KSPictureGenerator::signatureColour (100 + strip, frame);
    }

    inline Strip make (int strip, int width, int frameHeight, int frames)
    {
        static std::deque<juce::MemoryBlock> store;
        juce::Image image (juce::Image::ARGB, width, frameHeight * frames, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            for (int k = 0; k < frames; ++k)
            {
                g.setColour (frameColour (strip, k));
                g.fillRect (0, k * frameHeight, width, frameHeight);
            }
        }
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        store.push_back (out.getMemoryBlock());
        return { store.back().getData(), (int) store.back().getSize(), strip };
    }

    // The smallest rectangle holding every pixel with some ink.
    inline juce::Rectangle<int> inkBounds (const juce::Image& image)
    {
        juce::Rectangle<int> bounds;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
        return bounds;
    }

    inline int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue()) + std::abs (a.getAlpha() - b.getAlpha());
    }

    // The frame of a strip whose colour the pixel shows (the nearest, so a
    // hover overlay or dimming still reads); -1 for a (nearly) transparent
    // pixel, -2 for a colour of no frame.
    inline int frameAt (const juce::Image& image, int x, int y, int strip, int frames)
    {
        const auto pixel = image.getPixelAt (x, y);
        if (pixel.getAlpha() < 16)
            return -1;
        int best = -2, bestDistance = 120;
        for (int k = 0; k < frames; ++k)
        {
            const int d = distance (pixel, frameColour (strip, k));
            if (d < bestDistance)
            {
                best = k;
                bestDistance = d;
            }
        }
        return best;
    }
}
