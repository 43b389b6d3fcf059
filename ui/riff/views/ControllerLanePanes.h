#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/riff/views/RiffViewCommon.h"

#include <functional>

class KSRiffer;

// One lane slot's button in the controller lane's left pane: the lane's
// title in the slot's colour; a click makes the slot current, a double-click
// selects every point of the lane, a right-click offers the lane menu.
class ControllerButton : public juce::Component
{
public:
    ControllerButton (int slot, KSRiffer* riffer, int* currentLaneIndex, bool* laneVisible, int* laneNumbers,
                      std::function<void (int)> onClicked, SortedSelectedElements* selection);
    ~ControllerButton() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The lane menu, rebuilt before each showing: item 1 "Velocity", item
    // i + 2 lane i's title ("* " before lanes that hold points).
    void rebuildLaneMenu();
    // The menu's answer: another lane for this slot (swapping with a slot
    // that already shows it); 0 (dismissed) does nothing.
    void chooseLane (int result);

    const int slot;
    juce::PopupMenu laneMenu;
    int menusShown = 0;

private:
    KSRiffer* riffer;
    int* currentLaneIndex;
    bool* laneVisible;
    int* laneNumbers;
    std::function<void (int)> onClicked;
    SortedSelectedElements* selection;
};

// The controller lane's left pane: five rows of a lane button and a
// visibility toggle.
class ControllerLeftPane : public juce::Component, public juce::Button::Listener
{
public:
    ControllerLeftPane (KSRiffer* riffer, int* currentLaneIndex, bool* laneVisible, int* laneNumbers,
                        SortedSelectedElements* selection, std::function<void()> onLanesChanged);
    ~ControllerLeftPane() override;

    void refreshToggles();
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    ControllerButton& getButton (int slot) { return *buttons.get (slot); }
    KSSimpleStateButton& getToggle (int slot) { return *toggles.get (slot); }

private:
    int* currentLaneIndex;
    bool* laneVisible;
    int* laneNumbers;
    InplaceMemberArray<ControllerButton, 5> buttons;
    InplaceMemberArray<KSSimpleStateButton, 5> toggles;
    std::function<void()> onLanesChanged;
    SortedSelectedElements* selection;
    KSRiffer* riffer;
};

// The bar of seven controller presets over the controller lane.
class CCPresetComponent : public juce::Component, public juce::Button::Listener, public juce::SettableTooltipClient
{
public:
    static constexpr int numPresets = 7;

    explicit CCPresetComponent (std::function<void (int)> onPreset);
    ~CCPresetComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    KSClickButton& getButton (int index) { return *presetButtons.get (index); }

private:
    InplaceMemberArray<KSClickButton, numPresets> presetButtons;
    std::function<void (int)> onPreset;
};
