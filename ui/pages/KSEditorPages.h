#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What a page asks of the editor window that holds it: to show another page
// and hand it what the page made. The editor implements it; pages below the
// riff page reach it only through this. Message thread only.
class KSEditorPages
{
public:
    virtual ~KSEditorPages() = default;

    // Shows the riff page with `riff`, a file just written, titled `name`.
    virtual void showRiffPageWith (const juce::MidiFile& riff, const juce::String& name) = 0;
    // Shows the riff page after the riff was changed in place.
    virtual void showRiffPageUpdated() = 0;
    // Shows the strum page.
    virtual void showStrumPage() = 0;
};
