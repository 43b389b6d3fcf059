#pragma once

#include "host/KSComboBox.h"
#include "host/KSHostButtons.h"
#include "host/KSUpdateCheck.h"
#include "host/MidiDevicesSelector.h"
#include "ui/kit/upgradeButton.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace plenova
{
    class KSHostMainComponent;

    // The host's settings page: the plug-in folder and the MIDI inputs on
    // the left, the audio output on the right, the version and the update
    // state below. Every change applies at once. Message thread.
    class SettingsPanel : public MouseTransparentComponent, public juce::ComboBox::Listener, public juce::Button::Listener
    {
    public:
        SettingsPanel (KSHostMainComponent& host, juce::AudioDeviceManager& deviceManager);
        ~SettingsPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void visibilityChanged() override;
        void comboBoxChanged (juce::ComboBox*) override;
        void buttonClicked (juce::Button*) override;

        void deviceTypeChanged();
        void outputDeviceChanged();
        void rateChanged();
        void bufferSizeChanged();

        // "44.1 khz"; "128 Samples(2.9 ms)".
        static juce::String rateText (double rate);
        static juce::String bufferSizeText (int size, double rate);

        // Whether the update check has answered (the button then has its text).
        bool hasUpdateAnswer() const { return updateCheck == nullptr || updateCheck->isFinished(); }

        std::unique_ptr<KSClickButton> pluginsPathButton;
        std::unique_ptr<KSComboBox> deviceTypeBox, deviceBox, rateBox, bufferSizeBox;
        std::unique_ptr<MidiDevicesSelector> midiInputs;
        std::unique_ptr<upgradeButton> updateButton;

    private:
        void fillDeviceBox();
        void fillRateAndBufferBoxes();
        // After a device change: the plug-in is prepared for what the device
        // now runs at, and plays again.
        void applyDeviceFormat();
        // A new rate or buffer size: detached, set, the boxes refilled, attached again.
        void applySetup (juce::AudioDeviceManager::AudioDeviceSetup);

        KSHostMainComponent& host;
        juce::AudioDeviceManager& deviceManager;
        juce::Array<double> rates;
        juce::Array<int> sizes;
        std::unique_ptr<KSUpdateCheck> updateCheck;
        juce::String updatePage;
    };
}
