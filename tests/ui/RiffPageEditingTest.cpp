#include "params/LoadRiffFileIntoRiffer.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/KitTestPictures.h"
#include "tests/ui/RiffPageFixture.h"
#include "ui/instrument/KFGFretTables.h"
#include "ui/riff/panels/RifferRightPane.h"

// Previous and next over n files from the current index (-1: none).
TEST (RiffPageFiles, PreviousAndNextWrap)
{
    const struct
    {
        int current, count, previous, next;
    } cases[] = { { 0, 3, 2, 1 }, { 2, 3, 1, 0 }, { -1, 3, 2, 0 }, { 0, 1, 0, 0 }, { 1, 3, 0, 2 }, { 7, 3, 0, 0 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (KSRiffPanelBase::previousRiffIndex (c.current, c.count), c.previous) << c.current << " of " << c.count;
        EXPECT_EQ (KSRiffPanelBase::nextRiffIndex (c.current, c.count), c.next) << c.current << " of " << c.count;
    }
}

// Typed time signatures: applied within the riffer's limits, else refused.
TEST (RiffPageFiles, TimeSignatureTexts)
{
    const struct
    {
        const char* text;
        int numerator, denominator; // 0: refused
    } cases[] = { { "6/8", 6, 8 },   { "4", 4, 4 },     { "3", 0, 0 },      { "3/3", 0, 0 },  { "4/1", 0, 0 },
                  { "0/4", 0, 0 },   { "abc", 0, 0 },   { "64/4", 64, 4 },  { "65/4", 0, 0 }, { "99999/4", 0, 0 },
                  { "7/64", 7, 64 }, { "1/128", 0, 0 }, { "1/4096", 0, 0 }, { "2/2", 2, 2 },  { "/4", 0, 0 } };
    for (const auto& c : cases)
    {
        int n = 0, d = 0;
        const bool applied = KSRiffPanelBase::parseSignatureText (c.text, n, d);
        EXPECT_EQ (applied, c.numerator > 0) << c.text;
        if (applied)
        {
            EXPECT_EQ (n, c.numerator) << c.text;
            EXPECT_EQ (d, c.denominator) << c.text;
        }
    }
}

//==============================================================================
// What the property row shows for each kind of selection.
TEST_F (RiffPage, SelectionToolbarFollowsTheSelection)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    auto tone = addTone (2, 5, 480, 700);
    auto harmonic = addTone (0, 14, 1920, 2100, 2);
    auto strum = addStrum (KSRiffStrumBlock::down, 3840, 4320);
    auto mute = addStrum (KSRiffStrumBlock::mute1, 5760, 5900);

    selectionChanged();
    EXPECT_TRUE (shows ("riffNameLabel"));
    EXPECT_FALSE (shows ("velocitySlider"));

    selection().replaceWith (tone);
    selectionChanged();
    EXPECT_FALSE (shows ("riffNameLabel"));
    for (auto* c : { "noteBeginEditor", "noteEndEditor", "pitchBox", "stringBox", "velocitySlider", "offVelocitySlider",
                     "articulationBox", "legatoBox" })
        EXPECT_TRUE (shows (c)) << c;
    for (auto* c : { "strumTypeBox", "gradientSlider", "strumTimeSlider", "fxTypeBox", "ccValueSlider" })
        EXPECT_FALSE (shows (c)) << c;
    EXPECT_EQ (control<NotePositionEditor> ("noteBeginEditor")->getPosition(), 480);
    EXPECT_EQ (control<NotePositionEditor> ("noteEndEditor")->getPosition(), 700);
    EXPECT_EQ (control<juce::ComboBox> ("stringBox")->getText(), "4") << "string index 2 is the fourth string";
    EXPECT_EQ (control<juce::ComboBox> ("pitchBox")->getSelectedItemIndex(), 5);
    EXPECT_EQ (control<KSTextSlider> ("velocitySlider")->getValue(), 100.0);
    EXPECT_EQ (control ("velocityIcon")->getX(), 411) << "after the pitch box";
    pictures ("riff_page_tone_note");

    // A natural harmonic at fret field 14: 51 pitches, the outer ones off, strings 5 and 6 only.
    selection().replaceWith (harmonic);
    selectionChanged();
    auto* pitch = control<juce::ComboBox> ("pitchBox");
    ASSERT_EQ (pitch->getNumItems(), 51);
    for (int id = 1; id <= 51; ++id)
        EXPECT_EQ (pitch->isItemEnabled (id), id >= 3 && id <= 46) << id;
    auto* strings = control<juce::ComboBox> ("stringBox");
    for (int id = 1; id <= 6; ++id)
        EXPECT_EQ (strings->isItemEnabled (id), id == 5 || id == 6) << id;
    EXPECT_FALSE (control ("legatoBox")->isEnabled()) << "no legato on a harmonic";
    auto* legatoBox = control<KSSimpleCustomComboBox> ("legatoBox");
    EXPECT_EQ (legatoBox->customText, TRANS ("__RiffNoLegato"));
    EXPECT_FALSE (KitTestPictures::inkBounds (KSGuiHarness::render (*legatoBox)).isEmpty()) << "the disabled box shows its text";

    // A strum leads when it begins first: its controls and its positions show.
    selection().replaceWith (tone);
    tone->begin = 4000;
    selection().clearNotes();
    selection().addNote (tone);
    selection().addStrumBlock (strum);
    selectionChanged();
    EXPECT_TRUE (shows ("strumTypeBox"));
    EXPECT_TRUE (shows ("gradientSlider"));
    EXPECT_TRUE (shows ("strumReleaseTypeBtn"));
    EXPECT_FALSE (shows ("pitchBox"));
    EXPECT_EQ (control<NotePositionEditor> ("noteBeginEditor")->getPosition(), 3840);
    EXPECT_EQ (control<NotePositionEditor> ("noteEndEditor")->getPosition(), 4320);
    EXPECT_EQ (control ("velocityIcon")->getX(), 471) << "after the strum type";
    EXPECT_EQ (control<juce::ComboBox> ("articulationBox")->getNumItems(), 6) << "no harmonic in a strum";
    pictures ("riff_page_strum");

    // A muted strum: no gradient, strum time or release type.
    selection().clearNotes();
    selection().clearStrumBlocks();
    selection().addStrumBlock (mute);
    selectionChanged();
    EXPECT_TRUE (shows ("strumTypeBox"));
    EXPECT_FALSE (shows ("gradientSlider"));
    EXPECT_FALSE (shows ("strumReleaseTypeBtn"));
    EXPECT_FALSE (shows ("articulationBox"));
    EXPECT_EQ (control<juce::ComboBox> ("strumTypeBox")->getSelectedItemIndex(), 3);

    selection().clearStrumBlocks();
    selectionChanged();
    EXPECT_TRUE (shows ("riffNameLabel"));
    for (auto* c : p.getChildren())
        if (c->getComponentID() == "riff.velocitySlider" || c->getComponentID() == "riff.strumTypeBox")
        {
            EXPECT_FALSE (c->isVisible());
        }

    // FX and legato marks, a note a legato mark leads into, controller
    // points of lane 7 and the velocity lane.
    auto& riff = riffer().getRiff();
    auto fx = riffer().makeFXNote (90, 4, 7680, 7900);
    fx->rebuildMidi();
    riff.addNote (fx);
    auto legato = riffer().makeLegatoNote (0, 80, 9600, 9800);
    legato->rebuildMidi();
    riff.addNote (legato);
    auto ledInto = addTone (1, 3, 9600, 9900);
    auto legatoEndsAtTheEdge = riffer().makeLegatoNote (0, 80, 11400, 11522);
    legatoEndsAtTheEdge->rebuildMidi();
    riff.addNote (legatoEndsAtTheEdge);
    auto pastTheEdge = addTone (1, 3, 11520, 11700);
    auto legatoPastTheEdge = riffer().makeLegatoNote (0, 80, 13300, 13443);
    legatoPastTheEdge->rebuildMidi();
    riff.addNote (legatoPastTheEdge);
    auto overlapped = addTone (1, 3, 13440, 13600);
    auto first = riffer().makeControlPoint (7, 1200, 64.0f, ControlPoint::curve);
    auto second = riffer().makeControlPoint (7, 1500, 30.0f, ControlPoint::stair);
    riff.getController (7)->insertPoint (first);
    riff.getController (7)->insertPoint (second);
    auto& viewer = editor->getRiffPage()->getRiffViewer();

    const struct
    {
        const char* name;
        std::vector<RiffNotePtr> notes;
        bool points;
        int lane;
        std::vector<const char*> shown, hidden;
        std::function<void()> check;
    } rows[] = {
        { "an FX note", { fx }, false, 7,
          { "noteBeginEditor", "noteEndEditor", "velocitySlider", "fxTypeBox" },
          { "riffNameLabel", "pitchBox", "stringBox", "offVelocitySlider", "articulationBox", "legatoBox", "legatoTypeBox",
            "strumTypeBox", "ccValueSlider" },
          [&] {
              EXPECT_EQ (control<juce::ComboBox> ("fxTypeBox")->getSelectedItemIndex(), 4);
              EXPECT_EQ (control<KSTextSlider> ("velocitySlider")->getValue(), 90.0);
              EXPECT_EQ (control<NotePositionEditor> ("noteBeginEditor")->getPosition(), 7680);
              EXPECT_EQ (control<NotePositionEditor> ("noteEndEditor")->getPosition(), 7900);
          } },
        { "a legato mark", { legato }, false, 7,
          { "noteBeginEditor", "velocitySlider", "legatoTypeBox" },
          { "fxTypeBox", "pitchBox", "articulationBox", "legatoBox", "offVelocitySlider" },
          [&] {
              const auto velocity = control ("velocitySlider")->getBounds();
              EXPECT_EQ (control ("legatoTypeBox")->getBounds(), juce::Rectangle<int> (velocity.getRight() + 10, 57, 120, 26));
              EXPECT_EQ (control<juce::ComboBox> ("legatoTypeBox")->getSelectedItemIndex(), 0);
          } },
        { "a note a legato mark leads into", { ledInto }, false, 7,
          { "articulationBox", "legatoBox", "pitchBox", "stringBox" }, { "legatoTypeBox", "fxTypeBox" },
          [&] {
              auto* articulation = control<KSSimpleCustomComboBox> ("articulationBox");
              EXPECT_FALSE (articulation->isEnabled());
              EXPECT_EQ (articulation->customText, TRANS ("__articulationLegato"));
              EXPECT_FALSE (KitTestPictures::inkBounds (KSGuiHarness::render (*articulation)).isEmpty())
                  << "the disabled box shows its text";
          } },
        { "a note whose legato mark ends 2 ticks in", { pastTheEdge }, false, 7, { "articulationBox" }, {},
          [&] { EXPECT_TRUE (control ("articulationBox")->isEnabled()); } },
        { "a note whose legato mark ends 3 ticks in", { overlapped }, false, 7, { "articulationBox" }, {},
          [&] { EXPECT_FALSE (control ("articulationBox")->isEnabled()); } },
        { "points on lane 7", {}, true, 7,
          { "ccLaneBox", "ccValueSlider", "ccCurveBox", "ccPositionEditor", "noteBeginIcon" },
          { "riffNameLabel", "noteBeginEditor", "noteEndEditor", "velocitySlider", "pitchBox", "strumTypeBox" },
          [&] {
              EXPECT_EQ (control<juce::ComboBox> ("ccLaneBox")->getSelectedItemIndex(), 7);
              auto* value = control<KSTextSlider> ("ccValueSlider");
              EXPECT_EQ (value->getValue(), 64.0);
              EXPECT_EQ (value->getMinimum(), 0.0);
              EXPECT_EQ (value->getMaximum(), 127.0);
              EXPECT_EQ (control<juce::ComboBox> ("ccCurveBox")->getSelectedItemIndex(), 1) << "the first point's curve";
              EXPECT_EQ (control<NotePositionEditor> ("ccPositionEditor")->getPosition(), 1200);
          } },
        { "lane 7's points with the velocity lane current", {}, true, RiffLimits::velocityLaneId, { "riffNameLabel" },
          { "ccLaneBox", "ccValueSlider", "ccCurveBox", "ccPositionEditor", "velocitySlider" }, [] {} },
        { "a note with the velocity lane current", { tone }, true, RiffLimits::velocityLaneId,
          { "velocitySlider", "pitchBox", "noteEndEditor" }, { "riffNameLabel", "ccLaneBox", "ccValueSlider", "ccPositionEditor" },
          [] {} },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        selection().clear();
        for (const auto& n : r.notes)
            selection().addNote (n);
        if (r.points)
            selection().addControllerPoints (7, { first, second });
        viewer.currentLaneNumber = r.lane;
        selectionChanged();
        for (auto* c : r.shown)
            EXPECT_TRUE (shows (c)) << c;
        for (auto* c : r.hidden)
            EXPECT_FALSE (shows (c)) << c;
        r.check();
        pictures ("riff_page_row_" + juce::String (r.name).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '_'));
    }
    selection().clear();
}

// The end and begin editors move the selection in one named step each.
TEST_F (RiffPage, PositionEditsKeepNotesWhole)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    auto& r = riffer();
    auto a = addTone (1, 3, 480, 600);
    auto b = addTone (3, 5, 960, 1000);
    selection().addNote (a);
    selection().addNote (b);
    selectionChanged();

    // An end before the shortest note's begin: every note keeps at least a tick.
    const int shown = p.onNoteEndEdited (100);
    EXPECT_EQ (lastHistoryName(), "Change Note End");
    EXPECT_EQ (b->end - b->begin, 1);
    EXPECT_EQ (a->end, 600 - 39) << "all ends moved by the same amount";
    EXPECT_EQ (shown, a->end);

    // An end past the last bar grows the riff to the bar that holds it.
    const int bars = r.getMeasureCount();
    const int perBar = r.getTicksPerMeasure();
    p.onNoteEndEdited (perBar * (bars + 2) + 10);
    EXPECT_EQ (r.getMeasureCount(), bars + 3);

    // Begin moves: named after what moves; nothing passes the riff's end.
    const int steps = r.getEditManager()->getNumTransactions();
    EXPECT_EQ (p.onNoteBeginEdited (960), 960);
    EXPECT_EQ (lastHistoryName(), "Move Notes");
    EXPECT_EQ (b->begin, 960 + 480);
    EXPECT_EQ (r.getEditManager()->getNumTransactions(), steps + 1);
    boxes.clear();
    const int before = a->begin;
    EXPECT_EQ (p.onNoteBeginEdited (r.getLengthInTicks() - 1), before) << "refused";
    EXPECT_EQ (a->begin, before);
    EXPECT_EQ (boxes.size(), 1u);
    EXPECT_EQ (p.onNoteBeginEdited (-500), 0);
    EXPECT_EQ (a->begin, 0);
}

// The begin and end fields of a selected note read as bar, beat, sixteenth
// and tick, each number followed by its point: "2. 1. 3. 40".
TEST_F (RiffPage, PositionFieldsReadAsBarBeatSixteenthAndTick)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    page();
    const int begin = 1920 + 2 * 120 + 40, end = 2 * 1920 + 3 * 480 + 119;
    selection().addNote (addTone (2, 3, begin, end));
    selectionChanged();
    const auto reads = [] (NotePositionEditor& e) {
        juce::StringArray texts;
        for (int i = 0; i < 4; ++i)
        {
            auto& f = e.getField (i);
            texts.add (f.getText());
            // Side by side, left to right, inside the editor.
            if (i > 0)
                EXPECT_GE (f.getX(), e.getField (i - 1).getRight());
            EXPECT_GE (f.getX(), 0);
            EXPECT_LE (f.getRight(), e.getWidth());
            EXPECT_GE ((float) f.getWidth(), f.getFont().getStringWidthFloat (f.getText()));
        }
        return texts.joinIntoString (" ");
    };
    EXPECT_EQ (reads (*control<NotePositionEditor> ("noteBeginEditor")), "2. 1. 3. 40");
    EXPECT_EQ (reads (*control<NotePositionEditor> ("noteEndEditor")), "3. 4. 1. 119");
    pictures ("riff_page_note_positions");
}

// A time stretch from the right pane moves the selected note: the begin and
// end fields follow at once.
TEST_F (RiffPage, PositionFieldsFollowATimeStretch)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    page();
    editor->setSize (1440, 748);
    KSGuiHarness::pumpMessages();
    auto note = addTone (2, 3, 480, 960);
    selection().addNote (note);
    selectionChanged();
    const auto reads = [] (NotePositionEditor& e) {
        juce::StringArray texts;
        for (int i = 0; i < 4; ++i)
            texts.add (e.getField (i).getText());
        return texts.joinIntoString (" ");
    };
    auto& begin = *control<NotePositionEditor> ("noteBeginEditor");
    auto& end = *control<NotePositionEditor> ("noteEndEditor");
    EXPECT_EQ (reads (begin), "1. 2. 1. 0");
    EXPECT_EQ (reads (end), "1. 3. 1. 0");
    KSGuiHarness::click (*control ("showRightPaneBtn"));
    auto* pane = dynamic_cast<RifferRightPane*> (editor->getRiffPage()->getRiffViewer().getRightPane());
    ASSERT_NE (pane, nullptr);
    KSGuiHarness::click (pane->getTabButton (1));
    auto& midi = pane->getMidiPanel();
    midi.getStretchFactorBox().setSelectedItemIndex (5, juce::sendNotificationSync); // 2
    auto* stretch = find<juce::Button> (midi, "riff.midiPanel.timeStretchBtn");
    ASSERT_NE (stretch, nullptr);
    KSGuiHarness::click (*stretch);
    KSGuiHarness::pumpMessages();
    ASSERT_EQ (lastHistoryName(), "Time-Stretch");
    const auto moved = selection().getNotes().front();
    EXPECT_EQ (moved->begin, 960);
    EXPECT_EQ (moved->end, 1920);
    EXPECT_EQ (reads (begin), "1. 3. 1. 0");
    EXPECT_EQ (reads (end), "2. 1. 1. 0");
}

// After a dialog or a box of the page closes, the page's keys work at once,
// without a click in the map first.
TEST_F (RiffPage, KeysWorkAgainWhenADialogCloses)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    auto& viewer = p.getRiffViewer();
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // A key as the window gives it: to whatever has the focus, or the editor.
    const auto press = [&] (int key) {
        peer->handleKeyPress (juce::KeyPress (key));
        KSGuiHarness::pumpMessages();
    };
    riffer().getRiff().setSaved (false, false);
    struct Case
    {
        const char* what;
        std::function<void()> openAndClose;
    };
    const Case cases[]{
        { "the save window closed",
          [&] {
              p.showSaveRiffWindow();
              KSGuiHarness::pumpMessages();
              KSGuiHarness::click (*p.getSaveWindow()->closeButton);
          } },
        { "the unsaved question cancelled",
          [&] {
              boxes.clear();
              p.requestNewRiff();
              answerBox (0);
          } },
        { "the riff browser closed",
          [&] {
              boxes.clear();
              p.requestRiffLoadWindow();
              answerBox (1);
              KSGuiHarness::pumpMessages();
              p.getLoadWindow()->setVisible (false);
          } },
        { "the chord selector cancelled",
          [&] {
              auto block = riffer().makeChordBlock (0, 0, 0, { 0, 1920 });
              riffer().getRiff().addChordBlock (block);
              viewer.showChordSelector (block);
              KSGuiHarness::pumpMessages();
              auto* cancel = find<juce::Button> (*viewer.getChordSelector(), "cancelButton");
              ASSERT_NE (cancel, nullptr);
              KSGuiHarness::click (*cancel);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KSGuiHarness::click (viewer.getViewport (RiffViewer::mapViewportIndex));
        press ('1');
        ASSERT_EQ (viewer.getToolManager().getTool(), 0);
        c.openAndClose();
        KSGuiHarness::pumpMessages();
        press ('5'); // the erase tool
        EXPECT_EQ (viewer.getToolManager().getTool(), 4);
        EXPECT_TRUE (control<juce::Button> ("toolButtons.3")->getToggleState());
    }
}

// The guitar in the top pane shows the neck its clicks pick from: a wire
// between every two fret cells, an inlay at the inlay frets; a click in a
// cell puts the selected note on that string and fret.
TEST_F (RiffPage, TheTopPaneGuitarShowsTheFretsItsClicksPick)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    page();
    namespace FT = KFGFretTables;
    auto& viewer = editor->getRiffPage()->getRiffViewer();
    auto* pane = viewer.getTopPane();
    ASSERT_NE (pane, nullptr);
    ASSERT_TRUE (pane->isVisible());
    auto* body = find (*pane, "riff.instrument");
    ASSERT_NE (body, nullptr);
    const auto image = KSGuiHarness::render (*pane);
    keepForReview (*pane, "riff_page_top_pane_neck");
    const auto brightness = [&] (int x, int y) {
        const auto p = pane->getLocalPoint (body, juce::Point<int> (x, y));
        return image.getPixelAt (p.x, p.y).getBrightness();
    };
    for (int f = 1; f < FT::fretCount; ++f)
    {
        // Between the two highest strings, where neither a string nor an inlay is.
        const int y = (FT::centreLines[4][f] + FT::centreLines[5][f]) / 2;
        const int wire = (FT::fretEndX[f - 1] + FT::fretStartX[f]) / 2,
                  cell = (FT::fretStartX[f] + FT::fretEndX[f]) / 2;
        EXPECT_GT (brightness (wire, y), brightness (cell, y) + 0.25f) << "the wire before cell " << f;
    }
    for (const int f : FT::inlayFrets)
    {
        const int cx = (FT::fretStartX[f] + FT::fretEndX[f]) / 2;
        const int top = FT::boundaries[0][f], bottom = FT::boundaries[6][f];
        const int y = f == 12 ? top + (bottom - top) / 3 : (top + bottom) / 2;
        EXPECT_GT (brightness (cx, y), brightness (cx, (FT::centreLines[4][f] + FT::centreLines[5][f]) / 2) + 0.25f)
            << "inlay " << f;
    }

    // A selected note, then a click on string 4 in cell 7.
    auto note = addTone (2, 3, 0, 480);
    selection().addNote (note);
    selectionChanged();
    const juce::Point<float> at ((float) (FT::fretStartX[7] + FT::fretEndX[7]) / 2.0f, (float) FT::centreLines[4][7]);
    KSGuiHarness::mouseMove (*body, at);
    KSGuiHarness::mouseDown (*body, at);
    KSGuiHarness::mouseUp (*body, at);
    KSGuiHarness::pumpMessages();
    ASSERT_FALSE (selection().getNotes().empty());
    const auto picked = selection().getNotes().front();
    EXPECT_EQ (picked->getStringIndex(), 4);
    EXPECT_EQ (picked->propertyValue (NoteProperty::fret), 7);
    EXPECT_EQ (lastHistoryName(), "Update Note");
}

// Toolbar commands: their undo steps, the riffer's state, undo and redo, also
// with the editor closed and opened again in between.
TEST_F (RiffPage, ToolbarCommandsAreUndoable)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    page();
    auto& r = riffer();
    auto* edit = r.getEditManager();
    auto* tempo = control<KSTextSlider> ("tempoSlider");

    // One drag, one step; a typed value right after joins it.
    auto& p = *editor->getRiffPage();
    const int steps = edit->getNumTransactions();
    p.sliderDragStarted (tempo);
    for (const double bpm : { 125.0, 133.0, 140.0 })
    {
        tempo->setValue (bpm, juce::dontSendNotification);
        p.sliderValueChanged (tempo);
    }
    p.sliderDragEnded (tempo);
    tempo->setValue (142.0, juce::dontSendNotification);
    p.sliderValueChanged (tempo);
    EXPECT_EQ (edit->getNumTransactions(), steps + 1);
    EXPECT_EQ (lastHistoryName(), "Change Riffer's Tempo");
    EXPECT_FLOAT_EQ (r.getTempo(), 142.0f);

    // The bar count.
    auto* bars = control<KSTextSlider> ("measuresSlider");
    bars->setValue (20.0, juce::dontSendNotification);
    p.sliderValueChanged (bars);
    EXPECT_EQ (r.getMeasureCount(), 20);
    EXPECT_EQ (lastHistoryName(), "Change Number Of Bars");

    // Time signature.
    auto* signature = control<juce::Label> ("timeSignatureLabel");
    signature->setText ("6/8", juce::sendNotificationSync);
    EXPECT_EQ (r.getTimeSignatureText(), "6/8");
    EXPECT_EQ (lastHistoryName(), "Change Timesignature to 6/8");
    signature->setText ("99/4", juce::sendNotificationSync);
    EXPECT_EQ (signature->getText(), "6/8") << "refused text reverts";

    // Sync on, then undone with the editor closed: parameter 37 and the tempo follow.
    control<juce::Button> ("syncBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (lastHistoryName(), "Change Sync State to true");
    EXPECT_TRUE (list().isOn (KFGParameterList::riffSyncToggle));
    EXPECT_FALSE (control ("tempoSlider")->isEnabled());
    closeEditor();
    ASSERT_TRUE (edit->undo());
    EXPECT_FALSE (list().isOn (KFGParameterList::riffSyncToggle));
    page();
    EXPECT_TRUE (control ("tempoSlider")->isEnabled());
    EXPECT_TRUE (control ("timeSignatureLabel")->isEnabled());
    ASSERT_TRUE (edit->undo());
    EXPECT_EQ (r.getTimeSignatureText(), "4/4");
    EXPECT_EQ (control<juce::Label> ("timeSignatureLabel")->getText(), "4/4");
    ASSERT_TRUE (edit->undo());
    EXPECT_EQ (control<KSTextSlider> ("measuresSlider")->getValue(), 16.0);
    ASSERT_TRUE (edit->redo());
    EXPECT_EQ (control<KSTextSlider> ("measuresSlider")->getValue(), 20.0);

    // Loop on with no range loops the whole riff.
    control<juce::Button> ("loopBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (r.getRiff().loopMode);
    EXPECT_EQ (r.getRiff().loopStart, 0);
    EXPECT_EQ (r.getRiff().loopEnd, r.getLengthInTicks());

    // The key: No still changes it, without moving notes.
    boxes.clear();
    auto* key = control<juce::ComboBox> ("keyBox");
    key->setSelectedItemIndex (7, juce::sendNotificationSync);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (answerBox (0), juce::translate ("RiffKeyChange"));
    EXPECT_EQ (r.getRiff().getKey(), 7);
    EXPECT_EQ (lastHistoryName(), "Change Key");
    addTone (2, 5, 0, 480);
    const auto pitchOf = [&] { return r.getRiff().collectAllNotes().front()->getPitch(); };
    const int before = pitchOf();
    key->setSelectedItemIndex (2, juce::sendNotificationSync);
    answerBox (1);
    EXPECT_EQ (lastHistoryName(), "Transpose Key");
    EXPECT_NE (pitchOf(), before) << "Yes moves the notes to the new key";
    ASSERT_TRUE (edit->undo());
    EXPECT_EQ (key->getSelectedItemIndex(), 7);

    // A tool button picks the viewer's tool.
    control<juce::Button> ("toolButtons.2")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (editor->getRiffPage()->getRiffViewer().getToolManager().getTool(), 3);
}

// Commands that replace the riff ask first while it has unsaved changes.
TEST_F (RiffPage, ReplacingCommandsAskAboutUnsavedChanges)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    auto& r = riffer();
    auto* edit = r.getEditManager();

    // Saved: New acts at once.
    r.getRiff().setSaved (true, true);
    boxes.clear();
    p.handleFileMenu (1);
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (lastHistoryName(), "New Riff");

    // Unsaved: Cancel keeps the riff and adds no step; OK adds "New Riff".
    addTone (2, 3, 0, 480);
    r.getRiff().setSaved (false, false);
    const int steps = edit->getNumTransactions();
    p.handleFileMenu (1);
    ASSERT_EQ (boxes.size(), 1u);
    answerBox (0);
    EXPECT_EQ (edit->getNumTransactions(), steps);
    EXPECT_FALSE (r.getRiff().collectAllNotes().empty());
    p.handleFileMenu (1);
    answerBox (1);
    EXPECT_EQ (edit->getNumTransactions(), steps + 1);
    EXPECT_TRUE (r.getRiff().collectAllNotes().empty());

    // A dropped riff file asks too while there are unsaved changes.
    const auto file = openRiffFile ("Dropped");
    addTone (2, 3, 0, 480);
    r.getRiff().setSaved (false, false);
    boxes.clear();
    p.requestOpenRiffFile (file.getFullPathName());
    ASSERT_EQ (boxes.size(), 1u);
    answerBox (1);
    EXPECT_TRUE (r.getRiff().saved);
    EXPECT_EQ (r.getRiff().name, "Dropped");

    // Importing while the riffer plays tells why nothing happens.
    control<juce::Button> ("playBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    boxes.clear();
    p.loadRiffFromMidi (nullptr, "/nowhere.mid");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes.front().options.getMessage(), juce::translate ("RiffImportWhilePlaying"));
    control<juce::Button> ("playBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
}

// A riff with edits its file does not hold, saved with the host's project
// and restored after a restart, is still unsaved: its name carries the "*"
// and New and Load ask before they discard the edits, also after the edit
// made since has been undone. A riff saved to its file comes back saved.
TEST_F (RiffPage, ARestoredRiffKeepsItsUnsavedEditsAndAsksBeforeReplacingThem)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    page();
    openRiffFile ("Verse");
    post (7);
    // A note drawn in the map with the draw tool.
    KSGuiHarness::click (*control ("toolButtons.2"));
    auto& mapView = editor->getRiffPage()->getRiffViewer().getViewport (RiffViewer::mapViewportIndex);
    KSGuiHarness::click (mapView);
    KSGuiHarness::pumpMessages();
    ASSERT_FALSE (riffer().getRiff().saved);
    const auto notes = riffer().getRiff().collectAllNotes().size();
    ASSERT_GT (notes, 0u);
    EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), "Verse*");

    // The host keeps the project; the plug-in quits and comes back with it.
    const auto restart = [this] {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        closeEditor();
        processor.reset();
        startProcessor();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        // The restore reloads the instrument; the page opens after it.
        processor->waitForLoadToFinish();
        KSGuiHarness::pumpMessages();
        page();
        post (7);
    };
    restart();
    auto& r = riffer();
    EXPECT_EQ (r.getRiff().collectAllNotes().size(), notes);
    EXPECT_FALSE (r.getRiff().saved);
    EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), "Verse*");
    pictures ("riff_page_restored_unsaved");

    // An edit and its undo: still not the file's riff. The restart built a
    // new editor, so the map is looked up again.
    auto& restoredMap = editor->getRiffPage()->getRiffViewer().getViewport (RiffViewer::mapViewportIndex);
    KSGuiHarness::click (restoredMap);
    KSGuiHarness::pressKey (restoredMap, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (r.getRiff().collectAllNotes().size(), notes);
    EXPECT_FALSE (r.getRiff().saved);

    // New and Load ask; No and Cancel keep the edits.
    boxes.clear();
    editor->getRiffPage()->handleFileMenu (1);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (answerBox (0), juce::translate ("RiffUnsavedWarning"));
    editor->getRiffPage()->handleFileMenu (2);
    ASSERT_EQ (boxes.size(), 1u);
    answerBox (0);
    EXPECT_EQ (r.getRiff().collectAllNotes().size(), notes);

    // Saved to its file, the riff comes back saved and New acts at once.
    editor->getRiffPage()->saveRiff();
    ASSERT_TRUE (r.getRiff().saved);
    restart();
    EXPECT_TRUE (riffer().getRiff().saved);
    EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), "Verse");
    boxes.clear();
    editor->getRiffPage()->handleFileMenu (1);
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (lastHistoryName(), "New Riff");
}

// Previous and next open the riff library's neighbours.
TEST_F (RiffPage, PreviousAndNextOpenTheNeighbours)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    for (const char* name : { "A one", "B two", "C three" })
        openRiffFile (name);
    auto& presets = list().getRiffPresets();
    presets.rescanAll();
    ASSERT_GE (presets.getPresetList().size(), 3u);
    riffer().getRiff().setSaved (true, true);
    const auto& files = presets.getPresetList();
    presets.setCurrentPreset (files.front().path, false);
    p.loadPreviousRiff();
    EXPECT_EQ (riffer().getRiff().name, files.back().name);
    EXPECT_EQ (presets.getCurrentIndex(), (int) files.size() - 1);
    p.loadNextRiff();
    EXPECT_EQ (riffer().getRiff().name, files.front().name);
    EXPECT_EQ (presets.getCurrentIndex(), 0);
    p.loadNextRiff();
    EXPECT_EQ (presets.getCurrentIndex(), 1);
    // A list position that no longer holds the file: the file is still found by its path.
    presets.setCurrentPreset (files[2].path, false, 0);
    EXPECT_EQ (presets.getCurrentIndex(), 2);

    // Next onto a file that cannot be read: a box says so and the riff stays.
    ASSERT_TRUE (LocalAppInfo::getInstance()
                     .getRiffFolder()
                     .getChildFile ("D broken.griff")
                     .replaceWithText ("<Riff Ver=\"2.1\"><Str"));
    presets.rescanAll();
    const auto& again = presets.getPresetList();
    ASSERT_EQ (again.back().name, "D broken");
    presets.setCurrentPreset (again[again.size() - 2].path, false);
    const auto before = riffer().getRiff().name;
    boxes.clear();
    p.loadNextRiff();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (answerBox (1).contains ("D broken.griff"));
    EXPECT_EQ (riffer().getRiff().name, before);
}

// Export: the chosen file gets the whole export or stays as it was.
TEST_F (RiffPage, ExportReachesTheChosenFile)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    addTone (2, 3, 0, 480);
    riffer().requestToneRegeneration();
    // The export writes what the generator made: wait for the note's lists.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return riffer().exportToFile (0).isNotEmpty(); }, 10000));
    const auto folder = home.folder().getChildFile ("Exports");
    folder.createDirectory();
    const auto target = folder.getChildFile ("take.mid");
    p.showExportMidiChooser();
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests.back().title, "Export Midi");
    chooser.answer ({ target });
    EXPECT_TRUE (target.existsAsFile());
    juce::FileInputStream in (target);
    juce::MidiFile midi;
    EXPECT_TRUE (midi.readFrom (in));

    // Over an existing file.
    ASSERT_TRUE (target.replaceWithText ("old"));
    p.showExportMidiChooser();
    chooser.answer ({ target });
    EXPECT_NE (target.loadFileAsString(), "old");

    // Cancelled: nothing.
    p.showExportAudioChooser();
    EXPECT_EQ (chooser.requests.back().title, "Export Audio");
    chooser.answer ({});

    // A folder nothing can be written into: the old file stays, a box tells.
    boxes.clear();
    ASSERT_TRUE (target.replaceWithText ("old"));
    {
        UnwritableFolder locked (folder);
        if (! locked.holds())
            GTEST_SKIP() << "this file system lets the folder be written";
        p.showExportMidiChooser();
        chooser.answer ({ target });
    }
    EXPECT_EQ (target.loadFileAsString(), "old");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes.front().options.getMessage(), juce::translate ("RiffExportFailed"));
}

// The export button's drag-out released over the editor again: its own file
// is no riff to open (its MIDI would replace the riff, chord blocks lost and
// strums split into notes). The same file copied elsewhere still opens.
TEST_F (RiffPage, TheExportDragReleasedOverTheEditorKeepsTheRiff)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    auto& r = riffer();
    addTone (2, 3, 0, 480);
    addStrum (0, 1920, 2400);
    r.getRiff().addChordBlock (r.makeChordBlock (0, 7, 7, { 0, 1920 }));
    openRiffFile ("Take 1");
    r.requestToneRegeneration();
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return r.exportToFile (0).isNotEmpty(); }, 10000));
    auto& viewer = p.getRiffViewer();
    auto& mapView = viewer.getViewport (RiffViewer::mapViewportIndex);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto dropAt = peer->getComponent().getLocalPoint (&mapView, mapView.getLocalBounds().getCentre());
    // What the window gives the editor when files are released over it.
    const auto release = [&] (const juce::String& path) {
        juce::ComponentPeer::DragInfo info;
        info.files = { path };
        info.position = dropAt;
        const bool taken = peer->handleDragMove (info);
        // A drop nothing under the pointer takes ends as the drag leaving.
        if (taken)
            peer->handleDragDrop (info);
        else
            peer->handleDragExit (info);
        KSGuiHarness::pumpMessages();
        return taken;
    };
    const auto copy = home.folder().getChildFile ("Exports").getChildFile ("take.mid");
    copy.getParentDirectory().createDirectory();
    struct Case
    {
        const char* what;
        bool saved, ownFile;
    };
    for (const auto& c : { Case{ "saved riff", true, true }, Case{ "unsaved riff", false, true },
                           Case{ "a copy elsewhere", true, false } })
    {
        SCOPED_TRACE (c.what);
        r.getRiff().setSaved (c.saved, true);
        p.updateRiffNameLabel();
        const int steps = r.getEditManager()->getNumTransactions();
        boxes.clear();
        // The button's drag offers what the riffer exports.
        const auto dragged = r.exportToFile (0);
        ASSERT_TRUE (juce::File (dragged).existsAsFile());
        ASSERT_TRUE (! c.ownFile || r.isOwnExport (dragged));
        if (! c.ownFile)
            ASSERT_TRUE (juce::File (dragged).copyFileTo (copy));
        const bool taken = release (c.ownFile ? dragged : copy.getFullPathName());
        EXPECT_EQ (taken, ! c.ownFile) << "the pointer shows whether a drop would open anything";
        EXPECT_TRUE (boxes.empty());
        if (c.ownFile)
        {
            EXPECT_EQ (r.getEditManager()->getNumTransactions(), steps);
            EXPECT_EQ (r.getRiff().name, "Take 1");
            EXPECT_EQ (r.getRiff().chordBlocks.size(), 1u);
            EXPECT_EQ (r.getRiff().getStrumBlocks().size(), 1u);
            EXPECT_EQ (r.getRiff().saved, c.saved);
        }
        else
        {
            EXPECT_EQ (lastHistoryName(), "Load New Riff From Midi");
            EXPECT_EQ (r.getRiff().name, "take");
        }
    }
}

// The property row's edits: one named step each, the palm-mute coupling,
// the string choice, the insert velocity and the fretboard pick.
TEST_F (RiffPage, PropertyEditsChangeTheSelection)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    auto& r = riffer();
    auto* edit = r.getEditManager();
    auto a = addTone (2, 5, 0, 240);
    auto b = addTone (3, 2, 480, 720);
    selection().addNote (a);
    selection().addNote (b);
    selectionChanged();

    // One drag of the velocity is one step; the others follow the first.
    auto* velocity = control<KSTextSlider> ("velocitySlider");
    b->velocity = 90;
    const int steps = edit->getNumTransactions();
    p.sliderDragStarted (velocity);
    for (const double v : { 105.0, 110.0, 120.0 })
    {
        velocity->setValue (v, juce::dontSendNotification);
        p.sliderValueChanged (velocity);
    }
    p.sliderDragEnded (velocity);
    EXPECT_EQ (edit->getNumTransactions(), steps + 1);
    EXPECT_EQ (lastHistoryName(), "Change Note Velocity");
    EXPECT_EQ (a->velocity, 120);
    EXPECT_EQ (b->velocity, 110);

    // String id 6 is string index 0.
    control<juce::ComboBox> ("stringBox")->setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (lastHistoryName(), "Change Note's String");
    EXPECT_EQ (a->getStringIndex(), 0);

    // The insert velocity, absolute.
    control<KSTextSlider> ("insertVelocitySlider")->setValue (77.0, juce::dontSendNotification);
    control<juce::Button> ("quantizeVelocityBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (lastHistoryName(), "Change Notes' Velocity");
    EXPECT_EQ (a->velocity, 77);
    EXPECT_EQ (b->velocity, 77);

    // Palm mute on a strum-led selection takes the release type along and gives it back.
    auto strum = addStrum (KSRiffStrumBlock::down, 960, 1440);
    selection().clearNotes();
    selection().addStrumBlock (strum);
    selectionChanged();
    auto* articulation = control<juce::ComboBox> ("articulationBox");
    articulation->setSelectedItemIndex (2, juce::sendNotificationSync); // PM in the strum's list
    EXPECT_EQ (strum->articulation, 3);
    EXPECT_EQ (strum->releaseType, 1);
    EXPECT_FALSE (control ("strumReleaseTypeBtn")->isEnabled());
    articulation->setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (strum->articulation, 0);
    EXPECT_EQ (strum->releaseType, 0);
    EXPECT_TRUE (control ("strumReleaseTypeBtn")->isEnabled());
    EXPECT_EQ (lastHistoryName(), "Change Strum Articulation");

    // A strum-only velocity drag is one step named after the strum.
    const int before = edit->getNumTransactions();
    p.sliderDragStarted (velocity);
    velocity->setValue (50.0, juce::dontSendNotification);
    p.sliderValueChanged (velocity);
    p.sliderDragEnded (velocity);
    EXPECT_EQ (edit->getNumTransactions(), before + 1);
    EXPECT_EQ (lastHistoryName(), "Change Strum Velocity");
    EXPECT_EQ (strum->velocity, 50);

    // A harmonic on the lowest string: fret 12 is harmonic position 2, fret 4 is none.
    auto harmonic = addTone (0, 14, 2400, 2600, 2);
    selection().clearStrumBlocks();
    selection().replaceWith (harmonic);
    selectionChanged();
    const int picks = edit->getNumTransactions();
    p.actionListenerCallback ("0:4");
    EXPECT_EQ (edit->getNumTransactions(), picks) << "not a harmonic place";
    p.actionListenerCallback ("0:12");
    EXPECT_EQ (lastHistoryName(), "Update Note");
    ASSERT_NE (selection().firstNote(), nullptr);
    EXPECT_EQ (selection().firstNote()->propertyValue (NoteProperty::fret), 2);
    const int after = edit->getNumTransactions();
    p.actionListenerCallback ("0:12");
    EXPECT_EQ (edit->getNumTransactions(), after) << "the same place adds no step";
}

// While the page is built, edits it, toggles, resizes, saves, makes a new
// riff and opens one, the host's audio thread renders the playing riffer
// without a heap call, and after each regeneration the player's list holds
// exactly the riff's notes.
TEST_F (RiffPage, AudioThreadRendersWhileThePageWorks)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& r = riffer();
    addTone (4, 5, 960, 1200); // MIDI 64
    const auto file = openRiffFile ("Playing");
    std::atomic<uint64_t> listed { 0 }; // bit p - 38 for each note-on in the player's tone list
    AudioThreadStandIn audio (*processor, [&r, &listed] {
        uint64_t bits = 0;
        for (const auto& e : r.getToneNotes().events)
            if (const int pitch = e->message.getNoteNumber(); e->message.isNoteOn() && pitch >= 38 && pitch < 102)
                bits |= uint64_t (1) << (pitch - 38);
        listed = bits;
    });
    const auto holds = [&listed] (int pitch) { return ((listed.load() >> (pitch - 38)) & 1) != 0; };
    // Blocks until the list shows what is expected (the generator hands it over at a block's start).
    const auto renderUntil = [&audio] (const std::function<bool()>& expected) {
        for (const auto end = juce::Time::getMillisecondCounter() + 60000u; juce::Time::getMillisecondCounter() < end;)
        {
            if (! audio.renderBlocks (1))
                return false;
            if (expected())
                return true;
        }
        return false;
    };
    processor->setParameterNotifying (KFGParameterList::rifferPlayToggle, 1.0f, false);
    ASSERT_TRUE (audio.renderBlocks (4));
    auto& p = page();
    ASSERT_TRUE (audio.renderBlocks (4));
    for (const char* toggle : { "showCCBtn", "showTopPaneBtn", "themeBtn", "showTopPaneBtn", "showCCBtn" })
    {
        control<juce::Button> (toggle)->triggerClick();
        KSGuiHarness::pumpMessages();
        ASSERT_TRUE (audio.renderBlocks (2));
    }
    editor->setSize (1400, 900);
    ASSERT_TRUE (audio.renderBlocks (2));
    auto n = addTone (2, 3, 0, 480); // MIDI 53
    selection().replaceWith (n);
    selectionChanged();
    p.onNoteEndEdited (960);
    EXPECT_TRUE (renderUntil ([&] { return holds (53) && holds (64); })) << "the edited note reaches the player";
    p.saveRiff();
    ASSERT_TRUE (audio.renderBlocks (2));
    p.newRiff();
    EXPECT_TRUE (renderUntil ([&] { return listed.load() == 0; })) << "a new riff plays nothing";
    p.openRiffFile (file.getFullPathName());
    EXPECT_TRUE (renderUntil ([&] { return holds (64) && holds (53); })) << "the saved riff's notes come back";
    ASSERT_TRUE (audio.renderBlocks (8));
    EXPECT_EQ (audio.heapCalls.load(), 0u);
    processor->setParameterNotifying (KFGParameterList::rifferPlayToggle, 0.0f, false);
}
