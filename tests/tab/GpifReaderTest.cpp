// The GPIF score reader: the document rules, the beat and note rows, the
// assembly and layout, and the documents that used to break the model.

#include "tab/KSGpifReader.h"
#include "tests/tab/GpifTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace gpiftest;
using Variant = KSGpifReader::Variant;

namespace
{
    KSTabSong read (const std::string& doc, Variant v = Variant::gpx, bool bass = false)
    {
        KSTabSong song;
        // A new reader for each document, so nothing from an earlier parse can reach the next one.
        // A failed parse is reported together with the document, and the song is still returned.
        KSGpifReader reader (v, bass);
        EXPECT_TRUE (reader.parse (doc.data(), doc.size(), song)) << doc;
        return song;
    }

    // Takes the variant from the score itself, so a document built in the GP7 form is not read as
    // a GPX one by mistake.
    KSTabSong read (const Score& s, bool bass = false) { return read (s.build(), s.gp7 ? Variant::gp7 : Variant::gpx, bass); }

    // The checked at() throws when a level is missing, which fails the test instead of reading
    // past a vector. The result refers into the song, so a caller either keeps the song in a
    // variable or copies what it needs within the same expression.
    const KSTabBeat& beat0 (const KSTabSong& s) { return s.tracks.at (0).measures.at (0).beats.at (0); }
    const KSTabNote& note0 (const KSTabSong& s) { return beat0 (s).voices.at (0).notes.at (0); }

    // One beat with one note, the beat's and the note's parts given.
    std::string oneNote (const std::string& beatExtra, const std::string& noteBody, const std::string& pitches = "40 45 50 55 59 64",
                         const std::string& rhythm = "<NoteValue>Quarter</NoteValue>")
    {
        // The tuning in both variants' places: each reads its own.
        const auto tuning = "<Properties>" + property ("Tuning", "Pitches", pitches) + "</Properties>";
        // The parts are linked by id: the bar names voice 0, the voice beat 0, the beat rhythm 0
        // and note 0. In the bar's list -1 stands for an empty voice. The caller's beat parts
        // follow the Notes element, while noteBody is the whole content of the note.
        return gpif ("<Tracks><Track id=\"0\">" + tuning + "<Staves><Staff>" + tuning + "</Staff></Staves></Track></Tracks><MasterBars><MasterBar><Time>4/4</Time></MasterBar></MasterBars>"
                       "<Bars><Bar><Voices>0 -1</Voices></Bar></Bars><Voices><Voice id=\"0\"><Beats>0</Beats></Voice></Voices>"
                       "<Beats><Beat id=\"0\"><Rhythm ref=\"0\"/><Notes>0</Notes>"
                     + beatExtra + "</Beat></Beats><Notes><Note id=\"0\">" + noteBody
                     + "</Note></Notes><Rhythms><Rhythm id=\"0\">" + rhythm + "</Rhythm></Rhythms>");
    }

    // The string counts from 0 for the lowest one, as GPIF does. Further properties go into the
    // same Properties element, while elements such as Trill or Tie are appended by the caller
    // behind it.
    std::string noteOn (int string, int fret, const std::string& moreProperties = {})
    {
        return "<Properties>" + property ("String", "String", std::to_string (string))
               + property ("Fret", "Fret", std::to_string (fret)) + moreProperties + "</Properties>";
    }
}

TEST (GpifReader, IntegersAndItemsFollowTheTextRules)
{
    // Leading blanks and a sign are accepted, then digits are read up to the first other
    // character: 100.000000 gives 100 and -7x gives -7. Text without digits gives 0, and a number
    // too large for an int stops at its limit instead of wrapping.
    const std::pair<const char*, int> ints[] = { { "100.000000", 100 }, { "", 0 }, { "  -7x", -7 }, { "+3", 3 },
                                                 { "abc", 0 }, { "99999999999", INT_MAX }, { "-99999999999", INT_MIN } };
    for (const auto& [text, expected] : ints)
        EXPECT_EQ (KSGpifReader::parseInt (text), expected) << text;

    // Two blanks in a row enclose an empty item. It is kept, because dropping it would shift the
    // items behind it, as the tuning 40, nothing, 45 shows in the next test.
    EXPECT_EQ (KSGpifReader::splitItems ("40  45"), juce::StringArray ({ "40", "", "45" }));
    EXPECT_EQ (KSGpifReader::splitItems ("1\n2\t3\r4"), juce::StringArray ({ "1", "2", "3", "4" }));
    EXPECT_TRUE (KSGpifReader::splitItems ("").isEmpty());
}

TEST (GpifReader, SongTextsTempoAndTunings)
{
    // Five automations compete for the tempo. The one in bar 2, the one of another type and the
    // one at position 0.5 must lose, and of the two at bar 0, position 0 the earlier wins, so 95
    // is kept and not 90. From a value such as 95 2 only the first number becomes the tempo.
    const auto song = read (gpif ("<Score><Title>My Song</Title><SubTitle>Live</SubTitle><Tabber>Me</Tabber></Score>"
                                  "<MasterTrack><Automations>"
                                  "<Automation><Type>Tempo</Type><Bar>2</Bar><Position>0</Position><Value>240 2</Value></Automation>"
                                  "<Automation><Type>Other</Type><Bar>0</Bar><Value>7</Value></Automation>"
                                  "<Automation><Type>Tempo</Type><Bar>0</Bar><Position>0.5</Position><Value>60 2</Value></Automation>"
                                  "<Automation><Type>Tempo</Type><Bar>0</Bar><Position>0</Position><Value>95 2</Value></Automation>"
                                  "<Automation><Type>Tempo</Type><Bar>0</Bar><Position>0</Position><Value>90 2</Value></Automation>"
                                  "</Automations></MasterTrack>"
                                  "<Tracks><Track id=\"3\"><Name>Lead </Name><Properties>"
                                  + property ("Tuning", "Pitches", "40 45 50 55 59 64") + property ("CapoFret", "Fret", "2")
                                  + "</Properties></Track><Track id=\"4\"><Properties>" + property ("Tuning", "Pitches", "40  45")
                                  + "</Properties></Track></Tracks>"));
    EXPECT_EQ (song.title, "tMy Song");
    // The subtitle is kept as written, without the extra first character that title and author
    // get.
    EXPECT_EQ (song.subtitle, "Live");
    EXPECT_EQ (song.tabAuthor, "tMe");
    // The tempo at the start (bar 0, position 0; the first of equals), not a later change.
    EXPECT_EQ (song.tempo, 95);
    ASSERT_EQ (song.tracks.size(), 2u);
    EXPECT_EQ (song.tracks[0].number, 3);
    // Names are shown from their second character on, as the stored ones of the other formats.
    EXPECT_EQ (song.tracks[0].name, "tLead ");
    // A track without a name stays empty and does not get a lone extra character.
    EXPECT_TRUE (song.tracks[1].name.isEmpty());
    EXPECT_EQ (song.tracks[0].capo, 2);
    // The document lists pitches from the lowest string up, while the model numbers strings from
    // the highest down, so 64, the last in the list, becomes string 1.
    const int expected[6][2] = { { 1, 64 }, { 2, 59 }, { 3, 55 }, { 4, 50 }, { 5, 45 }, { 6, 40 } };
    ASSERT_EQ (song.tracks[0].strings.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (song.tracks[0].strings[(size_t) i].number, expected[i][0]);
        EXPECT_EQ (song.tracks[0].strings[(size_t) i].tuning, expected[i][1]);
    }
    // Three strings, since the empty item between the two blanks counts as one with tuning 0. Read
    // from the end, the list gives 45, 0, 40.
    ASSERT_EQ (song.tracks[1].strings.size(), 3u);
    EXPECT_EQ (song.tracks[1].strings[0].tuning, 45);
    EXPECT_EQ (song.tracks[1].strings[1].tuning, 0);
    EXPECT_EQ (song.tracks[1].strings[2].tuning, 40);

    EXPECT_TRUE (read (gpif ("<Score><Title></Title></Score>")).title.isEmpty());
    // Without a tempo automation the song keeps 0, and the player divides by 120.
    const auto noTempo = read (gpif ("<Score/>"));
    EXPECT_EQ (noTempo.tempo, 0);
    EXPECT_EQ (noTempo.playableTempo(), 120);
}

TEST (GpifReader, MasterBarRows)
{
    struct Row
    {
        const char* bars;
        // repeatClose is the count less one: 3 gives 2, and a missing count gives -1. The
        // alternative is a bit mask with ending n at bit n - 1, so endings 1 and 3 give 1 + 4 = 5.
        // Of 0, 99 and 2 only the last is usable and gives 2.
        int numerator, denominator, repeatClose, alternative, tripletFeel;
        bool repeatOpen;
        const char* marker;
    };
    // A time without a slash uses its one number for both parts, so 3 becomes 3/3. A section needs
    // a Text to give a marker, and its Letter alone leaves the marker empty.
    const Row rows[] = {
        { "<MasterBar><Time>6/8</Time></MasterBar>", 6, 8, 0, 0, 0, false, "" },
        { "<MasterBar><Time>3</Time></MasterBar>", 3, 3, 0, 0, 0, false, "" },
        // A signature no measure can have keeps the one before it, 4/4 for the first.
        { "<MasterBar><Time>4/0</Time></MasterBar>", 4, 4, 0, 0, 0, false, "" },
        { "<MasterBar><Time>0/4</Time></MasterBar>", 4, 4, 0, 0, 0, false, "" },
        { "<MasterBar><Time>3/4</Time></MasterBar><MasterBar><Time>4/0</Time></MasterBar>", 3, 4, 0, 0, 0, false, "" },
        { "<MasterBar><Time>3/4</Time></MasterBar><MasterBar><Time>0/4</Time></MasterBar>", 3, 4, 0, 0, 0, false, "" },
        { "<MasterBar><Repeat start=\"true\" end=\"true\" count=\"3\"/></MasterBar>", 4, 4, 2, 0, 0, true, "" },
        { "<MasterBar><Repeat start=\"false\" end=\"true\"/></MasterBar>", 4, 4, -1, 0, 0, false, "" },
        { "<MasterBar><AlternateEndings>1 3</AlternateEndings></MasterBar>", 4, 4, 0, 5, 0, false, "" },
        { "<MasterBar><AlternateEndings>0 99 2</AlternateEndings></MasterBar>", 4, 4, 0, 2, 0, false, "" },
        { "<MasterBar><Section><Text>Intro</Text></Section></MasterBar>", 4, 4, 0, 0, 0, false, "tIntro" },
        { "<MasterBar><Section><Letter>A</Letter></Section></MasterBar>", 4, 4, 0, 0, 0, false, "" },
        { "<MasterBar><TripletFeel>Triplet16th</TripletFeel></MasterBar>", 4, 4, 0, 0, 2, false, "" },
        { "<MasterBar><TripletFeel>Triplet8th</TripletFeel></MasterBar>", 4, 4, 0, 0, 1, false, "" },
        { "<MasterBar><TripletFeel>NoTripletFeel</TripletFeel></MasterBar>", 4, 4, 0, 0, 0, false, "" },
    };
    for (const auto& r : rows)
    {
        const auto song = read (gpif (std::string ("<MasterBars>") + r.bars + "</MasterBars>"));
        ASSERT_FALSE (song.measureHeaders.empty()) << r.bars;
        // The last header is the one under test. In the rows with two bars the first only supplies
        // the signature that the second has to take over.
        const auto& h = song.measureHeaders.back();
        EXPECT_EQ (h.timeSignature.numerator, r.numerator) << r.bars;
        EXPECT_EQ (h.timeSignature.denominator.value, r.denominator) << r.bars;
        EXPECT_EQ (h.repeatClose, r.repeatClose) << r.bars;
        EXPECT_EQ (h.repeatOpen, r.repeatOpen) << r.bars;
        EXPECT_EQ (h.repeatAlternative, r.alternative) << r.bars;
        EXPECT_EQ (h.tripletFeel, r.tripletFeel) << r.bars;
        EXPECT_EQ (h.markerName, juce::String (r.marker)) << r.bars;
        EXPECT_EQ (h.number, (int) song.measureHeaders.size());
        // Whatever the document says, a measure must have a length, as the starts of later
        // measures are built up from it.
        EXPECT_GT (measureTicks (h), 0);
    }
}

TEST (GpifReader, RhythmRows)
{
    struct Row
    {
        const char* rhythm;
        // A quarter is 960 ticks. An eighth in a 3:2 tuplet is 480 * 2 / 3 = 320, one dot makes a
        // quarter 960 * 3 / 2 = 1440, two dots 960 * 7 / 4 = 1680, and a 128th is 3840 / 128 = 30.
        int ticks;
    };
    // An unknown note value falls back to a quarter, 960. That differs from a beat whose rhythm
    // reference finds nothing, which is checked after the loop and gives a whole note.
    const Row rows[] = {
        { "<NoteValue>Eighth</NoteValue><PrimaryTuplet num=\"3\" den=\"2\"/>", 320 },
        { "<NoteValue>Quarter</NoteValue><AugmentationDot count=\"1\"/>", 1440 },
        { "<NoteValue>Quarter</NoteValue><AugmentationDot count=\"2\"/>", 1680 },
        { "<NoteValue>128th</NoteValue>", 30 },
        { "<NoteValue>256th</NoteValue>", 15 },
        { "<NoteValue>Whole</NoteValue>", 3840 },
        { "<NoteValue>Unknown</NoteValue>", 960 },
        // A tuplet without a usable ratio plays as written.
        { "<NoteValue>Eighth</NoteValue><PrimaryTuplet den=\"2\"/>", 480 },
        { "<NoteValue>Eighth</NoteValue><PrimaryTuplet num=\"3\"/>", 480 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (beat0 (read (oneNote ("", noteOn (0, 0), "40 45 50 55 59 64", r.rhythm))).ticks(), r.ticks) << r.rhythm;

    // A Rhythm reference without a match leaves a whole note.
    EXPECT_EQ (beat0 (read (gpif ("<Tracks><Track/></Tracks><MasterBars><MasterBar/></MasterBars><Bars><Bar><Voices>0</Voices></Bar></Bars>"
                                  "<Voices><Voice id=\"0\"><Beats>0</Beats></Voice></Voices><Beats><Beat id=\"0\"><Rhythm ref=\"9\"/></Beat></Beats>")))
                   .ticks(),
               3840);
}

TEST (GpifReader, BeatRows)
{
    struct Row
    {
        const char* beat;
        // The direction is 1 for up and 2 for down, with 0 for no stroke. The tremolo value is
        // four times the written denominator: 1/2 gives 8, 1/4 gives 16 and 1/8 gives 32. The
        // velocity is 80 when the dynamic is missing or unknown.
        int stroke, strokeValue, tremoloValue, velocity;
    };
    // A stroke without a duration of its own gets 64, whether it comes from an Arpeggio or a Brush
    // property. The XProperty is read with or without an id.
    const Row rows[] = {
        { "<Arpeggio>Down</Arpeggio>", 2, 64, 0, 80 },
        { "<Arpeggio>Up</Arpeggio><XProperties><XProperty id=\"1\"><Int>60</Int></XProperty></XProperties>", 1, 32, 0, 80 },
        { "<Arpeggio>Up</Arpeggio><XProperties><XProperty id=\"1\"><Int>30</Int></XProperty></XProperties>", 1, 64, 0, 80 },
        // Slower than any written stroke: clamped where the player can divide by it.
        { "<Arpeggio>Up</Arpeggio><XProperties><XProperty><Int>4000</Int></XProperty></XProperties>", 1, 64, 0, 80 },
        { "<Arpeggio>Up</Arpeggio><XProperties><XProperty><Int>1000</Int></XProperty></XProperties>", 1, 4, 0, 80 },
        { "<Properties><Property name=\"Brush\"><Direction>Up</Direction></Property></Properties>", 1, 64, 0, 80 },
        { "<Tremolo>1/8</Tremolo><Dynamic>PPP</Dynamic>", 0, 0, 32, 15 },
        { "<Tremolo>1/2</Tremolo><Dynamic>FF</Dynamic>", 0, 0, 8, 120 },
        { "<Tremolo>1/4</Tremolo><Dynamic>odd</Dynamic>", 0, 0, 16, 80 },
    };
    for (const auto& r : rows)
    {
        const auto song = read (oneNote (r.beat, noteOn (0, 3)));
        const auto& b = beat0 (song);
        EXPECT_EQ (b.effect.strokeDirection, r.stroke) << r.beat;
        EXPECT_EQ (b.effect.strokeValue, r.strokeValue) << r.beat;
        EXPECT_EQ (b.hasTremoloPicking, r.tremoloValue != 0) << r.beat;
        // The beat only carries the flag, and the value sits on its notes, so the note's field is
        // looked at only in rows that have a tremolo.
        if (r.tremoloValue != 0)
        {
            EXPECT_EQ (note0 (song).effect.tremoloPickingDuration.value, r.tremoloValue) << r.beat;
        }
        // The dynamic is written on the beat, but the model keeps the velocity on each note.
        EXPECT_EQ (note0 (song).velocity, r.velocity) << r.beat;
    }
}

TEST (GpifReader, NoteRows)
{
    struct Row
    {
        const char* body;
        bool staccato, accent, heavy, ghost, letRing, deadNote, palmMute;
        // 6 means no slide, because 0 is already a slide type, the one for flags 3. A Slide
        // property without flags also stays at 6.
        int slideType;
    };
    // Accent is a set of bits: 12 is 8 + 4 and sets both accents, while 1 sets staccato alone. A
    // Muted property counts only with its Enable element. These bodies name no string, yet the
    // note must be kept, or note0 would throw.
    const Row rows[] = {
        { "<Accent>12</Accent>", false, true, true, false, false, false, false, 6 },
        { "<Accent>1</Accent><AntiAccent>normal</AntiAccent><LetRing/>", true, false, false, true, true, false, false, 6 },
        { "<Properties><Property name=\"Muted\"><Enable/></Property><Property name=\"PalmMuted\"><Enable/></Property></Properties>",
          false, false, false, false, false, true, true, 6 },
        { "<Properties><Property name=\"Muted\"/></Properties>", false, false, false, false, false, false, false, 6 },
        { "<Properties><Property name=\"Slide\"><Flags>3</Flags></Property></Properties>", false, false, false, false, false, false, false, 0 },
        { "<Properties><Property name=\"Slide\"><Flags>12</Flags></Property></Properties>", false, false, false, false, false, false, false, 3 },
        { "<Properties><Property name=\"Slide\"/></Properties>", false, false, false, false, false, false, false, 6 },
    };
    for (const auto& r : rows)
    {
        // Copies the effect, as the song it belongs to is a temporary that ends with this
        // statement.
        const auto fx = note0 (read (oneNote ("", r.body))).effect;
        EXPECT_EQ (fx.staccato, r.staccato) << r.body;
        EXPECT_EQ (fx.isAccented, r.accent) << r.body;
        EXPECT_EQ (fx.isHeavyAccented, r.heavy) << r.body;
        EXPECT_EQ (fx.isGhostNote, r.ghost) << r.body;
        EXPECT_EQ (fx.letRing, r.letRing) << r.body;
        EXPECT_EQ (fx.isDeadNote, r.deadNote) << r.body;
        EXPECT_EQ (fx.palmMute, r.palmMute) << r.body;
        EXPECT_EQ (fx.slideType, r.slideType) << r.body;
    }
}

TEST (GpifReader, FretCountAndMidiNumberComeFromGp7DocumentsOnly)
{
    // One document with both GP7 values in it is read twice, so a difference in the results can
    // only come from the variant.
    const auto doc = oneNote ("", noteOn (0, 3, property ("Midi", "Number", "43")));
    const auto withFrets = [&doc]
    {
        auto d = doc;
        const std::string pitches = "<Property name=\"Tuning\">";
        // Adds the fret count in front of each Tuning, as oneNote writes the tuning in two places.
        // The insertion pushes the Tuning just found to the right, and the step of 60 has to pass
        // its new start, or the search would find the same one without end.
        for (size_t at = d.find (pitches); at != std::string::npos; at = d.find (pitches, at + 60))
            d.insert (at, property ("FretCount", "Number", "24"));
        return d;
    }();
    for (auto v : { Variant::gpx, Variant::gp7 })
    {
        const auto song = read (withFrets, v);
        EXPECT_EQ (song.tracks.at (0).fretCount, v == Variant::gp7 ? 24 : 0);
        EXPECT_EQ (note0 (song).midiNumber, v == Variant::gp7 ? 43 : 0);
    }
}

TEST (GpifReader, TrillFretsPerVariant)
{
    struct Row
    {
        Variant variant;
        bool bass;
        // The trill's pitch as a MIDI number. The expected fret is this pitch less that of the
        // open string.
        int gpifString, fret, midi, pitch;
        bool hasTrill;
        int trillFret;
    };
    // GPX measures from a fixed open pitch: on string 1 a guitar has 45 and 52 - 45 = 7, while a
    // bass has 33 and 40 - 33 = 7, although the document's tuning says 45 both times. GP7 works
    // from the note itself: MIDI 50 at fret 5 puts the open string at 45, again 7.
    const Row rows[] = {
        { Variant::gpx, false, 1, 0, 0, 52, true, 7 },
        { Variant::gpx, true, 1, 0, 0, 40, true, 7 },
        // A seventh string has no open pitch to measure from: no trill.
        { Variant::gpx, false, 6, 0, 0, 52, false, 0 },
        { Variant::gp7, false, 3, 5, 50, 52, true, 7 },
    };
    for (const auto& r : rows)
    {
        // Only the GP7 rows get a MIDI number, so the GPX rows have to manage with string and
        // fret.
        const auto midi = r.variant == Variant::gp7 ? property ("Midi", "Number", std::to_string (r.midi)) : std::string();
        const auto doc = oneNote ("", noteOn (r.gpifString, r.fret, midi) + "<Trill>" + std::to_string (r.pitch) + "</Trill>",
                                  "40 45 50 55 59 64 69");
        const auto fx = note0 (read (doc, r.variant, r.bass)).effect;
        EXPECT_EQ (fx.hasTrill, r.hasTrill);
        EXPECT_EQ (fx.trillFret, r.trillFret);
        if (r.hasTrill)
        {
            // The document gives only the pitch of a trill, so its duration is a fixed 32nd.
            EXPECT_EQ (fx.trillDuration.value, 32);
        }
    }
}

TEST (GpifReader, BendCurvesDoNotDependOnPropertyOrder)
{
    const auto f = [] (const char* name, int v) { return property (name, "Float", std::to_string (v)); };
    const auto bended = property ("Bended", "Enable", "");
    // The same six values in two orders, with the middle value first here and the origin first
    // below. A reader that built points while walking the properties could let a later origin
    // overwrite the middle.
    const auto middleFirst = bended + f ("BendMiddleValue", 50) + f ("BendOriginValue", 25) + f ("BendDestinationValue", 0)
                             + f ("BendMiddleOffset1", 30) + f ("BendMiddleOffset2", 30) + f ("BendDestinationOffset", 60);
    const auto originFirst = bended + f ("BendOriginValue", 25) + f ("BendMiddleValue", 50) + f ("BendDestinationValue", 0)
                             + f ("BendMiddleOffset1", 30) + f ("BendMiddleOffset2", 30) + f ("BendDestinationOffset", 60);
    for (auto v : { Variant::gpx, Variant::gp7 })
    {
        const auto a = note0 (read (oneNote ("", noteOn (0, 5, middleFirst)), v)).effect;
        const auto b = note0 (read (oneNote ("", noteOn (0, 5, originFirst)), v)).effect;
        // Origin, middle and destination. Both middle offsets are 30, so they give one point and
        // not two.
        ASSERT_EQ (a.bendPoints.size(), 3u);
        ASSERT_EQ (b.bendPoints.size(), a.bendPoints.size());
        for (size_t i = 0; i < a.bendPoints.size(); ++i)
        {
            EXPECT_EQ (a.bendPoints[i].position, b.bendPoints[i].position);
            EXPECT_EQ (a.bendPoints[i].value, b.bendPoints[i].value);
        }
        // Bend values are counted in steps of 25: 25 gives 1, 50 gives 2 and, further down, 100
        // gives 4.
        EXPECT_EQ (a.bendPoints[0].value, 1);
        EXPECT_EQ (a.bendPoints[1].value, 2);
        EXPECT_EQ (a.bendType, b.bendType);
    }

    // Origin 0 at 0, destination 100 at 60: points (0, 0) and (720, 4); the GP7 document says what kind.
    const auto rise = bended + f ("BendOriginValue", 0) + f ("BendDestinationValue", 100) + f ("BendDestinationOffset", 60);
    for (auto v : { Variant::gpx, Variant::gp7 })
    {
        const auto fx = note0 (read (oneNote ("", noteOn (0, 5, rise)), v)).effect;
        ASSERT_EQ (fx.bendPoints.size(), 2u);
        EXPECT_EQ (fx.bendPoints[1].position, 720);
        EXPECT_EQ (fx.bendPoints[1].value, 4);
        // The GPX variant leaves type and value at 0 and delivers only the points, which come out
        // the same in both variants.
        EXPECT_EQ (fx.bendType, v == Variant::gp7 ? 1 : 0);
        EXPECT_EQ (fx.bendValue, v == Variant::gp7 ? 100 : 0);
    }
}

TEST (GpifReader, TremoloBarPerVariant)
{
    // The GP7 form is one element with attributes. The two middle offsets are equal again, which
    // gives three points.
    const auto b7 = read (oneNote ("<Whammy originValue=\"0\" middleValue=\"-50\" destinationValue=\"0\" originOffset=\"0\" "
                                   "middleOffset1=\"30\" middleOffset2=\"30\" destinationOffset=\"100\"/>",
                                   noteOn (0, 5)),
                          Variant::gp7);
    const auto& fx = beat0 (b7).effect;
    ASSERT_TRUE (fx.hasTremoloBar);
    ASSERT_EQ (fx.tremoloBarPoints.size(), 3u);
    // The scales are those of the bends: offset 30 gives 360 and 100 gives 1200, and the value -50
    // gives -2. Values below zero keep their sign.
    EXPECT_EQ (fx.tremoloBarPoints[1].position, 360);
    EXPECT_EQ (fx.tremoloBarPoints[1].value, -2);
    EXPECT_EQ (fx.tremoloBarPoints[2].position, 1200);
    EXPECT_EQ (fx.tremoloBarType, 6);

    // The GPX document writes it as beat properties; its middle value leaves the origin alone.
    const auto f = [] (const char* name, int v) { return property (name, "Float", std::to_string (v)); };
    // The middle value stands before the origin on purpose, so a reader that mixed the two up
    // would show -4 in the first point. No destination value is given, and the third point must
    // exist all the same.
    const auto gpx = read (oneNote ("<Properties>" + property ("WhammyBar", "Enable", "") + f ("WhammyBarMiddleValue", -100)
                                        + f ("WhammyBarOriginValue", 0) + f ("WhammyBarMiddleOffset1", 50)
                                        + f ("WhammyBarMiddleOffset2", 50) + f ("WhammyBarDestinationOffset", 100) + "</Properties>",
                                    noteOn (0, 5)));
    const auto& gfx = beat0 (gpx).effect;
    ASSERT_EQ (gfx.tremoloBarPoints.size(), 3u);
    EXPECT_EQ (gfx.tremoloBarPoints[0].value, 0);
    EXPECT_EQ (gfx.tremoloBarPoints[1].value, -4);
    EXPECT_EQ (gfx.tremoloBarPoints[1].position, 600);
    // The GP7 element is not read from a GPX document, nor the properties from a GP7 one.
    EXPECT_FALSE (beat0 (read (oneNote ("<Whammy originValue=\"50\"/>", noteOn (0, 5)))).effect.hasTremoloBar);
}

TEST (GpifReader, AssemblyFoldsGraceBeatsAndCarriesDynamics)
{
    // Voice: grace (fret 2, PP), main (fret 5, no dynamic), grace at the end.
    const auto song = read (gpif (
        "<Tracks><Track><Properties>" + property ("Tuning", "Pitches", "40 45 50 55 59 64")
        + "</Properties></Track></Tracks><MasterBars><MasterBar/></MasterBars><Bars><Bar><Voices>0</Voices></Bar></Bars>"
          "<Voices><Voice id=\"0\"><Beats>1 2 3</Beats></Voice></Voices><Beats>"
          "<Beat id=\"1\"><GraceNotes>BeforeBeat</GraceNotes><Dynamic>PP</Dynamic><Notes>10</Notes></Beat>"
          "<Beat id=\"2\"><Notes>11 12</Notes></Beat>"
          "<Beat id=\"3\"><GraceNotes>OnBeat</GraceNotes><Notes>10</Notes></Beat></Beats><Notes>"
        + std::string ("<Note id=\"10\">") + noteOn (0, 2) + "</Note><Note id=\"11\">" + noteOn (1, 5)
        + "</Note><Note id=\"12\">" + noteOn (2, 7) + "</Note></Notes>"));
    const auto& beats = song.tracks.at (0).measures.at (0).beats;
    // Three beats go in and one comes out. The first grace beat is folded into the beat behind it,
    // and the last one has no beat to join and is dropped.
    ASSERT_EQ (beats.size(), 1u);
    const auto& notes = beats[0].voices[0].notes;
    // The grace note lies on GPIF string 0 and the main notes on 1 and 2, so they are not matched
    // by string: the first note of the beat takes the grace and the second stays without.
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_TRUE (notes[0].effect.hasGrace);
    EXPECT_EQ (notes[0].effect.graceFret, 2);
    EXPECT_EQ (notes[0].effect.graceVelocity, 30);
    EXPECT_EQ (notes[0].effect.graceTransition, 1);
    EXPECT_FALSE (notes[1].effect.hasGrace);
    // A beat without a dynamic takes the one before it.
    EXPECT_EQ (notes[0].velocity, 30);
    // GPIF strings count from the lowest: 1 is the fifth string of six, 2 the fourth.
    EXPECT_EQ (notes[0].string, 5);
    EXPECT_EQ (notes[1].string, 4);
}

TEST (GpifReader, TheFirstOfTwoEqualIdsCounts)
{
    // Each doubled id has a second version that would show: a voice with two beats, a beat with
    // two notes, a note at fret 9 and a whole-note rhythm. The four checks below each catch one of
    // them.
    const auto song = read (gpif (
        "<Tracks><Track><Properties>" + property ("Tuning", "Pitches", "40 45 50 55 59 64")
        + "</Properties></Track></Tracks><MasterBars><MasterBar/></MasterBars><Bars><Bar><Voices>4</Voices></Bar></Bars>"
          "<Voices><Voice id=\"4\"><Beats>1</Beats></Voice><Voice id=\"4\"><Beats>1 1</Beats></Voice></Voices>"
          "<Beats><Beat id=\"1\"><Rhythm ref=\"0\"/><Notes>10</Notes></Beat><Beat id=\"1\"><Notes>10 10</Notes></Beat></Beats>"
          "<Notes><Note id=\"10\">"
        + noteOn (0, 2) + "</Note><Note id=\"10\">" + noteOn (0, 9)
        + "</Note></Notes><Rhythms><Rhythm id=\"0\"><NoteValue>Half</NoteValue></Rhythm><Rhythm id=\"0\"><NoteValue>Whole</NoteValue></Rhythm></Rhythms>"));
    const auto& beats = song.tracks.at (0).measures.at (0).beats;
    ASSERT_EQ (beats.size(), 1u);
    // A half note is 1920 ticks. The second rhythm would give 3840, and a beat without its rhythm
    // would give 3840 too.
    EXPECT_EQ (beats[0].ticks(), 1920);
    ASSERT_EQ (beats[0].voices[0].notes.size(), 1u);
    EXPECT_EQ (beats[0].voices[0].notes[0].fret, 2);
}

TEST (GpifReader, LayoutStartsAndTies)
{
    Score s;
    s.masterBars = 2;
    const auto song = read (s);
    const auto& track = song.tracks.at (0);
    ASSERT_EQ (track.measures.size(), 2u);
    const auto& m0 = track.measures[0];
    EXPECT_EQ (m0.layoutX, 8);
    // The first beat stands 43 behind the measure's x of 8, and each quarter takes 21. Four of
    // them end at 51 + 4 * 21 = 135, which is where the next measure begins.
    const int xs[] = { 51, 72, 93, 114 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (m0.beats[(size_t) i].layoutX, xs[i]);
    EXPECT_EQ (track.measures[1].layoutX, 135);
    // Starts follow the measures: 960, then one 4/4 measure later.
    EXPECT_EQ (song.measureHeaders[1].start, 960 + 3840);
    // The song starts at tick 960 and not at 0, so the third quarter lies at 960 + 2 * 960.
    EXPECT_EQ (m0.beats[2].start, 960 + 1920);
    EXPECT_EQ (track.measures[1].beats[0].start, 960 + 3840);
    EXPECT_EQ (note0 (song).string, 6);

    Score one;
    EXPECT_EQ (read (one).tracks[0].layoutWidth, 146);

    // A tie from beat 0 of measure 0 reaches the tied note in beat 2 of measure 1.
    const auto tie = [] (const char* attrs) { return std::string ("<Tie ") + attrs + "/>"; };
    // Note 1 sits on another string and fills the beats between the two tied notes. The search for
    // the source has to go back past these beats and over the bar line until it meets the same
    // string.
    const auto doc = gpif (
        "<Tracks><Track><Properties>" + property ("Tuning", "Pitches", "40 45 50 55 59 64")
        + "</Properties></Track></Tracks><MasterBars><MasterBar><Repeat start=\"true\"/></MasterBar><MasterBar/></MasterBars>"
          "<Bars><Bar><Voices>0</Voices></Bar><Bar><Voices>1</Voices></Bar></Bars>"
          "<Voices><Voice id=\"0\"><Beats>0 1</Beats></Voice><Voice id=\"1\"><Beats>1 1 2</Beats></Voice></Voices>"
          "<Beats><Beat id=\"0\"><Notes>0</Notes></Beat><Beat id=\"1\"><Notes>1</Notes></Beat><Beat id=\"2\"><Notes>2</Notes></Beat></Beats>"
          "<Notes><Note id=\"0\">"
        + noteOn (0, 3) + "<LetRing/>" + tie ("origin=\"true\"") + "</Note><Note id=\"1\">" + noteOn (5, 1)
        + "</Note><Note id=\"2\">" + noteOn (0, 3) + tie ("destination=\"true\"") + "</Note></Notes>");
    const auto tied = read (doc);
    const auto& m = tied.tracks[0].measures;
    // The repeat-open first measure: 3 once, its first beat 5 further.
    EXPECT_EQ (m[0].beats[0].layoutX, 8 + 3 + 5 + 20 + 20);
    // The source is stored as measure and beat indexes, both counted from 0.
    const auto& n = m[1].beats[2].voices[0].notes[0];
    EXPECT_EQ (n.tieSourceMeasure, 0);
    EXPECT_EQ (n.tieSourceBeat, 0);
    // Only the source note has LetRing in the document, so the tied note must have taken it over.
    EXPECT_TRUE (n.effect.letRing);
}

TEST (GpifReader, DealsBarsToStavesAndDropsWhatNoHeaderHolds)
{
    // Two tracks, the first with two staves; bars B0..B5 go 0, 0, 1, 0, 0, 1,
    // and only the first staff's bars become measures.
    std::string bars;
    // Each bar names a voice with the bar's own index. No such voices are defined, but the id kept
    // in the measure tells which bar it was made from.
    for (int b = 0; b < 6; ++b)
        bars += "<Bar><Voices>" + std::to_string (b) + " -1</Voices></Bar>";
    const auto headers = std::string ("<MasterBars>") + "<MasterBar/><MasterBar/></MasterBars>";
    // The GPX document lists no staves, so the piano instrument is what gives the first track two
    // of them.
    const auto song = read (gpif ("<Tracks><Track><Instrument ref=\"pno-gs\"/></Track><Track/></Tracks>" + headers
                                  + "<Bars>" + bars + "</Bars>"));
    ASSERT_EQ (song.tracks.size(), 2u);
    EXPECT_TRUE (song.tracks[0].hasTwoStaves);
    EXPECT_EQ (song.tracks[0].layoutWidth, 0);
    ASSERT_EQ (song.tracks[0].measures.size(), 2u);
    // One master bar uses up three bars, two for the first track and one for the second. The first
    // track therefore gets bars 0 and 3, the second 2 and 5, and the second staff's bars 1 and 4
    // become no measure.
    EXPECT_EQ (song.tracks[0].measures[0].gpifVoiceId, 0);
    EXPECT_EQ (song.tracks[0].measures[1].gpifVoiceId, 3);
    ASSERT_EQ (song.tracks[1].measures.size(), 2u);
    EXPECT_EQ (song.tracks[1].measures[0].gpifVoiceId, 2);
    EXPECT_EQ (song.tracks[1].measures[1].gpifVoiceId, 5);

    // A GP7 track lists its staves; one with two is dealt two bars too.
    const auto gp7 = read (gpif ("<Tracks><Track><Staves><Staff/><Staff/></Staves></Track><Track><Staves><Staff/></Staves></Track></Tracks>"
                                 + headers + "<Bars>" + bars + "</Bars>"),
                           Variant::gp7);
    EXPECT_TRUE (gp7.tracks[0].hasTwoStaves);
    EXPECT_EQ (gp7.tracks[0].measures[1].gpifVoiceId, 3);
    EXPECT_EQ (gp7.tracks[1].measures[1].gpifVoiceId, 5);

    // A one-track score with more bars than master bars keeps one measure per master bar.
    Score s;
    s.masterBars = 2;
    auto doc = s.build();
    // Removes the first master bar and leaves both bars, so the second bar has no header to belong
    // to.
    doc.replace (doc.find ("<MasterBar>"), std::string ("<MasterBar><Time>4/4</Time></MasterBar>").size(), "");
    const auto extra = read (doc);
    EXPECT_EQ (extra.measureHeaders.size(), 1u);
    EXPECT_EQ (extra.tracks[0].measures.size(), 1u);
}

TEST (GpifReader, ABarOfEmptyVoicesIsARestOfItsMasterBar)
{
    // Bar 1 of every track has only empty voices; bar 2 must keep its own master bar (3/4, repeat end).
    struct Row
    {
        const char* time;
        // The rest is one beat whose duration may be repeated: value and dot give one unit, and
        // times says how often it counts. 3/4 and 6/8 are both a dotted half, 2880 ticks, 5/4 is
        // five quarters, 4800, and 7/8 is seven eighths, 3360.
        int value;
        bool dotted;
        int times;
    };
    const Row rows[] = { { "4/4", 1, false, 1 }, { "3/4", 2, true, 1 }, { "6/8", 2, true, 1 }, { "5/4", 4, false, 5 },
                         { "7/8", 8, false, 7 } };
    // The same rule has to hold in both variants, whose documents are built differently.
    for (const auto& r : rows)
        for (auto v : { Variant::gpx, Variant::gp7 })
        {
            SCOPED_TRACE (testing::Message() << r.time << (v == Variant::gp7 ? " gp7" : " gpx"));
            Score s;
            s.gp7 = v == Variant::gp7;
            s.tracks = 2;
            s.masterBars = 3;
            auto doc = s.build();
            // The second master bar in the row's time, the third in 3/4 closing a repeat.
            const auto replaceNth = [&doc] (const std::string& what, int n, const std::string& with)
            {
                size_t at = 0;
                // Counts hits from 0, so n = 2 means the third. The text has to occur often
                // enough, since replace throws when nothing was found.
                for (int i = 0; i <= n; ++i)
                    at = doc.find (what, i == 0 ? 0 : at + 1);
                doc.replace (at, what.size(), with);
            };
            // The third time goes first. If the second were replaced before it, only two 4/4 would
            // be left in most rows and the third could no longer be found as number 2.
            replaceNth ("<Time>4/4</Time>", 2, "<Time>3/4</Time><Repeat start=\"false\" end=\"true\" count=\"2\"/>");
            replaceNth ("<Time>4/4</Time>", 1, std::string ("<Time>") + r.time + "</Time>");
            // With two tracks the bars of the second master bar name the voices 2 and 3. The
            // leading ">" ties the match to the start of the list, so a number that merely ends in
            // 2 or 3 is not hit.
            for (int t = 0; t < 2; ++t)
                replaceNth (">" + std::to_string (2 + t) + " -1 -1 -1</Voices>", 0, ">-1 -1 -1 -1</Voices>");
            const auto song = read (doc, v);
            for (const auto& track : song.tracks)
            {
                ASSERT_EQ (track.measures.size(), 3u);
                const auto& rest = track.measures[1];
                ASSERT_EQ (rest.beats.size(), 1u);
                const auto& d = rest.beats[0].voices[0].duration;
                EXPECT_TRUE (rest.beats[0].notes().empty());
                EXPECT_EQ (d.value, r.value);
                EXPECT_EQ (d.isDotted, r.dotted);
                EXPECT_EQ (d.times, r.times);
                // The repetitions are part of the beat's ticks, so the rest fills its measure
                // exactly.
                EXPECT_EQ (rest.beats[0].ticks(), measureTicks (rest.header));
                // These values belong to the third master bar. Had the empty bar been skipped, the
                // bar behind it would have moved up and taken the second header. A count of 2 is
                // stored as 1.
                EXPECT_EQ (track.measures[2].header.timeSignature.numerator, 3);
                EXPECT_EQ (track.measures[2].header.repeatClose, 1);
                // The beats come from the document and not from the signature, so four quarters
                // remain in a 3/4 measure.
                EXPECT_EQ (track.measures[2].beats.size(), 4u);
                // An empty measure still takes up width, otherwise the next one would be drawn on
                // top of it.
                EXPECT_GT (track.measures[2].layoutX, rest.layoutX);
            }
        }
}

TEST (GpifReader, StringsOutsideTheTrackAreDropped)
{
    // With six strings the valid numbers are 0 to 5, so -1 and 6 lie directly outside and 40 far
    // beyond.
    for (int gpifString : { -1, 6, 40 })
    {
        const auto song = read (oneNote ("", noteOn (gpifString, 3)));
        // Only the note goes; its beat stays and keeps its time.
        EXPECT_TRUE (beat0 (song).voices[0].notes.empty()) << gpifString;
    }
    // The highest valid number still works: 5 becomes string 1, the counterpart to 0 becoming
    // string 6.
    EXPECT_EQ (note0 (read (oneNote ("", noteOn (5, 3)))).string, 1);
}

TEST (GpifReader, BassLayoutDropsStrokes)
{
    // The same arpeggio gives direction 2 in BeatRows, so the 0 here comes from the bass flag
    // alone.
    const auto song = read (oneNote ("<Arpeggio>Down</Arpeggio>", noteOn (0, 3)), Variant::gpx, true);
    EXPECT_EQ (beat0 (song).effect.strokeDirection, 0);
}

TEST (GpifReader, RefusesWhatIsNotADocument)
{
    // Nesting far past any score is refused before the parser recurses into it.
    std::string deep;
    // These elements are also never closed. The expected reason is still the nesting, which shows
    // that depth is checked before the document is parsed.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // The texts are std::string because one holds a zero byte: with the length 8 given, its
    // closing tag is part of the input, while a plain C string would end after the first tag. The
    // bytes 0xff and 0xfe can't occur in UTF-8.
    const std::pair<std::string, const char*> bad[] = {
        { "", "a document" },
        { "not xml", "well-formed XML" },
        { "<GPIF><Score></GPIF>", "well-formed XML" },
        { std::string (200, '<'), "XML that nests no deeper than" },
        { "<a>" + std::string ("\xff\xfe\x80", 3) + "</a>", "UTF-8 text" },
        { std::string ("<a>\0</a>", 8), "UTF-8 text" },
        { deep, "XML that nests no deeper than" },
    };
    for (const auto& [text, reason] : bad)
    {
        // Only the first 40 characters go into the trace, since the nested text is 300000 long.
        SCOPED_TRACE (text.substr (0, 40));
        KSTabSong song;
        // A value set beforehand shows that a refused parse leaves the caller's song untouched and
        // does not reset it either.
        song.title = "kept";
        KSGpifReader reader (Variant::gpx, false);
        KSTabRefusal why;
        EXPECT_FALSE (reader.parse (text.data(), text.size(), song, &why));
        EXPECT_EQ (song.title, "kept");
        EXPECT_TRUE (why.expected.startsWith (reason)) << why.describe();
        EXPECT_EQ (why.where, "score.gpif");
    }
}
