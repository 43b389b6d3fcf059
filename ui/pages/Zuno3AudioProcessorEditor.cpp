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
    fitWindowToDisplays();
    cornerResizer = std::make_unique<CornerResizer> (this, &constrainer);
    cornerResizer->setAlwaysOnTop (true);
    addAndMakeVisible (*cornerResizer);
    setWantsKeyboardFocus (true);
    setSize (960, 600);
}

Zuno3AudioProcessorEditor::~Zuno3AudioProcessorEditor()
{
    processor.removeChangeListener (this);
    cornerResizer.reset();
    presetBar.reset();
    setLookAndFeel (nullptr);
    processor.controller.editorOpen = false;
}

void Zuno3AudioProcessorEditor::resized()
{
    presetBar->setBounds (presetBarX, presetBarY, presetBarWidth, presetBarHeight);
    if (cornerResizer != nullptr)
        cornerResizer->setBounds (getWidth() - cornerSize, getHeight() - cornerSize, cornerSize, cornerSize);
}

void Zuno3AudioProcessorEditor::fitWindowToDisplays()
{
    int widest = 1280, tallest = 748;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
    {
        widest = std::max (widest, display.userArea.getWidth());
        tallest = std::max (tallest, display.userArea.getHeight());
    }
    const int minWidth = processor.parameterList.riffRightPanelVisible ? 1440 : 1280;
    constexpr int minHeight = 748;
    constrainer.setMinimumWidth (minWidth);
    constrainer.setMinimumHeight (minHeight);
    // Limits the displays do not raise keep what they had. On a display only
    // a little wider than the minimum the share would fall below it; the
    // minimum holds then (the framework would lower it instead).
    if (widest > minWidth)
        constrainer.setMaximumWidth (std::max (minWidth, (int) ((float) widest * 0.87f)));
    if (tallest > minHeight)
        constrainer.setMaximumHeight (std::max (minHeight, (int) ((float) tallest * 0.9f)));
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
