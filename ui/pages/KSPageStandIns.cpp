/*
 * Provides plain pages and windows that a frame can create, size and ask to close. The strum page
 * gets its flat band from the shared base class. The two windows do not close themselves: they
 * send a change message and leave the closing to their listener, and the sample editor first asks
 * for confirmation while tuningSaved is false.
 */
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
KGStrumPanelV2::KGStrumPanelV2 (const juce::Image&, KSPluginExtAPI*, KFGParameterList*, KSPluginControllerAPI*, juce::Component*)
    : KSPageStandIn ("panel.strum", juce::Colour (0xff262429), 1280, 310)
{
}

KGStrumPanelV2::~KGStrumPanelV2() = default;

//==============================================================================
KSSettingsPanelV1::KSSettingsPanelV1 (KSPluginExtAPI*, KFGParameterList*, KSInstrument*, KSPluginControllerAPI*, int)
    : WhiteComponent (nullptr, false), tooltips (this, 700)
{
    setName ("settings");
    setComponentID ("window.settings");
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    setWantsKeyboardFocus (true);
    setSize (windowWidth, windowHeight);
}

KSSettingsPanelV1::~KSSettingsPanelV1()
{
    // The look is a shared instance, so this component lets go of it before its base classes are
    // destroyed.
    setLookAndFeel (nullptr);
}

bool KSSettingsPanelV1::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent.
    if (key != juce::KeyPress::escapeKey)
        return false;
    // The message is delivered asynchronously, so the owner reacts after this handler has
    // returned.
    sendChangeMessage();
    return true;
}

//==============================================================================
KSSampleEditorWindowV1::KSSampleEditorWindowV1 (KFGParameterList* list, KSInstrument*)
    : KSWindowWhite ("Edit"), parameterList (list), tooltips (this, 700)
{
    setComponentID ("window.sampleEditor");
    // The content needs its size first, because the window then fits itself to it. It is a member,
    // hence set as non-owned.
    content.setSize (916, 792);
    setContentNonOwned (&content, true);
    limitSizeToDisplay (550, 300);
}

KSSampleEditorWindowV1::~KSSampleEditorWindowV1()
{
    // Detaches the content before the member itself is destroyed.
    clearContentComponent();
}

void KSSampleEditorWindowV1::requestClose()
{
    // With no parameter list there is nothing unsaved to ask about.
    if (parameterList == nullptr || parameterList->tuningSaved)
    {
        sendChangeMessage();
        return;
    }
    KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (TRANS ("EditUnsavedWarning")),
                                [self = juce::Component::SafePointer<KSSampleEditorWindowV1> (this)] (int answer) {
                                    // The box outlives this call, and the pointer turns null if
                                    // the window is deleted meanwhile. Answer 1 is OK.
                                    if (self == nullptr || answer != 1)
                                        return;
                                    if (self->parameterList != nullptr)
                                        self->parameterList->tuningSaved = true;
                                    self->sendChangeMessage();
                                });
}
