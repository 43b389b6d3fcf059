#include "ui/riff/panels/RifferRightPane.h"

#include "KSKitPictures.h"
#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "base/RiffVocabulary.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/views/RiffViewer.h"

namespace Pic = KSKitPictures;

namespace
{
    const juce::Colour paneBackground (0xff282828);

    const char* const exportKeys[3] { "__RiffNone", "__RiffStrAss", "__RiffChannel" };
    const char* const displayKeys[6] { "__RiffFret", "__RiffPitch",  "__RiffPitchFret",
                                       "__RiffVel",  "__RiffOffVel", "__RiffDispNone" };
    const char* const soundKeys[1] { "__RiffFxSlap" };
    const char* const cursorKeys[2] { "riffMoveToStart", "riffStayAtCurrent" };
    const char* const feedbackKeys[2] { "Yes", "No" };
    // The FX type each metronome sound plays.
    constexpr int metronomeFxTypes[1] { 1 };

    void writeOption (const juce::String& key, const juce::String& value)
    {
        KSConfigStore::writeConfigValue ("info", LocalAppInfo::getInstance().getProductCode(), key, value);
    }
}

//==============================================================================
const char* const RifferOptionPanel::titleKeys[6] { "Export",       "NoteDisp",   "Metronome",
                                                    "MetronomeVel", "CursorMode", "FeedbackOfInfoBar" };

void RifferOptionPanel::fill (juce::ComboBox& box, const char* const* keys, int count, int selected)
{
    // An item without a text still takes its place, showing its key, so the
    // indices stay those that are stored.
    for (int i = 0; i < count; ++i)
    {
        const auto text = TRANS (keys[i]);
        box.addItem (text.isNotEmpty() ? text : juce::String (keys[i]), i + 1);
    }
    box.setSelectedItemIndex (selected, juce::dontSendNotification);
    addAndMakeVisible (box);
}

RifferOptionPanel::RifferOptionPanel (KSRiffer* r, bool* feedback, int* exportModeValue, int* display, int* sound, int* velocity,
                                      int* stay)
    : riffer (r),
      exportMode (exportModeValue),
      stayAtCurrent (stay),
      noteDisplay (display),
      metronomeSound (sound),
      metronomeVelocity (velocity),
      infoBarFeedbackEnabled (feedback)
{
    setComponentID ("riff.optionPanel");
    const auto combo = [] (InplaceMember<KSSimpleCustomComboBox>& holder, const char* id) {
        auto* box = holder.emplace (nullptr, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize);
        box->setComponentID (juce::String ("riff.optionPanel.") + id);
        return box;
    };

    auto* exportBox = combo (exportModeBox, "exportModeBox");
    fill (*exportBox, exportKeys, 3, *exportMode);
    exportBox->onChange = [this] {
        *exportMode = exportModeBox->getSelectedItemIndex();
        if (riffer != nullptr)
            riffer->setExportMode (*exportMode);
        const bool known = *exportMode >= 0 && *exportMode < 3;
        writeOption ("riffExportMode",
                     known ? juce::String (RiffVocabulary::StringAssignModeNames[(size_t) *exportMode]) : juce::String());
    };

    auto* displayBox = combo (noteDisplayBox, "noteDisplayBox");
    fill (*displayBox, displayKeys, 6, *noteDisplay);
    displayBox->onChange = [this] {
        *noteDisplay = noteDisplayBox->getSelectedItemIndex();
        if (*noteDisplay >= 0 && *noteDisplay < 6)
            writeOption ("riffNoteDisp", displayKeys[*noteDisplay]);
        for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* viewer = dynamic_cast<RiffViewer*> (p))
            {
                viewer->getCurrentMap().repaint();
                break;
            }
    };

    auto* soundBox = combo (metronomeSoundBox, "metronomeSoundBox");
    fill (*soundBox, soundKeys, 1, *metronomeSound);
    soundBox->onChange = [this] {
        *metronomeSound = metronomeSoundBox->getSelectedItemIndex();
        // The player builds its click from one word, so it never hears half a change.
        if (riffer != nullptr)
            riffer->setMetronomeSound (*metronomeSound);
    };

    auto* slider =
        metronomeVelocitySlider.emplace (this, 1.0, nullptr, 0, nullptr, -1, juce::String ("metronome velocity"), false, false);
    slider->setComponentID ("riff.optionPanel.metronomeVelocitySlider");
    slider->setRange (0.0, 127.0, 1.0);
    slider->setValue (*metronomeVelocity, juce::dontSendNotification);
    addAndMakeVisible (*slider);

    auto* cursorBox = combo (cursorModeBox, "cursorModeBox");
    fill (*cursorBox, cursorKeys, 2, *stayAtCurrent);
    cursorBox->onChange = [this] {
        *stayAtCurrent = cursorModeBox->getSelectedItemIndex();
        if (riffer != nullptr)
            riffer->setStayAtCurrent (*stayAtCurrent);
        writeOption ("riffAutoBackToStart", *stayAtCurrent == 0 ? "true" : "false");
    };

    auto* feedbackBox = combo (infoBarFeedbackBox, "infoBarFeedbackBox");
    fill (*feedbackBox, feedbackKeys, 2, *infoBarFeedbackEnabled ? 0 : 1);
    feedbackBox->onChange = [this] {
        *infoBarFeedbackEnabled = infoBarFeedbackBox->getSelectedItemIndex() == 0;
        writeOption ("riffInfoBarFeedbackEnabled", *infoBarFeedbackEnabled ? "true" : "false");
    };
}

RifferOptionPanel::~RifferOptionPanel() = default;

juce::ComboBox& RifferOptionPanel::getBox (int row)
{
    switch (row)
    {
        case 0: return *exportModeBox;
        case 1: return *noteDisplayBox;
        case 2: return *metronomeSoundBox;
        case 4: return *cursorModeBox;
        default: return *infoBarFeedbackBox;
    }
}

void RifferOptionPanel::sliderValueChanged (juce::Slider*)
{
    *metronomeVelocity = (int) metronomeVelocitySlider->getValue();
    if (riffer != nullptr)
        riffer->setMetronomeVelocity ((uint8_t) juce::jlimit (0, 127, *metronomeVelocity));
}

void RifferOptionPanel::resized()
{
    const int w = getWidth() - 4;
    juce::Component* rows[] { exportModeBox.get(),           noteDisplayBox.get(), metronomeSoundBox.get(),
                              metronomeVelocitySlider.get(), cursorModeBox.get(),  infoBarFeedbackBox.get() };
    for (int i = 0; i < 6; ++i)
        rows[i]->setBounds (2, 30 + 58 * i, w, 26);
}

void RifferOptionPanel::paint (juce::Graphics& g)
{
    g.fillAll (paneBackground);
    g.setColour (juce::Colours::black);
    for (auto* c : getChildren())
    {
        g.fillRect (0, c->getY() - 1, getWidth(), 1);
        g.fillRect (0, c->getBottom() + 2, getWidth(), 1);
    }
    const int language = LocalAppInfo::getInstance().getLanguage();
    g.setFont (language <= 0 ? KSFont ("DINPro", "Medium", 14.0f).toFont() : getUIFont (language).withHeight (14.0f));
    g.setColour (juce::Colours::white);
    for (int i = 0; i < 6; ++i)
        g.drawText (TRANS (titleKeys[i]), 0, 58 * i, getWidth(), 28, juce::Justification::centredLeft, true);
}

//==============================================================================
MidiPanel::MidiPanel (KSRiffer* r, SortedSelectedElements* s, std::function<void()> edited, std::function<void (int)> measures,
                      std::function<void()> generated, ChordBlockGetter getter, int* tick)
    : riffer (r),
      selection (s),
      editedCallback (std::move (edited)),
      measuresCallback (std::move (measures)),
      generatedCallback (std::move (generated)),
      chordBlockGetter (std::move (getter)),
      cursorTick (tick)
{
    setComponentID ("riff.midiPanel");
    setOpaque (true);
}

MidiPanel::~MidiPanel() { stopTimer(); }

void MidiPanel::setTimerRunning (bool on)
{
    if (on)
        startTimer (100);
    else
        stopTimer();
}

void MidiPanel::updateFromSelection() {}

void MidiPanel::paint (juce::Graphics& g) { g.fillAll (paneBackground); }

//==============================================================================
RifferRightPane::RifferRightPane (int* tab, KSRiffer* riffer, std::function<void()> historyCallback,
                                  SortedSelectedElements* selection, std::function<void()> edited,
                                  std::function<void (int)> measures, std::function<void()> generated,
                                  MidiPanel::ChordBlockGetter getter, int* tick, const Options& o)
    : currentTab (tab), cursorTick (tick)
{
    setComponentID ("riff.rightPane");
    const auto tabButton = [this] (InplaceMember<KSStateButton>& holder, const char* id, const char* tooltip, const void* data,
                                   int size) {
        auto* b = holder.emplace (this, data, size, nullptr, -1, nullptr, juce::String());
        b->setComponentID (juce::String ("riff.rightPane.") + id);
        b->setTooltip (TRANS (tooltip));
        addAndMakeVisible (*b);
    };
    tabButton (historyTabBtn, "historyTabBtn", "__riffHistBtn", Pic::riff_tab_history_png, Pic::riff_tab_history_pngSize);
    addChildComponent (
        *historyPanel.emplace (riffer != nullptr ? riffer->getEditManager() : nullptr, std::move (historyCallback)));
    tabButton (midiTabBtn, "midiTabBtn", "__riffMidiBtn", Pic::riff_tab_midi_png, Pic::riff_tab_midi_pngSize);
    addChildComponent (*midiPanel.emplace (riffer, selection, std::move (edited), std::move (measures), std::move (generated),
                                           std::move (getter), cursorTick));
    tabButton (optionTabBtn, "optionTabBtn", "__riffOptBtn", Pic::riff_tab_options_png, Pic::riff_tab_options_pngSize);
    addChildComponent (*optionPanel.emplace (riffer, o.infoBarFeedbackEnabled, o.exportMode, o.noteDisplay, o.metronomeSound,
                                             o.metronomeVelocity, o.stayAtCurrent));
    const int shown = currentTab != nullptr ? *currentTab : 0;
    juce::Component* panels[] { historyPanel.get(), midiPanel.get(), optionPanel.get() };
    if (shown >= 0 && shown <= 2)
    {
        panels[shown]->setVisible (true);
        getTabButton (shown).setToggleState (true, juce::dontSendNotification);
    }
    setOpaque (true);
    setInterceptsMouseClicks (false, true);
}

RifferRightPane::~RifferRightPane()
{
    optionTabBtn.reset();
    optionPanel.reset();
    midiTabBtn.reset();
    midiPanel.reset();
    historyPanel.reset();
    historyTabBtn.reset();
}

juce::Button& RifferRightPane::getTabButton (int tab)
{
    return tab == 0 ? static_cast<juce::Button&> (*historyTabBtn) : tab == 1 ? *midiTabBtn : *optionTabBtn;
}

void RifferRightPane::buttonClicked (juce::Button* button)
{
    int tab = -1;
    for (int i = 0; i < 3; ++i)
        if (button == &getTabButton (i))
            tab = i;
    if (tab < 0)
        return;
    // The active tab stays on.
    if (! button->getToggleState())
    {
        button->setToggleState (true, juce::dontSendNotification);
        return;
    }
    juce::Component* panels[] { historyPanel.get(), midiPanel.get(), optionPanel.get() };
    for (int i = 0; i < 3; ++i)
        if (i != tab)
        {
            getTabButton (i).setToggleState (false, juce::dontSendNotification);
            panels[i]->setVisible (false);
        }
    if (currentTab != nullptr)
        *currentTab = tab;
    panels[tab]->setVisible (true);
}

void RifferRightPane::resized()
{
    historyTabBtn->setBounds (5, 7, 26, 26);
    midiTabBtn->setBounds (historyTabBtn->getRight() + 5, 7, 26, 26);
    optionTabBtn->setBounds (midiTabBtn->getRight() + 5, 7, 26, 26);
    historyPanel->setBounds (0, 41, getWidth(), getHeight() - 41);
    midiPanel->setBounds (historyPanel->getBounds());
    optionPanel->setBounds (historyPanel->getBounds());
}

void RifferRightPane::paint (juce::Graphics& g)
{
    g.setColour (paneBackground);
    g.fillRect (0, 0, getWidth(), 40);
    g.fillRect (0, 41, getWidth(), getHeight() - 41);
}

void RifferRightPane::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRect (0, 40, getWidth(), 1);
}

void RifferRightPane::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (historyPanel->isVisible())
        historyPanel->mouseWheelMove (e, wheel);
}
