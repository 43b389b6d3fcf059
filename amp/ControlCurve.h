#pragma once

#include <array>

class SingleValueControl;

// The level in dB of a linear value: 20 log10 v, never below -100; -100 for v <= 0.
float controlCurveDb (float v) noexcept;
// The linear factor of a level in dB: 10^(dB/20), and silence at -100 dB and below.
float controlCurveGain (float dB) noexcept;

// The three-point law by which a stage follows a knob: a bottom end, a knee
// and a top end, flat outside the ends. Two ways to read it: straight lines
// between the points (valueAt, for levels in dB and plain parameters) and
// straight lines in dB (gainAt, for frequencies and Q, so that equal knob
// steps multiply the value by equal ratios).
struct ControlCurve
{
    float xHigh = 0, xKnee = 0, xLow = 0;
    float yHigh = 0, yKnee = 0, yLow = 0;
    float dxLow = 0, dxHigh = 0;
    float dyLow = 0, dyHigh = 0;
    float dbLow = 0, dbKnee = 0, ddbLow = 0, ddbHigh = 0;

    // Positions and values each as (top, knee, bottom).
    static ControlCurve makeCurve (const std::array<float, 3>& positions, const std::array<float, 3>& values) noexcept;
    // A straight line from (startX, startY) to (endX, endY).
    static ControlCurve makeStraightCurve (float startX, float startY, float endX, float endY) noexcept;

    // The same positions, values moved so that the knee reads 0.
    ControlCurve relativeToKnee() const noexcept;
    // The same positions, every value raised by d.
    ControlCurve offsetBy (float d) const noexcept;

    float valueAt (float x) const noexcept;
    float gainAt (float x) const noexcept;
};

// A stage's tie to one knob.
struct ControlBinding
{
    SingleValueControl* control = nullptr;
    ControlCurve curve;
};

// A straight line between two points, flat outside them.
struct LinearRange
{
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    float db0 = 0, ddb = 0, dx = 0, dy = 0;

    static LinearRange makeRange (const std::array<float, 2>& positions, const std::array<float, 2>& values) noexcept;
    float valueAt (float x) const noexcept;
};
