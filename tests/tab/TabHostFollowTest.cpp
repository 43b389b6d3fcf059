// The tab player inside the processor, driven by a host with a play head:
// following the host's transport, its jumps and relocations, and the tab
// page's transport commands queued on another thread.

#include "tests/core/ProcessorFixture.h"
#include "tests/tab/TabTestSupport.h"

#include <thread>

namespace
{
    class TabHost
    {
    public:
        TabHost()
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

        KSTabPlayer& player() { return processor.controlModule.tabPlayer; }
        bool playing() { return processor.parameterList.isOn (KFGParameterList::tabPlayToggle); }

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

        Zuno3AudioProcessor processor;
        FakePlayHead playHead;
        const double rate = 44100.0;
        const int blockSize = 512;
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
    host.processor.parameterList.setParameterValue (KFGParameterList::tabFollowHost, 1.0f);
    EXPECT_TRUE (host.processor.parameterList.isOn (KFGParameterList::tabSyncToggle));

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
        std::thread ([&host, c] { host.processor.controller.postVoiceCommand (c); }).join();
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
    EXPECT_TRUE (host.processor.parameterList.isOn (KFGParameterList::strumToggle));
    KSChord chord;
    ASSERT_TRUE (host.processor.controlModule.strummer.copyCurrentChord (chord));
    EXPECT_EQ (std::vector<int> (chord.frets, chord.frets + 6), (std::vector<int> { -1, 3, 2, 0, 1, 0 }));
    EXPECT_EQ (host.processor.controlModule.strummer.numStrikes(), 5);
    // The strum mode the stroke switched on is switched off by the next plain beat, and the player plays on.
    for (int i = 0; i < 50; ++i)
        host.block();
    EXPECT_FALSE (host.processor.parameterList.isOn (KFGParameterList::strumToggle));
    EXPECT_TRUE (host.player().isActive());
}
