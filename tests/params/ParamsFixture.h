#pragma once

#include "core/KGLocalPluginController.h"
#include "core/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "params/KFGParameterList.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <memory>

// A processor stand-in with nothing but the extension interface.
class FakeProcessor : public KSPluginExtAPI
{
public:
    const juce::String getName() const override { return "fake"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void setParameterFromControl (int, float, KSAutomationControl*) override {}
    void setParameterNotifying (int, float, bool) override {}
    bool setInstrumentPath (const juce::String&) override { return false; }
    bool saveStateToFile (const juce::String&) override { return false; }
    bool loadStateFromFile (const juce::String&) override { return false; }
    void setBusy (bool) override {}
    bool isRenderingOffline() override { return false; }
    void renderMidiOffline (juce::AudioBuffer<float>&, const juce::MidiBuffer&) override {}
};

// A parameter list built the way the processor builds it, with the user's
// folders in a fresh temporary home.
class ParamsFixture : public ::testing::Test
{
protected:
    ParamsFixture();
    ~ParamsFixture() override;

    // Builds (again) the list; settings written before this are read.
    KFGParameterList& makeList();

    TemporaryHome home;
    FakeProcessor processor;
    int32_t channels[6] = { 5, 4, 3, 2, 1, 0 };
    KSInstrument engine { 1, 16384, nullptr, &processor, channels };
    KGLocalPluginController controller { processor };
    std::unique_ptr<KFGParameterList> list;
};
