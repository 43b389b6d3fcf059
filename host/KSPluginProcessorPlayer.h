#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>

namespace plenova
{
    // Plays the loaded plug-in on the device: the framework's player, the
    // host's play head (4/4, stopped, the host's tempo), the output gain and
    // a capture of up to 540 seconds of the output after the gain.
    //
    // Threads: the device's thread runs the callback; the message thread (or
    // the loader while the player is off the device) does the rest. Tempo and
    // gain are atomics the audio thread reads per block. The capture state
    // is guarded by a spin lock held only for a block's copy or a few
    // assignments, so a start or stop never races a block being captured;
    // memory is made and freed outside it. The computer keyboard's MIDI
    // reaches the audio thread through a fixed ring without a lock; MIDI
    // devices use the framework's collector.
    class KSPluginProcessorPlayer : public juce::AudioProcessorPlayer, public juce::AudioPlayHead
    {
    public:
        static constexpr double maxCaptureSeconds = 540.0;

        // [message]
        explicit KSPluginProcessorPlayer (double tempo);
        // [message]
        ~KSPluginProcessorPlayer() override;

        // [audio]
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override;
        // [message]
        void audioDeviceAboutToStart (juce::AudioIODevice*) override;

        // [audio]
        juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override;

        // [message] or [loading] New capture rate and length; stops a capture (the caller saves
        // what it holds first). The buffer itself is made when first armed.
        void prepareCaptureBuffer (double rate);

        // [message] Makes the buffer when needed and starts capturing from its start.
        // False (nothing captured) when the buffer cannot be allocated.
        bool startCapture();
        // [message] Stops capturing; the captured length is final on return.
        void stopCapture();
        // [any]
        bool isCapturing() const;
        // [any] Whether the buffer latched full (nothing more is captured).
        bool isCaptureFull() const;

        // [any]
        int getCapturedLength() const;
        // [any]
        int getCaptureCapacity() const;
        // [any]
        double getCaptureRate() const;
        // [message] The capture; read it only while not capturing.
        const juce::AudioBuffer<float>& getCaptureBuffer() const { return capture; }
        // [message] Whether a buffer was allocated (tests of the lazy allocation).
        bool hasCaptureMemory() const { return capture.getNumSamples() > 0; }
        // [message] Waits until a new buffer's pages are mapped (done in the background
        // so the audio thread does not take the page faults).
        void waitForCaptureMemory();

        // [any]
        void setTempo (double bpm) { tempo.store (bpm); }
        // [any]
        double getTempo() const { return tempo.load(); }

        // [any]
        void setGain (float g) { gainTarget.store (g); }
        // [any]
        float getGain() const { return gainTarget.load(); }

        // [message] Queues a message for the next block without a lock or an
        // allocation (message thread only: one writer). False when the ring
        // is full and the message was dropped.
        bool postKeyboardMessage (const juce::MidiMessage&);
        // [audio] Hands the queued keyboard messages to the collector with their
        // time stamps. The audio callback does it before each block; tests
        // without a device call it themselves. One reader at a time.
        void forwardKeyboardMessages();
        // Messages the ring holds.
        static constexpr int keyboardQueueSize = 256;

    private:
        class Prefaulter;
        void releaseCaptureMemory();

        std::atomic<double> tempo;
        std::atomic<float> gainTarget { 1.0f };
        juce::SmoothedValue<float> gain { 1.0f }; // audio thread's own

        struct QueuedMessage
        {
            juce::uint8 bytes[3] {};
            int size = 0;
            double timeStamp = 0.0;
        };
        // The ring keeps one slot free.
        juce::AbstractFifo keyboardFifo { keyboardQueueSize + 1 };
        std::array<QueuedMessage, keyboardQueueSize + 1> keyboardQueue;

        mutable juce::SpinLock captureLock;
        juce::AudioBuffer<float> capture;
        int captureLength = 0; // samples per channel the rate allows
        int writePosition = 0;
        double captureRate = 44100.0;
        bool recording = false, full = false;
        std::unique_ptr<Prefaulter> prefaulter;
    };
}
