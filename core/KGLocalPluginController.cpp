/*
 * Carries work both ways between the editor and the engine through four ring buffers. Engine
 * events and voice commands are queued from any thread and taken out at the start of a render,
 * where two flags for pedal and counter requests are also consumed. Display notes and editor
 * messages flow the other way and are drained on the message thread, by the timer or by an
 * asynchronous wake-up. That drain keeps the list of sounding notes, checks it against the
 * engine's record of busy strings and passes messages to the receiver. The timer also polls
 * controls and runs deferred parameter list work, all under a host call lock that it only tries to
 * take.
 */
#include "core/KGLocalPluginController.h"

#include "base/KSMidiKeyboardState.h"
#include "base/KSPluginExtAPI.h"
#include "engine/KSCtrlTables.h"
#include "engine/KSInstrument.h"
#include "params/KFGLocalCtrlModule.h"
#include "params/KFGParameterList.h"
#include "tab/KSTabPlayer.h"

#include <algorithm>

namespace KGControllerDetail
{
    // AbstractFifo allows one writer at a time, so the lock makes writers take turns. The scope
    // publishes the slot when it is destroyed, after the item is stored and before the lock is
    // released. On a full ring the item is dropped and the caller gets false.
    template <typename T, size_t N>
    bool push (juce::AbstractFifo& fifo, std::array<T, N>& store, juce::SpinLock& writeLock, const T& item)
    {
        const juce::SpinLock::ScopedLockType lock (writeLock);
        const auto scope = fifo.write (1);
        if (scope.blockSize1 < 1)
            return false;
        store[(size_t) scope.startIndex1] = item;
        return true;
    }

    // Takes no lock, so each ring must have a single reading thread: the render for events and
    // commands, the message thread for messages and display notes. On an empty ring `out` keeps
    // its old value.
    template <typename T, size_t N>
    bool pop (juce::AbstractFifo& fifo, std::array<T, N>& store, T& out)
    {
        const auto scope = fifo.read (1);
        if (scope.blockSize1 < 1)
            return false;
        out = store[(size_t) scope.startIndex1];
        return true;
    }

    // Compares only what identifies a note, so a release matches its start even where other fields
    // of the two commands differ.
    bool sameSoundingNote (const KSVoiceCommand& a, const KSVoiceCommand& b)
    {
        return a.transpose == b.transpose && a.string == b.string && a.fret == b.fret;
    }
}

KGLocalPluginController::KGLocalPluginController (KSPluginExtAPI& p) : plugin (p)
{
    soundingNotes.reserve (256);
    // Without a message loop (command-line tools, engine tests) nobody polls.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (100);
}

KGLocalPluginController::~KGLocalPluginController()
{
    // Both callbacks use members of this object, so neither may remain scheduled once destruction
    // goes on.
    stopTimer();
    cancelPendingUpdate();
}

void KGLocalPluginController::wakeMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || ! editorOpen.load())
        return;
    // Posting may allocate: the audio thread (known from its first block on;
    // until then nobody posts) leaves its records for the timer.
    const auto audioThread = audioThreadId.load();
    if (audioThread == nullptr || audioThread == juce::Thread::getCurrentThreadId())
        return;
    // Triggers that arrive before the callback runs merge into one update, which is enough because
    // the drain empties both rings.
    triggerAsyncUpdate();
}

void KGLocalPluginController::postEditorMessage (int message)
{
    // The lower bound also keeps -1 free as the empty answer of nextEditorMessage.
    if (message < 0 || message > 26)
        return;
    if (KGControllerDetail::push (messageFifo, messages, messageWrite, message))
        wakeMessageThread();
}

int KGLocalPluginController::nextEditorMessage()
{
    int message = -1;
    return KGControllerDetail::pop (messageFifo, messages, message) ? message : -1;
}

bool KGLocalPluginController::queueEvent (const KSEngineEvent& event)
{
    return KGControllerDetail::push (eventFifo, events, eventWrite, event);
}

bool KGLocalPluginController::queueCommand (const KSVoiceCommand& command)
{
    return KGControllerDetail::push (commandFifo, commands, commandWrite, command);
}

bool KGLocalPluginController::postNoteDisplay (const KSVoiceCommand& command)
{
    const bool queued = KGControllerDetail::push (displayFifo, displayNotes, displayWrite, command);
    if (queued)
        wakeMessageThread();
    return queued;
}

void KGLocalPluginController::processPendingCommands (KSInstrument& engine)
{
    // Stored before any work is done, so that notes posted by the handling below are already
    // recognised as coming from the audio thread and do not post a framework message.
    audioThreadId = juce::Thread::getCurrentThreadId();

    KSEngineEvent event;
    // All events go before all commands, whatever order they were queued in across the two rings;
    // order holds only within a ring.
    while (KGControllerDetail::pop (eventFifo, events, event))
        engine.handleEvent (event);

    KSVoiceCommand command;
    while (KGControllerDetail::pop (commandFifo, commands, command))
    {
        switch (command.type)
        {
            case KSVoiceCommand::start:
            case KSVoiceCommand::release:
            case KSVoiceCommand::stopString:
            case KSVoiceCommand::releaseAll:
            case KSVoiceCommand::fadeOutAll:
                // Post-processing, the MIDI echo and the pool, as for any command.
                engine.dispatchCommand (command);
                break;
            // Sequencer commands become writes to parameter 413, 1 for on and 0 for off, instead
            // of going to the engine.
            case KSVoiceCommand::sequencerOn:
                plugin.setParameterNotifying (413, 1.0f, true);
                break;
            case KSVoiceCommand::sequencerOff:
                plugin.setParameterNotifying (413, 0.0f, true);
                break;
            // The command has already left the ring, so a tab command that finds no list or no
            // player is dropped, not kept for later.
            default:
                // Tab transport (18..26) from the tab page.
                if (command.type >= KSVoiceCommand::tabFirst && command.type <= KSVoiceCommand::tabLast
                    && parameterList != nullptr && parameterList->tabPlayer != nullptr)
                    parameterList->tabPlayer->handleCommand (command);
                break;
        }
    }

    // The exchange reads and clears in one step: a request made after it stays set for the next
    // render, and several made before it count as one.
    if (holdPedalPending.exchange (false))
        engine.updatePlayingVoices (2, -1.0f, -1, -1, -1);
    if (cycleResetPending.exchange (false))
        engine.resetCycleCounters();
}

//==============================================================================
void KGLocalPluginController::timerCallback()
{
    // Never waits for a host call in progress. The tick is skipped whole, and the queues keep
    // their contents for the next one 100 ms later.
    const juce::ScopedTryLock hostCall (plugin.hostCallLock);
    if (! hostCall.isLocked())
        return;
    drainEditorQueues();
    refreshControls();
    if (parameterList != nullptr)
        parameterList->sendPendingChangeMessage();
    if (parameterList != nullptr && parameterList->tabPlayer != nullptr)
        parameterList->tabPlayer->collectRetiredSongs();
    if (parameterList != nullptr && parameterList->hasPendingStructuralWork())
        parameterList->runPendingStructuralWork();
}

void KGLocalPluginController::handleAsyncUpdate()
{
    const juce::ScopedTryLock hostCall (plugin.hostCallLock);
    if (! hostCall.isLocked())
    {
        // Asks again because the wake-up is used up by this call; otherwise the records would wait
        // for the timer.
        triggerAsyncUpdate();
        return;
    }
    drainEditorQueues();
}

void KGLocalPluginController::drainEditorQueues()
{
    KSVoiceCommand note;
    while (KGControllerDetail::pop (displayFifo, displayNotes, note))
    {
        switch (note.type)
        {
            case KSVoiceCommand::start:
                // Starts are not checked for duplicates: the same note started twice is listed
                // twice, and one release removes both entries.
                soundingNotes.push_back (note);
                // The low 8 bits of the word hold one flag per string and the rest is the render
                // number, so the shift leaves the number alone. A newer note on a string
                // overwrites the older mark.
                if (note.string >= 0 && note.string < 6 && soundingStrings != nullptr)
                    shownSince[(size_t) note.string] = soundingStrings->load (std::memory_order_acquire) >> 8;
                break;
            case KSVoiceCommand::release:
            case KSVoiceCommand::stopString:
                soundingNotes.erase (std::remove_if (soundingNotes.begin(), soundingNotes.end(),
                                                     [&note] (const KSVoiceCommand& s) {
                                                         return KGControllerDetail::sameSoundingNote (s, note);
                                                     }),
                                     soundingNotes.end());
                break;
            case KSVoiceCommand::releaseAll:
            case KSVoiceCommand::fadeOutAll:
                soundingNotes.clear();
                break;
            default:
                break;
        }
    }

    // Without an open editor the messages are dropped here.
    for (int type = nextEditorMessage(); type >= 0; type = nextEditorMessage())
        dispatchEditorMessage (type);

    // Runs after the display ring is empty, so notes just taken in are judged too. The message is
    // dispatched directly, as this is already the message thread and a full ring could refuse it.
    if (dropSilentNotes())
        dispatchEditorMessage (KSCtrl::heldNotesChanged);
}

bool KGLocalPluginController::dropSilentNotes()
{
    if (soundingStrings == nullptr || soundingNotes.empty())
        return false;
    // A note is posted before or during the render that starts its voice, so
    // only a render numbered past the one current when the note was taken in
    // has seen that voice: a silent string in an earlier render says nothing.
    const uint64_t state = soundingStrings->load (std::memory_order_acquire);
    const uint64_t render = state >> 8;
    const auto silent = [&] (const KSVoiceCommand& n) {
        if (n.string < 0 || n.string >= 6)
            return false;
        // Example: state 0x0A05 is render 10 with strings 0 and 2 playing. A note on string 1
        // taken in at render 9 goes, since 10 > 9 and bit 1 is clear; one taken in at render 10
        // stays until a later render. Notes outside strings 0 to 5 are never dropped here and need
        // a release or a clear.
        return render > shownSince[(size_t) n.string] && (state & (uint64_t (1) << n.string)) == 0;
    };
    const auto before = soundingNotes.size();
    soundingNotes.erase (std::remove_if (soundingNotes.begin(), soundingNotes.end(), silent), soundingNotes.end());
    return soundingNotes.size() != before;
}

void KGLocalPluginController::dispatchEditorMessage (int type)
{
    if (plugin.getActiveEditor() == nullptr)
        return;
    // The colour mode is updated before the receiver is told, so a page that reads it while
    // handling the message sees the new value.
    if (type == 16 || type == 19)
        updateKeyboardColourMode();
    if (receiver != nullptr)
        receiver->editorMessage (type);
}

void KGLocalPluginController::refreshControls()
{
    if (parameterList == nullptr)
        return;
    // Indices without a parameter return null and are skipped; the registry is polled after the
    // parameters' own controls.
    for (int i = 0; i < KFGParameterList::numParameters; ++i)
        if (auto* entry = parameterList->getParameter (i))
            entry->pollControls();
    parameterList->registry->pollAll();
}

void KGLocalPluginController::updateKeyboardColourMode()
{
    if (parameterList == nullptr)
        return;
    const bool strumMode = parameterList->isOn (KFGParameterList::strumToggle);
    const auto* control = parameterList->ctrlModule;
    const bool capoForce = control != nullptr && control->isCapoForcePending();
    // Without a control module the articulation counts as 96, which selects no special colour
    // below.
    const int articulation = control != nullptr ? control->getArticulation() : 96;

    int mode = 0;
    // Strum mode wins over everything: with strum on, a pending capo force and articulation 97,
    // the mode is 1. With strum off the capo gives 3, then articulation 97 gives 2, and the rest
    // is 0.
    if (capoForce && ! strumMode)
        mode = 3;
    else if (strumMode)
        mode = 1;
    else if (articulation == 97)
        mode = 2;
    keyboardColourMode = mode;
    if (plugin.keyboardState != nullptr)
        plugin.keyboardState->setColourMode (mode);
}
