/*
 * Builds the amp page and ties its controls to the parameter list and the amp module. Two radio
 * toggles choose which full-size view is visible, heads or cabinet, and the choice is kept in
 * ampViewState for the next time the page is built. While isAmpActive holds, a 50 ms timer pulls
 * levels from the module's meters into the meter widgets. Visibility changes, switch clicks and
 * switch broadcasts all lead to setMetersActive, which starts or stops that flow. The value label
 * and the views are built in dependency order and taken down in reverse.
 */
#include "ui/pages/KSAmpPanel.h"
#include "base/KSTranslations.h"

#include "amp/KSAmpModule.h"
#include "base/KSPluginExtAPI.h"
#include "params/KFGParameterList.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/pages/KSAmpArt.h"

namespace
{
    constexpr float restDb = -80.0f; // below the meters' range: drawn empty
    constexpr int meterMs = 50;
    constexpr int stageTop = 50, stageBottom = 330; // below the top bar's edge line
}

KSAmpPanel::KSAmpPanel (const juce::Image& editorBackground, KSPluginExtAPI* p, KFGParameterList* list)
    : background (editorBackground), processor (p), parameterList (list)
{
    // Promises JUCE that paint covers the whole component, so nothing behind it gets drawn. The
    // background and the stage wall must together leave no gap.
    setOpaque (true);
    setComponentID ("panel.amp");

    valueLabel = std::make_unique<ValueLabel>();
    valueLabel->setComponentID ("amp.valueLabel");
    // Order matters: both views receive the raw value label pointer, and the head view also
    // receives the cabinet view. They are added hidden, because the toggle notifications below
    // decide which one shows.
    addChildComponent (cabView.emplace (processor, parameterList, valueLabel.get()));
    addChildComponent (headView.emplace (processor, parameterList, valueLabel.get(), cabView.get()));

    const auto barImage = KSAmpArt::image ("amp_bar_png");
    addAndMakeVisible (bar.emplace (barImage));
    bar->setInterceptsMouseClicks (false, false);

    const char* toggleArt[2] { "amp_toggle_heads_png", "amp_toggle_cabinet_png" };
    const char* toggleTips[2] { "AmpHeadC", "AmpCabC" };
    const char* toggleIds[2] { "amp.headsToggle", "amp.cabinetToggle" };
    for (int i = 0; i < 2; ++i)
    {
        const auto d = KSAmpArt::data (toggleArt[i]);
        auto* t = (i == 0 ? headsToggle : cabinetToggle).emplace (this, d.data, d.size, nullptr, -1, nullptr, juce::String());
        t->setComponentID (toggleIds[i]);
        addAndMakeVisible (t);
        // Both toggles join one radio group before either is switched on, so turning one on turns
        // the other off.
        t->setRadioGroupId (toggleGroup, juce::dontSendNotification);
        t->setTooltip (KSTranslations::translate (toggleTips[i]));
        t->setClickingTogglesState (true);
    }
    // The notifications reach buttonClicked, which shows the chosen view.
    headsToggle->setToggleState (parameterList->ampViewState == viewHeads, juce::sendNotificationSync);
    // With ampViewState 1, the heads toggle gets false and this one true; its notification then
    // shows the cabinet and hides the heads.
    cabinetToggle->setToggleState (parameterList->ampViewState == viewCabinet, juce::sendNotificationSync);

    // The bar piece behind the input meter, also behind the output meter.
    const auto meterBackground = barImage.isValid() ? barImage.getClippedImage ({ 20, 20, 306, 60 }) : juce::Image();
    const auto meterImage = KSAmpArt::image ("amp_meter_h_png");
    // The clip matches the input meter's place in double-size pixels: the meter at (10, 600) lies
    // at (10, 10) inside the bar, which starts at y 590, and 153 x 30 doubles to 306 x 60.
    inputMeter.emplace (meterBackground, meterImage, AmpHistory::idleDb);
    outputMeter.emplace (meterBackground, meterImage, AmpHistory::idleDb);
    inputMeter->setComponentID ("amp.inputMeter");
    outputMeter->setComponentID ("amp.outputMeter");
    addAndMakeVisible (inputMeter.get());
    addAndMakeVisible (outputMeter.get());

    const auto switchArt = KSAmpArt::data ("amp_switch_png");
    auto* s = ampSwitch.emplace (this, switchArt.data, switchArt.size, parameterList, AmpHeadTables::ampEnabled);
    s->setComponentID ("amp.switch");
    s->addChangeListener (this);
    s->setTooltip (KSTranslations::translate ("AMPSwitchC"));
    addAndMakeVisible (s);

    addAndMakeVisible (*valueLabel);
    valueLabel->setValueText (KSTranslations::translate ("VALUE"), juce::dontSendNotification);
    valueLabel->setFont (KSFont ("DINPro", "Regular", 16.0f).toFont());

    // May be null; the timer, setMetersActive and the destructor test it before use.
    amp = parameterList->ampModule;

    auto* presets = presetBar.emplace (parameterList, 10, nullptr, false);
    presets->setComponentID ("amp.presetBar");
    presets->getLoadButton().setTooltip (KSTranslations::translate ("AmpLoad"));
    addAndMakeVisible (presets);

    // Setting the size runs resized, which dereferences the children, so it comes last. The
    // picture is twice the page size: 2560 x 1280 pixels give a 1280 x 640 page.
    if (background.isValid())
        setSize (background.getWidth() / 2, background.getHeight() / 2);
    else
        setSize (1280, 640);
}

KSAmpPanel::~KSAmpPanel()
{
    // Stopped first, since a tick would read the meters and widgets released below.
    stopTimer();
    // The module must not keep metering for a page that is gone.
    if (amp != nullptr)
    {
        amp->getMeters().setEnabled (false);
        for (int c = 0; c < 4; ++c)
            amp->getChannelMeters (c).setEnabled (false);
    }
    // The views go before the value label: their knobs and listeners point at it.
    headView.reset();
    // The head view was given a pointer to this view, so it has to be gone already.
    cabView.reset();
    presetBar.reset();
    valueLabel.reset();
    ampSwitch.reset();
    outputMeter.reset();
    inputMeter.reset();
    cabinetToggle.reset();
    headsToggle.reset();
    bar.reset();
}

void KSAmpPanel::paint (juce::Graphics& g)
{
    // The editor's background carries the instrument's neck and body on the
    // stage under the top bar; the amp views stand on a bare wall there. The
    // wall is opaque, so the background is drawn only around it (scaling the
    // picture is most of this page's paint).
    const juce::Rectangle<int> stage (0, stageTop, getWidth(), stageBottom - stageTop);
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (stage);
        if (background.isValid())
            drawImageHalfSize (g, 0, 0, background);
        else
            g.fillAll (juce::Colour (0xff202125));
    }
    // The saved state is restored by now, so the stage is no longer excluded from the clip and can
    // be filled.
    g.setColour (juce::Colour (0xff2c2d32));
    g.fillRect (stage);
}

void KSAmpPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    headView->setBounds (0, 0, w, h);
    cabView->setBounds (0, 0, w, h);
    // The bar and meters use fixed positions for a page 640 high, where the bar ends at 590 + 50 =
    // 640. Controls placed at h - 38 then start at 602, inside the bar.
    bar->setBounds (0, 590, 1280, 50);
    inputMeter->setBounds (10, 600, 153, 30);
    outputMeter->setBounds (1117, 600, 153, 30);
    ampSwitch->setBounds (395, h - 38, 26, 26);
    headsToggle->setBounds (1188, 11, 26, 26);
    cabinetToggle->setBounds (headsToggle->getRight() + 20, headsToggle->getY(), 26, 26);
    valueLabel->setBounds (765, h - 38, 120, 26);
    presetBar->setBounds (451, h - 38, 284, 26);
}

void KSAmpPanel::visibilityChanged()
{
    setMetersActive (isAmpActive());
}

void KSAmpPanel::buttonClicked (juce::Button* b)
{
    // The toggle state is tested because a toggle being switched off by its radio group may also
    // report here; it must not show its view.
    if (b == headsToggle.get() && b->getToggleState())
    {
        headView->setVisible (true);
        cabView->setVisible (false);
        parameterList->ampViewState = viewHeads;
    }
    else if (b == cabinetToggle.get() && b->getToggleState())
    {
        headView->setVisible (false);
        cabView->setVisible (true);
        parameterList->ampViewState = viewCabinet;
    }
    else if (b == ampSwitch.get())
    {
        // No sender: every control on the amp switch follows, the heads' power buttons included.
        processor->setParameterFromControl (AmpHeadTables::ampEnabled, b->getToggleState() ? 1.0f : -1.0f, nullptr);
        // Runs after the parameter is written, because isAmpActive reads the parameter and not the
        // button.
        setMetersActive (isAmpActive());
    }
}

void KSAmpPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The two casts name the path to the ChangeBroadcaster base through KSAutomationControl, so
    // the pointer compared is that of the part which broadcasts.
    if (source == static_cast<juce::ChangeBroadcaster*> (static_cast<KSAutomationControl*> (ampSwitch.get())))
        setMetersActive (isAmpActive());
}

bool KSAmpPanel::isAmpActive() const
{
    // isShowing also needs the parents to be visible, so a page inside a hidden editor counts as
    // inactive.
    return isShowing() && parameterList->isOn (AmpHeadTables::ampEnabled);
}

void KSAmpPanel::restMeters()
{
    for (auto* m : { static_cast<FXMeter*> (inputMeter.get()), static_cast<FXMeter*> (outputMeter.get()) })
    {
        m->levelLeft = m->levelRight = restDb;
        m->repaint();
    }
    // Indexes 0 to 3 are the channels and 4 is the master.
    for (int c = 0; c < 5; ++c)
    {
        auto& m = cabView->getChannelMeter (c);
        m.levelLeft = m.levelRight = restDb;
        m.repaint();
    }
}

void KSAmpPanel::setMetersActive (bool on)
{
    if (on)
    {
        startTimer (meterMs);
        if (amp != nullptr)
            amp->getMeters().setEnabled (true);
    }
    else
    {
        stopTimer();
        // The module publishes its idle level and restarts its own peaks on
        // the audio thread; the page never writes them.
        if (amp != nullptr)
            amp->getMeters().setEnabled (false);
        // The timer is already stopped, so no later tick replaces the rest levels.
        restMeters();
    }
    // Called by hand because the amp switch may have changed while the view's own visibility did
    // not, and JUCE would then not call it.
    cabView->visibilityChanged();
}

void KSAmpPanel::timerCallback()
{
    if (amp == nullptr)
        return;
    auto& meters = amp->getMeters();
    inputLeft = meters.getLevelDb (AmpHistory::inputLeft);
    inputRight = meters.getLevelDb (AmpHistory::inputRight);
    inputMeter->levelLeft = inputLeft;
    inputMeter->levelRight = inputRight;
    inputMeter->repaint();
    outputLeft = meters.getLevelDb (AmpHistory::outputLeft);
    outputRight = meters.getLevelDb (AmpHistory::outputRight);
    outputMeter->levelLeft = outputLeft;
    outputMeter->levelRight = outputRight;
    outputMeter->repaint();
    // Channel levels are copied only while the cabinet view shows. Its master meter repeats the
    // output levels read above, so both show the same values in one tick.
    if (cabView->isVisible())
    {
        for (int c = 0; c < 4; ++c)
        {
            auto& channel = amp->getChannelMeters (c);
            auto& m = cabView->getChannelMeter (c);
            m.levelLeft = channel.getLevelDb (AmpHistory::outputLeft);
            m.levelRight = channel.getLevelDb (AmpHistory::outputRight);
            m.repaint();
        }
        auto& master = cabView->getChannelMeter (4);
        master.levelLeft = outputLeft;
        master.levelRight = outputRight;
        master.repaint();
    }
}
