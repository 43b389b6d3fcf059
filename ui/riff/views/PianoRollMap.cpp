/*
 * Draws and edits a riff on a piano roll whose rows match the keys of a playable keyboard beside
 * it. The keyboard turns the shared scale into two sets of vertical ranges, key shapes and row
 * bands; the pane stacks it above the two auxiliary rows and sets the scroll range, and the map
 * reads the same ranges for painting, hit tests and the lasso. A new scale has to go through the
 * pane's relayout, which rebuilds those ranges before anything is sized or placed. The note
 * walkers merge a string's track with its strum notes, and the map joins the result into one path
 * per string.
 */
#include "ui/riff/views/PianoRollMap.h"

#include "base/KSTranslations.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/views/StringMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
    // White keys of an octave, C = 0 .. B = 6, and their pitch classes.
    constexpr int whitePitchClass[7] { 0, 2, 4, 5, 7, 9, 11 };
    // Pitch classes in the order in which their rows get a spare pixel. Eleven entries are enough,
    // as a remainder by 12 is at most 11.
    constexpr int rowLeftoverOrder[11] { 5, 7, 11, 2, 4, 9, 0, 10, 8, 6, 3 };
    // The same for white keys, as indices into whitePitchClass; a remainder by 7 is at most 6.
    constexpr int whiteLeftoverOrder[6] { 3, 4, 6, 2, 5, 0 };
} // namespace

//==============================================================================
PianoKeyboard::PianoKeyboard (KSRiffer* r, const float* s, NoteCallback onNote, CtrlClickCallback onCtrlClick)
    : scale (s),
      riffer (r)
{
    // The layout comes first and setSize last: setSize triggers resized(), which needs both the
    // finished key shapes and the created keys.
    updateKeyLayout();
    for (int note = lowestNote; note < endNote; ++note)
        (isBlackKey (note) ? blackKeys : whiteKeys).push_back (std::make_unique<Key> (note, riffer, scale, onNote, onCtrlClick));
    for (auto& k : whiteKeys)
        addAndMakeVisible (*k);
    // Added after the white keys, so that black keys lie on top where the shapes overlap.
    for (auto& k : blackKeys)
        addAndMakeVisible (*k);
    // The keyboard takes the clicks and its keys take none. A child that took the press would go
    // on receiving the whole drag, and sliding from key to key would not work.
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    setOpaque (true);
    setSize (whiteKeyWidth, getLayoutHeight());
}

// A key still held is ended by the viewer, which owns the audition.
PianoKeyboard::~PianoKeyboard() = default;

// The second modulo keeps negative notes in 0..11: -2 % 12 is -2 in C++, which becomes 10, a black
// key.
bool PianoKeyboard::isBlackKey (int note) noexcept
{
    switch (((note % 12) + 12) % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

// Rebuilds rowHeights, rowBands and keyShapes in whole pixels from the current scale; a null scale
// counts as 1. Rows and white keys divide the same octave height c, so they cannot drift apart
// from octave to octave. It moves no component: resized() has to follow.
void PianoKeyboard::updateKeyLayout()
{
    const float s = scale != nullptr ? *scale : 1.0f;
    const int c = (int) (144.0f * s);
    keyHeight = (float) c / 12.0f;

    rowHeights.fill (c / 12);
    // Pixels lost in the division go to single rows, so twelve rows add up to exactly c. At scale
    // 1.1, c is 158: 13 px each, and the 2 left over go to pitch classes 5 and 7.
    for (int i = 0; i < c % 12 && i < 11; ++i)
        ++rowHeights[(size_t) rowLeftoverOrder[i]];

    int y = 0;
    // The highest note gets the top band. Bands are half-open and each starts where the one above
    // ends, so a y inside the stack belongs to exactly one row.
    for (int note = endNote - 1; note >= lowestNote; --note)
    {
        const int h = rowHeights[(size_t) (note % 12)];
        rowBands[(size_t) (note - lowestNote)] = { y, y + h };
        y += h;
    }

    std::array<int, 7> w;
    // Seven pixels are set aside for the gaps. At scale 1, c is 144: 137 / 7 gives 19 px each, and
    // the 4 left over go to F, G, B and E.
    w.fill ((c - 7) / 7);
    for (int i = 0; i < (c - 7) % 7 && i < 6; ++i)
        ++w[(size_t) whiteLeftoverOrder[i]];

    // The octave's pattern from its top (B), one pixel between white keys.
    std::array<juce::Range<int>, 12> pattern;
    int top = 1;
    for (int k = 6; k >= 0; --k)
    {
        pattern[(size_t) whitePitchClass[k]] = { top, top + w[(size_t) k] };
        top += w[(size_t) k] + 1;
    }
    for (const int p : { 10, 8, 6, 3, 1 })
    {
        int above = 0;
        for (int q = p + 1; q < 12; ++q)
            above += rowHeights[(size_t) q];
        // A black key reaches one pixel past its row at both ends. At scale 1 the row of pitch
        // class 10 is 12..24 in the pattern and its key 11..25.
        pattern[(size_t) p] = { above - 1, above + rowHeights[(size_t) p] + 1 };
    }

    const int topNote = endNote - 1;
    const int Q = topNote % 12;
    // A white key at the very top leaves room for the gap line above it; a black one starts at the
    // edge.
    int pos = isBlackKey (topNote) ? 0 : 1;
    keyShapes[(size_t) (topNote - lowestNote)] = { pos, pos + pattern[(size_t) Q].getLength() };
    for (int note = topNote - 1; note >= lowestNote; --note)
    {
        // The top note may be any pitch class, so only differences between pattern starts are
        // used. Going from a C down to the B below wraps round the pattern, and the step is then
        // C's height plus the gap, 19 + 1 at scale 1.
        const int p = note % 12, above = (note + 1) % 12;
        if (above == 0)
            pos += pattern[0].getLength() + 1;
        else
            pos += pattern[(size_t) p].getStart() - pattern[(size_t) above].getStart();
        keyShapes[(size_t) (note - lowestNote)] = { pos, pos + pattern[(size_t) p].getLength() };
    }

    int R;
    if (Q == 4)
        R = pattern[3].getStart() - rowHeights[4] - pattern[4].getStart() + 2;
    else if (Q == 0 || Q == 2 || Q == 5 || Q == 7)
        R = pattern[(size_t) Q].getEnd() + 1 - pattern[(size_t) Q].getStart();
    else if (Q == 9 || Q == 11)
        R = 0;
    else
        R = 1;
    // Only the rows move, all by the same R, so they still touch each other. With an E on top at
    // scale 1, R is 95 - 12 - 84 + 2 = 1: the row below becomes 13..25, one pixel inside its black
    // key at 12..26.
    for (auto& band : rowBands)
        band += R;
}

// Takes a note number, not a row index, and gives null for a note without a key.
PianoKeyboard::Key* PianoKeyboard::getKey (int note) const
{
    for (const auto* list : { &whiteKeys, &blackKeys })
        for (const auto& k : *list)
            if (k->note == note)
                return k.get();
    return nullptr;
}

void PianoKeyboard::resized()
{
    for (const auto* list : { &whiteKeys, &blackKeys })
        for (const auto& k : *list)
        {
            const auto shape = getKeyShape (k->note - lowestNote);
            k->setBounds (0, shape.getStart(), isBlackKey (k->note) ? blackKeyWidth : whiteKeyWidth, shape.getLength());
        }
}

void PianoKeyboard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

PianoKeyboard::Key* PianoKeyboard::keyAt (juce::Point<int> p) const
{
    // Black keys are tried first because their bounds overlap those of the white keys, which would
    // otherwise win the hit.
    for (const auto* list : { &blackKeys, &whiteKeys })
        for (const auto& k : *list)
            if (k->getBounds().contains (p))
                return k.get();
    return nullptr;
}

// Gives -1 where no key lies, such as in the gap between two white keys.
int PianoKeyboard::noteAt (juce::Point<int> p) const
{
    const auto* k = keyAt (p);
    return k != nullptr ? k->note : -1;
}

void PianoKeyboard::mouseDown (const juce::MouseEvent& e)
{
    current = keyAt (e.getPosition());
    if (current != nullptr)
        current->mouseDown (e.getEventRelativeTo (current));
}

void PianoKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (current != nullptr && current->getBounds().contains (e.getPosition()))
        return;
    // Over the gap the last key keeps sounding until the button comes up.
    auto* next = keyAt (e.getPosition());
    if (next == nullptr)
        return;
    // The old key is let go before the next is pressed, so no more than one key is held at a time.
    if (current != nullptr)
        current->mouseUp (e.getEventRelativeTo (current));
    current = next;
    current->mouseDown (e.getEventRelativeTo (current));
}

void PianoKeyboard::mouseUp (const juce::MouseEvent& e)
{
    // current is cleared before the release goes out, so code reached from the callback already
    // finds no key held.
    if (auto* k = std::exchange (current, nullptr))
        k->mouseUp (e.getEventRelativeTo (k));
}

//==============================================================================
PianoKeyboard::Key::Key (int n, KSRiffer* r, const float* s, NoteCallback on, CtrlClickCallback ctrl)
    : note (n),
      riffer (r),
      scale (s),
      onNote (std::move (on)),
      onCtrlClick (std::move (ctrl))
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

// The further right a key is hit, the louder: x = 30 on a key 60 px wide gives 30 * 127 / 60 = 63.
// The lower limit of 1 matters because MIDI reads a note-on with velocity 0 as a note-off.
int PianoKeyboard::Key::velocityAt (float x, int keyWidth) noexcept
{
    if (keyWidth <= 0)
        return 1;
    return juce::jlimit (1, 127, juce::roundToInt (x) * 127 / keyWidth);
}

juce::String PianoKeyboard::Key::cLabel (int n)
{
    // Note 24 is C0 in this numbering, so 60 is shown as C3.
    return "C" + juce::String ((n - 24) / 12);
}

void PianoKeyboard::Key::mouseDown (const juce::MouseEvent& e)
{
    // With Ctrl the key plays nothing and reports its row, counted from lowestNote, where onNote
    // gets the note number itself.
    if (e.mods.isCtrlDown())
    {
        if (onCtrlClick)
            onCtrlClick (note - lowestNote);
    }
    else
    {
        pressed = true;
        if (onNote)
            onNote (note, velocityAt (e.position.x, getWidth()), true);
    }
    repaint();
}

void PianoKeyboard::Key::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    if (onNote)
        onNote (note, releaseVelocity, false);
    repaint();
}

// The outline depends on the size alone, so it is built here and not on each repaint. A black key
// keeps an empty path, since paint() fills its whole bounds.
void PianoKeyboard::Key::resized()
{
    // White keys: square on the left, 4 px quarter arcs on the right.
    shape.clear();
    if (isBlackKey (note))
        return;
    const auto r = getLocalBounds().toFloat();
    shape.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 4.0f, 4.0f, false, true, false, true);
}

void PianoKeyboard::Key::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (isBlackKey (note))
        g.fillAll (juce::Colour (pressed ? 0xff000000 : 0xff313131));
    else
    {
        g.fillAll (juce::Colour (0xff282828));
        g.setColour (juce::Colour (pressed ? 0xffffffff : 0xffd2d2d2));
        g.fillPath (shape);
    }

    // Each open string on this note: a circle in its colour with its string
    // number; a later string is drawn over an earlier one on the same note.
    if (riffer != nullptr)
    {
        // The circle is at most 16 px and shrinks with the key: a 20 px key centres it at y = 2, a
        // 12 px key gets a 12 px circle at y = 0.
        const int d = std::min (h, 16);
        const float y = h > 16 ? (float) (h - 16) / 2.0f : 0.0f;
        const auto numberFont = KSFont ("DINPro", "Regular", 16.0f).toFont().withHeight ((float) d);
        for (int s = 0; s < 6; ++s)
            if (riffer->getOpenStringNote (s) == note)
            {
                g.setColour (RiffColours::stringColour (s));
                g.fillEllipse ((float) (w - d), y, (float) d, (float) d);
                g.setColour (juce::Colours::white);
                g.setFont (numberFont);
                // String index 0 is shown as 6 and index 5 as 1.
                g.drawText (juce::String (6 - s), w - d, (int) y, d, d, juce::Justification::centred, false);
            }
    }

    if (note % 12 == 0)
    {
        const float fh = 11.0f * (scale != nullptr ? *scale : 1.0f);
        const float y = fh < (float) h ? ((float) h - fh) / 2.0f : 0.0f;
        g.setColour (juce::Colours::black);
        g.setFont (KSFont ("DINPro", "Regular", 16.0f).toFont().withHeight (fh));
        g.drawText (cLabel (note), juce::Rectangle<float> ((float) (w - 22), y, 22.0f, fh), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
PianoRollViewLeftPane::PianoRollViewLeftPane (KSRiffer* r, float* s, PianoKeyboard::NoteCallback press, PianoKeyboard::CtrlClickCallback row)
    : riffer (r),
      scale (s),
      aux (s),
      keyboard (r, s, std::move (press), std::move (row))
{
    setOpaque (true);
    addAndMakeVisible (aux);
    addAndMakeVisible (keyboard);
    setWantsKeyboardFocus (false);
    // Clicks on the bare pane pass through it; the keyboard and the auxiliary rows still get
    // theirs.
    setInterceptsMouseClicks (false, true);
    updateSize();
}

juce::ScrollBar* PianoRollViewLeftPane::getVerticalBar() const
{
    return getViewport() != nullptr ? getViewport()->getVerticalScrollBar() : nullptr;
}

// Sets the pane's height to its content, or to the viewport's if that is taller, then brings the
// scroll bar into line. The keyboard and aux must already have their new sizes, as the height is
// read from them.
void PianoRollViewLeftPane::updateSize()
{
    const int vh = getViewport() != nullptr ? getViewport()->getHeight() : 0;
    const int H = std::max (vh, aux.getRows()[1].getEnd() + keyboard.getHeight() + 5);
    setBounds (getX(), getY(), PianoKeyboard::whiteKeyWidth, H);
    if (auto* bar = getVerticalBar())
    {
        const int barH = bar->getHeight();
        // The limits go first because setCurrentRange constrains the new range to them.
        bar->setRangeLimits (0.0, (double) std::max (H, barH), juce::sendNotificationSync);
        const auto range = bar->getCurrentRange();
        // A visible length that differs from the bar's height means the viewport was resized or
        // the bar is not set up yet, and the view goes to the bottom. If only the content shrank,
        // the view is pulled back just far enough to end at H.
        if ((int) range.getLength() != barH)
            bar->setCurrentRange (bar->getMaximumRangeLimit() - (double) barH, (double) barH, juce::sendNotificationSync);
        else if (range.getEnd() > (double) H)
            bar->setCurrentRange ((double) std::max (0, H - barH), range.getLength(), juce::sendNotificationSync);
    }
}

void PianoRollViewLeftPane::relayout()
{
    // Key shapes first, since the keyboard's height and the key positions are both taken from
    // them.
    keyboard.updateKeyLayout();
    keyboard.setSize (PianoKeyboard::whiteKeyWidth, keyboard.getLayoutHeight());
    // setSize calls resized() only if the size changes, yet the keys have new shapes either way.
    // The pane's own resized() is called below for the same reason.
    keyboard.resized();
    aux.setScale (*scale);
    updateSize();
    resized();
}

void PianoRollViewLeftPane::relayoutKeepingCentre()
{
    const int vh = getViewport() != nullptr ? getViewport()->getHeight() : getHeight();
    // The fraction of the pane at the middle of the view; getY() is negative once scrolled. With
    // vh 600, y -300 and height 1200, q is 0.5, and a new height of 1800 scrolls to 900 - 300 =
    // 600.
    const float q = ((float) vh * 0.5f - (float) getY()) / (float) std::max (1, getHeight());
    relayout();
    const int H = getHeight();
    if (getVerticalBar() != nullptr)
        scrollToY (juce::jlimit (0, std::max (0, H - vh), (int) ((float) H * q - (float) vh * 0.5f)));
}

void PianoRollViewLeftPane::resetScale()
{
    if (*scale == 1.0f)
        return;
    *scale = 1.0f;
    relayoutKeepingCentre();
}

// Picks the scale at which the fractions lo..hi of the pane fill the viewport, then scrolls there.
// With the scale already right it returns without scrolling.
void PianoRollViewLeftPane::setVisibleFraction (float lo, float hi, bool alignTop)
{
    // An empty or reversed range says nothing about a scale.
    if (! (hi > lo))
        return;
    const int vh = getViewport() != nullptr ? getViewport()->getHeight() : getHeight();
    // vh / (hi - lo) is the full height wanted. With vh 665 and the range 0..0.5 that is 1330,
    // giving a scale of 2 before the limits apply.
    const float s = juce::jlimit (minScale, maxScale, (float) (int) std::ceil ((float) vh / (hi - lo)) / 665.0f);
    if (s == *scale)
        return;
    *scale = s;
    relayout();
    // Read after relayout(), because the real height follows from whole-pixel rows and may differ
    // from the one asked for.
    const int H = getHeight();
    auto* bar = getVerticalBar();
    if (bar == nullptr)
        return;
    if (alignTop)
    {
        scrollToY ((int) ((float) H * lo));
        return;
    }
    const int barH = bar->getHeight();
    // Here the lower edge is anchored: hi lands on the bottom of the view, unless that would
    // scroll past the end of the content.
    int g = (int) ((float) H * hi - (float) vh);
    if (H < barH + g)
        g = std::max (0, H - barH);
    bar->setCurrentRange ((double) g, bar->getCurrentRangeSize(), juce::sendNotificationSync);
}

void PianoRollViewLeftPane::resized()
{
    keyboard.setTopLeftPosition (0, 0);
    // The auxiliary rows hang from the bottom edge, so in a viewport taller than the content the
    // spare room falls between them and the keyboard.
    aux.setTopLeftPosition (getWidth() - aux.getWidth(), getHeight() - aux.getHeight());
}

void PianoRollViewLeftPane::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

//==============================================================================
NextToneNoteGetter::NextToneNoteGetter (const std::vector<RiffNotePtr>& t) : track (t)
{
    skipToNextTone();
}

void NextToneNoteGetter::skipToNextTone()
{
    // Keeps the rule next() relies on: cursor is either at the end or on a note whose articulation
    // is not 2.
    while (cursor < track.size() && track[cursor]->propertyValue (NoteProperty::articulation) == 2)
        ++cursor;
}

RiffNotePtr NextToneNoteGetter::next()
{
    if (cursor >= track.size())
        return nullptr;
    auto n = track[cursor++];
    skipToNextTone();
    return n;
}

NextToneNoteGetterV2::NextToneNoteGetterV2 (const std::vector<RiffNotePtr>& t, int s,
                                            const std::vector<std::shared_ptr<KSRiffStrumBlock>>& blocks)
    : NextToneNoteGetter (t),
      stringIndex (s),
      strumBlocks (blocks)
{
    // The base constructor has already put cursor on the first track note; this finds the first
    // strum note, so next() can compare the two at once.
    advanceStrum();
}

// Moves to the next block that yields a note for this string, starting with the block at
// strumCursor itself. On success strumCursor stays on that block, so callers must increment it
// before calling again or they get the same note twice.
void NextToneNoteGetterV2::advanceStrum()
{
    strumNote = nullptr;
    for (; strumCursor < strumBlocks.size(); ++strumCursor)
    {
        const auto& b = *strumBlocks[strumCursor];
        if ((b.strumType != 0 && b.strumType != 1) || b.articulation == 2)
            continue;
        // Both bounds are exclusive: with bounds 1 and 4, only strings 2 and 3 belong to the
        // block.
        if (! (stringIndex > b.lowerBound && stringIndex < b.upperBound))
            continue;
        if (stringIndex < 0 || stringIndex > 5 || ! b.isStringPlayed (stringIndex))
            continue;
        if (auto n = b.getStringNote (stringIndex))
        {
            strumNote = n;
            return;
        }
    }
}

RiffNotePtr NextToneNoteGetterV2::next()
{
    walked = true;
    const bool haveTrack = cursor < track.size();
    // A merge of two lists by begin. On a tie the track's note goes out first and the strum note
    // stays waiting for the next call.
    if (haveTrack && (strumNote == nullptr || strumNote->begin >= track[cursor]->begin))
        return NextToneNoteGetter::next();
    if (strumNote == nullptr)
        return nullptr;
    auto n = strumNote;
    ++strumCursor;
    advanceStrum();
    return n;
}

// Jumps past everything that begins at or before tick and puts the note next() would have returned
// last into last, or null if there is none. It returns false once next() has been called or if the
// strum notes are out of order; neither cursor nor last is touched then, and the caller can walk
// from the start.
bool NextToneNoteGetterV2::skipThrough (int tick, RiffNotePtr& last)
{
    if (walked)
        return false;
    // The strum notes, checked in walking order on a copy of the walk.
    NextToneNoteGetterV2 strums (track, stringIndex, strumBlocks);
    // The jump stops at the first strum note after tick, so it matches a full walk only if begins
    // never decrease. All of them are checked before anything moves.
    int previousBegin = std::numeric_limits<int>::min();
    for (auto n = strums.strumNote; n != nullptr; n = strums.strumNote)
    {
        if (n->begin < previousBegin)
            return false;
        previousBegin = n->begin;
        ++strums.strumCursor;
        strums.advanceStrum();
    }

    RiffNotePtr lastStrum;
    while (strumNote != nullptr && strumNote->begin <= tick)
    {
        lastStrum = strumNote;
        ++strumCursor;
        advanceStrum();
    }
    // The binary search needs the track sorted by begin.
    const auto firstAfter = std::upper_bound (track.begin(), track.end(), tick,
                                              [] (int t, const RiffNotePtr& n) { return t < n->begin; });
    cursor = (size_t) (firstAfter - track.begin());
    RiffNotePtr lastTone;
    // Notes with articulation 2 are passed over backwards too, as next() would not have returned
    // them.
    for (size_t i = cursor; i > 0 && lastTone == nullptr; --i)
        if (track[i - 1]->propertyValue (NoteProperty::articulation) != 2)
            lastTone = track[i - 1];
    skipToNextTone();
    // At equal begins the track's note comes first.
    last = (lastStrum != nullptr && (lastTone == nullptr || lastStrum->begin >= lastTone->begin)) ? lastStrum : lastTone;
    return true;
}

//==============================================================================
PianoRollMap::PianoRollMap (const Shared& shared, std::function<void()> cb, PianoRollViewLeftPane& pane)
    : RiffMapBase (shared, true),
      refreshCallback (std::move (cb)),
      leftPane (pane)
{
    buildContextMenu();
    setOpaque (true);
    setTitle (KSTranslations::translate ("__pianoRollMap"));
    setHelpText (KSTranslations::translate ("__pianoRollMapHelp"));
    setAccessible (true);
}

juce::Range<int> PianoRollMap::getLaneBounds (int key) const
{
    return leftPane.getKeyboard().getRowBand (key);
}

juce::Range<int> PianoRollMap::getRowBounds (int rowKey) const
{
    if (rowKey >= 0 && rowKey < RiffLimits::numPitchRows)
        return getLaneBounds (rowKey);
    // Any key that is neither a pitch row nor fxTrack gets the first auxiliary row.
    const auto& band = leftPane.getAux().getRows()[rowKey == RiffLimits::fxTrack ? 1 : 0];
    const float h = leftPane.getKeyboard().getKeyHeight();
    // Centres a box one key high in the taller band: with a 20 px band and 12 px keys it starts 4
    // px down.
    const int top = (int) ((float) (auxTop() + band.getStart()) + ((float) band.getLength() - h) * 0.5f);
    return { top, top + (int) h };
}

void PianoRollMap::refresh()
{
    fitToRiff (leftPane.getHeight());
    if (refreshCallback)
        refreshCallback();
}

juce::String PianoRollMap::getNoteLabel (const KSRiffNote& note) const
{
    return StringMap::labelFor (*riffer, note, noteLabelMode != nullptr ? *noteLabelMode : 0);
}

bool PianoRollMap::dragFXArticulation (int y)
{
    return dragFXTypeFromPointer (y, lastDragY);
}

// Turns a point into a tick and a row. The row keeps its default at or above the top edge and
// where neither auxiliary row is hit. The tick is not limited to the riff, so callers have to
// clamp it.
RiffMapBase::Cell PianoRollMap::getCellAt (juce::Point<int> p) const
{
    Cell cell;
    // Tick 0 is drawn at x = 10. At 0.5 px per tick, x = 110 gives tick 200.
    cell.tick = (int) (((float) p.x - 10.0f) / *pxPerTick);
    if (p.y <= 0)
        return cell;
    const int D = auxTop();
    const auto& kb = leftPane.getKeyboard();
    if (p.y < D)
    {
        if (p.y >= kb.getRowBand (0).getEnd())
            cell.row = 0;
        else if (p.y < kb.getRowBand (RiffLimits::numPitchRows - 1).getEnd())
            cell.row = RiffLimits::numPitchRows - 1;
        else
        {
            // Rows run downwards from the top one; a first guess, then a short
            // search.
            const int guess = RiffLimits::numPitchRows - 1 - (int) ((float) p.y / std::max (1.0f, kb.getKeyHeight()));
            // The guess uses the average key height and ignores spare pixels and the shift of the
            // bands, so it can be off by some rows. The loops below step down or up until the band
            // holds p.y.
            int k = juce::jlimit (0, RiffLimits::numPitchRows - 1, guess);
            while (k > 0 && kb.getRowBand (k).getEnd() <= p.y)
                --k;
            while (k < RiffLimits::numPitchRows - 1 && kb.getRowBand (k).getStart() > p.y)
                ++k;
            cell.row = k;
        }
        return cell;
    }
    const int y = p.y - D;
    const auto* rows = leftPane.getAux().getRows();
    if (rows[0].contains (y))
        cell.row = RiffLimits::legatoTrack;
    else if (rows[1].contains (y))
        cell.row = RiffLimits::fxTrack;
    return cell;
}

void PianoRollMap::addNoteAt (float x)
{
    auto& tm = *toolManager;
    RiffNotePtr added;
    // With a note already under the pointer nothing is added, and added stays null.
    if (tm.hoverNote == nullptr && hoverRow >= 0 && hoverRow <= RiffLimits::fxTrack)
    {
        const int length = riffer->getLengthInTicks();
        // A note may not begin at the riff's end: the last tick is length - 1.
        const int tick = juce::jlimit (0, std::max (0, length - 1), juce::roundToInt ((x - 10.0f) / *pxPerTick));
        editManager->beginTransaction ("Add Note", true);
        editManager->addNoteAtRow (added, hoverRow, tick);
        if (added != nullptr)
        {
            if (added->isToneNote())
            {
                // The range starts as the new note itself, never reversed, and grows if the note
                // before it is stretched, so the string is rebuilt once for both edits.
                auto changed = RiffTickRange { (int) added->begin, std::max ((int) added->begin, (int) added->end) };
                // A tied note just before the new one is stretched to overlap it by 20
                // ticks.
                const int s = added->getStringIndex();
                // A note already overlapping by 2 ticks or more keeps its end. For a new note at
                // 480, a tied one ending at 480 is stretched to 500 and one ending at 482 is left
                // alone.
                if (s >= 0 && s < 6)
                    if (auto before = riff->getTrack (RiffLimits::firstStringTrack + s).findNoteBefore (added->begin, false, added.get()))
                        if (before->propertyValue (NoteProperty::legatoType) != 0 && before->end - added->begin < 2)
                            changed.unite (editManager->setNoteEnd (before, added->begin + 20));
                if (s >= 0 && s < 6)
                    riff->rebuildStringNotes (s, changed);
            }
        }
    }
    // Runs in every case, with a null note when nothing was added.
    grabAfterAdd (added, false);
}

//==============================================================================
std::array<bool, 53> PianoRollMap::markRowsInRange (int top, int bottom) const
{
    // Finds the row at the upper edge and the row at the lower edge, then flags what lies between.
    // Pitch rows are numbered upwards from the bottom while the auxiliary rows below them have
    // higher numbers, so number order is not screen order.
    const int D = auxTop();
    const auto* aux = leftPane.getAux().getRows();
    const auto& kb = leftPane.getKeyboard();
    constexpr int topRow = RiffLimits::numPitchRows - 1;
    int first;
    if (top <= 0)
        first = topRow;
    else if (top < D)
    {
        // Holds when top lies below the last pitch row but still above the auxiliary area.
        first = RiffLimits::legatoTrack;
        for (int k = topRow; k >= 0; --k)
            if (kb.getRowBand (k).getEnd() > top)
            {
                first = k;
                break;
            }
    }
    else
        first = aux[0].getEnd() > top - D ? RiffLimits::legatoTrack : RiffLimits::fxTrack;

    int last = -1;
    if (bottom <= 0)
        last = topRow;
    else if (bottom < D)
    {
        // Searches from the lowest row up, so the first band starting above the lower edge is the
        // lowest one touched.
        for (int k = 0; k <= topRow; ++k)
            if (kb.getRowBand (k).getStart() < bottom)
            {
                last = k;
                break;
            }
    }
    else
    {
        if (aux[1].getStart() < bottom - D)
            last = RiffLimits::fxTrack;
        else if (aux[0].getStart() < bottom - D)
            last = RiffLimits::legatoTrack;
    }
    // No row starts above the lower edge, as with a lasso lying over the topmost band: only the
    // row found for the upper edge is flagged.
    if (last < 0)
        last = first;

    std::array<bool, 53> flags {};
    const auto isPitch = [] (int r) { return r >= 0 && r <= topRow; };
    if (isPitch (first) == isPitch (last))
        for (int r = std::min (first, last); r <= std::max (first, last); ++r)
            flags[(size_t) r] = true;
    else
    {
        // The range crosses from pitch rows into the auxiliary ones. From row 10 to fxTrack, rows
        // 10 down to 0 and both auxiliary rows are meant; one loop from 10 up to fxTrack would
        // flag the pitch rows above the lasso instead.
        const int p = isPitch (first) ? first : last;
        const int extra = isPitch (first) ? last : first;
        for (int r = 0; r <= p; ++r)
            flags[(size_t) r] = true;
        for (int r = RiffLimits::legatoTrack; r <= extra; ++r)
            flags[(size_t) r] = true;
    }
    return flags;
}

RiffMapBase::LassoHits PianoRollMap::collectLasso() const
{
    LassoHits hits;
    // Without a tick range the result stays empty and not valid.
    int b = 0, e = 0;
    if (! lassoTicks (b, e))
        return hits;
    hits.valid = true;
    const auto flags = markRowsInRange (lassoBounds.getY(), lassoBounds.getBottom());
    for (int k = 0; k <= RiffLimits::fxTrack; ++k)
        if (flags[(size_t) k])
            for (auto& n : KSRiff::selectElementsInRange (riff->getTrack (k).notes, b, e, false))
                hits.notes.push_back (n);
    for (const auto& block : riff->getStrumBlocks())
    {
        if (! reachesInto (*block, b, e))
            continue;
        int lo, hi;
        // Types 0 and 1 cover a span of pitch rows; type 2 counts as row 4 alone and other types
        // as row 3.
        if (block->strumType == 0 || block->strumType == 1)
        {
            lo = block->lowestPitchRow;
            hi = block->highestPitchRow;
        }
        else
            lo = hi = block->strumType == 2 ? 4 : 3;
        for (int k = std::max (0, std::min (lo, hi)); k <= std::min (RiffLimits::numPitchRows - 1, std::max (lo, hi)); ++k)
            if (flags[(size_t) k])
            {
                // One flagged row is enough, and stopping here keeps a block from being listed
                // twice.
                hits.strums.push_back (block);
                break;
            }
    }
    return hits;
}

//==============================================================================
void PianoRollMap::paint (juce::Graphics& g)
{
    const bool dark = isDark();
    const auto span = paintSpan();
    const int x0 = span.x0, y0 = span.y0, vw = span.viewWidth, vh = span.viewHeight;
    const int top = span.top, bottom = span.bottom, left = span.left, right = span.right;
    const int F = span.firstTick, L = span.lastTick;

    // The 10 px left of tick 0 carry no rows or lines, only background.
    const int lineLeft = std::max (10, left);
    const auto& kb = leftPane.getKeyboard();
    // The black keys' rows are filled opaquely below: the background leaves
    // them out rather than being filled there first.
    g.setColour (backgroundColour (dark));
    if (lineLeft < right)
    {
        if (left < lineLeft)
            g.fillRect (left, top, lineLeft - left, bottom - top);
        // y is the first line not yet filled. Each black row closes the strip above it and moves y
        // past itself; the component is opaque, so the rows left out must be filled in the loop
        // further down.
        int y = top;
        // Rows run downwards from the top one.
        for (int k = RiffLimits::numPitchRows; --k >= 0 && y < bottom;)
        {
            if (! PianoKeyboard::isBlackKey ((k + RiffLimits::lowestPitch) % 12))
                continue;
            const auto band = kb.getRowBand (k);
            if (band.getEnd() <= y)
                continue;
            if (band.getStart() > y)
                g.fillRect (lineLeft, y, right - lineLeft, std::min (bottom, band.getStart()) - y);
            y = band.getEnd();
        }
        if (y < bottom)
            g.fillRect (lineLeft, y, right - lineLeft, bottom - y);
    }
    else
        g.fillRect (left, top, right - left, bottom - top);

    const auto* aux = leftPane.getAux().getRows();
    g.setColour (juce::Colour (dark ? 0xff646464 : 0xff1c2224));
    if (lineLeft < right)
    {
        // Measured up from the bottom, where the auxiliary rows are anchored.
        const int y = getHeight() - 5 - aux[1].getLength();
        g.fillRect (lineLeft, y, right - lineLeft, 1);
        g.fillRect (lineLeft, y - aux[0].getLength(), right - lineLeft, 1);
    }

    if (lineLeft < right)
        for (int k = 0; k < RiffLimits::numPitchRows; ++k)
        {
            const int pc = (k + RiffLimits::lowestPitch) % 12;
            // A line goes below each C and F, the places where two white keys meet with no black
            // key between them. It lies in the gap under the key's shape, not on the row band's
            // edge.
            if (pc == 0 || pc == 5)
            {
                g.setColour (juce::Colour (pc == 0 ? (dark ? 0xff3c3c3c : 0xffa6abae) : (dark ? 0xff373737 : 0xffb8bec0)));
                g.fillRect (lineLeft, kb.getKeyShape (k).getEnd(), right - lineLeft, 1);
            }
            else if (PianoKeyboard::isBlackKey (pc))
            {
                const auto band = kb.getRowBand (k);
                g.setColour (juce::Colour (dark ? 0xff202020 : 0xffbec4c6));
                g.fillRect (lineLeft, band.getStart(), right - lineLeft, band.getLength());
            }
        }

    drawGridLines (g, dark, top, bottom);

    if (pianoRollOption)
    {
        // x0 is negative once scrolled: at x0 = -510 and 0.5 px per tick the view starts at tick
        // 1000.
        const int startTick = (int) (((float) -x0 - 10.0f) / *pxPerTick);
        const int endTick = std::min (riffer->getLengthInTicks(), (int) (((float) vw - (float) x0 - 10.0f) / *pxPerTick));
        drawStringPaths (g, startTick, endTick, -y0, vh - y0);
    }

    g.setFont (labelFont);
    drawTrackElements (g, F, L, top, bottom);
    g.setFont (labelFont);
    // Selected elements are painted after the others, so they end up on top.
    drawSelectedElements (g, F, L);
    drawStrumBlocks (g, F, L);
    if (*zoom > 0.2f)
        drawOverlapRanges (g, F, L, top, bottom);
    paintLasso (g);
    drawSplitCursor (g);
}

// Draws one line per string, from its open note at the left edge through the notes in time order
// and back to the open note at the riff's end. top and bottom are the visible part and serve only
// to skip segments.
void PianoRollMap::drawStringPaths (juce::Graphics& g, int startTick, int endTick, int top, int bottom)
{
    const auto& kb = leftPane.getKeyboard();
    const float ppt = *pxPerTick;
    const auto xOf = [ppt] (int t) { return (float) t * ppt + 10.0f; };
    const auto centreOf = [this] (int pitchRow) {
        // The clamp is needed because getRowBounds takes a row outside the pitch range for an
        // auxiliary one.
        const auto r = getRowBounds (juce::jlimit (0, RiffLimits::numPitchRows - 1, pitchRow));
        return (float) (r.getStart() + r.getEnd()) * 0.5f;
    };
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const auto segment = [&] (float x1, float y1, float x2, float y2) {
        juce::Path p;
        p.startNewSubPath (x1, y1);
        // Only a step long in both directions gets the S-curve, which leaves and arrives level;
        // shorter ones are drawn straight.
        if (x2 - x1 > 25.0f && std::abs (y2 - y1) > 25.0f)
        {
            const float xm = (x1 + x2) * 0.5f;
            p.cubicTo (xm, y1, xm, y2, x2, y2);
        }
        else if (std::abs (x2 - x1) <= 4.0f && std::abs (y2 - y1) > 4.0f * std::abs (x2 - x1))
        {
            // A steep step between near notes: 2 px bars along it, each leaning at most half a pixel
            // off the line, cost a fraction of a stroked path.
            const int pieces = (int) std::ceil (std::abs (x2 - x1) * 2.0f) + 1;
            const float top = std::min (y1, y2), height = std::abs (y2 - y1) / (float) pieces;
            // Bars are laid from the upper end down. When the line rises, that end is x2, and dx
            // is negative because going down leads back to x1.
            const float xTop = y1 < y2 ? x1 : x2, dx = (y1 < y2 ? x2 - x1 : x1 - x2) / (float) pieces;
            for (int k = 0; k < pieces; ++k)
                g.fillRect (juce::Rectangle<float> (xTop + dx * ((float) k + 0.5f) - 1.0f, top + height * (float) k, 2.0f, height));
            return;
        }
        else
            p.lineTo (x2, y2);
        g.strokePath (p, stroke);
    };
    // A segment can be skipped when both ends are past the same edge: the curve's control points
    // share the y of its ends, so it never leaves the span between them.
    const auto outside = [top, bottom] (float a, float b) {
        return (a < (float) top && b < (float) top) || (a > (float) bottom && b > (float) bottom);
    };
    const auto& strums = riff->getStrumBlocks();
    const int length = riffer->getLengthInTicks();

    for (int i = 0; i < 6; ++i)
    {
        const int open = riffer->getOpenStringNote (i);
        // The line starts and ends at the middle of the drawn key, which can differ from the
        // middle of its row.
        const auto homeShape = kb.getKeyShape (juce::jlimit (0, RiffLimits::numPitchRows - 1, open - RiffLimits::lowestPitch));
        const float f = (float) (homeShape.getStart() + homeShape.getEnd()) * 0.5f;
        g.setColour (RiffColours::stringColour (i));
        // Track notes and strum notes are merged, so a strummed chord pulls the line of each
        // string it plays.
        NextToneNoteGetterV2 walk (riff->getTrack (RiffLimits::firstStringTrack + i).notes, i, strums);
        RiffNotePtr prev;
        float prevY = f;
        // Nothing is drawn up to the first note after startTick: the walk starts
        // there, from the note before it.
        if (startTick < endTick && walk.skipThrough (startTick, prev) && prev != nullptr)
            prevY = centreOf (prev->getPitchRow());
        while (auto n = walk.next())
        {
            const float y = centreOf (n->getPitchRow());
            if (n->begin > startTick && ! outside (prevY, y))
            {
                // The first note is reached from x = 0. A change of row starts at the earlier of
                // the previous note's end and this begin, so after an overlap (end 500, begin 480)
                // the line drops straight at 480 and does not run backwards. Notes on the same row
                // are joined only across a gap.
                if (prev == nullptr)
                    segment (0.0f, f, xOf (n->begin), y);
                else if (prev->getPitchRow() != n->getPitchRow())
                    segment (std::min (xOf (n->begin), xOf (prev->end)), prevY, xOf (n->begin), y);
                else if (prev->end < n->begin)
                    g.fillRect (juce::Rectangle<float> (xOf (prev->end), y, xOf (n->begin) - xOf (prev->end), 2.0f));
            }
            // Updated for notes that were not drawn too, so the next segment starts from the right
            // place even if skipThrough() returned false and the walk began at the first note.
            prev = n;
            prevY = y;
            // Tested after drawing, because the segment to the first note beyond the view still
            // crosses its right edge.
            if (n->begin >= endTick)
                break;
        }
        // A string without notes gets no line. After an early break this last segment starts
        // beyond the visible ticks.
        if (prev != nullptr && prev->end < length)
            segment (xOf (prev->end), prevY, xOf (length), f);
    }
}
