#pragma once

#include "amp/AmpTableCache.h"
#include "amp/TriodePlane.h"

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

// The six lookup-table files of the "Mesa Double" triode stages, and the
// named thread that reads them (writing the missing ones first when allowed)
// and hands each solver its own copy of the tables (copies share the values,
// process-wide). Until a file's tables arrive its solvers run on Newton alone.
//
// The files hold currents for the port resistances of stages built at
// 44100 Hz (the writers); a solver of a stage built for another rate gets
// them with those resistances, and with the offset that makes them agree
// with its own solution where its stage rests. With them it gets a plane
// (TriodePlane) over the region its stage plays in, tabulated from the
// same solve at its own resistances, so a sample costs one look-up; the
// planes are shared by every solver of the same stage and rate while any
// holds them.
//
// Threads: construction, attach and detach on the building or preparing
// thread; the loading thread offers tables through each solver's atomic
// slot (offerTables), and each stage takes them at the start of its next
// block, so the audio thread never waits and no block switches half-way.
namespace MesaDouble3CH
{
    enum TableFile
    {
        ch3V1aNonRaw = 0,
        ch3V2a,
        ch1V1aClean,
        ch1V1aPushed,
        ch1V2aClean,
        ch1V2aPushed,
        numTableFiles
    };

    struct TableFileSpec
    {
        const char* fileName;
        std::vector<AmpTableSpec> specs;
    };

    const std::array<TableFileSpec, numTableFiles>& tableFiles();

    // The region of wave differences each file's stages play in.
    struct PlaneSpec
    {
        TriodePlane::Axis u, w;
    };
    const std::array<PlaneSpec, numTableFiles>& planeSpecs();

    // The plane of a file's stage for the solver's resistances: from the
    // process's planes when one was made for them, else tabulated now, at
    // the solver's resting cathode wave, by the rule the table files are
    // written by. Not on the audio thread.
    std::shared_ptr<const TriodePlane> planeFor (int file, const TriodeIpSolver& solver);

    // The solvers of one set of channels, per file, and the copies they were
    // given (each with what the solver is told about it).
    struct TableUsers
    {
        struct Copy
        {
            std::unique_ptr<AmpTableTree> tree;
            std::shared_ptr<const TriodePlane> plane;
            TriodeTableUse use;
        };
        std::array<std::vector<TriodeIpSolver*>, numTableFiles> solvers;
        std::vector<std::unique_ptr<Copy>> copies;
    };

    // The files are independent, so they are read or tabulated side by side
    // on a few named workers; each file is computed whole by one of them, so
    // its bytes do not depend on how many there are.
    class TableLoader
    {
    public:
        static constexpr int numWorkers = 3;

        // writers: one solver per file whose port resistances (and name) the
        // written tables take; used only while this constructor runs.
        TableLoader (juce::File cacheFolder, bool allowWriting,
                     const std::array<const TriodeIpSolver*, numTableFiles>& writers);
        ~TableLoader();

        // Starts the loading thread.
        void start();
        // Solvers of `users` get the tables already loaded now, the others as
        // they arrive, until detach. users must outlive its attachment.
        void attach (TableUsers& users);
        void detach (TableUsers& users);

        // Waits until every file was tried; true when that happened in time.
        bool waitUntilDone (int timeoutMs);
        bool hasTables (int file) const;

    private:
        class Worker : public juce::Thread
        {
        public:
            Worker (TableLoader& owner, int number);
            void run() override;

        private:
            TableLoader& loader;
        };

        void work (juce::Thread& worker);
        void handOver (TableUsers& users, int file);

        const juce::File folder;
        const bool writing;
        std::array<AmpTableJob, numTableFiles> jobs;
        mutable std::mutex mutex; // guards everything below
        std::array<std::shared_ptr<const AmpTableTree>, numTableFiles> loaded;
        std::array<bool, numTableFiles> tried {}; // loaded or not, its planes may be handed over
        std::list<TableUsers*> attached;
        std::atomic<int> nextFile { 0 };
        std::atomic<int> runningWorkers { 0 };
        juce::WaitableEvent done { true };
        std::vector<std::unique_ptr<Worker>> workers;
    };
} // namespace MesaDouble3CH
