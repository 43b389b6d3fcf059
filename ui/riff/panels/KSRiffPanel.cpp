#include "ui/riff/panels/KSRiffPanel.h"

#include "KSKitPictures.h"
#include "base/KSConfigStore.h"
#include "base/KSPluginExtAPI.h"
#include "base/LocalAppInfo.h"
#include "params/KFGParameterList.h"
#include "riffer/KSRiffFileWriter.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSPresetLaunchers.h"

namespace Pic = KSKitPictures;

namespace
{
    const juce::Colour topBarColour (0xff1e1e1e), gradientTop (0xff101010), propertyRowColour (0xff191919),
        bottomBarColour (0xff0f0f0f), separatorColour (0x40ffffff), keyBoxOutline (0xff006088);
}

KSRiffPanel::KSRiffPanel (KSRiffer* r, KSPluginExtAPI* proc, KFGParameterList* list, KGLocalPluginController* ctrl,
                          Zuno3AudioProcessorEditor* ed)
    : KSRiffPanelBase (r, proc, list, ctrl, ed), editor (ed)
{
    setComponentID ("panel.riff");
    auto& p = *parameters;

    const auto toggle = [this] (InplaceMember<KSSimpleStateButton>& holder, const char* member, const void* data, int size,
                                bool on, std::function<void()> onClick) {
        auto* b = holder.emplace (nullptr, data, size, true);
        b->setToggleState (on, juce::dontSendNotification);
        b->onClick = std::move (onClick);
        b->setTooltip (TRANS (member));
        b->setComponentID ("riff." + juce::String (member));
        addAndMakeVisible (*b);
        return b;
    };

    // The view's theme follows the stored choice before the button shows it.
    riffViewer->setTheme (p.riffDark ? 1 : 0);
    riffViewer->getCurrentMap().repaint();
    toggle (themeBtn, "themeBtn", Pic::riff_page_theme_png, Pic::riff_page_theme_pngSize, ! p.riffDark,
            [this] { onThemeClicked(); });
    toggle (fullsizeBtn, "fullsizeBtn", Pic::riff_page_fullsize_png, Pic::riff_page_fullsize_pngSize, p.riffFullsize,
            [this] { onFullsizeClicked(); });
    toggle (showCCBtn, "showCCBtn", Pic::riff_page_show_cc_png, Pic::riff_page_show_cc_pngSize, p.riffCCVisible,
            [this] { onShowCCClicked(); });
    auto* follow =
        autoScrollBtn.emplace (nullptr, Pic::riff_page_auto_scroll_png, Pic::riff_page_auto_scroll_pngSize, nullptr, -1);
    follow->setToggleState (autoScroll, juce::dontSendNotification);
    follow->onClick = [this] { autoScroll = autoScrollBtn->getToggleState(); };
    follow->setTooltip (TRANS ("autoScrollBtn"));
    follow->setComponentID ("riff.autoScrollBtn");
    addAndMakeVisible (*follow);
    toggle (showRightPaneBtn, "showRightPaneBtn", Pic::riff_page_show_right_pane_png, Pic::riff_page_show_right_pane_pngSize,
            p.riffRightPanelVisible, [this] { onShowRightPaneClicked(); });
    toggle (showTopPaneBtn, "showTopPaneBtn", Pic::riff_page_show_top_pane_png, Pic::riff_page_show_top_pane_pngSize,
            p.riffTopPanelVisible, [this] { onShowTopPaneClicked(); });
    toggle (riffViewMode, "riffViewMode", Pic::riff_page_view_mode_png, Pic::riff_page_view_mode_pngSize, p.riffStringView,
            [this] { onViewModeClicked(); });

    riffViewer->setRightPaneVisible();

    for (auto* child : getChildren())
        if (const auto id = child->getComponentID(); id.startsWith ("riff."))
            laidOut.emplace_back (id.fromFirstOccurrenceOf ("riff.", false, false), child);

    setSize (1280, minimumHeightFor (p.riffCCVisible, p.riffTopPanelVisible));
    updateFromRiff();
    syncToolButtons();
    riffUpdates = 0;
    setOpaque (true);
}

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
    return ccVisible && topPaneVisible ? tallMinimumHeight : minimumHeight;
}

KSRiffPageHost* KSRiffPanel::host() const { return dynamic_cast<KSRiffPageHost*> (getParentComponent()); }

juce::Component* KSRiffPanel::editorWindow() const { return getParentComponent(); }

void KSRiffPanel::applyMinimumHeight()
{
    if (auto* h = host())
        h->setRiffPageMinimumHeight (minimumHeightFor (parameters->riffCCVisible, parameters->riffTopPanelVisible));
}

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
    const bool dark = ! themeBtn->getToggleState();
    riffViewer->setTheme (dark ? 1 : 0);
    riffViewer->getCurrentMap().repaint();
    parameters->riffDark = dark;
    KSConfigStore::writeConfigValue ("info", LocalAppInfo::getInstance().getProductCode(), "riffInDark", dark ? "true" : "false");
}

void KSRiffPanel::onFullsizeClicked()
{
    auto* window = editorWindow();
    auto& p = *parameters;
    if (fullsizeBtn->getToggleState())
    {
        if (auto* h = host(); h != nullptr && window != nullptr)
        {
            const auto size = h->getRiffPageFullSize();
            window->setSize (size.x, size.y);
        }
        p.riffPanelWidth = getWidth();
        p.riffPanelHeight = getHeight();
        p.riffFullsize = true;
        return;
    }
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
    p.riffCCHeight = defaultCCHeight;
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
    autoScrollBtn->setTopLeftPosition (getWidth() - (parameters->riffRightPanelVisible ? 190 : 30), autoScrollBtn->getY());
    riffViewer->resized();
}

void KSRiffPanel::onShowTopPaneClicked()
{
    auto& p = *parameters;
    p.riffTopPanelVisible = showTopPaneBtn->getToggleState();
    riffViewer->setTopPaneVisible();
    applyMinimumHeight();
    if (p.riffTopPanelVisible)
    {
        auto* window = editorWindow();
        const int height = window != nullptr ? window->getHeight() : getHeight();
        const int least = minimumHeightFor (p.riffCCVisible, p.riffTopPanelVisible);
        if (height < least)
        {
            if (p.riffCCVisible)
                p.riffCCHeight = defaultCCHeight;
            if (window != nullptr)
                window->setSize (window->getWidth(), least);
            return;
        }
        if (p.riffCCVisible)
            p.riffCCHeight =
                juce::jmax (height - (p.riffStringView ? p.riffTabHeight : p.riffPianoHeight) - 530, defaultCCHeight);
    }
    riffViewer->resized();
}

void KSRiffPanel::onViewModeClicked()
{
    parameters->riffStringView = riffViewMode->getToggleState();
    riffViewer->setViewMode (parameters->riffStringView ? 0 : 1);
}

//==============================================================================
void KSRiffPanel::updateFromRiff()
{
    ++riffUpdates;
    if (riffer == nullptr)
        return;
    auto& riff = riffer->getRiff();
    updateRiffNameLabel();
    keyBox->setSelectedItemIndex (riff.getKey(), juce::dontSendNotification);
    measuresSlider->setValue (riffer->getMeasureCount(), juce::dontSendNotification);
    tempoSlider->setValue ((double) std::lround (riffer->getTempo()), juce::dontSendNotification);
    timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
    quantizeBox->setSelectedItemIndex (riffer->getQuantize(), juce::dontSendNotification);
    loopBtn->setToggleState (riff.loopMode, juce::dontSendNotification);
    riffViewer->onRiffChanged();
    updateSelectionToolbar (true, false);
    riffViewer->repaint();
}

void KSRiffPanel::updateTempoDisplay()
{
    ++tempoDisplayUpdates;
    if (riffer == nullptr)
        return;
    const bool enabled = ! syncBtn->getToggleState() && ! syncHostPlaybackBtn->getToggleState();
    tempoSlider->setValue ((double) std::lround (riffer->getTempo()), juce::dontSendNotification);
    tempoSlider->setEnabled (enabled);
    timeSignatureLabel->setText (riffer->getTimeSignatureText(), juce::dontSendNotification);
    timeSignatureLabel->setEnabled (enabled);
    if (riffer->takeTimeSignatureChanged())
    {
        riffViewer->refreshAll();
        for (auto* e : { noteBeginEditor.get(), noteEndEditor.get(), ccPositionEditor.get() })
            e->refreshFields();
    }
}

void KSRiffPanel::onSyncStateChanged()
{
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
    if (file == juce::File() || ! file.existsAsFile())
    {
        showSaveRiffWindow();
        return;
    }
    const bool saved = riffer->saveRiffFile (riff);
    updateRiffNameLabel();
    if (! saved)
        showSaveFailure();
}

void KSRiffPanel::showSaveFailure()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (TRANS ("Warning"))
                             .withMessage (TRANS ("RiffSaveFailed"))
                             .withButton (TRANS ("OK"))
                             .withAssociatedComponent (this);
    KSPresetLaunchers::showBox (options, {});
}

void KSRiffPanel::showSaveRiffWindow()
{
    if (riffer == nullptr)
        return;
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
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        window->setCentrePosition (display->userArea.getCentre());
    window->setVisible (true);
    window->enterModalState (
        true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<KSRiffPanel> (this)] (int result) {
            if (safe == nullptr || result <= 0 || safe->riffer == nullptr)
                return;
            auto& r = *safe->riffer;
            auto& riff = r.getRiff();
            if (! safe->syncBtn->getToggleState())
            {
                if (riff.timeSigNumerator != r.getNumerator() || riff.timeSigDenominator != r.getTimeSigDenominator())
                    r.setTimeSignature (riff.timeSigNumerator, riff.timeSigDenominator, false);
                if (riff.quantize != r.getQuantize())
                    r.setQuantize (riff.quantize);
            }
            riff.setSaved (true, true);
            safe->updateRiffNameLabel();
        }),
        false);
}

//==============================================================================
void KSRiffPanel::updateSelectionToolbar (bool, bool)
{
    // Nothing selected yet: the property row shows the riff's name.
    for (auto* c : propertyRowControls())
        c->setVisible (false);
    riffNameLabel->setVisible (true);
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
    return buttonIndex >= 0 && buttonIndex < KSRiffPanelLayout::toolCount ? toolIds[buttonIndex] : -1;
}

void KSRiffPanel::syncToolButtons()
{
    const int tool = riffViewer->getToolManager().getTool();
    for (int i = 0; i < KSRiffPanelLayout::toolCount; ++i)
        if (auto* b = toolButtons.get (i))
            b->setToggleState (getToolId (i) == tool, juce::dontSendNotification);
}

void KSRiffPanel::onRiffReplaced() { updateFromRiff(); }

//==============================================================================
void KSRiffPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // 1. The full-size switch follows the size the page was given.
    if (auto* hst = host(); hst != nullptr && fullsizeBtn.get() != nullptr)
    {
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
    for (auto& [name, child] : laidOut)
        if (const auto found = bounds.find (name); found != bounds.end())
            child->setBounds (found->second);
}

void KSRiffPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setGradientFill (juce::ColourGradient (gradientTop, 0.0f, 50.0f, propertyRowColour, 0.0f, 58.0f, false));
    g.fillRect (0, 0, w, 58);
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
    const auto r = keyBox->getBounds().toFloat();
    g.setColour (keyBoxOutline);
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                            juce::jmax (0.0f, r.getHeight() - 1.0f), 3.0f, 1.0f);
}

bool KSRiffPanel::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    if (code == juce::KeyPress::spaceKey)
    {
        playBtn->triggerClick();
        return true;
    }
    if (code == 'F' || code == 'f')
    {
        autoScroll = ! autoScroll;
        autoScrollBtn->setToggleState (autoScroll, juce::dontSendNotification);
        return true;
    }
    if (code == 'J' || code == 'j')
    {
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
