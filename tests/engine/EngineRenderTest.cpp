/*
 * Renders short blocks through the engine and checks which exact sample each note, clock trigger
 * and MIDI echo lands on. A test queues events in engine.events or lists clocks with addClock,
 * renders, then reads what the rig's control recorded, the output or the clock's own log.
 * LoggingClock is shared by the clock tests and stores the engine's sample clock at each trigger.
 * Stack clocks that are still listed at the end are dropped with dropAllClocks before they go out
 * of scope. Tests that demand zero heap calls first reserve every vector that would otherwise grow
 * during the render.
 */
#include "tests/engine/EngineTestSupport.h"

#include "base/CentTable.h"
#include "engine/EngineResampler.h"
#include "engine/KSClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using namespace enginetest;

// Index i stands for i - 2400 cents, so the ratio is 2 to the power (i - 2400) / 1200. Index 2500
// is 100 cents up, one semitone, or 1.05946. The tolerance scales with the ratio, so the low
// octaves are held to the same relative precision as the high ones.
TEST (CentTable, HoldsTwoOctavesEachWayInCentSteps)
{
    CentTable::ensureFilled();
    const std::pair<int, double> cases[] = { { 0, 0.25 }, { 1200, 0.5 }, { 2400, 1.0 }, { 2500, 1.0594630943592953 },
                                             { 3600, 2.0 }, { 4800, 4.0 } };
    for (auto [index, ratio] : cases)
        EXPECT_NEAR (CentTable::data()[index], ratio, ratio * 1e-6) << index;
    // 4800 cent steps need 4801 entries because both end points are stored.
    EXPECT_EQ (CentTable::size, 4801);
}

TEST (Engine, BlockIsCutInto512AndRemainderAndEventsPlayAtTheirOffset)
{
    Rig rig;
    rig.engine.events.add (noteOn (60, 100, 700));
    rig.engine.events.add (noteOn (61, 100, -1));   // "now" is not a render offset
    rig.engine.events.add (noteOn (62, 100, 1000)); // beyond the block
    rig.render (1000);

    // 1000 samples split into one full 512 and the 488 left over. The event at 700 therefore falls
    // in the second piece, at index 700 - 512 = 188, while its clock value still counts from the
    // start of the render.
    EXPECT_EQ (rig.control.subBlocks, (std::vector<int> { 512, 488 }));
    ASSERT_EQ (rig.control.arrivals.size(), 1u);
    EXPECT_EQ (rig.control.arrivals[0].clock, 700);
    EXPECT_EQ (rig.control.arrivals[0].indexInSubBlock, 188);
    EXPECT_EQ (rig.control.runningSampleCount, 1000);
}

TEST (Engine, NoteStartsSoundingOnTheSampleOfItsEvent)
{
    // 511 and 512 sit on either side of the sub-block edge, where an offset that is wrong by one
    // would show. Each offset gets a fresh rig, so no earlier voice can sound ahead of the note
    // under test.
    for (int offset : { 0, 37, 511, 512, 700 })
    {
        Rig rig;
        rig.zones.add (6, constantFrames (4000));
        rig.engine.events.add (noteOn (60, 127, offset));
        const auto out = rig.render (1000);
        EXPECT_EQ (firstNonZero (out), offset);
        EXPECT_FLOAT_EQ (out[(size_t) offset], 1.0f) << "velocity 127 and an instant attack give full level";
        EXPECT_EQ (rig.engine.activeVoiceCount.load(), 1);
    }
}

TEST (Engine, OtherChannelCountsRenderNothing)
{
    Rig rig;
    rig.zones.add (6, constantFrames (4000));
    rig.engine.events.add (noteOn (60, 127, 0));
    std::vector<float> a (64, 0.5f), b (64, 0.5f), c (64, 0.5f);
    float* ch[3] = { a.data(), b.data(), c.data() };
    rig.engine.render (ch, 3, 64);
    EXPECT_EQ (a, std::vector<float> (64, 0.5f));
    EXPECT_TRUE (rig.control.arrivals.empty());
}

TEST (Engine, VelocityCurve)
{
    Rig rig;
    auto& e = rig.engine;
    EXPECT_EQ (e.velocityGain (0), 0.0f);
    EXPECT_FLOAT_EQ (e.velocityGain (127), 1.0f);
    // At the sensitivity the rig starts with, gain is velocity / 127, so 64 gives 0.50394.
    EXPECT_NEAR (e.velocityGain (64), 0.50394f, 1e-5f);
    e.setVelocitySensitivity (0.25f);
    // A sensitivity of 0.25 leaves a floor of 0.75 and scales the rest: 0.75 + 0.25 * 1 / 127 =
    // 0.75197. Velocity 0 is an exception and stays silent instead of returning the floor.
    EXPECT_NEAR (e.velocityGain (1), 0.75197f, 1e-5f);
    EXPECT_EQ (e.velocityGain (0), 0.0f);
}

TEST (Engine, LevelFollowersRiseInTenAndFallInThreeHundredMilliseconds)
{
    KSLevelFollower f;
    f.setSampleRate (44100.0f);
    // 441 samples are 10 ms at 44100 Hz. The follower approaches its target exponentially and has
    // covered 1 - exp(-2.2), about 89 percent, by then. The input is negative to show that it
    // tracks magnitude, not sign.
    for (int i = 0; i < 441; ++i)
        f.process (-1.0f);
    EXPECT_NEAR (f.envelope.load(), 1.0f - std::exp (-2.2f), 1e-3f);
    // A full second brings the envelope close to its end value. The fall is then measured as a
    // ratio to that value, so it does not depend on having reached exactly 1.
    for (int i = 0; i < 44100; ++i)
        f.process (-1.0f);
    const float top = f.envelope.load();
    // 13230 samples are 300 ms, after which exp(-2.2), about 11 percent, of the top level is left.
    for (int i = 0; i < 13230; ++i)
        f.process (0.0f);
    EXPECT_NEAR (f.envelope.load() / top, std::exp (-2.2f), 1e-3f);
    EXPECT_EQ (f.state, 1);
}

TEST (Engine, SamplesSinceNoteSaturatesInsteadOfWrapping)
{
    Rig rig;
    // Starts 10 samples short of the limit and renders 100, so the counter must stop at the limit
    // partway through the block.
    rig.engine.samplesSinceNote = KSInstrument::samplesSinceNoteLimit - 10;
    rig.render (100);
    EXPECT_EQ (rig.engine.samplesSinceNote, KSInstrument::samplesSinceNoteLimit);
}

TEST (Engine, MidiEchoFollowsFlagsVelocityAndChannelTable)
{
    // The table is indexed by sourceString and holds zero-based channels, which come out one
    // higher: entry 2 holds 3 and gives channel 4. Entries out of range are clamped, so -1 becomes
    // channel 1 and 20 becomes channel 16.
    const KSAtomicIntArray table { -1, 20, 3, 0, 0, 0 };
    KSInstrument engine (1, 4096, nullptr, nullptr, &table);

    const auto echoed = [&engine] (KSVoiceCommand c)
    {
        // Without this clear, messages from earlier commands would be counted again, as the buffer
        // keeps what is already in it.
        engine.midiOut.clear();
        engine.sendCommandToMidiOut (c);
        std::vector<juce::MidiMessage> out;
        for (const auto m : engine.midiOut)
            out.push_back (m.getMessage());
        return out;
    };

    KSVoiceCommand c;
    c.type = KSVoiceCommand::start;
    c.note = 60;
    c.transpose = 2;
    c.velocity = 90;
    c.sourceString = 2;
    EXPECT_TRUE (echoed (c).empty()) << "no echo flag";

    c.echo2 = 1;
    // The echoed note includes the transpose, 60 + 2 = 62. With echoVelocity not yet set, the
    // command's own velocity of 90 is sent.
    auto m = echoed (c);
    ASSERT_EQ (m.size(), 1u);
    EXPECT_TRUE (m[0].isNoteOn());
    EXPECT_EQ (m[0].getChannel(), 4);
    EXPECT_EQ (m[0].getNoteNumber(), 62);
    EXPECT_EQ (m[0].getVelocity(), 90);

    c.echoVelocity = 300; // low byte 44
    // 300 - 256 = 44: the value is cut to its low byte, not clamped to 127.
    EXPECT_EQ (echoed (c)[0].getVelocity(), 44);

    c.type = KSVoiceCommand::release;
    c.sourceString = 0;
    m = echoed (c);
    ASSERT_EQ (m.size(), 1u);
    EXPECT_TRUE (m[0].isNoteOff());
    EXPECT_EQ (m[0].getChannel(), 1);

    c.sourceString = 1;
    EXPECT_EQ (echoed (c)[0].getChannel(), 16);

    // releaseAll yields no message even though the echo flag is still set.
    c.type = KSVoiceCommand::releaseAll;
    EXPECT_TRUE (echoed (c).empty());
}

//==============================================================================
namespace
{
    // Logs the engine sample clock of every trigger; optional work at a trigger.
    struct LoggingClock : KSClock
    {
        // The flag lets a test see when the engine destroys a clock it owns, since the clock
        // itself cannot be read after that.
        explicit LoggingClock (KSInstrument& e, bool* deletedFlag = nullptr) : engine (e), deleted (deletedFlag) {}
        ~LoggingClock() override
        {
            if (deleted != nullptr)
                *deleted = true;
        }

        bool tick() override
        {
            ++ticks;
            return KSClock::tick();
        }

        bool onTrigger() override
        {
            fired.push_back (engine.sampleClock());
            // The base class onTrigger is not called here, so the override advances the trigger
            // counter itself.
            triggerCount += 1.0;
            if (onFire)
                onFire();
            // Returning true tells the engine that the clock has finished. A finishAfter of 0
            // means it runs until someone removes it.
            return finishAfter > 0 && (int) fired.size() >= finishAfter;
        }

        KSInstrument& engine;
        bool* deleted = nullptr;
        std::vector<int64_t> fired;
        int ticks = 0;
        int finishAfter = 0;
        std::function<void()> onFire;
    };

    // addClock takes the address of the increment, so the value has to outlive every clock that
    // uses it. Namespace scope guarantees that here.
    const std::atomic<double> onePerSample { 1.0 };
    const std::atomic<double> standStill { 0.0 };
}

TEST (Clock, FiresOnTheRightSampleAcrossSubBlockEdges)
{
    Rig rig;
    LoggingClock clock (rig.engine);
    // A period of 100 with an increment of 1 per sample and no fire at start. The first trigger
    // comes at sample 100, and samples 500 and 600 lie on either side of the 512 edge.
    rig.engine.addClock (&clock, 100.0, 1.0, &onePerSample, 0.0, false, false);
    rig.render (1000);

    std::vector<int64_t> expected;
    // The loop ends at 900 because a render of 1000 covers samples 0 to 999, so the tenth period
    // is not reached.
    for (int n = 1; n < 10; ++n)
        expected.push_back (n * 100); // the clock's time at sample s is s: the n-th period ends at sample 100 n
    EXPECT_EQ (clock.fired, expected);
    EXPECT_EQ (clock.ticks, 1000);
    // The clock is declared after the rig and is destroyed first, so it must be off the engine's
    // list by then.
    rig.engine.dropAllClocks();
}

TEST (Clock, TriggersLandOnTheirSampleWithAHostsIncrement)
{
    // A host at 120 bpm: a quarter lasts 22050 samples at 44.1 kHz and 24000
    // at 48 kHz, so every beat falls exactly on a sample, where rounded
    // increments summed over thousands of samples would land a sample off.
    struct Case
    {
        double rate, start;
    };
    for (const auto& c : { Case { 44100.0, 0.0 }, Case { 48000.0, 0.0 }, Case { 44100.0, 3.99 }, Case { 48000.0, 1234.5 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz from " << c.start);
        Rig rig;
        // 120 bpm is 2 quarters per second, hence 2 / rate per sample. That fraction is not exact
        // in binary, which is what makes the summing error possible.
        const std::atomic<double> quartersPerSample { 2.0 / c.rate };
        const int samplesPerQuarter = (int) (c.rate / 2.0);
        LoggingClock clock (rig.engine);
        clock.fired.reserve (40);
        rig.engine.addClock (&clock, 1.0, 1.0, &quartersPerSample, c.start, true, false);
        // The extra sample makes room for the last beat. The fire at start plus 32 full quarters
        // gives 33 triggers, the last on the final sample rendered. Periods count from the start
        // position, so a start of 3.99 also fires at 0 and then after each whole quarter.
        rig.render (32 * samplesPerQuarter + 1);
        ASSERT_EQ (clock.fired.size(), 33u);
        for (size_t k = 0; k < clock.fired.size(); ++k)
            EXPECT_EQ (clock.fired[k], (int64_t) k * samplesPerQuarter) << "beat " << k;
        rig.engine.dropAllClocks();
    }
}

TEST (Clock, FireAtStartAndStandingStill)
{
    struct Case { bool fireAtStart; const std::atomic<double>* increment; size_t expectedFires; };
    // 25 samples with a period of 10 give triggers at 10 and 20, plus one at 0 when firing at
    // start. With an increment of 0 the position never moves, so the fire at start is the only one
    // possible.
    for (const auto& c : { Case { true, &onePerSample, 3 }, Case { false, &onePerSample, 2 },
                           Case { true, &standStill, 1 }, Case { false, &standStill, 0 } })
    {
        Rig rig;
        LoggingClock clock (rig.engine);
        rig.engine.addClock (&clock, 10.0, 1.0, c.increment, 0.0, c.fireAtStart, false);
        rig.render (25);
        EXPECT_EQ (clock.fired.size(), c.expectedFires) << c.fireAtStart << " " << c.increment->load();
        if (c.fireAtStart && ! clock.fired.empty())
        {
            EXPECT_EQ (clock.fired[0], 0);
        }
        rig.engine.dropAllClocks();
    }
}

TEST (Clock, AddingAListedClockRestartsItInPlace)
{
    Rig rig;
    LoggingClock clock (rig.engine);
    rig.engine.addClock (&clock, 1000.0, 1.0, &onePerSample, 0.0, false, false);
    rig.render (50);
    rig.engine.addClock (&clock, 1000.0, 1.0, &onePerSample, 0.0, false, false);
    rig.render (50);
    EXPECT_EQ (rig.engine.clockCount(), 1);
    // A second list entry would have given 150 ticks, and a clock that was not restarted would
    // stand at position 100 instead of 50.
    EXPECT_EQ (clock.ticks, 100) << "one tick per sample, never two";
    EXPECT_DOUBLE_EQ (clock.position, 50.0) << "restarted at its start position";
    rig.engine.dropAllClocks();
}

TEST (Clock, FinishedClockLeavesInTheSameSampleAndOwnedOnesAreFreedOffTheAudioThread)
{
    Rig rig;
    bool deleted = false;
    auto* owned = new LoggingClock (rig.engine, &deleted);
    owned->finishAfter = 1;
    LoggingClock kept (rig.engine);
    kept.finishAfter = 1;

    // Logging a trigger appends to these vectors, and growing one inside the render would count as
    // a heap call.
    owned->fired.reserve (4);
    kept.fired.reserve (4);
    rig.control.subBlocks.reserve (4);
    rig.control.arrivals.reserve (4);
    // Due at sample 9, the last one rendered.
    rig.engine.addClock (owned, 9.0, 1.0, &onePerSample, 0.0, false, true);
    rig.engine.addClock (&kept, 9.0, 1.0, &onePerSample, 0.0, false, false);
    rig.zones.add (6, sineFrames (4000, 100.0));
    rig.engine.events.add (noteOn (60, 100, 0));
    std::vector<float> l (10), r (10);
    float* ch[2] = { l.data(), r.data() };
    EXPECT_EQ (heapCallsOnAudioThread ([&] { rig.engine.render (ch, 2, 10); }), 0u);
    EXPECT_EQ (rig.engine.activeVoiceCount.load(), 1);
    EXPECT_EQ (rig.engine.clockCount(), 0);
    EXPECT_FALSE (deleted) << "not freed on the audio thread";
    rig.engine.collectRetiredClocks();
    EXPECT_TRUE (deleted);
    EXPECT_EQ (kept.ticks, 10);
    EXPECT_FALSE (kept.isActive());
}

TEST (Clock, ChangesMadeDuringTheWalkWaitForItsEnd)
{
    Rig rig;
    LoggingClock first (rig.engine), second (rig.engine), third (rig.engine);
    // Runs inside the walk at sample 5, while second is still to be ticked. Removing, adding and
    // re-adding there would disturb the list if the changes took effect at once.
    first.onFire = [&]
    {
        rig.engine.removeClock (&second);
        rig.engine.addClock (&third, 1.0, 1.0, &onePerSample, 0.0, true, false);
        rig.engine.addClock (&first, 1000.0, 1.0, &onePerSample, 0.0, false, false);
    };
    rig.engine.addClock (&first, 5.0, 1.0, &onePerSample, 0.0, false, false);
    rig.engine.addClock (&second, 1000.0, 1.0, &onePerSample, 0.0, false, false);
    rig.render (10);

    EXPECT_EQ (first.fired, (std::vector<int64_t> { 5 }));
    // Samples 0 to 5 make 6 ticks. The third clock then ticks on samples 6 to 9, which makes 4,
    // and fires on its first tick because it fires at start.
    EXPECT_EQ (second.ticks, 6) << "the removed clock still completes the walk it was removed in";
    EXPECT_EQ (third.ticks, 4) << "the added clock first ticks in the next sample";
    EXPECT_EQ (third.fired.front(), 6);
    // The first and third clocks remain. The first restarted with a period of 1000, so it logged
    // no second trigger.
    EXPECT_EQ (rig.engine.clockCount(), 2);
    rig.engine.dropAllClocks();
}

TEST (Clock, StopAllClocksUnlistsEverythingAndReleasesAllVoices)
{
    Rig rig;
    rig.zones.add (6, constantFrames (44100));
    LoggingClock clock (rig.engine);
    clock.onFire = [&] { rig.engine.stopAllClocks(); };
    // Due at sample 99, the last of the render, so the voice has only just been released and is
    // still in the pool to be inspected.
    rig.engine.addClock (&clock, 99.0, 1.0, &onePerSample, 0.0, false, false);
    rig.engine.events.add (noteOn (60, 127, 0));
    rig.render (100);
    EXPECT_EQ (rig.engine.clockCount(), 0);
    ASSERT_EQ (rig.engine.voicePool.getActiveCount(), 1);
    EXPECT_TRUE (rig.engine.voicePool.getActive (0)->isReleasing());
}

TEST (Clock, ListHasAFixedCapacityAndCountsWhatItTurnsAway)
{
    Rig rig;
    std::vector<std::unique_ptr<LoggingClock>> many;
    for (int i = 0; i < KSInstrument::maxClocks + 10; ++i)
    {
        many.push_back (std::make_unique<LoggingClock> (rig.engine));
        many.back()->fired.reserve (8);
        rig.engine.addClock (many.back().get(), 1000.0, 1.0, &onePerSample, 0.0, false, false);
    }
    rig.control.subBlocks.reserve (8);
    rig.control.arrivals.reserve (8);
    rig.zones.add (6, sineFrames (4000, 100.0));
    rig.engine.events.add (noteOn (60, 100, 0));
    std::vector<float> l (16), r (16);
    float* ch[2] = { l.data(), r.data() };
    EXPECT_EQ (heapCallsOnAudioThread ([&] { rig.engine.render (ch, 2, 16); }), 0u);
    EXPECT_EQ (rig.engine.clockCount(), KSInstrument::maxClocks);
    EXPECT_EQ (rig.engine.clockOverflowCount(), 10);
    // A clock that was turned away must not regard itself as listed.
    EXPECT_FALSE (many.back()->isActive());
    rig.engine.dropAllClocks();
}

TEST (Clock, OtherThreadsChangeTheListWhileTheAudioThreadRenders)
{
    Rig rig;
    LoggingClock clock (rig.engine);
    clock.fired.reserve (100000);
    std::atomic<bool> done { false };
    std::thread editor ([&]
    {
        // 600 adds and 300 removals. The last pass has the odd index 599, so the final request is
        // a removal and the list must end up empty.
        for (int i = 0; i < 600; ++i) // 900 requests: within the queue even if the audio thread stalls
        {
            rig.engine.addClock (&clock, 7.0, 1.0, &onePerSample, 0.0, true, false);
            if (i % 2 == 1)
                rig.engine.removeClock (&clock);
        }
        done = true;
    });
    std::vector<float> l (64), r (64);
    float* ch[2] = { l.data(), r.data() };
    while (! done)
        rig.engine.render (ch, 2, 64);
    editor.join();
    // The loop can end before it has picked up the last requests. After the join nothing more can
    // arrive, so one further render applies what is left.
    rig.engine.render (ch, 2, 64);
    EXPECT_EQ (rig.engine.clockCount(), 0) << "the last change was a removal";
    EXPECT_EQ (rig.engine.clockOverflowCount(), 0);
    rig.engine.dropAllClocks();
}

TEST (Engine, RenderingWithVoicesEventsAndClocksDoesNotAllocate)
{
    Rig rig;
    rig.zones.add (6, sineFrames (20000, 100.0));
    LoggingClock clock (rig.engine);
    clock.fired.reserve (64);
    rig.engine.addClock (&clock, 64.0, 1.0, &onePerSample, 0.0, true, false);
    for (int i = 0; i < 40; ++i)
        rig.engine.events.add (noteOn (40 + i, 100, i * 20));
    rig.engine.events.add (noteOff (41, 900));
    rig.control.arrivals.reserve (64);
    rig.control.subBlocks.reserve (64);
    // This render covers the first 16 samples, where only the event at offset 0 is due. The voice
    // count below relies on the later events not being lost.
    rig.render (16); // first touch of the output vectors

    std::vector<float> l (2000), r (2000);
    float* ch[2] = { l.data(), r.data() };
    EXPECT_EQ (heapCallsOnAudioThread ([&] { rig.engine.render (ch, 2, 2000); }), 0u);
    EXPECT_GT (rig.engine.activeVoiceCount.load(), 30);
    rig.engine.dropAllClocks();
}

TEST (Clock, OwnedClocksGoBackWithoutLimitAndAreNeverFreedOnTheAudioThread)
{
    // More owned clocks finish in one block than any fixed hand-back queue
    // held, and nobody collects in between.
    Rig rig;
    int deleted = 0;
    struct CountedClock : KSClock
    {
        explicit CountedClock (int& d) : deleted (d) {}
        ~CountedClock() override { ++deleted; }
        bool onTrigger() override { return true; }
        int& deleted;
    };
    constexpr int count = KSInstrument::maxClocks;
    // All requests are made before the first render, three times as many as the list can hold at
    // once. Each clock finishes on its first trigger, and each must still be deleted exactly once.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < count; ++i)
            rig.engine.addClock (new CountedClock (deleted), 1.0, 1.0, &onePerSample, 0.0, true, true);

    rig.zones.add (6, sineFrames (4000, 100.0));
    rig.engine.events.add (noteOn (60, 100, 0));
    rig.control.arrivals.reserve (8);
    rig.control.subBlocks.reserve (64);
    std::vector<float> l (64), r (64);
    float* ch[2] = { l.data(), r.data() };
    EXPECT_EQ (heapCallsOnAudioThread ([&]
    {
        for (int b = 0; b < 16; ++b)
            rig.engine.render (ch, 2, 64);
    }), 0u);
    EXPECT_EQ (rig.engine.activeVoiceCount.load(), 1);
    // Sixteen blocks have passed without a single deletion, so every clock is waiting for
    // collectRetiredClocks.
    EXPECT_EQ (deleted, 0);
    rig.engine.collectRetiredClocks();
    EXPECT_EQ (deleted, 3 * count);
}

TEST (Engine, MidiEchoOfABusyBlockNeverGrowsTheBuffer)
{
    // Far more echoed notes in one block than the echo buffer holds: the ones
    // beyond its reserve are dropped and counted, none is allocated for.
    Rig rig;
    rig.zones.add (6, sineFrames (4000, 100.0));
    rig.control.templateCommand.echo1 = 1;
    rig.control.arrivals.reserve (KSEventList::capacity);
    rig.control.subBlocks.reserve (64);
    // Events come in pairs: a note on at an even offset and the matching note off one sample
    // later, for example note 40 on at 0 and off at 1.
    for (int i = 0; i < KSEventList::capacity; ++i)
        rig.engine.events.add (i % 2 == 0 ? noteOn (40 + (i / 2) % 40, 100, i % 512) : noteOff (40 + (i / 2) % 40, i % 512));
    std::vector<float> l (512), r (512);
    float* ch[2] = { l.data(), r.data() };
    EXPECT_EQ (heapCallsOnAudioThread ([&] { rig.engine.render (ch, 2, 512); }), 0u);

    int echoed = 0;
    for (const auto m : rig.engine.midiOut)
        echoed += m.getMessage().isNoteOnOrOff() ? 1 : 0;
    // Each event asks for one echo, so sent and dropped together must equal the number of events.
    // A message that vanished without being counted would break the sum.
    EXPECT_EQ (echoed + rig.engine.midiOutDropped.load(), KSEventList::capacity);
    EXPECT_GE (echoed, 1000) << "a busy block still echoes generously";
    EXPECT_GT (rig.engine.activeVoiceCount.load(), 0);
}

TEST (Engine, MidiEchoesLandOnTheirHostSample)
{
    // Echoes carry the host position of the event that made them, also past
    // the first 512-sample sub-block and when the engine runs at another rate
    // than the host.
    struct Case { int hostRate; int noteOnAt; int noteOffAt; int tolerance; };
    // No tolerance is given where the host runs at 44100 Hz. Elsewhere positions are rounded to
    // engine samples: at 96000 Hz one 44100 Hz sample spans about 2.2 host samples, so a position
    // cannot come back exactly. Host sample 700 at 32000 Hz is about engine sample 965, already in
    // the second sub-block.
    const Case cases[] = { { 44100, 1500, 1900, 0 }, { 96000, 1500, 1900, 2 }, { 32000, 700, 1300, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostRate);
        Rig rig;
        EngineResampler resampler (c.hostRate, rig.engine);
        rig.zones.add (6, sineFrames (8000, 100.0));
        rig.control.templateCommand.echo1 = 1;
        // The offsets are queued as host samples. The resampler converts them for the engine, and
        // the echoes must be converted back.
        rig.engine.events.add (noteOn (60, 100, c.noteOnAt));
        rig.engine.events.add (noteOff (60, c.noteOffAt));

        juce::AudioBuffer<float> block (2, 2048);
        block.clear();
        resampler.render (block);

        std::vector<std::pair<bool, int>> echoes;
        for (const auto m : rig.engine.midiOut)
            if (m.getMessage().isNoteOnOrOff())
                echoes.emplace_back (m.getMessage().isNoteOn(), m.samplePosition);
        ASSERT_EQ (echoes.size(), 2u);
        EXPECT_TRUE (echoes[0].first);
        EXPECT_NEAR (echoes[0].second, c.noteOnAt, c.tolerance);
        EXPECT_FALSE (echoes[1].first);
        EXPECT_NEAR (echoes[1].second, c.noteOffAt, c.tolerance);
    }
}
