/*
 * Finds and prepares the cache folder and loads table files from it, writing them with a solver
 * when they are absent and writing is allowed. loadShared gives callers in one process the same
 * read-only tree and lets one writer at a time work on a file. The builder does its loading on a
 * thread of its own: jobs are added first, start runs them in order, and each user of a job
 * receives its own copy of the tree. The builder owns those copies, so it has to outlive their
 * use.
 */
#include "amp/AmpTableCache.h"

#include "base/KSAtomicFile.h"

#include <map>

juce::File AmpTableCache::folderIn (const juce::File& applicationData)
{
    // An empty path stays empty, and prepareFolder refuses it.
    if (applicationData == juce::File())
        return {};
    return applicationData.getChildFile ("Kelvane Sound").getChildFile ("Caches").getChildFile ("Table");
}

juce::File AmpTableCache::folder()
{
    return folderIn (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

bool AmpTableCache::prepareFolder (const juce::File& cacheFolder)
{
    if (cacheFolder == juce::File())
        return false;
    if (cacheFolder.isDirectory())
        return true;
    // Something other than a folder already has this name; it is left alone.
    if (cacheFolder.exists())
        return false;
    return KSAtomicFile::ensureFolder (cacheFolder);
}

bool AmpTableCache::reclaimFolder (const juce::File& cacheFolder)
{
    if (cacheFolder == juce::File())
        return false;
    const auto caches = cacheFolder.getParentDirectory();
    // Deleting is allowed only when all three folder names match, so another path passed in by
    // mistake loses nothing.
    const bool ours = cacheFolder.getFileName() == "Table" && caches.getFileName() == "Caches"
                      && caches.getParentDirectory().getFileName() == "Kelvane Sound";
    // The result of the delete needs no check: if the file is still there, prepareFolder finds it
    // and returns false.
    if (ours && cacheFolder.existsAsFile() && ! cacheFolder.isSymbolicLink())
        cacheFolder.deleteFile();
    return prepareFolder (cacheFolder);
}

//==============================================================================
namespace
{
    struct SharedEntry
    {
        // Weak, so the registry does not keep a tree in memory once its last user has let go.
        std::weak_ptr<const AmpTableTree> tree;
        juce::Time modified;
        juce::int64 size = 0;
    };

    std::mutex sharedMutex;                                      // the two registries below
    std::map<juce::String, SharedEntry> sharedTrees;             // by full path
    std::map<juce::String, std::unique_ptr<std::mutex>> writers; // one writer per file in the process

    std::mutex& writerMutexFor (const juce::File& file)
    {
        std::lock_guard<std::mutex> lock (sharedMutex);
        // Entries are not removed from this map, so the reference returned stays valid after
        // sharedMutex is released.
        auto& m = writers[file.getFullPathName()];
        if (m == nullptr)
            m = std::make_unique<std::mutex>();
        return *m;
    }

    std::shared_ptr<const AmpTableTree> readShared (const juce::File& file)
    {
        const auto key = file.getFullPathName();
        {
            std::lock_guard<std::mutex> lock (sharedMutex);
            auto it = sharedTrees.find (key);
            if (it != sharedTrees.end())
            {
                auto tree = it->second.tree.lock();
                // A file replaced since it was read shows another time or size, and is then read
                // afresh.
                if (tree != nullptr && file.existsAsFile() && file.getLastModificationTime() == it->second.modified
                    && file.getSize() == it->second.size)
                    return tree;
            }
        }
        // Time and size are taken before reading. If the file is replaced meanwhile, the entry
        // carries the old stamp and the next call reads again. sharedMutex is not held while
        // reading, so a long read does not hold up callers asking for other files.
        const auto modified = file.getLastModificationTime();
        const auto size = file.getSize();
        auto tree = std::make_shared<AmpTableTree>();
        if (tree->readFile (file) != AmpTableTree::ReadResult::read)
            return nullptr;
        std::shared_ptr<const AmpTableTree> shared = std::move (tree);
        std::lock_guard<std::mutex> lock (sharedMutex);
        sharedTrees[key] = { shared, modified, size };
        return shared;
    }

    // A lock name per user and per file: the system's lock folder is shared by everyone.
    // getLogonName reads getpwuid's shared buffer, so two loaders asking at once race: ask once.
    juce::String lockNameFor (const juce::File& file)
    {
        static const juce::String user = juce::SystemStats::getLogonName();
        return juce::File::createLegalFileName ("kelvane-table-" + user + "-"
                                                + juce::String::toHexString (file.getFullPathName().hashCode64()));
    }
} // namespace

std::shared_ptr<const AmpTableTree> AmpTableBuilder::loadShared (const juce::File& cacheFolder,
                                                                 const AmpTableJob& job, bool allowWriting,
                                                                 const std::function<bool()>& shouldStop, bool* wrote)
{
    // Set first, so that each early return reports that nothing was written.
    if (wrote != nullptr)
        *wrote = false;
    if (! cacheFolder.isDirectory())
        return nullptr;
    const auto file = cacheFolder.getChildFile (job.fileName);
    // A name containing parent steps could lead out of the folder; such a job is refused.
    if (! file.isAChildOf (cacheFolder))
        return nullptr;

    // Null covers both a missing and a refused file, so where writing is allowed a refused one is
    // replaced further down.
    if (auto tree = readShared (file))
        return tree;
    if (! allowWriting || file.isDirectory())
        return nullptr;

    // Waits for another writer without ever blocking a stop request.
    auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };
    // File locks belong to the process, not the thread: threads of one
    // process take turns on a mutex of their own first.
    std::unique_lock<std::mutex> processWide (writerMutexFor (file), std::defer_lock);
    // Polled every 20 ms rather than locked outright, so that a stop request is noticed.
    while (! processWide.try_lock())
    {
        if (stopped())
            return nullptr;
        juce::Thread::sleep (20);
    }
    // Each try waits up to 100 ms, so 3000 of them come to about five minutes.
    juce::InterProcessLock lock (lockNameFor (file));
    // A writer elsewhere takes seconds; a lock that never comes (no lock
    // folder) leaves the solvers alone rather than waiting for ever.
    for (int waited = 0; ! lock.enter (100); ++waited)
        if (stopped() || waited > 3000)
            return nullptr;
    // Declared after the process mutex and so run before it is released: the next thread here
    // finds the file lock already given back.
    const juce::ScopeGuard release { [&lock] { lock.exit(); } };
    // Someone may have written it while we waited.
    if (auto tree = readShared (file))
        return tree;
    TriodeIpSolver writer (TriodeParameters::shared(), nullptr, job.gridR, job.cathodeR, job.plateR, job.solverName);
    if (! AmpLookupTable3D::writeFile (file, job.specs, writer, shouldStop))
        return nullptr;
    if (wrote != nullptr)
        *wrote = true;
    // Read back through the registry, so that later callers share this tree.
    return readShared (file);
}

//==============================================================================
AmpTableBuilder::AmpTableBuilder (juce::File cacheFolder, bool allowWriting)
    : juce::Thread ("Amp tables"), folder (std::move (cacheFolder)), writing (allowWriting)
{
    // Signalled from the beginning, so waiting on a builder that was never started returns at
    // once.
    done.signal();
}

AmpTableBuilder::~AmpTableBuilder()
{
    stop();
}

void AmpTableBuilder::add (AmpTableJob job)
{
    // The thread goes through jobs without a lock, so the list must be complete before start.
    jassert (! started);
    jobs.push_back (std::move (job));
}

void AmpTableBuilder::start()
{
    if (started)
        return;
    started = true;
    // Must come before startThread: a quick thread could otherwise signal first and have its
    // signal wiped out.
    done.reset();
    // Without a thread nobody else would signal, and waiters would sit out their whole timeout.
    if (! startThread())
        done.signal();
}

void AmpTableBuilder::stop()
{
    signalThreadShouldExit();
    // -1 waits without a time limit. A table being written ends early through the stop callback
    // handed to the writer.
    stopThread (-1);
}

bool AmpTableBuilder::waitUntilDone (int timeoutMs)
{
    return done.wait ((double) timeoutMs);
}

AmpTableTree::ReadResult AmpTableBuilder::loadOrWrite (const juce::File& cacheFolder, const AmpTableJob& job,
                                                       bool allowWriting, AmpTableTree& tree,
                                                       const std::function<bool()>& shouldStop)
{
    if (! AmpTableCache::prepareFolder (cacheFolder))
        return AmpTableTree::ReadResult::missing;
    const auto file = cacheFolder.getChildFile (job.fileName);
    if (! file.isAChildOf (cacheFolder))
        return AmpTableTree::ReadResult::missing;

    auto result = tree.readFile (file);
    if (result == AmpTableTree::ReadResult::invalid)
    {
        // Only ever a file our own reader refuses.
        file.deleteFile();
        // The file is not rewritten in this call; the next one finds it missing and may write it.
        return result;
    }
    if (result == AmpTableTree::ReadResult::missing && allowWriting)
    {
        TriodeIpSolver writer (TriodeParameters::shared(), nullptr, job.gridR, job.cathodeR, job.plateR,
                               job.solverName);
        // If the write fails or is stopped, the result stays missing.
        if (AmpLookupTable3D::writeFile (file, job.specs, writer, shouldStop))
            result = tree.readFile (file);
    }
    return result;
}

void AmpTableBuilder::run()
{
    for (const auto& job : jobs)
    {
        if (threadShouldExit())
            break;
        auto tree = std::make_unique<AmpTableTree>();
        const auto result = loadOrWrite (folder, job, writing, *tree, [this] { return threadShouldExit(); });
        // A job that fails is skipped and the rest still run. After a stop request nothing more is
        // handed out.
        if (result != AmpTableTree::ReadResult::read || threadShouldExit())
            continue;
        for (auto* user : job.users)
        {
            // Each user needs its own copy because evaluating changes a table's cell cache; the
            // large value blocks remain shared.
            auto copy = std::make_unique<AmpTableTree> (*tree);
            user->useTables (copy.get());
            // Moving the pointer into the list does not move the tree, so the address the user
            // holds stays good as the list grows.
            handedOver.push_back (std::move (copy));
        }
    }
    // Reached after a stop as well, so waiters are released either way.
    done.signal();
}
