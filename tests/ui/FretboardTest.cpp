/*
 * Checks the fretboard's hit-testing, its choice of articulation icons, and the voice commands it
 * sends while the mouse presses, drags and leaves it. The first two tests work without a board;
 * the others build one inside a plain view, with a recorder between it and the real controller.
 * Mouse points are given in view coordinates and shifted to the board's own. The resulting
 * commands are read back as short text lines, and reading them empties the record for the next
 * check. Those tests start the processor and then call build with a capo before they touch the
 * board.
 */
#include "tests/ui/EditorHarness.h"

#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/instrument/KFGFretBoard.h"
#include "ui/instrument/KFGFretTables.h"

#include <KSKitPictures.h>

namespace
{
    namespace FT = KFGFretTables;

    // Seven boundary rows enclose the six strings. The array holds pointers into the table, not
    // copies of the rows.
    std::array<const int*, 7> boundaryRows()
    {
        std::array<const int*, 7> rows {};
        for (size_t j = 0; j < 7; ++j)
            rows[j] = FT::boundaries[j];
        return rows;
    }

    // Uses the same tables and origin that build gives the real board, so what holds here also
    // holds for the presses in the later tests.
    KSFretGeometry viewGeometry()
    {
        return { FT::fretCount, FT::fretStartX, FT::fretEndX, boundaryRows(), FT::boardX, FT::boardY };
    }
}

// Cells and the clickable area: view points, board coordinates.
TEST (FretGeometry, CellsBandsWiresAndTheClickableArea)
{
    const auto geometry = viewGeometry();
    // Left and top edges belong to a cell, right and bottom edges do not: on fret 0, x 196 to 236
    // is the cell and 237 is already wire, while y 236 is string 0 and 237 is no string. The
    // clickable area reaches one point further, since x 870 and y 246 still hit. Strings count
    // upwards on the screen, from 0 in the lowest band to 5 in the highest.
    const struct
    {
        int x, y; // view
        int string, fret;
        bool hits;
    } cases[] = {
        { 445, 209, 2, 5, true },   // the documented press
        { 870, 200, -1, -1, true }, // on the last cell's right edge: inside the area, in no cell
        { 196, 200, 3, 0, true },   // first cell's left edge
        { 195, 200, -1, -1, false },
        { 236, 200, 3, 0, true },
        { 237, 200, -1, -1, true }, // a wire
        { 240, 200, -1, -1, true },
        { 246, 200, 3, 1, true },
        { 200, 175, 5, 0, true },   // band edges of fret 0: 175 .. 237
        { 200, 174, -1, -1, true },
        { 200, 184, 5, 0, true },
        { 200, 185, 4, 0, true },
        { 200, 236, 0, 0, true },
        { 200, 237, -1, -1, true },
        { 865, 166, 5, 22, true },  // the last fret's own edges
        { 865, 246, -1, -1, true },
        { 865, 165, -1, -1, false },
        { 865, 247, -1, -1, false },
        { 100, 200, -1, -1, false },
        { 1000, 200, -1, -1, false },
    };
    for (const auto& c : cases)
    {
        const int bx = c.x - FT::boardX, by = c.y - FT::boardY;
        const auto cell = geometry.cellAt (bx, by);
        EXPECT_EQ (cell.string, c.string) << "view (" << c.x << ", " << c.y << ")";
        EXPECT_EQ (cell.fret, c.fret) << "view (" << c.x << ", " << c.y << ")";
        EXPECT_EQ (geometry.hits (bx, by), c.hits) << "view (" << c.x << ", " << c.y << ")";
    }
    // Frets run from 0 to 22, so 23 and -1 are the first indices outside the tables. Both must
    // answer -1, the same as a point between strings.
    EXPECT_EQ (geometry.stringAtY (23, 50), -1);
    EXPECT_EQ (geometry.stringAtY (-1, 50), -1);
}

TEST (FretGeometry, ArticulationCodesChooseTheirIcons)
{
    // The letters are consecutive numbers from 0, so K is 10 and M is 12, and iconFor has to
    // return that index.
    enum { A, B, C, D, E, F, G, H, I, J, K, L, M, none = -1 };
    // The rows test the ends of each run of codes and the gaps beside them: 0 and 5 give K, 6
    // gives none, 7 and 12 give I. From 19 to 24 the second code decides: 19 with 19 gives M, but
    // 19 with 20, or 24 with -1, gives L.
    const struct
    {
        int code, second, icon;
    } cases[] = {
        { 0, -1, K },  { 5, -1, K },  { 6, -1, none }, { 7, -1, I },  { 12, -1, I },  { 13, -1, C },  { 18, -1, C },
        { 19, 19, M }, { 24, 24, M }, { 19, 20, L },   { 24, -1, L }, { 25, -1, D },  { 30, -1, D },  { 31, -1, J },
        { 36, -1, J }, { 37, -1, B }, { 42, -1, B },   { 43, -1, none }, { 53, -1, none }, { 54, -1, H }, { 59, -1, H },
        { 60, -1, none }, { 62, -1, E }, { 67, -1, E }, { 68, -1, none }, { 69, -1, F }, { 74, -1, F }, { 75, -1, none },
        { 80, -1, G }, { 85, -1, G }, { 86, -1, A }, { 91, -1, A }, { 92, -1, none }, { -1, -1, none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KFGFretBoard::iconFor (c.code, c.second), c.icon) << c.code << "/" << c.second;
}

//==============================================================================
namespace
{
    // Forwards to the real controller and keeps a copy of each command.
    struct RecordingController : KSPluginControllerAPI
    {
        explicit RecordingController (KGLocalPluginController& c) : real (c) {}
        void postEditorMessage (int m) override { real.postEditorMessage (m); }
        bool postNoteDisplay (const KSVoiceCommand& c) override { return real.postNoteDisplay (c); }
        bool postMidiEvent (const KSEngineEvent& e) override { return real.postMidiEvent (e); }
        bool postVoiceCommand (const KSVoiceCommand& c) override
        {
            // Recorded before it is forwarded, so a command is listed even if the real controller
            // returns false.
            sent.push_back (c);
            return real.postVoiceCommand (c);
        }
        void requestHoldPedalUpdate() override {}
        void requestCycleCounterReset() override {}
        void updateKeyboardColourMode() override {}

        // A line such as "0 2:2 v80" is a start (type 0) on string 2, two frets above the capo, at
        // velocity 80; type 1 is the release. Clearing the list makes each call report only what
        // was sent since the one before.
        juce::StringArray take()
        {
            juce::StringArray lines;
            for (const auto& c : sent)
                lines.add (juce::String (c.type) + " " + juce::String (c.string) + ":" + juce::String (c.fret) + " v"
                           + juce::String (c.velocity));
            sent.clear();
            return lines;
        }

        // Not owned: the controller has to outlive this object.
        KGLocalPluginController& real;
        std::vector<KSVoiceCommand> sent;
    };

    struct ActionLog : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& m) override { messages.add (m); }
        juce::StringArray messages;
    };
}

class Fretboard : public EditorHarness
{
protected:
    // The recorder is made before the board, which receives its raw pointer. The view gets its
    // size and its child before the host puts it on the desktop, and the pump lets pending window
    // messages run before the first press.
    void build (int capo)
    {
        recorder = std::make_unique<RecordingController> (Zuno3ProcessorAccess::controller (*processor));
        board = std::make_unique<KFGFretBoard> (
            FT::fretCount, FT::fretStartX, FT::fretEndX, boundaryRows(), &sounding, recorder.get(), [this] { return hand; },
            capo, KSImageCache::getFromMemory (KSKitPictures::capo_png, KSKitPictures::capo_pngSize), [this] { return fourFretSpan; },
            juce::Image(), [] { return 0; });
        view.setSize (1280, 455);
        view.addAndMakeVisible (*board);
        board->setBounds (FT::boardX, FT::boardY, FT::boardWidth, FT::boardHeight);
        board->addActionListener (&actions);
        host = std::make_unique<KSGuiHarness::DesktopHost> (view);
        KSGuiHarness::pumpMessages();
    }

    // The host goes before the board it shows. With the implicit order alone, actions, declared
    // last, would be destroyed while the board still had it as a listener.
    ~Fretboard() override
    {
        host.reset();
        board.reset();
    }

    // Mouse at a point of the view, delivered to the fretboard.
    juce::Point<float> at (int x, int y) { return { (float) (x - FT::boardX), (float) (y - FT::boardY) }; }
    void press (int x, int y) { KSGuiHarness::mouseDown (*board, at (x, y)); }
    void dragTo (int x, int y) { KSGuiHarness::mouseDown (*board, at (x, y)); } // the button is still down
    void release (int x, int y)
    {
        KSGuiHarness::mouseUp (*board, at (x, y));
        // JUCE keeps the modifier state in a static shared by the whole process, so a button left
        // down here would carry over into later events.
        juce::ModifierKeys::currentModifiers = {};
    }
    juce::StringArray actionsSent()
    {
        // Action messages travel through the message queue and not within the press itself, so
        // they are in the log only after a pump.
        KSGuiHarness::pumpMessages();
        auto m = actions.messages;
        actions.messages.clear();
        return m;
    }

    // The board reads these three through a pointer and two callbacks, so a test can change them
    // after build without making a new board.
    std::vector<KSVoiceCommand> sounding;
    int hand = 0;
    bool fourFretSpan = false;
    juce::Component view;
    std::unique_ptr<RecordingController> recorder;
    std::unique_ptr<KFGFretBoard> board;
    std::unique_ptr<KSGuiHarness::DesktopHost> host;
    ActionLog actions;
};

TEST_F (Fretboard, PressDragReleaseAndExitPostStartsAndReleasesFromTheCapo)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    build (3);

    // With the capo at 3, fret 5 is reported as 5 - 3 = 2 in the command, the action text and
    // getPressedFret alike.
    press (445, 209); // string 2, fret 5
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "0 2:2 v80" }));
    EXPECT_EQ (actionsSent(), juce::StringArray ({ "2:2" }));
    EXPECT_EQ (board->getPressedFret(), 2);
    dragTo (440, 212);   // the same cell
    dragTo (465, 209);   // the wire after fret 5
    EXPECT_TRUE (recorder->take().isEmpty()) << "one cell, and a wire, keep the note";
    dragTo (480, 209);   // fret 6
    // The old note is released before the new one, 6 - 3 = 3, starts, so one mouse never holds two
    // notes.
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "1 2:2 v80", "0 2:3 v80" }));
    EXPECT_TRUE (actionsSent().isEmpty()) << "a drag sends no action";
    dragTo (1000, 300); // off the neck: the note stays
    EXPECT_TRUE (recorder->take().isEmpty());
    release (1000, 300);
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "1 2:3 v80" }));
    KSGuiHarness::mouseMove (*board, at (1100, 400));
    EXPECT_TRUE (recorder->take().isEmpty()) << "the exit that follows sends nothing";

    // An exit with the note held releases it.
    press (300, 180); // string 5, fret 2... below the capo: nothing
    EXPECT_TRUE (recorder->take().isEmpty());
    release (300, 180);
    // Fret 8 is sent as 8 - 3 = 5. The exit is handed straight to the board while the note is
    // held; the mouse-up after it must find nothing to release, or the note would end twice.
    press (560, 230); // string 0, fret 8
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "0 0:5 v80" }));
    board->mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0,
                                        board.get(), board.get(), juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "1 0:5 v80" }));
    release (560, 230);
    EXPECT_TRUE (recorder->take().isEmpty());
}

TEST_F (Fretboard, APressBelowTheCapoStartsNothingAndNeverReleasesANegativeFret)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    build (3);
    // Fret 1 less capo 3 would be -2, which must not be sent on the press or on the release.
    press (260, 209); // fret 1 under capo 3
    EXPECT_TRUE (recorder->take().isEmpty());
    EXPECT_TRUE (actionsSent().isEmpty());
    release (260, 209);
    EXPECT_TRUE (recorder->take().isEmpty()) << "nothing was started";

    press (260, 209);
    dragTo (445, 209); // into fret 5: a note starts there
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "0 2:2 v80" }));
    release (445, 209);
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "1 2:2 v80" }));
}

TEST_F (Fretboard, TheCapoMovingWhileANoteIsHeldReleasesTheFretThatWasSent)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    build (3);
    press (445, 209);
    // The note went out as 2:2. With the capo at 0 the same cell works out as 2:5, so a release
    // computed afresh would leave 2:2 sounding. Only the next press uses the new capo.
    board->setCapoFret (0);
    release (445, 209);
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "0 2:2 v80", "1 2:2 v80" }));
    press (445, 209);
    EXPECT_EQ (recorder->take(), juce::StringArray ({ "0 2:5 v80" }));
    release (445, 209);
}

TEST_F (Fretboard, OutOfRangePositionsAndSoundingEntriesAreSkipped)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    build (0);
    const auto edge = [] (int fret) { return FT::fretEndX[fret] - FT::boardX; };
    // The badge ends at fret position + span, limited to fret 22: 18 + 4 is exactly 22, while 19 +
    // 4 and 11 + 12 both come to 23 and are held to 22. Positions -1 and 23 are off the neck and
    // show no badge, so their right edge is not compared.
    const struct
    {
        int position, span;
        bool shown;
        int right;
    } badges[] = { { -1, 4, false, 0 }, { 0, 4, true, edge (4) },    { 18, 4, true, edge (22) }, { 19, 4, true, edge (22) },
                   { 10, 12, true, edge (22) }, { 11, 12, true, edge (22) }, { 23, 4, false, 0 } };
    for (const auto& b : badges)
    {
        const auto badge = board->badgeFor (b.position, b.span);
        EXPECT_EQ (badge.shown, b.shown) << b.position;
        if (b.shown)
        {
            EXPECT_EQ (badge.rightEdgeX, b.right) << b.position;
        }
    }

    // Records from off the neck are drawn past; the caption hears the last good one.
    int captionString = -9, captionFret = -9, captionNote = -9;
    board->onLastSoundingNote = [&] (int s, int f, int n) {
        captionString = s;
        captionFret = f;
        captionNote = n;
    };
    const auto entry = [] (int s, int f, int note) {
        KSVoiceCommand c;
        c.string = s;
        c.fret = f;
        c.note = note;
        c.transpose = 0;
        c.group = 86;
        c.echo1 = 1;
        return c;
    };
    // Only the first entry is on the neck; the others have string 7 or -1, or fret 30 or -2.
    // Assigning to the vector keeps its address, which the board holds.
    sounding = { entry (2, 5, 55), entry (7, 3, 60), entry (1, 30, 70), entry (-1, 2, 50), entry (0, -2, 40) };
    // Odd positions are drawn without the four-fret span and even ones with it, so a hand off the
    // neck is painted both ways: -5 without, 40 with.
    for (int p : { -5, 19, 22, 40 })
    {
        hand = p;
        fourFretSpan = p % 2 == 0;
        KSGuiHarness::render (*board);
    }
    EXPECT_EQ (captionString, 2);
    EXPECT_EQ (captionFret, 5);
    EXPECT_EQ (captionNote, 55);
}

TEST_F (Fretboard, StringsSwingWhileTheyRingAndStopTheirTimerAtRest)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    build (0);
    auto& s = *board->getString (2);
    EXPECT_FALSE (s.isAnimating()) << "no timer at rest";
    s.setRinging (true);
    EXPECT_TRUE (s.isAnimating());
    // The steps are made by hand with no pump between them, so the string's own timer cannot
    // advance the frame between two checks. The frames go 1, 2 and back to 0.
    s.step();
    EXPECT_EQ (s.getFrame(), 1);
    s.step();
    EXPECT_EQ (s.getFrame(), 2);
    s.step();
    EXPECT_EQ (s.getFrame(), 0);
    // One step into the next swing the ringing ends. The string has to come back to frame 0 before
    // its timer stops, or it would stay drawn bent.
    s.step();
    s.setRinging (false);
    s.step();
    EXPECT_EQ (s.getFrame(), 0);
    EXPECT_FALSE (s.isAnimating());
    s.setRinging (true);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return s.getFrame() != 0; }, 2000)) << "the timer runs again";
}
