#pragma once

#include "core/Zuno3AudioProcessor.h"
#include "engine/KSControlModule.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <vector>

// A host play head whose answers a test sets block by block.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! answers)
            return {};
        return info;
    }

    bool answers = true;
    PositionInfo info;
};

// Records every event the engine dispatches, with the engine-rate sample at
// which it was played.
class RecordingControlModule : public KSControlModule
{
public:
    explicit RecordingControlModule (KSInstrument& e) : KSControlModule (e) {}

    struct Played
    {
        int64_t engineSample;
        KSEngineEvent event;
    };

    void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command) override
    {
        if (played.size() < played.capacity())
            played.push_back ({ (int64_t) runningSampleCount + event.sampleOffset, event });
        command.type = KSVoiceCommand::none;
    }

    std::vector<Played> played = reserved();

private:
    static std::vector<Played> reserved()
    {
        std::vector<Played> v;
        v.reserve (1024);
        return v;
    }
};

class ProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
};
