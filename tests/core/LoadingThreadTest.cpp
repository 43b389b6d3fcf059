/*
 * Checks loading, sharing and releasing of sample databases, mostly by counting how many users the
 * disk manager records for each name. The fixture prepares a temporary home and its settings
 * before a test body constructs a processor, because construction already starts a load on the
 * processor's thread. Tests then call waitForLoadToFinish before reading results, since status
 * text, user counts and zones are settled only once that thread is done. Later tests go on from a
 * finished load to processBlock, and look at voices, display queues and zone heads. The disk
 * manager is shared by the processors in the process, so a processor's lifetime decides what the
 * next one finds loaded.
 */
#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "tests/core/ProcessorFixture.h"
#include "tests/support/TestInstrument.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <map>

// Loads the generated default instrument through the processor's own thread,
// as a user's first start does.
class LoadingTest : public ProcessorTest
{
protected:
    // The base class is constructed first, so home already exists here. A generator failure is
    // only stored, because a fatal assertion cannot be used in a constructor; the tests assert on
    // it themselves.
    LoadingTest()
    {
        // The roots come first so that the settings written below go to the temporary home.
        LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                                  home.folder().getChildFile ("AppData"));
        instrument = home.folder().getChildFile ("Instrument");
        generatorError = makeTinyTestInstrument (instrument);
        KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
        KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");
    }

    // LocalAppInfo is a singleton that outlives the fixture, so the roots are cleared to keep
    // later tests from pointing at this test's folder. Processors are locals of the test body and
    // are gone by then.
    ~LoadingTest() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

    static int users (Zuno3AudioProcessor& p, const juce::String& name)
    {
        return Zuno3ProcessorAccess::diskManager (p)->getUsers (name);
    }

    // Returns the group of the first playing voice found on the string, or -1 if there is none.
    // Voices in the active list that are not playing are skipped, so call it right after the block
    // that starts the note.
    static int activeGroupOnString (Zuno3AudioProcessor& p, int string)
    {
        auto& pool = Zuno3ProcessorAccess::engine (p).voicePool;
        for (int i = 0; i < pool.getActiveCount(); ++i)
            if (auto* v = pool.getActive (i); v->isPlaying() && v->string == string)
                return v->getGroup();
        return -1;
    }

    juce::File instrument;
    juce::String generatorError;
};

TEST_F (LoadingTest, FirstStartLoadsTheDefaultSubInstrumentAndTheCommonSet)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    EXPECT_EQ (p.getStatusText(), "Success");
    EXPECT_EQ (Zuno3ProcessorAccess::lastLoadResult (p).load(), 0);
    EXPECT_EQ (Zuno3ProcessorAccess::engine (p).name, "ZUNONk");
    EXPECT_EQ (users (p, "ZUNONk"), 1);
    EXPECT_EQ (users (p, "ZUNOCm"), 1);
    EXPECT_FALSE (p.isBusy());
}

TEST_F (LoadingTest, EverySubInstrumentLoadsAndTheOldOneIsReleased)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    juce::String previous = "ZUNONk";
    for (const char* code : { "ZUNOBt", "ZUNOBg", "ZUNOFg", "ZUNONk" })
    {
        p.selectSubInstrument (code, false);
        p.waitForLoadToFinish();
        SCOPED_TRACE (code);
        EXPECT_EQ (p.getStatusText(), "Success");
        EXPECT_EQ (Zuno3ProcessorAccess::engine (p).name, code);
        EXPECT_EQ (users (p, code), 1);
        // With this list the two names differ in each round, the last being ZUNOFg against ZUNONk.
        // Were a name listed twice in a row, its count would rightly stay 1 and the check for 0
        // would not apply.
        if (previous != code)
        {
            EXPECT_EQ (users (p, previous), 0);
        }
        EXPECT_EQ (users (p, "ZUNOCm"), 1);
        previous = code;
    }

    // Reloading the same name keeps one use, not two.
    p.selectSubInstrument ("ZUNONk", true);
    p.waitForLoadToFinish();
    EXPECT_EQ (users (p, "ZUNONk"), 1);
}

TEST_F (LoadingTest, NamesThatAreNotSubInstrumentsNeverReachAPath)
{
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.selectSubInstrument ("../../etc/passwd", false);
    p.waitForLoadToFinish();
    // The rejected name leaves the instrument from the first load in place.
    EXPECT_EQ (Zuno3ProcessorAccess::engine (p).name, "ZUNONk");
}

TEST_F (LoadingTest, StatusLinesForAMissingFolderAndACorruptDatabase)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    {
        KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getChildFile ("nowhere").getFullPathName());
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        // The numbers read as a running sum over the two loads, common set and sub-instrument: 7
        // after the first, 7 + 7 = 14 after the second, which is also the final result checked
        // below.
        EXPECT_EQ (p.getStatusText(), "7; 14; ");
        EXPECT_EQ (Zuno3ProcessorAccess::lastLoadResult (p).load(), 14);
        EXPECT_FALSE (p.isBusy()) << "a failed load leaves the processor playable";
    }
    {
        // No folder setting at all: nothing is opened, each load counts as missing.
        KSConfigStore::getSettingsFile ("inst", "ZUNO").deleteFile();
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        EXPECT_EQ (p.getStatusText(), "InstDir Read Error; 7; 14; ");
    }
    {
        // Puts back the setting deleted above. Only ZUNOBt's database is damaged, so the
        // processor's first load of ZUNONk still succeeds.
        KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
        instrument.getChildFile ("ZUNOBt_DBConfig.cf").replaceWithText ("<DBConfigs><Broken");
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.selectSubInstrument ("ZUNOBt", false);
        p.waitForLoadToFinish();
        // The common set adds 0 and the broken sub-instrument 7, so the running sum reads 0, then
        // 7.
        EXPECT_EQ (p.getStatusText(), "0; 7; ");
        EXPECT_EQ (users (p, "ZUNONk"), 1) << "the working instrument stays loaded";
    }
}

TEST_F (LoadingTest, TwoInstancesShareOneDatabase)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // Held by pointer so that it can be destroyed while the second processor lives on; the count
    // must then fall from 2 to 1 without unloading the database.
    auto first = std::make_unique<Zuno3AudioProcessor>();
    Zuno3AudioProcessor second;
    first->waitForLoadToFinish();
    second.waitForLoadToFinish();
    EXPECT_EQ (Zuno3ProcessorAccess::diskManager (*first), Zuno3ProcessorAccess::diskManager (second));
    EXPECT_EQ (users (second, "ZUNONk"), 2);
    first.reset();
    EXPECT_EQ (users (second, "ZUNONk"), 1);
    EXPECT_EQ (second.getStatusText(), "Success");
}

TEST_F (LoadingTest, KeySwitchThenNoteThroughTheProcessorPlaysPalmMute)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    ASSERT_EQ (p.getStatusText(), "Success");
    p.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Both events share one block, so the key switch at sample 3 must take effect before the note
    // at sample 10 picks its group.
    midi.addEvent (juce::MidiMessage::noteOn (1, 26, (juce::uint8) 100), 3);  // palm-mute key switch
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 10); // string 3, fret 2
    p.processBlock (buffer, midi);
    EXPECT_EQ (activeGroupOnString (p, 3), 30 - 3);

    // And the muted note is heard, then dies away.
    float loudest = buffer.getMagnitude (0, 0, 256);
    // Forty blocks of 256 frames are 10240 frames, about 0.23 s at 44.1 kHz. No note-off is sent,
    // so the voice has to end by itself for the active count to reach 0.
    for (int i = 0; i < 40; ++i)
    {
        midi.clear();
        p.processBlock (buffer, midi);
        loudest = juce::jmax (loudest, buffer.getMagnitude (0, 0, 256));
    }
    EXPECT_GT (loudest, 0.01f);
    EXPECT_EQ (Zuno3ProcessorAccess::engine (p).voicePool.getActiveCount(), 0);
}

TEST_F (LoadingTest, PlayedNotesReachTheEditorsDisplayQueue)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100), 0);
    p.processBlock (buffer, midi);

    // Played notes wait in a queue until it is drained, so getSoundingNotes is read only after
    // this call, here and again after the note-off.
    Zuno3ProcessorAccess::controller (p).drainEditorQueues();
    const auto& sounding = Zuno3ProcessorAccess::controller (p).getSoundingNotes();
    ASSERT_EQ (sounding.size(), 1u);
    EXPECT_EQ (sounding.front().string, 2);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 52), 0);
    p.processBlock (buffer, midi);
    Zuno3ProcessorAccess::controller (p).drainEditorQueues();
    EXPECT_TRUE (Zuno3ProcessorAccess::controller (p).getSoundingNotes().empty());
}

TEST_F (LoadingTest, TheSubInstrumentsDefaultTuningFileIsApplied)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    {
        // Write a tuning file that detunes the first zone of ZUNONk.
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        auto zones = Zuno3ProcessorAccess::diskManager (p)->getSampleZonesOfDatabases ({ "ZUNONk" });
        ASSERT_FALSE (zones.empty());
        // This changes the zone in the loaded, shared database. The enclosing scope must end
        // before the next processor starts: if this one still held the database, the value 25
        // would be found there even if the file were never applied.
        zones[0]->tune = 25;
        const auto file = LocalAppInfo::getInstance().getTuneFolder().getChildFile ("Tune_Default.ZUNONk");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (KSDiskManager::saveSampleInfos (zones, file.getFullPathName(), "Kelvane Sound"));
    }

    // A fresh start reads the database again and applies the tuning with it.
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    ASSERT_EQ (p.getStatusText(), "Success");
    EXPECT_EQ (Zuno3ProcessorAccess::parameterList (p).tunePath,
               LocalAppInfo::getInstance().getTuneFolder().getChildFile ("Tune_Default.ZUNONk").getFullPathName());
    const auto zones = Zuno3ProcessorAccess::diskManager (p)->getSampleZonesOfDatabases ({ "ZUNONk" });
    ASSERT_FALSE (zones.empty());
    EXPECT_EQ (zones[0]->tune, 25);
}

TEST_F (LoadingTest, DestroyingAProcessorInTheMiddleOfALoadLeavesNothingLoaded)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // Fetched outside the loop because the counts are read after each processor is gone.
    const auto manager = KSDiskManager::getInstance();
    for (int round = 0; round < 3; ++round)
    {
        // The constructor starts the load; the destructor asks the thread to
        // exit, and the load stops at its next sample.
        auto p = std::make_unique<Zuno3AudioProcessor>();
        p.reset();
        EXPECT_EQ (manager->getUsers ("ZUNONk"), 0);
        EXPECT_EQ (manager->getUsers ("ZUNOCm"), 0);
        // No groups may remain either, so a partly read database is dropped whole and not just
        // left without users.
        EXPECT_EQ (manager->groupCount(), 0);
    }

    // Nothing of the stopped loads is in the way of a whole one.
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    EXPECT_EQ (p.getStatusText(), "Success");
}

TEST_F (LoadingTest, AStopRequestEndsTheLoadWithNothingKept)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    ASSERT_EQ (p.getStatusText(), "Success");

    // A stop asked for before the thread reads a sample still stops it there.
    p.selectSubInstrument ("ZUNOBt", false);
    p.signalThreadShouldExit();
    // A timeout of -1 waits as long as it takes, so the results below are read only after the
    // thread has ended.
    p.waitForThreadToExit (-1);
    if (Zuno3ProcessorAccess::lastLoadResult (p).load() != 0) // the load may have ended before the request
    {
        // The common set and the sub-instrument each stopped (or the common set loaded before the request).
        const int sum = Zuno3ProcessorAccess::lastLoadResult (p).load();
        // One interrupted load gives the code once, with the common set adding 0; two give it
        // twice.
        EXPECT_TRUE (sum == KSLoadResult::interrupted || sum == 2 * KSLoadResult::interrupted) << sum;
        EXPECT_EQ (users (p, "ZUNOCm"), 1);
        EXPECT_EQ (users (p, "ZUNOBt"), 0);
        EXPECT_FALSE (p.isBusy());
    }
}

TEST_F (LoadingTest, PurgeAtStartLoadsZonesWithoutHeadsAndNotesStillSound)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // Written before the processor is constructed, because the flag is expected to be set as soon
    // as the constructor returns.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "PurgeAtStart", "1"));
    struct Reset
    {
        // The flag is static and would carry over into other tests. A destructor resets it even
        // when a fatal assertion returns early, and as this object is declared before the
        // processor, it runs after the processor is destroyed.
        ~Reset() { KSSampleZone::setPurgeAtStart (false); }
    } reset;

    Zuno3AudioProcessor p;
    EXPECT_TRUE (Zuno3ProcessorAccess::purgeAtStart (p));
    EXPECT_TRUE (KSSampleZone::isPurgeAtStart());
    p.waitForLoadToFinish();
    ASSERT_EQ (p.getStatusText(), "Success");

    const auto zones = Zuno3ProcessorAccess::diskManager (p)->getSampleZonesOfDatabases ({ "ZUNONk" });
    ASSERT_FALSE (zones.empty());
    for (auto* z : zones)
        if (z->streaming)
        {
            // State 1 goes with an empty head; the checks further down take 2 or more to mean that
            // the head has been filled.
            ASSERT_EQ (z->lazyState.load(), 1);
            ASSERT_TRUE (z->head.empty());
        }

    // Open low E: the note waits for its first stream, then sounds, and that
    // stream has become the zone's head.
    p.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);
    float loudest = 0.0f;
    // Blocks are rendered faster than real time, so each silent one is followed by a 2 ms sleep
    // that lets the disk thread work. The limit of 4000 blocks allows at least 8 s before the test
    // fails. The note-on is sent once, as midi is cleared after the first block.
    for (int block = 0; block < 4000 && loudest < 0.01f; ++block)
    {
        p.processBlock (buffer, midi);
        midi.clear();
        loudest = juce::jmax (loudest, buffer.getMagnitude (0, 0, 256));
        if (loudest < 0.01f)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_GT (loudest, 0.01f);

    // The disk thread keeps the stream as the head once it has served it,
    // which may come a little after the note is heard.
    auto capturedZones = [&]
    {
        int n = 0;
        for (auto* z : zones)
            n += z->lazyState.load() >= 2 ? 1 : 0;
        return n;
    };
    // Keeps rendering while it waits, for at least 10 s if no head appears.
    for (int block = 0; block < 5000 && capturedZones() == 0; ++block)
    {
        p.processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_GE (capturedZones(), 1);
    for (auto* z : zones)
        if (z->lazyState.load() >= 2)
        {
            // The head holds one value per frame and channel, so a stereo zone needs twice as many
            // as a mono zone with the same bufferFrames.
            EXPECT_EQ (z->head.size(), (size_t) z->bufferFrames * (size_t) z->getChannels());
        }
}
