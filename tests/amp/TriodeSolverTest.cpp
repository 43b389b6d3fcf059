/*
 * Checks a triode stage's plate-current solver against an independent bisection, then with extreme
 * input, inside a wave-digital root and with precomputed tables, and last the resistor and
 * capacitor nodes of the kit. A solve takes the incident waves of grid, cathode and plate, in that
 * order, finds the current i and derives the three voltages from it. The current is negative while
 * the tube conducts, so the plate sits at ap + i * R2, below its wave. The solver keeps i as the
 * estimate for the next sample, so a comparison that must not depend on earlier samples needs a
 * fresh solver.
 */
#include "amp/AmpLookupTable3D.h"
#include "amp/TriodeIpSolver.h"
#include "amp/WdfNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
    // Port resistances of a typical preamp stage: grid source, cathode, plate.
    constexpr double R0 = 68000.0, R1 = 1500.0, R2 = 100000.0;

    TriodeIpSolver makeSolver (AmpTableTree* tree = nullptr)
    {
        return TriodeIpSolver (TriodeParameters::shared(), tree, R0, R1, R2, "test_ipsolver");
    }

    // The same equations, written out plainly and solved by bisection.
    struct Reference
    {
        const TriodeParameters& t = TriodeParameters::shared();
        // The voltage at which a diode with saturation current Is and a thermal voltage of 25 mV
        // carries 10 / Rgk: the diode law solved for its voltage.
        double Vth = 0.025 * std::log (10.0 / (t.Rgk * t.Is) + 1.0);

        double tubeTerm (double Vgk, double Vpk) const
        {
            const double E1 =
                Vpk / t.Kp * std::log (1.0 + std::exp (t.Kp * (1.0 / t.mu + Vgk / std::sqrt (t.Kvb + Vpk * Vpk))));
            // E1 takes the sign of Vpk. With the plate below the cathode the tube carries nothing,
            // and a negative base under a fractional exponent would give NaN.
            return E1 > 0.0 ? 2.0 * std::pow (E1, t.Ex) / t.Kg1 : 0.0;
        }

        // Zero when i and the tube's current cancel. A rising i lowers the cathode and lifts the
        // plate, which raises the tube term too, so the residual grows with i and has a single
        // root for the bisection to find.
        double residual (double i, double ag, double ak, double ap, bool withGrid) const
        {
            double Vg = ag, Vk = ak - i * R1;
            if (withGrid)
            {
                // Grid current flows through R0, then through Rgk in series with the threshold Vth
                // to the cathode, and shares R1 with the plate current. Solving that loop for Vg
                // gives this closed form, linear in i, so the search stays one-dimensional.
                const double A = 1.0 / (t.Rgk + R0 + R1);
                Vg = A * R0 * (ak + Vth) + (t.Rgk + R1) * A * ag - R1 * R0 * A * i;
                Vk = ak - (i + (Vg - ag) / R0) * R1;
            }
            return i + tubeTerm (Vg - Vk, ap + i * R2 - Vk);
        }

        double current (double ag, double ak, double ap, bool withGrid) const
        {
            // At i = 0 the residual is the tube term alone, which is not negative, so zero is a
            // valid upper end. The lower end allows 50 mA of plate current, which must exceed the
            // solution.
            double lo = -0.05, hi = 0.0;
            // 200 halvings shrink the bracket far below double precision, so the result owes
            // nothing to a starting estimate or a stopping rule.
            for (int n = 0; n < 200; ++n)
            {
                const double mid = 0.5 * (lo + hi);
                (residual (mid, ag, ak, ap, withGrid) < 0.0 ? lo : hi) = mid;
            }
            return 0.5 * (lo + hi);
        }
    };

    bool allFinite (const double (&V)[3])
    {
        return std::isfinite (V[0]) && std::isfinite (V[1]) && std::isfinite (V[2]);
    }
} // namespace

TEST (TriodeIpSolver, GridThresholdFollowsTheDiodeLaw)
{
    EXPECT_NEAR (makeSolver().gridThreshold(), 0.38562, 1e-5);
}

TEST (TriodeIpSolver, NewtonMatchesBisectionInBothRegimes)
{
    const Reference ref;
    struct Case
    {
        double ag, ak, ap;
    };
    // Waves from near cutoff to a strongly driven grid. Both sets of equations are solved for each
    // of them, whether or not the grid would really conduct there.
    const Case cases[] = { { -1.0, 1.8, 200.0 }, { 0.0, 1.8, 200.0 },  { 0.5, 1.8, 200.0 }, { -3.0, 2.5, 380.0 },
                           { 1.5, 2.5, 380.0 },  { -0.2, 1.1, 385.0 }, { 3.0, 4.0, 250.0 } };
    for (const auto& c : cases)
    {
        for (bool withGrid : { false, true })
        {
            auto solver = makeSolver();
            const bool ok = withGrid ? solver.solveWithGrid (c.ag, c.ak, c.ap) : solver.solveNoGrid (c.ag, c.ak, c.ap);
            ASSERT_TRUE (ok) << c.ag << " " << c.ak << " " << c.ap << " grid " << withGrid;
            const double expected = ref.current (c.ag, c.ak, c.ap, withGrid);
            // The relative part covers normal currents; the small absolute part keeps the limit
            // usable when the tube is almost cut off and the expected current is close to zero.
            EXPECT_NEAR (solver.i, expected, 1e-5 * std::abs (expected) + 1e-12)
                << c.ag << " " << c.ak << " " << c.ap << " grid " << withGrid;
            EXPECT_NEAR (solver.Vp, c.ap + expected * R2, 1e-4 * std::abs (c.ap));
        }

        // Without a table the per-sample entry takes the no-grid solution.
        auto a = makeSolver(), b = makeSolver();
        const double waves[3] = { c.ag, c.ak, c.ap };
        double V[3];
        ASSERT_TRUE (a.solve (waves, V));
        ASSERT_TRUE (b.solveNoGrid (c.ag, c.ak, c.ap));
        // Without grid current nothing drops across R0, so the grid voltage is its wave. Exact
        // equality holds because both solvers start from the same state and take the same steps.
        EXPECT_EQ (V[0], c.ag);
        EXPECT_EQ (V[1], b.Vk);
        EXPECT_EQ (V[2], b.Vp);
    }
}

TEST (TriodeIpSolver, NeverLeavesANonFiniteVoltage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        double start; // the solver's estimate before the sample
        double ag, ak, ap;
    };
    // The first case starts from -10 A, which puts the plate at 200 - 10 * 100000 = -999800 V. The
    // others strain the exponent, the waves or the estimate itself.
    const Case cases[] = {
        { "iterates drive the plate below the cathode", -10.0, 0.0, 1.8, 200.0 },
        { "plate at the cathode voltage", 0.0, -1.0, 2.0, 2.0 },
        { "exponent overflow", 0.0, 1.0e6, 1.8, 200.0 },
        { "huge negative grid", 0.0, -1.0e6, 1.8, 200.0 },
        { "non-finite grid wave", 0.0, nan, 1.8, 200.0 },
        { "non-finite plate wave", 0.0, 0.0, 1.8, inf },
        { "non-finite estimate", nan, 0.0, 1.8, 200.0 },
    };
    for (const auto& c : cases)
    {
        auto solver = makeSolver();
        solver.i = c.start;
        const double waves[3] = { c.ag, c.ak, c.ap };
        // Filled with NaN beforehand, so a voltage that solve leaves unwritten fails the check.
        // Its return value is ignored here: a solve may report failure, but its outputs must still
        // be finite.
        double V[3] = { nan, nan, nan };
        solver.solve (waves, V);
        EXPECT_TRUE (allFinite (V)) << c.what;
        EXPECT_TRUE (std::isfinite (solver.i)) << c.what;
        // A wave that is not finite leaves no equation to solve, so the estimate must go back to
        // exactly zero. A bad estimate with good waves only has to end up finite.
        if (! std::isfinite (c.ag) || ! std::isfinite (c.ap))
        {
            EXPECT_EQ (solver.i, 0.0) << c.what;
        }

        // The next sample solves normally.
        const double normal[3] = { -0.5, 1.8, 200.0 };
        auto fresh = makeSolver();
        double expected[3];
        ASSERT_TRUE (fresh.solve (normal, expected));
        // This solver still carries the estimate left by the extreme sample. Agreement with a
        // fresh solver shows that one bad sample does not spoil those after it.
        ASSERT_TRUE (solver.solve (normal, V)) << c.what;
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR (V[p], expected[p], 1e-4 * std::abs (expected[p]) + 1e-9) << c.what;
    }
}

TEST (TriodeIpSolver, RootReflectsFiniteWavesAndPrimesFromState)
{
    auto solver = makeSolver();
    WdfResistor g (R0, "g"), k (R1, "k"), p (R2, "p");
    WdfTriodeRoot<TriodeIpSolver> root (g, k, p, solver, "root");

    // The ports are ordered grid, cathode, plate. A NaN arriving at the grid must not reach any
    // reflected wave, or it would travel on through the circuit.
    root.a[0] = std::numeric_limits<double>::quiet_NaN();
    root.a[1] = 1.8;
    root.a[2] = 200.0;
    root.solve();
    for (double wave : root.b)
        EXPECT_TRUE (std::isfinite (wave));

    juce::XmlElement state ("root");
    state.setAttribute ("ag", 1.5);
    state.setAttribute ("bp", 100.0);
    state.setAttribute ("ap", 300.0);
    state.setAttribute ("Vp", 9.0);
    root.loadState (state);
    EXPECT_EQ (root.a[0], 1.5);
    EXPECT_EQ (root.b[2], 100.0);
    EXPECT_EQ (solver.incident[0], 1.5);
    EXPECT_EQ (solver.incident[2], 300.0);
    // The estimate comes from the plate port's waves: half their sum is the port voltage, (300 +
    // 100) / 2 = 200 V, and over 100000 ohms that gives 2 mA. The stored Vp of 9 plays no part.
    EXPECT_DOUBLE_EQ (solver.i, (300.0 + 100.0) * 0.5 / R2);
}

//==============================================================================
namespace
{
    // A table of zeros with n points per axis; two points make a single cell. The axes are x for
    // the cathode, y for the plate and z for the grid, while find takes grid, cathode, plate.
    std::unique_ptr<AmpLookupTable3D> flatTable (float x0, float x1, float y0, float y1, float z0, float z1, int n = 2)
    {
        return AmpLookupTable3D::create (n, n, n, x0, x1, y0, y1, z0, z1,
                                         std::vector<float> ((size_t) (n * n * n), 0.0f));
    }
} // namespace

TEST (AmpTableTree, BordersAndOuterEdgesFindNoTable)
{
    // The three grid ranges of the second channel-3 stage's file.
    AmpTableTree tree;
    tree.insert (flatTable (1.1f, 4.2f, 382.0f, 387.0f, -22.0f, -2.0f));
    tree.insert (flatTable (1.1f, 4.2f, 382.0f, 387.0f, -2.0f, 2.0f));
    tree.insert (flatTable (1.1f, 4.2f, 382.0f, 387.0f, 2.0f, 4.7f));
    EXPECT_EQ (tree.numTables(), 3);

    struct Case
    {
        double g, k, p;
        bool found;
    };
    // The ranges are open at both ends. A grid of exactly -2 or 2 lies on the border of two tables
    // and belongs to neither, while -2.1 and -1.99 each fall inside one.
    const Case cases[] = {
        { -2.0, 2.0, 384.0, false }, { 2.0, 2.0, 384.0, false },   { -22.0, 2.0, 384.0, false },
        { 4.7, 2.0, 384.0, false },  { 0.0, 1.1, 384.0, false },   { 0.0, 2.0, 387.0, false },
        { 0.0, 4.3, 384.0, false },  { -1.0, 2.0, 384.0, true },   { -2.1, 2.0, 384.0, true },
        { 3.0, 4.19, 386.9, true },  { -1.99, 1.11, 382.1, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tree.find (c.g, c.k, c.p) != nullptr, c.found) << c.g << " " << c.k << " " << c.p;

    auto* middle = tree.find (0.0, 2.0, 384.0);
    ASSERT_NE (middle, nullptr);
    EXPECT_EQ (middle->z0, -2.0f);
}

TEST (AmpLookupTable3D, CellSearchAndTolerantComparison)
{
    // x from 2.4 step 0.01, y step 1.
    std::vector<float> values (21 * 3 * 2);
    // Every grid point gets its own value, so reading a wrong neighbour shows up as a wrong
    // number.
    for (size_t n = 0; n < values.size(); ++n)
        values[n] = (float) n;
    auto table = AmpLookupTable3D::create (21, 3, 2, 2.4f, 2.6f, 330.0f, 332.0f, 0.0f, 1.0f, values);
    ASSERT_NE (table, nullptr);

    table->locateCell (2.4932, 330.5, 0.5);
    // (2.4932 - 2.4) / 0.01 = 9.32, so the point lies in cell 9.
    EXPECT_EQ (table->cellX, 9);
    EXPECT_EQ (table->cellY, 0);

    // Outside the grid the cell is held to the edge cells and the result stays
    // finite.
    for (double x : { -100.0, 1.0e9, std::numeric_limits<double>::quiet_NaN() })
    {
        table->locateCell (x, 1.0e9, -5.0);
        EXPECT_GE (table->cellX, 0);
        // 21 points bound 20 cells, so the last index is 19. NaN has no nearer edge, and any valid
        // cell will do for it.
        EXPECT_LE (table->cellX, 19);
        EXPECT_EQ (table->cellY, 1);
        EXPECT_EQ (table->cellZ, 0);
    }

    // Grid points reproduce their values; the upper bound of a cell keeps it.
    table->locateCell (2.45, 331.0, 0.5);
    // 2.45 is itself a grid point, and rounding decides which of its two cells is found, so the
    // index is read back instead of assumed.
    const int cell = table->cellX;
    EXPECT_NEAR (table->evaluate (table->xHigh, 331.0, 1.0), table->value (cell + 1, 1, 1), 1e-3);
    // Evaluating on the upper bound must not step into the next cell.
    EXPECT_EQ (table->cellX, cell);

    struct Case
    {
        float a, b;
        bool greater;
    };
    // Next to 1 a float step is 2^-23. Two steps count as greater, for negative numbers too; a
    // single step counts as rounding.
    const Case cases[] = { { 1.0f + std::ldexp (1.0f, -22), 1.0f, true },
                           { -1.0f, -1.0f - std::ldexp (1.0f, -22), true },
                           { 1.0f + std::ldexp (1.0f, -23), 1.0f, false },
                           { 1.0f, 1.0f, false } };
    for (const auto& c : cases)
        EXPECT_EQ (AmpLookupTable3D::isDefinitelyGreater (c.a, c.b), c.greater) << c.a << " " << c.b;
}

TEST (AmpTableTree, TablePathFollowsNewtonInsideCellsAndCopiesShareValues)
{
    auto writer = makeSolver();
    // Lowest value, highest value and step for the cathode, then the plate, then the grid.
    const std::vector<AmpTableSpec> specs { { 1.6f, 2.2f, 0.04f, 160.0f, 230.0f, 0.5f, -1.0f, 1.0f, 0.02f } };
    const auto bytes = AmpLookupTable3D::computeFile (specs, writer);
    AmpTableTree tree;
    ASSERT_EQ (tree.readData (bytes.getData(), bytes.getSize()), AmpTableTree::ReadResult::read);

    auto withTable = makeSolver (&tree);
    // None of these points lies on the grid: -0.73, for one, is (-0.73 + 1) / 0.02 = 13.5 steps
    // in, midway between two entries, so the comparison includes the interpolation error.
    for (double ag : { -0.73, -0.31, 0.05, 0.29 })
        for (double ak : { 1.63, 1.9, 2.17 })
            for (double ap : { 161.3, 200.1, 229.7 })
            {
                const double waves[3] = { ag, ak, ap };
                double fromTable[3], fromNewton[3];
                ASSERT_TRUE (withTable.solve (waves, fromTable));
                // Without this check a fall back to Newton would make the comparison pass without
                // testing the table.
                ASSERT_TRUE (withTable.lastFromTable);
                auto newton = makeSolver();
                ASSERT_TRUE (newton.solve (waves, fromNewton));
                EXPECT_NEAR (withTable.i, newton.i, 2e-3 * std::abs (newton.i)) << ag << " " << ak << " " << ap;
            }

    // Points on the grid's outer faces take the Newton path.
    for (const auto& waves : { std::array<double, 3> { -1.0, 1.9, 200.0 }, std::array<double, 3> { 0.0, 2.2, 200.0 },
                               std::array<double, 3> { 0.0, 1.9, 160.0 } })
    {
        const double a[3] = { waves[0], waves[1], waves[2] };
        double V[3];
        withTable.solve (a, V);
        EXPECT_FALSE (withTable.lastFromTable);
    }

    AmpTableTree copy (tree);
    auto* original = tree.find (0.0, 1.9, 200.0);
    auto* copied = copy.find (0.0, 1.9, 200.0);
    ASSERT_NE (copied, nullptr);
    // Each tree has table objects of its own, because a lookup stores its current cell in the
    // table. The values can be shared between them, which saves memory.
    EXPECT_NE (original, copied);
    EXPECT_EQ (original->valueData(), copied->valueData());
}

//==============================================================================
TEST (WdfKit, PortResistanceChangeAndWaveReading)
{
    WdfResistor n (1000.0, "n");
    n.a = 3.0;
    n.b = -1.0;
    // Setting the resistance a node already has must leave its waves alone.
    n.setPortResistance (1000.0);
    EXPECT_EQ (n.a, 3.0);
    EXPECT_EQ (n.b, -1.0);

    struct Case
    {
        const char* attribute;
        const char* value;
        double a, b;
    };
    // Only the attributes a and b are read. Other names change nothing, and text that is not a
    // number leaves zero.
    const Case cases[] = { { "a", "1.5", 1.5, 0.0 },
                           { "b", "-2", 0.0, -2.0 },
                           { "Vs", "9", 0.0, 0.0 },
                           { "c", "4", 0.0, 0.0 },
                           { "a", "x", 0.0, 0.0 } };
    for (const auto& c : cases)
    {
        WdfNode node (10.0, "node");
        juce::XmlElement e ("node");
        e.setAttribute (c.attribute, c.value);
        node.readWaves (e);
        EXPECT_EQ (node.a, c.a) << c.attribute;
        EXPECT_EQ (node.b, c.b) << c.attribute;
    }

    WdfLeaf leaf (200.0, "leaf");
    EXPECT_EQ (leaf.G, 1.0 / 200.0);
    EXPECT_EQ (leaf.halfG, 1.0 / 400.0);
    EXPECT_EQ (leaf.a, 0.0);
}

TEST (WdfKit, RCStarBranches)
{
    const double T = 1.0 / 44100.0, R = 511875.0;

    WdfParallelRC zc (T, R, 2e-8, 2e-8, "zc");
    // A capacitor's port resistance is T / (2 * C), here 1 / (44100 * 4e-8) = 566.89. In parallel
    // with 255937.5 ohms that makes 565.64, and gamma is 565.64 / 255937.5, the resistor's share
    // of the total conductance.
    EXPECT_NEAR (zc.cap.R, 566.89, 0.01);
    EXPECT_DOUBLE_EQ (zc.res.R, 255937.5);
    EXPECT_NEAR (zc.R, 565.64, 0.01);
    EXPECT_NEAR (zc.gamma, 0.0022101, 1e-7);
    EXPECT_DOUBLE_EQ (zc.dcResistance(), 255937.5);

    // Equal capacitors: both parallel branches are the same node.
    WdfParallelCR zb (T, R, 2e-8, 2e-8, "zb");
    EXPECT_DOUBLE_EQ (zb.R, zc.R);
    EXPECT_DOUBLE_EQ (zb.dcResistance(), zc.dcResistance());

    // Unequal: each branch takes the other capacitor's share of R.
    const double C1 = 1e-8, C2 = 4.7e-8;
    WdfParallelRC zc2 (T, R, C1, C2, "zc");
    WdfParallelCR zb2 (T, R, C1, C2, "zb");
    EXPECT_DOUBLE_EQ (zc2.cap.C, C2);
    // At DC the capacitor is open and only the resistor counts: 511875 * 1 / 5.7 = 89802.6 here
    // and 511875 * 4.7 / 5.7 = 422072.4 for the other branch, which add up to R again.
    EXPECT_DOUBLE_EQ (zc2.dcResistance(), R * C1 / (C1 + C2));
    EXPECT_DOUBLE_EQ (zb2.cap.C, C1);
    EXPECT_DOUBLE_EQ (zb2.dcResistance(), R * C2 / (C1 + C2));

    WdfRCNetwork za (T, R, C1, C2, "za");
    // The capacitor is in series here and blocks direct current, so the resistance is a huge
    // finite number, while the port resistance is the sum of both parts.
    EXPECT_EQ (za.dcResistance(), 1e66);
    EXPECT_DOUBLE_EQ (za.R, za.cap.R + za.negative.R);
}
