/*
 * Picks the recording that a note plays. A group owns lists of zones, each list serving a range of
 * notes in one velocity layer; selectZone turns the velocity into a layer, finds the list and lets
 * the cycle mode decide which of its zones comes next. The round-robin counters live in the lists,
 * apart from the shared counter, which the caller passes in. Lists own their zones, so a returned
 * pointer lasts no longer than the group.
 */
#include "engine/KSSampleDatabase.h"

#include "engine/KSRandom.h"

#include <algorithm>

uint32_t KSSharedRandom::next() noexcept { return KSRandom::next(); }
void KSSharedRandom::reseedForTests() noexcept { KSRandom::reseed(); }

bool KSGroupCodes::isSpecial (int32_t g) noexcept
{
    static constexpr int32_t codes[] = { 6, 43, 44, 51, 52, 53, 60, 61, 68, 75, 76, 77, 78, 79, 92, 93 };
    return std::find (std::begin (codes), std::end (codes), g) != std::end (codes);
}

namespace ksSelectDetail
{
    // Non-negative remainder: file data may make indices negative.
    inline int32_t wrapIndex (int64_t value, int64_t n) noexcept
    {
        // C++ remainders take the sign of the dividend: -1 % 4 is -1, which becomes 3 here. n must
        // be above 0, so callers rule out empty lists first.
        const auto r = value % n;
        return (int32_t) (r < 0 ? r + n : r);
    }
}

//==============================================================================
bool KSSampleZoneVariants::addZone (const KSSampleConfig& config, std::shared_ptr<KSDBFile> file,
                                    uint64_t offset, bool streaming, int bufferFrames, juce::String* why)
{
    auto zone = std::make_unique<KSSampleZone> (config, std::move (file), offset, streaming, bufferFrames);
    if (! zone->valid)
    {
        // The reader gives a reason whenever it refuses; an empty one means the start frame was
        // negative and the reader never ran.
        if (why != nullptr)
            *why = zone->reader.failure.isNotEmpty() ? zone->reader.failure : juce::String ("no start frame");
        return false;
    }
    zones.push_back (std::move (zone));
    return true;
}

KSSampleZone* KSSampleZoneVariants::nextRotating()
{
    const auto n = (int32_t) zones.size();
    if (n == 0)
        return nullptr;
    using ksSelectDetail::wrapIndex;
    if (n < 3)
    {
        const auto index = wrapIndex (roundRobinIndex, n);
        roundRobinIndex = wrapIndex (index + 1, n);
        return zones[(size_t) index].get();
    }
    // Each full pass starts one zone later: three zones play 0 1 2, then 1 2 0, then 2 0 1. With
    // two zones this would repeat a zone between passes (0 1, 1 0), hence the plain alternation
    // above.
    const auto index = wrapIndex ((int64_t) roundRobinIndex + rotation, n);
    roundRobinIndex = wrapIndex ((int64_t) roundRobinIndex + 1, n);
    if (roundRobinIndex == 0)
        rotation = wrapIndex ((int64_t) rotation + 1, n);
    return zones[(size_t) index].get();
}

KSSampleZone* KSSampleZoneVariants::nextShared (int32_t& sharedCounter)
{
    const auto n = (int32_t) zones.size();
    if (n >= 2 && zones.front()->playsNormally)
    {
        const auto index = (sharedCounter >= 0 && sharedCounter < n) ? sharedCounter : 0;
        sharedCounter = ksSelectDetail::wrapIndex ((int64_t) sharedCounter + 1, n);
        return zones[(size_t) index].get();
    }
    return nextRotating();
}

KSSampleZone* KSSampleZoneVariants::nextRandom()
{
    const auto n = (int32_t) zones.size();
    if (n == 0)
        return nullptr;
    if (n == 1)
    {
        roundRobinIndex = 0;
        return zones.front().get();
    }
    // roundRobinIndex holds the last zone drawn, and the loop redraws until the zone changes. That
    // needs at least two zones: with one, every draw is 0 and the loop could spin forever.
    int32_t index;
    do
        index = (int32_t) (KSRandom::next() % (uint32_t) n);
    while (index == roundRobinIndex);
    roundRobinIndex = index;
    return zones[(size_t) index].get();
}

//==============================================================================
KSSampleGroup::KSSampleGroup (int32_t id, juce::String n, juce::String db)
    : groupId (id), name (std::move (n)), databaseName (std::move (db))
{
    envelope.shape = 2.0f;
}

KSSampleZoneVariants& KSSampleGroup::addVariants (int32_t id, int32_t rootNote, int32_t layer)
{
    auto v = std::make_unique<KSSampleZoneVariants>();
    v->id = id;
    v->lowNote = v->highNote = rootNote;
    v->layer = layer;
    v->owner = this;
    variants.push_back (std::move (v));
    // selectZone takes its number of layers from this count, so call once per note and layer.
    ++layersPerNote[rootNote];
    return *variants.back();
}

int KSSampleGroup::chooseLayer (int velocity, int layers, const KSAtomicIntArray& thresholds) noexcept
{
    if (layers == 2 && thresholds.size() >= 2)
        return velocity <= thresholds[1] ? 1 : 0;
    int layer = 0;
    // With three layers and thresholds 100 and 60, velocity 110 gives layer 0, 80 gives 1 and 50
    // gives 2. A list of thresholds that is too short ends the walk early.
    while (layer < layers - 1 && layer < (int) thresholds.size() && velocity <= thresholds[(size_t) layer])
        ++layer;
    return layer;
}

KSSampleZone* KSSampleGroup::selectZone (int note, int velocity, const KSAtomicIntArray& thresholds,
                                         int32_t cycleMode, int32_t& sharedCounter, bool linked,
                                         const KSSampleZone* linkedZone)
{
    const auto found = layersPerNote.find (note);
    if (found == layersPerNote.end())
        return nullptr;
    const int layer = chooseLayer (velocity, found->second, thresholds);

    KSSampleZoneVariants* list = nullptr;
    for (auto& v : variants)
        if (v->lowNote <= note && note <= v->highNote && v->layer == layer)
        {
            list = v.get();
            break;
        }
    if (list == nullptr)
        return nullptr;

    if (cycleMode == 1)
        return list->nextShared (sharedCounter);
    if (cycleMode != 0)
        return list->nextRandom();

    const auto n = (int32_t) list->zones.size();
    if (n == 0)
        return nullptr;
    // A linked note leaves the counters as they are. With four zones and a linked zone of cycle
    // index 3 it plays (3 + 2) % 4 = 1; with fewer than three zones, or no linked zone, it plays
    // the one at roundRobinIndex.
    if (linked)
    {
        if (n >= 3 && linkedZone != nullptr)
            return list->zones[(size_t) ksSelectDetail::wrapIndex ((int64_t) linkedZone->cycleIndex + 2, n)].get();
        return list->zones[(size_t) ksSelectDetail::wrapIndex (list->roundRobinIndex, n)].get();
    }
    return list->nextRotating();
}

void KSSampleGroup::resetCounters() noexcept
{
    // The shared counter belongs to the caller and is not reset here.
    for (auto& v : variants)
        v->roundRobinIndex = v->rotation = 0;
}

bool KSSampleGroup::zonesInUse() const noexcept
{
    for (auto& v : variants)
        for (auto& z : v->zones)
            if (z->usesHeld() > 0 || z->voiceUsesHeld() > 0)
                return true;
    return false;
}
