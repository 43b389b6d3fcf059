/*
 * Builds the strip of page buttons, tempo and gain fields and toggle buttons, and passes their
 * changes to the main component. The controls call back here as their listener; the handlers look
 * the main component up through the parent each time and do nothing when there is none. Layout
 * runs from the right edge to the left, each control placed from its neighbour. Painting takes its
 * positions from the controls, so moving one in resized() also moves the plates and labels drawn
 * for it.
 */
#include "host/MenuBar.h"

#include "host/KSHostMainComponent.h"

#include <KSHostPictures.h>

namespace plenova
{
    namespace
    {
        // The cache lets repeated requests for the same data share one decoded image.
        juce::Image picture (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }
    }

    MenuBar::MenuBar()
        : logo (picture (KSHostPictures::logo_png, KSHostPictures::logo_pngSize)),
          tempoLabel (picture (KSHostPictures::tempo_label_png, KSHostPictures::tempo_label_pngSize)),
          gainLabel (picture (KSHostPictures::gain_label_png, KSHostPictures::gain_label_pngSize))
    {
        setComponentID ("host.menuStrip");
        const std::pair<const char*, int> pages[] { { KSHostPictures::page_list_png, KSHostPictures::page_list_pngSize },
                                                    { KSHostPictures::page_gear_png, KSHostPictures::page_gear_pngSize } };
        for (size_t i = 0; i < 2; ++i)
        {
            pageButtons[i] = std::make_unique<KSStateButton> (this, pages[i].first, pages[i].second, juce::String());
            pageButtons[i]->setComponentID ("host.pageButton" + juce::String ((int) i));
            addAndMakeVisible (*pageButtons[i]);
            // Sibling buttons with the same group number exclude each other, so turning one page
            // on turns the other off.
            pageButtons[i]->setRadioGroupId (100);
        }
        // Silent, because the strip has no parent yet that could show a page.
        pageButtons[0]->setToggleState (true, juce::dontSendNotification);

        // An interval of 1 gives no decimals, so the tempo reads "60". No picture data is passed;
        // paint() draws the plate behind the field.
        tempoSlider = std::make_unique<KSRectSlider> (this, 1.0, 999.0, 1.0, nullptr, 0);
        tempoSlider->setComponentID ("host.tempoSlider");
        tempoSlider->valueFontHeight = 14.0f;
        tempoSlider->setValue (60.0, juce::dontSendNotification);
        // 999 pixels cover the span of 998, so one pixel is about one step: 10 pixels up from 60
        // gives 69.99, which snaps to 70. The gain field keeps the default of 100 pixels, one for
        // each step of 0.01.
        tempoSlider->setMouseDragSensitivity (999);
        addAndMakeVisible (*tempoSlider);

        gainSlider = std::make_unique<KSRectSlider> (this, 0.0, 1.0, 0.01, nullptr, 0);
        gainSlider->setComponentID ("host.gainSlider");
        gainSlider->valueFontHeight = 14.0f;
        gainSlider->setValue (1.0, juce::dontSendNotification);
        addAndMakeVisible (*gainSlider);

        browserButton = std::make_unique<KSClickButton> (this, KSHostPictures::browser_toggle_png,
                                                         KSHostPictures::browser_toggle_pngSize, juce::String());
        browserButton->setComponentID ("host.browserButton");
        addAndMakeVisible (*browserButton);
        panelsButton = std::make_unique<KSClickButton> (this, KSHostPictures::panels_toggle_png,
                                                        KSHostPictures::panels_toggle_pngSize, juce::String());
        panelsButton->setComponentID ("host.panelsButton");
        addAndMakeVisible (*panelsButton);
        recordButton = std::make_unique<KSStateButton> (this, KSHostPictures::record_toggle_png,
                                                        KSHostPictures::record_toggle_pngSize, juce::String());
        recordButton->setComponentID ("host.recordButton");
        addAndMakeVisible (*recordButton);
        // Must stay last: it triggers resized(), which uses every control.
        setSize (1250, 36);
    }

    // The controls were given this strip as their listener, so they go while it is still whole, in
    // reverse order of creation.
    MenuBar::~MenuBar()
    {
        recordButton.reset();
        panelsButton.reset();
        browserButton.reset();
        gainSlider.reset();
        tempoSlider.reset();
        pageButtons = {};
    }

    // Null while the strip has no parent or the parent is of another type.
    KSHostMainComponent* MenuBar::host() const { return dynamic_cast<KSHostMainComponent*> (getParentComponent()); }

    // Each position depends on the one set before it, so the order matters. At a width of 1250 the
    // x positions are 1214, 1181 and 1148 for the buttons, 1083 for gain, 992 for tempo, then 933
    // and 900 for the pages.
    void MenuBar::resized()
    {
        const int w = getWidth();
        panelsButton->setBounds (w - 36, 3, 32, 32);
        browserButton->setBounds (panelsButton->getX() - 33, 3, 32, 32);
        recordButton->setBounds (browserButton->getX() - 33, 3, 32, 32);
        gainSlider->setBounds (recordButton->getX() - 65, 3, 60, 32);
        tempoSlider->setBounds (gainSlider->getX() - 91, 3, 60, 32);
        pageButtons[1]->setBounds (tempoSlider->getX() - 59, 3, 32, 32);
        pageButtons[0]->setBounds (tempoSlider->getX() - 92, 3, 32, 32);
    }

    void MenuBar::paint (juce::Graphics& g)
    {
        const int page0 = pageButtons[0]->getX();
        g.setColour (juce::Colour (0xff4b4b4b));
        g.drawRect (juce::Rectangle<float> (4.0f, 3.0f, (float) (page0 - 5), 32.0f), 1.0f);
        g.setColour (juce::Colour (0xff3c3c3c));
        // The fill lies one pixel inside the frame; the lower limit of 0 avoids a negative width
        // when the strip is very narrow.
        g.fillRect (5, 4, juce::jmax (0, page0 - 7), 30);
        const int record = recordButton->getX();
        if (gainLabel.isValid())
            g.drawImage (gainLabel, juce::Rectangle<float> ((float) (record - 91), 3.0f, 90.0f, 32.0f),
                         juce::RectanglePlacement::stretchToFit);
        g.setColour (juce::Colour (0xff505050));
        // Drawn after the label picture so that it covers the part where the value stands. With
        // the record button at 1148 the picture spans 1057 to 1147 and the plate 1084 to 1144.
        g.fillRoundedRectangle ((float) (record - 64), 6.0f, 60.0f, 26.0f, 3.0f);
        const int gain = gainSlider->getX();
        if (tempoLabel.isValid())
            g.drawImage (tempoLabel, juce::Rectangle<float> ((float) (gain - 117), 3.0f, 90.0f, 32.0f),
                         juce::RectanglePlacement::stretchToFit);
        g.setColour (juce::Colour (0xff505050));
        g.fillRoundedRectangle ((float) (gain - 90), 6.0f, 60.0f, 26.0f, 3.0f);
        if (logo.isValid())
            g.drawImage (logo, juce::Rectangle<float> (12.0f, 6.0f, 128.0f, 29.0f));
    }

    // Buttons are told apart by address. What is not one of the three toggles is taken as a page
    // button, with -1 for one that matches neither page.
    void MenuBar::buttonClicked (juce::Button* button)
    {
        auto* main = host();
        if (main == nullptr)
            return;
        if (button == browserButton.get())
            main->toggleBrowser();
        else if (button == panelsButton.get())
            main->toggleInfoAndKeyboard();
        else if (button == recordButton.get())
            main->setRecording (recordButton->getToggleState());
        else
            main->showPage (button == pageButtons[0].get() ? 0 : button == pageButtons[1].get() ? 1 : -1);
    }

    // Runs for each step of a drag and for typed values. The starting values 60 and 1.0 were set
    // silently and do not pass through here.
    void MenuBar::sliderValueChanged (juce::Slider* slider)
    {
        auto* main = host();
        if (main == nullptr)
            return;
        if (slider == tempoSlider.get())
            main->setTempo (slider->getValue());
        else if (slider == gainSlider.get())
            main->getPlayer().setGain ((float) slider->getValue());
    }
}
