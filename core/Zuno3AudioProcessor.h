#pragma once

#include "engine/EngineResampler.h"
#include "amp/KSGuitarAmpModule.h"
#include "core/KGLocalPluginController.h"
#include "core/KSEditorServices.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSLogFile.h"
#include "base/KSXmlReader.h"
#include "core/ZUNOConfigurator.h"
#include "params/KFGLocalCtrlModule.h"
#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"

#include <atomic>
#include <memory>

// The object the host's format wrapper creates. Owns every long-lived part of
// one plug-in instance, builds them in a fixed order, and turns each host
// block into engine events and audio.
class Zuno3AudioProcessor : public juce::Thread,
                            public KSPluginExtAPI,
                            public juce::ChangeBroadcaster,
                            public juce::VSTCallbackHandler
{
    // Made before every module and gone after them all, so the lines they
    // write while being built and torn down reach the log file too.
    KSLogFile::Attachment logFile;

public:
    Zuno3AudioProcessor();
    ~Zuno3AudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Kelvane Guitar ZU"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return editorFactory.load() != nullptr; }

    // Builds the editor. The pages sit above the processor, so whoever links
    // them (the plug-in entry, a test) installs this before creating a processor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (Zuno3AudioProcessor&);
    static std::atomic<EditorFactory> editorFactory;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Channel names are numbers ("1", "2", ...) and every pair is stereo.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int index) const override { return juce::String (index + 1); }
    const juce::String getOutputChannelName (int index) const override { return juce::String (index + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // VST2: the host's callback, through which blocks ask for its process level.
    juce::pointer_sized_int handleVstManufacturerSpecific (juce::int32, juce::pointer_sized_int, void*, float) override
    {
        return 0;
    }
    void handleVstHostCallbackAvailable (std::function<VstHostCallbackType>&& callback) override;

    //==============================================================================
    void setParameterFromControl (int index, float value, KSAutomationControl* sender) override;
    void setParameterNotifying (int index, float value, bool markModified) override;
    bool setInstrumentPath (const juce::String& folder) override;
    bool saveStateToFile (const juce::String& path) override;
    bool loadStateFromFile (const juce::String& path) override;
    // Entering waits for a block that is rendering to end; blocks that start
    // later stay silent until every busy section has ended. Any thread but the
    // audio thread (from inside a block it does not wait).
    void setBusy (bool busy) override;
    // Offline as the host said at prepare time, or (VST2) as its process level says now.
    bool isRenderingOffline() override { return isNonRealtime() || hostProcessLevelOffline.load (std::memory_order_relaxed); }
    bool renderMidiOffline (juce::AudioBuffer<float>& out, const juce::MidiBuffer& events) override;

    // Tempo reaction of the block road as one operation.
    void updateTempo (double bpm, int numerator, int denominator);

    // Chooses a sub-instrument and starts loading it on the processor's own
    // thread when needed. Message thread or the host's state thread.
    void selectSubInstrument (const juce::String& code, bool reload) override;
    // Drops this engine's uses of its databases (main and common).
    void releaseInstruments();

    bool isBusy() const noexcept { return busyCount.load() > 0; }
    // Inside a block, or the thread that last rendered one (a wrapper applies
    // host automation on it just before the block).
    bool isAudioThread() const override;

    // The state document of a host chunk, or nothing when the chunk is short,
    // empty, oversized, not ours or not XML.
    static std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes);
    static constexpr int maxStateBytes = (int) KSXmlReader::maxDocumentBytes;
    // Waits in 2 ms steps while the loading thread runs.
    void waitForLoadToFinish();
    // The same for at most timeoutMs; false when the load still runs.
    bool waitForLoadToFinish (int timeoutMs);

    // An offline block that arrives while the instrument loads waits this
    // long at most for the load (a real-time block stays silent instead).
    static constexpr int offlineLoadWaitMs = 30000;
    // How many offline blocks have waited for a load (tests watch it).
    std::atomic<int> offlineLoadWaits { 0 };

    // The first prepareToPlay after a load started waits this long at most
    // for it, so a host that renders right after preparing hears every note
    // whatever process level it reports. Never a block: a live host's audio
    // thread does not wait.
    static constexpr int prepareLoadWaitMs = 10000;
    // How many prepares have waited for a running load, and how many gave up.
    std::atomic<int> prepareLoadWaits { 0 }, prepareLoadWaitsTimedOut { 0 };
    // A preparation of the standalone's that the message loop has not done yet.
    bool isPreparationPending() const noexcept;

    // How long the loading thread lingers before it loads. 0 in use; tests
    // set it to play a busy machine, whose loading thread starts late.
    static std::atomic<int> loaderStartDelayMs;
    static int getInstanceCount() noexcept { return instanceCount.load(); }

    // The status line of the last load; read it through this off the loading thread.
    juce::String getStatusText() const
    {
        const juce::ScopedLock lock (statusLock);
        return statusText;
    }
    // [message] What the editor and its pages reach of this processor.
    KSEditorServices& getEditorServices() noexcept { return editorServices; }

private:
    // The modules. The editor builds its pages from them; tests, benches and
    // tools reach them through Zuno3ProcessorAccess (tests/support/).
    friend class Zuno3AudioProcessorEditor;
    friend struct Zuno3ProcessorAccess;

    //==============================================================================
    juce::String statusText;
    int32_t bufferSize = 0;
    std::shared_ptr<KSDiskManager> diskManager;
    KSInstrument engine;
    KGLocalPluginController controller;
    KFGParameterList parameterList;
    ZUNOConfigurator configurator;
    KFGLocalCtrlModule controlModule;
    KSFxModuleV1 fxModule;
    KSGuitarAmpModule ampModule;
    // The editor's door to the modules above; built after them.
    KSEditorServices editorServices;
    std::unique_ptr<EngineResampler> resampler;
    double blockStartTick = 0.0;
    // The host-synchronised player's events of the last block, at host offsets.
    juce::MidiBuffer playerMidi;
    std::atomic<int32_t> lastLoadResult { -1 };
    bool purgeAtStart = false;
    juce::String subInstrumentName;
    // The database names this engine holds one use of (at most one each).
    juce::String heldInstrument, heldCommon;

private:
    void run() override;
    void startSampleLoading();
    void applyTuningFor (const juce::String& code);
    void loadAllTunings();
    int loadDatabase (const juce::File& folder, const juce::String& code, juce::String& held);
    void showWarning (const juce::String& message);
    int32_t readStartupSettings();
    void appendEvents (const juce::MidiBuffer& source, int numSamples, uint8_t sourceTag);
    // Audio thread, before a block: whether the host renders offline now.
    bool updateOfflineState();
    void waitForLoadOffline();

    // Set while a block renders, so setBusy can wait for its end.
    class RenderingScope;
    std::atomic<bool> rendering { false };
    std::atomic<juce::Thread::ThreadID> renderingThread { nullptr };

    std::function<VstHostCallbackType> vstHostCallback;
    std::atomic<bool> hostProcessLevelOffline { false };

    juce::CriticalSection statusLock;

    // Nesting count: processing resumes only when every busy section has ended.
    std::atomic<int> busyCount { 0 };
    // The busy section a load holds from its start until its thread is done.
    std::atomic<bool> loadHoldsBusy { false };
    void endLoadBusySection();
    // Set when a load starts; the next prepareToPlay waits for that load.
    std::atomic<bool> loadPendingForPrepare { false };
    void waitForLoadBeforePlaying();
    // The work of a preparation at a rate, without waiting for a load.
    void prepareNow (double sampleRate);
    // The standalone's processor player prepares the processor holding the
    // lock its audio callback takes (at start and at every device restart):
    // there the work waits for the message loop's next turn, silent until done.
    class DeferredPreparation;
    std::unique_ptr<DeferredPreparation> deferredPreparation;
    bool defersPreparation = false;
    static std::atomic<int> instanceCount;

    // The steps of processBlock, in the order it takes them.
    struct BlockTransport
    {
        bool playing = false;
        double ppq = 0.0;
        int64_t hostSample = 0;
    };
    // [audio] The host's position; a tempo or meter change reaches updateTempo.
    BlockTransport readTransport();
    // [audio] Start, stop and loop reactions; true on the block the host starts playing in.
    bool updatePlayState (const BlockTransport& transport);
    // [audio] A host loop back stops the tab player that follows the host.
    void checkTabLoopBack (double ppq);
    // [audio] The host stopped: every player and clock stops.
    void reactToHostStop();
    // [audio] The tab player finds the host's position and starts with it.
    void followTabWithHost (double ppq);
    // [audio] The synced riff player relocates, starts and writes this block's events.
    void syncRifferWithHost (const BlockTransport& transport, bool freshStart, int numSamples);
    // [audio] The host's and the players' MIDI as engine events.
    void queueEngineEvents (juce::MidiBuffer& midi, int numSamples);
    // [audio]
    void renderEngine (juce::AudioBuffer<float>& buffer, int numSamples);
    // [audio] The engine's MIDI out replaces the host's buffer.
    void sendMidiOut (juce::MidiBuffer& midi);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Zuno3AudioProcessor)
};
