/*
 * Turns a compressor's breakpoints, input against output level in dB, into a table with evenly
 * spaced inputs. derive() makes segments and knees from the points, the build methods turn those
 * into a path of lines and knee curves, and render() walks that path from low to high input,
 * asking a solver for the output inside a knee. GainCurve can draw all its knees and solves with
 * polynomial roots; CompressorGainCurve draws the first knee only and solves with Newton's method.
 * Building and rendering share the shape list under one lock.
 */
#include "fx/GainCurve.h"

#include "fx/PolynomialRootFinder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
    // Levels of -100 dB and below become exact silence; -20 dB gives 0.1.
    double gainOf (double db) noexcept { return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0); }

    // Cubic Bezier whose two inner control points are both c: 3uut c + 3utt c shrinks to 3ut c
    // because u + t = 1.
    double bezier (double t, double s, double c, double e) noexcept
    {
        const double u = 1.0 - t;
        return u * u * u * s + 3.0 * u * t * c + t * t * t * e;
    }

    // GainCurve: the knee's cubic in t handed to the root finder.
    struct RootKneeSolver : GainCurveSegments::KneeSolver
    {
        double evaluate (double x, double sx, double sy, double cx, double cy, double ex, double ey) override
        {
            using complex_t = PolynomialRootFinder::complex_t;
            // Coefficients of x(t) - x, constant term first, from multiplying out the curve in
            // powers of t.
            const complex_t a[4] = { sx - x, 3.0 * (cx - sx), 3.0 * (sx - cx), ex - sx };
            complex_t roots[3];
            try
            {
                PolynomialRootFinder::findRoots (a, 3, roots);
            }
            catch (const std::logic_error&)
            {
                return 0.0;
            }
            for (const auto& r : roots)
                if (std::abs (r.imag()) <= 1.0e-10 && r.real() >= 0.0 && r.real() <= 1.0)
                    return bezier (r.real(), sy, cy, ey);
            return 1.0;
        }
    };

    // CompressorGainCurve: Newton's method, warm-started from the previous entry.
    struct NewtonKneeSolver : GainCurveSegments::KneeSolver
    {
        void beginKnee() override { previous = -1.0; }

        double evaluate (double x, double sx, double sy, double cx, double cy, double ex, double ey) override
        {
            // Divides the cubic by its leading coefficient ex - sx, which must not be zero; the
            // shape builders leave out knees of zero width.
            const double c = 1.0 / (ex - sx);
            const double d = 3.0 * (cx - sx) * c;
            // Inputs arrive in rising order, so the previous t is a close first guess; -1 marks a
            // new knee, which starts at 0.001.
            const double start = previous < 0.0 ? 0.001 : previous;
            double t = start;
            bool converged = false;
            for (int i = 0; i < 10 && ! converged; ++i)
            {
                const double f = t * t * t - d * (t * t - t) + (sx - x) * c;
                const double df = 3.0 * t * t - d * (2.0 * t - 1.0);
                const double next = t - f / df;
                converged = std::abs (next - t) < 0.001 * t;
                t = next;
            }
            // Ten steps without convergence fall back to the starting t, so a later entry repeats
            // the previous output.
            if (! converged)
                t = start;
            previous = t;
            return bezier (t, sy, cy, ey);
        }

        double previous = -1.0;
    };
}

int gainCurveTableSize (float xMin, float xMax, float step) noexcept
{
    // One entry more than the whole cells that fit: -60 to 0 in steps of 0.5 gives 120 cells and
    // 121 entries.
    const float cells = (xMax - xMin) / step;
    return (int) cells + 1;
}

//==============================================================================
GainCurveSegments::GainCurveSegments (float lo, float hi, float kneeFactor)
    : kneeWidth ((hi - lo) * kneeFactor), halfKnee (kneeWidth * 0.5f), xMin (lo), xMax (hi)
{
}

// Rebuilds segments and knees from points that must already ascend in x. Fewer than two points
// return false and leave the earlier segments, knees and shapes untouched.
template <class Points>
bool GainCurveSegments::derive (const Points& source)
{
    if (source.size() < 2)
        return false;

    const std::vector<GainCurvePoint> p (source.begin(), source.end());
    segments.clear();
    knees.clear();

    for (size_t i = 1; i < p.size(); ++i)
    {
        const auto& a = p[i - 1];
        const auto& b = p[i];
        if (b.x - a.x > 1.0e-9f)
            segments.push_back ({ a.x, a.y, b.x, b.y, (b.y - a.y) / (b.x - a.x) });
    }

    if (segments.size() >= 2)
    {
        // Only whole units of the half-width count: 7.5 places the ends 7 either side, and
        // anything below 1 puts both ends on the corner.
        const float h = std::trunc (halfKnee);
        for (size_t k = 1; k < segments.size(); ++k)
        {
            GainCurveKnee knee {};
            knee.centreX = p[k].x;
            knee.centreY = p[k].y;
            knee.slopeIn = segments[k - 1].slope;
            knee.slopeOut = segments[k].slope;
            placeKnee (knee, h);
            knees.push_back (knee);
        }
    }
    return true;
}

// The ends lie on the two adjoining lines, so with the corner as control point the curve meets
// both without a kink. A corner at (-20, -20) with slopes 1 and 0.25 and h = 5 starts at (-25,
// -25) and ends at (-15, -18.75).
void GainCurveSegments::placeKnee (GainCurveKnee& k, float h) const
{
    k.startX = k.centreX - h;
    k.startY = k.centreY - k.slopeIn * h;
    k.endX = k.centreX + h;
    k.endY = k.centreY + k.slopeOut * h;
}

// Slides an end knee that leaves the range back inside at full width rather than cutting it. With
// a range from -60 and a width of 10, a knee centred on -58 would start at -63 and instead runs
// from -60 to -50, no longer centred on its corner.
void GainCurveSegments::clampEndKneesFullWidth()
{
    if (knees.empty())
        return;

    auto& first = knees.front();
    if (first.startX < xMin)
    {
        first.startX = xMin;
        first.endX = xMin + kneeWidth;
        first.startY = first.centreY - (first.centreX - first.startX) * first.slopeIn;
        first.endY = (first.endX - first.centreX) * first.slopeOut + first.centreY;
    }

    auto& last = knees.back();
    if (last.endX > xMax)
    {
        last.startX = xMax - kneeWidth;
        last.endX = xMax;
        last.startY = last.centreY - (last.centreX - last.startX) * last.slopeIn;
        last.endY = (last.endX - last.centreX) * last.slopeOut + last.centreY;
    }
}

void GainCurveSegments::setPoints (const std::vector<GainCurvePoint>& points)
{
    if (! derive (points))
        return;

    if (segments.size() >= 2)
    {
        // Overlapping knees meet halfway.
        for (size_t k = 0; k + 1 < knees.size(); ++k)
        {
            auto& a = knees[k];
            auto& b = knees[k + 1];
            // Ends at -20 and -24 both move to -22, and the y values are averaged too, so the path
            // stays connected.
            if (a.endX > b.startX)
            {
                const float mx = (a.endX + b.startX) * 0.5f, my = (a.endY + b.startY) * 0.5f;
                a.endX = b.startX = mx;
                a.endY = b.startY = my;
            }
        }

        // Two segments or more guarantee a knee here. End knees are cut at the range limit and so
        // become narrower, unlike in clampEndKneesFullWidth().
        auto& first = knees.front();
        if (xMin > first.startX)
        {
            first.startX = xMin;
            first.startY = first.centreY - (first.centreX - xMin) * first.slopeIn;
        }
        auto& last = knees.back();
        if (xMax < last.endX)
        {
            last.endX = xMax;
            last.endY = (xMax - last.centreX) * last.slopeOut + last.centreY;
        }
    }
    buildShapes();
}

void GainCurveSegments::setPointsFromList (const CompressorGainCurve& curve)
{
    if (! derive (curve.points))
        return;
    if (segments.size() >= 2)
        clampEndKneesFullWidth();
    buildFirstKneeShapes();
}

void GainCurveSegments::setKneeFactor (float factor)
{
    kneeWidth = (xMax - xMin) * factor;
    halfKnee = kneeWidth * 0.5f;
    reapplyKnee();
}

void GainCurveSegments::reapplyKnee()
{
    if (knees.empty())
        return;
    // Placed again from the corner, so earlier clamping does not build up; the path built below
    // uses this knee alone.
    placeKnee (knees.front(), std::trunc (halfKnee));
    clampEndKneesFullWidth();
    buildFirstKneeShapes();
}

void GainCurveSegments::appendLineTo (float x, float y) { shapes.push_back ({ GainCurveShape::line, x, y, 0.0f, 0.0f }); }

void GainCurveSegments::buildShapes()
{
    const juce::ScopedLock hold (lock);
    shapes.clear();
    if (segments.empty())
        return;

    shapes.push_back ({ GainCurveShape::start, segments.front().x0, segments.front().y0, 0.0f, 0.0f });
    if (knees.empty())
    {
        appendLineTo (segments.front().x1, segments.front().y1);
        return;
    }

    appendLineTo (knees.front().startX, knees.front().startY);
    for (size_t k = 0; k < knees.size(); ++k)
    {
        const auto& knee = knees[k];
        const float previousEnd = k == 0 ? knee.startX : knees[k - 1].endX;
        if (previousEnd < knee.startX)
            appendLineTo (knee.startX, knee.startY);
        // A knee without width stays a plain corner, which also spares the Newton solver a
        // division by zero.
        if (knee.endX != knee.startX)
            shapes.push_back ({ GainCurveShape::knee, knee.centreX, knee.centreY, knee.endX, knee.endY });
    }
    appendLineTo (segments.back().x1, segments.back().y1);
}

// Draws the first knee, then one straight line to the end of the last segment; corners in between
// are not visited.
void GainCurveSegments::buildFirstKneeShapes()
{
    const juce::ScopedLock hold (lock);
    shapes.clear();
    if (segments.empty())
        return;

    shapes.push_back ({ GainCurveShape::start, segments.front().x0, segments.front().y0, 0.0f, 0.0f });
    if (knees.empty())
    {
        appendLineTo (segments.front().x1, segments.front().y1);
        return;
    }

    const auto& knee = knees.front();
    appendLineTo (knee.startX, knee.startY);
    if (knee.endX != knee.startX)
        shapes.push_back ({ GainCurveShape::knee, knee.centreX, knee.centreY, knee.endX, knee.endY });
    appendLineTo (segments.back().x1, segments.back().y1);
}

// Entry i belongs to input xMin + i * step. Entry 0 is the caller's, so filling starts at 1, and
// the pen holds the point where the previous shape ended.
void GainCurveSegments::render (UniformTable1D& table, const GainCurvePoint& firstPoint, double step, float xMaxLimit,
                                bool asGains, KneeSolver& solver) const
{
    const juce::ScopedLock hold (lock);
    const int n = table.size();
    int next = 1;
    double x = (double) xMin + step;
    double penX = firstPoint.x, penY = firstPoint.y;

    auto write = [&] (double y) {
        // The gain is output minus input in dB: input -10 and output -15 give -5 dB, about 0.562.
        table.values[(size_t) next++] = asGains ? gainOf (y - x) : y;
        x += step;
    };

    for (const auto& s : shapes)
    {
        if (! (x <= (double) xMaxLimit) || next >= n)
            break;

        if (s.kind == GainCurveShape::line)
        {
            const double ex = s.x, ey = s.y;
            // A line of no length just moves the pen, avoiding a division by zero. The 1e-6 margin
            // keeps an input that summing pushed slightly past the end on this line.
            if (std::abs (ex - penX) >= 1.0e-10)
                while (next < n && x - ex < 1.0e-6)
                    write (penY + (x - penX) * (ey - penY) / (ex - penX));
            penX = ex;
            penY = ey;
        }
        else if (s.kind == GainCurveShape::knee)
        {
            solver.beginKnee();
            while (next < n && x <= (double) s.x2)
                write (solver.evaluate (x, penX, penY, s.x, s.y, s.x2, s.y2));
            penX = s.x2;
            penY = s.y2;
        }
    }

    // Float stepping can leave the last entries unreached: they repeat the
    // last value written, so no gain hole opens near the top of the range.
    for (; next < n; ++next)
        table.values[(size_t) next] = table.values[(size_t) next - 1];
}

//==============================================================================
GainCurve::GainCurve (float lo, float yLo, float hi, float yHi, float factor, float s)
    : xMin (lo), xMax (hi), yMin (yLo), yMax (yHi), kneeFactor (factor), step (s),
      segments (std::make_unique<GainCurveSegments> (lo, hi, factor))
{
}

void GainCurve::addPoint (GainCurvePoint point)
{
    points.push_back (point);
    std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.x < b.x; });
    segments->setPoints (points);
}

void GainCurve::clear() { points.clear(); }

std::unique_ptr<UniformTable1D> GainCurve::render (bool asGains) const
{
    auto table = std::make_unique<UniformTable1D> (xMin, step);
    table->values.assign ((size_t) gainCurveTableSize (xMin, xMax, step), 0.0);
    if (points.empty())
        return table;

    const auto& first = points.front();
    // The segments' render() starts at entry 1, so entry 0 is set here: the first point's gain, or
    // xMin in the table of levels.
    table->values[0] = asGains ? gainOf ((double) first.y - first.x) : (double) xMin;
    RootKneeSolver solver;
    segments->render (*table, first, (double) step, xMax, asGains, solver);
    return table;
}

std::unique_ptr<UniformTable1D> GainCurve::createTable() const { return render (false); }
std::unique_ptr<UniformTable1D> GainCurve::createDbTable() const { return render (true); }

//==============================================================================
CompressorGainCurve::CompressorGainCurve (float lo, float yLo, float hi, float yHi, float kneeFactor, float s)
    : xMin (lo), xMax (hi), yMin (yLo), yMax (yHi), step (s), segments (std::make_unique<GainCurveSegments> (lo, hi, kneeFactor))
{
}

std::unique_ptr<UniformTable1D> CompressorGainCurve::createDbTable() const
{
    auto table = std::make_unique<UniformTable1D> (xMin, step);
    table->values.assign ((size_t) gainCurveTableSize (xMin, xMax, step), 0.0);
    // Without points the table stays all zeros, which as gains means silence.
    if (points.empty())
        return table;

    const auto& first = points.front();
    table->values[0] = gainOf ((double) first.y - first.x);
    NewtonKneeSolver solver;
    segments->render (*table, first, (double) step, xMax, true, solver);
    return table;
}
