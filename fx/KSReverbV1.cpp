/*
 * Turns parameter changes into reprocessed impulse responses, and input blocks into the wet
 * signal. Setters that shape the response store their value and, while ready is up, post() a
 * snapshot of the settings; updateControlSide() later drains these into handle(), which reworks
 * the slot and passes it to loadIRToConvolution(). Volume and send only raise gainSerial, and
 * process() recomputes the gain at its next block. Slots, shelves and the load record are shared
 * under controlLock, while fades and resets reach process() through atomics. The constructor
 * prepares once at 44100 Hz, so a response is loaded before a host calls prepare().
 */
#include "fx/KSReverbV1.h"

#include "KSReverbIRData.h"

#include <algorithm>
#include <cmath>

namespace KSReverbDetail
{
    struct BuiltIn
    {
        const char* data;
        int size;
    };

    // Slot order: "Room", "Small Hall", "Hall", "Large Hall".
    const BuiltIn builtIns[KSReverbV1::numBuiltInSlots] = {
        { KSReverbIRData::Room_wav, KSReverbIRData::Room_wavSize },
        { KSReverbIRData::SmallHall_wav, KSReverbIRData::SmallHall_wavSize },
        { KSReverbIRData::Hall_wav, KSReverbIRData::Hall_wavSize },
        { KSReverbIRData::LargeHall_wav, KSReverbIRData::LargeHall_wavSize },
    };

    // The shelves shape responses only, never the audio.
    constexpr float bassShelfHz = 160.0f, trebleShelfHz = 5000.0f, shelfQ = 0.5f;
}

//==============================================================================
KSReverbV1::KSReverbV1()
    : inputLeft (metersPerSecond, meterFloorDb, 44100.0),
      inputRight (metersPerSecond, meterFloorDb, 44100.0),
      outputLeft (metersPerSecond, meterFloorDb, 44100.0),
      outputRight (metersPerSecond, meterFloorDb, 44100.0),
      requests (std::make_unique<KSBoundedQueue<Request, requestCapacity>>())
{
    // Room for the four built-ins plus the user's slot, so the push_back in loadUserIR() does not
    // regrow the vector.
    slots.reserve ((size_t) numBuiltInSlots + 1);
    for (const auto& b : KSReverbDetail::builtIns)
    {
        // The false makes the stream read the embedded bytes in place instead of copying them
        // first.
        auto slot = KSImpulseResponse::fromWav (std::make_unique<juce::MemoryInputStream> (b.data, (size_t) b.size, false),
                                                padSamples);
        // An unreadable built-in keeps its place as an empty slot that loads nothing.
        slots.push_back (slot != nullptr ? std::move (slot) : std::make_unique<KSImpulseResponse> (padSamples));
    }
    meterBoundaries.reserve ((size_t) defaultMaxBlock / (size_t) inputLeft.periodCounter.period + 2);
    // The reverb's level is the same at every rate.
    convolution.setLevelFromOwnRate (true);
    // preparedRate is still 0 here, so prepare() goes all the way through: it sizes scratch, loads
    // the default type 2 and raises ready.
    prepare (44100.0, defaultMaxBlock);
}

KSReverbV1::~KSReverbV1() = default;

//==============================================================================
int KSReverbV1::preDelaySamplesFor (int ms, double rate) noexcept
{
    // The seconds are single precision, the product double.
    const double samples = (double) (float) (ms * 0.001) * rate;
    // Truncates, so the single-precision step shows: 20 ms becomes 0.01999999955 s, times 44100 is
    // 881.99998, and the result is 881, not 882. Negative times, and a rate of 0, give 0.
    return samples < 1.0 ? 0 : (int) samples;
}

float KSReverbV1::getWetGain() const noexcept
{
    // With the defaults, 0 dB volume and -9 dB send, the sum gives 10^(-0.45) = 0.355; slot 2
    // multiplies that by 3.548 for a gain of about 1.259. The -100 dB floor is tested on the sum
    // alone, before the slot's gain.
    const float sum = volumeDb.load() + sendDb.load();
    if (sum <= -100.0f)
        return 0.0f;
    float g = std::pow (10.0f, sum / 20.0f);
    const int t = irType.load();
    // The range check also protects the table, since setIRType() stores any number it is given.
    // The user slot and unknown types stay at a factor of 1.
    if (t >= 0 && t < numBuiltInSlots)
        g *= slotGains[t];
    return g;
}

KSReverbV1::Settings KSReverbV1::currentSettings() const noexcept
{
    // Reads the atomics as they stand now, so a setter must store its value before it calls
    // post(). The pre-delay is already converted to samples here, at the rate of this moment.
    Settings s;
    s.irType = irType.load();
    s.sizePercent = sizePercent.load();
    s.preDelaySamples = getPreDelaySamples();
    s.bassDb = bassDb.load();
    s.trebleDb = trebleDb.load();
    s.bassOn = bassOn.load();
    s.trebleOn = trebleOn.load();
    return s;
}

void KSReverbV1::post (int op) noexcept
{
    Request r;
    r.op = op;
    r.settings = currentSettings();
    // A full queue loses order, not the outcome: the control side then
    // rebuilds from the stored settings.
    if (! requests->push (r))
        resyncNeeded = true;
}

//==============================================================================
void KSReverbV1::prepare (double rate, int block)
{
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones. Refused calls leave the tail and the prepared state alone.
    if (! (rate > 0.0) || block < 1)
        return;
    // A host that activates the plug-in again hears no tail of the last session.
    resetRequested = false;
    // The direct call replaces the request cleared above; it is possible because no block is
    // processed during prepare().
    if (convolutionPrepared)
        convolution.reset();
    if (rate == preparedRate && block <= maxBlock)
        return;
    // The block size only grows: after 512, a call with 256 at a new rate still prepares 512.
    // process() cuts its input into pieces of maxBlock, so scratch must always hold that many
    // samples.
    const int size = std::max (block, maxBlock);
    scratch.setSize (2, size);
    maxBlock = size;
    meterBoundaries.reserve ((size_t) size / (size_t) inputLeft.periodCounter.period + 2);
    juce::Logger::writeToLog ("prepare to play, sample rate:" + juce::String (rate)
                              + ", max Samples per block:" + juce::String (size));
    // Comes last because it passes maxBlock on to the convolution.
    setSampleRate (rate);
}

void KSReverbV1::setSampleRate (double rate)
{
    if (! (rate > 0.0))
        return;
    const juce::ScopedLock hold (controlLock);

    fadeOut.prepareSampleRate ((float) rate);
    // Stored before currentSettings() is called below, which needs the new rate to turn the
    // pre-delay from milliseconds into samples.
    sampleRate = rate;
    preparedRate = rate;

    // Whatever was asked before is part of the settings loaded now.
    Request dropped;
    // Waiting requests carry pre-delays counted at the old rate, so they must not be handled after
    // this point. Nothing is lost, because their values were stored before they were posted.
    while (requests->pop (dropped)) {}
    resyncNeeded = false;

    const auto s = currentSettings();
    // The shelves are designed before applyFilters() uses them, and again at each rate change,
    // since their coefficients depend on the rate.
    designShelves (s);
    auto* slot = slotFor (s.irType);
    // A type without a slot keeps the response the convolution has, at the new rate.
    convolution.prepare (rate, std::max (maxBlock, 1), slot == nullptr || slot->getLength() <= 0);
    if (slot != nullptr)
    {
        slot->preDelaySamples = s.preDelaySamples;
        slot->setSize (s.sizePercent);
        slot->applyFilters (bassShelf, s.bassOn, trebleShelf, s.trebleOn);
        // Built now, so the first block plays it.
        loadIRToConvolution (*slot, s.irType, true);
    }
    // Until this is set, process() writes silence and leaves the convolution alone.
    convolutionPrepared = true;
    markGainChanged();
    ready = true;
}

//==============================================================================
void KSReverbV1::setEnabled (bool on)
{
    // exchange() returns the old value, so repeating the current state does nothing: a second "on"
    // does not cut the tail, a second "off" does not restart the fade.
    if (enabled.exchange (on) == on)
        return;
    if (on)
    {
        // A tail still fading out ends at once: the convolution restarts
        // empty, so nothing jumps back in when the fade would have ended.
        cancelFadeOut();
        resetConvolution();
    }
    else
    {
        startFadeOut();
    }
}

void KSReverbV1::setBassEnabled (bool on)
{
    if (bassOn.exchange (on) == on)
        return;
    // While ready is down the value is only stored; the reload that follows picks it up from
    // there.
    if (ready.load())
        post (opBassEnabled);
}

void KSReverbV1::setTrebleEnabled (bool on)
{
    if (trebleOn.exchange (on) == on)
        return;
    if (ready.load())
        post (opTrebleEnabled);
}

void KSReverbV1::setIRType (int type)
{
    if (irType.exchange (type) == type)
        return;
    // The slots have different gains, so the type affects the wet gain too. This stands outside
    // the ready test because the gain needs no work on the response.
    markGainChanged();
    if (ready.load())
        post (opIRType);
}

void KSReverbV1::setSize (int percent)
{
    if (sizePercent.exchange (percent) == percent)
        return;
    if (ready.load())
        post (opSize);
}

void KSReverbV1::setPreDelay (int ms)
{
    if (preDelayMs.exchange (ms) == ms)
        return;
    if (ready.load())
        post (opPreDelay);
}

void KSReverbV1::setBassGain (float db)
{
    // A NaN would slip through the tolerance test below, as every comparison with it is false, and
    // end up in the shelf design.
    if (! std::isfinite (db))
        return;
    // Compares with the stored value, not the last one offered, so small steps add up: from 3.0
    // dB, 3.0005 is ignored, but 3.0012 is taken.
    if (std::abs (bassDb.load() - db) <= 0.001f)
        return;
    bassDb = db;
    if (ready.load())
        post (opBassGain);
}

void KSReverbV1::setTrebleGain (float db)
{
    if (! std::isfinite (db))
        return;
    if (std::abs (trebleDb.load() - db) <= 0.001f)
        return;
    trebleDb = db;
    if (ready.load())
        post (opTrebleGain);
}

void KSReverbV1::setVolumeDb (float db)
{
    // A gain that is not a number would leave the convolution's tail NaN for good.
    if (! std::isfinite (db))
        return;
    // No request is posted: the gain is applied to the input in process(), so the response stays
    // as it is.
    volumeDb = db;
    markGainChanged();
}

void KSReverbV1::setSendDb (float db)
{
    if (sendLock.load() || ! std::isfinite (db))
        return;
    sendDb = db;
    markGainChanged();
}

// Posts whatever ready says, unlike the setters, and also when no setting has changed.
void KSReverbV1::reloadCurrentIR() { post (opReload); }

//==============================================================================
bool KSReverbV1::setUserIRPath (const juce::String& path)
{
    {
        // The inner scope releases pathLock before loadUserIR(), which takes it again through
        // getUserIRPath(). A juce::SpinLock is not re-entrant, so holding it across that call
        // would hang.
        const juce::SpinLock::ScopedLockType hold (pathLock);
        userIRPath = path;
    }
    // The path stays stored even when this fails, so getUserIRPath() may name a file that slot 4
    // does not hold.
    return loadUserIR();
}

juce::String KSReverbV1::getUserIRPath() const
{
    const juce::SpinLock::ScopedLockType hold (pathLock);
    return userIRPath;
}

bool KSReverbV1::loadUserIR()
{
    // Works on a copy of the path, so no lock is held during the file access. A successful load
    // only fills slot 4; it posts nothing, so the convolution takes the new response when a reload
    // or another request for this slot is handled.
    const auto path = getUserIRPath();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    if (! file.existsAsFile())
        return false;

    {
        const juce::ScopedLock hold (controlLock);
        // Compares paths only, so a file changed on disk under the same path is not read again.
        if ((int) slots.size() > userSlot && slots[(size_t) userSlot]->path == path)
            return true;
    }

    // Read outside the lock: the control side keeps working meanwhile.
    auto slot = KSImpulseResponse::fromWavFile (file, padSamples, maxUserSeconds);
    if (slot == nullptr)
        return false;
    slot->path = path;

    // Declared outside the locked scope so that the old response, which can be large, is freed
    // after controlLock is released.
    std::unique_ptr<KSImpulseResponse> replaced;
    {
        const juce::ScopedLock hold (controlLock);
        if ((int) slots.size() > userSlot)
            replaced = std::exchange (slots[(size_t) userSlot], std::move (slot));
        else
            slots.push_back (std::move (slot));
    }
    return true;
}

//==============================================================================
int KSReverbV1::slotCount() const
{
    const juce::ScopedLock hold (controlLock);
    return (int) slots.size();
}

bool KSReverbV1::withSlot (int t, const std::function<void (const KSImpulseResponse&)>& fn) const
{
    // fn runs with the lock held, so the slot cannot be replaced under it, but the control side
    // waits meanwhile. References to the slot must not be kept after fn returns.
    const juce::ScopedLock hold (controlLock);
    if (auto* slot = slotFor (t))
    {
        fn (*slot);
        return true;
    }
    return false;
}

bool KSReverbV1::getImpulseResponseView (const KSImpulseResponse& slot, juce::AudioBuffer<float>& view)
{
    const juce::AudioBuffer<float>* chosen = nullptr;
    if (slot.bassApplied && slot.trebleApplied)
    {
        // With both shelves on, the second one in the chain holds the finished result, so the last
        // step written decides the copy.
        switch (slot.lastShelf)
        {
            case 0: chosen = &slot.plain; break;
            case 1: chosen = &slot.sized; break;
            case 2: chosen = &slot.bassShelved; break;
            case 3: chosen = &slot.trebleShelved; break;
            default: break;
        }
    }
    else if (slot.bassApplied)
        chosen = &slot.bassShelved;
    else if (slot.trebleApplied)
        chosen = &slot.trebleShelved;
    else
        chosen = slot.sizePercent == 100 ? &slot.plain : &slot.sized;

    const int start = std::max (slot.getPadSamples(), 0);
    const int length = slot.getLength();
    // Guards the raw pointers below: the chosen copy must have two channels and reach the
    // response's last sample, or the view would run past its end.
    if (chosen == nullptr || length <= 0 || chosen->getNumChannels() < 2 || chosen->getNumSamples() < start + length)
    {
        view.setSize (2, 0);
        return false;
    }
    // The view only reads; the buffer type wants writable channel pointers.
    float* channels[2] { const_cast<float*> (chosen->getReadPointer (0)), const_cast<float*> (chosen->getReadPointer (1)) };
    view.setDataToReferTo (channels, 2, start, length);
    view.setNotClear();
    return true;
}

KSReverbV1::LoadRecord KSReverbV1::getLastLoad() const
{
    const juce::ScopedLock hold (controlLock);
    return lastLoad;
}

KSImpulseResponse* KSReverbV1::slotFor (int t) const noexcept
{
    // The caller holds controlLock. Null is a normal answer for type 4 before a user file is
    // loaded, and for any number outside the slots.
    return t >= 0 && t < (int) slots.size() ? slots[(size_t) t].get() : nullptr;
}

void KSReverbV1::designShelves (const Settings& s)
{
    const auto rate = (float) sampleRate.load();
    bassShelf.design (BiquadFilter::lowShelf, rate, KSReverbDetail::bassShelfHz, KSReverbDetail::shelfQ, s.bassDb);
    trebleShelf.design (BiquadFilter::highShelf, rate, KSReverbDetail::trebleShelfHz, KSReverbDetail::shelfQ, s.trebleDb);
}

bool KSReverbV1::updateControlSide()
{
    const juce::ScopedLock hold (controlLock);

    // The flag is cleared before draining and the settings are read after it. A post() that
    // overflows in between raises the flag again and gets its own pass.
    if (resyncNeeded.exchange (false))
    {
        Request dropped;
        while (requests->pop (dropped)) {}
        Request r;
        r.op = opReload;
        r.settings = currentSettings();
        handle (r);
        return true;
    }

    // Requests that piled up while the last response was processed are
    // served by one reload with the newest settings: processing each in turn
    // only to hand over responses that are already out of date would leave
    // the reverb ever further behind its knobs.
    Request r, newer;
    if (! requests->pop (r))
        return false;
    bool several = false;
    while (requests->pop (newer))
    {
        r = newer;
        several = true;
    }
    // Size, then bass on, then pre-delay become one opReload with the last snapshot. Keeping the
    // last op would apply the pre-delay alone and skip the other two. A lone request keeps its op
    // and its shorter path.
    if (several)
        r.op = opReload;
    handle (r);
    return true;
}

void KSReverbV1::reloadSlot (KSImpulseResponse& slot, int t, const Settings& s)
{
    // Same steps as in setSampleRate(), but the load goes through the convolution's loader,
    // because blocks may be running.
    slot.preDelaySamples = s.preDelaySamples;
    slot.setSize (s.sizePercent);
    slot.applyFilters (bassShelf, s.bassOn, trebleShelf, s.trebleOn);
    loadIRToConvolution (slot, t, false);
}

void KSReverbV1::handle (const Request& r)
{
    const auto& s = r.settings;
    designShelves (s);
    auto* slot = slotFor (s.irType);
    if (slot == nullptr)
        return; // a type without a slot changes the gain only; the convolution keeps its response

    switch (r.op)
    {
        case opIRType:
            // The marks may date from an earlier use of this slot under other settings, so they
            // are cleared before the current shelves are applied.
            slot->bassApplied = slot->trebleApplied = false;
            reloadSlot (*slot, s.irType, s);
            break;
        case opSize:
            slot->setSize (s.sizePercent);
            if (s.bassOn || s.trebleOn)
                slot->applyFilters (bassShelf, s.bassOn, trebleShelf, s.trebleOn);
            loadIRToConvolution (*slot, s.irType, false);
            break;
        case opPreDelay:
            // Neither size nor shelves depend on the pre-delay, so the processed response is
            // loaded again without repeating that work.
            slot->preDelaySamples = s.preDelaySamples;
            loadIRToConvolution (*slot, s.irType, false);
            break;
        case opBassGain:
        case opTrebleGain:
            // Moving the gain of a shelf that is off changes nothing audible, so no load follows.
            // The stored gain takes effect when the shelf is switched on, because every request
            // redesigns both shelves.
            if (r.op == opBassGain ? s.bassOn : s.trebleOn)
            {
                slot->queueFilterCommands (bassShelf, trebleShelf, r.op == opBassGain);
                loadIRToConvolution (*slot, s.irType, false);
            }
            break;
        case opBassEnabled:
        case opTrebleEnabled:
            slot->applyFilters (bassShelf, s.bassOn, trebleShelf, s.trebleOn);
            loadIRToConvolution (*slot, s.irType, false);
            break;
        case opReload:
        default:
            reloadSlot (*slot, s.irType, s);
            break;
    }
}

void KSReverbV1::loadIRToConvolution (KSImpulseResponse& slot, int t, bool direct)
{
    // A response with no frames never reaches the convolution.
    if (slot.getLength() <= 0)
        return;
    const auto& source = slot.currentBuffer();
    const int start = slot.loadStart();
    const int frames = source.getNumSamples() - start;
    if (frames <= 0)
        return;

    // A separate copy, moved into the convolution, so later requests can rework the slot while
    // this part is still in use.
    juce::AudioBuffer<float> part (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        part.copyFrom (ch, 0, source, ch, start, frames);

    // The right side is built from the old record before the assignment, so the serial rises by
    // one per load, starting at 1. The early returns above leave it unchanged;
    // getInstalledSerial() can be compared with it to see whether this load is playing.
    lastLoad = { t, start, frames, slot.preDelaySamples, (double) slot.fileRate, &source, lastLoad.serial + 1,
                 slot.sizePercent };
    juce::Logger::writeToLog ("load ir:" + juce::String (t) + ", predelay samples:" + juce::String (slot.preDelaySamples));

    if (direct)
        convolution.loadNow (std::move (part), slot.fileRate, lastLoad.serial);
    else
        convolution.load (std::move (part), slot.fileRate, lastLoad.serial);
}

//==============================================================================
void KSReverbV1::resetMeters() noexcept
{
    inputLeft.discardPending();
    inputRight.discardPending();
    outputLeft.discardPending();
    outputRight.discardPending();
}

void KSReverbV1::process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    if (input == nullptr || output == nullptr || numChannels < 1 || numSamples <= 0)
        return;
    // Output channels beyond the second are not written.
    numChannels = std::min (numChannels, 2);

    // The exchange comes first in the condition, so the request is used up even when there is no
    // convolution to reset.
    if (resetRequested.exchange (false) && convolutionPrepared)
        convolution.reset();

    int command = fadeCommand.load();
    if (command != fadeNone)
    {
        if (command == fadeStart)
        {
            // Raised before the command is cleared below, so isFadingOut() does not drop to false
            // between the two.
            fadeRunning = true;
            fadeOut.start();
        }
        else
        {
            fadeOut.position = -1;
            fadeRunning = false;
        }
        // A newer request stays for the next block.
        fadeCommand.compare_exchange_strong (command, fadeNone);
    }

    // The serial is read before the gain. Setters store first and count up afterwards, so a change
    // arriving in between is caught at the next block. It starts at 1 against an applied 0, which
    // makes the first block compute the gain.
    const unsigned serial = gainSerial.load();
    if (serial != appliedGainSerial)
    {
        appliedGainSerial = serial;
        wetGain = getWetGain();
    }

    const bool metering = meteringOn.load (std::memory_order_relaxed);
    bool silenceRest = false;
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        // With a maximum of 512, a block of 1200 runs as pieces of 512, 512 and 176.
        const int n = std::min (maxBlock, numSamples - done);
        float* out[2] = { output[0] + done, numChannels > 1 ? output[1] + done : nullptr };

        if (silenceRest || ! convolutionPrepared)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (out[ch], n);
        }
        else
        {
            // The gain goes on before the convolution, so a change affects new input only and the
            // tail already sounding keeps its level.
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::copyWithMultiply (scratch.getWritePointer (ch), input[ch] + done, wetGain, n);
            convolution.process (scratch.getArrayOfReadPointers(), out, numChannels, n);

            if (fadeOut.isRunning())
            {
                fadeOut.process ({ out, numChannels, 0, n });
                // The block in which the fade ends is silent after it.
                silenceRest = ! fadeOut.isRunning();
            }
        }

        if (metering)
        {
            // One counter sets the period ends for all four histories, so input and output levels
            // stay in step.
            inputLeft.periodCounter.boundariesInBlock (n, meterBoundaries);
            size_t next = 0;
            for (int i = 0; i < n; ++i)
            {
                // Read after the output was written, which is one reason input and output must not
                // share memory.
                inputLeft.updatePeak (input[0][done + i]);
                outputLeft.updatePeak (out[0][i]);
                if (numChannels > 1)
                {
                    inputRight.updatePeak (input[1][done + i]);
                    outputRight.updatePeak (out[1][i]);
                }
                if (next < meterBoundaries.size() && meterBoundaries[next] == i)
                {
                    ++next;
                    inputLeft.pushLevelAndPeak();
                    outputLeft.pushLevelAndPeak();
                    if (numChannels > 1)
                    {
                        inputRight.pushLevelAndPeak();
                        outputRight.pushLevelAndPeak();
                    }
                }
            }
        }
    }
    // True only when the fade ran out during this call: a cancel has already lowered fadeRunning.
    // tailSilenced is set before fadeRunning falls, so a thread that sees the fade ended cannot
    // start another over the silenced tail.
    if (fadeRunning.load() && ! fadeOut.isRunning())
        tailSilenced = true;
    fadeRunning = fadeOut.isRunning();
}
