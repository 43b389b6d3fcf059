// The run renderer against the per-sample walk: random scenes (notes,
// releases, steals, voices ending and restarting mid-run, delayed starts,
// clocks that fire and bend the pitch, vibrato, memory, mono, stereo and
// streaming voices, host blocks of 1..4096 samples) rendered both ways must
// give the same samples within 1e-6.
#include "engine/KSClock.h"
#include "engine/KSDiskManager.h"
#include "engine/KSVibrato.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestFolders.h"
#include "tests/support/TestInstrument.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace
{
    using namespace enginetest;

    // Sets the sample rate of the memory scenes and the length of both kinds of scene: 3 * rate is
    // 132300 frames, 2 * rate is 88200.
    constexpr int rate = 44100;

    // Zones of every shape the voices read, each group with its own envelope curve.
    class SceneZones : public KSZoneSource
    {
    public:
        // The channel count given to noise and the one given to add must agree, because add
        // divides the vector's size by it to get the frame count. Groups 1 and 4 are short and do
        // not loop, so their voices run out in the middle of a block; groups 2 and 5 loop.
        SceneZones()
        {
            add (1, noise (3000, 1, 1), 1, 0, KSVoiceEnvelope::exponential);
            add (2, noise (20000, 2, 2), 2, 1, KSVoiceEnvelope::squared);
            add (3, noise (40000, 1, 3), 1, 0, KSVoiceEnvelope::linear);
            add (4, noise (1500, 2, 4), 2, 0, KSVoiceEnvelope::rationalAttack);
            add (5, noise (30000, 1, 5), 1, 1, KSVoiceEnvelope::rationalRelease);
            add (6, noise (25000, 2, 6), 2, 0, KSVoiceEnvelope::exponential);
        }

        // The zone stays owned by the map, so the pointer is good only while this object lives. An
        // unknown group returns null and leaves the envelope as it was.
        KSSampleZone* findZone (const Request& r, KSVoiceEnvelope& envelope) override
        {
            const auto it = zones.find (r.group);
            if (it == zones.end())
                return nullptr;
            envelope = envelopes[r.group];
            return it->second.get();
        }

    private:
        // The fixed seed gives both renders of a case identical zones. Samples stay within 0.7 of
        // zero: up to 0.3 of noise plus 0.4 of sine.
        static std::vector<float> noise (int frames, int channels, unsigned seed)
        {
            std::mt19937 random (seed);
            std::uniform_real_distribution<float> u (-0.3f, 0.3f);
            std::vector<float> v ((size_t) (frames * channels));
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = u (random) + 0.4f * (float) std::sin ((double) i * 0.031);
            return v;
        }

        void add (int group, const std::vector<float>& frames, int channels, int loop, int curve)
        {
            KSSampleConfig config;
            config.groupId = (uint32_t) group;
            config.loopMode = (uint32_t) loop;
            // Frames, not floats: group 2 holds 40000 floats in two channels, so count is 20000
            // and its loop runs from 5000 to 19900. A looped zone needs well over 100 frames, or
            // the end would fall before the start.
            const auto count = (int64_t) frames.size() / channels;
            config.loopStart = loop != 0 ? count / 4 : 0;
            config.loopEnd = loop != 0 ? count - 100 : 0;
            config.gain = 0.5f + 0.1f * (float) group;
            zones[group] = KSSampleZone::createInMemory (frames.data(), count, channels, config);
            zones[group]->tune = 13 * group - 40;

            KSVoiceEnvelope e;
            e.curve = curve;
            e.attackTime = 0.002f * (float) group;
            e.decayTime = 0.2f;
            e.sustain = -3.0f * (float) group;
            e.releaseTime = 0.004f * (float) group;
            e.killTime = 0.001f;
            // Only group 3 has a hold and only group 5 a lead-in, so the comparison covers
            // envelopes with and without these stages.
            e.holdTime = group == 3 ? 0.003f : 0.0f;
            e.leadInTime = group == 5 ? 0.001f : 0.0f;
            envelopes[group] = e;
        }

        std::map<int, std::unique_ptr<KSSampleZone>> zones;
        std::map<int, KSVoiceEnvelope> envelopes;
    };

    // Note-on starts, note-off releases; the note picks the group, the
    // transpose, the pitch-wheel and vibrato flags.
    class SceneControl : public KSControlModule
    {
    public:
        // The group list may be empty only if guitarStrings is set before the first event, because
        // the other path takes the note modulo the list's size.
        SceneControl (KSInstrument& e, std::vector<int> groupsToPlay) : KSControlModule (e), groups (std::move (groupsToPlay)) {}

        // Group, note and transpose are worked out from the event's note number alone, so a
        // note-off names the same group and note as the note-on before it. A note-on with velocity
        // 0 counts as a release, and other events leave the command untouched.
        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& c) override
        {
            const bool on = event.status == 0x90 && event.data2 > 0;
            const bool off = event.status == 0x80 || (event.status == 0x90 && event.data2 == 0);
            if (! on && ! off)
                return;
            const int n = event.data1;
            c.type = on ? KSVoiceCommand::start : KSVoiceCommand::release;
            c.velocity = on ? event.data2 : 0;
            c.pitchWheel = (uint8_t) (n % 2);
            if (guitarStrings)
            {
                // The generated instrument's sustained strings: group 91 - s, three frets each.
                constexpr int openNotes[6] = { 40, 45, 50, 55, 59, 64 };
                // Note 40, for example: 40 % 6 is 4, so the group is 87 and the note is 59 plus
                // fret 0 (6 % 3); the transpose is 40 % 3 - 1 = 0 and vibrato is on.
                c.group = 91 - n % 6;
                c.note = openNotes[n % 6] + (n / 6) % 3;
                c.transpose = n % 7 == 0 ? 17 : n % 3 - 1; // some read more than two frames per sample
                c.vibrato = (uint8_t) (n % 5 == 0 ? 1 : 0);
                return;
            }
            // With groups 1 to 6, note 62 gives index 2 and so group 3, a transpose of 62 % 7 - 3
            // = 3 and no vibrato. Multiples of 11 jump to 19 instead of staying within -3 to 3.
            c.group = groups[(size_t) n % groups.size()];
            c.note = n;
            c.transpose = n % 11 == 0 ? 19 : n % 7 - 3;
            c.vibrato = (uint8_t) (n % 3 == 0 ? 1 : 0);
        }

        std::vector<int> groups;
        bool guitarStrings = false;
    };

    // What the product's hooks do to voices: some notes start late, and the
    // gain of every frame depends on how long the note has played.
    class SceneConfigurator : public KSConfigurator
    {
    public:
        void prepareVoiceStart (KSVoiceStartParams& params, const KSSampleZone& zone, KSVoiceEnvelope& envelope,
                                const KSVoiceCommand& command, KSVoice& voice) override
        {
            // The base class goes first so that it cannot overwrite the start position set below.
            // Note 60 then starts at -210, a delay that ends inside a block rather than at its
            // edge.
            KSConfigurator::prepareVoiceStart (params, zone, envelope, command, voice);
            if (command.note % 5 == 0)
                params.startPosition = -3.5 * command.note;
        }

        float applyVoiceGain (float& left, float& right, const KSSampleZone&, KSVoice& voice) override
        {
            // The gain falls from 1 to about 0.42 over 700 samples of the voice's age and then
            // jumps back to 1. It reads the engine's clock on each call, so a run that applied it
            // with the clock standing still would differ from the walk.
            const auto played = voice.engine.sampleClock() - voice.startTime;
            const float k = 1.0f / (1.0f + 0.002f * (float) (played % 700));
            left *= k;
            right *= k;
            return k;
        }
    };

    // Fires now and then: bends the pitch and plays a note of its own.
    class SceneClock : public KSClock
    {
    public:
        SceneClock (KSInstrument& e, unsigned seed) : engine (e), random (seed) {}

        // Draws from its own generator, so both renders get the same bends and notes only if the
        // clock fires equally often and in the same order relative to the other events. The notes
        // go straight to handleEvent, not through the event list, so voices start and stop while a
        // block is being rendered.
        bool onTrigger() override
        {
            triggerCount += 1.0;
            engine.pitchBendRatio = std::uniform_real_distribution<float> (0.97f, 1.03f) (random);
            const int note = std::uniform_int_distribution<int> (30, 90) (random);
            engine.handleEvent (noteOn (note, 90, 0));
            if (note % 4 == 0)
                engine.handleEvent (noteOff (note - 1, 0));
            return false;
        }

        int quietTicks (int limit) const override { return plainQuietTicks (limit); }

        KSInstrument& engine;
        std::mt19937 random;
    };

    // Plays a random scene into the engine and returns the interleaved output.
    std::vector<float> playScene (KSInstrument& engine, unsigned seed, int totalSamples, int maxBlock)
    {
        // The same seed, length and block limit must replay the same scene for the walk and the
        // runs. The draws therefore depend on nothing the engine returns, and note and offset are
        // drawn into variables first to keep their order fixed.
        std::mt19937 random (seed);
        const auto uniform = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

        KSVibratoControl vibrato (engine);
        engine.vibratoControl = &vibrato;
        vibrato.setSetting (KSVibratoControl::wheelValue, 0.8f);

        SceneClock clock (engine, seed + 1);
        // The engine gets the address of this value and of the clock and vibrato control, all
        // locals here, so they must be detached before the function returns.
        const std::atomic<double> onePerSample { 1.0 };
        engine.addClock (&clock, 997.0, 1.0, &onePerSample, 0.0, false, false);

        std::vector<float> out;
        std::vector<float> left ((size_t) maxBlock), right ((size_t) maxBlock);
        for (int done = 0; done < totalSamples;)
        {
            // About one block in four is 1 to 8 frames long, and the last is cut to what remains.
            // maxBlock must be at least 8, since the buffers hold just that many frames.
            const int n = std::min (totalSamples - done, uniform (0, 3) == 0 ? uniform (1, 8) : uniform (1, maxBlock));
            for (int e = uniform (0, 6); e > 0; --e)
            {
                const int note = uniform (30, 90);
                const int offset = uniform (0, n - 1);
                // Two events in three are note-ons. They are added in the order drawn, not sorted
                // by offset.
                engine.events.add (uniform (0, 2) != 0 ? noteOn (note, uniform (1, 127), offset) : noteOff (note, offset));
            }
            if (uniform (0, 9) == 0)
                engine.pitchBendRatio = 1.0f + 0.001f * (float) uniform (-20, 20);
            if (uniform (0, 19) == 0)
                vibrato.setSetting (KSVibratoControl::autoMode, (float) uniform (0, 1));

            float* ch[2] = { left.data(), right.data() };
            engine.render (ch, 2, n);
            // Emptied by hand so that the next block does not start with this block's events still
            // listed.
            engine.events.clear();
            for (int i = 0; i < n; ++i)
            {
                out.push_back (left[(size_t) i]);
                out.push_back (right[(size_t) i]);
            }
            done += n;
        }

        // The teardown order matters: the clock's removal is carried out by the extra one-frame
        // render, whose output is not kept, and the voices stop before the vibrato control is
        // taken away.
        engine.removeClock (&clock);
        engine.events.clear();
        float* ch[2] = { left.data(), right.data() };
        engine.render (ch, 2, 1); // unlists the clock before it goes
        engine.voicePool.stopAllVoices();
        engine.vibratoControl = nullptr;
        return out;
    }

    // The runs may interpolate several frames at once and step positions and
    // envelopes their own way, as long as no sample drifts from the walk.
    constexpr float runTolerance = 1.0e-6f;

    void expectSameSamples (const std::vector<float>& walk, const std::vector<float>& runs, const char* what)
    {
        // The loop below indexes both vectors by the walk's size, so a length mismatch has to end
        // the check here.
        ASSERT_EQ (walk.size(), runs.size());
        float peak = 0.0f;
        for (size_t i = 0; i < walk.size(); ++i)
        {
            peak = std::max (peak, std::abs (walk[i]));
            ASSERT_LE (std::abs (walk[i] - runs[i]), runTolerance)
                << what << ": first difference at frame " << i / 2 << " channel " << i % 2 << " (walk " << walk[i]
                << ", runs " << runs[i] << ")";
        }
        // Two silent renders would match perfectly; the peak check keeps such a scene from
        // passing.
        EXPECT_GT (peak, 0.01f) << what << ": the scene must sound";
    }

    struct MemoryScene
    {
        // The control is built from the engine, so the engine must stay the first member declared.
        MemoryScene (bool streamingVoices, bool walk, int maxVoices, bool doubling,
                     std::vector<int> groups = { 1, 2, 3, 4, 5, 6 })
            : control (engine, std::move (groups))
        {
            engine.streaming = streamingVoices;
            engine.perSampleWalk = walk;
            engine.doubling = doubling;
            engine.setMaxVoices (maxVoices);
            engine.voicePool.zoneSource = &zones;
            engine.setSampleRate ((float) rate);
            engine.setConfigurator (&configurator);
        }
        // The configurator is destroyed before the engine, being declared after it, so the engine
        // has to let go of it first.
        ~MemoryScene() { engine.setConfigurator (nullptr); }

        KSInstrument engine { 2, 4096, nullptr, nullptr, nullptr };
        SceneZones zones;
        SceneControl control;
        SceneConfigurator configurator;
    };
}

// Each case is played twice on a fresh engine with the same seed. Index 0 holds the runs and index
// 1 the per-sample walk, which serves as the reference.
TEST (EngineRuns, RandomScenesSoundAsThePerSampleWalk)
{
    struct Case
    {
        const char* name;
        bool streamingVoices, doubling, ownConfigurator;
        int maxVoices, maxBlock;
        unsigned seed;
    };
    const Case cases[] = {
        { "memory voices", false, false, true, 24, 4096, 11 },
        { "disk voices playing memory zones", true, false, true, 24, 4096, 12 },
        { "few voices, many steals, small blocks", false, false, true, 4, 600, 13 },
        { "doubling", true, true, true, 16, 2048, 14 },
        { "pass-through configurator", false, false, false, 32, 4096, 15 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> results[2];
        for (int walk = 0; walk < 2; ++walk)
        {
            MemoryScene scene (c.streamingVoices, walk == 1, c.maxVoices, c.doubling);
            // Detaches the SceneConfigurator that the scene's constructor set, so this case has
            // neither late starts nor the gain that follows a voice's age.
            if (! c.ownConfigurator)
                scene.engine.setConfigurator (nullptr);
            results[walk] = playScene (scene.engine, c.seed, 3 * rate, c.maxBlock);
        }
        expectSameSamples (results[1], results[0], c.name);
    }
}

// Same comparison as above, but the zones come from an instrument written to a temporary folder
// and loaded by a disk manager that both engines share in turn.
TEST (EngineRuns, StreamedScenesSoundAsThePerSampleWalk)
{
    const auto folder = makeUniqueTempFolder ("zuno-runs");
    ASSERT_TRUE (makeTinyTestInstrument (folder).isEmpty());

    KSDiskManager manager;
    ASSERT_EQ (manager.loadInstrument (folder.getChildFile ("ZUNONk_DBConfig.cf"), "ZUNONk", 1024, true), 0);

    std::vector<float> results[2];
    for (int walk = 0; walk < 2; ++walk)
    {
        KSInstrument engine (1, 1024, &manager, nullptr, nullptr);
        engine.name = "ZUNONk";
        engine.streaming = true;
        engine.offline = true; // streaming voices wait for the disk, so both renders hear every frame
        engine.perSampleWalk = walk == 1;
        engine.velocityThresholds = { 100, 64 };
        engine.setMaxVoices (12);
        SceneControl control (engine, {});
        control.guitarStrings = true;
        manager.resetCounters(); // both renders pick the same round-robin zones
        manager.registerEngine (&engine);
        runOnAudioThread ([&] { results[walk] = playScene (engine, 21, 2 * rate, 4096); });
        // The manager outlives the engine, which is destroyed at the end of this pass, so it must
        // be unregistered before then.
        manager.unregisterEngine (&engine);
    }
    // Deleted before the comparison, which needs only the samples in memory, so a mismatch does
    // not leave the folder behind.
    folder.deleteRecursively();
    expectSameSamples (results[1], results[0], "streamed");
}

TEST (EngineRuns, TwoHundredFiftySixVoicesRenderWithoutTouchingTheHeap)
{
    MemoryScene scene (true, false, 256, false, { 2, 5 }); // looping zones: every note lasts
    // Notes 30 to 89 repeat until there are 256 starts, so each is played four or five times. Even
    // notes go to group 2 and odd ones to group 5.
    for (int v = 0; v < 256; ++v)
        scene.engine.events.add (noteOn (30 + v % 60, 100, v % 64));

    std::vector<float> left (64), right (64);
    float* ch[2] = { left.data(), right.data() };
    scene.engine.render (ch, 2, 64); // starts every note
    scene.engine.events.clear();
    ASSERT_EQ (scene.engine.voicePool.getActiveCount(), 256);

    // Only the settled state is counted: the starts and their first render are already done.
    // Adding and clearing events happens inside the counted part, so queuing a note-off must not
    // touch the heap either.
    const auto calls = heapCallsOnAudioThread ([&]
    {
        for (int block = 0; block < 200; ++block)
        {
            if (block % 10 == 0)
                scene.engine.events.add (noteOff (30 + block % 60, block % 64));
            scene.engine.render (ch, 2, 64);
            scene.engine.events.clear();
        }
    });
    EXPECT_EQ (calls, 0u);
    // The twenty note-offs hit only notes 30, 40, 50, 60, 70 and 80, which 26 of the 256 voices
    // play. Even if those all end, 230 remain, so a count of 200 or less means voices were lost
    // otherwise.
    EXPECT_GT (scene.engine.voicePool.getActiveCount(), 200);
}
