/*
 * Turns mouse positions on the neck into note start and release commands, and paints the hand
 * position badge and the sounding notes. The cell tables are in view coordinates while mouse
 * points are in board coordinates, so lookups subtract the board's origin from the table values.
 * The mouse handlers find a cell, then startNote and releaseHeldNote update pressed and sentFret
 * together as the record of the held note. The tables and the sounding-note list are borrowed
 * pointers and must outlive the board.
 */
#include "ui/instrument/KSFretBoardV4.h"

#include "base/KSPluginControllerAPI.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"

// A cell includes its start and excludes its end: with start 40, end 60 and x0 = 10, board x from
// 30 to 49 matches.
int KSFretGeometry::fretAtX (int x) const
{
    for (int i = 0; i < fretCount; ++i)
        if (fretStartX[i] - x0 <= x && x < fretEndX[i] - x0)
            return i;
    return -1;
}

// The band edges are looked up per fret, so the fret must be known first. Bands run from the top
// down but strings count from the bottom up: band 0 is string 5, band 5 is string 0.
int KSFretGeometry::stringAtY (int fret, int y) const
{
    if (fret < 0 || fret >= fretCount)
        return -1;
    for (int j = 0; j < 6; ++j)
        if (boundaries[(size_t) j][fret] - y0 <= y && y < boundaries[(size_t) j + 1][fret] - y0)
            return 5 - j;
    return -1;
}

KSFretGeometry::Cell KSFretGeometry::cellAt (int x, int y) const
{
    Cell cell;
    cell.fret = fretAtX (x);
    if (cell.fret >= 0)
        cell.string = stringAtY (cell.fret, y);
    // Clears the fret too, so a miss equals a default Cell and never carries half a position.
    if (cell.string < 0)
        cell.fret = -1;
    return cell;
}

// Both ends are inclusive here, unlike in the cell lookup, so a point can hit the board and still
// give no cell, for instance on a wire.
bool KSFretGeometry::hits (int x, int y) const
{
    const int last = fretCount - 1;
    return fretStartX[0] - x0 <= x && x <= fretEndX[last] - x0 && boundaries[0][last] - y0 <= y
           && y <= boundaries[6][last] - y0;
}

//==============================================================================
KSFretBoardV4::KSFretBoardV4 (int count, const int* startX, const int* endX, std::array<const int*, 7> bounds,
                              const std::vector<KSVoiceCommand>* sounding, KSPluginControllerAPI* c,
                              std::function<int()> hand, int capo, const juce::Image& capoPicture,
                              std::function<bool()> span)
    : fretCount (count),
      fretStartX (startX),
      fretEndX (endX),
      boundaries (bounds),
      soundingNotes (sounding),
      controller (c),
      handPosition (std::move (hand)),
      fourFretSpan (std::move (span)),
      capoFret (capo),
      capoImage (capoPicture)
{
}

KSFretBoardV4::~KSFretBoardV4() = default;

KSFretGeometry KSFretBoardV4::geometry() const
{
    // Built afresh for each query, so the origin follows the board when it is moved.
    return { fretCount, fretStartX, fretEndX, boundaries, getX(), getY() };
}

void KSFretBoardV4::setCapoFret (int fret)
{
    capoFret = fret;
    repaint();
}

void KSFretBoardV4::startNote (KSFretGeometry::Cell cell)
{
    KSVoiceCommand command;
    command.type = KSVoiceCommand::start;
    command.string = cell.string;
    // With the capo at 3, a press in cell 5 sends fret 2, and a press in cell 3 sends fret 0.
    command.fret = cell.fret - capoFret;
    command.velocity = velocity;
    if (controller != nullptr)
        controller->postVoiceCommand (command);
    pressed = cell;
    sentFret = command.fret;
}

// The release names the fret the start was sent with: the capo may have
// moved while the button was held.
void KSFretBoardV4::releaseHeldNote()
{
    // Makes a second release harmless: a mouse exit after the button came up sends nothing.
    if (! pressed.isValid())
        return;
    KSVoiceCommand command;
    command.type = KSVoiceCommand::release;
    command.string = pressed.string;
    command.fret = sentFret;
    command.velocity = velocity;
    if (controller != nullptr)
        controller->postVoiceCommand (command);
    pressed = {};
    sentFret = -1;
}

void KSFretBoardV4::mouseDown (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.x, e.y);
    // Only a note that was started is remembered, so a press below the capo
    // never releases anything.
    if (! cell.isValid() || cell.fret < capoFret)
        return;
    startNote (cell);
    // Must follow startNote, which sets sentFret. Notes started by dragging send no such message.
    sendActionMessage (juce::String (cell.string) + ":" + juce::String (sentFret));
}

void KSFretBoardV4::mouseDrag (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.x, e.y);
    // Staying in the same cell must not restart the note. Crossing a wire or going below the capo
    // leaves the old note held until a playable cell is reached.
    if (! cell.isValid() || cell == pressed || cell.fret < capoFret)
        return;
    releaseHeldNote();
    startNote (cell);
}

void KSFretBoardV4::mouseUp (const juce::MouseEvent&)
{
    releaseHeldNote();
}

void KSFretBoardV4::mouseExit (const juce::MouseEvent&)
{
    releaseHeldNote();
}

KSFretBoardV4::Badge KSFretBoardV4::badgeFor (int p, int span) const
{
    Badge badge;
    if (p < 0 || p >= fretCount)
        return badge;
    // Near the end of the neck the span is cut: with 25 cells, p = 22 and span 4 give 24, not 26.
    const int far = std::min (p + span, fretCount - 1);
    badge.shown = true;
    badge.leftEdgeX = fretEndX[p] - getX();
    badge.rightEdgeX = fretEndX[far] - getX();
    // The midpoint of the two right edges, moved 16 left: edges 100 and 180 with the board at x =
    // 10 give 124 - 10 = 114.
    badge.badgeX = (fretEndX[p] + fretEndX[far] - 32) / 2 - getX();
    return badge;
}

void KSFretBoardV4::drawPositionBadge (juce::Graphics& g, float x, float y)
{
    g.setColour (juce::Colour (0x4cffffff));
    g.fillEllipse (x, y, 20.0f, 20.0f);
}

void KSFretBoardV4::drawSpanEdge (juce::Graphics& g, float x, float y)
{
    g.setColour (juce::Colour (0x99ffffff));
    g.fillEllipse (x, y, 8.0f, 8.0f);
}

void KSFretBoardV4::paint (juce::Graphics& g)
{
    const int top = boundaries[0][0] - getY();
    // Without a hand callback the position is -1, which gives no badge.
    const auto badge = badgeFor (handPosition ? handPosition() : -1, fourFretSpan && fourFretSpan() ? 4 : 12);
    if (badge.shown)
        drawPositionBadge (g, (float) badge.badgeX, (float) (top - 33));
    if (soundingNotes != nullptr)
        for (const auto& note : *soundingNotes)
            if (note.fret >= 0 && note.fret < fretCount && note.string >= 0 && note.string <= 5)
                drawSoundingNote (g, note);
}
