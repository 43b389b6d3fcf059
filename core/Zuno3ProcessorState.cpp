#include "core/Zuno3AudioProcessor.h"

// Parameter road and host state of the processor.

void Zuno3AudioProcessor::setParameterFromControl (int index, float value, KSAutomationControl*)
{
    if (index < 0 || index >= KFGParameterList::numParameters)
        return;
    parameterList.setParameterValue (index, value);
}

void Zuno3AudioProcessor::setParameterNotifying (int index, float value, bool)
{
    if (index < 0 || index >= KFGParameterList::numParameters)
        return;
    parameterList.setParameterValue (index, value);
}

bool Zuno3AudioProcessor::saveStateToFile (const juce::String&) { return false; }
bool Zuno3AudioProcessor::loadStateFromFile (const juce::String&) { return false; }

//==============================================================================
void Zuno3AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("KEG_STATE");
    state.setAttribute ("DBName", subInstrumentName);
    copyXmlToBinary (state, destData);
}

void Zuno3AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not our state document is refused and changes nothing.
    if (data == nullptr || sizeInBytes <= 8)
        return;
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("KEG_STATE"))
        return;
}
