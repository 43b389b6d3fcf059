/*
 * Draws the equaliser's response curves and turns mouse gestures on their points into parameter
 * changes. Settings are read from the equaliser view, cached as one dB curve per band, and
 * converted through Axes into the paths that paint uses. The display frequencies have to be
 * fetched before the band curves, and the band curves refreshed before the sum, which adds up the
 * cached ones. A press opens parameter gestures, drags write values and rebuild the curves, and
 * the release closes the gestures. The selection is held in selectedBand, where -1 means none.
 */
#include "ui/fx/EQControlPanel.h"
#include "ui/kit/KSCursors.h"

#include "base/KSStaticConstants.h"
#include "core/KSEditorServices.h"
#include "fx/KSEQV1.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSColours.h"

#include <cmath>

namespace
{
    // Ends of the frequency axis in log10 Hz, about 1.301 and 4.301, so the axis spans three
    // decades.
    const double logLow = std::log10 (20.0), logHigh = std::log10 (20000.0);
    constexpr juce::uint32 sumFillColour = 0x1700b0ec;
}

//==============================================================================
double EQCurveGeometry::Axes::frequencyAt (double x) const { return std::pow (10.0, x * scaleX + offsetX); }
// The added pixel means this is not the exact inverse of frequencyAt: on the default axes
// frequencyAt (9) is 20 Hz, while 20 Hz maps to column 10.
double EQCurveGeometry::Axes::pixelOfFrequency (double f) const { return (std::log10 (f) - offsetX) / scaleX + 1.0; }
double EQCurveGeometry::Axes::gainAt (double y) const { return y * scaleY + offsetY; }
double EQCurveGeometry::Axes::pixelOfGain (double dB) const { return (dB - offsetY) / scaleY; }

// Puts 20 Hz at column r and 20 kHz at column w - 1 - r, +18 dB at row r and -18 dB at row h - r.
// With the defaults scaleX is 3 / 1031, scaleY is -36 / 210 and y0, the 0 dB row, is 114. scaleY
// is negative because rows grow downwards while gain grows upwards. The divisions need w above 1 +
// 2r and h above 2r.
EQCurveGeometry::Axes EQCurveGeometry::makeAxes (int w, int h, int r)
{
    Axes a {};
    a.scaleX = (logHigh - logLow) / (double) (w - 1 - 2 * r);
    a.offsetX = logLow - r * a.scaleX;
    a.scaleY = -36.0 / (double) (h - 2 * r);
    a.offsetY = 18.0 - r * a.scaleY;
    // The integer part; the quotient is whole in exact arithmetic.
    a.y0 = (int) std::floor ((0.0 - a.offsetY) / a.scaleY + 1.0e-9);
    return a;
}

int EQCurveGeometry::nearestCurveIndex (double f, const std::vector<float>& hz)
{
    const int n = (int) hz.size();
    // Written as a negated test so that NaN is turned away too, before it reaches the logarithm.
    if (n < 1 || ! (f > 0.0))
        return 0;
    const double step = (logHigh - logLow) / (double) (n - 1);
    // The cast truncates, so k is the grid point at or below f and only its upper neighbour can be
    // nearer. For 1000 Hz on 500 points the quotient is 282.6, so k starts at 282 (991.8 Hz) and
    // moves to 283 (1005.6 Hz), which is closer.
    int k = juce::jlimit (0, n - 1, (int) ((std::log10 (f) - logLow) / step));
    if (k < n - 1 && std::abs (hz[(size_t) k + 1] - f) < std::abs (hz[(size_t) k] - f))
        ++k;
    return k;
}

std::vector<std::pair<int, int>> EQCurveGeometry::openRuns (const std::vector<float>& ys, int h, int r)
{
    std::vector<std::pair<int, int>> runs;
    // 8.5 and 219.5 with the defaults. A NaN fails both comparisons below, so it ends a run like a
    // point off the display.
    const float top = (float) r - 0.5f, bottom = (float) (h - r) + 0.5f;
    bool previousIn = false;
    for (int i = 0; i < (int) ys.size(); ++i)
    {
        const float y = ys[(size_t) i];
        const bool in = y >= top && y <= bottom;
        // A run starts where a point comes back into range and its end moves along with each
        // further one. Rows 5, 10, 20, 300, 100 give the runs {1, 2} and {4, 4}.
        if (in && ! previousIn)
            runs.push_back ({ i, i });
        else if (in)
            runs.back().second = i;
        previousIn = in;
    }
    return runs;
}

// xs must be at least as long as ys, because indices found in ys are used on both. Starting a
// sub-path per run keeps the parts of a curve that leaves the display from being joined by a
// straight line across the gap.
juce::Path EQCurveGeometry::openPath (const std::vector<float>& xs, const std::vector<float>& ys, int h, int r)
{
    juce::Path p;
    for (const auto& [a, b] : openRuns (ys, h, r))
    {
        p.startNewSubPath (xs[(size_t) a], ys[(size_t) a]);
        for (int i = a + 1; i <= b; ++i)
            p.lineTo (xs[(size_t) i], ys[(size_t) i]);
    }
    return p;
}

juce::Path EQCurveGeometry::fillPath (const std::vector<float>& xs, const std::vector<float>& ys, int y0, int w, int h,
                                      int r)
{
    juce::Path p;
    if (xs.empty() || ys.size() != xs.size())
        return p;
    // The area is not cut where the curve leaves the display but flattened to rows 9 to 218 by
    // default, so its outline stays in one piece.
    const auto clampY = [&] (float y) { return juce::jlimit ((float) r, (float) (h - 1 - r), y); };
    p.startNewSubPath (xs[0], clampY (ys[0]));
    for (size_t i = 0; i < xs.size(); ++i)
        p.lineTo (xs[i], clampY (ys[i]));
    // Returning along the 0 dB row makes the area lie between the curve and y0, above it for a
    // boost and below it for a cut.
    p.lineTo ((float) (w - r), (float) y0);
    p.lineTo ((float) r, (float) y0);
    p.closeSubPath();
    return p;
}

// Moves along the tenth-root scale and converts back, which gives fine steps at low Q. From Q 1
// the position is 0.684; ten pixels up (dy = -10) make it 0.784, which is a Q of about 3.62. The
// result stays within 0.1 to 40.
double EQCurveGeometry::ctrlDragQ (double startQ, int dy)
{
    const double n = std::pow (juce::jmax (0.0, (startQ - 0.1) / 39.9), 0.1);
    const double moved = n - dy * 0.01;
    // A negative position has to stop here: the tenth power is even and would turn it into a
    // rising Q again.
    if (moved < 0.0)
        return 0.1;
    return std::pow (juce::jmin (1.0, moved), 10.0) * 39.9 + 0.1;
}

// dy is negative for an upward drag, so 3 dB with dy = -10 becomes 6.6 dB.
double EQCurveGeometry::shiftDragGain (double startGain, int dy)
{
    return juce::jlimit (-18.0, 18.0, startGain - dy * 0.01 * 36.0);
}

// Works on log10 values, so a shift of the centre keeps the ratio of the edges. With c = 1.4 and h
// = 0.3 the lower edge would be 12.6 Hz; the band is moved to 20 to 79.6 Hz and the point to
// column 113 on the default axes.
EQCurveGeometry::BandPassEdges EQCurveGeometry::bandPassEdges (double c, double h, const Axes& axes)
{
    BandPassEdges e { std::pow (10.0, c - h), std::pow (10.0, c + h), -1 };
    double centre = c;
    if (e.lower < 20.0)
    {
        centre = logLow + h;
        e.lower = 20.0;
        e.upper = std::pow (10.0, logLow + 2.0 * h);
    }
    else if (e.upper > 20000.0)
    {
        centre = logHigh - h;
        e.lower = std::pow (10.0, centre - h);
        e.upper = 20000.0;
    }
    else
        return e;
    e.x = (int) ((centre - axes.offsetX) / axes.scaleX + 1.0);
    return e;
}

//==============================================================================
const std::array<int, 28> FrequencyLines::frequencies { 20,   30,   40,   50,   60,   70,   80,   90,    100,   200,
                                                        300,  400,  500,  600,  700,  800,  900,  1000,  2000,  3000,
                                                        4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000 };

// Measured from the grid's own left edge, without the panel's radius margin: 20 Hz is at 0, 200 Hz
// at 344 and 20 kHz at 1032.
float FrequencyLines::columnOf (int hz)
{
    return (float) (std::log10 ((double) hz / 20.0) / (logHigh - logLow) * gridWidth);
}

FrequencyLines::FrequencyLines()
{
    // Lets clicks through to whatever lies behind the grid.
    setInterceptsMouseClicks (false, false);
    for (const int f : frequencies)
    {
        juce::Path p;
        const float x = columnOf (f);
        p.startNewSubPath (x, 0.0f);
        p.lineTo (x, (float) (gridHeight - 1));
        lines.push_back (p);
    }
}

void FrequencyLines::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x0fffffff));
    for (const auto& p : lines)
        g.strokePath (p, juce::PathStrokeType (1.0f));
}

//==============================================================================
EQControlPanel::EQControlPanel (KSEditorServices* s, KSEQEditorView* eq, bool noBinding)
    : processor (s != nullptr ? &s->extension() : nullptr),
      parameterList (s != nullptr ? &s->parameters() : nullptr),
      equaliser (eq),
      unbound (noBinding)
{
    setComponentID ("eq.curvePanel");
    setInterceptsMouseClicks (true, false);
    setSize (EQCurveGeometry::width, EQCurveGeometry::height);
    if (equaliser != nullptr)
        equaliser->addChangeListener (this);

    const auto& images = getGLPanelImages();
    for (int b = 0; b < EQParams::numBands; ++b)
    {
        auto& point = points[(size_t) b];
        point.band = b;
        // Band b takes image b + 1; if the list is too short, the point keeps its default image
        // pair.
        if ((size_t) b + 1 < images.size())
            point.image = KSImagePair::fromImage (images[(size_t) b + 1]);
        point.curve.assign (EQCurveGeometry::curvePoints, 0.0f);
    }
    // The order matters from here on: the axes give the columns for the display frequencies,
    // refreshPoint needs both as well as the selection, and the sum needs each band's finished
    // curve.
    selectLastActiveBand();
    axes = EQCurveGeometry::makeAxes();
    fetchDisplayFrequencies();
    for (int b = 0; b < EQParams::numBands; ++b)
        refreshPoint (b);
    refreshSumCurve();
}

EQControlPanel::~EQControlPanel()
{
    // The pointer is used here, so the equaliser view has to outlive the panel. Removing the
    // listener keeps the view from calling a deleted object.
    if (equaliser != nullptr)
    {
        equaliser->setHistoryEnabled (false);
        equaliser->removeChangeListener (this);
    }
}

// Fills three arrays that share one index: the angle handed to the filters, its frequency in Hz
// and its pixel column. The axes must be set beforehand.
void EQControlPanel::fetchDisplayFrequencies()
{
    constexpr int n = EQCurveGeometry::curvePoints;
    angles.assign (n, 0.0f);
    displayHz.assign (n, 0.0f);
    columns.assign (n, 0.0f);
    if (equaliser != nullptr && equaliser->getSampleRate() > 0.0f)
        equaliser->getDisplayFrequencies (n, angles);
    const double rate = equaliser != nullptr && equaliser->getSampleRate() > 0.0f ? equaliser->getSampleRate() : 44100.0;
    for (int i = 0; i < n; ++i)
    {
        // Angles are in radians per sample: at 44100 Hz an angle of 0.1425 is about 1000 Hz. An
        // entry left at zero falls back to the even log grid, 20 Hz at i = 0 and 20 kHz at the
        // last index.
        const double hz = angles[(size_t) i] > 0.0f ? rate / juce::MathConstants<double>::twoPi * angles[(size_t) i]
                                                   : std::pow (10.0, logLow + (logHigh - logLow) * i / (n - 1));
        displayHz[(size_t) i] = (float) hz;
        columns[(size_t) i] = (float) axes.pixelOfFrequency (hz);
    }
}

// Without an equaliser each band counts as inactive, so hitTest finds nothing and the mouse
// handlers that rely on a hit need no null check of their own.
bool EQControlPanel::isActivated (int band) const
{
    return equaliser != nullptr && equaliser->getBandSettings (band).activated;
}

KSAutomationControl* EQControlPanel::sender() const
{
    return dynamic_cast<KSAutomationControl*> (getParentComponent());
}

void EQControlPanel::write (int index, float value)
{
    // param gives -1 for an unbound panel, so both an unbound panel and one without services drop
    // their writes here.
    if (index < 0 || processor == nullptr)
        return;
    processor->setParameterFromControl (index, value, sender());
}

// Expects -1 or a valid band and neither repaints nor notifies; callers do that. The old highlight
// is cleared first, so selecting the same band again leaves it highlighted.
void EQControlPanel::select (int band)
{
    if (selectedBand >= 0)
        points[(size_t) selectedBand].image.useAlternate = false;
    selectedBand = band;
    if (band >= 0)
        points[(size_t) band].image.useAlternate = true;
}

// An inactive or out-of-range band clears the selection. No change message is sent, so a listener
// that calls this gets no echo.
void EQControlPanel::setSelectedBand (int band)
{
    select (band >= 0 && band < EQParams::numBands && isActivated (band) ? band : -1);
    repaint();
}

void EQControlPanel::selectLastActiveBand()
{
    int last = -1;
    for (int b = 0; b < EQParams::numBands; ++b)
        if (isActivated (b))
            last = b;
    select (last);
}

// Rebuilds the cached dB curve, its rows and its path, but neither the point's position nor the
// sum; call refreshSumCurve afterwards.
void EQControlPanel::refreshBandCurve (int band)
{
    auto& point = points[(size_t) band];
    if (equaliser == nullptr)
        return;
    point.curve.assign (EQCurveGeometry::curvePoints, 0.0f);
    equaliser->bandMagnitudes (band, angles, point.curve);
    // Keeps the length equal to that of columns, which openPath reads with the same indices.
    point.curve.resize (EQCurveGeometry::curvePoints, 0.0f);
    const auto s = equaliser->getBandSettings (band);
    // A narrow peak can fall between two grid points and look too low, so for type 2 the nearest
    // sample is replaced by the value at the band's own frequency.
    if (s.filterType == 2 && s.frequency > 0.0f)
        point.curve[(size_t) EQCurveGeometry::nearestCurveIndex (s.frequency, displayHz)] =
            equaliser->bandMagnitudeDb (band, std::log10 (s.frequency));
    point.ys.resize (point.curve.size());
    for (size_t i = 0; i < point.curve.size(); ++i)
        point.ys[i] = (float) axes.pixelOfGain (point.curve[i]);
    point.path = EQCurveGeometry::openPath (columns, point.ys);
}

// Adds the cached curves in dB, which corresponds to multiplying the gains of filters in series.
// With no band contributing, the line is flat at 0 dB.
void EQControlPanel::refreshSumCurve()
{
    sumCurve.assign (EQCurveGeometry::curvePoints, 0.0f);
    for (int b = 0; b < EQParams::numBands; ++b)
    {
        if (equaliser == nullptr)
            break;
        const auto s = equaliser->getBandSettings (b);
        // A band that is activated but not enabled is left out of the sum, though paint still
        // draws its own curve and point.
        if (! s.activated || ! s.enabled)
            continue;
        const auto& curve = points[(size_t) b].curve;
        for (size_t i = 0; i < sumCurve.size() && i < curve.size(); ++i)
            sumCurve[i] += curve[i];
    }
    std::vector<float> ys (sumCurve.size());
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = (float) axes.pixelOfGain (sumCurve[i]);
    sumLine = EQCurveGeometry::openPath (columns, ys);
    sumFill = EQCurveGeometry::fillPath (columns, ys, axes.y0);
}

// Places the point from the band's settings and rebuilds its curve. Gain types sit at their gain
// and the others on the 0 dB row: a type 1 band at 1000 Hz and 6 dB lands at column 594, row 79.
// Neither the sum nor the screen is updated here.
void EQControlPanel::refreshPoint (int band)
{
    using namespace EQCurveGeometry;
    if (equaliser == nullptr || band < 0 || band >= EQParams::numBands)
        return;
    auto& point = points[(size_t) band];
    const auto s = equaliser->getBandSettings (band);
    if (s.activated)
    {
        refreshBandCurve (band);
        double f = s.frequency;
        int y = axes.y0;
        if (EQParams::isGainType (s.filterType))
            y = juce::roundToInt (axes.pixelOfGain (s.gainDb));
        else if (s.filterType == 5)
            f = std::sqrt ((double) s.frequency * (double) s.frequencyEx);
        // The lower bound of 1 Hz keeps the logarithm finite when a frequency is zero.
        const int x = juce::roundToInt (axes.pixelOfFrequency (juce::jmax (1.0, f)));
        point.x = juce::jlimit (radius, width - 1 - radius, x);
        point.y = juce::jlimit (radius, height - 1 - radius, y);
        point.image.useAlternate = band == selectedBand;
    }
    else if (band == selectedBand)
    {
        // The selected band has just been switched off, so the selection passes to the highest
        // active band, or to none, and listeners are told.
        point.image.useAlternate = false;
        selectLastActiveBand();
        sendChangeMessage();
    }
    if (selectedBand >= 0 && band == equaliser->getSoloBand())
        updateSoloSpan (band);
}

void EQControlPanel::updateSoloSpan (int band)
{
    using namespace EQCurveGeometry;
    if (equaliser == nullptr || band != equaliser->getSoloBand())
        return;
    float range[2] {};
    equaliser->getBandDisplayRange (range, band);
    const int left = juce::jlimit (radius, width - 1 - radius, (int) axes.pixelOfFrequency (juce::jmax (1.0f, range[0])));
    const int right = juce::jlimit (radius, width - 1 - radius, (int) axes.pixelOfFrequency (juce::jmax (1.0f, range[1])));
    // Both end columns belong to the span, hence the added one: 100 to 199 is 100 pixels wide.
    soloSpan = { left, radius, right - left + 1, height - 2 * radius };
}

// Writes the parameters of the first free band and returns its index; selecting it and refreshing
// the curves is left to the caller. A request at 80 Hz becomes a low cut with 0 dB gain if no
// active band is one, otherwise a peak with the given gain.
int EQControlPanel::addBand (float frequency, float gain, float q)
{
    if (equaliser == nullptr)
        return -1;
    const int i = equaliser->firstInactiveBand();
    if (i < 0 || i >= EQParams::numBands)
        return -1;
    bool hasLowCut = false;
    for (int b = 0; b < EQParams::numBands; ++b)
    {
        const auto s = equaliser->getBandSettings (b);
        hasLowCut = hasLowCut || (s.activated && s.filterType == 0);
    }
    const bool lowCut = frequency <= 100.0f && ! hasLowCut;
    // The band's settings land together: the filters are built once, at activation.
    equaliser->setInitialised (false);
    write (param (EQParams::type, i), lowCut ? 0.0f : 2.0f);
    write (param (EQParams::frequency, i), frequency);
    write (param (EQParams::gain, i), lowCut ? 0.0f : gain);
    write (param (EQParams::q, i), q);
    write (param (EQParams::order, i), 2.0f);
    write (param (EQParams::enabled, i), 1.0f);
    equaliser->setInitialised (true);
    write (param (EQParams::activated, i), 1.0f);
    equaliser->updateControlSide();
    return i;
}

// Tests the point's 19-pixel square, so a point at column 100 is hit from 91 to 109. Where squares
// overlap, the lowest band number wins.
int EQControlPanel::hitTest (juce::Point<int> p) const
{
    using namespace EQCurveGeometry;
    for (int b = 0; b < EQParams::numBands; ++b)
    {
        if (! isActivated (b))
            continue;
        const auto& point = points[(size_t) b];
        if (juce::Rectangle<int> (point.x - radius, point.y - radius, pointSize, pointSize).contains (p))
            return b;
    }
    return -1;
}

void EQControlPanel::mouseMove (const juce::MouseEvent& e)
{
    const int hit = hitTest (e.getPosition());
    setKitCursor (*this, hit >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Moving off a point leaves the last hovered band selected. JUCE sends mouseDrag instead of
    // mouseMove while a button is held, so hovering can't change the band in the middle of a drag.
    if (hit >= 0 && hit != selectedBand)
    {
        select (hit);
        sendChangeMessage();
        repaint();
    }
}

// Selects the band under the mouse and records the starting values that mouseDrag measures from. A
// press beside the points starts no drag and keeps the selection.
void EQControlPanel::mouseDown (const juce::MouseEvent& e)
{
    const int hit = hitTest (e.getPosition());
    if (hit < 0)
    {
        dragging = false;
        return;
    }
    if (hit != selectedBand)
    {
        select (hit);
        sendChangeMessage();
    }
    dragging = true;
    pressPosition = e.getPosition();
    // An offset no real drag produces, so that the first drag event is not taken for a repeat.
    lastOffset = { -100000, -100000 };
    const auto s = equaliser->getBandSettings (hit);
    dragStartQ = parameterList != nullptr ? parameterList->getParameterValue (EQParams::q + hit) : s.q;
    dragStartGain = parameterList != nullptr ? parameterList->getParameterValue (EQParams::gain + hit) : s.gainDb;
    juce::Logger::writeToLog ("drag started");
    // The list has to match what mouseDrag writes for the same type; a parameter added there needs
    // its gesture opened here.
    openGestures = { param (EQParams::frequency, hit) };
    if (EQParams::isCut (s.filterType))
        openGestures.push_back (param (EQParams::q, hit));
    else if (s.filterType == 5)
    {
        openGestures.push_back (param (EQParams::upperFrequency, hit));
        const double c = points[(size_t) hit].x * axes.scaleX + axes.offsetX;
        // Half the band's width in log10 Hz, about 0.30 for edges of 200 and 800 Hz. It is fixed
        // at the press so that the whole drag works with one width.
        bandPassHalfWidth = juce::jmax (c - std::log10 (juce::jmax (1.0f, s.frequency)),
                                        std::log10 (juce::jmax (1.0f, s.frequencyEx)) - c);
    }
    else
    {
        openGestures.push_back (param (EQParams::gain, hit));
        openGestures.push_back (param (EQParams::q, hit));
    }
    if (parameterList != nullptr)
        for (const int index : openGestures)
            if (index >= 0)
                parameterList->beginChangeGesture (index);
}

// Ctrl changes Q, shift changes gain, and a plain drag moves frequency and, where the type has
// one, gain. Values are read from the parameters first, so whatever the chosen mode doesn't touch
// is written back unchanged. Q and shifted gain are computed from the press, not from the previous
// event, so rounding doesn't build up.
void EQControlPanel::mouseDrag (const juce::MouseEvent& e)
{
    using namespace EQCurveGeometry;
    const int b = selectedBand;
    if (! dragging || b < 0 || equaliser == nullptr || parameterList == nullptr)
        return;
    const juce::Point<int> offset = e.getPosition() - pressPosition;
    if (offset == lastOffset)
        return;
    lastOffset = offset;
    juce::Logger::writeToLog ("mouse drag, offset from start, x:" + juce::String (offset.x) + ", y:" + juce::String (offset.y));
    const auto mouse = pressPosition + offset;

    const int type = (int) std::lround (parameterList->getParameterValue (EQParams::type + b));
    double frequency = parameterList->getParameterValue (EQParams::frequency + b);
    double upper = parameterList->getParameterValue (EQParams::upperFrequency + b);
    double gain = parameterList->getParameterValue (EQParams::gain + b);
    double q = parameterList->getParameterValue (EQParams::q + b);
    auto& point = points[(size_t) b];
    const bool solo = b == equaliser->getSoloBand();
    const auto mods = e.mods;

    if (mods.isCtrlDown())
        q = ctrlDragQ (dragStartQ, offset.y);
    else if (mods.isShiftDown() && ! solo)
    {
        // Shift has nothing to adjust on a type without gain, so the event ends before anything is
        // written.
        if (! EQParams::isGainType (type))
            return;
        gain = shiftDragGain (dragStartGain, offset.y);
        point.y = (int) axes.pixelOfGain (gain);
    }
    else
    {
        const int x = juce::jlimit (radius, width - 1 - radius, mouse.x);
        const int y = juce::jlimit (radius, height - 1 - radius, mouse.y);
        // Taken from the clamped column, which keeps the frequency within 20 Hz to 20 kHz. Column
        // 594 gives about 1007.5 Hz and row 79 gives 6 dB.
        frequency = axes.frequencyAt (x);
        point.x = x;
        if (EQParams::isCut (type) || type == 5)
        {
            point.y = axes.y0;
            if (type == 5)
            {
                // At the ends of the axis the band stops while the mouse goes on; the point then
                // takes the column of the shifted centre.
                const auto edges = bandPassEdges (x * axes.scaleX + axes.offsetX, bandPassHalfWidth, axes);
                frequency = edges.lower;
                upper = edges.upper;
                if (edges.x >= 0)
                    point.x = edges.x;
            }
        }
        else if (! solo)
        {
            // Reached only when the band is not soloed; dragging a soloed band sideways leaves its
            // gain and row alone.
            point.y = y;
            gain = axes.gainAt (y);
        }
    }
    juce::Logger::writeToLog ("EQ point:new Coord, x:" + juce::String (point.x) + ", y:" + juce::String (point.y)
                              + " for Freq:" + juce::String (frequency) + " gain:" + juce::String (gain));

    write (param (EQParams::frequency, b), (float) frequency);
    if (type == 5)
        write (param (EQParams::upperFrequency, b), (float) upper);
    else if (EQParams::isCut (type))
        write (param (EQParams::q, b), (float) q);
    else
    {
        write (param (EQParams::gain, b), (float) gain);
        write (param (EQParams::q, b), (float) q);
    }
    equaliser->updateControlSide();
    // refreshPoint is not used here because the point was already placed from the mouse. The sum
    // comes second since it reads the curve rebuilt by this call.
    refreshBandCurve (b);
    refreshSumCurve();
    if (solo)
        updateSoloSpan (b);
    sendChangeMessage();
    repaint();
}

void EQControlPanel::mouseUp (const juce::MouseEvent&)
{
    lastOffset = { -100000, -100000 };
    // Replays the list from the press instead of working it out again, so the ends match the
    // begins even if the band's type changed meanwhile. Entries of -1 come from an unbound panel
    // and were never opened.
    if (dragging && parameterList != nullptr)
        for (const int index : openGestures)
            if (index >= 0)
                parameterList->endChangeGesture (index);
    openGestures.clear();
    dragging = false;
}

// Adds a band with Q 1 at the clicked frequency and gain, unless all are in use or the click lies
// in the margin.
void EQControlPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    using namespace EQCurveGeometry;
    if (equaliser == nullptr || equaliser->activatedBandCount() >= EQParams::numBands)
        return;
    const int x = juce::roundToInt (e.position.x), y = juce::roundToInt (e.position.y);
    // If the panel is too small to have an inner area, the limit equals the radius and the test
    // below rejects every position.
    const int xLimit = getWidth() < 2 * radius + 1 ? radius : getWidth() - radius;
    const int yLimit = getHeight() < 2 * radius + 1 ? radius : getHeight() - radius;
    if (x < radius || x >= xLimit || y < radius || y >= yLimit)
        return;
    const int band = addBand ((float) axes.frequencyAt (x), (float) axes.gainAt (y), 1.0f);
    if (band < 0)
        return;
    // Selecting first lets refreshPoint set the highlighted image; the sum then picks up the new
    // band's curve.
    select (band);
    refreshPoint (band);
    refreshSumCurve();
    repaint();
    sendChangeMessage();
}

void EQControlPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Must come first, as the band curves are evaluated at these angles. The points stay put
    // because their positions depend on the settings and axes, not on the sample rate.
    fetchDisplayFrequencies();
    for (int b = 0; b < EQParams::numBands; ++b)
        refreshBandCurve (b);
    refreshSumCurve();
    repaint();
}

// Painted from back to front: band curves, summed area and line, solo span, then the points, so
// that the handles stay visible.
void EQControlPanel::paint (juce::Graphics& g)
{
    if (equaliser == nullptr)
        return;
    for (int b = 0; b < EQParams::numBands; ++b)
    {
        if (! isActivated (b))
            continue;
        // Colour 0 belongs to the summed curve, so band b uses b + 1.
        auto colour = bandColour (b + 1);
        g.setColour (b == selectedBand ? colour : colour.withAlpha ((juce::uint8) 0x80));
        g.strokePath (points[(size_t) b].path, juce::PathStrokeType (1.0f));
    }
    if (! sumFill.isEmpty())
    {
        g.setColour (juce::Colour (sumFillColour));
        g.fillPath (sumFill);
    }
    g.setColour (bandColour (0));
    g.strokePath (sumLine, juce::PathStrokeType (2.0f));
    const int solo = equaliser->getSoloBand();
    if (solo >= 0 && solo < EQParams::numBands)
    {
        g.setColour (bandColour (solo + 1).withAlpha ((juce::uint8) 0x33));
        g.fillRect (soloSpan);
    }
    // Images are drawn with the current opacity, which would otherwise still be that of the
    // translucent solo colour.
    g.setOpacity (1.0f);
    for (int b = 0; b < EQParams::numBands; ++b)
        if (isActivated (b))
            points[(size_t) b].image.draw (g, { points[(size_t) b].x - EQCurveGeometry::radius,
                                                points[(size_t) b].y - EQCurveGeometry::radius });
}
