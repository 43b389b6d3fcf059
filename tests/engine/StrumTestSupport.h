#pragma once

#include "engine/KSAudioModule.h"
#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"

#include <cmath>
#include <memory>
#include <vector>

namespace strumtest
{
    // One thing the engine was asked to do, with the sample it happened at.
    struct Entry
    {
        enum Kind { event, command, voiceStart, message } kind = event;
        int64_t sample = 0;
        KSEngineEvent ev {};
        KSVoiceCommand cmd {};
        int group = 0, note = 0, velocity = 0, messageId = 0;
    };

    // Logs every event the engine translates, every command it post-processes,
    // every voice start it looks a zone up for (also the ones that skip the
    // post-processing) and every editor message. Plays nothing unless
    // `sounding`: then note events start and release voices of a short tone,
    // as the guitar module's would. The log is reserved up front so
    // audio-thread paths can be checked for allocations.
    class Recorder : public KSControlModule, public KSZoneSource
    {
    public:
        explicit Recorder (KSInstrument& e) : KSControlModule (e)
        {
            log.reserve (100000);
            e.voicePool.zoneSource = this;
            std::vector<float> tone (44100);
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = 0.5f * (float) std::sin ((double) i * 0.06);
            zone = KSSampleZone::createInMemory (tone.data(), (int64_t) tone.size(), 1, KSSampleConfig {});
        }

        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command) override
        {
            Entry x;
            x.kind = Entry::event;
            x.sample = engine.sampleClock();
            x.ev = event;
            log.push_back (x);
            command.type = KSVoiceCommand::none;
            const bool on = event.status == 0x90 && event.data2 > 0;
            if (sounding && (on || event.status == 0x80 || event.status == 0x90))
            {
                command.type = on ? KSVoiceCommand::start : KSVoiceCommand::release;
                command.group = 0;
                command.note = event.data1;
                command.velocity = event.data2;
                command.transpose = 0;
            }
        }

        void postProcessCommand (KSVoiceCommand& command) override
        {
            Entry x;
            x.kind = Entry::command;
            x.sample = engine.sampleClock();
            x.cmd = command;
            log.push_back (x);
        }

        KSSampleZone* findZone (const Request& r, KSVoiceEnvelope&) override
        {
            Entry x;
            x.kind = Entry::voiceStart;
            x.sample = engine.sampleClock();
            x.group = r.group;
            x.note = r.note;
            x.velocity = r.velocity;
            log.push_back (x);
            return sounding ? zone.get() : nullptr;
        }

        void notify (int m) override
        {
            Entry x;
            x.kind = Entry::message;
            x.sample = engine.sampleClock();
            x.messageId = m;
            log.push_back (x);
        }

        std::vector<Entry> only (Entry::Kind kind) const
        {
            std::vector<Entry> out;
            for (const auto& e : log)
                if (e.kind == kind)
                    out.push_back (e);
            return out;
        }

        // Note-ons and note-offs as (sample, on, note, velocity).
        struct Note
        {
            int64_t sample;
            bool on;
            int note, velocity;
            bool operator== (const Note& o) const
            {
                return sample == o.sample && on == o.on && note == o.note && velocity == o.velocity;
            }
        };
        std::vector<Note> notes() const
        {
            std::vector<Note> out;
            for (const auto& e : log)
                if (e.kind == Entry::event && (e.ev.status == 0x90 || e.ev.status == 0x80))
                    out.push_back ({ e.sample, e.ev.status == 0x90, e.ev.data1, e.ev.data2 });
            return out;
        }

        std::vector<Entry> log;
        bool sounding = false;
        std::unique_ptr<KSSampleZone> zone;
    };

    // An engine without voices' content, rendered in one-channel blocks.
    struct Rig
    {
        Rig() { buffer.resize (8192); }

        void render (int n)
        {
            while (n > 0)
            {
                const int block = std::min (n, (int) buffer.size());
                float* ch[1] = { buffer.data() };
                engine.render (ch, 1, block);
                n -= block;
            }
        }

        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        Recorder recorder { engine };
        std::vector<float> buffer;
    };
}
