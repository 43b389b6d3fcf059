/*
 * Draws scroll bars, buttons, editors, combo boxes, menus, tooltips and title bars in the legacy
 * look, leaning on JUCE's V2 and V3 looks for some of the pieces. The constructor loads one colour
 * table into the look. Scroll bars, editors, combo boxes and title bars ask the component for its
 * colours, so a colour set on the component wins, while menus, tooltips and table headers read the
 * look itself. Nothing is remembered between paint calls: hover, press and focus arrive as
 * arguments or are asked of the component.
 */
#include "ui/kit/KSLookAndFeel.h"

#include "KSKitPictures.h"
#include "ui/kit/KSClickButton.h"

namespace KSLegacyLook
{
    struct ColourEntry
    {
        int id;
        // Alpha is the top byte: 0x0cffffff is white at 12/255, about 5% opaque, so what lies
        // behind shows through.
        juce::uint32 argb;
    };

    // Entries here replace the defaults the base look has set; an id that is not listed keeps its
    // base colour.
    const ColourEntry colours[] = {
        { juce::PopupMenu::textColourId, 0xff000000 },
        { juce::PopupMenu::backgroundColourId, 0xffd2d2d2 },
        { juce::PopupMenu::highlightedTextColourId, 0xff000000 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffffffff },
        { juce::TooltipWindow::backgroundColourId, 0xff006092 },
        { juce::TooltipWindow::outlineColourId, 0xff00b0ec },
        { juce::TooltipWindow::textColourId, 0xffe8e8e8 },
        { juce::ScrollBar::thumbColourId, 0xff006092 },
        { juce::ScrollBar::trackColourId, 0xff1c1616 },
        { juce::ScrollBar::backgroundColourId, 0xff1c1616 },
        { juce::Label::textColourId, 0xffffffff },
        { juce::TextButton::textColourOnId, 0xffe8e8e8 },
        { juce::TextButton::textColourOffId, 0xffe8e8e8 },
        { juce::TextButton::buttonColourId, 0xff3c3737 },
        { juce::TextButton::buttonOnColourId, 0xff3c3737 },
        { juce::TextEditor::backgroundColourId, 0x0cffffff },
        { juce::TextEditor::highlightColourId, 0xff316ac5 },
        { juce::TextEditor::highlightedTextColourId, 0xffffffff },
        { juce::TextEditor::outlineColourId, 0xff00b0ec },
        { juce::ComboBox::outlineColourId, 0x80d7aa5f },
        { juce::ComboBox::buttonColourId, 0x0dffffff },
        { juce::ComboBox::backgroundColourId, 0x0dffffff },
        { juce::ComboBox::textColourId, 0xffffffff },
        { juce::ComboBox::arrowColourId, 0x80d7aa5f },
        { juce::ListBox::outlineColourId, 0xff494545 },
        { juce::ListBox::backgroundColourId, 0x00000000 },
    };

    // The slider text box's editor colours.
    const ColourEntry sliderEditorColours[] = {
        { juce::TextEditor::textColourId, 0xff000000 },         { juce::TextEditor::backgroundColourId, 0xcfffffff },
        { juce::TextEditor::highlightColourId, 0xff316ac5 },    { juce::TextEditor::highlightedTextColourId, 0xffffffff },
        { juce::TextEditor::outlineColourId, 0xffeb9b0f },      { juce::TextEditor::focusedOutlineColourId, 0xff00b0ec },
    };

    constexpr int bigButtonFontHeight = 15, smallButtonFontHeight = 12;
    constexpr int popupItemHeight = 15;
}

KSLookAndFeel::KSLookAndFeel()
{
    for (const auto& c : KSLegacyLook::colours)
        setColour (c.id, juce::Colour (c.argb));
}

KSLookAndFeel::~KSLookAndFeel() = default;

// Built on the first call and destroyed at process exit. Callers share the one object and must not
// delete it.
KSLookAndFeel& KSLookAndFeel::getInstance()
{
    static KSLookAndFeel instance;
    return instance;
}

// Names V2 explicitly, so the arrow buttons stay V2's whatever the classes in between define.
void KSLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int direction,
                                         bool vertical, bool over, bool down)
{
    juce::LookAndFeel_V2::drawScrollbarButton (g, bar, width, height, direction, vertical, over, down);
}

// Paints in layers, so the order matters: background, slot, shading along the slot's far side,
// thumb, then the thumb's outline. The hover and press flags are ignored, so the thumb looks the
// same in all states.
void KSLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                   bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    // Bars at least 16 px thick get a 1 px margin round the slot. A 16 px vertical bar has a 14 px
    // slot and a 12 px thumb; a 12 px bar has a 12 px slot and a 10 px thumb. Corner radii are
    // half of those widths, which gives round ends.
    const float slotIndent = juce::jmin (width, height) >= 16 ? 1.0f : 0.0f;
    const float thumbIndent = slotIndent + 1.0f;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    juce::Path slot, thumb;
    float gx1 = 0, gy1 = 0, gx2 = 0, gy2 = 0;
    if (vertical)
    {
        slot.addRoundedRectangle (fx + slotIndent, fy + slotIndent, fw - 2 * slotIndent, fh - 2 * slotIndent,
                                  (fw - 2 * slotIndent) * 0.5f);
        // With no thumb to show the path stays empty, and the fills and the stroke below draw
        // nothing.
        if (thumbSize > 0)
            thumb.addRoundedRectangle (fx + thumbIndent, (float) thumbStart + thumbIndent, fw - 2 * thumbIndent,
                                       (float) thumbSize - 2 * thumbIndent, (fw - 2 * thumbIndent) * 0.5f);
        // The gradient runs across the bar, not along it, so just the x ends are set here and both
        // y ends stay 0; the horizontal case is the reverse.
        gx1 = fx;
        gx2 = fx + fw * 0.7f;
    }
    else
    {
        slot.addRoundedRectangle (fx + slotIndent, fy + slotIndent, fw - 2 * slotIndent, fh - 2 * slotIndent,
                                  (fh - 2 * slotIndent) * 0.5f);
        if (thumbSize > 0)
            thumb.addRoundedRectangle ((float) thumbStart + thumbIndent, fy + thumbIndent,
                                       (float) thumbSize - 2 * thumbIndent, fh - 2 * thumbIndent,
                                       (fh - 2 * thumbIndent) * 0.5f);
        gy1 = fy;
        gy2 = fy + fh * 0.7f;
    }

    const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId);
    juce::Colour track1, track2;
    // An explicit track colour, on the bar or in this look, gives both gradient ends the same
    // value, so the slot is filled flat.
    if (bar.isColourSpecified (juce::ScrollBar::trackColourId) || isColourSpecified (juce::ScrollBar::trackColourId))
        track1 = track2 = bar.findColour (juce::ScrollBar::trackColourId);
    else
    {
        track1 = thumbColour.overlaidWith (juce::Colour (0x44000000));
        track2 = thumbColour.overlaidWith (juce::Colour (0x19000000));
    }
    g.setGradientFill (juce::ColourGradient (track1, gx1, gy1, track2, gx2, gy2, false));
    g.fillPath (slot);

    if (vertical)
    {
        // The second pass shades the far 40% of the thickness: on a 10 px bar at x = 0 it goes
        // from clear at 6 to about 10% black at 10.
        gx1 = fx + fw * 0.6f;
        gx2 = fx + fw;
    }
    else
    {
        gy1 = fy + fh * 0.6f;
        gy2 = fy + fh;
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, gx1, gy1, juce::Colour (0x19000000), gx2,
                                             gy2, false));
    g.fillPath (slot);

    g.setColour (thumbColour);
    g.fillPath (thumb);
    {
        // No highlight gradient here: the far half gets the thumb colour once more.
        const juce::Graphics::ScopedSaveState state (g);
        // With an opaque thumb colour the second fill alters just the antialiased edge pixels; a
        // translucent one becomes denser on this half. The saved state ends with the block, so the
        // outline below is not clipped.
        if (vertical)
            g.reduceClipRegion (x + width / 2, y, width, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height);
        g.fillPath (thumb);
    }
    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

// Press is tested before hover because a pressed button is usually under the mouse as well.
// Pressing moves the colour towards its contrast, so the dark 0xff3c3737 gets lighter and a bright
// background darker. Hover replaces the alpha with 0.75 instead of scaling it, so a fainter
// background becomes more solid.
void KSLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                          bool highlighted, bool down)
{
    auto colour = background;
    if (down)
        colour = background.contrasting (0.2f);
    else if (highlighted)
        colour = background.withAlpha (0.75f);
    g.setColour (colour);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 1.0f);
}

juce::Font KSLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    using namespace KSLegacyLook;
    // The step lies above 16 px: a 16 px button gets 12 px text, a 17 px one 15 px.
    return juce::Font (buttonFontFamily, (float) (buttonHeight > 16 ? bigButtonFontHeight : smallButtonFontHeight),
                       juce::Font::plain);
}

void KSLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;
    // Focus in a child of the editor counts too. A read-only editor keeps its resting outline even
    // when it has the focus.
    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    const auto shadow = editor.findColour (juce::TextEditor::shadowColourId);
    const auto bevel = focused ? shadow.withMultipliedAlpha (0.75f) : shadow;
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, 1);
    g.setOpacity (1.0f);
    // The extra 2 px of height push the bottom bevel down, so of its three rows just the innermost
    // falls inside the editor.
    juce::LookAndFeel_V2::drawBevel (g, 0, 0, width, height + 2, 3, bevel, bevel);
}

void KSLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    // The frame colour is fixed and equals the table's menu background, so the frame shows up only
    // if that background is changed.
    g.setColour (juce::Colour (0xffd2d2d2));
    g.drawRect (0, 0, width, height, 1);
}

// Separators get the same height as other items. The width reference is not written, so the caller
// keeps the value it passed in.
void KSLookAndFeel::getIdealPopupMenuItemSize (const juce::String&, bool, int, int&, int& idealHeight)
{
    idealHeight = KSLegacyLook::popupItemHeight;
}

void KSLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                                  int buttonH, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    const float x = (float) buttonX, y = (float) buttonY, w = (float) buttonW, h = (float) buttonH;
    juce::Path arrows;
    // Two triangles sit back to back around the middle. In a 20 by 20 button at the origin the
    // upper one has its tip at (10, 5) and its base at y = 9 from x = 6 to 14; the lower has its
    // base at y = 11 and its tip at (10, 15).
    arrows.addTriangle (x + 0.5f * w, y + (0.45f - 0.2f) * h, x + 0.7f * w, y + 0.45f * h, x + 0.3f * w, y + 0.45f * h);
    arrows.addTriangle (x + 0.5f * w, y + (0.55f + 0.2f) * h, x + 0.7f * w, y + 0.55f * h, x + 0.3f * w, y + 0.55f * h);
    // The factor scales the colour's own alpha: the table's 0x80 drops from 128 to about 38 when
    // the box is disabled.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrows);
}

juce::Label* KSLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V2::createSliderTextBox (slider);
    label->setFont (juce::Font (11.0f));
    label->setTooltip (slider.getTooltip());
    // These are editor colour ids set on a label. The label hands its explicit colours to the text
    // editor it creates when editing starts, so they take effect there.
    for (const auto& c : KSLegacyLook::sliderEditorColours)
        label->setColour (c.id, juce::Colour (c.argb));
    return label;
}

void KSLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                bool drawTitleTextOnLeft)
{
    const auto background = window.findColour (juce::ResizableWindow::backgroundColourId);
    g.fillAll (background);

    juce::Font font ((float) h * 0.65f, juce::Font::bold);
    font.setHeight (juce::jlimit (0.1f, 10000.0f, (float) h * 0.65f));
    g.setFont (font);

    const int textWidth = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconWidth = 0, iconHeight = 0;
    // The height test also guards the division below. For a 24 px bar the font is 15.6 px high, so
    // a 32 by 16 icon gets a height of 15 and a width of 15 * 32 / 16 + 4 = 34, the 4 being spare
    // room around the picture.
    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconHeight = (int) font.getHeight();
        iconWidth = iconHeight * icon->getWidth() / icon->getHeight() + 4;
    }
    if (icon != nullptr && iconHeight > 0)
    {
        // The span is capped at the title space, so the shift to the left below can't move x
        // before titleSpaceX. With w = 200, a title space of 100 from x = 10 and a span of 80,
        // centring gives 60; that would end at 140, past 110, so x becomes 30.
        const int span = juce::jmin (textWidth + iconWidth, titleSpaceW);
        int x = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - span) / 2);
        if (x + span > titleSpaceX + titleSpaceW)
            x = titleSpaceX + titleSpaceW - span;
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, x, (h - iconHeight) / 2, iconWidth, iconHeight, juce::RectanglePlacement::centred,
                           false);
    }

    // An explicit title colour is used as it is, whether the window is active or not; the derived
    // one has less contrast when the window is inactive.
    const bool ownColour = window.isColourSpecified (juce::DocumentWindow::textColourId)
                           || isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (ownColour ? window.findColour (juce::DocumentWindow::textColourId)
                           : background.contrasting (window.isActiveWindow() ? 0.7f : 0.4f));
    g.drawText (window.getName(), 0, 0, titleWidth, h, juce::Justification::centredLeft, true);
}

// The button is newly allocated and passes to the caller, which has to delete it.
juce::Button* KSLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == juce::DocumentWindow::closeButton)
        return new KSClickButton (nullptr, KSKitPictures::close_png, KSKitPictures::close_pngSize, {});
    return juce::LookAndFeel_V3::createDocumentWindowButton (buttonType);
}

// Places the buttons from the right edge leftwards, ignoring the flag that asks for the left side.
// A null button takes up no room. With a 300 by 24 bar at x = 0 the buttons are 21 px wide: close
// at 274, maximise at 248 after a gap of 5, minimise at 227 with no gap.
void KSLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                   int titleBarH, juce::Button* minimiseButton,
                                                   juce::Button* maximiseButton, juce::Button* closeButton, bool)
{
    const int buttonWidth = titleBarH - titleBarH / 8;
    int x = titleBarX + titleBarW - buttonWidth - buttonWidth / 4;
    if (closeButton != nullptr)
    {
        closeButton->setBounds (x, titleBarY, buttonWidth, titleBarH);
        x -= buttonWidth + buttonWidth / 4;
    }
    if (maximiseButton != nullptr)
    {
        maximiseButton->setBounds (x, titleBarY, buttonWidth, titleBarH);
        x -= buttonWidth;
    }
    if (minimiseButton != nullptr)
        minimiseButton->setBounds (x, titleBarY, buttonWidth, titleBarH);
}

void KSLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, juce::Font (13.0f), findColour (juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    // Lines are balanced against a fixed 400 px, not the width passed in. Drawing then centres the
    // finished layout in the tooltip without wrapping it again.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    layout.draw (g, { 0.0f, 0.0f, (float) width, (float) height });
}

void KSLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent&)
{
    // Shares the scroll bar's background entry, so changing that colour in the table changes table
    // headers too.
    g.fillAll (findColour (juce::ScrollBar::backgroundColourId));
}
