/*
 * Paints the controller lanes and works out what the pointer is over. Ticks and values turn into
 * pixels through one set of conversions, which painting, hover and freehand strokes share. A paint
 * lays the background and grid, then the lanes with the current slot last, then labels and the
 * lasso. Each controller lane becomes an outline that goes either to the framework's renderer or,
 * at whole device scales, through a column-by-column rasteriser into a strip image; which one
 * applies is shared state that holds for part of a single paint. Mouse moves store the hovered
 * point, curve handle or velocity entry, which later paints and the cursor read, so that state has
 * to be refreshed or cleared when lane contents change.
 */
#include "ui/riff/views/ControllerMap.h"

#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/views/RiffViewerShells.h"

#include <algorithm>
#include <cmath>
#include <optional>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // Decides whether a segment has a curve worth bending. It needs at least 4 ticks of length and
    // more than 2 units of value change: ticks 0 and 3, or values 64 and 66, both fail. Painting
    // and hover share this test so that a handle is offered just where a curve is drawn.
    bool drawable (const ControlPoint& p, const ControlPoint& n)
    {
        return n.tick >= p.tick + 4 && std::abs (p.value - n.value) > 2.0f;
    }

    float distance (juce::Point<float> a, juce::Point<float> b) { return a.getDistanceFrom (b); }

    void fillRect (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillRect (r);
    }
} // namespace

// A lane's line as painted. For the framework's renderer: the fill's outline,
// with the stroke split into axis-aligned runs (stairs, plain rectangles) and
// the other segments as separate pieces, so a lane of thousands of points
// strokes no long joined path. For the strip: the same line, flattened.
struct ControllerMap::LaneOutline
{
    explicit LaneOutline (bool framework) : paths (framework) {}

    // Chosen once at construction: true fills `fill`, `strokes` and `runs`, false fills `line`
    // alone. The consumer has to read the matching set, as the other stays empty.
    const bool paths;
    juce::Path fill, strokes;
    std::vector<std::pair<juce::Point<float>, juce::Point<float>>> runs;
    std::vector<juce::Point<float>> line;
    // The pen position, from which the next segment starts. At the end it is also the corner where
    // the fill drops to the zero row.
    juce::Point<float> current;
    float startX = 0.0f;

    void start (juce::Point<float> p)
    {
        current = p;
        startX = p.x;
        if (paths)
            fill.startNewSubPath (p);
        else
            line.push_back (p);
    }

    void lineTo (juce::Point<float> b)
    {
        // The old pen position has to be taken before it is overwritten, since both the run and
        // the stroke piece start from it.
        const auto a = current;
        current = b;
        if (! paths)
        {
            line.push_back (b);
            return;
        }
        fill.lineTo (b);
        // Exact float comparison works here because a stair's two segments are built from the same
        // x or y value, not from separately computed ones.
        if (a.x == b.x || a.y == b.y)
        {
            runs.push_back ({ a, b });
        }
        else
        {
            // A new subpath per segment keeps the pieces unjoined, so the stroker has no joins to
            // work out between them.
            strokes.startNewSubPath (a);
            strokes.lineTo (b);
        }
    }

    void cubicTo (juce::Point<float> c, juce::Point<float> b)
    {
        const auto a = current;
        current = b;
        if (paths)
        {
            fill.cubicTo (c, c, b);
            strokes.startNewSubPath (a);
            strokes.cubicTo (c, c, b);
            return;
        }
        // Both control points at c, so x never turns back: the line stays a
        // function of x. Pieces by the curve's bend, within 0.6 px as the framework flattens.
        const float bend = std::max (a.getDistanceFrom (c), c.getDistanceFrom (b));
        // The piece count grows with the square root of the bend: a bend of 20 px gives sqrt (25)
        // = 5 pieces, no bend gives 1, and 48 is the ceiling for very large ones.
        const int n = juce::jlimit (1, 48, (int) std::ceil (std::sqrt (1.25f * bend)));
        for (int k = 1; k <= n; ++k)
        {
            const float t = (float) k / (float) n, u = 1.0f - t;
            // The two middle Bezier weights, 3uut and 3utt, add up to 3ut because both control
            // points coincide. At k = n, u is 0 and the last piece ends exactly on b.
            const float w0 = u * u * u, w1 = 3.0f * u * t, w3 = t * t * t;
            line.push_back ({ w0 * a.x + w1 * c.x + w3 * b.x, w0 * a.y + w1 * c.y + w3 * b.y });
        }
    }

    void stroke (juce::Graphics& g, float thickness) const
    {
        // Runs are widened by half the thickness in both directions, so the two runs of a stair
        // meet in a filled square corner instead of leaving a notch.
        const float h = thickness * 0.5f;
        for (const auto& [a, b] : runs)
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (std::min (a.x, b.x) - h, std::min (a.y, b.y) - h,
                                                                    std::max (a.x, b.x) + h, std::max (a.y, b.y) + h));
        if (! strokes.isEmpty())
            g.strokePath (strokes, juce::PathStrokeType (thickness));
    }
};

// One lane's line laid over the strip's device pixels column by column,
// sampled at four places per column and exact down each column: a column's
// spans summed (whole rows as a running sum, the two end rows as fractions)
// and laid at once; the rows every sample of a fill covers are laid solid,
// row by row, afterwards. A lane's line is a function of x, so scanning its
// columns needs no edge table.
class ControllerMap::LaneCoverage
{
public:
    // Prepares for one strip and has to run before any stroke or fill. The image is held by
    // pointer, so it must stay alive and in place until the last lane is laid.
    void begin (juce::Image& image, juce::Rectangle<int> mapArea, int deviceScale)
    {
        strip = &image;
        area = mapArea;
        scale = (float) deviceScale;
        W = area.getWidth() * deviceScale;
        H = area.getHeight() * deviceScale;
        // One row more than the strip has: a span that ends exactly at H addresses row H.
        partial.assign ((size_t) H + 1, 0.0f);
        steps.assign ((size_t) H + 1, 0.0f);
        // An inverted range marks the column as empty; addSpan widens it with min and max.
        top = H + 1;
        bottom = 0;
    }

    // A line in map coordinates, in strip pixels.
    std::vector<juce::Point<float>>& toDevice (const std::vector<juce::Point<float>>& line)
    {
        // The buffer is reused, so the returned reference holds the converted line only until the
        // next call.
        device.clear();
        for (const auto& p : line)
            device.push_back ({ (p.x - (float) area.getX()) * scale, (p.y - (float) area.getY()) * scale });
        return device;
    }

    float yToDevice (float y) const { return (y - (float) area.getY()) * scale; }
    float deviceScale() const { return scale; }

    // The line stroked `halfWidth` (device pixels) either side, square at its
    // corners: at each sample, the union of the slices of its pieces there.
    void stroke (const std::vector<juce::Point<float>>& line, float halfWidth, juce::Colour colour)
    {
        // Samples sit at the centres of quarter columns: sample k lies at x = (k + 0.5) / 4, so
        // column 0 is sampled at 0.125, 0.375, 0.625 and 0.875.
        const int n = W * samples;
        // The extents start reversed. A sample no piece reaches keeps low above high, and addSpan
        // then drops it.
        lows.assign ((size_t) n, 1.0e9f);
        highs.assign ((size_t) n, -1.0e9f);
        int used0 = n, used1 = 0;
        for (size_t i = 0; i + 1 < line.size(); ++i)
        {
            const auto a = line[i], b = line[i + 1], d = b - a;
            const float length = std::sqrt (d.x * d.x + d.y * d.y);
            // A piece of zero length has no direction, so it is given a horizontal one. It becomes
            // a square of the stroke's width, and the division by zero is avoided.
            const juce::Point<float> u = length > 0.0f ? d * (halfWidth / length) : juce::Point<float> (halfWidth, 0.0f);
            const juce::Point<float> normal (-u.y, u.x);
            // The piece's rectangle reaches halfWidth past both ends, so neighbouring pieces
            // overlap at their joint and the corner is covered.
            const juce::Point<float> corner[4]{ a - u + normal, b + u + normal, b + u - normal, a - u - normal };
            float x0 = corner[0].x, x1 = corner[0].x;
            for (const auto& p : corner)
                x0 = std::min (x0, p.x), x1 = std::max (x1, p.x);
            // First and last samples whose centres fall inside the piece, limited to the strip.
            // With x0 = 1.0 and x1 = 2.0 the sums give ceil (3.5) = 4 and floor (7.5) = 7, the
            // four samples of column 1.
            const int k0 = std::max (0, (int) std::ceil (x0 * (float) samples - 0.5f));
            const int k1 = std::min (n - 1, (int) std::floor (x1 * (float) samples - 0.5f));
            if (k0 > k1)
                continue;
            used0 = std::min (used0, k0);
            used1 = std::max (used1, k1 + 1);
            for (int e = 0; e < 4; ++e)
            {
                const auto p = corner[e], q = corner[(e + 1) % 4];
                // A vertical edge has no slope, and its two ends belong to the neighbouring edges
                // as well, so skipping it loses no extent.
                if (p.x == q.x)
                    continue;
                const float slope = (q.y - p.y) / (q.x - p.x), from = std::min (p.x, q.x), to = std::max (p.x, q.x);
                for (int k = k0; k <= k1; ++k)
                {
                    const float x = ((float) k + 0.5f) / (float) samples;
                    if (x < from || x > to)
                        continue;
                    const float y = p.y + (x - p.x) * slope;
                    // Taking the minimum and maximum over the pieces merges them before anything
                    // is blended. A translucent stroke therefore isn't laid twice where pieces
                    // overlap.
                    lows[(size_t) k] = std::min (lows[(size_t) k], y);
                    highs[(size_t) k] = std::max (highs[(size_t) k], y);
                }
            }
        }
        const juce::Image::BitmapData data (*strip, 0, 0, W, H, juce::Image::BitmapData::readWrite);
        const auto pixel = colour.getPixelARGB();
        for (int c = used0 / samples; c * samples < used1; ++c)
        {
            // Each sample carries a quarter of the column, so a row all four cover in full adds up
            // to 1.
            for (int k = c * samples; k < (c + 1) * samples; ++k)
                addSpan (lows[(size_t) k], highs[(size_t) k], 1.0f / (float) samples);
            layColumn (data, c, pixel);
        }
    }

    // The area between the line (x never decreasing) and the row zeroY, over
    // the line's own x range.
    void fill (const std::vector<juce::Point<float>>& line, float zeroY, juce::Colour colour)
    {
        if (line.size() < 2)
            return;
        const juce::Image::BitmapData data (*strip, 0, 0, W, H, juce::Image::BitmapData::readWrite);
        const auto pixel = colour.getPixelARGB();
        solidTop.assign ((size_t) W, 0);
        solidBottom.assign ((size_t) W, 0);
        // The fill is clipped to the strip here. A line wholly to one side leaves the range empty,
        // and the column loop doesn't run.
        const float x0 = std::max (0.0f, line.front().x), x1 = std::min ((float) W, line.back().x);
        const int c0 = (int) std::floor (x0);
        int c1 = c0;
        // Kept across columns: x only grows, so the search for the segment carries on where it
        // stopped instead of starting over. This is why the line may not turn back in x.
        size_t i = 0;
        for (int c = c0; (float) c < x1; ++c)
        {
            c1 = c + 1;
            float t[samples], b[samples];
            int n = 0;
            for (int k = 0; k < samples; ++k)
            {
                const float x = (float) c + ((float) k + 0.5f) / (float) samples;
                // The range is half-open, so a sample exactly on the line's right end is left out.
                // Columns at either end can thus hold fewer than four samples.
                if (x < x0 || x >= x1)
                    continue;
                // Equal x values are stepped over too, which takes a vertical jump to its far end.
                // The i + 2 bound keeps a segment's second point available.
                while (i + 2 < line.size() && line[i + 1].x <= x)
                    ++i;
                const auto p = line[i], q = line[i + 1];
                const float y = q.x > p.x ? p.y + (x - p.x) * (q.y - p.y) / (q.x - p.x) : q.y;
                // The smaller y is the top, whichever side of the zero row the line lies on, so
                // values below zero fill downwards from it by the same code.
                t[n] = juce::jlimit (0.0f, (float) H, std::min (y, zeroY));
                b[n] = juce::jlimit (0.0f, (float) H, std::max (y, zeroY));
                ++n;
            }
            // Rows all four samples cover are laid solid; the rest go through the sums.
            int s0 = 0, s1 = 0;
            if (n == samples)
            {
                // Rows that are solid lie below the lowest top and above the highest bottom. Tops
                // of 10.2, 10.4, 10.6 and 10.8 with bottoms of 50 give rows 11 to 49; row 10 goes
                // through the sums and gets 0.25 * (0.8 + 0.6 + 0.4 + 0.2) = 0.5.
                s0 = (int) std::ceil (*std::max_element (t, t + n));
                s1 = (int) std::floor (*std::min_element (b, b + n));
            }
            const float w = 1.0f / (float) samples;
            if (s1 > s0)
            {
                solidTop[(size_t) c] = s0;
                solidBottom[(size_t) c] = s1;
                for (int k = 0; k < n; ++k)
                {
                    // The sums stop where the solid rows begin and resume where they end.
                    // Including the solid rows here would blend the translucent colour over them
                    // twice.
                    addSpan (t[k], (float) s0, w);
                    addSpan ((float) s1, b[k], w);
                }
            }
            else
            {
                for (int k = 0; k < n; ++k)
                    addSpan (t[k], b[k], w);
            }
            layColumn (data, c, pixel);
        }
        // Has to follow the loop, which fills in the solid range of each column. The columns are
        // limited to W because those arrays have W entries.
        laySolid (data, c0, std::min (c1, W), pixel);
    }

private:
    // Rows y0..y1 (device, fractional) of the column being built, with the share of the column covered.
    void addSpan (float y0, float y1, float weight)
    {
        y0 = juce::jlimit (0.0f, (float) H, y0);
        y1 = juce::jlimit (0.0f, (float) H, y1);
        // Empty spans are dropped here, and so are the reversed ones of samples a stroke never
        // reached.
        if (! (y1 > y0))
            return;
        const int r0 = (int) y0, r1 = (int) y1;
        if (r0 == r1)
        {
            partial[(size_t) r0] += weight * (y1 - y0);
        }
        else
        {
            // Whole rows are recorded as one step up and one step down, so cost doesn't grow with
            // height. Rows 2.25 to 5.5 at weight 0.25 add 0.1875 to row 2, step up at row 3 and
            // down at row 5, and add 0.125 to row 5; the running sum supplies 0.25 for rows 3 and
            // 4.
            partial[(size_t) r0] += weight * ((float) (r0 + 1) - y0);
            steps[(size_t) r0 + 1] += weight;
            steps[(size_t) r1] -= weight;
            partial[(size_t) r1] += weight * (y1 - (float) r1);
        }
        top = std::min (top, r0);
        // One past the last touched row, which can be H + 1 for a span that ends at the strip's
        // foot.
        bottom = std::max (bottom, r1 + 1);
    }

    // Lays the column's sums over column c of the strip and empties them.
    void layColumn (const juce::Image::BitmapData& data, int c, juce::PixelARGB pixel)
    {
        // A column outside the strip lays nothing, yet its sums still have to be emptied or they
        // would show up in the next column.
        const bool inside = c >= 0 && c < W;
        float run = 0.0f, last = -1.0f;
        auto shade = pixel;
        const int end = inside ? std::min (bottom, H) : top;
        // Both coordinates are clamped so that the address is valid even when there is no row to
        // lay.
        auto* at = data.getPixelPointer (std::max (0, std::min (c, W - 1)), std::min (top, H - 1));
        for (int r = top; r < end; ++r, at += data.lineStride)
        {
            run += steps[(size_t) r];
            // Capped at 1 because spans added to the same row can sum to slightly more through
            // rounding.
            const float cover = std::min (1.0f, run + partial[(size_t) r]);
            // Emptying each row as it is read leaves the buffers at zero for the next column
            // without a pass over the full height.
            steps[(size_t) r] = partial[(size_t) r] = 0.0f;
            if (cover < 0.002f)
                continue;
            // Neighbouring rows often have the same coverage, so the shaded colour is reused until
            // it changes. The starting value of -1 can't match a real coverage.
            if (cover != last)
            {
                last = cover;
                shade = pixel;
                if (cover < 0.998f)
                    shade.multiplyAlpha ((int) (cover * 255.0f + 0.5f));
            }
            reinterpret_cast<juce::PixelARGB*> (at)->blend (shade);
        }
        // Clears what the first loop didn't reach: the extra row H, or the whole touched range
        // when the column lies outside.
        for (int r = std::max (top, end); r < bottom; ++r)
            steps[(size_t) r] = partial[(size_t) r] = 0.0f;
        top = H + 1;
        bottom = 0;
    }

    // The solid rows of columns left..right, row by row over contiguous pixels.
    void laySolid (const juce::Image::BitmapData& data, int left, int right, juce::PixelARGB pixel)
    {
        // Narrows the work to rows that some column needs. With no solid column r0 stays at H and
        // r1 at 0, so the row loop doesn't run.
        int r0 = H, r1 = 0;
        for (int c = left; c < right; ++c)
            if (solidBottom[(size_t) c] > solidTop[(size_t) c])
                r0 = std::min (r0, solidTop[(size_t) c]), r1 = std::max (r1, solidBottom[(size_t) c]);
        // The four channels are split into two pairs with 8 free bits above each, so a single
        // 32-bit multiplication scales two channels without one spilling into the other.
        const juce::uint32 colour = pixel.getNativeARGB(), evens = colour & 0x00ff00ffu,
                           odds = (colour >> 8) & 0x00ff00ffu;
        // The share of the old pixel that remains, out of 256. The pixel colour is premultiplied:
        // with alpha 64, keep is 192, and an old channel of 200 becomes 150 before the colour is
        // added. Since no colour channel exceeds its alpha, that sum stays within 255.
        const juce::uint32 keep = 256u - (colour >> 24);
        const int* from = solidTop.data();
        const int* to = solidBottom.data();
        for (int r = r0; r < r1; ++r)
        {
            auto* line = reinterpret_cast<juce::uint32*> (data.getLinePointer (r));
            int c = left;
#if defined(__SSE2__)
            // Four pixels at once, each channel times the colour's complement as the
            // framework's blend does.
            const __m128i zero = _mm_setzero_si128(), row = _mm_set1_epi32 (r), source = _mm_set1_epi32 ((int) colour);
            const __m128i factor = _mm_set1_epi16 ((short) keep);
            for (; c + 4 <= right; c += 4)
            {
                const __m128i lo = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + c));
                const __m128i hi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (to + c));
                // A lane of the mask is set where from <= r < to. Columns without solid rows hold
                // 0 and 0 and never match.
                const __m128i inside = _mm_andnot_si128 (_mm_cmpgt_epi32 (lo, row), _mm_cmpgt_epi32 (hi, row));
                if (_mm_movemask_epi8 (inside) == 0)
                    continue;
                auto* at = reinterpret_cast<__m128i*> (line + c);
                const __m128i d = _mm_loadu_si128 (at);
                // Bytes are widened to 16 bits first. The largest product, 255 * 256, still fits,
                // and the logical shift treats it as unsigned.
                const __m128i a = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), factor), 8);
                const __m128i b = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), factor), 8);
                const __m128i blended = _mm_add_epi8 (_mm_packus_epi16 (a, b), source);
                // All four pixels are written back, so those outside the mask have to be restored
                // from the loaded values.
                _mm_storeu_si128 (at, _mm_or_si128 (_mm_and_si128 (inside, blended), _mm_andnot_si128 (inside, d)));
            }
#endif
            // Takes the one to three columns left over, or the whole row where SSE2 isn't
            // available. It has to give the same result as the vector loop, or a seam would show.
            for (; c < right; ++c)
            {
                const juce::uint32 d = line[c];
                const juce::uint32 e = evens + ((((d & 0x00ff00ffu) * keep) >> 8) & 0x00ff00ffu);
                const juce::uint32 o = odds + (((((d >> 8) & 0x00ff00ffu) * keep) >> 8) & 0x00ff00ffu);
                // One unsigned comparison tests both bounds. For rows 11 to 49, r = 10 wraps to a
                // huge number and fails, and r = 50 gives 39 < 39, which fails too.
                if ((juce::uint32) (r - from[c]) < (juce::uint32) (to[c] - from[c]))
                    line[c] = e | (o << 8);
            }
        }
    }

    static constexpr int samples = 4;
    juce::Image* strip = nullptr;
    juce::Rectangle<int> area;
    float scale = 1.0f;
    // W and H are in device pixels; top and bottom enclose the touched rows of the column being
    // built, bottom exclusive.
    int W = 0, H = 0, top = 0, bottom = 0;
    std::vector<float> partial, steps; // the column being built, H + 1 rows
    std::vector<float> lows, highs;   // a stroke's extent at each sample
    // Per column, the rows from solidTop up to but not including solidBottom are solid. Equal
    // values mean none.
    std::vector<int> solidTop, solidBottom;
    std::vector<juce::Point<float>> device;
};

//==============================================================================
ControllerMap::LaneCache::LaneCache (KSRiffer* r) : riffer (r) {}

// Both forms go together: depending on the snap setting one is derived from the other, so a
// leftover would bring back the old stroke.
void ControllerMap::LaneCache::clear()
{
    strokePixels.clear();
    strokeTicks.clear();
}

// Adds the pointer's new position p, with q as the previous one. A snapped stroke is kept as grid
// ticks and values, a free one as pixels; either list stays sorted with one entry per tick or
// column.
void ControllerMap::LaneCache::addStrokePoint (juce::Point<int> p, juce::Point<int> q)
{
    if (snapToGrid)
    {
        auto tv = toTickValue (p.toFloat());
        const int g = std::max (1, riffer->getGridTicks());
        // Rounds down to the grid and keeps the tick inside the riff: with a grid of 120, tick 250
        // becomes 240. The outer clamp also catches positions left of tick 0 and a riff of length
        // zero.
        tv.first = juce::jlimit (0, std::max (0, riffer->getLengthInTicks() - 1), g * (tv.first / g));
        // A second visit to a grid tick replaces its value, so the latest movement wins.
        const auto it = std::lower_bound (strokeTicks.begin(), strokeTicks.end(), tv.first,
                                          [] (const TickValue& s, int t) { return s.first < t; });
        if (it != strokeTicks.end() && it->first == tv.first)
            it->second = tv.second;
        else
            strokeTicks.insert (it, tv);
        return;
    }
    const auto pf = p.toFloat();
    if (strokePixels.empty())
    {
        strokePixels.push_back (pf);
        return;
    }
    // Going back over drawn columns redraws them: the stroke stays a function of x.
    const float lo = (float) std::min (p.x, q.x), hi = (float) std::max (p.x, q.x);
    // The bounds are exclusive. With samples at x = 10, 20 and 30, moving from 30 back to 15
    // removes 20, and the insertion below leaves 10, 15 and 30.
    if (p.x != q.x)
        strokePixels.erase (std::remove_if (strokePixels.begin(), strokePixels.end(),
                                            [lo, hi] (juce::Point<float> s) { return s.x > lo && s.x < hi; }),
                            strokePixels.end());
    const auto it = std::lower_bound (strokePixels.begin(), strokePixels.end(), pf.x,
                                      [] (juce::Point<float> s, float x) { return s.x < x; });
    if (it != strokePixels.end() && it->x == pf.x)
        it->y = pf.y;
    else
        strokePixels.insert (it, pf);
}

// Reduces a free stroke to the few ticks and values that describe it. A snapped stroke is returned
// as it is, because its ticks are already the result.
void ControllerMap::LaneCache::thinStroke()
{
    if (snapToGrid || strokePixels.empty())
        return;
    strokeTicks.clear();
    const auto& s = strokePixels;
    strokeTicks.push_back (toTickValue (s.front()));
    const size_t n = s.size();
    if (n == 1)
        return;
    if (n >= 4)
    {
        const auto angles = segmentAngles();
        float sum = 0.0f;
        size_t last = 0;
        for (size_t k = 1; k + 1 < n; ++k)
        {
            // The differences add up to the direction change since the last kept sample, so small
            // wobbles cancel out while a slow, steady bend accumulates.
            sum += angles[k] - angles[k - 1];
            // A sample is kept once the stroke has turned by 0.05 radians, about 3 degrees, and
            // lies more than 80 px from the last kept one. The sum isn't reset when just the
            // distance is lacking, so the turn is still pending at the next sample.
            if (std::abs (sum) >= 0.05f && distance (s[last], s[k]) > 80.0f)
            {
                strokeTicks.push_back (toTickValue (s[k]));
                last = k;
                sum = 0.0f;
            }
        }
    }
    // The first and last samples are kept whatever their angle, so the thinned stroke spans the
    // same width as the drawn one.
    strokeTicks.push_back (toTickValue (s.back()));
}

// Entry k is the direction of the segment from sample k to sample k + 1, so n samples give n - 1
// angles.
std::vector<float> ControllerMap::LaneCache::segmentAngles() const
{
    std::vector<float> angles;
    for (size_t k = 1; k < strokePixels.size(); ++k)
    {
        const float dx = strokePixels[k].x - strokePixels[k - 1].x, dy = strokePixels[k].y - strokePixels[k - 1].y;
        // A vertical segment can't be divided out; it gets plus or minus a quarter turn by its
        // direction, and a zero-length one counts as flat.
        if (dx != 0.0f)
            angles.push_back (std::atan (dy / dx));
        else
            angles.push_back (dy == 0.0f ? 0.0f : std::copysign (juce::MathConstants<float>::halfPi, dy));
    }
    return angles;
}

// With snapping on, the pixels are rebuilt from the ticks on each call, so the stroke follows zoom
// and height. The reference is to the cache's own list, which the next change to the stroke
// alters.
const std::vector<juce::Point<float>>& ControllerMap::LaneCache::getPoints()
{
    if (snapToGrid)
    {
        strokePixels.clear();
        for (const auto& t : strokeTicks)
            strokePixels.push_back (toPixel (t));
    }
    return strokePixels;
}

//==============================================================================
ControllerMap::ControllerMap (KSRiffer* r, float* ppt, float* z, float* mz, int* laneIndex, int* laneNumber, bool* clicked,
                              juce::Component* rulerComponent, SortedSelectedElements* sel)
    : ruler (rulerComponent), currentLaneIndex (laneIndex), currentLaneNumber (laneNumber), mapClicked (clicked), selection (sel),
      labelFont (KSFont ("DINPro", "Medium", 14.0f).toFont())
{
    riffer = r;
    pxPerTick = ppt;
    zoom = z;
    minZoom = mz;
    laneCache = std::make_unique<LaneCache> (riffer);
    // The conversions read the lane, zoom and height when called, so the cache needn't be told of
    // changes. Tick 0 lies at x = 10: at 0.25 px per tick, x = 130 is tick 480.
    laneCache->toTickValue = [this] (juce::Point<float> p) {
        return LaneCache::TickValue { (int) ((p.x - 10.0f) / *pxPerTick), yToValue (getCurrentLane(), (int) p.y) };
    };
    laneCache->toPixel = [this] (LaneCache::TickValue t) { return pixelOf (getCurrentLane(), t.first, t.second); };
    toolManager = std::make_unique<CCEditToolManager> ([this] { commitPointDrag(); },
                                                        [] { juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate(); });
    // An opaque component promises to cover its whole area, so paint has to fill the background of
    // all that can be seen before anything else.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setComponentID ("controllerMap");
}

ControllerMap::~ControllerMap()
{
    // A drag in progress never touched the lane: its clones go with it.
    cancelPointDrag();
}

KSRiffEditManager& ControllerMap::edit() const { return *riffer->getEditManager(); }
KSRiff& ControllerMap::riff() const { return riffer->getRiff(); }

// Without a lane number the answer is -2, which laneObject rejects and rangeOf answers with its
// default range.
int ControllerMap::getCurrentLane() const noexcept { return currentLaneNumber != nullptr ? *currentLaneNumber : -2; }

MidiController* ControllerMap::laneObject (int laneNumber) const
{
    return laneNumber >= -1 && laneNumber < RiffLimits::numControllerLanes ? riff().getController (laneNumber) : nullptr;
}

// The fallback also covers a lane whose maximum isn't above its minimum, so the length that
// valueToY divides by is never zero.
juce::Range<float> ControllerMap::rangeOf (int laneNumber) const
{
    if (const auto* l = laneObject (laneNumber); l != nullptr && l->maxValue > l->minValue)
        return { l->minValue, l->maxValue };
    return { 0.0f, 127.0f };
}

// The maximum sits at the top margin and the minimum at the bottom one. With 100 px between the
// margins and a range of 0 to 127, value 64 lands on round (100 - 50.4) = 50 px below the top
// margin. Values outside the range aren't clamped here.
int ControllerMap::valueToY (int laneNumber, float value) const
{
    const auto r = rangeOf (laneNumber);
    const int h = std::max (1, getHeight() - 2 * margin);
    return (int) (std::round ((float) h - (value - r.getStart()) / r.getLength() * (float) h) + (float) margin);
}

// Counts down from the maximum in whole units, then clamps so that rows in the margins give the
// range's ends. With 100 px and a range of 0 to 127, 50 px below the margin gives 127 - round
// (63.5) = 63, so a value taken to a row and back can shift slightly.
float ControllerMap::yToValue (int laneNumber, int y) const
{
    const auto r = rangeOf (laneNumber);
    const int h = std::max (1, getHeight() - 2 * margin);
    const float e = std::round (r.getLength() * (float) (y - margin) / (float) h);
    return juce::jlimit (r.getStart(), r.getEnd(), r.getEnd() - e);
}

juce::Point<float> ControllerMap::pixelOf (int laneNumber, int tick, float value) const
{
    return { (float) tick * *pxPerTick + 10.0f, (float) valueToY (laneNumber, value) };
}

const std::vector<ControlPointPtr>& ControllerMap::getSelectedPoints (int laneNumber) const
{
    return selection->getControllerPoints (laneNumber);
}

bool ControllerMap::hasSelectedPoints() const
{
    for (int lane = 0; lane < RiffLimits::numControllerLanes; ++lane)
        if (! selection->getControllerPoints (lane).empty())
            return true;
    return false;
}

// Returns a copy without the hidden points, in lane order; a negative lane number or a lane
// without an object gives an empty list.
std::vector<ControlPointPtr> ControllerMap::visiblePoints (int laneNumber) const
{
    std::vector<ControlPointPtr> out;
    if (laneNumber < 0)
        return out;
    if (const auto* l = laneObject (laneNumber))
        for (const auto& p : l->points)
            if (! isHidden (p.get()))
                out.push_back (p);
    return out;
}

juce::String ControllerMap::laneTitle() const { return KSRiff::getControllerLaneTitle (getCurrentLane()); }

void ControllerMap::repaintNoteMap()
{
    if (onRepaintNoteMap)
        onRepaintNoteMap();
}

void ControllerMap::panTo (int d)
{
    auto* v = getViewport();
    if (v == nullptr || v->getHorizontalScrollBar() == nullptr)
        return;
    // Measured from the offset at the press, so repeated calls during a drag don't accumulate.
    // From an offset of 300, d = 50 scrolls to 250. A map narrower than the view stays at 0.
    const int start = juce::jlimit (0, std::max (0, getWidth() - v->getWidth()), mouseDownViewOffset.x - d);
    v->getHorizontalScrollBar()->setCurrentRangeStart ((double) start);
}

//==============================================================================
// Painting

ControllerMap::VisibleRange ControllerMap::visibleRange() const
{
    // The map's x within the viewport is negative once scrolled, so its negation is the view's
    // left edge in map coordinates.
    VisibleRange v;
    const int W = getViewport() != nullptr ? getViewport()->getWidth() : getWidth();
    v.viewLeft = -getX();
    v.viewRight = W - getX();
    // Rounded outwards to tens of pixels and limited to the map: a view from 137 to 937 is painted
    // from 130 to 940.
    v.leftPx = std::max (0, (v.viewLeft / 10) * 10);
    v.rightPx = std::min (getWidth(), (v.viewRight / 10 + 1) * 10);
    const int barTicks = std::max (1, riffer->getTicksPerMeasure());
    const float barPx = (float) barTicks * *pxPerTick;
    // A bar count by truncation, so firstTick is a bar's start and can fall after points whose
    // lines still enter the view. Lane painting steps back one point for that reason.
    const int q = (int) ((10.0f - (float) getX()) / barPx);
    v.firstTick = q < 1 ? 0 : q * barTicks;
    v.endTick = std::min (riffer->getMeasureCount(), (int) std::ceil ((float) (W - getX() - 20) / barPx) + 1) * barTicks;
    return v;
}

void ControllerMap::paint (juce::Graphics& g)
{
    const auto v = visibleRange();
    const int h = getHeight();
    g.setColour (juce::Colour (0xff282828));
    g.fillRect (v.leftPx, 0, v.rightPx - v.leftPx, h);

    // The grid comes from the ruler's own positions, so both stay aligned. Bars are drawn last
    // because they share positions with beats and grid lines and have to cover them.
    if (auto* head = dynamic_cast<ScoreHeadComponent*> (ruler))
    {
        const std::pair<const std::vector<float>*, juce::uint32> lines[] { { &head->getGridPositions(), 0xff373737 },
                                                                           { &head->getBeatPositions(), 0xff3c3c3c },
                                                                           { &head->getBarPositions(), 0xff484848 } };
        for (const auto& [list, colour] : lines)
        {
            g.setColour (juce::Colour (colour));
            for (const float x : *list)
                g.fillRect ((int) x, 0, 1, h);
        }
    }

    g.setColour (juce::Colour (0xff3c3c3c));
    // Shift doubles the horizontal divisions. Each line's offset is multiplied before it is
    // divided, so rounding doesn't add up: 90 px in four parts gives 0, 22, 45, 67 and 90.
    const int divisions = toolManager->shiftDown ? 8 : 4;
    for (int k = 0; k <= divisions; ++k)
        g.fillRect (v.leftPx, margin + k * (h - 2 * margin) / divisions, v.rightPx - v.leftPx, 1);

    g.setFont (labelFont);
    const int current = getCurrentSlot();
    // The bounds test comes first because the current slot can be negative, which must not index
    // the visibility flags.
    const auto visible = [this] (int slot) { return slot >= 0 && slot < 5 && riff().laneVisible[(size_t) slot]; };

    // Where the device scale is whole, the lanes are composed into a strip on
    // whole device pixels and drawn once: curves, fills and markers through
    // the framework's edge tables cost many times the pixels they change.
    // The strip opens with the first lane that has a line to draw.
    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int whole = juce::roundToInt (deviceScale);
    const bool wholeScale = whole >= 1 && whole <= 4 && std::abs (deviceScale - (float) whole) < 0.001f;
    // Marker pictures are rendered for one device scale, so a new scale empties the caches and
    // they are redrawn on demand. At fractional scales the pictures are made at scale 1.
    if (const int scale = wholeScale ? whole : 1; scale != pictureScale)
    {
        pictureScale = scale;
        for (auto& slotImages : markerImages)
            for (auto& image : slotImages)
                image = {};
        for (auto& image : velocityMarkers)
            image = {};
    }
    std::optional<juce::Graphics> stripGraphics;
    // While a strip is open, drawing has to go into it, or a lane painted directly would end up
    // beneath the strip regardless of its turn. The transform lets callers keep using map
    // coordinates.
    const auto laneGraphics = [&]() -> juce::Graphics& {
        if (stripScale == 0)
            return g;
        if (! stripGraphics)
        {
            stripGraphics.emplace (laneStrip.pixels());
            stripGraphics->addTransform (
                juce::AffineTransform::translation ((float) -stripArea.getX(), (float) -stripArea.getY())
                    .scaled ((float) stripScale));
            stripGraphics->setFont (labelFont);
        }
        return *stripGraphics;
    };
    // An empty current lane counts too while a stroke or drag is in progress, as that gesture
    // supplies the line.
    const auto hasLine = [&] (int slot) {
        const int L = riff().getLaneControllerId (slot);
        const auto* l = L >= 0 ? laneObject (L) : nullptr;
        return l != nullptr
            && (! l->points.empty()
                || (slot == current && (! draggedPoints.empty() || ! laneCache->getPoints().empty())));
    };
    const auto paintSlot = [&] (int slot) {
        if (wholeScale && stripScale == 0 && hasLine (slot))
        {
            // Limited to the part being repainted. If nothing of it is visible the strip stays
            // closed and the lane is painted directly.
            stripArea = g.getClipBounds().getIntersection ({ v.leftPx, 0, v.rightPx - v.leftPx, h });
            if (! stripArea.isEmpty())
            {
                // The strip has to be set up before the coverage, which keeps a pointer to its
                // image and takes the same area and scale.
                laneStrip.begin (stripArea, whole);
                if (coverage == nullptr)
                    coverage = std::make_unique<LaneCoverage>();
                coverage->begin (laneStrip.pixels(), stripArea, whole);
                stripScale = whole;
            }
        }
        paintLane (laneGraphics(), slot, v);
    };
    velocityLabels.clear();
    // The other slots go first and the current one last, so its line and markers lie on top.
    for (int slot = 0; slot < 5; ++slot)
        if (slot != current && visible (slot))
            paintSlot (slot);
    if (visible (current))
        paintSlot (current);
    if (stripScale != 0)
    {
        // The graphics context has to let go of the strip's image before it is drawn. Resetting
        // the scale sends the markers painted after this straight to g; otherwise they would be
        // added to a finished strip.
        stripGraphics.reset();
        stripScale = 0;
        laneStrip.finish (g);
    }
    paintVelocityLabels (g);

    const int lane = getCurrentLane();
    if (visible (current) && lane >= 0 && lane < RiffLimits::numControllerLanes)
    {
        // The handle shows while its segment is hovered and is long enough on screen for it to
        // stand apart from the two points. The null test has to precede the use of next.
        if (! dragging && hoverHandle != nullptr && hoverHandle->next != nullptr && drawable (*hoverHandle, *hoverHandle->next))
        {
            const auto a = pixelOf (lane, hoverHandle->tick, hoverHandle->value);
            const auto b = pixelOf (lane, hoverHandle->next->tick, hoverHandle->next->value);
            if (distance (a, b) > minimumHandleSegment)
            {
                const auto c = hoverHandle->getCurveHandle();
                paintPointMarker (g, current, (float) c.tick * *pxPerTick + 10.0f, (float) valueToY (lane, c.value), true, false);
            }
        }
        g.setColour (juce::Colours::white);
        const auto& chosen = getSelectedPoints (lane);
        // The hovered or grabbed point is labelled first so that it can't lose its label to a
        // neighbour. Later points are measured against the last one labelled, and the labelled
        // point itself, at distance 0, isn't drawn twice.
        const ControlPoint* lastLabelled = nullptr;
        if (draggedPoints.empty() && toolManager->hoverPoint != nullptr)
            paintValueLabel (g, *(lastLabelled = toolManager->hoverPoint.get()));
        else if (! draggedPoints.empty() && grabbedIndex >= 0 && grabbedIndex < (int) chosen.size())
            paintValueLabel (g, *(lastLabelled = chosen[(size_t) grabbedIndex].get()));
        for (const auto& p : chosen)
        {
            if (p->tick < v.firstTick || p->tick >= v.endTick)
                continue;
            const auto at = pixelOf (lane, p->tick, p->value);
            if (lastLabelled == nullptr || distance (at, pixelOf (lane, lastLabelled->tick, lastLabelled->value)) > labelSpacing)
            {
                paintValueLabel (g, *p);
                lastLabelled = p.get();
            }
        }
    }
    paintLasso (g);
}

// Adds the line from p to n; the pen must already be at p. A stair holds p's value up to n and
// then jumps, while short or nearly flat segments go straight.
void ControllerMap::addSegment (LaneOutline& path, const ControlPoint& p, const ControlPoint& n, int lane) const
{
    const auto b = pixelOf (lane, n.tick, n.value);
    if (p.curveType == ControlPoint::stair)
    {
        path.lineTo ({ b.x, (float) valueToY (lane, p.value) });
        path.lineTo (b);
    }
    else if (drawable (p, n))
    {
        // The handle is stored as proportions of the segment. From tick 0, value 20 to tick 480,
        // value 100, proportions of 0.5 and 0.25 put it at tick 240, value 40.
        const int ht = p.tick + (int) ((float) (n.tick - p.tick) * p.curvePointTickProp);
        const float hv = p.value + (n.value - p.value) * p.curvePointValueProp;
        path.cubicTo (pixelOf (lane, ht, hv), b);
    }
    else
    {
        path.lineTo (b);
    }
}

// Strokes the line and fills towards the zero row. The outline must have been built for the route
// taken here, paths with no strip and a flattened line with one, because the other form is empty.
void ControllerMap::drawOutline (juce::Graphics& g, const LaneOutline& path, float zeroY, juce::Colour stroke,
                                 float thickness, bool current, int slot)
{
    const auto fillColour = juce::Colour (slotColours[slot]).withAlpha (current ? 0.1f : 0.05f);
    if (stripScale == 0)
    {
        g.setColour (stroke);
        path.stroke (g, thickness);
        // Closing the shape needs a copy, as the outline is const: down to the zero row, back
        // along it to the start, then up.
        auto fill = path.fill;
        fill.lineTo (path.current.x, zeroY);
        fill.lineTo (path.startX, zeroY);
        fill.closeSubPath();
        g.setColour (fillColour);
        g.fillPath (fill);
        return;
    }
    auto& c = *coverage;
    // Both calls use the converted buffer, so no other line may be converted between them.
    const auto& line = c.toDevice (path.line);
    c.stroke (line, thickness * 0.5f * c.deviceScale(), stroke);
    c.fill (line, c.yToDevice (zeroY), fillColour);
}

void ControllerMap::paintLane (juce::Graphics& g, int slot, const VisibleRange& v)
{
    const int L = riff().getLaneControllerId (slot);
    if (L == RiffLimits::velocityLaneId)
    {
        paintVelocityLane (g, v);
        return;
    }
    if (L < 0 || L >= RiffLimits::numControllerLanes)
        return;
    const bool current = slot == getCurrentSlot();
    const auto colour = juce::Colour (slotColours[slot]);
    // The row of value 0, not of the lane's minimum, so a range that reaches below zero is filled
    // to both sides of it.
    const float zeroY = (float) valueToY (L, 0.0f);
    std::vector<ControlPointPtr> filtered;
    const auto* laneObj = laneObject (L);
    if (laneObj != nullptr && ! hiddenPoints.empty())
        filtered = visiblePoints (L);
    // With nothing hidden this binds to the lane's own list, which saves copying thousands of
    // points per paint. A missing lane object leads to the empty filtered list.
    const auto& points = hiddenPoints.empty() && laneObj != nullptr ? laneObj->points : filtered;

    // A stroke or a point drag takes the place of the lane points it spans.
    if (current && paintGestureLane (g, slot, v, points))
        return;
    if (points.empty())
        return;

    auto first = std::lower_bound (points.begin(), points.end(), v.firstTick,
                                   [] (const ControlPointPtr& p, int t) { return p->tick < t; });
    if (first == points.end())
    {
        // Every point lies before the view: the last value holds across it.
        const auto& P = *points.back();
        const auto at = pixelOf (L, P.tick, P.value);
        if (current || v.rightPx > v.leftPx)
            fillRect (g, { (float) v.leftPx, at.y, (float) (v.rightPx - v.leftPx), current ? 2.0f : 1.0f },
                      colour.withAlpha (current ? 1.0f : 0.5f));
        // The fill starts at the point itself, not at the view's edge, and never left of the map.
        const float from = std::max (0.0f, at.x);
        fillRect (g,
                  juce::Rectangle<float>::leftTopRightBottom (from, std::min (at.y, zeroY), (float) v.rightPx,
                                                              std::max (at.y, zeroY)),
                  colour.withAlpha (current ? 0.1f : 0.05f));
        paintPointMarker (g, slot, from, at.y, false, P.selected);
        return;
    }
    // One step back brings in the segment that enters from the left. A point exactly at firstTick
    // already starts there and needs no predecessor.
    if (first != points.begin() && (*first)->tick > v.firstTick)
        --first;
    // The first point after the range isn't given a marker, but the loop below still draws the
    // segment that leads to it.
    const auto closing =
        std::upper_bound (first, points.end(), v.endTick, [] (int t, const ControlPointPtr& p) { return t < p->tick; });

    LaneOutline path (stripScale == 0);
    const auto start = pixelOf (L, (*first)->tick, (*first)->value);
    path.start (start);
    for (auto it = first; it != closing; ++it)
    {
        const auto next = it + 1;
        // After the lane's last point its value holds to the right edge of the painted range.
        if (next == points.end())
            path.lineTo ({ (float) v.rightPx, (float) valueToY (L, (*it)->value) });
        else
            addSegment (path, **it, **next, L);
    }
    drawOutline (g, path, zeroY, colour.withAlpha (current ? 1.0f : 0.5f), current ? 2.0f : 1.0f, current, slot);
    // A separate pass after the outline, so that neither line nor fill covers a marker.
    for (auto it = first; it != closing; ++it)
    {
        const auto at = pixelOf (L, (*it)->tick, (*it)->value);
        paintPointMarker (g, slot, at.x, at.y, false, (*it)->selected);
    }
}

// Paints the current lane as it looks during a stroke or drag: lane points left of the gesture,
// the gesture's own points, then lane points right of it. Returns false when there is no gesture
// to show, and the caller then paints the lane normally.
bool ControllerMap::paintGestureLane (juce::Graphics& g, int slot, const VisibleRange& v, const std::vector<ControlPointPtr>& points)
{
    const int L = getCurrentLane();
    struct Node
    {
        juce::Point<float> at;
        const ControlPoint* point = nullptr; // a lane or dragged point; none for a stroke sample
        bool dragged = false, marker = true;
    };
    std::vector<Node> replacing;
    // A stroke takes precedence over dragged points; its samples have no point behind them and get
    // no markers.
    const bool stroke = toolManager->getMode() == EditToolManager::draw && ! laneCache->getPoints().empty();
    if (stroke)
    {
        for (const auto& p : laneCache->getPoints())
            replacing.push_back ({ p, nullptr, false, false });
    }
    else if (! draggedPoints.empty())
    {
        for (const auto& p : getSelectedPoints (L))
            replacing.push_back ({ pixelOf (L, p->tick, p->value), p.get(), true, true });
    }
    // A single stroke sample in an empty lane has nothing to connect to, so there is no line to
    // draw.
    if (replacing.empty() || (stroke && replacing.size() < 2 && points.empty()))
        return false;

    // Takes the replacing points to be in x order, so the first and last bound the span in which
    // lane points are left out.
    const float x0 = replacing.front().at.x, x1 = replacing.back().at.x;
    std::vector<Node> nodes;
    auto first = std::lower_bound (points.begin(), points.end(), v.firstTick,
                                   [] (const ControlPointPtr& p, int t) { return p->tick < t; });
    // Steps back also when no point lies at or after firstTick, since the last point before the
    // view still supplies the line on the gesture's left.
    if (first != points.begin() && (first == points.end() || (*first)->tick > v.firstTick))
        --first;
    const auto closing = std::upper_bound (first, points.end(), v.endTick,
                                           [] (int t, const ControlPointPtr& p) { return t < p->tick; });
    const auto laneNode = [&] (const ControlPointPtr& p, bool marker) {
        return Node { pixelOf (L, p->tick, p->value), p.get(), false, marker };
    };
    for (auto it = first; it != points.end() && it != closing; ++it)
        if (pixelOf (L, (*it)->tick, (*it)->value).x < x0)
            nodes.push_back (laneNode (*it, true));
    nodes.insert (nodes.end(), replacing.begin(), replacing.end());
    bool reachesEnd = true;
    for (auto it = first; it != points.end(); ++it)
    {
        if (pixelOf (L, (*it)->tick, (*it)->value).x <= x1)
            continue;
        // A point past the range serves as the end of the line and gets no marker; nothing after
        // it is needed.
        const bool past = it >= closing;
        nodes.push_back (laneNode (*it, ! past));
        if (past)
        {
            reachesEnd = false; // the closing point ends the drawn range
            break;
        }
    }

    LaneOutline path (stripScale == 0);
    path.start (nodes.front().at);
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
    {
        const auto& a = nodes[i];
        const auto b = nodes[i + 1].at;
        if (a.point == nullptr) // after a stroke sample: straight on
        {
            path.lineTo (b);
        }
        else if (a.point->curveType == ControlPoint::stair)
        {
            path.lineTo ({ b.x, a.at.y });
            path.lineTo (b);
        }
        else
        {
            // Towards whatever follows it now: the end-position form of its curve.
            const juce::Point<float> c (a.at.x + (b.x - a.at.x) * a.point->curvePointTickProp,
                                        a.at.y + (b.y - a.at.y) * a.point->curvePointValueProp);
            // The tick and value test applies just where the segment is one that exists in the
            // lane. Next to a gesture the neighbour has changed, so a curve is drawn without it;
            // the order of the tests also keeps a null next from being used.
            const bool realNext = nodes[i + 1].point != nullptr && nodes[i + 1].point == a.point->next;
            if (! realNext || drawable (*a.point, *a.point->next))
                path.cubicTo (c, b);
            else
                path.lineTo (b);
        }
    }
    // Holds the last value to the right edge, unless a point beyond the range has already ended
    // the line.
    if (reachesEnd && nodes.back().at.x < (float) v.rightPx)
        path.lineTo ({ (float) v.rightPx, nodes.back().at.y });
    drawOutline (g, path, (float) valueToY (L, 0.0f), juce::Colour (slotColours[slot]), 2.0f, true, slot);
    // Dragged points appear selected. Of the others, selection shows during a stroke but not
    // during a drag.
    for (const auto& n : nodes)
        if (n.marker && n.point != nullptr)
            paintPointMarker (g, slot, n.at.x, n.at.y, false, n.dragged || (stroke && n.point->selected));
    return true;
}

// Draws one marker at its centre. The outlines reach 4 px from it, 3.5 plus half a line or 3 plus
// 1, so the cached pictures need a radius of at least that.
void ControllerMap::drawMarker (juce::Graphics& g, int slot, float x, float y, bool handleStyle, bool selected, bool current)
{
    const auto colour = juce::Colour (slotColours[slot]);
    if (selected && current)
    {
        g.setColour (juce::Colours::white);
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
        g.setColour (colour);
        g.drawEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f, 1.0f);
    }
    else if (handleStyle)
    {
        g.setColour (juce::Colour (0xff282828));
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
        g.setColour (colour);
        g.drawEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f, 2.0f);
    }
    else
    {
        g.setColour (colour.withAlpha (current ? 1.0f : 0.5f));
        g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
        if (current)
        {
            g.setColour (juce::Colour (0xff282828));
            g.drawEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f, 1.0f);
        }
    }
}

void ControllerMap::paintPointMarker (juce::Graphics& g, int slot, float x, float y, bool handleStyle,
                                      bool selected) const
{
    // A lane shows hundreds of markers: each style is drawn once into a small
    // picture and then copied, at whole-pixel positions.
    const bool current = slot == getCurrentSlot();
    // The index has to tell apart what drawMarker draws differently, in the same order of
    // precedence. A look that depends on anything more needs its own entry, or the first one drawn
    // would be reused for it.
    const int style = (selected && current) ? 0 : (handleStyle ? 1 : (current ? 2 : 3));
    const auto& image = markerPicture (markerImages[(size_t) slot][(size_t) style], [&] (juce::Graphics& mg) {
        drawMarker (mg, slot, (float) markerRadius, (float) markerRadius, handleStyle, selected, current);
    });
    drawPicture (g, image, juce::roundToInt (x) - markerRadius, juce::roundToInt (y) - markerRadius);
}

// Draws into the given cache entry the first time and returns it afterwards. The entry must be
// picked by everything the drawing depends on, except the scale, for which paint empties the
// caches.
const juce::Image& ControllerMap::markerPicture (juce::Image& cache,
                                                 const std::function<void (juce::Graphics&)>& draw) const
{
    if (! cache.isValid())
    {
        const int size = 2 * markerRadius * pictureScale;
        cache = juce::Image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        juce::Graphics mg (cache);
        mg.addTransform (juce::AffineTransform::scale ((float) pictureScale));
        draw (mg);
    }
    return cache;
}

// Takes a position in map coordinates for both routes. Without a strip, a picture made at a larger
// scale is shrunk by the same factor, so its pixels meet the device's one to one.
void ControllerMap::drawPicture (juce::Graphics& g, const juce::Image& picture, int x, int y) const
{
    if (stripScale != 0)
    {
        laneStrip.addPicture (picture, x, y);
        return;
    }
    g.setOpacity (1.0f); // images take the current colour's alpha
    if (pictureScale == 1)
        g.drawImageAt (picture, x, y);
    else
        g.drawImageTransformed (
            picture, juce::AffineTransform::scale (1.0f / (float) pictureScale).translated ((float) x, (float) y));
}

// Places the rounded value up and to the right of its point; near the top the label stops at row 0
// instead of leaving the map.
void ControllerMap::paintValueLabel (juce::Graphics& g, const ControlPoint& p) const
{
    const auto at = pixelOf (getCurrentLane(), p.tick, p.value);
    const juce::String text (juce::roundToInt (p.value));
    const float w = labelFont.getStringWidthFloat (text);
    g.setColour (juce::Colours::white);
    g.drawText (text, juce::Rectangle<float> (at.x + 6.0f, std::max (0.0f, at.y - 22.0f), w + 1.0f, 16.0f),
                juce::Justification::centredBottom, false);
}

void ControllerMap::paintVelocityLane (juce::Graphics& g, const VisibleRange& v)
{
    auto& lane = riff().velocityLane;
    // The passes below stop at the first entry beyond the view, which is right only while entries
    // are in order of their start.
    lane.sortIfNeeded();
    const float from = ((float) v.viewLeft - 2.0f - 10.0f) / *pxPerTick;
    const float to = std::max (from, ((float) v.viewRight + 2.0f - 10.0f) / *pxPerTick);
    // Two passes, so that selected entries lie over unselected ones at the same place.
    for (const bool selectedPass : { false, true })
        for (const auto* e : lane.elements)
        {
            if ((float) e->begin > to)
                break;
            if ((float) e->begin >= from && e->selected == selectedPass)
                paintVelocityEntry (g, *e, v);
        }
}

void ControllerMap::paintVelocityEntry (juce::Graphics& g, const KSRiffElementBase& e, const VisibleRange& v)
{
    const bool active = getCurrentLane() == RiffLimits::velocityLaneId && getCurrentSlot() >= 0;
    const float alpha = active ? 1.0f : 0.25f;
    const bool selectedStyle = active && e.selected;
    // The clamp protects two later uses: doubled, the velocity has to fit a colour byte, and it
    // fills the low seven bits of the picture index. Velocity 100, active and selected, is entry
    // 100 + 128 + 256 = 484.
    const int vel = juce::jlimit (0, 127, (int) e.velocity);
    const auto c = juce::Colour ((juce::uint8) (2 * vel), (juce::uint8) 23, (juce::uint8) (255 - 2 * vel), alpha);
    const float y = (float) valueToY (RiffLimits::velocityLaneId, (float) vel);
    const float x = (float) e.begin * *pxPerTick + 10.0f;
    const float bottom = (float) (getHeight() - 6);
    // The stem starts beneath the marker, so a translucent marker doesn't show it through. Very
    // low velocities leave no room for one.
    if (bottom > y + 4.0f)
        fillRect (g, { x - 1.0f, y + 4.0f, 2.0f, bottom - (y + 4.0f) }, c);
    // Hundreds of entries show at once: each marker is drawn once into a small
    // picture and then copied, at whole-pixel positions, as the lanes' point
    // markers are.
    const auto& marker = markerPicture (
        velocityMarkers[(size_t) (vel | (active ? 128 : 0) | (selectedStyle ? 256 : 0))], [&] (juce::Graphics& mg) {
            const float m = (float) markerRadius;
            mg.setColour (selectedStyle ? juce::Colours::white.withAlpha (alpha) : c);
            mg.fillEllipse (m - 4.0f, m - 4.0f, 8.0f, 8.0f);
            mg.setColour (selectedStyle ? c : juce::Colour (0xff282828).withAlpha (alpha));
            mg.drawEllipse (m - 4.0f, m - 4.0f, 8.0f, 8.0f, 1.0f);
        });
    drawPicture (g, marker, juce::roundToInt (x) - markerRadius, juce::roundToInt (y) - markerRadius);
    if (active && (e.selected || &e == hoverEntry))
    {
        // Drawn after the lanes, where one can be left out for another.
        const juce::String text (vel);
        const float w = std::ceil (labelFont.getStringWidthFloat (text)) + 2.0f;
        // Kept inside the view on the right: with the edge at 800 and a width of 26, an entry at x
        // = 790 gets its label at 774 instead of 795.
        const float bx = juce::jlimit (0.0f, (float) std::max (0, v.viewRight - (int) w), x + 5.0f);
        velocityLabels.push_back ({ text, { bx, std::max (0.0f, y - 16.0f), w, 16.0f }, &e == hoverEntry });
    }
}

// Picks the labels that can be shown without crowding. The hovered one moves to the front and so
// is always kept; the rest are tried in their order, each dropped if it comes within 6 px sideways
// of one already kept. Boxes 26 px wide at 100, 128 and 140 on one row leave those at 100 and 140.
std::vector<ControllerMap::VelocityLabel> ControllerMap::fitVelocityLabels (std::vector<VelocityLabel> wanted)
{
    std::stable_partition (wanted.begin(), wanted.end(), [] (const VelocityLabel& l) { return l.hovered; });
    std::vector<VelocityLabel> drawn;
    for (auto& l : wanted)
        if (std::none_of (drawn.begin(), drawn.end(),
                          [&l] (const VelocityLabel& d) { return d.box.expanded (6.0f, 0.0f).intersects (l.box); }))
            drawn.push_back (std::move (l));
    return drawn;
}

void ControllerMap::paintVelocityLabels (juce::Graphics& g)
{
    if (velocityLabels.empty())
        return;
    velocityLabels = fitVelocityLabels (std::move (velocityLabels));
    g.setColour (juce::Colours::white);
    g.setFont (labelFont);
    for (const auto& l : velocityLabels)
        g.drawText (l.text, l.box, juce::Justification::centred, false);
}

//==============================================================================
// Hover

KSRiffElementBase* ControllerMap::findVelocityEntryAt (int x, int y) const
{
    auto& lane = riff().velocityLane;
    lane.sortIfNeeded();
    const float tick = ((float) x - 10.0f) / *pxPerTick, dt = velocityTolerance / *pxPerTick;
    const float value = yToValue (RiffLimits::velocityLaneId, y);
    // The same pixel tolerance expressed in velocity units: with 254 px between the margins, one
    // pixel is worth half a unit.
    const float dv = velocityTolerance * 127.0f / (float) std::max (1, getHeight() - 2 * margin);
    std::vector<KSRiffElementBase*> hits;
    for (auto* e : lane.elements)
        if (std::abs ((float) e->begin - tick) <= dt && std::abs ((float) e->velocity - value) <= dv)
            hits.push_back (e);
    if (hits.empty())
        return nullptr;
    if (hits.size() == 1)
        return hits.front();
    // When several entries are in reach, a single selected one wins outright. Otherwise the
    // nearest is taken, among the selected if there are several and among all hits if there are
    // none.
    std::vector<KSRiffElementBase*> chosen;
    for (auto* e : hits)
        if (e->selected)
            chosen.push_back (e);
    if (chosen.size() == 1)
        return chosen.front();
    if (chosen.empty())
        chosen = hits;
    KSRiffElementBase* best = nullptr;
    float bestDistance = 0.0f;
    for (auto* e : chosen)
    {
        const float d = distance ({ (float) x, (float) y }, pixelOf (RiffLimits::velocityLaneId, e->begin, (float) e->velocity));
        // The strict comparison lets the earlier entry in the lane win a tie.
        if (best == nullptr || d < bestDistance)
        {
            best = e;
            bestDistance = d;
        }
    }
    return best;
}

// Updates the hover state and asks for a repaint or a new cursor just where something changed,
// since moves arrive in quick succession.
void ControllerMap::mouseMove (const juce::MouseEvent& e)
{
    const int lane = getCurrentLane();
    const auto pointer = e.getPosition();
    // Outside a controller lane no point or handle can be hovered, so those are dropped before the
    // velocity lane is looked at.
    if (getCurrentSlot() < 0 || lane < 0)
    {
        overPoint = overHandle = false;
        toolManager->hoverPoint.reset();
        hoverHandle.reset();
        if (getCurrentSlot() >= 0 && lane == RiffLimits::velocityLaneId)
        {
            auto* entry = findVelocityEntryAt (pointer.x, pointer.y);
            // The cursor depends on whether there is an entry, not on which one, so going from one
            // entry to the next needs just the repaint.
            if ((entry != nullptr) != (hoverEntry != nullptr))
                juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
            if (entry != hoverEntry)
            {
                hoverEntry = entry;
                repaint();
            }
        }
        return;
    }
    hoverEntry = nullptr;
    const auto points = visiblePoints (lane);
    const float f = ((float) pointer.x - 10.0f) / *pxPerTick;
    const auto px = [&] (const ControlPointPtr& p) { return pixelOf (lane, p->tick, p->value); };
    const auto pf = pointer.toFloat();

    // A first guess by tick; the two loops after it widen the range by pixels, which is what the
    // tolerances are measured in.
    size_t start = (size_t) (std::lower_bound (points.begin(), points.end(), (int) (f - 4.0f),
                                               [] (const ControlPointPtr& p, int t) { return p->tick < t; })
                             - points.begin());
    size_t end = start;
    while (end < points.size() && px (points[end]).x <= pf.x + 4.0f)
        ++end;
    size_t begin = start;
    // Goes back past the points within 4 px and takes in one more, because the segment under the
    // pointer starts at that point.
    while (begin > 0)
    {
        --begin;
        if (px (points[begin]).x < pf.x - 4.0f)
            break;
    }

    ControlPointPtr hit, candidate;
    bool handleHit = false;
    for (size_t i = begin; i < end; ++i)
    {
        const auto& p = points[i];
        if (hit == nullptr && distance (px (p), pf) < pointTolerance)
            hit = p;
        // A segment qualifies if it starts at or before the pointer and is long enough for a
        // handle; a later one replaces an earlier. The neighbour is checked against the full list,
        // as the segment's end can lie beyond the searched range.
        if (i + 1 < points.size() && drawable (*p, *points[i + 1]) && (float) p->tick <= f
            && distance (px (p), px (points[i + 1])) > minimumHandleSegment)
        {
            candidate = p;
            const auto c = p->getCurveHandle();
            if (distance (pixelOf (lane, c.tick, c.value), pf) <= handleTolerance)
                handleHit = true;
        }
    }

    // The second test catches a flag that no longer agrees with the stored point, for instance
    // after one of them was reset alone.
    if (hit != toolManager->hoverPoint || (hit != nullptr) != overPoint)
    {
        toolManager->hoverPoint = hit;
        overPoint = hit != nullptr;
        if (hit != nullptr)
            dragAnchor = { hit->tick, hit->value };
        // The mode and the flags have to be settled before the cursor is refreshed, since
        // getMouseCursor reads them.
        toolManager->updateMode();
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        repaint();
    }
    if (handleHit != overHandle)
    {
        overHandle = handleHit;
        juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        repaint();
    }
    if (candidate != hoverHandle)
    {
        hoverHandle = candidate;
        repaint();
    }
}

juce::MouseCursor ControllerMap::getMouseCursor()
{
    // Draw and erase keep their own cursor even over a point or handle; the hand is considered
    // only in the other modes.
    const int mode = toolManager->getMode();
    if (mode == EditToolManager::draw || mode == EditToolManager::erase)
        return EditToolManager::getCursor (mode, cursorScale);
    const int lane = getCurrentLane();
    if (middleDown || (lane >= 0 && (overHandle || overPoint)) || (lane == RiffLimits::velocityLaneId && hoverEntry != nullptr))
        return juce::MouseCursor::PointingHandCursor;
    return juce::MouseCursor::NormalCursor;
}

// Drops hover state that no longer fits the lane, for use after its contents change without the
// mouse moving.
void ControllerMap::refreshHover()
{
    const int lane = getCurrentLane();
    const auto inLane = [this, lane] (const ControlPointPtr& p) {
        // Points are looked up by identity, so one that was replaced by an equal copy counts as
        // gone.
        const auto* l = lane >= 0 ? laneObject (lane) : nullptr;
        return p != nullptr && l != nullptr && l->findPoint (p.get()) != l->points.end();
    };
    if (overPoint && ! inLane (toolManager->hoverPoint))
    {
        toolManager->hoverPoint.reset();
        overPoint = false;
    }
    if (hoverHandle != nullptr && ! inLane (hoverHandle))
        hoverHandle.reset();
    if (hoverHandle != nullptr)
    {
        const auto mouse = getMouseXYRelative();
        // Each test guards the next: the segment is examined only once a following point is known
        // to exist.
        bool keep = getLocalBounds().contains (mouse) && hoverHandle->next != nullptr && drawable (*hoverHandle, *hoverHandle->next);
        if (keep)
        {
            const auto c = hoverHandle->getCurveHandle();
            // The pointer may be further from the handle than a hit requires, so the handle
            // doesn't vanish as soon as the pointer strays a little.
            keep = distance (pixelOf (lane, c.tick, c.value), mouse.toFloat()) <= minimumHandleSegment;
        }
        if (! keep)
        {
            overHandle = false;
            hoverHandle.reset();
        }
    }
    else
    {
        overHandle = false;
    }
    // The velocity lane's entry may be gone with its note.
    if (hoverEntry != nullptr)
    {
        // The list is searched for the address alone. The entry isn't dereferenced, because it may
        // already have been deleted.
        const auto& list = riff().velocityLane.elements;
        if (std::find (list.begin(), list.end(), hoverEntry) == list.end())
            hoverEntry = nullptr;
    }
    repaint();
}

// Forgets the hover state without checking it. The velocity entry is a plain pointer that keeps
// nothing alive, so it mustn't outlast its element.
void ControllerMap::clearHover()
{
    overPoint = overHandle = false;
    hoverHandle.reset();
    toolManager->hoverPoint.reset();
    hoverEntry = nullptr;
    repaint();
}
