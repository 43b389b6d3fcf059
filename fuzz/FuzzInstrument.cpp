/*
 * Points the home directory and the data roots into the fuzz folder, generates the instrument
 * there and records its path in the configuration. All of it runs in one static initialiser, so
 * later calls only return the folder.
 */
#include "fuzz/FuzzInstrument.h"

#include "fuzz/FuzzSupport.h"

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "tools/KSInstrumentGenerator.h"

#include <cstdlib>

const juce::File& FuzzInstrument::install()
{
    static const juce::File folder = [] {
        const auto home = FuzzSupport::folder().getChildFile ("home");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        LocalAppInfo::getInstance().setDataRoots (home.getChildFile ("Documents"), home.getChildFile ("AppData"));
        const auto instrument = home.getChildFile ("Instrument");
        KSInstrumentGenerator::Options options;
        options.tiny = true;
        // The generator reports failure as text, so an empty result means success.
        FuzzSupport::require (KSInstrumentGenerator::generate (instrument, options).isEmpty(), "cannot make the instrument");
        KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
        KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");
        return instrument;
    }();
    return folder;
}
