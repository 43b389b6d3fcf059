/*
 * Compares the player's events with the ticks of its own tone list, at 480 ticks per quarter.
 * RiffHost plays the DAW: loadRiff fills the riff and runs stopped blocks until the player has it,
 * startAt sets the position, and block() publishes that position, processes, records the player's
 * MIDI at absolute host samples and moves on. Tests that need sounding voices use InstrumentHome,
 * which sets up a generated instrument before a processor exists. The heap test judges
 * allocations, voice count and output level instead of event times.
 */
#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "tests/core/ProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestInstrument.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <chrono>
#include <cmath>
#include <thread>

// The riff player in step with a host, driven through processBlock with a
// fake play head: where the riff's events land in the host's blocks when the
// host starts, loops back and ramps its tempo.
namespace
{
    struct RiffNoteSpec
    {
        // Strings count from 0, and begin and end are ticks: a 4/4 bar is 1920 ticks, so { 3, 1,
        // 1920, 2200 } starts on the first beat of the second bar.
        int string, fret, begin, end;
    };

    // One played event of the player, at its absolute host sample.
    struct PlayedEvent
    {
        int64_t sample;
        juce::MidiMessage message;
    };

    class RiffHost
    {
    public:
        RiffHost (double rate, int blockSize, double bpm) : rate (rate), blockSize (blockSize), bpm (bpm)
        {
            // Blocks stay silent while the first load runs.
            processor.waitForLoadToFinish();
            processor.prepareToPlay (rate, blockSize);
            processor.setPlayHead (&playHead);
            playHead.info.setIsPlaying (false);
            playHead.info.setBpm (bpm);
            playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            playHead.info.setPpqPosition (0.0);
            playHead.info.setTimeInSamples (0);
            Zuno3ProcessorAccess::parameterList (processor).setParameterValue (KFGParameterList::rifferSyncHost, 1.0f);
            buffer.setSize (2, blockSize);
            midi.ensureSize (4096);
            // block() stops recording at this capacity instead of growing the vector, since a
            // reallocation would show up as a heap call in the allocation test.
            played.reserve (4096);
            block(); // the host's tempo reaches the riffer
        }

        KSRiffer& riffer() { return Zuno3ProcessorAccess::controlModule (processor).riffer; }

        // Puts the notes into the riff and waits (blocks running, transport
        // stopped) until the player holds the list built from them.
        bool loadRiff (const std::vector<RiffNoteSpec>& notes)
        {
            auto& r = riffer();
            for (const auto& n : notes)
            {
                auto note = r.makeToneNoteOnString (r, n.begin, 100, n.string, n.fret);
                note->end = n.end;
                note->rebuildMidi();
                r.getRiff().addNote (note);
                // Kept so that the riff's own notes can later be told from the key switches in the
                // same event stream.
                pitches.push_back (note->getPitch());
            }
            r.requestGeneration (MidiGeneratorBase::fullRebuild);

            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (std::chrono::steady_clock::now() < deadline)
            {
                block();
                // Cleared request flags alone don't show that the player holds the new list, so
                // the count of riff note-ons must match too. After 20 seconds the method gives up
                // and returns false, which ends the calling test through its ASSERT_TRUE.
                bool pending = false;
                for (int kind = 0; kind < MidiGeneratorBase::numFlags; ++kind)
                    pending = pending || r.isRequestPending (kind);
                if (! pending && countRiffNoteOns (r.getToneNotes().events) == (int) notes.size())
                    return true;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            return false;
        }

        int countRiffNoteOns (const NoteHolderList& list) const
        {
            int count = 0;
            for (const auto& h : list)
                count += isRiffNoteOn (h->message) ? 1 : 0;
            return count;
        }

        bool isRiffNoteOn (const juce::MidiMessage& m) const
        {
            // Matching is by pitch alone. It works because riff pitches such as 42 (string 0, fret
            // 2) lie above the 23 to 36 that isKeySwitchOn accepts.
            return m.isNoteOn() && std::find (pitches.begin(), pitches.end(), m.getNoteNumber()) != pitches.end();
        }

        void startAt (double ppq, int64_t sample)
        {
            // Runs no block itself: the next block() is the first one the processor sees as
            // playing, and it begins exactly at this position.
            hostPpq = ppq;
            hostSample = sample;
            playHead.info.setIsPlaying (true);
        }

        // At 120 bpm and 44100 Hz this is 2 / 44100, so a quarter lasts 22050 samples and a tick
        // 45.9375.
        double quartersPerSample() const { return bpm / 60.0 / rate; }

        void setTempo (double newBpm)
        {
            // Both values must change together: bpm moves hostPpq forward, while the play head
            // reports the tempo. With only one changed, the reported position would drift away
            // from the reported tempo.
            bpm = newBpm;
            playHead.info.setBpm (newBpm);
        }

        // One host block at the current position; the player's events are kept.
        void block()
        {
            // Position goes out before processBlock and advances only after the events are
            // recorded, so hostSample is still the block's first sample when the event offsets are
            // added to it.
            playHead.info.setPpqPosition (hostPpq);
            playHead.info.setTimeInSamples (hostSample);
            midi.clear();
            buffer.clear();
            processor.processBlock (buffer, midi);
            for (const auto meta : Zuno3ProcessorAccess::playerMidi (processor))
                if (played.size() < played.capacity())
                    played.push_back ({ hostSample + meta.samplePosition, meta.getMessage() });
            // A stopped transport keeps its position, so the blocks loadRiff runs while waiting
            // don't move the start.
            if (playHead.info.getIsPlaying())
            {
                hostSample += blockSize;
                hostPpq += blockSize * quartersPerSample();
            }
        }

        Zuno3AudioProcessor processor;
        FakePlayHead playHead;
        const double rate;
        const int blockSize;
        double bpm;
        double hostPpq = 0.0;
        int64_t hostSample = 0;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        std::vector<PlayedEvent> played;
        std::vector<int> pitches;
    };

    bool isKeySwitchOn (const juce::MidiMessage& m) { return m.isNoteOn() && m.getNoteNumber() >= 23 && m.getNoteNumber() <= 36; }

    // A riff whose notes sound when loaded: the generated default
    // instrument in a temporary home, loaded as at a first start.
    class InstrumentHome : public ProcessorTest
    {
    protected:
        InstrumentHome()
        {
            // The base class has already built the home folder, and no processor exists yet. That
            // order matters because constructing a processor starts its load.
            LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"), home.folder().getChildFile ("AppData"));
            const auto instrument = home.folder().getChildFile ("Instrument");
            generatorError = makeTinyTestInstrument (instrument);
            KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
            KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");
        }

        // LocalAppInfo is a shared instance, so the roots are cleared before the base class
        // removes the home folder; otherwise later tests would inherit paths into it.
        ~InstrumentHome() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

        // A fatal gtest assertion can't be used in a constructor, so the error text is kept and
        // each test asserts that it is empty.
        juce::String generatorError;
    };

    int soundingUnreleased (Zuno3AudioProcessor& p, int string)
    {
        int count = 0;
        auto& pool = Zuno3ProcessorAccess::engine (p).voicePool;
        // Voices already in their release are not counted, so a note fading out after a loop jump
        // passes while one still held does not.
        for (int i = 0; i < pool.getActiveCount(); ++i)
            if (auto* v = pool.getActive (i); v->isPlaying() && ! v->isReleasing() && v->string == string)
                ++count;
        return count;
    }

    // Spaced so that 2500 ticks hold four note starts from either start point: 0, 480, 1300 and
    // 1920 from tick 0, and 1300, 1920, 2600 and 3400 from tick 1137.6.
    const std::vector<RiffNoteSpec> twoBars { { 0, 2, 0, 240 }, { 1, 2, 480, 720 }, { 2, 0, 1300, 1500 },
                                              { 3, 1, 1920, 2200 }, { 4, 2, 2600, 2800 }, { 5, 1, 3400, 3700 } };
}

TEST_F (ProcessorTest, HostSyncedRiffPlaysEveryEventOnItsSampleFromTheStartBlock)
{
    struct Case
    {
        double startPpq, bpm;
        int blockSize;
    };
    std::vector<Case> cases;
    for (double startPpq : { 0.0, 2.37 }) // the bar's start, and mid-bar between two ticks
        for (double bpm : { 120.0, 97.3 })
            for (int blockSize : { 64, 512, 2048 })
                cases.push_back ({ startPpq, bpm, blockSize });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.startPpq << " bpm " << c.bpm << " block " << c.blockSize);
        RiffHost host (44100.0, c.blockSize, c.bpm);
        ASSERT_TRUE (host.loadRiff (twoBars));

        constexpr int64_t startSample = 300000;
        const double startTick = c.startPpq * 480.0;
        const double endTick = startTick + 2500.0;
        host.startAt (c.startPpq, startSample);
        while (host.hostPpq * 480.0 < endTick)
            host.block();

        // Every event of the tone list from the start on, once, on the sample of its tick.
        const double samplesPerTick = 1.0 / (480.0 * host.quartersPerSample());
        int expected = 0;
        for (const auto& h : host.riffer().getToneNotes().events)
        {
            const auto& m = h->message;
            const double t = m.getTimeStamp();
            // Events before the start were never due, and those in the last 50 ticks are left out
            // so that none is judged at the very edge of the played range.
            if (t < startTick || t >= endTick - 50.0 || ! m.isNoteOnOrOff())
                continue;
            ++expected;
            // At 120 bpm from tick 1137.6, the note at tick 1300 is 162.4 ticks away, or 7460.25
            // samples, so it is due at 307460.25.
            const double ideal = (double) startSample + (t - startTick) * samplesPerTick;
            // Raw bytes must match and the sample may be off by one at most. Requiring exactly one
            // hit catches a doubled event as well as a lost one.
            int found = 0;
            for (const auto& e : host.played)
                if (e.message.getRawDataSize() == m.getRawDataSize()
                    && std::memcmp (e.message.getRawData(), m.getRawData(), (size_t) m.getRawDataSize()) == 0
                    && std::abs ((double) e.sample - ideal) <= 1.0)
                    ++found;
            EXPECT_EQ (found, 1) << "tick " << t << " note " << m.getNoteNumber() << " due at " << ideal;
        }
        // Guards against a loop that compared almost nothing. The four riff notes with their
        // note-offs give about 8 events, so reaching 12 takes key switches too.
        EXPECT_GE (expected, 12);

        int riffNotes = 0;
        for (const auto& e : host.played)
            riffNotes += host.isRiffNoteOn (e.message) ? 1 : 0;
        EXPECT_EQ (riffNotes, 4);

        // Mid-bar, the key switches of the next note are chased in the start block, at the start tick.
        if (c.startPpq > 0.0)
        {
            // The first whole tick at or after the start: 1137.6 rounds up to 1138, which is 0.4
            // ticks or 18.375 samples into the block at 120 bpm.
            const double chaseSample = (double) startSample + (std::ceil (startTick) - startTick) * samplesPerTick;
            bool chased = false;
            for (const auto& e : host.played)
                chased = chased || (isKeySwitchOn (e.message) && std::abs ((double) e.sample - chaseSample) <= 1.0);
            EXPECT_TRUE (chased);
        }
    }
}

TEST_F (InstrumentHome, HostLoopBackSilencesChasesAndPlaysTheLoopAgain)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        RiffHost host (44100.0, blockSize, 120.0);
        ASSERT_EQ (Zuno3ProcessorAccess::lastLoadResult (host.processor).load(), 0);
        // The last note still sounds when the host's loop (quarters 1 to 4) goes back.
        ASSERT_TRUE (host.loadRiff ({ { 0, 2, 500, 700 }, { 5, 1, 1860, 2100 } }));
        const int lateString = 5, loopNote = 40 + 2;

        constexpr int64_t startSample = 1000000;
        host.startAt (1.0, startSample);
        // Stops with less than one block left before quarter 4. A block of 512 samples is about 11
        // ticks, so the position is past tick 1908 and inside the late note, which runs from 1860
        // to 2100.
        while (host.hostPpq + blockSize * host.quartersPerSample() < 4.0)
            host.block();
        ASSERT_EQ (soundingUnreleased (host.processor, lateString), 1) << "the late note sounds before the loop";

        // The host goes back to quarter 1; its sample count runs on.
        host.hostPpq = 1.0;
        const int64_t loopSample = host.hostSample;
        // Marks where the second pass begins in the record, so that the first pass's chase and
        // loop note can't satisfy the checks below.
        const auto before = host.played.size();
        host.block();
        EXPECT_EQ (soundingUnreleased (host.processor, lateString), 0) << "nothing of the last pass hangs";

        // The chase of the loop's first note comes at the loop start, before the note.
        bool chased = false;
        for (size_t i = before; i < host.played.size(); ++i)
            chased = chased || (isKeySwitchOn (host.played[i].message) && host.played[i].sample <= loopSample + 1);
        EXPECT_TRUE (chased);

        // The loop plays again, its note on the sample of its tick.
        while (host.hostPpq < 1.5)
            host.block();
        // The tick is taken from the player's list, not from the 500 given to loadRiff, so the
        // check follows what was generated. If the note is missing, -1 fails the assertion below.
        double noteTick = -1.0;
        for (const auto& h : host.riffer().getToneNotes().events)
            if (h->message.isNoteOn() && h->message.getNoteNumber() == loopNote)
                noteTick = h->message.getTimeStamp();
        ASSERT_GT (noteTick, 480.0);
        // Tick 480 is quarter 1, where the loop restarts. A note at tick 500 would be due 20
        // ticks, or 918.75 samples, after loopSample.
        const double ideal = (double) loopSample + (noteTick - 480.0) / (480.0 * host.quartersPerSample());
        int again = 0;
        for (size_t i = before; i < host.played.size(); ++i)
            if (host.played[i].message.isNoteOn() && host.played[i].message.getNoteNumber() == loopNote)
            {
                ++again;
                EXPECT_NEAR ((double) host.played[i].sample, ideal, 1.0);
            }
        EXPECT_EQ (again, 1);
    }
}

TEST_F (InstrumentHome, HostTempoRampAndLoopsWithRiffSyncTouchNoHeapOnTheAudioThread)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    RiffHost host (44100.0, 256, 120.0);
    ASSERT_EQ (Zuno3ProcessorAccess::lastLoadResult (host.processor).load(), 0);
    std::vector<RiffNoteSpec> notes;
    // Four bars with a note every 240 ticks make 32 notes, cycling through six strings and frets 0
    // to 2; t = 1680 is index 7, so string 1, fret 1.
    for (int t = 0; t < 4 * 1920; t += 240)
        notes.push_back ({ (t / 240) % 6, (t / 240) % 3, t, t + 200 });
    ASSERT_TRUE (host.loadRiff (notes));

    host.startAt (0.0, 0);
    // Playback is already under way before counting begins, so the count covers running blocks and
    // not the transport start.
    for (int i = 0; i < 20; ++i)
        host.block();

    // Starts at 1 so that the test fails if the callback never runs; the zeros below fail their
    // own checks in the same way.
    size_t heapCalls = 1;
    int mostVoices = 0;
    float peak = 0.0f;
    runOnAudioThread ([&]
    {
        AllocationCounter counter;
        // The tempo swings between 80 and 160 bpm, one cycle taking about 126 blocks. All 400
        // blocks last about 2.3 seconds, at most some 6 quarters, so the 16-quarter riff never
        // runs out.
        for (int i = 0; i < 400; ++i)
        {
            // Up and down again, a new tempo every block; the host loops back twice.
            host.setTempo (120.0 + 40.0 * std::sin (i * 0.05));
            if (i == 150 || i == 300)
                host.hostPpq = 1.0;
            host.block();
            mostVoices =
                std::max (mostVoices, Zuno3ProcessorAccess::engine (host.processor).voicePool.getActiveCount());
            peak = std::max (peak, host.buffer.getMagnitude (0, 0, host.blockSize));
        }
        // Read while the counter is still alive, and before the expectations, whose own
        // allocations must not be counted.
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    // No heap calls would prove little if nothing played, so voices must have been active and the
    // output audible.
    EXPECT_GT (mostVoices, 0);
    EXPECT_GT (peak, 0.001f);
}
