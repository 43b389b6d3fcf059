/*
 * Lays out, builds and drives the riff editor: two interchangeable note maps (strings or piano
 * roll) with a ruler, chord lane and controller lane that share one time axis. The page's flags
 * and heights are held as pointers, so the page and the viewer read and write the same values,
 * while the zoom floats belong to the viewer and are handed to the views by address. The
 * constructor builds the parts in dependency order, and resized() turns the flags into bounds and
 * then refreshes the current map. The current map's width is authoritative, and the ruler and
 * lanes are resized to it. Horizontal scrolling goes through the thumbnail bar and vertical
 * scrolling through the vertical bar, and scrollBarMoved() passes both on to the viewports.
 */
#include "ui/riff/views/RiffViewer.h"
#include "ui/kit/KSCursors.h"

#include "base/KSPluginControllerAPI.h"
#include "base/KSTranslations.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include "KSKitPictures.h"

#include <cmath>

//==============================================================================
RiffViewerLayout RiffViewerLayout::compute (const Input& in)
{
    // Below the minimum size the default layout is returned with valid unset, and resized() then
    // leaves the children's bounds as they were.
    RiffViewerLayout l;
    const int W = in.width, H = in.height, h = in.rulerHeight;
    if (W < minWidth || H < minHeight)
        return l;
    l.valid = true;
    l.frame = { 0, 0, W, H };
    // The map column runs from x = 94 to d. The 31 px to its right hold the vertical bar, and the
    // right pane takes another 160, hence 191. With W = 1400 and the right pane shown, d = 1209
    // and e = 1115.
    l.d = in.showRightPane ? W - 191 : W - 31;
    l.e = l.d - 94;
    // The note area starts where the chord lane ends: 270 + h + 20 with the top pane, 4 + h + 20
    // without it. Changing the ruler's top or the chord lane's height means changing 290 and 24
    // too, along with their copies in resizeControllerLane().
    l.o = in.showTopPane ? h + 290 : h + 24;
    if (in.showTopPane)
        l.topPane = { 0, 4, std::max (1280, in.showRightPane ? W - 160 : W), 262 };
    // The ruler, chord lane, map, controller lane and thumbnail bar all take x = 94 and width e.
    // That keeps a given tick at the same screen x in each of them.
    l.ruler = { 94, in.showTopPane ? 270 : 4, l.e, h };
    l.connectButton = { 13, l.ruler.getY() + 38, 26, 26 };
    l.noteColourButton = { l.connectButton.getRight() + 10, l.connectButton.getY(), 26, 26 };
    l.chord = { 94, l.ruler.getBottom(), l.e, 20 };
    l.thumbnailBar = { 94, H - 31, l.e, 26 };
    // u is where the note area would end if the lane got its full stored height, and v is that
    // edge after the note area's minimum is enforced. The 44 px below the lane is 4 for the
    // resizer plus 40 for the bottom strip. With H = 800 and a lane of 160, u = 596, and if v
    // stays at 596 the lane comes out as 800 - 596 - 44 = 160 again, so repeated layouts do not
    // drift.
    l.u = in.showCC ? H - in.ccLaneHeight - 44 : H - 40;
    l.v = l.u - l.o >= minNoteArea ? l.u : l.o + minNoteArea;
    l.noteAreaHeight = l.u - l.o;
    // A lane squeezed out by the note area's minimum is 0 high, never negative
    // (a negative height would be stored in the page state and saved).
    l.ccLaneHeight = in.showCC ? std::max (0, H - l.v - 44) : in.ccLaneHeight;
    l.stringLeftPane = { 4, l.o, 89, l.noteAreaHeight };
    l.leftPaneViewport = { 4, l.o, 89, l.v - l.o };
    l.mapViewport = { 94, l.o, l.e, l.v - l.o };
    l.controllerViewport = { 94, l.v + 4, l.e, l.ccLaneHeight };
    l.ccPresets = { l.controllerViewport.getRight() - 235, l.controllerViewport.getY() + 10, 225, 32 };
    l.resizer = { 0, l.v, W, 4 };
    l.verticalBar = { l.d + 9, l.o, 9, l.v - l.o };
    l.controllerLeftPane = { 4, l.controllerViewport.getY(), 89, l.ccLaneHeight };
    if (in.showRightPane)
        l.rightPane = { W - 160, 4, 156, H - 8 };
    return l;
}

//==============================================================================
RiffViewerFrame::RiffViewerFrame (const Refs& r) : refs (r)
{
    // The overlay covers the whole viewer and lies on top of the other children, so it has to let
    // every click through to them.
    setInterceptsMouseClicks (false, false);
    // An 11 x 11 marker whose point is at x = 5.5. The playhead line is drawn at x + 5, and
    // updateInsertionMarker() subtracts the same 5.
    marker.startNewSubPath (0, 0);
    marker.lineTo (11, 0);
    marker.lineTo (11, 5.5f);
    marker.lineTo (5.5f, 11);
    marker.lineTo (0, 5.5f);
    marker.closeSubPath();
}

void RiffViewerFrame::paint (juce::Graphics& g)
{
    ++paintCount;
    const int W = getWidth(), H = getHeight();
    const bool right = refs.showRightPane != nullptr && *refs.showRightPane;
    const bool top = refs.showTopPane != nullptr && *refs.showTopPane;
    const bool cc = refs.showCC != nullptr && *refs.showCC;
    const int lane = refs.ccLaneHeight != nullptr ? *refs.ccLaneHeight : 0;
    // R is the right edge of the editor without the right pane. R - 31 below is therefore the
    // layout's d, the right edge of the maps.
    const int R = right ? W - 160 : W;
    // An area the view has not built counts as absent.
    const int headTop = (refs.rulerViewport != nullptr ? refs.rulerViewport->getY() : 0) + 25;
    const int mapBottom = refs.mapViewport != nullptr ? refs.mapViewport->getBottom() : H;
    // With the lane shown, M repeats the layout's u = H - lane - 44 using the stored lane height,
    // which resized() has already cut down to what fits.
    const int M = cc ? H - 44 - lane : mapBottom;
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (2.0f, 2.0f, (float) (R - 4), (float) M, 9.0f, (float) border);
    if (cc)
        g.drawRoundedRectangle (2.0f, (float) (M + 2), (float) (R - 4), (float) (lane + 4), 9.0f, (float) border);
    g.fillRect (0, headTop, R, 1);
    const int lineBottom = cc ? H - 36 : M;
    g.fillRect (R - 31, headTop, 1, lineBottom - headTop);
    g.fillRect (93, headTop, 1, lineBottom - headTop);
    if (right)
        g.drawRoundedRectangle ((float) (R - 2), 2.0f, 160.0f, (float) (H - 4), 9.0f, (float) border);
    // Fills the gap between the top pane, which ends at 4 + 262 = 266, and the ruler at 270.
    if (top)
        g.fillRect (0, 266, R, 4);
    // Continues the chord lane's bottom edge leftwards over the key column, which the chord
    // viewport itself does not cover.
    if (refs.chordViewport != nullptr && refs.chordViewport->getX() > 4)
        g.fillRect (4, refs.chordViewport->getBottom() - 1, refs.chordViewport->getX() - 4, 1);

    // A negative markerX means the cursor is scrolled out of view, and then neither the marker nor
    // its line is drawn.
    const int x = refs.markerX != nullptr ? *refs.markerX : -1;
    if (x >= 0)
    {
        // Both values lie 43 px below the ruler viewport's top: 270 + 43 with the top pane, 4 + 43
        // without it. They have to follow any change to the ruler's position in the layout.
        const int markerTop = top ? 313 : 47;
        const int bottom = cc && refs.controllerViewport != nullptr ? refs.controllerViewport->getBottom() : mapBottom;
        g.setColour (juce::Colour (0xffec0038));
        g.fillPath (marker, juce::AffineTransform::translation ((float) x, (float) markerTop));
        g.drawLine ((float) x + 5.0f, (float) markerTop, (float) x + 5.0f, (float) bottom, 1.0f);
    }
}

//==============================================================================
InstrumentBodyContainer::InstrumentBodyContainer (juce::Component* b) : body (b)
{
    // The image is decoded here instead of on the first paint. The component declares itself
    // opaque, so paint() must cover its whole area.
    background = KSLazyImage::decodedNow (KSKitPictures::riff_top_pane_png, KSKitPictures::riff_top_pane_pngSize);
    setOpaque (true);
    // The container ignores clicks itself but still lets the instrument body inside it receive
    // them.
    setInterceptsMouseClicks (false, true);
    if (body != nullptr)
    {
        addAndMakeVisible (body);
        // A body that supports it hands its picture over to this container, which draws it
        // together with the background. The body is not owned here and has to outlive the
        // container, because the destructor calls it again to switch the mode back.
        if ((pictureBehind = dynamic_cast<KSPictureDrawnBehind*> (body)) != nullptr)
            pictureBehind->setPictureDrawnBehind (true);
    }
    setSize (1280, 262);
}

InstrumentBodyContainer::~InstrumentBodyContainer()
{
    // The page drops its viewer before its instrument view, which draws its
    // own picture again wherever it is shown next.
    if (pictureBehind != nullptr)
        pictureBehind->setPictureDrawnBehind (false);
}

void InstrumentBodyContainer::paint (juce::Graphics& g)
{
    constexpr juce::uint32 margin = 0xff1e1e1e;
    const int W = getWidth();
    // A hidden body contributes no picture, so only the background is drawn then.
    const auto bodyPicture =
        pictureBehind != nullptr && body->isVisible() ? pictureBehind->getPictureDrawnBehind() : juce::Image();
    const auto bodyAt = body != nullptr ? body->getPosition() : juce::Point<int>();
    // The background and the body's picture at display size, composed once
    // and blitted: the body's picture repaints under its strings as they ring.
    if (isUnitPixelScale (g))
        if (const auto composed = KSImageCache::halfSizeComposite (
                W, 262, juce::Colour (margin), background, { W <= 2560 ? -((2560 - W) / 2) : (W - 2560) / 2, 0 },
                bodyPicture, bodyAt);
            composed.isValid())
        {
            g.drawImageAt (composed, 0, 0);
            return;
        }
    if (W <= 2560)
    {
        // The background is 5120 x 524 and shown at half size, and its middle part is used when
        // the view is narrower than 2560. For W = 1280, left is 640, so the source starts at x =
        // 1280 and is 2560 wide.
        const int left = (2560 - W) / 2;
        g.drawImage (background, 0, 0, W, 262, left * 2, 0, W * 2, 524);
    }
    else
    {
        // On wider views the background is centred and the margin colour fills the sides. At W =
        // 3000 that leaves 220 px on each side.
        g.fillAll (juce::Colour (margin));
        g.drawImage (background, (W - 2560) / 2, 0, 2560, 262, 0, 0, 5120, 524);
    }
    drawImageHalfSize (g, bodyAt.x, bodyAt.y, bodyPicture);
}

void InstrumentBodyContainer::resized()
{
    if (body == nullptr)
        return;
    // A body narrower than the container is centred, and a wider one is aligned left. The offset
    // of -54 puts its top 54 px above the visible area.
    const int bw = body->getWidth();
    body->setTopLeftPosition (bw < getWidth() ? (getWidth() - bw) / 2 : 0, -54);
    // Moving a component without changing its size does not trigger resized() in JUCE, so the body
    // is told explicitly.
    body->resized();
}

//==============================================================================
HorizontalResizer::HorizontalResizer()
{
    setKitCursor (*this, juce::MouseCursor::UpDownResizeCursor);
}

void HorizontalResizer::mouseDown (const juce::MouseEvent& e)
{
    if (onMouseDown)
        onMouseDown (e);
}

void HorizontalResizer::mouseDrag (const juce::MouseEvent& e)
{
    // The value passed on is the total distance since the press, not the step since the last
    // event. Both positions are relative to the resizer as it now lies, so the difference stays
    // right while the bar moves under the pointer.
    if (onDrag)
        onDrag (juce::roundToInt (e.position.y - e.mouseDownPosition.y));
}

//==============================================================================
RiffViewer::RiffViewer (const PageState& s)
    : state (s),
      riffer (s.riffer),
      isPlaying (s.isPlaying),
      currentLaneIndex (s.currentLaneIndex),
      noteDisplayMode (s.noteDisplayMode),
      showCC (s.showCC),
      showRightPane (s.showRightPane),
      showTopPane (s.showTopPane),
      stringView (s.stringView),
      connectNotes (s.connectNotes),
      noteColour (s.noteColour),
      rightPaneTab (s.rightPaneTab),
      ccLaneHeight (s.ccLaneHeight),
      pianoRollAreaHeight (s.pianoRollAreaHeight),
      stringAreaHeight (s.stringAreaHeight),
      onToolChanged (s.onToolChanged),
      loadRiffFile (s.loadRiffFile)
{
    // The build steps depend on each other. The selection and tool manager come before the views
    // that keep raw pointers to them, the scroll bars before the viewports, the ruler before the
    // maps, and the frame last because it reads the finished viewports and has to paint on top.
    theme = s.theme;
    // The children are added in this order, which sets what paints over what.
    buildToolManager();
    // The new selection starts empty, and an element's flag must agree with its list. Flags left
    // set in the riff would show notes as selected that no list holds.
    clearSelectedFlags();
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    pxPerTick = RiffTimeAxis::basePxPerTick;
    zoom = 1.0f;
    minZoom = RiffTimeAxis::initialMinZoom;
    buildSelection();
    buildScrollBars();
    requestThumbnailsOnEdits();
    buildLeftPanes();
    buildRuler();
    buildTopPane();
    buildPianoRollToggles();
    buildChordLane();
    buildMaps();
    // The bar was added before the map viewport and would otherwise lie under it. Passing false
    // leaves the keyboard focus where it is.
    verticalScrollBar->toFront (false);
    buildControllerLane();
    buildFrame();

    // Scroll and size listeners; every press of a child reaches mouseDown here.
    thumbnailScrollBar->addListener (this);
    verticalScrollBar->addListener (this);
    pianoRollLeftPane->addComponentListener (this);
    pianoRollMap->addComponentListener (this);
    stringLeftPane->addComponentListener (this);
    stringMap->addComponentListener (this);
    // This reaches only the children that exist now. The right pane is created later and registers
    // the viewer itself in setRightPaneVisible().
    for (auto* child : getChildren())
        child->addMouseListener (this, true);

    thumbnailScrollBar->requestAllThumbnails();
    setPlayheadTimerRunning (isPlaying != nullptr && *isPlaying);
    setOpaque (true);
    stringMap->setWantsKeyboardFocus (true);
}

//==============================================================================
void RiffViewer::buildToolManager()
{
    // Leaving the select mode finishes a group drag (with the group move).
    toolManager = std::make_unique<NoteEditToolManager> (
        [this] {
            // The tool manager exists before the maps do, so both of its callbacks test the
            // pointers. Both maps are visited, not only the visible one.
            for (RiffMapBase* map : std::initializer_list<RiffMapBase*> { stringMap.get(), pianoRollMap.get() })
                if (map != nullptr)
                    map->finishGroupDrag();
        },
        [this] {
            for (RiffMapBase* map : std::initializer_list<RiffMapBase*> { stringMap.get(), pianoRollMap.get() })
                if (map != nullptr)
                    map->updateMouseCursor();
            if (selection)
                selection->sendChangeMessage();
            repaint();
        });
}

void RiffViewer::clearSelectedFlags()
{
    // Nothing starts selected.
    auto& riff = riffer->riff;
    for (auto& track : riff.tracks)
        for (auto& n : track.notes)
            n->selected = false;
    for (auto& b : riff.strumBlocks)
        b->selected = false;
    for (auto& c : riff.chordBlocks)
        c->selected = false;
    // Not every lane number needs to have a controller, so a null result is skipped.
    for (int lane = -1; lane < RiffLimits::numControllerLanes; ++lane)
        if (auto* controller = riff.getController (lane))
            for (auto& p : controller->points)
                p->selected = false;
}

void RiffViewer::buildSelection()
{
    // The four callbacks follow the constructor's order: notes, chord blocks, strum blocks,
    // controller points. The ruler and chord lane are tested because they are built after the
    // selection.
    selection.construct (
        [this] {
            getCurrentMap().repaint();
            if (ruler)
                ruler->repaint();
        },
        [this] {
            if (chordLane)
                chordLane->repaint();
        },
        [this] { getCurrentMap().repaint(); },
        [this] { repaintControllerMap(); });
    if (state.changeListener != nullptr)
        selection->addChangeListener (state.changeListener);
    // currentLaneIndex is a slot number, while currentLaneNumber is the controller id assigned to
    // that slot. Slot 2 is the default when the page supplies no index.
    currentLaneNumber = riffer->riff.getLaneControllerId (currentLaneIndex != nullptr ? *currentLaneIndex : 2);
}

void RiffViewer::buildScrollBars()
{
    thumbnailScrollBar.construct (
        riffer, isPlaying, state.autoFollowSwitch,
        [this] {
            if (zoom != 1.0f)
            {
                // Only zoom is written here, and the refresh of the current note map follows so
                // that the view takes up the new scale.
                zoom = 1.0f;
                getCurrentNoteMap().refreshKeepingCentre (false);
            }
            updateInsertionMarker();
        },
        [this] (const juce::Range<float>& r, bool startEdge) {
            // zoomToRange() gets the edge flag inverted, whereas keyboardZoomFromRange() below
            // gets it unchanged.
            zoomToRange (r.getStart(), r.getEnd(), ! startEdge);
            updateInsertionMarker();
        },
        [this] { return (float) riffer->getTicksPerMeasure() * pxPerTick; });
    verticalScrollBar.construct (
        isPlaying, nullptr, [this] { resetKeyboardZoom(); },
        [this] (const juce::Range<float>& r, bool startEdge) { keyboardZoomFromRange (r, startEdge); });
    // A wheel notch (0.5 in the wheel's units) moves a view by 50 px.
    thumbnailScrollBar->setSingleStepSize (10.0);
    verticalScrollBar->setSingleStepSize (10.0);
    addAndMakeVisible (*thumbnailScrollBar);
    addChildComponent (*verticalScrollBar);
    verticalScrollBar->setVisible (! isStringView());
}

void RiffViewer::requestThumbnailsOnEdits()
{
    // Edits ask for the thumbnails of the blocks they changed.
    riffer->getEditManager()->setRangeCallback (
        [safe = juce::Component::SafePointer<RiffViewer> (this)] (int a, int b) {
            if (safe == nullptr || ! safe->thumbnailScrollBar)
                return;
            // An empty range, a == b, stands for the whole riff and not for no change.
            if (a == b)
                safe->thumbnailScrollBar->requestAllThumbnails();
            else
                safe->thumbnailScrollBar->requestThumbnailsForRange (a, b);
        });
}

void RiffViewer::selectTrackNotes (int track, juce::Component& map)
{
    // Only the notes are replaced, so selected chords, strums and controller points stay selected.
    // Listeners get one message after the loop instead of one for each note.
    selection->clearNotes();
    for (auto& n : riffer->riff.getTrack (track).notes)
        selection->addNote (n);
    selection->broadcast();
    map.repaint();
}

void RiffViewer::buildLeftPanes()
{
    // A click on a row's key or string dot selects the row's notes.
    pianoRollLeftPane.construct (
        riffer, &keyboardZoom, [this] (int note, int velocity, bool on) { pianoKeyPressed (note, velocity, on); },
        [this] (int rowKey) { selectTrackNotes (rowKey, *pianoRollMap); });
    // Each string has its own track, counted from firstStringTrack, while the piano roll's row key
    // above is used directly as the track number.
    stringLeftPane.construct (
        riffer, [this] (int string) { selectTrackNotes (RiffLimits::firstStringTrack + string, *stringMap); });
    // The piano keys scroll only vertically, so their viewport gets no horizontal bar. The string
    // pane is scaled to the note area instead and needs no viewport.
    auto* leftViewport = viewports.constructAt (leftPaneViewportIndex, pianoRollLeftPane.get(), nullptr, verticalScrollBar.get());
    leftViewport->setComponentID ("leftPaneViewport");
    addChildComponent (leftViewport);
    addChildComponent (*stringLeftPane);
    stringLeftPane->setVisible (isStringView());
    leftViewport->setVisible (! isStringView());
}

void RiffViewer::buildRuler()
{
    // The ruler gets the addresses of the zoom floats, so it reads each new scale without being
    // told. They are members of the viewer, as is the cursor tick.
    ruler.construct (riffer, &pxPerTick, &zoom, &minZoom, &cursorTick, [this] { updateInsertionMarker(); });
    ruler->isPlaying = isPlaying;
    ruler->autoFollowSwitch = state.autoFollowSwitch;
    ruler->setOpaque (true);
    auto* rulerViewport = viewports.constructAt (rulerViewportIndex, ruler.get(), thumbnailScrollBar.get(), nullptr);
    rulerViewport->setComponentID ("rulerViewport");
    addAndMakeVisible (rulerViewport);
}

void RiffViewer::buildTopPane()
{
    topPane = std::make_unique<InstrumentBodyContainer> (state.body);
    addChildComponent (*topPane);
    topPane->setVisible (showTopPane != nullptr && *showTopPane);
}

void RiffViewer::buildPianoRollToggles()
{
    connectNotesButton.construct (nullptr, KSKitPictures::riff_connect_notes_png, KSKitPictures::riff_connect_notes_pngSize, false);
    noteColourButton.construct (nullptr, KSKitPictures::riff_note_colour_png, KSKitPictures::riff_note_colour_pngSize, false);
    connectNotesButton->setComponentID ("connectNotesButton");
    noteColourButton->setComponentID ("noteColourButton");
    for (auto* b : { connectNotesButton.get(), noteColourButton.get() })
    {
        addChildComponent (b);
        b->setVisible (! isStringView());
    }
    // The buttons take over the page's saved flags without notification. At this point the maps do
    // not exist yet, and the click handlers below use pianoRollMap.
    connectNotesButton->setToggleState (connectNotes != nullptr && *connectNotes, juce::dontSendNotification);
    noteColourButton->setToggleState (noteColour != nullptr && *noteColour, juce::dontSendNotification);
    connectNotesButton->setTooltip (KSTranslations::translate ("__RiffConnectNoteInStr"));
    noteColourButton->setTooltip (KSTranslations::translate ("__RiffNoteInStrColour"));
    // A click writes both the page's flag and the map's own copy. buildMaps() seeds that copy once
    // only, so updating just the flag would leave the map drawing the old way.
    connectNotesButton->onClick = [this] {
        if (connectNotes != nullptr)
            *connectNotes = connectNotesButton->getToggleState();
        pianoRollMap->pianoRollOption = connectNotesButton->getToggleState();
        pianoRollMap->repaint();
    };
    noteColourButton->onClick = [this] {
        if (noteColour != nullptr)
            *noteColour = noteColourButton->getToggleState();
        pianoRollMap->colourByString = noteColourButton->getToggleState();
        pianoRollMap->repaint();
    };
}

void RiffViewer::buildChordLane()
{
    chordLane.construct (riffer, &pxPerTick, &zoom, &minZoom, toolManager.get(), selection.get());
    chordLane->getSelector = [this] { return chordSelector.get(); };
    chordLane->onRepaintNoteMap = [this] { getCurrentMap().repaint(); };
    chordLane->onRefreshMidiPanel = [this] { refreshMidiPanel(); };
    chordLane->isPlaying = isPlaying;
    chordLane->playTick = &cursorTick;
    transposer = std::make_unique<ChordTransposer> (*riffer);
    // The current map is looked up at each call, so after a view switch the transposer asks the
    // map that is now shown to choose the strings.
    transposer->chooseStrings = [this] (std::vector<int>& out, const std::vector<RiffNotePtr>& notes, int shift) {
        getCurrentNoteMap().chooseStringsForPitchShift (out, notes, shift, true);
    };
    auto* chordViewport = viewports.constructAt (chordViewportIndex, chordLane.get(), thumbnailScrollBar.get(), nullptr);
    chordViewport->setComponentID ("chordViewport");
    addAndMakeVisible (chordViewport);
}

RiffMapBase::Shared RiffViewer::mapShared()
{
    // Bundles what both maps have in common. The ruler, tool manager and selection go in as raw
    // pointers, so they must already be built when this runs.
    RiffMapBase::Shared shared;
    shared.riffer = riffer;
    shared.pluginController = state.pluginController;
    // The maps get the viewer's own default options when the page supplies none, so this pointer
    // is never null.
    shared.pageOptions = state.options != nullptr ? state.options : &defaultOptions;
    shared.theme = &theme;
    shared.isPlaying = isPlaying;
    shared.autoFollowSwitch = state.autoFollowSwitch;
    shared.mapClicked = &mapClicked;
    shared.playTick = &cursorTick;
    shared.noteLabelMode = noteDisplayMode;
    shared.pxPerTick = &pxPerTick;
    shared.zoom = &zoom;
    shared.minZoom = &minZoom;
    shared.ruler = ruler.get();
    shared.toolManager = toolManager.get();
    shared.selection = selection.get();
    shared.clock = state.clock;
    return shared;
}

void RiffViewer::buildMaps()
{
    const auto shared = mapShared();
    // Both maps are built whichever view is active, since setViewMode() only swaps the viewport's
    // content between them.
    stringMap.construct (shared, [this] { mapsRefreshed(); }, *stringLeftPane);
    stringMap->setComponentID ("stringMap");
    stringMap->onGroupMoveFinished = [this] (int shift, bool copy) { followGroupMove (shift, copy); };
    pianoRollMap.construct (shared, [this] { mapsRefreshed(); }, *pianoRollLeftPane);
    pianoRollMap->onGroupMoveFinished = [this] (int shift, bool copy) { followGroupMove (shift, copy); };
    pianoRollMap->setComponentID ("pianoRollMap");
    KSViewPortContentComponent* current = isStringView() ? static_cast<KSViewPortContentComponent*> (stringMap.get())
                                                         : pianoRollMap.get();
    // The key column is sized before the viewport and the first refresh, because its height sets
    // the height of the piano roll map.
    if (! isStringView())
        pianoRollLeftPane->updateSize();
    auto* mapViewport = viewports.constructAt (mapViewportIndex, current, thumbnailScrollBar.get(), verticalScrollBar.get());
    mapViewport->setComponentID ("mapViewport");
    refreshCurrentMap();
    pianoRollMap->pianoRollOption = connectNotes != nullptr && *connectNotes;
    pianoRollMap->colourByString = noteColour != nullptr && *noteColour;
    addAndMakeVisible (mapViewport);
}

void RiffViewer::buildControllerLane()
{
    const bool cc = showCC != nullptr && *showCC;
    // The left pane and controller map are given this pointer, so a missing page index is replaced
    // by a member of the viewer.
    if (currentLaneIndex == nullptr)
        currentLaneIndex = &noLaneIndex;
    auto& riff = riffer->riff;
    // The pane works directly on the riff's own lane arrays, so it sees changed visibility or
    // controller ids without a copy to keep in step. refreshToggles() is still needed to bring its
    // buttons up to date.
    controllerLeftPane.construct (riffer, currentLaneIndex, riff.laneVisible.data(), riff.laneControllerId.data(), selection.get(),
                                  [this] { controllerLanesChanged(); });
    addChildComponent (*controllerLeftPane);
    controllerLeftPane->setVisible (cc);
    controllerMap.construct (riffer, &pxPerTick, &zoom, &minZoom, currentLaneIndex, &currentLaneNumber, &mapClicked, ruler.get(),
                             selection.get());
    controllerMap->onRepaintNoteMap = [this] { getCurrentMap().repaint(); };
    controllerMap->onVelocityEdited = [this] { repaintNoteMapAfterVelocityEdit(); };
    controllerMap->onChangeLaneValue = [this] (float value) { changeLaneValue (juce::roundToInt (value)); };
    controllerMap->onChangeNoteVelocity = [this] (int value) { changeNoteVelocity (value); };
    auto* controllerViewport = viewports.constructAt (controllerViewportIndex, controllerMap.get(), thumbnailScrollBar.get(), nullptr);
    controllerViewport->setComponentID ("controllerViewport");
    addChildComponent (controllerViewport);
    controllerViewport->setVisible (cc);
    ccPresets.construct ([this] (int preset) { applyPresetToSelectedNotes (preset); });
    ccPresets->setComponentID ("ccPresets");
    addChildComponent (*ccPresets);
    // The presets appear only for lanes with a controller id of 0 or more, and only while the lane
    // itself is shown. setControllerLaneVisible() and onRiffChanged() apply the same rule.
    ccPresets->setVisible (cc && currentLaneNumber >= 0);
    resizer = std::make_unique<HorizontalResizer>();
    resizer->setComponentID ("resizer");
    // The bar's position at the press is the fixed origin for the whole drag, to which
    // resizeControllerLane() adds the total distance.
    resizer->onMouseDown = [this] (const juce::MouseEvent&) { resizeStartY = resizer->getY(); };
    resizer->onDrag = [this] (int dy) { resizeControllerLane (dy); };
    addChildComponent (*resizer);
    resizer->setVisible (cc);
}

void RiffViewer::buildFrame()
{
    // The frame over everything.
    RiffViewerFrame::Refs refs;
    // The frame gets pointers instead of values and reads them at each paint, so a repaint is
    // enough after a flag or height changes.
    refs.showRightPane = showRightPane;
    refs.showTopPane = showTopPane;
    refs.showCC = showCC;
    refs.ccLaneHeight = ccLaneHeight;
    refs.rulerViewport = viewports.get (rulerViewportIndex);
    refs.mapViewport = viewports.get (mapViewportIndex);
    refs.chordViewport = viewports.get (chordViewportIndex);
    refs.controllerViewport = viewports.get (controllerViewportIndex);
    refs.markerX = &markerX;
    frameOverlay = std::make_unique<RiffViewerFrame> (refs);
    addAndMakeVisible (*frameOverlay);
}

RiffViewer::~RiffViewer()
{
    // A key of the piano keyboard still held: its note ends with the editor.
    if (auditionElement != nullptr && state.pluginController != nullptr)
        state.pluginController->postMidiEvent (
            KSEngineEvent::now (0x80, auditionElement->getNoteNumber(), 80, 0, KSEngineEvent::fromHost));
    // The riffer can go on being used after the viewer is gone, so the viewer withdraws its
    // callback before its parts are destroyed.
    riffer->getEditManager()->setRangeCallback ({});
    loadRiffFile = nullptr;
    onToolChanged = nullptr;
    midiPanelCallback = nullptr;
    // The children are detached while they all still exist. The right pane is among them if it was
    // ever created.
    for (auto* child : getChildren())
        child->removeMouseListener (this);
    if (thumbnailScrollBar)
        thumbnailScrollBar->removeListener (this);
    if (verticalScrollBar)
        verticalScrollBar->removeListener (this);
    // The chord lane, controller parts and maps hold raw pointers to the selection and tool
    // manager. Those two are therefore released after them, near the end, and moving their resets
    // up would leave the views with dangling pointers.
    chordLane.reset();
    chordSelector.reset();
    transposer.reset();
    resizer.reset();
    ruler.reset();
    ccPresets.reset();
    controllerLeftPane.reset();
    controllerMap.reset();
    historyPanelCallback = nullptr;
    frameOverlay.reset();
    noteColourButton.reset();
    connectNotesButton.reset();
    topPane.reset();
    rightPane.reset();
    viewports.reset();
    stringMap.reset();
    stringLeftPane.reset();
    pianoRollMap.reset();
    pianoRollLeftPane.reset();
    auditionElement.reset();
    selection.reset();
    thumbnailScrollBar.reset();
    verticalScrollBar.reset();
    toolManager.reset();
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::Component& RiffViewer::getCurrentMap()
{
    if (isStringView())
        return *stringMap;
    return *pianoRollMap;
}

void RiffViewer::refreshCurrentMap()
{
    if (isStringView())
        stringMap->refresh();
    else
        pianoRollMap->refresh();
}

void RiffViewer::mapsRefreshed()
{
    // The current map sets the content width, and the ruler and chord lane copy it so that one
    // scroll position means the same tick in all three.
    auto& map = getCurrentMap();
    if (ruler)
    {
        ruler->setSize (map.getWidth(), ruler->getHeight());
        ruler->refresh();
    }
    if (chordLane)
    {
        chordLane->setSize (map.getWidth(), 20);
        chordLane->repaint();
    }
    updateInsertionMarker();
}

void RiffViewer::updateZoomToFit()
{
    // Fitting starts from the current scale. For e = 1000 and 7680 ticks at zoom 1, the riff is
    // 916 px wide and too narrow, so pxPerTick becomes 980 / 7680 and zoom 1.09375, which is also
    // the new minimum. For e = 800 the riff already fills the view, so zoom becomes 1 and the
    // minimum about 0.87.
    const int e = viewports.get (mapViewportIndex) != nullptr ? viewports.get (mapViewportIndex)->getWidth() : 0;
    const int L = riffer->getLengthInTicks();
    const auto fitted = RiffTimeAxis::fitToView (e, L, pxPerTick);
    pxPerTick = fitted.pxPerTick;
    zoom = fitted.zoom;
    minZoom = RiffTimeAxis::minZoomFor (e, L);
}

void RiffViewer::refreshAll()
{
    // The scale has to be settled first, because the map, ruler and thumbnails refreshed below are
    // drawn with it.
    updateZoomToFit();
    refreshCurrentMap();
    ruler->refresh();
    ruler->setLoopRange (riffer->riff.loopStart, riffer->riff.loopEnd);
    thumbnailScrollBar->updateThumbnails();
    thumbnailScrollBar->resized();
    if (layoutReady)
        resized();
}

void RiffViewer::onRiffChanged()
{
    // The riff's length may have changed, so the scale is fitted again before anything is
    // refreshed or scrolled to a tick.
    updateZoomToFit();
    cursorTick = riffer->getCurrentTick();
    // A new riff starts on slot 2. The controller id and the visibility of the presets are derived
    // from that slot, so they are updated right after it.
    if (currentLaneIndex != nullptr)
        *currentLaneIndex = 2;
    currentLaneNumber = riffer->riff.getLaneControllerId (2);
    ccPresets->setVisible (showCC != nullptr && *showCC && currentLaneNumber >= 0);
    refreshCurrentMap();
    getCurrentNoteMap().scrollToTick (cursorTick);
    getCurrentMap().repaint();
    toolManager->clearHover();
    if (controllerMap)
    {
        // A drag or hover that began on the previous content refers to points that may no longer
        // belong to the riff, so both are dropped before the repaint.
        controllerMap->cancelPointDrag();
        controllerMap->clearHover();
        controllerMap->getToolManager()->hoverPoint.reset();
        controllerMap->repaint();
    }
    if (controllerLeftPane)
        controllerLeftPane->refreshToggles();
    ruler->setSize (getCurrentMap().getWidth(), ruler->getHeight());
    ruler->refresh();
    ruler->setLoopRange (riffer->riff.loopStart, riffer->riff.loopEnd);
    updateInsertionMarker();
    ruler->repaint();
    chordLane->cancelDrag();
    chordLane->setSize (getCurrentMap().getWidth(), 20);
    chordLane->repaint();
    selection->clear();
    if (rightPane != nullptr)
        rightPane->reloadMetronomeControls();
}

void RiffViewer::setViewMode (int mode)
{
    // Mode 1 is the piano roll and anything else the string view. This method does not write the
    // view flag itself, and the refreshes here lead to code that asks isStringView(), so the flag
    // must already match the new mode.
    auto* mapViewport = viewports.get (mapViewportIndex);
    if (mode == 1)
    {
        // The note area's height carries over between the modes, so a switch does not move the
        // controller lane.
        if (pianoRollAreaHeight != nullptr && stringAreaHeight != nullptr)
            *pianoRollAreaHeight = *stringAreaHeight;
        mapViewport->setContentComponent (pianoRollMap.get());
        viewports.get (leftPaneViewportIndex)->setVisible (true);
        stringLeftPane->setVisible (false);
        pianoRollLeftPane->updateSize();
        pianoRollMap->refresh();
        pianoRollMap->repaint();
        verticalScrollBar->setVisible (true);
        connectNotesButton->setVisible (true);
        noteColourButton->setVisible (true);
    }
    else
    {
        if (pianoRollAreaHeight != nullptr && stringAreaHeight != nullptr)
            *stringAreaHeight = *pianoRollAreaHeight;
        // The horizontal scroll offset is read before the content is swapped, and is given to the
        // string map at the end so that the same ticks stay in view. The offset is the negated x
        // of the content.
        const int x = mapViewport->getViewedComponent() != nullptr ? -mapViewport->getViewedComponent()->getX() : 0;
        mapViewport->setContentComponent (stringMap.get());
        viewports.get (leftPaneViewportIndex)->setVisible (false);
        const int h = stringAreaHeight != nullptr ? *stringAreaHeight : 222;
        stringLeftPane->setBounds (4, mapViewport->getY(), 89, h);
        stringLeftPane->setVisible (true);
        // At a height of 222 px the string pane has scale 1, so a 333 px area gives 1.5. resized()
        // uses the same ratio.
        stringLeftPane->setScale ((float) h / 222.0f);
        stringMap->refresh();
        stringMap->repaint();
        verticalScrollBar->setVisible (false);
        connectNotesButton->setVisible (false);
        noteColourButton->setVisible (false);
        stringMap->setTopLeftPosition (-x, 0);
    }
    selection->broadcast();
    repaint();
}

void RiffViewer::setTopPaneVisible()
{
    topPane->setVisible (showTopPane != nullptr && *showTopPane);
    repaint();
}

void RiffViewer::setRightPaneVisible()
{
    const bool show = showRightPane != nullptr && *showRightPane;
    if (show)
    {
        // The pane is created on its first showing and afterwards only hidden. If there is no
        // factory, or it returns null, the next showing tries again. Its bounds come from
        // resized().
        if (rightPane == nullptr && rightPaneFactory)
        {
            rightPane = rightPaneFactory (*this);
            if (rightPane != nullptr)
            {
                addChildComponent (*rightPane);
                rightPane->addMouseListener (this, true);
            }
        }
        if (rightPane != nullptr)
        {
            rightPane->setVisible (true);
            // The pane's MIDI timer runs only while the pane is visible.
            rightPane->setMidiTimerRunning (true);
        }
    }
    else if (rightPane != nullptr)
    {
        rightPane->setVisible (false);
        rightPane->setMidiTimerRunning (false);
    }
}

void RiffViewer::setControllerLaneVisible()
{
    const bool cc = showCC != nullptr && *showCC;
    controllerLeftPane->setVisible (cc);
    viewports.get (controllerViewportIndex)->setVisible (cc);
    resizer->setVisible (cc);
    ccPresets->setVisible (cc && currentLaneNumber >= 0);
    repaint();
}

void RiffViewer::setTheme (int newTheme)
{
    theme = newTheme;
    getCurrentMap().repaint();
}

void RiffViewer::setPlayheadTimerRunning (bool on)
{
    // The ruler runs both timers: number 1 for the playhead and number 2, below, for following it.
    if (ruler)
        ruler->setTimerRunning (1, on);
}

void RiffViewer::setFollowTimerRunning (bool on)
{
    if (ruler)
        ruler->setTimerRunning (2, on);
}

void RiffViewer::setEditTool (int toolId)
{
    // Changes the tool for the note maps and the controller lane without telling the page.
    // selectEditTool() does the same and then notifies it.
    toolManager->setTool (toolId);
    if (controllerMap)
        controllerMap->setTool (toolId);
}

void RiffViewer::selectEditTool (int toolId)
{
    setEditTool (toolId);
    if (onToolChanged)
        onToolChanged();
}

void RiffViewer::selectElement (const RiffNotePtr& element, bool add)
{
    if (add)
        selection->addNote (element);
    else
        selection->removeNote (element);
    getCurrentMap().repaint();
    selection->broadcast();
}

void RiffViewer::updateInsertionMarker()
{
    // The maps are refreshed during construction, before the frame exists, and can reach this
    // point through mapsRefreshed().
    if (frameOverlay == nullptr)
        return;
    const auto* R = viewports.get (rulerViewportIndex);
    // The ruler's x inside its viewport is 0 or negative and acts as the scroll offset.
    const int C = ruler->getX();
    const int t = ruler->getCursorTick();
    // Converts the cursor tick into viewer coordinates for the marker's left corner. With the
    // ruler viewport at 94, scrolled by 200, tick 1920 at zoom 1 gives 94 - 200 + 234 - 5 = 123,
    // and the frame draws the line at 128.
    int x = R->getX() + C + (int) std::nearbyint ((float) t * pxPerTick + 10.0f) - 5;
    if (x < R->getX() || x >= R->getRight())
        x = -1;
    markerX = x;
    frameOverlay->repaint();
}

void RiffViewer::scrollToBar (int bar)
{
    // The bar's range is measured in content pixels and its length is the visible width. Bars
    // count from 0, so bar 2 of 1920 ticks each starts at 448 + 10 = 458 at zoom 1. The
    // synchronous notification moves the viewports before this returns.
    const double start = (double) ((float) bar * (float) riffer->getTicksPerMeasure() * pxPerTick + 10.0f);
    thumbnailScrollBar->setCurrentRange (start, thumbnailScrollBar->getWidth(), juce::sendNotificationSync);
}

void RiffViewer::returnToStart()
{
    // While playback is in sync with the host, the request is ignored.
    if (riffer->isPlayingInSyncWithHost())
        return;
    ruler->scrollToTick (0);
    ruler->setPlayPosition (0, false);
    updateInsertionMarker();
}

void RiffViewer::repaintHead() { ruler->repaint(); }

void RiffViewer::repaintControllerMap()
{
    if (controllerMap)
        controllerMap->repaint();
}

void RiffViewer::refreshChordLane()
{
    if (chordSelector)
        chordSelector->refresh();
    chordLane->repaint();
}

void RiffViewer::refreshLoopRange()
{
    ruler->setLoopRange (riffer->riff.loopStart, riffer->riff.loopEnd);
    getCurrentMap().repaint();
    repaintControllerMap();
}

void RiffViewer::refreshMidiPanel()
{
    if (rightPane != nullptr)
        rightPane->updateFromSelection (false);
}

void RiffViewer::repaintVelocityLane()
{
    if (! viewports.get (controllerViewportIndex)->isVisible())
        return;
    // The velocity lane can sit in any of the five slots. The search stops at the first match, and
    // the map is repainted only if that slot is visible.
    for (int slot = 0; slot < 5; ++slot)
        if (riffer->riff.getLaneControllerId (slot) == RiffLimits::velocityLaneId)
        {
            if (riffer->riff.laneVisible[(size_t) slot])
                repaintControllerMap();
            return;
        }
}

void RiffViewer::repaintNoteMapAfterVelocityEdit()
{
    // The repaint is skipped only in the piano roll with string colours on and a label mode other
    // than 3. The string view is always repainted.
    if (! isStringView() && noteColour != nullptr && *noteColour && (noteDisplayMode == nullptr || *noteDisplayMode != 3))
        return;
    getCurrentMap().repaint();
}

void RiffViewer::syncSelectionAndRefresh()
{
    // An undo or similar edit can remove selected elements, so these leave the selection before
    // the panel and the views read it again.
    selection->removeElementsNotIn (riffer->riff);
    if (controllerMap)
    {
        // A point drag started from points an undo may have taken away.
        controllerMap->cancelPointDrag();
        controllerMap->refreshHover();
    }
    // A chord move drag in progress started from positions that may be gone.
    chordLane->cancelDrag();
    if (chordSelector && chordSelector->isVisible())
    {
        const auto& blocks = riffer->riff.chordBlocks;
        // The chord selector is closed when its block is no longer in the riff. The search
        // compares block identity, so a different block with the same chord does not keep it open.
        if (std::find (blocks.begin(), blocks.end(), chordSelector->getChordBlock()) == blocks.end())
            chordSelector.reset();
    }
    repaint();
    refreshMidiPanel();
}

//==============================================================================
void RiffViewer::resized()
{
    RiffViewerLayout::Input in;
    in.width = getWidth();
    in.height = getHeight();
    in.showRightPane = showRightPane != nullptr && *showRightPane;
    in.showTopPane = showTopPane != nullptr && *showTopPane;
    in.showCC = showCC != nullptr && *showCC;
    in.stringView = isStringView();
    in.ccLaneHeight = ccLaneHeight != nullptr ? *ccLaneHeight : 160;
    // Until the viewer is marked ready, size changes have no effect at all.
    if (! layoutReady)
        return;
    const auto l = RiffViewerLayout::compute (in);
    if (! l.valid)
        return;
    ++resizedCount;

    frameOverlay->setBounds (l.frame);
    // The smallest zoom depends on the view's width, so it is recomputed for each layout. A wider
    // view raises it.
    minZoom = RiffTimeAxis::minZoomFor (l.e, riffer->getLengthInTicks());
    if (in.showTopPane)
        topPane->setBounds (l.topPane);
    viewports.get (rulerViewportIndex)->setBounds (l.ruler);
    connectNotesButton->setBounds (l.connectButton);
    noteColourButton->setBounds (l.noteColourButton);
    viewports.get (chordViewportIndex)->setBounds (l.chord);
    thumbnailScrollBar->setBounds (l.thumbnailBar);

    if (in.stringView)
    {
        if (stringAreaHeight != nullptr)
            *stringAreaHeight = l.noteAreaHeight;
        stringLeftPane->setScale ((float) l.noteAreaHeight / 222.0f);
    }
    else if (pianoRollAreaHeight != nullptr)
    {
        *pianoRollAreaHeight = l.noteAreaHeight;
    }
    // The fitted lane height is written back, so the page stores what is really shown and the next
    // layout starts from it. While the lane is hidden, the stored height is left alone and returns
    // when the lane is shown again.
    if (in.showCC && ccLaneHeight != nullptr)
        *ccLaneHeight = l.ccLaneHeight;

    stringLeftPane->setBounds (l.stringLeftPane);
    viewports.get (leftPaneViewportIndex)->setBounds (l.leftPaneViewport);
    viewports.get (mapViewportIndex)->setBounds (l.mapViewport);
    viewports.get (controllerViewportIndex)->setBounds (l.controllerViewport);
    ccPresets->setBounds (l.ccPresets);
    resizer->setBounds (l.resizer);
    verticalScrollBar->setBounds (l.verticalBar);
    controllerLeftPane->setBounds (l.controllerLeftPane);
    if (in.showRightPane && rightPane != nullptr)
        rightPane->setBounds (l.rightPane);

    // Stretch a riff narrower than the view.
    const int L = std::max (1, riffer->getLengthInTicks());
    // Resizing only ever stretches a riff that has become too narrow. Otherwise the user's zoom is
    // kept, unlike in updateZoomToFit(), which goes back to zoom 1.
    if ((float) l.e > (float) L * pxPerTick + 20.0f)
    {
        pxPerTick = (float) (l.e - 20) / (float) L;
        zoom = pxPerTick / RiffTimeAxis::basePxPerTick;
    }

    if (! in.stringView)
        pianoRollLeftPane->updateSize();
    refreshCurrentMap();
    getCurrentMap().repaint();
    controllerMap->setSize (getCurrentMap().getWidth(), l.ccLaneHeight);

    if (! firstLayoutDone)
    {
        // The first layout starts at the left end and at the bottom of the map. Later ones keep
        // the start positions and change only the visible lengths, so resizing does not throw away
        // the user's place.
        firstLayoutDone = true;
        thumbnailScrollBar->setCurrentRange (0.0, (double) thumbnailScrollBar->getWidth(), juce::sendNotificationSync);
        setVerticalRange ((double) (getCurrentMap().getHeight() - verticalScrollBar->getHeight()), verticalScrollBar->getHeight());
    }
    else
    {
        thumbnailScrollBar->setCurrentRange (thumbnailScrollBar->getCurrentRangeStart(), (double) thumbnailScrollBar->getWidth(),
                                             juce::sendNotificationSync);
        if (! in.stringView)
            setVerticalRange (verticalScrollBar->getCurrentRangeStart(), verticalScrollBar->getHeight());
    }
    updateInsertionMarker();
}

void RiffViewer::setVerticalRange (double start, double length)
{
    // The limits are set first because a JUCE scroll bar confines its range to them. They are at
    // least as long as the bar itself, and a map shorter than the view, which would give a
    // negative start, begins at 0.
    verticalScrollBar->setRangeLimits (0.0, (double) std::max (getCurrentMap().getHeight(), verticalScrollBar->getHeight()),
                                       juce::sendNotificationSync);
    verticalScrollBar->setCurrentRange (std::max (0.0, start), length, juce::sendNotificationSync);
}

void RiffViewer::resizeControllerLane (int dy)
{
    const int H = getHeight();
    // The resizer's top edge is the layout's v, so the wanted lane height is H - y - 44. With H =
    // 900 and y = 600 that is 256.
    const int y = resizeStartY + dy;
    const int o = ScoreHeadComponent::height + ((showTopPane != nullptr && *showTopPane) ? 290 : 24);
    if (ccLaneHeight == nullptr)
        return;
    if (y >= o + RiffViewerLayout::minNoteArea)
    {
        // A drag cannot make the lane lower than 160 px, and 204 is 160 + 44. At H = 900 and y =
        // 720 only 180 px remain, so the lane gets 160. If it already has that height, no new
        // layout is done.
        if (H - y >= 204)
            *ccLaneHeight = H - y - 44;
        else if (viewports.get (controllerViewportIndex)->getHeight() == 160)
            return;
        else
            *ccLaneHeight = 160;
    }
    else
    {
        // The note area has reached its minimum, so the lane gets the largest height allowed. H -
        // o - 266 puts the layout's edge at o + 222. Further dragging upwards changes nothing and
        // returns early.
        if (viewports.get (mapViewportIndex)->getHeight() == RiffViewerLayout::minNoteArea)
            return;
        *ccLaneHeight = H - o - 266;
    }
    resized();
    repaint();
}

//==============================================================================
void RiffViewer::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The viewer listens to its children, so their wheel events also arrive here as listener
    // calls. JUCE's default handling passes unhandled ones up to the parent as well, and acting on
    // both would scroll twice.
    if (e.eventComponent != this)
        return;
    // A wheel event that moves nothing (some touchpads send them) changes nothing.
    if (wheel.deltaX == 0.0f && wheel.deltaY == 0.0f)
        return;
    const auto pos = e.getPosition();
    const auto over = [this, pos] (juce::Component* c) {
        return c != nullptr && c->isVisible() && c->getBounds().contains (pos);
    };
    const auto forward = [&e] (juce::Component& target, const juce::MouseWheelDetails& w) {
        target.mouseWheelMove (e.getEventRelativeTo (&target), w);
    };

    // The order of these tests sets the priority. Shift scrolls horizontally wherever the pointer
    // is, and it also wins over Ctrl.
    if (over (thumbnailScrollBar.get()) || e.mods.isShiftDown())
    {
        // The horizontal bar scrolls by the horizontal delta, or the vertical one when there is none.
        auto w = wheel;
        if (w.deltaX == 0.0f)
            w.deltaX = w.deltaY;
        forward (*thumbnailScrollBar, w);
        return;
    }
    if (! isStringView() && over (verticalScrollBar.get()))
    {
        forward (*verticalScrollBar, wheel);
        return;
    }
    // This is tested before the controller lane's own case, so Ctrl with the wheel zooms there too
    // instead of changing point values.
    if (e.mods.isCtrlDown() && (over (viewports.get (mapViewportIndex)) || over (viewports.get (controllerViewportIndex))))
    {
        zoomAroundPointer (e, wheel);
        return;
    }
    if (over (viewports.get (controllerViewportIndex)))
    {
        // Wheels that move only sideways nudge nothing.
        if (wheel.deltaY != 0.0f)
            controllerMap->nudgeSelectedValues (wheel.deltaY);
        return;
    }
    if (rightPaneTab != nullptr && *rightPaneTab == 0 && rightPane != nullptr && over (rightPane.get()))
    {
        forward (*rightPane, wheel);
        return;
    }
    // Everywhere else the wheel scrolls the piano roll vertically. The string view has no vertical
    // scrolling.
    if (! isStringView())
        forward (*verticalScrollBar, wheel);
}

void RiffViewer::zoomAroundPointer (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    // The two factors are reciprocal, so a step in and a step out return to the same zoom, apart
    // from rounding: 1 to 1.2 and back to 1. The result stays between minZoom and maxZoom.
    const float z = wheel.deltaY > 0.0f ? std::min (RiffTimeAxis::maxZoom, zoom * 1.2f) : std::max (minZoom, zoom * 0.8333333f);
    auto& map = getCurrentMap();
    if (z != zoom)
    {
        // During playback, a zoom by hand turns auto-follow off, and set() also updates the page's
        // display of it.
        if (isPlaying != nullptr && *isPlaying && state.autoFollowSwitch != nullptr)
            state.autoFollowSwitch->set (false);
        const float x = e.getEventRelativeTo (&map).position.x;
        const float c = (float) map.getX();
        // The tick under the pointer and the map's offset must be read before the zoom changes,
        // since the refresh alters both the scale and the map.
        const float t = (x - 10.0f) / pxPerTick;
        zoom = z;
        refreshCurrentMap();
        // c + x is the pointer's position in the viewport, and the target puts the same tick back
        // under it. Unscrolled at zoom 1 with x = 234, t is 1920. At zoom 1.2 that tick lies at
        // 278.8, so the map scrolls to 44.
        const int target = (int) (t * pxPerTick + 10.0f - (c + x));
        if (auto* content = dynamic_cast<KSViewPortContentComponent*> (&map))
            content->scrollToX (target);
    }
    ruler->setSize (map.getWidth(), ruler->getHeight());
    ruler->refresh();
    chordLane->setSize (map.getWidth(), 20);
    updateInsertionMarker();
}

void RiffViewer::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == thumbnailScrollBar.get())
    {
        viewports.get (rulerViewportIndex)->scrollBarMoved (bar, newRangeStart);
        // The bars, beats and grid lines of what is now visible (the maps draw
        // their grid from them), before anything paints.
        ruler->updateGrid();
        viewports.get (chordViewportIndex)->scrollBarMoved (bar, newRangeStart);
        chordLane->repaint();
        viewports.get (mapViewportIndex)->scrollBarMoved (bar, newRangeStart);
        viewports.get (controllerViewportIndex)->scrollBarMoved (bar, newRangeStart);
        updateInsertionMarker();
    }
    else if (bar == verticalScrollBar.get())
    {
        // The keys and the map are moved by the same bar position, so each row stays level with
        // its key.
        viewports.get (leftPaneViewportIndex)->scrollBarMoved (bar, newRangeStart);
        viewports.get (mapViewportIndex)->scrollBarMoved (bar, newRangeStart);
    }
}

void RiffViewer::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // Scrolling moves the maps constantly, so pure moves are ignored and only size changes are
    // passed on.
    if (! wasResized)
        return;
    if (&c == pianoRollLeftPane.get())
    {
        // The key column's height follows the keyboard zoom and is copied to the map, which keeps
        // its own width.
        if (pianoRollMap)
            pianoRollMap->setSize (pianoRollMap->getWidth(), c.getHeight());
        return;
    }
    // Any other size change brings the controller map to the current map's width, so both have the
    // same horizontal extent.
    if (controllerMap && ccLaneHeight != nullptr)
        controllerMap->setSize (getCurrentMap().getWidth(), *ccLaneHeight);
}

void RiffViewer::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    toolManager->setModifiers (mods);
    if (controllerMap)
    {
        auto* cc = controllerMap->getToolManager();
        // The controller lane is repainted only when Shift really changed, while other modifiers
        // just update its tool manager.
        const bool shiftBefore = cc->shiftDown;
        cc->setModifiers (mods);
        if (cc->shiftDown != shiftBefore)
            controllerMap->repaint();
    }
    chordLane->repaint();
}

//==============================================================================
void RiffViewer::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (juce::Colour (0xff282828));
    // The viewer is opaque, so these two fills have to cover it completely. The lower 36 px form
    // the strip behind the thumbnail bar.
    g.fillRect (0, 0, W, H - 36);
    g.setColour (juce::Colour (0xff1e1e1e));
    g.fillRect (0, H - 36, W, 36);
}

void RiffViewer::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children so that none of them can cover it. The half-pixel offsets put the 1
    // px outline exactly on whole pixels, in the left column beside the thumbnail bar.
    g.setColour (juce::Colour (0xff006088));
    g.drawRoundedRectangle (19.5f, (float) getHeight() - 30.5f, 59.0f, 25.0f, 3.0f, 1.0f);
}

RiffViewer* RiffViewer::getRiffViewer (juce::Component* component)
{
    if (component == nullptr || component->getParentComponent() == nullptr)
        return nullptr;
    // The viewer is looked for exactly two levels up, as for a component whose parent is a direct
    // child of the viewer. At any other depth, or with another type there, the result is null, so
    // callers must test it.
    return dynamic_cast<RiffViewer*> (component->getParentComponent()->getParentComponent());
}
