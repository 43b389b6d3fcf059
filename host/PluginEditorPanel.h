#pragma once

#include "host/KSHostButtons.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace plenova
{
    // The framed page that shows the loaded plug-in's editor; its size
    // follows the editor's. Message thread.
    class PluginEditorPanel : public MouseTransparentComponent, private juce::Timer, private juce::ComponentListener
    {
    public:
        PluginEditorPanel();
        ~PluginEditorPanel() override;

        // Hosts a new editor (the panel owns it). At a scale other than 1 the
        // editor is attached 100 ms later, once it has its scaled size. The
        // editor already hosted is kept as it is.
        void setEditor (juce::AudioProcessorEditor* editor, float scale);
        // Removes and deletes the hosted editor.
        void clearEditor();

        juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
        bool isEditorAttached() const { return editor != nullptr && editor->getParentComponent() == this; }

        // Called with the editor before the panel deletes it; the owner tells
        // the plug-in (`editorBeingDeleted`).
        std::function<void (juce::AudioProcessorEditor&)> onEditorDeleting;
        // Called after the panel followed the editor's new size.
        std::function<void()> onEditorResized;

        bool highlighted = false;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void timerCallback() override;
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
        void attach();
        void deleteEditor();

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}
