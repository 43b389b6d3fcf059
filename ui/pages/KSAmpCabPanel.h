#pragma once

#include "params/KSAutomationControl.h"
#include "ui/kit/FXMeter.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSViewport.h"
#include "ui/pages/KSAmpArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KSPluginExtAPI;
class KFGParameterList;

// Pure layout and choice rules of the cabinet view.
namespace KSAmpCabLayout
{
    constexpr int channelCount = 5, cabinetCount = 8, microphoneRows = 8;
    constexpr int cabinetX = 192, cabinetY = 95, cabinetW = 572, cabinetH = 545;
    constexpr int leftMicX = 56, rightMicX = 578, micY = 231, micW = 315, micH = 360;

    // x of mixer column c (0 mic 1, 1 mic 2, 2 room, 3 DI, 4 master).
    constexpr int columnX (int c) { return 956 + 65 * c; }

    // The microphone picture of box m (0 left, 1 right) for a microphone
    // value; -1 when the value is in no row (the side shows none).
    int microphonePicture (int box, int value);

    // Next cabinet from an arrow, wrapping both ways.
    constexpr int stepCabinet (int current, bool right)
    {
        return right ? (current + 1 >= cabinetCount ? 0 : current + 1) : (current <= 0 ? cabinetCount : current) - 1;
    }

    // The caption of the master column: the cabinet text after its first "-".
    juce::String cabinetCaption (const juce::String& boxText);
}

// The amp page's cabinet view: cabinet picture and arrows, the two
// microphones, and the five-channel mixer with meters and gain links. It is
// itself bound to the cabinet index, to swap the picture when it changes
// elsewhere. Message thread only.
class KSAmpCabPanel : public juce::Component,
                      public juce::Button::Listener,
                      public juce::Slider::Listener,
                      public juce::ComboBox::Listener,
                      public juce::Label::Listener,
                      public juce::ChangeListener,
                      public KSAutomationControl
{
public:
    enum Box
    {
        micBox1 = 0,
        micBox2 = 1,
        cabinetBox = 2
    };

    static constexpr int cabinetIndex = 289, mic1Index = 287, mic2Index = 288, ampEnabledIndex = 202;
    static constexpr int slideMs = 500;

    KSAmpCabPanel (KSPluginExtAPI* processor, KFGParameterList* parameterList, ValueLabel* valueLabel);
    ~KSAmpCabPanel() override;

    void resized() override;
    // Channel metering of the module runs while this view is showing and the amp is on.
    void visibilityChanged() override;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void labelTextChanged (juce::Label*) override;

    // The cabinet changed elsewhere: swap the picture, no slide.
    void update() override { parameterChanged(); }
    void parameterChanged();

    void syncMicrophoneBox (int box);
    void updateChannelCaption (int box);
    void setupGainLinks (KSKnob* knob);
    void switchCabinet (juce::Button* arrow);

    int getCurrentCabinet() const { return currentCabinet; }
    KSComboBoxV1& getBox (int b) { return *boxes.get (b); }
    FXMeter& getChannelMeter (int c) { return *meters.get (c); }

private:
    bool animationsOff() const;
    void writeKnob (KSSliderAndKnob& knob);

    InplaceMemberArray<KSAmpArt::Picture, KSAmpCabLayout::cabinetCount> cabinets;
    InplaceMemberArray<KSAmpArt::Picture, 2 * KSAmpCabLayout::microphoneRows> microphones;
    InplaceMemberArray<KSClickButton, 2> arrows;
    InplaceMemberArray<juce::ImageComponent, 3> mixerPictures; // background, room, DI
    InplaceMemberArray<KSComboBoxV1, 3> boxes;
    InplaceMemberArray<juce::Label, KSAmpCabLayout::channelCount> captions;
    InplaceMemberArray<KSKnob, KSAmpCabLayout::channelCount> panKnobs;
    InplaceMemberArray<FXMeter, KSAmpCabLayout::channelCount> meters;
    InplaceMemberArray<KSKnob, KSAmpCabLayout::channelCount> gainFaders;
    InplaceMemberArray<KSStateButton, KSAmpCabLayout::channelCount> muteButtons, soloButtons;
    InplaceMemberArray<KSStateButton, 4> invertButtons, linkButtons;

    int currentCabinet = 0;
    KSPluginExtAPI* processor = nullptr;
    KFGParameterList* parameterList = nullptr;
    ValueLabel* valueLabel = nullptr;
    juce::ComponentAnimator animator;
    bool diDelayDragging = false;

    JUCE_DECLARE_NON_COPYABLE (KSAmpCabPanel)
};
