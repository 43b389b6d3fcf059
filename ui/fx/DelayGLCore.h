#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// One half-disc's scrolling level history: 101 outer vertices (angle index
// 0 = left end, 50 = lowest point, 100 = right end) and 101 inner ones,
// each (radius, angle index) in device units.
class HalfDiscMesh
{
public:
    static constexpr int pointsPerCurve = 101;
    static constexpr int vertexCount = 2 * pointsPerCurve;

    explicit HalfDiscMesh (float innerRadius);

    // Outer radius k - 1 takes outer radius k, for k = 1 .. 100.
    void shift() noexcept;
    // Every outer radius back to the inner radius.
    void flatten() noexcept;
    // Whether a shift with `newest` pushed moves an outer radius by more than `tolerance`.
    bool shiftMoves (float newest, float tolerance) const noexcept;

    float radiusAt (int vertex) const noexcept { return vertices[(size_t) vertex * 2]; }
    void setNewest (float radius) noexcept { vertices[(size_t) (pointsPerCurve - 1) * 2] = radius; }
    const float* data() const noexcept { return vertices.data(); }

private:
    std::array<float, (size_t) vertexCount * 2> vertices {};
};

// The delay editor's two translucent half-discs: the recent echo level of
// each side as the lower edge of a half-disc hanging below the top edge.
// Fed on the message thread (pushLevel, flatten, hidden); drawn on the GL
// render thread while the effects context holds the message-manager lock
// for its component painting, so the two never overlap.
class DelayGLCore
{
public:
    static constexpr int indexCount = 600;
    static constexpr float leftCentrePx = 344.0f, rightCentrePx = 909.0f, centreYPx = 30.0f;
    static constexpr float innerRadiusPx = 24.0f, radiusRangePx = 152.0f;
    static constexpr float largestFactor = 1.2f;
    static constexpr float colour[4] { 0.0f, 0.6902f, 0.9255f, 0.18f };

    // The rectangle's size is the display in pixels (the module background's
    // logical size); the send level is accepted and not used.
    DelayGLCore (juce::Rectangle<int> display, float sendLevelDb);
    ~DelayGLCore();

    // Render thread, context current: a new program for the context; without
    // all of compile, compile and link nothing is drawn afterwards.
    void initialiseShaders (juce::OpenGLContext& context);
    // Render thread: draws both half-discs unless hidden or without a program.
    void drawLevelDisplay();
    // Render thread, context current: drops the program.
    void releaseShaders();

    // Message thread: a new newest level (dB) with the send gain (dB) it
    // had. True when the half-disc changed shape by a visible amount.
    bool pushLevel (HalfDiscMesh& mesh, float levelDb, float gainDb);
    // The outer radius (device units) a level and gain give.
    float radiusFor (float levelDb, float gainDb) const noexcept;

    // Any thread.
    bool hasProgram() const noexcept { return programReady.load(); }

    // Geometry in normalised device coordinates.
    float heightOverWidth, innerRadius, radiusRange;
    juce::Point<float> leftCentre, rightCentre;
    float displayHeight;

    std::vector<unsigned int> indices;
    HalfDiscMesh leftMesh, rightMesh;
    std::atomic<bool> hidden { true };

    static const char* const vertexShader;
    static const char* const fragmentShader;

private:
    void drawMesh (const HalfDiscMesh& mesh, juce::Point<float> centre);

    std::unique_ptr<juce::OpenGLShaderProgram> program;
    std::unique_ptr<juce::OpenGLShaderProgram::Attribute> radiusAttribute, angleAttribute;
    std::unique_ptr<juce::OpenGLShaderProgram::Uniform> centreUniform, heightOverWidthUniform;
    std::atomic<bool> programReady { false };
    bool failureLogged = false;
};
