#pragma once

#include "RifferFixture.h"

#include "engine/KSAudioModule.h"
#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"
#include "riffer/KEGRiffer.h"
#include "riffer/KSRiffGeneratorJobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// One event of a list as (tick, status, note, velocity, tag).
struct ListedEvent
{
    int tick, status, data1, data2, tag;
    bool operator== (const ListedEvent& o) const
    {
        return tick == o.tick && status == o.status && data1 == o.data1 && data2 == o.data2 && tag == o.tag;
    }
};

inline std::ostream& operator<< (std::ostream& os, const ListedEvent& e)
{
    return os << "{" << e.tick << ", 0x" << std::hex << e.status << std::dec << ", " << e.data1 << ", " << e.data2 << ", " << e.tag << "}";
}

inline ListedEvent listed (const juce::MidiMessage& m, int tag)
{
    const auto* r = m.getRawData();
    return { (int) m.getTimeStamp(), r[0], m.getRawDataSize() > 1 ? r[1] : 0, m.getRawDataSize() > 2 ? r[2] : 0, tag };
}

inline std::vector<ListedEvent> listedEvents (const NoteHolderList& list)
{
    std::vector<ListedEvent> out;
    for (const auto& h : list)
        out.push_back (listed (h->message, h->trackIndex));
    return out;
}

inline std::vector<ListedEvent> listedEvents (const std::vector<SequenceEvent>& list)
{
    std::vector<ListedEvent> out;
    for (const auto& e : list)
        out.push_back (listed (e.message, e.trackIndex));
    return out;
}

// Records what the player hands the engine, with the engine's sample clock.
struct RecordingOutput final : KSPlayerOutput
{
    struct Entry
    {
        int64_t sample;
        int status, data1, data2; // status 0: the fade-out-all command
    };

    explicit RecordingOutput (KSInstrument& e) : engine (e) { entries.reserve (100000); }

    int currentSampleOffset() const override { return engine.currentSample; }
    void deliver (const KSEngineEvent& ev) override
    {
        if (entries.size() < entries.capacity())
            entries.push_back ({ engine.sampleClock(), ev.status | ev.channel, ev.data1, ev.data2 });
    }
    void sendCommand (const KSVoiceCommand& c) override
    {
        if (c.type == KSVoiceCommand::fadeOutAll && entries.size() < entries.capacity())
            entries.push_back ({ engine.sampleClock(), 0, 0, 0 });
    }
    void resetCycleCounters() override { ++cycleResets; }

    std::vector<Entry> notesOn (int note) const
    {
        std::vector<Entry> out;
        for (const auto& e : entries)
            if (e.status == 0x90 && e.data1 == note && e.data2 > 0)
                out.push_back (e);
        return out;
    }

    KSInstrument& engine;
    std::vector<Entry> entries;
    int cycleResets = 0;
};

// A riffer whose generator thread never starts: the tests run its jobs
// themselves, so no build of the thread can land after theirs.
class ManualRiffer final : public KSRiffer
{
public:
    using KSRiffer::KSRiffer;
    ~ManualRiffer() override { shutDown(); }
    int getMaxFret (int, bool) const override { return 22; }
    bool isPlayable (int s, int fret, bool) const override { return s >= 0 && s < 6 && fret >= 0 && fret <= 22; }
};

// An engine without instrument, a riffer and a recorder; blocks of 512 samples at 44.1 kHz.
struct PlayerRig
{
    PlayerRig()
    {
        riffer.setOutput (&out);
        riffer.setSampleRate (44100);
        riffer.setTempo (120.0f, true);
        riffer.blockStart();
    }

    ~PlayerRig()
    {
        engine.dropAllClocks();
        riffer.getRiff().clear();
    }

    // Runs every job the riffer would run for a full rebuild, here, then hands it over.
    void regenerate()
    {
        ASSERT_TRUE (riffer.runJob (MidiGeneratorBase::fullRebuild, 0));
        riffer.blockStart();
    }

    void render (int samples)
    {
        for (int done = 0; done < samples; done += 512)
        {
            const int n = std::min (512, samples - done);
            riffer.blockStart();
            float* channels[1] = { buffer.data() };
            engine.render (channels, 1, n);
        }
    }

    std::shared_ptr<KSRiffToneNote> addNote (int string, int fret, int begin, int end, int articulation = 0)
    {
        auto n = riffer.makeToneNoteOnString (riffer, begin, 100, string, fret);
        n->end = end;
        n->articulation = articulation;
        n->rebuildMidi();
        riffer.getRiff().addNote (n);
        return n;
    }

    // The sample at which tick t fires when playing starts at tick 0 at 120 bpm.
    static int64_t sampleOfTick (double t) { return (int64_t) std::ceil (t * 44100.0 / 960.0); }

    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    ManualRiffer riffer { engine };
    RecordingOutput out { engine };
    std::vector<float> buffer = std::vector<float> (512);
};

// The player driving an engine whose voices really sound: every note-on that
// reaches the engine starts a voice on an in-memory sine, every note-off
// releases it, and the riffer takes its per-block step where the guitar's
// control module takes it. Blocks of 512 stereo samples at 44.1 kHz.
struct SoundingPlayerRig
{
    struct OneZone final : KSZoneSource
    {
        OneZone()
        {
            std::vector<float> frames (44100 * 8);
            for (size_t i = 0; i < frames.size(); ++i)
                frames[i] = 0.25f * (float) std::sin (2.0 * M_PI * (double) i / 100.0);
            KSSampleConfig config;
            config.groupId = 6;
            zone = KSSampleZone::createInMemory (frames.data(), (int64_t) frames.size(), 1, config);
            envelope.releaseTime = 0.01f;
        }

        KSSampleZone* findZone (const Request&, KSVoiceEnvelope& e) override
        {
            e = envelope;
            return zone.get();
        }

        std::unique_ptr<KSSampleZone> zone;
        KSVoiceEnvelope envelope;
    };

    struct SoundingControl final : KSControlModule
    {
        SoundingControl (KSInstrument& e, KSRiffer& r) : KSControlModule (e), riffer (r) {}

        void translateEvent (const KSEngineEvent& event, KSVoiceCommand& c) override
        {
            const bool on = event.status == 0x90 && event.data2 > 0;
            const bool off = event.status == 0x80 || (event.status == 0x90 && event.data2 == 0);
            if (! on && ! off)
                return;
            c.type = on ? KSVoiceCommand::start : KSVoiceCommand::release;
            c.group = 6;
            c.transpose = 0;
            c.note = event.data1;
            c.velocity = on ? event.data2 : 0;
            starts += on ? 1 : 0;
        }

        void blockStart() override { riffer.blockStart(); }

        KSRiffer& riffer;
        int starts = 0;
    };

    SoundingPlayerRig()
    {
        engine.voicePool.rebuildVoices();
        engine.voicePool.zoneSource = &zones;
        engine.setSampleRate (44100.0f);
        riffer.setSampleRate (44100);
        riffer.setTempo (120.0f, true);
        riffer.blockStart();
    }

    ~SoundingPlayerRig()
    {
        engine.dropAllClocks();
        riffer.getRiff().clear();
    }

    void regenerate()
    {
        ASSERT_TRUE (riffer.runJob (MidiGeneratorBase::fullRebuild, 0));
        riffer.blockStart();
    }

    // Renders in blocks of up to 512 samples; answers the loudest sample.
    float render (int samples)
    {
        float peak = 0.0f;
        for (int done = 0; done < samples; done += 512)
        {
            const int n = std::min (512, samples - done);
            float* channels[2] = { left.data(), right.data() };
            engine.render (channels, 2, n);
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (left[(size_t) i]));
        }
        return peak;
    }

    void addNote (int string, int fret, int begin, int end)
    {
        auto n = riffer.makeToneNoteOnString (riffer, begin, 100, string, fret);
        n->end = end;
        n->rebuildMidi();
        riffer.getRiff().addNote (n);
    }

    KSInstrument engine { 1, 4096, nullptr, nullptr, nullptr };
    OneZone zones;
    ManualRiffer riffer { engine };
    SoundingControl control { engine, riffer };
    std::vector<float> left = std::vector<float> (512), right = std::vector<float> (512);
};
