/*
 * Runs a bank of echo lines whose outputs are summed, scaled and sent to a delay output and a
 * reverb send. Setters only store values and mark them as changed; the audio thread picks them up
 * in beginBlock(), so a block runs on one set of tap settings. Which taps sound, and the divisor
 * that scales their sum, travel together in one packed atomic word that process() reads once. Mono
 * input runs tap by tap for each sample, while stereo input runs in three passes over short
 * pieces: lines, filters, sum. A new echo length, or a tap that begins to sound again, starts from
 * an empty line.
 */
#include "fx/KSDelayV1.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace KSDelayDetail
{
    // The engine runs at 44.1 or 48 kHz: storage for the longest echo at the
    // higher rate exists from construction, so preparing never reallocates.
    constexpr double initialStorageRate = 48000.0;
    // The right-channel delay's storage covers any rate a test may prepare.
    constexpr double rightDelayStorageRate = 192000.0;

    // At 44.1 kHz a cut of 30000 Hz is designed at about 22006 Hz. A value between 0 and 1 Hz is
    // raised to 1; zero and below do not get here, because designFilters() skips them.
    float cutFrequency (float hz, double rate) noexcept
    {
        // The designs need a frequency below Nyquist.
        return juce::jlimit (1.0f, (float) (0.499 * rate), hz);
    }
}

//==============================================================================
KSDelayTap::KSDelayTap()
{
    // Both channels share one coefficient object per filter, sized for a
    // second-order section here, once.
    lowCutCoefficients = new juce::dsp::IIR::Coefficients<float> (
        juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (44100.0, lowCutHz.load(), cutQ));
    highCutCoefficients = new juce::dsp::IIR::Coefficients<float> (
        juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (44100.0, highCutHz.load(), cutQ));
    setSampleRate (44100.0);
}

// Tempo is held in whole BPM, so 120.9 becomes 120 and small drifts of a host tempo leave the echo
// length alone.
double KSDelayTap::limitBpm (double value) noexcept
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends at the
    // minimum.
    if (! (value >= (double) minBpm))
        return (double) minBpm;
    if (value >= (double) maxBpm)
        return (double) maxBpm;
    return std::floor (value);
}

// The length counts in units of the beat: with unit 4, a length of 0.25, 3 slaps and 120 BPM the
// time is 4 * 0.25 * 3 * 60 / 120 = 1.5 seconds. Zero slaps give zero seconds. The tempo is a
// divisor and is not checked here; the stored one has passed limitBpm().
double KSDelayTap::timeSecondsFor (int unit, int gridIndex, int slapCount, double tempo) noexcept
{
    const double length = noteLengths[juce::jlimit (0, numGrids - 1, gridIndex)];
    return (double) unit * length * (double) slapCount * 60.0 / tempo;
}

// Converts a time to whole samples, rounding down, with the product taken in float: 0.5 seconds at
// 44100 Hz give 22050. The result is at least 1, because the lines need a length they can wrap at.
int KSDelayTap::lengthFor (double seconds, double rate) noexcept
{
    // The negated tests catch NaN as well as zero and negative values.
    if (! (seconds > 0.0) || ! (rate > 0.0))
        return 1;
    const double capped = std::min (seconds, maxSeconds);
    const auto samples = (int) ((float) capped * (float) rate);
    // The upper limit is computed in double, so a float product that rounds upwards still cannot
    // pass the storage sized from maxSeconds.
    return juce::jlimit (1, (int) (maxSeconds * rate), samples);
}

// The four values are loaded one by one, so a setter running at the same time can leave a mixture.
// It marks the time as changed after storing, which makes a later block compute the length again.
double KSDelayTap::getTimeSeconds() const noexcept
{
    // Computed in double, kept as float.
    const auto t = (float) timeSecondsFor (beatUnit.load(), grid.load(), slaps.load(), bpm.load());
    return std::min ((double) t, maxSeconds);
}

// Call this only while no block is processed: it may replace the line storage and it designs the
// filters in place.
void KSDelayTap::setSampleRate (double rate)
{
    if (! (rate > 0.0))
        return;
    // A prepare starts the line empty whatever the rate: a host that
    // activates the plug-in again hears no echo of the last session.
    restart();
    // At an unchanged rate the storage, the coefficients and the length in samples all still hold.
    if (rate == sampleRate.load())
        return;

    // Sizing for at least 48 kHz means a move between 44.1 and 48 kHz finds enough room. Storage
    // only grows; a lower rate keeps the larger lines.
    const int needed = (int) (maxSeconds * std::max (rate, KSDelayDetail::initialStorageRate)) + 1;
    if (needed > capacity)
    {
        left.reset (static_cast<float*> (std::calloc ((size_t) needed, sizeof (float))));
        right.reset (static_cast<float*> (std::calloc ((size_t) needed, sizeof (float))));
        if (left == nullptr || right == nullptr)
            throw std::bad_alloc();
        capacity = needed;
    }

    // Must be stored before designFilters(), which reads the rate from here.
    sampleRate = rate;
    // No block runs: design now, and again at the next block start (harmless).
    designFilters (true, true);
    markFiltersChanged (true, true);
    // The same time in seconds is a different number of samples at the new rate, so the next
    // beginBlock() has to work out the length again.
    markTimeChanged();
}

// Designs only the filters asked for. A cut of zero or below leaves that filter's previous
// coefficients in place.
void KSDelayTap::designFilters (bool low, bool high) noexcept
{
    const double rate = sampleRate.load();
    if (! (rate > 0.0))
        return;
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    // In place: the coefficient objects were sized for a second-order section
    // at construction, so assigning one allocates nothing.
    if (low && lowCutHz.load() > 0.0f)
        *lowCutCoefficients = Design::makeHighPass (rate, KSDelayDetail::cutFrequency (lowCutHz.load(), rate), cutQ);
    if (high && highCutHz.load() > 0.0f)
        *highCutCoefficients = Design::makeLowPass (rate, KSDelayDetail::cutFrequency (highCutHz.load(), rate), cutQ);
}

// Values are stored first and marked as changed last. The other way round, the audio thread could
// note the new serial, read the old values and never look again.
void KSDelayTap::setTempo (double value, int unit)
{
    bpm = limitBpm (value);
    beatUnit = std::max (1, unit);
    markTimeChanged();
}

void KSDelayTap::setGrid (int index)
{
    grid = juce::jlimit (0, numGrids - 1, index);
    markTimeChanged();
}

// The fraction is dropped, so 2.9 counts as 2, and a negative value counts as 0. Unlike the other
// setters, a value that is not finite is not ignored but stored as 0. Zero slaps mean a time of
// zero, which lengthFor() turns into a line of one sample.
void KSDelayTap::setSlaps (float value)
{
    slaps = std::isfinite (value) ? juce::jlimit (0, 1 << 20, (int) value) : 0;
    markTimeChanged();
}

// Marks only the low cut, so that the next block leaves the high cut's coefficients alone.
void KSDelayTap::setLowCutHz (float hz)
{
    if (! std::isfinite (hz))
        return;
    lowCutHz = hz;
    markFiltersChanged (true, false);
}

void KSDelayTap::setHighCutHz (float hz)
{
    if (! std::isfinite (hz))
        return;
    highCutHz = hz;
    markFiltersChanged (false, true);
}

// Values that are not numbers are refused: one NaN in the feedback would
// leave the line NaN for good.
void KSDelayTap::setPan (float value)
{
    if (std::isfinite (value))
        pan = value;
}

// Panning only lowers the far side and never raises the near one: at 0 both gains are 1, at 50 the
// left is 0.5 and the right stays 1, at 100 the left is silent.
float KSDelayTap::panGainLeftFor (float p) noexcept { return p <= 0.0f ? 1.0f : std::abs (1.0f - p / 100.0f); }
float KSDelayTap::panGainRightFor (float p) noexcept { return p <= 0.0f ? std::abs (1.0f + p / 100.0f) : 1.0f; }

// Stored as a linear gain, so the audio thread needs no power function: -20 dB becomes 0.1, and
// -100 dB or less becomes exactly 0.
void KSDelayTap::setVolumeDb (float db)
{
    // Minus infinity is silence; NaN and plus infinity are refused.
    if (! std::isnan (db) && db < std::numeric_limits<float>::infinity())
        volumeGain = db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// A percentage of 50 is stored as 0.5, so an echo returns on successive laps at 1, 0.5, 0.25 of
// its first level.
void KSDelayTap::setFeedbackPercent (float percent)
{
    if (std::isfinite (percent))
        feedback = percent * 0.01f;
}

// Audio thread, before the tap's first sample of a block. Brings the length and the filters up to
// date and copies the remaining settings, so a setter called during the block takes effect at the
// next one.
void KSDelayTap::beginBlock() noexcept
{
    // The serial is read before the values it covers. A change that lands in between carries a
    // newer serial and is applied again at the next block.
    const unsigned t = timeSerial.load();
    if (t != appliedTimeSerial)
    {
        appliedTimeSerial = t;
        // Only a new length restarts the echo: a tempo sent again, or one
        // that moves within the same whole BPM, keeps what is in the line.
        const int newLength = std::min (getLengthSamples(), capacity);
        // When the length does change, the restart is also needed for the position: left at 5000
        // in a line now 3000 long, it would give runLines() a negative run.
        if (newLength != length)
        {
            length = newLength;
            restart();
        }
    }
    const unsigned low = lowCutSerial.load(), high = highCutSerial.load();
    if (low != appliedLowCutSerial || high != appliedHighCutSerial)
    {
        // The serials noted below are the ones read before the design, so a cut moved while it
        // runs is designed again next block.
        designFilters (low != appliedLowCutSerial, high != appliedHighCutSerial);
        appliedLowCutSerial = low;
        appliedHighCutSerial = high;
    }
    blockFeedback = feedback.load();
    const float p = pan.load(), v = volumeGain.load();
    // Volume is folded into the pan gains, leaving one multiplication per channel and sample.
    gainLeft = panGainLeftFor (p) * v;
    gainRight = panGainRightFor (p) * v;
    blockLowCut = lowCutOn.load();
    blockHighCut = highCutOn.load();
}

// The samples themselves are not erased. With filled false the first lap reads as silence while it
// overwrites them, so a restart costs the same for a line of any length and can be done on the
// audio thread.
void KSDelayTap::restart() noexcept
{
    position = 0;
    filled = false;
    std::memset (lowState, 0, sizeof (lowState));
    std::memset (highState, 0, sizeof (highState));
}

// Adds this tap's echo to out, so the caller clears out once and then runs the taps in turn. Only
// the left line and the first filter state are used.
void KSDelayTap::processMono (float in, float& out) noexcept
{
    // Until the line has been written once since its last time change, what
    // it holds is not this echo: it reads as silence.
    float d = filled ? left[(size_t) position] : 0.0f;
    // The old sample is read before its place is overwritten, so the delay is exactly the line
    // length: with length 3, sample 0 is written at position 0 and read back there at sample 3.
    left[(size_t) position] = d * blockFeedback + in;
    if (++position >= length)
    {
        position = 0;
        filled = true;
    }
    // The cuts come after the write to the line, so they shape what is heard but not what is fed
    // back: repeats do not get duller with each lap.
    if (blockLowCut)
        d = filter (lowCutCoefficients->getRawCoefficients(), lowState[0], d);
    if (blockHighCut)
        d = filter (highCutCoefficients->getRawCoefficients(), highState[0], d);
    out += d * gainLeft;
}

// Both channels share one position and one filled flag, so their lines must always be written
// together. KSDelayV1 gets the same result for a stereo piece from runLines(), filterEchoes() and
// the block gains.
void KSDelayTap::processStereo (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
{
    float dl = 0.0f, dr = 0.0f;
    if (filled)
    {
        dl = left[(size_t) position];
        dr = right[(size_t) position];
    }
    left[(size_t) position] = dl * blockFeedback + inLeft;
    right[(size_t) position] = dr * blockFeedback + inRight;
    if (++position >= length)
    {
        position = 0;
        filled = true;
    }
    if (blockLowCut)
    {
        // One set of coefficients serves both channels; the states are separate, since each
        // channel has its own history.
        const float* c = lowCutCoefficients->getRawCoefficients();
        dl = filter (c, lowState[0], dl);
        dr = filter (c, lowState[1], dr);
    }
    if (blockHighCut)
    {
        const float* c = highCutCoefficients->getRawCoefficients();
        dl = filter (c, highState[0], dl);
        dr = filter (c, highState[1], dr);
    }
    outLeft += dl * gainLeft;
    outRight += dr * gainRight;
}

// Writes the raw echo, before cuts and gains, as a left and right pair every stride floats.
// Feedback and new input go into the line here, so it must run exactly once for each frame. Call
// beginBlock() first.
void KSDelayTap::runLines (const float* inLeft, const float* inRight, int n, float* out, int stride) noexcept
{
    // In runs up to the end of the line: within a run every read is of a
    // sample written a lap before, so the run has no recursion of its own.
    const float fb = blockFeedback;
    for (int i = 0; i < n;)
    {
        // With a length of 100, a position of 90 and 64 frames, the first run is 10 frames and the
        // second 54. A line shorter than the piece simply takes more runs.
        const int run = std::min (n - i, length - position);
        float* bl = left.get() + position;
        float* br = right.get() + position;
        const float* il = inLeft + i;
        const float* ir = inRight + i;
        float* o = out + (size_t) i * (size_t) stride;
        if (filled)
        {
            for (int k = 0; k < run; ++k)
            {
                const float dl = bl[k], dr = br[k];
                bl[k] = dl * fb + il[k];
                br[k] = dr * fb + ir[k];
                o[(size_t) k * (size_t) stride] = dl;
                o[(size_t) k * (size_t) stride + 1] = dr;
            }
        }
        else
        {
            // Not yet written since the last time change: silence.
            for (int k = 0; k < run; ++k)
            {
                // The same sum as in the filled branch with an echo of 0; the old content of the
                // line is overwritten without being read.
                bl[k] = 0.0f * fb + il[k];
                br[k] = 0.0f * fb + ir[k];
                o[(size_t) k * (size_t) stride] = 0.0f;
                o[(size_t) k * (size_t) stride + 1] = 0.0f;
            }
        }
        position += run;
        // A run stops at the end of the line at the latest, so the position lands exactly on the
        // length. From here the next run, even within this call, reads the lap just written.
        if (position >= length)
        {
            position = 0;
            filled = true;
        }
        i += run;
    }
}

//==============================================================================
KSDelayV1::KSDelayV1()
    : inputLeft (metersPerSecond, meterFloorDb, 44100.0),
      inputRight (metersPerSecond, meterFloorDb, 44100.0),
      sendLeft (metersPerSecond, meterFloorDb, 44100.0),
      sendRight (metersPerSecond, meterFloorDb, 44100.0),
      reverbSendLeft (metersPerSecond, meterFloorDb, 44100.0),
      reverbSendRight (metersPerSecond, meterFloorDb, 44100.0),
      sendFactor (factorOf (defaultSendDb)),
      reverbSendFactor (factorOf (defaultSendDb))
{
    for (auto& t : taps)
        t = std::make_unique<KSDelayTap>();
    // Reserved for the highest rate here, so that a later setSampleRate() within it finds the room
    // already there.
    rightDelay.reserve ((int) (rightDelaySeconds * KSDelayDetail::rightDelayStorageRate) + 1);
    delayedRight.assign ((size_t) maxPiece, 0.0f);
    // One frame holds a left and a right lane for each tap. These buffers cover maxPiece frames,
    // which is why process() cuts longer blocks into pieces.
    echoes.assign ((size_t) maxPiece * (size_t) lanes, 0.0f);
    meterBoundaries.reserve ((size_t) maxPiece / (size_t) inputLeft.periodCounter.period + 2);
    sampleRate = 44100.0;
}

float KSDelayV1::factorOf (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

// Call while no block is processed. Rates that are zero, negative or NaN are ignored and leave
// everything as it was.
void KSDelayV1::setSampleRate (double rate)
{
    if (! (rate > 0.0))
        return;
    // Every line starts empty, whatever the rate.
    for (auto& t : taps)
        t->setSampleRate (rate);
    if (rate != sampleRate)
    {
        sampleRate = rate;
        rightDelay.reserve ((int) (rightDelaySeconds * rate) + 1);
        rightDelay.setSampleRate ((float) rate);
    }
    rightDelay.clear();
    // With no tap marked as having run, the next process() restarts each sounding tap and clears
    // the right delay again.
    previousMask = 0;
}

void KSDelayV1::setTempo (double bpm, int beatUnit)
{
    for (auto& t : taps)
        t->setTempo (bpm, beatUnit);
}

void KSDelayV1::setGrid (int grid)
{
    for (auto& t : taps)
        t->setGrid (grid);
}

// Maps a control number to a tap setting; switches count as on above 0.5. An index or control out
// of range does nothing.
void KSDelayV1::setTapParameter (int index, int control, float value)
{
    if (index < 0 || index >= numTaps)
        return;
    auto& t = *taps[(size_t) index];
    const bool on = value > 0.5f;
    switch (control)
    {
        case 0: t.setLowCutHz (value); break;
        case 1: t.setHighCutHz (value); break;
        case 2: t.setPan (value); break;
        case 3: t.setVolumeDb (value); break;
        case 4: t.setSlaps (value); break;
        case 5: t.setLowCutOn (on); break;
        case 6: t.setHighCutOn (on); break;
        case 7: t.setFeedbackPercent (value); break;
        // Controls 8 and 9 decide whether the tap sounds at all, so the published word has to be
        // rebuilt. The other controls are found by the tap's own beginBlock().
        case 8:
            t.setActivated (on);
            updateActiveTaps();
            break;
        case 9:
            t.setSwitchedOn (on);
            updateActiveTaps();
            break;
        default: break;
    }
}

// Activates the first free tap and returns its index, or -1 when all are taken. Finding and
// claiming happen under one lock, so two callers cannot get the same tap.
int KSDelayV1::addTap()
{
    int added = -1;
    {
        const juce::SpinLock::ScopedLockType hold (tapLock);
        for (int i = 0; i < numTaps && added < 0; ++i)
            if (! taps[(size_t) i]->isActivated())
            {
                taps[(size_t) i]->setActivated (true);
                added = i;
            }
    }
    // Must stay outside the block above: updateActiveTaps() takes tapLock itself, and a
    // juce::SpinLock cannot be taken twice by the same thread.
    if (added >= 0)
        updateActiveTaps();
    return added;
}

// Rebuilds the word from the taps' flags. A tap sounds only when it is both activated and switched
// on. Packing mask, counts and divisor into one atomic keeps the audio thread from pairing a new
// mask with an old divisor.
void KSDelayV1::updateActiveTaps()
{
    const juce::SpinLock::ScopedLockType hold (tapLock);
    unsigned mask = 0;
    int activatedCount = 0, activeCount = 0;
    for (int i = 0; i < numTaps; ++i)
    {
        const auto& t = *taps[(size_t) i];
        if (! t.isActivated())
            continue;
        ++activatedCount;
        if (t.isSwitchedOn())
        {
            ++activeCount;
            mask |= 1u << i;
        }
    }
    const unsigned previous = published.load();
    // With no tap sounding the last divisor is kept, which avoids a division by zero and leaves
    // the reported scale where it was.
    const int divisor = activeCount > 0 ? activeCount : unpackDivisor (previous);
    // The right side starts late from a clean line.
    if (unpackActive (previous) < 2 && activeCount > 1)
        rightDelayClearRequested = true;
    // Published after the clear request is set. process() reads the word first and the request
    // second, so a block that sees two sounding taps for the first time also sees the request.
    published = pack (mask, activatedCount, activeCount, divisor);
}

// The sum of the taps is averaged: four sounding taps give 0.25. It is 0 only while the word holds
// no divisor.
float KSDelayV1::getMixScale() const noexcept
{
    const int divisor = unpackDivisor (published.load());
    return divisor > 0 ? 1.0f / (float) divisor : 0.0f;
}

// Ignored while the sends are locked. Minus infinity is accepted and gives a factor of 0; NaN and
// plus infinity would spoil the output and are refused.
void KSDelayV1::setSendLevelDb (float db)
{
    if (sendLock.load() || std::isnan (db) || db == std::numeric_limits<float>::infinity())
        return;
    sendDb = db;
    sendFactor = factorOf (db);
}

void KSDelayV1::setReverbSendLevelDb (float db)
{
    if (sendLock.load() || std::isnan (db) || db == std::numeric_limits<float>::infinity())
        return;
    reverbSendDb = db;
    reverbSendFactor = factorOf (db);
}

void KSDelayV1::resetMeters() noexcept
{
    // The casts give all six meters one pointer type, which a braced list in a range loop needs.
    for (auto* ring : { (KSWaveSimple*) &inputLeft, (KSWaveSimple*) &inputRight, (KSWaveSimple*) &sendLeft,
                        (KSWaveSimple*) &sendRight, (KSWaveSimple*) &reverbSendLeft, (KSWaveSimple*) &reverbSendRight })
        ring->discardPending();
}

// Audio thread. Writes echoes only; the dry input is not mixed in. Channels beyond the second are
// ignored, and an empty block returns before any state changes.
void KSDelayV1::process (const float* const* input, int numChannels, int numSamples, float* const* delayOut,
                         float* const* reverbSend) noexcept
{
    if (input == nullptr || numChannels < 1 || numSamples <= 0)
        return;
    numChannels = std::min (numChannels, 2);

    // One view of the taps for the whole block.
    const unsigned word = published.load();
    const unsigned mask = unpackMask (word);
    int count = 0;
    for (int i = 0; i < numTaps; ++i)
        if ((mask & (1u << i)) != 0)
        {
            // A line that did not run in the last block holds an echo of
            // whatever played before it went quiet: it starts empty.
            if ((previousMask & (1u << i)) == 0)
                taps[(size_t) i]->restart();
            taps[(size_t) i]->beginBlock();
            // Sounding taps are packed to the front: mask 101 in binary puts taps 0 and 2 into
            // slots 0 and 1. The rest are set to null below, so later loops can stop at the first
            // null.
            activeTaps[(size_t) count++] = taps[(size_t) i].get();
        }
    for (int i = count; i < numTaps; ++i)
        activeTaps[(size_t) i] = nullptr;

    // The exchange stands first so that a waiting request is used up even when the second test
    // alone would clear the line. That test needs the mask of the last block, which is replaced
    // only afterwards.
    if (rightDelayClearRequested.exchange (false) || previousMask == 0)
        rightDelay.clear();
    previousMask = mask;
    rightDelay.update();

    for (int done = 0; done < numSamples; done += maxPiece)
        processPiece (word, input, numChannels, done, std::min (maxPiece, numSamples - done), delayOut, reverbSend);
}

// Handles at most maxPiece frames starting at offset. The divisor comes from the same word as
// activeTaps, so the scale fits the taps that are summed.
void KSDelayV1::processPiece (unsigned word, const float* const* input, int numChannels, int offset, int n,
                              float* const* delayOut, float* const* reverbSend) noexcept
{
    const int divisor = unpackDivisor (word);
    const float scale = divisor > 0 ? 1.0f / (float) divisor : 0.0f;
    const float send = sendFactor.load() * scale;
    const float reverb = reverbSendFactor.load() * scale;
    const bool metering = meteringOn.load (std::memory_order_relaxed);

    int next = 0;
    // The left input's counter times all the meters; the loops below compare each boundary with
    // the frame index and push every meter in use at that frame.
    if (metering)
        inputLeft.periodCounter.boundariesInBlock (n, meterBoundaries);

    const float* inLeft = input[0] + offset;
    float* outLeft = delayOut[0] + offset;
    float* sendLeftOut = reverbSend[0] + offset;

    if (numChannels == 1)
    {
        for (int i = 0; i < n; ++i)
        {
            float out = 0.0f;
            for (auto* t : activeTaps)
            {
                if (t == nullptr)
                    break;
                t->processMono (inLeft[i], out);
            }
            outLeft[i] = out * send;
            sendLeftOut[i] = out * reverb;
            if (metering)
            {
                inputLeft.updatePeak (std::abs (inLeft[i]));
                sendLeft.updatePeak (std::abs (outLeft[i]), send);
                reverbSendLeft.updatePeak (std::abs (sendLeftOut[i]));
                if (next < (int) meterBoundaries.size() && meterBoundaries[(size_t) next] == i)
                {
                    ++next;
                    inputLeft.pushLevelAndPeak();
                    sendLeft.pushLevelPair();
                    reverbSendLeft.pushLevelAndPeak();
                }
            }
        }
        // Mono leaves the second output channels and the right lines untouched.
        return;
    }

    // The right side enters the taps 7 ms late while two or more sound.
    const float* inRight = input[1] + offset;
    // Delayed in a copy, so the caller's input stays as it is and the input meter shows the right
    // side without the delay.
    std::copy (inRight, inRight + n, delayedRight.data());
    if (unpackActive (word) >= 2)
        rightDelay.process (n, delayedRight.data());
    float* outRight = delayOut[1] + offset;
    float* sendRightOut = reverbSend[1] + offset;

    // Each tap's line over the piece, then every tap's filters side by
    // side, then the echoes summed in tap order: what the taps give one
    // sample at a time, in three passes that each run without waiting.
    int count = 0;
    while (count < numTaps && activeTaps[(size_t) count] != nullptr)
        ++count;
    // Tap j owns lanes 2j and 2j + 1 of each frame. Lanes beyond the sounding taps keep old
    // values, which the sum below does not read.
    for (int j = 0; j < count; ++j)
        activeTaps[(size_t) j]->runLines (inLeft, delayedRight.data(), n, echoes.data() + 2 * j, lanes);
    filterEchoes (count, n);
    float gainsLeft[numTaps], gainsRight[numTaps];
    for (int j = 0; j < count; ++j)
    {
        gainsLeft[j] = activeTaps[(size_t) j]->getBlockGainLeft();
        gainsRight[j] = activeTaps[(size_t) j]->getBlockGainRight();
    }

    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        const float* e = echoes.data() + (size_t) i * lanes;
        for (int j = 0; j < count; ++j)
        {
            l += e[2 * j] * gainsLeft[j];
            r += e[2 * j + 1] * gainsRight[j];
        }
        outLeft[i] = l * send;
        outRight[i] = r * send;
        sendLeftOut[i] = l * reverb;
        sendRightOut[i] = r * reverb;
        if (metering)
        {
            inputLeft.updatePeak (std::abs (inLeft[i]));
            inputRight.updatePeak (std::abs (inRight[i]));
            sendLeft.updatePeak (std::abs (outLeft[i]), send);
            sendRight.updatePeak (std::abs (outRight[i]), send);
            reverbSendLeft.updatePeak (std::abs (sendLeftOut[i]));
            reverbSendRight.updatePeak (std::abs (sendRightOut[i]));
            if (next < (int) meterBoundaries.size() && meterBoundaries[(size_t) next] == i)
            {
                ++next;
                inputLeft.pushLevelAndPeak();
                inputRight.pushLevelAndPeak();
                sendLeft.pushLevelPair();
                sendRight.pushLevelPair();
                reverbSendLeft.pushLevelAndPeak();
                reverbSendRight.pushLevelAndPeak();
            }
        }
    }
}

// The cut filters of every sounding tap, four (tap, channel) lanes per
// vector, each lane computed as the tap's own filter computes it. A tap
// whose filter is off has a pass-through in its lanes (b0 = 1, the rest and
// the state 0: its echo comes back exactly) and keeps its stored state.
void KSDelayV1::filterEchoes (int count, int n) noexcept
{
    bool any = false;
    for (int j = 0; j < count && ! any; ++j)
        any =
            activeTaps[(size_t) j]->lowCutForBlock() != nullptr || activeTaps[(size_t) j]->highCutForBlock() != nullptr;
    // With every cut off the echoes are already final.
    if (! any)
        return;

    constexpr int vectors = lanes / 4;
    struct alignas (16) Stage
    {
        // Grouped by coefficient, then by lane, so one load fetches the same coefficient for four
        // lanes. The aligned loads below depend on the 16-byte alignment.
        float c[5][4];
        float s0[4], s1[4];
    };
    Stage stages[2][vectors]{};
    for (int stage = 0; stage < 2; ++stage)
        for (int lane = 0; lane < lanes; ++lane)
        {
            // Lane 5, for example, is vector 1, slot 1, and belongs to the right channel of tap 2.
            auto& st = stages[stage][lane / 4];
            const int slot = lane % 4, j = lane / 2, ch = lane % 2;
            const float* c = j < count
                ? (stage == 0 ? activeTaps[(size_t) j]->lowCutForBlock() : activeTaps[(size_t) j]->highCutForBlock())
                : nullptr;
            for (int k = 0; k < 5; ++k)
                st.c[k][slot] = c != nullptr ? c[k] : (k == 0 ? 1.0f : 0.0f);
            if (c != nullptr)
            {
                auto& state =
                    stage == 0 ? activeTaps[(size_t) j]->lowCutState (ch) : activeTaps[(size_t) j]->highCutState (ch);
                st.s0[slot] = state[0];
                st.s1[slot] = state[1];
            }
        }

    // Rounds up to whole vectors: one or two taps need 1, three need 2. The spare lanes of an odd
    // count pass through unchanged.
    const int used = (2 * count + 3) / 4;
#if defined(__SSE2__)
    for (int v = 0; v < used; ++v)
    {
        auto& lo = stages[0][v];
        auto& hi = stages[1][v];
        const __m128 l0 = _mm_load_ps (lo.c[0]), l1 = _mm_load_ps (lo.c[1]), l2 = _mm_load_ps (lo.c[2]),
                     l3 = _mm_load_ps (lo.c[3]), l4 = _mm_load_ps (lo.c[4]);
        const __m128 h0 = _mm_load_ps (hi.c[0]), h1 = _mm_load_ps (hi.c[1]), h2 = _mm_load_ps (hi.c[2]),
                     h3 = _mm_load_ps (hi.c[3]), h4 = _mm_load_ps (hi.c[4]);
        __m128 ls0 = _mm_load_ps (lo.s0), ls1 = _mm_load_ps (lo.s1), hs0 = _mm_load_ps (hi.s0),
               hs1 = _mm_load_ps (hi.s1);
        float* e = echoes.data() + 4 * v;
        for (int i = 0; i < n; ++i, e += lanes)
        {
            // y = c0 x + s0, s0 = c1 x - c3 y + s1, s1 = c2 x - c4 y, as the framework's filter.
            const __m128 x = _mm_loadu_ps (e);
            const __m128 y = _mm_add_ps (_mm_mul_ps (l0, x), ls0);
            // The first state takes the old value of the second, so it must be updated before the
            // second is overwritten. The high cut then takes the low cut's output in the same
            // pass.
            ls0 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (l1, x), _mm_mul_ps (l3, y)), ls1);
            ls1 = _mm_sub_ps (_mm_mul_ps (l2, x), _mm_mul_ps (l4, y));
            const __m128 z = _mm_add_ps (_mm_mul_ps (h0, y), hs0);
            hs0 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (h1, y), _mm_mul_ps (h3, z)), hs1);
            hs1 = _mm_sub_ps (_mm_mul_ps (h2, y), _mm_mul_ps (h4, z));
            _mm_storeu_ps (e, z);
        }
        _mm_store_ps (lo.s0, ls0);
        _mm_store_ps (lo.s1, ls1);
        _mm_store_ps (hi.s0, hs0);
        _mm_store_ps (hi.s1, hs1);
    }
#else
    // The same sums in the same order, one lane at a time, for targets without SSE2.
    for (int v = 0; v < used; ++v)
        for (int slot = 0; slot < 4; ++slot)
        {
            auto& lo = stages[0][v];
            auto& hi = stages[1][v];
            float* e = echoes.data() + 4 * v + slot;
            for (int i = 0; i < n; ++i, e += lanes)
            {
                const float x = *e;
                const float y = lo.c[0][slot] * x + lo.s0[slot];
                lo.s0[slot] = lo.c[1][slot] * x - lo.c[3][slot] * y + lo.s1[slot];
                lo.s1[slot] = lo.c[2][slot] * x - lo.c[4][slot] * y;
                const float z = hi.c[0][slot] * y + hi.s0[slot];
                hi.s0[slot] = hi.c[1][slot] * y - hi.c[3][slot] * z + hi.s1[slot];
                hi.s1[slot] = hi.c[2][slot] * y - hi.c[4][slot] * z;
                *e = z;
            }
        }
#endif

    // Hands the states back to the taps, so the next piece continues without a jump. Filters that
    // are off are skipped: their lanes ran a pass-through, and storing its zero state would wipe
    // what the tap has kept.
    for (int stage = 0; stage < 2; ++stage)
        for (int lane = 0; lane < 2 * count; ++lane)
        {
            const int j = lane / 2, ch = lane % 2;
            auto* t = activeTaps[(size_t) j];
            if ((stage == 0 ? t->lowCutForBlock() : t->highCutForBlock()) == nullptr)
                continue;
            const auto& st = stages[stage][lane / 4];
            auto& state = stage == 0 ? t->lowCutState (ch) : t->highCutState (ch);
            state[0] = st.s0[lane % 4];
            state[1] = st.s1[lane % 4];
        }
}
