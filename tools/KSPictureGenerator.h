#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Draws the widget kit's stand-in pictures from the manifest (tools/KitPictures.tsv).
// Every glyph is a path, nothing random, so the same manifest always gives
// the same PNG bytes. Each frame carries a small solid patch (near its centre,
// or in a corner of a lettered button) in a colour made from (picture id,
// frame), so a render test can tell from one pixel which frame a widget drew.
namespace KSPictureGenerator
{
    struct Row
    {
        juce::String role, file;
        int width = 0, height = 0, frames = 1;
        juce::String recipe;
        // When set (an optional seventh column), the picture is written as a
        // palette PNG padded to exactly this many bytes.
        int bytes = 0;

        int frameHeight() const { return frames > 0 ? height / frames : height; }
    };

    // Rows of the manifest text in order (their position is the picture id);
    // comment and malformed lines are skipped.
    std::vector<Row> parseManifest (const juce::String& text);

    // The picture of a row; a null image for an unknown recipe or bad size.
    juce::Image draw (const Row& row);

    // A palette PNG of the image (colours reduced until at most 256 remain),
    // padded with a private ancillary chunk to exactly `bytes` when that is
    // not 0; empty when it does not fit.
    juce::MemoryBlock encodePalettePng (const juce::Image& image, int bytes);

    // Writes every picture of the manifest as PNG into the folder; false on
    // an unknown recipe or a failed write.
    bool writeAll (const juce::File& manifest, const juce::File& folder);
}
