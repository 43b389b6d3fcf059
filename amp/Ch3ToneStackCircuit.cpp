/*
 * Builds two voicings of a tone-stack circuit from wave-digital parts and runs samples through
 * them. Each constructor probes its finished tree to fill an affine map for the block runners
 * behind process() and processPair(), while stepOne() steps the tree itself. Both routes must give
 * the same output, so a change to one formula has to be made in the other.
 */
#include "amp/Ch3ToneStackCircuit.h"

float Ch3ToneStackBranches::starResistance (float bassPot, float midPot) noexcept
{
    // With both pots at 0.5 this is 11875 + 500000 = 511875 ohms; raising the mid pot lowers the
    // sum, raising the bass pot increases it.
    const float middle = (1.0f - midPot) * 23750.0f;
    const float bass = bassPot * 1000000.0f;
    return middle + bass;
}

Ch3ToneStackBranches::Ch3ToneStackBranches (float sampleRate)
    : T (1.0 / (double) sampleRate),
      za (T, starResistance (bassPot, midPot), deltaCapacitance, deltaCapacitance, "za"),
      zb (T, starResistance (bassPot, midPot), deltaCapacitance, deltaCapacitance, "zb"),
      zc (T, starResistance (bassPot, midPot), deltaCapacitance, deltaCapacitance, "zc"),
      Rm ((double) (midPot * 23750.0f), "Rm"),
      R2 (47000.0, "R2"),
      Rt (250000.0, "Rt"),
      sc (zc, Rm, "sc"),
      sa (R2, za, "sa"),
      sb (Rt, zb, "sb")
{
}

//==============================================================================
Ch3ToneStackCircuitModern::Ch3ToneStackCircuitModern (float sampleRate)
    : Ch3ToneStackBranches (sampleRate),
      C1 (6.8e-10, T, "C1"),
      s1t (C1, sb, "s1t"),
      P2 (sa, s1t, "P2"),
      Sall (P2, sc, "Sall")
{
    WdfSourceDriven<decltype (Sall)> driven { Sall, root };
    // The source voltage is missing here because output() adds it to the mapped value afterwards;
    // stepOne() adds it itself.
    map.probe (driven, [this] { return C1.voltage() + trebleWeight() * Rt.voltage(); });
}

float Ch3ToneStackCircuitModern::stepOne (float sample) noexcept
{
    const double x = input (sample);
    root.step (Sall, x);
    // The voltages are read after the step, since they belong to the sample just solved. A plate
    // sample of 213 V gives x = 0.
    return (float) (C1.voltage() + x + trebleWeight() * Rt.voltage());
}

void Ch3ToneStackCircuitModern::process (int numSamples, float* samples) noexcept
{
    runSourceAlone (*this, numSamples, samples);
}

void Ch3ToneStackCircuitModern::processPair (Ch3ToneStackCircuitModern& left, Ch3ToneStackCircuitModern& right, int numSamples, float* l, float* r) noexcept
{
    runSourcePair (left, right, numSamples, l, r);
}

//==============================================================================
Ch3ToneStackCircuitNonModern::Ch3ToneStackCircuitNonModern (float sampleRate)
    : Ch3ToneStackBranches (sampleRate),
      R1 (10000000.0, "R1"),
      C1 (1.8e-10, T, "C1"),
      Serie1 (R1, C1, "Serie1"),
      C2 (5.0e-10, T, "C2"),
      P1 (Serie1, C2, "P1"),
      s1t (P1, sb, "s1t"),
      P2 (sa, s1t, "P2"),
      Sall (P2, sc, "Sall")
{
    WdfSourceDriven<decltype (Sall)> driven { Sall, root };
    // C2 enters with a minus sign, as in stepOne(); at the built treble pot of 0.5, half of Rt's
    // voltage is added.
    map.probe (driven, [this] { return -C2.voltage() + trebleWeight() * Rt.voltage(); });
}

float Ch3ToneStackCircuitNonModern::stepOne (float sample) noexcept
{
    const double x = input (sample);
    root.step (Sall, x);
    return (float) (x - C2.voltage() + trebleWeight() * Rt.voltage());
}

void Ch3ToneStackCircuitNonModern::process (int numSamples, float* samples) noexcept
{
    runSourceAlone (*this, numSamples, samples);
}

void Ch3ToneStackCircuitNonModern::processPair (Ch3ToneStackCircuitNonModern& left, Ch3ToneStackCircuitNonModern& right, int numSamples, float* l, float* r) noexcept
{
    runSourcePair (left, right, numSamples, l, r);
}
