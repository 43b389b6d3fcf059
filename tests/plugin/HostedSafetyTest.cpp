// The built binaries with the generated instrument installed: what a host's
// state and an offline render right after opening a project do to them.

#include "tests/plugin/HostTorture.h"
#include "tests/plugin/HostedBinaries.h"
#include "tests/support/TestFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
    class HostedSafetyTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            const auto installed = installTinyInstrumentWithTool();
            ASSERT_TRUE (installed.isEmpty()) << installed;
            formats.addDefaultFormats();
            description = HostedBinaries::describe (formats, GetParam());
            ASSERT_EQ (HostedBinaries::reportedName (description, GetParam()), "Kelvane Guitar ZU");
        }

        // A new instance as a host opens one; offline when the host renders a project.
        std::unique_ptr<juce::AudioPluginInstance> open (bool offline = false)
        {
            juce::String error;
            auto instance = formats.createPluginInstance (description, 48000.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;
            if (instance != nullptr)
            {
                instance->setNonRealtime (offline);
                instance->prepareToPlay (48000.0, 512);
            }
            return instance;
        }

        struct Heard
        {
            float firstBlockPeak = 0.0f, peak = 0.0f;
            bool finite = true;
            double pitch = 0.0;
        };

        // A note at the very first sample, held for half a second.
        static Heard play (juce::AudioPluginInstance& p, int key = 57)
        {
            Heard heard;
            juce::AudioBuffer<float> buffer (juce::jmax (2, p.getTotalNumOutputChannels()), 512);
            std::vector<float> left;
            for (int b = 0; b < 48; ++b)
            {
                buffer.clear();
                juce::MidiBuffer midi;
                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < 512; ++i)
                        heard.finite = heard.finite && std::isfinite (buffer.getSample (ch, i));
                if (! heard.finite)
                    return heard;
                const float peak = buffer.getMagnitude (0, 512);
                heard.firstBlockPeak = b == 0 ? peak : heard.firstBlockPeak;
                heard.peak = std::max (heard.peak, peak);
                left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            }
            heard.pitch = HostTorture::measurePitch (left.data() + 1440, 9600, 48000.0);
            return heard;
        }

        // Real time is silent while the instrument loads: plays until the note
        // sounds (or something is not finite), for a generous while at most.
        static Heard playOnceLoaded (juce::AudioPluginInstance& p)
        {
            Heard heard;
            for (int attempt = 0; attempt < 400 && heard.finite && heard.firstBlockPeak <= 0.0f; ++attempt)
            {
                heard = play (p);
                if (heard.firstBlockPeak <= 0.0f)
                    juce::Thread::sleep (5);
            }
            return heard;
        }

        static juce::MemoryBlock chunkWith (const juce::String& document)
        {
            juce::MemoryBlock chunk;
            if (auto xml = juce::parseXML (document))
                juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
            return chunk;
        }

        TemporaryHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        juce::AudioPluginFormatManager formats;
        juce::PluginDescription description;
    };
}

// Another plug-in's chunk (the framework wraps every plug-in's alike) is
// refused whole; absurd values come back within each row's range, and the
// instrument keeps sounding, finite and in tune.
TEST_P (HostedSafetyTest, StatesFromElsewhereChangeNothingOrStayInRange)
{
    auto p = open();
    ASSERT_NE (p, nullptr);
    const auto chunks = HostedBinaries::chunksOf (GetParam());
    const auto before = chunks.get (*p);
    ASSERT_GT (before.getSize(), 8u);

    chunks.set (*p, chunkWith ("<OTHER_STATE><Control ID=\"2\" Parameter=\"M-Pan\"/>"
                               "<Parameter Name=\"M-Master Vol\" Value=\"0.01\"/>"
                               "<Riff Ver=\"2.1\" Measures=\"1\" Name=\"Theirs\"/></OTHER_STATE>"));
    EXPECT_EQ (chunks.get (*p), before) << "nothing of another plug-in's state is taken";

    const Heard reference = playOnceLoaded (*p);
    ASSERT_GT (reference.peak, 0.05f);

    struct Case
    {
        const char* value;
        bool audible; // volumes clamped to 0 are silent, not broken
    };
    for (const auto& c : { Case { "1e30", true }, Case { "nan", true }, Case { "inf", true }, Case { "1e999", true },
                           Case { "-1e30", false }, Case { "-inf", true } })
    {
        SCOPED_TRACE (c.value);
        const juce::String v (c.value);
        chunks.set (*p, chunkWith ("<KEG_STATE><Parameter Name=\"M-Master Vol\" Value=\"" + v + "\"/>"
                                   "<Parameter Name=\"M-Mic 1 Vol\" Value=\"" + v + "\"/>"
                                   "<Parameter Name=\"M-Pan\" Value=\"" + v + "\"/>"
                                   "<Parameter Name=\"S-Strum Time\" Value=\"" + v + "\"/>"
                                   "<Parameter Name=\"Max Voices\" Value=\"" + v + "\"/></KEG_STATE>"));

        // What the plug-in now holds lies within each row's range.
        const auto held = chunks.get (*p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (held.getData(), (int) held.getSize());
        ASSERT_NE (xml, nullptr);
        const std::map<juce::String, std::pair<double, double>> ranges {
            { "M-Master Vol", { 0.0, 2.0 } }, { "M-Mic 1 Vol", { 0.0, 2.0 } }, { "M-Pan", { -100.0, 100.0 } },
            { "S-Strum Time", { 1.0, 1000.0 } }, { "Max Voices", { 32.0, 256.0 } },
        };
        for (auto* parameter : xml->getChildWithTagNameIterator ("Parameter"))
            if (const auto range = ranges.find (parameter->getStringAttribute ("Name")); range != ranges.end())
            {
                const auto text = parameter->getStringAttribute ("Value");
                const double x = text.getDoubleValue();
                EXPECT_TRUE (std::isfinite (x) && x >= range->second.first && x <= range->second.second)
                    << range->first << " = " << text;
            }

        const auto heard = c.audible ? playOnceLoaded (*p) : play (*p);
        EXPECT_TRUE (heard.finite);
        if (c.audible)
        {
            EXPECT_GT (heard.peak, 0.05f);
            EXPECT_LT (heard.peak, 20.0f) << "the volumes stay within their range";
        }
    }
}

// A DAW that opens a saved project and renders it offline at once: the first
// block arrives while the instrument still loads, and the first note is whole.
TEST_P (HostedSafetyTest, AnOfflineRenderRightAfterOpeningPlaysTheFirstNote)
{
    juce::MemoryBlock project;
    float reference = 0.0f;
    {
        auto saved = open();
        ASSERT_NE (saved, nullptr);
        reference = playOnceLoaded (*saved).firstBlockPeak;
        ASSERT_GT (reference, 0.01f);
        saved->getStateInformation (project);
    }

    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE (run);
        // A VST2 host may also switch to offline without preparing again: only
        // its process level tells.
        const bool switchedLater = GetParam() == 1 && run == 2;
        auto p = open (! switchedLater);
        ASSERT_NE (p, nullptr);
        if (switchedLater)
            p->setNonRealtime (true);
        p->setStateInformation (project.getData(), (int) project.getSize());
        const auto heard = play (*p);
        EXPECT_TRUE (heard.finite);
        EXPECT_NEAR (heard.firstBlockPeak, reference, reference * 0.05f);
        EXPECT_NEAR (heard.pitch, 220.0, 220.0 * 0.015);
    }
}

// Every amp model in the shipped binary, chosen as a saved project chooses it:
// the held note still sounds, finite and at its pitch.
TEST_P (HostedSafetyTest, EveryAmpModelPlaysTheNoteAtItsPitch)
{
    auto p = open();
    ASSERT_NE (p, nullptr);
    const auto chunks = HostedBinaries::chunksOf (GetParam());
    // A state names its choices as the instrument writes them.
    const char* names[] = { "57 Tweed", "65 Twang", "65 Delight", "Jazz 120", "Lead 800", "Metal Treble", "Mesa Double" };
    const auto ampState = [&names] (bool on, int model) {
        return chunkWith (juce::String ("<KEG_STATE><Parameter Name=\"AMP-Enabled\" Value=\"") + (on ? "1" : "-1")
                          + "\"/><Parameter Name=\"AMP-Type-Index\" Value=\"" + names[model] + "\"/></KEG_STATE>");
    };

    chunks.set (*p, ampState (false, 0));
    ASSERT_GT (playOnceLoaded (*p).peak, 0.05f);

    for (int model = 0; model < 7; ++model)
    {
        SCOPED_TRACE (names[model]);
        chunks.set (*p, ampState (true, model));
        const auto held = chunks.get (*p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (held.getData(), (int) held.getSize());
        ASSERT_NE (xml, nullptr);
        for (auto* parameter : xml->getChildWithTagNameIterator ("Parameter"))
            if (parameter->getStringAttribute ("Name") == "AMP-Type-Index")
            {
                EXPECT_EQ (parameter->getStringAttribute ("Value"), juce::String (names[model])) << "the model is chosen";
            }
        const Heard h = playOnceLoaded (*p);
        ASSERT_TRUE (h.finite);
        EXPECT_GT (h.peak, 0.01f);
        EXPECT_LT (h.peak, 20.0f);
        EXPECT_NEAR (h.pitch, 220.0, 220.0 * 0.015);
    }
}

INSTANTIATE_TEST_SUITE_P (Binaries, HostedSafetyTest, ::testing::Values (0, 1),
                          [] (const auto& info) { return HostedBinaries::testNameOf (info.param); });
