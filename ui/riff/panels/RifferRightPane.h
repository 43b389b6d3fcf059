#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/riff/panels/HistoryPanel.h"
#include "ui/riff/views/RiffViewerShells.h"

#include <functional>
#include <memory>

class KSRiffer;
class SortedSelectedElements;
struct ChordBlock;

// The riffer's options: export mode, note display, metronome sound and
// velocity, where the cursor goes when playing stops, and whether edits are
// heard. Four of them are written to the settings at once. Message thread.
class RifferOptionPanel : public juce::Component, public juce::Slider::Listener
{
public:
    static const char* const titleKeys[6];

    RifferOptionPanel (KSRiffer* riffer, bool* infoBarFeedbackEnabled, int* exportMode, int* noteDisplay, int* metronomeSound,
                       int* metronomeVelocity, int* stayAtCurrent);
    ~RifferOptionPanel() override;

    // The click note of a metronome sound's FX type.
    static int metronomeNoteForSound (int fxType) { return fxType < 8 ? 89 + fxType : 92 + fxType; }

    void sliderValueChanged (juce::Slider*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::ComboBox& getBox (int row);
    KSTextSlider& getVelocitySlider() { return *metronomeVelocitySlider; }

private:
    void fill (juce::ComboBox& box, const char* const* keys, int count, int selected);

    KSRiffer* riffer;
    int *exportMode, *stayAtCurrent, *noteDisplay, *metronomeSound, *metronomeVelocity;
    InplaceMember<KSSimpleCustomComboBox> exportModeBox, noteDisplayBox, metronomeSoundBox;
    InplaceMember<KSTextSlider> metronomeVelocitySlider;
    InplaceMember<KSSimpleCustomComboBox> cursorModeBox;
    bool* infoBarFeedbackEnabled;
    InplaceMember<KSSimpleCustomComboBox> infoBarFeedbackBox;
};

// The MIDI tab: the selection, the callbacks after generation and edits,
// and a 100 ms timer that follows the chord block under the cursor. Its
// generators (dice, humanize, time-stretch) are not built yet: the tab shows
// its background only. Message thread.
class MidiPanel : public juce::Component, private juce::Timer
{
public:
    using ChordBlockGetter = std::function<std::shared_ptr<ChordBlock>()>;

    MidiPanel (KSRiffer* riffer, SortedSelectedElements* selection, std::function<void()> editedCallback,
               std::function<void (int)> measuresCallback, std::function<void()> generatedCallback,
               ChordBlockGetter chordBlockGetter, int* cursorTick);
    ~MidiPanel() override;

    void setTimerRunning (bool on);
    bool isTimerRunningNow() const { return isTimerRunning(); }
    void updateFromSelection();
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { updateFromSelection(); }

    KSRiffer* riffer;
    SortedSelectedElements* selection;
    std::function<void()> editedCallback;
    std::function<void (int)> measuresCallback;
    std::function<void()> generatedCallback;
    ChordBlockGetter chordBlockGetter;
    int* cursorTick;
};

// The riff view's right pane: three tabs (history, MIDI, options) in a
// 40-pixel header over the panel of the chosen one. Message thread.
class RifferRightPane : public RifferRightPaneBase, public juce::Button::Listener
{
public:
    struct Options
    {
        int* exportMode = nullptr;
        bool* infoBarFeedbackEnabled = nullptr;
        int* noteDisplay = nullptr;
        int* metronomeSound = nullptr;
        int* metronomeVelocity = nullptr;
        int* stayAtCurrent = nullptr;
    };

    RifferRightPane (int* currentTab, KSRiffer* riffer, std::function<void()> historyCallback, SortedSelectedElements* selection,
                     std::function<void()> editedCallback, std::function<void (int)> measuresCallback,
                     std::function<void()> generatedCallback, MidiPanel::ChordBlockGetter chordBlockGetter, int* cursorTick,
                     const Options& options);
    ~RifferRightPane() override;

    void setMidiTimerRunning (bool on) override { midiPanel->setTimerRunning (on); }
    void updateFromSelection (bool) override { midiPanel->updateFromSelection(); }
    void reloadMetronomeControls() override {}

    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    HistoryPanel& getHistoryPanel() { return *historyPanel; }
    MidiPanel& getMidiPanel() { return *midiPanel; }
    RifferOptionPanel& getOptionPanel() { return *optionPanel; }
    juce::Button& getTabButton (int tab);

private:
    int* currentTab;
    InplaceMember<HistoryPanel> historyPanel;
    InplaceMember<MidiPanel> midiPanel;
    InplaceMember<RifferOptionPanel> optionPanel;
    InplaceMember<KSStateButton> historyTabBtn, midiTabBtn, optionTabBtn;
    int* cursorTick;
};
