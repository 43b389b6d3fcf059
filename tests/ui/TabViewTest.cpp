// The tab viewer and the tab strip under Xvfb: header texts, geometry,
// scrolling with the cursor, clicks that queue a position command, drops,
// and the drawing checked by sampling pixels of rendered fixture songs.

#include "base/KSPluginControllerAPI.h"
#include "core/KSEditorServices.h"
#include "tab/KSTabLayout.h"
#include "tests/support/GuiHarness.h"
#include "tests/tab/TabTestSupport.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/pages/KSTabViewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using tabtest::SongBuilder;

namespace
{
    // Stands in for the controller and keeps whole commands, because the click test reads the
    // measure and beat as well as the type. The other posts answer that they were accepted and
    // drop what they get.
    struct CommandSink : KSPluginControllerAPI
    {
        void postEditorMessage (int) override {}
        bool postNoteDisplay (const KSVoiceCommand&) override { return true; }
        bool postMidiEvent (const KSEngineEvent&) override { return true; }
        bool postVoiceCommand (const KSVoiceCommand& c) override
        {
            commands.push_back (c);
            return true;
        }
        void requestHoldPedalUpdate() override {}
        void requestCycleCounterReset() override {}
        void updateKeyboardColourMode() override {}
        std::vector<KSVoiceCommand> commands;
    };

    // Counts change messages. juce::ChangeBroadcaster delivers them later and may merge several
    // into one, so a test pumps and asks for more than zero, not for an exact number.
    struct Changes : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // The order of the members matters: JUCE is up before the player rig and the sink are built
    // and goes down after them, since members are destroyed in reverse. The unit scale is set in
    // the constructor body, before a test creates its viewer.
    struct TabViewFixture : ::testing::Test
    {
        TabViewFixture() { KSGuiHarness::useUnitScale(); }
        juce::ScopedJuceInitialiser_GUI gui;
        tabtest::Rig rig;
        CommandSink sink;
    };

    // Lays the song out as the readers do.
    std::unique_ptr<KSTabSong> laidOut (SongBuilder& s)
    {
        layoutTrack (s.track());
        return s.build();
    }

    // Calls paint() directly on an image as large as the whole strip, so measures scrolled out of
    // the viewport are drawn too. The image starts fully transparent, and a pixel with alpha 0 is
    // therefore one that nothing was drawn on. An empty clip means no clip.
    juce::Image renderTab (KSTab& tab, juce::Rectangle<int> clip = {})
    {
        juce::Image image (juce::Image::ARGB, tab.getWidth(), tab.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        if (! clip.isEmpty())
            g.reduceClipRegion (clip);
        tab.paint (g);
        return image;
    }

    juce::uint32 at (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }
    // With ZUNO_TAB_PICTURE_DIR set, the rendered strips are written there for review.
    void keepForReview (const juce::Image& image, const char* name)
    {
        if (const char* dir = std::getenv ("ZUNO_TAB_PICTURE_DIR"))
        {
            const auto file = juce::File (dir).getChildFile (juce::String (name) + ".png");
            // juce::FileOutputStream appends to an existing file, so an older picture is removed
            // first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    // getPixelAt() gives transparent outside the image, so a coordinate beyond the strip counts as
    // clear as well.
    bool isClear (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() == 0; }

    // Pixels of a box that are not transparent.
    int inkIn (const juce::Image& image, juce::Rectangle<int> box)
    {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    }

    // The smallest box holding every dark pixel of `box` (text, not the boxes behind it).
    juce::Rectangle<int> inkExtent (const juce::Image& image, juce::Rectangle<int> box)
    {
        // Stays empty when no pixel qualifies. Brightness separates text from its box: black is 0,
        // while the fret box's 0xde is about 0.87 and is skipped. The string grey 0x78 is about
        // 0.47 and does count, so callers choose boxes clear of string lines.
        juce::Rectangle<int> extent;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 0x80 && c.getBrightness() < 0.6f)
                    extent = extent.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                              : extent.getUnion ({ x, y, 1, 1 });
        return extent;
    }

    // Indexes count from 0 and are not checked, so the song must be loaded and long enough. The
    // reference points into the player's song and ends with it.
    const KSTabBeat& beatOf (const KSTabPlayer& p, int m, int b) { return p.getTrack()->measures[(size_t) m].beats[(size_t) b]; }

    constexpr juce::uint32 grey = 0xff787878, black = 0xff000000, red = 0xffff0000, fretBox = 0xffdedece;
}

//==============================================================================
TEST_F (TabViewFixture, HeaderTextsFollowTheSong)
{
    struct Case
    {
        const char* title;
        const char* author;
        int tempo, capo;
        const char* shownTitle;
        const char* shownAuthor;
        const char* shownTempo;
        const char* shownCapo;
    };
    // The first byte is a length, which is not shown: 5 before Hello. A title or author with a
    // non-ASCII character shows as nothing, as with Cafés. Capo 0 is left out while tempo 0 is
    // still written. Some literals are split because a hex escape takes in all hex digits that
    // follow, and the B of Bob or the C, a and f of Caf would be among them.
    const Case cases[] = {
        { "\x05Hello", "\x03" "Bob", 95, 3, "Hello", "Tab by Bob", "Tempo = 95", "Capo = 3" },
        { "\x05" "Caf\xc3\xa9s", "", 120, 0, "", "", "Tempo = 120", "" },
        { "", "\x02" "\xc3\xa9", 0, 0, "", "", "Tempo = 0", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shownTitle);
        SongBuilder s (c.tempo);
        s.song->title = juce::String::fromUTF8 (c.title);
        s.song->tabAuthor = juce::String::fromUTF8 (c.author);
        s.track().capo = c.capo;
        s.quarters (0);
        // Loaded before the viewer is built, because the labels are checked straight after
        // construction with no update call between.
        rig.load (laidOut (s));
        KSTabSongView song (rig.player);
        KSTabViewer viewer (nullptr, &song, &sink);
        EXPECT_EQ (viewer.titleLabel.getText(), c.shownTitle);
        EXPECT_EQ (viewer.authorLabel.getText(), c.shownAuthor);
        EXPECT_EQ (viewer.tempoLabel.getText(), c.shownTempo);
        EXPECT_EQ (viewer.capoLabel.getText(), c.shownCapo);
    }
}

// No song is loaded here. The bounds fit together: the viewport fills the viewer below the header
// (21 + 162 = 183), the title is centred (394 + 400 + 394 = 1188), and the tempo begins where the
// author ends (963 + 150 = 1113).
TEST_F (TabViewFixture, GeometryOfTheViewer)
{
    KSTabSongView song (rig.player);
    KSTabViewer viewer (nullptr, &song, &sink);
    EXPECT_EQ (viewer.getBounds(), juce::Rectangle<int> (0, 0, 1188, 183));
    EXPECT_EQ (viewer.viewport.getBounds(), juce::Rectangle<int> (0, 21, 1188, 162));
    EXPECT_EQ (viewer.titleLabel.getBounds(), juce::Rectangle<int> (394, 5, 400, 20));
    EXPECT_EQ (viewer.authorLabel.getBounds(), juce::Rectangle<int> (963, 11, 150, 12));
    EXPECT_EQ (viewer.tempoLabel.getBounds(), juce::Rectangle<int> (1113, 11, 80, 12));
    EXPECT_EQ (viewer.capoLabel.getBounds(), juce::Rectangle<int> (3, 0, 100, 20));
    EXPECT_EQ (viewer.viewport.getHorizontalScrollBar().getName(), "TabHScrollBar");
    EXPECT_EQ (viewer.viewport.getViewedComponent(), &viewer.tab);
    EXPECT_TRUE (viewer.tab.tripletFeelImage8.isValid());
    EXPECT_EQ (viewer.tab.tripletFeelImage16.getBounds(), juce::Rectangle<int> (0, 0, 51, 17));
}

TEST_F (TabViewFixture, TheViewFollowsTheCursor)
{
    // One measure whose beats stand where the cases want them.
    SongBuilder s;
    s.measure();
    for (int i = 0; i < 4; ++i)
        s.beat (4, { { 1, 0 } });
    layoutTrack (s.track());
    // Written over the computed positions, so this must follow layoutTrack(), which sets them, and
    // come before the song is built and loaded.
    const int xs[] = { 100, 1000, 1900, 2950 };
    for (int i = 0; i < 4; ++i)
        s.track().measures[0].beats[(size_t) i].layoutX = xs[i];
    s.track().layoutWidth = 3000;
    rig.load (s.build());

    KSTabSongView song (rig.player);
    KSTabViewer viewer (nullptr, &song, &sink);
    viewer.setSize (600, 183);

    struct Case
    {
        int beat;
        int viewX;
    };
    // refreshLayout centres the cursor, never left of 0.
    for (const auto& c : { Case { 0, 0 }, Case { 1, 700 } })
    {
        // A requested position is taken at blockStart(), so the cursor has not moved until both
        // calls are made.
        rig.player.requestPosition (0, c.beat);
        rig.player.blockStart();
        viewer.updateTrackInfo();
        // Half of the 600 px view is subtracted: beat 1 at x = 1000 gives 700, while beat 0 at 100
        // would give -200 and is held at 0.
        EXPECT_EQ (viewer.viewport.getViewPositionX(), c.viewX) << c.beat;
        EXPECT_EQ (viewer.tab.getWidth(), 3000);
        EXPECT_EQ (viewer.tab.getHeight(), 162 - 15);
    }

    // updateCursor scrolls only when the cursor comes within 40 px of an edge.
    viewer.viewport.setViewPosition (1400, 0);
    rig.player.requestPosition (0, 2); // 1900: 100 px from the right edge
    rig.player.blockStart();
    viewer.tab.updateCursor();
    EXPECT_EQ (viewer.viewport.getViewPositionX(), 1400);
    viewer.viewport.setViewPosition (1300, 0); // now 0 px from the right edge
    viewer.tab.updateCursor();
    EXPECT_EQ (viewer.viewport.getViewPositionX(), 1600);
    // The cursor at 2950 less 40 asks for 2910, but a 600 px view of a 3000 px strip cannot start
    // beyond 2400.
    rig.player.requestPosition (0, 3); // near the end: the cursor sits 40 px from the edge
    rig.player.blockStart();
    viewer.tab.updateCursor();
    EXPECT_EQ (viewer.viewport.getViewPositionX(), 2400); // clamped by the viewport to the strip's end
    rig.player.requestPosition (0, 0); // back left of the view
    rig.player.blockStart();
    viewer.tab.updateCursor();
    EXPECT_EQ (viewer.viewport.getViewPositionX(), 0);
}

TEST_F (TabViewFixture, AClickNearABeatQueuesThePositionCommand)
{
    SongBuilder s;
    s.quarters (0);
    s.quarters (2);
    rig.load (laidOut (s));
    KSTabSongView song (rig.player);
    KSTabViewer viewer (nullptr, &song, &sink);
    KSGuiHarness::DesktopHost host (viewer);
    // Measure 1, beat 2: neither index is 0 and they differ, so a swapped or dropped index in the
    // command would show.
    const auto& target = beatOf (rig.player, 1, 2);

    struct Case
    {
        int dx;
        bool queued;
    };
    // The reach is 7 px to either side; 8 px away queues nothing.
    for (const auto& c : { Case { 7, true }, Case { -7, true }, Case { 8, false }, Case { -8, false } })
    {
        SCOPED_TRACE (c.dx);
        sink.commands.clear();
        const auto local = juce::Point<float> ((float) (target.layoutX + c.dx), 60.0f);
        // Brings the beat into the visible part, 300 px from the left edge or less. The click
        // position is in strip coordinates, so scrolling does not change it.
        viewer.viewport.setViewPosition (juce::jmax (0, target.layoutX - 300), 0);
        KSGuiHarness::mouseDown (viewer.tab, local);
        KSGuiHarness::mouseUp (viewer.tab, local);
        ASSERT_EQ (sink.commands.size(), c.queued ? 1u : 0u);
        if (c.queued)
        {
            EXPECT_EQ (sink.commands[0].type, 20);
            EXPECT_EQ (sink.commands[0].positionMeasure, 1);
            EXPECT_EQ (sink.commands[0].positionBeat, 2);
        }
    }
}

TEST_F (TabViewFixture, DropsLoadTabFilesWhileThePlayerIsStopped)
{
    SongBuilder s;
    s.quarters (0);
    rig.load (laidOut (s));
    Changes changes;
    KSTabSongView song (rig.player);
    KSTabViewer viewer (&changes, &song, &sink);
    juce::StringArray loaded, stored;
    bool loaderAnswer = true;
    const KSTabRefusal reason { "Guitar Pro 5.10", "byte 1530",
                                "a beat count of 0 to 500, not 812" };
    // Replaces the real loading, so the dropped paths need not exist. The reason is filled in only
    // on failure, which is when the viewer puts it in its box.
    viewer.loadTab = [&] (const juce::String& p, KSTabRefusal& refusal)
    {
        loaded.add (p);
        if (! loaderAnswer)
            refusal = reason;
        return loaderAnswer;
    };
    std::vector<juce::MessageBoxOptions> boxes;
    KSPresetLaunchers::setBoxAnswerer ([&] (const juce::MessageBoxOptions& o, KSPresetLaunchers::BoxDone)
                                       { boxes.push_back (o); });
    viewer.onTabPathChanged = [&] (const juce::String& p) { stored.add (p); };

    struct Case
    {
        const char* path;
        bool taken;
    };
    // The last extension decides, whatever its case: a.gp5.txt is refused for its .txt, and
    // /music/gp5 has no extension at all.
    const Case cases[] = { { "/music/song.gp5", true },  { "/music/SONG.GP5", true },  { "/music/a.gpx", true },
                           { "/music/a.GP4", true },     { "/music/a.gp3", true },     { "/music/a.gp", true },
                           { "/music/a.txt", false },    { "/music/a.gp5.txt", false }, { "/music/gp5", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        loaded.clear();
        stored.clear();
        // The second file is a loadable one in each case. With a.txt in front the drop is still
        // refused, so only the first file counts.
        const juce::StringArray files { c.path, "/music/other.gp5" };
        EXPECT_EQ (viewer.isInterestedInFileDrag (files), c.taken);
        viewer.filesDropped (files, 10, 10);
        EXPECT_EQ (loaded, c.taken ? juce::StringArray { c.path } : juce::StringArray {});
        // The path is reported once for a load that succeeded, and not at all for a refused drop.
        EXPECT_EQ (stored, loaded);
    }
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return changes.count > 0; }));

    EXPECT_TRUE (boxes.empty());

    // A failed load stores nothing and tells the user which file and why.
    loaderAnswer = false;
    stored.clear();
    viewer.filesDropped ({ "/music/bad.gp5" }, 0, 0);
    EXPECT_TRUE (stored.isEmpty());
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].getMessage().contains ("bad.gp5"));
    EXPECT_TRUE (boxes[0].getMessage().contains (reason.describe())) << boxes[0].getMessage();
    EXPECT_EQ (boxes[0].getAssociatedComponent(), &viewer);
    // The answerer is shared and holds a reference to the local boxes, so it must not outlive this
    // test.
    KSPresetLaunchers::setBoxAnswerer (nullptr);

    // While the player plays, drops are neither offered nor taken.
    loaderAnswer = true;
    rig.play();
    rig.render (64);
    ASSERT_TRUE (rig.player.isActive());
    loaded.clear();
    EXPECT_FALSE (viewer.isInterestedInFileDrag ({ "/music/song.gp5" }));
    // Called although the drag was refused, to show that filesDropped() checks the player for
    // itself.
    viewer.filesDropped ({ "/music/song.gp5" }, 0, 0);
    EXPECT_TRUE (loaded.isEmpty());
}

//==============================================================================
namespace
{
    // A song with a bit of everything the strip draws.
    std::unique_ptr<KSTabSong> everythingSong (int plainMeasures = 0)
    {
        // Each measure carries its own group of features, and the pixel checks later find them by
        // measure and beat index, so adding or moving a beat here shifts what they sample.
        // s.note() means the note just added, which is why its effects are set before the next
        // beat.
        SongBuilder s;
        s.measure();
        s.beat (4);                                   // 0: quarter rest
        s.beat (8, { { 6, 3 } }).voices[0].duration.isDotted = true; // 1: dotted eighth, unbeamed
        s.note().velocity = 95;
        s.beat (16, { { 1, 12 } });                   // 2
        s.note().velocity = 127;
        s.beat (16, { { 2, 7 } });                    // 3: ghost
        s.note().effect.isGhostNote = true;
        s.beat (4, { { 2, 5 } });                     // 4: hammer to 5
        s.note().effect.hammer = true;
        s.summarise();
        s.beat (4, { { 2, 7 } });                     // 5
        // One beam group runs from beat 2 to beat 3. beamSegment = 0 on both beats is the index of
        // that group in the list.
        s.track().measures.back().beamSegments = { { 2, 3 } };
        for (int i : { 2, 3 })
            s.track().measures.back().beats[(size_t) i].beamSegment = 0;
        s.track().measures.back().beats[2].beamToNext = true;
        s.track().measures.back().beats[3].beamFromPrevious = true;

        s.measure();
        s.marker ("\x05Verse");
        s.repeatOpen();
        for (int i = 0; i < 4; ++i)
        {
            auto& b = s.beat (4, { { 5, 2 } });
            s.note().effect.palmMute = true;
            s.summarise();
            if (i == 0)
                b.effect.strokeDirection = 2;
        }

        s.measure();
        s.repeatClose (2);
        // Bits count endings from 1: 0b101 has bits 0 and 2 set, which are endings 1 and 3.
        s.alternative (0b101);
        for (int i = 0; i < 3; ++i)
        {
            auto& b = s.beat (8, { { 3, 2 } });
            b.voices[0].duration.enters = 3;
            b.voices[0].duration.times = 2;
        }
        s.track().measures.back().tupletBrackets = { { 0, 2 } };
        s.beat (2, { { 4, 4 } });

        s.measure (3, 4);
        // The song's header and the track measure's copy of it are separate objects, so both get
        // the value.
        s.header().tripletFeel = s.track().measures.back().header.tripletFeel = 1;
        s.beat (4, { { 2, 7 } });
        s.note().effect.hasBend = true;
        s.note().effect.bendType = 1;
        // Hundredths of the number drawn: 150 is shown as "1½", and the 250 of the tremolo bar
        // below as "2½".
        s.note().effect.bendValue = 150;
        s.summarise();
        s.beat (4, { { 1, 5 } });
        s.note().effect.hasSlide = true;
        s.note().effect.slideType = 2;
        s.summarise();
        auto& bar = s.beat (4, { { 3, 0 } });
        s.note().effect.letRing = true;
        bar.effect.hasTremoloBar = true;
        bar.effect.tremoloBarType = 7;
        bar.effect.tremoloBarValue = 250;

        s.measure (3, 4);
        s.beat (2, { { 3, 0 } });
        s.note().isTied = true;
        // Points back at the let-ring beat above, measure 3, beat 2, which has the same string and
        // fret.
        s.note().tieSourceMeasure = 3;
        s.note().tieSourceBeat = 2;
        s.summarise();
        s.beat (4);
        // Measures 0 to 4 come before these, so 5 + i is the measure being built, and its second
        // beat is tied to its own first one. i % 20 keeps the frets from 0 to 19.
        for (int i = 0; i < plainMeasures; ++i)
        {
            s.measure();
            s.marker ("\x04Next");
            s.beat (2, { { 1, i % 20 } }).text = "\x09long text";
            s.beat (2, { { 1, i % 20 } });
            s.note().isTied = true;
            s.note().tieSourceMeasure = 5 + i;
            s.note().tieSourceBeat = 0;
            s.summarise();
        }
        return laidOut (s);
    }
}

TEST_F (TabViewFixture, TheStripDrawsStaffMeasuresAndBeats)
{
    rig.load (everythingSong());
    rig.player.requestPosition (2, 3); // the cursor away from what is sampled
    rig.player.blockStart();
    KSTabSongView song (rig.player);
    KSTabViewer viewer (nullptr, &song, &sink);
    const auto image = renderTab (viewer.tab);
    keepForReview (image, "everything");
    const auto& track = *rig.player.getTrack();
    const auto& m0 = track.measures[0];
    const int x0 = m0.layoutX;

    // Six grey string lines, and the first measure's double bar x, x+1, x+3.
    const int between = (m0.beats[4].layoutX + m0.beats[5].layoutX) / 2;
    // String lines stand 12 px apart from y = 43, so string 6 is at 103. Row 49 lies halfway
    // between the first two.
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (at (image, between, 43 + 12 * s), grey) << s;
    EXPECT_TRUE (isClear (image, between, 49));
    for (int dx : { 0, 1, 3 })
        EXPECT_EQ (at (image, x0 + dx, 50), grey) << dx;
    EXPECT_TRUE (isClear (image, x0 + 2, 50));
    // Closing bar.
    for (int dx : { 12, 10, 9 })
        EXPECT_EQ (at (image, track.layoutWidth - dx, 70), grey) << dx;

    // Dotted eighth on string 6: stem 103..132, one flag, the dot at (x+4, 128).
    {
        const int x = m0.beats[1].layoutX;
        EXPECT_EQ (at (image, x, 112), black);
        EXPECT_EQ (at (image, x, 131), black);
        EXPECT_TRUE (isClear (image, x, 133));
        EXPECT_EQ (at (image, x + 5, 132), black);
        EXPECT_TRUE (isClear (image, x + 6, 131));
        EXPECT_TRUE (isClear (image, x + 5, 128 - 3));
        EXPECT_EQ (at (image, x + 4, 128), black);
        EXPECT_EQ (at (image, x + 5, 129), black);
    }

    // Fret boxes cover the string line: 13 px for 12, 14 px for a ghost 7, 8 px for 5.
    struct Box
    {
        int beat, string, width;
    };
    // The left edge is x - width / 2 in whole numbers: 13 / 2 = 6, so the box for 12 covers x - 6
    // to x + 6. The line is grey again one pixel outside on both sides, which fixes the width
    // exactly.
    for (const auto& b : { Box { 2, 1, 13 }, Box { 3, 2, 14 }, Box { 4, 2, 8 } })
    {
        SCOPED_TRACE (b.beat);
        const int x = m0.beats[(size_t) b.beat].layoutX;
        const int left = x - b.width / 2, y = 43 + 12 * (b.string - 1);
        EXPECT_EQ (at (image, left - 1, y), grey);
        EXPECT_NE (at (image, left, y), grey);
        EXPECT_NE (at (image, left + b.width - 1, y), grey);
        EXPECT_EQ (at (image, left + b.width, y), grey);
    }
    // Row 59 is below string 2's line at 55 and the column is the box's left edge, so the sample
    // meets neither line nor digit, only the fill.
    EXPECT_EQ (at (image, m0.beats[4].layoutX - 4, 12 * 2 + 35), fretBox);

    // Two sixteenths in one segment: two full beams from xa to xb.
    {
        const int xa = m0.beats[2].layoutX, xb = m0.beats[3].layoutX;
        // Two rows per beam: 131 and 132 for the first, 128 and 129 for the second. Row 125, clear
        // in the middle, is where a third would come.
        for (int row : { 131, 132, 128, 129 })
        {
            EXPECT_EQ (at (image, xa, row), black) << row;
            EXPECT_EQ (at (image, xb, row), black) << row;
        }
        EXPECT_TRUE (isClear (image, (xa + xb) / 2, 125));
    }

    // Hammer-on on string 2 (an upper arc) labelled "H" between the beats.
    {
        const int xp = m0.beats[4].layoutX, x = m0.beats[5].layoutX;
        EXPECT_GT (inkIn (image, { (x + xp) / 2 - 8, 22, 16, 12 }), 5);
        EXPECT_GT (inkIn (image, { (x + xp) / 2 - 2, 46, 4, 3 }), 0);
    }

    // Marker, repeat open with its dots, palm mute run with one label and a dashed line.
    const auto& m1 = track.measures[1];
    {
        const int x = m1.layoutX;
        EXPECT_EQ (at (image, x + 1, 7), red);
        EXPECT_GT (inkIn (image, { x + 6, 0, 40, 12 }), 10);
        for (int dx : { -2, 0, 1, 3 })
            EXPECT_EQ (at (image, x + dx, 60), grey) << dx;
        EXPECT_GT (inkIn (image, { x + 5, 55, 12, 30 }), 4); // the two repeat dots
        const int first = m1.beats[0].layoutX, last = m1.beats[3].layoutX;
        EXPECT_EQ (at (image, last, 26), black);
        EXPECT_EQ (at (image, last, 31), black);
        // Starts right of the label and stops before the upright at the last beat, so it counts
        // the dashes alone.
        EXPECT_GT (inkIn (image, { first + 13, 27, last - first - 14, 3 }), 10);
        EXPECT_GT (inkIn (image, { first - 12, 22, 24, 12 }), 5);      // "PM"
        // Rows 22 to 26 stay above the band sampled for dashes, so ink here would mean a second
        // label.
        EXPECT_EQ (inkIn (image, { m1.beats[2].layoutX - 12, 22, 24, 5 }), 0); // only one label
        // Down-stroke arrow at x+8.
        EXPECT_EQ (at (image, first + 8, 60), black);
    }

    // Alternatives 1 and 3, the close count "2x", the tuplet "3" over its box.
    const auto& m2 = track.measures[2];
    {
        const int x = m2.layoutX;
        EXPECT_EQ (at (image, x, 15), black);
        EXPECT_EQ (at (image, x + 20, 11), black);
        EXPECT_GT (inkIn (image, { x - 2, 9, 14, 14 }), 5);
        EXPECT_GT (inkIn (image, { x + 6, 9, 14, 14 }), 5);
        const int e = track.measures[3].layoutX;
        EXPECT_EQ (at (image, e - 1, 100), grey);
        EXPECT_EQ (at (image, e - 3, 100), grey);
        EXPECT_GT (inkIn (image, { e - 12, 18, 24, 12 }), 5);
        const int xa = m2.beats[0].layoutX, xb = m2.beats[2].layoutX;
        EXPECT_EQ (at (image, xa, 137), black);
        EXPECT_EQ (at (image, xb, 137), black);
        // The number on its box in a gap of the bracket line, under the stems and inside the strip.
        const int mid = (xa + xb) / 2;
        EXPECT_EQ (at (image, xa + 1, 140), black);
        EXPECT_EQ (at (image, xb, 140), black);
        // 0xe6 is 230 of 255, the box's own see-through fill with nothing below it. Clear at mid -
        // 5 fixes its left edge, and 134 + 12 = 146 keeps it inside the 147 px strip.
        EXPECT_EQ (image.getPixelAt (mid - 4, 134).getAlpha(), 0xe6);
        EXPECT_TRUE (isClear (image, mid - 5, 134));
        EXPECT_LE (134 + 12, image.getHeight());
        const auto number = inkExtent (image, { mid - 4, 134, 8, 12 });
        EXPECT_GE (number.getHeight(), 8) << "the whole number shows";
        EXPECT_TRUE (isClear (image, mid - 4, 122)) << "nothing over the middle stem";
    }

    // New time signature, triplet-feel mark, bend, slide out, let ring, tied arc.
    const auto& m3 = track.measures[3];
    {
        const int x = m3.layoutX;
        EXPECT_GT (inkIn (image, { x, 56, 30, 34 }), 20);
        EXPECT_GT (inkIn (image, { x, 17, 51, 17 }), 20);
        const int xb = m3.beats[0].layoutX;
        EXPECT_GT (inkIn (image, { xb + 5, 12 * 2 + 19, 12, 12 }), 4); // bend glyph
        // "1½" on one row above the arrow, as tall as a fret number.
        const auto bendLabel = inkExtent (image, { xb - 9, 12 * 2 + 7, 40, 12 });
        EXPECT_GE (bendLabel.getHeight(), 8);
        EXPECT_GE (bendLabel.getWidth(), 10);
        const int xs = m3.beats[1].layoutX;
        EXPECT_GT (inkIn (image, { xs + 7, 42, 3, 3 }), 0); // (x+4, 40)-(x+12, 47) passes (x+8, 43.5)
        const int xr = m3.beats[2].layoutX;
        EXPECT_EQ (at (image, xr + 4, 10 * 3 + 35), grey);
        EXPECT_EQ (at (image, xr + 8, 10 * 3 + 36), grey);
        EXPECT_GT (inkIn (image, { xr - 27, 27, 48, 12 }), 4); // tremolo-bar shape
        EXPECT_GE (inkExtent (image, { xr - 23, 16, 40, 11 }).getHeight(), 8); // its "2½"
        const int xt = track.measures[4].beats[0].layoutX;
        // Starts at row 74, 7 px below string 3's line, so the line itself cannot supply the ink.
        EXPECT_GT (inkIn (image, { (xr + xt) / 2 - 1, 24 + 48 + 2, 3, 3 }), 0); // bottom of the tie arc
    }
    // A later measure with the same time signature shows none.
    EXPECT_EQ (inkIn (image, { track.measures[4].layoutX + 2, 56, 25, 10 }), 0);
}

TEST_F (TabViewFixture, RestsAndTheCursor)
{
    SongBuilder s;
    s.measure();
    for (int v : { 4, 8, 16, 32 })
        s.beat (v);
    s.beat (2).voices[0].duration.isDotted = true;
    rig.load (laidOut (s));
    KSTabSongView song (rig.player);
    KSTabViewer viewer (nullptr, &song, &sink);
    const auto image = renderTab (viewer.tab);
    keepForReview (image, "rests");
    const auto& beats = rig.player.getTrack()->measures[0].beats;

    // The cursor stands on beat 0: filled, framed in black.
    const int x = beats[0].layoutX;
    EXPECT_EQ (at (image, x - 7, 37), black);
    EXPECT_EQ (at (image, x + 7, 110), black);
    // 0xcc is 204 of 255, a fill that lets the strip show through. Row 105 is below the last
    // string line at 103, so the clear pixel at x - 8 really marks the cursor's edge.
    EXPECT_EQ (image.getPixelAt (x - 6, 105).getAlpha(), 0xcc);
    EXPECT_TRUE (isClear (image, x - 8, 105));

    // Each rest draws its glyph in its own box; the half rest is a block with a dot.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_GT (inkIn (image, { beats[i].layoutX - 13, 32, 26, 29 }), 10) << i;
    const int xh = beats[4].layoutX;
    EXPECT_EQ (at (image, xh - 5, 59), black);
    EXPECT_EQ (at (image, xh + 3, 63), black);
    EXPECT_TRUE (isClear (image, xh - 6, 59));
    EXPECT_EQ (at (image, xh + 5, 62), black);
    EXPECT_EQ (at (image, xh + 6, 63), black);
}

TEST_F (TabViewFixture, NothingIsDrawnForATrackThatWasNotLaidOut)
{
    rig.load (everythingSong());
    KSTabSongView song (rig.player);
    KSTabViewer viewer (nullptr, &song, &sink);
    SongBuilder other;
    other.quarters (1);
    rig.load (laidOut (other)); // the player moved on; the strip was not told
    const auto image = renderTab (viewer.tab);
    EXPECT_EQ (inkIn (image, image.getBounds()), 0);
}

TEST_F (TabViewFixture, AClippedPaintGivesTheSamePixelsAsAFullPaint)
{
    rig.load (everythingSong (30));
    KSTabSongView song (rig.player);
    KSTabViewer viewer (nullptr, &song, &sink);
    const auto full = renderTab (viewer.tab);
    const int w = viewer.tab.getWidth();
    // The largest difference over the four channels, so one channel off by 2 fails even when the
    // others agree.
    const auto channelsApart = [] (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()),
                           std::abs ((int) a.getRed() - (int) b.getRed()),
                           std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()));
    };
    for (const auto& clip : { juce::Rectangle<int> (0, 0, 120, 147), juce::Rectangle<int> (w / 3, 0, 90, 147),
                              juce::Rectangle<int> (w / 2 - 7, 0, 15, 147), juce::Rectangle<int> (w - 150, 0, 150, 147) })
    {
        SCOPED_TRACE (clip.toString());
        const auto skipping = renderTab (viewer.tab, clip);
        viewer.tab.setSkipsMeasuresOutsideClip (false);
        const auto everyMeasure = renderTab (viewer.tab, clip);
        // Switched back on because the next clip starts with the skipping paint.
        viewer.tab.setSkipsMeasuresOutsideClip (true);

        // Skipping changes no pixel of the same clipped paint; against the
        // unclipped paint only the renderer's rounding of shapes cut at the
        // clip's edge may differ, by one step.
        int differing = 0, apart = 0, inked = 0;
        juce::Point<int> first;
        for (int y = clip.getY(); y < clip.getBottom(); ++y)
            for (int x = clip.getX(); x < clip.getRight(); ++x)
            {
                const auto p = skipping.getPixelAt (x, y);
                if (p != everyMeasure.getPixelAt (x, y) && differing++ == 0)
                    first = { x, y };
                apart = juce::jmax (apart, channelsApart (p, full.getPixelAt (x, y)));
                inked += p.getAlpha() > 0 ? 1 : 0;
            }
        EXPECT_EQ (differing, 0) << "first at " << first.toString();
        EXPECT_LE (apart, 1);
        // Keeps two blank images from passing as equal. The 15 px clip holds 6 x 15 = 90 pixels of
        // string lines, so even there something else has to be drawn.
        EXPECT_GT (inked, 100);
    }
}


// Keeping the cursor in sight: (view width, view x, cursor x, content width) → view x.
TEST (TabCursorFollow, KeepsTheCursorInsideFortyPixelMargins)
{
    // Centring subtracts half the width: 970 - 500 = 470 and 2030 - 500 = 1530, while 300 - 500 is
    // held at 0. Near the content's end the cursor goes 40 px from the left instead, 3980 - 40 =
    // 3940, although 3940 + 1000 passes 4300: the result is not cut to the content's length, which
    // the viewport does when it is scrolled.
    const struct
    {
        int w, x, c, l, expected;
        const char* name;
    } cases[] = {
        { 1000, 0, 500, 5000, 0, "well inside: unchanged" },
        { 1000, 0, 970, 5000, 470, "30 px from the right edge, much content after: recentred" },
        { 1000, 0, 1200, 5000, 700, "past the right edge: recentred" },
        { 1000, 3000, 3980, 4300, 3940, "near the content's end: 40 px from the left edge" },
        { 1000, 2000, 2030, 5000, 1530, "30 px from the left edge: recentred" },
        { 1000, 2000, 300, 5000, 0, "before the view, near the start: 0" },
        { 1000, 2000, 2040, 5000, 2000, "exactly 40 px inside: unchanged" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KSTab::followedViewX (c.w, c.x, c.c, c.l), c.expected) << c.name;
}
