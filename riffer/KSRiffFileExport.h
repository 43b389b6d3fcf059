#pragma once

#include "riffer/KSMidiFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <mutex>

// Where a riffer's drag-out exports go: a folder private to the user (mode
// 0700, checked to be the user's own real folder, never a link) inside the
// system temporary folder, and in it one sub-folder per riffer instance, so
// two users or two plug-in instances never write each other's files.
//
// Only the instance sub-folder is ever removed, by the object that created
// it. Message thread (or any thread but the audio thread, one at a time).
class KSRiffFileExportFolder
{
public:
    explicit KSRiffFileExportFolder (const juce::File& temporaryRoot = juce::File::getSpecialLocation (juce::File::tempDirectory));
    ~KSRiffFileExportFolder();

    KSRiffFileExportFolder (const KSRiffFileExportFolder&) = delete;
    KSRiffFileExportFolder& operator= (const KSRiffFileExportFolder&) = delete;

    // The instance folder, created on first use; an empty File when it
    // cannot be created safely.
    juce::File getFolder();

    // "kelvanesound_tmp.mid" in the instance folder; empty when unavailable.
    juce::File getMidiFile();
    // The legal form of the riff name + ".wav" in the instance folder (the
    // drag target shows the name); empty when unavailable.
    juce::File getWavFile (const juce::String& riffName);

    static constexpr const char* midiFileName = "kelvanesound_tmp.mid";

    // Whether the file lies in the instance folder this object made (none
    // is made for the question).
    bool holds (const juce::File& file);

    // Exported files outlive the instance (a host may read a dragged file
    // long after the plug-in closed). What earlier runs left is cleared at
    // the first export of a run: in the user folder under temporaryRoot,
    // instance folders untouched for maxAge lose their files older than
    // maxAge, and go when that leaves them empty. A folder in use is touched
    // on every export, so another instance's is never taken. Answers how
    // many files went. Never on the audio thread.
    static int removeStaleExports (const juce::File& temporaryRoot, juce::RelativeTime maxAge = juce::RelativeTime::days (1.0));

private:
    juce::File temporaryRoot;
    juce::File instanceFolder;
    bool createdInstanceFolder = false;
    std::mutex lock;
};

namespace KSRiffFileExport
{
    // The longest audio a WAV export renders.
    constexpr double maxWavSeconds = 600.0;

    // Frames of a WAV export of a riff of lengthInTicks at bpm:
    // (int) (length / 480 / q + 1), q = quarter notes per sample. 0 when the
    // input is unusable or the audio would be longer than maxWavSeconds.
    juce::int64 wavFrameCount (int lengthInTicks, double bpm, double sampleRate);

    // Writes the MIDI export into the folder; its path, or empty when the
    // content has nothing to write or the write failed.
    juce::String exportMidi (KSRiffFileExportFolder& folder, const MidiExportContent& content, int exportMode,
                             const std::function<int (int)>& channelForTrack);

    // Fills one block of a WAV export: the buffer (2 channels, cleared) holds
    // the frames that start at firstFrame. False aborts the export.
    using RenderBlock = std::function<bool (juce::AudioBuffer<float>& block, juce::int64 firstFrame)>;

    // Renders totalFrames in blocks and writes them as a stereo 24-bit WAV
    // file at sampleRate, through a temporary sibling renamed over target.
    // False (target untouched) when no writer could be made, a render or a
    // write failed.
    bool writeWavInBlocks (const juce::File& target, double sampleRate, juce::int64 totalFrames, const RenderBlock& render,
                           int blockSize = 4096);
}
