#include "ui/kit/KSSimpleComboBox.h"

#include "params/KSParameterList.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

KSSimpleComboBox::KSSimpleComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize,
                                    bool filled)
    : filledBackground (filled)
{
    if (listener != nullptr)
        addListener (listener);
    backgroundImage = KSImageCache::getFromMemory (imageData, imageSize);
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setJustificationType (juce::Justification::centred);
}

KSSimpleComboBox::~KSSimpleComboBox()
{
    setLookAndFeel (nullptr);
}

FXComboBox::FXComboBox (juce::ComboBox::Listener* listener, const void* imageData, int imageSize,
                        KSParameterList* list, int parameterIndex)
    : KSSimpleComboBox (listener, imageData, imageSize, true),
      KSAutomationControl (list, parameterIndex, list != nullptr ? dynamic_cast<juce::ChangeListener*> (listener) : nullptr)
{
    if (auto* param = getParam())
        setTooltip (param->label);
}

FXComboBox::~FXComboBox() = default;

void FXComboBox::update()
{
    if (getList() == nullptr)
        return;
    const int value = (int) getList()->getParameterValue (getIndex());
    if (value >= 0)
        setSelectedId (value + 1, juce::dontSendNotification);
    sendChangeMessage();
}

KSComboBoxV1::KSComboBoxV1 (juce::ComboBox::Listener* listener, const void* imageData, int imageSize,
                            KSParameterList* list, int parameterIndex)
    : FXComboBox (listener, imageData, imageSize, list, parameterIndex)
{
    setColour (juce::ComboBox::textColourId, juce::Colour (0x00000000));
}

KSComboBoxV1::~KSComboBoxV1() = default;
