#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The process-wide holder of decoded embedded pictures. A picture is PNG data
// inside the program, handed around as (address, length); it is decoded the
// first time its address is asked for, so every widget built from the same
// data shares one image. A picture is kept while anything holds it; pictures
// nobody holds stay cached up to a budget and beyond it are freed, least
// recently asked for first, when `releaseUnused` is called (the framework's
// image cache drops unused images after a few seconds on its own and would
// decode again on every page switch). Any thread.
class KSImageCache
{
public:
    // The decoded picture of the data; a null image for null or undecodable data.
    static juce::Image getFromMemory (const void* data, int size);

    // Pictures decoded so far in this process, and the pixels they produced
    // (a shed picture decoded again is counted by `redecodeCount`).
    static int decodeCount();
    static juce::int64 decodedPixels();

    // The data of the decodes after the first `count`, in order (benchmarks
    // decode the same pictures again as their floor).
    struct Encoded
    {
        const void* data;
        int size;
    };
    static std::vector<Encoded> decodedSince (int count);

    // Frees the pictures nobody holds beyond `keepBytes` of them (the ARGB
    // bytes they and their copies hold), least recently asked for first,
    // with their half-size and scaled copies;
    // answers the bytes freed (they go back to the system with
    // returnFreedMemory). The default keeps the effects page's four panels,
    // which it composes from and holds no more, so an editor switch or an
    // editor reopened there decodes nothing.
    static constexpr juce::int64 defaultUnusedBudget = 32 * 1024 * 1024;
    static juce::int64 releaseUnused (juce::int64 keepBytes = defaultUnusedBudget);
    // Lets go of the pixels of the pictures drawn only through their
    // half-size and scaled copies since the last call (read for nothing
    // else, never drawn into), keeping the copies; a later read decodes a
    // picture's pixels again from its data, or makes them again by its
    // recipe (`redecodeCount` counts both). Answers the bytes let go.
    static juce::int64 shedCopiedPictures();
    static int redecodeCount();
    // Hands the allocator's free memory back to the system, after large
    // pictures (the cache's or anyone's) were freed.
    static void returnFreedMemory();

    // The bytes of pixels the cache holds: pictures, half-size and scaled copies.
    static juce::int64 heldBytes();
    // Whether the picture of the data is decoded and held by the cache.
    static bool holds (const void* data);

    // A copy of one of the cache's pictures at half its size, made once and
    // kept with it; a null image for any other picture.
    static juce::Image halfSize (const juce::Image& image);
    // A picture of even width and height at half size, each pixel the mean
    // of a 2 x 2 block; a null image for any other picture.
    static juce::Image halvedByBlocks (const juce::Image& image);

    // Part of one of the cache's pictures, or of such a part, as
    // getClippedImage makes it, but known to halfSize: for a part at an even
    // place and of even size, that is the same part of the picture's
    // half-size copy, shared, never resampled on a paint. The part keeps its
    // picture, as any clipped image does.
    static juce::Image crop (const juce::Image& picture, juce::Rectangle<int> area);

    // A scaled copy and the part of it a blend needs. `whole` is part (sx,
    // sy, sw, sh) of one of the cache's pictures drawn into a transparent
    // w x h picture as `Graphics::drawImage` scales it, made once per part
    // and size and kept with the picture; null for any other picture or an
    // empty part. `ink` is its rows holding ink (any pixel that is not all
    // zeros) and its columns up to the last ink, from the left edge, found
    // once when the copy is made: it shares the copy's pixels, is null where
    // the copy holds no ink, and lies at `at` in the copy. The copies kept
    // are bounded: when they grow past a few million pixels they are all
    // dropped and made afresh.
    struct Trimmed
    {
        juce::Image whole, ink;
        juce::Point<int> at;
    };
    static Trimmed scaledPart (const juce::Image& image, juce::Rectangle<int> part, int w, int h);
    // The smallest area of an ARGB picture holding every pixel that is not
    // all zeros (empty if none); the whole picture for any other format.
    static juce::Rectangle<int> inkBounds (const juce::Image& image);

    // An opaque w x h picture filled with `fill`, with the half-size copy of
    // `under` drawn at `underAt` and then that of `over` (if not null) at
    // `overAt`: what drawing the two with drawImageHalfSize there gives, in
    // one picture that blits by copying pixels instead of blending two.
    // Made once per pictures, places, size and fill, kept with `under` and
    // freed with either picture; the copies kept are bounded as scaled parts
    // are. A null image unless both pictures are the cache's own.
    static juce::Image halfSizeComposite (int w, int h, juce::Colour fill, const juce::Image& under,
                                          juce::Point<int> underAt, const juce::Image& over, juce::Point<int> overAt);

    // A width x height ARGB picture whose pixels `recipe` makes the first
    // time they are read, and again when read after `shedCopiedPictures`
    // let them go; `halfRecipe`, if given, makes its half-size copy
    // (`halfSize`) without them. A null image for an empty size or no recipe.
    // The recipes run on the thread that reads, with no lock of the cache held.
    static juce::Image made (int width, int height, std::function<juce::Image()> recipe,
                             std::function<juce::Image()> halfRecipe = {});

    // Pixel size read from the PNG header, without decoding; empty for data that is no PNG.
    static juce::Rectangle<int> pictureBounds (const void* data, int size);
};

// An embedded picture decoded through the cache the first time its pixels
// are needed. Its size comes from the PNG header until then, so building and
// laying out widgets that are never shown decodes nothing. Data that is no
// PNG is decoded at once. Message thread, like the widgets that hold one.
class KSLazyImage
{
public:
    KSLazyImage() = default;
    KSLazyImage (const void* data, int size);
    KSLazyImage (const juce::Image& image) : decoded (image), ready (true) {}
    // The picture of the data decoded at once (still one that can be released).
    static KSLazyImage decodedNow (const void* data, int size);

    // The picture, decoded now if it was not yet.
    const juce::Image& get() const;
    operator const juce::Image&() const { return get(); }

    bool isDecoded() const { return ready && decoded.isValid(); }
    bool isValid() const { return ready ? decoded.isValid() : ! headerBounds.isEmpty(); }
    bool isNull() const { return ! isValid(); }
    juce::Rectangle<int> getBounds() const { return ready ? decoded.getBounds() : headerBounds; }
    int getWidth() const { return getBounds().getWidth(); }
    int getHeight() const { return getBounds().getHeight(); }
    juce::Colour getPixelAt (int x, int y) const { return get().getPixelAt (x, y); }

    // Lets go of the decoded pixels of a picture made from data, keeping its
    // size, so the cache may free them; `retake` asks the cache for them
    // again if they had been decoded. Pictures not made from data are kept.
    void release();
    void retake();

private:
    const void* pngData = nullptr;
    int pngSize = 0;
    juce::Rectangle<int> headerBounds;
    mutable juce::Image decoded;
    mutable bool ready = true;
    bool released = false;
};

// A widget's picture and the look of the text it draws over it. Always a
// second base of a juce::Component-derived widget. Setters do not repaint.
class KSImageControl
{
public:
    // Null data leaves the picture null.
    KSImageControl (const void* imageData, int imageSize);
    virtual ~KSImageControl() = default;

    void setImage (const juce::Image& newImage) { image = newImage; }
    void setTextOffset (int x, int y)
    {
        textOffsetX = x;
        textOffsetY = y;
    }
    void setTextColour (juce::Colour c) { textColour = c; }
    void setFont (const juce::Font& f) { font = f; }

    KSLazyImage image;
    juce::Font font { 11.0f, juce::Font::plain };
    juce::Colour textColour { 0xffffffff };
    int textOffsetX = 0, textOffsetY = 0;
    int justification = juce::Justification::centred;
};

// A component holding pictures of the cache other than a KSImageControl's,
// which it lets go of while its page is hidden (see KSPictures).
class KSPictureHolder
{
public:
    virtual ~KSPictureHolder() = default;
    virtual void releasePictures() = 0;
    virtual void retakePictures() = 0;
};

// A component whose own picture its parent draws for it, under its
// children, composed with the parent's own (a picture drawn in two blends
// per paint otherwise). While told so, the component does not draw it.
class KSPictureDrawnBehind
{
public:
    virtual ~KSPictureDrawnBehind() = default;
    virtual juce::Image getPictureDrawnBehind() const = 0;
    virtual void setPictureDrawnBehind (bool drawnByParent) = 0;
};

// A hidden page lets the cache free its pictures and takes them back before
// it is shown again: `KSLazyImage::release` / `retake` of every
// KSImageControl and every KSPictureHolder under `root`, itself included.
// Message thread.
namespace KSPictures
{
    void release (juce::Component& root);
    void retake (juce::Component& root);
}

// Once pictures were let go (a page or an editor hidden), a little later,
// when what is shown has painted with what it took back: sheds the pixels of
// pictures drawn only through their copies, frees the unheld pictures beyond
// the cache's budget and hands the freed memory back to the system.
// Message thread.
class KSPictureTrim : private juce::Timer
{
public:
    static constexpr int delayMs = 250;
    void schedule() { startTimer (delayMs); }
    bool isPending() const { return isTimerRunning(); }

private:
    void timerCallback() override;
};

// Conventions shared by the kit's picture widgets: 2x art, states as frames
// of a vertical filmstrip, the hover overlay and the dimmed looks.
namespace KSFilmstrip
{
    constexpr juce::uint32 hoverOverlayColour = 0x1affffff;
    constexpr float hoverOverlayCorner = 3.0f;
    constexpr float hoverOpacity = 0.75f;
    constexpr float disabledOpacity = 0.5f;

    // Picture height over widget height (whole-number division); 0 for a null picture or an empty widget.
    int heightRatio (const juce::Image& image, int widgetHeight);

    // Frame `frame` of `frameCount` equal vertical parts, scaled into (0, 0, w, h).
    void drawFrame (juce::Graphics& g, const juce::Image& image, int frame, int frameCount, int w, int h);

    // The faint white rounded rectangle over (0, 0, w, h).
    void drawHoverOverlay (juce::Graphics& g, int w, int h);
}

// Draws the whole picture with its top-left at (x, y) at half its pixel size
// (whole-number halves). A null picture draws nothing.
void drawImageHalfSize (juce::Graphics& g, int x, int y, const juce::Image& image);
// A copy of `under` with `over` (if any) drawn at its top-left; a null
// image without `under`.
juce::Image drawnOver (const juce::Image& under, const juce::Image& over);
// Draws the whole picture scaled into `area`, as `Graphics::drawImage` does;
// a picture of twice the area's size draws as drawImageHalfSize does.
void drawImageFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area);
// Draws part (sx, sy, sw, sh) of the picture scaled into (x, y, w, h), as
// `Graphics::drawImage` does; at one device pixel per unit a cached picture's
// scaled copy is blitted instead of resampling it on every paint.
void drawImageScaled (juce::Graphics& g, const juce::Image& image, int x, int y, int w, int h, int sx, int sy, int sw,
                      int sh);
// Whether one unit of the context is one device pixel (no scaling transform).
bool isUnitPixelScale (juce::Graphics& g);
// Whether the context is the framework's software renderer (not OpenGL's).
bool isSoftwareRenderer (juce::Graphics& g);

// True when any code point lies in U+4E00..U+9FFF (CJK unified ideographs).
bool containsCJKIdeographs (const juce::String& text);
// True when any code point is an ideograph, kana, CJK punctuation or a
// full-width form: text the Latin faces have no glyphs for.
bool containsCJKText (const juce::String& text);
