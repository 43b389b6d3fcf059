#include "ui/riff/views/RiffViewerShells.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/riff/views/RiffEditorImages.h"

#include <array>
#include <cmath>

//==============================================================================
AuxComponent::AuxComponent (const float* s) : scale (s)
{
    refresh();
}

void AuxComponent::setScale (float s)
{
    const int total = (int) (s * 48.0f);
    const int h1 = total / 2, h0 = total - h1;
    rows[0] = { 0, std::max (0, h0) };
    rows[1] = { h0, std::max (h0, h0 + h1) };
    setSize (74, rows[1].getEnd() + 5);
}

namespace
{
    // A row button's 20 px box at (x, y) and its icon, the icon's picture at half its size.
    void drawBox (juce::Graphics& g, int x, int y)
    {
        g.setColour (juce::Colour (0xff5a5a5a));
        g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, 19.0f, 19.0f, 1.5f, 1.0f);
    }

    void drawIcon (juce::Graphics& g, const juce::Image& image, int x, int y)
    {
        if (image.isValid())
            g.drawImage (image, x, y, image.getWidth() / 2, image.getHeight() / 2, 0, 0, image.getWidth(),
                         image.getHeight());
    }

    juce::Image rowIcon (int row) { return RiffEditorImages::getInstance().getSlot (row == 0 ? 46 : 44); }

    // The box and the icons drawn once into pictures of their own at one
    // pixel per unit. Blended at whole pixels they give the pixels drawing
    // them there does (each was drawn over nothing), without stroking the box
    // and resampling the icon on every paint.
    struct BoxPictures
    {
        juce::Image box;
        std::array<juce::Image, 2> icons;
    };

    const BoxPictures& boxPictures()
    {
        static const BoxPictures pictures = [] {
            BoxPictures p;
            p.box = juce::Image (juce::Image::ARGB, 22, 22, true, juce::SoftwareImageType());
            {
                juce::Graphics g (p.box);
                drawBox (g, 0, 0);
            }
            for (int i = 0; i < 2; ++i)
                if (const auto image = rowIcon (i); image.isValid())
                {
                    p.icons[(size_t) i] =
                        juce::Image (juce::Image::ARGB, std::max (1, image.getWidth() / 2),
                                     std::max (1, image.getHeight() / 2), true, juce::SoftwareImageType());
                    juce::Graphics g (p.icons[(size_t) i]);
                    drawIcon (g, image, 0, 0);
                }
            return p;
        }();
        return pictures;
    }
}

void AuxComponent::paint (juce::Graphics& g)
{
    const int x = getWidth() - 30;
    // The pictures hold the box's edge whole; a clip that cuts through it
    // (or another device scale) draws it as it comes.
    const bool pictured = isUnitPixelScale (g) && g.getClipBounds().getRight() > x + 22;
    for (int i = 0; i < 2; ++i)
    {
        const int top = rows[i].getStart(), bottom = rows[i].getEnd();
        const int e = bottom - top > 20 ? (bottom - top - 20) / 2 : 0;
        if (pictured)
        {
            const auto& pictures = boxPictures();
            g.setColour (juce::Colours::black);
            g.drawImageAt (pictures.box, x, top + e);
            if (pictures.icons[(size_t) i].isValid())
                g.drawImageAt (pictures.icons[(size_t) i], x, top + e);
        }
        else
        {
            drawBox (g, x, top + e);
            drawIcon (g, rowIcon (i), x, top + e);
        }
    }
}
