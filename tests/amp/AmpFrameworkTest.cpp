// The amp stage framework on its documented examples: chunking, the
// switchable stage's crossfades and resets, knob dependents, and the ramped
// gains.

#include "amp/SingleValueControl.h"
#include "amp/SwitchableAmpProcessor.h"
#include "amp/VolCtrl.h"
#include "tests/amp/AmpTestStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using AmpTestStages::Marker;

namespace
{
    // Records the chunks the switchable stage hands down, as (offset, size).
    class ChunkRecorder : public SwitchableAmpProcessor
    {
    public:
        std::vector<std::pair<int, int>> chunks;
        // The test must point this at the start of its left buffer before processing, since
        // offsets are measured from it.
        const float* base = nullptr;

    protected:
        // Only notes the chunk and does not call the base version, so the audio stays as it was.
        void processStereoChunk (int n, AudioBlockPair& block) override
        {
            chunks.push_back ({ (int) (block.left - base), n });
        }
    };

    // A switchable stage around one child that doubles the signal.
    struct Doubler
    {
        Doubler() { stage.addChild (&child); }
        SwitchableAmpProcessor stage;
        // With a constant input of 1, dry is 1 and processed is 2, so the output minus 1 reads
        // directly as the crossfade's position.
        Marker child { "x2", 2.0f, false };

        // Runs n samples of a constant 1 in blocks of blockSize; returns the left output.
        std::vector<float> run (int n, int blockSize = 512)
        {
            std::vector<float> out;
            std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
            for (int done = 0; done < n; done += blockSize)
            {
                const int k = std::min (blockSize, n - done);
                // The stage works in place, so the input is written again for each block;
                // otherwise doubled samples would be fed back in.
                std::fill (l.begin(), l.end(), 1.0f);
                std::fill (r.begin(), r.end(), 1.0f);
                AudioBlockPair block { l.data(), r.data() };
                stage.processStereo (k, block);
                out.insert (out.end(), l.begin(), l.begin() + k);
            }
            return out;
        }
    };

    // A stage that follows controls, counting its recomputations.
    struct Follower : public AmpProcessor, public SingleValueControlDependent
    {
        // Writes through log without a check, so a test must set the pointer before binding the
        // stage to a knob that moves.
        void recomputeFromControls() override { log->calls.push_back (name); }
        std::string name;
        AmpTestStages::Log* log = nullptr;
    };
}

TEST (AmpFramework, DocumentedExamples)
{
    struct Case
    {
        const char* what;
        std::function<void()> check;
    };

    // Each case builds its own objects, so none depends on what an earlier one left behind.
    const Case cases[] = {
        { "1200 samples reach the chunks as 512, 512, 176 at offsets 0, 512, 1024; 0 samples call nothing",
          [] {
              ChunkRecorder s;
              std::vector<float> l (1200), r (1200);
              s.base = l.data();
              AudioBlockPair block { l.data(), r.data() };
              s.processStereo (1200, block);
              EXPECT_EQ (s.chunks, (std::vector<std::pair<int, int>> { { 0, 512 }, { 512, 512 }, { 1024, 176 } }));
              // Emptied so that the next check sees only what the call with 0 samples adds.
              s.chunks.clear();
              s.processStereo (0, block);
              EXPECT_TRUE (s.chunks.empty());
          } },
        { "a fresh stage passes audio unchanged and runs no child",
          [] {
              Doubler d;
              const auto out = d.run (2000);
              for (float v : out)
                  ASSERT_EQ (v, 1.0f);
              EXPECT_EQ (d.child.processCalls, 0);
          } },
        { "switching on glides linearly from dry to processed over 4410 samples, whatever the chunk",
          [] {
              // The fade has to carry its position from call to call. It ends inside a block at
              // sizes 512 and 100, while size 1 makes every sample a call of its own.
              for (int blockSize : { 512, 100, 1 })
              {
                  Doubler d;
                  d.stage.setEnabled (true);
                  const auto out = d.run (6000, blockSize);
                  for (int i = 0; i < 4410; ++i)
                      ASSERT_NEAR (out[(size_t) i], 1.0f + (float) i / 4409.0f, 1.0e-5f) << i << " @" << blockSize;
                  // Compared exactly: once the fade is over, no trace of the dry signal or of
                  // rounding in the mix may remain.
                  for (int i = 4410; i < 6000; ++i)
                      ASSERT_EQ (out[(size_t) i], 2.0f) << i << " @" << blockSize;
                  EXPECT_EQ (d.child.resets, 0);
              }
          } },
        { "switching off glides back to dry, then resets the children once and no longer runs them",
          [] {
              Doubler d;
              d.stage.setEnabled (true);
              d.run (5000);
              d.stage.setEnabled (false);
              // Exactly the fade's length, so its last sample is the last of this run. The reset
              // is still to come and happens during the following run.
              const auto out = d.run (4410);
              for (int i = 0; i < 4410; ++i)
                  ASSERT_NEAR (out[(size_t) i], 2.0f - (float) i / 4409.0f, 1.0e-5f) << i;
              EXPECT_EQ (d.child.resets, 0) << "not before the fade has ended";
              const int callsAtEnd = d.child.processCalls;
              // 3000 samples are six more blocks, which shows that the reset is not repeated for
              // each block spent off.
              const auto after = d.run (3000);
              for (float v : after)
                  ASSERT_EQ (v, 1.0f);
              EXPECT_EQ (d.child.resets, 1);
              EXPECT_EQ (d.child.processCalls, callsAtEnd);
          } },
        { "switching on twice starts one crossfade",
          [] {
              Doubler d;
              d.stage.setEnabled (true);
              d.run (1000);
              d.stage.setEnabled (true);
              const auto out = d.run (512);
              // The fade is 1000 samples in, so the next sample is 1 + 1000 / 4409 = 1.227. A
              // restarted fade would give 1.0 here.
              EXPECT_NEAR (out[0], 1.0f + 1000.0f / 4409.0f, 1.0e-5f);
          } },
        { "a switch during a crossfade reverses it from the mix it reached",
          [] {
              Doubler d;
              d.stage.setEnabled (true);
              const auto before = d.run (1000);
              d.stage.setEnabled (false);
              const auto after = d.run (1000);
              // The rise ended at 1 + 999 / 4409 = 1.227; the reversed fade may differ from that
              // by two steps at most.
              EXPECT_NEAR (after[0], before.back(), 2.0f / 4409.0f);
              EXPECT_LT (after[999], after[0]) << "heading back to dry";
              EXPECT_NEAR (d.run (3000).back(), 1.0f, 1.0e-6f);
          } },
        { "an unchanged rate calls no child; a new one reaches each child once, in order",
          [] {
              AmpTestStages::Log log;
              AmpProcessor parent;
              Marker a ("a", 1.0f, false, &log), b ("b", 1.0f, false, &log);
              parent.addChild (&a);
              parent.addChild (&b);
              EXPECT_EQ (a.getParent(), &parent);
              // A new stage already runs at 44100, so this changes nothing and neither child hears
              // of it.
              parent.setSampleRate (44100.0f);
              EXPECT_TRUE (log.calls.empty());
              parent.setSampleRate (48000.0f);
              EXPECT_EQ (log.calls, (std::vector<std::string> { "a rate 48000", "b rate 48000" }));
          } },
        { "the switchable stage's fade follows the rate even when it is unchanged",
          [] {
              SwitchableAmpProcessor s (0.4f);
              // The length is the fade time multiplied by the rate: 0.4 x 44100 = 17640, and 0.4 x
              // 48000 = 19200 after the change.
              EXPECT_EQ (s.getFade().length, 17640);
              s.setSampleRate (48000.0f);
              EXPECT_EQ (s.getFade().length, 19200);
          } },
        { "a knob updates each bound stage once, in binding order, and skips stages that follow nothing",
          [] {
              AmpTestStages::Log log;
              Follower f1, f2;
              f1.name = "first";
              f2.name = "second";
              f1.log = f2.log = &log;
              Marker plain ("plain", 1.0f, false);
              SingleValueControl knob (5.0f);
              knob.addDependent (&f2);
              knob.addDependent (&plain);
              knob.addDependent (&f1);
              // Binding a stage a second time has no effect: the count stays at 3 and f2 is
              // recomputed once, in its first place.
              knob.addDependent (&f2);
              EXPECT_EQ (knob.getNumDependents(), 3);
              knob.setValue (7.0f);
              EXPECT_EQ (knob.getValue(), 7.0f);
              EXPECT_EQ (log.calls, (std::vector<std::string> { "second", "first" }));
          } },
        { "knob positions: 12 stores 10 and gives +high dB, 5 gives exactly 0 dB, 0.1 gives -33 dB, 0 gives low",
          [] {
              VolCtrl v (-60.0f, 12.0f);
              v.setGainSampleRate (44100.0);
              v.setValue (12.0f);
              EXPECT_EQ (v.getPosition(), 10.0f);
              EXPECT_NEAR (v.getTargetGain(), std::pow (10.0f, 12.0f / 20.0f), 1.0e-5f);
              v.setValue (5.0f);
              EXPECT_EQ (v.getTargetGain(), 1.0f);
              // The lower half is not a straight line in decibels. From -60 dB at 0 to 0 dB at 5,
              // such a line would give -58.8 dB at position 0.1.
              v.setValue (0.1f);
              EXPECT_NEAR (20.0f * std::log10 (v.getTargetGain()), -33.0f, 1.0e-3f);
              v.setValue (-4.0f);
              EXPECT_EQ (v.getPosition(), 0.0f);
              EXPECT_NEAR (20.0f * std::log10 (v.getTargetGain()), -60.0f, 1.0e-3f);
              // A low end of -120 dB gives a gain of exactly 0, where plain conversion would leave
              // 0.000001.
              VolCtrl silentAtZero (-120.0f, 0.0f);
              silentAtZero.setValue (0.0f);
              EXPECT_EQ (silentAtZero.getTargetGain(), 0.0f) << "-100 dB and below is silence";
          } },
        { "channel gains clamp to 0..2 and ramp linearly over floor(0.1 x rate) steps",
          [] {
              MixableChannelGain g;
              g.setValue (3.0f);
              EXPECT_EQ (g.getTargetGain(), 2.0f);
              g.setValue (-1.0f);
              EXPECT_EQ (g.getTargetGain(), 0.0f);
              EXPECT_EQ (g.getPosition(), 5.0f) << "a linear gain leaves the position alone";

              g.setGainSampleRate (48000.0);
              EXPECT_EQ (g.getGainRampLength(), 4800);
              EXPECT_EQ (g.getCurrentGain(), 0.0f) << "a rate change jumps to the target";
              g.setGainSampleRate (44100.0);
              EXPECT_EQ (g.getGainRampLength(), 4410);
              // Set after the rate, because a rate change jumps to the target and would leave no
              // ramp to measure.
              g.setValue (1.0f);
              std::vector<float> l (4410, 1.0f), r (4410, 1.0f);
              AudioBlockPair block { l.data(), r.data() };
              g.applyInPlace (4410, block);
              // The ramp's first frame has already moved one step, unlike the stage's crossfade,
              // which starts at exactly dry. Frame 2204 is therefore step 2205 of 4410, a gain of
              // 0.5, and frame 4409 lands on 1.
              EXPECT_NEAR (l[0], 1.0f / 4410.0f, 1.0e-6f);
              EXPECT_NEAR (l[2204], 2205.0f / 4410.0f, 1.0e-4f);
              EXPECT_EQ (l[4409], 1.0f);
              EXPECT_EQ (r[2204], l[2204]) << "one value per frame";
              EXPECT_FALSE (g.isGainRamping());
          } },
    };

    for (const auto& c : cases)
    {
        // Names the case in any failure message. A failed ASSERT only leaves that case's lambda,
        // so the remaining cases still run.
        SCOPED_TRACE (c.what);
        c.check();
    }
}
