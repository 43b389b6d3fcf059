/*
 * Runs the host's main view: one plug-in at a time with its editor, the audio device, the pages
 * around it and recordings to disk. loadPlugin unloads the old plug-in, then starts a loader
 * thread and a polling timer; the loader has the message thread create the instance, gives it to
 * the player and sets pluginReady, after which timerCallback connects the audio and opens the
 * editor. Tearing down keeps one order: the player lets go first, then the editor is deleted, then
 * the instance. A recording is written by a thread that reads the player's capture buffer
 * directly, so whatever reuses that buffer waits for the save first.
 */
#include "host/KSHostMainComponent.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostServices.h"
#include "host/PlenovaMainWindow.h"

namespace plenova
{
    // One creation handed to the message thread. The loader waits for it but
    // gives up when told to stop, so the message thread never waits on a
    // loader that waits on the message thread; an abandoned creation that
    // has not run yet never runs.
    struct KSHostMainComponent::LoadJob
    {
        // Guards done, instance and error, which the message thread fills in and the loader reads.
        std::mutex lock;
        std::condition_variable finished;
        // Says that the attempt is over, not that it worked: a failed creation leaves instance
        // null and the reason in error.
        bool done = false;
        bool abandoned = false; // message thread only
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::String error;
        juce::PluginDescription description;
        double rate = 44100.0;
        int blockSize = 512;
    };

    // Saves one take in the background. The buffer is held by reference, not copied, so it must
    // stay alive and unchanged until the thread has ended; waitForSave sees to that.
    class KSHostMainComponent::RecordingWriter : public juce::Thread
    {
    public:
        RecordingWriter (const juce::File& f, const juce::AudioBuffer<float>& b, int n, double r)
            : juce::Thread ("recording writer"), file (f), buffer (b), length (n), rate (r)
        {
        }

        void run() override
        {
            if (writeRecordingFile (file, buffer, length, rate))
                return;
            // The path is copied into the message because this writer may be deleted before the
            // message thread gets to it.
            const auto path = file.getFullPathName();
            juce::MessageManager::callAsync ([path] {
                if (auto& warn = hostServices().showWarning)
                    warn ("Couldn't save recording", path);
            });
        }

    private:
        juce::File file;
        const juce::AudioBuffer<float>& buffer;
        int length;
        double rate;
    };

    bool writeRecordingFile (const juce::File& target, const juce::AudioBuffer<float>& capture, int length, double rate)
    {
        // The take goes to a temporary file that replaces the target at the very end. A save that
        // fails half-way leaves an earlier file of that name as it was.
        juce::TemporaryFile temp (target);
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 16384);
            if (! stream->openedOk())
                return false;
            juce::WavAudioFormat wav;
            // Stereo at 16 bits per sample, which is what the size test further down relies on.
            std::unique_ptr<juce::AudioFormatWriter> w (
                wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::canonicalChannelSet (2), 16, {}, 0));
            if (w == nullptr)
                return false;
            // A writer that was created owns the stream, so it is let go here and not earlier:
            // after a failed creation the stream is still ours to delete.
            stream.release();
            // A take of length 0 skips the write and still yields a valid WAV file with no
            // samples. The end of this block destroys the writer, which completes the header and
            // closes the file before its size is read.
            if (length > 0 && ! w->writeFromFloatArrays (capture.getArrayOfReadPointers(), 2, length))
                return false;
        }
        // A full disk shows as a short file.
        if (temp.getFile().getSize() < (juce::int64) length * 4)
            return false;
        // Reached with at least four bytes per frame on disk, two channels of two bytes: one
        // second at 44100 needs 176400.
        return temp.overwriteTargetFileWithTemporary();
    }

    double storedTempo (const juce::PropertiesFile& settings)
    {
        // The default of 0 lies outside the accepted range, so a missing entry takes the same way
        // out as a bad one.
        const double bpm = settings.getDoubleValue ("BPM", 0.0);
        // Missing, unreadable or outside the field's range: the start tempo.
        return bpm >= 1.0 && bpm <= 999.0 ? bpm : KSHostMainComponent::startTempo;
    }

    KSHostMainComponent::KSHostMainComponent (PlenovaMainWindow* o) : juce::Thread ("loader"), owner (o)
    {
        setWantsKeyboardFocus (true);
        setComponentID ("host.mainComponent");

        const auto area = userArea();
        maximumWidth = juce::jmax (2048, area.getWidth());

        menuStrip = std::make_unique<MenuBar>();
        addAndMakeVisible (*menuStrip);

        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        // Extra device types are added before initialise, so that it can already open a device of
        // theirs.
        if (auto& extra = hostServices().extraDeviceTypes)
            for (auto& type : extra())
                deviceManager->addAudioDeviceType (std::move (type));
        deviceManager->addAudioCallback (&player);
        deviceManager->addMidiInputDeviceCallback ({}, &player);

        deviceSettings = std::make_unique<juce::PropertiesFile> (hostServices().deviceSettingsOptions());
        auto savedSetup = deviceSettings->getXmlValue ("audioSetup");
        // The tempo field shows what it showed at the last quit; a loaded
        // plug-in takes the field's tempo.
        menuStrip->tempoSlider->setValue (storedTempo (*deviceSettings), juce::dontSendNotification);
        // An entry with another root tag counts as no saved setup, and initialise then picks a
        // default device.
        if (savedSetup != nullptr && ! savedSetup->hasTagName ("DEVICESETUP"))
            savedSetup.reset();

        // No inputs, two outputs, and a default device when the saved one can't be opened. The
        // dialog that may follow runs before the keyboard, browser and pages exist, so what it
        // calls on this component must not need them.
        const auto error = deviceManager->initialise (0, 2, savedSetup.get(), true, {}, nullptr);
        // With no device at all the framework reports no error, yet nothing
        // would play: that asks as well.
        if (error.isNotEmpty() || deviceManager->getCurrentAudioDevice() == nullptr)
            showDeviceDialog();

        // Kept for the creation of later plug-ins; loadPlugin replaces values that are not
        // positive.
        const auto setup = deviceManager->getAudioDeviceSetup();
        deviceRate = setup.sampleRate;
        deviceBlockSize = setup.bufferSize;

        keyboard = std::make_unique<KSHostKeyboard> (*this);
        keyboard->onKeyboardInputChanged = [this] (bool on) { setComputerKeyboardEnabled (on); };
        addAndMakeVisible (*keyboard);
        browser = std::make_unique<KSPluginSelector> (*this, pluginManager);
        addAndMakeVisible (*browser);
        productPanel = std::make_unique<PluginInfo>();
        addChildComponent (*productPanel);
        settingsPage = std::make_unique<SettingsPanel> (*this, *deviceManager);
        settingsPage->setSize (1250, 580);
        addChildComponent (*settingsPage);
        editorPanel = std::make_unique<PluginEditorPanel>();
        editorPanel->setComponentID ("host.editorPanel");
        // The processor keeps a pointer to its active editor and has to hear of the deletion while
        // it is still alive. That is why the editor is cleared before pluginInstance is reset.
        editorPanel->onEditorDeleting = [this] (juce::AudioProcessorEditor& e) {
            if (pluginInstance != nullptr)
                pluginInstance->editorBeingDeleted (&e);
        };
        editorPanel->onEditorResized = [this] { updateLayout(); };
        addChildComponent (*editorPanel);
        updateDeviceNotice();
        deviceManager->addChangeListener (this);
        // The order is the page index used by showPage: 0 is the editor, 1 the settings.
        pages = { editorPanel.get(), settingsPage.get() };
        pages[(size_t) currentPage]->setVisible (true);

        minimumSize = { 1250, 714 };
        setBounds (getX(), getY(), 1250, 714);
        useHostLookAndFeel (*this);
        pluginManager.rescanInBackground();
    }

    KSHostMainComponent::~KSHostMainComponent()
    {
        stopTimer();
        // Abandon a creation still queued for this thread; the loader then
        // ends within its next wait.
        if (loadJob != nullptr)
        {
            {
                // The queued creation reads this flag under the same lock and returns before it
                // touches the plug-in manager, which goes away with this component.
                const std::lock_guard<std::mutex> guard (loadJob->lock);
                loadJob->abandoned = true;
            }
            // The exit flag is set before the wake-up, so the loader finds it as soon as it wakes.
            signalThreadShouldExit();
            loadJob->finished.notify_all();
        }
        // Waits without a time limit: the loader uses members of this object and must not outlive
        // it.
        stopThread (-1);
        // An instance that was created but not taken over by the loader is destroyed here, on the
        // message thread.
        if (loadJob != nullptr)
            loadJob->instance.reset();
        // The writer still reads the player's capture buffer, so it has to end before the player
        // does.
        waitForSave();

        removeKeyListener (this);
        // Must come before the device is closed, since it asks the device manager for the current
        // state.
        saveDeviceSettings();

        deviceManager->removeChangeListener (this);
        deviceManager->removeMidiInputDeviceCallback ({}, &player);
        deviceManager->removeAudioCallback (&player);
        deviceManager->closeAudioDevice();
        deviceManager.reset();

        // The player may still hold the instance (no device ever ran); it
        // lets go under its own lock.
        player.setProcessor (nullptr);
        // The editor refers to its processor, so it goes first.
        editorPanel->clearEditor();
        pluginInstance.reset();
        // Detaches from the shared look-and-feel, which the application may release later.
        setLookAndFeel (nullptr);
    }

    void KSHostMainComponent::saveDeviceSettings()
    {
        auto state = deviceManager->createStateXml();
        if (state == nullptr)
        {
            // Nothing chosen explicitly: store what is open.
            const auto setup = deviceManager->getAudioDeviceSetup();
            state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
            state->setAttribute ("deviceType", deviceManager->getCurrentAudioDeviceType());
            state->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
            state->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
            // Unknown values are left out, so no rate or size of 0 is stored.
            if (setup.sampleRate > 0)
                state->setAttribute ("audioDeviceRate", setup.sampleRate);
            if (setup.bufferSize > 0)
                state->setAttribute ("audioDeviceBufferSize", setup.bufferSize);
        }
        // The settings keep the element as text; state still owns it and frees it at the end of
        // the function.
        deviceSettings->setValue ("audioSetup", state.get());
        // The field's value: the player's tempo is only set while a plug-in plays.
        deviceSettings->setValue ("BPM", menuStrip->tempoSlider->getValue());
        deviceSettings->saveIfNeeded();
    }

    namespace
    {
        // The host's look with a title bar of the framework's own, title and
        // close button included: the host's draws none, and a dialog without
        // a system title bar (no window manager) would show a blank strip.
        class DialogLookAndFeel : public KSLookAndFeel
        {
        public:
            // These overrides name LookAndFeel_V3 directly to get past KSLookAndFeel, whose
            // versions draw nothing and return no button.
            void drawDocumentWindowTitleBar (juce::DocumentWindow& w, juce::Graphics& g, int width, int height,
                                             int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                             bool drawTitleTextOnLeft) override
            {
                juce::LookAndFeel_V3::drawDocumentWindowTitleBar (w, g, width, height, titleSpaceX, titleSpaceW, icon,
                                                                  drawTitleTextOnLeft);
            }
            juce::Button* createDocumentWindowButton (int buttonType) override
            {
                return juce::LookAndFeel_V3::createDocumentWindowButton (buttonType);
            }
            void positionDocumentWindowButtons (juce::DocumentWindow& w, int x, int y, int width, int height,
                                                juce::Button* minimise, juce::Button* maximise, juce::Button* close,
                                                bool onLeft) override
            {
                juce::LookAndFeel_V3::positionDocumentWindowButtons (w, x, y, width, height, minimise, maximise, close,
                                                                     onLeft);
            }
        };

        // The settings page with a way out of the dialog it sits in.
        class DeviceDialogContent : public juce::Component
        {
        public:
            DeviceDialogContent (KSHostMainComponent& host, juce::AudioDeviceManager& devices) : panel (host, devices)
            {
                addAndMakeVisible (panel);
                ok.setComponentID ("host.deviceDialogOk");
                ok.onClick = [this] {
                    // The dialog is looked up at the click, because the content is not yet inside
                    // one when it is constructed. Ending the modal state makes runModalLoop
                    // return.
                    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
                        dialog->exitModalState (0);
                };
                addAndMakeVisible (ok);
                // Comes last, as it triggers resized(), which places both children.
                setSize (1250, 580);
            }

            void resized() override
            {
                // The panel has to be laid out first, since the button takes its place from a box
                // inside it. The panel starts at 0,0, so the box's coordinates hold here without
                // conversion.
                panel.setBounds (getLocalBounds());
                // Under the audio column, at its right edge.
                const auto box = panel.bufferSizeBox->getBounds();
                // With the box ending at x 600 and y 300, the button covers 500 to 600 across and
                // starts at y 350.
                ok.setBounds (box.getRight() - 100, box.getBottom() + 50, 100, 30);
            }

        private:
            SettingsPanel panel;
            juce::TextButton ok { "OK" };
        };
    }

    void KSHostMainComponent::showDeviceDialog()
    {
        // look and content are declared before the dialog and so outlive it. The dialog is told
        // not to own the content, which would otherwise be deleted twice.
        DialogLookAndFeel look;
        DeviceDialogContent content (*this, *deviceManager);
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Select Audio Device";
        options.content.setNonOwned (&content);
        options.dialogBackgroundColour = juce::Colour (0xffffffff);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = false;
        options.useBottomRightCornerResizer = false;
        std::unique_ptr<juce::DialogWindow> dialog (options.create());
        dialog->setLookAndFeel (&look);
        dialog->setComponentID ("host.deviceDialog");
#if JUCE_MODAL_LOOPS_PERMITTED
        // Blocks here until the dialog is closed, while messages go on being handled.
        dialog->runModalLoop();
#endif
        dialog->setLookAndFeel (nullptr);
    }

    void KSHostMainComponent::updateDeviceNotice()
    {
        editorPanel->setNotice (deviceManager->getCurrentAudioDevice() == nullptr ? juce::String (noDeviceNotice)
                                                                                  : juce::String());
    }

    void KSHostMainComponent::changeListenerCallback (juce::ChangeBroadcaster*) { updateDeviceNotice(); }

    // The work area of the display this component is on, else of the primary one, else a fixed
    // size, so callers get a usable area even with no display.
    juce::Rectangle<int> KSHostMainComponent::userArea() const
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        if (const auto* d = displays.getDisplayForRect (getScreenBounds()))
            return d->userArea;
        if (const auto* d = displays.getPrimaryDisplay())
            return d->userArea;
        return { 0, 0, 1920, 1080 };
    }

    // The timer counts too: the loader ends before timerCallback has attached its result, and a
    // new load in that gap would overwrite it.
    bool KSHostMainComponent::isLoading() const { return isThreadRunning() || isTimerRunning(); }

    void KSHostMainComponent::loadPlugin (const juce::String& path)
    {
        // Paths the plug-in manager doesn't list are ignored. pluginFiles and installedPlugins are
        // parallel lists, so this index also finds the description below.
        const int i = pluginManager.pluginFiles.indexOf (path);
        if (i < 0)
            return;
        // While A loads, asking for B and then C leaves C waiting; asking for B and then A again
        // leaves nothing waiting, as A is already on its way.
        if (isLoading())
        {
            // One load at a time: the latest other request follows it.
            pendingPath = path == currentDescription.fileOrIdentifier ? juce::String() : path;
            return;
        }
        setMouseCursor (juce::MouseCursor::WaitCursor);
        // The running take is ended and written out before the plug-in goes, because the loader
        // prepares the capture buffer anew.
        finishRunningCapture();
        waitForSave();
        currentDescription = pluginManager.installedPlugins[(size_t) i];
        productPanel->showProduct (currentDescription.name);
        unloadPlugin();

        // Must be complete before startThread, since run() picks it up at once.
        loadJob = std::make_shared<LoadJob>();
        loadJob->description = currentDescription;
        loadJob->rate = deviceRate > 0 ? deviceRate : 44100.0;
        loadJob->blockSize = deviceBlockSize > 0 ? deviceBlockSize : 512;
        lastLoadError.clear();
        startThread();
        // Looks for pluginReady ten times a second.
        startTimer (100);
    }

    void KSHostMainComponent::run()
    {
        // Loader and queued lambda share ownership of the job, so it remains valid for a lambda
        // that runs after the loader has given up.
        auto job = loadJob;
        auto* manager = &pluginManager.formatManager;
        juce::MessageManager::callAsync ([job, manager] {
            {
                const std::lock_guard<std::mutex> guard (job->lock);
                if (job->abandoned)
                    return;
            }
            juce::String error;
            // Runs without the lock, as creating a plug-in can take long and the loader needs the
            // lock to wake up and notice a stop request.
            auto instance = manager->createPluginInstance (job->description, job->rate, job->blockSize, error);
            const std::lock_guard<std::mutex> guard (job->lock);
            job->instance = std::move (instance);
            job->error = error;
            job->done = true;
            job->finished.notify_all();
        });

        std::unique_lock<std::mutex> lock (job->lock);
        // Testing done in a loop covers wake-ups without a cause and a creation that finished
        // before the wait began. The 50 ms limit bounds how long a stop request can go unseen.
        while (! job->done)
        {
            if (threadShouldExit())
                return;
            job->finished.wait_for (lock, std::chrono::milliseconds (50));
        }
        // Told to stop after the creation finished: the instance stays in the job, and the
        // destructor frees it.
        if (threadShouldExit())
            return;
        // Null after a failed creation. The steps below still run, and createPluginEditor reports
        // the error later.
        pluginInstance = std::move (job->instance);
        lastLoadError = job->error;
        lock.unlock();

        player.setProcessor (pluginInstance.get());
        player.prepareCaptureBuffer (job->rate);
        // Set last, since timerCallback acts as soon as it sees it. It is set after a failed load
        // as well; otherwise the timer would poll for good.
        pluginReady = true;
    }

    void KSHostMainComponent::timerCallback()
    {
        if (! pluginReady)
            return;
        // With the timer stopped and the thread joined, isLoading() is false again, which the
        // loadPlugin call further down needs in order to start at once.
        stopTimer();
        stopThread (-1);
        loadJob.reset();
        connectAudio();
        createPluginEditor();
        showPage (0);
        // Set without a notification, because the page has already been changed above.
        menuStrip->pageButtons[0]->setToggleState (true, juce::dontSendNotification);
        if (onPluginAttached)
            onPluginAttached();
        setMouseCursor (juce::MouseCursor::NormalCursor);

        if (pendingPath.isNotEmpty())
        {
            // Copied first, because loadPlugin takes a reference and pendingPath is cleared before
            // the call. A waiting load goes before a requested quit, which stays noted until no
            // load is left.
            const auto next = pendingPath;
            pendingPath.clear();
            loadPlugin (next);
        }
        else if (quitWhenLoaded)
        {
            quitWhenLoaded = false;
            if (auto& quit = hostServices().requestQuit)
                quit();
        }
    }

    void KSHostMainComponent::connectAudio()
    {
        // Puts back what unloadPlugin or detachAudio took off. The empty identifier below stands
        // for all enabled MIDI inputs.
        deviceManager->addAudioCallback (&player);
        deviceManager->addMidiInputDeviceCallback ({}, &player);
        if (pluginInstance != nullptr)
        {
            pluginInstance->setPlayHead (&player);
            // The tempo comes from the field, as setTempo ignores changes made while the player
            // has no processor.
            if (player.getCurrentProcessor() != nullptr)
                player.setTempo (menuStrip->tempoSlider->getValue());
        }
    }

    void KSHostMainComponent::attachAudio()
    {
        // During a load the instance belongs to the loader, so nothing is attached until
        // pluginReady is set.
        if (pluginInstance == nullptr || ! pluginReady)
            return;
        player.setProcessor (pluginInstance.get());
        connectAudio();
    }

    // Takes the plug-in out of the audio path but keeps the instance and its editor, unlike
    // unloadPlugin; attachAudio brings it back.
    void KSHostMainComponent::detachAudio()
    {
        // Under the player's own lock: a running block finishes first.
        if (player.getCurrentProcessor() != nullptr)
            player.setProcessor (nullptr);
        deviceManager->removeMidiInputDeviceCallback ({}, &player);
        deviceManager->removeAudioCallback (&player);
    }

    void KSHostMainComponent::setAudioFormat (double rate, int size)
    {
        // The take must be finished and on disk before prepareCaptureBuffer changes the buffer
        // that the writer reads.
        finishRunningCapture();
        waitForSave();
        deviceRate = rate;
        deviceBlockSize = size;
        player.prepareCaptureBuffer (rate);
        if (pluginInstance != nullptr && pluginReady)
            pluginInstance->prepareToPlay (rate, size);
    }

    void KSHostMainComponent::unloadPlugin()
    {
        // Cleared first, so setAudioFormat and attachAudio leave the instance alone from here on.
        pluginReady = false;
        // Under the player's own lock: a running block finishes first.
        if (player.getCurrentProcessor() != nullptr)
            player.setProcessor (nullptr);
        deviceManager->removeMidiInputDeviceCallback ({}, &player);
        deviceManager->removeAudioCallback (&player);
        // Deleting the editor calls onEditorDeleting, which needs the instance that the next line
        // destroys.
        editorPanel->clearEditor();
        pluginInstance.reset();
    }

    void KSHostMainComponent::createPluginEditor()
    {
        if (pluginInstance == nullptr)
        {
            if (auto& warn = hostServices().showWarning)
                warn ("Couldn't create plugin", lastLoadError);
            return;
        }
        // Hands back the editor that is already open, if there is one, rather than a second.
        auto* editor = pluginInstance->createEditorIfNeeded();
        if (editor == nullptr)
            return; // plays without an editor; the panel stays empty
        const float scale = owner != nullptr ? owner->getDesktopScale() : 1.0f;
        editor->setScaleFactor (scale);
        editorPanel->setEditor (editor, scale);
        updateLayout();
    }

    void KSHostMainComponent::updateEditorScale()
    {
        if (auto* editor = editorPanel->getEditor())
        {
            editor->setScaleFactor (owner != nullptr ? owner->getDesktopScale() : 1.0f);
            editorPanel->repaint();
        }
    }

    void KSHostMainComponent::updateLayout()
    {
        auto* editor = editorPanel->getEditor();
        // An editor of 800 by 600 gives 810 by 608. With browser and product panel hidden, that
        // makes a minimum of 816 by 690 and a preferred size of 817 by 670; the panel raises the
        // heights to 779 and 759.
        const int w0 = editor != nullptr ? editor->getWidth() + 10 : 1250;
        const int h0 = editor != nullptr ? editor->getHeight() + 8 : 580;
        int minW = w0 + 6, minH = h0 + 82;
        int prefW = w0 + 7, prefH = h0 + 62;
        if (browser->isVisible())
        {
            minW = w0 + 300;
            prefW = w0 + 7 + browser->getWidth();
        }
        if (productPanel->isVisible())
        {
            minH = h0 + 171;
            prefH = h0 + 151;
        }
        const int u = userArea().getHeight();
        // Limits the height to the screen. With 1040 available, a wish for 1100 becomes 1040, or
        // 1039 if the view is already 1040 high, so the request still differs from the present
        // size.
        if (prefH >= u)
            prefH = u == getHeight() ? u - 1 : u;
        minimumSize = { minW, minH };
        preferredSize = { prefW, juce::jmin (prefH, minH) };

        auto* window = owner != nullptr ? static_cast<juce::ResizableWindow*> (owner) : nullptr;
        const bool fixedWindow = window != nullptr && (window->isFullScreen() || window->isKioskMode());
        // A full-screen or kiosk window keeps its size, and without an editor there is nothing to
        // fit; both cases just lay out the children in the space there is.
        if (onResizeRequest && ! fixedWindow && editor != nullptr)
            onResizeRequest();
        else
            resized();
        // Called directly, since setBounds with unchanged bounds would not do it although the
        // editor inside may have changed size.
        editorPanel->resized();
    }

    void KSHostMainComponent::resized()
    {
        const int w = getWidth(), h = getHeight();
        menuStrip->setBounds (0, 0, w, 36);
        browser->setBounds (4, 38, browser->getWidth(), h - 42);
        const int left = browser->isVisible() ? browser->getRight() + 3 : 4;
        // The 618 is the keyboard's 613 plus a gap of 1 and a right margin of 4. At a width of
        // 1250 without the browser, the panel runs from 4 to 632 and the keyboard from 633 to
        // 1246. The keyboard's place is read from the panel, so the panel comes first.
        productPanel->setBounds (left, h - 91, w - left - 618, 87);
        keyboard->setBounds (productPanel->getRight() + 1, productPanel->getY(), 613, 87);
        const int pageW = w - left - 4;
        // With a height of 714 and the panel shown, the page is 582 high and ends at 620, 3 above
        // the panel.
        const int pageH = h - 37 - (productPanel->isVisible() ? 95 : 5);
        // A hidden editor panel keeps its old bounds, so showPage lays out again after making it
        // visible.
        if (editorPanel->isVisible())
            editorPanel->setBounds (left, 38, pageW, pageH);
        settingsPage->setBounds (left, 38, pageW, pageH);
    }

    void KSHostMainComponent::showPage (int index)
    {
        if (index < 0 || index >= (int) pages.size() || index == currentPage)
            return;
        pages[(size_t) currentPage]->setVisible (false);
        pages[(size_t) index]->setVisible (true);
        if (auto* top = getTopLevelComponent())
            top->repaint();
        currentPage = index;
        updateLayout();
        // updateLayout may merely have asked the window for a new size; this places the new page
        // even if that size stays the same.
        resized();
    }

    void KSHostMainComponent::toggleBrowser()
    {
        browser->setVisible (! browser->isVisible());
        updateLayout();
    }

    void KSHostMainComponent::toggleInfoAndKeyboard()
    {
        // The panel's state decides for both, so the two are shown and hidden together.
        const bool v = ! productPanel->isVisible();
        productPanel->setVisible (v);
        keyboard->setVisible (v);
        updateLayout();
    }

    void KSHostMainComponent::setComputerKeyboardEnabled (bool on)
    {
        keyboardInputOn = on;
        // Taken off in either case, so repeated calls with the same value end in the same state.
        removeKeyListener (this);
        if (on)
        {
            addKeyListener (this);
            grabKeyboardFocus();
            if (owner != nullptr)
                owner->reclaimKeyboardFocus();
        }
    }

    bool KSHostMainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
    {
        // The strip's answer: shortcuts it does not take reach the window.
        return keyboard->handleKeyPressed (key);
    }

    bool KSHostMainComponent::keyStateChanged (bool isKeyDown, juce::Component*)
    {
        return keyboard->handleKeyStateChanged (isKeyDown);
    }

    void KSHostMainComponent::releaseComputerKeys() { keyboard->releaseAllKeys(); }

    void KSHostMainComponent::focusLost (juce::Component::FocusChangeType)
    {
        // Key releases no longer reach this component: nothing may stay held.
        // Judged once the focus has settled: a window taking the focus hands
        // it straight back (PlenovaMainWindow::focusGained), and a key held
        // through that goes on sounding.
        juce::Component::SafePointer<KSHostMainComponent> self (this);
        // The SafePointer turns null if this component is deleted before the message runs. The
        // check counts focus on a child as well.
        juce::MessageManager::callAsync ([self] {
            if (self != nullptr && ! self->hasKeyboardFocus (true))
                self->releaseComputerKeys();
        });
    }

    void KSHostMainComponent::setTempo (double bpm)
    {
        // Without a processor the value is dropped here; connectAudio reads the tempo field once a
        // plug-in is in place.
        if (player.getCurrentProcessor() != nullptr)
            player.setTempo (bpm);
    }

    void KSHostMainComponent::setRecording (bool on)
    {
        if (on)
        {
            // A new take overwrites the capture buffer, which an unfinished save may still be
            // reading.
            waitForSave();
            // The first failed start switches the record button off and tells the listener;
            // recordingAvailable keeps that from being repeated.
            if (! player.startCapture() && recordingAvailable)
            {
                recordingAvailable = false;
                auto& record = *menuStrip->recordButton;
                record.setToggleState (false, juce::dontSendNotification);
                record.setEnabled (false);
                record.setTooltip ("Recording is unavailable: there is not enough memory for a take");
                if (onRecordingAvailabilityChanged)
                    onRecordingAvailabilityChanged();
            }
            return;
        }
        // Stopped before saving, so the captured length no longer changes when it is read.
        player.stopCapture();
        saveRecording();
    }

    void KSHostMainComponent::finishRunningCapture()
    {
        if (! player.isCapturing())
            return;
        player.stopCapture();
        // The take ends here without a click on the button, so the button is set back by hand,
        // with no notification that would end the take a second time.
        menuStrip->recordButton->setToggleState (false, juce::dontSendNotification);
        if (onRecordingStopped)
            onRecordingStopped();
        saveRecording();
    }

    void KSHostMainComponent::saveRecording()
    {
        auto& choose = hostServices().chooseSavePath;
        // Without a chooser, or when the user cancels it and an empty File comes back, no file is
        // written.
        if (! choose)
            return;
        const auto file = choose ("Save recording", "*.wav");
        // The dialog had the keys; closed, it left them with no window.
        if (owner != nullptr)
            owner->reclaimKeyboardFocus();
        if (file == juce::File())
            return;
        // Assigning a new writer destroys the old one, whose thread has to have ended by then.
        waitForSave();
        writer = std::make_unique<RecordingWriter> (file, player.getCaptureBuffer(), player.getCapturedLength(),
                                                    player.getCaptureRate());
        writer->startThread();
    }

    bool KSHostMainComponent::isSaving() const { return writer != nullptr && writer->isThreadRunning(); }

    void KSHostMainComponent::waitForSave()
    {
        // Waits without a time limit and blocks the caller. The writer doesn't look at the exit
        // flag this sets, so the file is written to its end and not cut short.
        if (writer != nullptr)
            writer->stopThread (-1);
        writer.reset();
    }

    void KSHostMainComponent::itemDragMove (const SourceDetails& details)
    {
        // Both the drag position and the panel's bounds are relative to this component, so they
        // compare directly.
        const bool inside = editorPanel->getBounds().contains (details.localPosition);
        if (! editorPanel->isVisible())
            return;
        // Acts when the drag crosses the panel's edge, not at each mouse move, which saves
        // repaints.
        if (inside && ! editorPanel->highlighted)
        {
            if (auto* e = editorPanel->getEditor())
                e->setAlwaysOnTop (false);
            editorPanel->highlighted = true;
            editorPanel->repaint();
        }
        else if (! inside && editorPanel->highlighted)
        {
            editorPanel->highlighted = false;
            editorPanel->repaint();
        }
    }

    void KSHostMainComponent::itemDragExit (const SourceDetails&)
    {
        editorPanel->highlighted = false;
        editorPanel->repaint();
    }

    void KSHostMainComponent::itemDropped (const SourceDetails& details)
    {
        editorPanel->highlighted = false;
        editorPanel->repaint();
        // The drag's description is taken as the plug-in path; loadPlugin ignores one it doesn't
        // know.
        if (editorPanel->getBounds().contains (details.localPosition))
            loadPlugin (details.description.toString());
    }
}
