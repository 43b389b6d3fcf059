#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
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
        // Golden-ratio steps around the hue circle keep neighbours far apart.
        const double n = (100 + strip) * 7 + frame;
        return juce::Colour::fromHSV ((float) std::fmod (0.11 + n * 0.6180339887, 1.0), 0.9f, 0.95f, 1.0f);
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

    // The frame of a picture of `frames` stacked frames (art at twice the
    // drawn size) that a rendering shows with the picture's top-left at `at`:
    // the frame that most of its opaque pixels match there, when they are at
    // least `share` of them; -1 otherwise. Other widgets drawn over part of
    // it count against it.
    inline int halfSizeFrameShown (const juce::Image& rendering, juce::Point<int> at, const juce::Image& picture,
                                   int frames, float share = 0.9f)
    {
        const int w = picture.getWidth(), frameHeight = picture.getHeight() / juce::jmax (1, frames);
        int best = -1, bestCount = 0;
        for (int k = 0; k < frames; ++k)
        {
            juce::Image expected (juce::Image::ARGB, w / 2, frameHeight / 2, true, juce::SoftwareImageType());
            {
                juce::Graphics g (expected);
                g.drawImage (picture, 0, 0, w / 2, frameHeight / 2, 0, k * frameHeight, w, frameHeight);
            }
            int opaque = 0, matching = 0;
            for (int y = 0; y < expected.getHeight(); ++y)
                for (int x = 0; x < expected.getWidth(); ++x)
                {
                    const auto want = expected.getPixelAt (x, y);
                    const auto p = at + juce::Point<int> (x, y);
                    if (want.getAlpha() < 255 || ! rendering.getBounds().contains (p))
                        continue;
                    ++opaque;
                    matching += distance (rendering.getPixelAt (p.x, p.y), want) < 24 ? 1 : 0;
                }
            if (opaque > 0 && matching >= share * (float) opaque && matching > bestCount)
            {
                best = k;
                bestCount = matching;
            }
        }
        return best;
    }
}
