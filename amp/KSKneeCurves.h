#pragma once

#include "fx/UniformTable1D.h"

// The soft-knee transfer curves of the dual-rectifier tube stages: each
// follows y = x up to a knee and then a much flatter line, sampled every
// 0.05 from x = 0. Built once when the code loads, before any processor
// exists, shared by every instance and only read afterwards, so the audio
// thread reads them without locks (interpolate: one floor, one multiply and
// one straight line; beyond the range the last cell's line continues).
// Readers pass x >= 0.
namespace KSKneeCurves
{
    extern const UniformTable1D* const kneeCurve15;
    extern const UniformTable1D* const kneeCurve4;
    extern const UniformTable1D* const kneeCurve165;
    extern const UniformTable1D* const kneeCurve65;
    extern const UniformTable1D* const kneeCurve150;
    extern const UniformTable1D* const kneeCurve100;
    extern const UniformTable1D* const kneeCurve30;
    extern const UniformTable1D* const kneeCurve30Low;
}
