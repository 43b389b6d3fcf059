/*
 * Lets the user choose one value of a parameter by stepping on clicks, from a menu, or from a row
 * of picture toggles. Each button keeps its own index for painting, read from the parameter at
 * construction and again in update(), and changed by the user's choice. The choice is not written
 * to the parameter here: a listener or onChange is told of it and reads the index from the button.
 * The index is therefore set before anyone is notified, and that order has to stay.
 */
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSCursors.h"

#include "params/KSParameterList.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSStateButton.h"

namespace KSIndexButtons
{
    constexpr int menuItemHeight = 15;
}

// The one listener can serve twice: it gets the clicks, and if it is also a ChangeListener and
// there is a list, it is handed to the automation base as well. Without a list the button is
// unbound and starts at index 0.
KSIndexButton::KSIndexButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                              KSParameterList* list, int parameterIndex, juce::StringArray t, bool interactive)
    : juce::Button (juce::String()),
      KSImageControl (imageData, imageSize),
      KSAutomationControl (list, parameterIndex,
                           list != nullptr ? dynamic_cast<juce::ChangeListener*> (listener) : nullptr),
      texts (std::move (t)),
      clickListener (listener)
{
    if (listener != nullptr)
        addListener (listener);
    if (isBound())
    {
        currentIndex = (int) list->getParameterValue (parameterIndex);
        setTooltip (getParam()->label);
    }
    if (interactive)
        setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
    else
        setEnabled (false);
}

KSIndexButton::~KSIndexButton() = default;

// Changes only what is shown; no listener is told and the parameter keeps its value.
void KSIndexButton::setIndex (int v)
{
    currentIndex = v;
    repaint();
}

// Both ends of a parameter's range count, so 0..3 gives 4 values. Unbound, the art is at twice the
// widget's size: a picture 240 high on a button 30 high gives 120 / 30 = 4 frames. A button with
// no height or no picture gives 0, which clicked() takes as nothing to step through.
int KSIndexButton::valueCount() const
{
    if (const auto* param = getParam())
        return (int) param->maxValue - (int) param->minValue + 1;
    return getHeight() > 0 && image.isValid() ? (image.getHeight() / 2) / getHeight() : 0;
}

void KSIndexButton::mouseUp (const juce::MouseEvent& e)
{
    switch (KSBoundGesture::classify (*this, e.mods, false))
    {
        case KSBoundGesture::Outcome::midiLearn:
            // The base mouseUp is skipped on this path, so the pressed look has to be cleared by
            // hand.
            setState (juce::Button::buttonNormal);
            KSBoundGesture::openMidiLearn (*this);
            return;
        case KSBoundGesture::Outcome::reset:
            setState (juce::Button::buttonNormal);
            // The listener is called directly because no click is triggered here: a real click
            // would run clicked() and step one past the default.
            setIndex ((int) getParam()->defaultValue);
            if (clickListener != nullptr)
                clickListener->buttonClicked (this);
            return;
        case KSBoundGesture::Outcome::none: juce::Button::mouseUp (e); return;
    }
}

void KSIndexButton::clicked()
{
    const int count = valueCount();
    // Nothing to step through: the index stays.
    if (count <= 0)
        return;
    // Wraps after the last value: with 4 values, index 3 goes to 0. JUCE runs clicked() before it
    // calls the button's listeners, so they already see the new index.
    currentIndex = (currentIndex + 1) % count;
    repaint();
}

void KSIndexButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const int w = getWidth(), h = getHeight();
    g.setOpacity (highlighted ? KSFilmstrip::hoverOpacity : 1.0f);
    if (highlighted && useHoverOverlay)
        KSFilmstrip::drawHoverOverlay (g, w, h);
    // A frame is 2 * h picture rows: on a button 20 high, index 3 draws rows 120 to 159. A
    // negative index draws no frame.
    if (image.isValid() && currentIndex >= 0)
        g.drawImage (image, 0, 0, w, h, 0, 2 * h * currentIndex, image.getWidth(), 2 * h);
    g.setFont (font);
    if (! texts.isEmpty())
    {
        // An index outside the list gives an empty string from StringArray, so missing texts draw
        // nothing.
        g.setColour (textColour);
        g.drawText (texts[currentIndex], textOffsetX, textOffsetY, w, h, juce::Justification::centred, false);
    }
}

void KSIndexButton::update()
{
    if (! isBound())
        return;
    currentIndex = (int) getList()->getParameterValue (getIndex());
    repaint();
    sendChangeMessage();
}

//==============================================================================
KSPopUpIndexButton::KSPopUpIndexButton (juce::Button::Listener* listener, const void*, int, KSParameterList* list,
                                        int parameterIndex, juce::StringArray items, juce::String p)
    : KSIndexButton (listener, nullptr, 0, list, parameterIndex, std::move (items), true), prefix (std::move (p))
{
    // A std::array of bool has no defined contents until it is filled, and buildMenu() reads it.
    itemEnabled.fill (true);
    setToggleState (false, juce::dontSendNotification);
}

KSPopUpIndexButton::~KSPopUpIndexButton()
{
    onChange = nullptr;
}

juce::PopupMenu KSPopUpIndexButton::buildMenu() const
{
    juce::PopupMenu menu;
    const auto* param = getParam();
    if (param == nullptr)
        return menu;
    // The ids are shifted by one because a popup menu reports 0 when dismissed, so value 0 needs
    // id 1. The range test on v has to come before the table is read, as the parameter may have
    // more values than the table.
    for (int v = (int) param->minValue; v <= (int) param->maxValue; ++v)
    {
        const bool enabled = v < 0 || v >= enabledTableSize || itemEnabled[(size_t) v];
        menu.addItem (v + 1, texts[v], enabled, v == currentIndex);
    }
    return menu;
}

// Undoes the id shift: result 5 selects value 4. The menu is marked closed and the index set
// before onChange runs, so the callback sees the finished state. A dismissal leaves the index
// alone and does not call onChange.
void KSPopUpIndexButton::menuResult (int result)
{
    menuOpen = false;
    choiceMade = result != 0;
    if (choiceMade)
    {
        currentIndex = result - 1;
        setToggleState (false, juce::dontSendNotification);
        if (onChange)
            onChange (this);
    }
    repaint();
}

// Replaces the stepping of the base class: a click only opens the menu, and the index changes
// later in menuResult(). The call returns while the menu is still open, so the button may be
// deleted before the result arrives; the SafePointer turns null then and the result is dropped.
void KSPopUpIndexButton::clicked()
{
    if (! isBound())
        return;
    setToggleState (true, juce::dontSendNotification);
    menuOpen = true;
    juce::Component::SafePointer<KSPopUpIndexButton> self (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withStandardItemHeight (KSIndexButtons::menuItemHeight),
                               [self] (int result) {
                                   if (self != nullptr)
                                       self->menuResult (result);
                               });
}

void KSPopUpIndexButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const int w = getWidth(), h = getHeight();
    g.setOpacity (highlighted ? KSFilmstrip::disabledOpacity : 1.0f);
    // The picture holds two states, one above the other, and is drawn unscaled. With a picture 40
    // high, the toggled state starts at row 20.
    if (image.isValid())
        g.drawImage (image, 0, 0, w, h, 0, getToggleState() ? image.getHeight() / 2 : 0, w, h);
    g.setFont (font);
    g.setColour (textColour);
    // Without texts the value is shown counting from one, so index 0 reads 1.
    const auto value = texts.isEmpty() ? juce::String (currentIndex + 1) : texts[currentIndex];
    g.drawText (prefix + value, textOffsetX, textOffsetY, w, h, juce::Justification::centred, false);
}

//==============================================================================
KSImageIndexButton::KSImageIndexButton (const std::vector<Item>& items, KSParameterList* list, int parameterIndex,
                                        juce::ChangeListener* listener)
    : juce::Button (juce::String()), KSAutomationControl (list, parameterIndex, listener)
{
    // itemButtons and itemImages run in parallel, so one index serves both. They must be filled
    // before setSize() below, which calls resized() and lays the items out from the first picture.
    for (const auto& item : items)
    {
        itemButtons.push_back (std::make_unique<KSSimpleStateButton> (this, item.first, item.second, true));
        itemImages.push_back (itemButtons.back()->image);
        addAndMakeVisible (*itemButtons.back());
    }
    if (getParam() != nullptr)
        selectedIndex = (int) list->getParameterValue (parameterIndex);
    const auto ideal = getIdealBounds();
    setSize (ideal.getWidth(), ideal.getHeight());
}

KSImageIndexButton::~KSImageIndexButton() = default;

// The first picture sets the size of every item: half its width, and a quarter of its height since
// it stacks two states at double size. Items are one unit apart with no gap after the last: three
// pictures of 40 x 80 give 3 * 21 - 1 = 62 by 20.
juce::Rectangle<int> KSImageIndexButton::getIdealBounds() const
{
    if (itemImages.empty() || ! itemImages.front().isValid())
        return {};
    const auto& first = itemImages.front();
    const int n = (int) itemImages.size();
    return { 0, 0, n * (first.getWidth() / 2 + 1) - 1, first.getHeight() / 4 };
}

void KSImageIndexButton::showWithSelection (int v)
{
    selectedIndex = v;
    // The toggles are set silently, so showing the row is not mistaken for a choice. A value with
    // no item leaves all of them off.
    for (size_t i = 0; i < itemButtons.size(); ++i)
        itemButtons[i]->setToggleState ((int) i == v, juce::dontSendNotification);
    setVisible (true);
}

void KSImageIndexButton::setItemTooltip (int i, const juce::String& text)
{
    if (i >= 0 && i < (int) itemButtons.size())
        itemButtons[(size_t) i]->setTooltip (text);
}

juce::Image KSImageIndexButton::getItemImage (int i) const
{
    if (i < 0 || i >= (int) itemImages.size() || ! itemImages[(size_t) i].isValid())
        return {};
    const auto& picture = itemImages[(size_t) i];
    // The upper half is the first of the two stacked states; the clipped image shares the
    // picture's pixels.
    return picture.getClippedImage ({ 0, 0, picture.getWidth(), picture.getHeight() / 2 });
}

void KSImageIndexButton::resized()
{
    if (itemImages.empty())
        return;
    const int w = itemImages.front().getWidth();
    // Uses the same step as getIdealBounds(): with pictures 40 wide, the second item starts at 21.
    for (size_t i = 0; i < itemButtons.size(); ++i)
        itemButtons[i]->setBounds ((int) i * (w / 2 + 1), 0, w / 2, getHeight());
}

void KSImageIndexButton::buttonClicked (juce::Button* item)
{
    if (itemImages.empty() || ! itemImages.front().isValid())
        return;
    int b = -1;
    for (size_t i = 0; i < itemButtons.size(); ++i)
        if (itemButtons[i].get() == item)
            b = (int) i;
    // Choosing the current item again sends no message, but the row is hidden either way.
    if (b >= 0 && b != selectedIndex)
    {
        selectedIndex = b;
        sendChangeMessage();
    }
    setVisible (false);
}

void KSImageIndexButton::update()
{
    if (getParam() == nullptr)
        return;
    selectedIndex = (int) getList()->getParameterValue (getIndex());
    sendChangeMessage();
    if (isVisible())
        repaint();
}
