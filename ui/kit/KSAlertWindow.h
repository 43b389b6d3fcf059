#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FXClickButton;
class FXClickTextButton;

// The program's message box: a 460 x 180 white panel with the grey header
// band, a fixed icon, the title beside it, the message below and one to three
// text buttons at the bottom right plus a close button. Each button gives the
// result the framework gives it: one button 1; two buttons 1 and 0; three
// buttons 1, 2 and 0. Return clicks the first button of one or two; Escape
// and the close button give the last button's result (with one button Escape
// is not handled), so closing a question never answers it with its first,
// often destructive, choice. Built by both kit look-and-feels'
// createAlertWindow. Message thread only.
class KSAlertWindow : public juce::AlertWindow, public juce::Button::Listener
{
public:
    KSAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                   const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
                   int numButtons, juce::Component* associatedComponent);
    ~KSAlertWindow() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    juce::Button& getOkButton() noexcept;
    // The middle button of three; null otherwise.
    juce::Button* getMiddleButton() noexcept;
    // The last button of two or three; null with one.
    juce::Button* getCancelButton() noexcept;
    juce::Button& getCloseButton() noexcept;

    // What both kit look-and-feels' createAlertWindow return.
    static juce::AlertWindow* create (const juce::String& title, const juce::String& message,
                                      const juce::String& button1, const juce::String& button2,
                                      const juce::String& button3, juce::MessageBoxIconType iconType,
                                      int numButtons, juce::Component* associatedComponent);

    void buttonClicked (juce::Button*) override;

private:

    std::unique_ptr<FXClickTextButton> okButton;
    std::unique_ptr<FXClickTextButton> middleButton;
    std::unique_ptr<FXClickTextButton> cancelButton;
    std::unique_ptr<FXClickButton> closeButton;
    juce::String messageText;
    juce::DropShadow shadow { juce::Colour (0xff000000), 10, {} };
    juce::Image iconImage;
    int buttonCount;
};
