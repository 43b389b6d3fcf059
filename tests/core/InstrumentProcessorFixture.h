#pragma once

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "tests/core/ProcessorFixture.h"
#include "tests/support/TestInstrument.h"

// Makes the tiny generated instrument the user's sample library in a
// temporary home, as the README's run command does; returns the generator's
// error, empty on success.
inline juce::String installTinyInstrument (const TemporaryHome& home)
{
    LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                              home.folder().getChildFile ("AppData"));
    const auto instrument = home.folder().getChildFile ("Instrument");
    auto error = makeTinyTestInstrument (instrument);
    KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
    KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");
    return error;
}

// A processor test whose user has the tiny generated instrument installed,
// so notes sound as a user's first notes do.
class InstrumentProcessorTest : public ProcessorTest
{
public:
    static juce::MidiBuffer note (int key, bool on, int offset = 0)
    {
        juce::MidiBuffer midi;
        midi.addEvent (on ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, key),
                       offset);
        return midi;
    }

protected:
    InstrumentProcessorTest() : generatorError (installTinyInstrument (home)) {}

    ~InstrumentProcessorTest() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

    juce::String generatorError;
};
