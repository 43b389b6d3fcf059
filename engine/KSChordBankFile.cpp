/*
 * Writes a bank of chord slots with its author, category and key as XML, and reads it back. Slot,
 * string and position numbers count from one in the document and from zero in memory. Reading
 * checks the file size before parsing, rebuilds the chords in local copies and hands them to the
 * caller only at the end. The frets in the document matter for user chords and hand-set positions;
 * other voicings are taken from the voicing table again.
 */
#include "engine/KSChordBankFile.h"
#include "base/ChordTables.h"
#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"
#include "base/MusicalVocabulary.h"

#include <algorithm>
#include <array>

namespace ks_chord_bank
{
    constexpr juce::int64 maxFileBytes = 1 << 20; // a full bank is a few kilobytes

    // A fret out of range mutes the string instead of moving to the nearest limit: 23 becomes -1,
    // not 22.
    int clampedFret (int fret) noexcept { return fret >= -1 && fret <= KSChord::maxFret ? fret : -1; }
}

// Answers an empty File when the folder and name give no usable path. writeFile refuses such a
// File and readFile reports it as not found.
juce::File KSChordBankFile::fileFor (const juce::String& folder, const juce::String& name)
{
    if (! juce::File::isAbsolutePath (folder))
        return {};

    const auto legal = juce::File::createLegalFileName (name).trim();
    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};

    const juce::File dir (folder);
    const auto file = dir.getChildFile (legal + extension);
    return file.isAChildOf (dir) ? file : juce::File();
}

// chords must hold numSlots entries, and so must positions unless it is null, in which case each
// chord's own variation is written.
std::unique_ptr<juce::XmlElement> KSChordBankFile::createXml (const KSChordBankHeader& header, const KSChord* chords,
                                                              const int* positions)
{
    auto bank = std::make_unique<juce::XmlElement> ("Chords");
    bank->setAttribute ("Author", header.author);
    bank->setAttribute ("Category", tableText (GenreNames, header.category));
    bank->setAttribute ("Key", tableText (NoteNames, header.key));

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const KSChord& c = chords[slot];
        auto* chord = bank->createNewChildElement ("Chord");
        chord->setAttribute ("ID", slot + 1);
        chord->setAttribute ("Root", tableText (NoteNames, c.root));
        chord->setAttribute ("Type", tableText (ChordTypeNames, c.type));
        // The hand-set variation 3 is written as 4; readXml takes the one off again.
        chord->setAttribute ("Pos", (positions != nullptr ? positions[slot] : c.variation) + 1);

        for (int id = KSChord::numStrings; id >= 1; --id)
        {
            auto* string = chord->createNewChildElement ("String");
            string->setAttribute ("ID", id);
            // String 6 is frets[0], the lowest string, and string 1 is frets[5]. readXml uses the
            // same reversal.
            string->setAttribute ("Fret", c.frets[KSChord::numStrings - id]);
        }
    }
    return bank;
}

bool KSChordBankFile::readXml (const juce::XmlElement& element, KSChordBankHeader& header, KSChord* chords,
                               bool* slotsRead, juce::String& error)
{
    if (! element.hasTagName ("Chords"))
    {
        error = "Not a chord bank: the document holds \"" + element.getTagName() + "\" instead of \"Chords\"";
        return false;
    }

    // Work on copies so a refusal can never leave half a bank behind.
    KSChordBankHeader newHeader;
    newHeader.author = element.getStringAttribute ("Author");
    const int category = tableIndexOf (GenreNames, element.getStringAttribute ("Category"));
    const int key = tableIndexOf (NoteNames, element.getStringAttribute ("Key"));
    newHeader.category = category >= 0 ? category : 12;
    newHeader.key = key >= 0 ? key : 11;

    std::array<KSChord, numSlots> newChords;
    std::array<bool, numSlots> read {};
    for (int slot = 0; slot < numSlots; ++slot)
        newChords[(size_t) slot] = chords[slot];

    for (const auto* chordElement : element.getChildIterator())
    {
        const int id = chordElement->getIntAttribute ("ID", 0);
        // An element without an ID reads as 0 and is skipped. If an ID occurs twice, both elements
        // work on the same slot and the later one prevails.
        if (id < 1 || id > numSlots)
            continue;

        KSChord& chord = newChords[(size_t) id - 1];
        read[(size_t) id - 1] = true;

        const int r = std::max (0, tableIndexOf (NoteNames, chordElement->getStringAttribute ("Root")));
        const int t = std::max (0, tableIndexOf (ChordTypeNames, chordElement->getStringAttribute ("Type")));
        // A missing Pos means the first voicing. Values are limited after the shift: 4 gives 3,
        // the hand-set position, 9 gives 3 as well, and 0 gives 0.
        const int p = chordElement->hasAttribute ("Pos")
                        ? juce::jlimit (0, KSChord::handSetVariation, chordElement->getIntAttribute ("Pos") - 1)
                        : 0;

        for (const auto* stringElement : chordElement->getChildIterator())
        {
            if (! stringElement->hasAttribute ("ID"))
                continue;
            const int s = stringElement->getIntAttribute ("ID");
            if (s < 1 || s > KSChord::numStrings)
                continue;
            // A string the element leaves out keeps the fret copied from the caller's chord.
            chord.frets[KSChord::numStrings - s] = ks_chord_bank::clampedFret (stringElement->getIntAttribute ("Fret", 0));
        }

        int root = r, type = t, position = p;
        if (type == KSChord::userType)
        {
            // A user chord is named again from its frets and may come back as a table type. If no
            // table row equals the frets, the position is the hand-set one and the rebuild leaves
            // them alone.
            const auto found = chord.identifyFromFrets();
            root = found.root;
            type = found.type;
            position = found.variation;
        }

        // This has to follow the string loop: it replaces the frets just read when the voicing
        // comes from the table, and for a user chord it derives the pitch classes from them.
        chord.rebuildFromSlot (root, type, position);
    }

    header = newHeader;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        // Assignment leaves row and pitch classes alone; a bank load must carry them.
        chords[slot] = newChords[(size_t) slot];
        chords[slot].row = newChords[(size_t) slot].row;
        std::copy (std::begin (newChords[(size_t) slot].pitchClasses), std::end (newChords[(size_t) slot].pitchClasses),
                   std::begin (chords[slot].pitchClasses));
        if (slotsRead != nullptr)
            slotsRead[slot] = read[(size_t) slot];
    }
    return true;
}

// The caller's header and chords change only on success; on a refusal just the error text is set.
bool KSChordBankFile::readFile (const juce::File& file, KSChordBankHeader& header, KSChord* chords, bool* slotsRead,
                                juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "Chord bank not found: " + file.getFullPathName();
        return false;
    }
    if (file.getSize() > ks_chord_bank::maxFileBytes)
    {
        error = "Chord bank too large to be a chord bank: " + file.getFullPathName();
        return false;
    }

    // Nesting is measured before parsing: the parser recurses once per level.
    const auto element = KSXmlReader::parse (file, ks_chord_bank::maxFileBytes);
    if (element == nullptr)
    {
        error = "Chord bank is not readable XML, or nests too deeply: " + file.getFullPathName();
        return false;
    }
    return readXml (*element, header, chords, slotsRead, error);
}

bool KSChordBankFile::writeFile (const juce::File& file, const KSChordBankHeader& header, const KSChord* chords,
                                 const int* positions)
{
    // fileFor answers an empty File for names it refuses, so its result can be passed straight in.
    if (file == juce::File())
        return false;
    const auto element = createXml (header, chords, positions);
    return KSAtomicFile::replaceWithText (file, element->toString());
}
