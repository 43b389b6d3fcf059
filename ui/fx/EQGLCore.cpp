/*
 * Renders an input and an output spectrum with OpenGL, each as a filled area with a line on top.
 * The constructor turns the pixel rectangle into shader ranges and builds the mesh; pullSpectra or
 * setAmplitudes then replace only the amplitudes of its upper row. Those arrays are guarded by
 * meshLock, and draw copies them before rendering. Nothing is drawn until initialiseShaders has
 * succeeded and the blank flag has been cleared by new amplitudes.
 */
#include "ui/fx/EQGLCore.h"

#include "base/KSStaticConstants.h"
#include "fx/KSEQHistory.h"

#include <cmath>

using namespace juce::gl;

// A positive floor keeps the logarithm finite. Since levels are divided by fftLength, it shows as
// floorDb minus 20 log10 (fftLength), some 72 dB lower for a length of 4096.
const float EQGLCore::floorAmplitude = std::pow (10.0f, EQGLCore::floorDb / 20.0f);

// Maps -90 dB to yRange.x and 0 dB to yRange.y, where an amplitude equal to fftLength is 0 dB.
// GLSL has no log10, hence the quotient of log2 values. vertexPosition does the same sums on the
// CPU, so the two have to be changed together.
const char* const EQGLCore::vertexSource =
    "attribute float frequency;\n"
    "attribute float amplitude;\n"
    "uniform float fftLength;\n"
    "uniform vec2 xRange;\n"
    "uniform vec2 yRange;\n"
    "uniform vec2 freqInLog10Range;\n"
    "uniform vec4 sourceColour;\n"
    "varying vec4 destinationColour;\n"
    "void main()\n"
    "{\n"
    "    float level = log2 (amplitude / fftLength) / log2 (10.0) * 20.0;\n"
    "    float y = yRange.x + ((level + 90.0) / 90.0) * (yRange.y - yRange.x);\n"
    "    float x = xRange.x + (xRange.y - xRange.x) * (frequency - freqInLog10Range.x)\n"
    "              / (freqInLog10Range.y - freqInLog10Range.x);\n"
    "    gl_Position = vec4 (x, y, 0.0, 1.0);\n"
    "    destinationColour = sourceColour;\n"
    "}\n";

// gl_FragCoord counts framebuffer pixels from the bottom, so this cuts off whatever reaches below
// the display's lower edge, including the floor row of the area.
const char* const EQGLCore::fragmentSource =
    "varying vec4 destinationColour;\n"
    "uniform vec2 fragYRange;\n"
    "void main()\n"
    "{\n"
    "    if (gl_FragCoord.y <= fragYRange.x)\n"
    "        discard;\n"
    "    gl_FragColor = destinationColour;\n"
    "}\n";

// An amplitude of 204.8 with a length of 2048 gives -20 dB. The amplitude has to be above zero for
// a finite result.
float EQGLCore::levelDb (float amplitude, float fftLength)
{
    return std::log2 (amplitude / fftLength) / std::log2 (10.0f) * 20.0f;
}

juce::Point<float> EQGLCore::vertexPosition (const Uniforms& u, float log10Frequency, float amplitude)
{
    const float level = levelDb (amplitude, u.fftLength);
    const float y = u.yRange[0] + ((level + 90.0f) / 90.0f) * (u.yRange[1] - u.yRange[0]);
    const float x = u.xRange[0] + (u.xRange[1] - u.xRange[0]) * (log10Frequency - u.freqInLog10Range[0])
                                      / (u.freqInLog10Range[1] - u.freqInLog10Range[0]);
    return { x, y };
}

// Converts a rectangle counted from the top into OpenGL's bottom-up coordinates. In a viewport 400
// high, y = 100 and h = 200 give a yRange of -0.5 to 0.5 and a lower fragment limit of 99. At
// least two points are kept, because the mesh step divides by the count minus one.
EQGLCore::EQGLCore (juce::Rectangle<int> r, juce::Rectangle<int> viewport, int fft, int points)
    : pointCount (juce::jmax (2, points))
{
    const float W = (float) viewport.getWidth(), H = (float) viewport.getHeight();
    const float x = (float) r.getX(), y = (float) r.getY(), w = (float) r.getWidth(), h = (float) r.getHeight();
    uniforms.xRange[0] = 2.0f * x / W - 1.0f;
    uniforms.xRange[1] = 2.0f * (x + w) / W - 1.0f;
    uniforms.yRange[0] = 1.0f - 2.0f * (y + h) / H;
    uniforms.yRange[1] = 1.0f - 2.0f * y / H;
    uniforms.freqInLog10Range[0] = EqAxisLog10Low;
    uniforms.freqInLog10Range[1] = EqAxisLog10High;
    uniforms.fragYRange[0] = H - h - y - 1.0f;
    uniforms.fragYRange[1] = H - y - 1.0f;
    uniforms.fftLength = (float) fft;
    buildMesh();
}

EQGLCore::~EQGLCore() = default;

void EQGLCore::buildMesh()
{
    const int n = pointCount;
    // Two rows of n vertices, each a log frequency followed by an amplitude. The first row carries
    // the spectrum; the second stays at the floor and closes the area below.
    inputVertices.assign ((size_t) n * 4, floorAmplitude);
    const float step = (EqAxisLog10High - EqAxisLog10Low) / (float) (n - 1);
    for (int k = 0; k < n; ++k)
    {
        const float f = EqAxisLog10Low + (float) k * step;
        inputVertices[(size_t) (2 * k)] = f;
        inputVertices[(size_t) (2 * (n + k))] = f;
    }
    outputVertices = inputVertices;
    scratch = inputVertices;
    // The render copies get their full size here, which draw relies on when it copies into them
    // without resizing.
    renderInput = inputVertices;
    renderOutput = inputVertices;
    indices.clear();
    indices.reserve ((size_t) (6 * (n - 1)));
    // Six indices per step, ordered so that they also work as one strip: for n = 500 the first are
    // 0, 1, 500, 500, 501, 1. The repeated 500, and the final 1 with which the next step begins,
    // yield only triangles without area between the real ones.
    for (int k = 1; k < n; ++k)
        for (const int i : { k - 1, k, n + k - 1, n + k - 1, n + k, k })
            indices.push_back ((juce::uint32) i);
    blank = true;
}

float EQGLCore::shownDb (float amplitude) const noexcept
{
    // Everything below the display's bottom row looks the same.
    return juce::jmax (-90.0f, levelDb (amplitude, uniforms.fftLength));
}

// Takes at most one block per spectrum and tells whether a new frame is worthwhile. scratch is
// filled outside the lock, so two threads must not call this at once.
bool EQGLCore::pullSpectra (KSEQHistory& history)
{
    if (! history.spectrumOn.load (std::memory_order_relaxed))
        return false;
    bool got = false, moved = false;
    const auto take = [&] (SpectrumBlockFifo& fifo, std::vector<float>& vertices) {
        // The point counts have to agree, since scratch is sized for this mesh and read with its
        // layout.
        if (fifo.blockLength <= 0 || history.pointCount != pointCount || ! fifo.popInto (scratch.data()))
            return;
        const std::lock_guard<std::mutex> lock (meshLock);
        for (int k = 0; k < pointCount; ++k)
        {
            const float a = scratch[(size_t) (2 * k + 1)];
            auto& shown = vertices[(size_t) (2 * k + 1)];
            // Non-finite and very small amplitudes become the floor, so no vertex gets an
            // undefined height.
            const float next = std::isfinite (a) ? juce::jmax (floorAmplitude, a) : floorAmplitude;
            // Compared after clamping to the display: a change from -120 to -100 dB is invisible
            // and asks for no frame.
            moved = moved || std::abs (shownDb (next) - shownDb (shown)) > visibleChangeDb;
            shown = next;
        }
        got = true;
    };
    take (history.getInputFifo(), inputVertices);
    take (history.getOutputFifo(), outputVertices);
    if (! got)
        return false;
    // A spectrum no frame has drawn yet, or one that moved: worth a frame.
    return blank.exchange (false) || moved;
}

// A null pointer leaves that spectrum as it is; otherwise pointCount values are read. Only odd
// entries of the first row change, so the frequencies and the floor row stay intact.
void EQGLCore::setAmplitudes (const float* input, const float* output)
{
    const std::lock_guard<std::mutex> lock (meshLock);
    for (auto [source, vertices] : { std::pair { input, &inputVertices }, std::pair { output, &outputVertices } })
        if (source != nullptr)
            for (int k = 0; k < pointCount; ++k)
                (*vertices)[(size_t) (2 * k + 1)] = std::isfinite (source[k]) ? juce::jmax (floorAmplitude, source[k]) : floorAmplitude;
    blank = false;
}

// Besides flattening both spectra, this sets the flag that makes draw return at once and the next
// pulled block count as worth a frame.
void EQGLCore::blankSpectra()
{
    const std::lock_guard<std::mutex> lock (meshLock);
    for (auto* v : { &inputVertices, &outputVertices })
        for (int k = 0; k < pointCount; ++k)
            (*v)[(size_t) (2 * k + 1)] = floorAmplitude;
    blank = true;
}

// Needs the OpenGL context to be current. The program is stored only after compiling and linking
// succeed, so a failure leaves it null and draw does nothing.
void EQGLCore::initialiseShaders (juce::OpenGLContext& context)
{
    releaseShaders();
    auto p = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (! p->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (vertexSource))
        || ! p->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentSource)) || ! p->link())
    {
        juce::Logger::writeToLog (shaderStatus);
        return;
    }
    const auto id = p->getProgramID();
    amplitudeAttribute = glGetAttribLocation (id, "amplitude");
    frequencyAttribute = glGetAttribLocation (id, "frequency");
    // The uniforms refer to the program object itself, which stays at the same address when its
    // owning pointer is moved below.
    const auto uniform = [&] (const char* name) { return std::make_unique<juce::OpenGLShaderProgram::Uniform> (*p, name); };
    sourceColour = uniform ("sourceColour");
    xRange = uniform ("xRange");
    yRange = uniform ("yRange");
    freqInLog10Range = uniform ("freqInLog10Range");
    fftLength = uniform ("fftLength");
    fragYRange = uniform ("fragYRange");
    program = std::move (p);
    shaderStatus = "GLSL: v" + juce::String (juce::OpenGLShaderProgram::getLanguageVersion(), 2);
    juce::Logger::writeToLog (shaderStatus);
}

// The uniforms go before the program they were made from. Resetting the locations to -1 also makes
// draw skip until the shaders are built again.
void EQGLCore::releaseShaders()
{
    sourceColour.reset();
    xRange.reset();
    yRange.reset();
    freqInLog10Range.reset();
    fftLength.reset();
    fragYRange.reset();
    program.reset();
    amplitudeAttribute = frequencyAttribute = -1;
    shaderStatus.clear();
}

void EQGLCore::draw (juce::OpenGLContext&, float scale)
{
    if (blank.load() || program == nullptr || amplitudeAttribute < 0 || frequencyAttribute < 0)
        return;
    {
        // The lock covers only the copy, so a thread delivering spectra does not wait for the
        // OpenGL calls.
        const std::lock_guard<std::mutex> lock (meshLock);
        std::copy (inputVertices.begin(), inputVertices.end(), renderInput.begin());
        std::copy (outputVertices.begin(), outputVertices.end(), renderOutput.begin());
    }
    glEnable (GL_MULTISAMPLE);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Has to precede the uniform calls, which act on the program in use.
    program->use();
    yRange->set (uniforms.yRange[0], uniforms.yRange[1]);
    xRange->set (uniforms.xRange[0], uniforms.xRange[1]);
    freqInLog10Range->set (uniforms.freqInLog10Range[0], uniforms.freqInLog10Range[1]);
    fftLength->set (uniforms.fftLength);
    // The limits were computed in unscaled pixels, while the fragment stage sees physical ones.
    fragYRange->set (uniforms.fragYRange[0] * scale, uniforms.fragYRange[1] * scale);
    // The floor row lies far under the display's bottom edge, where the
    // fragment stage discards everything: the scissor spares the rasteriser
    // shading those rows (most of a software renderer's frame) and changes
    // no pixel. Its first row is at or below the first one kept.
    GLint viewport[4] {};
    glGetIntegerv (GL_VIEWPORT, viewport);
    // With a limit of 99 and a scale of 1 this is row 98, while the first row the shader keeps is
    // 99, whose centre is at 99.5.
    const int firstRow = juce::jmax (0, (int) std::floor (uniforms.fragYRange[0] * scale - 0.5f));
    glEnable (GL_SCISSOR_TEST);
    glScissor (viewport[0], firstRow, viewport[2], juce::jmax (0, viewport[1] + viewport[3] - firstRow));
    drawSpectrum (renderInput, inputFill, inputLine);
    drawSpectrum (renderOutput, outputFill, outputLine);
    // Leaves neither the scissor nor the program active for later drawing in the same context.
    glDisable (GL_SCISSOR_TEST);
    glUseProgram (0);
}

// Uploads the vertices to temporary buffers and deletes them before returning, so no buffer
// outlives the call. The program must be in use and both attribute locations valid.
void EQGLCore::drawSpectrum (const std::vector<float>& vertices, const Colour& fill, const Colour& line)
{
    const auto bindAttributes = [this] {
        const auto f = (GLuint) frequencyAttribute, a = (GLuint) amplitudeAttribute;
        // One vertex is 8 bytes, with the frequency at offset 0 and the amplitude at 4. These are
        // offsets into the bound array buffer, so the buffer has to be bound before this runs.
        glVertexAttribPointer (f, 1, GL_FLOAT, GL_FALSE, 8, nullptr);
        glVertexAttribPointer (a, 1, GL_FLOAT, GL_FALSE, 8, (const void*) 4);
        glEnableVertexAttribArray (f);
        glEnableVertexAttribArray (a);
    };
    const auto unbindAttributes = [this] {
        glDisableVertexAttribArray ((GLuint) frequencyAttribute);
        glDisableVertexAttribArray ((GLuint) amplitudeAttribute);
    };

    // The area: the line's vertices and the floor row, as triangles.
    sourceColour->set (fill.r, fill.g, fill.b, fill.a);
    GLuint buffers[2] {};
    glGenBuffers (2, buffers);
    glBindBuffer (GL_ARRAY_BUFFER, buffers[0]);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (sizeof (float) * vertices.size()), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr) (sizeof (juce::uint32) * indices.size()), indices.data(),
                  GL_STATIC_DRAW);
    bindAttributes();
    glDrawElements (GL_TRIANGLE_STRIP, (GLsizei) indices.size(), GL_UNSIGNED_INT, nullptr);
    unbindAttributes();
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDeleteBuffers (2, buffers);

    // The line: the first pointCount vertices.
    sourceColour->set (line.r, line.g, line.b, line.a);
    GLuint lineBuffer = 0;
    glGenBuffers (1, &lineBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, lineBuffer);
    // Two floats for each point of the first row; the floor row is not needed for the line.
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (sizeof (float) * 2 * (size_t) pointCount), vertices.data(), GL_STATIC_DRAW);
    bindAttributes();
    glLineWidth (1.0f);
    glDrawArrays (GL_LINE_STRIP, 0, pointCount);
    unbindAttributes();
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDeleteBuffers (1, &lineBuffer);
}
