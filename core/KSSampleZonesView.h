#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class KSInstrument;
class KSSampleGroup;
class KSSampleZone;
class KSSharedText;

// What the sample editor and its set bar read and set of the instrument's
// sample zones: the zones of named databases, a zone's fields, the tune and
// gain edits, the sample-set files, the library name and the zone of the
// last main-articulation note. Pages hold zones only as handles and reach
// their fields through here. The fields a load sets stay as they are while
// the zone lives; tune and gain are atomics voices read on the audio thread.
class KSSampleZonesView
{
public:
    explicit KSSampleZonesView (KSInstrument& instrument) noexcept : engine (instrument) {}

    // Groups that keep listed zones alive while an unload on another thread
    // lets go of them.
    using Holders = std::vector<std::shared_ptr<KSSampleGroup>>;

    // [any] The instrument's database name, replaced by a load.
    const KSSharedText& libraryName() const noexcept;
    // [message] Whether the instrument has a disk manager (it has no zones without one).
    bool hasZones() const noexcept;
    // [message] Every zone of the named databases, in the editor's row order;
    // empty without a disk manager. `holders` (when given) receives their groups.
    std::vector<KSSampleZone*> zonesOfDatabases (const juce::StringArray& names, Holders* holders = nullptr) const;
    // [message] Reads and applies a sample-set file; false, changing nothing,
    // when it cannot (or there is no disk manager).
    bool loadSampleSet (const juce::String& path);
    // [message] Writes the changed zones of `zones`; false when the file could not be written.
    static bool saveSampleSet (const std::vector<KSSampleZone*>& zones, const juce::String& path,
                               const juce::String& authorName);
    // [any] The zone of the last main-articulation note started, or null.
    const KSSampleZone* lastMainArticulationZone() const noexcept;

    // [any] Set by the load, unchanged while the zone lives (this one and the four below).
    static int groupCode (const KSSampleZone& zone) noexcept;
    // [any]
    static const juce::String& groupName (const KSSampleZone& zone) noexcept;
    // [any]
    static int rootNote (const KSSampleZone& zone) noexcept;
    // [any]
    static int velocityLayer (const KSSampleZone& zone) noexcept;
    // [any]
    static int cycle (const KSSampleZone& zone) noexcept;
    // [any] Cents.
    static int tune (const KSSampleZone& zone) noexcept;
    // [any] Linear.
    static float gain (const KSSampleZone& zone) noexcept;
    // [message] Voices starting after the store use it.
    static void setTune (KSSampleZone& zone, int cents) noexcept;
    // [message] Sounding voices follow it from their next block.
    static void setGain (KSSampleZone& zone, float linear) noexcept;

private:
    KSInstrument& engine;
};
