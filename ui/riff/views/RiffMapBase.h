#pragma once

#include "ui/kit/KSCursors.h"
#include "ui/kit/KSViewport.h"
#include "ui/riff/views/NoteEditToolManager.h"
#include "ui/riff/views/NoteShapeCache.h"
#include "riffer/KSRiffEditManager.h"
#include "ui/riff/views/RiffViewCommon.h"

#include <array>
#include <bitset>
#include <cstdint>

class KSPluginControllerAPI;
class KSRiffEditManager;
class ScoreHeadComponent;

// The common base of the two note maps: the link to the riffer and its edit
// manager, the shared time axis, hover tracking with the note-edge and
// strum-handle tests, the press that opens a transaction and adds a note on
// a double click, the preview note-offs, the zoom steps and the drawing both
// maps share. The maps supply rows, hit tests, labels and a few edits.
// Message thread only.
class RiffMapBase : public KSViewPortContentComponent,
                    public RiffHorizontalComponent,
                    public juce::MultiTimer,
                    public DragToSelectFeature,
                    public juce::TooltipClient
{
public:
    struct Shared
    {
        KSRiffer* riffer = nullptr;
        KSPluginControllerAPI* pluginController = nullptr;
        RiffPageOptions* pageOptions = nullptr;
        const int* theme = nullptr;
        const bool* isPlaying = nullptr;
        AutoFollowSwitch* autoFollowSwitch = nullptr;
        bool* mapClicked = nullptr;
        const int* playTick = nullptr;
        const int* noteLabelMode = nullptr;
        float* pxPerTick = nullptr;
        float* zoom = nullptr;
        float* minZoom = nullptr;
        ScoreHeadComponent* ruler = nullptr;
        NoteEditToolManager* toolManager = nullptr;
        SortedSelectedElements* selection = nullptr;
        // Milliseconds since 1970; the system clock unless a test injects one.
        std::function<juce::int64()> clock;
    };

    RiffMapBase (const Shared& shared, bool isPianoRoll);
    ~RiffMapBase() override;

    // At the end of a group move that shifted notes or strum blocks: the
    // selected chord blocks and controller points follow by the same shift.
    std::function<void (int shift, bool copy)> onGroupMoveFinished;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    bool keyPressed (const juce::KeyPress&) override;

    //==============================================================================
    // The map's own operations.
    virtual int getNoteHeight() const = 0;
    virtual juce::Range<int> getRowBounds (int rowKey) const = 0;
    virtual void refresh() = 0;
    virtual juce::Range<int> getLaneBounds (int lane) const = 0;
    virtual juce::String getNoteLabel (const KSRiffNote& note) const = 0;
    // The label an element shows (none for legato notes, nor for tone notes with labels off)
    // and whether it shows whole at the element's width; a label too wide is
    // left out and the hovered element's is the map's tooltip.
    juce::String elementLabel (const KSRiffNote& note) const;
    bool labelShowsWhole (const KSRiffNote& note) const;
    juce::String getTooltip() override;
    // How far from each end of a note or strum block its edge handle reaches.
    static float edgeZoneWidth (float elementWidth) noexcept;
    struct Cell
    {
        int row = -1, tick = -1;
    };
    virtual Cell getCellAt (juce::Point<int> p) const = 0;
    virtual void mouseDownOnElement (const juce::MouseEvent& e);
    virtual void addNoteAt (float x) = 0;
    virtual void moveSelectedNotesToString (int delta) = 0;
    virtual bool dragFXArticulation (int y) = 0;
    // Both maps' FX drag: the vertical distance from lastY steps the selected FX notes' type.
    bool dragFXTypeFromPointer (int y, int& lastY);

    //==============================================================================
    void zoomIn();
    void zoomOut();
    void refreshKeepingCentre (bool aroundPlayhead);
    void repaintVelocityLane();
    // Both maps' refresh: the zoom within its limits, the map as wide as the
    // riff at that zoom and as high as its left pane, the scroll bar's range.
    void fitToRiff (int height);
    // The end of a press that may have added a note: an added note is hovered,
    // heard and sized by the drag that follows; the hovered note is grabbed
    // and selected.
    void grabAfterAdd (const RiffNotePtr& added, bool auditionOnString);
    void timerCallback (int timerId) override;

    //==============================================================================
    // The context menu and the command dispatcher behind it and the keys.
    // Menu ids 1..10 go to the viewer, 11..99 to performCommand, 100 + n
    // chooses edit tool n.
    enum MenuId { undoItem = 1, redoItem, cutItem, copyItem, duplicateItem, pasteItem, deleteItem, clearAllItem,
                  selectAllItem = 10, deoverlapItem, roundVelocityItem, fixVelocityItem, roundNoteOnItem, roundNoteOffItem,
                  ungroupStrumItem, updateStrumItem, expandItem, restrictItem };
    void buildContextMenu();
    // A right press: toggles the hovered element with the add-to-selection
    // modifier, otherwise selects it and shows the menu at the pointer.
    void rightClick (const juce::MouseEvent& e);
    void handleMenuResult (int id);
    void performCommand (int id);
    juce::PopupMenu contextMenu;
    // Shows the menu asynchronously and answers handleMenuResult; tests put in their own.
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> menuLauncher;

    void changeSelectedVelocity (int delta);
    void changeSingleNoteVelocity (int delta);
    // Steps the selected notes' pitch; steps under two seconds apart (without
    // a press between) are one undo step.
    void transposeSelectedNotes (int semitones);
    void ungroupSelectedStrumBlocks();
    // The caller opens the transaction.
    void deleteSelectedNotes();
    void deleteSelectedStrumBlocks();
    // The target string of each note for a pitch shift (-1: the note keeps choosing its own).
    void chooseStringsForPitchShift (std::vector<int>& out, const std::vector<RiffNotePtr>& notes, int semitones,
                                     bool fromCurrent) const;

    //==============================================================================
    // One property of the selection, notes and strum blocks alike (the codes
    // are note property ids). Opens no transaction: callers name it first.
    void changeSelectedStrumBlocks (int code, int value, bool absolute);
    // Its steps: a tone's articulation (leads: the note the property row
    // shows), and the selected strum blocks' property (d: the change from the
    // leading element; a legato change widens legatoRange).
    void setNoteArticulationFromBox (const RiffNotePtr& note, int value, bool leads);
    void changeSelectedBlocks (int code, int value, bool absolute, int d, RiffTickRange& legatoRange);
    // The string a tone note takes when it leaves articulation 2.
    int stringLeavingHarmonic (const KSRiffNote& note) const;
    // The string of an articulation-2 note of pitch index k (2..45), -1 outside.
    static int harmonicStringFor (int pitchIndex) noexcept;

    // Auditions. A note audition without a scheduled note-off is ended by
    // stopAudition (mouse-up, key release).
    void auditionNoteAt (const RiffNotePtr& note, bool scheduleNoteOff, bool withSecondKeySwitch);
    void auditionDraggedNote (const RiffNotePtr& note, bool withSecondKeySwitch);
    void auditionElement (const std::shared_ptr<KSRiffStrumBlock>& block, bool flag);
    void stopAudition (const RiffNotePtr& note);
    // Note-offs of the pitches a drag passed while the riff played (they keep sounding until the release).
    void releaseDragAuditions();
    // Posts every pending preview note-off now.
    void flushPreviewNoteOffs();

    // Keeps a tick at least 40 px inside the visible width.
    void scrollToTick (int tick);
    // The thumbnail bar's edge drag: the visible range as fractions of the whole.
    void zoomToRange (float start, float end, bool keepStart);

    float noteX (const KSRiffElementBase& e) const noexcept { return (float) e.begin * *pxPerTick + 10.0f; }
    float noteWidth (const KSRiffElementBase& e) const noexcept { return std::max (1.0f, (float) (e.end - e.begin) * *pxPerTick); }
    int findPlayableString (bool upwards, int startString, int note) const;
    RiffNotePtr firstNoteFrom (int tick, int rowKey) const;
    RiffNotePtr lastNoteBefore (int tick, int rowKey) const;

    // Drag steps: a new note's end and velocity; the grabbed edge of the selected notes.
    void sizeNewNote (int dx, int dy);
    // Mouse-up after sizing a new note or strum block: the sizes become actions of the add step.
    void commitSizing();
    // The new element's end and velocity (note) or strum type (block) when it was added.
    std::pair<int, int> addedValues { -1, -1 };
    // The middle-button drag: the view follows the pointer.
    void panView (int dx, int dy);
    void dragNoteEdge (float x);
    // The grid with snap on, else one tick.
    int minNoteLength() const;

    // The strum tool's press, a press on a strum block and its edge drag.
    bool addStrumBlockAt (float x);
    void mouseDownOnStrum (const juce::MouseEvent& e);
    void dragStrumEdge (float x);
    void sizeNewStrum (int dx, int dy);
    int minStrumLength (const KSRiffStrumBlock& block) const;

    // A "Modify Strum" drag: the grabbed handle's string limit follows the pointer.
    struct StrumRangeDrag
    {
        StrumStringRangeDrag drag;
        bool firstHandle = true;
        int startString = 0;
        std::vector<int> played; // the block's played strings, ascending
    };
    void startStrumRangeDrag (const std::shared_ptr<KSRiffStrumBlock>& block);
    // The string the handle goes to for a vertical distance dy from the press.
    int strumRangeTarget (int dy) const;
    std::unique_ptr<StrumRangeDrag> strumRangeDrag;

    // Commands of a press in modes 7 and 8, and of the keys.
    void splitSelectedNotes();
    void glueSelectedNotes();
    void selectAdjacentNote (bool previous);
    void moveSelectedNotesByGrid (int steps);
    // "Update Strum Blocks": a partial strum takes the chord under it, keeping its stretch of strings.
    void updateStrumBlocksFromChords();
    // Up (-1) or Down (+1) on a selection of strum blocks only.
    bool changeStrumTypes (int direction);

    // Group move and copy-move: deltas count from the press.
    void dragMove (juce::Point<int> delta);
    void dragSelectionBy (int rowDelta, int tickDelta);
    void clampGroupTickDelta (int& tickDelta) const;
    void makeCopyMoveCopies();
    void finishGroupDrag();
    void moveGroupByString (int stringDelta, int tickDelta);
    void moveGroupByFret (int fretDelta, int tickDelta);
    // The piano roll's pitch-row move of the grabbed tone note's group.
    void moveGroupByRow (int rowDelta, int tickDelta);
    RiffTickRange moveGroupPitchRows (const std::vector<RiffNotePtr>& notes, int rowDelta, int tickDelta);

    // A selected note at the start of a group drag.
    struct GroupDragRecord
    {
        int trackKey = 0, string = -1, value = -1, begin = 0, end = 0;
        bool wideRange = false;
    };
    std::vector<GroupDragRecord> groupDragNotes;
    std::vector<int> groupDragStrums;
    bool copyMode = false, dragHorizontal = false;
    std::pair<int, int> copyMoveAnchor { -1, -1 };
    juce::Point<int> lastMoveDelta;

    // Hover tests (public for the tests that pin their tolerances).
    void updateEdgeHandle (float pointerX, const RiffNotePtr& note);
    void updateHoverElement (juce::Point<int> pointer, const std::shared_ptr<KSRiffStrumBlock>& block);

    //==============================================================================
    // Shared drawing (the maps call these from paint in their own order).
    // What a paint covers: the viewport's part of the map (x0, y0 the map's
    // offset in it) widened to whole 10-px columns and 12-px rows, and the
    // ticks of the whole bars under it.
    struct PaintSpan
    {
        int x0, y0, viewWidth, viewHeight, top, bottom, left, right, firstTick, lastTick;
    };
    PaintSpan paintSpan() const;
    // Fills the span with the theme's background and returns it.
    PaintSpan fillPaintBackground (juce::Graphics& g, bool dark) const;
    static juce::Colour backgroundColour (bool dark) noexcept;
    void drawGridLines (juce::Graphics& g, bool dark, int top, int bottom) const;
    void drawTrackElements (juce::Graphics& g, int firstTick, int lastTick, int top, int bottom);
    void drawStrumBlocks (juce::Graphics& g, int firstTick, int lastTick);
    void drawSelectedElements (juce::Graphics& g, int firstTick, int lastTick);
    void drawOverlapRanges (juce::Graphics& g, int firstTick, int lastTick, int top, int bottom);
    void drawSplitCursor (juce::Graphics& g) const;
    void drawElement (juce::Graphics& g, KSRiffNote& note, juce::Range<int> row);
    void drawToneNote (juce::Graphics& g, KSRiffNote& note, juce::Range<int> row);
    void drawLegatoNote (juce::Graphics& g, KSRiffNote& note, juce::Range<int> row);
    void drawNoteBody (juce::Graphics& g, KSRiffNote& note, juce::Rectangle<float> r);
    // How drawNoteBody draws a note on whole pixels: the body, its corners and colours, the trail.
    struct NoteLayout
    {
        NoteShapeCache::Look look;
        juce::Rectangle<int> body; // empty when the next note begins on the same tick
        juce::Range<int> trail;
        bool glow = false;
    };
    NoteLayout layoutNote (const KSRiffNote& note, juce::Rectangle<float> r) const;
    void drawElementLabel (juce::Graphics& g, const juce::String& text, float x, float y, float w, float h) const;
    void drawStrumBlockNotes (juce::Graphics& g, const KSRiffStrumBlock& block, bool playing);
    static void drawStrumArrow (juce::Graphics& g, juce::Rectangle<float> r, bool isDown, juce::Colour colour);
    // The row key an element is drawn on in this map.
    int rowKeyOf (const KSRiffNote& note) const noexcept;
    bool isDark() const noexcept { return theme != nullptr && *theme != 0; }
    static juce::Colour velocityColour (int velocity) noexcept;

    //==============================================================================
    KSRiff* riff = nullptr;
    KSRiffEditManager* editManager = nullptr;
    KSPluginControllerAPI* pluginController = nullptr;
    RiffPageOptions* pageOptions = nullptr;
    const bool* isPlaying = nullptr;
    AutoFollowSwitch* autoFollowSwitch = nullptr;
    const int* playTick = nullptr;
    const int* noteLabelMode = nullptr;
    bool* mapClicked = nullptr;
    const int* theme = nullptr;
    ScoreHeadComponent* ruler = nullptr;
    NoteEditToolManager* toolManager = nullptr;
    SortedSelectedElements* selection = nullptr;

    int lastAuditionNote = -1;
    int auditionSlot = 0;
    // The last audition waits for stopAudition (no note-off of its own is scheduled).
    bool auditionHeld = false;
    std::bitset<128> heldDragAuditions;
    bool sizingNewNote = false;
    const bool isPianoRoll;
    int hoverRow = -1, hoverTick = -1;
    RiffNotePtr dragNote;
    int dragNoteIndex = 0;
    std::shared_ptr<KSRiffStrumBlock> dragStrum;
    int dragStrumIndex = 0;
    bool sizingNewStrum = false, strumBlocksMoved = false;
    bool middleDown = false;
    bool copyMade = false;
    bool freshClick = true;
    juce::Point<int> mouseDownPos, lastDragPos, mouseDownViewOffset, pressPos;
    float mouseDownX = 0.0f; // the press x before rounding: a new note's tick comes from it
    int dragTransactionKind = 0;
    bool pianoRollOption = false, colourByString = false;
    juce::DropShadow noteGlow { juce::Colour (0x40ffffff), 12, { 0, 0 } };
    juce::MouseCursor panCursor { kitCursor (juce::MouseCursor::DraggingHandCursor) };
    float cursorScale = 1.0f;
    NoteShapeCache noteShapes;
    NoteRowStrip rowStrip;
    mutable LabelLayoutCache labelLayouts;
    juce::Font labelFont;
    std::array<int, 100> previewNotes;
    std::array<juce::int64, 100> previewOrder {};
    juce::int64 previewsStarted = 0;
    std::function<juce::int64()> clock;
    juce::int64 createdAtMs = 0;
    // Repaints asked for by hover tracking (a counter the benchmarks read).
    int hoverRepaints = 0;

protected:
    // After an edit: the ruler and this map repaint, the strings rebuild.
    void rebuildStrings (RiffTickRange range);
    void repaintRuler();

    // What the lasso covers, by each map's own rows.
    struct LassoHits
    {
        std::vector<RiffNotePtr> notes;
        std::vector<std::shared_ptr<KSRiffStrumBlock>> strums;
        bool valid = false;
    };
    virtual LassoHits collectLasso() const = 0;
    // The lasso's whole ticks [begin, end); false when it spans less than a tick.
    bool lassoTicks (int& begin, int& end) const;
    // Whether a strum block reaches into those ticks.
    static bool reachesInto (const KSRiffStrumBlock& block, int begin, int end);

public:
    void selectInLasso() override;
    void muteInLasso() override;

private:
    std::shared_ptr<KSRiffStrumBlock> findStrumForHover (juce::Point<int> p) const;
    RiffNotePtr findSelectedNoteAtHover (float pointerX);
    std::shared_ptr<KSRiffStrumBlock> findSelectedStrumAtHover (juce::Point<int> pointer);
    void postNote (int status, int note, int velocity);
    bool auditionWanted() const noexcept { return pageOptions != nullptr && pageOptions->auditionOnEdit; }
    void afterCommand();
    // After a note move: strum blocks follow the time shift, the strings are rebuilt.
    void finishNoteMove (RiffTickRange range, int d);
};

// Keeps articulation 1 (accent) in step with velocity 127: on at 127, off below.
void syncNoteAccent (KSRiffer& riffer, const RiffNotePtr& note);
void syncStrumAccent (KSRiffer& riffer, const std::shared_ptr<KSRiffStrumBlock>& block);
