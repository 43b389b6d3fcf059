#pragma once

#include "base/AmpHeadTables.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/pages/KSAmpArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KSPluginExtAPI;
class KFGParameterList;

// One amp head's front panel: its picture with knobs and switches bound to
// the head's parameters, a power button on the amp switch and its lamp.
// Knob drags open the parameter's gesture and attach the page's value label;
// a value typed there is applied by the head owning the attached knob.
// Message thread only.
class AmpHead : public juce::Component,
                public juce::Button::Listener,
                public juce::Slider::Listener,
                public juce::Label::Listener,
                public juce::ChangeListener,
                public KSPictureHolder
{
public:
    void releasePictures() override { picture.release(); }
    void retakePictures() override { picture.retake(); }

    AmpHead (const juce::String& name, int ampIndex, KSPluginExtAPI* processor, KFGParameterList* parameterList,
             ValueLabel* valueLabel);
    ~AmpHead() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    void resetMembers();
    // The head's picture is decoded at its first paint.
    bool isPictureDecoded() const { return picture.isDecoded(); }

    juce::OwnedArray<KSKnob> knobs;
    juce::OwnedArray<KSStateButton> switches;
    juce::OwnedArray<KSStateIndicator> lamps;
    juce::OwnedArray<KSIndexButton> modeSwitches;
    InplaceMember<KSStateButton> powerButton;
    InplaceMember<KSStateIndicator> powerLamp;

protected:
    // Builds the controls of a plain head's table.
    void buildFromTable (const AmpHeadTables::Head& table);
    KSKnob* addKnob (const AmpHeadTables::Control& c, const juce::String& art);
    void finishSize();

    KSAmpArt::LazyImage picture;
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> layout;
    KSPluginExtAPI* processor = nullptr;
    KFGParameterList* parameterList = nullptr;
    ValueLabel* valueLabel = nullptr;
};

class AmpHead57 : public AmpHead
{
public:
    AmpHead57 (KSPluginExtAPI*, KFGParameterList*, ValueLabel*);
    ~AmpHead57() override { resetMembers(); }
};

class AmpHeadTwin : public AmpHead
{
public:
    AmpHeadTwin (KSPluginExtAPI*, KFGParameterList*, ValueLabel*);
    ~AmpHeadTwin() override { resetMembers(); }
};

class AmpHead65Delux : public AmpHead
{
public:
    AmpHead65Delux (KSPluginExtAPI*, KFGParameterList*, ValueLabel*);
    ~AmpHead65Delux() override { resetMembers(); }
};

class AmpHeadJC120 : public AmpHead
{
public:
    AmpHeadJC120 (KSPluginExtAPI*, KFGParameterList*, ValueLabel*);
    ~AmpHeadJC120() override { resetMembers(); }
};

class AmpHeadJCM800 : public AmpHead
{
public:
    AmpHeadJCM800 (KSPluginExtAPI*, KFGParameterList*, ValueLabel*);
    ~AmpHeadJCM800() override { resetMembers(); }
};

// The three-channel heads: channel radios with their lamps, a mode switch
// per channel and eighteen knobs by the placement rule.
class AmpHeadChannels : public AmpHead
{
public:
    AmpHeadChannels (const AmpHeadTables::ChannelHead& table, int ampIndex, KSPluginExtAPI*, KFGParameterList*,
                     ValueLabel*);
    ~AmpHeadChannels() override;

    void buttonClicked (juce::Button*) override;

    KSRadioGroup channelGroup;

private:
    int channelParameter = -1;
};

class AmpHeadTriple : public AmpHeadChannels
{
public:
    AmpHeadTriple (KSPluginExtAPI* p, KFGParameterList* l, ValueLabel* v)
        : AmpHeadChannels (AmpHeadTables::headTriple, 5, p, l, v) {}
};

class AmpHeadDouble : public AmpHeadChannels
{
public:
    AmpHeadDouble (KSPluginExtAPI* p, KFGParameterList* l, ValueLabel* v)
        : AmpHeadChannels (AmpHeadTables::headDouble, 6, p, l, v) {}
};
