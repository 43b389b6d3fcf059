// Settles each triode stage of the "Mesa Double" channels at each snapshot
// rate (the rates the stages run at, four times the host's) from zero waves
// with no input, and writes its wave state as the document the stage loads
// when it is built:
//     zuno_make_dualrectifier_snapshots <output folder>

#include "amp/DualRectifierTriodeStages.h"
#include "base/KSAtomicFile.h"

#include <iostream>
#include <memory>

using namespace MesaDouble3CH;

namespace
{
    // Settles the stage exactly (its capacitors solved for rest with no
    // input). From zero waves the tube first swings into conduction, so
    // tenths of a second of plain samples come between attempts.
    template <class Stage>
    std::unique_ptr<juce::XmlElement> settle (float rate)
    {
        auto stage = std::make_unique<Stage> (rate, juce::String());
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const bool settled = WdfSettle::settle (WdfSettle::statesOf (*stage), [&stage] {
                stage->Vsrc.Vs = 0.0;
                stage->step();
            });
            if (settled)
                return stage->writeState();
            for (int n = 0; n < (int) rate / 10; ++n)
            {
                float sample = 0.0f;
                stage->process (1, &sample);
            }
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
