// The tab player inside the processor, driven by a host with a play head:
// following the host's transport, its jumps and relocations, and the tab
// page's transport commands queued on another thread.

#include "tests/core/ProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/tab/GpifTestSupport.h"
#include "tests/tab/TabTestSupport.h"

#include <thread>

namespace
{
    class TabHost
    {
    public:
        explicit TabHost (double sampleRate = 44100.0) : rate (sampleRate)
        {
            processor.waitForLoadToFinish();
            processor.prepareToPlay (rate, blockSize);
            processor.setPlayHead (&playHead);
            playHead.info.setIsPlaying (false);
            playHead.info.setBpm (bpm);
            playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            buffer.setSize (2, blockSize);
            block();
        }

        KSTabPlayer& player() { return Zuno3ProcessorAccess::controlModule (processor).tabPlayer; }
        bool playing()
        {
            return Zuno3ProcessorAccess::parameterList (processor).isOn (KFGParameterList::tabPlayToggle);
        }

        // Four measures of four quarters; fret = measure number.
        void loadSong()
        {
            tabtest::SongBuilder b;
            for (int m = 1; m <= 4; ++m)
                b.quarters (m);
            player().publishSong (b.build(), 0);
            block();
        }

        void block()
        {
            playHead.info.setPpqPosition (ppq);
            playHead.info.setTimeInSamples ((int64_t) std::llround (ppq / quartersPerSample()));
            buffer.clear();
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            // What the engine played, echoed to the MIDI output when that is on.
            for (const auto m : midi)
                if (const auto message = m.getMessage(); message.isNoteOn())
                    noteOns.push_back ({ samples + m.samplePosition, message.getNoteNumber() });
            samples += blockSize;
            if (playHead.info.getIsPlaying())
                ppq += blockSize * quartersPerSample();
        }

        // Runs blocks until the host reaches `target` quarters.
        void playUntil (double target)
        {
            while (ppq < target)
                block();
        }

        double quartersPerSample() const { return bpm / 60.0 / rate; }

        struct NoteOn
        {
            int64_t sample;
            int note;
        };

        Zuno3AudioProcessor processor;
        FakePlayHead playHead;
        const double rate;
        const int blockSize = 512;
        int64_t samples = 0; // rendered since the host was made
        std::vector<NoteOn> noteOns;
        const double bpm = 120.0;
        double ppq = 0.0;
        juce::AudioBuffer<float> buffer;
    };

    using Position = std::pair<int, int>;
    Position lastPlayed (KSTabPlayer& p) { return { p.getPreviousMeasureIndex(), p.getPreviousBeatIndex() }; }
}

class TabHostFollowTest : public ProcessorTest
{
};

TEST_F (TabHostFollowTest, FollowsTheHostThroughJumpsAndRelocations)
{
    TabHost host;
    host.loadSong();
    ASSERT_TRUE (host.player().hasSong());
    Zuno3ProcessorAccess::parameterList (host.processor).setParameterValue (KFGParameterList::tabFollowHost, 1.0f);
    EXPECT_TRUE (Zuno3ProcessorAccess::parameterList (host.processor).isOn (KFGParameterList::tabSyncToggle));

    // The host starts at the song's start: the player starts with it.
    host.playHead.info.setIsPlaying (true);
    host.block();
    EXPECT_TRUE (host.playing());
    host.playUntil (5.6);
    EXPECT_EQ (lastPlayed (host.player()), Position (1, 1)); // one song quarter per host quarter

    // The host jumps back: the player stops and starts again where the host now is.
    host.ppq = 4.0;
    host.block();
    EXPECT_TRUE (host.playing());
    host.playUntil (4.3);
    EXPECT_EQ (lastPlayed (host.player()), Position (1, 0));

    // Stopped, relocated into the middle of measure 3, started again.
    host.playHead.info.setIsPlaying (false);
    host.block();
    EXPECT_FALSE (host.playing());
    EXPECT_FALSE (host.player().isActive());
    host.ppq = 9.0;
    host.playHead.info.setIsPlaying (true);
    host.block();
    EXPECT_TRUE (host.playing());
    host.playUntil (9.3);
    EXPECT_EQ (lastPlayed (host.player()), Position (2, 1));

    // A position between beats is no place to start: the player waits for the next beat.
    host.playHead.info.setIsPlaying (false);
    host.block();
    host.ppq = 9.5;
    host.playHead.info.setIsPlaying (true);
    host.block();
    EXPECT_FALSE (host.playing());
    host.playUntil (10.05);
    EXPECT_TRUE (host.playing());
    EXPECT_EQ (lastPlayed (host.player()), Position (2, 2));
}

TEST_F (TabHostFollowTest, TransportCommandsFromTheTabPageArriveAtTheNextBlock)
{
    TabHost host;
    host.loadSong();

    const auto post = [&host] (int type, int measure = 0, int beat = 0)
    {
        KSVoiceCommand c;
        c.type = type;
        c.positionMeasure = measure;
        c.positionBeat = beat;
        // Queued from a thread of its own, as the tab page's would be.
        std::thread ([&host, c] { Zuno3ProcessorAccess::controller (host.processor).postVoiceCommand (c); }).join();
    };

    post (24);
    EXPECT_EQ (host.player().getMeasureIndex(), 0); // nothing before the block
    host.block();
    EXPECT_EQ (host.player().getMeasureIndex(), 1);
    post (26);
    post (22);
    post (20, 2, 3);
    host.block();
    EXPECT_EQ (std::make_pair (host.player().getMeasureIndex(), host.player().getBeatIndex()), std::make_pair (2, 3));

    post (18);
    host.block();
    EXPECT_TRUE (host.playing());
    for (int i = 0; i < 10; ++i)
        host.block();
    EXPECT_TRUE (host.player().isActive());
    EXPECT_EQ (lastPlayed (host.player()), Position (2, 3));
    post (19);
    host.block();
    host.block();
    EXPECT_FALSE (host.playing());
    EXPECT_FALSE (host.player().isActive());
}

TEST_F (TabHostFollowTest, AStrokeBeatStrumsItsOwnChordThroughTheProduct)
{
    TabHost host;
    tabtest::SongBuilder b;
    b.measure();
    auto& stroke = b.beat (4, { { 1, 0 }, { 2, 1 }, { 3, 0 }, { 4, 2 }, { 5, 3 } });
    stroke.effect.strokeDirection = 2;
    stroke.effect.strokeValue = 16;
    b.beat (2, { { 1, 0 } });
    b.beat (4);
    host.player().publishSong (b.build(), 0);
    host.block();

    host.processor.setParameterNotifying (KFGParameterList::tabPlayToggle, 1.0f, true);
    host.block();
    EXPECT_TRUE (host.player().isActive());
    EXPECT_TRUE (Zuno3ProcessorAccess::parameterList (host.processor).isOn (KFGParameterList::strumToggle));
    KSChord chord;
    ASSERT_TRUE (Zuno3ProcessorAccess::controlModule (host.processor).strummer.copyCurrentChord (chord));
    EXPECT_EQ (std::vector<int> (chord.frets, chord.frets + 6), (std::vector<int> { -1, 3, 2, 0, 1, 0 }));
    EXPECT_EQ (Zuno3ProcessorAccess::controlModule (host.processor).strummer.numStrikes(), 5);
    // The strum mode the stroke switched on is switched off by the next plain beat, and the player plays on.
    for (int i = 0; i < 50; ++i)
        host.block();
    EXPECT_FALSE (Zuno3ProcessorAccess::parameterList (host.processor).isOn (KFGParameterList::strumToggle));
    EXPECT_TRUE (host.player().isActive());
}

TEST_F (TabHostFollowTest, FollowingTheHostPutsEveryBeatOnTheHostsBeat)
{
    // A host that starts just before a beat (3.99) or between beats (9.5), at
    // 120 bpm with blocks of 512: every beat the player plays sounds at the
    // sample where the host reaches it (the first sample at or after it).
    struct Case
    {
        double rate, from;
        int firstBeat; // in quarters
    };
    for (const auto& c : { Case { 44100.0, 3.99, 4 }, Case { 48000.0, 3.99, 4 }, Case { 44100.0, 9.5, 10 }, Case { 48000.0, 9.5, 10 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz from " << c.from);
        TabHost host (c.rate);
        Zuno3ProcessorAccess::parameterList (host.processor).midiOut = true;
        host.loadSong();
        Zuno3ProcessorAccess::parameterList (host.processor).setParameterValue (KFGParameterList::tabFollowHost, 1.0f);
        host.ppq = c.from;
        host.noteOns.clear();
        const int64_t startSample = host.samples;
        host.playHead.info.setIsPlaying (true);
        host.playUntil (15.5);

        // Notes 65..68: string 1 at the measure's fret, one per quarter.
        std::vector<TabHost::NoteOn> beats;
        for (const auto& n : host.noteOns)
            if (n.note >= 65 && n.note <= 68)
                beats.push_back (n);
        ASSERT_EQ ((int) beats.size(), 16 - c.firstBeat);
        for (size_t k = 0; k < beats.size(); ++k)
        {
            const int quarter = c.firstBeat + (int) k;
            EXPECT_EQ (beats[k].note, 64 + 1 + quarter / 4) << "quarter " << quarter;
            const double ideal = (double) startSample + (quarter - c.from) / host.quartersPerSample();
            const double late = (double) beats[k].sample - ideal;
            EXPECT_TRUE (late > -1.0e-6 && late < 1.0) << "quarter " << quarter << " sounds " << late << " samples after the host's beat";
        }
    }
}

TEST_F (TabHostFollowTest, AHostileTabCannotFireThePlayerAtEverySample)
{
    TabHost host;
    Zuno3ProcessorAccess::parameterList (host.processor).midiOut = true;

    // A hundred thousand notes in the time of one is no tuplet a file can hold: refused, with the reason.
    gpiftest::Score s;
    s.rhythms = "<Rhythms><Rhythm id=\"0\"><NoteValue>Quarter</NoteValue><PrimaryTuplet num=\"100000\" den=\"1\"/></Rhythm></Rhythms>";
    const auto file = home.folder().getChildFile ("hostile.gpx");
    const auto gpx = gpiftest::gpxCompressed (gpiftest::BcfsBuilder::withScore (s.bytes()));
    ASSERT_TRUE (file.replaceWithData (gpx.data(), gpx.size()));
    KSTabRefusal refusal;
    EXPECT_FALSE (host.player().loadTab (file.getFullPathName(), &refusal));
    EXPECT_TRUE (refusal.expected.contains ("tuplet")) << refusal.describe();
    EXPECT_FALSE (host.player().hasSong());

    // Beats of no length that reached the player all the same, looped: one beat per tick at most.
    tabtest::SongBuilder b;
    b.measure();
    for (int i = 0; i < 4; ++i)
        b.beat (4, { { 1, 5 } }).voices[0].duration.enters = 100000;
    ASSERT_EQ (b.track().measures[0].beats[0].ticks(), 0);
    host.player().publishSong (b.build(), 0);
    host.block();
    Zuno3ProcessorAccess::parameterList (host.processor).setParameterValue (KSTabPlayer::loopParam, 1.0f);
    host.processor.setParameterNotifying (KFGParameterList::tabPlayToggle, 1.0f, true);
    host.noteOns.clear();
    for (int i = 0; i < (int) (0.1 * host.rate) / host.blockSize; ++i)
        host.block();
    EXPECT_TRUE (host.player().isActive());
    // 0.1 s at 120 bpm is 192 ticks.
    EXPECT_GT (host.noteOns.size(), 100u);
    EXPECT_LE (host.noteOns.size(), 193u);
}

TEST_F (TabHostFollowTest, ASongLetGoOfIsFreedOnTheMessageThreadOnly)
{
    TabHost host;
    host.loadSong();
    const auto* first = host.player().getSong();
    ASSERT_NE (first, nullptr);

    // A restore on a host's thread publishes the next song; the block adopts it and lets the first go.
    std::thread ([&host] {
        tabtest::SongBuilder b;
        b.quarters (9);
        host.player().publishSong (b.build(), 0);
    }).join();
    host.block();
    EXPECT_NE (host.player().getSong(), first);

    // Only here, where the page reads it, may the first song be freed.
    int elsewhere = -1;
    std::thread ([&] { elsewhere = host.player().collectRetiredSongs(); }).join();
    EXPECT_EQ (elsewhere, 0);
    EXPECT_EQ (host.player().collectRetiredSongs(), 1);
}
