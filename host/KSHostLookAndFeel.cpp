/*
 * Supplies the host's default font and the drawing routines of its dark theme. A font request is
 * settled once in setHostDefaultFont, stored under a lock, and read back through
 * getHostDefaultFont when menus, combo boxes, labels or table headers need a font. Fonts that name
 * an embedded face are turned into that face in getTypefaceForFont, because the system does not
 * know them. One shared look-and-feel is made on demand and handed out by reference, so components
 * using it must be gone or detached before it is released.
 */
#include "host/KSHostLookAndFeel.h"

#include "ui/kit/KSFont.h"

#include <mutex>

namespace plenova
{
    namespace
    {
        // Guards the spec below. Setter and getter copy it whole under this lock, so a reader
        // can't see the family of one setting with the index of another.
        std::mutex specLock;

        HostFontSpec& spec()
        {
            // Built on the first call, so no juce::String is made during static initialisation.
            // Index 3 is Helvetica Regular in the order of hostFonts() and has to change if that
            // order does.
            static HostFontSpec s { "Helvetica", "Regular", 12.0f, 3 };
            return s;
        }

        bool containsIgnoringCase (const juce::StringArray& list, const juce::String& text)
        {
            for (const auto& s : list)
                if (s.equalsIgnoreCase (text))
                    return true;
            return false;
        }

        // Owns the shared instance. Null means not made yet or already released; a get after a
        // release makes a new one.
        std::unique_ptr<KSLookAndFeel>& sharedLookAndFeel()
        {
            static std::unique_ptr<KSLookAndFeel> instance;
            return instance;
        }
    }

    int hostFontIndexOf (const juce::String& family, const juce::String& style)
    {
        return KSFont::embeddedIndexOf (family, style, KSFont::FaceNames::host);
    }

    const juce::Array<juce::Font>& hostFonts() { return KSFont::loadEmbeddedTypefaces(); }

    void setHostDefaultFont (const juce::String& family, const juce::String& style, float height)
    {
        // An embedded match wins and skips the search through the installed fonts. The two name
        // lists are compared without regard to case.
        HostFontSpec s { family, style, height, hostFontIndexOf (family, style) };
        if (s.index < 0)
        {
            const bool installed = containsIgnoringCase (juce::Font::findAllTypefaceNames(), family)
                                   && containsIgnoringCase (juce::Font::findAllTypefaceStyles (family), style);
            // The fallback replaces the height too: asking for an unknown family at 20 gives
            // SimSun at 13, not at 20.
            if (! installed)
                s = { "SimSun", "Regular", 13.0f, -1 };
        }
        // Locked after the lookups, so readers on other threads don't wait while the installed
        // fonts are listed.
        const std::lock_guard<std::mutex> guard (specLock);
        spec() = s;
    }

    // Returns a copy, so the lock is already free when the caller works with the spec.
    HostFontSpec getHostDefaultFontSpec()
    {
        const std::lock_guard<std::mutex> guard (specLock);
        return spec();
    }

    juce::Font getHostDefaultFont()
    {
        const auto s = getHostDefaultFontSpec();
        // withHeight makes a new font, so the shared list of embedded faces keeps its own heights.
        if (s.index >= 0)
            return hostFonts()[s.index].withHeight (s.height);
        return juce::Font (s.family, s.style, s.height);
    }

    KSLookAndFeel::KSLookAndFeel()
    {
        // These are the theme's defaults: a component that sets one of these colours itself wins
        // when findColour is asked through it. Values are ARGB, so 0x0cffffff below is white at
        // 12/255, about 5 percent opaque.
        setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xffeeeeee));
        setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffaae2f7));
        setColour (juce::PopupMenu::textColourId, juce::Colour (0xff000000));
        setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff006092));
        setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff00b0ec));
        setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffe8e8e8));
        setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff4b4b4b));
        setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff1c1616));
        setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff1e1e1e));
        setColour (juce::Label::textColourId, juce::Colour (0xff787878));
        setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe8e8e8));
        setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe8e8e8));
        setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3c3737));
        setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3c3737));
        setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x0cffffff));
        setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff316ac5));
        setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffffff));
        setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff00b0ec));
        setColour (juce::ComboBox::textColourId, juce::Colour (0xffd2d2d2));
        setColour (juce::ComboBox::outlineColourId, juce::Colour (0xffffffff));
        setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xffd2d2d2));
        setColour (juce::CaretComponent::caretColourId, juce::Colour (0xff787878));
    }

    juce::Typeface::Ptr KSLookAndFeel::getTypefaceForFont (const juce::Font& font)
    {
        // The embedded faces are not installed: fonts naming them are
        // resolved here, every other font by the framework.
        const int index = hostFontIndexOf (font.getTypefaceName(), font.getTypefaceStyle());
        if (index >= 0)
            return hostFonts()[index].getTypefacePtr();
        return juce::LookAndFeel_V3::getTypefaceForFont (font);
    }

    // Ignores the bar's position and size and places the thumb by fixed offsets, which go with the
    // width of 12 from getDefaultScrollbarWidth. A change of that width needs new offsets here.
    void KSLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int, int, bool isVertical,
                                       int thumbStart, int thumbSize, bool isMouseOver, bool)
    {
        g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));
        auto thumb = bar.findColour (juce::ScrollBar::thumbColourId);
        if (isMouseOver)
        {
            // Moves a channel a fifth of the way to white: 75 (0x4b) becomes 255 - 180 * 0.8 =
            // 111. The alpha is passed on unchanged.
            const auto brighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0 - (255.0 - c) * 0.8); };
            thumb = juce::Colour (brighten (thumb.getRed()), brighten (thumb.getGreen()), brighten (thumb.getBlue()),
                                  thumb.getAlpha());
        }
        g.setColour (thumb);
        // A vertical thumb covers x 3 to 8 of the 12 pixels, a horizontal one y 5 to 10.
        const auto area = isVertical ? juce::Rectangle<int> (3, thumbStart, 5, thumbSize)
                                     : juce::Rectangle<int> (thumbStart, 5, thumbSize, 5);
        g.fillRoundedRectangle (area.toFloat(), 4.0f);
    }

    void KSLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
    {
        g.setColour (findColour (juce::PopupMenu::backgroundColourId));
        g.fillRect (0, 0, width, height);
        g.setColour (juce::Colour (0xffc8c8c8));
        g.drawRect (juce::Rectangle<int> (0, 0, width, height).toFloat(), 1.0f);
    }

    void KSLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool,
                                           const juce::String& text, const juce::String&, const juce::Drawable* icon,
                                           const juce::Colour*)
    {
        if (isSeparator)
            return;
        // r is used up from both sides: the icon column is cut off the left and a margin off the
        // right, and the text gets what remains. The order of these cuts therefore decides the
        // layout.
        auto r = area.reduced (1);
        if (isHighlighted)
        {
            g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
            g.fillRect (r);
        }
        g.setColour (findColour (juce::PopupMenu::textColourId));
        if (! isActive)
            g.setOpacity (0.3f);
        auto font = getPopupMenuFont();
        // Keeps the text within its row. A row of 24 leaves 22, which allows 16.9, so the menu
        // font of 16 stays; a row of 18 leaves 16 and shrinks it to about 12.3.
        if (font.getHeight() > (float) r.getHeight() / 1.3f)
            font.setHeight ((float) r.getHeight() / 1.3f);
        g.setFont (font);

        // The column is a quarter wider than the row is high, 27 for a height of 22, and is
        // reserved without an icon as well, so the texts of a menu line up.
        const auto iconArea = r.removeFromLeft (juce::jmin (r.getWidth(), r.getHeight() * 5 / 4));
        if (icon != nullptr)
        {
            // A ticked icon is drawn half its height further up, which brings its lower half to
            // where the upper half sits when unticked.
            const float t = isTicked ? icon->getHeight() / 2.0f : 0.0f;
            icon->draw (g, 1.0f, juce::AffineTransform::translation ((float) iconArea.getX(), (float) area.getY() - 1.0f - t));
        }
        else if (isTicked)
        {
            g.setColour (juce::Colour (0xff000000));
            g.fillEllipse ((float) (iconArea.getX() + iconArea.getWidth() / 2), (float) r.getHeight() / 2.0f, 3.0f, 3.0f);
            g.setColour (findColour (juce::PopupMenu::textColourId));
        }
        r.removeFromRight (3);
        // A minimum scale of 0 selects the framework's default limit for squeezing the single
        // line.
        g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);
    }

    // Takes the family and style of the default font but fixes the height, since the row height of
    // 24 is fixed too.
    juce::Font KSLookAndFeel::getPopupMenuFont() { return getHostDefaultFont().withHeight (16.0f); }

    void KSLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth,
                                                   int& idealHeight)
    {
        idealHeight = 24;
        idealWidth = 150;
        // The 44 has to cover what drawPopupMenuItem takes away: at a height of 24 that is 27 for
        // the icon column, 3 at the right and 2 for the border, which leaves 12 spare.
        if (! isSeparator)
            idealWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text)) + 44;
    }

    juce::Font KSLookAndFeel::getComboBoxFont (juce::ComboBox&) { return getHostDefaultFont().withHeight (16.0f); }

    void KSLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
    {
        const bool imageBox = dynamic_cast<KSComboBoxBase*> (&box) != nullptr;
        const int narrow = imageBox ? 70 : 60;
        const int margin = imageBox ? 70 : 20;
        // A plain box of 200 gets a label of 180, an image box one of 130. Below the threshold the
        // margin is dropped and the label takes the full width, so the width can't become
        // negative.
        const int w = box.getWidth() < narrow ? box.getWidth() : box.getWidth() - margin;
        label.setBounds (8, 0, w, box.getHeight());
        label.setFont (getComboBoxFont (box));
    }

    void KSLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
    {
        // The component name works as a switch here: a label named "vlabel" gets neither frame nor
        // text.
        if (label.getName().equalsIgnoreCase ("vlabel"))
            return;
        // An alert box draws its own text; its label (text for screen
        // readers only) framed would cut across the box.
        auto* holder = label.getParentComponent();
        if (dynamic_cast<juce::ComboBox*> (holder) == nullptr && dynamic_cast<juce::AlertWindow*> (holder) == nullptr)
        {
            g.setColour (juce::Colour (0xff3c3c3c));
            g.drawRect (label.getLocalBounds().toFloat(), 1.0f);
        }
        // While editing, the label's text editor shows the text; drawing it here as well would
        // double it.
        if (label.isBeingEdited())
            return;
        const auto* parent = label.getParentComponent();
        const float alpha = (! label.isEnabled() || (parent != nullptr && ! parent->isEnabled())) ? 0.5f : 1.0f;
        const auto colour = label.findColour (juce::Label::textColourId);
        g.setColour (colour.withMultipliedAlpha (alpha));
        const auto font = label.getFont();
        g.setFont (font);
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // As many lines as fit whole, but at least one: an area 40 high with a 12 high font gives
        // 3.
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    }

    juce::Font KSLookAndFeel::getLabelFont (juce::Label&) { return getHostDefaultFont().withHeight (12.0f); }

    void KSLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
    {
        g.setColour (juce::Colour (0xffdedede));
        g.setFont (getHostDefaultFont());
        // drawTableHeaderColumn is overridden to draw nothing, so the header component's name is
        // the text shown, not the column names.
        g.drawText (header.getName(), 3, 0, header.getWidth() - 3, header.getHeight(), juce::Justification::centredLeft, true);
    }

    KSLookAndFeel& getHostLookAndFeel()
    {
        static std::mutex lock;
        // Keeps two first callers from making two instances. The reference stays valid after the
        // lock is freed, until releaseHostLookAndFeel.
        const std::lock_guard<std::mutex> guard (lock);
        auto& instance = sharedLookAndFeel();
        if (instance == nullptr)
            instance = std::make_unique<KSLookAndFeel>();
        return *instance;
    }

    void releaseHostLookAndFeel()
    {
        // The framework's default must stop pointing at the instance before it is destroyed. With
        // nothing made yet, or on a second call, this function changes nothing.
        if (sharedLookAndFeel() != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == sharedLookAndFeel().get())
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        sharedLookAndFeel().reset();
    }

    void useHostLookAndFeel (juce::Component& c)
    {
        auto& lf = getHostLookAndFeel();
        // getLookAndFeel also reports an inherited look, so a child below a component that has it
        // is left alone and goes on following its parent.
        if (&c.getLookAndFeel() != &lf)
            c.setLookAndFeel (&lf);
    }
}
