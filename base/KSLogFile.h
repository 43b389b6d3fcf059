#pragma once

#include <juce_core/juce_core.h>

// The framework's logger while an instance of the plug-in lives and the host
// has set none: diagnostic lines go to a file in the product's folder, so a
// host's terminal stays readable. The logger object lives as long as the
// library, so a line written while the last instance goes away never reaches
// a deleted object.
//
// attach() and detach() pair up per instance, on any thread but the audio
// thread (whose lines go through the log queue, drained elsewhere).
class KSLogFile
{
public:
    static void attach();
    static void detach();

    // attach() for the lifetime of its owner.
    struct Attachment
    {
        Attachment() { attach(); }
        ~Attachment() { detach(); }
        Attachment (const Attachment&) = delete;
        Attachment& operator= (const Attachment&) = delete;
    };

    // The file lines go to (an empty File when the product has no folder).
    static juce::File getFile();
    // Whether the plug-in's file logger is the framework's logger now.
    static bool isInstalled();

    // Beyond this size the file keeps only its last part when it is opened.
    static constexpr juce::int64 maxBytes = 1024 * 1024;
    static constexpr juce::int64 keptBytes = 256 * 1024;
};
