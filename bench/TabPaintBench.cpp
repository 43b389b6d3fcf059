// Painting the tab strip of a 1000-measure track into an image of the
// viewer's size at several scroll positions: the paint that skips measures
// outside the clip against the one that walks every measure (same pixels),
// with the floor of filling the same image with one colour.
#include "core/KSEditorServices.h"
#include "engine/KSInstrument.h"
#include "tab/KSTabLayout.h"
#include "tab/KSTabPlayer.h"
#include "ui/pages/KSTab.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    // The two paint benchmarks share one strip, built on first use and kept for the whole process,
    // so neither building the song nor laying it out is timed. A synthetic song goes through the
    // player to the tab component, which takes the full width of the laid-out track; each run then
    // shifts the drawing origin so that one window of it falls on the image. The skip flag lives
    // on that shared component, so a run sets it before painting and puts it back to true
    // afterwards.
    constexpr int viewWidth = 1188, viewHeight = 147, measureCount = 1000;

    std::unique_ptr<KSTabSong> longSong()
    {
        auto song = std::make_unique<KSTabSong>();
        song->tempo = 120;
        song->tracks.emplace_back();
        auto& track = song->tracks.back();
        const int tuning[6] = { 64, 59, 55, 50, 45, 40 };
        for (int s = 0; s < 6; ++s)
            track.strings.push_back ({ s + 1, tuning[s] });
        int start = KSTabTicks::firstMeasureStart;
        for (int m = 0; m < measureCount; ++m)
        {
            KSTabMeasureHeader h;
            h.number = m + 1;
            h.start = start;
            h.tempo = 120;
            song->measureHeaders.push_back (h);
            track.measures.emplace_back();
            auto& measure = track.measures.back();
            measure.header = h;
            for (int b = 0; b < 8; ++b)
            {
                measure.beats.emplace_back();
                auto& beat = measure.beats.back();
                beat.voices[0].duration.value = 8;
                for (int s = 1; s <= 3; ++s)
                {
                    KSTabNote n;
                    // The three notes of a beat sit on neighbouring strings and move with the
                    // beat: beat 0 uses 1 to 3, beat 5 uses 3 to 5. String 6 stays empty.
                    n.string = s + (b % 3);
                    // Frets stay within 0 to 14: measure 10, beat 7, s 3 gives 20 % 15 = 5.
                    n.fret = (m + b + s) % 15;
                    n.effect.palmMute = b < 4;
                    beat.voices[0].notes.push_back (n);
                    applyNoteToBeat (n, beat);
                }
                beat.voices[0].isEmpty = false;
            }
            measure.finalise();
            // The running start tick makes the measures follow each other without gaps, each
            // beginning where the one before ends.
            start += measureTicks (h);
        }
        layoutTrack (track);
        return song;
    }

    struct Strip
    {
        Strip()
        {
            // The order matters: the track is dereferenced below for its width, so the song is
            // published and a block started before that.
            player.publishSong (longSong(), 0);
            player.blockStart();
            tab.refreshLayout();
            tab.setSize (player.getTrack()->layoutWidth, viewHeight);
        }

        void paintAt (int scroll, juce::Image& image)
        {
            juce::Graphics g (image);
            // Strip pixel x lands on image pixel x - scroll; the image bounds clip the rest.
            g.setOrigin (-scroll, 0);
            tab.paint (g);
        }

        // Each member is built from the one above it, so the declaration order must stay;
        // destruction then runs in reverse.
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KSTabPlayer player { engine };
        KSTabSongView song { player };
        KSTab tab { &song, nullptr, nullptr };
    };

    Strip& strip()
    {
        static Strip s;
        return s;
    }

    int scrollFor (int position)
    {
        const int width = strip().tab.getWidth();
        // Position 0, 1 or 2 picks none, half or all of the scrollable width: a strip 5188 wide
        // gives 0, 2000 and 4000. A strip narrower than the view gives 0.
        return juce::jmax (0, (width - viewWidth) * position / 2);
    }

    void paintBench (benchmark::State& state, bool skip)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        auto& s = strip();
        s.tab.setSkipsMeasuresOutsideClip (skip);
        const int scroll = scrollFor ((int) state.range (0));
        juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            // Clearing is timed here and in the fill floor alike, and keeps one iteration's pixels
            // from showing under the next.
            image.clear (image.getBounds());
            s.paintAt (scroll, image);
            benchmark::ClobberMemory();
        }
        s.tab.setSkipsMeasuresOutsideClip (true);
        state.SetLabel (juce::String ("scroll " + juce::String (scroll)).toStdString());
    }

    void BM_TabPaintFillFloor (benchmark::State& state)
    {
        juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            image.clear (image.getBounds());
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff787878));
            benchmark::ClobberMemory();
        }
        state.SetLabel ("floor: one fill of the view");
    }

    void BM_TabPaintEveryMeasure (benchmark::State& state) { paintBench (state, false); }
    void BM_TabPaintSkippingOutsideClip (benchmark::State& state) { paintBench (state, true); }
}

BENCHMARK (BM_TabPaintFillFloor)->Unit (benchmark::kMicrosecond);
// Scroll positions: start, middle, end of the strip.
BENCHMARK (BM_TabPaintEveryMeasure)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TabPaintSkippingOutsideClip)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
