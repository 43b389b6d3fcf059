#pragma once

#include "engine/KSStrumSeqPattern.h"

#include <juce_core/juce_core.h>

#include <memory>

// Strum-pattern files (".strumseq"): one "Pattern" element with the header
// attributes and one child per step ("Note", "Velocity", "Begin", "End";
// begin and end count from 1 in the file). The host state holds the same
// element per slot. The parameter list owns the slots; these functions only
// translate between the element, the file and a slot.
// Any thread but the audio thread.
namespace KSStrumPatternFile
{
    inline constexpr const char* extension = ".strumseq";
    inline constexpr const char* tagName = "Pattern";

    // Limits a readable pattern keeps to: steps lie on the grid of at most
    // four bars of the longest meter, tempi are those a host offers.
    constexpr int maxStepNumber = 63;
    constexpr int maxSteps = 4096;
    constexpr int maxBpm = 999;
    constexpr int defaultBpm = 120;

    // A stored tempo of 0 or less would stop the sequencer's clock and
    // overflow an exported tempo; it stands for the default.
    constexpr int effectiveBpm (int bpm) noexcept { return bpm > 0 ? bpm : defaultBpm; }

    // The slot's file: the name made a legal file name, inside the folder.
    // An empty File when the folder is not an absolute path or the name
    // leaves nothing usable.
    juce::File fileFor (const juce::String& location, const juce::String& name);
    juce::File fileFor (const KSStrumSeqPattern& slot);

    // A record for a pattern file found in a list: its folder and name, the
    // other fields at the construction values of a slot.
    KSStrumSeqPattern recordForFile (const juce::File& file);

    // The element of a slot; changes nothing.
    std::unique_ptr<juce::XmlElement> createXml (const KSStrumSeqPattern& slot);

    // Reads the header and steps of an element into the slot (its location,
    // name and loaded flag are left alone). Texts outside the tables read as
    // the fixed fallbacks, a BPM of 0 or less (or none) as 120. Refuses
    // (false, reason in `error`, slot unchanged) an element that is not a
    // pattern, a note outside 0..127, a begin or end outside 1..64 in the
    // file or an end before its begin, a BPM above 999 and more than 4096
    // steps. Velocities are kept to 0..127. With keepSlotHeaderWhenInvalid a
    // category, time signature, quantize or BPM the file lacks or cannot
    // give keeps the slot's own value instead of the fallback.
    bool readXml (const juce::XmlElement& element, KSStrumSeqPattern& slot, juce::String& error,
                  bool keepSlotHeaderWhenInvalid = false);

    // Parses a file and reads it as above; refuses missing, oversized or
    // unparsable files without changing the slot.
    bool readFile (const juce::File& file, KSStrumSeqPattern& slot, juce::String& error,
                   bool keepSlotHeaderWhenInvalid = false);

    // Writes the slot through a temporary file renamed over the target; true
    // only when the file now holds the pattern.
    bool writeFile (const juce::File& file, const KSStrumSeqPattern& slot);
}
