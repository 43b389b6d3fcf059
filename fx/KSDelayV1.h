#pragma once

#include "fx/CircularBuffer.h"
#include "fx/KSWaveSimple.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

// One echo line of the delay: a feedback delay whose time is a note value at
// a tempo, with feedback, volume, pan and an optional low-cut and high-cut on
// its output (never inside the feedback loop).
//
// Threads. The setters run on any thread, the audio thread included: they
// store numbers in atomics and count a serial; the audio thread takes the
// new time and filter designs over in beginBlock(), so nothing is resized,
// re-designed or replaced under a reader. The storage is allocated once for
// the longest time (maxSeconds) at the highest rate met so far, so a new
// time only sets a length: the first lap after it reads silence instead of
// the old echo, which is what clearing the line would give, at no cost.
// setSampleRate() runs on the preparing thread while no block is processed.
class KSDelayTap
{
public:
    static constexpr int numGrids = 18;
    // Fractions of a whole note, by "FX-Delay-Grid": straight, triplet, dotted.
    static constexpr double noteLengths[numGrids] = { 1.0,       0.5,        0.25,   0.125, 0.0625, 0.03125,
                                                      2.0 / 3.0, 1.0 / 3.0,  1.0 / 6.0, 1.0 / 12.0, 1.0 / 24.0, 1.0 / 48.0,
                                                      1.5,       0.75,       0.375,  0.1875, 0.09375, 0.046875 };
    // The longest echo; longer times are held here.
    static constexpr double maxSeconds = 30.0;
    static constexpr int minBpm = 1, maxBpm = 300;
    static constexpr float cutQ = 0.7071f;

    // [message]
    KSDelayTap();
    KSDelayTap (const KSDelayTap&) = delete;
    KSDelayTap& operator= (const KSDelayTap&) = delete;

    // [message] Preparing thread, while no block runs: the echo cleared at any rate;
    // at a new rate storage for maxSeconds (grown only when the rate is
    // higher than any before) and the filters re-designed.
    void setSampleRate (double rate);

    // [any] Any thread. The tempo is a whole number of BPM from 1 to 300 (the
    // integer part; anything below 1 is 1); a beat unit below 1 is 1.
    void setTempo (double bpm, int beatUnit);
    // [any] Any thread: index into noteLengths, held inside it.
    void setGrid (int grid);
    // [any] Any thread: the integer part. A time change that changes the length
    // in samples clears the echo.
    void setSlaps (float slaps);
    // [any]
    void setLowCutHz (float hz);
    // [any]
    void setHighCutHz (float hz);
    // [any] -100..100: at or below 0 the right side is attenuated, above 0 the left.
    void setPan (float pan);
    // [any] -100 dB or lower silences the tap; its line keeps running.
    void setVolumeDb (float db);
    // [any]
    void setFeedbackPercent (float percent);
    // [any]
    void setLowCutOn (bool on) { lowCutOn = on; }
    // [any]
    void setHighCutOn (bool on) { highCutOn = on; }
    // [any]
    void setActivated (bool on) { activated = on; }
    // [any]
    void setSwitchedOn (bool on) { switchedOn = on; }

    // [any] beatUnit x note length x slaps x 60 / bpm, uncapped.
    static double timeSecondsFor (int beatUnit, int grid, int slaps, double bpm) noexcept;
    // [any] The tempo as the tap keeps it.
    static double limitBpm (double bpm) noexcept;
    // [any] Samples of a time at a rate: the integer part, at least 1, at most maxSeconds' worth.
    static int lengthFor (double seconds, double rate) noexcept;

    // [any] Stored settings (any thread).
    double getTimeSeconds() const noexcept;
    // [any]
    int getLengthSamples() const noexcept { return lengthFor (getTimeSeconds(), sampleRate.load()); }
    // [any]
    double getBpm() const noexcept { return bpm.load(); }
    // [any]
    int getBeatUnit() const noexcept { return beatUnit.load(); }
    // [any]
    int getGrid() const noexcept { return grid.load(); }
    // [any]
    int getSlaps() const noexcept { return slaps.load(); }
    // [any]
    float getFeedback() const noexcept { return feedback.load(); }
    // [any]
    float getVolumeGain() const noexcept { return volumeGain.load(); }
    // [any]
    float getPan() const noexcept { return pan.load(); }
    // [any]
    static float panGainLeftFor (float pan) noexcept;
    // [any]
    static float panGainRightFor (float pan) noexcept;
    // [any]
    float getLowCutHz() const noexcept { return lowCutHz.load(); }
    // [any]
    float getHighCutHz() const noexcept { return highCutHz.load(); }
    // [any]
    bool isLowCutOn() const noexcept { return lowCutOn.load(); }
    // [any]
    bool isHighCutOn() const noexcept { return highCutOn.load(); }
    // [any]
    bool isActivated() const noexcept { return activated.load(); }
    // [any]
    bool isSwitchedOn() const noexcept { return switchedOn.load(); }
    // [any]
    double getSampleRate() const noexcept { return sampleRate.load(); }
    // [audio] or [message] Samples the storage holds per channel.
    int getCapacity() const noexcept { return capacity; }

    // [audio] Audio thread, at the start of a block in which the tap sounds: takes a
    // new time (the echo restarts empty) and new filter designs over.
    void beginBlock() noexcept;
    // [audio] Audio thread: one sample in, the tap's output added to out.
    void processMono (float in, float& out) noexcept;
    // [audio]
    void processStereo (float inLeft, float inRight, float& outLeft, float& outRight) noexcept;
    // [audio] Audio thread: n samples of both channels through the line; the echo
    // before the filters goes to out[i * stride] (left) and out[i * stride + 1].
    void runLines (const float* inLeft, const float* inRight, int n, float* out, int stride) noexcept;

    // [audio] Audio side, for the delay's filter pass: the block's cut filters (null
    // when off), their coefficients (b0, b1, b2, a1, a2) and each channel's
    // state (the framework's transposed direct form II: two values).
    const float* lowCutForBlock() const noexcept
    {
        return blockLowCut ? lowCutCoefficients->getRawCoefficients() : nullptr;
    }
    // [audio]
    const float* highCutForBlock() const noexcept
    {
        return blockHighCut ? highCutCoefficients->getRawCoefficients() : nullptr;
    }
    // [audio]
    float (&lowCutState (int channel) noexcept)[2] { return lowState[channel]; }
    // [audio]
    float (&highCutState (int channel) noexcept)[2] { return highState[channel]; }
    // [audio]
    float getBlockGainLeft() const noexcept { return gainLeft; }
    // [audio]
    float getBlockGainRight() const noexcept { return gainRight; }
    // [audio] Audio side: the length in force.
    int getAppliedLength() const noexcept { return length; }
    // [audio] or [message] Audio thread (or the preparing thread while no block runs): the line
    // starts empty, the filters silent.
    void restart() noexcept;

private:
    struct FreeDeleter
    {
        void operator() (float* p) const noexcept { std::free (p); }
    };
    using Storage = std::unique_ptr<float[], FreeDeleter>;

    void markTimeChanged() noexcept { ++timeSerial; }
    // A moved frequency re-designs its own filter only.
    void markFiltersChanged (bool low, bool high) noexcept
    {
        if (low)
            ++lowCutSerial;
        if (high)
            ++highCutSerial;
    }
    void designFilters (bool low, bool high) noexcept;

    // Settings, written by the setters on any thread.
    std::atomic<double> bpm { 60.0 };
    std::atomic<int> beatUnit { 1 }, grid { 1 }, slaps { 2 };
    std::atomic<float> feedback { 0.5f }, volumeGain { 1.0f }, pan { 0.0f };
    std::atomic<float> lowCutHz { 150.0f }, highCutHz { 3000.0f };
    std::atomic<bool> lowCutOn { false }, highCutOn { false }, activated { false }, switchedOn { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<unsigned> timeSerial{ 1 }, lowCutSerial{ 1 }, highCutSerial{ 1 };

    // Storage: calloc'd, so the pages of a long line cost memory only once written.
    Storage left, right;
    int capacity = 0;

    // Audio side.
    int position = 0, length = 1;
    bool filled = false;
    unsigned appliedTimeSerial = 0, appliedLowCutSerial = 0, appliedHighCutSerial = 0;
    float blockFeedback = 0.5f, gainLeft = 1.0f, gainRight = 1.0f;
    bool blockLowCut = false, blockHighCut = false;
    juce::dsp::IIR::Coefficients<float>::Ptr lowCutCoefficients, highCutCoefficients;
    // The cut filters as the framework's IIR filter runs them (in float,
    // transposed direct form II), with the state kept here so the delay can
    // run all taps' filters side by side.
    float lowState[2][2]{}, highState[2][2]{};
    static float filter (const float* c, float (&state)[2], float x) noexcept
    {
        const float y = c[0] * x + state[0];
        state[0] = c[1] * x - c[3] * y + state[1];
        state[1] = c[2] * x - c[4] * y;
        return y;
    }
};

// The echo branch of the effects chain: six taps summed, sent once at the
// send level (added to the dry block) and once at the reverb-send level
// (fed to the reverb with the dry block). With several active taps both
// sends are divided by their number and the right input enters the taps
// 7 ms late, which widens the echoes.
//
// Threads. Every setter may run on any thread. Activation and switching are
// counted under tapLock on the control side only (held for a few
// instructions; the audio thread never takes it): the recount publishes the
// active taps and their count as one word, which process() reads once per
// block, so a block never sees half a change. The send levels are plain
// atomics. process() belongs to the audio thread; the meter rings are read
// by the editor. setSampleRate() runs on the preparing thread while no block runs.
class KSDelayV1
{
public:
    static constexpr int numTaps = 6;
    static constexpr float rightDelaySeconds = 0.007f;
    static constexpr float metersPerSecond = 50.0f;
    static constexpr float meterFloorDb = -200.0f;
    static constexpr float defaultSendDb = -9.0f;
    // The longest piece process() works on at once; longer blocks are cut.
    static constexpr int maxPiece = 512;

    // [message]
    KSDelayV1();
    KSDelayV1 (const KSDelayV1&) = delete;
    KSDelayV1& operator= (const KSDelayV1&) = delete;

    // [message] Preparing thread, while no block runs: every tap and the right-channel
    // delay; every line starts empty, whatever the rate.
    void setSampleRate (double rate);
    // [audio] Audio thread: the chain did not run the delay in this block, so every
    // line starts empty when it runs again.
    void skipBlock() noexcept { previousMask = 0; }
    // [audio] or [message]
    double getSampleRate() const noexcept { return sampleRate; }

    // [any] Any thread: every tap's tempo (the processor's host-tempo hook and the dispatcher).
    void setTempo (double bpm, int beatUnit);
    // [any] Any thread: every tap's grid.
    void setGrid (int grid);
    // [any] Any thread. Controls: 0 low-cut Hz, 1 high-cut Hz, 2 pan, 3 volume dB,
    // 4 slaps, 5 low-cut on, 6 high-cut on, 7 feedback %, 8 activated, 9 switched on.
    void setTapParameter (int tap, int control, float value);
    // [any]
    void setTapSlaps (int tap, int slaps) { setTapParameter (tap, 4, (float) slaps); }
    // [any]
    void setTapSwitched (int tap, bool on) { setTapParameter (tap, 9, on ? 1.0f : 0.0f); }
    // [any]
    void setTapActivated (int tap, bool on) { setTapParameter (tap, 8, on ? 1.0f : 0.0f); }
    // [any] Any thread: activates the first tap that is not activated; -1 when all are.
    int addTap();
    // [any] Any thread: recounts the activated and the sounding taps. With none
    // sounding the send scale keeps its last value.
    void updateActiveTaps();

    // [any] Any thread; ignored while sendLock is set. -100 dB or lower is silence.
    void setSendLevelDb (float db);
    // [any]
    void setReverbSendLevelDb (float db);

    // Set by the delay editor: its lock button, and while its meters show.
    std::atomic<bool> sendLock { false };
    std::atomic<bool> meteringOn { false };
    juce::String presetName { "Preset" };

    // [any] Any thread.
    KSDelayTap& tap (int index) noexcept { return *taps[(size_t) index]; }
    // [any]
    const KSDelayTap& tap (int index) const noexcept { return *taps[(size_t) index]; }
    // [any]
    int getActivatedCount() const noexcept { return unpackActivated (published.load()); }
    // [any]
    int getActiveCount() const noexcept { return unpackActive (published.load()); }
    // [any]
    bool hasActiveTap() const noexcept { return getActiveCount() > 0; }
    // [any] 1 / the number of sounding taps at the last recount that found any; 0 before.
    float getMixScale() const noexcept;
    // [any]
    float getSendDb() const noexcept { return sendDb.load(); }
    // [any]
    float getReverbSendDb() const noexcept { return reverbSendDb.load(); }
    // [any] What the next block multiplies the summed echo by.
    float getSendGain() const noexcept { return sendFactor.load() * getMixScale(); }
    // [any]
    float getReverbSendGain() const noexcept { return reverbSendFactor.load() * getMixScale(); }

    // [audio] Audio thread. Reads numChannels (1 or 2) channels of input and writes
    // the echo at the send level to delayOut and at the reverb-send level to
    // reverbSend (the same number of channels). The caller runs it only while
    // a tap sounds; with none it writes silence.
    void process (const float* const* input, int numChannels, int numSamples, float* const* delayOut,
                  float* const* reverbSend) noexcept;

    // Meter rings (audio thread writes, the editor pops): input, echo send
    // (with the send gain of its loudest sample) and reverb send, per side.
    // A mono block feeds the left rings only.
    KSWaveHistory inputLeft, inputRight;
    KSWaveSend sendLeft, sendRight;
    KSWaveHistory reverbSendLeft, reverbSendRight;
    // [message] Editor: drops the values waiting in the six rings.
    void resetMeters() noexcept;

private:
    static unsigned pack (unsigned mask, int activatedCount, int activeCount, int divisor) noexcept
    {
        return mask | ((unsigned) activatedCount << 6) | ((unsigned) activeCount << 9) | ((unsigned) divisor << 12);
    }
    static unsigned unpackMask (unsigned w) noexcept { return w & 63u; }
    static int unpackActivated (unsigned w) noexcept { return (int) ((w >> 6) & 7u); }
    static int unpackActive (unsigned w) noexcept { return (int) ((w >> 9) & 7u); }
    static int unpackDivisor (unsigned w) noexcept { return (int) ((w >> 12) & 7u); }
    static float factorOf (float db) noexcept;

    void processPiece (unsigned word, const float* const* input, int numChannels, int offset, int n,
                       float* const* delayOut, float* const* reverbSend) noexcept;

    std::array<std::unique_ptr<KSDelayTap>, numTaps> taps;
    // Control side only: serialises recounts.
    juce::SpinLock tapLock;
    std::atomic<unsigned> published { 0 };
    std::atomic<bool> rightDelayClearRequested { false };
    std::atomic<float> sendDb { defaultSendDb }, reverbSendDb { defaultSendDb };
    std::atomic<float> sendFactor, reverbSendFactor;

    // Audio side.
    CircularBufferMono rightDelay { rightDelaySeconds, 44100.0f };
    std::array<KSDelayTap*, numTaps> activeTaps {};
    // The taps that ran in the last block.
    unsigned previousMask = 0;
    std::vector<float> delayedRight;
    // Each sounding tap's echo, sample by sample in lanes of (tap, channel):
    // the filter pass runs four lanes per vector.
    static constexpr int lanes = 2 * numTaps;
    std::vector<float> echoes;
    void filterEchoes (int count, int n) noexcept;
    std::vector<int> meterBoundaries;
    double sampleRate = 0.0;
};
