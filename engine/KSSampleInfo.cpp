/*
 * Loads and saves the tune and gain of single recordings, and lists the zones of chosen databases.
 * Loading checks the file, sets the databases it belongs to back to neutral, then copies each
 * entry to the zones whose key matches. Saving leaves out neutral zones, which is why a load has
 * to reset first: a recording absent from the file is meant to be unchanged. The work runs on
 * snapshots of the groups, so the manager lock is held just for the copy.
 */
#include "engine/KSSampleInfo.h"

#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"
#include "base/LocalAppInfo.h"
#include "engine/KSDiskManager.h"

#include <algorithm>
#include <cmath>

juce::String KSSampleInfo::databaseOfPath (const juce::String& path)
{
    // Only the last dot counts: "Song.old.ABC" gives "ABC".
    return juce::File::createFileWithoutCheckingPath (path).getFileExtension().fromFirstOccurrenceOf (".", false, false);
}

bool KSSampleInfo::isWellFormed (const juce::XmlElement& element)
{
    // The key that places an entry: without it, or with text where a number
    // belongs, the entry would land on some other recording.
    const auto isWholeNumber = [&element] (const char* name) {
        const auto text = element.getStringAttribute (name).trim();
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
        // Nine digits at most, since 999999999 still fits an int while ten digits might not. A
        // missing attribute yields empty text and fails as well.
        return digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789");
    };
    return element.hasAttribute ("DBName") && element.hasAttribute ("Articulation") && isWholeNumber ("RootNote")
           && isWholeNumber ("VelLayer") && isWholeNumber ("Cycle");
}

KSSampleInfo::Entry KSSampleInfo::readEntry (const juce::XmlElement& element)
{
    Entry e;
    e.hasSampleId = element.hasAttribute ("ID");
    e.sampleId = element.getIntAttribute ("ID");
    e.databaseName = element.getStringAttribute ("DBName");
    e.groupName = element.getStringAttribute ("Articulation");
    e.rootNote = element.getIntAttribute ("RootNote");
    e.velLayer = element.getIntAttribute ("VelLayer");
    e.cycleIndex = element.getIntAttribute ("Cycle");
    e.tune = juce::jlimit (-maxTuneCents, maxTuneCents, element.getIntAttribute ("Tune"));
    // A missing (or unreadable) gain means the recording is unchanged, not silent.
    const double gain = element.getDoubleAttribute ("Gain", 1.0);
    // Zero is kept as a real gain, whereas a value that is negative, not finite or above a million
    // falls back to 1: -0.5 loads as 1.
    e.gain = std::isfinite (gain) && gain >= 0.0 && gain <= 1.0e6 ? (float) gain : 1.0f;
    return e;
}

//==============================================================================
std::vector<std::shared_ptr<KSSampleGroup>> KSDiskManager::groupsSnapshot() const
{
    // The copied shared pointers keep the groups alive for the caller after the lock is gone, even
    // if the manager drops them meanwhile.
    std::lock_guard<std::mutex> lock (managerLock);
    return current->groups;
}

void KSDiskManager::resetOverrides (const juce::String& name1, const juce::String& name2)
{
    // An empty second name is skipped, or it would match groups that have no database name.
    for (auto& group : groupsSnapshot())
        if (group->databaseName == name1 || (name2.isNotEmpty() && group->databaseName == name2))
            for (auto& variants : group->variants)
                for (auto& zone : variants->zones)
                {
                    zone->tune = 0;
                    zone->gain = 1.0f;
                }
}

bool KSDiskManager::loadSampleInfos (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    if (! file.existsAsFile())
        return false;
    const auto root = KSXmlReader::parse (file, KSSampleInfo::maxFileBytes);
    if (root == nullptr || ! root->hasTagName (KSSampleInfo::rootTag))
        return false;
    // Every entry is checked before anything is reset, so a damaged file changes nothing.
    if (const auto* entries = root->getChildByName ("SampleInfo"))
        for (const auto* child : entries->getChildIterator())
            if (! KSSampleInfo::isWellFormed (*child))
                return false;

    // Has to come before the entries are applied, or it would wipe them. A file without a
    // SampleInfo element therefore resets these databases and still counts as loaded.
    resetOverrides (KSSampleInfo::databaseOfPath (path), LocalAppInfo::getInstance().getCommonInstrumentCode());

    const auto* infos = root->getChildByName ("SampleInfo");
    if (infos == nullptr)
        return true;

    const auto groups = groupsSnapshot();
    for (auto* child : infos->getChildIterator())
    {
        const auto entry = KSSampleInfo::readEntry (*child);
        // Every loaded database whose records carry this name receives the entry.
        for (auto& group : groups)
        {
            if (group->databaseName != entry.databaseName || group->name != entry.groupName)
                continue;
            // When two entries share a key, the later one wins; an entry that matches no zone is
            // passed over without failing the load.
            for (auto& v : group->variants)
                if (v->lowNote <= entry.rootNote && entry.rootNote <= v->highNote && v->layer == entry.velLayer)
                    for (auto& zone : v->zones)
                        if (zone->cycleIndex == entry.cycleIndex)
                        {
                            zone->tune = entry.tune;
                            zone->gain = entry.gain;
                            if (entry.hasSampleId)
                                zone->sampleId = (uint32_t) entry.sampleId;
                        }
        }
    }
    return true;
}

bool KSDiskManager::saveSampleInfos (const std::vector<KSSampleZone*>& zones, const juce::String& path,
                                     const juce::String& authorName)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    auto sorted = zones;
    // Nulls go first because the comparison below reads through both pointers.
    sorted.erase (std::remove (sorted.begin(), sorted.end(), nullptr), sorted.end());
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (const KSSampleZone* a, const KSSampleZone* b) { return a->sampleId < b->sampleId; });

    juce::XmlElement root (KSSampleInfo::rootTag);
    root.createNewChildElement ("AuthorInfo")->setAttribute ("Name", authorName);
    auto* infos = root.createNewChildElement ("SampleInfo");
    for (const auto* zone : sorted)
    {
        // The floats next to 1 are about 6e-8 or more away, so only a gain of exactly 1 falls
        // within this tolerance.
        if (zone->tune == 0 && std::abs ((double) zone->gain - 1.0) <= 1.0e-9)
            continue;
        auto* sample = infos->createNewChildElement ("Sample");
        // An id above 2147483647 is written as a negative number, and the cast in loadSampleInfos
        // restores it: 4294967295 is stored as -1 and comes back unchanged.
        sample->setAttribute ("ID", (int) zone->sampleId);
        // The zone's own database: another database may use the same group code.
        sample->setAttribute ("DBName", zone->databaseName);
        sample->setAttribute ("Articulation", zone->groupName);
        // RootNote carries the zone's lowNote; loading accepts it when it falls within a list's
        // lowNote to highNote.
        sample->setAttribute ("RootNote", zone->lowNote);
        sample->setAttribute ("VelLayer", zone->velLayer);
        sample->setAttribute ("Cycle", zone->cycleIndex);
        sample->setAttribute ("Tune", zone->tune);
        sample->setAttribute ("Gain", (double) zone->gain);
    }

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 999;
    return KSAtomicFile::replaceWithText (juce::File (path), root.toString (format));
}

std::vector<KSSampleZone*> KSDiskManager::getSampleZonesOfDatabases (const juce::StringArray& names,
                                                                     std::vector<std::shared_ptr<KSSampleGroup>>* holders) const
{
    std::vector<KSSampleZone*> zones;
    if (holders != nullptr)
        holders->clear();
    for (auto& group : groupsSnapshot())
        if (names.contains (group->databaseName))
        {
            // The result holds bare pointers. A caller that keeps them while the manager may drop
            // groups needs `holders`, which shares ownership of every group they came from.
            for (auto& v : group->variants)
                for (auto& zone : v->zones)
                    zones.push_back (zone.get());
            if (holders != nullptr)
                holders->push_back (group);
        }

    // Group codes run downwards; note, layer and cycle run upwards. Zones of different databases
    // with equal keys stay in snapshot order, because the sort is stable.
    std::stable_sort (zones.begin(), zones.end(), [] (const KSSampleZone* a, const KSSampleZone* b) {
        if (a->groupId != b->groupId)
            return a->groupId > b->groupId;
        if (a->lowNote != b->lowNote)
            return a->lowNote < b->lowNote;
        if (a->velLayer != b->velLayer)
            return a->velLayer < b->velLayer;
        return a->cycleIndex < b->cycleIndex;
    });
    return zones;
}
