// Instrument load time and resident sample memory, and streaming throughput
// of 64 voices, each against a plain sequential read of the same bytes.
#include "engine/KSDiskManager.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    constexpr int recordings = 64;
    constexpr int framesPerRecording = 44100 * 3;
    constexpr int streamBlock = 4096;

    // Writes the instrument to a fresh temporary folder as one compact file of recordings, back to
    // back, and an XML database that points into it.
    struct BenchInstrument
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("zuno_sample_bench", "");
        juce::File database, compact;
        std::vector<uint64_t> offsets;

        BenchInstrument()
        {
            folder.createDirectory();
            compact = folder.getChildFile ("bench.kcf");
            juce::MemoryBlock data;
            juce::MemoryOutputStream out (data, false);
            juce::String samples, cycles;
            for (int r = 0; r < recordings; ++r)
            {
                // Taken before the header is written, so an offset points at the record's header
                // and not at its first frame. The header is 18 + 1 + 1 + 8 + 4 = 32 bytes and the
                // audio 264600, so record 1 starts at 264632.
                offsets.push_back ((uint64_t) out.getPosition());
                out.write ("kswvPleaseDontHack", 18);
                out.writeByte (1);
                out.writeByte (2);
                out.writeInt64 (framesPerRecording);
                out.write ("boom", 4);
                for (int i = 0; i < framesPerRecording; ++i)
                    out.writeShort ((short) ((i * (r + 1)) % 30000 - 15000));
                // CycleGroupID r + 1 joins this cycle to the sample below, and OwnerGroupID ties
                // it to group 91, the one the streaming run looks up.
                cycles << "<C CycleGroupID=\"" << (r + 1) << "\" OwnerGroupID=\"91\" RootNote=\"" << r << "\"/>";
                samples << "<S GroupName=\"SUS\" RootNote=\"" << r << "\" Cycle=\"1\" CycleGroupID=\"" << (r + 1)
                        << "\" CompactFileName=\"bench.kcf\" Offset=\"" << (juce::int64) offsets.back() << "\"/>";
            }
            // Trims the block to the bytes written. The stream grows it ahead of need, so without
            // this data.getSize() could count unused space as part of the file.
            out.flush();
            compact.replaceWithData (data.getData(), data.getSize());
            database = folder.getChildFile ("B_DBConfig.cf");
            database.replaceWithText ("<DBConfigs DBName=\"B\"><CompactConfigs CompactFileName1=\"bench.kcf\"/>"
                                      "<GroupConfigs><G GroupID=\"91\" Name=\"SUS\"/></GroupConfigs><CycleConfigs>"
                                      + cycles + "</CycleConfigs><SampleConfigs>" + samples
                                      + "</SampleConfigs></DBConfigs>");
        }

        ~BenchInstrument() { folder.deleteRecursively(); }
    };

    BenchInstrument& instrument()
    {
        // Built on the first call and shared by the benchmarks. They fetch it before their timed
        // loop, which keeps the writing of the files out of the figures.
        static BenchInstrument inst;
        return inst;
    }

    // 64 * 132300 * 2 = 16934400 bytes of audio; the 64 headers, 2048 bytes together, are not
    // counted.
    const int64_t totalBytes = (int64_t) recordings * framesPerRecording * 2;

    // Floor: the same bytes with plain sequential reads, converted to float.
    int64_t sequentialRead (const juce::File& f, std::vector<float>& dst, size_t chunkBytes)
    {
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY);
        // Holds chunkBytes / 2 samples, so chunkBytes has to be even or the read could run past
        // the end.
        std::vector<int16_t> raw (chunkBytes / 2);
        int64_t total = 0;
        for (;;)
        {
            const auto n = ::read (fd, raw.data(), chunkBytes);
            if (n <= 0)
                break;
            // A new chunk overwrites dst from its start. The modulo keeps the index in range if a
            // chunk holds more samples than dst.
            for (size_t i = 0; i < (size_t) n / 2; ++i)
                dst[i % dst.size()] = raw[i] * (1.0f / 32768.0f);
            total += n;
        }
        ::close (fd);
        return total;
    }

    void BM_LoadInstrument (benchmark::State& state)
    {
        auto& inst = instrument();
        KSDiskManager manager;
        double resident = 0;
        for (auto _ : state)
        {
            if (manager.loadInstrument (inst.database, "B", 0, false) != 0)
                state.SkipWithError ("load failed");
            // Has to be read before the unload below, while the instrument is still loaded.
            resident = KSSampleZone::sampleMemoryMiB();
            manager.unloadInstrument ("B");
        }
        state.counters["resident_MiB"] = resident;
        state.SetBytesProcessed (state.iterations() * totalBytes);
    }

    void BM_LoadFloorSequentialRead (benchmark::State& state)
    {
        auto& inst = instrument();
        std::vector<float> dst ((size_t) framesPerRecording);
        for (auto _ : state)
            benchmark::DoNotOptimize (sequentialRead (inst.compact, dst, 262272));
        state.SetBytesProcessed (state.iterations() * totalBytes);
    }

    void BM_Streaming64Voices (benchmark::State& state)
    {
        auto& inst = instrument();
        KSDiskManager manager;
        if (manager.loadInstrument (inst.database, "B", streamBlock, true) != 0)
            state.SkipWithError ("load failed");
        std::vector<KSSampleZone*> voices;
        // Takes the first zone of each variant. The pointers are borrowed, so the manager has to
        // outlive their use.
        for (auto& v : manager.findGroup ("B", 91)->variants)
            voices.push_back (v->zones[0].get());
        std::vector<uint64_t> positions (voices.size());
        for (size_t i = 0; i < voices.size(); ++i)
        {
            voices[i]->openFile();
            positions[i] = (uint64_t) voices[i]->streamPos;
        }
        std::vector<float> buffer (streamBlock);
        float guard[4];
        int64_t frames = 0;
        for (auto _ : state)
        {
            // One refill pass: every voice reads its next buffer.
            for (size_t i = 0; i < voices.size(); ++i)
            {
                auto next = voices[i]->readWithGuard (positions[i], streamBlock, buffer.data(), guard, false);
                // A position at or past the recording's end wraps to 4096, not 0, so the loop can
                // run for any number of iterations. For example, 131072 is kept, while 135168
                // becomes 4096.
                positions[i] = next >= (uint64_t) framesPerRecording ? (uint64_t) streamBlock : next;
            }
            frames += (int64_t) voices.size() * streamBlock;
        }
        for (auto* v : voices)
            v->closeFile();
        state.SetBytesProcessed (frames * 2);
        // Voices a real-time stream of 44.1 kHz could keep fed at this rate.
        state.counters["voices_sustained"] = benchmark::Counter ((double) frames / 44100.0, benchmark::Counter::kIsRate);
    }

    void BM_StreamingFloorSequentialRead (benchmark::State& state)
    {
        auto& inst = instrument();
        std::vector<float> dst (streamBlock);
        int64_t bytes = 0;
        for (auto _ : state)
            bytes += sequentialRead (inst.compact, dst, streamBlock * 2);
        state.SetBytesProcessed (bytes);
        // Bytes / 2 / 44100 is seconds of audio, which kIsRate divides by the elapsed time. One
        // pass of the file holds about 192 s, so a pass of 10 ms would give about 19200 voices.
        state.counters["voices_sustained"] = benchmark::Counter ((double) bytes / 2.0 / 44100.0, benchmark::Counter::kIsRate);
    }
}

BENCHMARK (BM_LoadInstrument)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadFloorSequentialRead)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Streaming64Voices)->Unit (benchmark::kMicrosecond);
// An iteration here reads the whole file, while one of the streaming run reads a block per voice,
// so compare the two by rate and not by time.
BENCHMARK (BM_StreamingFloorSequentialRead)->Unit (benchmark::kMillisecond);
