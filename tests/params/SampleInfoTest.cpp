/*
 * Tests the per-zone tune and gain overrides that are kept in a file beside the sample databases.
 * Each test writes a small database and loads it into the disk manager, which creates the zones;
 * zone() then gives pointers into the manager that tests change and read directly. Saving writes
 * the changed zones to XML, and loading first resets the database's zones and then applies the
 * entries. A document that is refused must do neither, so the tests set telltale values beforehand
 * and look for them afterwards.
 */
#include "tests/engine/SampleContentTestSupport.h"

#include "base/LocalAppInfo.h"
#include "engine/KSDiskManager.h"
#include "engine/KSSampleInfo.h"

#include <gtest/gtest.h>

using namespace sampleContentTest;

namespace
{
    // Cycle counts from 1 here, while zones and override files count from 0: the sample with Cycle
    // 2 is found as cycle 1.
    juce::String sample (const juce::String& group, int note, int layer, int cycle, int cycleGroup, int id)
    {
        return "<S GroupName=\"" + group + "\" RootNote=\"" + juce::String (note) + "\" VelLayer=\""
               + juce::String (layer) + "\" Cycle=\"" + juce::String (cycle) + "\" CycleGroupID=\""
               + juce::String (cycleGroup) + "\" CompactFileName=\"A.kcf\" Offset=\"0\" SampleID=\""
               + juce::String (id) + "\"/>";
    }

    // Database `name` with group 96 "SUS" (note 40: two cycles; note 41) and
    // group 8 "PM8" (note 40), sample numbers starting at `firstId`.
    juce::String database (const juce::String& name, int firstId)
    {
        // Samples are listed in roughly the reverse of the order the editor expects, so a result
        // in file order would fail the sorting test. Cycle group numbers are counted per owner
        // group, which is why 1 appears under both 96 and 8.
        return "<DBConfigs DBName=\"" + name + "\"><CompactConfigs CompactFileName1=\"A.kcf\"/>"
               + "<GroupConfigs><G GroupID=\"8\" Name=\"PM8\"/><G GroupID=\"96\" Name=\"SUS\"/></GroupConfigs>"
               + "<CycleConfigs><C CycleGroupID=\"1\" OwnerGroupID=\"96\" RootNote=\"41\" VelLayer=\"0\"/>"
               + "<C CycleGroupID=\"2\" OwnerGroupID=\"96\" RootNote=\"40\" VelLayer=\"0\"/>"
               + "<C CycleGroupID=\"1\" OwnerGroupID=\"8\" RootNote=\"40\" VelLayer=\"0\"/></CycleConfigs>"
               + "<SampleConfigs>" + sample ("PM8", 40, 0, 1, 1, firstId + 3) + sample ("SUS", 41, 0, 1, 1, firstId + 2)
               + sample ("SUS", 40, 0, 2, 2, firstId + 1) + sample ("SUS", 40, 0, 1, 2, firstId)
               + "</SampleConfigs></DBConfigs>";
    }

    struct SampleInfoTest : public ::testing::Test
    {
        SampleInfoTest()
        {
            // One recording serves all samples of all test databases, each pointing to offset 0 of
            // A.kcf. It has to be on disk before load is called.
            juce::MemoryBlock data;
            appendRecording16 (data, ramp (2000), 1);
            writeFile (tmp.folder, "A.kcf", data);
        }

        void load (const juce::String& name, int firstId)
        {
            auto f = tmp.folder.getChildFile (name + "_DBConfig.cf");
            f.replaceWithText (database (name, firstId));
            // A failed ASSERT leaves this helper only; the calling test carries on.
            ASSERT_EQ (manager.loadInstrument (f, name, 0, false), 0);
        }

        KSSampleZone* zone (const juce::String& db, const juce::String& group, int note, int cycle)
        {
            // The velocity layer is fixed at 0, the one layer the test databases have.
            return manager.findSampleZone (db, group, note, 0, cycle);
        }

        juce::String path (const juce::String& db) const
        {
            return tmp.folder.getChildFile ("Tune_Default." + db).getFullPathName();
        }

        // Declared before the manager, so it is destroyed after it and the files outlive their
        // user.
        TempFolder tmp;
        KSDiskManager manager;
    };
}

TEST_F (SampleInfoTest, RowsAreSortedForTheEditor)
{
    load ("ZUNONk", 10);
    load ("ZUNOBt", 20);
    // Order is group 96 before group 8, then note, then cycle: 40 with cycle 0, 40 with cycle 1,
    // 41, and last the zone of group 8.
    const auto rows = manager.getSampleZonesOfDatabases ({ "ZUNONk" });
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0]->groupId, 96u);
    EXPECT_EQ (rows[0]->lowNote, 40);
    EXPECT_EQ (rows[0]->cycleIndex, 0);
    EXPECT_EQ (rows[1]->cycleIndex, 1);
    EXPECT_EQ (rows[2]->lowNote, 41);
    EXPECT_EQ (rows[3]->groupId, 8u);
    for (auto* z : rows)
        EXPECT_EQ (z->databaseName, "ZUNONk");
    // Four zones from each of the two databases.
    EXPECT_EQ (manager.getSampleZonesOfDatabases ({ "ZUNONk", "ZUNOBt" }).size(), 8u);
}

TEST_F (SampleInfoTest, OverridesRoundTripThroughTheFile)
{
    load ("ZUNONk", 10);
    load ("ZUNOBt", 10); // same group codes and sample numbers in another database
    auto* a = zone ("ZUNOBt", "SUS", 40, 1);
    auto* b = zone ("ZUNOBt", "PM8", 40, 0);
    auto* untouched = zone ("ZUNOBt", "SUS", 41, 0);
    // One zone gets a new tune and another a new gain, so either change alone must be enough to
    // have a zone written.
    a->tune = -35;
    b->gain = 0.5f;

    const auto file = path ("ZUNOBt");
    ASSERT_TRUE (KSDiskManager::saveSampleInfos (manager.getSampleZonesOfDatabases ({ "ZUNOBt" }), file, "Kelvane Sound"));
    const auto root = juce::parseXML (juce::File (file));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("Name"), "Kelvane Sound");
    const auto* infos = root->getChildByName ("SampleInfo");
    ASSERT_EQ (infos->getNumChildElements(), 2); // unchanged zones are not written
    // Numbers start at 10, and the second cycle of note 40 is firstId + 1, so 11. The PM8 zone is
    // 13 and comes after it.
    EXPECT_EQ (infos->getChildElement (0)->getIntAttribute ("ID"), 11); // by sample number
    EXPECT_EQ (infos->getChildElement (0)->getStringAttribute ("DBName"), "ZUNOBt");
    EXPECT_EQ (infos->getChildElement (0)->getIntAttribute ("Cycle"), 1);
    EXPECT_EQ (infos->getChildElement (1)->getStringAttribute ("DBName"), "ZUNOBt");
    // Gain is written for this zone too, although only its tune was changed.
    EXPECT_TRUE (infos->getChildElement (0)->hasAttribute ("Gain"));

    // Back to neutral values, so -35 and 0.5 can only return from the file.
    a->tune = 0;
    b->gain = 1.0f;
    untouched->tune = 99; // cleared by the load's reset
    EXPECT_TRUE (manager.loadSampleInfos (file));
    EXPECT_EQ (a->tune, -35);
    EXPECT_FLOAT_EQ (a->gain, 1.0f);
    EXPECT_FLOAT_EQ (b->gain, 0.5f);
    EXPECT_EQ (untouched->tune, 0);
    // The other database's zones of the same group codes stay as they were.
    for (auto* z : manager.getSampleZonesOfDatabases ({ "ZUNONk" }))
    {
        EXPECT_EQ (z->tune, 0);
        EXPECT_EQ (z->gain, 1.0f);
    }
}

TEST_F (SampleInfoTest, EntriesAreReadLeniently)
{
    load ("ZUNONk", 10);
    auto* z = zone ("ZUNONk", "SUS", 40, 0);
    // Replaces the override file and loads it at once, returning the load's result. The zone
    // pointer taken above stays in use across these loads.
    const auto write = [this] (const juce::String& text) {
        juce::File (path ("ZUNONk")).replaceWithText (text);
        return manager.loadSampleInfos (path ("ZUNONk"));
    };
    struct Case
    {
        const char* what;
        const char* entry;
        int tune;
        float gain;
    };
    // The third case gives no Tune and expects 0 although the case before left -5, so it also
    // shows that each load starts from a reset. Infinity is not accepted as a gain and yields 1,
    // while a tune beyond the limit is cut to the limit.
    const Case cases[] = {
        { "gain missing: unity", "Tune=\"12\"", 12, 1.0f },
        { "gain given", "Tune=\"-5\" Gain=\"0.25\"", -5, 0.25f },
        { "gain not a number", "Gain=\"inf\"", 0, 1.0f },
        { "tune limited", "Tune=\"999999\"", KSSampleInfo::maxTuneCents, 1.0f },
    };
    for (const auto& c : cases)
    {
        // The entry's element is called Any here and S elsewhere; entries are recognised by
        // attributes, not by tag name.
        ASSERT_TRUE (write (juce::String ("<Infos><AuthorInfo/><SampleInfo><Any DBName=\"ZUNONk\" Articulation=\"SUS\" "
                                          "RootNote=\"40\" VelLayer=\"0\" Cycle=\"0\" ") + c.entry
                            + "/></SampleInfo></Infos>"))
            << c.what;
        EXPECT_EQ (z->tune, c.tune) << c.what;
        EXPECT_FLOAT_EQ (z->gain, c.gain) << c.what;
    }

    // A value no document below contains, so a refused load that still reset the zone would show
    // as 0.
    z->tune = 7;
    EXPECT_FALSE (write ("<Other><SampleInfo/></Other>"));
    EXPECT_FALSE (write ("not xml"));
    EXPECT_FALSE (write ("<Infos><?p?>x</Infos>")); // the framework's parser would loop for ever
    EXPECT_FALSE (manager.loadSampleInfos (tmp.folder.getFullPathName()));
    EXPECT_EQ (z->tune, 7); // refusals change nothing
    EXPECT_TRUE (write ("<Infos/>")); // no entries: the database is only reset
    EXPECT_EQ (z->tune, 0);
}

TEST_F (SampleInfoTest, AFileWithADamagedEntryIsRefusedWhole)
{
    load ("ZUNONk", 10);
    auto* z = zone ("ZUNONk", "SUS", 40, 0);
    auto* other = zone ("ZUNONk", "SUS", 41, 0);
    // A valid entry that would set the tune to 30, placed ahead of each damaged one to show that
    // nothing is applied before the whole file has been checked.
    const juce::String good = "<S DBName=\"ZUNONk\" Articulation=\"SUS\" RootNote=\"40\" VelLayer=\"0\" "
                              "Cycle=\"0\" Tune=\"30\"/>";
    // Each entry lacks one of the attributes that identify a zone or has one that cannot be read
    // as a number. The long cycle number does not fit a 32-bit int.
    const struct
    {
        const char* what;
        juce::String bad;
    } cases[] = {
        { "root note missing", "<S DBName=\"ZUNONk\" Articulation=\"SUS\" VelLayer=\"0\" Cycle=\"0\" Tune=\"9\"/>" },
        { "root note text", "<S DBName=\"ZUNONk\" Articulation=\"SUS\" RootNote=\"E2\" VelLayer=\"0\" Cycle=\"0\"/>" },
        { "layer empty", "<S DBName=\"ZUNONk\" Articulation=\"SUS\" RootNote=\"41\" VelLayer=\"\" Cycle=\"0\"/>" },
        { "cycle beyond any number", "<S DBName=\"ZUNONk\" Articulation=\"SUS\" RootNote=\"41\" VelLayer=\"0\" "
                                     "Cycle=\"99999999999\"/>" },
        { "no group", "<S DBName=\"ZUNONk\" RootNote=\"41\" VelLayer=\"0\" Cycle=\"0\"/>" },
        { "no database", "<S Articulation=\"SUS\" RootNote=\"41\" VelLayer=\"0\" Cycle=\"0\"/>" },
    };
    const auto file = path ("ZUNONk");
    for (const auto& c : cases)
    {
        // 5 is neither the 30 of the good entry nor the 0 of a reset, and 0.5 is not the reset
        // gain of 1, so both kinds of partial work would be noticed.
        z->tune = 5;
        other->gain = 0.5f;
        ASSERT_TRUE (juce::File (file).replaceWithText ("<Infos><SampleInfo>" + good + c.bad + "</SampleInfo></Infos>"));
        EXPECT_FALSE (manager.loadSampleInfos (file)) << c.what;
        EXPECT_EQ (z->tune, 5) << c.what << ": the good entry is not applied either";
        EXPECT_FLOAT_EQ (other->gain, 0.5f) << c.what << ": nothing was reset";
    }

    // Wraps the text in 200 nested elements. They stand beside a valid SampleInfo, so depth alone
    // is the reason for the refusal.
    juce::String deep;
    for (int i = 0; i < 200; ++i)
        deep = "<a>" + deep + "</a>";
    ASSERT_TRUE (juce::File (file).replaceWithText ("<Infos><SampleInfo>" + good + "</SampleInfo>" + deep + "</Infos>"));
    EXPECT_FALSE (manager.loadSampleInfos (file)) << "nested beyond any file we write";
    EXPECT_EQ (z->tune, 5);

    // The same good entry on its own loads, which confirms that the refusals came from what was
    // added. The other zone has no entry and goes from 0.5 back to 1.
    ASSERT_TRUE (juce::File (file).replaceWithText ("<Infos><SampleInfo>" + good + "</SampleInfo></Infos>"));
    EXPECT_TRUE (manager.loadSampleInfos (file));
    EXPECT_EQ (z->tune, 30);
    EXPECT_FLOAT_EQ (other->gain, 1.0f);
}

TEST_F (SampleInfoTest, AFailedWriteIsReported)
{
    load ("ZUNONk", 10);
    auto rows = manager.getSampleZonesOfDatabases ({ "ZUNONk" });
    // Without a changed zone there would be no entry to write.
    rows[0]->tune = 3;
    // A plain file stands where the target's parent folder would have to be, so the path cannot be
    // created on any platform.
    const auto blocker = tmp.folder.getChildFile ("blocker");
    blocker.replaceWithText ("a file, not a folder");
    EXPECT_FALSE (KSDiskManager::saveSampleInfos (rows, blocker.getChildFile ("x.ZUNONk").getFullPathName(), "a"));
    EXPECT_FALSE (KSDiskManager::saveSampleInfos (rows, "", "a"));
}
