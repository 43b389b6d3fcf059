/*
 * Holds the shared lock and the helpers behind the shared constants: the amp cache path, key
 * positions, fret marker shapes and the checked stream buffer size.
 */
#include "base/KSStaticConstants.h"

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"

juce::CriticalSection ParameterSection;

juce::File getAmpCacheFolder()
{
    const auto appData = LocalAppInfo::getInstance().getApplicationDataFolder();
    if (appData == juce::File())
        return {};
    return appData.getChildFile ("Kelvane Sound").getChildFile ("Caches").getChildFile ("Table");
}

int keyStartPosition (int note, int skin)
{
    if (note < 0)
        return 0;
    // Note 61 lies in octave 5 with remainder 1: 5 * 140 + 11 = 711, or 712 with skin 2.
    const auto& offsets = skin == 2 ? KeyOffsetsSkin2 : KeyOffsetsDefault;
    return (note / 12) * KeyboardOctaveWidth + offsets[(size_t) (note % 12)];
}

const juce::Path& FretMarkerLarge()
{
    // Built on the first call and kept, so callers may hold on to the reference.
    static const juce::Path path = []
    {
        juce::Path p;
        p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        return p;
    }();
    return path;
}

const juce::Path& FretMarkerSmall()
{
    static const juce::Path path = []
    {
        juce::Path p;
        p.addEllipse (0.0f, 0.0f, 8.0f, 8.0f);
        return p;
    }();
    return path;
}

int sanitiseStreamBufferFrames (int frames)
{
    // A value out of range is replaced, not clamped: 512 gives 16384, not 1024.
    return frames >= StreamBufferFramesMin && frames <= StreamBufferFramesMax ? frames : StreamBufferFramesDefault;
}

int readStreamBufferFrames()
{
    const auto text = KSConfigStore::readConfigValue ("info", "BufSize").trim();
    // Only a plain decimal number counts; "16k" or "1e9" are not sizes.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return StreamBufferFramesDefault;
    // Nine digits at most means 999999999 at most, which fits an int.
    return sanitiseStreamBufferFrames (text.getIntValue());
}
