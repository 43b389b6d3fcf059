#pragma once

#include "core/KSConfigStore.h"
#include "core/LocalAppInfo.h"
#include "tests/core/ProcessorFixture.h"
#include "tools/KSInstrumentGenerator.h"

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
    InstrumentProcessorTest()
    {
        LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                                  home.folder().getChildFile ("AppData"));
        const auto instrument = home.folder().getChildFile ("Instrument");
        KSInstrumentGenerator::Options options;
        options.tiny = true;
        generatorError = KSInstrumentGenerator::generate (instrument, options);
        KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
        KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");
    }

    ~InstrumentProcessorTest() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

    juce::String generatorError;
};
