/*
 * Loads the built plug-in through JUCE's hosting classes and checks that its saved state survives
 * a round trip, once as VST3 and once as VST. The fixture finds the binary and keeps its
 * description, from which create() makes a prepared instance whenever the test needs one. The test
 * moves the parameters of one instance, hands its chunk to a second and the second's chunk to a
 * third. Each instance runs one silent block before its values or chunk are read.
 */
#include "tests/support/BuildTree.h"
#include "tests/support/TestFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
    class HostedStateTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            formats.addDefaultFormats();
            const auto artefacts = builtArtefactsDir();
            const auto file = GetParam() == 0 ? artefacts.getChildFile ("VST3/ZUNO3.vst3")
                                              : artefacts.getChildFile ("VST/ZUNO3.so");
            const juce::String formatName = GetParam() == 0 ? "VST3" : "VST";
            ASSERT_TRUE (file.exists()) << file.getFullPathName();
            for (auto* f : formats.getFormats())
                if (f->getName() == formatName)
                {
                    juce::OwnedArray<juce::PluginDescription> found;
                    f->findAllTypesForFile (found, file.getFullPathName());
                    ASSERT_EQ (found.size(), 1);
                    // The array owns the descriptions it found and deletes them at the end of this
                    // scope, so the one needed is copied into the fixture.
                    description = *found[0];
                }
        }

        std::unique_ptr<juce::AudioPluginInstance> create()
        {
            juce::String error;
            auto instance = formats.createPluginInstance (description, 48000.0, 256, error);
            // ASSERT_NE cannot be used in a function that returns a value, so the failure is only
            // recorded here and the callers check for null themselves.
            EXPECT_NE (instance, nullptr) << error;
            if (instance != nullptr)
                instance->prepareToPlay (48000.0, 256);
            return instance;
        }

        static void block (juce::AudioPluginInstance& p)
        {
            // At least two channels, even when the plug-in reports fewer outputs; the 256 samples
            // match what create() prepared.
            juce::AudioBuffer<float> buffer (juce::jmax (2, p.getTotalNumOutputChannels()), 256);
            buffer.clear();
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
        }

        // The instrument's own parameters: the VST3 wrapper adds its MIDI
        // controller stand-ins and a bypass switch, which are not ours.
        static juce::Array<juce::AudioProcessorParameter*> own (juce::AudioPluginInstance& p)
        {
            juce::Array<juce::AudioProcessorParameter*> result;
            for (auto* parameter : p.getParameters())
                if (const auto name = parameter->getName (100); ! name.startsWith ("MIDI CC ") && name != "Bypass")
                    result.add (parameter);
            return result;
        }

        static std::map<juce::String, float> values (juce::AudioPluginInstance& p)
        {
            std::map<juce::String, float> result;
            for (auto* parameter : own (p))
                result[parameter->getName (100)] = parameter->getValue();
            return result;
        }

        // Declared first so that JUCE is initialised before the format manager is used and shut
        // down only after it is gone.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        juce::AudioPluginFormatManager formats;
        juce::PluginDescription description;
    };
}

// As a host saves a project and opens it again: every parameter away from its
// default, the chunk saved, a new instance restored from it.
TEST_P (HostedStateTest, EveryParameterSurvivesTheChunk)
{
    auto first = create();
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (own (*first).size(), 217);

    // The ends of every range are exact for floats, ints and switches alike.
    for (auto* parameter : own (*first))
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
    block (*first);

    // Read after the block, so the reference is what the instance settled on and not what was
    // asked of it.
    const auto set = values (*first);
    int changed = 0;
    // A default of 0.3 was sent to 1.0 and one of 0.5 to 0.0, so a move that held is at least half
    // the range. A difference under the threshold means the parameter was pulled back to its
    // default.
    for (auto* parameter : own (*first))
        changed += std::abs (parameter->getValue() - parameter->getDefaultValue()) > 1.0e-4f ? 1 : 0;
    EXPECT_GT (changed, 200) << "linked rules may pull a few back, not most";

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    auto second = create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    block (*second);

    const auto restored = values (*second);
    ASSERT_EQ (restored.size(), set.size());
    for (const auto& [name, value] : set)
    {
        // The bender is never saved and every restore centres it and the
        // transposition again.
        if (name == "M-Pitch Bend" || name == "S-Transpose")
            continue;
        EXPECT_NEAR (restored.at (name), value, 1.0e-4f) << name;
    }

    // From then on the chunk is a fixed point.
    juce::MemoryBlock again;
    // The fixed point is tested from the second chunk, not the first: a restore centres the
    // transposition, so the first chunk may hold a value that no restored instance writes again.
    second->getStateInformation (again);
    auto third = create();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int) again.getSize());
    block (*third);
    juce::MemoryBlock last;
    third->getStateInformation (last);
    EXPECT_EQ (last, again);
}

INSTANTIATE_TEST_SUITE_P (Binaries, HostedStateTest, ::testing::Values (0, 1),
                          [] (const auto& info) { return std::string (info.param == 0 ? "VST3" : "VST2"); });
