/*
 * Checks the on-screen keyboard without an audio engine: key geometry, component sizes, labels,
 * tooltips and the pictures drawn in each of the three skins. The fixture owns a
 * KSMidiKeyboardState and a skin number, and each keyboard gets a reference to the one and a
 * pointer to the other. Changing the skin number of an existing keyboard is followed by
 * applySkin(), reapplySkin() or editor message 1 to bring it into effect. Drawing is judged by
 * rendering a component to an image and comparing pixels with the key pictures or the label
 * colour.
 */
#include "base/KSMidiKeyboardState.h"
#include "tests/support/BuildTree.h"
#include "tests/support/GuiHarness.h"
#include "tests/ui/KitTestPictures.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSMidiKeyboardV1.h"

#include <KSKitPictures.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
    // A namespace-scope initialiser runs before the tests start, so the variable is in place
    // before fontconfig first looks for its configuration. The bool exists only to give the lambda
    // something to initialise.
    const bool fontconfigPinned = [] {
        const auto config = testSourceTree().getChildFile ("tests/ui/fonts.conf").getFullPathName();
        return setenv ("FONTCONFIG_FILE", config.toRawUTF8(), 1) == 0;
    }();

    struct KeyboardFixture : ::testing::Test
    {
        KeyboardFixture() { KSGuiHarness::useUnitScale(); }

        // Declared first so that JUCE is up before the state is built and is shut down after it is
        // gone.
        juce::ScopedJuceInitialiser_GUI gui;
        KSMidiKeyboardState state;
        // Keyboards keep the address of this field, so a test can change the skin underneath an
        // existing one.
        int skin = 0;
    };

    // Builds the picture name: a black key of type 5 in skin 0 gives "kb0_b5.png". White keys add
    // a shape suffix chosen by note % 12, except in skin 1, where one picture serves all shapes.
    juce::String keyPictureFile (int skin, int note, int type)
    {
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        juce::String name ("kb" + juce::String (skin) + (black ? "_b" : "_w") + juce::String (type));
        if (! black && skin != 1)
            name << "_" << KSMidiKeyboardV1::whiteKeyShapes[note % 12];
        return name + ".png";
    }

    // Which frame of its picture a key shows, where the keyboard draws it
    // in the key's area: 0 released, 1 pressed, -1 neither.
    int frameShown (const juce::Image& image, const KSMidiKeyboardV1& keyboard, int skin, int note)
    {
        const bool white = ! juce::MidiMessage::isMidiNoteBlack (note);
        const auto file = keyPictureFile (skin, note, keyboard.getKeyboardState().keyType (note));
        int size = 0;
        // Embedded pictures are looked up with the dot replaced: "kb0_b5.png" becomes
        // "kb0_b5_png".
        const auto* data = KSKitPictures::getNamedResource (file.replaceCharacter ('.', '_').toRawUTF8(), size);
        const auto picture = KSImageCache::getFromMemory (data, size);
        if (! picture.isValid())
            return -1;
        const auto area = keyboard.getRectangleForKey (note);
        int x = (int) area.getX(), y = (int) area.getY();
        // Outside skin 2 the picture is centred in the key at half its pixel width: one 36 pixels
        // wide shows 18, so in a 20 pixel key it starts 1 pixel in.
        if (skin != 2)
            x = (int) (area.getX() + (area.getWidth() - (float) (picture.getWidth() / 2)) * 0.5f);
        // In skin 1 the white key pictures sit 2 pixels below the top of the key's area.
        if (skin == 1 && white)
            y += 2;
        return KitTestPictures::halfSizeFrameShown (image, { x, y }, picture, 2, 0.6f);
    }

    // Leftmost column with label-coloured ink in the band under the keys; -1 when none.
    int firstLabelColumn (const juce::Image& image)
    {
        // Columns form the outer loop, so the first hit is the leftmost one whatever its height.
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = KSMidiKeyboardComponentV1::labelTop; y < KSMidiKeyboardComponentV1::labelTop + KSMidiKeyboardComponentV1::labelHeight; ++y)
            {
                const auto pixel = image.getPixelAt (x, y);
                // The alpha floor and the colour tolerance let slightly blended text edges count
                // while fainter ones do not.
                if (pixel.getAlpha() > 200
                    && KitTestPictures::distance (pixel, juce::Colour (KSMidiKeyboardComponentV1::labelColour)) < 40)
                    return x;
            }
        return -1;
    }
}

TEST_F (KeyboardFixture, KeyGeometryPerSkin)
{
    struct Case
    {
        int skin, note;
        float width, start, end;
    };
    // Positions count from note 0, not from the lowest key shown: note 60 is five octaves up, 5 *
    // 140 = 700. In skin 1, note 66 sits 10 past its F: 700 + 3 * 20 + 10 = 770.
    const Case cases[] {
        { 0, 60, 20.0f, 700.0f, 720.0f }, // C: an octave is 140 pixels
        { 0, 61, 20.0f, 711.0f, 724.0f }, // black: 0.65 of the key width
        { 0, 23, 20.0f, 260.0f, 280.0f },
        { 0, 60, 30.0f, 700.0f, 730.0f }, // the width passed in counts
        { 1, 61, 20.0f, 710.0f, 730.0f }, // wide black key: 10 past the white key below
        { 1, 66, 20.0f, 770.0f, 790.0f },
        { 1, 64, 20.0f, 740.0f, 760.0f },
        { 2, 61, 20.0f, 712.0f, 722.0f }, // dark offsets, fixed lengths
        { 2, 61, 40.0f, 712.0f, 722.0f }, // the width passed in is ignored
        { 2, 60, 40.0f, 700.0f, 720.0f },
        { 2, 70, 5.0f, 816.0f, 826.0f },
    };
    for (const auto& c : cases)
    {
        skin = c.skin;
        KSMidiKeyboardV1 keyboard (state, &skin);
        const auto r = keyboard.getKeyPosition (c.note, c.width);
        EXPECT_FLOAT_EQ (r.getStart(), c.start) << "skin " << c.skin << " note " << c.note;
        EXPECT_FLOAT_EQ (r.getEnd(), c.end) << "skin " << c.skin << " note " << c.note;
    }
}

TEST_F (KeyboardFixture, SizesBeforeAndAfterReapplyingTheSkin)
{
    // Heights by skin number once the skin is reapplied; before that, each skin has 102.
    const int heightsAfter[] { 102, 99, 98 };
    for (int s = 0; s < 3; ++s)
    {
        skin = s;
        KSMidiKeyboardComponentV1 wrapper (state, &skin);
        wrapper.setBounds (180, 169, 980, 133);
        auto& keyboard = wrapper.getKeyboard();
        // Notes 23 to 107 hold 50 white keys of 20 pixels. With the wrapper 980 wide, exactly one
        // key is left to scroll.
        EXPECT_EQ (keyboard.getWidth(), 1000) << "skin " << s;
        EXPECT_EQ (keyboard.getHeight(), 102) << "skin " << s;
        EXPECT_EQ (keyboard.getRangeStart(), 23);
        EXPECT_EQ (keyboard.getRangeEnd(), 107);

        wrapper.reapplySkin();
        EXPECT_EQ (keyboard.getWidth(), 1000) << "skin " << s;
        EXPECT_EQ (keyboard.getHeight(), heightsAfter[s]) << "skin " << s;
        // The first C (note 24) at the left edge; note 23 is reached by scrolling.
        EXPECT_EQ (wrapper.getViewPositionX(), 20) << "skin " << s;
    }

    // An unknown skin value loads nothing and keeps the size.
    skin = 2;
    KSMidiKeyboardV1 keyboard (state, &skin);
    // The keyboard is built with a valid skin first, so the height that must survive is known.
    skin = 7;
    keyboard.applySkin();
    EXPECT_EQ (keyboard.getHeight(), 102);
    EXPECT_EQ (KSGuiHarness::render (keyboard).getPixelAt (500, 90).getAlpha(), 0) << "nothing is drawn";
}

TEST_F (KeyboardFixture, WhiteNoteTextIsTheOctaveNumberOfCs)
{
    KSMidiKeyboardV1 keyboard (state, &skin);
    // The octave is note / 12 - 2, so 60 gives 3 and 12 gives -1. Other notes give no text, black
    // (61) or white (107).
    const std::pair<int, const char*> cases[] { { 60, "3" }, { 24, "0" }, { 96, "6" }, { 12, "-1" }, { 61, "" }, { 107, "" } };
    for (const auto& [note, text] : cases)
        EXPECT_EQ (keyboard.getWhiteNoteText (note), juce::String (text)) << note;
}

TEST_F (KeyboardFixture, TooltipsFollowTheColourModeAndTheHoveredKey)
{
    KSMidiKeyboardV1 keyboard (state, &skin);
    // The keys end at x = 1000, which leaves the strip that x = 1050 hits below.
    keyboard.setSize (1100, 102); // room past the last key
    KSGuiHarness::DesktopHost host (keyboard);
    EXPECT_EQ (keyboard.getHoveredKey(), -1);
    EXPECT_TRUE (keyboard.getTooltip().isEmpty());

    struct Case
    {
        int note, mode;
        const char* tip;
    };
    const Case cases[] {
        { 23, 0, "PHC" }, { 23, 1, "PHC" },
        { 36, 0, "StringForce1C" }, { 36, 1, "StrumChord1" },
        { 60, 0, "" }, { 60, 1, "StrumPlaySEQ1" },
        { 107, 0, "CapoLogicModeC" }, { 107, 1, "CapoLogicModeC" },
    };
    for (const auto& c : cases)
    {
        state.setColourMode (c.mode);
        // Low on the key, below the black keys.
        KSGuiHarness::mouseMove (keyboard, { keyboard.getKeyStartPosition (c.note) + 4.0f, 95.0f });
        // The hovered key is an index from the lowest note, 23: note 60 is key 37.
        EXPECT_EQ (keyboard.getHoveredKey(), c.note - 23);
        EXPECT_EQ (keyboard.getTooltip(), juce::String (c.tip)) << c.note << " mode " << c.mode;
    }

    // No key under the mouse: no tooltip.
    KSGuiHarness::mouseMove (keyboard, { 1050.0f, 50.0f });
    EXPECT_EQ (keyboard.getHoveredKey(), -1);
    EXPECT_TRUE (keyboard.getTooltip().isEmpty());
}

TEST_F (KeyboardFixture, KeysShowTheirReleasedAndPressedFramesInEverySkin)
{
    // C and F are never covered by black keys in any skin; 39 and 106 are
    // black keys without a function (type 5).
    struct Key
    {
        int note;
        bool visibleInSkin1;
    };
    // Note 38 is skipped in skin 1, where the wide black keys beside it cover part of its picture.
    const Key keys[] { { 36, true }, { 60, true }, { 65, true }, { 61, true }, { 38, false }, { 39, true }, { 106, true } };
    ASSERT_EQ (state.keyType (38), KSMidiKeyboardState::noColour);
    ASSERT_EQ (state.keyType (39), KSMidiKeyboardState::noColour);
    ASSERT_NE (state.keyType (36), state.keyType (60)) << "two tints";

    for (int s = 0; s < 3; ++s)
    {
        skin = s;
        KSMidiKeyboardV1 keyboard (state, &skin);
        // Pass 0 releases the keys and pass 1 presses them, so both frames are checked on the same
        // keyboard.
        for (int pass = 0; pass < 2; ++pass)
        {
            const bool down = pass == 1;
            for (const auto& k : keys)
                down ? state.noteOn (1, k.note, 1.0f) : state.noteOff (1, k.note, 0.0f);
            const auto image = KSGuiHarness::render (keyboard);
            for (const auto& k : keys)
            {
                if (s == 1 && ! k.visibleInSkin1)
                    continue;
                // A key without a colour type keeps its released frame even while it is down.
                const bool plain = state.keyType (k.note) == KSMidiKeyboardState::noColour;
                EXPECT_EQ (frameShown (image, keyboard, s, k.note), down && ! plain ? 1 : 0)
                    << "skin " << s << " note " << k.note << (down ? " down" : " up");
            }
        }
        // The state is shared by all three skins, so the keys are let go before the next keyboard
        // is built.
        for (const auto& k : keys)
            state.noteOff (1, k.note, 0.0f);
    }
}

TEST_F (KeyboardFixture, OctaveLabelsFollowTheScroll)
{
    KSMidiKeyboardComponentV1 wrapper (state, &skin);
    wrapper.setBounds (0, 0, 980, 133);
    ASSERT_EQ (wrapper.getViewPositionX(), 0);
    const int before = firstLabelColumn (KSGuiHarness::render (wrapper));
    ASSERT_GE (before, 20) << "label 0 under note 24, one key in";
    EXPECT_LT (before, 40);

    // The synchronous notification moves the view before the next line reads its position.
    wrapper.getHorizontalScrollBar().setCurrentRangeStart (20.0, juce::sendNotificationSync);
    EXPECT_EQ (wrapper.getViewPositionX(), 20);
    EXPECT_EQ (firstLabelColumn (KSGuiHarness::render (wrapper)), before - 20);
}

TEST_F (KeyboardFixture, EditorMessageOneReappliesTheSkin)
{
    skin = 1;
    KSMidiKeyboardComponentV1 wrapper (state, &skin);
    wrapper.setBounds (0, 0, 980, 133);
    EXPECT_FALSE (wrapper.handleEditorMessage (2));
    // Reapplying skin 1 would have given 99, so 102 shows that message 2 left the skin alone.
    EXPECT_EQ (wrapper.getKeyboard().getHeight(), 102);

    skin = 2; // the settings page changed it
    EXPECT_TRUE (wrapper.handleEditorMessage (1));
    // 98 is the reapplied height of skin 2, so the new value was read through the pointer.
    EXPECT_EQ (wrapper.getKeyboard().getHeight(), 98);
    EXPECT_EQ (wrapper.getViewPositionX(), 20);
}
