/*
 * Paints and lays out the kit's light widgets: popup backgrounds, title-bar buttons, table headers
 * and resizer bars. The constructor loads a colour table that findColour reads back, while the
 * header, resizer and shadow colours are constants used directly and cannot be changed through
 * setColour. Title-bar buttons are made by one method and placed by another, either at fixed
 * offsets for certain window names or in a row computed from the title bar. Header fonts and
 * column titles are looked up at each paint, so they follow the current language.
 */
#include "ui/kit/KSLookAndFeelWhite.h"

#include "base/KSTranslations.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSSimpleStateButton.h"

#include <KSKitPictures.h>

namespace KSLookWhite
{
    struct ColourEntry
    {
        int id;
        juce::uint32 argb;
    };

    // Editor text and its selection background share 0xff00b0ec, so the separate white for
    // highlighted text is what keeps a selection readable. Values are 0xAARRGGBB; the scroll thumb
    // is black at about 75 percent.
    const ColourEntry colours[] = {
        { juce::TooltipWindow::backgroundColourId, 0xffffee8a },
        { juce::TooltipWindow::outlineColourId, 0xff000000 },
        { juce::TooltipWindow::textColourId, 0xff000000 },
        { juce::PopupMenu::backgroundColourId, 0xfff6f6f6 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffaae2f7 },
        { juce::PopupMenu::textColourId, 0xff000000 },
        { juce::ComboBox::textColourId, 0xff000000 },
        { juce::ComboBox::outlineColourId, 0xffffffff },
        { juce::ComboBox::backgroundColourId, 0xffd2d2d2 },
        { juce::Label::textColourId, 0xff000000 },
        { juce::TextEditor::textColourId, 0xff00b0ec },
        { juce::TextEditor::backgroundColourId, 0x00000000 },
        { juce::TextEditor::highlightColourId, 0xff00b0ec },
        { juce::TextEditor::highlightedTextColourId, 0xffffffff },
        { juce::TextEditor::outlineColourId, 0x00ffffff },
        { juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxTextColourId, 0xff0000ff },
        { juce::ListBox::backgroundColourId, 0x00ffffff },
        { juce::TextButton::textColourOnId, 0xff000000 },
        { juce::ToggleButton::textColourId, 0xff000000 },
        { juce::ScrollBar::backgroundColourId, 0xfffafafa },
        { juce::ScrollBar::thumbColourId, 0xbf000000 },
    };

    // Windows whose title-bar buttons sit at fixed places from the right edge.
    const char* const fixedButtonWindows[] { "Edit", "presetWindow", "CPC" };
    constexpr int fixedButtonY = 22, fixedButtonSize = 26;
    // Distances from the window's right edge to each button's left edge. With buttons 26 wide,
    // close ends 16 short of the edge, and the gaps between buttons are 10 and 11.
    constexpr int closeFromRight = 42, maximiseFromRight = 78, minimiseFromRight = 115;

    constexpr juce::uint32 headerBackground = 0xffeeeeee, headerSeparator = 0xffd8d8d8, sortTriangle = 0x99000000;
    constexpr juce::uint32 resizerBar = 0xfff6f6f6, resizerBarActive = 0xbff6f6f6;
    constexpr juce::uint32 shadowColour = 0x66000000;
    constexpr int shadowRadius = 10;
}

KSLookAndFeelWhite::KSLookAndFeelWhite()
{
    for (const auto& c : KSLookWhite::colours)
        setColour (c.id, juce::Colour (c.argb));
}

KSLookAndFeelWhite& KSLookAndFeelWhite::getInstance()
{
    static KSLookAndFeelWhite instance;
    return instance;
}

juce::Font KSLookAndFeelWhite::getBaseFont()
{
    return UIFontMediumDIN.toFont();
}

juce::Colour KSLookAndFeelWhite::getBaseColour()
{
    return juce::Colour (0xff006088);
}

std::unique_ptr<juce::DropShadower> KSLookAndFeelWhite::createDropShadowerForComponent (juce::Component& component)
{
    // The framework names its tooltip windows "tooltip"; they get no shadow.
    if (component.getName() == "tooltip")
        return nullptr;
    // A soft black shadow at 40 percent, shifted 2 pixels down. The caller owns the returned
    // object, and the null above means no shadow at all.
    return std::make_unique<juce::DropShadower> (
        juce::DropShadow (juce::Colour (KSLookWhite::shadowColour), KSLookWhite::shadowRadius, { 0, 2 }));
}

void KSLookAndFeelWhite::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The 2 pixel stroke is centred on the edge, so one pixel falls inside the menu and the other
    // outside its bounds. It follows the fill, which would otherwise cover the inner half.
    juce::Path outline;
    outline.addRectangle (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillPath (outline);
    g.setColour (juce::Colours::white);
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font KSLookAndFeelWhite::getPopupMenuFont()
{
    return UIFontSmall.toFont();
}

juce::Font KSLookAndFeelWhite::getComboBoxFont (juce::ComboBox&)
{
    return UIFontSmall.toFont();
}

juce::Font KSLookAndFeelWhite::getLabelFont (juce::Label&)
{
    return getUIFont();
}

//==============================================================================
juce::Button* KSLookAndFeelWhite::createDocumentWindowButton (int buttonType)
{
    // The returned button is a raw pointer that the document window takes over and deletes.
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        auto* close = new FXClickButton (nullptr, KSKitPictures::close_png, KSKitPictures::close_pngSize);
        close->setButtonText ("__close");
        return close;
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        // Takes two pictures, one to maximise and one to restore, because the same button serves
        // both directions.
        auto* maximise = new KSDualStateButton (
            nullptr, KSImageCache::getFromMemory (KSKitPictures::maximise_png, KSKitPictures::maximise_pngSize),
            KSImageCache::getFromMemory (KSKitPictures::restore_png, KSKitPictures::restore_pngSize));
        maximise->setButtonText ("__maximize");
        return maximise;
    }
    // The minimise button, and any other type, comes from the framework's V3 look.
    return juce::LookAndFeel_V3::createDocumentWindowButton (buttonType);
}

void KSLookAndFeelWhite::positionDocumentWindowButtons (juce::DocumentWindow& window, int titleBarX, int titleBarY,
                                                        int titleBarW, int titleBarH, juce::Button* minimiseButton,
                                                        juce::Button* maximiseButton, juce::Button* closeButton,
                                                        bool onLeft)
{
    using namespace KSLookWhite;
    for (const auto* name : fixedButtonWindows)
    {
        if (window.getName() == name)
        {
            // The title-bar geometry and the side flag are ignored here. In a window 800 wide,
            // close is at x 758, maximise at 722 and minimise at 685. A null button is skipped,
            // but its place stays empty, unlike in the computed row below.
            const int w = window.getWidth();
            const std::pair<juce::Button*, int> placed[] = { { closeButton, closeFromRight },
                                                             { maximiseButton, maximiseFromRight },
                                                             { minimiseButton, minimiseFromRight } };
            for (const auto& [button, fromRight] : placed)
                if (button != nullptr)
                    button->setBounds (w - fromRight, fixedButtonY, fixedButtonSize, fixedButtonSize);
            return;
        }
    }

    // A bar that starts below the top gives shorter buttons, so they still end at titleBarH: with
    // y 4 and height 30 they are 26 high and 31 wide. A y of zero or less keeps the full height.
    const int h = juce::jmin (titleBarH, titleBarH - titleBarY);
    const int buttonWidth = (int) ((float) h * 1.2f);
    int x = onLeft ? titleBarX : titleBarX + titleBarW - buttonWidth;
    // Moves x on only after placing a button, so a missing one leaves no gap. With a bar at 0, 400
    // wide, and buttons 31 wide on the right, the positions are 369, 338 and 307.
    auto place = [&] (juce::Button* button) {
        if (button == nullptr)
            return;
        button->setBounds (x, titleBarY, buttonWidth, h);
        x += onLeft ? buttonWidth : -buttonWidth;
    };
    // Close goes first because the row grows inwards from the edge, which makes it the outermost
    // button on either side.
    place (closeButton);
    if (onLeft)
    {
        place (minimiseButton);
        place (maximiseButton);
    }
    else
    {
        place (maximiseButton);
        place (minimiseButton);
    }
}

//==============================================================================
juce::Font KSLookAndFeelWhite::getTableHeaderFont()
{
    // Any other language gets the framework's default font.
    switch (KSInterfaceLanguage::current())
    {
        case KSInterfaceLanguage::english: return TableHeaderFont.toFont();
        case KSInterfaceLanguage::chinese: return TableHeaderFontChinese.toFont();
        case KSInterfaceLanguage::japanese: return KSFont::resolve (UIFontJapaneseBold);
        default: return juce::Font();
    }
}

void KSLookAndFeelWhite::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent&)
{
    g.fillAll (juce::Colour (KSLookWhite::headerBackground));
}

void KSLookAndFeelWhite::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                const juce::String& columnName, int, int width, int height, bool,
                                                bool, int columnFlags)
{
    using namespace KSLookWhite;
    g.setColour (juce::Colour (headerSeparator));
    // A one pixel line in the column's last pixel, from y 1 to 23, whatever the header's height.
    g.drawRect (width - 1, 1, 1, 23, 1);

    juce::Rectangle<int> area (4, 0, juce::jmax (0, width - 8), juce::jmax (0, height));
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        juce::Path triangle;
        // With y growing downwards, the apex at -0.8 points up for a forward sort and at 0.8 down
        // for a backward one. If both flags are set, forwards wins.
        triangle.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        // Taking the arrow's box off the area first keeps the title from running under it. A
        // header 24 high gives up 12 pixels, and the box left after the border is 8 by 20. The
        // triangle keeps its proportions, so it becomes 8 wide and 6.4 high.
        const auto box = area.removeFromRight (juce::jmin (area.getWidth(), height / 2)).reduced (2);
        g.setColour (juce::Colour (sortTriangle));
        g.fillPath (triangle, triangle.getTransformToScaleToFit (box.toFloat(), true));
    }

    g.setColour (juce::Colours::black);
    g.setFont (getTableHeaderFont());
    // The header component's own name acts as the switch for left-aligned titles, in upper or
    // lower case.
    const auto justification = header.getName().equalsIgnoreCase ("centerLeft") ? juce::Justification::centredLeft
                                                                                 : juce::Justification::centred;
    // Columns are named by translation keys ("LMTime", "Cat", "Rat"); the
    // header shows their text, squeezed rather than cut in a narrow column.
    g.drawFittedText (KSTranslations::translate (columnName), 4, 0, area.getWidth(), area.getHeight(), justification, 1,
                      headerMinimumSqueeze);
}

void KSLookAndFeelWhite::drawStretchableLayoutResizerBar (juce::Graphics& g, int, int, bool, bool isMouseOver,
                                                          bool isMouseDragging)
{
    // Hovering and dragging look the same: the colour stays and only its alpha drops to about 75
    // percent, so what lies behind shows through.
    g.fillAll (juce::Colour (isMouseOver || isMouseDragging ? KSLookWhite::resizerBarActive : KSLookWhite::resizerBar));
}
