// The chord lane and the key transposition on the riff-view fixture with a
// chord block per bar (I vi IV V in C major): the lane's paint over the bars
// a 1155-px viewport shows mid-riff, against the floor of filling the same
// range; and transposeToKey from C major to A minor over the whole riff
// against the floor of one pitch move of every note through the edit
// manager. Each transposition is undone outside the timing.
#include "bench/RiffViewRig.h"
#include "riffer/KSRiffEditManager.h"

#include <benchmark/benchmark.h>

namespace
{
    using RiffViewBench::Rig;

    void addChords (Rig& rig)
    {
        constexpr int roots[4] { 0, 9, 5, 7 }, types[4] { 0, 1, 0, 0 };
        auto& riff = rig.riffer->getRiff();
        for (int bar = 0; bar < 256; ++bar)
            riff.addChordBlock (rig.riffer->makeChordBlock (types[bar % 4], roots[bar % 4], roots[bar % 4],
                                                            { bar * 1920, bar * 1920 + 1920 }));
    }

    struct LaneRig : Rig
    {
        LaneRig() : Rig (true)
        {
            addChords (*this);
            scrollTo (1.0f, 128 * 1920);
        }

        ChordComponent& lane() { return viewer->getChordLane(); }
        juce::Image image { juce::Image::ARGB, 1155, 20, true, juce::SoftwareImageType() };
    };

    void BM_ChordLanePaint (benchmark::State& state)
    {
        LaneRig rig;
        auto& lane = rig.lane();
        for (auto _ : state)
        {
            juce::Graphics g (rig.image);
            g.setOrigin (lane.getX(), 0);
            lane.paint (g);
            benchmark::DoNotOptimize (rig.image.getPixelData());
        }
    }

    void BM_Floor_ChordLaneFill (benchmark::State& state)
    {
        LaneRig rig;
        auto& lane = rig.lane();
        for (auto _ : state)
        {
            juce::Graphics g (rig.image);
            g.setOrigin (lane.getX(), 0);
            g.setColour (juce::Colours::black);
            g.fillRect (-lane.getX(), 0, 1155, 20);
            benchmark::DoNotOptimize (rig.image.getPixelData());
        }
    }

    void BM_TransposeToKeyCMajorToAMinor (benchmark::State& state)
    {
        Rig rig (true);
        addChords (rig);
        auto& edit = *rig.riffer->getEditManager();
        for (auto _ : state)
        {
            edit.beginTransaction ("Transpose Key", true);
            rig.riffer->getRiff().setKey (21);
            rig.viewer->transposeToKey (0, 21);
            state.PauseTiming();
            edit.undo();
            state.ResumeTiming();
        }
    }

    void BM_Floor_PitchMoveOfEveryNote (benchmark::State& state)
    {
        Rig rig (true);
        addChords (rig);
        auto& edit = *rig.riffer->getEditManager();
        std::vector<RiffNotePtr> notes;
        for (int s = 0; s < RiffLimits::numStrings; ++s)
            for (const auto& n : rig.riffer->getRiff().getTrack (RiffLimits::firstStringTrack + s).notes)
                notes.push_back (n);
        for (auto _ : state)
        {
            edit.beginTransaction ("Move", true);
            edit.moveNotesPitch (notes, std::vector<int32_t> (notes.size(), -1), -3, 0);
            state.PauseTiming();
            edit.undo();
            state.ResumeTiming();
        }
    }
}

BENCHMARK (BM_ChordLanePaint);
BENCHMARK (BM_Floor_ChordLaneFill);
BENCHMARK (BM_TransposeToKeyCMajorToAMinor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_PitchMoveOfEveryNote)->Unit (benchmark::kMillisecond);
