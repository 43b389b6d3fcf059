/*
 * Checks how solved triode currents are stored in a binary table file, read back and handed to a
 * running solver. `computeFile` turns a list of specs into bytes, `readData` and `readFile` turn
 * bytes into an `AmpTableTree`, and `loadOrWrite` joins both ends through a folder on disk. The
 * helpers build matching solvers and jobs and patch single words at fixed offsets, so the tests
 * depend on the exact header layout. Later tests go on to two threads building at once, refused
 * folders, and an `AmpTableBuilder` giving tables to a solver that is already processing samples.
 */
#include "amp/AmpTableCache.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
    // Grid, cathode and plate resistance, in the order `tinyJob` assigns them. The solver and the
    // job share them so that both describe the same circuit.
    constexpr double R0 = 68000.0, R1 = 1500.0, R2 = 100000.0;

    TriodeIpSolver makeSolver (AmpTableTree* tree = nullptr)
    {
        return TriodeIpSolver (TriodeParameters::shared(), tree, R0, R1, R2, "test_ipsolver");
    }

    // Each spec lists first, last and step for x, then y, then z, giving three points per axis: x
    // = 1.6, 1.9, 2.2 and y = 160, 195, 230. The two tables differ in z alone and meet at z = 1.
    const std::vector<AmpTableSpec> tinySpecs { { 1.6f, 2.2f, 0.3f, 160.0f, 230.0f, 35.0f, -1.0f, 1.0f, 1.0f },
                                                { 1.6f, 2.2f, 0.3f, 160.0f, 230.0f, 35.0f, 1.0f, 3.0f, 1.0f } };

    // Repeats the resistances and solver name of `makeSolver`. `users` holds plain pointers, so
    // the solvers in it have to stay alive while a builder works with the job.
    AmpTableJob tinyJob (std::vector<TriodeIpSolver*> users = {})
    {
        AmpTableJob job;
        job.fileName = "test.lktable.dat";
        job.specs = tinySpecs;
        job.gridR = R0;
        job.cathodeR = R1;
        job.plateR = R2;
        job.solverName = "test_ipsolver";
        job.users = std::move (users);
        return job;
    }

    juce::uint32 u32At (const juce::MemoryBlock& b, size_t offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
    }
    float f32At (const juce::MemoryBlock& b, size_t offset)
    {
        // Copying the bits with memcpy avoids reading an integer through a float pointer, which
        // the language does not allow.
        const auto bits = u32At (b, offset);
        float f;
        std::memcpy (&f, &bits, 4);
        return f;
    }
    void putU32 (juce::MemoryBlock& b, size_t offset, juce::uint32 v)
    {
        // Copies in the host's byte order, which agrees with `u32At` on a little-endian machine.
        std::memcpy (static_cast<char*> (b.getData()) + offset, &v, 4);
    }
    void putF32 (juce::MemoryBlock& b, size_t offset, float f)
    {
        std::memcpy (static_cast<char*> (b.getData()) + offset, &f, 4);
    }

    // A uniquely named folder for one test. `folder` takes its path from `temp`, so `temp` has to
    // be declared first; the destructor body removes the folder and its contents before either
    // member is destroyed.
    struct TempFolder
    {
        juce::TemporaryFile temp { "zuno-tables" };
        juce::File folder = temp.getFile();
        TempFolder() { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }
    };
} // namespace

TEST (AmpTableFiles, RoundTripHasTheExactLayout)
{
    auto writer = makeSolver();
    const auto bytes = AmpLookupTable3D::computeFile (tinySpecs, writer);
    // Counts 3 x 3 x 3 per table.
    ASSERT_EQ (bytes.getSize(), 4u + 2u * (40u + 4u * 27u));
    // The file opens with a zero word, which is why the first table starts at offset 4.
    EXPECT_EQ (u32At (bytes, 0), 0u);

    auto reference = makeSolver();
    // The grid threshold decides below which of the two solving methods supplies the expected
    // current.
    const double Vth = reference.gridThreshold();
    size_t offset = 4;
    for (const auto& spec : tinySpecs)
    {
        // A table header is 40 bytes: the marker at 0, three counts at 4, 8 and 12, then six float
        // bounds from 16 on. With 27 values of 4 bytes behind it, a tiny table takes 148 bytes.
        EXPECT_EQ (u32At (bytes, offset), 0xFEFEFEFEu);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ (u32At (bytes, offset + 4 + 4 * (size_t) axis), 3u);
        const float bounds[6] = { spec.x0, spec.x1, spec.y0, spec.y1, spec.z0, spec.z1 };
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ (f32At (bytes, offset + 16 + 4 * (size_t) n), bounds[n]);
        offset += 40;
        // x outermost, z innermost; each value the solved current at that point.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k, offset += 4)
                {
                    const double x = spec.x0 + i * spec.dx, y = spec.y0 + j * spec.dy, z = spec.z0 + k * spec.dz;
                    // The solve without grid current counts only if it converges and leaves the
                    // grid-to-cathode voltage at or below the threshold; otherwise the solve with
                    // grid current is tried. If neither succeeds, 1.0 is the value expected in the
                    // file.
                    double expected = 1.0;
                    if (reference.solveNoGrid (z, x, y) && reference.Vg - reference.Vk <= Vth)
                        expected = reference.i;
                    else if (reference.solveWithGrid (z, x, y))
                        expected = reference.i;
                    EXPECT_NEAR (f32At (bytes, offset), expected, 1e-4 * std::abs (expected)) << i << j << k;
                }
    }

    AmpTableTree tree;
    ASSERT_EQ (tree.readData (bytes.getData(), bytes.getSize()), AmpTableTree::ReadResult::read);
    EXPECT_EQ (tree.numTables(), 2);
    // `find` takes z first, then x and y. z = 1.5 lies outside the first table's -1 to 1 and
    // inside the second's 1 to 3.
    auto* second = tree.find (1.5, 1.9, 190.0);
    ASSERT_NE (second, nullptr);
    // Skips the leading word, the first table and the second header, then 21 values, since (2 * 3
    // + 1) * 3 + 0 = 21. That is byte 4 + 148 + 40 + 84 = 276.
    EXPECT_EQ (second->value (2, 1, 0), f32At (bytes, 4 + 148 + 40 + 4 * ((2 * 3 + 1) * 3 + 0)));
}

TEST (AmpTableFiles, FullCleanChannelFileHasItsSize)
{
    auto writer = makeSolver();
    const std::vector<AmpTableSpec> specs { { 1.6f, 2.2f, 0.04f, 160.0f, 230.0f, 0.5f, -1.0f, 1.0f, 0.02f } };
    // The counts are 16 x 141 x 101 = 227856 values, or 911424 bytes; the 40-byte header and the
    // leading word bring that to 911468. A step count rounded down by float error would change the
    // size.
    EXPECT_EQ (AmpLookupTable3D::computeFile (specs, writer).getSize(), 911468u);
}

TEST (AmpTableFiles, MalformedFilesAreRefusedWhole)
{
    auto writer = makeSolver();
    const auto good = AmpLookupTable3D::computeFile (tinySpecs, writer);
    // Start of the second table. Damage placed here shows that a good first table is not kept when
    // a later one is refused.
    const size_t second = 4 + 148;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    // Offsets into the first table: 8, 12 and 16 are its x, y and z counts, 24 is the last x and
    // 40 the last z. Writing -1 at 40 makes the last z equal to the first, and equality is refused
    // too. In the second table, `second + 12` is the z count and `second + 24` the first y; a z
    // count of 4 asks for 36 values where 27 are left.
    const Case cases[] = {
        { "wrong first marker", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[5] = 0x7E; } },
        { "second table cut short", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 4); } },
        { "second header cut short", [&] (juce::MemoryBlock& b) { b.setSize (second + 20); } },
        { "negative count", [] (juce::MemoryBlock& b) { putU32 (b, 8, (juce::uint32) -3); } },
        { "huge count", [&] (juce::MemoryBlock& b) { putU32 (b, second + 12, 0x7FFFFFFFu); } },
        { "counts overflowing together",
          [] (juce::MemoryBlock& b)
          {
              // The product is 2^48, which wraps to 0 in 32 bits, so a size check done in that
              // width would let it through.
              putU32 (b, 8, 0x10000u);
              putU32 (b, 12, 0x10000u);
              putU32 (b, 16, 0x10000u);
          } },
        { "count of 1", [] (juce::MemoryBlock& b) { putU32 (b, 16, 1u); } },
        { "non-finite bound", [&] (juce::MemoryBlock& b) { putF32 (b, second + 24, nan); } },
        { "infinite bound", [] (juce::MemoryBlock& b) { putF32 (b, 24, std::numeric_limits<float>::infinity()); } },
        { "last not above first", [] (juce::MemoryBlock& b) { putF32 (b, 40, -1.0f); } },
        { "product larger than the bytes left", [&] (juce::MemoryBlock& b) { putU32 (b, second + 12, 4u); } },
        { "trailing bytes", [] (juce::MemoryBlock& b) { b.append ("\x01\x02", 2); } },
        { "header only", [] (juce::MemoryBlock& b) { b.setSize (4); } },
    };
    for (const auto& c : cases)
    {
        // Damages a fresh copy, so the cases do not add up.
        auto bytes = good;
        c.damage (bytes);
        AmpTableTree tree;
        EXPECT_EQ (tree.readData (bytes.getData(), bytes.getSize()), AmpTableTree::ReadResult::invalid) << c.what;
        EXPECT_TRUE (tree.isEmpty()) << c.what;
    }
}

TEST (AmpTableFiles, WritingIsAtomicAndInvalidFilesAreWrittenAgainNextTime)
{
    TempFolder temp;
    const auto target = temp.folder.getChildFile ("test.lktable.dat");

    // Interrupted mid-file: no target and nothing left beside it.
    auto writer = makeSolver();
    int rows = 0;
    // The callback asks for a stop from its fourth call on, when writing has already begun.
    EXPECT_FALSE (AmpLookupTable3D::writeFile (target, tinySpecs, writer, [&] { return ++rows > 3; }));
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (
        temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
        0);
    // The count above leaves hidden files out, so dot files are looked for separately.
    EXPECT_TRUE (temp.folder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty());

    // The next construction writes it.
    AmpTableTree tree;
    // The third argument permits writing. With the file absent, it is computed, stored and loaded
    // within this one call, which therefore reports `read` rather than `missing`.
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (temp.folder, tinyJob(), true, tree), AmpTableTree::ReadResult::read);
    EXPECT_EQ (tree.numTables(), 2);
    const auto written = target.loadFileAsString();

    // A valid file is read and never rewritten, even when it differs from the
    // specs.
    auto other = makeSolver();
    // One table instead of two, so the table count and file size below reveal whether the file was
    // replaced.
    const auto foreign = AmpLookupTable3D::computeFile ({ tinySpecs[0] }, other);
    ASSERT_TRUE (target.replaceWithData (foreign.getData(), foreign.getSize()));
    AmpTableTree kept;
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (temp.folder, tinyJob(), true, kept), AmpTableTree::ReadResult::read);
    EXPECT_EQ (kept.numTables(), 1);
    EXPECT_EQ (target.getSize(), (juce::int64) foreign.getSize());

    // A file our reader refuses is deleted, and written again next time.
    ASSERT_TRUE (target.replaceWithText ("damaged"));
    AmpTableTree refused;
    // A refused file is not rebuilt in the same call: the result is `invalid`, the tree stays
    // empty, and the next call finds no file and writes one.
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (temp.folder, tinyJob(), true, refused), AmpTableTree::ReadResult::invalid);
    EXPECT_TRUE (refused.isEmpty());
    EXPECT_FALSE (target.exists());
    AmpTableTree again;
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (temp.folder, tinyJob(), true, again), AmpTableTree::ReadResult::read);
    EXPECT_EQ (target.loadFileAsString(), written);

    // So is a file too large to be ours, without loading it.
    target.create();
    std::filesystem::resize_file (target.getFullPathName().toStdString(), 300u * 1024u * 1024u);
    AmpTableTree huge;
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (temp.folder, tinyJob(), true, huge), AmpTableTree::ReadResult::invalid);
    EXPECT_FALSE (target.exists());

    // A sample-rate change reads but never writes.
    target.deleteFile();
    AmpTableTree readOnly;
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (temp.folder, tinyJob(), false, readOnly),
               AmpTableTree::ReadResult::missing);
    EXPECT_FALSE (target.exists());
}

TEST (AmpTableFiles, RacingBuildersLeaveOneValidFile)
{
    TempFolder temp;
    AmpTableTree trees[2];
    AmpTableTree::ReadResult results[2];
    std::thread racers[2];
    for (int n = 0; n < 2; ++n)
        racers[n] = std::thread (
            [&, n] { results[n] = AmpTableBuilder::loadOrWrite (temp.folder, tinyJob(), true, trees[n]); });
    for (auto& t : racers)
        t.join();

    for (int n = 0; n < 2; ++n)
    {
        EXPECT_EQ (results[n], AmpTableTree::ReadResult::read);
        EXPECT_EQ (trees[n].numTables(), 2);
    }
    // Hidden files are included in this listing, so a leftover temporary file from the losing
    // racer would also fail the count.
    const auto files = temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    ASSERT_EQ (files.size(), 1);
    AmpTableTree check;
    EXPECT_EQ (check.readFile (files[0]), AmpTableTree::ReadResult::read);
}

TEST (AmpTableFiles, CacheFolderPlacesAndRefusals)
{
    EXPECT_EQ (AmpTableCache::folderIn (juce::File()), juce::File());
    EXPECT_FALSE (AmpTableCache::prepareFolder (juce::File()));

    TempFolder home;
    const char* previous = std::getenv ("HOME");
    // Copied before `setenv`, which may invalidate the pointer that `getenv` returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    const auto folder = AmpTableCache::folder();
    if (previous != nullptr)
        setenv ("HOME", saved.c_str(), 1);
    EXPECT_EQ (folder, home.folder.getChildFile (".config/Kelvane Sound/Caches/Table"));

    // A plain file in the folder's place is left alone and means no cache.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("mine"));
    AmpTableTree tree;
    // The folder cannot be created over a plain file, so even with writing permitted the result is
    // `missing` and the user's file keeps its content.
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (folder, tinyJob(), true, tree), AmpTableTree::ReadResult::missing);
    EXPECT_EQ (folder.loadFileAsString(), "mine");
    EXPECT_TRUE (tree.isEmpty());

    // A folder nobody can write to (not even the superuser): no file, solver
    // only.
    const juce::File unwritable ("/proc");
    EXPECT_EQ (AmpTableBuilder::loadOrWrite (unwritable, tinyJob(), true, tree), AmpTableTree::ReadResult::missing);
    EXPECT_FALSE (unwritable.getChildFile ("test.lktable.dat").exists());
    EXPECT_TRUE (tree.isEmpty());
}

TEST (AmpTableFiles, BackgroundBuildHandsTablesOverWithoutHeapCallsOnTheAudioThread)
{
    TempFolder temp;
    auto solver = makeSolver();
    // Ordered z, x, y. The point lies inside the first tiny table but on none of its y or z grid
    // points, so the table has to interpolate.
    const double waves[3] = { 0.3, 1.9, 190.0 };

    // Declared after `solver`, so it is destroyed first, while the solver its job points to still
    // exists.
    AmpTableBuilder builder (temp.folder, true);
    builder.add (tinyJob ({ &solver }));

    // Starts at 1 so that the final check fails if the audio code never stores its count.
    size_t heapCalls = 1;
    long newtonSamples = 0, tableSamples = 0;
    bool allFinite = true;
    double tableValue = 0.0;
    // The build starts from another thread once the first samples ran on the solver alone.
    std::atomic<bool> newtonDone { false };
    std::thread starter (
        [&]
        {
            while (! newtonDone.load())
                std::this_thread::yield();
            builder.start();
        });
    runOnAudioThread (
        [&]
        {
            AllocationCounter counter;
            double V[3];
            // Until the hand-over the solver runs alone; the build starts after these samples.
            for (int n = 0; n < 64; ++n)
            {
                solver.solve (waves, V);
                newtonSamples += solver.lastFromTable ? 0 : 1;
            }
            // Releases the starter thread. Starting the build there keeps its cost out of the
            // audio thread's heap count.
            newtonDone.store (true);
            const auto deadline = juce::Time::getMillisecondCounter() + 120000;
            while (juce::Time::getMillisecondCounter() < deadline)
            {
                // Keeps solving the same point until a result comes from a table; the deadline
                // ends the loop if the hand-over does not happen. The first table sample leaves
                // the loop, hence exactly one is expected below.
                solver.solve (waves, V);
                allFinite = allFinite && std::isfinite (V[0]) && std::isfinite (V[1]) && std::isfinite (V[2]);
                if (solver.lastFromTable)
                {
                    tableValue = solver.i;
                    ++tableSamples;
                    break;
                }
                ++newtonSamples;
            }
            heapCalls = counter.heapCalls();
        });
    starter.join();

    EXPECT_TRUE (builder.waitUntilDone (120000));
    EXPECT_GE (newtonSamples, 64);
    ASSERT_EQ (tableSamples, 1);
    EXPECT_TRUE (allFinite);
    EXPECT_EQ (heapCalls, 0u);

    // The same point now comes from the file's table.
    AmpTableTree tree;
    ASSERT_EQ (tree.readFile (temp.folder.getChildFile ("test.lktable.dat")), AmpTableTree::ReadResult::read);
    auto* table = tree.find (waves[0], waves[1], waves[2]);
    ASSERT_NE (table, nullptr);
    // `evaluate` takes x, y, z, whereas `waves` is ordered z, x, y. Exact equality holds because
    // both sides interpolate the same stored floats.
    EXPECT_EQ (tableValue, table->evaluate (waves[1], waves[2], waves[0]));
}

TEST (AmpTableFiles, BuilderWithoutACacheLeavesTheSolverAlone)
{
    auto solver = makeSolver();
    AmpTableBuilder builder (juce::File(), true);
    builder.add (tinyJob ({ &solver }));
    builder.start();
    // Without a folder the builder still has to finish, or a caller waiting for it would be stuck
    // until the timeout.
    EXPECT_TRUE (builder.waitUntilDone (60000));
    EXPECT_FALSE (solver.hasTables());
}
