/*
 * Turns computer keys and mouse presses on drawn keys into MIDI for the host's player. Both routes
 * meet in sendNoteOn and sendNoteOff, which work on an index into the key table, post the message
 * and show the key as pressed or released. The note sent is remembered per key, so its note-off
 * matches even when the octave has moved meanwhile. Typed note keys are also listed as held until
 * handleKeyStateChanged finds them up; mouse presses arrive through the button callback instead.
 * Typed keys count only while keyboardInputEnabled is set.
 */
#include "host/KSHostKeyboard.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostMainComponent.h"
#include "host/KSHostServices.h"

#include <KSHostPictures.h>

namespace plenova
{
    namespace
    {
        // One drawn key: semitone counts up from the C of the current octave, so 12 and above
        // reach into the next one. The brackets have a label but no note, because they shift the
        // octave.
        struct KeyRow
        {
            const char* name;
            int semitone; // -1: no note
            const char* image;
            int imageSize;
        };

        // Key indices 0..10 are the white row, 11..22 the black row.
        const KeyRow keys[KSHostKeyboard::numKeys] {
            { "A", 0, KSHostPictures::key_a_png, KSHostPictures::key_a_pngSize },
            { "S", 2, KSHostPictures::key_s_png, KSHostPictures::key_s_pngSize },
            { "D", 4, KSHostPictures::key_d_png, KSHostPictures::key_d_pngSize },
            { "F", 5, KSHostPictures::key_f_png, KSHostPictures::key_f_pngSize },
            { "G", 7, KSHostPictures::key_g_png, KSHostPictures::key_g_pngSize },
            { "H", 9, KSHostPictures::key_h_png, KSHostPictures::key_h_pngSize },
            { "J", 11, KSHostPictures::key_j_png, KSHostPictures::key_j_pngSize },
            { "K", 12, KSHostPictures::key_k_png, KSHostPictures::key_k_pngSize },
            { "L", 14, KSHostPictures::key_l_png, KSHostPictures::key_l_pngSize },
            { ";", 16, KSHostPictures::key_semicolon_png, KSHostPictures::key_semicolon_pngSize },
            { "'", 17, KSHostPictures::key_apostrophe_png, KSHostPictures::key_apostrophe_pngSize },
            { "", -1, KSHostPictures::key_blank_png, KSHostPictures::key_blank_pngSize },
            { "W", 1, KSHostPictures::key_w_png, KSHostPictures::key_w_pngSize },
            { "E", 3, KSHostPictures::key_e_png, KSHostPictures::key_e_pngSize },
            { "", -1, KSHostPictures::key_blank_png, KSHostPictures::key_blank_pngSize },
            { "T", 6, KSHostPictures::key_t_png, KSHostPictures::key_t_pngSize },
            { "Y", 8, KSHostPictures::key_y_png, KSHostPictures::key_y_pngSize },
            { "U", 10, KSHostPictures::key_u_png, KSHostPictures::key_u_pngSize },
            { "", -1, KSHostPictures::key_blank_png, KSHostPictures::key_blank_pngSize },
            { "O", 13, KSHostPictures::key_o_png, KSHostPictures::key_o_pngSize },
            { "P", 15, KSHostPictures::key_p_png, KSHostPictures::key_p_pngSize },
            { "[", -1, KSHostPictures::key_bracket_left_png, KSHostPictures::key_bracket_left_pngSize },
            { "]", -1, KSHostPictures::key_bracket_right_png, KSHostPictures::key_bracket_right_pngSize },
        };
        constexpr int octaveDownKey = 21, octaveUpKey = 22;

        bool modifierHeld (const juce::ModifierKeys& m) { return m.isShiftDown() || m.isCtrlDown() || m.isAltDown(); }

        bool keyIsDown (int keyCode)
        {
            // The probe may be unset; each key then reads as up, so handleKeyStateChanged releases
            // whatever is held at the next key-up.
            auto& probe = hostServices().isKeyDown;
            return probe ? probe (keyCode) : false;
        }
    }

    KSKeyboardButton::KSKeyboardButton (const void* data, int size, const juce::String& name,
                                        std::function<void (const KSKeyboardButton*)> callback)
        : KSClickButton (nullptr, data, size, name), onStateChanged (std::move (callback))
    {
        if (! onStateChanged)
            setMouseCursor (juce::MouseCursor::NormalCursor);
    }

    void KSKeyboardButton::mouseDown (const juce::MouseEvent& e)
    {
        // Set before the callback runs, since keyButtonStateChanged reads isForcedDown to tell a
        // press from a release; mouseUp clears it first for the same reason.
        setForcedDown (true);
        juce::Button::mouseDown (e);
        if (onStateChanged)
            onStateChanged (this);
    }

    void KSKeyboardButton::mouseUp (const juce::MouseEvent& e)
    {
        setForcedDown (false);
        juce::Button::mouseUp (e);
        if (onStateChanged)
            onStateChanged (this);
    }

    void KSKeyboardButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
    {
        if (! image.isValid())
            return;
        if (! onStateChanged)
        {
            // An inert key's picture is drawn whole, not as two stacked halves, and doesn't react
            // to hovering.
            g.drawImage (image, getLocalBounds().toFloat());
            return;
        }
        g.setOpacity (isHighlighted ? 0.75f : 1.0f);
        drawHalf (g, getLocalBounds(), isDown || isForcedDown());
    }

    void postPlayerMidiMessage (KSHostMainComponent& owner, juce::MidiMessage message)
    {
        // Stamps the moment of sending in seconds, from the millisecond counter: 2500 ms becomes
        // 2.5.
        message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        owner.getPlayer().postKeyboardMessage (message);
    }

    KSHostKeyboard::KSHostKeyboard (KSHostMainComponent& o) : owner (o)
    {
        setComponentID ("host.keyboard");
        sentNotes.fill (-1);
        keyboardInputButton = std::make_unique<KSStateButton> (this, KSHostPictures::input_indicator_png,
                                                               KSHostPictures::input_indicator_pngSize, juce::String());
        keyboardInputButton->setComponentID ("host.keyboardInputButton");
        keyboardInputButton->setToggleState (false, juce::dontSendNotification);
        addAndMakeVisible (*keyboardInputButton);
        sustainButton = std::make_unique<KSStateButton> (this, KSHostPictures::tab_cap_png, KSHostPictures::tab_cap_pngSize,
                                                         juce::String());
        sustainButton->setComponentID ("host.sustainButton");
        addAndMakeVisible (*sustainButton);
        sustainButton->setToggleState (false, juce::dontSendNotification);

        const std::function<void (const KSKeyboardButton*)> callback = [this] (const KSKeyboardButton* b) {
            keyButtonStateChanged (b);
        };
        for (int p = 0; p < 12; ++p)
        {
            const auto& k = keys[11 + p];
            const bool inert = juce::String (k.name).isEmpty();
            // The blank places in the black row get an empty callback, which makes them inert; the
            // brackets have names and stay clickable.
            auto* b = blackRowKeys.add (new KSKeyboardButton (k.image, k.imageSize, k.name, inert ? std::function<void (const KSKeyboardButton*)>() : callback));
            b->setComponentID ("host.blackRowKey" + juce::String (p));
            addAndMakeVisible (b);
        }
        for (int p = 0; p < 11; ++p)
        {
            const auto& k = keys[p];
            auto* b = whiteRowKeys.add (new KSKeyboardButton (k.image, k.imageSize, k.name, callback));
            b->setComponentID ("host.whiteRowKey" + juce::String (p));
            addAndMakeVisible (b);
        }
        octaveSlider = std::make_unique<KSRectSlider> (this, -2.0, 6.0, 1.0, KSHostPictures::octave_background_png,
                                                       KSHostPictures::octave_background_pngSize);
        octaveSlider->setComponentID ("host.octaveSlider");
        octaveSlider->setValue (octave, juce::dontSendNotification);
        addAndMakeVisible (*octaveSlider);
        velocitySlider = std::make_unique<KSRectSlider> (this, 0.0, 127.0, 1.0, KSHostPictures::level_background_png,
                                                         KSHostPictures::level_background_pngSize);
        velocitySlider->setComponentID ("host.velocitySlider");
        addAndMakeVisible (*velocitySlider);
        velocitySlider->setValue (90.0, juce::dontSendNotification);
        useHostLookAndFeel (*this);
        // Last, because setting the size calls resized(), which uses both sliders and both
        // buttons.
        setSize (613, 87);
    }

    KSHostKeyboard::~KSHostKeyboard()
    {
        whiteRowKeys.clear();
        blackRowKeys.clear();
        heldKeys.clear();
        sustainButton.reset();
        velocitySlider.reset();
        octaveSlider.reset();
        keyboardInputButton.reset();
        onKeyboardInputChanged = nullptr;
        setLookAndFeel (nullptr);
    }

    int KSHostKeyboard::semitoneOfKey (int k) { return k >= 0 && k < numKeys ? keys[k].semitone : -1; }

    // Octave -2 starts at note 0, so octave 3 with key A gives (3 + 2) * 12 + 0 = 60. The highest,
    // octave 6 with the apostrophe key, gives 96 + 17 = 113, which lies inside MIDI's 0 to 127.
    // Keys without a note answer -1.
    int KSHostKeyboard::noteOfKey (int k) const
    {
        const int s = semitoneOfKey (k);
        return s < 0 ? -1 : ((octave + 2) * 12 + s) & 0x7f;
    }

    // Maps a key code to a table index, or -1 when the key plays no note. Letters are folded to
    // upper case first: 'w' becomes 'W' and gives 12. The two punctuation keys are answered
    // directly, as the search accepts only A to Z.
    int KSHostKeyboard::keyIndexOfCode (int code)
    {
        if (code == ';' || code == '\'')
            return code == ';' ? 9 : 10;
        if (code >= 'a' && code <= 'z')
            code -= 'a' - 'A';
        for (int k = 0; k < numKeys; ++k)
            if (keys[k].semitone >= 0 && juce::String (keys[k].name).length() == 1 && keys[k].name[0] == code
                && code >= 'A' && code <= 'Z')
                return k;
        return -1;
    }

    int KSHostKeyboard::keyIndexOfName (const juce::String& name)
    {
        for (int k = 0; k < numKeys; ++k)
            if (keys[k].semitone >= 0 && name == keys[k].name)
                return k;
        return -1;
    }

    // Indices below 11 are white keys and the rest black: 21, the octave-down key, is
    // blackRowKeys[10]. There's no range check, so k must be 0 to 22.
    KSKeyboardButton& KSHostKeyboard::keyButton (int k) const { return k < 11 ? *whiteRowKeys[k] : *blackRowKeys[k - 11]; }

    void KSHostKeyboard::sendNoteOn (int k)
    {
        const int n = noteOfKey (k);
        if (n < 0)
            return;
        // A note-on of velocity 0 would be a note-off.
        const int v = juce::jlimit (1, 127, (int) velocitySlider->getValue());
        postPlayerMidiMessage (owner, juce::MidiMessage (0x90, n, v));
        sentNotes[(size_t) k] = n;
        keyButton (k).setForcedDown (true);
    }

    void KSHostKeyboard::sendNoteOff (int k)
    {
        // A note started at 60 is ended at 60 even after an octave shift to 72. Without a
        // remembered note the current octave decides, and the message is still sent.
        const int n = sentNotes[(size_t) k] >= 0 ? sentNotes[(size_t) k] : noteOfKey (k);
        if (n < 0)
            return;
        postPlayerMidiMessage (owner, juce::MidiMessage (0x80, n, 80));
        sentNotes[(size_t) k] = -1;
        keyButton (k).setForcedDown (false);
    }

    void KSHostKeyboard::shiftOctave (int delta)
    {
        // At either end a shift outwards has no effect. Notes already sounding keep their pitch,
        // and the slider follows without calling sliderValueChanged.
        octave = juce::jlimit (-2, 6, octave + delta);
        octaveSlider->setValue (octave, juce::dontSendNotification);
    }

    // Ends typed notes and clears the pressed look of the octave keys; sustain isn't changed.
    // sendNoteOff leaves heldKeys alone, so the loop can run over it before it's cleared.
    void KSHostKeyboard::releaseAllKeys()
    {
        for (const auto& held : heldKeys)
            sendNoteOff (held.keyIndex);
        heldKeys.clear();
        tabHeld = false;
        keyButton (octaveUpKey).setForcedDown (false);
        keyButton (octaveDownKey).setForcedDown (false);
    }

    // True means the key was used. The octave keys and Tab are tried before the note search, which
    // has no entry for them.
    bool KSHostKeyboard::handleKeyPressed (const juce::KeyPress& key)
    {
        if (! keyboardInputEnabled)
            return false;
        // Shortcuts (Ctrl+Q and the like) go on to the window.
        if (key.getModifiers().isCtrlDown() || key.getModifiers().isAltDown())
            return false;
        const int c = key.getKeyCode();
        if (c == ']')
        {
            keyButton (octaveUpKey).setForcedDown (true);
            shiftOctave (1);
            return true;
        }
        if (c == '[')
        {
            keyButton (octaveDownKey).setForcedDown (true);
            shiftOctave (-1);
            return true;
        }
        if (c == juce::KeyPress::tabKey)
        {
            // The system's repeats of a held Tab would flap the sustain.
            if (tabHeld)
                return true;
            tabHeld = true;
            const bool on = sustainButton->getToggleState();
            // The new state is the opposite of the button's: 127 switches the sustain pedal
            // controller on, 0 off. The button is then set silently, or buttonClicked would send
            // the message a second time.
            postPlayerMidiMessage (owner, juce::MidiMessage::controllerEvent (1, 64, on ? 0 : 127));
            sustainButton->setToggleState (! on, juce::dontSendNotification);
            return true;
        }
        // Auto-repeat of a held note key is swallowed here, otherwise the note would be struck
        // again and listed twice.
        for (const auto& held : heldKeys)
            if (held.key.getKeyCode() == c)
                return true;
        const int k = keyIndexOfCode (c);
        if (k < 0)
            return false;
        sendNoteOn (k);
        heldKeys.add ({ key, k });
        return true;
    }

    // The framework reports only that some key changed, not which, so on a release each key
    // thought to be held is asked for its real state. Presses need nothing here, since
    // handleKeyPressed deals with them.
    bool KSHostKeyboard::handleKeyStateChanged (bool isKeyDown)
    {
        if (! keyboardInputEnabled)
            return false;
        if (isKeyDown)
            return true;
        // Any of Shift, Ctrl or Alt also counts as a release of the note and octave keys, but not
        // of Tab.
        const bool modifier = modifierHeld (juce::ModifierKeys::currentModifiers);
        if (tabHeld && ! keyIsDown (juce::KeyPress::tabKey))
            tabHeld = false;
        const std::pair<int, int> octaveKeys[] { { ']', octaveUpKey }, { '[', octaveDownKey } };
        for (const auto& [code, k] : octaveKeys)
            if (! keyIsDown (code) || modifier)
                keyButton (k).setForcedDown (false);
        // The index moves on only when nothing was removed, because removal shifts the next entry
        // into place i.
        for (int i = 0; i < heldKeys.size();)
        {
            const auto held = heldKeys.getReference (i);
            if (! keyIsDown (held.key.getKeyCode()) || modifier)
            {
                sendNoteOff (held.keyIndex);
                heldKeys.remove (i);
            }
            else
                ++i;
        }
        return true;
    }

    // The octave buttons are compared first: they have no semitone, so the search by name would
    // answer -1. They act on the press alone, while a note key needs both press and release.
    void KSHostKeyboard::keyButtonStateChanged (const KSKeyboardButton* button)
    {
        if (button == &keyButton (octaveUpKey))
        {
            if (button->isForcedDown())
                shiftOctave (1);
            return;
        }
        if (button == &keyButton (octaveDownKey))
        {
            if (button->isForcedDown())
                shiftOctave (-1);
            return;
        }
        const int k = keyIndexOfName (button->getButtonText());
        if (k < 0)
            return;
        if (button->isForcedDown())
            sendNoteOn (k);
        else
            sendNoteOff (k);
    }

    void KSHostKeyboard::sliderValueChanged (juce::Slider* slider)
    {
        // Velocity needs no copy, as sendNoteOn reads its slider for each note.
        if (slider == octaveSlider.get())
            octave = (int) slider->getValue();
    }

    void KSHostKeyboard::buttonClicked (juce::Button* button)
    {
        if (button == sustainButton.get())
        {
            postPlayerMidiMessage (owner, juce::MidiMessage::controllerEvent (1, 64, sustainButton->getToggleState() ? 127 : 0));
        }
        else if (button == keyboardInputButton.get())
        {
            keyboardInputEnabled = keyboardInputButton->getToggleState();
            // With input off handleKeyStateChanged returns at once, so keys still down must be
            // released now or their notes would go on sounding.
            if (! keyboardInputEnabled)
                releaseAllKeys();
            if (onKeyboardInputChanged)
                onKeyboardInputChanged (keyboardInputEnabled);
        }
    }

    void KSHostKeyboard::paint (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xff4b4b4b));
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, 515.0f, 87.0f), 1.0f);
        g.setColour (juce::Colour (0xff3c3c3c));
        g.fillRect (1, 1, 513, 85);
    }

    void KSHostKeyboard::resized()
    {
        sustainButton->setBounds (7, 7, 44, 34);
        keyboardInputButton->setBounds (3, getHeight() - 40, 32, 32);
        // Both rows step by 38 pixels, with the white row 11 further right. The last black key
        // spans 56 + 38 * 11 = 474 to 507, inside the frame.
        for (int p = 0; p < blackRowKeys.size(); ++p)
            blackRowKeys[p]->setBounds (56 + 38 * p, 7, 33, 34);
        for (int j = 0; j < whiteRowKeys.size(); ++j)
            whiteRowKeys[j]->setBounds (67 + 38 * j, 46, 33, 34);
        octaveSlider->setBounds (516, 0, 97, 43);
        velocitySlider->setBounds (octaveSlider->getX(), octaveSlider->getBottom() + 1, octaveSlider->getWidth(),
                                   octaveSlider->getHeight());
    }
}
