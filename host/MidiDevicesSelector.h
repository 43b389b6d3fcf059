#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace plenova
{
    // A table list box in the host's colours.
    class KSTableListBox : public juce::TableListBox
    {
    public:
        KSTableListBox (juce::TableListBoxModel* model, const juce::String& name);
    };

    // One MIDI input: a check box and the name; a release toggles it and,
    // once broadcasting, tells the selector (asynchronously).
    class MidiDeviceItem : public juce::Component, public juce::ChangeBroadcaster
    {
    public:
        MidiDeviceItem (juce::ChangeListener* listener, const juce::String& name, bool on, int row);

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        std::atomic<bool> broadcasting { false };
        juce::String name;
        juce::Image checkImage;
        bool on = false;
        int row = -1;
    };

    // The MIDI inputs of the settings page: a row per input, switched on and
    // off in the device manager. Message thread.
    class MidiDevicesSelector : public juce::Component, public juce::TableListBoxModel, public juce::ChangeListener
    {
    public:
        explicit MidiDevicesSelector (juce::AudioDeviceManager&);
        ~MidiDevicesSelector() override;

        // Reads the inputs again (the settings page does so whenever it is shown).
        void refreshDevices();

        int getNumRows() override { return names.size(); }
        void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
        void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
        juce::Component* refreshComponentForCell (int row, int columnId, bool isSelected, juce::Component* existing) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        KSTableListBox& getTable() { return *table; }

    private:
        juce::AudioDeviceManager& deviceManager;
        std::unique_ptr<KSTableListBox> table;
        juce::StringArray identifiers, names;
        std::vector<bool> enabled;
    };
}
