// The measure-to-strum conversion and the MIDI export of the current track:
// step lists and event lists pinned against hand-worked examples, files read
// back with the framework's reader, and the export running beside a playing
// audio thread.

#include "engine/KSStrumSeqPattern.h"
#include "tests/support/AllocationCounter.h"
#include "tests/tab/TabTestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using tabtest::SongBuilder;

namespace
{
    using Steps = std::vector<std::array<int, 4>>;

    Steps stepsOf (const KSStrumSeqPattern& p)
    {
        // The order note, velocity, begin, end is the one the expected tables are written in.
        Steps out;
        for (const auto& s : p.steps)
            out.push_back ({ s.note, s.velocity, s.begin, s.end });
        return out;
    }

    // "tick kind values", sorted by tick then text (the order of events that
    // share a tick is not part of the file's meaning).
    std::vector<std::string> eventsOf (const juce::MidiMessageSequence& seq, bool withMetas = false)
    {
        // The tick is kept as a number for sorting; as text, 1000 would come before 2.
        std::vector<std::pair<int, std::string>> rows;
        for (int i = 0; i < seq.getNumEvents(); ++i)
        {
            const auto& m = seq.getEventPointer (i)->message;
            const int tick = juce::roundToInt (m.getTimeStamp());
            std::string text;
            // JUCE treats a note-on with velocity 0 as a note-off, so such an event would be
            // listed as "off".
            if (m.isNoteOn())
                text = "on " + std::to_string (m.getNoteNumber()) + " " + std::to_string (m.getVelocity());
            else if (m.isNoteOff())
                text = "off " + std::to_string (m.getNoteNumber()) + " " + std::to_string (m.getVelocity());
            else if (m.isController())
                text = "cc" + std::to_string (m.getControllerNumber()) + " " + std::to_string (m.getControllerValue());
            else if (m.isPitchWheel())
                text = "pb " + std::to_string (m.getPitchWheelValue());
            else if (m.isTempoMetaEvent() && withMetas)
                text = "tempo " + std::to_string (juce::roundToInt (m.getTempoSecondsPerQuarterNote() * 1.0e6));
            else if (m.isTimeSignatureMetaEvent() && withMetas)
            {
                // The second byte is the power of two of the lower number, so 3/8 reads "ts 3 3".
                const auto* d = m.getMetaEventData();
                text = "ts " + std::to_string (d[0]) + " " + std::to_string (d[1]);
            }
            // Anything not turned into text above is dropped, including metas that weren't asked
            // for.
            if (! text.empty())
                rows.emplace_back (tick, text);
        }
        std::sort (rows.begin(), rows.end());
        std::vector<std::string> out;
        for (const auto& [t, s] : rows)
            out.push_back (std::to_string (t) + " " + s);
        return out;
    }

    // Matches the beginning of a word after a space, so "on 2" also keeps "on 24".
    std::vector<std::string> only (const std::vector<std::string>& events, const std::string& kind)
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.find (" " + kind) != std::string::npos)
                out.push_back (e);
        return out;
    }

    // Exports the rig's loaded song and reads the written file back.
    std::vector<std::string> exportAndRead (tabtest::Rig& rig, bool withMetas = false)
    {
        const auto path = rig.player.exportFile();
        EXPECT_TRUE (path.isNotEmpty());
        // The false passed to readFrom below stops the reader from adding note-offs of its own, so
        // the list shows what the file really holds.
        juce::FileInputStream in { juce::File (path) };
        juce::MidiFile file;
        // A failure here returns an empty list instead of ending the test, so the caller's
        // comparison still runs.
        if (! in.openedOk() || ! file.readFrom (in, false) || file.getNumTracks() != 1)
        {
            ADD_FAILURE() << "no readable one-track file at " << path;
            return {};
        }
        // At 480 ticks to the quarter, a 4/4 measure is 1920 ticks long; the expected ticks below
        // build on this.
        EXPECT_EQ (file.getTimeFormat(), 480);
        return eventsOf (*file.getTrack (0), withMetas);
    }

    // Each call has its own rig, so no player state carries over from one exported song to the
    // next.
    std::vector<std::string> exportSong (std::unique_ptr<KSTabSong> song, bool withMetas = false)
    {
        tabtest::Rig rig;
        rig.load (std::move (song));
        return exportAndRead (rig, withMetas);
    }

    using V = std::vector<std::string>;

    // Expected lists are written in musical order; compared in the sorted order.
    V sorted (V v)
    {
        std::vector<std::pair<int, std::string>> rows;
        for (const auto& e : v)
        {
            // Splits at the first space, so "0 on 24 30" becomes tick 0 and text "on 24 30", the
            // same pair eventsOf sorts by.
            const auto space = e.find (' ');
            rows.emplace_back (std::stoi (e.substr (0, space)), e.substr (space + 1));
        }
        std::sort (rows.begin(), rows.end());
        V out;
        for (const auto& [t, text] : rows)
            out.push_back (std::to_string (t) + " " + text);
        return out;
    }
}

//==============================================================================
TEST (TabStrumConversion, MeasuresBecomeStepLists)
{
    struct Case
    {
        const char* name;
        std::function<void (SongBuilder&)> build;
        Steps expected;
    };
    // Direction 2 is a down stroke and 1 an up stroke. Palm mute is set on the beat here, not on
    // its notes.
    const auto stroke = [] (KSTabBeat& b, int direction, bool palmMute = false)
    {
        b.effect.strokeDirection = direction;
        b.hasPalmMute = palmMute;
    };
    // Steps are sixteenths and the end step is inclusive: in a 4/4 measure, quarter i covers steps
    // 4i to 4i + 3, so the last one is 12 to 15. A beat is given by its note value, then string
    // and fret pairs.
    const Case cases[] = {
        { "down and up quarter strums",
          [&] (SongBuilder& s)
          {
              s.measure();
              for (int i = 0; i < 4; ++i)
                  stroke (s.beat (4, { { 1, 0 }, { 2, 1 } }), i % 2 == 0 ? 2 : 1);
          },
          { { 72, 100, 0, 3 }, { 76, 100, 4, 7 }, { 72, 100, 8, 11 }, { 76, 100, 12, 15 } } },
        { "palm-muted strokes",
          [&] (SongBuilder& s)
          {
              // Muted strokes have codes of their own, 79 down and 83 up, in place of 72 and 76.
              // Each half note covers eight steps.
              s.measure();
              stroke (s.beat (2, { { 1, 0 } }), 2, true);
              stroke (s.beat (2, { { 1, 0 } }), 1, true);
          },
          { { 79, 100, 0, 7 }, { 83, 100, 8, 15 } } },
        { "a first rest gives nothing, a later rest the rest code",
          [&] (SongBuilder& s)
          {
              // The opening rest still takes its time, so the first note begins at step 4. The
              // later rest becomes a step of its own, with velocity 30.
              s.measure();
              s.beat (4);
              s.beat (4, { { 6, 3 } });
              s.beat (4);
              s.beat (4, { { 6, 3 } });
          },
          { { 62, 100, 4, 7 }, { 78, 30, 8, 11 }, { 62, 100, 12, 15 } } },
        { "single notes on strings 6 and 4 share their steps",
          [&] (SongBuilder& s)
          {
              // The code depends on the string and not on the fret: string 6 gives 62 here at fret
              // 0 and in the case above at fret 3.
              s.measure();
              s.beat (1, { { 6, 0 }, { 4, 2 } });
          },
          { { 62, 100, 0, 15 }, { 65, 100, 0, 15 } } },
        { "thirty-seconds are skipped, a sixteenth fills one step",
          [&] (SongBuilder& s)
          {
              // Both thirty-seconds leave no step but together use up step 0, so the sixteenth
              // begins and ends at step 1.
              s.measure();
              s.beat (32, { { 1, 0 } });
              s.beat (32, { { 1, 0 } });
              s.beat (16, { { 2, 0 } });
          },
          { { 69, 100, 1, 1 } } },
        { "an overfull beat ends at step 15 and nothing follows it",
          [&] (SongBuilder& s)
          {
              // The dotted half is 12 steps long and would run from 8 to 19; it is cut at 15,
              // which leaves no step for the quarter.
              s.measure();
              s.beat (2, { { 1, 0 } });
              s.beat (2, { { 1, 0 } }).voices[0].duration.isDotted = true;
              s.beat (4, { { 1, 0 } });
          },
          { { 71, 100, 0, 7 }, { 71, 100, 8, 15 } } },
        { "all-dead beats use the dead code with the average velocity, dead notes drop out of single notes",
          [&] (SongBuilder& s)
          {
              // The average of 90 and 61 is 75.5, expected as 75. In the second beat the dead note
              // on string 1 disappears and string 3 gives 67 at its own velocity.
              s.measure();
              s.beat (2, { { 1, 0 }, { 2, 0 } });
              s.note (0).effect.isDeadNote = s.note (1).effect.isDeadNote = true;
              s.note (0).velocity = 90;
              s.note (1).velocity = 61;
              s.beat (2, { { 1, 0 }, { 3, 0 } });
              s.note (0).effect.isDeadNote = true;
          },
          { { 77, 75, 0, 7 }, { 67, 100, 8, 15 } } },
        { "tied beats are skipped",
          [&] (SongBuilder& s)
          {
              // The tied half adds no step, and the first one isn't lengthened to cover it: it
              // still ends at 7.
              s.measure();
              s.beat (2, { { 1, 0 } });
              s.beat (2, { { 1, 0 } }).hasTiedNote = 1;
          },
          { { 71, 100, 0, 7 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Builder and rig are new for each case, so one case's song can't affect the next.
        SongBuilder s;
        c.build (s);
        tabtest::Rig rig;
        rig.load (s.build());
        KSStrumSeqPattern pattern;
        pattern.steps.push_back ({ 1, 2, 3, 4 }); // replaced, not added to
        rig.player.convertMeasureToStrum (pattern);
        EXPECT_EQ (stepsOf (pattern), c.expected);
        EXPECT_FALSE (pattern.loaded);
    }
}

TEST (TabStrumConversion, AFullStepListStopsGrowingWithoutThrowing)
{
    SongBuilder s;
    s.measure();
    auto& b = s.beat (4);
    // The notes go straight into the voice, far more than a played beat could hold, to run the
    // step list into its limit.
    b.voices[0].notes.assign (1000, KSTabNote {});
    // The beat was added without notes, as a rest is, so its empty flag has to be cleared by hand.
    b.voices[0].isEmpty = false;
    tabtest::Rig rig;
    rig.load (s.build());
    KSStrumSeqPattern pattern;
    EXPECT_NO_THROW (rig.player.convertMeasureToStrum (pattern));
    // The exact limit isn't pinned; the list must merely hold something and stop short of one step
    // per note.
    EXPECT_FALSE (pattern.steps.empty());
    EXPECT_LT (pattern.steps.size(), 1000u);
}

//==============================================================================
TEST (TabMidiExport, TracksBecomeGoldenEventLists)
{
    struct Case
    {
        const char* name;
        std::function<void (SongBuilder&)> build;
        // Several kinds can be given, separated by "|"; each is compared as the beginning of an
        // event's text.
        const char* kind; // only events of this kind are compared ("" = all but metas)
        V expected;
    };
    // Notes at velocity 30 are keys, not music: 36 down to 31 stand for strings 1 to 6, and
    // numbers in the twenties switch the playing style. Keys last 60 ticks and come one tick
    // before their note. Nothing can precede tick 0, so a note on the first beat starts at tick 1,
    // while later beats keep their full tick, such as 480.
    const Case cases[] = {
        { "four quarters on string 1: string keys one tick early, offs two ticks before the next beat",
          [] (SongBuilder& s) { s.quarters (0); }, "",
          { "0 cc64 1", "0 on 24 30", "60 off 24 30", //
            "0 on 36 30", "60 off 36 30", "1 on 64 100", "478 off 64 80", //
            "479 on 36 30", "539 off 36 30", "480 on 64 100", "958 off 64 80", //
            "959 on 36 30", "1019 off 36 30", "960 on 64 100", "1438 off 64 80", //
            "1439 on 36 30", "1499 off 36 30", "1440 on 64 100", "1918 off 64 80" } },
        { "a six-note down stroke starts string 6 first, 22 ticks apart",
          [] (SongBuilder& s)
          {
              s.measure();
              // Notes are given from string 1, but a down stroke begins with string 6. The sixth
              // note starts 5 * 22 = 110 ticks after the first, at tick 111, and each string key
              // moves along with its note.
              auto& b = s.beat (1, { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 } });
              b.effect.strokeDirection = 2;
              b.effect.strokeValue = 16;
          },
          "on", { "0 on 24 30", "0 on 31 30", "1 on 40 100", "22 on 32 30", "23 on 45 100", "44 on 33 30", "45 on 50 100",
                  "66 on 34 30", "67 on 55 100", "88 on 35 30", "89 on 59 100", "110 on 36 30", "111 on 64 100" } },
        { "stroke value 0 spreads like 64, song tempo 0 like 120",
          [] (SongBuilder& s)
          {
              // Tempo and stroke value are both 0, so defaults have to stand in. The up stroke
              // plays string 1 at tick 1 and string 2 at 18, 17 ticks later.
              s.song->tempo = 0;
              s.measure();
              auto& b = s.beat (1, { { 1, 0 }, { 2, 0 } });
              b.effect.strokeDirection = 1;
              b.effect.strokeValue = 0;
          },
          "on", { "0 on 24 30", "0 on 36 30", "1 on 64 100", "17 on 35 30", "18 on 59 100" } },
        { "hammer-on: legato off 20 ticks into the next beat, the key switch carried",
          [] (SongBuilder& s)
          {
              // The first note sounds 59 + 5 = 64 and is released at 480 + 20 = 500, after the
              // second has begun at 480. No switch back to key 24 is expected at 479, as the
              // second note still belongs to the hammer-on.
              s.measure();
              s.beat (4, { { 2, 5 } });
              s.note().effect.hammer = true;
              s.summarise();
              s.beat (4, { { 2, 7 } });
              // The half rest fills the measure, and the second note ends as usual two ticks
              // before it, at 958.
              s.beat (2);
          },
          "", { "0 cc64 1", "0 on 29 30", "60 off 29 30", //
                "0 on 35 30", "60 off 35 30", "1 on 64 100", "500 off 64 80", //
                "479 on 35 30", "539 off 35 30", "480 on 66 100", "958 off 66 80" } },
        { "staccato ends 60 ticks after its start, accents play 126",
          [] (SongBuilder& s)
          {
              // The opening rest puts the note at tick 480, clear of the one-tick shift at the
              // start: 480 + 60 = 540.
              s.measure();
              s.beat (4);
              s.beat (4, { { 1, 2 } });
              s.note().effect.staccato = true;
              s.note().effect.isAccented = true;
              s.summarise();
          },
          "on 66|off 66", { "480 on 66 126", "540 off 66 80" } },
        { "let ring sounds until the next note on its string or the measure's end",
          [] (SongBuilder& s)
          {
              // The first note rings past the beat on string 1 and stops two ticks before string 2
              // is played again at 960. The second has no follower on its string, so it ends at
              // 1920 - 2 = 1918.
              s.measure();
              s.beat (4, { { 2, 0 } });
              s.note().effect.letRing = true;
              s.beat (4, { { 1, 0 } });
              s.beat (4, { { 2, 1 } });
              s.note().effect.letRing = true;
              s.beat (4, { { 1, 0 } });
          },
          "on 59|off 59|on 60|off 60", { "1 on 59 100", "958 off 59 80", "960 on 60 100", "1918 off 60 80" } },
        { "the strum controller follows strokes",
          [] (SongBuilder& s)
          {
              // The up stroke at 480 repeats no controller event, since the value is already 127.
              // The single note at 960 sets it back to 1 one tick ahead, and the rest adds
              // nothing.
              s.measure();
              auto& a = s.beat (4, { { 1, 0 }, { 2, 0 } });
              a.effect.strokeDirection = 2;
              a.effect.strokeValue = 8;
              auto& b = s.beat (4, { { 1, 0 }, { 2, 0 } });
              b.effect.strokeDirection = 1;
              b.effect.strokeValue = 8;
              s.beat (4, { { 3, 0 } });
              s.beat (4);
          },
          "cc64", { "0 cc64 127", "959 cc64 1" } },
        { "up-stroke notes are spread string 1 first",
          [] (SongBuilder& s)
          {
              // String 2 is listed first on purpose: the spread must follow the string numbers,
              // not the order of the notes in the beat. "on 3" keeps the string keys in the
              // comparison.
              s.measure();
              auto& b = s.beat (4, { { 2, 0 }, { 1, 0 } });
              b.effect.strokeDirection = 1;
              b.effect.strokeValue = 8;
          },
          "on 3|on 59|on 64", { "0 on 36 30", "1 on 64 100", "122 on 35 30", "123 on 59 100" } },
        { "palm mute switches its key once, a later sustained beat switches back",
          [] (SongBuilder& s)
          {
              // The second muted beat writes no key because the style hasn't changed. The plain
              // beat at 960 brings key 24 back at 959.
              s.measure();
              for (int i = 0; i < 2; ++i)
              {
                  s.beat (4, { { 1, 0 } });
                  s.note().effect.palmMute = true;
                  s.summarise();
              }
              s.beat (4, { { 1, 0 } });
          },
          "on 2", { "0 on 26 30", "959 on 24 30" } },
        { "natural harmonics sound an octave below the harmonic on the harmonic frets only",
          [] (SongBuilder& s)
          {
              // Open string 1 is 64. Fret 12 sounds an octave up, 76, written as 64; fret 7 sounds
              // 83, written as 71; fret 5 sounds 88, written as 76. Fret 4 isn't one of the
              // harmonic frets, so nothing starts at 480.
              s.measure();
              const int frets[] = { 12, 4, 7, 5 };
              for (int f : frets)
              {
                  s.beat (4, { { 1, f } });
                  s.note().effect.hasHarmonic = true;
                  s.summarise();
              }
          },
          "on 6|on 7|on 8", { "1 on 64 100", "960 on 71 100", "1440 on 76 100" } },
        { "frets above the MIDI range are left out",
          [] (SongBuilder& s)
          {
              s.measure();
              // The capo adds to the fret: 64 + 20 + 99 = 183 is above 127 and is dropped, while
              // 64 + 20 + 2 = 86 is kept.
              s.track().capo = 20;
              s.beat (2, { { 1, 99 } });
              s.beat (2, { { 1, 2 } });
          },
          "on 8", { "960 on 86 100" } },
        { "beat vibrato and note vibrato drive the modulation wheel",
          [] (SongBuilder& s)
          {
              // Vibrato on the beat sets the wheel to 127, on a note to 93. Each returns to 0
              // before the next beat, so the first reset at 959 comes ahead of the new value at
              // 960.
              s.measure();
              s.beat (2, { { 1, 0 } }).effect.vibrato = true;
              s.beat (2, { { 1, 0 } });
              s.note().effect.vibrato = true;
          },
          "cc1", { "1 cc1 127", "959 cc1 0", "960 cc1 93", "1918 cc1 0" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongBuilder s;
        c.build (s);
        auto events = exportSong (s.build());
        const juce::StringArray kinds = juce::StringArray::fromTokens (c.kind, "|", "");
        // An empty kind skips the filter, so the whole list is compared.
        if (kinds.size() > 0 && kinds[0].isNotEmpty())
        {
            V kept;
            for (const auto& e : events)
                for (const auto& k : kinds)
                    if (juce::String (e).contains (" " + k))
                    {
                        // Leaving the loop after the first match keeps an event once, even if two
                        // kinds fit it.
                        kept.push_back (e);
                        break;
                    }
            events = kept;
        }
        EXPECT_EQ (events, sorted (c.expected));
    }
}

TEST (TabMidiExport, ABendRisesOnItsCurveAndReturnsToTheCentre)
{
    SongBuilder s;
    s.measure();
    s.beat (1, { { 1, 0 } });
    s.note().effect.hasBend = true;
    // Positions run from 0 to 1200 over the note's length, and a value of 2 is one semitone.
    s.note().effect.bendPoints = { { 0, 0 }, { 600, 2 }, { 1200, 2 } }; // one semitone, range 2
    s.summarise();
    const auto bends = only (exportSong (s.build()), "pb");
    // Each half spans 600 positions, and 600 / 8 = 75 writes.
    ASSERT_EQ (bends.size(), 75u + 75u + 1u); // a write every 8th of 1200 positions, then the centre
    EXPECT_EQ (bends.front(), "1 pb 8192");
    // Index 75 is the first write of the hold. Position 600 is half of 1920 ticks, 960, plus the
    // one-tick start shift. One semitone of two is half the upper range: 8192 + 4096 = 12288.
    EXPECT_EQ (bends[75], "961 pb 12288");
    EXPECT_EQ (bends.back(), "1921 pb 8192");
    int previous = 0;
    // Only the rising half is checked for order; the hold follows it and the last event drops back
    // to the centre.
    for (size_t i = 0; i < 75; ++i)
    {
        const int v = std::stoi (bends[i].substr (bends[i].rfind (' ') + 1));
        EXPECT_GE (v, previous);
        previous = v;
    }
    // The last rising write is at position 592, about 12233 on a straight line, so 12000 leaves
    // some room for the curve's shape.
    EXPECT_GT (previous, 12000); // close to the semitone just before the hold
}

TEST (TabMidiExport, BendsAndDipsOutsideTheWheelRangeAreClamped)
{
    SongBuilder s;
    s.measure();
    s.beat (2, { { 1, 0 } });
    s.note().effect.hasBend = true;
    // At two units to the semitone, -8 is four semitones down and 400 is 200 up, both well beyond
    // the wheel's two.
    s.note().effect.bendPoints = { { 0, 0 }, { 600, -8 }, { 1200, 400 } };
    s.summarise();
    auto& dip = s.beat (2, { { 1, 0 } });
    dip.effect.hasTremoloBar = true;
    dip.effect.tremoloBarPoints = { { 0, 0 }, { 600, -20 }, { 1200, 20 } };

    tabtest::Rig rig;
    rig.load (s.build());
    juce::MidiFile file;
    // The sequence is taken from the MidiFile that the export fills in, so no file has to be read
    // back.
    ASSERT_TRUE (rig.player.exportFile (&file).isNotEmpty());
    int bends = 0, below = 0, top = 0, bottom = 0;
    const auto& track = *file.getTrack (0);
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        if (! m.isPitchWheel())
            continue;
        ++bends;
        const int v = m.getPitchWheelValue();
        // A pitch wheel value has 14 bits, hence 0 to 16383 with 8192 as the centre. The assertion
        // ends the test at the first value outside.
        ASSERT_TRUE (v >= 0 && v <= 16383);
        below += v < 8192 ? 1 : 0;
        top += v == 16383 ? 1 : 0;
        bottom += v == 0 ? 1 : 0;
    }
    EXPECT_GT (bends, 100);
    EXPECT_GT (below, 10);  // the negative bend goes down, not to nonsense
    EXPECT_GT (top, 0);     // the 400 bend and the dip's rise pin at the top
    EXPECT_GT (bottom, 0);  // the dip pins at the bottom
}

TEST (TabMidiExport, MetasComeFromTheSongAndTheFirstHeader)
{
    struct Case
    {
        int tempo, numerator, denominator;
        V metas;
    };
    // Tempo is in microseconds per quarter: 60000000 / 120 = 500000, and 60000000 / 90 = 666666.67
    // loses its fraction. Tempo 0 is written as 120. The last number is the lower number's power
    // of two: 4, 8 and 16 give 2, 3 and 4.
    const Case cases[] = {
        { 120, 4, 4, { "0 tempo 500000", "0 ts 4 2" } },
        { 0, 3, 8, { "0 tempo 500000", "0 ts 3 3" } },
        { 90, 7, 16, { "0 tempo 666666", "0 ts 7 4" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tempo);
        SongBuilder s (c.tempo);
        s.measure (c.numerator, c.denominator);
        s.beat (c.denominator, { { 1, 0 } });
        const auto events = exportSong (s.build(), true);
        V metas;
        // The other events of the song are left out, so just the two metas are compared.
        for (const auto& e : events)
            if (e.find ("tempo") != std::string::npos || e.find (" ts ") != std::string::npos)
                metas.push_back (e);
        EXPECT_EQ (metas, c.metas);
    }
}

TEST (TabMidiExport, TrackMeasuresBeyondTheHeadersAreNotExported)
{
    SongBuilder s;
    s.quarters (0);
    s.quarters (5);
    // The track keeps two measures but the song has one header left. The second measure, at fret
    // 5, would show up as note 69.
    s.song->measureHeaders.pop_back();
    const auto events = exportSong (s.build());
    EXPECT_EQ (only (events, "on 64").size(), 4u);
    EXPECT_TRUE (only (events, "on 69").empty());
}

TEST (TabMidiExport, NothingToExportGivesEmptyText)
{
    // No song is loaded into this rig.
    tabtest::Rig rig;
    EXPECT_TRUE (rig.player.exportFile().isEmpty());
}

TEST (TabMidiExport, WritesIntoAPrivateFolderAndReplacesTheFile)
{
    SongBuilder s;
    s.quarters (0);
    tabtest::Rig rig;
    rig.load (s.build());

    // Exporting twice must give the same path, with the second export taking the first one's
    // place.
    juce::MidiFile first, second;
    const auto a = rig.player.exportFile (&first);
    const auto b = rig.player.exportFile (&second);
    ASSERT_TRUE (a.isNotEmpty());
    EXPECT_EQ (a, b);
    const juce::File file (a);
    EXPECT_EQ (file.getFileName(), "kelvanesound_tmp.mid");
    EXPECT_TRUE (file.getParentDirectory().isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));

    struct stat info {};
    ASSERT_EQ (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // The mask removes the file type bits, leaving the permissions: full access for the owner and
    // none for anyone else.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    // Only the file itself: no temporary left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    juce::MemoryOutputStream expected;
    // Writing the second export's MidiFile into memory gives the bytes the file must hold.
    // Leftovers of the first export would make the two differ.
    second.writeTo (expected, 1);
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, expected.getMemoryBlock());
}

TEST (TabMidiExport, AnUnusableTemporaryFolderGivesEmptyTextAndNoFile)
{
    // A file where the temporary folder should be: no folder can be made in
    // it, whoever runs the test.
    const auto blocker = juce::File::createTempFile ("tabexport");
    // Asserted before TMPDIR is changed, so leaving the test here can't leave the environment
    // altered.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // The value is copied into a String, because the pointer from getenv may no longer be valid
    // after setenv.
    const juce::String previous = std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "";
    ::setenv ("TMPDIR", blocker.getFullPathName().toRawUTF8(), 1);

    SongBuilder s;
    s.quarters (0);
    tabtest::Rig rig;
    rig.load (s.build());
    juce::MidiFile file;
    const auto path = rig.player.exportFile (&file);

    // Restored before the checks, so later tests in this process get the usual folder again.
    if (previous.isEmpty())
        ::unsetenv ("TMPDIR");
    else
        ::setenv ("TMPDIR", previous.toRawUTF8(), 1);
    EXPECT_TRUE (path.isEmpty());
    EXPECT_TRUE (blocker.existsAsFile());
    // The blocking file must come through the failed export with its content unchanged.
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
    blocker.deleteFile();
}

//==============================================================================
TEST (TabMidiExport, ExportsWhileTheAudioThreadPlaysTheSameSongOffTheHeap)
{
    tabtest::SharedRig rig;

    SongBuilder s;
    for (int m = 0; m < 8; ++m)
    {
        s.measure();
        for (int i = 0; i < 4; ++i)
        {
            auto& b = s.beat (4, { { 1, i }, { 2, i }, { 3, i } });
            // Alternates up (1) and down (2) strokes, so playback and export both have spread
            // notes to work out.
            b.effect.strokeDirection = i % 2 + 1;
            b.effect.strokeValue = 16;
        }
    }
    rig.load (s.build());
    // Looping keeps the song playing however long the counted blocks last. It is set before play
    // starts.
    rig.host.setParameter (KSTabPlayer::loopParam, 1.0f);
    rig.play();

    // The exporter runs export after export for as long as the audio thread
    // renders its counted blocks, so every counted block overlaps an export.
    std::atomic<bool> exporting { false }, audioDone { false };
    std::atomic<int> exports { 0 }, failed { 0 };
    std::thread exporter (
        [&]
        {
            // The condition is tested after the export, so at least one runs even if the audio
            // side finishes early.
            do
            {
                // Set before the export begins; the audio thread waits for this flag before it
                // starts counting.
                exporting = true;
                (rig.player.exportFile().isNotEmpty() ? exports : failed) += 1;
            } while (! audioDone.load());
        });

    size_t heapCalls = 0;
    runOnAudioThread (
        [&]
        {
            // The engine's first block on a new thread sets itself up.
            rig.render (64);
            // The wait comes before the counter exists, so neither it nor the first block's setup
            // is counted.
            while (! exporting.load())
                std::this_thread::yield();
            AllocationCounter counter;
            // 2000 blocks of 64 frames, 128000 in all.
            rig.render (2000 * 64);
            // Read straight after rendering and stored before audioDone is set, so the count
            // covers nothing but the blocks.
            heapCalls = counter.heapCalls();
            audioDone = true;
        });
    // The exporter finishes the export it is in and then sees audioDone, so the counters below are
    // final.
    exporter.join();

    EXPECT_GE (exports.load(), 1);
    EXPECT_EQ (failed.load(), 0);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (rig.starts().size(), 20u); // the audio thread really played
}
