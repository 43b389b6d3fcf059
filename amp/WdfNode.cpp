/*
 * Holds the parts of the wave-digital kit that need no template: rescaling a port's waves, reading
 * and writing them as XML, and building the three star elements. Saving appends one element per
 * node and loading puts the attributes back into the same fields. The star constructors build
 * their elements before the adaptor, which computes its resistance and gamma from them.
 */
#include "amp/WdfNode.h"

#include <cstdio>

void WdfNode::setPortResistance (double newR) noexcept
{
    if (newR == R)
        return;
    // With R at 0 the waves hold no current to keep, and the division below would fail.
    if (R == 0.0)
    {
        R = newR;
        return;
    }
    // Voltage is (a + b) / 2 and current (a - b) / 2R. Going from 100 to 200 ohms with a = 3 and b
    // = 1, k is 1 and the waves become 4 and 0: still 2 V and 0.01 A. An adaptor above keeps the
    // gamma it was built with.
    const double k = newR / (2.0 * R);
    const double newA = (k + 0.5) * a + (0.5 - k) * b;
    // Needs the old a, so it comes before a is replaced.
    b = a + b - newA;
    a = newA;
    R = newR;
}

//==============================================================================
juce::String WdfSnapshot::formatNumber (double value)
{
    // The largest double takes 309 digits before the point, which fits with the sign and 20
    // decimals.
    char text[400];
    std::snprintf (text, sizeof (text), "%.20f", value);
    return juce::String (text);
}

juce::String WdfSnapshot::toText (const juce::XmlElement& document)
{
    // The UTF-8 prolog and an empty line; one element per line, attributes unwrapped.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    format.lineWrapLength = 1 << 20;
    return document.toString (format);
}

std::unique_ptr<juce::XmlElement> WdfSnapshot::parse (const juce::String& text) { return juce::parseXML (text); }

void WdfSnapshot::readAttribute (const juce::XmlElement& e, const char* attribute, double& target)
{
    if (e.hasAttribute (attribute))
        target = e.getStringAttribute (attribute).getDoubleValue();
}

juce::XmlElement* WdfSnapshot::createNodeElement (juce::XmlElement& parent, const WdfNode& node)
{
    // The parent owns the new element, and the order of these calls sets the positions loaders
    // read by.
    auto* e = parent.createNewChildElement (juce::String (node.name));
    e->setAttribute ("a", formatNumber (node.a));
    e->setAttribute ("b", formatNumber (node.b));
    return e;
}

void WdfNode::readWaves (const juce::XmlElement& e)
{
    WdfSnapshot::readAttribute (e, "a", a);
    WdfSnapshot::readAttribute (e, "b", b);
}

void WdfDetail::readWaves (const juce::XmlElement& e, WdfNode& node) { node.readWaves (e); }

//==============================================================================
void WdfResistor::loadState (const juce::XmlElement& e) { WdfDetail::readWaves (e, *this); }

// The loaded a is what the next reflected() sends out, replacing the loaded b.
void WdfCapacitor::loadState (const juce::XmlElement& e) { WdfDetail::readWaves (e, *this); }

void WdfResistiveSource::loadState (const juce::XmlElement& e)
{
    WdfDetail::readWaves (e, *this);
    // reflected() sends Vs and not b, so the waves alone would not restore the source.
    WdfSnapshot::readAttribute (e, "Vs", Vs);
}

void WdfResistiveSource::writeState (juce::XmlElement& parent) const
{
    WdfSnapshot::createNodeElement (parent, *this)->setAttribute ("Vs", WdfSnapshot::formatNumber (Vs));
}

//==============================================================================
WdfParallelRC::WdfParallelRC (double T, double R, double Ca, double Cb, std::string nodeName)
    : WdfCapResElements { WdfCapacitor (Cb, T, "Cap"), WdfResistor (R * Ca / (Ca + Cb), "Res") },
      WdfParallelAdaptor (cap, res, std::move (nodeName))
{
}

WdfParallelCR::WdfParallelCR (double T, double R, double Ca, double Cb, std::string nodeName)
    : WdfCapResElements { WdfCapacitor (Ca, T, "Cap"), WdfResistor (R * Cb / (Ca + Cb), "Res") },
      WdfParallelAdaptor (cap, res, std::move (nodeName))
{
}

// For positive arguments the negative pair has a negative port resistance smaller in size than
// cap's, so the series sum stays positive: 100 ohms for cap and -25 for minusRes give -20 for the
// pair and 80 in all. The adaptors hold references, so a copied network would still point at the
// original's elements.
WdfRCNetwork::WdfRCNetwork (double T, double R, double Ca, double Cb, std::string nodeName)
    : WdfRCNetworkElements { WdfCapacitor (-(Ca + Cb), T, "MinusCap"),
                             WdfResistor (-R * Ca * Cb / ((Ca + Cb) * (Ca + Cb)), "MinusRes"),
                             WdfParallelAdaptor<WdfCapacitor, WdfResistor> (minusCap, minusRes,
                                                                            "Parallel_of_Negative_Res_and_Cap"),
                             WdfCapacitor (Ca + Cb, T, "Cap") },
      WdfSeriesAdaptor (cap, negative, std::move (nodeName))
{
}
