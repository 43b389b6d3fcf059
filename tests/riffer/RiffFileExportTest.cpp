/*
 * Checks how a riff is exported to MIDI and WAV files, and how the folders that hold the exports
 * are made, named and cleaned up. KSRiffFileExportFolder supplies the paths and exportMidi writes
 * to one of them, while writeWavInBlocks takes a target file and pulls its audio from a callback.
 * The tests that touch the disk work in a TemporaryHome and read MIDI and WAV content back through
 * JUCE's own readers. Failure is reported by value: an empty File or String, false, or a frame
 * count of 0.
 */
#include "riffer/KSRiffFileExport.h"

#include "tests/support/TestFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // lstat looks at a link itself and not at its target, so a link cannot pass with the mode of
    // the folder behind it. Only the permission bits are kept, and -1, which no mode can equal,
    // marks a failed call.
    int modeOf (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    // Minimal content that exports: one note-on, the tone flag and 1920 ticks, which is one 4/4
    // bar at 480 ticks per quarter.
    MidiExportContent someContent()
    {
        MidiExportContent c;
        c.tempoMessage = KSMidiFileWriter::makeTempoEvent (120.0f);
        c.timeSignatureMessage = KSMidiFileWriter::makeTimeSignatureEvent (4, 4);
        c.events.push_back ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 });
        c.hasToneNotes = true;
        c.lengthInTicks = 1920;
        return c;
    }
}

TEST (RiffFileExport, WavFrameCount)
{
    // 1920 ticks are four quarters, so 2 seconds at 120 and 96000 frames, plus one. The next case
    // is 12 quarters at 90, or 8 seconds, hence 352801 frames at 44100.
    EXPECT_EQ (KSRiffFileExport::wavFrameCount (1920, 120.0, 48000.0), 96001);
    EXPECT_EQ (KSRiffFileExport::wavFrameCount (1920 * 3, 90.0, 44100.0), (juce::int64) (12.0 * 60.0 / 90.0 * 44100.0 + 1.0));
    // Ten minutes is the most a render may take; 256 slow bars are refused.
    EXPECT_GT (KSRiffFileExport::wavFrameCount (1920 * 150, 60.0, 48000.0), 0);
    // These 1024 quarters at 30 last 2048 seconds. The 600 quarters at 60 above last exactly 600
    // seconds and still pass, so the limit itself is allowed.
    EXPECT_EQ (KSRiffFileExport::wavFrameCount (1920 * 256, 30.0, 48000.0), 0);
    EXPECT_EQ (KSRiffFileExport::wavFrameCount (0, 120.0, 48000.0), 0);
    EXPECT_EQ (KSRiffFileExport::wavFrameCount (1920, 0.0, 48000.0), 0);
}

TEST (RiffFileExport, PrivateFolderPerUserAndInstance)
{
    TemporaryHome home;
    const auto root = home.folder().getChildFile ("tmp");
    ASSERT_TRUE (root.createDirectory());

    // Declared outside the block so that the paths can be checked after a and b are destroyed.
    juce::File first, userFolder;
    {
        KSRiffFileExportFolder a (root), b (root);
        first = a.getFolder();
        ASSERT_TRUE (first.isDirectory());
        EXPECT_EQ (a.getFolder(), first);
        EXPECT_NE (b.getFolder(), first);
        userFolder = first.getParentDirectory();
        EXPECT_EQ (userFolder.getParentDirectory(), root);
        EXPECT_EQ (modeOf (userFolder), 0700);
        EXPECT_EQ (modeOf (first), 0700);

        EXPECT_EQ (a.getMidiFile(), first.getChildFile ("kelvanesound_tmp.mid"));
        // Slashes, dots and wildcards in a name must not move the file out of the instance's
        // folder.
        for (const char* hostile : { "../x", "..", "a/b", "Lead*" })
            EXPECT_EQ (a.getWavFile (hostile).getParentDirectory(), first) << hostile;
        EXPECT_EQ (a.getWavFile ("Lead**").getFileName(), "Lead.wav");

        // Its own files are told from others', the other instance's included.
        const struct
        {
            juce::File file;
            bool own;
        } owned[]{ { a.getMidiFile(), true },
                   { a.getWavFile ("Take"), true },
                   { b.getMidiFile(), false },
                   { first, false },
                   { juce::File (first.getFullPathName() + "/../" + b.getFolder().getFileName()
                                 + "/kelvanesound_tmp.mid"),
                     false },
                   { root.getChildFile ("kelvanesound_tmp.mid"), false } };
        // The path with /../ starts with a's folder but leads into b's, so a plain prefix
        // comparison would accept it. The folder itself does not count as one of its files.
        for (const auto& o : owned)
            EXPECT_EQ (a.holds (o.file), o.own) << o.file.getFullPathName();
        // holds must answer without creating a folder on demand, so the user folder still has just
        // those of a and b.
        KSRiffFileExportFolder unused (root);
        EXPECT_FALSE (unused.holds (a.getMidiFile()));
        EXPECT_EQ (userFolder.getNumberOfChildFiles (juce::File::findDirectories), 2) << "asking made no folder";
    }
    // A host may read a dragged export after the instance closed: the folder stays.
    EXPECT_TRUE (first.isDirectory());
    EXPECT_TRUE (userFolder.isDirectory());
}

// What earlier runs exported goes once it is a day old; nothing of a folder
// in use, nothing young, nothing outside the user's folder.
TEST (RiffFileExport, StaleExportsOfEarlierRunsAreRemovedAndNothingElse)
{
    TemporaryHome home;
    const auto root = home.folder().getChildFile ("tmp");
    ASSERT_TRUE (root.createDirectory());
    const auto dayAndAHalfAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (36.0);

    KSRiffFileExportFolder earlier (root), running (root);
    const auto oldFolder = earlier.getFolder();
    const auto oldFile = earlier.getWavFile ("Old");
    const auto youngFile = earlier.getMidiFile();
    // Both files are written before the folder's time is set back, because creating a file in a
    // folder renews the folder's modification time.
    ASSERT_TRUE (oldFile.replaceWithText ("x") && youngFile.replaceWithText ("y"));
    ASSERT_TRUE (oldFile.setLastModificationTime (dayAndAHalfAgo));
    ASSERT_TRUE (oldFolder.setLastModificationTime (dayAndAHalfAgo)); // its instance is long gone

    // A sibling of the running folder lies inside the user's folder, where the sweep looks. It
    // holds no file, so it covers the case of a whole folder being removed.
    const auto emptyOld = running.getFolder().getSiblingFile ("riff-0badc0ffee");
    ASSERT_TRUE (emptyOld.createDirectory());
    ASSERT_TRUE (emptyOld.setLastModificationTime (dayAndAHalfAgo));
    const auto busy = running.getWavFile ("Busy");
    // The file itself is made 36 hours old, so its own age would have it removed; the recent time
    // of its folder is what keeps it.
    ASSERT_TRUE (busy.replaceWithText ("z") && busy.setLastModificationTime (dayAndAHalfAgo));
    running.getWavFile ("Busy"); // the folder in use is touched
    const auto outside = root.getChildFile ("someone-else.wav");
    ASSERT_TRUE (outside.replaceWithText ("w") && outside.setLastModificationTime (dayAndAHalfAgo));

    // Both the old file and the empty folder disappear, yet the answer is 1. The earlier folder
    // stays because the young file is still in it.
    EXPECT_EQ (KSRiffFileExportFolder::removeStaleExports (root), 1);
    EXPECT_FALSE (oldFile.exists());
    EXPECT_TRUE (youngFile.existsAsFile());
    EXPECT_TRUE (oldFolder.isDirectory());
    EXPECT_FALSE (emptyOld.exists());
    EXPECT_TRUE (busy.existsAsFile());
    EXPECT_TRUE (outside.existsAsFile());
}

TEST (RiffFileExport, RefusesAUserFolderThatIsALinkOrNotOurs)
{
    TemporaryHome home;
    const auto root = home.folder().getChildFile ("tmp");
    const auto elsewhere = home.folder().getChildFile ("elsewhere");
    ASSERT_TRUE (root.createDirectory());
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto userFolder = root.getChildFile ("kelvanesound-" + juce::String ((juce::int64) ::getuid()));
    // The link has the exact name of the user's folder and leads to a real directory made by the
    // same user, so only a look at the link itself can tell the difference.
    ASSERT_TRUE (elsewhere.createSymbolicLink (userFolder, true));

    KSRiffFileExportFolder folder (root);
    EXPECT_EQ (folder.getFolder(), juce::File());
    EXPECT_EQ (folder.getMidiFile(), juce::File());
    // The content is the same that exports elsewhere, so the refusal comes from the folder. The
    // count of 0 below shows that nothing was written through the link.
    EXPECT_EQ (KSRiffFileExport::exportMidi (folder, someContent(), 0, {}), juce::String());
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (RiffFileExport, MidiExportWritesOrAnswersEmpty)
{
    TemporaryHome home;
    KSRiffFileExportFolder folder (home.folder());

    // Content without events gives no path, even though the folder is usable.
    EXPECT_EQ (KSRiffFileExport::exportMidi (folder, MidiExportContent {}, 0, {}), juce::String());

    const auto path = KSRiffFileExport::exportMidi (folder, someContent(), KSMidiFileWriter::modeStringAssignment, {});
    ASSERT_TRUE (path.isNotEmpty());
    const juce::File file (path);
    EXPECT_EQ (file, folder.getMidiFile());
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getNumTracks(), 1);
}

TEST (RiffFileExport, WavIsWrittenInBlocksOrNotAtAll)
{
    TemporaryHome home;
    const auto target = home.folder().getChildFile ("Lead.wav");
    // Not a multiple of 4096: 23 full blocks leave 1793 frames, so a short last block is needed
    // too.
    const juce::int64 frames = 96001;

    juce::int64 rendered = 0;
    // Blocks must arrive in order without gaps, each starting where the last one ended. Only
    // channel 0 is filled, with a ramp that repeats every 100 frames, and returning true lets the
    // writing go on.
    const auto render = [&rendered] (juce::AudioBuffer<float>& block, juce::int64 firstFrame)
    {
        EXPECT_EQ (firstFrame, rendered);
        EXPECT_LE (block.getNumSamples(), 4096);
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i, (float) ((firstFrame + i) % 100) / 200.0f);
        rendered += block.getNumSamples();
        return true;
    };
    ASSERT_TRUE (KSRiffFileExport::writeWavInBlocks (target, 48000.0, frames, render));
    EXPECT_EQ (rendered, frames);

    juce::WavAudioFormat wav;
    // The reader takes over the stream; the true argument has it deleted even when no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (target), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
    juce::AudioBuffer<float> check (2, 1);
    // Frame 5050 lies beyond the first block, and its value is (5050 % 100) / 200 = 0.25. With
    // full blocks, a ramp restarted in each one would give 954 % 100 = 54, so 0.27.
    reader->read (&check, 0, 1, 5050, true, true);
    EXPECT_NEAR (check.getSample (0, 0), 0.25f, 1.0e-5f);
    // Lets go of the open file before target is written to again.
    reader.reset();

    // A failing render leaves the earlier file as it was and answers false.
    const auto before = target.getSize();
    int calls = 0;
    // The callback agrees twice and refuses the third time, so the failure comes after rendering
    // has begun. The folder must then still hold one file, with no partial output beside it.
    EXPECT_FALSE (KSRiffFileExport::writeWavInBlocks (target, 48000.0, frames, [&calls] (juce::AudioBuffer<float>&, juce::int64)
                                                      { return ++calls < 3; }));
    EXPECT_EQ (target.getSize(), before);
    EXPECT_EQ (home.folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    const auto nowhere = home.folder().getChildFile ("Lead.wav").getChildFile ("x.wav");
    // The parent is a regular file, so nothing can be created below it. rendered still stands at
    // 96001, so a call of render for frame 0 would fail its own check.
    EXPECT_FALSE (KSRiffFileExport::writeWavInBlocks (nowhere, 48000.0, 10, render));
}
