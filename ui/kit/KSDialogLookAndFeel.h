#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's own windows (its file chooser, alert windows made without
// a kit owner, the standalone's frame and settings) draw with the process's
// default look. This is that look while an editor is open: the framework's
// V4 look, whose default sans-serif face is the kit's CJK face while the
// interface speaks Chinese or Japanese, so their translated titles and
// buttons draw as words instead of boxes. Message thread only.
class KSDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // While any scope lives, the look is the default; the last one to go
    // gives the framework's own default back.
    class Scope
    {
    public:
        Scope();
        ~Scope();

    private:
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    // The interface language changed: the framework forgets the faces it
    // chose for its fonts, so the next ones follow the new language.
    static void languageChanged();
};
