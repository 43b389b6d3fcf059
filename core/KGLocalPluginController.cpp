#include "core/KGLocalPluginController.h"

#include "engine/KSInstrument.h"

KGLocalPluginController::KGLocalPluginController (KSPluginExtAPI& p) : plugin (p) {}

namespace
{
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

    template <typename T, size_t N>
    bool pop (juce::AbstractFifo& fifo, std::array<T, N>& store, T& out)
    {
        const auto scope = fifo.read (1);
        if (scope.blockSize1 < 1)
            return false;
        out = store[(size_t) scope.startIndex1];
        return true;
    }
}

void KGLocalPluginController::postEditorMessage (int message)
{
    if (message >= 0 && message <= 26)
        push (messageFifo, messages, messageWrite, message);
}

int KGLocalPluginController::nextEditorMessage()
{
    int message = -1;
    return pop (messageFifo, messages, message) ? message : -1;
}

bool KGLocalPluginController::queueEvent (const KSEngineEvent& event)
{
    return push (eventFifo, events, eventWrite, event);
}

bool KGLocalPluginController::queueCommand (const KSVoiceCommand& command)
{
    return push (commandFifo, commands, commandWrite, command);
}

void KGLocalPluginController::processPendingCommands (KSInstrument& engine)
{
    KSEngineEvent event;
    while (pop (eventFifo, events, event))
        engine.handleEvent (event);

    KSVoiceCommand command;
    while (pop (commandFifo, commands, command))
        if (command.type >= KSVoiceCommand::start && command.type <= KSVoiceCommand::fadeOutAll
            && command.type != KSVoiceCommand::releaseReported)
            engine.dispatchCommand (command);
}
