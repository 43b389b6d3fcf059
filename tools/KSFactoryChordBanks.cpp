/*
 * Keeps nine banks as strings of chord names and writes them out as chord bank files with their
 * ratings. install claims a folder that does not exist yet, splits a bank's string at its spaces
 * and has parseChord turn the tokens into chords, which reach the file writer only when the bank's
 * slots are full. Roots and types are found by their text in the shared NoteNames and
 * ChordTypeNames tables, so one name missing there costs the whole bank its file.
 */
#include "tools/KSFactoryChordBanks.h"

#include "base/ChordTables.h"
#include "base/KSAtomicFile.h"
#include "base/MusicalVocabulary.h"
#include "engine/KSChordBankFile.h"
#include "presets/KSPresetRating.h"

// The recipes, in a namespace of their own: the folder compiles as one unit.
namespace BankRecipes
{
    // Rows of GenreNames and NoteNames.
    constexpr int rock = 0, pop = 1, metal = 2, jazz = 3, blues = 4, funk = 5, folk = 6, rnb = 7, country = 8,
                  alternative = 9, classical = 10, reggae = 11, other = 12;
    // Used for a bank's key; the chords find their roots by text in NoteNames instead.
    constexpr int C = 0, Cs = 1, D = 2, Ds = 3, E = 4, F = 5, Fs = 6, G = 7, Gs = 8, A = 9, As = 10, B = 11;

    // A bank as its 24 chord names: a root from the note names, then a chord
    // type name ("" for "Maj", "m" for "min"), then "@" and a position when
    // the chord is not played in its first one. "barre" instead of a
    // position takes the first position that covers five strings or more
    // with no string open.
    struct Bank
    {
        // Handed to fileFor to choose the bank's file, so two banks must not share a name.
        const char* name;
        int category, key, rating;
        // Must give KSChordBankFile::numSlots chords. Double spaces merely set progressions apart,
        // as empty tokens are skipped.
        const char* chords;
    };

    const Bank banks[] = {
        { "Pop Four Chords", pop, G, 5, "G D Em C  C G Am F  D A Bm G  A E F#m D  E B C#m A  F C Dm A#" },
        { "Twelve Bar Blues", blues, A, 5,
          "A7 D7 E7  E7 A7 B7  G7 C7 D7  C7 F7 G7  D7 G7 A7  F7 A#7 C7  A#7 D#7 F7  B7 E7 F#7" },
        { "Jazz Two Five One", jazz, C, 4,
          "Dm7 G7 CM7  Gm7 C7 FM7  Cm7 F7 A#M7  Fm7 A#7 D#M7  Em7 A7 DM7  Am7 D7 GM7  Bm7 E7 AM7  F#m7 B7 EM7" },
        { "Minor Key Ballad", alternative, A, 4, "Am F C G  Em C G D  Dm A# F C  Bm G D A  F#m D A E  Cm G# D# A#" },
        { "Power Chords", metal, E, 4,
          "E5 F5 F#5 G5 G#5 A5 A#5 B5 C5 C#5 D5 D#5  E5@1 F5@1 F#5@1 G5@1 G#5@1 A5@1 A#5@1 B5@1 C5@1 C#5@1 D5@1 "
          "D#5@1" },
        { "Open Chords", folk, C, 5,
          "C A G E D Am Em Dm A7 E7 D7 G7 B7 CM7 FM7 Am7 Em7 Dm7 Asus2 Dsus4 Esus4 Cadd9 Asus4 Dsus2" },
        { "Barre Chords", rock, F, 3,
          "F@barre F#@barre G@barre G#@barre A@barre A#@barre B@barre C@barre C#@barre D@barre D#@barre E@barre "
          "Fm@barre F#m@barre Gm@barre G#m@barre Am@barre A#m@barre Bm@barre Cm@barre C#m@barre Dm@barre D#m@barre "
          "Em@barre" },
        { "Capo Friendly", folk, G, 4,
          "G Cadd9 D Em7 Dsus4 Dsus2 Am7 C Em G6 Asus2 Asus4 A7 D7 Am E Esus4 E7 A Amadd9 Gadd9 CM7 Em9 A7sus4" },
        { "Soul Extensions", rnb, Ds, 3,
          "D#M9 Cm9 Fm9 A#13 G#M7 Gm7 Cm7 F9 C#M9 A#m9 D#m9 G#13 F#M7 D#m7 G#m7 C#9 BM9 G#m9 C#m9 F#13 EM7 C#m7 F#m7 "
          "B9" },
    };

    // N comes from the table itself, so no length has to be kept in step. The comparison respects
    // case, which matters: "M7" and "m7" are different chord types.
    template <size_t N>
    int indexOf (const char* const (&table)[N], const juce::String& text)
    {
        for (size_t i = 0; i < N; ++i)
            if (text == table[i])
                return (int) i;
        return -1;
    }

    // Tells a barre shape from the frets: above 0 is fretted, 0 is open, and below 0 is not played
    // and does not count against the shape.
    bool isBarre (const KSChord& c)
    {
        int played = 0;
        for (int f : c.frets)
        {
            if (f == 0)
                return false;
            played += f > 0 ? 1 : 0;
        }
        return played >= 5;
    }

    // The chord a name gives; false for a name the tables do not know.
    bool parseChord (const juce::String& token, KSChord& chord)
    {
        const auto name = token.upToFirstOccurrenceOf ("@", false, false);
        const auto position = token.fromFirstOccurrenceOf ("@", false, false);
        // The sharp belongs to the root: "D#5@1" gives root "D#", type "5" and position "1", while
        // "E5" has a one-letter root. The length test lets a bare "C" through without looking at a
        // second character.
        const int rootLength = name.length() > 1 && name[1] == '#' ? 2 : 1;
        const int root = indexOf (NoteNames, name.substring (0, rootLength));
        auto typeName = name.substring (rootLength);
        // "A" leaves an empty type and becomes "Maj", "Am" leaves "m" and becomes "min"; anything
        // else, such as "m7", must be in the table as it stands.
        typeName = typeName.isEmpty() ? juce::String ("Maj") : typeName == "m" ? juce::String ("min") : typeName;
        const int type = indexOf (ChordTypeNames, typeName);
        if (root < 0 || type < 0 || type == KSChord::userType)
            return false;
        if (position == "barre")
        {
            // Tries positions 0, 1 and 2 and keeps the first barre. When none fits, chord is left
            // holding the last one tried, so a caller must heed the result.
            for (int v = 0; v < 3; ++v)
            {
                chord.set (root, type, v, root);
                if (isBarre (chord))
                    return true;
            }
            return false;
        }
        // Without an "@" the position text is empty and reads as 0, the first position; "@1" is
        // the second.
        chord.set (root, type, position.getIntValue(), root);
        return true;
    }
}

int KSFactoryChordBanks::install (const juce::File& folder)
{
    using namespace BankRecipes;
    // The existence test has to come before ensureFolder, which would make it true.
    if (folder == juce::File() || folder.exists() || ! KSAtomicFile::ensureFolder (folder))
        return 0;
    int written = 0;
    for (const auto& bank : banks)
    {
        KSChordBankHeader header;
        header.author = "Kelvane Sound";
        header.category = bank.category;
        header.key = bank.key;
        const auto names = juce::StringArray::fromTokens (bank.chords, " ", "");
        KSChord chords[KSChordBankFile::numSlots];
        int slot = 0;
        // The slot test comes before parseChord so that chords[slot] never runs past the array. A
        // token that fails leaves slot where it is, and the next one overwrites its half-made
        // chord.
        for (const auto& token : names)
            if (token.isNotEmpty() && slot < KSChordBankFile::numSlots && parseChord (token, chords[slot]))
                ++slot;
        jassert (slot == KSChordBankFile::numSlots);
        const auto file = KSChordBankFile::fileFor (folder.getFullPathName(), bank.name);
        if (slot == KSChordBankFile::numSlots && KSChordBankFile::writeFile (file, header, chords))
        {
            // The rating goes to a file that has just been written; its outcome does not affect
            // the count.
            KSPresetRating::write (file, bank.rating);
            ++written;
        }
    }
    return written;
}
