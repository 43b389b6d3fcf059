#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

class KSInstrument;

// Process-wide sample-database manager shared by every plug-in instance.
// Databases, zones and the disk thread arrive with the sample-content work;
// this keeps the registry of engines the disk thread serves.
class KSDiskManager
{
public:
    // Created on first use; lives until the last instance releases it.
    static std::shared_ptr<KSDiskManager> getInstance();

    void registerEngine (KSInstrument* engine);
    void unregisterEngine (KSInstrument* engine);
    int engineCount() const;

    // Drops a database when no engine uses it any more.
    void unloadInstrument (const juce::String& name);

private:
    mutable std::mutex engineLock;
    std::vector<KSInstrument*> engines;
};
