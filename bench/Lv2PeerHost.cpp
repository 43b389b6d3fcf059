/*
 * Hosts one LV2 plug-in and runs it block by block. loadWith fills an Impl, which owns the lilv
 * world, the instance, the port buffers and the worker thread, and wraps it in a host once loading
 * has succeeded. During run the plug-in may queue requests, which the worker thread takes in
 * order; its answers go to a second queue that run empties on the caller's thread after the block.
 * One mutex guards both queues and the quit flag.
 */
#include "bench/Lv2PeerHost.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace
{
    struct UridMap
    {
        std::mutex mutex;
        std::map<std::string, LV2_URID> ids;

        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& self = *static_cast<UridMap*> (handle);
            const std::lock_guard<std::mutex> lock (self.mutex);
            const auto found = self.ids.find (uri);
            if (found != self.ids.end())
                return found->second;
            // Ids start at 1, as 0 is not a valid URID and also ends the options array. Entries
            // are never removed, so size() + 1 is unused: with two URIs known, the third gets 3.
            const auto id = (LV2_URID) self.ids.size() + 1;
            self.ids.emplace (uri, id);
            return id;
        }
    };

    using Message = std::vector<char>;
}

struct Lv2PeerHost::Impl
{
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    const LilvPlugin* plugin = nullptr;
    const LV2_Worker_Interface* workerInterface = nullptr;

    UridMap urids;
    // The features hold addresses of members of this same Impl, so the object must stay where it
    // was built; moving the unique_ptr that owns it does no harm.
    LV2_URID_Map mapFeature { &urids, &UridMap::map };
    LV2_Worker_Schedule scheduleFeature { this, &Impl::schedule };
    LV2_Feature mapEntry { LV2_URID__map, &mapFeature };
    LV2_Feature scheduleEntry { LV2_WORKER__schedule, &scheduleFeature };
    LV2_Feature hardRT { LV2_CORE__hardRTCapable, nullptr };
    LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The block lengths, as hosts tell them (some plug-ins size buffers by them).
    int32_t minBlock = 1, maxBlock = 512, nominalBlock = 512;
    float rateOption = 48000.0f;
    LV2_Options_Option options[5] {};
    LV2_Feature optionsEntry { LV2_OPTIONS__options, options };
    const LV2_Feature* features[6] = { &mapEntry, &scheduleEntry, &hardRT, &bounded, &optionsEntry, nullptr };

    // Must run before the plug-in is instantiated, as that is when it receives the options. Each
    // entry points at a member instead of holding a value, so a block size of 512 at 48 kHz is
    // read as 1, 512, 512 and 48000.0.
    void fillOptions (double sampleRate, int blockSize)
    {
        maxBlock = nominalBlock = blockSize;
        rateOption = (float) sampleRate;
        const LV2_URID intType = UridMap::map (&urids, LV2_ATOM__Int);
        const LV2_URID floatType = UridMap::map (&urids, LV2_ATOM__Float);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &nominalBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &rateOption };
        options[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    std::vector<float> controls;
    std::map<std::string, uint32_t> controlBySymbol;
    std::vector<std::vector<uint8_t>> atomPorts;
    std::vector<uint32_t> atomOutputs;
    std::vector<uint32_t> audioIns, audioOuts;
    int channels = 2;
    std::vector<float> silence;

    // The worker: requests from run(), answers back to the block loop.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Message> requests, answers;
    // Requests queued or being worked on. It drops only after the plug-in's work call has
    // returned, so at 0 every answer is already in the answers queue.
    std::atomic<int> busy { 0 };
    bool quit = false;
    std::thread thread;

    // Copies the bytes, since the plug-in's data need only last for this call. busy rises under
    // the same lock as the queue, so the worker cannot lower it first.
    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Impl*> (handle);
        {
            const std::lock_guard<std::mutex> lock (self.mutex);
            self.requests.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
            ++self.busy;
        }
        self.wake.notify_one();
        return LV2_WORKER_SUCCESS;
    }

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Impl*> (handle);
        const std::lock_guard<std::mutex> lock (self.mutex);
        self.answers.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return LV2_WORKER_SUCCESS;
    }

    // Takes one request at a time, oldest first. quit is tested before the queue, so requests
    // still waiting at shutdown are dropped.
    void work()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            wake.wait (lock, [this] { return quit || ! requests.empty(); });
            if (quit)
                return;
            auto request = std::move (requests.front());
            requests.pop_front();
            // The plug-in works without the lock: respond takes the same non-recursive mutex on
            // this thread and would deadlock, and schedule would hold up the audio block until the
            // work ended.
            lock.unlock();
            workerInterface->work (lilv_instance_get_handle (instance), &Impl::respond, this, (uint32_t) request.size(),
                                   request.data());
            lock.lock();
            --busy;
        }
    }

    // Swaps the queue out under the lock and calls the plug-in without it, since work_response may
    // schedule again and that takes the mutex. end_run is optional, and is called even when there
    // were no answers.
    void deliverAnswers()
    {
        std::deque<Message> ready;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ready.swap (answers);
        }
        auto* handle = lilv_instance_get_handle (instance);
        for (auto& a : ready)
            workerInterface->work_response (handle, (uint32_t) a.size(), a.data());
        if (workerInterface != nullptr && workerInterface->end_run != nullptr)
            workerInterface->end_run (handle);
    }

    // The worker is joined first because it calls into the instance, and the instance is freed
    // before the world it came from.
    ~Impl()
    {
        if (thread.joinable())
        {
            {
                // Setting quit under the mutex keeps the worker from missing the wake-up between
                // testing its condition and going to sleep.
                const std::lock_guard<std::mutex> lock (mutex);
                quit = true;
            }
            wake.notify_one();
            thread.join();
        }
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (world != nullptr)
            lilv_world_free (world);
    }
};

Lv2PeerHost::Lv2PeerHost (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

// Defaulted here, where Impl is complete, as unique_ptr needs the full type to delete it.
Lv2PeerHost::~Lv2PeerHost() = default;

std::unique_ptr<Lv2PeerHost> Lv2PeerHost::load (const std::string& uri, double sampleRate, int maxBlock, std::string& why)
{
    return loadWith (uri, sampleRate, maxBlock, why, 2);
}

std::unique_ptr<Lv2PeerHost> Lv2PeerHost::loadMonoOrStereo (const std::string& uri, double sampleRate, int maxBlock,
                                                            std::string& why)
{
    return loadWith (uri, sampleRate, maxBlock, why, 1);
}

int Lv2PeerHost::audioChannels() const { return impl->channels; }

// Both load functions end here, with fewestChannels 2 to insist on stereo or 1 to accept mono.
// Each null return sets why first, and a successful load leaves it untouched.
std::unique_ptr<Lv2PeerHost> Lv2PeerHost::loadWith (const std::string& uri, double sampleRate, int maxBlock,
                                                    std::string& why, int fewestChannels)
{
    auto impl = std::make_unique<Impl>();
    impl->world = lilv_world_new();
    lilv_world_load_all (impl->world);
    LilvNode* uriNode = lilv_new_uri (impl->world, uri.c_str());
    impl->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (impl->world), uriNode);
    lilv_node_free (uriNode);
    if (impl->plugin == nullptr)
    {
        why = uri + " is not installed";
        return nullptr;
    }
    impl->fillOptions (sampleRate, maxBlock);
    impl->instance = lilv_plugin_instantiate (impl->plugin, sampleRate, impl->features);
    if (impl->instance == nullptr)
    {
        why = uri + " did not instantiate";
        return nullptr;
    }
    // Null for a plug-in without the worker extension; then no thread starts and run skips the
    // answers.
    impl->workerInterface = static_cast<const LV2_Worker_Interface*> (
        lilv_instance_get_extension_data (impl->instance, LV2_WORKER__interface));

    auto* world = impl->world;
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

    const uint32_t numPorts = lilv_plugin_get_num_ports (impl->plugin);
    std::vector<float> defaults (numPorts);
    lilv_plugin_get_port_ranges_float (impl->plugin, nullptr, nullptr, defaults.data());
    // The control and atom vectors get their final size before the loop hands addresses inside
    // them to the plug-in; growing them later would leave it with dangling pointers.
    impl->controls.assign (numPorts, 0.0f);
    impl->atomPorts.resize (numPorts);
    impl->silence.assign ((size_t) maxBlock, 0.0f);
    const LV2_URID sequence = UridMap::map (&impl->urids, LV2_ATOM__Sequence);
    const LV2_URID chunk = UridMap::map (&impl->urids, LV2_ATOM__Chunk);

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (impl->plugin, p);
        const bool input = lilv_port_is_a (impl->plugin, port, inputClass);
        if (lilv_port_is_a (impl->plugin, port, controlClass))
        {
            // lilv reports a missing default as NaN, which becomes 0 here. Output controls are
            // connected too but get no symbol entry, so setControl cannot reach them.
            impl->controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
            lilv_instance_connect_port (impl->instance, p, &impl->controls[p]);
            if (input)
                impl->controlBySymbol[lilv_node_as_string (lilv_port_get_symbol (impl->plugin, port))] = p;
        }
        else if (lilv_port_is_a (impl->plugin, port, atomClass))
        {
            auto& buffer = impl->atomPorts[p];
            buffer.assign (8192, 0);
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
            if (input)
            {
                // An empty sequence still counts its 8-byte body in the size, but not the atom
                // header.
                seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
                seq->atom.type = sequence;
            }
            else
            {
                // An output's size tells the plug-in its room: 8192 bytes less the 8-byte atom
                // header, so 8184.
                seq->atom.size = (uint32_t) (buffer.size() - sizeof (LV2_Atom));
                seq->atom.type = chunk;
                impl->atomOutputs.push_back (p);
            }
            lilv_instance_connect_port (impl->instance, p, buffer.data());
        }
        else if (lilv_port_is_a (impl->plugin, port, audioClass))
        {
            (input ? impl->audioIns : impl->audioOuts).push_back (p);
            lilv_instance_connect_port (impl->instance, p, impl->silence.data());
        }
    }
    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);

    // Four inputs and two outputs give 2, one input and two outputs give 1, and no inputs give 0.
    impl->channels = (int) std::min<size_t> (2, std::min (impl->audioIns.size(), impl->audioOuts.size()));
    if (impl->channels < fewestChannels)
    {
        why = uri + (fewestChannels == 2 ? " has no stereo audio" : " has no audio");
        return nullptr;
    }
    // raw stays valid when impl moves into the host, since only the pointer moves.
    if (impl->workerInterface != nullptr)
        impl->thread = std::thread ([raw = impl.get()] { raw->work(); });
    lilv_instance_activate (impl->instance);
    return std::unique_ptr<Lv2PeerHost> (new Lv2PeerHost (std::move (impl)));
}

// Writes into the slot the plug-in is connected to, so the next run sees the value. It is not
// clamped to the port's range, and no lock is taken: do not call this while run is under way on
// another thread.
bool Lv2PeerHost::setControl (const std::string& symbol, float value)
{
    const auto found = impl->controlBySymbol.find (symbol);
    if (found == impl->controlBySymbol.end())
        return false;
    impl->controls[found->second] = value;
    return true;
}

// Audio ports are reconnected for each block, as the caller's buffers may differ. numSamples must
// not exceed the maxBlock given at loading, which the plug-in was told to expect.
void Lv2PeerHost::run (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples)
{
    auto* instance = impl->instance;
    lilv_instance_connect_port (instance, impl->audioIns[0], const_cast<float*> (inLeft));
    lilv_instance_connect_port (instance, impl->audioOuts[0], outLeft);
    if (impl->channels > 1)
    {
        lilv_instance_connect_port (instance, impl->audioIns[1], const_cast<float*> (inRight));
        lilv_instance_connect_port (instance, impl->audioOuts[1], outRight);
    }
    for (auto p : impl->atomOutputs)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (impl->atomPorts[p].data());
        // The plug-in replaces this size with what it wrote, so the capacity is restored before
        // each block; otherwise a short output would shrink the room for the next one.
        seq->atom.size = (uint32_t) (impl->atomPorts[p].size() - sizeof (LV2_Atom));
    }
    lilv_instance_run (instance, (uint32_t) numSamples);
    if (impl->workerInterface != nullptr)
        impl->deliverAnswers();
}

// Gives up without notice after 10000 rounds, which with their 1 ms sleeps take at least ten
// seconds.
void Lv2PeerHost::settle (int numSamples)
{
    std::vector<float> left ((size_t) numSamples), right ((size_t) numSamples);
    for (int round = 0; round < 10000; ++round)
    {
        run (impl->silence.data(), impl->silence.data(), left.data(), right.data(), numSamples);
        // Rounds 0 to 4 cannot end the wait, so at least six blocks run. Answers that came in
        // after run made its delivery force another round, which hands them over.
        if (impl->busy.load() == 0 && round > 4)
        {
            const std::lock_guard<std::mutex> lock (impl->mutex);
            if (impl->answers.empty())
                return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
