/*
 * Turns a GPIF XML document into a song in two phases. First readSections collects rhythms,
 * voices, beats and notes in `context`, each in a list with an index by id, while score texts,
 * tracks, measure headers and the tracks' measures go straight into the song. Then
 * assembleGpifSong resolves the ids from the inside out, notes into beats, beats into voices,
 * voices into measures, and works out starts, ties and layout. parse() puts size, text and XML
 * checks in front; read() starts from a finished tree.
 */
#include "tab/KSGpifReader.h"

#include "base/KSXmlReader.h"
#include "tab/KSTabLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
    // One row of a table for lookUp, pairing a word of the document with the number the song uses.
    template <typename Value>
    struct NamedValue
    {
        const char* name;
        Value value;
    };

    constexpr NamedValue<int> noteValues[] = { { "Whole", 1 }, { "Half", 2 },  { "Quarter", 4 }, { "Eighth", 8 },
                                               { "16th", 16 }, { "32nd", 32 }, { "64th", 64 },   { "128th", 128 },
                                               { "256th", 256 } };
    // A note value that isn't in the table is read as a quarter instead of refusing the document.
    constexpr int unknownNoteValue = 4;

    constexpr NamedValue<int> dynamics[] = { { "PPP", 15 }, { "PP", 30 }, { "P", 50 },  { "MP", 60 },
                                             { "MF", 80 },  { "F", 100 }, { "FF", 120 }, { "FFF", 127 } };
    // The same velocity as MF.
    constexpr int unknownDynamic = 80;

    // Slide flag bits in the order they are applied; a later one wins.
    constexpr int slideTypeOfBit[] = { 1, 0, 2, 3, 4, 5 };

    // The properties that place the tremolo bar's and a bend's points.
    constexpr const char* whammyBarPointNames[] = { "WhammyBarOriginValue",      "WhammyBarMiddleValue",
                                                    "WhammyBarDestinationValue", "WhammyBarOriginOffset",
                                                    "WhammyBarMiddleOffset1",    "WhammyBarMiddleOffset2",
                                                    "WhammyBarDestinationOffset" };
    // The order carries the meaning: Points::readProperty goes by index, with origin, middle and
    // destination value first, then the four offsets. The tremolo bar's list has to keep the same
    // order.
    constexpr const char* bendPointNames[] = { "BendOriginValue",      "BendMiddleValue",   "BendDestinationValue",
                                               "BendOriginOffset",     "BendMiddleOffset1", "BendMiddleOffset2",
                                               "BendDestinationOffset" };

    // Open strings of standard tuning, lowest first (the document counts strings from the lowest).
    constexpr int standardOpenStrings[] = { 40, 45, 50, 55, 59, 64 };

    // The voice id of a bar whose first voice is empty.
    constexpr int emptyBar = -1;

    // A bar of rest as long as its master bar: one beat of the plainest note
    // value that fills it, or of the time signature's note value times its
    // numerator where no single value does (5/4, 7/8).
    KSTabMeasure restBar (const KSTabMeasureHeader& header)
    {
        KSTabMeasure m;
        m.beats.emplace_back();
        auto& d = m.beats.back().voices[0].duration;
        const int ticks = measureTicks (header);
        for (const int value : { 1, 2, 4, 8, 16, 32, 64 })
        {
            const int base = KSTabTicks::perWhole / value;
            // A dot adds half the length. For 3/4 with 2880 ticks, a whole note (3840, dotted
            // 5760) doesn't fit, but a half note of 1920 plus 960 does, so the rest becomes a
            // dotted half.
            if (base == ticks || base + base / 2 == ticks)
            {
                d.value = value;
                d.isDotted = base != ticks;
                return m;
            }
        }
        // For 7/8 this is an eighth with `times` 7, seven eighths long in a single beat.
        d.value = header.timeSignature.denominator.value;
        d.times = header.timeSignature.numerator;
        return m;
    }

    // Stroke speeds the player can divide by.
    constexpr int minStrokeValue = 4, maxStrokeValue = 64;
    // Time signatures the tick arithmetic handles; anything else keeps the previous one.
    constexpr int maxNumerator = 1024, maxDenominator = 256;
    // Starts are summed in 64 bits and held at this cap, so the casts to int in assembleGpifSong
    // stay in range and leave room above for a length added to a start.
    constexpr juce::int64 maxTick = INT_MAX / 2;

    // The match is exact, case included. N is deduced from the array, so a table can grow without
    // a count to keep in step.
    template <typename Value, size_t N>
    Value lookUp (const NamedValue<Value> (&table)[N], const juce::String& name, Value otherwise)
    {
        for (const auto& row : table)
            if (name == row.name)
                return row.value;
        return otherwise;
    }

    // Saturates at the limits where a plain cast would wrap to an unrelated number.
    int clampToInt (juce::int64 v) noexcept
    {
        return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, v);
    }

    // Converting a double outside int's range is undefined, so the limits are applied before the
    // cast. NaN and infinity give 0, and fractions are cut toward zero: -2.7 becomes -2.
    int truncateToInt (double v) noexcept
    {
        if (! std::isfinite (v))
            return 0;
        return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, std::trunc (v));
    }

    juce::String textOf (const juce::XmlElement* e)
    {
        return e != nullptr ? e->getAllSubText() : juce::String();
    }

    // Passes null through, as textOf does, so a path of nested elements can be followed in one
    // expression; a missing link ends in an empty text.
    const juce::XmlElement* child (const juce::XmlElement* e, const char* name)
    {
        return e != nullptr ? e->getChildByName (name) : nullptr;
    }

    // A missing element reads as 0, because its text is empty.
    int childInt (const juce::XmlElement& e, const char* name)
    {
        return KSGpifReader::parseInt (textOf (e.getChildByName (name)));
    }

    // Only the exact text "true" counts; a missing attribute is false.
    bool attributeIsTrue (const juce::XmlElement& e, const char* name)
    {
        return e.getStringAttribute (name) == "true";
    }

    // What is wrong with a text the XML reader refused.
    juce::String xmlProblem (const juce::String& text)
    {
        const auto* utf8 = text.toRawUTF8();
        // The depth is tested before the framework's parser sees the text, since that parser
        // recurses for nested elements and very deep nesting could exhaust the stack.
        if (! KSXmlReader::isSafeToParse (utf8, std::strlen (utf8)))
            return "XML that nests no deeper than " + juce::String (KSXmlReader::maxNestingDepth) + " elements";
        // Safe to parse, so the framework's parser can name the fault.
        juce::XmlDocument document (text);
        // The tree is thrown away; the call is made because parsing is what sets the error text
        // read next.
        juce::ignoreUnused (document.getDocumentElement());
        const auto error = document.getLastParseError();
        return "well-formed XML" + (error.isNotEmpty() ? " (" + error + ")" : juce::String());
    }

    // A document's bytes as text: UTF-16 with a byte-order mark, otherwise
    // UTF-8 (its mark skipped). Damaged UTF-8 is refused, since the
    // framework's conversion steps past the end of such data.
    bool bytesToText (const void* data, size_t size, juce::String& text)
    {
        const auto* b = static_cast<const unsigned char*> (data);
        if (size >= 2 && ((b[0] == 0xfe && b[1] == 0xff) || (b[0] == 0xff && b[1] == 0xfe)))
        {
            text = juce::String::createStringFromData (data, (int) size);
            return true;
        }
        const size_t skip = size >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf ? 3 : 0;
        const auto* start = reinterpret_cast<const char*> (b + skip);
        const size_t length = size - skip;
        // A zero byte would end the text early in code that looks for a terminator, dropping the
        // rest of the score unnoticed, so it is refused.
        if (std::find (start, start + length, '\0') != start + length)
            return false;
        // The caller's bytes need not end in a zero, so a copy gets one. `length` still leaves it
        // out, for the check as well as the conversion.
        juce::MemoryBlock terminated (start, length);
        terminated.append ("", 1);
        const auto* chars = static_cast<const char*> (terminated.getData());
        if (! KSXmlReader::isStrictUtf8 (chars, length))
            return false;
        text = juce::String::fromUTF8 (chars, (int) length);
        return true;
    }
}

//==============================================================================
int KSGpifReader::parseInt (const juce::String& text) noexcept
{
    // Lenient reading: leading white space, one optional sign, then digits up to the first other
    // character. " -12abc" gives -12, "3.9" gives 3, and a text without digits gives 0, so callers
    // need no check for missing values.
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    juce::int64 v = 0;
    // Capping at each digit keeps the multiplication within 64 bits however long the number is.
    // The cap is one above INT_MAX so that -2147483648 survives the negation; the positive
    // 2147483648 is clamped to 2147483647 on return.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min (v * 10 + (*p - '0'), (juce::int64) INT_MAX + 1);
    return clampToInt (negative ? -v : v);
}

// Each separator ends an item, so two spaces in a row yield an empty item between them: "1  2"
// gives "1", "" and "2". An empty text gives no items at all, which readGpifBars tells apart from
// a list.
juce::StringArray KSGpifReader::splitItems (const juce::String& text)
{
    juce::StringArray items;
    if (text.isEmpty())
        return items;
    auto p = text.getCharPointer();
    auto itemStart = p;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == ' ' || c == '\n' || c == '\r' || c == '\t')
        {
            // The end of the text closes the last item too, which is why the zero is tested after
            // adding.
            items.add (juce::String (itemStart, p));
            if (c == 0)
                break;
            ++p;
            itemStart = p;
        }
        else
        {
            ++p;
        }
    }
    return items;
}

void KSGpifReader::Points::appendTo (std::vector<KSTabBendPoint>& out) const
{
    out.push_back (origin);
    // The first middle point is kept only when it differs from the origin in both position and
    // value.
    if (middle1.position != origin.position && middle1.value != origin.value)
        out.push_back (middle1);
    // Compared with the first middle point's position even if that point was left out above. The
    // result has two to four points, with origin and destination always among them.
    if (middle2.position != middle1.position)
        out.push_back (middle2);
    out.push_back (destination);
}

// Takes one property at a time, as they may come in any order. False means that the name belongs
// to neither a value nor an offset, and nothing was changed.
bool KSGpifReader::Points::readProperty (const juce::String& name, const char* const (&names)[7],
                                         const juce::XmlElement& p)
{
    // A stored value of 100 is four quarter tones; an offset of 100 the note's end (1200).
    const auto value = [&p] { return clampToInt ((juce::int64) childInt (p, "Float") / 25); };
    // Multiplied in 64 bits, since twelve times a large int would overflow. childInt has cut any
    // fraction beforehand: "33.3" counts as 33 and becomes 396, while 50 becomes 600.
    const auto offset = [&p] { return clampToInt ((juce::int64) childInt (p, "Float") * 12); };
    if (name == names[0])
        origin.value = value();
    else if (name == names[1])
        middle1.value = middle2.value = value();
    else if (name == names[2])
        destination.value = value();
    else if (name == names[3])
        origin.position = offset();
    else if (name == names[4])
        middle1.position = offset();
    else if (name == names[5])
        middle2.position = offset();
    else if (name == names[6])
        destination.position = offset();
    else
        return false;
    return true;
}

KSGpifReader::KSGpifReader (Variant v, bool bass) : variant (v), bassLayout (bass) {}

bool KSGpifReader::parse (const void* data, size_t size, KSTabSong& song, KSTabRefusal* why)
{
    const auto refuse = [why] (const juce::String& expected)
    {
        if (why != nullptr)
            *why = { "GPIF score", "score.gpif", expected };
        return false;
    };
    // Null and empty data are refused first, because the steps below look at the bytes; the size
    // limit comes before any copy is made.
    if (data == nullptr || size == 0)
        return refuse ("a document, but the entry is empty");
    if (size > maxScoreBytes)
        return refuse ("at most " + juce::String (maxScoreBytes) + " bytes, not " + juce::String (size));
    // The tree outlives the inner block but the decoded text doesn't, so its memory is released as
    // soon as the tree stands.
    std::unique_ptr<juce::XmlElement> root;
    {
        juce::String text;
        if (! bytesToText (data, size, text))
            return refuse ("UTF-8 text (or UTF-16 with a byte-order mark) without zero bytes");
        root = KSXmlReader::parse (text);
        if (root == nullptr)
            return refuse (xmlProblem (text));
    }
    if (! readSections (*root, song, why))
        return false;
    // A large score's element tree outweighs everything else: it goes before the song is assembled.
    root.reset();
    assembleGpifSong (song);
    // Releases the lists and indexes of this run, so a reader that is kept around holds no score
    // data.
    context = {};
    return true;
}

// For a tree the caller owns. It can't be freed before assembly, as parse() does with its own.
bool KSGpifReader::read (const juce::XmlElement& root, KSTabSong& song, KSTabRefusal* why)
{
    if (! readSections (root, song, why))
        return false;
    assembleGpifSong (song);
    context = {};
    return true;
}

bool KSGpifReader::readSections (const juce::XmlElement& root, KSTabSong& song, KSTabRefusal* why)
{
    // Ids are unique only within one document, so leftovers of an earlier run could be resolved by
    // mistake.
    context = {};
    // Before any other section: a refused rhythm leaves the song as it was.
    if (const auto* rhythms = root.getChildByName ("Rhythms"))
        if (! readGpifRhythms (*rhythms, why))
        {
            context = {};
            return false;
        }

    // Sections are handled in document order. Bars needs the tracks and their staff counts, so
    // Tracks has to come before it; voices, beats and notes are joined by id later and may stand
    // anywhere. Tracks and headers are appended, and staff counts are matched to tracks by index,
    // so the song should come in without tracks or headers.
    for (const auto* section : root.getChildIterator())
    {
        const auto& name = section->getTagName();
        if (name == "Score")
            readGpifScore (*section, song);
        else if (name == "MasterTrack")
            readGpifMasterTrack (*section, song);
        else if (name == "Tracks")
            readGpifTracks (*section, song);
        else if (name == "MasterBars")
            readGpifMasterBars (*section, song);
        else if (name == "Bars")
            readGpifBars (*section, song);
        else if (name == "Voices")
            readGpifVoices (*section);
        else if (name == "Beats")
            readGpifBeats (*section);
        else if (name == "Notes")
            readGpifNotes (*section);
    }
    return true;
}

//==============================================================================
bool KSGpifReader::readGpifRhythms (const juce::XmlElement& e, KSTabRefusal* why)
{
    for (const auto* r : e.getChildIterator())
    {
        KSTabDuration d;
        // Set before anything can be refused, since the lambda below names the rhythm by it.
        d.gpifRhythmId = parseInt (r->getStringAttribute ("id"));
        const auto refuse = [why, &d] (const juce::String& expected)
        {
            if (why != nullptr)
                *why = { "GPIF score", "Rhythm id " + juce::String (d.gpifRhythmId), expected };
            return false;
        };
        for (const auto* c : r->getChildIterator())
        {
            const auto& name = c->getTagName();
            if (name == "NoteValue")
                d.value = lookUp (noteValues, c->getAllSubText(), unknownNoteValue);
            else if (name == "PrimaryTuplet")
            {
                // `enters` notes are played in the time of `times`: 3 and 2 make a triplet, so a
                // quarter of 960 ticks lasts 640.
                d.enters = parseInt (c->getStringAttribute ("num"));
                d.times = parseInt (c->getStringAttribute ("den"));
                // A tuplet without numbers plays as written.
                if (d.enters == 0 || d.times == 0)
                    d.enters = d.times = 1;
                // Checked right here, before getTicks() below calculates with the two numbers.
                if (d.enters < 1 || d.times < 1 || d.enters > maxTupletNumber || d.times > maxTupletNumber)
                    return refuse ("a tuplet of 1 to " + juce::String (maxTupletNumber) + " notes in the time of 1 to "
                                   + juce::String (maxTupletNumber) + ", not " + juce::String (d.enters) + ":"
                                   + juce::String (d.times));
            }
            else if (name == "AugmentationDot")
            {
                // A count other than 2, or none, means a single dot. Both flags are written, so
                // they are never set together.
                const bool two = parseInt (c->getStringAttribute ("count")) == 2;
                d.isDoubleDotted = two;
                d.isDotted = ! two;
            }
        }
        // Tested after all children are read, as the length depends on value, dots and tuplet
        // together. Beats copy these rhythms, so none of them can bring in a length below one
        // tick.
        if (d.getTicks() < 1)
            return refuse ("a rhythm of at least one tick (1/960 of a quarter), not " + juce::String (d.getTicks()));
        // The index stored is the place the next push_back fills, so the two lines belong
        // together. With duplicate ids the first keeps the entry. Indexes are used because the
        // list may move as it grows.
        context.rhythmById.try_emplace (d.gpifRhythmId, context.rhythms.size());
        context.rhythms.push_back (d);
    }
    return true;
}

// An empty title stays empty instead of becoming a lone prefix letter. An element that occurs
// twice overwrites the earlier text.
void KSGpifReader::readGpifScore (const juce::XmlElement& e, KSTabSong& song)
{
    // Title and tab author are shown from their second character on.
    const auto prefixed = [] (const juce::String& t) { return t.isEmpty() ? t : "t" + t; };
    for (const auto* c : e.getChildIterator())
    {
        const auto& name = c->getTagName();
        const auto text = c->getAllSubText();
        if (name == "Title")
            song.title = prefixed (text);
        else if (name == "SubTitle")
            song.subtitle = text;
        else if (name == "Artist")
            song.artist = text;
        else if (name == "Album")
            song.album = text;
        else if (name == "Words")
            song.words = text;
        else if (name == "Music")
            song.music = text;
        else if (name == "Copyright")
            song.copyright = text;
        else if (name == "Tabber")
            song.tabAuthor = prefixed (text);
    }
}

void KSGpifReader::readGpifMasterTrack (const juce::XmlElement& e, KSTabSong& song)
{
    const auto* automations = e.getChildByName ("Automations");
    if (automations == nullptr)
        return;
    // The song's tempo is the one in force at its start: the earliest
    // automation (by bar, then position in the bar), the first of equals.
    // Later ones are changes inside the song, not its tempo.
    int earliestBar = INT_MAX;
    double earliestPosition = 0.0;
    for (const auto* a : automations->getChildIterator())
    {
        const auto* type = a->getChildByName ("Type");
        const auto* value = a->getChildByName ("Value");
        if (type == nullptr || type->getAllSubText() != "Tempo" || value == nullptr)
            continue;
        // A missing bar or position reads as 0, the very start.
        const int bar = parseInt (textOf (a->getChildByName ("Bar")));
        const double position = textOf (a->getChildByName ("Position")).getDoubleValue();
        // Skips what is later or equal, so the first of equals stays. Given bar 4, then bar 0 at
        // 0.5, then bar 0 at 0, each replaces the one before and the last one sets the tempo.
        if (bar > earliestBar || (bar == earliestBar && ! (position < earliestPosition)))
            continue;
        earliestBar = bar;
        earliestPosition = position;
        // The tempo is the first word of the value, cut to a whole number: "120 2" gives 120 and
        // "92.5" gives 92.
        song.tempo = parseInt (value->getAllSubText().upToFirstOccurrenceOf (" ", false, false));
    }
}

void KSGpifReader::readGpifTracks (const juce::XmlElement& e, KSTabSong& song)
{
    for (const auto* t : e.getChildIterator())
    {
        KSTabTrack track;
        track.number = parseInt (t->getStringAttribute ("id"));
        // Shown from its second character on, as every stored track name is.
        if (const auto name = textOf (t->getChildByName ("Name")); name.isNotEmpty())
            track.name = "t" + name;
        int staves = 1;
        if (variant == Variant::gpx)
        {
            // In this variant the staff count is not listed; an instrument reference ending in
            // "-gs" stands for two staves.
            if (const auto* instrument = t->getChildByName ("Instrument"))
                if (instrument->getStringAttribute ("ref").getLastCharacters (3) == "-gs")
                    staves = 2;
            if (const auto* properties = t->getChildByName ("Properties"))
                readGpifTrackProperties (*properties, track);
            if (const auto* midi = t->getChildByName ("GeneralMidi"))
                track.isPercussion = midi->getStringAttribute ("table") == "Percussion";
        }
        else
        {
            // The null-tolerant child() covers a track without staves. With several, the tuning
            // and capo come from the first "Staff".
            if (const auto* properties = child (child (t->getChildByName ("Staves"), "Staff"), "Properties"))
                readGpifTrackProperties (*properties, track);
            // Bars come staff by staff: a track of several staves takes that many bars per master bar.
            if (const auto* allStaves = t->getChildByName ("Staves"))
                staves = juce::jmax (1, allStaves->getNumChildElements());
            if (textOf (child (t->getChildByName ("InstrumentSet"), "Type")).contains ("drum"))
                track.isPercussion = true;
        }
        track.hasTwoStaves = staves >= 2;
        // Pushed once per track, right beside the track itself, because readGpifBars looks the
        // count up by the track's index.
        context.stavesPerTrack.push_back (staves);
        song.tracks.push_back (std::move (track));
    }
}

void KSGpifReader::readGpifTrackProperties (const juce::XmlElement& e, KSTabTrack& track)
{
    for (const auto* p : e.getChildIterator())
    {
        if (! p->hasAttribute ("name"))
            continue;
        const auto name = p->getStringAttribute ("name");
        if (name == "Tuning")
        {
            // Listed from the lowest string up; string 1 is the highest.
            const auto pitches = splitItems (textOf (p->getChildByName ("Pitches")));
            // A second tuning replaces the first instead of adding strings to it.
            track.strings.clear();
            // Walks the list from its end: with "40 45 50 55 59 64", string 1 gets 64 and string 6
            // gets 40.
            for (int k = 1; k <= pitches.size(); ++k)
                track.strings.push_back ({ k, parseInt (pitches[pitches.size() - k]) });
        }
        else if (name == "CapoFret")
            track.capo = childInt (*p, "Fret");
        else if (name == "FretCount" && variant == Variant::gp7)
            track.fretCount = childInt (*p, "Number");
    }
}

void KSGpifReader::readGpifMasterBars (const juce::XmlElement& e, KSTabSong& song)
{
    for (const auto* bar : e.getChildIterator())
    {
        KSTabMeasureHeader h;
        h.number = (int) song.measureHeaders.size() + 1;
        // Only a starting value; assembleGpifSong sets the real start once all signatures are
        // known.
        h.start = KSTabTicks::firstMeasureStart;
        // Without a usable "Time" a measure keeps the signature before it (4/4 for the first).
        h.timeSignature.numerator = 4;
        h.timeSignature.denominator = KSTabDuration();
        h.timeSignature.denominator.value = 4;
        if (! song.measureHeaders.empty())
            h.timeSignature = song.measureHeaders.back().timeSignature;
        for (const auto* c : bar->getChildIterator())
        {
            const auto& name = c->getTagName();
            if (name == "Time")
            {
                const auto text = c->getAllSubText();
                // Without a slash both halves read the whole text, so "4" means 4/4.
                const int numerator = parseInt (text.upToFirstOccurrenceOf ("/", false, false));
                const int denominator = parseInt (text.contains ("/") ? text.fromFirstOccurrenceOf ("/", false, false)
                                                                      : text);
                // Numerator and denominator are taken together or not at all, so one bad half
                // can't mix with the signature carried over.
                if (numerator >= 1 && numerator <= maxNumerator && denominator >= 1 && denominator <= maxDenominator)
                {
                    h.timeSignature.numerator = numerator;
                    h.timeSignature.denominator.value = denominator;
                }
            }
            else if (name == "Repeat")
            {
                if (attributeIsTrue (*c, "start"))
                    h.repeatOpen = true;
                // The count is the number of times played, one more than the repeats: 2 gives 1.
                // An end without a count is marked by -1.
                if (attributeIsTrue (*c, "end"))
                    h.repeatClose = c->hasAttribute ("count")
                                        ? clampToInt ((juce::int64) parseInt (c->getStringAttribute ("count")) - 1)
                                        : -1;
            }
            else if (name == "AlternateEndings")
            {
                h.repeatAlternative = 0;
                // Endings become a bit mask, ending n at bit n - 1: "1 3" gives 1 + 4 = 5. The
                // limit of 31 keeps the shift inside a signed int.
                for (const auto& item : splitItems (c->getAllSubText()))
                    if (const int n = parseInt (item); n >= 1 && n <= 31)
                        h.repeatAlternative |= 1 << (n - 1);
            }
            else if (name == "Section")
            {
                if (const auto* text = c->getChildByName ("Text"))
                    h.markerName = "t" + text->getAllSubText();
            }
            else if (name == "TripletFeel")
            {
                const auto text = c->getAllSubText();
                // "Triplet16th" is 2 and every other named feel is 1; "NoTripletFeel" leaves the
                // header's default.
                if (text != "NoTripletFeel")
                    h.tripletFeel = text == "Triplet16th" ? 2 : 1;
            }
        }
        song.measureHeaders.push_back (h);
    }
}

void KSGpifReader::readGpifBars (const juce::XmlElement& e, KSTabSong& song)
{
    const int trackCount = (int) song.tracks.size();
    // `t` is the track whose turn it is and `taken` the bars it has had in this master bar. With
    // tracks of two staves and one, bars 0 and 1 go to the first track, bar 2 to the second, and
    // bar 3 starts the next measure of the first.
    int t = 0, taken = 0;
    for (const auto* bar : e.getChildIterator())
    {
        if (trackCount == 0)
            return;
        // Every bar of a track's first staff is a measure, also one whose
        // voices are all empty (-1): it becomes a bar of rest when the song
        // is assembled, so every later measure keeps its own master bar.
        // Further staves are not read.
        if (taken == 0)
        {
            const auto items = splitItems (textOf (bar->getChildByName ("Voices")));
            KSTabMeasure m;
            // Only the first voice is followed. Any negative id is raised to emptyBar, so assembly
            // has a single value to test; a bar without a voice list asks for id 0.
            m.gpifVoiceId = juce::jmax (emptyBar, items.isEmpty() ? 0 : parseInt (items[0]));
            song.tracks[(size_t) t].measures.push_back (std::move (m));
        }
        const int staves = t < (int) context.stavesPerTrack.size() ? context.stavesPerTrack[(size_t) t] : 1;
        if (++taken >= staves)
        {
            taken = 0;
            t = t + 1 < trackCount ? t + 1 : 0;
        }
    }
}

void KSGpifReader::readGpifVoices (const juce::XmlElement& e)
{
    context.voices.reserve (context.voices.size() + (size_t) e.getNumChildElements());
    for (const auto* v : e.getChildIterator())
    {
        KSTabMeasure voice;
        voice.gpifVoiceId = parseInt (v->getStringAttribute ("id"));
        for (const auto& item : splitItems (textOf (v->getChildByName ("Beats"))))
        {
            // Just a placeholder with the id. The beat itself may not have been read yet and is
            // copied in during assembly.
            voice.beats.emplace_back();
            voice.beats.back().gpifBeatId = parseInt (item);
        }
        // The first voice with an id keeps it; a duplicate is stored but can't be reached by id.
        context.voiceById.try_emplace (voice.gpifVoiceId, context.voices.size());
        context.voices.push_back (std::move (voice));
    }
}

//==============================================================================
void KSGpifReader::readGpifBeats (const juce::XmlElement& e)
{
    context.beats.reserve (context.beats.size() + (size_t) e.getNumChildElements());
    for (const auto* b : e.getChildIterator())
    {
        KSTabBeat beat;
        beat.gpifBeatId = parseInt (b->getStringAttribute ("id"));
        auto& voice = beat.voices[0];
        bool hasDynamic = false;
        for (const auto* c : b->getChildIterator())
        {
            const auto& name = c->getTagName();
            if (name == "Notes")
            {
                for (const auto& item : splitItems (c->getAllSubText()))
                {
                    // Holds only the id until assembleGpifSong puts the note in its place.
                    KSTabNote slot;
                    slot.gpifNoteId = parseInt (item);
                    voice.notes.push_back (slot);
                }
            }
            else if (name == "Rhythm")
            {
                // Works because readSections reads the rhythms ahead of everything else. A
                // reference that leads nowhere leaves the default duration.
                const auto found = context.rhythmById.find (parseInt (c->getStringAttribute ("ref")));
                if (found != context.rhythmById.end())
                    voice.duration = context.rhythms[found->second];
            }
            else if (name == "Tremolo")
            {
                const auto text = c->getAllSubText();
                beat.hasTremoloPicking = true;
                // Half a beat becomes an eighth, a quarter of a beat a sixteenth, and anything
                // else a thirty-second.
                beat.tremoloPickingDuration.value = text == "1/2" ? 8 : (text == "1/4" ? 16 : 32);
            }
            else if (name == "Fadding")
            {
                if (c->getAllSubText() == "FadeIn")
                    beat.effect.fadeIn = true;
            }
            else if (name == "Arpeggio")
                beat.effect.strokeDirection = c->getAllSubText() == "Up" ? 1 : 2;
            else if (name == "Properties")
                readGpifBeatProperties (*c, beat);
            else if (name == "FreeText")
                beat.text = "t" + c->getAllSubText();
            else if (name == "Dynamic")
            {
                beat.dynamicVelocity = lookUp (dynamics, c->getAllSubText(), unknownDynamic);
                hasDynamic = true;
            }
            else if (name == "GraceNotes")
                beat.isGraceBeat = true;
            else if (name == "Whammy" && variant == Variant::gp7)
                readGpifWhammy (*c, beat);
        }
        // A beat without a dynamic keeps the one before it, as a musician reads it.
        if (! hasDynamic)
            beat.dynamicVelocity = context.lastDynamic > 0 ? context.lastDynamic : defaultDynamic;
        // Carried from beat to beat in the order of the Beats section. The context is cleared
        // before each document, so none inherits the last dynamic of another.
        context.lastDynamic = beat.dynamicVelocity;
        // Decided after the loop, since the notes may come after any other child.
        voice.isEmpty = voice.notes.empty();

        // Also after the loop, because the direction can come from "Arpeggio" or from the "Brush"
        // property.
        if (beat.effect.strokeDirection != 0)
        {
            int value = maxStrokeValue;
            if (const auto* v = child (child (b->getChildByName ("XProperties"), "XProperty"), "Int"))
            {
                const int n = parseInt (v->getAllSubText());
                // A longer stroke gives a smaller note value: 120 becomes 16 and 60 becomes 32. At
                // 30 or less the result is the fastest, 64.
                value = n > 30 ? 1920 / n : maxStrokeValue;
            }
            // The player divides by it: a stroke too slow to write plays as the slowest one.
            beat.effect.strokeValue = value == 0 ? maxStrokeValue : juce::jlimit (minStrokeValue, maxStrokeValue, value);
        }
        context.beatById.try_emplace (beat.gpifBeatId, context.beats.size());
        context.beats.push_back (std::move (beat));
    }
}

void KSGpifReader::readGpifWhammy (const juce::XmlElement& e, KSTabBeat& beat)
{
    auto& fx = beat.effect;
    fx.hasTremoloBar = true;
    fx.tremoloBarType = 6;
    const auto number = [&e] (const char* name) { return (float) e.getStringAttribute (name).getDoubleValue(); };
    // Scaled first and cut to an int afterwards, so fractions count here, unlike in
    // Points::readProperty: an offset of 33.3 becomes 399, not 396. A missing attribute reads as
    // 0.
    const auto value = [&] (const char* name) { return truncateToInt ((double) (number (name) / 25.0f)); };
    const auto position = [&] (const char* name) { return truncateToInt ((double) (number (name) * 12.0f)); };

    Points p;
    p.origin = { position ("originOffset"), value ("originValue"), false };
    p.middle1 = { position ("middleOffset1"), value ("middleValue"), false };
    p.middle2 = { position ("middleOffset2"), value ("middleValue"), false };
    p.destination = { position ("destinationOffset"), value ("destinationValue"), false };
    // The first middle point is always stored here, where Points::appendTo may drop it, so the
    // curve has three or four points.
    fx.tremoloBarPoints.push_back (p.origin);
    fx.tremoloBarPoints.push_back (p.middle1);
    if (p.middle2.position != p.middle1.position)
        fx.tremoloBarPoints.push_back (p.middle2);
    fx.tremoloBarPoints.push_back (p.destination);

    // The type follows from how the three values compare. Origin, middle and destination of 0, -4,
    // 0 give 6; 0, 4, 0 gives 9; 0, -4, -4 gives 7; 0, -2, -4 gives 11; -4, 0, 0 gives 10; and -4,
    // -2, 0 gives 8.
    const int o = p.origin.value, m = p.middle1.value, d = p.destination.value;
    if (o == d)
        fx.tremoloBarType = m < o ? 6 : 9;
    else if (o > d)
        fx.tremoloBarType = m == d ? 7 : 11;
    else
        fx.tremoloBarType = m == d ? 10 : 8;
}

void KSGpifReader::readGpifBeatProperties (const juce::XmlElement& e, KSTabBeat& beat)
{
    auto& fx = beat.effect;
    Points whammy;
    for (const auto* p : e.getChildIterator())
    {
        if (! p->hasAttribute ("name"))
            continue;
        const auto name = p->getStringAttribute ("name");
        if (name == "Brush")
            fx.strokeDirection = textOf (p->getChildByName ("Direction")) == "Up" ? 1 : 2;
        else if (name == "Slapped")
            fx.slapping = true;
        else if (name == "Popped")
            fx.popping = true;
        else if (name == "VibratoWTremBar")
            fx.vibrato = true;
        else if (variant == Variant::gpx && name.startsWith ("WhammyBar"))
        {
            if (name == "WhammyBar")
            {
                fx.hasTremoloBar = true;
                fx.tremoloBarType = 6;
            }
            else
                whammy.readProperty (name, whammyBarPointNames, *p);
        }
    }
    // The points are stored only when "WhammyBar" itself was present, and only after the loop,
    // because it may follow the properties that place them.
    if (variant == Variant::gpx && fx.hasTremoloBar)
        whammy.appendTo (fx.tremoloBarPoints);
}

void KSGpifReader::readGpifNotes (const juce::XmlElement& e)
{
    // Counted once, so that the largest lists are not moved again and again as they grow.
    context.notes.reserve (context.notes.size() + (size_t) e.getNumChildElements());
    for (const auto* n : e.getChildIterator())
    {
        KSTabNote note;
        note.gpifNoteId = parseInt (n->getStringAttribute ("id"));
        auto& fx = note.effect;
        Points bend;
        for (const auto* c : n->getChildIterator())
        {
            const auto& name = c->getTagName();
            if (name == "Properties")
                readGpifNoteProperties (*c, note, bend);
            else if (name == "AntiAccent")
            {
                if (c->getAllSubText() == "normal")
                    fx.isGhostNote = true;
            }
            else if (name == "LetRing")
                fx.letRing = true;
            else if (name == "Trill")
            {
                fx.hasTrill = true;
                // For now this is the pitch of the trill, not a fret. It is converted below, once
                // the note's string, fret and pitch are known.
                fx.trillFret = parseInt (c->getAllSubText());
                fx.trillDuration.value = 32;
            }
            else if (name == "Accent")
            {
                const int v = parseInt (c->getAllSubText());
                // Accent is a set of bits, so 9 sets staccato and the normal accent. Or-ing with
                // the old value keeps marks from an earlier element.
                fx.staccato = fx.staccato || (v & 1) != 0;
                fx.isHeavyAccented = fx.isHeavyAccented || (v & 4) != 0;
                fx.isAccented = fx.isAccented || (v & 8) != 0;
            }
            else if (name == "Tie")
            {
                if (attributeIsTrue (*c, "origin"))
                    note.tieContinues = true;
                if (attributeIsTrue (*c, "destination"))
                    note.isTied = true;
            }
            else if (name == "Vibrato")
                fx.vibrato = true;
        }

        if (fx.hasTrill)
        {
            const juce::int64 pitch = fx.trillFret;
            // The note's pitch less its fret is the pitch of the open string, whatever the tuning.
            // A trill to 66 on a note of pitch 64 at fret 5 gives 66 + 5 - 64 = fret 7.
            if (variant == Variant::gp7)
                fx.trillFret = clampToInt (pitch + note.fret - note.midiNumber);
            else if (note.string >= 0 && note.string < (int) std::size (standardOpenStrings))
                fx.trillFret = clampToInt (pitch - (standardOpenStrings[note.string] - (bassLayout ? 12 : 0)));
            else
            {
                // No open-string pitch to measure the trill from on a seventh string.
                fx.hasTrill = false;
                fx.trillFret = 0;
            }
        }
        // The points may be spread over several properties in any order, so they are joined only
        // when the whole note has been read.
        if (fx.hasBend)
            bend.appendTo (fx.bendPoints);
        if (variant == Variant::gp7)
        {
            const int o = bend.origin.value, m = bend.middle1.value, d = bend.destination.value;
            fx.bendType = 0;
            if (fx.hasBend)
            {
                // Back to the document's scale, where 100 is four quarter tones: from 0 to 4 gives
                // 100.
                fx.bendValue = clampToInt (((juce::int64) d - o) * 25);
                // With a raised origin, a steady fall is tested first: 4, 2, 0 gives 5, while 4,
                // 4, 0 gives 11 and 4, 4, 6 gives 12. From an origin of 0, a raised destination
                // gives 1 and a destination of 0 gives 2.
                if (o > 0)
                    fx.bendType = (m < o && d < m) ? 5 : (d > o ? 12 : (d == 0 ? 11 : 0));
                else if (o == 0)
                    fx.bendType = d > 0 ? 1 : (d == 0 ? 2 : 0);
                else if (d == 0)
                    fx.bendType = 8;
            }
        }
        context.noteById.try_emplace (note.gpifNoteId, context.notes.size());
        context.notes.push_back (std::move (note));
    }
}

// Names that match none of the cases are offered to the bend, whose refusal is ignored, so unknown
// properties pass without effect. String numbers stay as the document counts them, 0 for the
// lowest, until assembly turns them round.
void KSGpifReader::readGpifNoteProperties (const juce::XmlElement& e, KSTabNote& note, Points& bend)
{
    auto& fx = note.effect;
    for (const auto* p : e.getChildIterator())
    {
        if (! p->hasAttribute ("name"))
            continue;
        const auto name = p->getStringAttribute ("name");
        if (name == "String")
            note.string = childInt (*p, "String");
        else if (name == "Fret")
            note.fret = childInt (*p, "Fret");
        else if (name == "Midi")
        {
            // The GP7 trill calculation in readGpifNotes depends on this number.
            if (variant == Variant::gp7)
                note.midiNumber = childInt (*p, "Number");
        }
        else if (name == "Tapped")
            note.isTapped = true;
        else if (name == "HarmonicType")
        {
            if (const auto* type = p->getChildByName ("HType"))
            {
                fx.hasHarmonic = true;
                fx.harmonicType = type->getAllSubText() == "Natural" ? 0 : 1;
            }
        }
        else if (name == "HarmonicFret")
        {
            if (const auto* fret = p->getChildByName ("HFret"))
                fx.harmonicData = parseInt (fret->getAllSubText());
        }
        else if (name == "PalmMuted")
        {
            // The property alone doesn't mute; it needs an "Enable" element inside.
            if (p->getChildByName ("Enable") != nullptr)
                fx.palmMute = true;
        }
        else if (name == "Muted")
        {
            if (p->getChildByName ("Enable") != nullptr)
                fx.isDeadNote = true;
        }
        else if (name == "Bended")
            fx.hasBend = true;
        else if (name == "HopoOrigin")
            fx.hammer = true;
        else if (name == "Slide")
        {
            fx.hasSlide = true;
            if (const auto* flags = p->getChildByName ("Flags"))
            {
                const int f = parseInt (flags->getAllSubText());
                // Goes from the lowest bit up and overwrites, so 3 sets bits 0 and 1 and ends as
                // type 0, while 4 gives type 2. Without any known bit the slide keeps its default
                // type.
                for (size_t bit = 0; bit < std::size (slideTypeOfBit); ++bit)
                    if ((f & (1 << bit)) != 0)
                        fx.slideType = slideTypeOfBit[bit];
            }
        }
        else
            bend.readProperty (name, bendPointNames, *p);
    }
}

//==============================================================================
void KSGpifReader::assembleGpifSong (KSTabSong& song)
{
    auto& c = context;

    // Notes into beats.
    for (auto& beat : c.beats)
    {
        // An id without a note leaves its slot as a bare placeholder.
        for (auto& slot : beat.voices[0].notes)
        {
            const auto found = c.noteById.find (slot.gpifNoteId);
            if (found == c.noteById.end())
                continue;
            // A copy, since more than one beat may name the same note. Velocity and tremolo belong
            // to the beat and are set afterwards, because the copy overwrites the whole slot.
            slot = c.notes[found->second];
            slot.velocity = beat.dynamicVelocity;
            if (beat.hasTremoloPicking)
            {
                slot.effect.hasTremoloPicking = true;
                slot.effect.tremoloPickingDuration = beat.tremoloPickingDuration;
            }
            if (slot.isTapped)
                beat.effect.tapping = true;
            applyNoteToBeat (slot, beat);
        }
        if (bassLayout)
            beat.effect.strokeDirection = 0;
    }

    // Beats into voices, grace beats folded into the beat that follows them.
    for (auto& voice : c.voices)
    {
        // Has to follow the loop over the beats: these are copies, and notes resolved later would
        // not reach them.
        for (auto& slot : voice.beats)
        {
            const auto found = c.beatById.find (slot.gpifBeatId);
            if (found != c.beatById.end())
                slot = c.beats[found->second];
        }
        auto& beats = voice.beats;
        // No step in the loop header, since erasing a grace beat moves the next one to index i.
        for (size_t i = 0; i < beats.size();)
        {
            if (! beats[i].isGraceBeat)
            {
                ++i;
                continue;
            }
            const auto& grace = beats[i];
            // A grace needs a following beat, and notes on both sides, to have a note to sit on;
            // otherwise it is just removed. Of two graces in a row, fret 3 and then 5, the first
            // is folded into the second and goes with it, so the main note gets 5.
            if (i + 1 < beats.size() && ! grace.voices[0].notes.empty() && ! beats[i + 1].voices[0].notes.empty())
            {
                auto& fx = beats[i + 1].voices[0].notes[0].effect;
                fx.hasGrace = true;
                fx.graceVelocity = grace.dynamicVelocity;
                fx.graceFret = grace.voices[0].notes[0].fret;
                fx.graceTransition = 1;
            }
            // Ends the life of `grace`, which refers into this list, so everything needed from it
            // is copied before.
            beats.erase (beats.begin() + (std::ptrdiff_t) i);
        }
    }

    // Measure starts follow the time signatures from the first measure on.
    juce::int64 start = KSTabTicks::firstMeasureStart;
    for (auto& h : song.measureHeaders)
    {
        // The sum runs in 64 bits and is capped before the cast. In 4/4, measures lie 3840 ticks
        // apart.
        h.start = (int) start;
        start = std::min (maxTick, start + measureTicks (h));
    }

    // Voices into track measures, then the layout.
    for (auto& track : song.tracks)
    {
        // A measure beyond the master bars has no header to play or draw by.
        if (track.measures.size() > song.measureHeaders.size())
            track.measures.resize (song.measureHeaders.size());
        // After the cut above, l is a valid index for the headers as well.
        for (size_t l = 0; l < track.measures.size(); ++l)
        {
            auto& m = track.measures[l];
            if (m.gpifVoiceId == emptyBar)
            {
                m = restBar (song.measureHeaders[l]);
                continue;
            }
            // Copied, so bars that share a voice each get their own beats. An id without a voice
            // leaves the measure without beats.
            const auto found = c.voiceById.find (m.gpifVoiceId);
            if (found != c.voiceById.end())
                m = c.voices[found->second];
        }
        // Such a track keeps its resolved measures but gets no beat starts, ties or layout below.
        if (track.hasTwoStaves)
            continue;

        const int stringCount = (int) track.strings.size();
        KSTabTrackLayout layout;
        // The place of the latest note that ties onward, kept across bar lines and started afresh
        // for each track.
        int tieMeasure = 0, tieBeat = 0;
        bool tieLetRing = false;
        for (int l = 0; l < (int) track.measures.size(); ++l)
        {
            auto& m = track.measures[(size_t) l];
            // Set only now, because the voice copied above replaced the whole measure.
            m.header = song.measureHeaders[(size_t) l];
            juce::int64 beatStart = m.header.start;
            for (auto& beat : m.beats)
            {
                beat.start = (int) beatStart;
                beatStart = std::min (maxTick, beatStart + beat.ticks());
            }
            // Comes after the beats have their starts and before the measure is placed in the
            // layout.
            m.finalise();
            layout.placeMeasure (track, l);

            for (int b = 0; b < (int) m.beats.size(); ++b)
            {
                auto& notes = m.beats[(size_t) b].voices[0].notes;
                // Tied notes are pointed to their source before this beat can become one itself,
                // so a note in the middle of a chain refers back, not to itself. A note held from
                // beat 3 of measure 0 gives the tied one in measure 1 the source 0, 3.
                for (auto& n : notes)
                    if (n.isTied)
                    {
                        n.tieSourceMeasure = tieMeasure;
                        n.tieSourceBeat = tieBeat;
                        if (tieLetRing)
                            n.effect.letRing = true;
                    }
                // The document counts strings from the lowest; the song from the highest.
                for (auto& n : notes)
                    n.string = stringCount - n.string;
                // Drops notes on strings the track doesn't have: with six strings, a document
                // string of 6 would become 0. This comes before the search for tie origins, so a
                // removed note can't become a source.
                notes.erase (std::remove_if (notes.begin(), notes.end(),
                                             [stringCount] (const KSTabNote& n)
                                             { return n.string < 1 || n.string > stringCount; }),
                             notes.end());
                // One source is kept for the whole track, not one per string; with several such
                // notes in a beat, the last decides whether the tie rings on.
                for (const auto& n : notes)
                    if (n.tieContinues)
                    {
                        tieMeasure = l;
                        tieBeat = b;
                        tieLetRing = n.effect.letRing;
                    }
            }
        }
        // Called once per track, after all its measures have been placed.
        layout.finish (track);
    }
}
