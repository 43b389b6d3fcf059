/*
 * Checks how the kit's look-and-feel objects size, place and draw popups, tooltips, window
 * buttons, labels, scroll bars and table headers. The tests either call a look's method directly
 * and compare the numbers it returns, or let it draw into a transparent image and read single
 * pixels back. The looks are shared objects reached through getInstance, so what one call leaves
 * in them, such as tooltipCorner, is still there for the next. The language held by LocalAppInfo
 * is shared in the same way and affects the fonts, which is why several tests set it before they
 * measure or draw text.
 */
#include "base/LocalAppInfo.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "tests/ui/KitTestPictures.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSimpleStateButton.h"

#include <KSKitPictures.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    struct LookFixture : ::testing::Test
    {
        // Members are built before this body runs, so JUCE is already initialised when the scale
        // is set.
        LookFixture() { KSGuiHarness::useUnitScale(); }

        // Declared first, so that it is built before home and destroyed after it.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
    };

    // The image starts cleared, so an alpha of 0 later means that nothing was drawn on that pixel.
    // The software type keeps the pixels in ordinary memory, where getPixelAt can read them.
    juce::Image canvas (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }

    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        // Comparing the sizes first keeps the loop below inside both images. After that the match
        // is exact, alpha included, with no tolerance for smoothing.
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // Leftmost column with dark ink, or -1.
    int firstInkColumn (const juce::Image& image, int fromX, int toX)
    {
        // Columns are the outer loop, so the first hit is the leftmost one; toX itself is not
        // searched. Transparent black has a brightness of 0 and would count as ink, so the image
        // needs an opaque, light background.
        for (int x = fromX; x < toX; ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                    return x;
        return -1;
    }
}

// The expected minimum is the larger of the box width and the last item's text width plus 50. Only
// the last item counts: a longer first one does not widen the popup. With no items the text part
// is 0, so a box 20 wide still gives 50 and one 80 wide gives 80.
TEST_F (LookFixture, ComboPopupsAreAtLeastAsWideAsTheLastItemPlus50)
{
    auto& look = KSLookAndFeelV1::getInstance();
    juce::Label label;
    label.setSize (10, 22);

    // No language yet: measured in the framework's default font.
    juce::ComboBox box;
    box.setSize (40, 22);
    box.addItem ("A much longer first item", 1);
    box.addItem ("Last", 2);
    const auto noLanguage = look.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (noLanguage.getMinimumWidth(), (int) std::ceil (juce::Font().getStringWidthFloat ("Last")) + 50);
    EXPECT_EQ (noLanguage.getStandardItemHeight(), 22);
    EXPECT_EQ (noLanguage.getTargetComponent(), &box);

    // The check above has to run before this call, because it expects widths in juce::Font(). From
    // here on the text is measured in UIFontSmall.
    LocalAppInfo::getInstance().setLanguage (0);
    struct Case
    {
        int boxWidth;
        std::vector<const char*> items;
        int expected; // -1: last item in Helvetica 14 + 50
    };
    const Case cases[] = {
        { 40, { "A much longer first item", "Last" }, -1 },
        { 300, { "Short", "Last" }, 300 },
        { 20, {}, 50 },
        { 80, {}, 80 },
    };
    for (const auto& c : cases)
    {
        juce::ComboBox b;
        b.setSize (c.boxWidth, 22);
        // Ids start at 1 because JUCE keeps 0 for "nothing selected".
        for (int i = 0; i < (int) c.items.size(); ++i)
            b.addItem (c.items[(size_t) i], i + 1);
        // Text widths depend on the font, so rows marked -1 are worked out here. Rounding up comes
        // before the 50 is added: a text of 21.3 gives 22 + 50 = 72. A row without items must give
        // its own number, since back() on an empty vector is undefined.
        const int expected = c.expected >= 0
                                 ? c.expected
                                 : (int) std::ceil (UIFontSmall.toFont().getStringWidthFloat (c.items.back())) + 50;
        EXPECT_EQ (look.getOptionsForComboBoxPopupMenu (b, label).getMinimumWidth(), expected) << c.boxWidth;
    }
}

// The width is that of the text with "Win" appended, rounded up, plus 44: a measured 40.2 gives 41
// + 44 = 85. The font follows the text and not the language, as "Open" is still measured in
// UIFontSmall under language 1.
TEST_F (LookFixture, IdealPopupItemSizesAppendWin)
{
    auto& look = KSLookAndFeelV1::getInstance();
    LocalAppInfo::getInstance().setLanguage (1);
    // The bytes go through CharPointer_UTF8 because juce::String takes a plain char pointer to be
    // ASCII.
    const juce::String chinese = juce::CharPointer_UTF8 ("\xe5\xbc\xa6");
    struct Case
    {
        juce::String text;
        bool separator;
        juce::Font font;
    };
    const Case cases[] = {
        { "Open", false, UIFontSmall.toFont() },
        { chinese, false, UIFontChinese.toFont() },
        { "anything", true, {} },
    };
    for (const auto& c : cases)
    {
        int w = 0, h = 0;
        // The standard height of 30 passed in has no effect on the result: each row expects 24. A
        // separator is 150 wide whatever its text, so the empty font in its row is not used.
        look.getIdealPopupMenuItemSize (c.text, c.separator, 30, w, h);
        EXPECT_EQ (h, 24);
        EXPECT_EQ (w, c.separator ? 150 : (int) std::ceil (c.font.getStringWidthFloat (c.text + "Win")) + 44) << c.text;
    }
}

// The tooltip goes on the side of the mouse that faces the middle of the parent. In the left half
// x is mouse + 4, in the right half mouse - w - 12; in the upper half y is mouse + 10, in the
// lower half mouse - h - 6. For a tooltip of 80 by 40 and a mouse at (900, 700) that gives (808,
// 654).
TEST_F (LookFixture, TooltipsSitAwayFromTheMouseInEachQuarter)
{
    auto& look = KSLookAndFeelV1::getInstance();
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    // The size depends on the font, so it is taken from a first call and reused in the expected
    // positions.
    const auto reference = look.getTooltipBounds ("Cutoff Frequency", { 100, 100 }, parent);
    const int w = reference.getWidth(), h = reference.getHeight();
    EXPECT_GT (w, 34);
    EXPECT_GT (h, 32);

    struct Case
    {
        juce::Point<int> mouse;
        juce::Point<int> topLeft;
        // Adds 1 for the right half and 2 for the lower half, so the lower right quarter is 3.
        int corner;
    };
    const Case cases[] = {
        { { 100, 100 }, { 104, 110 }, 0 },
        { { 900, 100 }, { 900 - w - 12, 110 }, 1 },
        { { 100, 700 }, { 104, 700 - h - 6 }, 2 },
        { { 900, 700 }, { 900 - w - 12, 700 - h - 6 }, 3 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (look.getTooltipBounds ("Cutoff Frequency", c.mouse, parent), juce::Rectangle<int> (c.topLeft.x, c.topLeft.y, w, h));
        // getTooltipBounds leaves the corner in the look as a side effect, so this has to be read
        // after the call above and before the next one.
        EXPECT_EQ (look.tooltipCorner, c.corner);
    }

    // Kept inside a parent area too small for it.
    const juce::Rectangle<int> small (0, 0, 120, 50);
    const auto kept = look.getTooltipBounds ("Cutoff Frequency", { 10, 10 }, small);
    EXPECT_TRUE (small.contains (kept)) << kept.toString();
    // The unconstrained place is (10 + 4, 10 + 10). As h is over 32, the bottom would lie at 53 or
    // more, past the parent's 50, so the constraint has to act. constrainedWithin moves the
    // rectangle and also shrinks it if it is larger than the area.
    EXPECT_EQ (kept, juce::Rectangle<int> (14, 20, w, h).constrainedWithin (small));
}

TEST_F (LookFixture, TooltipBubblePointsBackAtTheMouse)
{
    auto& look = KSLookAndFeelWhite::getInstance();
    constexpr int W = 120, H = 60;
    // Listed in the order of the tooltipCorner values: top left, top right, bottom left, bottom
    // right. Each point lies one pixel in from the edges.
    const juce::Point<int> corners[] = { { 1, 1 }, { W - 2, 1 }, { 1, H - 2 }, { W - 2, H - 2 } };
    for (int corner = 0; corner < 4; ++corner)
    {
        auto image = canvas (W, H);
        {
            juce::Graphics g (image);
            // Normally getTooltipBounds sets this; here it is set by hand, and before drawing,
            // because drawTooltip takes the corner from the look and not from an argument.
            look.tooltipCorner = corner;
            look.drawTooltip (g, "Tip", W, H);
        }
        for (int k = 0; k < 4; ++k)
        {
            const auto pixel = image.getPixelAt (corners[k].x, corners[k].y);
            // The marked corner may be partly covered by a smoothed edge, so its alpha is ignored
            // and only the colour compared. The other three corners must be left wholly untouched.
            if (k == corner)
                EXPECT_EQ (pixel.withAlpha ((juce::uint8) 255), juce::Colour (0xffffee8a)) << corner;
            else
                EXPECT_EQ (pixel.getAlpha(), 0) << corner << " at corner " << k;
        }
        EXPECT_EQ (image.getPixelAt (W / 2, 8), juce::Colour (0xffffee8a));
    }
}

// Three window names get fixed places, whichever side is asked for. Other names, including
// "presetwindow" in lower case, are laid out in the title bar. On the right, close starts at 10 +
// 300 - 31 = 279, followed leftwards by maximise at 248 and minimise at 217. On the left the order
// is close at 10, minimise at 41, maximise at 72.
TEST_F (LookFixture, DocumentWindowButtonsArePlacedByWindowName)
{
    auto& look = KSLookAndFeelWhite::getInstance();
    juce::TextButton close, maximise, minimise;
    struct Case
    {
        const char* name;
        bool onLeft;
        juce::Rectangle<int> close, maximise, minimise;
    };
    // Title bar (10, 4, 300, 30): h = min(30, 26) = 26, buttons 31 wide.
    const Case cases[] = {
        { "presetWindow", false, { 558, 22, 26, 26 }, { 522, 22, 26, 26 }, { 485, 22, 26, 26 } },
        { "Edit", true, { 558, 22, 26, 26 }, { 522, 22, 26, 26 }, { 485, 22, 26, 26 } },
        { "CPC", false, { 558, 22, 26, 26 }, { 522, 22, 26, 26 }, { 485, 22, 26, 26 } },
        { "presetwindow", false, { 279, 4, 31, 26 }, { 248, 4, 31, 26 }, { 217, 4, 31, 26 } },
        { "", true, { 10, 4, 31, 26 }, { 72, 4, 31, 26 }, { 41, 4, 31, 26 } },
    };
    for (const auto& c : cases)
    {
        juce::DocumentWindow window (c.name, juce::Colours::white, 0, false);
        window.setSize (600, 400);
        // The buttons are passed as minimise, maximise, close, the reverse of the order in Case.
        look.positionDocumentWindowButtons (window, 10, 4, 300, 30, &minimise, &maximise, &close, c.onLeft);
        EXPECT_EQ (close.getBounds(), c.close) << c.name;
        EXPECT_EQ (maximise.getBounds(), c.maximise) << c.name;
        EXPECT_EQ (minimise.getBounds(), c.minimise) << c.name;
    }

    // A real white window gets the kit's buttons at those places.
    juce::DocumentWindow window ("presetWindow", juce::Colours::white,
                                 juce::DocumentWindow::closeButton | juce::DocumentWindow::maximiseButton, false);
    window.setName ("presetWindow");
    // Changing the look makes a DocumentWindow rebuild its title bar buttons through it, so this
    // has to come before the buttons are fetched. The setSize that follows then has them placed.
    window.setLookAndFeel (&look);
    window.setSize (600, 400);
    // ASSERT stops the test here, because the bounds checks below dereference these pointers.
    ASSERT_NE (dynamic_cast<FXClickButton*> (window.getCloseButton()), nullptr);
    ASSERT_NE (dynamic_cast<KSDualStateButton*> (window.getMaximiseButton()), nullptr);
    EXPECT_EQ (window.getCloseButton()->getBounds(), juce::Rectangle<int> (558, 22, 26, 26));
    EXPECT_EQ (window.getMaximiseButton()->getBounds(), juce::Rectangle<int> (522, 22, 26, 26));
    window.setLookAndFeel (nullptr);
}

TEST_F (LookFixture, ComboLabelBoundsFollowTheBoxClass)
{
    // JUCE's ComboBox keeps its label private, so it is looked up among the children. The result
    // is null if there is none.
    auto labelOf = [] (juce::ComboBox& box) -> juce::Label* {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    };
    enum Kind
    {
        simple,
        boundV1,
        plain,
        noLabel
    };
    struct Case
    {
        Kind kind;
        int width;
        int labelWidth;
    };
    // The widths 59 and 60 are the two sides of the limit: below 60 the label fills the box, from
    // 60 on it leaves 20 free, so 60 gives 40. KSComboBoxV1 has its label reduced to nothing, and
    // KSLookAndFeelNoLabel lets it fill the box even at 100.
    const Case cases[] = { { simple, 50, 50 }, { simple, 59, 59 }, { simple, 60, 40 }, { simple, 100, 80 },
                           { boundV1, 100, 0 }, { plain, 100, 80 },  { noLabel, 100, 100 } };
    for (const auto& c : cases)
    {
        std::unique_ptr<juce::ComboBox> box;
        if (c.kind == simple)
            box = std::make_unique<KSSimpleComboBox> (nullptr, nullptr, 0, true);
        else if (c.kind == boundV1)
            box = std::make_unique<KSComboBoxV1> (nullptr, nullptr, 0, nullptr, -1);
        else
        {
            box = std::make_unique<juce::ComboBox>();
            // The cast gives both branches of the conditional one common pointer type.
            box->setLookAndFeel (c.kind == plain ? static_cast<juce::LookAndFeel*> (&KSLookAndFeelV1::getInstance())
                                                 : &KSLookAndFeelNoLabel::getInstance());
        }
        // Sizing comes after the look is set, because the resize is what makes the look place the
        // label.
        box->setBounds (0, 0, c.width, 26);
        auto* label = labelOf (*box);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getWidth(), c.labelWidth) << c.kind << " " << c.width;
        EXPECT_EQ (label->getHeight(), c.kind == boundV1 ? 0 : 26);
        box->setLookAndFeel (nullptr);
    }

    KSSimpleComboBox quantize (nullptr, nullptr, 0, true);
    // Named before it is sized, so the name is already known when the resize lays out the label.
    // This name calls for a font height of 14.
    quantize.setName ("seqQuantizeBox");
    quantize.setBounds (0, 0, 100, 26);
    EXPECT_FLOAT_EQ (labelOf (quantize)->getFont().getHeight(), 14.0f);
}

TEST_F (LookFixture, ScrollBarThumbsAndHover)
{
    auto& look = KSLookAndFeelV1::getInstance();
    struct Case
    {
        const char* name;
        // A horizontal bar 5 thick covers rows 5 to 9, so row 9 is thumb and row 10 is clear; the
        // tab's bar reaches row 10, so row 11 is the clear one. The same name on a vertical bar
        // adds nothing. For hover, 0x3c is 60, and 60 + 0.2 * (255 - 60) = 99, which is 0x63.
        bool vertical;
        bool hover;
        juce::Point<int> thumbPixel, clearPixel;
        juce::uint32 thumb;
    };
    // Thumb 5 px from the bar's edge, 5 thick (6 for the tab's horizontal bar).
    const Case cases[] = {
        { "", true, false, { 7, 40 }, { 11, 40 }, 0xff3c3c3c },
        { "", false, false, { 40, 9 }, { 40, 10 }, 0xff3c3c3c },
        { "tabHSCROLLbar", false, false, { 40, 10 }, { 40, 11 }, 0xff3c3c3c },
        { "TabHScrollBar", true, false, { 9, 40 }, { 10, 40 }, 0xff3c3c3c },
        { "", true, true, { 7, 40 }, { 11, 40 }, 0xff636363 }, // each channel 20 % towards white
    };
    for (const auto& c : cases)
    {
        juce::ScrollBar bar (c.vertical);
        bar.setName (c.name);
        bar.setLookAndFeel (&look);
        // Red shows that the background was really painted, since an untouched canvas pixel would
        // be transparent.
        bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::red);
        auto image = canvas (c.vertical ? 15 : 200, c.vertical ? 200 : 15);
        {
            juce::Graphics g (image);
            // The thumb starts at 20 and is 100 long, so the sampled position 40 lies well inside
            // it.
            look.drawScrollbar (g, bar, 0, 0, image.getWidth(), image.getHeight(), c.vertical, 20, 100, c.hover, false);
        }
        EXPECT_EQ (image.getPixelAt (c.thumbPixel.x, c.thumbPixel.y), juce::Colour (c.thumb)) << c.name << c.vertical;
        EXPECT_EQ (image.getPixelAt (c.clearPixel.x, c.clearPixel.y), juce::Colours::red) << c.name << c.vertical;
        bar.setLookAndFeel (nullptr);
    }
}

TEST_F (LookFixture, PopupItemsHeadersAndBackgrounds)
{
    auto& dark = KSLookAndFeelV1::getInstance();
    auto& white = KSLookAndFeelWhite::getInstance();
    LocalAppInfo::getInstance().setLanguage (0);

    // Highlighted and ticked item: highlight fill and the tick picture in the left column.
    auto item = canvas (200, 24);
    {
        juce::Graphics g (item);
        dark.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, true, false, "Item", {}, nullptr, nullptr);
    }
    // Far to the right and near the top, away from both the tick and the text, so only the
    // highlight fill is seen.
    EXPECT_EQ (item.getPixelAt (190, 3), juce::Colour (0xffaae2f7));
    EXPECT_EQ (item.getPixelAt (0, 0).getAlpha(), 0) << "one pixel of margin";
    const auto tick = KSImageCache::getFromMemory (KSKitPictures::popup_tick_png, KSKitPictures::popup_tick_pngSize);
    // The tick is a single frame with art at twice the drawn size. The result is 0 when at least
    // 90 % of its opaque pixels match with the top left at (2, 1), and -1 otherwise.
    EXPECT_EQ (KitTestPictures::halfSizeFrameShown (item, { 2, 1 }, tick, 1), 0);

    auto separator = canvas (200, 24);
    {
        juce::Graphics g (separator);
        dark.drawPopupMenuItem (g, { 0, 0, 200, 24 }, true, true, true, false, false, "", {}, nullptr, nullptr);
    }
    // Highlighting was asked for as well, yet a separator must leave the canvas blank.
    EXPECT_TRUE (sameImage (separator, canvas (200, 24)));

    // Section headers: "__" names are translation keys, others stay as they are.
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("language: test\n\"__Factory\" = \"Werk\"\n\"_Factory\" = \"Werk\"\n", false));
    auto header = [&] (const juce::String& name) {
        auto image = canvas (200, 30);
        juce::Graphics g (image);
        dark.drawPopupMenuSectionHeader (g, { 0, 0, 200, 30 }, name);
        return image;
    };
    EXPECT_TRUE (sameImage (header ("__Factory"), header ("Werk")));
    EXPECT_FALSE (sameImage (header ("_Factory"), header ("Werk")));
    EXPECT_TRUE (sameImage (header ("__Unknown"), header ("__Unknown")));
    // The mappings are global to the process, so they are removed before other tests draw text.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    // Backgrounds: the dark one outlined in grey, the white one stroked in white.
    auto darkBack = canvas (100, 50), whiteBack = canvas (100, 50);
    {
        juce::Graphics g1 (darkBack), g2 (whiteBack);
        dark.drawPopupMenuBackground (g1, 100, 50);
        white.drawPopupMenuBackground (g2, 100, 50);
    }
    EXPECT_EQ (darkBack.getPixelAt (0, 20), juce::Colour (0xffc8c8c8));
    EXPECT_EQ (darkBack.getPixelAt (50, 20), juce::Colour (0xffeeeeee));
    EXPECT_EQ (whiteBack.getPixelAt (0, 20), juce::Colours::white);
    EXPECT_EQ (whiteBack.getPixelAt (50, 20), juce::Colour (0xfff6f6f6));
}

TEST_F (LookFixture, TableHeadersDrawTitlesSortMarksAndSeparators)
{
    LocalAppInfo::getInstance().setLanguage (0);
    // The header's name picks the alignment: "CenterLeft" puts the title at the left, an empty
    // name centres it. A sortState of 0 means unsorted, above 0 forwards, below 0 backwards.
    auto render = [] (const juce::String& name, int sortState) {
        juce::TableHeaderComponent header;
        header.setName (name);
        header.setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        header.addColumn ("Name", 1, 200);
        header.setSize (200, 24);
        // Unsorted has to skip the call, because passing false would still mark the column as
        // sorted, only backwards.
        if (sortState != 0)
            header.setSortColumnId (1, sortState > 0);
        auto image = KSGuiHarness::render (header);
        header.setLookAndFeel (nullptr);
        return image;
    };
    const auto centred = render ({}, 0), left = render ("CenterLeft", 0);
    EXPECT_EQ (centred.getPixelAt (2, 12), juce::Colour (0xffeeeeee));
    EXPECT_EQ (centred.getPixelAt (199, 12), juce::Colour (0xffd8d8d8));
    // The background and the separator are both brighter than 0.5, so only the title's ink is
    // found.
    const int leftInk = firstInkColumn (left, 0, 200), centredInk = firstInkColumn (centred, 0, 200);
    EXPECT_GE (leftInk, 4);
    EXPECT_LT (leftInk, 10);
    // In a column 200 wide, a centred title begins past 60 if it is narrower than about 80.
    EXPECT_GT (centredInk, 60);

    // The sort triangle sits at the right; its point up when sorted forwards.
    auto triangleRows = [] (const juce::Image& image) {
        std::vector<int> widths;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            int width = 0;
            for (int x = 180; x < 198; ++x)
                width += image.getPixelAt (x, y).getBrightness() < 0.8f ? 1 : 0;
            if (width > 0)
                widths.push_back (width);
        }
        return widths;
    };
    const auto up = triangleRows (render ({}, 1)), down = triangleRows (render ({}, -1));
    // Needed before front() and back(), which are undefined on an empty vector.
    ASSERT_GE (up.size(), 3u);
    ASSERT_GE (down.size(), 3u);
    EXPECT_LT (up.front(), up.back());
    EXPECT_GT (down.front(), down.back());
    // Also shows that the title does not reach into the strip and get counted as part of a
    // triangle.
    EXPECT_TRUE (triangleRows (centred).empty());
}

TEST_F (LookFixture, WhiteLookShadowsFlagsAndBars)
{
    auto& white = KSLookAndFeelWhite::getInstance();
    juce::Component tooltip ("tooltip"), panel ("panel");
    // The component's name decides: one called "tooltip" gets no shadow, another does.
    EXPECT_EQ (white.createDropShadowerForComponent (tooltip), nullptr);
    EXPECT_NE (white.createDropShadowerForComponent (panel), nullptr);
    EXPECT_EQ (white.getAlertBoxWindowFlags(), 0);
    EXPECT_EQ (white.getBaseColour(), juce::Colour (0xff006088));
    EXPECT_EQ (KSLookAndFeelV1::getInstance().getBaseColour(), juce::Colour (0xffdcdcdc));
    EXPECT_EQ (KSLookAndFeelV1::getInstance().getDefaultScrollbarWidth(), 15);
    EXPECT_EQ (&KSLookAndFeelWhite::getInstance(), &white);

    for (const bool active : { false, true })
    {
        auto image = canvas (10, 10);
        {
            juce::Graphics g (image);
            white.drawStretchableLayoutResizerBar (g, 10, 10, true, active, false);
        }
        // With the mouse over it the bar is three quarters opaque, as 0.75 * 255 is about 191, or
        // 0xbf; otherwise it is solid.
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), active ? 0xbf : 0xff);
    }

    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox), rotary;
    vertical.setSize (30, 100);
    rotary.setSize (30, 100);
    // The linear vertical slider gets its whole area as slider bounds, while the
    // default-constructed one gets an empty rectangle.
    EXPECT_EQ (white.getSliderLayout (vertical).sliderBounds, juce::Rectangle<int> (0, 0, 30, 100));
    EXPECT_TRUE (white.getSliderLayout (rotary).sliderBounds.isEmpty());
}

TEST_F (LookFixture, DisabledLabelsDrawAtHalfAlpha)
{
    juce::Component parent;
    juce::Label label ("l", "Gain");
    label.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    label.setFont (juce::Font (16.0f));
    label.setBounds (0, 0, 60, 20);
    parent.setSize (60, 20);
    parent.addAndMakeVisible (label);
    // Takes the highest alpha in the rendering, since glyph edges are smoothed and only fully
    // covered pixels show the alpha the text was drawn with.
    auto strongestAlpha = [&] {
        const auto image = KSGuiHarness::render (label);
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
        return best;
    };
    EXPECT_EQ (strongestAlpha(), 255);
    // Disables the parent and not the label, as isEnabled also answers false when a parent is
    // disabled. Half of 255 is 127.5, hence 128 with a small tolerance for rounding.
    parent.setEnabled (false);
    EXPECT_NEAR (strongestAlpha(), 128, 2);
    label.setLookAndFeel (nullptr);
}
