/*
 * Opens a VST2 binary with dlopen and drives its instances through the plain C interface. The host
 * object owns the library handle and the entry point; open() calls that entry point and wraps the
 * effect it returns in an Instance, which sends effOpen, the set-up opcodes, the blocks and
 * finally effClose. The plug-in's questions come back through one static callback, which knows no
 * instance and answers from shared values: the process level, the last prepared rate and the time
 * of the block running on the calling thread.
 */
#include "tests/plugin/Vst2TestHost.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <cstring>
#include <dlfcn.h>

std::atomic<int> Vst2TestHost::processLevel { 0 };

namespace
{
    // The block being processed on this thread, for the plug-in's time query.
    thread_local VstTimeInfo* blockTime = nullptr;
    // One rate for the whole process: the latest prepare() on any instance decides what the
    // callback reports to each of them.
    std::atomic<double> hostRate { 48000.0 };

    // The effect pointer is ignored because a plug-in can call back from inside its entry point,
    // before an Instance exists. An opcode without a case gets 0, which tells the plug-in that the
    // host does not support it.
    t_fstPtrInt hostCallback (AEffect*, int opcode, int, t_fstPtrInt, void*, float)
    {
        switch (opcode)
        {
            case audioMasterVersion:
                return 2400;
            case audioMasterGetCurrentProcessLevel:
                return Vst2TestHost::processLevel.load();
            case audioMasterGetTime:
                // Null except during processReplacing on this thread, so a query from another
                // thread or while events are delivered gets no time.
                return (t_fstPtrInt) blockTime;
            case audioMasterGetSampleRate:
                return (t_fstPtrInt) hostRate.load();
            default:
                return 0;
        }
    }

    using EntryPoint = AEffect* (*) (audioMasterCallback);
    constexpr size_t maxEvents = 64;
}

struct Vst2TestHost::Instance::Impl
{
    AEffect* effect = nullptr;
    int blockSize = 512;
    std::vector<std::vector<float>> inputs;
    std::vector<float*> inputPointers, outputPointers;
    // VstEvents ends in a flexible array of event pointers.
    juce::HeapBlock<char> eventList { sizeof (VstEvents) + maxEvents * sizeof (VstEvent*), true };
    VstMidiEvent events[maxEvents] {};
    VstTimeInfo time {};
    bool resumed = false;

    t_fstPtrInt dispatch (int opcode, int index, t_fstPtrInt value, void* ptr, float opt)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }
};

Vst2TestHost::Vst2TestHost (const juce::File& binary)
{
    // RTLD_NOW resolves the symbols at load, so a missing one shows up here as a null handle and
    // not in the middle of a test.
    handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        entry = dlsym (handle, "VSTPluginMain");
}

// Instances must be destroyed first, since their destructors still call into the library.
Vst2TestHost::~Vst2TestHost()
{
    if (handle != nullptr)
        dlclose (handle);
}

void* Vst2TestHost::findFunction (const char* name) const
{
    return handle != nullptr ? dlsym (handle, name) : nullptr;
}

std::unique_ptr<Vst2TestHost::Instance> Vst2TestHost::open()
{
    if (entry == nullptr)
        return {};
    auto* effect = reinterpret_cast<EntryPoint> (entry) (hostCallback);
    if (effect == nullptr)
        return {};
    std::unique_ptr<Instance> instance (new Instance (effect));
    // Sent once the instance owns the effect, so whatever follows, its destructor closes what was
    // opened.
    instance->impl->dispatch (effOpen, 0, 0, nullptr, 0.0f);
    return instance;
}

Vst2TestHost::Instance::Instance (void* effect) : impl (std::make_unique<Impl>())
{
    impl->effect = static_cast<AEffect*> (effect);
}

Vst2TestHost::Instance::~Instance()
{
    suspend();
    impl->dispatch (effClose, 0, 0, nullptr, 0.0f);
}

void Vst2TestHost::Instance::prepare (double sampleRate, int blockSize)
{
    // The rate and block size change only while the plug-in is switched off; it is switched on
    // again as the last step.
    suspend();
    hostRate = sampleRate;
    impl->blockSize = blockSize;
    impl->dispatch (effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
    impl->dispatch (effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    const auto numInputs = (size_t) juce::jmax (0, (int) impl->effect->numInputs);
    impl->inputs.assign (numInputs, std::vector<float> ((size_t) blockSize, 0.0f));
    // The pointers are rebuilt because assign() may have moved the channels' storage.
    impl->inputPointers.clear();
    for (auto& channel : impl->inputs)
        impl->inputPointers.push_back (channel.data());
    impl->outputPointers.assign ((size_t) juce::jmax (0, (int) impl->effect->numOutputs), nullptr);
    impl->dispatch (effMainsChanged, 0, 1, nullptr, 0.0f);
    impl->resumed = true;
}

void Vst2TestHost::Instance::suspend()
{
    // The off message goes out only after a matching on, so repeated calls and the one in the
    // destructor do no harm.
    if (impl->resumed)
        impl->dispatch (effMainsChanged, 0, 0, nullptr, 0.0f);
    impl->resumed = false;
}

void Vst2TestHost::Instance::setChunk (const juce::MemoryBlock& chunk)
{
    impl->dispatch (effSetChunk, 0, (t_fstPtrInt) chunk.getSize(), const_cast<void*> (chunk.getData()), 0.0f);
}

juce::MemoryBlock Vst2TestHost::Instance::getChunk()
{
    void* data = nullptr;
    const auto size = impl->dispatch (effGetChunk, 0, 0, &data, 0.0f);
    // The plug-in keeps ownership of the memory it points to, so the bytes are copied; a null
    // pointer or a size of zero or less gives an empty block.
    return data != nullptr && size > 0 ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

void Vst2TestHost::Instance::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                      juce::int64 samplePosition)
{
    auto& d = *impl;
    // The silent inputs are only as long as the prepared block, so a longer buffer is cut to that
    // length and its tail stays cleared.
    const int numSamples = juce::jmin (buffer.getNumSamples(), d.blockSize);

    auto* list = reinterpret_cast<VstEvents*> (d.eventList.getData());
    list->numEvents = 0;
    for (const auto metadata : midi)
        if (metadata.numBytes <= 3 && (size_t) list->numEvents < maxEvents)
        {
            auto& e = d.events[list->numEvents];
            e = {};
            e.type = kVstMidiType;
            e.byteSize = (int) sizeof (VstMidiEvent);
            e.deltaFrames = metadata.samplePosition;
            std::memcpy (e.midiData, metadata.data, (size_t) metadata.numBytes);
            list->events[list->numEvents++] = reinterpret_cast<VstEvent*> (&e);
        }
    // Events go in before the audio call because their deltaFrames count from the start of the
    // block that follows.
    if (list->numEvents > 0)
        d.dispatch (effProcessEvents, 0, 0, list, 0.0f);

    const double rate = hostRate.load();
    d.time = {};
    d.time.samplePos = (double) samplePosition;
    d.time.sampleRate = rate;
    d.time.tempo = 120.0;
    // 120 bpm is two quarter notes a second: sample 24000 at 48000 Hz is 0.5 s, which gives
    // position 1.0.
    d.time.ppqPos = (double) samplePosition / rate * 2.0;
    d.time.timeSigNumerator = 4;
    d.time.timeSigDenominator = 4;
    d.time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;

    buffer.clear();
    // Outputs wrap round the buffer's channels: four outputs on a stereo buffer go to 0, 1, 0, 1.
    // The buffer therefore needs at least one channel.
    for (size_t ch = 0; ch < d.outputPointers.size(); ++ch)
        d.outputPointers[ch] = buffer.getWritePointer ((int) ch % buffer.getNumChannels());

    blockTime = &d.time;
    d.effect->processReplacing (d.effect, d.inputPointers.data(), d.outputPointers.data(), numSamples);
    blockTime = nullptr;
}
