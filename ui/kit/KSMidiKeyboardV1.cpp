/*
 * Draws and sizes a piano keyboard from embedded pictures and wraps it in a viewport that scrolls
 * sideways. applySkin loads the picture sets and derives the black-key proportions and the size
 * from them; getKeyPosition turns those into key areas, and the framework hands the areas to
 * drawKey, which picks a picture by the key's type, shape and pressed state. A skin change has to
 * go through applySkin before layout and pictures agree again. The viewport paints the octave
 * numbers over itself, so it must repaint when the view scrolls.
 */
#include "ui/kit/KSMidiKeyboardV1.h"

#include "base/ArticulationTables.h"
#include "base/KSMidiKeyboardState.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include <KSKitPictures.h>

namespace
{
    // Bit n is set when the note n semitones above C is a black key: 0x54a has bits 1, 3, 6, 8 and
    // 10.
    constexpr int blackKeyMask = 0x54a;

    bool isBlackKey (int note) noexcept { return ((blackKeyMask >> (note % 12)) & 1) != 0; }

    // Black-key width over white-key width per skin; skin 1 takes it from its pictures.
    constexpr float blackWidthProportions[KSMidiKeyboardV1::skinCount] = { 0.65f, 1.0f, 0.5555556f };
}

// Builds the resource name from the arguments: skin 0, white, type 2, shape 3 gives kb0_w2_3_png.
// Black keys and skin 1 have no shape part, as in kb1_w2_png.
juce::Image KSMidiKeyboardV1::keyImage (int skinIndex, bool white, int type, int shape)
{
    juce::String name ("kb" + juce::String (skinIndex) + (white ? "_w" : "_b") + juce::String (type));
    if (white && skinIndex != 1)
        name << "_" << shape;
    name << "_png";
    int size = 0;
    const auto* data = KSKitPictures::getNamedResource (name.toRawUTF8(), size);
    return KSImageCache::getFromMemory (data, size);
}

KSMidiKeyboardV1::KSMidiKeyboardV1 (KSMidiKeyboardState& keys, const int* skinValue)
    : juce::MidiKeyboardComponent (keys, juce::KeyboardComponentBase::horizontalKeyboard),
      keyboardState (&keys),
      skin (skinValue)
{
    // The offset tables are fixed pixels for white keys 20 wide, seven to the 140-pixel octave, so
    // this width cannot change without new tables.
    setKeyWidth (keyWidth);
    setScrollButtonsVisible (false);
    setAvailableRange (KSMidiKeyboardState::firstKey, KSMidiKeyboardState::lastKey);

    // Only the key pictures show: the framework paints a transparent background.
    setColour (textLabelColourId, juce::Colour (0xff000000));
    setColour (whiteNoteColourId, juce::Colour (0x00000000));
    for (const int id : std::initializer_list<int> { blackNoteColourId, keySeparatorLineColourId, mouseOverKeyOverlayColourId,
                           keyDownOverlayColourId, upDownButtonBackgroundColourId, upDownButtonArrowColourId,
                           shadowColourId })
        setColour (id, juce::Colour (0x00ffffff));

    applySkin();
    hoveredKey = -1;
    // applySkin leaves the size alone when the skin is unknown or a picture is missing, so the
    // keyboard gets a width and height here in either case.
    setSize (keyboardWidth(), keyboardHeight);
}

KSMidiKeyboardV1::~KSMidiKeyboardV1()
{
    for (auto& image : blackKeyImages)
        image = {};
    for (auto& group : whiteKeyImages)
        group.clear();
}

void KSMidiKeyboardV1::timerCallback()
{
    // Host notes go in first so that the base poll can repaint them in the same tick, not one tick
    // later.
    keyboardState->showHostNotes();
    juce::MidiKeyboardComponent::timerCallback();
}

int KSMidiKeyboardV1::keyboardWidth() const
{
    // Key positions count from note 0, not from the lowest key shown, so the first key's start is
    // taken off.
    return (int) (getKeyPosition (getRangeEnd(), getKeyWidth()).getEnd()
                  - getKeyPosition (getRangeStart(), getKeyWidth()).getStart());
}

void KSMidiKeyboardV1::applySkin()
{
    for (auto& group : whiteKeyImages)
        group.assign ((size_t) shapeCount, juce::Image());
    blackKeyImages.fill ({});

    const int s = currentSkin();
    if (s < 0 || s >= skinCount)
    {
        // drawKey tests for an empty group before it takes a white picture.
        for (auto& group : whiteKeyImages)
            group.clear();
        return;
    }

    // Skin 1 has one white picture for all notes, so its groups shrink to a single entry.
    const int shapes = s == 1 ? 1 : shapeCount;
    for (int type = 0; type < typeCount; ++type)
    {
        whiteKeyImages[(size_t) type].resize ((size_t) shapes);
        for (int shape = 0; shape < shapes; ++shape)
            whiteKeyImages[(size_t) type][(size_t) shape] = keyImage (s, true, type, shape);
    }
    for (int type = 0; type < typeCount; ++type)
        blackKeyImages[(size_t) type] = keyImage (s, false, type, 0);

    const auto& white = whiteKeyImages[0][0];
    const auto& black = blackKeyImages[0];
    if (! white.isValid() || ! black.isValid())
        return;

    // Black and white pictures both stack two frames, so the ratio of full heights is also the
    // ratio of key heights.
    setBlackNoteLengthProportion ((float) black.getHeight() / (float) white.getHeight());
    setBlackNoteWidthProportion (s == 1 ? (float) black.getWidth() / (float) white.getWidth()
                                        : blackWidthProportions[s]);
    // One frame is half the picture and is drawn at half size: a picture 400 pixels high makes a
    // keyboard 100 high.
    setSize (keyboardWidth(), white.getHeight() / 4);
}

// Adds the note's offset to its octave's start. Note 61 in skin 0 starts at 5 * 140 + 11 = 711 and
// is 20 * 0.65 = 13 wide.
juce::Range<float> KSMidiKeyboardV1::getKeyPosition (int note, float width) const
{
    const int inOctave = note % 12;
    const bool black = isBlackKey (note);
    const float octaveStart = (float) ((note / 12) * octaveWidth);
    const int s = currentSkin();

    float start = 0.0f, length = 0.0f;
    if (s == 2)
    {
        start = octaveStart + (float) darkKeyOffsets[inOctave];
        length = black ? 10.0f : 20.0f;
    }
    else if (s == 1 && black)
    {
        // Skin 1's wide black pictures sit half over the white key below.
        const int imageWidth = blackKeyImages[0].isValid() ? blackKeyImages[0].getWidth() : 0;
        // The note below a black key is white, so the recursion goes one level deep. Half the
        // drawn width, rounded up, is taken off the boundary between the two white keys: note 61
        // with a picture 40 wide starts at 700 + 20 - 10 = 710.
        start = getKeyPosition (note - 1, width).getStart() + width - (float) ((imageWidth / 2 + 1) / 2);
        length = width * getBlackNoteWidthProportion();
    }
    else
    {
        start = octaveStart + (float) keyOffsets[inOctave];
        length = black ? width * getBlackNoteWidthProportion() : width;
    }
    return { start, juce::jmax (start + length, start) };
}

juce::String KSMidiKeyboardV1::getWhiteNoteText (int note)
{
    // Note 24 reads 0 and note 60 reads 3; notes other than C get no text.
    return note % 12 == 0 ? juce::String (note / 12 - 2) : juce::String();
}

void KSMidiKeyboardV1::mouseMove (const juce::MouseEvent& e)
{
    juce::MidiKeyboardComponent::mouseMove (e);
    const int note = getNoteAndVelocityAtPosition (e.position).note;
    const int key = note - getRangeStart();
    // The framework gives note -1 off the keys. The stored value is the distance from the lowest
    // key and indexes the name tables directly, so another key range would move the names to other
    // notes.
    hoveredKey = note >= 0 && key >= 0 && key < KeySwitchNameCount ? key : -1;
}

juce::String KSMidiKeyboardV1::getTooltip()
{
    if (hoveredKey < 0 || hoveredKey >= KeySwitchNameCount)
        return {};
    const auto* table = keyboardState->getColourMode() == 1 ? StrumKeySwitchNames : KeySwitchNames;
    return table[hoveredKey];
}

void KSMidiKeyboardV1::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                                      juce::Colour, juce::Colour)
{
    drawKey (note, g, area, isDown, true);
}

void KSMidiKeyboardV1::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                                      juce::Colour)
{
    drawKey (note, g, area, isDown, false);
}

void KSMidiKeyboardV1::drawKey (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isWhite)
{
    const int s = currentSkin();
    if (s < 0 || s >= skinCount)
        return;
    const int type = juce::jlimit (0, typeCount - 1, keyboardState->keyType (note));

    const auto& group = whiteKeyImages[(size_t) type];
    // front() on an empty vector is undefined. applySkin empties all groups together, so this test
    // covers group 0 as well.
    if (isWhite && group.empty())
        return;
    // The type 0 picture gives the frame size for all types, so a key keeps its size when its type
    // changes.
    const auto& reference = isWhite ? whiteKeyImages[0].front() : blackKeyImages[0];
    const int shape = s == 1 ? 0 : juce::jmax (0, whiteKeyShapes[note % 12]);
    const auto& image = isWhite ? group[(size_t) juce::jmin (shape, (int) group.size() - 1)] : blackKeyImages[(size_t) type];
    if (! reference.isValid() || ! image.isValid())
        return;

    const int w = reference.getWidth();
    const int frameH = reference.getHeight() / 2;
    // The lower frame is the pressed look; a key of type noColour stays on the upper frame even
    // while down.
    const int sy = isDown && type != KSMidiKeyboardState::noColour ? frameH : 0;

    int x = (int) area.getX(), y = (int) area.getY();
    // Skins 0 and 1 centre the picture on the key: one 30 wide is drawn 15 wide, so on an area 13
    // wide at 711 it starts at 710.
    if (s != 2)
        x = (int) (area.getX() + (area.getWidth() - (float) (w / 2)) * 0.5f);
    if (s == 1 && isWhite)
        y += 2;

    drawImageScaled (g, image, x, y, w / 2, frameH / 2, 0, sy, w, frameH);
}

//==============================================================================
KSMidiKeyboardComponentV1::KSMidiKeyboardComponentV1 (KSMidiKeyboardState& keys, const int* skin)
    : juce::Viewport (juce::String()),
      keyboard (new KSMidiKeyboardV1 (keys, skin))
{
    setViewedComponent (keyboard, true);
    setScrollBarsShown (false, true, true, true);
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
}

KSMidiKeyboardComponentV1::~KSMidiKeyboardComponentV1()
{
    setLookAndFeel (nullptr);
}

void KSMidiKeyboardComponentV1::reapplySkin()
{
    keyboard->applySkin();
    const int lowest = keyboard->getRangeStart();
    // Counts the white keys below note 24. With lowest key 21 that is (24 - 21) / 2 + 1 = 2 keys,
    // or 40 pixels; for 24 itself the formula would give one key too many, hence the separate
    // case.
    const int viewX = lowest == 24 ? 0 : (int) ((float) ((24 - lowest) / 2 + 1) * keyboard->getKeyWidth());
    setViewPosition (viewX, 0);
}

bool KSMidiKeyboardComponentV1::handleEditorMessage (int type)
{
    if (type != skinChangedMessage)
        return false;
    reapplySkin();
    return true;
}

void KSMidiKeyboardComponentV1::paintOverChildren (juce::Graphics& g)
{
    g.setFont (KSFont ("DINPro", "Regular", 16.0f).toFont().withHeight (14.0f));
    g.setColour (juce::Colour (labelColour));

    const int lowest = keyboard->getRangeStart();
    const int highest = keyboard->getRangeEnd();
    // Rounds the lowest key up to the next C: 21 gives 32 / 12 * 12 = 24, and 24 stays 24.
    for (int note = (lowest + 11) / 12 * 12; note <= highest; note += 12)
    {
        // Key positions are relative to the keyboard but painting here is relative to the
        // viewport, so the scroll offset comes off.
        const int x = (int) (keyboard->getKeyStartPosition (note) - (float) getViewPositionX());
        g.drawText (keyboard->getWhiteNoteText (note), x, labelTop, (int) keyboard->getKeyWidth(), labelHeight,
                    juce::Justification::centred, true);
    }
}

void KSMidiKeyboardComponentV1::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    juce::Viewport::scrollBarMoved (bar, newRangeStart);
    // The octave numbers belong to the viewport, not to the scrolled keyboard, and would stay at
    // their old places without a full repaint.
    repaint();
}
