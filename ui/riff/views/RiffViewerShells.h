#pragma once

#include "ui/kit/KSViewport.h"
#include "ui/riff/views/RiffRuler.h"
#include "ui/riff/views/RiffScrollBars.h"
#include "ui/riff/views/RiffViewCommon.h"

#include <functional>
#include <memory>
#include <vector>

// Small parts of the riff viewer: the glyph column of a note map's pane and
// the base of the right pane the riff page installs. Message thread only.

// The glyph column of the legato and FX rows at the bottom of a note map's
// left pane; gives its pane the two rows' extents.
class AuxComponent : public juce::Component
{
public:
    explicit AuxComponent (const float* scale);
    void setScale (float s);
    void refresh() { setScale (scale != nullptr ? *scale : 1.0f); }
    const juce::Range<int>* getRows() const noexcept { return rows; }
    int getPreferredHeight() const noexcept { return rows[1].getEnd() + 5; }
    void paint (juce::Graphics&) override;

private:
    const float* scale;
    juce::Range<int> rows[2];
};

// The riff page's right pane (option, MIDI and history tabs), built through
// a factory the riff page installs; the viewer only shows, hides and pokes it.
class RifferRightPaneBase : public juce::Component
{
public:
    virtual void setMidiTimerRunning (bool on) = 0;
    virtual void updateFromSelection (bool flag) = 0;
    virtual void reloadMetronomeControls() = 0;
};
