// Every amp model, fresh and after sound, gives exact silence for silence:
// hosts detect a silent plug-in by its zeros, and a tail that never reaches
// zero keeps the whole chain running. The tube circuits of "Mesa Double" rest
// at their operating points, so their silence is a rounding residue far
// below hearing (under -120 dBFS from the first block) rather than exact
// zeros.

#include "amp/KSGuitarAmp57D.h"
#include "amp/KSGuitarAmp65Delux.h"
#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSGuitarAmpJC120.h"
#include "amp/KSGuitarAmpJCM800.h"
#include "amp/KSGuitarAmpTriple.h"
#include "amp/KSGuitarAmpTwinReverb.h"
#include "tests/support/TestFolders.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

TEST (AmpSilence, SilenceInGivesSilenceOut)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    struct Model
    {
        const char* name;
        std::function<std::unique_ptr<KSGuitarAmpModel>()> make;
        float residue = 0.0f;
        int seconds = 8;
    };
    const Model models[] = {
        { "57 Tweed", [] { return std::make_unique<KSGuitarAmp57D>(); } },
        { "65 Twang", [] { return std::make_unique<KSGuitarAmpTwinReverb>(); } },
        { "65 Delight", [] { return std::make_unique<KSGuitarAmp65Delux>(); } },
        { "Jazz 120", [] { return std::make_unique<KSGuitarAmpJC120>(); } },
        { "Lead 800", [] { return std::make_unique<KSGuitarAmpJCM800>(); } },
        { "Metal Treble", [] { return std::make_unique<KSGuitarAmpTriple>(); } },
        // Its tables may arrive mid-run: they agree with it where it rests.
        { "Mesa Double", [] { return std::make_unique<KSGuitarAmpDouble>(); }, 1.0e-6f, 3 },
    };
    constexpr int block = 512;
    for (const auto& m : models)
    {
        for (bool afterSound : { false, true })
        {
            SCOPED_TRACE (testing::Message() << m.name << (afterSound ? " after sound" : " fresh"));
            auto amp = m.make();
            amp->setSampleRate (48000.0f);
            std::vector<float> left (block), right (block);
            float last = 0.0f;
            for (int b = 0; b < 48000 * m.seconds / block; ++b)
            {
                for (int i = 0; i < block; ++i)
                    left[(size_t) i] = right[(size_t) i] = afterSound && b < 20 ? 0.5f * std::sin (0.05f * (float) (b * block + i)) : 0.0f;
                AudioBlockPair pair { left.data(), right.data() };
                amp->processStereo (block, pair);
                last = 0.0f;
                for (int i = 0; i < block; ++i)
                    last = std::max ({ last, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
                if (! afterSound && b == 0)
                {
                    EXPECT_LE (last, m.residue) << "the first block";
                }
            }
            EXPECT_LE (last, m.residue) << m.seconds << " seconds on";
        }
    }
}
