#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// A VST2 host of a few lines over the project's own VST2 interface: it loads
// the built binary itself, so a test chooses what the host answers for its
// process level and when the library is unloaded, as DAWs do.
class Vst2TestHost
{
public:
    // Loads the binary; the library stays loaded until the host is destroyed.
    explicit Vst2TestHost (const juce::File& binary);
    ~Vst2TestHost();

    bool isLoaded() const noexcept { return handle != nullptr; }
    // A C function the binary exports (nullptr when it exports none of that name).
    void* findFunction (const char* name) const;

    // What every instance's host callback answers to audioMasterGetCurrentProcessLevel
    // (0 unknown, 1 user thread, 2 real time, 4 offline).
    static std::atomic<int> processLevel;

    // One plug-in instance, opened and suspended, then resumed by prepare().
    class Instance
    {
    public:
        ~Instance();

        // effSetSampleRate, effSetBlockSize and effMainsChanged (on), as a host activates a plug-in.
        void prepare (double sampleRate, int blockSize);
        // effMainsChanged (off).
        void suspend();
        // The host's chunk of a project (effSetChunk), as a session load sets it.
        void setChunk (const juce::MemoryBlock& chunk);
        juce::MemoryBlock getChunk();

        // One block: the events through effProcessEvents, then processReplacing
        // into the buffer's first two channels. The transport plays from
        // samplePosition at 120 bpm, 4/4. Allocates nothing for up to 64 events.
        void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::int64 samplePosition);

    private:
        friend class Vst2TestHost;
        explicit Instance (void* effect);
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // A new instance (effOpen done), or nullptr when the binary gives none.
    std::unique_ptr<Instance> open();

private:
    void* handle = nullptr;
    void* entry = nullptr;
};
