#pragma once

#include "ui/kit/KSTooltipWindow.h"
#include "ui/kit/KSWindowWhite.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KSPluginExtAPI;
class KFGParameterList;
class KSInstrument;
class KSPluginControllerAPI;
class KSTabPlayer;

// The editor's pages and child windows before their own work lands: each
// has its class name, its size and the operations the editor frame calls,
// and records what it was asked, so the frame's page switch and editor
// messages can be driven and seen today. Each later page replaces its
// stand-in here with the real class of the same name. Message thread only.

// Shared look of a page stand-in: a flat panel in the page's band.
class KSPageStandIn : public juce::Component
{
public:
    KSPageStandIn (const juce::String& componentId, juce::Colour fill, int width, int height);
    void paint (juce::Graphics&) override;

    // How many times each editor reaction reached this page.
    int calls (const juce::String& reaction) const { return counts[reaction]; }

protected:
    void count (const juce::String& reaction) { counts.set (reaction, (int) counts[reaction] + 1); }

private:
    juce::Colour fill;
    juce::NamedValueSet counts;
};

class KGStrumPanelV2 : public KSPageStandIn
{
public:
    KGStrumPanelV2 (const juce::Image& background, KSPluginExtAPI* processor, KFGParameterList* parameterList,
                    KSPluginControllerAPI* controller, juce::Component* editor);
    ~KGStrumPanelV2() override;

    void refreshHostTempo() { count ("refreshHostTempo"); }
    void repaintSequenceGrid() { count ("repaintSequenceGrid"); }
    void updateFromStrummer() { count ("updateFromStrummer"); }
};

// The settings window: a white panel on the desktop of its own; Escape asks
// its owner to close it (a change message).
class KSSettingsPanelV1 : public WhiteComponent, public juce::ChangeBroadcaster
{
public:
    static constexpr int windowWidth = 700, windowHeight = 520;

    KSSettingsPanelV1 (KSPluginExtAPI* processor, KFGParameterList* parameterList, KSInstrument* engine,
                       KSPluginControllerAPI* controller, int stringCount);
    ~KSSettingsPanelV1() override;

    bool keyPressed (const juce::KeyPress&) override;
    void setTooltipsEnabled (bool on) { tooltips.setPolling (on); }
    bool areTooltipsPolling() const { return tooltips.isPolling(); }

private:
    KSTooltipWindow tooltips;
};

// The sample editor's window. Its close request asks "EditUnsavedWarning"
// while sample edits are unsaved; OK drops them (the flag is set) and asks
// the owner to close it, Cancel keeps it.
class KSSampleEditorWindowV1 : public KSWindowWhite, public juce::ChangeBroadcaster
{
public:
    KSSampleEditorWindowV1 (KFGParameterList* parameterList, KSInstrument* engine);
    ~KSSampleEditorWindowV1() override;

    void closeButtonPressed() override { requestClose(); }
    void requestClose();
    void setTooltipsEnabled (bool on) { tooltips.setPolling (on); }
    bool areTooltipsPolling() const { return tooltips.isPolling(); }
    // Editor message 14: the table shows the engine's current sample.
    void selectCurrentSample() { ++currentSampleRequests; }
    int currentSampleRequests = 0;

private:
    KFGParameterList* parameterList;
    juce::Component content;
    KSTooltipWindow tooltips;
};
