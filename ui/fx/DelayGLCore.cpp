/*
 * Keeps two scrolling histories of echo level and draws each as a half-disc with OpenGL. pushLevel
 * turns a level and a gain into a radius, moves the older radii one place along and stores the new
 * one at the right end. drawLevelDisplay uploads both meshes afresh, and the vertex shader bends
 * them into arcs. Nothing is drawn until initialiseShaders has succeeded and hidden is cleared.
 */
#include "ui/fx/DelayGLCore.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

// Radii are in units of half the display height, so x is scaled by height over width to keep the
// disc round. Index 50 gives theta = pi / 2, straight below the centre.
const char* const DelayGLCore::vertexShader = R"(
attribute float radius;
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

const char* const DelayGLCore::fragmentShader = R"(
void main()
{
    gl_FragColor = vec4 (0.0, 0.6902, 0.9255, 0.18);
}
)";

HalfDiscMesh::HalfDiscMesh (float innerRadius)
{
    for (int v = 0; v < vertexCount; ++v)
    {
        vertices[(size_t) v * 2] = innerRadius;
        // Vertices 0 to 100 form the outer edge and 101 to 201 the inner one, so vertex 151 gets
        // angle index 50, as vertex 50 does.
        vertices[(size_t) v * 2 + 1] = (float) (v % pointsPerCurve);
    }
}

void HalfDiscMesh::shift() noexcept
{
    // The ascending order matters, as each radius is read before it is overwritten. The last one
    // keeps its old value until setNewest.
    for (int k = 1; k < pointsPerCurve; ++k)
        vertices[(size_t) (k - 1) * 2] = vertices[(size_t) k * 2];
}

bool HalfDiscMesh::shiftMoves (float newest, float tolerance) const noexcept
{
    // Compares neighbours as they stand before the move, so it has to be called ahead of shift; a
    // steady level gives false.
    for (int k = 0; k + 1 < pointsPerCurve; ++k)
        if (std::abs (vertices[(size_t) (k + 1) * 2] - vertices[(size_t) k * 2]) > tolerance)
            return true;
    return std::abs (newest - vertices[(size_t) (pointsPerCurve - 1) * 2]) > tolerance;
}

void HalfDiscMesh::flatten() noexcept
{
    const float inner = vertices[(size_t) pointsPerCurve * 2];
    for (int k = 0; k < pointsPerCurve; ++k)
        vertices[(size_t) k * 2] = inner;
}

// Device coordinates run from -1 to 1, hence 2 / size per pixel. Members initialise in declaration
// order, so innerRadius must stay declared before the meshes and leftCentre before rightCentre.
DelayGLCore::DelayGLCore (juce::Rectangle<int> display, float)
    : heightOverWidth ((float) display.getHeight() / (float) display.getWidth()),
      innerRadius (2.0f * innerRadiusPx / (float) display.getHeight()),
      radiusRange (2.0f * radiusRangePx / (float) display.getHeight()),
      leftCentre (2.0f * leftCentrePx / (float) display.getWidth() - 1.0f, 1.0f - 2.0f * centreYPx / (float) display.getHeight()),
      rightCentre (2.0f * rightCentrePx / (float) display.getWidth() - 1.0f, leftCentre.y),
      displayHeight ((float) display.getHeight()),
      leftMesh (innerRadius),
      rightMesh (innerRadius)
{
    indices.reserve ((size_t) indexCount);
    // Six strip indices per quad: k = 1 gives 0, 1, 101, 101, 102, 1. Repeated indices make
    // triangles without area, leaving (0, 1, 101) and (101, 102, 1) to fill, with no overlap that
    // would blend twice.
    for (unsigned k = 1; k < (unsigned) HalfDiscMesh::pointsPerCurve; ++k)
        for (unsigned i : { k - 1, k, 100 + k, 100 + k, 101 + k, k })
            indices.push_back (i);
}

DelayGLCore::~DelayGLCore()
{
    leftMesh.flatten();
    rightMesh.flatten();
}

float DelayGLCore::radiusFor (float levelDb, float gainDb) const noexcept
{
    const float v = levelDb - 0.95f * gainDb + 10.0f;
    if (v < -80.0f)
        return innerRadius;
    // A level of -10 dB at gain 0 gives factor 1, so 24 + 152 = 176 pixels; -30 dB gives 0.1 and
    // 39.2 pixels. The cap of 1.2 stops the edge at 206.4.
    return std::min (std::pow (10.0f, v / 20.0f), largestFactor) * radiusRange + innerRadius;
}

bool DelayGLCore::pushLevel (HalfDiscMesh& mesh, float levelDb, float gainDb)
{
    const float r = radiusFor (levelDb, gainDb);
    // A quarter of a pixel: silence with a send below 0 dB leaves the edge
    // a hair above the inner radius, which no frame would show.
    const bool moved = mesh.shiftMoves (r, 0.5f / displayHeight);
    mesh.shift();
    mesh.setNewest (r);
    return moved;
}

void DelayGLCore::releaseShaders()
{
    programReady = false;
    radiusAttribute.reset();
    angleAttribute.reset();
    centreUniform.reset();
    heightOverWidthUniform.reset();
    program.reset();
}

void DelayGLCore::initialiseShaders (juce::OpenGLContext& context)
{
    releaseShaders();
    auto next = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (next->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (vertexShader))
        && next->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentShader))
        && next->link())
    {
        next->use();
        program = std::move (next);
        radiusAttribute = std::make_unique<juce::OpenGLShaderProgram::Attribute> (*program, "radius");
        angleAttribute = std::make_unique<juce::OpenGLShaderProgram::Attribute> (*program, "angleIndex");
        centreUniform = std::make_unique<juce::OpenGLShaderProgram::Uniform> (*program, "centerPosition");
        heightOverWidthUniform = std::make_unique<juce::OpenGLShaderProgram::Uniform> (*program, "heightOverWidth");
        failureLogged = false;
        // Set last, so hasProgram turns true once the program and its handles exist.
        programReady = true;
    }
}

void DelayGLCore::drawLevelDisplay()
{
    if (hidden.load())
        return;
    if (program == nullptr)
    {
        // Without a program there are no handles to draw with.
        if (! failureLogged)
        {
            failureLogged = true;
            juce::Logger::writeToLog ("delay: no level display program");
        }
        return;
    }
    glEnable (GL_MULTISAMPLE);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program->use();
    drawMesh (leftMesh, leftCentre);
    drawMesh (rightMesh, rightCentre);
}

void DelayGLCore::drawMesh (const HalfDiscMesh& mesh, juce::Point<float> centre)
{
    heightOverWidthUniform->set (heightOverWidth);
    centreUniform->set (centre.x, centre.y);

    GLuint buffers[2] {};
    glGenBuffers (2, buffers);
    glBindBuffer (GL_ARRAY_BUFFER, buffers[0]);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (sizeof (float) * 2 * HalfDiscMesh::vertexCount), mesh.data(), GL_STATIC_DRAW);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr) (sizeof (unsigned int) * indices.size()), indices.data(), GL_STATIC_DRAW);

    // A location of -1 means the linked program has no such attribute, so there is no array to set
    // up.
    const bool haveRadius = radiusAttribute->attributeID != (GLuint) -1, haveAngle = angleAttribute->attributeID != (GLuint) -1;
    if (haveRadius)
    {
        glVertexAttribPointer ((GLuint) radiusAttribute->attributeID, 1, GL_FLOAT, GL_FALSE, 2 * sizeof (float), nullptr);
        glEnableVertexAttribArray ((GLuint) radiusAttribute->attributeID);
    }
    if (haveAngle)
    {
        // The last argument is a byte offset into the bound buffer: each 8-byte vertex holds its
        // radius at 0 and its angle index at 4.
        glVertexAttribPointer ((GLuint) angleAttribute->attributeID, 1, GL_FLOAT, GL_FALSE, 2 * sizeof (float),
                               (const void*) sizeof (float));
        glEnableVertexAttribArray ((GLuint) angleAttribute->attributeID);
    }
    glDrawElements (GL_TRIANGLE_STRIP, (GLsizei) indices.size(), GL_UNSIGNED_INT, nullptr);
    if (haveRadius)
        glDisableVertexAttribArray ((GLuint) radiusAttribute->attributeID);
    if (haveAngle)
        glDisableVertexAttribArray ((GLuint) angleAttribute->attributeID);
    // Unbinding keeps later drawing in the same context from picking up these buffers.
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers (2, buffers);
}
