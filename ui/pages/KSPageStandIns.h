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

// The effects page: its OpenGL rendering attached or not, its tooltip
// timer, the module shown.
class FXPanelWrapped : public KSPageStandIn
{
public:
    FXPanelWrapped (KSPluginExtAPI* processor, KFGParameterList* parameterList, const juce::Image& background);
    ~FXPanelWrapped() override;
    void paint (juce::Graphics&) override;

    void startGLRendering() { glAttached = true; }
    void stopGLRendering() { glAttached = false; }
    bool isGLAttached() const { return glAttached; }
    void hideModules() { count ("hideModules"); }
    void showModule (int index)
    {
        shownModule = index;
        count ("showModule");
    }
    int getShownModule() const { return shownModule; }
    void setTimerActive (bool on) { timerActive = on; }
    bool isTimerActive() const { return timerActive; }
    // The delay editor's tempo read-out follows the host (editor message 0).
    void refreshTempoSlider() { count ("refreshTempoSlider"); }

    const juce::Image& getBackground() const { return background; }

private:
    juce::Image background;
    bool glAttached = false, timerActive = false;
    int shownModule = -1;
};
