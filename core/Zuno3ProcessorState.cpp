#include "core/Zuno3AudioProcessor.h"

#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"

// Parameter road and host state of the processor.

void Zuno3AudioProcessor::setParameterFromControl (int index, float value, KSAutomationControl* sender)
{
    if (index < 0 || index >= KFGParameterList::numParameters)
        return;
    parameterList.setParameterValue (index, value);
    auto* entry = parameterList.getParameter (index);
    if (entry == nullptr)
        return;
    entry->markControlsChanged (sender);
    if (entry->savedInState && entry->tracksModified)
        parameterList.updateModifiedFlag (index);
}

// Runs on the audio thread too (players, host transport): the editor is
// known from the controller's flag, not the framework's editor lock, and the
// controls are flagged through lists that never lock or allocate.
void Zuno3AudioProcessor::setParameterNotifying (int index, float value, bool markModified)
{
    if (index < 0 || index >= KFGParameterList::numParameters)
        return;
    parameterList.setParameterValue (index, value);
    if (! controller.editorOpen.load())
        return;
    auto* entry = parameterList.getParameter (index);
    if (entry == nullptr)
        return;
    entry->markControlsChanged (nullptr);
    if (markModified && entry->savedInState && entry->tracksModified)
        parameterList.updateModifiedFlag (index);
}

bool Zuno3AudioProcessor::saveStateToFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::ScopedLock hostCall (hostCallLock);
    const auto state = parameterList.createStateXml();
    return state != nullptr && KSAtomicFile::replaceWithText (juce::File (path), state->toString());
}

bool Zuno3AudioProcessor::loadStateFromFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;
    // A state file is a few hundred kilobytes; anything far larger is not one.
    const auto state = KSXmlReader::parse (juce::File (path), maxStateBytes);
    if (state == nullptr)
        return false;

    if (! state->hasTagName (KFGParameterList::stateTag))
        return false;
    const juce::ScopedLock hostCall (hostCallLock);
    waitForLoadToFinish();
    if (! parameterList.restoreStateXml (state.get()))
        return false;
    parameterList.getGlobalPresets().setCurrentPreset (path, true);
    return true;
}

//==============================================================================
void Zuno3AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock hostCall (hostCallLock);
    if (const auto state = parameterList.createStateXml())
        copyXmlToBinary (*state, destData);
}

std::unique_ptr<juce::XmlElement> Zuno3AudioProcessor::parseStateChunk (const void* data, int sizeInBytes)
{
    // "VC2!", a little-endian length, the text and a zero byte.
    if (data == nullptr || sizeInBytes < 9 || sizeInBytes > maxStateBytes)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > 0x7fffffffu)
        return {};
    const auto taken = (int) juce::jmin ((juce::uint32) (sizeInBytes - 8), length);
    auto state = KSXmlReader::parse (juce::String::fromUTF8 (bytes + 8, taken));
    // Another plug-in's chunk in the same wrapper is not ours.
    if (state == nullptr || ! state->hasTagName (KFGParameterList::stateTag))
        return {};
    return state;
}

void Zuno3AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not a state document is refused and changes nothing.
    const auto state = parseStateChunk (data, sizeInBytes);
    if (state == nullptr)
        return;
    const juce::ScopedLock hostCall (hostCallLock);
    waitForLoadToFinish();
    parameterList.restoreStateXml (state.get());
}

void Zuno3AudioProcessor::waitForLoadToFinish()
{
    while (isThreadRunning())
        juce::Thread::sleep (2);
}

bool Zuno3AudioProcessor::waitForLoadToFinish (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (isThreadRunning())
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}
