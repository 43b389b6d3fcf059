/*
 * Real files are written to a temporary folder and read back through KSSampleFileReader and
 * KSSampleZone, and the results are compared with values worked out by hand. A file holds one or
 * more recordings, each a header followed by its samples, so a reader or zone takes a shared
 * KSDBFile plus a byte offset. The file counts its users, and the tests check that this count
 * returns to its earlier value after header checks, reads and zone destruction. Loop tests compare
 * streamed reads with the same arithmetic that the preloaded zone has applied in memory.
 */
#include "SampleContentTestSupport.h"

#include "engine/KSSampleZone.h"

#include <gtest/gtest.h>

using namespace sampleContentTest;

namespace
{
    // The shared pointer matters: readers and zones built from one result share a single user
    // count, which the tests then inspect.
    std::shared_ptr<KSDBFile> fileOf (const juce::File& f)
    {
        return std::make_shared<KSDBFile> ("DB", f.getFileName(), f);
    }

    KSSampleConfig plainConfig()
    {
        KSSampleConfig c;
        c.rootNote = c.lowNote = c.highNote = 60;
        c.databaseName = "DB";
        return c;
    }
}

TEST (SampleContentFormat, HeaderChecksRefuseBadRecordings)
{
    struct Case
    {
        const char* what;
        Header header;
        int64_t payloadBytes; // bytes actually following the header
        uint64_t offset;
        bool opens;
    };
    // Payload sizes follow frames x channels x bytes per sample: 100 x 1 x 2 = 200 and 100 x 2 x 3
    // = 600. The count of 101 needs 202 bytes, just 2 more than are there. The absurd count is
    // 2^63 - 1, and six times that wraps in 64 bits to -6 when read as signed, so a plain multiply
    // and compare would let it through. The wrong signature keeps the right length of 18
    // characters.
    const Case cases[] = {
        { "mono 16-bit", { "kswvPleaseDontHack", 1, 2, 100, "boom" }, 200, 0, true },
        { "stereo 24-bit", { "kswvPleaseDontHack", 2, 3, 100, "boom" }, 600, 0, true },
        { "wrong signature", { "kswvPleaseDoHack!!", 1, 2, 100, "boom" }, 200, 0, false },
        { "three channels", { "kswvPleaseDontHack", 3, 2, 100, "boom" }, 600, 0, false },
        { "no channels", { "kswvPleaseDontHack", 0, 2, 100, "boom" }, 200, 0, false },
        { "32-bit samples", { "kswvPleaseDontHack", 1, 4, 100, "boom" }, 400, 0, false },
        { "zero frames", { "kswvPleaseDontHack", 1, 2, 0, "boom" }, 200, 0, false },
        { "wrong tag", { "kswvPleaseDontHack", 1, 2, 100, "bomb" }, 200, 0, false },
        { "frame count past file end", { "kswvPleaseDontHack", 1, 2, 101, "boom" }, 200, 0, false },
        { "absurd frame count", { "kswvPleaseDontHack", 2, 3, ~0ull / 2, "boom" }, 600, 0, false },
        { "offset past file end", { "kswvPleaseDontHack", 1, 2, 100, "boom" }, 200, 1000, false },
        { "offset inside header", { "kswvPleaseDontHack", 1, 2, 100, "boom" }, 200, 16, false },
    };

    TempFolder tmp;
    for (const auto& c : cases)
    {
        juce::MemoryBlock data;
        appendHeader (data, c.header);
        // The true argument zeroes the added bytes, so the payload is silence and its content does
        // not vary between runs.
        data.setSize (data.getSize() + (size_t) c.payloadBytes, true);
        auto file = fileOf (writeFile (tmp.folder, "h.kcf", data));

        KSSampleFileReader reader;
        EXPECT_EQ (reader.open (file, c.offset, 0), c.opens) << c.what;
        EXPECT_EQ (file->userCount(), 0) << c.what; // the check gives back its use

        // The memory total is static and shared by all zones, so it is sampled for each case and
        // compared after the inner scope has destroyed the zone. An accepted zone must give its
        // memory back, and a refused one must not leave any counted.
        const auto before = KSSampleZone::sampleMemoryMiB();
        {
            KSSampleZone zone (plainConfig(), file, c.offset, false, 0);
            EXPECT_EQ (zone.valid, c.opens) << c.what;
            if (! c.opens)
            {
                EXPECT_TRUE (zone.head.empty()) << c.what;
            }
        }
        EXPECT_FLOAT_EQ (KSSampleZone::sampleMemoryMiB(), before) << c.what;
    }
}

TEST (SampleContentFormat, BlockFramesAndSampleConversion)
{
    TempFolder tmp;
    juce::MemoryBlock data;
    appendHeader (data, { "kswvPleaseDontHack", 2, 3, 2, "boom" });
    // Samples are little-endian and interleaved. Bytes 00 00 80 make 0x800000, the lowest 24-bit
    // value, and ff ff 7f make 8388607, the highest. The second frame holds 0 and 1, so both sign
    // extension and the smallest step are covered.
    const uint8_t frames24[] = { 0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00 };
    data.append (frames24, sizeof (frames24));
    const auto monoOffset = data.getSize();
    appendHeader (data, { "kswvPleaseDontHack", 1, 2, 2, "boom" });
    const uint8_t frames16[] = { 0xff, 0x7f, 0x00, 0x80 };
    data.append (frames16, sizeof (frames16));
    auto file = fileOf (writeFile (tmp.folder, "c.kcf", data));

    KSSampleFileReader stereo, mono;
    ASSERT_TRUE (stereo.open (file, 0, 0));
    ASSERT_TRUE (mono.open (file, monoOffset, 0));
    EXPECT_EQ (stereo.frameBytes, 6);
    // Both block sizes come to the same number of bytes: 43712 x 6 = 262272 and 131136 x 2 =
    // 262272. A block therefore holds whole frames in either format.
    EXPECT_EQ (stereo.blockFrames, 43712u);
    EXPECT_EQ (mono.blockFrames, 131136u);

    // Opening the readers left no use on the file, so one is taken here for the raw reads. Both
    // readers work under this single use, and one release ends it.
    ASSERT_TRUE (file->open());
    float s[4], m[2];
    EXPECT_EQ (stereo.readRaw (s, 0, 2), 2u);
    EXPECT_EQ (mono.readRaw (m, 0, 2), 2u);
    file->release();
    EXPECT_EQ (s[0], -1.0f);
    EXPECT_EQ (s[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ (s[2], 0.0f);
    EXPECT_EQ (s[3], 1.0f / 8388608.0f);
    EXPECT_EQ (m[0], 32767.0f / 32768.0f);
    EXPECT_EQ (m[1], -1.0f);
}

namespace
{
    // A 60000-frame mono ramp with loop mode 1, start 1441, end 50000.
    struct LoopFixture
    {
        TempFolder tmp;
        std::shared_ptr<KSDBFile> file;
        std::unique_ptr<KSSampleZone> zone;

        explicit LoopFixture (bool streaming)
        {
            juce::MemoryBlock data;
            appendRecording16 (data, ramp (60000), 1);
            file = fileOf (writeFile (tmp.folder, "loop.kcf", data));
            auto c = plainConfig();
            // Start 1441 is 1000 + 441, which leaves room for the 441 frames before the loop start
            // that the crossfade blends in.
            c.loopMode = 1;
            c.loopStart = 1441;
            c.loopEnd = 50000;
            zone = std::make_unique<KSSampleZone> (c, file, 0, streaming, 16384);
        }

        static float at (int64_t frame) { return (float) rampValue (frame) / 32768.0f; }

        // Frame i of the seam, j = i - (50000 - 441).
        static float seam (int64_t i)
        {
            // The fade covers frames 49559 to 49999, so j runs from 0 to 440. At j = 0 the result
            // is purely the frame before the loop end; at j = 440 it is 1/441 of frame 49999 and
            // 440/441 of frame 1440. The next frame played is 1441, so the wrap continues without
            // a jump.
            const int64_t j = i - (50000 - 441);
            return at (i) * (float) (441 - j) / 441.0f + at (1000 + j) * (float) j / 441.0f;
        }
    };
}

TEST (SampleContentFormat, StreamedLoopCrossfadesAndWraps)
{
    LoopFixture f (true);
    ASSERT_TRUE (f.zone->valid);
    ASSERT_EQ (f.zone->loopMode, 1u);

    std::vector<float> dst (1024);
    float guard[4];
    // 500 frames reach the loop end at 50000 and the other 524 come from the loop start, so the
    // next position is 1441 + 524 = 1965. The guard holds the frames that follow the buffer, which
    // must also come from inside the loop.
    EXPECT_EQ (f.zone->readWithGuard (49500, 1024, dst.data(), guard, true), 1965u);
    for (int64_t i = 49500; i < 49559; ++i)
        ASSERT_EQ (dst[(size_t) (i - 49500)], LoopFixture::at (i)) << i;
    for (int64_t i = 49559; i < 50000; ++i)
        ASSERT_EQ (dst[(size_t) (i - 49500)], LoopFixture::seam (i)) << i;
    for (int64_t k = 0; k < 524; ++k)
        ASSERT_EQ (dst[(size_t) (500 + k)], LoopFixture::at (1441 + k)) << k;
    EXPECT_EQ (guard[0], LoopFixture::at (1965));
    EXPECT_EQ (guard[1], LoopFixture::at (1966));

    // This read stops exactly at the loop end. The returned position must already be wrapped to
    // 1441, not left at 50000.
    EXPECT_EQ (f.zone->readWithGuard (49500, 500, dst.data(), guard, true), 1441u);
    EXPECT_EQ (f.zone->lastRead, 1441);
    EXPECT_EQ (f.file->userCount(), 0);
}

TEST (SampleContentFormat, StreamingMatchesPreloadedSampleForSample)
{
    LoopFixture streamed (true), whole (false);
    ASSERT_TRUE (streamed.zone->valid && whole.zone->valid);
    const auto& head = whole.zone->head;
    ASSERT_EQ (head.size(), 60000u);

    // The voice plays the head, then keeps reading buffer after buffer.
    std::vector<float> played (streamed.zone->head);
    std::vector<float> buffer (16384);
    float guard[4];
    uint64_t pos = (uint64_t) streamed.zone->streamPos;
    // The head supplies 16384 frames and three more reads bring the total to 65536, past the 60000
    // needed. Each returned position feeds the next read.
    while (played.size() < 60000)
    {
        pos = streamed.zone->readWithGuard (pos, 16384, buffer.data(), guard, false);
        played.insert (played.end(), buffer.begin(), buffer.end());
    }
    // Without wrap the stream runs straight through; the memory zone holds the
    // seam at the loop end and the frames after the loop start from there on.
    for (int64_t i = 0; i < 49559; ++i)
        ASSERT_EQ (played[(size_t) i], head[(size_t) i]) << i;
    for (int64_t i = 49559; i < 50000; ++i)
        ASSERT_EQ (head[(size_t) i], LoopFixture::seam (i)) << i;
    for (int64_t k = 0; k < 10000; ++k)
        ASSERT_EQ (head[(size_t) (50000 + k)], LoopFixture::at (1441 + k)) << k;
}

TEST (SampleContentFormat, InvalidLoopsAreSwitchedOffValidOnesKept)
{
    struct Case
    {
        uint32_t mode;
        int64_t start, end;
        uint32_t expectedMode;
        uint64_t nextAfterReadAt55000;
    };
    // Mode 1 needs 441 frames before its start, so 440 is refused. Empty and reversed loops are
    // refused too, as is an end of 60000, which equals the frame count. An end of 0 is accepted
    // and acts as 59999: from 55000 there are 4999 frames up to it, and the remaining 3193 start
    // at 1441, giving 4634. Mode 2 jumps to 1000 and ends at 9192.
    const Case cases[] = {
        { 1, 1441, 50000, 1, 60000 }, { 2, 1000, 50000, 2, 9192 },  { 2, 100, 50000, 0, 60000 },
        { 1, 440, 50000, 0, 60000 },  { 1, 5000, 5000, 0, 60000 },  { 1, 6000, 5000, 0, 60000 },
        { 1, 1441, 60000, 0, 60000 }, { 1, 1441, 0, 1, 1441 + 8192 - 4999 },
    };
    TempFolder tmp;
    juce::MemoryBlock data;
    appendRecording16 (data, ramp (60000), 1);
    auto file = fileOf (writeFile (tmp.folder, "l.kcf", data));
    for (const auto& c : cases)
    {
        auto config = plainConfig();
        config.loopMode = c.mode;
        config.loopStart = c.start;
        config.loopEnd = c.end;
        KSSampleZone zone (config, file, 0, true, 4096);
        EXPECT_TRUE (zone.valid);
        EXPECT_EQ (zone.loopMode, c.expectedMode) << c.mode << " " << c.start << " " << c.end;
        // A read starting past the loop end never writes past its buffer:
        // mode 2 wraps at once, mode 1 and no loop run on to the recording's end.
        std::vector<float> dst (8192 + 16, 7.0f);
        // The 16 extra entries keep their 7.0 unless a read runs beyond the 8192 frames it was
        // asked for.
        float guard[4];
        EXPECT_EQ (zone.readWithGuard (55000, 8192, dst.data(), guard, true), c.nextAfterReadAt55000);
        EXPECT_EQ (dst[8192], 7.0f);
    }
}

TEST (SampleContentFormat, PreloadBlocksFollowTheCueFrame)
{
    struct Case
    {
        int bufferFrames;
        int64_t cue;
        int base, preloaded;
    };
    // The base is the cue divided by the buffer size, rounded down: 20000 / 16384 gives 1 and
    // 30000 / 11025 gives 2. Cue 30000 with 16384 frames lies late in block 1, with 2768 frames
    // left, and block 2 is expected as well. A cue of 0 needs just the head.
    const Case cases[] = { { 16384, 20000, 1, 2 }, { 16384, 30000, 1, 3 }, { 11025, 30000, 2, 3 }, { 16384, 0, 0, 1 } };
    TempFolder tmp;
    juce::MemoryBlock data;
    appendRecording16 (data, ramp (100000), 1);
    auto file = fileOf (writeFile (tmp.folder, "p.kcf", data));
    for (const auto& c : cases)
    {
        auto config = plainConfig();
        config.cueStart = c.cue;
        KSSampleZone zone (config, file, 0, true, c.bufferFrames);
        ASSERT_TRUE (zone.valid);
        EXPECT_EQ (zone.extraBlockBase, c.base) << c.cue;
        EXPECT_EQ (zone.preloadedBlocks, c.preloaded) << c.cue;
        ASSERT_EQ ((int) zone.extraBlocks.size(), c.preloaded - 1);
        // The head is block 0, so extraBlocks[j] is block j + 1 whatever the base is. Blocks
        // between the head and the cue are therefore kept too.
        for (size_t j = 0; j < zone.extraBlocks.size(); ++j)
            EXPECT_EQ (zone.extraBlocks[j][0], (float) rampValue ((int64_t) (j + 1) * c.bufferFrames) / 32768.0f);
        // Streaming resumes directly after the preloaded part, for example at 3 x 16384 = 49152,
        // so no frame is skipped or repeated.
        EXPECT_EQ (zone.streamPos, (int64_t) c.preloaded * c.bufferFrames);
        ASSERT_EQ ((int) zone.blockGuards.size(), c.preloaded);
        // No 16-bit sample converts to 1.0, since the highest gives 32767 / 32768, so this last
        // guard cannot be a frame of the recording.
        EXPECT_EQ (zone.blockGuards.back(), std::vector<float> { 1.0f });
    }
}

TEST (SampleContentFormat, ZoneReleasesOnlyTheUsesItTook)
{
    TempFolder tmp;
    juce::MemoryBlock data;
    appendRecording16 (data, ramp (1000), 1);
    auto file = fileOf (writeFile (tmp.folder, "u.kcf", data));
    auto keeper = std::make_unique<KSSampleZone> (plainConfig(), file, 0, true, 256);
    ASSERT_TRUE (keeper->openFile());
    {
        KSSampleZone other (plainConfig(), file, 0, true, 256);
        ASSERT_TRUE (other.openFile());
        EXPECT_EQ (file->userCount(), 2);
    } // destroyed while holding a use
    EXPECT_TRUE (file->isOpen());
    EXPECT_EQ (file->userCount(), 1);

    std::vector<float> dst (100);
    // Reading through the remaining zone shows that the other zone's destructor did not close the
    // file under it. A null guard is accepted when the caller needs no following frames.
    EXPECT_EQ (keeper->readWithGuard (0, 100, dst.data(), nullptr, false), 100u);
    EXPECT_EQ (dst[99], (float) rampValue (99) / 32768.0f);
    keeper->closeFile();
    keeper->closeFile(); // a second close has no use left to give back
    EXPECT_FALSE (file->isOpen());
}

TEST (SampleContentFormat, MissingFileOrShortReadGivesSilenceNotStaleData)
{
    TempFolder tmp;
    juce::MemoryBlock data;
    appendRecording16 (data, ramp (1000), 1);
    auto path = writeFile (tmp.folder, "s.kcf", data);
    auto file = fileOf (path);
    KSSampleZone zone (plainConfig(), file, 0, true, 256);
    ASSERT_TRUE (zone.valid);

    std::vector<float> dst (300, 9.0f);
    float guard[2] = { 9.0f, 9.0f };
    // Only frames 900 to 999 exist. The returned position stops at 1000 instead of 1200, and the
    // other 200 entries and the guard must be cleared to zero.
    EXPECT_EQ (zone.readWithGuard (900, 300, dst.data(), guard, false), 1000u);
    EXPECT_EQ (dst[99], (float) rampValue (999) / 32768.0f);
    for (size_t i = 100; i < dst.size(); ++i)
        ASSERT_EQ (dst[i], 0.0f);
    EXPECT_EQ (guard[0], 0.0f);

    // The zone holds no open use at this point, so the next read has to open the file again and
    // fails. The whole buffer must still be overwritten with zeros.
    path.deleteFile();
    std::fill (dst.begin(), dst.end(), 9.0f);
    EXPECT_EQ (zone.readWithGuard (0, 300, dst.data(), guard, false), 0u); // end or failure: position unchanged
    for (auto v : dst)
        ASSERT_EQ (v, 0.0f);
}
