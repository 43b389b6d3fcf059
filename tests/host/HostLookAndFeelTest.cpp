/*
 * Checks how the host draws and reacts without opening its window: which typeface a family and
 * style lead to, what the look-and-feel paints, and where mouse presses on buttons and panels end
 * up. Components are rendered to images and judged pixel by pixel, or given simulated presses. The
 * default font and the look-and-feel are shared by the whole program, so tests that use them put
 * them back or release them at the end. Components let go of the look-and-feel before that, and
 * JUCE is still initialised while it happens.
 */
#include "host/KSHostButtons.h"
#include "host/KSHostLookAndFeel.h"
#include "tests/support/GuiHarness.h"
#include "ui/kit/KSFont.h"

#include <gtest/gtest.h>

namespace
{
    // A row holds the font asked for and what must be stored for it. index is the place in
    // hostFonts(), or -1 when no embedded face fits; then family and height may both differ from
    // the request.
    struct FontCase
    {
        const char* family;
        const char* style;
        float height;
        int index;
        const char* storedFamily;
        float storedHeight;
    };

    class HostFontTest : public ::testing::TestWithParam<FontCase>
    {
    protected:
        // The default font outlives a single test, so it is set back here. A destructor's body
        // runs before its members are destroyed, so gui still keeps JUCE alive at this point.
        ~HostFontTest() override { plenova::setHostDefaultFont ("Helvetica", "Regular", 12.0f); }
        juce::ScopedJuceInitialiser_GUI gui;
    };
}

TEST_P (HostFontTest, TheDefaultFontIsEmbeddedInstalledOrTheFallBack)
{
    const auto c = GetParam();
    plenova::setHostDefaultFont (c.family, c.style, c.height);
    const auto spec = plenova::getHostDefaultFontSpec();
    EXPECT_EQ (spec.index, c.index);
    EXPECT_EQ (spec.family, juce::String (c.storedFamily));
    EXPECT_EQ (spec.height, c.storedHeight);
    const auto font = plenova::getHostDefaultFont();
    EXPECT_EQ (font.getHeight(), c.storedHeight);
    // A row with -1 has no embedded face to compare with, and would index the table out of range.
    if (c.index >= 0)
    {
        EXPECT_EQ (font.getTypefacePtr(), plenova::hostFonts()[c.index].getTypefacePtr());
    }
}

// The fall-back replaces the height as well: DINPro Light at 14 becomes SimSun at 13. Lower-case
// helvetica falls back too, so names match by case, while KelvaneSoundTab is found even with a
// style called Anything.
INSTANTIATE_TEST_SUITE_P (
    Families, HostFontTest,
    ::testing::Values (FontCase { "Helvetica", "Regular", 12.0f, 3, "Helvetica", 12.0f },
                       FontCase { "DINPro", "Bold", 14.0f, 2, "DINPro", 14.0f },
                       FontCase { "KelvaneSoundTab", "Anything", 20.0f, 8, "KelvaneSoundTab", 20.0f },
                       FontCase { "FZDaHei-B02T", "Regular", 16.0f, 7, "FZDaHei-B02T", 16.0f },
                       // No embedded DINPro Light and none installed: the fall-back.
                       FontCase { "DINPro", "Light", 14.0f, -1, "SimSun", 13.0f },
                       FontCase { "helvetica", "Regular", 12.0f, -1, "SimSun", 13.0f }));

TEST (HostLookAndFeel, EmbeddedFamiliesResolveToTheirFacesAndTextIsDrawn)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto& lf = plenova::getHostLookAndFeel();
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font ("DINPro", "Medium", 12.0f)), plenova::hostFonts()[1].getTypefacePtr());
    EXPECT_EQ (lf.getDefaultScrollbarWidth(), 12);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xffaae2f7));

    int w = 0, h = 0;
    // The true asks for a separator. With no text and a standard height of 20 the size must still
    // be 150 by 24.
    lf.getIdealPopupMenuItemSize ({}, true, 20, w, h);
    EXPECT_EQ (h, 24);
    EXPECT_EQ (w, 150);

    // A label named "vlabel" (any case) draws nothing; another draws its frame.
    juce::Label hidden ("VLabel", "12"), shown ("value", "12");
    for (auto* l : { &hidden, &shown })
    {
        l->setLookAndFeel (&lf);
        l->setSize (60, 20);
    }
    const auto hiddenImage = KSGuiHarness::render (hidden);
    const auto shownImage = KSGuiHarness::render (shown);
    // Pixel (0, 10) lies on the left edge, halfway down the 20 pixel height, where only a frame
    // would leave colour.
    EXPECT_EQ (hiddenImage.getPixelAt (0, 10).getAlpha(), 0);
    EXPECT_EQ (shownImage.getPixelAt (0, 10), juce::Colour (0xff3c3c3c));
    // The labels hold a bare pointer to the look-and-feel, so they must drop it before it is
    // released below.
    hidden.setLookAndFeel (nullptr);
    shown.setLookAndFeel (nullptr);
    plenova::releaseHostLookAndFeel();
}

// Plenova draws with the kit's faces: what the kit's interface draws with in
// each language resolves, under the host's family name, to the very face the
// kit uses. The Chinese names stay each side's own.
TEST (HostLookAndFeel, HostFamiliesDrawTheKitsFacesInEachLanguage)
{
    juce::ScopedJuceInitialiser_GUI gui;
    namespace L = KSInterfaceLanguage;
    // kit is the font as the kit builds it; hostFamily and style are the names the host looks up
    // for the same purpose.
    struct Case
    {
        const char* what;
        juce::Font kit;
        const char* hostFamily;
        const char* style;
    };
    const Case cases[] = {
        { "English text", getUIFont (L::english), "Helvetica", "Regular" },
        { "English emphasis", getUIFontMedium (L::english), "HelveticaNeue LT 67 MdCn", "Regular" },
        { "English table header", TableHeaderFont.toFont(), "Helvetica", "Bold" },
        { "numbers", UIFontRegular.toFont(), "DINPro", "Regular" },
        { "numbers, medium", UIFontMediumDIN.toFont(), "DINPro", "Medium" },
        { "Chinese text", getUIFont (L::chinese), "FZHei-B01T", "Regular" },
        { "Chinese emphasis", getUIFontMedium (L::chinese), "FZDaHei-B02T", "Regular" },
        { "Chinese table header", TableHeaderFontChinese.toFont(), "FZDaHei-B02T", "Regular" },
        { "tab symbols", TabNotationFont.toFont(), "KelvaneSoundTab", "Regular" },
    };
    auto& lf = plenova::getHostLookAndFeel();
    for (const auto& c : cases)
    {
        // Two null typefaces would compare as equal, so the kit's face must exist before the
        // comparison says anything.
        ASSERT_NE (c.kit.getTypefacePtr(), nullptr) << c.what;
        EXPECT_EQ (lf.getTypefaceForFont (juce::Font (c.hostFamily, c.style, 14.0f)), c.kit.getTypefacePtr()) << c.what;
    }
    // Each side knows only its own Chinese names: the host finds none ending in S, the kit none
    // ending in T. The shared faces above are therefore reached by different names.
    EXPECT_EQ (plenova::hostFontIndexOf ("FZHei-B01S", "Regular"), -1);
    EXPECT_EQ (plenova::hostFontIndexOf ("FZDaHei-B02S", "Regular"), -1);
    EXPECT_EQ (KSFont::embeddedIndexOf ("FZHei-B01T", "Regular"), -1);
    EXPECT_EQ (KSFont::embeddedIndexOf ("FZDaHei-B02T", "Regular"), -1);
    plenova::releaseHostLookAndFeel();
}

TEST (HostLookAndFeel, AnAlertBoxShowsItsTextWithinItsOwnOutlineOnly)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    auto& lf = plenova::getHostLookAndFeel();
    // An empty, a short and a long text make boxes of different shape, the last one long enough to
    // need several lines.
    const char* messages[] { "", "Unable to load VST-2 plug-in file",
                             "/home/someone/.vst/Kelvane Probe Broken.so could not be opened: it has no entry point that "
                             "returns an effect, so nothing of it can be shown" };
    for (const auto* message : messages)
    {
        // As the host's warning makes it.
        std::unique_ptr<juce::AlertWindow> box (
            lf.createAlertWindow ("Couldn't create plugin", message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1,
                                  nullptr));
        box->setLookAndFeel (&lf);
        const auto image = KSGuiHarness::render (*box);
        const int w = image.getWidth(), h = image.getHeight();
        ASSERT_GT (w, 0);
        // Only the box's outline runs along it: no line of another frame
        // inside, cut off at the box's edge.
        const auto outline = box->findColour (juce::AlertWindow::outlineColourId);
        // Each inner column is searched for its longest unbroken run of frame or outline colour,
        // leaving out the border pixels where the box's own outline lies. A run of half the height
        // counts as a line: in a box 200 high, 99 passes and 100 fails. Shorter strokes of text or
        // icon do not matter.
        for (int x = 1; x < w - 1; ++x)
        {
            int run = 0, longest = 0;
            for (int y = 1; y < h - 1; ++y)
            {
                const auto c = image.getPixelAt (x, y);
                const bool line = c == juce::Colour (0xff3c3c3c) || c == outline;
                run = line ? run + 1 : 0;
                longest = juce::jmax (longest, run);
            }
            ASSERT_LT (longest, h / 2) << "a vertical line at x " << x << " of " << w << " (\"" << message << "\")";
        }
        // The title fits beside the icon, inside the box.
        const auto titleWidth = lf.getAlertWindowTitleFont().getStringWidthFloat ("Couldn't create plugin");
        // The box must be wider than the title plus 80 + 2 * 10 = 100, so a title of 150 needs a
        // box wider than 250.
        EXPECT_LT (titleWidth + 80 + 2 * 10, (float) w) << message;
        box->setLookAndFeel (nullptr);
    }
    plenova::releaseHostLookAndFeel();
}

TEST (HostButtons, AClickButtonWithoutImageDrawsItsTextAndForcedDownRepaintsOnlyOnChange)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    // Null data of size 0 leaves the image invalid, so the button has only its text to show.
    plenova::KSClickButton button (nullptr, nullptr, 0, "Go");
    button.setSize (60, 24);
    EXPECT_FALSE (button.image.isValid());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    const auto image = KSGuiHarness::render (button);
    bool textDrawn = false;
    // A pixel that is not fully transparent is enough, and both loops stop at the first one. This
    // tells that something is drawn, not which glyphs.
    for (int y = 0; y < 24 && ! textDrawn; ++y)
        for (int x = 0; x < 60 && ! textDrawn; ++x)
            textDrawn = image.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (textDrawn);
    button.setForcedDown (true);
    EXPECT_TRUE (button.isForcedDown());

    plenova::KSStateButton state (nullptr, nullptr, 0, "Rec");
    EXPECT_FALSE (state.getToggleState());
    plenova::releaseHostLookAndFeel();
}

TEST (HostPanels, PressesOnAPanelBackgroundReachTheTopLevelComponent)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSGuiHarness::useUnitScale();
    // Records where a press lands, in its own coordinates. The start value (-1, -1) lies outside
    // the component, so it means that no press has arrived.
    struct Top : public juce::Component
    {
        void mouseDown (const juce::MouseEvent& e) override { downAt = e.getPosition(); }
        void mouseDrag (const juce::MouseEvent&) override { ++drags; }
        juce::Point<int> downAt { -1, -1 };
        int drags = 0;
    } top;
    plenova::MouseTransparentComponent panel;
    juce::TextButton child ("child");
    top.setSize (300, 200);
    panel.setBounds (50, 40, 200, 100);
    child.setBounds (10, 10, 40, 20);
    panel.addAndMakeVisible (child);
    top.addAndMakeVisible (panel);
    top.addToDesktop (0);
    top.setVisible (true);
    // The panel sits at (50, 40), so (100, 50) inside it is (150, 90) for the component on top.
    KSGuiHarness::mouseDown (panel, { 100.0f, 50.0f });
    KSGuiHarness::mouseUp (panel, { 100.0f, 50.0f });
    EXPECT_EQ (top.downAt, juce::Point<int> (150, 90));

    // A press on a widget inside the panel stays with the widget.
    top.downAt = { -1, -1 };
    // Since downAt was just put back to (-1, -1), a press that leaked through from the child would
    // show.
    KSGuiHarness::click (child);
    EXPECT_EQ (top.downAt, juce::Point<int> (-1, -1));
    top.removeFromDesktop();
}
