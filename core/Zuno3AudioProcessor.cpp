#include "core/Zuno3AudioProcessor.h"

#include "base/CentTable.h"
#include "base/KSConfigStore.h"
#include "base/KSMidiKeyboardState.h"
#include "base/KSStaticConstants.h"
#include "base/LocalAppInfo.h"
#include "engine/KSSampleZone.h"
#include "presets/KSPresetManager.h"

#include <cmath>
#include <iostream>
#include <thread>

std::atomic<int> Zuno3AudioProcessor::instanceCount { 0 };
std::atomic<int> Zuno3AudioProcessor::loaderStartDelayMs { 0 };
std::atomic<Zuno3AudioProcessor::EditorFactory> Zuno3AudioProcessor::editorFactory { nullptr };

juce::AudioProcessorEditor* Zuno3AudioProcessor::createEditor()
{
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

namespace
{
    constexpr int ticksPerQuarter = 480;

    // VST2 host query for the process level, and its offline answer.
    constexpr juce::int32 vstGetCurrentProcessLevel = 23;
    constexpr juce::pointer_sized_int vstProcessLevelOffline = 4;

    juce::String loadingThreadName()
    {
        return LocalAppInfo::getInstance().getProductCode() + " Loading Thread "
               + juce::String (Zuno3AudioProcessor::getInstanceCount() + 1);
    }
}

//==============================================================================
Zuno3AudioProcessor::Zuno3AudioProcessor()
    : juce::Thread (loadingThreadName()),
      bufferSize (readStartupSettings()),
      diskManager (KSDiskManager::getInstance()),
      engine (LocalAppInfo::getInstance().getSampleChannelCount(), bufferSize, diskManager.get(), this, nullptr),
      controller (*this),
      parameterList (*this, engine, controller),
      controlModule (*this, engine, parameterList, controller),
      fxModule (parameterList, engine.getSampleRate()),
      ampModule(),
      editorServices (*this, controller, parameterList, engine, fxModule, controlModule.sequencer,
                      controlModule.tabPlayer)
{
    // The parameter list is built after the engine, so its channel table is handed over only now.
    engine.midiChannelTable = &parameterList.midiGuitarChannels;
    // The effects and the amp know nothing above them: the engine and the parameters are told of them here.
    engine.fxModule = &fxModule;
    parameterList.fxModule = &fxModule;
    engine.ampModule = &ampModule;
    parameterList.ampModule = &ampModule;
    controller.parameterList = &parameterList;
    controller.soundingStrings = &engine.soundingStrings;
    keyboardState->setClickSink (&controller);
    configurator.setup (engine, parameterList);
    engine.setQueuedWork (&controller);

    playerMidi.ensureSize (4096);

    std::cout << "processor const" << std::endl;

    CentTable::ensureFilled();

    // Process-wide: streamed zones of every database loaded from now on skip
    // their head and take it from the first stream a voice reads.
    purgeAtStart = KSConfigStore::readConfigValue ("info", "PurgeAtStart") == "1";
    KSSampleZone::setPurgeAtStart (purgeAtStart);

    parameterList.initialise (this);

    auto& appInfo = LocalAppInfo::getInstance();
    auto& globalPresets = parameterList.getGlobalPresets();
    const auto defaultPreset = appInfo.getPresetFolder().getChildFile ("Default." + globalPresets.getFileExtension());
    if (! globalPresets.loadPreset (defaultPreset.getFullPathName()))
        selectSubInstrument (appInfo.getDefaultSubInstrumentCode(), false);

    parameterList.loadChordBank();
    parameterList.getChordBankPresets().setCurrentPreset (parameterList.getChordBankPath(), true);

    for (int slot = 0; slot < 8; ++slot)
    {
        parameterList.setParameterValue (KFGParameterList::strumPatternIndex, (float) slot);
        parameterList.loadStrumPatternSlot (slot);
    }
    parameterList.setParameterValue (KFGParameterList::strumPatternIndex, 0.0f);

    parameterList.getRiffPresets().setCurrentPreset (parameterList.getRiffPath(), true);

    if (! controlModule.tabPlayer.hasSong())
        controlModule.tabPlayer.loadTab (parameterList.tabFilePath);

    engine.sampleVersion = KSConfigStore::readConfigValue ("inst", "SampleVersion").getIntValue();

    diskManager->registerEngine (&engine);

    ++instanceCount;

    if (wrapperType == wrapperType_Standalone)
    {
        // The standalone plays no input: its input bus (kept for the plug-in
        // formats) starts switched off, so no input device is opened and no
        // feedback loop is there to warn of.
        if (auto* input = getBus (true, 0))
            input->enable (false);
        prepareToPlay (44100.0, 512);
        defersPreparation = true;
    }
}

// Runs before the engine is built: the interface language, then the stream
// buffer size (a missing or absurd one falls back to a sane default).
int32_t Zuno3AudioProcessor::readStartupSettings()
{
    LocalAppInfo::getInstance().setLanguageByName (KSConfigStore::readConfigValue ("info", "Language"));
    return readStreamBufferFrames();
}

Zuno3AudioProcessor::~Zuno3AudioProcessor()
{
    std::cout << "processor dest" << std::endl;
    keyboardState->setClickSink (nullptr);
    deferredPreparation.reset();

    // Clocks may belong to members about to be destroyed; drop them first.
    engine.dropAllClocks();
    engine.setQueuedWork (nullptr);

    signalThreadShouldExit();
    waitForThreadToExit (-1);
    endLoadBusySection();

    diskManager->unregisterEngine (&engine);
    engine.voicePool.stopAllVoices();
    // The disk thread no longer serves this engine: its voices' zones go back
    // here, so the unload below can free what no other instance plays.
    engine.voicePool.giveBackReleasedZones();

    releaseInstruments();

    // The effects and amp modules go before the engine and the parameters.
    engine.fxModule = nullptr;
    parameterList.fxModule = nullptr;
    engine.ampModule = nullptr;
    parameterList.ampModule = nullptr;
    controller.parameterList = nullptr;
    controller.soundingStrings = nullptr;

    --instanceCount;
}

//==============================================================================
bool Zuno3AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;
    const auto in = layouts.getMainInputChannelSet();
    return in.isDisabled() || in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
}

//==============================================================================
class Zuno3AudioProcessor::DeferredPreparation final : public juce::AsyncUpdater
{
public:
    explicit DeferredPreparation (Zuno3AudioProcessor& p) : processor (p) {}
    ~DeferredPreparation() override
    {
        cancelPendingUpdate();
        end();
    }

    // Message thread. Silent from here until the work is done; a second
    // request before then only changes the rate.
    void request (double sampleRate)
    {
        rate = sampleRate;
        if (! pending.exchange (true))
            processor.setBusy (true);
        triggerAsyncUpdate();
    }

    // A preparation done at once instead makes a pending one moot.
    void cancel()
    {
        cancelPendingUpdate();
        end();
    }

    bool isPending() const noexcept { return pending.load(); }

private:
    void handleAsyncUpdate() override
    {
        if (! pending.load())
            return;
        processor.prepareNow (rate.load());
        end();
    }

    void end()
    {
        if (pending.exchange (false))
            processor.setBusy (false);
    }

    Zuno3AudioProcessor& processor;
    std::atomic<double> rate { 44100.0 };
    std::atomic<bool> pending { false };
};

bool Zuno3AudioProcessor::isPreparationPending() const noexcept
{
    return deferredPreparation != nullptr && deferredPreparation->isPending();
}

void Zuno3AudioProcessor::prepareToPlay (double sampleRate, int)
{
    // No callback of the standalone's device may wait for this work nor for
    // a load: the blocks stay silent until both are done.
    if (defersPreparation && juce::MessageManager::existsAndIsCurrentThread())
    {
        if (deferredPreparation == nullptr)
            deferredPreparation = std::make_unique<DeferredPreparation> (*this);
        loadPendingForPrepare = false;
        deferredPreparation->request (sampleRate);
        return;
    }
    if (deferredPreparation != nullptr)
        deferredPreparation->cancel();
    waitForLoadBeforePlaying();
    prepareNow (sampleRate);
}

void Zuno3AudioProcessor::prepareNow (double sampleRate)
{
    const int rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? (int) sampleRate : 44100;
    hostSampleRate = rate;

    // Replaced only from here; hosts never call prepare during a block, but
    // hold the callback lock so a misbehaving one cannot race the swap.
    auto next = std::make_unique<EngineResampler> (rate, engine);
    const int engineRate = next->getEngineRate();
    {
        const juce::ScopedLock lock (getCallbackLock());
        resampler.swap (next);
    }
    next.reset();

    controlModule.setSampleRate (engineRate);
    keyboardState->resetUnderLock();
    parameterList.setSampleRate (engineRate);

    if (parameterList.prepared == 0)
        parameterList.prepared = 1;
}

//==============================================================================
void Zuno3AudioProcessor::updateTempo (double bpm, int numerator, int denominator)
{
    parameterList.setTempo (bpm, numerator, denominator);
    controller.postEditorMessage (0);
    if (parameterList.isOn (KFGParameterList::delayBpmSync))
        fxModule.setDelayTempo (bpm, denominator);
}

void Zuno3AudioProcessor::appendEvents (const juce::MidiBuffer& source, int numSamples, uint8_t sourceTag)
{
    const int last = juce::jmax (0, numSamples - 1);
    for (const auto metadata : source)
    {
        // Positions outside the block from a careless host play at its edge.
        const int offset = juce::jlimit (0, last, metadata.samplePosition);
        const auto event = KSEngineEvent::fromMidi (metadata.data, metadata.numBytes, offset, sourceTag);
        if (event.valid)
            engine.events.add (event);
    }
}

//==============================================================================
class Zuno3AudioProcessor::RenderingScope
{
public:
    explicit RenderingScope (Zuno3AudioProcessor& p) : processor (p)
    {
        processor.renderingThread = juce::Thread::getCurrentThreadId();
        processor.rendering = true;
    }
    ~RenderingScope() { processor.rendering = false; }

private:
    Zuno3AudioProcessor& processor;
};

bool Zuno3AudioProcessor::isAudioThread() const
{
    return renderingThread.load() == juce::Thread::getCurrentThreadId();
}

void Zuno3AudioProcessor::handleVstHostCallbackAvailable (std::function<VstHostCallbackType>&& callback)
{
    vstHostCallback = std::move (callback);
}

bool Zuno3AudioProcessor::updateOfflineState()
{
    // A VST2 host may switch to offline rendering without a new prepare; its
    // process level is the question the format provides for that.
    const bool levelOffline = vstHostCallback != nullptr
                              && vstHostCallback (vstGetCurrentProcessLevel, 0, 0, nullptr, 0.0f) == vstProcessLevelOffline;
    hostProcessLevelOffline.store (levelOffline, std::memory_order_relaxed);
    return isRenderingOffline();
}

// Offline, nobody hears a block in time: one that arrives while the
// instrument loads (a project opened and rendered at once) waits for the load
// rather than rendering silence or a missing first note.
void Zuno3AudioProcessor::waitForLoadOffline()
{
    if (! (isThreadRunning() || isBusy()))
        return;
    ++offlineLoadWaits;
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) offlineLoadWaitMs;
    while ((isThreadRunning() || isBusy()) && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (1);
}

void Zuno3AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The whole block, the sample-rate stages included: their filters ring
    // down into denormals after every note.
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    if (updateOfflineState())
        waitForLoadOffline();
    const RenderingScope renderingScope (*this);

    // While loading, suspended or not yet prepared the instrument is silent:
    // the host's input or stale memory must never reach the output.
    if (isBusy() || resampler == nullptr)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    const auto transport = readTransport();
    const bool freshStart = updatePlayState (transport);
    followTabWithHost (transport.ppq);
    syncRifferWithHost (transport, freshStart, numSamples);
    queueEngineEvents (midi, numSamples);
    renderEngine (buffer, numSamples);
    sendMidiOut (midi);
    // What the editor queued was taken at the start of the render.
}

Zuno3AudioProcessor::BlockTransport Zuno3AudioProcessor::readTransport()
{
    BlockTransport transport;
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return transport;
    const auto position = playHead->getPosition();
    if (! position)
        return transport;

    transport.playing = position->getIsPlaying() || position->getIsRecording();
    transport.ppq = position->getPpqPosition().orFallback (0.0);
    transport.hostSample = position->getTimeInSamples().orFallback (0);

    double bpm = position->getBpm().orFallback (120.0);
    auto meter = position->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});

    // A meter or tempo no musician could mean is ignored, not divided by.
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = parameterList.tempo;
    if (meter.numerator <= 0 || meter.denominator <= 0)
    {
        meter.numerator = parameterList.timeSigNumerator;
        meter.denominator = parameterList.timeSigDenominator;
    }
    if (! std::isfinite (transport.ppq))
        transport.ppq = 0.0;

    if (bpm != parameterList.tempo || meter.numerator != parameterList.timeSigNumerator
        || meter.denominator != parameterList.timeSigDenominator)
        updateTempo (bpm, meter.numerator, meter.denominator);
    return transport;
}

bool Zuno3AudioProcessor::updatePlayState (const BlockTransport& transport)
{
    auto& params = parameterList;
    const bool playing = transport.playing;
    const double ppq = transport.ppq;
    bool freshStart = false;

    if (params.isOn (KFGParameterList::rifferSyncHost))
    {
        if (playing && ! params.hostWasPlaying)
        {
            freshStart = true;
            params.lastHostPpq = ppq;
            params.hostWasPlaying = true;
        }
        else if (playing)
        {
            checkTabLoopBack (ppq);
            params.lastHostPpq = ppq;
        }
        else if (params.hostWasPlaying)
        {
            controlModule.riffer.requestStop();
            controlModule.riffer.applyPlayState (false);
            reactToHostStop();
        }
    }
    else
    {
        if (playing)
        {
            if (params.hostWasPlaying)
                checkTabLoopBack (ppq);
            params.lastHostPpq = ppq;
            params.hostWasPlaying = true;
        }
        else if (params.hostWasPlaying)
        {
            reactToHostStop();
        }
    }
    return freshStart;
}

void Zuno3AudioProcessor::checkTabLoopBack (double ppq)
{
    auto& params = parameterList;
    if (params.isOn (KFGParameterList::tabFollowHost) && params.lastHostPpq > ppq
        && params.isOn (KFGParameterList::tabPlayToggle))
        setParameterNotifying (KFGParameterList::tabPlayToggle, 0.0f, true);
}

void Zuno3AudioProcessor::reactToHostStop()
{
    parameterList.hostWasPlaying = false;
    parameterList.lastHostPpq = 0.0;
    controlModule.stopAllPlayers();
    engine.stopAllClocks();
}

// Clocks start at the block's first sample with the host's position then; the
// tab player's first beat waits for the sample where the host reaches it (or
// plays at once when the host is just past it).
void Zuno3AudioProcessor::followTabWithHost (double ppq)
{
    auto& params = parameterList;
    params.hostPpqPosition = ppq;
    double tabStartLead = 0.0;
    if (params.isOn (KFGParameterList::tabFollowHost) && ! params.isOn (KFGParameterList::tabPlayToggle))
    {
        const double barLength = 4.0 / params.timeSigDenominator * params.timeSigNumerator;
        double leadInBars = 0.0;
        if (controlModule.tabPlayer.locatePosition (ppq / barLength, &leadInBars) && params.hostWasPlaying)
        {
            tabStartLead = leadInBars * barLength;
            setParameterNotifying (KFGParameterList::tabPlayToggle, 1.0f, true);
        }
    }
    // The start is applied as this block renders; a later start has no lead.
    controlModule.tabPlayer.setStartLead (tabStartLead);
}

// The synced riff player: relocation on a jump or loop, its start with the
// host, and this block's events into playerMidi.
void Zuno3AudioProcessor::syncRifferWithHost (const BlockTransport& transport, bool freshStart, int numSamples)
{
    // The player's events of the last block stay readable until here.
    playerMidi.clear();
    auto& params = parameterList;
    if (! params.isOn (KFGParameterList::rifferSyncHost))
        return;

    auto& riffer = controlModule.riffer;
    const bool playing = transport.playing;
    const double ppq = transport.ppq;
    const int64_t hostSample = transport.hostSample;

    const double previousStartTick = blockStartTick;
    bool jumped = false;
    if (params.expectedHostSample >= 0)
    {
        if (ppq < 0.0)
        {
            jumped = params.expectedHostSample != 0;
            params.expectedHostSample = 0;
        }
        else if (blockStartTick < 0.0)
        {
            params.expectedHostSample = hostSample;
        }
    }

    blockStartTick = ppq * ticksPerQuarter;

    int target = 0;
    if (blockStartTick >= 0.0)
    {
        const double up = std::ceil (blockStartTick);
        const int length = riffer.sequence.getLength();
        target = up >= (double) length ? juce::jmax (0, length - 1) : (int) up;
    }

    // A host loop moves the position back while the sample count runs on:
    // a relocation as much as a jump.
    const bool loopedBack = playing && ! freshStart && blockStartTick < previousStartTick;

    if (jumped || loopedBack || params.expectedHostSample != hostSample)
    {
        params.expectedHostSample = hostSample;
        // Chase, placement, note release and cursor seek, under the player's own lock.
        riffer.relocate (target);
    }

    if (! playing)
        return;
    if (! riffer.playing && freshStart)
    {
        riffer.startWithHost (target);
        setParameterNotifying (KFGParameterList::rifferPlayToggle, 1.0f, true);
    }
    // The start block plays its own events too.
    if (riffer.playing && riffer.hostStarted)
    {
        const double endTick = blockStartTick + numSamples * params.quartersPerSample * ticksPerQuarter;
        riffer.processBlockEvents (playerMidi, blockStartTick, endTick, params.quartersPerSample.load());
    }

    if (ppq >= 0.0)
        params.expectedHostSample += numSamples;
}

void Zuno3AudioProcessor::queueEngineEvents (juce::MidiBuffer& midi, int numSamples)
{
    // The on-screen keyboard: the host's notes light their keys. Its clicks
    // reached the engine through the controller's queue at the render's start.
    keyboardState->takeHostMidi (midi);

    // Whatever the last render did not reach comes first.
    engine.events.keepUnconsumedAtStart();
    appendEvents (midi, numSamples, KSEngineEvent::fromHost);
    appendEvents (playerMidi, numSamples, KSEngineEvent::fromPlayer);
}

void Zuno3AudioProcessor::renderEngine (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Channels the engine does not write must not carry input.
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
    resampler->render (buffer);
}

void Zuno3AudioProcessor::sendMidiOut (juce::MidiBuffer& midi)
{
    midi.clear();
    if (engine.midiOut.isEmpty())
        return;
    if (parameterList.midiOut)
        midi.addEvents (engine.midiOut, 0, -1, 0);
    engine.midiOut.clear();
}

// Bypass renders nothing and leaves the host's buffers as they came; the
// players still keep time at the engine's rate.
void Zuno3AudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const RenderingScope renderingScope (*this);
    if (isBusy() || resampler == nullptr)
        return;

    resampler->skip (buffer.getNumSamples());
    controlModule.setPlayPosition();
    controlModule.blockStart();
}

bool Zuno3AudioProcessor::renderMidiOffline (juce::AudioBuffer<float>& out, const juce::MidiBuffer& events)
{
    juce::ScopedNoDenormals noDenormals;
    setBusy (true);

    engine.events.clear();
    for (const auto metadata : events)
    {
        const auto event = KSEngineEvent::fromMidi (metadata.data, metadata.numBytes, metadata.samplePosition,
                                                    KSEngineEvent::fromHost);
        if (event.valid)
            engine.events.add (event);
    }

    // What the editor queues meanwhile is for the live blocks, not the file.
    engine.setQueuedWork (nullptr);
    engine.offline = true;
    const bool rendered = resampler != nullptr;
    if (rendered)
        resampler->render (out);
    else
        out.clear();
    engine.offline = false;
    engine.events.clear();
    engine.setQueuedWork (&controller);

    setBusy (false);
    return rendered;
}

//==============================================================================
void Zuno3AudioProcessor::setBusy (bool busy)
{
    if (! busy)
    {
        int count = busyCount.load();
        while (count > 0 && ! busyCount.compare_exchange_weak (count, count - 1))
        {
        }
        return;
    }

    // Raised first, then the rendering flag read; a block raises its flag
    // first, then reads the count: one of the two always sees the other.
    ++busyCount;
    if (renderingThread.load() == juce::Thread::getCurrentThreadId())
        return;
    while (rendering.load())
        std::this_thread::yield();
}
