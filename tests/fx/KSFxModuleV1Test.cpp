// The effects module on its own, with a parameter link standing in for the
// parameter list and the process-wide control worker running.

#include "fx/KSFxModuleV1.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    class FakeLink : public KSFxParameterLink
    {
    public:
        FakeLink()
        {
            // Before C++20 a default-constructed atomic has no defined value, so every entry is
            // stored once.
            for (auto& s : switches)
                s = false;
            // Despite its name, this switch lets the effects run while it is true. Storing false
            // bypasses the chain, and setFxBypass takes its argument in the same sense.
            switches[fxBypassed] = true;
            switches[delayBpmSync] = true;
        }

        bool isFxSwitchOn (int index) const override { return switches[(size_t) index].load(); }
        void storeFxSwitch (int index, bool on) override { switches[(size_t) index] = on; }

        // Atomic, so that one thread can store a switch while another reads it. The accessors
        // don't check the index, which must stay below 200.
        std::array<std::atomic<bool>, 200> switches;
    };

    struct Stereo
    {
        explicit Stereo (int n, float level = 0.0f) : left ((size_t) n, level), right ((size_t) n, level) {}
        float* channels[2] = { nullptr, nullptr };
        // Fills the array anew on each call, because a copied Stereo would otherwise carry
        // pointers into the vectors of its source.
        float* const* pointers()
        {
            channels[0] = left.data();
            channels[1] = right.data();
            return channels;
        }
        std::vector<float> left, right;
    };

    // Gives repeatable noise between -0.25 and 0.25: the same seed and length yield the same
    // samples. The channels take alternate draws, so they differ.
    Stereo noise (int n, int seed)
    {
        Stereo s (n);
        juce::Random random (seed);
        for (int i = 0; i < n; ++i)
        {
            s.left[(size_t) i] = 0.5f * (random.nextFloat() - 0.5f);
            s.right[(size_t) i] = 0.5f * (random.nextFloat() - 0.5f);
        }
        return s;
    }

    // A module as built: every effect off until a test switches it on.
    struct Chain
    {
        // Makes tap 0 sound. The switch in the link, the tap's activation and its own switch are
        // all set here, since an activated tap that is not switched on adds nothing. The send at 0
        // dB is unity gain, so an echo of 1.0 comes back as 1.0.
        void oneTap (int slaps = 1)
        {
            link.switches[KSFxParameterLink::delayToggle] = true;
            module.delay.setTempo (120.0, 4);
            module.delay.setGrid (4);
            module.delay.setTapParameter (0, 4, (float) slaps);
            module.delay.setTapParameter (0, 7, 0.0f);
            module.delay.setTapActivated (0, true);
            module.delay.setTapSwitched (0, true);
            module.delay.setSendLevelDb (0.0f);
        }

        // Processes the signal in place, piece by piece. The last piece is shortened to what is
        // left: 8192 frames in pieces of 300 end with one of 92.
        void runBlocks (Stereo& s, int piece = 512)
        {
            auto* p = s.pointers();
            for (int done = 0; done < (int) s.left.size(); done += piece)
            {
                float* ch[2] = { p[0] + done, p[1] + done };
                module.process (ch, 2, std::min (piece, (int) s.left.size() - done));
            }
        }

        // Declared before the module, which is constructed with it. Members are built in this
        // order and destroyed in reverse, so the link outlives the module.
        FakeLink link;
        KSFxModuleV1 module { link, 44100.0 };
    };

    // Polls the condition for up to 30 seconds. Fades move on only when blocks are processed, so
    // the caller passes that work as meanwhile, and the short sleep leaves time for other threads.
    // The final check still counts a condition that came true just at the deadline.
    bool waitFor (const std::function<bool()>& condition, const std::function<void()>& meanwhile)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition() && std::chrono::steady_clock::now() < deadline)
        {
            meanwhile();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return condition();
    }
}

TEST (KSFxModuleV1Test, EqParameterIndices)
{
    // The expected indices form runs of eight, one per control, with the band as offset. The runs
    // are not in control order: control 0 starts at 62, control 4 at 70 and control 1 at 78, so
    // band 3 of control 4 is 70 + 3 = 73. A control outside 0 to 7, or the none flag, gives -1.
    const struct
    {
        bool none;
        int band, control, index;
    } cases[] = { { false, 3, 4, 73 }, { false, 0, 0, 62 }, { false, 7, 7, 125 }, { false, 2, 1, 80 }, { false, 5, 2, 91 },
                  { false, 1, 3, 95 }, { false, 6, 5, 108 }, { false, 4, 6, 114 }, { false, 3, 8, -1 },
                  { false, 3, -1, -1 }, { true, 3, 4, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (KSFxModuleV1::eqParameterIndex (c.none, c.band, c.control), c.index) << c.band << " " << c.control;
}

TEST (KSFxModuleV1Test, PrepareTakesTheDefaultRateOrTheEngineRate)
{
    Chain c;
    auto& m = c.module;

    // With true the effects take the default rate of 44100 Hz and ignore the engine's 48000. With
    // false they follow the engine.
    m.prepare (true, 48000.0);
    EXPECT_EQ (m.getPreparedRate(), 44100.0);
    EXPECT_EQ (m.delay.getSampleRate(), 44100.0);
    EXPECT_EQ (m.eq.getSampleRate(), 44100.0f);
    EXPECT_EQ (m.reverb.getSampleRate(), 44100.0);
    EXPECT_EQ (m.haasDelay.getSampleRate(), 44100.0f);
    // The configurator's image filters run on the engine's output: its rate.
    EXPECT_EQ (m.imageShelf.section (0).sampleRate, 48000.0f);

    m.prepare (false, 48000.0);
    EXPECT_EQ (m.getPreparedRate(), 48000.0);
    EXPECT_EQ (m.delay.getSampleRate(), 48000.0);
    EXPECT_EQ (m.delay.tap (0).getSampleRate(), 48000.0);
    EXPECT_EQ (m.eq.getSampleRate(), 48000.0f);
    EXPECT_EQ (m.reverb.getSampleRate(), 48000.0);
    // Blocks are cut to chunkSize before they reach the reverb, so it needs no larger buffers.
    EXPECT_EQ (m.reverb.getMaxBlock(), KSFxModuleV1::chunkSize);
    EXPECT_EQ (m.haasDelay.getSampleRate(), 48000.0f);
    EXPECT_EQ (m.imageDelay.getSampleRate(), 48000.0f);
    // 96 samples at 48000 Hz are 2 ms.
    EXPECT_EQ (m.imageDelay.getLength(), 96);
    EXPECT_EQ (m.imageShelf.section (0).sampleRate, 48000.0f);
}

TEST (KSFxModuleV1Test, AHostBlockIsCutIntoChunks)
{
    // 1300 frames as one call and as 512 + 512 + 276 give the same audio.
    Chain a, b;
    for (auto* c : { &a, &b })
    {
        c->oneTap();
        c->module.reverb.setEnabled (true);
    }
    auto one = noise (1300 * 8, 5), three = noise (1300 * 8, 5);
    for (int block = 0; block < 8; ++block)
    {
        auto* p = one.pointers();
        float* ch[2] = { p[0] + block * 1300, p[1] + block * 1300 };
        a.module.process (ch, 2, 1300);

        auto* q = three.pointers();
        for (auto [offset, n] : { std::pair { 0, 512 }, std::pair { 512, 512 }, std::pair { 1024, 276 } })
        {
            float* piece[2] = { q[0] + block * 1300 + offset, q[1] + block * 1300 + offset };
            // This chain gets the pieces directly, while the other leaves the cutting to
            // process(). The comparison below is exact, so both must cut at the same frames, with
            // a short piece of 276 ending each host block.
            b.module.processBlock (piece, 2, n);
        }
    }
    EXPECT_EQ (one.left, three.left);
    EXPECT_EQ (one.right, three.right);
}

TEST (KSFxModuleV1Test, ActiveWhileBypassOnOrATailStillFades)
{
    struct Case
    {
        const char* what;
        bool effectsOn;
        bool reverbFading;
        bool eqFading;
        bool active;
    };
    const Case cases[] = {
        { "effects on", true, false, false, true },
        { "bypassed, nothing fading", false, false, false, false },
        { "bypassed, reverb fading out", false, true, false, true },
        { "bypassed, EQ fading out", false, false, true, true },
        { "bypassed, both fading out", false, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Chain chain;
        auto& m = chain.module;
        Stereo block (512);
        if (c.eqFading)
        {
            // The EQ does not come on at once: blocks have to run until isOn is set and the filter
            // switch state is 0. Only then can switching it off start a fade.
            m.eq.setEnabled (true);
            ASSERT_TRUE (waitFor ([&] { return m.eq.isOn.load() && m.eq.getFilterSwitchState() == 0; },
                                  [&] { chain.runBlocks (block); }));
        }
        if (c.reverbFading)
            m.reverb.setEnabled (true);

        // Passing false starts a fade-out in each effect that is on. Passing true starts none, so
        // the first case stays active through the switch alone.
        m.setFxBypass (c.effectsOn);
        EXPECT_EQ (chain.link.isFxSwitchOn (KSFxParameterLink::fxBypassed), c.effectsOn);
        EXPECT_EQ (m.reverb.isFadingOut(), c.reverbFading && ! c.effectsOn);
        EXPECT_EQ (m.eq.fadingOff.load(), c.eqFading && ! c.effectsOn);
        EXPECT_EQ (m.isActive(), c.active);

        // Every fade ends, and then only the switch counts.
        ASSERT_TRUE (waitFor ([&] { return ! m.reverb.isFadingOut() && ! m.eq.fadingOff.load(); },
                              [&] { chain.runBlocks (block); }));
        EXPECT_EQ (m.isActive(), c.effectsOn);
    }
}

TEST (KSFxModuleV1Test, BranchDecisions)
{
    const auto input = noise (44100, 9);

    // The delay switched on with every tap off adds nothing.
    {
        Chain c;
        c.link.switches[KSFxParameterLink::delayToggle] = true;
        // The tap is activated but not switched on, so the delay runs without a sounding tap.
        c.module.delay.setTapActivated (0, true);
        auto s = input;
        c.runBlocks (s);
        EXPECT_EQ (s.left, input.left);
        EXPECT_EQ (s.right, input.right);
    }

    // ... and the reverb is then fed the dry block only: the same as with the delay off.
    Chain withDelay, withoutDelay;
    withDelay.link.switches[KSFxParameterLink::delayToggle] = true;
    withDelay.module.delay.setTapActivated (0, true);
    auto a = input, b = input;
    for (auto* c : { &withDelay, &withoutDelay })
        c->module.reverb.setEnabled (true);
    withDelay.runBlocks (a);
    withoutDelay.runBlocks (b);
    EXPECT_EQ (a.left, b.left);
    // Without this check the comparison above would also pass with a silent reverb.
    EXPECT_NE (a.left, input.left) << "the reverb sounds";

    // One sounding tap: the echo lands on the dry block at the send level.
    Chain echo;
    echo.oneTap();
    Stereo click (8192);
    click.left[0] = click.right[0] = 1.0f;
    // Pieces of 300 put block edges between the click and its echo, so the delay line has to carry
    // over from call to call.
    echo.runBlocks (click, 300);
    const int t = echo.module.delay.tap (0).getLengthSamples();
    EXPECT_FLOAT_EQ (click.left[0], 1.0f);
    EXPECT_FLOAT_EQ (click.left[(size_t) t], 1.0f);
    EXPECT_FLOAT_EQ (click.right[(size_t) t], 1.0f);
    // The echo is a single sample, with nothing smeared into the next one.
    EXPECT_EQ (click.left[(size_t) t + 1], 0.0f);
}

TEST (KSFxModuleV1Test, TheMonoPathUsesOneChannel)
{
    Chain c;
    c.oneTap();
    c.module.reverb.setEnabled (true);
    std::vector<float> mono (8192, 0.0f);
    mono[0] = 1.0f;
    for (int done = 0; done < 8192; done += 512)
    {
        // The second pointer is null, so a module that touched channel 1 in mono would crash here.
        float* ch[2] = { mono.data() + done, nullptr };
        c.module.process (ch, 1, 512);
    }
    const int t = c.module.delay.tap (0).getLengthSamples();
    // The echo, plus whatever the reverb adds at that moment.
    EXPECT_NEAR (mono[(size_t) t], 1.0f, 0.2f);
    float tail = 0.0f;
    // Looks only between the click and its echo, with a margin at both ends, so what is found
    // there comes from the reverb.
    for (int i = 100; i < t - 10; ++i)
        tail = std::max (tail, std::abs (mono[(size_t) i]));
    EXPECT_GT (tail, 1.0e-3f) << "the reverb's mono path sounds";
}

TEST (KSFxModuleV1Test, ASwitchedOffReverbPlaysItsFadeThenStops)
{
    Chain c;
    c.module.reverb.setEnabled (true);
    auto sound = noise (44100, 2);
    c.runBlocks (sound);

    c.module.reverb.setEnabled (false);
    EXPECT_TRUE (c.module.isActive());
    Stereo silence (8192);
    c.runBlocks (silence);
    // The input is silent, so anything heard here is the reverb's tail.
    EXPECT_GT (std::abs (silence.left[10]), 0.0f) << "the tail fades";
    EXPECT_FALSE (c.module.reverb.isFadingOut());
    // After 4410 samples, 0.1 s at 44100 Hz, the fade is over and the output must be exactly zero.
    for (size_t i = 4410; i < silence.left.size(); ++i)
        ASSERT_EQ (silence.left[i], 0.0f) << i;

    // Bypassed with the reverb on: once its fade has played, no block brings
    // the tail back, even one run while another fade keeps the chain going.
    c.module.reverb.setEnabled (true);
    auto more = noise (44100, 4);
    c.runBlocks (more);
    c.module.setFxBypass (false);
    Stereo quiet (8192);
    c.runBlocks (quiet);
    ASSERT_FALSE (c.module.reverb.isFadingOut());
    Stereo after (2048);
    auto* p = after.pointers();
    for (int done = 0; done < 2048; done += 512)
    {
        float* ch[2] = { p[0] + done, p[1] + done };
        // Calls processBlock directly on the inactive chain, which stands for a block that another
        // effect's fade keeps running.
        c.module.processBlock (ch, 2, 512);
    }
    for (float x : after.left)
        ASSERT_EQ (x, 0.0f);

    // Switched off while bypassed: the silenced tail is not faded out again,
    // so nothing of it returns and the chain stays bypassed.
    c.module.reverb.setEnabled (false);
    EXPECT_FALSE (c.module.reverb.isFadingOut());
    EXPECT_FALSE (c.module.isActive());
}

// Switching the delay on again, or the whole chain, replays nothing of what
// played before it went off; neither does a host that prepares again at the
// same rate, for the delay and the reverb alike.
TEST (KSFxModuleV1Test, ReactivationStartsWithoutOldEchoesOrTails)
{
    enum Way
    {
        delayOffAndOn,
        chainOffAndOn,
        prepareAgain
    };
    for (int way : { delayOffAndOn, chainOffAndOn, prepareAgain })
    {
        Chain c;
        c.oneTap();
        // Replaces the 0 that oneTap() stored for this parameter.
        c.module.delay.setTapParameter (0, 7, 90.0f);
        // The reverb joins only where prepare() has to clear it. When just the delay is switched,
        // the reverb keeps running and its own tail could spoil the exact zero below.
        const bool withReverb = way == prepareAgain;
        if (withReverb)
            c.module.reverb.setEnabled (true);
        // A note, then a quarter of the echo time: its echo is in the line.
        const int t = c.module.delay.tap (0).getLengthSamples();
        // The note lasts a quarter of the echo time, so its echo is still waiting in the line when
        // the way is applied.
        Stereo note (t / 4);
        note.left[0] = note.right[0] = 1.0f;
        c.runBlocks (note);

        Stereo gap (3 * 44100);
        switch (way)
        {
            case delayOffAndOn:
                c.link.switches[KSFxParameterLink::delayToggle] = false;
                c.runBlocks (gap);
                c.link.switches[KSFxParameterLink::delayToggle] = true;
                break;
            case chainOffAndOn:
                c.link.switches[KSFxParameterLink::fxBypassed] = false;
                c.runBlocks (gap);
                c.link.switches[KSFxParameterLink::fxBypassed] = true;
                break;
            // Prepares at the rate the chain already has and runs no gap, so nothing but the call
            // itself can clear the old sound.
            default: c.module.prepare (false, 44100.0); break;
        }
        // An echo left in the line would be due about three quarters of t into this buffer, so 3 *
        // t is long enough to catch it. The input is silent, and any output is therefore old
        // sound.
        Stereo after (3 * t);
        c.runBlocks (after);
        float peak = 0.0f;
        for (float x : after.left)
            peak = std::max (peak, std::abs (x));
        EXPECT_EQ (peak, 0.0f) << "way " << way;
    }
}

TEST (KSFxModuleV1Test, HostTempoReachesTheDelayOnlyWhileSynced)
{
    Chain c;
    // The fraction is dropped, so 133.7 arrives as 133. Tap 3 was never set up, yet it gets the
    // tempo too.
    c.module.setDelayTempo (133.7, 8);
    EXPECT_EQ (c.module.delay.tap (3).getBpm(), 133.0);
    EXPECT_EQ (c.module.delay.tap (3).getBeatUnit(), 8);
    c.link.switches[KSFxParameterLink::delayBpmSync] = false;
    c.module.setDelayTempo (90.0, 4);
    // With sync off the call changes nothing, and the tap keeps 133 instead of taking 90.
    EXPECT_EQ (c.module.delay.tap (3).getBpm(), 133.0);
}

TEST (KSFxModuleV1Test, TheWholeChainAllocatesNothingOnTheAudioThread)
{
    Chain c;
    auto& m = c.module;
    // Preparing and switching on happen before the counter exists, so memory allocated here is not
    // counted.
    m.prepare (false, 48000.0);
    c.link.switches[KSFxParameterLink::compressorToggle] = true;
    c.oneTap (3);
    // Starts at 1 because oneTap() has already set up tap 0.
    for (int t = 1; t < KSDelayV1::numTaps; ++t)
    {
        m.delay.setTapActivated (t, true);
        m.delay.setTapSwitched (t, true);
    }
    m.delay.meteringOn = true;
    m.reverb.meteringOn = true;
    m.compressor.meteringOn = true;
    m.reverb.setEnabled (true);
    m.eq.setBandParameter (0, KSEQV1::activatedControl, 1.0f);
    m.eq.setBandParameter (0, KSEQV1::enabledControl, 1.0f);
    m.eq.setEnabled (true);

    auto source = noise (512, 11);
    Stereo block (512);
    // Starts at 1 so that the test fails if the lambda never reaches the line that stores the real
    // count.
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        AllocationCounter counter;
        for (int b = 0; b < 600; ++b)
        {
            // Automation and host tempo on the audio thread, as hosts do it.
            switch (b % 10)
            {
                case 0: m.compressor.setThreshold ((float) (-10 - b % 30)); break;
                case 1: m.eq.setBandParameter (0, KSEQV1::gainControl, (float) (b % 12)); break;
                case 2: m.setDelayTempo (60.0 + b % 180, 4); break;
                case 3: m.delay.setTapParameter (b % 6, 1, 1200.0f + 30.0f * (float) b); break;
                case 4: m.reverb.setSize (20 + b % 130); break;
                case 5: m.reverb.setBassEnabled (b % 20 == 5); break;
                // Turns the chain off at block 6 and on again at block 16, then repeats every 60
                // blocks, so fades and restarts are counted too.
                case 6: m.setFxBypass (b % 60 != 6); break;
                case 7: m.reverb.setEnabled (b % 40 != 7); break;
                case 8: m.setDoublingDelayTime (0.01f + 0.0001f * (float) (b % 100)); break;
                // In C++ the remainder takes the sign of the dividend, so this sends -9, -19, -29
                // and -39 dB in turn.
                default: m.delay.setSendLevelDb ((float) (-b % 40)); break;
            }
            // Both vectors have the same size, so the assignment reuses the storage and adds no
            // heap call of its own.
            block.left = source.left;
            block.right = source.right;
            auto* p = block.pointers();
            // Every seventh block is mono, which makes the effects change between their mono and
            // stereo paths while running.
            m.process (p, b % 7 == 0 ? 1 : 2, 512);
            m.haasDelay.update();
            m.haasDelay.process (512, p[1]);
            // Leaves other threads time to run between blocks, so their work overlaps with the
            // audio.
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        // Read inside the lambda, because the counter is destroyed when it returns.
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
}
