// The whole plug-in with the generated instrument: the players reach the
// voices through the processor's own block road.

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "tests/core/ProcessorFixture.h"
#include "tools/KSInstrumentGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <thread>

namespace
{
    KSChord currentChordOf (const KSStrummer& strummer)
    {
        KSChord chord;
        EXPECT_TRUE (strummer.copyCurrentChord (chord));
        return chord;
    }
}


class WiringProcessorTest : public ProcessorTest
{
protected:
    WiringProcessorTest()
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

    ~WiringProcessorTest() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

    // Peak of one block of host output.
    static float block (Zuno3AudioProcessor& p, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        p.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 512);
    }

    static float blocks (Zuno3AudioProcessor& p, int n)
    {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, block (p));
        return peak;
    }

    juce::String generatorError;
};

TEST_F (WiringProcessorTest, LoadedRiffSoundsWhenItsPlayRowTurnsOn)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (44100.0, 512);

    auto xml = juce::XmlDocument::parse (
        "<Riff Ver=\"2.1\" Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\" Name=\"Lead\">"
        "<String ID=\"4\"><Note Velocity=\"110\" Begin=\"0\" End=\"960\" Fret=\"2\"/></String></Riff>");
    auto& riffer = p.controlModule.riffer;
    riffer.loadRiffFromXml (xml.get(), ".griff");

    // Blocks take the generator's lists over once it has built them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (riffer.getToneNotes().events.empty() && std::chrono::steady_clock::now() < until)
    {
        block (p);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_FALSE (riffer.getToneNotes().events.empty());
    EXPECT_EQ (blocks (p, 20), 0.0f);

    p.setParameterNotifying (414, 1.0f, true);
    EXPECT_GT (blocks (p, 20), 0.001f);
    EXPECT_TRUE (riffer.isPlaying());
}

TEST_F (WiringProcessorTest, StrumKeyInStrumModeSoundsTheSelectedChord)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.prepareToPlay (44100.0, 512);
    p.setParameterNotifying (18, 1.0f, true);
    EXPECT_EQ (blocks (p, 4), 0.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 40), 0);  // chord slot 1, silently
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 110), 10); // downstroke
    block (p, midi);
    EXPECT_GT (blocks (p, 20), 0.001f);
    EXPECT_EQ (currentChordOf (p.controlModule.strummer), p.parameterList.chordSlots[0]);
}

TEST_F (WiringProcessorTest, RiffExportsAsARenderedWavFileInBlocks)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    auto xml = juce::XmlDocument::parse (
        "<Riff Ver=\"2.1\" Measures=\"1\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\" Name=\"Lead*\">"
        "<String ID=\"4\"><Note Velocity=\"110\" Begin=\"0\" End=\"960\" Fret=\"2\"/></String></Riff>");
    auto& riffer = p.controlModule.riffer;
    riffer.loadRiffFromXml (xml.get(), ".griff");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (riffer.getToneNotes().events.empty() && std::chrono::steady_clock::now() < until)
    {
        block (p);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    const juce::File wav (riffer.exportToFile (1));
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_EQ (wav.getFileName(), "Lead.wav");

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 96001); // one bar of 4/4 at 120 bpm and 48 kHz
    EXPECT_EQ (reader->numChannels, 2u);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
    EXPECT_FALSE (p.isBusy());
}
