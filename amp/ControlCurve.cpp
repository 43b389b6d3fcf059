/*
 * Turns knob positions into parameter values along lines between two or three points, flat outside
 * them. The factories work out spans and dB levels once, so that the readers just interpolate;
 * curves derived from others go through makeCurve() again to keep those stored values in step with
 * the points.
 */
#include "amp/ControlCurve.h"

#include <cmath>

float controlCurveDb (float v) noexcept
{
    // Written as a negated test so that NaN also gives -100 dB.
    if (! (v > 0.0f))
        return -100.0f;
    const float db = 20.0f * std::log10 (v);
    return db < -100.0f ? -100.0f : db;
}

float controlCurveGain (float dB) noexcept { return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f); }

ControlCurve ControlCurve::makeCurve (const std::array<float, 3>& positions, const std::array<float, 3>& values) noexcept
{
    ControlCurve c;
    c.xHigh = positions[0];
    c.xKnee = positions[1];
    c.xLow = positions[2];
    c.yHigh = values[0];
    c.yKnee = values[1];
    c.yLow = values[2];
    c.dxLow = c.xKnee - c.xLow;
    c.dxHigh = c.xHigh - c.xKnee;
    c.dyLow = c.yKnee - c.yLow;
    c.dyHigh = c.yHigh - c.yKnee;
    c.dbLow = controlCurveDb (c.yLow);
    c.dbKnee = controlCurveDb (c.yKnee);
    c.ddbLow = c.dbKnee - c.dbLow;
    c.ddbHigh = controlCurveDb (c.yHigh) - c.dbKnee;
    return c;
}

ControlCurve ControlCurve::makeStraightCurve (float startX, float startY, float endX, float endY) noexcept
{
    // Knee and bottom coincide, which makes dxLow 0; the readers return yLow for x up to xLow
    // before they could divide by it.
    return makeCurve ({ endX, startX, startX }, { endY, startY, startY });
}

ControlCurve ControlCurve::relativeToKnee() const noexcept
{
    return makeCurve ({ xHigh, xKnee, xLow }, { yHigh - yKnee, 0.0f, yLow - yKnee });
}

ControlCurve ControlCurve::offsetBy (float d) const noexcept
{
    return makeCurve ({ xHigh, xKnee, xLow }, { yHigh + d, yKnee + d, yLow + d });
}

float ControlCurve::valueAt (float x) const noexcept
{
    if (x <= xLow)
        return yLow;
    if (x >= xHigh)
        return yHigh;
    if (x <= xKnee)
        return yLow + (x - xLow) / dxLow * dyLow;
    return yKnee + (x - xKnee) / dxHigh * dyHigh;
}

float ControlCurve::gainAt (float x) const noexcept
{
    if (x <= xLow)
        return yLow;
    if (x >= xHigh)
        return yHigh;
    // Between the values 100 and 400 the midpoint reads 200, where valueAt() would give 250.
    const float db = x <= xKnee ? dbLow + (x - xLow) / dxLow * ddbLow : dbKnee + (x - xKnee) / dxHigh * ddbHigh;
    return controlCurveGain (db);
}

LinearRange LinearRange::makeRange (const std::array<float, 2>& positions, const std::array<float, 2>& values) noexcept
{
    LinearRange r;
    r.x0 = positions[0];
    r.x1 = positions[1];
    r.y0 = values[0];
    r.y1 = values[1];
    r.db0 = controlCurveDb (r.y0);
    r.ddb = controlCurveDb (r.y1) - r.db0;
    r.dx = r.x1 - r.x0;
    r.dy = r.y1 - r.y0;
    return r;
}

float LinearRange::valueAt (float x) const noexcept
{
    if (x < x0)
        return y0;
    if (x > x1)
        return y1;
    // Reached with x equal to both ends, since the tests above are strict; without this it would
    // divide 0 by 0.
    if (dx == 0.0f)
        return y0; // a range of one point
    return y0 + (x - x0) / dx * dy;
}
