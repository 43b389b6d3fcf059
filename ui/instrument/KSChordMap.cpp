/*
 * Shows a chord as dots on a six-string fretboard and lets the mouse edit it; a slim horizontal
 * scroll bar follows. Mouse movement turns a point into a string and fret, which place the hover
 * marker and decide the cell a click edits. A click writes the chord's fret, updates that string's
 * dot, has the chord identify itself and then notifies the listeners. Painting uses the stored
 * dots, not the chord, so a chord changed elsewhere needs updateLayout.
 */
#include "ui/instrument/KSChordMap.h"

#include "base/LocalAppInfo.h"
#include "engine/KSChord.h"
#include "tab/KSTabHelpers.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"

#include <KSKitPictures.h>

// Each band is centred on its string line, hence the half spacing above originY. String 5 is
// topmost. Points below string 0 give -1 or less, so callers must check both limits.
int KSChordMap::stringAt (int y) noexcept
{
    constexpr int top = originY - (int) stringSpacing / 2;
    if (y < top)
        return -1;
    return 5 - (y - top) / (int) stringSpacing;
}

// Finds the first column edge right of x and steps back one. Left of the first edge gives -1;
// beyond the last edge stays on the last fret.
int KSChordMap::fretAt (int x) noexcept
{
    for (int i = 0; i < numFrets; ++i)
        if (columnEdge (i) > x)
            return i - 1;
    return numFrets - 1;
}

juce::Point<int> KSChordMap::dotPosition (int string, int fret) noexcept
{
    return { dotOriginX + (fret == 0 ? 0 : fretPitch * fret + 2), (5 - string) * 12 + 10 };
}

juce::Point<int> KSChordMap::markerPosition (int string, int fret) noexcept
{
    return { fretPitch * fret + (fret >= 1 ? 4 : 2), (5 - string) * 12 + 8 };
}

// The notes array is kept by pointer and must outlive the map; null selects the standard open
// strings.
KSChordMap::KSChordMap (juce::ChangeListener* listener, KSChord** slot, const int* notes, bool full)
    : chordSlot (slot), openNotes (notes)
{
    setOpaque (false);
    setComponentID ("strum.chordMap");
    if (listener != nullptr)
        addChangeListener (listener);
    fretboard = KSImageCache::getFromMemory (KSKitPictures::chord_map_fretboard_png,
                                             KSKitPictures::chord_map_fretboard_pngSize);
    // 928 picture pixels are 464 on screen, as the picture is drawn at half size. The clip never
    // exceeds the picture's real width.
    if (! full && fretboard.isValid())
        fretboard = fretboard.getClippedImage ({ 0, 0, juce::jmin (928, fretboard.getWidth()), fretboard.getHeight() });
    setSize (full ? fretboard.getWidth() / 2 + 1 : narrowWidth, mapHeight);
}

KSChordMap::~KSChordMap() = default;

void KSChordMap::updateLayout()
{
    if (const auto* c = chord())
        for (int s = 0; s < 6; ++s)
        {
            auto& d = dots[(size_t) s];
            // The unsigned cast checks both limits at once: a muted string's -1 becomes a huge
            // number and hides the dot.
            d.visible = (unsigned int) c->frets[s] <= 24u;
            if (d.visible)
            {
                const auto p = dotPosition (s, c->frets[s]);
                d.x = p.x;
                d.y = p.y;
            }
        }
    repaint();
}

void KSChordMap::mouseMove (const juce::MouseEvent& e)
{
    const int s = stringAt (e.y), f = fretAt (e.x);
    if (s != hoverString || f != hoverFret)
    {
        hoverString = s;
        hoverFret = f;
        marker.visible = s >= 0 && s <= 5 && f >= 0;
        if (marker.visible)
        {
            const auto p = markerPosition (s, f);
            marker.x = p.x;
            marker.y = p.y;
        }
        repaint();
    }
    if (hoverString >= 0 && hoverString <= 5 && hoverFret >= 0)
    {
        // Pitch is the open string's note plus the fret: an open note of 40 at fret 3 gives 43.
        // This part runs on every move, not only when the cell changes.
        const int note = hoverFret + (openNotes != nullptr ? openNotes[hoverString] : KSChord::openStringNotes[hoverString]);
        if (hoverCallback)
            hoverCallback (hoverString, hoverFret, note);
        else
            setTooltip (stringFretLabel (LocalAppInfo::getInstance().getLanguage() == KSInterfaceLanguage::chinese, note,
                                         hoverString, hoverFret));
    }
}

void KSChordMap::mouseExit (const juce::MouseEvent&)
{
    marker.visible = false;
    hoverString = hoverFret = -1;
    repaint();
}

void KSChordMap::mouseDown (const juce::MouseEvent& e)
{
    // A press can arrive with no hover cell known, for example after mouseExit, so the cell is
    // taken from the press itself.
    if (hoverString < 0 && hoverFret < 0)
        mouseMove (e);
    auto* c = chord();
    if (c == nullptr || hoverString < 0 || hoverString > 5 || hoverFret < 0 || ! isEnabled())
        return;
    int fret = hoverFret;
    // Clicking the fret already set mutes the string, unless that would leave fewer than
    // minimumStrings sounding: with a minimum of 3, the fourth string can be muted but not the
    // third. Moving a note to another fret is not limited.
    if (hoverFret == c->frets[hoverString])
    {
        if (minimumStrings > 0)
        {
            int sounding = 0;
            for (const int f : c->frets)
                sounding += f >= 0 ? 1 : 0;
            if (sounding <= minimumStrings)
                return;
        }
        fret = -1;
    }
    c->frets[hoverString] = fret;
    auto& d = dots[(size_t) hoverString];
    d.visible = fret >= 0;
    if (d.visible)
    {
        const auto p = dotPosition (hoverString, fret);
        d.x = p.x;
        d.y = p.y;
    }
    repaint();
    // Identification comes after the fret is written and before the message, so listeners find the
    // chord already updated.
    c->identifyFromFrets();
    sendChangeMessage();
}

void KSChordMap::paint (juce::Graphics& g)
{
    if (fretboard.isValid())
        drawImageHalfSize (g, 0, originY, fretboard);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xE6));
    for (const auto& d : dots)
        if (d.visible)
            g.fillEllipse ((float) d.x, (float) d.y, (float) dotSize, (float) dotSize);
    // Drawn last at about a quarter opacity, so a dot under the marker stays visible.
    if (marker.visible)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        g.fillRect (marker.x, marker.y, markerWidth, markerHeight);
    }
}

//==============================================================================
ChordMapScrollBar::ChordMapScrollBar() : juce::ScrollBar (false)
{
    setAutoHide (false);
    setComponentID ("strum.chordMapScrollBar");
}

// A total of 0 to 1000 with 250 to 750 visible in a width of 200 gives x 50 and width 100.
// Position divides by the end and width by the length, which agree when the total starts at 0. The
// thumb is centred, 3 high for odd heights and 4 for even ones.
juce::Rectangle<float> ChordMapScrollBar::thumbBounds (juce::Range<double> total, juce::Range<double> visible, int w, int h)
{
    // An empty total range has no thumb to place.
    if (total.getEnd() <= 0.0 || total.getLength() <= 0.0)
        return {};
    const int y = (int) std::floor ((h - 3) / 2.0);
    return { (float) (visible.getStart() / total.getEnd() * w), (float) y,
             (float) (visible.getLength() / total.getLength() * w), (float) (h - 2 * y) };
}

void ChordMapScrollBar::paint (juce::Graphics& g)
{
    const auto thumb = thumbBounds (getRangeLimit(), getCurrentRange(), getWidth(), getHeight());
    if (thumb.isEmpty())
        return;
    g.setColour (juce::Colours::white.withAlpha (thumbAlpha (isMouseOver (true))));
    g.fillRoundedRectangle (thumb, 1.0f);
}
