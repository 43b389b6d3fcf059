/*
 * Drives the strum and chord clocks through an engine and compares the recorded events with lists
 * of sample, status and data. One tick per sample makes tick numbers and sample positions the
 * same. Both clocks are run to their own end and also removed early, when the held controller must
 * be let go but no fade may follow.
 */
#include "tests/engine/StrumTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include "engine/KSChord.h"
#include "engine/KSChordClock.h"
#include "engine/KSStrumClock.h"

#include <gtest/gtest.h>

using strumtest::Entry;

namespace
{
    struct Ev
    {
        int64_t sample;
        int status, data1, data2;
        bool operator== (const Ev& o) const
        {
            return sample == o.sample && status == o.status && data1 == o.data1 && data2 == o.data2;
        }
    };

    // GoogleTest prints with this when a comparison fails. The status is shown in hex, then the
    // stream is set back to decimal.
    std::ostream& operator<< (std::ostream& os, const Ev& e)
    {
        return os << "{" << e.sample << ", 0x" << std::hex << e.status << std::dec << ", " << e.data1 << ", " << e.data2
                  << "}";
    }

    // Also checks that each event carries offset -1 and comes from the player, so the expected
    // lists can leave both out.
    std::vector<Ev> events (const strumtest::Recorder& r)
    {
        std::vector<Ev> out;
        for (const auto& e : r.only (Entry::event))
        {
            EXPECT_EQ (e.ev.sampleOffset, -1);
            EXPECT_EQ (e.ev.source, KSEngineEvent::fromPlayer);
            out.push_back ({ e.sample, e.ev.status, e.ev.data1, e.ev.data2 });
        }
        return out;
    }

    bool fadedOut (const strumtest::Recorder& r)
    {
        for (const auto& e : r.only (Entry::command))
            if (e.cmd.type == KSVoiceCommand::fadeOutAll)
                return true;
        return false;
    }

    // Times are absolute, 1000 to 1040, and the clock plays them as ticks from its start: the
    // strike at 1005 sounds at sample 5. The fourth number plus 38 gives the expected note, as in
    // 9 + 38 = 47.
    KSStrumBlockStrikes block (bool upstroke, bool muted)
    {
        KSStrumBlockStrikes b;
        b.begin = 1000;
        b.end = 1040;
        b.strikes = { { 1000, 90, 0, 2 }, { 1005, 80, 1, 9 }, { 1010, 70, 2, 14 } };
        b.firstMessage[0] = 0x90;
        b.firstMessage[1] = 25;
        b.firstMessage[2] = 64;
        b.firstMessageSize = 3;
        b.upstroke = upstroke;
        b.muted = muted;
        return b;
    }
}

TEST (StrumClock, PlaysTheBlocksStrikesOnTheirTicks)
{
    strumtest::Rig rig;
    const std::atomic<double> tickPerSample { 1.0 };
    KSStrumClock clock (rig.engine, block (false, false), true);
    EXPECT_EQ (clock.getLength(), 40);
    rig.engine.addClock (&clock, 1.0, 1.0, &tickPerSample, 0.0, true, false);
    // Longer than the block's 40 ticks, so the clock ends by itself.
    rig.render (60);

    const std::vector<Ev> expected {
        { 0, 0xB0, 118, 100 },                                          // strum hold
        { 0, 0x90, 25, 64 },  { 0, 0x80, 25, 80 },                      // key switch
        { 0, 0x90, 31, 31 },  { 0, 0x80, 31, 30 },  { 0, 0x90, 40, 90 }, // string key, note
        { 5, 0x90, 32, 32 },  { 5, 0x80, 32, 30 },  { 5, 0x90, 47, 80 },
        { 10, 0x90, 33, 33 }, { 10, 0x80, 33, 30 }, { 10, 0x90, 52, 70 },
        { 40, 0xB0, 118, 0 }, // the engine stops the finished clock, which ends the hold
    };
    EXPECT_EQ (events (rig.recorder), expected);
    EXPECT_TRUE (fadedOut (rig.recorder));
    EXPECT_EQ (rig.engine.clockCount(), 0);
}

TEST (StrumClock, UpstrokeReversesMuteMarksAndStopEndsTheHold)
{
    strumtest::Rig rig;
    const std::atomic<double> tickPerSample { 1.0 };
    KSStrumClock clock (rig.engine, block (true, true), false);
    ASSERT_EQ (clock.getStrikes().size(), 3u);
    // The list is turned round but the strike keeps its tick: note 52 stays at 1010 - 1000 = 10.
    EXPECT_EQ (clock.getStrikes()[0].note, 52);
    EXPECT_EQ (clock.getStrikes()[0].time, 10);

    rig.engine.addClock (&clock, 1.0, 1.0, &tickPerSample, 0.0, true, false);
    // Renders samples 0 to 11; the removal takes effect in the next render, hence the closing
    // event at 12.
    rig.render (12);
    rig.engine.removeClock (&clock);
    rig.render (4);

    const auto ev = events (rig.recorder);
    ASSERT_GE (ev.size(), 2u);
    EXPECT_EQ (ev.front(), (Ev { 0, 0xB0, 118, 60 }));
    EXPECT_EQ (ev.back(), (Ev { 12, 0xB0, 118, 0 }));
    EXPECT_FALSE (fadedOut (rig.recorder));
    EXPECT_EQ (rig.engine.clockCount(), 0);
}

TEST (ChordClock, ArpeggiatesThenRestsAndFadesOut)
{
    strumtest::Rig rig;
    const std::atomic<double> tickPerSample { 1.0 };
    KSChord chord;
    // A fret of -1 leaves the string out, so five remain. A note is the open string plus the fret:
    // 45 + 3 = 48.
    const int frets[] = { -1, 3, 2, 0, 1, 0 };
    std::copy (std::begin (frets), std::end (frets), chord.frets);
    const int32_t open[] = { 40, 45, 50, 55, 59, 64 };

    KSChordClock clock (rig.engine, chord, 10, open);
    ASSERT_EQ (clock.numStrings(), 5);
    rig.engine.addClock (&clock, 1.0, 1.0, &tickPerSample, 0.0, true, false);
    rig.render (200);

    std::vector<Ev> expected { { 0, 0xB0, 64, 100 }, { 0, 0x90, 24, 80 }, { 0, 0x80, 24, 80 } };
    const int notes[] = { 48, 52, 55, 60, 64 };
    // The previous note is released before the next string's key is pressed, at the same sample:
    // at 10, note 48 ends and then 52 starts.
    for (int i = 0; i < 5; ++i)
    {
        if (i > 0)
            expected.push_back ({ i * 10, 0x80, notes[i - 1], 80 });
        expected.push_back ({ i * 10, 0x90, 32 + i, 32 + i });
        expected.push_back ({ i * 10, 0x80, 32 + i, 30 });
        expected.push_back ({ i * 10, 0x90, notes[i], 80 });
    }
    expected.push_back ({ 50, 0x80, 64, 80 });
    expected.push_back ({ 130, 0xB0, 64, 0 }); // (5 + 8) periods, then the engine stops it
    EXPECT_EQ (events (rig.recorder), expected);
    EXPECT_TRUE (fadedOut (rig.recorder));
}

TEST (ChordClock, StoppedEarlyLetsGoOfSustainWithoutFading)
{
    strumtest::Rig rig;
    const std::atomic<double> tickPerSample { 1.0 };
    KSChord chord; // C major: x 3 2 0 1 0
    KSChordClock clock (rig.engine, chord, 10, nullptr);
    rig.recorder.sounding = true;
    rig.engine.addClock (&clock, 1.0, 1.0, &tickPerSample, 0.0, true, false);
    rig.render (25);
    EXPECT_GT (rig.engine.activeVoiceCount.load(), 0) << "the chord's strings sound";

    // The heap check covers the removal and the render that carries it out. Strings have started
    // at 0, 10 and 20 by then; the stop lands at 25, before the fourth.
    EXPECT_EQ (enginetest::heapCallsOnAudioThread ([&]
    {
        rig.engine.removeClock (&clock);
        rig.render (10);
    }), 0u);

    const auto ev = events (rig.recorder);
    EXPECT_EQ (ev.back(), (Ev { 25, 0xB0, 64, 0 }));
    EXPECT_FALSE (fadedOut (rig.recorder));
}
