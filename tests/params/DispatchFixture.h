#pragma once

#include "core/Zuno3AudioProcessor.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <gtest/gtest.h>

// A whole processor, prepared, with its first load finished: the dispatcher
// reaches the real engine, control module, effects and amp modules.
class DispatchTest : public ::testing::Test
{
protected:
    DispatchTest()
    {
        processor.waitForThreadToExit (-1);
        processor.prepareToPlay (44100.0, 512);
    }

    KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (processor); }
    void set (int index, float value) { list().setParameterValue (index, value); }
    float get (int index) { return list().getParameterValue (index); }
    // One short block through the amp rack, which applies what the dispatcher posted.
    void runAmpBlock()
    {
        float left[16] = {}, right[16] = {};
        AudioBlockPair block { left, right };
        Zuno3ProcessorAccess::ampModule (processor).processStereo (16, block);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    Zuno3AudioProcessor processor;
};

// The same processor with the tiny generated instrument installed first, so
// the voices that notes start really sound.
class SoundingDispatchTest : public ::testing::Test
{
protected:
    SoundingDispatchTest()
    {
        processor.waitForLoadToFinish();
        processor.prepareToPlay (44100.0, 512);
    }
    ~SoundingDispatchTest() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

    KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (processor); }

    // One host block; returns its peak.
    float block (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, buffer.getNumSamples());
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    juce::String generatorError { installTinyInstrument (home) };
    Zuno3AudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 512 };
};
