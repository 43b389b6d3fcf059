#include "ui/pages/KSPageStandIns.h"

#include "params/KFGParameterList.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"

KSPageStandIn::KSPageStandIn (const juce::String& componentId, juce::Colour f, int width, int height) : fill (f)
{
    setComponentID (componentId);
    setSize (width, height);
}

void KSPageStandIn::paint (juce::Graphics& g)
{
    g.fillAll (fill);
    g.setColour (fill.brighter (0.25f));
    g.fillRect (0, 0, getWidth(), 1);
}

//==============================================================================
FXPanelWrapped::FXPanelWrapped (KSPluginExtAPI*, KFGParameterList*, const juce::Image& composed)
    : KSPageStandIn ("panel.fx", juce::Colour (0xff202428), 1280, 310), background (composed)
{
}

FXPanelWrapped::~FXPanelWrapped() = default;

void FXPanelWrapped::paint (juce::Graphics& g)
{
    if (background.isValid())
        drawImageHalfSize (g, 0, 0, background);
    else
        KSPageStandIn::paint (g);
}
