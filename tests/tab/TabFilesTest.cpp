// Real Guitar Pro files of every format the player loads (tests/tab/files,
// with their origin and license beside them), read as the player reads them
// and summarised from the song model; each summary must agree field by field
// with what an independent reader finds in the same file (expected.jsonl,
// conventions in its README). Then truncated and byte-flipped copies of the
// same files: each is refused with a reason or read into a song the player
// can walk, never a crash or a hang.

#include "tab/KSTabFileReader.h"
#include "tab/KSTabPlayer.h"
#include "tests/support/BuildTree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    juce::File corpus() { return testSourceTree().getChildFile ("tests/tab/files"); }

    struct Entry
    {
        juce::String file; // "<format folder>/<name>"
        juce::var expected;
    };

    std::vector<Entry> entries()
    {
        std::vector<Entry> list;
        juce::StringArray lines;
        lines.addLines (corpus().getChildFile ("expected.jsonl").loadFileAsString());
        for (const auto& line : lines)
            if (line.trim().isNotEmpty())
            {
                const auto v = juce::JSON::parse (line);
                list.push_back ({ v["file"].toString(), v });
            }
        return list;
    }

    // The texts that carry a leading character (a length byte, or "t") are shown from the second on.
    juce::String shown (const juce::String& stored) { return stored.isEmpty() ? stored : stored.substring (1); }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& f : fields)
            o->setProperty (f.first, f.second);
        return juce::var (o);
    }

    // The fields of expected.jsonl, as the song model holds them.
    juce::var summaryOf (const juce::String& file, const KSTabSong& song)
    {
        juce::Array<juce::var> tracks, bars;
        for (const auto& t : song.tracks)
        {
            juce::Array<juce::var> tuning, stringFret;
            for (const auto& s : t.strings)
                tuning.add (s.tuning);
            int notes = 0;
            std::vector<std::pair<int, int>> pairs;
            for (const auto& m : t.measures)
                for (const auto& b : m.beats)
                    for (const auto& n : b.voices[0].notes)
                    {
                        ++notes;
                        pairs.emplace_back (n.string, n.fret);
                    }
            std::sort (pairs.begin(), pairs.end());
            for (const auto& p : pairs)
                stringFret.add (juce::Array<juce::var> { p.first, p.second });
            tracks.add (object ({ { "name", shown (t.name) },
                                  { "stringCount", (int) t.strings.size() },
                                  { "tuning", tuning },
                                  { "capo", t.capo },
                                  { "isPercussion", t.isPercussion },
                                  { "barCount", (int) t.measures.size() },
                                  { "noteCount", notes },
                                  { "stringFret", stringFret } }));
        }
        for (const auto& h : song.measureHeaders)
            bars.add (object ({ { "numerator", h.timeSignature.numerator },
                                { "denominator", h.timeSignature.denominator.value },
                                { "isRepeatStart", h.repeatOpen },
                                // Played this many times in all: one more than the repeats closed here.
                                { "repeatCount", h.repeatClose > 0 ? h.repeatClose + 1 : 0 },
                                { "alternateEndings", h.repeatAlternative } }));
        return object ({ { "file", file },
                         { "status", "ok" },
                         { "title", shown (song.title) },
                         { "tempo", song.tempo },
                         { "trackCount", (int) song.tracks.size() },
                         { "tracks", tracks },
                         { "masterBars", bars } });
    }

    // A multiset: the expected pairs in the summary's order.
    juce::var sortedPairs (const juce::var& list)
    {
        if (! list.isArray())
            return list;
        std::vector<std::pair<int, int>> pairs;
        for (const auto& p : *list.getArray())
            pairs.emplace_back ((int) p[0], (int) p[1]);
        std::sort (pairs.begin(), pairs.end());
        juce::Array<juce::var> out;
        for (const auto& p : pairs)
            out.add (juce::Array<juce::var> { p.first, p.second });
        return out;
    }

    // Every field the expected summary lists; a null is not checked.
    void compare (const juce::var& expected, const juce::var& actual, const juce::String& path, juce::StringArray& faults)
    {
        if (expected.isVoid() || expected.isUndefined())
            return;
        if (expected.isArray())
        {
            if (! actual.isArray() || actual.size() != expected.size())
            {
                faults.add (path + ": " + juce::String (expected.size()) + " items expected, "
                            + juce::String (actual.isArray() ? actual.size() : -1) + " found");
                return;
            }
            for (int i = 0; i < expected.size(); ++i)
                compare (expected[i], actual[i], path + "[" + juce::String (i) + "]", faults);
        }
        else if (auto* o = expected.getDynamicObject())
        {
            for (const auto& p : o->getProperties())
            {
                const auto name = p.name.toString();
                const bool isPairs = name == "stringFret";
                compare (isPairs ? sortedPairs (p.value) : p.value, actual[p.name], path + "." + name, faults);
            }
        }
        else if (expected.isString() ? actual.toString() != expected.toString()
                 : expected.isBool()  ? ! actual.isBool() || (bool) actual != (bool) expected
                                      : ! (actual.isInt() || actual.isInt64() || actual.isDouble())
                                            || (double) actual != (double) expected)
        {
            faults.add (path + ": " + juce::JSON::toString (expected, true) + " expected, "
                        + juce::JSON::toString (actual, true) + " found");
        }
    }

    // As the player loads a file: the reader, then what the player keeps of its song.
    std::unique_ptr<KSTabSong> load (const juce::File& f, KSTabRefusal* refusal = nullptr)
    {
        auto song = KSTabFileReader::readTabFile (f, false, refusal);
        if (song != nullptr)
            song->dropUnreachableContent();
        return song;
    }
}

TEST (TabFiles, EveryFileReadsAsAnIndependentReaderReadsIt)
{
    const auto list = entries();
    ASSERT_FALSE (list.empty());
    // Every file of the folders has its expected summary.
    for (const auto& f : corpus().findChildFiles (juce::File::findFiles, true, "*.gp*"))
    {
        const auto name = f.getParentDirectory().getFileName() + "/" + f.getFileName();
        EXPECT_TRUE (std::any_of (list.begin(), list.end(), [&] (const Entry& e) { return e.file == name; })) << name;
    }

    for (const auto& entry : list)
    {
        SCOPED_TRACE (entry.file);
        KSTabRefusal refusal;
        const auto song = load (corpus().getChildFile (entry.file), &refusal);
        ASSERT_NE (song, nullptr) << refusal.describe();
        juce::StringArray faults;
        compare (entry.expected, summaryOf (entry.file, *song), {}, faults);
        EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
        EXPECT_TRUE (std::any_of (song->tracks.begin(), song->tracks.end(), KSTabPlayer::isTrackSupported))
            << "no track the player can play";
    }
}

TEST (TabFiles, CutAndFlippedCopiesAreRefusedWithAReasonOrRead)
{
    juce::Random random (54);
    int refused = 0, read = 0;
    for (const auto& entry : entries())
    {
        SCOPED_TRACE (entry.file);
        const auto original = corpus().getChildFile (entry.file);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (original.loadFileAsData (bytes));
        const auto size = (int) bytes.getSize();

        const auto format = KSTabFileReader::formatOf (original);
        const auto check = [&] (const juce::MemoryBlock& damaged, const juce::String& what)
        {
            // From memory, by the same readers as the file: the disk adds nothing to what is checked.
            KSTabRefusal refusal;
            auto song = KSTabFileReader::readTabData (damaged.getData(), damaged.getSize(), format, false, &refusal);
            if (song == nullptr)
            {
                ++refused;
                EXPECT_FALSE (refusal.isEmpty()) << what;
                EXPECT_TRUE (refusal.describe().contains ("expected")) << what << ": " << refusal.describe();
                return;
            }
            song->dropUnreachableContent();
            ++read;
            // What comes back is a song the player and the viewer can index and time.
            for (const auto& track : song->tracks)
            {
                ASSERT_LE (track.measures.size(), song->measureHeaders.size()) << what;
                for (const auto& m : track.measures)
                    for (const auto& b : m.beats)
                        ASSERT_GT (b.ticks(), 0) << what;
            }
        };

        // Cuts spread over the file, the last bytes one by one.
        for (int i = 0; i < 24; ++i)
        {
            const int cut = i < 16 ? size * i / 16 : size - (24 - i);
            check (juce::MemoryBlock (bytes.getData(), (size_t) juce::jmax (0, cut)), "cut at " + juce::String (cut));
        }
        // Single bytes flipped at random places.
        for (int i = 0; i < 24; ++i)
        {
            auto damaged = bytes;
            const int at = random.nextInt (size);
            static_cast<uint8_t*> (damaged.getData())[at] ^= (uint8_t) (1 + random.nextInt (255));
            check (damaged, "byte " + juce::String (at) + " flipped");
        }
    }
    // Both outcomes happen: the copies exercise refusals, and damage that leaves a song readable.
    EXPECT_GT (refused, 0);
    EXPECT_GT (read, 0);
}
