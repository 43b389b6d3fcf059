/*
 * Fills a riff object from the XML of a riff file. The file entry point checks size and root tag
 * before the owner's riff is touched, then the element reader takes the header, lane slots and
 * finally the notes, strums, chords and lanes in document order. The header comes first because it
 * settles the layout, the tick limit and the source kind that the element readers depend on. Old
 * layouts count in grid steps and are converted through a step grid kept in the reader, while new
 * ones give ticks directly. Tone, legato and FX notes are collected and added to the riff
 * together, and a closing pass finishes old-format data and rebuilds the string notes and velocity
 * index.
 */
#include "riffer/KSRiffFileReader.h"

#include "base/ArticulationTables.h"
#include "base/KSXmlReader.h"
#include "base/ChordTables.h"
#include "base/MusicalVocabulary.h"
#include "base/RiffVocabulary.h"
#include "riffer/KSRiff.h"
#include "riffer/KSRiffFileWriter.h"
#include "riffer/RifferNoteAllocators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace RiffFileReaderDetail
{
    // Riff files are a few hundred kilobytes at most; anything far larger is
    // not one, and is not parsed.
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    // Frets a file may give before the octave folding (the folding takes
    // 12 off once, so nothing above 22 + 12 can come into the table's range).
    constexpr int maxFileFret = 34;

    // Reads leading digits only, so "4x" gives 4, and text that does not start with a number gives
    // 0 rather than an error.
    int atoiOf (const juce::String& text) { return std::atoi (text.toRawUTF8()); }

    // The default covers a missing attribute only. One that is present but not numeric gives 0, so
    // callers still have to range-check: Measures="x" comes back as 0, not 1, and is raised to 1
    // later in readHeader.
    int intAttribute (const juce::XmlElement& e, const char* name, int defaultValue)
    {
        return e.hasAttribute (name) ? atoiOf (e.getStringAttribute (name)) : defaultValue;
    }

    // Index of text in a table; case-sensitive unless said; -1 when absent.
    template <size_t N>
    int indexIn (const char* const (&table)[N], const juce::String& text, bool ignoreCase = false)
    {
        for (size_t i = 0; i < N; ++i)
            if (ignoreCase ? text.equalsIgnoreCase (table[i]) : text == table[i])
                return (int) i;
        return -1;
    }

    template <size_t N>
    int indexIn (const RiffVocabulary::Texts<N>& table, const juce::String& text, bool ignoreCase = false)
    {
        for (size_t i = 0; i < N; ++i)
            if (ignoreCase ? text.equalsIgnoreCase (table[i]) : text == table[i])
                return (int) i;
        return -1;
    }

    // Keeps a velocity from the file inside the MIDI range; a larger value becomes 127, which
    // readStringNote also tests for.
    int velocityOf (int v) { return juce::jlimit (0, 127, v); }

    // First and second string choice of a natural harmonic at pitches 40..83; -1 none.
    struct HarmonicStrings
    {
        // Both ends of the pitch range are inclusive. A first of -1 matches no string, so such
        // rows always give second. Strings count from 0, the lowest.
        int from, to, first, second;
    };

    // The rows follow on from each other from 40 to 83 without gap or overlap, so a pitch in that
    // range finds exactly one row. Keep that true when editing: the lookup stops at the first
    // match.
    constexpr HarmonicStrings harmonicStrings[] = {
        { 40, 42, -1, 0 }, { 43, 45, -1, 1 }, { 46, 48, -1, 0 }, { 49, 51, -1, 2 }, { 52, 52, 0, 1 },
        { 53, 53, -1, 1 }, { 54, 55, -1, 3 }, { 56, 56, 1, 0 },  { 57, 57, 1, 2 },  { 58, 60, -1, 4 },
        { 61, 61, 2, 1 },  { 62, 62, 2, 3 },  { 63, 64, -1, 5 }, { 65, 66, -1, 4 }, { 67, 68, -1, 3 },
        { 69, 70, -1, 2 }, { 71, 71, 4, 5 },  { 72, 72, -1, 5 }, { 73, 74, -1, 3 }, { 75, 75, 5, 4 },
        { 76, 77, -1, 5 }, { 78, 79, -1, 4 }, { 80, 83, -1, 5 },
    };

    // Returns null outside 40..83; readStringNote then drops the note.
    const HarmonicStrings* harmonicStringsFor (int pitch)
    {
        for (const auto& h : harmonicStrings)
            if (pitch >= h.from && pitch <= h.to)
                return &h;
        return nullptr;
    }

    // Pitch of a natural harmonic at a fret without "NoteID": the node's interval over the open string.
    int harmonicOffsetForFret (int fret)
    {
        // The values lie an octave below the sounding harmonic: at fret 7 the string sounds 19
        // semitones above its open note and 7 is returned, so an open note of 45 gives pitch 52.
        switch (fret)
        {
            case 3: return 19;
            case 5: return 12;
            case 7: return 7;
            case 9: return 16;
            case 12: return 0;
            default: return -12;
        }
    }

    // The position in this table is the string index, lowest string first; readString relies on it
    // to turn an open note into a string.
    constexpr int standardOpenNotes[6] = { 40, 45, 50, 55, 59, 64 };

    // Lowest and highest ignored-string bounds of a fingering (see readStrum).
    void boundsFromIgnored (const KSChord& chord, const bool (&ignored)[6], int& lower, int& upper)
    {
        // The bounds are exclusive: strings strictly between them are strummed, so -1 and 6 mean
        // all six. Strings with a negative fret are stepped over and do not end a scan. With frets
        // -1 3 2 0 1 0 and string 1 ignored, lower becomes 1 and upper stays 6. If all fretted
        // strings are ignored the bounds meet or cross, for example 5 and 0.
        lower = -1;
        upper = 6;
        for (int s = 0; s < 6; ++s)
        {
            if (chord.frets[s] < 0)
                continue;
            if (! ignored[s])
                break;
            lower = s;
        }
        for (int s = 5; s >= 0; --s)
        {
            if (chord.frets[s] < 0)
                continue;
            if (! ignored[s])
                break;
            upper = s;
        }
    }

    bool anyFretAbove (const KSChord& chord, int highest)
    {
        for (int f : chord.frets)
            if (f > highest)
                return true;
        return false;
    }

    // Each fret is folded on its own, so 15 becomes 3 and 12 becomes 0, while 11 and the -1 of an
    // unplayed string stay. A shape that spans the twelfth fret therefore changes, which is why
    // callers identify the chord again afterwards.
    void foldHighFrets (KSChord& chord)
    {
        for (int& f : chord.frets)
            if (f > 11)
                f -= 12;
    }
}

// Holds the header values until the riff has been cleared, so that reading them does not alter the
// riff. Category, quantize, type and key are indexes into name tables.
struct RiffXmlReader::Header
{
    juce::String author;
    int category = 12;
    juce::String version = "1.0";
    int measures = 1;
    int numerator = 4;
    int denominator = 4;
    int quantize = RiffLimits::defaultQuantize;
    float tempo = 120.0f;
    int type = 0;
    int rating = 0;
    juce::String instrument;
    bool loopMode = false;
    int loopStart = 0;
    int loopEnd = 0;
    int key = 0;
};

// Takes 64 bits so that a sum such as begin plus length can be passed in without overflowing
// first. It needs maxTick, which readHeader sets.
int RiffXmlReader::limitTick (juce::int64 tick) const noexcept
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) maxTick, tick);
}

int RiffXmlReader::tickAttribute (const juce::XmlElement& element, const char* name) const noexcept
{
    // Compared as a double before any cast: "1e29" or "nan" has no integer value.
    const double tick = element.getDoubleAttribute (name, 0.0);
    // Written as a negated comparison because NaN fails every comparison: it lands here and gives
    // 0, where "tick <= 0.0" would let it through to the cast.
    if (! (tick > 0.0))
        return 0;
    return tick >= (double) maxTick ? maxTick : (int) tick;
}

// String 5 is bounded by pitch 88 instead of a fixed fret: an open note of 64 allows 24 frets,
// while the other strings stop at 22.
int RiffXmlReader::getMaxFret (int string) const
{
    return string == 5 ? 88 - riffer->getOpenStringNote (5) : 22;
}

// With a lowest pitch of 38, an open note of 40 gives -2. An open note tuned below 38 would give a
// positive result, which the minimum turns into 0.
int RiffXmlReader::getMinFret (int string) const
{
    // The lowest string reaches down to MIDI 38 (below its open note in
    // standard tuning); every other string starts at its open note.
    return string == 0 ? std::min (0, RiffLimits::lowestPitch - riffer->getOpenStringNote (0)) : 0;
}

// Unusable attributes fall back to defaults instead of failing the read. The order matters: the
// version selects how meter and quantize are read, the meter gives maxTick, and the loop ticks are
// limited with it.
bool RiffXmlReader::readHeader (const juce::XmlElement& root, Header& h)
{
    using namespace RiffFileReaderDetail;

    h.author = root.getStringAttribute ("Author");
    h.category = indexIn (GenreNames, root.getStringAttribute ("Category"));
    if (h.category < 0)
        h.category = 12;

    h.version = root.getStringAttribute ("Ver", "1.0");
    // The first character alone decides: "2.1" selects the tick layout, "1.0" the step grid. An
    // empty version counts as 0 and so as the old layout.
    hasNewLayout = atoiOf (h.version.isEmpty() ? h.version : h.version.substring (0, 1)) >= 2;

    // Still the raw count here; the old layout may scale it, and it is limited to the riff's range
    // only after that.
    measures = intAttribute (root, "Measures", 1);

    const bool hasTimeSignature = root.hasAttribute ("Time-Signature");
    const auto timeSignatureText = root.getStringAttribute ("Time-Signature");
    const auto quantizeText = root.getStringAttribute ("Quantize");
    if (hasNewLayout)
    {
        const auto ts = parseTimeSignature (timeSignatureText);
        h.numerator = ts.numerator;
        h.denominator = ts.denominator;
        h.quantize = indexIn (QuantizeNames, quantizeText);
        if (h.quantize < 0)
            h.quantize = RiffLimits::defaultQuantize;
        gridTicks = quantizeNameToTicks (h.quantize).ticks;
    }
    else
    {
        // Kept in a member because the old-layout readers convert their steps to ticks with it.
        stepGrid = initStepGrid (timeSignatureText, quantizeText, measures);
        h.numerator = stepGrid.numerator;
        h.denominator = stepGrid.denominator;
        h.quantize = stepGrid.quantize;
        // Brought into the riff's range before the cast: a huge count overflowed it.
        if (stepGrid.measureScale > 1.0f)
            measures = (int) juce::jlimit (1.0, (double) RiffLimits::maxMeasures, (double) measures * stepGrid.measureScale);
        gridTicks = stepGrid.gridTicks;
    }

    // A missing or unusable meter ("4/0", "0/4", "x") reads as 4/4 rather
    // than losing the whole riff over one attribute.
    if (! hasTimeSignature || ! isValidTimeSignature (h.numerator, h.denominator) || h.numerator > 64 || h.denominator > 64)
    {
        h.numerator = 4;
        h.denominator = 4;
        // The grid built above came from the rejected meter, so it is made again for 4/4. The
        // measure count is taken from the attribute once more because the local one may already be
        // scaled.
        if (hasTimeSignature && ! hasNewLayout)
            stepGrid = initStepGrid ("4/4", quantizeText, intAttribute (root, "Measures", 1));
    }

    measures = juce::jlimit (1, RiffLimits::maxMeasures, measures);
    h.measures = measures;
    // Based on the largest riff allowed, not on this riff's own measures, so notes past its last
    // measure keep their position. It has to be set before the first limitTick call below.
    maxTick = RiffLimits::maxMeasures * h.numerator * ticksPerBeatFor (h.denominator);

    // A fraction is kept: the writer writes it and the host state must come back unchanged.
    h.tempo = root.hasAttribute ("Tempo") ? (float) root.getStringAttribute ("Tempo").getDoubleValue() : 120.0f;
    // No tempo at all is the default tempo, not the slowest one.
    if (! (h.tempo > 0.0f) || ! std::isfinite (h.tempo))
        h.tempo = 120.0f;

    h.type = indexIn (RiffVocabulary::RiffCategoryNames, root.getStringAttribute ("Type"));
    if (h.type < 0)
        h.type = 0;
    h.rating = intAttribute (root, "Rating", 0);
    numStr = intAttribute (root, "numStr", 0);
    h.instrument = root.getStringAttribute ("Inst");
    // The instrument outranks the file extension, which read() has already turned into a source
    // kind; this line must therefore run after that assignment.
    if (h.instrument == "TRV")
        sourceKind = trvKind;

    h.loopMode = root.getBoolAttribute ("loopMode", false);
    h.loopStart = limitTick (intAttribute (root, "loopStart", 0));
    // A loop end before the loop start is moved up to it, giving an empty loop rather than a
    // reversed one.
    h.loopEnd = std::max (h.loopStart, limitTick (intAttribute (root, "loopEnd", 0)));

    // A missing key is looked up as "--", and text that is not in the table gives index 0.
    h.key = std::max (0, indexIn (KeyNames, root.getStringAttribute ("Key", "--")));
    return true;
}

// Must come after riff->clear() and before the element readers: readLaneSlots takes the version,
// and readString the instrument, from the riff and not from the header.
void RiffXmlReader::applyHeader (const Header& h)
{
    auto& r = *riff;
    r.author = h.author;
    r.category = h.category;
    r.version = h.version;
    r.measures = h.measures;
    r.savedMeasures = h.measures;
    r.timeSigNumerator = h.numerator;
    r.timeSigDenominator = h.denominator;
    r.quantize = h.quantize;
    r.setTempo (h.tempo);
    r.type = h.type;
    r.rating = h.rating;
    r.instrument = h.instrument;
    r.loopMode = h.loopMode;
    r.loopStart = h.loopStart;
    r.loopEnd = h.loopEnd;
    r.setKey (h.key);
}

void RiffXmlReader::readLaneSlots (const juce::XmlElement& root)
{
    using namespace RiffFileReaderDetail;
    // Decides how the rest of the file is understood. When it stays false, lane elements are
    // passed over and vibrato and bend are taken from the notes instead.
    laneSlotsRead = false;

    const auto tokens = juce::StringArray::fromTokens (riff->version, ".", "");
    // Needs a minor version of at least 1 in the new layout: "2.1" has stored lane slots, while
    // "2.0" and a bare "2" get the default lanes.
    if (tokens.size() >= 2 && hasNewLayout && atoiOf (tokens[1]) >= 1)
    {
        for (int slot = 0; slot < 5; ++slot)
        {
            const auto text = root.getStringAttribute ("ccName-" + juce::String (slot));
            // A slot without a name is stored as -1, meaning no controller.
            riff->laneControllerId[(size_t) slot] = text.isEmpty() ? -1 : controllerIdForLaneKey (text);
            riff->laneVisible[(size_t) slot] = root.getBoolAttribute ("ccVisibility-" + juce::String (slot), true);
        }
        laneSlotsRead = true;
        return;
    }
    riff->resetControllerLanes();
}

// A refused root leaves the riff as it was; from riff->clear() on, the previous contents are gone.
// The extension is expected with its leading dot, which is cut off before comparing.
bool RiffXmlReader::read (KSRifferBase& owner, const juce::XmlElement& root, const juce::String& extension)
{
    using namespace RiffFileReaderDetail;

    if (refusalFor (root).isNotEmpty())
        return false;

    // The working lists are emptied here so that one reader can be used for several reads without
    // carrying notes over.
    riffer = &owner;
    riff = &owner.getRiff();
    pendingStrums.clear();
    vibratoRanges.clear();
    notesRead.clear();

    const auto kindText = extension.substring (1);
    sourceKind = kindText == "griff" ? griffKind
               : kindText == "briff" ? briffKind
               : kindText == "uriff" ? uriffKind
               : kindText == "wqriff" ? wqriffKind
                                      : otherKind;

    Header header;
    if (! readHeader (root, header))
        return false;

    riff->clear();
    applyHeader (header);

    // Elements may sit inside a Measure element or directly under the root. Only the first Measure
    // is used.
    const juce::XmlElement* container = &root;
    for (auto* child : root.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("Measure"))
        {
            container = child;
            break;
        }
    }

    // Has to precede the element loop, which asks laneSlotsRead what a Note with Sus="1" means and
    // whether cc- elements count. The slots are attributes of the root, not of the Measure.
    readLaneSlots (root);

    for (auto* child : container->getChildIterator())
    {
        const auto tag = child->getTagName();
        if (tag.equalsIgnoreCase ("String"))
        {
            readString (*child);
        }
        else if (tag.equalsIgnoreCase ("Chord"))
        {
            readChord (*child);
        }
        else if (tag.equalsIgnoreCase ("Note"))
        {
            // Sus="1" is a sustain mark only in files without lane slots, and only when not muted.
            // A muted mark enters this branch and adds nothing unless it also carries FX, Str or
            // Leg.
            if (laneSlotsRead || intAttribute (*child, "Sus", 0) != 1 || child->getBoolAttribute ("Muted", false))
            {
                if (intAttribute (*child, "FX", 0) == 1)
                    readFXNote (*child);
                else if (intAttribute (*child, "FX", 0) == 2 || intAttribute (*child, "Str", 0) == 1)
                {
                    // Separate strum notes exist only in old files, whose step grid converts them.
                    if (! hasNewLayout)
                        readOldStrum (*child);
                }
                else if (intAttribute (*child, "Leg", 0) == 1)
                    readLegatoNote (*child);
            }
            else
            {
                readOldSustainMark (*child);
            }
        }
        else if (tag.equalsIgnoreCase ("Strum"))
        {
            readStrum (*child);
        }
        else if (laneSlotsRead && tag.startsWith ("cc-"))
        {
            const int id = controllerIdForLaneKey (tag.substring (3));
            // Controller 118 is sent from the notes themselves.
            if (id >= 0 && id < RiffLimits::numControllerLanes && id != 119)
                readLane (id, *child);
        }
    }

    addNotesRead();
    if (! laneSlotsRead)
        addOldVibratoPoints();
    if (! hasNewLayout)
        extendOldLegatoNotes();
    // readChord appends blocks in file order, so they are put in order once, after the last one.
    if (! riff->chordBlocks.empty())
        riff->sortChordBlocks();
    if (! hasNewLayout)
        completeOldStrums();

    // The riff's length in quarters, then in ticks: two measures of 6/8 give 6 * 2 * 4 / 8 = 6
    // quarters.
    const int length = riff->timeSigNumerator * riff->measures * 4 / riff->timeSigDenominator * RiffLimits::ticksPerQuarter;
    if (length > 0)
        for (int s = 0; s < RiffLimits::numStrings; ++s)
            riff->rebuildStringNotes (s, { 0, length });

    // Comes last because it indexes the riff as a whole, so the notes and strums must already be
    // in their final state.
    riff->velocityLane.rebuildIndex (*riff);
    return true;
}

// Passes the gathered notes to the riff in one call instead of one insertion per note.
void RiffXmlReader::addNotesRead()
{
    riff->addNotesAfterSameBegin (notesRead);
    notesRead.clear();
}

// An empty result means the root is accepted. read() and readFile() share the test, and readFile()
// passes the text on to its caller.
juce::String RiffXmlReader::refusalFor (const juce::XmlElement& root)
{
    // The first test allows a namespace prefix but wants the exact case, the second allows other
    // case but no prefix: "x:Riff" and "riff" both pass.
    if (! root.hasTagNameIgnoringNamespace ("Riff") && ! root.getTagName().equalsIgnoreCase ("Riff"))
        return "The document is not a riff.";
    return {};
}

// All checks up to the root tag happen before the owner is involved, so a missing, oversized or
// unparsable file leaves the current riff in place.
bool RiffXmlReader::readFile (KSRifferBase& owner, const juce::File& file, juce::String* error)
{
    // Returns false so that each check can store its reason and leave in one statement; the caller
    // may pass null when it does not want the text.
    const auto refuse = [error] (const juce::String& why)
    {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (! file.existsAsFile())
        return refuse ("The riff file does not exist.");
    if (file.getSize() > RiffFileReaderDetail::maxFileBytes)
        return refuse ("The riff file is too large.");
    // Nesting is measured before parsing: the parser recurses once per level.
    const auto xml = KSXmlReader::parse (file, RiffFileReaderDetail::maxFileBytes);
    if (xml == nullptr)
        return refuse ("The riff file is not readable XML, or nests too deeply.");
    const auto refusal = refusalFor (*xml);
    if (refusal.isNotEmpty())
        return refuse (refusal);
    RiffXmlReader reader;
    // The right-hand side runs only when reading failed; it sets the message and yields false
    // itself.
    return reader.read (owner, *xml, file.getFileExtension()) || refuse ("The riff file could not be read.");
}

// Finds the string index for a String element and reads its notes onto it. An element whose string
// cannot be determined is skipped together with its notes.
void RiffXmlReader::readString (const juce::XmlElement& element)
{
    using namespace RiffFileReaderDetail;
    if (! element.hasAttribute ("ID"))
        return;
    const int id = intAttribute (element, "ID", 0);
    if (id <= 0)
        return;
    const int note = intAttribute (element, "note", -1);

    int string = -1;
    // With a named instrument other than TRV, the open note identifies the string and the ID
    // merely has to be positive: note 50 is string 2. An open note outside the standard tuning
    // skips the string.
    if (riff->instrument.isNotEmpty() && ! riff->instrument.equalsIgnoreCase ("trv") && note > 0)
    {
        const auto* end = std::end (standardOpenNotes);
        const auto* it = std::find (std::begin (standardOpenNotes), end, note);
        if (it == end)
            return;
        string = (int) (it - std::begin (standardOpenNotes));
    }
    else if (sourceKind == otherKind || sourceKind == briffKind)
    {
        // File IDs count from the highest string down, indexes from the lowest up. Unless numStr
        // is 6, ID 4 becomes string 0 and ID 1 string 3.
        string = (numStr == 6 ? 5 : 4) - id;
    }
    else
    {
        // Six strings: ID 1 becomes string 5 and ID 6 string 0.
        string = 6 - id;
    }
    if (string < 0 || string >= RiffLimits::numStrings)
        return;

    for (auto* child : element.getChildIterator())
        readStringNote (*child, string);
}

// Articulation is settled first, because it decides whether legato is kept and whether pitch comes
// from the fret or from the harmonic tables. A harmonic no string can take returns before
// addNoteRead and is lost.
void RiffXmlReader::readStringNote (const juce::XmlElement& element, int string)
{
    using namespace RiffFileReaderDetail;

    const auto articulationText = element.getStringAttribute ("Articulation");
    // Unknown or missing text becomes 0. Since 0 and 1 are both chosen anew from the velocity just
    // below, the file's own choice between those two is not kept.
    int articulation = articulationText == "SIA" ? 4 : std::max (0, indexIn (ArticulationShortNames, articulationText));
    const int velocity = velocityOf (intAttribute (element, "Velocity", 0));
    if (articulation == 0 || articulation == 1)
        articulation = RiffLimits::sustainOrPopFor (velocity);
    // In old files, articulation 2 at full velocity stands for articulation 6, so such a note
    // skips the harmonic handling further down. Velocity is already limited, so a file value above
    // 127 counts as well.
    if (! hasNewLayout && articulation == 2 && velocity >= 127)
        articulation = 6;

    const int maxFret = getMaxFret (string);
    int fret = intAttribute (element, "Fret", 0);
    // Takes off as many octaves as needed in one step. With a highest fret of 22, fret 23 loses 12
    // and fret 35 loses 12 + 12 * 1 = 24, both ending at 11. The subtraction is done in 64 bits
    // because the file's number may be near the int limit.
    if (fret > maxFret)
        fret -= 12 + 12 * ((int) (((juce::int64) fret - maxFret - 1) / 12));
    // Only frets below the minimum are still out of range here. The inner minimum keeps the lower
    // limit from exceeding the upper one, which jlimit requires, in case a very high tuning makes
    // maxFret negative.
    fret = juce::jlimit (std::min (getMinFret (string), maxFret), maxFret, fret);

    std::shared_ptr<KSRiffToneNote> note;
    if (hasNewLayout)
    {
        const int begin = tickAttribute (element, "Begin");
        const int end = std::max (begin, tickAttribute (element, "End"));
        note = riffer->makeToneNote (velocity, velocityOf (intAttribute (element, "Off-Velocity", 0)), articulation, begin, end);
    }
    else
    {
        // Created with empty times, which the next call fills in from the file's old time
        // attributes.
        note = riffer->makeToneNote (velocity, 0, articulation, 0, 0);
        readOldToneNoteTimes (element, *note);
    }

    note->legatoType = std::max (0, indexIn (LegatoNames, element.getStringAttribute ("Legato")));
    if (! hasNewLayout)
        readOldSlideOut (element, *note);
    // A natural harmonic carries no legato, whatever an old file's legato
    // text says: the current layout's reader drops it, so a converted riff would
    // read back differently after a save.
    if (articulation == 2)
        note->legatoType = 0;

    if (! laneSlotsRead)
        readOldVibratoAndBend (element, *note);

    note->muted = element.getBoolAttribute ("Muted", false);

    const int open = riffer->getOpenStringNote (string);
    int pitch = open + fret;
    if (articulation == 2)
    {
        // A stored NoteID is the pitch itself and takes precedence; the fret is consulted only
        // without it.
        pitch = element.hasAttribute ("NoteID") ? intAttribute (element, "NoteID", 0) : open + harmonicOffsetForFret (fret);
        const auto* choice = harmonicStringsFor (pitch);
        if (choice == nullptr || choice->second < 0)
            return;
        // The file's string is kept only if it is the first choice. At pitch 57 a harmonic on
        // string 1 stays there, and one from another string goes to string 2.
        if (string != choice->first)
            string = choice->second;
        // For a harmonic this field holds the pitch row, not a fret: the same value that
        // setPitchRowAndString receives below.
        note->fret = pitch - RiffLimits::lowestPitch;
    }
    else
    {
        note->fret = fret;
    }

    if (! hasNewLayout)
    {
        // Keeps where an old file placed the note. The string is the one after a harmonic's move,
        // and the fret is the folded file fret, which for a harmonic differs from note->fret.
        note->fileString = string;
        note->fileFret = fret;
    }

    note->setPitchRowAndString (pitch - RiffLimits::lowestPitch, string);
    addNoteRead (note);
}

// Reads only legato notes of type "SO"; others are passed over.
void RiffXmlReader::readLegatoNote (const juce::XmlElement& element)
{
    using namespace RiffFileReaderDetail;
    if (! element.getStringAttribute ("LegType").equalsIgnoreCase ("SO"))
        return;
    const int velocity = velocityOf (intAttribute (element, "Velocity", 0));

    std::shared_ptr<KSRiffLegatoNote> note;
    if (hasNewLayout)
    {
        const int begin = tickAttribute (element, "Begin");
        const int end = std::max (begin, tickAttribute (element, "End"));
        note = riffer->makeLegatoNote (0, velocity, begin, end);
    }
    else
    {
        // Old steps count from 1 and End is the last step included, so Begin 1 and End 4 become
        // the half-open range 0 to 4.
        const int begin = intAttribute (element, "Begin", 0) - 1;
        const int end = intAttribute (element, "End", 0);
        const auto ticks = stepGridRangeToTicks (stepGrid, begin, std::max (begin, end));
        const int b = limitTick (ticks.begin);
        // Lasts at least one grid step, so an End before Begin still gives a note with length, up
        // to the tick limit.
        note = riffer->makeLegatoNote (0, velocity, b, limitTick ((juce::int64) b + std::max (ticks.end - ticks.begin, stepGrid.gridTicks)));
    }
    note->muted = element.getBoolAttribute ("Muted", false);
    addNoteRead (note);
}

// An unknown noise name becomes type 0. Unlike the old slide-outs in readLegatoNote, an old FX
// note gets no minimum length and may end where it begins.
void RiffXmlReader::readFXNote (const juce::XmlElement& element)
{
    using namespace RiffFileReaderDetail;
    const int fxType = std::max (0, indexIn (FxNoiseNames, element.getStringAttribute ("Articulation")));
    const int velocity = velocityOf (intAttribute (element, "Velocity", 0));

    int begin = 0, end = 0;
    if (hasNewLayout)
    {
        begin = tickAttribute (element, "Begin");
        end = std::max (begin, tickAttribute (element, "End"));
    }
    else
    {
        const int b = intAttribute (element, "Begin", 0) - 1;
        const int e = intAttribute (element, "End", 0);
        const auto ticks = stepGridRangeToTicks (stepGrid, b, std::max (b, e));
        begin = limitTick (ticks.begin);
        end = std::max (begin, limitTick (ticks.end));
    }
    auto note = riffer->makeFXNote (velocity, fxType, begin, end);
    note->muted = element.getBoolAttribute ("Muted", false);
    addNoteRead (note);
}

// Builds the block in stages: timing and playing style, then the chord, then the range of strings
// struck. The range comes last because its bounds are worked out against the chord's frets.
void RiffXmlReader::readStrum (const juce::XmlElement& element)
{
    using namespace RiffFileReaderDetail;

    const bool muted = element.getBoolAttribute ("Muted", false);
    const int strumType = std::max (0, indexIn (RiffVocabulary::StrumDirectionNames, element.getStringAttribute ("StrumType")));
    const int strumTime = juce::jlimit (0, 1000, intAttribute (element, "StrumTime", 0));
    const int velocity = velocityOf (intAttribute (element, "Velocity", 80));
    // The strum's velocity may fall across its strings as well as rise (the block's own range).
    const int variance = juce::jlimit (-100, 100, intAttribute (element, "VelVariance", 0));
    const int begin = limitTick (intAttribute (element, "Begin", 0));
    // A missing End gives one grid step. The 64-bit sum is limited before it is narrowed, so a
    // begin near the limit cannot overflow.
    const int end = std::max (begin, limitTick (element.hasAttribute ("End") ? intAttribute (element, "End", 0)
                                                                              : (juce::int64) begin + riffer->getGridTicks()));

    // An unknown name gives -1, which falls under the same test as 0 and 1 and is chosen from the
    // velocity.
    int articulation = indexIn (ArticulationNames, element.getStringAttribute ("Articulation"), true);
    if (articulation < 2)
        articulation = RiffLimits::sustainOrPopFor (velocity);

    const int legatoType = std::max (0, indexIn (LegatoNames, element.getStringAttribute ("Legato"), true));
    // Articulation 3 fixes the release type at 1, whatever RelType says.
    const int releaseType = articulation == 3 ? 1 : std::max (0, indexIn (RiffVocabulary::StrumReleaseModeNames, element.getStringAttribute ("RelType"), true));

    auto block = riffer->makeStrumBlock (*riffer, strumType, strumTime, velocity, variance, articulation, legatoType, begin);
    if (end != block->end)
        block->setEnd (end);

    // Types from mute2 upward take no chord, fingering or release type from the file, so the block
    // is complete here.
    if (strumType >= KSRiffStrumBlock::mute2)
    {
        riff->addStrumBlock (block, SameBegin::last);
        return;
    }

    block->releaseType = releaseType;

    const int chordType = std::max (0, indexIn (ChordTypeNames, element.getStringAttribute ("ChordType")));
    // The fallbacks chain: a missing chord root takes the key's root, and a missing bass takes
    // that result. They are resolved before the TRV shift so that both move together.
    int root = indexIn (NoteNames, element.getStringAttribute ("ChordRoot"));
    if (root < 0)
        root = riff->getKeyRoot();
    int variation = intAttribute (element, "ChordPos", 0);
    if (variation < 0 || variation > 3)
        variation = 3;
    int bass = indexIn (NoteNames, element.getStringAttribute ("Bass"));
    if (bass < 0)
        bass = root;
    if (sourceKind == trvKind && hasNewLayout)
    {
        // New-layout TRV files get their chord two semitones higher, wrapping within the octave:
        // 11 becomes 1.
        root = (root + 2) % 12;
        bass = (bass + 2) % 12;
    }

    // Called a second time further down because identifying the chord from folded frets may
    // replace these fields with its own findings.
    const auto setReadChord = [&] (KSChord& c)
    {
        c.root = root;
        c.type = std::min (chordType, (int) KSChord::userType);
        c.variation = variation;
        c.bass = bass;
    };

    KSChord chord;
    // Gives the chord a default voicing to start from. User chords and hand-set variations are not
    // voiced again below, so strings their fingering does not list keep these frets.
    chord.applyVoicingTable();
    setReadChord (chord);
    if (chord.type != KSChord::userType && chord.variation != KSChord::handSetVariation)
        chord.applyVoicingTable();
    chord.updatePitchClasses();

    int lower = -1, upper = 6;
    const juce::XmlElement* fingering = nullptr;
    for (auto* child : element.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Fingering"))
        {
            fingering = child;
            break;
        }
    if (fingering != nullptr)
    {
        bool ignored[6] = {};
        for (auto* child : fingering->getChildIterator())
        {
            const int s = 6 - intAttribute (*child, "ID", 0);
            if (s < 0 || s > 5)
                continue;
            // A listed string without a Fret attribute counts as open; -1 has to be written out to
            // silence it. The upper limit ensures that one fold is enough: 34 becomes 22.
            chord.frets[s] = juce::jlimit (-1, maxFileFret, intAttribute (*child, "Fret", 0));
            if (child->getBoolAttribute ("Ignored", false))
                ignored[s] = true;
        }
        boundsFromIgnored (chord, ignored, lower, upper);
    }

    if (anyFretAbove (chord, highestChordFret))
    {
        foldHighFrets (chord);
        chord.identifyFromFrets();
    }

    // Files of the griff kind and user chords keep the frets just read. The test uses the file's
    // chord type, because chord.type may have been changed by the identification above.
    if (sourceKind != griffKind && chordType != KSChord::userType)
    {
        // The bounds refer to the file's frets, so they are turned into a range code before the
        // chord is voiced again. The code is then translated back into bounds for the new frets;
        // taking it after the voicing would measure the wrong shape.
        const int code = chord.strumTypeForStringRange (lower, upper);
        setReadChord (chord);
        if (chord.type < KSChord::userType && chord.variation != KSChord::handSetVariation)
            chord.applyVoicingTable();
        chord.updatePitchClasses();
        const auto range = chord.stringRangeForStrumType (code, strumType == KSRiffStrumBlock::down);
        lower = range.below;
        upper = range.above;
    }

    block->setChord (chord);
    lower = std::max (lower, -1);
    upper = std::min (upper, 6);
    // Bounds that meet or cross leave no string between them, so the whole chord is strummed
    // instead.
    if (lower >= upper)
    {
        lower = -1;
        upper = 6;
    }
    block->lowerBound = lower;
    block->upperBound = upper;
    block->updateStringRange();
    block->rebuildNotes();
    block->updateStringRange();
    // Taken from the block's own chord and the final bounds, so it has to follow setChord and the
    // corrections above.
    block->partialStrumType = block->chord.strumTypeForStringRange (lower, upper);
    block->setMuted (muted);
    riff->addStrumBlock (block, SameBegin::last);
}

// Reads a chord block as triad, extension and alteration, and keeps these in step with the single
// type index of the chord inside it. Names that are not recognised fall back to defaults; a block
// without usable times is dropped.
void RiffXmlReader::readChord (const juce::XmlElement& element)
{
    using namespace RiffFileReaderDetail;

    const int type = std::max (0, indexIn (ChordTriadNames, element.getStringAttribute ("ChordType"), true));
    int root = std::max (0, indexIn (NoteNames, element.getStringAttribute ("RootNote")));
    int extension = indexIn (ChordExtensionNames, element.getStringAttribute ("Extension"));
    if (extension < 0 || extension > 3)
        extension = ChordBlock::noExtension;
    int alteration = indexIn (ChordAlterationNames, element.getStringAttribute ("Alteration"));
    if (alteration < 0 || alteration > 7)
        alteration = ChordBlock::noAlteration;
    int variation = intAttribute (element, "Position", 0);
    if (variation < 0 || variation > 3)
        variation = ChordBlock::userFretsVariation;
    // The default of -1 marks a missing attribute, which the check below rejects along with
    // negative times.
    const int begin = intAttribute (element, "Begin", -1);
    const int end = intAttribute (element, "End", -1);
    int bass = element.hasAttribute ("BassNote") ? indexIn (NoteNames, element.getStringAttribute ("BassNote")) : 0;
    if (bass < 0)
        bass = root;

    if (sourceKind == trvKind && hasNewLayout)
    {
        root = (root + 2) % 12;
        bass = (bass + 2) % 12;
    }

    // Begin is compared with the limited end, so a block lying wholly past the last tick is
    // rejected instead of becoming empty or reversed.
    if (begin < 0 || end < 0 || begin >= limitTick (end))
        return;

    auto block = riffer->makeChordBlock (type, root, bass, { begin, limitTick (end) });
    block->extension = extension;
    block->alteration = alteration;
    block->chord.variation = variation;
    block->chord.type = chordTypeIndex (block->chordType, extension, alteration);

    for (auto* child : element.getChildIterator())
    {
        if (child->getTagName() != "String")
            continue;
        // ID 6 is string 0. A String without a Fret is unplayed here, unlike in a strum's
        // Fingering, where it counts as open.
        const int s = 6 - intAttribute (*child, "ID", 0);
        if (s >= 0 && s <= 5)
            block->chord.frets[s] = juce::jlimit (-1, maxFileFret, intAttribute (*child, "Fret", -1));
    }

    auto& chord = block->chord;
    if (anyFretAbove (chord, highestChordFret))
    {
        foldHighFrets (chord);
        chord.identifyFromFrets();
        if (chord.type == KSChord::userType)
        {
            // The folded frets match no known chord, so the block's three fields are set to the
            // user form as well.
            block->chordType = 8;
            block->extension = ChordBlock::noExtension;
            block->alteration = ChordBlock::noAlteration;
        }
        else
        {
            // The reverse of chordTypeIndex above: the identified row is split into its three
            // parts so that block and chord name the same kind.
            const auto kind = chordKindOfRow (chord.type);
            block->chordType = kind.chordType;
            block->extension = kind.extension;
            block->alteration = kind.alteration;
        }
    }

    if (sourceKind != griffKind && chord.type != KSChord::userType)
    {
        // Identification may have replaced root, variation and bass, so the file's values are put
        // back before voicing. Types above 40 and hand-set variations keep the frets they have.
        chord.root = root;
        chord.variation = variation;
        chord.bass = bass;
        if (chord.type <= 40 && chord.variation != KSChord::handSetVariation)
            chord.applyVoicingTable();
        chord.updatePitchClasses();
    }

    riff->chordBlocks.push_back (block);
}

// Replaces the contents of one controller lane. An element without points leaves the lane empty,
// and a controller the riff does not have is skipped.
void RiffXmlReader::readLane (int controllerId, const juce::XmlElement& element)
{
    auto* lane = riff->getController (controllerId);
    if (lane == nullptr)
        return;
    lane->clearPoints();
    // Points are sorted once and merged, not inserted one by one: a file that
    // lists many points backwards would otherwise move the whole lane per point.
    std::vector<ControlPointPtr> points;
    for (auto* child : element.getChildIterator())
    {
        const int tick = limitTick (RiffFileReaderDetail::intAttribute (*child, "tick", 0));
        // Each lane has its own value range, so the limits come from the lane rather than from a
        // fixed MIDI range.
        const auto value = juce::jlimit (lane->minValue, lane->maxValue, (float) child->getDoubleAttribute ("value", 0.0));
        auto p = riffer->makeControlPoint (controllerId, tick, value, ControlPoint::curve);
        // Only the exact text "curve" makes a curve; missing or other text makes a step, whose two
        // curve proportions are not read.
        if (child->getStringAttribute ("curveType") != "curve")
        {
            p->curveType = ControlPoint::stair;
        }
        else
        {
            p->curveType = ControlPoint::curve;
            // The curve point is stored as proportions, so both are held within 0 to 1.
            p->curvePointTickProp = juce::jlimit (0.0f, 1.0f, (float) child->getDoubleAttribute ("curvePointTickProp", 0.0));
            p->curvePointValueProp = juce::jlimit (0.0f, 1.0f, (float) child->getDoubleAttribute ("curvePointValueProp", 0.0));
        }
        points.push_back (std::move (p));
    }
    // Points on one tick keep the file's order, as one-by-one insertion kept it.
    std::stable_sort (points.begin(), points.end(), [] (const ControlPointPtr& a, const ControlPointPtr& b) { return a->tick < b->tick; });
    lane->mergePoints (std::move (points));
}
