/*
 * Drives a KSEQV1 equaliser through its setters, its control-side update and its block processing,
 * then checks the samples, switch states, log text, heap calls and filter objects that result. A
 * typical test calls a setter, then updateControlSide() to act on the change, then processes
 * blocks until getFilterSwitchState() returns to 0. The fixture owns the logger that collects the
 * queued log lines, and the helpers after it build an EQ and feed it steady signals. Later tests
 * add a real second thread, seeded random moves and a comparison with separately run filters.
 */
#include "fx/BiquadFilter.h"
#include "fx/KSEQV1.h"
#include "fx/MITFilter.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
    // Keeps every line juce::Logger writes, with the thread that wrote it.
    struct RecordingLogger : juce::Logger
    {
        // Runs on whichever thread flushes the log queue, so the thread id is taken here, at the
        // moment of writing, not where the message was queued.
        void logMessage (const juce::String& message) override
        {
            // One lock covers both pushes, so lines and writers keep equal length and the same
            // index in each belongs to the same message.
            const std::lock_guard<std::mutex> hold (lock);
            lines.push_back (message);
            writers.push_back (std::this_thread::get_id());
        }

        // Guards both vectors. Code outside this struct must hold it as well when reading or
        // clearing them, since another thread may be flushing.
        std::mutex lock;
        std::vector<juce::String> lines;
        std::vector<std::thread::id> writers;
    };

    using Settings = KSEQV1::BandSettings;

    // Installs the recording logger for the length of one test and gives the test a way to drain
    // the queue on its own thread. Tests usually drain once before the step they check, so that
    // only lines from that step remain.
    class EQTest : public ::testing::Test
    {
    protected:
        EQTest()
        {
            // Flushing before the logger is installed sends lines still queued from earlier work
            // elsewhere, so they can't appear in this test's first result.
            logQueue->flush();
            juce::Logger::setCurrentLogger (&logger);
        }
        // JUCE keeps only a raw pointer to the current logger, so it must be cleared here, before
        // the logger member is destroyed.
        ~EQTest() override { juce::Logger::setCurrentLogger (nullptr); }

        // The lines written since the last call; this thread stands in for the message thread.
        std::vector<juce::String> lines()
        {
            // Flushing on the calling thread makes that thread the writer of whatever was pending,
            // which is what the id check below relies on. It must come before the lock, because
            // logMessage takes the same non-recursive mutex.
            logQueue->flush();
            const std::lock_guard<std::mutex> hold (logger.lock);
            // A non-fatal EXPECT is needed here: gtest's ASSERT macros return without a value and
            // don't compile in a function that returns a vector.
            for (auto id : logger.writers)
                EXPECT_EQ (id, std::this_thread::get_id()) << "a line written off the message thread";
            auto taken = std::move (logger.lines);
            logger.lines.clear();
            logger.writers.clear();
            return taken;
        }

        // Looks for a whole line, not a part of one, in any position. Tests use it where other
        // lines may be written around the expected one.
        static bool contains (const std::vector<juce::String>& lines, const juce::String& line)
        {
            return std::find (lines.begin(), lines.end(), line) != lines.end();
        }

        // A shared pointer to the single KSLogQueue that all holders of this pointer type use, so
        // flushing it here also writes what the EQ has queued through it.
        juce::SharedResourcePointer<KSLogQueue> logQueue;
        RecordingLogger logger;
    };

    // Setting the sample rate is what builds the first filters, so a returned EQ is already in
    // state 5 with its start-up lines queued. Tests that compare log text drain those lines first.
    std::unique_ptr<KSEQV1> makeEQ (float rate = 44100.0f)
    {
        auto eq = std::make_unique<KSEQV1>();
        eq->setSampleRate (rate);
        return eq;
    }

    // One block of a steady signal through the EQ; returns the left channel.
    std::vector<float> processBlock (KSEQV1& eq, int n, bool stereo = true, float value = 0.5f)
    {
        // The block only refers to these vectors and the EQ writes in place, so after the call l
        // holds the output. Both channels start with the same constant value.
        std::vector<float> l ((size_t) n, value), r ((size_t) n, value);
        float* ch[2] = { l.data(), r.data() };
        const juce::dsp::AudioBlock<float> block (ch, stereo ? 2 : 1, (size_t) n);
        if (stereo)
            eq.processStereo (block);
        else
            eq.processMono (block);
        return l;
    }

    // Blocks until the running transition ends; the samples that took.
    int runUntilIdle (KSEQV1& eq, int blockSize, bool stereo = true)
    {
        int samples = 0;
        // At least one block is processed even when the EQ is idle. The result is a multiple of
        // blockSize, so it is the transition length rounded up to whole blocks. The 100000-sample
        // cap turns a transition that never ends into a failed check instead of a hang.
        do
        {
            processBlock (eq, blockSize, stereo);
            samples += blockSize;
        } while (eq.getFilterSwitchState() != 0 && samples < 100000);
        return samples;
    }

    // Switched on, with the fade-in over and the control side caught up.
    void switchOn (KSEQV1& eq)
    {
        // The first update starts the fade-in, the blocks play it out, and the second update lets
        // the control side notice that it has ended. Without the second one a test would begin
        // with the finished transition still to be cleared up.
        eq.setEnabled (true);
        eq.updateControlSide();
        runUntilIdle (eq, 512);
        eq.updateControlSide();
    }

    // Builds expected numbers with JUCE's own double formatting, so the tests don't depend on how
    // many digits it prints. A float argument such as 4.7f is widened first and keeps its float
    // rounding error in the text.
    juce::String numberText (double x) { return juce::String (x); }
}

//==============================================================================
TEST_F (EQTest, ANewEQHasBandZeroAsItsWorkingSet)
{
    // Pins the state right after the sample rate is first set and before any audio: filters are
    // built, the switch is off, and the opening transition in state 5 is waiting for blocks to run
    // it.
    auto eq = makeEQ();
    const auto first = lines();
    // Fatal because the next two checks index the vector; with fewer lines they would read past
    // its end.
    ASSERT_GE (first.size(), 2u);
    EXPECT_EQ (first[0], "set EQ sample rate:" + numberText (44100.0));
    EXPECT_EQ (first[1], "init, fst:5");
    EXPECT_EQ (eq->getFilterSwitchState(), 5);
    EXPECT_TRUE (eq->initialized.load());
    EXPECT_FALSE (eq->isOn.load());
    EXPECT_EQ (eq->presetName, "Preset");

    for (int b = 0; b < KSEQV1::numBands; ++b)
    {
        const auto s = eq->getBandSettings (b);
        EXPECT_EQ (s.filterType, KSEQV1::peak);
        // Band 0 starts at 1 kHz and is the only band activated and enabled. The others rest at 20
        // Hz, which is why the setter cases below count changes from 20 Hz for band 1.
        EXPECT_FLOAT_EQ (s.frequency, b == 0 ? 1000.0f : 20.0f);
        EXPECT_FLOAT_EQ (s.q, 1.0f);
        EXPECT_FLOAT_EQ (s.gainDb, 0.0f);
        EXPECT_EQ (s.order, 2);
        EXPECT_EQ (s.activated, b == 0);
        EXPECT_EQ (s.enabled, b == 0);
        EXPECT_FLOAT_EQ (s.frequencyEx, 20000.0f);
        EXPECT_NE (dynamic_cast<BiquadFilter*> (eq->getBandFilter (b).get()), nullptr);
    }
    EXPECT_EQ (eq->getWorkingBands(), std::vector<int> { 0 });

    // The same rate again does nothing and logs nothing.
    eq->setSampleRate (44100.0f);
    // Drained above, the queue must still be empty, which shows that an equal rate is caught
    // before any rebuild.
    EXPECT_TRUE (lines().empty());
}

TEST_F (EQTest, SettersStoreAndLogAsTheyShould)
{
    // One setter call and its effect. The control numbers used throughout are 0 kind, 1 Q, 2 gain,
    // 3 order, 4 frequency, 5 activated, 6 enabled and 7 upper edge. Kinds run from 0 to 5: 0 is
    // built as a high-pass, 4 as a low-pass and 5 as a band-pass.
    struct Case
    {
        const char* what;
        std::function<void (KSEQV1&)> prepare;
        int band, control;
        float value;
        // Only changes the ending of the log line in these cases: the value must be stored either
        // way.
        bool initialized;
        std::function<float (const Settings&)> read;
        float expected;
        juce::String line; // empty: nothing stored, nothing logged
    };
    auto frequency = [] (const Settings& s) { return s.frequency; };
    auto upper = [] (const Settings& s) { return s.frequencyEx; };
    auto q = [] (const Settings& s) { return s.q; };
    auto gain = [] (const Settings& s) { return s.gainDb; };
    // Order, kind and the two flags are turned into floats so that one comparison serves for all
    // the controls.
    auto order = [] (const Settings& s) { return (float) s.order; };
    auto type = [] (const Settings& s) { return (float) s.filterType; };
    auto activated = [] (const Settings& s) { return s.activated ? 1.0f : 0.0f; };
    auto enabled = [] (const Settings& s) { return s.enabled ? 1.0f : 0.0f; };
    auto none = [] (KSEQV1&) {};

    // Worked limits: with the upper edge at 1000 Hz, a request for 900 Hz is lowered to 1000 /
    // 1.2001 = 833.264 Hz. With the frequency at 1000 Hz, a request for an upper edge of 1100 Hz
    // is raised to 1200.1 Hz. The log shows the limited value in both cases, whereas order 4.7 is
    // stored as 4 but logged as 4.7.
    const Case cases[] = {
        { "10 Hz is stored as 20 Hz", none, 1, 4, 10.0f, true, frequency, 20.0f,
          "set filter frequency:" + numberText (20.0) + " for instance:1 initialized" },
        { "30 kHz is stored as 20 kHz", none, 1, 4, 30000.0f, true, frequency, 20000.0f,
          "set filter frequency:" + numberText (20000.0) + " for instance:1 initialized" },
        { "a band-pass keeps its lower edge 1.2001 below the upper",
          [] (KSEQV1& eq) {
              // The kind is set first, so band 2 is already a band-pass when its upper edge and
              // then its frequency arrive.
              eq.setBandParameter (2, 0, 5.0f);
              eq.setBandParameter (2, 7, 1000.0f);
          },
          2, 4, 900.0f, true, frequency, 833.2639f,
          "set filter frequency:" + numberText (1000.0f / 1.2001f) + " for instance:2 initialized" },
        { "the upper edge keeps 1.2001 above the frequency", [] (KSEQV1& eq) { eq.setBandParameter (3, 4, 1000.0f); }, 3, 7,
          1100.0f, true, upper, 1200.1f, "set filter frequencyEx:" + numberText (1000.0f * 1.2001f) + " for instance:3initialized" },
        { "a Q change of 0.005 is ignored", none, 4, 1, 1.005f, true, q, 1.0f, {} },
        { "a gain change of 0.005 is ignored", none, 4, 2, 0.005f, true, gain, 0.0f, {} },
        { "a frequency change of 0.05 Hz is ignored", none, 1, 4, 20.05f, true, frequency, 20.0f, {} },
        { "Q", none, 4, 1, 2.5f, true, q, 2.5f, "set filter Q:" + numberText (2.5) + " for instance:4 initialized" },
        { "gain", none, 5, 2, -6.0f, true, gain, -6.0f, "set filter gain:" + numberText (-6.0) + " for instance:5 initialized" },
        { "order prints the value as passed", none, 6, 3, 4.7f, true, order, 4.0f,
          "set filter order:" + numberText (4.7f) + " for instance:6 initialized" },
        { "activated", none, 7, 5, 1.0f, true, activated, 1.0f,
          "set filter activated:" + numberText (1.0) + " for instance:7 initialized" },
        { "enabled off below 0.5", none, 0, 6, 0.4f, true, enabled, 0.0f,
          "set filter enabled:" + numberText (0.4f) + " for instance:0 initialized" },
        { "enabled already on", none, 0, 6, 1.0f, true, enabled, 1.0f, {} },
        { "type prints the stored kind", none, 1, 0, 4.9f, true, type, 4.0f, "set filter type:4 for instance:1 initialized" },
        { "not initialized", none, 1, 2, 3.0f, false, gain, 3.0f,
          "set filter gain:" + numberText (3.0) + " for instance:1 not initialized" },
        { "not initialized, upper edge", none, 1, 7, 5000.0f, false, upper, 5000.0f,
          "set filter frequencyEx:" + numberText (5000.0) + " for instance:1 not initialized" },
        { "control 8 is ignored", none, 1, 8, 3.0f, true, gain, 0.0f, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto eq = makeEQ();
        c.prepare (*eq);
        // Throws away the lines from construction and from prepare, so the count of exactly one
        // below belongs to the tested call alone.
        lines();
        eq->initialized = c.initialized;
        eq->setBandParameter (c.band, c.control, c.value);
        // Read back with no control-side update in between: a setter called on this thread must be
        // visible in the settings at once.
        EXPECT_NEAR (c.read (eq->getBandSettings (c.band)), c.expected, 1.0e-3f);
        const auto written = lines();
        if (c.line.isEmpty())
        {
            EXPECT_TRUE (written.empty()) << written.front();
        }
        else
        {
            ASSERT_EQ (written.size(), 1u);
            EXPECT_EQ (written[0], c.line);
        }
    }
}

// Changes parameters from the audio thread in the same loop that processes blocks, as host
// automation does. Frequency and kind change on each pass, so both the logging path and the
// request for a new filter are covered by the heap count.
TEST_F (EQTest, AutomationOnTheAudioThreadLogsOnTheMessageThreadAndNeverAllocates)
{
    auto eq = makeEQ();
    switchOn (*eq);
    lines();
    // Starts at 1 so that the zero check passes only if the audio-thread body ran to its end and
    // stored its own count.
    size_t calls = 1;
    runOnAudioThread ([&] {
        std::vector<float> l (512, 0.25f), r (512, 0.25f);
        float* ch[2] = { l.data(), r.data() };
        // Created after the buffers, because their allocations would otherwise be counted too.
        AllocationCounter counter;
        for (int i = 0; i < 50; ++i)
        {
            // The last pass has i = 49 and sets 500 + 490 = 990 Hz, the value looked for in the
            // log and in the settings afterwards.
            eq->setBandParameter (0, 4, 500.0f + 10.0f * (float) i);
            eq->setBandParameter (0, 0, (float) (i % 3 + 1));
            eq->setOutputGainDb (-1.0f);
            eq->processStereo (juce::dsp::AudioBlock<float> (ch, 2, 512));
        }
        // Read while still inside the body, so whatever the thread does on its way out isn't
        // counted.
        calls = counter.heapCalls();
    });
    EXPECT_EQ (calls, 0u);
    const auto written = lines(); // checks the writing thread
    EXPECT_TRUE (contains (written, "set filter frequency:" + numberText (990.0) + " for instance:0 initialized"));
    eq->updateControlSide();
    EXPECT_FLOAT_EQ (eq->getBandSettings (0).frequency, 990.0f);
}

// Checks the first block after each gain change from its very first sample, so even a short ramp
// would fail.
TEST_F (EQTest, OutputGainAppliesFromTheNextBlockWithoutARamp)
{
    auto eq = makeEQ();
    switchOn (*eq);
    for (float x : processBlock (*eq, 512))
        ASSERT_FLOAT_EQ (x, 0.5f) << "a 0 dB peak and 0 dB output leave the block alone";
    eq->setOutputGainDb (6.0f);
    // 6 dB is a factor of 10^(6/20) = 1.9953, so 0.5 becomes 0.9976.
    for (float x : processBlock (*eq, 512))
        ASSERT_NEAR (x, 0.5f * 1.9953f, 1.0e-4f);
    EXPECT_FLOAT_EQ (eq->getOutputGainDb(), 6.0f);
    eq->setOutputGainDb (-120.0f);
    // The comparison is exact: -120 dB taken as a plain factor of 1e-6 would still leave 5e-7, so
    // this level has to give true silence.
    for (float x : processBlock (*eq, 512))
        ASSERT_EQ (x, 0.0f);
}

//==============================================================================
TEST_F (EQTest, EachSwitchStateByItsTriggerWithItsTextAndLength)
{
    // One row is a change and the transition it must start. States 1 to 4 cover a changed working
    // band, entering solo, leaving solo and moving solo. State 5 covers a rebuild or switching
    // off, 6 the loss of the last working band, and 7 switching on.
    struct Trigger
    {
        const char* name;
        int state;
        // before brings the EQ into the starting situation and is played to its end. act is the
        // single change whose state, text and length are measured.
        std::function<void (KSEQV1&)> before, act;
        juce::String line; // empty: nothing logged by the change itself
        // Samples played ahead of the fade itself. The count is the same at both tested sample
        // rates, while the fade scales with the rate.
        int leadIn;
    };
    auto nothing = [] (KSEQV1&) {};
    // Solo has to be fully reached before the next change, so that states 3 and 4 start from a
    // playing solo filter and not from a running transition.
    auto soloFirst = [] (KSEQV1& eq) {
        eq.setSoloBand (0);
        eq.updateControlSide();
        runUntilIdle (eq, 512);
    };
    const Trigger triggers[] = {
        { "type change of a working band", 1, nothing, [] (KSEQV1& eq) { eq.setBandParameter (0, 0, 3.0f); },
          "updateFilter, fst:1", 2205 },
        { "solo from the working set", 2, nothing, [] (KSEQV1& eq) { eq.setSoloBand (0); },
          "set solo index:0fst:2, switching from working filters to solo filter", 2205 },
        { "solo ends", 3, soloFirst, [] (KSEQV1& eq) { eq.setSoloBand (-1); },
          "set solo index:-1fst:3, switching from solo filter to working filters", 2205 },
        { "solo to another band", 4, soloFirst, [] (KSEQV1& eq) { eq.setSoloBand (1); },
          "set solo index:1fst:4, switching from solo filter to solo filter", 2205 },
        { "rebuild", 5, nothing, [] (KSEQV1& eq) { eq.initFilters(); }, "init, fst:5", 2205 },
        { "switch off", 5, nothing, [] (KSEQV1& eq) { eq.setEnabled (false); }, "fadeout, fst:5, from working filters to none", 2205 },
        { "disabling the only working band", 6, nothing, [] (KSEQV1& eq) { eq.setBandParameter (0, 6, 0.0f); }, "fadeout, fst:6", 0 },
        { "switch on", 7,
          [] (KSEQV1& eq) {
              eq.setEnabled (false);
              eq.updateControlSide();
              runUntilIdle (eq, 512);
          },
          [] (KSEQV1& eq) { eq.setEnabled (true); }, {}, 0 },
    };

    for (float rate : { 44100.0f, 48000.0f })
        for (int blockSize : { 1, 205, 512, 1000 })
            for (const auto& t : triggers)
            {
                SCOPED_TRACE (testing::Message() << t.name << " at " << rate << " in blocks of " << blockSize);
                auto eq = makeEQ (rate);
                switchOn (*eq);
                t.before (*eq);
                // Lets the control side finish with the transition played in before. The drain
                // that follows then leaves only lines caused by the tested change.
                eq->updateControlSide();
                lines();

                t.act (*eq);
                eq->updateControlSide();
                // Checked before any block is processed: the control-side update alone must set
                // the state.
                EXPECT_EQ (eq->getFilterSwitchState(), t.state);
                const auto written = lines();
                if (t.line.isNotEmpty())
                {
                    EXPECT_TRUE (contains (written, t.line)) << (written.empty() ? juce::String() : written.back());
                }

                // At 44100 Hz a fade is 4410 samples, or 6615 with the lead-in; at 48000 Hz it is
                // 4800, or 7005.
                const int length = t.leadIn + (int) (0.1f * rate);
                // The expected length is rounded up to whole blocks: 6615 samples in blocks of 512
                // take 13 blocks, so 6656. Blocks of 1 check the exact sample at which the
                // transition ends.
                EXPECT_EQ (runUntilIdle (*eq, blockSize), (length + blockSize - 1) / blockSize * blockSize);
                const auto after = lines();
                // The closing line is expected after states 1 to 5 and must be absent after 6 and
                // 7, so the comparison tests both directions.
                EXPECT_EQ (contains (after, "switching finished, fst:0 in Stereo mode"), t.state <= 5);
            }
}

// Both filter sets pass a steady 0.5 unchanged, so a dip or bump during the transition could come
// only from fade weights that don't add up to one.
TEST_F (EQTest, ATransitionBetweenSetsThatSoundAlikeKeepsTheLevel)
{
    auto eq = makeEQ();
    switchOn (*eq);
    eq->initFilters(); // from band 0 to a fresh band 0: both leave the signal alone
    eq->updateControlSide();
    // 14 blocks are 7168 samples, more than the 6615 the transition lasts, so the end of the fade
    // and the return to state 0 fall inside the loop.
    for (int block = 0; block < 14; ++block)
        for (float x : processBlock (*eq, 512))
            ASSERT_NEAR (x, 0.5f, 1.0e-5f) << "block " << block;
    EXPECT_EQ (eq->getFilterSwitchState(), 0);
}

// Plays the whole life of the EQ through processMono, since the mode named in the closing line has
// to follow the processing call in use.
TEST_F (EQTest, MonoProcessingEndsInMonoMode)
{
    auto eq = makeEQ();
    eq->setEnabled (true);
    eq->updateControlSide();
    runUntilIdle (*eq, 512, false);
    eq->initFilters();
    eq->updateControlSide();
    // 441 divides 6615 exactly into 15 blocks, so no rounding hides a length error in mono.
    EXPECT_EQ (runUntilIdle (*eq, 441, false), 6615);
    EXPECT_TRUE (contains (lines(), "switching finished, fst:0 in Mono mode"));
}

// An empty working set is a valid state: blocks still go through the EQ and get the output gain,
// with no filter applied.
TEST_F (EQTest, DisablingTheOnlyBandLeavesOnlyTheOutputGain)
{
    auto eq = makeEQ();
    switchOn (*eq);
    eq->setBandParameter (0, 2, 12.0f); // +12 dB at 1 kHz: audible if it kept running
    eq->setOutputGainDb (-6.0f);
    eq->setBandParameter (0, 6, 0.0f);
    eq->updateControlSide();
    runUntilIdle (*eq, 512);
    // -6 dB is a factor of 10^(-6/20) = 0.50119, and the input is 1.0, so the output is the factor
    // itself.
    for (float x : processBlock (*eq, 512, true, 1.0f))
        ASSERT_NEAR (x, 0.50119f, 1.0e-4f);
}

// A band that isn't heard can have its filter swapped at once, so neither a change of kind nor one
// of order may start a fade. Band 3 is neither activated nor enabled here.
TEST_F (EQTest, ChangesOutsideTheWorkingSetReplaceTheFilterWithoutATransition)
{
    auto eq = makeEQ();
    switchOn (*eq);
    lines();
    // Holding a shared pointer keeps the old filter alive, so its address can't be reused and
    // comparing the pointers really tells old from new.
    const auto before = eq->getBandFilter (3);
    eq->setBandParameter (3, 0, 0.0f); // band 3 is not activated
    eq->updateControlSide();
    const auto cut = eq->getBandFilter (3);
    EXPECT_NE (cut, before);
    EXPECT_NE (dynamic_cast<HighPassFilter*> (cut.get()), nullptr);
    EXPECT_EQ (eq->getFilterSwitchState(), 0);

    // An order change needs a new filter object too, not a new design inside the existing one.
    eq->setBandParameter (3, 3, 5.0f);
    eq->updateControlSide();
    EXPECT_NE (eq->getBandFilter (3), cut);
    EXPECT_EQ (eq->getFilterSwitchState(), 0);
    for (const auto& line : lines())
        EXPECT_FALSE (line.startsWith ("updateFilter")) << line;
}

//==============================================================================
TEST_F (EQTest, SwitchedOffEQIgnoresEditsFadesOutAndThenPassesTheBlock)
{
    // An edit right after switching off must not replace the switch-off fade
    // (which would leave the fade-out flag set for good in stereo).
    const std::pair<const char*, std::function<void (KSEQV1&)>> edits[] = {
        { "band disable", [] (KSEQV1& eq) { eq.setBandParameter (0, 6, 0.0f); } },
        { "type change", [] (KSEQV1& eq) { eq.setBandParameter (0, 0, 4.0f); } },
        { "solo", [] (KSEQV1& eq) { eq.setSoloBand (0); } },
        { "rebuild", [] (KSEQV1& eq) { eq.initFilters(); } },
    };
    // Each edit gets its own EQ, because the edit and the switch-off leave state behind that would
    // affect the next one.
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.first);
        auto eq = makeEQ();
        switchOn (*eq);
        // Gives the band an audible setting, so the set being faded out differs from the dry
        // signal.
        eq->setBandParameter (0, 2, 12.0f);
        eq->updateControlSide();
        processBlock (*eq, 512);

        eq->switchOff(); // the effects module's master switch: the EQ switch stays on
        EXPECT_TRUE (eq->fadingOff.load());
        eq->updateControlSide();
        EXPECT_EQ (eq->getFilterSwitchState(), 5);
        // One block is far shorter than the fade, so the edit below arrives while the fade-out is
        // under way.
        processBlock (*eq, 512);
        edit.second (*eq);
        eq->updateControlSide();
        EXPECT_EQ (eq->getFilterSwitchState(), 5) << "the fade-out keeps running";

        int samples = 0;
        // Waits on the flag itself and not on the switch state. The cap of 20000 samples leaves
        // ample room for a normal fade and makes a flag that stays set fail the check below.
        while (eq->fadingOff.load() && samples < 20000)
        {
            processBlock (*eq, 512);
            samples += 512;
        }
        EXPECT_FALSE (eq->fadingOff.load());
        EXPECT_EQ (eq->getFilterSwitchState(), 0);
        // switchOff() works beside the EQ's own switch: isOn stays true, and both have to allow it
        // before the EQ plays.
        EXPECT_TRUE (eq->isOn.load());
        // Bit-exact, so a block passed by an off EQ must not be run through any filter or gain.
        for (float x : processBlock (*eq, 512, true, 0.3f))
            ASSERT_EQ (x, 0.3f) << "an off EQ passes the block";

        // Switched on again, the edit is part of what fades in.
        eq->switchOn();
        eq->updateControlSide();
        EXPECT_EQ (eq->getFilterSwitchState(), 7);
        runUntilIdle (*eq, 512);
    }
}

TEST_F (EQTest, LoadingSettingsThatSwitchTheEQOnFadesTheNewSetInFromDry)
{
    // What a preset or state load does: the switch, the values stored
    // without rebuilding, then one rebuild.
    auto eq = makeEQ();
    // While this flag is false, values are stored without filters being rebuilt. It has to be set
    // again before initFilters(), which then builds once from the complete settings.
    eq->initialized = false;
    eq->setBandParameter (0, 0, 1.0f); // low shelf at 1 kHz: +12 dB on a steady level
    eq->setBandParameter (0, 2, 12.0f);
    eq->setEnabled (true);
    eq->initialized = true;
    eq->initFilters();
    eq->updateControlSide();
    // The rebuild comes after the switch but must not replace the fade-in: state 5 here would mean
    // that the set is faded as an ordinary rebuild and not from dry.
    EXPECT_EQ (eq->getFilterSwitchState(), 7);

    const auto first = processBlock (*eq, 512);
    EXPECT_FLOAT_EQ (first[0], 0.5f) << "starts from the dry signal";
    // The shelf raises the steady level, so the samples may only climb. The 1e-6 allowance is for
    // float rounding between neighbours.
    for (size_t i = 1; i < first.size(); ++i)
        ASSERT_GE (first[i], first[i - 1] - 1.0e-6f) << "rises smoothly";
    // The 4410-sample fade needs 9 blocks of 512, or 4608 samples. One block was already played
    // above, so its 512 samples are added to the rest.
    EXPECT_EQ (runUntilIdle (*eq, 512) + 512, 4608);
    // 12 dB is a factor of 3.981, so the level settles near 0.5 * 3.981 = 1.99.
    EXPECT_NEAR (processBlock (*eq, 512).back(), 0.5f * 3.981f, 0.01f);
}

// Covers a repeated switch-on and a second switch-off that comes through the other switch. Neither
// may start a transition, and the second may not set the fade-out flag or log.
TEST_F (EQTest, SwitchingTwiceTheSameWayDoesNothing)
{
    auto eq = makeEQ();
    switchOn (*eq);
    eq->switchOn();
    eq->updateControlSide();
    EXPECT_EQ (eq->getFilterSwitchState(), 0);
    eq->switchOff();
    eq->updateControlSide();
    runUntilIdle (*eq, 512);
    lines();
    eq->setEnabled (false); // off already by the master switch: no second fade
    eq->updateControlSide();
    EXPECT_EQ (eq->getFilterSwitchState(), 0);
    EXPECT_FALSE (eq->fadingOff.load());
    EXPECT_TRUE (lines().empty());
}

TEST_F (EQTest, SupersededAndEndedTransitionsAreFreedOffTheAudioThread)
{
    // Taken before the EQ exists, so the later counts are measured against whatever was alive
    // already and not against an assumed zero.
    const int baseline = FilterTransition::liveCount();
    auto eq = makeEQ();
    switchOn (*eq);
    // Adds band 2 to the working set, so the changes below can solo one band or the other and
    // remove one while the other still plays.
    eq->setBandParameter (2, 5, 1.0f);
    eq->setBandParameter (2, 6, 1.0f);
    eq->updateControlSide();
    processBlock (*eq, 512);
    eq->updateControlSide();
    EXPECT_EQ (FilterTransition::liveCount(), baseline) << "the ended fade-in was freed";

    // The order matters: solo is entered, moved and left, then the set is rebuilt and reduced, and
    // last the EQ is switched off and on. With only one 512-sample block between changes, each new
    // transition finds the previous one unfinished.
    const std::function<void()> changes[] = {
        [&] { eq->setSoloBand (2); },
        [&] { eq->setBandParameter (0, 0, 1.0f); },
        [&] { eq->setSoloBand (0); },
        [&] { eq->setSoloBand (-1); },
        [&] { eq->initFilters(); },
        [&] { eq->setBandParameter (2, 6, 0.0f); },
        [&] { eq->switchOff(); },
        [&] { eq->switchOn(); },
    };
    size_t calls = 0;
    for (const auto& change : changes)
    {
        change();
        eq->updateControlSide();
        // The counter is created inside the audio-thread body and after the buffers, so the sum
        // holds just the heap calls made while the block is processed.
        runOnAudioThread ([&] {
            std::vector<float> l (512, 0.1f), r (512, 0.1f);
            float* ch[2] = { l.data(), r.data() };
            AllocationCounter counter;
            eq->processStereo (juce::dsp::AudioBlock<float> (ch, 2, 512));
            calls += counter.heapCalls();
        });
        // The second update comes after the audio thread has taken the new transition, so the
        // superseded one can be released here, on the control side.
        eq->updateControlSide();
        EXPECT_LE (FilterTransition::liveCount(), baseline + 1) << "only the running transition is alive";
    }
    EXPECT_EQ (calls, 0u);

    runUntilIdle (*eq, 512);
    eq->updateControlSide(); // stops handing the ended transition over
    processBlock (*eq, 512); // the program holding it goes back
    eq->updateControlSide(); // and is freed here
    EXPECT_EQ (FilterTransition::liveCount(), baseline);
}

//==============================================================================
TEST_F (EQTest, SoloPlaysTheBandLimitingFilterOfEachKind)
{
    // Links a band's kind to the filter heard in solo: the low-side kinds 0 and 1 play through a
    // low-pass, the high-side kinds 3 and 4 through a high-pass, and 2 and 5 through a band-pass.
    struct Case
    {
        int type;
        bool lowPass, highPass; // else band-pass
        // The solo filter's order when first built. The band itself is set to order 3, so 4 shows
        // a fixed solo order and 3 shows the band's own.
        int builtOrder;
    };
    const Case cases[] = {
        { 0, true, false, 4 }, { 1, true, false, 4 }, { 2, false, false, 4 },
        { 3, false, true, 4 }, { 4, false, true, 4 }, { 5, false, false, 3 }, // a band-pass keeps its own order when built
    };
    auto order = [] (const std::shared_ptr<RBJFilter>& f) {
        // The cast is unchecked, so pass only filters based on MITFilter, as the solo filters are
        // here. The order is then looked up by parameter id, because its index depends on the
        // design.
        const auto* d = static_cast<const MITFilter&> (*f).getDesign();
        return (int) d->getParams()[d->indexOfParam (Dsp::idOrder)];
    };
    auto cutoff = [] (const std::shared_ptr<RBJFilter>& f) {
        const auto* d = static_cast<const MITFilter&> (*f).getDesign();
        return d->getParams()[d->indexOfParam (Dsp::idFrequency)];
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto eq = makeEQ();
        switchOn (*eq);
        eq->setBandParameter (2, 0, (float) c.type);
        eq->setBandParameter (2, 3, 3.0f);
        eq->setBandParameter (2, 4, 1000.0f);
        eq->setBandParameter (2, 7, 4000.0f);
        // Activated and enabled together put band 2 into the working set before it is soloed.
        eq->setBandParameter (2, 5, 1.0f);
        eq->setBandParameter (2, 6, 1.0f);
        eq->setSoloBand (2);
        eq->updateControlSide();
        runUntilIdle (*eq, 512);
        EXPECT_EQ (eq->getSoloBand(), 2);

        auto solo = eq->getSoloFilter();
        ASSERT_NE (solo, nullptr);
        EXPECT_EQ (dynamic_cast<LowPassFilter*> (solo.get()) != nullptr, c.lowPass);
        EXPECT_EQ (dynamic_cast<HighPassFilter*> (solo.get()) != nullptr, c.highPass);
        EXPECT_EQ (dynamic_cast<BandPassFilter*> (solo.get()) != nullptr, ! c.lowPass && ! c.highPass);
        EXPECT_EQ (order (solo), c.builtOrder);
        if (c.lowPass || c.highPass)
        {
            EXPECT_DOUBLE_EQ (cutoff (solo), 1000.0);
        }

        // Moving the soloed band re-designs the solo filter in place, at order 6.
        eq->setBandParameter (2, 4, 1200.0f);
        eq->updateControlSide();
        processBlock (*eq, 512);
        // The same object with a new cutoff shows that the change was made in place. A replaced
        // filter would lose its running state in the middle of the signal.
        EXPECT_EQ (eq->getSoloFilter(), solo);
        EXPECT_EQ (order (solo), 6);
        if (c.lowPass || c.highPass)
        {
            EXPECT_DOUBLE_EQ (cutoff (solo), 1200.0);
        }

        // A rebuild ends solo.
        lines();
        eq->initFilters();
        eq->updateControlSide();
        EXPECT_EQ (eq->getSoloBand(), -1);
        // State 3 is the one for leaving solo, so a rebuild during solo has to fade from the solo
        // filter and not from the working set.
        EXPECT_TRUE (contains (lines(), "init, fst:3"));
    }
}

// Checks by ear level what the previous test checks by type: a low cut at 100 Hz is soloed as a
// low-pass at 100 Hz, so 40 Hz must pass and 1 kHz must vanish.
TEST_F (EQTest, SoloingALowCutPlaysWhatItRemoves)
{
    auto eq = makeEQ();
    switchOn (*eq);
    eq->setBandParameter (0, 0, 0.0f);
    eq->setBandParameter (0, 4, 100.0f);
    eq->setSoloBand (0);
    eq->updateControlSide();
    runUntilIdle (*eq, 512);

    // Measures the steady level of a sine. The first 30 blocks, about 0.35 s, let the filter
    // settle and are ignored. The last 10 hold more than four periods of 40 Hz, enough to catch a
    // true peak.
    auto sinePeak = [&] (double f) {
        std::vector<float> l (512), r (512);
        float peak = 0.0f;
        for (int block = 0, t = 0; block < 40; ++block)
        {
            // t runs on across blocks, so the sine has no jump at block borders, which would add
            // energy at other frequencies.
            for (int i = 0; i < 512; ++i, ++t)
                l[(size_t) i] = r[(size_t) i] = (float) std::sin (6.283185307179586 * f * t / 44100.0);
            float* ch[2] = { l.data(), r.data() };
            eq->processStereo (juce::dsp::AudioBlock<float> (ch, 2, 512));
            if (block >= 30)
                for (float x : l)
                    peak = std::max (peak, std::abs (x));
        }
        return peak;
    };
    EXPECT_GT (sinePeak (40.0), 0.9f);
    EXPECT_LT (sinePeak (1000.0), 0.01f);
}

//==============================================================================
TEST_F (EQTest, EditorQueries)
{
    // A rate other than the helper's default makes sure that the angles are computed from the EQ's
    // own sample rate.
    auto eq = makeEQ (48000.0f);
    std::vector<float> angles;
    eq->getDisplayFrequencies (501, angles);
    ASSERT_EQ (angles.size(), 501u);
    // The grid holds angles in radians per sample: 20 Hz at 48 kHz is 20 / 48000 * 2π, about
    // 0.00262.
    EXPECT_NEAR (angles.front(), 20.0f / 48000.0f * 6.2831855f, 1.0e-7f);
    // The grid accumulates its exponent in float: the last point lands within 0.02 % of 20 kHz.
    EXPECT_NEAR (angles.back(), 20000.0f / 48000.0f * 6.2831855f, 1.0e-3f);
    EXPECT_FLOAT_EQ (eq->angleOfFrequency (1000.0f), 1000.0f / 48000.0f * 6.2831855f);
    // 20 Hz to 20 kHz is three decades, and 501 points leave 500 gaps, so the step is 0.006 of a
    // decade.
    EXPECT_FLOAT_EQ (KSEQV1::gridStep (501), 3.0f / 500.0f);

    struct Range
    {
        int type;
        float lo, hi;
    };
    // The band sits at 1 kHz with Q 1. The peak's edges are then 1000 * (sqrt(1 + 1/4) ∓ 1/2),
    // which gives 618.034 and 1618.034 Hz. The other kinds reach from the band frequency to 20 Hz
    // or to 20 kHz.
    for (const auto& r : { Range { 0, 20.0f, 1000.0f }, Range { 1, 20.0f, 1000.0f }, Range { 2, 618.034f, 1618.034f },
                           Range { 3, 1000.0f, 20000.0f }, Range { 4, 1000.0f, 20000.0f }, Range { 5, 1000.0f, 20000.0f } })
    {
        eq->setBandParameter (0, 0, (float) r.type);
        float range[2];
        // Asked for straight after the setter, so the range has to follow the stored settings
        // without waiting for a control-side update.
        eq->getBandDisplayRange (range, 0);
        EXPECT_NEAR (range[0], r.lo, 0.01f) << r.type;
        EXPECT_NEAR (range[1], r.hi, 0.01f) << r.type;
        EXPECT_EQ (eq->isBandPass (0), r.type == 5);
        EXPECT_EQ (eq->isCut (0), r.type == 0 || r.type == 4);
    }

    eq->setBandParameter (0, 0, 2.0f);
    eq->setBandParameter (0, 2, 6.0f);
    eq->updateControlSide();
    // The query takes the base-10 logarithm of the frequency, so 1 kHz is passed as 3. At its
    // centre a peak shows its full gain.
    EXPECT_NEAR (eq->bandMagnitudeDb (0, std::log10 (1000.0f)), 6.0f, 0.01f);
    std::vector<float> db;
    eq->bandMagnitudes (0, angles, db);
    ASSERT_EQ (db.size(), angles.size());
    // The first grid point is 20 Hz, nearly six octaves below the peak, where hardly any of the 6
    // dB may be left.
    EXPECT_NEAR (db.front(), 0.0f, 0.1f);
    EXPECT_EQ (eq->activatedBandCount(), 1);
    EXPECT_EQ (eq->firstInactiveBand(), 1);
}

//==============================================================================
TEST_F (EQTest, ControlThreadRebuildsWhileTheAudioThreadPlays)
{
    auto eq = makeEQ();
    switchOn (*eq);
    for (int b = 1; b < 6; ++b)
    {
        eq->setBandParameter (b, 0, (float) b);
        eq->setBandParameter (b, 4, 200.0f * (float) b);
        eq->setBandParameter (b, 5, 1.0f);
        eq->setBandParameter (b, 6, 1.0f);
    }
    eq->updateControlSide();

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    // From here to the join nothing may leave the test early: destroying a std::thread that is
    // still joinable ends the program, so the code between has no fatal checks.
    std::thread control ([&] {
        std::mt19937 random (7);
        while (! stop.load())
        {
            const int band = (int) (random() % 8);
            // Steps through the seven kinds of change in turn, so after 2000 rounds each has run
            // at least 285 times, while the band and value come from a fixed seed.
            switch (rounds.load() % 7)
            {
                case 0: eq->initFilters(); break;
                case 1: eq->setBandParameter (band, 0, (float) (random() % 6)); break;
                case 2: eq->setSoloBand (band); break;
                case 3: eq->setSoloBand (-1); break;
                // Picks control 5 or 6 at random, so bands join and leave the working set, which
                // at times may be empty.
                case 4: eq->setBandParameter (band, 5 + (int) (random() % 2), (float) (random() % 2)); break;
                case 5: eq->setBandParameter (band, 3, (float) (1 + random() % 6)); break;
                default: eq->setBandParameter (band, 7, 1000.0f + (float) (random() % 15000)); break;
            }
            eq->updateControlSide();
            // Makes this control thread the one that writes the log lines while both threads are
            // busy.
            logQueue->flush();
            ++rounds;
        }
    });

    size_t calls = 1;
    bool finite = true;
    std::thread::id audio;
    runOnAudioThread ([&] {
        audio = std::this_thread::get_id();
        std::vector<float> l (512), r (512);
        float* ch[2] = { l.data(), r.data() };
        std::mt19937 noise (3);
        std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
        AllocationCounter counter;
        // Goes on until both goals are met, 3000 blocks played and 2000 control rounds done, so a
        // slow control thread still gets its full share of overlap.
        for (int block = 0; block < 3000 || rounds.load() < 2000; ++block)
        {
            for (int i = 0; i < 512; ++i)
                l[(size_t) i] = r[(size_t) i] = sample (noise);
            // Host automation arrives on this thread too.
            eq->setBandParameter (1, 4, 100.0f + (float) (block % 400) * 20.0f);
            eq->processStereo (juce::dsp::AudioBlock<float> (ch, 2, 512));
            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
            // Gives up if the control thread makes no progress, so the round count below fails and
            // the test doesn't hang.
            if (block > 200000)
                break;
        }
        calls = counter.heapCalls();
    });
    // Stop and join come before the results are read and before eq goes out of scope, since the
    // control thread uses both eq and the log queue.
    stop = true;
    control.join();

    EXPECT_EQ (calls, 0u);
    EXPECT_TRUE (finite);
    EXPECT_GE (rounds.load(), 2000);
    // The vectors are read directly because lines() would expect this test's thread as the writer,
    // while here the control thread did the flushing.
    const std::lock_guard<std::mutex> hold (logger.lock);
    EXPECT_FALSE (logger.lines.empty());
    for (auto id : logger.writers)
        ASSERT_NE (id, audio) << "a line written on the audio thread";
    logger.lines.clear();
    logger.writers.clear();
}

//==============================================================================
namespace
{
    // Seeded random moves of every band control over its whole range, one to
    // three per 512-sample block, the control side caught up between blocks;
    // the index of the first block with a non-finite sample, or -1.
    int firstNonFiniteBlock (unsigned seed, int blocks, float rate)
    {
        // A fixed seed repeats the same run, so a failing seed and block can be replayed. All
        // random draws share this generator, so adding or removing one changes everything that
        // follows it.
        std::mt19937 random (seed);
        auto uniform = [&random] (float lo, float hi) {
            return std::uniform_real_distribution<float> (lo, hi) (random);
        };
        // Draws evenly in octaves and not in hertz; otherwise few values would fall in the low
        // range, where filter poles lie closest to the unit circle.
        auto logUniform = [&] (float lo, float hi) { return std::exp (uniform (std::log (lo), std::log (hi))); };
        auto eq = makeEQ (rate);
        switchOn (*eq);

        std::vector<float> l (512), r (512);
        float* ch[2] = { l.data(), r.data() };
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int block = 0; block < blocks; ++block)
        {
            // One to three moves before a single update means that several changes can reach the
            // control side together, even to the same band.
            const int moves = 1 + (int) (random() % 3);
            for (int m = 0; m < moves; ++m)
            {
                const int band = (int) (random() % 8);
                const int control = (int) (random() % 8);
                float value = 0.0f;
                switch (control)
                {
                    case 0:
                        value = (float) (random() % 6);
                        break;
                    case 1:
                        value = logUniform (0.1f, 40.0f);
                        break;
                    case 2:
                        value = uniform (-18.0f, 18.0f);
                        break;
                    case 3:
                        value = (float) (1 + random() % 6);
                        break;
                    case 4:
                    // Both edges draw from the same full range, so a band-pass is often asked for
                    // with its upper edge below its frequency.
                    case 7:
                        value = logUniform (20.0f, 20000.0f);
                        break;
                    default:
                        value = (float) (random() % 2);
                        break;
                }
                eq->setBandParameter (band, control, value);
            }
            eq->updateControlSide();
            // The signal noise comes from the same generator as the moves, so the two stay in step
            // for a given seed.
            for (int i = 0; i < 512; ++i)
                l[(size_t) i] = r[(size_t) i] = noise (random);
            eq->processStereo (juce::dsp::AudioBlock<float> (ch, 2, 512));
            for (int i = 0; i < 512; ++i)
                if (! std::isfinite (l[(size_t) i]) || ! std::isfinite (r[(size_t) i]))
                    return block;
        }
        return -1;
    }
}

TEST_F (EQTest, RandomMovesOfEveryControlGiveFiniteSamples)
{
    // 20 seeds at two rates with 500 blocks each make 20000 blocks. At 192 kHz low frequencies are
    // a much smaller part of the rate, which is harder on the arithmetic.
    for (unsigned seed = 1; seed <= 20; ++seed)
        for (float rate : { 44100.0f, 192000.0f })
            EXPECT_LT (firstNonFiniteBlock (seed, 500, rate), 0) << "seed " << seed << " at " << rate << " Hz";
    lines();
}

// Writes settings in orders that pass through invalid edge pairs and then asks for a usable
// band-pass. The limits applied while a band is another kind need not keep the edges apart, so the
// gap must also be restored when the kind changes or the filters are rebuilt.
TEST_F (EQTest, BandSettingsInAnyOrderGiveAFiniteBandPass)
{
    // Orders in which a band-pass's edges meet or cross: the editor's kind
    // change at the top of the range, host automation, a preset load.
    using Write = std::tuple<int, float>; // control, value; control -1 clears initialized, -2 sets it and rebuilds
    struct Case
    {
        const char* what;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        { "the editor turns a peak at 20 kHz into a band-pass",
          { { 4, 20000.0f }, { -1, 0 }, { 2, 0.0f }, { 3, 2.0f }, { 7, 20000.0f }, { -3, 0 }, { 0, 5.0f } } },
        { "a peak at 20 kHz switched to band-pass by automation", { { 4, 20000.0f }, { 0, 5.0f } } },
        { "both edges at 20 kHz before the kind", { { 4, 20000.0f }, { 7, 20000.0f }, { 0, 5.0f } } },
        { "the upper edge below the frequency, then the kind", { { 7, 3000.0f }, { 4, 5000.0f }, { 0, 5.0f } } },
        { "the frequency moved past the upper edge as a peak, then the kind",
          { { 7, 2000.0f }, { 4, 1000.0f }, { 0, 2.0f }, { 4, 9000.0f }, { 0, 5.0f } } },
        { "a band-pass's upper edge pulled onto a lower edge at the top",
          { { 0, 5.0f }, { 4, 16000.0f }, { 0, 2.0f }, { 4, 19000.0f }, { 0, 5.0f }, { 7, 20.0f } } },
        { "an order change of a band-pass with crossed edges",
          { { 7, 500.0f }, { 4, 8000.0f }, { 0, 5.0f }, { 3, 6.0f } } },
        { "a preset load: kind, upper edge, frequency, then one rebuild",
          { { -1, 0 }, { 0, 5.0f }, { 7, 20.0f }, { 4, 20000.0f }, { -2, 0 } } },
        { "a band-pass at 20 kHz soloed", { { 4, 20000.0f }, { 0, 5.0f }, { -4, 0 }, { 3, 1.0f } } },
    };

    for (float rate : { 44100.0f, 192000.0f })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << " at " << rate);
            auto eq = makeEQ (rate);
            switchOn (*eq);
            eq->setBandParameter (0, 1, 0.1f); // the widest band the solo peak can have
            std::vector<float> l (512), r (512);
            float* ch[2] = { l.data(), r.data() };
            bool finite = true;
            // Kept outside play, so the test signal continues without a jump from one write to the
            // next.
            int t = 0;
            auto play = [&] (int blocks) {
                for (int b = 0; b < blocks; ++b)
                {
                    // A sine at 0.37 radians per sample plus an alternating ±0.1, the highest
                    // frequency the rate can hold, so the filters are driven in mid-band and at
                    // the very top.
                    for (int i = 0; i < 512; ++i, ++t)
                        l[(size_t) i] = r[(size_t) i] = 0.5f * (float) std::sin (0.37 * t) + ((t & 1) ? 0.1f : -0.1f);
                    eq->processStereo (juce::dsp::AudioBlock<float> (ch, 2, 512));
                    for (int i = 0; i < 512; ++i)
                        finite = finite && std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]);
                }
            };
            for (const auto& [control, value] : c.writes)
            {
                // Negative codes are actions and not controls. -3 sets the flag again like -2 but
                // without a rebuild, so the following write has to bring the filter up to date,
                // and -4 solos band 0.
                if (control == -1)
                    eq->initialized = false;
                else if (control == -2 || control == -3)
                {
                    eq->initialized = true;
                    if (control == -2)
                        eq->initFilters();
                }
                else if (control == -4)
                    eq->setSoloBand (0);
                else
                    eq->setBandParameter (0, control, value);
                eq->updateControlSide();
                // Two blocks are shorter than a transition, so the next write usually meets one
                // that is still running.
                play (2);
            }
            play (30);
            EXPECT_TRUE (finite);

            // What plays, what the editor shades and what solo plays agree,
            // with the upper edge at least 1.2 times the lower one.
            const auto* bp = dynamic_cast<const BandPassFilter*> (eq->getBandFilter (0).get());
            ASSERT_NE (bp, nullptr);
            float range[2];
            eq->getBandDisplayRange (range, 0);
            EXPECT_FLOAT_EQ (bp->lowerEdge, range[0]);
            EXPECT_FLOAT_EQ (bp->upperEdge, range[1]);
            // Together with the 20 kHz ceiling below, this forces the lower edge to 16667 Hz or
            // less, even where the frequency was set to 20 kHz.
            EXPECT_GE (bp->upperEdge / bp->lowerEdge, 1.2f);
            EXPECT_LE (bp->upperEdge, 20000.0f);
            // The square root of the product of the edges is the band's centre on a logarithmic
            // scale. A response near 0 dB there rules out a filter that is finite only because it
            // blocks everything.
            EXPECT_NEAR (eq->bandMagnitudeDb (0, std::log10 (std::sqrt (range[0] * range[1]))), 0.0f, 1.0f)
                << "a band-pass that passes its band";
        }
}

TEST_F (EQTest, EightBandsPlayWithin100DbOfTheirFiltersRunOneByOne)
{
    // The working set runs as one cascade in double precision, its shelves
    // and peaks in direct form II; the reference is each band's filter run
    // on its own, the peaks and shelves as the cookbook's direct form I.
    struct Band
    {
        int type;
        float frequency, q, gain;
        int order;
        float upper;
    };
    const Band bands[KSEQV1::numBands] = {
        { 0, 80.0f, 0.7f, 0.0f, 6, 20000.0f },    { 1, 200.0f, 0.7f, 3.0f, 2, 20000.0f },
        { 2, 500.0f, 1.5f, -4.0f, 2, 20000.0f },  { 2, 1200.0f, 2.0f, 3.0f, 2, 20000.0f },
        { 2, 3000.0f, 1.0f, -2.0f, 2, 20000.0f }, { 3, 6000.0f, 0.7f, 2.0f, 2, 20000.0f },
        { 4, 14000.0f, 0.7f, 0.0f, 5, 20000.0f }, { 5, 700.0f, 1.0f, 0.0f, 3, 5000.0f },
    };
    for (float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        auto eq = makeEQ (rate);
        // Holds back rebuilding while eight bands of eight values each are stored; one
        // initFilters() after the loop builds them all.
        eq->initialized = false;
        std::vector<std::shared_ptr<RBJFilter>> reference;
        for (int b = 0; b < KSEQV1::numBands; ++b)
        {
            const auto& s = bands[b];
            // The frequency is written before the upper edge, so the band-pass gets 700 Hz while
            // its upper edge is still at the default 20 kHz and neither value is moved by the edge
            // limit.
            for (auto [control, value] : { std::pair<int, float>{ 0, (float) s.type },
                                           { 4, s.frequency },
                                           { 7, s.upper },
                                           { 1, s.q },
                                           { 2, s.gain },
                                           { 3, (float) s.order },
                                           { 5, 1.0f },
                                           { 6, 1.0f } })
                eq->setBandParameter (b, control, value);
            // The reference filters are designed directly, without the EQ's settings or limits, so
            // an error in how the EQ passes values on shows up as a difference.
            if (s.type == 0 || s.type == 4)
            {
                std::shared_ptr<LHPassFilter> f;
                if (s.type == 0)
                    f = std::make_shared<HighPassFilter>();
                else
                    f = std::make_shared<LowPassFilter>();
                f->design (rate, s.frequency, s.order, s.q);
                reference.push_back (f);
            }
            else if (s.type == 5)
            {
                auto f = std::make_shared<BandPassFilter>();
                f->setup (rate, s.order, s.frequency, s.upper);
                reference.push_back (f);
            }
            else
            {
                auto f = std::make_shared<BiquadFilter>();
                f->design (s.type, rate, s.frequency, s.q, s.gain);
                reference.push_back (f);
            }
        }
        eq->initialized = true;
        eq->initFilters();
        eq->setEnabled (true);
        eq->updateControlSide();

        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        std::vector<float> l (512), r (512);
        float worst = 0.0f, loudest = 0.0f;
        for (int block = 0; block < 60; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                // Left and right get separate noise, so swapped or mixed channels would show.
                l[(size_t) i] = noise (random);
                r[(size_t) i] = noise (random);
            }
            // Both paths process in place, so the input has to be copied before either of them
            // runs.
            auto l2 = l, r2 = r;
            float* ch[2] = { l.data(), r.data() };
            float* ref[2] = { l2.data(), r2.data() };
            // Taken before the block and asked for again after it, so the block in which the fade
            // ends is left out as well.
            const bool fading = eq->getFilterSwitchState() != 0;
            eq->processStereo (juce::dsp::AudioBlock<float> (ch, 2, 512));
            // The references also run during the fade, so their internal state has seen the same
            // input as the EQ's when the comparison starts. At 44100 Hz the 4410-sample fade
            // covers the first 9 of 60 blocks.
            for (auto& f : reference)
                f->process (512, ref);
            if (fading || eq->getFilterSwitchState() != 0)
                continue; // the fade-in from dry: the filters run on the same input all along
            for (int i = 0; i < 512; ++i)
            {
                worst = std::max (
                    { worst, std::abs (l[(size_t) i] - l2[(size_t) i]), std::abs (r[(size_t) i] - r2[(size_t) i]) });
                loudest = std::max ({ loudest, std::abs (l2[(size_t) i]), std::abs (r2[(size_t) i]) });
            }
        }
        // The error bound below scales with this level, so it must be a real signal: at 0.05 the
        // allowed difference is 5e-7.
        ASSERT_GT (loudest, 0.05f);
        // A factor of 1e-5 is -100 dB relative to the loudest reference sample.
        EXPECT_LT (worst, loudest * 1.0e-5f) << "worst " << worst << " of " << loudest;
    }
}
