#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class Zuno3AudioProcessor;

// The editor window. The pages arrive with the editor work; this frame shows
// the product and the load status, and tells the audio side it is open.
class Zuno3AudioProcessorEditor : public juce::AudioProcessorEditor,
                                  private juce::ChangeListener
{
public:
    explicit Zuno3AudioProcessorEditor (Zuno3AudioProcessor& processor);
    // The processor's editor factory.
    static juce::AudioProcessorEditor* create (Zuno3AudioProcessor& processor);
    ~Zuno3AudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Zuno3AudioProcessor& processor;
};
