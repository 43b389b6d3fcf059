#pragma once

#include "tab/KSTabRefusal.h"
#include "tab/KSTabSong.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

// Reads a GPIF score (the XML document that GPX containers and GP7 archives
// carry) into a KSTabSong. Rhythms are read first, then the root's sections
// in document order; the beat, voice and bar sections only name each other
// by id, and assembleGpifSong resolves those ids bottom-up (notes into beats,
// beats into voices, voices into track measures), folds grace beats and lays
// the tracks out.
//
// The two container formats write slightly different documents; Variant
// picks the differences (staff marks, percussion, tremolo bar, trill fret,
// bend classification, MIDI numbers).
//
// The reader never throws: a damaged document gives an empty or partly filled
// song, and every value read from it is kept inside what the model and the
// player can use (tuplets, time signatures, strokes, strings, measures).
//
// Threads: the caller's (message thread or a state restore), never the audio thread.
class KSGpifReader
{
public:
    enum class Variant
    {
        gpx,
        gp7
    };

    // The largest document read: one score, far below this in practice.
    static constexpr size_t maxScoreBytes = 64u * 1024u * 1024u;
    // Velocity of a first beat that names no dynamic.
    static constexpr int defaultDynamic = 80;

    KSGpifReader (Variant variant, bool bassLayout);

    // Parses the document (UTF-8, optionally with a byte-order mark, or
    // UTF-16 with one) and fills `song`. False, with the song untouched,
    // when the bytes are not a document or exceed maxScoreBytes, or when a
    // rhythm holds a tuplet beyond maxTupletNumber or lasts less than a tick
    // (a beat that short would fire the player at every sample); then `why`,
    // when given, says what was wrong.
    bool parse (const void* data, size_t size, KSTabSong& song, KSTabRefusal* why = nullptr);
    // Fills `song` from an already parsed document element; false, with the
    // song untouched, when a rhythm is refused (see parse).
    bool read (const juce::XmlElement& root, KSTabSong& song, KSTabRefusal* why = nullptr);

    // Tuplets read: 1 to this many notes in the time of 1 to this many.
    static constexpr int maxTupletNumber = 64;

    // Rules of the format, open for tests.
    // C-style integer: blanks, sign, digits up to the first other character;
    // 0 without digits; saturates at the int range.
    static int parseInt (const juce::String& text) noexcept;
    // Cut at every blank: two blanks in a row give an empty item; an empty text no item.
    static juce::StringArray splitItems (const juce::String& text);

private:
    // The working lists of one parse, with first-match id lookups.
    struct Context
    {
        std::vector<KSTabDuration> rhythms;
        std::vector<KSTabMeasure> voices;
        std::vector<KSTabBeat> beats;
        std::vector<KSTabNote> notes;
        std::unordered_map<int, size_t> rhythmById, voiceById, beatById, noteById;
        // Bars each track takes from the dealing (its staves), by track index.
        std::vector<int> stavesPerTrack;
        int lastDynamic = 0;
    };

    struct Points
    {
        KSTabBendPoint origin { 0, 0, false }, middle1 { 600, 0, false }, middle2 { 600, 0, false },
            destination { 1200, 0, false };
        void appendTo (std::vector<KSTabBendPoint>& out) const;
        // Takes the property `name` when it is one of the seven that place a
        // curve's points, as `names` lists them for one curve (origin,
        // middle and destination value; origin, two middle and destination
        // offset); false for any other name.
        bool readProperty (const juce::String& name, const char* const (&names)[7], const juce::XmlElement& property);
    };

    // Rhythms first, then the root's sections in document order.
    // False, with the song untouched, when a rhythm is refused; then `why` says why.
    bool readSections (const juce::XmlElement& root, KSTabSong& song, KSTabRefusal* why);
    bool readGpifRhythms (const juce::XmlElement& e, KSTabRefusal* why);
    void readGpifScore (const juce::XmlElement& e, KSTabSong& song);
    void readGpifMasterTrack (const juce::XmlElement& e, KSTabSong& song);
    void readGpifTracks (const juce::XmlElement& e, KSTabSong& song);
    void readGpifTrackProperties (const juce::XmlElement& e, KSTabTrack& track);
    void readGpifMasterBars (const juce::XmlElement& e, KSTabSong& song);
    void readGpifBars (const juce::XmlElement& e, KSTabSong& song);
    void readGpifVoices (const juce::XmlElement& e);
    void readGpifBeats (const juce::XmlElement& e);
    void readGpifBeatProperties (const juce::XmlElement& e, KSTabBeat& beat);
    void readGpifWhammy (const juce::XmlElement& e, KSTabBeat& beat);
    void readGpifNotes (const juce::XmlElement& e);
    void readGpifNoteProperties (const juce::XmlElement& e, KSTabNote& note, Points& bend);
    void assembleGpifSong (KSTabSong& song);

    Variant variant;
    bool bassLayout;
    Context context;
};
