/*
 * Builds an instrument page whose controls write straight through to numbered parameters. The
 * constructor makes the controls and calls setSize last, which places them. User actions return
 * through the listener methods, which read the parameter number off the control and pass the new
 * value on with that control as sender. The articulation buttons work the other way round: a click
 * posts a key switch to the engine, and the lit state is set later from the articulation code the
 * control module reports. Slider drags are bracketed by gesture calls on the parameter list.
 */
#include "ui/pages/KFGMainPanel.h"
#include "base/KSTranslations.h"
#include "ui/kit/KSCursors.h"

#include "base/KSEngineEvent.h"
#include "base/KSPluginExtAPI.h"
#include "base/LocalAppInfo.h"
#include "core/KSEditorServices.h"
#include "params/KFGLocalCtrlModule.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include <KSKitPictures.h>

namespace KFGMainPanelParts
{
    using namespace KSKitPictures;

    // Pairs encoded picture bytes with their length so that a table can be indexed by one number.
    // It owns nothing; the pointer must stay valid for as long as the table is used.
    struct Picture
    {
        const char* data;
        int size;
    };

    // Parameters of the page.
    enum
    {
        // These numbers go unchanged to getIntValue, isOn and setParameterFromControl, so each
        // must stay equal to the parameter's place in the list. The (int) casts at the emplace
        // calls turn them into plain integers there.
        mic1Volume = 0,
        mic2Volume = 1,
        masterVolume = 2,
        pan = 3,
        doublingWidth = 8,
        doublingToggleParam = 9,
        releaseGain = 10,
        fxGain = 11,
        fretReleaseGain = 12,
        fretSound = 13,
        capo = 15,
        pitchBend = 16,
        vibrato = 17,
        soundMode = 305,
        openStringFirstParam = 312,
        holdPedalParam = 313,
        playMode = 314,
        autoLegatoParam = 315,
        strokeNoiseParam = 316,
        capoLogicParam = 325,
        riffPlay = 414,
    };

    // In the same order as `articulations`: one index picks a button's picture, note, place and
    // lit codes, so a row moved in one table has to move in the other.
    const Picture articulationPictures[8] {
        { articulation_sus_png, articulation_sus_pngSize }, { articulation_pm_png, articulation_pm_pngSize },
        { articulation_nh_png, articulation_nh_pngSize },   { articulation_ph_png, articulation_ph_pngSize },
        { articulation_sio_png, articulation_sio_pngSize }, { articulation_ls_png, articulation_ls_pngSize },
        { articulation_hp_png, articulation_hp_pngSize },   { articulation_sg_png, articulation_sg_pngSize },
    };

    // The two fader rows: parameter, tooltip key, value field name, x.
    struct FaderRow
    {
        // Parameter number shared by the fader and the value field under it.
        int parameter;
        // A translation key, not the text itself; show() looks it up.
        const char* tooltip;
        const char* valueName;
        // Left edge of the fader; its value field starts 11 pixels further left.
        int x;
    };
    // The first row works out at 387, 427 and 467, the second at 809, 849 and 889. The microphone
    // mode box uses micModeX too, so changing it moves the first three faders with it, while the
    // caption coordinates in paint stay put.
    constexpr int micModeX = 327, faderRowOneX = micModeX + 60, faderPitch = 40, faderRowTwoX = 809;
    // The row number is also the slot in `faders` and `faderValues`. Row 1 has to stay the second
    // microphone, because updateMic2Enablement reaches it by that position.
    const FaderRow faderRows[6] {
        { mic1Volume, "DIC", "Mic 1", faderRowOneX },
        { mic2Volume, "StereoDIC", "Mic 2", faderRowOneX + faderPitch },
        { masterVolume, "Master", "Master", faderRowOneX + 2 * faderPitch },
        { releaseGain, "REL", "Gain0", faderRowTwoX },
        { fxGain, "FXG", "Gain1", faderRowTwoX + faderPitch },
        { fretReleaseGain, "FSR", "Gain2", faderRowTwoX + 2 * faderPitch },
    };
    // Gives pan 510, width 576 and the doubling toggle 636; capo stands on its own at 678, so
    // shifting pan does not move it.
    constexpr int panX = 510, widthX = panX + 66, doublingX = widthX + 60, capoX = 678;

    // Translation keys in the order of the parameter's values: the chosen item's index is what
    // gets written, and the same index picks the row of the item picture strip.
    const char* const playModeNames[5] { "instMode", "kbMode", "soloMode", "fifthMode", "octaveMode" };

    juce::Image mainPicture (const char* data, int size)
    {
        return KSImageCache::getFromMemory (data, size);
    }
}

// Columns are tooltip key, note, x, y and the two codes that light the button. Where both codes
// are equal, one code lights it. Code 99 stands in the first two rows, so it lights two buttons at
// once.
const std::array<KFGMainPanel::Articulation, 8> KFGMainPanel::articulations { {
    { "SusC", 24, 141, 85, 96, 99 },
    { "PMC", 26, 177, 85, 98, 99 },
    { "NHC", 25, 159, 52, 97, 97 },
    { "PHC", 23, 105, 85, 95, 95 },
    { "SIOC", 27, 195, 52, 100, 100 },
    { "LSC", 28, 213, 85, 101, 101 },
    { "HPC", 29, 249, 85, 102, 102 },
    { "SGC", 30, 267, 52, 103, 103 },
} };

// A plain search that returns matches in table order: 99 gives indices 0 and 1, 97 gives index 2
// alone, and -1, which no row holds, gives an empty list.
juce::Array<int> KFGMainPanel::buttonsLitBy (int code)
{
    using namespace KFGMainPanelParts;
    juce::Array<int> lit;
    for (int i = 0; i < (int) articulations.size(); ++i)
        if (articulations[(size_t) i].litCodeA == code || articulations[(size_t) i].litCodeB == code)
            lit.add (i);
    return lit;
}

// Keeps only the addresses of what the services hand out, so the services must outlive the page.
KFGMainPanel::KFGMainPanel (const void* backgroundData, int backgroundSize, KSEditorServices& services)
    : processor (&services.extension()), parameterList (&services.parameters()), levelSource (services.outputLevels())
{
    using namespace KFGMainPanelParts;
    setComponentID ("panel.main");
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    // Null data selects the built-in background, and the size passed in is then ignored.
    if (backgroundData != nullptr)
        background = KSLazyImage::decodedNow (backgroundData, backgroundSize);
    else
        background = KSLazyImage::decodedNow (main_background_png, main_background_pngSize);
    chooseCaptionPicture();
    // Has to be set before the first addFader or addKnob call, since both hand this font to their
    // value fields.
    valueFont = KSFont ("DINPro", "Regular", 14.0f).toFont();

    for (int i = 0; i < (int) articulations.size(); ++i)
    {
        // Null list and -1 leave the button unbound. buttonClicked must therefore catch these
        // buttons before its general branch, which would write to parameter -1.
        auto* b = articulationButtons.constructAt (i, this, articulationPictures[i].data, articulationPictures[i].size,
                                                   nullptr, -1, nullptr, juce::String());
        setKitCursor (*b, juce::MouseCursor::PointingHandCursor);
        show (*b, articulations[(size_t) i].tooltip, "main.articulation." + juce::String (articulations[(size_t) i].note));
    }

    for (int i = 0; i < 3; ++i)
        addFader (i, faderRows[i].parameter, faderRows[i].tooltip, faderRows[i].valueName);
    addKnob (panKnob.emplace (this, 1.0, main_knob_png, main_knob_pngSize, parameterList, (int) pan), pan, "PAN", "Pan", 1.0);
    auto* widthDial = addKnob (widthKnob.emplace (this, 1.0, main_knob_png, main_knob_pngSize, parameterList, (int) doublingWidth),
                           doublingWidth, "DoublingWidth", "Double Width", 1.0);
    // Makes the slider report once when the mouse is let go instead of at each movement, so a drag
    // leads to a single write of the width.
    widthDial->setChangeNotificationOnlyOnRelease (true);
    addToggle (doublingToggle, on_off_toggle_png, on_off_toggle_pngSize, doublingToggleParam, "DoublingToggle");
    for (int i = 3; i < 6; ++i)
        addFader (i, faderRows[i].parameter, faderRows[i].tooltip, faderRows[i].valueName);
    addToggle (fretSoundToggle, on_off_toggle_png, on_off_toggle_pngSize, fretSound, "FingeringSoundC");
    addKnob (capoKnob.emplace (this, 1.0, main_knob_png, main_knob_pngSize, parameterList, (int) capo), capo, "Capo", "Capo", 1.0);
    // The wheels skip addKnob because they have no value field beneath them.
    show (*pitchWheel.emplace (this, 0.01, main_wheel_png, main_wheel_pngSize, parameterList, (int) pitchBend), "PitchBend",
          "main.pitchBend");
    show (*vibratoWheel.emplace (this, 0.01, main_wheel_png, main_wheel_pngSize, parameterList, (int) vibrato),
          "ManualVibratoWheel", "main.vibrato");

    // The keyboard is optional: without a keyboard state or a parameter list it is not built,
    // which is why later uses test it for null.
    if (processor != nullptr && processor->keyboardState != nullptr && parameterList != nullptr)
    {
        auto* k = keyboard.emplace (*processor->keyboardState, &parameterList->keyboardSkin);
        k->setLookAndFeel (&KSLookAndFeelV1::getInstance());
        k->setComponentID ("main.keyboard");
        addAndMakeVisible (*k);
    }
    // The meter keeps reading from levelSource. That member is declared before the meter, so it is
    // destroyed after it.
    auto* m = meter.emplace (&levelSource, 13, 12, 1, 7, 6, 0.0f, -60.0f);
    m->setColours (0xff585b5c, 0xff039a50, 0xffdaa503, 0xffd93a03);
    m->setComponentID ("main.meter");
    addAndMakeVisible (*m);

    addToggle (holdPedal, hold_pedal_png, hold_pedal_pngSize, holdPedalParam, "HoldPedalC");

    auto* modes = playModeBox.emplace (this, nullptr, 0, parameterList, (int) playMode);
    modes->setName ("PlayMode");
    const auto items = mainPicture (play_mode_items_png, play_mode_items_pngSize);
    for (int k = 0; k < 5; ++k)
    {
        // Item ids start at 1 because a ComboBox uses 0 for no selection; the zero-based index,
        // not the id, is the parameter's value.
        modes->addItem (KSTranslations::translate (playModeNames[k]), k + 1);
        // The strip holds five rows 68 pixels high, so item 0 starts at y 0 and item 4 at y 272.
        // The clipped images refer to the strip's pixels instead of copying them.
        modes->addItemImage (items.getClippedImage ({ 0, 68 * k, 104, 68 }));
    }
    show (*modes, "PlayingModeSwitchC", "main.playMode");
    if (parameterList != nullptr)
        modes->setSelectedItemIndex (parameterList->getIntValue (playMode), juce::dontSendNotification);

    show (*autoLegato.emplace (this, auto_legato_png, auto_legato_pngSize, parameterList, (int) autoLegatoParam,
                               juce::StringArray(), true),
          "AutoLegatoModeSwitchC", "main.autoLegato");
    addToggle (openStringFirst, open_string_first_png, open_string_first_pngSize, openStringFirstParam, "OpenStringFirstC");
    addToggle (strokeNoise, stroke_noise_png, stroke_noise_pngSize, strokeNoiseParam, "StrokeNoiseC");

    auto* mic = micModeBox.emplace (this, nullptr, 0, parameterList, (int) soundMode);
    mic->addItem (KSTranslations::translate ("stereoMode"), 1);
    mic->addItem (KSTranslations::translate ("monoMode"), 2);
    mic->addItemImage (mic_mode_stereo_png, mic_mode_stereo_pngSize);
    mic->addItemImage (mic_mode_mono_png, mic_mode_mono_pngSize);
    // Parameter value 0 selects id 1 and value 1 selects id 2. No notification is sent, so loading
    // the current value is not written back as an edit.
    if (parameterList != nullptr)
        mic->setSelectedId (parameterList->getIntValue (soundMode) + 1, juce::dontSendNotification);
    show (*mic, "MicModeC_Electric", "main.micMode");

    show (*capoLogic.emplace (this, capo_logic_png, capo_logic_pngSize, parameterList, (int) capoLogicParam,
                              juce::StringArray(), true),
          "CapoLogicModeC", "main.capoLogic");

    // The lit buttons and the second microphone's enabled state are worked out from current
    // values, so both are brought up to date once here, after the controls they touch exist.
    updatePlayModeButtons();
    updateMic2Enablement();
    // Comes last because it runs resized at once, and resized passes over a control that has not
    // been built yet.
    setSize (width, height);
}

KFGMainPanel::~KFGMainPanel()
{
    // The members are still alive in this body, so the timer is stopped and the shared look and
    // feel detached before destruction starts. The keyboard was given the look separately and so
    // has to be cleared separately.
    stopMeterTimer();
    if (auto* k = keyboard.get())
        k->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Returns the control it was given, so an emplace call can be wrapped directly. Being a template
// defined here, it can be used only from this source file.
template <typename Control>
Control& KFGMainPanel::show (Control& c, const char* tooltip, const juce::String& id)
{
    using namespace KFGMainPanelParts;
    c.setTooltip (KSTranslations::translate (tooltip));
    c.setComponentID (id);
    addAndMakeVisible (c);
    return c;
}

// Makes the fader and its value field on the same parameter with the same 0.01 step, and puts them
// at the same index in the two arrays so that resized can pair them.
KSKnob* KFGMainPanel::addFader (int i, int parameter, const char* tooltip, const juce::String& valueName)
{
    using namespace KFGMainPanelParts;
    auto* f = faders.constructAt (i, this, 0.01, main_fader_png, main_fader_pngSize, parameterList, parameter);
    show (*f, tooltip, "main.fader." + juce::String (parameter));
    auto* v = faderValues.constructAt (i, this, 0.01, nullptr, 0, parameterList, parameter, valueName, false, false);
    v->setFont (valueFont);
    show (*v, tooltip, "main.value." + juce::String (parameter));
    return f;
}

// Takes a knob the caller has already constructed and adds its value field. The caller gives
// `step` here and to the knob itself; the two should agree.
KSKnob* KFGMainPanel::addKnob (KSKnob* knob, int parameter, const char* tooltip, const juce::String& valueName, double step)
{
    using namespace KFGMainPanelParts;
    show (*knob, tooltip, "main.knob." + juce::String (parameter));
    // Every parameter other than pan and capo ends up in widthValue, so a further knob needs its
    // own branch or it would take over the width field.
    InplaceMember<KSTextSlider>& holder = parameter == pan ? panValue : (parameter == capo ? capoValue : widthValue);
    auto* v = holder.emplace (this, step, nullptr, 0, parameterList, parameter, valueName, false, false);
    v->setFont (valueFont);
    show (*v, tooltip, "main.value." + juce::String (parameter));
    return knob;
}

// The button's picture comes from the bytes given here; its clicks reach the last branch of
// buttonClicked, which writes 1 or 0.
KSStateButton* KFGMainPanel::addToggle (InplaceMember<KSStateButton>& holder, const void* data, int size, int parameter,
                                        const char* tooltip)
{
    using namespace KFGMainPanelParts;
    auto* b = holder.emplace (this, data, size, parameterList, parameter, nullptr, juce::String());
    show (*b, tooltip, "main.toggle." + juce::String (parameter));
    return b;
}

//==============================================================================
void KFGMainPanel::paint (juce::Graphics& g)
{
    using namespace KFGMainPanelParts;
    drawImageHalfSize (g, 0, 0, background);
    drawImageHalfSize (g, 373, 25, caption);
    // The first number of each entry is the centre of the control below: pan is 54 wide at 510,
    // giving 537, and capo at 678 gives 705. A control that moves needs its entry changed as well.
    if (captionsAreWorded())
        drawCaptionWords (g,
                          { { "__capMic1", 393, 35, 36 },
                            { "__capMic2", 433, 35, 36 },
                            { "__capMaster", 473, 35, 36 },
                            { "__capPan", 537, 35, 50 },
                            { "__capWidth", 603, 35, 44 },
                            { "__capDouble", 649, 35, 44 },
                            { "__capCapo", 705, 35, 44 },
                            { "__capLogic", 751, 35, 44 },
                            { "__capRelease", 815, 35, 38 },
                            { "__capFx", 855, 35, 38 },
                            { "__capFret", 895, 35, 38 } },
                          juce::Colour (0xffc8c8c8));
}

void KFGMainPanel::resized()
{
    using namespace KFGMainPanelParts;
    for (int i = 0; i < (int) articulations.size(); ++i)
        if (auto* b = articulationButtons.get (i))
            b->setBounds (articulations[(size_t) i].x, articulations[(size_t) i].y, 30, 30);
    for (int i = 0; i < 6; ++i)
    {
        // Fader and field share a centre: 387 plus half of 13 and 376 plus half of 35 both come to
        // 393.5.
        if (auto* f = faders.get (i))
            f->setBounds (faderRows[i].x, 47, 13, 74);
        if (auto* v = faderValues.get (i))
            v->setBounds (faderRows[i].x - 11, 128, 35, 20);
    }
    // The field starts two pixels left of its knob. At 60 wide, the width field ends at 634 and
    // the capo field at 736, two pixels short of the toggles at 636 and 738.
    const auto placeKnob = [] (KSKnob* knob, KSTextSlider* value, int x, int valueWidth) {
        if (knob != nullptr)
            knob->setBounds (x, 57, 54, 58);
        if (value != nullptr)
            value->setBounds (x - 2, 128, valueWidth, 20);
    };
    placeKnob (panKnob.get(), panValue.get(), panX, 50);
    placeKnob (widthKnob.get(), widthValue.get(), widthX, 60);
    placeKnob (capoKnob.get(), capoValue.get(), capoX, 60);
    if (auto* b = doublingToggle.get())
        b->setBounds (doublingX, 71, 26, 26);
    if (auto* b = fretSoundToggle.get())
        b->setBounds (926, 71, 26, 26);
    if (auto* w = pitchWheel.get())
        w->setBounds (54, 202, 11, 66);
    if (auto* w = vibratoWheel.get())
        w->setBounds (95, 202, 11, 66);
    if (auto* k = keyboard.get())
        k->setBounds (180, 169, 980, 133);
    // Only the position is set here; the meter's size is left as it is.
    if (auto* m = meter.get())
        m->setTopLeftPosition (1190, 36);
    if (auto* b = holdPedal.get())
        b->setBounds (1219, 203, 22, 65);
    if (auto* b = playModeBox.get())
        b->setBounds (982, 51, 52, 34);
    if (auto* b = autoLegato.get())
        b->setBounds (982, 83, 52, 34);
    if (auto* b = openStringFirst.get())
        b->setBounds (1032, 51, 52, 34);
    if (auto* b = strokeNoise.get())
        b->setBounds (1032, 83, 52, 34);
    if (auto* b = micModeBox.get())
        b->setBounds (micModeX, 71, 26, 26);
    if (auto* b = capoLogic.get())
        b->setBounds (738, 71, 26, 26);
}

//==============================================================================
void KFGMainPanel::buttonClicked (juce::Button* button)
{
    using namespace KFGMainPanelParts;
    // Tested first because these buttons are state buttons too, but carry no parameter.
    if (const int i = articulationButtons.indexOf (button); i >= 0)
    {
        // The engine switches on the key switch and reports back with message
        // 16, which sets the lit buttons; the click's own toggle is left alone.
        if (parameterList == nullptr)
            return;
        const int note = articulations[(size_t) i].note;
        // A MIDI note-on followed at once by the note-off, in that order, so the key switch is
        // pressed and not left held.
        parameterList->controller.postMidiEvent (KSEngineEvent::now (0x90, note, 30, 0, KSEngineEvent::fromHost));
        parameterList->controller.postMidiEvent (KSEngineEvent::now (0x80, note, 30, 0, KSEngineEvent::fromHost));
        return;
    }
    if (processor == nullptr)
        return;
    // An index button sends its position, whereas a state button sends only on or off.
    if (auto* index = dynamic_cast<KSIndexButton*> (button))
    {
        processor->setParameterFromControl (index->getIndex(), (float) index->currentIndex, index);
        if (index == capoLogic.get())
            repaint();
        return;
    }
    if (auto* toggle = dynamic_cast<KSStateButton*> (button))
        processor->setParameterFromControl (toggle->getIndex(), toggle->getToggleState() ? 1.0f : 0.0f, toggle);
}

namespace KFGMainPanelParts
{
    // Casts sideways from the slider to its automation side; the result is null for a slider that
    // has none, and callers test for that.
    KSAutomationControl* controlOf (juce::Slider* slider)
    {
        return dynamic_cast<KSAutomationControl*> (slider);
    }
}

void KFGMainPanel::sliderValueChanged (juce::Slider* slider)
{
    using namespace KFGMainPanelParts;
    if (auto* c = controlOf (slider); c != nullptr && processor != nullptr && c->getIndex() >= 0)
        processor->setParameterFromControl (c->getIndex(), (float) slider->getValue(), c);
}

void KFGMainPanel::sliderDragStarted (juce::Slider* slider)
{
    using namespace KFGMainPanelParts;
    // The same test guards sliderDragEnded, so a gesture that was begun here is also ended there.
    if (auto* c = controlOf (slider); c != nullptr && parameterList != nullptr && c->getIndex() >= 0)
        parameterList->beginChangeGesture (c->getIndex());
}

void KFGMainPanel::sliderDragEnded (juce::Slider* slider)
{
    using namespace KFGMainPanelParts;
    if (auto* c = controlOf (slider); c != nullptr && parameterList != nullptr && c->getIndex() >= 0)
        parameterList->endChangeGesture (c->getIndex());
}

void KFGMainPanel::comboBoxChanged (juce::ComboBox* box)
{
    using namespace KFGMainPanelParts;
    // Boxes that are not bound to a parameter give null and are ignored.
    auto* bound = dynamic_cast<FXComboBox*> (box);
    if (bound == nullptr || processor == nullptr)
        return;
    processor->setParameterFromControl (bound->getIndex(), (float) box->getSelectedItemIndex(), bound);
    // Runs after the write because updateMic2Enablement reads the mode back from the parameter
    // list.
    if (box == micModeBox.get())
        updateMic2Enablement();
}

//==============================================================================
void KFGMainPanel::updatePlayModeButtons()
{
    // Everything is switched off first, since the new code may light one button, two or none.
    // Sending no notification matters: a notified toggle would run buttonClicked and post another
    // key switch.
    for (int i = 0; i < articulationButtons.size(); ++i)
        if (auto* b = articulationButtons.get (i))
            b->setToggleState (false, juce::dontSendNotification);
    // Without a list or control module the code is -1, which lights nothing.
    const int code = parameterList != nullptr && parameterList->ctrlModule != nullptr
                         ? parameterList->ctrlModule->getArticulation()
                         : -1;
    for (const int i : buttonsLitBy (code))
        articulationButtons.get (i)->setToggleState (true, juce::dontSendNotification);
    repaintKeyboard();
}

void KFGMainPanel::updateMic2Enablement()
{
    using namespace KFGMainPanelParts;
    // Value 1 is the second item of the mode box. With no parameter list the page counts as
    // stereo, so the controls stay usable.
    const bool stereo = parameterList == nullptr || parameterList->getIntValue (soundMode) != 1;
    if (auto* f = faders.get (1))
        f->setEnabled (stereo);
    if (auto* v = faderValues.get (1))
        v->setEnabled (stereo);
}

void KFGMainPanel::recentreKeyboard()
{
    if (auto* k = keyboard.get())
    {
        k->reapplySkin();
        k->repaint();
    }
}

void KFGMainPanel::updatePlayingControlsEnablement()
{
    using namespace KFGMainPanelParts;
    // The mode box and the legato button are locked while the riff plays; having no parameter list
    // counts as stopped.
    const bool riffStopped = parameterList == nullptr || ! parameterList->isOn (riffPlay);
    if (auto* b = playModeBox.get())
        b->setEnabled (riffStopped);
    if (auto* b = autoLegato.get())
        b->setEnabled (riffStopped);
}

void KFGMainPanel::repaintKeyboard()
{
    if (auto* k = keyboard.get())
        k->getKeyboard().repaint();
}

void KFGMainPanel::startMeterTimer()
{
    // Starting a juce::Timer that already runs would restart its countdown, so a running one is
    // left alone and repeated calls change nothing. The interval is 20 ms, about 50 updates a
    // second.
    if (auto* m = meter.get(); m != nullptr && ! m->isTimerRunning())
        m->startTimer (meterTimerMs);
}

void KFGMainPanel::stopMeterTimer()
{
    if (auto* m = meter.get(); m != nullptr && m->isTimerRunning())
        m->stopTimer();
}

bool KFGMainPanel::isMeterTimerRunning() const
{
    return meter.get() != nullptr && meter.get()->isTimerRunning();
}

void KFGMainPanel::chooseCaptionPicture()
{
    using namespace KSKitPictures;
    // Japanese captions are words alone (paint); the Chinese picture carries no words either.
    const int language = KSInterfaceLanguage::current();
    // Any language other than Chinese or Japanese gets the English picture; Japanese leaves the
    // caption empty.
    if (language == KSInterfaceLanguage::chinese)
        caption = KSLazyImage::decodedNow (main_caption_cn_png, main_caption_cn_pngSize);
    else if (language != KSInterfaceLanguage::japanese)
        caption = KSLazyImage::decodedNow (main_caption_en_png, main_caption_en_pngSize);
    else
        caption = {};
}

void KFGMainPanel::interfaceLanguageChanged()
{
    // Picked before repainting, because paint draws whatever `caption` holds.
    chooseCaptionPicture();
    repaint();
}

void KFGMainPanel::releasePictures()
{
    // Covers the two pictures the page holds itself; those given to buttons and knobs are not
    // touched. retakePictures is the counterpart and must name the same two.
    background.release();
    caption.release();
}

void KFGMainPanel::retakePictures()
{
    background.retake();
    caption.retake();
}
