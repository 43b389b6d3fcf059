/*
 * Renders one engine's sound: render() cuts the host block into sub-blocks, and renderBlock()
 * walks each one, turning events into voice commands, ticking clocks and rendering voices into the
 * mix buffers, which the configurator then takes through microphones, amp and effects. An event
 * passes through the control module to MIDI out and the voice pool. Clock changes are filed as
 * requests: those of the rendering thread join the running walk, others wait under a lock for the
 * next render() call. Owned clocks that end are chained up and deleted later by
 * collectRetiredClocks().
 */
#include "engine/KSInstrument.h"

#include "amp/KSGuitarAmpModule.h"
#include "base/CentTable.h"
#include "base/KSPluginExtAPI.h"
#include "engine/KSDiskManager.h"
#include "engine/KSClock.h"
#include "engine/KSControlModule.h"
#include "engine/KSVibrato.h"
#include "fx/KSFxModuleV1.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <unordered_set>

//==============================================================================
void KSLevelFollower::setSampleRate (float rate) noexcept
{
    // Each coefficient follows from a time in seconds: after 0.01 x rate samples of steady input
    // the remaining distance is exp (-2.2), about 0.11. At 44100 Hz the attack covers about 89 %
    // of a step in 441 samples; the fall takes 0.3 s and the peak 0.8 s for the same share.
    attack = (float) (1.0 - std::exp (-2.2 / (0.01 * rate)));
    release = (float) (1.0 - std::exp (-2.2 / (0.3 * rate)));
    peakDecay = (float) (1.0 - std::exp (-2.2 / (0.8 * rate)));
    state = 0;
}

void KSLevelFollower::process (float x) noexcept
{
    process (&x, 1);
}

void KSLevelFollower::process (const float* samples, int count) noexcept
{
    processPair (*this, samples, nullptr, nullptr, count);
}

namespace
{
    // One sample of a follower, written as selects rather than two paths.
    // The fall multiplies by 1 - release and adds release x 0, which leaves
    // the level it had.
    struct FollowerStep
    {
        float attack, release, peakKeep;
        float env, peak, current;
        int32_t state;

        inline void step (float x) noexcept
        {
            x = std::abs (x);
            const bool rising = x >= env;
            // A fall that follows a rise first lets the peak catch the level.
            const float held = (! rising && state == 0 && env > peak) ? env : peak;
            const float c = rising ? attack : release;
            env = (1.0f - c) * env + c * (rising ? x : 0.0f);
            const float decayed = peakKeep * held;
            peak = (rising && env > decayed) ? env : decayed;
            state = rising ? 0 : 1;
            current = rising ? 0.0f : release;
        }
    };
}

void KSLevelFollower::processPair (KSLevelFollower& a, const float* samplesA, KSLevelFollower* b,
                                   const float* samplesB, int count) noexcept
{
    // The meter reads the levels once a block: they stay in locals meanwhile,
    // and the two channels' chains run side by side.
    if (count <= 0)
        return;
    FollowerStep first { a.attack, a.release, 1.0f - a.peakDecay, a.envelope.load (std::memory_order_relaxed), a.peak,
                         a.current, a.state };
    if (b == nullptr)
    {
        for (int i = 0; i < count; ++i)
            first.step (samplesA[i]);
    }
    else
    {
        FollowerStep second { b->attack, b->release, 1.0f - b->peakDecay, b->envelope.load (std::memory_order_relaxed),
                              b->peak, b->current, b->state };
        for (int i = 0; i < count; ++i)
        {
            first.step (samplesA[i]);
            second.step (samplesB[i]);
        }
        b->peak = second.peak;
        b->current = second.current;
        b->state = second.state;
        b->envelope.store (second.env, std::memory_order_relaxed);
    }
    a.peak = first.peak;
    a.current = first.current;
    a.state = first.state;
    a.envelope.store (first.env, std::memory_order_relaxed);
}

//==============================================================================
// Pass-through hooks: what the engine does until the product gives it a configurator.
float KSConfigurator::applyVoiceGain (float&, float&, const KSSampleZone&, KSVoice&) { return 1.0f; }

void KSConfigurator::voiceGains (float* gains, int count, int64_t firstClock, const KSSampleZone& zone, KSVoice& voice)
{
    // The hook reads the engine's sample clock: move it along frame by frame.
    auto& engine = voice.engine;
    const int saved = engine.currentSample;
    for (int i = 0; i < count; ++i)
    {
        // renderedSamples stands still within a sub-block, so renderedSamples + currentSample is
        // the clock the hook sees. With renderedSamples 1000 and firstClock 1010, frame 2 sets
        // currentSample to 12.
        engine.currentSample = (int) (firstClock + i - engine.renderedSamples);
        float left = 1.0f, right = 1.0f;
        gains[i] = applyVoiceGain (left, right, zone, voice);
    }
    engine.currentSample = saved;
}

void KSConfigurator::processAmp (float* const* outputs, int numChannels, int numSamples, KSGuitarAmpModule* amp)
{
    if (amp == nullptr)
        return;
    AmpProcessor& stage = *amp;
    if (numChannels == 2)
    {
        AudioBlockPair block { outputs[0], outputs[1] };
        stage.processStereo (numSamples, block);
    }
    else if (numChannels == 1)
    {
        stage.processMono (numSamples, outputs[0]);
    }
}

void KSConfigurator::processEffects (float* const* outputs, int numChannels, int numSamples, KSFxModuleV1* fx)
{
    if (fx != nullptr)
        fx->process (outputs, numChannels, numSamples);
}

void KSConfigurator::mixMicrophones (float* const*, int, KSFxModuleV1*) {}

void KSConfigurator::prepareVoiceStart (KSVoiceStartParams& params, const KSSampleZone&, KSVoiceEnvelope&,
                                        const KSVoiceCommand&, KSVoice& voice)
{
    auto* control = voice.engine.vibratoControl;
    if (control != nullptr && params.vibrato != 0 && control->isCollected())
    {
        control->addVoice (voice);
        control->applyToVoice (voice);
    }
}

void KSConfigurator::updateVoice (KSVoice&, int, float, int, int, int) {}

void KSConfigurator::voiceFinished (KSVoice& voice)
{
    if (auto* control = voice.engine.vibratoControl)
        control->removeVoice (voice);
}

//==============================================================================
KSInstrument::KSInstrument (int channels, int bufferFrames, KSDiskManager* dm, KSPluginExtAPI* p,
                            const KSAtomicIntArray* channelTable)
    : sampleChannelCount (channels),
      streamBufferFrames (bufferFrames),
      plugin (p),
      diskManager (dm),
      midiChannelTable (channelTable),
      voicePool (*this, dm)
{
    CentTable::ensureFilled();
    setVelocitySensitivity (1.0f);
    events.clear();
    midiOut.ensureSize ((size_t) midiOutCapacity * midiOutBytesPerNote);
    for (auto& follower : levelFollowers)
        follower.setSampleRate (sampleRate);
    voicePool.rebuildVoices();
}

KSInstrument::~KSInstrument()
{
    std::cout << "~KSInstrument out" << std::endl;
    // The disk thread must not serve voices that are about to go.
    if (diskManager != nullptr)
        diskManager->unregisterEngine (this);
    // Owned clocks would otherwise leak; clocks of other owners are left alone.
    dropAllClocks();
}

//==============================================================================
void KSInstrument::setSampleRate (float rate)
{
    // Written as a negated test so that NaN is refused along with zero and negative rates; the
    // previous rate stays.
    if (! (rate > 0.0f))
        return;
    sampleRate = rate;
    for (auto& follower : levelFollowers)
        follower.setSampleRate (rate);
}

void KSInstrument::setVelocitySensitivity (float s) noexcept
{
    // Sensitivity blends between a constant 1 and a straight line: velocity 64 gives 0.504 at s =
    // 1, 0.752 at s = 0.5 and 1 at s = 0. Entry v - 1 holds velocity v.
    for (int v = 1; v <= 127; ++v)
        velocityCurve[(size_t) v - 1].store (1.0f - s + ((float) v / 127.0f) * s, std::memory_order_relaxed);
}

float KSInstrument::velocityGain (int velocity) const noexcept
{
    velocity = juce::jlimit (0, 127, velocity);
    // Velocity 0 has no table entry and is silent at any sensitivity, even at s = 0, where
    // velocity 1 already gives full gain.
    return velocity == 0 ? 0.0f : velocityCurve[(size_t) velocity - 1].load (std::memory_order_relaxed);
}

void KSInstrument::setMaxVoices (int n)
{
    // The same polyphony keeps the pool: a rebuild would drop what the voices
    // are playing and costs a pass over every stream buffer.
    const int voices = juce::jlimit (2, KSAudioModule::maxPoolSize, n);
    if (maxVoices.exchange (voices) == voices)
        return;
    voicePool.rebuildVoices();
}

void KSInstrument::updatePlayingVoices (int setting, float value, int a, int b, int c)
{
    const KSAudioModule::Access access (voicePool);
    for (int i = 0; i < voicePool.getVoiceCount(); ++i)
        if (auto* v = voicePool.getVoice (i); v != nullptr && v->isPlaying())
            configurator->updateVoice (*v, setting, value, a, b, c);
}

// An assigned zone source takes the place of the disk manager: its counters are reset and the
// manager's are left alone. The shared counter goes back to 0 in either case.
void KSInstrument::resetCycleCounters()
{
    const KSAudioModule::Access access (voicePool);
    voicePool.sharedCycleCounter = 0;
    if (voicePool.zoneSource != nullptr)
        voicePool.zoneSource->resetCycleCounters();
    else if (diskManager != nullptr)
        diskManager->resetCounters();
}

//==============================================================================
void KSInstrument::render (float* const* channels, int numChannels, int numSamples)
{
    // Refused calls leave the output buffers as they were: nothing is cleared.
    if ((numChannels != 1 && numChannels != 2) || channels == nullptr || numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // The pool is this thread's for the whole render; a rebuilt one is swapped in here.
    const KSAudioModule::Access access (voicePool);

    // Keeps the loaded lists alive while voices pick zones from them.
    std::optional<KSDiskManager::ReadScope> readScope;
    // Emplaced once for the whole call, so zones picked in one sub-block stay valid in the next;
    // without a manager there is nothing to hold.
    if (diskManager != nullptr)
        readScope.emplace (*diskManager);

    // Clock requests this thread makes from here on belong to the walk.
    const auto previousRenderer = renderingThread.exchange (juce::Thread::getCurrentThreadId());

    // With a maxSubBlock of 512, say, 1200 samples run as 512, 512 and 176.
    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const int n = std::min (maxSubBlock, numSamples - start);
        subBlockStart = start;
        float* sub[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        renderBlock (sub, numChannels, n, start == 0);

        // Keeps offsets relative to the coming sub-block. In the same example an event at 600
        // moves to 88, is met in the second sub-block and ends up negative; one beyond the host
        // block stays at 0 or above, which is what KSEventList::keepUnconsumedAtStart() looks for.
        for (auto& e : events)
            e.sampleOffset -= n;
    }

    subBlockStart = 0;
    renderingThread.store (previousRenderer);
}

// Clock requests go first, so queued work already meets the updated clock list. Only the first
// sub-block of a render() call gets here; what arrives during the call waits for the next one.
void KSInstrument::applyBlockStartWork()
{
    applyQueuedClockRequests();
    if (queuedWork != nullptr)
        queuedWork->applyQueuedWork (*this);
}

void KSInstrument::renderBlock (float* const* channels, int numChannels, int n, bool blockStart)
{
    if (controlModule != nullptr)
    {
        controlModule->rebaseSampleClock (n);
        controlModule->setPlayPosition();
        controlModule->blockStart();
        controlModule->prepareBlock();
    }

    // What other threads queued comes before the block's first event.
    if (blockStart)
        applyBlockStartWork();

    for (int c = 0; c < numChannels; ++c)
        std::fill (channels[c], channels[c] + n, 0.0f);

    // Fixed for the sub-block: an event appended while it is being walked is not looked at in this
    // one.
    const int eventCount = events.size();

    if (vibratoControl != nullptr)
        vibratoControl->blockUpdate();

    // Each pass handles one sample's events and clocks, then renders the
    // voices up to the next sample at which anything can change them: an
    // event, a clock trigger, the sub-block's end. The clocks' ticks in
    // between are skipped over afterwards; they change no voice.
    for (int s = 0; s < n;)
    {
        currentSample = s;
        if (samplesSinceNote < samplesSinceNoteLimit)
            ++samplesSinceNote;

        // The list need not be sorted, since it is searched at every stop; events with the same
        // offset are handled in list order.
        for (int i = 0; i < eventCount; ++i)
        {
            if (events[i].sampleOffset != s)
                continue;

            const auto event = events[i];
            const auto command = handleEvent (event);

            if (controlModule != nullptr)
            {
                // The module may answer an event with one more at the same sample. The follow-up
                // is handled straight away and is not itself passed to nextGeneratedEvent().
                const auto next = controlModule->nextGeneratedEvent (event, command);
                if (next.valid)
                    handleEvent (next);
            }
        }

        // Comes after the events, so that a clock added by an event at this sample ticks for the
        // first time on this same sample.
        tickClocks();

        // Rendering a run takes one voice through all its frames before the next voice starts.
        // Where voices share gain state that order could change the result, so here all voices are
        // taken through one sample at a time.
        if (perSampleWalk || voiceGainsShareState())
        {
            renderVoicesOneSample (s);
            voicePool.dropFinishedVoices();
            ++s;
            continue;
        }

        const int end = runEnd (s, n, eventCount);
        renderVoiceRun (s, end);
        voicePool.dropFinishedVoices();
        currentSample = s;

        // Sample s has had its tick. For s = 10 and end = 50 the voices rendered 10 to 49, leaving
        // 39 ticks to skip, and samplesSinceNote moves by 1 + 39 in all, short of its limit.
        if (const int skipped = end - s - 1; skipped > 0)
        {
            for (int c = 0; c < numClocks; ++c)
                clocks[(size_t) c]->skipTicks (skipped);
            if (samplesSinceNote < samplesSinceNoteLimit)
                samplesSinceNote = (int32_t) std::min<int64_t> (samplesSinceNoteLimit, (int64_t) samplesSinceNote + skipped);
        }
        s = end;
    }

    float* mix[2] = { mixBuffer[0].data(), mixBuffer[1].data() };
    configurator->mixMicrophones (mix, n, fxModule);

    for (int c = 0; c < numChannels; ++c)
        std::copy (mixBuffer[(size_t) c].data(), mixBuffer[(size_t) c].data() + n, channels[c]);

    configurator->processAmp (channels, numChannels, n, ampModule);
    configurator->processEffects (channels, numChannels, n, fxModule);

    if (numChannels == 2)
    {
        for (int s = 0; s < n; ++s)
            configurator->applyOutputGain (channels[0][s], channels[1][s]);
        KSLevelFollower::processPair (levelFollowers[0], channels[0], &levelFollowers[1], channels[1], n);
    }

    activeVoiceCount.store (voicePool.getActiveCount(), std::memory_order_relaxed);
    uint64_t strings = 0;
    for (int i = 0; i < voicePool.getActiveCount(); ++i)
        if (const int s = voicePool.getActive (i)->string; s >= 0 && s < 6)
            strings |= uint64_t (1) << s;
    // Only this thread writes it.
    const uint64_t renderNumber = (soundingStrings.load (std::memory_order_relaxed) >> 8) + 1;
    // One atomic word carries both values, so a reader never pairs one sub-block's strings with
    // another's number. Bits 0 to 5 are the strings and the number starts at bit 8: strings 0 and
    // 2 in render 3 give 3 x 256 + 5 = 773.
    soundingStrings.store ((renderNumber << 8) | strings, std::memory_order_release);
    // Advancing the total and zeroing the position belong together: renderedSamples +
    // currentSample is the running sample clock.
    renderedSamples += n;
    currentSample = 0;

    if (controlModule != nullptr)
        controlModule->runningSampleCount += n;
}

void KSInstrument::renderVoicesOneSample (int s)
{
    float sum[2] = { 0.0f, 0.0f };
    for (int v = 0; v < voicePool.getActiveCount(); ++v)
    {
        auto* voice = voicePool.getActive (v);
        float a = 0.0f, b = 0.0f;
        if (! voice->renderSample (a, b))
            continue;

        if (! doubling)
        {
            sum[0] += a;
            sum[1] += b;
        }
        else
        {
            // While doubling, only a voice's first value counts, and its side decides which
            // channel gets it.
            sum[voice->side == 0 ? 0 : 1] += a;
        }
    }

    mixBuffer[0][(size_t) s] = sum[0];
    mixBuffer[1][(size_t) s] = sum[1];
}

void KSInstrument::renderVoiceRun (int first, int end)
{
    // Voice after voice in the pool's order: each sample's sum is added up
    // in the same order as the per-sample walk adds it.
    std::fill (mixBuffer[0].data() + first, mixBuffer[0].data() + end, 0.0f);
    std::fill (mixBuffer[1].data() + first, mixBuffer[1].data() + end, 0.0f);
    float* mix[2] = { mixBuffer[0].data(), mixBuffer[1].data() };
    // Floating-point sums depend on the order of addition, so another voice order here would make
    // the two paths round differently. The mix pointers stand at sample 0 of the sub-block; first
    // is passed as the offset.
    for (int v = 0; v < voicePool.getActiveCount(); ++v)
        voicePool.getActive (v)->renderRun (mix, doubling, first, end - first);
}

// The end is exclusive. For s = 10, n = 64 and an event at 40, end starts at 40; a clock whose
// quietTicks (29) answers 12 cuts it to 23, so samples 10 to 22 are rendered and 23 gets its own
// pass. Once end is s + 1 the run cannot get shorter and the clock search stops.
int KSInstrument::runEnd (int s, int n, int eventCount) const noexcept
{
    int end = n;
    for (int i = 0; i < eventCount; ++i)
        if (const int offset = events[i].sampleOffset; offset > s && offset < end)
            end = offset;

    // The samples after the first tick every clock once more; none may trigger.
    for (int c = 0; c < numClocks && end > s + 1; ++c)
        end = s + 1 + clocks[(size_t) c]->quietTicks (end - s - 1);
    return end;
}

bool KSInstrument::voiceGainsShareState() noexcept
{
    if (hasPassThroughConfigurator())
        return false;
    for (int v = 0; v < voicePool.getActiveCount(); ++v)
    {
        auto* voice = voicePool.getActive (v);
        if (auto* zone = voice->getZone(); zone != nullptr && configurator->voiceGainSharesState (*zone, *voice))
            return true;
        // A note queued behind a stolen one starts inside the run.
        if (voice->hasRestartPending() && voice->queuedZone != nullptr
            && configurator->voiceGainSharesState (*voice->queuedZone, *voice))
            return true;
    }
    return false;
}

//==============================================================================
KSVoiceCommand KSInstrument::handleEvent (const KSEngineEvent& event)
{
    // render() already holds Access when its walk calls this, so Access has to nest on one thread.
    const KSAudioModule::Access access (voicePool);
    KSVoiceCommand command;
    if (controlModule != nullptr)
        controlModule->translateEvent (event, command);
    sendCommandToMidiOut (command);
    voicePool.handleCommand (command);
    return command;
}

void KSInstrument::dispatchCommand (KSVoiceCommand command)
{
    const KSAudioModule::Access access (voicePool);
    if (controlModule != nullptr && ! command.skipPostProcessing)
        controlModule->postProcessCommand (command);
    sendCommandToMidiOut (command);
    voicePool.handleCommand (command);
}

void KSInstrument::sendCommandToMidiOut (const KSVoiceCommand& c)
{
    if (c.echo1 == 0 && c.echo2 == 0)
        return;

    uint8_t statusNibble = 0;
    if (c.type == KSVoiceCommand::start)
        statusNibble = 0x90;
    else if (c.type == KSVoiceCommand::release || c.type == KSVoiceCommand::stopString)
        statusNibble = 0x80;
    else
        return;

    // A negative echoVelocity selects the command's own velocity. The mask works before the limit:
    // 200 becomes 127, while 300 becomes 44.
    int velocity = (c.echoVelocity >= 0 ? c.echoVelocity : c.velocity) & 0xFF;
    velocity = std::min (velocity, 127);

    // Masking wraps rather than clamps: note 125 with a transpose of 5 goes out as 2.
    const int note = (c.note + c.transpose) & 0x7F;

    // Strings outside the six-entry table echo on channel 0.
    int channel = 0;
    if (midiChannelTable != nullptr && c.sourceString >= 0 && c.sourceString < 6)
        channel = juce::jlimit (0, 15, (int) (*midiChannelTable)[(size_t) c.sourceString]);

    // Room was reserved at construction; growing it here would allocate.
    if ((size_t) midiOut.data.size() + midiOutBytesPerNote > (size_t) midiOutCapacity * midiOutBytesPerNote)
    {
        ++midiOutDropped;
        return;
    }
    const uint8_t bytes[3] = { (uint8_t) (statusNibble | channel), (uint8_t) note, (uint8_t) velocity };
    // Engine sample 512 + 100 at a scale of 0.5 and a host offset of 10 lands on 10 + 306 = 316.
    // The inner max keeps the upper bound at 0 or more, because std::clamp needs its bounds in
    // order.
    const double enginePosition = (double) (subBlockStart + currentSample);
    const int hostPosition = midiOutHostOffset + (int) (enginePosition * midiOutHostScale);
    midiOut.addEvent (bytes, 3, std::clamp (hostPosition, 0, std::max (0, midiOutHostLast)));
}

//==============================================================================
bool KSInstrument::pushClockRequest (const ClockRequest& request)
{
    // The rendering thread's own requests (from events and clocks) join the
    // walk; everything else waits for the start of the next render.
    if (renderingThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
    {
        if (numWalkRequests >= clockRequestCapacity)
        {
            ++clockOverflows;
            return false;
        }
        walkRequests[(size_t) numWalkRequests++] = request;
        return true;
    }

    const juce::SpinLock::ScopedLockType sl (clockRequestLock);
    if (numClockRequests >= clockRequestCapacity)
    {
        ++clockOverflows;
        return false;
    }
    clockRequests[(size_t) numClockRequests++] = request;
    // Published with release inside the lock, so that applyQueuedClockRequests() can test for work
    // without taking the lock.
    pendingClockRequests.store (numClockRequests, std::memory_order_release);
    return true;
}

// Only files a request: start() runs when the request is applied, so the clock must stay alive
// until then.
void KSInstrument::addClock (KSClock* clock, double scale, double step, const std::atomic<double>* incrementSource,
                             double startPosition, bool fireAtStart, bool owned, bool)
{
    if (clock == nullptr)
        return;
    ClockRequest r;
    r.kind = ClockRequest::add;
    r.clock = clock;
    r.scale = scale;
    r.step = step;
    r.incrementSource = incrementSource;
    r.startPosition = startPosition;
    r.fireAtStart = fireAtStart;
    r.owned = owned;
    pushClockRequest (r);
}

// The clock may still tick, and its pointer stays in use, until the request is applied; the caller
// must not delete it right after this returns.
void KSInstrument::removeClock (KSClock* clock)
{
    if (clock == nullptr)
        return;
    ClockRequest r;
    r.kind = ClockRequest::remove;
    r.clock = clock;
    pushClockRequest (r);
}

void KSInstrument::stopAllClocks()
{
    ClockRequest r;
    r.kind = ClockRequest::stopAll;
    pushClockRequest (r);
}

// An owned clock is not deleted here, since the rendering thread would then be freeing memory;
// collectRetiredClocks() does it. Other clocks are only stopped. The handedBack flag keeps a clock
// from being chained twice, which would get it deleted twice.
void KSInstrument::retireClock (KSClock* clock)
{
    clock->stop();
    if (! clock->ownedByList || clock->handedBack)
        return;

    // Chained through the clock itself: the hand-back can never be full.
    clock->handedBack = true;
    clock->nextHandedBack = handedBackClocks.load (std::memory_order_relaxed);
    while (! handedBackClocks.compare_exchange_weak (clock->nextHandedBack, clock, std::memory_order_release,
                                                     std::memory_order_relaxed))
    {
    }
}

void KSInstrument::collectRetiredClocks()
{
    // Takes the whole chain in one exchange, so clocks pushed meanwhile start a new one. The next
    // pointer is read before the delete, as it lives in the clock itself.
    for (auto* clock = handedBackClocks.exchange (nullptr, std::memory_order_acquire); clock != nullptr;)
    {
        auto* next = clock->nextHandedBack;
        delete clock;
        clock = next;
    }
}

void KSInstrument::applyClockRequest (const ClockRequest& r)
{
    switch (r.kind)
    {
        case ClockRequest::add:
        {
            // A clock already handed back for deletion is never listed again.
            if (r.clock->handedBack)
                break;
            auto* listed = std::find (clocks.begin(), clocks.begin() + numClocks, r.clock);
            // A listed clock restarts in place: it must never tick twice per sample.
            if (listed == clocks.begin() + numClocks)
            {
                if (numClocks >= maxClocks)
                {
                    ++clockOverflows;
                    // start() is not reached on this path, so ownership is recorded here; without
                    // it retireClock() could take an owned clock for someone else's and not hand
                    // it back.
                    r.clock->ownedByList = r.owned;
                    retireClock (r.clock);
                    break;
                }
                clocks[(size_t) numClocks++] = r.clock;
            }
            r.clock->start (r.scale, r.step, r.incrementSource, r.startPosition, r.fireAtStart, r.owned);
            break;
        }
        case ClockRequest::remove:
        {
            auto* end = clocks.begin() + numClocks;
            auto* it = std::find (clocks.begin(), end, r.clock);
            if (it != end)
            {
                std::move (it + 1, end, it);
                --numClocks;
                retireClock (r.clock);
            }
            break;
        }
        case ClockRequest::stopAll:
        {
            for (int c = 0; c < numClocks; ++c)
                retireClock (clocks[(size_t) c]);
            numClocks = 0;

            KSVoiceCommand command;
            command.type = KSVoiceCommand::releaseAll;
            if (controlModule != nullptr)
                controlModule->postProcessCommand (command);
            sendCommandToMidiOut (command);
            voicePool.handleCommand (command);
            break;
        }
    }
}

void KSInstrument::applyQueuedClockRequests()
{
    if (pendingClockRequests.load (std::memory_order_acquire) == 0)
        return;

    int count = 0;
    {
        // The requests are copied out under the lock and applied after it, so other threads wait
        // only for the copy, and clock or module code never runs with the spin lock held.
        const juce::SpinLock::ScopedLockType sl (clockRequestLock);
        count = numClockRequests;
        std::copy (clockRequests.begin(), clockRequests.begin() + count, takenRequests.begin());
        numClockRequests = 0;
        pendingClockRequests.store (0, std::memory_order_release);
    }

    for (int i = 0; i < count; ++i)
        applyClockRequest (takenRequests[(size_t) i]);
}

void KSInstrument::applyWalkRequests()
{
    // Applying may add requests (a stop-all's release reaches the control
    // module); those are taken in the same pass.
    for (int i = 0; i < numWalkRequests; ++i)
        applyClockRequest (walkRequests[(size_t) i]);
    // Reset only at the end: the growing count is what lets the loop reach requests added
    // meanwhile, and an earlier reset would let new ones overwrite those still waiting.
    numWalkRequests = 0;
}

void KSInstrument::tickClocks()
{
    applyWalkRequests();

    // Kept clocks move down over finished ones: of A, B and C with B finished, A and C remain in
    // slots 0 and 1. The list must not change during this loop, which is why a clock's own add or
    // remove calls only file requests.
    int kept = 0;
    for (int i = 0; i < numClocks; ++i)
    {
        auto* clock = clocks[(size_t) i];
        const bool finished = clock->tick();
        if (finished || ! clock->isActive())
        {
            retireClock (clock);
            continue;
        }
        clocks[(size_t) kept++] = clock;
    }
    numClocks = kept;

    // Changes made by the clocks themselves take effect once the walk is over.
    applyWalkRequests();
}

// Touches the clock list and the walk requests without a lock, so no render may be running.
// Pending remove and stopAll requests are simply forgotten.
void KSInstrument::dropAllClocks()
{
    std::unordered_set<KSClock*> deleted;
    const auto drop = [&deleted] (KSClock* clock, bool owned)
    {
        // The same clock can stand in the list and in several requests. The deleted set is tested
        // before handedBack because reading the flag of a deleted clock would touch freed memory;
        // clocks already handed back are left to collectRetiredClocks() below.
        if (clock == nullptr || deleted.count (clock) != 0 || clock->handedBack)
            return;
        clock->stop();
        if (owned)
        {
            deleted.insert (clock);
            delete clock;
        }
    };

    for (int i = 0; i < numClocks; ++i)
        drop (clocks[(size_t) i], clocks[(size_t) i]->ownedByList);
    numClocks = 0;

    for (int i = 0; i < numWalkRequests; ++i)
        if (walkRequests[(size_t) i].kind == ClockRequest::add)
            drop (walkRequests[(size_t) i].clock, walkRequests[(size_t) i].owned);
    numWalkRequests = 0;

    {
        const juce::SpinLock::ScopedLockType sl (clockRequestLock);
        for (int i = 0; i < numClockRequests; ++i)
        {
            const auto& r = clockRequests[(size_t) i];
            if (r.kind == ClockRequest::add)
                drop (r.clock, r.owned);
        }
        numClockRequests = 0;
        pendingClockRequests.store (0);
    }

    collectRetiredClocks();
}
