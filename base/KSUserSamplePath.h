#pragma once

#include <juce_core/juce_core.h>

// The per-user record of the sample library's parent folder ("SamplePath"),
// which installers and the maker's other programs read. It lives in a small
// properties file under the user's application-data folder:
//   <application data>/Kelvane Sound/Kelvane Guitar ZU/SamplePath.xml
// The plug-in reads it and overwrites it when the user moves the library,
// but never creates it. Any thread but the audio thread.
namespace KSUserSamplePath
{
    inline constexpr const char* key = "SamplePath";
    inline constexpr const char* missing = "UnFound";

    juce::File recordFile();
    // The stored text, or "UnFound" when the file or the key is missing.
    juce::String read();
    // Replaces the value only when it exists; true when it was written.
    bool overwriteIfPresent (const juce::String& value);
}
