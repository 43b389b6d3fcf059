/*
 * Paints and runs the kit's picture buttons: a base that draws a normal or pressed frame with text
 * over it, and variants that open a menu, drag out an exported file or play a note while held. A
 * separate button shows the picture of the entry last chosen from its own menu. Menus answer
 * later, so their callbacks hold a SafePointer and do nothing once the button is gone. The note
 * button remembers the note it started, and release, disabling and destruction all end it through
 * releaseNote.
 */
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSCursors.h"

#include "KSKitPictures.h"
#include "base/KSPluginControllerAPI.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelWhite.h"

#include <cmath>

namespace KSClickButtons
{
    constexpr int menuItemHeight = 15;

    // Used both to measure a menu row and to paint it, so the reserved width fits the drawn text.
    // Only the English font comes from the look-and-feel passed in.
    juce::Font rowFont (juce::LookAndFeel& lf)
    {
        switch (KSInterfaceLanguage::current())
        {
            case KSInterfaceLanguage::english: return lf.getPopupMenuFont();
            case KSInterfaceLanguage::chinese: return UIFontChinese.toFont().withHeight (16.0f);
            case KSInterfaceLanguage::japanese: return KSFont::resolve (UIFontJapanese);
            default: return juce::Font();
        }
    }
}

KSClickButton::KSClickButton (juce::Button::Listener* listener, const void* imageData, int imageSize, juce::String text)
    : juce::Button (juce::String()), KSImageControl (imageData, imageSize)
{
    // The listener is optional; the export and note buttons pass none.
    if (listener != nullptr)
        addListener (listener);
    setButtonText (text);
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
}

KSClickButton::~KSClickButton() = default;

void KSClickButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    // The opacity must be set before the frame is drawn. It affects the picture only, because
    // setColour below replaces it for the text.
    if (! useHoverOverlay && highlighted)
        g.setOpacity (KSFilmstrip::hoverOpacity);
    KSFilmstrip::drawFrame (g, image, down ? 1 : 0, 2, w, h);
    g.setFont (font);
    g.setColour (textColour);
    // The text is centred in a full-size area moved by the offsets: on a button 80 px wide, an x
    // offset of 3 puts the centre at 43.
    g.drawText (getButtonText(), textOffsetX, textOffsetY, w, h, juce::Justification::centred, false);
    // Drawn last, so that it covers the text as well as the picture.
    if (useHoverOverlay && highlighted)
        KSFilmstrip::drawHoverOverlay (g, w, h);
}

//==============================================================================
KSPopUpClickButton::KSPopUpClickButton (juce::Button::Listener* listener, const void* imageData, int imageSize,
                                        const juce::String* texts, int count)
    : KSClickButton (listener, imageData, imageSize, {}), itemTexts (texts), itemCount (count)
{
}

// The result is passed on unchanged, including the 0 that JUCE reports when the menu is dismissed,
// so the callback must handle 0 as no choice.
void KSPopUpClickButton::clicked()
{
    // The menu may be answered after the button (and whatever its callback
    // works on) is gone: then the answer does nothing.
    auto done = [self = juce::Component::SafePointer<KSPopUpClickButton> (this)] (int result) {
        if (self == nullptr)
            return;
        // A copy: the callback may delete the button.
        const auto callback = self->onMenuResult;
        if (callback)
            callback (result);
    };
    // An external menu takes the place of the button's own items, and the callback then receives
    // that menu's ids.
    if (externalMenu != nullptr)
    {
        externalMenu->showMenuAsync (juce::PopupMenu::Options(), done);
        return;
    }
    juce::PopupMenu popup;
    // Ids start at 1 because 0 means nothing was chosen, so id j shows text j - 1 and the array
    // must hold itemCount texts. Without an array the items are simply numbered: a count of 3
    // shows 1, 2 and 3.
    for (int j = 1; j <= itemCount; ++j)
        popup.addItem (j, itemTexts != nullptr ? itemTexts[j - 1] : juce::String (j));
    popup.showMenuAsync (juce::PopupMenu::Options().withStandardItemHeight (KSClickButtons::menuItemHeight), done);
}

KSPopUpClickButtonV1::KSPopUpClickButtonV1 (juce::Button::Listener* listener, const void* imageData, int imageSize,
                                            const juce::String* texts, int count)
    : KSPopUpClickButton (listener, imageData, imageSize, texts, count)
{
}

// Differs from the base button in dimming the picture when disabled and in marking hover with the
// overlay in every case. The text keeps its full colour, since setColour replaces the opacity.
void KSPopUpClickButtonV1::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    g.setOpacity (isEnabled() ? 1.0f : KSFilmstrip::disabledOpacity);
    KSFilmstrip::drawFrame (g, image, down ? 1 : 0, 2, w, h);
    g.setFont (font);
    g.setColour (textColour);
    g.drawText (getButtonText(), textOffsetX, textOffsetY, w, h, juce::Justification::centred, false);
    if (highlighted)
        KSFilmstrip::drawHoverOverlay (g, w, h);
}

//==============================================================================
KSExportClickButton::KSExportClickButton (KSFileExporter* e, const void* imageData, int imageSize, juce::String text)
    : KSClickButton (nullptr, imageData, imageSize, text), exporter (e)
{
}

KSExportClickButton::~KSExportClickButton() = default;

// A single gesture sends many drag events, and the flag lets only the first one export.
void KSExportClickButton::mouseDrag (const juce::MouseEvent&)
{
    if (dragStarted)
        return;
    // Set before the export, so a failed one is not tried again on each further movement; the next
    // attempt needs a release first.
    dragStarted = true;
    const auto path = exporter != nullptr ? exporter->exportToFile (0) : juce::String();
    if (path.isNotEmpty())
        offerFiles ({ path });
}

void KSExportClickButton::mouseUp (const juce::MouseEvent&)
{
    // The framework's release would click; a drag-out button never does.
    dragStarted = false;
    // The base release handler is not called, so the pressed state has to be undone by hand.
    setState (juce::Button::buttonNormal);
}

void KSExportClickButton::offerFiles (const juce::StringArray& files)
{
    // The false tells the receiver that it may copy the file but not move it.
    juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
}

//==============================================================================
KSMIDIClickButton::KSMIDIClickButton (KSPluginControllerAPI* c, int note)
    : KSClickButton (nullptr, nullptr, 0, {}), controller (c), noteNumber (juce::jlimit (0, 127, note))
{
}

KSMIDIClickButton::~KSMIDIClickButton()
{
    // A button deleted while held down would otherwise leave its note sounding.
    releaseNote();
}

// 0x90 and 0x80 are the MIDI note-on and note-off status bytes for the first channel.
KSEngineEvent KSMIDIClickButton::noteEvent (bool on, int note)
{
    return KSEngineEvent::now (on ? 0x90 : 0x80, note, velocity, 0, KSEngineEvent::fromHost);
}

void KSMIDIClickButton::mouseDown (const juce::MouseEvent& e)
{
    KSClickButton::mouseDown (e);
    if (! isEnabled() || controller == nullptr)
        return;
    // A second press before the release ends the first note, so none is left hanging.
    releaseNote();
    // The note is recorded only when the event was accepted, so a press that was refused sends no
    // note-off later.
    if (controller->postMidiEvent (noteEvent (true, noteNumber)))
        soundingNote = noteNumber;
}

// JUCE sends the release to the component that was pressed, so the note also ends when the mouse
// is let go outside the button.
void KSMIDIClickButton::mouseUp (const juce::MouseEvent& e)
{
    KSClickButton::mouseUp (e);
    releaseNote();
}

// Disabling the button while it is held ends the note at once, without waiting for the release.
void KSMIDIClickButton::enablementChanged()
{
    KSClickButton::enablementChanged();
    if (! isEnabled())
        releaseNote();
}

// A soundingNote below 0 means nothing is playing, so repeated calls send nothing more. The
// note-off uses the recorded note, which keeps it paired with the note-on.
void KSMIDIClickButton::releaseNote()
{
    if (soundingNote < 0 || controller == nullptr)
        return;
    // A full queue keeps the note so the next release tries again.
    if (controller->postMidiEvent (noteEvent (false, soundingNote)))
        soundingNote = -1;
}

//==============================================================================
KSPopupImageIndexButton::CustomTextComponent::CustomTextComponent (const juce::String& t, bool isTicked, int width)
    : juce::PopupMenu::CustomComponent (true), text (t), ticked (isTicked), idealWidth (width)
{
    tickImage = KSImageCache::getFromMemory (KSKitPictures::popup_tick_png, KSKitPictures::popup_tick_pngSize);
}

KSPopupImageIndexButton::CustomTextComponent::~CustomTextComponent() = default;

void KSPopupImageIndexButton::CustomTextComponent::getIdealSize (int& w, int& h)
{
    // Wide enough for the whole text after the tick: a library's name is
    // never cut. The menu draws with the kit's light look.
    const auto font = KSClickButtons::rowFont (KSLookAndFeelWhite::getInstance());
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
    // itemWidth is only a lower limit. With a tick picture 20 px wide and a text of 81 px, the row
    // needs 10 + 6 + 81 = 97 px plus the end gap.
    w = std::max (idealWidth, tickImage.getWidth() / 2 + 6 + textWidth + textEndGap);
    // The tick is drawn at half size, and its height sets the row height for unticked rows too.
    h = tickImage.getHeight() / 2;
}

void KSPopupImageIndexButton::CustomTextComponent::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    const bool lit = isItemHighlighted();
    g.fillAll (lf.findColour (lit ? juce::PopupMenu::highlightedBackgroundColourId : juce::PopupMenu::backgroundColourId));
    const int w = getWidth(), h = getHeight();
    const int tw = tickImage.getWidth(), th = tickImage.getHeight();
    if (ticked)
        drawImageHalfSize (g, 1, (h - th / 2) / 2, tickImage);
    g.setColour (lf.findColour (lit ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId));
    g.setFont (KSClickButtons::rowFont (lf));
    // The text starts after the tick's space whether or not the row is ticked, so all rows line
    // up. The 6 px gap must match the one in getIdealSize.
    g.drawText (text, tw / 2 + 6, 0, w - tw / 2 - 6, h, juce::Justification::centredLeft, true);
}

KSPopupImageIndexButton::KSPopupImageIndexButton (juce::Button::Listener* l,
                                                  const std::vector<std::pair<juce::String, juce::Image>>& entries)
    : juce::Button ("PopupImageIndexButton"), listener (l)
{
    // Texts and pictures stay parallel: the selected index picks the menu text to tick and the
    // picture to draw.
    for (const auto& entry : entries)
    {
        texts.push_back (entry.first);
        images.push_back (entry.second);
    }
    menu.setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    juce::Component::SafePointer<KSPopupImageIndexButton> self (this);
    menuCallback = [self] (int result) {
        if (self != nullptr)
            self->menuResult (result);
    };
    setKitCursor (*this, juce::MouseCursor::PointingHandCursor);
}

KSPopupImageIndexButton::~KSPopupImageIndexButton()
{
    menuCallback = nullptr;
    // The menu lets go of the shared look-and-feel before it is destroyed.
    menu.setLookAndFeel (nullptr);
}

// Changes the choice without telling the listener; only menuResult does that. Menu ids are one
// higher than indexes, so index 2 ticks the item with id 3. The index is not checked here, and
// paintButton draws nothing for one out of range.
void KSPopupImageIndexButton::setSelectedIndex (int i)
{
    if (i == selectedIndex)
        return;
    selectedIndex = i;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        it.getItem().isTicked = it.getItem().itemID == i + 1;
    repaint();
}

// A result of 0 means the menu was dismissed and changes nothing; a result of 3 selects index 2.
// The listener is called after the index is set, so it can read the new choice, and it is called
// even when the same entry is picked again.
void KSPopupImageIndexButton::menuResult (int result)
{
    juce::PopupMenu::dismissAllActiveMenus();
    if (result <= 0)
        return;
    setSelectedIndex (result - 1);
    if (listener != nullptr)
        listener->buttonClicked (this);
}

// The menu opens on the press, and the base handler is not called, so no ordinary click follows
// from it. Rebuilding the items each time makes the tick follow the current index, and clearing
// first keeps entries from piling up.
void KSPopupImageIndexButton::mouseDown (const juce::MouseEvent&)
{
    menu.clear();
    for (size_t i = 0; i < texts.size(); ++i)
        menu.addCustomItem ((int) i + 1,
                            std::make_unique<CustomTextComponent> (texts[i], (int) i == selectedIndex, itemWidth),
                            nullptr, texts[i]);
    menu.showMenuAsync (juce::PopupMenu::Options().withMinimumWidth (itemWidth).withTargetComponent (this),
                        menuCallback);
}

void KSPopupImageIndexButton::paintButton (juce::Graphics& g, bool, bool)
{
    // No entry, or one without a picture, draws nothing.
    if (selectedIndex < 0 || selectedIndex >= (int) images.size() || ! images[(size_t) selectedIndex].isValid())
        return;
    const auto& picture = images[(size_t) selectedIndex];
    // The picture holds two frames, one above the other. Both sizes are rounded down to even
    // numbers so that halving them is exact: a picture 55 wide and 63 high gives frames of 54 x
    // 30, drawn at 27 x 15.
    const int frameHeight = (picture.getHeight() / 2) & ~1;
    const int frameWidth = picture.getWidth() & ~1;
    if (frameHeight <= 0 || frameWidth <= 0)
        return;
    // The lower frame is shown while the mouse is over the button; in that example it is read from
    // y = 30.
    const int frame = isMouseOver (true) ? 1 : 0;
    g.drawImage (picture, 0, 0, frameWidth / 2, frameHeight / 2, 0, frame * frameHeight, frameWidth, frameHeight);
}
