#pragma once

#include "ui/kit/KSViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class KSChord;

// A small fretboard (six strings, frets 0..24) on which a chord shape is set:
// the cell under the mouse is marked and named, a click puts the string's
// finger on that fret or, on the fret it already has, mutes the string. After
// each click the chord re-identifies itself and a change message goes out.
// The map edits whatever chord its owner's slot points to at the time.
// Message thread only.
class KSChordMap : public KSViewPortContentComponent,
                   public juce::ChangeBroadcaster,
                   public juce::SettableTooltipClient
{
public:
    static constexpr int fretPitch = 20, dotOriginX = 12, originY = 13, numFrets = 25;
    static constexpr float stringSpacing = 12.0f;
    static constexpr int fullWidth = 504, narrowWidth = 464, mapHeight = 78;
    static constexpr int dotSize = 7, markerWidth = 17, markerHeight = 11;

    struct Dot
    {
        int x = 0, y = 0;
        bool visible = false;
    };

    // Right edge of fret column i (0, 20, 42, 62 ... 482).
    static int columnEdge (int i) noexcept { return i == 0 ? 0 : (i == 1 ? 20 : 42 + 20 * (i - 2)); }
    // Cell under a point: string index 5 (top row) .. 0, -1 above or below
    // the rows; fret 0..24.
    static int stringAt (int y) noexcept;
    static int fretAt (int x) noexcept;
    static juce::Point<int> dotPosition (int string, int fret) noexcept;
    static juce::Point<int> markerPosition (int string, int fret) noexcept;

    // `chordSlot` and `openNotes` (six open-string notes, lowest first) outlive the map.
    KSChordMap (juce::ChangeListener* listener, KSChord** chordSlot, const int* openNotes, bool fullWidth);
    ~KSChordMap() override;

    void updateLayout();
    void setHoverCallback (std::function<void (int string, int fret, int note)> callback) { hoverCallback = std::move (callback); }

    const Dot& getDot (int string) const { return dots[(size_t) string]; }
    const Dot& getMarker() const { return marker; }
    int getHoverString() const noexcept { return hoverString; }
    int getHoverFret() const noexcept { return hoverFret; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override { updateLayout(); }

    // Sounding strings a mute must leave (0: no limit).
    int minimumStrings = 0;

private:
    KSChord* chord() const { return chordSlot != nullptr ? *chordSlot : nullptr; }

    KSChord** chordSlot;
    const int* openNotes;
    juce::Image fretboard;
    std::array<Dot, 6> dots {};
    Dot marker;
    int hoverString = -1, hoverFret = -1;
    std::function<void (int, int, int)> hoverCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSChordMap)
};

// The chord map's sideways scroll bar: only its thumb is drawn.
class ChordMapScrollBar : public juce::ScrollBar
{
public:
    ChordMapScrollBar();

    // The thumb for a bar of width w and height h; empty when the total range is.
    static juce::Rectangle<float> thumbBounds (juce::Range<double> total, juce::Range<double> visible, int w, int h);
    static juce::uint8 thumbAlpha (bool hovered) noexcept { return hovered ? 0x33 : 0x1F; }

    void paint (juce::Graphics&) override;
};
