/*
 * Copies a rectangle of the X11 root window into a JUCE image, over a display connection opened
 * and closed within each grab, and writes valid images as PNG files when an environment variable
 * names a directory.
 */
#include "tests/ui/ScreenGrab.h"

// Xlib's macros stay in this file (kept out of the unity sources).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

juce::Image grabScreen (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    XSync (display, False);
    juce::Image result;
    if (XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
        // XGetPixel counts from the grabbed area's corner. The OR forces full alpha, so 0x00336699
        // becomes 0xff336699; with alpha zero, JUCE's premultiplying would turn it black.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int px = 0; px < area.getWidth(); ++px)
                result.setPixelAt (px, y, juce::Colour ((juce::uint32) (XGetPixel (x, px, y) | 0xff000000u)));
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return result;
}

void keepScreenForReview (const juce::Image& image, const juce::String& name)
{
    const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR");
    // A null image from a failed grab ends here, so callers need not check it first.
    if (dir == nullptr || ! image.isValid())
        return;
    const auto file = juce::File (dir).getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an earlier picture of this name must go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
