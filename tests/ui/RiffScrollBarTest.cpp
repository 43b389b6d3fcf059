#include "tests/ui/RiffViewHarness.h"

#include <cmath>

//==============================================================================
// A bar of its own in a window: 400 px long, total 0..1000, visible 200..300.

namespace
{
    struct BarRig
    {
        BarRig()
        {
            KSGuiHarness::useUnitScale();
            follow.value = &followOn;
            follow.onChanged = [this] { ++followChanges; };
            bar = std::make_unique<RiffScrollBar> (
                &playing, &follow, [this] { ++doubleClicks; },
                [this] (const juce::Range<float>& r, bool start) {
                    edges.push_back ({ r, start });
                },
                [] { return 120.0f; });
            bar->setSize (400, 20);
            bar->setRangeLimits (0.0, 1000.0, juce::dontSendNotification);
            bar->setCurrentRange (200.0, 100.0, juce::dontSendNotification);
            host = std::make_unique<KSGuiHarness::DesktopHost> (*bar);
        }
        ~BarRig()
        {
            host.reset();
            bar.reset();
        }

        juce::ScopedJuceInitialiser_GUI gui;
        bool playing = false, followOn = true;
        int followChanges = 0, doubleClicks = 0;
        AutoFollowSwitch follow;
        std::vector<std::pair<juce::Range<float>, bool>> edges;
        std::unique_ptr<RiffScrollBar> bar;
        std::unique_ptr<KSGuiHarness::DesktopHost> host;
    };
}

TEST (RiffScrollBarMouse, HoverZonesEdgeDragsPagingAndDoubleClicks)
{
    BarRig rig;
    auto& bar = *rig.bar;
    const auto thumb = bar.getThumbForMouse();
    EXPECT_EQ (thumb, juce::Range<int> (80, 120)); // 100 of 1000 visible: 40 px, 200 of 900 scrolled
    EXPECT_EQ (bar.getThumbPixelRange(), juce::Range<float> (80.0f, 120.0f));

    // Hover zones of 4 px at both ends.
    struct Hover
    {
        float x;
        bool start, end;
    };
    for (const auto& h : { Hover { 76.0f, true, false }, Hover { 84.0f, true, false }, Hover { 85.0f, false, false },
                           Hover { 116.0f, false, true }, Hover { 124.0f, false, true }, Hover { 125.0f, false, false } })
    {
        KSGuiHarness::mouseMove (bar, { h.x, 10.0f });
        EXPECT_EQ (bar.isHoveringStartEdge(), h.start) << h.x;
        EXPECT_EQ (bar.isHoveringEndEdge(), h.end) << h.x;
    }

    // The start edge dragged past the end stops 8 px before it; the bar's range is the owner's to change.
    KSGuiHarness::mouseMove (bar, { 81.0f, 10.0f });
    KSGuiHarness::mouseDown (bar, { 81.0f, 10.0f });
    KSGuiHarness::mouseDrag (bar, { 300.0f, 10.0f });
    KSGuiHarness::mouseUp (bar, { 300.0f, 10.0f });
    ASSERT_FALSE (rig.edges.empty());
    EXPECT_TRUE (rig.edges.back().second);
    EXPECT_FLOAT_EQ (rig.edges.back().first.getStart(), (120.0f - 8.0f) / 400.0f);
    EXPECT_EQ (bar.getCurrentRangeStart(), 200.0);
    // The end edge dragged beyond the bar stops at its length.
    KSGuiHarness::mouseMove (bar, { 119.0f, 10.0f });
    KSGuiHarness::mouseDown (bar, { 119.0f, 10.0f });
    KSGuiHarness::mouseDrag (bar, { 600.0f, 10.0f });
    KSGuiHarness::mouseUp (bar, { 600.0f, 10.0f });
    EXPECT_FALSE (rig.edges.back().second);
    EXPECT_FLOAT_EQ (rig.edges.back().first.getEnd(), 1.0f);

    // Beside the thumb a click pages; exactly at its end it pages forward.
    KSGuiHarness::mouseMove (bar, { 300.0f, 10.0f });
    KSGuiHarness::mouseDown (bar, { 300.0f, 10.0f });
    KSGuiHarness::mouseUp (bar, { 300.0f, 10.0f });
    EXPECT_EQ (bar.getCurrentRangeStart(), 300.0);
    KSGuiHarness::mouseMove (bar, { 20.0f, 10.0f });
    KSGuiHarness::mouseDown (bar, { 20.0f, 10.0f });
    KSGuiHarness::mouseUp (bar, { 20.0f, 10.0f });
    EXPECT_EQ (bar.getCurrentRangeStart(), 200.0);

    // A double-click inside the thumb asks for the reset; outside it does nothing.
    const float inside = (float) bar.getThumbForMouse().getStart() + 20.0f;
    KSGuiHarness::doubleClick (bar, { inside, 10.0f });
    EXPECT_EQ (rig.doubleClicks, 1);
    KSGuiHarness::doubleClick (bar, { 380.0f, 10.0f });
    EXPECT_EQ (rig.doubleClicks, 1);
}

TEST (RiffScrollBarMouse, ThumbDragsStopFollowingOnlyWhilePlaying)
{
    BarRig rig;
    auto& bar = *rig.bar;
    bar.setCurrentRange (200.0, 100.0, juce::dontSendNotification);
    const float inside = (float) bar.getThumbForMouse().getStart() + 20.0f;
    KSGuiHarness::mouseMove (bar, { inside, 10.0f });
    KSGuiHarness::mouseDown (bar, { inside, 10.0f });
    KSGuiHarness::mouseDrag (bar, { inside + 36.0f, 10.0f });
    KSGuiHarness::mouseUp (bar, { inside + 36.0f, 10.0f });
    EXPECT_NEAR (bar.getCurrentRangeStart(), 200.0 + 900.0 * 36.0 / (400.0 - 40.0), 0.01);
    EXPECT_EQ (rig.followChanges, 0);
    EXPECT_TRUE (rig.followOn);

    rig.playing = true;
    const float again = (float) bar.getThumbForMouse().getStart() + 20.0f;
    KSGuiHarness::mouseMove (bar, { again, 10.0f });
    KSGuiHarness::mouseDown (bar, { again, 10.0f });
    KSGuiHarness::mouseDrag (bar, { again + 10.0f, 10.0f });
    KSGuiHarness::mouseDrag (bar, { again + 20.0f, 10.0f });
    KSGuiHarness::mouseUp (bar, { again + 20.0f, 10.0f });
    EXPECT_FALSE (rig.followOn);
    EXPECT_EQ (rig.followChanges, 2); // told on every movement
}

TEST (RiffScrollBarMouse, WheelAndKeyTables)
{
    BarRig rig;
    auto& bar = *rig.bar;
    struct Wheel
    {
        float dx, dy;
        double start;
    };
    // The horizontal bar: sideways movement first, a plain wheel otherwise, no movement no change.
    for (const auto& w : { Wheel { 0.0f, 0.5f, 150.0 }, Wheel { 0.0f, -0.5f, 250.0 }, Wheel { 0.3f, 0.0f, 150.0 },
                           Wheel { -0.3f, 0.0f, 250.0 }, Wheel { -0.3f, 0.5f, 250.0 }, Wheel { 0.0f, 0.0f, 200.0 } })
    {
        bar.setCurrentRange (200.0, 100.0, juce::dontSendNotification);
        KSGuiHarness::mouseWheel (bar, { 300.0f, 10.0f }, w.dx, w.dy);
        EXPECT_EQ (bar.getCurrentRangeStart(), w.start) << w.dx << " " << w.dy;
    }
    struct Key
    {
        int code;
        juce::ModifierKeys mods;
        double start;
    };
    for (const auto& k : { Key { juce::KeyPress::upKey, {}, 320.0 }, Key { juce::KeyPress::downKey, {}, 80.0 } })
    {
        bar.setCurrentRange (200.0, 100.0, juce::dontSendNotification);
        EXPECT_TRUE (bar.keyPressed (juce::KeyPress (k.code, k.mods, 0)));
        EXPECT_EQ (bar.getCurrentRangeStart(), k.start);
    }
    // Limited to the range; with a modifier the framework has the key.
    bar.setCurrentRange (880.0, 100.0, juce::dontSendNotification);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (bar.getCurrentRangeStart(), 900.0);
    bar.setCurrentRange (200.0, 100.0, juce::dontSendNotification);
    bar.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_NE (bar.getCurrentRangeStart(), 320.0);

    // A zero total range: painting and the thumb stay sane.
    bar.setRangeLimits (0.0, 0.0, juce::dontSendNotification);
    const auto t = bar.getThumbPixelRange();
    EXPECT_TRUE (std::isfinite (t.getStart()) && std::isfinite (t.getEnd()));
    juce::Image image (juce::Image::ARGB, 400, 20, true);
    juce::Graphics g (image);
    bar.paintEntireComponent (g, true);
}

//==============================================================================
// Thumbnails in the viewer

class RiffThumbnailFixture : public RiffViewFixture
{
protected:
    RiffThumbnailScrollBar& bar() { return viewer->getThumbnailScrollBar(); }

    // Queues a rebuild and waits until the thread has taken it: its job then waits for the
    // message manager's lock, which this thread does not give while it does not pump.
    void holdTheRenderThread()
    {
        bar().requestAllThumbnails();
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        auto& thread = static_cast<RiffThumbnailScrollBar::ThumbnailRenderThread&> (bar().getRenderThread());
        while (! (bar().isRenderQueueEmpty() && thread.isJobRunning()) && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (1);
        ASSERT_TRUE (bar().isRenderQueueEmpty() && thread.isJobRunning());
    }

    // Pumps the message loop until the render thread has nothing left (the jobs need it to lock).
    void drain()
    {
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (juce::Time::getMillisecondCounter() < until)
        {
            KSGuiHarness::pumpMessages();
            if (bar().isRenderIdle())
                return;
            juce::Thread::sleep (1);
        }
        FAIL() << "the thumbnail queue did not drain";
    }

    // The rectangles of a block's notes as the thumbnails draw them, one per note.
    std::vector<juce::Rectangle<int>> noteRectsOf (int blockIndex)
    {
        auto* block = bar().getBlock (blockIndex);
        const int from = blockIndex * BlockThumbnail::blockTicks, to = from + BlockThumbnail::blockTicks;
        const int width = block->getWidth(), h2 = block->getHeight() - 2;
        const float ppt = (float) width / (float) BlockThumbnail::blockTicks;
        const auto [base, span] = BlockThumbnail::scaleFor (bar().getLowestRow(), bar().getHighestRow());
        const float semitone = (float) h2 / (float) span;
        const int noteHeight = semitone < 2.0f ? 2 : juce::roundToInt (semitone);
        std::vector<juce::Rectangle<int>> rects;
        for (int k = 0; k < RiffLimits::numPitchRows; ++k)
            for (const auto& n : riffer->getRiff().getTrack (k).notes)
                if (n->end > from && n->begin < to)
                {
                    const int x0 = (int) std::max (0.0f, (float) (n->begin - from) * ppt);
                    const int x1 = juce::roundToInt (std::min ((float) width, (float) (n->end - from) * ppt));
                    const int r = juce::roundToInt ((float) (n->pitchRow + 38 - base) * semitone), avail = h2 - noteHeight;
                    rects.push_back ({ x0, std::min (std::max (avail - r, 0), avail) + 1, x1 - x0 + 1, noteHeight });
                }
        return rects;
    }

    static void fillNoteRects (juce::Graphics& g, const std::vector<juce::Rectangle<int>>& rects)
    {
        g.setColour (juce::Colour (0xff00b0ec));
        for (const auto& r : rects)
            g.fillRect (r);
    }

    static int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
        return differing;
    }

    // Pixels where a block painted on its own differs from one rectangle per note.
    int blockDifference (int blockIndex, float scale)
    {
        auto* block = bar().getBlock (blockIndex);
        const int w = (int) std::ceil ((float) block->getWidth() * scale), h = (int) std::ceil ((float) block->getHeight() * scale);
        juce::Image painted (juce::Image::ARGB, w, h, true), expected (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (painted);
            g.addTransform (juce::AffineTransform::scale (scale));
            block->paint (g);
        }
        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            fillNoteRects (g, noteRectsOf (blockIndex));
        }
        return differingPixels (painted, expected);
    }

    // Pixels where the whole bar, painted as a window paints it, differs from
    // its background, one rectangle per note in each block, and its overlay.
    int barDifference()
    {
        juce::Image painted (juce::Image::ARGB, bar().getWidth(), bar().getHeight(), true);
        juce::Image expected (painted.getFormat(), painted.getWidth(), painted.getHeight(), true);
        {
            juce::Graphics g (painted);
            bar().paintEntireComponent (g, true);
        }
        {
            juce::Graphics g (expected);
            bar().paint (g);
            for (int i = 0; i < bar().getNumBlocks(); ++i)
            {
                const juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (bar().getBlock (i)->getBounds());
                g.setOrigin (bar().getBlock (i)->getPosition());
                fillNoteRects (g, noteRectsOf (i));
            }
            bar().paintOverChildren (g);
        }
        return differingPixels (painted, expected);
    }
};

TEST_F (RiffThumbnailFixture, BlocksFollowTheRiffLengthAndItsOctaveRows)
{
    openViewer();
    drain();
    EXPECT_EQ (bar().getRenderThread().getThreadName(), "thumbnailRender");
    EXPECT_EQ (bar().getNumBlocks(), 16);
    EXPECT_EQ (bar().getLowestRow(), -1); // nothing pitched yet: no scale

    struct Length
    {
        int num, den, measures, blocks;
    };
    for (const auto& c : { Length { 4, 4, 16, 16 }, Length { 3, 4, 5, 4 }, Length { 4, 4, 3, 3 }, Length { 7, 8, 2, 2 } })
    {
        riffer->setTimeSignature (c.num, c.den, true);
        riffer->setMeasureCount (c.measures);
        bar().updateThumbnails();
        bar().resized();
        EXPECT_EQ (bar().getNumBlocks(), c.blocks) << c.num << "/" << c.den << " x " << c.measures;
        for (int i = 0; i < bar().getNumBlocks(); ++i)
            EXPECT_EQ (bar().getBlock (i)->blockIndex, i);
    }
    riffer->setTimeSignature (4, 4, true);
    riffer->setMeasureCount (16);
    bar().updateThumbnails();
    bar().resized();
    drain();

    // Notes within 38..47 show the octave 36..47; notes across rows 3 to 7 the whole 38..88.
    addTone (0, 0, 0, 240);   // 40
    addTone (1, 2, 240, 480); // 47
    bar().refreshThumbnail (0);
    EXPECT_EQ (bar().getLowestRow(), 3);
    EXPECT_EQ (bar().getHighestRow(), 3);
    EXPECT_EQ (BlockThumbnail::scaleFor (3, 3), (std::pair<int, int> { 36, 12 }));
    addTone (5, 24, 480, 720); // 88
    bar().refreshThumbnail (0);
    EXPECT_EQ (bar().getHighestRow(), 7);
    EXPECT_EQ (BlockThumbnail::scaleFor (3, 7), (std::pair<int, int> { 38, 51 }));
    EXPECT_EQ (BlockThumbnail::scaleFor (4, 5), (std::pair<int, int> { 48, 24 }));

    // A note longer than its block is cut at both edges; one ending at the block's start is not drawn.
    riffer->getRiff().clear();
    addTone (2, 2, 1000, 5000);
    addTone (3, 9, 0, 1920); // ends where block 1 begins
    bar().refreshThumbnail (1);
    auto* block = bar().getBlock (1);
    juce::Image image (juce::Image::ARGB, block->getWidth(), block->getHeight(), true);
    {
        juce::Graphics g (image);
        block->paint (g);
    }
    int columns = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                ++columns;
                break;
            }
    EXPECT_GE (columns, image.getWidth() - 1); // the long note fills the block
    std::set<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (image.getWidth() / 2, y).getAlpha() > 0)
            rows.insert (y);
    EXPECT_LE ((int) rows.size(), std::max (2, block->getHeight())); // one note's height, not two notes
    keepPicture (viewer->createComponentSnapshot (viewer->getLocalBounds()), "riffThumbnails-viewer");
}

// A block paints the pixels of one integer rectangle per note of its range,
// at unit scale (where it fills the rectangles of a row that overlap or touch
// as one) and under a scale: dense notes a fraction of a pixel long, touching
// or a pixel apart, equal notes on two strings, several rows, one reaching in
// from the block before, one ending where the block begins.
TEST_F (RiffThumbnailFixture, ABlockPaintsThePixelsOfOneRectanglePerNote)
{
    openViewer();
    drain();
    const int from = 2 * BlockThumbnail::blockTicks, to = from + BlockThumbnail::blockTicks;
    auto* block = bar().getBlock (2);
    const int width = block->getWidth();
    const float ppt = (float) width / (float) BlockThumbnail::blockTicks;
    ASSERT_GT (width, 40);
    ASSERT_LT (ppt * 10.0f, 1.0f) << "notes shorter than a pixel";
    // A note covering the pixels x0..x1 of the block.
    const auto addCovering = [&] (int string, int fret, int x0, int x1) {
        addTone (string, fret, from + (int) std::ceil ((float) x0 / ppt), from + (int) std::floor ((float) x1 / ppt));
    };
    for (int t = 0; t < 600; t += 10)
        addTone (0, 0, from + t, from + t + 10); // touching
    for (int t = 600; t < 1400; t += 100)
        addTone (0, 0, from + t, from + t + 5); // apart
    for (int t = 0; t < 1400; t += 37)
        addTone (2, 4, from + t, from + t + 20);
    addTone (1, 2, from - 500, from + 1400);
    addTone (3, 9, from - 300, from);
    addTone (4, 0, to - 3, to + 400);
    // Beyond those: two equal notes (the same pitch on two strings) whose
    // edges fall between device pixels at 1.5, and two notes a pixel apart.
    const int x = ((int) std::ceil (1450.0f * ppt) + 1) | 1;
    addCovering (0, 5, x, x + 1);
    addCovering (1, 0, x, x + 1);
    addCovering (5, 0, x + 4, x + 5);
    addCovering (5, 0, x + 7, x + 8);
    ASSERT_LT (x + 9, (int) ((float) (BlockThumbnail::blockTicks - 3) * ppt));
    bar().refreshThumbnail (2);
    drain();

    ASSERT_GT (noteRectsOf (2).size(), 100u);
    for (const float scale : { 1.0f, 1.5f })
        EXPECT_EQ (blockDifference (2, scale), 0) << "at scale " << scale;
}

// Every block a note spans shows it, also where a long note is followed by
// shorter ones on its pitch (the list's ends then run out of order): blocks
// painted alone and the whole bar as a window paints it.
TEST_F (RiffThumbnailFixture, EveryBlockANoteSpansShowsIt)
{
    openViewer();
    drain();
    constexpr int block = BlockThumbnail::blockTicks;
    struct Tone
    {
        int string, fret, begin, end;
    };
    struct Riff
    {
        const char* name;
        std::vector<Tone> tones;
    };
    // Pitch 50 on three strings: (0, 10), (1, 5) and (2, 0); 55 on (3, 0) and (1, 10).
    std::vector<Tone> shortsAcross;
    for (int t = 60; t < 9000; t += 120)
        shortsAcross.push_back ({ 2, 0, t, t + 60 });
    shortsAcross.push_back ({ 0, 10, 50, 7000 });
    std::vector<Tone> shortsInFirstBlock { { 0, 10, 100, 4 * block + 500 } };
    for (int t = 200; t < 1700; t += 200)
        shortsInFirstBlock.push_back ({ 1, 5, t, t + 60 });
    const Riff riffs[] = {
        { "short notes in the long note's first block", shortsInFirstBlock },
        { "short notes all across the long note", shortsAcross },
        { "nested long notes",
          { { 0, 10, 0, 12000 }, { 1, 5, 300, 6000 }, { 2, 0, 400, 500 }, { 2, 0, 700, 800 }, { 2, 0, 9000, 9100 } } },
        { "a long and a short note beginning together mid-riff",
          { { 1, 5, 3 * block + 7, 3 * block + 40 }, { 0, 10, 3 * block + 7, 9 * block } } },
        { "long notes on two pitches, shorter ones on both",
          { { 0, 10, 500, 5 * block },
            { 2, 0, 900, 1000 },
            { 3, 0, 1000, 8 * block },
            { 1, 10, 1100, 1200 },
            { 1, 10, 3 * block, 3 * block + 50 } } },
    };
    for (const auto& riff : riffs)
    {
        SCOPED_TRACE (riff.name);
        riffer->getRiff().clear();
        for (const auto& t : riff.tones)
        {
            const auto note = addTone (t.string, t.fret, t.begin, t.end);
            ASSERT_EQ ((int) note->end, t.end) << "the riff keeps the note as added";
        }
        bar().refreshThumbnail (0);
        drain();
        for (const auto& t : riff.tones)
            for (int i = t.begin / block; i <= (t.end - 1) / block; ++i)
            {
                ASSERT_LT (i, bar().getNumBlocks());
                EXPECT_FALSE (noteRectsOf (i).empty());
                EXPECT_EQ (blockDifference (i, 1.0f), 0) << "block " << i;
            }
        EXPECT_EQ (barDifference(), 0);
    }
}

TEST_F (RiffThumbnailFixture, RequestsCoalesceAndALengthKeepingChangeRefreshesTheLastBlock)
{
    openViewer();
    drain();
    auto& thread = static_cast<RiffThumbnailScrollBar::ThumbnailRenderThread&> (bar().getRenderThread());
    // The thread takes a job and waits for the message thread, which is not let go here: what
    // follows stays queued.
    holdTheRenderThread();
    bar().requestThumbnailsInRange (2, 4);
    bar().requestThumbnailsInRange (3, 5);
    bar().requestThumbnailsInRange (4, 4);
    std::vector<int> queued;
    RiffThumbnailScrollBar::RenderRequest r;
    while (thread.popRequest (r))
        queued.push_back (r.kind == 1 ? r.index : -1);
    EXPECT_EQ (queued, (std::vector<int> { 2, 3, 4, 5 }));
    // Rebuilds are not coalesced.
    bar().requestAllThumbnails();
    bar().requestAllThumbnails();
    queued.clear();
    while (thread.popRequest (r))
        queued.push_back (r.kind == 1 ? r.index : -1);
    EXPECT_EQ (queued, (std::vector<int> { -1, -1 }));

    // A length change that keeps the number of blocks refreshes only the last block.
    riffer->setTimeSignature (4, 4, true);
    riffer->setMeasureCount (16);
    bar().updateThumbnails();
    queued.clear();
    while (thread.popRequest (r))
        queued.push_back (r.kind == 1 ? r.index : -1);
    EXPECT_EQ (queued, (std::vector<int> { 15 }));
    EXPECT_EQ (bar().getNumBlocks(), 16);
    drain();
}

TEST_F (RiffThumbnailFixture, DestroyingTheViewerWhileAJobWaitsEndsTheThread)
{
    openViewer();
    drain();
    auto& thread = bar().getRenderThread();
    // A job asked for and never let in: the message loop is not pumped before the viewer goes.
    holdTheRenderThread();
    EXPECT_TRUE (thread.isThreadRunning());
    const auto started = juce::Time::getMillisecondCounter();
    host.reset();
    viewer.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
}

//==============================================================================
// Paints in a real window

namespace
{
    using KSGuiHarness::PaintCounter;
}

// A move of either bar paints each view it moves once, and no other view
// more than once, with no refresh and no layout: the horizontal bar in both
// view modes, the vertical bar in the piano roll (the only view it scrolls).
// A paint forced while the bar moves shows as one too many. Paints a move
// may bring later (and the window system's own) are what the window-move
// benchmark counts.
TEST_F (RiffThumbnailFixture, ABarMovePaintsEachMovedViewOnce)
{
    showCC = true;
    showTopPane = true;
    openViewer (1280, 720);
    drain();
    ASSERT_NE (viewer->getControllerMap(), nullptr);
    auto& vertical = viewer->getVerticalScrollBar();
    const auto moveBy = [] (juce::ScrollBar& b, double delta) {
        b.setCurrentRange (b.getCurrentRangeStart() + delta, b.getCurrentRangeSize(), juce::sendNotificationSync);
    };
    struct View
    {
        const char* name;
        juce::Component* component;
    };
    struct Move
    {
        const char* name;
        std::function<void()> move;
        juce::StringArray moved;
    };
    struct Mode
    {
        int viewMode;
        std::vector<View> views;
        std::vector<Move> moves;
    };
    const juce::StringArray acrossTheRiff { "map", "ruler", "chord lane", "controller lane", "thumbnail bar", "frame" };
    const Mode modes[] = {
        { 0,
          { { "map", &map() }, { "left pane", &viewer->getStringLeftPane() } },
          { { "thumbnail bar", [&] { moveBy (bar(), 120.0); }, acrossTheRiff } } },
        { 1,
          { { "map", &viewer->getPianoRollMap() }, { "left pane", &viewer->getPianoRollLeftPane() }, { "vertical bar", &vertical } },
          { { "thumbnail bar", [&] { moveBy (bar(), -60.0); }, acrossTheRiff },
            { "vertical bar", [&] { moveBy (vertical, 40.0); }, { "map", "left pane", "vertical bar", "frame" } } } },
    };
    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.viewMode == 0 ? "string view" : "piano roll");
        stringView = mode.viewMode == 0;
        viewer->setViewMode (mode.viewMode);
        auto views = mode.views;
        for (const View v : { View { "ruler", &viewer->getRuler() }, View { "chord lane", &viewer->getChordLane() },
                              View { "controller lane", viewer->getControllerMap() }, View { "thumbnail bar", &bar() },
                              View { "controller left pane", &viewer->getControllerLeftPane() },
                              View { "frame", &viewer->getFrame() } })
            views.push_back (v);
        std::vector<std::unique_ptr<PaintCounter>> counters;
        for (const auto& v : views)
        {
            ASSERT_TRUE (v.component->isShowing()) << v.name;
            counters.push_back (std::make_unique<PaintCounter>());
            v.component->setComponentEffect (counters.back().get());
        }
        // Settled: every view has painted since its counter went on, and then
        // the window has stayed quiet for 300 ms.
        const auto totalPaints = [&] {
            int n = 0;
            for (const auto& c : counters)
                n += c->paints;
            return n;
        };
        ASSERT_TRUE (KSGuiHarness::pumpUntil (
            [&] { return std::all_of (counters.begin(), counters.end(), [] (const auto& c) { return c->paints > 0; }); }, 10000));
        auto quietSince = juce::Time::getMillisecondCounter();
        int lastTotal = totalPaints();
        ASSERT_TRUE (KSGuiHarness::pumpUntil (
            [&] {
                const auto now = juce::Time::getMillisecondCounter();
                if (totalPaints() != lastTotal)
                {
                    lastTotal = totalPaints();
                    quietSince = now;
                }
                return now - quietSince >= 300;
            },
            20000));

        for (const auto& m : mode.moves)
        {
            SCOPED_TRACE (m.name);
            for (auto& c : counters)
                c->paints = 0;
            const auto refreshes = viewer->getRuler().refreshCount;
            const auto layouts = viewer->resizedCount;
            m.move();
            EXPECT_EQ (totalPaints(), 0) << "nothing paints while the bar moves";
            // The window paints what the move left to paint at once, as its
            // next repaint would: what the window system sends later
            // (exposures, activation) is not the move's doing.
            viewer->getPeer()->performAnyPendingRepaintsNow();
            const auto movedViewsPainted = [&] {
                for (size_t i = 0; i < views.size(); ++i)
                    if (m.moved.contains (views[i].name) && counters[i]->paints == 0)
                        return false;
                return true;
            };
            // A paint of the window still being shown defers that one.
            if (! movedViewsPainted())
            {
                EXPECT_TRUE (KSGuiHarness::pumpUntil (movedViewsPainted, 10000));
            }
            for (size_t i = 0; i < views.size(); ++i)
            {
                if (m.moved.contains (views[i].name))
                    EXPECT_EQ (counters[i]->paints, 1) << views[i].name;
                else
                    EXPECT_LE (counters[i]->paints, 1) << views[i].name;
            }
            EXPECT_EQ (viewer->getRuler().refreshCount, refreshes);
            EXPECT_EQ (viewer->resizedCount, layouts);
        }
        for (const auto& v : views)
            v.component->setComponentEffect (nullptr);
    }
}
