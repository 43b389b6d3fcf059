#pragma once

#include "ui/kit/KSLanguageSwitch.h"

#include "ui/kit/FXClickButton.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSPresetLoadWindows.h"
#include "ui/kit/KSPresetSaveWindows.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/KSViewport.h"
#include "ui/pages/KSChordButtons.h"
#include "ui/instrument/KSChordMap.h"
#include "ui/pages/KSStrumSEQMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class KSPluginExtAPI;
class KFGParameterList;
class KSPluginControllerAPI;
class KSEditorServices;
class KSStrumSequencerView;
class KSChord;
class KSRiff;
class KSRiffer;
class KSEditorPages;
struct StrumPatternRiffBuilder;

// The strummer page (1280 x 310 under the instrument view): the strum
// controls, the chord area (24 bank slots twelve at a time under the chord
// map, or the detected chord), and the strum-sequence area (row note
// buttons, the step grid, pattern slots, swing, quantize, time signature and
// the transport row). The page keeps no model of its own: values live in the
// parameter list, the patterns in its eight slots, the chords in its chord
// slots. Message thread only.
class KGStrumPanelV2 : public juce::Component,
                       public juce::ChangeListener,
                       public juce::Button::Listener,
                       public juce::Slider::Listener,
                       public juce::ComboBox::Listener,
                       public juce::ScrollBar::Listener,
                       public KSPictureHolder,
                       public KSLanguageListener
{
public:
    // The caption pictures follow a live change of the language.
    void interfaceLanguageChanged() override;
    // Hidden, the page lets the cache free its large pictures.
    void releasePictures() override;
    void retakePictures() override;

    static constexpr int width = 1280, height = 310;
    static constexpr int numSlots = 24, detectedSlot = 24;
    static constexpr juce::uint32 syncedTempoColour = 0xffffffff, userTempoColour = 0xffeb9b0f;

    // Parameter rows the page reads and writes.
    enum Row
    {
        strumMode = 18,
        strumTimeMode = 19,
        strumTime = 20,
        strumEnvelope = 21,
        bodyResonance = 22,
        muteDepth = 23,
        strokeVolume = 24,
        humaniseAll = 25,
        humaniseEach = 26,
        humaniseVelocity = 27,
        chordMode = 28,
        transpose = 29,
        seqSync = 30,
        swing = 31,
        quantize = 32,
        timeSignature = 33,
        rootFirst = 332,
        typeFirst = 357,
        positionFirst = 382,
        detectedBass = 407,
        detectedTreble = 408,
        chordIndex = 409,
        chordPage = 410,
        patternIndex = 411,
        seqPlay = 413,
        riffPlay = 414,
        tunerFirst = 306
    };

    // Bounds of chord slot i's select button and of its root, type and position popups.
    static juce::Rectangle<int> slotButtonBounds (int i);
    static juce::Rectangle<int> slotPopupBounds (int i, int which);
    // "Switch to Chord 13(Strum Mode Note C2)".
    static juce::String slotTooltip (int i);

    KGStrumPanelV2 (const void* backgroundData, int backgroundSize, KSEditorServices& services,
                    KSEditorPages* editor);
    ~KGStrumPanelV2() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    // Editor messages 20, 0 and 5, and the refreshes the handlers share.
    void updateFromStrummer();
    void refreshHostTempo();
    void repaintSequenceGrid();
    void refreshTempoDisplay();
    void refreshChordArea();
    void refreshChordPage();
    void refreshSequenceIcons();
    void refreshStrumEnvelopeControls();
    void showPatternLoadWindow();
    void showChordLoadWindow();

    // The copy menu's answer: item n copies slot n - 1, 0 does nothing.
    void copyPatternFrom (int item);
    // Modal results of the save dialogs.
    void patternSaveDialogClosed (int result);
    void chordSaveDialogClosed (int result);

    // Chord popup choices (slot 0..24).
    void chordRootOrTypeChosen (KSPopUpIndexButton* button, int slot);
    void chordPopupChosen (KSPopUpIndexButton* button);

    // "SEQ to riff": the pattern's steps as riff elements from `measure` on, one
    // undoable "Add Pattern" step; refused (nothing added) for an empty
    // pattern or a measure past the riff's last. `envelope`: the strums take
    // the settings' release (the strum envelope switch is on).
    static constexpr int maxAppendMeasure = 255;
    static bool appendPattern (KSRiffer& riffer, const KSStrumSeqPattern& pattern, int stepCount,
                               const StrumPatternRiffBuilder& builder, int measure, bool envelope);
    // The last end tick of the riff's string notes and strum blocks (0 when empty).
    static int riffContentEnd (const KSRiff& riff);
    void appendToRiff();

    bool isBankMode() const;
    int selectedChordSlot() const;
    KSStrumSeqPattern* currentPattern();

    // How many times an editor message's reaction ("refreshHostTempo",
    // "repaintSequenceGrid", "updateFromStrummer") reached the page.
    int calls (const juce::String& reaction) const { return (int) messageCounts[reaction]; }

    // Children, for the editor and tests.
    KSStrumSEQMap* getGrid() { return grid.get(); }
    KSChordMap* getChordMap() { return chordMap.get(); }
    ChordMapScrollBar* getChordMapScrollBar() { return chordMapScrollBar.get(); }
    ChordSelectButton* getSlotButton (int i) { return slotButtons.get (i); }
    ChordPopupIndexButton* getRootPopup (int i) { return rootPopups.get (i); }
    ChordPopupIndexButton* getTypePopup (int i) { return typePopups.get (i); }
    ChordPopupIndexButton* getPositionPopup (int i) { return positionPopups.get (i); }
    KSMIDIClickButton* getRowButton (int i) { return rowButtons.get (i); }
    KSRadioButton* getPatternButton (int j) { return patternButtons.get (j); }
    FXLabel* getInfoLabel (int n) { return infoLabels.get (n - 1); }
    RowTextSlider* getTempoSlider() { return tempoSlider.get(); }
    KSTextSlider* getDefaultVelocitySlider() { return defaultVelocitySlider.get(); }
    KSSEQPatternLoadWindowV1* getPatternLoadWindow() { return patternLoadWindow.get(); }
    KSChordFileLoadWindowV1* getChordLoadWindow() { return chordLoadWindow.get(); }
    KSSEQPatternSaveWindowV1* getPatternSaveWindow() { return patternSaveWindow.get(); }
    KSChordFileSaveWindowV1* getChordSaveWindow() { return chordSaveWindow.get(); }
    KSPopUpClickButtonV1* getCopyButton() { return copyButton.get(); }

private:
    void write (int row, float value, KSAutomationControl* sender);
    void refreshOpenNotes();
    void pointChordMapAtCurrentChord();
    void setSlotVisible (int i, bool visible);
    void openModally (juce::Component& dialog, void (KGStrumPanelV2::*closed) (int));
    KSKnob* addKnobPair (InplaceMember<KSKnob>& knob, InplaceMember<KSTextSlider>& text, int row, double step, const char* name,
                       const char* suffix, const char* tooltip, bool visible);

    // The constructor's steps, in the order the children are added.
    void setUpLookAndPictures (const void* backgroundData, int backgroundSize);
    void buildStrumControls();
    void buildChordMap();
    void buildChordSlots();
    void buildChordSlot (int i, const juce::StringArray& roots, const juce::StringArray& types,
                         const juce::StringArray& positions);
    void buildChordControls();
    void buildInfoLabels();
    void buildRowButtons();
    void buildGrid();
    void buildSequenceFileControls();
    void buildTransportRow();
    void buildPatternSlots();
    void buildSwingQuantizeAndMeter();
    void buildLoadWindows();
    FXStateButton* addToggle (InplaceMember<FXStateButton>& holder, const char* data, int size, int row,
                              const char* tooltip, const char* id);
    FXComboBox* addChoiceBox (InplaceMember<FXComboBox>& holder, int row, const char* name, const char* const* items,
                              int count, const char* tooltip, const char* id);

    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;
    KSPluginControllerAPI* controller;
    KSEditorPages* editor;
    KSStrumSequencerView* sequencer;

    juce::NamedValueSet messageCounts;
    void chooseCaptionPictures();
    KSLazyImage background, gridBackdrop, strumCaption, seqCaption;
    juce::Font sliderFont, smallFont, largeFont;

    // The chord the map edits and the open notes it names.
    KSChord* currentChord = nullptr;
    std::array<int, 6> openNotes {};

    std::unique_ptr<KSStrumSEQMap::SequencerSource> sequenceSource;
    KSRadioGroup slotGroup, patternGroup;

    // Strum controls.
    InplaceMember<FXStateButton> strumModeButton, strumTimeModeButton, strumEnvelopeButton;
    InplaceMember<KSKnob> strumTimeKnob, bodyKnob, muteKnob, noiseKnob, humAllKnob, humEachKnob, humVelKnob;
    InplaceMember<KSTextSlider> strumTimeText, bodyText, muteText, noiseText, humAllText, humEachText, humVelText;

    // Chord area.
    std::unique_ptr<KSChordMap> chordMap;
    std::unique_ptr<ChordMapScrollBar> chordMapScrollBar;
    InplaceMember<KSViewport> chordViewport;
    DetectBgComponent detectBackdrop;
    InplaceMemberArray<ChordPopupIndexButton, 25> rootPopups, typePopups, positionPopups;
    InplaceMemberArray<ChordSelectButton, 24> slotButtons;
    InplaceMember<ChordPopupIndexButton> bassPopup, treblePopup;
    InplaceMember<FXStateButton> chordModeButton;
    InplaceMember<FXComboBox> transposeBox;
    InplaceMember<FXClickButton> chordLoadButton, chordSaveButton;
    InplaceMember<KSIndexButton> chordPageButton;

    // Sequence area.
    InplaceMemberArray<FXLabel, 4> infoLabels;
    InplaceMemberArray<KSMIDIClickButton, 14> rowButtons;
    InplaceMember<KSStrumSEQMap> grid;
    InplaceMember<KSPopUpClickButtonV1> copyButton;
    InplaceMember<FXClickButton> newButton;
    InplaceMember<KSTextSlider> defaultVelocitySlider;
    InplaceMember<FXClickButton> loadButton, saveButton;
    InplaceMember<FXStateButton> seqSyncButton;
    InplaceMember<FXClickButton> toRiffButton;
    KSSimpleImageComponent tempoIcon, velocityIcon;
    InplaceMember<RowTextSlider> tempoSlider;
    InplaceMember<KSExportClickButton> exportButton;
    InplaceMember<FXClickButton> previousButton;
    InplaceMember<FXStateButton> seqPlayButton;
    InplaceMember<FXClickButton> nextButton;
    InplaceMemberArray<KSRadioButton, 8> patternButtons;
    InplaceMember<KSKnob> swingKnob, quantizeKnob, timeSignatureKnob;
    InplaceMember<KSTextSlider> swingText;
    InplaceMember<FXComboBox> quantizeBox, timeSignatureBox;

    // Windows.
    InplaceMember<KSSEQPatternLoadWindowV1> patternLoadWindow;
    InplaceMember<KSChordFileLoadWindowV1> chordLoadWindow;
    InplaceMember<KSChordFileSaveWindowV1> chordSaveWindow;
    InplaceMember<KSSEQPatternSaveWindowV1> patternSaveWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KGStrumPanelV2)
};
