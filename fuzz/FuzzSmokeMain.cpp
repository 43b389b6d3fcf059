// A small driver for the harnesses in the test suite's GCC build, where
// libFuzzer is not at hand: it feeds every seed, then a fixed number of
// mutated seeds, to LLVMFuzzerTestOneInput. It takes libFuzzer's options that
// matter for a smoke run (-runs, -max_len, -timeout, -seed, -artifact_prefix)
// and ignores the others, so scripts and habits work with either build.
//
// The input being run is kept in <artifact_prefix>current-input, so an input
// that crashes the process, trips a sanitizer or hangs is there afterwards.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace
{
    using Bytes = std::vector<uint8_t>;

    struct Options
    {
        long runs = 300;
        size_t maxLength = 65536;
        int timeoutSeconds = 120;
        uint32_t seed = 1;
        std::string artifactPrefix = "./";
        std::vector<std::string> inputs;
    };

    bool readFile (const std::string& path, Bytes& out)
    {
        FILE* f = std::fopen (path.c_str(), "rb");
        if (f == nullptr)
            return false;
        out.clear();
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread (buffer, 1, sizeof (buffer), f)) > 0)
            out.insert (out.end(), buffer, buffer + n);
        std::fclose (f);
        return true;
    }

    void writeFile (const std::string& path, const Bytes& data)
    {
        if (FILE* f = std::fopen (path.c_str(), "wb"))
        {
            if (! data.empty())
                std::fwrite (data.data(), 1, data.size(), f);
            std::fclose (f);
        }
    }

    bool isDirectory (const std::string& path)
    {
        struct stat s {};
        return ::stat (path.c_str(), &s) == 0 && S_ISDIR (s.st_mode);
    }

    // Regular files of a folder (not its sub-folders, as libFuzzer reads a
    // corpus), or the file itself.
    void collect (const std::string& path, std::vector<std::string>& files)
    {
        if (! isDirectory (path))
        {
            files.push_back (path);
            return;
        }
        std::vector<std::string> found;
        if (DIR* d = ::opendir (path.c_str()))
        {
            while (dirent* e = ::readdir (d))
            {
                const std::string child = path + "/" + e->d_name;
                struct stat s {};
                if (e->d_name[0] != '.' && ::stat (child.c_str(), &s) == 0 && S_ISREG (s.st_mode))
                    found.push_back (child);
            }
            ::closedir (d);
        }
        std::sort (found.begin(), found.end());
        files.insert (files.end(), found.begin(), found.end());
    }

    Options parse (int argc, char** argv)
    {
        Options o;
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];
            auto value = [&a] (const char* flag) -> const char* {
                const size_t n = std::strlen (flag);
                return a.compare (0, n, flag) == 0 ? a.c_str() + n : nullptr;
            };
            if (const char* v = value ("-runs="))
                o.runs = std::strtol (v, nullptr, 10);
            else if (const char* v = value ("-max_len="))
                o.maxLength = (size_t) std::strtoul (v, nullptr, 10);
            else if (const char* v = value ("-timeout="))
                o.timeoutSeconds = (int) std::strtol (v, nullptr, 10);
            else if (const char* v = value ("-seed="))
                o.seed = (uint32_t) std::strtoul (v, nullptr, 10);
            else if (const char* v = value ("-artifact_prefix="))
                o.artifactPrefix = v;
            else if (a.empty() || a[0] != '-')
                o.inputs.push_back (a);
        }
        return o;
    }

    // libFuzzer's plainest mutations: enough to leave the seeds' well-formed
    // paths, which is what a smoke run asks of them.
    void mutate (Bytes& data, std::mt19937& rng, size_t maxLength)
    {
        auto pick = [&rng] (size_t n) { return n == 0 ? size_t (0) : size_t (rng() % n); };
        const int steps = 1 + (int) (rng() % 4);
        for (int s = 0; s < steps; ++s)
        {
            switch (rng() % 7)
            {
                case 0: // flip a bit
                    if (! data.empty())
                        data[pick (data.size())] ^= uint8_t (1u << (rng() % 8));
                    break;
                case 1: // a random byte
                    if (! data.empty())
                        data[pick (data.size())] = uint8_t (rng());
                    break;
                case 2: // an interesting byte: the edges of counts and sizes
                {
                    static const uint8_t edges[] = { 0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff };
                    if (! data.empty())
                        data[pick (data.size())] = edges[rng() % sizeof (edges)];
                    break;
                }
                case 3: // insert a byte
                    if (data.size() < maxLength)
                        data.insert (data.begin() + (std::ptrdiff_t) pick (data.size() + 1), uint8_t (rng()));
                    break;
                case 4: // erase a run
                    if (! data.empty())
                    {
                        const size_t at = pick (data.size());
                        const size_t n = 1 + pick (std::min<size_t> (16, data.size() - at));
                        data.erase (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + n));
                    }
                    break;
                case 5: // truncate
                    data.resize (pick (data.size() + 1));
                    break;
                default: // copy a run elsewhere
                    if (data.size() > 1)
                    {
                        const size_t from = pick (data.size()), to = pick (data.size());
                        const size_t n = 1 + pick (std::min<size_t> (32, std::min (data.size() - from, data.size() - to)));
                        std::memmove (data.data() + to, data.data() + from, n);
                    }
                    break;
            }
        }
        if (data.size() > maxLength)
            data.resize (maxLength);
    }
}

int main (int argc, char** argv)
{
    const Options options = parse (argc, argv);
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    std::vector<std::string> files;
    for (const auto& input : options.inputs)
        collect (input, files);

    std::vector<Bytes> seeds;
    for (const auto& f : files)
    {
        Bytes b;
        if (readFile (f, b))
            seeds.push_back (b.size() > options.maxLength ? Bytes (b.begin(), b.begin() + (std::ptrdiff_t) options.maxLength) : b);
    }
    if (seeds.empty())
        seeds.push_back ({});

    const std::string current = options.artifactPrefix + "current-input";

    // A hang is a failure like a crash: the watchdog ends the process when one
    // input runs longer than the timeout.
    std::atomic<long> started { 0 }, finished { 0 };
    std::atomic<bool> done { false };
    std::thread watchdog ([&] {
        long lastSeen = -1;
        auto since = std::chrono::steady_clock::now();
        while (! done.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            const long running = started.load();
            if (running != lastSeen || finished.load() == running)
            {
                lastSeen = running;
                since = std::chrono::steady_clock::now();
            }
            else if (std::chrono::steady_clock::now() - since > std::chrono::seconds (options.timeoutSeconds))
            {
                std::fprintf (stderr, "timeout: one input ran longer than %d s (kept in %s)\n", options.timeoutSeconds,
                              current.c_str());
                std::_Exit (70);
            }
        }
    });

    auto runOne = [&] (const Bytes& data) {
        writeFile (current, data);
        ++started;
        LLVMFuzzerTestOneInput (data.empty() ? nullptr : data.data(), data.size());
        ++finished;
    };

    const auto begin = std::chrono::steady_clock::now();
    for (const auto& s : seeds)
        runOne (s);

    std::mt19937 rng (options.seed);
    for (long i = 0; i < options.runs; ++i)
    {
        Bytes data = seeds[(size_t) i % seeds.size()];
        mutate (data, rng, options.maxLength);
        runOne (data);
    }
    done = true;
    watchdog.join();
    std::remove (current.c_str());

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
    const long total = finished.load();
    std::printf ("stat::number_of_executed_units: %ld\n", total);
    std::printf ("stat::average_exec_per_sec: %ld\n", seconds > 0 ? (long) (total / seconds) : total);
    std::printf ("Done %ld runs (%zu seeds)\n", total, seeds.size());
    return 0;
}
