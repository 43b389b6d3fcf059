#pragma once

#include <juce_core/juce_core.h>

// A folder of our own for temporary files that must outlive the call that
// writes them (a MIDI file dragged to the host, for instance). The shared
// system temporary folder is writable by every user, so a fixed name there
// could be planted in advance: instead each use gets a fresh folder with an
// unpredictable name that only the current user may enter. The folder and
// what it holds are removed when the object goes; nothing else is ever
// deleted. Any thread but the audio thread.
class KSPrivateTempFolder
{
public:
    // Creates a new folder named after `prefix` in the system temporary
    // folder (owner-only rights). isValid() tells whether that worked.
    explicit KSPrivateTempFolder (const juce::String& prefix);
    ~KSPrivateTempFolder();

    bool isValid() const noexcept { return folder != juce::File(); }
    const juce::File& getFolder() const noexcept { return folder; }

    // A file inside the folder; an empty File when the name would leave it
    // or the folder could not be made.
    juce::File getChildFile (const juce::String& fileName) const;

    KSPrivateTempFolder (const KSPrivateTempFolder&) = delete;
    KSPrivateTempFolder& operator= (const KSPrivateTempFolder&) = delete;

private:
    juce::File folder;
};
