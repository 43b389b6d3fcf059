#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

// One picture prepared for OpenGL and the texture made from it on the render
// thread. The 32-bit copy the texture is made from (bottom row first, so the
// overlay shader shows it upright) exists only while uploading: a page holds
// several full-size pictures, and the picture itself stays to make it again.
//
// A picture at least twice the size it is drawn at (2x art at scale 1) is
// uploaded halved, each texel the mean of a 2 x 2 block: what linear
// filtering shows of the full picture there, for a quarter of the memory and
// of a software rasteriser's sampling. A texture of exactly the drawn size
// is sampled nearest, which at texel centres shows the same.
struct GLTextureSlot
{
    juce::Image sourceImage;
    juce::uint32 textureId = 0; // 0: none
    int textureWidth = 0, textureHeight = 0;
    int imageWidth = 0, imageHeight = 0;
    int shrink = 1;       // the texture holds the picture at 1 / shrink of its size
    int wantedShrink = 1; // what the next upload makes
    bool stale = false;   // the picture changed since the texture was made
    int filter = 0;       // the texture's filter (a GL enum), 0 without a texture
    juce::OpenGLContext* owner = nullptr; // the context that made the texture

    // No OpenGL call: may run before any context exists.
    void prepare (const juce::Image& image);
    bool hasImage() const noexcept { return sourceImage.isValid() && imageWidth > 0 && imageHeight > 0; }
    // 2 when a picture of w x h drawn over a viewport of vw x vh can be halved, else 1.
    static int shrinkFor (int w, int h, int vw, int vh) noexcept;
    // Whether a draw over vw x vh must upload first.
    bool needsUpload (int vw, int vh) const noexcept;
    // The upload's pixels: unpremultiplied ARGB, bottom row first, at 1 / shrink of the picture's size.
    static std::vector<juce::uint32> bottomUpPixels (const juce::Image& image, int shrink = 1);
    // Render thread, context current: makes or refills the texture from
    // `pixels` (bottomUpPixels of the picture at 1 / shrink, w x h).
    void upload (const std::vector<juce::uint32>& pixels, int w, int h, int shrink = 1);
    // Deletes the texture when the current context made it; else keeps it.
    void release();
};

// Holder of up to two pictures and their textures; `drawTexture` stretches
// the selected one over the whole OpenGL viewport. A texture is made by its
// first draw, at the size that viewport needs, and made again when the
// picture or that size changes: pictures never shown take no GL memory.
//
// Threads: pictures are given and selected on the message thread; uploads,
// draws and releases run on the render thread with the context current.
// The slots are guarded by a lock that neither side holds for long.
class GLTexturePool
{
public:
    GLTexturePool (juce::OpenGLContext* context, const juce::Image& primaryImage);
    virtual ~GLTexturePool();

    bool preparePrimaryTexture();
    // Message thread: a new primary picture. A null one lets the picture go;
    // a texture made of it is drawn until releaseTextures.
    void setPrimaryImage (const juce::Image& image);
    void releaseTextures();

    virtual void uploadPrimaryTexture();
    virtual void uploadSecondaryTexture();
    virtual void drawTexture (const int viewportSize[2], bool blend);
    virtual void setSecondaryImage (const juce::Image& image);
    virtual void setUseSecondary (int use);

    // Message thread: asks the context for one more frame (nothing without an
    // attached context). The context draws only when asked or when a child
    // component repaints, so a view whose pictures change says so here.
    void requestFrame();

    // The picture paint shows: the secondary one when selected.
    juce::Image selectedImage() const;
    // The texture ids of both slots (render thread, or for checks after it stopped).
    std::array<juce::uint32, 2> textureIds() const;

    juce::Image primaryImage, secondaryImage;
    juce::OpenGLContext* context;
    std::atomic<int> useSecondary { 0 };
    GLTextureSlot primaryTexture, secondaryTexture;

protected:
    mutable std::mutex slotLock;

private:
    void uploadSlot (GLTextureSlot& slot);
};

class GLSubComponent;

// A component that owns an OpenGL context, draws its background picture as
// a texture and drives a list of GL children drawn over it; the ordinary
// child widgets are painted on top by the framework. While not rendering,
// and until the context appears, it paints its picture in software; where
// no context can be made (KSOpenGLSupport) starting leaves it so.
//
// A live view draws a frame only when something it shows changed. Its
// periodic displays (meters, spectra, level histories) ask through
// requestPacedRepaint: what they ask for before the next frame is due is
// drawn by that one frame, at most one per frame interval (the display's
// period; longer on a software rasteriser, whose every frame is CPU time).
//
// Threads: construction, startRendering, stopRendering, the paced requests
// and paint on the message thread; newOpenGLContextCreated, renderOpenGL and
// openGLContextClosing on the framework's render thread.
class OpenGLComponent : public juce::Component,
                        public juce::OpenGLRenderer,
                        public GLTexturePool,
                        private juce::Timer
{
public:
    explicit OpenGLComponent (const juce::Image& background);
    ~OpenGLComponent() override;

    // May repeat. Starting attaches the context; when no context appears in
    // time with multisampling, it tries once more without, and then draws
    // without OpenGL for good (KSOpenGLSupport::reportContextFailure).
    virtual void stopRendering();
    virtual void startRendering();

    void addGLSubComponent (GLSubComponent* child) { glChildren.push_back (child); }
    std::array<int, 2> getViewportSize() const noexcept { return { viewportWidth.load(), viewportHeight.load() }; }

    bool isLive() const noexcept { return glLive.load (std::memory_order_relaxed); }
    bool hasLiveContext() const noexcept { return contextReady.load(); }
    // Live with its context: the page and its children's pictures are drawn
    // in GL, not painted.
    bool rendersInGL() const noexcept { return isLive() && hasLiveContext(); }
    double getRenderScale() const noexcept { return renderScale.load (std::memory_order_relaxed); }
    bool isUsingMultisampling() const noexcept { return multisampling; }

    // Message thread: `changed` (a child, or null for the GL content alone)
    // shows something new. Rendering in GL, it is drawn with the next paced
    // frame; otherwise a child is repainted at once.
    void requestPacedRepaint (juce::Component* changed);
    // The paced frames' spacing, in milliseconds.
    double getFrameIntervalMs() const noexcept { return frameIntervalMs; }
    // Frames drawn since construction (render thread writes, any thread reads).
    int getFramesDrawn() const noexcept { return framesDrawn.load(); }

    // The spacing of paced frames: a display's refresh period, or the longer
    // one of a software rasteriser.
    static double frameIntervalFor (bool softwareRasteriser, double refreshHz);
    // How long after `nowMs` a request may be drawn when the last paced frame
    // was at `lastMs`: 0 for at once.
    static double pacedDelayMs (double nowMs, double lastMs, double intervalMs);
    // A software rasteriser spends 15 to 20 ms of CPU on one frame of the
    // effects page (the spectra's thin triangles and the framework's
    // full-page widget overlay): three frames a second keep the page's CPU
    // within half again of its software painting.
    static constexpr double softwareFrameIntervalMs = 333.0;

    // Before destroying a live view: stop it, then wait at most `timeoutMs`
    // for the context to close. True when it closed (or never opened).
    bool stopAndWaitForClose (int timeoutMs = 200);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    static constexpr int multisamplingLevel = 4;
    static constexpr int contextWaitMs = 1500;
    // How long a context without multisampling may take before the view
    // gives up on OpenGL (a loaded machine makes its first context slowly).
    static constexpr int failureWaitMs = 5000;

    juce::OpenGLContext openGLContext;

protected:
    // Render thread, first in every frame.
    void countFrame() noexcept { framesDrawn.fetch_add (1); }
    // Render thread, last in a frame's own drawing: leaves the state the
    // framework's widget overlay draws fastest with.
    static void endContentDrawing();

    std::vector<GLSubComponent*> glChildren;

private:
    struct Pacer : juce::Timer
    {
        explicit Pacer (OpenGLComponent& v) : view (v) {}
        void timerCallback() override { view.flushPacedRepaints(); }
        OpenGLComponent& view;
    };

    void timerCallback() override;
    void setLiveOnTree (bool live);
    void configureContext (bool withMultisampling);
    void flushPacedRepaints();

    std::atomic<bool> glLive { false };
    std::atomic<double> renderScale { 0.0 };
    std::atomic<int> viewportWidth { 0 }, viewportHeight { 0 };
    std::atomic<bool> contextReady { false };
    std::atomic<int> componentWidth { 0 };
    std::atomic<int> framesDrawn { 0 };
    juce::WaitableEvent closed { true };
    bool multisampling = true;
    bool retried = false, waitedForFailure = false;
    Pacer pacer { *this };
    std::vector<juce::Component::SafePointer<juce::Component>> pendingRepaints;
    bool pendingFrame = false;
    double lastPacedMs = -1.0e9;
    double frameIntervalMs = 1000.0 / 60.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLComponent)
};

// Message thread: `c` shows something new; inside a view that renders in GL
// it is repainted with that view's next paced frame, elsewhere at once.
void repaintPaced (juce::Component& c);

// A component whose picture is drawn as a texture in its owner's context,
// followed by its own OpenGL drawing (renderGL). The owner lists it with
// addGLSubComponent and keeps it as an ordinary child.
class GLSubComponent : public juce::Component,
                       public GLTexturePool
{
public:
    GLSubComponent (juce::OpenGLContext* context, const juce::Image& image);
    ~GLSubComponent() override;

    // Render thread: the subclass's own drawing.
    virtual void renderGL (float renderScale) = 0;
    virtual void releaseGL();
    virtual void initGL();

    void enableRendering();
    void disableRendering();
    bool isLive() const noexcept { return glLive.load (std::memory_order_relaxed); }

    // Message thread: its GL content changed; drawn with the owning view's
    // next paced frame (at once, unpaced, outside a view).
    void requestFrame();

    void paint (juce::Graphics& g) override;
    void drawTexture (const int viewportSize[2], bool blend) override;

    std::vector<GLSubComponent*> glChildren;

private:
    std::atomic<bool> glLive { false };
    std::atomic<bool> contextReady { false };
};

// Draws the bound 2-D texture into `target` of a viewport (render thread,
// context current). The program is made once per context and kept as the
// context's associated object.
void drawOverlayTexture (juce::OpenGLContext& context, juce::Rectangle<int> target,
                         juce::Rectangle<int> textureBounds, int viewportWidth, int viewportHeight, int textureWidth,
                         int textureHeight, bool blend);

namespace GLOverlayShader
{
    extern const char* const vertexSource;
    extern const char* const fragmentSource;
    // Name of the program among the context's associated objects.
    extern const char* const associatedObjectName;
}
