#pragma once

#include <juce_core/juce_core.h>

class KSInstrument;

// Plays a Guitar Pro track through the engine. Until the tab work lands it
// holds no song: loading fails and locating answers false.
class KSTabPlayer
{
public:
    explicit KSTabPlayer (KSInstrument& engine);

    bool hasSong() const noexcept { return false; }
    bool loadTab (const juce::String& path);
    bool locatePosition (double positionInBars);
    void setPosition (int measure, int beat);

private:
    KSInstrument& engine;
};
