#include "tests/ui/KitTestPictures.h"
#include "tools/KSPictureGenerator.h"

#include "tests/support/BuildTree.h"
#include "tests/support/GuiHarness.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSStateButton.h"

#include <KSKitPictures.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <functional>

namespace
{
    using KitTestPictures::Strip;

    struct PictureFixture : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
    };

    template <typename ButtonType>
    juce::Image paintButton (ButtonType& b, bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        b.paintButton (g, highlighted, down);
        return image;
    }
}

// Widgets built from one data address share one decode, made when the first
// of them needs its pixels: building and laying out read only the header.
TEST_F (PictureFixture, WidgetsOfOneDataAddressShareOneDecode)
{
    const auto strip = KitTestPictures::make (0, 8, 4, 2);
    const int before = KSImageCache::decodeCount();
    KSStateIndicator a (strip.data, strip.size), b (strip.data, strip.size);
    ASSERT_TRUE (a.image.isValid());
    EXPECT_EQ (a.image.getBounds(), juce::Rectangle<int> (8, 8));
    EXPECT_FALSE (a.image.isDecoded());
    EXPECT_EQ (KSImageCache::decodeCount(), before);

    // Painting one decodes the picture for both, and for a button that decodes its own at once.
    juce::Image target (juce::Image::ARGB, 8, 4, true, juce::SoftwareImageType());
    {
        juce::Graphics g (target);
        a.setBounds (0, 0, 8, 4);
        a.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (a.image.isDecoded());
    EXPECT_EQ (KSImageCache::decodeCount(), before + 1);
    EXPECT_EQ (a.image.get().getPixelData(), b.image.get().getPixelData());
    FXRadioButton c (nullptr, strip.data, strip.size);
    EXPECT_EQ (a.image.get().getPixelData(), c.image.getPixelData());
    EXPECT_EQ (KSImageCache::decodeCount(), before + 1);

    // Equal bytes at another address are another picture.
    juce::MemoryBlock copy (strip.data, (size_t) strip.size);
    KSStateIndicator d (copy.getData(), (int) copy.getSize());
    EXPECT_NE (a.image.get().getPixelData(), d.image.get().getPixelData());
    EXPECT_EQ (KSImageCache::decodeCount(), before + 2);

    // No data, and data that is no PNG (decoded at once, so a failure shows at build time).
    KSStateIndicator none (nullptr, 0);
    EXPECT_FALSE (none.image.isValid());
    const char junk[] = "not a picture at all, not even close";
    KSStateIndicator bad (junk, (int) sizeof (junk));
    EXPECT_FALSE (bad.image.isValid());
    EXPECT_EQ (KSImageCache::decodeCount(), before + 3);
}

TEST_F (PictureFixture, KitPicturesFollowTheirManifest)
{
    const auto rows = KSPictureGenerator::parseManifest (testSourceTree().getChildFile ("tools/KitPictures.tsv").loadFileAsString());
    ASSERT_GE (rows.size(), 4u);
    for (int id = 0; id < (int) rows.size(); ++id)
    {
        const auto& row = rows[(size_t) id];
        int size = 0;
        const auto* data = KSKitPictures::getNamedResource (row.file.replaceCharacter ('.', '_').toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << row.file;
        const auto image = KSImageCache::getFromMemory (data, size);
        ASSERT_EQ (image.getWidth(), row.width) << row.file;
        ASSERT_EQ (image.getHeight(), row.height) << row.file;

        // Frames differ: another look for another state.
        for (int frame = 1; frame < row.frames; ++frame)
        {
            int differing = 0;
            for (int y = 0; y < row.frameHeight(); ++y)
                for (int x = 0; x < row.width; ++x)
                    differing += image.getPixelAt (x, y) != image.getPixelAt (x, frame * row.frameHeight() + y) ? 1 : 0;
            EXPECT_GT (differing, 40) << row.file;
        }
    }
}

// The amp heads, cabinets and microphones and the captions of the Chinese
// pages are finished art: none carries the stand-ins' marks (an orange
// index number, a red corner before the page's own words).
TEST_F (PictureFixture, FinishedArtCarriesNoStandInMarks)
{
    const auto rows =
        KSPictureGenerator::parseManifest (testSourceTree().getChildFile ("tools/KitPictures.tsv").loadFileAsString());
    const auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
            + std::abs (a.getBlue() - b.getBlue())
            < 40;
    };
    const juce::Colour indexMark (0xffd89a3c), redCorner (0xffd02020);
    int checked = 0;
    for (const auto& row : rows)
    {
        // The pictures themselves ("amp_head_3.png"), not their list items or parts.
        const auto numbered = [&] (const char* stem) {
            return row.file.startsWith (stem)
                && row.file.fromFirstOccurrenceOf (stem, false, false)
                       .upToFirstOccurrenceOf (".", false, false)
                       .containsOnly ("0123456789");
        };
        const bool amp = numbered ("amp_head_") || numbered ("amp_cabinet_") || numbered ("amp_microphone_");
        const bool chineseCaption = row.file.contains ("caption_cn");
        if (! amp && ! chineseCaption)
            continue;
        ++checked;
        int size = 0;
        const auto* data = KSKitPictures::getNamedResource (row.file.replaceCharacter ('.', '_').toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << row.file;
        const auto image = KSImageCache::getFromMemory (data, size);
        int marked = 0;
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                if (const auto c = image.getPixelAt (x, y);
                    c.getAlpha() > 128 && (near (c, indexMark) || near (c, redCorner)))
                    ++marked;
        EXPECT_EQ (marked, 0) << row.file;
    }
    EXPECT_GE (checked, 8 + 16 + 7 + 4);
}

// Pictures something holds stay; of the others the cache keeps the most
// recently asked for within the budget and frees the rest with their copies.
TEST_F (PictureFixture, UnheldPicturesBeyondTheBudgetGoLeastRecentlyAskedForFirst)
{
    const auto held = KitTestPictures::make (10, 16, 8, 2), a = KitTestPictures::make (11, 16, 8, 2),
               b = KitTestPictures::make (12, 16, 8, 2), c = KitTestPictures::make (13, 16, 8, 2);
    constexpr juce::int64 pictureBytes = 16 * 16 * 4;
    KSLazyImage holder (held.data, held.size);
    ASSERT_TRUE (holder.get().isValid());
    KSImageCache::getFromMemory (a.data, a.size);
    ASSERT_TRUE (KSImageCache::halfSize (KSImageCache::getFromMemory (b.data, b.size)).isValid());
    KSImageCache::getFromMemory (a.data, a.size);

    EXPECT_GE (KSImageCache::releaseUnused (pictureBytes), pictureBytes + pictureBytes / 4);
    EXPECT_TRUE (KSImageCache::holds (held.data));
    EXPECT_TRUE (KSImageCache::holds (a.data));
    EXPECT_FALSE (KSImageCache::holds (b.data));

    // A picture let go of goes too, and is decoded again, the same, when asked for.
    holder.release();
    EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (16, 16));
    KSImageCache::releaseUnused (0);
    EXPECT_FALSE (KSImageCache::holds (held.data));
    EXPECT_FALSE (KSImageCache::holds (a.data));
    const int before = KSImageCache::decodeCount();
    holder.retake();
    EXPECT_EQ (KSImageCache::decodeCount(), before + 1);
    ASSERT_TRUE (holder.isDecoded());
    EXPECT_EQ (holder.getPixelAt (3, 12), KitTestPictures::frameColour (10, 1));

    // A freed picture's copies go with it: another one decoded in its place
    // (likely at its address) gets its own.
    KSImageCache::getFromMemory (b.data, b.size);
    const auto half = KSImageCache::halfSize (KSImageCache::getFromMemory (c.data, c.size));
    ASSERT_TRUE (half.isValid());
    EXPECT_EQ (half.getPixelAt (2, 1), KitTestPictures::frameColour (13, 0));
    EXPECT_EQ (half.getPixelAt (2, 6), KitTestPictures::frameColour (13, 1));
}

// A picture drawn only through its half-size copy lets go of its own pixels
// at a trim and decodes them again, the same, when something reads them; one
// read directly is kept past the next trim, one drawn into is never let go,
// and a reader's pixels outlive a trim that lets them go.
TEST_F (PictureFixture, PicturesDrawnOnlyThroughCopiesLetGoOfTheirPixelsUntilRead)
{
    // Whatever else this process holds is let go first.
    KSImageCache::shedCopiedPictures();
    KSImageCache::shedCopiedPictures();
    const auto drawn = KitTestPictures::make (20, 16, 8, 2), read = KitTestPictures::make (21, 16, 8, 2),
               painted = KitTestPictures::make (22, 16, 8, 2);
    constexpr juce::int64 pictureBytes = 16 * 16 * 4;
    KSLazyImage a (drawn.data, drawn.size), b (read.data, read.size), c (painted.data, painted.size);
    juce::Image canvas (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    {
        juce::Graphics g (canvas);
        for (const auto* picture : { &a, &b, &c })
            drawImageHalfSize (g, 0, 0, picture->get());
    }
    EXPECT_EQ (b.getPixelAt (1, 1), KitTestPictures::frameColour (21, 0));
    {
        auto pixels = c.get();
        juce::Graphics g (pixels);
        g.setColour (juce::Colours::white);
        g.fillRect (0, 0, 2, 2);
    }
    const auto held = KSImageCache::heldBytes();
    const int redecodes = KSImageCache::redecodeCount();

    EXPECT_EQ (KSImageCache::shedCopiedPictures(), pictureBytes) << "only the one drawn through its copy";
    EXPECT_EQ (KSImageCache::heldBytes(), held - pictureBytes);
    EXPECT_EQ (KSImageCache::shedCopiedPictures(), pictureBytes) << "the one read, not read again since";
    EXPECT_EQ (KSImageCache::shedCopiedPictures(), 0);
    EXPECT_EQ (c.getPixelAt (0, 0), juce::Colours::white);

    // Drawing through the copy needs nothing decoded.
    const auto half = KSImageCache::halfSize (a.get());
    ASSERT_TRUE (half.isValid());
    EXPECT_EQ (half.getPixelAt (2, 5), KitTestPictures::frameColour (20, 1));
    EXPECT_EQ (KSImageCache::redecodeCount(), redecodes);

    // Read, the pixels are decoded again and stay past the next trim.
    EXPECT_EQ (a.getPixelAt (3, 12), KitTestPictures::frameColour (20, 1));
    EXPECT_EQ (KSImageCache::redecodeCount(), redecodes + 1);
    EXPECT_EQ (KSImageCache::shedCopiedPictures(), 0);

    // A reader keeps what it points into while a trim lets the pixels go.
    {
        const juce::Image::BitmapData reading (a.get(), juce::Image::BitmapData::readOnly);
        EXPECT_EQ (KSImageCache::shedCopiedPictures(), 0);
        EXPECT_EQ (KSImageCache::shedCopiedPictures(), pictureBytes);
        EXPECT_EQ (reading.getPixelColour (3, 12), KitTestPictures::frameColour (20, 1));
    }
    EXPECT_EQ (a.getPixelAt (3, 1), KitTestPictures::frameColour (20, 0));
}

// A picture made by a recipe is made when first read and again after a trim
// let it go; its half-size copy comes from its own recipe without it, or,
// when that recipe makes no picture of half the size, from its pixels.
TEST_F (PictureFixture, MadePicturesAreMadeWhenReadAndHalvedByTheirOwnRecipe)
{
    std::atomic<int> fulls { 0 }, halves { 0 };
    const auto solid = [] (int size, juce::Colour colour) {
        juce::Image image (juce::Image::ARGB, size, size, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), colour);
        return image;
    };
    const auto full = [&] { ++fulls; return solid (16, juce::Colours::red); };
    const auto picture = KSImageCache::made (16, 16, full, [&] { ++halves; return solid (8, juce::Colours::blue); });
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (16, 16));

    const auto half = KSImageCache::halfSize (picture);
    ASSERT_EQ (half.getBounds(), juce::Rectangle<int> (8, 8));
    EXPECT_EQ (half.getPixelAt (1, 1), juce::Colours::blue);
    EXPECT_EQ (KSImageCache::halfSize (picture).getPixelData(), half.getPixelData());
    EXPECT_EQ (halves.load(), 1);
    EXPECT_EQ (fulls.load(), 0);

    EXPECT_EQ (picture.getPixelAt (3, 3), juce::Colours::red);
    EXPECT_EQ (fulls.load(), 1);
    const int redecodes = KSImageCache::redecodeCount();
    KSImageCache::shedCopiedPictures();
    KSImageCache::shedCopiedPictures();
    EXPECT_EQ (picture.getPixelAt (3, 3), juce::Colours::red);
    EXPECT_EQ (fulls.load(), 2);
    EXPECT_EQ (KSImageCache::redecodeCount(), redecodes + 1);

    const auto wrongHalf = KSImageCache::made (16, 16, full, [] { return juce::Image (juce::Image::ARGB, 5, 5, true); });
    EXPECT_EQ (KSImageCache::halfSize (wrongHalf).getPixelAt (2, 2), juce::Colours::red);
    EXPECT_EQ (fulls.load(), 3);
    EXPECT_FALSE (KSImageCache::made (0, 16, full).isValid());

    // A made picture gone is forgotten by the trims.
    {
        const auto gone = KSImageCache::made (16, 16, full, [&] { return solid (8, juce::Colours::blue); });
        ASSERT_TRUE (KSImageCache::halfSize (gone).isValid());
    }
    KSImageCache::shedCopiedPictures();
}

// A part made by crop, at an even place and size, draws at half size from
// the same part of its picture's half-size copy: the block means of the part
// itself, with no pixels of its own. Parts of parts add their places. Other
// parts draw by resampling, as before.
TEST_F (PictureFixture, EvenCropsDrawFromTheirPicturesHalfSizeCopy)
{
    const auto whole = KSImageCache::getFromMemory (KSKitPictures::editor_background_png,
                                                    KSKitPictures::editor_background_pngSize);
    ASSERT_TRUE (whole.isValid());
    ASSERT_TRUE (KSImageCache::halfSize (whole).isValid());
    const auto heldBefore = KSImageCache::heldBytes();

    const auto body = KSImageCache::crop (whole, { 0, 0, 2560, 910 });
    const auto neck = KSImageCache::crop (body, { 410, 260, 1910, 300 });
    for (const auto* part : { &body, &neck })
    {
        const auto half = KSImageCache::halfSize (*part);
        ASSERT_TRUE (half.isValid());
        const auto expected = KSImageCache::halvedByBlocks (part->createCopy());
        ASSERT_EQ (half.getBounds(), expected.getBounds());
        const juce::Image::BitmapData a (half, juce::Image::BitmapData::readOnly), b (expected, juce::Image::BitmapData::readOnly);
        int differingRows = 0;
        for (int y = 0; y < a.height; ++y)
            differingRows += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (a.width * a.pixelStride)) != 0;
        EXPECT_EQ (differingRows, 0) << part->getWidth();
        // The same pixels on every paint.
        EXPECT_EQ (KSImageCache::halfSize (*part).getPixelData(), half.getPixelData());
    }
    EXPECT_EQ (KSImageCache::heldBytes(), heldBefore);

    // Drawn at one pixel per unit: what resampling the part drew, within the
    // resampler's fixed-point rounding (as for whole pictures).
    juce::Image fast (juce::Image::ARGB, 955, 150, true, juce::SoftwareImageType());
    juce::Image resampled (juce::Image::ARGB, 955, 150, true, juce::SoftwareImageType());
    {
        juce::Graphics g (fast);
        drawImageHalfSize (g, 0, 0, neck);
        juce::Graphics r (resampled);
        r.drawImage (neck, 0, 0, 955, 150, 0, 0, 1910, 300);
    }
    int worst = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 955; ++x)
        {
            const auto p = fast.getPixelAt (x, y), q = resampled.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    EXPECT_LE (worst, 2);

    // An odd place, or a part the cache did not make, has no half-size copy.
    EXPECT_FALSE (KSImageCache::halfSize (KSImageCache::crop (whole, { 1, 0, 10, 10 })).isValid());
    EXPECT_FALSE (KSImageCache::halfSize (whole.getClippedImage ({ 0, 0, 10, 10 })).isValid());
}

TEST_F (PictureFixture, HalfSizeDrawingAndIdeographTest)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> drawn;
    };
    for (const auto& c : { Case { 5, 7, { 3, 4, 2, 3 } }, Case { 104, 52, { 3, 4, 52, 26 } } })
    {
        juce::Image picture (juce::Image::ARGB, c.w, c.h, false);
        picture.clear (picture.getBounds(), juce::Colours::red);
        juce::Image canvas (juce::Image::ARGB, 120, 60, true);
        {
            juce::Graphics g (canvas);
            drawImageHalfSize (g, 3, 4, picture);
            drawImageHalfSize (g, 0, 0, juce::Image());
        }
        EXPECT_EQ (KitTestPictures::inkBounds (canvas), c.drawn) << c.w << " x " << c.h;
    }

    struct Text
    {
        const char* utf8;
        bool ideographs, cjk;
    };
    const Text texts[] = {
        { "ab\xe4\xb8\x80" "cd", true, true },        // U+4E00 among Latin letters
        { "\xe9\xbe\xa5", true, true },               // U+9FA5
        { "\xe3\x81\xb2\xe3\x82\xab", false, true },  // kana only
        { "a\xef\xbc\x9a" "b", false, true },         // full-width colon
        { "\xea\x80\x80", false, false },             // U+A000
        { "Caf\xc3\xa9", false, false },               // Latin-1
        { "", false, false },
    };
    for (const auto& t : texts)
    {
        const juce::String text (juce::CharPointer_UTF8 (t.utf8));
        EXPECT_EQ (containsCJKIdeographs (text), t.ideographs) << t.utf8;
        EXPECT_EQ (containsCJKText (text), t.cjk) << t.utf8;
    }
}

TEST_F (PictureFixture, HalvingByBlocksLooksLikeDrawingAtHalfSize)
{
    // A soft-edged translucent disc (premultiplied edges) and a generated amp head.
    juce::Image disc (juce::Image::ARGB, 64, 48, true);
    {
        juce::Graphics g (disc);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xe0ff8020), 32.0f, 24.0f, juce::Colour (0x1000a0ff), 2.0f,
                                                 2.0f, true));
        g.fillEllipse (3.0f, 1.0f, 57.0f, 45.0f);
    }
    const auto head = KSImageCache::getFromMemory (KSKitPictures::amp_head_0_png, KSKitPictures::amp_head_0_pngSize);
    for (const auto& picture : { disc, head })
    {
        const auto blocks = KSImageCache::halvedByBlocks (picture);
        const auto drawn = picture.rescaled (picture.getWidth() / 2, picture.getHeight() / 2,
                                             juce::Graphics::mediumResamplingQuality);
        ASSERT_EQ (blocks.getBounds(), drawn.getBounds());
        EXPECT_EQ (blocks.getFormat(), picture.getFormat());
        int worst = 0;
        for (int y = 0; y < drawn.getHeight(); y += 3)
            for (int x = 0; x < drawn.getWidth(); x += 3)
            {
                const auto a = blocks.getPixelAt (x, y).getPixelARGB(), b = drawn.getPixelAt (x, y).getPixelARGB();
                for (const auto& [p, q] : { std::pair { a.getAlpha(), b.getAlpha() }, { a.getRed(), b.getRed() },
                                           { a.getGreen(), b.getGreen() }, { a.getBlue(), b.getBlue() } })
                    worst = std::max (worst, std::abs ((int) p - (int) q));
            }
        EXPECT_LE (worst, 1) << picture.getWidth() << " x " << picture.getHeight();
    }
    EXPECT_FALSE (KSImageCache::halvedByBlocks (juce::Image (juce::Image::ARGB, 5, 4, true)).isValid()) << "odd width";
}

// A cached picture's part drawn scaled through its kept copy gives the
// pixels of drawing it scaled directly, to within 3 levels of 255: over an opaque and a translucent
// ground, at full and reduced opacity, shrunk, stretched and at half size.
// A picture the cache does not hold, and a scaled context, draw directly.
TEST_F (PictureFixture, ScaledCopiesDrawTheSamePixelsAsScaling)
{
    const auto head = KSImageCache::getFromMemory (KSKitPictures::amp_head_0_png, KSKitPictures::amp_head_0_pngSize);
    ASSERT_TRUE (head.isValid());
    const int w = head.getWidth(), h = head.getHeight();
    ASSERT_GE (w, 140);
    ASSERT_GE (h, 100);
    struct Case
    {
        juce::Rectangle<int> part, target;
        float opacity;
        juce::Colour ground;
    };
    const Case cases[] {
        { { 10, 10, 120, 80 }, { 3, 5, 60, 40 }, 1.0f, juce::Colour (0xff202020) },
        { { 40, 20, 101, 61 }, { 0, 0, 34, 21 }, 0.5f, juce::Colour (0x80204060) },
        { { 2, 3, 90, 30 }, { 7, 1, 180, 9 }, 0.75f, juce::Colour (0xff000000) },
        { { 0, 0, 64, 64 }, { 1, 2, 77, 128 }, 1.0f, juce::Colour() },
    };
    for (const auto& c : cases)
    {
        const auto paint = [&] (bool cached) {
            juce::Image canvas (juce::Image::ARGB, 200, 140, false, juce::SoftwareImageType());
            canvas.clear (canvas.getBounds(), c.ground);
            juce::Graphics g (canvas);
            g.setOpacity (c.opacity);
            const auto& t = c.target;
            const auto& p = c.part;
            if (cached)
                drawImageScaled (g, head, t.getX(), t.getY(), t.getWidth(), t.getHeight(), p.getX(), p.getY(), p.getWidth(),
                                 p.getHeight());
            else
                g.drawImage (head, t.getX(), t.getY(), t.getWidth(), t.getHeight(), p.getX(), p.getY(), p.getWidth(),
                             p.getHeight());
            return canvas;
        };
        const auto direct = paint (false);
        for (int round = 0; round < 2; ++round) // made, then reused
        {
            // Pixels the scaled draw covers in part are blended in two steps
            // through the copy: they may round a few levels apart, no more.
            const auto viaCopy = paint (true);
            int worst = 0;
            for (int y = 0; y < direct.getHeight(); ++y)
                for (int x = 0; x < direct.getWidth(); ++x)
                {
                    const auto a = direct.getPixelAt (x, y).getPixelARGB(), b = viaCopy.getPixelAt (x, y).getPixelARGB();
                    for (const auto& [p, q] : { std::pair { a.getAlpha(), b.getAlpha() }, { a.getRed(), b.getRed() },
                                               { a.getGreen(), b.getGreen() }, { a.getBlue(), b.getBlue() } })
                        worst = std::max (worst, std::abs ((int) p - (int) q));
                }
            EXPECT_LE (worst, 3) << c.target.toString() << " round " << round;
        }
    }
    EXPECT_TRUE (KSImageCache::scaledPart (head, { 0, 0, w, h }, 10, 10).whole.isValid());
    EXPECT_FALSE (KSImageCache::scaledPart (juce::Image (juce::Image::ARGB, 8, 8, true), { 0, 0, 8, 8 }, 4, 4).whole.isValid())
        << "not the cache's";
    EXPECT_FALSE (KSImageCache::scaledPart (head, { 0, 0, w + 1, h }, 4, 4).whole.isValid()) << "outside the picture";
    EXPECT_FALSE (KSImageCache::scaledPart (head, { 0, 0, w, h }, 0, 4).whole.isValid());

    // At two device pixels per unit the picture keeps its detail: no copy at the unit size is blitted.
    juce::Image big (juce::Image::ARGB, 128, 96, true, juce::SoftwareImageType()), reference = big.createCopy();
    {
        juce::Graphics g (big);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        drawImageScaled (g, head, 0, 0, 64, 48, 0, 0, 128, 96);
        juce::Graphics r (reference);
        r.addTransform (juce::AffineTransform::scale (2.0f));
        r.drawImage (head, 0, 0, 64, 48, 0, 0, 128, 96);
    }
    int differing = 0;
    for (int y = 0; y < big.getHeight(); ++y)
        for (int x = 0; x < big.getWidth(); ++x)
            differing += big.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// A scaled copy is drawn as its ink alone, the rows above and below it and
// the columns right of it left out: the pixels come out exactly as the whole
// copy's, at any opacity and clip, also for a frame with no ink at all.
TEST_F (PictureFixture, ScaledCopiesDrawOnlyTheirInkWithTheSamePixels)
{
    // Three 2x frames of 60 x 24: a soft ring and a block inside margins,
    // nothing, and a stroke along the right edge.
    static juce::MemoryBlock png;
    if (png.isEmpty())
    {
        juce::Image strip (juce::Image::ARGB, 60, 72, true, juce::SoftwareImageType());
        {
            juce::Graphics g (strip);
            g.setColour (juce::Colour (0xc0f0a020));
            g.drawEllipse (9.5f, 5.5f, 30.0f, 11.0f, 2.5f);
            g.setColour (juce::Colour (0xd0f0b070));
            g.fillRect (8, 10, 12, 6);
            g.setColour (juce::Colour (0x90206080));
            g.drawLine (55.0f, 54.0f, 61.0f, 66.0f, 3.0f);
        }
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (strip, out);
        png = out.getMemoryBlock();
    }
    const auto picture = KSImageCache::getFromMemory (png.getData(), (int) png.getSize());
    ASSERT_TRUE (picture.isValid());

    for (int frame = 0; frame < 3; ++frame)
    {
        const auto trimmed = KSImageCache::scaledPart (picture, { 0, frame * 24, 60, 24 }, 30, 12);
        ASSERT_TRUE (trimmed.whole.isValid());
        const auto ink = KSImageCache::inkBounds (trimmed.whole);
        if (frame == 1)
            EXPECT_TRUE (ink.isEmpty() && trimmed.ink.isNull()) << "an empty frame draws nothing";
        else
        {
            EXPECT_GT (ink.getY(), 0);
            EXPECT_LT (ink.getHeight(), 12) << "frame " << frame;
            // Kept from the left edge (see KSImageCacheStore::trimmedTo).
            EXPECT_EQ (trimmed.ink.getBounds(), ink.withLeft (0).withZeroOrigin()) << "frame " << frame;
            EXPECT_EQ (trimmed.at, juce::Point<int> (0, ink.getY()));
        }
        struct Case
        {
            float opacity;
            juce::Colour ground;
            juce::Rectangle<int> clip;
            juce::Image::PixelFormat format;
        };
        const Case cases[] { { 1.0f, juce::Colour (0xff203040), { 0, 0, 40, 20 }, juce::Image::RGB },
                             { 0.5f, juce::Colour (0xffe0d0c0), { 0, 0, 40, 20 }, juce::Image::RGB },
                             { 0.5f, juce::Colour (0xfff0c0a0), { 0, 0, 40, 20 }, juce::Image::ARGB },
                             { 0.75f, juce::Colour (0x80102030), { 9, 4, 30, 7 }, juce::Image::ARGB },
                             { 1.0f, juce::Colour(), { 12, 0, 9, 20 }, juce::Image::ARGB } };
        for (const auto& c : cases)
        {
            const auto paint = [&] (bool whole) {
                juce::Image canvas (c.format, 40, 20, false, juce::SoftwareImageType());
                canvas.clear (canvas.getBounds(), c.ground);
                juce::Graphics g (canvas);
                g.reduceClipRegion (c.clip);
                g.setOpacity (c.opacity);
                if (whole)
                    g.drawImageAt (trimmed.whole, 5, 3);
                else
                    drawImageScaled (g, picture, 5, 3, 30, 12, 0, frame * 24, 60, 24);
                return canvas;
            };
            const auto expected = paint (true), drawn = paint (false);
            int differing = 0;
            for (int y = 0; y < expected.getHeight(); ++y)
                for (int x = 0; x < expected.getWidth(); ++x)
                    differing += expected.getPixelAt (x, y) != drawn.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "frame " << frame << " opacity " << c.opacity << " clip " << c.clip.toString();
        }
    }

    // The ink is every pixel not all zeros, a colour without alpha included
    // (blending it still adds the colour); only ARGB pictures are searched.
    juce::Image probe (juce::Image::ARGB, 9, 7, true, juce::SoftwareImageType());
    EXPECT_TRUE (KSImageCache::inkBounds (probe).isEmpty());
    {
        const juce::Image::BitmapData pixels (probe, juce::Image::BitmapData::writeOnly);
        pixels.getLinePointer (2)[3 * 4] = 1; // a blue level, alpha 0
        pixels.getLinePointer (5)[7 * 4 + 3] = 9;
    }
    EXPECT_EQ (KSImageCache::inkBounds (probe), juce::Rectangle<int> (3, 2, 5, 4));
    EXPECT_EQ (KSImageCache::inkBounds (juce::Image (juce::Image::RGB, 9, 7, true)), juce::Rectangle<int> (9, 7));
}

// A composite of two pictures' half-size copies is exactly what drawing
// them at half size there gives on its fill, opaque; it is made once and
// goes with either picture.
TEST_F (PictureFixture, HalfSizeCompositesDrawWhatTheTwoHalfSizeDrawsGive)
{
    auto under = KSImageCache::getFromMemory (KSKitPictures::riff_top_pane_png, KSKitPictures::riff_top_pane_pngSize);
    auto over =
        KSImageCache::getFromMemory (KSKitPictures::instrument_overlay_png, KSKitPictures::instrument_overlay_pngSize);
    ASSERT_TRUE (under.isValid() && over.isValid());
    struct Case
    {
        int w;
        juce::Point<int> underAt, overAt;
        bool withOver;
    };
    const juce::Colour fill (0xff1e1e1e);
    for (const auto& c : { Case{ 1280, { -640, 0 }, { 0, -54 }, true }, Case{ 3000, { 220, 0 }, { 314, -54 }, true },
                           Case{ 700, { -930, -3 }, {}, false } })
    {
        const auto composite = KSImageCache::halfSizeComposite (c.w, 262, fill, under, c.underAt,
                                                                c.withOver ? over : juce::Image(), c.overAt);
        ASSERT_TRUE (composite.isValid()) << c.w;
        EXPECT_FALSE (composite.hasAlphaChannel());
        juce::Image direct (juce::Image::ARGB, c.w, 262, false, juce::SoftwareImageType());
        {
            juce::Graphics g (direct);
            g.fillAll (fill);
            drawImageHalfSize (g, c.underAt.x, c.underAt.y, under);
            if (c.withOver)
                drawImageHalfSize (g, c.overAt.x, c.overAt.y, over);
        }
        int differing = 0;
        for (int y = 0; y < 262; ++y)
            for (int x = 0; x < c.w; ++x)
                differing += composite.getPixelAt (x, y) != direct.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << c.w;
        EXPECT_EQ (KSImageCache::halfSizeComposite (c.w, 262, fill, under, c.underAt, c.withOver ? over : juce::Image(),
                                                    c.overAt)
                       .getPixelData(),
                   composite.getPixelData())
            << "made once";
    }
    EXPECT_FALSE (
        KSImageCache::halfSizeComposite (64, 64, fill, juce::Image (juce::Image::ARGB, 8, 8, true), {}, over, {})
            .isValid())
        << "not the cache's";
    EXPECT_FALSE (KSImageCache::halfSizeComposite (0, 64, fill, under, {}, over, {}).isValid());

    // Freed with the overlay, though the background stays.
    const auto before = KSImageCache::heldBytes();
    over = {};
    KSImageCache::releaseUnused (0);
    EXPECT_FALSE (KSImageCache::holds (KSKitPictures::instrument_overlay_png));
    EXPECT_TRUE (KSImageCache::holds (KSKitPictures::riff_top_pane_png));
    EXPECT_LE (KSImageCache::heldBytes(), before - (1280 + 3000) * 262 * 3);
}

TEST_F (PictureFixture, FrameFollowsWidgetPictureRatioAndState)
{
    constexpr int W = 20, H = 10;
    struct State
    {
        bool on = false, highlighted = false, down = false;
    };
    using Render = std::function<juce::Image (const Strip&, State)>;

    auto toggle = [] (auto& b, State s) {
        b.setSize (W, H);
        b.setToggleState (s.on, juce::dontSendNotification);
        return paintButton (b, s.highlighted, s.down);
    };
    const Render stateButton = [&] (const Strip& p, State s) {
        KSStateButton b (nullptr, p.data, p.size, nullptr, -1, nullptr, {});
        return toggle (b, s);
    };
    const Render simpleState = [&] (const Strip& p, State s) {
        KSSimpleStateButton b (nullptr, p.data, p.size, true);
        return toggle (b, s);
    };
    const Render fxState = [&] (const Strip& p, State s) {
        FXStateButton b (nullptr, p.data, p.size, nullptr, -1);
        return toggle (b, s);
    };
    const Render click = [&] (const Strip& p, State s) {
        FXClickButton b (nullptr, p.data, p.size);
        return toggle (b, s);
    };
    const Render clickText = [&] (const Strip& p, State s) {
        FXClickTextButton b (nullptr, p.data, p.size);
        return toggle (b, s);
    };
    const Render radio = [&] (const Strip& p, State s) {
        FXRadioButton b (nullptr, p.data, p.size);
        return toggle (b, s);
    };
    const Render pressButton = [&] (const Strip& p, State s) {
        KSDStateButton b (nullptr, p.data, p.size);
        b.isPressed = s.down;
        return toggle (b, s);
    };
    const Render imageButton = [&] (const Strip& p, State s) {
        FXImageButton b (nullptr, p.data, p.size);
        return toggle (b, s);
    };
    const Render lamp = [&] (const Strip& p, State s) {
        KSStateIndicator l (p.data, p.size);
        l.setSize (W, H);
        l.isOn = s.on;
        return KSGuiHarness::render (l);
    };

    struct Case
    {
        const char* widget;
        const Render* render;
        int frames, ratio; // frames in the picture; picture height / widget height
        State state;
        int expected;      // frame drawn; -1 none
    };
    const State off {}, on { true }, hover { false, true }, onHover { true, true }, down { false, true, true };
    const Case cases[] = {
        { "KSStateButton", &stateButton, 3, 6, off, 0 },       { "KSStateButton", &stateButton, 3, 6, hover, 1 },
        { "KSStateButton", &stateButton, 3, 6, on, 2 },        { "KSStateButton", &stateButton, 3, 6, onHover, 2 },
        { "KSStateButton", &stateButton, 2, 4, off, 0 },       { "KSStateButton", &stateButton, 2, 4, onHover, 1 },
        { "KSStateButton", &stateButton, 2, 2, on, 1 },
        { "KSSimpleStateButton", &simpleState, 2, 4, off, 0 }, { "KSSimpleStateButton", &simpleState, 2, 4, onHover, 1 },
        { "KSSimpleStateButton", &simpleState, 3, 6, off, 0 }, { "KSSimpleStateButton", &simpleState, 3, 6, onHover, 1 },
        { "KSSimpleStateButton", &simpleState, 3, 6, down, 2 }, { "KSSimpleStateButton", &simpleState, 1, 2, on, -1 },
        { "KSSimpleStateButton", &simpleState, 4, 8, on, -1 },
        { "FXStateButton", &fxState, 2, 4, on, 1 },            { "FXStateButton", &fxState, 3, 6, hover, 1 },
        { "FXClickButton", &click, 2, 4, off, 0 },             { "FXClickButton", &click, 2, 4, hover, 0 },
        { "FXClickButton", &click, 2, 4, down, 1 },
        { "FXClickTextButton", &clickText, 1, 2, down, 0 },    { "FXClickTextButton", &clickText, 1, 3, hover, 0 },
        { "FXClickTextButton", &clickText, 2, 4, off, 0 },     { "FXClickTextButton", &clickText, 2, 5, down, 1 },
        { "FXClickTextButton", &clickText, 3, 6, hover, 1 },   { "FXClickTextButton", &clickText, 3, 7, down, 2 },
        { "FXClickTextButton", &clickText, 3, 6, off, 0 },     { "FXClickTextButton", &clickText, 4, 8, off, -1 },
        { "FXRadioButton", &radio, 2, 4, off, 0 },             { "FXRadioButton", &radio, 2, 4, onHover, 1 },
        { "KSDStateButton", &pressButton, 2, 4, hover, 0 },    { "KSDStateButton", &pressButton, 2, 4, down, 1 },
        { "FXImageButton", &imageButton, 1, 2, down, 0 },
        { "KSStateIndicator", &lamp, 2, 4, off, 0 },           { "KSStateIndicator", &lamp, 2, 4, on, 1 },
    };
    int strip = 10;
    for (const auto& c : cases)
    {
        const auto picture = KitTestPictures::make (strip, 2 * W, H * c.ratio / c.frames, c.frames);
        const auto image = (*c.render) (picture, c.state);
        EXPECT_EQ (KitTestPictures::frameAt (image, W / 2, H / 2, strip, c.frames), c.expected)
            << c.widget << " ratio " << c.ratio << " on " << c.state.on << " highlighted " << c.state.highlighted
            << " down " << c.state.down;
        ++strip;
    }
}

TEST_F (PictureFixture, DualStateButtonPicksPictureByToggleAndFrameByHover)
{
    const auto off = KitTestPictures::make (1, 40, 40, 2), on = KitTestPictures::make (2, 40, 40, 2);
    KSDualStateButton b (nullptr, KSImageCache::getFromMemory (off.data, off.size),
                         KSImageCache::getFromMemory (on.data, on.size));
    EXPECT_EQ (b.getWidth(), 40);
    EXPECT_EQ (b.getHeight(), 40);
    struct Case
    {
        bool on, highlighted;
        int strip, frame;
    };
    for (const auto& c : { Case { false, false, 1, 0 }, Case { false, true, 1, 1 }, Case { true, false, 2, 0 },
                           Case { true, true, 2, 1 } })
    {
        b.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (KitTestPictures::frameAt (paintButton (b, c.highlighted, false), 20, 20, c.strip, 2), c.frame);
    }
}

TEST_F (PictureFixture, WithoutAPictureOnlyTheTextIsDrawn)
{
    KSStateButton b (nullptr, nullptr, 0, nullptr, -1, nullptr, "A");
    b.setSize (30, 20);
    b.setTextColour (juce::Colours::red);
    const auto image = paintButton (b, true, false);
    int ink = 0, other = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() == 0)
                continue;
            ++ink;
            other += (p.getGreen() > 8 || p.getBlue() > 8) ? 1 : 0;
        }
    EXPECT_GT (ink, 5);
    EXPECT_EQ (other, 0) << "only the red text";

    KSStateIndicator lamp (nullptr, 0);
    lamp.setSize (10, 10);
    lamp.isOn = true;
    EXPECT_TRUE (KitTestPictures::inkBounds (KSGuiHarness::render (lamp)).isEmpty());
}
