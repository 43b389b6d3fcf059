#pragma once

#include "fx/BiquadFilter.h"
#include "fx/KSBoundedQueue.h"
#include "fx/KSControlWorker.h"
#include "fx/KSConvolution.h"
#include "fx/KSFade.h"
#include "fx/KSImpulseResponse.h"
#include "fx/KSWaveSimple.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The reverb branch of the effects chain: convolves its input with one of
// four built-in stereo impulse responses or the user's WAV (slot 4) through
// KSConvolution and returns the wet signal only. Bass and treble shelves,
// size and pre-delay act on the impulse response, which is then handed to
// the convolution again.
//
// Threads. The parameter setters run on any thread, the audio thread
// included: they compare and store numbers in atomics and queue a request
// carrying the settings of that moment; none of them touches a response,
// allocates or waits. The control side (updateControlSide(): the control
// worker, or a test) takes the requests waiting, processes the response (up
// to 1.3 million samples) once for all of them and hands the part the
// convolution needs to the convolution's loader, where it replaces any
// response still waiting, so the newest settings always sound last.
// Switching on (dropping the tail) and off (a 0.1 s fade-out) are requests
// the audio thread takes at block start. prepare() and setSampleRate() run
// on the preparing thread while no block is processed and load the response
// synchronously, so the first block already plays it. setUserIRPath() and
// loadUserIR() read files: message thread (or any non-audio thread).
class KSReverbV1 : public KSControlWorker::Client
{
public:
    static constexpr int numBuiltInSlots = 4;
    static constexpr int userSlot = 4;
    static constexpr int padSamples = KSImpulseResponse::defaultPadSamples;
    static constexpr float fadeOutSeconds = 0.1f;
    // A user response may last this long at its own rate.
    static constexpr double maxUserSeconds = 20.0;
    static constexpr float metersPerSecond = 20.0f;
    static constexpr float meterFloorDb = -60.0f;
    static constexpr int defaultMaxBlock = 512;
    // Built-in responses by slot: 10^0.3, 10^0.6, 10^0.55, 10^0.5; the user's plays at 1.
    static constexpr float slotGains[5] = { 1.99526231f, 3.98107171f, 3.54813389f, 3.16227766f, 1.0f };
    static constexpr const char* slotCaptions[5] = { "Room", "Small Hall", "Hall", "Large Hall", "3rd Party" };

    // [message]
    KSReverbV1();
    // [message]
    ~KSReverbV1() override;
    KSReverbV1 (const KSReverbV1&) = delete;
    KSReverbV1& operator= (const KSReverbV1&) = delete;

    // [message] Preparing thread. The tail is dropped whatever the rate; the response is
    // rebuilt when the rate differs or maxBlock exceeds the prepared size.
    void prepare (double rate, int maxBlock);
    // [message] Preparing thread: fade, convolution, shelves and pre-delay at the new
    // rate; the current response loaded into the convolution; ready raised.
    void setSampleRate (double rate);
    // [any]
    double getSampleRate() const noexcept { return sampleRate.load(); }
    // [audio] or [message]
    int getMaxBlock() const noexcept { return maxBlock; }

    // [any] Parameters 192..201 (any thread).
    void setEnabled (bool on);
    // [any]
    void setBassEnabled (bool on);
    // [any]
    void setTrebleEnabled (bool on);
    // [any]
    void setIRType (int type);
    // [any]
    void setSize (int percent);
    // [any]
    void setPreDelay (int ms);
    // [any]
    void setBassGain (float db);
    // [any]
    void setTrebleGain (float db);
    // [any]
    void setVolumeDb (float db);
    // [any] Ignored while sendLock is set.
    void setSendDb (float db);

    // [any] The preset and state loaders lower it while they write the reverb's
    // values (which are then only stored), raise it and call reloadCurrentIR.
    void setReady (bool on) noexcept { ready = on; }
    // [any]
    bool isReady() const noexcept { return ready.load(); }
    // [any] Any thread: brings the current slot's response up to date and loads it.
    void reloadCurrentIR();

    // [message] Message thread. Stores the path and loads it into slot 4; false when refused.
    bool setUserIRPath (const juce::String& path);
    // [message]
    juce::String getUserIRPath() const;
    // [message] Reads the stored path into slot 4. False, with slot 4 unchanged, for an
    // empty path, a folder, a missing file, a file that is not a WAV, a WAV
    // with no frames or one longer than maxUserSeconds; true when slot 4
    // already holds this path or now holds the file.
    bool loadUserIR();

    // [any] Any thread: the audio thread drops the convolution's tail at its next block.
    void resetConvolution() noexcept
    {
        tailSilenced = false;
        resetRequested = true;
    }
    // [any] Any thread: the 0.1 s fade-out starts at the next block. A tail that a
    // fade has already silenced stays silent: fading it again would bring it back.
    void startFadeOut() noexcept
    {
        if (! tailSilenced.load())
            fadeCommand = fadeStart;
    }
    // [any] Any thread: a fade-out still running ends at the next block.
    void cancelFadeOut() noexcept { fadeCommand = fadeCancel; }

    // [any]
    bool isEnabled() const noexcept { return enabled.load(); }
    // [any] True from a fade-out request until the fade has ended.
    bool isFadingOut() const noexcept { return fadeCommand.load() == fadeStart || fadeRunning.load(); }

    // Set by the reverb editor: its lock button, and while its meters show.
    std::atomic<bool> sendLock { false };
    std::atomic<bool> meteringOn { false };
    juce::String presetName { "Preset" };

    // [any] Stored settings (any thread).
    int getIRType() const noexcept { return irType.load(); }
    // [any]
    int getSizePercent() const noexcept { return sizePercent.load(); }
    // [any]
    int getPreDelayMs() const noexcept { return preDelayMs.load(); }
    // [any]
    int getPreDelaySamples() const noexcept { return preDelaySamplesFor (preDelayMs.load(), sampleRate.load()); }
    // [any]
    float getBassDb() const noexcept { return bassDb.load(); }
    // [any]
    float getTrebleDb() const noexcept { return trebleDb.load(); }
    // [any]
    bool isBassOn() const noexcept { return bassOn.load(); }
    // [any]
    bool isTrebleOn() const noexcept { return trebleOn.load(); }
    // [any]
    float getVolumeDb() const noexcept { return volumeDb.load(); }
    // [any]
    float getSendDb() const noexcept { return sendDb.load(); }
    // [any] 10^((volume + send) / 20) times the slot's gain; 0 at -100 dB or lower.
    float getWetGain() const noexcept;
    // [any]
    static int preDelaySamplesFor (int ms, double rate) noexcept;

    // [message] or [loading] Control side, never the audio thread: works through the requests,
    // publishes the processed response and frees what came back. True when it did something.
    bool updateControlSide();
    // [message] or [loading]
    bool serviceControlSide() override { return updateControlSide(); }

    // What the control side last handed towards the convolution.
    struct LoadRecord
    {
        int slot = -1;
        int start = 0;
        int frames = 0;
        int preDelaySamples = 0;
        double rate = 0.0;
        const juce::AudioBuffer<float>* source = nullptr;
        int serial = 0;
        int sizePercent = 100;
    };
    // [message] or [loading]
    LoadRecord getLastLoad() const;
    // [any] The serial of the load the audio thread plays (any thread).
    int getInstalledSerial() const noexcept { return convolution.getInstalledTag(); }
    // [any] True while a response is on its way to the audio thread.
    bool isLoading() const noexcept { return convolution.isLoading(); }
    // [message] or [loading] Control-side view (any non-audio thread): the slots and their state.
    int slotCount() const;
    // [message] or [loading] Calls fn with slot t under the control lock; false when there is no slot t.
    bool withSlot (int t, const std::function<void (const KSImpulseResponse&)>& fn) const;
    // [message] or [loading] Inside withSlot: points `view` (two channels, no copy) at the response
    // the slot's settings select, from the end of its lead-in to its end:
    // with both shelves by chain order (0 read, 1 sized, 2 bass, 3 treble
    // copy), else the one shelved copy, else the read or sized response.
    // False, with an empty view, when the chosen copy does not hold the response.
    static bool getImpulseResponseView (const KSImpulseResponse& slot, juce::AudioBuffer<float>& view);

    // [audio] Audio thread. numChannels (1 or 2) channels from input to output (not
    // in place), the wet signal only. Blocks of any length are worked in
    // pieces of the prepared maximum.
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    // Meter rings (audio thread writes, the editor pops): the largest signed
    // input and output value of each 2205-sample period, per side.
    KSWaveHistory inputLeft, inputRight, outputLeft, outputRight;
    // [message]
    void resetMeters() noexcept;

private:
    enum Op
    {
        opIRType,
        opSize,
        opPreDelay,
        opBassGain,
        opTrebleGain,
        opBassEnabled,
        opTrebleEnabled,
        opReload
    };

    // The settings a request was made with.
    struct Settings
    {
        int irType = 2, sizePercent = 100, preDelaySamples = 0;
        float bassDb = 0.0f, trebleDb = 0.0f;
        bool bassOn = false, trebleOn = false;
    };

    struct Request
    {
        int op = opReload;
        Settings settings;
    };

    enum FadeCommand
    {
        fadeNone = 0,
        fadeStart = 1,
        fadeCancel = 2
    };

    Settings currentSettings() const noexcept;
    void post (int op) noexcept;
    void markGainChanged() noexcept { ++gainSerial; }

    // Control side (controlLock held).
    void handle (const Request& request);
    void designShelves (const Settings& s);
    KSImpulseResponse* slotFor (int t) const noexcept;
    void reloadSlot (KSImpulseResponse& slot, int t, const Settings& s);
    // Builds the part the convolution takes; direct when no block can run.
    void loadIRToConvolution (KSImpulseResponse& slot, int t, bool direct);

    // Stored settings.
    std::atomic<int> irType { 2 }, sizePercent { 100 }, preDelayMs { 0 };
    std::atomic<float> bassDb { 0.0f }, trebleDb { 0.0f }, volumeDb { 0.0f }, sendDb { -9.0f };
    std::atomic<bool> bassOn { false }, trebleOn { false }, enabled { false }, ready { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<unsigned> gainSerial { 1 };

    static constexpr int requestCapacity = 256;
    std::unique_ptr<KSBoundedQueue<Request, requestCapacity>> requests;
    std::atomic<bool> resyncNeeded { false };

    // Control side, guarded by controlLock (the audio thread never takes it).
    mutable juce::CriticalSection controlLock;
    std::vector<std::unique_ptr<KSImpulseResponse>> slots;
    BiquadFilter bassShelf, trebleShelf;
    LoadRecord lastLoad;
    juce::String userIRPath;
    mutable juce::SpinLock pathLock;

    // Audio-thread requests.
    std::atomic<bool> resetRequested { false };
    std::atomic<int> fadeCommand { fadeNone };
    std::atomic<bool> fadeRunning { false };
    // Set when a fade-out ends, cleared when the convolution restarts empty.
    std::atomic<bool> tailSilenced { false };

    // Audio side.
    KSConvolution convolution;
    double preparedRate = 0.0;
    bool convolutionPrepared = false;
    int maxBlock = 0;
    juce::AudioBuffer<float> scratch;
    KSFadeOut fadeOut { fadeOutSeconds };
    std::vector<int> meterBoundaries;
    unsigned appliedGainSerial = 0;
    float wetGain = 0.0f;
};
