/*
 * Builds eight lookup tables during static initialisation and publishes them as read-only
 * pointers. Each spec goes through build, which lays three points on a GainCurve and samples it
 * into a table owned by a unique_ptr; the public constants then take the raw pointers. The tables
 * stand above those constants because objects in one source file are initialised in the order they
 * are written, and get() on a later one would still give null.
 */
#include "amp/KSKneeCurves.h"

#include "fx/GainCurve.h"

#include <memory>

namespace KSKneeCurvesDetail
{
    constexpr float tableStep = 0.05f;

    // Three breakpoints: the origin, an inner point on y = x and the end point.
    struct KneeCurveSpec
    {
        float rangeEnd, innerX, endY, kneeFactor;
    };

    std::unique_ptr<UniformTable1D> build (const KneeCurveSpec& s)
    {
        GainCurve curve (0.0f, 0.0f, s.rangeEnd, s.rangeEnd, s.kneeFactor, tableStep);
        curve.addPoint ({ 0.0f, 0.0f });
        curve.addPoint ({ s.innerX, s.innerX });
        // Past the inner point the slope is (endY - innerX) / (rangeEnd - innerX): for table15,
        // 6.5 / 11.5 or about 0.57.
        curve.addPoint ({ s.rangeEnd, s.endY });
        return curve.createTable();
    }

    // Owned here until the process exits.
    const std::unique_ptr<UniformTable1D> table15 = build ({ 15.0f, 3.5f, 10.0f, 1.0f });
    // endY equals innerX, so the line after the knee is level at 2.4.
    const std::unique_ptr<UniformTable1D> table4 = build ({ 4.0f, 2.4f, 2.4f, 1.0f });
    const std::unique_ptr<UniformTable1D> table165 = build ({ 165.0f, 80.0f, 140.0f, 1.0f });
    const std::unique_ptr<UniformTable1D> table65 = build ({ 65.0f, 1.5f, 3.1f, 1.0f });
    const std::unique_ptr<UniformTable1D> table150 = build ({ 150.0f, 100.0f, 112.0f, 0.5f });
    const std::unique_ptr<UniformTable1D> table100 = build ({ 100.0f, 80.0f, 88.0f, 1.0f });
    const std::unique_ptr<UniformTable1D> table30 = build ({ 30.0f, 15.0f, 21.0f, 1.0f });
    const std::unique_ptr<UniformTable1D> table30Low = build ({ 30.0f, 3.0f, 4.0f, 1.0f });
}

const UniformTable1D* const KSKneeCurves::kneeCurve15 = KSKneeCurvesDetail::table15.get();
const UniformTable1D* const KSKneeCurves::kneeCurve4 = KSKneeCurvesDetail::table4.get();
const UniformTable1D* const KSKneeCurves::kneeCurve165 = KSKneeCurvesDetail::table165.get();
const UniformTable1D* const KSKneeCurves::kneeCurve65 = KSKneeCurvesDetail::table65.get();
const UniformTable1D* const KSKneeCurves::kneeCurve150 = KSKneeCurvesDetail::table150.get();
const UniformTable1D* const KSKneeCurves::kneeCurve100 = KSKneeCurvesDetail::table100.get();
const UniformTable1D* const KSKneeCurves::kneeCurve30 = KSKneeCurvesDetail::table30.get();
const UniformTable1D* const KSKneeCurves::kneeCurve30Low = KSKneeCurvesDetail::table30Low.get();
