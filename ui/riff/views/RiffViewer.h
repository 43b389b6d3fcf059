#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSViewport.h"
#include "ui/riff/views/ChordComponent.h"
#include "ui/riff/views/ChordSelector.h"
#include "ui/riff/views/ChordTransposer.h"
#include "ui/riff/views/ControllerLanePanes.h"
#include "ui/riff/views/ControllerMap.h"
#include "ui/riff/views/PianoRollMap.h"
#include "ui/riff/views/RiffViewerShells.h"
#include "ui/riff/views/StringMap.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

class InstrumentBody;
class KSPluginControllerAPI;

// Where every child of the riff viewer goes for a size and the pane flags:
// pure arithmetic, so the layout is tested as a table.
struct RiffViewerLayout
{
    struct Input
    {
        int width = 1280, height = 608;
        bool showRightPane = false, showTopPane = true, showCC = false, stringView = true;
        int ccLaneHeight = 160;
        int rulerHeight = ScoreHeadComponent::height;
    };

    static constexpr int minWidth = 1280, minHeight = 608, minNoteArea = 222;

    // Empty (valid false) below 1280 x 608: nothing moves then.
    static RiffViewerLayout compute (const Input& in);

    bool valid = false;
    int d = 0, e = 0, o = 0, u = 0, v = 0;
    int noteAreaHeight = 0; // u - o: stored as the current mode's area height
    int ccLaneHeight = 0;
    juce::Rectangle<int> frame, topPane, ruler, connectButton, noteColourButton, chord, thumbnailBar, stringLeftPane,
        leftPaneViewport, mapViewport, controllerViewport, ccPresets, resizer, verticalBar, controllerLeftPane, rightPane;
};

// The transparent overlay that draws the borders and the insertion marker
// over every view; takes no clicks.
class RiffViewerFrame : public juce::Component
{
public:
    struct Refs
    {
        const bool* showRightPane = nullptr;
        const bool* showTopPane = nullptr;
        const bool* showCC = nullptr;
        const int* ccLaneHeight = nullptr;
        juce::Component* rulerViewport = nullptr;
        juce::Component* mapViewport = nullptr;
        juce::Component* chordViewport = nullptr;
        juce::Component* controllerViewport = nullptr;
        const int* markerX = nullptr;
    };

    explicit RiffViewerFrame (const Refs& refs);
    void paint (juce::Graphics&) override;

    int paintCount = 0;

private:
    Refs refs;
    const int border = 4;
    juce::Path marker;
};

// The top pane: the riff page's instrument view over a background picture.
class InstrumentBodyContainer : public juce::Component, public KSPictureHolder
{
public:
    explicit InstrumentBodyContainer (juce::Component* body);
    ~InstrumentBodyContainer() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void releasePictures() override { background.release(); }
    void retakePictures() override { background.retake(); }

private:
    juce::Component* body;
    // The body's own picture, drawn here with the background (null when it has none).
    KSPictureDrawnBehind* pictureBehind = nullptr;
    KSLazyImage background;
};

// The bar between the note area and the controller lane.
class HorizontalResizer : public juce::Component
{
public:
    HorizontalResizer();
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    std::function<void (const juce::MouseEvent&)> onMouseDown;
    std::function<void (int)> onDrag;
};

// The editing surface of the riffer page: owns every view of the riff and
// the time axis they share, lays them out, keeps their scroll positions in
// step and draws the frame and insertion marker over them. Message thread.
class RiffViewer : public juce::Component,
                   public juce::FileDragAndDropTarget,
                   public juce::ComponentListener,
                   public juce::ScrollBar::Listener
{
public:
    // The riff page's state the viewer works through (every pointer outlives the viewer).
    struct PageState
    {
        juce::ChangeListener* changeListener = nullptr;
        KSRiffer* riffer = nullptr;
        KSPluginControllerAPI* pluginController = nullptr;
        int theme = 1;
        RiffPageOptions* options = nullptr;
        int* exportMode = nullptr;
        bool* infoBarFeedback = nullptr;
        int* noteDisplayMode = nullptr;
        int* metronomeSound = nullptr;
        int* metronomeVelocity = nullptr;
        int* returnToStartMode = nullptr;
        const bool* isPlaying = nullptr;
        AutoFollowSwitch* autoFollowSwitch = nullptr;
        bool* stringView = nullptr;
        int* ccLaneHeight = nullptr;
        int* currentLaneIndex = nullptr;
        bool* showCC = nullptr;
        juce::Component* body = nullptr;
        bool* showTopPane = nullptr;
        bool* connectNotes = nullptr;
        bool* noteColour = nullptr;
        bool* showRightPane = nullptr;
        int* rightPaneTab = nullptr;
        int* pianoRollAreaHeight = nullptr;
        int* stringAreaHeight = nullptr;
        std::function<void()> onToolChanged;
        std::function<void (juce::String)> loadRiffFile;
        // The maps' clock (ms since 1970); the system clock when empty.
        std::function<juce::int64()> clock;
    };

    // What the riff page installs to build the right pane on first show.
    using RightPaneFactory = std::function<std::unique_ptr<RifferRightPaneBase> (RiffViewer&)>;

    explicit RiffViewer (const PageState& state);
    ~RiffViewer() override;

    //==============================================================================
    void updateZoomToFit();
    void refreshAll();
    void onRiffChanged();
    void setViewMode (int mode);
    void setTopPaneVisible();
    void setRightPaneVisible();
    void setControllerLaneVisible();
    void setTheme (int newTheme);
    void setHistoryPanelCallback (std::function<void()> cb) { historyPanelCallback = std::move (cb); }
    // Applies a number of measures on the page (the riff growth of Duplicate and Paste, and their undo).
    void setMidiPanelCallback (std::function<void (int)> cb) { midiPanelCallback = std::move (cb); }
    void setRightPaneFactory (RightPaneFactory f) { rightPaneFactory = std::move (f); }
    void setPlayheadTimerRunning (bool on);
    void setFollowTimerRunning (bool on);
    void setEditTool (int toolId);
    void selectEditTool (int toolId);
    void selectElement (const RiffNotePtr& element, bool add);
    void updateInsertionMarker();
    void scrollToBar (int bar);
    void returnToStart();
    void repaintHead();
    void repaintControllerMap();
    void refreshChordLane();
    void refreshLoopRange();
    void refreshMidiPanel();
    void repaintVelocityLane();
    void repaintNoteMapAfterVelocityEdit();
    void syncSelectionAndRefresh();
    void resizeControllerLane (int dy);

    //==============================================================================
    // The chord selector and the chord edits (RiffViewerChords.cpp).
    void showChordSelector (const ChordBlockPtr& block);
    void placeChordSelector (const ChordBlockPtr& block);
    ChordSelector* getChordSelector() { return chordSelector.get(); }
    void applySelectedChord (std::shared_ptr<ChordBlock> block);
    void transposeToSelectedChord (std::shared_ptr<ChordBlock> block);
    void transposeToKey (int oldKey, int newKey);
    ChordTransposer& getChordTransposer() { return *transposer; }
    void mouseDown (const juce::MouseEvent&) override;

    //==============================================================================
    // The controller lanes (RiffViewerLanes.cpp).
    void controllerLanesChanged();
    void applyPresetToSelectedNotes (int preset);
    void followGroupMove (int shift, bool copy);

    //==============================================================================
    // Commands: the keys, the menus' ids 1..10 and the page's toolbar.
    bool keyPressed (const juce::KeyPress&) override;
    void executeCommand (int commandId);
    void selectAll();
    // Steps the current lane's point selection; the alert sound when there is nowhere to go.
    void selectAdjacentElement (bool previous);
    void clearRiff();
    void quantizeSelection();
    void quantizeNoteOffs();
    // The page's value slider: the current lane's selected points.
    void changeLaneValue (int value);
    // The page's velocity slider: the selected notes and strum blocks.
    void changeNoteVelocity (int value);
    void beginLaneValueTransaction();
    void beginVelocityTransaction();
    bool undoOrRedo (bool redo);
    static bool isRiffFile (const juce::String& path);
    static bool isMidiFile (const juce::String& path);
    // A verb followed by the kinds present: the first after a space, the others after " & ".
    static juce::String nameWithKinds (const char* verb, std::initializer_list<std::pair<bool, const char*>> kinds);
    // "Velocity" for the velocity lane, else the controller's name.
    juce::String getControllerLaneTitle (int laneNumber) const;

    // The clipboard: copy, cut, duplicate, paste and delete of the selection.
    void copySelection();
    void cut();
    void duplicate();
    void paste();
    void deleteSelected();

    // The note map of the current view (every edit goes through it).
    RiffMapBase& getCurrentNoteMap();
    void scrollToTick (int tick) { getCurrentNoteMap().scrollToTick (tick); }
    void zoomToRange (float start, float end, bool keepStart);

    //==============================================================================
    // The piano roll (RiffViewerPianoRoll.cpp): a keyboard key pressed or
    // released, and the keyboard zoom from the vertical bar.
    void pianoKeyPressed (int note, int velocity, bool pressed);
    void resetKeyboardZoom();
    void keyboardZoomFromRange (const juce::Range<float>& proportions, bool startEdge);

    //==============================================================================
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    static RiffViewer* getRiffViewer (juce::Component* component);

    //==============================================================================
    SortedSelectedElements& getSelection() { return *selection; }
    NoteEditToolManager& getToolManager() { return *toolManager; }
    StringMap& getStringMap() { return *stringMap; }
    StringViewLeftPane& getStringLeftPane() { return *stringLeftPane; }
    PianoRollMap& getPianoRollMap() { return *pianoRollMap; }
    PianoRollViewLeftPane& getPianoRollLeftPane() { return *pianoRollLeftPane; }
    ScoreHeadComponent& getRuler() { return *ruler; }
    ChordComponent& getChordLane() { return *chordLane; }
    ControllerMap* getControllerMap() { return controllerMap.get(); }
    RiffThumbnailScrollBar& getThumbnailScrollBar() { return *thumbnailScrollBar; }
    RiffScrollBar& getVerticalScrollBar() { return *verticalScrollBar; }
    KSViewport& getViewport (int index) { return *viewports.get (index); }
    juce::Component& getCurrentMap();
    RiffViewerFrame& getFrame() { return *frameOverlay; }
    HorizontalResizer& getResizer() { return *resizer; }
    RifferRightPaneBase* getRightPane() { return rightPane.get(); }
    juce::Component* getTopPane() { return topPane.get(); }
    CCPresetComponent& getCCPresets() { return *ccPresets; }
    ControllerLeftPane& getControllerLeftPane() { return *controllerLeftPane; }
    bool isStringView() const noexcept { return stringView == nullptr || *stringView; }

    enum ViewportIndex { leftPaneViewportIndex = 0, mapViewportIndex, rulerViewportIndex, chordViewportIndex, controllerViewportIndex };

    int cursorTick = 0;
    bool mapClicked = true;
    int currentLaneNumber = 0;
    int theme = 1;
    float zoom = 1.0f, keyboardZoom = 1.0f, minZoom = RiffTimeAxis::initialMinZoom, pxPerTick = RiffTimeAxis::basePxPerTick;
    bool layoutReady = false;
    bool firstLayoutDone = false;
    int markerX = -1;
    int resizeStartY = 0;
    int resizedCount = 0;

private:
    // The constructor's steps, in the order they add children.
    void buildToolManager();
    void clearSelectedFlags();
    void buildSelection();
    void buildScrollBars();
    void requestThumbnailsOnEdits();
    void buildLeftPanes();
    void buildRuler();
    void buildTopPane();
    void buildPianoRollToggles();
    void buildChordLane();
    RiffMapBase::Shared mapShared();
    void buildMaps();
    void buildControllerLane();
    void buildFrame();
    // A left pane's row click: the track's notes become the selection.
    void selectTrackNotes (int track, juce::Component& map);

    void refreshCurrentMap();
    void mapsRefreshed();
    void followThumbnailBar();
    void zoomAroundPointer (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    void setVerticalRange (double start, double length);
    void loadDroppedFile (const juce::String& path);
    bool isLoadableDrop (const juce::String& path) const;
    // The growth of Duplicate and Paste: enough bars for tick e, at most 256, never fewer.
    void growRiffFor (int e);
    void afterEdit();
    void rebuildStringsOver (const RiffTickRange& range);
    std::vector<ControlPointPtr>* laneSelection (int laneNumber);

    PageState state;
    KSRiffer* riffer;
    const bool* isPlaying;
    int* currentLaneIndex;
    int* noteDisplayMode;
    bool *showCC, *showRightPane, *showTopPane, *stringView, *connectNotes, *noteColour;
    int *rightPaneTab, *ccLaneHeight, *pianoRollAreaHeight, *stringAreaHeight;
    RiffPageOptions defaultOptions;

    std::unique_ptr<NoteEditToolManager> toolManager;
    InplaceMember<RiffScrollBar> verticalScrollBar;
    InplaceMember<RiffThumbnailScrollBar> thumbnailScrollBar;
    InplaceMember<SortedSelectedElements> selection;
    std::shared_ptr<KSRiffNote> auditionElement;
    InplaceMember<PianoRollViewLeftPane> pianoRollLeftPane;
    InplaceMember<PianoRollMap> pianoRollMap;
    InplaceMember<StringViewLeftPane> stringLeftPane;
    InplaceMember<StringMap> stringMap;
    InplaceMemberArray<KSViewport, 5> viewports;
    std::unique_ptr<RifferRightPaneBase> rightPane;
    std::unique_ptr<InstrumentBodyContainer> topPane;
    InplaceMember<KSSimpleStateButton> connectNotesButton, noteColourButton;
    std::unique_ptr<RiffViewerFrame> frameOverlay;
    std::function<void()> historyPanelCallback;
    InplaceMember<ControllerMap> controllerMap;
    InplaceMember<ControllerLeftPane> controllerLeftPane;
    InplaceMember<CCPresetComponent> ccPresets;
    InplaceMember<ScoreHeadComponent> ruler;
    std::unique_ptr<HorizontalResizer> resizer;
    InplaceMember<ChordComponent> chordLane;
    InplaceMember<ChordSelector> chordSelector;
    int noLaneIndex = 2; // the current slot when the page holds none
    std::unique_ptr<ChordTransposer> transposer;
    std::function<void (int)> midiPanelCallback;
    std::function<void()> onToolChanged;
    std::function<void (juce::String)> loadRiffFile;
    RightPaneFactory rightPaneFactory;
};
