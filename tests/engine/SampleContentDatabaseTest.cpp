/*
 * Checks how an XML database and its compact sample files become groups and zones, how long these
 * live, and which zone a note selects. Small recordings and database texts are written to a
 * temporary folder and loaded through a manager, which counts the users of each name; the last
 * unload hides the groups at once, while their memory goes later, when no reader or open zone
 * needs them. The threaded tests load and unload while other threads look up or stream. The
 * selection tests mostly build groups in memory and compare the order in which zones come up.
 */
#include "SampleContentTestSupport.h"

#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace sampleContentTest;

namespace
{
    // A folder with "A.kcf" (two 2000-frame recordings, at 0 and at 4032)
    // and database files written from XML text.
    struct DatabaseFixture
    {
        TempFolder tmp;
        KSDiskManager manager;
        // A 32-byte header and 2000 frames of 2 bytes: the second recording starts at 4032 and the
        // file ends at 8064.
        static constexpr int secondOffset = 32 + 4000;

        DatabaseFixture()
        {
            juce::MemoryBlock data;
            appendRecording16 (data, ramp (2000), 1);
            appendRecording16 (data, ramp (2000), 1);
            writeFile (tmp.folder, "A.kcf", data);
        }

        // The file name and the DBName inside the XML are chosen separately, which lets a test
        // make them disagree. Writing a name again replaces the file.
        juce::File write (const juce::String& name, const juce::String& xml)
        {
            auto f = tmp.folder.getChildFile (name + "_DBConfig.cf");
            f.replaceWithText (xml);
            return f;
        }

        int load (const juce::String& name, const juce::String& xml, juce::StringArray* errors = nullptr)
        {
            return manager.loadInstrument (write (name, xml), name, 0, false, errors);
        }
    };

    // One sample record. cycleGroup has to name an entry that database() lists for the same group,
    // or the load is refused; extra is pasted in as ready-made attributes and so can add loop or
    // cue settings.
    juce::String sample (const juce::String& group, int note, int layer, int cycle, int cycleGroup,
                         const juce::String& extra = {}, const juce::String& file = "A.kcf", int offset = 0)
    {
        return "<S GroupName=\"" + group + "\" RootNote=\"" + juce::String (note) + "\" VelLayer=\""
               + juce::String (layer) + "\" Cycle=\"" + juce::String (cycle) + "\" CycleGroupID=\""
               + juce::String (cycleGroup) + "\" CompactFileName=\"" + file + "\" Offset=\""
               + juce::String (offset) + "\" " + extra + "/>";
    }

    // Database NAME with group 91 "SUS" (cycles 1: note 40 layer 0, 2: note 40
    // layer 1) and group 3 "SU3" (cycle 1: note 50), plus the given samples.
    juce::String database (const juce::String& name, const juce::String& samples,
                           const juce::String& compact = "CompactFileName1=\"A.kcf\"")
    {
        // Cycle group 1 is listed twice, for group 91 and for group 3, so an id has a meaning only
        // together with its owner.
        return "<DBConfigs DBName=\"" + name + "\"><CompactConfigs " + compact + "/>"
               + "<GroupConfigs><G GroupID=\"91\" Name=\"SUS\"/><G GroupID=\"3\" Name=\"SU3\"/></GroupConfigs>"
               + "<CycleConfigs><C CycleGroupID=\"1\" OwnerGroupID=\"91\" RootNote=\"40\" VelLayer=\"0\"/>"
               + "<C CycleGroupID=\"2\" OwnerGroupID=\"91\" RootNote=\"40\" VelLayer=\"1\"/>"
               + "<C CycleGroupID=\"1\" OwnerGroupID=\"3\" RootNote=\"50\" VelLayer=\"0\"/></CycleConfigs>"
               + "<SampleConfigs>" + samples + "</SampleConfigs></DBConfigs>";
    }
}

TEST (SampleContentDatabase, ReadsRecordsAsTheFileDescribes)
{
    DatabaseFixture f;
    const auto samples = sample ("SUS", 40, 0, 1, 1, "UseLoop=\"1\" LoopStartPos=\"1000\"")
                         + sample ("SUS", 40, 0, 2, 1, "UseLoop=\"2\" LoopStartPos=\"1000\"", "A.kcf",
                                   DatabaseFixture::secondOffset)
                         + sample ("SUS", 40, 1, 0, 2)
                         + sample ("SU3", 50, 0, 1, 1, "CueStartPos=\"10\" relPos=\"20\"");
    ASSERT_EQ (f.load ("X", database ("X", samples, "CompactFileName1=\"A.kcf\" CompactFileName2=\"B.kcf\" Other=\"q\"")), 0);

    auto* sus = f.manager.findGroup ("X", 91);
    ASSERT_NE (sus, nullptr);
    EXPECT_EQ (sus->layersPerNote.at (40), 2);
    EXPECT_EQ (sus->envelope.shape, 2.0f);
    auto& layer0 = *sus->variants[0];
    ASSERT_EQ (layer0.zones.size(), 2u);
    // With UseLoop 1 the loop starts 441 frames after the given position (1000 becomes 1441), with
    // UseLoop 2 exactly there. The end is the last of the 2000 frames, number 1999.
    EXPECT_EQ (layer0.zones[0]->loopStart, 1441);
    EXPECT_EQ (layer0.zones[0]->loopEnd, 1999);
    // Cycle counts from 1 in the database and from 0 in the zone, so 1 becomes 0, 2 becomes 1, and
    // a Cycle of 0 ends up as -1.
    EXPECT_EQ (layer0.zones[0]->cycleIndex, 0);
    EXPECT_EQ (layer0.zones[1]->loopStart, 1000);
    EXPECT_EQ (layer0.zones[1]->cycleIndex, 1);
    EXPECT_EQ (sus->variants[1]->zones[0]->cycleIndex, -1);
    EXPECT_TRUE (layer0.zones[0]->playsNormally);

    auto* su3 = f.manager.findSampleZone ("X", "SU3", 50, 0, 0);
    ASSERT_NE (su3, nullptr);
    // The record has CueStartPos 10 and relPos 20, and each value arrives in the other field of
    // the zone.
    EXPECT_EQ (su3->cueStart, 20);
    EXPECT_EQ (su3->relPos, 10);
    EXPECT_TRUE (su3->playsNormally);
    EXPECT_EQ (f.manager.findSampleZone ("X", "SU3", 51, 0, 0), nullptr);
    EXPECT_EQ (f.manager.findGroup ("x", 91), nullptr); // names are exact
}

// All cases load the name Y into one manager. Anything a failed load left behind could show in the
// next case, because a name that is already loaded returns 0 without its file being read.
TEST (SampleContentDatabase, FailedLoadsKeepNothingAndSayWhy)
{
    struct Case
    {
        const char* what;
        juce::String xml;
        int code;
        const char* reason = ""; // what the first error names
    };
    // A valid first record. In the cases that add a second, faulty one, the load fails after this
    // one could already have been read, so its zone has to be dropped again.
    const auto good = sample ("SUS", 40, 0, 1, 1);
    // Codes 1 to 3 concern the document's sections, 6 and 10 the database name, 7 a text that
    // cannot be parsed and 8 a sample record. Offset 8064 is exactly the end of A.kcf, so 0 of the
    // 32 header bytes are read. T.kcf has 1032 bytes, but its header promises 2000 frames, which
    // need 4000 bytes after the header. ../A.kcf is listed as a compact file, so that case gets as
    // far as opening it.
    const Case cases[] = {
        { "wrong root", "<Other DBName=\"Y\"/>", 1 },
        { "no sample section", "<DBConfigs DBName=\"Y\"><CompactConfigs/><GroupConfigs/><CycleConfigs/></DBConfigs>", 2 },
        { "unknown owner", "<DBConfigs DBName=\"Y\"><CompactConfigs/><GroupConfigs/><CycleConfigs><C OwnerGroupID=\"5\"/>"
                           "</CycleConfigs><SampleConfigs/></DBConfigs>", 3 },
        { "empty name", database ("", good), 6 },
        { "not XML", "this is not a database", 7 },
        // The framework's parser would loop for ever on it.
        { "an instruction then text inside the root", "<DBConfigs DBName=\"Y\"><?p?>x</DBConfigs>", 7 },
        { "unknown group", database ("Y", good + sample ("NOPE", 40, 0, 1, 1)), 8 },
        { "unknown cycle group", database ("Y", good + sample ("SUS", 40, 0, 1, 9)), 8 },
        { "unlisted compact file", database ("Y", good + sample ("SUS", 40, 0, 2, 1, {}, "B.kcf")), 8 },
        { "file outside the folder", database ("Y", good + sample ("SUS", 40, 0, 2, 1, {}, "../A.kcf"),
                                               "CompactFileName1=\"A.kcf\" CompactFileName2=\"../A.kcf\""), 8,
          "cannot open: No such file" },
        { "offset at no recording", database ("Y", good + sample ("SUS", 40, 0, 2, 1, {}, "A.kcf", 7)), 8,
          "no recording signature" },
        { "offset past the end", database ("Y", good + sample ("SUS", 40, 0, 2, 1, {}, "A.kcf", 8064)), 8,
          "header read 0 of 32 bytes (file size 8064" },
        { "recording cut short", database ("Y", good + sample ("SUS", 40, 0, 2, 1, {}, "T.kcf"),
                                           "CompactFileName1=\"A.kcf\" CompactFileName2=\"T.kcf\""), 8,
          "2000 frames do not fit the file's 1032 bytes" },
        { "negative offset", database ("Y", good + sample ("SUS", 40, 0, 2, 1, {}, "A.kcf", -32)), 8,
          "negative offset" },
        { "file names another database", database ("Other", good), 10 },
    };

    DatabaseFixture f;
    juce::MemoryBlock cut;
    appendRecording16 (cut, ramp (2000), 1);
    cut.setSize (32 + 1000);
    writeFile (f.tmp.folder, "T.kcf", cut);
    const auto memoryBefore = KSSampleZone::sampleMemoryMiB();
    for (const auto& c : cases)
    {
        juce::StringArray errors;
        EXPECT_EQ (f.load ("Y", c.xml, &errors), c.code) << c.what;
        EXPECT_FALSE (errors.isEmpty()) << c.what;
        EXPECT_TRUE (errors[0].contains (c.reason)) << c.what << ": " << errors[0];
        EXPECT_FALSE (f.manager.isLoaded ("Y")) << c.what;
        EXPECT_EQ (f.manager.groupCount(), 0) << c.what;
        EXPECT_FLOAT_EQ (KSSampleZone::sampleMemoryMiB(), memoryBefore) << c.what;
    }
    juce::StringArray errors;
    f.load ("Y", database ("Y", good + sample ("NOPE", 40, 0, 1, 1)), &errors);
    // Records are counted from 1: the good one is entry 1 and the one with the unknown group entry
    // 2.
    EXPECT_TRUE (errors[0].contains ("entry 2")) << errors[0];

    EXPECT_EQ (f.manager.loadInstrument (f.tmp.folder.getChildFile ("missing_DBConfig.cf"), "M", 0, false), 7);
    EXPECT_EQ (f.manager.loadInstrument (f.tmp.folder, "M", 0, false), 7);

    // After the failures the same name loads whole.
    ASSERT_EQ (f.load ("Y", database ("Y", good)), 0);
    EXPECT_EQ (f.manager.findGroup ("Y", 91)->variants[0]->zones.size(), 1u);
}

TEST (SampleContentDatabase, AStoppedLoadEndsBetweenSamplesAndKeepsNothing)
{
    DatabaseFixture f;
    juce::String samples;
    for (int cycle = 1; cycle <= 6; ++cycle)
        samples += sample ("SUS", 40, 0, cycle, 1);
    const auto file = f.write ("S", database ("S", samples));
    const auto memoryBefore = KSSampleZone::sampleMemoryMiB();

    // The callback answers true on call stopAfter + 1. With 5, five of the six samples have been
    // let through and must be given up again.
    for (int stopAfter : { 0, 1, 5 })
    {
        int asked = 0;
        juce::StringArray errors;
        EXPECT_EQ (f.manager.loadInstrument (file, "S", 0, false, &errors, [&] { return asked++ >= stopAfter; }),
                   KSLoadResult::interrupted) << stopAfter;
        EXPECT_EQ (asked, stopAfter + 1) << "asked once before each sample";
        EXPECT_FALSE (f.manager.isLoaded ("S"));
        EXPECT_EQ (f.manager.groupCount(), 0);
        EXPECT_FLOAT_EQ (KSSampleZone::sampleMemoryMiB(), memoryBefore);
    }

    // Nothing of the stopped loads stands in the way of a whole one.
    ASSERT_EQ (f.manager.loadInstrument (file, "S", 0, false, nullptr, [] { return false; }), 0);
    EXPECT_EQ (f.manager.findGroup ("S", 91)->variants[0]->zones.size(), 6u);
}

TEST (SampleContentDatabase, SharedLoadsCountUsersAndEachDatabaseOpensItsOwnFiles)
{
    DatabaseFixture f;
    const auto xml = database ("P", sample ("SUS", 40, 0, 1, 1));
    ASSERT_EQ (f.load ("P", xml), 0);
    auto* group = f.manager.findGroup ("P", 91);
    // P is loaded already, so this only adds a user. The text is written over P's file, and the
    // result of 0 shows that the file is not parsed again.
    ASSERT_EQ (f.load ("P", "not even read"), 0);
    EXPECT_EQ (f.manager.getUsers ("P"), 2);
    EXPECT_EQ (f.manager.findGroup ("P", 91), group);

    // A second database naming a compact file of the same name has a handle of its own.
    ASSERT_EQ (f.load ("Q", database ("Q", sample ("SUS", 40, 0, 1, 1))), 0);
    // Plain pointers into groups the manager owns. zoneP is not used after P is unloaded; zoneQ is
    // used after its own unload and needs the openFile below for that.
    auto* zoneP = f.manager.findGroup ("P", 91)->variants[0]->zones[0].get();
    auto* zoneQ = f.manager.findGroup ("Q", 91)->variants[0]->zones[0].get();
    ASSERT_NE (zoneP->reader.file, zoneQ->reader.file);
    EXPECT_EQ (zoneP->reader.file->databaseName, "P");
    EXPECT_EQ (zoneQ->reader.file->databaseName, "Q");

    // Two loads need two unloads: the first takes the users from 2 to 1 and the group stays, the
    // second removes it.
    f.manager.unloadInstrument ("P");
    EXPECT_EQ (f.manager.findGroup ("P", 91), group);
    f.manager.unloadInstrument ("P");
    EXPECT_EQ (f.manager.findGroup ("P", 91), nullptr);
    f.manager.unloadInstrument ("P"); // not loaded: nothing happens
    EXPECT_EQ (f.manager.getUsers ("P"), 0);

    // A file that names another database is refused: unloading it would remove that one's groups.
    EXPECT_EQ (f.load ("R", database ("Q", sample ("SUS", 40, 0, 1, 1))), KSLoadResult::nameMismatch);
    f.manager.unloadInstrument ("R");
    EXPECT_NE (f.manager.findGroup ("Q", 91), nullptr);

    // Q still streams from the shared handle after P went.
    std::vector<float> dst (10);
    EXPECT_EQ (zoneQ->readWithGuard (0, 10, dst.data(), nullptr, false), 10u);
    EXPECT_EQ (dst[9], (float) rampValue (9) / 32768.0f);

    // A voice still holding Q's zone keeps it alive past the unload.
    ASSERT_TRUE (zoneQ->openFile());
    f.manager.unloadInstrument ("Q");
    EXPECT_EQ (f.manager.findGroup ("Q", 91), nullptr);
    // The pass count is read before the wake-up, so a higher count proves a pass counted after
    // this point. The wait gives up after about 2 seconds.
    const auto passes = f.manager.getDiskThread().passesRun();
    f.manager.wakeDiskThread();
    for (int i = 0; i < 2000 && f.manager.getDiskThread().passesRun() <= passes; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_GT (f.manager.getDiskThread().passesRun(), passes);
    f.manager.collectGarbage();
    EXPECT_EQ (f.manager.retiredGroupCount(), 1); // only the group whose zone is held waits
    EXPECT_EQ (zoneQ->readWithGuard (5, 5, dst.data(), nullptr, false), 10u);
    // Gives up the hold. The next collection frees the zone, so zoneQ must not be used after it.
    zoneQ->closeFile();
    f.manager.collectGarbage();
    EXPECT_EQ (f.manager.retiredGroupCount(), 0);
}

TEST (SampleContentDatabase, ProcessInstancesShareOneManager)
{
    DatabaseFixture f;
    auto first = KSDiskManager::getInstance();
    auto second = KSDiskManager::getInstance();
    ASSERT_EQ (first, second);
    const auto file = f.write ("S", database ("S", sample ("SUS", 40, 0, 1, 1)));
    const auto baseline = KSSampleZone::sampleMemoryMiB();
    ASSERT_EQ (first->loadInstrument (file, "S", 0, false), 0);
    const auto memory = KSSampleZone::sampleMemoryMiB();
    ASSERT_EQ (second->loadInstrument (file, "S", 0, false), 0);
    EXPECT_EQ (KSSampleZone::sampleMemoryMiB(), memory); // not read twice
    EXPECT_EQ (second->findGroup ("S", 91), first->findGroup ("S", 91));
    // Both holders loaded the name, so both have to unload it before the group can no longer be
    // found.
    first->unloadInstrument ("S");
    second->unloadInstrument ("S");
    EXPECT_EQ (first->findGroup ("S", 91), nullptr);

    // The records go once the disk thread has run a pass.
    for (int i = 0; i < 2000 && KSSampleZone::sampleMemoryMiB() != baseline; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (KSSampleZone::sampleMemoryMiB(), baseline);
}

TEST (SampleContentDatabase, ReadersSurviveLoadsAndUnloadsOnOtherThreads)
{
    DatabaseFixture f;
    const auto a = f.write ("A", database ("A", sample ("SUS", 40, 0, 1, 1)));
    const auto b = f.write ("B", database ("B", sample ("SUS", 40, 0, 1, 1)));
    ASSERT_EQ (f.manager.loadInstrument (a, "A", 0, false), 0);

    std::atomic<bool> stop { false };
    std::atomic<int> lookups { 0 };
    std::thread audio ([&]
    {
        std::vector<int32_t> thresholds { 100, 64 };
        int32_t shared = 0;
        while (! stop)
        {
            // Like an audio block: look up, spend a while, then use what was found.
            KSDiskManager::ReadScope scope (f.manager);
            // A is loaded throughout while B comes and goes, so the second pointer may be null. If
            // B is unloaded during the pause, its group and zone must still be readable until the
            // scope ends, which the check of head[1] relies on.
            KSSampleGroup* groups[2] = { f.manager.findGroup ("A", 91), f.manager.findGroup ("B", 91) };
            std::this_thread::sleep_for (std::chrono::microseconds (100));
            for (auto* g : groups)
                if (g != nullptr)
                    if (auto* z = g->selectZone (40, 100, thresholds, 0, shared, false, nullptr))
                    {
                        EXPECT_EQ (z->head[1], (float) rampValue (1) / 32768.0f);
                        ++lookups;
                    }
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ (f.manager.loadInstrument (b, "B", 0, false), 0);
        f.manager.unloadInstrument ("B");
    }
    // The 200 loads may be over before the reader has had enough turns. A alone is enough to reach
    // 100 lookups, and the wait is limited to about 5 seconds.
    for (int i = 0; i < 5000 && lookups.load() < 100; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stop = true;
    audio.join();
    EXPECT_GE (lookups.load(), 100);
}

TEST (SampleContentDatabase, ConcurrentLoadersAndStreamingReadTheirOwnData)
{
    // Two recordings with different content: one thread streams the first
    // while another loads databases of the second and streams it too.
    TempFolder tmp;
    // One recording is a ramp and the other the constant 1234, so a read from the wrong file shows
    // in the values, and in the ramp a wrong position does too.
    juce::MemoryBlock one, two;
    appendRecording16 (one, ramp (300000), 1);
    std::vector<int16_t> other (300000, 1234);
    appendRecording16 (two, other, 1);
    auto fileOne = std::make_shared<KSDBFile> ("D", "one", writeFile (tmp.folder, "one.kcf", one));
    writeFile (tmp.folder, "two.kcf", two);
    auto dbFile = tmp.folder.getChildFile ("T_DBConfig.cf");
    dbFile.replaceWithText ("<DBConfigs DBName=\"T\"><CompactConfigs CompactFileName1=\"two.kcf\"/>"
                            "<GroupConfigs><G GroupID=\"91\" Name=\"SUS\"/></GroupConfigs>"
                            "<CycleConfigs><C CycleGroupID=\"1\" OwnerGroupID=\"91\" RootNote=\"40\"/></CycleConfigs>"
                            "<SampleConfigs>" + sample ("SUS", 40, 0, 1, 1, {}, "two.kcf") + "</SampleConfigs></DBConfigs>");

    KSSampleConfig config;
    KSSampleZone zone (config, fileOne, 0, true, 4096);
    // The zone is opened once for all the reads below; closeFile at the end gives that hold back.
    ASSERT_TRUE (zone.valid && zone.openFile());
    std::atomic<bool> stop { false };
    std::atomic<int> wrongTwo { 0 };
    std::thread loader ([&]
    {
        KSDiskManager manager;
        std::vector<float> dst (150000);
        while (! stop)
        {
            // This manager belongs to the loader thread alone, so its zones are used without a
            // ReadScope, up to the unload.
            EXPECT_EQ (manager.loadInstrument (dbFile, "T", 0, false), 0);
            auto& z = *manager.findGroup ("T", 91)->variants[0]->zones[0];
            for (int round = 0; round < 5; ++round)
            {
                z.readWithGuard (100000, dst.size(), dst.data(), nullptr, false);
                for (auto v : dst)
                    if (v != 1234.0f / 32768.0f)
                        ++wrongTwo;
            }
            for (auto v : z.head)
                if (v != 1234.0f / 32768.0f)
                    ++wrongTwo;
            manager.unloadInstrument ("T");
        }
    });
    std::vector<float> dst (200000);
    int wrongOne = 0;
    for (int round = 0; round < 60; ++round)
    {
        zone.readWithGuard (0, dst.size(), dst.data(), nullptr, false);
        for (size_t i = 0; i < dst.size(); ++i)
            if (dst[i] != (float) rampValue ((int64_t) i) / 32768.0f)
                ++wrongOne;
    }
    stop = true;
    loader.join();
    zone.closeFile();
    EXPECT_EQ (wrongOne, 0);
    EXPECT_EQ (wrongTwo.load(), 0);
}

//==============================================================================
namespace
{
    // A group with one variant list per (note 40, layer) holding n in-memory zones.
    std::unique_ptr<KSSampleGroup> memoryGroup (int layers, int variants, int32_t groupId = 91)
    {
        auto group = std::make_unique<KSSampleGroup> (groupId, "G", "DB");
        const float frames[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
        for (int layer = 0; layer < layers; ++layer)
        {
            auto& list = group->addVariants (layer + 1, 40, layer);
            for (int v = 0; v < variants; ++v)
            {
                KSSampleConfig c;
                c.rootNote = c.lowNote = c.highNote = 40;
                c.velLayer = layer;
                c.cycleIndex = v;
                c.playsNormally = ! KSGroupCodes::isSpecial (groupId);
                list.adoptZone (KSSampleZone::createInMemory (frames, 4, 1, c));
            }
        }
        return group;
    }

    // Writes one digit per play, so it suits groups of up to ten variants. The group must have a
    // zone for note 40, and as no thresholds are passed, layer 0 is chosen.
    std::string playOrder (KSSampleGroup& g, int count, int32_t mode, int32_t& shared)
    {
        std::string order;
        for (int i = 0; i < count; ++i)
            order += (char) ('0' + g.selectZone (40, 100, {}, mode, shared, false, nullptr)->cycleIndex);
        return order;
    }
}

TEST (SampleContentSelection, VelocityLayers)
{
    struct Case
    {
        int layers;
        std::vector<int32_t> thresholds;
        int velocity, layer;
    };
    // A velocity equal to a limit belongs to the higher layer number: with two layers 64 gives 1
    // and 65 gives 0. With three layers 100 and 64 divide them, so 50 and 10 both give 2 and the
    // 30 plays no part. Without thresholds, or with a single layer, even velocity 1 gives layer 0.
    const Case cases[] = {
        { 2, { 100, 64 }, 64, 1 },      { 2, { 100, 64 }, 65, 0 },      { 3, { 100, 64, 30 }, 120, 0 },
        { 3, { 100, 64, 30 }, 80, 1 },  { 3, { 100, 64, 30 }, 50, 2 },  { 3, { 100, 64, 30 }, 10, 2 },
        { 3, {}, 1, 0 },                { 1, { 100, 64 }, 1, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KSSampleGroup::chooseLayer (c.velocity, c.layers, c.thresholds), c.layer)
            << c.layers << " layers, velocity " << c.velocity;

    auto group = memoryGroup (2, 1);
    int32_t shared = 0;
    const std::vector<int32_t> thresholds { 100, 64 };
    EXPECT_EQ (group->selectZone (40, 64, thresholds, 0, shared, false, nullptr)->velLayer, 1);
    EXPECT_EQ (group->selectZone (41, 64, thresholds, 0, shared, false, nullptr), nullptr);
}

TEST (SampleContentSelection, CycleModes)
{
    int32_t shared = 0;
    // Mode 0 with four variants starts each round one zone later: 0123, 1230, 2301, 3012. With two
    // variants it just alternates.
    EXPECT_EQ (playOrder (*memoryGroup (1, 4), 16, 0, shared), "0123123023013012");
    EXPECT_EQ (playOrder (*memoryGroup (1, 2), 4, 0, shared), "0101");
    EXPECT_EQ (playOrder (*memoryGroup (1, 1), 3, 0, shared), "000");

    // Mode 1 follows the caller's shared counter. 4 is outside the three variants, so zone 0 plays
    // and the counter becomes 2; the next two plays then give 2 and 0. Group 44 leaves the counter
    // alone and runs through its own 0, 1, 2.
    shared = 4;
    auto three = memoryGroup (1, 3);
    EXPECT_EQ (playOrder (*three, 1, 1, shared), "0");
    EXPECT_EQ (shared, 2);
    EXPECT_EQ (playOrder (*three, 2, 1, shared), "20");
    shared = 4;
    EXPECT_EQ (playOrder (*memoryGroup (1, 3, 44), 3, 1, shared), "012"); // single articulations rotate on their own
    EXPECT_EQ (shared, 4);

    EXPECT_EQ (playOrder (*memoryGroup (1, 2), 8, 2, shared), "10101010");

    auto five = memoryGroup (1, 5);
    auto& zones = five->variants[0]->zones;
    struct Linked
    {
        int32_t mainIndex, expected;
    };
    // The linked zone is the one two places after the main zone's index, wrapped into 0 to 4: 2
    // gives 4, and 4 gives 6, which wraps to 1. Negative indices wrap upwards, so -3 gives -1 and
    // then 4, and -7 gives -5 and then 0.
    for (auto l : { Linked { 2, 4 }, Linked { 4, 1 }, Linked { -3, 4 }, Linked { -7, 0 } })
    {
        auto mainZone = KSSampleZone::createInMemory (nullptr, 0, 1, KSSampleConfig {});
        mainZone->cycleIndex = l.mainIndex;
        EXPECT_EQ (five->selectZone (40, 100, {}, 0, shared, true, mainZone.get()), zones[(size_t) l.expected].get())
            << l.mainIndex;
    }
}

TEST (SampleContentSelection, SelectionDoesNotAllocate)
{
    DatabaseFixture f;
    ASSERT_EQ (f.load ("N", database ("N", sample ("SUS", 40, 0, 1, 1) + sample ("SUS", 40, 1, 1, 2))), 0);
    const std::vector<int32_t> thresholds { 100, 64 };
    int32_t shared = 0;
    // Built here because making a string from a literal allocates, which would be counted inside
    // the loop.
    const juce::String name ("N");

    // An engine playing the database's zones while the selection runs.
    KSInstrument engine (1, 0, &f.manager, nullptr, nullptr);
    engine.name = name;
    engine.streaming = false;
    engine.velocityThresholds = thresholds;
    engine.voicePool.rebuildVoices();
    std::vector<float> left (64), right (64);
    float* ch[2] = { left.data(), right.data() };
    KSVoiceCommand start;
    start.type = KSVoiceCommand::start;
    start.group = 91;
    start.note = 40;

    size_t heapCalls = 1;
    bool allFound = true;
    float peak = 0.0f;
    runOnAudioThread ([&]
    {
        AllocationCounter counter;
        // The selection takes velocities 0 to 99 and so both layers, and i % 3 goes through the
        // modes 0, 1 and 2.
        for (int i = 0; i < 100; ++i)
        {
            {
                KSDiskManager::ReadScope scope (f.manager);
                auto* g = f.manager.findGroup (name, 91);
                allFound = allFound && g != nullptr
                           && g->selectZone (40, i, thresholds, i % 3, shared, false, nullptr) != nullptr;
            }
            f.manager.resetCounters();
            f.manager.wakeDiskThread();
            start.velocity = 1 + i;
            engine.voicePool.handleCommand (start);
            engine.render (ch, 2, 64);
            for (auto x : left)
                peak = std::max (peak, std::abs (x));
        }
        heapCalls = counter.heapCalls();
    });
    EXPECT_TRUE (allFound);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (peak, 0.01f) << "real voices played the selected zones";
}
