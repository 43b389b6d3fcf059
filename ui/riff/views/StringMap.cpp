/*
 * Shows a riff as six string lanes above a legato and an FX row, and turns pointer positions into
 * notes, string moves and lasso selections. The left pane owns the vertical layout: its string
 * bands and aux rows are read back by the map for hit testing, lasso marking and painting, so the
 * two stay aligned. Horizontally, a tick sits at tick times pxPerTick plus a 10 px margin. Edits
 * open a transaction first, then change notes through the edit manager and rebuild the affected
 * strings.
 */
#include "ui/riff/views/StringMap.h"
#include "ui/kit/KSCursors.h"

#include "base/KSTranslations.h"
#include "riffer/KSRiffer.h"
#include "tab/KSTabHelpers.h"
#include "ui/kit/KSFont.h"

#include <cmath>

//==============================================================================
StringDot::StringDot (KSRiffer* r, int s, std::function<void (int)> cb) : riffer (r), stringIndex (s), callback (std::move (cb))
{
    // The label area lets clicks through and only the child dot receives them.
    setInterceptsMouseClicks (false, true);
    setKitCursor (dot, juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (dot);
}

juce::String StringDot::labelFor (int note)
{
    return noteNameWithNumber (note).upToFirstOccurrenceOf ("(", false, false);
}

void StringDot::resized()
{
    dot.setBounds (getWidth() - 15, (getHeight() - 5) / 2, 5, 5);
}

void StringDot::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (KSFont ("DINPro", "Medium", 16.0f).toFont());
    // Without a riffer the label falls back to note 40.
    const int note = riffer != nullptr ? riffer->getOpenStringNote (stringIndex) : 40;
    // The name stops short of the dot, so a long one never runs under it.
    g.drawText (labelFor (note), getLocalBounds().withRight (dot.getX()), juce::Justification::centredLeft, true);
}

void StringDot::Dot::paint (juce::Graphics& g)
{
    g.setColour (isMouseOver() ? juce::Colours::white : RiffColours::stringColour (owner.stringIndex));
    g.fillEllipse (getLocalBounds().toFloat());
}

void StringDot::Dot::mouseDown (const juce::MouseEvent&)
{
    if (owner.callback)
        owner.callback (owner.stringIndex);
}

//==============================================================================
StringDotsComponent::StringDotsComponent (KSRiffer* riffer, std::function<void (int)> callback)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, true);
    // The bands are laid out before any dot exists, which is why resized checks each dot for null.
    layoutRows (1.0f);
    for (int i = 0; i < 6; ++i)
        addAndMakeVisible (dots.append (riffer, i, callback));
}

StringDotsComponent::~StringDotsComponent()
{
    dots.reset();
}

// String 0 is the lowest row and string 5 the highest. At scale 1, a is 24 and b is 20, so string
// 5 covers 24 to 36 with its centre at 30, and string 0 covers 124 to 136 with its centre at 130.
// Subtracting 6, half a band, puts the top centre at 30 times the scale.
void StringDotsComponent::layoutRows (float s)
{
    const int a = (int) (30.0f * s - 6.0f), b = (int) (20.0f * s);
    for (int i = 0; i < 6; ++i)
    {
        const int start = a + (5 - i) * b;
        bands[(size_t) i] = { start, start + 12 };
        centres[(size_t) i] = start + 6;
    }
    resized();
}

void StringDotsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

void StringDotsComponent::resized()
{
    for (int i = 0; i < 6; ++i)
        if (auto* d = dots.get (i))
            d->setBounds (0, bands[(size_t) i].getStart(), getWidth(), bands[(size_t) i].getLength());
}

//==============================================================================
StringViewLeftPane::StringViewLeftPane (KSRiffer* r, std::function<void (int)> stringCallback)
    : riffer (r), dots (r, std::move (stringCallback))
{
    addAndMakeVisible (aux);
    addAndMakeVisible (dots);
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (false, true);
    setOpaque (true);
    setBounds (getX(), getY(), 89, 222);
    setScale (1.0f);
}

void StringViewLeftPane::setScale (float s)
{
    // Rows stop growing at 1.5, however large the requested scale.
    scale = std::min (s, 1.5f);
    dots.layoutRows (scale);
    // Must follow layoutRows, since it reads the new centre of the bottom string. At scale 1 the
    // height is 130 + 1 + 30 = 161, leaving about the same space below string 0 as above string 5.
    dots.setSize (40, (int) ((float) dots.getCentre (0) + 1.0f + 30.0f * scale));
    aux.setScale (scale);
    // The pane's own size has not changed, so the children have to be repositioned explicitly.
    resized();
}

void StringViewLeftPane::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

void StringViewLeftPane::resized()
{
    aux.setTopLeftPosition (getWidth() - aux.getWidth(), getHeight() - aux.getHeight());
    // The strings are centred in the space above the aux rows. At scale 1 in a 222 px pane that is
    // (222 - 161 - 53) / 2 = 4; when there is no room they start at 0.
    const int y = dots.getHeight() + aux.getHeight() < getHeight() ? (getHeight() - dots.getHeight() - aux.getHeight()) / 2 : 0;
    dots.setTopLeftPosition (getWidth() - dots.getWidth(), y);
}

//==============================================================================
StringMap::StringMap (const Shared& shared, std::function<void()> cb, StringViewLeftPane& pane)
    : RiffMapBase (shared, false), refreshCallback (std::move (cb)), leftPane (pane)
{
    setOpaque (true);
    setTitle (KSTranslations::translate ("__stringMap"));
    setHelpText (KSTranslations::translate ("__stringMapHelp"));
    setAccessible (true);
}

juce::Range<int> StringMap::getLaneBounds (int stringIndex) const
{
    const auto band = leftPane.getDots().getBand (stringIndex);
    return { dotsY() + band.getStart(), dotsY() + std::max (band.getStart(), band.getEnd()) };
}

// Takes track keys, not the 0 to 5 string rows that getCellAt returns, so callers add
// firstStringTrack for a string. A key below that which is not fxTrack gets the legato row.
juce::Range<int> StringMap::getRowBounds (int rowKey) const
{
    if (rowKey >= RiffLimits::firstStringTrack)
        return getLaneBounds (rowKey - RiffLimits::firstStringTrack);
    const auto& band = leftPane.getAux().getRows()[rowKey == RiffLimits::fxTrack ? 1 : 0];
    constexpr int h = 12;
    // The aux rows are anchored to the map's bottom edge, and a 12 px box is centred in the row.
    // With a height of 222, an aux height of 53 and a 24 px legato row, the box runs from 175 to
    // 187.
    const int top = (int) ((float) (getHeight() - leftPane.getAux().getHeight() + band.getStart())
                           + (float) (band.getLength() - h) * 0.5f);
    return { top, top + h };
}

void StringMap::refresh()
{
    // The map is fitted first, so the callback already sees its new size.
    fitToRiff (leftPane.getHeight());
    jassert (refreshCallback != nullptr);
    if (refreshCallback)
        refreshCallback();
}

//==============================================================================
const StringMap::HarmonicPosition* StringMap::harmonicPosition (int pitchIndex) noexcept
{
    static constexpr HarmonicPosition table[44] {
        { 0, 0, 12, -1, -1 }, { 1, 0, 12, -1, -1 }, { 2, 0, 12, -1, -1 }, { -2, 1, 12, -1, -1 }, { -1, 1, 12, -1, -1 },
        { 0, 1, 12, -1, -1 }, { -1, 0, 7, -1, -1 },  { 0, 0, 7, -1, -1 },   { 1, 0, 7, -1, -1 },   { -1, 2, 12, -1, -1 },
        { 0, 2, 12, -1, -1 }, { 1, 2, 12, -1, -1 },  { 0, 1, 7, 0, 5 },     { 1, 1, 7, -1, -1 },   { -1, 3, 12, -1, -1 },
        { 0, 3, 12, -1, -1 }, { 0, 0, 9, 1, 4 },     { 0, 2, 7, 1, 5 },     { -1, 4, 12, -1, -1 }, { 0, 4, 12, -1, -1 },
        { 1, 4, 12, -1, -1 }, { 0, 1, 9, 2, 4 },     { 0, 3, 7, 2, 5 },     { -1, 5, 12, -1, -1 }, { 0, 5, 12, -1, -1 },
        { -1, 4, 7, -1, -1 }, { 0, 4, 7, -1, -1 },   { 0, 3, 5, -1, -1 },   { 1, 3, 5, -1, -1 },   { 0, 2, 3, -1, -1 },
        { 1, 2, 3, -1, -1 },  { 0, 5, 7, 4, 5 },     { 1, 5, 7, -1, -1 },   { -1, 3, 3, -1, -1 },  { 0, 3, 3, -1, -1 },
        { 0, 4, 9, 5, 4 },    { 0, 5, 5, -1, -1 },   { 1, 5, 5, -1, -1 },   { 0, 4, 3, -1, -1 },   { 1, 4, 3, -1, -1 },
        { 0, 5, 9, -1, -1 },  { 1, 5, 9, -1, -1 },   { -1, 5, 3, -1, -1 },  { 0, 5, 3, -1, -1 },
    };
    // Rows 2 to 45 map onto the 44 entries 0 to 43. Any other row gives null, which callers must
    // check.
    return (pitchIndex >= 2 && pitchIndex <= 45) ? &table[pitchIndex - 2] : nullptr;
}

juce::String StringMap::getNoteLabel (const KSRiffNote& note) const
{
    return labelFor (*riffer, note, noteLabelMode != nullptr ? *noteLabelMode : 0);
}

// Builds the fret text first, because modes 0 and 2 both use it. Articulation 2 replaces the
// stored fret with the table's fret for the note's string and adds a plus or minus from the mark,
// so fret 12 with a negative mark reads "12-". A string that matches neither table position keeps
// only the mark, if there is one, and a row that has no entry or is not playable reads "*". An
// unknown mode gives an empty label.
juce::String StringMap::labelFor (const KSRiffer& riffer, const KSRiffNote& note, int mode)
{
    juce::String fret (note.propertyValue (NoteProperty::fret));
    const int pitchIndex = note.getPitchRow();
    if (note.propertyValue (NoteProperty::articulation) == 2)
    {
        const auto* row = harmonicPosition (pitchIndex);
        if (row != nullptr && riffer.isPlayable (0, pitchIndex, true))
        {
            const int s = note.getStringIndex();
            fret = s == row->string1 ? juce::String (row->fret1) : (s == row->string2 ? juce::String (row->fret2) : juce::String());
            if (row->mark > 0)
                fret << "+";
            else if (row->mark < 0)
                fret << "-";
        }
        else
        {
            fret = "*";
        }
    }
    switch (mode)
    {
        case 0: return fret;
        case 1: return noteNameFromMidiNote (pitchIndex + RiffLimits::lowestPitch);
        case 2: return noteNameFromMidiNote (pitchIndex + RiffLimits::lowestPitch) + "," + fret;
        case 3: return juce::String (note.velocity);
        case 4: return juce::String (note.propertyValue (NoteProperty::releaseVelocity));
        default: return {};
    }
}

RiffMapBase::Cell StringMap::getCellAt (juce::Point<int> p) const
{
    Cell cell;
    // The inverse of the painting formula: at 0.5 px per tick, x = 110 gives tick 200. The result
    // is not clamped, so a point inside the left margin can give a negative tick.
    cell.tick = juce::roundToInt (((float) p.x - 10.0f) / *pxPerTick);
    if (p.y < 0)
        return cell;
    const int D = auxTop();
    if (p.y < D)
    {
        // Walks down the screen from string 5 and stops at the first lane that starts below the
        // point. A point in the gap between two lanes leaves the cell's row at its default.
        for (int n = 5; n >= 0; --n)
        {
            const auto span = getRowBounds (RiffLimits::firstStringTrack + n);
            if (span.getStart() > p.y)
                break;
            if (p.y < span.getEnd())
            {
                cell.row = n;
                break;
            }
        }
        return cell;
    }
    const int y = p.y - D;
    const auto* rows = leftPane.getAux().getRows();
    if (y < rows[0].getEnd())
        cell.row = RiffLimits::legatoTrack;
    else if (y < rows[1].getEnd())
        cell.row = RiffLimits::fxTrack;
    return cell;
}

void StringMap::mouseDownOnElement (const juce::MouseEvent& e)
{
    RiffMapBase::mouseDownOnElement (e);
    const auto& hover = toolManager->hoverNote;
    // Pressing a note makes its fret the one addNoteAt uses for the next new note on that string.
    if (hover != nullptr && hover->isToneNote() && hoverRow >= 0 && hoverRow < 6)
        rememberedFret[(size_t) hoverRow] = hover->propertyValue (NoteProperty::fret);
}

// Adds nothing while a note is under the pointer, but still ends in grabAfterAdd, then with a null
// note. The legato and FX rows pass the tick on unsnapped, while string rows snap it here.
void StringMap::addNoteAt (float x)
{
    auto& tm = *toolManager;
    RiffNotePtr added;
    if (tm.hoverNote == nullptr)
    {
        const int length = riffer->getLengthInTicks();
        // A note may not begin at the riff's end: the last tick is length - 1.
        int tick = juce::jlimit (0, std::max (0, length - 1), juce::roundToInt ((x - 10.0f) / *pxPerTick));
        editManager->beginTransaction ("Add Note", true);
        const int grid = riffer->getGridTicks();
        if (hoverRow == RiffLimits::legatoTrack || hoverRow == RiffLimits::fxTrack)
        {
            editManager->addNoteAtRow (added, hoverRow, tick);
        }
        else if (hoverRow >= 0 && hoverRow < 6)
        {
            const int s = hoverRow;
            if (riffer->snapToGrid && grid > 0)
                tick -= tick % grid;
            auto note = riffer->makeToneNoteOnString (*riffer, tick, riffer->generation.baseVelocity, s, rememberedFret[(size_t) s]);
            if (note != nullptr)
            {
                // A grid of 0 still gives a note one tick long. The end is set before rebuildMidi
                // so that the rebuilt data can take it in.
                note->end = tick + std::max (1, grid);
                note->rebuildMidi();
                added = note;
                const auto range = editManager->addNote (added);

                // A tied note just before the new one is stretched to overlap it by 20 ticks.
                if (auto before = riff->getTrack (RiffLimits::firstStringTrack + s).findNoteBefore (added->begin, false, added.get()))
                {
                    // Holds for a tied note that ends no more than one tick past the new start.
                    // With the new note at 96, an end at 95 becomes 116.
                    if (before->propertyValue (NoteProperty::legatoType) != 0 && before->end - added->begin < 2)
                        editManager->setNoteEnd (before, added->begin + 20);
                }
                auto changed = range;
                // Covers the 20 ticks the earlier note may have been stretched by, so the rebuild
                // takes them in.
                changed.unite (added->begin, added->begin + 20);
                rebuildStrings (changed);
            }
        }
    }
    grabAfterAdd (added, true);
}

// The move is all or nothing: one tone note that would leave strings 0 to 5 cancels it for the
// whole selection. With notes on strings 4 and 5, a delta of 1 changes nothing. The check runs
// before the transaction opens, so a refused move does not start one.
void StringMap::moveSelectedNotesToString (int delta)
{
    std::vector<RiffNotePtr> tones;
    for (const auto& n : selection->getNotes())
    {
        if (! n->isToneNote())
            continue;
        const int target = n->getStringIndex() + delta;
        if (target < 0 || target > 5)
            return;
        tones.push_back (n);
    }
    if (tones.empty())
        return;
    editManager->beginTransaction (tones.size() == 1 ? "Move Note's Position" : "Move Group Notes' Position", true);
    const auto range = editManager->moveNotesToString (selection->getNotes(), delta, 0);
    editManager->notifyRangeChanged (range);
    if (! range.isNone() && range.end > range.begin)
        rebuildStrings (range);
    if (pageOptions != nullptr && pageOptions->auditionOnEdit && ! selection->getNotes().empty())
        auditionNoteAt (selection->getNotes().front(), true, true);
    repaint();
    repaintRuler();
}

bool StringMap::dragFXArticulation (int y)
{
    return dragFXTypeFromPointer (y, lastDragY);
}

//==============================================================================
std::array<bool, 8> StringMap::markRowsInRange (int top, int bottom) const
{
    // The result holds strings 0 to 5 at their own index, legato at 6 and FX at 7. The top edge
    // picks the first row that ends below it and the bottom edge the last row that starts above
    // it. With dotsY at 0 and scale 1, a lasso from 40 to 100 gives first 4 and last 2, which
    // marks strings 2, 3 and 4.
    const int D = auxTop();
    const auto* aux = leftPane.getAux().getRows();
    int first;
    if (top < 0)
        first = 5;
    else if (top < D)
    {
        first = RiffLimits::legatoTrack;
        for (int n = 5; n >= 0; --n)
            if (getRowBounds (RiffLimits::firstStringTrack + n).getEnd() > top)
            {
                first = n;
                break;
            }
    }
    else
        first = aux[0].getEnd() > top - D ? RiffLimits::legatoTrack : RiffLimits::fxTrack;

    int last = -1;
    if (bottom < 0)
        last = 5;
    else if (bottom < D)
    {
        for (int n = 0; n <= 5; ++n)
            if (getRowBounds (RiffLimits::firstStringTrack + n).getStart() < bottom)
            {
                last = n;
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
    // A lasso that lies wholly above string 5's lane reaches no row with its bottom edge, so it
    // counts as the row its top edge found.
    if (last < 0)
        last = first;

    std::array<bool, 8> flags {};
    const auto isString = [] (int r) { return r >= 0 && r < 6; };
    // String numbers fall as y grows, and a lasso inside a gap finds the lower lane as first and
    // the upper one as last, so the two are ordered before the loop.
    if (isString (first) && isString (last))
        for (int s = std::min (first, last); s <= std::max (first, last); ++s)
            flags[(size_t) s] = true;
    else if (isString (first) || isString (last))
    {
        const int s = isString (first) ? first : last;
        const int extra = isString (first) ? last : first;
        // Going down from string s to the aux rows passes every lower-numbered string and then
        // legato. String 2 to FX marks 0, 1, 2, 6 and 7.
        for (int i = 0; i <= s; ++i)
            flags[(size_t) i] = true;
        flags[6] = true;
        if (extra == RiffLimits::fxTrack)
            flags[7] = true;
    }
    else
        for (int r = std::min (first, last); r <= std::max (first, last); ++r)
            flags[(size_t) (r - RiffLimits::legatoTrack + 6)] = true;
    return flags;
}

RiffMapBase::LassoHits StringMap::collectLasso() const
{
    LassoHits hits;
    int b = 0, e = 0;
    if (! lassoTicks (b, e))
        return hits;
    // Set even when nothing is hit, so an empty lasso differs from one without a tick range.
    hits.valid = true;
    const auto flags = markRowsInRange (lassoBounds.getY(), lassoBounds.getBottom());
    for (int i = 0; i < 8; ++i)
    {
        if (! flags[(size_t) i])
            continue;
        // Reverses the flag layout of markRowsInRange.
        const int track = i < 6 ? RiffLimits::firstStringTrack + i : RiffLimits::legatoTrack + (i - 6);
        for (auto& n : KSRiff::selectElementsInRange (riff->getTrack (track).notes, b, e, false))
            hits.notes.push_back (n);
    }
    for (const auto& block : riff->getStrumBlocks())
    {
        if (! reachesInto (*block, b, e))
            continue;
        int lo, hi;
        // Types 0 and 1 span the block's own strings, type 2 counts as string 1 and other types as
        // string 0. The break below keeps a block that crosses several marked strings from being
        // added more than once.
        if (block->strumType == 0 || block->strumType == 1)
        {
            lo = block->getFirstStringIndex();
            hi = block->getLastStringIndex();
        }
        else
            lo = hi = block->strumType == 2 ? 1 : 0;
        for (int s = std::min (lo, hi); s <= std::max (lo, hi); ++s)
            if (flags[(size_t) s])
            {
                hits.strums.push_back (block);
                break;
            }
    }
    return hits;
}

//==============================================================================
void StringMap::paint (juce::Graphics& g)
{
    const bool dark = isDark();
    const auto span = fillPaintBackground (g, dark);
    const int top = span.top, bottom = span.bottom, F = span.firstTick, L = span.lastTick;
    const int xF = (int) ((float) F * *pxPerTick + 10.0f), xL = (int) ((float) L * *pxPerTick + 10.0f);

    const auto* aux = leftPane.getAux().getRows();
    g.setColour (juce::Colour (dark ? 0xff646464 : 0xff1c2224));
    if (xF < xL)
    {
        // The 5 px matches the space AuxComponent leaves under its rows, so the lines meet the
        // pane's row edges. At a height of 222 with 24 px rows they fall at 193 and 169.
        const int y = getHeight() - 5 - aux[1].getLength();
        g.fillRect (xF, y, xL - xF, 1);
        g.fillRect (xF, y - aux[0].getLength(), xL - xF, 1);
    }

    drawGridLines (g, dark, top, bottom);

    g.setColour (juce::Colour (theme != nullptr && *theme == 1 ? 0xffb4b4b4 : 0xff000000));
    for (int s = 0; s < 6; ++s)
        if (xF < xL)
            g.fillRect (xF, dotsY() + leftPane.getDots().getCentre (s), xL - xF, 1);

    g.setFont (labelFont);
    drawTrackElements (g, F, L, top, bottom);
    drawStrumBlocks (g, F, L);
    // Set again so that the selected elements use the label font whatever font the strum blocks
    // left behind. They are drawn after the other elements to stay on top.
    g.setFont (labelFont);
    drawSelectedElements (g, F, L);
    // Overlap ranges are left out at a zoom of 0.2 or less.
    if (*zoom > 0.2f)
        drawOverlapRanges (g, F, L, top, bottom);
    paintLasso (g);
    drawSplitCursor (g);
}
