/*
 * Reads sample databases from XML, keeps one record with a user count per load name, and offers
 * their groups and files as a snapshot that is replaced whole. A load fills a staged snapshot,
 * appends it to a copy of the current lists and publishes the copy through an atomic pointer; an
 * unload publishes a copy without the database's entries. Loading, unloading and collecting are
 * serialised by managerLock, while a ReadScope marks a reader that walks the lists without it. Old
 * lists are freed when the readers that might see them have left. Removed groups are kept longer,
 * until the disk thread has moved on and their zones are out of use.
 */
#include "engine/KSDiskManager.h"

#include "base/KSXmlReader.h"
#include "engine/KSInstrument.h"

#include <algorithm>
#include <thread>

#include <sys/resource.h>

namespace ksManagerDetail
{
    // Entries of groups with exactly these names get cueStart and relPos exchanged in
    // readDatabase.
    constexpr const char* swappedCueGroups[] = { "SU1", "SU2", "SU3", "SU4", "SU5", "SU6",
                                                 "SD1", "SD2", "SD3", "SD4", "SD5", "SD6" };

    // Goes through the attribute's text because getIntAttribute stops at 32 bits, and an offset
    // such as 3000000000 would not fit. An absent attribute reads as 0, not as an error.
    int64_t readInt64 (const juce::XmlElement& e, const char* name)
    {
        return e.getStringAttribute (name).getLargeIntValue();
    }

    // A compact-file name from the database: a plain legal name that stays
    // inside the instrument folder, else no path (the file counts as missing).
    juce::File compactPath (const juce::File& folder, const juce::String& name)
    {
        // createLegalFileName drops path separators, so a name like "a/b" comes back changed and
        // is refused. The names "." and ".." pass it unchanged and need their own tests.
        if (name.isEmpty() || juce::File::createLegalFileName (name) != name || name == "." || name == "..")
            return {};
        auto f = folder.getChildFile (name);
        return f.isAChildOf (folder) ? f : juce::File();
    }

    // The configurator's post-load hook, once the configurator provides one.
    template <typename Configurator>
    auto databaseLoaded (Configurator& c, const juce::String& db, int) -> decltype (c.onDatabaseLoaded (db), void())
    {
        c.onDatabaseLoaded (db);
    }

    // Taken when the configurator has no onDatabaseLoaded, since the decltype then removes the
    // other overload. If both fit, the caller's literal 0 matches int exactly but needs a
    // conversion to long, so the hook wins.
    template <typename Configurator>
    void databaseLoaded (Configurator&, const juce::String&, long)
    {
    }

    // Each streaming voice can hold its zone's file open, which adds up to many descriptors. The
    // soft limit goes up to 8192 or to the hard limit if that is lower: 256 with a hard limit of
    // 4096 becomes 4096. A higher limit is left alone, and a failure is ignored.
    void raiseOpenFileLimit()
    {
        rlimit limit {};
        if (getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 8192)
        {
            limit.rlim_cur = std::min<rlim_t> (8192, limit.rlim_max);
            setrlimit (RLIMIT_NOFILE, &limit);
        }
    }
}

//==============================================================================
std::shared_ptr<KSDiskManager> KSDiskManager::getInstance()
{
    static std::mutex creation;
    // A weak pointer, so the manager ends with its last user and a later call builds a new one.
    // The creation lock keeps two threads from each finding it gone and making their own.
    static std::weak_ptr<KSDiskManager> shared;

    std::lock_guard<std::mutex> lock (creation);
    auto manager = shared.lock();
    if (manager == nullptr)
    {
        manager = std::make_shared<KSDiskManager>();
        shared = manager;
    }
    ksManagerDetail::raiseOpenFileLimit();
    return manager;
}

KSDiskManager::KSDiskManager()
    : current (std::make_unique<KSSampleSnapshot>())
{
    // Readers load this raw pointer without the lock, while current keeps the ownership. The two
    // must change together, as publish does.
    published.store (current.get());
    diskThread.setAfterPass ([this]
    {
        // Never wait for a loader here: it may be waiting for this thread.
        std::unique_lock<std::mutex> lock (managerLock, std::try_to_lock);
        // When a loader has the lock, this pass collects nothing; the retired groups stay listed
        // for a later pass or for the loader's own collection.
        if (lock.owns_lock())
            collectGarbageLocked();
    });
}

KSDiskManager::~KSDiskManager()
{
    // The disk thread is a member declared last, so it is joined first;
    // no reader is left once the last instance let go.
    published.store (nullptr);
}

//==============================================================================
KSDiskManager::ReadScope::ReadScope (const KSDiskManager& m) noexcept : owner (m)
{
    // The epoch must be read before the caller loads the published pointer. If a publish slips in
    // between, the slot carries an older epoch than necessary, which only makes the publisher wait
    // longer. As 0 marks a free slot, the epoch itself must never be 0.
    const auto e = owner.epoch.load();
    for (;;)
    {
        for (int i = 0; i < maxReaders; ++i)
        {
            // Set anew for each slot, because a failed exchange overwrites it with the value
            // found. If slot 0 held epoch 5 and that value were kept, slot 1 also holding 5 would
            // match and be taken from its reader.
            uint64_t expected = 0;
            if (owner.readerEpochs[i].compare_exchange_strong (expected, e))
            {
                slot = i;
                return;
            }
        }
        // All slots are taken: let other threads run, then search again from the first slot.
        std::this_thread::yield();
    }
}

KSDiskManager::ReadScope::~ReadScope()
{
    owner.readerEpochs[slot].store (0);
}

// Returns when each slot has been seen either free or marked with epoch e or later. A slot that is
// released and taken again by a newer reader also ends the wait, so a steady flow of readers
// cannot hold it up.
void KSDiskManager::waitForReaders (uint64_t e) const
{
    for (int i = 0; i < maxReaders; ++i)
        for (;;)
        {
            const auto seen = readerEpochs[i].load();
            if (seen == 0 || seen >= e)
                break;
            std::this_thread::yield();
        }
}

// The caller holds managerLock and must not be inside a ReadScope of its own, or the wait below
// would be for itself and never end.
void KSDiskManager::publish (std::unique_ptr<KSSampleSnapshot> next,
                             std::vector<std::shared_ptr<KSSampleGroup>> removed)
{
    published.store (next.get());
    // From here next owns the previous lists, which must outlive the wait for their readers.
    std::swap (current, next);
    // The pointer is stored before the epoch rises. With epoch 7 the wait is for 8: a reader
    // marked 7 may hold the old lists, while one marked 8 read the epoch after the store and finds
    // the new ones.
    waitForReaders (epoch.fetch_add (1) + 1);
    next.reset(); // the previous lists: no reader can still walk them
    if (removed.empty())
        return;

    diskThread.waitForPassBoundary();
    // The mark lets collectGarbageLocked tell whether a further pass has been counted: a group
    // retired at mark 12 stays until passesRun gives at least 13.
    const auto mark = diskThread.passesRun();
    // Voices keep plain zone pointers, so a removed group cannot be freed with the lists. These
    // shared pointers keep it alive until its zones are out of use.
    for (auto& g : removed)
        retiredGroups.push_back ({ std::move (g), mark });
    // Starts another pass, whose after-pass hook can then collect the groups just retired.
    diskThread.wake();
}

void KSDiskManager::collectGarbage()
{
    std::lock_guard<std::mutex> lock (managerLock);
    collectGarbageLocked();
}

// The caller holds managerLock. A group goes only when both tests hold, a later pass and no zone
// in use; otherwise it stays for the next call.
void KSDiskManager::collectGarbageLocked()
{
    const auto passes = diskThread.passesRun();
    retiredGroups.erase (std::remove_if (retiredGroups.begin(), retiredGroups.end(),
                                         [passes] (const Retired& r)
                                         { return passes > r.passMark && ! r.group->zonesInUse(); }),
                         retiredGroups.end());
}

// Counts groups that are already out of the published lists but not yet freed.
int KSDiskManager::retiredGroupCount() const
{
    std::lock_guard<std::mutex> lock (managerLock);
    return (int) retiredGroups.size();
}

//==============================================================================
int KSDiskManager::loadInstrument (const juce::File& file, const juce::String& name, int bufferFrames,
                                   bool streaming, juce::StringArray* errors, const StopRequest& shouldStop)
{
    // Without an engine there is no configurator to tell, so the name of a newly read database is
    // not asked for.
    return load (file, name, bufferFrames, streaming, errors, nullptr, shouldStop);
}

int KSDiskManager::loadInstrument (const juce::File& file, const juce::String& name, int bufferFrames,
                                   KSInstrument& engine, juce::StringArray* errors, const StopRequest& shouldStop)
{
    juce::String fresh;
    const int code = load (file, name, bufferFrames, engine.streaming, errors, &fresh, shouldStop);
    // The hook runs after load has released managerLock, so it may call back into the manager
    // without blocking on it. fresh stays empty when the name was already loaded, so a further
    // user does not trigger the hook.
    if (code == KSLoadResult::success && fresh.isNotEmpty())
        ksManagerDetail::databaseLoaded (engine.getConfigurator(), fresh, 0);
    return code;
}

int KSDiskManager::load (const juce::File& file, const juce::String& name, int bufferFrames, bool streaming,
                         juce::StringArray* errors, juce::String* freshDatabase, const StopRequest& shouldStop)
{
    // Held through the whole read, so a second thread loading the same name waits and then finds
    // the finished record instead of reading the file again.
    std::lock_guard<std::mutex> lock (managerLock);
    for (auto& d : databases)
        if (d.name == name)
        {
            // The database is shared as first loaded: the file, bufferFrames and streaming
            // arguments of this call have no effect.
            ++d.users;
            return KSLoadResult::success;
        }

    if (file == juce::File() || ! file.existsAsFile())
    {
        if (errors != nullptr)
            errors->add ("Database file not found: " + file.getFullPathName());
        return KSLoadResult::unreadableFile;
    }
    // Through the checked reader: the framework's parser hangs or overflows on some damaged files.
    auto root = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
    if (root == nullptr)
    {
        if (errors != nullptr)
            errors->add ("Database file is not XML: " + file.getFullPathName());
        return KSLoadResult::unreadableFile;
    }

    // Records are found by the file's own name and unloaded by the load name:
    // the two must agree, or unloading this one would remove another's groups.
    if (root->hasTagName ("DBConfigs"))
        if (const auto dbName = root->getStringAttribute ("DBName"); dbName.isNotEmpty() && dbName != name)
        {
            if (errors != nullptr)
                errors->add ("Database file names \"" + dbName + "\", not \"" + name + "\": " + file.getFullPathName());
            return KSLoadResult::nameMismatch;
        }

    KSSampleSnapshot staged;
    // A wrong root tag or an empty DBName passes the name test above and is refused in here, each
    // with its own code.
    const int code = readDatabase (*root, file.getParentDirectory(), bufferFrames, streaming, staged, errors,
                                   shouldStop);
    if (code != KSLoadResult::success)
        return code; // the staged records go with `staged`: nothing was published

    // Copies the lists of shared pointers, not the groups themselves. Readers go on walking the
    // old lists undisturbed while the new ones grow.
    auto next = std::make_unique<KSSampleSnapshot> (*current);
    next->groups.insert (next->groups.end(), staged.groups.begin(), staged.groups.end());
    next->files.insert (next->files.end(), staged.files.begin(), staged.files.end());
    publish (std::move (next), {});
    // Recorded only after success, so a failed load leaves no user behind and the same name can be
    // tried again.
    databases.push_back ({ name, 1, root->getStringAttribute ("DBName") });
    if (freshDatabase != nullptr)
        *freshDatabase = databases.back().recordName;
    collectGarbageLocked();
    return KSLoadResult::success;
}

void KSDiskManager::unloadInstrument (const juce::String& name)
{
    std::lock_guard<std::mutex> lock (managerLock);
    bool changed = false;
    for (auto& d : databases)
        if (d.name == name)
            --d.users;

    auto next = std::make_unique<KSSampleSnapshot> (*current);
    std::vector<std::shared_ptr<KSSampleGroup>> removed;
    for (auto it = databases.begin(); it != databases.end();)
    {
        // Other users remain, so the groups stay published: going from 3 users to 2 changes only
        // the count.
        if (it->users != 0)
        {
            ++it;
            continue;
        }
        // The records carry the file's own name, which may differ from the load name.
        const auto db = it->recordName;
        for (auto g = next->groups.begin(); g != next->groups.end();)
            if ((*g)->databaseName == db)
            {
                // Taken before the erase, so publish can retire the group instead of letting it
                // die with the old lists.
                removed.push_back (*g);
                g = next->groups.erase (g);
            }
            else
                ++g;
        next->files.erase (std::remove_if (next->files.begin(), next->files.end(),
                                           [&] (const std::shared_ptr<KSDBFile>& f) { return f->databaseName == db; }),
                           next->files.end());
        it = databases.erase (it);
        changed = true;
    }

    // Publishing waits for readers and for the disk thread, so it is skipped when no database lost
    // its last user; the unused copy is simply dropped.
    if (changed)
        publish (std::move (next), std::move (removed));
    collectGarbageLocked();
}

//==============================================================================
int KSDiskManager::readDatabase (const juce::XmlElement& root, const juce::File& folder, int bufferFrames,
                                 bool streaming, KSSampleSnapshot& staged, juce::StringArray* errors,
                                 const StopRequest& shouldStop)
{
    auto fail = [errors] (int code, const juce::String& why)
    {
        if (errors != nullptr)
            errors->add (why);
        return code;
    };

    if (! root.hasTagName ("DBConfigs"))
        return fail (KSLoadResult::notADatabase, "Root element is not DBConfigs");

    const auto dbName = root.getStringAttribute ("DBName");
    const auto* compact = root.getChildByName ("CompactConfigs");
    const auto* groupSection = root.getChildByName ("GroupConfigs");
    const auto* cycleSection = root.getChildByName ("CycleConfigs");
    const auto* sampleSection = root.getChildByName ("SampleConfigs");
    if (dbName.isEmpty())
        return fail (KSLoadResult::emptyName, "DBName is empty");
    if (compact == nullptr || groupSection == nullptr || cycleSection == nullptr || sampleSection == nullptr)
        return fail (KSLoadResult::missingSection, "A required section is missing");

    // Compact files, numbered from 1; a missing name still takes its number.
    const int fileCount = compact->getNumAttributes();
    for (int k = 1; k <= fileCount; ++k)
    {
        const auto fileName = compact->getStringAttribute ("CompactFileName" + juce::String (k));
        // A name that compactPath refuses still gets a record, with an empty path. Nothing fails
        // here; it matters when a sample entry asks for that file.
        staged.files.push_back (std::make_shared<KSDBFile> (dbName, fileName,
                                                            ksManagerDetail::compactPath (folder, fileName)));
    }

    // The sections build on each other: cycle entries attach variants to these groups, and sample
    // entries then put zones into those variants.
    for (auto* g : groupSection->getChildIterator())
        staged.groups.push_back (std::make_shared<KSSampleGroup> (g->getIntAttribute ("GroupID"),
                                                                  g->getStringAttribute ("Name"), dbName));

    for (auto* c : cycleSection->getChildIterator())
    {
        const int owner = c->getIntAttribute ("OwnerGroupID");
        // Searches the staged groups alone, so an equal group number in another loaded database
        // cannot be picked up.
        auto found = std::find_if (staged.groups.begin(), staged.groups.end(),
                                   [owner] (const std::shared_ptr<KSSampleGroup>& g) { return g->groupId == owner; });
        if (found == staged.groups.end())
            return fail (KSLoadResult::unknownOwnerGroup,
                         "Cycle entry names unknown group " + juce::String (owner));
        (*found)->addVariants (c->getIntAttribute ("CycleGroupID"), c->getIntAttribute ("RootNote"),
                               c->getIntAttribute ("VelLayer"));
    }

    // A compact file belongs to its database: another database naming a file
    // of the same name reads its own (it may lie in another folder).
    auto findFile = [&staged, &dbName] (const juce::String& fileName) -> std::shared_ptr<KSDBFile>
    {
        // Without this, an entry lacking a file name would match the record of a compact file
        // whose own name is missing.
        if (fileName.isEmpty())
            return nullptr;
        for (auto& f : staged.files)
            if (f->databaseName == dbName && f->fileName == fileName)
                return f;
        return nullptr;
    };

    int entry = 0;
    for (auto* s : sampleSection->getChildIterator())
    {
        // Asked before each entry, as opening the recordings is the long part. Stopping counts as
        // a failure, so the caller drops everything staged so far.
        if (shouldStop && shouldStop())
            return fail (KSLoadResult::interrupted, "Loading was stopped");
        ++entry;
        using ksManagerDetail::readInt64;
        KSSampleConfig config;
        config.sampleId = (uint32_t) s->getIntAttribute ("SampleID");
        config.groupName = s->getStringAttribute ("GroupName");
        // An entry carries one note, so its range is that single note.
        config.lowNote = config.highNote = config.rootNote = s->getIntAttribute ("RootNote");
        config.velLayer = s->getIntAttribute ("VelLayer");
        config.loopMode = (uint32_t) s->getIntAttribute ("UseLoop");
        config.loopStart = readInt64 (*s, "LoopStartPos");
        config.loopEnd = readInt64 (*s, "LoopEndPos");
        config.cueStart = readInt64 (*s, "CueStartPos");
        config.relPos = readInt64 (*s, "relPos");
        config.useCue = (uint32_t) s->getIntAttribute ("UseCue");
        // Cycles count from 1 in the database and from 0 in memory: 3 becomes 2, and an absent
        // attribute becomes -1.
        config.cycleIndex = s->getIntAttribute ("Cycle") - 1;
        config.databaseName = dbName;
        const int cycleGroup = s->getIntAttribute ("CycleGroupID");
        const auto fileName = s->getStringAttribute ("CompactFileName");
        const auto offset = readInt64 (*s, "Offset");

        // The seam crossfade reads the 441 frames before the stored start.
        if (config.loopMode == 1)
            config.loopStart += KSCompactFormat::loopCrossfadeFrames;
        for (auto* g : ksManagerDetail::swappedCueGroups)
            if (config.groupName == g)
                std::swap (config.cueStart, config.relPos);

        const auto where = "Sample entry " + juce::String (entry) + " (SampleID "
                           + juce::String (config.sampleId) + "): ";
        // An entry names its group by text and its variant list by number, so both lookups must
        // succeed before the zone can be added.
        auto group = std::find_if (staged.groups.begin(), staged.groups.end(),
                                   [&] (const std::shared_ptr<KSSampleGroup>& g) { return g->name == config.groupName; });
        if (group == staged.groups.end())
            return fail (KSLoadResult::sampleEntryFailed, where + "no group named \"" + config.groupName + "\"");
        KSSampleZoneVariants* list = nullptr;
        for (auto& v : (*group)->variants)
            if (v->id == cycleGroup)
            {
                list = v.get();
                break;
            }
        if (list == nullptr)
            return fail (KSLoadResult::sampleEntryFailed, where + "no cycle group " + juce::String (cycleGroup));

        config.groupId = (uint32_t) (*group)->groupId;
        config.playsNormally = ! KSGroupCodes::isSpecial ((*group)->groupId);
        auto file = findFile (fileName);
        if (file == nullptr)
            return fail (KSLoadResult::sampleEntryFailed, where + "unknown compact file \"" + fileName + "\"");
        // This text stands when the offset is negative, because addZone is then not called. The
        // test must precede the cast, which would turn -1 into 18446744073709551615.
        juce::String why = "negative offset";
        if (offset < 0 || ! list->addZone (config, file, (uint64_t) offset, streaming, bufferFrames, &why))
            return fail (KSLoadResult::sampleEntryFailed,
                         where + "recording at offset " + juce::String (offset) + " of \"" + fileName
                             + "\" is missing or damaged (" + why + ")");
    }
    return KSLoadResult::success;
}

//==============================================================================
KSSampleGroup* KSDiskManager::findGroup (const juce::String& databaseName, int32_t groupId) const noexcept
{
    // Takes neither managerLock nor a reader slot. A caller inside a ReadScope keeps publish from
    // freeing the lists during this loop.
    const auto* snapshot = published.load();
    if (snapshot == nullptr)
        return nullptr;
    for (auto& g : snapshot->groups)
        if (g->groupId == groupId && g->databaseName == databaseName)
            return g.get();
    return nullptr;
}

// Blocks while a load or unload is running. The returned pointer is not owned and outlasts the
// lock only while the database stays loaded.
KSSampleGroup* KSDiskManager::findGroupByName (const juce::String& databaseName, const juce::String& groupName) const
{
    std::lock_guard<std::mutex> lock (managerLock);
    for (auto& g : current->groups)
        if (g->databaseName == databaseName && g->name == groupName)
            return g.get();
    return nullptr;
}

KSSampleZone* KSDiskManager::findSampleZone (const juce::String& databaseName, const juce::String& groupName,
                                             int note, int layer, int cycleIndex) const
{
    // managerLock is not recursive and findGroupByName takes it, so it must not be held here. The
    // walk below therefore runs unlocked and relies on the caller keeping the database loaded.
    auto* group = findGroupByName (databaseName, groupName);
    if (group == nullptr)
        return nullptr;
    // Both ends of the note range count, and the layer must match exactly; no nearest layer is
    // tried.
    for (auto& v : group->variants)
        if (v->lowNote <= note && note <= v->highNote && v->layer == layer)
            for (auto& z : v->zones)
                if (z->cycleIndex == cycleIndex)
                    return z.get();
    return nullptr;
}

void KSDiskManager::resetCounters() noexcept
{
    // Must come before the pointer is loaded, so that an unload running meanwhile waits with
    // freeing the lists until the loop is done.
    const ReadScope scope (*this);
    if (const auto* snapshot = published.load())
        for (auto& g : snapshot->groups)
            g->resetCounters();
}

// 0 means the name is not loaded, as a record is erased when its last user leaves.
int KSDiskManager::getUsers (const juce::String& name) const
{
    std::lock_guard<std::mutex> lock (managerLock);
    for (auto& d : databases)
        if (d.name == name)
            return d.users;
    return 0;
}

int KSDiskManager::groupCount() const
{
    std::lock_guard<std::mutex> lock (managerLock);
    return (int) current->groups.size();
}

//==============================================================================
void KSDiskManager::registerEngine (KSInstrument* engine) { diskThread.addEngine (engine); }
void KSDiskManager::unregisterEngine (KSInstrument* engine) { diskThread.removeEngine (engine); }
int KSDiskManager::engineCount() const { return diskThread.engineCount(); }

// While paused, no stream segments arrive: voices play what they have in memory, then go silent.
// An offline render waits 34 times 30 ms, about a second, for a missing segment before it goes on.
void KSDiskManager::setDiskThreadPaused (bool paused)
{
    if (paused)
        diskThread.pause();
    else
        diskThread.resume();
}
