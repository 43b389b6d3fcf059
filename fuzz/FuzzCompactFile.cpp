// Compact sample files: a fixed database names two recordings of the fuzzed
// file (at its start and after the first one's 32-byte header), loaded once
// whole and once streamed, and every frame is read.
#include "fuzz/FuzzSupport.h"

#include "engine/KSDiskManager.h"

namespace
{
    const char* database =
        "<DBConfigs DBName=\"F\"><CompactConfigs CompactFileName1=\"F.kcf\"/>"
        "<GroupConfigs><G GroupID=\"91\" Name=\"SUS\"/></GroupConfigs>"
        "<CycleConfigs><C CycleGroupID=\"1\" OwnerGroupID=\"91\" RootNote=\"40\" VelLayer=\"0\"/></CycleConfigs>"
        "<SampleConfigs>"
        "<S GroupName=\"SUS\" RootNote=\"40\" VelLayer=\"0\" Cycle=\"1\" CycleGroupID=\"1\" CompactFileName=\"F.kcf\" Offset=\"0\"/>"
        "<S GroupName=\"SUS\" RootNote=\"41\" VelLayer=\"0\" Cycle=\"1\" CycleGroupID=\"1\" CompactFileName=\"F.kcf\" Offset=\"32\"/>"
        "</SampleConfigs></DBConfigs>";
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The manager outlives each input, so whatever a pass loads under "F" has to be unloaded
    // before the next pass loads it again.
    static KSDiskManager manager;
    static const juce::File databaseFile = [] {
        auto f = FuzzSupport::folder().getChildFile ("F_DBConfig.cf");
        FuzzSupport::require (f.replaceWithText (database), "cannot write the database");
        return f;
    }();
    // The name must match CompactFileName1 in the database. The database is written once, while
    // this file is replaced for each input.
    FuzzSupport::writeInput ("F.kcf", data, size);
    for (const bool streaming : { false, true })
    {
        // A refusal in one mode does not keep the other from being tried.
        if (manager.loadInstrument (databaseFile, "F", 64, streaming) != KSLoadResult::success)
            continue;
        float frames[2 * 128], guard[2 * 2];
        for (auto* zone : manager.getSampleZonesOfDatabases ({ "F" }))
        {
            if (! streaming || ! zone->openFile())
                continue;
            // The cap bounds the work when the file yields a huge frame count: if each read
            // advances 128 frames, at most 65536 / 128 = 512 reads are made per zone.
            for (uint64_t pos = 0; pos < (uint64_t) zone->getFrameCount() && pos < (1u << 16);)
            {
                const auto next = zone->readWithGuard (pos, 128, frames, guard, false);
                // A read that does not advance ends the loop, which would otherwise repeat the
                // same position for ever.
                if (next == pos)
                    break;
                pos = next;
            }
            zone->closeFile();
        }
        manager.unloadInstrument ("F");
        manager.collectGarbage();
    }
    return 0;
}
