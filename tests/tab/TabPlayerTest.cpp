// The tab player's walk through a song on the real engine clock: play order,
// loops, start and stop, retuning, relocation, transport commands and the
// song hand-over.

#include "tests/tab/TabTestSupport.h"

#include <gtest/gtest.h>

using tabtest::Rig;
using tabtest::SongBuilder;

namespace
{
    constexpr int samplesPerQuarter = 128; // the rig's increment is 1/128 quarter
    constexpr int samplesPerWhole = 4 * samplesPerQuarter;

    // Measures of one whole note each, at fret = measure number, so the
    // start commands spell out the play order.
    struct MeasureShape
    {
        bool repeatOpen = false;
        // Counts the returns, not the passes: without endings, a close of 2 plays the section
        // three times, as in 1, 2, 3, 2, 3, 2, 3, 4. Zero means the measure closes nothing.
        int repeatClose = 0;
        // Bit mask with ending 1 in bit 0, so 0b101 plays on passes 1 and 3. Zero means the
        // measure belongs to no ending.
        int alternative = 0;
        bool empty = false;
    };

    // Frets begin at 1 because the export check keeps only notes above 64, where fret 0 of string
    // 1 would be lost. They must also stay within the 22 frets that TabPlayerNotesTest.cpp allows,
    // which limits the number of measures.
    std::unique_ptr<KSTabSong> wholeNoteSong (const std::vector<MeasureShape>& shapes)
    {
        SongBuilder b;
        for (size_t i = 0; i < shapes.size(); ++i)
        {
            // Comes first in each round, since the calls after it describe the measure it has just
            // added.
            b.measure();
            if (shapes[i].repeatOpen)
                b.repeatOpen();
            b.repeatClose (shapes[i].repeatClose);
            b.alternative (shapes[i].alternative);
            if (! shapes[i].empty)
                b.beat (1, { { 1, (int) i + 1 } });
        }
        return b.build();
    }

    std::vector<int> playedFrets (const Rig& rig)
    {
        std::vector<int> frets;
        for (const auto& e : rig.starts())
            frets.push_back (e.cmd.fret);
        return frets;
    }

    struct OrderCase
    {
        const char* name;
        std::vector<MeasureShape> measures;
        bool loop;
        // For a looping row this equals the number of starts expected. For a row that stops it
        // must exceed the length of the play order, so that the wrap falls inside the render.
        int measuresToRender;
        std::vector<int> order;
        bool stopsAtWrap;
    };
}

TEST (TabPlayer, PlayOrderFollowsRepeatsEndingsAndLoops)
{
    const MeasureShape plain {};
    MeasureShape open;
    open.repeatOpen = true;
    MeasureShape empty;
    empty.empty = true;
    // With closing (3, 0b101) as measure 3 and closing (3, 0b1010) as measure 5, passes 1 and 3
    // play 1, 2, 3 and turn back, passes 2 and 4 play 1, 2, 4, 5, and after the fourth pass the
    // song goes on to 6.
    const auto closing = [] (int times, int endings = 0)
    {
        MeasureShape m;
        m.repeatClose = times;
        m.alternative = endings;
        return m;
    };
    // An ending that does not turn back: after closing (1, 0b1), the second pass skips the first
    // ending, plays this measure and carries on into the next.
    const auto ending = [] (int endings)
    {
        MeasureShape m;
        m.alternative = endings;
        return m;
    };
    // With 0 it opens a new repeat outside the endings before it, so measures 4 and 5 play as 4,
    // 5, 4, 5 once those endings are over.
    const auto openEnding = [] (int endings)
    {
        MeasureShape m;
        m.repeatOpen = true;
        m.alternative = endings;
        return m;
    };

    // The ending layouts against the order a musician reads them in (measure
    // numbers from 1; endings as bit masks, 0b101 = endings 1 and 3).
    const OrderCase cases[] = {
        { "repeat closed twice", { plain, open, closing (2), plain }, false, 12, { 1, 2, 3, 2, 3, 2, 3, 4 }, true },
        { "two endings", { plain, open, closing (1, 0b1), ending (0b10), plain }, false, 10, { 1, 2, 3, 2, 4, 5 }, true },
        { "three endings", { open, closing (1, 0b1), closing (1, 0b10), ending (0b100), plain }, false, 10,
          { 1, 2, 1, 3, 1, 4, 5 }, true },
        { "three endings, each close counting the passes", { open, closing (2, 0b1), closing (2, 0b10), ending (0b100), plain },
          false, 10, { 1, 2, 1, 3, 1, 4, 5 }, true },
        { "a first ending of two bars", { open, ending (0b1), closing (1, 0b1), ending (0b10), plain }, false, 10,
          { 1, 2, 3, 1, 4, 5 }, true },
        { "one bar in two endings", { open, closing (1, 0b11), ending (0b100), plain }, false, 10, { 1, 2, 1, 2, 1, 3, 4 },
          true },
        { "a first ending only", { open, closing (1, 0b1), plain }, false, 6, { 1, 2, 1, 3 }, true },
        { "the last ending closes too", { open, closing (1, 0b1), closing (1, 0b10), plain }, false, 8, { 1, 2, 1, 3, 4 },
          true },
        { "endings 1 and 3, 2 and 4, a bar between", { open, plain, closing (3, 0b101), plain, closing (3, 0b1010), plain },
          false, 20, { 1, 2, 3, 1, 2, 4, 5, 1, 2, 3, 1, 2, 4, 5, 6 }, true },
        { "endings before a bar that closes", { open, ending (0b101), ending (0b10), closing (3), plain }, false, 16,
          { 1, 2, 4, 1, 3, 4, 1, 2, 4, 1, 4, 5 }, true },
        { "a repeat after the endings", { open, closing (1, 0b1), ending (0b10), openEnding (0), closing (1) }, false, 10,
          { 1, 2, 1, 3, 4, 5, 4, 5 }, true },
        { "loop on", { plain, plain }, true, 5, { 1, 2, 1, 2, 1 }, false },
        { "loop off", { plain, plain }, false, 5, { 1, 2 }, true },
        { "empty measures in the middle and at the end", { plain, empty, plain, empty }, false, 6, { 1, 3 }, true },
        { "empty measures looped", { plain, empty, plain, empty }, true, 4, { 1, 3, 1, 3 }, false },
        { "empty first measure", { empty, plain, plain }, true, 4, { 2, 3, 2, 3 }, false },
        { "empty first measure, loop off", { empty, plain, plain }, false, 5, { 2, 3 }, true },
        { "song opening with a repeat", { open, plain }, true, 3, { 1, 2, 1 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.host.values[KSTabPlayer::loopParam] = c.loop ? 1.0f : 0.0f;
        rig.load (wholeNoteSong (c.measures));
        rig.play();
        // Ends half a measure after the last possible start, so no start sits on the edge of the
        // render. Five measures give 2304 samples, with starts from 0 to 2048.
        rig.render (c.measuresToRender * samplesPerWhole - samplesPerWhole / 2);

        EXPECT_EQ (playedFrets (rig), c.order);
        const auto starts = rig.starts();
        // The first beat fires at the clock's first tick, the others a whole note apart.
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_EQ (starts[i].sample, (int64_t) i * samplesPerWhole) << "beat " << i;

        EXPECT_EQ (rig.player.isActive(), ! c.stopsAtWrap);
        // Looping rows have no last beat, so there is no finite order to export and no stop to
        // check.
        if (c.stopsAtWrap)
        {
            // The MIDI export reads the track in the same order: string 1's notes at 64 + fret.
            juce::MidiFile file;
            ASSERT_TRUE (rig.player.exportFile (&file).isNotEmpty());
            std::vector<int> exported;
            for (const auto* e : *file.getTrack (0))
                if (e->message.isNoteOn() && e->message.getNoteNumber() > 64)
                    exported.push_back (e->message.getNoteNumber() - 64);
            EXPECT_EQ (exported, c.order) << "export";

            const auto offs = rig.host.writesOf (KSTabPlayer::playParam);
            ASSERT_FALSE (offs.empty());
            EXPECT_EQ (offs.back().value, 0.0f);
            // Message 10 follows the stop, at the sample where measure 1 would have played again.
            ASSERT_FALSE (rig.host.messages.empty());
            EXPECT_EQ (rig.host.messages.back().index, KSTabPlayer::positionMessage);
            // Holds for trailing empty measures as well: in { plain, empty, plain, empty } the
            // last start is at 512 and the message comes at 1024.
            EXPECT_EQ (rig.host.messages.back().sample, starts.back().sample + samplesPerWhole);
            // A stopped player must leave no clock behind on the engine.
            EXPECT_EQ (rig.engine.clockCount(), 0);
        }
    }
}

TEST (TabPlayer, StartAndStopSetTheInstrumentUpAndBack)
{
    Rig rig;
    // Set before the start so that there is a value to bring back: auto legato goes from 1 to 0
    // while playing and returns to 1 after the stop.
    rig.host.values[KSTabPlayer::autoLegatoParam] = 1.0f;
    rig.host.values[KSTabPlayer::playModeParam] = 2.0f;
    SongBuilder b;
    b.quarters (3, 2);
    rig.load (b.build());
    rig.play();
    rig.render (1);

    // Takes the final write, so earlier writes to the same parameter do not matter. There must be
    // at least one, since back() on an empty list is undefined.
    const auto last = [&rig] (int index) { return rig.host.writesOf (index).back().value; };
    EXPECT_EQ (last (KSTabPlayer::playModeParam), 0.0f);
    EXPECT_EQ (last (KSTabPlayer::autoLegatoParam), 0.0f);
    EXPECT_EQ (last (KSTabPlayer::bendRangeParam), 12.0f);
    EXPECT_EQ (last (KSTabPlayer::chordModeParam), 1.0f);

    // Brings the total to 385 samples, well past the end of the two quarters at 256, so the stop
    // has already happened when the values are read.
    rig.render (3 * samplesPerQuarter); // plays both beats, then stops at the wrap
    EXPECT_FALSE (rig.player.isActive());
    EXPECT_FLOAT_EQ (last (KSTabPlayer::bendRangeParam), 2.1f);
    EXPECT_EQ (last (KSTabPlayer::pitchBendParam), 0.0f);
    EXPECT_EQ (last (KSTabPlayer::vibratoParam), 0.0f);
    EXPECT_EQ (last (KSTabPlayer::autoLegatoParam), 1.0f);
    EXPECT_EQ (last (KSTabPlayer::chordModeParam), 0.0f);
    EXPECT_EQ (last (KSTabPlayer::strumToggleParam), 0.0f);
    EXPECT_EQ (rig.commandsOf (KSVoiceCommand::fadeOutAll).size(), 1u);
    // Key 24 back to the default articulation, as the stop's last key.
    const auto notes = rig.recorder.notes();
    ASSERT_GE (notes.size(), 2u);
    EXPECT_EQ (notes.back().note, 24);
    EXPECT_FALSE (notes.back().on);

    // A stopped song starts again where it stopped: at measure 1.
    rig.play();
    rig.render (1);
    EXPECT_EQ (rig.starts().back().cmd.fret, 3);
    EXPECT_EQ (rig.player.getMeasureIndex(), 0);
}

// In the D standard row each string lies two semitones below standard, from 62 - 64 to 38 - 40, so
// the tuners read -2. In the last row string 1 is at 65, one above 64, which its tuner cannot
// reach, so parameter 311 stays at the -1 set beforehand.
TEST (TabPlayer, StartRetunesFromTheTrackAndStopRestores)
{
    struct Case
    {
        const char* name;
        std::array<int, 6> tuning; // string 1 first
        std::array<float, 6> tuners; // parameters 306 (string 6) .. 311 (string 1)
    };
    const Case cases[] = {
        { "D standard", { 62, 57, 53, 48, 43, 38 }, { -2, -2, -2, -2, -2, -2 } },
        { "drop C", { 62, 57, 53, 48, 43, 36 }, { -2, 0, 0, 0, 0, 0 } },
        { "string 1 above standard", { 65, 59, 55, 50, 45, 40 }, { 0, 0, 0, 0, 0, -1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.host.values[311] = -1.0f; // a tuner the track cannot reach keeps its value
        SongBuilder b;
        // Index 0 is string 1, so the tuning goes in as listed, whereas the tuner check below runs
        // from string 6 at 306 to string 1 at 311.
        for (int s = 0; s < 6; ++s)
            b.track().strings[(size_t) s].tuning = c.tuning[(size_t) s];
        b.quarters (0);
        rig.load (b.build());
        rig.play();
        rig.render (1);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (rig.host.values[(size_t) (306 + i)], c.tuners[(size_t) i]) << 306 + i;

        // Stops through the play parameter instead of waiting for the wrap; one more sample is
        // rendered before the tuners are read.
        rig.host.setParameter (KSTabPlayer::playParam, 0.0f);
        rig.render (1);
        // Expects 0 on 311 too, although it stood at -1 before the start.
        for (int i = 306; i <= 311; ++i)
            EXPECT_EQ (rig.host.values[(size_t) i], 0.0f) << i;
    }
}

TEST (TabPlayer, SwingDisplacesBeatsByWholeTicks)
{
    // The pass with swing 0 is the control: no beat may be displaced at all, while with 10 at
    // least one of the 40 must be.
    for (const int swing : { 0, 10 })
    {
        Rig rig;
        rig.host.values[KSTabPlayer::swingParam] = (float) swing;
        // The song is a single measure, so the loop has to be on for 40 quarters to play.
        rig.host.values[KSTabPlayer::loopParam] = 1.0f;
        SongBuilder b;
        b.quarters (1);
        rig.load (b.build());
        rig.play();
        bool anyOffset = false;
        for (int beat = 0; beat < 40; ++beat)
        {
            rig.render (samplesPerQuarter);
            // The offset is in quarters and a tick is 1/960 of one. Ten ticks are about 1.3
            // samples at this increment, too few to recognise whole ticks from the start
            // positions, so the player's own value is read.
            const double ticks = rig.player.offset * 960.0;
            EXPECT_DOUBLE_EQ (ticks, std::round (ticks));
            EXPECT_LE (std::abs (ticks), (double) swing);
            anyOffset = anyOffset || ticks != 0.0;
        }
        EXPECT_EQ (anyOffset, swing > 0);
    }
}

TEST (TabPlayer, LocatePositionSnapsToMeasuresAndBeats)
{
    Rig rig;
    SongBuilder b;
    for (int m = 0; m < 5; ++m)
        b.quarters (m);
    rig.load (b.build());

    // Positions count measures from 0. 2.996 lies 0.004 short of measure 3 and snaps to its first
    // beat; 1.5 below is halfway through measure 1, which is beat 2 of 4.
    EXPECT_TRUE (rig.player.locatePosition (2.996));
    EXPECT_EQ (std::make_pair (rig.player.getMeasureIndex(), rig.player.getBeatIndex()), std::make_pair (3, 0));
    EXPECT_TRUE (rig.player.locatePosition (1.5));
    EXPECT_EQ (std::make_pair (rig.player.getMeasureIndex(), rig.player.getBeatIndex()), std::make_pair (1, 2));
    // Taken before the refused call: 1.3 is 1.2 beats into measure 1, too far from a beat to snap.
    // A refusal must change neither the position nor the number of messages.
    const int messages = rig.host.messageCount (KSTabPlayer::positionMessage);
    EXPECT_FALSE (rig.player.locatePosition (1.3));
    EXPECT_EQ (std::make_pair (rig.player.getMeasureIndex(), rig.player.getBeatIndex()), std::make_pair (1, 2));
    EXPECT_EQ (rig.host.messageCount (KSTabPlayer::positionMessage), messages);
    // The five measures run from 0 to 4, so 5.0 is the first position past the end. The huge value
    // and the NaN have to be refused before any conversion to int, which is undefined for both.
    for (const double outside : { 5.0, 7.5, -0.5, 1.0e12, std::nan ("") })
        EXPECT_FALSE (rig.player.locatePosition (outside)) << outside;
}

TEST (TabPlayer, RelocationWhilePlayingRestartsAtTheNewBeat)
{
    Rig rig;
    rig.host.values[KSTabPlayer::loopParam] = 1.0f;
    SongBuilder b;
    for (int m = 0; m < 4; ++m)
        b.quarters (m + 1);
    rig.load (b.build());
    rig.play();
    rig.render (samplesPerQuarter + samplesPerQuarter / 2); // mid-beat 2 of measure 1
    ASSERT_EQ (rig.starts().size(), 2u);

    // Both indices count from 0: this is the last beat of the third measure, which plays fret 3,
    // and the beat after it is the first of the fourth, with fret 4.
    ASSERT_TRUE (rig.player.setPosition (2, 3));
    // The new beat starts on the first sample of this render and the next one 128 samples later,
    // so a bare quarter would end one sample too soon to see it.
    rig.render (samplesPerQuarter + 1);
    const auto starts = rig.starts();
    ASSERT_GE (starts.size(), 4u);
    EXPECT_EQ (starts[2].cmd.fret, 3); // measure 3, last beat, at once
    EXPECT_EQ (starts[3].cmd.fret, 4);
    EXPECT_NEAR ((double) (starts[3].sample - starts[2].sample), samplesPerQuarter, 1.0);
}

TEST (TabPlayer, TransportCommands)
{
    Rig rig;
    SongBuilder b;
    for (int m = 0; m < 5; ++m)
    {
        b.quarters (m);
        if (m == 1)
            b.marker ("tA");
        if (m == 3)
            b.marker ("tB");
    }
    rig.load (b.build());

    struct Step
    {
        int type, measure, beat, expectedMeasure, expectedBeat;
    };
    // The rows build on each other, each beginning where the last one ended. With markers at
    // measures 1 and 3, command 25 goes to the next marker and 22 to the previous one; 24 and 23
    // move by one measure and stay put at the ends; 26 goes to the last measure, 21 to the first,
    // and 20 to the position it carries.
    const Step steps[] = {
        { 22, 0, 0, 0, 0 }, // no marker before measure 1: nothing
        { 25, 0, 0, 1, 0 }, { 25, 0, 0, 3, 0 },
        { 25, 0, 0, 3, 0 }, // no later marker: nothing
        { 22, 0, 0, 1, 0 }, { 23, 0, 0, 0, 0 }, { 23, 0, 0, 0, 0 }, { 24, 0, 0, 1, 0 }, { 26, 0, 0, 4, 0 },
        { 24, 0, 0, 4, 0 }, { 21, 0, 0, 0, 0 }, { 20, 2, 3, 2, 3 },
        { 20, 2, 4, 2, 3 }, // outside the measure: refused
        { 5, 0, 0, 2, 3 },  // not a transport command
    };
    for (const auto& s : steps)
    {
        KSVoiceCommand c;
        c.type = s.type;
        c.positionMeasure = s.measure;
        c.positionBeat = s.beat;
        // No block is rendered between the rows, so a stopped player has to move within the call
        // itself.
        rig.player.handleCommand (c);
        EXPECT_EQ (std::make_pair (rig.player.getMeasureIndex(), rig.player.getBeatIndex()),
                   std::make_pair (s.expectedMeasure, s.expectedBeat))
            << "command " << s.type;
    }

    KSVoiceCommand play;
    // 18 starts and 19 stops. Unlike the moves above, both are checked after a sample has been
    // rendered.
    play.type = 18;
    rig.player.handleCommand (play);
    rig.render (1);
    EXPECT_TRUE (rig.player.isActive());
    play.type = 19;
    rig.player.handleCommand (play);
    rig.render (1);
    EXPECT_FALSE (rig.player.isActive());
}

TEST (TabPlayer, SongHandOverStopsThePlayerAndFreesTheOldSongOffTheAudioThread)
{
    Rig rig;
    // With the loop on, reaching the song's end cannot stop the player, so the stop seen below is
    // the work of the hand-over.
    rig.host.values[KSTabPlayer::loopParam] = 1.0f;
    EXPECT_FALSE (rig.player.hasSong());

    SongBuilder first;
    first.quarters (1);
    rig.player.publishSong (first.build(), 0);
    // hasSong() already counts a song that is waiting, while getSong() returns the one the player
    // has taken.
    EXPECT_TRUE (rig.player.hasSong());
    EXPECT_EQ (rig.player.getSong(), nullptr); // not before a block boundary
    rig.render (1);
    ASSERT_NE (rig.player.getSong(), nullptr);
    rig.play();
    rig.render (samplesPerQuarter);
    EXPECT_TRUE (rig.player.isActive());

    SongBuilder second;
    second.quarters (7);
    second.quarters (8);
    second.quarters (9);
    // The last two arguments are the measure and beat to begin at. Measure 2 holds fret 9, which
    // the restart below must play first.
    rig.player.publishSong (second.build(), 0, 2, 0);
    EXPECT_EQ (rig.player.collectRetiredSongs(), 0); // still held by the player
    rig.render (1);
    EXPECT_FALSE (rig.player.isActive());
    EXPECT_EQ (rig.host.values[KSTabPlayer::playParam], 0.0f);
    EXPECT_EQ (rig.player.getMeasureIndex(), 2); // a reload keeps the measure
    EXPECT_EQ (rig.host.messageCount (KSTabPlayer::tabLoadedMessage), 2);
    // The first song can be collected only after the block that swapped it out; the same call
    // before that block returned 0.
    EXPECT_EQ (rig.player.collectRetiredSongs(), 1);

    rig.play();
    rig.render (1);
    EXPECT_EQ (rig.starts().back().cmd.fret, 9);

    // A song replaced before any block took it is freed by the publisher.
    SongBuilder a, c;
    a.quarters (1);
    c.quarters (2);
    // No block runs between these two calls, so the second song replaces the first while it still
    // waits, and the next render takes the song with fret 2.
    rig.player.publishSong (a.build(), 0);
    rig.player.publishSong (c.build(), 0);
    rig.render (1);
    EXPECT_EQ (rig.player.getSong()->tracks[0].measures[0].beats[0].voices[0].notes[0].fret, 2);
}

TEST (TabPlayer, OnlyPlayableSongsAreInstalled)
{
    struct Case
    {
        const char* name;
        // Changes one property of an otherwise playable track, so a refusal can be traced to that
        // property. A refused song must not be left waiting either, hence the hasSong() check.
        std::function<void (KSTabTrack&)> spoil;
    };
    const Case cases[] = {
        { "percussion", [] (KSTabTrack& t) { t.isPercussion = true; } },
        { "twelve strings", [] (KSTabTrack& t) { t.isTwelveString = true; } },
        { "banjo", [] (KSTabTrack& t) { t.isBanjo = true; } },
        { "two staves", [] (KSTabTrack& t) { t.hasTwoStaves = true; } },
        { "seven strings", [] (KSTabTrack& t) { t.strings.push_back ({ 7, 35 }); } },
        { "no measures", [] (KSTabTrack& t) { t.measures.clear(); } },
        { "no beats", [] (KSTabTrack& t) { t.measures[0].beats.clear(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        SongBuilder b;
        b.quarters (1);
        c.spoil (b.track());
        EXPECT_FALSE (rig.player.installSong (b.build(), "/tabs/x.gp5"));
        EXPECT_FALSE (rig.player.hasSong());
    }

    Rig rig;
    // A tempo of 0 is unusable, and songTempo() is expected to report 120 in its place.
    SongBuilder b (0); // no tempo
    // The copy goes in front, which moves the builder's own track to index 1. Index 0 is then
    // marked as percussion, so installSong() has to pass over it and choose track 1: one
    // unplayable track does not rule out the song.
    b.song->tracks.insert (b.song->tracks.begin(), b.track());
    b.quarters (1);
    b.song->tracks[0].isPercussion = true;
    EXPECT_TRUE (rig.player.installSong (b.build(), "/tabs/My Song.gp5"));
    EXPECT_EQ (rig.player.songTempo(), 120);
    EXPECT_EQ (rig.host.values[KSTabPlayer::trackParam], 1.0f);
    // Two tracks make 1 the highest index the parameter may take.
    EXPECT_EQ (rig.host.parameterMaximum (KSTabPlayer::trackParam), 1.0f);
    rig.render (1);
    EXPECT_EQ (rig.player.getTrackIndex(), 1);
    // The title is the file name without its folder and extension, with a t in front.
    EXPECT_EQ (rig.player.getSong()->title, "tMy Song");
}
