#pragma once

#include "ui/kit/KSImageControl.h"

// The amp page's embedded pictures by symbol ("amp_mixer_png"): data for the
// widgets that decode their own, or the decoded picture from the cache.
namespace KSAmpArt
{
    struct Data
    {
        const char* data = nullptr;
        int size = 0;
    };

    Data data (const juce::String& symbol);
    juce::Image image (const juce::String& symbol);
}
