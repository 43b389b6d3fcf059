/*
 * GLSL text for the effect displays: the vertex stages map decibels into yRange and pass positions
 * on in clip space, and the two plots share one fragment stage that cuts off what lies at or below
 * their lower edge.
 */
#include "ui/kit/KSShaderSources.h"

namespace KSShaderSources
{
    // An amplitude equal to fftLength is 0 dB and lands on yRange.y; a tenth of it is -20 dB,
    // 70/90 of the way up. log2 is undefined at zero, so the amplitude must be positive.
    const char* const spectrumVertex = R"(attribute float frequency;
attribute float amplitude;
uniform float fftLength;
uniform vec2 xRange;
uniform vec2 yRange;
uniform vec2 freqInLog10Range;
uniform vec4 sourceColour;
varying vec4 destinationColour;
void main()
{
    float level = log2 (amplitude / fftLength) / log2 (10.0) * 20.0;
    float y = yRange.x + ((level + 90.0) / 90.0) * (yRange.y - yRange.x);
    float x = xRange.x + (xRange.y - xRange.x) * (frequency - freqInLog10Range.x)
                             / (freqInLog10Range.y - freqInLog10Range.x);
    gl_Position = vec4 (x, y, 0.0, 1.0);
    destinationColour = sourceColour;
}
)";

    // Shared by the spectrum and the level history: nothing below the plot.
    const char* const spectrumFragment = R"(uniform vec2 fragYRange;
varying vec4 destinationColour;
void main()
{
    if (gl_FragCoord.y <= fragYRange.x)
        discard;
    gl_FragColor = destinationColour;
}
)";

    // heightOverWidth scales x so the disc stays round in a viewport that is not square. Index 0
    // is the left end, 50 the lowest point, 100 the right end.
    const char* const halfDiscVertex = R"(attribute float radius;
attribute float angleIndex;
uniform vec2 centerPosition;
uniform float heightOverWidth;
void main()
{
    float theta = angleIndex * 3.14159265358 / 100.0;
    gl_Position = vec4 (centerPosition.x - radius * cos (theta) * heightOverWidth,
                        centerPosition.y - radius * sin (theta), 0.0, 1.0);
}
)";

    const char* const halfDiscFragment = R"(void main()
{
    gl_FragColor = vec4 (0.0, 0.6902, 0.9255, 0.18);
}
)";

    const char* const levelHistoryVertex = R"(attribute float amplitude;
attribute float pointX;
uniform vec2 yRange;
uniform vec4 sourceColour;
varying vec4 destinationColour;
void main()
{
    float y = yRange.x + (amplitude / 60.0 + 1.0) * (yRange.y - yRange.x);
    gl_Position = vec4 (pointX, y, 0.0, 1.0);
    destinationColour = sourceColour;
}
)";

    // Copies the pointer, so it must stay below the definition of spectrumFragment.
    const char* const levelHistoryFragment = spectrumFragment;
}
