#pragma once

#include "host/KSHostButtons.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace plenova
{
    // The framed page that shows the loaded plug-in's editor; its size
    // follows the editor's. The editor lives in a native window of its own,
    // a child of the main window kept over the panel's frame: a plug-in puts
    // its window at the top-left of the window it is given, and may do so
    // after the host has moved it. Message thread.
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
        bool isEditorAttached() const;

        // Called with the editor before the panel deletes it; the owner tells
        // the plug-in (`editorBeingDeleted`).
        std::function<void (juce::AudioProcessorEditor&)> onEditorDeleting;
        // Called after the panel followed the editor's new size.
        std::function<void()> onEditorResized;

        bool highlighted = false;

        // A line drawn in the empty panel (no device open, say); empty for none.
        void setNotice (const juce::String&);
        const juce::String& getNotice() const { return notice; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void timerCallback() override;
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
        void attach();
        void deleteEditor();
        // Keeps the editor's window over the frame, on the main window, and
        // shown exactly while the panel is.
        void placeEditorWindow();

        class EditorWindow;
        class PanelWatcher;
        std::unique_ptr<EditorWindow> editorWindow;
        std::unique_ptr<PanelWatcher> watcher;
        void* lastParent = nullptr;
        juce::String notice;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}
