#pragma once

// Shader programs of the effect editors' OpenGL displays, in the
// attribute/varying style of the shading language, without a version line.
// The editors look attributes and uniforms up by the names used here.
namespace KSShaderSources
{
    // EQ spectrum. Attributes "frequency" (log10 Hz) and "amplitude" (FFT
    // magnitude); uniforms "fftLength", "xRange", "yRange",
    // "freqInLog10Range", "sourceColour" and, in the fragment stage,
    // "fragYRange". -90 dB lies on the plot's low edge, 0 dB on its high edge.
    extern const char* const spectrumVertex;
    extern const char* const spectrumFragment;

    // Delay editor's half-disc markers. Attributes "radius" and "angleIndex"
    // (0..100 sweeps half a circle below the centre); uniforms
    // "centerPosition" and "heightOverWidth".
    extern const char* const halfDiscVertex;
    extern const char* const halfDiscFragment;

    // Compressor editor's level history. Attributes "amplitude" (dB) and
    // "pointX"; uniforms "yRange", "sourceColour", "fragYRange". -60 dB lies
    // on the low edge, 0 dB on the high edge.
    extern const char* const levelHistoryVertex;
    extern const char* const levelHistoryFragment;
}
