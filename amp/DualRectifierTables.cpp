#include "amp/DualRectifierTables.h"

#include <algorithm>
#include <cmath>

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

    const std::array<PlaneSpec, numTableFiles>& planeSpecs()
    {
        // u: grid less cathode, w: plate less cathode, in volts (first, step,
        // count). Wider than the loudest input at full gain drives them; a
        // point outside takes the solver's other paths.
        static const std::array<PlaneSpec, numTableFiles> specs { {
            { { -8.0, 0.02, 551 }, { 110.0, 1.0, 181 } },  // ch3 V1a
            { { -12.0, 0.02, 751 }, { 370.0, 0.5, 51 } },  // ch3 V2a
            { { -8.0, 0.02, 551 }, { 130.0, 1.0, 121 } },  // ch1 V1a clean
            { { -8.0, 0.02, 551 }, { 130.0, 1.0, 121 } },  // ch1 V1a pushed
            { { -12.0, 0.02, 751 }, { 170.0, 1.0, 231 } }, // ch1 V2a clean
            { { -12.0, 0.02, 751 }, { 170.0, 1.0, 231 } }, // ch1 V2a pushed
        } };
        return specs;
    }

    namespace
    {
        // Every plane made in the process, kept for its lifetime: a few
        // megabytes per rate, and a model rebuilt for a rate it had before,
        // or another instance, finds its planes made.
        struct PlaneEntry
        {
            int file;
            double resistance[3];
            std::shared_ptr<const TriodePlane> plane;
        };
        struct MadePlanes
        {
            std::mutex mutex;
            std::vector<PlaneEntry> entries;
        };

        // Never destroyed: a loading thread still tabulating while the
        // process ends must not find the list gone (it stays reachable).
        MadePlanes& madePlanes()
        {
            static auto* planes = new MadePlanes();
            return *planes;
        }

        std::shared_ptr<const TriodePlane> findPlane (int file, const double (&R)[3])
        {
            for (const auto& e : madePlanes().entries)
                if (e.file == file && e.resistance[0] == R[0] && e.resistance[1] == R[1] && e.resistance[2] == R[2])
                    return e.plane;
            return nullptr;
        }
    } // namespace

    std::shared_ptr<const TriodePlane> planeFor (int file, const TriodeIpSolver& solver)
    {
        const double R[3] = { solver.portResistance (TriodeIpSolver::grid),
                              solver.portResistance (TriodeIpSolver::cathode),
                              solver.portResistance (TriodeIpSolver::plate) };
        {
            std::lock_guard<std::mutex> lock (madePlanes().mutex);
            if (auto plane = findPlane (file, R))
                return plane;
        }

        // The table writer's rule at every point: the current without grid
        // current where it converges with the grid below its threshold, else
        // the one with grid current. Where the grid conducts with grid
        // current it conducts without too (grid current only lowers the grid
        // against the cathode), so within a conducting stretch the second
        // search alone decides. Along u the last two solutions, extrapolated,
        // start the next search. The waves sit at the stage's resting
        // cathode wave.
        TriodeIpSolver scratch (solver.getTube(), nullptr, R[0], R[1], R[2], solver.getName());
        const double k = solver.hasRestPoint() ? solver.restWave (TriodeIpSolver::cathode) : 0.0;
        const double threshold = scratch.gridThreshold();
        const auto& spec = planeSpecs()[(size_t) file];
        double previous[2] = {};
        int known = 0;
        bool conducting = false;
        std::shared_ptr<const TriodePlane> plane = TriodePlane::tabulate (
            spec.u, spec.w,
            [&] (double u, double w, double& current)
            {
                if (u == spec.u.first)
                    known = 0;
                scratch.i = known >= 2 ? 2.0 * previous[1] - previous[0] : (known == 1 ? previous[1] : 0.0);
                const double start = scratch.i;
                const double ag = u + k, ap = w + k;
                bool found = false;
                if (conducting && known > 0)
                {
                    found = scratch.solveWithGrid (ag, k, ap) && scratch.Vg - scratch.Vk > threshold;
                    if (! found)
                        scratch.i = start;
                }
                if (! found)
                {
                    if (scratch.solveNoGrid (ag, k, ap) && scratch.Vg - scratch.Vk <= threshold)
                        conducting = false;
                    else
                    {
                        scratch.i = start;
                        if (! scratch.solveWithGrid (ag, k, ap))
                        {
                            known = 0;
                            return false;
                        }
                        conducting = true;
                    }
                }
                current = scratch.i;
                previous[0] = previous[1];
                previous[1] = current;
                known = std::min (known + 1, 2);
                return true;
            });

        std::lock_guard<std::mutex> lock (madePlanes().mutex);
        if (auto other = findPlane (file, R))
            return other;
        madePlanes().entries.push_back ({ file, { R[0], R[1], R[2] }, plane });
        return plane;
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
        if (! tried[(size_t) file])
            return;
        const auto& tree = loaded[(size_t) file];
        const auto& job = jobs[(size_t) file];
        for (auto* solver : users.solvers[(size_t) file])
        {
            // Each solver keeps its own cell cache; the values stay shared.
            auto copy = std::make_unique<TableUsers::Copy>();
            if (tree != nullptr)
            {
                copy->tree = std::make_unique<AmpTableTree> (*tree);
                copy->use.tree = copy->tree.get();
                copy->use.resistance[TriodeIpSolver::grid] = job.gridR;
                copy->use.resistance[TriodeIpSolver::cathode] = job.cathodeR;
                copy->use.resistance[TriodeIpSolver::plate] = job.plateR;
                copy->use.offset = solver->offsetAt (*copy->tree, copy->use.resistance);
            }
            copy->plane = planeFor (file, *solver);
            if (copy->plane != nullptr)
            {
                copy->use.plane = copy->plane.get();
                copy->use.planeOffset = solver->offsetAt (*copy->plane);
            }
            solver->offerTables (&copy->use);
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
            if (worker.threadShouldExit())
                break;
            // The planes of the solvers attached now are made outside the
            // lock, so the workers make theirs side by side; a stage of the
            // same resistances (a twin, another core) shares the first.
            std::vector<std::unique_ptr<TriodeIpSolver>> keys;
            {
                std::lock_guard<std::mutex> lock (mutex);
                for (auto* users : attached)
                    for (auto* solver : users->solvers[(size_t) f])
                    {
                        keys.push_back (std::make_unique<TriodeIpSolver> (
                            solver->getTube(), nullptr, solver->portResistance (TriodeIpSolver::grid),
                            solver->portResistance (TriodeIpSolver::cathode),
                            solver->portResistance (TriodeIpSolver::plate), solver->getName()));
                        if (solver->hasRestPoint())
                            keys.back()->setRestPoint ({ solver->restWave (0), solver->restWave (1), solver->restWave (2) },
                                                       solver->restCurrent());
                    }
            }
            for (const auto& key : keys)
                planeFor (f, *key);
            std::lock_guard<std::mutex> lock (mutex);
            loaded[(size_t) f] = std::move (tree);
            tried[(size_t) f] = true;
            for (auto* users : attached)
                handOver (*users, f);
        }
        if (--runningWorkers == 0)
            done.signal();
    }
} // namespace MesaDouble3CH
