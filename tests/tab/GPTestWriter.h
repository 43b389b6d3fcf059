/*
 * Builds Guitar Pro songs as bytes in memory and runs them through the matching reader, so a test
 * can compare what it described with what was parsed. A SongSpec holds headers, tracks and
 * measures; write() turns it into one Bytes buffer, calling writeHeader, writeTrack and writeBeat
 * in stream order, and writeBeat calls writeNote. The read() overloads pass that buffer to
 * readBytes, which picks a reader with makeReader and reports either a song or a failure. The
 * fields carry no position marks, so the Version given to the writer and the reader must agree.
 */
#pragma once

#include "tab/KSGP5Reader.h"
#include "tab/KSTabByteStream.h"
#include "tab/KSTabSong.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small writer of Guitar Pro 3, 4 and 5 byte streams (everything after the
// 31 header bytes) for the reader tests. The song skeleton is written from
// plain descriptions; beat effects, note effects, chords and mix table
// changes are given as the raw bytes that follow their flag, so a test can
// produce any branch on purpose.
namespace gptest
{
    enum class Version
    {
        gp3,
        gp4,
        gp500,
        gp510
    };

    inline juce::String versionText (Version v)
    {
        switch (v)
        {
            case Version::gp3: return "FICHIER GUITAR PRO v3.00";
            case Version::gp4: return "FICHIER GUITAR PRO v4.06";
            case Version::gp500: return "FICHIER GUITAR PRO v5.00";
            case Version::gp510: return "FICHIER GUITAR PRO v5.10";
        }
        return {};
    }

    inline bool isGP5 (Version v) { return v == Version::gp500 || v == Version::gp510; }

    // Growing byte buffer whose methods return *this, so that a chain of calls reads in stream
    // order.
    struct Bytes
    {
        std::vector<uint8_t> data;

        Bytes& u8 (int v) { data.push_back ((uint8_t) v); return *this; }
        Bytes& i8 (int v) { return u8 (v & 0xFF); }
        // Writes the low byte first: 279 (0x117) becomes 17 01 00 00. The cast to unsigned makes
        // the shift well defined for negative values, so -1 becomes four FF bytes.
        Bytes& i32 (int v)
        {
            for (int i = 0; i < 4; ++i)
                u8 ((int) (((uint32_t) v >> (8 * i)) & 0xFF));
            return *this;
        }
        Bytes& zeros (int n) { data.insert (data.end(), (size_t) n, 0); return *this; }
        Bytes& chars (const std::string& s) { data.insert (data.end(), s.begin(), s.end()); return *this; }
        // A sized text the way Guitar Pro stores it: size, length byte, characters.
        Bytes& text (const std::string& s) { return i32 ((int) s.size() + 1).u8 ((int) s.size()).chars (s); }
        // Always adds exactly width bytes: a longer text is cut and a shorter one padded with
        // zeros, so "Guitar" in a field of 40 is 6 characters and 34 zeros.
        Bytes& fixed (const std::string& s, int width)
        {
            chars (s.substr (0, (size_t) width));
            return zeros (width - (int) std::min ((int) s.size(), width));
        }
        Bytes& append (const Bytes& o) { data.insert (data.end(), o.data.begin(), o.data.end()); return *this; }
        size_t size() const { return data.size(); }
    };

    struct NoteSpec
    {
        NoteSpec (int s = 1, int f = 0, int k = 1, int fl = 0, int vel = 0, bool fing = false, bool indep = false)
            : string (s), fret (f), kind (k), flags (fl), velocity (vel), fingering (fing), independentDuration (indep)
        {
        }

        int string = 1;
        int fret = 0;
        int kind = 1;     // 1 normal, 2 tied, 3 dead
        // These bits go into the flag byte without any data being added. Bits that announce data,
        // such as 0x10 for velocity, should come from the other fields, or the reader would expect
        // bytes that were not written.
        int flags = 0;    // extra flag bits: 0x40 accent, 0x04 ghost, 0x02 heavy accent (version 5)
        int velocity = 0; // 0 = no velocity byte
        bool fingering = false;
        bool independentDuration = false;
        // Raw bytes placed at the very end of the note; setting this also sets flag 0x08.
        std::optional<Bytes> effects;
    };

    struct BeatSpec
    {
        BeatSpec (int c = 0) : code (c) {}

        int code = 0; // quarter
        bool dotted = false;
        int tuplet = 0; // 0 = no tuplet
        // Zero is a value that can be stored, so a negative number stands for no status byte.
        int status = -1;
        // Presence alone sets the flag. An optional holding an empty Bytes still announces the
        // block but adds nothing after it.
        std::optional<Bytes> chord, effects, mix;
        std::optional<std::string> text;
        std::vector<NoteSpec> notes;
        int flags2 = 0; // version 5 only
    };

    struct MeasureSpec
    {
        // voice1 is written for version 5 only; for versions 3 and 4 its beats are left out of the
        // stream.
        std::vector<BeatSpec> voice0, voice1;
    };

    struct HeaderSpec
    {
        HeaderSpec (int num = 0, int den = 0) : numerator (num), denominator (den) {}

        int numerator = 0, denominator = 0; // 0 = not stored
        bool repeatOpen = false;
        int repeatClose = -1;  // the stored byte; -1 = none
        int alternative = -1;  // the stored byte; -1 = none
        std::string marker; // empty = none
        std::optional<std::pair<int, int>> key;
        bool doubleBar = false;
        // Versions 3 and 4 ignore this and store SongSpec::tripletFeel once for the song; version
        // 5 ignores that one and stores this in every header.
        int tripletFeel = 0; // version 5
    };

    struct TrackSpec
    {
        int flags = 0;
        std::string name = "Guitar";
        std::vector<int> tuning { 64, 59, 55, 50, 45, 40 };
        int channel = 1, effectChannel = 2;
        int frets = 24, capo = 0;
    };

    struct SongSpec
    {
        Version version = Version::gp510;
        std::string title = "Song", artist = "Band";
        int tempo = 120, key = 0, tripletFeel = 0;
        int hideTempo = 0; // version 5.10 byte
        int lyricsTrack = 1;
        std::vector<std::pair<int, std::string>> lyrics; // up to five lines, the rest empty
        std::vector<HeaderSpec> headers;
        std::vector<TrackSpec> tracks;
        // Needs one entry per header, each with one entry per track, because the stored counts
        // come from headers and tracks and not from this table.
        std::vector<std::vector<MeasureSpec>> measures; // [header][track]
    };

    // One six-string track, `count` 4/4 measures of four quarter notes on string 1.
    inline SongSpec simpleSong (Version v, int count = 2)
    {
        SongSpec s;
        s.version = v;
        s.tracks.emplace_back();
        for (int m = 0; m < count; ++m)
        {
            HeaderSpec h;
            // Only the first header stores a time signature; the later ones keep 0 and so write
            // neither the flags nor the bytes for it.
            if (m == 0)
                h.numerator = 4, h.denominator = 4;
            s.headers.push_back (h);
            MeasureSpec ms;
            for (int b = 0; b < 4; ++b)
            {
                BeatSpec beat;
                // Frets run 3, 4, 5, 6 over the four beats, so a test can tell the beats apart.
                beat.notes.push_back ({ 1, 3 + b });
                ms.voice0.push_back (beat);
            }
            s.measures.push_back ({ ms });
        }
        return s;
    }

    // Writes flags, kind, velocity, fret, fingering and effects in that order, with the optional
    // parts announced by the flags.
    inline void writeNote (Bytes& w, Version v, const NoteSpec& n)
    {
        // 0x20 is set on every note because the kind and fret bytes are always written.
        int flags = n.flags | 0x20;
        if (n.velocity > 0)
            flags |= 0x10;
        if (n.fingering)
            flags |= 0x80;
        if (n.independentDuration)
            flags |= 0x01;
        if (n.effects)
            flags |= 0x08;
        w.u8 (flags).u8 (n.kind);
        // The independent duration changes place and size by version: two bytes ahead of the
        // velocity before version 5, eight bytes after the fingering in version 5.
        if (! isGP5 (v) && n.independentDuration)
            w.i8 (2).i8 (3);
        if (n.velocity > 0)
            w.i8 (n.velocity);
        w.i8 (n.fret);
        if (n.fingering)
            w.i8 (1).i8 (2);
        if (isGP5 (v))
        {
            if (n.independentDuration)
                w.zeros (8);
            w.u8 (0);
        }
        if (n.effects)
            w.append (*n.effects);
    }

    inline void writeBeat (Bytes& w, Version v, const BeatSpec& b)
    {
        // The flags must match the blocks written below. Stream order is not bit order: the status
        // byte has the high bit 0x40 but comes first, ahead of the duration.
        int flags = (b.dotted ? 0x01 : 0) | (b.chord ? 0x02 : 0) | (b.text ? 0x04 : 0) | (b.effects ? 0x08 : 0)
                    | (b.mix ? 0x10 : 0) | (b.tuplet ? 0x20 : 0) | (b.status >= 0 ? 0x40 : 0);
        w.u8 (flags);
        if (b.status >= 0)
            w.u8 (b.status);
        w.i8 (b.code);
        if (b.tuplet)
            w.i32 (b.tuplet);
        if (b.chord)
            w.append (*b.chord);
        if (b.text)
            w.text (*b.text);
        if (b.effects)
            w.append (*b.effects);
        if (b.mix)
            w.append (*b.mix);
        // Sorted in a copy, as the spec is const. Notes are stored without their string number, so
        // their order has to follow the bits of the string mask, from the highest bit down.
        auto notes = b.notes;
        std::sort (notes.begin(), notes.end(), [] (auto& x, auto& y) { return x.string < y.string; });
        int bits = 0;
        // String 1 gives 0x40, string 6 gives 0x02 and string 7 gives 0x01, so strings must lie in
        // 1 to 7. Each string may appear once per beat: two notes on one string would share a bit
        // yet write two notes.
        for (auto& n : notes)
            bits |= 0x40 >> (n.string - 1);
        w.u8 (bits);
        for (auto& n : notes)
            writeNote (w, v, n);
        if (isGP5 (v))
        {
            w.u8 (0).i8 (b.flags2);
            // Bit 0x08 of the second flag byte announces one more byte.
            if (b.flags2 & 0x08)
                w.u8 (0);
        }
    }

    // The 4/4 header of simpleSong is 03 04 04 in versions 3 and 4. In version 5 it goes on with
    // four beam bytes, the alternative byte and the triplet feel, nine bytes in all.
    inline void writeHeader (Bytes& w, Version v, int index, const HeaderSpec& h)
    {
        int flags = (h.numerator ? 0x01 : 0) | (h.denominator ? 0x02 : 0) | (h.repeatOpen ? 0x04 : 0)
                    | (h.repeatClose >= 0 ? 0x08 : 0) | (h.alternative >= 0 ? 0x10 : 0) | (! h.marker.empty() ? 0x20 : 0)
                    | (h.key ? 0x40 : 0) | (h.doubleBar ? 0x80 : 0);
        // Version 5 puts a byte between headers, so the first one has none before it.
        if (isGP5 (v) && index > 0)
            w.u8 (0);
        w.u8 (flags);
        if (h.numerator)
            w.i8 (h.numerator);
        if (h.denominator)
            w.i8 (h.denominator);
        if (h.repeatClose >= 0)
            w.i8 (h.repeatClose);
        // Before version 5 the alternative byte sits here and only when flagged; version 5 stores
        // it further down.
        if (! isGP5 (v) && h.alternative >= 0)
            w.u8 (h.alternative);
        if (! h.marker.empty())
            w.text (h.marker).u8 (10).u8 (20).u8 (30).u8 (0);
        if (h.key)
            w.i8 (h.key->first).i8 (h.key->second);
        if (isGP5 (v))
        {
            // Beam bytes, then the alternative-endings byte, stored with or without its flag.
            if (flags & 0x03)
                w.zeros (4);
            w.u8 (h.alternative >= 0 ? h.alternative : 0);
            w.i8 (h.tripletFeel);
        }
    }

    inline void writeTrack (Bytes& w, Version v, int index, const TrackSpec& t)
    {
        w.u8 (t.flags);
        // Version 5.00 has this extra byte in every track, 5.10 in the first track only.
        if (isGP5 (v) && (index == 0 || v == Version::gp500))
            w.u8 (0);
        // A length byte, then the name in a field of 40.
        w.u8 ((int) std::min<size_t> (t.name.size(), 40)).fixed (t.name, 40).i32 ((int) t.tuning.size());
        // Seven tuning slots are always written, whatever the string count before them says; the
        // unused ones hold 0. A tuning may therefore have at most seven entries.
        for (int s = 0; s < 7; ++s)
            w.i32 (s < (int) t.tuning.size() ? t.tuning[(size_t) s] : 0);
        w.i32 (1).i32 (t.channel).i32 (t.effectChannel).i32 (t.frets).i32 (t.capo).u8 (255).u8 (0).u8 (0).u8 (0);
        if (isGP5 (v))
        {
            w.zeros (v == Version::gp500 ? 44 : 49);
            if (v == Version::gp510)
                w.text ("").text ("");
        }
    }

    inline Bytes write (const SongSpec& s)
    {
        const auto v = s.version;
        Bytes w;
        w.text (s.title).text ("Sub").text (s.artist).text ("Album");
        if (isGP5 (v))
            w.text ("Words").text ("Music");
        else
            w.text ("Author");
        w.text ("(c)").text ("Tabber").text ("Play it").i32 (1).text ("notice");

        // Shared by versions 4 and 5, which store the lyrics at different points. Each line is a
        // number, a four-byte length and the characters, without the extra length byte that text()
        // adds. Five lines are always written, so missing ones become 1 and length 0.
        auto lyrics = [&] {
            w.i32 (s.lyricsTrack);
            for (size_t i = 0; i < 5; ++i)
            {
                if (i < s.lyrics.size())
                    w.i32 (s.lyrics[i].first).i32 ((int) s.lyrics[i].second.size()).chars (s.lyrics[i].second);
                else
                    w.i32 (1).i32 (0);
            }
        };

        if (v == Version::gp3)
            w.u8 (s.tripletFeel).i32 (s.tempo).i32 (s.key);
        else if (v == Version::gp4)
        {
            w.u8 (s.tripletFeel);
            lyrics();
            w.i32 (s.tempo).i32 (s.key).i8 (0);
        }
        else
        {
            lyrics();
            if (v == Version::gp510)
                w.zeros (19);
            w.i32 (216).i32 (279).i32 (11).i32 (12).i32 (13).i32 (14).i32 (90).u8 (0x34).u8 (0x01);
            for (const char* t : { "T", "S", "A", "Al", "W", "M", "WM", "C1", "C2", "P" })
                w.text (t);
            w.text ("Moderate").i32 (s.tempo);
            if (v == Version::gp510)
                w.u8 (s.hideTempo);
            // The key takes one byte here, but four in versions 3 and 4.
            w.i8 (s.key).i32 (0);
        }
        // 64 entries of 12 bytes each, 768 bytes in total, the same in every version.
        for (int c = 0; c < 64; ++c)
            w.i32 (25).i8 (100).i8 (64).i8 (0).i8 (0).i8 (0).i8 (0).zeros (2);
        if (isGP5 (v))
            w.zeros (42);
        w.i32 ((int) s.headers.size()).i32 ((int) s.tracks.size());
        for (size_t i = 0; i < s.headers.size(); ++i)
            writeHeader (w, v, (int) i, s.headers[i]);
        for (size_t i = 0; i < s.tracks.size(); ++i)
            writeTrack (w, v, (int) i, s.tracks[i]);
        if (isGP5 (v))
            w.zeros (v == Version::gp500 ? 2 : 1);
        // Lives across both loops, so the parting byte also falls between two tracks of the same
        // measure.
        bool first = true;
        // All tracks of the first measure come before any track of the second.
        for (auto& perTrack : s.measures)
            for (auto& m : perTrack)
            {
                // Version 5 parts two measures with a byte, and stores none after the last.
                if (isGP5 (v) && ! first)
                    w.u8 (0);
                first = false;
                w.i32 ((int) m.voice0.size());
                for (auto& b : m.voice0)
                    writeBeat (w, v, b);
                if (isGP5 (v))
                {
                    w.i32 ((int) m.voice1.size());
                    for (auto& b : m.voice1)
                        writeBeat (w, v, b);
                }
            }
        return w;
    }

    // Holds either a song with failed false, or a null song with failed true and failure filled
    // in. Check failed before using song.
    struct ReadResult
    {
        std::unique_ptr<KSTabSong> song;
        bool failed = false;
        KSGP3Reader::Failure failure;
    };

    inline std::unique_ptr<KSGP3Reader> makeReader (Version v, bool bassLayout = false)
    {
        const auto text = versionText (v);
        if (v == Version::gp3)
            return std::make_unique<KSGP3Reader> (text, bassLayout);
        if (v == Version::gp4)
            return std::make_unique<KSGP4Reader> (text, bassLayout);
        // Versions 5.00 and 5.10 share one reader class; the version text passed in is what tells
        // them apart.
        return std::make_unique<KSGP5Reader> (text, bassLayout);
    }

    // Takes a plain pointer and size, so a test can also pass cut or altered bytes. Only
    // KSGP3Reader::Failure is caught; any other exception reaches the test.
    inline ReadResult readBytes (const void* data, size_t size, Version v, bool bassLayout = false)
    {
        ReadResult r;
        r.song = std::make_unique<KSTabSong>();
        // The stream the program reads songs from (other streams: GPReaderMalformedTest).
        KSTabByteStream in (data, size);
        try
        {
            makeReader (v, bassLayout)->read (in, *r.song);
        }
        catch (const KSGP3Reader::Failure& f)
        {
            r.failed = true;
            r.failure = f;
            // Drops the partly filled song, so a test cannot mistake it for a result.
            r.song.reset();
        }
        return r;
    }

    inline ReadResult read (const Bytes& b, Version v, bool bassLayout = false)
    {
        return readBytes (b.data.data(), b.size(), v, bassLayout);
    }

    inline ReadResult read (const SongSpec& s, bool bassLayout = false)
    {
        // The temporary buffer from write() lives until this whole expression ends, so it outlasts
        // the reading.
        return read (write (s), s.version, bassLayout);
    }
}
