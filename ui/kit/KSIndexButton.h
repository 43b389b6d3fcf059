#pragma once

#include "params/KSAutomationControl.h"
#include "ui/kit/KSImageControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class KSParameterList;
class KSSimpleStateButton;

// Buttons that choose one value of an integer parameter, bound by the kit's
// protocol (see KSStateButton.h). Message thread only.

// Steps through the parameter's values on each click (modulo their count),
// one picture frame and optional text per value. Right button or Alt on
// release opens MIDI learn; Ctrl on release resets to the default and tells
// the listener once, without a step.
class KSIndexButton : public juce::Button, public KSImageControl, public KSAutomationControl
{
public:
    KSIndexButton (juce::Button::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                   int parameterIndex, juce::StringArray texts, bool interactive);
    ~KSIndexButton() override;

    bool isBound() const { return getParam() != nullptr; }

    void setIndex (int v);
    void enableHoverOverlay() { useHoverOverlay = true; }
    // Values the button steps through: the parameter's, or, unbound, the picture's whole frames.
    int valueCount() const;

    void mouseUp (const juce::MouseEvent&) override;
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void update() override;

    juce::StringArray texts;
    int currentIndex = 0;
    juce::Button::Listener* clickListener = nullptr;
    bool useHoverOverlay = false;
};

// Lists the parameter's values in a menu (ids value + 1); the owner's
// onChange writes the choice. Values beyond the enabled table stay enabled.
class KSPopUpIndexButton : public KSIndexButton
{
public:
    static constexpr int enabledTableSize = 48;

    KSPopUpIndexButton (juce::Button::Listener* listener, const void* imageData, int imageSize, KSParameterList* list,
                        int parameterIndex, juce::StringArray items, juce::String prefix);
    ~KSPopUpIndexButton() override;

    // The menu of the parameter's values.
    juce::PopupMenu buildMenu() const;
    // What the menu's completion does with a result (0: dismissed).
    void menuResult (int result);

    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::String prefix;
    std::array<bool, enabledTableSize> itemEnabled;
    bool choiceMade = false;
    std::function<void (KSPopUpIndexButton*)> onChange;
    bool menuOpen = false;
};

// A row of small picture toggles, one per value, shown like a popup by its
// owner; a choice hides the row and is reported by change message.
class KSImageIndexButton : public juce::Button, public juce::Button::Listener, public KSAutomationControl
{
public:
    using Item = std::pair<const void*, int>;

    KSImageIndexButton (const std::vector<Item>& items, KSParameterList* list, int parameterIndex,
                        juce::ChangeListener* listener);
    ~KSImageIndexButton() override;

    void showWithSelection (int v);
    juce::Rectangle<int> getIdealBounds() const;
    void setItemTooltip (int i, const juce::String& text);
    juce::Image getItemImage (int i) const;

    void setVisible (bool shouldBeVisible) override { juce::Button::setVisible (shouldBeVisible); }
    void resized() override;
    void paintButton (juce::Graphics&, bool, bool) override {}
    void buttonClicked (juce::Button*) override;
    void update() override;

    std::vector<std::unique_ptr<KSSimpleStateButton>> itemButtons;
    std::vector<juce::Image> itemImages;
    int selectedIndex = 0;
};
