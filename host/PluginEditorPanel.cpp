#include "host/PluginEditorPanel.h"

namespace plenova
{
    PluginEditorPanel::PluginEditorPanel() { setSize (1250, 580); }

    PluginEditorPanel::~PluginEditorPanel() { clearEditor(); }

    void PluginEditorPanel::deleteEditor()
    {
        stopTimer();
        if (editor == nullptr)
            return;
        editor->removeComponentListener (this);
        removeChildComponent (editor.get());
        editor->setVisible (false);
        if (onEditorDeleting)
            onEditorDeleting (*editor);
        editor.reset();
    }

    void PluginEditorPanel::setEditor (juce::AudioProcessorEditor* newEditor, float scale)
    {
        // The plug-in hands back its active editor when it has one.
        if (newEditor != nullptr && newEditor == editor.get())
            return;
        deleteEditor();
        editor.reset (newEditor);
        if (editor == nullptr)
            return;
        setSize (editor->getWidth() + 8, editor->getHeight() + 8);
        if (scale == 1.0f)
            attach();
        else
            startTimer (100);
    }

    void PluginEditorPanel::attach()
    {
        addAndMakeVisible (editor.get());
        editor->addComponentListener (this);
        editor->setTopLeftPosition (4, 4);
        repaint();
    }

    void PluginEditorPanel::timerCallback()
    {
        stopTimer();
        if (editor != nullptr && editor->getParentComponent() != this)
            attach();
    }

    void PluginEditorPanel::clearEditor()
    {
        deleteEditor();
        repaint();
    }

    void PluginEditorPanel::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
    {
        if (! wasResized || &c != editor.get())
            return;
        setSize (editor->getWidth() + 8, editor->getHeight() + 8);
        editor->setTopLeftPosition (4, 4);
        if (onEditorResized)
            onEditorResized();
    }

    void PluginEditorPanel::resized()
    {
        if (editor != nullptr && editor->getParentComponent() == this)
            editor->setTopLeftPosition (4, 4);
    }

    void PluginEditorPanel::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        const auto box = [] (int x, int y, int width, int height) {
            return juce::Rectangle<int> (x, y, juce::jmax (0, width), juce::jmax (0, height));
        };
        g.fillAll (juce::Colour (0xff4b4b4b));
        g.setColour (juce::Colour (0xff3c3c3c));
        g.fillRect (box (1, 1, w - 2, h - 2));
        g.setColour (highlighted ? juce::Colour::fromString ("ff00b0ec") : juce::Colour (0xff4b4b4b));
        g.fillRect (box (3, 3, w - 6, h - 6));
        g.setColour (juce::Colour (0xff1e1e1e));
        g.fillRect (box (4, 4, w - 8, h - 8));
        if (isEditorAttached())
        {
            g.setColour (juce::Colour (0xff000000));
            g.fillRect (box (4, 4, w - 8, h - 8));
        }
    }
}
