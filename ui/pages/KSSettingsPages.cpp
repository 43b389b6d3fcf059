/*
 * Builds the pages of the settings window and turns their controls into stored settings and engine
 * parameters. Each page creates its controls in its constructor, places them in resized() and
 * paints frames and captions around them, so the fixed coordinates of paint() and resized() have
 * to be changed together. Changes take one of two routes: plain settings are written as text to
 * the "info" section of the config, mostly together with a field of the parameter list, while
 * indexed parameters go through setParameterFromControl. Some changes also post a numbered message
 * to the controller for the editor to act on. The system page additionally polls the engine with a
 * timer, and the about page opens links through LinkLauncher.
 */
#include "ui/pages/KSSettingsPages.h"
#include "base/KSTranslations.h"

#include "base/KSConfigStore.h"
#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSStaticConstants.h"
#include "base/KSUserSamplePath.h"
#include "base/LocalAppInfo.h"
#include "core/KGLocalPluginController.h"
#include "core/KSEditorServices.h"
#include "params/KFGParameterList.h"
#include "params/KSParam.h"
#include "ui/fx/KSADSRCurve.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLanguageSwitch.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/OpenGLSupport.h"

#include "KSKitPictures.h"

#if JUCE_LINUX
 #include <cerrno>
 #include <spawn.h>
 #include <sys/wait.h>
// POSIX leaves it to the program to declare this variable. It is passed to posix_spawn so that the
// browser inherits the environment, such as the display it has to open on.
extern char** environ;
#endif

namespace KSSettingsPageParts
{
    using namespace KSKitPictures;

    // Values are stored as text. Flags pass through trueFalse(), so a reader has to compare with
    // the exact words "true" and "false", as DisplayPage does for "GLEnabled".
    void writeInfo (const juce::String& key, const juce::String& value)
    {
        KSConfigStore::writeConfigValue ("info", key, value);
    }

    juce::String trueFalse (bool on) { return on ? "true" : "false"; }

    // Builds the box inside the page's own optional, so the page owns it and the address &*box
    // stays valid for the comparisons in buttonClicked().
    void checkBox (juce::Component& page, std::optional<KSSimpleStateButton>& box, juce::Button::Listener* listener,
                   const juce::String& id, const char* tooltipKey, bool on)
    {
        box.emplace (listener, settings_check_box_png, settings_check_box_pngSize, false);
        box->setComponentID (id);
        if (tooltipKey != nullptr)
            box->setTooltip (KSTranslations::translate (tooltipKey));
        // Without dontSendNotification, setting the start state could run the page's
        // buttonClicked() and write the setting back while the page is still being built.
        box->setToggleState (on, juce::dontSendNotification);
        page.addAndMakeVisible (*box);
    }

    // The look-and-feel is a shared instance that the box does not own. A page that uses this
    // helper has to detach it again in its destructor.
    void whiteCombo (juce::Component& page, std::optional<KSSimpleComboBox>& box, juce::ComboBox::Listener* listener,
                     const juce::String& id, const char* titleKey)
    {
        box.emplace (listener, combo_white_png, combo_white_pngSize, true);
        box->setComponentID (id);
        box->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        box->setJustificationType (juce::Justification::centredLeft);
        box->setTooltip ({});
        // The title is what a screen reader announces; the visible caption is painted by the page
        // and is not part of the box.
        if (titleKey != nullptr)
            box->setTitle (KSTranslations::translate (titleKey));
        page.addAndMakeVisible (*box);
    }

    void textButton (juce::Component& page, std::optional<FXClickTextButton>& button, juce::Button::Listener* listener,
                     const juce::String& id, const char* textKey)
    {
        button.emplace (listener, dialog_text_button_png, dialog_text_button_pngSize);
        button->setComponentID (id);
        button->setButtonText (KSTranslations::translate (textKey));
        button->setTextColour (juce::Colours::black);
        page.addAndMakeVisible (*button);
    }

    // A value box on one parameter, answering to the page.
    void valueBox (juce::Component& page, std::optional<KSTextSlider>& box, juce::Slider::Listener* listener,
                   KFGParameterList* list, int index, double step, const juce::String& name, const juce::String& id)
    {
        box.emplace (listener, step, nullptr, 0, list, index, name, false, false);
        box->setComponentID (id);
        box->setTooltip ({});
        page.addAndMakeVisible (*box);
    }

    // Clears the tooltip on the way, so a caller that wants one has to set it after this call, as
    // MidiPage does for the velocity sensitivity.
    void slider (juce::Component& page, std::optional<KSSliderH>& s, juce::Slider::Listener* listener,
                 KFGParameterList* list, int index, double step, const juce::String& id)
    {
        s.emplace (listener, step, list, index);
        s->setComponentID (id);
        // The same number as the width of 290 that the pages give these sliders in resized();
        // change both together to keep drag distance and track length alike.
        s->setMouseDragSensitivity (290);
        s->setTooltip ({});
        page.addAndMakeVisible (*s);
    }

    // Casts from the JUCE component to the automation side of the same object. The result is null
    // when the component has no such side, so the slider callbacks test it before asking for an
    // index.
    KSAutomationControl* controlOf (juce::Component* c)
    {
        return dynamic_cast<KSAutomationControl*> (c);
    }

    // The step of a parameter's value boxes: whole numbers unless its range is small.
    double stepOf (KFGParameterList* list, int index)
    {
        // A range of 0..10 still counts as small and gives 0.1, while 0..12 gives 1.0. An index
        // without a parameter falls through to 1.0.
        if (auto* p = list->getParameter (index))
            return (p->maxValue - p->minValue) <= 10.0f ? 0.1 : 1.0;
        return 1.0;
    }
}

using namespace KSSettingsPageParts;

// Callers pass x and y ending in .5 because the line is one pixel thick and centred on the edge:
// at x = 17.5 it covers exactly the pixel column from 17 to 18 and stays sharp.
void KSSettingsPaint::frame (juce::Graphics& g, float x, float y, float w, float h)
{
    g.setColour (juce::Colour (0xffd4d4d4));
    g.drawRoundedRectangle (x, y, w, h, 3.0f, 1.0f);
}

// The key is translated at each paint and not kept, so a repaint is enough to show captions in a
// newly chosen language. Text too wide for its box ends in an ellipsis.
void KSSettingsPaint::caption (juce::Graphics& g, const juce::String& key, int x, int y, int w, int h,
                               juce::Justification justification)
{
    g.setColour (juce::Colours::black);
    g.setFont (getUIFont());
    g.drawText (KSTranslations::translate (key), x, y, w, h, justification, true);
}

//==============================================================================
DisplayPage::DisplayPage (juce::Component* dragTarget, KSPluginExtAPI* p, KFGParameterList* l, KSPluginControllerAPI* c)
    : DraggableComponent (dragTarget), plugin (p), list (l), controller (c)
{
    // The three flags come from the parameter list, where two of them are stored as "off" flags,
    // so they match the boxes without being negated. Their config entries hold the opposite sense;
    // see buttonClicked().
    checkBox (*this, onTop, this, "display.onTop", nullptr, list->dialogsAlwaysOnTop);
    checkBox (*this, animationOff, this, "display.animationOff", "DisableAniC", list->animationOff);
    checkBox (*this, tooltipsOff, this, "display.tooltipsOff", "DisableTtC", list->tooltipsOff);

    whiteCombo (*this, skin, this, "display.skin", "KBSkin");
    // Item IDs start at 1 because JUCE reserves 0 for "nothing selected". The ID is therefore the
    // skin number plus one.
    for (int i = 0; i < 3; ++i)
        skin->addItem (KSTranslations::translate (KeyboardSkinNames[i]), i + 1);
    // Clamps before adding one, so a stored skin of 5 becomes 2 and selects ID 3, the last item,
    // instead of leaving the box empty.
    skin->setSelectedId (juce::jlimit (0, 2, (int) list->keyboardSkin) + 1, juce::dontSendNotification);

    // This setting has no field in the parameter list and is read from the config directly. Only
    // the exact text "false" ticks the box; any other text leaves it unticked.
    checkBox (*this, glOff, this, "display.glOff", "DisableGLC",
              KSConfigStore::readConfigValue ("info", "GLEnabled") == "false");

    whiteCombo (*this, scaling, this, "display.scaling", "UIScalingOpt");
    for (int i = 0; i < (int) std::size (scalingPercents); ++i)
        scaling->addItem (juce::String (scalingPercents[i]), i + 1);
    // Selects by index from 0, not by ID. The limit of 6 is a literal while the loop above follows
    // the size of scalingPercents, so a change to that table has to be matched here.
    scaling->setSelectedItemIndex (juce::jlimit (0, 6, (int) list->scalingIndex), juce::dontSendNotification);

    whiteCombo (*this, language, this, "display.language", "Lan");
    for (int i = 0; i < (int) std::size (LanguageNames); ++i)
        language->addItem (KSTranslations::translate (LanguageNames[i]), i + 1);
    // The silent selection matters here: a notification would reach comboBoxChanged() and switch
    // the language merely because the page was opened.
    language->setSelectedItemIndex (LocalAppInfo::getInstance().getLanguage(), juce::dontSendNotification);
}

// Detaches the shared look-and-feel from the three combo boxes while they still exist; the members
// themselves are destroyed after this body.
DisplayPage::~DisplayPage()
{
    for (auto* box : { &*skin, &*scaling, &*language })
        box->setLookAndFeel (nullptr);
}

void DisplayPage::paint (juce::Graphics& g)
{
    KSSettingsPaint::frame (g, 17.5f, 16.5f, 543.0f, 226.0f);
    // Captions start 7 above their check box, so both share a centre line: this one spans 22..52
    // with its middle at 37, and the box spans 29..44. Captions beside combo boxes start 2 above
    // them for the same reason.
    KSSettingsPaint::caption (g, "DlgOnTop", 57, 22, 300, 30);
    KSSettingsPaint::caption (g, "DisableAni", 57, 52, 200, 30);
    KSSettingsPaint::caption (g, "DisableGL", 57, 82, 200, 30);
    // How the effects page is drawn for the box's setting, beside it.
    g.setColour (juce::Colour (glStateColour));
    g.setFont (getUIFont());
    // Drawn only within glStateArea(), because buttonClicked() repaints just that rectangle when
    // the box changes.
    g.drawText (KSTranslations::translate (glStateKey()), glStateArea(), juce::Justification::centredLeft, true);
    KSSettingsPaint::caption (g, "DisableTt", 57, 112, 200, 30);
    KSSettingsPaint::caption (g, "Language", 32, 142, 200, 30);
    KSSettingsPaint::caption (g, "KBSkin", 32, 172, 200, 30);
    KSSettingsPaint::caption (g, "UIScaling", 32, 202, 200, 30);
}

// The box means "off", so its state is negated before KSOpenGLSupport picks the way of drawing.
// Reading the box and not the config lets the text follow a click at once.
const char* DisplayPage::glStateKey() const
{
    return KSOpenGLSupport::drawingKey (KSOpenGLSupport::drawingFor (! glOff->getToggleState()));
}

void DisplayPage::resized()
{
    onTop->setBounds (32, 29, 15, 15);
    animationOff->setBounds (32, 59, 15, 15);
    glOff->setBounds (32, 89, 15, 15);
    tooltipsOff->setBounds (32, 119, 15, 15);
    language->setBounds (120, 144, 200, 26);
    skin->setBounds (120, 174, 200, 26);
    scaling->setBounds (120, 204, 200, 26);
}

void DisplayPage::buttonClicked (juce::Button* b)
{
    // Read once for all branches: the state the box shows when the callback runs is the one that
    // gets stored.
    const bool on = b->getToggleState();
    if (b == &*onTop)
    {
        list->dialogsAlwaysOnTop = on;
        writeInfo ("DlgAlwaysOnTop", trueFalse (on));
        // The settings window follows at once; the editor applies it to its other windows.
        if (auto* window = getParentComponent())
            window->setAlwaysOnTop (on);
        controller->postEditorMessage (12);
    }
    else if (b == &*animationOff)
    {
        list->animationOff = on;
        // The config entry says "enabled" while the box and the list say "off", so a ticked box
        // stores "false". The OpenGL and tooltip entries are inverted in the same way.
        writeInfo ("AnimationEnabled", trueFalse (! on));
    }
    else if (b == &*glOff)
    {
        // Only the config is written; there is no list field to update. The repaint refreshes the
        // text beside the box, which paint() derives from the box's new state.
        writeInfo ("GLEnabled", trueFalse (! on));
        repaint (glStateArea());
    }
    else if (b == &*tooltipsOff)
    {
        list->tooltipsOff = on;
        writeInfo ("TooltipEnabled", trueFalse (! on));
        controller->postEditorMessage (13);
    }
}

void DisplayPage::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &*skin)
    {
        // An empty selection has index -1 and becomes skin 0 here, whereas the scaling and
        // language branches ignore it. The clamp also keeps the index into KeyboardSkinNames
        // within 0..2.
        const int value = juce::jlimit (0, 2, skin->getSelectedItemIndex());
        list->keyboardSkin = value;
        // The config keeps the skin's name and the list keeps its number, so reordering
        // KeyboardSkinNames changes what a stored number means but not a stored name.
        writeInfo ("KBSkin", KeyboardSkinNames[value]);
        controller->postEditorMessage (1);
    }
    else if (box == &*scaling)
    {
        const int index = scaling->getSelectedItemIndex();
        if (index < 0)
            return;
        list->scalingIndex = index;
        // The list holds the index, but the config gets the text shown in the box, so the stored
        // value does not depend on the item's position.
        writeInfo ("ScalingFactor", scaling->getText());
    }
    else if (box == &*language)
    {
        if (const int index = language->getSelectedItemIndex(); index >= 0)
            KSLanguageSwitch::switchTo (index);
        // The captions are translated while painting, so the whole window is repainted to show
        // them in the new language. A page without a parent has nothing to repaint.
        if (auto* window = getParentComponent())
            window->repaint();
    }
}

//==============================================================================
namespace
{
    // One row per cycle mode. The row number is the value given to the matching radio button, so
    // the order of the table decides which value of parameter 323 a caption stands for.
    struct CycleMode
    {
        const char* captionKey;
        const char* tooltipKey;
    };
    const CycleMode cycleModeTable[] { { "SeparateCycle", "SeparateCycleC" },
                                       { "RoundRobinCycle", "RoundRobinC" },
                                       { "RandomCycle", "RandomC" } };
}

// Keeps only pointers into the services, which therefore have to outlive the page.
SamplePage::SamplePage (juce::Component* dragTarget, KSEditorServices& s)
    : DraggableComponent (dragTarget), plugin (&s.extension()), list (&s.parameters()), controller (&s.controller())
{
    // No start state is set here, unlike in checkBox(): the button receives the list and index 324
    // itself, and buttonClicked() sends its clicks to the same index.
    cyclePlus.emplace (this, settings_check_box_png, settings_check_box_pngSize, list, 324);
    cyclePlus->setComponentID ("sample.cyclePlus");
    cyclePlus->setTooltip (KSTranslations::translate ("CycleX3C"));
    addAndMakeVisible (*cyclePlus);

    textButton (*this, cycleReset, this, "sample.cycleReset", "CycleReset");

    for (int i = 0; i < 3; ++i)
    {
        auto radio = std::make_unique<KSRadioButton> (this, &cycleGroup, i, settings_radio_png, settings_radio_pngSize,
                                                      list, 323, juce::String(), nullptr);
        radio->setComponentID ("sample.cycleMode" + juce::String (i));
        radio->setTitle (KSTranslations::translate (cycleModeTable[i].captionKey));
        radio->setTooltip (KSTranslations::translate (cycleModeTable[i].tooltipKey));
        addAndMakeVisible (*radio);
        // Moving the pointer hands over ownership only; the button stays at the same address, so
        // the page's child list and the comparison in buttonClicked() remain valid.
        cycleModes[(size_t) i] = std::move (radio);
    }

    // The curve gets the plugin and the list directly, not this page as a listener, so its edits
    // do not pass through the callbacks below.
    envelope = std::make_unique<KSADSRCurve> (plugin, list, 326, 330, true);
    addAndMakeVisible (*envelope);
}

SamplePage::~SamplePage() = default;

void SamplePage::paint (juce::Graphics& g)
{
    KSSettingsPaint::frame (g, 17.5f, 16.5f, 543.0f, 101.0f);
    KSSettingsPaint::frame (g, 17.5f, 136.5f, 543.0f, 199.0f);
    KSSettingsPaint::caption (g, "SampleCycle", 33, 21, 100, 30);
    // Captions follow the 100-pixel pitch of the radio buttons in resized(): button i spans 56 +
    // 100 * i to 71 + 100 * i, and its caption starts 6 pixels further right.
    for (int i = 0; i < 3; ++i)
        KSSettingsPaint::caption (g, cycleModeTable[i].captionKey, 77 + 100 * i, 52, 100, 30);
    KSSettingsPaint::caption (g, "CycleX3", 57, 82, 100, 30);
    KSSettingsPaint::caption (g, "GlobalEnvelope", 33, 142, 200, 30);
}

void SamplePage::resized()
{
    for (int i = 0; i < 3; ++i)
        cycleModes[(size_t) i]->setBounds (56 + 100 * i, 59, 15, 15);
    cycleReset->setBounds (356, 56, 90, 20);
    cyclePlus->setBounds (32, 89, 15, 15);
    envelope->setBounds (27, 174, 515, 140);
}

void SamplePage::buttonClicked (juce::Button* b)
{
    if (b == &*cycleReset)
    {
        // The audio thread restarts the round robin at its next render.
        controller->requestCycleCounterReset();
        return;
    }
    if (b == &*cyclePlus)
    {
        // Switch parameters are sent as 1 and -1, not 1 and 0. The check boxes of the MIDI and
        // system pages use the same pair.
        plugin->setParameterFromControl (324, b->getToggleState() ? 1.0f : -1.0f, nullptr);
        return;
    }
    // The loop only finds out whether a cycle radio was clicked. The value comes from the group,
    // which must already hold the clicked button's number when this callback runs.
    for (auto& radio : cycleModes)
        if (b == radio.get())
            plugin->setParameterFromControl (323, (float) cycleGroup.selectedValue, nullptr);
}

//==============================================================================
MidiPage::MidiPage (juce::Component* dragTarget, KSEditorServices& s, int strings)
    : DraggableComponent (dragTarget), plugin (&s.extension()), list (&s.parameters()), services (s),
      controller (&s.controller()),
      stringCount (juce::jlimit (0, 6, strings))
{
    checkBox (*this, midiOut, this, "midi.out", "__MidiOut", list->midiOut);

    // These two radio buttons have no group, no list and index -1, so nothing keeps them exclusive
    // but the code in buttonClicked().
    const char* exportTooltips[] { "MIDIChannelModeC", "MIDIKeySWModeC" };
    for (int i = 0; i < 2; ++i)
    {
        auto button = std::make_unique<KSRadioButton> (this, nullptr, i, settings_radio_png, settings_radio_pngSize,
                                                       nullptr, -1, juce::String(), nullptr);
        button->setComponentID ("midi.export" + juce::String (i));
        button->setToggleState (i == list->midiExportMode, juce::dontSendNotification);
        button->setTooltip (KSTranslations::translate (exportTooltips[i]));
        addAndMakeVisible (*button);
        exportModes[(size_t) i] = std::move (button);
    }

    checkBox (*this, midiGuitar, this, "midi.guitar", "MIDIGuitarModeSwitchC", list->midiGuitarMode);
    textButton (*this, invert, this, "midi.invert", "MIDIInvert");

    // Builds one combo box per string and leaves the remaining places of the array null. The count
    // was clamped to 0..6, which also bounds the six-element copy made when inverting.
    for (int i = 0; i < stringCount; ++i)
    {
        auto box = std::make_unique<KSSimpleComboBox> (this, combo_white_png, combo_white_pngSize, true);
        box->setComponentID ("midi.channel" + juce::String (i));
        box->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        box->setJustificationType (juce::Justification::centredLeft);
        box->setTooltip ({});
        for (int ch = 1; ch <= 16; ++ch)
            box->addItem (juce::String (ch), ch);
        // The list counts channels from 0 and the box from 1: a stored 9 selects ID 10, shown as
        // "10". Values outside 0..15 are clamped first, so some channel is selected in any case.
        box->setSelectedId (juce::jlimit (0, 15, (int) list->midiGuitarChannels[i]) + 1, juce::dontSendNotification);
        addAndMakeVisible (*box);
        channels[(size_t) i] = std::move (box);
    }

    autoOffVelocity.emplace (this, settings_check_box_png, settings_check_box_pngSize, list, 423);
    autoOffVelocity->setComponentID ("midi.autoOffVelocity");
    autoOffVelocity->setTooltip (KSTranslations::translate ("AutoOffVelC"));
    addAndMakeVisible (*autoOffVelocity);

    // Receives a pointer to the services' own thresholds, which is another reason why the services
    // must outlive this page.
    velocityLayers.emplace (&services.velocityThresholds());
    velocityLayers->setComponentID ("midi.velocityLayers");
    velocityLayers->thumbImages = { KSImageCache::getFromMemory (velocity_thumb_1_png, velocity_thumb_1_pngSize),
                                    KSImageCache::getFromMemory (velocity_thumb_2_png, velocity_thumb_2_pngSize),
                                    KSImageCache::getFromMemory (velocity_thumb_3_png, velocity_thumb_3_pngSize),
                                    KSImageCache::getFromMemory (velocity_thumb_4_png, velocity_thumb_4_pngSize) };
    velocityLayers->setTooltip (KSTranslations::translate ("VelLayThresC"));
    addAndMakeVisible (*velocityLayers);

    // The slider and the value box below share parameter 421 and its step, and both report to
    // sliderValueChanged(), so either one can set the value. The tooltips follow afterwards
    // because both helpers clear them.
    slider (*this, velocitySensitivity, this, list, 421, stepOf (list, 421), "midi.velocitySensitivity");
    velocitySensitivity->setTooltip (KSTranslations::translate ("VelSensC"));
    valueBox (*this, velocitySensitivityBox, this, list, 421, stepOf (list, 421), "Velocity Sensitivity",
              "midi.velocitySensitivityBox");
    velocitySensitivityBox->setTooltip (KSTranslations::translate ("VelSensC"));

    const char* accentTooltips[] { "AccentuateModePopC", "AccentuateModePHC" };
    for (int i = 0; i < 2; ++i)
    {
        auto radio = std::make_unique<KSRadioButton> (this, &accentGroup, i, settings_radio_png, settings_radio_pngSize,
                                                      list, 4, juce::String(), nullptr);
        radio->setComponentID ("midi.accent" + juce::String (i));
        radio->setTooltip (KSTranslations::translate (accentTooltips[i]));
        addAndMakeVisible (*radio);
        accents[(size_t) i] = std::move (radio);
    }
}

MidiPage::~MidiPage()
{
    // Places from stringCount upwards were never filled, so they have to be skipped. The others
    // let go of the shared look-and-feel before they are destroyed.
    for (auto& box : channels)
        if (box != nullptr)
            box->setLookAndFeel (nullptr);
}

void MidiPage::paint (juce::Graphics& g)
{
    KSSettingsPaint::frame (g, 17.5f, 16.5f, 543.0f, 161.0f);
    KSSettingsPaint::frame (g, 17.5f, 196.5f, 543.0f, 131.0f);
    KSSettingsPaint::frame (g, 17.5f, 346.5f, 543.0f, 34.0f);
    KSSettingsPaint::caption (g, "MIDIOut", 57, 22, 100, 30);
    KSSettingsPaint::caption (g, "MIDIExportMode", 32, 52, 100, 30);
    // Several captions take their position from the controls, so resized() must have placed those
    // before the first paint. With the button at x = 124 this caption starts at 142.
    KSSettingsPaint::caption (g, "MIDIChannelMode", exportModes[0]->getX() + 18, 52, 150, 30);
    KSSettingsPaint::caption (g, "MIDIKeySWMode", exportModes[1]->getX() + 18, 52, 150, 30);
    KSSettingsPaint::caption (g, "MIDIGuitarModeSwitch", 56, 82, 100, 30);
    KSSettingsPaint::caption (g, "VelLayThres", 32, 202, 200, 30);
    KSSettingsPaint::caption (g, "VelSens", 32, velocitySensitivity->getY() - 2, 100, 30);
    KSSettingsPaint::caption (g, "AutoOffVel", 56, autoOffVelocity->getY() - 7, 100, 30);
    const int accentY = accents[0]->getY() - 7;
    KSSettingsPaint::caption (g, "AccentuateMode", 32, accentY, 120, 30);
    KSSettingsPaint::caption (g, "AccentuateModePop", accents[0]->getX() + 18, accentY, 150, 30);
    KSSettingsPaint::caption (g, "AccentuateModePH", accents[1]->getX() + 18, accentY, 150, 30);
}

void MidiPage::resized()
{
    midiOut->setBounds (32, 29, 15, 15);
    exportModes[0]->setBounds (124, 59, 15, 15);
    exportModes[1]->setBounds (275, 59, 15, 15);
    midiGuitar->setBounds (32, 89, 15, 15);
    // Starts at the row's own y, so the rows below keep their places even when there are no
    // strings and the loop does not run.
    int lastComboY = 114;
    for (int i = 0; i < stringCount; ++i)
    {
        channels[(size_t) i]->setBounds (57 + 70 * i, 114, 60, 26);
        lastComboY = channels[(size_t) i]->getY();
    }
    // Each row hangs below the one above it.
    invert->setBounds (56, lastComboY + 33, 90, 20);
    // From the combo row at 114 the chain gives 147 for the invert button, then 233, 264, 299 and
    // finally 357 for the accent buttons. The frames in paint() are fixed, so changing one offset
    // can push later rows out of their frame.
    velocityLayers->setBounds (56, invert->getY() + 86, 412, 26);
    velocitySensitivity->setBounds (117, velocityLayers->getY() + 31, 290, 26);
    velocitySensitivityBox->setBounds (413, velocitySensitivity->getY(), 30, 26);
    autoOffVelocity->setBounds (32, velocitySensitivity->getY() + 35, 15, 15);
    accents[0]->setBounds (180, autoOffVelocity->getY() + 58, 15, 15);
    accents[1]->setBounds (295, autoOffVelocity->getY() + 58, 15, 15);
}

void MidiPage::buttonClicked (juce::Button* b)
{
    const bool on = b->getToggleState();
    if (b == &*autoOffVelocity)
    {
        plugin->setParameterFromControl (423, on ? 1.0f : -1.0f, &*autoOffVelocity);
    }
    else if (b == &*midiGuitar)
    {
        writeInfo ("midiGuitarMode", trueFalse (on));
        // The list carries this flag twice, and both copies are set together so that they agree
        // after a click.
        list->midiGuitarMode = list->midiGuitarModeCopy = on;
    }
    else if (b == &*invert)
    {
        // All IDs are copied before any box is changed. Writing straight from box to box would
        // overwrite the first half before the second half had read it.
        std::array<int, 6> ids {};
        for (int k = 0; k < stringCount; ++k)
            ids[(size_t) k] = channels[(size_t) k]->getSelectedId();
        // Mirrors the order: channels 1 2 3 4 5 6 become 6 5 4 3 2 1, and with an odd count the
        // middle one stays. Nothing is stored here; the asynchronous notifications reach
        // comboBoxChanged(), which saves each box that changed.
        for (int k = 0; k < stringCount; ++k)
            channels[(size_t) k]->setSelectedId (ids[(size_t) (stringCount - 1 - k)], juce::sendNotificationAsync);
    }
    else if (b == &*midiOut)
    {
        writeInfo ("midiOut", trueFalse (on));
        list->midiOut = on;
    }
    else if (b == exportModes[0].get() || b == exportModes[1].get())
    {
        // Gives the other button the opposite state, so exactly one of the two is on whichever
        // state the click left behind.
        auto* other = b == exportModes[0].get() ? exportModes[1].get() : exportModes[0].get();
        other->setToggleState (! on, juce::dontSendNotification);
        // Has to come after the other button was updated: a click on the second button clears the
        // first only in the line above, and the mode is read from the first.
        const bool byChannel = exportModes[0]->getToggleState();
        writeInfo ("midiExportMode", byChannel ? "channel" : "strman");
        list->setMidiExportMode (byChannel ? 0 : 1);
    }
    else if (b == accents[0].get() || b == accents[1].get())
    {
        // As with the cycle modes, the group supplies the value. The parameter is set before the
        // message is posted, so the message follows the new value.
        plugin->setParameterFromControl (4, (float) accentGroup.selectedValue, nullptr);
        controller->postEditorMessage (26);
    }
}

void MidiPage::comboBoxChanged (juce::ComboBox* box)
{
    for (int i = 0; i < stringCount; ++i)
        if (box == channels[(size_t) i].get())
        {
            // The ID is 0 when nothing is selected; such a value is dropped and must not be stored
            // as channel -1.
            const int id = box->getSelectedId();
            if (id < 1 || id > 16)
                return;
            list->midiGuitarChannels.set ((size_t) i, id - 1);
            // Config keys count the strings the other way round and keep the channel one-based:
            // box 0 set to channel 3 puts 2 into the list at place 0 and "3" under
            // "midiGuitarChannel6". The 6 is fixed, so four strings use the keys 6 down to 3.
            writeInfo ("midiGuitarChannel" + juce::String (6 - i), juce::String (id));
        }
}

// Serves the slider and its value box alike: the index comes from the control that moved, so no
// branch per control is needed.
void MidiPage::sliderValueChanged (juce::Slider* s)
{
    if (auto* control = controlOf (s))
        plugin->setParameterFromControl (control->getIndex(), (float) s->getValue(), control);
}

// Opens a change gesture that sliderDragEnded() closes. Both take the index from the same control,
// so that each begin gets its matching end.
void MidiPage::sliderDragStarted (juce::Slider* s)
{
    if (auto* control = controlOf (s))
        list->beginChangeGesture (control->getIndex());
}

void MidiPage::sliderDragEnded (juce::Slider* s)
{
    if (auto* control = controlOf (s))
        list->endChangeGesture (control->getIndex());
}

//==============================================================================
std::function<void (const juce::String&)> LinkLauncher::replacement;

// When a replacement is set it receives the link unchanged and no browser is started.
void LinkLauncher::open (const juce::String& link)
{
    if (replacement)
    {
        replacement (link);
        return;
    }
#if JUCE_LINUX
    // The framework's launcher leaves its shell unwaited for, one zombie per
    // link. A shell that starts the browser in the background and ends at
    // once is waited for here; the browser itself belongs to init.
    static const char script[] = "(xdg-open \"$1\" || x-www-browser \"$1\" || firefox \"$1\") "
                                 "</dev/null >/dev/null 2>&1 &";
    // Keeps the URL's query parameters. The string must stay alive until posix_spawn returns,
    // because argv points into its buffer.
    const auto url = juce::URL (link).toString (true);
    // With "sh -c", the argument after the script becomes $0 and the next one $1, hence the extra
    // "sh" before the URL. Being an argument of its own, the URL is not parsed as script text, so
    // an "&" in it stays part of the link.
    char* const argv[] = { const_cast<char*> ("/bin/sh"),       const_cast<char*> ("-c"),
                           const_cast<char*> (script),          const_cast<char*> ("sh"),
                           const_cast<char*> (url.toRawUTF8()), nullptr };
    pid_t pid = 0;
    // A result other than 0 means that no child was started, so there is nothing to wait for and
    // the click has no effect.
    if (posix_spawn (&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0)
    {
        int status = 0;
        // A signal can interrupt the wait before the shell has ended, so EINTR tries again. Any
        // other error leaves the loop.
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {}
    }
#else
    juce::URL (link).launchInDefaultBrowser();
#endif
}

//==============================================================================
SystemPage::SystemPage (juce::Component* dragTarget, KSEditorServices& s)
    : DraggableComponent (dragTarget), plugin (&s.extension()), services (s), list (&s.parameters())
{
    const auto englishFont = getUIFont (0);
    // Labels are created empty. The folder gets its text right below, while voices and memory stay
    // blank until the first timer tick.
    const auto labelled = [&] (std::optional<KSSimpleLabel>& label, const juce::String& id, const char* titleKey) {
        label.emplace (id, juce::String());
        label->setComponentID (id);
        label->setFont (englishFont);
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, juce::Colours::black);
        label->setTitle (KSTranslations::translate (titleKey));
        addAndMakeVisible (*label);
    };

    textButton (*this, browse, this, "system.browse", "Browse");
    browse->setTooltip (KSTranslations::translate ("instPathBrowseC"));
    labelled (folder, "system.folder", "__libPath");
    folder->setText (folderLabelText (KSConfigStore::readConfigValue ("inst", "InstDir")), juce::dontSendNotification);

    slider (*this, masterTune, this, list, 419, stepOf (list, 419), "system.masterTune");
    valueBox (*this, masterTuneBox, this, list, 419, stepOf (list, 419), "Master Tune", "system.masterTuneBox");
    slider (*this, maxVoices, this, list, 420, 1.0, "system.maxVoices");
    valueBox (*this, maxVoicesBox, this, list, 420, 1.0, "Max Voices", "system.maxVoicesBox");
    labelled (voices, "system.voices", "__curVoices");
    labelled (memory, "system.memory", "__curMem");
    slider (*this, bendRange, this, list, 317, 1.0, "system.bendRange");
    valueBox (*this, bendRangeBox, this, list, 317, 1.0, "Bend Range", "system.bendRangeBox");
    // Slider and value box of a pair get the same accessible title, since the helpers set none.
    // Inside this loop, s is the control and hides the services parameter of the same name.
    for (auto [s, key] : { std::pair<juce::Component*, const char*> { &*masterTune, "__masterTune" },
                           { &*masterTuneBox, "__masterTune" },
                           { &*maxVoices, "__maxVoices" },
                           { &*maxVoicesBox, "__maxVoices" },
                           { &*bendRange, "__bendRng" },
                           { &*bendRangeBox, "__bendRng" } })
        s->setTitle (KSTranslations::translate (key));

    polyBend.emplace (this, settings_check_box_png, settings_check_box_pngSize, list, 318);
    polyBend->setComponentID ("system.polyBend");
    polyBend->setTooltip (KSTranslations::translate ("PolyBendC"));
    addAndMakeVisible (*polyBend);

    modulation = std::make_unique<KSAHDSCurve> (plugin, list, 470, 474, true);
    addAndMakeVisible (*modulation);

    valueBox (*this, modTime, this, list, 321, 1.0, "Mod Time", "system.modTime");
    modTime->setTextValueSuffix ("ms");
    modTime->setTitle (KSTranslations::translate ("__modTime"));
    valueBox (*this, modPitch, this, list, 319, 1.0, "S-Mod Pitch Range", "system.modPitch");
    modPitch->setTextValueSuffix (KSTranslations::translate ("cents"));
    modPitch->setTitle (KSTranslations::translate ("__modPitchRng"));
    valueBox (*this, modGain, this, list, 320, stepOf (list, 320), "S-Mod Volume Range", "system.modGain");
    modGain->setTextValueSuffix ("db");
    modGain->setTitle (KSTranslations::translate ("__modVolRng"));

    autoMod.emplace (this, settings_check_box_png, settings_check_box_pngSize, list, 322);
    autoMod->setComponentID ("system.autoMod");
    autoMod->setTooltip (KSTranslations::translate ("AutoModC"));
    addAndMakeVisible (*autoMod);

    // Started last, because timerCallback() uses labels and sliders that have to exist by then.
    // The first tick comes half a second after the page was built.
    startTimer (500);
}

// Stops the timer first so that no further tick touches the controls, then drops a chooser that
// may still be open.
SystemPage::~SystemPage()
{
    stopTimer();
    chooser.reset();
}

// Turns the config's marker for a missing entry into an empty text, so the marker itself is not
// shown as a path.
juce::String SystemPage::folderLabelText (const juce::String& stored)
{
    return KSConfigStore::isMiss (stored) ? juce::String() : stored;
}

void SystemPage::paint (juce::Graphics& g)
{
    KSSettingsPaint::frame (g, 17.5f, 16.5f, 543.0f, 131.0f);
    KSSettingsPaint::frame (g, 17.5f, 166.5f, 543.0f, 71.0f);
    KSSettingsPaint::frame (g, 17.5f, 256.5f, 543.0f, 221.0f);
    KSSettingsPaint::caption (g, "Path", 32, 22, 30, 30);
    KSSettingsPaint::caption (g, "MasterTune", 32, 52, 100, 30);
    KSSettingsPaint::caption (g, "MaxVoices", 32, 82, 100, 30);
    // Right-aligned up to x = 92, directly before the number's label at 93. The caption's middle
    // is 127, as is that of the label at 119 with height 16.
    KSSettingsPaint::caption (g, "Voices", 42, 112, 50, 30, juce::Justification::centredRight);
    KSSettingsPaint::caption (g, "Memory", 133, 112, 50, 30, juce::Justification::centredRight);
    KSSettingsPaint::caption (g, "BendRange", 32, 172, 100, 30);
    KSSettingsPaint::caption (g, "PolyBend", 56, 202, 100, 30);
    KSSettingsPaint::caption (g, "Modulation", 33, 270, 100, 15);
    KSSettingsPaint::caption (g, "AutoMod", 481, 270, 100, 15);
    KSSettingsPaint::caption (g, "ModTime", 33, 442, 100, 30);
    KSSettingsPaint::caption (g, "ModGain", 205, 442, 100, 30);
    KSSettingsPaint::caption (g, "ModPitch", 376, 442, 100, 30);
}

void SystemPage::resized()
{
    folder->setBounds (62, 24, 300, 26);
    browse->setBounds (390, 27, 90, 20);
    masterTune->setBounds (111, 54, 290, 26);
    masterTuneBox->setBounds (410, 54, 30, 26);
    maxVoices->setBounds (111, 84, 290, 26);
    maxVoicesBox->setBounds (410, 84, 30, 26);
    voices->setBounds (93, 119, 25, 16);
    memory->setBounds (184, 119, 80, 16);
    bendRange->setBounds (111, 174, 290, 26);
    bendRangeBox->setBounds (410, 174, 30, 26);
    polyBend->setBounds (32, 209, 15, 15);
    autoMod->setBounds (458, 270, 15, 15);
    modulation->setBounds (27, 294, 515, 140);
    modTime->setBounds (99, 443, 60, 26);
    modGain->setBounds (271, 443, 60, 26);
    modPitch->setBounds (442, 443, 60, 26);
}

void SystemPage::buttonClicked (juce::Button* b)
{
    if (b == &*browse)
    {
        // The chooser starts in the shown folder only when it exists.
        const juce::File shown (juce::File::isAbsolutePath (folder->getText()) ? folder->getText() : juce::String());
        const auto start = shown.isDirectory() ? shown
                                               : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        KSPresetLaunchers::ChooserRequest request { KSTranslations::translate ("Select New Path"), start, "*",
                                                    juce::FileBrowserComponent::openMode
                                                        | juce::FileBrowserComponent::canSelectDirectories
                                                        | juce::FileBrowserComponent::filenameBoxIsReadOnly };
        // Destroys the previous chooser before the next one is launched; with the assignment
        // alone, both would exist for a moment.
        chooser.reset();
        // The answer arrives later, when the page may already be closed. The SafePointer is null
        // by then, and the choice is dropped.
        chooser = KSPresetLaunchers::launchChooser (
            request, [self = juce::Component::SafePointer<SystemPage> (this)] (const juce::Array<juce::File>& chosen) {
                if (self != nullptr)
                    self->onSamplePathChosen (chosen);
            });
        return;
    }
    if (b == &*polyBend || b == &*autoMod)
    {
        auto* control = dynamic_cast<KSAutomationControl*> (b);
        plugin->setParameterFromControl (control->getIndex(), b->getToggleState() ? 1.0f : -1.0f, control);
    }
}

// Takes over a chosen folder. A cancelled dialog arrives as an empty list or an empty File and
// changes nothing.
void SystemPage::onSamplePathChosen (const juce::Array<juce::File>& chosen)
{
    if (chosen.isEmpty() || chosen.getFirst() == juce::File())
        return;
    const auto path = chosen.getFirst().getFullPathName();
    // The plugin decides first. If it refuses the path, the label and the stored user sample path
    // keep their old values.
    if (! plugin->setInstrumentPath (path))
        return;
    folder->setText (path, juce::dontSendNotification);
    // Replaces the user sample path only where one is already stored, and stores the parent of the
    // chosen folder: choosing /Samples/Guitar shows that path in the label but stores /Samples.
    if (KSUserSamplePath::read() != KSUserSamplePath::missing)
        KSUserSamplePath::overwriteIfPresent (chosen.getFirst().getParentDirectory().getFullPathName());
}

void SystemPage::timerCallback()
{
    const float megabytes = services.sampleMemoryMiB();
    // Shown with two decimals: 12.5 appears as "12.50MB".
    memory->setText (juce::String (megabytes, 2) + "MB", juce::dontSendNotification);
    const int sounding = services.soundingVoices();
    voices->setText (juce::String (sounding), juce::dontSendNotification);
    // The polyphony stays as it is while voices sound.
    if (maxVoices->isEnabled() && sounding > 0)
    {
        // The slider's own enabled flag remembers the last state, so the controls are touched only
        // when sounding starts or stops. The lock can lag behind the voices by up to one timer
        // interval.
        maxVoices->setEnabled (false);
        maxVoicesBox->setEnabled (false);
    }
    else if (! maxVoices->isEnabled() && sounding == 0)
    {
        maxVoices->setEnabled (true);
        maxVoicesBox->setEnabled (true);
    }
}

// The sliders and value boxes of this page all arrive here, including the three modulation boxes
// that have no slider beside them. The control's index selects the parameter.
void SystemPage::sliderValueChanged (juce::Slider* s)
{
    if (auto* control = controlOf (s))
        plugin->setParameterFromControl (control->getIndex(), (float) s->getValue(), control);
}

void SystemPage::sliderDragStarted (juce::Slider* s)
{
    if (auto* control = controlOf (s))
        list->beginChangeGesture (control->getIndex());
}

// Closes the gesture that sliderDragStarted() opened for the same index.
void SystemPage::sliderDragEnded (juce::Slider* s)
{
    if (auto* control = controlOf (s))
        list->endChangeGesture (control->getIndex());
}

//==============================================================================
const std::array<AboutPage::Link, 6> AboutPage::links { {
    { "FBPage", "https://www.facebook.com/kelvanesound" },
    { "SCPage", "https://soundcloud.com/kelvanesound" },
    { "YTPage", "https://www.youtube.com/@kelvanesound" },
    { "TwPage", "https://twitter.com/kelvanesound" },
    { "KVRPage", "https://www.kvraudio.com/forum/kelvanesound" },
    { "KSPage", "https://www.kelvanesound.com" },
} };

AboutPage::AboutPage (juce::Component* dragTarget, KSPluginExtAPI*) : DraggableComponent (dragTarget)
{
    // Pictures, component IDs and the links table are matched by position alone, so a new or moved
    // entry has to change in all three. Place 5 is the website, which is also treated separately
    // below and in resized().
    const std::pair<const char*, int> pictures[] {
        { about_link_facebook_png, about_link_facebook_pngSize },     { about_link_soundcloud_png, about_link_soundcloud_pngSize },
        { about_link_youtube_png, about_link_youtube_pngSize },       { about_link_twitter_png, about_link_twitter_pngSize },
        { about_link_forum_png, about_link_forum_pngSize },           { about_website_png, about_website_pngSize },
    };
    const char* ids[] { "about.facebook", "about.soundcloud", "about.youtube", "about.twitter", "about.forum", "about.website" };
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i] = std::make_unique<FXClickButton> (this, pictures[i].first, pictures[i].second);
        buttons[i]->setComponentID (ids[i]);
        addAndMakeVisible (*buttons[i]);
    }
    buttons[5]->setUseHoverOverlay (false);
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setTooltip (KSTranslations::translate (links[i].tooltipKey));
}

AboutPage::~AboutPage() = default;

void AboutPage::paint (juce::Graphics& g)
{
    KSSettingsPaint::frame (g, 17.5f, 16.5f, 543.0f, 71.0f);
    KSSettingsPaint::frame (g, 17.5f, 105.5f, 543.0f, 131.0f);
    g.setColour (juce::Colours::black);
    g.setFont (getUIFont());
    const auto right = juce::Justification::centredRight, left = juce::Justification::centredLeft;
    g.drawText (KSTranslations::translate ("VerNum"), 23, 52, 110, 30, right, true);
    g.drawText (version, 150, 52, 110, 30, left, true);
    const std::pair<const char*, const char*> credits[] { { "ProducedBy", "ProducedStaff" },
                                                          { "ProgramBy", "ProgramStaff" },
                                                          { "SampledBy", "SampleStaffVRT" },
                                                          { "RecordBy", "RecordStaffVRT" } };
    // Rows are 30 apart from y = 111, so the fourth ends at 231, just inside the frame's lower
    // edge at 236.5. A fifth row would need a taller frame.
    for (int i = 0; i < 4; ++i)
    {
        g.drawText (KSTranslations::translate (credits[i].first), 23, 111 + 30 * i, 110, 30, right, true);
        g.drawText (KSTranslations::translate (credits[i].second), 150, 111 + 30 * i, 500, 30, left, true);
    }
    g.drawText (KSTranslations::translate ("CopyRightAt"), 264, 351, 300, 16, right, true);
}

void AboutPage::resized()
{
    // The five small buttons start at 377, 417, 457, 497 and 537; the wider website button gets a
    // row of its own beneath them.
    for (int i = 0; i < 5; ++i)
        buttons[(size_t) i]->setBounds (377 + 40 * i, 263, 26, 26);
    buttons[5]->setBounds (454, 305, 107, 31);
}

void AboutPage::buttonClicked (juce::Button* b)
{
    // The position of the clicked button is also its position in the links table, so the order
    // there decides which page opens.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (b == buttons[i].get())
            LinkLauncher::open (links[i].url);
}
