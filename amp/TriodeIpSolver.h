#pragma once

#include "amp/TriodePlane.h"

#include <atomic>
#include <cmath>
#include <string>

class AmpLookupTable3D;
class AmpTableTree;
class TriodePlane;

// Tables as a solver is handed them: the tree, the port resistances (grid,
// cathode, plate) its currents were solved for, and a current added to every
// value it gives. The resistances let tables made for one rate serve a stage
// built for another (the stage's waves are carried over to the tables'
// resistances); the offset makes the tables give exactly the solver's own
// current where its stage rests, so tables arriving while it plays move no
// operating point.
//
// A plane tabulated for the solver's own resistances, when there is one,
// is tried first, with an offset of its own taken at the same rest point.
struct TriodeTableUse
{
    AmpTableTree* tree = nullptr;
    double resistance[3] = { 1.0, 1.0, 1.0 };
    double offset = 0.0;
    const TriodePlane* plane = nullptr;
    double planeOffset = 0.0;
};

// The tube law's constants, shared by every solver.
struct TriodeParameters
{
    double mu = 108.93;
    double Ex = 0.988;
    double Kg1 = 389.8;
    double Kp = 677.7;
    double Kvb = 10751.0;
    double Rgk = 2000.0; // grid conduction resistance, ohms
    double Is = 1e-9;    // grid diode saturation current, amperes
    double invMu = 1.0 / mu;
    double invKg1 = 1.0 / Kg1;
    double invKp = 1.0 / Kp;

    static const TriodeParameters& shared() noexcept;
};

// Finds a triode's current and port voltages from its three incident waves
// (grid, cathode, plate): from the plane made for its resistances when one
// covers the point, else from the lookup tables when a table does, otherwise
// by Newton's method on the Koren equations, first without and then with
// grid current. Whatever the input, the voltages it leaves are
// finite, so no NaN ever settles in a circuit's state.
//
// Threads: solve and prime run on the audio thread. useTables and
// offerTables may be called from any thread at any time: the tree (and plane) it hands over must stay
// alive, and the tree untouched by anyone else, as long as the solver may
// use it.
class TriodeIpSolver
{
public:
    enum Port
    {
        grid = 0,
        cathode = 1,
        plate = 2
    };

    // tables may be null; it is evaluated only by this solver.
    TriodeIpSolver (const TriodeParameters& tube, AmpTableTree* tables, double gridR, double cathodeR, double plateR,
                    std::string solverName);

    // The per-sample entry: V gets (Vg, Vk, Vp). False only when both Newton
    // solvers fail with the grid above the threshold; V is then the incident
    // waves. A point on the plane is answered here; any other takes the
    // tables and Newton.
    // The current the plane gives for grid less cathode u and plate less
    // cathode w (its offset added); false off the plane or without one.
    // Only the current: a caller that takes it sets i and the port
    // voltages follow as solve has them.
#if defined(__GNUC__)
    __attribute__ ((always_inline))
#endif
    bool planeCurrent (double u, double w, double& current) const noexcept
    {
        const auto* t = use.load (std::memory_order_acquire);
        if (t == nullptr || t->plane == nullptr || ! t->plane->lookUp (u, w, current))
            return false;
        current += t->planeOffset;
        return true;
    }

#if defined(__GNUC__)
    __attribute__ ((always_inline))
#endif
    bool solve (const double (&a)[3], double (&V)[3]) noexcept
    {
        const auto* u = use.load (std::memory_order_acquire);
        double current;
        if (u == nullptr || u->plane == nullptr || ! u->plane->lookUp (a[grid] - a[cathode], a[plate] - a[cathode], current))
            return solveAway (a, V);
        i = current + u->planeOffset;
        Vp = i * R2 + a[plate];
        Vg = a[grid];
        Vk = a[cathode] - i * R1;
        Ig = 0.0;
        cathodeI = -i;
        if (Vg - Vk > Vth)
        {
            Vg = cK * (a[cathode] + Vth) + cG * a[grid] + cI * i;
            Ig = (Vg - a[grid]) / R0;
            cathodeI = -i - Ig;
            Vk = a[cathode] + R1 * cathodeI;
        }
        if (! (std::isfinite (Vg) && std::isfinite (Vk) && std::isfinite (Vp)))
            return solveAway (a, V);
        lastFromTable = true;
        V[grid] = Vg;
        V[cathode] = Vk;
        V[plate] = Vp;
        return true;
    }
    // Starts from a stored operating point.
    void prime (const double (&a)[3], const double (&b)[3]) noexcept;

    // The two Newton solvers on incident waves (grid, cathode, plate); they
    // leave their results in the fields below.
    bool solveNoGrid (double ag, double ak, double ap) noexcept;
    bool solveWithGrid (double ag, double ak, double ap) noexcept;

    // Hands a table tree solved at this solver's own resistances to the
    // solver (null for none); takes effect at the next solve.
    void useTables (AmpTableTree* tables) noexcept { tree.store (tables, std::memory_order_release); }
    // The same for tables of any resistances, with their offset (null for
    // none). Either kind replaces the other.
    void useTables (const TriodeTableUse* tables) noexcept;
    // Tables for a solver that is running: they wait until its stage adopts
    // them at the start of a block (adoptOffered), so no block switches
    // tables half-way. A stage's currents at rest agree with the new tables
    // only to rounding, and a switch inside a block, or between twins a few
    // samples apart, left steps that the stages after it raised to -100 dBFS.
    // Any thread; a later offer replaces one not yet adopted.
    void offerTables (const TriodeTableUse* tables) noexcept { offered.store (tables, std::memory_order_release); }
    // The audio thread, at the start of a block: offered tables are used from here on.
    void adoptOffered() noexcept
    {
        if (offered.load (std::memory_order_relaxed) != nullptr)
            if (const auto* t = offered.exchange (nullptr, std::memory_order_acq_rel))
                useTables (t);
    }
    bool hasTables() const noexcept { return getTables() != nullptr; }
    // The tables in use (null before any).
    const TriodeTableUse* tablesInUse() const noexcept { return use.load (std::memory_order_acquire); }
    // The plane in use, or offered and not yet adopted (null without one).
    const TriodePlane* getPlane() const noexcept
    {
        const auto* t = offered.load (std::memory_order_acquire);
        if (t == nullptr)
            t = use.load (std::memory_order_acquire);
        return t != nullptr ? t->plane : nullptr;
    }
    // The tree in use, or offered and not yet adopted.
    AmpTableTree* getTables() const noexcept;

    // Where the stage rests with no input (its incident waves and current),
    // recorded once it has settled; what the tables' offset is taken at.
    void setRestPoint (const double (&a)[3], double current) noexcept;
    bool hasRestPoint() const noexcept { return restKnown; }
    // The offset that makes `tables` give the rest current at the rest waves
    // (0 without a rest point, or where the tables do not reach). Not on the
    // audio thread: it uses the tables' cell caches.
    double offsetAt (AmpTableTree& tables, const double (&tableResistance)[3]) const noexcept;
    // The same for a plane.
    double offsetAt (const TriodePlane& plane) const noexcept;
    // The rest point's incident wave at a port (0 before one is recorded).
    double restWave (int port) const noexcept { return restA[port]; }
    double restCurrent() const noexcept { return restI; }

    const std::string& getName() const noexcept { return name; }
    const TriodeParameters& getTube() const noexcept { return tube; }
    double portResistance (int port) const noexcept { return port == grid ? R0 : (port == cathode ? R1 : R2); }

    double gridThreshold() const noexcept { return Vth; }
    static constexpr int maxIterations = 20;

    // Results.
    double i = 0.0; // current variable, also the next starting estimate
    double Vg = 0.0, Vk = 0.0, Vp = 0.0;
    double Ig = 0.0;       // grid-port current
    double cathodeI = 0.0; // cathode-port current
    double residual = 0.0, derivative = 0.0;
    double incident[3] = {}; // the waves of the last loaded state
    bool lastFromTable = false;

private:
    // solve off the plane: the 3-D tables, then Newton.
    bool solveAway (const double (&a)[3], double (&V)[3]) noexcept;
    // Residual and derivative at the voltages given; E1 <= 0 is zero current.
    void koren (double i, double Vgk, double Vpk, double dVgk, double dVpk) noexcept;
    bool finishCutOffOrFail (double ag, double ak, double ap) noexcept;
    // The current from tables at other resistances: the one current that the
    // tables give for the stage's waves carried over with that current.
    // False when a point leaves the tables.
    bool tableCurrent (const TriodeTableUse& tables, double ag, double ak, double ap, double& current) noexcept;
    // The table holding a point: the one used last when it still does, as
    // successive samples mostly stay in one.
    AmpLookupTable3D* tableFor (const TriodeTableUse& tables, double g, double k, double p) noexcept;

    const TriodeParameters& tube;
    std::atomic<AmpTableTree*> tree;
    std::atomic<const TriodeTableUse*> use { nullptr };
    std::atomic<const TriodeTableUse*> offered { nullptr };
    const TriodeTableUse* lastUse = nullptr;
    AmpLookupTable3D* lastTable = nullptr;
    double restA[3] = {};
    double restI = 0.0;
    bool restKnown = false;
    double R0, R1, R2;
    std::string name;
    double Vth, kEx, A;
    double dVgkNoGrid, dVpkNoGrid, dVgkGrid, dVpkGrid;
    double cK, cG, cI;
};
