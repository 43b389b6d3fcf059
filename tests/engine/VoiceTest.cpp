/*
 * Drives the engine's interpolation, voices, envelopes and vibrato with synthetic samples and
 * checks the rendered audio or the state left behind. The voice tests share one path: a zone goes
 * into the rig, a note event is queued, and a render call makes the event take effect and returns
 * output to measure. Envelopes and vibrato modulators are also stepped directly, without an
 * engine. The last test writes a small sample file to disk and alternates rendering with buffer
 * refills on the test thread.
 */
#include "tests/engine/EngineTestSupport.h"

#include "engine/KSDSVoice.h"
#include "engine/KSInterpolation.h"
#include "engine/KSVibrato.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace
{
    // Yields null unless exactly one voice is active, so a test's null check also proves that its
    // note started one voice and no more.
    KSVoice* onlyVoice (KSInstrument& e)
    {
        return e.voicePool.getActiveCount() == 1 ? e.voicePool.getActive (0) : nullptr;
    }

    // Mean distance between upward zero crossings.
    double measuredPeriod (const std::vector<float>& v, int from)
    {
        // Each crossing is placed between two samples by linear interpolation: -0.2 followed by
        // 0.6 gives -0.2 / -0.8 = 0.25, a quarter of a sample after the first.
        std::vector<double> crossings;
        for (size_t i = (size_t) from + 1; i < v.size(); ++i)
            if (v[i - 1] < 0.0f && v[i] >= 0.0f)
                crossings.push_back ((double) (i - 1) + v[i - 1] / (v[i - 1] - v[i]));
        // Zero stands for "no period found", so silent output fails the comparison with an
        // expected period.
        if (crossings.size() < 2)
            return 0.0;
        // The gaps between neighbours add up to last minus first, and n crossings enclose n - 1
        // periods.
        return (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
    }

    struct StartHook : KSConfigurator
    {
        void prepareVoiceStart (KSVoiceStartParams& p, const KSSampleZone&, KSVoiceEnvelope&, const KSVoiceCommand&,
                                KSVoice&) override
        {
            p.startPosition = startPosition;
        }
        double startPosition = 0.0;
    };
}

TEST (Interpolation, FourEqualSamplesAreNotExactAtTheNodesByDesign)
{
    // Levels of both signs and different sizes show that the deviation is a gain factor and not an
    // offset: slightly above one halfway between the nodes, slightly below one at either end.
    for (float y : { 1.0f, -0.5f, 0.25f })
    {
        EXPECT_NEAR (KSInterpolation::optimal4p3o2x (y, y, y, y, 0.5f), 1.0000075f * y, 1e-6f);
        EXPECT_NEAR (KSInterpolation::optimal4p3o2x (y, y, y, y, 0.0f), 0.9999851f * y, 1e-6f);
        EXPECT_NEAR (KSInterpolation::optimal4p3o2x (y, y, y, y, 1.0f), 0.9999851f * y, 1e-6f);
    }
    // A straight line stays (almost) straight between its nodes.
    EXPECT_NEAR (KSInterpolation::optimal4p3o2x (0.0f, 1.0f, 2.0f, 3.0f, 0.25f), 1.25f, 2e-3f);
}

TEST (Voice, TwelveHundredCentsPlayOneOctaveUp)
{
    for (bool streamingVoices : { true, false })
    {
        Rig rig (streamingVoices);
        // The source repeats after 100 frames. 1200 cents double the speed, so the output period
        // is 50 samples, and 4000 output samples use about 8000 of the 20000 frames.
        auto* zone = rig.zones.add (6, sineFrames (20000, 100.0));
        zone->tune = 1200;
        rig.engine.events.add (noteOn (60, 127, 0));
        const auto out = rig.render (4000);
        EXPECT_NEAR (measuredPeriod (out, 10), 50.0, 0.01);
    }
}

TEST (Voice, TransposeBeyondTheTableUsesThePowerOfTwo)
{
    Rig rig;
    rig.zones.add (6, constantFrames (1000));
    // Thirty semitones are two and a half octaves, a ratio of about 5.657.
    rig.control.templateCommand.transpose = 30;
    rig.engine.events.add (noteOn (60, 127, 0));
    // One sample is enough: the queued note is started inside the block, and the voice can then be
    // inspected.
    rig.render (1);
    auto* v = onlyVoice (rig.engine);
    ASSERT_NE (v, nullptr);
    EXPECT_NEAR (v->pitchRatio, std::pow (2.0, 30.0 / 12.0), 1e-4);
}

TEST (Voice, MasterTuneTable)
{
    // Whole cents relative to A = 440. For 446 the exact value is 1200 * log2 (446 / 440) = 23.45,
    // stored as 23, which is why the step from 445 (20) is three and not four.
    const int expected[] = { -40, -36, -32, -28, -24, -20, -16, -12, -8, -4, 0,
                             4, 8, 12, 16, 20, 23, 27, 31, 35, 39 };
    for (int a4 = 430; a4 <= 450; ++a4)
        EXPECT_EQ (ksMasterTuneCents (a4), expected[a4 - 430]) << a4;

    Rig rig;
    rig.engine.masterTune = 446;
    rig.zones.add (6, constantFrames (1000));
    rig.engine.events.add (noteOn (60, 127, 0));
    rig.render (1);
    ASSERT_NE (onlyVoice (rig.engine), nullptr);
    // The rounded table value of 23 cents is what reaches the voice, an increment of about 1.0134,
    // not the exact ratio 446 / 440.
    EXPECT_NEAR (onlyVoice (rig.engine)->increment, std::pow (2.0, 23.0 / 1200.0), 1e-5);
}

TEST (Voice, NegativeStartPositionDelaysTheSound)
{
    Rig rig;
    StartHook hook;
    // At normal pitch the position advances by one frame per sample, so a start at -441 needs 441
    // samples to reach the first frame. With the note at offset 100, sound begins at 541.
    hook.startPosition = -441.0;
    rig.engine.setConfigurator (&hook);
    rig.zones.add (6, constantFrames (2000));
    rig.engine.events.add (noteOn (60, 127, 100));
    const auto out = rig.render (1000);
    EXPECT_EQ (firstNonZero (out), 100 + 441);
    // The hook is declared after the rig and so destroyed before it; the engine must let go of its
    // address first.
    rig.engine.setConfigurator (nullptr);
}

TEST (Voice, LinearReleaseFallsToSilenceOverTheReleaseTime)
{
    Rig rig;
    rig.zones.envelopeTemplate.curve = KSVoiceEnvelope::linear;
    rig.zones.envelopeTemplate.releaseTime = 0.01f; // 441 samples
    rig.zones.add (6, constantFrames (44100));
    rig.engine.events.add (noteOn (60, 127, 0));
    rig.engine.events.add (noteOff (60, 1000));
    const auto out = rig.render (2000);
    EXPECT_FLOAT_EQ (out[999], 1.0f);
    // Halfway through the 441 steps the level is about one half. Sample 1439 is the last audible
    // one, and the 441st step, at sample 1440, lands on zero.
    EXPECT_NEAR (out[1000 + 220], 0.5f, 0.003f);
    EXPECT_GT (out[1439], 0.0f);
    EXPECT_EQ (firstNonZero (out, 1440), -1);
    // Reaching zero also ends the voice; it does not stay active in silence.
    EXPECT_EQ (rig.engine.activeVoiceCount.load(), 0);
}

TEST (Voice, KilledVoiceFadesToSilenceInAboutOneMillisecond)
{
    Rig rig;
    // A five-second release would still be loud after 45 samples, so the silence checked below can
    // come only from the kill fade. One millisecond is about 44 samples here.
    rig.zones.envelopeTemplate.releaseTime = 5.0f;
    rig.zones.add (6, constantFrames (44100));
    rig.engine.events.add (noteOn (60, 127, 0));
    rig.render (100);
    auto* v = onlyVoice (rig.engine);
    ASSERT_NE (v, nullptr);
    v->kill (false);
    v->fadeOutAndRelease();
    const auto out = rig.render (100);
    EXPECT_GT (out[40], 0.0f);
    EXPECT_EQ (firstNonZero (out, 45), -1);
    // The voice object can still be queried after its note has ended.
    EXPECT_FALSE (v->isPlaying());
}

TEST (Envelope, HoldPedalStretchesTheReleaseToNinetySeconds)
{
    KSVoiceEnvelope e;
    e.releaseTime = 0.2f;
    // The pedal overrides the 0.2 s release set above. Once it is cleared, the same field counts
    // again: 0.2 * 44100 = 8820 samples.
    e.holdPedal = true;
    e.setSampleRate (44100.0f);
    EXPECT_EQ (e.releaseLength, 90u * 44100u);
    EXPECT_FLOAT_EQ (e.releaseCoefficient, KSVoiceEnvelope::coefficientFor (90.0f, 44100.0f));
    // setSampleRate derives the lengths from the current fields, so it is called again after the
    // change.
    e.holdPedal = false;
    e.setSampleRate (44100.0f);
    EXPECT_EQ (e.releaseLength, 8820u);
}

TEST (Envelope, SustainBelowMinus97DecibelsIsSilence)
{
    KSVoiceEnvelope e;
    // Plain conversion of -98 dB would give about 0.0000126; below the limit the level must be
    // exactly zero. At -6 dB the usual 10^(-6/20) = 0.501187 applies.
    e.sustain = -98.0f;
    e.setSampleRate (44100.0f);
    EXPECT_EQ (e.sustainLevel, 0.0f);
    e.sustain = -6.0f;
    e.setSampleRate (44100.0f);
    EXPECT_NEAR (e.sustainLevel, 0.501187f, 1e-5f);
}

TEST (Envelope, LinearAttackReachesFullLevelAfterItsLength)
{
    KSVoiceEnvelope e;
    e.curve = KSVoiceEnvelope::linear;
    e.attackTime = 10.0f / 44100.0f;
    // Sustain is in decibels, so zero means full level and the value stays at 1 once the attack is
    // over.
    e.sustain = 0.0f;
    e.setSampleRate (44100.0f);
    e.attacking = true;
    std::vector<float> levels;
    for (int i = 0; i < 12; ++i)
        levels.push_back (e.next());
    // The first call already returns a raised level: ten steps of 0.1, with full level at index 9.
    EXPECT_NEAR (levels[0], 0.1f, 1e-6f);
    EXPECT_NEAR (levels[4], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (levels[9], 1.0f);
    EXPECT_FALSE (e.attacking);
    EXPECT_FLOAT_EQ (levels[11], 1.0f);
}

TEST (Vibrato, WheelAtZeroLeavesPitchAndGainAlone)
{
    for (uint8_t mode : { KSVibratoModulator::automaticMode, KSVibratoModulator::wheelMode })
    {
        KSVibratoModulator m (44100.0f);
        m.mode = mode;
        m.armed = true;
        m.wheel = 0.0f;
        for (int i = 0; i < 20000; ++i)
            m.step();
        EXPECT_FLOAT_EQ (m.pitchRatio, 1.0f);
        EXPECT_FLOAT_EQ (m.gain, 1.0f);
    }
}

TEST (Vibrato, WheelRaisesPitchUpToTheDepthNeverBelow)
{
    Rig rig;
    KSVibratoControl control (rig.engine);
    rig.engine.vibratoControl = &control;
    rig.zones.add (6, constantFrames (44100));
    rig.control.templateCommand.vibrato = 1;
    rig.engine.events.add (noteOn (60, 127, 0));
    // The note must already be sounding before the settings change, so this covers a running voice
    // picking them up.
    rig.render (10);

    control.setSetting (KSVibratoControl::pitchRange, 100.0f); // one semitone
    control.setSetting (KSVibratoControl::volumeRange, 0.0f);
    control.setSetting (KSVibratoControl::period, 20.0f);
    control.setSetting (KSVibratoControl::wheelValue, 1.0f);

    auto* v = onlyVoice (rig.engine);
    ASSERT_NE (v, nullptr);
    float lowest = 10.0f, highest = 0.0f;
    // Forty blocks cover 10240 samples. The increment is read once per block and may miss the
    // exact peak, so the lower bound for the highest value is 1.03, while a full semitone is
    // 1.0595.
    for (int block = 0; block < 40; ++block)
    {
        rig.render (256);
        lowest = std::min (lowest, (float) v->increment);
        highest = std::max (highest, (float) v->increment);
    }
    EXPECT_TRUE (v->vibrato->armed);
    EXPECT_EQ (control.voiceCount(), 1);
    EXPECT_GE (lowest, 0.99999f);
    EXPECT_GT (highest, 1.03f);
    EXPECT_LE (highest, std::pow (2.0f, 1.0f / 12.0f) + 1e-4f);

    rig.engine.voicePool.stopAllVoices();
    EXPECT_EQ (control.voiceCount(), 0) << "a finished voice leaves the vibrato list";
    EXPECT_FALSE (v->vibrato->armed);
    // The control is destroyed before the rig, so the engine's pointer to it is cleared here.
    rig.engine.vibratoControl = nullptr;
}

//==============================================================================
namespace
{
    // Writes one 16-bit mono recording as a compact file and returns its path.
    juce::File writeCompactFile (const std::vector<int16_t>& pcm)
    {
        // The header takes 32 bytes: an 18-byte marker without its terminating zero, two single
        // bytes, a 64-bit frame count and a four-byte tag. The samples follow as little-endian
        // 16-bit values.
        auto file = juce::File::createTempFile ("ksw");
        juce::MemoryOutputStream out;
        out.write ("kswvPleaseDontHack", 18);
        out.writeByte (1);
        out.writeByte (2);
        out.writeInt64 ((juce::int64) pcm.size());
        out.write ("boom", 4);
        for (auto s : pcm)
            out.writeShort (s);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
}

TEST (StreamingVoice, PlaysTheHeadFromMemoryAndTheRestFromRefilledBuffers)
{
    constexpr int frames = 12000;
    constexpr int bufferFrames = 1024;
    std::vector<int16_t> pcm (frames);
    // The peak stays near 20600, inside the 16-bit range. The small sawtooth makes neighbouring
    // frames differ, so a buffer joined at the wrong frame shows up in the comparison.
    for (int i = 0; i < frames; ++i)
        pcm[(size_t) i] = (int16_t) (std::sin (i * 0.01) * 20000.0 + (i % 7) * 100);

    const auto path = writeCompactFile (pcm);
    auto dbFile = std::make_shared<KSDBFile> ("test", path.getFileName(), path);
    KSSampleConfig config;
    config.groupId = 6;
    auto zone = std::make_unique<KSSampleZone> (config, dbFile, 0, true, bufferFrames);
    ASSERT_TRUE (zone->valid);
    ASSERT_TRUE (zone->streaming);

    Rig rig;
    // Buffer size first, then the rebuild, so that the voices are built with the same size the
    // zone was given.
    rig.engine.streamBufferFrames = bufferFrames;
    rig.engine.voicePool.rebuildVoices();
    rig.zones.zones[6] = std::move (zone);
    rig.zones.envelopeTemplate.releaseTime = 1.0f;
    rig.engine.events.add (noteOn (60, 127, 0));

    // The disk thread's part is played by refillStreams after every block;
    // the blocks (the note's start among them) on the audio-thread stand-in.
    rig.control.arrivals.reserve (8);
    // Space for the rig's own records is set aside beforehand; a vector growing during a block
    // would be counted as a heap call of the engine.
    rig.control.subBlocks.reserve (128);
    std::vector<float> played, left (250), right (250);
    float* ch[2] = { left.data(), right.data() };
    size_t heapCalls = 0;
    // 48 blocks of 250 cover the 12000 frames. 1024 is no multiple of 250, so buffer changes fall
    // inside blocks as well as near their edges.
    for (int block = 0; block < frames / 250; ++block)
    {
        // The count covers rendering alone; collecting the output and refilling the buffers happen
        // outside it.
        heapCalls += heapCallsOnAudioThread ([&] { rig.engine.render (ch, 2, 250); });
        played.insert (played.end(), left.begin(), left.end());
        rig.engine.voicePool.refillStreams();
    }
    EXPECT_EQ (heapCalls, 0u);

    int wrong = 0;
    // Mismatches are counted so that a broken stream gives one failure instead of thousands. The
    // final frame is left out.
    for (size_t i = 0; i < played.size() && i + 1 < (size_t) frames; ++i)
        if (std::abs (played[i] - pcm[i] / 32768.0f) > 1e-4f)
            ++wrong;
    EXPECT_EQ (wrong, 0);

    rig.engine.voicePool.stopAllVoices();
    // One more refill pass runs after the stop, as the disk thread would do, before the file uses
    // are counted.
    rig.engine.voicePool.refillStreams();
    EXPECT_EQ (rig.zones.zones[6]->usesHeld(), 0) << "the file use taken for streaming is given back";
    rig.zones.zones.clear();
    path.deleteFile();
}
