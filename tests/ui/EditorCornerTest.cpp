/*
 * Tests the resize corner at the bottom right of the editor with simulated mouse input and real
 * pointer positions. The fixture prepares a processor that remembers the riff page, and each test
 * then opens its own editor on it inside a desktop host. One test drags the corner and compares
 * the resulting size with limits worked out from the displays; the other renders the corner with
 * the pointer at three places and compares the pictures.
 */
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace
{
    struct EditorCorner : ::testing::Test
    {
        // The corner shows on the riff page.
        EditorCorner()
        {
            KSGuiHarness::useUnitScale();
            Zuno3ProcessorAccess::parameterList (processor).editorPage = "riff";
        }
        // Runs before the members are destroyed, so messages still waiting are handled while the
        // processor and JUCE are alive.
        ~EditorCorner() override { KSGuiHarness::pumpMessages(); }

        juce::ScopedJuceInitialiser_GUI gui;
        // Declared before the processor, so it is in place when the processor is built and
        // outlasts it.
        TemporaryHome home;
        Zuno3AudioProcessor processor;
    };

    // Compares over the size of a alone; both pictures are expected to have the same dimensions.
    bool differs (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    }
}

TEST_F (EditorCorner, TheCornerResizesTheEditorWithinItsLimits)
{
    Zuno3AudioProcessorEditor editor (processor);
    KSGuiHarness::DesktopHost host (editor);
    KSGuiHarness::pumpMessages();
    auto& corner = editor.getCornerResizer();
    ASSERT_TRUE (corner.isVisible());
    EXPECT_EQ (corner.getBounds(), juce::Rectangle<int> (1280 - 26, 748 - 26, 26, 26));

    // Width and height maxima may come from two different displays.
    int widest = 0, tallest = 0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
    {
        widest = std::max (widest, display.userArea.getWidth());
        tallest = std::max (tallest, display.userArea.getHeight());
    }
    ASSERT_GT (widest, 1280) << "the test display is 1920 x 1080";
    ASSERT_GT (tallest, 748);
    // Truncated, not rounded: a 1920 x 1080 area gives 1670 x 972.
    const int maxWidth = (int) ((float) widest * 0.87f), maxHeight = (int) ((float) tallest * 0.9f);

    // Every drag starts from 960 x 600, so 400 and 300 give 1360 x 900, while 40 and 30 would give
    // 1000 x 630 and are lifted to the minimum.
    const struct
    {
        const char* name;
        int dx, dy, width, height;
    } drags[] = { { "a small drag stops at the minimum", 40, 30, 1280, 748 },
                  { "inside the limits", 400, 300, 1360, 900 },
                  { "a long drag stops at the maximum", 3000, 3000, maxWidth, maxHeight },
                  { "shrinking stops at the minimum", -600, -500, 1280, 748 } };
    for (const auto& d : drags)
    {
        SCOPED_TRACE (d.name);
        editor.setSize (960, 600); // the editor's own sizing ignores the limits
        ASSERT_EQ (corner.getBounds().getBottomRight(), juce::Point<int> (960, 600));
        auto& window = host.getWindow();
        // The middle of the 26-pixel square, 13 pixels in from both edges.
        const juce::Point<float> start (960 - 13, 600 - 13);
        KSGuiHarness::mouseMove (window, start);
        KSGuiHarness::mouseDown (window, start);
        KSGuiHarness::mouseDown (window, start + juce::Point<float> ((float) d.dx, (float) d.dy)); // held: a drag
        KSGuiHarness::mouseUp (window, start + juce::Point<float> ((float) d.dx, (float) d.dy));
        // The modifier state is global in JUCE; clearing it keeps a held button from leaking into
        // the next pass.
        juce::ModifierKeys::currentModifiers = {};
        EXPECT_EQ (editor.getWidth(), d.width);
        EXPECT_EQ (editor.getHeight(), d.height);
        EXPECT_EQ (corner.getBounds().getBottomRight(), juce::Point<int> (d.width, d.height)) << "the corner follows";
    }
}

TEST_F (EditorCorner, TheCornerShowsItsHoverFrameOnlyWhileThePointerIsInside)
{
    Zuno3AudioProcessorEditor editor (processor);
    KSGuiHarness::DesktopHost host (editor);
    KSGuiHarness::pumpMessages();
    auto& corner = editor.getCornerResizer();

    // The corner asks where the pointer really is, so move this display's pointer.
    const auto pointerAt = [&] (juce::Point<int> local) {
        const auto global = corner.localPointToGlobal (local);
        juce::Desktop::setMousePosition (global);
        // The window system moves the pointer with a delay, so rendering waits until the new
        // position is reported.
        KSGuiHarness::pumpUntil ([&] { return juce::Desktop::getMousePosition() == global; }, 2000);
        return KSGuiHarness::render (corner);
    };
    const auto outside = pointerAt ({ -300, -300 });
    const auto inside = pointerAt ({ 13, 13 });
    // Just one pixel outside the left edge, and taken after the inside picture, so it also shows
    // that the frame disappears again.
    const auto besideIt = pointerAt ({ -1, 13 });
    EXPECT_TRUE (differs (outside, inside));
    EXPECT_FALSE (differs (outside, besideIt));
}
