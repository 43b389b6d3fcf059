/*
 * Shows pictures as textures that fill an OpenGL view, with software painting as the fallback. The
 * message thread hands over pictures, asks for frames and starts or stops the context; the render
 * thread uploads and draws. They meet in the texture slots, guarded by slotLock, and in a few
 * atomic flags. A picture is merely noted when it is set and uploaded by the next draw that needs
 * it. The view draws its own picture, then its children's, then their live content, while repaint
 * requests are gathered so that frames keep a minimum distance.
 */
#include "ui/kit/OpenGLComponent.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/OpenGLSupport.h"

using namespace juce::gl;

// Turns pixel positions with y pointing down into clip space. On a 200 x 100 screen the corner
// (200, 0) scales to (2, 0) and lands at (1, 1), the top right. The same scaled value picks the
// place inside textureBounds, and vOffsetAndScale can then turn the vertical texture coordinate
// around.
const char* const GLOverlayShader::vertexSource =
    "attribute  vec2 position;uniform  vec2 screenSize;uniform  vec2 textureSize;uniform  float textureBounds[4];"
    "uniform  vec2 vOffsetAndScale;varying  vec2 texturePos;void main(){ vec2 scaled = position / (0.5 * "
    "screenSize.xy);vec2 textureXRange = vec2(textureBounds[0] / textureSize.x, (textureBounds[0] + "
    "textureBounds[2]) / textureSize.x);vec2 textureYRange = vec2(textureBounds[1] / textureSize.y, "
    "(textureBounds[1] + textureBounds[3]) / textureSize.y);gl_Position = vec4 (scaled.x - 1.0, 1.0 - scaled.y, "
    "0, 1.0);float texturePosX = textureXRange.x + scaled.x / 2.0 * (textureXRange.y - textureXRange.x);float "
    "texturePosY = textureYRange.x + scaled.y / 2.0 * (textureYRange.y - textureYRange.x);texturePos = vec2 "
    "(texturePosX, vOffsetAndScale.x + vOffsetAndScale.y * texturePosY);}";

const char* const GLOverlayShader::fragmentSource =
    "uniform sampler2D imageTexture;varying  vec2 texturePos;void main(){gl_FragColor = texture2D (imageTexture, "
    "texturePos);}";

// The key under which each context keeps its own linked program.
const char* const GLOverlayShader::associatedObjectName = "KSKitOverlayProgram";

namespace
{
    // The overlay program of one context, with the places of its inputs.
    struct GLOverlayShaderProgram : public juce::ReferenceCountedObject
    {
        explicit GLOverlayShaderProgram (juce::OpenGLContext& context) : program (context)
        {
            // The chain stops at the first step that fails, and the locations then stay at -1.
            linked = program.addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (GLOverlayShader::vertexSource))
                     && program.addFragmentShader (
                         juce::OpenGLHelpers::translateFragmentShaderToV3 (GLOverlayShader::fragmentSource))
                     && program.link();
            if (! linked)
                return;
            position = glGetAttribLocation (program.getProgramID(), "position");
            screenSize = program.getUniformIDFromName ("screenSize");
            imageTexture = program.getUniformIDFromName ("imageTexture");
            textureBounds = program.getUniformIDFromName ("textureBounds");
            textureSize = program.getUniformIDFromName ("textureSize");
            vOffsetAndScale = program.getUniformIDFromName ("vOffsetAndScale");
        }

        juce::OpenGLShaderProgram program;
        bool linked = false;
        GLint position = -1, screenSize = -1, imageTexture = -1, textureBounds = -1, textureSize = -1, vOffsetAndScale = -1;
    };

    // Needs the context to be current, as the first call compiles the program. The context holds
    // the reference and frees the object, so callers must not delete or keep the pointer.
    GLOverlayShaderProgram* overlayProgramFor (juce::OpenGLContext& context)
    {
        auto* existing = dynamic_cast<GLOverlayShaderProgram*> (
            context.getAssociatedObject (GLOverlayShader::associatedObjectName));
        if (existing == nullptr)
        {
            // A program that failed to link is stored too, so the compile isn't tried again in
            // each frame.
            existing = new GLOverlayShaderProgram (context);
            context.setAssociatedObject (GLOverlayShader::associatedObjectName, existing);
        }
        return existing->linked ? existing : nullptr;
    }
}

// Draws the texture the caller has bound, on unit 0, into the target rectangle. Runs on the render
// thread with the context current. The blend state set here stays set afterwards.
void drawOverlayTexture (juce::OpenGLContext& context, juce::Rectangle<int> target, juce::Rectangle<int> bounds,
                         int viewportWidth, int viewportHeight, int textureWidth, int textureHeight, bool blend)
{
    if (viewportWidth < 1 || viewportHeight < 1)
        return;
    if (blend)
    {
        glEnable (GL_BLEND);
        // Weights by the source alpha, which suits the unpremultiplied pixels that
        // bottomUpPixels() delivers.
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        glDisable (GL_BLEND);
        glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (! context.areShadersAvailable())
        return;

    // Triangle strip order: bottom left, bottom right, top left, top right. Coordinates are stored
    // as 16-bit integers, so they must stay within 32767.
    const GLshort vertices[] { (GLshort) target.getX(),     (GLshort) target.getBottom(),
                               (GLshort) target.getRight(), (GLshort) target.getBottom(),
                               (GLshort) target.getX(),     (GLshort) target.getY(),
                               (GLshort) target.getRight(), (GLshort) target.getY() };

    auto* shader = overlayProgramFor (context);
    if (shader == nullptr || shader->position < 0)
        return;
    shader->program.use();

    const GLfloat boundValues[] { (GLfloat) bounds.getX(), (GLfloat) bounds.getY(), (GLfloat) bounds.getWidth(),
                                  (GLfloat) bounds.getHeight() };
    glUniform1fv (shader->textureBounds, 4, boundValues);
    glUniform1i (shader->imageTexture, 0);
    glUniform2f (shader->screenSize, (GLfloat) viewportWidth, (GLfloat) viewportHeight);
    glUniform2f (shader->textureSize, (GLfloat) textureWidth, (GLfloat) textureHeight);
    // Gives 1 - y: the texture holds the bottom row first, so the top of the target has to read at
    // coordinate 1.
    glUniform2f (shader->vOffsetAndScale, 1.0f, -1.0f);

    GLuint buffer = 0;
    glGenBuffers (1, &buffer);
    glBindBuffer (GL_ARRAY_BUFFER, buffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (vertices), vertices, GL_STATIC_DRAW);
    const auto position = (GLuint) shader->position;
    // Each vertex is two shorts, hence a stride of 4 bytes. The null pointer is an offset into the
    // buffer bound above, not a client address.
    glVertexAttribPointer (position, 2, GL_SHORT, GL_FALSE, 4, nullptr);
    glEnableVertexAttribArray (position);
    // The quad covers whole pixels of the viewport, so every sample of a
    // pixel gets its one colour either way; a software rasteriser spends a
    // third of the picture's draw resolving sample coverage it need not.
    const bool multisampled = glIsEnabled (GL_MULTISAMPLE) == GL_TRUE;
    glDisable (GL_MULTISAMPLE);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    if (multisampled)
        glEnable (GL_MULTISAMPLE);
    // Buffer, program and attribute are unbound so that whatever draws next doesn't inherit them.
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glUseProgram (0);
    glDisableVertexAttribArray (position);
    glDeleteBuffers (1, &buffer);
}

//==============================================================================
void GLTextureSlot::prepare (const juce::Image& image)
{
    sourceImage = image;
    imageWidth = image.isValid() ? image.getWidth() : 0;
    imageHeight = image.isValid() ? image.getHeight() : 0;
    stale = true;
}

// Gives 2 when the picture has at least twice the viewport's pixels both ways and halves evenly.
// An 800 x 600 picture halves for a 400 x 300 viewport but not for 401 x 300, which would need
// 802.
int GLTextureSlot::shrinkFor (int w, int h, int vw, int vh) noexcept
{
    return vw > 0 && vh > 0 && w % 2 == 0 && h % 2 == 0 && w >= 2 * vw && h >= 2 * vh ? 2 : 1;
}

// An upload is due when there is no texture yet, when the picture has changed, or when a new
// viewport size calls for another shrink factor.
bool GLTextureSlot::needsUpload (int vw, int vh) const noexcept
{
    return hasImage() && (textureId == 0 || stale || shrink != shrinkFor (imageWidth, imageHeight, vw, vh));
}

// Returns packed ARGB words without row padding, or an empty vector for an invalid picture.
std::vector<juce::uint32> GLTextureSlot::bottomUpPixels (const juce::Image& image, int shrink)
{
    std::vector<juce::uint32> pixels;
    if (! image.isValid())
        return pixels;
    // A factor other than 2, or an odd side, falls back to full size, so the 2 x 2 blocks below
    // can't read past the edge.
    if (shrink != 2 || image.getWidth() % 2 != 0 || image.getHeight() % 2 != 0)
        shrink = 1;
    const int w = image.getWidth() / shrink, h = image.getHeight() / shrink;
    pixels.resize ((size_t) w * (size_t) h);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
    {
        // Bottom row first: the shader flips y back.
        auto* row = pixels.data() + (size_t) (h - 1 - y) * (size_t) w;
        if (shrink == 1)
        {
            for (int x = 0; x < w; ++x)
                row[x] = data.getPixelColour (x, y).getARGB();
            continue;
        }
        for (int x = 0; x < w; ++x)
        {
            // Each unpremultiplied channel, as linear filtering mixes the texels.
            juce::uint32 sum[4] {};
            for (const auto& [dx, dy] : { std::pair { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } })
            {
                // For x = 3 and y = 0 the block covers source columns 6 and 7 in rows 0 and 1.
                const auto argb = data.getPixelColour (2 * x + dx, 2 * y + dy).getARGB();
                for (int c = 0; c < 4; ++c)
                    sum[c] += (argb >> (8 * c)) & 0xffu;
            }
            juce::uint32 mean = 0;
            // Adding 2 rounds to the nearest value: channel values 10, 10, 11, 11 sum to 42, and
            // 44 / 4 gives 11. The largest sum is 1020, so the channels can't spill into each
            // other.
            for (int c = 0; c < 4; ++c)
                mean |= ((sum[c] + 2u) / 4u) << (8 * c);
            row[x] = mean;
        }
    }
    return pixels;
}

// Needs a current context and the pool's lock.
void GLTextureSlot::upload (const std::vector<juce::uint32>& pixels, int w, int h, int uploadedShrink)
{
    // The size must match exactly, because glTexImage2D reads w * h pixels from the vector
    // whatever its length.
    if (pixels.empty() || w <= 0 || h <= 0 || pixels.size() != (size_t) w * (size_t) h)
        return;
    // Remembered for release(), which may delete the texture just in this context.
    owner = juce::OpenGLContext::getCurrentContext();
    if (textureId == 0)
    {
        GLuint id = 0;
        glGenTextures (1, &id);
        textureId = id;
        glBindTexture (GL_TEXTURE_2D, id);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Mirrors the filter set on the texture, so that a draw can skip setting it again.
        filter = GL_LINEAR;
    }
    else
    {
        glBindTexture (GL_TEXTURE_2D, textureId);
    }
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    textureWidth = w;
    textureHeight = h;
    // Recorded for needsUpload(), which compares it with the factor the viewport calls for.
    shrink = uploadedShrink;
    stale = false;
    // Allocates the storage anew, so a picture of another size can reuse the id. On a
    // little-endian machine the ARGB words lie in memory as blue, green, red, alpha, which is what
    // GL_BGRA with bytes reads.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, textureWidth, textureHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture (GL_TEXTURE_2D, 0);
}

void GLTextureSlot::release()
{
    // Texture ids belong to a context; deleting this one while another is current could hit a
    // foreign texture. In that case the slot is left as it is.
    if (textureId == 0 || owner == nullptr || juce::OpenGLContext::getCurrentContext() != owner)
        return;
    const GLuint id = textureId;
    glDeleteTextures (1, &id);
    // An id of 0 makes needsUpload() ask for a fresh texture in the next context; the picture
    // itself is kept.
    textureId = 0;
    textureWidth = textureHeight = 0;
    filter = 0;
}

//==============================================================================
GLTexturePool::GLTexturePool (juce::OpenGLContext* c, const juce::Image& image) : primaryImage (image), context (c)
{
    preparePrimaryTexture();
}

GLTexturePool::~GLTexturePool() = default;

// Marks the primary picture for upload again; returns false and leaves the slot alone when there
// is no valid picture.
bool GLTexturePool::preparePrimaryTexture()
{
    if (! primaryImage.isValid())
        return false;
    const std::lock_guard<std::mutex> lock (slotLock);
    primaryTexture.prepare (primaryImage);
    return true;
}

void GLTexturePool::setPrimaryImage (const juce::Image& image)
{
    // This copy serves software painting through selectedImage(), while the slot's copy serves the
    // render thread. That is why the lock covers the slot alone.
    primaryImage = image;
    const std::lock_guard<std::mutex> lock (slotLock);
    primaryTexture.prepare (image);
}

// Call it with the owning context current, or the slots keep their textures.
void GLTexturePool::releaseTextures()
{
    const std::lock_guard<std::mutex> lock (slotLock);
    primaryTexture.release();
    secondaryTexture.release();
}

// Works in three stages: take the picture under the lock, make the pixels without it, then upload
// under the lock again. Runs on the render thread.
void GLTexturePool::uploadSlot (GLTextureSlot& slot)
{
    juce::Image image;
    int shrink = 1;
    {
        const std::lock_guard<std::mutex> lock (slotLock);
        image = slot.sourceImage;
        // Checked again although shrinkFor() has done so, since the picture may have been replaced
        // after the draw chose the factor.
        const bool even = image.isValid() && image.getWidth() % 2 == 0 && image.getHeight() % 2 == 0;
        shrink = slot.wantedShrink == 2 && even ? 2 : 1;
    }
    // The copy is made outside the lock: the message thread may give a new picture meanwhile.
    // A picture of the cache halves from its half-size copy, made once and
    // without reading the picture's own pixels.
    const auto half = shrink == 2 ? KSImageCache::halfSize (image) : juce::Image();
    const auto pixels = half.isValid() ? GLTextureSlot::bottomUpPixels (half, 1) : GLTextureSlot::bottomUpPixels (image, shrink);
    const std::lock_guard<std::mutex> lock (slotLock);
    // The sizes come from the full picture, so the pixels of the cached half have to match exactly
    // half of it, or upload() turns them down.
    slot.upload (pixels, image.getWidth() / shrink, image.getHeight() / shrink, shrink);
    // A picture given meanwhile is uploaded by the next draw.
    slot.stale = ! (slot.sourceImage == image);
}

void GLTexturePool::uploadPrimaryTexture()
{
    uploadSlot (primaryTexture);
}

void GLTexturePool::uploadSecondaryTexture()
{
    uploadSlot (secondaryTexture);
}

void GLTexturePool::setSecondaryImage (const juce::Image& image)
{
    secondaryImage = image;
    const std::lock_guard<std::mutex> lock (slotLock);
    // The texture id stays with the slot; the next upload refills it.
    secondaryTexture.prepare (image);
}

void GLTexturePool::setUseSecondary (int use)
{
    // Switches the choice and nothing more; a frame or repaint has to be requested separately.
    useSecondary.store (use, std::memory_order_relaxed);
}

juce::Image GLTexturePool::selectedImage() const
{
    return useSecondary.load (std::memory_order_relaxed) != 0 ? secondaryImage : primaryImage;
}

std::array<juce::uint32, 2> GLTexturePool::textureIds() const
{
    const std::lock_guard<std::mutex> lock (slotLock);
    // Primary first, then secondary; 0 stands for a texture that hasn't been made.
    return { primaryTexture.textureId, secondaryTexture.textureId };
}

void GLTexturePool::requestFrame()
{
    if (context != nullptr)
        context->triggerRepaint();
}

// Render thread only, with the context current. The viewport size is in physical pixels, and the
// picture is stretched over all of it.
void GLTexturePool::drawTexture (const int viewportSize[2], bool blend)
{
    if (context == nullptr)
        return;
    // Read once, so a switch during the draw can't mix the two slots.
    const bool secondary = useSecondary.load (std::memory_order_relaxed) != 0;
    auto& slot = secondary ? secondaryTexture : primaryTexture;
    const int vw = viewportSize[0], vh = viewportSize[1];
    bool upload = false;
    {
        // The lock must end with this block: uploadSlot() takes the same non-recursive mutex and
        // would block forever inside it.
        const std::lock_guard<std::mutex> lock (slotLock);
        // Without a picture, a texture already made still shows the last one.
        if (! slot.hasImage() && slot.textureId == 0)
            return;
        upload = slot.needsUpload (vw, vh);
        if (upload)
            slot.wantedShrink = GLTextureSlot::shrinkFor (slot.imageWidth, slot.imageHeight, vw, vh);
    }
    if (upload)
        secondary ? uploadSecondaryTexture() : uploadPrimaryTexture();

    // Texture ids, sizes and filters change only in draws, uploads and
    // releases, all on this thread; the lock guards the picture.
    if (slot.textureId == 0)
        return;
    const int tw = slot.textureWidth, th = slot.textureHeight;
    glBindTexture (GL_TEXTURE_2D, slot.textureId);
    // When texture and viewport have the same size each texel falls on one pixel, and GL_NEAREST
    // copies it exactly. Other sizes need linear filtering.
    const int filter = tw == vw && th == vh ? GL_NEAREST : GL_LINEAR;
    if (slot.filter != filter)
    {
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        slot.filter = filter;
    }
    drawOverlayTexture (*context, { 0, 0, vw, vh }, { 0, 0, tw, th }, vw, vh, tw, th, blend);
    glBindTexture (GL_TEXTURE_2D, 0);
}

//==============================================================================
OpenGLComponent::OpenGLComponent (const juce::Image& background) : GLTexturePool (&openGLContext, background)
{
    configureContext (true);
    // Signalled from the start, so waiting for a view that has never rendered returns at once.
    closed.signal();
}

OpenGLComponent::~OpenGLComponent()
{
    // The timers stop first so that neither starts new work during the teardown. Detaching runs
    // the closing callback, which still walks glChildren, so those components must exist until it
    // returns.
    stopTimer();
    pacer.stopTimer();
    if (openGLContext.getTargetComponent() != nullptr)
        openGLContext.detach();
}

// Call it while the context is detached: JUCE doesn't allow the renderer or pixel format to change
// on an attached context.
void OpenGLComponent::configureContext (bool withMultisampling)
{
    multisampling = withMultisampling;
    openGLContext.setRenderer (this);
    // Frames follow the views' feed ticks and the widgets' repaints: a
    // continuous loop keeps a software renderer busy on more than a core
    // while nothing on the page moves.
    openGLContext.setContinuousRepainting (false);
    openGLContext.setComponentPaintingEnabled (true);
    openGLContext.setMultisamplingEnabled (withMultisampling);
    // 8 bits per colour and for alpha, with no depth or stencil buffer, so content drawn here
    // depends on drawing order.
    juce::OpenGLPixelFormat format (8, 8, 0, 0);
    format.multisamplingLevel = withMultisampling ? multisamplingLevel : 0;
    openGLContext.setPixelFormat (format);
}

void OpenGLComponent::setLiveOnTree (bool live)
{
    // Live means that OpenGL is wanted; contextReady tells separately that the context exists.
    glLive.store (live, std::memory_order_relaxed);
    for (auto* child : glChildren)
        live ? child->enableRendering() : child->disableRendering();
}

void OpenGLComponent::startRendering()
{
    // Without a context to be had the view stays as it paints in software:
    // on a display without GLX the framework's render thread would die on
    // the configuration it could not choose.
    if (! KSOpenGLSupport::canAttach())
        return;
    setLiveOnTree (true);
    // A repeated call while attached just sets the live flags again.
    if (openGLContext.getTargetComponent() == nullptr)
    {
        // A software rasteriser pays for every sample: it draws at one per pixel.
        if (multisampling && KSOpenGLSupport::rasterisesInSoftware())
            configureContext (false);
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        frameIntervalMs = frameIntervalFor (KSOpenGLSupport::rasterisesInSoftware(),
                                            display != nullptr ? display->verticalFrequencyHz.value_or (60.0) : 60.0);
        // Reset before attaching, since the context may close at any time afterwards and its
        // signal must not be wiped out.
        closed.reset();
        waitedForFailure = false;
        openGLContext.attachTo (*this);
        // Starts the watch in timerCallback() for a context that doesn't appear.
        startTimer (contextWaitMs);
    }
}

// Message thread. The order counts: the context goes first, then the flags, and the repaints come
// last so that paint() already takes the software path.
void OpenGLComponent::stopRendering()
{
    stopTimer();
    if (openGLContext.getTargetComponent() != nullptr)
    {
        openGLContext.detach();
        // A context that never appeared never closes: nothing to wait for.
        if (! contextReady.load())
            closed.signal();
    }
    contextReady.store (false);
    setLiveOnTree (false);
    // What waited for a frame is painted now.
    flushPacedRepaints();
    repaint();
}

// True when the context has closed within the time given, which means its textures have been
// released.
bool OpenGLComponent::stopAndWaitForClose (int timeoutMs)
{
    stopRendering();
    return closed.wait ((double) timeoutMs);
}

void OpenGLComponent::timerCallback()
{
    // Nothing left to watch: the context has arrived, or the view was detached meanwhile.
    if (contextReady.load() || openGLContext.getTargetComponent() == nullptr)
    {
        stopTimer();
        return;
    }
    if (multisampling && ! retried)
    {
        // No context with multisampling: some drivers refuse it, so try once without.
        retried = true;
        openGLContext.detach();
        configureContext (false);
        openGLContext.attachTo (*this);
        startTimer (failureWaitMs);
        return;
    }
    // The framework makes the context once the view shows: a hidden window is no failure.
    if (! openGLContext.isAttached() || ! waitedForFailure)
    {
        // A failure takes two ticks in a row with the view attached: the first sets this flag, the
        // second gets past the test. A tick while hidden clears it, and the count begins again.
        waitedForFailure = openGLContext.isAttached();
        // Restarting a timer that already has this interval would serve no purpose, so it just
        // runs on.
        if (getTimerInterval() != failureWaitMs)
            startTimer (failureWaitMs);
        return;
    }
    // Made, shown and still no context: the page is drawn without OpenGL from now on.
    KSOpenGLSupport::reportContextFailure();
    // Puts the page back on software painting and ends this timer as well.
    stopRendering();
}

double OpenGLComponent::frameIntervalFor (bool softwareRasteriser, double refreshHz)
{
    // 144 Hz gives about 6.9 ms. A rate below 1, such as an unknown one reported as 0, counts as
    // 60 Hz and also avoids a division by zero.
    const double display = refreshHz >= 1.0 ? 1000.0 / refreshHz : 1000.0 / 60.0;
    // A software renderer gets the longer of the two intervals, so a fast display can't drive it
    // beyond its own pace.
    return softwareRasteriser ? juce::jmax (display, softwareFrameIntervalMs) : display;
}

double OpenGLComponent::pacedDelayMs (double nowMs, double lastMs, double intervalMs)
{
    // With the last frame at 100, an interval of 16 and the time at 110, 6 ms remain. At 200 the
    // frame is overdue and the delay is 0.
    return juce::jmax (0.0, lastMs + intervalMs - nowMs);
}

// Collects changes until the next frame is due. Null asks for a frame without any widget to
// repaint. When the view isn't drawing in OpenGL there is no pacing, and the component repaints at
// once.
void OpenGLComponent::requestPacedRepaint (juce::Component* changed)
{
    if (! rendersInGL())
    {
        if (changed != nullptr)
            changed->repaint();
        return;
    }
    if (changed != nullptr)
    {
        // A safe pointer, because the component may be deleted before the frame is due. One that
        // is already waiting isn't added twice.
        const juce::Component::SafePointer<juce::Component> pointer (changed);
        if (std::find (pendingRepaints.begin(), pendingRepaints.end(), pointer) == pendingRepaints.end())
            pendingRepaints.push_back (pointer);
    }
    else
        pendingFrame = true;
    const double delay = pacedDelayMs (juce::Time::getMillisecondCounterHiRes(), lastPacedMs, frameIntervalMs);
    // A timer that is already running keeps its due time, so a steady stream of requests can't
    // push the frame back.
    if (delay <= 0.0)
        flushPacedRepaints();
    else if (! pacer.isTimerRunning())
        pacer.startTimer (juce::jmax (1, (int) std::ceil (delay)));
}

void OpenGLComponent::flushPacedRepaints()
{
    pacer.stopTimer();
    if (pendingRepaints.empty() && ! pendingFrame)
        return;
    // The next interval counts from here, whether the flush came from a request, the timer or a
    // stop.
    lastPacedMs = juce::Time::getMillisecondCounterHiRes();
    // One repaint of the area they cover: the framework starts a frame at
    // each repaint, and a second one that reaches it while the first waits
    // for the message thread costs a whole frame more. The repaint brings
    // the frame with it.
    juce::Rectangle<int> area;
    // Components that were deleted or moved out of this view are skipped. Two areas of 20 x 20 at
    // (10, 10) and (100, 10) become one of 110 x 20.
    for (auto& c : pendingRepaints)
        if (c != nullptr && (c.getComponent() == this || isParentOf (c.getComponent())))
            area = area.getUnion (getLocalArea (c.getComponent(), c->getLocalBounds()));
    pendingRepaints.clear();
    if (! area.isEmpty())
        repaint (area);
    else if (pendingFrame && rendersInGL())
        openGLContext.triggerRepaint();
    pendingFrame = false;
}

// For widgets that may sit inside or outside an OpenGL view: without one among the parents it is a
// plain repaint.
void repaintPaced (juce::Component& c)
{
    if (auto* view = c.findParentComponentOfClass<OpenGLComponent>())
        view->requestPacedRepaint (&c);
    else
        c.repaint();
}

void OpenGLComponent::resized()
{
    // Kept in an atomic because renderOpenGL() needs the width on the render thread, where the
    // component itself must not be asked.
    componentWidth.store (getWidth());
}

void OpenGLComponent::paint (juce::Graphics& g)
{
    // Software painting whenever the view is not live, and until its context exists.
    if (rendersInGL())
        return;
    const auto image = selectedImage();
    if (image.isValid())
        drawImageFitted (g, image, getLocalBounds());
}

// Called on the render thread with the new context current, before the first frame.
void OpenGLComponent::newOpenGLContextCreated()
{
    if (const auto* renderer = glGetString (GL_RENDERER))
        KSOpenGLSupport::reportRenderer ((const char*) renderer);
    // Textures are made by their first draw, at the size it needs.
    for (auto* child : glChildren)
        child->initGL();
    // Set after the children are ready, as this flag ends software painting and stops the failure
    // watch.
    contextReady.store (true);
}

// Draws one frame on the render thread, from back to front.
void OpenGLComponent::renderOpenGL()
{
    countFrame();
    GLint viewport[4] {};
    glGetIntegerv (GL_VIEWPORT, viewport);
    viewportWidth.store (viewport[2]);
    viewportHeight.store (viewport[3]);
    const int width = componentWidth.load();
    // Physical pixels per component pixel: a viewport of 1600 for a width of 800 gives 2.0. Before
    // the first layout the width is 0 and so is the scale.
    const double scale = width > 0 ? (double) viewport[2] / (double) width : 0.0;
    renderScale.store (scale, std::memory_order_relaxed);

    const int size[2] { viewport[2], viewport[3] };
    // The view's own picture is the bottom layer and replaces what was there; the children's
    // pictures blend over it.
    drawTexture (size, false);
    for (auto* child : glChildren)
        child->drawTexture (size, true);
    // Every child gets its pictures drawn before this point, so live content lies above all of
    // them. The viewport is set again to make it start from the full area.
    glViewport (0, 0, viewport[2], viewport[3]);
    for (auto* child : glChildren)
        child->renderGL ((float) scale);
    endContentDrawing();
}

void OpenGLComponent::endContentDrawing()
{
    // The framework then lays the painted widgets over the whole viewport in
    // one quad: whole pixels, which need no multisampling.
    glDisable (GL_MULTISAMPLE);
}

// The last moment the context is current, so textures have to go here. The signal comes at the
// end: whoever waits in stopAndWaitForClose() must not go on while children still release theirs.
void OpenGLComponent::openGLContextClosing()
{
    releaseTextures();
    for (auto* child : glChildren)
        child->releaseGL();
    closed.signal();
}

//==============================================================================
GLSubComponent::GLSubComponent (juce::OpenGLContext* c, const juce::Image& image) : GLTexturePool (c, image) {}

GLSubComponent::~GLSubComponent() = default;

// Passes down the tree, so it needs the same current context as the view's closing callback.
void GLSubComponent::releaseGL()
{
    releaseTextures();
    for (auto* child : glChildren)
        child->releaseGL();
}

void GLSubComponent::initGL()
{
    for (auto* child : glChildren)
        child->initGL();
    // Set here on the render thread and cleared by disableRendering().
    contextReady.store (true);
}

// Goes through the view's pacing, so many children asking at once share one frame. Outside a view
// it triggers the context directly.
void GLSubComponent::requestFrame()
{
    if (auto* view = findParentComponentOfClass<OpenGLComponent>())
        view->requestPacedRepaint (nullptr);
    else
        GLTexturePool::requestFrame();
}

void GLSubComponent::enableRendering()
{
    // Doesn't stop software painting by itself: paint() also waits for contextReady, which
    // initGL() sets once there is a context.
    glLive.store (true, std::memory_order_relaxed);
    for (auto* child : glChildren)
        child->enableRendering();
}

void GLSubComponent::disableRendering()
{
    glLive.store (false, std::memory_order_relaxed);
    contextReady.store (false);
    for (auto* child : glChildren)
        child->disableRendering();
    // With both flags down, this repaint brings back the picture painted in software.
    repaint();
}

void GLSubComponent::paint (juce::Graphics& g)
{
    if (glLive.load (std::memory_order_relaxed) && contextReady.load())
        return;
    const auto image = selectedImage();
    if (image.isValid())
        drawImageFitted (g, image, getLocalBounds());
}

// Draws its own picture first and then the nested ones over it. They are blended whatever the
// caller passes, so that the parent's picture stays visible through them.
void GLSubComponent::drawTexture (const int viewportSize[2], bool blend)
{
    GLTexturePool::drawTexture (viewportSize, blend);
    for (auto* child : glChildren)
        child->drawTexture (viewportSize, true);
}
