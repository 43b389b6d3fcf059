#pragma once

#include "ui/kit/KSWindowWhite.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KFGParameterList;
class PresetContent;
class RiffPresetContent;
class PatternPresetContent;
class ChordPresetContent;

// The resizable white window of one riff, strum-pattern or chord-bank
// browser page, named "presetWindow". It holds the page (the window's
// content does not own it), stays on top, resizes from 800 x 400 up to its
// display's user area, and sends its change message when the page opened
// a file. The page that owns it keeps it and only hides and shows it.
// Message thread only.
class KSPresetLoadWindow : public KSWindowWhite, public juce::ChangeBroadcaster
{
public:
    static constexpr int minimumWidth = 800, minimumHeight = 400;

    ~KSPresetLoadWindow() override;

    PresetContent* getContent() const noexcept { return content.get(); }

    // Rescans the page's library (the tree not kept), stays on top as the
    // settings ask, centres itself on the main display's user area and shows.
    void showWindow (const KFGParameterList* parameterList);

protected:
    explicit KSPresetLoadWindow (juce::ChangeListener* listener);
    // Holds the page, fits the window to it, then sets the limits and look.
    void holdContent (std::unique_ptr<PresetContent> page);

private:
    std::unique_ptr<PresetContent> content;
    juce::TooltipWindow tooltipWindow { this };
};

class KSRiffLoadWindowV1 : public KSPresetLoadWindow
{
public:
    KSRiffLoadWindowV1 (juce::ChangeListener* listener, KFGParameterList* parameterList);
    RiffPresetContent& getRiffContent() const;
};

class KSSEQPatternLoadWindowV1 : public KSPresetLoadWindow
{
public:
    KSSEQPatternLoadWindowV1 (juce::ChangeListener* listener, KFGParameterList* parameterList);
    PatternPresetContent& getPatternContent() const;
};

class KSChordFileLoadWindowV1 : public KSPresetLoadWindow
{
public:
    KSChordFileLoadWindowV1 (juce::ChangeListener* listener, KFGParameterList* parameterList);
    ChordPresetContent& getChordContent() const;
};
