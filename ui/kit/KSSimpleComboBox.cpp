/*
 * Paints combo boxes from strips of one picture and ties the bound ones to a parameter. On each
 * paint the box asks where the pointer is and whether its popup is open, and picks outline, fill
 * and strip from that. The look and the label colours are remembered whenever the framework makes
 * a new label, so later colour or parent changes can skip a needless rebuild. In bound boxes the
 * value goes in through update, silently, and comes out through the listener when an item is
 * picked; ids are the value plus one, since the framework keeps id 0 for "nothing selected".
 */
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSCursors.h"

#include "base/KSTranslations.h"
#include "params/KSParameterList.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSStateButton.h"

namespace KSComboBoxes
{
    constexpr float corner = 3.0f;
    constexpr juce::uint32 restOutline = 0xffacacac, hoverOutline = 0xff787878, openOutline = 0xff00b0ec;
    constexpr juce::uint32 filledRest = 0xfff6f6f6, white = 0xffffffff, overlay = 0x1affffff;

    // The framework's combo-box handler, titled with the component's title.
    class Handler : public juce::AccessibilityHandler
    {
    public:
        // Both actions open the popup, so assistive tools choose an item there; the text value is
        // only for reading out. The lambdas and members hold the box by reference, which works
        // because a component owns its handler.
        explicit Handler (juce::ComboBox& b)
            : juce::AccessibilityHandler (b, juce::AccessibilityRole::comboBox,
                                          juce::AccessibilityActions()
                                              .addAction (juce::AccessibilityActionType::press, [&b] { b.showPopup(); })
                                              .addAction (juce::AccessibilityActionType::showMenu,
                                                          [&b] { b.showPopup(); }),
                                          { std::make_unique<Value> (b) }),
              box (b)
        {
        }

        juce::String getTitle() const override { return box.getTitle(); }
        juce::String getHelp() const override { return box.getTooltip(); }

    private:
        struct Value : juce::AccessibilityTextValueInterface
        {
            explicit Value (juce::ComboBox& b) : box (b) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return box.getText(); }
            // Left empty to match isReadOnly: an item cannot be set by text through this
            // interface.
            void setValueAsString (const juce::String&) override {}
            juce::ComboBox& box;
        };

        juce::ComboBox& box;
    };
}

KSSimpleComboBox::KSSimpleComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize,
                                    bool filled)
    : KSSimpleComboBox (listener, imageData, imageSize, filled, KSLookAndFeelV1::getInstance())
{}

// The look is held by address and not owned, so it must outlive the box. Setting it runs
// lookAndFeelChanged, which fills labelLook and labelColours for the first time.
KSSimpleComboBox::KSSimpleComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize,
                                    bool filled, juce::LookAndFeel& look)
    : filledBackground (filled)
{
    if (listener != nullptr)
        addListener (listener);
    backgroundImage = KSImageCache::getFromMemory (imageData, imageSize);
    setLookAndFeel (&look);
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
    setJustificationType (juce::Justification::centred);
}

// The kit's looks live until the program ends; resetting the look here
// would only make the closing box a new label.
KSSimpleComboBox::~KSSimpleComboBox() = default;

// Without the inherit flag findColour asks the box itself and then its look, so either a setColour
// on the box or another look can change this pair.
std::pair<juce::Colour, juce::Colour> KSSimpleComboBox::coloursForLabel() const
{
    return { findColour (juce::ComboBox::textColourId), findColour (juce::TextEditor::highlightColourId) };
}

bool KSSimpleComboBox::labelIsCurrent() const
{
    // Looks are compared by address: two looks of the same class still count as different.
    return &getLookAndFeel() == labelLook && coloursForLabel() == labelColours;
}

void KSSimpleComboBox::lookAndFeelChanged()
{
    // Recorded on the way to the base call, which makes the new label; without this labelIsCurrent
    // would keep answering no and each later change would build another one.
    labelLook = &getLookAndFeel();
    labelColours = coloursForLabel();
    juce::ComboBox::lookAndFeelChanged();
}

// The framework builds the box a new label on every colour change (and a
// look set is followed by one) and whenever it moves to another parent, for
// the look it may inherit there. A box keeps the look it was built with, so
// only a change of its look or of a colour its label shows needs a new one.
void KSSimpleComboBox::colourChanged()
{
    // When the label's own two colours are unchanged some other colour may still have changed, so
    // the box is at least drawn again.
    if (! labelIsCurrent())
        juce::ComboBox::colourChanged();
    else
        repaint();
}

void KSSimpleComboBox::parentHierarchyChanged()
{
    if (! labelIsCurrent())
        juce::ComboBox::parentHierarchyChanged();
}

int KSSimpleComboBox::frameCount() const
{
    // With double-size art a 180 pixel high picture on a 30 pixel high box gives 6, which means
    // three strips, and one of 120 pixels gives 4, which means two.
    return KSFilmstrip::heightRatio (backgroundImage, getHeight());
}

bool KSSimpleComboBox::pointerInside() const
{
    // The mouse sources' own record, which asks the window system for the
    // pointer only when it is over this box: a page's first paint would
    // otherwise make a round trip to it for every box.
    return isMouseOver (true);
}

void KSSimpleComboBox::mouseEnter (const juce::MouseEvent& e)
{
    // Holds until the next paint, which sets the flag afresh from pointerInside.
    isHovered = true;
    juce::ComboBox::mouseEnter (e);
    repaint();
}

void KSSimpleComboBox::mouseExit (const juce::MouseEvent& e)
{
    isHovered = false;
    juce::ComboBox::mouseExit (e);
    repaint();
}

void KSSimpleComboBox::drawFrame (juce::Graphics& g, int frame, int frames)
{
    const int w = getWidth(), h = getHeight();
    const int imageWidth = backgroundImage.getWidth();
    const int frameHeight = backgroundImage.getHeight() / frames;
    // The strip is drawn at half its pixel width against the right edge and stretched to the box
    // height. A 40 x 180 picture with three frames in a 100 x 30 box: frame 2 is read from y =
    // 120, 60 high, and lands at x = 80, 20 x 30. `frames` must not be zero.
    g.drawImage (backgroundImage, w - imageWidth / 2, 0, imageWidth / 2, h, 0, frame * frameHeight, imageWidth,
                 frameHeight);
}

void KSSimpleComboBox::paint (juce::Graphics& g)
{
    using namespace KSComboBoxes;
    const int w = getWidth(), h = getHeight();
    const auto area = getLocalBounds().toFloat();
    // Asked again here so that the drawn state follows the pointer even when no enter or exit
    // event came before this paint.
    isHovered = pointerInside();
    const bool open = isPopupActive();

    if (! backgroundImage.isValid())
    {
        // A box without a picture shows nothing of its own but a faint highlight under the
        // pointer.
        if (isHovered)
        {
            g.setColour (juce::Colour (overlay));
            g.fillRoundedRectangle (area, corner);
        }
        return;
    }

    const int frames = frameCount();
    // Ratios other than 6 and 4 draw neither frame nor arrow.
    if (frames == 6)
    {
        g.setOpacity (1.0f);
        int frame = 0;
        if (! filledBackground)
        {
            // Hover is tested before the popup, so an open box whose pointer has moved away, for
            // example onto the popup, shows the resting outline and frame 0.
            if (! isHovered)
            {
                g.setColour (juce::Colour (restOutline));
                g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
            }
            else if (open)
            {
                g.setColour (juce::Colour (openOutline));
                g.drawRoundedRectangle (area.reduced (1.0f), corner, 2.0f);
                frame = 2;
            }
            else
            {
                g.setColour (juce::Colour (white));
                g.fillRoundedRectangle (area, corner);
                g.setColour (juce::Colour (hoverOutline));
                g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
                frame = 1;
            }
        }
        else
        {
            // White marks hovered and closed; an open box returns to the resting fill and is told
            // apart by its blue outline and frame 2.
            g.setColour (juce::Colour (isHovered && ! open ? white : filledRest));
            g.fillRoundedRectangle (area, corner);
            if (isHovered && open)
            {
                g.setColour (juce::Colour (openOutline));
                g.drawRoundedRectangle (area.reduced (1.0f), corner, 2.0f);
            }
            frame = isHovered ? (open ? 2 : 1) : 0;
        }
        g.setOpacity (1.0f);
        drawFrame (g, frame, 3);
    }
    else if (frames == 4 && isHovered)
    {
        // This flag hides the colour constant of the same name inside the block. The white look
        // gets the solid light fill, other looks the translucent overlay.
        const bool white = &getLookAndFeel() == &KSLookAndFeelWhite::getInstance();
        g.setColour (juce::Colour (white ? filledRest : overlay));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, corner);
        // Images are drawn with the opacity of the current colour. The overlay's alpha is 0x1a,
        // about a tenth, so without this line the arrow would be nearly invisible.
        g.setOpacity (1.0f);
        drawFrame (g, open ? 1 : 0, 2);
    }
}

std::unique_ptr<juce::AccessibilityHandler> KSSimpleComboBox::createAccessibilityHandler()
{
    return std::make_unique<KSComboBoxes::Handler> (*this);
}

//==============================================================================
KSSimpleCustomComboBox::KSSimpleCustomComboBox (juce::ComboBox::Listener* listener, const void* imageData,
                                                int imageSize)
    : KSSimpleComboBox (listener, imageData, imageSize, true, KSLookAndFeelNoLabel::getInstance())
{}

KSSimpleCustomComboBox::~KSSimpleCustomComboBox() = default;

void KSSimpleCustomComboBox::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    // While disabled the background and arrow are left out and just the custom text remains.
    if (enabled)
        KSSimpleComboBox::paint (g);
    const auto text = getText();
    // The test is on the item text, so a disabled box with no item text draws no custom text
    // either.
    if (text.isEmpty())
        return;
    g.setColour (juce::Colour (textColour));
    g.setFont (getUIFont());
    // Text stops where the arrow picture begins: with a 40 pixel wide picture in a 100 pixel box
    // and an indent of 8 it runs from 8 to 80. Without a picture it may use the whole width.
    const int right = getWidth() - backgroundImage.getWidth() / 2;
    g.drawText (enabled ? text : customText, textIndent, 0, right - textIndent, getHeight(), getJustificationType(),
                true);
}

//==============================================================================
FXComboBox::FXComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize,
                        KSParameterList* list, int parameterIndex)
    : KSSimpleComboBox (listener, imageData, imageSize, true),
      KSAutomationControl (list, parameterIndex, list != nullptr ? dynamic_cast<juce::ChangeListener*> (listener) : nullptr)
{
    if (auto* param = getParam())
    {
        setTooltip (param->label);
        // The label covers part of the box, and the tooltip window asks the component under the
        // pointer, so the label needs the text as well.
        for (auto* child : getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                label->setTooltip (param->label);
    }
}

FXComboBox::~FXComboBox() = default;

void FXComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (auto* param = getParam(); param != nullptr && e.mods.isCtrlDown() && param->resetOnCtrlClick)
    {
        // A default of 2 selects id 3. Listeners are notified, since it is the owner who writes
        // the parameter.
        setSelectedId ((int) param->defaultValue + 1, juce::sendNotification);
        return;
    }
    juce::ComboBox::mouseDown (e);
}

void FXComboBox::update()
{
    if (getList() == nullptr)
        return;
    // The value is cut to a whole number before it becomes an id: 2.7 selects id 3. A negative one
    // leaves the selection alone, yet the change message below still goes out.
    const int value = (int) getList()->getParameterValue (getIndex());
    if (value >= 0)
        setSelectedId (value + 1, juce::dontSendNotification);
    sendChangeMessage();
}

//==============================================================================
KSComboBoxV1::KSComboBoxV1 (juce::ComboBox::Listener* listener, const void* imageData, int imageSize,
                            KSParameterList* list, int parameterIndex)
    : FXComboBox (listener, imageData, imageSize, list, parameterIndex)
{
    // Hides the label's own drawing without emptying it: getText still gives the item text, which
    // paintTextFace draws itself.
    setColour (juce::ComboBox::textColourId, juce::Colour (0x00000000));
}

KSComboBoxV1::~KSComboBoxV1() = default;

void KSComboBoxV1::addItemImage (const void* data, int size)
{
    itemImages.push_back (KSImageCache::getFromMemory (data, size));
}

void KSComboBoxV1::addItemImage (const juce::Image& image)
{
    itemImages.push_back (image);
}

// A translation equal to its key counts as not found. "__Abc" is tried first, then "__AbcWin", and
// if that comes back unchanged too, "__Abc" itself is shown. Texts of one or two characters, or
// without the prefix, pass through untouched.
juce::String KSComboBoxV1::faceText (const juce::String& t)
{
    if (t.length() <= 2 || ! t.startsWith ("__"))
        return t;
    const auto translated = KSTranslations::translate (t);
    if (translated != t)
        return translated;
    const auto retried = KSTranslations::translate (t + "Win");
    return retried != t + "Win" ? retried : t;
}

void KSComboBoxV1::mouseDown (const juce::MouseEvent& e)
{
    switch (KSBoundGesture::classify (*this, e.mods, false))
    {
        case KSBoundGesture::Outcome::midiLearn: KSBoundGesture::openMidiLearn (*this); break;
        case KSBoundGesture::Outcome::reset:
            // Relies on classify answering reset for bound boxes alone, as getParam() is used
            // without a null test.
            setSelectedId ((int) getParam()->defaultValue + 1, juce::sendNotification);
            break;
        case KSBoundGesture::Outcome::none: break;
    }
    juce::ComboBox::mouseDown (e);
}

void KSComboBoxV1::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool over = pointerInside();
    // The first picture decides for all of them whether they hold one frame or two, so the item
    // pictures should share one size.
    const auto& reference = itemImages.empty() ? backgroundImage : itemImages.front();
    // Id 1 is picture 0; with nothing selected the id is 0 and picture 0 is shown as well.
    const int slot = juce::jmax (0, getSelectedId() - 1);
    // An id past the pictures draws the text face instead of reading beyond them.
    const bool pictureFace = reference.isValid() && (reference.getWidth() > 0 || reference.getHeight() > 0)
                             && (itemImages.empty() || slot < (int) itemImages.size());
    if (! pictureFace || h <= 0)
    {
        paintTextFace (g);
        return;
    }
    const auto& picture = itemImages.empty() ? backgroundImage : itemImages[(size_t) slot];
    // Double-size art with two stacked frames: on a 30 pixel high box a 120 pixel picture is split
    // at 60, and the lower half is the hover state. Other heights are taken as a single frame,
    // stretched to the box and highlighted by the overlay instead.
    if (reference.getHeight() / h == 4)
    {
        const int half = picture.getHeight() / 2;
        g.drawImage (picture, 0, 0, w, h, 0, over ? half : 0, picture.getWidth(), half);
        return;
    }
    g.drawImage (picture, 0, 0, w, h, 0, 0, picture.getWidth(), picture.getHeight());
    if (over)
        KSFilmstrip::drawHoverOverlay (g, w, h);
}

void KSComboBoxV1::paintTextFace (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto t = getText();
    // The same prefix test as in faceText picks the font: translated texts need the Chinese face,
    // plain ones keep the look's combo-box font.
    if (t.length() > 2 && t.startsWith ("__"))
    {
        g.setColour (juce::Colour (keyTextColour));
        g.setFont (UIFontChinese.toFont());
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.setFont (getLookAndFeel().getComboBoxFont (*this));
    }
    g.drawText (faceText (t), 0, 0, w, h, juce::Justification::centred, true);
    if (pointerInside())
        KSFilmstrip::drawHoverOverlay (g, w, h);
}
