#pragma once

#include "base/KSEngineEvent.h"
#include "base/KSFileExporter.h"
#include "ui/kit/KSImageControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

class KSPluginControllerAPI;

// Push buttons with a two-frame picture (2x art: frame 1 while pressed) and
// the buttons built on them. None is bound to a parameter. Message thread only.
class KSClickButton : public juce::Button, public KSImageControl
{
public:
    KSClickButton (juce::Button::Listener* listener, const void* imageData, int imageSize, juce::String text);
    ~KSClickButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // Off: the highlighted state dims the picture instead of the overlay.
    bool useHoverOverlay = true;
};

// Opens a menu of numbered or named items (or one built elsewhere) when clicked.
class KSPopUpClickButton : public KSClickButton
{
public:
    void setMenuCallback (std::function<void (int)> callback) { onMenuResult = std::move (callback); }

    void clicked() override;

    // Texts of the items, owned by the caller; null numbers them "1".."n".
    const juce::String* itemTexts = nullptr;
    int itemCount = 0;
    // Shown instead of the numbered menu when set; owned by the caller.
    juce::PopupMenu* externalMenu = nullptr;
    // Receives the chosen id, 0 when the menu was dismissed.
    std::function<void (int)> onMenuResult;

protected:
    KSPopUpClickButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                        const juce::String* itemTexts, int itemCount);
};

class KSPopUpClickButtonV1 : public KSPopUpClickButton
{
public:
    KSPopUpClickButtonV1 (juce::Button::Listener* listener, const void* imageData, int imageSize,
                          const juce::String* itemTexts, int itemCount);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// Drag a file out of the editor: the first drag of a press asks the exporter
// for the file (a temporary MIDI file the exporter keeps in its own private
// folder) and offers it to the operating system's drag and drop, copy only.
// The button never clicks.
class KSExportClickButton : public KSClickButton, public juce::DragAndDropContainer
{
public:
    // The exporter (the page's riffer, sequencer or tab player) outlives the button.
    KSExportClickButton (KSFileExporter* exporter, const void* imageData, int imageSize, juce::String text);
    ~KSExportClickButton() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    KSFileExporter* exporter = nullptr;
    bool dragStarted = false;

protected:
    // Hands the files to the operating system; a seam for tests.
    virtual void offerFiles (const juce::StringArray& files);
};

// Plays one note while held, through the controller's editor-to-engine
// queue. The note-on that was sent is remembered, and its note-off always
// follows: on release, when the button is disabled, and when it goes away.
class KSMIDIClickButton : public KSClickButton
{
public:
    static constexpr int velocity = 80;

    KSMIDIClickButton (KSPluginControllerAPI* controller, int noteNumber);
    ~KSMIDIClickButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override;

    // The event the button posts: channel 1, played at once, from the host road.
    static KSEngineEvent noteEvent (bool on, int noteNumber);

    KSPluginControllerAPI* controller = nullptr;
    int noteNumber = 60;

private:
    void releaseNote();

    int soundingNote = -1;
};

// A picture button that opens a menu of named entries and shows the picture
// of the chosen one (frame 1 of 2 under the pointer), drawn at half size.
class KSPopupImageIndexButton : public juce::Button
{
public:
    // A menu row: the tick picture when ticked, then the text in the language's font.
    class CustomTextComponent : public juce::PopupMenu::CustomComponent
    {
    public:
        CustomTextComponent (const juce::String& text, bool ticked, int idealWidth);
        ~CustomTextComponent() override;

        void paint (juce::Graphics&) override;
        void getIdealSize (int& idealWidth, int& idealHeight) override;

        juce::String text;
        bool ticked = false;
        juce::Image tickImage;
        int idealWidth = 130;
        static constexpr int textEndGap = 8;
    };

    KSPopupImageIndexButton (juce::Button::Listener* listener,
                             const std::vector<std::pair<juce::String, juce::Image>>& entries);
    ~KSPopupImageIndexButton() override;

    void setSelectedIndex (int i);
    // What the menu's completion does with a result.
    void menuResult (int result);

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    std::vector<juce::Image> images;
    std::vector<juce::String> texts;
    juce::PopupMenu menu;
    int selectedIndex = -1;
    int itemWidth = 130;
    juce::Button::Listener* listener = nullptr;
    std::function<void (int)> menuCallback;
};
