/*
 * Gives each exporter object a private sub-folder under the temporary root and supplies the paths
 * and writers for its MIDI and WAV files. The paths come from getFolder, which makes the folder on
 * first use, touches it on later uses and, once per process, clears stale folders first. An empty
 * File stands for failure: it passes from getFolder through getMidiFile to exportMidi, which
 * answers with an empty string. The WAV writer knows nothing of these folders: it takes a target
 * and a render callback, pulls the audio block by block and replaces the target at the end.
 */
#include "riffer/KSRiffFileExport.h"

#include "riffer/KSRiffFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cerrno>
#include <cmath>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace RiffExportDetail
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // A folder of ours that only we can enter: made with mode 0700, or found
    // as a real folder (not a link) that we own, then set to 0700.
    bool makePrivateFolder (const juce::File& folder, bool& created)
    {
        const auto path = folder.getFullPathName();
        created = false;
        // mkdir tests and creates in one step, so of two processes that try the same name just one
        // sees created come back true.
        if (::mkdir (path.toRawUTF8(), 0700) == 0)
        {
            created = true;
            return true;
        }
        if (errno != EEXIST)
            return false;

        struct stat info {};
        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
            return false;
        if ((info.st_mode & 0777) != 0700 && ::chmod (path.toRawUTF8(), 0700) != 0)
            return false;
        return true;
    }

    juce::String userTag() { return juce::String ((juce::int64) ::getuid()); }
   #else
    bool makePrivateFolder (const juce::File& folder, bool& created)
    {
        // createDirectory also succeeds for a folder that exists, so whether it is new has to be
        // asked first.
        created = ! folder.isDirectory();
        return folder.createDirectory().wasOk() && folder.isDirectory();
    }

    juce::String userTag() { return juce::File::createLegalFileName (juce::SystemStats::getLogonName()); }
   #endif
}

KSRiffFileExportFolder::KSRiffFileExportFolder (const juce::File& root) : temporaryRoot (root) {}

// The folder and what was exported into it stay: a host may still read them.
KSRiffFileExportFolder::~KSRiffFileExportFolder() = default;

int KSRiffFileExportFolder::removeStaleExports (const juce::File& temporaryRoot, juce::RelativeTime maxAge)
{
    if (temporaryRoot == juce::File() || ! temporaryRoot.isDirectory())
        return 0;
    bool created = false;
    const auto userFolder = temporaryRoot.getChildFile ("kelvanesound-" + RiffExportDetail::userTag());
    // The isDirectory test comes first because makePrivateFolder would otherwise create the folder
    // just to sweep it.
    if (! userFolder.isDirectory() || ! RiffExportDetail::makePrivateFolder (userFolder, created))
        return 0;

    const auto cutOff = juce::Time::getCurrentTime() - maxAge;
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (userFolder, false, "riff-*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        // Only real folders of ours (makePrivateFolder refuses links and other owners).
        if (folder.isSymbolicLink() || ! RiffExportDetail::makePrivateFolder (folder, created))
            continue;
        // A folder touched within maxAge belongs to an instance that may still run.
        if (folder.getLastModificationTime() >= cutOff)
            continue;
        // The folder's time does not show when a file in it was last written to, so each file has
        // to pass the age test too.
        for (const auto& child : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto file = child.getFile();
            if (! file.isSymbolicLink() && file.getLastModificationTime() < cutOff && file.deleteFile())
                ++removed;
        }
        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    }
    return removed;
}

juce::File KSRiffFileExportFolder::getFolder()
{
    const std::lock_guard<std::mutex> sl (lock);
    if (createdInstanceFolder && instanceFolder.isDirectory())
    {
        // In use: its time says so to the clean-up of another instance.
        instanceFolder.setLastModificationTime (juce::Time::getCurrentTime());
        return instanceFolder;
    }
    // Reached on first use, and again when the folder was deleted from outside: a new one is then
    // made under another name.
    createdInstanceFolder = false;

    if (temporaryRoot == juce::File() || ! temporaryRoot.isDirectory())
        return {};

    // Once per run: what earlier runs exported and nobody needs any more.
    static std::atomic<bool> sweptThisRun { false };
    // exchange hands back the old value, so one caller sweeps even when several objects start at
    // once. An unusable root has returned above and does not use up the sweep.
    if (! sweptThisRun.exchange (true))
        removeStaleExports (temporaryRoot);

    bool created = false;
    const auto userFolder = temporaryRoot.getChildFile ("kelvanesound-" + RiffExportDetail::userTag());
    if (! RiffExportDetail::makePrivateFolder (userFolder, created))
        return {};

    // A fresh name per instance; a name that exists already is never reused.
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = userFolder.getChildFile ("riff-" + juce::String::toHexString (random.nextInt64()));
        if (candidate.exists())
            continue;
        // created must be true as well: a folder that appeared since the exists test would pass
        // makePrivateFolder, yet may belong to another instance.
        if (RiffExportDetail::makePrivateFolder (candidate, created) && created)
        {
            instanceFolder = candidate;
            createdInstanceFolder = true;
            return instanceFolder;
        }
    }
    return {};
}

bool KSRiffFileExportFolder::holds (const juce::File& file)
{
    const std::lock_guard<std::mutex> sl (lock);
    return createdInstanceFolder && file.isAChildOf (instanceFolder);
}

juce::File KSRiffFileExportFolder::getMidiFile()
{
    // getFolder takes the lock itself; std::mutex is not recursive, so it must not be held here
    // already.
    const auto folder = getFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile (midiFileName);
}

juce::File KSRiffFileExportFolder::getWavFile (const juce::String& riffName)
{
    const auto folder = getFolder();
    if (folder == juce::File())
        return {};
    const auto file = folder.getChildFile (KSRiffFile::legalFileName (riffName) + ".wav");
    // A name that getChildFile resolves into another folder, for instance through "..", is
    // refused.
    return file.getParentDirectory() == folder ? file : juce::File();
}

namespace KSRiffFileExport
{
    juce::int64 wavFrameCount (int lengthInTicks, double bpm, double sampleRate)
    {
        // The comparisons are negated so that NaN, which compares false with everything, is
        // refused too.
        if (lengthInTicks <= 0 || ! (bpm > 0.0) || ! (sampleRate > 0.0) || ! std::isfinite (bpm) || ! std::isfinite (sampleRate))
            return 0;
        const double quartersPerSample = bpm / 60.0 / sampleRate;
        // 1920 ticks at 120 bpm and 48000 Hz: 4 quarters at 1/24000 quarter per frame make 96000,
        // plus 1 is 96001 frames.
        const double frames = (double) lengthInTicks / 480.0 / quartersPerSample + 1.0;
        if (frames > maxWavSeconds * sampleRate + 1.0)
            return 0;
        return (juce::int64) frames;
    }

    juce::String exportMidi (KSRiffFileExportFolder& folder, const MidiExportContent& content, int exportMode,
                             const std::function<int (int)>& channelForTrack)
    {
        // Tested before getMidiFile, so an empty riff makes no folder.
        if (content.events.empty())
            return {};
        const auto file = folder.getMidiFile();
        if (file == juce::File())
            return {};
        const bool keepAll = exportMode == KSMidiFileWriter::modeStringAssignment;
        const bool remap = exportMode == KSMidiFileWriter::modeChannel;
        if (! KSMidiFileWriter::writeMidiFile (file, content, keepAll, remap, channelForTrack))
            return {};
        return file.getFullPathName();
    }

    bool writeWavInBlocks (const juce::File& target, double sampleRate, juce::int64 totalFrames, const RenderBlock& render,
                           int blockSize)
    {
        if (target == juce::File() || totalFrames <= 0 || blockSize <= 0 || ! render)
            return false;

        // Deletes its file when it goes out of scope, so the early returns below leave no partial
        // file behind.
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
        {
            // The inner scope closes the writer, and with it the stream, before the temporary file
            // is renamed.
            auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 16384);
            if (! stream->openedOk())
                return false;

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
            if (writer == nullptr)
                return false;
            stream.release(); // the writer owns the stream now

            juce::AudioBuffer<float> block (2, blockSize);
            for (juce::int64 first = 0; first < totalFrames; first += blockSize)
            {
                // 10000 frames in blocks of 4096 are rendered as 4096, 4096 and 1808.
                const int n = (int) std::min<juce::int64> (blockSize, totalFrames - first);
                block.setSize (2, n, false, false, true);
                block.clear();
                if (! render (block, first))
                    return false;
                if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                    return false;
            }
            if (! writer->flush())
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }
}
