// End to end through the processor and a host's play head: a host state that
// names a tab file loads it, and switching the tab player on plays it aloud
// at the pitch the file writes.

#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/tab/GpifTestSupport.h"

#include <cmath>

namespace
{
    // The fundamental of a stretch of a held note, by autocorrelation; 0 when none is clear.
    double measurePitch (const float* x, int n, double rate)
    {
        const int minLag = (int) (rate / 1000.0), maxLag = (int) (rate / 50.0);
        double energy = 0.0;
        for (int i = 0; i < n; ++i)
            energy += (double) x[i] * x[i];
        if (energy <= 0.0 || n < 2 * maxLag)
            return 0.0;
        std::vector<double> r ((size_t) maxLag + 2, 0.0);
        for (int lag = minLag; lag <= maxLag + 1; ++lag)
        {
            double sum = 0.0;
            for (int i = 0; i + lag < n; ++i)
                sum += (double) x[i] * x[i + lag];
            r[(size_t) lag] = sum / (n - lag);
        }
        const double threshold = 0.5 * energy / n;
        // The first clear peak: a lag whose correlation tops both neighbours and half the energy.
        for (int lag = minLag + 1; lag <= maxLag; ++lag)
            if (r[(size_t) lag] > threshold && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] > r[(size_t) lag + 1])
            {
                const double a = r[(size_t) lag - 1], b = r[(size_t) lag], c = r[(size_t) lag + 1];
                const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
                return rate / ((double) lag + shift);
            }
        return 0.0;
    }
}

class TabStateLoadTest : public InstrumentProcessorTest
{
};

TEST_F (TabStateLoadTest, AHostStateNamingATabFileLoadsItAndPlaysIt)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;

    // Whole notes on the lowest string, open in the first measure.
    gpiftest::Score s;
    s.masterBars = 2;
    s.beatsPerBar = 1;
    s.title = "Restored";
    s.rhythms = "<Rhythms><Rhythm id=\"0\"><NoteValue>Whole</NoteValue></Rhythm></Rhythms>";
    const auto file = home.folder().getChildFile ("Tabs").getChildFile ("restored.gpx");
    file.getParentDirectory().createDirectory();
    const auto gpx = gpiftest::gpxCompressed (gpiftest::BcfsBuilder::withScore (s.bytes()));
    ASSERT_TRUE (file.replaceWithData (gpx.data(), gpx.size()));

    juce::MemoryBlock state;
    juce::String path;
    {
        Zuno3AudioProcessor source;
        source.waitForLoadToFinish();
        source.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        auto* tab = xml->getChildByName ("Tab-Path");
        ASSERT_NE (tab, nullptr);
        tab->setAttribute ("Value", file.getFullPathName());
        state.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
    }

    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    const double rate = 44100.0;
    const int blockSize = 512;
    processor.prepareToPlay (rate, blockSize);
    FakePlayHead playHead;
    playHead.info.setIsPlaying (false);
    playHead.info.setBpm (120.0);
    processor.setPlayHead (&playHead);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // The instrument loads on its own thread after prepareToPlay; blocks are silent until it ends.
    processor.waitForLoadToFinish();

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> out;
    const auto block = [&]
    {
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    };
    block();
    auto& player = Zuno3ProcessorAccess::controlModule (processor).tabPlayer;
    ASSERT_NE (player.getSong(), nullptr);
    EXPECT_EQ (player.getSong()->title, "tRestored");
    EXPECT_EQ (Zuno3ProcessorAccess::parameterList (processor).tabFilePath, file.getFullPathName());

    out.clear();
    processor.setParameterNotifying (KFGParameterList::tabPlayToggle, 1.0f, true);
    for (int i = 0; i < (int) (1.0 * rate) / blockSize; ++i)
        block();
    EXPECT_TRUE (player.isActive());
    EXPECT_EQ (player.getPreviousMeasureIndex(), 0);

    // The open lowest string of standard tuning: E at 82.4 Hz.
    const int from = (int) (0.2 * rate), length = (int) (0.5 * rate);
    ASSERT_GE ((int) out.size(), from + length);
    double peak = 0.0;
    for (int i = from; i < from + length; ++i)
        peak = std::max (peak, (double) std::abs (out[(size_t) i]));
    EXPECT_GT (peak, 0.01);
    EXPECT_NEAR (measurePitch (out.data() + from, length, rate), 82.41, 82.41 * 0.03);
}
