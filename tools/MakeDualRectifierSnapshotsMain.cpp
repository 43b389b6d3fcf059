// Settles each triode stage of the "Mesa Double" channels at each snapshot
// rate from zero waves with no input, and writes its wave state as the
// document the stage loads when it is built:
//     zuno_make_dualrectifier_snapshots <output folder>

#include "amp/DualRectifierTriodeStages.h"
#include "base/KSAtomicFile.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

using namespace MesaDouble3CH;

namespace
{
    constexpr double settledChange = 1e-12;
    constexpr long maxSamples = 50'000'000;

    void collectWaves (const juce::XmlElement& e, std::vector<double>& waves)
    {
        for (int i = 0; i < e.getNumAttributes(); ++i)
            waves.push_back (e.getAttributeValue (i).getDoubleValue());
        for (auto* child : e.getChildIterator())
            collectWaves (*child, waves);
    }

    template <class Stage>
    std::vector<double> wavesOf (const Stage& stage)
    {
        std::vector<double> waves;
        collectWaves (*stage.writeState(), waves);
        return waves;
    }

    // Steps with zero input until no wave of the stage changes by 1e-12 of the
    // largest wave or more from one sample to the next.
    template <class Stage>
    std::unique_ptr<juce::XmlElement> settle (float rate)
    {
        auto stage = std::make_unique<Stage> (rate, juce::String());
        float sample = 0.0f;
        for (long n = 0; n < maxSamples; n += 257)
        {
            for (int i = 0; i < 256; ++i)
            {
                sample = 0.0f;
                stage->process (1, &sample);
            }
            const auto before = wavesOf (*stage);
            sample = 0.0f;
            stage->process (1, &sample);
            const auto after = wavesOf (*stage);
            double change = 0.0, largest = 1.0;
            for (size_t w = 0; w < before.size(); ++w)
            {
                change = std::max (change, std::abs (after[w] - before[w]));
                largest = std::max (largest, std::abs (after[w]));
            }
            // Relative to the largest wave: a few hundred volts settle into a
            // rounding cycle of a few ulps, never to an absolute 1e-12.
            if (change < settledChange * largest)
                return stage->writeState();
        }
        return nullptr;
    }

    std::unique_ptr<juce::XmlElement> settledState (TriodeStageKind kind, float rate)
    {
        switch (kind)
        {
            case TriodeStageKind::ch1V1aClean: return settle<Ch1V1aCleanStage> (rate);
            case TriodeStageKind::ch1V1aPushed: return settle<Ch1V1aPushedStage> (rate);
            case TriodeStageKind::ch1V2aClean: return settle<Ch1V2aCleanStage> (rate);
            case TriodeStageKind::ch1V2aPushed: return settle<Ch1V2aPushedStage> (rate);
            case TriodeStageKind::ch3V1a: return settle<Ch3V1aStage> (rate);
            case TriodeStageKind::ch3V2a: return settle<Ch3V2aStage> (rate);
            case TriodeStageKind::numKinds: break;
        }
        return nullptr;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zuno_make_dualrectifier_snapshots <output folder>\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! KSAtomicFile::ensureFolder (folder))
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (int k = 0; k < (int) TriodeStageKind::numKinds; ++k)
        for (int r = 0; r < numSnapshotRates; ++r)
        {
            const auto kind = (TriodeStageKind) k;
            auto state = settledState (kind, (float) snapshotRates[r]);
            const auto target = folder.getChildFile (snapshotFileName (kind, r));
            if (state == nullptr || ! KSAtomicFile::replaceWithText (target, WdfSnapshot::toText (*state)))
            {
                std::cerr << "failed: " << target.getFullPathName() << "\n";
                return 1;
            }
        }
    return 0;
}
