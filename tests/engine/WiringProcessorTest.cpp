// The whole plug-in with the generated instrument: the players reach the
// voices through the processor's own block road.

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "engine/KSSampleDatabase.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tools/KSInstrumentGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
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
        generatorError = installTinyInstrument (home);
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

    // Blocks take the generator's lists over once it has built them; how
    // many that takes depends on the machine's load.
    static bool renderUntilRiffListsTaken (Zuno3AudioProcessor& p)
    {
        auto& riffer = Zuno3ProcessorAccess::controlModule (p).riffer;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (riffer.getToneNotes().events.empty() && std::chrono::steady_clock::now() < until)
        {
            block (p);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return ! riffer.getToneNotes().events.empty();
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
    auto& riffer = Zuno3ProcessorAccess::controlModule (p).riffer;
    riffer.loadRiffFromXml (xml.get(), ".griff");
    ASSERT_TRUE (renderUntilRiffListsTaken (p));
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
    EXPECT_EQ (currentChordOf (Zuno3ProcessorAccess::controlModule (p).strummer),
               Zuno3ProcessorAccess::parameterList (p).chordSlots[0]);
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
    auto& riffer = Zuno3ProcessorAccess::controlModule (p).riffer;
    riffer.loadRiffFromXml (xml.get(), ".griff");
    ASSERT_TRUE (renderUntilRiffListsTaken (p));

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

namespace
{
    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        juce::AudioBuffer<float> audio;
        if (reader == nullptr)
            return audio;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    // First frame at which two renders differ on either channel; -1 when
    // they are the same.
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return i;
        return -1;
    }
}

// The host keeps calling processBlock while a WAV export renders: the file is
// the one a quiet export makes, and the host hears nothing of the riff. Each
// export runs on a fresh processor with the shared generator reseeded, so the
// two choose the same sample variants.
TEST_F (WiringProcessorTest, WavExportWhileTheHostPlaysIsTheCleanExportAndTheHostHearsSilence)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;

    juce::String notes;
    for (int i = 0; i < 16; ++i)
        notes << "<Note Velocity=\"110\" Begin=\"" << i * 480 << "\" End=\"" << i * 480 + 360 << "\" Fret=\"" << (i % 5) << "\"/>";
    const auto riffText = "<Riff Ver=\"2.1\" Measures=\"4\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\" Name=\"Lead\">"
                          "<String ID=\"4\">" + notes + "</String></Riff>";

    struct Export
    {
        juce::AudioBuffer<float> audio;
        int hostBlocksDuring = 0;
        float hostPeakDuring = 0.0f;
        bool busyAfter = true;
    };
    const auto exportWith = [&] (bool hostPlays) {
        Export result;
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        auto xml = juce::XmlDocument::parse (riffText);
        auto& riffer = Zuno3ProcessorAccess::controlModule (p).riffer;
        EXPECT_TRUE (riffer.loadRiffFromXml (xml.get(), ".griff"));
        EXPECT_TRUE (renderUntilRiffListsTaken (p));
        // The amp rack switches on with a crossfade and ramps over its first
        // blocks, and every block moves them on: both exports start from the
        // settled rack, whatever number of blocks the lists took.
        for (int i = 0; i < 1000 && Zuno3ProcessorAccess::ampModule (p).isGliding(); ++i)
            block (p);
        EXPECT_FALSE (Zuno3ProcessorAccess::ampModule (p).isGliding());
        KSSharedRandom::reseedForTests();

        std::atomic<bool> exporting { hostPlays };
        std::atomic<int> blocksDuring { 0 };
        std::atomic<float> peakDuring { 0.0f };
        // The host's blocks start once the export has begun: blocks before
        // it would be ordinary host blocks, run before the file's first one.
        std::thread host ([&] {
            while (exporting.load() && ! p.isBusy())
                std::this_thread::yield();
            while (exporting.load())
            {
                const bool before = p.isBusy();
                const float peak = block (p);
                if (before && p.isBusy())
                {
                    ++blocksDuring;
                    peakDuring.store (std::max (peakDuring.load(), peak));
                }
                // Paced like a host (it would wait for its audio device), so
                // the export's own threads are not starved.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
        const juce::File wav (riffer.exportToFile (1));
        exporting.store (false);
        host.join();
        result.audio = readWav (wav);
        result.hostBlocksDuring = blocksDuring.load();
        result.hostPeakDuring = peakDuring.load();
        result.busyAfter = p.isBusy();
        return result;
    };

    const auto clean = exportWith (false);
    ASSERT_GT (clean.audio.getNumSamples(), 0);
    ASSERT_GT (clean.audio.getMagnitude (0, clean.audio.getNumSamples()), 0.01f);
    const auto busy = exportWith (true);
    EXPECT_EQ (busy.hostPeakDuring, 0.0f) << busy.hostBlocksDuring << " host blocks ran during the export";
    EXPECT_FALSE (busy.busyAfter);
    // Same seed, same settled rack, same events: the same file, sample for
    // sample, unless a host block took a share of the file's blocks or added
    // to them.
    ASSERT_EQ (busy.audio.getNumChannels(), clean.audio.getNumChannels());
    ASSERT_EQ (busy.audio.getNumSamples(), clean.audio.getNumSamples());
    EXPECT_EQ (firstDifference (busy.audio, clean.audio), -1) << "first frame that differs";
}

// Without prepareToPlay nothing renders: no file, rather than a silent one.
TEST_F (WiringProcessorTest, WavExportOfAnUnpreparedProcessorFails)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    Zuno3AudioProcessor p;
    p.waitForLoadToFinish();
    auto xml = juce::XmlDocument::parse (
        "<Riff Ver=\"2.1\" Measures=\"1\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\" Name=\"Lead\">"
        "<String ID=\"4\"><Note Velocity=\"110\" Begin=\"0\" End=\"960\" Fret=\"2\"/></String></Riff>");
    auto& riffer = Zuno3ProcessorAccess::controlModule (p).riffer;
    ASSERT_TRUE (riffer.loadRiffFromXml (xml.get(), ".griff"));
    EXPECT_EQ (riffer.exportToFile (1), juce::String());
    EXPECT_FALSE (p.isBusy());
}
