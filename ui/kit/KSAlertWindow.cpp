/*
 * Replaces the look, buttons and key handling of the framework's alert window while keeping its
 * modal mechanism. Each button carries its result as a command id, and a click, whether by mouse
 * or triggered from keyPressed, ends in buttonClicked, which closes the box with that id. The
 * button count decides in the constructor which optional buttons exist; the rest stay null, and
 * layout and key handling test for that. The size is set last in the constructor, so that the
 * layout finds the buttons made.
 */
#include "ui/kit/KSAlertWindow.h"

#include "base/KSTranslations.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSWindowWhite.h"

#include "KSKitPictures.h"

namespace
{
    constexpr int alertWidth = 460;
    constexpr int alertHeight = 180;
    const juce::Colour buttonTextColour { 0xff3c3c3c };
    const juce::Colour panelFill { 0xfff6f6f6 };

    // The command id serves only as a store for the result: with no command manager given, the
    // click invokes no command, and buttonClicked reads the id back. A shortcut of 0 means none.
    void prepareTextButton (FXClickTextButton& b, int commandId, int shortcut, const juce::String& text)
    {
        b.setWantsKeyboardFocus (true);
        // The button can be reached by keyboard, but clicking it does not move the focus.
        b.setMouseClickGrabsKeyboardFocus (false);
        b.setCommandToTrigger (nullptr, commandId, false);
        if (shortcut != 0)
            b.addShortcut (juce::KeyPress (shortcut));
        b.setButtonText (text);
        b.setTextColour (buttonTextColour);
    }
}

// The count is limited to 1 to 3, so 0 gives a plain OK box and 5 gives three buttons.
KSAlertWindow::KSAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                              const juce::String& button2, const juce::String& button3,
                              juce::MessageBoxIconType iconType, int numButtons, juce::Component* associatedComponent)
    : juce::AlertWindow (title, message, iconType, associatedComponent),
      messageText (message),
      iconImage (KSImageCache::getFromMemory (KSKitPictures::alert_icon_png, KSKitPictures::alert_icon_pngSize)),
      buttonCount (juce::jlimit (1, 3, numButtons))
{
    // The rounded panel and its shadow leave the window's edges partly see-through, so it must not
    // claim to be opaque.
    setOpaque (false);
    setDropShadowEnabled (false);
    // The box itself takes the keys when it opens, so Return and Escape mean
    // what the question says, not what the first focusable button (the close
    // button, top right) would do with them.
    setWantsKeyboardFocus (true);

    const auto makeTextButton = [this] {
        auto button = std::make_unique<FXClickTextButton> (this, KSKitPictures::dialog_text_button_png,
                                                           KSKitPictures::dialog_text_button_pngSize);
        addAndMakeVisible (*button);
        return button;
    };
    okButton = makeTextButton();
    closeButton = std::make_unique<FXClickButton> (this, KSKitPictures::close_png, KSKitPictures::close_pngSize);
    addAndMakeVisible (*closeButton);
    if (buttonCount == 3)
        middleButton = makeTextButton();
    if (buttonCount > 1)
        cancelButton = makeTextButton();

    // Return answers a plain OK or OK / Cancel question; with three choices
    // none of them is a default.
    prepareTextButton (*okButton, 1, buttonCount < 3 ? juce::KeyPress::returnKey : 0, button1);
    if (middleButton != nullptr)
        prepareTextButton (*middleButton, 2, 0, button2);
    // The last button takes the last text in use, button2 of two or button3 of three, and has the
    // result 0 in both cases.
    if (cancelButton != nullptr)
        prepareTextButton (*cancelButton, 0, juce::KeyPress::escapeKey, buttonCount == 3 ? button3 : button2);

    closeButton->setWantsKeyboardFocus (true);
    closeButton->setMouseClickGrabsKeyboardFocus (false);
    // Without a cancel button the close button gives 1, the same result as the only text button.
    closeButton->setCommandToTrigger (nullptr, cancelButton != nullptr ? 0 : 1, false);
    closeButton->setButtonText (KSTranslations::translate ("__close"));

    setSize (alertWidth, alertHeight);
}

KSAlertWindow::~KSAlertWindow()
{
    closeButton.reset();
    cancelButton.reset();
    middleButton.reset();
    okButton.reset();
}

// The caller takes over the returned window. The look-and-feel is set after construction, so its
// change callback reaches this class's override.
juce::AlertWindow* KSAlertWindow::create (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent)
{
    auto* window = new KSAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                      associatedComponent);
    window->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    return window;
}

juce::Button& KSAlertWindow::getOkButton() noexcept
{
    return *okButton;
}

juce::Button* KSAlertWindow::getMiddleButton() noexcept
{
    return middleButton.get();
}

juce::Button* KSAlertWindow::getCancelButton() noexcept
{
    return cancelButton.get();
}

juce::Button& KSAlertWindow::getCloseButton() noexcept
{
    return *closeButton;
}

void KSAlertWindow::lookAndFeelChanged()
{
    // Unlike the framework's box this never lays the window out again.
    const int flags = getLookAndFeel().getAlertBoxWindowFlags();
    setUsingNativeTitleBar ((flags & juce::ComponentPeer::windowHasTitleBar) != 0);
    // The constructor makes the window non-opaque, which keeps the framework's shadow off whatever
    // the flags say; paint draws its own.
    setDropShadowEnabled (isOpaque() && (flags & juce::ComponentPeer::windowHasDropShadow) != 0);
}

void KSAlertWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    // Before the buttons are made there is nothing to place.
    if (okButton == nullptr)
        return;
    // Right-aligned, 100 px apart, the last at 350.
    int x = 350;
    // Runs from right to left, and a missing button uses up no place. Three buttons stand at 350,
    // 250 and 150; a single OK stands at 350.
    for (auto* button : { cancelButton.get(), middleButton.get(), okButton.get() })
    {
        if (button == nullptr)
            continue;
        button->setBounds (x, h - 42, 90, 20);
        x -= 100;
    }
    closeButton->setBounds (w - 41, 23, 26, 26);
}

void KSAlertWindow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto header = WhiteComponent::makeHeaderPath ((float) w);
    // The 10 px margin leaves room for the shadow, whose radius is 10. The lower limit of 0 keeps
    // a tiny window from giving a negative size.
    const juce::Rectangle<int> panel (10, 10, juce::jmax (0, w - 20), juce::jmax (0, h - 20));
    shadow.drawForRectangle (g, panel);
    g.setColour (panelFill);
    g.fillRoundedRectangle (panel.toFloat(), 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8e8e8), 0.0f, 1.0f, juce::Colour (0xffd0d0d0), 0.0f,
                                             49.0f, false));
    g.fillPath (header);

    // This is the full picture width, and the icon is drawn at half of it. With 54, the icon
    // covers x = 21 to 48 and the title starts at 58. The fallback keeps the title there when the
    // picture fails to load.
    const int iconWidth = iconImage.isValid() ? iconImage.getWidth() : 54;
    if (iconImage.isValid())
        g.drawImage (iconImage, 21, 21, iconImage.getWidth() / 2, iconImage.getHeight() / 2, 0, 0,
                     iconImage.getWidth(), iconImage.getHeight());

    g.setFont (getUIFont());
    g.setColour (juce::Colour (0xff000000));
    // The framework lays out text with line breaks line by line, ignoring the
    // two-line limit; the message's own breaks become spaces so a long one is
    // squeezed and cut like any other.
    const auto oneParagraph = juce::StringArray::fromLines (messageText).joinIntoString (" ");
    // At a height of 180 the message area runs from y = 70 to 127, clear of the buttons at 138.
    g.drawFittedText (oneParagraph, 21, 70, w - 42, h - 123, juce::Justification::centred, 2, 0.0f);
    g.drawFittedText (getName(), iconWidth / 2 + 31, 21, w - 52 - iconWidth / 2, iconWidth / 2,
                      juce::Justification::centredLeft, 1, 0.0f);
}

// Keys are turned into button clicks, so they take the same way out as the mouse. triggerClick
// only posts the click; the box closes after this method has returned.
bool KSAlertWindow::keyPressed (const juce::KeyPress& key)
{
    if (okButton->isRegisteredForShortcut (key))
    {
        okButton->triggerClick();
        return true;
    }
    // Comparing the key code alone also accepts Escape with a modifier held, which the registered
    // shortcut would not match.
    if (cancelButton != nullptr
        && (key.getKeyCode() == juce::KeyPress::escapeKey || cancelButton->isRegisteredForShortcut (key)))
    {
        cancelButton->triggerClick();
        return true;
    }
    // Likewise takes Return with a modifier, but only without a middle button: with three choices
    // Return falls through unhandled.
    if (key.getKeyCode() == juce::KeyPress::returnKey && middleButton == nullptr)
    {
        okButton->triggerClick();
        return true;
    }
    return false;
}

void KSAlertWindow::buttonClicked (juce::Button* button)
{
    // The id set in the constructor becomes the modal result, so the middle button of three ends
    // the box with 2.
    exitModalState (button->getCommandID());
}
