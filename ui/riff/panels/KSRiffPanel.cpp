/*
 * Runs the riff page: its switches, property row, saving, layout, painting and keys. The pane
 * switches write their field of the shared parameters first, then tell the viewer to follow, and
 * grow the window where the open panes need more height. In the other direction, updateFromRiff
 * and onRiffReplaced copy the riffer's state into the controls without notification, so showing a
 * value doesn't count as an edit. updateSelectionToolbar then decides from the viewer's selection
 * which controls fill the property row. Component IDs of the form "riff.<name>" tie each control
 * to its rectangle from KSRiffPanelLayout, so a changed ID loses its place.
 */
#include "ui/riff/panels/KSRiffPanel.h"

#include "KSKitPictures.h"
#include "base/KSConfigStore.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "params/KFGParameterList.h"
#include "riffer/KSRiffFileWriter.h"
#include "riffer/KEGRiffer.h"
#include "riffer/KSRiffer.h"
#include "tab/KSTabHelpers.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/riff/panels/RifferRightPane.h"

namespace Pic = KSKitPictures;

namespace
{
    // The alpha byte comes first: the separators are white at 0x40 of 0xff, about a quarter
    // opaque, while the other colours are solid.
    const juce::Colour topBarColour (0xff1e1e1e), gradientTop (0xff101010), propertyRowColour (0xff191919),
        bottomBarColour (0xff0f0f0f), separatorColour (0x40ffffff), keyBoxOutline (0xff006088);

    // The 8 rows between the top bar and the property row blend from the one
    // colour into the other.
    juce::ColourGradient barGradient (float top)
    {
        // Both points have x 0, so the blend runs straight down. A colour depends only on the
        // distance from top, which lets a strip drawn at 0 stand in for the bar drawn at 50.
        return juce::ColourGradient (gradientTop, 0.0f, top, propertyRowColour, 0.0f, top + 8.0f, false);
    }

    // The software renderer gives each row of that vertical gradient one
    // opaque colour; drawn once into a strip, the rows fill as solid colours
    // instead of blending every pixel.
    const std::array<juce::Colour, 8>& barGradientRows()
    {
        // The lambda runs once, on the first call, and the static keeps its result for later
        // paints.
        static const auto rows = [] {
            // The image type is named so that the software renderer draws the strip whatever the
            // platform's default image type is; the rows have to match what that renderer would
            // give.
            juce::Image strip (juce::Image::ARGB, 1, 8, true, juce::SoftwareImageType());
            {
                // The inner block ends the Graphics before the pixels are read, so the drawing is
                // finished by then.
                juce::Graphics g (strip);
                g.setGradientFill (barGradient (0.0f));
                g.fillRect (0, 0, 1, 8);
            }
            std::array<juce::Colour, 8> out;
            for (int y = 0; y < 8; ++y)
                out[(size_t) y] = strip.getPixelAt (0, y);
            return out;
        }();
        return rows;
    }
}

// The order matters here: the controls are made and given their IDs, then collected in laidOut,
// and only then is the size set, because that runs the first layout. The riff's values are filled
// in last.
KSRiffPanel::KSRiffPanel (KSRiffer* r, KSPluginExtAPI* proc, KFGParameterList* list, KGLocalPluginController* ctrl,
                          Zuno3AudioProcessorEditor* ed)
    : KSRiffPanelBase (r, proc, list, ctrl, ed), editor (ed)
{
    // findRiffPanel looks the page up by this ID among the editor's children.
    setComponentID ("panel.riff");
    auto& p = *parameters;

    // Builds one switch. The state is set without notification and before onClick is attached, so
    // restoring a stored choice doesn't run its handler. The member name serves as the tooltip's
    // translation key and, after "riff.", as the layout key.
    const auto toggle = [this] (InplaceMember<KSSimpleStateButton>& holder, const char* member, const void* data, int size,
                                bool on, std::function<void()> onClick) {
        auto* b = holder.emplace (nullptr, data, size, true);
        b->setToggleState (on, juce::dontSendNotification);
        b->onClick = std::move (onClick);
        b->setTooltip (KSTranslations::translate (member));
        b->setComponentID ("riff." + juce::String (member));
        addAndMakeVisible (*b);
        return b;
    };

    // The view's theme follows the stored choice before the button shows it.
    riffViewer->setTheme (p.riffDark ? 1 : 0);
    riffViewer->getCurrentMap().repaint();
    // This switch is on for the light theme, hence the negation; onThemeClicked negates it back.
    toggle (themeBtn, "themeBtn", Pic::riff_page_theme_png, Pic::riff_page_theme_pngSize, ! p.riffDark,
            [this] { onThemeClicked(); });
    toggle (fullsizeBtn, "fullsizeBtn", Pic::riff_page_fullsize_png, Pic::riff_page_fullsize_pngSize, p.riffFullsize,
            [this] { onFullsizeClicked(); });
    toggle (showCCBtn, "showCCBtn", Pic::riff_page_show_cc_png, Pic::riff_page_show_cc_pngSize, p.riffCCVisible,
            [this] { onShowCCClicked(); });
    // Following the playhead is held in autoScroll, not in the parameters, so the click handler
    // only copies the button's state. The F key in keyPressed changes the same pair.
    auto* follow =
        autoScrollBtn.emplace (nullptr, Pic::riff_page_auto_scroll_png, Pic::riff_page_auto_scroll_pngSize, nullptr, -1);
    follow->setToggleState (autoScroll, juce::dontSendNotification);
    follow->onClick = [this] { autoScroll = autoScrollBtn->getToggleState(); };
    follow->setTooltip (KSTranslations::translate ("autoScrollBtn"));
    follow->setComponentID ("riff.autoScrollBtn");
    addAndMakeVisible (*follow);
    toggle (showRightPaneBtn, "showRightPaneBtn", Pic::riff_page_show_right_pane_png, Pic::riff_page_show_right_pane_pngSize,
            p.riffRightPanelVisible, [this] { onShowRightPaneClicked(); });
    toggle (showTopPaneBtn, "showTopPaneBtn", Pic::riff_page_show_top_pane_png, Pic::riff_page_show_top_pane_pngSize,
            p.riffTopPanelVisible, [this] { onShowTopPaneClicked(); });
    toggle (riffViewMode, "riffViewMode", Pic::riff_page_view_mode_png, Pic::riff_page_view_mode_pngSize, p.riffStringView,
            [this] { onViewModeClicked(); });

    // The viewer builds the right pane on its first show, from here.
    riffViewer->setRightPaneFactory ([this] (RiffViewer& viewer) -> std::unique_ptr<RifferRightPaneBase> {
        // The options carry addresses of parameter fields, not values, so the parameters have to
        // outlive the pane built here.
        auto& p = *parameters;
        RifferRightPane::Options options;
        options.exportMode = &p.riffExportMode;
        options.infoBarFeedbackEnabled = &p.riffInfoBarFeedback;
        options.noteDisplay = &p.riffNoteDisplay;
        options.metronomeSound = &p.riffMetronomeSound;
        options.metronomeVelocity = &p.riffMetronomeVelocity;
        options.stayAtCurrent = &p.riffNoAutoBackToStart;
        auto* view = &viewer;
        return std::make_unique<RifferRightPane> (
            &p.riffRightPanelIndex, riffer, [this] { onRiffReplaced(); }, &viewer.getSelection(),
            [this, view] {
                // Runs after the pane has changed notes in place: the map is redrawn and the
                // viewer refreshed before the property row rereads the selection.
                view->getCurrentMap().repaint();
                view->refreshAll();
                // A humanise or a time stretch moved what the property row shows.
                updateSelectionToolbar (true, false);
            },
            onMeasuresChanged, [view] { view->syncSelectionAndRefresh(); },
            [r = riffer, view] { return r->getRiff().findChordBlockAt (view->cursorTick); }, &viewer.cursorTick,
            options);
    });
    // Has to follow setRightPaneFactory: if the stored choice is a visible pane, this is where it
    // is first needed.
    riffViewer->setRightPaneVisible();

    // Keeps plain pointers to the children present now, under their names without "riff.". A
    // component added later, such as the save window, isn't in the list, so resized never moves
    // it.
    for (auto* child : getChildren())
        if (const auto id = child->getComponentID(); id.startsWith ("riff."))
            laidOut.emplace_back (id.fromFirstOccurrenceOf ("riff.", false, false), child);

    // Setting the size calls resized at once, which walks laidOut, so the list must be complete by
    // now. There is no parent yet, so host() is null and the full-size switch keeps its stored
    // state.
    setSize (1280, minimumHeightFor (p.riffCCVisible, p.riffTopPanelVisible));
    updateFromRiff();
    syncToolButtons();
    // The fill above counted as an update; from here the counter holds only later calls.
    riffUpdates = 0;
    // An opaque component must cover its whole area. paint fills the top 90 rows and the bottom
    // 50, so the children have to cover what lies between.
    setOpaque (true);
}

// Takes the switches down in the reverse of the order they were made in. laidOut still holds plain
// pointers to them, so no layout may run once this has begun.
KSRiffPanel::~KSRiffPanel()
{
    riffViewMode.reset();
    showTopPaneBtn.reset();
    showRightPaneBtn.reset();
    showCCBtn.reset();
    fullsizeBtn.reset();
    themeBtn.reset();
}

int KSRiffPanel::minimumHeightFor (bool ccVisible, bool topPaneVisible)
{
    // Only the two panes together need the taller minimum; either one alone fits into
    // minimumHeight.
    return ccVisible && topPaneVisible ? tallMinimumHeight : minimumHeight;
}

// Null while the page has no parent, as during construction, or when the parent isn't a host, so
// callers test it.
KSRiffPageHost* KSRiffPanel::host() const { return dynamic_cast<KSRiffPageHost*> (getParentComponent()); }

juce::Component* KSRiffPanel::editorWindow() const { return getParentComponent(); }

void KSRiffPanel::applyMinimumHeight()
{
    // Called after the pane flags change, since the minimum is worked out from the stored flags
    // and not from the buttons.
    if (auto* h = host())
        h->setRiffPageMinimumHeight (minimumHeightFor (parameters->riffCCVisible, parameters->riffTopPanelVisible));
}

// Null at each missing step: no processor, no open editor, no child with the page's ID, or a child
// of another type.
KSRiffPanel* KSRiffPanel::findRiffPanel (KSPluginExtAPI* processor)
{
    if (processor == nullptr)
        return nullptr;
    auto* open = processor->getActiveEditor();
    if (open == nullptr)
        return nullptr;
    return dynamic_cast<KSRiffPanel*> (open->findChildWithID ("panel.riff"));
}

//==============================================================================
void KSRiffPanel::onThemeClicked()
{
    // The button's click has already flipped its state, so off now means dark.
    const bool dark = ! themeBtn->getToggleState();
    riffViewer->setTheme (dark ? 1 : 0);
    riffViewer->getCurrentMap().repaint();
    parameters->riffDark = dark;
    // Unlike the other switches, whose handlers stop at the parameters, the theme is also written
    // to the config store, as the text "true" or "false".
    KSConfigStore::writeConfigValue ("info", LocalAppInfo::getInstance().getProductCode(), "riffInDark", dark ? "true" : "false");
}

void KSRiffPanel::onFullsizeClicked()
{
    // Switching on takes the host's full size. Switching off doesn't bring back the earlier
    // arrangement but sets a fixed one: top pane shown, right pane and controller lane hidden,
    // window 1280 wide at the lower minimum height.
    auto* window = editorWindow();
    auto& p = *parameters;
    if (fullsizeBtn->getToggleState())
    {
        if (auto* h = host(); h != nullptr && window != nullptr)
        {
            const auto size = h->getRiffPageFullSize();
            window->setSize (size.x, size.y);
        }
        // Read after the window's setSize, so that a layout done inside that call is already
        // counted.
        p.riffPanelWidth = getWidth();
        p.riffPanelHeight = getHeight();
        p.riffFullsize = true;
        return;
    }
    // The buttons are set without notification, so their handlers don't run; each parameter and
    // its viewer call therefore has to be handled here by hand.
    p.riffFullsize = false;
    showTopPaneBtn->setToggleState (true, juce::dontSendNotification);
    p.riffTopPanelVisible = true;
    riffViewer->setTopPaneVisible();
    showRightPaneBtn->setToggleState (false, juce::dontSendNotification);
    p.riffRightPanelVisible = false;
    riffViewer->setRightPaneVisible();
    showCCBtn->setToggleState (false, juce::dontSendNotification);
    p.riffCCVisible = false;
    riffViewer->setControllerLaneVisible();
    // The controller lane is off by now, so this sets minimumHeight, the very height asked for
    // below. Lowering the minimum first keeps the request from falling under an older, taller one.
    applyMinimumHeight();
    if (window != nullptr)
        window->setSize (1280, minimumHeight);
}

void KSRiffPanel::onShowCCClicked()
{
    auto& p = *parameters;
    p.riffCCVisible = showCCBtn->getToggleState();
    riffViewer->setControllerLaneVisible();
    applyMinimumHeight();
    // The lane goes back to its default height on each click, whether it is being shown or hidden.
    p.riffCCHeight = defaultCCHeight;
    // The window only ever grows here. If it is already high enough its size doesn't change and no
    // layout would follow, so the viewer is laid out directly; otherwise the width stays and the
    // height rises to the minimum.
    const int least = minimumHeightFor (p.riffCCVisible, p.riffTopPanelVisible);
    auto* window = editorWindow();
    if (window == nullptr || window->getHeight() >= least)
        riffViewer->resized();
    else
        window->setSize (window->getWidth(), least);
}

void KSRiffPanel::onShowRightPaneClicked()
{
    parameters->riffRightPanelVisible = showRightPaneBtn->getToggleState();
    riffViewer->setRightPaneVisible();
    // The panel keeps its size, so its own resized doesn't run and this button is moved by hand.
    // On a page 1280 wide it sits at 1090 beside the open pane and at 1250 without it.
    autoScrollBtn->setTopLeftPosition (getWidth() - (parameters->riffRightPanelVisible ? 190 : 30), autoScrollBtn->getY());
    riffViewer->resized();
}

void KSRiffPanel::onShowTopPaneClicked()
{
    auto& p = *parameters;
    p.riffTopPanelVisible = showTopPaneBtn->getToggleState();
    riffViewer->setTopPaneVisible();
    applyMinimumHeight();
    // Hiding the pane leaves the window's height alone and goes straight to the viewer's layout at
    // the end.
    if (p.riffTopPanelVisible)
    {
        auto* window = editorWindow();
        const int height = window != nullptr ? window->getHeight() : getHeight();
        const int least = minimumHeightFor (p.riffCCVisible, p.riffTopPanelVisible);
        if (height < least)
        {
            // The window is too low for both panes, so the lane starts at its default height and
            // the window grows to the minimum.
            if (p.riffCCVisible)
                p.riffCCHeight = defaultCCHeight;
            if (window != nullptr)
                window->setSize (window->getWidth(), least);
            return;
        }
        // With height to spare, the lane takes what the note map and the fixed 530 leave. A window
        // 1000 high with a map of 300 gives 1000 - 300 - 530 = 170, unless defaultCCHeight is
        // larger.
        if (p.riffCCVisible)
            p.riffCCHeight =
                juce::jmax (height - (p.riffStringView ? p.riffTabHeight : p.riffPianoHeight) - 530, defaultCCHeight);
    }
    riffViewer->resized();
}

void KSRiffPanel::onViewModeClicked()
{
    // The viewer's mode numbers run against the flag: 0 is the string view, 1 the other.
    parameters->riffStringView = riffViewMode->getToggleState();
    riffViewer->setViewMode (parameters->riffStringView ? 0 : 1);
}

//==============================================================================
void KSRiffPanel::updateFromRiff()
{
    // Counted before the null test, so riffUpdates is the number of calls, not of completed
    // refreshes.
    ++riffUpdates;
    if (riffer == nullptr)
        return;
    auto& riff = riffer->getRiff();
    updateRiffNameLabel();
    keyBox->setSelectedItemIndex (riff.getKey(), juce::dontSendNotification);
    measuresSlider->setValue (riffer->getMeasureCount(), juce::dontSendNotification);
    // The slider shows whole beats: 119.6 reads as 120. Without notification the rounded value
    // isn't reported back as a new tempo.
    tempoSlider->setValue ((double) std::lround (riffer->getTempo()), juce::dontSendNotification);
    timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
    quantizeBox->setSelectedItemIndex (riffer->getQuantize(), juce::dontSendNotification);
    loopBtn->setToggleState (riff.loopMode, juce::dontSendNotification);
    // The viewer takes in the changed riff before the property row is filled, because the row
    // reads the viewer's selection.
    riffViewer->onRiffChanged();
    updateSelectionToolbar (true, false);
    riffViewer->repaint();
}

void KSRiffPanel::updateTempoDisplay()
{
    ++tempoDisplayUpdates;
    if (riffer == nullptr)
        return;
    // Tempo and time signature can be edited only while both sync switches are off.
    const bool enabled = ! syncBtn->getToggleState() && ! syncHostPlaybackBtn->getToggleState();
    tempoSlider->setValue ((double) std::lround (riffer->getTempo()), juce::dontSendNotification);
    tempoSlider->setEnabled (enabled);
    timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
    timeSignatureLabel->setEnabled (enabled);
    // The wider refresh is kept for an actual change of time signature; the position editors then
    // rebuild their fields too, though no position was set anew.
    if (riffer->takeTimeSignatureChanged())
    {
        riffViewer->refreshAll();
        for (auto* e : { noteBeginEditor.get(), noteEndEditor.get(), ccPositionEditor.get() })
            e->refreshFields();
    }
}

void KSRiffPanel::onSyncStateChanged()
{
    // The base handles the change first; the tempo display then reads the state of the sync
    // switches.
    KSRiffPanelBase::onSyncStateChanged();
    updateTempoDisplay();
}

void KSRiffPanel::saveRiff()
{
    if (riffer == nullptr)
        return;
    auto& riff = riffer->getRiff();
    // The path is built from folder and name as files are: a legal name,
    // inside its folder.
    const auto file = KSRiffFile::riffFileIn (riff.folder, riff.name);
    // Only a file that already exists is overwritten without asking. A riff with no usable path,
    // or whose file is gone, goes through the save window instead.
    if (file == juce::File() || ! file.existsAsFile())
    {
        showSaveRiffWindow();
        return;
    }
    // The name label is refreshed on failure as well, because its asterisk follows riff.saved
    // whatever the result was.
    const bool saved = riffer->saveRiffFile (riff);
    updateRiffNameLabel();
    if (! saved)
        showSaveFailure();
}

void KSRiffPanel::showSaveFailure()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (KSTranslations::translate ("Warning"))
                             .withMessage (KSTranslations::translate ("RiffSaveFailed"))
                             .withButton (KSTranslations::translate ("OK"))
                             .withAssociatedComponent (this);
    // The box has a single button and an empty callback, as nothing depends on the answer.
    KSPresetLaunchers::showBox (options, {});
}

void KSRiffPanel::showSaveRiffWindow()
{
    if (riffer == nullptr)
        return;
    // A window left from an earlier call is closed with result 0, which its callback treats as a
    // cancel, before the holder is used again.
    if (auto* open = riffSaveWindow.get())
    {
        if (open->isCurrentlyModal())
            open->exitModalState (0);
        riffSaveWindow.reset();
    }
    auto* window = riffSaveWindow.emplace (parameters, riffer->getRiff());
    window->setComponentID ("riff.riffSaveWindow");
    addChildComponent (*window);
    window->addToDesktop (juce::ComponentPeer::windowHasCloseButton);
    window->setAlwaysOnTop (true);
    // Centred while still hidden, so the window first appears in its final place. userArea leaves
    // out system bars such as the taskbar.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        window->setCentrePosition (display->userArea.getCentre());
    window->setVisible (true);
    // The final false tells JUCE not to delete the window when it is dismissed, since
    // riffSaveWindow owns it. The safe pointer covers a page that is closed while the window is
    // still up.
    window->enterModalState (
        true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<KSRiffPanel> (this)] (int result) {
            if (safe == nullptr)
                return;
            // The dismissed window goes once its modal run has ended.
            juce::MessageManager::callAsync ([safe] {
                // By the time this runs, a second showSaveRiffWindow may have put a new window in
                // the holder. That one is modal, so the test spares it and only a dismissed window
                // is removed.
                if (safe != nullptr && safe->riffSaveWindow.get() != nullptr && ! safe->riffSaveWindow->isCurrentlyModal())
                    safe->riffSaveWindow.reset();
            });
            // Zero and negative results mean cancelled; only a positive one goes on to bring the
            // riffer and the saved state into line.
            if (result <= 0 || safe->riffer == nullptr)
                return;
            auto& r = *safe->riffer;
            auto& riff = r.getRiff();
            // With sync off, the riff's own time signature and quantize are handed to the riffer,
            // each only if it differs. With sync on, the riffer's values stay.
            if (! safe->syncBtn->getToggleState())
            {
                if (riff.timeSigNumerator != r.getNumerator() || riff.timeSigDenominator != r.getTimeSigDenominator())
                    r.setTimeSignature (riff.timeSigNumerator, riff.timeSigDenominator, false);
                if (riff.quantize != r.getQuantize())
                    r.setQuantize (riff.quantize);
            }
            // Comes before the label is rebuilt, as the label's asterisk depends on the saved
            // state.
            riff.setSaved (true, true);
            safe->updateRiffNameLabel();
        }),
        false);
}

//==============================================================================
namespace
{
    // String indices that sound a natural harmonic at a pitch-box position (-1: none).
    constexpr int harmonicStrings[46][2] {
        { -1, -1 }, { -1, -1 }, { 0, -1 }, { 0, -1 }, { 0, -1 }, { 1, -1 }, { 1, -1 }, { 1, -1 }, { 0, -1 }, { 0, -1 },
        { 0, -1 },  { 2, -1 },  { 2, -1 }, { 2, -1 }, { 1, 0 },  { 1, -1 }, { 3, -1 }, { 3, -1 }, { 0, 1 },  { 2, 1 },
        { 4, -1 },  { 4, -1 },  { 4, -1 }, { 1, 2 },  { 3, 2 },  { 5, -1 }, { 5, -1 }, { 4, -1 }, { 4, -1 }, { 3, -1 },
        { 3, -1 },  { 2, -1 },  { 2, -1 }, { 5, 4 },  { 5, -1 }, { 3, -1 }, { 3, -1 }, { 4, 5 },  { 5, -1 }, { 5, -1 },
        { 4, -1 },  { 4, -1 },  { 5, -1 }, { 5, -1 }, { 5, -1 }, { 5, -1 },
    };

    // Values of the articulation property, as notes and strum blocks store it; they aren't always
    // the item index in the articulation box.
    constexpr int naturalHarmonic = 2, palmMute = 3;
    using Parts = std::initializer_list<juce::Component*>;
}

// Each position names up to two strings: position 14 holds { 1, 0 }, so strings 1 and 0 both
// answer true. Positions outside 0 to 45 answer false. The string must be 0 to 5, since -1 marks
// an unused slot.
bool KSRiffPanel::harmonicSoundsOn (int position, int stringIndex)
{
    if (position < 0 || position > 45)
        return false;
    return harmonicStrings[position][0] == stringIndex || harmonicStrings[position][1] == stringIndex;
}

void KSRiffPanel::hideNoteControls()
{
    // Leaves just the four controller controls alone. noteBeginIcon serves both sides and is
    // hidden here too, so showControllerPoint has to show it again.
    for (auto* c : propertyRowControls())
        if (c != ccPositionEditor.get() && c != ccLaneBox.get() && c != ccValueSlider.get() && c != ccCurveBox.get())
            c->setVisible (false);
}

void KSRiffPanel::hideControllerControls()
{
    for (auto* c : Parts { ccPositionEditor.get(), ccLaneBox.get(), ccValueSlider.get(), ccCurveBox.get(), noteBeginIcon.get() })
        c->setVisible (false);
}

void KSRiffPanel::placePropertyRow (bool strumLeads)
{
    // There is one stored arrangement for each value of strumLeads. It is worked out again only
    // when the page's size or the right pane has changed since, so a mere change of selection
    // costs no layout computation.
    auto& row = placedRows[strumLeads ? 1 : 0];
    const bool rightPane = parameters->riffRightPanelVisible;
    if (row.width != getWidth() || row.height != getHeight() || row.rightPane != rightPane)
    {
        const auto bounds = KSRiffPanelLayout::compute (getWidth(), getHeight(), rightPane, strumLeads);
        row.bounds.clear();
        // A control with no entry in the layout is left out of the list and keeps its present
        // bounds.
        for (auto* c : propertyRowControls())
            if (const auto found = bounds.find (c->getComponentID().fromFirstOccurrenceOf ("riff.", false, false));
                found != bounds.end())
                row.bounds.emplace_back (c, found->second);
        row.width = getWidth();
        row.height = getHeight();
        row.rightPane = rightPane;
    }
    // Applied on each call, even from the stored list, because both arrangements move the same
    // controls.
    for (const auto& [c, r] : row.bounds)
        c->setBounds (r);
}

bool KSRiffPanel::legatoLeadsInto (const KSRiffNote& note) const
{
    // A legato that isn't muted counts if it begins with the note, or begins earlier and reaches
    // more than 2 past the note's start. For a note at 480, a legato from 400 to 482 doesn't
    // count, while one ending at 483 does.
    for (const auto& legato : riffer->getRiff().getTrack (RiffLimits::legatoTrack).notes)
        if (! legato->muted && (legato->begin == note.begin || (legato->begin < note.begin && legato->end > note.begin + 2)))
            return true;
    return false;
}

// noteSide says which side is tried first: notes and strums, or controller points. A side with
// nothing to show hides its controls and hands over to the other once; noRecurse stops that one
// from handing back. With an empty selection, (true, false) hides the note controls, calls (false,
// true), which hides the controller controls, and ends there.
void KSRiffPanel::updateSelectionToolbar (bool noteSide, bool noRecurse)
{
    if (riffer == nullptr)
        return;
    auto& selection = riffViewer->getSelection();
    const auto& notes = selection.getNotes();
    const bool N = ! notes.empty();
    const bool S = selection.startsAtOrAfterSelection();
    const auto first = N ? notes.front() : nullptr;
    const auto strum = S ? selection.getEarliestElement() : nullptr;
    const int lane = riffViewer->currentLaneNumber;
    // Static, so that points has a lasting empty list to refer to when no lane is current.
    static const std::vector<SortedSelectedElements::ControlPointPtr> noPoints;
    const auto& points = lane >= 0 ? selection.getControllerPoints (lane) : noPoints;

    // The name gives up its place as soon as a note, a strum block or a point of the current lane
    // is selected.
    riffNameLabel->setVisible (! N && selection.getStrumBlocks().empty() && points.empty());

    if (! noteSide)
    {
        if (lane < 0 || points.empty())
        {
            hideControllerControls();
            if (! noRecurse)
                updateSelectionToolbar (true, true);
            return;
        }
        // With several points selected, the row shows the first one.
        showControllerPoint (lane, *points.front());
        return;
    }

    if (! N && ! S)
    {
        hideNoteControls();
        if (! noRecurse)
            updateSelectionToolbar (false, true);
        return;
    }

    // This also hides noteBeginIcon, so it has to run before the icon is switched on again below.
    hideControllerControls();
    const int type = N ? first->elementType : -1;
    // At most one of T, X and L is true, and only when notes lead rather than a strum; a type of
    // -1 matches none of them. M marks strum types 0 and 1, which have the extra strum controls.
    const bool T = N && ! S && type == KSRiffElementBase::toneNote;
    const bool X = N && ! S && type == KSRiffElementBase::fxNote;
    const bool L = N && ! S && type == KSRiffElementBase::legatoNote;
    const bool M = S && strum != nullptr && strum->strumType < 2;
    // Positions for a leading strum are set in showStrumProperties instead.
    if (N && ! S)
    {
        noteBeginEditor->setPosition (first->begin);
        noteEndEditor->setPosition (first->end);
    }
    placePropertyRow (S);
    noteBeginIcon->setVisible (N || S);
    noteEndIcon->setVisible (N || S);
    noteBeginEditor->setVisible (N || S);
    noteEndEditor->setVisible ((N && ! S) || S);
    for (auto* c : Parts { stringIcon.get(), stringBox.get(), pitchBox.get(), offVelocityIcon.get(), offVelocitySlider.get() })
        c->setVisible (T);
    pitchIcon->setVisible (T || S);
    strumTypeBox->setVisible (S);
    for (auto* c : Parts { strumReleaseTypeBtn.get(), strumTimeIcon.get(), strumTimeSlider.get(), gradientIcon.get(),
                           gradientSlider.get() })
        c->setVisible (M);
    velocityIcon->setVisible (N || S);
    velocitySlider->setVisible (N || S);
    articulationBox->setVisible (T || M);
    legatoBox->setVisible (T || M);
    measuresSlider->setValue (riffer->getMeasureCount(), juce::dontSendNotification);

    // Without S the early return above guarantees a selected note, so first isn't null here.
    if (! S)
        showNoteProperties (*first, T, X, L);
    else
        showStrumProperties (*strum, M);
}

void KSRiffPanel::showControllerPoint (int lane, const ControlPoint& p)
{
    hideNoteControls();
    placePropertyRow (false);
    // The box has two items, so any curve type other than 0 shows as the second.
    ccCurveBox->setSelectedItemIndex (p.curveType != 0 ? 1 : 0, juce::dontSendNotification);
    ccCurveBox->setVisible (true);
    ccLaneBox->setSelectedItemIndex (lane, juce::dontSendNotification);
    ccLaneBox->setVisible (true);
    // The range goes in before the value, because the slider limits a value to the range it has at
    // that moment.
    if (const auto* controller = riffer->getRiff().getController (lane))
        ccValueSlider->setRange (controller->minValue, controller->maxValue, 1.0);
    ccValueSlider->setValue (p.value, juce::dontSendNotification);
    ccValueSlider->setVisible (true);
    ccPositionEditor->setPosition (p.tick);
    ccPositionEditor->setVisible (true);
    noteBeginIcon->setVisible (true);
}

void KSRiffPanel::showNoteProperties (const KSRiffNote& first, bool T, bool X, bool L)
{
    // The list differs between notes and strum blocks, so it is filled before an index is selected
    // in it.
    fillArticulationItems (true);
    legatoTypeBox->setVisible (L);
    if (L)
        legatoTypeBox->setSelectedItemIndex (first.propertyValue (NoteProperty::legatoNoteType),
                                             juce::dontSendNotification);
    if (T)
    {
        // The cast relies on T, which is true only for an element whose type is toneNote.
        showTonePitch (static_cast<const KSRiffToneNote&> (first));
        articulationBox->setEnabled (! legatoLeadsInto (first));
    }
    fxTypeBox->setVisible (X);
    // A natural harmonic can't be given a legato, so the box is greyed for it, and for notes that
    // aren't tone notes.
    legatoBox->setEnabled (T && first.propertyValue (NoteProperty::articulation) != naturalHarmonic);
    quantizeVelocityBtn->setEnabled (true);
    syncToolButtons();
    tempoSlider->setValue ((double) std::lround (riffer->getTempo()), juce::dontSendNotification);
    timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
    quantizeBox->setSelectedItemIndex (riffer->getQuantize(), juce::dontSendNotification);
    if (X)
        fxTypeBox->setSelectedItemIndex (first.propertyValue (NoteProperty::fxType), juce::dontSendNotification);
    velocitySlider->setValue (first.velocity, juce::dontSendNotification);
    if (T)
    {
        offVelocitySlider->setValue (first.propertyValue (NoteProperty::releaseVelocity), juce::dontSendNotification);
        articulationBox->setSelectedItemIndex (first.propertyValue (NoteProperty::articulation),
                                               juce::dontSendNotification);
        legatoBox->setSelectedItemIndex (first.propertyValue (NoteProperty::legatoType), juce::dontSendNotification);
    }
}

void KSRiffPanel::showTonePitch (const KSRiffToneNote& tone)
{
    const int string = tone.getStringIndex();
    // The box lists the strings in reverse: string 5 is index 0 and string 0 is index 5. Item IDs
    // start at 1, so ID r stands for string 6 - r; string 2 has index 3 and ID 4.
    stringBox->setSelectedItemIndex (5 - string, juce::dontSendNotification);
    auto* guitar = dynamic_cast<KEGRiffer*> (riffer);
    if (tone.articulation == naturalHarmonic)
    {
        // For a harmonic the pitch box lists harmonic positions and the note's fret is the index
        // into them, so the list must be filled before the selection is made.
        fillHarmonicPitchItems();
        const int position = tone.fret;
        pitchBox->setSelectedItemIndex (position, juce::dontSendNotification);
        // Only strings that sound the harmonic at this position can be picked. If the riffer isn't
        // a KEGRiffer, guitar is null and all six are disabled.
        for (int r = 1; r <= 6; ++r)
            stringBox->setItemEnabled (
                r, guitar != nullptr && guitar->isPlayable (0, position, true) && harmonicSoundsOn (position, 6 - r));
    }
    else
    {
        // An earlier harmonic may have left strings disabled, so all six are enabled again.
        fillPitchItems (tone);
        for (int r = 1; r <= 6; ++r)
            stringBox->setItemEnabled (r, true);
    }
}

void KSRiffPanel::showStrumProperties (const KSRiffStrumBlock& strum, bool M)
{
    if (strum.strumType <= 1)
    {
        fillArticulationItems (false);
        // The strum list has no natural harmonic, so values above it move down by one: 0 and 1
        // keep their index, and palm mute, 3, selects index 2.
        const int a = strum.articulation;
        articulationBox->setSelectedItemIndex (a > 1 ? a - 1 : a, juce::dontSendNotification);
    }
    // A tone note under a legato may have left this box disabled.
    articulationBox->setEnabled (true);
    for (auto* c : Parts { noteBeginIcon.get(), noteEndIcon.get(), noteBeginEditor.get(), noteEndEditor.get() })
        c->setVisible (true);
    noteBeginEditor->setPosition (strum.begin);
    noteEndEditor->setPosition (strum.end);
    strumTypeBox->setSelectedItemIndex (strum.strumType, juce::dontSendNotification);
    velocitySlider->setValue (strum.velocity, juce::dontSendNotification);
    if (M)
    {
        gradientSlider->setValue (strum.velocityVariance, juce::dontSendNotification);
        strumTimeSlider->setValue (strum.strumTime, juce::dontSendNotification);
        legatoBox->setSelectedItemIndex (strum.legatoType, juce::dontSendNotification);
        legatoBox->setEnabled (true);
        strumReleaseTypeBtn->setToggleState (strum.releaseType == 1, juce::dontSendNotification);
        // The release type can't be changed for a palm-muted strum, though its state is still
        // shown.
        strumReleaseTypeBtn->setEnabled (strum.articulation != palmMute);
    }
    // updateSelectionToolbar doesn't touch these two boxes, so one shown for an earlier note would
    // stay beside the strum.
    fxTypeBox->setVisible (false);
    legatoTypeBox->setVisible (false);
}

void KSRiffPanel::updateRiffNameLabel()
{
    if (riffer == nullptr)
        return;
    const auto& riff = riffer->getRiff();
    riffNameLabel->setText (riff.name + (riff.saved ? "" : "*"), juce::dontSendNotification);
}

int KSRiffPanel::getToolId (int buttonIndex)
{
    // An index outside the tool buttons gives -1 instead of reading past the table.
    return buttonIndex >= 0 && buttonIndex < KSRiffPanelLayout::toolCount ? toolIds[buttonIndex] : -1;
}

void KSRiffPanel::syncToolButtons()
{
    // The tool manager holds the truth: each button is compared with its current tool, without
    // notification, so that no tool is chosen again by the update.
    const int tool = riffViewer->getToolManager().getTool();
    for (int i = 0; i < KSRiffPanelLayout::toolCount; ++i)
        if (auto* b = toolButtons.get (i))
            b->setToggleState (getToolId (i) == tool, juce::dontSendNotification);
}

// The right pane calls this after putting in another riff. Unlike updateFromRiff, it leaves the
// loop switch and riffUpdates alone and refreshes the viewer part by part, not through
// onRiffChanged.
void KSRiffPanel::onRiffReplaced()
{
    if (riffer == nullptr)
        return;
    updateRiffNameLabel();
    keyBox->setSelectedItemIndex (riffer->getRiff().getKey(), juce::dontSendNotification);
    tempoSlider->setValue ((double) std::lround (riffer->getTempo()), juce::dontSendNotification);
    timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
    quantizeBox->setSelectedItemIndex (riffer->getQuantize(), juce::dontSendNotification);
    updateSelectionToolbar (true, false);
    riffViewer->syncSelectionAndRefresh();
    riffViewer->getCurrentMap().repaint();
    riffViewer->repaintHead();
    riffViewer->repaintControllerMap();
    riffViewer->refreshChordLane();
}

//==============================================================================
void KSRiffPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // 1. The full-size switch follows the size the page was given.
    if (auto* hst = host(); hst != nullptr && fullsizeBtn.get() != nullptr)
    {
        // Both sides must match the host's full size. The switch is set without notification, so
        // onFullsizeClicked doesn't run and resize the window from inside a layout.
        const auto full = hst->getRiffPageFullSize();
        const bool isFull = w == full.x && h == full.y;
        if (isFull && ! fullsizeBtn->getToggleState())
        {
            fullsizeBtn->setToggleState (true, juce::dontSendNotification);
            parameters->riffFullsize = true;
        }
        else if (! isFull && fullsizeBtn->getToggleState())
        {
            fullsizeBtn->setToggleState (false, juce::dontSendNotification);
            parameters->riffFullsize = false;
        }
    }

    // 2 .. 6.
    const auto bounds = KSRiffPanelLayout::compute (w, h, parameters->riffRightPanelVisible, false);
    // A name the layout doesn't know keeps its bounds.
    for (auto& [name, child] : laidOut)
        if (const auto found = bounds.find (name); found != bounds.end())
            child->setBounds (found->second);
}

void KSRiffPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The gradient's rows above 50 are its first colour, under the opaque top bar.
    if (isSoftwareRenderer (g) && isUnitPixelScale (g))
    {
        // The strip holds one colour per row, which fits only while one row of the page is one row
        // of pixels; at other scales the gradient itself is drawn.
        const auto& rows = barGradientRows();
        for (int y = 0; y < 8; ++y)
        {
            g.setColour (rows[(size_t) y]);
            g.fillRect (0, 50 + y, w, 1);
        }
    }
    else
    {
        g.setGradientFill (barGradient (50.0f));
        g.fillRect (0, 50, w, 8);
    }
    g.setColour (topBarColour);
    g.fillRect (0, 0, w, 50);
    g.setColour (propertyRowColour);
    g.fillRect (0, 58, w, 32);
    g.setColour (bottomBarColour);
    g.fillRect (0, h - 50, w, 50);
    g.setColour (separatorColour);
    const int xs[] { nextRiffBtn->getX() + 36, toolButtons.get (KSRiffPanelLayout::toolCount - 1)->getX() + 36,
                     quantizeNoteOffBtn->getX() + 36, syncHostPlaybackBtn->getX() + 46 };
    for (const int x : xs)
        g.fillRect (x, h - 40, 1, 30);
}

void KSRiffPanel::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children so that the box doesn't cover it. The half-pixel inset puts the
    // one-pixel stroke on whole pixels, and jmax keeps the size from going negative when the box
    // has no bounds.
    const auto r = keyBox->getBounds().toFloat();
    g.setColour (keyBoxOutline);
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                            juce::jmax (0.0f, r.getHeight() - 1.0f), 3.0f, 1.0f);
}

bool KSRiffPanel::keyPressed (const juce::KeyPress& key)
{
    // Letters are tested in both cases, as the key code may come as either. Keys not taken here go
    // on to the viewer, so a new shortcut added above hides the viewer's own use of that key.
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    if (code == juce::KeyPress::spaceKey)
    {
        playBtn->triggerClick();
        return true;
    }
    if (code == 'F' || code == 'f')
    {
        // The button is set without notification, so its onClick doesn't run and the flag has to
        // be flipped here as well.
        autoScroll = ! autoScroll;
        autoScrollBtn->setToggleState (autoScroll, juce::dontSendNotification);
        return true;
    }
    if (code == 'J' || code == 'j')
    {
        // The one shortcut that does both: it clicks the snap button and still passes the key on,
        // returning the viewer's answer.
        snapBtn->triggerClick();
        return riffViewer->keyPressed (key);
    }
    if ((code == 'N' || code == 'n') && mods.isCommandDown() && mods.isShiftDown())
    {
        handleFileMenu (1);
        return true;
    }
    if ((code == 'O' || code == 'o') && mods.isCommandDown())
    {
        handleFileMenu (2);
        return true;
    }
    if ((code == 'V' || code == 'v') && mods.isShiftDown())
    {
        quantizeVelocityBtn->triggerClick();
        return true;
    }
    return riffViewer->keyPressed (key);
}

void KSRiffPanel::modifierKeysChanged (const juce::ModifierKeys& mods) { riffViewer->modifierKeysChanged (mods); }
