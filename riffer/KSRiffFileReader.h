#pragma once

#include "riffer/RiffTypes.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class KSRiff;
class KSRiffNote;
class KSRifferBase;
class KSRiffToneNote;
class KSRiffStrumBlock;

// The grid on which riff files before format 2 keep their times.
struct StepGrid
{
    int denominator = 4;
    int numerator = 4;
    int quantize = RiffLimits::defaultQuantize;
    int gridTicks = 120;
    int totalSteps = 0;
    float measureScale = 1.0f;
    juce::String timeSignatureText;
    juce::String quantizeText;
};

StepGrid initStepGrid (const juce::String& timeSignatureText, const juce::String& quantizeText, int measures);
// Both positions in ticks, the second never before the first.
RiffTickRange stepGridRangeToTicks (const StepGrid& grid, int from, int to);
int stepGridStepToTicks (const StepGrid& grid, int step);

// Reads a "Riff" element (current format "2.1", other instruments of the
// family, and older layouts converted while read) into the riffer's document.
//
// Lenient about what it can bring into range (missing attributes take their
// defaults, names not in their tables the default index, ticks, measures,
// velocities, frets and lane values are clamped, an unusable time signature
// reads as 4/4 and a tempo of 0 or below as 120), but it refuses an element
// that is not a "Riff": read answers false and the document is left exactly
// as it was.
//
// One reader per read. Runs on the message thread (or the host's state
// thread) while the generator is idle; the caller holds the riffer's document
// mutex. Never on the audio thread.
class RiffXmlReader
{
public:
    bool read (KSRifferBase& riffer, const juce::XmlElement& root, const juce::String& extension);

    // Why read would refuse root; empty when it would read it.
    static juce::String refusalFor (const juce::XmlElement& root);

    // Parses a riff file and reads its root element (same refusals, plus a
    // file that is not XML or nests deeper than KSXmlReader allows, refused
    // before it is parsed). The caller sets name, folder and extension. On a
    // refusal, error (when given) says why.
    static bool readFile (KSRifferBase& riffer, const juce::File& file, juce::String* error = nullptr);

    enum SourceKind : int { otherKind = 0, griffKind = 1, trvKind = 2, briffKind = 3, uriffKind = 4, wqriffKind = 5 };

    int getSourceKind() const noexcept { return sourceKind; }
    bool hasNewLayoutRead() const noexcept { return hasNewLayout; }

private:
    // A chord read from a file keeps frets up to this one; a higher fret is
    // taken an octave down and the chord named again from its frets.
    static constexpr int highestChordFret = 22;

    struct PendingOldStrum
    {
        int end = 0;
        int chordType = 0;
        int root = 0;
        int variation = 0;
        std::shared_ptr<KSRiffStrumBlock> block;
    };

    struct OldVibratoRange
    {
        int depth = 0;
        int begin = 0;
        int end = 0;
    };

    struct OldBendPoint
    {
        double position = 0.0;
        int value = 0;
    };

    struct Header;

    bool readHeader (const juce::XmlElement& root, Header& header);
    void applyHeader (const Header& header);
    void readLaneSlots (const juce::XmlElement& root);
    void readString (const juce::XmlElement& element);
    void readStringNote (const juce::XmlElement& element, int string);
    void readLegatoNote (const juce::XmlElement& element);
    void readFXNote (const juce::XmlElement& element);
    void readStrum (const juce::XmlElement& element);
    void readChord (const juce::XmlElement& element);
    void readLane (int controllerId, const juce::XmlElement& element);

    // Older layouts.
    void readOldToneNoteTimes (const juce::XmlElement& element, KSRiffToneNote& note);
    void readOldSlideOut (const juce::XmlElement& element, KSRiffToneNote& note);
    void readOldSustainMark (const juce::XmlElement& element);
    void readOldStrum (const juce::XmlElement& element);
    void readOldVibratoAndBend (const juce::XmlElement& element, const KSRiffToneNote& note);
    void addOldBendPoints (const KSRiffToneNote& note, const std::vector<OldBendPoint>& points);
    void addOldVibratoPoints();
    void extendOldLegatoNotes();
    void completeOldStrums();

    // Notes read go in together once the document's elements are read: they
    // land where adding them in file order would put them, in n log n.
    void addNoteRead (std::shared_ptr<KSRiffNote> note) { notesRead.push_back (std::move (note)); }
    void addNotesRead();

    int limitTick (juce::int64 tick) const noexcept;
    // A tick written as a number of any size (or none at all) in the riff's range.
    int tickAttribute (const juce::XmlElement& element, const char* name) const noexcept;
    int getMaxFret (int string) const;
    int getMinFret (int string) const;

    KSRifferBase* riffer = nullptr;
    KSRiff* riff = nullptr;
    int sourceKind = otherKind;
    bool hasNewLayout = false;
    bool laneSlotsRead = false;
    int numStr = 0;
    int measures = 1;
    int gridTicks = 120;
    int maxTick = 0;
    StepGrid stepGrid;
    std::vector<PendingOldStrum> pendingStrums;
    std::vector<OldVibratoRange> vibratoRanges;
    std::vector<std::shared_ptr<KSRiffNote>> notesRead;
};
