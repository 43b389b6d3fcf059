#include "ui/riff/panels/KSRiffPanelBase.h"

#include "KSKitPictures.h"
#include "base/ControllerNames.h"
#include "base/KSPluginExtAPI.h"
#include "base/LocalAppInfo.h"
#include "core/KGLocalPluginController.h"
#include "params/KFGParameterList.h"
#include "params/LoadRiffFileIntoRiffer.h"
#include "riffer/KSMidiImport.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSPresetKinds.h"

#include <cmath>

namespace Pic = KSKitPictures;

namespace
{
    juce::Image picture (const void* data, int size) { return KSImageCache::getFromMemory (data, size); }

    // The top 52 x 52 frame of a button strip, for a menu item's icon.
    juce::Image topFrame (const void* data, int size)
    {
        const auto strip = picture (data, size);
        return strip.isValid() ? strip.getClippedImage ({ 0, 0, strip.getWidth(), strip.getWidth() }) : strip;
    }

    struct ToolPicture
    {
        const char* data;
        int size;
    };
    const ToolPicture toolPictures[KSRiffPanelLayout::toolCount] {
        { Pic::riff_page_tool_select_png, Pic::riff_page_tool_select_pngSize },
        { Pic::riff_page_tool_mute_png, Pic::riff_page_tool_mute_pngSize },
        { Pic::riff_page_tool_draw_png, Pic::riff_page_tool_draw_pngSize },
        { Pic::riff_page_tool_erase_png, Pic::riff_page_tool_erase_pngSize },
        { Pic::riff_page_tool_split_png, Pic::riff_page_tool_split_pngSize },
        { Pic::riff_page_tool_glue_png, Pic::riff_page_tool_glue_pngSize },
        { Pic::riff_page_tool_strum_png, Pic::riff_page_tool_strum_pngSize },
    };

    const char* const riffToolKeys[10] { "__RiffSel",      "__RiffMove",       "__RiffMute",  "__RiffDraw", "__RiffErase",
                                         "__RiffCopyMove", "__RiffLengthDrag", "__RiffSplit", "__RiffGlue", "__RiffStrum" };

    const char* const quantizeNames[14] { "1/1",   "1/2",    "1/4",    "1/8",    "1/16",    "1/32",    "1/64",
                                          "1/128", "1/2Tri", "1/4Tri", "1/8Tri", "1/16Tri", "1/32Tri", "1/64Tri" };
    const char* const keyNames[24] { "C",  "C#",  "D",  "D#",  "E",  "F",  "F#",  "G",  "G#",  "A",  "A#",  "B",
                                     "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "A#m", "Bm" };
    const char* const articulationKeys[7] { "__RiffSus", "__RiffPop/PH", "__RiffNH", "__RiffPM",
                                            "__RiffSI",  "__RiffSG",     "__RiffPH" };
    const char* const fxTypeKeys[12] { "__RiffFxS1",       "__RiffFxSlap",     "__RiffFxSP",       "__RiffFxSStroke",
                                       "__RiffFxDStroke1", "__RiffFxUStroke1", "__RiffFxDStroke2", "__RiffFxUStroke2",
                                       "__RiffFxRaking",   "__RiffFxScrape",   "__RiffFxFX1",      "__RiffFxFX2" };
    const char* const legatoKeys[3] { "__RiffNoLegato", "__RiffLegatoSlide", "__RiffLegatoHP" };
    const char* const strumTypeKeys[4] { "__strumDn", "__strumUp", "__strumMute2", "__strumMute1" };

    void addTranslatedItems (juce::ComboBox& box, const char* const* keys, int count)
    {
        for (int i = 0; i < count; ++i)
            box.addItem (TRANS (keys[i]), i + 1);
    }

    void addPlainItems (juce::ComboBox& box, const char* const* names, int count)
    {
        for (int i = 0; i < count; ++i)
            box.addItem (names[i], i + 1);
    }

    int nearestTempo (float bpm) { return (int) std::lround (bpm); }
}

const juce::String KSRiffPanelBase::fileCommandKeys[8] {
    "", "__RiffNew", "__RiffLoad", "__RiffSave", "__RiffSaveAs", "__RiffImportMIDI", "__RiffExportMIDI", "__RiffExportAudio"
};

//==============================================================================
KSRiffPanelLayout::Bounds KSRiffPanelLayout::compute (int w, int h, bool rightPane, bool strumLeads)
{
    Bounds b;
    const auto at = [&b] (const char* name, int x, int y, int width, int height = 26) {
        b[name] = { x, y, width, height };
        return b[name];
    };
    const auto after = [] (const juce::Rectangle<int>& r, int gap) { return r.getRight() + gap; };

    at ("riffNameLabel", 0, 50, w, 40);
    at ("riffViewer", 0, 90, w, h - 140);

    // The property row.
    const int y = 57;
    at ("noteBeginIcon", 0, y, 26);
    const auto begin = at ("noteBeginEditor", 27, y, 120);
    at ("ccPositionEditor", 27, y, 120);
    at ("noteEndIcon", 157, y, 26);
    const auto end = at ("noteEndEditor", 184, y, 120);
    const auto pitchIcon = at ("pitchIcon", after (end, 10), y, 26);
    const auto pitchBox = at ("pitchBox", after (pitchIcon, 1), y, 60);
    const auto strumTypeBox = at ("strumTypeBox", after (pitchIcon, 1), y, 120);
    const auto velocityIcon = at ("velocityIcon", after (strumLeads ? strumTypeBox : pitchBox, 10), y, 26);
    const auto velocity = at ("velocitySlider", after (velocityIcon, 1), y, 60);
    const auto offIcon = at ("offVelocityIcon", after (velocity, 10), y, 26);
    const auto offVelocity = at ("offVelocitySlider", after (offIcon, 1), y, 60);
    at ("fxTypeBox", offIcon.getX(), y, 150);
    const auto gradientIcon = at ("gradientIcon", after (velocity, 10), y, 26);
    const auto gradient = at ("gradientSlider", after (gradientIcon, 1), y, 60);
    const auto strumTimeIcon = at ("strumTimeIcon", after (gradient, 10), y, 26);
    const auto strumTime = at ("strumTimeSlider", after (strumTimeIcon, 1), y, 60);
    const auto articulation = at ("articulationBox", after (strumLeads ? strumTime : offVelocity, 10), y, 120);
    const auto legato = at ("legatoBox", after (articulation, 10), y, 120);
    const auto stringIcon = at ("stringIcon", after (legato, 10), y, 26);
    at ("stringBox", after (stringIcon, 1), y, 60);
    at ("legatoTypeBox", after (velocity, 10), y, 120);
    const auto ccLane = at ("ccLaneBox", after (begin, 10), y, 100);
    const auto ccValue = at ("ccValueSlider", after (ccLane, 10), y, 60);
    at ("ccCurveBox", after (ccValue, 10), y, 100);
    at ("keyBox", w - 70, y, 60);

    // The view toggles, right to left.
    const char* const toggles[] { "fullsizeBtn", "showCCBtn", "showRightPaneBtn", "showTopPaneBtn", "themeBtn", "riffViewMode" };
    for (int i = 0; i < 6; ++i)
        at (toggles[i], w - 36 * (i + 1), 12, 26);

    at ("autoScrollBtn", rightPane ? w - 190 : w - 30, h - 81, 26);
    at ("measuresSlider", 19, h - 81, 60);

    // The bottom row, centred on the toolbar's width (halved towards minus
    // infinity).
    const int r = h - 38;
    at ("exportBtn", 19, r, 26);
    const int x0 = (int) std::floor ((w - toolbarWidth) / 2.0);
    at ("fileBtn", x0, r, 26);
    at ("prevRiffBtn", x0 + 36, r, 26);
    at ("nextRiffBtn", x0 + 72, r, 26);
    for (int i = 0; i < toolCount; ++i)
        at (("toolButtons." + juce::String (i)).toRawUTF8(), x0 + 119 + 29 * i, r, 26);
    const int c = x0 + 119 + 29 * (toolCount - 1);
    const struct
    {
        const char* name;
        int dx, width;
    } row[] = { { "feedbackBtn", 47, 26 },
                { "insertVelocityIcon", 83, 26 },
                { "insertVelocitySlider", 110, 60 },
                { "quantizeVelocityBtn", 171, 26 },
                { "quantizeNoteOnBtn", 207, 26 },
                { "quantizeNoteOffBtn", 243, 26 },
                { "firstBarBtn", 300, 26 },
                { "playBtn", 346, 26 },
                { "loopBtn", 392, 26 },
                { "syncHostPlaybackBtn", 438, 26 },
                { "syncBtn", 495, 26 },
                { "tempoSlider", 522, 60 },
                { "metronomeBtn", 585, 26 },
                { "timeSignatureLabel", 612, 60 },
                { "snapBtn", 675, 26 },
                { "quantizeBox", 704, 80 } };
    for (const auto& item : row)
        at (item.name, c + item.dx, r, item.width);
    return b;
}

std::array<int, 4> KSRiffPanelLayout::separators (const Bounds& b)
{
    const auto x = [&b] (const char* name) {
        const auto found = b.find (name);
        return found != b.end() ? found->second.getX() : 0;
    };
    return { x ("nextRiffBtn") + 36, x ("toolButtons.6") + 36, x ("quantizeNoteOffBtn") + 36, x ("syncHostPlaybackBtn") + 46 };
}

//==============================================================================
juce::String KSRiffPanelBase::toolTooltip (int toolId)
{
    if (toolId < 0 || toolId >= 10)
        return {};
    const juce::String key (riffToolKeys[toolId]);
    const auto text = TRANS (key);
    return text == key ? TRANS (key + "Win") : text;
}

template <typename C>
C* KSRiffPanelBase::place (C* control, const juce::String& memberName, const juce::String& tooltipKey, bool visible)
{
    control->setComponentID ("riff." + memberName);
    if (tooltipKey.isNotEmpty())
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (static_cast<juce::Component*> (control)))
            client->setTooltip (TRANS (tooltipKey));
    if (visible)
        addAndMakeVisible (*control);
    else
        addChildComponent (*control);
    return control;
}

KSRiffPanelBase::KSRiffPanelBase (KSRiffer* r, KSPluginExtAPI* proc, KFGParameterList* list, KGLocalPluginController* ctrl,
                                  Zuno3AudioProcessorEditor*)
    : riffer (r), processor (proc), parameters (list), controller (ctrl)
{
    using P = KFGParameterList;
    // 1.
    isPlaying = parameters != nullptr && parameters->isOn (P::rifferPlayToggle);
    autoScroll = true;
    autoScrollBinding.value = &autoScroll;
    autoScrollBinding.onChanged = [this] {
        if (auto* b = autoScrollBtn.get())
            b->setToggleState (autoScroll, juce::dontSendNotification);
    };

    // 2.
    if (&getLookAndFeel() != &KSLookAndFeelV1::getInstance())
        setLookAndFeel (&KSLookAndFeelV1::getInstance());

    // 3. The bar count changed: the bar slider and the view follow.
    onMeasuresChanged = [this] (int bars) {
        if (auto* s = measuresSlider.get())
            s->setValue (bars, juce::dontSendNotification);
        if (auto* v = riffViewer.get())
            v->refreshAll();
    };

    // 4.
    auto* body = instrumentBody.emplace (parameters, processor, controller, false);
    body->addFretboardListener (this);

    // 5. The viewer shows the instrument view in its top pane.
    RiffViewer::PageState state;
    state.changeListener = this;
    state.riffer = riffer;
    state.pluginController = controller;
    state.theme = parameters != nullptr && ! parameters->riffDark ? 0 : 1;
    state.options = &viewOptions;
    if (parameters != nullptr)
    {
        state.exportMode = &parameters->riffExportMode;
        state.infoBarFeedback = &parameters->riffInfoBarFeedback;
        state.noteDisplayMode = &parameters->riffNoteDisplay;
        state.metronomeSound = &parameters->riffMetronomeSound;
        state.metronomeVelocity = &parameters->riffMetronomeVelocity;
        state.returnToStartMode = &parameters->riffNoAutoBackToStart;
        state.stringView = &parameters->riffStringView;
        state.ccLaneHeight = &parameters->riffCCHeight;
        state.showCC = &parameters->riffCCVisible;
        state.showTopPane = &parameters->riffTopPanelVisible;
        state.connectNotes = &parameters->riffConnectNotesOfSameString;
        state.noteColour = &parameters->riffNoteInStringColour;
        state.showRightPane = &parameters->riffRightPanelVisible;
        state.rightPaneTab = &parameters->riffRightPanelIndex;
        state.pianoRollAreaHeight = &parameters->riffPianoHeight;
        state.stringAreaHeight = &parameters->riffTabHeight;
    }
    state.currentLaneIndex = &currentLaneIndex;
    state.isPlaying = &isPlaying;
    state.autoFollowSwitch = &autoScrollBinding;
    state.body = body;
    state.onToolChanged = [this] { syncToolButtons(); };
    state.loadRiffFile = [safe = juce::Component::SafePointer<KSRiffPanelBase> (this)] (juce::String path) {
        if (safe != nullptr && safe->parameters != nullptr)
            loadRiffFileIntoRiffer (safe->parameters, path, {});
    };
    place (riffViewer.emplace (state), "riffViewer", {}, true);
    riffViewer->layoutReady = true;

    // 6.
    auto* name = place (riffNameLabel.emplace (juce::String(), juce::String()), "riffNameLabel", {}, true);
    const int language = LocalAppInfo::getInstance().getLanguage();
    name->setFont (language > 0 ? getUIFont (language).withHeight (18.0f) : juce::Font (18.0f));
    name->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));

    // 7. The property row, hidden until something is selected.
    const auto icon = [this] (InplaceMember<KSSimpleImageComponent>& holder, const char* member, const void* data, int size) {
        place (holder.emplace (picture (data, size)), member, {}, false);
    };
    const auto combo = [this] (InplaceMember<KSSimpleCustomComboBox>& holder, const char* member, const char* tooltip) {
        return place (holder.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize), member, tooltip, false);
    };
    const auto slider = [this] (InplaceMember<KSTextSlider>& holder, const char* member, const char* tooltip, double lo,
                                double hi, double interval, bool visible) {
        auto* s = place (holder.emplace (this, interval, nullptr, 0, nullptr, -1, juce::String (member), false, false), member,
                         tooltip, visible);
        s->setRange (lo, hi, interval);
        return s;
    };

    icon (stringIcon, "stringIcon", Pic::riff_page_icon_string_png, Pic::riff_page_icon_string_pngSize);
    auto* strings = place (stringBox.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize, true), "stringBox",
                           "RiffNoteString", false);
    for (int i = 1; i <= 6; ++i)
        strings->addItem (juce::String (i), i);
    icon (pitchIcon, "pitchIcon", Pic::riff_page_icon_pitch_png, Pic::riff_page_icon_pitch_pngSize);
    combo (pitchBox, "pitchBox", "RiffNotePitch");
    icon (velocityIcon, "velocityIcon", Pic::riff_page_icon_velocity_png, Pic::riff_page_icon_velocity_pngSize);
    slider (velocitySlider, "velocitySlider", "__RiffVel", 0.0, 127.0, 0.0, false);
    icon (offVelocityIcon, "offVelocityIcon", Pic::riff_page_icon_off_velocity_png, Pic::riff_page_icon_off_velocity_pngSize);
    slider (offVelocitySlider, "offVelocitySlider", "__RiffOffVel", 0.0, 127.0, 0.0, false);
    auto* articulation = combo (articulationBox, "articulationBox", "RiffNoteArt");
    addTranslatedItems (*articulation, articulationKeys, 7);
    articulation->setTextWhenNothingSelected (TRANS ("__articulationLegato"));
    addTranslatedItems (*combo (fxTypeBox, "fxTypeBox", "RiffNoteArt"), fxTypeKeys, 12);
    auto* legato = combo (legatoBox, "legatoBox", "RiffNoteLeg");
    addTranslatedItems (*legato, legatoKeys, 3);
    legato->setTextWhenNothingSelected (TRANS ("__RiffNoLegato"));
    combo (legatoTypeBox, "legatoTypeBox", "RiffNoteLeg")->addItem (TRANS ("__RiffLegatoSO"), 1);
    addTranslatedItems (*combo (strumTypeBox, "strumTypeBox", "RiffStrumType"), strumTypeKeys, 4);
    auto* release =
        place (strumReleaseTypeBtn.emplace (this, Pic::riff_page_strum_release_png, Pic::riff_page_strum_release_pngSize, true),
               "strumReleaseTypeBtn", "RiffStrumRelType", false);
    release->setToggleState (true, juce::dontSendNotification);
    icon (gradientIcon, "gradientIcon", Pic::riff_page_icon_gradient_png, Pic::riff_page_icon_gradient_pngSize);
    slider (gradientSlider, "gradientSlider", "RiffStrumVelGradient", -100.0, 100.0, 1.0, false);
    icon (strumTimeIcon, "strumTimeIcon", Pic::riff_page_icon_strum_time_png, Pic::riff_page_icon_strum_time_pngSize);
    slider (strumTimeSlider, "strumTimeSlider", "RiffStrumTime", 0.0, 1000.0, 1.0, false)->setTextValueSuffix ("ms");

    // 8. Export, the file menu and its button.
    place (exportBtn.emplace (riffer, Pic::riff_page_export_png, Pic::riff_page_export_pngSize, juce::String()), "exportBtn",
           "RiffExport", true);
    const struct
    {
        int id;
        const char* key;
        bool win;
        const char* data;
        int size;
    } menuItems[] = {
        { 1, "__RiffNew", true, Pic::riff_page_menu_new_png, Pic::riff_page_menu_new_pngSize },
        { 2, "__RiffLoad", true, Pic::riff_page_menu_load_png, Pic::riff_page_menu_load_pngSize },
        { 3, "__RiffSave", false, Pic::riff_page_menu_save_png, Pic::riff_page_menu_save_pngSize },
        { 4, "__RiffSaveAs", false, Pic::riff_page_menu_save_as_png, Pic::riff_page_menu_save_as_pngSize },
        { 5, "__RiffImportMIDI", false, Pic::riff_page_menu_import_png, Pic::riff_page_menu_import_pngSize },
        { 6, "__RiffExportMIDI", false, Pic::riff_page_menu_export_png, Pic::riff_page_menu_export_pngSize },
        { 7, "__RiffExportAudio", false, Pic::riff_page_menu_export_png, Pic::riff_page_menu_export_pngSize },
    };
    fileMenu.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    const char* lastData = nullptr;
    juce::Image lastIcon;
    for (const auto& item : menuItems)
    {
        juce::PopupMenu::Item entry (TRANS (juce::String (item.key) + (item.win ? "Win" : "")));
        entry.itemID = item.id;
        entry.isEnabled = true;
        if (item.data != lastData)
            lastIcon = topFrame (item.data, item.size);
        lastData = item.data;
        entry.image = std::make_unique<juce::DrawableImage> (lastIcon);
        fileMenu.addItem (std::move (entry));
    }
    auto* file = place (fileBtn.emplace (this, Pic::riff_page_file_png, Pic::riff_page_file_pngSize, fileCommandKeys, 8),
                        "fileBtn", "File", true);
    file->externalMenu = &fileMenu;
    file->setMenuCallback ([this] (int result) { handleFileMenu (result); });

    // 9.
    const auto click = [this] (InplaceMember<FXClickButton>& holder, const char* member, const char* tooltip, const void* data,
                               int size, bool listen) {
        auto* b = place (holder.emplace (listen ? this : nullptr, data, size), member, tooltip, true);
        b->setUseHoverOverlay (false);
        return b;
    };
    click (prevRiffBtn, "prevRiffBtn", "__prevRiff", Pic::riff_page_previous_png, Pic::riff_page_previous_pngSize, true);
    click (nextRiffBtn, "nextRiffBtn", "__nextRiff", Pic::riff_page_next_png, Pic::riff_page_next_pngSize, true);

    // 10. The tool buttons.
    for (int i = 0; i < KSRiffPanelLayout::toolCount; ++i)
    {
        auto* b = toolButtons.constructAt (i, this, toolPictures[i].data, toolPictures[i].size, nullptr, -1);
        b->setRadioGroupId (30);
        b->setComponentID ("riff.toolButtons." + juce::String (i));
        b->setTooltip (toolTooltip (toolIds[i]));
        addAndMakeVisible (*b);
    }

    // 11.
    const auto state2 = [this] (InplaceMember<FXStateButton>& holder, const char* member, const char* tooltip, const void* data,
                                int size, int parameter) {
        auto* b = place (holder.emplace (this, data, size, parameter >= 0 ? parameters : nullptr, parameter), member, {}, true);
        b->setTooltip (TRANS (tooltip));
        return b;
    };
    state2 (feedbackBtn, "feedbackBtn", "RiffFeedback", Pic::riff_page_feedback_png, Pic::riff_page_feedback_pngSize, 34);
    state2 (metronomeBtn, "metronomeBtn", "RiffMetro", Pic::riff_page_metronome_png, Pic::riff_page_metronome_pngSize, 35);
    state2 (snapBtn, "snapBtn", "snap2grid", Pic::riff_page_snap_png, Pic::riff_page_snap_pngSize, -1)
        ->setToggleState (riffer != nullptr && riffer->snapToGrid, juce::dontSendNotification);
    snapBtn->onClick = [this] { onSnapClicked(); };
    place (insertVelocityIcon.emplace (
               picture (Pic::riff_page_icon_insert_velocity_png, Pic::riff_page_icon_insert_velocity_pngSize)),
           "insertVelocityIcon", {}, true);
    auto* insert = place (
        insertVelocitySlider.emplace (this, 1.0, nullptr, 0, parameters, 36, juce::String ("insertVelocity"), false, false),
        "insertVelocitySlider", "RiffInsVel", true);
    insert->wheelStep = 1.0f;
    insert->useWheelStep = true;
    click (quantizeVelocityBtn, "quantizeVelocityBtn", "RiffQuanVel", Pic::riff_page_quantize_velocity_png,
           Pic::riff_page_quantize_velocity_pngSize, true);
    click (firstBarBtn, "firstBarBtn", "Go2FirstBarWin", Pic::riff_page_first_bar_png, Pic::riff_page_first_bar_pngSize, false)
        ->onClick = [this] {
        if (riffViewer.get() != nullptr && ! isPlaying)
            riffViewer->returnToStart();
    };
    state2 (playBtn, "playBtn", "RiffPlay", Pic::riff_page_play_png, Pic::riff_page_play_pngSize, P::rifferPlayToggle);
    state2 (syncBtn, "syncBtn", "RiffSync", Pic::riff_page_sync_png, Pic::riff_page_sync_pngSize, P::riffSyncToggle);
    state2 (syncHostPlaybackBtn, "syncHostPlaybackBtn", "RiffSyncHostPlayback", Pic::riff_page_sync_host_png,
            Pic::riff_page_sync_host_pngSize, P::rifferSyncHost);

    // 12.
    const bool hostSync = syncHostPlaybackBtn->getToggleState();
    syncBtn->setEnabled (! hostSync);
    riffViewer->getRuler().setTimerRunning (2, hostSync);

    // 13.
    auto* tempo = slider (tempoSlider, "tempoSlider", "RiffBpm", 1.0, 300.0, 0.0, true);
    tempo->setValue (riffer != nullptr ? nearestTempo (riffer->getTempo()) : 120, juce::dontSendNotification);
    tempo->showValueWhenDisabled = true;
    tempo->setEnabled (! hostSync && ! syncBtn->getToggleState());

    // 14.
    timeSignatureLabel = std::make_unique<TimeSignatureLabel>();
    auto* signature = place (timeSignatureLabel.get(), "timeSignatureLabel", "RiffTS", true);
    signature->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    const auto signatureText = riffer != nullptr ? riffer->getTimeSignatureText() : juce::String ("4/4");
    signature->setText (signatureText, juce::dontSendNotification);
    signature->onTextChange = [this] { onTimeSignatureEdited(); };
    signature->setEnabled (! syncBtn->getToggleState());

    // 15.
    auto* quantize = place (quantizeBox.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize), "quantizeBox",
                            "RiffQuan", true);
    addPlainItems (*quantize, quantizeNames, 14);
    if (riffer != nullptr)
        quantize->setSelectedItemIndex (riffer->getQuantize(), juce::dontSendNotification);
    click (quantizeNoteOnBtn, "quantizeNoteOnBtn", "RiffQuanOn", Pic::riff_page_quantize_note_on_png,
           Pic::riff_page_quantize_note_on_pngSize, true);
    click (quantizeNoteOffBtn, "quantizeNoteOffBtn", "RiffQuanOffWin", Pic::riff_page_quantize_note_off_png,
           Pic::riff_page_quantize_note_off_pngSize, true);
    state2 (loopBtn, "loopBtn", "RiffLoop", Pic::riff_page_loop_png, Pic::riff_page_loop_pngSize, -1)
        ->setToggleState (riffer != nullptr && riffer->getRiff().loopMode, juce::dontSendNotification);

    // 16. The position editors.
    place (noteBeginIcon.emplace (picture (Pic::riff_page_icon_note_begin_png, Pic::riff_page_icon_note_begin_pngSize)),
           "noteBeginIcon", {}, false);
    place (noteEndIcon.emplace (picture (Pic::riff_page_icon_note_end_png, Pic::riff_page_icon_note_end_pngSize)), "noteEndIcon",
           {}, false);
    noteBeginEditor = createNotePositionEditor (riffer, this, NotePositionEditor::noteBegin);
    place (noteBeginEditor.get(), "noteBeginEditor", "NoteBeginEd", false);
    noteEndEditor = createNotePositionEditor (riffer, this, NotePositionEditor::noteEnd);
    place (noteEndEditor.get(), "noteEndEditor", "NoteEndEd", false);
    ccPositionEditor = createNotePositionEditor (riffer, this, NotePositionEditor::controllerPoint);
    place (ccPositionEditor.get(), "ccPositionEditor", {}, false);

    // 17.
    auto* lanes =
        place (ccLaneBox.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize, true), "ccLaneBox", {}, false);
    for (int i = 0; i < MidiControllerNameCount; ++i)
        lanes->addItem (MidiControllerNames[i], i + 1);
    lanes->setEnabled (false);
    auto* curve = combo (ccCurveBox, "ccCurveBox", nullptr);
    curve->addItem (TRANS ("__riffCCStair"), 1);
    curve->addItem (TRANS ("__riffCCCurve"), 2);
    auto* ccValue = slider (ccValueSlider, "ccValueSlider", nullptr, 0.0, 127.0, 1.0, false);
    ccValue->wheelStep = 1.0f;
    ccValue->useWheelStep = true;
    auto* bars = slider (measuresSlider, "measuresSlider", "Measures", 1.0, 256.0, 1.0, true);
    bars->wheelStep = 1.0f;
    bars->useWheelStep = true;
    if (riffer != nullptr)
        bars->setValue (riffer->getMeasureCount(), juce::dontSendNotification);
    auto* key = place (keyBox.emplace (this, nullptr, 0), "keyBox", "__riffKey", true);
    addPlainItems (*key, keyNames, 24);
    if (riffer != nullptr)
        key->setSelectedItemIndex (riffer->getRiff().getKey(), juce::dontSendNotification);

    // 18. The viewer hears of bar-count changes it makes itself.
    riffViewer->setMidiPanelCallback ([this] {
        if (onMeasuresChanged && riffer != nullptr)
            onMeasuresChanged (riffer->getMeasureCount());
    });

    // 19. The riff browser: its own window, on the desktop, hidden.
    auto* browser = riffLoadWindow.emplace (this, parameters);
    browser->addToDesktop (browser->getDesktopWindowStyleFlags());
    browser->setVisible (false);

    // 20.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setOpaque (true);
}

KSRiffPanelBase::~KSRiffPanelBase()
{
    // The callbacks and choosers first, the riff browser last.
    cancelPendingUpdate();
    onMeasuresChanged = nullptr;
    autoScrollBinding.onChanged = nullptr;
    importChooser.reset();
    exportChooser.reset();
    if (auto* window = riffSaveWindow.get(); window != nullptr && window->isCurrentlyModal())
        window->exitModalState (0);
    keyBox.reset();
    measuresSlider.reset();
    noteEndEditor.reset();
    noteBeginEditor.reset();
    riffViewer.reset();
    instrumentBody.reset();
    timeSignatureLabel.reset();
    ccPositionEditor.reset();
    fileMenu.setLookAndFeel (nullptr);
    riffSaveWindow.reset();
    setLookAndFeel (nullptr);
}

//==============================================================================
void KSRiffPanelBase::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A bound button that followed its parameter from elsewhere (the host, undo).
    if (source == playBtn.get())
        onPlayStateChanged();
    else if (source == syncBtn.get() || source == syncHostPlaybackBtn.get())
        onSyncStateChanged();
}

void KSRiffPanelBase::buttonClicked (juce::Button* button)
{
    if (const int tool = toolButtons.indexOf (button); tool >= 0)
    {
        onToolButtonClicked (tool);
        return;
    }
    if (button == loopBtn.get())
    {
        onLoopClicked();
        return;
    }
    for (auto* holder : { &feedbackBtn, &metronomeBtn, &playBtn, &syncBtn, &syncHostPlaybackBtn })
    {
        auto* b = holder->get();
        if (button != b)
            continue;
        if (b->isBound() && processor != nullptr)
            processor->setParameterFromControl (b->getIndex(), b->getToggleState() ? 1.0f : 0.0f, b);
        if (holder == &playBtn)
            onPlayStateChanged();
        else if (holder == &syncBtn || holder == &syncHostPlaybackBtn)
            onSyncStateChanged();
        return;
    }
}

void KSRiffPanelBase::onPlayStateChanged()
{
    isPlaying = playBtn->getToggleState();
    if (auto* v = riffViewer.get())
        v->setPlayheadTimerRunning (isPlaying);
}

void KSRiffPanelBase::onSyncStateChanged()
{
    const bool hostSync = syncHostPlaybackBtn->getToggleState();
    syncBtn->setEnabled (! hostSync);
    if (auto* v = riffViewer.get())
        v->getRuler().setTimerRunning (2, hostSync);
}

void KSRiffPanelBase::sliderValueChanged (juce::Slider*) {}
void KSRiffPanelBase::sliderDragStarted (juce::Slider*) {}
void KSRiffPanelBase::sliderDragEnded (juce::Slider*) {}

void KSRiffPanelBase::actionListenerCallback (const juce::String& message) { lastFretboardAction = message; }

void KSRiffPanelBase::comboBoxChanged (juce::ComboBox* box)
{
    if (box == quantizeBox.get())
        onQuantizeBoxChanged();
}

void KSRiffPanelBase::handleAsyncUpdate() {}

void KSRiffPanelBase::handleFileMenu (int) {}

std::vector<juce::Component*> KSRiffPanelBase::propertyRowControls()
{
    return { stringIcon.get(),      stringBox.get(),           pitchIcon.get(),        pitchBox.get(),
             velocityIcon.get(),    velocitySlider.get(),      offVelocityIcon.get(),  offVelocitySlider.get(),
             articulationBox.get(), fxTypeBox.get(),           legatoBox.get(),        legatoTypeBox.get(),
             strumTypeBox.get(),    strumReleaseTypeBtn.get(), gradientIcon.get(),     gradientSlider.get(),
             strumTimeIcon.get(),   strumTimeSlider.get(),     noteBeginIcon.get(),    noteEndIcon.get(),
             noteBeginEditor.get(), noteEndEditor.get(),       ccPositionEditor.get(), ccLaneBox.get(),
             ccCurveBox.get(),      ccValueSlider.get() };
}

void KSRiffPanelBase::onToolButtonClicked (int index)
{
    if (auto* b = toolButtons.get (index); b != nullptr && b->getToggleState() && riffViewer.get() != nullptr)
        riffViewer->setEditTool (getToolId (index));
}

void KSRiffPanelBase::onQuantizeBoxChanged()
{
    if (riffer == nullptr)
        return;
    riffer->setQuantize (quantizeBox->getSelectedItemIndex());
    if (auto* v = riffViewer.get())
        v->refreshAll();
}

void KSRiffPanelBase::onSnapClicked()
{
    if (riffer != nullptr)
        riffer->snapToGrid = snapBtn->getToggleState();
}

void KSRiffPanelBase::onLoopClicked()
{
    if (riffer == nullptr)
        return;
    riffer->setLoopMode (loopBtn->getToggleState());
    if (auto* v = riffViewer.get())
        v->refreshLoopRange();
}

void KSRiffPanelBase::onTimeSignatureEdited()
{
    // Applying a typed signature belongs to the toolbar's undoable edits;
    // until then the label keeps showing what the riffer plays.
    if (riffer != nullptr && timeSignatureLabel != nullptr)
        timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
}

//==============================================================================
void KSRiffPanelBase::loadRiffFile (const juce::MidiFile& file, const juce::String& name)
{
    if (riffer == nullptr)
        return;
    // The box answers later: the data is kept until then.
    auto load = [safe = juce::Component::SafePointer<KSRiffPanelBase> (this), copy = file,
                 riffName = juce::File::createFileWithoutCheckingPath (name).getFileNameWithoutExtension()] {
        if (safe != nullptr && safe->riffer != nullptr)
            importMidiFileIntoRiffer (*safe->riffer, riffName.isNotEmpty() ? riffName : juce::String ("Tab"), &copy, {});
    };
    if (riffer->getRiff().saved)
    {
        load();
        return;
    }
    KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (TRANS ("RiffUnsavedWarning")), [load] (int answer) {
        if (answer == 1)
            load();
    });
}

int KSRiffPanelBase::onNoteBeginEdited (int tick) { return riffer != nullptr ? riffer->clampToLength (tick) : tick; }

int KSRiffPanelBase::onNoteEndEdited (int tick) { return riffer != nullptr ? riffer->clampToLength (tick) : tick; }

int KSRiffPanelBase::onControllerPositionEdited (int tick) { return riffer != nullptr ? riffer->clampToLength (tick) : tick; }

std::unique_ptr<NotePositionEditor> KSRiffPanelBase::createNotePositionEditorAt (KSRiffer* r,
                                                                                 int (KSRiffPanelBase::*handler) (int), int kind)
{
    return std::make_unique<NotePositionEditor> (
        r, [this, handler] (int tick) { return (this->*handler) (tick); }, kind);
}

std::unique_ptr<NotePositionEditor> KSRiffPanelBase::createNotePositionEditor (KSRiffer* r, KSRiffPanelBase* panel, int kind)
{
    auto forward = [panel, r, kind] (int tick) {
        if (panel == nullptr)
            return r != nullptr ? r->clampToLength (tick) : tick;
        if (kind == NotePositionEditor::noteBegin)
            return panel->onNoteBeginEdited (tick);
        if (kind == NotePositionEditor::noteEnd)
            return panel->onNoteEndEdited (tick);
        return panel->onControllerPositionEdited (tick);
    };
    return std::make_unique<NotePositionEditor> (r, std::move (forward), kind);
}

namespace
{
    // An export starts at the path given, or in the Documents folder when it is
    // none.
    juce::File exportStart (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path)
                                                 : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    constexpr int saveOneFile = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                juce::FileBrowserComponent::warnAboutOverwriting;
}

KSPresetLaunchers::ChooserRequest KSRiffPanelBase::createImportMidiChooser (const juce::File& start)
{
    return { "Import Midi", start, "*.mid;*.midi",
             juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles };
}

KSPresetLaunchers::ChooserRequest KSRiffPanelBase::createExportAudioChooser (const juce::String& startPath)
{
    return { "Export Audio", exportStart (startPath), "*.wav", saveOneFile };
}

KSPresetLaunchers::ChooserRequest KSRiffPanelBase::createExportMidiChooser (const juce::String& startPath)
{
    return { "Export Midi", exportStart (startPath), "*.mid", saveOneFile };
}
