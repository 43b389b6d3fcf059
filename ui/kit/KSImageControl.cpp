#include "ui/kit/KSImageControl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#if defined(__GLIBC__)
    #include <malloc.h>
#endif

namespace KSImageCacheStore
{
    // Set while the cache makes a copy of a picture: reading the pixels for
    // a copy is not drawing the picture itself.
    thread_local int copying = 0;
    struct CopyingScope
    {
        CopyingScope() { ++copying; }
        ~CopyingScope() { --copying; }
    };

    std::atomic<int> redecodes { 0 };

    int bytesPerPixel (juce::Image::PixelFormat format)
    {
        return format == juce::Image::ARGB ? 4 : format == juce::Image::RGB ? 3 : 1;
    }

    class PicturePixels;
    void forgetMade (PicturePixels*);

    // A cached picture's pixels, decoded from its data or made by a recipe.
    // A picture drawn only through its half-size and scaled copies needs its
    // own pixels only to make a copy, so `shedIfUnused` may let them go; the
    // next read decodes or makes them again. A made picture's pixels are made
    // the first time they are read, and its half-size copy may have a recipe
    // of its own that needs none of them.
    class PicturePixels : public juce::ImagePixelData
    {
    public:
        using Recipe = std::function<juce::Image()>;

        PicturePixels (const juce::Image& decoded, const void* data, int size)
            : ImagePixelData (decoded.getFormat(), decoded.getWidth(), decoded.getHeight()),
              pixels (decoded), png (data), pngSize (size), madeOnce (true)
        {
        }

        PicturePixels (juce::Image::PixelFormat format, int w, int h, Recipe recipe, Recipe halfRecipe)
            : ImagePixelData (format, w, h), make (std::move (recipe)), makeHalf (std::move (halfRecipe))
        {
        }

        ~PicturePixels() override
        {
            // Before this object is half gone: a trim on another thread walks the made ones.
            if (make != nullptr)
                forgetMade (this);
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            // Drawn into, the pixels are no longer what the data decodes to.
            auto own = take (true);
            sendDataChangeMessage();
            return own.getPixelData()->createLowLevelContext();
        }

        Ptr clone() override { return take (false).getPixelData()->clone(); }

        std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                   juce::Image::BitmapData::ReadWriteMode mode) override
        {
            const bool writing = mode != juce::Image::BitmapData::readOnly;
            auto own = take (writing);
            own.getPixelData()->initialiseBitmapData (bitmap, x, y, mode);
            // The reader keeps the pixels it points into, even if they are shed meanwhile.
            bitmap.dataReleaser = std::make_unique<Keeper> (std::move (own), std::move (bitmap.dataReleaser));
            if (writing)
                sendDataChangeMessage();
        }

        // Lets the pixels go unless they were read other than for a copy
        // since the last call, or written; answers the bytes let go.
        juce::int64 shedIfUnused()
        {
            const std::lock_guard<std::mutex> guard (lock);
            const bool wasUsed = used;
            used = false;
            if (pinned || wasUsed || ! pixels.isValid())
                return 0;
            pixels = {};
            return bytes();
        }

        juce::int64 residentBytes()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return pixels.isValid() ? bytes() : 0;
        }

        // The half-size copy by its own recipe (null without one or when it
        // makes no picture of half the size). Call with no lock of the cache held.
        juce::Image makeHalfSize() const
        {
            auto half = makeHalf != nullptr ? makeHalf() : juce::Image();
            return half.isValid() && half.getWidth() == width / 2 && half.getHeight() == height / 2 ? half : juce::Image();
        }

    private:
        struct Keeper : juce::Image::BitmapData::BitmapDataReleaser
        {
            Keeper (juce::Image i, std::unique_ptr<BitmapDataReleaser> r) : image (std::move (i)), inner (std::move (r)) {}
            juce::Image image;
            std::unique_ptr<BitmapDataReleaser> inner;
        };

        juce::int64 bytes() const { return (juce::int64) width * height * bytesPerPixel (pixelFormat); }

        juce::Image take (bool pin)
        {
            std::unique_lock<std::mutex> guard (lock);
            if (! pixels.isValid())
            {
                juce::Image again;
                if (png != nullptr)
                    again = juce::ImageFileFormat::loadFrom (png, (size_t) pngSize);
                else if (make != nullptr)
                {
                    // A recipe asks the cache for pictures: never under this lock,
                    // which a trim takes under the cache's.
                    guard.unlock();
                    again = make();
                    if (again.isValid() && again.getReferenceCount() > 1)
                        again = again.createCopy(); // no one else draws into these pixels
                    guard.lock();
                }
                if (! again.isValid() || again.getFormat() != pixelFormat || again.getWidth() != width
                    || again.getHeight() != height)
                    again = juce::Image (pixelFormat, width, height, true, juce::SoftwareImageType());
                // Another reader may have made them meanwhile.
                if (! pixels.isValid())
                    pixels = again;
                if (madeOnce)
                {
                    ++redecodes;
                    // Wanted again: kept past the next trim.
                    used = true;
                }
                madeOnce = true;
            }
            used = used || copying == 0;
            pinned = pinned || pin;
            return pixels;
        }

        std::mutex lock;
        juce::Image pixels;
        const void* png = nullptr;
        int pngSize = 0;
        Recipe make, makeHalf;
        bool madeOnce = false, used = false, pinned = false;
    };

    // The copy less the rows above and below its ink and the columns right
    // of it. Its left edge stays: at an opacity below one the renderer
    // blends the first pixel of each row a step stronger than the rest, so
    // another first column would change a pixel.
    KSImageCache::Trimmed trimmedTo (const juce::Image& whole, juce::Rectangle<int> ink)
    {
        ink = ink.withLeft (0);
        KSImageCache::Trimmed trimmed;
        trimmed.whole = whole;
        trimmed.at = ink.getPosition();
        if (ink == whole.getBounds())
            trimmed.ink = whole;
        else if (! ink.isEmpty())
            trimmed.ink = whole.getClippedImage (ink);
        return trimmed;
    }

    const juce::Image& imageOf (const juce::Image& copy) { return copy; }
    const juce::Image& imageOf (const KSImageCache::Trimmed& copy) { return copy.whole; }

    struct Store
    {
        struct Entry
        {
            juce::Image image;
            juce::uint64 lastUse = 0;
        };
        std::mutex lock;
        std::map<const void*, Entry> images;
        juce::uint64 clock = 0;
        // Half-size copies of decoded pictures, by the decoded pixels.
        std::map<const juce::ImagePixelData*, juce::Image> halves;
        // Copies made of pictures at sizes a window asks for, one after
        // another while it is resized: past `maxPixels` they all go.
        template <typename Key, typename Copy = juce::Image>
        struct BoundedCopies
        {
            explicit BoundedCopies (juce::int64 max) : maxPixels (max) {}
            const Copy* find (const Key& key) const
            {
                const auto found = copies.find (key);
                return found != copies.end() ? &found->second : nullptr;
            }
            // Before a copy of w x h is made.
            void makeRoom (int w, int h)
            {
                if (pixels + (juce::int64) w * h > maxPixels)
                {
                    copies.clear();
                    pixels = 0;
                }
            }
            void add (const Key& key, const Copy& copy)
            {
                const auto& image = imageOf (copy);
                pixels += (juce::int64) image.getWidth() * image.getHeight();
                copies.emplace (key, copy);
            }
            // Drops the copies whose keys `drop` answers true for; answers their bytes.
            template <typename Predicate>
            juce::int64 dropIf (Predicate drop);

            std::map<Key, Copy> copies;
            juce::int64 pixels = 0;
            const juce::int64 maxPixels;
        };
        // Scaled parts of decoded pictures: pixels, part, size.
        using PartKey = std::tuple<const juce::ImagePixelData*, int, int, int, int, int, int>;
        BoundedCopies<PartKey, KSImageCache::Trimmed> scaledParts{ 4 * 1024 * 1024 };
        // Opaque composites of two pictures' half-size copies: under, over,
        // their places, the size and the fill.
        using CompositeKey = std::tuple<const juce::ImagePixelData*, const juce::ImagePixelData*, int, int, int, int,
                                        int, int, juce::uint32>;
        BoundedCopies<CompositeKey> composites{ 2 * 1024 * 1024 };
        std::vector<KSImageCache::Encoded> order;
        std::atomic<int> decodes { 0 };
        std::atomic<juce::int64> decodedPixels { 0 };

        // Parts made by crop, by their pixels: the picture's pixels and the
        // place in them. A part's pixels keep the picture's alive, and the
        // entry goes when the part's pixels do.
        struct Crop
        {
            const juce::ImagePixelData* picture;
            juce::Rectangle<int> area;
        };
        std::map<const juce::ImagePixelData*, Crop> crops;
        struct CropWatcher : juce::ImagePixelData::Listener
        {
            void imageDataChanged (juce::ImagePixelData*) override {}
            void imageDataBeingDeleted (juce::ImagePixelData* pixels) override;
        } cropWatcher;

        // Pictures made by a recipe, alive while something holds them.
        std::set<PicturePixels*> made;

        ~Store()
        {
            for (const auto& entry : crops)
                const_cast<juce::ImagePixelData*> (entry.first)->listeners.remove (&cropWatcher);
            for (auto* pixels : made)
                pixels->listeners.remove (&cropWatcher);
        }
    };

    Store& get()
    {
        static Store store;
        return store;
    }

    // The bytes of pixels the image holds now, read without decoding a shed picture.
    juce::int64 bytesOf (const juce::Image& image)
    {
        if (auto* picture = dynamic_cast<PicturePixels*> (image.getPixelData()))
            return picture->residentBytes();
        if (! image.isValid())
            return 0;
        return (juce::int64) image.getWidth() * image.getHeight() * bytesPerPixel (image.getFormat());
    }

    template <typename Key, typename Copy>
    template <typename Predicate>
    juce::int64 Store::BoundedCopies<Key, Copy>::dropIf (Predicate drop)
    {
        juce::int64 freed = 0;
        for (auto copy = copies.begin(); copy != copies.end();)
            if (drop (copy->first))
            {
                const auto& image = imageOf (copy->second);
                freed += bytesOf (image);
                pixels -= (juce::int64) image.getWidth() * image.getHeight();
                copy = copies.erase (copy);
            }
            else
                ++copy;
        return freed;
    }

    // A picture's pixels with its half-size and scaled copies; under the lock.
    juce::int64 bytesWithCopies (Store& store, const juce::Image& image)
    {
        auto* pixels = image.getPixelData();
        juce::int64 bytes = bytesOf (image);
        if (const auto half = store.halves.find (pixels); half != store.halves.end())
            bytes += bytesOf (half->second);
        for (const auto& part : store.scaledParts.copies)
            if (std::get<0> (part.first) == pixels)
                bytes += bytesOf (part.second.whole);
        for (const auto& composite : store.composites.copies)
            if (std::get<0> (composite.first) == pixels)
                bytes += bytesOf (composite.second);
        return bytes;
    }

    // Held by the store alone. Only the store hands these pixels out and
    // does so under its lock, so under the lock a count of one stays one.
    bool unused (const juce::Image& image)
    {
        auto* pixels = image.getPixelData();
        return pixels != nullptr && pixels->getReferenceCount() == 1;
    }


    void forgetMade (PicturePixels* pixels)
    {
        auto& store = get();
        const std::lock_guard<std::mutex> guard (store.lock);
        store.made.erase (pixels);
    }

    void Store::CropWatcher::imageDataBeingDeleted (juce::ImagePixelData* pixels)
    {
        auto& store = get();
        const std::lock_guard<std::mutex> guard (store.lock);
        store.crops.erase (pixels);
        store.halves.erase (pixels);
    }

    juce::Image cachedPictureOf (Store& store, const juce::ImagePixelData* pixels)
    {
        for (const auto& entry : store.images)
            if (entry.second.image.getPixelData() == pixels)
                return entry.second.image;
        return {};
    }

    bool isCached (Store& store, const juce::ImagePixelData* pixels)
    {
        return cachedPictureOf (store, pixels).isValid();
    }

    // The half-size copy of a cached picture, made once; under the lock.
    juce::Image halfOfCached (Store& store, const juce::Image& image)
    {
        auto* pixels = image.getPixelData();
        if (auto found = store.halves.find (pixels); found != store.halves.end())
            return found->second;
        if (image.getWidth() < 2 || image.getHeight() < 2)
            return {};
        const CopyingScope copy;
        auto half = KSImageCache::halvedByBlocks (image);
        if (! half.isValid())
            // The same sampling as drawing the picture at half size.
            half = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::mediumResamplingQuality);
        store.halves.emplace (pixels, half);
        return half;
    }
}

juce::Image KSImageCache::crop (const juce::Image& picture, juce::Rectangle<int> area)
{
    auto part = picture.getClippedImage (area);
    auto* pixels = picture.getPixelData();
    auto* partPixels = part.getPixelData();
    if (pixels == nullptr || partPixels == nullptr || partPixels == pixels)
        return part;
    area = area.getIntersection (picture.getBounds());
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    KSImageCacheStore::Store::Crop entry { pixels, area };
    if (const auto outer = store.crops.find (pixels); outer != store.crops.end())
        entry = { outer->second.picture, area + outer->second.area.getPosition() };
    else if (! KSImageCacheStore::isCached (store, pixels))
        return part;
    if (store.crops.emplace (partPixels, entry).second)
        partPixels->listeners.add (&store.cropWatcher);
    return part;
}

juce::Image KSImageCache::halvedByBlocks (const juce::Image& image)
{
    // At exactly half size, linear filtering samples each output pixel
    // midway between four source pixels: their mean. Averaging the stored
    // (premultiplied) channels directly skips the general resampler, which
    // took longer than decoding the picture.
    if (! image.isValid() || image.getWidth() % 2 != 0 || image.getHeight() % 2 != 0)
        return {};
    const int w = image.getWidth() / 2, h = image.getHeight() / 2;
    juce::Image half (image.getFormat(), w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (half, juce::Image::BitmapData::writeOnly);
    if (source.pixelStride != target.pixelStride)
        return {};
    const int stride = source.pixelStride;
    for (int y = 0; y < h; ++y)
    {
        const auto* top = source.getLinePointer (2 * y);
        const auto* bottom = source.getLinePointer (2 * y + 1);
        auto* out = target.getLinePointer (y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < stride; ++c)
            {
                const int a = (2 * x) * stride + c, b = a + stride;
                out[x * stride + c] = (juce::uint8) ((top[a] + top[b] + bottom[a] + bottom[b] + 2) / 4);
            }
    }
    return half;
}

juce::Image KSImageCache::halfSize (const juce::Image& image)
{
    auto* pixels = image.getPixelData();
    if (pixels == nullptr)
        return {};
    auto& store = KSImageCacheStore::get();
    std::unique_lock<std::mutex> guard (store.lock);
    if (auto found = store.halves.find (pixels); found != store.halves.end())
        return found->second;
    if (const auto part = store.crops.find (pixels); part != store.crops.end())
    {
        // Block means of an evenly placed part are the same blocks of the whole.
        const auto area = part->second.area;
        if (area.getX() % 2 != 0 || area.getY() % 2 != 0 || area.getWidth() % 2 != 0 || area.getHeight() % 2 != 0)
            return {};
        const auto whole = KSImageCacheStore::cachedPictureOf (store, part->second.picture);
        if (! whole.isValid())
            return {};
        const auto half = KSImageCacheStore::halfOfCached (store, whole);
        if (! half.isValid() || half.getWidth() * 2 != whole.getWidth() || half.getHeight() * 2 != whole.getHeight())
            return {};
        // Kept, so a paint is handed the same pixels each time.
        const auto halfPart = half.getClippedImage ({ area.getX() / 2, area.getY() / 2, area.getWidth() / 2, area.getHeight() / 2 });
        store.halves.emplace (pixels, halfPart);
        return halfPart;
    }
    if (KSImageCacheStore::isCached (store, pixels))
        return KSImageCacheStore::halfOfCached (store, image);
    // Only the cache's own pictures get a copy: it goes when they do.
    auto* made = dynamic_cast<KSImageCacheStore::PicturePixels*> (pixels);
    if (made == nullptr || store.made.count (made) == 0)
        return {};
    // Its recipe may ask the cache for copies of other pictures: made unlocked.
    guard.unlock();
    auto half = made->makeHalfSize();
    if (! half.isValid())
    {
        const KSImageCacheStore::CopyingScope copying;
        half = halvedByBlocks (image);
    }
    guard.lock();
    if (! half.isValid() || store.made.count (made) == 0)
        return half;
    return store.halves.emplace (pixels, half).first->second;
}

juce::Image KSImageCache::made (int width, int height, std::function<juce::Image()> recipe,
                                std::function<juce::Image()> halfRecipe)
{
    if (width <= 0 || height <= 0 || recipe == nullptr)
        return {};
    auto* pixels = new KSImageCacheStore::PicturePixels (juce::Image::ARGB, width, height, std::move (recipe),
                                                          std::move (halfRecipe));
    juce::Image image { juce::ImagePixelData::Ptr (pixels) };
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    store.made.insert (pixels);
    pixels->listeners.add (&store.cropWatcher);
    return image;
}

KSImageCache::Trimmed KSImageCache::scaledPart (const juce::Image& image, juce::Rectangle<int> part, int w, int h)
{
    auto* pixels = image.getPixelData();
    if (pixels == nullptr || part.isEmpty() || w <= 0 || h <= 0 || ! image.getBounds().contains (part))
        return {};
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    const KSImageCacheStore::Store::PartKey key { pixels, part.getX(), part.getY(), part.getWidth(), part.getHeight(), w, h };
    if (const auto* found = store.scaledParts.find (key))
        return *found;
    if (! KSImageCacheStore::isCached (store, pixels))
        return {};
    store.scaledParts.makeRoom (w, h);
    // Drawn over transparent pixels, the copy holds exactly what the scaled
    // draw would blend, so blitting it later gives the same result.
    juce::Image copy (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        const KSImageCacheStore::CopyingScope copying;
        juce::Graphics g (copy);
        g.drawImage (image, 0, 0, w, h, part.getX(), part.getY(), part.getWidth(), part.getHeight());
    }
    const auto trimmed = KSImageCacheStore::trimmedTo (copy, inkBounds (copy));
    store.scaledParts.add (key, trimmed);
    return trimmed;
}

juce::Rectangle<int> KSImageCache::inkBounds (const juce::Image& image)
{
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return image.getBounds();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const int w = image.getWidth(), h = image.getHeight();
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
    {
        // Whole pixels, all four bytes: only a pixel of zeros blends as nothing.
        const auto* line = reinterpret_cast<const juce::uint32*> (pixels.getLinePointer (y));
        int first = 0;
        while (first < w && line[first] == 0)
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while (line[last] == 0)
            --last;
        left = std::min (left, first);
        right = std::max (right, last);
        top = std::min (top, y);
        bottom = y;
    }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right + 1 - left, bottom + 1 - top);
}

juce::Image KSImageCache::halfSizeComposite (int w, int h, juce::Colour fill, const juce::Image& under,
                                             juce::Point<int> underAt, const juce::Image& over, juce::Point<int> overAt)
{
    auto* underPixels = under.getPixelData();
    auto* overPixels = over.getPixelData();
    if (underPixels == nullptr || w <= 0 || h <= 0)
        return {};
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    const KSImageCacheStore::Store::CompositeKey key{ underPixels, overPixels, underAt.x, underAt.y,     overAt.x,
                                                      overAt.y,    w,          h,         fill.getARGB() };
    if (const auto* found = store.composites.find (key))
        return *found;
    // Only pictures the store holds: their pixels, and so the keys, live
    // until releaseUnused drops the composites with them.
    if (! KSImageCacheStore::isCached (store, underPixels)
        || (overPixels != nullptr && ! KSImageCacheStore::isCached (store, overPixels)))
        return {};
    const auto underHalf = KSImageCacheStore::halfOfCached (store, under);
    const auto overHalf = overPixels != nullptr ? KSImageCacheStore::halfOfCached (store, over) : juce::Image();
    if (! underHalf.isValid() || (overPixels != nullptr && ! overHalf.isValid()))
        return {};
    store.composites.makeRoom (w, h);
    juce::Image picture (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    {
        juce::Graphics g (picture);
        g.fillAll (fill.withAlpha (1.0f));
        g.drawImageAt (underHalf, underAt.x, underAt.y);
        if (overHalf.isValid())
            g.drawImageAt (overHalf, overAt.x, overAt.y);
    }
    store.composites.add (key, picture);
    return picture;
}

juce::Image KSImageCache::getFromMemory (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    auto found = store.images.find (data);
    if (found != store.images.end())
    {
        found->second.lastUse = ++store.clock;
        return found->second.image;
    }
    ++store.decodes;
    auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    store.decodedPixels += (juce::int64) image.getWidth() * image.getHeight();
    if (image.isValid())
        image = juce::Image (new KSImageCacheStore::PicturePixels (image, data, size));
    // A failed decode is kept too, so bad data is not decoded on every widget.
    store.images.emplace (data, KSImageCacheStore::Store::Entry { image, ++store.clock });
    store.order.push_back ({ data, size });
    return image;
}

juce::int64 KSImageCache::releaseUnused (juce::int64 keepBytes)
{
    auto& store = KSImageCacheStore::get();
    juce::int64 freed = 0;
    {
        const std::lock_guard<std::mutex> guard (store.lock);
        std::vector<std::pair<juce::uint64, const void*>> candidates;
        juce::int64 unusedBytes = 0;
        for (const auto& [data, entry] : store.images)
            if (KSImageCacheStore::unused (entry.image))
            {
                candidates.emplace_back (entry.lastUse, data);
                unusedBytes += KSImageCacheStore::bytesWithCopies (store, entry.image);
            }
        std::sort (candidates.begin(), candidates.end());
        for (const auto& candidate : candidates)
        {
            if (unusedBytes <= keepBytes)
                break;
            const auto found = store.images.find (candidate.second);
            const auto* pixels = found->second.image.getPixelData();
            unusedBytes -= KSImageCacheStore::bytesWithCopies (store, found->second.image);
            if (const auto half = store.halves.find (pixels); half != store.halves.end())
            {
                freed += KSImageCacheStore::bytesOf (half->second);
                store.halves.erase (half);
            }
            freed += store.scaledParts.dropIf ([pixels] (const auto& key) { return std::get<0> (key) == pixels; });
            freed += store.composites.dropIf (
                [pixels] (const auto& key) { return std::get<0> (key) == pixels || std::get<1> (key) == pixels; });
            freed += KSImageCacheStore::bytesOf (found->second.image);
            store.images.erase (found);
        }
    }
    return freed;
}

juce::int64 KSImageCache::shedCopiedPictures()
{
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    std::set<const juce::ImagePixelData*> copied;
    for (const auto& half : store.halves)
        copied.insert (half.first);
    for (const auto& part : store.scaledParts.copies)
        copied.insert (std::get<0> (part.first));
    juce::int64 shed = 0;
    for (const auto& entry : store.images)
        if (auto* pixels = dynamic_cast<KSImageCacheStore::PicturePixels*> (entry.second.image.getPixelData()))
            if (copied.count (pixels) != 0)
                shed += pixels->shedIfUnused();
    for (auto* pixels : store.made)
        if (copied.count (pixels) != 0)
            shed += pixels->shedIfUnused();
    return shed;
}

int KSImageCache::redecodeCount()
{
    return KSImageCacheStore::redecodes.load();
}

void KSImageCache::returnFreedMemory()
{
#if defined(__GLIBC__)
    // Pictures are large blocks; once one has been freed the allocator keeps
    // later ones in its heap, where freeing them returns nothing by itself.
    malloc_trim (0);
#endif
}

void KSPictureTrim::timerCallback()
{
    stopTimer();
    // Shed first, so the budget counts what the unheld pictures still hold.
    KSImageCache::shedCopiedPictures();
    KSImageCache::releaseUnused();
    KSImageCache::returnFreedMemory();
}

juce::int64 KSImageCache::heldBytes()
{
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    juce::int64 bytes = 0;
    for (const auto& entry : store.images)
        bytes += KSImageCacheStore::bytesOf (entry.second.image);
    for (const auto& entry : store.halves)
        if (store.crops.count (entry.first) == 0) // a part's half shares its picture's
            bytes += KSImageCacheStore::bytesOf (entry.second);
    for (const auto& entry : store.scaledParts.copies)
        bytes += KSImageCacheStore::bytesOf (entry.second.whole);
    for (const auto& entry : store.composites.copies)
        bytes += KSImageCacheStore::bytesOf (entry.second);
    return bytes;
}

bool KSImageCache::holds (const void* data)
{
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    const auto found = store.images.find (data);
    return found != store.images.end() && found->second.image.isValid();
}

std::vector<KSImageCache::Encoded> KSImageCache::decodedSince (int count)
{
    auto& store = KSImageCacheStore::get();
    const std::lock_guard<std::mutex> guard (store.lock);
    const auto first = (size_t) juce::jlimit (0, (int) store.order.size(), count);
    return { store.order.begin() + (std::ptrdiff_t) first, store.order.end() };
}

int KSImageCache::decodeCount()
{
    return KSImageCacheStore::get().decodes.load();
}

juce::int64 KSImageCache::decodedPixels()
{
    return KSImageCacheStore::get().decodedPixels.load();
}

juce::Rectangle<int> KSImageCache::pictureBounds (const void* data, int size)
{
    // Signature, then the IHDR chunk: length, type, width and height big-endian.
    static const juce::uint8 png[] { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    const auto* p = static_cast<const juce::uint8*> (data);
    if (p == nullptr || size < 24 || std::memcmp (p, png, sizeof (png)) != 0 || std::memcmp (p + 12, "IHDR", 4) != 0)
        return {};
    const auto read = [p] (int at) { return (int) juce::ByteOrder::bigEndianInt (p + at); };
    const int w = read (16), h = read (20);
    return w > 0 && h > 0 ? juce::Rectangle<int> (w, h) : juce::Rectangle<int>();
}

KSLazyImage::KSLazyImage (const void* imageData, int imageSize)
    : pngData (imageData), pngSize (imageSize), headerBounds (KSImageCache::pictureBounds (imageData, imageSize))
{
    ready = imageData == nullptr || imageSize <= 0;
    if (! ready && headerBounds.isEmpty())
        get();
}

const juce::Image& KSLazyImage::get() const
{
    if (! ready)
    {
        decoded = KSImageCache::getFromMemory (pngData, pngSize);
        ready = true;
    }
    return decoded;
}

KSLazyImage KSLazyImage::decodedNow (const void* data, int size)
{
    KSLazyImage picture (data, size);
    picture.get();
    return picture;
}

void KSLazyImage::release()
{
    // Only a picture that can be asked for again by its data.
    if (pngData == nullptr || headerBounds.isEmpty() || ! ready)
        return;
    released = released || decoded.isValid();
    decoded = {};
    ready = false;
}

void KSLazyImage::retake()
{
    if (released)
        get();
    released = false;
}

KSImageControl::KSImageControl (const void* imageData, int imageSize) : image (imageData, imageSize)
{
}

namespace
{
    // Every picture control and holder in the tree below root, root included.
    void walkPictures (juce::Component& root, bool release)
    {
        if (auto* control = dynamic_cast<KSImageControl*> (&root))
            release ? control->image.release() : control->image.retake();
        if (auto* holder = dynamic_cast<KSPictureHolder*> (&root))
            release ? holder->releasePictures() : holder->retakePictures();
        for (auto* child : root.getChildren())
            walkPictures (*child, release);
    }
}

void KSPictures::release (juce::Component& root)
{
    walkPictures (root, true);
}

void KSPictures::retake (juce::Component& root)
{
    walkPictures (root, false);
}

int KSFilmstrip::heightRatio (const juce::Image& image, int widgetHeight)
{
    return image.isValid() && widgetHeight > 0 ? image.getHeight() / widgetHeight : 0;
}

void KSFilmstrip::drawFrame (juce::Graphics& g, const juce::Image& image, int frame, int frameCount, int w, int h)
{
    if (! image.isValid() || frameCount <= 0 || frame < 0 || frame >= frameCount)
        return;
    const int frameHeight = image.getHeight() / frameCount;
    if (frameHeight <= 0)
        return;
    drawImageScaled (g, image, 0, 0, w, h, 0, frame * frameHeight, image.getWidth(), frameHeight);
}

void KSFilmstrip::drawHoverOverlay (juce::Graphics& g, int w, int h)
{
    // The overlay's colour must not become the opacity of a picture drawn after it.
    const juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colour (hoverOverlayColour));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, hoverOverlayCorner);
}

void drawImageHalfSize (juce::Graphics& g, int x, int y, const juce::Image& image)
{
    if (! image.isValid())
        return;
    // At one device pixel per unit a copy made once is blitted, not resampled on every paint.
    if (isUnitPixelScale (g))
        if (const auto half = KSImageCache::halfSize (image); half.isValid())
        {
            g.drawImageAt (half, x, y);
            return;
        }
    g.drawImage (image, x, y, image.getWidth() / 2, image.getHeight() / 2, 0, 0, image.getWidth(), image.getHeight());
}

juce::Image drawnOver (const juce::Image& under, const juce::Image& over)
{
    if (! under.isValid())
        return {};
    auto picture = under.createCopy();
    if (over.isValid())
    {
        juce::Graphics g (picture);
        g.drawImageAt (over, 0, 0);
    }
    return picture;
}

void drawImageFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
{
    if (image.getWidth() == 2 * area.getWidth() && image.getHeight() == 2 * area.getHeight())
        drawImageHalfSize (g, area.getX(), area.getY(), image);
    else if (image.isValid())
        g.drawImage (image, area.toFloat());
}

void drawImageScaled (juce::Graphics& g, const juce::Image& image, int x, int y, int w, int h, int sx, int sy, int sw,
                      int sh)
{
    if (! image.isValid() || w <= 0 || h <= 0)
        return;
    if (isUnitPixelScale (g))
        if (const auto copy = KSImageCache::scaledPart (image, { sx, sy, sw, sh }, w, h); copy.whole.isValid())
        {
            // The software renderer blends a fully transparent pixel as dearly
            // as any other: it is given only the copy's ink. Other renderers
            // keep the one copy they hold as a texture.
            if (! isSoftwareRenderer (g))
                g.drawImageAt (copy.whole, x, y);
            else if (copy.ink.isValid())
                g.drawImageAt (copy.ink, x + copy.at.x, y + copy.at.y);
            return;
        }
    g.drawImage (image, x, y, w, h, sx, sy, sw, sh);
}

bool isUnitPixelScale (juce::Graphics& g)
{
    return std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) < 1.0e-4f;
}

bool isSoftwareRenderer (juce::Graphics& g)
{
    return dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) != nullptr;
}

bool containsCJKIdeographs (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x4e00 && c <= 0x9fff)
            return true;
    }
    return false;
}

bool containsCJKText (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if ((c >= 0x3000 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef))
            return true;
    }
    return false;
}
