/*
 * Compresses audio in place: a detector turns sample magnitudes into a level, a table turns the
 * level into a target gain, and a smoother moves the running gain towards that target before it
 * multiplies the samples. Settings cross threads as atomics plus a serial; process() compares the
 * serial once per call and reloads the detector coefficients when it moved. Curve edits raise a
 * second serial, which updateControlSide() answers by rendering a new gain table and publishing
 * it. A new curve is heard only once takePendingTable() has adopted that table on the audio
 * thread. Meter values are gathered along the way and leave through five rings that advance
 * together.
 */
#include "fx/KSCompV1.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    // Levels are floored at -100 dB, so silence gives a finite number that the dB arithmetic in
    // computeGain() can use.
    double dbOf (double x) noexcept
    {
        // The negated test also sends a NaN to the floor, which x <= 0.0 would let through.
        if (! (x > 0.0))
            return -100.0;
        const double db = 20.0 * std::log10 (x);
        return db < -100.0 ? -100.0 : db;
    }

    // Inverse of dbOf() with the same floor: -100 dB or less becomes exactly 0 rather than
    // 0.00001, and -6 dB becomes about 0.501.
    double gainOfDb (double db) noexcept { return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0); }

    // The setters compare with the last accepted value, so slow drifts still add up: with steps of
    // 0.004 the first two are ignored and the third, 0.012 away, is taken.
    bool changedBeyond (float a, float b) noexcept { return std::abs (a - b) > 0.01f; }

    // 20 log10 x for a normal x > 0 to within 1e-9 dB, without a library
    // call or a division: x = m 2^e with m in [1, 2); the top seven bits of m
    // pick c = 1 + (i + 0.5) / 128 with ln c and 1 / c from a table, and
    // ln m = ln c + ln (1 + r), r = m / c - 1, |r| < 1 / 256, by its series to
    // r^3 (next term below 1e-10). The lookup's gain moves by under 0.1 % per
    // 0.01 dB, so the gain stays within 1e-10 of its value.
    struct LogTable
    {
        LogTable()
        {
            for (int i = 0; i < size; ++i)
            {
                // Centre of the i-th of 128 equal slices of [1, 2), which keeps |r| below 1/256 on
                // either side; for i = 0 it is 1.00390625.
                const double c = 1.0 + (i + 0.5) / size;
                lnC[i] = std::log (c);
                invC[i] = 1.0 / c;
            }
        }
        static constexpr int size = 128;
        double lnC[size], invC[size];
    };
    // Filled once during static initialisation and only read afterwards, so all instances and
    // threads share it without a lock.
    const LogTable logTable;

    // Needs a positive normal number: zero and subnormals have an exponent field of 0 and would
    // decode wrongly, so processPlain() calls it only above 1e-300. Example: 0.5 is 1.0 x 2^-1, so
    // e = -1, i = 0, m = 1; ln c and the series cancel, leaving 8.6859 x -0.6931 = -6.0206 dB.
    double fastDb (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        const int e = (int) ((bits >> 52) & 0x7ff) - 1023;
        // The fraction has 52 bits, so shifting by 45 leaves its top seven as the table index
        // 0..127.
        const int i = (int) ((bits >> 45) & (LogTable::size - 1));
        // Keeps the fraction and forces the exponent field to 1023, which reads back as m in [1,
        // 2).
        bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
        double m;
        std::memcpy (&m, &bits, sizeof (m));
        const double r = m * logTable.invC[i] - 1.0;
        // The nested form of r - r^2/2 + r^3/3, added to ln c.
        const double lnM = logTable.lnC[i] + r * (1.0 - r * (0.5 - r * (1.0 / 3.0)));
        constexpr double ln2 = 0.6931471805599453, dbPerNeper = 8.685889638065037;
        return dbPerNeper * ((double) e * ln2 + lnM);
    }

    constexpr float curveMin = -60.0f, curveMax = 0.0f, curveStep = 0.05f;
}

//==============================================================================
KSDynamicsProcessor::KSDynamicsProcessor()
    : gainHistory (metersPerSecond, 44100.0),
      inputLeft (metersPerSecond, meterFloorDb, 44100.0),
      inputRight (metersPerSecond, meterFloorDb, 44100.0),
      outputLeft (metersPerSecond, meterFloorDb, 44100.0),
      outputRight (metersPerSecond, meterFloorDb, 44100.0),
      inputMagnitudes ((size_t) maxBlock * 2),
      outputSamples ((size_t) maxBlock * 2),
      gains ((size_t) maxBlock)
{
    // Room for a whole piece's boundaries up front, so that filling the vector on the audio thread
    // need not allocate.
    meterBoundaries.reserve ((size_t) maxBlock + 1);
    autoGain.setTimeMs (10000.0);
    crestAverager.setTimeMs (50.0);
    autoReleaseSmoother.setReleaseMs (2000.0);
    // The serial starts at 1 and the applied one at 0, so this first call does load the initial
    // times and rate.
    applySettings();
}

void KSDynamicsProcessor::setAttack (float ms)
{
    // A value that is not a number would stay in the smoothers for good.
    if (! std::isfinite (ms))
        return;
    attackMs = ms;
    smootherAttackMs = ms;
    autoReleaseAttackMs = ms;
    // Raised after the stores: applySettings() reads the serial first, so a change that lands
    // while it is loading leaves the serial ahead and is picked up by the next block.
    ++settingsSerial;
}

void KSDynamicsProcessor::setRelease (float ms)
{
    if (! std::isfinite (ms))
        return;
    releaseMs = ms;
    smootherReleaseMs = ms;
    ++settingsSerial;
}

void KSDynamicsProcessor::setLevelAttack (float ms)
{
    levelAttackMs = ms;
    detectorAttackMs = ms;
    ++settingsSerial;
}

void KSDynamicsProcessor::setLevelRelease (float ms)
{
    levelReleaseMs = ms;
    detectorReleaseMs = ms;
    ++settingsSerial;
}

void KSDynamicsProcessor::setMakeupDb (float db)
{
    if (! std::isfinite (db))
        return;
    makeupDb = db;
    // No serial is raised here, because process() reads the factor afresh on each call.
    makeupFactor = gainOfDb (db);
}

void KSDynamicsProcessor::setSampleRate (double rate)
{
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (! (rate > 0.0))
        return;
    sampleRate = rate;
    ++settingsSerial;
}

void KSDynamicsProcessor::setLookupTable (const UniformTable1D* table) noexcept
{
    // The table is borrowed, not owned; it has to outlive its use here, so the pointer is replaced
    // whenever another table is adopted.
    lookupTable = table;
    lookupLowestDb = table != nullptr ? table->x0 : -60.0;
}

// Audio side: the detectors take the stored times and rate; a few exp calls.
void KSDynamicsProcessor::applySettings() noexcept
{
    const unsigned serial = settingsSerial.load();
    if (serial == appliedSerial)
        return;
    // Recorded before the settings are read and taken from the value loaded above, not from a
    // second load, which could mark a later change as applied without having read it.
    appliedSerial = serial;

    const double rate = sampleRate.load();
    gainSmoother.attack.setSampleRate (rate);
    gainSmoother.release.setSampleRate (rate);
    gainSmoother.setAttackMs (smootherAttackMs.load());
    gainSmoother.setReleaseMs (smootherReleaseMs.load());

    // Only the attack time is set here; the release time of this smoother is recomputed per sample
    // in computeGain() from the crest factor.
    autoReleaseSmoother.attack.setSampleRate (rate);
    autoReleaseSmoother.release.setSampleRate (rate);
    autoReleaseSmoother.setAttackMs (autoReleaseAttackMs.load());

    for (auto* detector : { &peakDetector.attack, &rmsDetector.attack })
    {
        detector->setSampleRate (rate);
        detector->setTimeMs (detectorAttackMs.load());
    }
    peakDetector.release.setSampleRate (rate);
    peakDetector.release.setTimeMs (detectorReleaseMs.load());
    rmsDetector.release.setSampleRate (rate);
    rmsDetector.release.setTimeMs (detectorReleaseMs.load());

    autoGain.setSampleRate (rate);
    crestAverager.setSampleRate (rate);
}

double KSDynamicsProcessor::lookup (double level) const noexcept
{
    // At or below the table's start, and without a table, the gain is 1; silence arrives here as
    // -100 dB and takes that way out.
    double db = dbOf (level);
    if (lookupTable == nullptr || db <= lookupLowestDb)
        return 1.0;
    // Levels over full scale are held just inside the table's upper end, so the reduction stops
    // growing above 0 dB.
    if (db > 0.0)
        db = -0.001;
    return lookupTable->interpolate (db);
}

// The general per-sample path, used when automatic release or automatic make-up is on. v is what
// the detector sees, the magnitude or its square under RMS, while magnitude is always unsquared.
// It continues the same peakLevel, meanSquare and currentGain that processPlain() leaves behind.
float KSDynamicsProcessor::computeGain (double v, double magnitude) noexcept
{
    const bool autoRelease = autoReleaseOn.load (std::memory_order_relaxed);
    if (autoRelease)
    {
        // The release follows the crest factor: steady material releases
        // slowly, transients quickly.
        const double a = crestAverager.getCoefficient();
        // The peak jumps up to v at once and falls back at the averager's speed, while the mean
        // moves at that speed both ways; their ratio is the crest measure.
        crestPeak = std::max (crestPeak + a * (v - crestPeak), v);
        crestMean = crestMean + a * (v - crestMean);
        // With the scale of 2000 and a 1 ms attack, a ratio of 2 gives 2000 / 2 - 1 = 999 ms and a
        // ratio of 10 gives 199 ms. A long attack can push the result to zero or below, so the
        // next test swaps in a tiny positive time; it also catches a NaN ratio.
        double release = autoReleaseScale / (crestPeak / crestMean) - attackMs.load (std::memory_order_relaxed);
        if (! (release > 0.0))
            release = 1.0e-6;
        autoReleaseSmoother.setReleaseMs (release);
    }

    double level;
    if (rmsDetection.load (std::memory_order_relaxed))
    {
        const double c = v > meanSquare ? rmsDetector.attack.getCoefficient() : rmsDetector.release.getCoefficient();
        // The averaging is done on squares, so the root is taken only for the lookup and
        // meanSquare itself stays squared between samples.
        meanSquare = (1.0 - c) * meanSquare + c * v;
        level = std::sqrt (meanSquare);
    }
    else
    {
        // A rising level moves towards the input, but a falling one decays towards zero, not
        // towards the input; once it drops below v, the attack branch takes over again.
        if (v > peakLevel)
            peakLevel = peakDetector.attack.step (peakLevel, v);
        else
            peakLevel = (1.0 - peakDetector.release.getCoefficient()) * peakLevel;
        level = peakLevel;
    }

    const double target = lookup (level);
    const auto& follower = autoRelease ? autoReleaseSmoother : gainSmoother;
    // A falling gain means more reduction, so it uses the attack coefficient; a rising gain uses
    // the release. With c = 0.1, a gain of 1 and a target of 0.5 the next gain is 0.95.
    const double c = target < currentGain ? follower.attack.getCoefficient() : follower.release.getCoefficient();
    currentGain = (1.0 - c) * currentGain + c * target;

    if (! autoGainOn.load (std::memory_order_relaxed))
        return (float) (currentGain * makeupGain);

    // Automatic make-up follows the long-term reduction but never lifts the
    // sample above 0 dBFS. It reads the sample's magnitude also under RMS
    // detection, where the detector's own input is squared.
    const double inDb = dbOf (magnitude);
    // In dB from here on: u is the present reduction less the offset the curve setters derived,
    // and the gain returned is u minus its slow average. The manual make-up takes no part in this
    // branch.
    const double u = dbOf (currentGain) - autoGainOffsetDb.load (std::memory_order_relaxed);
    autoGain.stateDb = autoGain.step (autoGain.stateDb, u);
    // Example: u = 0.75, average -3, input -2 dB would give 1.75 dB over full scale. The average
    // is set to -1.25 instead, so the gain is 2 dB and the sample lands on 0 dBFS. The raised
    // average stays, so later samples start from the lower gain.
    if (u - autoGain.stateDb + inDb > 0.0)
        autoGain.stateDb = u + inDb;
    return (float) gainOfDb (u - autoGain.stateDb);
}

void KSDynamicsProcessor::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numSamples <= 0 || numChannels < 1)
        return;
    // Channels beyond the second are left as they are.
    numChannels = numChannels >= 2 ? 2 : 1;

    // Settings are taken over once per call, ahead of the first sample, so the coefficients stay
    // fixed through all pieces of a long block.
    applySettings();
    makeupGain = makeupFactor.load (std::memory_order_relaxed);
    autoGain.offsetDb = autoGainOffsetDb.load (std::memory_order_relaxed);
    lastChannelCount.store (numChannels, std::memory_order_relaxed);

    // Work vectors are sized for 512 samples at construction; longer blocks
    // go through in pieces instead of growing them here.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        // 1200 samples go through as 512, 512 and 176; detector and gain state carry over from
        // piece to piece.
        const int n = std::min (maxBlock, numSamples - done);
        float* piece[2] = { channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr };
        processChunk (piece, numChannels, n);
    }
}

// The usual modes: peak or RMS detection with the manual release and the
// fixed make-up. The coefficients are the block's, the lookup is inline and
// the level in dB comes from fastDb but near 0 dB, where the lookup holds at
// -0.001 dB and a level on the wrong side would move the gain by 1e-4.
template <bool rms>
void KSDynamicsProcessor::processPlain (float* const* channels, int numChannels, int n, bool metering) noexcept
{
    const double levelAttack = rms ? rmsDetector.attack.getCoefficient() : peakDetector.attack.getCoefficient();
    const double levelRelease = rms ? rmsDetector.release.getCoefficient() : peakDetector.release.getCoefficient();
    const double gainAttack = gainSmoother.attack.getCoefficient(), gainRelease = gainSmoother.release.getCoefficient();
    const double makeup = makeupGain;
    const UniformTable1D* table = lookupTable;
    const double lowest = lookupLowestDb;
    // The last cell that still has a right neighbour: 1199 for 1201 entries. A table with fewer
    // than two entries makes this negative and is treated like no table, at unity gain.
    const int last = table != nullptr ? table->size() - 2 : 0;
    const bool usable = table != nullptr && last >= 0;
    double level = rms ? meanSquare : peakLevel;
    double gain = currentGain;
    float* l = channels[0];
    float* r = numChannels == 2 ? channels[1] : nullptr;

    for (int i = 0; i < n; ++i)
    {
        // Both channels share one level, the louder of the two, and so one gain, which keeps the
        // stereo image in place.
        const double m =
            r != nullptr ? std::max (std::abs ((double) l[i]), std::abs ((double) r[i])) : std::abs ((double) l[i]);
        double db;
        if constexpr (rms)
        {
            const double v = m * m;
            const double c = v > level ? levelAttack : levelRelease;
            level = (1.0 - c) * level + c * v;
            // Halving the dB of the mean square equals taking its root first: 0.25 gives -12.04,
            // halved -6.02 dB, the level of 0.5. This saves a square root per sample.
            db = level > 1.0e-300 ? 0.5 * fastDb (level) : -100.0; // of its square root
        }
        else
        {
            level = m > level ? (1.0 - levelAttack) * level + levelAttack * m : (1.0 - levelRelease) * level;
            db = level > 1.0e-300 ? fastDb (level) : -100.0;
        }
        double target = 1.0;
        if (usable && db > lowest)
        {
            if (db > -1.0e-4)
                db = dbOf (rms ? std::sqrt (level) : level);
            if (db > 0.0)
                db = -0.001;
            // UniformTable1D::interpolate, the cell taken by truncation (db is above the grid's start).
            if (db > lowest)
            {
                // Example for a table from -60 in steps of 0.05: -18.02 dB gives cell 839.6, so k
                // = 839 and xk = -18.05. The distances 0.02 and 0.03 weigh the entries 0.4 and
                // 0.6. At 0 dB the cell would be 1200, so k is held at 1199 and the whole weight
                // falls on entry 1200.
                const double cell = (db - table->x0) * table->invStep;
                const int k = cell > (double) last ? last : (int) cell;
                const double xk = table->x0 + k * table->step;
                target =
                    ((xk + table->step - db) * table->values[(size_t) k] + (db - xk) * table->values[(size_t) k + 1])
                    * table->invStep;
            }
        }
        const double c = target < gain ? gainAttack : gainRelease;
        gain = (1.0 - c) * gain + c * target;
        const float g = (float) (gain * makeup);
        // The input has to be captured before the multiplication below, since the samples are
        // overwritten in place.
        if (metering)
        {
            inputMagnitudes[(size_t) (2 * i)] = r != nullptr ? std::abs (l[i]) : l[i];
            if (r != nullptr)
                inputMagnitudes[(size_t) (2 * i + 1)] = std::abs (r[i]);
        }
        l[i] *= g;
        if (r != nullptr)
            r[i] *= g;
        if (metering)
        {
            outputSamples[(size_t) (2 * i)] = l[i];
            if (r != nullptr)
                outputSamples[(size_t) (2 * i + 1)] = r[i];
            // The meter gets the gain without make-up, so it shows the reduction alone.
            gains[(size_t) i] = (float) gain;
        }
    }
    (rms ? meanSquare : peakLevel) = level;
    // Level and gain go back to the members so that the next piece, or computeGain() after a mode
    // change, carries on without a jump.
    currentGain = gain;
}

void KSDynamicsProcessor::processChunk (float* const* channels, int numChannels, int n) noexcept
{
    // Read once per piece, so that the work vectors are either filled for all n samples or not
    // handed to feedMeters() at all.
    const bool metering = meteringOn.load (std::memory_order_relaxed);
    // Both automatic modes must be off for the plain loop, because it evaluates neither the crest
    // factor nor the long-term average.
    if (! autoReleaseOn.load (std::memory_order_relaxed) && ! autoGainOn.load (std::memory_order_relaxed))
    {
        if (rmsDetection.load (std::memory_order_relaxed))
            processPlain<true> (channels, numChannels, n, metering);
        else
            processPlain<false> (channels, numChannels, n, metering);
        if (metering)
            feedMeters (numChannels, n);
        return;
    }

    if (numChannels == 2)
    {
        float* l = channels[0];
        float* r = channels[1];
        for (int i = 0; i < n; ++i)
        {
            const double m = std::max (std::abs ((double) l[i]), std::abs ((double) r[i]));
            const double v = rmsDetection.load (std::memory_order_relaxed) ? m * m : m;
            const float g = computeGain (v, m);
            if (metering)
            {
                inputMagnitudes[(size_t) (2 * i)] = std::abs (l[i]);
                inputMagnitudes[(size_t) (2 * i + 1)] = std::abs (r[i]);
            }
            l[i] *= g;
            r[i] *= g;
            if (metering)
            {
                outputSamples[(size_t) (2 * i)] = l[i];
                outputSamples[(size_t) (2 * i + 1)] = r[i];
                gains[(size_t) i] = (float) currentGain;
            }
        }
    }
    else
    {
        float* x = channels[0];
        for (int i = 0; i < n; ++i)
        {
            const double m = std::abs ((double) x[i]);
            const double v = rmsDetection.load (std::memory_order_relaxed) ? m * m : m;
            const float g = computeGain (v, m);
            if (metering)
                inputMagnitudes[(size_t) (2 * i)] = x[i];
            x[i] *= g;
            if (metering)
            {
                outputSamples[(size_t) (2 * i)] = x[i];
                gains[(size_t) i] = (float) currentGain;
            }
        }
    }

    if (metering)
        feedMeters (numChannels, n);
}

void KSDynamicsProcessor::feedMeters (int numChannels, int n) noexcept
{
    // One counter sets the period ends for all five rings, so their values always belong to the
    // same stretch of audio.
    inputLeft.periodCounter.boundariesInBlock (n, meterBoundaries);
    size_t next = 0;
    for (int i = 0; i < n; ++i)
    {
        inputLeft.updatePeak (inputMagnitudes[(size_t) (2 * i)]);
        outputLeft.updatePeak (outputSamples[(size_t) (2 * i)]);
        if (numChannels == 2)
        {
            inputRight.updatePeak (inputMagnitudes[(size_t) (2 * i + 1)]);
            outputRight.updatePeak (outputSamples[(size_t) (2 * i + 1)]);
        }
        gainHistory.updateMinGain (gains[(size_t) i]);

        // The sample at a boundary has already been counted above, so it belongs to the period
        // that ends with it. The walk relies on the boundaries being in ascending order.
        if (next < meterBoundaries.size() && meterBoundaries[next] == i)
        {
            ++next;
            inputLeft.pushLevelAndPeak();
            outputLeft.pushLevelAndPeak();
            if (numChannels == 2)
            {
                inputRight.pushLevelAndPeak();
                outputRight.pushLevelAndPeak();
            }
            // The gain ring goes last: a reader that sees its value finds the others in place.
            gainHistory.pushLevel();
        }
    }
}

// The gain ring is filled last, so a value in it means the matching levels are there too; it alone
// decides whether there is something to read. Both arrays need room for two entries, and after a
// mono block the second one is left untouched.
bool KSDynamicsProcessor::readMeters (float* inputs, float* outputs, float* gain) noexcept
{
    if (gainHistory.readyCount() < 1)
        return false;
    // Old values are dropped from all rings alike to keep them aligned. With ten waiting, two are
    // dropped, the third is returned and seven remain.
    while (gainHistory.readyCount() > maxUnreadMeters)
    {
        gainHistory.popLevel();
        for (auto* ring : { &inputLeft, &inputRight, &outputLeft, &outputRight })
            ring->popLevel();
    }
    *gain = gainHistory.popLevel();
    inputs[0] = inputLeft.popLevel();
    outputs[0] = outputLeft.popLevel();
    if (lastChannelCount.load (std::memory_order_relaxed) == 2)
    {
        inputs[1] = inputRight.popLevel();
        outputs[1] = outputRight.popLevel();
    }
    return true;
}

void KSDynamicsProcessor::resetMeters() noexcept
{
    gainHistory.discardPending();
    for (auto* ring : { &inputLeft, &inputRight, &outputLeft, &outputRight })
        ring->discardPending();
}

//==============================================================================
KSCompV1::KSCompV1() : curve (curveMin, curveMin, curveMax, curveMax, 0.0f, curveStep)
{
    const float t = threshold.load(), r = ratio.load();
    curve.points.push_back ({ curveMin, curveMin });
    curve.points.push_back ({ t, t });
    curve.points.push_back ({ 0.0f, t - t / r });
    autoGainOffsetDb = (1.0 - 1.0 / r) * t * 0.5;
    const double m = -((double) t / r + t) / 3.0;
    thresholdMakeup = gainOfDb (m);

    // The first table is rendered and adopted on the spot, which is possible because no other
    // thread knows the object yet. Both curve serials are still 0, so the control side does not
    // render it again.
    render();
    takePendingTable();
}

KSCompV1::~KSCompV1() = default;

void KSCompV1::setThreshold (float db)
{
    // Checked before the clamp, which would pass a NaN on.
    if (! std::isfinite (db))
        return;
    db = std::clamp (db, curveMin, curveMax);
    if (! changedBeyond (db, threshold.load()))
        return;
    threshold = db;
    const double r = ratio.load();
    // These two values take effect at once, while the table follows when the control side has
    // rendered it.
    thresholdMakeup = gainOfDb (-((double) db / r + db) / 3.0);
    autoGainOffsetDb = (1.0 - 1.0 / r) * db * 0.5;
    // Raised after the threshold is stored, so a render that sees the new serial also sees the new
    // threshold.
    ++requestedSerial;
}

void KSCompV1::setRatio (float r)
{
    if (! std::isfinite (r))
        return;
    // At ratio 1 the upper line ends at t - t = 0 dB, so output equals input and the gain is 1
    // throughout; the automatic offset becomes 0 too.
    r = std::max (1.0f, r);
    if (! changedBeyond (r, ratio.load()))
        return;
    ratio = r;
    const double t = threshold.load();
    thresholdMakeup = gainOfDb (-(t / r + t) / 3.0);
    autoGainOffsetDb = (1.0 - 1.0 / r) * t * 0.5;
    ++requestedSerial;
}

void KSCompV1::setSoftKnee (bool on)
{
    // The exchange returns the old state in one step, so of several threads setting the same value
    // only the one that changed it asks for a table.
    if (softKnee.exchange (on) != on)
        ++requestedSerial;
}

float KSCompV1::getLowestLevel() noexcept { return curveMin; }

std::vector<GainCurveShape> KSCompV1::getDisplayList() const
{
    const float t = threshold.load(), r = ratio.load();
    // A curve of its own, so the shared one is not touched and the caller does not have to wait
    // for controlLock during a render.
    CompressorGainCurve shown (curveMin, curveMin, curveMax, curveMax, 0.0f, curveStep);
    shown.points = { { curveMin, curveMin }, { t, t }, { 0.0f, t - t / r } };
    auto& segments = shown.getSegments();
    segments.setKneeFactor (softKnee.load() ? 0.5f : 0.0f);
    segments.setPointsFromList (shown);
    return segments.shapes;
}

// Edits the shared curve, so the caller has to hold controlLock; only the constructor calls it
// without.
void KSCompV1::render()
{
    // Each setting is read once, so the points and the values recorded with the table agree even
    // if a setter runs meanwhile.
    const float t = threshold.load(), r = ratio.load();
    const bool soft = softKnee.load();

    // The first point stays at (-60, -60); the corner and the end point are rewritten.
    auto point = curve.points.begin();
    ++point;
    *point = { t, t };
    ++point;
    *point = { 0.0f, t - t / r };

    auto& segments = curve.getSegments();
    segments.setKneeFactor (soft ? 0.5f : 0.0f);
    segments.setPointsFromList (curve);

    auto result = std::make_unique<KSCompGainTable>();
    // Holds linear gains: at -18 dB and ratio 4, an input of 0 dB maps to -13.5 dB, a gain of
    // about 0.211.
    result->table = curve.createDbTable();
    result->threshold = t;
    result->ratio = r;
    result->softKnee = soft;
    handOver.publish (std::move (result));
    ++renderedTables;
}

bool KSCompV1::updateControlSide()
{
    // Serialises control-side callers, since the curve and renderedSerial are plain members.
    const juce::ScopedLock hold (controlLock);
    // Runs before the serial check, so replaced tables are freed even when no new one is wanted.
    handOver.collect();
    // Read before rendering: a setter that runs during the render moves the serial past this value
    // and the next call renders again. Several changes between two calls cost a single render.
    const unsigned wanted = requestedSerial.load();
    if (wanted == renderedSerial)
        return false;
    renderedSerial = wanted;
    render();
    return true;
}

void KSCompV1::takePendingTable() noexcept
{
    const auto* table = handOver.adopt();
    // The lookup pointer is refreshed right after the adoption, because a replaced table goes back
    // to the control side to be freed and must no longer be read here.
    setLookupTable (table != nullptr ? table->table.get() : nullptr);
}
