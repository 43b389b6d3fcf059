#pragma once

#include "fx/EnvelopeDetectorV1.h"
#include "fx/KSWaveSimple.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

// Window, FFT and mapping of a spectrum onto the display points (501 points
// from 20 Hz to 20 kHz, spaced logarithmically). Set up on the preparing
// thread; analyse() runs on the editor's thread.
class EQSpectrumAnalyser
{
public:
    EQSpectrumAnalyser();

    // FFT size by rate: below 44.1 kHz 1024; 44.1 and 48 kHz 2048; 88.2 and
    // 96 kHz 4096; any other rate 8192.
    static int fftSizeFor (float rate) noexcept;

    // Re-initialises when the rate differs.
    void setSampleRate (float rate);
    void setPointCount (int count);

    // Linear magnitudes of one window of fftSize samples (a full-scale sine
    // gives about fftSize / 2): a cubic B-spline through the bins up to
    // splineLimitHz, the raw bins above.
    void analyse (const float* samples, std::vector<double>& frame);

    float sampleRate = 44100.0f;
    int pointCount = 501;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    std::vector<float> displayFrequencies;
    std::vector<int> binIndex;
    int splineLimitHz = 5000;
    int splineBins = 0;
    float binsPerHz = 0.0f, hzPerBin = 0.0f;
    int fftSize = 2048;

private:
    void initialise();

    std::vector<float> work;
    std::vector<double> magnitudes;
};

// Keeps the last fftSize samples of channel 0 and hands them over once per
// period of hop samples (rate / 15). Audio thread; built on the preparing thread.
class SpectrumBlockCollector
{
public:
    SpectrumBlockCollector (int fftSize, float sampleRate);

    // Feeds n samples; onWindow (older part, count, newer part, count) runs at
    // the end of every period with the window in time order.
    template <typename OnWindow>
    void collect (const float* samples, int n, OnWindow&& onWindow) noexcept
    {
        int done = 0;
        while (done < n)
        {
            const int piece = std::min (n - done, hop - position);
            write (samples + done, piece);
            done += piece;
            position += piece;
            if (position >= hop)
            {
                position = 0;
                onWindow (buffer.data() + writeIndex, fftSize - writeIndex, buffer.data(), writeIndex);
            }
        }
    }

    std::vector<float> buffer;
    float rate = 15.0f;
    int hop;
    int position = 0;
    int fftSize;

private:
    void write (const float* samples, int n) noexcept;

    int writeIndex = 0;
};

class KSEQHistory;

// The queue of one direction's spectrum frames, from the audio thread to the
// editor: 32 slots, one always free, so at most 31 frames wait and a full
// queue drops new ones. The audio thread queues the raw window of each
// frame; the editor's popInto turns the oldest into the smoothed spectrum,
// so the FFT and the spline never run on the audio thread. One producer
// (audio thread), one consumer (the editor's timer).
class SpectrumBlockFifo
{
public:
    static constexpr int defaultCapacity = 32;

    // [message]
    SpectrumBlockFifo (KSEQHistory& owner, std::vector<double>& spectrum, int windowLength);

    // [audio] Audio thread: copies one window given in two parts; false (and nothing
    // queued) when full.
    bool push (const float* first, int firstCount, const float* second, int secondCount) noexcept;

    // [message] Editor: folds the oldest frame into the smoothed spectrum and writes
    // it, as floats, to dst[1], dst[3], dst[5]... (the y coordinates of an
    // interleaved vertex array). False, dst untouched, when nothing waits.
    bool popInto (float* dst);

    // [any]
    int readyCount() const noexcept;

    // [message] Preparing thread, with no block processed: new window length, queue emptied.
    void setBlockLength (int length);

    const int capacity = defaultCapacity;
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    std::vector<std::vector<float>> blocks;
    int blockLength;

private:
    KSEQHistory& owner;
    std::vector<double>& spectrum;
};

// The EQ's analyser and level histories: input and output spectra as
// smoothed magnitudes at the display points, and the levels of the EQ's left
// and right output.
//
// Threads: capture() on the audio thread (the effects module feeds it while
// the EQ's historyEnabled is set); popSpectra(), the queues' popInto() and
// resetLevels() on the editor's timer; setSampleRate() on the preparing
// thread while no block is processed. capture() never allocates.
class KSEQHistory
{
public:
    // [message]
    KSEQHistory();

    // [message]
    void setSampleRate (float rate);

    // [audio] One chunk of 1 or 2 channels, before (isInput) or after the EQ.
    void capture (const juce::dsp::AudioBlock<float>& block, bool isInput) noexcept;

    // [message] Pops one frame from each queue; true when either gave one.
    bool popSpectra (float* inputDst, float* outputDst);

    // [message] Forgets the latest frame and every level waiting for the editor.
    void resetLevels();

    // [audio] or [message]
    SpectrumBlockFifo& getInputFifo() noexcept { return *inputFifo; }
    // [audio] or [message]
    SpectrumBlockFifo& getOutputFifo() noexcept { return *outputFifo; }

    float displayRate = 50.0f;
    std::atomic<bool> levelsOn { true };
    std::atomic<bool> spectrumOn { true };
    float spectrumRate = 15.0f;
    int pointCount = 0;
    std::unique_ptr<SpectrumBlockCollector> inputCollector, outputCollector;
    std::vector<double> inputSpectrum, outputSpectrum;
    std::unique_ptr<SpectrumBlockFifo> inputFifo, outputFifo;
    EQSpectrumAnalyser analyser;
    KSWaveHistory leftLevel, rightLevel;
    EnvelopeDetectorV1 attack, release;
    std::vector<double> frame;

private:
    friend class SpectrumBlockFifo;

    // Editor side: analyses one window and folds it into spectrum.
    void foldFrame (const float* window, std::vector<double>& spectrum);
    void setPointCount (int count);

    // Editor side against the preparing thread: the analyser, the frame and the queues' storage.
    juce::CriticalSection analysisLock;
    int levelCount = 0;
};
