#pragma once

#include "base/KSAtomicIntArray.h"
#include "engine/KSSampleZone.h"
#include "engine/KSVoiceEnvelope.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

class KSSampleGroup;

// Older name of the process-wide generator (KSRandom); same single state.
struct KSSharedRandom
{
    static uint32_t next() noexcept;
    static void reseedForTests() noexcept;
};

// The round-robin variants recorded for one note and velocity layer.
class KSSampleZoneVariants
{
public:
    // Builds a zone from the compact file; keeps it when valid, else puts
    // the reason in `why` (when given).
    bool addZone (const KSSampleConfig& config, std::shared_ptr<KSDBFile> file, uint64_t offset,
                  bool streaming, int bufferFrames, juce::String* why = nullptr);
    // Appends an already built zone (tests and stand-in content).
    void adoptZone (std::unique_ptr<KSSampleZone> zone) { zones.push_back (std::move (zone)); }

    // Audio thread: the non-default cycle modes.
    KSSampleZone* nextShared (int32_t& sharedCounter);
    KSSampleZone* nextRandom();
    KSSampleZone* nextRotating();

    std::vector<std::unique_ptr<KSSampleZone>> zones;
    int32_t id = 0;
    int32_t lowNote = 0, highNote = 0;
    int32_t layer = 0;
    int32_t roundRobinIndex = 0, rotation = 0;
    KSSampleGroup* owner = nullptr;
};

// One articulation of one database: its variant lists by note and layer.
class KSSampleGroup
{
public:
    KSSampleGroup (int32_t groupId, juce::String name, juce::String databaseName);

    KSSampleZoneVariants& addVariants (int32_t id, int32_t rootNote, int32_t layer);

    // Audio thread, no lock: the zone to play, or null. Advances the counters.
    KSSampleZone* selectZone (int note, int velocity, const KSAtomicIntArray& thresholds, int32_t cycleMode,
                              int32_t& sharedCounter, bool linked, const KSSampleZone* linkedZone);

    // Velocity layer for `layers` layers (0 = loudest).
    static int chooseLayer (int velocity, int layers, const KSAtomicIntArray& thresholds) noexcept;

    void resetCounters() noexcept;
    // True when any zone still holds compact-file or voice uses (a voice may read it).
    bool zonesInUse() const noexcept;

    const int32_t groupId;
    const juce::String name;
    const juce::String databaseName;
    std::vector<std::unique_ptr<KSSampleZoneVariants>> variants;
    std::map<int32_t, int32_t> layersPerNote;
    KSVoiceEnvelope envelope;
};

// Group codes of single articulations, not tied to a string.
namespace KSGroupCodes
{
    bool isSpecial (int32_t groupId) noexcept;
}
