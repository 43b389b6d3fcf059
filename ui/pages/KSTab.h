#pragma once

#include "tab/KSTabSong.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KSPluginControllerAPI;
class KSTabSongView;

// Texts the tab readers stored keep a length character in front; the rest is
// shown only when it is plain 7-bit text.
juce::String tabShownText (const juce::String& stored);

// The tablature strip of the tab player's current track: six string lines,
// bar lines, measure marks, beats and notes, the marks that run over several
// beats, beams, tuplets and the play cursor. Every x comes from the layout
// the readers computed; every y is a fixed pixel row. A click on a beat asks
// the player (through the controller's command queue) to move there.
//
// Message thread only. The song is read without a lock: the player frees a
// song it let go of on the message thread only, never while this paints.
class KSTab : public juce::Component
{
public:
    KSTab (KSTabSongView* player, juce::Viewport* viewport, KSPluginControllerAPI* commandSink);
    ~KSTab() override;

    // Sizes the strip for the player's current track and centres the view
    // on the play cursor.
    void refreshLayout();
    // Moves the drawn cursor and scrolls so that it stays in sight.
    void updateCursor();
    // The view's x that keeps a cursor in sight: unchanged while it is 40
    // pixels or more inside both edges, else recentred (or put 40 pixels
    // from the left edge near the content's end, or 0 near its start). The
    // viewport clamps the answer to its content.
    static int followedViewX (int viewWidth, int viewX, int cursorX, int contentWidth) noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Paints only the measures that can reach the clip (the default), or
    // every measure; both give the same pixels.
    void setSkipsMeasuresOutsideClip (bool skip) noexcept { skipOutsideClip = skip; }

    const KSTabTrack* getLaidOutTrack() const noexcept { return track; }
    const KSTabBeat* getCursorBeat() const noexcept { return cursorBeat; }

    // Measure-level steps of paint.
    void drawMeasure (juce::Graphics& g, int measureIndex);
    void drawMeasureRuns (juce::Graphics& g, const KSTabMeasure& measure);
    void drawBeamsAndTuplets (juce::Graphics& g, const KSTabMeasure& measure);
    // One beat and its notes; previousBeat is the beat drawn just before it.
    void drawBeat (juce::Graphics& g, const KSTabBeat& beat, const KSTabBeat* previousBeat);
    void drawNote (juce::Graphics& g, const KSTabNote& note, int x);

    juce::Image tripletFeelImage8, tripletFeelImage16;

private:
    const KSTabBeat* playerCursorBeat() const noexcept;
    bool showsPlayerTrack() const noexcept;
    juce::Range<int> measureReach (int measureIndex) const noexcept;
    void drawTripletFeel (juce::Graphics& g, juce::Range<int> clip);
    void drawConnections (juce::Graphics& g, const KSTabBeat& beat, const KSTabBeat& previous);

    KSTabSongView* player = nullptr;
    juce::Viewport* viewport = nullptr;
    const KSTabTrack* track = nullptr;
    const KSTabBeat* cursorBeat = nullptr;
    int cursorX = 0; // where the cursor was drawn, kept apart from a song that may be freed
    KSPluginControllerAPI* commandSink = nullptr;
    bool skipOutsideClip = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSTab)
};
