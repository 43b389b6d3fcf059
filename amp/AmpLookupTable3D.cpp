/*
 * Computes tables of triode current with a solver, stores them as cache file bytes, reads them
 * back and interpolates in them. Computing and reading share one layout: a leading zero word, then
 * for each table a 40-byte header and its floats, z running fastest. Reading passes every table
 * through create, and only when the whole input is accepted does the tree insert them by x, y and
 * z range. A solver then asks find for the table around its point and calls evaluate on it.
 * Evaluating moves the table's cached cell, so one table object must not be used from two threads
 * at once.
 */
#include "amp/AmpLookupTable3D.h"

#include "amp/TriodeIpSolver.h"
#include "base/KSAtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr juce::uint32 tableMarker = 0xFEFEFEFEu;
    // Marker, three counts and six bounds at four bytes each: 4 + 12 + 24 = 40. The step is not
    // stored; create derives it again.
    constexpr size_t tableHeaderBytes = 40;
    constexpr juce::int64 maxFileBytes = 256 * 1024 * 1024;

    // Each knot is multiplied out from the first, so rounding does not build up along the axis.
    // From -1 with step 0.5 and count 3 the knots are -1, -0.5 and 0.
    std::vector<float> knotsOf (float first, float step, int count)
    {
        std::vector<float> knots ((size_t) count);
        for (int n = 0; n < count; ++n)
            knots[(size_t) n] = first + (float) n * step;
        return knots;
    }

    // Two points make the one cell that interpolation needs, and keep the count - 1 that create
    // divides by above zero.
    bool validAxis (int count, float first, float last) noexcept
    {
        return count >= 2 && std::isfinite (first) && std::isfinite (last) && last > first;
    }

    // The cell of one axis: refound only when the point leaves the cached one.
    inline void locateAxis (double v, float first, float invStep, const std::vector<float>& knots, int& cell,
                            double& low, double& high, double& toLow, double& toHigh) noexcept
    {
        // A point exactly on a border stays in the cached cell. A NaN fails both tests, so it
        // keeps the cached cell too and comes out as a NaN result.
        if (v < low || v > high)
        {
            // With first -1, step 0.5 and five knots, 0.2 gives floor (2.4) = 2, the cell from 0
            // to 0.5. A value of 9 gives 20 and is held to the last cell, 3. The limit is applied
            // while still a double, because casting a value too large for an int is undefined.
            const double position = std::floor ((v - (double) first) * (double) invStep);
            const int last = (int) knots.size() - 2;
            // Also catches NaN: the comparisons are false and the cell stays at 0.
            cell = position > 0.0 ? (position < (double) last ? (int) position : last) : 0;
            low = knots[(size_t) cell];
            high = knots[(size_t) cell + 1];
        }
        // Outside the grid one of the two distances is negative, so the edge cell's line is
        // carried on beyond the grid; the value is not held at the edge.
        toLow = v - low;
        toHigh = high - v;
    }

    void writeInt (juce::MemoryOutputStream& out, juce::uint32 v)
    {
        out.writeInt ((int) v);
    }
} // namespace

//==============================================================================
std::unique_ptr<AmpLookupTable3D> AmpLookupTable3D::create (int nx, int ny, int nz, float x0, float x1, float y0,
                                                            float y1, float z0, float z1, std::vector<float> values)
{
    // This must pass before the steps are worked out, which divide by count - 1 and then by the
    // step itself.
    if (! (validAxis (nx, x0, x1) && validAxis (ny, y0, y1) && validAxis (nz, z0, z1)))
        return nullptr;
    if ((size_t) nx * (size_t) ny * (size_t) nz != values.size())
        return nullptr;

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<AmpLookupTable3D> t (new AmpLookupTable3D());
    t->nx = nx;
    t->ny = ny;
    t->nz = nz;
    t->x0 = x0;
    t->x1 = x1;
    t->y0 = y0;
    t->y1 = y1;
    t->z0 = z0;
    t->z1 = z1;
    // The step comes from the bounds, so count - 1 steps span the axis: 0 to 300 with 61 points
    // gives 5.
    t->dx = (x1 - x0) / (float) (nx - 1);
    t->dy = (y1 - y0) / (float) (ny - 1);
    t->dz = (z1 - z0) / (float) (nz - 1);
    t->invDx = 1.0f / t->dx;
    t->invDy = 1.0f / t->dy;
    t->invDz = 1.0f / t->dz;
    // The corner weights are plain products of distances and add up to the cell's volume. One
    // multiplication by this at the end scales them to a sum of 1.
    t->invVolume = 1.0 / ((double) t->dx * (double) t->dy * (double) t->dz);

    // Filled while it can still be changed, then held as const: copies of the table point to the
    // same block, so nothing may write to it afterwards.
    auto block = std::make_shared<Block>();
    block->values = std::move (values);
    block->knotsX = knotsOf (x0, t->dx, nx);
    block->knotsY = knotsOf (y0, t->dy, ny);
    block->knotsZ = knotsOf (z0, t->dz, nz);
    t->block = std::move (block);

    // The cache has to start on the real bounds of cell 0. With the default zeros, a first point
    // at exactly 0 would pass as inside a cell of no width and get zero weights.
    t->xLow = t->block->knotsX[0];
    t->xHigh = t->block->knotsX[1];
    t->yLow = t->block->knotsY[0];
    t->yHigh = t->block->knotsY[1];
    t->zLow = t->block->knotsZ[0];
    t->zHigh = t->block->knotsZ[1];
    return t;
}

void AmpLookupTable3D::locateCell (double x, double y, double z) noexcept
{
    // The axes are cached separately, so a point that crosses only an x border searches only x
    // again.
    locateAxis (x, x0, invDx, block->knotsX, cellX, xLow, xHigh, toLowX, toHighX);
    locateAxis (y, y0, invDy, block->knotsY, cellY, yLow, yHigh, toLowY, toHighY);
    locateAxis (z, z0, invDz, block->knotsZ, cellZ, zLow, zHigh, toLowZ, toHighZ);

    // Bit 4 of the corner picks the upper x, bit 2 the upper y and bit 1 the upper z. An upper
    // corner is weighted by the distance to the lower side, so it gains as the point nears it:
    // corner 5 gets toLowX * toHighY * toLowZ.
    for (int corner = 0; corner < 8; ++corner)
        weights[corner] =
            ((corner & 4) ? toLowX : toHighX) * ((corner & 2) ? toLowY : toHighY) * ((corner & 1) ? toLowZ : toHighZ);
}

// Along one axis with values 2 and 4 on a cell 0.5 wide, a point 0.1 above the lower knot gives (2
// * 0.4 + 4 * 0.1) / 0.5 = 2.4.
double AmpLookupTable3D::evaluate (double x, double y, double z) noexcept
{
    locateCell (x, y, z);
    double sum = 0.0;
    for (int corner = 0; corner < 8; ++corner)
        sum += (double) value (cellX + ((corner >> 2) & 1), cellY + ((corner >> 1) & 1), cellZ + (corner & 1))
               * weights[corner];
    return sum * invVolume;
}

// Both slopes belong to the located cell alone, so they can jump when the point crosses into the
// next one, while the value stays continuous apart from rounding.
double AmpLookupTable3D::evaluate (double x, double y, double z, double& slopeX, double& slopeY) noexcept
{
    locateCell (x, y, z);
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const int i = (corner >> 2) & 1, j = (corner >> 1) & 1, k = corner & 1;
        const double v = (double) value (cellX + i, cellY + j, cellZ + k);
        sum += v * weights[corner];
        // d(weight)/dx: the x factor (toLow or toHigh) becomes +1 or -1.
        const double wz = k ? toLowZ : toHighZ;
        // The x distance is left out but the sum is still divided by the whole volume, which
        // supplies the 1 / dx of a slope: values 2 and 4 across 0.5 give (4 - 2) / 0.5 = 4.
        sx += v * (i ? 1.0 : -1.0) * (j ? toLowY : toHighY) * wz;
        sy += v * (j ? 1.0 : -1.0) * (i ? toLowX : toHighX) * wz;
    }
    slopeX = sx * invVolume;
    slopeY = sy * invVolume;
    return sum * invVolume;
}

bool AmpLookupTable3D::isDefinitelyGreater (float a, float b) noexcept
{
    // The margin grows with the larger magnitude. Near 300 it is about 0.000036, more than the gap
    // between neighbouring floats there, so two neighbours count as equal. A NaN on either side
    // gives false.
    return a - b > 1.1920929e-7f * std::max (std::abs (a), std::abs (b));
}

int AmpLookupTable3D::countFor (float first, float last, float step) noexcept
{
    // Rounding absorbs a step that has no exact float form: 0 to 1 by 0.1 is 10 steps and so 11
    // points.
    const float steps = std::round ((last - first) / step);
    // Written as a negation so that NaN, as from 0 / 0, is refused too. The upper limit comes
    // before the cast to int, and the 0 returned is a count validAxis rejects.
    if (! (steps >= 1.0f && steps < 1.0e8f))
        return 0;
    return (int) steps + 1;
}

//==============================================================================
juce::MemoryBlock AmpLookupTable3D::computeFile (const std::vector<AmpTableSpec>& specs, TriodeIpSolver& solver,
                                                 const std::function<bool()>& shouldStop)
{
    juce::MemoryOutputStream out;
    // The reader refuses input whose first word is not zero.
    out.writeInt (0);

    const double threshold = solver.gridThreshold();
    std::vector<float> row;
    for (const auto& spec : specs)
    {
        const int nx = countFor (spec.x0, spec.x1, spec.dx);
        const int ny = countFor (spec.y0, spec.y1, spec.dy);
        const int nz = countFor (spec.z0, spec.z1, spec.dz);
        // One unusable description drops the tables already computed as well, so the result is
        // either complete or empty.
        if (! (validAxis (nx, spec.x0, spec.x1) && validAxis (ny, spec.y0, spec.y1)
               && validAxis (nz, spec.z0, spec.z1)))
            return {};

        // The order of these ten fields is the one readTables picks them out by number.
        writeInt (out, tableMarker);
        out.writeInt (nx);
        out.writeInt (ny);
        out.writeInt (nz);
        for (float bound : { spec.x0, spec.x1, spec.y0, spec.y1, spec.z0, spec.z1 })
            out.writeFloat (bound);

        row.resize ((size_t) nz);
        float x = spec.x0;
        for (int ix = 0; ix < nx; ++ix, x += spec.dx)
        {
            // Asked once per x slice, so a stop can wait for up to ny * nz points to be solved.
            if (shouldStop && shouldStop())
                return {};
            float y = spec.y0;
            for (int iy = 0; iy < ny; ++iy, y += spec.dy)
            {
                float z = spec.z0;
                for (int iz = 0; iz < nz; ++iz, z += spec.dz)
                {
                    float v = 1.0f;
                    // The solve without grid current comes first and counts only if the grid
                    // voltage it finds, relative to the cathode, is at or below the threshold.
                    // Otherwise the point is solved again with grid current. The solver takes the
                    // z coordinate first, then x and y.
                    if (solver.solveNoGrid (z, x, y) && solver.Vg - solver.Vk <= threshold)
                        v = (float) solver.i;
                    else if (solver.solveWithGrid (z, x, y))
                        v = (float) solver.i;
                    row[(size_t) iz] = v;
                }
                for (float v : row)
                    out.writeFloat (v);
            }
        }
    }
    return out.getMemoryBlock();
}

bool AmpLookupTable3D::writeFile (const juce::File& path, const std::vector<AmpTableSpec>& specs,
                                  TriodeIpSolver& solver, const std::function<bool()>& shouldStop)
{
    // With no descriptions the file would hold only the leading zero, which the reader refuses.
    if (specs.empty())
        return false;
    // Everything is computed in memory before the path is touched, so a stop or a bad description
    // leaves an existing file as it was.
    const auto bytes = computeFile (specs, solver, shouldStop);
    if (bytes.isEmpty())
        return false;
    return KSAtomicFile::replaceWithData (path, bytes.getData(), bytes.getSize());
}

//==============================================================================
AmpTableTree::Node::Node (const Node& other)
    : min (other.min), max (other.max), step (other.step), children (other.children),
      table (other.table != nullptr ? std::make_unique<AmpLookupTable3D> (*other.table) : nullptr)
{
}

AmpTableTree::Node& AmpTableTree::Node::operator= (const Node& other)
{
    if (this != &other)
    {
        // The copy is finished before the old contents go, so a failed allocation changes nothing,
        // and other may even be a node below this one.
        Node copy (other);
        *this = std::move (copy);
    }
    return *this;
}

AmpTableTree::Node& AmpTableTree::childFor (std::vector<Node>& children, float min, float max, float step)
{
    // Only the bounds identify a node. The step of a later table with the same bounds is not
    // compared, and the node keeps its first one.
    for (auto& child : children)
        if (child.min == min && child.max == max)
            return child;

    Node node;
    node.min = min;
    node.max = max;
    node.step = step;
    children.push_back (std::move (node));
    // findChild searches by binary search and needs this order. Sorting moves the nodes about, so
    // the new one is looked up again before a reference to it is returned.
    std::stable_sort (children.begin(), children.end(), [] (const Node& a, const Node& b) { return a.min < b.min; });
    for (auto& child : children)
        if (child.min == min && child.max == max)
            return child;
    jassertfalse;
    return children.back();
}

void AmpTableTree::insert (std::unique_ptr<AmpLookupTable3D> table)
{
    if (table == nullptr)
        return;
    // Each reference stays good through the next call, which changes only the list one level
    // further down.
    auto& xNode = childFor (root, table->x0, table->x1, table->dx);
    auto& yNode = childFor (xNode.children, table->y0, table->y1, table->dy);
    auto& zNode = childFor (yNode.children, table->z0, table->z1, table->dz);
    // A table already here is destroyed, so a pointer that find returned for it is no longer
    // valid.
    zNode.table = std::move (table);
}

AmpTableTree::Node* AmpTableTree::findChild (std::vector<Node>& children, float value) noexcept
{
    if (children.empty() || value < children.front().min || value > children.back().max)
        return nullptr;

    // The last child starting at or below the value, then its right neighbour.
    auto it =
        std::upper_bound (children.begin(), children.end(), value, [] (float v, const Node& n) { return v < n.min; });
    // With ranges 0 to 10 and 10 to 20, the value 15 starts the search at the second and matches
    // it. The value 10 also starts there but is not above that minimum, so the border finds
    // nothing.
    const size_t upper = (size_t) (it - children.begin());
    const size_t first = upper > 0 ? upper - 1 : 0;
    for (size_t n = first; n < std::min (first + 2, children.size()); ++n)
    {
        auto& child = children[n];
        if (std::isnan (child.step))
            return &child;
        if (AmpLookupTable3D::isDefinitelyGreater (value, child.min)
            && AmpLookupTable3D::isDefinitelyGreater (child.max, value))
            return &child;
    }
    return nullptr;
}

AmpLookupTable3D* AmpTableTree::find (double g, double k, double p) noexcept
{
    // The levels follow the table axes, so k is looked up first, then p, then g. The values are
    // narrowed to float to be compared with float bounds.
    auto* xNode = findChild (root, (float) k);
    if (xNode == nullptr)
        return nullptr;
    auto* yNode = findChild (xNode->children, (float) p);
    if (yNode == nullptr)
        return nullptr;
    auto* zNode = findChild (yNode->children, (float) g);
    return zNode != nullptr ? zNode->table.get() : nullptr;
}

int AmpTableTree::numTables() const noexcept
{
    int count = 0;
    for (auto& xNode : root)
        for (auto& yNode : xNode.children)
            for (auto& zNode : yNode.children)
                count += zNode.table != nullptr ? 1 : 0;
    return count;
}

//==============================================================================
namespace
{
    // Fills dest with the next bytes of the stream; false when it ends first.
    bool readFully (juce::InputStream& in, void* dest, size_t numBytes)
    {
        auto* out = static_cast<char*> (dest);
        for (size_t done = 0; done < numBytes;)
        {
            // A stream may deliver less than asked, hence the loop. Its read takes an int, so one
            // request is capped at 1 << 30 bytes.
            const int got = in.read (out + done, (int) std::min<size_t> (numBytes - done, 1 << 30));
            if (got <= 0)
                return false;
            done += (size_t) got;
        }
        return true;
    }

    // The tables of a whole cache file of numBytes bytes, read in order from
    // the stream; false on the first fault. Each table's values are read
    // straight into the vector the table keeps, so a file of tens of
    // megabytes is not held a second time on the way.
    bool readTables (juce::InputStream& in, size_t numBytes, std::vector<std::unique_ptr<AmpLookupTable3D>>& tables)
    {
        char lead[4];
        // The leading int32 is always 0.
        if (numBytes < sizeof (lead) || ! readFully (in, lead, sizeof (lead)) || juce::ByteOrder::littleEndianInt (lead) != 0)
            return false;
        size_t position = sizeof (lead);

        // The number of tables is not stored: reading ends when the bytes are used up exactly, and
        // a remainder too short for a header is a fault.
        while (position < numBytes)
        {
            char header[tableHeaderBytes];
            if (numBytes - position < tableHeaderBytes || ! readFully (in, header, tableHeaderBytes))
                return false;
            position += tableHeaderBytes;
            auto u32 = [&header] (int field) { return juce::ByteOrder::littleEndianInt (header + 4 * field); };
            auto f32 = [&u32] (int field)
            {
                const auto bits = u32 (field);
                float f;
                std::memcpy (&f, &bits, sizeof (f));
                return f;
            };
            if (u32 (0) != tableMarker)
                return false;
            // A stored count above the int range turns negative here, and validAxis refuses it.
            const int nx = (int) u32 (1), ny = (int) u32 (2), nz = (int) u32 (3);
            const float x0 = f32 (4), x1 = f32 (5), y0 = f32 (6), y1 = f32 (7), z0 = f32 (8), z1 = f32 (9);
            if (! (validAxis (nx, x0, x1) && validAxis (ny, y0, y1) && validAxis (nz, z0, z1)))
                return false;

            // Each count is checked against the bytes left before multiplying, so the
            // product cannot overflow.
            const size_t left = (numBytes - position) / 4;
            if ((size_t) nx > left || (size_t) ny > left || (size_t) nz > left)
                return false;
            // With 1000 floats left and 100 by 100 points, the count of 10000 is refused before nz
            // is multiplied in.
            const size_t count = (size_t) nx * (size_t) ny;
            if (count > left || count * (size_t) nz > left)
                return false;

            std::vector<float> values (count * (size_t) nz);
            const size_t valueBytes = values.size() * sizeof (float);
            if (! readFully (in, values.data(), valueBytes))
                return false;
            position += valueBytes;
            // The conversion runs in place: each word is read from its four bytes before the float
            // is written over them.
            const auto* raw = reinterpret_cast<const char*> (values.data());
            for (size_t i = 0; i < values.size(); ++i)
            {
                const auto bits = juce::ByteOrder::littleEndianInt (raw + 4 * i);
                float v;
                std::memcpy (&v, &bits, sizeof (v));
                // A current that is not a number would spread through a circuit's state.
                if (! std::isfinite (v))
                    return false;
                values[i] = v;
            }
            auto table = AmpLookupTable3D::create (nx, ny, nz, x0, x1, y0, y1, z0, z1, std::move (values));
            if (table == nullptr)
                return false;
            tables.push_back (std::move (table));
        }
        return ! tables.empty();
    }
} // namespace

AmpTableTree::ReadResult AmpTableTree::readFile (const juce::File& path)
{
    // Missing and invalid are kept apart because loadOrWrite may write a missing file but deletes
    // an invalid one.
    if (! path.existsAsFile())
        return ReadResult::missing;
    // The tables are tens of megabytes, read by every instance that starts.
    // Far above the largest file the writer makes, nothing larger is loaded.
    juce::FileInputStream in (path);
    const auto size = in.openedOk() ? in.getTotalLength() : -1;
    if (size < 0 || size > maxFileBytes)
        return ReadResult::invalid;
    return readStream (in, (size_t) size);
}

AmpTableTree::ReadResult AmpTableTree::readData (const void* data, size_t numBytes)
{
    const size_t size = data != nullptr ? numBytes : 0;
    // The false means the stream reads the caller's bytes without copying them. They are needed
    // only during this call, as the tables keep their own values.
    juce::MemoryInputStream in (data, size, false);
    return readStream (in, size);
}

AmpTableTree::ReadResult AmpTableTree::readStream (juce::InputStream& in, size_t numBytes)
{
    std::vector<std::unique_ptr<AmpLookupTable3D>> tables;
    if (! readTables (in, numBytes, tables))
        return ReadResult::invalid;
    // Inserted in file order, so of two tables with the same ranges the later one stays.
    for (auto& table : tables)
        insert (std::move (table));
    return ReadResult::read;
}
