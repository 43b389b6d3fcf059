#pragma once

#include "engine/KSChord.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

// The descriptive part of a chord bank stored with its 24 chords.
struct KSChordBankHeader
{
    juce::String author;
    int32_t category = 12; // GenreNames index
    int32_t key = 11;      // NoteNames index
};

// Chord-bank files (".chords"): one "Chords" element with 24 "Chord"
// children, each with six "String" children (ID 1 = highest string). The
// parameter list owns the bank record and the slot parameters; these
// functions only translate between the element and chord values.
// Message thread (or any thread but the audio thread).
namespace KSChordBankFile
{
    constexpr int numSlots = 24;
    inline constexpr const char* extension = ".chords";

    // The bank's file: the name made a legal file name, inside the folder.
    // An empty File when the folder is not an absolute path or the name
    // leaves nothing usable.
    juce::File fileFor (const juce::String& folder, const juce::String& name);

    // The element of a bank. `positions` (24 values, the slots' position
    // parameters) default to the chords' variations.
    std::unique_ptr<juce::XmlElement> createXml (const KSChordBankHeader& header, const KSChord* chords,
                                                 const int* positions = nullptr);

    // Reads an element into the header and the 24 chords (slots the element
    // does not name keep their chords). Each chord read is rebuilt the way a
    // slot is rebuilt from its parameters: root, type and variation = position
    // set, frets from the voicing table unless the type is the user chord or
    // the position marks hand-set frets; user chords are recognised from their
    // frets. `slotsRead` (24 flags, may be null) tells which slots the element
    // named. Frets outside -1..22 read as muted and positions clamp to 0..3.
    // Refuses (false, reason in `error`, nothing changed) an element that is
    // not a chord bank.
    bool readXml (const juce::XmlElement& element, KSChordBankHeader& header, KSChord* chords, bool* slotsRead,
                  juce::String& error);

    // Parses a file and reads it as above; refuses unreadable, oversized or
    // malformed files without changing anything.
    bool readFile (const juce::File& file, KSChordBankHeader& header, KSChord* chords, bool* slotsRead,
                   juce::String& error);

    // Writes the bank through a temporary file renamed over the target; true
    // only when the file now holds the bank.
    bool writeFile (const juce::File& file, const KSChordBankHeader& header, const KSChord* chords,
                    const int* positions = nullptr);
}
