#pragma once

#include "engine/KSAudioModule.h"
#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace enginetest
{
    // Mono in-memory zones for the voice pool, one per group id.
    class ZoneTable : public KSZoneSource
    {
    public:
        // The size counts samples, so it is divided by the channels to get frames. Adding to a
        // group again destroys its former zone, so the returned pointer is good only until then.
        KSSampleZone* add (int group, const std::vector<float>& frames, int channels = 1)
        {
            KSSampleConfig config;
            config.groupId = (uint32_t) group;
            auto zone = KSSampleZone::createInMemory (frames.data(), (int64_t) frames.size() / channels, channels, config);
            auto* raw = zone.get();
            zones[group] = std::move (zone);
            return raw;
        }

        // The same frames under every group code the control module may ask for.
        void addEveryGroup (const std::vector<float>& frames)
        {
            for (int group = 0; group < 100; ++group)
                add (group, frames);
        }

        // The choice depends on the group alone. For an unknown group the envelope is left as it
        // came; otherwise it is overwritten with the template.
        KSSampleZone* findZone (const Request& r, KSVoiceEnvelope& envelope) override
        {
            lastDatabase = r.database;
            auto it = zones.find (r.group);
            if (it == zones.end())
                return nullptr;
            envelope = envelopeTemplate;
            return it->second.get();
        }

        std::map<int, std::unique_ptr<KSSampleZone>> zones;
        KSVoiceEnvelope envelopeTemplate;
        juce::String lastDatabase;
    };

    // Runs fn on the audio-thread stand-in and returns the heap calls it made there.
    inline size_t heapCallsOnAudioThread (const std::function<void()>& fn)
    {
        size_t calls = 0;
        runOnAudioThread ([&]
        {
            AllocationCounter counter;
            fn();
            calls = counter.heapCalls();
        });
        return calls;
    }

    inline std::vector<float> constantFrames (int n, float value = 1.0f) { return std::vector<float> ((size_t) n, value); }

    inline std::vector<float> sineFrames (int n, double period, float amplitude = 1.0f)
    {
        std::vector<float> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * i / period);
        return v;
    }

    // Note-on starts group `group`, note-off releases it; every event is logged
    // with the engine's sample clock at which it arrived.
    class NoteControl : public KSControlModule
    {
    public:
        explicit NoteControl (KSInstrument& e) : KSControlModule (e) {}

        // Each event is logged before it is sorted, so ignored ones appear in arrivals too. A
        // note-on with velocity 0 counts as a note-off, as MIDI has it, and other events leave the
        // command untouched.
        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& c) override
        {
            arrivals.push_back ({ engine.sampleClock(), engine.currentSample });
            const bool on = event.status == 0x90 && event.data2 > 0;
            const bool off = event.status == 0x80 || (event.status == 0x90 && event.data2 == 0);
            if (! on && ! off)
                return;
            c = templateCommand;
            c.type = on ? KSVoiceCommand::start : KSVoiceCommand::release;
            c.note = event.data1;
            c.velocity = on ? event.data2 : 0;
        }

        // Logs the length and passes the call on, because the base class still has to do its own
        // work.
        void rebaseSampleClock (int n) override
        {
            subBlocks.push_back (n);
            KSControlModule::rebaseSampleClock (n);
        }

        void notify (int message) override { messages.push_back (message); }

        struct Arrival { int64_t clock; int indexInSubBlock; };
        std::vector<int> messages;
        std::vector<Arrival> arrivals;
        std::vector<int> subBlocks;
        KSVoiceCommand templateCommand = []
        {
            KSVoiceCommand c;
            c.group = 6;
            c.transpose = 0;
            return c;
        }();
    };

    inline KSEngineEvent noteOn (int note, int velocity, int offset)
    {
        const uint8_t b[3] = { 0x90, (uint8_t) note, (uint8_t) velocity };
        return KSEngineEvent::fromMidi (b, 3, offset, KSEngineEvent::fromHost);
    }

    inline KSEngineEvent noteOff (int note, int offset)
    {
        const uint8_t b[3] = { 0x80, (uint8_t) note, 0 };
        return KSEngineEvent::fromMidi (b, 3, offset, KSEngineEvent::fromHost);
    }

    // An engine at 44.1 kHz with in-memory zones and a note control module.
    struct Rig
    {
        // The members exist by the time this body runs. The voices are rebuilt once streaming is
        // known, and the zone source must be set before the first note, as the engine has no
        // manager to ask.
        explicit Rig (bool streamingVoices = true)
        {
            engine.streaming = streamingVoices;
            engine.voicePool.rebuildVoices();
            engine.voicePool.zoneSource = &zones;
            engine.setSampleRate (44100.0f);
            zones.envelopeTemplate.releaseTime = 0.01f;
        }

        // Renders n stereo samples (in one call) and returns the left channel.
        std::vector<float> render (int n, std::vector<float>* right = nullptr)
        {
            left.assign ((size_t) n, 0.0f);
            rightBuf.assign ((size_t) n, 0.0f);
            float* ch[2] = { left.data(), rightBuf.data() };
            engine.render (ch, 2, n);
            if (right != nullptr)
                *right = rightBuf;
            return left;
        }

        KSInstrument engine { 1, 4096, nullptr, nullptr, nullptr };
        ZoneTable zones;
        // Takes a reference to the engine, which is why it is declared after it.
        NoteControl control { engine };
        std::vector<float> left, rightBuf;
    };

    // Returns -1 when everything from `from` on is silent.
    inline int firstNonZero (const std::vector<float>& v, int from = 0)
    {
        for (int i = from; i < (int) v.size(); ++i)
            if (v[(size_t) i] != 0.0f)
                return i;
        return -1;
    }
}
