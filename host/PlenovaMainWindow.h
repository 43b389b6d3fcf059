#pragma once

#include "host/KSHostMainComponent.h"
#include "host/KSKeyFocusKeeper.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenova
{
    // The window's menu bar: "File(F)" with the "Quit" command.
    class KSMenuBarModel : public juce::MenuBarModel
    {
    public:
        explicit KSMenuBarModel (juce::ApplicationCommandManager& commands) : commandManager (commands) {}
        ~KSMenuBarModel() override;

        juce::StringArray getMenuBarNames() override { return { "File(F)" }; }
        juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
        void menuItemSelected (int, int) override {}
        void menuBarActivated (bool) override {}

        juce::ApplicationCommandManager& commandManager;
    };

    enum HostCommandIDs
    {
        quitCommand = 0x30000
    };

    // Fills in the host's one command.
    void describeQuitCommand (juce::ApplicationCommandInfo&);

    // The only top-level window: native title bar, a 20-pixel menu bar, the
    // main component as content, fixed size that follows the plug-in editor.
    class PlenovaMainWindow : public juce::DocumentWindow,
                              public juce::ApplicationCommandTarget,
                              public juce::ApplicationCommandManagerListener,
                              public juce::ComponentPeer::ScaleFactorListener
    {
    public:
        explicit PlenovaMainWindow (KSMenuBarModel& menuBarModel);
        ~PlenovaMainWindow() override;

        float getDesktopScale() const;
        void setMinimumContentSize (int width, int height);
        void resizeToContent();

        KSHostMainComponent& getMainComponent() { return *mainComponent; }

        // Takes the keys back for the main component after something of the
        // host's that held them closed (a dialog, say).
        void reclaimKeyboardFocus();
        // Whether the display server gives the keys to this window (to its
        // key window, whatever the pointer is over); tests of focus.
        bool holdsTheKeys() const { return keyFocus != nullptr && keyFocus->holdsTheKeys(); }
        bool isMaximised() const { return maximised; }
        juce::Rectangle<int> getSavedBounds() const { return savedBounds; }

        void visibilityChanged() override;
        void paint (juce::Graphics&) override;
        void moved() override;
        juce::BorderSize<int> getBorderThickness() override { return {}; }
        void closeButtonPressed() override;
        void activeWindowStatusChanged() override;
        void focusGained (juce::Component::FocusChangeType) override;
        void maximiseButtonPressed() override;

        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>&) override;
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
        bool perform (const InvocationInfo&) override { return true; }

        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override;
        void applicationCommandListChanged() override {}

        void nativeScaleFactorChanged (double newScaleFactor) override;

    private:
        juce::Rectangle<int> displayUserArea() const;

        juce::ApplicationCommandManager& commandManager;
        KSHostMainComponent* mainComponent = nullptr;
        bool maximised = false;
        juce::Rectangle<int> savedBounds;
        juce::ComponentPeer* listenedPeer = nullptr;
        std::unique_ptr<KSKeyFocusKeeper> keyFocus;
    };
}
