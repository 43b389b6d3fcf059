// A peer for the reverb's convolution: zita-convolver (non-uniform
// partitions, FFTW, its own worker threads) on the same generated "Large
// Hall", resampled to 48 kHz, 512-frame stereo blocks. Built and run by
// bench/reverb_peers.sh, not by the build. Prints the wall time per block and
// the CPU time of the whole process (every thread) as real-time factors.
//
//   zita_convolver_peer <LargeHall.wav> [blocks]
#include "ZitaStart.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
    // One number serves as the convolver's quantum and its smallest partition, the length of the
    // test signal and the unit of the timing, so these stay in step when it changes.
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;

    // Joins bytes lowest first, whatever the host's byte order: 80 BB 00 00 gives 0xBB80 = 48000.
    // Each byte is widened before its shift, so a top byte of 80 or more does not run into a sign
    // bit.
    uint32_t u32 (const unsigned char* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; }
    uint16_t u16 (const unsigned char* p) { return (uint16_t) (p[0] | p[1] << 8); }

    // 24-bit stereo PCM as the generator writes it; any chunks in between are skipped.
    bool readWav (const char* path, std::vector<float> (&channels)[2], double& fileRate)
    {
        std::ifstream f (path, std::ios::binary);
        // The whole file is held in memory. A file that cannot be opened leaves the vector empty,
        // and the size check below turns that into false.
        std::vector<unsigned char> d ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
        if (d.size() < 12 || std::memcmp (d.data(), "RIFF", 4) != 0 || std::memcmp (d.data() + 8, "WAVE", 4) != 0)
            return false;
        size_t pos = 12;
        int numChannels = 0, bits = 0;
        while (pos + 8 <= d.size())
        {
            const uint32_t size = u32 (&d[pos + 4]);
            const unsigned char* body = &d[pos + 8];
            // A chunk that claims more bytes than the file holds ends the read, so the copying
            // below stays inside the buffer.
            if (pos + 8 + size > d.size())
                return false;
            if (std::memcmp (&d[pos], "fmt ", 4) == 0 && size >= 16)
            {
                numChannels = u16 (body + 2);
                fileRate = u32 (body + 4);
                bits = u16 (body + 14);
            }
            else if (std::memcmp (&d[pos], "data", 4) == 0)
            {
                // The format chunk has to come before the data chunk: until it is read both values
                // are 0, and the data is refused here.
                if (numChannels != 2 || bits != 24)
                    return false;
                // A frame is two samples of three bytes. An incomplete last frame is dropped: 20
                // bytes give 3 frames.
                const size_t frames = size / 6;
                for (auto& c : channels)
                    c.resize (frames);
                for (size_t i = 0; i < frames; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const unsigned char* s = body + i * 6 + (size_t) ch * 3;
                        // The three bytes go into the top of the word so that the shift back down
                        // copies the sign. Bytes 00 00 80 become 0x80000000, then -8388608, which
                        // the next line scales to -1.0; FF FF 7F becomes 8388607, just under 1.0.
                        int32_t v = (int32_t) ((uint32_t) s[0] << 8 | (uint32_t) s[1] << 16 | (uint32_t) s[2] << 24) >> 8;
                        channels[ch][i] = (float) v / 8388608.0f;
                    }
                return true;
            }
            // RIFF chunks are padded to an even length and the size field leaves the pad byte out:
            // a 5-byte body moves the position on by 8 + 5 + 1 = 14.
            pos += 8 + size + (size & 1);
        }
        return false;
    }

    double cpuSeconds()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        // User and system time are added, so work the worker threads cause in the kernel counts
        // too.
        return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec + 1.0e-6 * (double) (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: zita_convolver_peer <LargeHall.wav> [blocks]\n");
        return 2;
    }
    const int blocks = argc > 2 ? std::atoi (argv[2]) : 20000;
    std::vector<float> ir[2];
    double fileRate = 0.0;
    if (! readWav (argv[1], ir, fileRate))
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    // Linear resampling to 48 kHz, as long as the response lasts.
    const size_t frames = (size_t) std::floor ((double) (ir[0].size() - 1) * rate / fileRate) + 1;
    std::vector<float> at48[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        at48[ch].resize (frames);
        for (size_t i = 0; i < frames; ++i)
        {
            const double x = (double) i * fileRate / rate;
            // k stops at the last but one sample so that k + 1 can be read. With 44101 samples at
            // 44.1 kHz the last frame, i = 48000, has x = 44100; k becomes 44099 and f becomes 1,
            // which yields exactly the last sample.
            const size_t k = std::min ((size_t) x, ir[ch].size() - 2);
            const double f = x - (double) k;
            at48[ch][i] = (float) ((1.0 - f) * ir[ch][k] + f * ir[ch][k + 1]);
        }
    }

    Convproc conv;
    // The chain stops at the first failure and its order matters: configuring sizes the convolver,
    // the responses go in next, and only then do the threads start. Left feeds left and right
    // feeds right, with no cross paths.
    if (conv.configure (2, 2, (uint32_t) frames, blockSize, blockSize, Convproc::MAXPART, 0.5f) != 0
        || conv.impdata_create (0, 0, 1, at48[0].data(), 0, (int32_t) frames) != 0
        || conv.impdata_create (1, 1, 1, at48[1].data(), 0, (int32_t) frames) != 0
        || startZitaConvolver (conv, 2, blockSize, Convproc::MAXPART) != 0)
    {
        std::fprintf (stderr, "zita-convolver set-up failed\n");
        return 1;
    }

    std::vector<float> material (blockSize);
    for (int i = 0; i < blockSize; ++i)
        material[(size_t) i] = (float) (0.8 * std::sin (i * 0.0573));

    // Both clocks start after set-up, so resampling, planning and the silent start-up blocks are
    // not measured.
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    float sink = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        std::memcpy (conv.inpdata (0), material.data(), sizeof (float) * blockSize);
        std::memcpy (conv.inpdata (1), material.data(), sizeof (float) * blockSize);
        conv.process (true);
        // Reads one output sample per block, at a moving position, so the result of the
        // convolution is used.
        sink += conv.outdata (0)[b % blockSize];
    }
    // Both times are taken before the threads are stopped, which keeps the shutdown out of the
    // figures.
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuSeconds() - cpuStart;
    conv.stop_process();
    conv.cleanup();

    // Seconds of sound processed: the default 20000 blocks of 512 frames are 213.3 s, so a wall
    // time of 2.133 s prints as 1.000 percent. The CPU figure sums all threads and can exceed the
    // wall figure.
    const double audio = blocks * blockSize / rate;
    std::printf ("zita-convolver, %zu frames at 48 kHz, %d blocks of %d: wall rtf_pct=%.3f, process cpu rtf_pct=%.3f (%g)\n",
                 frames, blocks, blockSize, 100.0 * wall / audio, 100.0 * cpu / audio, (double) sink * 0.0);
    return 0;
}
