/*
 * Builds the riff view's right pane from a container and the panels it holds, two of which are
 * declared here. The container passes timer and selection calls from its base class straight to
 * the MIDI panel. Option values, the current tab and the cursor position come in as plain pointers
 * to variables kept elsewhere, so those variables must outlive the components. Changes to the riff
 * are reported outwards through callbacks handed over at construction.
 */
#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/KSStarsV4.h"
#include "ui/kit/FXClickButton.h"
#include "engine/KSChord.h"
#include "ui/riff/panels/HistoryPanel.h"
#include "ui/riff/views/RiffViewerShells.h"

#include <functional>
#include <memory>

// Used here only through pointers and shared_ptr, so declarations are enough; a source file that
// looks inside these types needs their full definitions.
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

    // Five of the arguments are int*, so two of them swapped still compile and tie a control to
    // the wrong value.
    RifferOptionPanel (KSRiffer* riffer, bool* infoBarFeedbackEnabled, int* exportMode, int* noteDisplay, int* metronomeSound,
                       int* metronomeVelocity, int* stayAtCurrent);
    ~RifferOptionPanel() override;

    // The click note of a metronome sound's FX type.
    static int metronomeNoteForSound (int fxType) { return fxType < 8 ? 89 + fxType : 92 + fxType; }

    void sliderValueChanged (juce::Slider*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // Velocity has a slider instead of a box, hence its separate getter.
    juce::ComboBox& getBox (int row);
    KSTextSlider& getVelocitySlider() { return *metronomeVelocitySlider; }

private:
    // The key array arrives as a bare pointer without its length, so count must not exceed the
    // number of entries in keys.
    void fill (juce::ComboBox& box, const char* const* keys, int count, int selected);

    KSRiffer* riffer;
    int *exportMode, *stayAtCurrent, *noteDisplay, *metronomeSound, *metronomeVelocity;
    InplaceMember<KSSimpleCustomComboBox> exportModeBox, noteDisplayBox, metronomeSoundBox;
    InplaceMember<KSTextSlider> metronomeVelocitySlider;
    InplaceMember<KSSimpleCustomComboBox> cursorModeBox;
    bool* infoBarFeedbackEnabled;
    InplaceMember<KSSimpleCustomComboBox> infoBarFeedbackBox;
};

// The MIDI tab: the dice, which fills the bar under the view's cursor with
// a new figure on the panel's chord, humanize and time-stretch of the riff,
// each one undo step. The chord follows the chord block under the cursor
// (a 100 ms timer). Message thread.
class MidiPanel : public juce::Component, public juce::ComboBox::Listener, private juce::Timer
{
public:
    using ChordBlockGetter = std::function<std::shared_ptr<ChordBlock>()>;
    // The bounds are part of the declaration: a definition with fewer strings still compiles and
    // leaves null pointers at the end.
    static const char* const chordTypeItems[41];
    static const char* const rootNames[12];
    // Numerator and denominator of each stretch factor.
    static constexpr int stretchRatios[6][2] { { 1, 2 }, { 3, 4 }, { 2, 3 }, { 4, 3 }, { 3, 2 }, { 2, 1 } };

    // onRiffEdited and onRiffGenerated have the same type, so the compiler won't notice if they
    // are exchanged. onMeasuresChanged comes before them here, but between them in the
    // RifferRightPane constructor.
    MidiPanel (KSRiffer* riffer, SortedSelectedElements* selection, std::function<void (int)> onMeasuresChanged,
               std::function<void()> onRiffEdited, std::function<void()> onRiffGenerated, ChordBlockGetter getChordBlockAtCursor,
               int* cursorTick);
    ~MidiPanel() override;

    // The Timer base is private, so code outside the panel can start, stop or query the polling
    // only through this method and the next.
    void setTimerRunning (bool on);
    bool isTimerRunningNow() const { return isTimerRunning(); }
    void updateFromSelection (bool fromTimer);
    void onRootChanged();
    void humanize();
    // Each factor in stretchRatios has its inverse there too: 480 ticks at 3/4 are 360, and 360 at
    // 4/3 are 480 again. Integer pairs also hold thirds exactly, which a floating-point factor
    // can't.
    void timeStretch();
    void diceGenerate();

    void comboBoxChanged (juce::ComboBox*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // A reference to the live member, so it shows later chord changes; copy it to keep a snapshot.
    const KSChord& getPanelChord() const noexcept { return panelChord; }
    juce::ComboBox& getRootBox() { return *rootBox; }
    juce::ComboBox& getChordTypeBox() { return *chordTypeBox; }
    juce::ComboBox& getStretchFactorBox() { return *stretchFactorBox; }
    KSTextSlider& getTimeSwingSlider() { return *timeSwingSlider; }
    KSTextSlider& getVelocitySwingSlider() { return *velSwingSlider; }
    juce::ComboBox& getNoteCountBox() { return *noteCountBox; }
    juce::ComboBox& getStyleBox() { return *styleBox; }
    juce::ComboBox& getVelocityVariationBox() { return *velocityVariationBox; }
    juce::Button& getDiceButton() { return *diceBtn; }

private:
    // Passing true lets the update tell a periodic poll from a direct call.
    void timerCallback() override { updateFromSelection (true); }
    void applyChordChange();

    KSRiffer* riffer;
    SortedSelectedElements* selection;
    juce::Image timeIcon, velocityIcon;
    InplaceMember<KSTextSlider> timeSwingSlider, velSwingSlider;
    InplaceMember<FXClickTextButton> humanizeBtn;
    std::function<void()> onRiffEdited, onRiffGenerated;
    InplaceMember<KSSimpleCustomComboBox> stretchFactorBox;
    InplaceMember<FXClickTextButton> timeStretchBtn;
    std::function<void (int)> onMeasuresChanged;
    InplaceMember<KSSimpleCustomComboBox> rootBox, styleBox, chordTypeBox, velocityVariationBox, noteCountBox;
    InplaceMember<KSCircleV4> chordCircle;
    InplaceMember<FXClickButton> diceBtn;
    juce::Image rootIcon, noteCountIcon, styleIcon, chordTypeIcon;
    // Calling an empty std::function throws std::bad_function_call, so this needs a real target
    // before it is invoked.
    ChordBlockGetter getChordBlockAtCursor;
    // Shared ownership keeps the block alive while the panel refers to it, even if other owners
    // have let it go.
    std::shared_ptr<ChordBlock> currentChordBlock;
    bool hadSelection = false;
    KSChord panelChord;
    int* cursorTick;
};

// The riff view's right pane: three tabs (history, MIDI, options) in a
// 40-pixel header over the panel of the chosen one. Message thread.
class RifferRightPane : public RifferRightPaneBase, public juce::Button::Listener
{
public:
    // Naming the pointers guards against mixing up the many int* values. A field not set stays
    // null.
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
    void updateFromSelection (bool fromTimer) override { midiPanel->updateFromSelection (fromTimer); }
    void reloadMetronomeControls() override {}

    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    // JUCE calls this after the children have painted, so what is drawn here lies on top of the
    // panels and tab buttons.
    void paintOverChildren (juce::Graphics&) override;
    // Replaces JUCE's default, which hands the wheel event on to the parent component.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    HistoryPanel& getHistoryPanel() { return *historyPanel; }
    MidiPanel& getMidiPanel() { return *midiPanel; }
    RifferOptionPanel& getOptionPanel() { return *optionPanel; }
    juce::Button& getTabButton (int tab);

private:
    // The chosen tab is stored outside the pane, so the choice can outlast it.
    int* currentTab;
    InplaceMember<HistoryPanel> historyPanel;
    // Timer and selection calls reach this panel whichever tab is showing, so it has to exist even
    // while hidden.
    InplaceMember<MidiPanel> midiPanel;
    InplaceMember<RifferOptionPanel> optionPanel;
    InplaceMember<KSStateButton> historyTabBtn, midiTabBtn, optionTabBtn;
    int* cursorTick;
};
