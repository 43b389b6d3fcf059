#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Compact sample files: many recordings per file, each behind a 32-byte header
//   0  18 bytes "kswvPleaseDontHack"
//  18  uint8 channels (1 or 2)
//  19  uint8 bytes per sample (2 or 3)
//  20  uint64 LE frame count (not 0)
//  28  4 bytes "boom"
//  32  interleaved signed little-endian PCM
namespace KSCompactFormat
{
    constexpr const char* signature = "kswvPleaseDontHack";
    constexpr int signatureLength = 18;
    constexpr const char* tag = "boom";
    constexpr int headerBytes = 32;
    constexpr int readBlockBytes = 262272;     // raw bytes per read call
    constexpr int loopCrossfadeFrames = 441;   // seam length before the loop start
    constexpr int64_t preloadRemainderFrames = 11025;
    constexpr float sampleRate = 44100.0f;
}

// Shared handle of one compact file. Every zone of the file holds a counted
// reference; the descriptor is open while at least one use is taken. Reads
// are positioned (pread), so readers never share a file position.
class KSDBFile
{
public:
    KSDBFile (juce::String databaseName, juce::String fileName, juce::File path);
    ~KSDBFile();

    // Takes one use; opens the file on the first. False when it cannot open
    // (openError() then says why).
    bool open();
    // Gives back one use; closes the file when none remain.
    void release();

    // Reads up to `bytes` at `offset`; returns the bytes read (0 on failure or end).
    int64_t readAt (void* dst, int64_t bytes, uint64_t offset) const;
    uint64_t fileSize() const noexcept { return size.load(); }
    int userCount() const;
    bool isOpen() const;
    // The system's reason the last failed open gave (errno), 0 when none.
    int openError() const;

    const juce::String databaseName, fileName;
    const juce::File path;

private:
    mutable std::mutex lock;
    std::atomic<int> fd { -1 };
    std::atomic<uint64_t> size { 0 };
    int users = 0;
    bool opened = false;
    int lastOpenError = 0;
};

// Reader of one recording of a compact file.
class KSSampleFileReader
{
public:
    // Checks the header at headerOffset, and that the recording lies inside
    // the file. Leaves the file's use count as it found it. On failure,
    // `failure` says which check failed.
    bool open (std::shared_ptr<KSDBFile> file, uint64_t headerOffset, uint64_t startFrame);

    // Fills dst with up to `count` interleaved frames from `pos`, with the
    // loop seam crossfade; returns where the next read continues.
    uint64_t readFrames (float* dst, uint64_t pos, uint64_t count, uint32_t loopMode,
                         int64_t loopStart, int64_t loopEnd, bool wrap);

    // Where readFrames with the same arguments continues, without reading.
    uint64_t positionAfter (uint64_t pos, uint64_t count, uint32_t loopMode, int64_t loopStart, int64_t loopEnd,
                            bool wrap) const noexcept;

    // Plain read of `count` frames at `frame`; frames beyond the recording or
    // not delivered by the file are zero. Returns the frames actually read.
    uint64_t readRaw (float* dst, uint64_t frame, uint64_t count);

    uint64_t headerOffset = 0;
    int channels = 0;
    uint64_t framesAvailable = 0;
    bool isOpen = false;
    float sampleRate = KSCompactFormat::sampleRate;
    std::shared_ptr<KSDBFile> file;
    uint64_t startFrame = 0;
    uint64_t dataOffset = 0;
    int frameBytes = 0;
    uint64_t currentFrame = 0;
    bool is16Bit = false;
    uint32_t blockFrames = 0;
    juce::String failure;
};

// Descriptor of one database sample entry, handed to zone construction.
struct KSSampleConfig
{
    uint32_t sampleId = 0;
    juce::String groupName;
    uint32_t groupId = 0;
    int32_t lowNote = 0, highNote = 0, rootNote = 0;
    int32_t velLayer = 0;
    uint32_t loopMode = 0;
    int64_t loopStart = 0, loopEnd = 0;
    int64_t cueStart = 0;
    int64_t relPos = 0;
    uint32_t useCue = 0;
    int64_t startPos = 0, endPos = 0;
    int64_t readerStartFrame = 0;
    int32_t cycleIndex = 0;
    bool playsNormally = true;
    juce::String databaseName;
    float gain = 1.0f;
};

// One recording: either held whole in `head`, or streamed, with `head` (and
// `extraBlocks` up to the cue frame) preloaded and the rest read on demand
// by the disk thread through readWithGuard.
//
// Threads: constructed and destroyed on loading threads (never the audio
// thread). readWithGuard / openFile / closeFile run on the disk thread or a
// loading thread. The audio thread reads only the buffers and fields.
class KSSampleZone
{
public:
    using FrameGetter = void (*) (const KSSampleZone&, int64_t frameIndex, const float* frames,
                                  float& left, float& right);

    KSSampleZone (const KSSampleConfig& config, std::shared_ptr<KSDBFile> file, uint64_t offset,
                  bool streaming, int bufferFrames);
    ~KSSampleZone();

    // A valid in-memory zone over the given interleaved frames (no file).
    static std::unique_ptr<KSSampleZone> createInMemory (const float* interleaved, int64_t frames,
                                                         int channels, const KSSampleConfig& config);

    // Streams `count` frames from `pos` with the zone's loop settings into
    // dst, then the two following frames into guard (2 frames x channels).
    // Frames that could not be read are zero. Returns the next position; a
    // result equal to pos means end of data or a failed read.
    uint64_t readWithGuard (uint64_t pos, uint64_t count, float* dst, float* guard, bool wrap);
    // The position readWithGuard would return, without reading (a stream skipping ahead).
    uint64_t streamPositionAfter (uint64_t pos, uint64_t count, bool wrap) const noexcept
    {
        return reader.positionAfter (pos, count, loopMode, loopStart, loopEnd, wrap);
    }

    // Takes / gives back one use of the compact file (before a voice starts,
    // after it retired). A zone releases only the uses it took.
    bool openFile();
    void closeFile();
    int usesHeld() const noexcept { return usesTaken.load(); }

    // A voice's hold on the zone: taken on the audio thread while the zone was
    // found (inside a read scope of the disk manager), given back by the disk
    // thread once the voice let go of it. A retired zone is freed only when
    // no use of either kind is left. Zones made in memory (tests, stand-in
    // content) live as long as their owner says and count no voice uses.
    bool countsVoiceUses() const noexcept { return readsFile; }
    void takeVoiceUse() noexcept { voiceUses.fetch_add (1, std::memory_order_acq_rel); }
    void giveBackVoiceUse() noexcept { voiceUses.fetch_sub (1, std::memory_order_acq_rel); }
    int voiceUsesHeld() const noexcept { return voiceUses.load (std::memory_order_acquire); }

    int getChannels() const noexcept { return channels; }
    // Frames are read straight from the interleaved buffers (no getter of
    // its own), so a voice may read runs of them without asking per frame.
    bool hasPlainFrames() const noexcept;
    int64_t getFrameCount() const noexcept { return (int64_t) frameCount; }

    // Process-wide: MiB of sample audio held in memory by all zones.
    static float sampleMemoryMiB();
    // Process-wide "PurgeAtStart": streamed zones load their head lazily.
    static void setPurgeAtStart (bool purge);
    static bool isPurgeAtStart();

    FrameGetter frameGetter = nullptr;
    std::vector<float> head;
    std::vector<float> aux;
    std::vector<std::vector<float>> extraBlocks;
    uint32_t sampleId = 0;
    juce::String groupName;
    uint32_t groupId = 0;
    int32_t lowNote = 0, highNote = 0, rootNote = 0;
    int32_t velLayer = 0;
    int64_t startPos = 0;
    int64_t endPos = 0;
    uint32_t loopMode = 0;
    int64_t loopStart = 0, loopEnd = 0;
    int64_t cueStart = 0;
    int32_t extraBlockBase = 0;
    int32_t preloadedBlocks = 0;
    int64_t relPos = 0;
    // Cents; the sample editor and sample sets write it on the message thread
    // while voices read it at their start on the audio thread.
    std::atomic<int32_t> tune { 0 };
    uint32_t useCue = 0;
    int64_t readerStartFrame = 0;
    int32_t cycleIndex = 0;
    bool playsNormally = true;
    uint32_t attack = 0;
    juce::String databaseName;
    // Linear; written like `tune`, read by sounding voices on every block.
    std::atomic<float> gain { 1.0f };
    bool valid = false;
    bool streaming = false;
    int32_t bufferFrames = 0;
    // Where the stream goes on in the recording after the preloaded frames,
    // and how far those frames reach as the voices count them. The two differ
    // once a loop has wrapped inside the preloaded frames.
    int64_t streamPos = 0;
    int64_t streamStartFrame = 0;
    int64_t lastRead = 0;
    std::atomic<int32_t> lazyState { 0 };
    KSSampleFileReader reader;
    float headGuard[8] {};
    std::vector<std::vector<float>> blockGuards;

    // Bytes this zone added to the sample-memory counter (lazy heads included).
    void countMemory (int64_t floats);

    // Disk thread: a zone loaded without its head (lazyState 1) keeps the
    // first stream buffer a voice read from frame 0 as its head, with the two
    // frames after it, and streams on from `next`. Publishes lazyState 2.
    void captureLazyHead (const float* frames, int frameCount, const float* guard, uint64_t next);

private:
    KSSampleZone() = default;
    void validateLoop();
    // Where the run of frames voices read ends after `count` more frames,
    // read from the recording's frame `pos` with the loop applied (the read
    // returned `result`), when it ended at `runEnd` before: a loop supplies
    // every frame asked for, wherever the next read goes on.
    int64_t runEndAfter (int64_t runEnd, int64_t pos, int64_t count, uint64_t result) const noexcept;
    void preloadStreaming();
    void loadWhole();

    int channels = 0;
    uint64_t frameCount = 0;
    bool readsFile = false;
    std::atomic<int> usesTaken { 0 };
    std::atomic<int> voiceUses { 0 };
    std::atomic<int64_t> countedFloats { 0 };
};
