#pragma once

#include "core/Zuno3AudioProcessor.h"
#include "tests/support/TestFolders.h"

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

    KFGParameterList& list() { return processor.parameterList; }
    void set (int index, float value) { list().setParameterValue (index, value); }
    float get (int index) { return list().getParameterValue (index); }
    // One short block through the amp rack, which applies what the dispatcher posted.
    void runAmpBlock()
    {
        float left[16] = {}, right[16] = {};
        AudioBlockPair block { left, right };
        processor.ampModule.processStereo (16, block);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    Zuno3AudioProcessor processor;
};
