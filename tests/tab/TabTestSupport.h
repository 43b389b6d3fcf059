#pragma once

#include "engine/KSInstrument.h"
#include "engine/KSStrummer.h"
#include "tab/KSTabPlayer.h"
#include "tab/KSTabPlayerHost.h"
#include "tab/KSTabSong.h"
#include "tests/engine/StrumTestSupport.h"

#include <array>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tabtest
{
    // Small songs for tests: one six-string track in standard tuning.
    struct SongBuilder
    {
        explicit SongBuilder (int tempo = 120)
        {
            song = std::make_unique<KSTabSong>();
            song->tempo = tempo;
            song->tracks.emplace_back();
            auto& t = song->tracks.back();
            t.number = 1;
            const int tuning[6] = { 64, 59, 55, 50, 45, 40 };
            for (int s = 0; s < 6; ++s)
                t.strings.push_back ({ s + 1, tuning[s] });
        }

        KSTabTrack& track() { return song->tracks.back(); }

        KSTabMeasure& measure (int numerator = 4, int denominatorValue = 4)
        {
            KSTabMeasureHeader h;
            h.number = (int) song->measureHeaders.size() + 1;
            h.timeSignature.numerator = numerator;
            h.timeSignature.denominator.value = denominatorValue;
            h.tempo = song->tempo;
            h.start = song->measureHeaders.empty()
                          ? KSTabTicks::firstMeasureStart
                          : song->measureHeaders.back().start + measureTicks (song->measureHeaders.back());
            song->measureHeaders.push_back (h);
            track().measures.emplace_back();
            auto& m = track().measures.back();
            m.header = h;
            nextStart = h.start;
            return m;
        }

        KSTabMeasureHeader& header() { return song->measureHeaders.back(); }
        // Header flags go to the song's header and the track's copy alike.
        void repeatOpen() { header().repeatOpen = track().measures.back().header.repeatOpen = true; }
        void repeatClose (int n) { header().repeatClose = track().measures.back().header.repeatClose = n; }
        void alternative (int mask) { header().repeatAlternative = track().measures.back().header.repeatAlternative = mask; }
        void marker (const char* name) { header().markerName = track().measures.back().header.markerName = name; }

        struct N
        {
            int string, fret;
        };

        // A beat of note value `value` with notes (string, fret); none = a rest.
        KSTabBeat& beat (int value, std::initializer_list<N> notes = {})
        {
            auto& m = track().measures.back();
            m.beats.emplace_back();
            auto& b = m.beats.back();
            b.start = nextStart;
            b.voices[0].duration.value = value;
            for (const auto& n : notes)
            {
                KSTabNote note;
                note.string = n.string;
                note.fret = n.fret;
                b.voices[0].notes.push_back (note);
            }
            b.voices[0].isEmpty = notes.size() == 0;
            nextStart += b.ticks();
            return b;
        }

        // The last beat's note k, to give it effects; call summarise after.
        KSTabNote& note (int k = 0) { return track().measures.back().beats.back().voices[0].notes[(size_t) k]; }
        void summarise()
        {
            auto& b = track().measures.back().beats.back();
            for (const auto& n : b.voices[0].notes)
                applyNoteToBeat (n, b);
        }

        // A measure of four quarter beats, each one note at `fret` on string 1.
        void quarters (int fret, int beats = 4)
        {
            measure();
            for (int i = 0; i < beats; ++i)
                beat (4, { { 1, fret } });
        }

        std::unique_ptr<KSTabSong> build() { return std::move (song); }

        std::unique_ptr<KSTabSong> song;
        int nextStart = KSTabTicks::firstMeasureStart;
    };

    struct Write
    {
        int64_t sample;
        int index;
        float value;
    };

    // Parameter values, ranges and the editor queue of a product, recorded
    // with the engine sample they happened at. Play-toggle writes are acted
    // on as the dispatcher would.
    class RecordingHost : public KSTabPlayerHost
    {
    public:
        struct Range
        {
            float min = 0.0f, max = 1.0f, def = 0.0f;
        };

        explicit RecordingHost (KSInstrument& e) : engine (e)
        {
            writes.reserve (200000);
            messages.reserve (200000);
            const auto range = [this] (int i, float lo, float hi, float def)
            {
                ranges[(size_t) i] = { lo, hi, def };
                values[(size_t) i] = def;
            };
            range (16, -1.0f, 1.0f, 0.0f);
            range (20, 1.0f, 1000.0f, 29.0f);
            range (42, 0.0f, 100.0f, 100.0f);
            range (43, 0.0f, 50.0f, 0.0f);
            range (44, 0.0f, 100.0f, 0.0f);
            range (45, 0.0f, 100.0f, 100.0f);
            for (int i = 306; i <= 311; ++i)
                range (i, -2.0f, 0.0f, 0.0f);
            range (317, 1.0f, 12.0f, 2.0f);
            range (418, 0.0f, 15.0f, 0.0f);
        }

        float getParameter (int index) const override { return values[(size_t) index]; }
        float parameterValueAt (int index, float n) const override
        {
            const auto& r = ranges[(size_t) index];
            return r.min + n * (r.max - r.min);
        }
        float parameterMaximum (int index) const override { return ranges[(size_t) index].max; }
        float parameterDefault (int index) const override { return ranges[(size_t) index].def; }
        void setParameter (int index, float value) override
        {
            values[(size_t) index] = value;
            writes.push_back ({ engine.sampleClock(), index, value });
            if (index == KSTabPlayer::playParam && player != nullptr)
            {
                if (value > 0.5f && ! player->isActive())
                    engine.addClock (player, 1.0, 1.0, increment, 0.0, true, false);
                else if (value < 0.5f && player->isActive())
                    engine.removeClock (player);
            }
        }
        void setTrackIndexRange (int maximum, int defaultIndex) override
        {
            ranges[418].max = (float) maximum;
            ranges[418].def = (float) defaultIndex;
        }
        void postEditorMessage (int message) override { messages.push_back ({ engine.sampleClock(), message, 0.0f }); }
        double tempo() const override { return bpm; }

        std::vector<Write> writesOf (int index) const
        {
            std::vector<Write> out;
            for (const auto& w : writes)
                if (w.index == index)
                    out.push_back (w);
            return out;
        }
        int messageCount (int id) const
        {
            int n = 0;
            for (const auto& m : messages)
                n += m.index == id ? 1 : 0;
            return n;
        }

        KSInstrument& engine;
        KSTabPlayer* player = nullptr;
        const std::atomic<double>* increment = nullptr;
        double bpm = 120.0;
        std::array<float, 480> values {};
        std::array<Range, 480> ranges {};
        std::vector<Write> writes;
        std::vector<Write> messages; // index = message id
    };

    // The recording host, safe to share between the audio thread and the
    // threads that load or export songs (the product's parameter list is):
    // each call holds a spin lock for a few stores. Counts the songs the
    // player said it took.
    class SharedHost : public RecordingHost
    {
    public:
        using RecordingHost::RecordingHost;

        float getParameter (int index) const override
        {
            const juce::SpinLock::ScopedLockType l (lock);
            return RecordingHost::getParameter (index);
        }
        void setParameter (int index, float value) override
        {
            const juce::SpinLock::ScopedLockType l (lock);
            RecordingHost::setParameter (index, value);
        }
        void setTrackIndexRange (int maximum, int defaultIndex) override
        {
            const juce::SpinLock::ScopedLockType l (lock);
            RecordingHost::setTrackIndexRange (maximum, defaultIndex);
        }
        void postEditorMessage (int message) override
        {
            const juce::SpinLock::ScopedLockType l (lock);
            RecordingHost::postEditorMessage (message);
            if (message == KSTabPlayer::tabLoadedMessage)
                ++songsTaken;
        }

        std::atomic<int> songsTaken { 0 };

    private:
        mutable juce::SpinLock lock;
    };

    // The engine, a recorder of what reaches it, the strummer and a player
    // whose quarter note lasts 128 samples, reporting to a `Host`.
    template <typename Host>
    struct RigWith
    {
        RigWith()
        {
            host.player = &player;
            host.increment = &increment;
        }

        // The engine lists clocks it does not own; none may outlive it listed.
        ~RigWith() { engine.dropAllClocks(); }

        void load (std::unique_ptr<KSTabSong> song, int trackIndex = 0)
        {
            player.publishSong (std::move (song), trackIndex);
            player.blockStart();
        }

        void play() { host.setParameter (KSTabPlayer::playParam, 1.0f); }

        // Renders n samples in blocks of 64, with the player's block step before each.
        void render (int n)
        {
            while (n > 0)
            {
                const int block = std::min (n, 64);
                player.blockStart();
                float* ch[1] = { buffer.data() };
                engine.render (ch, 1, block);
                n -= block;
            }
        }

        // Start commands as they reached the engine.
        std::vector<strumtest::Entry> starts() const
        {
            std::vector<strumtest::Entry> out;
            for (const auto& e : recorder.only (strumtest::Entry::command))
                if (e.cmd.type == KSVoiceCommand::start)
                    out.push_back (e);
            return out;
        }
        std::vector<strumtest::Entry> commandsOf (int type) const
        {
            std::vector<strumtest::Entry> out;
            for (const auto& e : recorder.only (strumtest::Entry::command))
                if (e.cmd.type == type)
                    out.push_back (e);
            return out;
        }
        // Note-on keys the engine received, in order.
        std::vector<int> keysOn() const
        {
            std::vector<int> out;
            for (const auto& n : recorder.notes())
                if (n.on)
                    out.push_back (n.note);
            return out;
        }

        std::atomic<double> increment { 1.0 / 128.0 }; // exact in binary, so beat times fall on whole samples
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        strumtest::Recorder recorder { engine };
        KSStrummer strummer { engine };
        Host host { engine };
        KSTabPlayer player { engine, &strummer, &host };
        std::vector<float> buffer = std::vector<float> (64);
    };

    using Rig = RigWith<RecordingHost>;
    // A rig other threads may drive while the audio thread plays.
    using SharedRig = RigWith<SharedHost>;

    // Gives a note three effects that each run a module of the player's:
    // a trill two frets up and tremolo picking, both in 32nds, and staccato.
    inline void addModuleEffects (KSTabNote& n)
    {
        n.effect.hasTrill = true;
        n.effect.trillFret = n.fret + 2;
        n.effect.trillDuration.value = 32;
        n.effect.hasTremoloPicking = true;
        n.effect.tremoloPickingDuration.value = 32;
        n.effect.staccato = true;
    }
}
