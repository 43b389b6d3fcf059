#pragma once

#include "engine/KSDiskThread.h"
#include "engine/KSSampleDatabase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KSInstrument;

// Result codes of loadInstrument / readDatabase.
namespace KSLoadResult
{
    enum : int
    {
        success = 0,
        notADatabase = 1,         // root element is not "DBConfigs"
        missingSection = 2,       // a required section is missing
        unknownOwnerGroup = 3,    // a cycle entry names no group of this database
        emptyName = 6,            // "DBName" empty
        unreadableFile = 7,       // no file, a folder, or not XML
        sampleEntryFailed = 8,    // a sample entry could not be set up (see the error list)
        interrupted = 9,          // the loader was asked to stop; nothing was kept
        nameMismatch = 10         // "DBName" differs from the name the file is loaded under
    };
}

// Everything loaded at one moment: the audio thread sees a whole list or the
// previous whole list, never one being changed.
struct KSSampleSnapshot
{
    std::vector<std::shared_ptr<KSSampleGroup>> groups;
    std::vector<std::shared_ptr<KSDBFile>> files;
};

// Process-wide sample-database manager shared by every plug-in instance: the
// loaded databases, their records, and the disk-streaming thread.
//
// Loading, unloading and lookups by name: any non-audio thread (serialised by
// the manager lock). findGroup, resetCounters and wakeDiskThread: the audio
// thread, inside a ReadScope, lock-free.
class KSDiskManager
{
public:
    // [message]
    KSDiskManager();
    // [message]
    ~KSDiskManager();

    // [message] Created on first use; lives until the last instance releases it.
    static std::shared_ptr<KSDiskManager> getInstance();

    // Audio thread: hold one of these for the whole block (or at least while
    // selecting zones). Records removed by an unload are freed only after
    // every scope open at that moment has closed. Lock-free, no allocation.
    class ReadScope
    {
    public:
        // [audio]
        explicit ReadScope (const KSDiskManager& manager) noexcept;
        // [audio]
        ~ReadScope();
        ReadScope (const ReadScope&) = delete;
        ReadScope& operator= (const ReadScope&) = delete;

    private:
        const KSDiskManager& owner;
        int slot = -1;
    };

    // [loading] Loading thread. Loads the database file `file` under `name` (or counts
    // one more user when already loaded). Compact files are looked up next
    // to the database file. Returns a KSLoadResult code; on any failure
    // nothing is kept and `errors` (when given) receives a readable reason.
    // `shouldStop` (when given) is asked between sample entries: when it
    // answers true the load ends with `interrupted` and keeps nothing.
    using StopRequest = std::function<bool()>;
    int loadInstrument (const juce::File& file, const juce::String& name, int bufferFrames, bool streaming,
                        juce::StringArray* errors = nullptr, const StopRequest& shouldStop = {});

    // [loading] The loading thread's entry: as above with the engine's streaming flag;
    // after a fresh read the engine's configurator gets its post-load call
    // (outside the manager lock, so it may look zones up by name).
    int loadInstrument (const juce::File& file, const juce::String& name, int bufferFrames, KSInstrument& engine,
                        juce::StringArray* errors = nullptr, const StopRequest& shouldStop = {});

    // [loading] or [message] Removes one user of `name`; a database left without users is unloaded.
    void unloadInstrument (const juce::String& name);

    // [loading] Builds the records of one parsed document into `staged` (nothing is
    // published). Returns a KSLoadResult code.
    int readDatabase (const juce::XmlElement& root, const juce::File& folder, int bufferFrames, bool streaming,
                      KSSampleSnapshot& staged, juce::StringArray* errors, const StopRequest& shouldStop = {});

    // [audio] Audio thread (inside a ReadScope): first group with that code in that database.
    KSSampleGroup* findGroup (const juce::String& databaseName, int32_t groupId) const noexcept;
    // [loading] or [message]
    KSSampleGroup* findGroupByName (const juce::String& databaseName, const juce::String& groupName) const;
    // [loading] or [message]
    KSSampleZone* findSampleZone (const juce::String& databaseName, const juce::String& groupName, int note,
                                  int layer, int cycleIndex) const;
    // [audio] Audio thread (takes its own ReadScope): the engine's counter reset for every loaded group.
    void resetCounters() noexcept;

    // [loading] or [message] Per-zone tune and gain overrides and the sample editor's rows
    // (KSSampleInfo.cpp). Loading or message thread, never the audio thread.
    // Reads and applies a sample-info file; true only when both happened.
    // False, changing nothing, when it does not parse, nests too deep, is far
    // too large, its root is not "Infos" or an entry does not name its recording.
    bool loadSampleInfos (const juce::String& path);
    // [loading] or [message] Tune 0 and gain 1 in every zone of the databases
    // `name1` and, when not empty, `name2`.
    void resetOverrides (const juce::String& name1, const juce::String& name2);
    // [loading] or [message] Writes the changed zones of `zones`; false when the file could not be written.
    static bool saveSampleInfos (const std::vector<KSSampleZone*>& zones, const juce::String& path,
                                 const juce::String& authorName);
    // [loading] or [message] Every zone of the named databases, in the sample editor's row order.
    // An unload frees zones whatever the message thread still shows of them:
    // `holders` (when given) receives the groups the zones belong to, which
    // keep them alive for as long as it holds them.
    std::vector<KSSampleZone*> getSampleZonesOfDatabases (const juce::StringArray& names,
                                                          std::vector<std::shared_ptr<KSSampleGroup>>* holders = nullptr) const;

    // [message] or [loading]
    int getUsers (const juce::String& name) const;
    // [message] or [loading]
    bool isLoaded (const juce::String& name) const { return getUsers (name) > 0; }
    // [message] or [loading]
    int groupCount() const;

    // [message]
    void registerEngine (KSInstrument* engine);
    // [message]
    void unregisterEngine (KSInstrument* engine);
    // [message] or [loading]
    int engineCount() const;

    // [any] Disk thread control (see KSDiskThread).
    bool wakeDiskThread() noexcept { return diskThread.wake(); }
    // [message] or [loading]
    void setDiskThreadPaused (bool paused);
    // [any]
    KSDiskThread& getDiskThread() noexcept { return diskThread; }

    // [loading] or [message] Frees records retired by unloads once no reader and no voice can reach
    // them: no ReadScope from before the unload is open, a whole refill pass
    // has run since, and no zone holds a use of either kind (a voice takes its
    // voice use inside a read scope, the disk thread gives it back after its
    // last read for that voice). Runs after loads, unloads and refill passes.
    void collectGarbage();
    // [message] or [loading]
    int retiredGroupCount() const;

    static constexpr int maxReaders = 128;

private:
    struct Database
    {
        juce::String name;
        int32_t users = 0;
        juce::String recordName; // "DBName" of the file: what its records carry
    };

    struct Retired
    {
        std::shared_ptr<KSSampleGroup> group;
        uint64_t passMark;
    };

    int load (const juce::File& file, const juce::String& name, int bufferFrames, bool streaming,
              juce::StringArray* errors, juce::String* freshDatabase, const StopRequest& shouldStop);
    void publish (std::unique_ptr<KSSampleSnapshot> next, std::vector<std::shared_ptr<KSSampleGroup>> removed);
    void collectGarbageLocked();
    // The loaded groups at this moment; the handles keep them alive.
    std::vector<std::shared_ptr<KSSampleGroup>> groupsSnapshot() const;
    void waitForReaders (uint64_t epoch) const;

    mutable std::mutex managerLock;
    std::vector<Database> databases;
    std::unique_ptr<KSSampleSnapshot> current;
    std::atomic<KSSampleSnapshot*> published { nullptr };
    std::vector<Retired> retiredGroups;

    std::atomic<uint64_t> epoch { 1 };
    mutable std::atomic<uint64_t> readerEpochs[maxReaders] {};

    KSDiskThread diskThread;
};
