/*
 * Draws and handles the controls beside the controller lanes: five slot buttons that pick which
 * lane a slot shows, five toggles that show or hide the slots, and a strip of preset buttons. The
 * buttons and the left pane work on the same current index, visibility flags and lane numbers
 * through pointers handed in by their creator. A change is written there first and then reported
 * through a callback, so the receiver reads the new state.
 */
#include "ui/riff/views/ControllerLanePanes.h"

#include "base/KSTranslations.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/riff/views/ControllerMap.h"

#include "KSKitPictures.h"

namespace
{
    // Empties one lane's selected points; the velocity lane's selection is its notes and strums, left alone.
    void clearLaneSelection (SortedSelectedElements& selection, int lane)
    {
        if (lane >= 0)
            selection.clearControllerPoints (lane);
    }
}

//==============================================================================
ControllerButton::ControllerButton (int s, KSRiffer* r, int* laneIndex, bool* visible, int* numbers,
                                    std::function<void (int)> clicked, SortedSelectedElements* sel)
    : slot (s), riffer (r), currentLaneIndex (laneIndex), laneVisible (visible), laneNumbers (numbers),
      onClicked (std::move (clicked)), selection (sel)
{
    // The pointers are kept, not copied from, so what they point to must outlive the button.
    // laneNumbers needs five entries, as chooseLane walks them all.
    setComponentID ("laneButton" + juce::String (slot));
}

void ControllerButton::paint (juce::Graphics& g)
{
    const bool current = currentLaneIndex != nullptr && *currentLaneIndex == slot;
    g.setColour (juce::Colour (ControllerMap::slotColours[slot]).withAlpha (current ? 1.0f : 0.5f));
    // The half-pixel inset puts the one-pixel outline on whole pixels of the 60 by 20 bounds set
    // in ControllerLeftPane::resized.
    g.drawRoundedRectangle (0.5f, 0.5f, 59.0f, 19.0f, 2.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (getUIFont());
    // Long titles ("7.Volume", "64.Hold") are narrowed to the box rather than cut.
    g.drawFittedText (KSRiff::getControllerLaneTitle (laneNumbers[slot]), juce::Rectangle<int> (4, 0, 54, 20),
                      juce::Justification::centredLeft, 1, 0.6f);
}

void ControllerButton::rebuildLaneMenu()
{
    laneMenu = juce::PopupMenu();
    laneMenu.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    const int shown = laneNumbers[slot];
    laneMenu.addItem (1, KSRiff::getControllerLaneTitle (-1), true, shown == -1);
    auto& riff = riffer->getRiff();
    // Item IDs are the lane number plus 2, because JUCE reports 0 for a dismissed menu: no lane
    // (-1) is 1, lane 0 is 2. chooseLane subtracts the 2 again.
    for (int i = 0; i < RiffLimits::numControllerLanes; ++i)
    {
        const auto* lane = riff.getController (i);
        const bool hasPoints = lane != nullptr && ! lane->points.empty();
        laneMenu.addItem (i + 2, (hasPoints ? "* " : "") + KSRiff::getControllerLaneTitle (i), true, shown == i);
    }
}

void ControllerButton::chooseLane (int result)
{
    if (result == 0)
        return;
    const int n = result - 2;
    const int previous = laneNumbers[slot];
    if (n == previous)
        return;
    clearLaneSelection (*selection, n);
    // No lane is shown twice: a slot that showed it takes this slot's old lane.
    for (int other = 0; other < 5; ++other)
        if (other != slot && laneNumbers[other] == n)
            laneNumbers[other] = previous;
    // If slot 0 shows lane 1 and slot 2 lane 11, choosing 11 in slot 0 leaves slot 2 with lane 1.
    // This write comes last, with the old number saved in `previous`.
    laneNumbers[slot] = n;
    if (onClicked)
        onClicked (slot);
}

void ControllerButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        rebuildLaneMenu();
        ++menusShown;
        laneMenu.showMenuAsync (juce::PopupMenu::Options().withMousePosition().withMinimumNumColumns (4),
                                [safe = juce::Component::SafePointer<ControllerButton> (this)] (int result) {
                                    // The menu is asynchronous, so the button may be gone by the
                                    // time a choice arrives.
                                    if (safe != nullptr)
                                        safe->chooseLane (result);
                                });
        return;
    }
    if (e.getNumberOfClicks() == 2)
    {
        // Shift or Ctrl adds this lane's points to the existing selection. The lane itself is
        // still cleared below before its points are added, so it is selected afresh.
        if (! e.mods.isShiftDown() && ! e.mods.isCtrlDown())
            selection->clear();
        const int lane = laneNumbers[slot];
        if (lane >= 0)
        {
            selection->clearControllerPoints (lane);
            if (const auto* l = riffer->getRiff().getController (lane))
                selection->addControllerPoints (lane, l->points);
            selection->sendChangeMessage();
            if (onClicked)
                onClicked (slot);
        }
        return;
    }
    // A hidden slot can't become current; buttonClicked keeps the same rule by dropping the
    // current index when its slot is hidden.
    if (*currentLaneIndex != slot && laneVisible[slot])
    {
        *currentLaneIndex = slot;
        if (onClicked)
            onClicked (slot);
        repaint();
    }
}

//==============================================================================
ControllerLeftPane::ControllerLeftPane (KSRiffer* r, int* laneIndex, bool* visible, int* numbers, SortedSelectedElements* sel,
                                        std::function<void()> changed)
    : currentLaneIndex (laneIndex), laneVisible (visible), laneNumbers (numbers), onLanesChanged (std::move (changed)),
      selection (sel), riffer (r)
{
    setComponentID ("controllerLeftPane");
    for (int i = 0; i < 5; ++i)
    {
        // All five buttons are repainted because one choice can change two slots: a lane swap
        // alters another title, and a new current slot dims the old one.
        auto* b = buttons.constructNext (i, riffer, currentLaneIndex, laneVisible, laneNumbers,
                                         [this] (int) {
                                             for (int k = 0; k < 5; ++k)
                                                 buttons.get (k)->repaint();
                                             if (onLanesChanged)
                                                 onLanesChanged();
                                         },
                                         selection);
        auto* t = toggles.constructNext (this, KSKitPictures::riff_lane_toggle_png, KSKitPictures::riff_lane_toggle_pngSize, false);
        t->setComponentID ("laneToggle" + juce::String (i));
        t->setToggleState (true, juce::dontSendNotification);
        // Set silently, so that building the pane does not run buttonClicked.
        t->setToggleState (laneVisible[i], juce::dontSendNotification);
        addAndMakeVisible (b);
        addAndMakeVisible (t);
    }
    // Opaque tells JUCE not to draw what lies behind, so paint() must cover the whole area with a
    // solid colour.
    setOpaque (true);
}

ControllerLeftPane::~ControllerLeftPane()
{
    toggles.reset();
    buttons.reset();
}

void ControllerLeftPane::refreshToggles()
{
    // Brings the toggles in line with flags changed elsewhere. A notification here would run
    // buttonClicked, which clears selected points and may drop the current lane.
    for (int i = 0; i < 5; ++i)
        toggles.get (i)->setToggleState (laneVisible[i], juce::dontSendNotification);
    repaint();
}

void ControllerLeftPane::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

void ControllerLeftPane::resized()
{
    for (int i = 0; i < 5; ++i)
    {
        // Rows start at 10, 40, 70, 100 and 130, so the pane needs a height of 150 to show them
        // all.
        const int y = 10 + 30 * i;
        buttons.get (i)->setBounds (20, y, 60, 20);
        toggles.get (i)->setBounds (4, y, 13, 20);
    }
}

void ControllerLeftPane::buttonClicked (juce::Button* b)
{
    int i = 0;
    while (i < 5 && toggles.get (i) != b)
        ++i;
    if (i == 5)
        return;
    laneVisible[i] = b->getToggleState();
    // Hiding a slot also gives up its current state and its selected points, so that later edits
    // can't act on points nobody sees. Showing it again restores neither.
    if (! laneVisible[i])
    {
        if (*currentLaneIndex == i)
        {
            *currentLaneIndex = -1;
            buttons.get (i)->repaint();
        }
        clearLaneSelection (*selection, laneNumbers[i]);
    }
    if (onLanesChanged)
        onLanesChanged();
}

//==============================================================================
CCPresetComponent::CCPresetComponent (std::function<void (int)> preset) : onPreset (std::move (preset))
{
    // A row's position is the index passed to onPreset, so changing the order changes which preset
    // a click asks for.
    const std::pair<const char*, int> icons[numPresets] {
        { KSKitPictures::riff_cc_preset_hold_png, KSKitPictures::riff_cc_preset_hold_pngSize },
        { KSKitPictures::riff_cc_preset_mod1_png, KSKitPictures::riff_cc_preset_mod1_pngSize },
        { KSKitPictures::riff_cc_preset_mod2_png, KSKitPictures::riff_cc_preset_mod2_pngSize },
        { KSKitPictures::riff_cc_preset_exp1_png, KSKitPictures::riff_cc_preset_exp1_pngSize },
        { KSKitPictures::riff_cc_preset_bend_png, KSKitPictures::riff_cc_preset_bend_pngSize },
        { KSKitPictures::riff_cc_preset_release_png, KSKitPictures::riff_cc_preset_release_pngSize },
        { KSKitPictures::riff_cc_preset_bend_release_png, KSKitPictures::riff_cc_preset_bend_release_pngSize },
    };
    for (int i = 0; i < numPresets; ++i)
    {
        auto* b = presetButtons.constructNext (this, icons[i].first, icons[i].second, juce::String());
        b->setComponentID ("ccPreset" + juce::String (i));
        b->setTooltip (KSTranslations::translate ("__riffCCPresets"));
        addAndMakeVisible (b);
    }
    setTooltip (KSTranslations::translate ("__riffCCPresets"));
    // Must follow the loop, since setSize calls resized(), which places the buttons. With seven
    // presets the width is 20 + 196 + 9 = 225.
    setSize (20 + 28 * numPresets + 9, 32);
}

CCPresetComponent::~CCPresetComponent() { presetButtons.reset(); }

void CCPresetComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff3c3c3c));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (juce::Colour (0xff5a5a5a));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 3.0f, 1.0f);
}

void CCPresetComponent::resized()
{
    // Buttons are 26 wide on a step of 28, leaving a gap of 2; the first 20 pixels stay free.
    for (int i = 0; i < numPresets; ++i)
        presetButtons.get (i)->setBounds (20 + 28 * i, 3, 26, 26);
}

void CCPresetComponent::buttonClicked (juce::Button* b)
{
    int index = -1;
    for (int i = 0; i < numPresets; ++i)
        if (presetButtons.get (i) == b)
            index = i;
    if (onPreset)
        onPreset (index);
}
