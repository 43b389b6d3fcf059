/*
 * Draws the guitar neck and animates its strings. Switching a string to ringing starts that
 * string's own timer, which steps and repaints it without further calls on the board. The board
 * paints its background and, in one play mode, an extra picture; the strings lie above that, and
 * the overlay above the strings. The overlay reads the sounding notes at each paint and passes the
 * last one drawn to onLastSoundingNote. Table coordinates belong to the enclosing view, so the
 * board's own position is subtracted before anything is placed.
 */
#include "ui/instrument/KFGFretBoard.h"

#include "ui/kit/KSFont.h"
#include "ui/instrument/KFGFretTables.h"

#include <KSKitPictures.h>

namespace
{
    struct Picture
    {
        const char* data;
        int size;
    };

    const Picture stringPictures[6] {
        { KSKitPictures::string_0_png, KSKitPictures::string_0_pngSize }, { KSKitPictures::string_1_png, KSKitPictures::string_1_pngSize },
        { KSKitPictures::string_2_png, KSKitPictures::string_2_pngSize }, { KSKitPictures::string_3_png, KSKitPictures::string_3_pngSize },
        { KSKitPictures::string_4_png, KSKitPictures::string_4_pngSize }, { KSKitPictures::string_5_png, KSKitPictures::string_5_pngSize },
    };

    // The order is fixed by iconFor, whose result indexes the icons loaded from this table: 0 is
    // icon_a and 12 is icon_m.
    const Picture iconPictures[13] {
        { KSKitPictures::icon_a_png, KSKitPictures::icon_a_pngSize }, { KSKitPictures::icon_b_png, KSKitPictures::icon_b_pngSize },
        { KSKitPictures::icon_c_png, KSKitPictures::icon_c_pngSize }, { KSKitPictures::icon_d_png, KSKitPictures::icon_d_pngSize },
        { KSKitPictures::icon_e_png, KSKitPictures::icon_e_pngSize }, { KSKitPictures::icon_f_png, KSKitPictures::icon_f_pngSize },
        { KSKitPictures::icon_g_png, KSKitPictures::icon_g_pngSize }, { KSKitPictures::icon_h_png, KSKitPictures::icon_h_pngSize },
        { KSKitPictures::icon_i_png, KSKitPictures::icon_i_pngSize }, { KSKitPictures::icon_j_png, KSKitPictures::icon_j_pngSize },
        { KSKitPictures::icon_k_png, KSKitPictures::icon_k_pngSize }, { KSKitPictures::icon_l_png, KSKitPictures::icon_l_pngSize },
        { KSKitPictures::icon_m_png, KSKitPictures::icon_m_pngSize },
    };

    // The sounding note's MIDI pitch and the code pair its icon is chosen by.
    int soundingPitch (const KSVoiceCommand& note) { return note.note + note.transpose; }
}

//==============================================================================
KSString::KSString (const void* data, int size) : KSImageControl (data, size)
{
    // Clicks and hovers pass through the string to the board beneath it.
    setInterceptsMouseClicks (false, false);
}

KSString::~KSString() = default;

// Switching off only clears the flag. The running timer takes one more step, which puts the string
// back on frame 0 and then stops the timer.
void KSString::setRinging (bool on)
{
    ringing = on;
    if (ringing && ! isTimerRunning())
        startTimer (frameMs);
}

void KSString::timerCallback()
{
    // While ringing the frames run 0, 1, 2, 0; once off, any frame goes straight to 0. A string
    // switched off on frame 2 therefore repaints and stops within the same tick.
    const int next = ringing ? (frame + 1) % 3 : 0;
    if (next != frame)
    {
        frame = next;
        repaint();
    }
    // At rest: nothing more to draw until it rings again.
    if (! ringing && frame == 0)
        stopTimer();
}

void KSString::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;
    // The three frames are stacked vertically, so frame 2 of a 150 pixel high strip is read from
    // row 100. The picture's height should be a multiple of three, or the division drops the
    // remaining rows.
    const int frameHeight = image.getHeight() / 3;
    drawImageScaled (g, image, 0, 0, getWidth(), getHeight(), 0, frameHeight * frame, image.getWidth(), frameHeight);
}

//==============================================================================
KFGFretBoard::KFGFretBoard (int count, const int* startX, const int* endX, std::array<const int*, 7> bounds,
                            const std::vector<KSVoiceCommand>* sounding, KSPluginControllerAPI* c,
                            std::function<int()> hand, int capo, const juce::Image& capoPicture,
                            std::function<bool()> span, const juce::Image& backgroundImage, std::function<int()> mode)
    : KSFretBoardV4 (count, startX, endX, bounds, sounding, c, std::move (hand), capo, capoPicture, std::move (span)),
      background (backgroundImage),
      playMode (std::move (mode))
{
    setComponentID ("instrument.fretboard");
    playModeOverlay = KSImageCache::getFromMemory (KSKitPictures::play_mode_overlay_png, KSKitPictures::play_mode_overlay_pngSize);
    for (size_t i = 0; i < icons.size(); ++i)
        icons[i] = KSImageCache::getFromMemory (iconPictures[i].data, iconPictures[i].size);
    for (int i = 0; i < 6; ++i)
    {
        auto* s = strings.append (stringPictures[i].data, stringPictures[i].size);
        s->setComponentID ("instrument.string" + juce::String (i));
        addAndMakeVisible (*s);
    }
    // Added after the strings so that it paints above them; it ignores the mouse for the same
    // reason they do.
    auto* o = overlay.emplace (*this);
    o->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*o);
    // Opaque only with a background to draw; without one, the parent has to show through.
    setOpaque (background.isValid());
}

// The overlay holds a reference to the board, so both sets of children go while the board's
// members are still alive.
KFGFretBoard::~KFGFretBoard()
{
    overlay.reset();
    strings.reset();
}

// Maps an articulation code to an index into icons. The ranges don't overlap, so their order
// doesn't matter: 40 falls in 37 to 42 and gives 1. Codes in the gaps, such as 6 or 50, and codes
// above 91 give -1, which callers must check before indexing.
int KFGFretBoard::iconFor (int code, int second)
{
    struct Range
    {
        int first, last, icon;
    };
    static constexpr Range ranges[] { { 0, 5, 10 },   { 7, 12, 8 },   { 13, 18, 2 },  { 25, 30, 3 },
                                      { 31, 36, 9 },  { 37, 42, 1 },  { 54, 59, 7 },  { 62, 67, 4 },
                                      { 69, 74, 5 },  { 80, 85, 6 },  { 86, 91, 0 } };
    // The only codes where the second one counts. drawArticulationIcon passes the same code twice,
    // so from there the result is 12.
    if (code >= 19 && code <= 24)
        return second == code ? 12 : 11; // M, else L
    for (const auto& r : ranges)
        if (code >= r.first && code <= r.last)
            return r.icon;
    return -1;
}

void KFGFretBoard::setStringRinging (int string, bool on)
{
    if (auto* s = strings.get (string))
        s->setRinging (on);
}

void KFGFretBoard::paint (juce::Graphics& g)
{
    if (background.isValid())
        drawImageHalfSize (g, 0, 0, background);
    // The play mode is asked for at each paint. The picture's place is given in view coordinates:
    // with the board at 205, 130 it lands at 147, 50.
    if (playMode && playMode() == playModeWithOverlay)
        drawImageHalfSize (g, 352 - getX(), 180 - getY(), playModeOverlay);
}

// The strips are in view coordinates: with the board at 205, 130, string 0 goes to 40, 97. JUCE
// calls resized only when the size changes, so the board's position must be set before or together
// with its size.
void KFGFretBoard::resized()
{
    if (auto* o = overlay.get())
        o->setBounds (getLocalBounds());
    for (int i = 0; i < 6; ++i)
        if (auto* s = strings.get (i))
        {
            const auto* b = KFGFretTables::stringStrips[i];
            s->setBounds (b[0] - getX(), b[1] - getY(), b[2], b[3]);
        }
}

void KFGFretBoard::drawArticulationIcon (juce::Graphics& g, const KSVoiceCommand& note, int x, int y)
{
    // The record carries one group code; it stands for both codes.
    const int icon = iconFor (note.group, note.group);
    if (icon >= 0)
        drawImageHalfSize (g, x, y, icons[(size_t) icon]);
}

//==============================================================================
KFGFretBoard::ArticulationComponent::ArticulationComponent (KFGFretBoard& b) : board (b)
{
    setComponentID ("instrument.articulations");
}

void KFGFretBoard::ArticulationComponent::paint (juce::Graphics& g)
{
    // The overlay fills the board from its origin, so subtracting the board's position turns view
    // coordinates into the overlay's own.
    const int x0 = board.getX(), y0 = board.getY();
    const int top = board.boundaries[0][0] - y0;
    const int p = board.handPosition ? board.handPosition() : -1;
    const int c = board.capoFret;

    const auto badge = board.badgeFor (p, board.fourFretSpan && board.fourFretSpan() ? 4 : 12);
    if (badge.shown)
    {
        drawSpanEdge (g, (float) (badge.leftEdgeX - 10), (float) (top - 37));
        drawSpanEdge (g, (float) (badge.rightEdgeX - 10), (float) (top - 37));
        drawPositionBadge (g, (float) badge.badgeX, (float) (top - 43));
        g.setFont (KSFont ("Helvetica", "Bold", 12.0f).toFont());
        g.setColour (juce::Colours::white);
        // The number counts from the capo: a hand at fret 5 with the capo on 2 shows 3.
        g.drawText (juce::String (p - c), badge.badgeX, top - 38, 20, 12, juce::Justification::centred, false);
    }

    // Capo fret 0 means no capo; the upper limit keeps the index inside fretEndX.
    if (c > 0 && c < board.fretCount)
        drawImageHalfSize (g, board.fretEndX[c] - 10 - x0, top - 13, board.capoImage);

    if (board.soundingNotes == nullptr)
        return;
    const KSVoiceCommand* last = nullptr;
    // centreLines has 23 columns, so the fret count given to the board must not exceed 23 for this
    // check to protect that lookup too.
    for (const auto& note : *board.soundingNotes)
    {
        // Records from outside the neck are skipped, not looked up.
        if (note.echo1 == 0 || note.string < 0 || note.string > 5 || note.fret < 0 || note.fret >= board.fretCount)
            continue;
        // With the tables' values and the board at 205, 130, string 0 at fret 3 gives x = 382 - 11
        // - 205 = 166 and y = 231 - 5 - 130 = 96.
        board.drawArticulationIcon (g, note, board.fretEndX[note.fret] - 11 - x0,
                                    KFGFretTables::centreLines[note.string][note.fret] - 5 - y0);
        last = &note;
    }
    // Last means last in the vector among the notes that passed the checks. This runs on every
    // paint, often with an unchanged note, so the receiver must not repaint the board
    // unconditionally. A negative pitch is not passed on.
    if (last != nullptr && board.onLastSoundingNote && soundingPitch (*last) >= 0)
        board.onLastSoundingNote (last->string, last->fret, soundingPitch (*last));
}
