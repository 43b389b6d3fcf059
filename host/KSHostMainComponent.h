#pragma once

#include "host/KSHostButtons.h"
#include "host/KSPluginManager.h"
#include "host/KSPluginProcessorPlayer.h"
#include "host/KSHostKeyboard.h"
#include "host/KSPluginSelector.h"
#include "host/MenuBar.h"
#include "host/PluginInfo.h"
#include "host/SettingsPanel.h"
#include "host/PluginEditorPanel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace plenova
{
    class PlenovaMainWindow;

    // The main window's content: the audio device, the player, the plug-in
    // manager, the panels and the editor panel; loads plug-ins in two halves
    // (the "loader" thread asks for the instance, a 100 ms timer on the
    // message thread attaches it). Everything but `run` is message thread.
    class KSHostMainComponent : public juce::Component,
                                private juce::Thread,
                                private juce::Timer,
                                public juce::KeyListener,
                                public juce::DragAndDropTarget,
                                public juce::DragAndDropContainer,
                                private juce::ChangeListener
    {
    public:
        static constexpr double startTempo = 60.0; // the menu strip's tempo field at start
        static constexpr const char* noDeviceNotice
            = "No audio device is open. Start JACK, or choose a device on the settings page (the gear button above).";

        explicit KSHostMainComponent (PlenovaMainWindow* owner);
        ~KSHostMainComponent() override;

        void loadPlugin (const juce::String& pluginFilePath);
        void unloadPlugin();
        // A load is running or waiting for its attach.
        bool isLoading() const;
        // Quits once the running load has been attached (quitting while the
        // loader waits for the message thread would hang).
        void deferQuitUntilLoaded() { quitWhenLoaded = true; }

        void connectAudio();
        void attachAudio();
        void detachAudio();
        void setAudioFormat (double rate, int size);
        void createPluginEditor();

        void updateLayout();
        void showPage (int index);
        void toggleBrowser();
        void toggleInfoAndKeyboard();
        void updateEditorScale();
        void setComputerKeyboardEnabled (bool);
        bool isComputerKeyboardOn() const { return keyboardInputOn; }

        void setTempo (double bpm);
        void setRecording (bool on);
        void saveRecording();
        bool isRecordingAvailable() const { return recordingAvailable; }
        // A save is being written on its own thread.
        bool isSaving() const;
        void waitForSave();

        void paint (juce::Graphics&) override {}
        void resized() override;

        using juce::Component::keyPressed;
        using juce::Component::keyStateChanged;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;

        bool isInterestedInDragSource (const SourceDetails&) override { return true; }
        void itemDragMove (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        KSPluginManager& getPluginManager() { return pluginManager; }
        KSPluginProcessorPlayer& getPlayer() { return player; }
        juce::AudioDeviceManager& getDeviceManager() { return *deviceManager; }
        juce::AudioPluginInstance* getPluginInstance() const { return pluginReady ? pluginInstance.get() : nullptr; }
        PluginEditorPanel& getEditorPanel() { return *editorPanel; }
        MenuBar& getMenuStrip() { return *menuStrip; }
        KSPluginSelector& getBrowser() { return *browser; }
        PluginInfo& getProductPanel() { return *productPanel; }
        KSHostKeyboard& getKeyboard() { return *keyboard; }
        SettingsPanel& getSettingsPage() { return *settingsPage; }
        // Ends the notes held from the computer keyboard (focus went elsewhere).
        void releaseComputerKeys();
        void focusLost (juce::Component::FocusChangeType) override;
        int getCurrentPage() const { return currentPage; }

        juce::Point<int> minimumSize, preferredSize;
        std::function<void()> onResizeRequest;
        // Told when a running capture was ended by a load or a device change,
        // and when recording became unavailable (the record button follows).
        std::function<void()> onRecordingStopped, onRecordingAvailabilityChanged;
        // Told after each load was attached (the strip shows the editor page).
        std::function<void()> onPluginAttached;
        int maximumWidth = 2048;
        double deviceRate = 0.0;
        int deviceBlockSize = 0;
        juce::PluginDescription currentDescription;
        // The framework's error text of the last failed load.
        juce::String lastLoadError;

    private:
        struct LoadJob;
        class RecordingWriter;

        void run() override;
        void timerCallback() override;
        void showDeviceDialog();
        // The editor panel says so while no audio device is open.
        void updateDeviceNotice();
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void finishRunningCapture();
        void saveDeviceSettings();
        juce::Rectangle<int> userArea() const;

        PlenovaMainWindow* owner;
        KSPluginManager pluginManager;
        KSPluginProcessorPlayer player { 110.0 };
        std::unique_ptr<MenuBar> menuStrip;
        std::unique_ptr<KSHostKeyboard> keyboard;
        std::unique_ptr<KSPluginSelector> browser;
        std::unique_ptr<PluginInfo> productPanel;
        std::unique_ptr<SettingsPanel> settingsPage;
        std::unique_ptr<PluginEditorPanel> editorPanel;
        std::vector<juce::Component*> pages;
        int currentPage = 0;
        std::unique_ptr<juce::AudioDeviceManager> deviceManager;
        std::unique_ptr<juce::AudioPluginInstance> pluginInstance;
        std::unique_ptr<juce::PropertiesFile> deviceSettings;
        std::atomic<bool> pluginReady { false };

        // The load the loader thread carries out, and the one asked for
        // while it ran (loaded next).
        std::shared_ptr<LoadJob> loadJob;
        juce::String pendingPath;
        bool quitWhenLoaded = false;
        bool keyboardInputOn = false;
        bool recordingAvailable = true;
        std::unique_ptr<RecordingWriter> writer;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSHostMainComponent)
    };

    // The tempo stored as "BPM" in the device settings, the start tempo when
    // there is none the tempo field could show.
    double storedTempo (const juce::PropertiesFile& deviceSettings);

    // Writes 16-bit stereo WAV of the first `length` samples of a buffer
    // through a temporary file beside the target; true when the target holds
    // it. On failure the target is untouched.
    bool writeRecordingFile (const juce::File& target, const juce::AudioBuffer<float>& capture, int length, double rate);
}
