#include "host/KSPluginProcessorPlayer.h"

#include "host/KSHostServices.h"

#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace plenova
{
    // Maps a fresh capture buffer's pages writable without writing to them,
    // so capturing never waits for the kernel to zero a page. Content is not
    // touched: the audio thread may already be capturing into it.
    class KSPluginProcessorPlayer::Prefaulter : public juce::Thread
    {
    public:
        Prefaulter (float* s, size_t n) : juce::Thread ("capture prefault"), start (s), bytes (n) {}

        void run() override
        {
            const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
            auto first = ((uintptr_t) start + page - 1) & ~(page - 1);
            const auto end = ((uintptr_t) start + bytes) & ~(page - 1);
            // In slices, so stopping is prompt.
            const uintptr_t slice = page * 1024;
            while (first < end && ! threadShouldExit())
            {
                const auto n = juce::jmin (slice, end - first);
                if (madvise ((void*) first, n, MADV_POPULATE_WRITE) != 0)
                    return; // an older kernel: the faults stay with the first writes
                first += n;
            }
        }

    private:
        float* start;
        size_t bytes;
    };

    KSPluginProcessorPlayer::KSPluginProcessorPlayer (double t) : tempo (t)
    {
        gain.reset (0);
        prepareCaptureBuffer (44100.0);
        // Room for a full ring in one block, so forwarding it never grows
        // the collector on the audio thread.
        getMidiMessageCollector().ensureStorageAllocated ((size_t) keyboardQueueSize * 16);
    }

    KSPluginProcessorPlayer::~KSPluginProcessorPlayer() { releaseCaptureMemory(); }

    void KSPluginProcessorPlayer::waitForCaptureMemory()
    {
        if (prefaulter != nullptr)
            prefaulter->waitForThreadToExit (-1);
        prefaulter.reset();
    }

    void KSPluginProcessorPlayer::releaseCaptureMemory()
    {
        if (prefaulter != nullptr)
        {
            prefaulter->signalThreadShouldExit();
            prefaulter->stopThread (-1);
            prefaulter.reset();
        }
    }

    void KSPluginProcessorPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
    {
        juce::AudioProcessorPlayer::audioDeviceAboutToStart (device);
        // The collector starts empty; keys pressed while nothing played are
        // dropped with it (the callback is not running now: one reader).
        keyboardFifo.read (keyboardFifo.getNumReady());
    }

    bool KSPluginProcessorPlayer::postKeyboardMessage (const juce::MidiMessage& message)
    {
        const int size = message.getRawDataSize();
        if (size <= 0 || size > 3)
            return false;
        const auto scope = keyboardFifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;
        auto& slot = keyboardQueue[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        std::memcpy (slot.bytes, message.getRawData(), (size_t) size);
        slot.size = size;
        slot.timeStamp = message.getTimeStamp();
        return true;
    }

    void KSPluginProcessorPlayer::forwardKeyboardMessages()
    {
        const auto scope = keyboardFifo.read (keyboardFifo.getNumReady());
        auto& collector = getMidiMessageCollector();
        const auto forward = [&] (int start, int count) {
            for (int i = start; i < start + count; ++i)
            {
                const auto& m = keyboardQueue[(size_t) i];
                collector.addMessageToQueue (juce::MidiMessage (m.bytes, m.size, m.timeStamp));
            }
        };
        forward (scope.startIndex1, scope.blockSize1);
        forward (scope.startIndex2, scope.blockSize2);
    }

    void KSPluginProcessorPlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                    float* const* outputs, int numOutputs,
                                                                    int numSamples,
                                                                    const juce::AudioIODeviceCallbackContext& context)
    {
        forwardKeyboardMessages();
        juce::AudioProcessorPlayer::audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples,
                                                                      context);

        // No ramp: a new gain holds from the first sample of the block.
        gain.setTargetValue (gainTarget.load (std::memory_order_relaxed));
        const float g = gain.getNextValue();
        if (g != 1.0f)
            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    juce::FloatVectorOperations::multiply (outputs[c], g, numSamples);

        if (numOutputs <= 0 || outputs[0] == nullptr)
            return;
        const juce::SpinLock::ScopedLockType lock (captureLock);
        if (! recording || full)
            return;
        if (writePosition + numSamples > capture.getNumSamples())
        {
            // Latched: a later, smaller block must not splice onto a gap.
            full = true;
            return;
        }
        for (int c = 0; c < 2; ++c)
        {
            const float* source = (c < numOutputs && outputs[c] != nullptr) ? outputs[c] : outputs[0];
            capture.copyFrom (c, writePosition, source, numSamples);
        }
        writePosition += numSamples;
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> KSPluginProcessorPlayer::getPosition() const
    {
        PositionInfo info;
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setBpm (tempo.load (std::memory_order_relaxed));
        info.setTimeInSamples (0);
        info.setPpqPosition (0.0);
        info.setPpqPositionOfLastBarStart (0.0);
        info.setFrameRate (juce::AudioPlayHead::FrameRate());
        info.setIsPlaying (false);
        info.setIsRecording (false);
        info.setIsLooping (false);
        return info;
    }

    void KSPluginProcessorPlayer::prepareCaptureBuffer (double rate)
    {
        const int length = (int) (rate * maxCaptureSeconds);
        if (capture.getNumSamples() != 0 && capture.getNumSamples() != length)
            releaseCaptureMemory();
        // A buffer of another length goes; the next start makes the right
        // one. One of the same length stays for the next take. It is freed
        // after the lock: unmapping it takes far longer than a block.
        juce::AudioBuffer<float> old;
        {
            const juce::SpinLock::ScopedLockType lock (captureLock);
            captureRate = rate;
            captureLength = length;
            recording = false;
            full = false;
            writePosition = 0;
            if (capture.getNumSamples() != 0 && capture.getNumSamples() != length)
                std::swap (capture, old);
        }
    }

    bool KSPluginProcessorPlayer::startCapture()
    {
        int length = 0;
        bool needsBuffer = false;
        {
            const juce::SpinLock::ScopedLockType lock (captureLock);
            recording = false;
            length = captureLength;
            needsBuffer = capture.getNumSamples() != length;
        }
        if (needsBuffer)
        {
            // Made outside the lock: the audio thread is not recording now and
            // never touches the buffer while not recording.
            releaseCaptureMemory();
            try
            {
                if (auto& before = hostServices().beforeCaptureAllocation)
                    before ((size_t) length * 2 * sizeof (float));
                juce::AudioBuffer<float> fresh;
                // Not cleared: only the captured part is ever read.
                fresh.setSize (2, length, false, false, false);
                {
                    const juce::SpinLock::ScopedLockType lock (captureLock);
                    std::swap (capture, fresh);
                }
                prefaulter = std::make_unique<Prefaulter> (capture.getWritePointer (0), (size_t) length * 2 * sizeof (float));
                prefaulter->startThread (juce::Thread::Priority::low);
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }
        }
        const juce::SpinLock::ScopedLockType lock (captureLock);
        writePosition = 0;
        full = false;
        recording = true;
        return true;
    }

    void KSPluginProcessorPlayer::stopCapture()
    {
        const juce::SpinLock::ScopedLockType lock (captureLock);
        recording = false;
    }

    bool KSPluginProcessorPlayer::isCapturing() const
    {
        const juce::SpinLock::ScopedLockType lock (captureLock);
        return recording;
    }

    bool KSPluginProcessorPlayer::isCaptureFull() const
    {
        const juce::SpinLock::ScopedLockType lock (captureLock);
        return full;
    }

    int KSPluginProcessorPlayer::getCapturedLength() const
    {
        const juce::SpinLock::ScopedLockType lock (captureLock);
        return writePosition;
    }

    int KSPluginProcessorPlayer::getCaptureCapacity() const
    {
        const juce::SpinLock::ScopedLockType lock (captureLock);
        return captureLength;
    }

    double KSPluginProcessorPlayer::getCaptureRate() const
    {
        const juce::SpinLock::ScopedLockType lock (captureLock);
        return captureRate;
    }
}
