/*
 * Checks the parameter list as a whole: reading and writing by index, the modified mark, tempo,
 * host gestures, start-up wiring and extra blocks of parameters. Each test gets a fresh list
 * initialised with the fixture's processor. Values go in as floats through setParameterValue and
 * come back in the form the row's type gives them. Work that must not run on the audio thread is
 * left pending until runPendingStructuralWork is called.
 */
#include "tests/params/ParamsFixture.h"

#include "tests/support/AllocationCounter.h"

#include <set>

namespace
{
    class ParameterList : public ParamsFixture
    {
    protected:
        void SetUp() override
        {
            makeList();
            list->initialise (&processor);
        }
    };

    // The switches whose "off" reads -1, listed apart from the code's own rule.
    std::set<int> offMinusOneRows()
    {
        std::set<int> rows { 47, 48, 60, 126, 129, 202, 212, 216, 221, 225, 226, 242, 448, 450 };
        // Both ends are included: span (192, 194) adds 192, 193 and 194.
        auto span = [&rows] (int a, int b) { for (int i = a; i <= b; ++i) rows.insert (i); };
        span (102, 117);
        span (132, 143);
        span (168, 179);
        span (192, 194);
        span (300, 303);
        span (432, 441);
        return rows;
    }
}

TEST_F (ParameterList, ReadsByIndex)
{
    // Switches are all set to -1 for off, but only some read back as -1; the others read 0. An
    // index outside the table ignores the write and reads 0.
    const struct { int index; float set; float read; } cases[] = {
        { 47, -1.0f, -1.0f },  // effects bypass off
        { 9, -1.0f, 0.0f },    // doubling off
        { 51, -1.0f, 0.0f },   // compressor option off
        { 322, -1.0f, 0.0f },
        { 445, -1.0f, 0.0f },
        { 47, 1.0f, 1.0f },
        { 15, 7.8f, 7.0f },    // int truncates
        { 0, 1.25f, 1.25f },
        { 331, 5.0f, 0.0f },   // sentinel always reads 0
        { 475, 1.0f, 0.0f },
        { -1, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        list->setParameterValue (c.index, c.set);
        EXPECT_FLOAT_EQ (list->getParameterValue (c.index), c.read) << c.index;
    }
}

TEST_F (ParameterList, OffBoolsReadMinusOneOnlyForTheSignedSwitches)
{
    const auto signedRows = offMinusOneRows();
    for (int i = 0; i < KFGParameterList::numParameters; ++i)
    {
        // Only switches have the two ways of reading off, so other types are skipped.
        if (list->getParameter (i)->typeCode != KSParam::typeBool)
            continue;
        list->setParameterValue (i, -1.0f);
        EXPECT_FLOAT_EQ (list->getParameterValue (i), signedRows.count (i) ? -1.0f : 0.0f) << i;
    }
}

// Host automation and the players set and read parameters on the audio
// thread: nothing there allocates or frees, and the voice-pool size (which
// must) is left for the message thread.
TEST_F (ParameterList, SettingAndReadingOnTheAudioThreadNeverAllocates)
{
    const int voicesBefore = engine.getMaxVoices();
    float sum = 0.0f;
    // Starts at 1 so that the test fails if the lambda never gets as far as storing the real
    // count.
    size_t heapCalls = 1;
    runOnAudioThread ([&] {
        // The list can only tell that it is on the audio thread, and put off the voice-pool
        // change, if the processor knows this thread's id.
        processor.audioThread = juce::Thread::getCurrentThreadId();
        AllocationCounter counter;
        // Runs two past either end, so the out-of-range paths are held to the same no-allocation
        // rule.
        for (int i = -2; i < KFGParameterList::numParameters + 2; ++i)
        {
            list->setParameterValue (i, 0.75f);
            sum += list->getParameterValue (i);
        }
        // Comes after the loop, which writes 0.75 to the rows, so 100 is the last size asked for
        // and the one applied later.
        list->setParameterValue (KFGParameterList::maxVoices, 100.0f);
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
    // Shows that the reads returned real values and the loop did not just pass over empty rows.
    EXPECT_GT (sum, 0.0f);
    EXPECT_EQ (engine.getMaxVoices(), voicesBefore);
    ASSERT_TRUE (list->hasPendingStructuralWork());
    list->runPendingStructuralWork();
    EXPECT_EQ (engine.getMaxVoices(), 100);
}

TEST_F (ParameterList, OutOfRangeLookupsGiveNothing)
{
    EXPECT_EQ (list->getParameter (475), nullptr);
    EXPECT_EQ (list->getParameter (-1), nullptr);
    EXPECT_EQ (list->getFloat (15), nullptr) << "row 15 is an int";
    EXPECT_EQ (list->findParameterIndex ("no such row"), -1);
    // The lookup by name ignores case.
    EXPECT_EQ (list->findParameterIndex ("m-mic 1 vol"), 0);
}

TEST_F (ParameterList, GesturesReachOnlyTheHostSlots)
{
    juce::AudioParameterFloat host330 { juce::ParameterID ("330", 1), "M-Release Time", 1.0f, 9000.0f, 50.0f };
    juce::AudioParameterInt host331 { juce::ParameterID ("331", 1), "Num Host Params", -1, 0, -1 };
    list->getFloat (330)->bindHost (&host330);
    // Row 331 is bound on purpose: an entry without a host parameter refuses gestures anyway, so
    // only a bound one shows that the list itself stops at row 330.
    list->getInt (331)->bindHost (&host331);

    list->beginChangeGesture (331);
    EXPECT_FALSE (list->getParameter (331)->inGesture.load());
    list->beginChangeGesture (330);
    EXPECT_TRUE (list->getParameter (330)->inGesture.load());
    list->endChangeGesture (330);
    EXPECT_FALSE (list->getParameter (330)->inGesture.load());
}

TEST_F (ParameterList, ModifiedMarkCountsOnlySavedAndTrackedRows)
{
    list->markAllUnmodified();
    EXPECT_FALSE (list->isModified());

    // Row 16 is never saved, row 17 never tracked: neither marks the preset.
    for (int index : { 16, 17 })
    {
        list->setParameterValue (index, 0.7f);
        list->updateModifiedFlag (index);
        // The entry notices its own change even though the list leaves it out of the preset's
        // mark.
        EXPECT_TRUE (list->getParameter (index)->isModified());
        EXPECT_FALSE (list->isModified()) << index;
    }

    list->setParameterValue (0, 1.7f);
    // Passing row 16, which does not count, still finds the change in row 0, because the list
    // looks beyond the row it is given.
    list->updateModifiedFlag (16);
    EXPECT_TRUE (list->isModified()) << "the scan finds row 0";

    list->markAllUnmodified();
    EXPECT_FALSE (list->isModified());
    EXPECT_FALSE (list->getParameter (0)->isModified());

    list->setParameterValue (0, 1.7f);
    list->updateModifiedFlag (0);
    EXPECT_FALSE (list->isModified()) << "1.7 became the reference";

    // An edited controller map marks the preset as modified too, without any parameter value
    // changing.
    list->controllerMap[20] = 5;
    list->updateControllerMapModified();
    EXPECT_TRUE (list->isModified());
}

TEST_F (ParameterList, TempoDerivesBeatsAndFollowsTheSynchronisedPlayers)
{
    list->setSampleRate (48000);
    list->setParameterValue (KFGParameterList::riffSyncToggle, 1.0f);
    list->setParameterValue (KFGParameterList::tabSyncToggle, -1.0f);
    list->setParameterValue (KFGParameterList::seqSyncToggle, 1.0f);
    // Read after the sample rate is set, so that only setTempo could change it.
    const double tabBefore = list->tabBeatsPerSample;

    // 90 beats a minute is 90 / 60 = 1.5 a second, and at 48000 Hz 1.5 / 48000 a sample. The 6/8
    // signature is stored but does not scale these rates. The tab player has its sync switched off
    // and keeps its old rate.
    list->setTempo (90.0, 6, 8);

    EXPECT_DOUBLE_EQ (list->tempo, 90.0);
    EXPECT_EQ (list->timeSigNumerator, 6);
    EXPECT_EQ (list->timeSigDenominator, 8);
    EXPECT_DOUBLE_EQ (list->beatsPerSecond, 1.5);
    EXPECT_DOUBLE_EQ (list->beatsPerMillisecond, 0.0015);
    EXPECT_DOUBLE_EQ (list->quartersPerSample, 1.5 / 48000.0);
    EXPECT_DOUBLE_EQ (list->riffBeatsPerSample, 1.5 / 48000.0);
    EXPECT_DOUBLE_EQ (list->seqBeatsPerSample, 1.5 / 48000.0);
    EXPECT_DOUBLE_EQ (list->tabBeatsPerSample, tabBefore);

    list->setSampleRate (0);
    EXPECT_DOUBLE_EQ (list->sampleRate, 44100.0) << "a nonsense rate falls back";
}

TEST_F (ParameterList, ConstructionWiresControllersModWheelAndDocuments)
{
    // With slots four ahead of controller numbers, slot 5 is controller 1, the mod wheel, slot 11
    // is controller 7, volume, and slot 68 is controller 64, the sustain pedal.
    const struct { int slot, index; } preassigned[] = { { 3, 16 }, { 5, 17 }, { 11, 2 }, { 14, 3 }, { 68, 313 } };
    int assigned = 0;
    for (int slot = 0; slot < KSParameterList::controllerSlots; ++slot)
        assigned += list->controllerMap[(size_t) slot] >= 0 ? 1 : 0;
    // The exact count catches any further slot that is filled by accident.
    EXPECT_EQ (assigned, 5);
    for (const auto& p : preassigned)
        EXPECT_EQ (list->controllerMap[(size_t) p.slot], p.index);
    for (auto v : list->controllerMapReference)
        EXPECT_EQ (v, -1);

    // Order matters: each link is found by its position, so row 17 must be the ninth. The tenth
    // place stays null.
    const int modSlots[] = { 319, 320, 321, 470, 471, 472, 473, 474, 17 };
    for (size_t i = 0; i < std::size (modSlots); ++i)
        EXPECT_EQ (list->modWheelLinks->floats[i], list->getParameter (modSlots[i])) << i;
    EXPECT_EQ (list->modWheelLinks->floats[9], nullptr);
    EXPECT_EQ (list->modWheelLinks->autoModToggle, list->getParameter (322));

    EXPECT_EQ (list->strumPatterns[0].name, "Default1");
    EXPECT_EQ (list->strumPatterns[7].name, "Default8");
    EXPECT_EQ (list->strumPatterns[3].bpm, 120);
    EXPECT_TRUE (list->getChordBankPath().endsWith ("Chord Banks/Default.chords"));
    EXPECT_TRUE (list->tabFilePath.endsWith ("Tabs/Guitar/Welcome to Guitar Tab Player.gp"));
    EXPECT_TRUE (juce::File (list->tabFilePath).isAChildOf (home.folder()));
    EXPECT_EQ (engine.velocityThresholds.toVector(), (std::vector<int32_t> { 95, 63, 31 }));
    EXPECT_EQ (list->capoLogic, 1);
    EXPECT_EQ (list->savedPlayMode, 0);
    EXPECT_EQ (list->savedAutoLegato, 0);
}

TEST_F (ParameterList, HostChangeCallbackRunsTheDispatcher)
{
    auto* entry = list->getParameter (3);
    // The callback takes the plain value, not a normalised one between 0 and 1.
    entry->invokeHostChange (-42.0f);
    EXPECT_FLOAT_EQ (list->getParameterValue (3), -42.0f);
}

TEST_F (ParameterList, BlocksAnswerAboveTheTableAndForgetTheirControllersWhenGone)
{
    // A separate table, long enough for index 476, because init writes nothing when the index lies
    // outside the table it is given.
    std::vector<KSParam*> slots (480, nullptr);
    KSParamFloat level;
    KSParamBool toggle;
    level.init ("Extra Level", 475, 0.0f, 1.0f, 0.5f, "", slots, true);
    toggle.init ("Extra Toggle", 476, -1.0f, 1.0f, 0.0f, "", slots, true);

    {
        DynamicParametersBlock block (*list, "extra", 475);
        block.parameters.add (&level, &toggle);
        list->blocks.push_back (&block);
        list->controllerMap[40] = 476;
        // Points to an ordinary row and must survive, which shows that only the block's own
        // parameters are detached.
        list->controllerMap[41] = 2;

        EXPECT_EQ (list->getParameter (476), &toggle);
        EXPECT_EQ (list->getParameter (477), nullptr);

        juce::StringPairArray pairs;
        pairs.set ("Extra Level", "0.25");
        pairs.set ("Extra Toggle", "true");
        block.fromNameValuePairs (pairs);
        float value = 0.0f;
        EXPECT_TRUE (block.getValue (475, &value));
        EXPECT_FLOAT_EQ (value, 0.25f);
        EXPECT_TRUE (block.setValue (476, -1.0));
        EXPECT_TRUE (block.getValue (476, &value));
        EXPECT_FLOAT_EQ (value, -1.0f);
        EXPECT_EQ (block.toNameValuePairs()["Extra Toggle"], "false");

        // The list holds a bare pointer to the block, so it must be dropped before the scope ends
        // and the block is destroyed.
        list->blocks.clear();
    }
    EXPECT_EQ (list->controllerMap[40], -1);
    EXPECT_EQ (list->controllerMap[41], 2);
}
