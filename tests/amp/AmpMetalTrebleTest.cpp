// "Metal Treble": channel and mode selection, knob indices reaching every
// mode of their channel, the designed stage parameters at the documented
// knob positions, the bass path of the Vin and Mod modes, and the model
// inside the rack on a stand-in audio thread while knobs, modes, channels
// and the selected model change.

#include "amp/KSGuitarAmpModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    using namespace GAMP_MESATRIPLE;

    // Converts a linear gain to decibels: 1 gives 0 dB, 0.25 gives about -12.04 dB, and 0 gives
    // minus infinity, which EXPECT_NEAR would reject.
    float dbOf (float g) { return 20.0f * std::log10 (g); }
    // Bands are numbered from 1 here and from 0 in getBandWrap. The target of the gain is read, so
    // a knob's effect shows before any audio has been processed.
    float inDb (TripleGainStage& g, int band) { return dbOf (g.getBandWrap (band - 1).getModel().getInputGain().getTargetValue()); }
    float outDb (TripleGainStage& g, int band) { return dbOf (g.getBandWrap (band - 1).getModel().getOutputGain().getTargetValue()); }
    // Ask hasBassPath() first for a mode that may lack this path, as the settings lambda further
    // down does.
    float bassPathDb (ModeStages& s) { return dbOf (s.bassBoost.core.getModel().getOutputGain().getTargetValue()); }

    // Setter codes of the channels' mode and knobs, from 1: seven per channel.
    enum Slot { mode = 0, presence, master, gain, bass, middle, treble };
    // Code 0 selects the channel, so the knobs start at 1. Channels count from 0: channel 0 owns
    // codes 1 to 7, channel 1 owns 8 to 14 and channel 2 owns 15 to 21. For example codeOf (2,
    // treble) is 1 + 14 + 6 = 21.
    int codeOf (int channel, int slot) { return 1 + channel * 7 + slot; }

    // Channel 1's modes in selector order, and channels 2 and 3.
    enum { pushedMode = 0, cleanMode = 1, modMode = 0, vinMode = 1, rawMode = 2 };
}

TEST (MetalTreble, StartsOnChannel3WithItsDocumentedModesAndGains)
{
    KSGuitarAmpTriple amp;
    EXPECT_EQ (amp.getChannelIndex(), 2);
    // The index the amp reports and the position of its selector are checked separately, so the
    // two cannot drift apart unnoticed. The modes below get the same double check.
    EXPECT_EQ (amp.getChannelSelector().getCurrent(), 2);
    const int modes[3] = { cleanMode, rawMode, rawMode };
    const float gains[3] = { 3, 0, 10 };
    for (int c = 0; c < 3; ++c)
    {
        auto& ch = amp.getChannel (c);
        EXPECT_EQ (ch.getModeIndex(), modes[c]) << c;
        EXPECT_EQ (ch.getModeSelector().getCurrent(), modes[c]) << c;
        for (int m = 0; m < ch.getNumModes(); ++m)
        {
            // The starting gain must be in every mode of the channel, not just the selected one,
            // because each mode has its own gain control.
            EXPECT_EQ (ch.getStages (m).gain.getValue(), gains[c]) << c << " " << m;
            EXPECT_EQ (ch.getKnobs (m).bass->getValue(), 5.0f);
        }
        EXPECT_NEAR (ch.master.getWrap().getLevelDb(), 0.0f, 1e-5f);
    }
}

TEST (MetalTreble, ChannelAndModeIndicesAreTruncatedAndClamped)
{
    struct Case
    {
        // A channel of -1 marks a row for code 0, the channel selector; otherwise it names the
        // channel whose mode the code sets.
        int code;
        float value;
        int channel, expected;
    };
    // The rows run in order on one amp, so each starts from what the last one left. Fractions are
    // cut, not rounded (2.7 gives 2), and the upper limit depends on the channel: 7 gives 1 on
    // channel 1 with its two modes, 9 gives 2 on channel 2. 1e30 does not fit an int, so it has to
    // be limited before conversion. NaN must give 0, and the row before it leaves 2, so that 0
    // cannot be a leftover.
    const Case cases[] = {
        { 0, 2.7f, -1, 2 },  { 0, -1.0f, -1, 0 }, { 0, 5.0f, -1, 2 },   { 0, 1.9f, -1, 1 },
        { 1, 0.6f, 0, 0 },   { 1, 7.0f, 0, 1 },   { 1, -4.0f, 0, 0 },   { 8, 1.5f, 1, 1 },
        { 8, 9.0f, 1, 2 },   { 15, -2.0f, 2, 0 }, { 15, 1e30f, 2, 2 },  { 15, std::nanf (""), 2, 0 },
    };
    KSGuitarAmpTriple amp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "code " << c.code << " value " << c.value);
        amp.setParameter (c.code, c.value);
        if (c.channel < 0)
        {
            EXPECT_EQ (amp.getChannelIndex(), c.expected);
            EXPECT_EQ (amp.getChannelSelector().getCurrent(), c.expected);
        }
        else
        {
            EXPECT_EQ (amp.getChannel (c.channel).getModeIndex(), c.expected);
            EXPECT_EQ (amp.getChannel (c.channel).getModeSelector().getCurrent(), c.expected);
        }
    }
}

TEST (MetalTreble, ARepeatedModeOrChannelStartsNoCrossfade)
{
    KSGuitarAmpTriple amp;
    // Raw and channel index 2 are what the amp starts with, so both writes repeat the current
    // state.
    amp.setParameter (codeOf (2, mode), (float) rawMode);
    amp.setParameter (0, 2.0f);
    EXPECT_FALSE (amp.getChannel (2).getModeSelector().isSwitching());
    EXPECT_FALSE (amp.getChannelSelector().isSwitching());

    std::vector<float> left (64), right (64);
    AudioBlockPair block { left.data(), right.data() };
    amp.processStereo (64, block); // playing, so a change crossfades
    amp.setParameter (codeOf (2, mode), (float) vinMode);
    // Raw to Vin is a real change, which shows that isSwitching() does report a crossfade when one
    // starts.
    EXPECT_TRUE (amp.getChannel (2).getModeSelector().isSwitching());
}

TEST (MetalTreble, AKnobIndexReachesEveryModeOfItsChannelOnly)
{
    KSGuitarAmpTriple amp;
    for (int c = 0; c < 3; ++c)
        for (int slot : { presence, gain, bass, middle, treble })
        {
            SCOPED_TRACE (testing::Message() << "channel " << c << " slot " << slot);
            // 7.5 serves as a marker that no knob holds otherwise, so finding it in a control
            // proves that this write reached it.
            amp.setParameter (codeOf (c, slot), 7.5f);
            for (int other = 0; other < 3; ++other)
            {
                auto& ch = amp.getChannel (other);
                for (int m = 0; m < ch.getNumModes(); ++m)
                {
                    auto k = ch.getKnobs (m);
                    // Indexed by Slot, so the order must match that enum. Mode and master have no
                    // control per mode; their entries are null and the loop above leaves those
                    // slots out.
                    SingleValueControl* byslot[] = { nullptr, k.presence, nullptr, &ch.getStages (m).gain, k.bass, k.middle, k.treble };
                    const bool reached = byslot[slot]->getValue() == 7.5f;
                    // Checks both directions: every mode of the addressed channel took the value,
                    // and no mode of the other two channels did.
                    EXPECT_EQ (reached, other == c) << "channel " << other << " mode " << m;
                }
            }
            // Back to distinct values so the next knob is seen on its own.
            amp.setParameter (codeOf (c, slot), slot == gain ? 2.0f : 5.0f);
        }

    // Master belongs to the channel rather than to a mode, so it is checked apart from the loop,
    // through its level: 2.5 gives -9 dB on channel 2 while channel 1 stays at 0 dB.
    amp.setParameter (codeOf (1, master), 2.5f);
    EXPECT_NEAR (amp.getChannel (1).master.getWrap().getLevelDb(), -9.0f, 1e-4f);
    EXPECT_NEAR (amp.getChannel (0).master.getWrap().getLevelDb(), 0.0f, 1e-4f);
    // The channel-3 master and bass rows reach the model as stage values.
    amp.setStageValue (KSGuitarAmpTriple::ch3MasterRow, 10.0f);
    EXPECT_NEAR (amp.getChannel (2).master.getWrap().getLevelDb(), 9.0f, 1e-4f);
    amp.setStageValue (KSGuitarAmpTriple::ch3BassRow, 0.0f);
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ (amp.getChannel (2).getKnobs (m).bass->getValue(), 0.0f);
}

TEST (MetalTreble, Channel1StagesFollowTheirLaws)
{
    KSGuitarAmpTriple amp;
    // Both modes are read although Pushed is never selected in this test: the knobs of a channel
    // set the stages of its silent modes too.
    auto& clean = amp.channel1.clean.stages;
    auto& pushed = amp.channel1.pushed.stages;
    auto f = [] (ModeStages& s, int n) -> KSAmpFilter& { return s.preEQ.getFilter (n); };

    struct Case
    {
        const char* what;
        float gain, treble, mid;
        float f1Db, f2Hz, f2Db, f6Hz, preDb, postDb, band1In, band1Out, f3Db;
    };
    // The third filter's gain depends on both Gain and Middle. At Gain 2.5, Middle 0, 5 and 10
    // give -17.5, -5.5 and -6.5 dB, so the law rises by 12 dB and then falls by 1 dB instead of
    // climbing all the way.
    const Case cases[] = {
        { "clean, gain 2.5", 2.5f, 5, 5, -15, 50, 3, 3800, 3, -6, 0, 0, -5.5f },
        { "clean, gain 10", 10, 5, 5, -4, 80, 4.5f, 2500, 42, -15, 6, -12, 0 },
        { "clean, mid 0", 2.5f, 5, 0, -15, 50, 3, 3800, 3, -6, 0, 0, -17.5f },
        { "clean, mid 10 is below mid 5", 2.5f, 5, 10, -15, 50, 3, 3800, 3, -6, 0, 0, -6.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row sets all three knobs, so its expected values do not depend on the row before.
        amp.setParameter (codeOf (0, gain), c.gain);
        amp.setParameter (codeOf (0, treble), c.treble);
        amp.setParameter (codeOf (0, middle), c.mid);
        EXPECT_NEAR (f (clean, 1).getGainDb(), c.f1Db, 1e-4f);
        EXPECT_NEAR (f (clean, 2).getFrequency(), c.f2Hz, 0.01f);
        EXPECT_NEAR (f (clean, 2).getGainDb(), c.f2Db, 1e-4f);
        EXPECT_NEAR (f (clean, 6).getFrequency(), c.f6Hz, 0.05f);
        EXPECT_NEAR (f (clean, 3).getGainDb(), c.f3Db, 1e-4f);
        EXPECT_NEAR (clean.gain.getPreGain()->getLevelDb(), c.preDb, 1e-4f);
        EXPECT_NEAR (clean.gain.getPostGain()->getLevelDb(), c.postDb, 1e-4f);
        EXPECT_NEAR (inDb (clean.gain, 1), c.band1In, 1e-3f);
        EXPECT_NEAR (outDb (clean.gain, 1), c.band1Out, 1e-3f);
    }

    // Contributions add on the base: 1200 + 1800 - 2000.
    amp.setParameter (codeOf (0, gain), 10);
    amp.setParameter (codeOf (0, treble), 0);
    EXPECT_NEAR (f (pushed, 6).getFrequency(), 1000.0f, 0.05f);
    EXPECT_NEAR (f (pushed, 2).getQ(), 0.3f, 1e-4f);
    EXPECT_NEAR (pushed.gain.getPreGain()->getLevelDb(), 42.0f, 1e-4f);
    // At the same Gain 10 both modes have 42 dB of pre-gain, but Pushed ends at -6 dB of post-gain
    // where Clean has -15 dB.
    EXPECT_NEAR (pushed.gain.getPostGain()->getLevelDb(), -6.0f, 1e-4f);

    // One Presence knob works on different parts: in Pushed it moves a band's low-pass frequency,
    // in Clean the gain of an EQ filter.
    amp.setParameter (codeOf (0, presence), 0);
    EXPECT_NEAR (pushed.gain.getBandLowPass (3)->getFrequency(), 3000.0f, 0.1f);
    EXPECT_NEAR (f (clean, 5).getGainDb(), -15.0f, 1e-4f);
}

TEST (MetalTreble, Channels2And3StagesFollowTheirLaws)
{
    KSGuitarAmpTriple amp;
    auto& ch2 = amp.channel2;
    auto& ch3 = amp.channel3;

    amp.setParameter (codeOf (2, gain), 5.75f);
    // The same knob position gives 24 dB in Mod and 29.325 dB in Raw, so each mode needs its own
    // Gain law.
    EXPECT_NEAR (ch3.mod.stages.gain.getPreGain()->getLevelDb(), 24.0f, 1e-3f);
    EXPECT_NEAR (ch3.raw.stages.gain.getPreGain()->getLevelDb(), 29.325f, 1e-3f);
    EXPECT_NEAR (ch3.raw.stages.gain.getPostGain()->getLevelDb(), -11.0f, 1e-4f);

    // In Vin the band model filters start at 9000 Hz and Presence moves them 6000..11000.
    for (auto [p, hz] : { std::pair { 0.0f, 6000.0f }, std::pair { 10.0f, 11000.0f }, std::pair { 5.0f, 9000.0f } })
    {
        // The centre position comes last, so the frequency must return to 9000 Hz after both
        // extremes and no offset may pile up. The law is not one straight line: 0 to 5 spans 3000
        // Hz, 5 to 10 only 2000 Hz.
        amp.setParameter (codeOf (1, presence), p);
        EXPECT_NEAR (ch2.vin.stages.gain.getBandLowPass (3)->getFrequency(), hz, 0.5f) << p;
        EXPECT_NEAR (ch2.vin.stages.gain.getBandLowPass (4)->getFrequency(), hz, 0.5f) << p;
    }

    // The bass path of the Vin and Mod modes: -54 dB at Gain 0 and Bass 0, -12 dB at 10 and 10.
    ModeStages* withBass[] = { &ch2.vin.stages, &ch2.mod.stages, &ch3.vin.stages, &ch3.mod.stages };
    // These are channel indices, so 1 and 2 mean channels 2 and 3.
    for (int c : { 1, 2 })
    {
        amp.setParameter (codeOf (c, gain), 0);
        amp.setParameter (codeOf (c, bass), 0);
    }
    for (auto* s : withBass)
        EXPECT_NEAR (bassPathDb (*s), -54.0f, 1e-3f);
    for (int c : { 1, 2 })
    {
        amp.setParameter (codeOf (c, gain), 10);
        amp.setParameter (codeOf (c, bass), 10);
    }
    for (auto* s : withBass)
        EXPECT_NEAR (bassPathDb (*s), -12.0f, 1e-3f);
    EXPECT_FALSE (ch2.raw.stages.hasBassPath());
    // Gain and Bass are still at 10 from the loop above. Under the same knobs Raw's first band
    // ends at 0 dB on channel 2 and at 6 dB on channel 3.
    EXPECT_NEAR (outDb (ch2.raw.stages.gain, 1), -3.0f + 3.0f, 1e-3f);
    EXPECT_NEAR (outDb (ch3.raw.stages.gain, 1), 6.0f, 1e-3f);

    // Middle: Mod's band-2 law is steeper than Raw's.
    amp.setParameter (codeOf (1, middle), 0);
    EXPECT_NEAR (outDb (ch2.mod.stages.gain, 2), -9.0f, 1e-3f);
    EXPECT_NEAR (outDb (ch2.raw.stages.gain, 2), -3.0f, 1e-3f);
    // Middle 0 gives -11 dB; Gain 10 adds its +2 dB on top.
    EXPECT_NEAR (ch2.raw.stages.preEQ.getFilter (3).getGainDb(), -9.0f, 1e-4f);
}

TEST (MetalTreble, AModeSwitchedToAfterKnobChangesFollowsTheKnobs)
{
    // Every setting of a mode's stages, with each filter's designed response.
    auto settings = [] (ModeStages& s) {
        std::vector<float> v;
        auto addFilter = [&v] (KSAmpFilter& f) {
            v.insert (v.end(), { f.getFrequency(), f.getGainDb(), f.getQ() });
            // The response is sampled as well as the settings, so a filter that stores the right
            // frequency, gain and Q but still runs on old coefficients is caught.
            for (float angle : { 0.005f, 0.02f, 0.1f, 0.4f, 1.5f })
                v.push_back (f.getFilter()->magnitudeDb (angle));
        };
        for (auto* chain : { &s.preEQ, &s.postEQ })
            for (int n = 1; n <= chain->getNumFilters(); ++n)
                addFilter (chain->getFilter (n));
        for (int band = 1; band <= 4; ++band)
        {
            v.push_back (inDb (s.gain, band));
            v.push_back (outDb (s.gain, band));
            // A band may have no low-pass, in which case it adds nothing. The lists stay
            // comparable because both come from the same mode of the same channel.
            if (auto* lp = s.gain.getBandLowPass (band))
                addFilter (*lp);
        }
        for (auto* g : { s.gain.getPreGain(), s.gain.getPostGain() })
            v.push_back (g->getLevelDb());
        if (s.hasBassPath())
            v.push_back (bassPathDb (s));
        return v;
    };

    struct Case
    {
        int channel, from, to;
    };
    // Channel 3 is tried in both directions between Raw and Mod.
    const Case cases[] = { { 0, cleanMode, pushedMode }, { 1, rawMode, vinMode }, { 2, rawMode, modMode },
                           { 2, modMode, rawMode } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel + 1 << " mode " << c.from << " to " << c.to);
        // Knobs moved while "from" sounds, then "to" selected; the reference
        // has "to" sounding while the same knobs move.
        KSGuitarAmpTriple amp, reference;
        amp.setParameter (codeOf (c.channel, mode), (float) c.from);
        reference.setParameter (codeOf (c.channel, mode), (float) c.to);
        // Past any crossfade, so "from" alone is heard.
        std::vector<float> left (512), right (512);
        for (auto* a : { &amp, &reference })
            for (int b = 0; b < 24; ++b)
            {
                AudioBlockPair block { left.data(), right.data() };
                a->processStereo (512, block);
            }
        // If "from" were still fading, another mode could still be running while the knobs move,
        // and the comparison would no longer test a mode that was silent. The case stops here
        // instead.
        ASSERT_FALSE (amp.getChannel (c.channel).getModeSelector().isSwitching());
        const std::pair<int, float> moves[] = { { gain, 7.25f }, { bass, 1 }, { middle, 9 }, { treble, 2.5f }, { presence, 8 } };
        for (auto [slot, value] : moves)
        {
            amp.setParameter (codeOf (c.channel, slot), value);
            reference.setParameter (codeOf (c.channel, slot), value);
        }
        // The mode is selected only after the last knob move, so "to" must pick up all five values
        // it was not sounding for.
        amp.setParameter (codeOf (c.channel, mode), (float) c.to);
        // Past the glides the heard mode's filters make towards the knobs.
        for (auto* a : { &amp, &reference })
            for (int b = 0; b < 8; ++b)
            {
                AudioBlockPair block { left.data(), right.data() };
                a->processStereo (512, block);
            }
        // Compared without tolerance: the glides have to finish exactly on their targets, not
        // merely near them.
        EXPECT_EQ (settings (amp.getChannel (c.channel).getStages (c.to)),
                   settings (reference.getChannel (c.channel).getStages (c.to)));
        // Guards against both amps agreeing on a wrong value: the Gain control of the mode must
        // really hold the last move.
        EXPECT_EQ (amp.getChannel (c.channel).getStages (c.to).gain.getValue(), 7.25f);
    }
}

TEST (MetalTreble, BassPathModesCutLongBlocksThemselves)
{
    // One 1500-sample call must sound as three calls of at most 512.
    auto render = [] (bool chunked) {
        // Each render builds its own amp, so both start from the same filter and gain state and
        // differ only in how the call is cut.
        KSGuitarAmpTriple amp;
        amp.setParameter (codeOf (2, mode), (float) vinMode);
        auto& vin = amp.channel3.vin;
        std::vector<float> left (1500), right (1500);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.3f * std::sin (0.02f * (float) i);
        AudioBlockPair block { left.data(), right.data() };
        if (chunked)
            for (int start = 0; start < 1500; start += 512)
            {
                auto part = block.advancedBy (start);
                // Calls the mode directly, past the channel and its selectors, so the cutting of
                // the long block has to happen inside the mode. The three calls here take 512, 512
                // and 476 samples.
                vin.processStereo (std::min (512, 1500 - start), part);
            }
        else
            vin.processStereo (1500, block);
        return left;
    };
    const auto whole = render (false), parts = render (true);
    float peak = 0;
    for (size_t i = 0; i < whole.size(); ++i)
    {
        ASSERT_EQ (whole[i], parts[i]) << i;
        peak = std::max (peak, std::abs (whole[i]));
    }
    // Two silent outputs would also be equal, so the signal must be audible.
    EXPECT_GT (peak, 0.01f);
}

TEST (MetalTreble, RackProcessingAllocatesNothingWhileKnobsModesChannelsAndModelsChange)
{
    KSGuitarAmpModule m;
    m.prepare (48000.0f);
    std::atomic<int> processed { 0 };
    std::atomic<bool> stop { false };
    constexpr int numBlocks = 400;

    // The dispatcher's side: a steady stream of this model's parameters.
    std::thread parameters ([&] {
        // A fixed seed gives the same sequence of writes on every run; only their timing against
        // the audio thread varies. The unsigned arithmetic wraps by definition.
        uint32_t r = 99u;
        while (! stop.load())
        {
            r = r * 1664525u + 1013904223u;
            // Codes 0 to 21 are the channel selector plus three times seven knobs. The values are
            // whole numbers from 0 to 10, so mode and channel codes also receive numbers above
            // their range and rely on the clamping.
            const int code = (int) ((r >> 8) % 22);
            m.setModelParameter (KSGuitarAmpModule::triple, code, (float) ((r >> 16) % 11));
            std::this_thread::yield();
        }
    });

    // Starts at 1 so that the test fails if the audio lambda never gets as far as storing its
    // count.
    size_t heapCalls = 1;
    // Bad samples are only counted on the audio thread and judged after it ends, since a failing
    // gtest check there would allocate and spoil the count.
    int nonFinite = 0;
    float peak = 0;
    runOnAudioThread ([&] {
        std::vector<float> left (512), right (512);
        // Created after the buffers, so their allocation is not counted. Everything below is,
        // including the first enabling and selection of the amp.
        AllocationCounter counter;
        for (int b = 0; b < numBlocks; ++b)
        {
            if (b == 0)
            {
                m.setEnabled (true);
                m.selectAmp (KSGuitarAmpModule::triple);
            }
            // The other model plays from block 60 to 79 of every hundred, so the switch away and
            // back happens four times in 400 blocks.
            if (b % 100 == 60)
                m.selectAmp (KSGuitarAmpModule::jcm800);
            if (b % 100 == 80)
                m.selectAmp (KSGuitarAmpModule::triple);
            // Since 37 leaves 1 when divided by 3, successive hits select channel indices 0, 1, 2
            // and then 0 again.
            if (b % 37 == 0)
                m.setModelParameter (KSGuitarAmpModule::triple, 0, (float) (b % 3));
            if (b % 23 == 0)
                m.setModelParameter (KSGuitarAmpModule::triple, codeOf ((b / 23) % 3, mode), (float) (b % 3));
            // Processing overwrites the buffers, so the input is written anew for each block.
            // Counting from b * 512 keeps the sine continuous across blocks.
            for (int i = 0; i < 512; ++i)
                left[(size_t) i] = right[(size_t) i] = 0.4f * std::sin (0.05f * (float) (b * 512 + i));
            AudioBlockPair block { left.data(), right.data() };
            m.processStereo (512, block);
            for (int i = 0; i < 512; ++i)
            {
                if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                    ++nonFinite;
                else
                    peak = std::max (peak, std::abs (left[(size_t) i]));
            }
            processed.store (b + 1);
        }
        // Read before the lambda returns and frees the buffers.
        heapCalls = counter.heapCalls();
    });
    stop = true;
    // The thread uses m and stop by reference, so it has to end before they go out of scope.
    // Destroying a std::thread that is still joinable would also terminate the program.
    parameters.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (nonFinite, 0);
    EXPECT_GT (peak, 0.001f);
    // Shows that the model itself was run, so the zero heap count does not come from a rack that
    // passed the signal by.
    EXPECT_GT (m.getModel (KSGuitarAmpModule::triple).getProcessCount(), 0);
}
