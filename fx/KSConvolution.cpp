/*
 * Convolves one or two channels with an impulse response that can be swapped while audio runs.
 * Requests are published through atomics and a serial number; one loader thread takes the newest,
 * decodes, resamples and normalises it, and leaves a finished engine in an atomic slot. The next
 * audio block adopts that engine, fades the old one out and passes it back through a small queue,
 * so that engines are freed off the audio thread. buildLock guards the building side; the calls
 * that install an engine directly need audio to be stopped.
 */
#include "fx/KSConvolution.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <dlfcn.h>

#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

namespace KSConvolutionDetail
{
    constexpr int minPartition = 64;
    constexpr int maxPartition = 8192;
    // From a first partition of 64 the sizes run 64, 256, 1024, 4096 and then 8192, where the cap
    // cuts the last step short.
    constexpr int growth = 4;
    constexpr int pollMs = 5;

    //==========================================================================
    // FFTW, opened at run time: the convolution runs without it (on JUCE's
    // own FFT, several times slower), and no library gains a link dependency.
    //
    // The transforms run on interleaved spectra, which FFTW's vector code
    // handles (split ones took twice as long at the sizes the cabinets use);
    // the engine keeps its spectra split, which its products want.
    struct Fftw
    {
        using PlanR2C = void* (*) (int, float*, float*, unsigned);
        using PlanC2R = void* (*) (int, float*, float*, unsigned);
        using Execute = void (*) (void*, float*, float*);
        static constexpr unsigned estimate = 1u << 6;

        Fftw()
        {
            for (auto* name : { "libfftw3f.so.3", "libfftw3f.so" })
                if ((handle = dlopen (name, RTLD_NOW | RTLD_LOCAL)) != nullptr)
                    break;
            if (handle == nullptr)
                return;
            planR2C = (PlanR2C) dlsym (handle, "fftwf_plan_dft_r2c_1d");
            planC2R = (PlanC2R) dlsym (handle, "fftwf_plan_dft_c2r_1d");
            executeR2C = (Execute) dlsym (handle, "fftwf_execute_dft_r2c");
            executeC2R = (Execute) dlsym (handle, "fftwf_execute_dft_c2r");
            available = planR2C != nullptr && planC2R != nullptr && executeR2C != nullptr && executeC2R != nullptr;
        }

        // Never destroyed: loader threads may still run while the process
        // exits. The plans stay reachable, so leak checks see nothing lost.
        static Fftw& get()
        {
            static Fftw* instance = new Fftw();
            return *instance;
        }

        // Plans are made once per size and kept until the process ends;
        // FFTW's planner must never run on two threads at once.
        std::pair<void*, void*> plansFor (int size)
        {
            const std::lock_guard<std::mutex> hold (lock);
            auto& p = plans[size];
            if (p.first == nullptr)
            {
                // A plan may later run on other arrays only if their alignment and out-of-place
                // layout match, so this block mimics the engine's buffers: size real frames, then
                // size + 2 floats of spectrum, which start on a 64-byte boundary because the sizes
                // are multiples of 16.
                auto* work = static_cast<float*> (::operator new (sizeof (float) * (size_t) (size * 2 + 64), std::align_val_t (64)));
                float* spectrum = work + size;
                p.first = planR2C (size, work, spectrum, estimate);
                p.second = planC2R (size, spectrum, work, estimate);
                ::operator delete (work, std::align_val_t (64));
            }
            return p;
        }

        void* handle = nullptr;
        PlanR2C planR2C = nullptr;
        PlanC2R planC2R = nullptr;
        Execute executeR2C = nullptr, executeC2R = nullptr;
        bool available = false;
        std::mutex lock;
        std::map<int, std::pair<void*, void*>> plans;
    };

    std::atomic<bool> fftwAllowed { true };

    //==========================================================================
    // Floats on 64-byte boundaries, as FFTW's plans were made for.
    struct AlignedFloats
    {
        AlignedFloats() = default;
        explicit AlignedFloats (size_t count) : size (count)
        {
            data = static_cast<float*> (::operator new (sizeof (float) * std::max<size_t> (count, 16), std::align_val_t (64)));
            std::fill (data, data + count, 0.0f);
        }
        ~AlignedFloats()
        {
            if (data != nullptr)
                ::operator delete (data, std::align_val_t (64));
        }
        AlignedFloats (AlignedFloats&& o) noexcept : data (std::exchange (o.data, nullptr)), size (o.size) {}
        AlignedFloats& operator= (AlignedFloats&& o) noexcept
        {
            std::swap (data, o.data);
            std::swap (size, o.size);
            return *this;
        }
        void clear() noexcept { std::fill (data, data + size, 0.0f); }

        float* data = nullptr;
        size_t size = 0;
    };

    // Rounds up to 16 floats, or 64 bytes, so that each partition's spectrum starts aligned inside
    // a shared block: 65 bins take 80 floats.
    constexpr int padded (int n) { return (n + 15) / 16 * 16; }

    // A real transform of one size, split spectra of size / 2 + 1 bins.
    class Transform
    {
    public:
        Transform (int fftSize, bool useFftw) : size (fftSize), bins (fftSize / 2 + 1)
        {
            if (useFftw)
                plans = Fftw::get().plansFor (size);
            // A size FFTW could not plan runs on JUCE's own.
            if (plans.first == nullptr || plans.second == nullptr)
                fallback = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (size)));
        }

        // What a spectrum must be multiplied by so that inverse(forward(x)) is x.
        float inverseScale() const noexcept { return fallback != nullptr ? 1.0f : 1.0f / (float) size; }

        // in: size frames; work: 2 * size floats on FFTW's alignment.
        void forward (float* in, float* re, float* im, float* work) const noexcept
        {
            // Either way in stays intact. The engine relies on that, as it transforms the same
            // window again while a block fills.
            if (fallback == nullptr)
                Fftw::get().executeR2C (plans.first, in, work);
            else
            {
                std::copy (in, in + size, work);
                fallback->performRealOnlyForwardTransform (work, true);
            }
            for (int k = 0; k < bins; ++k)
            {
                re[k] = work[2 * k];
                im[k] = work[2 * k + 1];
            }
        }

        // re and im are used up; out: size frames.
        void inverse (float* re, float* im, float* out, float* work) const noexcept
        {
            for (int k = 0; k < bins; ++k)
            {
                work[2 * k] = re[k];
                work[2 * k + 1] = im[k];
            }
            if (fallback == nullptr)
            {
                // FFTW does not scale its inverse, so the result is right only if inverseScale was
                // applied; the engine folds it into the response.
                Fftw::get().executeC2R (plans.second, work, out);
                return;
            }
            fallback->performRealOnlyInverseTransform (work);
            std::copy (work, work + size, out);
        }

        const int size, bins;

    private:
        std::pair<void*, void*> plans { nullptr, nullptr };
        std::unique_ptr<juce::dsp::FFT> fallback;
    };

    // Adds the complex product of x and h to y, bin by bin: 1+2i times 3+4i adds -5+10i.
    // __restrict promises that y overlaps neither input, which lets the loop be vectorised, so
    // callers must keep them apart.
    inline void multiplyAdd (float* __restrict yr, float* __restrict yi, const float* __restrict xr,
                             const float* __restrict xi, const float* __restrict hr, const float* __restrict hi,
                             int n) noexcept
    {
        for (int k = 0; k < n; ++k)
        {
            yr[k] += xr[k] * hr[k] - xi[k] * hi[k];
            yi[k] += xr[k] * hi[k] + xi[k] * hr[k];
        }
    }

    //==========================================================================
    // The response's preparation, as the framework's convolution did it:
    // at most two channels, resampled to the processing rate, normalised.
    juce::AudioBuffer<float> decodeWav (const void* data, size_t size, double& rate)
    {
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (
            manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));
        // A file that can't be read, is empty or has more than 67108864 frames gives an empty
        // buffer and leaves rate alone; build then uses an impulse.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 26))
            return {};
        juce::AudioBuffer<float> b (juce::jlimit (1, 2, (int) reader->numChannels), (int) reader->lengthInSamples);
        reader->read (b.getArrayOfWritePointers(), b.getNumChannels(), 0, b.getNumSamples());
        rate = reader->sampleRate;
        return b;
    }

    // ratio is input frames per output frame: 1000 frames from 96000 to 48000 Hz make 500. Equal
    // rates, or a source rate that is zero, negative or NaN, return the samples unchanged.
    juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& b, double from, double to)
    {
        if (from == to || ! (from > 0.0))
            return b;
        const auto ratio = from / to;
        juce::AudioBuffer<float> original = b;
        juce::MemoryAudioSource memory (original, false);
        juce::ResamplingAudioSource resampler (&memory, false, b.getNumChannels());
        const auto frames = juce::roundToInt (juce::jmax (1.0, b.getNumSamples() / ratio));
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (frames, from);
        juce::AudioBuffer<float> result (b.getNumChannels(), frames);
        resampler.getNextAudioBlock ({ &result, 0, result.getNumSamples() });
        return result;
    }

    // The energy of the strongest channel.
    float strongestEnergy (const juce::AudioBuffer<float>& b)
    {
        float strongest = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            const auto* x = b.getReadPointer (ch);
            strongest = std::max (strongest, std::accumulate (x, x + b.getNumSamples(), 0.0f,
                                                              [] (float sum, float v) { return sum + v * v; }));
        }
        return strongest;
    }

    // One gain for both channels keeps their balance. The strongest ends with an energy of 1/64:
    // an energy of 4 gives a gain of 0.0625. Below 1e-8 nothing is scaled, so silence causes no
    // division by zero and near-silence is not blown up.
    void normalise (juce::AudioBuffer<float>& b)
    {
        const float strongest = strongestEnergy (b);
        if (strongest >= 1.0e-8f)
            b.applyGain (0.125f / std::sqrt (strongest));
    }

    // Normalised by the energy at its own rate: the samples a response gains
    // per second at the processing rate scale it down by the ratio, so a
    // tone well inside both bands keeps its level.
    void normaliseFrom (juce::AudioBuffer<float>& b, const juce::AudioBuffer<float>& original, double from, double to)
    {
        // Energy 1 at 96000 Hz, processed at 48000, gives 0.125 * 2 = 0.25: half as many samples
        // at twice the gain.
        const float strongest = strongestEnergy (original);
        if (strongest >= 1.0e-8f)
            b.applyGain ((float) (0.125 / std::sqrt ((double) strongest) * (from / to)));
    }
}

using namespace KSConvolutionDetail;

//==============================================================================
// Non-uniformly partitioned overlap-save convolution. The first level, of
// the block size, answers within the block (its partial block is
// transformed again on every call, as the samples arrive); each further
// level has partitions `growth` times longer and starts no earlier in the
// response than its own partition length, so its result, computed when its
// block is complete, is still in time: it is added into an output ring at
// the future frames it belongs to.
class KSConvolutionEngine
{
public:
    // Splits the response into levels, then transforms each partition once. 1000 frames with a
    // first partition of 64 give 4 partitions of 64 from offset 0 and 3 of 256 from offset 256,
    // which reach 1024.
    KSConvolutionEngine (const juce::AudioBuffer<float>& response, int firstPartition, bool useFftw, int tagIn)
        : tag (tagIn), irSize (response.getNumSamples()), irChannels (juce::jlimit (1, 2, response.getNumChannels()))
    {
        const int length = std::max (1, irSize);
        int partition = firstPartition, offset = 0, longest = firstPartition, reach = 0;
        while (offset < length)
        {
            // Below the cap a level stops where the next, longer one may start, or at the
            // response's end; at the cap it takes all that is left.
            int count;
            const int next = std::min (partition * growth, maxPartition);
            if (partition >= maxPartition)
                count = (length - offset + partition - 1) / partition;
            else
                count = std::min (std::max (1, (next - offset + partition - 1) / partition),
                                  (length - offset + partition - 1) / partition);
            levels.push_back ({});
            auto& level = levels.back();
            level.size = partition;
            level.offset = offset;
            level.parts = count;
            level.bins = partition + 1;
            level.stride = padded (level.bins);
            longest = std::max (longest, partition);
            reach = std::max (reach, offset + partition);
            offset += count * partition;
            if (partition < maxPartition)
                partition = next;
        }

        for (auto& level : levels)
        {
            // Overlap-save needs a window of two partitions, the previous block and the current
            // one.
            transforms.push_back (std::make_unique<Transform> (2 * level.size, useFftw));
            level.transform = transforms.back().get();
        }

        // Scratch shared by all levels and channels, sized for the longest, so one engine can't
        // run on two threads at once.
        time = AlignedFloats ((size_t) (2 * longest));
        sumRe = AlignedFloats ((size_t) padded (longest + 1));
        sumIm = AlignedFloats ((size_t) padded (longest + 1));
        work = AlignedFloats ((size_t) (4 * longest));
        // Long enough for the farthest write ahead of now, and a power of two so that a mask does
        // the wrapping: reach 512 and longest 256 ask for 769 and get 1024.
        ringSize = juce::nextPowerOfTwo (reach + longest + 1);
        for (auto& r : ring)
            r = AlignedFloats ((size_t) ringSize);

        for (auto& level : levels)
        {
            const float scale = level.transform->inverseScale();
            const size_t spectra = (size_t) (level.parts * level.stride);
            for (int ch = 0; ch < irChannels; ++ch)
            {
                level.irRe[ch] = AlignedFloats (spectra);
                level.irIm[ch] = AlignedFloats (spectra);
                const float* source = response.getReadPointer (ch);
                for (int p = 0; p < level.parts; ++p)
                {
                    // Each partition sits in the first half of its window, zeros after.
                    std::fill (time.data, time.data + 2 * level.size, 0.0f);
                    const int start = level.offset + p * level.size;
                    const int n = std::max (0, std::min (level.size, irSize - start));
                    for (int i = 0; i < n; ++i)
                        time.data[i] = source[start + i] * scale;
                    level.transform->forward (time.data, level.irRe[ch].data + p * level.stride,
                                              level.irIm[ch].data + p * level.stride, work.data);
                }
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& state = level.channels[ch];
                state.window = AlignedFloats ((size_t) (2 * level.size));
                state.inRe = AlignedFloats (spectra);
                state.inIm = AlignedFloats (spectra);
                state.accRe = AlignedFloats ((size_t) level.stride);
                state.accIm = AlignedFloats ((size_t) level.stride);
            }
        }
    }

    // Goes back to the state after construction, keeping the response. The positions are zeroed
    // together because process counts on the levels' block boundaries coinciding.
    void reset() noexcept
    {
        for (auto& level : levels)
        {
            for (auto& state : level.channels)
                for (auto* a : { &state.window, &state.inRe, &state.inIm, &state.accRe, &state.accIm })
                    a->clear();
            level.position = 0;
            level.newest = 0;
        }
        for (auto& r : ring)
            r.clear();
        now = 0;
    }

    // in and out may be the same channels.
    void process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        auto& first = levels.front();
        const int mask = ringSize - 1;
        for (int done = 0; done < numSamples;)
        {
            // A chunk ends at the latest where the first level's block does. The longer sizes are
            // multiples of that block, so their blocks end there too and never inside a chunk.
            const int chunk = std::min (numSamples - done, first.size - first.position);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Input reaches every window before this channel's output is written, which is
                // what lets in and out be the same memory.
                for (auto& level : levels)
                    std::copy (in[ch] + done, in[ch] + done + chunk,
                               level.channels[ch].window.data + level.size + level.position);

                // The first level: this block so far, plus what the earlier blocks left.
                auto& state = first.channels[ch];
                const int slot = first.newest * first.stride;
                first.transform->forward (state.window.data, state.inRe.data + slot, state.inIm.data + slot, work.data);
                // completeFirst has already summed partitions 1 and up against the earlier blocks,
                // so only partition 0 times the current block is added here.
                std::copy (state.accRe.data, state.accRe.data + first.bins, sumRe.data);
                std::copy (state.accIm.data, state.accIm.data + first.bins, sumIm.data);
                multiplyAdd (sumRe.data, sumIm.data, state.inRe.data + slot, state.inIm.data + slot,
                             first.irRe[irChannel (ch)].data, first.irIm[irChannel (ch)].data, first.bins);
                first.transform->inverse (sumRe.data, sumIm.data, time.data, work.data);

                float* o = out[ch] + done;
                float* r = ring[ch].data;
                for (int i = 0; i < chunk; ++i)
                {
                    const int at = (now + i) & mask;
                    // Only the second half of the window is valid; the first half holds wrapped
                    // results. Frames still to come are zero, and cannot change output that
                    // precedes them.
                    o[i] = time.data[first.size + first.position + i] + r[at];
                    // Longer levels add into the ring, so a frame must be zero again before its
                    // place is reused.
                    r[at] = 0.0f;
                }
            }
            done += chunk;
            // Advanced before the longer levels run, as completeLevel counts back from the end of
            // the block.
            now = (now + chunk) & mask;

            for (size_t l = 1; l < levels.size(); ++l)
            {
                auto& level = levels[l];
                level.position += chunk;
                if (level.position == level.size)
                    completeLevel (level, numChannels);
            }
            first.position += chunk;
            if (first.position == first.size)
                completeFirst (numChannels);
        }
    }

    const int tag, irSize;

private:
    // window is the previous block followed by the current one. inRe and inIm are a ring of the
    // last input spectra, one per partition. accRe and accIm serve the first level only.
    struct ChannelState
    {
        AlignedFloats window, inRe, inIm, accRe, accIm;
    };

    struct Level
    {
        int size = 0, offset = 0, parts = 0, bins = 0, stride = 0;
        int position = 0, newest = 0;
        const Transform* transform = nullptr;
        AlignedFloats irRe[2], irIm[2];
        ChannelState channels[2];
    };

    int irChannel (int ch) const noexcept { return std::min (ch, irChannels - 1); }

    // Sum over the partitions: input block (newest - p) times response partition p, skipping `from` partitions.
    void accumulate (Level& level, ChannelState& state, int ch, int from, float* re, float* im) noexcept
    {
        for (int p = from; p < level.parts; ++p)
        {
            // Goes back p blocks round the ring. Since % keeps the sign, parts is added: newest 1,
            // p 3 and 4 parts give -2 and then slot 2.
            const int slot = ((level.newest - p) % level.parts + level.parts) % level.parts * level.stride;
            multiplyAdd (re, im, state.inRe.data + slot, state.inIm.data + slot,
                         level.irRe[irChannel (ch)].data + p * level.stride,
                         level.irIm[irChannel (ch)].data + p * level.stride, level.bins);
        }
    }

    void completeLevel (Level& level, int numChannels) noexcept
    {
        const int mask = ringSize - 1;
        // The block began size frames before now, and its first partition sounds offset frames
        // later. Size 256 at offset 256 starts exactly at now, the next frame to go out; a smaller
        // offset would write into frames already played.
        const int start = (now - level.size + level.offset) & mask;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& state = level.channels[ch];
            const int slot = level.newest * level.stride;
            level.transform->forward (state.window.data, state.inRe.data + slot, state.inIm.data + slot, work.data);
            std::fill (sumRe.data, sumRe.data + level.bins, 0.0f);
            std::fill (sumIm.data, sumIm.data + level.bins, 0.0f);
            accumulate (level, state, ch, 0, sumRe.data, sumIm.data);
            level.transform->inverse (sumRe.data, sumIm.data, time.data, work.data);
            float* r = ring[ch].data;
            for (int i = 0; i < level.size; ++i)
                r[(start + i) & mask] += time.data[level.size + i];
            // The block becomes history. The second half needs no clearing here, because it is
            // full of new input before it is transformed again.
            std::copy (state.window.data + level.size, state.window.data + 2 * level.size, state.window.data);
        }
        level.position = 0;
        level.newest = (level.newest + 1) % level.parts;
    }

    // newest moves on first, so that partition 1 meets the block just finished and the oldest slot
    // becomes free for the coming one. With a single partition the sum stays zero.
    void completeFirst (int numChannels) noexcept
    {
        auto& first = levels.front();
        first.position = 0;
        first.newest = (first.newest + 1) % first.parts;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& state = first.channels[ch];
            std::copy (state.window.data + first.size, state.window.data + 2 * first.size, state.window.data);
            // process transforms this half before it is full, so frames not yet received must read
            // as zero.
            std::fill (state.window.data + first.size, state.window.data + 2 * first.size, 0.0f);
            // What the blocks before the coming one contribute, worked out once per block.
            state.accRe.clear();
            state.accIm.clear();
            accumulate (first, state, ch, 1, state.accRe.data, state.accIm.data);
        }
    }

    const int irChannels;
    std::vector<Level> levels;
    std::vector<std::unique_ptr<Transform>> transforms;
    AlignedFloats time, sumRe, sumIm, work;
    AlignedFloats ring[2];
    int ringSize = 0;
    int now = 0;
};

//==============================================================================
// One thread for every convolution in the process. It waits on an event
// that requests from other threads signal; the audio thread never signals,
// so the loader also looks every few milliseconds.
class KSConvolutionLoader : private juce::Thread
{
public:
    KSConvolutionLoader() : juce::Thread ("ZUNO IR loader") { startThread(); }
    ~KSConvolutionLoader() override
    {
        signalThreadShouldExit();
        wakeUp.signal();
        stopThread (10000);
    }

    static std::shared_ptr<KSConvolutionLoader> get()
    {
        static std::mutex lock;
        static std::weak_ptr<KSConvolutionLoader> shared;
        const std::lock_guard<std::mutex> hold (lock);
        auto loader = shared.lock();
        if (loader == nullptr)
            shared = loader = std::make_shared<KSConvolutionLoader>();
        return loader;
    }

    void add (KSConvolution& c)
    {
        const juce::ScopedLock hold (clientsLock);
        clients.addIfNotAlreadyThere (&c);
    }

    // Waits while the loader works for c.
    void remove (KSConvolution& c)
    {
        // run holds this lock for a whole pass, so afterwards the loader no longer touches c.
        // Don't call this with buildLock held: run takes buildLock inside clientsLock, and the
        // opposite order can deadlock.
        const juce::ScopedLock hold (clientsLock);
        clients.removeFirstMatchingValue (&c);
    }

    void wake() { wakeUp.signal(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            bool worked = false;
            {
                const juce::ScopedLock hold (clientsLock);
                // The call stands left of ||, so that every client is serviced even when one
                // before it had work.
                for (auto* c : clients)
                    worked = c->serviceLoads() || worked;
            }
            // The timeout bounds the delay of requests that come without a signal, such as
            // loadWav's.
            if (! worked)
                wakeUp.wait (pollMs);
        }
    }

    juce::CriticalSection clientsLock;
    juce::Array<KSConvolution*> clients;
    juce::WaitableEvent wakeUp;
};

//==============================================================================
void KSConvolution::allowFFTW (bool allowed) noexcept { fftwAllowed = allowed; }

bool KSConvolution::usesFFTW() noexcept { return fftwAllowed.load() && Fftw::get().available; }

KSConvolution::KSConvolution() : loader (KSConvolutionLoader::get())
{
    scratchIn.setSize (2, maxBlock);
    scratchOld.setSize (2, maxBlock);
    fadeLength = std::max (1, juce::roundToInt (sampleRate * fadeSeconds));
    // Last, because the loader may call serviceLoads as soon as this is listed.
    loader->add (*this);
}

KSConvolution::~KSConvolution()
{
    // Comes before buildLock, to keep the lock order, and before any delete, so that the loader is
    // done with this object.
    loader->remove (*this);
    const juce::ScopedLock hold (buildLock);
    delete waitingSamples.exchange (nullptr);
    delete ready.exchange (nullptr);
    collectReturned();
    delete active;
    delete fading;
    delete retiring;
}

//==============================================================================
bool KSConvolution::isLoading() const noexcept
{
    // Covers a request being built, one still waiting, and an engine the audio side has not
    // adopted. If no block runs, ready keeps this true until install clears it.
    return building.load() || requestSerial.load() != lastTakenSerial.load() || ready.load() != nullptr;
}

void KSConvolution::load (juce::AudioBuffer<float> response, double fileRate, int tag)
{
    // The samples are stored before the serial rises, so that whoever sees the new serial finds
    // them. This allocates and signals, so it is not for the audio thread.
    auto* source = new Source();
    source->samples = std::move (response);
    source->rate = fileRate;
    source->tag = tag;
    delete waitingSamples.exchange (source);
    requestKind = samplesRequest;
    ++requestSerial;
    loader->wake();
}

// Stores atomics and signals no one, so the loader finds the request at its next look. The memory
// is not copied: it must stay readable while this is the current response, because prepare decodes
// it again.
void KSConvolution::loadWav (const void* data, size_t size, int tag) noexcept
{
    // An odd sequence means the three fields are being written. takeRequest retries until it reads
    // the same even number before and after them, which holds for one writer at a time.
    wavSequence.fetch_add (1);
    wavData = data;
    wavSize = size;
    wavTag = tag;
    wavSequence.fetch_add (1);
    requestKind = wavRequest;
    ++requestSerial;
}

// Call with buildLock held, which guards takenSerial. Requests made between two calls collapse
// into the newest: serial 5 after 2 is one build. The serial counts as taken even if this returns
// false, so a null request leaves the playing response alone.
bool KSConvolution::takeRequest (Source& into)
{
    const auto serial = requestSerial.load();
    if (serial == takenSerial)
        return false;
    takenSerial = serial;
    lastTakenSerial = serial;
    if (requestKind.load() == wavRequest)
    {
        for (;;)
        {
            const auto before = wavSequence.load();
            into.wavData = wavData.load();
            into.wavSize = wavSize.load();
            into.tag = wavTag.load();
            if ((before & 1) == 0 && wavSequence.load() == before)
                break;
            std::this_thread::yield();
        }
        into.samples.setSize (0, 0);
        into.rate = 0.0;
        return into.wavData != nullptr;
    }
    // May find nothing: if load had stored its samples but not yet raised the serial, the take for
    // the previous serial already carried them off, and the new serial then has nothing left to
    // build.
    std::unique_ptr<Source> taken (waitingSamples.exchange (nullptr));
    if (taken == nullptr)
        return false;
    into = std::move (*taken);
    return true;
}

std::unique_ptr<KSConvolutionEngine> KSConvolution::build (const Source& source) const
{
    double rate = source.rate;
    juce::AudioBuffer<float> samples;
    if (source.wavData != nullptr)
        samples = decodeWav (source.wavData, source.wavSize, rate);
    else
        samples.makeCopyOf (source.samples);

    if (samples.getNumChannels() > 2)
        samples.setSize (2, samples.getNumSamples(), true);
    if (samples.getNumChannels() == 0 || samples.getNumSamples() == 0 || ! (rate > 0.0))
    {
        // Nothing usable: the framework's convolution played a unit impulse then.
        samples.setSize (1, 1);
        samples.setSample (0, 0, 1.0f);
        rate = sampleRate;
    }
    auto resampled = resample (samples, rate, sampleRate);
    if (levelFromOwnRate.load() && rate != sampleRate)
        normaliseFrom (resampled, samples, rate, sampleRate);
    else
        normalise (resampled);
    // A block of 480 gives a first partition of 512, 32 gives 64, and 20000 is held at 8192, where
    // the engine splits longer calls itself.
    const int first = juce::jlimit (minPartition, maxPartition, juce::nextPowerOfTwo (maxBlock));
    return std::make_unique<KSConvolutionEngine> (resampled, first, usesFFTW(), source.tag);
}

// Holds buildLock through the whole build, so prepare and the direct loads wait for it.
bool KSConvolution::serviceLoads()
{
    const juce::ScopedLock hold (buildLock);
    // Done on every pass, with or without a request, since this is how replaced engines get freed.
    collectReturned();
    building = true;
    Source source;
    if (! takeRequest (source))
    {
        building = false;
        return false;
    }
    current = std::move (source);
    auto engine = build (current);
    ++buildCount;
    // The exchange gives an engine to exactly one side: one the audio thread has not adopted comes
    // back here and is deleted.
    delete ready.exchange (engine.release());
    building = false;
    return true;
}

void KSConvolution::collectReturned()
{
    for (;;)
    {
        const int r = returnRead.load();
        if (r == returnWrite.load())
            return;
        delete std::exchange (returned[(size_t) r], nullptr);
        // Moves only once the slot is empty, as retire may fill it from then on.
        returnRead = (r + 1) % returnSlots;
    }
}

// Needs buildLock, and process must not run, as active is replaced without a fade or an exchange.
// A null engine is allowed and makes process output silence.
void KSConvolution::install (std::unique_ptr<KSConvolutionEngine> engine)
{
    // No block runs: whatever the audio side held can go at once.
    delete ready.exchange (nullptr);
    collectReturned();
    delete std::exchange (fading, nullptr);
    delete std::exchange (retiring, nullptr);
    delete active;
    active = engine.release();
    installedTag = active != nullptr ? active->tag : 0;
    installedSize = active != nullptr ? active->irSize : 0;
}

void KSConvolution::prepare (double rate, int block, bool rebuild)
{
    if (! (rate > 0.0) || block < 1)
        return;
    const juce::ScopedLock hold (buildLock);
    sampleRate = rate;
    maxBlock = block;
    scratchIn.setSize (2, maxBlock);
    scratchOld.setSize (2, maxBlock);
    fadeLength = std::max (1, juce::roundToInt (sampleRate * fadeSeconds));

    Source newer;
    if (takeRequest (newer))
        current = std::move (newer);
    const bool hasResponse = current.wavData != nullptr || current.samples.getNumSamples() > 0;
    std::unique_ptr<KSConvolutionEngine> engine;
    // Without rebuild the response is only remembered, and process is silent until a later load
    // brings an engine.
    if (hasResponse && rebuild)
    {
        engine = build (current);
        ++buildCount;
    }
    install (std::move (engine));
}

void KSConvolution::loadNow (juce::AudioBuffer<float> response, double fileRate, int tag)
{
    const juce::ScopedLock hold (buildLock);
    // An older request still waiting must not arrive after this one.
    delete waitingSamples.exchange (nullptr);
    // Marks every request so far as taken, so that serviceLoads ignores it.
    takenSerial = requestSerial.load();
    lastTakenSerial = takenSerial;
    current = Source();
    current.samples = std::move (response);
    current.rate = fileRate;
    current.tag = tag;
    auto engine = build (current);
    ++buildCount;
    install (std::move (engine));
}

void KSConvolution::loadWavNow (const void* data, size_t size, int tag)
{
    const juce::ScopedLock hold (buildLock);
    takenSerial = requestSerial.load();
    lastTakenSerial = takenSerial;
    current = Source();
    current.wavData = data;
    current.wavSize = size;
    current.tag = tag;
    auto engine = build (current);
    ++buildCount;
    install (std::move (engine));
}

//==============================================================================
void KSConvolution::retire (KSConvolutionEngine* engine) noexcept
{
    // One slot always stays free, because equal indices mean an empty queue.
    const int w = returnWrite.load();
    const int next = (w + 1) % returnSlots;
    if (next == returnRead.load())
    {
        // The loader has not emptied the queue yet: kept until a later block.
        retiring = engine;
        return;
    }
    // Filled before the index moves, so the reader never meets an announced but empty slot.
    returned[(size_t) w] = engine;
    returnWrite = next;
}

// While an engine is stuck in retiring no new fade starts. So fading and retiring are never both
// set, and retire cannot overwrite an engine it still holds.
void KSConvolution::adoptReady() noexcept
{
    if (retiring != nullptr)
    {
        auto* e = std::exchange (retiring, nullptr);
        retire (e);
        if (retiring != nullptr)
            return;
    }
    if (fading != nullptr || ready.load() == nullptr)
        return;
    auto* next = ready.exchange (nullptr);
    if (next == nullptr)
        return;
    if (active != nullptr)
    {
        fading = active;
        fadePosition = 0;
    }
    active = next;
    installedTag = active->tag;
    installedSize = active->irSize;
}

// Clears the playing engine's history but keeps its response. A running fade is cut off, and its
// old engine goes back to the loader.
void KSConvolution::reset() noexcept
{
    if (active != nullptr)
        active->reset();
    if (fading != nullptr)
        retire (std::exchange (fading, nullptr));
}

void KSConvolution::process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jlimit (1, 2, numChannels);
    adoptReady();
    if (active == nullptr)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (out[ch], numSamples);
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        // The scratch buffers hold maxBlock frames, so longer calls are split: 1000 frames with a
        // maxBlock of 512 run as 512 and 488.
        const int n = std::min (maxBlock, numSamples - done);
        const float* pieceIn[2] = { in[0] + done, numChannels > 1 ? in[1] + done : nullptr };
        float* pieceOut[2] = { out[0] + done, numChannels > 1 ? out[1] + done : nullptr };
        if (fading == nullptr)
        {
            active->process (pieceIn, pieceOut, numChannels, n);
        }
        else
        {
            // Both engines hear the same input; the old one fades out linearly.
            for (int ch = 0; ch < numChannels; ++ch)
                scratchIn.copyFrom (ch, 0, pieceIn[ch], n);
            const float* const* copy = scratchIn.getArrayOfReadPointers();
            fading->process (copy, scratchOld.getArrayOfWritePointers(), numChannels, n);
            active->process (copy, pieceOut, numChannels, n);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* old = scratchOld.getReadPointer (ch);
                for (int i = 0; i < n; ++i)
                {
                    // With a fadeLength of 480, frame 120 mixes 0.75 of the old engine with 0.25
                    // of the new. The clamp covers frames of this piece that lie past the end of
                    // the fade.
                    const float g = std::max (0.0f, 1.0f - (float) (fadePosition + i) / (float) fadeLength);
                    pieceOut[ch][i] = pieceOut[ch][i] * (1.0f - g) + old[i] * g;
                }
            }
            fadePosition += n;
            if (fadePosition >= fadeLength)
                retire (std::exchange (fading, nullptr));
        }
        done += n;
    }
}
