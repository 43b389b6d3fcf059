#pragma once

#include "amp/WdfAffine.h"
#include "amp/WdfNode.h"

// The passive treble/middle/bass tone stack of the high-gain channels as a
// wave-digital circuit under an ideal source "Vsrc". The two voicings share
// the middle and bass branches and differ in the treble branch and in how
// the output is taken. The pots stay at their built positions, so every
// resistance is a constant of the circuit; only the capacitors depend on
// the rate, and a new rate means a new circuit. Input samples are plate
// voltages: each is lowered by the 213 V operating point first.
//
// The circuits run through their affine maps (WdfAffine.h), a stereo block's
// two sides side by side.
//
// Threads: built on the building thread, processed on the audio thread.
struct Ch3ToneStackBranches
{
    static constexpr float restingPlateVolts = 213.0f;
    static constexpr double deltaCapacitance = 2.0e-8;

    explicit Ch3ToneStackBranches (float sampleRate);

    // Rs of the star network: both products and the sum in single precision.
    static float starResistance (float bassPot, float midPot) noexcept;

    const std::string name { "ch3ts" };
    const float bassPot = 0.5f;
    const float midPot = 0.5f;
    const float treblePot = 0.5f;
    const double T;

    WdfRCNetwork za;
    WdfParallelCR zb;
    WdfParallelRC zc;
    WdfResistor Rm;
    WdfResistor R2;
    WdfResistor Rt;
    WdfSeriesAdaptor<WdfParallelRC, WdfResistor> sc;
    WdfSeriesAdaptor<WdfResistor, WdfRCNetwork> sa;
    WdfSeriesAdaptor<WdfResistor, WdfParallelCR> sb;
};

// Channel 2's voicing: the treble capacitor in series with "sb";
// y = V(C1) + x + (1 - t) V(Rt).
class Ch3ToneStackCircuitModern : public Ch3ToneStackBranches
{
public:
    explicit Ch3ToneStackCircuitModern (float sampleRate);

    // In place.
    void process (int numSamples, float* samples) noexcept;
    static void processPair (Ch3ToneStackCircuitModern& left, Ch3ToneStackCircuitModern& right, int numSamples, float* l, float* r) noexcept;

    // The lanes' interface (runSourceLanes): plate volts in, the output
    // being the source voltage plus the mapped voltages.
    static double input (float x) noexcept { return (double) (x - restingPlateVolts); }
    static float output (double mapped, double x) noexcept { return (float) (mapped + x); }
    float stepOne (float x) noexcept;
    double trebleWeight() const noexcept { return 1.0 - (double) treblePot; }
    template <class Visit>
    void visitState (Visit&& visit)
    {
        Sall.visitState (visit);
    }

    WdfCapacitor C1;
    WdfSeriesAdaptor<WdfCapacitor, decltype (sb)> s1t;
    WdfParallelAdaptor<decltype (sa), decltype (s1t)> P2;
    WdfSeriesAdaptor<decltype (P2), decltype (sc)> Sall;
    WdfSourceRoot root { "Vsrc" };
    WdfAffineSubtree<5> map;
};

// Channel 3's voicing: a resistor-and-capacitor treble network;
// y = x - V(C2) + (1 - t) V(Rt).
class Ch3ToneStackCircuitNonModern : public Ch3ToneStackBranches
{
public:
    explicit Ch3ToneStackCircuitNonModern (float sampleRate);

    // In place.
    void process (int numSamples, float* samples) noexcept;
    static void processPair (Ch3ToneStackCircuitNonModern& left, Ch3ToneStackCircuitNonModern& right, int numSamples, float* l, float* r) noexcept;

    // The lanes' interface (runSourceLanes): plate volts in, the output
    // being the source voltage plus the mapped voltages.
    static double input (float x) noexcept { return (double) (x - restingPlateVolts); }
    static float output (double mapped, double x) noexcept { return (float) (mapped + x); }
    float stepOne (float x) noexcept;
    double trebleWeight() const noexcept { return 1.0 - (double) treblePot; }
    template <class Visit>
    void visitState (Visit&& visit)
    {
        Sall.visitState (visit);
    }

    WdfResistor R1;
    WdfCapacitor C1;
    WdfSeriesAdaptor<WdfResistor, WdfCapacitor> Serie1;
    WdfCapacitor C2;
    WdfParallelAdaptor<decltype (Serie1), WdfCapacitor> P1;
    WdfSeriesAdaptor<decltype (P1), decltype (sb)> s1t;
    WdfParallelAdaptor<decltype (sa), decltype (s1t)> P2;
    WdfSeriesAdaptor<decltype (P2), decltype (sc)> Sall;
    WdfSourceRoot root { "Vsrc" };
    WdfAffineSubtree<6> map;
};
