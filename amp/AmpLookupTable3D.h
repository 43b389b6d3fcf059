#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class TriodeIpSolver;

// One table's grid as the writer is given it: first, last and step per axis.
struct AmpTableSpec
{
    float x0, x1, dx;
    float y0, y1, dy;
    float z0, z1, dz;
};

// Precomputed triode currents on a uniform 3-D grid: x the cathode, y the
// plate, z the grid incident wave. The values live in one block shared by
// every copy of the table; each copy has its own interpolation cache, so a
// copy belongs to one audio-thread solver.
class AmpLookupTable3D
{
public:
    // Null unless every count is at least 2, the bounds are finite with the
    // last above the first, and values holds nx * ny * nz floats, x slowest.
    static std::unique_ptr<AmpLookupTable3D> create (int nx, int ny, int nz, float x0, float x1, float y0, float y1,
                                                     float z0, float z1, std::vector<float> values);

    // Trilinear interpolation; a point outside the grid uses its nearest edge
    // cell.
    double evaluate (double x, double y, double z) noexcept;
    // The same, with the value's slopes along x and y inside the cell.
    double evaluate (double x, double y, double z, double& slopeX, double& slopeY) noexcept;

    // Finds the cell around the point (indices held to 0..n-2), keeps it for
    // the next call and computes the eight corner weights.
    void locateCell (double x, double y, double z) noexcept;

    // a lies above b by more than single-precision rounding.
    static bool isDefinitelyGreater (float a, float b) noexcept;

    // Computes the tables that `specs` describe with the solver and writes the
    // cache file through a temporary beside it. False, and no file, when a
    // description is unusable, the file cannot be written, or shouldStop
    // returned true.
    static bool writeFile (const juce::File& path, const std::vector<AmpTableSpec>& specs, TriodeIpSolver& solver,
                           const std::function<bool()>& shouldStop = {});
    // The file's bytes for those tables (empty when a description is unusable
    // or on stop).
    static juce::MemoryBlock computeFile (const std::vector<AmpTableSpec>& specs, TriodeIpSolver& solver,
                                          const std::function<bool()>& shouldStop = {});

    static int countFor (float first, float last, float step) noexcept;

    int nx = 0, ny = 0, nz = 0;
    float x0 = 0, x1 = 0, dx = 0, y0 = 0, y1 = 0, dy = 0, z0 = 0, z1 = 0, dz = 0;
    float invDx = 0, invDy = 0, invDz = 0;
    double invVolume = 0;

    float value (int i, int j, int k) const noexcept { return block->values[(size_t) ((i * ny + j) * nz + k)]; }
    const float* valueData() const noexcept { return block->values.data(); }

    // The cell cache.
    int cellX = 0, cellY = 0, cellZ = 0;
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0, zLow = 0, zHigh = 0;
    double toLowX = 0, toHighX = 0, toLowY = 0, toHighY = 0, toLowZ = 0, toHighZ = 0;
    double weights[8] = {};

private:
    AmpLookupTable3D() = default;

    struct Block
    {
        std::vector<float> values, knotsX, knotsY, knotsZ;
    };
    std::shared_ptr<const Block> block;
};

// The tables of one cache file in three levels: cathode ranges, then plate
// ranges, then grid ranges, each level's children sorted by their first
// value. Copies copy the nodes and share the tables' value blocks.
class AmpTableTree
{
public:
    enum class ReadResult
    {
        missing, // no such file: nothing changed
        invalid, // refused whole: nothing changed
        read
    };

    // Reads a cache file and inserts its tables. Every table is checked
    // before any is inserted; a file with a fault anywhere is refused whole.
    ReadResult readFile (const juce::File& path);
    // The same on bytes in memory.
    ReadResult readData (const void* data, size_t numBytes);

    // Takes the table's ranges as they are; a table of the same ranges is
    // replaced.
    void insert (std::unique_ptr<AmpLookupTable3D> table);

    // The table strictly covering (k, p, g), or null: a point on a border
    // between tables or on a grid's outer edge finds none.
    AmpLookupTable3D* find (double g, double k, double p) noexcept;

    bool isEmpty() const noexcept { return root.empty(); }
    int numTables() const noexcept;

private:
    struct Node
    {
        float min = 0, max = 0, step = 0;
        std::vector<Node> children;
        std::unique_ptr<AmpLookupTable3D> table; // level 3 only; a copy has its own cell cache

        Node() = default;
        Node (const Node& other);
        Node& operator= (const Node& other);
        Node (Node&&) noexcept = default;
        Node& operator= (Node&&) noexcept = default;
    };

    static Node* findChild (std::vector<Node>& children, float value) noexcept;
    // The file's numBytes bytes from the stream: checked whole, then inserted.
    ReadResult readStream (juce::InputStream& in, size_t numBytes);
    static Node& childFor (std::vector<Node>& children, float min, float max, float step);

    std::vector<Node> root;
};
