/*
 * Shows a plug-in editor in a native child window laid over a panel of the host. setEditor takes
 * ownership, fits the panel to the editor and attaches it at once or after a short delay. From
 * then on, moves, size changes, visibility and peer changes all lead to placeEditorWindow, which
 * works out the window's state afresh from the panel. deleteEditor takes things down in a fixed
 * order and keeps the child window for the next editor.
 */
#include "host/PluginEditorPanel.h"

#include "host/KSHostLookAndFeel.h"

namespace plenova
{
    // The editor's own native window. Drags of browser items over it go to
    // the page the panel sits in, as if the window were not there.
    class PluginEditorPanel::EditorWindow : public juce::Component, public juce::DragAndDropTarget
    {
    public:
        explicit EditorWindow (PluginEditorPanel& p) : panel (p)
        {
            setOpaque (true);
            setWantsKeyboardFocus (false);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        // The page is looked up on every call instead of being stored, so the answer follows the
        // panel's present parent. Without a page, drags are refused.
        bool isInterestedInDragSource (const SourceDetails& details) override
        {
            auto* target = pageTarget();
            return target != nullptr && target->isInterestedInDragSource (inPage (details));
        }
        void itemDragEnter (const SourceDetails& details) override { forward (details, &DragAndDropTarget::itemDragEnter); }
        void itemDragMove (const SourceDetails& details) override { forward (details, &DragAndDropTarget::itemDragMove); }
        void itemDragExit (const SourceDetails& details) override { forward (details, &DragAndDropTarget::itemDragExit); }
        void itemDropped (const SourceDetails& details) override { forward (details, &DragAndDropTarget::itemDropped); }

    private:
        juce::DragAndDropTarget* pageTarget() const { return panel.findParentComponentOfClass<juce::DragAndDropTarget>(); }

        // The drag position counts from this window, while the page expects its own coordinates.
        // Description and source component pass through unchanged.
        SourceDetails inPage (const SourceDetails& details) const
        {
            auto* page = dynamic_cast<juce::Component*> (pageTarget());
            const auto at = page != nullptr ? page->getLocalPoint (this, details.localPosition) : details.localPosition;
            return { details.description, details.sourceComponent.get(), at };
        }

        // Takes the handler as a member pointer, so the four drag events share one lookup and one
        // conversion.
        void forward (const SourceDetails& details, void (DragAndDropTarget::*call) (const SourceDetails&))
        {
            if (auto* target = pageTarget())
                (target->*call) (inPage (details));
        }

        PluginEditorPanel& panel;
    };

    // Moves, shows and hides the editor's window with the panel, whichever
    // of the panel's parents moves or hides.
    class PluginEditorPanel::PanelWatcher : public juce::ComponentMovementWatcher
    {
    public:
        explicit PanelWatcher (PluginEditorPanel& p) : juce::ComponentMovementWatcher (&p), panel (p) {}

        void componentMovedOrResized (bool, bool) override { panel.placeEditorWindow(); }
        void componentPeerChanged() override { panel.placeEditorWindow(); }
        void componentVisibilityChanged() override { panel.placeEditorWindow(); }
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

    private:
        PluginEditorPanel& panel;
    };

    PluginEditorPanel::PluginEditorPanel()
    {
        setSize (1250, 580);
        watcher = std::make_unique<PanelWatcher> (*this);
    }

    // Goes through deleteEditor so that the editor is gone before the members, whatever order they
    // are destroyed in.
    PluginEditorPanel::~PluginEditorPanel() { clearEditor(); }

    // An editor can exist without being attached: setEditor leaves it so while the timer runs.
    bool PluginEditorPanel::isEditorAttached() const
    {
        return editor != nullptr && editorWindow != nullptr && editor->getParentComponent() == editorWindow.get();
    }

    void PluginEditorPanel::deleteEditor()
    {
        // A delayed attach still pending was meant for the old editor.
        stopTimer();
        if (editor == nullptr)
            return;
        // Removed first, so that changes during the teardown do not come back as resizes of the
        // panel.
        editor->removeComponentListener (this);
        // The plug-in closes its window while the window it lives in still exists.
        if (auto* parent = editor->getParentComponent())
            parent->removeChildComponent (editor.get());
        editor->setVisible (false);
        // The callback gets an editor that is already hidden and off its parent but still alive,
        // the last moment to drop references to it.
        if (onEditorDeleting)
            onEditorDeleting (*editor);
        editor.reset();
        // The window object stays; placeEditorWindow finds it without a peer next time and puts it
        // back on the desktop.
        if (editorWindow != nullptr)
            editorWindow->removeFromDesktop();
    }

    // Takes ownership of the editor; null just removes the present one. Without the early return
    // for the same editor, deleteEditor would destroy the very object about to be stored.
    void PluginEditorPanel::setEditor (juce::AudioProcessorEditor* newEditor, float scale)
    {
        // The plug-in hands back its active editor when it has one.
        if (newEditor != nullptr && newEditor == editor.get())
            return;
        deleteEditor();
        editor.reset (newEditor);
        if (editor == nullptr)
            return;
        // Four pixels of frame on each side: an editor of 800 by 600 makes a panel of 808 by 608.
        setSize (editor->getWidth() + 8, editor->getHeight() + 8);
        if (scale == 1.0f)
            attach();
        else
            startTimer (100);
    }

    // Needs an editor. The listener is added after the editor is positioned, so its own placing is
    // not reported back.
    void PluginEditorPanel::attach()
    {
        if (editorWindow == nullptr)
            editorWindow = std::make_unique<EditorWindow> (*this);
        editor->setTopLeftPosition (0, 0);
        editorWindow->addAndMakeVisible (editor.get());
        editor->addComponentListener (this);
        placeEditorWindow();
        repaint();
    }

    void PluginEditorPanel::placeEditorWindow()
    {
        if (! isEditorAttached())
            return;
        auto* peer = getPeer();
        // A native window does not vanish with the panel it lies over, so it is hidden here by
        // hand.
        if (peer == nullptr || ! isShowing())
        {
            editorWindow->setVisible (false);
            return;
        }
        auto* parentHandle = peer->getNativeHandle();
        auto* ownPeer = editorWindow->getPeer();
        // The window is put on the desktop anew only when it has no peer or the parent's native
        // handle has changed, as when the parent window gets a new peer. Otherwise it is just
        // moved.
        if (ownPeer == nullptr || lastParent != parentHandle)
        {
            editorWindow->removeFromDesktop();
            editorWindow->addToDesktop (0, parentHandle);
            lastParent = parentHandle;
        }
        // A child window's place counts from the top-left of its parent.
        const auto at = peer->getComponent().getLocalPoint (this, juce::Point<int> (4, 4));
        editorWindow->setBounds (at.x, at.y, editor->getWidth(), editor->getHeight());
        editorWindow->setVisible (true);
    }

    void PluginEditorPanel::timerCallback()
    {
        // Makes the timer fire once; JUCE timers repeat until stopped.
        stopTimer();
        if (editor != nullptr && ! isEditorAttached())
            attach();
    }

    void PluginEditorPanel::clearEditor()
    {
        deleteEditor();
        repaint();
    }

    void PluginEditorPanel::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
    {
        // Pure moves are ignored, which also keeps the repositioning below from leading back into
        // this method.
        if (! wasResized || &c != editor.get())
            return;
        setSize (editor->getWidth() + 8, editor->getHeight() + 8);
        editor->setTopLeftPosition (0, 0);
        placeEditorWindow();
        // Told last, when the panel and the window already have their new size.
        if (onEditorResized)
            onEditorResized();
    }

    void PluginEditorPanel::resized()
    {
        placeEditorWindow();
    }

    void PluginEditorPanel::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        // Keeps sizes from going negative on a tiny panel: a width of 5 less 8 becomes 0.
        const auto box = [] (int x, int y, int width, int height) {
            return juce::Rectangle<int> (x, y, juce::jmax (0, width), juce::jmax (0, height));
        };
        // The frame is made by filling smaller boxes over larger ones: one pixel of edge, two of
        // border, one ring that shows the highlight, then the inside from pixel 4, where the
        // editor's window lies.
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
        else if (notice.isNotEmpty())
        {
            g.setColour (juce::Colour (0xffd2d2d2));
            g.setFont (getHostDefaultFont().withHeight (18.0f));
            g.drawFittedText (notice, box (24, 24, w - 48, h - 48), juce::Justification::centred, 3, 1.0f);
        }
    }

    void PluginEditorPanel::setNotice (const juce::String& text)
    {
        if (text == notice)
            return;
        notice = text;
        repaint();
    }
}
