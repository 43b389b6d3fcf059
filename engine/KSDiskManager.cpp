#include "engine/KSDiskManager.h"

#include <algorithm>

std::shared_ptr<KSDiskManager> KSDiskManager::getInstance()
{
    static std::mutex creation;
    static std::weak_ptr<KSDiskManager> shared;

    std::lock_guard<std::mutex> lock (creation);
    auto manager = shared.lock();
    if (manager == nullptr)
    {
        manager = std::make_shared<KSDiskManager>();
        shared = manager;
    }
    return manager;
}

void KSDiskManager::registerEngine (KSInstrument* engine)
{
    std::lock_guard<std::mutex> lock (engineLock);
    if (std::find (engines.begin(), engines.end(), engine) == engines.end())
        engines.push_back (engine);
}

void KSDiskManager::unregisterEngine (KSInstrument* engine)
{
    std::lock_guard<std::mutex> lock (engineLock);
    engines.erase (std::remove (engines.begin(), engines.end(), engine), engines.end());
}

int KSDiskManager::engineCount() const
{
    std::lock_guard<std::mutex> lock (engineLock);
    return (int) engines.size();
}

void KSDiskManager::unloadInstrument (const juce::String&) {}
