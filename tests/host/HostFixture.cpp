/*
 * Looks at the screen and its windows through Xlib, and plays notes into the host and reads WAV
 * files for the tests. Each X helper opens a display connection of its own and closes it before
 * returning. A display that cannot be opened gives an empty image, nullopt, false or 0 rather than
 * a test failure. The helpers that use host() need an open window, and their waits pump the
 * message loop so that the host keeps working meanwhile.
 */
#include "tests/host/HostFixture.h"

#include "base/KSConfigStore.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    // Pixels of a screen area from the X server, child windows included (a
    // component snapshot leaves an embedded editor black). An empty area is
    // the whole screen.
    juce::Image grabScreenArea (juce::Rectangle<int> bounds)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};
        if (bounds.isEmpty())
            bounds = { 0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
        juce::Image result;
        XImage* x = XGetImage (display, DefaultRootWindow (display), bounds.getX(), bounds.getY(),
                               (unsigned) bounds.getWidth(), (unsigned) bounds.getHeight(), AllPlanes, ZPixmap);
        if (x != nullptr)
        {
            result = juce::Image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
            juce::Image::BitmapData data (result, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < bounds.getHeight(); ++y)
                for (int xx = 0; xx < bounds.getWidth(); ++xx)
                {
                    const auto p = XGetPixel (x, xx, y);
                    // Reads the pixel as 0xRRGGBB, so 0x336699 gives red 0x33, green 0x66 and blue
                    // 0x99. A screen with another channel layout would give wrong colours.
                    data.setPixelColour (xx, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                              (juce::uint8) (p & 0xff)));
                }
            XDestroyImage (x);
        }
        XCloseDisplay (display);
        return result;
    }

    juce::Image grabScreen (juce::Component& window)
    {
        auto* peer = window.getPeer();
        // Peer bounds are in JUCE's units, which match X pixels only at a scale of one.
        return peer != nullptr ? grabScreenArea (peer->getBounds()) : juce::Image();
    }
}

std::optional<juce::Point<int>> HostFixture::nativeScreenPosition (juce::Component& component, bool firstChild)
{
    // A child component answers the peer of its top-level window, so the position found is that
    // window's corner and not the component's own.
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return std::nullopt;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;
    auto window = (Window) peer->getNativeHandle();
    std::optional<juce::Point<int>> place;
    if (firstChild)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0 || count == 0)
            window = 0;
        else
            window = children[0];
        if (children != nullptr)
            XFree (children);
    }
    int x = 0, y = 0;
    Window child = 0;
    XWindowAttributes attributes {};
    // IsViewable also requires all ancestors to be mapped, so a window inside a hidden one yields
    // nullopt. Its corner (0, 0) is then translated to root coordinates, which are screen
    // coordinates.
    if (window != 0 && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
        && XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        place = juce::Point<int> (x, y);
    XCloseDisplay (display);
    return place;
}

juce::Image HostFixture::grabWholeScreen() { return grabScreenArea ({}); }

bool HostFixture::windowManagerRuns()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    // A manager that follows the common hints names a window of its own here.
    const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    // Xlib returns 32-bit properties as an array of longs, also where a long has 64 bits, which is
    // why the data can be read as a Window.
    if (XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                            &after, &data)
            == Success
        && count == 1 && format == 32)
        named = *reinterpret_cast<Window*> (data);
    if (data != nullptr)
        XFree (data);
    // A manager that ended may leave the hint behind, naming a window gone.
    bool found = false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // Searches the root's children instead of asking about the named window directly, which would
    // raise an X error if it no longer exists.
    if (named != 0 && XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &n) != 0)
        for (unsigned int i = 0; i < n && ! found; ++i)
            found = children[i] == named;
    if (children != nullptr)
        XFree (children);
    XCloseDisplay (display);
    return found;
}

unsigned long HostFixture::innerWindowOfSize (unsigned long window, int width, int height)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    // A std::function because the lambda calls itself. It examines only the children of the window
    // it is given, so the starting window is never the answer.
    std::function<Window (Window)> find = [&] (Window w) -> Window {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // Descends before checking the child's own size, so the deepest match on a branch
            // wins. If a frame and the window inside it both measure 500 by 300, the inner one is
            // returned.
            found = find (children[i]);
            XWindowAttributes a {};
            if (found == 0 && XGetWindowAttributes (display, children[i], &a) != 0 && a.width == width && a.height == height)
                found = children[i];
        }
        if (children != nullptr)
            XFree (children);
        return found;
    };
    const auto found = find ((Window) window);
    XCloseDisplay (display);
    return found;
}

void HostFixture::keepScreenForReview (const juce::String& name)
{
    const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR");
    if (dir == nullptr)
        return;
    const auto image = grabScreenArea ({});
    const auto file = juce::File (dir).getChildFile ("host_" + name + ".png");
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (image.isValid() && out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

void HostFixture::keepForReview (const juce::String& name)
{
    const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR");
    if (dir == nullptr || window == nullptr)
        return;
    // Let the window repaint what embedded windows uncovered when they moved.
    window->repaint();
    // The condition is never true, so this pumps for the full 250 ms and gives the repaint time to
    // reach the screen.
    KSGuiHarness::pumpUntil ([] { return false; }, 250);
    auto image = grabScreen (*window);
    // Without a screen picture the component draws itself, which leaves embedded editors black.
    if (! image.isValid())
        image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const auto file = juce::File (dir).getChildFile ("host_" + name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// A file that cannot be read leaves frames at -1, which sets it apart from a readable file with 0
// frames.
HostFixture::WavContent HostFixture::readWav (const juce::File& file)
{
    WavContent w;
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true argument deletes the stream if no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return w;
    w.rate = reader->sampleRate;
    w.channels = (int) reader->numChannels;
    w.bits = (int) reader->bitsPerSample;
    w.frames = reader->lengthInSamples;
    w.samples.setSize (w.channels, (int) w.frames);
    reader->read (&w.samples, 0, (int) w.frames, 0, true, true);
    return w;
}

void HostFixture::postNote (plenova::KSHostMainComponent& host, bool on, int note, int velocity)
{
    auto m = on ? juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity) : juce::MidiMessage::noteOff (1, note);
    // The collector places events by comparing their time stamps with this same clock in seconds,
    // so the stamp must be the current time and not the default 0.
    m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    host.getPlayer().getMidiMessageCollector().addMessageToQueue (m);
}

void HostFixture::storePluginsPath (const juce::String& folders)
{
    KSConfigStore::writeConfigValue ("info", "Plenova", "PluginsPath", folders);
}

bool HostFixture::waitForScan (int timeoutMs)
{
    auto& manager = host().getPluginManager();
    // False means that the scan was still running at the timeout, so callers should check the
    // result.
    return KSGuiHarness::pumpUntil ([&manager] { return ! manager.isScanning(); }, timeoutMs);
}

float HostFixture::playUntilAudible (int note, int velocity)
{
    auto& main = host();
    auto& player = main.getPlayer();
    float peak = 0.0f;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    // Each round is a fresh capture of about 60 blocks. It ends at the first peak of 0.001 (-60
    // dB) or above, or once 30 seconds have passed.
    while (peak < 1.0e-3f && juce::Time::getMillisecondCounter() < deadline)
    {
        if (! player.startCapture())
            return 0.0f;
        postNote (main, true, note, velocity);
        const bool ran = waitForBlocks (60);
        // The note is released and the capture stopped even if the blocks did not arrive, so that
        // leaving early does not keep a note sounding.
        postNote (main, false, note, 0);
        player.stopCapture();
        if (! ran)
            return 0.0f;
        const int n = player.getCapturedLength();
        peak = n > 0 ? player.getCaptureBuffer().getMagnitude (0, 0, n) : 0.0f;
    }
    // After a timeout this is the last round's peak, below 0.001, so callers have to compare with
    // that limit and not with 0.
    return peak;
}
