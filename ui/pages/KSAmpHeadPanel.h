#pragma once

#include "ui/kit/KSClickButton.h"
#include "ui/pages/AmpHead.h"

class KSAmpCabPanel;

// Pure rules of the head view.
namespace KSAmpHeadLayout
{
    constexpr int headY = 111, dotY = 75, dotSize = 6, arrowY = 300, arrowW = 22, arrowH = 38;
    constexpr int dotX (int i) { return 1119 + 20 * i; }
    // The next head from an arrow, wrapping both ways.
    constexpr int stepHead (int current, bool right, int count = AmpHeadTables::headCount)
    {
        return right ? (current + 1 >= count ? 0 : current + 1) : (current <= 0 ? count : current) - 1;
    }
    // The cabinet a user switch to head i selects.
    int cabinetFor (int head);
}

// The amp page's head view: the seven heads, one shown (the amp model
// parameter), switched by two arrows and seven dots with slides; a switch
// here also selects the head's cabinet in the cabinet view. Message thread only.
class KSAmpHeadPanel : public juce::Component, public juce::Button::Listener, public juce::ChangeListener
{
public:
    static constexpr int slideMs = 500;

    KSAmpHeadPanel (KSPluginExtAPI* processor, KFGParameterList* parameterList, ValueLabel* valueLabel,
                    KSAmpCabPanel* cabinetView);
    ~KSAmpHeadPanel() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    // The dots broadcast after the model parameter changed elsewhere: swap, no slide, no cabinet.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void showHead (juce::Button* clicked);

    int getCurrentHead() const { return currentHead; }
    AmpHead& getHead (int i) { return *heads[(size_t) i]; }

private:
    AmpHead57 head57;
    AmpHeadTwin headTwin;
    AmpHead65Delux headDelux;
    AmpHeadJC120 headJC120;
    AmpHeadJCM800 headJCM800;
    AmpHeadTriple headTriple;
    AmpHeadDouble headDouble;
    std::array<AmpHead*, AmpHeadTables::headCount> heads;

    InplaceMember<KSClickButton> leftArrow, rightArrow;
    InplaceMemberArray<KSRadioButton, AmpHeadTables::headCount> dots;
    KSRadioGroup dotGroup;
    int currentHead = 0;
    KFGParameterList* parameterList = nullptr;
    KSPluginExtAPI* processor = nullptr;
    KSAmpCabPanel* cabinetView = nullptr;
    juce::ComponentAnimator animator;
};
