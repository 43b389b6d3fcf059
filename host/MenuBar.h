#pragma once

#include "host/KSHostButtons.h"
#include "host/KSRectSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace plenova
{
    class KSHostMainComponent;

    // The 36-pixel strip along the top: logo, the two page buttons, tempo and
    // gain fields, record and the two panel toggles. It acts on its parent,
    // the main component. Message thread.
    class MenuBar : public MouseTransparentComponent, public juce::Button::Listener, public juce::Slider::Listener
    {
    public:
        MenuBar();
        ~MenuBar() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void buttonClicked (juce::Button*) override;
        void sliderValueChanged (juce::Slider*) override;

        std::array<std::unique_ptr<KSStateButton>, 2> pageButtons;
        std::unique_ptr<KSRectSlider> tempoSlider, gainSlider;
        std::unique_ptr<KSClickButton> browserButton, panelsButton;
        std::unique_ptr<KSStateButton> recordButton;

    private:
        KSHostMainComponent* host() const;

        juce::Image logo, tempoLabel, gainLabel;
    };
}
