#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

class KSConvolutionEngine;
class KSConvolutionLoader;

// Zero-latency convolution of one or two channels with a stereo (or mono)
// impulse response, for the cabinet, the room and the reverb. The response
// is resampled to the processing rate and normalised as it is loaded (the
// strongest channel to a power of 1/64), then run by a partitioned engine
// whose partitions grow from the block size to 8192 frames, so a long
// response costs little more than a short one. A new response crossfades in
// over 50 ms.
//
// Loading. A request names a response; the process-wide loader thread
// builds its engine and hands it to the audio thread, which takes it at the
// start of a block. Per convolution at most one response is being built and
// at most one built one waits for the audio thread; a request made
// meanwhile replaces the request still waiting, so the newest response
// always arrives last and a burst of requests costs one or two builds.
// Engines the audio thread lets go of are freed by the loader.
//
// Threads. load() on any thread but the audio thread; loadWav() on any
// thread, the audio thread included (it only stores where the file is).
// prepare() and the *Now() calls on the preparing thread while no block is
// processed: they build at once, so the next block plays the response.
// process() and reset() on the audio thread.
class KSConvolution
{
public:
    static constexpr double fadeSeconds = 0.05;

    KSConvolution();
    ~KSConvolution();
    KSConvolution (const KSConvolution&) = delete;
    KSConvolution& operator= (const KSConvolution&) = delete;

    // Preparing thread: the processing rate and the largest block; the
    // current response (and any request still waiting) is built at once,
    // unless the caller loads one itself next (rebuild false).
    void prepare (double rate, int maxBlock, bool rebuild = true);

    // Preparing thread: sets the response and builds it at once.
    void loadNow (juce::AudioBuffer<float> response, double fileRate, int tag = 0);
    // Preparing thread: the same for a WAV file held in memory (which must
    // outlive the convolution, as embedded data does).
    void loadWavNow (const void* wavData, size_t size, int tag = 0);

    // Any thread but the audio thread: queues a response at its own rate.
    void load (juce::AudioBuffer<float> response, double fileRate, int tag = 0);
    // Any thread, wait-free: queues a WAV file held in memory (outliving the
    // convolution). Calls from more than one thread at a time are not allowed.
    void loadWav (const void* wavData, size_t size, int tag = 0) noexcept;

    // Audio thread. in and out may be the same channels; numChannels 1 or 2.
    // A mono call runs the response's first channel.
    void process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;
    // Audio thread: drops the tail (and a running crossfade).
    void reset() noexcept;

    // The tag of the response the audio thread plays, and its length in
    // frames at the processing rate (0 before anything was built).
    int getInstalledTag() const noexcept { return installedTag.load(); }
    int getCurrentIRSize() const noexcept { return installedSize.load(); }
    // Engines built since construction (prepare and loads).
    int getBuildCount() const noexcept { return buildCount.load(); }
    // True while a request waits, is being built or waits for the audio thread.
    bool isLoading() const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlock() const noexcept { return maxBlock; }

    // Preparing thread, before the first load: normalise a response by its
    // energy at its own rate and carry that level over to the processing
    // rate, so that what it plays does not depend on the rate (resampled,
    // a response holds more samples per second, and the resampler drops the
    // top of its spectrum: normalised after resampling, a low tone came out
    // 1.7 dB louder at 48 kHz than at 44.1 kHz and 8 dB at 192 kHz). At the
    // response's own rate both ways give the same gain.
    void setLevelFromOwnRate (bool on) noexcept { levelFromOwnRate = on; }

    // Tests and benchmarks: false runs JUCE's own FFT even where FFTW is installed.
    static void allowFFTW (bool allowed) noexcept;
    // Whether engines built now use FFTW.
    static bool usesFFTW() noexcept;

private:
    friend class KSConvolutionLoader;

    // What a response is made from: samples at their own rate, or a WAV in memory.
    struct Source
    {
        juce::AudioBuffer<float> samples;
        double rate = 0.0;
        const void* wavData = nullptr;
        size_t wavSize = 0;
        int tag = 0;
    };

    enum RequestKind
    {
        samplesRequest = 0,
        wavRequest = 1
    };

    // Loader thread: takes the newest request, builds it and hands it over;
    // frees what the audio thread handed back. True when it did something.
    bool serviceLoads();
    // Loader or preparing thread with buildLock held.
    bool takeRequest (Source& into);
    std::unique_ptr<KSConvolutionEngine> build (const Source& source) const;
    void install (std::unique_ptr<KSConvolutionEngine> engine);
    void collectReturned();
    void retire (KSConvolutionEngine* engine) noexcept;
    void adoptReady() noexcept;

    std::shared_ptr<KSConvolutionLoader> loader;

    // Requests.
    std::atomic<unsigned> requestSerial { 0 };
    std::atomic<int> requestKind { samplesRequest };
    std::atomic<Source*> waitingSamples { nullptr };
    std::atomic<unsigned> wavSequence { 0 };
    std::atomic<const void*> wavData { nullptr };
    std::atomic<size_t> wavSize { 0 };
    std::atomic<int> wavTag { 0 };

    // Loader side, under buildLock.
    juce::CriticalSection buildLock;
    unsigned takenSerial = 0;
    std::atomic<unsigned> lastTakenSerial { 0 };
    Source current;
    std::atomic<bool> building { false };

    // Built and waiting for the audio thread.
    std::atomic<KSConvolutionEngine*> ready { nullptr };

    // Handed back by the audio thread (one writer, the loader reads).
    static constexpr int returnSlots = 9;
    std::array<KSConvolutionEngine*, (size_t) returnSlots> returned {};
    std::atomic<int> returnRead { 0 }, returnWrite { 0 };

    // Audio side.
    KSConvolutionEngine* active = nullptr;
    KSConvolutionEngine* fading = nullptr;
    KSConvolutionEngine* retiring = nullptr;
    int fadePosition = 0, fadeLength = 1;
    juce::AudioBuffer<float> scratchIn, scratchOld;

    double sampleRate = 44100.0;
    int maxBlock = 512;
    std::atomic<bool> levelFromOwnRate{ false };
    std::atomic<int> installedTag { 0 }, installedSize { 0 }, buildCount { 0 };
};
