// Hostile and limit inputs for the Guitar Pro readers. These tables also run
// under the address and undefined-behaviour sanitizers, with allocations
// capped so that a size taken from a file on trust aborts the run.

#include "tests/tab/GPTestWriter.h"

#include <gtest/gtest.h>

#include <climits>

using namespace gptest;

namespace
{
    const Version allVersions[] = { Version::gp3, Version::gp4, Version::gp500, Version::gp510 };

    // A small song that goes through most branches: chord, text, beat
    // effects, mix table, note effects with a bend, a tie, two tracks and,
    // in version 5, a second voice.
    SongSpec richSong (Version v)
    {
        auto s = simpleSong (v, 2);
        s.headers[1].repeatClose = 2;
        s.headers[1].marker = "B";
        auto& beat = s.measures[0][0].voice0[0];
        beat.text = "hey";
        Bytes chord;
        if (isGP5 (v))
            chord.zeros (17).fixed ("E", 22).zeros (4).i32 (1);
        else
            chord.u8 (0).text ("E").i32 (1);
        for (int i = 0; i < (isGP5 (v) ? 7 : 6); ++i)
            chord.i32 (i);
        if (isGP5 (v))
            chord.zeros (32);
        beat.chord = chord;
        beat.effects = v == Version::gp3 ? Bytes().u8 (0x02) : Bytes().u8 (0x02).u8 (0x01);
        Bytes bend;
        bend.i8 (1).i32 (50).i32 (1).i32 (30).i32 (50).i8 (0);
        auto& n = beat.notes[0];
        n.velocity = 6;
        n.effects = v == Version::gp3 ? Bytes().u8 (0x01).append (bend) : Bytes().u8 (0x01).u8 (0).append (bend);
        s.measures[1][0].voice0[0].notes.push_back ({ 2, 0, 2 });
        s.tracks.push_back ({});
        for (auto& perTrack : s.measures)
            perTrack.push_back (perTrack[0]);
        if (isGP5 (v))
        {
            BeatSpec b;
            b.code = -1;
            b.notes.push_back ({ 6, 3 });
            s.measures[0][0].voice1 = { b };
        }
        return s;
    }

    // A stream that doesn't know its length, as a network or pipe stream may not.
    class UnknownLengthStream : public juce::InputStream
    {
    public:
        UnknownLengthStream (const Bytes& b) : in (b.data.data(), b.size(), false) {}
        juce::int64 getTotalLength() override { return -1; }
        bool isExhausted() override { return in.isExhausted(); }
        int read (void* dest, int n) override { return in.read (dest, n); }
        juce::int64 getPosition() override { return in.getPosition(); }
        bool setPosition (juce::int64 p) override { return in.setPosition (p); }

    private:
        juce::MemoryInputStream in;
    };

    bool failsWithUnknownLength (const Bytes& b, Version v)
    {
        KSTabSong song;
        UnknownLengthStream in (b);
        try
        {
            makeReader (v)->read (in, song);
        }
        catch (const char*)
        {
            return true;
        }
        return false;
    }
}

TEST (GPReaderMalformed, EveryTruncationFailsCleanly)
{
    for (auto v : allVersions)
    {
        const auto bytes = write (richSong (v));
        ASSERT_FALSE (read (bytes, v).failed) << (int) v;
        // The reader consumes every byte, so every cut must be refused.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            ASSERT_TRUE (readBytes (bytes.data.data(), cut, v).failed) << (int) v << " cut at " << cut;
    }
}

TEST (GPReaderMalformed, HugeCountsAndSizesAreRefusedUpFront)
{
    struct Case
    {
        const char* what;
        std::function<Bytes (Version)> make;
    };
    const std::vector<Case> cases = {
        { "title size 2^31 - 1", [] (Version) { return Bytes().i32 (0x7FFFFFFF).u8 (5).chars ("Hello"); } },
        { "2^30 measures",
          [] (Version v) {
              auto s = simpleSong (v, 0);
              s.tracks.clear();
              auto b = write (s);
              // With no tracks the two counts end the file (before version 5's closing bytes).
              const size_t at = b.size() - 8 - (isGP5 (v) ? (v == Version::gp500 ? 2 : 1) : 0);
              Bytes count;
              count.i32 (1 << 30);
              std::copy (count.data.begin(), count.data.end(), b.data.begin() + (long) at);
              return b;
          } },
        { "a million bend points",
          [] (Version v) {
              BeatSpec beat;
              NoteSpec n { 1, 3 };
              Bytes bend;
              bend.i8 (1).i32 (50).i32 (1000000).i32 (30).i32 (50).i8 (0);
              n.effects = v == Version::gp3 ? Bytes().u8 (0x01).append (bend) : Bytes().u8 (0x01).u8 (0).append (bend);
              beat.notes.push_back (n);
              auto s = simpleSong (v, 1);
              s.measures[0][0].voice0 = { beat };
              return write (s);
          } },
        { "negative notice count",
          [] (Version v) {
              Bytes b;
              for (int i = 0; i < (isGP5 (v) ? 9 : 8); ++i)
                  b.text ("x");
              return b.i32 (-1);
          } },
    };
    for (const auto& c : cases)
        for (auto v : allVersions)
        {
            SCOPED_TRACE (testing::Message() << c.what << " version " << (int) v);
            const auto bytes = c.make (v);
            EXPECT_TRUE (read (bytes, v).failed);
            EXPECT_TRUE (failsWithUnknownLength (bytes, v));
        }
}

TEST (GPReaderMalformed, FormatLimits)
{
    struct Case
    {
        const char* what;
        std::function<void (SongSpec&)> change;
        bool fails;
    };
    auto firstNote = [] (SongSpec& s) -> NoteSpec& { return s.measures[0][0].voice0[0].notes[0]; };
    auto beats = [] (int n) {
        return [n] (SongSpec& s) {
            s.measures[0][0].voice0.assign ((size_t) n, BeatSpec { 6 });
        };
    };
    const std::vector<Case> cases = {
        { "fret 24", [&] (auto& s) { firstNote (s).fret = 24; }, false },
        { "fret 25 on a guitar", [&] (auto& s) { firstNote (s).fret = 25; }, true },
        { "fret 25 on a banjo", [&] (auto& s) { firstNote (s).fret = 25; s.tracks[0].flags = 0x04; }, false },
        { "fret 25 on twelve strings", [&] (auto& s) { firstNote (s).fret = 25; s.tracks[0].flags = 0x02; }, false },
        { "fret 25 on percussion", [&] (auto& s) { firstNote (s).fret = 25; s.tracks[0].channel = 10; }, false },
        { "fret 101 on a banjo", [&] (auto& s) { firstNote (s).fret = 101; s.tracks[0].flags = 0x04; }, true },
        { "channels as low as an int goes",
          [] (auto& s) { s.tracks[0].channel = INT_MIN; s.tracks[0].effectChannel = INT_MIN; }, false },
        { "percussion with an effect channel as low as an int goes",
          [] (auto& s) { s.tracks[0].channel = 10; s.tracks[0].effectChannel = INT_MIN; }, false },
        { "fret -1", [&] (auto& s) { firstNote (s).fret = -1; }, false },
        { "fret -2", [&] (auto& s) { firstNote (s).fret = -2; }, true },
        { "500 beats", beats (500), false },
        { "501 beats", beats (501), true },
        { "duration code -4", [] (auto& s) { s.measures[0][0].voice0[0].code = -4; }, true },
        { "duration code -3", [] (auto& s) { s.measures[0][0].voice0[0].code = -3; }, true },
        { "duration code -5", [] (auto& s) { s.measures[0][0].voice0[0].code = -5; }, true },
        { "duration code 7", [] (auto& s) { s.measures[0][0].voice0[0].code = 7; }, true },
        // 0x100 sets the writer's flag and stores the byte 0.
        { "numerator 0", [] (auto& s) { s.headers[0].numerator = 0x100; }, true },
        { "numerator -1", [] (auto& s) { s.headers[0].numerator = -1; }, true },
        { "denominator 0", [] (auto& s) { s.headers[1].denominator = 0x100; }, true },
        { "song as long as an int can count",
          [] (auto& s) {
              s.headers.assign (5000, {});
              s.headers[0] = { 127, 1 };
              s.measures.assign (5000, { MeasureSpec() });
          },
          true },
    };
    for (const auto& c : cases)
        for (auto v : allVersions)
        {
            SCOPED_TRACE (testing::Message() << c.what << " version " << (int) v);
            auto s = simpleSong (v, 2);
            c.change (s);
            EXPECT_EQ (read (s).failed, c.fails);
        }
}

TEST (GPReaderMalformed, EmptyOrNegativeTextSizesReadNothingMore)
{
    for (auto v : allVersions)
    {
        auto bytes = write (simpleSong (v, 1));
        // Title "Song" (i32 5, 4, four letters) becomes a size of -7 and nothing else.
        bytes.data.erase (bytes.data.begin(), bytes.data.begin() + 9);
        Bytes b;
        b.i32 (-7).append (bytes);
        const auto r = read (b, v);
        ASSERT_FALSE (r.failed) << (int) v;
        EXPECT_TRUE (r.song->title.isEmpty());
        EXPECT_EQ (r.song->subtitle.substring (1), "Sub");
    }
}
