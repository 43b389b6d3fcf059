#pragma once

#include "riffer/KSRiff.h"
#include "riffer/KSRiffActions.h"

#include <functional>
#include <unordered_set>
#include <vector>

class KSRiffer;

// Moves notes and chords when a chord block's chord or the riff's key
// changes: each note moves by the interval its chord implies, on a string
// that can play it. Every move is one pitch-move action on the edit
// manager, inside the caller's transaction. Message thread only.
class ChordTransposer
{
public:
    using NoteList = std::vector<RiffNotePtr>;
    // A target string per note for a pitch shift (-1 where none plays it).
    using StringChooser = std::function<void (std::vector<int>& out, const NoteList& notes, int shift)>;

    static constexpr int majorScale[7] { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int minorScale[7] { 0, 2, 3, 5, 7, 8, 10 };

    explicit ChordTransposer (KSRiffer& riffer);

    // The viewer hands in its note map's proposal; without one no string is
    // proposed and the pitch move finds its own.
    StringChooser chooseStrings;

    void transposeHarmonicNotes (const NoteList& notes, int shift);
    void transposeNotesToPlayableStrings (const NoteList& notes, int shift);
    bool transposeKeepingStrings (const NoteList& notes, int shift, bool force);
    int findStringShift (const KSRiffNote& note, int shift) const;
    bool transposeAcrossStrings (const NoteList& notes, int shift);
    void transposeChordNotes (const NoteList& notes, int oldRoot, int newRoot, int oldType, int newType, int oldBass, int newBass);
    void collectNotesInChordBlock (NoteList& list, const ChordBlock& block);
    void collectUnprocessedNotesInBar (NoteList& list, int bar);

    // Every chord block, note and strum block of the riff follows the key
    // change; the riff's key is already the new one.
    void transposeToKey (int oldKey, int newKey);

    // The new type row of a chord of row `row` at distance v above the old
    // key when the mode changes (the diatonic table); `row` otherwise.
    static int diatonicTypeRow (int row, int v, bool fromMinor, bool toMinor) noexcept;

    static int mod12 (int x) noexcept { return ((x % 12) + 12) % 12; }
    // The same interval an octave towards zero.
    static int foldOctave (int shift) noexcept { return shift <= 0 ? shift + 12 : shift - 12; }
    // Within a tritone either way.
    static int shortestShift (int shift) noexcept { return std::abs (shift) > 6 ? foldOctave (shift) : shift; }

    std::unordered_set<const KSRiffNote*> processed;
    // Pitch-move actions performed (each one is an undo record).
    int movesPerformed = 0;

private:
    void proposeStrings (std::vector<int>& out, const NoteList& notes, int shift) const;
    int proposalFor (const RiffNotePtr& note, int shift, bool& folded) const;
    void move (const NoteList& notes, std::vector<int32_t> strings, int shift);
    bool playsOn (const KSRiffNote& note, int string, int shift) const;
    static bool isHarmonic (const KSRiffNote& note);
    static bool hasString (const KSRiffNote& note) noexcept { return note.stringIndex >= 0 && note.stringIndex < 6; }
    void moveByProposal (const NoteList& notes, const std::vector<int>& fixedTargets, int shift);

    KSRiffer& riffer;
};
