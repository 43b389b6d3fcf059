/*
 * Paints and measures the kit's dark widgets. The constructor copies a colour table into the look,
 * and the painting code reads it back through findColour, so a changed colour takes effect at the
 * next paint. Popup menus choose one font per item text, and the same choice serves measuring and
 * drawing. Tooltips work in two steps: getTooltipBounds sizes the bubble and stores the corner its
 * tip points to, then drawTooltip paints with that stored corner, so the bounds call must come
 * first. The two small subclasses at the end keep all this and change only how labels are placed
 * or drawn.
 */
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSCursors.h"

#include "base/KSTranslations.h"
#include "ui/kit/KSAlertWindow.h"

#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSSimpleComboBox.h"

#include <KSKitPictures.h>

#include <cmath>

namespace KSLookV1
{
    struct ColourEntry
    {
        int id;
        juce::uint32 argb;
    };

    // Values are 0xAARRGGBB, so the entries with alpha 00 paint nothing. Ids that are not listed,
    // such as ScrollBar::backgroundColourId, keep what the framework's base look set for them.
    const ColourEntry colours[] = {
        { juce::PopupMenu::backgroundColourId, 0xffeeeeee },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffaae2f7 },
        { juce::PopupMenu::textColourId, 0xff000000 },
        { juce::ComboBox::textColourId, 0xffdcdcdc },
        { juce::ComboBox::outlineColourId, 0xffffffff },
        { juce::ComboBox::backgroundColourId, 0xffd2d2d2 },
        { juce::Label::textColourId, 0xffdcdcdc },
        { juce::TextEditor::textColourId, 0xffffffff },
        { juce::TextEditor::backgroundColourId, 0x00000000 },
        { juce::TextEditor::highlightColourId, 0xff006088 },
        { juce::TextEditor::highlightedTextColourId, 0xffffffff },
        { juce::TextEditor::outlineColourId, 0x00ffffff },
        { juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxTextColourId, 0xffffffff },
        { juce::TextButton::textColourOnId, 0xffdcdcdc },
        { juce::ScrollBar::thumbColourId, 0xff3c3c3c },
        { juce::TooltipWindow::backgroundColourId, 0xffffee8a },
        { juce::TooltipWindow::outlineColourId, 0xff000000 },
        { juce::TooltipWindow::textColourId, 0xff000000 },
    };

    constexpr juce::uint32 popupOutline = 0xffc8c8c8;
    constexpr int scrollThumbInset = 5, scrollThumbThickness = 5, tabScrollThumbThickness = 6;
    // The hover factor scales a channel's distance from white, so 0.8 moves the colour a fifth of
    // the way towards white, not four fifths.
    constexpr float scrollThumbCorner = 4.0f, hoverTowardsWhite = 0.8f;
    constexpr int comboArrowRoom = 20, comboNarrowWidth = 60, comboMeasureExtra = 50;
    constexpr int idealItemWidth = 150, idealItemHeight = 24, idealItemPadding = 44;
    constexpr float tooltipMaxWidth = 400.0f;
    // The text inset is used on both sides, 30 in all, which leaves 4 spare pixels in width and 2
    // in height. They absorb the fraction lost when the bubble size is cut to whole pixels, so the
    // last word or line still fits.
    constexpr int tooltipExtraWidth = 34, tooltipExtraHeight = 32, tooltipTextInset = 15;

    // Alpha of a colour multiplied by a factor, rounded and capped at 255.
    juce::Colour withAlphaTimes (juce::Colour c, float factor)
    {
        // A half-strength opaque colour gets alpha 128, and a fully transparent one stays at 0, so
        // dimming never makes a hidden colour visible.
        return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (factor * (float) c.getAlpha())));
    }

    // Used both for sizing and for painting a tooltip. Both must go through here with the same
    // text, or the line breaks would differ from the ones the bubble was sized for. The colour has
    // no effect on the size.
    juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::centredLeft);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, getUIFont(), colour);
        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (s, tooltipMaxWidth);
        return layout;
    }
}

KSLookAndFeelV1::KSLookAndFeelV1()
{
    // A picture that fails to load is tolerated: drawPopupMenuItem tests the image before it draws
    // a tick.
    tickImage = KSImageCache::getFromMemory (KSKitPictures::popup_tick_png, KSKitPictures::popup_tick_pngSize);
    for (const auto& c : KSLookV1::colours)
        setColour (c.id, juce::Colour (c.argb));
}

KSLookAndFeelV1::~KSLookAndFeelV1() = default;

KSLookAndFeelV1& KSLookAndFeelV1::getInstance()
{
    // Built at the first call, so its pictures and fonts are not touched during static start-up
    // unless something asks for the look that early.
    static KSLookAndFeelV1 instance;
    return instance;
}

juce::Font KSLookAndFeelV1::getBaseFont()
{
    return UIFontRegular.toFont();
}

juce::Colour KSLookAndFeelV1::getBaseColour()
{
    return juce::Colour (0xffdcdcdc);
}

// Measuring and drawing must both use this, or items would be sized for another font than the one
// they are drawn in. The last case goes through the virtual getPopupMenuFont, so a subclass can
// change the font for other languages.
juce::Font KSLookAndFeelV1::getMenuFontForText (const juce::String& text)
{
    switch (KSInterfaceLanguage::current())
    {
        case KSInterfaceLanguage::english: return UIFontSmall.toFont();
        case KSInterfaceLanguage::chinese:
            // One character outside ASCII is enough to switch the whole text to the Chinese font:
            // "A4" stays in the small font, "A4é" does not. An empty text ends the loop at once
            // and gets the small font.
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                if (p.getAndAdvance() >= 0x80)
                    return UIFontChinese.toFont();
            return UIFontSmall.toFont();
        case KSInterfaceLanguage::japanese: return KSFont::resolve (UIFontJapanese);
        default: return getPopupMenuFont();
    }
}

//==============================================================================
void KSLookAndFeelV1::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int, int, bool vertical,
                                     int thumbStart, int thumbSize, bool isMouseOver, bool)
{
    using namespace KSLookV1;
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    juce::Rectangle<int> thumb;
    // The position across the bar is fixed and ignores the bar's size: inset 5 plus thickness 5
    // centres the thumb in the default width of 15, but not in a wider bar. Only the position
    // along the bar comes from the caller.
    if (vertical)
        thumb = { scrollThumbInset, thumbStart, scrollThumbThickness, thumbSize };
    else
        thumb = { thumbStart, scrollThumbInset, thumbSize,
                  bar.getName().equalsIgnoreCase ("TabHScrollBar") ? tabScrollThumbThickness : scrollThumbThickness };

    auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver)
    {
        // For the table's thumb colour, channel 0x3c (60) becomes 255 - 195 * 0.8 = 99. Alpha is
        // passed on unchanged, so a translucent thumb stays translucent under the mouse.
        auto lighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (255.0f - (float) c) * hoverTowardsWhite); };
        colour = juce::Colour (lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue()),
                               colour.getAlpha());
    }
    g.setColour (colour);
    g.fillRoundedRectangle (thumb.toFloat(), scrollThumbCorner);
}

juce::Font KSLookAndFeelV1::getTextButtonFont (juce::TextButton&, int)
{
    return getUIFont();
}

juce::AlertWindow* KSLookAndFeelV1::createAlertWindow (const juce::String& title, const juce::String& message,
                                                       const juce::String& button1, const juce::String& button2,
                                                       const juce::String& button3, juce::MessageBoxIconType iconType,
                                                       int numButtons, juce::Component* associatedComponent)
{
    return KSAlertWindow::create (title, message, button1, button2, button3, iconType, numButtons,
                                  associatedComponent);
}

//==============================================================================
void KSLookAndFeelV1::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The outline lies inside the same rectangle as the fill, so it has to be drawn second.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
    g.setColour (juce::Colour (KSLookV1::popupOutline));
    g.drawRect (0, 0, width, height, 1);
}

void KSLookAndFeelV1::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                         const juce::String&, const juce::Drawable* icon, const juce::Colour*)
{
    // A separator shows as a blank gap, since only the menu background is visible there.
    if (isSeparator)
        return;
    auto r = area.reduced (1);
    r.setSize (juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight()));

    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
    }
    g.setColour (findColour (juce::PopupMenu::textColourId));
    // This replaces the alpha of the colour just set, so it must follow setColour. It dims the
    // text and the tick, while an icon is drawn with its own opacity of 1.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getMenuFontForText (text);
    // Keeps the font within its row: an item 24 high allows at most 18.46.
    const auto maxHeight = (float) area.getHeight() / 1.3f;
    if (font.getHeight() > maxHeight)
        font.setHeight (maxHeight);
    g.setFont (font);

    // The left column is taken off even when there is neither icon nor tick, so all texts of a
    // menu line up. An item 24 high leaves 22 after the border, so the column is 22 * 5 / 4 = 27
    // wide and the text starts at 28 from the item's left edge.
    const auto column = r.removeFromLeft (juce::jmin (r.getWidth(), r.getHeight() * 5 / 4));
    if (icon != nullptr)
    {
        // An icon is drawn as a square of half its own height, centred vertically: one 32 high
        // becomes 16 by 16. Stretching to fit means a picture that is not square gets distorted.
        const float side = (float) (icon->getHeight() / 2);
        icon->drawWithin (g,
                          juce::Rectangle<float> ((float) column.getX(),
                                                  (float) column.getY() + ((float) column.getHeight() - side) / 2.0f, side, side),
                          juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    else if (isTicked && tickImage.isValid())
    {
        // An icon takes precedence, so the tick appears only on items without one. Subtracting 11,
        // half of the 22 drawn, centres it in the column.
        g.drawImage (tickImage, column.getX() + 1, column.getY() + column.getHeight() / 2 - 11, 22, 22, 0, 0,
                     tickImage.getWidth(), tickImage.getHeight());
    }
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);
}

void KSLookAndFeelV1::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  const juce::String& sectionName)
{
    // For another language no font is set, and the header uses whatever font the graphics context
    // already has.
    switch (KSInterfaceLanguage::current())
    {
        case KSInterfaceLanguage::english: g.setFont (UIFontRegular.toFont().withHeight (14.0f)); break;
        case KSInterfaceLanguage::chinese: g.setFont (UIFontChinese.toFont()); break;
        case KSInterfaceLanguage::japanese: g.setFont (KSFont::resolve (UIFontJapanese)); break;
        default: break;
    }
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // A leading "__" marks a translation key; other names are shown as they are.
    const auto text = sectionName.startsWith ("__") ? KSTranslations::translate (sectionName) : sectionName;
    // Text sits on a line at 80 percent of the height, so a header 24 high has its text bottom at
    // 19. The width loses 16: 12 on the left and 4 on the right.
    g.drawFittedText (text, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

juce::Font KSLookAndFeelV1::getPopupMenuFont()
{
    return UIFontRegular.toFont();
}

void KSLookAndFeelV1::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth,
                                                 int& idealHeight)
{
    // The height is fixed, so the standard item height requested in the menu options has no effect
    // on it. The default width stays only for separators.
    idealHeight = KSLookV1::idealItemHeight;
    idealWidth = KSLookV1::idealItemWidth;
    if (! isSeparator)
    {
        // Measured with "Win" appended, as the menus have always been sized.
        const auto measured = text + "Win";
        // Of the padding, 29 goes to the tick column and border of an item 24 high. The added
        // "Win" is plain ASCII, so it cannot change which font is picked.
        idealWidth = (int) std::ceil (getMenuFontForText (measured).getStringWidthFloat (measured))
                     + KSLookV1::idealItemPadding;
    }
}

//==============================================================================
juce::Font KSLookAndFeelV1::getComboBoxFont (juce::ComboBox&)
{
    return UIFontRegular.toFont();
}

void KSLookAndFeelV1::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // These boxes get an empty label, so no text is shown by it.
    if (dynamic_cast<KSComboBoxV1*> (&box) != nullptr)
    {
        label.setBounds (0, 0, 0, 0);
    }
    else
    {
        // Room for the arrow is kept only from 60 pixels up: a box 59 wide has a label of 59, one
        // 60 wide a label of 40.
        const int w = box.getWidth() < KSLookV1::comboNarrowWidth ? box.getWidth()
                                                                   : box.getWidth() - KSLookV1::comboArrowRoom;
        label.setBounds (0, 0, w, box.getHeight());
    }
    auto font = getComboBoxFont (box);
    if (box.getName() == "seqQuantizeBox" || box.getName() == "seqTimeSignatureBox")
        font.setHeight (14.0f);
    label.setFont (font);
    label.setJustificationType (box.getJustificationType());
}

juce::PopupMenu::Options KSLookAndFeelV1::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The last item is measured, not the longest one.
    const auto lastText = box.getItemText (juce::jmax (0, box.getNumItems() - 1));
    const auto language = KSInterfaceLanguage::current();
    const bool known = language == KSInterfaceLanguage::english || language == KSInterfaceLanguage::chinese
                       || language == KSInterfaceLanguage::japanese;
    // The three known languages measure in the font the items are drawn in; others use the
    // framework's default font.
    const auto font = known ? getMenuFontForText (lastText) : juce::Font();
    const int measured = (int) std::ceil (font.getStringWidthFloat (lastText));

    // The menu is at least as wide as the box. A box 120 wide whose last text measures 90 asks for
    // 90 + 50 = 140. This is only a minimum, so a longer item can still widen the menu.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (juce::jmax (box.getWidth(), measured + KSLookV1::comboMeasureExtra))
        .withMaximumNumColumns (1)
        .withStandardItemHeight (label.getHeight());
}

//==============================================================================
void KSLookAndFeelV1::drawLabelText (juce::Graphics& g, juce::Label& label, bool ownFontOnly, bool outline)
{
    // While a label is being edited its editor shows the text, so drawing it here as well would
    // double it.
    if (! label.isBeingEdited())
    {
        // Component::isEnabled is false when any parent is disabled too.
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        // Only a direct parent counts; a label nested deeper keeps its own font.
        const bool inComboBox = dynamic_cast<KSSimpleComboBox*> (label.getParentComponent()) != nullptr;
        const auto font
            = withFaceForText ((inComboBox && ! ownFontOnly) ? getUIFont() : label.getFont(), label.getText());
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());

        g.setColour (KSLookV1::withAlphaTimes (label.findColour (juce::Label::textColourId), alpha));
        g.setFont (font);
        // Allows as many lines as fit whole, but at least one: an area 40 high with a 14 high font
        // gives two.
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
        g.setColour (KSLookV1::withAlphaTimes (label.findColour (juce::Label::outlineColourId), alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    if (outline)
        g.drawRect (label.getLocalBounds());
}

void KSLookAndFeelV1::drawLabel (juce::Graphics& g, juce::Label& label)
{
    drawLabelText (g, label, false, true);
}

juce::Font KSLookAndFeelV1::getLabelFont (juce::Label&)
{
    return UIFontRegular.toFont();
}

//==============================================================================
juce::Slider::SliderLayout KSLookAndFeelV1::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    // Other styles get empty slider bounds, and the text box bounds stay empty for every style.
    if (slider.getSliderStyle() == juce::Slider::LinearVertical)
        layout.sliderBounds = slider.getLocalBounds();
    return layout;
}

//==============================================================================
juce::Rectangle<int> KSLookAndFeelV1::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    using namespace KSLookV1;
    const auto centre = juce::Point<int> (parentArea.getX() + parentArea.getWidth() / 2,
                                          parentArea.getY() + parentArea.getHeight() / 2);
    const bool right = screenPos.x > centre.x, bottom = screenPos.y > centre.y;
    // A mouse exactly on the centre counts as left and top. The value belongs to the look, not to
    // a tooltip, so the latest call decides what drawTooltip paints.
    tooltipCorner = (right ? 1 : 0) + (bottom ? 2 : 0);

    const auto layout = layoutTooltip (tipText, juce::Colours::black);
    const int w = (int) (layout.getWidth() + (float) tooltipExtraWidth);
    const int h = (int) (layout.getHeight() + (float) tooltipExtraHeight);
    // In a parent area of 1000 by 800 at the origin, with the mouse at 900, 100 and a layout of
    // 100 by 16, the bubble is 134 by 48 at 754, 110. Its tip, top right, is then at 888, 110,
    // just beside the mouse. Near an edge the bubble is pushed back inside, but the corner stays
    // as chosen.
    const int x = right ? screenPos.x - w - 12 : screenPos.x + 4;
    const int y = bottom ? screenPos.y - h - 6 : screenPos.y + 10;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

// The body is inset 5 from the bounds and only the tip reaches the outer corner. The curves and
// the tip need about 30 pixels each way or the edges cross; the extra sizes added in
// getTooltipBounds keep even an empty text above that.
juce::Path KSLookAndFeelV1::tooltipBubble (float W, float H, int corner)
{
    juce::Path p;
    switch (corner & 3)
    {
        case 0:
            p.startNewSubPath (W - 5, 12);
            p.quadraticTo (W - 5, 5, W - 12, 5);
            p.lineTo (18, 5);
            p.lineTo (0, 0);
            p.lineTo (5, 18);
            p.lineTo (5, H - 12);
            p.quadraticTo (5, H - 5, 12, H - 5);
            p.lineTo (W - 12, H - 5);
            p.quadraticTo (W - 5, H - 5, W - 5, H - 12);
            break;
        case 1:
            p.startNewSubPath (W - 12, H - 5);
            p.quadraticTo (W - 5, H - 5, W - 5, H - 12);
            p.lineTo (W - 5, 18);
            p.lineTo (W, 0);
            p.lineTo (W - 18, 5);
            p.lineTo (12, 5);
            p.quadraticTo (5, 5, 5, 12);
            p.lineTo (5, H - 12);
            p.quadraticTo (5, H - 5, 12, H - 5);
            break;
        case 2:
            p.startNewSubPath (12, 5);
            p.quadraticTo (5, 5, 5, 12);
            p.lineTo (5, H - 18);
            p.lineTo (0, H);
            p.lineTo (18, H - 5);
            p.lineTo (W - 12, H - 5);
            p.quadraticTo (W - 5, H - 5, W - 5, H - 12);
            p.lineTo (W - 5, 12);
            p.quadraticTo (W - 5, 5, W - 12, 5);
            break;
        default:
            p.startNewSubPath (5, H - 12);
            p.quadraticTo (5, H - 5, 12, H - 5);
            p.lineTo (W - 18, H - 5);
            p.lineTo (W, H);
            p.lineTo (W - 5, H - 18);
            p.lineTo (W - 5, 12);
            p.quadraticTo (W - 5, 5, W - 12, 5);
            p.lineTo (12, 5);
            p.quadraticTo (5, 5, 5, 12);
            break;
    }
    // Closing draws the one straight side each case leaves out: right for 0, bottom for 1, top for
    // 2 and left for 3.
    p.closeSubPath();
    return p;
}

void KSLookAndFeelV1::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    using namespace KSLookV1;
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillPath (tooltipBubble ((float) width, (float) height, tooltipCorner));
    const auto layout = layoutTooltip (text, findColour (juce::TooltipWindow::textColourId));
    // The inset of 15 is the 5 outside the body plus 10 of padding.
    layout.draw (g, juce::Rectangle<float> ((float) tooltipTextInset, (float) tooltipTextInset,
                                            (float) juce::jmax (0, width - 2 * tooltipTextInset),
                                            (float) juce::jmax (0, height - 2 * tooltipTextInset)));
}

//==============================================================================
KSLookAndFeelNoLabel& KSLookAndFeelNoLabel::getInstance()
{
    // A separate object from the base class's instance, with its own colours, tick image and
    // tooltip corner.
    static KSLookAndFeelNoLabel instance;
    return instance;
}

void KSLookAndFeelNoLabel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Font and justification are left alone here, as this look never draws the label's text.
    label.setBounds (0, 0, box.getWidth(), box.getHeight());
    setKitCursor (label, juce::MouseCursor::PointingHandCursor);
}

ValueLabelLookAndFeel& ValueLabelLookAndFeel::getInstance()
{
    static ValueLabelLookAndFeel instance;
    return instance;
}

void ValueLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The first flag keeps the label's own font even inside a KSSimpleComboBox; the second leaves
    // the rectangle out.
    drawLabelText (g, label, true, false);
}
