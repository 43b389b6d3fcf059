// zuno_make_triplet_feel <output folder>
//
// Draws the two 51 x 17 marks the tab strip shows over measures played with
// a triplet feel: two straight notes "=" a triplet of a long and a short one,
// in eighths (one beam) or sixteenths (two beams). Only paths and rectangles,
// no text, so the pictures do not depend on the fonts of the machine.

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    constexpr int width = 51, height = 17;

    void note (juce::Graphics& g, float x, float stemTop)
    {
        g.fillEllipse (x - 2.5f, 12.0f, 4.0f, 3.0f);
        g.fillRect (x + 0.5f, stemTop, 1.0f, 13.5f - stemTop);
    }

    void beams (juce::Graphics& g, float x0, float x1, int count)
    {
        for (int k = 0; k < count; ++k)
            g.fillRect (x0 + 0.5f, 1.0f + 2.5f * (float) k, x1 - x0 + 1.0f, 1.5f);
    }

    juce::Image draw (int beamCount)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);

        // Two straight notes.
        note (g, 4.0f, 1.0f);
        note (g, 14.0f, 1.0f);
        beams (g, 4.0f, 14.0f, beamCount);

        // "=".
        g.fillRect (20.0f, 7.0f, 6.0f, 1.0f);
        g.fillRect (20.0f, 10.0f, 6.0f, 1.0f);

        // A long note and a short one under a triplet bracket.
        note (g, 32.0f, 4.0f);
        note (g, 44.0f, 4.0f);
        g.fillRect (44.5f, 4.0f, 4.0f, 1.5f); // the short note's flag
        if (beamCount > 1)
            g.fillRect (44.5f, 6.5f, 4.0f, 1.5f);
        g.fillRect (30.0f, 1.0f, 20.0f, 1.0f);
        g.fillRect (30.0f, 1.0f, 1.0f, 2.0f);
        g.fillRect (49.0f, 1.0f, 1.0f, 2.0f);
        return image;
    }

    bool write (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zuno_make_triplet_feel <folder>\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory() || ! write (draw (1), folder.getChildFile ("TripletFeel8.png"))
        || ! write (draw (2), folder.getChildFile ("TripletFeel16.png")))
    {
        std::cerr << "zuno_make_triplet_feel: could not write into " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
