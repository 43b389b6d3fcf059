/*
 * Draws a track as a strip of tablature, follows the player's cursor and turns clicks into
 * position commands. Horizontal places come from the layoutX values stored in the song; vertical
 * ones are fixed pixel rows. refreshLayout() caches the player's track and cursor beat, and
 * updateCursor() and paint() check with showsPlayerTrack() that this cache still matches before
 * they read it. paint() goes measure by measure: the frame, then the beats with their notes and
 * their links to the beat before, then the marks that run over several beats, then beams and
 * tuplets.
 */
#include "ui/pages/KSTab.h"

#include "base/KSPluginControllerAPI.h"
#include "base/KSVoiceCommand.h"
#include "core/KSEditorServices.h"
#include "ui/kit/KSFont.h"

#include <cmath>

namespace ks_tab_drawing
{
    // Rows.
    constexpr int staffTop = 43, staffBottom = 103, stringGap = 12;
    constexpr int stemBottom = 132;
    constexpr int tupletNumberTop = 134;

    // Colours.
    const juce::Colour grey (0xff787878);
    const juce::Colour black (0xff000000);
    const juce::Colour red (0xffff0000);
    const juce::Colour boxColour (0xe6deded0);
    const juce::Colour fretBoxColour (0xffdedece);
    const juce::Colour cursorColour (0xccfae6ba);

    // One row of the shade table: the colour for velocities from minimum upwards.
    struct VelocityShade
    {
        int minimum;
        juce::uint32 argb;
    };
    // Must stay in falling order, since velocityColour() takes the first row that fits: 110 misses
    // 127 and 120 and gets the shade of 100. The last minimum is low enough to catch what remains,
    // negative values included.
    constexpr VelocityShade velocityShades[] = { { 127, 0xff000000 }, { 120, 0xff1c1c1c }, { 100, 0xff383838 },
                                                 { 80, 0xff545454 },  { 60, 0xff707070 },  { 50, 0xff8c8c8c },
                                                 { 30, 0xffa8a8a8 },  { -1000000, 0xffc4c4c4 } };

    // How a rest of a given note value is drawn. dotX is relative to the beat, while dotY and y
    // are rows of the strip; y falls back to 32 for the rows that leave it out.
    struct RestGlyph
    {
        int value;
        const char* glyph;
        int dotX, dotY;
        int y = 32;
    };
    constexpr RestGlyph restGlyphs[] = { { 4, "F", 3, 68, 35 }, { 8, "G", 2, 63 }, { 16, "H", 3, 69 },
                                         { 32, "I", 4, 75 },    { 64, "J", 5, 81 } };

    // The extra reach of a measure's drawing beyond its own span: texts of
    // 200 px to the right, labels and glyphs centred on a beat to the left.
    constexpr int reachLeft = 40, reachRight = 212;
    // Half the width of the cursor box. It serves as click tolerance and as repaint range, so 2 *
    // 7 + 1 = 15 must match the box that drawBeat() fills.
    constexpr int nearBeat = 7;
    constexpr int scrollMargin = 40;

    juce::Colour velocityColour (int velocity) noexcept
    {
        for (const auto& v : velocityShades)
            if (velocity >= v.minimum)
                return juce::Colour (v.argb);
        return juce::Colour (velocityShades[std::size (velocityShades) - 1].argb);
    }

    // "Arial" and the default face both draw in the embedded sans-serif
    // stand-in, so pictures are the same on every machine.
    juce::Font textFont (float height) { return KSFont ("Helvetica", "Regular", height).toFont(); }
    juce::Font symbolFont (float height) { return TabNotationFont.toFont().withHeight (height); }

    void vline (juce::Graphics& g, int x, int y, int h) { g.fillRect (x, y, 1, h); }
    // x1 is exclusive, and an empty or reversed range draws nothing; the tuplet brackets rely on
    // that.
    void hline (juce::Graphics& g, int x0, int x1, int y)
    {
        if (x1 > x0)
            g.fillRect (x0, y, x1 - x0, 1);
    }
    void barLine (juce::Graphics& g, int x) { vline (g, x, staffTop, staffBottom - staffTop); }
    void line (juce::Graphics& g, int x0, int y0, int x1, int y1)
    {
        g.drawLine ((float) x0, (float) y0, (float) x1, (float) y1, 1.0f);
    }
    void text (juce::Graphics& g, const juce::String& t, int x, int y, int w, int h,
               juce::Justification j = juce::Justification::centred)
    {
        g.drawText (t, x, y, w, h, j, false);
    }

    // Also used for flags cut into stubs; values without a case of their own, such as 8, count as
    // one beam.
    int beamCount (int value) noexcept
    {
        switch (value)
        {
            case 16: return 2;
            case 32: return 3;
            case 64: return 4;
            default: return 1;
        }
    }

    // The first voice alone decides; a beat without voices counts as a quarter.
    int noteValue (const KSTabBeat& b) noexcept { return b.voices.empty() ? 4 : b.voices[0].duration.value; }
    bool hasNotes (const KSTabBeat& b) noexcept { return ! b.voices.empty() && ! b.voices[0].notes.empty(); }

    // A bend or tremolo-bar amount in steps as a musician writes it ("½",
    // "1", "1½"); empty for an amount the strip never labels (below a
    // quarter step or negative).
    juce::String stepsText (int amount)
    {
        // Amounts are hundredths of a step: 150 gives 1 and 50, so "1½"; 50 gives "½"; 110 gives
        // "1", since a rest of 10 has no sign.
        const int whole = amount / 100, part = amount % 100;
        const auto fraction = part == 25   ? juce::String (juce::CharPointer_UTF8 ("\xc2\xbc"))
                              : part == 50 ? juce::String (juce::CharPointer_UTF8 ("\xc2\xbd"))
                              : part == 75 ? juce::String (juce::CharPointer_UTF8 ("\xc2\xbe"))
                                           : juce::String();
        if (whole < 1 && fraction.isEmpty())
            return {};
        return (whole >= 1 ? juce::String (whole) : juce::String()) + fraction;
    }

    // Amount labels in the fret numbers' face and size: legible at scale 1.
    void drawSteps (juce::Graphics& g, const juce::String& steps, int centreX, int y)
    {
        g.setFont (textFont (12.0f));
        text (g, steps, centreX - 20, y, 40, 12);
    }

    // Passes a null track or measure on as a null beat, so callers need one test at the end.
    const KSTabBeat* beatOf (const KSTabTrack* t, int measure, int beat) noexcept
    {
        const auto* m = t != nullptr ? t->measureAt (measure) : nullptr;
        return m != nullptr ? m->beatAt (beat) : nullptr;
    }
}

using namespace ks_tab_drawing;

KSTab::KSTab (KSTabSongView* p, juce::Viewport* v, KSPluginControllerAPI* sink)
    : player (p), viewport (v), commandSink (sink)
{
    setOpaque (false);
}

KSTab::~KSTab() = default;

//==============================================================================
const KSTabBeat* KSTab::playerCursorBeat() const noexcept
{
    if (player == nullptr)
        return nullptr;
    const auto cursor = player->getCursor();
    // Looked up in the player's track and not in the cached one, which may be older.
    return beatOf (player->getTrack(), cursor.measure, cursor.beat);
}

// The cached track is compared as a pointer and not read, so the answer holds even when the object
// behind it has been freed.
bool KSTab::showsPlayerTrack() const noexcept
{
    return player != nullptr && player->getSong() != nullptr && track != nullptr && player->getTrack() == track;
}

void KSTab::refreshLayout()
{
    if (player == nullptr)
        return;
    track = player->getTrack();
    cursorBeat = playerCursorBeat();
    // Kept as a plain number so that updateCursor() can later repaint the old place without
    // reading the old beat.
    cursorX = cursorBeat != nullptr ? cursorBeat->layoutX : 0;

    const int scrollBar = viewport != nullptr ? viewport->getScrollBarThickness() : 0;
    // Leaves room for the horizontal scroll bar under the strip.
    const int height = viewport != nullptr ? viewport->getHeight() - scrollBar : getHeight();
    // The size has to be set before the scrolling below, because the viewport limits its position
    // to the size of its content.
    setSize (track != nullptr ? juce::jmax (0, track->layoutWidth) : 0, juce::jmax (0, height));

    // Puts the cursor in the middle: a beat at 1000 in a view 400 wide scrolls to 800.
    if (viewport != nullptr && cursorBeat != nullptr)
        viewport->setViewPosition (juce::jmax (0, cursorBeat->layoutX - viewport->getWidth() / 2),
                                   viewport->getViewPositionY());
    // Needed when a new track happens to have the same size, as setSize() then triggers no
    // repaint.
    repaint();
}

void KSTab::updateCursor()
{
    // The song laid out may be gone (freed on this thread after the player
    // moved on): nothing of it is read before the player's track is known.
    if (! showsPlayerTrack())
    {
        refreshLayout();
        return;
    }
    // Clears the box at the old place, before cursorX is overwritten.
    if (cursorBeat != nullptr)
        repaint (cursorX - nearBeat, 0, 2 * nearBeat + 1, getHeight());
    cursorBeat = playerCursorBeat();
    if (cursorBeat == nullptr || viewport == nullptr)
        return;
    const int c = cursorX = cursorBeat->layoutX;
    repaint (c - nearBeat, 0, 2 * nearBeat + 1, getHeight());

    const int x = viewport->getViewPositionX();
    const int followed = followedViewX (viewport->getWidth(), x, c, track != nullptr ? track->layoutWidth : getWidth());
    // A cursor well inside the view leaves the scroll position untouched.
    if (followed != x)
        viewport->setViewPosition (followed, viewport->getViewPositionY());
}

// Decides where the view should scroll to. With a view of 400 at 0 and content of 2000, a cursor
// at 370 is 30 pixels from the right edge, less than the margin of 40, so it is centred: 370 - 200
// = 170. Near the end of the content, at 1900, the answer is 1860 instead, which the viewport
// limits to its last position. On the left, a cursor below 240 goes back to 0.
int KSTab::followedViewX (int viewWidth, int viewX, int cursorX, int contentWidth) noexcept
{
    const int half = viewWidth / 2;
    if (viewWidth + viewX - cursorX < scrollMargin)
        return contentWidth - cursorX < half + scrollMargin ? cursorX - scrollMargin : cursorX - half;
    if (cursorX - viewX < scrollMargin)
        return cursorX < half + scrollMargin ? 0 : cursorX - half;
    return viewX;
}

void KSTab::mouseDown (const juce::MouseEvent& e)
{
    if (player == nullptr || ! player->hasSong() || player->getTrack() == nullptr)
        return;
    const auto& measures = player->getTrack()->measures;
    // The height of the click plays no part. Beats are tried in playing order and the first within
    // 7 pixels wins, not the nearest: with beats at 100 and 110, a click at 106 picks the first.
    const int x = e.getPosition().x;
    for (size_t m = 0; m < measures.size(); ++m)
        for (size_t b = 0; b < measures[m].beats.size(); ++b)
            if (std::abs (x - measures[m].beats[b].layoutX) <= nearBeat)
            {
                // The view does not move its own cursor here; it just posts the position, as
                // indices counted from 0. Without a sink the click is dropped.
                if (commandSink != nullptr)
                {
                    KSVoiceCommand command;
                    command.type = KSVoiceCommand::tabPosition;
                    command.positionMeasure = (int32_t) m;
                    command.positionBeat = (int32_t) b;
                    commandSink->postVoiceCommand (command);
                }
                return;
            }
}

//==============================================================================
juce::Range<int> KSTab::measureReach (int i) const noexcept
{
    const auto& measures = track->measures;
    const auto& m = measures[(size_t) i];
    // The measure ends where the next one begins, the last one at the end of the track.
    const int next = (size_t) i + 1 < measures.size() ? measures[(size_t) i + 1].layoutX : track->layoutWidth;
    // A measure at 500 whose follower starts at 700 reaches from 460 to 912 before beats and ties
    // widen it.
    int left = m.layoutX - reachLeft;
    int right = juce::jmax (next, m.layoutX) + reachRight;
    // Connections start at the previous measure's last beat, ties at their source.
    if (i > 0 && ! measures[(size_t) i - 1].beats.empty())
        left = juce::jmin (left, measures[(size_t) i - 1].beats.back().layoutX - reachLeft);
    // A tie may begin several measures back, and its arc is drawn by the measure it ends in, so
    // that measure has to count as visible over the whole arc.
    for (const auto& b : m.beats)
    {
        right = juce::jmax (right, b.layoutX + reachRight);
        if (! b.voices.empty())
            for (const auto& n : b.voices[0].notes)
                if (n.isTied)
                    if (const auto* source = beatOf (track, n.tieSourceMeasure, n.tieSourceBeat))
                        left = juce::jmin (left, source->layoutX - reachLeft);
    }
    return { left, right };
}

void KSTab::paint (juce::Graphics& g)
{
    // After a song change nothing is drawn until refreshLayout() has taken over the new track.
    if (! showsPlayerTrack())
        return;
    const auto& measures = track->measures;
    const auto clipBounds = g.getClipBounds();
    const juce::Range<int> clip (clipBounds.getX(), clipBounds.getRight());

    // String lines: always six, whatever the track's string count.
    g.setColour (grey);
    if (! measures.empty())
    {
        const int x0 = measures.front().layoutX, x1 = track->layoutWidth - 8;
        if (x1 > x0)
            for (int s = 0; s < 6; ++s)
                hline (g, x0, x1, staffTop + stringGap * s);
    }

    // Carried across bar lines, so that hammer-ons and slides can link the last beat of one
    // measure to the first of the next.
    const KSTabBeat* previous = nullptr;
    for (int i = 0; i < (int) measures.size(); ++i)
    {
        const auto& m = measures[(size_t) i];
        // The test uses the reach and not the measure's own span; otherwise a text or arc that
        // sticks out would be cut off when just its overhang needs repainting.
        if (! skipOutsideClip || measureReach (i).intersects (clip))
        {
            drawMeasure (g, i);
            for (const auto& b : m.beats)
            {
                drawBeat (g, b, previous);
                previous = &b;
            }
            drawMeasureRuns (g, m);
            drawBeamsAndTuplets (g, m);
        }
        else if (! m.beats.empty())
        {
            // A skipped measure still has to hand on its last beat, or the next drawn one would
            // lose its connection.
            previous = &m.beats.back();
        }
    }

    g.setColour (grey);
    // The closing bar: a single line, a gap of one pixel and a line two pixels wide.
    for (int dx : { 12, 10, 9 })
        barLine (g, track->layoutWidth - dx);

    drawTripletFeel (g, clip);
}

// Puts a picture at the start of each run of measures with the same feel. Feels 0, 1, 1, 2 give
// pictures at the second and fourth measure. The clip is not used, so every run is visited.
void KSTab::drawTripletFeel (juce::Graphics& g, juce::Range<int>)
{
    const auto& measures = track->measures;
    for (size_t i = 0; i < measures.size();)
    {
        const int feel = measures[i].header.tripletFeel;
        size_t end = i + 1;
        while (end < measures.size() && measures[end].header.tripletFeel == feel)
            ++end;
        // Other feels leave the image invalid, and their run is skipped without drawing.
        const auto& image = feel == 1 ? tripletFeelImage8 : (feel == 2 ? tripletFeelImage16 : juce::Image());
        if (image.isValid())
            g.drawImage (image, measures[i].layoutX, 17, 51, 17, 0, 0, 51, 17);
        i = end;
    }
}

//==============================================================================
void KSTab::drawMeasure (juce::Graphics& g, int i)
{
    const auto& measures = track->measures;
    const auto& m = measures[(size_t) i];
    const auto& h = m.header;
    const int x = m.layoutX;
    // The last measure has no follower to take an end position from, so its right edge is measured
    // back from the track width.
    const bool last = (size_t) i + 1 == measures.size();

    if (h.markerName.isNotEmpty())
    {
        g.setColour (red);
        juce::Path triangle;
        triangle.addTriangle ((float) x, 4.0f, (float) x + 4.0f, 7.0f, (float) x, 10.0f);
        g.fillPath (triangle);
        g.setFont (textFont (11.0f));
        text (g, tabShownText (h.markerName), x + 6, 0, 200, 12, juce::Justification::centredLeft);
        // A second line just before the bar marks the section; the first measure gets its own
        // extra lines further down.
        if (i > 0)
        {
            g.setColour (grey);
            barLine (g, x - 2);
        }
    }

    g.setFont (textFont (9.0f));
    // A bit mask in which bit n stands for ending n + 1: the value 5 has bits 0 and 2 set and
    // prints "1." and "3.".
    if (h.repeatAlternative != 0)
    {
        g.setColour (black);
        vline (g, x, 11, 9);
        const int end = last ? track->layoutWidth - 13 : measures[(size_t) i + 1].layoutX - 3;
        hline (g, x, end, 11);
        // Counts the numbers printed, not the bits, so they stand 8 pixels apart without gaps.
        int k = 0;
        for (int n = 0; n < 8; ++n)
            if ((h.repeatAlternative & (1 << n)) != 0)
                text (g, juce::String (n + 1) + ".", x - 2 + 8 * k++, 9, 14, 14);
    }

    g.setColour (red);
    text (g, juce::String (h.number), x - 12, 32, 24, 12);

    g.setColour (grey);
    barLine (g, x);
    // Shift to the right for what follows the bar line: 3 behind the thick opening bar and 5 more
    // behind the repeat sign, so a time signature there starts at x + 8.
    int o = 0;
    if (i == 0 || h.repeatOpen)
    {
        barLine (g, x + 1);
        barLine (g, x + 3);
        o = 3;
    }

    g.setColour (black);
    if (h.repeatOpen)
    {
        g.setFont (symbolFont (50.0f));
        text (g, "s", x + 2 + o, 36, 50, 50, juce::Justification::centredLeft);
        text (g, "s", x + 2 + o, 46, 50, 50, juce::Justification::centredLeft);
        o += 5;
    }

    if (h.repeatClose > 0)
    {
        const int e = last ? track->layoutWidth - 9 : measures[(size_t) i + 1].layoutX;
        // The next measure draws its own line at e, which makes these two into a thick closing
        // bar. For the last measure paint() draws the closing bar.
        if (! last)
        {
            g.setColour (grey);
            barLine (g, e - 1);
            barLine (g, e - 3);
            g.setColour (black);
        }
        g.setFont (symbolFont (50.0f));
        text (g, "s", e - 11, 36, 50, 50, juce::Justification::centredLeft);
        text (g, "s", e - 11, 46, 50, 50, juce::Justification::centredLeft);
        g.setFont (textFont (12.0f));
        // A count of 1 gets the sign without a number.
        if (h.repeatClose > 1)
            text (g, juce::String (h.repeatClose) + "x", e - 12, 18, 24, 12);
    }

    const auto& ts = h.timeSignature;
    // Shown where it differs from the measure before. The test for i == 0 must come first, as
    // there is no earlier measure to read then.
    if (i == 0 || ts.numerator != measures[(size_t) i - 1].header.timeSignature.numerator
        || ts.denominator.value != measures[(size_t) i - 1].header.timeSignature.denominator.value)
    {
        g.setFont (symbolFont (30.0f));
        text (g, juce::String (ts.numerator), x + o, 56, 30, 15, juce::Justification::centredBottom);
        text (g, juce::String (ts.denominator.value), x + o, 75, 30, 15, juce::Justification::centredBottom);
    }
}

void KSTab::drawMeasureRuns (juce::Graphics& g, const KSTabMeasure& measure)
{
    const auto& beats = measure.beats;
    // Calls draw (first x, last x) for every run of beats that carry a mark;
    // a beat with a tied note keeps a run going.
    const auto forRuns = [&beats] (auto carries, auto draw)
    {
        // A tied beat can lengthen a run but not start one: with a mark on beat 0, a tie on beat 1
        // and neither on beat 2, the run is 0..1. As the beats are those of one measure, runs end
        // at the bar line.
        for (size_t j = 0; j < beats.size();)
        {
            if (! carries (beats[j]))
            {
                ++j;
                continue;
            }
            size_t k = j;
            while (k + 1 < beats.size() && (carries (beats[k + 1]) || beats[k + 1].hasTiedNote != 0))
                ++k;
            draw (beats[j].layoutX, beats[k].layoutX, k > j);
            j = k + 1;
        }
    };

    g.setColour (black);
    g.setFont (textFont (11.0f));
    // Makes the drawing half for forRuns(): the label is centred on the first beat, and a run of
    // several beats adds a dashed line with a tick at its last beat.
    const auto labelled = [&g] (const char* label)
    {
        return [&g, label] (int first, int lastX, bool several)
        {
            text (g, label, first - 24, 22, 48, 12);
            if (several)
            {
                const float dashes[] = { 5.0f, 3.0f };
                g.drawDashedLine (juce::Line<float> ((float) first + 13.0f, 28.0f, (float) lastX, 28.0f), dashes, 2,
                                  0.25f);
                vline (g, lastX, 25, 7);
            }
        };
    };
    forRuns ([] (const KSTabBeat& b) { return b.hasPalmMute; }, labelled ("PM"));
    // Natural harmonics are type 0; the other types share the second label, so a change between
    // them does not break a run.
    forRuns ([] (const KSTabBeat& b) { return b.hasHarmonic && b.harmonicType == 0; }, labelled ("NH"));
    forRuns ([] (const KSTabBeat& b) { return b.hasHarmonic && b.harmonicType != 0; }, labelled ("AH"));

    g.setFont (symbolFont (20.0f));
    const auto waves = [&g] (const char* glyph)
    {
        return [&g, glyph] (int first, int lastX, bool several)
        {
            // Each glyph is centred in 48 pixels, so these three stand at the beat, 5 and 10
            // pixels after it.
            for (int dx : { -24, -19, -14 })
                text (g, glyph, first + dx, 9, 48, 12);
            if (several)
            {
                // Continues from 15 pixels after the beat in steps of 5. From 100 to 150 this adds
                // 50 / 5 - 1 = 9 glyphs; for beats closer than 10 pixels it adds none.
                const int t = (lastX - first) / 5 - 1;
                for (int m = 0; m < t; ++m)
                    text (g, glyph, first - 9 + 5 * m, 9, 48, 12);
            }
        };
    };
    forRuns ([] (const KSTabBeat& b) { return b.hasVibrato; }, waves ("m"));
    forRuns ([] (const KSTabBeat& b) { return b.effect.vibrato; }, waves ("n"));
}

void KSTab::drawBeamsAndTuplets (juce::Graphics& g, const KSTabMeasure& measure)
{
    g.setColour (black);
    const auto& beats = measure.beats;
    // The index pairs are checked against this measure's beats, and a pair that does not fit is
    // passed over.
    const auto valid = [&beats] (int a, int b)
    { return a >= 0 && b >= 0 && a < (int) beats.size() && b < (int) beats.size(); };

    for (size_t i = 0; i < measure.beamSegments.size(); ++i)
    {
        const auto [a, b] = measure.beamSegments[i];
        if (! valid (a, b))
            continue;
        const auto& ba = beats[(size_t) a];
        const auto& bb = beats[(size_t) b];
        const int xa = ba.layoutX, xb = bb.layoutX;
        // The smaller value is the longer note, and its beams are the ones both beats share: an
        // eighth with a sixteenth gets one full beam, and the sixteenth a stub for its second.
        int v = juce::jmin (noteValue (ba), noteValue (bb));
        int beams = beamCount (v);
        // A segment that skips over beats in between is drawn as one beam, and the rest is left to
        // stubs.
        if (b - a >= 2)
        {
            beams = 1;
            v = 8;
        }
        // Each beam is two pixels thick and the next lies 3 pixels higher: rows 131 and 132, then
        // 128 and 129.
        for (int k = 0; k < beams; ++k)
        {
            hline (g, xa, xb + 1, 131 - 3 * k);
            hline (g, xa, xb + 1, 132 - 3 * k);
        }
        const auto stubs = [&] (const KSTabBeat& beat, int from, int to)
        {
            // The beamSegment test lets a beat that lies in two segments draw its stubs in just
            // one of them.
            if (noteValue (beat) <= v || beat.beamSegment != (int) i)
                return;
            const int gCount = beamCount (noteValue (beat));
            for (int m = 0; m < gCount - beams; ++m)
            {
                // Fills the rows above the shared beams. For a value of 32 beside one full beam,
                // gCount is 3 and the stubs start at 134 - 9 = 125 and 128, while the full beam
                // holds 131.
                hline (g, from, to, 134 - 3 * gCount + 3 * m);
                hline (g, from, to, 135 - 3 * gCount + 3 * m);
            }
        };
        // Stubs point inwards: to the right from the first beat, to the left from the second.
        stubs (ba, xa, xa + 6);
        stubs (bb, xb - 5, xb + 1);
    }

    for (const auto& [a, b] : measure.tupletBrackets)
    {
        if (! valid (a, b))
            continue;
        const auto& ba = beats[(size_t) a];
        const int xa = ba.layoutX, xb = beats[(size_t) b].layoutX;
        const int n = ba.voices.empty() ? 1 : ba.voices[0].duration.enters;
        // The number sits on its box in a gap of the bracket line, all
        // within the rows under the stems (134..146), whatever the string count.
        const int mid = (xa + xb) / 2;
        // With beats at 100 and 140, mid is 120 and the box for one digit spans 116 to 124; the
        // line then runs from 100 to 116 and from 124 to 141.
        const juce::Rectangle<int> box (mid - (n < 10 ? 4 : 8), tupletNumberTop, n < 10 ? 8 : 16, 12);
        g.setColour (black);
        vline (g, xa, 135, 5);
        vline (g, xb, 135, 5);
        // The limits keep both halves within the bracket when it is narrower than the box.
        hline (g, xa, juce::jmin (xb + 1, box.getX()), 140);
        hline (g, juce::jmax (xa, box.getRight()), xb + 1, 140);
        g.setColour (boxColour);
        g.fillRect (box);
        g.setColour (black);
        g.setFont (textFont (12.0f));
        text (g, juce::String (n), mid - 12, tupletNumberTop, 24, 12);
    }
}

//==============================================================================
void KSTab::drawBeat (juce::Graphics& g, const KSTabBeat& beat, const KSTabBeat* previous)
{
    const int x = beat.layoutX;
    const int v = noteValue (beat);
    const auto& duration = beat.voices.empty() ? KSTabDuration() : beat.voices[0].duration;
    // The highest string number in use, which is the lowest line on the page, since strings count
    // from 1 at the top. The stem and the tremolo sign start from it.
    int lowest = 1;
    if (hasNotes (beat))
        for (const auto& n : beat.voices[0].notes)
            lowest = juce::jmax (lowest, n.string);

    // Drawn first so that the stem and fret numbers lie on top of it.
    if (&beat == cursorBeat)
    {
        g.setColour (cursorColour);
        g.fillRect (x - 7, 37, 15, 74);
        g.setColour (black);
        g.drawRect (x - 7, 37, 15, 74, 1);
    }
    g.setColour (black);

    // Direction 2 puts the arrow head at the upper end, other values at the lower end.
    if (beat.effect.strokeDirection != 0)
    {
        vline (g, x + 8, 45, 47);
        if (beat.effect.strokeDirection == 2)
        {
            line (g, x + 9, 45, x + 6, 48);
            line (g, x + 8, 45, x + 11, 48);
        }
        else
        {
            line (g, x + 9, 92, x + 6, 89);
            line (g, x + 8, 92, x + 11, 89);
        }
    }

    if (! hasNotes (beat))
    {
        juce::Point<int> dot (x, 0);
        // Whole and half rests are plain bars at different heights; shorter ones come from the
        // glyph table.
        if (v == 1 || v == 2)
        {
            const int y = v == 1 ? 53 : 59;
            g.fillRect (x - 5, y, 9, 5);
            dot = { x + 5, y + 3 };
        }
        else
        {
            g.setFont (symbolFont (26.0f));
            for (const auto& r : restGlyphs)
                if (r.value == v)
                {
                    text (g, r.glyph, x - 13, r.y, 26, 26);
                    dot = { x + r.dotX, r.dotY };
                }
        }
        if (duration.isDotted)
            g.fillRect (dot.x, dot.y, 2, 2);
    }
    else
    {
        // Whole notes fall through both branches and get no stem.
        if (v >= 4)
        {
            // On string 6 the stem starts at 5 * 12 + 43 = 103 and is 29 pixels long. From string
            // 9 on it would start at or below 132 and is left out.
            const int top = (lowest - 1) * stringGap + staffTop;
            if (top < stemBottom)
                vline (g, x, top, stemBottom - top);
        }
        else if (v == 2)
        {
            const int bottom = (int) track->strings.size() * 12 + 60;
            if (bottom > 124)
                vline (g, x, 124, bottom - 124);
        }
        // Flags are for beats without a beam; they use the same rows as the beams would.
        if (v > 4 && ! beat.beamFromPrevious && ! beat.beamToNext)
        {
            const int flags = v == 16 ? 2 : v == 32 ? 3 : v == 64 ? 4 : 1;
            for (int f = 0; f < flags; ++f)
            {
                hline (g, x, x + 6, 131 - 3 * f);
                hline (g, x, x + 6, 132 - 3 * f);
            }
        }
        // The dot moves up with the number of flags, so it sits just above the topmost one: row
        // 128 over one flag, 125 over two.
        if (duration.isDotted)
            g.fillRect (x + 4, v == 16 ? 125 : v == 32 ? 122 : v == 64 ? 119 : 128, 2, 2);
        for (const auto& n : beat.voices[0].notes)
            drawNote (g, n, x);
    }
    g.setColour (black);

    if (beat.hasTremoloPicking)
    {
        const int tv = beat.tremoloPickingDuration.value;
        const char* glyph = tv == 8 ? "p" : tv == 16 ? "q" : tv == 32 ? "r" : nullptr;
        if (glyph != nullptr)
        {
            g.setFont (symbolFont (30.0f));
            text (g, glyph, x - 15, lowest * 10 + 23, 30, 30, juce::Justification::centredTop);
        }
    }

    g.setFont (textFont (12.0f));
    // The three signs share one row, so the first that applies hides the others.
    if (beat.hasStaccato)
        g.fillRect (x - 1, 36, 2, 2);
    else if (beat.hasAccent)
        text (g, ">", x - 12, 30, 24, 12);
    else if (beat.effect.fadeIn)
        text (g, "<", x - 12, 30, 24, 12);

    if (beat.effect.hasTremoloBar)
    {
        const int type = beat.effect.tremoloBarType;
        // Six types map to consecutive letters of the notation font, from 6 as 't' to 11 as 'y'.
        // Other types get no shape but still their amount.
        if (type >= 6 && type <= 11)
        {
            g.setFont (symbolFont (10.0f));
            text (g, juce::String::charToString ((juce::juce_wchar) ('t' + type - 6)), x - (type == 9 ? 28 : 27), 27,
                  48, 12);
        }
        // Over the bar's shape, under the vibrato row.
        drawSteps (g, stepsText (beat.effect.tremoloBarValue), x - 3, 16);
    }

    g.setFont (textFont (11.0f));
    // The first character of the stored name is not shown; tabShownText() drops it from texts in
    // the same way.
    text (g, beat.effect.chord.name.substring (1), x - 24, 7, 48, 12);
    text (g, tabShownText (beat.text), x, 0, 200, 12, juce::Justification::centredLeft);

    // One row for several techniques, in this order of precedence: a slide hides slapping,
    // popping, tapping and the trill sign.
    const char* label = nullptr;
    if (beat.hasSlide)
        label = (beat.slideType == 2 || beat.slideType == 3) ? "SO"
                : (beat.slideType == 4 || beat.slideType == 5) ? "SI"
                                                               : "";
    else if (beat.effect.slapping)
        label = "FX";
    else if (beat.effect.popping)
        label = "Pop";
    else if (beat.effect.tapping)
        label = "T";
    if (label != nullptr)
        text (g, label, x - 24, 22, 48, 12);
    else if (beat.hasTrill)
    {
        g.setFont (symbolFont (20.0f));
        text (g, "o", x - 24, 19, 48, 12);
    }

    if (previous != nullptr)
        drawConnections (g, beat, *previous);
}

void KSTab::drawConnections (juce::Graphics& g, const KSTabBeat& beat, const KSTabBeat& previousBeat)
{
    // Both beats must have notes in their first voice, which also makes the voices[0] accesses
    // below valid.
    if (! hasNotes (beat) || ! hasNotes (previousBeat))
        return;
    const int x = beat.layoutX, xp = previousBeat.layoutX;
    bool hammerOn = false, pullOff = false, slide = false;
    g.setColour (black);
    for (const auto& p : previousBeat.voices[0].notes)
        for (const auto& q : beat.voices[0].notes)
        {
            // Links join notes on the same string; an equal fret is no hammer-on, pull-off or
            // slide.
            if (p.string != q.string || p.fret == q.fret)
                continue;
            const int s = q.string;
            if (p.effect.hammer)
            {
                juce::Path arc;
                const float pi = juce::MathConstants<float>::pi;
                // JUCE counts angles clockwise from the top, so pi / 2 to 3 pi / 2 is the lower
                // half of the ellipse and 3 pi / 2 to 5 pi / 2 the upper. Strings 4 and up bow
                // downwards, the others upwards.
                if (s > 3)
                    arc.addArc ((float) xp, (float) ((s - 1) * 12 + 44), (float) (x - xp), 8.0f, pi / 2, 3 * pi / 2,
                                true);
                else
                    arc.addArc ((float) xp, (float) ((s - 1) * 12 + 34), (float) (x - xp), 8.0f, 3 * pi / 2,
                                5 * pi / 2, true);
                g.strokePath (arc, juce::PathStrokeType (1.0f));
                (q.fret < p.fret ? pullOff : hammerOn) = true;
            }
            // The line falls towards a lower fret and rises towards a higher one. When the lower
            // of the two frets is 0, an open string, no line is drawn.
            if (p.effect.hasSlide && (p.effect.slideType == 0 || p.effect.slideType == 1))
            {
                const int y = (s - 1) * 12;
                if (q.fret < p.fret && q.fret > 0)
                {
                    line (g, xp + 4, y + 40, x - 4, y + 46);
                    slide = true;
                }
                else if (p.fret < q.fret && p.fret > 0)
                {
                    line (g, xp + 4, y + 46, x - 4, y + 40);
                    slide = true;
                }
            }
        }
    // Several links between two beats share one label halfway between them; a hammer-on comes
    // before a pull-off, and both before a slide.
    const char* label = hammerOn ? "H" : pullOff ? "P" : slide ? "LS" : nullptr;
    if (label != nullptr)
    {
        g.setFont (textFont (11.0f));
        text (g, label, (x + xp) / 2 - 24, 22, 48, 12);
    }
}

void KSTab::drawNote (juce::Graphics& g, const KSTabNote& note, int x)
{
    const int s = note.string;
    const int ys = staffTop + stringGap * (s - 1);
    const auto& fx = note.effect;

    // A tied note shows no number, as it is not struck again; it gets an arc at the end of this
    // method.
    if (! note.isTied)
    {
        g.setFont (textFont (12.0f));
        // Room for the label: 8 pixels for one character, 13 for two digits, and 6 more for the
        // brackets of a ghost note, so "(12)" takes 19.
        const int b = (note.fret < 10 || fx.isDeadNote ? 8 : 13) + (fx.isGhostNote ? 6 : 0);
        g.setColour (fretBoxColour);
        // Covers the string line, so the number stays readable on it.
        g.fillRect (x - b / 2, 12 * s + 26, b, 10);
        const auto shade = velocityColour (note.velocity);
        g.setColour (shade);
        juce::String label;
        if (fx.isDeadNote)
            label = fx.isGhostNote ? "(x)" : "x";
        else if (fx.isGhostNote)
            label = "(" + juce::String (note.fret) + ")";
        else
            label = juce::String (note.fret);
        text (g, label, x - 12, 12 * s + 25, 24, 12);

        if (fx.hasTrill)
        {
            const int f = fx.trillFret;
            g.setColour (boxColour);
            // Narrower and 2 pixels further right for one digit, to stay centred under the
            // bracketed text around x + 15.
            g.fillRect (x + 6 + (f < 10 ? 2 : 0), 12 * s + 26, f < 10 ? 14 : 19, 10);
            g.setColour (shade);
            text (g, "(" + juce::String (f) + ")", x + 3, 12 * s + 25, 24, 12);
        }
        // The grace note stands to the left in a smaller face, with box and text both centred on x
        // - 9.
        if (fx.hasGrace)
        {
            const int n = fx.graceFret < 10 || fx.graceIsDead ? 6 : 9;
            g.setColour (boxColour);
            g.fillRect (x - n / 2 - 9, 12 * s + 25, n, 10);
            g.setColour (shade);
            g.setFont (textFont (9.0f));
            text (g, fx.graceIsDead ? juce::String ("x") : juce::String (fx.graceFret), x - 21, 12 * s + 25, 24, 12);
        }
    }

    g.setColour (black);
    if (fx.hasBend)
    {
        static const char* const shapes[] = { "e", "e", "f", "g", "h", "i" };
        g.setFont (symbolFont (12.0f));
        // A type outside 1 to 5 falls back to the first shape, which keeps the index within the
        // table.
        text (g, shapes[fx.bendType >= 1 && fx.bendType <= 5 ? fx.bendType : 0], x + 5, 12 * s + 19, 12, 12);
        // On one row just above the arrow, centred over it.
        drawSteps (g, fx.bendValue == 100 ? juce::String ("Full") : stepsText (fx.bendValue), x + 11, 12 * s + 7);
    }

    if (fx.hasSlide)
    {
        // Strokes that need just this note: types 4 and 5 lead into it, 2 and 3 leave it. Types 0
        // and 1 need the next note and are drawn by drawConnections().
        switch (fx.slideType)
        {
            case 5: line (g, x - 12, ys - 3, x - 4, ys + 4); break;
            case 4: line (g, x - 12, ys + 4, x - 4, ys - 3); break;
            case 2: line (g, x + 4, ys - 3, x + 12, ys + 4); break;
            case 3: line (g, x + 4, ys + 4, x + 12, ys - 3); break;
            default: break;
        }
    }

    if (fx.letRing)
    {
        g.setColour (grey);
        g.fillRect (x + 4, 10 * s + 35, 2, 2);
        g.fillRect (x + 7, 10 * s + 35, 2, 2);
        g.setColour (black);
    }

    // A source measure of -1 means that no source is known, and then no arc is drawn.
    if (note.isTied && note.tieSourceMeasure != -1)
        if (const auto* source = beatOf (track, note.tieSourceMeasure, note.tieSourceBeat))
        {
            const int xs = source->layoutX;
            // Halved and doubled again, the width is always even: a distance of 41 gives an arc 40
            // wide.
            const int r = (x - xs) / 2;
            const float pi = juce::MathConstants<float>::pi;
            juce::Path arc;
            arc.addArc ((float) xs, (float) ((s - 1) * 12 + 48 - 4), (float) (2 * r), 8.0f, pi / 2, 3 * pi / 2, true);
            g.strokePath (arc, juce::PathStrokeType (1.0f));
        }
}

// Drops the first character of a stored text and hides the text entirely if a byte beyond ASCII
// follows: "xIntro" is shown as "Intro", "xÉtude" as nothing.
juce::String tabShownText (const juce::String& stored)
{
    if (stored.isEmpty())
        return {};
    const auto rest = stored.substring (1);
    // The pointer leads into rest, which must stay alive and unchanged during the loop.
    const char* bytes = rest.toRawUTF8();
    // Looks at 500 bytes at most; what comes later is shown unchecked. The cast to unsigned
    // matters where char is signed, as such bytes would be negative there and pass the test.
    for (int i = 0; i < 500 && bytes[i] != 0; ++i)
        if ((unsigned char) bytes[i] >= 0x80)
            return {};
    return rest;
}
