// The amp rack on the processor's road: a fake host drives processBlock with
// MIDI for the generated instrument; every engine block passes the rack
// before the effects, "AMP-Enabled" crossfades it in 0.4 s, the
// dispatcher's solo and mute recomputation reaches the channels, and the
// host's audio thread allocates nothing while voices sound through the rack
// and another thread automates it.

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tools/KSInstrumentGenerator.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    // This row takes -1 for off and 1 for on.
    constexpr int ampEnabled = 202;

    class AmpRoadTest : public ProcessorTest
    {
    protected:
        AmpRoadTest()
        {
            // A constructor cannot use fatal assertions, so the error text is kept and the tests
            // that need sound assert on it.
            generatorError = installTinyInstrument (home);
        }

        // The singleton outlives a test, so its data roots are emptied here and not carried into
        // the next.
        ~AmpRoadTest() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

        // Peak of `blocks` host blocks of 512; a note starts in the first.
        static float play (Zuno3AudioProcessor& p, int blocks, int note = -1)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            float peak = 0.0f;
            // Notes get no note-off here, so a voice may still sound in later calls. The peak
            // covers all the blocks of this call.
            for (int b = 0; b < blocks; ++b)
            {
                juce::MidiBuffer midi;
                if (b == 0 && note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        EXPECT_TRUE (std::isfinite (buffer.getSample (c, i)));
                peak = std::max (peak, buffer.getMagnitude (0, 512));
            }
            return peak;
        }

        juce::String generatorError;
    };
}

TEST_F (AmpRoadTest, EveryEngineBlockPassesTheRackAndAmpEnabledCrossfadesIt)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (44100.0, 512);
    auto& amp = Zuno3ProcessorAccess::ampModule (p);
    // The effects after the rack stay quiet, so its silence is the output's:
    // the reverb and the two delay taps the defaults switch on go off.
    for (int row : { 192, 138, 139 })
        p.setParameterNotifying (row, -1.0f, false);

    // The parameter defaults switch the rack on with its crossfade.
    play (p, 40);
    EXPECT_TRUE (amp.isOn());
    EXPECT_FALSE (amp.isFading());
    EXPECT_GT (play (p, 40, 52), 0.01f) << "the rack passes the guitar";

    // A model that silences its input silences the whole output: mic 1 is
    // the only channel on, and nothing reaches the output around the rack.
    amp.getModel (0).setMark (0.0f);
    // The 80 blocks let the sound already in the rack die away. The new note then feeds the rack
    // while the output is measured, so an exact zero shows that no path leads around it.
    play (p, 80);
    EXPECT_EQ (play (p, 40, 55), 0.0f);

    // Off: the dry guitar comes back over 0.4 s (17640 engine samples).
    p.setParameterNotifying (ampEnabled, -1.0f, true);
    // The call with the note is the fade's first block. With the next 33 it makes 34 blocks or
    // 17408 samples, below 17640; one more makes 17920.
    play (p, 1, 57);
    EXPECT_TRUE (amp.isFading());
    play (p, 33);
    EXPECT_TRUE (amp.isFading()) << "34 blocks of 512 are still inside the 0.4 s fade";
    play (p, 1);
    EXPECT_FALSE (amp.isFading()) << "35 blocks are past it";
    EXPECT_FALSE (amp.isOn());
    EXPECT_GT (play (p, 40, 59), 0.01f) << "the dry guitar";

    // And on again: silent once the 0.4 s crossfade is over.
    p.setParameterNotifying (ampEnabled, 1.0f, true);
    // Fade and silence are checked apart: 35 blocks end the crossfade, while the 80 after it give
    // the remaining sound time to decay before the exact comparison.
    play (p, 35);
    EXPECT_FALSE (amp.isFading());
    play (p, 80);
    EXPECT_EQ (play (p, 40, 60), 0.0f);
}

TEST_F (AmpRoadTest, RateChangesPrepareTheRackAndItKeepsSounding)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    for (double rate : { 48000.0, 96000.0, 44100.0, 32000.0 })
    {
        SCOPED_TRACE (rate);
        p.setRateAndBufferSizeDetails (rate, 512);
        p.prepareToPlay (rate, 512);
        // The rack runs at the resampler's engine rate, which need not be the host's, so the
        // expected values come from there. An engine rate of 48000 gives a fade of 19200 samples.
        const auto engineRate = (float) Zuno3ProcessorAccess::resampler (p)->getEngineRate();
        EXPECT_EQ (Zuno3ProcessorAccess::ampModule (p).getSampleRate(), engineRate);
        EXPECT_EQ (Zuno3ProcessorAccess::ampModule (p).getFade().length, (int) (engineRate * 0.4f));
        EXPECT_GT (play (p, 60, 52), 0.01f);
    }
}

TEST_F (AmpRoadTest, SoloAndMuteRecomputationSwitchesTheChannels)
{
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (44100.0, 512);
    auto& amp = Zuno3ProcessorAccess::ampModule (p);
    // One block is played before the states are read, so that the channels have taken up the
    // change.
    auto on = [&] {
        play (p, 1);
        std::array<bool, 4> states {};
        for (int c = 0; c < 4; ++c)
            states[(size_t) c] = amp.getChannel (c).isOn();
        return states;
    };
    using States = std::array<bool, 4>;

    EXPECT_EQ (on(), (States { true, false, false, false })) << "defaults: mic 2, room and DI muted";

    // The cases build on one another, so their order matters. A row is its base plus the channel:
    // 433 is the solo of channel 1 and 439 the mute of channel 2. Solos hide the user's mutes
    // without changing them, so after the last solo is cleared mic 1 alone is on again. Mute all
    // leaves the room muted although it was unmuted earlier, so unmuting mic 1 brings back just
    // that channel.
    struct Case
    {
        const char* what;
        int index;
        float value;
        States expected;
    };
    // Rows: solos 432..435 and "all" 436, mutes 437..440 and "all" 441.
    const Case cases[] = {
        { "solo mic 2", 433, 1.0f, { false, true, false, false } },
        { "solo the DI as well", 435, 1.0f, { false, true, false, true } },
        { "clear the mic 2 solo", 433, -1.0f, { false, false, false, true } },
        { "clear the DI solo: the user's mutes come back", 435, -1.0f, { true, false, false, false } },
        { "unmute the room", 439, -1.0f, { true, false, true, false } },
        { "solo all", 436, 1.0f, { true, true, true, true } },
        { "mute all", 441, 1.0f, { false, false, false, false } },
        { "unmute mic 1", 437, -1.0f, { true, false, false, false } },
    };
    for (const auto& c : cases)
    {
        p.setParameterNotifying (c.index, c.value, true);
        EXPECT_EQ (on(), c.expected) << c.what;
    }
}

TEST_F (AmpRoadTest, VoicesThroughTheRackAllocateNothingWhileAnotherThreadAutomatesIt)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    auto& amp = Zuno3ProcessorAccess::ampModule (p);

    // The dispatcher's amp rows a host or the pages automate: the model, the
    // microphones and the cabinet, balances, DI delay, levels, polarities,
    // solos and mutes, and the rack itself off and on.
    struct Row
    {
        int index;
        float low, high;
    };
    const Row rows[] = { { 203, 0, 6 },       { 287, 0, 7 },      { 288, 0, 7 },    { 289, 0, 7 },
                         { 290, -100, 100 },  { 291, -100, 100 }, { 292, -100, 100 }, { 293, 0, 5 },
                         { 294, -100, 100 },  { 295, 0, 2 },      { 296, 0, 2 },    { 297, 0, 2 },
                         { 298, 0, 2 },       { 299, 0, 2 },      { 300, -1, 1 },   { 302, -1, 1 },
                         { 433, -1, 1 },      { 436, -1, 1 },     { 438, -1, 1 },   { 439, -1, 1 },
                         { 440, -1, 1 },      { 202, -1, 1 } };

    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // Rates are prepared between runs, never while the audio thread plays.
        p.setRateAndBufferSizeDetails (rate, 512);
        p.prepareToPlay (rate, 512);
        // Every channel on, so all three convolutions and the DI run.
        p.setParameterNotifying (436, 1.0f, false);
        p.setParameterNotifying (202, 1.0f, false);
        play (p, 4);

        std::atomic<bool> audioDone { false };
        std::atomic<int> posts { 0 };
        std::thread dispatcher ([&] {
            juce::Random random (4321);
            while (! audioDone.load())
            {
                const auto& row = rows[random.nextInt ((int) std::size (rows))];
                // Values are drawn evenly between low and high, so rows that choose a model or
                // cabinet also receive fractions, and switch rows receive values anywhere between
                // -1 and 1.
                const float v = row.low + (row.high - row.low) * random.nextFloat();
                // For the rack's own switch just a tenth of the draws fall below -0.8 and turn it
                // off, (-0.8 + 1) / 2 = 0.1, so the rack is mostly asked to be on while still
                // being switched now and then.
                p.setParameterNotifying (row.index, row.index == 202 ? (v < -0.8f ? -1.0f : 1.0f) : v, false);
                ++posts;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

        // Starting at 1 makes the final check fail if the audio thread never stores its count.
        size_t heapCalls = 1;
        int nonFinite = 0;
        float peak = 0.0f;
        bool switched = false, faded = false;
        runOnAudioThread ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            // The buffer and the event storage are set up before the counter exists, so their
            // allocations are not counted, and the reserved bytes keep addEvent from growing the
            // list inside the loop.
            midi.ensureSize (4096);
            const int sizes[] = { 512, 300, 64, 511, 1 };
            AllocationCounter counter;
            for (int b = 0; b < 400; ++b)
            {
                // Block sizes vary down to a single sample. A round of five is 1388 samples, so
                // 400 blocks give 111040, about 2.5 s at 44100 Hz.
                const int n = sizes[b % 5];
                midi.clear();
                if (b % 12 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 45 + (b / 12) % 20, (juce::uint8) 110), 0);
                // The note-off comes nine blocks after its note-on, with the same b / 12 and so
                // the same pitch. It falls on the block's last sample: 0 for the one-sample block
                // at b = 9, 299 for the 300-sample block at b = 21.
                if (b % 12 == 9)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 45 + (b / 12) % 20), n - 1);
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
                view.clear();
                p.processBlock (view, midi);
                // Non-finite samples are counted here and judged after the thread ends; a failing
                // test assertion in this loop could allocate and spoil the heap count.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        if (! std::isfinite (view.getSample (c, i)))
                            ++nonFinite;
                peak = juce::jmax (peak, view.getMagnitude (0, n));
                // Both flags latch, since one block caught in the act is enough to show that the
                // heap count covers switching and fading too.
                switched = switched || amp.getAmpSelector().isSwitching();
                faded = faded || amp.isFading();
            }
            heapCalls = counter.heapCalls();
        });
        // Set once the audio run is over, so the automation lasts through the 400 blocks. The join
        // comes before the next rate is prepared.
        audioDone = true;
        dispatcher.join();

        EXPECT_EQ (heapCalls, 0u);
        EXPECT_EQ (nonFinite, 0);
        EXPECT_GT (peak, 0.01f) << "voices sounded";
        EXPECT_GT (posts.load(), 0);
        EXPECT_TRUE (switched) << "a model switch ran while counting";
        EXPECT_TRUE (faded) << "the rack crossfaded while counting";
    }
}

TEST_F (AmpRoadTest, Lead800PlaysWithTheTS808PreDrive)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (44100.0, 512);
    auto& amp = Zuno3ProcessorAccess::ampModule (p);
    for (int row : { 192, 138, 139 })
        p.setParameterNotifying (row, -1.0f, false);

    p.setParameterNotifying (242, 1.0f, true); // "AMP-Rock800-PreODEnabled"
    p.setParameterNotifying (203, 4.0f, true); // "Lead 800"
    play (p, 60);
    EXPECT_EQ (amp.getAmpSelector().getCurrent(), KSGuitarAmpModule::jcm800);
    auto& pedals = amp.getPedalModule();
    EXPECT_TRUE (pedals.isEnabled());
    EXPECT_EQ (pedals.getCurrentPedal(), KSGuitarAmpModule::pedal808);
    // The test does not set these knobs itself; they arrive with the pre-drive. On this pedal 5
    // puts the tone low-pass at 750 Hz, 10 gives 18 dB of pre-gain and 7.5 a level of 3 dB.
    EXPECT_FLOAT_EQ (pedals.getTS808().getKnob (0), 5.0f);
    EXPECT_FLOAT_EQ (pedals.getTS808().getKnob (1), 10.0f);
    EXPECT_FLOAT_EQ (pedals.getTS808().getKnob (2), 7.5f);
    // The cast is unchecked and holds only as long as this index is the slot of that class.
    auto& lead = static_cast<KSGuitarAmpJCM800&> (amp.getModel (KSGuitarAmpModule::jcm800));
    EXPECT_TRUE (lead.postEQSwitch.isEnabled());

    const int before = lead.getProcessCount();
    const float peak = play (p, 40, 52);
    EXPECT_GT (lead.getProcessCount(), before);
    EXPECT_GT (peak, 0.01f) << "the guitar through the pedal and the amp";
    EXPECT_LT (peak, 4.0f);
}

TEST_F (AmpRoadTest, MesaDoublePlaysTheGuitarOnEveryChannelAndMode)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (48000.0, 512);
    auto& amp = Zuno3ProcessorAccess::ampModule (p);
    for (int row : { 192, 138, 139 })
        p.setParameterNotifying (row, -1.0f, false);

    p.setParameterNotifying (203, 6.0f, true); // "Mesa Double"
    play (p, 60);
    EXPECT_EQ (amp.getAmpSelector().getCurrent(), KSGuitarAmpModule::dual);
    auto& mesa = static_cast<KSGuitarAmpDouble&> (amp.getModel (KSGuitarAmpModule::dual));
    EXPECT_EQ (mesa.getChannel3().getSampleRate(), 48000.0f);
    EXPECT_EQ (mesa.getChannelIndex(), 2) << "the parameter's default";

    // "AMP-Double-ChannelIndex", then each channel's mode parameter.
    const int modeRows[3] = { 286, 285, 284 };
    // Channel 0 has two modes and the others three, eight combinations in all. A trace of 21 means
    // channel 2, mode 1.
    for (int ch = 0; ch < 3; ++ch)
        for (int mode = 0; mode < (ch == 0 ? 2 : 3); ++mode)
        {
            SCOPED_TRACE (ch * 10 + mode);
            p.setParameterNotifying (265, (float) ch, true);
            p.setParameterNotifying (modeRows[ch], (float) mode, true);
            play (p, 20);
            EXPECT_EQ (mesa.getChannelIndex(), ch);
            EXPECT_EQ (mesa.getMode (ch), mode);
            const int before = mesa.getProcessCount();
            const float peak = play (p, 30, 52);
            EXPECT_GT (mesa.getProcessCount(), before);
            EXPECT_GT (peak, 0.005f) << "the guitar through the amp";
            EXPECT_LT (peak, 4.0f);
        }
}
