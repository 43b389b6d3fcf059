// The controller lane on the riff-view fixture with its five lanes filled
// (8,192 points each; the velocity slot shows the fixture's notes), painted
// into a 1155 x 160 image mid-riff, against the floor of the same paint with
// lanes that hold no points; and the drop of a 1,000-point drag against the
// floor of pasting the same list alone. Every drop is undone outside the
// timing.
#include "bench/RiffViewRig.h"
#include "riffer/KSRiffEditManager.h"

#include <benchmark/benchmark.h>

namespace
{
    using RiffViewBench::Rig;

    // Prepares riff, scroll position and map geometry once in the constructor, so the timed loops
    // start from a finished layout. With points set to false the same setup runs without filling
    // the lanes, which leaves the points as the only difference between a benchmark and its floor.
    struct LaneRig : Rig
    {
        explicit LaneRig (bool points) : Rig (true)
        {
            auto& riff = riffer->getRiff();
            // Done for both variants, so the floor has the same velocity index as the filled rig.
            riff.velocityLane.rebuildIndex (riff);
            if (points)
                for (int slot = 0; slot < 5; ++slot)
                {
                    const int lane = riff.getLaneControllerId (slot);
                    // A negative id means the slot has no controller lane to fill.
                    if (lane < 0)
                        continue;
                    auto* l = riff.getController (lane);
                    std::vector<ControlPointPtr> list;
                    const float range = l->maxValue - l->minValue;
                    // One point every 60 ticks, the last at 491,460. As 37 and 101 share no
                    // factor, the values visit all 101 steps of the lane's range before repeating:
                    // 0, 0.37, 0.74, 0.10 and so on. Curve and stair segments alternate.
                    for (int i = 0; i < 8192; ++i)
                        list.push_back (riffer->makeControlPoint (lane, i * 60, l->minValue + range * (float) ((i * 37) % 101) / 100.0f,
                                                                  i % 2 == 0 ? ControlPoint::curve : ControlPoint::stair));
                    l->mergePoints (list);
                }
            auto& map = *viewer->getControllerMap();
            map.setSize (viewer->getStringMap().getWidth(), 160);
            // Tick 245,760 is that of point 4,096, so half the points lie before the scroll
            // position.
            scrollTo (1.0f, 128 * 1920);
            map.setTopLeftPosition (viewer->getStringMap().getX(), 0);
        }

        juce::Image image { juce::Image::ARGB, 1155, 160, true, juce::SoftwareImageType() };
    };

    void paintLanes (benchmark::State& state, bool points)
    {
        LaneRig rig (points);
        auto& map = *rig.viewer->getControllerMap();
        for (auto _ : state)
        {
            juce::Graphics g (rig.image);
            // paint() is called directly, with no parent to shift the origin, so the map's own x
            // offset is applied here.
            g.setOrigin (map.getX(), 0);
            map.paint (g);
            benchmark::DoNotOptimize (rig.image.getPixelData());
        }
        RiffViewBench::keepPicture (rig.image, points ? "bench-controllerMap-lanes" : "bench-controllerMap-empty");
    }

    void BM_ControllerMapPaintFiveLanes (benchmark::State& s) { paintLanes (s, true); }
    void BM_Floor_ControllerMapPaintEmptyLanes (benchmark::State& s) { paintLanes (s, false); }

    // 1,000 selected points of the modulation lane dragged one bar on; the drop commits them.
    void BM_CommitPointDrag1000 (benchmark::State& state)
    {
        // The filled rig is required: the loop takes points 2,000 to 2,999 of lane 2 by index.
        LaneRig rig (true);
        auto& map = *rig.viewer->getControllerMap();
        auto& riff = rig.riffer->getRiff();
        auto& edit = *rig.riffer->getEditManager();
        auto& selection = rig.viewer->getSelection();
        auto* lane = riff.getController (2);
        int current = 1;
        rig.viewer->currentLaneNumber = 2;
        for (auto _ : state)
        {
            state.PauseTiming();
            selection.clear();
            // A separate list, so it stays valid while the commit and the undo change the lane's
            // own points.
            std::vector<ControlPointPtr> chosen (lane->points.begin() + 2000, lane->points.begin() + 3000);
            selection.addControllerPoints (2, chosen);
            // The drag's state at its drop: sources hidden, clones one bar on.
            map.draggedPoints = chosen;
            map.dragOrigins.clear();
            std::vector<ControlPointPtr> clones;
            for (const auto& p : chosen)
            {
                // Pushed in the order of draggedPoints, so both lists match index by index.
                map.dragOrigins.push_back ({ p->tick, p->value });
                // 1,920 ticks are 32 point spacings, so the first clone moves from tick 120,000 to
                // 121,920, where point 2,032 already sits. The last 32 clones land on points
                // outside the drag.
                auto c = rig.riffer->makeControlPoint (2, p->tick + 1920, p->value, p->curveType);
                clones.push_back (c);
            }
            selection.clearControllerPoints (2);
            selection.addControllerPoints (2, clones);
            map.copyDrag = false;
            state.ResumeTiming();
            map.commitPointDrag();
            state.PauseTiming();
            // Puts the lane back, so the next pass picks the same thousand points. The clock must
            // run again before the pass ends, since the next one begins by pausing it.
            edit.undo();
            state.ResumeTiming();
        }
        (void) current;
    }

    void BM_Floor_Paste1000Points (benchmark::State& state)
    {
        LaneRig rig (true);
        auto& edit = *rig.riffer->getEditManager();
        auto* lane = rig.riffer->getRiff().getController (2);
        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<ControlPointPtr> clones;
            for (auto it = lane->points.begin() + 2000; it != lane->points.begin() + 3000; ++it)
                clones.push_back (rig.riffer->makeControlPoint (2, (*it)->tick + 1920, (*it)->value, (*it)->curveType));
            // Opened before the clock resumes, so only the paste call is timed.
            edit.beginTransaction ("Paste", true);
            state.ResumeTiming();
            // The paste position is the first clone's own tick, 121,920, the same target as in the
            // drag.
            edit.pasteCCPoints (clones, clones.front()->tick, 2);
            state.PauseTiming();
            edit.undo();
            state.ResumeTiming();
        }
    }
}

BENCHMARK (BM_ControllerMapPaintFiveLanes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_ControllerMapPaintEmptyLanes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CommitPointDrag1000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Floor_Paste1000Points)->Unit (benchmark::kMillisecond);
