/*
 * Maps decibel levels to pixels and back for a compressor's gain curve, and lets the user drag its
 * threshold and ratio on that graph. The refresh methods turn parameter values and the
 * compressor's display list into cached positions and a path, which paint draws. A drag turns the
 * pointer's row into a value, writes it through the plug-in, updates the cache and repaints.
 * mouseDown opens a change gesture on one parameter and mouseUp closes it, with dragIndex telling
 * which.
 */
#include "ui/fx/CPointPanel.h"
#include "base/KSTranslations.h"

#include "base/KSPluginExtAPI.h"
#include "fx/KSCompV1.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"

#include "KSKitPictures.h"

#include <cmath>

namespace CPointGeometry
{
    namespace
    {
        // 228 - 19 = 209 pixels, so a handle centred on row 9 or row 218 still fits the panel's
        // height.
        constexpr int graphSide = panelHeight - handleSize;
    }

    juce::AffineTransform levelToPixel (float lowest)
    {
        // lowest is negative, so the x scale comes out positive and the y scale negative, which
        // puts louder levels higher up. With -60, an output of -60 dB lands on row 209 + 9 = 218.
        const float c = (float) graphSide;
        return { -c / lowest, 0.0f, (float) (panelHeight - halfHandle), 0.0f, c / lowest, (float) halfHandle };
    }

    juce::AffineTransform pixelToLevel (float lowest) { return levelToPixel (lowest).inverted(); }

    double levelOfRow (int y, float lowest)
    {
        // The y mapping solved for the level, lowest * (y - 9) / 209: with -60, row 9 gives 0 dB
        // and row 218 gives -60.
        return (double) lowest / graphSide * (double) y - (double) halfHandle * lowest / graphSide;
    }

    std::optional<double> thresholdForRow (int y, float lowest)
    {
        const double t = levelOfRow (y, lowest);
        // A row out of range gives nothing rather than the nearest limit, so the drag leaves the
        // last threshold in place.
        if (t > 0.0 || t < (double) thresholdLowest)
            return std::nullopt;
        return t;
    }

    std::optional<double> ratioForRow (int y, double t, int thresholdRow, float lowest)
    {
        if (t >= ratioDragThresholdLimit || y > thresholdRow)
            return std::nullopt;
        const double level = levelOfRow (y, lowest);
        if (level > 0.0)
            return std::nullopt;
        // The threshold's own row may lie a fraction below it: still the steepest ratio.
        if (level - t <= 0.0)
            return maximumRatio;
        // Solves level = t - t / ratio, the output for a 0 dB input, for the ratio. With t = -20,
        // a level of -15 gives 20 / 5 = 4, while -18 gives 10 and is held to 8.
        return juce::jmin (maximumRatio, -t / (level - t));
    }
}

namespace
{
    juce::String handleTip (const char* key, double value, const char* unit)
    {
        return KSTranslations::translate (key) + ":" + juce::String (value, 1) + unit;
    }
}

CPointPanel::CPointPanel (KSPluginExtAPI* p, KFGParameterList* list)
    : plugin (p),
      parameterList (list),
      compressor (list != nullptr && list->fxModule != nullptr ? &list->fxModule->compressor : nullptr),
      lowestLevel (KSCompV1::getLowestLevel()),
      levelToPixel (CPointGeometry::levelToPixel (lowestLevel)),
      pixelToLevel (CPointGeometry::pixelToLevel (lowestLevel)),
      thresholdHandle (KSImagePair::fromResource (KSKitPictures::comp_handle_png, KSKitPictures::comp_handle_pngSize)),
      ratioHandle (KSImagePair::fromResource (KSKitPictures::comp_handle_png, KSKitPictures::comp_handle_pngSize))
{
    // Presses on the tooltip carriers are handed on to the panel.
    setInterceptsMouseClicks (true, false);
    addAndMakeVisible (thresholdCarrier);
    addAndMakeVisible (ratioCarrier);
    thresholdCarrier.setComponentID ("comp.thresholdHandle");
    ratioCarrier.setComponentID ("comp.ratioHandle");
    refreshCurve();
    refreshThreshold();
    refreshRatio();
}

CPointPanel::~CPointPanel() = default;

juce::Point<int> CPointPanel::toPixel (double x, double y) const
{
    auto px = (float) x, py = (float) y;
    levelToPixel.transformPoint (px, py);
    return { (int) px, (int) py };
}

void CPointPanel::refreshCurve()
{
    curve.path.clear();
    if (compressor == nullptr)
        return;
    for (const auto& shape : compressor->getDisplayList())
    {
        const auto end = juce::Point<float> (shape.x, shape.y).transformedBy (levelToPixel);
        switch (shape.kind)
        {
            case GainCurveShape::start: curve.path.startNewSubPath (end); break;
            case GainCurveShape::line: curve.path.lineTo (end); break;
            // For a knee, the first point is the control point and (x2, y2) is where the curve
            // ends.
            case GainCurveShape::knee:
                curve.path.quadraticTo (end, juce::Point<float> (shape.x2, shape.y2).transformedBy (levelToPixel));
                break;
            default: break;
        }
    }
}

void CPointPanel::placeCarrier (KSTransparentComponent& carrier, juce::Point<int> centre, const juce::String& tip)
{
    carrier.setTopLeftPosition (centre.x - CPointGeometry::halfHandle, centre.y - CPointGeometry::halfHandle);
    carrier.setTooltip (tip);
}

void CPointPanel::refreshThreshold()
{
    threshold = parameterList->getParameterValue (KSCompParameters::threshold);
    thresholdPosition = toPixel (threshold, threshold);
    placeCarrier (thresholdCarrier, thresholdPosition, handleTip ("Threshold", threshold, "dB"));
}

void CPointPanel::refreshRatio()
{
    ratio = parameterList->getParameterValue (KSCompParameters::ratio);
    // Read again because the handle's height depends on both values: threshold -20 and ratio 4
    // give -20 + 5 = -15 dB.
    threshold = parameterList->getParameterValue (KSCompParameters::threshold);
    ratioLevel = threshold - threshold / ratio;
    ratioPosition = toPixel (0.0, ratioLevel);
    placeCarrier (ratioCarrier, ratioPosition, handleTip ("Ratio", ratio, ""));
}

void CPointPanel::drawGuide (juce::Graphics& g, int y, juce::Colour colour) const
{
    const float dashes[] { 4.0f, 2.0f };
    g.setColour (colour);
    g.drawDashedLine ({ (float) CPointGeometry::halfHandle, (float) y,
                        (float) (CPointGeometry::panelWidth - CPointGeometry::halfHandle), (float) y },
                      dashes, 2, 1.0f);
}

void CPointPanel::paint (juce::Graphics& g)
{
    using namespace CPointGeometry;
    g.setColour (curve.colour);
    g.strokePath (curve.path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    thresholdHandle.draw (g, thresholdPosition - juce::Point<int> (halfHandle, halfHandle));
    ratioHandle.draw (g, ratioPosition - juce::Point<int> (halfHandle, halfHandle));
    drawGuide (g, thresholdPosition.y, juce::Colour (0xff00b0ec));
    drawGuide (g, ratioPosition.y, juce::Colours::white);
}

void CPointPanel::mouseDown (const juce::MouseEvent& e)
{
    using namespace CPointGeometry;
    const auto p = e.position.roundToInt();
    auto boxOf = [] (juce::Point<int> centre) {
        return juce::Rectangle<int> (centre.x - halfHandle, centre.y - halfHandle, handleSize, handleSize);
    };
    thresholdHandle.useAlternate = ratioHandle.useAlternate = false;
    // Tested first, so the threshold wins where the boxes overlap, as they do with a threshold
    // near 0 dB.
    if (boxOf (thresholdPosition).contains (p))
    {
        dragIndex = 0;
        thresholdHandle.useAlternate = true;
        parameterList->beginChangeGesture (KSCompParameters::threshold);
    }
    else if (boxOf (ratioPosition).contains (p))
    {
        dragIndex = 1;
        ratioHandle.useAlternate = true;
        parameterList->beginChangeGesture (KSCompParameters::ratio);
    }
    else
    {
        dragIndex = -1;
    }
    repaint();
}

void CPointPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0)
        return;
    const auto press = e.mouseDownPosition.roundToInt();
    const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    if (std::abs (dx) < 1 && std::abs (dy) < 1)
        return;
    // This is the pointer's row, not the handle's centre plus the movement, so a handle grabbed
    // off centre jumps to the pointer.
    const int y = press.y + dy;
    if (dragIndex == 0)
        dragThreshold (y);
    else
        dragRatio (y);
}

void CPointPanel::dragThreshold (int y)
{
    const auto t = CPointGeometry::thresholdForRow (y, lowestLevel);
    if (! t)
        return;
    threshold = *t;
    plugin->setParameterFromControl (KSCompParameters::threshold, (float) *t, nullptr);
    // Reads the value back from the list. The ratio handle must follow: at ratio 4, moving the
    // threshold from -20 to -40 takes its level from -15 to -30.
    refreshThreshold();
    refreshRatio();
    refreshCurve();
    repaint();
}

void CPointPanel::dragRatio (int y)
{
    const auto r = CPointGeometry::ratioForRow (y, threshold, thresholdPosition.y, lowestLevel);
    // Rows close to the threshold keep giving the capped 8, and the tolerance stops an unchanged
    // ratio from being written again.
    if (! r || std::abs (*r - ratio) < 1.0e-6)
        return;
    plugin->setParameterFromControl (KSCompParameters::ratio, (float) *r, nullptr);
    ratio = *r;
    ratioLevel = threshold - threshold / ratio;
    // Only the row changes, since the ratio handle stays in the 0 dB input column.
    ratioPosition.y = toPixel (0.0, ratioLevel).y;
    placeCarrier (ratioCarrier, ratioPosition, handleTip ("Ratio", ratio, ""));
    refreshCurve();
    repaint();
}

void CPointPanel::mouseUp (const juce::MouseEvent&)
{
    if (dragIndex < 0)
        return;
    // A press that hit no handle opened no gesture and has already returned, so begin and end stay
    // paired.
    parameterList->endChangeGesture (dragIndex == 0 ? KSCompParameters::threshold : KSCompParameters::ratio);
    dragIndex = -1;
    thresholdHandle.useAlternate = ratioHandle.useAlternate = false;
    repaint();
}
