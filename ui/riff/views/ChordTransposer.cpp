/*
 * Moves a riff's notes, chord blocks and strum blocks to a new chord or key. transposeToKey works
 * out a block's new root, type and bass, sends its notes through transposeChordNotes, rewrites the
 * block, then treats the notes outside blocks bar by bar. transposeChordNotes splits a change into
 * degree, root and bass steps, whose helpers pick strings and end in move(). The set `processed`
 * links the two passes: block notes are entered first, so the bar pass skips them.
 */
#include "ui/riff/views/ChordTransposer.h"

#include "base/ChordTables.h"
#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffer.h"
#include "ui/riff/views/ChordSelector.h"

#include <algorithm>

namespace
{
    // Diatonic (triad, seventh) KSChord types per scale degree.
    constexpr int majorDiatonic[7][2] { { 0, 3 }, { 1, 4 }, { 1, 4 }, { 0, 3 }, { 0, 2 }, { 1, 4 }, { 11, 34 } };
    constexpr int minorDiatonic[7][2] { { 1, 4 }, { 11, 34 }, { 0, 3 }, { 1, 4 }, { 1, 4 }, { 0, 3 }, { 0, 2 } };

    // One semitone offset per degree, to be added to majorScale: an entry of -1 at index 2 puts
    // the third at 4 - 1 = 3.
    const int* scaleOffsets (int type) noexcept
    {
        // Types come from files and compositions: out of range implies no scale change.
        static constexpr int none[7] {};
        return (type >= 0 && type < numChordTypes) ? ChordScaleOffsets[type] : none;
    }

    constexpr int harmonicArticulation = 2;
}

ChordTransposer::ChordTransposer (KSRiffer& r) : riffer (r) {}

bool ChordTransposer::isHarmonic (const KSRiffNote& note)
{
    return note.propertyValue (NoteProperty::articulation) == harmonicArticulation;
}

bool ChordTransposer::playsOn (const KSRiffNote& note, int string, int shift) const
{
    if (string < 0 || string > 5)
        return false;
    // pitchRow counts up from lowestPitch. A note at pitch 45 with shift 2 needs fret 7 on a
    // string whose open pitch is 40.
    return riffer.isPlayable (string, note.pitchRow + RiffLimits::lowestPitch + shift - openPitchOf (riffer, string), false);
}

//==============================================================================
void ChordTransposer::proposeStrings (std::vector<int>& out, const NoteList& notes, int shift) const
{
    out.assign (notes.size(), -1);
    if (chooseStrings)
    {
        chooseStrings (out, notes, shift);
        out.resize (notes.size(), -1);
    }
}

// Tries the shift itself, then the same interval an octave the other way. When folded comes back
// true the caller must move by foldOctave (shift); -1 with folded false means neither try found a
// string.
int ChordTransposer::proposalFor (const RiffNotePtr& note, int shift, bool& folded) const
{
    std::vector<int> one;
    proposeStrings (one, { note }, shift);
    folded = false;
    if (one[0] >= 0)
        return one[0];
    proposeStrings (one, { note }, foldOctave (shift));
    folded = one[0] >= 0;
    return one[0];
}

void ChordTransposer::move (const NoteList& notes, std::vector<int32_t> strings, int shift)
{
    if (notes.empty())
        return;
    riffer.getEditManager()->moveNotesPitch (notes, std::move (strings), shift, 0);
    ++movesPerformed;
}

// fixedTargets runs parallel to notes: 0 or more is used as it is, -1 asks proposalFor about that
// single note. One pitch move carries one shift, hence the two groups: with shift 5 the direct
// notes go up 5, the folded ones down 7. A note without a string either way goes direct with -1.
void ChordTransposer::moveByProposal (const NoteList& notes, const std::vector<int>& fixedTargets, int shift)
{
    // A note that no string plays after the shift goes an octave the other
    // way, on the string found for that: moved by the shift itself it would
    // land on a fret its string does not have.
    NoteList direct, folded;
    std::vector<int32_t> directStrings, foldedStrings;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (fixedTargets[i] >= 0)
        {
            direct.push_back (notes[i]);
            directStrings.push_back (fixedTargets[i]);
            continue;
        }
        bool wasFolded = false;
        const int s = proposalFor (notes[i], shift, wasFolded);
        (wasFolded ? folded : direct).push_back (notes[i]);
        (wasFolded ? foldedStrings : directStrings).push_back (s);
    }
    move (direct, std::move (directStrings), shift);
    move (folded, std::move (foldedStrings), foldOctave (shift));
}

//==============================================================================
void ChordTransposer::transposeHarmonicNotes (const NoteList& notes, int shift)
{
    for (const auto& n : notes)
    {
        if (! riffer.isPlayable (0, n->pitchRow + shift, true))
            shift = foldOctave (shift);
        move ({ n }, { -1 }, shift);
    }
}

void ChordTransposer::transposeNotesToPlayableStrings (const NoteList& notes, int shift)
{
    if (notes.empty())
        return;
    std::vector<int> targets;
    proposeStrings (targets, notes, shift);
    moveByProposal (notes, targets, shift);
}

// Without force this is all or nothing: targets are settled before a move is made, so false leaves
// the notes untouched for another attempt. With force, notes that can't stay are placed by
// moveByProposal.
bool ChordTransposer::transposeKeepingStrings (const NoteList& notes, int shift, bool force)
{
    if (notes.empty())
        return true;
    std::vector<int> targets (notes.size(), -1);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = *notes[i];
        if (playsOn (n, n.stringIndex, shift))
            targets[i] = n.stringIndex;
        else if (! force)
            return false;
    }
    moveByProposal (notes, targets, shift);
    return true;
}

// Returns the distance to the nearest other string that plays the shifted note, negative when
// searching downwards, or 0 for none. For string 2 and shift -3 it tries strings 1 and 0, giving
// -1 or -2.
int ChordTransposer::findStringShift (const KSRiffNote& note, int shift) const
{
    const int s = note.stringIndex;
    if (s < 0 || s > 5)
        return 0;
    // Downwards the search reaches string 0, as upwards it reaches string 5.
    const int last = shift > 0 ? 5 - s : s;
    for (int i = 1; i <= last; ++i)
    {
        const int candidate = shift > 0 ? s + i : s - i;
        if (playsOn (note, candidate, shift))
            return shift > 0 ? i : -i;
    }
    return 0;
}

// Moves the group by one string offset, taken from the first note, so the spacing between strings
// is kept. Nothing moves until each note has passed the test.
bool ChordTransposer::transposeAcrossStrings (const NoteList& notes, int shift)
{
    if (notes.empty())
        return true;
    bool folded = false;
    int c = findStringShift (*notes.front(), shift);
    if (c == 0)
    {
        shift = foldOctave (shift);
        folded = true;
        c = findStringShift (*notes.front(), shift);
        if (c == 0)
            return false;
    }
    // Each direction gets one round at most. Shift 5 is retried as -7 with a fresh string offset,
    // unless the shift was already folded above.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::vector<int32_t> strings;
        bool all = true;
        for (const auto& n : notes)
        {
            const int s = n->stringIndex + c;
            // Without hasString, a note on string -1 with an offset of 1 would be tested as if it
            // came from a real string.
            if (! hasString (*n) || ! playsOn (*n, s, shift))
            {
                all = false;
                break;
            }
            strings.push_back (s);
        }
        if (all)
        {
            move (notes, std::move (strings), shift);
            return true;
        }
        if (folded)
            return false;
        shift = foldOctave (shift);
        folded = true;
        c = findStringShift (*notes.front(), shift);
        if (c == 0)
            return false;
    }
    return false;
}

// The order of the steps matters: degrees are measured from the old root, so they move before the
// root does, and the bass is judged on the pitches the first two steps leave.
void ChordTransposer::transposeChordNotes (const NoteList& notes, int a, int b, int oldType, int newType, int oldBass,
                                           int newBass)
{
    if (notes.empty())
        return;

    // 1. Degrees the new chord type moves.
    if (oldType != newType)
    {
        const int* h = scaleOffsets (oldType);
        const int* l = scaleOffsets (newType);
        for (const auto& n : notes)
        {
            const int g = mod12 (n->pitchRow + RiffLimits::lowestPitch - a);
            for (int i = 0; i < 7; ++i)
                if (h[i] != l[i] && g == mod12 (majorScale[i] + h[i]))
                {
                    if (isHarmonic (*n))
                        transposeHarmonicNotes ({ n }, l[i] - h[i]);
                    else
                        transposeNotesToPlayableStrings ({ n }, l[i] - h[i]);
                    // g is not worked out again after a move, so a second degree with the same old
                    // pitch class would move the note twice.
                    break;
                }
        }
    }

    // 2. The root, the shortest way.
    if (a != b)
    {
        // From root 0 to 9 the difference 9 becomes -3; from 11 to 0, -11 becomes 1.
        const int f = shortestShift (b - a);
        NoteList harmonics, stringless, stringNotes;
        for (const auto& n : notes)
            (isHarmonic (*n) ? harmonics : (hasString (*n) ? stringNotes : stringless)).push_back (n);
        if (! harmonics.empty())
            transposeHarmonicNotes (harmonics, f);
        if (! stringNotes.empty())
        {
            // Small shifts try to stay on their strings, then the group moves across strings as
            // one. The forced call is the last resort, where single notes may change string or
            // octave.
            bool done = std::abs (f) <= 4 && transposeKeepingStrings (stringNotes, f, false);
            if (! done)
                done = transposeAcrossStrings (stringNotes, f);
            if (! done)
                transposeKeepingStrings (stringNotes, f, true);
        }
        if (! stringless.empty())
            transposeNotesToPlayableStrings (stringless, f);
    }

    // 3. The bass: the lowest notes move to the new bass.
    if (newBass >= 0 && ! (a == oldBass && b == newBass))
    {
        // Pitches are read again after the steps above. When root 0 with bass 4 becomes root 2
        // with bass 6, a lowest note of class 4 is already at 6 and stays.
        int lowest = notes.front()->pitchRow;
        for (const auto& n : notes)
            lowest = std::min (lowest, (int) n->pitchRow);
        const int g = mod12 (lowest + RiffLimits::lowestPitch);
        if (g != newBass)
        {
            const int h = shortestShift (newBass - g);
            NoteList harmonics, others;
            for (const auto& n : notes)
                if (n->pitchRow == lowest)
                    (isHarmonic (*n) ? harmonics : others).push_back (n);
            if (! harmonics.empty())
                transposeHarmonicNotes (harmonics, h);
            if (! others.empty())
                transposeNotesToPlayableStrings (others, h);
        }
    }
}

//==============================================================================
void ChordTransposer::collectNotesInChordBlock (NoteList& list, const ChordBlock& block)
{
    list.clear();
    auto& riff = riffer.getRiff();
    // The end is exclusive: a note beginning on block.end is left out, one that begins inside but
    // rings on is taken.
    for (int s = 0; s < RiffLimits::numStrings; ++s)
        for (const auto& n : riff.getTrack (RiffLimits::firstStringTrack + s).notes)
            if (n->begin >= block.begin && n->begin < block.end)
            {
                processed.insert (n.get());
                list.push_back (n);
            }
}

void ChordTransposer::collectUnprocessedNotesInBar (NoteList& list, int bar)
{
    list.clear();
    auto& riff = riffer.getRiff();
    const int T = std::max (1, riffer.getTicksPerMeasure());
    for (int s = 0; s < RiffLimits::numStrings; ++s)
        for (const auto& n : riff.getTrack (RiffLimits::firstStringTrack + s).notes)
            if (n->begin >= bar * T && n->begin < (bar + 1) * T && processed.count (n.get()) == 0)
                list.push_back (n);
}

// Finds the degree at distance v in the old mode's scale and, if row is its triad or seventh,
// returns the same column for the new mode. Major to minor, row 3 at v 0 gives 4; minor to major,
// row 11 at v 2 gives 1. Borrowed roots and other types keep their row.
int ChordTransposer::diatonicTypeRow (int row, int v, bool fromMinor, bool toMinor) noexcept
{
    if (fromMinor == toMinor)
        return row;
    const int* scale = fromMinor ? minorScale : majorScale;
    const auto& from = fromMinor ? minorDiatonic : majorDiatonic;
    const auto& to = toMinor ? minorDiatonic : majorDiatonic;
    for (int d = 0; d < 7; ++d)
        if (scale[d] == v)
            for (int m = 0; m < 2; ++m)
                if (from[d][m] == row)
                    return to[d][m];
    return row;
}

void ChordTransposer::transposeToKey (int oldKey, int newKey)
{
    auto& riff = riffer.getRiff();
    auto& edit = *riffer.getEditManager();
    // Keys from 12 up are minor; mod12 takes that 12 out of the root arithmetic below.
    const bool oldMinor = oldKey >= 12, newMinor = newKey >= 12;
    const int k = newKey - oldKey;
    processed.clear();

    NoteList notes;
    const auto blocks = riff.chordBlocks;
    for (const auto& block : blocks)
    {
        // This must precede the check below: it marks the notes as processed, so the bar pass also
        // leaves a skipped block's notes alone.
        collectNotesInChordBlock (notes, *block);
        const int u = block->chord.root;
        // A chord read from a malformed file names no root or type: it and its notes stay.
        if (u < 0 || u >= 12 || block->chord.type < 0 || block->chord.type >= numChordTypes)
            continue;
        const int i = ChordComposition::typeOf (block->chordType, block->extension, block->alteration);
        int w = mod12 (u + k);
        const int v = mod12 (u - oldKey);
        const int newRow = diatonicTypeRow (i, v, oldMinor, newMinor);
        // The third, sixth and seventh lie a semitone lower in minorScale. For key 0 to 12, root 4
        // becomes 3, and diatonicTypeRow turns its type 1 into 0.
        if (! oldMinor && newMinor && (v == 4 || v == 9 || v == 11))
            w = mod12 (w - 1);
        else if (oldMinor && ! newMinor && (v == 3 || v == 8 || v == 10))
            w = mod12 (w + 1);
        const int oldBass = block->chord.bass;
        const int c = mod12 (oldBass + w - u);

        transposeChordNotes (notes, u, w, i, newRow, oldBass, c);

        if (w != u || newRow != i || c != oldBass)
        {
            KSChord chord;
            chord = block->chord;
            chord.type = block->chord.type;
            bool rebuilt = false;
            if (newRow == i)
            {
                // Slides the shape the shorter way, -5 to 6 frets: a distance of 7 becomes -5. One
                // fret outside 0 to maxFret rejects the slide for the rebuild below.
                const int d0 = mod12 (w - u);
                const int d = d0 < 7 ? d0 : d0 - 12;
                bool inRange = true;
                for (int s = 0; s < KSChord::numStrings; ++s)
                    if (chord.frets[s] >= 0)
                    {
                        chord.frets[s] += d;
                        inRange = inRange && chord.frets[s] >= 0 && chord.frets[s] <= KSChord::maxFret;
                    }
                if (inRange)
                {
                    chord.identifyFromFrets();
                    rebuilt = true;
                }
            }
            if (! rebuilt)
            {
                chord.root = w;
                chord.type = std::min (newRow, (int) KSChord::userType);
                chord.variation = block->chord.variation < 3 ? block->chord.variation : 0;
                chord.bass = c < 0 ? w : c;
                if (chord.type < KSChord::userType)
                    chord.applyVoicingTable();
                chord.updatePitchClasses();
            }
            int chordType = block->chordType, extension = block->extension, alteration = block->alteration;
            if (newRow != i)
            {
                const auto kind = ChordComposition::kindOf (newRow);
                chordType = kind.chordType;
                extension = kind.extension;
                alteration = kind.alteration;
            }
            edit.updateChordBlock (block, chordType, extension, alteration, chord);
        }

        // Comes after the block's update, so block->chord is read once the edit is made.
        const auto strums = riff.getStrumBlocksInRange ({ block->begin, std::max (block->begin, block->end) });
        if (! strums.empty())
            edit.setStrumBlocksChord (strums, block->chord);
    }

    const int measures = riffer.getMeasureCount();
    for (int bar = 0; bar < measures; ++bar)
    {
        collectUnprocessedNotesInBar (notes, bar);
        // Loose notes move as if the key's own triad changed, type 1 for minor and 0 for major.
        // The -1 basses switch off the bass step.
        transposeChordNotes (notes, mod12 (oldKey), mod12 (newKey), oldMinor ? 1 : 0, newMinor ? 1 : 0, -1, -1);
    }

    std::vector<StrumBlockPtr> free;
    for (const auto& s : riff.getStrumBlocks())
        if (riff.findChordBlockAt (s->getEffectiveBegin()) == nullptr)
            free.push_back (s);
    if (! free.empty())
        edit.setStrumBlocksChord (free, riff.getKeyChord());

    if (const int length = riffer.getLengthInTicks(); length > 0)
        for (int s = 0; s < RiffLimits::numStrings; ++s)
            riff.rebuildStringNotes (s, { 0, length });
}
