#pragma once

#include "amp/AmpLookupTable3D.h"
#include "amp/TriodeIpSolver.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The per-user folder of the triode lookup-table files: written once by the
// program, read by every later instance. Nothing here deletes what it did
// not write: a plain file where the folder should be means no cache.
namespace AmpTableCache
{
    // appData / "Kelvane Sound" / "Caches" / "Table"; none without an
    // application-data folder.
    juce::File folderIn (const juce::File& applicationData);
    // The folder under the user's application-data folder.
    juce::File folder();
    // Creates the folder when missing; true when it is a folder afterwards.
    bool prepareFolder (const juce::File& cacheFolder);
    // As prepareFolder, but a regular file standing where our own folder
    // belongs (named "Table" inside "Kelvane Sound/Caches") is deleted first.
    // Anything else in the way, or outside that place, is left alone.
    bool reclaimFolder (const juce::File& cacheFolder);
} // namespace AmpTableCache

// One cache file and the solvers that use its tables.
struct AmpTableJob
{
    juce::String fileName;
    std::vector<AmpTableSpec> specs;
    // The writing solver's port resistances (grid, cathode, plate) and name.
    double gridR = 1.0, cathodeR = 1.0, plateR = 1.0;
    std::string solverName;
    std::vector<TriodeIpSolver*> users;
};

// Reads the cache files of a model and, when allowed, writes the missing ones
// first, on a named thread of its own; meanwhile the solvers run on Newton
// alone. Each user solver then gets its own copy of the file's tree (copies
// share the values) through one atomic store, so the audio thread neither
// waits nor allocates. The builder owns the trees it handed over: destroy it
// only once the solvers no longer run.
class AmpTableBuilder : private juce::Thread
{
public:
    // An empty folder means no cache: the solvers keep running alone.
    AmpTableBuilder (juce::File cacheFolder, bool allowWriting);
    ~AmpTableBuilder() override;

    void add (AmpTableJob job);
    void start();
    // Stops a running build; a file being computed is not written.
    void stop();
    // Waits for the jobs to finish; true when they did within the time.
    bool waitUntilDone (int timeoutMs);

    // The work of one job on the calling thread: read the file; a missing one
    // is written first when allowed, an invalid one is deleted so that the
    // next construction writes it again. The tree gets the tables read.
    static AmpTableTree::ReadResult loadOrWrite (const juce::File& cacheFolder, const AmpTableJob& job,
                                                 bool allowWriting, AmpTableTree& tree,
                                                 const std::function<bool()>& shouldStop = {});

    // The file's tables, shared read-only by every user in the process: a
    // file read once is not read again while anyone holds its tables and the
    // file is unchanged. A missing or refused file is written (when allowed)
    // under a lock that other threads and processes honour, through a
    // temporary renamed over the target; whoever waited on the lock reads
    // the file the other wrote. Reading alone never changes a file. Null
    // when there are no tables; wrote tells whether this call wrote the
    // file. Any thread but the audio thread.
    static std::shared_ptr<const AmpTableTree> loadShared (const juce::File& cacheFolder, const AmpTableJob& job,
                                                           bool allowWriting,
                                                           const std::function<bool()>& shouldStop = {},
                                                           bool* wrote = nullptr);

private:
    void run() override;

    juce::File folder;
    bool writing;
    std::vector<AmpTableJob> jobs;
    std::vector<std::unique_ptr<AmpTableTree>> handedOver;
    juce::WaitableEvent done { true };
    bool started = false;
};
