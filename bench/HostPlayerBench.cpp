// The host's audio callback with the probe plug-in, at 64 and 512 samples,
// capturing or not, against a floor measured in the same run: the
// framework's player on the same plug-in plus one copy per channel into an
// advancing position of a buffer as long as the capture's, mapped the same
// way (a capture writes new memory every block; a copy into one hot block
// would flatter the floor, and on virtual machines the first write to a page
// costs far more than later ones).
// Bound: the host's callback within the floor plus two copies per channel.
#include "host/KSPluginProcessorPlayer.h"
#include "tests/support/BuildTree.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
    struct Probe
    {
        Probe()
        {
            juce::VSTPluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, builtProbeDir().getChildFile ("Kelvane Probe NoEditor.so").getFullPathName());
            if (! found.isEmpty())
            {
                juce::String error;
                instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
            }
        }
        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    Probe& probe()
    {
        static Probe p;
        return p;
    }

    // A device the player prepares for; never started.
    class StillDevice : public juce::AudioIODevice
    {
    public:
        explicit StillDevice (int block) : juce::AudioIODevice ("still", "bench"), blockSize (block) {}
        juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
        int getDefaultBufferSize() override { return blockSize; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return blockSize; }
        double getCurrentSampleRate() override { return 48000.0; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        int blockSize;
    };

    template <typename Player>
    void run (benchmark::State& state, Player& player, bool floorCopy)
    {
        const int block = (int) state.range (0);
        if (probe().instance == nullptr)
        {
            state.SkipWithError ("the probe did not load");
            return;
        }
        StillDevice device (block);
        player.setProcessor (probe().instance.get());
        player.audioDeviceAboutToStart (&device);
        juce::AudioBuffer<float> out (2, block), copy;
        copy.setSize (2, floorCopy ? (int) (48000.0 * 540.0) : block, false, false, false);
        {
            // Mapped as the player maps its capture.
            const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
            const auto first = ((uintptr_t) copy.getWritePointer (0) + page - 1) & ~(page - 1);
            const auto end = ((uintptr_t) (copy.getWritePointer (1) + copy.getNumSamples())) & ~(page - 1);
            if (first < end)
                madvise ((void*) first, end - first, MADV_POPULATE_WRITE);
        }
        int position = 0;
        juce::AudioIODeviceCallbackContext context;
        for (auto _ : state)
        {
            player.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, block, context);
            if (floorCopy)
            {
                if (position + block > copy.getNumSamples())
                    position = 0;
                for (int c = 0; c < 2; ++c)
                    std::memcpy (copy.getWritePointer (c, position), out.getReadPointer (c), sizeof (float) * (size_t) block);
                position += block;
            }
            benchmark::DoNotOptimize (out.getReadPointer (0));
            benchmark::DoNotOptimize (copy.getReadPointer (0));
        }
        player.audioDeviceStopped();
        player.setProcessor (nullptr);
        state.SetItemsProcessed (state.iterations() * block);
    }

    void BM_FrameworkPlayerFloor (benchmark::State& state)
    {
        juce::AudioProcessorPlayer player;
        run (state, player, true);
    }

    void BM_HostPlayer (benchmark::State& state)
    {
        plenova::KSPluginProcessorPlayer player (110.0);
        player.prepareCaptureBuffer (48000.0);
        player.setGain (0.5f);
        const bool recording = state.range (1) != 0;
        if (recording)
        {
            player.startCapture();
            player.waitForCaptureMemory();
        }
        run (state, player, false);
        // A capture that filled up would stop copying (the capturing runs
        // are bounded to stop well short of it).
        if (recording && player.isCaptureFull())
            state.SkipWithError ("the capture filled up");
    }
}

namespace
{
    // A capturing run stops short of the 540 s a capture holds at 48 kHz
    // (three quarters of it), whatever run length the library would choose.
    constexpr juce::int64 capturingIterations (int block) { return (juce::int64) (48000 * 540) / block * 3 / 4; }
}

BENCHMARK (BM_FrameworkPlayerFloor)->Arg (64)->Arg (512);
BENCHMARK (BM_HostPlayer)->Args ({ 64, 0 })->Args ({ 512, 0 });
BENCHMARK (BM_HostPlayer)->Args ({ 64, 1 })->Iterations (capturingIterations (64));
BENCHMARK (BM_HostPlayer)->Args ({ 512, 1 })->Iterations (capturingIterations (512));
