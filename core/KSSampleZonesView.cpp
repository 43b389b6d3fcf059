/*
 * Forwards the sample editor's reads and edits to the engine, so that pages need none of the
 * engine headers included here. Work on databases and sample-set files goes to the disk manager,
 * while field reads and edits go straight to the zone passed in. The view keeps only its reference
 * to the instrument, so an answer reflects the engine at the moment of the call.
 */
#include "core/KSSampleZonesView.h"

#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"

const KSSharedText& KSSampleZonesView::libraryName() const noexcept { return engine.name; }
bool KSSampleZonesView::hasZones() const noexcept { return engine.diskManager != nullptr; }

std::vector<KSSampleZone*> KSSampleZonesView::zonesOfDatabases (const juce::StringArray& names, Holders* holders) const
{
    // Read once into a local, so the null test and the call use the same pointer.
    const auto* manager = engine.diskManager;
    return manager != nullptr ? manager->getSampleZonesOfDatabases (names, holders) : std::vector<KSSampleZone*>();
}

bool KSSampleZonesView::loadSampleSet (const juce::String& path)
{
    return engine.diskManager != nullptr && engine.diskManager->loadSampleInfos (path);
}

bool KSSampleZonesView::saveSampleSet (const std::vector<KSSampleZone*>& zones, const juce::String& path,
                                       const juce::String& authorName)
{
    // A static call, so saving needs no instrument and works without a disk manager.
    return KSDiskManager::saveSampleInfos (zones, path, authorName);
}

const KSSampleZone* KSSampleZonesView::lastMainArticulationZone() const noexcept
{
    return engine.lastMainArticulationZone.load();
}

int KSSampleZonesView::groupCode (const KSSampleZone& zone) noexcept { return (int) zone.groupId; }
const juce::String& KSSampleZonesView::groupName (const KSSampleZone& zone) noexcept { return zone.groupName; }
int KSSampleZonesView::rootNote (const KSSampleZone& zone) noexcept { return zone.rootNote; }
int KSSampleZonesView::velocityLayer (const KSSampleZone& zone) noexcept { return zone.velLayer; }
int KSSampleZonesView::cycle (const KSSampleZone& zone) noexcept { return zone.cycleIndex; }
int KSSampleZonesView::tune (const KSSampleZone& zone) noexcept { return zone.tune.load(); }
float KSSampleZonesView::gain (const KSSampleZone& zone) noexcept { return zone.gain.load(); }
// No range is applied here, so the caller has to limit the cents.
void KSSampleZonesView::setTune (KSSampleZone& zone, int cents) noexcept { zone.tune.store ((int32_t) cents); }
void KSSampleZonesView::setGain (KSSampleZone& zone, float linear) noexcept { zone.gain.store (linear); }
