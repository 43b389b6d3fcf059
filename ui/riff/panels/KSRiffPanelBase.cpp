/*
 * Builds the riff page's controls around a viewer, turns their events into steps of the riffer's
 * edit manager, and runs the commands that load, import and export a riff. The constructor makes
 * the viewer and its instrument view early, because later build steps read controls made by
 * earlier ones. Listener callbacks sort events by the control that sent them; property edits open
 * a named transaction and then change the selection. Page and viewer share state through pointers
 * to settings and to members such as isPlaying. Callbacks kept by the undo history find the page
 * through findPage, and file commands that replace the riff go through askBeforeReplacing.
 */
#include "ui/riff/panels/KSRiffPanelBase.h"

#include "KSKitPictures.h"
#include "base/ControllerNames.h"
#include "base/KSAtomicFile.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "core/KGLocalPluginController.h"
#include "params/KFGParameterList.h"
#include "params/LoadRiffFileIntoRiffer.h"
#include "riffer/KEGRiffer.h"
#include "riffer/KSMidiImport.h"
#include "riffer/KSRiffStrumBlock.h"
#include "riffer/KSRiffer.h"
#include "tab/KSTabHelpers.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/RiffPresetContent.h"
#include "ui/riff/panels/KSRiffPanel.h"

#include <cmath>
#include <limits>

namespace Pic = KSKitPictures;

namespace
{
    juce::Image picture (const void* data, int size) { return KSImageCache::getFromMemory (data, size); }

    // The top 52 x 52 frame of a button strip, for a menu item's icon.
    juce::Image topFrame (const void* data, int size)
    {
        // Frames are square and stacked downwards, so the strip's width also serves as the frame's
        // height: a strip 52 wide and 156 high gives its top 52 x 52. An image that did not load
        // is returned as it is, since it has no area to cut from.
        const auto strip = picture (data, size);
        return strip.isValid() ? strip.getClippedImage ({ 0, 0, strip.getWidth(), strip.getWidth() }) : strip;
    }

    struct ToolPicture
    {
        const char* data;
        int size;
    };
    // Indexed by button position, not by tool id: buildToolButtons gives picture i to button i,
    // while the id behind that button comes from toolIds. Reordering the rows therefore changes
    // the pictures but not what the buttons do.
    const ToolPicture toolPictures[KSRiffPanelLayout::toolCount] {
        { Pic::riff_page_tool_select_png, Pic::riff_page_tool_select_pngSize },
        { Pic::riff_page_tool_mute_png, Pic::riff_page_tool_mute_pngSize },
        { Pic::riff_page_tool_draw_png, Pic::riff_page_tool_draw_pngSize },
        { Pic::riff_page_tool_erase_png, Pic::riff_page_tool_erase_pngSize },
        { Pic::riff_page_tool_split_png, Pic::riff_page_tool_split_pngSize },
        { Pic::riff_page_tool_glue_png, Pic::riff_page_tool_glue_pngSize },
        { Pic::riff_page_tool_strum_png, Pic::riff_page_tool_strum_pngSize },
    };

    // Indexed by tool id, 0 to 9. There are more ids than toolbar buttons, so a button's position
    // must be turned into an id before it is looked up here.
    const char* const riffToolKeys[10] { "__RiffSel",      "__RiffMove",       "__RiffMute",  "__RiffDraw", "__RiffErase",
                                         "__RiffCopyMove", "__RiffLengthDrag", "__RiffSplit", "__RiffGlue", "__RiffStrum" };

    // The position is the stored value: the box's item index goes unchanged to the riffer's
    // setQuantize and into the riff, so "1/16" is 4. Inserting or moving a name would change what
    // existing values mean.
    const char* const quantizeNames[14] { "1/1",   "1/2",    "1/4",    "1/8",    "1/16",    "1/32",    "1/64",
                                          "1/128", "1/2Tri", "1/4Tri", "1/8Tri", "1/16Tri", "1/32Tri", "1/64Tri" };
    // The position is the riff's key number: 0 to 11 are the major keys from C upwards and 12 to
    // 23 the minor ones, so "Am" is 12 + 9 = 21.
    const char* const keyNames[24] { "C",  "C#",  "D",  "D#",  "E",  "F",  "F#",  "G",  "G#",  "A",  "A#",  "B",
                                     "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "A#m", "Bm" };
    // The position is the value written to the note's fxType property when an item is chosen.
    const char* const fxTypeKeys[12] { "__RiffFxS1",       "__RiffFxSlap",     "__RiffFxSP",       "__RiffFxSStroke",
                                       "__RiffFxDStroke1", "__RiffFxUStroke1", "__RiffFxDStroke2", "__RiffFxUStroke2",
                                       "__RiffFxRaking",   "__RiffFxScrape",   "__RiffFxFX1",      "__RiffFxFX2" };
    const char* const legatoKeys[3] { "__RiffNoLegato", "__RiffLegatoSlide", "__RiffLegatoHP" };
    // The position is the strum type: 0 and 1 are the down and up strums, 2 and 3 the mutes.
    // onNoteEndEdited relies on this when it tests strumType <= 1, so the two mutes must stay
    // behind the strums.
    const char* const strumTypeKeys[4] { "__strumDn", "__strumUp", "__strumMute2", "__strumMute1" };

    void addTranslatedItems (juce::ComboBox& box, const char* const* keys, int count)
    {
        // Ids start at 1 because a JUCE combo box uses 0 for "nothing selected". While the list is
        // complete, an item's index is its id minus 1, which is what the change handlers pass on
        // as the property value.
        for (int i = 0; i < count; ++i)
            box.addItem (KSTranslations::translate (keys[i]), i + 1);
    }

    void addPlainItems (juce::ComboBox& box, const char* const* names, int count)
    {
        for (int i = 0; i < count; ++i)
            box.addItem (names[i], i + 1);
    }

    // The file menu: id, key (its "Win" variant where asked) and icon strip.
    const struct
    {
        // The id is what handleFileMenu switches on, and it also matches the position of the same
        // command in fileCommandKeys. A new command needs an entry in all three places.
        int id;
        const char* key;
        bool win;
        const char* data;
        int size;
    } fileMenuItems[] = {
        { 1, "__RiffNew", true, Pic::riff_page_menu_new_png, Pic::riff_page_menu_new_pngSize },
        { 2, "__RiffLoad", true, Pic::riff_page_menu_load_png, Pic::riff_page_menu_load_pngSize },
        { 3, "__RiffSave", false, Pic::riff_page_menu_save_png, Pic::riff_page_menu_save_pngSize },
        { 4, "__RiffSaveAs", false, Pic::riff_page_menu_save_as_png, Pic::riff_page_menu_save_as_pngSize },
        { 5, "__RiffImportMIDI", false, Pic::riff_page_menu_import_png, Pic::riff_page_menu_import_pngSize },
        { 6, "__RiffExportMIDI", false, Pic::riff_page_menu_export_png, Pic::riff_page_menu_export_pngSize },
        { 7, "__RiffExportAudio", false, Pic::riff_page_menu_export_png, Pic::riff_page_menu_export_pngSize },
    };

    // Halves round away from zero, so 120.5 shows as 121. This is for display; the riffer keeps
    // its own fractional tempo.
    int nearestTempo (float bpm) { return (int) std::lround (bpm); }

    // The least length of a muted strum block: a thirty-second note.
    constexpr int mutedStrumLength = 60;
}

// The position is the note's articulation value. onArticulationChosen depends on 2 being the
// natural harmonic and 3 the palm mute, and fillArticulationItems leaves out position 2 for lists
// without a harmonic.
const char* const KSRiffPanelBase::articulationKeys[7] { "__RiffSus", "__RiffPop/PH", "__RiffNH", "__RiffPM",
                                                         "__RiffSI",  "__RiffSG",     "__RiffPH" };

// The blank first entry shifts the commands so that their positions equal the menu ids 1 to 7.
const juce::String KSRiffPanelBase::fileCommandKeys[8] {
    "", "__RiffNew", "__RiffLoad", "__RiffSave", "__RiffSaveAs", "__RiffImportMIDI", "__RiffExportMIDI", "__RiffExportAudio"
};

//==============================================================================
KSRiffPanelLayout::Bounds KSRiffPanelLayout::compute (int w, int h, bool rightPane, bool strumLeads)
{
    // Works out the bounds of the page's controls from its size alone, without touching a
    // component. Controls that replace one another are given the same or overlapping places here,
    // so whoever shows them must show one group at a time.
    Bounds b;
    // One key and one lookup per member.
    const auto at = [&b] (const char* name, int x, int y, int width, int height = 26) {
        // The lambda returns a copy of the stored rectangle, so the values kept below stay good
        // whatever is inserted into the map afterwards.
        return b.insert_or_assign (juce::String (name), juce::Rectangle<int> (x, y, width, height)).first->second;
    };
    const auto after = [] (const juce::Rectangle<int>& r, int gap) { return r.getRight() + gap; };

    at ("riffNameLabel", 0, 50, w, 40);
    // The viewer begins under the toolbar and name strip at 90 and stops 50 above the bottom edge,
    // leaving room for the bottom row. At a height of 748 it is 608 tall and ends at 698, and the
    // row starts at 710.
    at ("riffViewer", 0, 90, w, h - 140);

    // The property row.
    const int y = 57;
    at ("noteBeginIcon", 0, y, 26);
    const auto begin = at ("noteBeginEditor", 27, y, 120);
    // Takes the same rectangle as noteBeginEditor: a controller point's position stands where a
    // note's begin otherwise does.
    at ("ccPositionEditor", 27, y, 120);
    at ("noteEndIcon", 157, y, 26);
    const auto end = at ("noteEndEditor", 184, y, 120);
    const auto pitchIcon = at ("pitchIcon", after (end, 10), y, 26);
    const auto pitchBox = at ("pitchBox", after (pitchIcon, 1), y, 60);
    const auto strumTypeBox = at ("strumTypeBox", after (pitchIcon, 1), y, 120);
    // The strum type box is twice as wide as the pitch box and shares its left edge, so the rest
    // of the row moves with the leading kind. Both start at 341; the velocity icon follows at 411
    // after the pitch box, or at 471 after the strum type box.
    const auto velocityIcon = at ("velocityIcon", after (strumLeads ? strumTypeBox : pitchBox, 10), y, 26);
    const auto velocity = at ("velocitySlider", after (velocityIcon, 1), y, 60);
    const auto offIcon = at ("offVelocityIcon", after (velocity, 10), y, 26);
    const auto offVelocity = at ("offVelocitySlider", after (offIcon, 1), y, 60);
    // Three alternatives start at this x: the off-velocity pair, the FX type box and, further
    // down, the gradient icon. Which one is visible depends on what leads the selection.
    at ("fxTypeBox", offIcon.getX(), y, 150);
    const auto gradientIcon = at ("gradientIcon", after (velocity, 10), y, 26);
    const auto gradient = at ("gradientSlider", after (gradientIcon, 1), y, 60);
    const auto strumTimeIcon = at ("strumTimeIcon", after (gradient, 10), y, 26);
    const auto strumTime = at ("strumTimeSlider", after (strumTimeIcon, 1), y, 60);
    // A strum has gradient and time sliders before this box, a note just the off-velocity slider.
    // The box starts at 762 when a strum leads and at 605 otherwise.
    const auto articulation = at ("articulationBox", after (strumLeads ? strumTime : offVelocity, 10), y, 120);
    const auto legato = at ("legatoBox", after (articulation, 10), y, 120);
    const auto stringIcon = at ("stringIcon", after (legato, 10), y, 26);
    at ("stringBox", after (stringIcon, 1), y, 60);
    at ("strumReleaseTypeBtn", after (legato, 10), y, 26);
    at ("legatoTypeBox", after (velocity, 10), y, 120);
    // The controller group is chained from the begin editor and so lies over the note end icon and
    // editor: the lane box takes 157 to 257, the value slider 267 to 327 and the curve box 337 to
    // 437.
    const auto ccLane = at ("ccLaneBox", after (begin, 10), y, 100);
    const auto ccValue = at ("ccValueSlider", after (ccLane, 10), y, 60);
    at ("ccCurveBox", after (ccValue, 10), y, 100);
    at ("keyBox", w - 70, y, 60);

    // The view toggles, right to left.
    const char* const toggles[] { "fullsizeBtn", "showCCBtn", "showRightPaneBtn", "showTopPaneBtn", "themeBtn", "riffViewMode" };
    // Each step of 36 is a 26 wide button and a gap of 10, counted from the right edge. On a page
    // 1000 wide fullsizeBtn stands at 964 and riffViewMode at 784.
    for (int i = 0; i < 6; ++i)
        at (toggles[i], w - 36 * (i + 1), 12, 26);

    // With the right pane open the button moves 160 to the left.
    at ("autoScrollBtn", rightPane ? w - 190 : w - 30, h - 81, 26);
    at ("measuresSlider", 19, h - 81, 60);

    // The bottom row, centred on the toolbar's width (halved towards minus
    // infinity).
    const int r = h - 38;
    at ("exportBtn", 19, r, 26);
    // A page narrower than the toolbar gives a negative difference, for which plain integer
    // division would round the other way: 3 too narrow gives -2 here instead of -1. The row then
    // runs off both sides.
    const int x0 = (int) std::floor ((w - toolbarWidth) / 2.0);
    at ("fileBtn", x0, r, 26);
    at ("prevRiffBtn", x0 + 36, r, 26);
    at ("nextRiffBtn", x0 + 72, r, 26);
    // The names must match the "toolButtons.N" ids given in buildToolButtons. The temporary string
    // lives until the call ends, long enough for its raw pointer to be turned into a map key.
    for (int i = 0; i < toolCount; ++i)
        at (("toolButtons." + juce::String (i)).toRawUTF8(), x0 + 119 + 29 * i, r, 26);
    // The left edge of the last tool button, from which the rest of the bottom row is measured.
    // With seven tools it is x0 + 293, and adding a tool moves the whole remainder by 29.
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
    // A name that compute did not lay out counts as x = 0 instead of failing, so a renamed control
    // shows up as a separator at the left of the page. Keep the names below in step with compute.
    const auto x = [&b] (const char* name) {
        const auto found = b.find (name);
        return found != b.end() ? found->second.getX() : 0;
    };
    // Each offset reaches past its 26 wide button into the gap before the next group. The first
    // lands at x0 + 108, 11 before the first tool button at x0 + 119; the last at c + 484, 11
    // before syncBtn at c + 495.
    return { x ("nextRiffBtn") + 36, x ("toolButtons.6") + 36, x ("quantizeNoteOffBtn") + 36, x ("syncHostPlaybackBtn") + 46 };
}

//==============================================================================
juce::String KSRiffPanelBase::toolTooltip (int toolId)
{
    // An id outside the table gives an empty tooltip. A translation equal to its own key counts as
    // not found, and the same key with "Win" appended is tried instead.
    if (toolId < 0 || toolId >= 10)
        return {};
    const juce::String key (riffToolKeys[toolId]);
    const auto text = KSTranslations::translate (key);
    return text == key ? KSTranslations::translate (key + "Win") : text;
}

// Gives a control its id "riff.<member>", its tooltip and its place as a child of the page. Hidden
// controls are added as children as well, so showing one later takes no more than setVisible. A
// control without tooltip support is left without one, and no error is raised. The page does not
// take ownership here; the caller's holder keeps it.
template <typename C>
C* KSRiffPanelBase::place (C* control, const juce::String& memberName, const juce::String& tooltipKey, bool visible)
{
    control->setComponentID ("riff." + memberName);
    if (tooltipKey.isNotEmpty())
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (static_cast<juce::Component*> (control)))
            client->setTooltip (KSTranslations::translate (tooltipKey));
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
    // The children are added in this order: the first show and the tests'
    // lookups rely on it.
    initialisePageState();
    // The viewer must exist before buildTransportButtons, which sets a timer on its ruler, and the
    // transport buttons before buildTempoAndSignature, which reads the two sync toggles. Moving
    // these calls would dereference a control that is not built yet.
    buildViewer();
    buildNameLabel();
    buildPropertyRow();
    buildFileControls();
    buildToolButtons();
    buildTransportButtons();
    buildTempoAndSignature();
    buildQuantizeControls();
    buildPositionEditors();
    buildControllerRow();

    // The viewer hears of bar-count changes it makes itself.
    riffViewer->setMidiPanelCallback (onMeasuresChanged);

    // The riff browser, its own window, is built when it is first asked for:
    // a native window per page costs the first show more than the page's own
    // controls.
    setInterceptsMouseClicks (true, true);
    // Slider drags give the keyboard focus back to the page when they end, so the page has to
    // accept it for its key handling to work.
    setWantsKeyboardFocus (true);
    // JUCE does not draw what lies behind an opaque component, so paint has to cover the page's
    // whole area.
    setOpaque (true);
}

//==============================================================================
void KSRiffPanelBase::initialisePageState()
{
    // The riff may already be playing when the page opens, so the flag starts from the parameter
    // instead of from false.
    isPlaying = parameters != nullptr && parameters->isOn (KFGParameterList::rifferPlayToggle);
    autoScroll = true;
    // The viewer receives the address of this binding and reaches the page's own flag through it.
    // The callback then brings the button into line without a notification, and checks for the
    // button because it may not be built.
    autoScrollBinding.value = &autoScroll;
    autoScrollBinding.onChanged = [this] {
        if (auto* b = autoScrollBtn.get())
            b->setToggleState (autoScroll, juce::dontSendNotification);
    };

    // Setting a look sends a change through the page's whole tree of children, so it is left out
    // when the look already applies.
    if (&getLookAndFeel() != &KSLookAndFeelV1::getInstance())
        setLookAndFeel (&KSLookAndFeelV1::getInstance());

    // The bar count changed: it holds no page, so the undo history may keep it.
    if (riffer != nullptr)
        onMeasuresChanged = measuresCallback();
}

// Collects what the viewer shares with the page. Most entries are addresses of live settings, so
// the parameter list and this page must outlive the viewer. Without a parameter list those
// pointers keep their defaults and the theme is 1, the same as for a dark riff page.
RiffViewer::PageState KSRiffPanelBase::viewerState (InstrumentBody* body)
{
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
    // Captures the page directly, which holds because the destructor destroys the viewer while the
    // page's members still exist.
    state.onToolChanged = [this] { syncToolButtons(); };
    // A riff file dropped on the viewer: asked about first while the riff has unsaved changes.
    state.loadRiffFile = [safe = juce::Component::SafePointer<KSRiffPanelBase> (this)] (juce::String path) {
        if (safe != nullptr)
            safe->requestOpenRiffFile (path);
    };
    return state;
}

void KSRiffPanelBase::buildViewer()
{
    // The viewer shows the page's own instrument view in its top pane.
    auto* body = instrumentBody.emplace (parameters, processor, controller, false);
    // Picks on the fretboard come back to the page as text messages through
    // actionListenerCallback. The instrument view is made before the viewer because viewerState
    // hands it over.
    body->addFretboardListener (this);
    place (riffViewer.emplace (viewerState (body)), "riffViewer", {}, true);
    riffViewer->layoutReady = true;
}

void KSRiffPanelBase::buildNameLabel()
{
    auto* name = place (riffNameLabel.emplace (juce::String(), juce::String()), "riffNameLabel", {}, true);
    const int language = LocalAppInfo::getInstance().getLanguage();
    name->setFont (language > 0 ? getUIFont (language).withHeight (18.0f) : juce::Font (18.0f));
    name->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
}

//==============================================================================
void KSRiffPanelBase::addIcon (InplaceMember<KSSimpleImageComponent>& holder, const char* member, const void* data,
                               int size, bool visible)
{
    place (holder.emplace (picture (data, size)), member, {}, visible);
}

KSSimpleCustomComboBox* KSRiffPanelBase::addCombo (InplaceMember<KSSimpleCustomComboBox>& holder, const char* member,
                                                   const char* tooltip, bool visible)
{
    return place (holder.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize), member, tooltip,
                  visible);
}

KSTextSlider* KSRiffPanelBase::addSlider (InplaceMember<KSTextSlider>& holder, const char* member, const char* tooltip,
                                          juce::Range<double> range, double interval, bool visible)
{
    auto* s = place (holder.emplace (this, interval, nullptr, 0, nullptr, -1, juce::String (member), false, false),
                     member, tooltip, visible);
    // An interval of 0 makes the slider continuous, as for velocity and tempo. Code that needs a
    // whole number rounds it itself, as onPropertySlider does.
    s->setRange (range.getStart(), range.getEnd(), interval);
    return s;
}

// With listen false the button has no listener and acts through onClick alone. With listen true
// buttonClicked hears it too, and passes over buttons it does not know, such as previous and next,
// whose work is done by their onClick.
FXClickButton* KSRiffPanelBase::addClickButton (InplaceMember<FXClickButton>& holder, const char* member,
                                                const char* tooltip, const void* data, int size, bool listen)
{
    auto* b = place (holder.emplace (listen ? this : nullptr, data, size), member, tooltip, true);
    b->setUseHoverOverlay (false);
    return b;
}

FXStateButton* KSRiffPanelBase::addStateButton (InplaceMember<FXStateButton>& holder, const char* member,
                                                const char* tooltip, const void* data, int size, int parameter)
{
    // A parameter of -1 leaves the button unbound: it gets no parameter list, and its state is
    // kept elsewhere, for example in the riffer for snap and in the riff for loop.
    auto* b =
        place (holder.emplace (this, data, size, parameter >= 0 ? parameters : nullptr, parameter), member, {}, true);
    b->setTooltip (KSTranslations::translate (tooltip));
    return b;
}

//==============================================================================
void KSRiffPanelBase::buildPropertyRow()
{
    // Hidden until something is selected.
    addIcon (stringIcon, "stringIcon", Pic::riff_page_icon_string_png, Pic::riff_page_icon_string_pngSize, false);
    auto* strings = place (stringBox.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize, true), "stringBox",
                           "RiffNoteString", false);
    // The ids are string numbers, counted the other way round from the string indices in the riff:
    // onStringChosen turns id 1 into index 5 and id 6 into index 0.
    for (int i = 1; i <= 6; ++i)
        strings->addItem (juce::String (i), i);
    addIcon (pitchIcon, "pitchIcon", Pic::riff_page_icon_pitch_png, Pic::riff_page_icon_pitch_pngSize, false);
    addCombo (pitchBox, "pitchBox", "RiffNotePitch", false);
    addIcon (velocityIcon, "velocityIcon", Pic::riff_page_icon_velocity_png, Pic::riff_page_icon_velocity_pngSize,
             false);
    addSlider (velocitySlider, "velocitySlider", "__RiffVel", { 0.0, 127.0 }, 0.0, false);
    addIcon (offVelocityIcon, "offVelocityIcon", Pic::riff_page_icon_off_velocity_png,
             Pic::riff_page_icon_off_velocity_pngSize, false);
    addSlider (offVelocitySlider, "offVelocitySlider", "__RiffOffVel", { 0.0, 127.0 }, 0.0, false);
    auto* articulation = addCombo (articulationBox, "articulationBox", "RiffNoteArt", false);
    // Filled with the full list at first; fillArticulationItems replaces it when the selection or
    // the language calls for a different one.
    addTranslatedItems (*articulation, articulationKeys, 7);
    articulation->setCustomText (KSTranslations::translate ("__articulationLegato"));
    addTranslatedItems (*addCombo (fxTypeBox, "fxTypeBox", "RiffNoteArt", false), fxTypeKeys, 12);
    auto* legato = addCombo (legatoBox, "legatoBox", "RiffNoteLeg", false);
    addTranslatedItems (*legato, legatoKeys, 3);
    legato->setCustomText (KSTranslations::translate ("__RiffNoLegato"));
    addCombo (legatoTypeBox, "legatoTypeBox", "RiffNoteLeg", false)
        ->addItem (KSTranslations::translate ("__RiffLegatoSO"), 1);
    addTranslatedItems (*addCombo (strumTypeBox, "strumTypeBox", "RiffStrumType", false), strumTypeKeys, 4);
    auto* release =
        place (strumReleaseTypeBtn.emplace (this, Pic::riff_page_strum_release_png, Pic::riff_page_strum_release_pngSize, true),
               "strumReleaseTypeBtn", "RiffStrumRelType", false);
    release->setToggleState (true, juce::dontSendNotification);
    addIcon (gradientIcon, "gradientIcon", Pic::riff_page_icon_gradient_png, Pic::riff_page_icon_gradient_pngSize,
             false);
    addSlider (gradientSlider, "gradientSlider", "RiffStrumVelGradient", { -100.0, 100.0 }, 1.0, false);
    addIcon (strumTimeIcon, "strumTimeIcon", Pic::riff_page_icon_strum_time_png, Pic::riff_page_icon_strum_time_pngSize,
             false);
    addSlider (strumTimeSlider, "strumTimeSlider", "RiffStrumTime", { 0.0, 1000.0 }, 1.0, false)
        ->setTextValueSuffix ("ms");
}

void KSRiffPanelBase::buildFileControls()
{
    place (exportBtn.emplace (riffer, Pic::riff_page_export_png, Pic::riff_page_export_pngSize, juce::String()),
           "exportBtn", "RiffExport", true);
    // A popup menu is not a child of the page and so does not inherit its look. The destructor
    // takes the look away again before the menu goes.
    fileMenu.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    const char* lastData = nullptr;
    juce::Image lastIcon;
    for (const auto& item : fileMenuItems)
    {
        juce::PopupMenu::Item entry (KSTranslations::translate (juce::String (item.key) + (item.win ? "Win" : "")));
        entry.itemID = item.id;
        entry.isEnabled = true;
        // Neighbouring rows with the same strip share one cut icon, as the two exports do. The
        // test compares with the row before it, so equal strips have to stand next to each other
        // to profit.
        if (item.data != lastData)
            lastIcon = topFrame (item.data, item.size);
        lastData = item.data;
        entry.image = std::make_unique<juce::DrawableImage> (lastIcon);
        fileMenu.addItem (std::move (entry));
    }
    auto* file = place (fileBtn.emplace (this, Pic::riff_page_file_png, Pic::riff_page_file_pngSize, fileCommandKeys, 8),
                        "fileBtn", "File", true);
    // The button opens the page's own menu through this pointer, and the chosen id comes back to
    // handleFileMenu.
    file->externalMenu = &fileMenu;
    file->setMenuCallback ([this] (int result) { handleFileMenu (result); });

    addClickButton (prevRiffBtn, "prevRiffBtn", "__prevRiff", Pic::riff_page_previous_png,
                    Pic::riff_page_previous_pngSize, true)
        ->onClick = [this] { loadPreviousRiff(); };
    addClickButton (nextRiffBtn, "nextRiffBtn", "__nextRiff", Pic::riff_page_next_png, Pic::riff_page_next_pngSize,
                    true)
        ->onClick = [this] { loadNextRiff(); };
}

void KSRiffPanelBase::buildToolButtons()
{
    for (int i = 0; i < KSRiffPanelLayout::toolCount; ++i)
    {
        auto* b = toolButtons.constructAt (i, this, toolPictures[i].data, toolPictures[i].size, nullptr, -1);
        // Buttons of one radio group under the same parent switch each other off, so one tool is
        // on at a time.
        b->setRadioGroupId (30);
        b->setComponentID ("riff.toolButtons." + juce::String (i));
        // The id is read from toolIds directly: a virtual getToolId called while the base is being
        // constructed would not reach an override in KSRiffPanel.
        b->setTooltip (toolTooltip (toolIds[i]));
        addAndMakeVisible (*b);
    }
}

void KSRiffPanelBase::buildTransportButtons()
{
    using P = KFGParameterList;
    addStateButton (feedbackBtn, "feedbackBtn", "RiffFeedback", Pic::riff_page_feedback_png,
                    Pic::riff_page_feedback_pngSize, 34);
    addStateButton (metronomeBtn, "metronomeBtn", "RiffMetro", Pic::riff_page_metronome_png,
                    Pic::riff_page_metronome_pngSize, 35);
    // Snap has no parameter: its state lives in the riffer, and onSnapClicked writes it back
    // there.
    addStateButton (snapBtn, "snapBtn", "snap2grid", Pic::riff_page_snap_png, Pic::riff_page_snap_pngSize, -1)
        ->setToggleState (riffer != nullptr && riffer->snapToGrid, juce::dontSendNotification);
    snapBtn->onClick = [this] { onSnapClicked(); };
    addIcon (insertVelocityIcon, "insertVelocityIcon", Pic::riff_page_icon_insert_velocity_png,
             Pic::riff_page_icon_insert_velocity_pngSize, true);
    // Bound to parameter 36, the same index that the slider callbacks use for the change gesture
    // and for the value. The three must stay equal or the host would see a gesture on one
    // parameter and values on another.
    auto* insert = place (
        insertVelocitySlider.emplace (this, 1.0, nullptr, 0, parameters, 36, juce::String ("insertVelocity"), false, false),
        "insertVelocitySlider", "RiffInsVel", true);
    insert->wheelStep = 1.0f;
    insert->useWheelStep = true;
    addClickButton (quantizeVelocityBtn, "quantizeVelocityBtn", "RiffQuanVel", Pic::riff_page_quantize_velocity_png,
                    Pic::riff_page_quantize_velocity_pngSize, true);
    // Built without a listener, so a click runs onFirstBarClicked and does not pass through
    // buttonClicked.
    addClickButton (firstBarBtn, "firstBarBtn", "Go2FirstBarWin", Pic::riff_page_first_bar_png,
                    Pic::riff_page_first_bar_pngSize, false)
        ->onClick = [this] { onFirstBarClicked(); };
    addStateButton (playBtn, "playBtn", "RiffPlay", Pic::riff_page_play_png, Pic::riff_page_play_pngSize,
                    P::rifferPlayToggle);
    addStateButton (syncBtn, "syncBtn", "RiffSync", Pic::riff_page_sync_png, Pic::riff_page_sync_pngSize,
                    P::riffSyncToggle);
    addStateButton (syncHostPlaybackBtn, "syncHostPlaybackBtn", "RiffSyncHostPlayback", Pic::riff_page_sync_host_png,
                    Pic::riff_page_sync_host_pngSize, P::rifferSyncHost);

    // Sets the state that onSyncStateChanged keeps up later: following the host's playback
    // disables the tempo sync button and runs the ruler's timer 2.
    const bool hostSync = syncHostPlaybackBtn->getToggleState();
    syncBtn->setEnabled (! hostSync);
    riffViewer->getRuler().setTimerRunning (2, hostSync);
}

void KSRiffPanelBase::buildTempoAndSignature()
{
    // Both follow the host or the tempo sync while either is on.
    const bool hostSync = syncHostPlaybackBtn->getToggleState();
    auto* tempo = addSlider (tempoSlider, "tempoSlider", "RiffBpm", { 1.0, 300.0 }, 0.0, true);
    // The slider itself is continuous, but it starts on a whole number: a riff at 119.6 shows 120
    // while the riffer keeps 119.6. Without a riffer it shows 120. No notification is sent, so
    // filling the slider makes no undo step.
    tempo->setValue (riffer != nullptr ? nearestTempo (riffer->getTempo()) : 120, juce::dontSendNotification);
    tempo->showValueWhenDisabled = true;
    tempo->setEnabled (! hostSync && ! syncBtn->getToggleState());

    timeSignatureLabel = std::make_unique<TimeSignatureLabel>();
    auto* signature = place (timeSignatureLabel.get(), "timeSignatureLabel", "RiffTS", true);
    signature->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    const auto signatureText = riffer != nullptr ? riffer->getTimeSignatureText() : juce::String ("4/4");
    // Without a riffer the label reads 4/4. Setting it silently keeps onTimeSignatureEdited for
    // what the user types.
    signature->setText (signatureText, juce::dontSendNotification);
    signature->onTextChange = [this] { onTimeSignatureEdited(); };
    signature->setEnabled (! syncBtn->getToggleState());
}

void KSRiffPanelBase::buildQuantizeControls()
{
    auto* quantize = place (quantizeBox.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize), "quantizeBox",
                            "RiffQuan", true);
    addPlainItems (*quantize, quantizeNames, 14);
    // The stored quantize value is the item index, so it can be selected directly. Without a
    // riffer the box stays empty.
    if (riffer != nullptr)
        quantize->setSelectedItemIndex (riffer->getQuantize(), juce::dontSendNotification);
    addClickButton (quantizeNoteOnBtn, "quantizeNoteOnBtn", "RiffQuanOn", Pic::riff_page_quantize_note_on_png,
                    Pic::riff_page_quantize_note_on_pngSize, true)
        ->onClick = [this] { quantizeSelectionOns(); };
    addClickButton (quantizeNoteOffBtn, "quantizeNoteOffBtn", "RiffQuanOffWin", Pic::riff_page_quantize_note_off_png,
                    Pic::riff_page_quantize_note_off_pngSize, true)
        ->onClick = [this] { quantizeSelectionOffs(); };
    addStateButton (loopBtn, "loopBtn", "RiffLoop", Pic::riff_page_loop_png, Pic::riff_page_loop_pngSize, -1)
        ->setToggleState (riffer != nullptr && riffer->getRiff().loopMode, juce::dontSendNotification);
}

void KSRiffPanelBase::buildPositionEditors()
{
    addIcon (noteBeginIcon, "noteBeginIcon", Pic::riff_page_icon_note_begin_png, Pic::riff_page_icon_note_begin_pngSize,
             false);
    addIcon (noteEndIcon, "noteEndIcon", Pic::riff_page_icon_note_end_png, Pic::riff_page_icon_note_end_pngSize, false);
    // The editors send a typed tick to onNoteBeginEdited, onNoteEndEdited or
    // onControllerPositionEdited according to their kind, and those return the tick that was
    // really applied.
    noteBeginEditor = createNotePositionEditor (riffer, this, NotePositionEditor::noteBegin);
    place (noteBeginEditor.get(), "noteBeginEditor", "NoteBeginEd", false);
    noteEndEditor = createNotePositionEditor (riffer, this, NotePositionEditor::noteEnd);
    place (noteEndEditor.get(), "noteEndEditor", "NoteEndEd", false);
    ccPositionEditor = createNotePositionEditor (riffer, this, NotePositionEditor::controllerPoint);
    place (ccPositionEditor.get(), "ccPositionEditor", {}, false);
}

void KSRiffPanelBase::buildControllerRow()
{
    // Item n stands for controller number n, under id n + 1. The box is disabled because it shows
    // the lane of the selected point and is not a way to change it.
    auto* lanes =
        place (ccLaneBox.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize, true), "ccLaneBox", {}, false);
    for (int i = 0; i < MidiControllerNameCount; ++i)
        lanes->addItem (MidiControllerNames[i], i + 1);
    lanes->setEnabled (false);
    auto* curve = addCombo (ccCurveBox, "ccCurveBox", nullptr, false);
    // addCombo made the page a listener. Removing it lets a choice run onCurveTypeChosen alone,
    // without the routing and the repaint in comboBoxChanged.
    curve->removeListener (this);
    curve->onChange = [this] { onCurveTypeChosen(); };
    curve->addItem (KSTranslations::translate ("__riffCCStair"), 1);
    curve->addItem (KSTranslations::translate ("__riffCCCurve"), 2);
    // The two whole-step sliders: a wheel notch is one.
    const auto wholeSteps = [] (KSTextSlider* s) {
        s->wheelStep = 1.0f;
        s->useWheelStep = true;
        s->setTextOffset (0, -1);
        return s;
    };
    wholeSteps (addSlider (ccValueSlider, "ccValueSlider", nullptr, { 0.0, 127.0 }, 1.0, false));
    auto* bars = wholeSteps (addSlider (measuresSlider, "measuresSlider", "Measures", { 1.0, 256.0 }, 1.0, true));
    // Shown silently: a notification would run onMeasuresSlider and put a bar-count step in the
    // undo history as soon as the page opens.
    if (riffer != nullptr)
        bars->setValue (riffer->getMeasureCount(), juce::dontSendNotification);
    auto* key = place (keyBox.emplace (this, nullptr, 0), "keyBox", "__riffKey", true);
    addPlainItems (*key, keyNames, 24);
    if (riffer != nullptr)
        key->setSelectedItemIndex (riffer->getRiff().getKey(), juce::dontSendNotification);
}

KSRiffPanelBase::~KSRiffPanelBase()
{
    // The callbacks and choosers first, the riff browser last.
    cancelPendingUpdate();
    // Emptied before the controls go, so that nothing destroyed below can call back into a page
    // that is half gone.
    onMeasuresChanged = nullptr;
    autoScrollBinding.onChanged = nullptr;
    importChooser.reset();
    exportChooser.reset();
    // An open modal save window is closed with result 0, so its modal state does not outlast the
    // page.
    if (auto* window = riffSaveWindow.get(); window != nullptr && window->isCurrentlyModal())
        window->exitModalState (0);
    keyBox.reset();
    measuresSlider.reset();
    noteEndEditor.reset();
    noteBeginEditor.reset();
    // The viewer holds a pointer to the instrument view and so has to be destroyed before it.
    riffViewer.reset();
    instrumentBody.reset();
    timeSignatureLabel.reset();
    ccPositionEditor.reset();
    fileMenu.setLookAndFeel (nullptr);
    riffSaveWindow.reset();
    // The look is a singleton that outlives the page; letting go of it here
    // would only restyle every control still to be destroyed.
}

//==============================================================================
KSRiffPanelBase* KSRiffPanelBase::findPage (KSPluginExtAPI* processor)
{
    // Returns null when there is no processor, when no editor is open, or when the open editor has
    // no direct child "panel.riff". Callbacks in the undo history call this each time they run,
    // because the page may have been closed and rebuilt since they were stored.
    if (processor == nullptr)
        return nullptr;
    auto* open = processor->getActiveEditor();
    return open != nullptr ? dynamic_cast<KSRiffPanelBase*> (open->findChildWithID ("panel.riff")) : nullptr;
}

void KSRiffPanelBase::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The viewer's selection and the bound buttons report through the same callback, so the
    // source's address decides what happens. The selection is looked at only while there is a
    // viewer.
    if (riffViewer.get() != nullptr && source == &riffViewer->getSelection())
        onSelectionChanged();
    // A bound button that followed its parameter from elsewhere (the host, undo).
    else if (source == playBtn.get())
        onPlayStateChanged();
    else if (source == syncBtn.get())
    {
        onSyncStateChanged();
        for (auto* e : { noteBeginEditor.get(), noteEndEditor.get() })
            e->refreshFields();
        riffViewer->getCurrentMap().repaint();
    }
    else if (source == syncHostPlaybackBtn.get())
        riffViewer->getRuler().setTimerRunning (2, syncHostPlaybackBtn->getToggleState());
}

void KSRiffPanelBase::onSelectionChanged()
{
    // A new selection changes which property controls apply, so the row is rebuilt first, then the
    // name label, then the controller map is redrawn.
    updateSelectionToolbar (true, false);
    updateRiffNameLabel();
    riffViewer->repaintControllerMap();
}

void KSRiffPanelBase::buttonClicked (juce::Button* button)
{
    // indexOf gives a negative number for a button that is not a tool, and the search then goes on
    // through the other buttons.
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
    if (button == syncBtn.get())
    {
        onSyncClicked();
        return;
    }
    if (button == quantizeVelocityBtn.get())
    {
        onQuantizeVelocityClicked();
        return;
    }
    if (button == strumReleaseTypeBtn.get())
    {
        onStrumReleaseTypeClicked();
        return;
    }
    // These four write their toggle state to the bound parameter as 1 or 0. The play button first
    // updates the page's own state, while the host sync button updates its dependants after the
    // parameter is written. Without a processor the parameter write is left out, but the page
    // still follows the button.
    for (auto* holder : { &feedbackBtn, &metronomeBtn, &playBtn, &syncHostPlaybackBtn })
    {
        auto* b = holder->get();
        if (button != b)
            continue;
        if (holder == &playBtn)
            onPlayStateChanged();
        if (b->isBound() && processor != nullptr)
            processor->setParameterFromControl (b->getIndex(), b->getToggleState() ? 1.0f : 0.0f, b);
        if (holder == &syncHostPlaybackBtn)
            onSyncStateChanged();
        return;
    }
}

void KSRiffPanelBase::onPlayStateChanged()
{
    // The viewer holds the address of isPlaying, and the first-bar button and the MIDI import
    // refuse to act while it is true. Starting playback turns auto scroll on again even if it was
    // off before; stopping leaves it as it is.
    isPlaying = playBtn->getToggleState();
    if (isPlaying)
    {
        autoScroll = true;
        if (auto* b = autoScrollBtn.get())
            b->setToggleState (true, juce::dontSendNotification);
    }
    if (auto* v = riffViewer.get())
        v->setPlayheadTimerRunning (isPlaying);
}

void KSRiffPanelBase::onSyncStateChanged()
{
    // Handles what depends on the host's playback and nothing else. KSRiffPanel overrides it, so a
    // call through the page also runs that version.
    const bool hostSync = syncHostPlaybackBtn->getToggleState();
    syncBtn->setEnabled (! hostSync);
    if (auto* v = riffViewer.get())
        v->getRuler().setTimerRunning (2, hostSync);
}

// The button does not write the parameter itself. The edit manager gets syncCallback, which writes
// the parameter and sets the button, so undo and redo can bring both back along the same path.
void KSRiffPanelBase::onSyncClicked()
{
    if (riffer == nullptr)
        return;
    const bool on = syncBtn->getToggleState();
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (juce::String ("Change Sync State to ") + (on ? "true" : "false"), true);
    // Tempo and time signature denominator are filled from the riffer's present state; the other
    // fields keep their defaults.
    HostTransportInfo host;
    host.tempo = riffer->getTempo();
    host.timeSigDenominator = riffer->getTimeSigDenominator();
    edit->changeSyncState (on, syncCallback(), host);
    edit->updateModifiedState();
}

void KSRiffPanelBase::sliderDragStarted (juce::Slider* slider)
{
    // Property sliders are handled first, with phase 0 for the start, 1 for a value and 2 for the
    // end of a drag. What that call does not claim is handled here. The bar-count slider needs
    // nothing at the start of a drag.
    if (onPropertySlider (slider, 0))
        return;
    // Opens the gesture on parameter 36 that sliderDragEnded closes. The host needs the pair to
    // treat a drag as one movement.
    if (slider == insertVelocitySlider.get() && parameters != nullptr)
        parameters->beginChangeGesture (36);
    else if (slider == tempoSlider.get())
        onTempoSlider (true);
}

void KSRiffPanelBase::sliderValueChanged (juce::Slider* slider)
{
    if (onPropertySlider (slider, 1))
        return;
    if (slider == insertVelocitySlider.get())
    {
        if (processor != nullptr)
            processor->setParameterFromControl (36, (float) slider->getValue(), insertVelocitySlider.get());
    }
    else if (slider == tempoSlider.get())
        onTempoSlider (false);
    else if (slider == measuresSlider.get())
        onMeasuresSlider();
}

void KSRiffPanelBase::sliderDragEnded (juce::Slider* slider)
{
    if (onPropertySlider (slider, 2))
        return;
    if (slider == insertVelocitySlider.get())
    {
        if (parameters != nullptr)
            parameters->endChangeGesture (36);
        // JUCE expects a component to be on screen when it asks for the keyboard focus, so a
        // hidden page does not ask.
        if (isShowing())
            grabKeyboardFocus();
    }
    else if (slider == tempoSlider.get() || slider == measuresSlider.get())
        afterSliderEdit();
}

void KSRiffPanelBase::onTempoSlider (bool dragStart)
{
    if (riffer == nullptr)
        return;
    auto* edit = riffer->getEditManager();
    // The drag opens the step; each value of it, or a value typed right after, joins it.
    edit->beginTransaction ("Change Riffer's Tempo", dragStart);
    if (dragStart)
        return;
    // The value is passed on unrounded. When tempoCallback runs it sets the slider to the nearest
    // whole number of the riffer's tempo, silently, so that this does not start another edit.
    edit->changeTempo (tempoSlider->getValue(), tempoCallback());
    edit->updateModifiedState();
}

void KSRiffPanelBase::onMeasuresSlider()
{
    if (riffer == nullptr)
        return;
    auto* edit = riffer->getEditManager();
    // The false lets the values of one drag join a single undo step, as for the tempo. Every value
    // takes effect at once through measuresCallback.
    edit->beginTransaction ("Change Number Of Bars", false);
    edit->changeMeasures ((int) measuresSlider->getValue(), measuresCallback());
}

void KSRiffPanelBase::afterSliderEdit()
{
    updateRiffNameLabel();
    riffViewer->getCurrentMap().repaint();
}

void KSRiffPanelBase::actionListenerCallback (const juce::String& message)
{
    // The text has the form "string:value"; onFretboardPick takes it apart and ignores messages
    // without a colon.
    lastFretboardAction = message;
    onFretboardPick (message);
}

void KSRiffPanelBase::comboBoxChanged (juce::ComboBox* box)
{
    // Quantize and key belong to the whole riff and are picked out first; the rest are offered to
    // the property row. The map is redrawn in every case, even for a box that nobody claimed.
    if (box == quantizeBox.get())
        onQuantizeBoxChanged();
    else if (box == keyBox.get())
        onKeyBoxChanged();
    else
        onPropertyBoxChanged (box);
    riffViewer->getCurrentMap().repaint();
}

void KSRiffPanelBase::onKeyBoxChanged()
{
    // The key is read before the question is shown and carried in the callback, because the answer
    // arrives later, when the box may show something else.
    const int key = keyBox->getSelectedItemIndex();
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (KSTranslations::translate ("Info"))
                             .withMessage (KSTranslations::translate ("RiffKeyChange"))
                             .withButton (KSTranslations::translate ("Yes"))
                             .withButton (KSTranslations::translate ("No"))
                             .withAssociatedComponent (this);
    KSPresetLaunchers::showBox (options, [safe = juce::Component::SafePointer<KSRiffPanelBase> (this), key] (int result) {
        // No, or closing the box, still changes the key, only without moving the notes.
        if (safe != nullptr)
            safe->changeKey (key, result == 1);
    });
}

// Runs on the message loop after requestImportMidi has triggered it. The old chooser is destroyed
// before a new one is launched, so two are not open at once, and the callback checks that the page
// still exists before it uses the answer.
void KSRiffPanelBase::handleAsyncUpdate()
{
    importChooser.reset();
    importChooser = KSPresetLaunchers::launchChooser (
        createImportMidiChooser ({}),
        [safe = juce::Component::SafePointer<KSRiffPanelBase> (this)] (const juce::Array<juce::File>& files) {
            if (safe != nullptr)
                safe->onImportMidiChosen (files);
        });
}

void KSRiffPanelBase::onToolButtonClicked (int index)
{
    auto* b = toolButtons.get (index);
    // Choosing a tool switches another button of the radio group off, and that one may report here
    // too. Ignoring buttons that are off leaves the newly chosen tool in charge.
    if (b == nullptr || ! b->getToggleState())
        return;
    // Button positions and tool ids are different numbers, so the position is translated first.
    // syncToolButtons then makes the buttons show what the viewer really selected.
    riffViewer->selectEditTool (getToolId (index));
    syncToolButtons();
}

void KSRiffPanelBase::onQuantizeBoxChanged()
{
    if (riffer == nullptr)
        return;
    const int index = quantizeBox->getSelectedItemIndex();
    riffer->setQuantize (index);
    // The value is kept twice: the riffer uses its own copy, and the riff carries one that travels
    // with it. Setting just one would let them drift apart.
    riffer->getRiff().quantize = index;
    updateRiffNameLabel();
    riffViewer->getRuler().updateGrid();
    riffViewer->getCurrentMap().repaint();
    riffViewer->repaintControllerMap();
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
    // Turning the loop off leaves the range untouched. When it is turned on, a range of less than
    // one tick, including one whose end lies before its start, becomes 0 to the riff's length; a
    // range the user has set is kept.
    const bool on = loopBtn->getToggleState();
    riffer->setLoopMode (on);
    auto& riff = riffer->getRiff();
    // An empty loop range loops the whole riff.
    if (on && riff.loopEnd - riff.loopStart < 1)
        riffer->setLoopRange (0, juce::jmax (0, riffer->getLengthInTicks()));
    riffViewer->refreshLoopRange();
    riffViewer->repaintHead();
}

void KSRiffPanelBase::onFirstBarClicked()
{
    // Jumping back would pull the ruler away from a running playhead, so nothing happens during
    // playback. Both the page's own flag and the parameter are asked, and either one is enough to
    // stop it.
    if (riffViewer.get() == nullptr || isPlaying ||
        (parameters != nullptr && parameters->isOn (KFGParameterList::rifferPlayToggle)))
        return;
    riffViewer->getRuler().scrollToTick (0);
    riffViewer->getRuler().setPlayPosition (0, false);
    riffViewer->updateInsertionMarker();
}

bool KSRiffPanelBase::parseSignatureText (const juce::String& text, int& numerator, int& denominator)
{
    // Reads what stands before the first slash and after the last one: "7/8" gives 7 and 8.
    // Without a slash both parts are the whole text, so "4" means 4/4, while "3" is refused
    // because 3 is not a power of two. On refusal the two outputs are left as they were.
    if (! text.containsAnyOf ("0123456789"))
        return false;
    const int n = text.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    const int d = text.fromLastOccurrenceOf ("/", false, false).getIntValue();
    // Ticks per beat must stay a whole number and a bar of 256 bars fit the tick range.
    if (n < 1 || n > 64 || d < 2 || d > 64 || ! juce::isPowerOfTwo (d))
        return false;
    numerator = n;
    denominator = d;
    return true;
}

void KSRiffPanelBase::onTimeSignatureEdited()
{
    if (riffer == nullptr || timeSignatureLabel == nullptr)
        return;
    int n = 0, d = 0;
    // Text that cannot be used is replaced by the riffer's present signature, so the label does
    // not keep showing a value that is not in force.
    if (! parseSignatureText (timeSignatureLabel->getText(), n, d))
    {
        timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
        return;
    }
    // An unchanged signature returns before the transaction, so it leaves no empty step in the
    // undo history.
    if (n == riffer->getNumerator() && d == riffer->getTimeSigDenominator())
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Change Timesignature to " + juce::String (n) + "/" + juce::String (d), true);
    edit->changeTimeSignature (n, d, signatureCallback());
    edit->updateModifiedState();
}

//==============================================================================
bool KSRiffPanelBase::auditionOn() const { return parameters != nullptr && parameters->riffInfoBarFeedback; }

// Serves note properties as well as strum ones, whatever the called method's name suggests: pitch,
// velocity and legato type go through here too. The caller must have opened a transaction, since
// none is opened here.
void KSRiffPanelBase::applyToSelection (int property, int value, bool absolute)
{
    riffViewer->getCurrentNoteMap().changeSelectedStrumBlocks (property, value, absolute);
    riffViewer->getCurrentMap().repaint();
}

void KSRiffPanelBase::auditionFirstNote()
{
    // startsAtOrAfterSelection is the page's test for a strum block leading the selection. In that
    // case nothing sounds here, because auditionLeadingStrum plays the block when the drag ends. A
    // note is sounded at every value of the velocity slider.
    auto& selection = riffViewer->getSelection();
    if (auditionOn() && ! selection.startsAtOrAfterSelection())
        if (const auto first = selection.firstNote())
            riffViewer->getCurrentNoteMap().auditionNoteAt (first, true, true);
}

void KSRiffPanelBase::auditionLeadingStrum()
{
    // Both the info bar's feedback setting and the feedback button must be on, whereas
    // auditionFirstNote asks for the setting alone.
    if (! auditionOn() || ! feedbackBtn->getToggleState())
        return;
    if (const auto block = riffViewer->getSelection().getEarliestElement())
        riffViewer->getCurrentNoteMap().auditionElement (block, true);
}

juce::String KSRiffPanelBase::laneTitle() { return KSRiff::getControllerLaneTitle (riffViewer->currentLaneNumber); }

juce::String KSRiffPanelBase::velocityTransactionName()
{
    // The undo step is named after the kinds of element that are selected, so notes, strums and a
    // mixture of both read differently in the history.
    const auto& selection = riffViewer->getSelection();
    return RiffViewer::nameWithKinds (
               "Change", { { ! selection.getNotes().empty(), "Note" }, { ! selection.getStrumBlocks().empty(), "Strum" } }) +
           " Velocity";
}

// Writes a choice from the property row to the selection and reports whether the box belonged to
// it. Most boxes pass their item index on as the value, so the lists must keep the order of the
// values. String and articulation need more than that and have methods of their own.
bool KSRiffPanelBase::onPropertyBoxChanged (juce::ComboBox* box)
{
    if (riffer == nullptr)
        return false;
    auto* edit = riffer->getEditManager();
    const int index = box->getSelectedItemIndex();
    const auto apply = [&] (const char* name, int property) {
        edit->beginTransaction (name, true);
        applyToSelection (property, index, false);
    };
    if (box == pitchBox.get())
        apply ("Change Note's Pitch", NoteProperty::fret);
    else if (box == stringBox.get())
        onStringChosen (box->getSelectedId());
    else if (box == articulationBox.get())
        onArticulationChosen (index);
    else if (box == fxTypeBox.get())
        apply ("Change Note's Articulation", NoteProperty::fxType);
    else if (box == legatoBox.get())
        apply ("Change Note's Legato Type", NoteProperty::legatoType);
    else if (box == legatoTypeBox.get())
        apply ("Change Legato Note's Type", NoteProperty::legatoNoteType);
    else if (box == strumTypeBox.get())
    {
        apply ("Change Strum Type", 16);
        // The types do not share one set of property controls, so the row is rebuilt before the
        // block is sounded.
        updateSelectionToolbar (true, false);
        auditionLeadingStrum();
    }
    else
        return false;
    return true;
}

// Fills the pitch box so that item index equals fret: id 1 is the open string and id i is fret i -
// 1. A string whose open note is 45 therefore shows note 48 for fret 3, at index 3. A negative
// highest fret gives an empty list.
void KSRiffPanelBase::fillPitchItems (const KSRiffToneNote& note)
{
    const int string = note.getStringIndex();
    const int open = string >= 0 && string <= 5 ? riffer->getOpenStringNote (string) : 40;
    const int maxFret = riffer->getMaxFret (string, false);
    // One number stands for the open note and highest fret the list was built from, so the list is
    // rebuilt only when either changes. Open note 40 with highest fret 21 gives 1 + 10240 + 21 + 1
    // = 10263. It stays positive for real notes, so it cannot meet the -1 that marks the harmonic
    // list.
    if (const int key = 1 + open * 256 + juce::jmax (-1, maxFret) + 1; key != pitchItemsKey)
    {
        pitchBox->clear (juce::dontSendNotification);
        for (int i = 1; maxFret >= 0 && i <= maxFret + 1; ++i)
            pitchBox->addItem (noteNameFromMidiNote (open + i - 1), i);
        pitchItemsKey = key;
    }
    // Selected silently, since a notification would write the same fret back as a new edit.
    pitchBox->setSelectedItemIndex (note.propertyValue (NoteProperty::fret), juce::dontSendNotification);
}

// Harmonics are chosen by note instead of by fret. Id i is note 37 + i, so an item's index is the
// note minus 38, the same value onFretboardPick stores for a harmonic. The list does not depend on
// the string, so the mark -1 is enough to know it is in place.
void KSRiffPanelBase::fillHarmonicPitchItems()
{
    if (pitchItemsKey == -1)
        return;
    // The 51 rows of the riff; only the frets that hold a natural harmonic can be chosen.
    pitchBox->clear (juce::dontSendNotification);
    for (int i = 1; i <= 51; ++i)
        pitchBox->addItem (noteNameFromMidiNote (37 + i), i);
    // Ids 3 to 46 are notes 40 to 83, the lowest and highest notes in harmonicPlaces.
    for (int i = 1; i <= 51; ++i)
        pitchBox->setItemEnabled (i, i >= 3 && i <= 46);
    pitchItemsKey = -1;
}

void KSRiffPanelBase::fillArticulationItems (bool withHarmonic)
{
    // The language is part of the key, so the texts are refilled after a change of language:
    // language 0 gives 5 with the harmonic and 6 without it.
    const int key = (withHarmonic ? 1 : 2) + 4 * (LocalAppInfo::getInstance().getLanguage() + 1);
    if (key == articulationItemsKey)
        return;
    articulationBox->clear (juce::dontSendNotification);
    // Ids stay tied to the articulation even when the harmonic is left out, but indices close up:
    // palm mute keeps id 4 while its index drops from 3 to 2. onArticulationChosen corrects for
    // that.
    for (int i = 0; i < 7; ++i)
        if (withHarmonic || i != 2)
            articulationBox->addItem (KSTranslations::translate (articulationKeys[i]), i + 1);
    articulationItemsKey = key;
}

// Moves the selected notes by the distance the first one has to travel, so a chord keeps its
// spread over the strings. With id 2 the target index is 4; if the first note is on index 2, every
// note is asked to move by 2.
void KSRiffPanelBase::onStringChosen (int id)
{
    const auto notes = riffViewer->getSelection().getNotes();
    if (notes.empty() || id < 1 || id > 6)
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Change Note's String", true);
    const int target = 6 - id;
    // Read before any edit, because the calls below may change the first note's string.
    const int from = notes.front()->getStringIndex();
    RiffTickRange range = edit->forceNotesStringAndFret (notes, { target }, { -1 }, true);
    range.unite (edit->moveNotesToString (notes, target - from, 0));
    // The new string has another open note, so the pitch list no longer fits. Harmonics are left
    // out because their list does not depend on the string.
    if (notes.front()->elementType == KSRiffElementBase::toneNote &&
        notes.front()->propertyValue (NoteProperty::articulation) != 2)
        fillPitchItems (static_cast<const KSRiffToneNote&> (*notes.front()));
    // The ranges touched by both edits are united first, so the strings are rebuilt once and not
    // at all when nothing changed.
    if (! range.isNone() && ! range.isEmpty())
        riffer->getRiff().rebuildAllStrings (range);
}

// Applies one articulation to notes and strum blocks together, then adjusts what follows from it:
// the blocks' release type, the release button and, for a harmonic, the pitch list. Old values
// have to be collected before applyToSelection, which overwrites them.
void KSRiffPanelBase::onArticulationChosen (int index)
{
    auto& selection = riffViewer->getSelection();
    const auto notes = selection.getNotes();
    const auto blocks = selection.getStrumBlocks();
    const bool strumLeads = selection.startsAtOrAfterSelection();
    constexpr int palmMute = 3, harmonic = 2;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (RiffViewer::nameWithKinds ("Change", { { ! notes.empty(), "Note" }, { ! blocks.empty(), "Strum" } }) +
                                " Articulation",
                            true);
    // A strum's list has no harmonic: its indices from 2 on stand one further.
    const int u = strumLeads && index >= 2 ? index + 1 : index;
    const int previous = ! notes.empty() ? notes.front()->propertyValue (NoteProperty::articulation) : -1;
    std::vector<int> before;
    for (const auto& b : blocks)
        before.push_back (b->articulation);
    applyToSelection (NoteProperty::articulation, u, false);
    riffViewer->repaint();
    auditionLeadingStrum();
    // Palm mute rings short: the blocks take the release type with it, and give it back after.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (u == palmMute || before[i] == palmMute)
            edit->setStrumBlockProperty (blocks[i], StrumProperty::releaseType, u == palmMute ? 1 : 0);
    edit->updateModifiedState();
    if (strumLeads)
    {
        // Palm mute fixes the release type, so the button shows it as on and cannot be clicked
        // until another articulation is chosen. Otherwise it shows the leading block's own type.
        strumReleaseTypeBtn->setToggleState (u == palmMute || selection.getEarliestElement()->releaseType == 1,
                                             juce::dontSendNotification);
        strumReleaseTypeBtn->setEnabled (u != palmMute);
    }
    // Going into or out of a harmonic swaps the pitch box between frets and notes, so the row has
    // to be rebuilt. Other changes between articulations leave it as it is.
    if (! notes.empty() && notes.front()->elementType == KSRiffElementBase::toneNote &&
        (previous == harmonic || index == harmonic))
        updateSelectionToolbar (true, false);
}

// Handles the sliders of the property row for all three phases of a drag and returns false for any
// other slider, so that the caller can go on. Values are written while dragging, in the
// transaction opened at phase 0; a value typed or turned with the wheel arrives as phase 1.
bool KSRiffPanelBase::onPropertySlider (juce::Slider* slider, int phase)
{
    if (riffer == nullptr)
        return false;
    auto* edit = riffer->getEditManager();
    struct Row
    {
        juce::Slider* slider;
        juce::String name;
        int property;
    };
    const Row rows[] = { { velocitySlider.get(), velocityTransactionName(), NoteProperty::velocity },
                         { offVelocitySlider.get(), "Change Note Off-Velocity", NoteProperty::releaseVelocity },
                         { strumTimeSlider.get(), "Update Selected Strum's Time", 15 },
                         { gradientSlider.get(), "Update Selected Strum's Velocity Gradient", 18 },
                         { ccValueSlider.get(), "Change " + laneTitle() + " CC Value", -1 } };
    for (const auto& row : rows)
    {
        if (slider != row.slider)
            continue;
        if (phase == 0)
        {
            // One drag is one step, named after what was selected when it began.
            edit->beginTransaction (row.name, true);
            return true;
        }
        if (phase == 2)
        {
            afterSliderEdit();
            if (isShowing())
                grabKeyboardFocus();
            // Strums are sounded once, after the drag. Off-velocity and controller values are left
            // out.
            if (slider != offVelocitySlider.get() && slider != ccValueSlider.get())
                auditionLeadingStrum();
            return true;
        }
        edit->beginTransaction (row.name, false);
        // The velocity sliders are continuous, so the value is rounded here: 99.6 is written as
        // 100.
        const int value = (int) std::lround (slider->getValue());
        if (row.property >= 0)
        {
            applyToSelection (row.property, value, false);
            if (slider == velocitySlider.get())
                auditionFirstNote();
        }
        else
            riffViewer->changeLaneValue (value);
        return true;
    }
    return false;
}

void KSRiffPanelBase::onQuantizeVelocityClicked()
{
    if (riffer == nullptr)
        return;
    riffer->getEditManager()->beginTransaction ("Change Notes' Velocity", true);
    const int velocity = (int) std::lround (insertVelocitySlider->getValue());
    // Unlike the other calls here, this one passes true for absolute, with the insert velocity as
    // the value for the selection.
    applyToSelection (NoteProperty::velocity, velocity, true);
    riffViewer->repaintControllerMap();
    // The property slider follows silently; a notification would go through onPropertySlider and
    // apply the velocity a second time.
    velocitySlider->setValue (velocity, juce::dontSendNotification);
}

void KSRiffPanelBase::onStrumReleaseTypeClicked()
{
    if (riffer == nullptr)
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Change Strum Release Type", true);
    const auto blocks = riffViewer->getSelection().getStrumBlocks();
    const int state = strumReleaseTypeBtn->getToggleState() ? 1 : 0;
    // One block and several blocks go to different calls of the edit manager. With no block
    // selected neither is made.
    if (blocks.size() == 1)
        edit->setStrumBlockProperty (blocks.front(), StrumProperty::releaseType, state);
    else if (! blocks.empty())
        edit->setStrumBlocksEnumProperty (blocks, StrumProperty::releaseType, state);
    edit->updateModifiedState();
    riffViewer->getCurrentMap().repaint();
}

void KSRiffPanelBase::onCurveTypeChosen()
{
    if (riffer == nullptr)
        return;
    const int lane = riffViewer->currentLaneNumber;
    // A negative lane means that no controller lane is chosen, so there are no points to change.
    if (lane < 0)
        return;
    const auto points = riffViewer->getSelection().getControllerPoints (lane);
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Change " + laneTitle() + " CC Curve Type", true);
    // The item index is the curve type: 0 for stairs, 1 for a curve.
    edit->setCCPointsCurve (lane, points, ccCurveBox->getSelectedItemIndex());
    edit->updateModifiedState();
    riffViewer->repaintControllerMap();
}

namespace
{
    // Where a natural harmonic of note k sounds: (string, fret) pairs.
    struct HarmonicPlace
    {
        int note, string, fret;
    };
    // A note may have more than one place: 52 is found on string 1 at fret 7 and on string 0 at
    // fret 5. The lookup therefore compares note, string and fret together.
    constexpr HarmonicPlace harmonicPlaces[] {
        { 40, 0, 12 }, { 45, 1, 12 }, { 47, 0, 7 }, { 50, 2, 12 }, { 52, 1, 7 }, { 52, 0, 5 }, { 55, 3, 12 },
        { 56, 0, 9 },  { 57, 2, 7 },  { 57, 1, 5 }, { 59, 4, 12 }, { 61, 1, 9 }, { 62, 3, 7 }, { 62, 2, 5 },
        { 64, 5, 12 }, { 66, 4, 7 },  { 67, 3, 5 }, { 69, 2, 3 },  { 71, 5, 7 }, { 71, 4, 5 }, { 74, 3, 3 },
        { 75, 4, 9 },  { 76, 5, 5 },  { 78, 4, 3 }, { 80, 5, 9 },  { 83, 5, 3 },
    };

    bool isHarmonicPlace (int note, int string, int fret)
    {
        for (const auto& p : harmonicPlaces)
            if (p.note == note && p.string == string && p.fret == fret)
                return true;
        return false;
    }
}

// Moves the first selected note to the place picked on the fretboard. A message such as "2:7"
// means string index 2 and value 7. The pick is ignored when no tone note leads the selected
// notes, when the string is outside 0 to 5, or when the place cannot be played.
void KSRiffPanelBase::onFretboardPick (const juce::String& message)
{
    if (riffer == nullptr || ! message.containsChar (':'))
        return;
    const auto notes = riffViewer->getSelection().getNotes();
    if (notes.empty() || notes.front()->elementType != KSRiffElementBase::toneNote)
        return;
    const auto note = notes.front();
    const int s = message.upToFirstOccurrenceOf (":", false, false).getIntValue();
    const int v = message.fromFirstOccurrenceOf (":", false, false).getIntValue();
    if (s < 0 || s > 5)
        return;
    const bool harmonic = note->propertyValue (NoteProperty::articulation) == 2;
    int k = 0, value = 0;
    if (harmonic)
    {
        // For a harmonic the note comes from string and value, and the place must be in
        // harmonicPlaces. What is stored is the note's row in the harmonic pitch list: note 40
        // gives 40 - 38 = 2.
        k = riffer->getStringNoteByType (s, v);
        if (! isHarmonicPlace (k, s, v))
            return;
        value = k - 38;
    }
    else
    {
        auto* guitar = dynamic_cast<KEGRiffer*> (riffer);
        if (guitar == nullptr || ! guitar->isPlayable (s, v, false))
            return;
        // A fretted note is the open string plus the fret: open note 45 at fret 3 gives 48, and 3
        // is the stored value.
        k = riffer->getOpenStringNote (s) + v;
        value = v;
    }
    // A pick on the place the note already holds ends here, before an undo step is opened.
    if (s == note->getStringIndex() && value == note->propertyValue (NoteProperty::fret))
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Update Note", true);
    if (s == note->getStringIndex() && ! harmonic)
    {
        // On the same string a fretted note can be changed in place. A new string, or any move of
        // a harmonic, takes the path below and replaces the note.
        edit->setNoteFret (note, value);
    }
    else
    {
        // The copy gets pitch, string and fret before its MIDI is rebuilt from them. It is then
        // exchanged for the old note inside the same transaction, so one undo brings the old note
        // back, and the selection moves over to the copy.
        auto clone = note->clone (*riffer);
        clone->setPitchAndString (k, s);
        clone->propertyRef (NoteProperty::fret) = value;
        clone->rebuildMidi();
        edit->deleteNote (note);
        edit->addNote (clone);
        riffViewer->selectElement (note, false);
        riffViewer->selectElement (clone, true);
    }
    riffer->getRiff().rebuildAllStrings ({ 0, riffer->getLengthInTicks() });
    updateSelectionToolbar (true, false);
    riffViewer->repaint();
}

//==============================================================================
// The callbacks the undo history keeps: they hold the riffer and the
// processor, never the page, and find the page again when it is open.
std::function<void (float)> KSRiffPanelBase::tempoCallback()
{
    return [r = riffer, proc = processor] (float bpm) {
        // The riff's stored tempo and the riffer's running tempo are separate. The riffer is set
        // only when it differs, so replaying a step with the same tempo does not trigger it again.
        r->getRiff().tempo = bpm;
        if (r->getTempo() != bpm)
            r->setTempo (bpm);
        if (auto* page = findPage (proc))
        {
            page->updateRiffNameLabel();
            page->tempoSlider->setValue ((double) std::lround (r->getTempo()), juce::dontSendNotification);
        }
    };
}

std::function<void (bool)> KSRiffPanelBase::syncCallback()
{
    return [proc = processor] (bool on) {
        // Written whether or not the page is open, because the parameter holds the real state. The
        // null says that the change comes from no control.
        if (proc != nullptr)
            proc->setParameterFromControl (KFGParameterList::riffSyncToggle, on ? 1.0f : 0.0f, nullptr);
        if (auto* page = findPage (proc))
        {
            // Set silently, so the button does not report a click and start another sync step.
            page->syncBtn->setToggleState (on, juce::dontSendNotification);
            page->onSyncStateChanged();
        }
    };
}

std::function<void (int, int)> KSRiffPanelBase::signatureCallback()
{
    return [r = riffer, proc = processor] (int n, int d) {
        // Riff and riffer must both have the new signature before the page is refreshed, since the
        // position fields, the zoom and the label text are worked out from it.
        r->getRiff().setTimeSignature (n, d);
        r->setTimeSignature (n, d, false);
        if (auto* page = findPage (proc))
        {
            page->updateRiffNameLabel();
            for (auto* e : { page->noteBeginEditor.get(), page->noteEndEditor.get() })
                e->refreshFields();
            page->riffViewer->updateZoomToFit();
            page->riffViewer->refreshAll();
            page->timeSignatureLabel->setText (r->getTimeSignatureText(), juce::dontSendNotification);
        }
    };
}

std::function<void (int)> KSRiffPanelBase::measuresCallback()
{
    return [r = riffer, proc = processor] (int bars) {
        r->setMeasureCount (bars);
        if (auto* page = findPage (proc))
        {
            page->riffViewer->refreshAll();
            // The slider shows the count read back from the riffer, not the one asked for, so it
            // stays right if the riffer settles on another number.
            page->measuresSlider->setValue (r->getMeasureCount(), juce::dontSendNotification);
        }
    };
}

// Takes the riffer and processor as arguments instead of using a page, so the stored key step can
// run when the page is closed. The key chord is updated after the key because it depends on it.
void KSRiffPanelBase::setRiffKey (KSRiffer* r, KSPluginExtAPI* proc, int key)
{
    if (r == nullptr)
        return;
    r->getRiff().setKey (key);
    r->getRiff().updateKeyChord();
    if (auto* page = findPage (proc))
        page->keyBox->setSelectedItemIndex (key, juce::dontSendNotification);
}

void KSRiffPanelBase::changeKey (int key, bool transpose)
{
    if (riffer == nullptr)
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (transpose ? "Transpose Key" : "Change Key", true);
    // The old key is read before changeKey overwrites it; transposeToKey needs both. Key change
    // and moved notes share one transaction, so a single undo takes back both. Choosing the same
    // key moves no notes.
    const int oldKey = riffer->getRiff().getKey();
    edit->changeKey (key, [r = riffer, proc = processor] (int k) { setRiffKey (r, proc, k); });
    if (transpose && key != oldKey)
        riffViewer->transposeToKey (oldKey, key);
    riffViewer->refreshMidiPanel();
}

//==============================================================================
std::vector<juce::Component*> KSRiffPanelBase::propertyRowControls()
{
    // Lists the controls that depend on the selection, for notes, strums and controller points
    // alike. The key box is not among them, because it belongs to the riff and stays visible.
    return { stringIcon.get(),      stringBox.get(),           pitchIcon.get(),        pitchBox.get(),
             velocityIcon.get(),    velocitySlider.get(),      offVelocityIcon.get(),  offVelocitySlider.get(),
             articulationBox.get(), fxTypeBox.get(),           legatoBox.get(),        legatoTypeBox.get(),
             strumTypeBox.get(),    strumReleaseTypeBtn.get(), gradientIcon.get(),     gradientSlider.get(),
             strumTimeIcon.get(),   strumTimeSlider.get(),     noteBeginIcon.get(),    noteEndIcon.get(),
             noteBeginEditor.get(), noteEndEditor.get(),       ccPositionEditor.get(), ccLaneBox.get(),
             ccCurveBox.get(),      ccValueSlider.get() };
}

void KSRiffPanelBase::quantizeSelectionOns()
{
    if (riffer != nullptr)
        riffViewer->quantizeSelection();
}

void KSRiffPanelBase::quantizeSelectionOffs()
{
    if (riffer != nullptr)
        riffViewer->quantizeNoteOffs();
}

//==============================================================================
void KSRiffPanelBase::askBeforeReplacing (bool yesNo, std::function<void()> proceed)
{
    // Gate for commands that replace the riff. A saved riff lets proceed run at once, before this
    // returns; otherwise it runs later, and only after the first button was pressed. The page is
    // checked before proceed is called, which is what allows callers to capture this in it. yesNo
    // changes the button texts, nothing else.
    if (riffer == nullptr)
        return;
    if (riffer->getRiff().saved)
    {
        proceed();
        return;
    }
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (KSTranslations::translate ("Warning"))
                             .withMessage (KSTranslations::translate ("RiffUnsavedWarning"))
                             .withButton (KSTranslations::translate (yesNo ? "Yes" : "OK"))
                             .withButton (KSTranslations::translate (yesNo ? "No" : "Cancel"))
                             .withAssociatedComponent (this);
    KSPresetLaunchers::showBox (
        options, [safe = juce::Component::SafePointer<KSRiffPanelBase> (this), proceed = std::move (proceed)] (int result) {
            if (safe != nullptr && result == 1)
                proceed();
        });
}

void KSRiffPanelBase::showInfo (const juce::String& key)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle (KSTranslations::translate ("Info"))
                             .withMessage (KSTranslations::translate (key))
                             .withButton (KSTranslations::translate ("OK"))
                             .withAssociatedComponent (this);
    KSPresetLaunchers::showBox (options, {});
}

void KSRiffPanelBase::handleFileMenu (int result)
{
    // A menu closed without a choice gives 0 and falls through to the default. Saving lives in
    // KSRiffPanel, hence the casts for 3 and 4.
    switch (result)
    {
        case 1: requestNewRiff(); break;
        case 2: requestRiffLoadWindow(); break;
        case 3:
            if (auto* page = dynamic_cast<KSRiffPanel*> (this))
                page->saveRiff();
            break;
        case 4:
            if (auto* page = dynamic_cast<KSRiffPanel*> (this))
                page->showSaveRiffWindow();
            break;
        case 5: requestImportMidi(); break;
        case 6: showExportMidiChooser(); break;
        case 7: showExportAudioChooser(); break;
        default: break;
    }
}

void KSRiffPanelBase::requestNewRiff()
{
    askBeforeReplacing (false, [this] { newRiff(); });
}

void KSRiffPanelBase::newRiff()
{
    if (riffer == nullptr)
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("New Riff", true);
    // The callback holds the processor and not the page, so the edit manager can keep it after the
    // page has closed. It then simply finds no page to refresh.
    edit->newRiff ([proc = processor] {
        if (auto* page = dynamic_cast<KSRiffPanel*> (findPage (proc)))
            page->updateFromRiff();
    });
}

void KSRiffPanelBase::requestRiffLoadWindow()
{
    askBeforeReplacing (true, [this] { showRiffLoadWindow(); });
}

void KSRiffPanelBase::showRiffLoadWindow()
{
    auto* window = riffLoadWindow.get();
    if (window == nullptr)
    {
        // Built on first use and then kept, so later openings reuse the same window. It is hidden
        // right after it is put on the desktop, so that showWindow decides when it appears.
        window = riffLoadWindow.emplace (this, parameters);
        window->addToDesktop (window->getDesktopWindowStyleFlags());
        window->setVisible (false);
    }
    window->showWindow (parameters);
    window->toFront (true);
}

void KSRiffPanelBase::requestOpenRiffFile (const juce::String& path, int listIndex)
{
    askBeforeReplacing (true, [this, path, listIndex] { openRiffFile (path, listIndex); });
}

void KSRiffPanelBase::openRiffFile (const juce::String& path, int listIndex)
{
    if (parameters == nullptr || path.isEmpty())
        return;
    // The callback writes to this local variable, so loadRiffFileIntoRiffer has to call it before
    // returning. If it is never called the file counts as unreadable, and the current preset stays
    // as it was.
    bool opened = false;
    loadRiffFileIntoRiffer (parameters, path, [&opened, list = parameters, path, listIndex] {
        opened = true;
        list->getRiffPresets().setCurrentPreset (path, true, listIndex);
    });
    // Previous, next or a drop onto a file that cannot be read: said, not silent.
    if (! opened)
        KSPresetLaunchers::showBox (RiffPresetContent::unreadableRiffBox (path, this), nullptr);
}

// Steps back and wraps round: with 5 riffs, 3 gives 2 and 0 gives 4. A current index of -1 also
// gives 4, and one beyond the list, such as 9, gives 0. The caller has to rule out an empty list.
int KSRiffPanelBase::previousRiffIndex (int current, int count)
{
    int i = current - 1;
    if (i >= count)
        i = 0;
    else if (i < 0)
        i = count - 1;
    return i;
}

int KSRiffPanelBase::nextRiffIndex (int current, int count)
{
    // Wraps to the start: with 5 riffs, 4 gives 0, and a current index of -1 gives 0 as well.
    const int i = current + 1;
    return i >= count || i < 0 ? 0 : i;
}

void KSRiffPanelBase::openNeighbourRiff (int (*neighbour) (int, int))
{
    if (parameters == nullptr)
        return;
    auto& presets = parameters->getRiffPresets();
    const auto& list = presets.getPresetList();
    if (list.empty())
        return;
    // Previous and next differ only in the function passed in. The result is checked against the
    // list again, and an entry without a path opens nothing.
    const int i = neighbour (presets.getCurrentIndex(), (int) list.size());
    if (i >= 0 && i < (int) list.size() && list[(size_t) i].path.isNotEmpty())
        requestOpenRiffFile (list[(size_t) i].path, i);
}

void KSRiffPanelBase::loadPreviousRiff() { openNeighbourRiff (&previousRiffIndex); }

void KSRiffPanelBase::loadNextRiff() { openNeighbourRiff (&nextRiffIndex); }

void KSRiffPanelBase::requestImportMidi()
{
    // The chooser opens after the question's box has gone.
    askBeforeReplacing (false, [this] { triggerAsyncUpdate(); });
}

void KSRiffPanelBase::onImportMidiChosen (const juce::Array<juce::File>& results)
{
    // An empty result means the chooser was closed without choosing a file.
    if (results.isEmpty() || results[0] == juce::File())
        return;
    loadRiffFromMidi (nullptr, results[0].getFullPathName());
}

void KSRiffPanelBase::loadRiffFromMidi (const juce::MidiFile* file, const juce::String& path)
{
    if (riffer == nullptr)
        return;
    // Checked here, after the questions and the chooser, because playback may have started in the
    // meantime.
    if (isPlaying)
    {
        showInfo ("RiffImportWhilePlaying");
        return;
    }
    // Without a parsed file, path names the file to read. With one, path supplies just the riff's
    // name: "song.mid" gives "song", and a path without a usable name gives "Tab".
    if (file == nullptr)
        riffer->loadRiffFromMidiFile (path, nullptr);
    else
    {
        const auto name = juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
        riffer->loadRiffFromMidiFile (name.isNotEmpty() ? name : juce::String ("Tab"), file);
    }
}

void KSRiffPanelBase::loadRiffFile (const juce::MidiFile& file, const juce::String& name)
{
    // The MIDI data is copied into the callback because the user may answer after the caller's
    // file object is gone.
    askBeforeReplacing (false, [this, copy = file, name] { loadRiffFromMidi (&copy, name); });
}

void KSRiffPanelBase::showExportChooser (int mode)
{
    // The previous chooser is released first. The mode travels with the callback, so the file is
    // exported in the format the chooser was opened for.
    exportChooser.reset();
    const auto request = mode == 0 ? createExportMidiChooser ({}) : createExportAudioChooser ({});
    exportChooser = KSPresetLaunchers::launchChooser (
        request, [safe = juce::Component::SafePointer<KSRiffPanelBase> (this), mode] (const juce::Array<juce::File>& files) {
            if (safe != nullptr)
                safe->onExportChosen (mode, files);
        });
}

void KSRiffPanelBase::showExportMidiChooser() { showExportChooser (0); }

void KSRiffPanelBase::showExportAudioChooser() { showExportChooser (1); }

// The riffer writes the export to a path of its own choosing, and the result is then copied over
// the chosen file. An export that already landed on the chosen file needs no copy.
void KSRiffPanelBase::onExportChosen (int mode, const juce::Array<juce::File>& results)
{
    if (riffer == nullptr || results.isEmpty() || results[0] == juce::File())
        return;
    const auto chosen = results[0];
    const auto path = riffer->exportToFile (mode);
    // An empty or relative path is turned into an empty File, which does not exist and so leads to
    // the failure message.
    const auto written = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (written == chosen)
        return;
    bool copied = false;
    if (written.existsAsFile())
    {
        // The chosen file is replaced only by a complete copy: it stays as it
        // was when the copy cannot be written.
        juce::MemoryBlock data;
        copied = written.loadFileAsData (data) && KSAtomicFile::replaceWithData (chosen, data.getData(), data.getSize());
        // The riffer's file is an intermediate one here and is removed whether or not the copy
        // worked.
        written.deleteFile();
    }
    if (! copied)
        showInfo ("RiffExportFailed");
}

namespace
{
    // What the note position editors move: the selection's notes and strum
    // blocks, and the element whose position they show (the earliest strum
    // block when one leads, else the first note).
    struct PositionTargets
    {
        // Takes its lists once, before anything is edited. The elements are held by pointer, so
        // shownBegin and shownEnd give the new positions when asked again after an edit.
        explicit PositionTargets (const SortedSelectedElements& selection)
            : notes (selection.getNotes()), blocks (selection.getStrumBlocks()),
              strumLeads (selection.startsAtOrAfterSelection()),
              leading (strumLeads ? selection.getEarliestElement() : nullptr)
        {}

        bool empty() const { return notes.empty() && blocks.empty(); }
        // Call this and shownEnd only when empty() is false: without a leading block they read the
        // first note.
        int shownBegin() const { return leading != nullptr ? leading->begin : notes.front()->begin; }
        int shownEnd() const { return leading != nullptr ? leading->end : notes.front()->end; }

        const std::vector<RiffNotePtr> notes;
        const std::vector<StrumBlockPtr> blocks;
        // Must stay declared before leading, whose initialiser uses it; members are initialised in
        // the order of their declaration.
        const bool strumLeads;
        const StrumBlockPtr leading;
    };
}

// Moves the ends of the selected elements by the distance the leading one has to travel, and
// returns the end it then has, which the editor shows. The distance is cut down first so that no
// element gets too short, then applied, and the riff grows if an end now lies beyond it.
int KSRiffPanelBase::onNoteEndEdited (int requested)
{
    if (riffer == nullptr)
        return requested;
    const PositionTargets targets (riffViewer->getSelection());
    const auto& notes = targets.notes;
    const auto& blocks = targets.blocks;
    // Nothing selected: nothing moves; the editor shows the tick kept inside the riff.
    if (targets.empty())
        return riffer->clampToLength (requested);
    const int perBar = riffer->getTicksPerMeasure();
    // The end may go past the present riff, but not past the largest number of bars.
    const int end = juce::jmin (requested, RiffLimits::maxMeasures * perBar);
    const int current = targets.shownEnd();
    int d = end - current;
    int largest = 0;
    // No note gets shorter than a tick, no block shorter than its least length.
    for (const auto& n : notes)
    {
        // The shortened distance carries over to the next element. A note from 100 to 400 asked to
        // shrink by 350 stops at 101, so the distance becomes -299 for everything that follows.
        const int newEnd = juce::jmax (n->begin + 1, n->end + d);
        d = newEnd - n->end;
        largest = juce::jmax (largest, newEnd);
    }
    for (const auto& b : blocks)
    {
        // A down or up strum must stay 10 ticks longer than the time its strings take; a mute has
        // the fixed least length.
        const int least = b->strumType <= 1 ? b->getStrumTicks() + 10 : mutedStrumLength;
        const int newEnd = juce::jmax (b->begin + least, b->end + d);
        d = newEnd - b->end;
        largest = juce::jmax (largest, newEnd);
    }
    if (d == 0)
        return current;
    const auto name =
        RiffViewer::nameWithKinds ("Change", { { ! notes.empty(), "Note" }, { ! blocks.empty(), "Strum" } }) + " End";
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (name, false);
    RiffTickRange range = RiffTickRange::none();
    // The calls take different values: for one element the new end itself, for several the
    // distance to shift by. The same holds for the blocks below, so the two forms must not be
    // exchanged.
    if (notes.size() == 1)
        range.unite (edit->setNoteEnd (notes.front(), notes.front()->end + d));
    else if (! notes.empty())
        range.unite (edit->shiftNotesEnd (notes, d));
    if (blocks.size() == 1)
        range.unite (edit->setStrumBlockProperty (blocks.front(), 13, blocks.front()->end + d));
    else if (! blocks.empty())
        range.unite (edit->setStrumBlocksValueProperty (blocks, 13, (float) d));
    if (! range.isNone() && ! range.isEmpty())
        riffer->getRiff().rebuildAllStrings (range);
    // Adds enough bars to hold the furthest end: with 1920 ticks in a bar, an end at 4000 gives
    // 4000 / 1920 + 1 = 3 bars. It runs inside the same transaction, so undo takes the added bars
    // back together with the new end.
    if (riffer->getLengthInTicks() < largest)
        edit->changeMeasures (largest / perBar + 1, measuresCallback());
    riffViewer->getCurrentMap().repaint();
    // What was applied: the leading element's end as it now stands.
    return targets.shownEnd();
}

// Moves the selection, including its controller points, so that the leading element begins at the
// tick asked for, and returns where it then begins. The points limit the distance, whereas notes
// or strums that would pass the riff's end stop the whole move.
int KSRiffPanelBase::onNoteBeginEdited (int requested)
{
    if (riffer == nullptr)
        return requested;
    auto& selection = riffViewer->getSelection();
    const PositionTargets targets (selection);
    const auto& notes = targets.notes;
    const auto& blocks = targets.blocks;
    // Nothing selected: nothing moves; the editor shows the tick kept inside the riff.
    if (targets.empty())
        return riffer->clampToLength (requested);
    const int length = riffer->getLengthInTicks();
    // The last tick a begin may take is one before the riff's end; an empty riff leaves 0.
    const int begin = juce::jlimit (0, juce::jmax (0, length - 1), requested);
    const int current = targets.shownBegin();
    int d = begin - current;

    // Controller points stay inside the riff.
    bool points = false;
    // Starting from the opposite extremes lets the first point replace both. They are used only
    // when a point was found.
    int first = std::numeric_limits<int>::max(), last = std::numeric_limits<int>::min();
    for (int lane = 0; lane < RiffLimits::numControllerLanes; ++lane)
        for (const auto& p : selection.getControllerPoints (lane))
        {
            points = true;
            first = juce::jmin (first, p->tick);
            last = juce::jmax (last, p->tick);
        }
    if (points)
    {
        // If the earliest point is at 100 and the move is -300, the distance becomes -100 for the
        // whole selection, so notes and points stay together.
        if (d + first < 0)
            d = -first;
        if (last + d > length)
            d = length - last;
    }
    // Nothing may end past the riff's last tick (a move is refused then).
    int latestEnd = 0;
    for (const auto& n : notes)
        latestEnd = juce::jmax (latestEnd, n->end);
    for (const auto& b : blocks)
        latestEnd = juce::jmax (latestEnd, b->end);
    // Refused with a message instead of being shortened, and the old begin is returned so the
    // editor goes back to it. Moves to the left are not tested against the end.
    if (d > 0 && latestEnd + d > length)
    {
        showInfo ("RiffMovePastEnd");
        return current;
    }
    if (d == 0)
        return current;

    const auto name =
        RiffViewer::nameWithKinds ("Move", { { ! notes.empty(), "Notes" }, { ! blocks.empty(), "Strum" }, { points, "CC" } });
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (name, false);
    RiffTickRange range = RiffTickRange::none();
    if (notes.size() == 1)
        range.unite (edit->moveNoteX (notes.front(), d));
    else if (! notes.empty())
        range.unite (edit->moveNotesXGroup (notes, d));
    if (points)
    {
        for (int lane = 0; lane < RiffLimits::numControllerLanes; ++lane)
            if (const auto& list = selection.getControllerPoints (lane); ! list.empty())
                edit->setCCPointsTick (lane, list, d);
        edit->updateModifiedState();
    }
    if (! blocks.empty())
        range.unite (edit->moveStrumBlocks (blocks, d, false));
    if (! range.isNone() && ! range.isEmpty())
        riffer->getRiff().rebuildAllStrings (range);
    // The length stays the same, so the end has moved as well, and its editor has to be told.
    noteEndEditor->setPosition (targets.shownEnd());
    const int now = targets.shownBegin();
    // The divisor is kept at 1 or more, so a riff without a bar length cannot cause a division by
    // zero.
    riffViewer->scrollToBar (now / juce::jmax (1, riffer->getTicksPerMeasure()));
    riffViewer->repaint();
    if (! targets.strumLeads)
        updateSelectionToolbar (true, true);
    return now;
}

// Moves the current lane's selected points so that the first one stands on the tick asked for. The
// other lanes' selected points and the selected notes move by the same distance. Returns the first
// point's tick as it really is afterwards.
int KSRiffPanelBase::onControllerPositionEdited (int requested)
{
    if (riffer == nullptr)
        return requested;
    auto& selection = riffViewer->getSelection();
    const int lane = riffViewer->currentLaneNumber;
    const auto points = lane >= 0 ? selection.getControllerPoints (lane) : std::vector<SortedSelectedElements::ControlPointPtr>();
    if (points.empty())
        return riffer->clampToLength (requested);
    const int length = riffer->getLengthInTicks();
    // Takes the list to be in tick order, so its ends are the earliest and the latest point.
    const int first = points.front()->tick, last = points.back()->tick;
    const int target = juce::jlimit (0, juce::jmax (0, length - 1), requested);
    if (target == first)
        return first;
    int delta = target - first;
    // The last point may go no further than the riff's last tick. With a length of 1920 and points
    // from 100 to 1900, asking for 200 means a distance of 100, which is cut to 19 so the last
    // point lands on 1919. With no room left nothing moves.
    if (last + delta >= length)
    {
        if (length - last <= 1)
            return first;
        delta = length - last - 1;
    }
    const auto notes = selection.getNotes();
    juce::String name ("Move CC Points");
    if (! notes.empty())
    {
        // Notes and the other lanes' points move along and stay inside the riff.
        RiffTickRange moved = RiffTickRange::none();
        // Everything that moves along is gathered into one range, and its two ends then limit the
        // distance: with a note beginning at 50, a move of -80 becomes -50.
        for (const auto& n : notes)
            moved.unite (n->begin, n->end);
        for (int other = 0; other < RiffLimits::numControllerLanes; ++other)
            if (other != lane)
                for (const auto& p : selection.getControllerPoints (other))
                    moved.unite (p->tick, p->tick);
        if (moved.begin + delta < 0)
            delta = -moved.begin;
        if (moved.end + delta > length)
            delta = length - moved.end;
        // The limits may have used up the whole distance; leaving here avoids an undo step that
        // changes nothing.
        if (delta == 0)
            return first;
        name = "Move Notes & CC Points";
    }
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (name, false);
    edit->setCCPointsTick (lane, points, delta);
    for (int other = 0; other < RiffLimits::numControllerLanes; ++other)
        if (other != lane)
            if (const auto& list = selection.getControllerPoints (other); ! list.empty())
                edit->setCCPointsTick (other, list, delta);
    riffViewer->repaintControllerMap();
    if (! notes.empty())
    {
        const auto range = notes.size() == 1 ? edit->moveNoteX (notes.front(), delta) : edit->moveNotesXGroup (notes, delta);
        if (! range.isNone() && ! range.isEmpty())
            riffer->getRiff().rebuildAllStrings (range);
        riffViewer->repaint();
    }
    return points.front()->tick;
}

std::unique_ptr<NotePositionEditor> KSRiffPanelBase::createNotePositionEditorAt (KSRiffer* r,
                                                                                 int (KSRiffPanelBase::*handler) (int), int kind)
{
    // The handler is a pointer to a member of this page, and the editor captures the page itself,
    // so it must not outlive the page.
    return std::make_unique<NotePositionEditor> (
        r, [this, handler] (int tick) { return (this->*handler) (tick); }, kind);
}

std::unique_ptr<NotePositionEditor> KSRiffPanelBase::createNotePositionEditor (KSRiffer* r, KSRiffPanelBase* panel, int kind)
{
    auto forward = [panel, r, kind] (int tick) {
        // Without a page the editor still works as a plain position field: the tick is kept inside
        // the riff, or returned unchanged when there is no riffer either.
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

    // The chooser asks before an existing file is overwritten, which is why onExportChosen
    // replaces the file without asking again.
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
