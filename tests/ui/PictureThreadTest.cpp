#include "tests/ui/KitTestPictures.h"

#include "ui/kit/KSImageControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The picture cache read on one thread while another trims it; also run
// under the address sanitizer.
namespace
{
    struct PictureThreads : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
    };
}

// Readers on another thread while trims let the pixels go see the picture every time.
TEST_F (PictureThreads, PixelsLetGoWhileAnotherThreadReadsThem)
{
    const auto strip = KitTestPictures::make (23, 16, 8, 2);
    const auto picture = KSImageCache::getFromMemory (strip.data, strip.size);
    ASSERT_TRUE (KSImageCache::halfSize (picture).isValid());
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 }, reads { 0 };
    std::thread reader ([&] {
        while (! stop.load())
        {
            if (picture.getPixelAt (5, 13) != KitTestPictures::frameColour (23, 1))
                ++wrong;
            ++reads;
        }
    });
    const int redecodes = KSImageCache::redecodeCount();
    for (int i = 0; i < 3000 || reads.load() < 100; ++i)
        KSImageCache::shedCopiedPictures();
    stop = true;
    reader.join();
    EXPECT_EQ (wrong.load(), 0);
    EXPECT_GT (KSImageCache::redecodeCount(), redecodes) << "some trims found it unread";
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
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 }, reads { 0 };
    std::thread reader ([&] {
        while (! stop.load())
        {
            if (picture.getPixelAt (5, 3) != KitTestPictures::frameColour (24, 1))
                ++wrong;
            ++reads;
        }
    });
    for (int i = 0; i < 3000 || reads.load() < 100; ++i)
        KSImageCache::shedCopiedPictures();
    stop = true;
    reader.join();
    EXPECT_EQ (wrong.load(), 0);
}
