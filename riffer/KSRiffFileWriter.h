#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class KSRiff;
class KSRiffNote;
class MidiController;

// The "Riff" XML element of a riff document (format "2.1", times in ticks of
// 480 per quarter note), and the ".griff" file that holds it.
//
// Every function here reads the document without taking its locks: call them
// where no edit runs at the same time (message thread, or the host's state
// call under the riffer's document mutex). Never on the audio thread.

// Lane key of a controller id: 0 "Bend", k + 1 for MIDI controller k
// ("64.Hold", "118.Control"); empty outside 0..128.
juce::String controllerLaneKey (int controllerId);
// Controller id whose key equals text without regard to case; -1 when none.
int controllerIdForLaneKey (const juce::String& text);

// Builds the whole element; the caller owns it. The document is not changed.
std::unique_ptr<juce::XmlElement> createRiffXml (const KSRiff& riff);

// Appends one "Note" child of the matching form to parent.
void writeToneNoteXml (const KSRiffNote& note, juce::XmlElement& parent);
void writeFXNoteXml (const KSRiffNote& note, juce::XmlElement& parent);
void writeLegatoNoteXml (const KSRiffNote& note, juce::XmlElement& parent);

// One lane with its "p" children, tagged "controller" (the riff writer renames it).
std::unique_ptr<juce::XmlElement> createLaneXml (const MidiController& lane);

namespace KSRiffFile
{
    constexpr const char* extension = ".griff";

    // A riff name as a file name: trailing "*" removed, characters that are
    // not legal in file names removed, and never empty, "." or ".." (those
    // give "Untitled"), so it cannot name another folder.
    juce::String legalFileName (const juce::String& riffName);

    // folder/<legal name>.griff; an empty File when the folder is not an
    // absolute path or the result would not lie directly inside it.
    juce::File riffFileIn (const juce::String& folder, const juce::String& riffName);

    // The element as file text: XML declaration, attributes wrapped at 60
    // characters, "\r\n" line ends.
    juce::String toFileText (const juce::XmlElement& riffElement);

    // The folder a riff may be saved in, given the "Path" of a file or host
    // state: that path when it is the riff library or lies inside it, else
    // the library itself.
    juce::String acceptedRiffFolder (const juce::String& path, const juce::File& library);

    // What a loaded element says about the riff itself: "Name" (trailing
    // "*" removed), "Ext" (else the given extension) and "Path" (kept inside
    // the library, see acceptedRiffFolder).
    void applyElementAttributes (KSRiff& riff, const juce::XmlElement& element, const juce::String& extension,
                                 const juce::File& library);

    // The riff name a file gives: its name without its extension.
    juce::String riffNameForFile (const juce::File& file);

    // Writes the document to its folder under its name through a temporary
    // file and a rename. The folder must be the library or lie inside it.
    // Only when the write succeeded is the document marked saved with its
    // measure count recorded; otherwise nothing changes and the answer is
    // false. Message thread.
    bool saveRiff (KSRiff& riff, const juce::File& library);
    // The same in the user's riff library.
    bool saveRiff (KSRiff& riff);
}
