#pragma once

#include "base/KSVoiceCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

class KSPluginControllerAPI;

// Where a point of the neck lies: the tables of fret cells and string bands
// in the instrument view's coordinates, and the board's place in the view.
// Pure arithmetic, so it is tested as tables.
struct KSFretGeometry
{
    int fretCount = 0;
    const int* fretStartX = nullptr;
    const int* fretEndX = nullptr;
    std::array<const int*, 7> boundaries {}; // top edge first
    int x0 = 0, y0 = 0;                       // the board's position in the view

    // The fret cell under board x, or -1 (a wire or outside).
    int fretAtX (int x) const;
    // The string under board y in a fret cell, or -1.
    int stringAtY (int fret, int y) const;
    struct Cell
    {
        int string = -1, fret = -1;
        bool operator== (const Cell& o) const { return string == o.string && fret == o.fret; }
        bool isValid() const { return string >= 0 && fret >= 0; }
    };
    Cell cellAt (int x, int y) const;
    // The clickable area: the cells' x span and the last fret's band edges.
    bool hits (int x, int y) const;
};

// The playable neck: a press on a string at a fret starts that note through
// the controller's command queue (velocity 80, the fret counted from the
// capo) and tells the listeners "string:fret"; dragging into another cell
// moves the note, releasing or leaving ends it. Message thread only.
class KSFretBoardV4 : public juce::Component, public juce::ActionBroadcaster
{
public:
    static constexpr int velocity = 80;

    KSFretBoardV4 (int fretCount, const int* fretStartX, const int* fretEndX, std::array<const int*, 7> boundaries,
                   const std::vector<KSVoiceCommand>* soundingNotes, KSPluginControllerAPI* controller,
                   std::function<int()> handPosition, int capoFret, const juce::Image& capoImage,
                   std::function<bool()> fourFretSpan);
    ~KSFretBoardV4() override;

    KSFretGeometry::Cell cellAt (int x, int y) const { return geometry().cellAt (x, y); }
    int fretAtX (int x) const { return geometry().fretAtX (x); }
    int stringAtY (int fret, int y) const { return geometry().stringAtY (fret, y); }
    bool hitTest (int x, int y) override { return geometry().hits (x, y); }

    void setCapoFret (int fret);
    int getCapoFret() const { return capoFret; }
    // The fret the held note was started with (from the capo), or -1.
    int getPressedFret() const { return pressed.isValid() ? sentFret : -1; }
    KSFretGeometry::Cell getPressedCell() const { return pressed; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The hand position's badge and span edges, shared with the overlay.
    static void drawPositionBadge (juce::Graphics& g, float x, float y);
    static void drawSpanEdge (juce::Graphics& g, float x, float y);
    // Where the badge of a hand position goes (board coordinates), F5-safe:
    // nothing for p < 0, the span's far edge held to the last fret.
    struct Badge
    {
        bool shown = false;
        int leftEdgeX = 0, rightEdgeX = 0, badgeX = 0;
    };
    Badge badgeFor (int position, int span) const;

protected:
    virtual void drawSoundingNote (juce::Graphics&, const KSVoiceCommand&) {}
    KSFretGeometry geometry() const;
    void releaseHeldNote();
    void startNote (KSFretGeometry::Cell cell);

    int fretCount;
    const int* fretStartX;
    const int* fretEndX;
    std::array<const int*, 7> boundaries;
    const std::vector<KSVoiceCommand>* soundingNotes;
    KSPluginControllerAPI* controller;
    std::function<int()> handPosition;
    std::function<bool()> fourFretSpan;
    int capoFret = 0;
    juce::Image capoImage;

private:
    KSFretGeometry::Cell pressed;
    int sentFret = -1;
};
