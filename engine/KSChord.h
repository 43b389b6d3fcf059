#pragma once

#include <juce_core/juce_core.h>

// What a chord recognition found.
struct KSChordIdentity
{
    int root = 0;
    int type = 0;
    int variation = 0;
    int bass = 0;
};

// A chord the strummer plays, chord banks store and riff chord blocks carry:
// root, one of the 42 chord types (41 = user frets), voicing variation, bass
// and the six frets that realise it. A plain value; no method allocates
// except the juce::Array conveniences, so chords can be copied and read on
// the audio thread.
class KSChord
{
public:
    static constexpr int numStrings = 6;
    static constexpr int maxFret = 22;
    static constexpr int userType = 41;
    static constexpr int numTypes = 42;
    static constexpr int handSetVariation = 3;
    static constexpr int numVoicingRows = 41 * 12 * 3;
    static constexpr int openStringNotes[numStrings] = { 40, 45, 50, 55, 59, 64 };

    KSChord() : KSChord (0, 0) {}
    KSChord (int root, int type);
    KSChord (const KSChord&) = default;

    // Copies root, bass, type, variation and frets; the target keeps its row
    // and pitch classes.
    KSChord& operator= (const KSChord& other) noexcept;

    // Root, bass, variation and frets; the type is not compared.
    bool operator== (const KSChord& other) const noexcept;
    bool operator!= (const KSChord& other) const noexcept { return ! operator== (other); }

    void set (int root, int type, int variation, int bass);
    // As a bank slot is rebuilt from its root, type and position: the bass is
    // the root, hand-set frets (the user type or the hand-set position) stay,
    // any other voicing comes from the table.
    void rebuildFromSlot (int root, int type, int position);
    void setType (int type);
    void setRoot (int root);

    // Copies the frets of row type x 36 + root x 3 + variation mod 3 (when the
    // variation is 0..2) and moves a wanted bass onto the lowest strings.
    void applyVoicingTable();
    void fitBassNote();
    void setBassOrTopNote (int note);
    void updatePitchClasses();

    // Root + 36, then root + 36 + every interval 1..11 of the type's mask,
    // ascending. Writes at most 12 notes and answers their count.
    int getNotes (int (&notes)[12]) const noexcept;
    juce::Array<int> getNotes() const;

    int numPlayedStrings() const noexcept;

    KSChordIdentity identifyFromNotes (const int* notes, int numNotes, bool findVariation);
    KSChordIdentity identifyFromNotes (const juce::Array<int>& notes, bool findVariation);
    KSChordIdentity identifyFromFrets();

    // Strings with index > below and < above are covered by a strum type 0..11.
    struct StringRange
    {
        int below = -1;
        int above = numStrings;
    };
    StringRange stringRangeForStrumType (int strumType, bool middleChoice) const noexcept;
    int strumTypeForStringRange (int below, int above) const noexcept;

    // The six frets of a voicing-table row (lowest string first, -1 muted);
    // nullptr outside 0..1475.
    static const int* voicingRow (int row) noexcept;

    // What the voicing rule alone makes of a row (false outside the table).
    // Builds its shape list: not for the audio thread.
    static bool ruleVoicing (int type, int root, int variation, int (&frets)[numStrings]);
    // True for the few customary rows the table stores instead of the rule's.
    static bool isStoredVoicing (int type, int root, int variation) noexcept;

    int root = 0;
    int type = 0;
    int variation = 0;
    int bass = 0;
    int row = 0;
    int frets[numStrings] = { -1, -1, -1, -1, -1, -1 };
    bool pitchClasses[12] = {};

private:
    int soundingStrings (int (&strings)[numStrings]) const noexcept;
};
