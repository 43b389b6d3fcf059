#pragma once

#include "riffer/KSRiff.h"
#include "riffer/KSRiffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

// What the importer reads from the riffer's live values and the engine when a
// run starts.
struct MidiImportOptions
{
    int capoFret = 0;
    bool extendedRange = false;
    int restrikeLegato = 0;          // 0 off, 1, 2
    bool openStringPreference = false;
    // The engine's velocity split between sustain and palm mute; a slide
    // switch gives sustain above it minus one, palm mute otherwise.
    int velocityThreshold = 0;
};

// Turns one track of a Standard MIDI file into the notes, FX notes, legato
// marks, lane points and bar count of a new riff document. Reads the
// instrument's own key switches (articulation, string, legato, hand position)
// as the event generation writes them, so that an exported riff comes back as
// similar notes; other guitar parts are laid out by a moving hand position.
//
// Built for one run (the constructor runs it); writes only into the target
// document. Message thread.
class MidiRiffImporter
{
public:
    // Pairs the source's notes in place first; ticks are source time stamps
    // times tickScale, limited to the riffer's 256 bars. The bar count uses
    // the riffer's ticks per measure; the chord window the target's tempo.
    MidiRiffImporter (KSRifferBase& riffer, KSRiff& riff, juce::MidiMessageSequence& source, float tickScale,
                      const MidiImportOptions& options);

    // Each note-on (velocity above 0) takes the first later note-off of its
    // note and channel that no earlier note-on took: overlapping notes of one
    // pitch end first in, first out. Unmatched note-ons keep no partner.
    static void matchNotePairs (juce::MidiMessageSequence& sequence);

    struct HandWindows
    {
        int lowNote = 0, highNote = 0;
        std::array<int, 6> low {}, high {};
    };
    // The frets the hand reaches per string at a position (limited to 0..maxPosition first).
    static HandWindows computeHandWindows (int& position, int maxPosition, bool extended, const std::array<int, 6>& open);

private:
    using TonePtr = std::shared_ptr<KSRiffToneNote>;

    struct WorkEvent
    {
        juce::MidiMessage message;
        double sourceTime = 0.0;
        int partner = -1;          // index of the paired note-off in the working copy
        bool zeroed = false;       // note-on velocity set to 0 by the run
    };

    void buildWorkingCopy (const juce::MidiMessageSequence& source);
    void run();
    void handleNoteOn (int index, int t);
    void handleArticulationKey (int index, int n, int v, int t, int end);
    void placeToneNote (int n, int v, int r, int t, int e);
    bool placeInPhrase (int n, int v, int r, int t, int e, int articulation);
    TonePtr makeImportedNote (int n, int v, int r, int begin, int end, int articulation, int string, int fret,
                              int legatoType, bool slideSwitch);
    void moveHandTo (bool useDelta, int delta, int fret, int string);
    void updateHandWindows();
    int scaledTick (double sourceTime) const;
    bool legatoOn() const noexcept { return legatoVelocity > 0; }
    int legatoTypeFromKey() const noexcept { return legatoNote == 28 ? 1 : (legatoNote == 29 ? 2 : 0); }

    KSRifferBase& riffer;
    KSRiff& riff;
    float tickScale;
    MidiImportOptions options;

    std::vector<WorkEvent> work;
    std::array<int, 6> open {};
    int maxTick = 0;

    int handPosition = 0;
    int maxPosition = 10;
    HandWindows windows;
    int forcedString = -1;
    bool holdPosition = false;
    bool positionChangePending = false;
    int legatoNote = 28, legatoVelocity = 0;   // the last legato key switch; on while its velocity is above 0
    int articulationNote = 24;   // the last articulation key switch
    int articulationState = 0;
    bool slideSwitch = false;
    int lastKeyEnd = 0;
    bool placedSinceKey = false;
    int latestEnd = -1;
    std::array<TonePtr, 6> lastOnString;
    std::vector<TonePtr> phraseNotes;
    int chordWindow = 0;
};

// Reading a Standard MIDI file for the import: the track, tempo and meter.
namespace KSMidiImport
{
    struct FileChoice
    {
        int trackIndex = 0;
        float tempo = 120.0f;
        int numerator = 4, denominator = 4;
        float tickScale = 1.0f;     // 480 / the file's ticks per quarter note
    };

    // False (nothing chosen) for a file without tracks or without ticks per
    // quarter note (SMPTE or zero time format). The track: the last whose
    // first ten events hold a sounding note-on, a pitch bend or a controller
    // (track 0 when none does). Tempo: the earliest usable tempo event, else
    // 120. Meter: the earliest time-signature event with a numerator 1..64
    // and a denominator 2..64, else 4/4.
    bool chooseTrack (const juce::MidiFile& file, FileChoice& choice);

    // Reads a file from a full path; false when it cannot be opened or parsed.
    bool readMidiFile (const juce::String& path, juce::MidiFile& out);

    // The new document from a chosen track: header (tempo, meter, quantize
    // index), imported elements, note MIDI rebuilt, marked unsaved. The
    // riffer's ticks per measure give the bar count.
    void buildRiff (KSRifferBase& riffer, const juce::MidiFile& file, const FileChoice& choice, const MidiImportOptions& options,
                    int quantizeIndex, KSRiff& target);

    // The riffer's live values and the engine's velocity split.
    MidiImportOptions optionsFrom (const KSRiffer::LiveValues& live, const KSAtomicIntArray& velocityThresholds);

    constexpr const char* transactionName = "Load New Riff From Midi";
}

// Imports a MIDI file into the riffer as a new riff, one undoable step
// ("Load New Riff From Midi") through the edit manager. Without `parsed`,
// pathOrName is the file's path and the riff is named after the file; with
// it, pathOrName is the riff name. False, with nothing changed, when the file
// cannot be read or is refused. With host sync off the riffer takes the
// file's tempo and meter; the document holds them either way. The player
// moves to tick 0 and the loop range is cleared. Message thread.
//
// Kept inline so the model library's objects do not pull in the riffer.
inline bool importMidiFileIntoRiffer (KSRiffer& riffer, const juce::String& pathOrName, const juce::MidiFile* parsed,
                                      const KSAtomicIntArray& velocityThresholds)
{
    juce::MidiFile readFile;
    if (parsed == nullptr)
    {
        if (! KSMidiImport::readMidiFile (pathOrName, readFile))
            return false;
        parsed = &readFile;
    }
    KSMidiImport::FileChoice choice;
    if (! KSMidiImport::chooseTrack (*parsed, choice))
        return false;

    const std::lock_guard<std::recursive_mutex> lock (riffer.documentMutex);
    const auto& live = riffer.getLiveValues();
    const bool followsHost = live.hostSyncValue != nullptr && live.hostSyncValue->load() != 0;
    const int hostNumerator = riffer.getNumerator(), hostDenominator = riffer.getTimeSigDenominator();
    if (! followsHost)
    {
        riffer.setTempo (choice.tempo, false);
        riffer.setTimeSignature (choice.numerator, choice.denominator, false);
    }

    KSRiff loaded;
    KSMidiImport::buildRiff (riffer, *parsed, choice, KSMidiImport::optionsFrom (live, velocityThresholds),
                             riffer.getQuantize(), loaded);
    loaded.name = parsed == &readFile ? juce::File (pathOrName).getFileNameWithoutExtension() : pathOrName;
    loaded.extension = ".griff";
    loaded.folder = riffer.riff.folder;

    auto* edit = riffer.getEditManager();
    edit->beginTransaction (KSMidiImport::transactionName, true);
    const auto range = edit->loadRiff (loaded);

    // The riffer's cached header follows the document; a host-synced meter stays the host's.
    riffer.applyRiffHeader();
    if (followsHost)
        riffer.setTimeSignature (hostNumerator, hostDenominator, false);
    if (! range.isNone() && ! range.isEmpty())
        riffer.riff.rebuildAllStrings (range);
    riffer.setLoopRange (0, 0);
    riffer.requestPosition (0);
    riffer.notifyDocumentReplaced();
    return true;
}
