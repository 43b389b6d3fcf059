/*
 * Paints a combo box from one half of a stacked picture, chosen from the mouse state read afresh
 * at each paint, so a change of hover or press needs a repaint to show.
 */
#include "host/KSComboBox.h"

#include <KSHostPictures.h>

namespace plenova
{
    KSComboBox::KSComboBox (juce::ComboBox::Listener* listener)
        : image (juce::ImageCache::getFromMemory (KSHostPictures::combo_field_png, KSHostPictures::combo_field_pngSize))
    {
        if (listener != nullptr)
            addListener (listener);
        setJustificationType (juce::Justification::centred);
        useHostLookAndFeel (*this);
    }

    void KSComboBox::paint (juce::Graphics& g)
    {
        const bool over = getLocalBounds().contains (getMouseXYRelative());
        const bool pressed = isMouseButtonDown();
        // A pressed box skips the hover fade and keeps the context's opacity.
        if (! pressed)
            g.setOpacity (over ? 0.7f : 1.0f);
        if (image.isValid())
            g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, pressed ? image.getHeight() / 2 : 0, image.getWidth(),
                         image.getHeight() / 2);
    }
}
