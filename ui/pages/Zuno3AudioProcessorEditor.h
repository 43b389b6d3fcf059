#pragma once

#include "ui/kit/KSWindowWhite.h"
#include "ui/kit/PresetSaveDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class Zuno3AudioProcessor;
class GlobalPresetComponent;

// The editor window. The pages arrive with the editor work; this frame shows
// the product, the load status and the global preset bar, routes the save
// keys, and tells the audio side it is open.
class Zuno3AudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public KSRiffNameRefresher,
                                  private juce::ChangeListener
{
public:
    static constexpr int presetBarX = 320, presetBarY = 10, presetBarWidth = 312, presetBarHeight = 26;

    explicit Zuno3AudioProcessorEditor (Zuno3AudioProcessor& processor);
    // The processor's editor factory.
    static juce::AudioProcessorEditor* create (Zuno3AudioProcessor& processor);
    ~Zuno3AudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Ctrl+S saves the current global preset, Ctrl+Shift+S opens its save
    // dialog; S alone is taken so the host does not act on it.
    bool keyPressed (const juce::KeyPress& key) override;

    // No riff page is built yet, so there is no riff name to show again.
    void refreshRiffName() override {}

    GlobalPresetComponent& getPresetBar() const { return *presetBar; }

    // The corner's limits from the displays: at least 1280 (1440 with the riff
    // page's right pane) x 748, at most 87 % of the widest display's width
    // and 90 % of the tallest one's height. Only the corner applies them.
    void fitWindowToDisplays();
    CornerResizer& getCornerResizer() const { return *cornerResizer; }
    const juce::ComponentBoundsConstrainer& getConstrainer() const { return constrainer; }

    static constexpr int cornerSize = 26;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Zuno3AudioProcessor& processor;
    std::unique_ptr<GlobalPresetComponent> presetBar;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<CornerResizer> cornerResizer;
};
