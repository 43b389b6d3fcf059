#include "core/Zuno3AudioProcessor.h"

// Sub-instrument selection, the loading thread and the sample-folder switch.

bool Zuno3AudioProcessor::setInstrumentPath (const juce::String&)
{
    return false;
}

void Zuno3AudioProcessor::selectSubInstrument (const juce::String& code, bool)
{
    if (isThreadRunning())
        waitForThreadToExit (-1);

    subInstrumentName = code;
    startThread();
}

void Zuno3AudioProcessor::run()
{
    setBusy (true);
    engine.name = subInstrumentName;

    // The sample database loader arrives with the sample-content work.
    statusText = "NotLoaded";
    lastLoadResult = 7;

    setBusy (false);
    sendChangeMessage();
}
