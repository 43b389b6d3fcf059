/*
 * Builds the settings page and applies what the user picks to the audio device manager and the
 * host. The boxes are filled from the manager; a choice comes back through comboBoxChanged to the
 * handler of its box. A device, rate or size change detaches the host's audio, alters the setup,
 * refills the rate and buffer boxes from the device now open and attaches again. The rates and
 * sizes arrays tie an item to its value: item id minus one is the index, so box and array must be
 * filled together. Button clicks set the plug-in folder or open the update page.
 */
#include "host/SettingsPanel.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostMainComponent.h"
#include "host/KSHostServices.h"
#include "host/PluginInfo.h"

#include <KSHostPictures.h>

namespace plenova
{
    namespace
    {
        const juce::Colour textColour (0xffd2d2d2);

        void prepareBox (KSComboBox& box, const juce::String& id)
        {
            box.setComponentID ("host." + id);
            box.setJustificationType (juce::Justification::left);
            box.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        }
    }

    // As a double, 0.001f lies slightly above 0.001, so 22050 gives 22.050001 and rounds up to
    // "22.1 khz".
    juce::String SettingsPanel::rateText (double rate) { return juce::String (rate * (double) 0.001f, 1) + " khz"; }

    juce::String SettingsPanel::bufferSizeText (int size, double rate)
    {
        // The 1000.0 keeps the division in floating point: 512 samples at 48000 Hz last 10.67 ms,
        // shown as "10.7 ms".
        return juce::String (size) + " Samples(" + juce::String (size * 1000.0 / rate, 1) + " ms)";
    }

    SettingsPanel::SettingsPanel (KSHostMainComponent& h, juce::AudioDeviceManager& m) : host (h), deviceManager (m)
    {
        setComponentID ("host.settingsPage");
        const auto font = getHostDefaultFont();
        pluginsPathButton = std::make_unique<KSClickButton> (this, KSHostPictures::path_button_png, KSHostPictures::path_button_pngSize,
                                                             host.getPluginManager().pluginsPath);
        pluginsPathButton->setComponentID ("host.pluginsPathButton");
        pluginsPathButton->setJustification (33);
        pluginsPathButton->textOffsetX = 8;
        pluginsPathButton->textOffsetY = 0;
        pluginsPathButton->font = font.withHeight (16.0f);
        pluginsPathButton->textColour = textColour;
        addAndMakeVisible (*pluginsPathButton);

        const auto& types = deviceManager.getAvailableDeviceTypes();
        const auto currentType = deviceManager.getCurrentAudioDeviceType();
        deviceTypeBox = std::make_unique<KSComboBox> (this);
        // Ids start at 1 because juce::ComboBox uses 0 for no selection. A nameless type leaves a
        // gap in the ids, so the loop below selects by text and item position.
        for (int i = 0; i < types.size(); ++i)
            if (types[i]->getTypeName().isNotEmpty())
                deviceTypeBox->addItem (types[i]->getTypeName(), i + 1);
        for (int i = 0; i < deviceTypeBox->getNumItems(); ++i)
            if (deviceTypeBox->getItemText (i) == currentType)
            {
                deviceTypeBox->setSelectedItemIndex (i, juce::dontSendNotification);
                break;
            }
        prepareBox (*deviceTypeBox, "deviceTypeBox");
        addAndMakeVisible (*deviceTypeBox);

        deviceBox = std::make_unique<KSComboBox> (this);
        prepareBox (*deviceBox, "deviceBox");
        // With no device open, choosing the first type leads to deviceTypeChanged, which tries to
        // open one, unless that type is already shown. juce::ComboBox delivers this notification
        // asynchronously, so it arrives after the constructor has made the other boxes the handler
        // uses.
        if (deviceManager.getCurrentAudioDevice() == nullptr && ! types.isEmpty())
            deviceTypeBox->setText (types[0]->getTypeName(), juce::sendNotification);
        fillDeviceBox();
        addAndMakeVisible (*deviceBox);

        rateBox = std::make_unique<KSComboBox> (this);
        prepareBox (*rateBox, "rateBox");
        bufferSizeBox = std::make_unique<KSComboBox> (this);
        prepareBox (*bufferSizeBox, "bufferSizeBox");
        fillRateAndBufferBoxes();
        addAndMakeVisible (*rateBox);
        addAndMakeVisible (*bufferSizeBox);

        midiInputs = std::make_unique<MidiDevicesSelector> (deviceManager);
        addAndMakeVisible (*midiInputs);

        // The button stays blank until the background check answers.
        updateButton = std::make_unique<upgradeButton>();
        updateButton->setComponentID ("host.updateButton");
        addAndMakeVisible (*updateButton);
        const auto servers = UpdateServers::fromSettings();
        updatePage = servers.page;
        // The answer may come after the panel is gone; the SafePointer is then null and the
        // callback returns before it touches a member.
        juce::Component::SafePointer<SettingsPanel> self (this);
        updateCheck = std::make_unique<KSUpdateCheck> (servers, [self] (bool update) {
            if (self == nullptr)
                return;
            self->updateButton->setButtonText (update ? "Need Update" : "Already Up to Date");
            // The panel starts listening to the button here, so without an update a click never
            // reaches buttonClicked.
            if (update)
                self->updateButton->addListener (self.getComponent());
        });
        updateCheck->start();
        useHostLookAndFeel (*this);
    }

    SettingsPanel::~SettingsPanel()
    {
        // The check goes first, while the button that its callback writes to still exists.
        updateCheck.reset();
        setLookAndFeel (nullptr);
    }

    void SettingsPanel::fillDeviceBox()
    {
        deviceBox->clear (juce::dontSendNotification);
        juce::String current;
        if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        {
            // The argument false asks for the output names, not the inputs.
            const auto names = type->getDeviceNames (false);
            for (int i = 0; i < names.size(); ++i)
                deviceBox->addItem (names[i], i + 1);
        }
        if (auto* device = deviceManager.getCurrentAudioDevice())
            current = device->getName();
        // With no device open, current stays empty and the box is left without a selection.
        for (int i = 0; i < deviceBox->getNumItems(); ++i)
            if (deviceBox->getItemText (i) == current)
            {
                deviceBox->setSelectedItemIndex (i, juce::dontSendNotification);
                break;
            }
    }

    void SettingsPanel::fillRateAndBufferBoxes()
    {
        // These values stand when no device is open, so both boxes still offer one entry: 44.1 khz
        // and 128 samples.
        double currentRate = 44100.0;
        int currentSize = 128;
        rates = { 44100.0 };
        sizes = { 128 };
        if (auto* device = deviceManager.getCurrentAudioDevice())
        {
            rates = device->getAvailableSampleRates();
            sizes = device->getAvailableBufferSizes();
            currentRate = device->getCurrentSampleRate();
            currentSize = device->getCurrentBufferSizeSamples();
        }
        rateBox->clear (juce::dontSendNotification);
        for (int i = 0; i < rates.size(); ++i)
            rateBox->addItem (rateText (rates[i]), i + 1);
        // At audio rates this tolerance amounts to equality; a current rate missing from the list
        // leaves nothing selected.
        for (int i = 0; i < rates.size(); ++i)
            if (std::abs (rates[i] - currentRate) <= std::numeric_limits<double>::epsilon())
                rateBox->setSelectedId (i + 1, juce::dontSendNotification);
        bufferSizeBox->clear (juce::dontSendNotification);
        // The texts depend on the rate, so a new rate has to refill this box too: 256 samples read
        // 5.8 ms at 44100 Hz but 2.7 ms at 96000 Hz.
        for (int i = 0; i < sizes.size(); ++i)
            bufferSizeBox->addItem (bufferSizeText (sizes[i], currentRate), i + 1);
        for (int i = 0; i < sizes.size(); ++i)
            if (sizes[i] == currentSize)
                bufferSizeBox->setSelectedId (i + 1, juce::dontSendNotification);
    }

    void SettingsPanel::resized()
    {
        const int w = getWidth(), h = getHeight();
        const int half = w / 2;
        // Each half holds a column of at most 470, centred when the half is wider. At w = 1200:
        // half 600, c 65, leftX 161, rightX 761, controlW 311. At w = 800: c 0, leftX 96, rightX
        // 496, controlW 241.
        const int column = juce::jmin (half, 470);
        const int c = half > 470 ? (half - 470) / 2 : 0;
        const int leftX = c + 96, rightX = (w - half) + c + 96;
        const int controlW = column - 159;
        // Cuts a row off at the panel's bottom: with h = 300 the rate box at 250 keeps its 50, the
        // MIDI list shrinks from 270 to 50 and the buffer box at 330 gets 0.
        const auto row = [h] (int y, int height) { return juce::jmax (0, juce::jmin (height, h - y)); };
        pluginsPathButton->setBounds (leftX, 90, controlW, row (90, 50));
        midiInputs->setBounds (leftX, 250, controlW, row (250, 270));
        deviceTypeBox->setBounds (rightX, 90, controlW, row (90, 50));
        deviceBox->setBounds (rightX, 170, controlW, row (170, 50));
        rateBox->setBounds (rightX, 250, controlW, row (250, 50));
        bufferSizeBox->setBounds (rightX, 330, controlW, row (330, 50));
        updateButton->setBounds (w - 150, h - 54, 100, 20);
    }

    void SettingsPanel::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        const auto fill = [&g] (juce::uint32 colour, int x, int y, int width, int height) {
            g.setColour (juce::Colour (colour));
            g.fillRect (x, y, juce::jmax (0, width), juce::jmax (0, height));
        };
        // Nested fills, largest first, leave a frame of one, two and one pixels around the ground.
        // They cover the whole panel, so the texts must come after them.
        fill (0xff4b4b4b, 0, 0, w, h);
        fill (0xff3c3c3c, 1, 1, w - 2, h - 2);
        fill (0xff4b4b4b, 3, 3, w - 6, h - 6);
        fill (0xff1e1e1e, 4, 4, w - 8, h - 8);

        const auto font = getHostDefaultFont();
        g.setColour (textColour);
        g.setFont (font.withHeight (26.0f));
        const auto left = juce::Justification::left;
        // The x values follow the controls, so resized must have run, but the y values are matched
        // by hand: 109 belongs to the button at 90, 269 to the rate box at 250. Move a row in both
        // methods.
        g.drawText ("Plugins", pluginsPathButton->getX() - 50, 33, 100, 28, left, true);
        g.drawText ("MIDI", midiInputs->getX() - 50, 198, 100, 28, left, true);
        g.drawText ("Audio", deviceTypeBox->getX() - 50, 33, 100, 28, left, true);
        g.setFont (font.withHeight (16.0f));
        g.drawText ("Path:", pluginsPathButton->getX() - 50, 109, 48, 16, left, true);
        g.drawText ("Inputs:", midiInputs->getX() - 50, 265, 57, 16, left, true);
        g.drawText ("Type:", deviceTypeBox->getX() - 49, 108, 49, 16, left, true);
        g.drawText ("Device:", deviceBox->getX() - 60, 187, 60, 16, left, true);
        g.drawText ("Rate:", rateBox->getX() - 47, 269, 47, 16, left, true);
        g.drawText ("Buffer:", bufferSizeBox->getX() - 57, 347, 60, 16, left, true);
        g.setFont (font.withHeight (14.0f));
        g.drawText ("Ver: 1.1.8", w - 150, h - 84, 100, 26, juce::Justification (36), true);
        fill (0xff3c3c3c, w / 2, 24, 1, h - 48);
    }

    void SettingsPanel::visibilityChanged()
    {
        // Inputs plugged in since the page was last shown appear.
        if (isVisible() && midiInputs != nullptr)
            midiInputs->refreshDevices();
    }

    void SettingsPanel::comboBoxChanged (juce::ComboBox* box)
    {
        if (box == deviceTypeBox.get())
            deviceTypeChanged();
        else if (box == deviceBox.get())
            outputDeviceChanged();
        else if (box == rateBox.get())
            rateChanged();
        else if (box == bufferSizeBox.get())
            bufferSizeChanged();
    }

    void SettingsPanel::applyDeviceFormat()
    {
        // The format is read back from the device, which may have settled on other values than
        // those asked for, and is set before audio is attached. With no device open the host keeps
        // its format.
        if (auto* device = deviceManager.getCurrentAudioDevice())
            host.setAudioFormat (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
        host.attachAudio();
    }

    void SettingsPanel::deviceTypeChanged()
    {
        // The manager closes the old device here and tries to open one of the new type, so the
        // device box must be refilled before outputDeviceChanged reads its text.
        deviceManager.setCurrentAudioDeviceType (deviceTypeBox->getText(), true);
        deviceBox->clear (juce::sendNotificationAsync);
        fillDeviceBox();
        outputDeviceChanged();
    }

    void SettingsPanel::outputDeviceChanged()
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = deviceBox->getText();
        setup.useDefaultOutputChannels = true;
        // Audio stays detached while the device changes. Both ways out attach it again: the
        // failure branch directly, success through applyDeviceFormat.
        host.detachAudio();
        const auto error = deviceManager.setAudioDeviceSetup (setup, true);
        if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
        {
            // Setting the text queues another comboBoxChanged and so another pass through this
            // method. If that pass fails too, it finds the text already there and queues no more,
            // which ends the cycle.
            if (deviceBox->getText() != "(Device unavailable)")
                deviceBox->setText ("(Device unavailable)", juce::sendNotificationAsync);
            host.attachAudio();
            return;
        }
        // These clears can queue change messages that arrive after the refill; rateChanged and
        // bufferSizeChanged then find the value already in the setup and return.
        rateBox->clear (juce::sendNotificationAsync);
        bufferSizeBox->clear (juce::sendNotificationAsync);
        fillRateAndBufferBoxes();
        applyDeviceFormat();
    }

    void SettingsPanel::rateChanged()
    {
        // The item's position in the device's own list: a shown "22.1 khz" is 22050 Hz.
        const int index = rateBox->getSelectedId() - 1;
        // No selection has id 0, which gives index -1 and is dropped here.
        if (index < 0 || index >= rates.size())
            return;
        const double rate = rates[index];
        auto setup = deviceManager.getAudioDeviceSetup();
        if (std::abs (setup.sampleRate - rate) <= std::numeric_limits<double>::epsilon())
            return;
        setup.sampleRate = rate;
        applySetup (setup);
    }

    void SettingsPanel::applySetup (juce::AudioDeviceManager::AudioDeviceSetup setup)
    {
        setup.useDefaultOutputChannels = true;
        host.detachAudio();
        deviceManager.setAudioDeviceSetup (setup, true);
        fillRateAndBufferBoxes();
        applyDeviceFormat();
    }

    void SettingsPanel::bufferSizeChanged()
    {
        const int index = bufferSizeBox->getSelectedId() - 1;
        if (index < 0 || index >= sizes.size())
            return;
        auto setup = deviceManager.getAudioDeviceSetup();
        if (sizes[index] == setup.bufferSize)
            return;
        setup.bufferSize = sizes[index];
        applySetup (setup);
    }

    void SettingsPanel::buttonClicked (juce::Button* button)
    {
        if (button == updateButton.get())
        {
            openWebPage (updatePage);
            return;
        }
        if (button != pluginsPathButton.get())
            return;
        auto& choose = hostServices().chooseFolder;
        if (! choose)
            return;
        // juce::File expects an absolute path, so other button text, such as an empty one, starts
        // the chooser from an empty File.
        const auto start = juce::File::isAbsolutePath (pluginsPathButton->getButtonText())
                               ? juce::File (pluginsPathButton->getButtonText())
                               : juce::File();
        const auto chosen = choose ("Choose a path where the plugins are located:", start);
        // An empty File means no folder was chosen: the button and the plug-in manager keep the
        // old path.
        if (chosen == juce::File())
            return;
        const auto path = chosen.getFullPathName();
        pluginsPathButton->setButtonText (path);
        host.getPluginManager().setPluginsPath (path);
    }
}
