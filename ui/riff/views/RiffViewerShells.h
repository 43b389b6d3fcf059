#pragma once

#include "ui/kit/KSViewport.h"
#include "ui/riff/views/RiffRuler.h"
#include "ui/riff/views/RiffScrollBars.h"
#include "ui/riff/views/RiffViewCommon.h"

#include <functional>
#include <memory>
#include <vector>

// The riff viewer's children that later work fills in, at their final sizes
// so the viewer's layout is final now: the ruler (with its bar, beat and
// grid positions, which the maps draw), the chord lane, the piano roll and
// its pane, the controller lane with its panes, and the two scroll bars.
// Message thread only.

// The chord lane under the ruler, 20 px high.
class ChordComponent : public KSViewPortContentComponent, public RiffHorizontalComponent
{
public:
    ChordComponent (KSRiffer* riffer, float* pxPerTick, float* zoom, float* minZoom);
    void paint (juce::Graphics&) override;
};

// The controller lane and its two side components.
class ControllerMap : public KSViewPortContentComponent, public RiffHorizontalComponent
{
public:
    ControllerMap (KSRiffer* riffer, float* pxPerTick, float* zoom, float* minZoom);
    void paint (juce::Graphics&) override;
    void clearHover() {}
    void refreshHover() {}
};

class ControllerLeftPane : public juce::Component
{
public:
    ControllerLeftPane();
    void paint (juce::Graphics&) override;
};

class CCPresetComponent : public juce::Component
{
public:
    CCPresetComponent();
    void paint (juce::Graphics&) override;
};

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
