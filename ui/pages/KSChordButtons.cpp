/*
 * Draws the flat chord buttons and the detected-chord backdrop, and sorts out what a click on a
 * drop-down means. Both button classes paint their box through KSChordButtonLook::paintBox and
 * then put text on it; the drop-down is outlined while its menu is open, the slot button while it
 * is toggled on. The backdrop chooses between a caption picture, drawn words or both, depending on
 * the interface language.
 */
#include "ui/pages/KSChordButtons.h"

#include "base/LocalAppInfo.h"
#include "params/KSParameterList.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"

#include <KSKitPictures.h>

void KSChordButtonLook::paintBox (juce::Graphics& g, int w, int h, bool mouseOver, bool active)
{
    const auto box = juce::Rectangle<int> (0, 0, w, h).toFloat();
    // The hover layer goes under the normal fill and does not replace it: about 10% and 6% white
    // add up to about 15%.
    if (mouseOver)
    {
        g.setColour (juce::Colour (hoverFill));
        g.fillRoundedRectangle (box, 3.0f);
    }
    g.setColour (juce::Colour (fill));
    g.fillRoundedRectangle (box, 3.0f);
    if (active)
    {
        g.setColour (juce::Colour (activeOutline));
        // The half-pixel inset puts the one-pixel line fully inside the box instead of across its
        // edge. jmax keeps the size from going negative when the button has no width or height.
        g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), 3.0f, 1.0f);
    }
}

//==============================================================================
ChordPopupIndexButton::ChordPopupIndexButton (juce::Button::Listener* listener, KSParameterList* list,
                                              int parameterIndex, juce::StringArray items)
    : KSPopUpIndexButton (listener, nullptr, 0, list, parameterIndex, std::move (items), juce::String())
{
}

void ChordPopupIndexButton::mouseUp (const juce::MouseEvent& e)
{
    // Without a bound parameter there is nothing to learn or reset, so the base class handles the
    // click. getParam is read only past this test.
    if (! isBound())
    {
        KSPopUpIndexButton::mouseUp (e);
        return;
    }
    const auto* param = getParam();
    // Tested before Ctrl, so Alt with Ctrl on an automatable parameter opens MIDI learn and does
    // not reset.
    if (param->automatable && (e.mods.isAltDown() || e.mods.isRightButtonDown()))
    {
        // This path skips juce::Button::mouseUp, so the pressed look is cleared by hand; the reset
        // below does the same.
        setState (juce::Button::buttonNormal);
        KSBoundGesture::openMidiLearn (*this);
        return;
    }
    if (e.mods.isCtrlDown() && param->resetOnCtrlClick)
    {
        setState (juce::Button::buttonNormal);
        // The default is cut to a whole index, so 3.0 selects item 3.
        setIndex ((int) param->defaultValue);
        if (onChange)
            onChange (this);
        return;
    }
    // Goes straight to juce::Button, passing over KSPopUpIndexButton::mouseUp, which serves the
    // unbound case.
    juce::Button::mouseUp (e);
}

void ChordPopupIndexButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    KSChordButtonLook::paintBox (g, getWidth(), getHeight(), mouseOver, menuOpen);
    g.setFont (font);
    g.setColour (textColour);
    g.drawText (prefix + texts[currentIndex], textOffsetX, textOffsetY, getWidth(), getHeight(),
                juce::Justification::centred, false);
}

//==============================================================================
ChordSelectButton::ChordSelectButton (juce::Button::Listener* listener, KSRadioGroup* group, int value,
                                      KSParameterList* list, int parameterIndex)
    : KSRadioButton (listener, group, value, nullptr, 0, list, parameterIndex, juce::String (value + 1), nullptr)
{
}

void ChordSelectButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    KSChordButtonLook::paintBox (g, getWidth(), getHeight(), mouseOver, getToggleState());
    g.setFont (font);
    g.setColour (textColour);
    // The constructor set the text to value + 1, so slot 0 reads 1 and slot 23 reads 24.
    g.drawText (getButtonText(), textOffsetX, textOffsetY, getWidth(), getHeight(), justification, false);
}

//==============================================================================
DetectBgComponent::DetectBgComponent()
{
    using namespace KSKitPictures;
    setComponentID ("strum.detectBackdrop");
    // Lets mouse clicks pass to whatever lies beneath the backdrop.
    setInterceptsMouseClicks (false, false);
    backdrop = KSImageCache::getFromMemory (strum_detect_backdrop_png, strum_detect_backdrop_pngSize);
    captionEN = KSImageCache::getFromMemory (strum_detect_caption_en_png, strum_detect_caption_en_pngSize);
    captionCN = KSImageCache::getFromMemory (strum_detect_caption_cn_png, strum_detect_caption_cn_pngSize);
}

DetectBgComponent::~DetectBgComponent() = default;

void DetectBgComponent::paint (juce::Graphics& g)
{
    drawImageHalfSize (g, 0, 0, backdrop);
    if (! captionsAreWorded())
    {
        drawImageHalfSize (g, 10, 13, captionEN);
        return;
    }
    // The Chinese picture carries no words; Japanese has words alone.
    if (KSInterfaceLanguage::current() == KSInterfaceLanguage::chinese)
        drawImageHalfSize (g, 10, 13, captionCN);
    // The five captions advance by 59 from one to the next: 33, 92, 151, 210, 269.
    drawCaptionWords (g,
                      { { "__capRoot", 33, 20.5f, 56 },
                        { "__capType", 92, 20.5f, 56 },
                        { "__capBass", 151, 20.5f, 56 },
                        { "__capTreble", 210, 20.5f, 56 },
                        { "__capPosition", 269, 20.5f, 56 } },
                      juce::Colour (0xffc8c8c8));
}
