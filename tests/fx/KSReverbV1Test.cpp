/*
 * Tests the reverb and its impulse responses from both sides: settings are stored,
 * updateControlSide turns them into a load, and process takes the result over while blocks run.
 * Small generated responses check the shelf filters and the size law on their own, and WAV files
 * written to a temporary folder check what is accepted as a user response. getLastLoad is the main
 * window on the control side, since its serial grows with each load and its start, frames and
 * source show what was handed to the convolution. The threaded tests also count heap calls on the
 * audio thread.
 */
#include "fx/KSReverbV1.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    float db (float x) { return std::pow (10.0f, x / 20.0f); }

    // Writes a WAV the way a user's editor would.
    bool writeWav (const juce::File& f, const juce::AudioBuffer<float>& b, double rate, int bits = 24)
    {
        f.deleteFile();
        std::unique_ptr<juce::FileOutputStream> stream (f.createOutputStream());
        if (stream == nullptr)
            return false;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned) b.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer owns the stream once it has been created. Releasing it earlier would leak it
        // when createWriterFor fails, and not releasing it would delete it twice.
        stream.release();
        return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    // A WAV written byte by byte, its header saying what it likes: one fmt
    // chunk (format 1 PCM or 3 float, mono) and one data chunk whose length
    // field is claimedBytes while `samples` follow.
    bool writeRawWav (const juce::File& f, int format, int rate, int bits, juce::uint32 claimedBytes,
                      const juce::MemoryBlock& samples)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The bytes that really follow: 4 for WAVE, 24 for the fmt chunk, 8 for the data chunk's
        // header, then the samples. claimedBytes goes into the data length alone.
        out.writeInt (36 + (int) samples.getSize());
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) format);
        out.writeShort (1);
        out.writeInt (rate);
        out.writeInt (rate * bits / 8);
        out.writeShort ((short) (bits / 8));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((int) claimedBytes);
        out.write (samples.getData(), samples.getSize());
        return f.replaceWithData (out.getData(), out.getDataSize());
    }

    juce::AudioBuffer<float> silence (int channels, int frames)
    {
        juce::AudioBuffer<float> b (channels, frames);
        b.clear();
        return b;
    }

    juce::AudioBuffer<float> impulseAt (int frames, int at, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, frames);
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, at, 0.5f);
        return b;
    }

    // Runs the reverb over `input` (stereo) in 512-frame blocks; returns the left output.
    std::vector<float> play (KSReverbV1& r, const std::vector<float>& input)
    {
        std::vector<float> out (input.size()), right (input.size());
        for (size_t done = 0; done < input.size(); done += 512)
        {
            // The last block may be shorter: 44100 samples make 86 blocks of 512 and one of 68.
            const int n = (int) std::min<size_t> (512, input.size() - done);
            const float* in[2] = { input.data() + done, input.data() + done };
            float* o[2] = { out.data() + done, right.data() + done };
            r.process (in, o, 2, n);
        }
        return out;
    }

    // Services the control side until `condition` holds (generous bound) while
    // blocks run, as the worker and the audio thread would.
    bool serviceUntil (KSReverbV1& r, const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        std::vector<float> silence (512, 0.0f), out (512);
        while (! condition() && std::chrono::steady_clock::now() < deadline)
        {
            r.updateControlSide();
            const float* in[2] = { silence.data(), silence.data() };
            float* o[2] = { out.data(), out.data() };
            r.process (in, o, 2, 512);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // Asked once more, so that running into the deadline returns false unless the condition
        // has come true in the meantime.
        return condition();
    }

    // A small response in a slot of its own for the command tables.
    std::unique_ptr<KSImpulseResponse> smallResponse()
    {
        juce::AudioBuffer<float> b (2, 2000);
        // The fixed seed gives the same noise in each run. It decays to about 0.0067 of its start,
        // e to the power of -5, by the last frame.
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2000; ++i)
                b.setSample (ch, i, (random.nextFloat() - 0.5f) * std::exp (-i / 400.0f));
        juce::MemoryBlock data;
        {
            // The writer owns this stream. Both go at the end of the inner block, which completes
            // the WAV header and the memory block before they are read below.
            auto* stream = new juce::MemoryOutputStream (data, false);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (b, 0, 2000);
        }
        // The input stream keeps its own copy of the bytes, so it does not depend on the local
        // block.
        return KSImpulseResponse::fromWav (std::make_unique<juce::MemoryInputStream> (data, true), 100);
    }

    // GoogleTest builds a new fixture for each test, so no test sees settings or loads left by
    // another.
    class ReverbTest : public ::testing::Test
    {
    protected:
        juce::File file (const juce::String& name) const { return home.folder().getChildFile (name); }

        // Members are built in this order and destroyed in reverse, so the home exists for the
        // reverb's whole life.
        TemporaryHome home;
        KSReverbV1 reverb;
    };
}

TEST_F (ReverbTest, WetGainFromVolumeSendAndSlot)
{
    struct Case
    {
        int type;
        float volume, send;
        bool lock;
        float expected;
    };
    // Volume and send add up in dB, and the slot's own boost multiplies the result. In the first
    // row -12 dB is 0.251, times 3.548 for slot 2 gives 0.891. Slot 4, the user's response, has no
    // boost.
    const Case cases[] = {
        { 2, 0.0f, -12.0f, false, db (-12.0f) * std::pow (10.0f, 0.55f) },
        { 0, 0.0f, -9.0f, false, db (-9.0f) * std::pow (10.0f, 0.3f) },
        { 1, 6.0f, -6.0f, false, std::pow (10.0f, 0.6f) },
        { 3, -3.0f, -3.0f, false, db (-6.0f) * std::pow (10.0f, 0.5f) },
        { 4, 3.0f, -9.0f, false, db (-6.0f) },
        { 2, -60.0f, -60.0f, false, 0.0f },
        { 2, 0.0f, 6.0f, true, db (-12.0f) * std::pow (10.0f, 0.55f) }, // the locked send keeps -12
    };
    for (const auto& c : cases)
    {
        // Unlocked first, because a lock left on by an earlier row would keep the send from going
        // back to -12. The row's own lock is set only after that.
        reverb.sendLock = false;
        reverb.setSendDb (-12.0f);
        reverb.sendLock = c.lock;
        reverb.setIRType (c.type);
        reverb.setVolumeDb (c.volume);
        reverb.setSendDb (c.send);
        EXPECT_NEAR (reverb.getWetGain(), c.expected, 1.0e-5f) << c.type << " " << c.volume << " " << c.send;
    }
}

TEST (KSImpulseResponseTest, ShelfCommandsByAppliedAndWantedState)
{
    // Applied state (bass, treble, lastShelf) x wanted state: the commands run,
    // the last shelf and the buffer that then holds the response.
    enum Buffer
    {
        plain,
        bass,
        treble
    };
    struct Case
    {
        bool bassApplied, trebleApplied;
        // 2 means the bass shelf was run over the treble one, 3 the treble over the bass. The
        // value changes only when both shelves end up applied, so with a single shelf it keeps
        // what it was.
        int lastShelfBefore;
        bool bassWanted, trebleWanted;
        // 0 runs the bass shelf and 1 the treble shelf, while 3 takes the bass off and 4 the
        // treble. The order counts, since the later shelf works on the result of the earlier one.
        std::initializer_list<int> commands;
        int lastShelf;
        int buffer;
    };
    // Taking off the shelf on top is cheap, taking off the one beneath is not. With treble last
    // (3), dropping treble needs only command 4, as the bass buffer still holds the right result.
    // With bass last (2), the bass buffer contains the treble too, so 4 must be followed by 0.
    const Case cases[] = {
        { false, false, 0, false, false, {}, 0, plain },
        { false, false, 0, true, false, { 0 }, 0, bass },
        { false, false, 0, false, true, { 1 }, 0, treble },
        { false, false, 0, true, true, { 0, 1 }, 3, treble },
        { true, false, 0, false, false, { 3 }, 0, plain },
        { true, false, 0, true, false, { 0 }, 0, bass },
        { true, false, 0, false, true, { 3, 1 }, 0, treble },
        { true, false, 0, true, true, { 1 }, 3, treble },
        { false, true, 0, false, false, { 4 }, 0, plain },
        { false, true, 0, true, false, { 4, 0 }, 0, bass },
        { false, true, 0, false, true, { 1 }, 0, treble },
        { false, true, 0, true, true, { 0 }, 2, bass },
        { true, true, 3, false, false, { 3, 4 }, 3, plain },
        { true, true, 2, true, false, { 4, 0 }, 2, bass },
        { true, true, 3, true, false, { 4 }, 3, bass },
        { true, true, 3, false, true, { 3, 1 }, 3, treble },
        { true, true, 2, false, true, { 3 }, 2, treble },
        { true, true, 2, true, true, { 3, 4, 0, 1 }, 3, treble },
    };

    BiquadFilter bassShelf, trebleShelf;
    bassShelf.design (BiquadFilter::lowShelf, 44100.0f, 160.0f, 0.5f, 9.0f);
    trebleShelf.design (BiquadFilter::highShelf, 44100.0f, 5000.0f, 0.5f, -9.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bassApplied << c.trebleApplied << " last " << c.lastShelfBefore << " -> "
                                         << c.bassWanted << c.trebleWanted);
        auto ir = smallResponse();
        ASSERT_NE (ir, nullptr);
        // Reach the applied state the way the reverb would.
        if (c.lastShelfBefore == 2)
        {
            // Two calls are needed to reach state 2. Asking for both shelves at once from the
            // plain response runs bass then treble and ends in state 3.
            ir->applyFilters (bassShelf, false, trebleShelf, true);
            ir->applyFilters (bassShelf, true, trebleShelf, true);
        }
        else
        {
            ir->applyFilters (bassShelf, c.bassApplied, trebleShelf, c.trebleApplied);
        }
        // Checks the starting point, so that a wrong setup is not mistaken for a wrong transition.
        ASSERT_EQ (ir->bassApplied, c.bassApplied);
        ASSERT_EQ (ir->trebleApplied, c.trebleApplied);
        ASSERT_EQ (ir->lastShelf, c.lastShelfBefore);

        const auto ran = ir->applyFilters (bassShelf, c.bassWanted, trebleShelf, c.trebleWanted);
        EXPECT_TRUE (ran == c.commands);
        EXPECT_EQ (ir->lastShelf, c.lastShelf);
        // Indexed by the Buffer enum, so the order must match it. Addresses are compared, because
        // the buffer in use matters as well as its contents.
        const juce::AudioBuffer<float>* expected[] = { &ir->plain, &ir->bassShelved, &ir->trebleShelved };
        EXPECT_EQ (&ir->currentBuffer(), expected[c.buffer]);

        // What the buffer holds is the wanted shelves over the plain response, whatever the path.
        juce::AudioBuffer<float> reference (2, ir->getLength());
        for (int ch = 0; ch < 2; ++ch)
            reference.copyFrom (ch, 0, ir->plain, ch, 100, ir->getLength());
        if (c.bassWanted)
        {
            // The same filter objects have just been passed to applyFilters and serve the next row
            // too. Without a reset their old state would colour the start of the reference.
            bassShelf.reset();
            bassShelf.process (ir->getLength(), reference.getArrayOfWritePointers());
        }
        // Bass then treble serves as the reference for state 2 as well: two linear filters in
        // series give the same result in either order, up to rounding, which the tolerance covers.
        if (c.trebleWanted)
        {
            trebleShelf.reset();
            trebleShelf.process (ir->getLength(), reference.getArrayOfWritePointers());
        }
        float worst = 0.0f;
        for (int i = 0; i < ir->getLength(); ++i)
            worst = std::max (worst, std::abs (ir->currentBuffer().getSample (1, 100 + i) - reference.getSample (1, i)));
        EXPECT_LT (worst, 1.0e-5f);
    }
}

TEST (KSImpulseResponseTest, GainChangesRedoWhatDependsOnThem)
{
    struct Case
    {
        bool bassApplied, trebleApplied;
        int lastShelfBefore;
        // False means that the treble gain changed.
        bool bassChanged;
        std::initializer_list<int> commands;
        int lastShelf;
    };
    // A shelf that is off needs no work when its gain changes. A changed shelf on top is simply
    // run again, but one beneath forces both to be redone, and it then goes on top: bass changed
    // in state 3 runs 3, 4, 1, 0 and ends in state 2. A further bass change then costs one
    // command.
    const Case cases[] = {
        { true, false, 0, true, { 0 }, 0 },
        { true, false, 0, false, {}, 0 },
        { false, true, 0, false, { 1 }, 0 },
        { false, true, 0, true, {}, 0 },
        { true, true, 2, true, { 0 }, 2 },
        { true, true, 3, true, { 3, 4, 1, 0 }, 2 },
        { true, true, 3, false, { 1 }, 3 },
        { true, true, 2, false, { 3, 4, 0, 1 }, 3 },
        { false, false, 0, true, {}, 0 },
    };
    BiquadFilter bassShelf, trebleShelf;
    bassShelf.design (BiquadFilter::lowShelf, 44100.0f, 160.0f, 0.5f, 6.0f);
    trebleShelf.design (BiquadFilter::highShelf, 44100.0f, 5000.0f, 0.5f, 6.0f);
    for (const auto& c : cases)
    {
        auto ir = smallResponse();
        if (c.lastShelfBefore == 2)
        {
            ir->applyFilters (bassShelf, false, trebleShelf, true);
            ir->applyFilters (bassShelf, true, trebleShelf, true);
        }
        else
        {
            ir->applyFilters (bassShelf, c.bassApplied, trebleShelf, c.trebleApplied);
        }
        // The filters keep their design here. The flag alone says which gain counts as changed, so
        // only the choice of commands is tested.
        const auto ran = ir->queueFilterCommands (bassShelf, trebleShelf, c.bassChanged);
        EXPECT_TRUE (ran == c.commands) << c.bassApplied << c.trebleApplied << c.lastShelfBefore << c.bassChanged;
        EXPECT_EQ (ir->lastShelf, c.lastShelf);
    }
}

TEST (KSImpulseResponseTest, SizeLawOverItsRanges)
{
    const float g = db (-24.0f), G = db (12.0f);
    auto sized = [] (int n, int percent) {
        std::vector<float> x ((size_t) n, 1.0f);
        KSImpulseResponse::applySizeLaw (x.data(), n, percent);
        return x;
    };

    // Below 75 %: 50 % of the 2 s "Hall" fades its first 60,270 frames to -24 dB.
    auto x = sized (88201, 50);
    EXPECT_FLOAT_EQ (x[0], 1.0f);
    EXPECT_NEAR (x[60269], g, 1.0e-6f);
    // The fade is linear in gain, not in dB: half way it stands near 0.53, where a fade even in dB
    // would be at 0.25.
    EXPECT_NEAR (x[30134], 1.0f + (g - 1.0f) * 30134.0f / 60269.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (x[60270], g);
    EXPECT_FLOAT_EQ (x[88200], g);

    // 75..99 %: the tail rises a little, as the presets were voiced.
    x = sized (1001, 90);
    EXPECT_FLOAT_EQ (x[0], 1.0f);
    // The tail gains g scaled by the distance from 100 % over 25: at 90 % that is 1 + 0.4 * 0.063,
    // or about 1.025. The rise is linear, so the middle frame gets half of it.
    EXPECT_NEAR (x[1000], 1.0f + 10.0f * g / 25.0f, 1.0e-6f);
    EXPECT_NEAR (x[500], 1.0f + 0.5f * 10.0f * g / 25.0f, 1.0e-6f);
    // ... and jumps from 74 %, whose tail sits at -24 dB.
    EXPECT_FLOAT_EQ (sized (1001, 74)[1000], g);
    EXPECT_GT (sized (1001, 75)[1000], 1.0f);

    // Above 100 %: up to 150 % lifts the last frame by 12 dB.
    x = sized (1001, 150);
    // The 12 dB factor is added to unity and does not replace it: 1 + 3.98 gives 4.98 at the last
    // frame and about 2.99 in the middle.
    EXPECT_NEAR (x[1000], 1.0f + G, 1.0e-5f);
    EXPECT_NEAR (x[500], 1.0f + 0.5f * G, 1.0e-5f);

    // Compared exactly, because 100 % must leave the samples untouched and not merely close.
    EXPECT_EQ (sized (1001, 100), std::vector<float> (1001, 1.0f));
    // Responses under 3 frames are left as they are.
    for (int n : { 1, 2 })
        for (int percent : { 1, 50, 90, 150 })
            EXPECT_EQ (sized (n, percent), std::vector<float> ((size_t) n, 1.0f)) << n << " " << percent;
    // Three frames: m stays inside 2..n-1.
    x = sized (3, 1);
    EXPECT_FLOAT_EQ (x[0], 1.0f);
    // With m at 2 the fade runs from frame 0 to frame 1, and the frame after it holds the end
    // value.
    EXPECT_NEAR (x[1], g, 1.0e-6f);
    EXPECT_NEAR (x[2], g, 1.0e-6f);
}

TEST_F (ReverbTest, PreDelayKeepsSilenceFromThePad)
{
    ASSERT_TRUE (serviceUntil (reverb, [&] { return reverb.getLastLoad().slot == 2; }));
    EXPECT_EQ (reverb.getLastLoad().start, 96000);
    EXPECT_EQ (reverb.getLastLoad().frames, 88201);

    // 10 ms at 44.1 kHz is 440 samples (the seconds are single precision).
    reverb.setPreDelay (10);
    EXPECT_EQ (reverb.getPreDelaySamples(), 440);
    // Taken before servicing, so the wait ends only on a load newer than this one and not on the
    // one already there.
    const int serial = reverb.getLastLoad().serial;
    ASSERT_TRUE (serviceUntil (reverb, [&] { return reverb.getLastLoad().serial > serial; }));
    // The start moves back into the silence by 440 and the length grows by 440, so the end stays
    // at frame 184,201 and no part of the response is lost.
    EXPECT_EQ (reverb.getLastLoad().start, 95560);
    EXPECT_EQ (reverb.getLastLoad().frames, 88201 + 440);

    // 500 ms at 48 kHz: 24,000 samples of silence.
    reverb.setPreDelay (500);
    // Nothing services the control side before the checks below, so prepare has to make the load
    // for the new rate itself.
    reverb.prepare (48000.0, 512);
    EXPECT_EQ (reverb.getLastLoad().start, 72000);
    EXPECT_EQ (reverb.getLastLoad().preDelaySamples, 24000);
}

TEST_F (ReverbTest, SettingsWhileNotReadyAreAppliedByTheReload)
{
    reverb.setReady (false);
    const int serial = reverb.getLastLoad().serial;
    reverb.setIRType (0);
    reverb.setSize (50);
    reverb.setBassEnabled (true);
    reverb.setBassGain (6.0f);
    reverb.updateControlSide();
    EXPECT_EQ (reverb.getLastLoad().serial, serial) << "not ready: values are only stored";

    reverb.setReady (true);
    reverb.reloadCurrentIR();
    reverb.updateControlSide();
    const auto load = reverb.getLastLoad();
    // One load carries all the settings stored while not ready, not one load for each of them.
    EXPECT_EQ (load.serial, serial + 1);
    EXPECT_EQ (load.slot, 0);
    EXPECT_TRUE (reverb.withSlot (0, [&] (const KSImpulseResponse& ir) {
        EXPECT_EQ (ir.sizePercent, 50);
        EXPECT_TRUE (ir.bassApplied);
        EXPECT_FALSE (ir.trebleApplied);
        EXPECT_EQ (load.source, &ir.bassShelved);
    }));
}

TEST_F (ReverbTest, BassThenTrebleThenBassOffReshelvesTheUnshelvedResponse)
{
    reverb.setBassEnabled (true);
    reverb.updateControlSide();
    reverb.setTrebleEnabled (true);
    reverb.updateControlSide();
    // Treble was switched on second, so it was run over the shelved bass and its buffer holds both
    // shelves.
    reverb.withSlot (2, [&] (const KSImpulseResponse& ir) {
        EXPECT_EQ (ir.lastShelf, 3);
        EXPECT_EQ (reverb.getLastLoad().source, &ir.trebleShelved);
    });
    // The treble buffer still contains the bass, so the treble has to be run again over the plain
    // response. The source address stays the same, and the applied flags are what tell the two
    // states apart.
    reverb.setBassEnabled (false);
    reverb.updateControlSide();
    reverb.withSlot (2, [&] (const KSImpulseResponse& ir) {
        EXPECT_FALSE (ir.bassApplied);
        EXPECT_TRUE (ir.trebleApplied);
        EXPECT_EQ (reverb.getLastLoad().source, &ir.trebleShelved);
    });
}

TEST_F (ReverbTest, UserResponsesAreCheckedBeforeTheyReplaceSlotFour)
{
    ASSERT_TRUE (writeWav (file ("ok.wav"), impulseAt (4801, 4800), 48000.0));
    ASSERT_TRUE (reverb.setUserIRPath (file ("ok.wav").getFullPathName()));
    ASSERT_EQ (reverb.slotCount(), 5);

    file ("folder.wav").createDirectory();
    file ("text.wav").replaceWithText ("RIFF but not really");
    ASSERT_TRUE (writeWav (file ("empty.wav"), silence (2, 0), 44100.0));
    // Twenty seconds and one frame at 8 kHz: over the limit.
    ASSERT_TRUE (writeWav (file ("long.wav"), silence (1, 8000 * 20 + 1), 8000.0, 16));
    // 160,000 frames are exactly twenty seconds, and the limit itself is still accepted.
    ASSERT_TRUE (writeWav (file ("twenty.wav"), silence (1, 8000 * 20), 8000.0, 16));
    // These bytes are 64 frames at 8 bits or 16 frames at 32 bits. The nineteen seconds claimed
    // below are within the length limit, so that file has to be refused for the samples it lacks.
    const juce::MemoryBlock bytes (64, true);
    // Claims nineteen seconds at 48 kHz and holds 64 frames.
    ASSERT_TRUE (writeRawWav (file ("claims.wav"), 1, 48000, 8, 48000 * 19, bytes));
    ASSERT_TRUE (writeRawWav (file ("gigahertz.wav"), 1, 1000000000, 8, 64, bytes));
    auto notANumber = bytes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte 20 is the start of the sixth 32-bit sample, so a single bad value in the middle must be
    // enough to refuse the file.
    notANumber.copyFrom (&nan, 20, sizeof (nan));
    ASSERT_TRUE (writeRawWav (file ("nan.wav"), 3, 48000, 32, 64, notANumber));
    // Has the same header as nan.wav but zero samples, which shows that the refusal is due to the
    // NaN and not to the format.
    ASSERT_TRUE (writeRawWav (file ("raw.wav"), 3, 48000, 32, 64, bytes));

    const struct
    {
        juce::String path;
        bool accepted;
    } cases[] = {
        { "", false },
        { file ("folder.wav").getFullPathName(), false },
        { file ("missing.wav").getFullPathName(), false },
        { file ("text.wav").getFullPathName(), false },
        { file ("empty.wav").getFullPathName(), false },
        { file ("long.wav").getFullPathName(), false },
        { file ("claims.wav").getFullPathName(), false },
        { file ("gigahertz.wav").getFullPathName(), false },
        { file ("nan.wav").getFullPathName(), false },
        { "relative/ok.wav", false },
        { file ("ok.wav").getFullPathName(), true }, // already there
        { file ("twenty.wav").getFullPathName(), true },
        { file ("raw.wav").getFullPathName(), true },
    };
    for (const auto& c : cases)
    {
        // Read anew for each row, since an accepted file changes what a later refusal must leave
        // in place.
        juce::String before;
        reverb.withSlot (4, [&] (const KSImpulseResponse& ir) { before = ir.path; });
        EXPECT_EQ (reverb.setUserIRPath (c.path), c.accepted) << c.path;
        // The path asked for is remembered even when the file is refused, while slot 4 keeps the
        // path of the response it really holds. The two are therefore checked separately.
        EXPECT_EQ (reverb.getUserIRPath(), c.path);
        EXPECT_EQ (reverb.slotCount(), 5);
        juce::String after;
        reverb.withSlot (4, [&] (const KSImpulseResponse& ir) { after = ir.path; });
        EXPECT_EQ (after, c.accepted ? c.path : before) << c.path;
    }
}

TEST_F (ReverbTest, AUserResponsePlaysAtItsOwnRate)
{
    // An echo 0.1 s after the impulse in a 48 kHz file: 4410 samples at 44.1 kHz.
    ASSERT_TRUE (writeWav (file ("echo.wav"), impulseAt (4801, 4800), 48000.0));
    reverb.setIRType (4); // no slot 4 yet: the gain changes, nothing loads
    reverb.updateControlSide();
    EXPECT_EQ (reverb.getLastLoad().slot, 2);

    ASSERT_TRUE (reverb.setUserIRPath (file ("echo.wav").getFullPathName()));
    reverb.reloadCurrentIR();
    reverb.updateControlSide();
    EXPECT_EQ (reverb.getLastLoad().slot, 4);
    EXPECT_EQ (reverb.getLastLoad().rate, 48000.0);
    reverb.setEnabled (true);

    std::vector<float> input (8192, 0.0f);
    input[0] = 1.0f;
    // Stays at -1 if no try succeeds before the deadline, which fails the check at the end.
    int echoAt = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Each try starts from an empty convolution.
        reverb.resetConvolution();
        const auto out = play (reverb, input);
        // Looks for the loudest sample. Until the new response has been taken over the peak lies
        // elsewhere or is too weak, and the loop tries again.
        int peak = 0;
        for (int i = 0; i < (int) out.size(); ++i)
            if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) peak]))
                peak = i;
        // 4800 frames at 48 kHz are 0.1 s, or 4410 samples at 44.1 kHz. Played without resampling,
        // the echo would come at 4800, far outside the two samples allowed.
        if (std::abs (out[(size_t) peak]) > 1.0e-3f && std::abs (peak - 4410) <= 2)
        {
            echoAt = peak;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_NEAR (echoAt, 4410, 2);
}

TEST_F (ReverbTest, SwitchingOffFadesOutOverATenthOfASecondThenStops)
{
    reverb.setEnabled (true);
    std::vector<float> noise (44100);
    juce::Random random (3);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;
    const auto sounding = play (reverb, noise);
    float level = 0.0f;
    for (size_t i = 40000; i < 44100; ++i)
        level = std::max (level, std::abs (sounding[i]));
    // The reverb must be audible before the fade, or the silence checked afterwards would prove
    // nothing.
    ASSERT_GT (level, 1.0e-3f);

    // The fade ends 4410 samples in, inside the ninth block, which is silent
    // after it; the module then stops running the reverb.
    reverb.setEnabled (false);
    EXPECT_TRUE (reverb.isFadingOut());
    // Nine blocks are 4608 samples, just past the end of the fade at 4410. The input goes on as
    // noise, so the zeros after that point come from the fade and not from a silent input.
    const auto fading = play (reverb, std::vector<float> (noise.begin(), noise.begin() + 9 * 512));
    EXPECT_FALSE (reverb.isFadingOut());
    EXPECT_GT (std::abs (fading[100]), 0.0f);
    for (size_t i = 4410; i < fading.size(); ++i)
        ASSERT_EQ (fading[i], 0.0f) << i;

    // Switching on drops the old tail and cancels a running fade.
    reverb.setEnabled (true);
    reverb.setEnabled (false);
    reverb.setEnabled (true);
    EXPECT_FALSE (reverb.isFadingOut());
    // With silence as input, anything other than zero in the output could only be the old tail.
    const std::vector<float> silence (4096, 0.0f);
    for (float x : play (reverb, silence))
        ASSERT_EQ (x, 0.0f);
}

TEST_F (ReverbTest, TheAudioThreadNeverAllocatesWhileResponsesChange)
{
    reverb.setEnabled (true);
    reverb.meteringOn = true;
    std::vector<float> l (512), r (512), outL (512), outR (512);
    for (int i = 0; i < 512; ++i)
        l[(size_t) i] = r[(size_t) i] = 0.3f * (float) std::sin (i * 0.07);

    // The control side works on its own thread, as the worker does, until it
    // has loaded a dozen responses while the audio thread kept playing.
    const int target = reverb.getLastLoad().serial + 12;
    // enough tells the audio loop that the target is reached, and stop ends the control thread.
    // They are separate so that the control side goes on working while the last blocks run.
    std::atomic<bool> stop { false }, enough { false };
    std::thread control ([&] {
        while (! stop.load())
        {
            if (! reverb.updateControlSide())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (reverb.getLastLoad().serial >= target)
                enough = true;
        }
    });

    // Starts at 1, so the test cannot pass unless the counter was really read.
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        AllocationCounter counter;
        const float* in[2] = { l.data(), r.data() };
        float* out[2] = { outL.data(), outR.data() };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        for (int b = 0; ! enough.load() && std::chrono::steady_clock::now() < deadline; ++b)
        {
            // Host automation on the audio thread.
            switch (b % 8)
            {
                // The sizes can run from 40 to 136 %, which takes in the ranges below 75 %, from
                // 75 to 99 % and above 100 %.
                case 0: reverb.setSize (40 + b % 100); break;
                // Alternates: on at block 1, off at block 9, on again at block 17.
                case 1: reverb.setBassEnabled (b % 16 == 1); break;
                case 2: reverb.setTrebleGain ((float) (b % 13)); break;
                case 3: reverb.setTrebleEnabled (true); break;
                case 4: reverb.setIRType (b % 4); break;
                case 5: reverb.setPreDelay (b % 300); break;
                // Off at block 6 and on again at block 14. Those eight blocks are 4096 samples,
                // short of the 4410 of a fade at 44.1 kHz, so a running fade is cancelled.
                case 6: reverb.setEnabled (b % 48 != 6); break;
                // The remainder takes the sign of -b, so the volume stays between -19 and 0 dB.
                default: reverb.setVolumeDb ((float) (-b % 20)); break;
            }
            // Every ninth block is mono. As 9 and 8 share no factor, the mono block falls on a
            // different setting each time until all eight have had one.
            reverb.process (in, out, b % 9 == 0 ? 1 : 2, 512);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        // The last response published is taken over here too.
        for (int b = 0; b < 4; ++b)
        {
            reverb.process (in, out, 2, 512);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        heapCalls = counter.heapCalls();
    });
    stop = true;
    control.join();
    EXPECT_TRUE (enough.load());
    EXPECT_EQ (heapCalls, 0u);
}

// 3 s of Size automation, with the real control worker and the
// convolution's loader, at block pace and at render pace: the loads keep up
// (the requests that pile up are served by one response), the response installed at the end is the one the last
// change asked for, and the audio thread never touches the heap.
TEST (ReverbSizeAutomation, TheNewestSizeArrivesLastWithoutHeapCallsOnTheAudioThread)
{
    // Held outside the loop, so the same shared worker serves both paces.
    juce::SharedResourcePointer<KSControlWorker> worker;
    for (bool blockPace : { true, false })
    {
        KSReverbV1 reverb;
        reverb.setIRType (3);
        reverb.prepare (48000.0, 512);
        reverb.setEnabled (true);
        worker->add (reverb);
        const int serialBefore = reverb.getLastLoad().serial;

        // 281 blocks, rounded down, which makes the limit for the render pace below 140 loads.
        constexpr int blocks = 3 * 48000 / 512;
        size_t heapCalls = 1;
        int lastSize = 0;
        bool installed = false;
        runOnAudioThread ([&] {
            std::vector<float> l (512), r (512), outL (512), outR (512);
            for (int i = 0; i < 512; ++i)
                l[(size_t) i] = r[(size_t) i] = 0.3f * (float) std::sin (i * 0.07);
            const float* in[2] = { l.data(), r.data() };
            float* out[2] = { outL.data(), outR.data() };
            juce::Random random (blockPace ? 1 : 2);
            // Created after the vectors, whose allocations on this thread would otherwise be
            // counted.
            AllocationCounter counter;
            auto next = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b)
            {
                // nextInt (181) gives 0 to 180, so the sizes go from 20 to 200 %.
                lastSize = 20 + random.nextInt (181);
                reverb.setSize (lastSize);
                reverb.process (in, out, 2, 512);
                // 512 frames at 48 kHz last 10.667 ms. Waiting for a time that advances by a fixed
                // step keeps the pace even, since the work done in a block does not add to the
                // wait.
                if (blockPace)
                    std::this_thread::sleep_until (next += std::chrono::microseconds (10667));
            }
            // Blocks go on until the last size plays (a generous bound, not a timing).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            // The load is copied once, so size and serial belong to the same one. The size alone
            // would not do: it shows that the response was made, and the installed serial shows
            // that the convolution has taken it over.
            auto plays = [&] {
                const auto load = reverb.getLastLoad();
                return load.sizePercent == lastSize && reverb.getInstalledSerial() == load.serial && ! reverb.isLoading();
            };
            while (! plays() && std::chrono::steady_clock::now() < deadline)
            {
                reverb.process (in, out, 2, 512);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            installed = plays();
            // The crossfade ends and hands the old engine back.
            for (int b = 0; b < 10; ++b)
                reverb.process (in, out, 2, 512);
            heapCalls = counter.heapCalls();
        });
        // The reverb ends with this pass of the loop, so it must leave the worker first.
        worker->remove (reverb);
        EXPECT_TRUE (installed) << (blockPace ? "block pace" : "render pace");
        EXPECT_EQ (heapCalls, 0u) << (blockPace ? "block pace" : "render pace");
        // Changes faster than responses can be made are served together.
        if (! blockPace)
        {
            EXPECT_LT (reverb.getLastLoad().serial - serialBefore, blocks / 2);
        }
    }
}

// A level check, not a race: the thread-sanitized copy of this file leaves
// it out (it would cost some ten seconds there).
#if ! defined(__SANITIZE_THREAD__)
TEST (ReverbRates, TheWetLevelOfALowSineIsTheSameAtEveryRate)
{
    // The same response, resampled to each rate: a 200 Hz sine comes back at
    // the level it has at the response's own 44.1 kHz.
    auto wetLevelDb = [] (double rate) {
        KSReverbV1 r;
        r.setIRType (0);        // "Room", 0.95 s
        r.prepare (rate, 1024); // a new block size: the response is built at once, also at 44.1 kHz
        // The last 0.3 s start at 1.1 s, after the 0.95 s response has filled up, so the level is
        // steady. They hold 60 periods of the sine, which keeps its phase from affecting the mean.
        const int total = (int) (1.4 * rate), measured = (int) (0.3 * rate);
        std::vector<float> in ((size_t) total);
        for (int i = 0; i < total; ++i)
            in[(size_t) i] = 0.5f * (float) std::sin (6.283185307179586 * 200.0 * i / rate);
        const auto out = play (r, in);
        double sum = 0.0;
        for (int i = total - measured; i < total; ++i)
            sum += (double) out[(size_t) i] * out[(size_t) i];
        return 10.0 * std::log10 (sum / measured);
    };
    // The reference is measured in the same way and not written as a number, so only differences
    // between rates count.
    const double reference = wetLevelDb (44100.0);
    for (double rate : { 48000.0, 88200.0, 96000.0, 192000.0 })
        EXPECT_NEAR (wetLevelDb (rate), reference, 0.5) << rate;
}
#endif
