// Amp lookup-table caches: the bytes stand in the cache folder under a
// "Mesa Double" table file's name and are read as an amp reads them when it
// is built (shared, writing allowed). An accepted file stays as it was and
// its tables must leave the solver's port voltages finite; a refused one is
// written again from the job's grid (kept small here), and what was written
// must be exactly the computed file and read back.
#include "fuzz/FuzzSupport.h"

#include "amp/DualRectifierTables.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr double gridR = 68000.0, cathodeR = 1500.0, plateR = 100000.0;

    AmpTableJob smallJob()
    {
        AmpTableJob job;
        job.fileName = MesaDouble3CH::tableFiles()[MesaDouble3CH::ch1V1aClean].fileName;
        job.specs = { { 1.6f, 2.2f, 0.3f, 160.0f, 230.0f, 35.0f, -1.0f, 1.0f, 1.0f } };
        job.gridR = gridR;
        job.cathodeR = cathodeR;
        job.plateR = plateR;
        job.solverName = "fuzz_ipsolver";
        return job;
    }

    TriodeIpSolver solverWith (AmpTableTree* tree)
    {
        return TriodeIpSolver (TriodeParameters::shared(), tree, gridR, cathodeR, plateR, "fuzz_ipsolver");
    }

    float floatAt (const uint8_t* data, size_t size, size_t offset, float otherwise)
    {
        if (offset + 4 > size)
            return otherwise;
        float f;
        std::memcpy (&f, data + offset, 4);
        return std::isfinite (f) ? f : otherwise;
    }

    bool sameBytes (const juce::File& file, const void* data, size_t size)
    {
        juce::MemoryBlock now;
        return file.loadFileAsData (now) && now.getSize() == size && (size == 0 || std::memcmp (now.getData(), data, size) == 0);
    }

    // Solves at the first table's corners, centre and just outside it, as a
    // circuit reaching those points would.
    void requireFiniteVoltages (const AmpTableTree& shared, const uint8_t* data, size_t size)
    {
        AmpTableTree copy (shared);
        auto solver = solverWith (&copy);
        const float k0 = floatAt (data, size, 20, 1.0f), k1 = floatAt (data, size, 24, 2.0f);
        const float p0 = floatAt (data, size, 28, 100.0f), p1 = floatAt (data, size, 32, 200.0f);
        const float g0 = floatAt (data, size, 36, -1.0f), g1 = floatAt (data, size, 40, 1.0f);
        for (const double t : { -0.01, 0.0, 0.25, 0.5, 0.999, 1.01 })
        {
            const double a[3] = { g0 + t * ((double) g1 - g0), k0 + t * ((double) k1 - k0), p0 + t * ((double) p1 - p0) };
            double V[3];
            solver.solve (a, V);
            FuzzSupport::require (std::isfinite (V[0]) && std::isfinite (V[1]) && std::isfinite (V[2]),
                                  "the tables read gave the solver a voltage that is not finite");
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File folder = [] {
        auto f = AmpTableCache::folderIn (FuzzSupport::folder());
        FuzzSupport::require (AmpTableCache::reclaimFolder (f), "cannot make the cache folder");
        return f;
    }();
    static const AmpTableJob job = smallJob();
    static const juce::MemoryBlock computed = [] {
        auto writer = solverWith (nullptr);
        return AmpLookupTable3D::computeFile (job.specs, writer);
    }();

    const auto file = folder.getChildFile (job.fileName);
    FuzzSupport::require (file.replaceWithData (data, size), "cannot write the input file");

    AmpTableTree plain;
    const bool acceptable = plain.readData (data, size) == AmpTableTree::ReadResult::read;
    bool wrote = false;
    const auto tree = AmpTableBuilder::loadShared (folder, job, true, {}, &wrote);
    FuzzSupport::require (tree != nullptr, "no tables after reading or writing the cache file");
    if (acceptable)
    {
        FuzzSupport::require (! wrote && sameBytes (file, data, size), "an accepted cache file was written again");
        requireFiniteVoltages (*tree, data, size);
        return 0;
    }

    FuzzSupport::require (wrote, "a refused cache file was not written again");
    FuzzSupport::require (sameBytes (file, computed.getData(), computed.getSize()),
                          "the cache file written is not the computed one");
    AmpTableTree reread;
    FuzzSupport::require (reread.readFile (file) == AmpTableTree::ReadResult::read && reread.numTables() == 1,
                          "the cache file written does not read back");
    FuzzSupport::require (reread.find (0.0, 1.9, 195.0) != nullptr, "the cache file written lost its table");
    requireFiniteVoltages (*tree, static_cast<const uint8_t*> (computed.getData()), computed.getSize());
    return 0;
}
