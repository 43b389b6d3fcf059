/*
 * Exercises the configurator through the hooks the engine calls, inside a real processor, with
 * settings going in through the parameter list. Zones are made in memory and voices are filled in
 * by hand, except for one test that loads a small generated instrument. The engine's name chooses
 * between normal and fingerstyle rules, so tests switch by renaming it. Smoothers, delay lines and
 * filters keep their state between calls, so several tests run many frames or blocks first and
 * check only the settled result.
 */
#include "base/KSConfigStore.h"
#include "core/Zuno3AudioProcessor.h"
#include "engine/KSSampleZone.h"
#include "engine/KSVoice.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFolders.h"
#include "tests/support/TestInstrument.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <gtest/gtest.h>

#include <vector>

// The configurator as the processor builds it, driven through the engine's
// hook signatures with real parameters, zones and voices.
namespace
{
    class ConfiguratorHooks : public ::testing::Test
    {
    protected:
        // The audio belongs to the fixture. A later call assigns the same 44100 values, which fit
        // the existing storage, so a pointer given to an earlier zone stays valid.
        std::unique_ptr<KSSampleZone> zone (uint32_t group)
        {
            KSSampleConfig config;
            config.groupId = group;
            config.cueStart = 5000;
            config.relPos = 7000;
            samples.assign (44100, 0.25f);
            return KSSampleZone::createInMemory (samples.data(), (int64_t) samples.size(), 1, config);
        }

        void set (int index, float value)
        {
            Zuno3ProcessorAccess::parameterList (processor).setParameterValue (index, value);
        }

        // The order of these members matters. JUCE must be running before the processor is built
        // and until it is gone, the temporary home must exist before the processor can look for
        // settings, and the configurator reference needs a finished processor.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        Zuno3AudioProcessor processor;
        ZUNOConfigurator& configurator = Zuno3ProcessorAccess::configurator (processor);
        std::vector<float> samples;
    };
}

TEST_F (ConfiguratorHooks, TheEngineCallsThisConfigurator)
{
    // Checks the wiring in both directions; the other tests call the hooks directly and would not
    // notice if the engine used a different object.
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).configurator, &configurator);
    EXPECT_EQ (configurator.engine, &Zuno3ProcessorAccess::engine (processor));
    EXPECT_EQ (configurator.parameters, &Zuno3ProcessorAccess::parameterList (processor));
}

TEST_F (ConfiguratorHooks, VoiceStartFollowsStartTimeAndSubInstrument)
{
    // Positions are worked out from the engine's own rate, so the test does not depend on which
    // rate that is.
    const double R = Zuno3ProcessorAccess::engine (processor).getSampleRate();
    set (ZUNORules::startTime, 20.0f);
    set (ZUNORules::holdPedalToggle, 1.0f);

    const auto legato = zone (7);
    KSMemoryVoice voice (Zuno3ProcessorAccess::engine (processor), nullptr);
    KSVoiceCommand command;
    command.startGain = 0.7f;
    // Start gain and strum flag must be copied from the command to the voice's parameters; they
    // are not computed.
    command.strumFlag3 = 1;

    KSVoiceStartParams params;
    KSVoiceEnvelope envelope;
    configurator.prepareVoiceStart (params, *legato, envelope, command, voice);
    // 20 ms is 15 ms short of 35, so the voice starts 15 ms ahead of the 40 ms point, at R *
    // 0.025.
    EXPECT_NEAR (params.startPosition, R * 0.04 - R * 0.015, 1.0e-3);
    EXPECT_FLOAT_EQ (params.startGain, 0.7f);
    EXPECT_EQ (params.strumFlag3, 1);
    EXPECT_NEAR (envelope.leadInTime, 0.015f, 1.0e-6f);
    EXPECT_EQ (envelope.curve, 4);
    EXPECT_FLOAT_EQ (envelope.killTime, 0.05f);
    EXPECT_TRUE (envelope.holdPedal);

    // Under this name the same zone starts from its recorded cueStart of 5000 instead of the 40 ms
    // point. Parameters and envelope are reset first, so nothing from the first start can satisfy
    // the check.
    Zuno3ProcessorAccess::engine (processor).name = "ZUNOFg";
    params = {};
    envelope = {};
    configurator.prepareVoiceStart (params, *legato, envelope, command, voice);
    EXPECT_NEAR (params.startPosition, 5000 - R * 0.015, 1.0e-3);

    // Stroke noises are single groups: no hold pedal, fixed envelope.
    const auto stroke = zone (77);
    // The pedal parameter is still on at this point, so a false holdPedal comes from the group and
    // not from the setting.
    params = {};
    envelope = {};
    configurator.prepareVoiceStart (params, *stroke, envelope, command, voice);
    EXPECT_FALSE (envelope.holdPedal);
    EXPECT_FLOAT_EQ (envelope.releaseTime, 10.0f);
}

TEST_F (ConfiguratorHooks, StrokeNoiseGainIsHalvedOnlyForTheFingerstyleInstrument)
{
    set (ZUNORules::strokeNoiseVolume, 1.0f);
    const auto stroke = zone (77);
    KSMemoryVoice voice (Zuno3ProcessorAccess::engine (processor), nullptr);

    // Per voice and sample on the audio thread: no heap call.
    const auto settle = [&]
    {
        float k = 0.0f;
        runOnAudioThread ([&] {
            AllocationCounter counter;
            for (int i = 0; i < 5000; ++i)
            {
                float l = 1.0f, r = 1.0f;
                k = configurator.applyVoiceGain (l, r, *stroke, voice);
                EXPECT_EQ (l, r);
            }
            EXPECT_EQ (counter.heapCalls(), 0u);
        });
        return k;
    };

    Zuno3ProcessorAccess::engine (processor).name = "ZUNONk";
    EXPECT_NEAR (settle(), 1.0f, 1.0e-3f);
    Zuno3ProcessorAccess::engine (processor).name = "ZUNOFg";
    // Volume 1 halved. The smoother starts from the value of the previous run, which is why
    // settling is needed again.
    EXPECT_NEAR (settle(), 0.5f, 1.0e-3f);
}

TEST_F (ConfiguratorHooks, HoldPedalChangeReachesPlayingVoicesButNotSingleGroups)
{
    const float R = Zuno3ProcessorAccess::engine (processor).getSampleRate();
    const auto sustain = zone (86);
    const auto stroke = zone (77);

    KSMemoryVoice played (Zuno3ProcessorAccess::engine (processor), nullptr),
        noise (Zuno3ProcessorAccess::engine (processor), nullptr);
    played.zone = sustain.get();
    noise.zone = stroke.get();
    // No voice start has run, so the release that the pedal must restore later is set by hand.
    played.envelope.releaseTime = noise.envelope.releaseTime = 0.1f;

    set (ZUNORules::holdPedalToggle, 1.0f);
    // Kind 2 passes on the pedal state. The -1 in the release and note places means that neither
    // is given.
    configurator.updateVoice (played, 2, -1.0f, -1, -1, -1);
    configurator.updateVoice (noise, 2, -1.0f, -1, -1, -1);
    EXPECT_TRUE (played.envelope.holdPedal);
    // The length grows to 90 s, but releaseTime keeps its 0.1 s; that is what lets the length be
    // worked out again when the pedal goes up.
    EXPECT_EQ (played.envelope.releaseLength, (uint64_t) (R * 90.0f));
    EXPECT_FALSE (noise.envelope.holdPedal);

    set (ZUNORules::holdPedalToggle, 0.0f);
    configurator.updateVoice (played, 2, -1.0f, -1, -1, -1);
    EXPECT_FALSE (played.envelope.holdPedal);
    EXPECT_EQ (played.envelope.releaseLength, (uint64_t) (0.1f * R));

    // A new release time for the voice's note only.
    played.params.note = 52;
    // Kind 1 carries a release in milliseconds for one note. Note 53 does not match the voice's
    // 52, so nothing changes; with 52 the 300 ms become 0.3 s for both release and kill.
    configurator.updateVoice (played, 1, 300.0f, 53, -1, -1);
    EXPECT_FLOAT_EQ (played.envelope.releaseTime, 0.1f);
    configurator.updateVoice (played, 1, 300.0f, 52, -1, -1);
    EXPECT_FLOAT_EQ (played.envelope.releaseTime, 0.3f);
    EXPECT_FLOAT_EQ (played.envelope.killTime, 0.3f);
}

TEST_F (ConfiguratorHooks, WideningWithoutTheSecondMicrophoneStaysCentred)
{
    set (ZUNORules::soundMode, 0.0f);
    set (ZUNORules::micTwoVolume, 0.0f);

    std::vector<float> left (256), right (256);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = std::sin ((float) i * 0.1f);
    // The mix works in place: the two vectors are both input and result.
    float* mix[2] = { left.data(), right.data() };

    runOnAudioThread ([&] {
        AllocationCounter counter;
        configurator.mixMicrophones (mix, 256, &Zuno3ProcessorAccess::fxModule (processor));
        EXPECT_EQ (counter.heapCalls(), 0u);
    });
    EXPECT_EQ (left, right);
}

// True means that nothing went wrong, not that something was applied, so missing settings or a
// missing file count as success. False is kept for a file that was found but could not be applied
// in full.
TEST_F (ConfiguratorHooks, AttackPointsNeedAnInstrumentFolder)
{
    // No settings at all: nothing is read, nothing fails.
    EXPECT_TRUE (configurator.onDatabaseLoaded ("ZUNONk"));

    // A folder without the file: nothing to apply.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("inst", "InstDir", home.folder().getFullPathName()));
    EXPECT_TRUE (configurator.onDatabaseLoaded ("ZUNONk"));

    // A file whose zones are not loaded reports failure; a name that
    // would leave the folder is never opened.
    ASSERT_TRUE (home.folder().getChildFile ("attack-ZUNONk.dat").replaceWithText ("Sus1-40-1-1|120\n"));
    EXPECT_FALSE (configurator.onDatabaseLoaded ("ZUNONk"));
    EXPECT_TRUE (configurator.onDatabaseLoaded ("../ZUNONk"));
}

TEST_F (ConfiguratorHooks, AttackPointsReachTheZonesOfALoadedDatabase)
{
    const auto folder = home.folder().getChildFile ("instrument");
    ASSERT_EQ (makeTinyTestInstrument (folder), "");

    const auto database = folder.getChildFile ("ZUNONk_DBConfig.cf");
    auto& disk = *Zuno3ProcessorAccess::diskManager (processor);
    // Returns 0 on success. Loading through the disk manager does not involve the hook, so the
    // test calls it by hand further down.
    ASSERT_EQ (disk.loadInstrument (database, "ZUNONk", 16384, false), 0);

    // Any sample entry of the database names a zone.
    juce::String groupName;
    if (const auto xml = juce::XmlDocument::parse (database))
        for (auto* section : xml->getChildIterator())
            for (auto* entry : section->getChildIterator())
                if (groupName.isEmpty() && entry->hasAttribute ("GroupName")
                    && ! entry->getStringAttribute ("GroupName").containsChar ('-'))
                    groupName = entry->getStringAttribute ("GroupName");
    // Names with a dash were passed over because the dash separates the fields of an attack point
    // line.
    ASSERT_TRUE (groupName.isNotEmpty());

    auto* group = disk.findGroupByName ("ZUNONk", groupName);
    ASSERT_NE (group, nullptr);
    ASSERT_FALSE (group->variants.empty());
    const auto& variants = *group->variants.front();
    ASSERT_FALSE (variants.zones.empty());
    // A plain pointer into the loaded database, valid only until the unload at the end.
    auto* zone = variants.zones.front().get();
    // The zone must start at 0, or the 123 read later would prove nothing.
    EXPECT_EQ (zone->attack, 0u);

    ASSERT_TRUE (KSConfigStore::writeConfigValue ("inst", "InstDir", folder.getFullPathName()));
    // The file counts layer and cycle from 1, the zone from 0, hence the + 1: layer 0 and cycle 0
    // are written as "-1-1|123".
    const auto line = groupName + "-" + juce::String (variants.lowNote) + "-" + juce::String (variants.layer + 1) + "-"
                      + juce::String (zone->cycleIndex + 1) + "|123";
    ASSERT_TRUE (folder.getChildFile ("attack-ZUNONk.dat").replaceWithText (line + "\n"));

    EXPECT_TRUE (configurator.onDatabaseLoaded ("ZUNONk"));
    EXPECT_EQ (zone->attack, 123u);

    disk.unloadInstrument ("ZUNONk");
}

TEST_F (ConfiguratorHooks, DoublingDelaysTheRightChannelByTheDoublingWidth)
{
    // The chain itself stays out of the way: bypassed, once the reverb's fade has played.
    set (192, 0.0f);
    set (KFGParameterList::fxBypassed, 0.0f);
    set (KFGParameterList::doublingToggle, 1.0f);
    set (KFGParameterList::doublingWidth, 20.0f);

    std::vector<float> left (2048, 0.0f), right (2048, 0.0f);
    float* out[2] = { left.data(), right.data() };
    // 20 blocks of 512 silent samples, 10240 in all, let the fade run out. The assertion below
    // makes sure the chain is idle before the impulse goes in.
    for (int b = 0; b < 20; ++b)
        configurator.processEffects (out, 2, 512, &Zuno3ProcessorAccess::fxModule (processor));
    ASSERT_FALSE (Zuno3ProcessorAccess::fxModule (processor).isActive());

    left[0] = right[0] = 1.0f;
    AllocationCounter counter;
    // The impulse is fed in four pieces. At 44.1 kHz a width of 20 ms is 882 samples, so it comes
    // out in the second piece and the delay line has to keep its content from one call to the
    // next.
    for (int done = 0; done < 2048; done += 512)
    {
        float* piece[2] = { out[0] + done, out[1] + done };
        configurator.processEffects (piece, 2, 512, &Zuno3ProcessorAccess::fxModule (processor));
    }
    EXPECT_EQ (counter.allocations(), 0u);
    // The left channel passes at once and unchanged; only the right one is late.
    EXPECT_EQ (left[0], 1.0f);
    const int late = (int) (0.02f * (float) Zuno3ProcessorAccess::engine (processor).getSampleRate());
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (right[(size_t) i], i == late ? 1.0f : 0.0f) << i;
}

TEST_F (ConfiguratorHooks, WideningSideSignalIsFilteredAndDelayedTwoMilliseconds)
{
    set (ZUNORules::soundMode, 0.0f);
    set (ZUNORules::micTwoVolume, 1.0f);
    set (KFGParameterList::doublingToggle, 0.0f);

    std::vector<float> left (512, 0.0f), right (512, 0.0f);
    // Only the right input carries the impulse, so the centre is silent and the outputs hold
    // nothing but the side signal, equal in size and opposite in sign.
    right[0] = 1.0f;
    float* mix[2] = { left.data(), right.data() };
    configurator.mixMicrophones (mix, 512, &Zuno3ProcessorAccess::fxModule (processor));

    // 2 ms at 44.1 kHz is 88.2 samples, cut to 88. Up to there the output must be exactly zero; at
    // that index only a nonzero value is asked for, because the filter shapes its size.
    const int late = (int) (0.002f * (float) Zuno3ProcessorAccess::engine (processor).getSampleRate());
    for (int i = 0; i < late; ++i)
        ASSERT_EQ (right[(size_t) i], 0.0f) << i;
    EXPECT_GT (std::abs (right[(size_t) late]), 0.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (left[(size_t) i], -right[(size_t) i]) << i;

    // High-passed: a steady signal leaves no side once the filter has settled.
    for (int b = 0; b < 16; ++b)
    {
        // The mix overwrites its input, so the steady signal has to be written again for each
        // block.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.5f);
        configurator.mixMicrophones (mix, 512, &Zuno3ProcessorAccess::fxModule (processor));
    }
    EXPECT_LT (std::abs (right[511]), 1.0e-3f);
    EXPECT_LT (std::abs (left[511]), 1.0e-3f);
}

TEST_F (ConfiguratorHooks, RunGainsAreTheFrameByFrameGains)
{
    // The engine's runs take the gains of many frames at once: they must be
    // the factors applyVoiceGain gives frame by frame, pick-attack glide included.
    set (ZUNORules::pickAttackRatio, 2.0f);
    const auto sustain = zone (86);
    // The voices began 100 samples ago, so an attack of 300 ends 200 frames into the first run:
    // that run covers both the held part and the start of the glide.
    sustain->attack = 300;
    auto& engine = Zuno3ProcessorAccess::engine (processor);
    engine.currentSample = 0;

    // Two voices with the same start, since working out the gain moves a voice's glide forward and
    // one voice could not be walked twice.
    KSMemoryVoice inRuns (engine, nullptr), byFrame (engine, nullptr);
    for (auto* v : { &inRuns, &byFrame })
    {
        v->params.spare8 = 0.7f;
        v->params.startGain = 0.8f;
        v->startTime = engine.sampleClock() - 100;
    }

    std::vector<float> gains (1000);
    configurator.voiceGains (gains.data(), 600, engine.sampleClock(), *sustain, inRuns);
    // The split at frame 600 checks that the glide continues from where the first run left it.
    configurator.voiceGains (gains.data() + 600, 400, engine.sampleClock() + 600, *sustain, inRuns);
    for (int i = 0; i < 1000; ++i)
    {
        // The single-frame hook takes no time argument, so the engine's clock is moved by hand.
        // The comparison is exact: both ways must do the same arithmetic, not merely come close.
        engine.currentSample = i;
        float l = 1.0f, r = 1.0f;
        ASSERT_EQ (gains[(size_t) i], configurator.applyVoiceGain (l, r, *sustain, byFrame)) << "frame " << i;
    }
    // Puts the clock back to where the runs began.
    engine.currentSample = 0;
    EXPECT_NE (gains.front(), gains.back()) << "the glide moved the gain";

    // Noise groups step shared smoothers: the engine must walk those frame by frame.
    EXPECT_FALSE (configurator.voiceGainSharesState (*sustain, inRuns));
    EXPECT_TRUE (configurator.voiceGainSharesState (*zone (77), inRuns));
}
