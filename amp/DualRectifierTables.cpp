#include "amp/DualRectifierTables.h"

#include <algorithm>

namespace MesaDouble3CH
{
    const std::array<TableFileSpec, numTableFiles>& tableFiles()
    {
        static const std::array<TableFileSpec, numTableFiles> files { {
            { "dualRectifier.ch3.v1a.nonraw.lktable.dat", { { 1.5f, 2.1f, 0.02f, 210.0f, 275.0f, 0.5f, -1.0f, 1.0f, 0.01f } } },
            { "dualRectifier.ch3.v2a.lktable.dat",
              { { 1.1f, 4.2f, 0.02f, 382.0f, 387.0f, 0.2f, -22.0f, -2.0f, 0.5f },
                { 1.1f, 4.2f, 0.02f, 382.0f, 387.0f, 0.2f, -2.0f, 2.0f, 0.01f },
                { 1.1f, 4.2f, 0.02f, 382.0f, 387.0f, 0.2f, 2.0f, 4.7f, 0.05f } } },
            { "dualRectifier.ch1.v1a.cln.lktable.dat", { { 1.6f, 2.2f, 0.04f, 160.0f, 230.0f, 0.5f, -1.0f, 1.0f, 0.02f } } },
            { "dualRectifier.ch1.v1a.psh.lktable.dat", { { 1.7f, 2.1f, 0.01f, 170.0f, 225.0f, 0.1f, -1.0f, 1.0f, 0.01f } } },
            { "dualRectifier.ch1.v2a.cln.lktable.dat", { { 2.4f, 2.6f, 0.01f, 330.0f, 395.0f, 1.0f, -4.5f, 2.5f, 0.02f } } },
            { "dualRectifier.ch1.v2a.psh.lktable.dat",
              { { 2.4f, 2.78f, 0.005f, 270.0f, 385.0f, 1.0f, -10.0f, -4.0f, 0.1f },
                { 2.4f, 2.78f, 0.005f, 270.0f, 385.0f, 1.0f, -4.0f, 2.4f, 0.01f } } },
        } };
        return files;
    }

    TableLoader::Worker::Worker (TableLoader& owner, int number)
        : juce::Thread ("Mesa tables " + juce::String (number)), loader (owner)
    {
    }

    void TableLoader::Worker::run() { loader.work (*this); }

    TableLoader::TableLoader (juce::File cacheFolder, bool allowWriting,
                              const std::array<const TriodeIpSolver*, numTableFiles>& writers)
        : folder (std::move (cacheFolder)), writing (allowWriting)
    {
        for (int f = 0; f < numTableFiles; ++f)
        {
            auto& job = jobs[(size_t) f];
            job.fileName = tableFiles()[(size_t) f].fileName;
            job.specs = tableFiles()[(size_t) f].specs;
            if (const auto* w = writers[(size_t) f])
            {
                job.gridR = w->portResistance (TriodeIpSolver::grid);
                job.cathodeR = w->portResistance (TriodeIpSolver::cathode);
                job.plateR = w->portResistance (TriodeIpSolver::plate);
                job.solverName = w->getName();
            }
        }
        done.signal();
    }

    TableLoader::~TableLoader()
    {
        for (auto& w : workers)
            w->signalThreadShouldExit();
        for (auto& w : workers)
            w->stopThread (-1);
    }

    void TableLoader::start()
    {
        if (! workers.empty())
            return;
        done.reset();
        runningWorkers = numWorkers;
        for (int n = 0; n < numWorkers; ++n)
        {
            workers.push_back (std::make_unique<Worker> (*this, n + 1));
            // Tabulating takes seconds of a core: below the audio and message threads.
            if (! workers.back()->startThread (juce::Thread::Priority::low) && --runningWorkers == 0)
                done.signal();
        }
    }

    bool TableLoader::waitUntilDone (int timeoutMs) { return done.wait ((double) timeoutMs); }

    bool TableLoader::hasTables (int file) const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return file >= 0 && file < numTableFiles && loaded[(size_t) file] != nullptr;
    }

    void TableLoader::handOver (TableUsers& users, int file)
    {
        const auto& tree = loaded[(size_t) file];
        if (tree == nullptr)
            return;
        const auto& job = jobs[(size_t) file];
        for (auto* solver : users.solvers[(size_t) file])
        {
            // Each solver keeps its own cell cache; the values stay shared.
            auto copy = std::make_unique<TableUsers::Copy>();
            copy->tree = std::make_unique<AmpTableTree> (*tree);
            copy->use.tree = copy->tree.get();
            copy->use.resistance[TriodeIpSolver::grid] = job.gridR;
            copy->use.resistance[TriodeIpSolver::cathode] = job.cathodeR;
            copy->use.resistance[TriodeIpSolver::plate] = job.plateR;
            copy->use.offset = solver->offsetAt (*copy->tree, copy->use.resistance);
            solver->useTables (&copy->use);
            users.copies.push_back (std::move (copy));
        }
    }

    void TableLoader::attach (TableUsers& users)
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (int f = 0; f < numTableFiles; ++f)
            handOver (users, f);
        attached.push_back (&users);
    }

    void TableLoader::detach (TableUsers& users)
    {
        std::lock_guard<std::mutex> lock (mutex);
        attached.remove (&users);
    }

    void TableLoader::work (juce::Thread& worker)
    {
        for (int f = nextFile++; f < numTableFiles && ! worker.threadShouldExit(); f = nextFile++)
        {
            auto tree = AmpTableBuilder::loadShared (folder, jobs[(size_t) f], writing,
                                                     [&worker] { return worker.threadShouldExit(); });
            if (tree == nullptr)
                continue;
            std::lock_guard<std::mutex> lock (mutex);
            loaded[(size_t) f] = std::move (tree);
            for (auto* users : attached)
                handOver (*users, f);
        }
        if (--runningWorkers == 0)
            done.signal();
    }
} // namespace MesaDouble3CH
