/*
 * Turns a triode's three incident waves into its current and port voltages. solveAway, which solve
 * calls when the plane gives no usable answer, tries the tables, then Newton's method without grid
 * current, then with it, and last a cut-off point, each only if the one before returned false.
 * These steps pass results through the member fields, and i is also the starting estimate for the
 * next sample, so one solver's samples must come in order on one thread. Table pointers arrive
 * through atomics, and the rest point serves to compute their offsets.
 */
#include "amp/TriodeIpSolver.h"

#include "amp/AmpLookupTable3D.h"
#include "amp/TriodePlane.h"

#include <cmath>

const TriodeParameters& TriodeParameters::shared() noexcept
{
    static const TriodeParameters tube;
    return tube;
}

// The tube is kept by reference and must outlive the solver. The coefficients are fixed here from
// the port resistances, so another resistance needs another solver.
TriodeIpSolver::TriodeIpSolver (const TriodeParameters& t, AmpTableTree* tables, double gridR, double cathodeR,
                                double plateR, std::string solverName)
    : tube (t), tree (tables), R0 (gridR), R1 (cathodeR), R2 (plateR), name (std::move (solverName))
{
    // With Rgk 2000 and Is 1e-9 this is 0.025 ln (5e6 + 1), about 0.386 V: the grid-to-cathode
    // voltage above which the grid formulas apply.
    Vth = 0.025 * std::log (10.0 / (tube.Rgk * tube.Is) + 1.0);
    kEx = tube.Ex * tube.invKg1;
    A = 1.0 / (tube.Rgk + R0 + R1);
    // Without grid current Vgk = ag - ak + i R1 and Vpk = ap - ak + i (R1 + R2); these are their
    // slopes in i.
    dVgkNoGrid = R1;
    dVpkNoGrid = R1 + R2;
    dVgkGrid = R0 * tube.Rgk * A;
    dVpkGrid = R2 + R1 * (1.0 - A * R1);
    // Solving Vg = ag + Ig R0, Vk = ak - (i + Ig) R1 and Vg - Vk = Vth - Ig Rgk for Vg gives cK
    // (ak + Vth) + cG ag + cI i; cK and cG add up to 1.
    cK = A * R0;
    cG = (tube.Rgk + R1) * A;
    cI = -R1 * R0 * A;
}

void TriodeIpSolver::koren (double current, double Vgk, double Vpk, double dVgk, double dVpk) noexcept
{
    const double q = tube.Kvb + Vpk * Vpk;
    const double rootQ = std::sqrt (q);
    const double x = tube.Kp * (tube.invMu + Vgk / rootQ);
    // log(1 + e^x) without overflow, and e/(1 + e), the logistic of x, from
    // the same exponential.
    double softplus, logistic;
    // Past 30, log(1 + e^x) exceeds x by less than 1e-13, so x stands in for it.
    if (x > 30.0)
    {
        softplus = x;
        logistic = 1.0 / (1.0 + std::exp (-x));
    }
    else
    {
        const double e = std::exp (x);
        softplus = std::log1p (e);
        logistic = e / (1.0 + e);
    }
    const double E1 = Vpk * tube.invKp * softplus;

    // Written as a negated comparison so that NaN lands here too. A residual equal to the current
    // with slope 1 sends the next Newton step to exactly zero, and the division by E1 below is
    // never reached with E1 = 0.
    if (! (E1 > 0.0))
    {
        // Negative plate voltage or full cut-off: no current, no slope.
        residual = current;
        derivative = 1.0;
        return;
    }

    // E1^(Ex - 1) as E1^Ex / E1: one power for both.
    const double power = std::pow (E1, tube.Ex);
    // The root is i = -2 E1^Ex / Kg1, so a solved current is never positive: 1 mA through the
    // plate is i = -0.001.
    residual = current + 2.0 * power * tube.invKg1;
    const double dE1 = (dVgk - dVpk * Vgk * Vpk / q) * logistic * Vpk / rootQ + dVpk * softplus * tube.invKp;
    derivative = 1.0 + 2.0 * kEx * (power / E1) * dE1;
}

static bool converged (double next, double previous) noexcept
{
    // Equality must pass: in cut-off both values are exactly 0, and only 0 <= 0 ends the search.
    return std::abs (next - previous) <= 1e-5 * std::abs (next);
}

bool TriodeIpSolver::solveNoGrid (double ag, double ak, double ap) noexcept
{
    Vg = ag;
    double current = std::isfinite (i) ? i : 0.0;
    for (int step = 0; step < maxIterations; ++step)
    {
        const double vp = ap + current * R2;
        const double vk = ak - current * R1;
        koren (current, ag - vk, vp - vk, dVgkNoGrid, dVpkNoGrid);
        const double next = current - residual / derivative;
        if (! std::isfinite (next))
            break;
        if (converged (next, current))
        {
            i = next;
            Vp = ap + i * R2;
            Vk = ak - i * R1;
            Ig = 0.0;
            cathodeI = -i;
            return std::isfinite (Vp) && std::isfinite (Vk);
        }
        current = next;
    }
    // solveWithGrid reads i as its first estimate, so this is where it starts after a failure
    // here.
    i = 0.001;
    return false;
}

bool TriodeIpSolver::solveWithGrid (double ag, double ak, double ap) noexcept
{
    double current = std::isfinite (i) ? i : 0.0;
    for (int step = 0; step < maxIterations; ++step)
    {
        const double vg = cK * (ak + Vth) + cG * ag + cI * current;
        const double ig = (vg - ag) / R0;
        const double vk = ak - (current + ig) * R1;
        const double vp = ap + current * R2;
        koren (current, vg - vk, vp - vk, dVgkGrid, dVpkGrid);
        const double next = current - residual / derivative;
        if (! std::isfinite (next))
            break;
        if (converged (next, current))
        {
            i = next;
            // Recomputed from the accepted i, as the loop's voltages belong to the estimate before
            // it.
            Vg = cK * (ak + Vth) + cG * ag + cI * i;
            Ig = (Vg - ag) / R0;
            Vk = ak - (i + Ig) * R1;
            Vp = ap + i * R2;
            cathodeI = -i - Ig;
            if (std::isfinite (Vg) && std::isfinite (Vk) && std::isfinite (Vp))
                return true;
            break;
        }
        current = next;
    }
    i = 0.0;
    Ig = 0.0;
    Vg = ag;
    Vk = ak;
    Vp = ap;
    return false;
}

bool TriodeIpSolver::finishCutOffOrFail (double ag, double ak, double ap) noexcept
{
    Vg = ag;
    Vk = ak;
    Vp = ap;
    Ig = 0.0;
    cathodeI = 0.0;
    i = 0.0;
    // With no current the port voltages equal the waves, which is a solution only while the grid
    // wave is not above the threshold.
    return ag <= ak + Vth;
}

void TriodeIpSolver::useTables (const TriodeTableUse* tables) noexcept
{
    // This store goes first: solveAway looks at use before tree, so a solve between the two stores
    // finds the new tables, not none. Release makes the struct's contents visible to the thread
    // that loads the pointer.
    use.store (tables, std::memory_order_release);
    tree.store (nullptr, std::memory_order_release);
}

AmpTableTree* TriodeIpSolver::getTables() const noexcept
{
    // The first non-null pointer decides, in the order newest first, even when the tree it carries
    // is null.
    if (const auto* o = offered.load (std::memory_order_acquire))
        return o->tree;
    if (const auto* u = use.load (std::memory_order_acquire))
        return u->tree;
    return tree.load (std::memory_order_acquire);
}

void TriodeIpSolver::setRestPoint (const double (&a)[3], double current) noexcept
{
    for (int port = 0; port < 3; ++port)
        restA[port] = a[port];
    restI = current;
    // One non-finite value disables the whole rest point, and both offsetAt functions then give 0.
    restKnown = std::isfinite (current) && std::isfinite (a[0]) && std::isfinite (a[1]) && std::isfinite (a[2]);
}

double TriodeIpSolver::offsetAt (AmpTableTree& tables, const double (&tableResistance)[3]) const noexcept
{
    if (! restKnown)
        return 0.0;
    // The same voltage at another port resistance needs another wave: Vk = ak - i R1 = x - i R1'
    // gives x = ak + (R1' - R1) i. With R1 = 1000, R1' = 1200 and i = -0.001, x is ak - 0.2. The
    // plate's sign is reversed because Vp = ap + i R2.
    const double x = restA[cathode] + (tableResistance[cathode] - R1) * restI;
    const double y = restA[plate] + (R2 - tableResistance[plate]) * restI;
    auto* table = tables.find (restA[grid], x, y);
    if (table == nullptr)
        return 0.0;
    const double value = table->evaluate (x, y, restA[grid]);
    return std::isfinite (value) ? restI - value : 0.0;
}

double TriodeIpSolver::offsetAt (const TriodePlane& plane) const noexcept
{
    double value = 0.0;
    if (! restKnown || ! plane.lookUp (restA[grid] - restA[cathode], restA[plate] - restA[cathode], value))
        return 0.0;
    return std::isfinite (value) ? restI - value : 0.0;
}

AmpLookupTable3D* TriodeIpSolver::tableFor (const TriodeTableUse& tables, double g, double k, double p) noexcept
{
    // The remembered table belongs to one tree, known by the address of its TriodeTableUse.
    // Changing the tree inside a struct already in use would leave lastTable pointing into the old
    // one.
    if (lastUse != &tables)
    {
        lastUse = &tables;
        lastTable = nullptr;
    }
    // Inside by more than rounding on every axis, as the tree's search asks.
    auto inside = [] (double v, float low, float high) {
        return AmpLookupTable3D::isDefinitelyGreater ((float) v, low) && AmpLookupTable3D::isDefinitelyGreater (high, (float) v);
    };
    if (lastTable != nullptr && inside (k, lastTable->x0, lastTable->x1) && inside (p, lastTable->y0, lastTable->y1)
        && inside (g, lastTable->z0, lastTable->z1))
        return lastTable;
    if (auto* table = tables.tree->find (g, k, p))
        lastTable = table;
    else
        return nullptr;
    return lastTable;
}

bool TriodeIpSolver::tableCurrent (const TriodeTableUse& tables, double ag, double ak, double ap, double& current) noexcept
{
    // The tables' waves for a current i: ak + cathodeShift i, ap + plateShift i.
    // Newton's method on i - T(waves (i)) - offset, from the last current.
    const double cathodeShift = tables.resistance[cathode] - R1, plateShift = R2 - tables.resistance[plate];
    // With equal resistances the waves do not depend on i, so one look-up is the answer and no
    // iteration is needed.
    const bool shifted = cathodeShift != 0.0 || plateShift != 0.0;
    double i = std::isfinite (current) ? current : 0.0;
    for (int step = 0; step < 8; ++step)
    {
        const double x = ak + cathodeShift * i, y = ap + plateShift * i;
        auto* table = tableFor (tables, ag, x, y);
        if (table == nullptr)
            return false;
        double slopeX = 0.0, slopeY = 0.0;
        const double value = table->evaluate (x, y, ag, slopeX, slopeY) + tables.offset;
        if (! std::isfinite (value))
            return false;
        if (! shifted)
        {
            current = value;
            return true;
        }
        // The waves move with i, so the slope of i - T - offset is 1 less the table's slopes times
        // the shifts.
        const double next = i - (i - value) / (1.0 - (cathodeShift * slopeX + plateShift * slopeY));
        if (! std::isfinite (next))
            return false;
        // A correction this small leaves an error of its square: done.
        if (std::abs (next - i) <= 1.0e-8 * std::abs (next) + 1.0e-18)
        {
            current = next;
            return true;
        }
        i = next;
    }
    // After eight steps the latest estimate is taken as it stands; false is kept for points off
    // the tables and non-finite values.
    current = i;
    return true;
}

bool TriodeIpSolver::solveAway (const double (&a)[3], double (&V)[3]) noexcept
{
    const double ag = a[grid], ak = a[cathode], ap = a[plate];
    bool ok = false;
    lastFromTable = false;

    if (! (std::isfinite (ag) && std::isfinite (ak) && std::isfinite (ap)))
    {
        // A broken wave from the circuit: rest at the cut-off point with finite
        // voltages.
        i = 0.0;
        Ig = cathodeI = 0.0;
        Vg = std::isfinite (ag) ? ag : 0.0;
        Vk = std::isfinite (ak) ? ak : 0.0;
        Vp = std::isfinite (ap) ? ap : 0.0;
        V[grid] = Vg;
        V[cathode] = Vk;
        V[plate] = Vp;
        return false;
    }

    // A copy, so that tables which fail leave i, the last solved current, as Newton's starting
    // estimate.
    double current = i;
    bool fromTable = false;
    if (const auto* u = use.load (std::memory_order_acquire))
    {
        fromTable = u->tree != nullptr && tableCurrent (*u, ag, ak, ap, current);
    }
    else if (auto* tables = tree.load (std::memory_order_acquire))
    {
        if (auto* table = tables->find (ag, ak, ap))
        {
            current = table->evaluate (ak, ap, ag);
            fromTable = std::isfinite (current);
        }
    }

    if (fromTable)
    {
        i = current;
        Vp = i * R2 + ap;
        Vg = ag;
        Vk = ak - i * R1;
        Ig = 0.0;
        cathodeI = -i;
        // Above the threshold the grid wave is loaded and i is kept. With R0 = R1 = 1000 and Rgk =
        // 2000, an excess of 0.4 V gives 0.4 / 4000 = 0.1 mA: Ig is -0.0001 and Vg falls 0.1 V
        // below ag. At zero excess both formulas agree, so Vg does not jump.
        if (Vg - Vk > Vth)
        {
            Vg = cK * (ak + Vth) + cG * ag + cI * i;
            Ig = (Vg - ag) / R0;
            cathodeI = -i - Ig;
            Vk = ak + R1 * cathodeI;
        }
        ok = std::isfinite (Vg) && std::isfinite (Vk) && std::isfinite (Vp);
        lastFromTable = ok;
    }

    // The last resort returns the waves themselves, which are finite because they were checked on
    // entry.
    if (! ok)
        ok = solveNoGrid (ag, ak, ap);
    if (! ok)
        ok = solveWithGrid (ag, ak, ap);
    if (! ok)
        ok = finishCutOffOrFail (ag, ak, ap);

    V[grid] = Vg;
    V[cathode] = Vk;
    V[plate] = Vp;
    return ok;
}

// Changes only incident and i; the port voltages keep their old values until the next solve.
void TriodeIpSolver::prime (const double (&a)[3], const double (&b)[3]) noexcept
{
    for (int port = 0; port < 3; ++port)
        incident[port] = a[port];
    const double estimate = (a[plate] + b[plate]) * 0.5 / R2;
    i = std::isfinite (estimate) ? estimate : 0.0;
}
