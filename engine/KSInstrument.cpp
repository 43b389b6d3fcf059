#include "engine/KSInstrument.h"

#include "amp/KSGuitarAmpModule.h"
#include "core/CentTable.h"
#include "core/KSPluginExtAPI.h"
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
    attack = (float) (1.0 - std::exp (-2.2 / (0.01 * rate)));
    release = (float) (1.0 - std::exp (-2.2 / (0.3 * rate)));
    peakDecay = (float) (1.0 - std::exp (-2.2 / (0.8 * rate)));
    state = 0;
}

void KSLevelFollower::process (float x) noexcept
{
    x = std::abs (x);
    float env = envelope.load (std::memory_order_relaxed);

    if (x >= env)
    {
        state = 0;
        current = 0.0f;
        env = (1.0f - attack) * env + attack * x;
        peak = (1.0f - peakDecay) * peak;
        if (env > peak)
            peak = env;
    }
    else
    {
        if (state == 0)
        {
            state = 1;
            if (env > peak)
                peak = env;
        }
        current = release;
        env = (1.0f - release) * env;
        peak = (1.0f - peakDecay) * peak;
    }

    envelope.store (env, std::memory_order_relaxed);
}

//==============================================================================
// Pass-through hooks: what the engine does until the product gives it a configurator.
float KSConfigurator::applyVoiceGain (float&, float&, const KSSampleZone&, KSVoice&) { return 1.0f; }

void KSConfigurator::processAmp (float* const* outputs, int numChannels, int numSamples, KSGuitarAmpModule* amp)
{
    if (amp == nullptr)
        return;
    AmpProcessor& stage = *amp;
    if (numChannels == 2)
    {
        AudioBlockPair block { outputs[0], outputs[1] };
        stage.processStereo (numSamples, &block);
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
                            const int32_t* channelTable)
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
    midiOut.ensureSize (4096);
    for (auto& follower : levelFollowers)
        follower.setSampleRate (sampleRate);
    voicePool.allocateVoices (streaming);
}

KSInstrument::~KSInstrument()
{
    std::cout << "~KSInstrument out" << std::endl;
    // Owned clocks would otherwise leak; clocks of other owners are left alone.
    dropAllClocks();
    voicePool.freeVoices();
}

//==============================================================================
void KSInstrument::setSampleRate (float rate)
{
    if (! (rate > 0.0f))
        return;
    sampleRate = rate;
    for (auto& follower : levelFollowers)
        follower.setSampleRate (rate);
}

void KSInstrument::setVelocitySensitivity (float s) noexcept
{
    for (int v = 1; v <= 127; ++v)
        velocityCurve[(size_t) v - 1] = 1.0f - s + ((float) v / 127.0f) * s;
}

float KSInstrument::velocityGain (int velocity) const noexcept
{
    velocity = juce::jlimit (0, 127, velocity);
    return velocity == 0 ? 0.0f : velocityCurve[(size_t) velocity - 1];
}

void KSInstrument::setMaxVoices (int n)
{
    n = juce::jlimit (2, KSAudioModule::maxPoolSize, n);
    if (plugin != nullptr)
        plugin->setBusy (true);
    if (diskManager != nullptr)
        diskManager->setDiskThreadPaused (true);
    maxVoices = n;
    voicePool.stopAllVoices();
    voicePool.rebuildVoices();
    if (plugin != nullptr)
        plugin->setBusy (false);
    if (diskManager != nullptr)
        diskManager->setDiskThreadPaused (false);
}

void KSInstrument::updatePlayingVoices (int setting, float value, int a, int b, int c)
{
    for (int i = 0; i < voicePool.getVoiceCount(); ++i)
        if (auto* v = voicePool.getVoice (i); v != nullptr && v->isPlaying())
            configurator->updateVoice (*v, setting, value, a, b, c);
}

void KSInstrument::resetCycleCounters()
{
    voicePool.sharedCycleCounter = 0;
    if (voicePool.zoneSource != nullptr)
        voicePool.zoneSource->resetCycleCounters();
    else if (diskManager != nullptr)
        diskManager->resetCounters();
}

//==============================================================================
void KSInstrument::render (float* const* channels, int numChannels, int numSamples)
{
    if ((numChannels != 1 && numChannels != 2) || channels == nullptr || numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // Keeps sample records an unload retires alive while voices may read them.
    std::optional<KSDiskManager::ReadScope> readScope;
    if (diskManager != nullptr)
        readScope.emplace (*diskManager);

    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const int n = std::min (maxSubBlock, numSamples - start);
        float* sub[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        renderBlock (sub, numChannels, n);

        for (auto& e : events)
            e.sampleOffset -= n;
    }
}

void KSInstrument::renderBlock (float* const* channels, int numChannels, int n)
{
    if (controlModule != nullptr)
    {
        controlModule->rebaseSampleClock (n);
        controlModule->setPlayPosition();
        controlModule->blockStart();
        controlModule->prepareBlock();
    }

    for (int c = 0; c < numChannels; ++c)
        std::fill (channels[c], channels[c] + n, 0.0f);

    const int eventCount = events.size();

    if (vibratoControl != nullptr)
        vibratoControl->blockUpdate();

    for (int s = 0; s < n; ++s)
    {
        currentSample = s;
        if (samplesSinceNote < samplesSinceNoteLimit)
            ++samplesSinceNote;

        for (int i = 0; i < eventCount; ++i)
        {
            if (events[i].sampleOffset != s)
                continue;

            const auto event = events[i];
            const auto command = handleEvent (event);

            if (controlModule != nullptr)
            {
                const auto next = controlModule->nextGeneratedEvent (event, command);
                if (next.valid)
                    handleEvent (next);
            }
        }

        tickClocks();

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
                sum[voice->side == 0 ? 0 : 1] += a;
            }
        }

        mixBuffer[0][(size_t) s] = sum[0];
        mixBuffer[1][(size_t) s] = sum[1];

        voicePool.dropFinishedVoices();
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
        {
            float l = channels[0][s], r = channels[1][s];
            configurator->applyOutputGain (l, r);
            channels[0][s] = l;
            channels[1][s] = r;
            levelFollowers[0].process (l);
            levelFollowers[1].process (r);
        }
    }

    activeVoiceCount = voicePool.getActiveCount();
    renderedSamples += n;
    currentSample = 0;

    if (controlModule != nullptr)
        controlModule->runningSampleCount += n;
}

//==============================================================================
KSVoiceCommand KSInstrument::handleEvent (const KSEngineEvent& event)
{
    KSVoiceCommand command;
    if (controlModule != nullptr)
        controlModule->translateEvent (event, command);
    sendCommandToMidiOut (command);
    voicePool.handleCommand (command);
    return command;
}

void KSInstrument::dispatchCommand (KSVoiceCommand command)
{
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

    int velocity = (c.echoVelocity >= 0 ? c.echoVelocity : c.velocity) & 0xFF;
    velocity = std::min (velocity, 127);

    const int note = (c.note + c.transpose) & 0x7F;

    // Strings outside the six-entry table echo on channel 0.
    int channel = 0;
    if (midiChannelTable != nullptr && c.sourceString >= 0 && c.sourceString < 6)
        channel = juce::jlimit (0, 15, (int) midiChannelTable[c.sourceString]);

    const uint8_t bytes[3] = { (uint8_t) (statusNibble | channel), (uint8_t) note, (uint8_t) velocity };
    midiOut.addEvent (bytes, 3, currentSample);
}

//==============================================================================
bool KSInstrument::pushClockRequest (const ClockRequest& request)
{
    const juce::SpinLock::ScopedLockType sl (clockRequestLock);
    if (numClockRequests >= clockRequestCapacity)
    {
        ++clockOverflows;
        return false;
    }
    clockRequests[(size_t) numClockRequests++] = request;
    pendingClockRequests.store (numClockRequests, std::memory_order_release);
    return true;
}

void KSInstrument::addClock (KSClock* clock, double scale, double step, const double* incrementSource,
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

void KSInstrument::retireClock (KSClock* clock)
{
    clock->stop();
    if (! clock->ownedByList)
        return;

    int start1, size1, start2, size2;
    retiredFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
    {
        // No room to hand it back: freeing here is the lesser harm than a leak.
        ++clockOverflows;
        delete clock;
        return;
    }
    retiredClocks[(size_t) (size1 > 0 ? start1 : start2)] = clock;
    retiredFifo.finishedWrite (1);
}

void KSInstrument::collectRetiredClocks()
{
    const std::lock_guard<std::mutex> guard (retiredCollectLock);
    const int ready = retiredFifo.getNumReady();
    int start1, size1, start2, size2;
    retiredFifo.prepareToRead (ready, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        delete retiredClocks[(size_t) (start1 + i)];
    for (int i = 0; i < size2; ++i)
        delete retiredClocks[(size_t) (start2 + i)];
    retiredFifo.finishedRead (size1 + size2);
}

void KSInstrument::applyClockRequests()
{
    if (pendingClockRequests.load (std::memory_order_acquire) == 0)
        return;

    int count = 0;
    {
        const juce::SpinLock::ScopedLockType sl (clockRequestLock);
        count = numClockRequests;
        std::copy (clockRequests.begin(), clockRequests.begin() + count, takenRequests.begin());
        numClockRequests = 0;
        pendingClockRequests.store (0, std::memory_order_release);
    }

    for (int i = 0; i < count; ++i)
    {
        const auto& r = takenRequests[(size_t) i];
        switch (r.kind)
        {
            case ClockRequest::add:
            {
                auto* listed = std::find (clocks.begin(), clocks.begin() + numClocks, r.clock);
                // A listed clock restarts in place: it must never tick twice per sample.
                if (listed == clocks.begin() + numClocks)
                {
                    if (numClocks >= maxClocks)
                    {
                        ++clockOverflows;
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
}

void KSInstrument::tickClocks()
{
    applyClockRequests();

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
    applyClockRequests();
}

void KSInstrument::dropAllClocks()
{
    std::unordered_set<KSClock*> deleted;
    const auto drop = [&deleted] (KSClock* clock, bool owned)
    {
        if (clock == nullptr || deleted.count (clock) != 0)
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
