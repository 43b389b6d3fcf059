/*
 * Builds input for score readers entirely in memory. Score::build writes the GPIF text and bytes()
 * turns it into raw bytes; from there gp7Of puts them into a zip archive, while
 * BcfsBuilder::withScore lays them out in sectors that gpxPlain or gpxCompressed wrap with a
 * four-letter marker. The compressed path runs through bcfzStream, which looks for repeats and
 * hands literals and references to a BitWriter. BcfsBuilder can also be driven step by step, with
 * sector numbers and size fields chosen by the caller.
 */
#pragma once

// Fixture builders for the GPIF readers: GPIF documents, a BCFZ encoder, a
// BCFS sector builder and GP7 archives made with the framework's zip builder.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace gpiftest
{
    using Bytes = std::vector<uint8_t>;

    inline Bytes bytesOf (const std::string& s) { return Bytes (s.begin(), s.end()); }

    // Writes bits most significant first within each byte, as the decoder takes them.
    struct BitWriter
    {
        Bytes out;
        // Starting at 8 makes the first bit append a byte, so out.back() is not reached while out
        // is empty.
        int used = 8; // bits used in the last byte

        void bit (int b)
        {
            if (used == 8)
            {
                out.push_back (0);
                used = 0;
            }
            // A zero bit needs no write because the byte was appended as 0; it still moves the
            // position on.
            if (b != 0)
                out.back() |= (uint8_t) (0x80 >> used);
            ++used;
        }
        // Value 3 in four bits goes out as 0011 here and as 1100 from leastFirst; the stream uses
        // both orders, so the two can't be swapped.
        void mostFirst (uint32_t v, int n)
        {
            for (int i = n - 1; i >= 0; --i)
                bit ((int) ((v >> i) & 1));
        }
        void leastFirst (uint32_t v, int n)
        {
            for (int i = 0; i < n; ++i)
                bit ((int) ((v >> i) & 1));
        }
        // Tokens of the compressed stream.
        void literal (const Bytes& run)
        {
            // Flag 0, then the run's size in two bits, so a run holds at most 3 bytes. A longer
            // one would have its size cut to the low two bits while its bytes were still written.
            bit (0);
            leastFirst ((uint32_t) run.size(), 2);
            for (auto b : run)
                mostFirst (b, 8);
        }
        void reference (int wordSize, uint32_t offset, uint32_t length)
        {
            // The word size has four bits, so it must be 15 or less, and offset and length must
            // both fit in it. Offset 10 and length 6 with word size 4 give 1 0100 0101 0110, 13
            // bits.
            bit (1);
            mostFirst ((uint32_t) wordSize, 4);
            leastFirst (offset, wordSize);
            leastFirst (length, wordSize);
        }
        void u32 (uint32_t v)
        {
            // Lowest byte first, but each byte with its top bit first, so on a byte boundary this
            // is a plain little-endian number.
            for (int i = 0; i < 4; ++i)
                mostFirst ((v >> (8 * i)) & 0xff, 8);
        }
    };

    inline int bitsFor (uint32_t v)
    {
        // Zero needs 0 bits by this count, 6 needs 3 and 8 needs 4.
        int n = 0;
        while (v > 0)
        {
            ++n;
            v >>= 1;
        }
        return n;
    }

    // The compressed stream of `payload` (expected length first), with
    // back-references to earlier 4-byte runs found through a hash.
    inline Bytes bcfzStream (const Bytes& payload)
    {
        BitWriter w;
        w.u32 ((uint32_t) payload.size());
        std::unordered_map<uint32_t, size_t> seen;
        // Reads four bytes from i, so callers first check that i + 4 is within the payload. The
        // key is the four bytes themselves, so a hit is a true match and not a hash collision.
        const auto key = [&] (size_t i)
        { return (uint32_t) payload[i] | (uint32_t) payload[i + 1] << 8 | (uint32_t) payload[i + 2] << 16 | (uint32_t) payload[i + 3] << 24; };
        // 32767, the largest number that fits the 15-bit word a reference can have.
        constexpr size_t maxReach = (1u << 15) - 1;
        // The oldest position still in reach: longer copies are allowed the further back they start.
        const auto remember = [&] (size_t at)
        {
            // An older position is kept until it lies more than 16383 back, then replaced by the
            // current one before it drops out of reach.
            const auto found = seen.find (key (at));
            if (found == seen.end() || at - found->second > maxReach / 2)
                seen[key (at)] = at;
        };
        size_t i = 0;
        Bytes pending;
        const auto flush = [&]
        {
            // Cuts the waiting bytes into runs a literal can hold: 7 bytes become runs of 3, 3 and
            // 1.
            for (size_t k = 0; k < pending.size(); k += 3)
                w.literal (Bytes (pending.begin() + (std::ptrdiff_t) k,
                                  pending.begin() + (std::ptrdiff_t) std::min (pending.size(), k + 3)));
            pending.clear();
        };
        while (i < payload.size())
        {
            size_t length = 0, offset = 0;
            if (i + 4 <= payload.size())
            {
                const auto found = seen.find (key (i));
                if (found != seen.end() && i - found->second <= maxReach)
                {
                    offset = i - found->second;
                    // Stopping at length == offset keeps the source wholly before i, so a copy
                    // never reads bytes it is itself producing. In 12 equal bytes the first six
                    // stay literal; at i = 6 the offset is 6 and the other six become one
                    // reference.
                    while (i + length < payload.size() && length < offset && length < maxReach
                           && payload[found->second + length] == payload[i + length])
                        ++length;
                }
                // Comes after the lookup: stored earlier, position i would replace a match that is
                // far back but still in reach.
                remember (i);
            }
            // A reference costs 5 + 2 * word bits, 35 at most, while six literal bytes take at
            // least 48.
            if (length >= 6)
            {
                // Waiting literals stand before the copy in the payload, so they must go out
                // first.
                flush();
                const int word = std::max (bitsFor ((uint32_t) offset), bitsFor ((uint32_t) length));
                w.reference (word, (uint32_t) offset, (uint32_t) length);
                // Positions inside the copied run can serve later matches too. Position i itself
                // is already stored, hence k starts at 1.
                for (size_t k = 1; k < length && i + k + 4 <= payload.size(); ++k)
                    remember (i + k);
                i += length;
            }
            else
            {
                pending.push_back (payload[i++]);
            }
        }
        flush();
        return w.out;
    }

    // BCFS sectors: sector k at k * 4096. The data ends where the last
    // sector's content ends (no padding after it).
    struct BcfsBuilder
    {
        static constexpr size_t sector = 4096;
        // Begins with sector 0 filled with zeros; later writes grow the data as they need it and
        // never shrink it.
        Bytes data = Bytes (sector, 0);

        void ensure (size_t size)
        {
            if (data.size() < size)
                data.resize (size, 0);
        }
        void put32 (size_t at, uint32_t v)
        {
            ensure (at + 4);
            for (int i = 0; i < 4; ++i)
                data[at + (size_t) i] = (uint8_t) (v >> (8 * i));
        }
        // A file entry in sector `entry` naming `blocks`, with the entry's size field.
        void entry (int entrySector, const std::string& name, int32_t size, const std::vector<uint32_t>& blocks,
                    int32_t type = 2)
        {
            // Layout within the sector: type at 0, name at 4, size at 140, block numbers from 148.
            // Two blocks sit at 148 and 152 and the closing zero at 156, so block 0 can't be
            // listed. The name must fit the 136 bytes before the size field.
            const size_t at = (size_t) entrySector * sector;
            // Must precede the name copy, which writes into data without growing it.
            ensure (at + 148 + 4 * (blocks.size() + 1));
            put32 (at, (uint32_t) type);
            std::copy (name.begin(), name.end(), data.begin() + (std::ptrdiff_t) (at + 4));
            put32 (at + 140, (uint32_t) size);
            for (size_t k = 0; k < blocks.size(); ++k)
                put32 (at + 148 + 4 * k, blocks[k]);
            put32 (at + 148 + 4 * blocks.size(), 0);
        }
        // `content` spread over `blocks` in order, 4096 bytes each.
        void file (int entrySector, const std::string& name, const Bytes& content, const std::vector<uint32_t>& blocks)
        {
            entry (entrySector, name, (int32_t) content.size(), blocks);
            for (size_t k = 0; k < blocks.size(); ++k)
            {
                const size_t from = k * sector;
                // Spare blocks stay listed in the entry but get no content.
                if (from >= content.size())
                    break;
                // The last piece may be short: 5000 bytes fill one block and put 904 into the
                // next, and the data grows by just those.
                const size_t n = std::min (sector, content.size() - from);
                const size_t at = (size_t) blocks[k] * sector;
                ensure (at + n);
                std::copy (content.begin() + (std::ptrdiff_t) from, content.begin() + (std::ptrdiff_t) (from + n),
                           data.begin() + (std::ptrdiff_t) at);
            }
        }
        // The usual shape: the entry in sector 1, its content in the sectors
        // right after the entry's block list.
        static Bytes withScore (const Bytes& score)
        {
            BcfsBuilder b;
            // An empty score still gets one block.
            const size_t count = std::max<size_t> ((score.size() + sector - 1) / sector, 1);
            // Rounds the entry up to whole sectors. Up to 986 blocks it fits in sector 1 and
            // content starts at sector 2; with 987 it takes 4100 bytes, so content starts at
            // sector 3.
            const size_t firstBlock = 1 + (148 + 4 * (count + 1) + sector - 1) / sector;
            std::vector<uint32_t> blocks;
            for (size_t k = 0; k < count; ++k)
                blocks.push_back ((uint32_t) (firstBlock + k));
            b.file (1, "score.gpif", score, blocks);
            return b.data;
        }
    };

    inline Bytes gpxPlain (const Bytes& bcfsData)
    {
        Bytes out = bytesOf ("BCFS");
        out.insert (out.end(), bcfsData.begin(), bcfsData.end());
        return out;
    }

    // The inner marker is compressed along with the sectors, so unpacking gives exactly what
    // gpxPlain returns for the same data.
    inline Bytes gpxCompressed (const Bytes& bcfsData)
    {
        Bytes payload = bytesOf ("BCFS");
        payload.insert (payload.end(), bcfsData.begin(), bcfsData.end());
        Bytes out = bytesOf ("BCFZ");
        const auto stream = bcfzStream (payload);
        out.insert (out.end(), stream.begin(), stream.end());
        return out;
    }

    // A zip archive with the given entries (name, content), stored or deflated.
    inline juce::MemoryBlock zipOf (const std::vector<std::pair<std::string, Bytes>>& entries, int level = 6)
    {
        juce::ZipFile::Builder builder;
        // The zip builder takes ownership of each stream, and the stream keeps its own copy of the
        // content. The fixed time (months count from 0, so January) keeps the entry dates the same
        // on each run.
        for (const auto& [name, content] : entries)
            builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), true), level, name,
                              juce::Time (2020, 0, 1, 0, 0));
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    inline juce::MemoryBlock gp7Of (const Bytes& score) { return zipOf ({ { "Content/score.gpif", score } }); }

    //==========================================================================
    // GPIF documents.
    inline std::string gpif (const std::string& body) { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GPIF>" + body + "</GPIF>"; }

    // Nothing is escaped: a value goes in as it stands, so it can hold markup of its own.
    inline std::string property (const std::string& name, const std::string& child, const std::string& value)
    {
        return "<Property name=\"" + name + "\"><" + child + ">" + value + "</" + child + "></Property>";
    }

    // A GPIF score made of parts; each part is given whole and defaults to a
    // small score: one six-string standard track, and per master bar four
    // quarter beats of one note on the lowest string, fret = the bar number.
    struct Score
    {
        // Changes just where track() puts the tuning: inside Staves and Staff when set, directly
        // under Track otherwise.
        bool gp7 = false;
        int tracks = 1;
        int masterBars = 1;
        int beatsPerBar = 4;
        int notesPerBeat = 1;
        std::string title = "Song";
        std::string tempo = "<MasterTrack><Automations><Automation><Type>Tempo</Type><Value>120 2</Value></Automation></Automations></MasterTrack>";
        std::string time = "4/4";
        std::string trackExtra;        // inside every Track
        std::string pitches = "40 45 50 55 59 64";
        // A replacement must still define rhythm 0, since build() refers each beat to it.
        std::string rhythms = "<Rhythms><Rhythm id=\"0\"><NoteValue>Quarter</NoteValue></Rhythm></Rhythms>";
        std::string beatExtra;         // inside every Beat
        std::string noteProperties;    // inside every Note's Properties
        std::string noteExtra;         // inside every Note

        std::string track (int t) const
        {
            const auto tuning = property ("Tuning", "Pitches", pitches);
            std::string s = "<Track id=\"" + std::to_string (t) + "\"><Name>T" + std::to_string (t) + "</Name>";
            if (gp7)
                s += "<Staves><Staff><Properties>" + tuning + "</Properties></Staff></Staves>";
            else
                s += "<Properties>" + tuning + "</Properties>";
            return s + trackExtra + "</Track>";
        }

        std::string build() const
        {
            std::string tracksXml, masterBarsXml, bars, voices, beats, notes;
            // Ids run on through the whole document. A bar holds a single voice, so both share
            // voiceId: with two tracks, bar 1 of track 0 has id 2.
            int voiceId = 0, beatId = 0, noteId = 0;
            for (int t = 0; t < tracks; ++t)
                tracksXml += track (t);
            for (int m = 0; m < masterBars; ++m)
            {
                masterBarsXml += "<MasterBar><Time>" + time + "</Time></MasterBar>";
                for (int t = 0; t < tracks; ++t)
                {
                    bars += "<Bar id=\"" + std::to_string (voiceId) + "\"><Voices>" + std::to_string (voiceId)
                            + " -1 -1 -1</Voices></Bar>";
                    std::string beatIds;
                    for (int b = 0; b < beatsPerBar; ++b)
                    {
                        std::string noteIds;
                        for (int n = 0; n < notesPerBeat; ++n)
                        {
                            // Strings repeat after six notes and frets wrap at 20: note 7 of bar
                            // 15 is on string 1, fret 2.
                            notes += "<Note id=\"" + std::to_string (noteId) + "\"><Properties>"
                                     + property ("String", "String", std::to_string (n % 6))
                                     + property ("Fret", "Fret", std::to_string ((m + n) % 20)) + noteProperties
                                     + "</Properties>" + noteExtra + "</Note>";
                            // The id moves on only here, after the note itself has been written
                            // with it.
                            noteIds += (n > 0 ? " " : "") + std::to_string (noteId++);
                        }
                        beats += "<Beat id=\"" + std::to_string (beatId) + "\"><Dynamic>MF</Dynamic><Rhythm ref=\"0\"/><Notes>"
                                 + noteIds + "</Notes>" + beatExtra + "</Beat>";
                        beatIds += (b > 0 ? " " : "") + std::to_string (beatId++);
                    }
                    voices += "<Voice id=\"" + std::to_string (voiceId) + "\"><Beats>" + beatIds + "</Beats></Voice>";
                    ++voiceId;
                }
            }
            return gpif ("<Score><Title><![CDATA[" + title + "]]></Title></Score>" + tempo + "<Tracks>" + tracksXml
                         + "</Tracks><MasterBars>" + masterBarsXml + "</MasterBars><Bars>" + bars + "</Bars><Voices>"
                         + voices + "</Voices><Beats>" + beats + "</Beats><Notes>" + notes + "</Notes>" + rhythms);
        }

        Bytes bytes() const { return bytesOf (build()); }
    };
}
