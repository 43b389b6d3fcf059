#pragma once

#include "ui/kit/FXClickButton.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSPresetLoadWindows.h"
#include "ui/kit/KSPresetSaveWindows.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/KSViewport.h"
#include "ui/instrument/InstrumentBody.h"
#include "ui/riff/panels/NotePositionEditor.h"
#include "ui/riff/panels/TimeSignatureLabel.h"
#include "ui/riff/views/RiffViewer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class KSRiffer;
class KSRiffToneNote;
class KSPluginExtAPI;
class KFGParameterList;
class KGLocalPluginController;
class Zuno3AudioProcessorEditor;

// Where every control of the riff page goes for a page size, the right-pane
// flag and whether the selection leads with a strum block: pure arithmetic,
// keyed by member name, so the layout is tested as a table.
struct KSRiffPanelLayout
{
    static constexpr int toolCount = 7;
    static constexpr int toolbarWidth = 1077;

    using Bounds = std::map<juce::String, juce::Rectangle<int>>;
    static Bounds compute (int width, int height, bool rightPane, bool strumLeads);
    // The x of the four separators of the bottom row.
    static std::array<int, 4> separators (const Bounds& bounds);
};

// The riffer page's base: every control of the toolbar and of the property
// row, the page's own instrument view and the riff viewer, wired to the
// riffer, the parameter list and the plug-in controller. Each control's
// component ID is "riff." + its member name. Message thread only.
class KSRiffPanelBase : public juce::Component,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::Slider::Listener,
                        public juce::ActionListener,
                        public juce::ComboBox::Listener,
                        public juce::AsyncUpdater
{
public:
    KSRiffPanelBase (KSRiffer* riffer, KSPluginExtAPI* processor, KFGParameterList* parameters,
                     KGLocalPluginController* controller, Zuno3AudioProcessorEditor* editor);
    ~KSRiffPanelBase() override;

    virtual void updateSelectionToolbar (bool noteSide, bool noRecurse) = 0;
    virtual void updateRiffNameLabel() = 0;
    virtual int getToolId (int buttonIndex) = 0;
    virtual void syncToolButtons() = 0;

    // The articulation names of the property row, in item order.
    static const char* const articulationKeys[7];

    // The riff tool a button stands for: select, mute, draw, erase, split, glue,
    // strum.
    static constexpr int toolIds[KSRiffPanelLayout::toolCount] { 0, 2, 3, 4, 7, 8, 9 };
    // The tool's tooltip: the key's translation, or the "Win" key's when the key
    // has none.
    static juce::String toolTooltip (int toolId);
    // The riff file commands of the file button: an empty entry, then the seven
    // keys.
    static const juce::String fileCommandKeys[8];

    // A MIDI file as a new riff (the tab page's conversion): asks
    // "RiffUnsavedWarning" first when the riff has unsaved changes.
    void loadRiffFile (const juce::MidiFile& file, const juce::String& name);

    // The position editors' handlers: the proposed tick in, the tick applied out.
    int onNoteBeginEdited (int tick);
    int onNoteEndEdited (int tick);
    int onControllerPositionEdited (int tick);

    // A position editor of the page, owned by the caller, calling one of this
    // panel's handlers.
    std::unique_ptr<NotePositionEditor> createNotePositionEditorAt (KSRiffer* riffer, int (KSRiffPanelBase::*handler) (int),
                                                                    int kind);
    // A position editor, owned by the caller, whose changes go to the panel's
    // handler of its kind (begin 0, end 1, controller point 2).
    static std::unique_ptr<NotePositionEditor> createNotePositionEditor (KSRiffer* riffer, KSRiffPanelBase* panel, int kind);

    // The page's file choosers, launched through KSPresetLaunchers: import
    // opens one file, the exports save one.
    static KSPresetLaunchers::ChooserRequest createImportMidiChooser (const juce::File& start);
    static KSPresetLaunchers::ChooserRequest createExportAudioChooser (const juce::String& startPath);
    static KSPresetLaunchers::ChooserRequest createExportMidiChooser (const juce::String& startPath);

    // What the editor and the tests reach.
    InstrumentBody& getInstrumentView() { return *instrumentBody; }
    RiffViewer& getRiffViewer() { return *riffViewer; }
    juce::Component& getRiffView() { return *riffViewer; }
    KSRiffer* getRiffer() noexcept { return riffer; }
    bool isAutoScrollOn() const noexcept { return autoScroll; }
    KSRiffSaveWindowV1* getSaveWindow() { return riffSaveWindow.get(); }
    KSRiffLoadWindowV1* getLoadWindow() { return riffLoadWindow.get(); }
    juce::PopupMenu& getFileMenu() { return fileMenu; }

    // The key: "Transpose Key" (the notes follow) or "Change Key"; undoable.
    void changeKey (int key, bool transpose);
    // The key callback of the undoable key change: the riffer's key and key
    // chord, and the page's key box when the page is open.
    static void setRiffKey (KSRiffer* riffer, KSPluginExtAPI* processor, int key);

    // A typed time signature: numerator 1..64 and a denominator of 2, 4, 8,
    // 16, 32 or 64 (the riffer's own limits); false for anything else.
    static bool parseSignatureText (const juce::String& text, int& numerator, int& denominator);
    // The file that previous and next open: n files, current index c (-1 none).
    static int previousRiffIndex (int current, int count);
    static int nextRiffIndex (int current, int count);

    // The riff file commands of the page.
    void handleFileMenu (int result);
    void requestNewRiff();
    void newRiff();
    void requestRiffLoadWindow();
    void showRiffLoadWindow();
    // listIndex: where the file stands in the riff library's list, when known.
    void requestOpenRiffFile (const juce::String& path, int listIndex = -1);
    void openRiffFile (const juce::String& path, int listIndex = -1);
    void loadPreviousRiff();
    void loadNextRiff();
    void requestImportMidi();
    void onImportMidiChosen (const juce::Array<juce::File>& results);
    void loadRiffFromMidi (const juce::MidiFile* file, const juce::String& path);
    void showExportMidiChooser();
    void showExportAudioChooser();
    void onExportChosen (int mode, const juce::Array<juce::File>& results);

    // The page of a processor's open editor; none while no editor or page is open.
    static KSRiffPanelBase* findPage (KSPluginExtAPI* processor);

    // Listener entry points: each finds its control and hands on.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void actionListenerCallback (const juce::String& message) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void handleAsyncUpdate() override;

    // The last fretboard pick ("string:fret") the page heard.
    juce::String lastFretboardAction;

protected:
    // Builds a control: component ID from its member name, tooltip key
    // translated.
    template <typename C>
    C* place (C* control, const juce::String& memberName, const juce::String& tooltipKey, bool visible);

    // The property row's controls, which show only for a selection.
    std::vector<juce::Component*> propertyRowControls();

    void onToolButtonClicked (int index);
    // Asks "RiffUnsavedWarning" while the riff has unsaved changes (OK/Cancel
    // or Yes/No), and runs the command only on a yes.
    void askBeforeReplacing (bool yesNo, std::function<void()> proceed);
    void openNeighbourRiff (int (*neighbour) (int, int));
    // Mode 0 MIDI, 1 audio.
    void showExportChooser (int mode);
    void showInfo (const juce::String& key);
    void onTempoSlider (bool dragStart);
    void onMeasuresSlider();
    void afterSliderEdit();
    void onSyncClicked();
    void onKeyBoxChanged();
    void onFirstBarClicked();
    void quantizeSelectionOns();
    void quantizeSelectionOffs();
    void onSelectionChanged();
    // The property row's edits of the selection.
    bool onPropertyBoxChanged (juce::ComboBox* box);
    bool onPropertySlider (juce::Slider* slider, int phase); // 0 drag start, 1 value, 2 drag end
    void onStringChosen (int id);
    void onArticulationChosen (int index);
    void onQuantizeVelocityClicked();
    void onStrumReleaseTypeClicked();
    void onCurveTypeChosen();
    void onFretboardPick (const juce::String& message);
    juce::String velocityTransactionName();
    juce::String laneTitle();
    bool auditionOn() const;
    // A property applied through the shown note map: the leading element takes
    // the value, the others change by as much (or all take it when absolute).
    void applyToSelection (int property, int value, bool absolute);
    void auditionFirstNote();
    void auditionLeadingStrum();
    // The two boxes a selection change refills hold what they were last
    // filled with until the kind of list changes: a selection walk then
    // costs no menu rebuild.
    void fillPitchItems (const KSRiffToneNote& note);
    void fillHarmonicPitchItems();
    void fillArticulationItems (bool withHarmonic);
    int pitchItemsKey = 0, articulationItemsKey = 0;
    std::function<void (float)> tempoCallback();
    std::function<void (bool)> syncCallback();
    std::function<void (int, int)> signatureCallback();
    std::function<void (int)> measuresCallback();
    void onQuantizeBoxChanged();
    void onSnapClicked();
    void onLoopClicked();
    void onTimeSignatureEdited();
    void onPlayStateChanged();
    // The sync buttons changed: the page's tempo display follows.
    virtual void onSyncStateChanged();

    InplaceMember<KSRiffLoadWindowV1> riffLoadWindow;
    InplaceMember<KSRiffSaveWindowV1> riffSaveWindow;
    InplaceMember<KSLabel> riffNameLabel;
    InplaceMember<KSSimpleImageComponent> stringIcon;
    InplaceMember<KSSimpleComboBox> stringBox;
    InplaceMember<KSSimpleImageComponent> pitchIcon;
    InplaceMember<KSSimpleImageComponent> velocityIcon;
    InplaceMember<KSSimpleImageComponent> offVelocityIcon;
    InplaceMember<KSSimpleCustomComboBox> pitchBox;
    InplaceMember<KSSimpleCustomComboBox> fxTypeBox;
    InplaceMember<KSSimpleCustomComboBox> articulationBox;
    InplaceMember<KSSimpleCustomComboBox> legatoBox;
    InplaceMember<KSSimpleCustomComboBox> legatoTypeBox;
    InplaceMember<KSSimpleCustomComboBox> strumTypeBox;
    InplaceMember<KSSimpleStateButton> strumReleaseTypeBtn;
    InplaceMember<KSSimpleImageComponent> strumTimeIcon;
    InplaceMember<KSSimpleImageComponent> gradientIcon;
    InplaceMember<KSTextSlider> gradientSlider;
    InplaceMember<KSTextSlider> strumTimeSlider;
    InplaceMember<KSTextSlider> velocitySlider;
    InplaceMember<KSTextSlider> offVelocitySlider;
    std::unique_ptr<NotePositionEditor> ccPositionEditor;
    InplaceMember<KSSimpleComboBox> ccLaneBox;
    InplaceMember<KSSimpleCustomComboBox> ccCurveBox;
    InplaceMember<KSTextSlider> ccValueSlider;
    InplaceMember<KSExportClickButton> exportBtn;
    juce::PopupMenu fileMenu;
    InplaceMember<KSPopUpClickButtonV1> fileBtn;
    InplaceMemberArray<FXStateButton, KSRiffPanelLayout::toolCount> toolButtons;
    InplaceMember<FXStateButton> feedbackBtn;
    InplaceMember<FXStateButton> metronomeBtn;
    InplaceMember<FXStateButton> snapBtn;
    InplaceMember<KSSimpleImageComponent> insertVelocityIcon;
    InplaceMember<KSTextSlider> insertVelocitySlider;
    InplaceMember<FXClickButton> quantizeVelocityBtn;
    InplaceMember<FXClickButton> prevRiffBtn;
    InplaceMember<FXClickButton> nextRiffBtn;
    InplaceMember<FXClickButton> quantizeNoteOnBtn;
    InplaceMember<FXClickButton> quantizeNoteOffBtn;
    InplaceMember<FXClickButton> firstBarBtn;
    InplaceMember<FXStateButton> playBtn;
    InplaceMember<FXStateButton> syncBtn;
    InplaceMember<FXStateButton> loopBtn;
    InplaceMember<FXStateButton> syncHostPlaybackBtn;
    InplaceMember<FXStateButton> autoScrollBtn;
    std::unique_ptr<TimeSignatureLabel> timeSignatureLabel;
    InplaceMember<KSTextSlider> tempoSlider;
    InplaceMember<KSSimpleCustomComboBox> quantizeBox;
    InplaceMember<KSSimpleImageComponent> noteBeginIcon;
    InplaceMember<KSSimpleImageComponent> noteEndIcon;
    std::unique_ptr<NotePositionEditor> noteBeginEditor;
    std::unique_ptr<NotePositionEditor> noteEndEditor;
    InplaceMember<KSTextSlider> measuresSlider;
    InplaceMember<KSSimpleCustomComboBox> keyBox;
    InplaceMember<InstrumentBody> instrumentBody;
    KSRiffer* riffer = nullptr;
    InplaceMember<RiffViewer> riffViewer;
    KSPluginExtAPI* processor = nullptr;
    KFGParameterList* parameters = nullptr;
    KGLocalPluginController* controller = nullptr;
    std::unique_ptr<juce::FileChooser> importChooser;
    std::unique_ptr<juce::FileChooser> exportChooser;
    bool isPlaying = false;
    bool autoScroll = true;
    AutoFollowSwitch autoScrollBinding;
    std::function<void (int)> onMeasuresChanged;

    // The viewer's own state that lives nowhere else.
    RiffPageOptions viewOptions;
    int currentLaneIndex = -1;

private:
    // The constructor's steps, in the order they add children.
    void initialisePageState();
    RiffViewer::PageState viewerState (InstrumentBody* body);
    void buildViewer();
    void buildNameLabel();
    void buildPropertyRow();
    void buildFileControls();
    void buildToolButtons();
    void buildTransportButtons();
    void buildTempoAndSignature();
    void buildQuantizeControls();
    void buildPositionEditors();
    void buildControllerRow();
    // The controls the steps build alike, each placed as place() does.
    void addIcon (InplaceMember<KSSimpleImageComponent>& holder, const char* member, const void* data, int size,
                  bool visible);
    KSSimpleCustomComboBox* addCombo (InplaceMember<KSSimpleCustomComboBox>& holder, const char* member,
                                      const char* tooltip, bool visible);
    KSTextSlider* addSlider (InplaceMember<KSTextSlider>& holder, const char* member, const char* tooltip,
                             juce::Range<double> range, double interval, bool visible);
    // listen: the page hears the button's clicks.
    FXClickButton* addClickButton (InplaceMember<FXClickButton>& holder, const char* member, const char* tooltip,
                                   const void* data, int size, bool listen);
    // parameter: the list's parameter the button toggles, -1 none.
    FXStateButton* addStateButton (InplaceMember<FXStateButton>& holder, const char* member, const char* tooltip,
                                   const void* data, int size, int parameter);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSRiffPanelBase)
};
