/*
 * Keeps three scrolling level curves and draws them with a small shader program. pushLevels shifts
 * new values into the histories under the lock; render copies them out under the same lock and
 * then uploads and draws from its own copies, so the pushing thread does not wait for GL calls.
 * The constructor converts the display rectangle into device coordinates that the vertices and the
 * shaders share. Nothing is drawn until createGLResources has built the program and a push has
 * cleared the idle flag.
 */
#include "ui/fx/WaveUIGL.h"

#include <cmath>
#include <utility>

using namespace juce::gl;

// Lays the points out leftwards from the right edge: 3 points with right 1.0 and step 0.1 get x =
// 0.8, 0.9 and 1.0. push and fill later change amplitudes alone, so x stays valid. pointCount is
// declared before vertices, so the clamped count sizes the vector.
LevelHistory::LevelHistory (int n, bool withFloor, float right, float step, float initialDb)
    : pointCount (juce::jmax (0, n)), vertices ((size_t) (pointCount * (withFloor ? 4 : 2)))
{
    for (int i = 0; i < pointCount; ++i)
    {
        const float x = right - (float) (pointCount - 1 - i) * step;
        vertices[(size_t) (2 * i)] = initialDb;
        vertices[(size_t) (2 * i + 1)] = x;
        if (withFloor)
        {
            vertices[(size_t) (2 * (pointCount + i))] = floorDb;
            vertices[(size_t) (2 * (pointCount + i) + 1)] = x;
        }
    }
}

bool LevelHistory::push (float value)
{
    if (pointCount < 1)
        return false;
    // Levels under the floor all lie below the display's bottom.
    const auto moves = [] (float from, float to) {
        // Clamping both sides makes a change from -90 to -70 count as none, while -61 to -60
        // counts as 1 dB.
        return std::abs (juce::jmax (floorDb, from) - juce::jmax (floorDb, to)) > visibleChangeDb;
    };
    bool moved = false;
    for (int i = 0; i + 1 < pointCount; ++i)
    {
        auto& v = vertices[(size_t) (2 * i)];
        const float next = vertices[(size_t) (2 * (i + 1))];
        // Compares the point with its right neighbour, whose value it is about to take, so an
        // older slope still scrolling through counts as movement even when the new value repeats
        // the last one.
        moved = moved || moves (v, next);
        v = next;
    }
    auto& newest = vertices[(size_t) (2 * (pointCount - 1))];
    moved = moved || moves (newest, value);
    newest = value;
    return moved;
}

void LevelHistory::fill (float value)
{
    for (int i = 0; i < pointCount; ++i)
        vertices[(size_t) (2 * i)] = value;
}

//==============================================================================
WaveUIGL::Attributes::Attributes (juce::OpenGLShaderProgram& p) : amplitude (p, "amplitude"), pointX (p, "pointX") {}

WaveUIGL::Uniforms::Uniforms (juce::OpenGLShaderProgram& p)
    : sourceColour (p, "sourceColour"), yRange (p, "yRange"), fragYRange (p, "fragYRange")
{
}

// -60 dB on the display's bottom, 0 dB on its top, nothing clamped.
const char* const WaveUIGL::vertexShaderSource = R"(
attribute float amplitude;
attribute float pointX;
uniform vec4 sourceColour;
uniform vec2 yRange;
varying vec4 colour;
void main()
{
    colour = sourceColour;
    float height = yRange.x + (amplitude / 60.0 + 1.0) * (yRange.y - yRange.x);
    gl_Position = vec4 (pointX, height, 0.0, 1.0);
}
)";

// The floor vertices lie just below the display: cut at its bottom row.
const char* const WaveUIGL::fragmentShaderSource = R"(
varying vec4 colour;
uniform vec2 fragYRange;
void main()
{
    if (gl_FragCoord.y <= fragYRange.x)
        discard;
    gl_FragColor = colour;
}
)";

// Pixels with y downwards become device coordinates from -1 to 1 with y upwards. A display at
// (100, 50) of 200 by 100 in a 400 by 200 viewport gives left -0.5, right 0.5, bottom -0.5, top
// 0.5, step 0.01, 100 points, bottomRow 49 and topRow 149. The members' declaration order matters:
// the histories need pointCount, step and right, and the drawn copies need the histories. An empty
// viewport counts as 1 pixel to avoid dividing by zero.
WaveUIGL::WaveUIGL (juce::Rectangle<int> d, juce::Rectangle<int> v)
    : pointCount ((int) ((float) d.getWidth() / pointSpacing)),
      step (2.0f * pointSpacing / (float) juce::jmax (1, v.getWidth())),
      bottomRow (v.getHeight() - d.getY() - d.getHeight() - 1),
      topRow (v.getHeight() - d.getY() - 1),
      left (2.0f * (float) d.getX() / (float) juce::jmax (1, v.getWidth()) - 1.0f),
      right (juce::jmax (left, 2.0f * (float) d.getRight() / (float) juce::jmax (1, v.getWidth()) - 1.0f)),
      bottom (1.0f - 2.0f * (float) d.getBottom() / (float) juce::jmax (1, v.getHeight())),
      top (juce::jmax (bottom, 1.0f - 2.0f * (float) d.getY() / (float) juce::jmax (1, v.getHeight()))),
      display (d),
      viewport (v),
      gainHistory (pointCount, false, right, step, 0.0f),
      outputHistory (pointCount, true, right, step, LevelHistory::floorDb),
      inputHistory (pointCount, true, right, step, LevelHistory::floorDb),
      gainDrawn (gainHistory),
      outputDrawn (outputHistory),
      inputDrawn (inputHistory),
      fillIndexList (fillIndices (pointCount))
{
}

WaveUIGL::~WaveUIGL()
{
    // The attributes and uniforms were built from the program, so they go before it.
    uniforms.reset();
    attributes.reset();
    program.reset();
}

// Index i is a curve point and n + i the floor vertex below it. For n = 3 the list is 0 1 3 3 4 1,
// then 1 2 4 4 5 2. In a strip the repeated indices give triangles without area, which join the
// two halves of a quad and one quad to the next. Fewer than two points give an empty list.
std::vector<int> WaveUIGL::fillIndices (int n)
{
    std::vector<int> indices;
    indices.reserve ((size_t) juce::jmax (0, 6 * (n - 1)));
    for (int i = 1; i < n; ++i)
        for (int index : { i - 1, i, n + i - 1, n + i - 1, n + i, i })
            indices.push_back (index);
    return indices;
}

bool WaveUIGL::createGLResources (juce::OpenGLContext& context)
{
    releaseGLResources();
    auto& p = program.construct (context);
    if (p.addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (vertexSource))
        && p.addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentShaderSource)) && p.link())
    {
        p.use();
        attributes.construct (p);
        uniforms.construct (p);
        juce::Logger::writeToLog ("GLSL: v" + juce::String (juce::OpenGLShaderProgram::getLanguageVersion(), 2));
        return true;
    }
    // Dropping the failed program makes hasProgram false and lets render return before it draws.
    program.reset();
    juce::Logger::writeToLog ({});
    return false;
}

void WaveUIGL::releaseGLResources()
{
    uniforms.reset();
    attributes.reset();
    program.reset();
}

bool WaveUIGL::pushLevels (float gr, float input, float output)
{
    const juce::ScopedLock hold (lock);
    gainReduction = gr;
    inputLevel = input;
    outputLevel = output;
    // The first push after a reset counts as new even if the curves stay flat, because render
    // draws nothing while idle.
    const bool wasIdle = std::exchange (idle, false);
    // The pushes are separate statements so that all three histories scroll; chained with || in
    // one expression, a first true would skip the rest.
    const bool gainMoved = gainHistory.push (gr);
    const bool inputMoved = inputHistory.push (input);
    const bool outputMoved = outputHistory.push (output);
    return wasIdle || gainMoved || inputMoved || outputMoved;
}

void WaveUIGL::resetHistories()
{
    const juce::ScopedLock hold (lock);
    gainHistory.fill (0.0f);
    inputHistory.fill (LevelHistory::floorDb);
    outputHistory.fill (LevelHistory::floorDb);
    idle = true;
}

bool WaveUIGL::isIdle() const
{
    const juce::ScopedLock hold (lock);
    return idle;
}

std::array<LevelHistory, 3> WaveUIGL::copyHistories() const
{
    const juce::ScopedLock hold (lock);
    return { gainHistory, inputHistory, outputHistory };
}

void WaveUIGL::drawLineStrip (const LevelHistory& history, float lineWidth)
{
    GLuint buffer = 0;
    glGenBuffers (1, &buffer);
    glBindBuffer (GL_ARRAY_BUFFER, buffer);
    // Uploads just the curve, 8 bytes per vertex; floor vertices stored behind it are left out.
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (history.pointCount * 2 * (int) sizeof (float)), history.vertices.data(),
                  GL_STATIC_DRAW);
    const auto amplitude = (GLuint) attributes->amplitude.attributeID;
    const auto pointX = (GLuint) attributes->pointX.attributeID;
    // With a buffer bound, the last argument is a byte offset into it: amplitude at 0, x at 4, and
    // 8 bytes on to the next vertex.
    glVertexAttribPointer (amplitude, 1, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray (amplitude);
    glVertexAttribPointer (pointX, 1, GL_FLOAT, GL_FALSE, 8, (GLvoid*) (size_t) 4);
    glEnableVertexAttribArray (pointX);
    glLineWidth (lineWidth);
    glDrawArrays (GL_LINE_STRIP, 0, history.pointCount);
    glDisableVertexAttribArray (amplitude);
    glDisableVertexAttribArray (pointX);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDeleteBuffers (1, &buffer);
}

void WaveUIGL::drawFill (const LevelHistory& history)
{
    // The history passed in must have a floor, as the indices reach up to 2 * pointCount - 1. A
    // single point with its floor makes 2 vertices and encloses no area.
    if (history.vertexCount() <= 2 || fillIndexList.empty())
        return;
    GLuint buffers[2] {};
    glGenBuffers (2, buffers);
    glBindBuffer (GL_ARRAY_BUFFER, buffers[0]);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (history.vertices.size() * sizeof (float)), history.vertices.data(),
                  GL_STATIC_DRAW);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr) (fillIndexList.size() * sizeof (int)), fillIndexList.data(),
                  GL_STATIC_DRAW);
    const auto amplitude = (GLuint) attributes->amplitude.attributeID;
    const auto pointX = (GLuint) attributes->pointX.attributeID;
    glVertexAttribPointer (amplitude, 1, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray (amplitude);
    glVertexAttribPointer (pointX, 1, GL_FLOAT, GL_FALSE, 8, (GLvoid*) (size_t) 4);
    glEnableVertexAttribArray (pointX);
    glDrawElements (GL_TRIANGLE_STRIP, (GLsizei) fillIndexList.size(), GL_UNSIGNED_INT, nullptr);
    glDisableVertexAttribArray (amplitude);
    glDisableVertexAttribArray (pointX);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDeleteBuffers (2, buffers);
}

void WaveUIGL::render (float scale)
{
    {
        const juce::ScopedLock hold (lock);
        if (idle)
            return;
        // Same sizes on both sides: plain copies, no allocation.
        std::copy (gainHistory.vertices.begin(), gainHistory.vertices.end(), gainDrawn.vertices.begin());
        std::copy (inputHistory.vertices.begin(), inputHistory.vertices.end(), inputDrawn.vertices.begin());
        std::copy (outputHistory.vertices.begin(), outputHistory.vertices.end(), outputDrawn.vertices.begin());
    }
    if (program.get() == nullptr || attributes.get() == nullptr || uniforms.get() == nullptr)
        return;

    glEnable (GL_MULTISAMPLE);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The program has to be in use before its uniforms are set.
    program->use();
    uniforms->yRange.set (bottom, top);
    // gl_FragCoord counts physical pixels from the bottom, so the component rows are multiplied by
    // the scale.
    uniforms->fragYRange.set ((float) bottomRow * scale, (float) topRow * scale);

    auto colour = [this] (const float (&c)[4]) { uniforms->sourceColour.set (c[0], c[1], c[2], c[3]); };
    // Painted back to front: each fill lies under its own line, output over input, and gain
    // reduction on top.
    colour (inputFill);
    drawFill (inputDrawn);
    colour (inputLine);
    drawLineStrip (inputDrawn, 1.0f);
    colour (outputFill);
    drawFill (outputDrawn);
    colour (outputLine);
    drawLineStrip (outputDrawn, 2.0f);
    colour (gainLine);
    drawLineStrip (gainDrawn, 2.0f);
    glUseProgram (0);
}
