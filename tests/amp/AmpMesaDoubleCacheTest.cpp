// The "Mesa Double" lookup-table cache: the six files a first construction
// writes, shared by every instance; damaged files counted as missing and
// written again; one writer per file across processes; and the folder that
// takes the place of a plain file of its name.

#include "amp/KSGuitarAmpDouble.h"

#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace MesaDouble3CH;

namespace
{
    constexpr int tabulationTimeoutMs = 15 * 60 * 1000;

    struct TempFolder
    {
        juce::File folder = makeUniqueTempFolder ("zuno-double-cache");
        ~TempFolder() { folder.deleteRecursively(); }
    };

    // Big enough that two processes overlap while writing it.
    AmpTableJob tinyJob()
    {
        AmpTableJob job;
        job.fileName = "tiny.lktable.dat";
        job.specs = { { 1.5f, 2.1f, 0.02f, 210.0f, 275.0f, 1.0f, -1.0f, 1.0f, 0.1f } };
        job.gridR = 10000.0;
        job.cathodeR = 1000.0;
        job.plateR = 150000.0;
        job.solverName = "tiny_ipsolver";
        return job;
    }

    // The largest difference between the current the tables give and
    // Newton's along a stage's own path, driven by a 110 Hz sine of `volts`,
    // for a stage built at `stageRate` and tables tabulated with the port
    // resistances of 44.1 kHz (carried over to the stage's resistances).
    template <class Stage>
    double largestLookupError (TriodeStageKind kind, float stageRate, const AmpTableTree& tables, float volts, int& hits)
    {
        Stage stage (stageRate, embeddedSnapshot (kind, snapshotRateClass (stageRate)));
        const Stage writer (44100.0f, {});
        AmpTableTree tree (tables);
        TriodeTableUse use;
        use.tree = &tree;
        for (int port = 0; port < 3; ++port)
            use.resistance[port] = writer.solver.portResistance (port);
        TriodeIpSolver probe (TriodeParameters::shared(), nullptr, stage.solver.portResistance (0),
                              stage.solver.portResistance (1), stage.solver.portResistance (2), "probe");
        probe.useTables (&use);
        probe.i = stage.solver.i;
        double largest = 0.0;
        hits = 0;
        for (int n = 0; n < (int) stageRate / 4; ++n)
        {
            float x = volts * (float) std::sin (2.0 * 3.141592653589793 * 110.0 * n / stageRate);
            stage.process (1, &x);
            double V[3];
            probe.solve (stage.triodeRoot.a, V);
            if (probe.lastFromTable)
            {
                largest = std::max (largest, std::abs (probe.i - stage.solver.i));
                ++hits;
            }
        }
        return largest;
    }

    const float* valuesOf (const TriodeIpSolver& solver, bool v2a = false)
    {
        auto* tree = solver.getTables();
        if (tree == nullptr)
            return nullptr;
        auto* table = v2a ? tree->find (0.0, 2.0, 385.0) : tree->find (0.0, 1.9, 240.0);
        return table != nullptr ? table->valueData() : nullptr;
    }
} // namespace

TEST (MesaDoubleCache, FirstConstructionWritesSixFilesThatEveryInstanceShares)
{
    TemporaryHome home (TemporaryHome::TableCache::own);
    KSGuitarAmpDouble first;
    const auto folder = AmpTableCache::folder();
    ASSERT_TRUE (first.getTables().waitUntilDone (tabulationTimeoutMs));

    struct Expected
    {
        const char* name;
        juce::int64 bytes;
    };
    const Expected files[] = {
        { "dualRectifier.ch1.v1a.cln.lktable.dat", 911468 },
        { "dualRectifier.ch1.v1a.psh.lktable.dat", 18163208 },
        { "dualRectifier.ch1.v2a.cln.lktable.dat", 1945988 },
        { "dualRectifier.ch1.v2a.psh.lktable.dat", 25081140 },
        { "dualRectifier.ch3.v1a.nonraw.lktable.dat", 3265088 },
        { "dualRectifier.ch3.v2a.lktable.dat", 8063452 },
    };
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);
    for (const auto& f : files)
        EXPECT_EQ (folder.getChildFile (f.name).getSize(), f.bytes) << f.name;
    for (int f = 0; f < numTableFiles; ++f)
        EXPECT_TRUE (first.getTables().hasTables (f)) << f;

    // A second instance reads the same bytes, and reading changes no file.
    const auto smallest = folder.getChildFile (files[0].name);
    const auto written = smallest.getLastModificationTime();
    juce::MemoryBlock original;
    ASSERT_TRUE (smallest.loadFileAsData (original));
    {
        KSGuitarAmpDouble second;
        ASSERT_TRUE (second.getTables().waitUntilDone (tabulationTimeoutMs));
        EXPECT_EQ (smallest.getLastModificationTime(), written);
        const auto* a = valuesOf (first.getChannel3().modernChain.core.common.v1aLeft.solver);
        ASSERT_NE (a, nullptr);
        EXPECT_EQ (valuesOf (second.getChannel2().modernChain.core.common.v1aRight.solver), a) << "one block per file";
        EXPECT_EQ (valuesOf (first.getChannel2().modernChain.core.common.v1aLeft.solver), a);
    }

    // The tables of 44.1 kHz serve every rate; the error against Newton for
    // stages built at four times 48 and 96 kHz (plate currents in the
    // milliampere range).
    const AmpTableTree v1aTables (*first.getChannel3().modernChain.core.common.v1aLeft.solver.getTables());
    const AmpTableTree v2aTables (*first.getChannel3().modernChain.core.common.v2aLeft.solver.getTables());
    for (float rate : { 192000.0f, 384000.0f })
    {
        int v1aHits = 0, v2aHits = 0;
        const double v1aError = largestLookupError<Ch3V1aStage> (TriodeStageKind::ch3V1a, rate, v1aTables, 0.5f, v1aHits);
        const double v2aError = largestLookupError<Ch3V2aStage> (TriodeStageKind::ch3V2a, rate, v2aTables, 1.5f, v2aHits);
        std::printf ("lookup against Newton at %.0f Hz: V1a %.3g A over %d points, V2a %.3g A over %d points\n",
                     (double) rate, v1aError, v1aHits, v2aError, v2aHits);
        RecordProperty ("lookup_error_v1a_" + std::to_string ((int) rate), juce::String (v1aError).toStdString());
        RecordProperty ("lookup_error_v2a_" + std::to_string ((int) rate), juce::String (v2aError).toStdString());
        EXPECT_GT (v1aHits, 0);
        EXPECT_GT (v2aHits, 0);
        // The tables' own interpolation error, at any rate: a guard against
        // resistances carried over wrongly, which cost a tenth of the
        // resting current of a milliampere.
        EXPECT_LT (v1aError, 2.5e-6) << rate;
        EXPECT_LT (v2aError, 2.5e-6) << rate;
    }

    // A deleted file is written again, byte for byte; a rate change alone
    // writes nothing.
    ASSERT_TRUE (smallest.deleteFile());
    {
        KSGuitarAmpDouble third;
        ASSERT_TRUE (third.getTables().waitUntilDone (tabulationTimeoutMs));
        juce::MemoryBlock again;
        ASSERT_TRUE (smallest.loadFileAsData (again));
        EXPECT_TRUE (again == original);
    }
    ASSERT_TRUE (smallest.deleteFile());
    first.setSampleRate (48000.0f);
    EXPECT_FALSE (smallest.exists());
    // The rebuilt channels got the tables loaded before.
    EXPECT_NE (valuesOf (first.getChannel3().modernChain.core.common.v2aLeft.solver, true), nullptr);
    EXPECT_TRUE (first.getChannel1().pushed.v2aRight.solver.hasTables());
}

TEST (MesaDoubleCache, DamagedFilesCountAsMissingAndAreWrittenAgain)
{
    TempFolder temp;
    const auto job = tinyJob();
    const auto file = temp.folder.getChildFile (job.fileName);
    bool wrote = false;
    ASSERT_NE (AmpTableBuilder::loadShared (temp.folder, job, true, {}, &wrote), nullptr);
    EXPECT_TRUE (wrote);
    juce::MemoryBlock good;
    ASSERT_TRUE (file.loadFileAsData (good));

    auto put = [] (juce::MemoryBlock& b, size_t offset, auto value) { std::memcpy (static_cast<char*> (b.getData()) + offset, &value, 4); };
    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    const Case cases[] = {
        { "wrong leading int32", [&] (juce::MemoryBlock& b) { put (b, 0, 7); } },
        { "wrong marker", [&] (juce::MemoryBlock& b) { put (b, 4, 0xFEFEFEFDu); } },
        { "a count of 0", [&] (juce::MemoryBlock& b) { put (b, 12, 0); } },
        { "short data", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 2); } },
        { "a NaN value", [&] (juce::MemoryBlock& b) { put (b, 100, std::numeric_limits<float>::quiet_NaN()); } },
        { "from not below to", [&] (juce::MemoryBlock& b) { put (b, 28, 300.0f); } },
    };
    for (const auto& c : cases)
    {
        auto bad = good;
        c.damage (bad);
        ASSERT_TRUE (file.replaceWithData (bad.getData(), bad.getSize()));

        // Reading alone refuses it and leaves it as it is.
        EXPECT_EQ (AmpTableBuilder::loadShared (temp.folder, job, false), nullptr) << c.what;
        juce::MemoryBlock still;
        ASSERT_TRUE (file.loadFileAsData (still));
        EXPECT_TRUE (still == bad) << c.what;

        EXPECT_NE (AmpTableBuilder::loadShared (temp.folder, job, true, {}, &wrote), nullptr) << c.what;
        EXPECT_TRUE (wrote) << c.what;
        juce::MemoryBlock rewritten;
        ASSERT_TRUE (file.loadFileAsData (rewritten));
        EXPECT_TRUE (rewritten == good) << c.what;
    }
}

// Run only as a child of the test below: writes (or reads) the tiny table in
// the folder it is given and says whether it wrote.
TEST (MesaDoubleCacheChild, DISABLED_LoadsTheTinyTable)
{
    const char* folder = std::getenv ("ZUNO_DOUBLE_CACHE_FOLDER");
    ASSERT_NE (folder, nullptr);
    bool wrote = false;
    const auto tree = AmpTableBuilder::loadShared (juce::File (folder), tinyJob(), true, {}, &wrote);
    ASSERT_NE (tree, nullptr);
    std::printf ("%s\n", wrote ? "WROTE" : "READ");
}

TEST (MesaDoubleCache, TwoProcessesAtOnceLeaveOneValidFileAndOneWriter)
{
    TempFolder temp;
    setenv ("ZUNO_DOUBLE_CACHE_FOLDER", temp.folder.getFullPathName().toRawUTF8(), 1);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const juce::StringArray command { self, "--gtest_filter=MesaDoubleCacheChild.*", "--gtest_also_run_disabled_tests" };
    juce::ChildProcess children[2];
    for (auto& child : children)
        ASSERT_TRUE (child.start (command));

    int writers = 0;
    for (auto& child : children)
    {
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (tabulationTimeoutMs));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("WROTE") || output.contains ("READ")) << output;
        writers += output.contains ("WROTE") ? 1 : 0;
    }
    unsetenv ("ZUNO_DOUBLE_CACHE_FOLDER");
    EXPECT_EQ (writers, 1);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    AmpTableTree check;
    EXPECT_EQ (check.readFile (temp.folder.getChildFile (tinyJob().fileName)), AmpTableTree::ReadResult::read);
}

TEST (MesaDoubleCache, OnlyOurOwnPlainFileNamedTableMakesWayForTheFolder)
{
    TempFolder temp;
    const auto ours = AmpTableCache::folderIn (temp.folder);
    const auto elsewhere = temp.folder.getChildFile ("Other").getChildFile ("Caches").getChildFile ("Table");
    for (const auto& f : { ours, elsewhere })
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText ("in the way"));
    }
    const auto neighbour = ours.getSiblingFile ("Keep");
    ASSERT_TRUE (neighbour.replaceWithText ("keep"));

    EXPECT_TRUE (AmpTableCache::reclaimFolder (ours));
    EXPECT_TRUE (ours.isDirectory());
    EXPECT_EQ (neighbour.loadFileAsString(), "keep");

    EXPECT_FALSE (AmpTableCache::reclaimFolder (elsewhere));
    EXPECT_EQ (elsewhere.loadFileAsString(), "in the way");
}
