#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

// The wave-digital circuit kit: one-port elements joined by two-child series
// and parallel adaptors under a root (a triode with three ports, or an ideal
// voltage source). Everything is double precision, in volts and ohms.
//
// Each circuit is a fixed tree whose node types are template arguments of
// its adaptors, so a sample's reflected pass (leaves up) and incident pass
// (root down) compile into straight-line code: no virtual call, no
// allocation and no test of a node's kind while stepping. A circuit owns its
// nodes as members, built children first; adaptors refer to them. Port
// resistances and gammas are fixed when the circuit is built.
//
// Wave-state snapshots (XML) restore every wave of a circuit, so a tube
// stage can start at its settled operating point. Loaders read by position:
// tags are only for the reader's benefit. An attribute that is not a number
// reads as 0; missing children, and everything below them, stay as they are.
//
// Threads: a circuit is built and loaded on the building thread and then
// stepped on the audio thread only.
struct WdfNode
{
    WdfNode (double portResistance, std::string nodeName) : R (portResistance), name (std::move (nodeName)) {}

    // Changes the port resistance while keeping the port's voltage and current.
    void setPortResistance (double newR) noexcept;

    double voltage() const noexcept { return (a + b) * 0.5; }

    // "a" and "b" from a snapshot element set the waves; other attributes are ignored.
    void readWaves (const juce::XmlElement& e);

    double R;
    double a = 0.0;
    double b = 0.0;
    std::string name;
};

namespace WdfSnapshot
{
    // A wave as snapshots carry it: a plain decimal with 20 digits after the point.
    juce::String formatNumber (double value);
    // The document as text: the UTF-8 prolog, an empty line, the element.
    juce::String toText (const juce::XmlElement& document);
    // Null for text that does not parse.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // Sets target from the attribute when present (non-numbers read as 0).
    void readAttribute (const juce::XmlElement& e, const char* attribute, double& target);
    // The element for a node with its waves; the caller adds it to a parent.
    juce::XmlElement* createNodeElement (juce::XmlElement& parent, const WdfNode& node);
}

//==============================================================================
// Leaves.

// The resistance a circuit shows at zero frequency; this stands for an open circuit.
constexpr double wdfOpenCircuit = 1e66;

// A plain one-port with its conductances as built.
struct WdfLeaf : WdfNode
{
    WdfLeaf (double resistance, std::string nodeName)
        : WdfNode (resistance, std::move (nodeName)), G (1.0 / resistance), halfG (0.5 / resistance)
    {
    }

    double G, halfG;
};

// Reflects its stored b, which nothing but a snapshot changes.
struct WdfResistor : WdfNode
{
    WdfResistor (double resistance, std::string nodeName) : WdfNode (resistance, std::move (nodeName)) {}

    double reflected() noexcept { return b; }
    void incident (double wave) noexcept { a = wave; }
    double dcResistance() const noexcept { return R; }
    template <class Visit>
    void visitState (Visit&&) noexcept
    {
    }

    void loadState (const juce::XmlElement& e);
    void writeState (juce::XmlElement& parent) const { WdfSnapshot::createNodeElement (parent, *this); }
};

// Reflects the wave it received one sample earlier. A negative capacitance
// gives a negative port resistance and follows the same rules.
struct WdfCapacitor : WdfNode
{
    WdfCapacitor (double capacitance, double samplePeriod, std::string nodeName)
        : WdfNode (samplePeriod / (2.0 * capacitance), std::move (nodeName)), T (samplePeriod), C (capacitance)
    {
    }

    double reflected() noexcept
    {
        b = a;
        return b;
    }
    void incident (double wave) noexcept { a = wave; }
    double dcResistance() const noexcept { return wdfOpenCircuit; }
    // The wave it will reflect next: the whole of its state.
    template <class Visit>
    void visitState (Visit&& visit)
    {
        visit (a);
    }

    void loadState (const juce::XmlElement& e);
    void writeState (juce::XmlElement& parent) const { WdfSnapshot::createNodeElement (parent, *this); }

    double T, C;
};

// A voltage source Vs behind its series resistance.
struct WdfResistiveSource : WdfNode
{
    WdfResistiveSource (double sourceVoltage, double seriesResistance, std::string nodeName)
        : WdfNode (seriesResistance, std::move (nodeName)), Vs (sourceVoltage)
    {
    }
    WdfResistiveSource (int sourceVolts, double seriesResistance, std::string nodeName)
        : WdfResistiveSource ((double) sourceVolts, seriesResistance, std::move (nodeName))
    {
    }

    double reflected() noexcept
    {
        b = Vs;
        return b;
    }
    void incident (double wave) noexcept { a = wave; }
    template <class Visit>
    void visitState (Visit&&) noexcept
    {
    }

    void loadState (const juce::XmlElement& e);
    void writeState (juce::XmlElement& parent) const;

    double Vs;
};

//==============================================================================
// Adaptors. gamma = R1 / (R1 + R2), from the children as built.

namespace WdfDetail
{
    void readWaves (const juce::XmlElement& e, WdfNode& node);

    template <class Child1, class Child2>
    void loadChildren (const juce::XmlElement& e, Child1& child1, Child2& child2)
    {
        if (auto* first = e.getFirstChildElement())
        {
            child1.loadState (*first);
            if (auto* second = first->getNextElement())
                child2.loadState (*second);
        }
    }
}

template <class Child1, class Child2>
struct WdfSeriesAdaptor : WdfNode
{
    WdfSeriesAdaptor (Child1& c1, Child2& c2, std::string nodeName)
        : WdfNode (c1.R + c2.R, std::move (nodeName)), child1 (c1), child2 (c2), gamma (c1.R / (c1.R + c2.R))
    {
    }

    double reflected() noexcept
    {
        b = -(child1.reflected() + child2.reflected());
        return b;
    }

    double dcResistance() const noexcept
    {
        return std::min (child1.dcResistance() + child2.dcResistance(), wdfOpenCircuit);
    }

    void incident (double wave) noexcept
    {
        a = wave;
        const double a1 = child1.b - gamma * (wave + child1.b + child2.b);
        const double a2 = -(wave + a1);
        child1.incident (a1);
        child2.incident (a2);
    }

    // Every capacitor below, child 1's first.
    template <class Visit>
    void visitState (Visit&& visit)
    {
        child1.visitState (visit);
        child2.visitState (visit);
    }

    void loadState (const juce::XmlElement& e)
    {
        WdfDetail::readWaves (e, *this);
        WdfDetail::loadChildren (e, child1, child2);
    }

    void writeState (juce::XmlElement& parent) const
    {
        auto* e = WdfSnapshot::createNodeElement (parent, *this);
        child1.writeState (*e);
        child2.writeState (*e);
    }

    Child1& child1;
    Child2& child2;
    double gamma;
};

template <class Child1, class Child2>
struct WdfParallelAdaptor : WdfNode
{
    WdfParallelAdaptor (Child1& c1, Child2& c2, std::string nodeName)
        : WdfNode (c1.R * c2.R / (c1.R + c2.R), std::move (nodeName)), child1 (c1), child2 (c2),
          gamma (c1.R / (c1.R + c2.R))
    {
    }

    double reflected() noexcept
    {
        const double b1 = child1.reflected();
        const double b2 = child2.reflected();
        b = b1 + gamma * (b2 - b1);
        return b;
    }

    // An open child leaves the other's value.
    double dcResistance() const noexcept
    {
        const double d1 = child1.dcResistance(), d2 = child2.dcResistance();
        if (d1 >= wdfOpenCircuit)
            return std::min (d2, wdfOpenCircuit);
        if (d2 >= wdfOpenCircuit)
            return d1;
        return std::min (d1 * d2 / (d1 + d2), wdfOpenCircuit);
    }

    void incident (double wave) noexcept
    {
        a = wave;
        const double diff = child2.b - child1.b;
        const double a1 = wave + gamma * diff;
        child1.incident (a1);
        child2.incident (a1 - diff);
    }

    // Every capacitor below, child 1's first.
    template <class Visit>
    void visitState (Visit&& visit)
    {
        child1.visitState (visit);
        child2.visitState (visit);
    }

    void loadState (const juce::XmlElement& e)
    {
        WdfDetail::readWaves (e, *this);
        WdfDetail::loadChildren (e, child1, child2);
    }

    void writeState (juce::XmlElement& parent) const
    {
        auto* e = WdfSnapshot::createNodeElement (parent, *this);
        child1.writeState (*e);
        child2.writeState (*e);
    }

    Child1& child1;
    Child2& child2;
    double gamma;
};

//==============================================================================
// The star (Y) equivalent of a delta of a resistance R and capacitances Ca
// and Cb, one node per star element. Each holds its two or three elements
// and is itself the adaptor over them.

struct WdfCapResElements
{
    WdfCapacitor cap;
    WdfResistor res;
};

// "zc": Cb in parallel with R Ca / (Ca + Cb).
struct WdfParallelRC : WdfCapResElements, WdfParallelAdaptor<WdfCapacitor, WdfResistor>
{
    WdfParallelRC (double T, double R, double Ca, double Cb, std::string nodeName);
};

// "zb": Ca in parallel with R Cb / (Ca + Cb).
struct WdfParallelCR : WdfCapResElements, WdfParallelAdaptor<WdfCapacitor, WdfResistor>
{
    WdfParallelCR (double T, double R, double Ca, double Cb, std::string nodeName);
};

struct WdfRCNetworkElements
{
    WdfCapacitor minusCap;
    WdfResistor minusRes;
    WdfParallelAdaptor<WdfCapacitor, WdfResistor> negative;
    WdfCapacitor cap;
};

// "za": Ca + Cb in series with the parallel of -(Ca + Cb) and -R Ca Cb / (Ca + Cb)^2.
struct WdfRCNetwork : WdfRCNetworkElements, WdfSeriesAdaptor<WdfCapacitor, WdfParallelAdaptor<WdfCapacitor, WdfResistor>>
{
    WdfRCNetwork (double T, double R, double Ca, double Cb, std::string nodeName);
};

//==============================================================================
// Roots.

// An ideal voltage source E driving a tree: one sample sets 2E, takes the
// tree's reflected wave a and sends back 2E - a, so the tree's port sits at E.
struct WdfSourceRoot
{
    explicit WdfSourceRoot (std::string rootName) : name (std::move (rootName)) {}

    template <class Tree>
    void step (Tree& tree, double sourceVoltage) noexcept
    {
        twiceE = 2.0 * sourceVoltage;
        a = tree.reflected();
        b = twiceE - a;
        tree.incident (b);
    }

    double a = 0.0;
    double b = 0.0;
    std::string name;
    double twiceE = 0.0;
};

// A triode over three subtrees: port 0 the grid, 1 the cathode, 2 the plate.
// The solver gives the port voltages for the incident waves; each port then
// reflects 2V - a. A solver provides
//     bool solve (const double (&a)[3], double (&V)[3]);  // a failed solve leaves V = a
//     void prime (const double (&a)[3], const double (&b)[3]);
// and was built from the same three port resistances.
template <class Solver>
struct WdfTriodeRoot
{
    enum Port
    {
        grid = 0,
        cathode = 1,
        plate = 2
    };

    WdfTriodeRoot (const WdfNode& gridTop, const WdfNode& cathodeTop, const WdfNode& plateTop, Solver& s,
                   std::string rootName)
        : R { gridTop.R, cathodeTop.R, plateTop.R }, name (std::move (rootName)), solver (s)
    {
    }

    void solve() noexcept
    {
        solver.solve (a, V);
        reflect();
    }

    // Each port reflects 2V - a. A wave that is not finite (a broken input)
    // goes out as 0, so it never settles in the subtrees' state.
    void reflect() noexcept
    {
        for (int i = 0; i < 3; ++i)
        {
            const double wave = 2.0 * V[i] - a[i];
            b[i] = std::isfinite (wave) ? wave : 0.0;
        }
    }

    // "ag", "ak", "ap", "bg", "bk", "bp" set the waves; anything else is
    // ignored. The solver then starts from the loaded operating point.
    void loadState (const juce::XmlElement& e)
    {
        for (int i = 0; i < e.getNumAttributes(); ++i)
        {
            const auto attribute = e.getAttributeName (i);
            if (attribute.length() < 2)
                continue;
            const int port = portOfLetter (attribute[1]);
            if (port < 0)
                continue;
            const double value = e.getAttributeValue (i).getDoubleValue();
            if (attribute[0] == 'a')
                a[port] = value;
            else if (attribute[0] == 'b')
                b[port] = value;
        }
        solver.prime (a, b);
    }

    void writeState (juce::XmlElement& parent) const
    {
        auto* e = parent.createNewChildElement (juce::String (name));
        static const char* const letters[3] = { "g", "k", "p" };
        for (int i = 0; i < 3; ++i)
            e->setAttribute (juce::String ("a") + letters[i], WdfSnapshot::formatNumber (a[i]));
        for (int i = 0; i < 3; ++i)
            e->setAttribute (juce::String ("b") + letters[i], WdfSnapshot::formatNumber (b[i]));
        for (int i = 0; i < 3; ++i)
            e->setAttribute (juce::String ("V") + letters[i], WdfSnapshot::formatNumber ((a[i] + b[i]) * 0.5));
    }

    double a[3] = {};
    double b[3] = {};
    double R[3];
    double V[3] = {};
    std::string name;
    Solver& solver;

private:
    static int portOfLetter (juce::juce_wchar c) noexcept { return c == 'g' ? 0 : (c == 'k' ? 1 : (c == 'p' ? 2 : -1)); }
};

// The pattern of every triode stage: a grid source ("Vsrc", its Vs the
// stage's input), a cathode subtree and a plate subtree under a triode root.
// The concrete stage owns the nodes, the solver and the root (built last,
// from the finished subtrees) and hands references to this base.
template <class Solver, class Cathode, class Plate>
class WdfTriodeStage
{
public:
    WdfTriodeStage (std::string stageName, WdfTriodeRoot<Solver>& r, WdfResistiveSource& gridSource, Cathode& cathodeTop,
                    Plate& plateTop)
        : name (std::move (stageName)), root (r), grid (gridSource), cathode (cathodeTop), plate (plateTop)
    {
    }

    // One sample: set the grid source's Vs first, read node voltages after.
    void step() noexcept
    {
        root.a[0] = grid.reflected();
        root.a[1] = cathode.reflected();
        root.a[2] = plate.reflected();
        root.solve();
        grid.incident (root.b[0]);
        cathode.incident (root.b[1]);
        plate.incident (root.b[2]);
    }

    // From a snapshot's document element: its first child is the root;
    // the first "subtrees" child holds the grid source, the cathode and
    // the plate subtree, by position.
    void loadState (const juce::XmlElement& document)
    {
        auto* first = document.getFirstChildElement();
        if (first == nullptr)
            return;
        root.loadState (*first);
        auto* subtrees = document.getChildByName ("subtrees");
        if (subtrees == nullptr)
            return;
        auto* e = subtrees->getFirstChildElement();
        if (e == nullptr)
            return;
        grid.loadState (*e);
        if ((e = e->getNextElement()) == nullptr)
            return;
        cathode.loadState (*e);
        if ((e = e->getNextElement()) != nullptr)
            plate.loadState (*e);
    }

    // False (and nothing changes) for text that does not parse.
    bool loadState (const juce::String& snapshotText)
    {
        auto document = WdfSnapshot::parse (snapshotText);
        if (document == nullptr)
            return false;
        loadState (*document);
        return true;
    }

    std::unique_ptr<juce::XmlElement> writeState() const
    {
        auto document = std::make_unique<juce::XmlElement> (juce::String (name));
        root.writeState (*document);
        auto* subtrees = document->createNewChildElement ("subtrees");
        grid.writeState (*subtrees);
        cathode.writeState (*subtrees);
        plate.writeState (*subtrees);
        return document;
    }

    const std::string& getName() const noexcept { return name; }

    // Every capacitor of the cathode and plate subtrees (the grid source has none).
    template <class Visit>
    void visitState (Visit&& visit)
    {
        cathode.visitState (visit);
        plate.visitState (visit);
    }

    WdfTriodeRoot<Solver>& getRoot() noexcept { return root; }

protected:
    std::string name;
    WdfTriodeRoot<Solver>& root;
    WdfResistiveSource& grid;
    Cathode& cathode;
    Plate& plate;
};
