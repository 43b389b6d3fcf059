// The wave-digital kit on circuits small enough to check by hand, the
// wave-state snapshots, the two tone stacks and the knee tables.

#include "amp/Ch3ToneStackCircuit.h"
#include "amp/KSKneeCurves.h"
#include "amp/WdfNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = 44100.0;
    // Capacitors and networks are built from this sample period, not the rate. A capacitor's port
    // resistance is T / (2C), so 1 uF at 44.1 kHz gives about 11.34 ohms.
    constexpr double T = 1.0 / rate;

    // The two sines keep every sample within 1.3 of zero, and sample 0 is already about 0.252. The
    // value depends on the index alone, so two circuits given the same index get the same input.
    double testSignal (int i) { return std::sin (0.05 * i) + 0.3 * std::sin (0.31 * i + 1.0); }

    // A source driving R in series with C; the output is the capacitor's voltage.
    struct RCDivider
    {
        // The leaves stand before the adaptor because members are built in declaration order and
        // the adaptor's constructor takes them.
        WdfResistor r { 1000.0, "R" };
        WdfCapacitor c { 1.0e-6, T, "C" };
        WdfSeriesAdaptor<WdfResistor, WdfCapacitor> s { r, c, "S" };
        WdfSourceRoot root { "Vsrc" };

        // Advances the circuit by one sample. The capacitor is read after the root has driven the
        // tree, so its voltage belongs to this x and not to the one before.
        double step (double x)
        {
            root.step (s, x);
            return c.voltage();
        }
    };

    // A stand-in tube: each port's voltage is a fixed linear function of its
    // incident wave, so a stage's future depends on its waves alone.
    struct LinearTestSolver
    {
        // Keeps no state of its own and reports success every time. The constant 2.0 holds the
        // plate port away from zero: with all three waves at 0 the voltages are 0, 0 and 2.
        bool solve (const double (&a)[3], double (&V)[3])
        {
            V[0] = 0.5 * a[0];
            V[1] = 0.8 * a[1] + 0.1 * a[2] - 0.05 * a[0];
            V[2] = 0.6 * a[2] + 2.0 - 0.5 * a[0];
            return true;
        }
        // Only records what a load hands over, the cathode's incident and the plate's reflected
        // wave, and counts the calls. It leaves solve() unchanged, so the tests can tell priming
        // apart from restored waves.
        void prime (const double (&a)[3], const double (&b)[3])
        {
            primedCathodeA = a[1];
            primedPlateB = b[2];
            ++primes;
        }
        double primedCathodeA = 0.0, primedPlateB = 0.0;
        int primes = 0;
    };

    // The shape of the tube stages: a parallel RC at the cathode, the supply
    // beside a series RC at the plate.
    struct TestTriodeStage
    {
        using Cathode = WdfParallelAdaptor<WdfResistor, WdfCapacitor>;
        using PlateBranch = WdfSeriesAdaptor<WdfResistor, WdfCapacitor>;
        using Plate = WdfParallelAdaptor<WdfResistiveSource, PlateBranch>;

        // The leaves come first, then the adaptors over them, the solver, the root and the stage.
        // Each constructor takes objects declared above it, so the order must stay.
        WdfResistiveSource vsrc { 0.0, 1000.0, "Vsrc" };
        WdfResistor rk { 1500.0, "rk" };
        WdfCapacitor ck { 2.2e-5, T, "ck" };
        Cathode cathode { rk, ck, "ParallelAtCathode" };
        WdfResistiveSource vdd { 394, 100000.0, "VddAtPlate" };
        WdfResistor rp { 220000.0, "Rp" };
        WdfCapacitor cp { 2.2e-8, T, "Cp" };
        PlateBranch plateBranch { rp, cp, "SerieAtPlate" };
        Plate plate { vdd, plateBranch, "ParallelAtPlate" };
        LinearTestSolver solver;
        WdfTriodeRoot<LinearTestSolver> root { vsrc, cathode, plate, solver, "test.root" };
        // The first argument becomes the tag of the snapshot document, which the snapshot test
        // looks for as <TestStage>.
        WdfTriodeStage<LinearTestSolver, Cathode, Plate> stage { "TestStage", root, vsrc, cathode, plate };

        // The source has to be set before the stage steps, or the output would lag the input by a
        // sample. Adding both capacitor voltages lets a difference in the plate or the cathode
        // branch show in one number.
        double step (double x)
        {
            vsrc.Vs = x;
            stage.step();
            return cp.voltage() + ck.voltage();
        }
    };
}

//==============================================================================
TEST (WdfKit, SeriesRCMatchesTheBilinearTransformOfItsAnalogResponse)
{
    // H(s) = 1 / (1 + sRC) with s = (2/T)(1 - z^-1)/(1 + z^-1).
    RCDivider circuit;
    // k is 2RC / T, here 88.2. Multiplying H out gives y = b0 (x + x1) - a1 y1, with b0 = 1 /
    // 89.2, about 0.0112, and a1 = -87.2 / 89.2, about -0.9776.
    const double k = 2.0 * 1000.0 * 1.0e-6 / T;
    const double b0 = 1.0 / (1.0 + k), a1 = (1.0 - k) / (1.0 + k);
    // Zero history matches a circuit whose capacitor starts without charge.
    double x1 = 0.0, y1 = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const double x = testSignal (i);
        const double y = b0 * (x + x1) - a1 * y1;
        x1 = x;
        y1 = y;
        // A series adaptor's ports are oriented so that the children's
        // voltages sum to minus the parent's: the capacitor reads -y.
        ASSERT_NEAR (-circuit.step (x), y, 1.0e-9) << "sample " << i;
    }
}

TEST (WdfKit, LeavesFollowTheirWaveRules)
{
    struct Case
    {
        double capacitance;
    };
    // A negative capacitance is legal here and simply gives a negative port resistance: -4.0e-8
    // comes to about -283 ohms.
    for (const Case c : { Case { 1.0e-6 }, Case { -4.0e-8 } })
    {
        WdfCapacitor cap (c.capacitance, T, "C");
        EXPECT_DOUBLE_EQ (cap.R, T / (2.0 * c.capacitance));
        EXPECT_EQ (cap.R < 0.0, c.capacitance < 0.0);
        double previous = 0.0;
        // The capacitor acts as a delay of one sample. It gives back exactly the wave it last
        // received, and 0 before it has received one.
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ (cap.reflected(), previous);
            previous = testSignal (i);
            cap.incident (previous);
        }
    }

    WdfResistor r (470.0, "R");
    // A non-zero wave is planted by hand, so a resistor that recomputed b or echoed its incident
    // wave would be caught.
    r.b = 0.25;
    for (int i = 0; i < 10; ++i)
    {
        r.incident (testSignal (i));
        EXPECT_EQ (r.reflected(), 0.25);
    }

    // Nothing has reached this leaf yet. It reflects its own voltage, whatever its series
    // resistance.
    WdfResistiveSource s (394, 1.0e5, "Vdd");
    EXPECT_EQ (s.reflected(), 394.0);
}

TEST (WdfKit, NegativeCapacitanceCancelsInAStarNetwork)
{
    // The series of +C and (-C parallel -R) is what the star builder makes;
    // driven by a source it must stay stable and finite.
    WdfRCNetwork za (T, 511875.0, 2.0e-8, 2.0e-8, "za");
    EXPECT_LT (za.minusCap.R, 0.0);
    EXPECT_DOUBLE_EQ (za.minusRes.R, -0.25 * 511875.0);
    EXPECT_DOUBLE_EQ (za.cap.R, T / (2.0 * 4.0e-8));
    EXPECT_DOUBLE_EQ (za.gamma, za.cap.R / (za.cap.R + za.negative.R));
    WdfResistor load (47000.0, "R2");
    WdfSeriesAdaptor<WdfResistor, WdfRCNetwork> circuit (load, za, "sa");
    WdfSourceRoot root ("Vsrc");
    // The input never passes 1.3, so a bound of 10 is loose on purpose. It catches a voltage that
    // grows from sample to sample, not a small error.
    for (int i = 0; i < 5000; ++i)
    {
        root.step (circuit, testSignal (i));
        ASSERT_TRUE (std::isfinite (za.voltage()));
        ASSERT_LT (std::abs (za.voltage()), 10.0);
    }
}

TEST (WdfKit, SettingAPortResistanceKeepsVoltageAndCurrent)
{
    // These waves mean 1 V and 4 / 2000 = 0.002 A. At 2500 ohms the same pair needs a = 1 + 5 = 6
    // and b = 1 - 5 = -4, so both waves must be rescaled along with R.
    WdfResistor n (1000.0, "n");
    n.a = 3.0;
    n.b = -1.0;
    const double v = n.voltage(), current = (n.a - n.b) / (2.0 * n.R);
    n.setPortResistance (2500.0);
    EXPECT_NEAR (n.voltage(), v, 1e-12);
    EXPECT_NEAR ((n.a - n.b) / (2.0 * n.R), current, 1e-12);

    // At zero resistance the current (a - b) / (2R) is not defined, so there is nothing to carry
    // over: the new R is taken and the wave stays as it was.
    WdfResistor zero (0.0, "z");
    zero.a = 1.0;
    zero.setPortResistance (50.0);
    EXPECT_EQ (zero.R, 50.0);
    EXPECT_EQ (zero.a, 1.0);
}

//==============================================================================
TEST (WdfKit, TriodeStageContinuesFromItsSnapshotLikeTheOriginal)
{
    // The long run charges the capacitors, so the snapshot holds waves that differ from those of a
    // newly built stage.
    TestTriodeStage original;
    for (int i = 0; i < 3000; ++i)
        original.step (testSignal (i));

    const auto text = WdfSnapshot::toText (*original.stage.writeState());
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<TestStage>")) << text;
    EXPECT_TRUE (text.contains ("<subtrees>"));

    TestTriodeStage restored;
    ASSERT_TRUE (restored.stage.loadState (text));
    // Loading primes the solver once, with the waves just restored. The supply voltage comes from
    // the constructor and must survive the load.
    EXPECT_EQ (restored.solver.primes, 1);
    EXPECT_EQ (restored.solver.primedCathodeA, original.root.a[1]);
    EXPECT_EQ (restored.vdd.Vs, 394.0);

    // The 20-decimal text may round the last bits of the larger waves.
    for (int i = 3000; i < 4000; ++i)
        ASSERT_NEAR (restored.step (testSignal (i)), original.step (testSignal (i)), 1.0e-9) << "sample " << i;
}

TEST (WdfKit, SnapshotLoadingIsTolerantAsSpecified)
{
    TestTriodeStage source;
    for (int i = 0; i < 500; ++i)
        source.step (testSignal (i));
    const auto full = WdfSnapshot::toText (*source.stage.writeState());

    // Parses a new copy for each edit, so every case differs from the valid snapshot by its own
    // change only.
    auto edited = [&] (auto&& edit) {
        auto doc = WdfSnapshot::parse (full);
        edit (*doc);
        return WdfSnapshot::toText (*doc);
    };

    // Extra attributes and other tags load the same waves.
    const auto decorated = edited ([] (juce::XmlElement& doc) {
        // The loader must find subtrees by position, since their tags change here. Only the direct
        // children are renamed; the name "subtrees" itself stays, as the loader depends on it.
        auto* subtrees = doc.getChildByName ("subtrees");
        for (auto* e = subtrees->getFirstChildElement(); e != nullptr; e = e->getNextElement())
        {
            e->setAttribute ("note", "12.5");
            e->setTagName ("renamed");
        }
        doc.getFirstChildElement()->setAttribute ("Vp", "1000");
    });
    TestTriodeStage a;
    ASSERT_TRUE (a.stage.loadState (decorated));
    EXPECT_EQ (a.ck.a, source.ck.a);
    EXPECT_EQ (a.cp.b, source.cp.b);
    EXPECT_EQ (a.plate.a, source.plate.a);
    EXPECT_EQ (a.root.b[2], source.root.b[2]);

    // A plate subtree missing its second child leaves that branch as built.
    const auto missing = edited ([] (juce::XmlElement& doc) {
        // The subtrees follow the order source, cathode, plate, so index 2 is the plate, and its
        // child 1 is the series branch holding rp and cp.
        auto* plate = doc.getChildByName ("subtrees")->getChildElement (2);
        plate->removeChildElement (plate->getChildElement (1), true);
    });
    TestTriodeStage b;
    ASSERT_TRUE (b.stage.loadState (missing));
    EXPECT_EQ (b.plate.a, source.plate.a);
    EXPECT_EQ (b.vdd.a, source.vdd.a);
    EXPECT_EQ (b.cp.a, 0.0);
    EXPECT_EQ (b.rp.a, 0.0);

    // Without "subtrees" only the root loads; a number that is not one reads 0.
    const auto rootOnly = edited ([] (juce::XmlElement& doc) {
        doc.removeChildElement (doc.getChildByName ("subtrees"), true);
        // The attribute "ak" feeds the root's a[1]. The neighbouring a[2] must still load, so one
        // bad number does not spoil the rest.
        doc.getFirstChildElement()->setAttribute ("ak", "not a number");
    });
    TestTriodeStage c;
    ASSERT_TRUE (c.stage.loadState (rootOnly));
    EXPECT_EQ (c.root.a[1], 0.0);
    EXPECT_EQ (c.root.a[2], source.root.a[2]);
    EXPECT_EQ (c.ck.a, 0.0);

    // Text that does not parse changes nothing.
    TestTriodeStage d;
    // A failed parse has to be noticed before the waves or the solver are touched, hence no
    // priming either.
    EXPECT_FALSE (d.stage.loadState (juce::String ("<TestStage><broken")));
    EXPECT_EQ (d.root.a[2], 0.0);
    EXPECT_EQ (d.solver.primes, 0);
}

//==============================================================================
namespace
{
    // The circuit works in place, so the returned buffer holds its output. The offset is the plate
    // voltage around which the signal swings.
    template <class Circuit>
    std::vector<float> runToneStack (Circuit& circuit, int n, double offset)
    {
        std::vector<float> out ((size_t) n);
        for (int i = 0; i < n; ++i)
            out[(size_t) i] = (float) (offset + 20.0 * testSignal (i));
        circuit.process (n, out.data());
        return out;
    }
}

TEST (Ch3ToneStack, EachOutputIsItsVoicingsFormulaOnTheNodeWaves)
{
    Ch3ToneStackCircuitModern modern (44100.0f);
    Ch3ToneStackCircuitNonModern nonModern (44100.0f);
    EXPECT_EQ (modern.Rm.R, 11875.0);
    EXPECT_EQ (modern.zb.res.R, 255937.5);
    EXPECT_EQ (modern.za.minusRes.R, -127968.75);

    double largestDifference = 0.0;
    for (int i = 0; i < 3000; ++i)
    {
        // The subtraction is done in float and widened afterwards. The outputs are compared for
        // exact equality, so x must carry the same rounding as the circuit's own input.
        const float input = (float) (213.0 + 20.0 * testSignal (i));
        const double x = (double) (input - 213.0f);
        float m = input, nm = input;
        modern.process (1, &m);
        nonModern.process (1, &nm);

        ASSERT_NEAR (0.5 * (modern.root.a + modern.root.b), x, 1e-9);
        const double expectModern = modern.C1.voltage() + x + 0.5 * modern.Rt.voltage();
        const double expectNonModern = x - nonModern.C2.voltage() + 0.5 * nonModern.Rt.voltage();
        ASSERT_EQ (m, (float) expectModern) << "sample " << i;
        ASSERT_EQ (nm, (float) expectNonModern) << "sample " << i;
        // Guards against both classes computing the same voicing, in which case the formulas above
        // would prove little.
        largestDifference = std::max (largestDifference, (double) std::abs (m - nm));
    }
    EXPECT_GT (largestDifference, 0.1);
}

TEST (Ch3ToneStack, RestingPlateVoltageGivesSilenceAndEmptyBlocksChangeNothing)
{
    Ch3ToneStackCircuitNonModern circuit (48000.0f);
    // The empty block runs first, so any state it left behind would break the exact zeros expected
    // of the resting block after it.
    auto out = runToneStack (circuit, 0, 213.0);
    std::vector<float> rest (256, 213.0f);
    circuit.process ((int) rest.size(), rest.data());
    for (float v : rest)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (circuit.Sall.a, 0.0);
    EXPECT_EQ (circuit.C2.a, 0.0);
}

TEST (Ch3ToneStack, CapacitorsScaleWithTheRateAndResistorsStay)
{
    Ch3ToneStackCircuitNonModern slow (44100.0f), fast (88200.0f);
    // Port resistance is T / (2C), so doubling the rate halves it and slow over fast gives 2.
    // Resistors do not contain T and must match exactly.
    const double ratio = 88200.0 / 44100.0;
    for (auto [s, f] : { std::pair { &slow.C1, &fast.C1 }, std::pair { &slow.C2, &fast.C2 },
                         std::pair { &slow.za.cap, &fast.za.cap }, std::pair { &slow.zb.cap, &fast.zb.cap },
                         std::pair { &slow.zc.cap, &fast.zc.cap } })
        EXPECT_NEAR (s->R / f->R, ratio, 1e-12) << s->name;
    for (auto [s, f] : { std::pair { &slow.R1, &fast.R1 }, std::pair { &slow.Rt, &fast.Rt },
                         std::pair { &slow.zb.res, &fast.zb.res }, std::pair { &slow.za.minusRes, &fast.za.minusRes } })
        EXPECT_EQ (s->R, f->R) << s->name;
}

//==============================================================================
TEST (KSKneeCurves, ReferenceValues)
{
    using namespace KSKneeCurves;
    struct Case
    {
        const UniformTable1D* table;
        double x, expected;
    };
    // The references have three decimals, so the tolerance is half of the last digit. The curves
    // follow the input below the knee and flatten above it: kneeCurve100 gives 49.955 at 50 but
    // 87.980 at 120.
    const Case cases[] = {
        { kneeCurve165, 60, 59.066 },   { kneeCurve165, 80, 77.022 }, { kneeCurve165, 200, 139.965 },
        { kneeCurve100, 50, 49.955 },   { kneeCurve100, 120, 87.980 }, { kneeCurve150, 120, 104.629 },
        { kneeCurve150, 200, 111.988 }, { kneeCurve30, 15, 13.875 },   { kneeCurve30Low, 3, 2.274 },
        { kneeCurve30Low, 40, 4.370 },  { kneeCurve65, 1.5, 0.919 },   { kneeCurve65, 100, 3.982 },
        { kneeCurve15, 3.5, 3.236 },    { kneeCurve4, 1, 0.998 },      { kneeCurve4, 2.4, 2.177 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.table->interpolate (c.x), c.expected, 0.0005) << "at " << c.x;

    for (auto* t : { kneeCurve15, kneeCurve4, kneeCurve165, kneeCurve65, kneeCurve150, kneeCurve100, kneeCurve30,
                     kneeCurve30Low })
        EXPECT_EQ (t->values.front(), 0.0);
    // The sizes count both end points, so 301 values span 300 steps and 3001 span 3000.
    EXPECT_EQ (kneeCurve15->size(), 301);
    EXPECT_EQ (kneeCurve150->size(), 3001);
}
