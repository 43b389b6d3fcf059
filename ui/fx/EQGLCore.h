#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <mutex>
#include <memory>
#include <vector>

class KSEQHistory;

// The EQ editor's live spectra behind its curve: the input and the output
// of the equaliser, each a filled area over a floor row and a line, drawn
// with one shader program inside the effects page's context.
//
// Threads: construction, the feed (pullSpectra, setAmplitudes) and
// blankSpectra on the message thread; initialiseShaders, draw and
// releaseShaders on the render thread. The framework holds the
// message-manager lock only around frames that repaint components, not
// around every continuous frame, so the render thread copies the meshes
// under a short lock of their own.
class EQGLCore
{
public:
    static constexpr float floorDb = -90.0f;
    static const float floorAmplitude;
    struct Colour
    {
        float r, g, b, a;
    };
    static constexpr Colour inputFill { 1.0f, 1.0f, 1.0f, 0.06f }, inputLine { 1.0f, 1.0f, 1.0f, 0.15f },
                            outputFill { 1.0f, 1.0f, 1.0f, 0.03f }, outputLine { 1.0f, 1.0f, 1.0f, 0.5f };

    // The vertex stage as the shader runs it, for checks on the CPU.
    struct Uniforms
    {
        float xRange[2], yRange[2], freqInLog10Range[2], fragYRange[2];
        float fftLength;
    };
    static juce::Point<float> vertexPosition (const Uniforms& u, float log10Frequency, float amplitude);
    static float levelDb (float amplitude, float fftLength);

    EQGLCore (juce::Rectangle<int> display, juce::Rectangle<int> viewport, int fftLength, int pointCount = 501);
    virtual ~EQGLCore();

    // Message thread: at most one block from each queue while the spectrum
    // is enabled; amplitudes below the floor become the floor (silence would
    // give log(0) in the vertex stage). True when a frame would show
    // something new: the first block after blanking, or a point that moved
    // by more than visibleChangeDb above the display's bottom.
    bool pullSpectra (KSEQHistory& history);
    static constexpr float visibleChangeDb = 0.1f;
    void blankSpectra();
    // Message thread: the amplitudes of both lines (pointCount values each; a
    // null pointer keeps that line), floored as the feed floors them.
    void setAmplitudes (const float* input, const float* output);
    bool isBlank() const noexcept { return blank.load(); }

    // Render thread.
    void initialiseShaders (juce::OpenGLContext& context);
    void releaseShaders();
    void draw (juce::OpenGLContext& context, float scale);
    const juce::String& getShaderStatus() const noexcept { return shaderStatus; }

    const Uniforms& getUniforms() const noexcept { return uniforms; }
    int getPointCount() const noexcept { return pointCount; }
    const std::vector<float>& getInputVertices() const noexcept { return inputVertices; }
    const std::vector<float>& getOutputVertices() const noexcept { return outputVertices; }
    const std::vector<juce::uint32>& getIndices() const noexcept { return indices; }

    static const char* const vertexSource;
    static const char* const fragmentSource;

protected:
    void buildMesh();

private:
    // The level a point shows at, the display's bottom for anything under it.
    float shownDb (float amplitude) const noexcept;
    void drawSpectrum (const std::vector<float>& vertices, const Colour& fill, const Colour& line);

    int pointCount;
    Uniforms uniforms {};
    std::vector<float> inputVertices, outputVertices, scratch;
    std::vector<juce::uint32> indices;
    std::atomic<bool> blank { true };
    // The meshes' amplitudes between the feed and the render thread's copies.
    std::mutex meshLock;
    std::vector<float> renderInput, renderOutput;

    std::unique_ptr<juce::OpenGLShaderProgram> program;
    int amplitudeAttribute = -1, frequencyAttribute = -1;
    std::unique_ptr<juce::OpenGLShaderProgram::Uniform> sourceColour, xRange, yRange, freqInLog10Range, fftLength,
        fragYRange;
    juce::String shaderStatus;
};
