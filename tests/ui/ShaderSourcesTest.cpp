/*
 * Searches the shader source strings for declarations and a few fixed pieces of code, without
 * compiling anything. A table pairs the sources with the text they must hold, and the loop reports
 * a missing piece by printing it.
 */
#include "ui/kit/KSShaderSources.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The editors look these names up on the compiled programs; a renamed or
// missing declaration would fail only at run time on a user's GPU.
TEST (ShaderSources, DeclareTheNamesTheEditorsLookUp)
{
    using namespace KSShaderSources;
    struct Case
    {
        const char* source;
        // Matched as exact, case-sensitive text, so a change of spacing alone fails the test;
        // order and repeats make no difference.
        std::vector<const char*> declarations;
    };
    const Case cases[] = {
        { spectrumVertex,
          { "attribute float frequency;", "attribute float amplitude;", "uniform float fftLength;", "uniform vec2 xRange;",
            "uniform vec2 yRange;", "uniform vec2 freqInLog10Range;", "uniform vec4 sourceColour;",
            "varying vec4 destinationColour;" } },
        { spectrumFragment, { "uniform vec2 fragYRange;", "varying vec4 destinationColour;", "discard;" } },
        { halfDiscVertex,
          { "attribute float radius;", "attribute float angleIndex;", "uniform vec2 centerPosition;",
            "uniform float heightOverWidth;" } },
        { halfDiscFragment, { "vec4 (0.0, 0.6902, 0.9255, 0.18)" } },
        { levelHistoryVertex,
          { "attribute float amplitude;", "attribute float pointX;", "uniform vec2 yRange;", "uniform vec4 sourceColour;",
            "varying vec4 destinationColour;" } },
        { levelHistoryFragment, { "uniform vec2 fragYRange;", "discard;" } },
    };
    for (const auto& c : cases)
    {
        const juce::String text (c.source);
        // Holds for all six sources: a version line written into one of them would fail here.
        EXPECT_FALSE (text.contains ("#version"));
        for (auto* d : c.declarations)
            EXPECT_TRUE (text.contains (d)) << d;
    }
}
