/*
 * Shows the MIDI inputs as a table of check boxes and carries clicks over to the audio device
 * manager. refreshDevices copies the inputs into three lists that share one index: identifier,
 * name and state. The table then asks refreshComponentForCell for row components, which take their
 * values from those lists. A click goes the other way: the row flips itself, sends a change
 * message, and changeListenerCallback writes the new state to the device manager and back into the
 * list.
 */
#include "host/MidiDevicesSelector.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostServices.h"

#include <KSHostPictures.h>

namespace plenova
{
    KSTableListBox::KSTableListBox (juce::TableListBoxModel* model, const juce::String& name)
        : juce::TableListBox (juce::String(), model)
    {
        getHeader().setName (name);
        setMultipleSelectionEnabled (false);
        getHeader().setPopupMenuActive (false);
        setOutlineThickness (1);
        setRowHeight (140);
        setHeaderHeight (0);
        setColour (juce::ListBox::outlineColourId, juce::Colour (0xff4b4b4b));
        setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1e1e1e));
        auto& bar = getVerticalScrollBar();
        bar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff3c3c3c));
        bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff1e1e1e));
    }

    MidiDeviceItem::MidiDeviceItem (juce::ChangeListener* listener, const juce::String& n, bool isOn, int r)
        : name (n),
          checkImage (juce::ImageCache::getFromMemory (KSHostPictures::midi_check_png, KSHostPictures::midi_check_pngSize)),
          on (isOn),
          row (r)
    {
        if (listener != nullptr)
            addChangeListener (listener);
        setSize (450, 30);
    }

    // The state flips before the message goes out, because the listener reads it from the item.
    // Messages are merged, so two quick releases may give one callback, which then sees the final
    // state.
    void MidiDeviceItem::mouseUp (const juce::MouseEvent&)
    {
        on = ! on;
        repaint();
        if (broadcasting)
            sendChangeMessage();
    }

    void MidiDeviceItem::paint (juce::Graphics& g)
    {
        const int h = getHeight();
        // The picture holds two states stacked: the upper half is off, the lower half on. A
        // picture 28 pixels high is read from y 14 when on.
        if (checkImage.isValid())
            g.drawImage (checkImage, 15, (h - 14) / 2, 14, 14, 0, on ? checkImage.getHeight() / 2 : 0, checkImage.getWidth(),
                         checkImage.getHeight() / 2);
        const auto font = getHostDefaultFont().withHeight (16.0f);
        g.setColour (juce::Colour (0xffd2d2d2));
        g.setFont (font);
        g.drawText (name, 39, (h - 14) / 2, (int) std::ceil (font.getStringWidthFloat (name)) + 6, 14,
                    juce::Justification::centredLeft, true);
    }

    MidiDevicesSelector::MidiDevicesSelector (juce::AudioDeviceManager& manager) : deviceManager (manager)
    {
        setComponentID ("host.midiInputs");
        table = std::make_unique<KSTableListBox> (this, "MidiInputDevices");
        table->setHeaderHeight (0);
        table->setOutlineThickness (0);
        table->getHeader().addColumn ("deviceName", 1, 450, 450, -1, juce::TableHeaderComponent::visible);
        // The rows draw nothing past the name: no scrolling sideways.
        table->getViewport()->setScrollBarsShown (true, false);
        addAndMakeVisible (*table);
        refreshDevices();
    }

    // The table goes first: it calls this object as its model, and by member order it would
    // outlive the lists it asks about.
    MidiDevicesSelector::~MidiDevicesSelector() { table.reset(); }

    void MidiDevicesSelector::refreshDevices()
    {
        auto& list = hostServices().midiInputDevices;
        // A list function set in the host services replaces the system's own enumeration.
        const auto devices = list ? list() : juce::MidiInput::getAvailableDevices();
        identifiers.clear();
        names.clear();
        enabled.assign ((size_t) devices.size(), false);
        for (int i = 0; i < devices.size(); ++i)
        {
            identifiers.add (devices[i].identifier);
            names.add (devices[i].name);
            enabled[(size_t) i] = deviceManager.isMidiInputDeviceEnabled (devices[i].identifier);
        }
        table->updateContent();
        table->repaint();
    }

    // Ownership of the existing component passes in here: it is either returned for further use or
    // deleted, and the table owns what comes back.
    juce::Component* MidiDevicesSelector::refreshComponentForCell (int row, int, bool, juce::Component* existing)
    {
        // The table can ask for rows past the end; with three inputs, row 3 gets no component.
        if (row < 0 || row >= getNumRows())
        {
            delete existing;
            return nullptr;
        }
        auto* item = dynamic_cast<MidiDeviceItem*> (existing);
        if (item != nullptr)
        {
            // A reused row is set through its fields, not through mouseUp, so a refresh sends no
            // change message and switches no device.
            if (item->on != enabled[(size_t) row])
            {
                item->on = enabled[(size_t) row];
                item->repaint();
            }
            if (item->name != names[row])
            {
                item->name = names[row];
                item->repaint();
            }
            // The table may hand a component over to another row, and the callback finds the
            // device by this number.
            item->row = row;
        }
        else
        {
            delete existing;
            item = new MidiDeviceItem (this, names[row], enabled[(size_t) row], row);
            item->broadcasting = true;
        }
        item->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return item;
    }

    void MidiDevicesSelector::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        auto* item = dynamic_cast<MidiDeviceItem*> (source);
        // The message arrives later than the click, and the list may have become shorter in
        // between.
        if (item == nullptr || item->row < 0 || item->row >= getNumRows())
            return;
        deviceManager.setMidiInputDeviceEnabled (identifiers[item->row], item->on);
        enabled[(size_t) item->row] = item->on;
    }

    void MidiDevicesSelector::paint (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xff3c3c3c));
        g.drawRect (getLocalBounds(), 1);
    }

    void MidiDevicesSelector::resized()
    {
        table->setBounds (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
        // Replaces the 140 pixels set by the table's constructor and matches the height of
        // MidiDeviceItem.
        table->setRowHeight (30);
    }
}
