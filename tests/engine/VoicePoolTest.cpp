/*
 * Checks how the voice pool starts, steals, releases and stops voices. Some tests queue note
 * events and render, so that commands arise at their sample offsets; others pass commands straight
 * to handleCommand() and see the effect without rendering. Results are read from the active
 * voices, from the rendered samples, or from what the control module and the configurator were
 * told. A start needs a zone added for its group beforehand, or no voice begins.
 */
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace enginetest;

namespace
{
    // Returns the first playing voice with this note in pool order, so it cannot tell apart two
    // voices that share a note; nullptr means that none plays it.
    KSVoice* voiceForNote (KSInstrument& e, int note)
    {
        auto& pool = e.voicePool;
        for (int i = 0; i < pool.getActiveCount(); ++i)
            if (pool.getActive (i)->isPlaying() && pool.getActive (i)->params.note == note)
                return pool.getActive (i);
        return nullptr;
    }

    struct CountingConfigurator : KSConfigurator
    {
        void voiceReleased (KSVoice&) override { ++released; }
        int released = 0;
    };

    // Largest jump between neighbouring samples, used as the measure of a click; fewer than two
    // samples give 0.
    float largestStep (const std::vector<float>& v)
    {
        float worst = 0.0f;
        for (size_t i = 1; i < v.size(); ++i)
            worst = std::max (worst, std::abs (v[i] - v[i - 1]));
        return worst;
    }
}

TEST (VoicePool, FullPoolStealsTheOldestVoiceWhichFadesForAboutOneMillisecond)
{
    for (bool streamingVoices : { true, false })
    {
        Rig rig (streamingVoices);
        // The note at 20 finds both voices taken and has to steal the one from 0; the 44100-frame
        // zone keeps voices from ending by themselves within the 200 samples.
        rig.engine.setMaxVoices (2);
        rig.zones.add (6, constantFrames (44100));
        rig.engine.events.add (noteOn (60, 127, 0));
        rig.engine.events.add (noteOn (61, 127, 10));
        rig.engine.events.add (noteOn (62, 127, 20));
        rig.render (200);

        EXPECT_EQ (voiceForNote (rig.engine, 60), nullptr) << "the oldest voice was stolen";
        auto* second = voiceForNote (rig.engine, 61);
        auto* third = voiceForNote (rig.engine, 62);
        ASSERT_NE (second, nullptr);
        ASSERT_NE (third, nullptr);
        // Asked for at 20, the note waits for the fade and starts 40 to 50 samples later; 1 ms is
        // about 44 samples at 44.1 kHz.
        EXPECT_GE (third->startTime, 20 + 40);
        EXPECT_LE (third->startTime, 20 + 50);
        EXPECT_EQ (rig.engine.voicePool.getActiveCount(), 2);
    }
}

TEST (VoicePool, PolyphonyIsClampedAndThePoolRebuiltToIt)
{
    Rig rig;
    // Pairs of requested and resulting polyphony: 1 is raised to 2, and 1000 is cut to 256.
    for (auto [asked, got] : { std::pair { 1, 2 }, { 2, 2 }, { 100, 100 }, { 1000, 256 } })
    {
        rig.engine.setMaxVoices (asked);
        EXPECT_EQ (rig.engine.getMaxVoices(), got);
        EXPECT_EQ (rig.engine.voicePool.getVoiceCount(), got);
    }
}

TEST (VoicePool, StealIsClickFree)
{
    Rig rig;
    rig.engine.setMaxVoices (2);
    // The constant tone would begin with a step of its own; a 5 ms attack smooths that, so the
    // steal is what gets measured.
    rig.zones.envelopeTemplate.attackTime = 0.005f;
    rig.zones.add (6, constantFrames (44100, 0.5f));
    rig.engine.events.add (noteOn (60, 127, 0));
    rig.engine.events.add (noteOn (61, 127, 500));
    rig.engine.events.add (noteOn (62, 127, 1000));
    const auto out = rig.render (2000);
    EXPECT_NE (voiceForNote (rig.engine, 62), nullptr);
    EXPECT_LT (largestStep (out), 0.025f) << "a cut would jump by 0.5";
}

TEST (VoicePool, StolenVoiceThatIsNotFadeableKeepsItsNoteUntilItEnds)
{
    for (bool streamingVoices : { true, false })
    {
        Rig rig (streamingVoices);
        rig.engine.setMaxVoices (2);
        // Kept short because the third note has to wait for the first zone to run out: its 300
        // frames end with sample 299.
        rig.zones.add (6, constantFrames (300));
        rig.control.templateCommand.fadeable = 0;
        rig.engine.events.add (noteOn (60, 127, 0));
        rig.engine.events.add (noteOn (61, 127, 10));
        rig.engine.events.add (noteOn (62, 127, 20));
        const auto out = rig.render (400);
        EXPECT_GT (std::abs (out[250]), 0.5f) << "the stolen note is not faded";
        auto* third = voiceForNote (rig.engine, 62);
        ASSERT_NE (third, nullptr);
        EXPECT_EQ (third->startTime, 299) << "starts in the sample in which the 300-frame zone ends";
    }
}

TEST (VoicePool, CommonGroupsLookInTheCommonDatabase)
{
    Rig rig;
    rig.engine.name = "ZUNOBt";
    rig.zones.add (3, constantFrames (100));
    rig.zones.add (6, constantFrames (100));
    KSVoiceCommand c;
    c.type = KSVoiceCommand::start;
    c.note = 60;
    c.velocity = 100;
    c.group = 3;
    rig.engine.voicePool.handleCommand (c);
    EXPECT_EQ (rig.zones.lastDatabase, "ZUNOCm");
    c.group = 6;
    rig.engine.voicePool.handleCommand (c);
    EXPECT_EQ (rig.zones.lastDatabase, "ZUNOBt");
    c.group = 7; // unknown: nothing starts
    rig.engine.voicePool.handleCommand (c);
    // Groups 3 and 6 left one voice each; the start in group 7 found no zone and added none.
    EXPECT_EQ (rig.engine.voicePool.getActiveCount(), 2);
}

TEST (VoicePool, MainArticulationZoneIsRecordedAndReported)
{
    Rig rig;
    auto* sustain = rig.zones.add (88, constantFrames (100));
    rig.zones.add (6, constantFrames (100));
    KSVoiceCommand c;
    c.type = KSVoiceCommand::start;
    c.note = 60;
    c.velocity = 100;
    c.group = 6;
    rig.engine.voicePool.handleCommand (c);
    EXPECT_TRUE (rig.control.messages.empty());
    c.group = 88;
    rig.engine.voicePool.handleCommand (c);
    // Group 88 counts as a main articulation: the engine remembers its zone and message 14 goes
    // out once, whereas group 6 sent nothing.
    EXPECT_EQ (rig.engine.lastMainArticulationZone, sustain);
    EXPECT_EQ (rig.control.messages, (std::vector<int> { 14 }));
}

TEST (VoicePool, ReleaseCommands)
{
    Rig rig;
    CountingConfigurator configurator;
    rig.engine.setConfigurator (&configurator);
    rig.zones.add (6, constantFrames (44100));
    rig.zones.add (8, constantFrames (44100));

    // Types used below: 0 starts, 1 releases, 2 reports a release, 3 stops a string, 4 releases
    // all, 5 fades all out.
    const auto command = [] (int type, int group, int note, uint8_t fadeable = 1)
    {
        KSVoiceCommand c;
        c.type = type;
        c.group = group;
        c.note = note;
        c.velocity = 100;
        c.fadeable = fadeable;
        return c;
    };
    auto& pool = rig.engine.voicePool;
    pool.handleCommand (command (0, 6, 60));
    pool.handleCommand (command (0, 6, 62));
    pool.handleCommand (command (0, 8, 60, 0));

    // Reported release: flag set and reported, the voice keeps sounding.
    pool.handleCommand (command (2, 6, 60));
    auto* v60 = voiceForNote (rig.engine, 60);
    ASSERT_NE (v60, nullptr);
    EXPECT_EQ (configurator.released, 1);
    EXPECT_FALSE (v60->isReleasing());
    EXPECT_EQ (v60->params.deferredRelease, 1);

    // A later release does not report a second time; a release without a match is ignored.
    pool.handleCommand (command (1, 6, 60));
    EXPECT_TRUE (v60->isReleasing());
    EXPECT_EQ (configurator.released, 1);
    pool.handleCommand (command (1, 6, 61));
    EXPECT_EQ (configurator.released, 1);

    // Stop string fades every voice of the group once a note matches.
    pool.handleCommand (command (3, 6, 61));
    EXPECT_FALSE (voiceForNote (rig.engine, 62)->fading);
    pool.handleCommand (command (3, 6, 62));
    EXPECT_TRUE (voiceForNote (rig.engine, 62)->fading);
    EXPECT_TRUE (v60->fading);

    // Fade out all spares the voice that is not fadeable; release all releases it.
    auto* other = [&] { for (int i = 0; i < pool.getActiveCount(); ++i) if (pool.getActive (i)->getGroup() == 8) return pool.getActive (i); return (KSVoice*) nullptr; }();
    // Looked up by group, because voiceForNote() would stop at the group 6 voice that shares note
    // 60.
    ASSERT_NE (other, nullptr);
    pool.handleCommand (command (5, 0, 0));
    EXPECT_FALSE (other->fading);
    // Type 30 changes nothing, although its group and note match this voice.
    pool.handleCommand (command (30, 8, 60));
    EXPECT_FALSE (other->isReleasing());
    pool.handleCommand (command (4, 0, 0));
    EXPECT_TRUE (other->isReleasing());

    rig.render (44100);
    EXPECT_EQ (pool.getActiveCount(), 0);
    // The configurator is declared after the rig and so destroyed before it; detaching it leaves
    // the engine no dangling pointer.
    rig.engine.setConfigurator (nullptr);
}

TEST (VoicePool, DoublingPlaysAPairHardLeftAndRightAndReleasesBoth)
{
    Rig rig;
    rig.engine.doubling = true;
    rig.zones.add (6, constantFrames (44100));
    rig.engine.events.add (noteOn (60, 127, 0));
    rig.engine.events.add (noteOff (60, 100));
    std::vector<float> right;
    const auto left = rig.render (1000, &right);
    EXPECT_FLOAT_EQ (left[10], 1.0f);
    EXPECT_FLOAT_EQ (right[10], 1.0f) << "each voice adds its first channel once";
    // Had one voice of the pair missed the note-off at 100, its 44100-frame zone would still be
    // sounding after 1000 samples.
    EXPECT_EQ (rig.engine.activeVoiceCount.load(), 0) << "the release reached both voices";
}

TEST (VoicePool, StopAllVoicesEmptiesThePoolAtOnce)
{
    Rig rig;
    rig.zones.add (6, constantFrames (44100));
    for (int i = 0; i < 5; ++i)
        rig.engine.events.add (noteOn (60 + i, 127, 0));
    rig.render (10);
    EXPECT_EQ (rig.engine.voicePool.getActiveCount(), 5);
    rig.engine.voicePool.stopAllVoices();
    // Checked before the next render: unlike a fade, this stop needs no samples to pass.
    EXPECT_EQ (rig.engine.voicePool.getActiveCount(), 0);
    const auto out = rig.render (10);
    EXPECT_EQ (firstNonZero (out), -1);
}
