#pragma once

#include "host/KSHostButtons.h"
#include "host/KSRectSlider.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace plenova
{
    class KSHostMainComponent;

    // A key of the strip: pressed while its forced-down flag is set; tells
    // its callback after each press and release. Without a callback it is
    // an inert blank cap.
    class KSKeyboardButton : public KSClickButton
    {
    public:
        KSKeyboardButton (const void* imageData, int imageSize, const juce::String& name,
                          std::function<void (const KSKeyboardButton*)> callback);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

        std::function<void (const KSKeyboardButton*)> onStateChanged;
    };

    // Stamps a message with the current time and queues it for the owner's
    // player's next block (message thread; no lock, no allocation).
    void postPlayerMidiMessage (KSHostMainComponent& owner, juce::MidiMessage message);

    // The computer-keyboard strip: two rows of keys like a computer
    // keyboard's, sustain (Tab), octave and velocity, and the switch for
    // computer-keyboard input. Message thread.
    class KSHostKeyboard : public juce::Component, public juce::Button::Listener, public juce::Slider::Listener
    {
    public:
        static constexpr int numKeys = 23;

        explicit KSHostKeyboard (KSHostMainComponent& owner);
        ~KSHostKeyboard() override;

        // From the owner's key listener: whether the key was used.
        bool handleKeyPressed (const juce::KeyPress&);
        bool handleKeyStateChanged (bool isKeyDown);

        void sendNoteOn (int keyIndex);
        void sendNoteOff (int keyIndex);
        void shiftOctave (int delta);
        void keyButtonStateChanged (const KSKeyboardButton*);
        // Ends every note the strip holds and clears the octave keys' marks
        // (input switched off, focus lost).
        void releaseAllKeys();

        void sliderValueChanged (juce::Slider*) override;
        void buttonClicked (juce::Button*) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        // The note a key plays at the current octave; -1 for keys that play none.
        int noteOfKey (int keyIndex) const;
        // The key index of a key code, -1 when unmapped.
        static int keyIndexOfCode (int keyCode);
        static int keyIndexOfName (const juce::String& name);
        static int semitoneOfKey (int keyIndex);

        KSKeyboardButton& keyButton (int keyIndex) const;
        bool isKeyboardInputEnabled() const { return keyboardInputEnabled; }
        int getOctave() const { return octave; }
        int numHeldKeys() const { return heldKeys.size(); }

        std::function<void (bool)> onKeyboardInputChanged;

        std::unique_ptr<KSStateButton> keyboardInputButton;
        std::unique_ptr<KSRectSlider> octaveSlider, velocitySlider;
        std::unique_ptr<KSStateButton> sustainButton;

    private:
        struct HeldKey
        {
            juce::KeyPress key;
            int keyIndex = -1;
        };

        int octave = 2;
        KSHostMainComponent& owner;
        juce::Array<HeldKey> heldKeys;
        bool keyboardInputEnabled = false;
        bool tabHeld = false;
        // The note each key's last note-on sent, so its note-off ends that
        // note whatever the octave is now; -1 while the key is up.
        std::array<int, numKeys> sentNotes;
        juce::OwnedArray<KSKeyboardButton> blackRowKeys, whiteRowKeys;
    };
}
