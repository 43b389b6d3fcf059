// "Mesa Double": the static stages against their designed values, the
// channels' equaliser, binding and master tables, the triode stages'
// operating points at every snapshot rate, the setter codes, the rate
// rebuild, and the lookup-table cache files.

#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSGuitarAmpModule.h"
#include "amp/KSKneeCurves.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace MesaDouble3CH;

namespace
{
    // The level the gain stage is set to, in decibels. Its momentary value while ramping is read
    // through getCurrentValue instead, and the rate-change test compares the two.
    float levelDb (KSAmpGainWrap& wrap) { return wrap.getGainStage().getGainDecibels(); }

    struct TempFolder
    {
        juce::TemporaryFile temp { "zuno-double" };
        juce::File folder = temp.getFile();
        TempFolder() { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }
    };

    // Runs a stereo stage over a block of one value on both sides; returns
    // the last left sample.
    float runConstant (AmpProcessor& stage, float value, int samples)
    {
        // The stage works in place, so both buffers are filled afresh for each block. The last
        // block may be short: 44100 samples make 86 blocks of 512 and one of 68, and the result is
        // then sample 67 of that block. With no samples the result is 0 and nothing has been
        // checked.
        std::vector<float> left (512), right (512);
        float last = 0.0f;
        for (int done = 0; done < samples; done += 512)
        {
            const int n = std::min (512, samples - done);
            std::fill (left.begin(), left.end(), value);
            std::fill (right.begin(), right.end(), value);
            AudioBlockPair block { left.data(), right.data() };
            stage.processStereo (n, block);
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]));
            last = left[(size_t) n - 1];
        }
        return last;
    }
} // namespace

//==============================================================================
TEST (MesaDoubleStages, StaticLawsGiveTheDesignedValues)
{
    using KSKneeCurves::kneeCurve15;
    using KSKneeCurves::kneeCurve4;
    using KSKneeCurves::kneeCurve165;
    using KSKneeCurves::kneeCurve65;
    // One point of one static law. A tolerance of 0 asks for the exact float, which suits the flat
    // and plain linear parts; points read from an interpolated curve get a little room.
    struct Case
    {
        const char* what;
        std::function<float (float)> law;
        float x, expected, tolerance;
    };
    // Points are chosen inside each law's range and beyond its ends. Clean V1b shows the pattern:
    // 1 gives -30, so its slope is -30, yet 4.6 gives -135.6 rather than -138 and -6 gives 150
    // rather than 180, because the input is held at 4.52 and -5. The clipper turns 10 into -17, a
    // factor of 1.7, so at 40 its knee curve is read at 68.
    const Case cases[] = {
        { "gain limiter far below", Ch1GainStage::limit, -20.0f, -10.0f, 0.0f },
        { "gain limiter far above", Ch1GainStage::limit, 5.0f, 2.4f, 0.0f },
        { "gain limiter negative knee", Ch1GainStage::limit, -2.0f, (float) -kneeCurve15->interpolate (2.0), 1e-6f },
        { "gain limiter positive knee", Ch1GainStage::limit, 1.0f, (float) kneeCurve4->interpolate (1.0), 1e-6f },
        { "clean V1b above the limit", Ch1V1bCleanStage::drive, 4.6f, -135.6f, 0.0f },
        { "clean V1b below the limit", Ch1V1bCleanStage::drive, -6.0f, 150.0f, 0.0f },
        { "clean V1b in range", Ch1V1bCleanStage::drive, 1.0f, -30.0f, 0.0f },
        { "pushed V1b below", Ch1V1bPushedStage::drive, -11.0f, 394.0f, 0.0f },
        { "pushed V1b at 0", Ch1V1bPushedStage::drive, 0.0f, 252.47f, 1e-3f },
        { "pushed V1b at 25", Ch1V1bPushedStage::drive, 25.0f, 24.676f, 1e-3f },
        { "pushed V1b at 48", Ch1V1bPushedStage::drive, 48.0f, 31.745f, 1e-3f },
        { "pushed V1b just below 25", Ch1V1bPushedStage::drive, 24.999f, 24.676f, 2e-2f },
        { "clipper positive", invertingSoftClip, 10.0f, -17.0f, 1e-5f },
        { "clipper beyond -60", invertingSoftClip, 40.0f, (float) -kneeCurve165->interpolate (68.0), 1e-3f },
        { "clipper negative", invertingSoftClip, -1.0f, (float) kneeCurve65->interpolate (1.0), 1e-6f },
        { "plate table below", plateVoltage, -7.0f, 359.6f, 0.0f },
        { "plate table above", plateVoltage, 5.0f, 54.12f, 0.0f },
        { "plate table between", plateVoltage, -6.375f, 359.5f, 1e-4f },
        { "plate table at a grid point", plateVoltage, 0.0f, 211.87f, 1e-4f },
        { "V1a limit below -30", Ch3V1aStage::limit, -31.0f, -21.0f, 0.0f },
        { "V2a limit inside", Ch3V2aStage::limit, 10.0f, 10.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.law (c.x), c.expected, c.tolerance) << c.what;

    // -0 takes the negative side of the limiter.
    EXPECT_TRUE (std::signbit (Ch1GainStage::limit (-0.0f)));
}

TEST (MesaDoubleStages, MasterCircuitSettlesToHalfItsInput)
{
    // 44100 samples at 44100 Hz are one second, long enough for the circuit's memory to die away
    // to within the tolerance. The last sample alone is compared, so the path to 0.5 is not judged
    // here.
    Ch3MasterModernWrapped master (44100.0f);
    EXPECT_NEAR (runConstant (master, 1.0f, 44100), 0.5f, 1e-4f);
}

//==============================================================================
TEST (MesaDoubleChannels, KnobsMoveTheDesignedFiltersGainsAndMasters)
{
    // Both channels are built in mode 0, yet the checks below read modern, vintage and raw chains
    // alike: a knob moves the filters of the chains that are not playing too, so a later mode
    // change finds them in place.
    DualRectifierCh2 ch2 (44100.0f, 0, noSnapshot);
    DualRectifierCh3 ch3 (44100.0f, 0, noSnapshot);
    auto& pre2 = *ch2.modernChain.pre;
    auto& pre3v = *ch3.vintageChain.pre;

    // Gain at or below 1.5 leaves the pre-equalisers as built.
    for (float g : { 0.0f, 1.5f })
    {
        ch2.gain.setValue (g);
        EXPECT_FLOAT_EQ (pre2.getFilter (1).getGainDb(), -21.0f);
        EXPECT_FLOAT_EQ (pre2.getFilter (4).getFrequency(), 1500.0f);
        EXPECT_FLOAT_EQ (pre2.getFilter (5).getFrequency(), 1800.0f);
    }
    // At full gain the filters have moved from their built values: the modern low shelf of channel
    // 2 rises 6 dB, from -21 to -15, and its low-pass falls from 1800 to 1300 Hz.
    ch2.gain.setValue (10.0f);
    ch3.gain.setValue (10.0f);
    struct Case
    {
        const char* what;
        float actual, expected;
    };
    // The labels name a peak by the frequency it is built at, not the one expected here, so the
    // 1500 Hz peak is looked for at 1100 Hz.
    const Case atFullGain[] = {
        { "ch2 modern low shelf", pre2.getFilter (1).getGainDb(), -15.0f },
        { "ch2 modern 1500 Hz peak moves", pre2.getFilter (4).getFrequency(), 1100.0f },
        { "ch2 modern low-pass", pre2.getFilter (5).getFrequency(), 1300.0f },
        { "ch2 modern 500 Hz peak", pre2.getFilter (3).getFrequency(), 600.0f },
        { "ch2 vintage 120 Hz peak", ch2.vintageChain.pre->getFilter (2).getFrequency(), 170.0f },
        { "ch3 vintage 1400 Hz peak", pre3v.getFilter (4).getFrequency(), 1000.0f },
        { "ch3 vintage 1400 Hz peak gain", pre3v.getFilter (4).getGainDb(), 5.0f },
        { "ch3 vintage low-pass", pre3v.getFilter (5).getFrequency(), 1250.0f },
        { "ch3 modern low shelf", ch3.modernChain.pre->getFilter (1).getGainDb(), -27.0f },
        { "core gain at 10", levelDb (ch2.modernChain.core.common.gain), 0.0f },
    };
    for (const auto& c : atFullGain)
        EXPECT_NEAR (c.actual, c.expected, 0.01f) << c.what;

    // The core gain is linear in decibels, -60 + 6 * knob: 0 gives -60, 5 gives -30 and 10 gives
    // 0.
    ch3.gain.setValue (0.0f);
    EXPECT_FLOAT_EQ (levelDb (ch3.modernChain.core.common.gain), -60.0f);
    ch3.gain.setValue (5.0f);
    EXPECT_FLOAT_EQ (levelDb (ch3.modernChain.core.common.gain), -30.0f);

    // Tone knobs: each band's cut and boost, in every voicing.
    for (auto* ch : std::initializer_list<HighGainChannel<DualRectifierCh2Core>*> { &ch2 })
        for (float k : { 0.0f, 10.0f })
        {
            // Both knobs go to the same end before the bands are read. The ranges differ by band:
            // band 6 of the modern chain cuts 9 dB but boosts 6, while band 4 of the raw chain
            // moves 9 dB either way.
            ch->bass.setValue (k);
            ch->mid.setValue (k);
            EXPECT_FLOAT_EQ (ch->modernChain.post.getFilter (5).getGainDb(), k == 0.0f ? -6.0f : 6.0f);
            EXPECT_FLOAT_EQ (ch->modernChain.post.getFilter (6).getGainDb(), k == 0.0f ? -9.0f : 6.0f);
            EXPECT_FLOAT_EQ (ch->rawChain.post.getFilter (4).getGainDb(), k == 0.0f ? -9.0f : 9.0f);
        }
    for (float k : { 0.0f, 10.0f })
    {
        ch3.mid.setValue (k);
        for (auto* chain : { &ch3.modernChain, &ch3.vintageChain, &ch3.rawChain })
        {
            auto& post = chain->post;
            // The mid filter sits at index 3 in the modern chain's post equaliser and at 2 in the
            // other two chains. Adding or moving a filter ahead of it shifts these indices.
            const int midBand = chain == &ch3.modernChain ? 3 : 2;
            EXPECT_FLOAT_EQ (post.getFilter (midBand).getGainDb(), k == 0.0f ? -9.0f : 6.0f);
        }
    }
    EXPECT_NEAR (ch2.rawChain.post.getOutputGain()->getGainDecibels(), 1.0f, 1e-6f);

    // Masters per channel.
    struct MasterCase
    {
        // A pointer, so that one table can hold the masters of both channels and the loop can turn
        // each in place.
        MasterControl* master;
        float knob, dB;
    };
    // The taper is two straight lines in decibels that meet at knob 5. For channel 2 the lower
    // half climbs 18 dB and the upper half 9, so 2.5 lies midway between -73 and -55, at -64.
    // Channel 3 follows the same shape 5 dB higher.
    const MasterCase masters[] = {
        { &ch2.master, 0.0f, -73.0f }, { &ch2.master, 5.0f, -55.0f }, { &ch2.master, 10.0f, -46.0f },
        { &ch2.master, 2.5f, -64.0f }, { &ch3.master, 0.0f, -68.0f }, { &ch3.master, 5.0f, -50.0f },
        { &ch3.master, 10.0f, -41.0f },
    };
    for (const auto& c : masters)
    {
        c.master->setValue (c.knob);
        EXPECT_NEAR (levelDb (c.master->getWrap()), c.dB, 1e-4f) << c.knob;
    }
}

TEST (MesaDoubleChannels, ChannelOneGainMasterAndModes)
{
    DualRectifierCh1 ch1 (44100.0f, 0, noSnapshot);
    // One knob sets the gain of both voicings and both sides. The clean left and the pushed right
    // are read as samples of the four, and they follow the same -60 + 6 * knob law as the other
    // channels.
    for (auto [knob, dB] : { std::pair { 10.0f, 0.0f }, { 5.0f, -30.0f }, { 0.0f, -60.0f } })
    {
        ch1.gain.setValue (knob);
        EXPECT_FLOAT_EQ (levelDb (ch1.clean.gainLeft.wrap), dB);
        EXPECT_FLOAT_EQ (levelDb (ch1.pushed.gainRight.wrap), dB);
    }

    // The pushed voicing carries the 2 kHz +3 dB shelf and 1 dB more level,
    // the clean one neither; the master is the same in both.
    EXPECT_FALSE (ch1.isCleanSelected());
    // Mode 0 is the pushed voicing. The selected flag and the switch's node are separate answers
    // and have to agree, here and after each mode change below.
    EXPECT_EQ (ch1.modeSwitch.getCurrent(), DualRectifierCh1::pushedNode);
    EXPECT_EQ (ch1.pushedVoicing.brightShelf.getType(), KSAmpFilter::highShelf);
    EXPECT_FLOAT_EQ (ch1.pushedVoicing.brightShelf.getFrequency(), 2000.0f);
    EXPECT_FLOAT_EQ (ch1.pushedVoicing.brightShelf.getGainDb(), 3.0f);
    EXPECT_FLOAT_EQ (ch1.pushedVoicing.lift.getGainDecibels(), 1.0f);
    EXPECT_EQ (ch1.cleanVoicing.getChildren().size(), 1u) << "the oversampled sub-channel alone";
    ch1.master.setValue (10.0f);
    EXPECT_FLOAT_EQ (levelDb (ch1.master.getWrap()), -21.0f);

    runConstant (ch1, 0.0f, 64); // playing, so a change crossfades
    ch1.setMode (1);
    EXPECT_TRUE (ch1.isCleanSelected());
    // getCurrent names the new node as soon as the mode is set, although the crossfade has yet to
    // run. Code that needs to know whether the old voicing is still sounding has to ask
    // isSwitching.
    EXPECT_EQ (ch1.modeSwitch.getCurrent(), DualRectifierCh1::cleanNode);
    EXPECT_TRUE (ch1.modeSwitch.isSwitching()) << "a crossfade, not a cut";
    ch1.setMode (0);
    EXPECT_FALSE (ch1.isCleanSelected());
    EXPECT_EQ (ch1.modeSwitch.getCurrent(), DualRectifierCh1::pushedNode);
    // The master was set once, before both mode changes, and its level has to come through them
    // unchanged.
    EXPECT_FLOAT_EQ (levelDb (ch1.master.getWrap()), -21.0f);

    for (auto [knob, dB] : { std::pair { 0.0f, -6.0f }, { 5.0f, 0.0f }, { 10.0f, 6.0f } })
    {
        // The treble band moves 1.2 dB per knob unit around 5: 0 gives -6 dB, 5 gives 0 and 10
        // gives +6.
        ch1.treble.setValue (knob);
        EXPECT_FLOAT_EQ (ch1.postEq.treble.getGainDb(), dB);
    }
}

TEST (MesaDoubleChannels, AModeOutsideTheRangePassesThroughTheMasterOnly)
{
    // The channel's modes are 0 to 2, so 3 is the first value with no chain of its own.
    DualRectifierCh3 ch3 (44100.0f, 3, noSnapshot);
    ch3.master.setValue (10.0f);
    // The output is compared to within 1e-7, so the master's gain must already be at its knob's
    // level; a ramp still under way would show in the result.
    ch3.settleGains();
    const float out = runConstant (ch3, 0.25f, 2048);
    // With the master at 10 the level is -41 dB, a factor of about 0.00891, so 0.25 comes out near
    // 0.00223. A gain or filter in the path besides the master would move it.
    EXPECT_NEAR (out, 0.25f * std::pow (10.0f, -41.0f / 20.0f), 1e-7f);
}

//==============================================================================
namespace
{
    // The clean and pushed twins of a stage differ in plate voltage by less than 1e-5 V, well
    // inside the tolerance of 1e-4 used below, so these values check where a stage rests and do
    // not tell the two voicings apart.
    struct OperatingPoint
    {
        TriodeStageKind kind;
        double Vk, Vp;
    };

    // The settled cathode and plate voltages, the same at every rate.
    const OperatingPoint operatingPoints[] = {
        { TriodeStageKind::ch1V1aClean, 1.97243813525379, 193.840207330440 },
        { TriodeStageKind::ch1V1aPushed, 1.97243813525379, 193.840207333030 },
        { TriodeStageKind::ch1V2aClean, 2.49428346197744, 255.428688774538 },
        { TriodeStageKind::ch1V2aPushed, 2.49428346197744, 255.428694372357 },
        { TriodeStageKind::ch3V1a, 1.88232544265707, 182.937999846740 },
        { TriodeStageKind::ch3V2a, 2.49428352455435, 255.428693062257 },
    };

    // Root voltages (grid, cathode, plate) after `samples` of silence; with
    // none, the stage is settled exactly first.
    template <class Stage>
    std::array<double, 3> settle (float rate, const juce::String& snapshot, int samples)
    {
        // The template takes the stage through either of two ways to rest: an exact settling when
        // no samples are asked for, or plain processing from whatever state the constructor left.
        Stage stage (rate, snapshot);
        if (samples == 0)
            settleTriodeStage (stage, 0.0f);
        float x = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            // process writes its output into x, so silence has to be put back before each sample;
            // otherwise the stage would be fed its own output.
            x = 0.0f;
            stage.process (1, &x);
        }
        // These are the voltages of the last solve at the root: index 0 is the grid, 1 the cathode
        // and 2 the plate.
        return { stage.triodeRoot.V[0], stage.triodeRoot.V[1], stage.triodeRoot.V[2] };
    }

    std::array<double, 3> settleKind (TriodeStageKind kind, float rate, const juce::String& snapshot, int samples)
    {
        // Turns a kind known at run time into the stage type the template needs. The last kind,
        // ch3V2a, goes through the default, so a kind added to the enum needs a case of its own or
        // it would be measured as ch3V2a.
        switch (kind)
        {
            case TriodeStageKind::ch1V1aClean: return settle<Ch1V1aCleanStage> (rate, snapshot, samples);
            case TriodeStageKind::ch1V1aPushed: return settle<Ch1V1aPushedStage> (rate, snapshot, samples);
            case TriodeStageKind::ch1V2aClean: return settle<Ch1V2aCleanStage> (rate, snapshot, samples);
            case TriodeStageKind::ch1V2aPushed: return settle<Ch1V2aPushedStage> (rate, snapshot, samples);
            case TriodeStageKind::ch3V1a: return settle<Ch3V1aStage> (rate, snapshot, samples);
            default: return settle<Ch3V2aStage> (rate, snapshot, samples);
        }
    }
} // namespace

TEST (MesaDoubleStages, TriodeStagesSettleAtTheirOperatingPointsAtEveryRate)
{
    // Settled from zero waves or loaded from its snapshot, a stage rests at
    // the same operating point at every rate it runs at.
    for (const auto& op : operatingPoints)
        for (int r = 0; r < numSnapshotRates; ++r)
        {
            const float rate = (float) snapshotRates[r];
            SCOPED_TRACE (snapshotFileName (op.kind, r));
            const auto fromZero = settleKind (op.kind, rate, {}, 0);
            EXPECT_NEAR (fromZero[1], op.Vk, 1e-6);
            EXPECT_NEAR (fromZero[2], op.Vp, 1e-4);

            const auto snapshot = embeddedSnapshot (op.kind, r);
            // An assertion rather than an expectation, because with no snapshot text the checks
            // below would say nothing about loading.
            ASSERT_TRUE (snapshot.isNotEmpty());
            // One sample is enough to have the root solved from the loaded waves, and too little
            // for the stage to drift to rest by itself. A snapshot taken away from the operating
            // point therefore shows up here.
            const auto loaded = settleKind (op.kind, rate, snapshot, 1);
            EXPECT_NEAR (loaded[1], op.Vk, 1e-6);
            EXPECT_NEAR (loaded[2], op.Vp, 1e-4);
        }

    // The class picks which snapshot a rate uses. A fraction of a hertz does not push 176400.9 out
    // of class 0, while 48000, which has no class of its own, falls to 3.
    EXPECT_EQ (snapshotRateClass (192000.0f), 1);
    EXPECT_EQ (snapshotRateClass (176400.9f), 0);
    EXPECT_EQ (snapshotRateClass (48000.0f), 3) << "any other rate: the highest";
}

//==============================================================================
TEST (MesaDoubleModel, SetterCodesReachTheirKnobsModesAndChannel)
{
    KSGuitarAmpDouble amp { juce::File() };
    struct Code
    {
        // Rows and channels are the indices getKnobValue and getControl take; channels count from
        // 0, so index 2 is channel 3.
        int code, row, channel;
    };
    using A = KSGuitarAmpDouble;
    // The codes come in sevens, from channel 3 down to channel 1: gain, master, mode, treble,
    // bass, mid, presence. The group of a channel index starts at 1 + 7 * (2 - channel), so 13 = 8
    // + 5 is the mid knob of index 1. Codes 3, 10 and 17 are absent here because they are modes,
    // and 0 because it is the channel.
    const Code knobs[] = {
        { 1, A::gainRow, 2 },      { 2, A::masterRow, 2 },  { 4, A::trebleRow, 2 }, { 5, A::bassRow, 2 },
        { 6, A::midRow, 2 },       { 7, A::presenceRow, 2 }, { 8, A::gainRow, 1 },   { 9, A::masterRow, 1 },
        { 11, A::trebleRow, 1 },   { 12, A::bassRow, 1 },   { 13, A::midRow, 1 },   { 14, A::presenceRow, 1 },
        { 15, A::gainRow, 0 },     { 16, A::masterRow, 0 }, { 18, A::trebleRow, 0 }, { 19, A::bassRow, 0 },
        { 20, A::midRow, 0 },      { 21, A::presenceRow, 0 },
    };
    for (const auto& k : knobs)
    {
        // Each code gets a value of its own, from 0.25 at code 1 to 5.25 at code 21, so two codes
        // wired to each other's knobs cannot pass.
        const float v = 0.25f * (float) k.code;
        amp.setParameter (k.code, v);
        // The value is held twice: stored in the model, from where a rate rebuild restores it, and
        // in the live control. Both have to follow the setter.
        EXPECT_FLOAT_EQ (amp.getKnobValue (k.row, k.channel), v) << k.code;
        EXPECT_FLOAT_EQ (amp.getControl (k.row, k.channel).getValue(), v) << k.code;
    }

    struct Limited
    {
        int code;
        float value;
        int expected;
    };
    // Values are cut to whole numbers and held to the range: 2.7 becomes 2, -1 becomes 0, and 7
    // for channel 1's mode becomes 1 because it has two modes. The order of the rows matters: the
    // last row of each code stays in force, and the checks after the loop rely on it.
    const Limited limited[] = {
        { 0, 2.7f, 2 }, { 0, -1.0f, 0 }, { 0, 5.0f, 2 }, { 0, 1.0f, 1 },
        { 17, 0.5f, 0 }, { 17, 1.0f, 1 }, { 17, 7.0f, 1 }, { 10, 2.9f, 2 }, { 3, -4.0f, 0 }, { 3, 1.5f, 1 },
    };
    for (const auto& c : limited)
    {
        amp.setParameter (c.code, c.value);
        // Maps the setter code back to the channel whose mode it sets: 17 to index 0, 10 to 1 and
        // 3 to 2.
        const int actual = c.code == 0 ? amp.getChannelIndex() : amp.getMode (c.code == 17 ? 0 : (c.code == 10 ? 1 : 2));
        EXPECT_EQ (actual, c.expected) << c.code << " " << c.value;
    }
    EXPECT_EQ (amp.getChannelSwitch().getCurrent(), 1);
    EXPECT_TRUE (amp.getChannel1().isCleanSelected());
    EXPECT_EQ (amp.getChannel2().getMode(), 2);
    EXPECT_EQ (amp.getChannel3().getMode(), 1);

    // Codes outside the table change nothing.
    amp.setParameter (22, 3.0f);
    // The two values lie directly either side of the valid codes 0 to 21. The channel index is
    // still the 1 left by the last row for code 0.
    amp.setParameter (-1, 3.0f);
    EXPECT_EQ (amp.getChannelIndex(), 1);
}

namespace
{
    // A block as a host's first one may come: the right side starts with a step.
    void fillFirstBlock (std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.8f * (float) std::sin ((double) i * 0.0573);
            // At i = 0 the left side is 0 while the right is 0.7 * sin 1, about 0.59, which makes
            // the step out of silence.
            right[i] = 0.7f * (float) std::sin ((double) i * 0.0411 + 1.0);
        }
    }

    float peakOf (const std::vector<float>& left, const std::vector<float>& right)
    {
        float p = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            p = std::max ({ p, std::abs (left[i]), std::abs (right[i]) });
        return std::isfinite (p) ? p : std::numeric_limits<float>::infinity();
    }

    // Every setter code a random value: channel and modes 0..2, knobs 0..10.
    void applyRandomSettings (KSGuitarAmpDouble& amp, int seed)
    {
        // A seed stands for one set of settings, drawn in the order of the codes. A failure that
        // names its seed can be replayed, but adding or reordering codes changes what a given seed
        // means.
        std::mt19937 rng ((unsigned) seed);
        for (int code = 0; code < KSGuitarAmpDouble::numSetterCodes; ++code)
        {
            const bool choice = code == 0 || code == 3 || code == 10 || code == 17;
            amp.setParameter (code, std::uniform_real_distribution<float> (0.0f, choice ? 2.0f : 10.0f) (rng));
        }
    }
}

// The first block of a fresh instance, for random settings of every setter
// code, and the first after each rate's rebuild, stays below the model's
// static maximum: the loudest that any channel and mode gives with every
// knob up, once settled. Channel 1's right side started at +59 dBFS where
// its input stepped, its DC decaying over 0.3 s: its curves' memories were
// left at zero while its waves rested.
TEST (MesaDoubleModel, NoSettingStartsAboveTheModelsStaticMaximum)
{
    constexpr int numSeeds = 200, block = 512;
    const float rates[] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f };
    std::vector<float> left (block), right (block);
    auto run = [&] (KSGuitarAmpDouble& amp) {
        // The signal starts again from its first sample for every block, so the right side jumps
        // at each block's start in the settled measurement as well as in the first blocks. Both
        // peaks thus come from the same input.
        fillFirstBlock (left, right);
        AudioBlockPair pair { left.data(), right.data() };
        amp.processStereo (block, pair);
        return peakOf (left, right);
    };

    // Held throughout, so that every instance shares its tables.
    KSGuitarAmpDouble keeper;
    // Fifteen minutes in milliseconds. Nothing may be measured before the tables are there, so a
    // timeout ends the test.
    ASSERT_TRUE (keeper.getTables().waitUntilDone (15 * 60 * 1000));
    float staticMaximum[4] = {};
    for (int combination = 0; combination < 8; ++combination)
    {
        KSGuitarAmpDouble amp;
        ASSERT_TRUE (amp.getTables().waitUntilDone (15 * 60 * 1000));
        // Combinations 0 and 1 are the modes of channel index 0, 2 to 4 those of index 1 and 5 to
        // 7 those of index 2. Combination 6 gives channel 2, mode 1 and first code 1: codes 1 to 7
        // are set to 10 except code 3, which gets the mode. Combination 3 gives channel 1, mode 1,
        // codes 8 to 14, with the mode at 10.
        const int channel = combination < 2 ? 0 : (combination < 5 ? 1 : 2);
        const int mode = combination < 2 ? combination : combination - (channel == 1 ? 2 : 5);
        const int first = 1 + 7 * (2 - channel); // the channel's gain; its mode three codes on
        amp.setParameter (0, (float) channel);
        for (int code = first; code < first + 7; ++code)
            amp.setParameter (code, code == first + 2 ? (float) mode : 10.0f);
        for (int r = 0; r < 4; ++r)
        {
            amp.setSampleRate (rates[r]);
            for (int b = 0; b < 40; ++b)
            {
                const float p = run (amp);
                // The first 30 blocks, 15360 samples, are left out so that what follows a rebuild
                // does not raise the bound. They last about 0.35 s at 44100 Hz and 0.16 s at 96000
                // Hz.
                if (b >= 30)
                    staticMaximum[r] = std::max (staticMaximum[r], p);
            }
        }
    }

    float loudest[4] = {};
    // The seed is kept with the peak so that the failure message names the settings to replay.
    int loudestSeed[4] = { -1, -1, -1, -1 };
    for (int seed = 0; seed < numSeeds; ++seed)
    {
        KSGuitarAmpDouble amp;
        ASSERT_TRUE (amp.getTables().waitUntilDone (15 * 60 * 1000));
        // Set once, before the rates are gone through, so each rebuild has to carry the settings
        // over by itself.
        applyRandomSettings (amp, seed);
        for (int r = 0; r < 4; ++r)
        {
            amp.setSampleRate (rates[r]); // the first rebuilds nothing: the instance was built at it
            // One block per rate, and no warm-up: the first block after building or rebuilding is
            // the one being judged.
            const float p = run (amp);
            if (! (p <= loudest[r]))
            {
                loudest[r] = p;
                loudestSeed[r] = seed;
            }
        }
    }
    for (int r = 0; r < 4; ++r)
    {
        // Guards the bound itself, since a reference measured from an amp that hardly sounds would
        // prove little.
        EXPECT_GT (staticMaximum[r], 1.0f) << rates[r];
        EXPECT_LE (loudest[r], staticMaximum[r]) << rates[r] << " Hz, seed " << loudestSeed[r];
    }
}

TEST (MesaDoubleModel, ARateChangeRebuildsAndKeepsEveryValueWithoutACrossfade)
{
    KSGuitarAmpDouble amp { juce::File() };
    // Knobs get 0.3 times their code, so each differs, up to 6.3 at code 21. The mode codes are
    // left out and set to whole numbers below, each different from the mode 0 the channels are
    // built with in the tests above.
    for (int code = 1; code < KSGuitarAmpDouble::numSetterCodes; ++code)
        if (code != 3 && code != 10 && code != 17)
            amp.setParameter (code, 0.3f * (float) code);
    amp.setParameter (3, 2.0f);
    amp.setParameter (10, 1.0f);
    amp.setParameter (17, 1.0f);
    runConstant (amp, 0.0f, 64); // playing, so a change crossfades
    // Leaves a crossfade pending on purpose. The rebuild further down has to drop it and start on
    // the stored channel, which an idle switch would not put to the test.
    amp.setParameter (0, 1.0f);
    EXPECT_TRUE (amp.getChannelSwitch().isSwitching());

    // The channel's address stands for its identity: the same address after setSampleRate means
    // that no rebuild took place.
    auto* before = &amp.getChannel2();
    amp.setSampleRate (44100.0f);
    EXPECT_EQ (&amp.getChannel2(), before) << "the same rate does nothing";

    amp.setSampleRate (48000.0f);
    EXPECT_EQ (amp.getChannel2().getSampleRate(), 48000.0f);
    EXPECT_EQ (amp.getChannelSwitch().getCurrent(), 1);
    EXPECT_FALSE (amp.getChannelSwitch().isSwitching()) << "the stored channel plays at once";
    for (int row = 0; row < KSGuitarAmpDouble::numKnobRows; ++row)
        for (int ch = 0; ch < KSGuitarAmpDouble::numChannels; ++ch)
            EXPECT_FLOAT_EQ (amp.getControl (row, ch).getValue(), amp.getKnobValue (row, ch)) << row << " " << ch;
    EXPECT_TRUE (amp.getChannel1().isCleanSelected());
    EXPECT_EQ (amp.getChannel2().getMode(), 1);
    EXPECT_EQ (amp.getChannel3().getMode(), 2);
    // The new channels start at their knobs' levels, not ramping from 0 dB.
    EXPECT_FLOAT_EQ (amp.getChannel2().master.getWrap().getGainStage().getCurrentValue(),
                     controlCurveGain (levelDb (amp.getChannel2().master.getWrap())));

    // Any other single-precision rate, however close, rebuilds.
    auto* at48 = &amp.getChannel3();
    // The next float above 48000 is 48000.00390625. The rates are thus compared exactly, not
    // within a tolerance.
    amp.setSampleRate (std::nextafter (48000.0f, 1.0e9f));
    // Different addresses are certain only if the new channel is built while the old one still
    // lives. Freeing the old one first would allow the same address to come back.
    EXPECT_NE (&amp.getChannel3(), at48);

    // Audible on every channel and mode, the masters at their middle.
    for (int masterCode : { 2, 9, 16 })
        amp.setParameter (masterCode, 5.0f);
    for (int ch = 0; ch < 3; ++ch)
        for (int mode = 0; mode < (ch == 0 ? 2 : 3); ++mode)
        {
            // The trace number is the channel index times ten plus the mode: 21 is index 2 in mode
            // 1.
            SCOPED_TRACE (ch * 10 + mode);
            amp.setParameter (0, (float) ch);
            amp.setParameter (ch == 0 ? 17 : (ch == 1 ? 10 : 3), (float) mode);
            std::vector<float> l (512), r (512);
            float peak = 0.0f;
            for (int b = 0; b < 40; ++b)
            {
                // The phase counts on from block to block, so the sine has no jumps; at this rate
                // 0.06 radians per sample is about 458 Hz.
                for (int i = 0; i < 512; ++i)
                    l[(size_t) i] = r[(size_t) i] = 0.3f * std::sin (0.06f * (float) (b * 512 + i));
                AudioBlockPair block { l.data(), r.data() };
                amp.processStereo (512, block);
                for (int i = 0; i < 512; ++i)
                {
                    ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]));
                    // Blocks 0 to 20 cover the crossfade and the settling after a change. Their
                    // samples must be finite but do not count towards the peak, which is taken
                    // from the last 19 blocks.
                    if (b > 20)
                        peak = std::max (peak, std::abs (l[(size_t) i]));
                }
            }
            EXPECT_GT (peak, 1e-3f);
            EXPECT_LT (peak, 4.0f);
        }
}

//==============================================================================
TEST (MesaDoubleModel, TheRackPlaysEveryChannelAndModeWithoutHeapCallsWhileSettersAndRateChangesArrive)
{
    KSGuitarAmpModule m;
    // The cast is unchecked and holds only while the module's dual slot contains this class. The
    // test needs it to look inside the model that the module otherwise drives.
    auto& amp = static_cast<KSGuitarAmpDouble&> (m.getModel (KSGuitarAmpModule::dual));
    // Indexed by channel, so entry 0 is the mode code of channel 1.
    constexpr int modeCodes[3] = { 17, 10, 3 };

    // Another thread posts every setter code throughout, prepares included.
    std::atomic<bool> stop { false };
    std::atomic<int> posts { 0 };
    std::thread poster ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            const int code = i % KSGuitarAmpDouble::numSetterCodes;
            // Values run from 0 to 10 whatever the code, so modes are also sent numbers out of
            // range: i = 3 posts 21 % 11 = 10 to code 3, which the setter has to limit.
            m.setModelParameter (KSGuitarAmpModule::dual, code, (float) ((i * 7) % 11));
            ++posts;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 44100.0f })
    {
        SCOPED_TRACE (rate);
        // The audio stand-in pauses around each prepare, as hosts do.
        m.prepare (rate);
        EXPECT_EQ (amp.getChannel1().getSampleRate(), rate);
        // The poster keeps running during these checks. They hold only as long as a posted value
        // leaves the model alone until a processed block or the next prepare takes it up; applied
        // from the posting thread, it could land between the two reads.
        for (int row = 0; row < KSGuitarAmpDouble::numKnobRows; ++row)
            for (int ch = 0; ch < KSGuitarAmpDouble::numChannels; ++ch)
                ASSERT_EQ (amp.getControl (row, ch).getValue(), amp.getKnobValue (row, ch)) << row << " " << ch;
        EXPECT_EQ (amp.getChannel1().isCleanSelected(), amp.getMode (0) == 1);
        EXPECT_EQ (amp.getChannel2().getMode(), amp.getMode (1));
        EXPECT_EQ (amp.getChannel3().getMode(), amp.getMode (2));
        EXPECT_EQ (amp.getChannelSwitch().getCurrent(), amp.getChannelIndex());

        // Starts at 1 so that the check below fails if the work on the audio thread never gets as
        // far as storing its count.
        size_t heapCalls = 1;
        int nonFinite = 0, combinations = 0, processed = 0;
        float peak = 0.0f;
        runOnAudioThread ([&] {
            std::vector<float> left (512), right (512);
            double phase = 0.0;
            // The counter starts after the buffers are allocated and is read before they are
            // released, so neither is counted. Selecting and enabling the amp come after it and
            // must do without the heap too.
            AllocationCounter heap;
            m.selectAmp (KSGuitarAmpModule::dual);
            m.setEnabled (true);
            for (int b = 0; b < 480; ++b)
            {
                // Each channel and mode in turn, from the audio thread's own script.
                if (b % 60 == 0)
                {
                    const int combination = b / 60; // 0..7: channel 1 twice, channels 2 and 3 three times
                    const int ch = combination < 2 ? 0 : (combination < 5 ? 1 : 2);
                    const int mode = combination < 2 ? combination : (combination - (ch == 1 ? 2 : 5));
                    // The other thread posts the channel and mode codes as well, so a combination
                    // may be replaced before its 60 blocks are over. What is counted is therefore
                    // how many were asked for, not how long each sounded.
                    m.setModelParameter (KSGuitarAmpModule::dual, 0, (float) ch);
                    m.setModelParameter (KSGuitarAmpModule::dual, modeCodes[ch], (float) mode);
                    ++combinations;
                }
                for (int i = 0; i < 512; ++i)
                {
                    left[(size_t) i] = right[(size_t) i] = 0.4f * (float) std::sin (phase);
                    // The phase runs on through blocks and changes of channel, so the input itself
                    // has no steps.
                    phase += 0.0627;
                }
                const int before = amp.getProcessCount();
                AudioBlockPair block { left.data(), right.data() };
                m.processStereo (512, block);
                // The module may leave the model out of a block, so the model's own count is added
                // up. Of the 480 blocks more than 400 must reach it, or the other results would
                // say little about it.
                processed += amp.getProcessCount() - before;
                for (int i = 0; i < 512; ++i)
                {
                    if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                        ++nonFinite;
                    peak = std::max (peak, std::abs (left[(size_t) i]));
                }
            }
            heapCalls = heap.heapCalls();
        });
        EXPECT_EQ (heapCalls, 0u);
        EXPECT_EQ (nonFinite, 0);
        EXPECT_EQ (combinations, 8);
        EXPECT_GT (processed, 400);
        EXPECT_GT (peak, 1e-3f);
    }
    // The thread uses the module, the flag and the counter by reference, so it has to be stopped
    // and joined before they go out of scope.
    stop = true;
    poster.join();
    EXPECT_GT (posts.load(), 0);
}

//==============================================================================
TEST (MesaDoubleTables, CellsAtAndJustBelowEveryTopEdgeStayInsideTheGrid)
{
    // Each axis of each of the six files' grids, the other two axes minimal.
    for (const auto& file : tableFiles())
        for (const auto& spec : file.specs)
            for (int axis = 0; axis < 3; ++axis)
            {
                const float first[3] = { spec.x0, spec.y0, spec.z0 };
                const float last[3] = { spec.x1, spec.y1, spec.z1 };
                const float step[3] = { spec.dx, spec.dy, spec.dz };
                // Two points make the smallest grid with one cell to interpolate in. Only the axis
                // under test gets its full length, which keeps the table small while its top edge
                // is that of the real grid.
                int counts[3] = { 2, 2, 2 };
                float lows[3], highs[3];
                for (int a = 0; a < 3; ++a)
                {
                    lows[a] = first[a];
                    highs[a] = a == axis ? last[a] : first[a] + step[a];
                }
                counts[axis] = AmpLookupTable3D::countFor (first[axis], last[axis], step[axis]);
                // With 1 at every point, interpolation inside the grid gives 1 whatever the
                // weights, so a value read from elsewhere is likely to stand out.
                std::vector<float> values ((size_t) (counts[0] * counts[1] * counts[2]), 1.0f);
                auto table = AmpLookupTable3D::create (counts[0], counts[1], counts[2], lows[0], highs[0], lows[1], highs[1],
                                                       lows[2], highs[2], values);
                ASSERT_NE (table, nullptr) << file.fileName;

                const double top = highs[axis];
                // The top itself, the nearest double below it, the nearest float below it and the
                // middle of the last cell. The first three lie where rounding in the division by
                // the step can carry a point into a cell that does not exist.
                for (double v : { top, std::nextafter (top, -1.0e9), (double) std::nextafter ((float) top, -1.0e9f),
                                  top - 0.5 * step[axis] })
                {
                    double point[3] = { lows[0], lows[1], lows[2] };
                    point[axis] = v;
                    const double value = table->evaluate (point[0], point[1], point[2]);
                    // evaluate leaves the cell it used in these members, so they have to be read
                    // after the call.
                    const int cells[3] = { table->cellX, table->cellY, table->cellZ };
                    SCOPED_TRACE (juce::String (file.fileName) + " axis " + juce::String (axis) + " at " + juce::String (v, 9));
                    EXPECT_GE (cells[axis], 0);
                    // A cell needs its upper neighbour as well: with 5 points the last cell is 3,
                    // between points 3 and 4, hence the count less 2.
                    EXPECT_LE (cells[axis], counts[axis] - 2);
                    EXPECT_NEAR (value, 1.0, 1e-3);
                }
            }
}

//==============================================================================
namespace
{
    // A loud guitar-like signal at the stage's grid, volts.
    float loudGrid (int i, float volts)
    {
        // Time is counted at 192000 Hz, the rate the stages below are built at, and from the start
        // of the run, so blocks join without a jump. The two sines together stay within 1.4 times
        // the given volts.
        const double t = (double) i / 192000.0;
        return volts * (float) (std::sin (2.0 * 3.141592653589793 * 110.0 * t)
                                + 0.4 * std::sin (2.0 * 3.141592653589793 * 331.0 * t));
    }

    // Runs `mapped` through its maps in blocks (the lanes and, for pairs, the
    // twins' vector) and `plain` through the tree's own step per sample, with
    // the same plane; returns the largest difference of their outputs
    // relative to the largest output.
    template <class Stage>
    double mappedAgainstTree (TableFile file, float volts, bool pairs)
    {
        Stage mapped (192000.0f, {}), twin (192000.0f, {}), plain (192000.0f, {});
        // One stage is settled and its state copied to the others. All three then start from the
        // same bits, and a later difference comes from the way they step.
        settleTriodeStage (plain, 0.0f);
        copyTriodeState (plain, mapped);
        copyTriodeState (plain, twin);
        const auto plane = planeFor (file, plain.solver);
        TriodeTableUse use;
        use.plane = plane.get();
        // The plane is shared by solvers whose resting waves need not be the same, so the offset
        // is taken from this stage's own solver. The use holds a bare pointer, and the local plane
        // keeps what it points to alive during the run.
        use.planeOffset = plain.solver.offsetAt (*plane);
        for (auto* s : { &mapped.solver, &twin.solver, &plain.solver })
            s->useTables (&use);

        double largest = 0.0, difference = 0.0;
        int t = 0;
        // Blocks of 1 and 2 samples are too short to fill a wide vector, and 300 comes between
        // full blocks to vary the joins. The 2863 samples last about 15 ms, more than one and a
        // half periods of the 110 Hz tone.
        for (int size : { 512, 1, 300, 2, 512, 512, 512, 512 })
        {
            std::vector<float> left ((size_t) size), right ((size_t) size), alone ((size_t) size);
            for (int i = 0; i < size; ++i)
                left[(size_t) i] = right[(size_t) i] = alone[(size_t) i] = loudGrid (t + i, volts);
            if (pairs)
                Stage::processPair (mapped, twin, size, left.data(), right.data());
            else
                mapped.process (size, left.data());
            // The reference takes the same input one sample at a time through stepOne, so block
            // length plays no part in it.
            for (int i = 0; i < size; ++i)
                alone[(size_t) i] = plain.stepOne (alone[(size_t) i]);
            for (int i = 0; i < size; ++i)
            {
                largest = std::max (largest, (double) std::abs (alone[(size_t) i]));
                difference = std::max (difference, (double) std::abs (left[(size_t) i] - alone[(size_t) i]));
                if (pairs)
                {
                    // Twins that start alike and get the same input have to agree to the last bit;
                    // no tolerance applies between the two lanes.
                    EXPECT_EQ (left[(size_t) i], right[(size_t) i]) << "twins fed alike part at sample " << t + i;
                }
            }
            t += size;
        }
        // The difference is taken relative to the largest output, since a ratio per sample would
        // grow without bound near zero crossings. That needs an output of real size to divide by.
        EXPECT_GT (largest, 1.0);
        return difference / largest;
    }
} // namespace

// The stages run their linear subtrees as affine maps, folded over the
// triode's current while the grid does not conduct, and twin stages share
// one vector: all of it is the trees' own arithmetic reordered, so the
// output follows the trees' own steps to rounding, through blocks of any
// length, grid conduction and cut-off.
TEST (MesaDoubleStages, MappedStagesFollowTheirTreesOwnSteps)
{
    for (bool pairs : { false, true })
    {
        SCOPED_TRACE (pairs ? "twins" : "alone");
        // The second argument is the grid signal in volts, chosen per stage. The bound of 1e-5 of
        // the peak is -100 dB.
        EXPECT_LT (mappedAgainstTree<Ch3V1aStage> (ch3V1aNonRaw, 3.0f, pairs), 1.0e-5);
        EXPECT_LT (mappedAgainstTree<Ch3V2aStage> (ch3V2a, 12.0f, pairs), 1.0e-5);
        EXPECT_LT (mappedAgainstTree<Ch1V1aCleanStage> (ch1V1aClean, 3.0f, pairs), 1.0e-5);
        EXPECT_LT (mappedAgainstTree<Ch1V1aPushedStage> (ch1V1aPushed, 3.0f, pairs), 1.0e-5);
        EXPECT_LT (mappedAgainstTree<Ch1V2aCleanStage> (ch1V2aClean, 8.0f, pairs), 1.0e-5);
        EXPECT_LT (mappedAgainstTree<Ch1V2aPushedStage> (ch1V2aPushed, 8.0f, pairs), 1.0e-5);
    }
}

// The plane holds, at each point of the region a stage plays in, the current
// the table writer's rule gives there, for the stage's own resistances; off
// the plane (its edges included) it answers nothing.
TEST (MesaDoubleTables, PlanesFollowTheTubeLawAtTheStagesOwnResistances)
{
    Ch3V1aStage stage (192000.0f, {});
    settleTriodeStage (stage, 0.0f);
    const auto plane = planeFor (ch3V1aNonRaw, stage.solver);
    ASSERT_NE (plane, nullptr);
    EXPECT_EQ (planeFor (ch3V1aNonRaw, stage.solver), plane) << "one plane per stage and rate";

    // A second solver with the stage's three port resistances and no table, so its current comes
    // from iteration and can serve as the reference for the plane.
    TriodeIpSolver newton (TriodeParameters::shared(), nullptr, stage.solver.portResistance (0),
                           stage.solver.portResistance (1), stage.solver.portResistance (2), "newton");
    // The plane is addressed by differences from the cathode wave: u for the grid and w for the
    // plate. The solver wants the waves themselves, so the cathode's resting wave is added back to
    // both.
    const double k = stage.solver.restWave (TriodeIpSolver::cathode);
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uOf (plane->uAxis().first, plane->uAxis().last());
    std::uniform_real_distribution<double> wOf (plane->wAxis().first, plane->wAxis().last());
    int compared = 0;
    for (int n = 0; n < 2000; ++n)
    {
        const double u = uOf (random), w = wOf (random);
        double fromPlane = 0.0;
        ASSERT_TRUE (plane->lookUp (u, w, fromPlane)) << u << " " << w;
        double exact;
        newton.i = fromPlane; // a start near the answer: Newton from far away may not reach it
        // The solution without grid current counts only if the grid voltage it leads to is at or
        // below the conduction threshold. Otherwise the point is solved again with grid current,
        // and a point where neither converges is skipped.
        if (newton.solveNoGrid (u + k, k, w + k) && newton.Vg - newton.Vk <= newton.gridThreshold())
            exact = newton.i;
        else if (newton.solveWithGrid (u + k, k, w + k))
            exact = newton.i;
        else
            continue;
        // Against the current at the stage's rest, a small error anywhere
        // (the largest where the grid starts to conduct, a kink inside a cell).
        EXPECT_NEAR (fromPlane, exact, 5.0e-3 * std::abs (stage.solver.restCurrent()) + 2.0e-3 * std::abs (exact))
            << "u " << u << ", w " << w;
        ++compared;
    }
    // Skipped points must not hollow out the comparison: three quarters of the 2000 draws have to
    // have been compared.
    EXPECT_GT (compared, 1500);

    double unused = 0.0;
    const auto& uAxis = plane->uAxis();
    const auto& wAxis = plane->wAxis();
    EXPECT_FALSE (plane->lookUp (uAxis.first, 200.0, unused)) << "an outer edge";
    EXPECT_FALSE (plane->lookUp (uAxis.last(), 200.0, unused));
    EXPECT_FALSE (plane->lookUp (0.0, wAxis.first - 1.0, unused));
    // NaN compares false with both edges, so a range check written as "below the first or above
    // the last" would let it through. The lookup has to ask for being inside instead.
    EXPECT_FALSE (plane->lookUp (std::nan (""), 200.0, unused));
    EXPECT_FALSE (plane->lookUp (0.0, std::numeric_limits<double>::infinity(), unused));
}

// Tables that arrive while twins play are taken by both at the start of
// their next block, never inside one: at rest their currents agree with the
// solver's only to rounding, and a switch half-way through a block, or at one
// twin a few samples before the other, left a step the stages after raised
// to -100 dBFS.
TEST (MesaDoubleTables, TablesOfferedToRunningTwinsWaitForTheStartOfTheirNextBlock)
{
    Ch1V2aPushedStage left (176400.0f, {}), right (176400.0f, {});
    settleTriodeStage (left, 0.0f);
    // The right twin copies the settled state instead of settling itself, so that the exact
    // comparison at the end is fair.
    copyTriodeState (left, right);
    const auto plane = planeFor (ch1V2aPushed, left.solver);
    ASSERT_NE (plane, nullptr);
    TriodeTableUse use;
    use.plane = plane.get();
    use.planeOffset = left.solver.offsetAt (*plane);
    // The stage's resting point in the plane's coordinates: the grid wave (0) and the plate wave
    // (2), each less the cathode wave (1).
    const double u = left.solver.restWave (0) - left.solver.restWave (1);
    const double w = left.solver.restWave (2) - left.solver.restWave (1);
    // planeCurrent answers only when the solver has a plane in use, so its result shows whether
    // the offered tables have been taken.
    auto onPlane = [u, w] (TriodeIpSolver& s) {
        double current = 0.0;
        return s.planeCurrent (u, w, current);
    };

    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    // A block without tables comes first, so that the offers reach stages that are already
    // playing.
    Ch1V2aPushedStage::processPair (left, right, 64, l.data(), r.data());
    left.solver.offerTables (&use);
    EXPECT_FALSE (onPlane (left.solver)) << "offered, not yet in use";
    right.solver.offerTables (&use);
    // The first block left its output in the buffers; both twins need silence again to stay at
    // rest.
    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    // Both offers are in place by now, and the start of this call takes them together. Offering to
    // one twin and processing before the other had its own would break the pairing.
    Ch1V2aPushedStage::processPair (left, right, 64, l.data(), r.data());
    EXPECT_TRUE (onPlane (left.solver));
    EXPECT_TRUE (onPlane (right.solver));
    EXPECT_EQ (l, r) << "twins taking the tables together stay alike";
}

// A model chosen after resting reads its channel's planes and curves ahead,
// a slice per block, before it first plays a whole block: each once, those of
// the channel (and channel 1's mode) playing only, and without heap calls
// (the audio thread does it).
TEST (MesaDoubleModel, PrimingReadsThePlayingChannelsTablesOnceInSlices)
{
    KSGuitarAmpDouble amp;
    ASSERT_TRUE (amp.getTables().waitUntilDone (15 * 60 * 1000));
    amp.setSampleRate (48000.0f);
    // The amount prime is expected to read. A solver without a plane adds nothing, which is why
    // the planes are asserted to exist before the cases are built.
    auto bytesOf = [] (std::initializer_list<const TriodeIpSolver*> solvers,
                       std::initializer_list<const SmoothedCurve*> curves) {
        size_t sum = 0;
        for (const auto* s : solvers)
            sum += s->getPlane() != nullptr ? s->getPlane()->bytes() : 0;
        for (const auto* c : curves)
            sum += c->bytes();
        return sum;
    };
    const auto& core = amp.getChannel3().modernChain.core.common;
    const auto& ch1 = amp.getChannel1();
    ASSERT_NE (core.v1aLeft.solver.getPlane(), nullptr);
    ASSERT_NE (ch1.pushed.v2aLeft.solver.getPlane(), nullptr);
    // Both voicings' stages count in either mode of channel 1; only the drive curve changes with
    // the mode. The left stages stand for both sides, since their twins share the planes and each
    // plane is read once.
    const auto ch1Planes = { &ch1.clean.v1aLeft.solver, &ch1.pushed.v1aLeft.solver, &ch1.clean.v2aLeft.solver,
                             &ch1.pushed.v2aLeft.solver };
    struct Case
    {
        int channel, mode;
        size_t bytes;
    };
    const Case cases[] = {
        { 2, 0, bytesOf ({ &core.v1aLeft.solver, &core.v2aLeft.solver }, { &plateCurve() }) },
        { 0, 0, bytesOf (ch1Planes, { &gainLimitCurve(), &cleanDriveCurve() }) },
        { 0, 1, bytesOf (ch1Planes, { &gainLimitCurve(), &pushedDriveCurve() }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel * 10 + c.mode);
        amp.setParameter (0, (float) c.channel);
        amp.setParameter (17, (float) c.mode); // channel 1's mode
        constexpr size_t slice = 100000;
        // Starts at 1 because the loop counts the calls that report more to do, and the last one,
        // which returns false, must count too. For 250000 bytes prime returns true twice and then
        // false, which makes 3.
        size_t calls = 1, heapCalls = 1;
        runOnAudioThread ([&] {
            size_t cursor = 0;
            AllocationCounter heap;
            // The cursor belongs to the caller and carries the position from call to call;
            // starting it at 0 begins a new pass. The limit of 1000 ends the loop if prime never
            // finishes.
            while (amp.prime (cursor, slice) && calls < 1000)
                ++calls;
            heapCalls = heap.heapCalls();
        });
        EXPECT_EQ (heapCalls, 0u);
        // The bytes divided by the slice, rounded up: 250000 bytes give 349999 / 100000 = 3.
        // Reading a table twice, or one of another channel, would add calls once it filled another
        // slice.
        EXPECT_EQ (calls, (c.bytes + slice - 1) / slice);
    }
}
