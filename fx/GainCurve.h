#pragma once

#include "fx/UniformTable1D.h"

#include <juce_core/juce_core.h>

#include <list>
#include <memory>
#include <vector>

// Static transfer curves in the dB domain: breakpoints joined by lines, inner
// corners rounded by cubic Bezier knees, rendered into evenly spaced tables.
// Curves are edited and rendered off the audio thread, by one thread at a
// time; the audio thread only ever reads a finished table.

struct GainCurvePoint
{
    float x = 0.0f, y = 0.0f;
};

struct GainCurveSegment
{
    float x0, y0, x1, y1, slope;
};

struct GainCurveKnee
{
    float startX, startY, centreX, centreY, endX, endY, slopeIn, slopeOut;
};

struct GainCurveShape
{
    enum Kind
    {
        start = 0,
        line = 1,
        knee = 2
    };

    int kind = start;
    float x = 0.0f, y = 0.0f;   // end point; the corner for a knee
    float x2 = 0.0f, y2 = 0.0f; // a knee's end
};

class CompressorGainCurve;

// The geometry derived from a curve's points: segments, knees and the shapes
// that are drawn and rendered. The shape list is guarded by its lock.
class GainCurveSegments
{
public:
    GainCurveSegments (float xMin, float xMax, float kneeFactor);

    // Every inner corner gets a knee; overlapping knees meet halfway.
    void setPoints (const std::vector<GainCurvePoint>& points);
    // Only the first knee is drawn; end knees keep their full width.
    void setPointsFromList (const CompressorGainCurve& curve);

    void setKneeFactor (float factor);
    void reapplyKnee();

    void buildShapes();
    void buildFirstKneeShapes();

    // How a knee is inverted: returns y for an input x on the knee S -> C -> E.
    struct KneeSolver
    {
        virtual ~KneeSolver() = default;
        virtual void beginKnee() {}
        virtual double evaluate (double x, double sx, double sy, double cx, double cy, double ex, double ey) = 0;
    };

    // Fills table entries 1.. from the shapes (entry 0 is the caller's); the
    // values are outputs, or linear gains 10^((y - x)/20) when asGains. Every
    // entry is written: one no shape reached repeats the last written value.
    void render (UniformTable1D& table, const GainCurvePoint& firstPoint, double step, float xMaxLimit, bool asGains,
                 KneeSolver& solver) const;

    std::vector<GainCurveSegment> segments;
    std::vector<GainCurveKnee> knees;
    std::vector<GainCurveShape> shapes;
    float kneeWidth, halfKnee, xMin, xMax;

private:
    template <class Points>
    bool derive (const Points& points);
    void placeKnee (GainCurveKnee& k, float h) const;
    void clampEndKneesFullWidth();
    void appendLineTo (float x, float y);

    juce::CriticalSection lock;
};

// A curve over ordered breakpoints, knees inverted by the polynomial root finder.
class GainCurve
{
public:
    GainCurve (float xMin, float yMin, float xMax, float yMax, float kneeFactor, float step);

    void addPoint (GainCurvePoint point);
    void clear();

    // Output values; the caller owns the table.
    std::unique_ptr<UniformTable1D> createTable() const;
    // Linear gains 10^((y - x)/20); the caller owns the table.
    std::unique_ptr<UniformTable1D> createDbTable() const;

    const GainCurveSegments& getSegments() const { return *segments; }
    const std::vector<GainCurvePoint>& getPoints() const { return points; }

    float xMin, xMax, yMin, yMax, kneeFactor, step;

private:
    std::unique_ptr<UniformTable1D> render (bool asGains) const;

    std::vector<GainCurvePoint> points;
    std::unique_ptr<GainCurveSegments> segments;
};

// The compressor's curve: its owner edits the point list in place and then
// re-derives the segments; knees are inverted by a warm-started Newton
// iteration and only the first knee is drawn.
class CompressorGainCurve
{
public:
    CompressorGainCurve (float xMin, float yMin, float xMax, float yMax, float kneeFactor, float step);

    std::unique_ptr<UniformTable1D> createDbTable() const;
    void clearPoints() { points.clear(); }

    GainCurveSegments& getSegments() { return *segments; }
    const GainCurveSegments& getSegments() const { return *segments; }

    std::list<GainCurvePoint> points;
    float xMin, xMax, yMin, yMax, step;

private:
    std::unique_ptr<GainCurveSegments> segments;
};

// Entries of a table over xMin..xMax in steps of step, computed in single
// precision as the curves do: 60/0.02 gives 3001, 60/0.05 1201, 15/0.05 301.
int gainCurveTableSize (float xMin, float xMax, float step) noexcept;
