#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tools/KSInstrumentGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    // A whole processor: the dispatcher drives the compressor inside the effects module.
    class EffectsChainTest : public ::testing::Test
    {
    protected:
        EffectsChainTest()
        {
            processor.waitForThreadToExit (-1);
            processor.prepareToPlay (44100.0, 512);
            // These tests follow the compressor and the EQ alone: the reverb
            // (on by default) plays out its fade-out first.
            set (192, 0.0f);
            while (Zuno3ProcessorAccess::fxModule (processor).reverb.isFadingOut())
                runBlock();
        }

        void set (int index, float value)
        {
            Zuno3ProcessorAccess::parameterList (processor).setParameterValue (index, value);
        }

        // 1300 frames of a steady -6 dBFS through the module, as the configurator hands them over.
        std::vector<float> runBlock()
        {
            std::vector<float> l (1300, 0.5f), r (1300, 0.5f);
            float* ch[2] = { l.data(), r.data() };
            Zuno3ProcessorAccess::fxModule (processor).process (ch, 2, 1300);
            return l;
        }

        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        Zuno3AudioProcessor processor;
    };
}

TEST_F (EffectsChainTest, CompressorRunsFirstOnlyWhenSwitchedOn)
{
    set (47, 1.0f); // effects run
    set (48, 0.0f);
    for (float x : runBlock())
        ASSERT_EQ (x, 0.5f) << "compressor off: audio passes unchanged";

    auto& comp = Zuno3ProcessorAccess::fxModule (processor).compressor;
    set (48, 1.0f);
    set (52, -30.0f);
    set (53, 4.0f);
    EXPECT_EQ (comp.getThreshold(), -30.0f);

    // The control worker renders the new table off the audio thread and a
    // later block takes it over; wait for exactly that.
    auto adopted = [&comp] {
        const auto* t = comp.currentTable();
        return t != nullptr && t->threshold == -30.0f && t->ratio == 4.0f;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! adopted() && std::chrono::steady_clock::now() < deadline)
    {
        runBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (adopted());

    std::vector<float> out;
    for (int i = 0; i < 40; ++i)
        out = runBlock();
    // -6 dBFS against -30 dB at 4:1: out at -24 dB.
    EXPECT_NEAR (20.0 * std::log10 (out.back()), -24.0, 0.1);

    set (47, 0.0f); // bypassed: nothing runs
    for (float x : runBlock())
        ASSERT_EQ (x, 0.5f);
}

TEST_F (EffectsChainTest, EqRunsAfterTheCompressorAndBypassStillBypasses)
{
    auto& eq = Zuno3ProcessorAccess::fxModule (processor).eq;
    // Waits, with the real control worker running, for the exact condition.
    auto waitFor = [this] (const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! condition() && std::chrono::steady_clock::now() < deadline)
        {
            runBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return condition();
    };

    // Two edits that, right after a switch-off, used to leave the chain
    // running with "FX-Bypassed" at 0.
    const std::pair<int, float> edits[] = { { 110, -1.0f }, { 62, 4.0f } };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.first);
        set (47, 1.0f);
        set (48, 0.0f);
        set (110, 1.0f);
        set (62, 2.0f);
        set (61, 6.0f);
        set (60, 1.0f);
        // The EQ's output gain shows it runs (a 0 dB peak leaves a steady level alone).
        ASSERT_TRUE (waitFor ([&] { return std::abs (runBlock().back() - 0.5f * 1.9953f) < 1.0e-3f; }));
        ASSERT_TRUE (waitFor ([&] { return eq.getFilterSwitchState() == 0; }));

        set (47, 0.0f);
        EXPECT_TRUE (eq.fadingOff.load());
        EXPECT_TRUE (Zuno3ProcessorAccess::fxModule (processor).isActive()) << "the EQ fades out first";
        set (edit.first, edit.second);
        ASSERT_TRUE (waitFor ([&] { return ! Zuno3ProcessorAccess::fxModule (processor).isActive(); }));
        for (float x : runBlock())
            ASSERT_EQ (x, 0.5f);
        set (60, 0.0f);
        set (61, 0.0f);
    }
}

TEST_F (EffectsChainTest, AReverbPresetCarryingAUserResponsePlaysIt)
{
    // A 48 kHz response of the user's, chosen as type 4 and saved in a preset.
    const auto wav = home.folder().getChildFile ("Impulses").getChildFile ("plate.wav");
    ASSERT_TRUE (wav.getParentDirectory().createDirectory());
    {
        juce::AudioBuffer<float> ir (2, 9600);
        ir.clear();
        ir.setSample (0, 10, 0.5f);
        ir.setSample (1, 20, 0.5f);
        std::unique_ptr<juce::FileOutputStream> stream (wav.createOutputStream());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples()));
    }
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    auto& reverb = Zuno3ProcessorAccess::fxModule (processor).reverb;
    list.presetFiles.reverbUserIRPath = wav.getFullPathName();
    set (195, 4.0f);
    const auto preset = home.folder().getChildFile ("plate.fxreverbstate").getFullPathName();
    ASSERT_TRUE (list.saveFxPresetFile (preset, 4, "", ""));

    // Elsewhere, then the preset again: the response and its type come back together.
    set (195, 1.0f);
    list.presetFiles.reverbUserIRPath = "";
    ASSERT_TRUE (list.loadFxPresetFile (preset, 4));
    EXPECT_EQ (reverb.getIRType(), 4);
    EXPECT_EQ (reverb.getUserIRPath(), wav.getFullPathName());
    EXPECT_TRUE (reverb.isReady());

    // The control worker loads slot 4 at the file's own rate.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    auto loaded = [&reverb] { return reverb.getLastLoad().slot == 4; };
    while (! loaded() && std::chrono::steady_clock::now() < deadline)
    {
        runBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (loaded());
    EXPECT_EQ (reverb.getLastLoad().rate, 48000.0);
    EXPECT_EQ (reverb.getLastLoad().frames, 9600);
}

//==============================================================================
// The generated instrument played by a fake host: MIDI and a play head in,
// the amp's output through the effects chain, as a session would run it.
namespace
{
    class HostedEffectsTest : public ::testing::Test
    {
    protected:
        HostedEffectsTest()
        {
            generatorError = installTinyInstrument (home);

            processor = std::make_unique<Zuno3AudioProcessor>();
            processor->waitForLoadToFinish();
            processor->prepareToPlay (44100.0, blockSize);
            head.info.setBpm (120.0);
            head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            head.info.setIsPlaying (true);
            processor->setPlayHead (&head);

            // The compressor and the EQ stay off; each test picks its delay and reverb.
            set (48, 0.0f);
            set (60, 0.0f);
            notes.ensureSize (1024);
            output.clear();
        }

        ~HostedEffectsTest() override
        {
            processor->setPlayHead (nullptr);
            processor.reset();
            LocalAppInfo::getInstance().setDataRoots ({}, {});
        }

        void set (int index, float value)
        {
            Zuno3ProcessorAccess::parameterList (*processor).setParameterValue (index, value);
        }

        // Plays `blocks` blocks with a short note at the start of the first and
        // its release 4 blocks later; returns the left output. `before` runs
        // before each block (on the same thread, as host automation would).
        // Allocates nothing of its own.
        const std::vector<float>& play (int blocks, const std::function<void (int)>& before = {}, bool withNote = true)
        {
            auto& out = output;
            out.clear();
            for (int b = 0; b < blocks && (int) out.size() + blockSize <= (int) out.capacity(); ++b)
            {
                if (before)
                    before (b);
                notes.clear();
                if (b == 0 && withNote)
                    notes.addEvent (noteOn, 0);
                if (b == 4 && withNote)
                    notes.addEvent (noteOff, 0);
                buffer.clear();
                head.info.setTimeInSamples (hostSample);
                head.info.setPpqPosition ((double) hostSample / 44100.0 * (*head.info.getBpm()) / 60.0);
                processor->processBlock (buffer, notes);
                hostSample += blockSize;
                for (int i = 0; i < blockSize; ++i)
                    out.push_back (buffer.getSample (0, i));
            }
            return out;
        }

        static float rms (const std::vector<float>& x, double fromSeconds, double toSeconds)
        {
            const auto a = (size_t) (fromSeconds * 44100.0), b = (size_t) (toSeconds * 44100.0);
            double sum = 0.0;
            for (size_t i = a; i < b; ++i)
                sum += (double) x[i] * x[i];
            return (float) std::sqrt (sum / (double) (b - a));
        }

        static constexpr int blockSize = 512;
        static constexpr int longestPlay = 400;
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        juce::String generatorError;
        std::unique_ptr<Zuno3AudioProcessor> processor;
        FakePlayHead head;
        juce::MidiBuffer notes;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        std::vector<float> output = std::vector<float> ((size_t) (longestPlay * blockSize));
        int64_t hostSample = 0;
        const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 52, (juce::uint8) 110);
        const juce::MidiMessage noteOff = juce::MidiMessage::noteOff (1, 52);
    };
}

TEST_F (HostedEffectsTest, EchoesAreAudibleBypassableAndFollowTheHostTempo)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // One tap of four sixteenths, one repeat, the whole echo back: half a second at 120 BPM.
    set (192, 0.0f);
    set (126, 1.0f);
    set (139, 0.0f);
    set (150, 0.0f);
    set (130, 0.0f);
    play (20, {}, false); // the reverb's fade-out plays out

    const auto echo = play (90);
    const float dry = rms (echo, 0.0, 0.05);
    ASSERT_GT (dry, 1.0e-3f);
    EXPECT_GT (rms (echo, 0.5, 0.55), 0.5f * dry) << "the echo half a second later";

    // The released note is silent by then: whatever sounds is the echo.
    EXPECT_LT (rms (echo, 0.3, 0.45), 0.05f * dry);

    set (47, 0.0f);
    const auto bypassed = play (90);
    ASSERT_GT (rms (bypassed, 0.0, 0.05), 0.5f * dry);
    EXPECT_LT (rms (bypassed, 0.5, 0.55), 1.0e-3f * dry) << "bypassed: no echo";
    set (47, 1.0f);
    play (90);

    // The host slows to 90 BPM: the next note echoes two thirds of a second
    // later, and taking the new tempo over allocated nothing on the audio thread.
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        AllocationCounter counter;
        head.info.setBpm (90.0);
        play (100);
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    const auto slower = output;
    EXPECT_EQ (Zuno3ProcessorAccess::fxModule (*processor).delay.tap (0).getBpm(), 90.0);
    EXPECT_EQ (Zuno3ProcessorAccess::fxModule (*processor).delay.tap (0).getAppliedLength(),
               (int) (2.0f / 3.0f * 44100.0f));
    EXPECT_GT (rms (slower, 2.0 / 3.0, 2.0 / 3.0 + 0.05), 0.5f * dry);
    EXPECT_LT (rms (slower, 0.5, 0.55), 0.05f * dry);
}

TEST_F (HostedEffectsTest, ReverbTailsFadeOutWhenTheReverbOrTheChainIsSwitchedOff)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    set (126, 0.0f);
    set (201, 0.0f);
    // Each run starts from an empty reverb: off (its fade plays out), then on again.
    auto freshReverb = [this] {
        set (192, 0.0f);
        play (20, {}, false);
        set (192, 1.0f);
    };

    freshReverb();
    const auto ringing = play (90);
    const float early = rms (ringing, 0.232, 0.25), tail = rms (ringing, 0.45, 0.6);
    ASSERT_GT (tail, 1.0e-3f) << "the note is released; its reverb still sounds";

    for (int row : { 192, 47 })
    {
        SCOPED_TRACE (row == 192 ? "reverb switched off" : "effects bypassed");
        freshReverb();
        const auto faded = play (90, [this, row] (int b) {
            if (b == 20)
                set (row, 0.0f);
        });
        // No cut: the first moments of the fade still carry the tail ...
        EXPECT_GT (rms (faded, 0.232, 0.25), 0.3f * early);
        // ... and a tenth of a second later nothing is left of it.
        EXPECT_LT (rms (faded, 0.45, 0.6), 1.0e-6f);
        set (row, 1.0f);
    }
}

TEST_F (HostedEffectsTest, ChangesDuringPlaybackNeverAllocateOnTheAudioThread)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;

    // User responses the message thread switches between while the audio plays.
    juce::File irs[2] = { home.folder().getChildFile ("a.wav"), home.folder().getChildFile ("b.wav") };
    for (int k = 0; k < 2; ++k)
    {
        juce::AudioBuffer<float> ir (2, 4000 + 3000 * k);
        ir.clear();
        ir.setSample (0, 100 * (k + 1), 0.5f);
        ir.setSample (1, 150 * (k + 1), 0.5f);
        std::unique_ptr<juce::FileOutputStream> stream (irs[k].createOutputStream());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), k == 0 ? 44100.0 : 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples()));
    }

    // Host automation, drawn before the run: every effect row, within its range.
    juce::Random random (42);
    struct Change
    {
        int index;
        float value;
    };
    std::vector<Change> changes;
    for (int i = 0; i < 4000; ++i)
    {
        const int index = 47 + random.nextInt (201 - 47 + 1);
        KSParam* p = Zuno3ProcessorAccess::parameterList (*processor).getFloat (index);
        if (p == nullptr)
            p = Zuno3ProcessorAccess::parameterList (*processor).getInt (index);
        float value = random.nextBool() ? 1.0f : -1.0f;
        if (p != nullptr)
            value = p->minValue + random.nextFloat() * (p->maxValue - p->minValue);
        changes.push_back ({ index, value });
    }
    set (126, 1.0f);
    set (192, 1.0f);
    set (48, 1.0f);
    set (60, 1.0f);

    std::atomic<bool> stop { false };
    std::thread messageThread ([&] {
        for (int k = 0; ! stop.load(); ++k)
        {
            Zuno3ProcessorAccess::fxModule (*processor).reverb.setUserIRPath (irs[k % 2].getFullPathName());
            set (195, (float) (k % 5));
            set (196, (float) (10 + k % 140));
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
    });

    size_t heapCalls = 1;
    bool finite = true;
    float loudest = 0.0f;
    size_t next = 0;
    int round = 0;
    // Made here: a std::function this size lives on the heap.
    const std::function<void (int)> automate = [&] (int b) {
        for (int k = 0; k < 10 && next < changes.size(); ++k, ++next)
            set (changes[next].index, changes[next].value);
        if (b % 25 == 0)
        {
            head.info.setBpm (60.0 + 7.0 * (double) ((b + 13 * round) % 20));
            head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, b % 50 == 0 ? 8 : 4 });
        }
        if (b % 30 == 0)
            set (47, (b / 30) % 2 == 0 ? 0.0f : 1.0f);
    };
    runOnAudioThread ([&] {
        AllocationCounter counter;
        for (round = 0; round < 4; ++round)
        {
            play (100, automate);
            for (float x : output)
            {
                finite = finite && std::isfinite (x);
                loudest = std::max (loudest, std::abs (x));
            }
        }
        heapCalls = counter.heapCalls();
    });
    stop = true;
    messageThread.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (finite);
    EXPECT_LT (loudest, 16.0f);
}
