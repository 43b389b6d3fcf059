#include "tests/ui/KitTestPictures.h"

#include "ui/kit/KSImageControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

// The picture cache read on one thread while another trims it; also run
// under the address sanitizer.
namespace
{
    struct PictureThreads : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
    };

    // Reads one pixel on another thread while this one trims, 3,000 times and
    // until 100 reads were made and `done` holds (10 s at most); answers the
    // reads that saw another colour.
    int wrongReadsWhileTrimming (const juce::Image& picture, juce::Point<int> at, juce::Colour expected,
                                 const std::function<bool()>& done = [] { return true; })
    {
        std::atomic<bool> stop { false };
        std::atomic<int> wrong { 0 }, reads { 0 };
        std::thread reader ([&] {
            while (! stop.load())
            {
                if (picture.getPixelAt (at.x, at.y) != expected)
                    ++wrong;
                ++reads;
            }
        });
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        for (int i = 0; i < 3000 || reads.load() < 100 || ! done(); ++i)
        {
            KSImageCache::shedCopiedPictures();
            if (juce::Time::getMillisecondCounter() > deadline)
                break;
        }
        stop = true;
        reader.join();
        return wrong.load();
    }
}

// Readers on another thread while trims let the pixels go see the picture every time.
TEST_F (PictureThreads, PixelsLetGoWhileAnotherThreadReadsThem)
{
    const auto strip = KitTestPictures::make (23, 16, 8, 2);
    const auto picture = KSImageCache::getFromMemory (strip.data, strip.size);
    ASSERT_TRUE (KSImageCache::halfSize (picture).isValid());
    const int redecodes = KSImageCache::redecodeCount();
    const auto decodedAgain = [&] { return KSImageCache::redecodeCount() > redecodes; };
    EXPECT_EQ (wrongReadsWhileTrimming (picture, { 5, 13 }, KitTestPictures::frameColour (23, 1), decodedAgain), 0);
    EXPECT_TRUE (decodedAgain()) << "some trims found it unread";
}

// A recipe that asks the cache for another picture's copy, run on one thread
// while another trims, finishes: neither waits for a lock the other holds.
TEST_F (PictureThreads, RecipesAskingTheCacheRunWhileAnotherThreadTrims)
{
    const auto strip = KitTestPictures::make (24, 16, 8, 2);
    const auto source = KSImageCache::getFromMemory (strip.data, strip.size);
    const auto part = KSImageCache::crop (source, { 0, 8, 16, 8 });
    const auto picture = KSImageCache::made (
        16, 8, [part] { return part.createCopy(); }, [part] { return KSImageCache::halfSize (part).createCopy(); });
    ASSERT_TRUE (KSImageCache::halfSize (picture).isValid());
    EXPECT_EQ (wrongReadsWhileTrimming (picture, { 5, 3 }, KitTestPictures::frameColour (24, 1)), 0);
}
