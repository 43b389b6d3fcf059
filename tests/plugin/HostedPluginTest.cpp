/*
 * Loads the built VST3 and VST2 binaries through JUCE's hosting and checks the basics a host
 * relies on: description, playback, repeated loading, state and editor. The fixture scans the
 * chosen binary once per test and keeps its description, from which each test creates its own
 * instances. Playback goes through one helper that sends notes and a controller in each block and
 * checks that the output is finite. The tests prepare an instance before playing it and release it
 * afterwards.
 */
#include "tests/support/BuildTree.h"
#include "tests/support/TestFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    juce::File artefacts() { return builtArtefactsDir(); }

    struct Binary
    {
        // Compared with the name JUCE gives the format, which is "VST" for VST2.
        const char* formatName;
        juce::File file;
    };

    std::vector<Binary> binaries()
    {
        return { { "VST3", artefacts().getChildFile ("VST3/ZUNO3.vst3") },
                 { "VST", artefacts().getChildFile ("VST/ZUNO3.so") } };
    }

    class HostedPluginTest : public ::testing::TestWithParam<int>
    {
    protected:
        // Leaves a description ready for create(). A fatal failure here keeps the test body from
        // running, so the tests can rely on the description being filled in.
        void SetUp() override
        {
            formats.addDefaultFormats();
            binary = binaries()[(size_t) GetParam()];
            // A VST3 on Linux is a folder, so the check is for existence, not for a regular file.
            ASSERT_TRUE (binary.file.exists()) << binary.file.getFullPathName();

            juce::AudioPluginFormat* format = nullptr;
            for (auto* f : formats.getFormats())
                if (f->getName() == binary.formatName)
                    format = f;
            // Stays null when the framework was built without hosting for this format.
            ASSERT_NE (format, nullptr);

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, binary.file.getFullPathName());
            ASSERT_EQ (found.size(), 1);
            // Copied, because the array deletes its entries when SetUp returns.
            description = *found[0];
        }

        // May return null. ASSERT macros need a function returning void, so this one only records
        // the failure with its message, and the callers stop on null themselves.
        std::unique_ptr<juce::AudioPluginInstance> create (double rate, int block)
        {
            juce::String error;
            auto instance = formats.createPluginInstance (description, rate, block, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        // Each block holds a whole note and a controller change. With 97 samples the note starts
        // at 0, the controller comes at 48 and the note ends at 96; with one sample all three fall
        // on offset 0, in the order they were added. A sample that is not finite ends this helper,
        // not the calling test.
        static void playBlocks (juce::AudioPluginInstance& p, int blockSize, int blocks)
        {
            juce::AudioBuffer<float> buffer (juce::jmax (2, p.getTotalNumOutputChannels()), blockSize);
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                juce::MidiBuffer midi;
                // The keys climb from 40 and wrap after 24 blocks, so they stay within 40 to 63.
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + b % 24, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + b % 24), blockSize - 1);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), blockSize / 2);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
            }
        }

        // Declared before the format manager so that it is destroyed after it: the framework must
        // outlive what the hosting code holds.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        juce::AudioPluginFormatManager formats;
        Binary binary;
        juce::PluginDescription description;
    };
}

TEST_P (HostedPluginTest, DescribesAStereoInstrument)
{
    // JUCE's VST2 host names a plug-in after its file; the name it reports is the descriptive one.
    EXPECT_EQ (GetParam() == 1 ? description.descriptiveName : description.name, "Kelvane Guitar ZU");
    EXPECT_EQ (description.manufacturerName, "Kelvane Sound");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (description.version.startsWith ("4.0.1")) << description.version; // VST2 hosts show 4.0.1.0
    EXPECT_EQ (description.numOutputChannels, 2);

    auto p = create (44100.0, 512);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Kelvane Guitar ZU");
    if (GetParam() == 1)
    {
        // The plug-in reports its version itself, not only through the module.
        auto* vst2 = static_cast<juce::AudioPluginInstance*> (p.get());
        juce::PluginDescription own;
        vst2->fillInPluginDescription (own);
        EXPECT_TRUE (own.version.startsWith ("4.0.1")) << own.version;
        EXPECT_EQ (p->getNumPrograms(), 1);

        // Pins are numbered in each direction.
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (p->getInputChannelName (i), juce::String (i + 1));
            EXPECT_EQ (p->getOutputChannelName (i), juce::String (i + 1));
        }
    }
}

TEST_P (HostedPluginTest, PlaysAtEveryRateAndOddBlockSizes)
{
    // One instance per rate is prepared again for each block size, so it also has to cope with
    // growing from one sample to 4096, well beyond the 512 it was created with.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 32000.0, 88200.0, 64000.0 })
    {
        auto p = create (rate, 512);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (rate);
        EXPECT_TRUE (p->acceptsMidi());

        for (int block : { 1, 97, 333, 512, 1023, 4096 })
        {
            p->setRateAndBufferSizeDetails (rate, block);
            p->prepareToPlay (rate, block);
            playBlocks (*p, block, 8);
            p->releaseResources();
        }
    }
}

TEST_P (HostedPluginTest, OpensAndClosesRepeatedly)
{
    // Each pass destroys its instance before the next is created.
    for (int i = 0; i < 10; ++i)
    {
        auto p = create (44100.0, 256);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (44100.0, 256);
        playBlocks (*p, 256, 2);
        p->releaseResources();
    }
}

TEST_P (HostedPluginTest, StateRoundTripsIntoANewInstance)
{
    auto first = create (48000.0, 256);
    ASSERT_NE (first, nullptr);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    // Two empty states would compare equal below and prove nothing.
    ASSERT_GT (state.getSize(), 8u);

    auto second = create (48000.0, 256);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    second->getStateInformation (again);
    // Compares byte for byte, so saving must give the same result for the same settings.
    EXPECT_EQ (again, state);

    // Garbage from a host changes nothing and never crashes.
    const char junk[] = "VC2!\xff\xff\xff\x7fnot xml at all";
    // sizeof counts the closing zero: 23 bytes, made of the four-byte tag, four bytes in the place
    // of the length and 15 of text that is not XML.
    second->setStateInformation (junk, (int) sizeof (junk));
    second->setStateInformation (nullptr, 0);
    juce::MemoryBlock after;
    second->getStateInformation (after);
    // Compared with the state restored earlier, so a reset to defaults would be noticed wherever
    // that state differs from them.
    EXPECT_EQ (after, state);
}

TEST_P (HostedPluginTest, EditorOpensAndCloses)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";

    auto p = create (44100.0, 512);
    ASSERT_NE (p, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        // The caller owns the editor. It must be deleted before the instance, and before the next
        // pass, since JUCE hands back the existing editor while one is open.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        editor.reset();
    }
}

// The suffix names the format in the test's name instead of a bare index.
INSTANTIATE_TEST_SUITE_P (Binaries, HostedPluginTest, ::testing::Values (0, 1),
                          [] (const auto& info) { return std::string (info.param == 0 ? "VST3" : "VST2"); });
