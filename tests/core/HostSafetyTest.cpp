// What hosts do to the processor besides playing: high rates, offline
// renders right after a project opens.

#include "tests/core/InstrumentProcessorFixture.h"

#include <cfloat>
#include <cmath>

namespace
{
    bool isDenormal (float x) { return x != 0.0f && std::abs (x) < FLT_MIN; }
}

// The half-band stages that bring the engine's rate up to the host's ring
// down after a note; their tails must flush to zero, not crawl through
// denormals (slow everywhere, and passed on to the host).
TEST_F (InstrumentProcessorTest, SilenceAfterANoteHoldsNoDenormals)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (double rate : { 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Zuno3AudioProcessor p;
        p.waitForLoadToFinish();
        p.prepareToPlay (rate, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        float peak = 0.0f;
        int denormals = 0;
        const int blocks = (int) (rate * 6.0 / 512);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            auto midi = b == 0 ? note (57, true) : b == (int) (rate * 0.3 / 512) ? note (57, false) : juce::MidiBuffer();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
                    denormals += isDenormal (buffer.getSample (ch, i)) ? 1 : 0;
                }
        }
        EXPECT_GT (peak, 0.01f) << "the note sounds";
        EXPECT_EQ (denormals, 0);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << "six seconds later all is silent";
    }
}
