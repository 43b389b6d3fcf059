#include "tests/plugin/HostTorture.h"

#include "tests/support/MeasurePitch.h"
#include "tests/support/TestFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace juce
{
    // The framework's own message pump (what its plug-in message thread runs);
    // modal loops are compiled out, so a test host calls it directly.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int probeNote = 57; // A3
    constexpr double probeHz = 220.0;
    constexpr float audibleLevel = 1.0e-3f;
    constexpr int maxBlock = 4096;

    bool isWrapperParameter (juce::AudioProcessorParameter& p)
    {
        // The VST3 wrapper's MIDI-controller stand-ins and bypass are not the
        // instrument's parameters: they inject controllers or bypass it.
        const auto name = p.getName (100);
        return name.startsWith ("MIDI CC ") || name == "Bypass" || name == "Program";
    }
}

//==============================================================================
struct HostTorture::Impl
{
    explicit Impl (Factory f) : factory (std::move (f)) {}

    enum Operation
    {
        randomParameters,
        restoreOwnState,
        restoreSecondState,
        maxVoicesThroughState,
        prepareAtNewRate,
        releaseAndPrepare,
        toggleEditor,
        switchOfflineRendering,
        numOperations
    };

    static const char* nameOf (int op)
    {
        static const char* names[] = { "random parameters", "restore own state", "restore second instance's state",
                                       "max voices through state", "prepare at new rate", "release and prepare",
                                       "toggle editor", "switch offline rendering" };
        return op >= 0 && op < numOperations ? names[op] : "checkpoint";
    }

    //==============================================================================
    // Audio side: the host's callback. Everything it touches that the message
    // thread changes is changed only while the message thread holds callbackLock.
    void audioLoop()
    {
        std::mt19937 random (audioSeed);
        while (! quit.load())
        {
            if (holdRequested.load())
            {
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                continue;
            }
            std::unique_lock<std::mutex> lock (callbackLock);
            if (! prepared)
            {
                lock.unlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            renderOneBlock (random);
        }
    }

    void renderOneBlock (std::mt19937& random)
    {
        // Hosts shorten blocks now and then (loop ends, parameter splits).
        int numSamples = blockSize;
        if (blockSize > 1 && random() % 8 == 0)
            numSamples = 1 + (int) (random() % (unsigned) blockSize);

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
        view.clear();
        midi.clear();

        const bool probing = probeGeneration.load() != renderedProbe;
        if (probing)
            scheduleProbe (numSamples);
        else
            scheduleNotes (random, numSamples);

        // Host automation on the audio thread, as DAWs play automation lanes back.
        if (! probing && ! automated.empty() && random() % 16 == 0)
            automated[random() % automated.size()]->setValue ((float) (random() % 1001) / 1000.0f);

        if (options.lockCallback)
        {
            const juce::ScopedLock wrapperLock (main->getCallbackLock());
            main->processBlock (view, midi);
        }
        else
        {
            main->processBlock (view, midi);
        }

        float peak = 0.0f;
        bool finite = true;
        for (int ch = 0; ch < view.getNumChannels(); ++ch)
        {
            const float* data = view.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
            {
                if (! std::isfinite (data[i]))
                    finite = false;
                else
                    peak = std::max (peak, std::abs (data[i]));
            }
        }
        if (! finite && nonFiniteBlocks.fetch_add (1) == 0)
            recordFailure ("non-finite output at " + std::to_string (rate) + " Hz, block " + std::to_string (numSamples)
                           + ", during operation " + std::to_string (currentOperation.load()) + " ("
                           + nameOf (currentOperationKind.load()) + ")");
        if (probing)
            captureProbe (view, numSamples);
        blocksRendered.fetch_add (1);
        if (peak > audibleLevel)
            audibleBlocks.fetch_add (1);
    }

    // Two or three overlapping notes, a new one every fifth of a second, with
    // the mod wheel and the bender moving.
    void scheduleNotes (std::mt19937& random, int numSamples)
    {
        const int64_t interval = std::max<int64_t> (1, (int64_t) (rate * 0.2));
        for (int i = 0; i < numSamples; ++i)
        {
            if ((noteClock + i) % interval == 0)
            {
                if (held[heldNext] >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, held[heldNext]), i);
                held[heldNext] = 45 + (int) (random() % 28);
                midi.addEvent (juce::MidiMessage::noteOn (1, held[heldNext], (juce::uint8) (60 + random() % 60)), i);
                heldNext = (heldNext + 1) % (int) held.size();
            }
        }
        if (random() % 4 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) (random() % 128)), numSamples / 2);
        if (random() % 4 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (random() % 16384)), numSamples - 1);
        noteClock += numSamples;
    }

    // The probe strikes one note again and again (the first strikes may fall
    // into a load, which is silent) and keeps each strike's output.
    static constexpr double strikeSeconds = 0.35, periodSeconds = 0.45, attackSeconds = 0.03, restSeconds = 1.0;

    void scheduleProbe (int numSamples)
    {
        const int strikeLength = (int) (rate * strikeSeconds), period = (int) (rate * periodSeconds);
        if (probeStarted != probeGeneration.load())
        {
            probeStarted = probeGeneration.load();
            for (auto& note : held)
                if (note >= 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                    note = -1;
                }
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 0);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 0);
            // The notes just released ring out before the first strike, so
            // their tails never blur the pitch the checkpoint measures.
            probeClock = -(int64_t) (rate * restSeconds);
        }
        for (int i = 0; i < numSamples; ++i)
        {
            if (probeClock + i < 0)
                continue;
            const int64_t t = (probeClock + i) % period;
            if (t == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, probeNote, (juce::uint8) 100), i);
            else if (t == strikeLength)
                midi.addEvent (juce::MidiMessage::noteOff (1, probeNote), i);
        }
    }

    // A strike counts as heard when it sounds from its start: a note-on that
    // met a load (and was dropped) must not pass for one that played.
    void captureProbe (const juce::AudioBuffer<float>& view, int numSamples)
    {
        const int strikeLength = (int) (rate * strikeSeconds), period = (int) (rate * periodSeconds);
        for (int i = 0; i < numSamples; ++i)
        {
            if (probeClock + i < 0)
                continue;
            const int64_t t = (probeClock + i) % period;
            if (t < strikeLength && (size_t) t < strike.size())
                strike[(size_t) t] = view.getSample (0, i);
            if (t == strikeLength - 1)
            {
                const int attack = (int) (rate * attackSeconds);
                float attackPeak = 0.0f;
                for (int k = 0; k < attack; ++k)
                    attackPeak = std::max (attackPeak, std::abs (strike[(size_t) k]));
                const std::lock_guard<std::mutex> lock (probeLock);
                ++strikesPlayed;
                lastAttackPeak = attackPeak;
                if (attackPeak > audibleLevel)
                {
                    heardStrike.assign (strike.begin(), strike.begin() + strikeLength);
                    heardRate = rate;
                    heardGeneration = probeStarted;
                }
            }
        }
        probeClock += numSamples;
    }

    void recordFailure (const std::string& text)
    {
        const std::lock_guard<std::mutex> lock (failureLock);
        if (failures.size() < 20)
            failures.push_back (text);
    }

    //==============================================================================
    // Message side.

    // The host stops its callback around these, as every host does.
    template <typename Fn>
    void withCallbackStopped (Fn&& fn)
    {
        holdRequested = true;
        {
            std::lock_guard<std::mutex> lock (callbackLock);
            fn();
        }
        holdRequested = false;
    }

    void prepare (double newRate, int newBlock) { prepare (newRate, newBlock, offline); }

    void prepare (double newRate, int newBlock, bool nonRealtime)
    {
        withCallbackStopped ([&] {
            if (options.releaseBeforePrepare && prepared)
                main->releaseResources();
            main->setNonRealtime (nonRealtime);
            // A format wrapper sets the details before it prepares its plug-in;
            // a hosted instance does that itself, and compares them to decide
            // whether the plug-in needs setting up again.
            if (dynamic_cast<juce::AudioPluginInstance*> (main.get()) == nullptr)
                main->setRateAndBufferSizeDetails (newRate, newBlock);
            main->prepareToPlay (newRate, newBlock);
            rate = newRate;
            blockSize = newBlock;
            buffer.setSize (std::max (2, std::max (main->getTotalNumInputChannels(), main->getTotalNumOutputChannels())),
                            std::max (maxBlock, newBlock));
            strike.assign ((size_t) (newRate * periodSeconds) + 1, 0.0f);
            noteClock = 0;
            probeClock = 0;
            prepared = true;
        });
    }

    std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioProcessor& p)
    {
        std::vector<juce::AudioProcessorParameter*> result;
        for (auto* parameter : p.getParameters())
            if (! isWrapperParameter (*parameter))
                result.push_back (parameter);
        return result;
    }

    void setRandomParameters (juce::AudioProcessor& p)
    {
        for (auto* parameter : ownParameters (p))
            parameter->setValue ((float) (random() % 1001) / 1000.0f);
    }

    // The framework looks the window manager's atoms up without creating
    // them and sets them on every window; a bare X server (Xvfb, no window
    // manager) has none, and setting atom 0 is a fatal X error.
    static void internWindowManagerAtomsImpl()
    {
        static const char* const names[] = {
            "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
            "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_HORZ",
            "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ICON", "_NET_WM_PID",
            "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
            "_WIN_HINTS", "KWM_WIN_DECORATION", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_XEMBED", "_XEMBED_INFO",
        };
        // Each copy of the framework (this host's and the plug-in's) puts its
        // own X error handler in front of the one it found and puts that back
        // when it closes its display; with this one at the bottom, a copy
        // that closes out of order never leaves Xlib's handler, which ends
        // the process on any error (a plug-in window repainted just after
        // its host destroyed the parent, say), as a host's own handler would.
        XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });

        // The connection stays open: an X server resets, forgetting its
        // atoms, when its last client leaves.
        static ::Display* const display = XOpenDisplay (nullptr);
        if (display != nullptr)
            for (auto* name : names)
                XInternAtom (display, name, False);
    }

    static juce::MemoryBlock stateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void restore (juce::AudioProcessor& p, const juce::MemoryBlock& state)
    {
        p.setStateInformation (state.getData(), (int) state.getSize());
    }

    void runOperation (int op)
    {
        switch (op)
        {
            case randomParameters:
                setRandomParameters (*main);
                break;

            case restoreOwnState:
            {
                const auto saved = stateOf (*main);
                setRandomParameters (*main);
                pumpMessages ((int) (random() % 20));
                restore (*main, saved);
                break;
            }

            case restoreSecondState:
            {
                // The second instance lives on this thread: its own blocks run here.
                setRandomParameters (*second);
                juce::AudioBuffer<float> scratch (2, 256);
                for (int b = 0; b < 4; ++b)
                {
                    scratch.clear();
                    juce::MidiBuffer notes;
                    notes.addEvent (juce::MidiMessage::noteOn (1, 50 + b, (juce::uint8) 90), 0);
                    second->processBlock (scratch, notes);
                }
                restore (*main, stateOf (*second));
                break;
            }

            case maxVoicesThroughState:
            {
                if (! chunks.get || ! chunks.set)
                    break;
                auto chunk = chunks.get (*main);
                auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
                if (xml == nullptr)
                {
                    recordFailure ("the plug-in's chunk is not a state document");
                    break;
                }
                const int voices = (int) (random() % 2 == 0 ? 2 + random() % 14 : 2 + random() % 255);
                for (auto* child : xml->getChildWithTagNameIterator ("Parameter"))
                    if (child->getIntAttribute ("Index", -1) == 420)
                        child->setAttribute ("Value", voices);
                juce::MemoryBlock edited;
                juce::AudioProcessor::copyXmlToBinary (*xml, edited);
                chunks.set (*main, edited);
                break;
            }

            case prepareAtNewRate:
            {
                static constexpr double rates[] = { 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
                const double newRate = random() % 4 == 0 ? (double) (32000 + random() % 160001)
                                                          : rates[random() % std::size (rates)];
                static constexpr int sizes[] = { 1, 2, 3, 7, 64, 97, 128, 256, 333, 512, 1023, 1024, 2048, 4095, 4096 };
                const int newBlock = random() % 2 == 0 ? (int) (1 + random() % maxBlock) : sizes[random() % std::size (sizes)];
                prepare (newRate, newBlock);
                break;
            }

            case releaseAndPrepare:
                withCallbackStopped ([&] {
                    main->releaseResources();
                    prepared = false;
                });
                pumpMessages ((int) (random() % 10));
                prepare (rate, blockSize);
                break;

            case toggleEditor:
                if (! options.editor)
                    break;
                if (editor != nullptr)
                {
                    editor.reset();
                }
                else
                {
                    editor.reset (main->createEditorIfNeeded());
                    if (editor == nullptr)
                    {
                        recordFailure ("no editor");
                        break;
                    }
                    // On screen, as a host shows it: the editor gets a window and paints.
                    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                    editor->setVisible (true);
                }
                break;

            case switchOfflineRendering:
                // As a DAW does for an export: the same project, rendered offline, then live again.
                offline = ! offline;
                prepare (rate, blockSize);
                if (offline)
                    restore (*main, stateOf (*main));
                break;

            default:
                break;
        }
    }

    // The default state again, then a held note must sound at its pitch.
    // The probe renders offline: streamed notes then wait for the disk, so
    // what is heard does not depend on how fast this host runs its blocks.
    void checkpoint (const juce::MemoryBlock& baseline)
    {
        prepare (rate, blockSize, true);
        {
            const std::lock_guard<std::mutex> lock (probeLock);
            strikesPlayed = 0;
            lastAttackPeak = 0.0f;
        }
        // Restored with the callback held, so no automation block of the
        // audio thread lands between the restore and the probe.
        int generation = 0;
        withCallbackStopped ([&] {
            restore (*main, baseline);
            generation = probeGeneration.fetch_add (1) + 1;
        });
        const auto until = Clock::now() + std::chrono::seconds (60);
        std::vector<float> heard;
        double heardAt = 0.0;
        while (Clock::now() < until)
        {
            pumpMessages (20);
            const std::lock_guard<std::mutex> lock (probeLock);
            if (heardGeneration == generation)
            {
                heard = heardStrike;
                heardAt = heardRate;
                break;
            }
        }
        if (heard.empty())
        {
            const std::lock_guard<std::mutex> lock (probeLock);
            recordFailure ("checkpoint " + std::to_string (generation) + " after operation "
                           + std::to_string (currentOperation.load()) + ": the note stayed silent at "
                           + std::to_string (rate) + " Hz, block " + std::to_string (blockSize) + " ("
                           + std::to_string (strikesPlayed) + " strikes, the last one's attack peaking at "
                           + std::to_string (lastAttackPeak) + ")"
                           + (options.describe ? "; " + options.describe (*main) : std::string()));
        }
        else
        {
            // The sustained part of the strike, past the attack.
            const int from = (int) (heardAt * 0.03), to = (int) (heardAt * 0.25);
            const double hz = measurePitch (heard.data() + from, to - from, heardAt);
            if (! (std::abs (1200.0 * std::log2 (hz / probeHz)) < 25.0))
                recordFailure ("checkpoint " + std::to_string (generation) + ": note " + std::to_string (probeNote)
                               + " sounds at " + std::to_string (hz) + " Hz at " + std::to_string (heardAt) + " Hz rate");
            ++checkpointsHeard;
        }
        // Back to playing.
        withCallbackStopped ([&] { renderedProbe = probeGeneration.load(); });
        prepare (rate, blockSize);
    }

    std::vector<std::string> run (const Options& o)
    {
        options = o;
        random.seed (o.seed);
        audioSeed = o.seed + 1;
        if (std::getenv ("DISPLAY") == nullptr)
            options.editor = false;

        main = factory();
        second = factory();
        if (main == nullptr || second == nullptr)
            return { "the plug-in could not be created" };
        second->setRateAndBufferSizeDetails (48000.0, 256);
        second->prepareToPlay (48000.0, 256);

        for (auto* parameter : ownParameters (*main))
            automated.push_back (parameter);

        const auto baseline = stateOf (*main);
        prepare (44100.0, 512);
        audioThread = std::thread ([this] { audioLoop(); });
        checkpoint (baseline);

        for (int n = 1; n <= options.operations; ++n)
        {
            const int op = (int) (random() % numOperations);
            currentOperation = n;
            currentOperationKind = op;
            ++operationCounts[(size_t) op];
            runOperation (op);
            // Message-thread work of the plug-in (timers, async updates) runs between host calls.
            pumpMessages (random() % 8 == 0 ? 120 : (int) (random() % 6));
            if (n % options.checkpointEvery == 0 || n == options.operations)
            {
                currentOperationKind = -1;
                checkpoint (baseline);
            }
        }

        editor.reset();
        withCallbackStopped ([&] { prepared = false; });
        quit = true;
        audioThread.join();
        main->releaseResources();
        second->releaseResources();
        main.reset();
        second.reset();

        const std::lock_guard<std::mutex> lock (failureLock);
        return failures;
    }

    Factory factory;
    ChunkAccess chunks;
    Options options;
    std::mt19937 random;
    unsigned audioSeed = 0;

    std::unique_ptr<juce::AudioProcessor> main, second;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::vector<juce::AudioProcessorParameter*> automated;

    std::thread audioThread;
    std::mutex callbackLock;
    std::atomic<bool> holdRequested { false }, quit { false };

    // Owned by whoever holds callbackLock.
    bool prepared = false;
    bool offline = false;
    double rate = 44100.0;
    int blockSize = 512;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int64_t noteClock = 0, probeClock = 0;
    std::array<int, 3> held { -1, -1, -1 };
    int heldNext = 0;
    int renderedProbe = 0, probeStarted = 0;
    std::vector<float> strike;

    std::atomic<int> probeGeneration { 0 };
    std::mutex probeLock;
    std::vector<float> heardStrike;
    double heardRate = 0.0;
    int heardGeneration = 0;
    int strikesPlayed = 0;
    float lastAttackPeak = 0.0f;

    std::atomic<int> currentOperation { 0 }, currentOperationKind { -1 };
    std::atomic<int64_t> blocksRendered { 0 }, audibleBlocks { 0 }, nonFiniteBlocks { 0 };
    std::array<int, numOperations> operationCounts {};
    int checkpointsHeard = 0;

    std::mutex failureLock;
    std::vector<std::string> failures;
};

//==============================================================================
HostTorture::HostTorture (Factory factory, ChunkAccess chunks) : impl (std::make_unique<Impl> (std::move (factory)))
{
    impl->chunks = std::move (chunks);
}

HostTorture::~HostTorture() = default;

std::vector<std::string> HostTorture::run (const Options& options) { return impl->run (options); }

std::string HostTorture::summary() const
{
    std::ostringstream out;
    out << impl->blocksRendered.load() << " blocks (" << impl->audibleBlocks.load() << " audible), "
        << impl->checkpointsHeard << " checkpoints heard;";
    for (int op = 0; op < Impl::numOperations; ++op)
        out << " " << Impl::nameOf (op) << " x" << impl->operationCounts[(size_t) op] << ";";
    return out.str();
}

void HostTorture::prepareDisplay()
{
    if (std::getenv ("DISPLAY") != nullptr)
        Impl::internWindowManagerAtomsImpl();
}

void HostTorture::pumpMessages (int milliseconds)
{
    const auto until = Clock::now() + std::chrono::milliseconds (milliseconds);
    do
    {
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
        if (milliseconds > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    } while (Clock::now() < until);
}

double HostTorture::measurePitch (const float* x, int n, double sampleRate)
{
    return ::measurePitch (x, n, sampleRate);
}
