/*
 * Builds the top-level window around the main component and ties it to the quit command, the
 * display scale and the keyboard focus. The constructor registers the commands, creates the
 * content, follows the native peer through its replacement and only then shows the window; the
 * destructor detaches these again before the content goes. The close button, the quit command and
 * the focus keeper's quit key meet in closeButtonPressed, which leaves the decision to the
 * application. Size requests from the content come in through resizeToContent, whose result
 * savedBounds keeps for later restoring.
 */
#include "host/PlenovaMainWindow.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostServices.h"

namespace plenova
{
    // An open popup menu may still hold items that refer to the command manager, so it is closed
    // before the model goes.
    KSMenuBarModel::~KSMenuBarModel() { juce::PopupMenu::dismissAllActiveMenus(); }

    juce::PopupMenu KSMenuBarModel::getMenuForIndex (int index, const juce::String&)
    {
        juce::PopupMenu menu;
        if (index == 0)
            menu.addCommandItem (&commandManager, quitCommand, "Quit");
        return menu;
    }

    void describeQuitCommand (juce::ApplicationCommandInfo& info)
    {
        info.setInfo ("Quit", "Exit Plenova", "General", 0);
        info.addDefaultKeypress ('q', juce::ModifierKeys::ctrlModifier);
    }

    PlenovaMainWindow::PlenovaMainWindow (KSMenuBarModel& model)
        : juce::DocumentWindow ({}, juce::Colour (0xff000000), juce::DocumentWindow::allButtons, true),
          commandManager (model.commandManager)
    {
        setName ("Plenova");
        setComponentID ("host.mainWindow");
        commandManager.registerAllCommandsForTarget (this);
        commandManager.addListener (this);
        // The key mappings listen on the window, so that Ctrl+Q reaches the command manager as
        // quitCommand.
        addKeyListener (commandManager.getKeyMappings());
        setMenuBar (&model, 20);
        setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0x00ffffff));
        setDropShadowEnabled (false);
        setBufferedToImage (true);

        auto* content = new KSHostMainComponent (this);
        // Only a borrowed pointer: setContentOwned below gives the component to the window, which
        // deletes it.
        mainComponent = content;
        content->onResizeRequest = [this] { resizeToContent(); };
        setContentOwned (content, true);
        setResizable (false, false);
        // The listener belongs to a peer, not to the window, so the peer it was added to is
        // remembered and compared after the title bar changes.
        if ((listenedPeer = getPeer()) != nullptr)
            listenedPeer->addScaleFactorListener (this);
        setUsingNativeTitleBar (true);
        if ((listenedPeer == nullptr || listenedPeer != getPeer()) && getPeer() != nullptr)
        {
            // The native title bar makes a new peer.
            listenedPeer = getPeer();
            listenedPeer->addScaleFactorListener (this);
        }

        const auto area = displayUserArea();
        // The start size is cut to the display: a user area of 1366 by 768 gives 1366 by 742.
        const int width = juce::jmin (1569, area.getWidth());
        const int height = juce::jmin (742, area.getHeight());
        setMinimumContentSize (width, height);
        setDraggable (true);
        centreWithSize (width, height);
        useHostLookAndFeel (*this);
        setOpaque (true);
        setVisible (true);

        // The callbacks below use the window and its main component, so the destructor drops the
        // keeper before either.
        keyFocus = std::make_unique<KSKeyFocusKeeper> (*this);
        keyFocus->wantsKeys = [this] { return mainComponent != nullptr && mainComponent->isComputerKeyboardOn(); };
        keyFocus->onQuitKey = [this] { closeButtonPressed(); };
        // A dialog of the framework's that had the focus leaves no component
        // with it: the keys would reach no one.
        keyFocus->onKeysHeld = [this] {
            // Focus is taken only when no component has it, so a text field in use keeps its keys.
            if (mainComponent != nullptr && mainComponent->isShowing()
                && juce::Component::getCurrentlyFocusedComponent() == nullptr)
                mainComponent->grabKeyboardFocus();
        };
    }

    void PlenovaMainWindow::reclaimKeyboardFocus()
    {
        if (keyFocus != nullptr)
            keyFocus->reclaim();
        // Focus already inside the main component stays where it is; the argument true counts its
        // children as well.
        if (mainComponent != nullptr && mainComponent->isShowing() && ! mainComponent->hasKeyboardFocus (true))
            mainComponent->grabKeyboardFocus();
    }

    PlenovaMainWindow::~PlenovaMainWindow()
    {
        keyFocus.reset();
        // A peer that is no longer the window's may be gone already, so the stored pointer is
        // compared before it is used.
        if (listenedPeer != nullptr && listenedPeer == getPeer())
            listenedPeer->removeScaleFactorListener (this);
        commandManager.removeListener (this);
        removeKeyListener (commandManager.getKeyMappings());
        setMenuBar (nullptr);
        // Cleared before the content is deleted: moved, focusGained and other callbacks test this
        // pointer and may still run during the teardown.
        mainComponent = nullptr;
        clearContentComponent();
        setLookAndFeel (nullptr);
    }

    // Tries the display the window is on, then the primary one, and last a fixed area of the
    // default window size.
    juce::Rectangle<int> PlenovaMainWindow::displayUserArea() const
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        if (const auto* d = displays.getDisplayForRect (getScreenBounds()))
            return d->userArea;
        if (const auto* d = displays.getPrimaryDisplay())
            return d->userArea;
        return { 0, 0, 1569, 742 };
    }

    float PlenovaMainWindow::getDesktopScale() const
    {
        if (auto* peer = getPeer())
            return (float) peer->getPlatformScaleFactor();
        return getDesktopScaleFactor();
    }

    // The upper limits never fall below the lower ones: a height of 900 on a display with 742
    // usable pixels gives 900 for both.
    void PlenovaMainWindow::setMinimumContentSize (int width, int height)
    {
        const int maxWidth = juce::jmax (mainComponent != nullptr ? mainComponent->maximumWidth : 2048, width);
        const int maxHeight = juce::jmax (displayUserArea().getHeight(), height);
        setResizeLimits (width, height, maxWidth, maxHeight);
    }

    // The limits are set before the bounds so that they already fit the new size. The position
    // stays. The main component must exist; its own resize request leads here.
    void PlenovaMainWindow::resizeToContent()
    {
        setMinimumContentSize (mainComponent->minimumSize.x, mainComponent->minimumSize.y);
        setBounds (getX(), getY(), mainComponent->preferredSize.x, mainComponent->preferredSize.y);
        savedBounds = getBounds();
    }

    // Also runs during construction, from setVisible, when savedBounds may still be empty; the
    // size is then left alone. Otherwise the window returns to its saved size at its present
    // position, no longer maximised.
    void PlenovaMainWindow::visibilityChanged()
    {
        maximised = false;
        setFullScreen (false);
        if (savedBounds.getWidth() > 0 && savedBounds.getHeight() > 0)
        {
            setBounds (getX(), getY(), savedBounds.getWidth(), savedBounds.getHeight());
            repaint();
        }
    }

    void PlenovaMainWindow::paint (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xff5a5a5a));
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
        g.setColour (juce::Colour (0xff000000));
        g.fillRect (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
    }

    void PlenovaMainWindow::moved()
    {
        if (mainComponent != nullptr)
            mainComponent->updateLayout();
        juce::DocumentWindow::moved();
    }

    // The application may put the quit off while the main component is loading, so this must not
    // close the window itself. The host service is the way out when there is no application
    // object.
    void PlenovaMainWindow::closeButtonPressed()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        else if (auto& quit = hostServices().requestQuit)
            quit();
    }

    void PlenovaMainWindow::activeWindowStatusChanged()
    {
        juce::DocumentWindow::activeWindowStatusChanged();
        // Another window takes the keys: their releases would never arrive.
        if (! isActiveWindow() && mainComponent != nullptr)
            mainComponent->releaseComputerKeys();
    }

    // The system focuses the window when it becomes active; with nothing inside
    // to give the focus back to, the framework gives it to the window itself,
    // whose keys would no longer reach the main component (the computer
    // keyboard among them). The main component takes it over.
    void PlenovaMainWindow::focusGained (juce::Component::FocusChangeType)
    {
        if (mainComponent != nullptr && mainComponent->isShowing())
            mainComponent->grabKeyboardFocus();
    }

    // Maximising is tracked by the window's own flag. The bounds are saved before they change, so
    // that a second press can bring them back.
    void PlenovaMainWindow::maximiseButtonPressed()
    {
        if (maximised)
        {
            maximised = false;
            setBounds (savedBounds);
            return;
        }
        maximised = true;
        savedBounds = getBounds();
        // The user area of the window's own display, origin included.
        setBounds (displayUserArea());
    }

    void PlenovaMainWindow::getAllCommands (juce::Array<juce::CommandID>& commands) { commands.add (quitCommand); }

    void PlenovaMainWindow::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        if (id == quitCommand)
            describeQuitCommand (info);
    }

    // perform only reports success; the quit itself happens here, where the window hears of the
    // command as a listener of the manager.
    void PlenovaMainWindow::applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info)
    {
        if (info.commandID == quitCommand)
            closeButtonPressed();
    }

    void PlenovaMainWindow::nativeScaleFactorChanged (double)
    {
        // The scale can change while the window has no size or no content; there is no editor to
        // adjust then.
        if (getWidth() < 1 || getHeight() < 1 || mainComponent == nullptr)
            return;
        mainComponent->updateEditorScale();
    }
}
