#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include "core/Zuno3AudioProcessor.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/PresetComponent.h"

Zuno3AudioProcessorEditor::Zuno3AudioProcessorEditor (Zuno3AudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    processor.controller.editorOpen = true;
    processor.addChangeListener (this);
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    presetBar = std::make_unique<GlobalPresetComponent> (&processor.parameterList, &processor.engine, &processor);
    addAndMakeVisible (*presetBar);
    setWantsKeyboardFocus (true);
    setSize (960, 600);
}

Zuno3AudioProcessorEditor::~Zuno3AudioProcessorEditor()
{
    processor.removeChangeListener (this);
    presetBar.reset();
    setLookAndFeel (nullptr);
    processor.controller.editorOpen = false;
}

void Zuno3AudioProcessorEditor::resized()
{
    presetBar->setBounds (presetBarX, presetBarY, presetBarWidth, presetBarHeight);
}

bool Zuno3AudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if (code != 's' && code != 'S')
        return false;
    const auto mods = key.getModifiers();
    if (! mods.isCtrlDown())
        return true;
    if (mods.isShiftDown())
        presetBar->showSaveDialog();
    else
        presetBar->saveCurrentPreset();
    return true;
}

void Zuno3AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1d21));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("ZUNO3", getLocalBounds().removeFromTop (getHeight() / 2), juce::Justification::centredBottom);
    g.setFont (15.0f);
    g.setColour (juce::Colours::lightgrey);
    g.drawText (processor.engine.name + "  " + processor.getStatusText(),
                getLocalBounds().removeFromBottom (getHeight() / 2).removeFromTop (40),
                juce::Justification::centred);
}

void Zuno3AudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

juce::AudioProcessorEditor* Zuno3AudioProcessorEditor::create (Zuno3AudioProcessor& processor)
{
    return new Zuno3AudioProcessorEditor (processor);
}
