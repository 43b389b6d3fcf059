/*
 * Provides a JUCE audio device type that needs no hardware: a thread calls the audio callback with
 * a buffer whose contents are then dropped. Control runs from makeType() through
 * Type::createDevice() to Device::open() and start(), which launches the thread, and stop() ends
 * it. All devices read the one shared config() whenever they need a value, so a test can change
 * their behaviour between calls. blocksRun() and audioThread() report back what the thread is
 * doing.
 */
#include "tests/host/OfflineDeviceType.h"

namespace OfflineDevice
{
    Config& config()
    {
        static Config c;
        return c;
    }

    // Counts the blocks since the latest start of any device, as start() sets it back to 0.
    std::atomic<long>& blocksRun()
    {
        static std::atomic<long> n { 0 };
        return n;
    }

    // Holds the audio thread's ID while its loop runs and null otherwise, so a test can tell
    // whether code is running on that thread.
    std::atomic<juce::Thread::ThreadID>& audioThread()
    {
        static std::atomic<juce::Thread::ThreadID> id { nullptr };
        return id;
    }

    namespace
    {
        class Device : public juce::AudioIODevice, private juce::Thread
        {
        public:
            Device (const juce::String& name, const juce::String& type) : juce::AudioIODevice (name, type), juce::Thread ("offline audio") {}
            // The thread has to end while the members it uses still exist.
            ~Device() override { close(); }

            juce::StringArray getOutputChannelNames() override
            {
                juce::StringArray names;
                for (int i = 0; i < config().outputChannels; ++i)
                    names.add ("Out " + juce::String (i + 1));
                return names;
            }
            juce::StringArray getInputChannelNames() override { return {}; }
            juce::Array<double> getAvailableSampleRates() override
            {
                // A device listed in only48k offers 48000 alone, whatever the configured rates
                // are, so open() falls back to that rate for it.
                return config().only48k.contains (getName()) ? juce::Array<double> { 48000.0 } : config().rates;
            }
            juce::Array<int> getAvailableBufferSizes() override { return config().blockSizes; }
            int getDefaultBufferSize() override { return config().blockSizes.getFirst(); }

            juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int size) override
            {
                // Closing first means that a failed open leaves the device closed. A non-empty
                // return value is the error.
                close();
                if (config().openError.isNotEmpty())
                    return config().openError;
                if (config().failingDevices.contains (getName()))
                    return "the device is gone";
                const auto rates = getAvailableSampleRates();
                // An unsupported rate or size is replaced by the first one offered, not refused:
                // with rates 44100 and 48000, a request for 96000 opens at 44100.
                sampleRate = rates.contains (rate) ? rate : rates.getFirst();
                blockSize = config().blockSizes.contains (size) ? size : config().blockSizes.getFirst();
                activeOutputs = outputs;
                // Drops requested channels the device does not have: with two outputs, a request
                // for bits 0 to 3 keeps 0 and 1.
                activeOutputs.setRange (config().outputChannels, 64, false);
                isOpenNow = true;
                return {};
            }

            void close() override
            {
                stop();
                isOpenNow = false;
            }

            bool isOpen() override { return isOpenNow; }

            void start (juce::AudioIODeviceCallback* cb) override
            {
                if (! isOpenNow || cb == nullptr)
                    return;
                // A callback that is already playing is told it has stopped before the next one is
                // prepared.
                stop();
                // Preparation is finished before the callback is stored and the thread started, so
                // no block can reach an unprepared callback.
                cb->audioDeviceAboutToStart (this);
                {
                    const juce::ScopedLock sl (lock);
                    callback = cb;
                }
                blocksRun() = 0;
                startThread (juce::Thread::Priority::high);
            }

            void stop() override
            {
                // Waits without limit for the thread to end, so no block is in progress when the
                // callback hears that the device stopped.
                stopThread (-1);
                juce::AudioIODeviceCallback* old = nullptr;
                {
                    const juce::ScopedLock sl (lock);
                    old = callback;
                    // Cleared so that a repeated stop(), as from close() and then the destructor,
                    // does not notify twice. The notification itself runs outside the lock.
                    callback = nullptr;
                }
                if (old != nullptr)
                    old->audioDeviceStopped();
            }

            bool isPlaying() override { return callback != nullptr; }
            juce::String getLastError() override { return {}; }
            int getCurrentBufferSizeSamples() override { return blockSize; }
            double getCurrentSampleRate() override { return sampleRate; }
            int getCurrentBitDepth() override { return 32; }
            juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
            juce::BigInteger getActiveInputChannels() const override { return {}; }
            int getOutputLatencyInSamples() override { return 0; }
            int getInputLatencyInSamples() override { return 0; }

        private:
            void run() override
            {
                audioThread() = juce::Thread::getCurrentThreadId();
                const int channels = activeOutputs.countNumberOfSetBits();
                // At least one channel is allocated even with no active outputs; the callback is
                // still told the true number.
                juce::AudioBuffer<float> buffer (juce::jmax (1, channels), blockSize);
                // The time one block lasts: 64 samples at 44100 Hz take about 1.45 ms.
                const double blockMs = 1000.0 * blockSize / sampleRate;
                auto next = juce::Time::getMillisecondCounterHiRes();
                for (int i = 0; ! threadShouldExit(); ++i)
                {
                    // Runs on the audio thread with the block's index, before the lock is taken,
                    // so a slow hook does not hold up stop() at the lock.
                    if (auto& before = config().beforeBlock)
                        before (i);
                    // The buffer is reused, so without this a callback that writes nothing would
                    // leave the last block's sound in it.
                    buffer.clear();
                    {
                        const juce::ScopedLock sl (lock);
                        if (callback != nullptr)
                        {
                            juce::AudioIODeviceCallbackContext context;
                            callback->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(),
                                                                        channels, blockSize, context);
                        }
                    }
                    ++blocksRun();
                    // Unpaced, the loop runs as fast as it can and yields after every 64th block,
                    // first at i = 63.
                    if (config().paced)
                    {
                        // The deadline advances from the previous deadline, not from the current
                        // time, so rounded waits do not add up. A late thread skips waiting until
                        // it has caught up.
                        next += blockMs;
                        const auto remaining = next - juce::Time::getMillisecondCounterHiRes();
                        if (remaining > 0)
                            wait (juce::jmax (1, (int) remaining));
                    }
                    else if ((i & 63) == 63)
                        juce::Thread::yield();
                }
                // stop() waits for the thread, so this is null again by the time it returns.
                audioThread() = nullptr;
            }

            juce::CriticalSection lock;
            juce::AudioIODeviceCallback* callback = nullptr;
            double sampleRate = 44100.0;
            int blockSize = 512;
            juce::BigInteger activeOutputs;
            bool isOpenNow = false;
        };

        class Type : public juce::AudioIODeviceType
        {
        public:
            explicit Type (const juce::String& name) : juce::AudioIODeviceType (name) {}
            void scanForDevices() override {}
            juce::StringArray getDeviceNames (bool wantInputNames) const override
            {
                return wantInputNames ? juce::StringArray() : config().deviceNames;
            }
            int getDefaultDeviceIndex (bool) const override { return 0; }
            int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
            {
                // These devices have outputs only, so a search among the inputs finds nothing,
                // just as null does.
                return d == nullptr || asInput ? -1 : config().deviceNames.indexOf (d->getName());
            }
            bool hasSeparateInputsAndOutputs() const override { return true; }
            // An empty name picks the first configured device, while an unknown name or an empty
            // list gives null. The caller owns the result.
            juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
            {
                if (config().deviceNames.contains (outputName))
                    return new Device (outputName, getTypeName());
                if (outputName.isEmpty() && ! config().deviceNames.isEmpty())
                    return new Device (config().deviceNames[0], getTypeName());
                return nullptr;
            }
        };
    }

    std::unique_ptr<juce::AudioIODeviceType> makeType (const juce::String& name) { return std::make_unique<Type> (name); }
}
