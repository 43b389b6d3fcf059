#include "core/Zuno3AudioProcessor.h"

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "engine/KSSampleZone.h"

#include <algorithm>
#include <iostream>

// Sub-instrument selection, the loading thread and the sample-folder switch.

namespace
{
    bool isSubInstrumentCode (const juce::String& code)
    {
        auto& info = LocalAppInfo::getInstance();
        for (int i = 0; i < info.getSubInstrumentCount(); ++i)
            if (code == info.getSubInstrumentCode (i))
                return true;
        return false;
    }
}

void Zuno3AudioProcessor::showWarning (const juce::String& message)
{
    // Asynchronous box with the warning icon, over the open editor if any.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, juce::translate ("Warning"), message,
                                            juce::translate ("OK"), getActiveEditor());
}

bool Zuno3AudioProcessor::setInstrumentPath (const juce::String& folder)
{
    if (getInstanceCount() != 1 || diskManager->engineCount() != 1)
    {
        showWarning (juce::translate ("SetPathError1") + LocalAppInfo::getInstance().getProductCode()
                     + juce::translate ("SetPathError2"));
        return false;
    }

    if (folder == KSConfigStore::readConfigValue ("inst", "InstDir"))
    {
        showWarning (juce::translate ("SetPathError3"));
        return false;
    }

    if (! KSConfigStore::writeConfigValue ("inst", "InstDir", folder))
        return false;

    releaseInstruments();
    selectSubInstrument (engine.name, true);
    return true;
}

void Zuno3AudioProcessor::releaseInstruments()
{
    if (heldInstrument.isNotEmpty())
        diskManager->unloadInstrument (heldInstrument);
    if (heldCommon.isNotEmpty())
        diskManager->unloadInstrument (heldCommon);
    heldInstrument.clear();
    heldCommon.clear();
}

// The tuning path must name a tuning file of this sub-instrument; otherwise
// its default file in the Tune folder is used. Missing files change nothing.
void Zuno3AudioProcessor::applyTuningFor (const juce::String& code)
{
    const auto& path = parameterList.tunePath;
    const bool usable = path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile()
                        && juce::File (path).getFileExtension() == "." + code;
    if (! usable)
    {
        const auto folder = LocalAppInfo::getInstance().getTuneFolder();
        parameterList.tunePath = folder == juce::File() ? juce::String()
                                                         : folder.getChildFile ("Tune_Default." + code).getFullPathName();
    }
    if (parameterList.tunePath.isNotEmpty())
        diskManager->loadSampleInfos (parameterList.tunePath);
}

void Zuno3AudioProcessor::loadAllTunings()
{
    const auto folder = LocalAppInfo::getInstance().getTuneFolder();
    if (folder != juce::File())
    {
        const auto commonExtension = "." + LocalAppInfo::getInstance().getCommonInstrumentCode();
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "Tune*", juce::File::findFiles))
            if (entry.getFile().getFileExtension() == commonExtension)
                diskManager->loadSampleInfos (entry.getFile().getFullPathName());
    }
    if (parameterList.tunePath.isNotEmpty())
        diskManager->loadSampleInfos (parameterList.tunePath);
}

void Zuno3AudioProcessor::selectSubInstrument (const juce::String& code, bool reload)
{
    waitForLoadToFinish();

    // A name that is not one of ours would become part of a database path.
    const auto chosen = isSubInstrumentCode (code) ? code : LocalAppInfo::getInstance().getDefaultSubInstrumentCode();

    applyTuningFor (chosen);

    // Already loaded only when this engine's own last load of it succeeded.
    if (! reload && chosen == engine.name && chosen == heldInstrument && lastLoadResult.load() == 0)
        return;

    setBusy (true);
    engine.voicePool.stopAllVoices();
    if (reload)
        releaseInstruments();
    engine.name = chosen;
    subInstrumentName = chosen;
    // Silent from the selection to the end of the load, without a gap.
    startSampleLoading();
    setBusy (false);
}

void Zuno3AudioProcessor::startSampleLoading()
{
    // The load's busy section starts here, not on the thread: on a busy
    // machine the thread may start late, and blocks before it would play
    // notes into an instrument that is not there yet. (No load runs now: a
    // section still held is one whose thread never ran, and it ends here.)
    endLoadBusySection();
    setBusy (true);
    loadHoldsBusy = true;
    loadPendingForPrepare = true;
    if (! startThread (juce::Thread::Priority::high))
        endLoadBusySection();
}

void Zuno3AudioProcessor::endLoadBusySection()
{
    if (loadHoldsBusy.exchange (false))
        setBusy (false);
}

// A host may start rendering the moment it has prepared (a project opened and
// rendered at once), at any process level it likes: the first preparation
// after a load started waits for it. Preparation runs on the host's message
// or loading thread, never its audio thread, so a live session only waits as
// it does for any instrument that loads when inserted.
void Zuno3AudioProcessor::waitForLoadBeforePlaying()
{
    if (! loadPendingForPrepare.exchange (false) || ! isThreadRunning())
        return;
    ++prepareLoadWaits;
    if (waitForLoadToFinish (prepareLoadWaitMs))
        return;
    ++prepareLoadWaitsTimedOut;
    juce::Logger::writeToLog ("prepareToPlay: the instrument is still loading after "
                              + juce::String (prepareLoadWaitMs / 1000)
                              + " s; blocks stay silent until it has loaded, offline ones wait for it");
}

int Zuno3AudioProcessor::loadDatabase (const juce::File& folder, const juce::String& code, juce::String& held)
{
    const auto file = folder.getChildFile (code + "_DBConfig.cf");
    // A processor going away asks the thread to exit: the load stops at the
    // next sample and keeps nothing, so the destructor never waits for a
    // whole instrument.
    juce::StringArray errors;
    const int result = diskManager->loadInstrument (file, code, bufferSize, engine, &errors,
                                                    [this] { return threadShouldExit(); });
    if (result != 0)
    {
        if (! threadShouldExit() && ! errors.isEmpty())
            juce::Logger::writeToLog ("loading " + code + ": " + errors.joinIntoString ("; "));
        return result;
    }

    // The manager counted one more use; this engine keeps exactly one.
    if (held.isNotEmpty())
        diskManager->unloadInstrument (held);
    held = code;
    return 0;
}

void Zuno3AudioProcessor::run()
{
    // The thread's name is longer than the 15 characters Linux keeps, which
    // would leave the process's name on it in ps, gdb and perf.
    juce::Thread::setCurrentThreadName (("ZUNO loading " + getThreadName().fromLastOccurrenceOf (" ", false, false)).substring (0, 15));
    // Silent while loading: the busy section began when the load started. The
    // disk thread keeps streaming for the other instances: nothing here needs
    // it paused (the voice rebuild waits for a pass boundary on its own).
    for (int waited = 0; waited < loaderStartDelayMs.load() && ! threadShouldExit(); waited += 5)
        juce::Thread::sleep (5);

    juce::String status;
    const auto instDir = KSConfigStore::readConfigValue ("inst", "InstDir");
    const bool noFolder = KSConfigStore::isMiss (instDir) || ! juce::File::isAbsolutePath (instDir);
    if (KSConfigStore::isMiss (instDir))
    {
        std::cout << "Get Inst Dir Error" << std::endl;
        status = "InstDir Read Error; ";
    }
    const juce::File folder = noFolder ? juce::File() : juce::File (instDir);

    // Without a folder nothing is opened: each load counts as a missing file.
    const auto load = [&] (const juce::String& code, juce::String& held)
    {
        if (threadShouldExit())
            return (int) KSLoadResult::interrupted;
        return noFolder ? (int) KSLoadResult::unreadableFile : loadDatabase (folder, code, held);
    };

    int errorCommon = 0;
    if (KSConfigStore::readConfigValue ("info", "HasCmInst").getIntValue() != 0)
    {
        errorCommon = load (LocalAppInfo::getInstance().getCommonInstrumentCode(), heldCommon);
        status += juce::String (errorCommon) + "; ";
    }

    // Torn down between databases: nothing more is loaded.
    const int errorMain = load (engine.name, heldInstrument);

    const int sum = errorCommon + errorMain;
    status += juce::String (sum) + "; ";

    if (sum == 0)
    {
        status = "Success";
        // Streaming voices hold as many channels as the widest recording
        // they may play: a stereo take on mono buffers fell silent after its head.
        int channels = LocalAppInfo::getInstance().getSampleChannelCount();
        for (const auto* zone : diskManager->getSampleZonesOfDatabases ({ heldInstrument, heldCommon }))
            channels = std::max (channels, zone->getChannels());
        engine.sampleChannelCount = std::min (channels, 2);
        // The new set is swapped in by whoever takes the pool next, which
        // also forgets the old voices' releases.
        engine.voicePool.rebuildVoices();
        loadAllTunings();
    }

    // A failed load leaves the instrument silent: say why where support can read it.
    if (sum != 0 && ! threadShouldExit())
        juce::Logger::writeToLog ("loading " + engine.name.get() + " failed: " + status);

    {
        const juce::ScopedLock lock (statusLock);
        statusText = status;
    }
    lastLoadResult = sum;

    endLoadBusySection();

    sendChangeMessage();
}
