/*
 * Turns the audio passing a processor into smoothed spectrum curves and output level points for a
 * display. capture() feeds the left channel to a collector, whose windows of fftSize samples are
 * copied into a ring of preallocated blocks. The costly part waits for popSpectra(): it takes at
 * most one window per side, has the analyser transform and resample it onto logarithmically spaced
 * frequencies, and blends the result into that side's running spectrum. Both sides share one
 * analyser and one scratch frame, so popping and reconfiguring hold analysisLock. capture() takes
 * no lock, so the rate and point count may change only while it is not running.
 */
#include "fx/KSEQHistory.h"

#include <boost/math/interpolators/cardinal_cubic_b_spline.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KSEQHistoryDetail
{
    constexpr float levelsPerSecond = 50.0f;
    constexpr float levelFloorDb = -70.0f;
    constexpr double attackMs = 0.01, releaseMs = 0.2;
    constexpr int displayPoints = 501;
    constexpr float lowestHz = 20.0f, highestHz = 20000.0f;

    bool near (float rate, float target) noexcept { return std::abs (rate - target) <= 0.1f; }
}

//==============================================================================
EQSpectrumAnalyser::EQSpectrumAnalyser() { initialise(); }

// Larger transforms at higher rates keep the bin width similar: 44100 / 2048 and 88200 / 4096 are
// both about 21.5 Hz. A rate that matches no listed one, such as 64000, gets 8192.
int EQSpectrumAnalyser::fftSizeFor (float rate) noexcept
{
    using namespace KSEQHistoryDetail;
    if (rate < 44100.0f)
        return 1024;
    if (near (rate, 44100.0f) || near (rate, 48000.0f))
        return 2048;
    if (near (rate, 88200.0f) || near (rate, 96000.0f))
        return 4096;
    return 8192;
}

void EQSpectrumAnalyser::setSampleRate (float rate)
{
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (rate == sampleRate || ! (rate > 0.0f))
        return;
    sampleRate = rate;
    initialise();
}

void EQSpectrumAnalyser::setPointCount (int count)
{
    // Two is the minimum because initialise() divides the frequency range by pointCount - 1.
    pointCount = std::max (2, count);
    initialise();
}

void EQSpectrumAnalyser::initialise()
{
    using namespace KSEQHistoryDetail;
    fftSize = fftSizeFor (sampleRate);
    int order = 0;
    // The FFT is built from a power of two, not a length: 2048 gives order 11.
    while ((1 << order) < fftSize)
        ++order;
    fft = std::make_unique<juce::dsp::FFT> (order);

    // 4-term Blackman-Harris, normalised so the window sums to N.
    const int n = fftSize;
    window.assign ((size_t) n, 0.0f);
    const float pi = 3.1415927f;
    const float denominator = (float) (n - 1);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float x = (float) i;
        window[(size_t) i] = 0.35875f - 0.48829f * std::cos (2.0f * pi * x / denominator)
                             + 0.14128f * std::cos (4.0f * pi * x / denominator)
                             - 0.01168f * std::cos (6.0f * pi * x / denominator);
        sum += window[(size_t) i];
    }
    // After scaling, the window averages 1, so a steady sine centred on a bin keeps the magnitude
    // it would have without a window.
    const auto scale = (float) (n / sum);
    for (auto& w : window)
        w *= scale;

    hzPerBin = sampleRate / (float) n;
    binsPerHz = 1.0f / hzPerBin;

    displayFrequencies.resize ((size_t) pointCount);
    binIndex.resize ((size_t) pointCount);
    // Equal steps in log10 give equal ratios between points. With 501 points a step is 3 / 500 =
    // 0.006 decades, so point 250 lies near 632 Hz.
    const float step = (std::log10 (highestHz) - std::log10 (lowestHz)) / (float) (pointCount - 1);
    float p = std::log10 (lowestHz);
    for (int j = 0; j < pointCount; ++j)
    {
        displayFrequencies[(size_t) j] = std::pow (10.0f, p);
        p += step;
        // Rates below 44.1 kHz would otherwise name bins past N/2.
        binIndex[(size_t) j] = std::min (n / 2, (int) std::floor (displayFrequencies[(size_t) j] * binsPerHz));
    }
    splineBins = std::min (n / 2, (int) ((float) splineLimitHz * binsPerHz));

    // The real-only transform works in place and needs room for 2 * N floats, although only the
    // first N are input.
    work.assign ((size_t) (2 * n), 0.0f);
    magnitudes.assign ((size_t) splineBins + 1, 0.0);
}

// Expects fftSize samples, oldest first. At the low end the points lie far closer together than
// the bins (about 0.3 Hz against 21.5 Hz at 20 Hz and 44.1 kHz), so a spline fills in between
// bins; above splineLimitHz each point takes the magnitude of the bin at or just below it.
void EQSpectrumAnalyser::analyse (const float* samples, std::vector<double>& frame)
{
    const int n = fftSize;
    std::copy (samples, samples + n, work.begin());
    std::fill (work.begin() + n, work.end(), 0.0f);
    juce::FloatVectorOperations::multiply (work.data(), window.data(), std::min ((int) window.size(), n));

    fft->performRealOnlyForwardTransform (work.data(), true);
    // Bin 0 is overwritten, so a constant offset in the signal cannot lift the spline's first knot
    // and the low end of the curve.
    work[0] = 1.0e-14f;
    work[1] = 0.0f;

    auto binMagnitude = [this] (int k) {
        const float m = std::hypot (work[(size_t) (2 * k)], work[(size_t) (2 * k + 1)]);
        // The spline refuses a NaN; a broken input shows as silence.
        return std::isfinite (m) ? (double) m : 0.0;
    };

    for (int k = 0; k <= splineBins; ++k)
        magnitudes[(size_t) k] = binMagnitude (k);
    const boost::math::interpolators::cardinal_cubic_b_spline<double> spline (magnitudes.data(), magnitudes.size(), 0.0,
                                                                               (double) hzPerBin);

    frame.resize ((size_t) pointCount);
    int j = 0;
    // The frequencies ascend, so j passes once from the spline part to the bin part.
    for (; j < pointCount && displayFrequencies[(size_t) j] <= (float) splineLimitHz; ++j)
        frame[(size_t) j] = (double) (float) spline ((double) displayFrequencies[(size_t) j]);
    for (; j < pointCount; ++j)
        frame[(size_t) j] = binMagnitude (binIndex[(size_t) j]);
}

//==============================================================================
SpectrumBlockCollector::SpectrumBlockCollector (int size, float sampleRate)
    : buffer ((size_t) size, 0.0f), hop (std::max (1, (int) (sampleRate / 15.0f))), fftSize (size)
{
}

void SpectrumBlockCollector::write (const float* samples, int n) noexcept
{
    // Only the last fftSize samples of a piece can end up in a window.
    if (n > fftSize)
    {
        samples += n - fftSize;
        n = fftSize;
    }
    // Splits the copy at the end of the ring. With fftSize 2048, writeIndex 1500 and n 1000, 548
    // samples go to the end, 452 to the start, and writeIndex becomes 452, where the oldest sample
    // now lies.
    const int first = std::min (n, fftSize - writeIndex);
    std::memcpy (buffer.data() + writeIndex, samples, sizeof (float) * (size_t) first);
    std::memcpy (buffer.data(), samples + first, sizeof (float) * (size_t) (n - first));
    writeIndex = (writeIndex + n) % fftSize;
}

//==============================================================================
SpectrumBlockFifo::SpectrumBlockFifo (KSEQHistory& o, std::vector<double>& s, int windowLength)
    : blockLength (windowLength), owner (o), spectrum (s)
{
    blocks.assign ((size_t) capacity, std::vector<float> ((size_t) blockLength, 0.0f));
}

int SpectrumBlockFifo::readyCount() const noexcept
{
    // Negative once the writer has wrapped: read at capacity - 1 and write at 1 gives 2 -
    // capacity, corrected to 2.
    const int n = writeIndex.load() - readIndex.load();
    return n < 0 ? n + capacity : n;
}

// Takes one window in two pieces, as it lies in a ring. It never waits: with the ring full, or a
// total other than blockLength, the window is dropped and false returned.
bool SpectrumBlockFifo::push (const float* first, int firstCount, const float* second, int secondCount) noexcept
{
    const int r = readIndex.load(), w = writeIndex.load();
    // One slot stays unused, so that equal indexes can only mean empty.
    const int free = w < r ? r - w - 1 : capacity - w + r - 1;
    if (free < 1 || firstCount + secondCount != blockLength)
        return false;
    auto& slot = blocks[(size_t) w];
    std::memcpy (slot.data(), first, sizeof (float) * (size_t) firstCount);
    std::memcpy (slot.data() + firstCount, second, sizeof (float) * (size_t) secondCount);
    // Published after both copies, so the reader never meets a half-written block.
    writeIndex.exchange ((w + 1) % capacity);
    return true;
}

bool SpectrumBlockFifo::popInto (float* dst)
{
    const juce::ScopedLock hold (owner.analysisLock);
    const int r = readIndex.load();
    if (r == writeIndex.load())
        return false;
    // Folds the block in place; readIndex moves on only afterwards, which keeps the writer out of
    // this slot until then.
    owner.foldFrame (blocks[(size_t) r].data(), spectrum);
    // dst holds pairs, two floats per point. Only the second of each is written; the first is left
    // to the caller.
    for (size_t i = 0; i < spectrum.size(); ++i)
        dst[2 * i + 1] = (float) spectrum[i];
    readIndex.exchange ((r + 1) % capacity);
    return true;
}

// Drops the waiting windows. push() must not run meanwhile, as the blocks it copies into are
// replaced.
void SpectrumBlockFifo::setBlockLength (int length)
{
    blockLength = length;
    blocks.assign ((size_t) capacity, std::vector<float> ((size_t) blockLength, 0.0f));
    readIndex = 0;
    writeIndex = 0;
}

//==============================================================================
KSEQHistory::KSEQHistory()
    : leftLevel (KSEQHistoryDetail::levelsPerSecond, KSEQHistoryDetail::levelFloorDb, 44100.0),
      rightLevel (KSEQHistoryDetail::levelsPerSecond, KSEQHistoryDetail::levelFloorDb, 44100.0),
      attack (44100.0),
      release (44100.0)
{
    using namespace KSEQHistoryDetail;
    attack.setTimeMs (attackMs);
    release.setTimeMs (releaseMs);
    inputCollector = std::make_unique<SpectrumBlockCollector> (analyser.fftSize, analyser.sampleRate);
    outputCollector = std::make_unique<SpectrumBlockCollector> (analyser.fftSize, analyser.sampleRate);
    // Must stay in the constructor: it sizes the spectra and creates both fifos, which capture()
    // and setSampleRate() use without a null check.
    setPointCount (displayPoints);
}

void KSEQHistory::setPointCount (int count)
{
    const juce::ScopedLock hold (analysisLock);
    pointCount = count;
    analyser.setPointCount (count);
    frame.assign ((size_t) count, 0.0);
    inputSpectrum.assign ((size_t) count, 0.0);
    outputSpectrum.assign ((size_t) count, 0.0);
    // The fifos keep references to the spectrum vectors, so those may be resized but must outlive
    // them.
    inputFifo = std::make_unique<SpectrumBlockFifo> (*this, inputSpectrum, analyser.fftSize);
    outputFifo = std::make_unique<SpectrumBlockFifo> (*this, outputSpectrum, analyser.fftSize);
}

void KSEQHistory::setSampleRate (float rate)
{
    if (! (rate > 0.0f))
        return;
    const juce::ScopedLock hold (analysisLock);
    if (rate != analyser.sampleRate)
    {
        analyser.setSampleRate (rate);
        inputFifo->setBlockLength (analyser.fftSize);
        outputFifo->setBlockLength (analyser.fftSize);
    }
    // Renewed even at an unchanged rate, so no window mixes samples from before and after the
    // call.
    inputCollector = std::make_unique<SpectrumBlockCollector> (analyser.fftSize, rate);
    outputCollector = std::make_unique<SpectrumBlockCollector> (analyser.fftSize, rate);
    attack.setSampleRate (rate);
    release.setSampleRate (rate);
}

void KSEQHistory::capture (const juce::dsp::AudioBlock<float>& block, bool isInput) noexcept
{
    const int n = (int) block.getNumSamples();
    const int channels = (int) block.getNumChannels();
    if (n <= 0 || channels < 1)
        return;
    const float* left = block.getChannelPointer (0);

    if (levelsOn.load (std::memory_order_relaxed) && ! isInput)
    {
        const float* right = channels > 1 ? block.getChannelPointer (1) : nullptr;
        // One period and one counter serve both sides, so their points stay in step. levelCount
        // survives the call, letting a point span several blocks.
        const int perPoint = leftLevel.periodCounter.period;
        for (int i = 0; i < n; ++i)
        {
            leftLevel.updatePeak (left[i]);
            if (right != nullptr)
                rightLevel.updatePeak (right[i]);
            if (++levelCount >= perPoint)
            {
                levelCount = 0;
                leftLevel.pushLevelAndPeak();
                if (right != nullptr)
                    rightLevel.pushLevelAndPeak();
            }
        }
    }

    if (spectrumOn.load (std::memory_order_relaxed))
    {
        auto& fifo = isInput ? *inputFifo : *outputFifo;
        (isInput ? *inputCollector : *outputCollector).collect (left, n, [&fifo] (const float* a, int na, const float* b, int nb) {
            fifo.push (a, na, b, nb);
        });
    }
}

void KSEQHistory::foldFrame (const float* window, std::vector<double>& spectrum)
{
    analyser.analyse (window, frame);
    // Applied once per window, separately for each point, with one coefficient for rising and one
    // for falling values. With c = 0.25, an old 4 and a new 8 give 5.
    const double up = attack.getCoefficient(), down = release.getCoefficient();
    for (size_t i = 0; i < spectrum.size() && i < frame.size(); ++i)
    {
        const double value = frame[i], old = spectrum[i];
        const double c = value > old ? up : down;
        spectrum[i] = (1.0 - c) * old + c * value;
    }
}

bool KSEQHistory::popSpectra (float* inputDst, float* outputDst)
{
    // Both pops run before the results are combined; joining the calls with || would skip the
    // output whenever the input had a window.
    const bool gotInput = inputFifo->popInto (inputDst);
    const bool gotOutput = outputFifo->popInto (outputDst);
    return gotInput || gotOutput;
}

void KSEQHistory::resetLevels()
{
    {
        // The inner braces release the lock before the level rings are emptied.
        const juce::ScopedLock hold (analysisLock);
        std::fill (frame.begin(), frame.end(), 0.0);
    }
    leftLevel.discardPending();
    rightLevel.discardPending();
}
