// Tab file loading: the reader chosen by extension and header, the song kept
// only with a playable track, the title and the track parameter, reloading
// with the track and measure kept, and no temporary files on the way.

#include "tab/KSGpifReader.h"
#include "tab/KSTabFileReader.h"
#include "tests/support/TestFolders.h"
#include "tests/tab/GPTestWriter.h"
#include "tests/tab/GpifTestSupport.h"
#include "tests/tab/TabTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
    // Puts a length byte and a 30-byte text field in front of the song. The length is capped at 30
    // because the field holds no more; a 24-character version text is written with length 24.
    std::vector<uint8_t> binaryFile (const gptest::SongSpec& s, const std::string& header)
    {
        gptest::Bytes b;
        b.u8 ((int) std::min<size_t> (header.size(), 30)).fixed (header, 30).append (gptest::write (s));
        return b.data;
    }

    std::vector<uint8_t> gp5File (int measures = 2)
    {
        return binaryFile (gptest::simpleSong (gptest::Version::gp510, measures), "FICHIER GUITAR PRO v5.10");
    }

    // The order matters: the score goes into its BCFS container first, and the whole container is
    // then compressed.
    std::vector<uint8_t> gpxFile (const gpiftest::Score& s)
    {
        return gpiftest::gpxCompressed (gpiftest::BcfsBuilder::withScore (s.bytes()));
    }

    // Takes its own copy of the score, because the GP7 flag has to be set before the bytes are
    // built and the caller's score should stay as it was.
    std::vector<uint8_t> gp7File (gpiftest::Score s)
    {
        s.gp7 = true;
        const auto zip = gpiftest::gp7Of (s.bytes());
        const auto* d = static_cast<const uint8_t*> (zip.getData());
        return std::vector<uint8_t> (d, d + zip.getSize());
    }

    // A GPIF score of `tracks` playable tracks of `bars` measures.
    gpiftest::Score score (int tracks, int bars, const std::string& title = "Song")
    {
        gpiftest::Score s;
        s.tracks = tracks;
        s.masterBars = bars;
        s.title = title;
        return s;
    }

    // Gives each test a folder and a player of its own, so no song or file carries over from one
    // test to the next. The folder goes with the fixture, also when a test ends early on a failed
    // assertion.
    class TabLoaderTest : public ::testing::Test
    {
    protected:
        ~TabLoaderTest() override { folder.deleteRecursively(); }

        // Replaces a file that already has this name, which the reload test uses to change a song
        // under the same path.
        juce::String write (const juce::String& name, const std::vector<uint8_t>& bytes)
        {
            const auto f = folder.getChildFile (name);
            f.replaceWithData (bytes.data(), bytes.size());
            return f.getFullPathName();
        }

        // Loads, then lets a block adopt what was handed over.
        bool load (const juce::String& path, KSTabRefusal* refusal = nullptr)
        {
            const bool ok = rig.player.loadTab (path, refusal);
            rig.player.blockStart();
            // This is the loader's own answer: the block start runs after a refusal too, so tests
            // can check that it leaves the old song in place.
            return ok;
        }

        juce::File folder = makeUniqueTempFolder ("tab-loader");
        tabtest::Rig rig;
    };
}

TEST (TabFileReader, HeaderRules)
{
    struct Row
    {
        std::string header;
        int major;
        const char* version;
    };
    // A known version is matched in full first; failing that, a shorter prefix names only the
    // major version. So v5.20 is no exact match but still gives 5 with the text cut to "v5", while
    // v9.99 matches neither and gives 0.
    const Row rows[] = {
        { "FICHIER GUITAR PRO v4.06", 4, "FICHIER GUITAR PRO v4.06" },
        { "FICHIER GUITAR PRO L4.06", 4, "FICHIER GUITAR PRO L4.06" },
        { "FICHIER GUITAR PRO v4.00", 4, "FICHIER GUITAR PRO v4.00" },
        { "FICHIER GUITAR PRO v3.00", 3, "FICHIER GUITAR PRO v3.00" },
        // Padding holding a "0" spoils the first rule; the second still names version 3.
        { std::string ("FICHIER GUITAR PRO v3.00") + "xx0", 3, "FICHIER GUITAR PRO v3" },
        { "FICHIER GUITAR PRO v5.00", 5, "FICHIER GUITAR PRO v5.00" },
        { "FICHIER GUITAR PRO v5.10", 5, "FICHIER GUITAR PRO v5.10" },
        { "FICHIER GUITAR PRO v5.20", 5, "FICHIER GUITAR PRO v5" },
        { "FICHIER GUITAR PRO v9.99", 0, "" },
        { "", 0, "" },
    };
    for (const auto& r : rows)
    {
        const auto choice = KSTabFileReader::chooseBinaryReader (r.header);
        EXPECT_EQ (choice.majorVersion, r.major) << r.header;
        EXPECT_EQ (choice.versionText, juce::String (r.version)) << r.header;
    }

    // The length byte in front goes, and the text ends at the first zero byte.
    const uint8_t header[] = { 24, 'F', 'I', 'C', 0, 'x' };
    EXPECT_EQ (KSTabFileReader::headerText (header, sizeof (header)), "FIC");
    const uint8_t noF[] = { 24, 'x', 'y' };
    EXPECT_TRUE (KSTabFileReader::headerText (noF, sizeof (noF)).isEmpty());
    // What follows the length the first byte names is left over from an older header.
    std::string leftOver = std::string (1, (char) 24) + "FICHIER GUITAR PRO v5.00" + "G0x6";
    EXPECT_EQ (KSTabFileReader::headerText (leftOver.data(), leftOver.size()), "FICHIER GUITAR PRO v5.00");
    // The 0 in the left-over "G0x6" is the kind of padding that spoils the full match in the rows
    // above, so getting the full version text here shows that the rest was cut off first.
    EXPECT_EQ (KSTabFileReader::chooseBinaryReader (KSTabFileReader::headerText (leftOver.data(), leftOver.size())).versionText,
               "FICHIER GUITAR PRO v5.00");
}

// Reading and playing are separate decisions: the reader has to parse each of these scores into
// one track, and only isTrackSupported turns the track down.
TEST (TabLoader, ThePlayerRefusesTracksItCannotPlay)
{
    using gpiftest::Score;
    using Variant = KSGpifReader::Variant;
    struct Row
    {
        const char* what;
        std::string doc;
        Variant variant;
        bool supported;
    };
    // Each score departs from the plain one in a single respect, so a refusal can be traced to
    // that difference.
    Score plain, drums, seven, twoStaves, gp7Drums;
    drums.trackExtra = "<GeneralMidi table=\"Percussion\"/>";
    seven.pitches = "35 40 45 50 55 59 64";
    twoStaves.trackExtra = "<Instrument ref=\"e-gtr6-gs\"/>";
    gp7Drums.gp7 = true;
    gp7Drums.trackExtra = "<InstrumentSet><Type>drumKit</Type></InstrumentSet>";
    const Row rows[] = {
        { "plain", plain.build(), Variant::gpx, true },
        { "percussion", drums.build(), Variant::gpx, false },
        { "seven strings", seven.build(), Variant::gpx, false },
        { "two staves", twoStaves.build(), Variant::gpx, false },
        { "GP7 drums", gp7Drums.build(), Variant::gp7, false },
    };
    for (const auto& r : rows)
    {
        KSTabSong song;
        KSGpifReader reader (r.variant, false);
        ASSERT_TRUE (reader.parse (r.doc.data(), r.doc.size(), song));
        ASSERT_EQ (song.tracks.size(), 1u) << r.what;
        EXPECT_EQ (KSTabPlayer::isTrackSupported (song.tracks[0]), r.supported) << r.what;
    }
}

// The extensions gpx and gp choose their readers in either case, and the content must then fit: a
// GPX file named .gp is refused. Names with other extensions or with none go by the version
// header, which is why "f" loads as a Guitar Pro 5 file.
TEST_F (TabLoaderTest, ExtensionsAndHeadersChooseTheReader)
{
    const auto gpx = gpxFile (score (1, 2));
    const auto gp7 = gp7File (score (1, 2));
    const auto gp5 = gp5File();
    auto gp3Song = gptest::simpleSong (gptest::Version::gp3);
    // The two extra characters make the length byte 26, so they count as part of the version text.
    // The full match fails on them, and the file has to load through the shorter "v3" match.
    const auto gp3Padded = binaryFile (gp3Song, std::string ("FICHIER GUITAR PRO v3.00") + " 0");
    const auto gp4 = binaryFile (gptest::simpleSong (gptest::Version::gp4), "FICHIER GUITAR PRO L4.06");
    const auto unknown = binaryFile (gptest::simpleSong (gptest::Version::gp510), "FICHIER GUITAR PRO v9.00");

    struct Row
    {
        const char* name;
        std::vector<uint8_t> content;
        bool loads;
    };
    const Row rows[] = {
        { "a.GPX", gpx, true },        { "b.Gpx", gpx, true },         { "c.gp", gp7, true },
        { "d.GP", gp7, true },         { "e.Gp5", gp5, true },         { "f", gp5, true },
        { "g.gpx", gp5, false },       { "h.gp5", gpx, false },        { "i.gp", gpx, false },
        { "j.gp3", gp3Padded, true },  { "k.gp4", gp4, true },         { "l.gp5", unknown, false },
        { "m.gp5", {}, false },
    };
    for (const auto& r : rows)
        EXPECT_EQ (load (write (r.name, r.content)), r.loads) << r.name;

    EXPECT_FALSE (load (folder.getChildFile ("missing.gpx").getFullPathName()));
    EXPECT_FALSE (load ("relative/path.gpx"));
    EXPECT_FALSE (load (""));
}

TEST_F (TabLoaderTest, ASongWithoutAPlayableTrackLeavesTheOldOnePlaying)
{
    // Looping keeps the song from running out during the refused loads, so an inactive player
    // could only mean that a refusal stopped it.
    rig.host.values[KSTabPlayer::loopParam] = 1.0f;
    ASSERT_TRUE (load (write ("good.gp5", gp5File (4))));
    // Kept to compare by address: the player must hold the very same song object, not an equal one
    // loaded again.
    const auto* playing = rig.player.getSong();
    rig.play();
    rig.render (2000);
    ASSERT_TRUE (rig.player.isActive());

    auto s = gptest::simpleSong (gptest::Version::gp510);
    s.tracks[0].flags = 1; // drums
    gptest::TrackSpec seven;
    seven.tuning = { 64, 59, 55, 50, 45, 40, 35 };
    s.tracks.push_back (seven);
    // Measures hold one entry per track, so the added track needs its own in every measure.
    // Otherwise the file would be malformed and refused for another reason than its tracks.
    for (auto& perTrack : s.measures)
        perTrack.push_back (perTrack[0]);

    auto long5 = gptest::simpleSong (gptest::Version::gp510);
    // One beat over the limit of 500, in the second measure of the first track.
    long5.measures[1][0].voice0.assign (501, gptest::BeatSpec (6));

    // Each refusal names the format, the place and what was expected there.
    struct Row
    {
        const char* name;
        std::vector<uint8_t> content;
        const char* reason;
    };
    // The start of the file stays intact, so the GPX reader is still chosen and the damage shows
    // only when the score's blocks are looked up in the container.
    auto damaged = gpxFile (score (1, 2));
    damaged.resize (damaged.size() - 3);
    const Row rows[] = {
        { "drums and seven strings.gp5", binaryFile (s, "FICHIER GUITAR PRO v5.10"),
          "its 2 tracks: expected a track the player can play" },
        { "cut.gpx", damaged, "GPX, BCFS sector 1: expected score blocks holding its" },
        { "unknown header.gp5", binaryFile (gptest::simpleSong (gptest::Version::gp510), "FICHIER GUITAR PRO v9.00"),
          "Guitar Pro, byte 1: expected a version text of Guitar Pro 3, 4 or 5, not \"FICHIER GUITAR PRO v9.00\"" },
        { "long measure.gp5", binaryFile (long5, "FICHIER GUITAR PRO v5.10"),
          "expected a beat count of 0 to 500, not 501" },
        { "short.gp5", { 24, 'F', 'I' }, "Guitar Pro, byte 0: expected a version header of 31 bytes, but the file holds 3" },
    };
    for (const auto& r : rows)
    {
        // Folds the last played position into one number, so measure 2, beat 3 becomes 203.
        // Measures and beats can't be confused while a measure has fewer than 100 beats.
        const int before = rig.player.getPreviousBeatIndex() + 100 * rig.player.getPreviousMeasureIndex();
        // Made anew for each row, so a reason left by the row before can't satisfy the check.
        KSTabRefusal refusal;
        EXPECT_FALSE (load (write (r.name, r.content), &refusal)) << r.name;
        EXPECT_TRUE (refusal.describe().contains (r.reason)) << refusal.describe();
        EXPECT_EQ (rig.player.getSong(), playing) << r.name;
        EXPECT_TRUE (rig.player.isActive()) << r.name;
        rig.render (300);
        // An active flag alone could belong to a stuck player; a changed position shows that beats
        // are still being played.
        EXPECT_NE (rig.player.getPreviousBeatIndex() + 100 * rig.player.getPreviousMeasureIndex(), before) << r.name;
    }
}

TEST_F (TabLoaderTest, TitleAndTrackParameterFollowTheNewSong)
{
    auto s = score (3, 2, "");
    s.trackExtra = ""; // all playable
    ASSERT_TRUE (load (write ("My Song.gpx", gpxFile (s))));
    // The title is taken from the file name without its extension, with a "t" in front.
    EXPECT_EQ (rig.player.getSong()->title, "tMy Song");

    // First track drums: the first playable is track 1.
    auto gp = gptest::simpleSong (gptest::Version::gp510);
    gp.title = "";
    // Both copies are made before the first track is flagged as drums. Flagging it first would
    // copy the flag too and leave no playable track.
    gp.tracks.push_back (gp.tracks[0]);
    gp.tracks.push_back (gp.tracks[0]);
    gp.tracks[0].flags = 1;
    for (auto& perTrack : gp.measures)
    {
        perTrack.push_back (perTrack[0]);
        perTrack.push_back (perTrack[0]);
    }
    ASSERT_TRUE (load (write ("Other.Song.gp5", binaryFile (gp, "FICHIER GUITAR PRO v5.10"))));
    // Only the last extension is dropped; the dot inside the name stays.
    EXPECT_EQ (rig.player.getSong()->title, "tOther.Song");
    // Entry 418 follows the track index. Three tracks give a highest index of 2, and both the
    // default and the current value move to track 1, the first that can be played.
    EXPECT_EQ (rig.host.ranges[418].max, 2.0f);
    EXPECT_EQ (rig.host.ranges[418].def, 1.0f);
    EXPECT_EQ (rig.host.values[418], 1.0f);
    EXPECT_EQ (rig.player.getTrackIndex(), 1);
}

TEST_F (TabLoaderTest, ReloadKeepsTrackAndMeasureWhileTheFileStillHasThem)
{
    const auto path = write ("song.gpx", gpxFile (score (3, 4)));
    ASSERT_TRUE (load (path));
    // Track 2 and measure 3 are the last ones in a file of 3 tracks and 4 bars, so removing any
    // track or enough bars takes them away.
    rig.player.selectTrack (2);
    rig.player.requestPosition (3, 1);
    rig.player.blockStart();
    ASSERT_EQ (rig.player.getTrackIndex(), 2);
    ASSERT_EQ (rig.player.getMeasureIndex(), 3);

    // Reads the same path again and runs a block start, so that the checks see the song after the
    // player has adopted it.
    const auto reload = [&]
    {
        const bool ok = rig.player.reloadTab (path);
        rig.player.blockStart();
        return ok;
    };
    struct Row
    {
        int tracks, bars, track, measure;
    };
    // The rows build on each other, each starting from the track and measure the one before left.
    // With 2 bars, measure 3 is gone and the player falls back to 0; when 4 bars return, it stays
    // at 0, because the earlier measure is not remembered.
    const Row rows[] = {
        { 3, 4, 2, 3 }, // the same file
        { 3, 2, 2, 0 }, // measures removed: back to the first
        { 3, 4, 2, 0 }, // (the measure is now 0)
        { 1, 4, 0, 0 }, // tracks removed: the first playable
    };
    for (const auto& r : rows)
    {
        write ("song.gpx", gpxFile (score (r.tracks, r.bars)));
        ASSERT_TRUE (reload());
        EXPECT_EQ (rig.player.getTrackIndex(), r.track) << r.tracks << " " << r.bars;
        EXPECT_EQ (rig.player.getMeasureIndex(), r.measure) << r.tracks << " " << r.bars;
        // The beat is not kept: the position was requested at beat 1, yet even the unchanged file
        // comes back at beat 0.
        EXPECT_EQ (rig.player.getBeatIndex(), 0);
        EXPECT_EQ (rig.host.values[418], (float) r.track);
    }
    // A file that no longer reads keeps everything.
    write ("song.gpx", { 'B', 'C', 'F', 'Z' });
    EXPECT_FALSE (reload());
    // One track is what the last row loaded, so the refused file has not replaced that song.
    EXPECT_EQ (rig.player.getSong()->tracks.size(), 1u);
}

TEST_F (TabLoaderTest, NothingIsLeftInTheTemporaryFolder)
{
    const auto temp = makeUniqueTempFolder ("tab-loader-tmp");
    // Copied into a string of its own, because the pointer from getenv may no longer be valid once
    // setenv has changed the variable.
    const juce::String previous (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "");
    setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
    // If JUCE did not follow TMPDIR, the listings below would watch a folder nobody uses and the
    // test would pass without checking anything.
    ASSERT_EQ (juce::File::getSpecialLocation (juce::File::tempDirectory), temp);

    // Looks into subfolders and counts folders as well as files. The names are sorted because the
    // order of a directory walk is not fixed, and the lists are compared item by item.
    const auto listing = [&temp]
    {
        juce::StringArray names;
        for (const auto& e : juce::RangedDirectoryIterator (temp, true, "*", juce::File::findFilesAndDirectories))
            names.add (e.getFile().getFullPathName());
        names.sort (false);
        return names;
    };
    // Half a zip file, so that a load that fails partway is checked for leftovers too.
    auto cut = gp7File (score (1, 2));
    cut.resize (cut.size() / 2);
    const std::vector<uint8_t> files[] = { gpxFile (score (1, 2)),
                                           gpiftest::gpxPlain (gpiftest::BcfsBuilder::withScore (score (1, 2).bytes())),
                                           gp7File (score (1, 2)), cut };
    const char* names[] = { "a.gpx", "b.gpx", "c.gp", "d.gp" };
    const auto before = listing();
    for (size_t i = 0; i < std::size (files); ++i)
    {
        // The result is ignored, since only the folder's content matters here. The song files
        // themselves go to the fixture's folder, which lies outside the watched one.
        load (write (names[i], files[i]));
        EXPECT_EQ (listing(), before) << names[i];
    }
    // The environment belongs to the whole process: without this, later tests would be sent to a
    // temporary folder that is deleted just below.
    if (previous.isEmpty())
        unsetenv ("TMPDIR");
    else
        setenv ("TMPDIR", previous.toRawUTF8(), 1);
    temp.deleteRecursively();
}
