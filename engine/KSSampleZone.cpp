/*
 * Reads recordings out of container files and keeps in memory the part of each that playing needs
 * at once. KSDBFile shares one descriptor among its users by counting them, KSSampleFileReader
 * checks a recording's header and turns file bytes into floats with loops followed, and
 * KSSampleZone holds either the whole recording or a head and further blocks that a stream
 * continues. Frame positions count from the reader's start frame. A zone's reads need a use of the
 * file, taken by openFile and given back by closeFile; the destructor returns those left over.
 */
#include "engine/KSSampleZone.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ksZoneDetail
{
    // Floats held by all living zones together: countMemory adds to it, the zone destructor takes
    // off again.
    std::atomic<int64_t> heldFloats { 0 };
    std::atomic<bool> purgeAtStart { false };

    // Each reading thread (loading threads, the disk thread) has its own raw
    // block, so concurrent loads and streaming never share bytes in flight.
    uint8_t* threadBlock()
    {
        // Allocated on a thread's first read and then reused. The next read on the same thread
        // overwrites it, so samples must be converted before reading on.
        thread_local std::vector<uint8_t> block (KSCompactFormat::readBlockBytes);
        return block.data();
    }

    inline float convert16 (const uint8_t* p) noexcept
    {
        // Little-endian: bytes 00 80 make -32768 and so -1.0, while FF 7F gives 32767 / 32768,
        // just under 1.
        const auto v = (int16_t) (uint16_t) (p[0] | (p[1] << 8));
        return (float) v * (1.0f / 32768.0f);
    }

    inline float convert24 (const uint8_t* p) noexcept
    {
        // The three bytes fill the top of the 32-bit word so that their sign bit lands in the
        // right place: 00 00 40 becomes 0x40000000, or 0.5, and 00 00 80 becomes -1.0.
        const auto v = (int32_t) (((uint32_t) p[0] << 8) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 24));
        return (float) v * (1.0f / 2147483648.0f);
    }

    void monoGetter (const KSSampleZone&, int64_t i, const float* frames, float& l, float& r)
    {
        l = r = frames[i];
    }

    void stereoGetter (const KSSampleZone&, int64_t i, const float* frames, float& l, float& r)
    {
        l = frames[2 * i];
        r = frames[2 * i + 1];
    }
}

//==============================================================================
KSDBFile::KSDBFile (juce::String db, juce::String name, juce::File p)
    : databaseName (std::move (db)), fileName (std::move (name)), path (std::move (p))
{
}

KSDBFile::~KSDBFile()
{
    const int d = fd.exchange (-1);
    if (d >= 0)
        ::close (d);
}

bool KSDBFile::open()
{
    std::lock_guard<std::mutex> g (lock);
    // Each successful open needs one release. A failed one leaves the count at 0, so it must not
    // be released, and the next call tries the disk again.
    if (users > 0)
    {
        ++users;
        return opened;
    }

    const auto fullPath = path.getFullPathName();
    const int d = fullPath.isEmpty() ? -1 : ::open (fullPath.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    int why = d < 0 ? (fullPath.isEmpty() ? ENOENT : errno) : 0;
    struct stat st {};
    // Opening a folder for reading succeeds on POSIX systems, so the type is checked separately;
    // anything but a regular file is reported as EISDIR.
    if (d >= 0 && ::fstat (d, &st) != 0)
        why = errno;
    else if (d >= 0 && ! S_ISREG (st.st_mode))
        why = EISDIR;
    if (why != 0)
    {
        lastOpenError = why;
        if (d >= 0)
            ::close (d);
        opened = false;
        return false;
    }
    lastOpenError = 0;
    size.store ((uint64_t) st.st_size);
    fd.store (d);
    users = 1;
    opened = true;
    return true;
}

void KSDBFile::release()
{
    std::lock_guard<std::mutex> g (lock);
    if (! opened || users <= 0)
        return;
    if (--users == 0)
    {
        // After the swap to -1, later calls of readAt return 0 instead of using a number that the
        // system may hand to another file.
        const int d = fd.exchange (-1);
        if (d >= 0)
            ::close (d);
        opened = false;
    }
}

int KSDBFile::userCount() const
{
    std::lock_guard<std::mutex> g (lock);
    return users;
}

int KSDBFile::openError() const
{
    std::lock_guard<std::mutex> g (lock);
    return lastOpenError;
}

bool KSDBFile::isOpen() const
{
    std::lock_guard<std::mutex> g (lock);
    return opened;
}

int64_t KSDBFile::readAt (void* dst, int64_t bytes, uint64_t offset) const
{
    // Takes no lock: pread carries its own offset, so several threads can read through one
    // descriptor at once. The caller must hold a use for the whole call, or the last release could
    // close the descriptor in the middle of it.
    const int d = fd.load();
    if (d < 0 || bytes <= 0 || offset > (uint64_t) std::numeric_limits<off_t>::max())
        return 0;

    int64_t done = 0;
    auto* out = static_cast<uint8_t*> (dst);
    while (done < bytes)
    {
        const auto n = ::pread (d, out + done, (size_t) (bytes - done), (off_t) (offset + (uint64_t) done));
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the file and a read error both stop here; the caller sees only that fewer
        // bytes arrived than it asked for.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

//==============================================================================
bool KSSampleFileReader::open (std::shared_ptr<KSDBFile> f, uint64_t offset, uint64_t start)
{
    isOpen = false;
    failure = {};
    file = std::move (f);
    if (file == nullptr)
    {
        failure = "no file";
        return false;
    }
    // This use covers the header check and is given back at the end. isOpen therefore means that
    // the header was accepted, not that the descriptor is open now.
    if (! file->open())
    {
        failure = "cannot open: " + juce::String (std::strerror (file->openError()));
        return false;
    }

    headerOffset = offset;
    startFrame = start;

    uint8_t header[KSCompactFormat::headerBytes] {};
    // Cleared so that the message below can tell a read that met the end of the file from one that
    // failed with a system error.
    errno = 0;
    const auto got = file->readAt (header, KSCompactFormat::headerBytes, offset);
    bool ok = got == KSCompactFormat::headerBytes
              && std::memcmp (header, KSCompactFormat::signature, KSCompactFormat::signatureLength) == 0;
    if (got != KSCompactFormat::headerBytes)
        failure = "header read " + juce::String (got) + " of " + juce::String (KSCompactFormat::headerBytes)
                  + " bytes (file size " + juce::String ((juce::int64) file->fileSize()) + ", "
                  + juce::String (errno != 0 ? std::strerror (errno) : "no error") + ")";
    else if (! ok)
        failure = "no recording signature";

    uint64_t frames = 0;
    if (ok)
    {
        // Byte 18 holds the channels, byte 19 the bytes per sample, and bytes 20 to 27 the frame
        // count, lowest byte first: 40 1F followed by zeros gives 8000.
        channels = header[18];
        const int bytesPerSample = header[19];
        for (int i = 7; i >= 0; --i)
            frames = (frames << 8) | header[20 + i];

        ok = (channels == 1 || channels == 2) && (bytesPerSample == 2 || bytesPerSample == 3)
             && frames != 0 && frames >= start && std::memcmp (header + 28, KSCompactFormat::tag, 4) == 0;
        if (ok)
        {
            is16Bit = bytesPerSample == 2;
            frameBytes = bytesPerSample * channels;

            // The recording must lie inside the file: a corrupt count would
            // otherwise allocate absurd buffers or read the next recording.
            const uint64_t size = file->fileSize();
            // Dividing the room that is left, rather than multiplying the frame count, keeps a
            // huge count from overflowing to a small size and passing. The first two tests keep
            // the subtraction from going below zero.
            ok = offset <= size && size - offset >= (uint64_t) KSCompactFormat::headerBytes
                 && frames <= (size - offset - KSCompactFormat::headerBytes) / (uint64_t) frameBytes;
            if (! ok)
                failure = juce::String ((juce::int64) frames) + " frames do not fit the file's "
                          + juce::String ((juce::int64) size) + " bytes";
        }
        else
            failure = "unknown header format";
    }

    if (ok)
    {
        framesAvailable = frames - start;
        // From here on frame 0 is the start frame: with start 100 in 24-bit stereo, 6 bytes a
        // frame, the data begins 600 bytes after the header.
        dataOffset = (uint64_t) KSCompactFormat::headerBytes + (uint64_t) frameBytes * start;
        // Rounded down to whole frames, so no frame is split between two reads.
        blockFrames = (uint32_t) (KSCompactFormat::readBlockBytes / frameBytes);
        isOpen = true;
    }
    file->release();
    return ok;
}

uint64_t KSSampleFileReader::readRaw (float* dst, uint64_t frame, uint64_t count)
{
    // Fills count frames in every case and returns how many came from the file. With 1000 frames
    // available, 200 from frame 900 give 100 recorded frames, 100 of silence and a result of 100.
    const int ch = std::max (channels, 1);
    uint64_t done = 0;
    if (isOpen && frame < framesAvailable)
    {
        const uint64_t wanted = std::min (count, framesAvailable - frame);
        uint8_t* block = ksZoneDetail::threadBlock();
        const int sampleBytes = is16Bit ? 2 : 3;
        while (done < wanted)
        {
            const uint64_t n = std::min<uint64_t> (blockFrames, wanted - done);
            currentFrame = frame + done;
            const auto bytes = file->readAt (block, (int64_t) (n * (uint64_t) frameBytes),
                                             headerOffset + dataOffset + currentFrame * (uint64_t) frameBytes);
            // A frame of which only some bytes arrived is dropped, and the shorter count ends the
            // loop.
            const uint64_t got = (uint64_t) bytes / (uint64_t) frameBytes;
            float* out = dst + done * (uint64_t) ch;
            for (uint64_t s = 0; s < got * (uint64_t) ch; ++s)
                out[s] = is16Bit ? ksZoneDetail::convert16 (block + s * 2)
                                 : ksZoneDetail::convert24 (block + s * (uint64_t) sampleBytes);
            done += got;
            if (got < n)
                break;
        }
    }
    // Frames the recording does not hold, or the file did not deliver, are silence.
    std::fill (dst + done * (uint64_t) ch, dst + count * (uint64_t) ch, 0.0f);
    return done;
}

namespace ksZoneDetail
{
    // Seam: the last 441 frames before loopEnd fade out against the 441
    // frames before loopStart fading in. Applies to frames [from, to) of the
    // recording that lie at or after pos in dst.
    void crossfade (float* dst, int channels, int64_t pos, int64_t loopEnd, int64_t from, int64_t to,
                    const float* xfade)
    {
        constexpr int len = KSCompactFormat::loopCrossfadeFrames;
        for (int64_t i = std::max (from, pos); i < to; ++i)
        {
            // With a loop end of 10000 the seam covers frames 9559 to 9999. At j = 0 the recording
            // counts in full; at j = 440 the incoming part weighs 440/441 and is the frame just
            // before loopStart, so the jump to loopStart carries on smoothly.
            const int64_t j = i - (loopEnd - len);
            if (j < 0 || j >= len)
                continue;
            for (int c = 0; c < channels; ++c)
            {
                float& d = dst[(i - pos) * channels + c];
                d = d * (float) (len - j) / (float) len + xfade[j * channels + c] * (float) j / (float) len;
            }
        }
    }
}

namespace ksZoneDetail
{
    // The loop seam applies: the read wraps from loopEnd back to loopStart.
    inline bool wrapsAtLoopEnd (int64_t pos, int64_t count, uint32_t loopMode, int64_t loopStart, int64_t loopEnd,
                                bool wrap) noexcept
    {
        // In mode 1 a position beyond the loop end has left the loop and plays on, and wrapping
        // also needs `wrap`. The other non-zero modes wrap from anywhere, whatever `wrap` says.
        // Demanding loopStart below loopEnd makes each further round use up frames; without it the
        // loops that call this might never end.
        const bool passedEnd = loopMode == 1 && pos > loopEnd;
        return loopMode != 0 && pos + count > loopEnd && (loopMode != 1 || wrap) && ! passedEnd
               && loopStart >= KSCompactFormat::loopCrossfadeFrames && loopStart < loopEnd;
    }
}

uint64_t KSSampleFileReader::positionAfter (uint64_t pos, uint64_t count, uint32_t loopMode, int64_t loopStart,
                                            int64_t loopEnd, bool wrap) const noexcept
{
    // Follows the same steps as readFrames without touching the file, so the two must be changed
    // together. With a loop from 1000 to 3000, 300 frames from 2900 use 100 up to the loop end and
    // 200 from 1000 on, which gives 1200.
    constexpr int len = KSCompactFormat::loopCrossfadeFrames;
    if (! isOpen || pos >= framesAvailable)
        return pos;
    auto ipos = (int64_t) pos;
    auto icount = (int64_t) count;
    // As readFrames goes: round the loop as often as the count asks.
    while (ksZoneDetail::wrapsAtLoopEnd (ipos, icount, loopMode, loopStart, loopEnd, wrap))
    {
        icount -= std::max<int64_t> (0, loopEnd - ipos);
        ipos = loopStart;
    }
    pos = (uint64_t) ipos;
    count = (uint64_t) icount;

    const bool passedEnd = loopMode == 1 && ipos > loopEnd;
    // The subtraction needs pos to lie inside the recording after a wrap too; for a zone's loop
    // validateLoop has seen to that.
    const uint64_t newPos = pos + std::min (count, framesAvailable - pos);
    // The loop above wraps only for reads that go past the loop end. In mode 1 one that stops
    // exactly on it is sent back here: 100 frames from 2900 with a loop of 1000 to 3000 return
    // 1000, not 3000.
    if (loopMode == 1 && wrap && ! passedEnd && (int64_t) newPos > loopEnd - len && loopStart >= len)
        return (int64_t) newPos == loopEnd ? (uint64_t) loopStart : newPos;
    return newPos;
}

uint64_t KSSampleFileReader::readFrames (float* dst, uint64_t pos, uint64_t count, uint32_t loopMode,
                                         int64_t loopStart, int64_t loopEnd, bool wrap)
{
    constexpr int len = KSCompactFormat::loopCrossfadeFrames;
    const int ch = std::max (channels, 1);
    // Nothing is written to dst on this path, so the caller has to supply the silence.
    if (! isOpen || pos >= framesAvailable)
        return pos;

    currentFrame = pos;
    auto ipos = (int64_t) pos;
    auto icount = (int64_t) count;
    float xfade[len * 2];

    // A read longer than what is left of the loop goes round it as often as
    // it needs: a stream buffer may be longer than the loop.
    while (ksZoneDetail::wrapsAtLoopEnd (ipos, icount, loopMode, loopStart, loopEnd, wrap))
    {
        // A start already beyond the loop end reads nothing before the wrap.
        const int64_t headCount = std::max<int64_t> (0, loopEnd - ipos);
        if (headCount > 0)
            readRaw (dst, (uint64_t) ipos, (uint64_t) headCount);
        // These are the frames that lead into loopStart; wrapsAtLoopEnd has made sure that len of
        // them exist.
        readRaw (xfade, (uint64_t) (loopStart - len), len);
        ksZoneDetail::crossfade (dst, ch, ipos, loopEnd, loopEnd - len, loopEnd, xfade);
        dst += headCount * ch;
        icount -= headCount;
        ipos = loopStart;
    }
    pos = (uint64_t) ipos;
    count = (uint64_t) icount;

    const bool passedEnd = loopMode == 1 && ipos > loopEnd;
    const uint64_t n = std::min (count, framesAvailable - pos);
    readRaw (dst, pos, n);
    std::fill (dst + n * (uint64_t) ch, dst + count * (uint64_t) ch, 0.0f);
    const uint64_t newPos = pos + n;
    // A block may stop inside the seam, short of the loop end. Its share is faded here and the
    // next block fades the rest, since crossfade works from positions in the recording: with a
    // loop end of 3000, a block ending at 2700 gets frames 2559 to 2699 faded.
    if (loopMode == 1 && wrap && ! passedEnd && (int64_t) newPos > loopEnd - len && loopStart >= len)
    {
        readRaw (xfade, (uint64_t) (loopStart - len), len);
        ksZoneDetail::crossfade (dst, ch, ipos, loopEnd, loopEnd - len, (int64_t) newPos, xfade);
        return (int64_t) newPos == loopEnd ? (uint64_t) loopStart : newPos;
    }
    return newPos;
}

//==============================================================================
KSSampleZone::KSSampleZone (const KSSampleConfig& c, std::shared_ptr<KSDBFile> file, uint64_t offset,
                            bool stream, int buffer)
    : sampleId (c.sampleId), groupName (c.groupName), groupId (c.groupId), lowNote (c.lowNote),
      highNote (c.highNote), rootNote (c.rootNote), velLayer (c.velLayer), startPos (c.startPos),
      endPos (c.endPos), loopMode (c.loopMode), loopStart (c.loopStart), loopEnd (c.loopEnd),
      cueStart (c.cueStart), relPos (c.relPos), useCue (c.useCue), readerStartFrame (c.readerStartFrame),
      cycleIndex (c.cycleIndex), playsNormally (c.playsNormally), databaseName (c.databaseName),
      gain (c.gain), streaming (stream && buffer > 0), bufferFrames (stream && buffer > 0 ? buffer : 0),
      readsFile (true)
{
    if (readerStartFrame >= 0 && reader.open (std::move (file), offset, (uint64_t) readerStartFrame))
    {
        channels = reader.channels;
        frameCount = reader.framesAvailable;
        frameGetter = channels == 2 ? ksZoneDetail::stereoGetter : ksZoneDetail::monoGetter;
        // The order matters: the default loopEnd comes from the settled endPos, validateLoop needs
        // the final loopEnd, and both ways of loading rely on a loop that has been checked.
        if (endPos <= 0 || endPos > (int64_t) frameCount - 1)
            endPos = (int64_t) frameCount - 1;
        if (loopEnd == 0)
            loopEnd = endPos;
        startPos = juce::jlimit<int64_t> (0, endPos, startPos);
        validateLoop();

        if (streaming)
            preloadStreaming();
        else
            loadWhole();
        valid = true;
    }
    blockGuards.push_back ({ 1.0f });
}

std::unique_ptr<KSSampleZone> KSSampleZone::createInMemory (const float* interleaved, int64_t frames,
                                                            int numChannels, const KSSampleConfig& c)
{
    // The result is never null: with unusable input the zone comes back without `valid` being set.
    // The samples are copied as they are, with no seam faded in, so the caller may free its buffer
    // afterwards.
    std::unique_ptr<KSSampleZone> z (new KSSampleZone());
    z->sampleId = c.sampleId;
    z->groupName = c.groupName;
    z->groupId = c.groupId;
    z->lowNote = c.lowNote;
    z->highNote = c.highNote;
    z->rootNote = c.rootNote;
    z->velLayer = c.velLayer;
    z->loopMode = c.loopMode;
    z->loopStart = c.loopStart;
    z->loopEnd = c.loopEnd;
    z->cueStart = c.cueStart;
    z->relPos = c.relPos;
    z->useCue = c.useCue;
    z->cycleIndex = c.cycleIndex;
    z->playsNormally = c.playsNormally;
    z->databaseName = c.databaseName;
    z->gain = c.gain;
    z->blockGuards.push_back ({ 1.0f });
    if (interleaved == nullptr || frames <= 0 || (numChannels != 1 && numChannels != 2))
        return z;

    z->channels = numChannels;
    z->frameCount = (uint64_t) frames;
    z->frameGetter = numChannels == 2 ? ksZoneDetail::stereoGetter : ksZoneDetail::monoGetter;
    z->endPos = (c.endPos <= 0 || c.endPos > frames - 1) ? frames - 1 : c.endPos;
    if (z->loopEnd == 0)
        z->loopEnd = z->endPos;
    z->startPos = juce::jlimit<int64_t> (0, z->endPos, c.startPos);
    z->validateLoop();
    z->head.assign (interleaved, interleaved + frames * numChannels);
    z->countMemory ((int64_t) z->head.size());
    z->valid = true;
    return z;
}

bool KSSampleZone::hasPlainFrames() const noexcept
{
    // Compares function addresses, so a zone with some other getter is not plain; one without a
    // getter counts as plain.
    return frameGetter == nullptr || frameGetter == (channels == 2 ? ksZoneDetail::stereoGetter : ksZoneDetail::monoGetter);
}

KSSampleZone::~KSSampleZone()
{
    // Only the uses this zone took: the file stays open for other zones and databases.
    for (int n = usesTaken.exchange (0); n > 0; --n)
        if (reader.file != nullptr)
            reader.file->release();
    ksZoneDetail::heldFloats -= countedFloats.exchange (0);
}

void KSSampleZone::validateLoop()
{
    // A loop whose seam would read before the recording, or that is empty or
    // reaches past the last frame, is switched off.
    if (loopMode != 0
        && (loopStart < KSCompactFormat::loopCrossfadeFrames || loopStart >= loopEnd
            || loopEnd > (int64_t) frameCount - 1))
        loopMode = 0;
}

void KSSampleZone::countMemory (int64_t floats)
{
    // The zone's own tally rises with the global one because the destructor subtracts that tally.
    // Memory added without this call would be missing from sampleMemoryMiB.
    countedFloats += floats;
    ksZoneDetail::heldFloats += floats;
}

float KSSampleZone::sampleMemoryMiB()
{
    // Four bytes a float: 262144 floats make 1 MiB.
    return (float) ((double) ksZoneDetail::heldFloats.load() * 4.0 / 1048576.0);
}

// preloadStreaming looks at this while a zone is being built, so zones that already have their
// head keep it.
void KSSampleZone::setPurgeAtStart (bool purge) { ksZoneDetail::purgeAtStart = purge; }
bool KSSampleZone::isPurgeAtStart() { return ksZoneDetail::purgeAtStart.load(); }

bool KSSampleZone::openFile()
{
    if (! reader.isOpen || reader.file == nullptr)
        return false;
    if (! reader.file->open())
        return false;
    // Counted only once the file is open, so that closeFile and the destructor give back no more
    // than this zone took.
    ++usesTaken;
    return true;
}

void KSSampleZone::closeFile()
{
    // The compare-and-swap lets one caller claim each use, so two threads closing at once cannot
    // give back the same one. With none left the call does nothing.
    int n = usesTaken.load();
    while (n > 0)
        if (usesTaken.compare_exchange_weak (n, n - 1))
        {
            reader.file->release();
            return;
        }
}

uint64_t KSSampleZone::readWithGuard (uint64_t pos, uint64_t count, float* dst, float* guard, bool wrap)
{
    const int ch = std::max (channels, 1);
    uint64_t result = pos;
    // A use for the duration of the read keeps the descriptor from closing under us.
    if (openFile())
    {
        result = reader.readFrames (dst, pos, count, loopMode, loopStart, loopEnd, wrap);
        if (result == pos)
            std::fill (dst, dst + count * (uint64_t) ch, 0.0f);
        // The guard receives the two frames that play after dst. Reading them from `result` takes
        // them round the loop as well, so a voice can interpolate across the end of the block.
        if (guard != nullptr && reader.readFrames (guard, result, 2, loopMode, loopStart, loopEnd, wrap) == result)
            std::fill (guard, guard + 2 * ch, 0.0f);
        closeFile();
    }
    else
    {
        // Without the file the block is silence and the result stays at pos, so a later read can
        // begin at the same place.
        std::fill (dst, dst + count * (uint64_t) ch, 0.0f);
        if (guard != nullptr)
            std::fill (guard, guard + 2 * ch, 0.0f);
    }
    lastRead = (int64_t) result;
    return result;
}

void KSSampleZone::captureLazyHead (const float* frames, int count, const float* guard, uint64_t next)
{
    // Voices read the head only once they see state 2, so filling it first is safe.
    if (lazyState.load (std::memory_order_acquire) != 1 || count != bufferFrames || ! head.empty())
        return;
    // The frames must start at frame 0, as the run end below is counted from there, and the guard
    // must hold two frames. State 1 comes from preloadStreaming, which left the head empty; a
    // block of another length than bufferFrames was turned away above.
    const int ch = std::max (1, channels);
    head.assign (frames, frames + (size_t) count * (size_t) ch);
    countMemory ((int64_t) head.size());
    std::copy (guard, guard + 2 * ch, headGuard);
    preloadedBlocks = 1;
    streamPos = (int64_t) next;
    streamStartFrame = runEndAfter (0, 0, count, next);
    lazyState.store (2, std::memory_order_release);
}

int64_t KSSampleZone::runEndAfter (int64_t runEnd, int64_t pos, int64_t count, uint64_t result) const noexcept
{
    // Counts frames along the playing time, not places in the recording. In a loop, 300 frames
    // from 2900 may end at 1200, yet the run grows by 300. Outside a loop only frames that exist
    // count: 200 asked for at 900 with the recording ending at 1000 add 100.
    const bool loops = loopMode != 0 && ! (loopMode == 1 && pos > loopEnd);
    return runEnd + (loops ? count : std::max<int64_t> (0, (int64_t) result - pos));
}

void KSSampleZone::preloadStreaming()
{
    if (isPurgeAtStart())
    {
        // No samples are read or held yet; captureLazyHead fills the head from the first fitting
        // block it is given.
        lazyState = 1;
        streamPos = streamStartFrame = 0;
        return;
    }

    head.assign ((size_t) bufferFrames * (size_t) channels, 0.0f);
    countMemory ((int64_t) head.size());
    // Held across all the reads below, so the descriptor stays open from one block to the next. If
    // the file cannot be opened, the head remains silence.
    if (! openFile())
        return;

    // Voices read the head and the blocks after it as one run of frames, the
    // stream going on where they end: a loop that ends inside them wraps there
    // as it does in the stream, or a held note would play past its loop end.
    const bool wrap = loopMode != 0;
    const uint64_t p = readWithGuard ((uint64_t) startPos, (uint64_t) bufferFrames, head.data(), headGuard, wrap);
    preloadedBlocks = 1;
    streamPos = (int64_t) p;
    streamStartFrame = runEndAfter (startPos, startPos, bufferFrames, p);

    if (cueStart != 0)
    {
        // A cue beyond the recording preloads no more than the recording holds.
        const int64_t cue = juce::jlimit<int64_t> (0, (int64_t) frameCount, cueStart);
        // Blocks of 4096 and a cue at 10000 give 2 whole blocks and a remainder of 1808, which
        // earns a third block only if it exceeds preloadRemainderFrames.
        extraBlockBase = (int32_t) (cue / bufferFrames);
        int32_t extra = extraBlockBase;
        if (cue - (int64_t) extraBlockBase * bufferFrames > KSCompactFormat::preloadRemainderFrames)
            ++extra;
        preloadedBlocks = extra + 1;
        if (extra > 0)
        {
            extraBlocks.resize ((size_t) extra);
            // Four floats hold two stereo frames, the most a guard needs.
            blockGuards.assign ((size_t) extra, std::vector<float> (4, 0.0f));
            uint64_t last = p;
            for (int j = 0; j < extra; ++j)
            {
                extraBlocks[(size_t) j].assign ((size_t) bufferFrames * (size_t) channels, 0.0f);
                countMemory ((int64_t) extraBlocks[(size_t) j].size());
                const uint64_t from = last;
                last = readWithGuard (from, (uint64_t) bufferFrames, extraBlocks[(size_t) j].data(),
                                      blockGuards[(size_t) j].data(), wrap);
                // streamStartFrame keeps growing while the read position may jump back. With
                // blocks of 2048 from frame 0 and a mode 1 loop from 1000 to 3000, the second
                // block takes 952 frames up to the loop end and 1096 from 1000: the stream goes on
                // at 2096, but the run ends at 4096.
                streamStartFrame = runEndAfter (streamStartFrame, (int64_t) from, bufferFrames, last);
            }
            streamPos = (int64_t) last;
        }
    }
    closeFile();
}

void KSSampleZone::loadWhole()
{
    constexpr int len = KSCompactFormat::loopCrossfadeFrames;
    // Sized and zeroed before the file is opened, so a failed open leaves silence of the full
    // length instead of an empty buffer.
    head.assign ((size_t) frameCount * (size_t) channels, 0.0f);
    countMemory ((int64_t) head.size());
    if (! openFile())
        return;

    float xfade[len * 2];
    if (loopMode != 0 && loopEnd < (int64_t) frameCount)
    {
        // Recording up to the loop end with the seam crossfaded, then the
        // frames from the loop start on, so the voice can jump back cleanly.
        reader.readRaw (head.data(), 0, (uint64_t) loopEnd);
        reader.readRaw (xfade, (uint64_t) (loopStart - len), len);
        ksZoneDetail::crossfade (head.data(), channels, 0, loopEnd, loopEnd - len, loopEnd, xfade);
        // Index loopEnd + k in memory holds frame loopStart + k. With a loop from 1000 to 3000 in
        // 5000 frames, indices 3000 to 4999 hold frames 1000 to 2999, and the recording's own
        // frames after the loop end are not kept. The read stays inside the recording because
        // loopStart is below loopEnd.
        reader.readRaw (head.data() + loopEnd * channels, (uint64_t) loopStart, frameCount - (uint64_t) loopEnd);
    }
    else
    {
        reader.readRaw (head.data(), 0, frameCount);
    }
    closeFile();
}
