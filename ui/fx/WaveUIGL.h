#pragma once

#include "ui/kit/InplaceMemberArray.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <vector>

// A scrolling level history as OpenGL vertices: (amplitude in dB, x in
// normalised device coordinates) per point. The first N vertices are the
// curve, newest at the right edge; a level history also carries N floor
// vertices at the same x below them, so the area between can be filled.
struct LevelHistory
{
    static constexpr float floorDb = -61.0f;
    // Less than this (under half a pixel on the display) is not drawn differently.
    static constexpr float visibleChangeDb = 0.1f;

    LevelHistory (int pointCount, bool withFloor, float right, float step, float initialDb);

    // Moves every curve amplitude one place left and writes `value` last; the
    // floor stays. True when the curve moved by more than visibleChangeDb
    // (a flat curve at `value` does not).
    bool push (float value);
    // Sets every curve amplitude.
    void fill (float value);

    float amplitude (int i) const { return vertices[(size_t) (2 * i)]; }
    float x (int i) const { return vertices[(size_t) (2 * i + 1)]; }
    int vertexCount() const { return (int) vertices.size() / 2; }

    int pointCount;
    std::vector<float> vertices;
};

// The compressor editor's OpenGL level display: input and output level
// (filled to the floor, with a line) and gain reduction (a line) scrolling
// right to left, -60 dB at the display's bottom, 0 dB at its top. Drawn
// into the effects page's context, whose viewport holds the whole page.
//
// Threads: construction, pushLevels and resetHistories on the message
// thread; createGLResources, render and releaseGLResources on the render
// thread with the context current. The histories are shared under a lock
// that each side holds only to copy.
class WaveUIGL
{
public:
    struct Attributes
    {
        Attributes (juce::OpenGLShaderProgram& program);
        juce::OpenGLShaderProgram::Attribute amplitude, pointX;
    };

    struct Uniforms
    {
        Uniforms (juce::OpenGLShaderProgram& program);
        juce::OpenGLShaderProgram::Uniform sourceColour, yRange, fragYRange;
    };

    static constexpr float pointSpacing = 2.0f;

    // Both in viewport coordinates, y downwards.
    WaveUIGL (juce::Rectangle<int> display, juce::Rectangle<int> viewport);
    ~WaveUIGL();

    // Render thread: (re)builds the program; false, an empty log line and
    // nothing drawn when it does not build.
    bool createGLResources (juce::OpenGLContext& context);
    // Render thread: drops the program while its context is still current.
    void releaseGLResources();
    // Render thread: `scale` is physical pixels per component pixel.
    void render (float scale);

    // Message thread. True when the display shows something new.
    bool pushLevels (float gainReduction, float input, float output);
    void resetHistories();
    bool isIdle() const;

    // A copy of the three histories (gain reduction, input, output).
    std::array<LevelHistory, 3> copyHistories() const;
    bool hasProgram() const { return program.get() != nullptr; }

    // The triangle-strip indices that fill between a history's curve and floor.
    static std::vector<int> fillIndices (int pointCount);
    static const char* const vertexShaderSource;
    static const char* const fragmentShaderSource;

    int pointCount;
    float step;
    int bottomRow, topRow;
    float left, right, bottom, top;
    juce::Rectangle<int> display, viewport;

    static constexpr float inputFill[4] { 1.0f, 1.0f, 1.0f, 0.06f };
    static constexpr float inputLine[4] { 1.0f, 1.0f, 1.0f, 0.15f };
    static constexpr float outputFill[4] { 1.0f, 1.0f, 1.0f, 0.03f };
    static constexpr float outputLine[4] { 1.0f, 1.0f, 1.0f, 0.5f };
    static constexpr float gainLine[4] { 0.93333f, 0.0f, 0.22353f, 0.75f };

protected:
    // Vertex shader source as given to the program (tests replace it to see a failed build).
    const char* vertexSource = vertexShaderSource;

private:
    void drawLineStrip (const LevelHistory& history, float lineWidth);
    void drawFill (const LevelHistory& history);

    juce::CriticalSection lock;
    InplaceMember<juce::OpenGLShaderProgram> program;
    InplaceMember<Attributes> attributes;
    InplaceMember<Uniforms> uniforms;
    float gainReduction = 0.0f, inputLevel = -61.0f, outputLevel = -61.0f;
    LevelHistory gainHistory, outputHistory, inputHistory;
    // The render thread's copies, so the lock is held only to copy.
    LevelHistory gainDrawn, outputDrawn, inputDrawn;
    std::vector<int> fillIndexList;
    bool idle = true;
};
