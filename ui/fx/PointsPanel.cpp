/*
 * Shows six delay taps as draggable points on a half-disc, where the ring stands for the time
 * parameter and the angle for the pan. TapGrid converts between ring and pan and pixel positions
 * in both directions. PointsPanel reads parameters into its points in createPoints and
 * refreshPoint, and writes them from drags and double clicks while keeping its own copy in step.
 * Whether a tap is active is asked of the delay, while selectedTap follows hover, press and
 * removal; listeners learn of changes through change messages.
 */
#include "ui/fx/PointsPanel.h"

#include "base/KSPluginExtAPI.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSSpinner.h"

#include <cmath>

namespace
{
    // Each base is the parameter of tap 0 and tap i uses base + i, so tap 2 has its time at 146
    // and its pan at 158.
    constexpr int activatedBase = 132, switchBase = 138, timeBase = 144, panBase = 156;
    constexpr float pi = 3.1415927f;
}

// Positions are top-left corners of points, so the area is smaller than the panel by about one
// point each way. The centre lies on the bottom row.
TapGrid::TapGrid (int halfSize)
    : width (PointsPanel::panelWidth - 2 * halfSize),
      height (PointsPanel::panelHeight - 2 * halfSize),
      centreX ((float) width / 2.0f),
      centreY ((float) height - 1.0f)
{
}

juce::Point<int> TapGrid::positionFor (int ring, float pan) const
{
    // Pan -100 gives angle 0 and a spot left of the centre, 0 gives pi/2 straight above it, and
    // 100 gives pi on the right.
    const float angle = (pan + 100.0f) * 0.005f * pi;
    const float r = (float) radii[(size_t) juce::jlimit (0, ringCount - 1, ring)];
    return { juce::roundToInt (centreX - std::cos (angle) * r), juce::roundToInt (centreY - std::sin (angle) * r) };
}

bool TapGrid::snap (juce::Point<int>& position, int& ring, float& pan) const
{
    int x = position.x, y = position.y;
    // A position below the baseline is refused with all three arguments untouched.
    if (y >= height)
        return false;
    const double distance = std::hypot ((double) x - centreX, (double) y - centreY);
    // Rounds to the nearest ring: 2.4 spacings round to 2, which is index 1. Less than half a
    // spacing gives -1, clamped to 0.
    ring = juce::jlimit (0, ringCount - 1, (int) std::lround (distance / ringSpacing) - 1);
    y = std::min (y, (int) centreY);

    double angle;
    // Both axes need their own case. On the vertical the division below could be by zero; on the
    // baseline left of the centre the quotient is -0.0, which passes a >= 0.0 and would turn pan
    // -100 into 100.
    if (x == (int) centreX)
        angle = juce::MathConstants<double>::halfPi;
    else if (y == (int) centreY)
        angle = (float) x > centreX ? juce::MathConstants<double>::pi : 0.0;
    else
    {
        // Up and right at 45 degrees, a is pi/4, the angle 3pi/4 and the pan 50. Up and left, a is
        // -pi/4 and the pan -50.
        const double a = std::atan (((double) centreY - y) / ((double) x - centreX));
        angle = a >= 0.0 ? juce::MathConstants<double>::pi - a : -a;
    }
    pan = (float) (angle / juce::MathConstants<double>::pi * 200.0 - 100.0);
    const double r = radii[(size_t) ring];
    position = { (int) std::lround (centreX - std::cos (angle) * r), (int) std::lround (centreY - std::sin (angle) * r) };
    return true;
}

PointsPanel::PointsPanel (KSPluginExtAPI* p, KFGParameterList* list) : processor (p), parameterList (list)
{
    if (parameterList != nullptr && parameterList->fxModule != nullptr)
        delay = &parameterList->fxModule->delay;
    const auto& table = getGLPanelImages();
    for (size_t i = 0; i < 6 && i < table.size(); ++i)
        images.push_back (table[i]);
    if (! images.empty() && images[0].isValid())
        pointSize = images[0].getWidth() / 2;
    halfSize = pointSize / 2;
    dragging = false;
    // Needs delay, images and pointSize already set. The points get their positions later, when
    // resized() runs with the grid built below.
    createPoints();
    grid = TapGrid (halfSize);
}

PointsPanel::~PointsPanel()
{
    for (auto& tp : points)
        removeChildComponent (tp.point.get());
}

bool PointsPanel::isTapActive (int tap) const
{
    return delay != nullptr && tap >= 0 && tap < 6 && delay->tap (tap).isActivated();
}

void PointsPanel::createPoints()
{
    selectedTap = -1;
    for (int i = 0; i < 6; ++i)
    {
        TapPoint tp;
        tp.tap = i;
        tp.pan = parameterList->getParameterValue (panBase + i);
        // Time values count from 1: a value of 3 is ring 2, and the clamp turns 0 into ring 0.
        tp.ring = juce::jlimit (0, TapGrid::ringCount - 1, (int) (parameterList->getParameterValue (timeBase + i) - 1.0f));
        tp.point = std::make_shared<FXRoundPoint> (i < (int) images.size() ? images[(size_t) i] : juce::Image());
        tp.point->setComponentID ("delay.point." + juce::String (i));
        tp.point->setSize (pointSize, pointSize);
        tp.point->setAlwaysOnTop (true);
        addChildComponent (tp.point.get());
        points.push_back (tp);
    }
    selectLastActiveTap();
}

juce::String PointsPanel::getPointName (int tap) const
{
    if (tap < 0 || tap >= (int) points.size())
        return {};
    return juce::String (points[(size_t) tap].pan <= 0.0f ? "L" : "R") + juce::String (tap + 1);
}

void PointsPanel::selectLastActiveTap()
{
    selectedTap = -1;
    // The highest active tap wins. No message is sent and no earlier point is deselected here;
    // refreshPoint does both itself.
    for (int t = 5; t >= 0; --t)
        if (isTapActive (t))
        {
            selectedTap = t;
            points[(size_t) t].point->setVisible (true);
            points[(size_t) t].point->setSelected (true);
            break;
        }
}

void PointsPanel::refreshPoint (int tap)
{
    if (tap < 0 || tap >= (int) points.size())
        return;
    auto& tp = points[(size_t) tap];
    tp.pan = parameterList->getParameterValue (panBase + tap);
    tp.ring = juce::jlimit (0, TapGrid::ringCount - 1, (int) (parameterList->getParameterValue (timeBase + tap) - 1.0f));
    tp.position = grid.positionFor (tp.ring, tp.pan);
    tp.point->setTopLeftPosition (tp.position);
    if (isTapActive (tap))
    {
        tp.point->setVisible (true);
        if (tap == selectedTap)
            tp.point->setSelected (true);
    }
    else
    {
        tp.point->setVisible (false);
        // The selected tap is no longer active, so the selection moves to another active tap, or
        // to -1 when none is left.
        if (tap == selectedTap)
        {
            tp.point->setSelected (false);
            selectLastActiveTap();
            sendChangeMessage();
        }
    }
}

void PointsPanel::resized()
{
    for (int t = 0; t < (int) points.size(); ++t)
        refreshPoint (t);
}

int PointsPanel::hitTap (juce::Point<int> p) const
{
    // Where points overlap, the lowest tap number wins; inactive taps are skipped.
    for (int t = 0; t < (int) points.size(); ++t)
        if (isTapActive (t) && points[(size_t) t].point->getBounds().contains (p))
            return t;
    return -1;
}

void PointsPanel::select (int tap)
{
    points[(size_t) tap].point->setSelected (true);
    if (tap == selectedTap)
        return;
    if (selectedTap >= 0)
        points[(size_t) selectedTap].point->setSelected (false);
    selectedTap = tap;
    sendChangeMessage();
}

void PointsPanel::mouseMove (const juce::MouseEvent& e)
{
    const int t = hitTap (e.getEventRelativeTo (this).getPosition());
    if (t >= 0)
        select (t);
}

void PointsPanel::writeParameter (int index, float value)
{
    if (processor != nullptr)
        processor->setParameterFromControl (index, value, nullptr);
}

void PointsPanel::mouseDown (const juce::MouseEvent& e)
{
    // JUCE now repeats mouseDrag while the button is held, even with a still pointer, which is why
    // mouseDrag drops an unchanged offset.
    juce::Desktop::getInstance().beginDragAutoRepeat (autoRepeatMs);
    const int t = hitTap (e.getEventRelativeTo (this).getPosition());
    dragging = t >= 0;
    dragTap = t;
    if (! dragging)
        return;
    // The grabbed tap is the one the drag edits, even if it was not hovered first.
    select (t);
    parameterList->beginChangeGesture (panBase + t);
    parameterList->beginChangeGesture (timeBase + t);
}

void PointsPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || dragTap < 0)
        return;
    const auto ev = e.getEventRelativeTo (this);
    const juce::Point<int> offset { juce::roundToInt (ev.getOffsetFromDragStart().x),
                                    juce::roundToInt (ev.getOffsetFromDragStart().y) };
    if (offset == lastDragOffset)
        return;
    lastDragOffset = offset;
    auto target = ev.getMouseDownPosition() + offset - juce::Point<int> (halfSize, halfSize);
    int ring = 0;
    float pan = 0.0f;
    if (! grid.snap (target, ring, pan))
        return;
    auto& tp = points[(size_t) dragTap];
    // Within the same snapped spot nothing is written; beyond it, only the parameter that changed
    // is.
    if (target == tp.position)
        return;
    if (ring != tp.ring)
    {
        writeParameter (timeBase + dragTap, (float) (ring + 1));
        tp.ring = ring;
    }
    if (pan != tp.pan)
    {
        writeParameter (panBase + dragTap, pan);
        tp.pan = pan;
    }
    sendChangeMessage();
    tp.position = target;
    tp.point->setTopLeftPosition (target);
}

void PointsPanel::mouseUp (const juce::MouseEvent&)
{
    if (dragging && dragTap >= 0)
    {
        dragging = false;
        // Exactly the gestures the press opened, whatever is selected now.
        parameterList->endChangeGesture (panBase + dragTap);
        parameterList->endChangeGesture (timeBase + dragTap);
    }
    dragging = false;
    dragTap = -1;
    // A zero offset then matches at the next press, so a click without movement leaves its tap
    // where it is.
    lastDragOffset = {};
}

int PointsPanel::addTap (int ring, float pan)
{
    if (delay == nullptr)
        return -1;
    const int i = delay->addTap();
    if (i < 0)
        return -1;
    auto& tp = points[(size_t) i];
    tp.pan = pan;
    tp.ring = ring;
    // Time and pan go out before the switch and activation, so the tap has its place before it is
    // turned on.
    writeParameter (timeBase + i, (float) (ring + 1));
    writeParameter (panBase + i, pan);
    writeParameter (switchBase + i, 1.0f);
    writeParameter (activatedBase + i, 1.0f);
    return i;
}

void PointsPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (delay == nullptr || delay->getActivatedCount() > 5)
        return;
    const auto p = e.getEventRelativeTo (this).getMouseDownPosition();
    auto target = p - juce::Point<int> (halfSize, halfSize);
    int ring = 0;
    float pan = 0.0f;
    if (! grid.snap (target, ring, pan))
        return;
    const int i = addTap (ring, pan);
    if (i < 0)
        return;
    if (selectedTap >= 0)
        points[(size_t) selectedTap].point->setSelected (false);
    selectedTap = i;
    auto& tp = points[(size_t) i];
    tp.position = target;
    tp.point->setTopLeftPosition (target);
    tp.point->setSelected (true);
    tp.point->setVisible (true);
    sendChangeMessage();
}
